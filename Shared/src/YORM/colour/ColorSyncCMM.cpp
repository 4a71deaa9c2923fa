/*
 * Converts blocks of pixels between colour spaces through ColorSync colour worlds. A constructor
 * opens a source and a destination profile, taken from profile bytes, a default for the mode or
 * the system profile, and CreateColorWorld joins the two into mWorld. Convert then works in bands
 * of rows: it gathers a band into an interleaved bitmap, matches it and scatters the result into
 * the caller's layout. The older convertInterleaved and convertPlanar entry points match the whole
 * block in one call. The four global worlds at the end belong to no ColorSyncCMM object; they are
 * made on request by procedures that can run in a remote context.
 */
#include "colour/ColorSyncCMM.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "colour/ColorTransforms.h"
#include "colour/ICCProfile.h"
#include "foundation/CException.h"
#include "foundation/Utilities.h"
#include "foundation/auto_data.h"
#include "pixels/CPixelEngine.h"
#include "toolbox/CarbonEvents.h"
#include "toolbox/Memory.h"
#include "toolbox/OSUtils.h"

// Needs both a successful Gestalt call and the low bit of the answer, so an unknown selector
// counts as not present.
bool ColorSyncPresent() {
  SInt32 answer = 0;
  return Gestalt('cmta', &answer) == noErr && (answer & 1) != 0;
}

// The version is binary-coded decimal: 0x260 is 2.6.0 and fails, 0x261 is 2.6.1 and passes.
bool ColorSyncVersionOK() {
  SInt32 answer = 0;
  return Gestalt('cmtc', &answer) == noErr && answer > 0x260;
}

namespace {

// How one packing looks to the colour world once its pixels are interleaved. Convert sizes its
// temporary rows from this and picks the inversion and the 8-bit or 16-bit repacking path by it.
struct BitmapKind {
  // In bits, not bytes: four 16-bit samples give 64.
  SInt32 pixelSize;
  UInt32 space;
  SInt32 channels;
  bool cmyk;
  bool wide;
};

// Refuses some packings that DestinationKind accepts: 16-bit interleaved RGB and CMYK, and planar
// Lab. Lab samples enter as kRGBPlanarPacking instead, and Convert changes the space for them.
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

// A planar packing and its interleaved twin share one entry because the world writes interleaved
// pixels in both cases; the difference matters only when Convert scatters them into the caller's
// buffer.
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
  // The first channel is the top bit of the mask, so 4 channels need 0xF0000000, 3 need 0xE0000000
  // and 1 needs 0x80000000. A hidden channel forces the repacking path, where the mask is passed
  // on.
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
  // No inversion flag is needed here, unlike for the source: the CMYK packings fall to the default
  // and go through the temporary buffer, where the inversion is done.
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
  // The source is tight within a row: with 3 channels, sample 1 of pixel 2 starts at byte (2 * 3 +
  // 1) * 2 = 14. Offsets are widened to 64 bits before multiplying so that large images do not
  // overflow.
  for (SInt32 y = 0; y < height; ++y)
    for (SInt32 x = 0; x < width; ++x)
      for (SInt32 k = 0; k < channels; ++k) {
        UInt16 v;
        // Copying through memcpy allows odd addresses and strides, which a UInt16 pointer would
        // not.
        std::memcpy(&v, src + SInt64(y) * srcRowBytes + (SInt64(x) * channels + k) * 2, 2);
        if (invert) v = UInt16(65535 - v);
        std::memcpy(dst + SInt64(y) * dstRowBytes + SInt64(x) * dstColBytes + SInt64(k) * dstPlaneBytes, &v, 2);
      }
}

}  // namespace

// The 8-bit and 16-bit grey and RGB modes share a profile, since a profile describes a colour
// space and not a sample depth. A mode without a default throws instead of returning an error, so
// callers that already hold a profile must be ready to close it.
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

// Opens a profile held in memory. Null or empty bytes are answered with cmInvalidProfile before
// ColorSync is called; the cast is there because the location record takes a non-const pointer.
CMError ColorSyncCMM::OpenFromBytes(const void* bytes, SInt32 size, CMProfileRef* profile) {
  if (!bytes || size <= 0) return cmInvalidProfile;
  CMProfileLocation loc;
  std::memset(&loc, 0, sizeof loc);
  loc.locType = cmBufferBasedProfile;
  loc.u.bufferLoc.buffer = const_cast<void*>(bytes);
  loc.u.bufferLoc.size = UInt32(size);
  return CMOpenProfile(profile, &loc);
}

// Converts from the default profile of the mode to the system profile. Failing to get either
// profile throws, but the result of CreateColorWorld is not looked at: Convert returns
// cmProfileError for as long as mWorld is null.
ColorSyncCMM::ColorSyncCMM(PixelMode mode) : ColorTransform(mode) {
  if (!ColorSyncVersionOK())
    throw CLoggingException("ColorSyncCMM", "Only versions of ColorSync >= 2.6.1 are supported");
  if (CMGetSystemProfile(&mDstProfile) != noErr)
    throw CLoggingException("ColorSyncCMM", "ColorSync could not find Color profile for the monitor");
  // The destructor does not run for an object whose constructor throws, so the profiles opened so
  // far are closed here before the exception goes on. GetDefaultProfileByColorSpace can itself
  // throw, which is why the whole step is inside the try.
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

// Takes over the settings of another transform. Its own profile becomes the source if it has one,
// otherwise the default for its input space; the version check is made only in the second case. A
// source that cannot be opened does not throw and leaves the object without a world, while a
// missing system profile does throw.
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
      // The source profile has to be closed by hand, as the throw skips the destructor.
      CMCloseProfile(mSrcProfile);
      throw CLoggingException("ColorSyncCMM", "ColorSync could not find system profile");
    }
    CreateColorWorld();
  }
  DecideProcs();
}

// Builds the transform from profile bytes. Neither a bad profile nor a missing system profile
// throws here; the world is simply not made.
ColorSyncCMM::ColorSyncCMM(const void* bytes, SInt32 size, PixelMode mode) : ColorTransform(bytes, size, mode) {
  if (CIICProfileStream::HasBToA0Tag(mProfile, mProfileSize)) SetHasBToATag();
  // The test stops at the first failure, so the system profile is not asked for when the source
  // bytes do not open. Whatever was opened is closed by the destructor.
  if (OpenFromBytes(mProfile, mProfileSize, &mSrcProfile) == noErr && CMGetSystemProfile(&mDstProfile) == noErr)
    CreateColorWorld();
  DecideProcs();
}

// Joins two arbitrary ends, each from its transform's embedded profile or, with a null or
// profile-less transform, from the default for its mode. The open errors are not examined:
// CreateColorWorld answers paramErr if a profile reference is null.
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

// Uses the default profiles of both modes, without the system profile. An error code from either
// lookup leaves the object without a world; an unsupported mode throws after closing what was
// opened.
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
  // The null tests matter because several constructors can finish with the world or a profile
  // unset.
  if (mWorld) CWDisposeColorWorld(mWorld);
  if (mSrcProfile) CMCloseProfile(mSrcProfile);
  if (mDstProfile) CMCloseProfile(mDstProfile);
}

// Also records the output space, read from the destination profile's header and not from the mode
// the caller asked for. A space other than CMYK or RGB leaves the recorded one as it was.
CMError ColorSyncCMM::CreateColorWorld() {
  if (!mSrcProfile || !mDstProfile) return paramErr;
  CMAppleProfileHeader header;
  if (CMGetProfileHeader(mDstProfile, &header) == noErr) {
    if (header.cm2.dataColorSpace == 'CMYK') SetOutColorSpace(kImageModeCMYKColor);
    if (header.cm2.dataColorSpace == 'RGB ') SetOutColorSpace(kImageModeRGBColor);
  }
  return NCWNewColorWorld(&mWorld, mSrcProfile, mDstProfile);
}

// Returns 0 on success or the ColorSync error. Packings that cannot be handled throw, and they are
// looked up first, so they throw even when there is no world.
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
  // An empty overlap or a null buffer counts as success with nothing written.
  if (width <= 0 || height <= 0 || !srcInfo.buffer || !dstInfo.buffer) return 0;
  // CMYK is inverted on its way to and from the world unless the block
  // already holds ink amounts (white is zero).
  const bool invertSrc = sk.cmyk && !srcInfo.whiteIsZero;
  const bool invertDst = dk.cmyk && !dstInfo.whiteIsZero;
  const bool srcDirect = SourceReadsDirectly(srcInfo, sk, invertSrc);
  const bool dstDirect = DestinationWritesDirectly(dstInfo);
  // Rounded up to whole bytes: 10 pixels of 24 bits take 30 bytes.
  const SInt32 srcRow = (width * sk.pixelSize + 7) / 8;
  const SInt32 dstRow = (width * dk.pixelSize + 7) / 8;

  // Bands of rows small enough for their repacked copies to stay in the
  // cache; each band is repacked, matched and repacked back in turn (every
  // pixel is matched on its own, so the result is that of one match).
  const SInt32 perRow = (srcDirect ? 0 : srcRow) + (dstDirect ? 0 : dstRow);
  // For planar CMYK to planar RGB at 1000 pixels wide, perRow is 4000 + 3000 = 7000 and 262144 /
  // 7000 gives bands of 37 rows. A row larger than the limit would give 0, hence the minimum of 1,
  // without which the loop would not advance. With both sides direct there is nothing to copy and
  // a single band takes the full height.
  const SInt32 band = perRow == 0 ? height : std::max<SInt32>(1, std::min<SInt32>(height, (256 * 1024) / perRow));
  std::unique_ptr<unsigned char[]> srcTemp(srcDirect ? nullptr : new unsigned char[size_t(srcRow) * size_t(band)]);
  std::unique_ptr<unsigned char[]> dstTemp(dstDirect ? nullptr : new unsigned char[size_t(dstRow) * size_t(band)]);

  for (SInt32 top = 0; top < height; top += band) {
    // The last band may be shorter than the others; the temporary buffers are sized for a full
    // one.
    const SInt32 rows = std::min(band, height - top);
    const unsigned char* src = srcInfo.buffer + SInt64(top) * srcInfo.rowBytes;
    unsigned char* dst = dstInfo.buffer + SInt64(top) * dstInfo.rowBytes;
    CMBitmap srcBitmap = {nullptr, width, rows, 0, sk.pixelSize, sk.space, 0, 0};
    if (srcDirect) {
      srcBitmap.image = reinterpret_cast<char*>(const_cast<unsigned char*>(src));
      srcBitmap.rowBytes = srcInfo.rowBytes;
    } else {
      // The 16-bit path is given no column stride for the source, whereas the 8-bit path below
      // passes srcInfo.colBytes.
      if (sk.wide) {
        (sk.channels == 3 ? swizzle3Channels : swizzle4Channels)(src, srcTemp.get(), width, rows, srcInfo.rowBytes,
                                                                srcInfo.planeBytes, srcInfo.channelMask, srcRow,
                                                                invertSrc);
      } else {
        // Gathers the caller's strided samples into tight pixels: in the temporary buffer
        // neighbouring samples are 1 byte apart and neighbouring pixels sk.channels bytes apart.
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
    // Stops at the first failing band. Bands already finished stay in the destination, so after an
    // error its contents are partly converted.
    if (err != noErr) {
      LOGPROC("ConvertIntoSameBuffer failed. Error %d", int(err));
      return err;
    }
    if (dstDirect) continue;
    if (dk.wide) {
      // Samples of a 16-bit plane are 2 bytes apart, so the caller's colBytes is used only for the
      // interleaved packings.
      const bool planar = dstInfo.packing == kRGB16PlanarPacking || dstInfo.packing == kCMYK16PlanarPacking;
      Unswizzle16(dstTemp.get(), dstRow, dk.channels, dst, dstInfo.rowBytes, planar ? 2 : dstInfo.colBytes,
                  dstInfo.planeBytes, width, rows, invertDst);
    } else {
      // The same routine as on the way in, with the strides swapped so that tight pixels spread
      // out to the caller's layout. The mask is full because the source mask was already applied
      // while gathering.
      mPostProcess(width, rows, dstTemp.get(), dst, dstRow, dstInfo.rowBytes, 1, dstInfo.planeBytes, dk.channels,
                   dstInfo.colBytes, 0xFFFFFFFFu, dk.channels, invertDst);
    }
  }
  return 0;
}

namespace {

// A bitmap space of the older entry points and its pixel layout: bytes
// before the samples (32-bit pixels of three samples lead with a pad byte)
// and bytes per sample.
struct OlderSpace {
  // For these entry points the space alone tells the world how to read the pixel; the other fields
  // tell convertPlanar where to put its samples.
  UInt32 space;
  SInt32 channels;
  SInt32 lead;
  SInt32 sampleBytes;
};

// Sizes other than 24, 32 and 48 bits throw code -50 with the caller's message. Only the 32-bit
// pixel has a lead byte, and only the 48-bit one has 2-byte samples.
OlderSpace RGBSpaceBySize(SInt32 pixelSize, const char* sizeError) {
  switch (pixelSize) {
    case 32: return {cmRGB32Space, 3, 1, 1};
    case 48: return {cmRGB48Space, 3, 0, 2};
    case 24: return {cmRGB24Space, 3, 0, 1};
    default: throw CException(sizeError, -50);
  }
}

// The destination spaces of the older entry points (RGB at 32 bits or
// else 24, CMYK, grey); `refusal` names an unsupported mode.
OlderSpace OlderDestination(PixelMode mode, SInt32 pixelSize, const char* function, const char* refusal) {
  // The pixel size matters for RGB alone; CMYK and grey have one layout each.
  switch (mode) {
    case kImageModeRGBColor: return pixelSize == 32 ? OlderSpace{cmRGB32Space, 3, 1, 1} : OlderSpace{cmRGB24Space, 3, 0, 1};
    case kImageModeCMYKColor: return {cmCMYK32Space, 4, 0, 1};
    case kImageModeGrayScale: return {cmGray8Space, 1, 0, 1};
    default: throw CLoggingException(function, "%s", refusal);
  }
}

// Row bytes of a tight bitmap row, and the bytes of `height` such rows;
// refused (0) when the sizes are not positive or pass what one block holds.
SInt64 TightRow(SInt32 width, SInt32 pixelSize) { return (SInt64(width) * pixelSize + 7) / 8; }
// The limit keeps row bytes times height within a signed 32-bit value, which convertPlanar relies
// on when it allocates. For example, 30000 by 30000 pixels at 24 bits need 2,700,000,000 bytes and
// are refused.
bool BlockFits(SInt32 width, SInt32 height, SInt32 pixelSize) {
  return width > 0 && height > 0 && pixelSize > 0 && TightRow(width, pixelSize) * height <= 0x7FFFFFF0;
}

}  // namespace

// Has the signature RunColorSyncRemoteProcedure needs. The outcome travels back in the record,
// which must be a ColorSyncMatchRecord; the returned pointer carries nothing.
void* CWMatchBitmapRemoteProcedure(void* record) {
  auto* r = static_cast<ColorSyncMatchRecord*>(record);
  r->result = CWMatchBitmap(r->world, &r->src, nullptr, nullptr, &r->dst);
  return nullptr;
}

namespace {
// Makes a world between the default profile of the record's space and the system profile, in the
// direction toSystem gives. Without a suitable ColorSync it returns with the record untouched, so
// a caller should set error and world beforehand and look at the world as well as the error.
void* CreateWorld(void* record, bool toSystem) {
  auto* r = static_cast<ColorSyncWorldRecord*>(record);
  if (!ColorSyncPresent() || !ColorSyncVersionOK()) return nullptr;
  // Without a matching engine no world can be made: answered before the
  // profiles are opened, so that the callers that try again on every
  // conversion do not read both profiles from disk each time.
  if (!CMHasMatchingEngine()) {
    r->error = cmMethodNotFound;
    return nullptr;
  }
  CMProfileRef def = nullptr, sys = nullptr;
  r->error = CMGetDefaultProfileBySpace(r->space, &def);
  // Nothing has been opened yet at this point, so there is nothing to close.
  if (r->error != noErr) return nullptr;
  r->error = CMGetSystemProfile(&sys);
  if (r->error == noErr)
    r->error = toSystem ? NCWNewColorWorld(&r->world, def, sys) : NCWNewColorWorld(&r->world, sys, def);
  // Makes sure that no world pointer is handed back together with an error.
  if (r->error != noErr) r->world = nullptr;
  // The world keeps what it needs of the profiles: both are closed either way.
  CMCloseProfile(def);
  // Null when the system profile could not be obtained, since control still comes through here in
  // that case.
  if (sys) CMCloseProfile(sys);
  return nullptr;
}
}  // namespace

void* CreateColorSyncWorldRemoteProcedureSrc2System(void* record) { return CreateWorld(record, true); }
void* CreateColorSyncWorldRemoteProcedureSystem2Src(void* record) { return CreateWorld(record, false); }

// Runs the procedure and returns when it is done, so the record may live on the caller's stack.
void RunColorSyncRemoteProcedure(void* (*procedure)(void*), void* record) {
  SInt32 system = 0;
  // System versions are binary-coded decimal, so values up to 0x0FFF are those before Mac OS X
  // 10.0 (0x1000). There a multiprocessing task cannot call most of the toolbox itself and has to
  // hand the call to a remote context; elsewhere a plain call will do.
  if (Gestalt(gestaltSystemVersion, &system) == noErr && system <= 0x0FFF && MPIsFullyInitialized())
    MPRemoteCall(procedure, record, kMPAnyRemoteContext);
  else
    procedure(record);
}

// Matches the caller's buffers in place of temporary copies, using their own row strides. A CMYK
// result is inverted afterwards to the engine's convention, but CMYK source samples go to the
// world as they stand. Unsupported modes throw, as do RGB source sizes other than 24, 32 and 48.
CMError ColorSyncCMM::convertInterleaved(const unsigned char* src, unsigned char* dst, SInt32 width, SInt32 height,
                                         SInt32 srcRowBytes, SInt32 dstRowBytes, SInt32 srcPixelSize,
                                         SInt32 dstPixelSize, PixelMode srcMode, PixelMode dstMode) const {
  UInt32 srcSpace = 0;
  switch (srcMode) {
    case kImageModeRGBColor:
      srcSpace = RGBSpaceBySize(srcPixelSize, "ColorSyncCMM::convertInterleaved does not understant srcPixelSize for RGB mode")
                     .space;
      break;
    case kImageModeCMYKColor: srcSpace = cmCMYK32Space; break;
    case kImageModeGrayScale: srcSpace = cmGray8Space; break;
    default: throw CLoggingException("convertInterleaved", "Cannot support this source mode");
  }
  const UInt32 dstSpace = OlderDestination(dstMode, dstPixelSize, "convertInterleaved", "Cannot support this mode").space;
  CMBitmap s = {reinterpret_cast<char*>(const_cast<unsigned char*>(src)), width, height, srcRowBytes, srcPixelSize,
                srcSpace, 0, 0};
  CMBitmap d = {reinterpret_cast<char*>(dst), width, height, dstRowBytes, dstPixelSize, dstSpace, 0, 0};
  const CMError err = CWMatchBitmap(mWorld, &s, nullptr, nullptr, &d);
  // The match checked the bitmaps, so the destination's rows are there.
  if (err == noErr && dstMode == kImageModeCMYKColor) CPixelEngine::invertBuffer(dst, height * dstRowBytes);
  return err;
}

// Goes through RunColorSyncRemoteProcedure so that it can be called from a multiprocessing task.
// It differs from convertInterleaved in more than that: a CMYK result is left as the world wrote
// it, a grey source throws, and an RGB source size other than 32 is taken as 24-bit.
CMError ColorSyncCMM::convertInterleavedMP(const unsigned char* src, unsigned char* dst, SInt32 width, SInt32 height,
                                           SInt32 srcRowBytes, SInt32 dstRowBytes, SInt32 srcPixelSize,
                                           SInt32 dstPixelSize, PixelMode srcMode, PixelMode dstMode) const {
  UInt32 srcSpace = 0;
  switch (srcMode) {
    case kImageModeRGBColor: srcSpace = srcPixelSize == 32 ? cmRGB32Space : cmRGB24Space; break;
    case kImageModeCMYKColor: srcSpace = cmCMYK32Space; break;
    default: throw CLoggingException("convertInterleavedMP", "Cannot support this source mode");
  }
  const UInt32 dstSpace = OlderDestination(dstMode, dstPixelSize, "convertInterleavedMP", "Cannot support this mode").space;
  ColorSyncMatchRecord record;
  record.src = {reinterpret_cast<char*>(const_cast<unsigned char*>(src)), width, height, srcRowBytes, srcPixelSize,
                srcSpace, 0, 0};
  record.dst = {reinterpret_cast<char*>(dst), width, height, dstRowBytes, dstPixelSize, dstSpace, 0, 0};
  record.world = mWorld;
  // Set in advance because the procedure reports only through the record.
  record.result = noErr;
  RunColorSyncRemoteProcedure(CWMatchBitmapRemoteProcedure, &record);
  return record.result;
}

// Gathers the planes into a tight bitmap, matches it into a second one and spreads that over the
// destination planes. The destination is written only after the match has succeeded. Bit 0 of
// flags inverts the source samples, whatever the mode; the other bits are not read.
CMError ColorSyncCMM::convertPlanar(const unsigned char* src, unsigned char* dst, SInt32 width, SInt32 height,
                                    SInt32 srcRowBytes, SInt32 srcPlaneBytes, SInt32 dstRowBytes,
                                    SInt32 dstPlaneBytes, SInt32 srcPixelSize, SInt32 dstPixelSize, PixelMode srcMode,
                                    PixelMode dstMode, UInt32 flags) const {
  static const char kSizeError[] = "ColorSyncCMM::convertPlanar does not understant srcPixelSize for RGB mode";
  OlderSpace in{};
  switch (srcMode) {
    case kImageModeRGBColor: in = RGBSpaceBySize(srcPixelSize, kSizeError); break;
    case kImageModeCMYKColor: in = {cmCMYK32Space, 4, 0, 1}; break;
    case kImageModeGrayScale: in = {cmGray8Space, 1, 0, 1}; break;
    case kImageModeLabColor:
      in = RGBSpaceBySize(srcPixelSize, kSizeError);
      // Lab uses the same pixel layouts as RGB, so the lead and sample sizes are kept and only the
      // space is exchanged.
      in.space = in.space == cmRGB32Space ? cmLab32Space : in.space == cmRGB48Space ? cmLab48Space : cmLab24Space;
      break;
    default: throw CLoggingException("convertPlanar", "cannot support this source mode");
  }
  const OlderSpace out = OlderDestination(dstMode, dstPixelSize, "convertPlanar", "Cannot support this destination mode");
  // Must come before the row sizes are narrowed to 32 bits and multiplied by the height for the
  // allocations.
  if (!BlockFits(width, height, srcPixelSize) || !BlockFits(width, height, dstPixelSize) || !src || !dst)
    return paramErr;
  // The planes into the bitmap's pixels.  Lab planes keep a and b offset by
  // 128, which is how the colour world here reads 8-bit Lab; 16-bit
  // samples lie 2 bytes apart in their planes.
  const SInt32 srcRow = SInt32(TightRow(width, srcPixelSize));
  const SInt32 srcPixel = srcPixelSize / 8;
  auto_data<unsigned char> srcBuffer(mem::alloc(srcRow * height));
  const bool invertSrc = (flags & 1) != 0;
  for (SInt32 y = 0; y < height; ++y)
    for (SInt32 x = 0; x < width; ++x) {
      unsigned char* p = srcBuffer.get() + SInt64(y) * srcRow + SInt64(x) * srcPixel;
      // The pad byte of a 32-bit pixel has no plane to come from; it is cleared so that the bitmap
      // holds no uninitialised byte.
      if (in.lead) p[0] = 0;
      for (SInt32 k = 0; k < in.channels; ++k)
        for (SInt32 b = 0; b < in.sampleBytes; ++b) {
          const unsigned char v = src[SInt64(y) * srcRowBytes + SInt64(k) * srcPlaneBytes + SInt64(x) * in.sampleBytes + b];
          // Inverting byte by byte also inverts 16-bit samples correctly in either byte order:
          // 0x1234 becomes 0xEDCB, which is 65535 - 0x1234.
          p[in.lead + k * in.sampleBytes + b] = invertSrc ? static_cast<unsigned char>(255 - v) : v;
        }
    }
  const SInt32 dstRow = SInt32(TightRow(width, dstPixelSize));
  auto_data<unsigned char> dstBuffer(mem::alloc(dstRow * height));
  CMBitmap s = {reinterpret_cast<char*>(srcBuffer.get()), width, height, srcRow, srcPixelSize, in.space, 0, 0};
  CMBitmap d = {reinterpret_cast<char*>(dstBuffer.get()), width, height, dstRow, dstPixelSize, out.space, 0, 0};
  const CMError err = CWMatchBitmap(mWorld, &s, nullptr, nullptr, &d);
  // Both temporary buffers are released by their auto_data owners on this path too.
  if (err != noErr) return err;
  // Back into the caller's planes; CMYK into the engine's convention.
  const SInt32 dstPixel = dstPixelSize / 8;
  const bool invertDst = dstMode == kImageModeCMYKColor;
  for (SInt32 y = 0; y < height; ++y)
    for (SInt32 x = 0; x < width; ++x) {
      // Skips the pad byte, so that p[0] is the first real sample in 24-bit and 32-bit pixels
      // alike.
      const unsigned char* p = dstBuffer.get() + SInt64(y) * dstRow + SInt64(x) * dstPixel + out.lead;
      // Destination samples are single bytes, 1 apart within a row, with dstPlaneBytes from one
      // plane to the next.
      for (SInt32 k = 0; k < out.channels; ++k)
        dst[SInt64(y) * dstRowBytes + SInt64(k) * dstPlaneBytes + x] =
            invertDst ? static_cast<unsigned char>(255 - p[k]) : p[k];
    }
  return noErr;
}

// Process-wide worlds, null until the matching function below has succeeded. The first space in
// the name is the source; the RGB side is whatever the system profile describes.
CMWorldRef gCMYKRGBWorld = nullptr;
CMWorldRef gRGBCMYKWorld = nullptr;
CMWorldRef gLabRGBWorld = nullptr;
CMWorldRef gRGBLabWorld = nullptr;

namespace {
// Makes a global world once through a world procedure; a failed attempt
// leaves it null, so the next call tries again.
void Boink(CMWorldRef& world, OSType space, void* (*procedure)(void*)) {
  // An existing world is kept, which makes repeated calls cheap.
  if (world) return;
  ColorSyncWorldRecord record = {noErr, space, nullptr};
  RunColorSyncRemoteProcedure(procedure, &record);
  // When ColorSync is missing the error stays noErr and the world null, so the global simply
  // remains null; users have to test it before matching.
  if (record.error == noErr) world = record.world;
}
}  // namespace

// The procedure has to agree with the direction in the name: Src2System makes the worlds that end
// in RGB, System2Src those that start from it.
void BoinkCMYKRGBColorSyncWorld() { Boink(gCMYKRGBWorld, 'CMYK', CreateColorSyncWorldRemoteProcedureSrc2System); }
void BoinkRGBCMYKColorSyncWorld() { Boink(gRGBCMYKWorld, 'CMYK', CreateColorSyncWorldRemoteProcedureSystem2Src); }
void BoinkLabRGBColorSyncWorld() { Boink(gLabRGBWorld, 'Lab ', CreateColorSyncWorldRemoteProcedureSrc2System); }
void BoinkRGBLabColorSyncWorld() { Boink(gRGBLabWorld, 'Lab ', CreateColorSyncWorldRemoteProcedureSystem2Src); }
