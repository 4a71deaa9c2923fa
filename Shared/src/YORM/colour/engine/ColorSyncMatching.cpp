#include "colour/engine/ColorSyncMatching.h"

#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "colour/engine/ColorXFormHandler.h"
#include "toolbox/ColorSync.h"

namespace {

struct ProfileDeleter {
  void operator()(ColorXFormProfile* p) const { DestroyProfile(p); }
};

struct EngineWorld {
  std::unique_ptr<ColorXFormProfile, ProfileDeleter> src, dst;
  icRenderingIntent intent = icPerceptual;
  std::map<std::pair<UInt32, UInt32>, std::unique_ptr<ColorXFormHandler>> handlers;
};

// How the engine sees a bitmap space.
struct SpaceInfo {
  UInt32 notation;    // colour space of the format word
  UInt32 channels;    // colour channels of the format word
  bool wide;          // 16 bits per sample
  int bytesPerPixel;  // of the bitmap
  int lead;           // bytes before the colour samples (alpha first)
  bool repack;        // 5-bit RGB and grey: repacked to 8-bit RGB for the engine
};

bool InfoOf(UInt32 space, SInt32 pixelSize, SpaceInfo& info) {
  switch (space) {
    case cmRGB24Space: info = {4, 3, false, 3, 0, false}; break;
    case cmRGB32Space: info = {4, 3, false, 4, 1, false}; break;
    case 0x1881:  // alpha first, then RGB: the same pixels as the 32-bit RGB space
      info = {4, 3, false, 4, 1, false};
      break;
    case cmRGB48Space: info = {4, 3, true, 6, 0, false}; break;
    case cmRGB16Space: info = {4, 3, false, 2, 0, true}; break;
    case cmCMYK32Space: info = {6, 4, false, 4, 0, false}; break;
    case cmCMYK64Space: info = {6, 4, true, 8, 0, false}; break;
    case cmGray8Space: info = {3, 1, false, 1, 0, true}; break;
    case cmLab24Space: info = {10, 3, false, 3, 0, false}; break;
    case cmLab32Space: info = {10, 3, false, 4, 1, false}; break;
    case cmLab48Space: info = {10, 3, true, 6, 0, false}; break;
    default: return false;
  }
  return pixelSize == info.bytesPerPixel * 8;
}

UInt32 FormatWordOf(const SpaceInfo& s) { return (s.notation << 16) | (s.channels << 3) | (s.wide ? 2u : 1u); }

bool Valid(const CMBitmap& b, const SpaceInfo& s) {
  return b.image != nullptr && b.width > 0 && b.height > 0 && SInt64(b.rowBytes) >= SInt64(b.width) * s.bytesPerPixel;
}

// An 8-bit RGB copy of a 5-bit RGB or grey bitmap (the engine has no
// packing for them).
std::vector<UInt8> Widen(const CMBitmap& b, UInt32 space) {
  std::vector<UInt8> out(size_t(b.width) * size_t(b.height) * 3);
  for (SInt32 y = 0; y < b.height; ++y) {
    const auto* row = reinterpret_cast<const UInt8*>(b.image) + SInt64(y) * b.rowBytes;
    UInt8* o = &out[size_t(y) * size_t(b.width) * 3];
    for (SInt32 x = 0; x < b.width; ++x, o += 3) {
      if (space == cmGray8Space) {
        o[0] = o[1] = o[2] = row[x];
      } else {
        const UInt16 v = UInt16((row[2 * x] << 8) | row[2 * x + 1]);  // x RRRRR GGGGG BBBBB, big-endian
        const UInt8 r = UInt8((v >> 10) & 31), g = UInt8((v >> 5) & 31), bl = UInt8(v & 31);
        o[0] = UInt8((r << 3) | (r >> 2));
        o[1] = UInt8((g << 3) | (g >> 2));
        o[2] = UInt8((bl << 3) | (bl >> 2));
      }
    }
  }
  return out;
}

void Narrow(const std::vector<UInt8>& in, const CMBitmap& b, UInt32 space) {
  for (SInt32 y = 0; y < b.height; ++y) {
    auto* row = reinterpret_cast<UInt8*>(b.image) + SInt64(y) * b.rowBytes;
    const UInt8* i = &in[size_t(y) * size_t(b.width) * 3];
    for (SInt32 x = 0; x < b.width; ++x, i += 3) {
      if (space == cmGray8Space) {
        row[x] = i[0];
      } else {
        const UInt16 v = UInt16(((i[0] >> 3) << 10) | ((i[1] >> 3) << 5) | (i[2] >> 3));
        row[2 * x] = UInt8(v >> 8);
        row[2 * x + 1] = UInt8(v);
      }
    }
  }
}

ColorXFormParamBlock BlockOf(const CMBitmap& b, const SpaceInfo& s, UInt8* widened) {
  ColorXFormParamBlock p;
  p.width = b.width;
  p.height = b.height;
  if (widened) {
    p.buffer = widened;
    p.rowBytes = b.width * 3;
    p.colBytes = 3;
    p.planeBytes = 1;
    p.packing = kRGBInterleaved;
    return p;
  }
  p.buffer = reinterpret_cast<unsigned char*>(b.image) + s.lead;
  p.rowBytes = b.rowBytes;
  p.colBytes = s.bytesPerPixel;
  p.planeBytes = s.wide ? 2 : 1;
  if (s.channels == 4)
    p.packing = s.wide ? kCMYKInterleaved16 : kCMYKInterleaved;
  else
    p.packing = s.wide ? kRGBInterleaved16 : kRGBInterleaved;
  // ColorSync's CMYK is ink amounts: 0 is no ink.
  p.whiteIsZero = true;
  return p;
}

CMError NewWorld(const void* srcBytes, UInt32 srcSize, const void* dstBytes, UInt32 dstSize, void** world) {
  *world = nullptr;
  auto w = std::make_unique<EngineWorld>();
  try {
    w->src.reset(CreateColorXFormProfile(srcBytes, SInt32(srcSize)));
    w->dst.reset(CreateColorXFormProfile(dstBytes, SInt32(dstSize)));
  } catch (const std::exception&) {
    return cmInvalidProfile;
  }
  // The intent comes from the source profile's header.
  const SInt32 intent = w->src->GetRenderingIntent();
  w->intent = icRenderingIntent(intent >= 0 && intent <= 3 ? intent : 0);
  // A world is made only when the pair of profiles can be set up: the
  // handler of their own 8-bit spaces is made now, and a set-up that fails
  // makes no world.
  SpaceInfo s{}, d{};
  auto spaceFor = [](UInt32 cs, SpaceInfo& info) {
    switch (cs) {
      case 'RGB ': return InfoOf(cmRGB24Space, 24, info);
      case 'CMYK': return InfoOf(cmCMYK32Space, 32, info);
      case 'GRAY': return InfoOf(cmGray8Space, 8, info);
      case 'Lab ': return InfoOf(cmLab24Space, 24, info);
      default: return false;
    }
  };
  if (!spaceFor(w->src->GetColorSpace(), s) || !spaceFor(w->dst->GetColorSpace(), d)) return cmInvalidColorSpace;
  try {
    const UInt32 key1 = FormatWordOf(s), key2 = FormatWordOf(d);
    w->handlers[{key1, key2}].reset(cmsCreateProofingTransform(w->src.get(), key1, w->dst.get(), key2, nullptr,
                                                               w->intent, w->intent, 0));
  } catch (const std::exception&) {
    return cmCantConcatenateError;
  }
  *world = w.release();
  return noErr;
}

void DisposeWorld(void* world) { delete static_cast<EngineWorld*>(world); }

CMError MatchBitmap(void* world, const CMBitmap* src, const CMBitmap* dst) {
  auto* w = static_cast<EngineWorld*>(world);
  SpaceInfo s{}, d{};
  if (!InfoOf(src->space, src->pixelSize, s) || !Valid(*src, s)) return cmInvalidSrcMap;
  if (!InfoOf(dst->space, dst->pixelSize, d) || !Valid(*dst, d)) return cmInvalidDstMap;
  if (dst->width != src->width || dst->height != src->height) return cmInvalidDstMap;
  const UInt32 fin = FormatWordOf(s), fout = FormatWordOf(d);
  std::unique_ptr<ColorXFormHandler>& h = w->handlers[{fin, fout}];
  if (!h) {
    // 16-bit samples take the general route, which reads them whole.
    const UInt32 flags = (s.wide || d.wide) ? UInt32(kXFormNoPrecalc) : 0u;
    try {
      h.reset(cmsCreateProofingTransform(w->src.get(), fin, w->dst.get(), fout, nullptr, w->intent, w->intent,
                                         flags));
    } catch (const std::exception&) {
      w->handlers.erase({fin, fout});
      return cmCantConcatenateError;
    }
  }
  // A source that shares its pixels with the destination is read from a copy.
  std::vector<UInt8> copy;
  CMBitmap source = *src;
  if (src->image == dst->image) {
    copy.assign(reinterpret_cast<const UInt8*>(src->image),
                reinterpret_cast<const UInt8*>(src->image) + size_t(src->rowBytes) * size_t(src->height));
    source.image = reinterpret_cast<char*>(copy.data());
  }
  std::vector<UInt8> widenedSrc, widenedDst;
  if (s.repack) widenedSrc = Widen(source, source.space);
  if (d.repack) widenedDst.assign(size_t(dst->width) * size_t(dst->height) * 3, 0);
  const ColorXFormParamBlock sb = BlockOf(source, s, s.repack ? widenedSrc.data() : nullptr);
  const ColorXFormParamBlock db = BlockOf(*dst, d, d.repack ? widenedDst.data() : nullptr);
  try {
    if (h->Transform(sb, db) != 0) return cmMethodError;
  } catch (const std::exception&) {
    return cmMethodError;
  }
  // The table route writes CMYK in stored form (255 no ink): back to ink.
  if (d.channels == 4 && !d.wide && h->GetTransformRoutine() == ColorXFormHandler::PrecalculatedXFORM) {
    for (SInt32 y = 0; y < dst->height; ++y) {
      auto* row = reinterpret_cast<UInt8*>(dst->image) + SInt64(y) * dst->rowBytes;
      for (SInt32 i = 0; i < dst->width * 4; ++i) row[i] = UInt8(255 - row[i]);
    }
  }
  if (d.repack) Narrow(widenedDst, *dst, dst->space);
  return noErr;
}

}  // namespace

void InstallEngineMatching() {
  const CMMatchingEngine engine = {NewWorld, DisposeWorld, MatchBitmap};
  CMInstallMatchingEngine(&engine);
}

void RemoveEngineMatching() { CMInstallMatchingEngine(nullptr); }
