// The host stand-in's own decoders of picture files: every input goes to
// each of them (each refuses what is not of its format): Windows bitmaps,
// Scitex CT and Photoshop composites into samples, PICT pictures played
// into pixels through QuickDraw, and the comments of an EPS file into its
// size.  A refused input ends in PictureError.  What is accepted holds
// exactly its pixels' samples, within the limits given, and turns into
// RGBA.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "hostapp/PictureFile.h"

namespace {

// Pictures beyond a million pixels are refused here, so that an input of a
// few bytes cannot ask for hundreds of megabytes (a run-length bitmap may).
constexpr UInt64 kDecodedPixels = UInt64(1) << 20;

void CheckSamples(const hostapp::PictureSamples& s) {
  kfuzz::Require(s.width >= 1 && s.height >= 1 && UInt64(s.width) * s.height <= kDecodedPixels,
                 "decoded picture outside the limits");
  kfuzz::Require(s.samples.size() == size_t(s.width) * s.height * s.Channels(), "samples do not fit the picture");
  kfuzz::Require(s.xdpi >= 1 && s.xdpi <= 10000 && s.ydpi >= 1 && s.ydpi <= 10000, "resolution outside its range");
  const hostapp::PictureImage img = hostapp::SamplesToImage(s);
  kfuzz::Require(img.rgba.size() == size_t(s.width) * s.height * 4, "RGBA does not fit the picture");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  try {
    CheckSamples(hostapp::DecodeBMP(data, size, "bmp", kDecodedPixels));
  } catch (const hostapp::PictureError&) {
  }
  try {
    CheckSamples(hostapp::DecodeScitexCT(data, size, "sct", kDecodedPixels));
  } catch (const hostapp::PictureError&) {
  }
  try {
    CheckSamples(hostapp::DecodePhotoshop(data, size, "psd", kDecodedPixels));
  } catch (const hostapp::PictureError&) {
  }
  try {
    const hostapp::PictureImage img = hostapp::DecodePICT(data, size, "pict", kDecodedPixels);
    kfuzz::Require(img.width >= 1 && img.height >= 1 && UInt64(img.width) * img.height <= kDecodedPixels,
                   "PICT outside the limits");
    kfuzz::Require(img.rgba.size() == size_t(img.width) * img.height * 4, "PICT pixels do not fit the picture");
  } catch (const hostapp::PictureError&) {
  }
  try {
    const hostapp::PictureGeometry g = hostapp::EPSGeometry(hostapp::ParseEPSHeader(data, size, "eps"), "eps");
    kfuzz::Require(g.width >= 1 && g.height >= 1 && g.width <= hostapp::kMaxPictureSide &&
                       g.height <= hostapp::kMaxPictureSide,
                   "EPS size outside the limits");
    kfuzz::Require(g.xdpi >= 1 && g.xdpi <= 10000 && g.ydpi >= 1 && g.ydpi <= 10000, "EPS resolution outside its range");
  } catch (const hostapp::PictureError&) {
  }
  return 0;
}
