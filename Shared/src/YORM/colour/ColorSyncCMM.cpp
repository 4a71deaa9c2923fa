#include "colour/ColorSyncCMM.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "colour/ColorTransforms.h"
#include "colour/ICCProfile.h"
#include "foundation/CException.h"
#include "foundation/Utilities.h"
#include "toolbox/OSUtils.h"

bool ColorSyncPresent() {
  SInt32 answer = 0;
  return Gestalt('cmta', &answer) == noErr && (answer & 1) != 0;
}

bool ColorSyncVersionOK() {
  SInt32 answer = 0;
  return Gestalt('cmtc', &answer) == noErr && answer > 0x260;
}

namespace {

struct BitmapKind {
  SInt32 pixelSize;
  UInt32 space;
  SInt32 channels;
  bool cmyk;
  bool wide;
};

BitmapKind SourceKind(ColorXFormPacking p) {
  switch (p) {
    case kUndefinedPacking: throw CLoggingException("Convert", "Called for srcInfo kUndefinedPacking");
    case kRGBPlanarPacking: return {24, cmRGB24Space, 3, false, false};
    case kRGB16PlanarPacking: return {48, cmRGB48Space, 3, false, true};
    case kCMYKPlanarPacking: return {32, cmCMYK32Space, 4, true, false};
    case kCMYK16PlanarPacking: return {64, cmCMYK64Space, 4, true, true};
    case kARGBInterleaved: return {32, 0x1881, 4, false, false};
    case kRGBInterleaved: return {24, cmRGB24Space, 3, false, false};
    case kRGBInterleaved16: throw CLoggingException("Convert", "Called for srcInfo kRGBInterleaved16");
    case kCMYKInterleaved: return {32, cmCMYK32Space, 4, true, false};
    case kCMYKInterleaved16: throw CLoggingException("Convert", "called for srcInfo kCMYKInterleaved16");
    case kLabPlanarPacking: throw CLoggingException("Convert", "Called for srcInfo kLabPlanarPacking");
    case kPlanarPacking: return {8, cmGray8Space, 1, false, false};
    default: throw CLoggingException("Convert", "Called for unrecognised source packing");
  }
}

BitmapKind DestinationKind(ColorXFormPacking p) {
  switch (p) {
    case kUndefinedPacking: throw CLoggingException("Convert", "Called for dstInfo kUndefinedPacking");
    case kRGBPlanarPacking:
    case kRGBInterleaved: return {24, cmRGB24Space, 3, false, false};
    case kRGB16PlanarPacking:
    case kRGBInterleaved16: return {48, cmRGB48Space, 3, false, true};
    case kCMYKPlanarPacking:
    case kCMYKInterleaved: return {32, cmCMYK32Space, 4, true, false};
    case kCMYK16PlanarPacking:
    case kCMYKInterleaved16: return {64, cmCMYK64Space, 4, true, true};
    case kARGBInterleaved: return {32, 0x1881, 4, false, false};
    case kRGBInterleaved5: return {16, cmRGB16Space, 3, false, false};
    case kLabPlanarPacking: return {24, cmLab24Space, 3, false, false};
    case kPlanarPacking: return {8, cmGray8Space, 1, false, false};
    default: throw CLoggingException("Convert", "Called for unrecognised source packing");
  }
}

// Whether the colour world can read the caller's source as it lies: an
// interleaved layout at its own pixel size, nothing to invert, every channel
// visible.
bool SourceReadsDirectly(const ColorXFormParamBlock& s, const BitmapKind& k, bool invert) {
  if (invert) return false;
  const UInt32 all = k.channels == 4 ? 0xF0000000u : k.channels == 3 ? 0xE0000000u : 0x80000000u;
  if ((s.channelMask & all) != all) return false;
  switch (s.packing) {
    case kARGBInterleaved: return s.colBytes == 4 && s.planeBytes == 1;
    case kRGBInterleaved: return s.colBytes == 3 && s.planeBytes == 1;
    case kCMYKInterleaved: return s.colBytes == 4 && s.planeBytes == 1;
    case kPlanarPacking: return s.colBytes == 1;
    default: return false;
  }
}

// Whether the world can write the caller's destination directly.
bool DestinationWritesDirectly(const ColorXFormParamBlock& d) {
  switch (d.packing) {
    case kARGBInterleaved: return d.colBytes == 4 && d.planeBytes == 1;
    case kRGBInterleaved: return d.colBytes == 3 && d.planeBytes == 1;
    case kRGBInterleaved5:
    case kPlanarPacking: return true;
    default: return false;
  }
}

// 16-bit interleaved pixels of `channels` samples into the caller's
// strided 16-bit layout.
void Unswizzle16(const unsigned char* src, SInt32 srcRowBytes, SInt32 channels, unsigned char* dst,
                 SInt32 dstRowBytes, SInt32 dstColBytes, SInt32 dstPlaneBytes, SInt32 width, SInt32 height,
                 bool invert) {
  for (SInt32 y = 0; y < height; ++y)
    for (SInt32 x = 0; x < width; ++x)
      for (SInt32 k = 0; k < channels; ++k) {
        UInt16 v;
        std::memcpy(&v, src + SInt64(y) * srcRowBytes + (SInt64(x) * channels + k) * 2, 2);
        if (invert) v = UInt16(65535 - v);
        std::memcpy(dst + SInt64(y) * dstRowBytes + SInt64(x) * dstColBytes + SInt64(k) * dstPlaneBytes, &v, 2);
      }
}

}  // namespace

CMError ColorSyncCMM::GetDefaultProfileByColorSpace(PixelMode mode, CMProfileRef* profile) {
  switch (mode) {
    case kImageModeGrayScale:
    case kImageModeGray16: return CMGetDefaultProfileBySpace('GRAY', profile);
    case kImageModeRGBColor:
    case kImageModeRGB48: return CMGetDefaultProfileBySpace('RGB ', profile);
    case kImageModeCMYKColor: return CMGetDefaultProfileBySpace('CMYK', profile);
    case kImageModeLabColor: return CMGetDefaultProfileBySpace('Lab ', profile);
    case kImageModeBitmap: throw CLoggingException("GetDefaultProfileByColorSpace", "called when mode is 1-bit");
    case kImageModeIndexedColor:
      throw CLoggingException("GetDefaultProfileByColorSpace", "called when mode is indexed color");
    case kImageModeSpotColor:
      throw CLoggingException("GetDefaultProfileByColorSpace", "called when mode is a spot color");
    default: throw CLoggingException("GetDefaultProfileByColorSpace", "called when mode is unsupported");
  }
}

CMError ColorSyncCMM::OpenFromBytes(const void* bytes, SInt32 size, CMProfileRef* profile) {
  if (!bytes || size <= 0) return cmInvalidProfile;
  CMProfileLocation loc;
  std::memset(&loc, 0, sizeof loc);
  loc.locType = cmBufferBasedProfile;
  loc.u.bufferLoc.buffer = const_cast<void*>(bytes);
  loc.u.bufferLoc.size = UInt32(size);
  return CMOpenProfile(profile, &loc);
}

ColorSyncCMM::ColorSyncCMM(PixelMode mode) : ColorTransform(mode) {
  if (!ColorSyncVersionOK())
    throw CLoggingException("ColorSyncCMM", "Only versions of ColorSync >= 2.6.1 are supported");
  if (CMGetSystemProfile(&mDstProfile) != noErr)
    throw CLoggingException("ColorSyncCMM", "ColorSync could not find Color profile for the monitor");
  try {
    if (GetDefaultProfileByColorSpace(mode, &mSrcProfile) != noErr)
      throw CLoggingException("ColorSyncCMM", "ColorSync could not find a default profile for this color space");
  } catch (...) {
    CMCloseProfile(mDstProfile);
    if (mSrcProfile) CMCloseProfile(mSrcProfile);
    throw;
  }
  CreateColorWorld();
  DecideProcs();
}

ColorSyncCMM::ColorSyncCMM(const ColorTransform* t) : ColorTransform(*t) {
  CMError err = noErr;
  if (t->HasProfile()) {
    err = OpenFromBytes(mProfile, mProfileSize, &mSrcProfile);
  } else {
    if (!ColorSyncVersionOK())
      throw CLoggingException("ColorSyncCMM", "Only versions of ColorSync >= 2.6.1 are supported");
    err = GetDefaultProfileByColorSpace(t->GetInColorSpace(), &mSrcProfile);
  }
  if (err == noErr && mSrcProfile) {
    if (CMGetSystemProfile(&mDstProfile) != noErr) {
      CMCloseProfile(mSrcProfile);
      throw CLoggingException("ColorSyncCMM", "ColorSync could not find system profile");
    }
    CreateColorWorld();
  }
  DecideProcs();
}

ColorSyncCMM::ColorSyncCMM(const void* bytes, SInt32 size, PixelMode mode) : ColorTransform(bytes, size, mode) {
  if (CIICProfileStream::HasBToA0Tag(mProfile, mProfileSize)) SetHasBToATag();
  if (OpenFromBytes(mProfile, mProfileSize, &mSrcProfile) == noErr && CMGetSystemProfile(&mDstProfile) == noErr)
    CreateColorWorld();
  DecideProcs();
}

ColorSyncCMM::ColorSyncCMM(PixelMode srcMode, const ColorTransform* srcT, PixelMode dstMode,
                           const ColorTransform* dstT) {
  try {
    if (srcT && srcT->HasProfile())
      OpenFromBytes(srcT->GetProfile(), srcT->GetProfileSize(), &mSrcProfile);
    else
      GetDefaultProfileByColorSpace(srcMode, &mSrcProfile);
    if (dstT && dstT->HasProfile())
      OpenFromBytes(dstT->GetProfile(), dstT->GetProfileSize(), &mDstProfile);
    else
      GetDefaultProfileByColorSpace(dstMode, &mDstProfile);
  } catch (...) {
    if (mSrcProfile) CMCloseProfile(mSrcProfile);
    if (mDstProfile) CMCloseProfile(mDstProfile);
    throw;
  }
  DecideProcs();
  CreateColorWorld();
}

ColorSyncCMM::ColorSyncCMM(PixelMode srcMode, PixelMode dstMode) {
  if (!ColorSyncVersionOK())
    throw CLoggingException("ColorSyncCMM", "Only versions of ColorSync >= 2.6.1 are supported");
  try {
    if (GetDefaultProfileByColorSpace(srcMode, &mSrcProfile) == noErr &&
        GetDefaultProfileByColorSpace(dstMode, &mDstProfile) == noErr)
      CreateColorWorld();
  } catch (...) {
    if (mSrcProfile) CMCloseProfile(mSrcProfile);
    if (mDstProfile) CMCloseProfile(mDstProfile);
    throw;
  }
  DecideProcs();
}

ColorSyncCMM::~ColorSyncCMM() {
  ForgetCachedTransform(this);
  if (mWorld) CWDisposeColorWorld(mWorld);
  if (mSrcProfile) CMCloseProfile(mSrcProfile);
  if (mDstProfile) CMCloseProfile(mDstProfile);
}

CMError ColorSyncCMM::CreateColorWorld() {
  if (!mSrcProfile || !mDstProfile) return paramErr;
  CMAppleProfileHeader header;
  if (CMGetProfileHeader(mDstProfile, &header) == noErr) {
    if (header.cm2.dataColorSpace == 'CMYK') SetOutColorSpace(kImageModeCMYKColor);
    if (header.cm2.dataColorSpace == 'RGB ') SetOutColorSpace(kImageModeRGBColor);
  }
  return NCWNewColorWorld(&mWorld, mSrcProfile, mDstProfile);
}

SInt32 ColorSyncCMM::Convert(const ColorXFormParamBlock& srcInfo, ColorXFormParamBlock& dstInfo) const {
  BitmapKind sk = SourceKind(srcInfo.packing);
  const BitmapKind dk = DestinationKind(dstInfo.packing);
  // Three 8-bit planes hold Lab samples when the transform reads Lab (the
  // Lab display conversion passes them so); the world reads them as Lab.
  if (srcInfo.packing == kRGBPlanarPacking && GetInColorSpace() == kImageModeLabColor) sk.space = cmLab24Space;
  if (!mWorld) return cmProfileError;
  // Only the part both blocks cover is converted.
  const SInt32 width = std::min(srcInfo.width, dstInfo.width);
  const SInt32 height = std::min(srcInfo.height, dstInfo.height);
  if (width <= 0 || height <= 0 || !srcInfo.buffer || !dstInfo.buffer) return 0;
  // CMYK is inverted on its way to and from the world unless the block
  // already holds ink amounts (white is zero).
  const bool invertSrc = sk.cmyk && !srcInfo.whiteIsZero;
  const bool invertDst = dk.cmyk && !dstInfo.whiteIsZero;
  const bool srcDirect = SourceReadsDirectly(srcInfo, sk, invertSrc);
  const bool dstDirect = DestinationWritesDirectly(dstInfo);
  const SInt32 srcRow = (width * sk.pixelSize + 7) / 8;
  const SInt32 dstRow = (width * dk.pixelSize + 7) / 8;

  // Bands of rows small enough for their repacked copies to stay in the
  // cache; each band is repacked, matched and repacked back in turn (every
  // pixel is matched on its own, so the result is that of one match).
  const SInt32 perRow = (srcDirect ? 0 : srcRow) + (dstDirect ? 0 : dstRow);
  const SInt32 band = perRow == 0 ? height : std::max<SInt32>(1, std::min<SInt32>(height, (256 * 1024) / perRow));
  std::unique_ptr<unsigned char[]> srcTemp(srcDirect ? nullptr : new unsigned char[size_t(srcRow) * size_t(band)]);
  std::unique_ptr<unsigned char[]> dstTemp(dstDirect ? nullptr : new unsigned char[size_t(dstRow) * size_t(band)]);

  for (SInt32 top = 0; top < height; top += band) {
    const SInt32 rows = std::min(band, height - top);
    const unsigned char* src = srcInfo.buffer + SInt64(top) * srcInfo.rowBytes;
    unsigned char* dst = dstInfo.buffer + SInt64(top) * dstInfo.rowBytes;
    CMBitmap srcBitmap = {nullptr, width, rows, 0, sk.pixelSize, sk.space, 0, 0};
    if (srcDirect) {
      srcBitmap.image = reinterpret_cast<char*>(const_cast<unsigned char*>(src));
      srcBitmap.rowBytes = srcInfo.rowBytes;
    } else {
      if (sk.wide) {
        (sk.channels == 3 ? swizzle3Channels : swizzle4Channels)(src, srcTemp.get(), width, rows, srcInfo.rowBytes,
                                                                srcInfo.planeBytes, srcInfo.channelMask, srcRow,
                                                                invertSrc);
      } else {
        mPostProcess(width, rows, src, srcTemp.get(), srcInfo.rowBytes, srcRow, srcInfo.planeBytes, 1,
                     srcInfo.colBytes, sk.channels, srcInfo.channelMask, sk.channels, invertSrc);
      }
      srcBitmap.image = reinterpret_cast<char*>(srcTemp.get());
      srcBitmap.rowBytes = srcRow;
    }
    CMBitmap dstBitmap = {nullptr, width, rows, 0, dk.pixelSize, dk.space, 0, 0};
    if (dstDirect) {
      dstBitmap.image = reinterpret_cast<char*>(dst);
      dstBitmap.rowBytes = dstInfo.rowBytes;
    } else {
      dstBitmap.image = reinterpret_cast<char*>(dstTemp.get());
      dstBitmap.rowBytes = dstRow;
    }
    const CMError err = CWMatchBitmap(mWorld, &srcBitmap, nullptr, nullptr, &dstBitmap);
    if (err != noErr) {
      LOGPROC("ConvertIntoSameBuffer failed. Error %d", int(err));
      return err;
    }
    if (dstDirect) continue;
    if (dk.wide) {
      const bool planar = dstInfo.packing == kRGB16PlanarPacking || dstInfo.packing == kCMYK16PlanarPacking;
      Unswizzle16(dstTemp.get(), dstRow, dk.channels, dst, dstInfo.rowBytes, planar ? 2 : dstInfo.colBytes,
                  dstInfo.planeBytes, width, rows, invertDst);
    } else {
      mPostProcess(width, rows, dstTemp.get(), dst, dstRow, dstInfo.rowBytes, 1, dstInfo.planeBytes, dk.channels,
                   dstInfo.colBytes, 0xFFFFFFFFu, dk.channels, invertDst);
    }
  }
  return 0;
}

CMWorldRef gCMYKRGBWorld = nullptr;
CMWorldRef gRGBCMYKWorld = nullptr;
CMWorldRef gLabRGBWorld = nullptr;
CMWorldRef gRGBLabWorld = nullptr;

namespace {
// A world from the default profile of `space` to the system profile
// (toSystem) or back; null when it cannot be made.
CMWorldRef MakeWorld(OSType space, bool toSystem) {
  if (!ColorSyncPresent() || !ColorSyncVersionOK()) return nullptr;
  CMProfileRef def = nullptr, sys = nullptr;
  if (CMGetDefaultProfileBySpace(space, &def) != noErr) return nullptr;
  if (CMGetSystemProfile(&sys) != noErr) {
    CMCloseProfile(def);
    return nullptr;
  }
  CMWorldRef world = nullptr;
  const CMError err = toSystem ? NCWNewColorWorld(&world, def, sys) : NCWNewColorWorld(&world, sys, def);
  // The world keeps what it needs of the profiles.
  CMCloseProfile(def);
  CMCloseProfile(sys);
  return err == noErr ? world : nullptr;
}
}  // namespace

void BoinkCMYKRGBColorSyncWorld() {
  if (!gCMYKRGBWorld) gCMYKRGBWorld = MakeWorld('CMYK', true);
}
void BoinkRGBCMYKColorSyncWorld() {
  if (!gRGBCMYKWorld) gRGBCMYKWorld = MakeWorld('CMYK', false);
}
void BoinkLabRGBColorSyncWorld() {
  if (!gLabRGBWorld) gLabRGBWorld = MakeWorld('Lab ', true);
}
void BoinkRGBLabColorSyncWorld() {
  if (!gRGBLabWorld) gRGBLabWorld = MakeWorld('Lab ', false);
}
