#include "PictureColour.h"

#include <lcms2.h>

#include <memory>
#include <vector>

#include "toolbox/ColorSync.h"

namespace hostapp {

namespace {

// The bytes of a profile the colour services answer; empty when none.
std::vector<UInt8> ProfileBytes(CMProfileRef profile) {
  std::vector<UInt8> bytes;
  if (profile == nullptr) return bytes;
  CMFlattenProfile(
      profile, 0,
      [](SInt32 command, SInt32* size, void* data, void* refCon) -> OSErr {
        if (command == cmWriteSpool && size != nullptr && *size > 0 && data != nullptr) {
          auto* out = static_cast<std::vector<UInt8>*>(refCon);
          out->insert(out->end(), static_cast<const UInt8*>(data), static_cast<const UInt8*>(data) + *size);
        }
        return noErr;
      },
      &bytes, nullptr);
  CMCloseProfile(profile);
  return bytes;
}

struct ProfileCloser {
  void operator()(void* p) const {
    if (p != nullptr) cmsCloseProfile(p);
  }
};
struct TransformCloser {
  void operator()(void* t) const {
    if (t != nullptr) cmsDeleteTransform(t);
  }
};

}  // namespace

PictureImage CMYKPictureImage(const PictureSamples& inks) {
  if (inks.model != SampleModel::kCMYK) return SamplesToImage(inks);
  CMProfileRef cmykRef = nullptr, rgbRef = nullptr;
  const std::vector<UInt8> cmykBytes =
      ProfileBytes(CMGetDefaultProfileBySpace('CMYK', &cmykRef) == noErr ? cmykRef : nullptr);
  const std::vector<UInt8> rgbBytes = ProfileBytes(CMGetSystemProfile(&rgbRef) == noErr ? rgbRef : nullptr);
  if (cmykBytes.empty() || rgbBytes.empty()) return SamplesToImage(inks);
  std::unique_ptr<void, ProfileCloser> cmyk(
      cmsOpenProfileFromMem(cmykBytes.data(), cmsUInt32Number(cmykBytes.size())));
  std::unique_ptr<void, ProfileCloser> rgb(cmsOpenProfileFromMem(rgbBytes.data(), cmsUInt32Number(rgbBytes.size())));
  if (!cmyk || !rgb || cmsGetColorSpace(cmyk.get()) != cmsSigCmykData ||
      cmsGetColorSpace(rgb.get()) != cmsSigRgbData)
    return SamplesToImage(inks);
  std::unique_ptr<void, TransformCloser> transform(cmsCreateTransform(
      cmyk.get(), TYPE_CMYK_8, rgb.get(), TYPE_RGBA_8, cmsGetHeaderRenderingIntent(cmyk.get()), 0));
  if (!transform) return SamplesToImage(inks);
  const size_t n = size_t(inks.width) * inks.height;
  if (inks.samples.size() != n * 4) return SamplesToImage(inks);
  PictureImage img;
  img.width = inks.width;
  img.height = inks.height;
  img.xdpi = inks.xdpi;
  img.ydpi = inks.ydpi;
  img.format = inks.format;
  // Opaque: the alpha bytes are set first and LittleCMS leaves them.
  img.rgba.assign(n * 4, 255);
  for (UInt32 y = 0; y < inks.height; ++y) {
    const size_t first = size_t(y) * inks.width;
    cmsDoTransform(transform.get(), &inks.samples[first * 4], &img.rgba[first * 4], inks.width);
  }
  return img;
}

}  // namespace hostapp
