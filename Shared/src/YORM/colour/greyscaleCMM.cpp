/*
 * Spreads an 8-bit grey plane into RGB, CMYK or Lab layouts and keeps a grey response curve beside
 * the profile. The curve comes from the profile's 'kTRC' element or from another transform by
 * assignment, and it decides whether Valid answers true. Only convertToRGBInterleaved and
 * GetGreyResponseCurve use its entries; Convert works on the raw grey bytes and never looks at it.
 */
#include "colour/greyscaleCMM.h"

#include <cstring>
#include <new>
#include <string>

#include "colour/ColorTransforms.h"
#include "colour/ICCProfile.h"
#include "foundation/CException.h"
#include "foundation/Utilities.h"

namespace {
// Supplies text for the exception message in Convert. A value without a case of its own,
// kRGBInterleaved5 among them, is reported as kUndefinedPacking.
const char* PackingName(SInt32 p) {
  switch (p) {
    case kRGBPlanarPacking: return "kRGBPlanarPacking";
    case kRGB16PlanarPacking: return "kRGB16PlanarPacking";
    case kCMYKPlanarPacking: return "kCMYKPlanarPacking";
    case kCMYK16PlanarPacking: return "kCMYK16PlanarPacking";
    case kARGBInterleaved: return "kARGBInterleaved";
    case kRGBInterleaved: return "kRGBInterleaved";
    case kRGBInterleaved16: return "kRGBInterleaved16";
    case kBGRInterleaved: return "kBGRInterleaved";
    case kCMYKInterleaved: return "kCMYKInterleaved";
    case kCMYKInterleaved16: return "kCMYKInterleaved16";
    case kLabPlanarPacking: return "kLabPlanarPacking";
    default: return "kUndefinedPacking";
  }
}

// Copies bytes instead of writing through a UInt16 pointer, since a row or column step may put p
// at an odd address. The value is stored in the machine's byte order.
inline void Store16(unsigned char* p, UInt16 v) { std::memcpy(p, &v, 2); }
}  // namespace

greyscaleCMM::greyscaleCMM(const void* bytes, SInt32 size) : ColorTransform(bytes, size, kImageModeGrayScale) {
  if (CIICProfileStream::HasBToA0Tag(mProfile, mProfileSize)) SetHasBToATag();
  if (!mProfile || mProfileSize <= 0) return;
  CIICProfileStream profile(mProfile, mProfileSize);
  profile.Open();
  // The cast gives null when the element is absent or is not an ICMCurve; the curve then stays
  // empty and Valid answers false.
  if (const auto* curve = dynamic_cast<const ICMCurve*>(profile.GetProfileElement('kTRC')))
    mResponseCurve = curve->mEntries;
}

// Goes through assignment, so a copy of a grey transform without a curve gains the identity curve.
greyscaleCMM::greyscaleCMM(const ColorTransform& other) { greyscaleCMM::operator=(other); }

greyscaleCMM::~greyscaleCMM() { ForgetCachedTransform(this); }

greyscaleCMM& greyscaleCMM::operator=(const ColorTransform& other) {
  // Without this test, self-assignment would clear the curve before reading it back.
  if (this == &other) return *this;
  mResponseCurve.clear();
  ColorTransform::operator=(other);
  // The curve was cleared above, so a transform of another space leaves this one not Valid.
  if (other.GetInColorSpace() != kImageModeGrayScale) return *this;
  SInt32 count = 0;
  const UInt16* curve = other.GetGreyResponseCurve(count);
  if (curve && count > 0) {
    try {
      mResponseCurve.assign(curve, curve + count);
    } catch (const std::bad_alloc& e) {
      // Running out of memory while copying the curve is logged rather than passed on; the empty
      // curve then marks the transform as not Valid.
      LOGPROC("%s", e.what());
      mResponseCurve.clear();
    }
  } else {
    mResponseCurve.resize(256);
    // 257 spreads 8 bits evenly over 16: 128 becomes 0x8080 and 255 becomes 65535.
    for (SInt32 i = 0; i < 256; ++i) mResponseCurve[size_t(i)] = UInt16(i * 257);
  }
  return *this;
}

// The pointer leads into this object's own vector, so it must not be kept past an assignment or
// the object's end. An empty curve gives null and a count of 0.
const UInt16* greyscaleCMM::GetGreyResponseCurve(SInt32& count) const {
  count = SInt32(mResponseCurve.size());
  return mResponseCurve.empty() ? nullptr : mResponseCurve.data();
}

void greyscaleCMM::convertToRGBInterleaved(SInt32 width, SInt32 height, const unsigned char* src,
                                           SInt32 srcRowBytes, SInt32 srcColBytes, unsigned char* dst,
                                           SInt32 dstRowBytes) const {
  for (SInt32 y = 0; y < height; ++y)
    for (SInt32 x = 0; x < width; ++x) {
      const unsigned char g = src[SInt64(y) * srcRowBytes + SInt64(x) * srcColBytes];
      // The grey byte indexes the curve directly, and one past the end takes the last entry, so a
      // short curve is not overrun. The shift keeps the high byte of the 16-bit entry; without a
      // curve the grey passes unchanged.
      const UInt32 v = mResponseCurve.empty() ? g : (mResponseCurve[g < mResponseCurve.size() ? g : mResponseCurve.size() - 1] >> 8);
      // Repeats the byte three times and leaves the top byte 0: 0x80 becomes 0x00808080.
      const UInt32 word = v * 0x010101u;
      std::memcpy(dst + SInt64(y) * dstRowBytes + SInt64(x) * 4, &word, 4);
    }
}

// Packing is checked before the buffers, so an unsupported layout throws even when a buffer is
// null. Null buffers or an empty common area answer 0 with nothing written.
SInt32 greyscaleCMM::Convert(const ColorXFormParamBlock& srcInfo, ColorXFormParamBlock& dstInfo) const {
  if (srcInfo.packing != kPlanarPacking)
    throw CLoggingException("Convert", "%s", (std::string("srcInfo.packing == ") + PackingName(srcInfo.packing)).c_str());
  switch (dstInfo.packing) {
    case kUndefinedPacking: throw CLoggingException("Convert", "packing is undefined");
    case kRGBInterleaved5: throw CLoggingException("Convert", "kRGBInterleaved5 not handled");
    case kPlanarPacking: return 0;
    default:
      // Relies on kUndefinedPacking and kPlanarPacking being the lowest and highest packing
      // values.
      if (dstInfo.packing < kUndefinedPacking || dstInfo.packing > kPlanarPacking)
        throw CLoggingException("Convert", "Unknown packing instructions");
      break;
  }
  // XOR with 255 inverts a byte and XOR with 0 keeps it: when the two blocks differ in polarity, a
  // grey of 40 becomes 215. Only the CMYK black and Lab lightness samples take this value; the RGB
  // layouts receive the grey as it is.
  const unsigned char W = srcInfo.whiteIsZero != dstInfo.whiteIsZero ? 255 : 0;
  // Every layout covers the part both blocks hold, so no buffer is read or
  // written beyond its own size.
  const SInt32 width = std::min(srcInfo.width, dstInfo.width);
  const SInt32 height = std::min(srcInfo.height, dstInfo.height);
  if (!srcInfo.buffer) LOGPROC("src = NULL");
  if (!dstInfo.buffer) LOGPROC("dst = NULL");
  if (!srcInfo.buffer || !dstInfo.buffer || width <= 0 || height <= 0) return 0;
  // Held in 64 bits so that plane offsets such as 3 * pb cannot overflow 32 bits.
  const SInt64 pb = dstInfo.planeBytes;
  // Cyan, magenta and yellow carry no ink in the destination's convention.
  const unsigned char noInk8 = dstInfo.whiteIsZero ? 0 : 255;
  const UInt16 noInk16 = dstInfo.whiteIsZero ? 0 : 65535;
  for (SInt32 y = 0; y < height; ++y) {
    const unsigned char* s = srcInfo.buffer + SInt64(y) * srcInfo.rowBytes;
    unsigned char* d = dstInfo.buffer + SInt64(y) * dstInfo.rowBytes;
    for (SInt32 x = 0; x < width; ++x) {
      const unsigned char g = s[SInt64(x) * srcInfo.colBytes];
      const unsigned char gw = static_cast<unsigned char>(g ^ W);
      switch (dstInfo.packing) {
        case kRGBPlanarPacking:
          // The 8-bit planar cases step one byte per pixel and do not read dstInfo.colBytes.
          d[x] = d[pb + x] = d[2 * pb + x] = g;
          break;
        case kRGB16PlanarPacking:
          for (int k = 0; k < 3; ++k) Store16(d + k * pb + SInt64(x) * 2, UInt16(g * 257));
          break;
        case kCMYKPlanarPacking:
          d[x] = d[pb + x] = d[2 * pb + x] = noInk8;
          d[3 * pb + x] = gw;
          break;
        case kCMYK16PlanarPacking:
          for (int k = 0; k < 3; ++k) Store16(d + k * pb + SInt64(x) * 2, noInk16);
          Store16(d + 3 * pb + SInt64(x) * 2, UInt16(gw * 257));
          break;
        case kARGBInterleaved:
          // The leading byte of each four is written as 0, and the grey fills the other three.
          d[SInt64(x) * 4] = 0;
          d[SInt64(x) * 4 + 1] = d[SInt64(x) * 4 + 2] = d[SInt64(x) * 4 + 3] = g;
          break;
        case kRGBInterleaved:
        // One case serves both orders because the three samples are equal.
        case kBGRInterleaved:
          d[SInt64(x) * 3] = d[SInt64(x) * 3 + 1] = d[SInt64(x) * 3 + 2] = g;
          break;
        case kRGBInterleaved16:
          for (int k = 0; k < 3; ++k) Store16(d + SInt64(x) * 6 + k * 2, UInt16(g * 257));
          break;
        case kCMYKInterleaved: {
          // Here colBytes steps from pixel to pixel and planeBytes from sample to sample within a
          // pixel, both in bytes, so the caller must set planeBytes for interleaved layouts too.
          unsigned char* p = d + SInt64(x) * dstInfo.colBytes;
          p[0] = p[pb] = p[2 * pb] = noInk8;
          p[3 * pb] = gw;
          break;
        }
        case kCMYKInterleaved16: {
          unsigned char* p = d + SInt64(x) * dstInfo.colBytes;
          for (int k = 0; k < 3; ++k) Store16(p + k * pb, noInk16);
          Store16(p + 3 * pb, UInt16(gw * 257));
          break;
        }
        case kLabPlanarPacking: {
          unsigned char* p = d + SInt64(x) * dstInfo.colBytes;
          p[0] = gw;
          // 128 is the zero point of 8-bit a and b, so the result is neutral.
          p[pb] = p[2 * pb] = 128;
          break;
        }
        // A packing inside the accepted range but without a layout here leaves the destination
        // untouched.
        default: break;
      }
    }
  }
  return 0;
}
