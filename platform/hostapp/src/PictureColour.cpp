/*
 * Converts between CMYK ink samples and RGB through LittleCMS, using the default CMYK profile and
 * the system profile that ColorSync answers. Pictures go from inks to RGB, colours go from RGB to
 * inks, and Ghostscript gets options naming the same two profiles, so the three routes work from
 * the same profiles and the CMYK profile's rendering intent. The two conversions fetch the
 * profiles anew on each call and fall back to plain arithmetic when a profile or transform can't
 * be had. The Ghostscript options are worked out once and kept.
 */
#include "PictureColour.h"

#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "toolbox/ColorSync.h"

namespace hostapp {

namespace {

// The bytes of a profile the colour services answer; empty when none.
std::vector<UInt8> ProfileBytes(CMProfileRef profile) {
  std::vector<UInt8> bytes;
  if (profile == nullptr) return bytes;
  // The flattened profile may arrive in several pieces, so each write command appends to the
  // vector passed as refCon; the other commands need no work and just answer noErr.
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
  // The reference is used up here, so callers must not close or use it afterwards.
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
  // Both profiles are needed to build a transform; with either one missing the samples are
  // converted without colour matching.
  if (cmykBytes.empty() || rgbBytes.empty()) return SamplesToImage(inks);
  std::unique_ptr<void, ProfileCloser> cmyk(
      cmsOpenProfileFromMem(cmykBytes.data(), cmsUInt32Number(cmykBytes.size())));
  std::unique_ptr<void, ProfileCloser> rgb(cmsOpenProfileFromMem(rgbBytes.data(), cmsUInt32Number(rgbBytes.size())));
  // The pixel layouts given to the transform below assume four ink channels in and RGB out, so
  // profiles of other colour spaces are turned away first.
  if (!cmyk || !rgb || cmsGetColorSpace(cmyk.get()) != cmsSigCmykData ||
      cmsGetColorSpace(rgb.get()) != cmsSigRgbData)
    return SamplesToImage(inks);
  std::unique_ptr<void, TransformCloser> transform(cmsCreateTransform(
      cmyk.get(), TYPE_CMYK_8, rgb.get(), TYPE_RGBA_8, cmsGetHeaderRenderingIntent(cmyk.get()), 0));
  if (!transform) return SamplesToImage(inks);
  const size_t n = size_t(inks.width) * inks.height;
  // The loop below indexes four bytes a pixel straight into the samples, so a buffer of another
  // size must not reach it.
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
    // Going row by row keeps the pixel count passed to LittleCMS to one width; the offset is
    // widened to size_t before multiplying.
    const size_t first = size_t(y) * inks.width;
    cmsDoTransform(transform.get(), &inks.samples[first * 4], &img.rgba[first * 4], inks.width);
  }
  return img;
}

// Reads 3 bytes and writes 4 for each colour. The buffers must not overlap, because rgb is read
// again after cmyk has been written.
void ColoursAsInks(const UInt8* rgb, UInt8* cmyk, size_t count) {
  const auto simple = [&]() {
    for (size_t i = 0; i < count; ++i) {
      const UInt32 r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
      const UInt32 light = std::max({r, g, b});
      UInt8* out = &cmyk[4 * i];
      out[3] = UInt8(255 - light);
      out[0] = out[1] = out[2] = 0;
      // Black is K 255 alone, and leaving here avoids dividing by zero below.
      if (light == 0) continue;
      // Each ink is the shortfall from the brightest channel, scaled to 255 and rounded: RGB 200,
      // 100, 50 gives K 55, C 0, M 128, Y 191.
      out[0] = UInt8(((light - r) * 255 + light / 2) / light);
      out[1] = UInt8(((light - g) * 255 + light / 2) / light);
      out[2] = UInt8(((light - b) * 255 + light / 2) / light);
    }
  };
  CMProfileRef cmykRef = nullptr, rgbRef = nullptr;
  const std::vector<UInt8> cmykBytes =
      ProfileBytes(CMGetDefaultProfileBySpace('CMYK', &cmykRef) == noErr ? cmykRef : nullptr);
  const std::vector<UInt8> rgbBytes = ProfileBytes(CMGetSystemProfile(&rgbRef) == noErr ? rgbRef : nullptr);
  if (cmykBytes.empty() || rgbBytes.empty()) return simple();
  std::unique_ptr<void, ProfileCloser> cmykProfile(
      cmsOpenProfileFromMem(cmykBytes.data(), cmsUInt32Number(cmykBytes.size())));
  std::unique_ptr<void, ProfileCloser> rgbProfile(
      cmsOpenProfileFromMem(rgbBytes.data(), cmsUInt32Number(rgbBytes.size())));
  if (!cmykProfile || !rgbProfile || cmsGetColorSpace(cmykProfile.get()) != cmsSigCmykData ||
      cmsGetColorSpace(rgbProfile.get()) != cmsSigRgbData)
    return simple();
  std::unique_ptr<void, TransformCloser> transform(cmsCreateTransform(
      rgbProfile.get(), TYPE_RGB_8, cmykProfile.get(), TYPE_CMYK_8, cmsGetHeaderRenderingIntent(cmykProfile.get()), 0));
  if (!transform) return simple();
  cmsDoTransform(transform.get(), rgb, cmyk, cmsUInt32Number(count));
  // The paper's white carries no ink, whatever the match makes of it.
  for (size_t i = 0; i < count; ++i)
    if (rgb[3 * i] == 255 && rgb[3 * i + 1] == 255 && rgb[3 * i + 2] == 255) std::memset(&cmyk[4 * i], 0, 4);
}

PictureImage ReadPictureAsShown(const std::string& path, double drawingResolution) {
  PictureSamples inks;
  if (ReadCMYKSamples(path, &inks)) return CMYKPictureImage(inks);
  // A resolution of zero or less leaves the choice to the reader's one-argument form.
  return drawingResolution > 0 ? ReadPictureFile(path, drawingResolution) : ReadPictureFile(path);
}

std::vector<std::string> GhostscriptColourOptions() {
  static std::once_flag once;
  static std::vector<std::string> options;
  // Runs once even with several threads calling; an empty result is kept too, so profiles changed
  // later are not noticed.
  std::call_once(once, [] {
    // The files the profiles were read from, and the CMYK profile's intent.
    const auto file = [](CMProfileRef profile, UInt32* intent) {
      std::string path;
      CMProfileLocation where;
      if (profile != nullptr && CMGetProfileLocation(profile, &where) == noErr && where.locType == cmPathBasedProfile)
        path.assign(where.u.pathLoc.path, strnlen(where.u.pathLoc.path, sizeof where.u.pathLoc.path));
      CMAppleProfileHeader header;
      // The mask keeps the intent within 0 to 3.
      if (intent != nullptr && profile != nullptr && CMGetProfileHeader(profile, &header) == noErr)
        *intent = header.cm2.renderingIntent & 3;
      if (profile != nullptr) CMCloseProfile(profile);
      return path;
    };
    CMProfileRef cmykRef = nullptr, rgbRef = nullptr;
    UInt32 intent = 0;
    const std::string cmyk = file(CMGetDefaultProfileBySpace('CMYK', &cmykRef) == noErr ? cmykRef : nullptr, &intent);
    const std::string rgb = file(CMGetSystemProfile(&rgbRef) == noErr ? rgbRef : nullptr, nullptr);
    // Without a path for both profiles the list stays empty, so Ghostscript never gets half a set.
    if (cmyk.empty() || rgb.empty()) return;
    options = {"-sOutputICCProfile=" + rgb, "-sDefaultRGBProfile=" + rgb, "-sDefaultCMYKProfile=" + cmyk,
               "-dRenderIntent=" + std::to_string(intent), "-dBlackPtComp=0"};
  });
  return options;
}

}  // namespace hostapp
