/*
 * Converts whole 8-bit and 16-bit image planes between RGB, CMYK, Lab and grey, with 8-bit samples
 * as the result. The public functions walk the pixels by row, column and plane steps, all counted
 * in bytes, and leave most of the arithmetic to small per-pixel helpers. The RGB to CMYK, Lab to
 * RGB, Lab to CMYK and 8-bit CMYK to RGB conversions first offer the planes to ThroughTransform
 * and run their own loop only when it answers false; the rest go straight to the formula. Nothing
 * is kept between calls, the caller supplies both buffers, and a width or height of 0 leaves the
 * loops nothing to do.
 */
#include "engine/ColorServices.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "pixels/ColorTransform.h"

namespace ColorServices {

namespace {

// The weights add up to 16384, so the shift by 14 divides by their sum and a neutral pixel keeps
// its value: r = g = b = 255 gives 255. The 8192 is half the divisor and rounds to nearest. Inputs
// must be 0 to 255, or the cast to a byte wraps.
inline unsigned char Luminance(SInt32 r, SInt32 g, SInt32 b) {
  return static_cast<unsigned char>((4915 * r + 9667 * g + 1802 * b + 8192) >> 14);
}

// Reads a 16-bit sample in the machine's byte order. The memcpy lets p sit at an odd address,
// which a cast to UInt16* would not allow portably.
inline UInt16 Sample16(const unsigned char* p) {
  UInt16 v;
  std::memcpy(&v, p, 2);
  return v;
}

// Built-in RGB to stored (inverted) CMYK: c = 255 - r etc., black the
// common part, taken out of the three colours.
inline void RGBToStoredCMYK(SInt32 r, SInt32 g, SInt32 b, unsigned char out[4]) {
  // Traced for RGB 200, 100, 50: c, m, y are 55, 155, 205 and k is 55, leaving inks 0, 100, 150,
  // 55, stored as 255, 155, 105, 200. Because k is the smallest of the three, no difference goes
  // negative and at least one colour plane ends up at 255.
  const SInt32 c = 255 - r, m = 255 - g, y = 255 - b;
  const SInt32 k = std::min({c, m, y});
  out[0] = static_cast<unsigned char>(255 - (c - k));
  out[1] = static_cast<unsigned char>(255 - (m - k));
  out[2] = static_cast<unsigned char>(255 - (y - k));
  out[3] = static_cast<unsigned char>(255 - k);
}

// Ink amounts (0 none, 255 full) to RGB.
inline void InkToRGB(SInt32 c, SInt32 m, SInt32 y, SInt32 k, unsigned char out[3]) {
  // Black scales what the colour ink lets through, so k = 255 gives black whatever the other inks
  // are. Division truncates: m = 100 with k = 55 gives 155 * 200 / 255 = 121.
  const SInt32 w = 255 - k;
  out[0] = static_cast<unsigned char>((255 - c) * w / 255);
  out[1] = static_cast<unsigned char>((255 - m) * w / 255);
  out[2] = static_cast<unsigned char>((255 - y) * w / 255);
}

// The sRGB transfer curve from linear light to the encoded value, with its straight segment near
// black. Callers clamp v to 0 ... 1 first and scale the result to a byte themselves.
double Gamma(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055; }

// Lab bytes (L 0..255 for 0..100, a and b centred on 128) to 8-bit sRGB,
// D50 white adapted to D65 by the Bradford matrix.
void LabToRGB8(SInt32 lByte, SInt32 aByte, SInt32 bByte, unsigned char out[3]) {
  // A byte of 128 for a and b means neutral. Byte 255 for L gives L = 100, so fy is 1 and X, Y, Z
  // come out as the white point itself, which ends as RGB 255, 255, 255.
  const double L = lByte * 100.0 / 255.0, a = aByte - 128.0, b = bByte - 128.0;
  const double fy = (L + 16.0) / 116.0, fx = fy + a / 500.0, fz = fy - b / 200.0;
  // Inverts the CIE lightness function: a cube above the threshold, a straight line below it. The
  // test is made on the cube, the value being recovered, and not on f.
  auto inv = [](double f) { return f * f * f > 0.008856 ? f * f * f : (f - 16.0 / 116.0) / 7.787; };
  const double X = 0.9642 * inv(fx), Y = inv(fy), Z = 0.8249 * inv(fz);
  // XYZ (D50) to linear sRGB, chromatic adaptation included.
  const double r = 3.1338561 * X - 1.6168667 * Y - 0.4906146 * Z;
  const double g = -0.9787684 * X + 1.9161415 * Y + 0.0334540 * Z;
  const double bl = 0.0719453 * X - 0.2289914 * Y + 1.4052427 * Z;
  const double v[3] = {r, g, bl};
  for (int i = 0; i < 3; ++i) {
    // The inner clamp cuts colours outside sRGB, whose linear values fall below 0 or above 1,
    // before the curve is applied. Adding 0.5 makes the truncating cast round, and the outer clamp
    // keeps 255.5 from going past the byte range.
    const double e = std::clamp(Gamma(std::clamp(v[i], 0.0, 1.0)) * 255.0 + 0.5, 0.0, 255.0);
    out[i] = static_cast<unsigned char>(e);
  }
}

// Runs a transform over whole planes: source and destination described as
// planar buffers of the given packings.  Answers false when the transform
// refuses, so that the built-in formula takes over.
bool ThroughTransform(const ColorTransform* transform, const unsigned char* src, SInt32 srcRowBytes,
                      SInt32 srcColBytes, SInt32 srcPlaneBytes, ColorXFormPacking srcPacking, unsigned char* dst,
                      SInt32 dstRowBytes, SInt32 dstPlaneBytes, ColorXFormPacking dstPacking, SInt32 width,
                      SInt32 height) {
  if (!transform || !transform->Valid()) return false;
  ColorXFormParamBlock in;
  // The parameter block has one buffer field for both directions and it is not const, hence the
  // cast on the source.
  in.buffer = const_cast<unsigned char*>(src);
  in.width = width;
  in.height = height;
  in.rowBytes = srcRowBytes;
  in.colBytes = srcColBytes;
  in.planeBytes = srcPlaneBytes;
  in.packing = srcPacking;
  ColorXFormParamBlock out;
  out.buffer = dst;
  out.width = width;
  out.height = height;
  out.rowBytes = dstRowBytes;
  // Destination samples of one plane lie one byte apart; only the source step is taken from the
  // caller.
  out.colBytes = 1;
  out.planeBytes = dstPlaneBytes;
  out.packing = dstPacking;
  // Convert answers 0 for success. After any other answer the callers' loops write every
  // destination sample again, so nothing the transform may have left there remains in the area.
  return transform->Convert(in, out) == 0;
}

}  // namespace

// srcColBytes and srcPlaneBytes together describe the layout, with src at the first red sample.
// Interleaved RGB has a column step of 3 and a plane step of 1; separate planes have a column step
// of 1 and the plane size as plane step.
void RGBToGrayscale(const unsigned char* src, SInt32 srcColBytes, SInt32 srcRowBytes, SInt32 srcPlaneBytes,
                    unsigned char* dst, SInt32 dstRowBytes, SInt32 width, SInt32 height) {
  for (SInt32 y = 0; y < height; ++y) {
    // Widening y before the multiplication keeps the offset right where row times row bytes would
    // overflow 32 bits.
    const unsigned char* s = src + SInt64(y) * srcRowBytes;
    unsigned char* d = dst + SInt64(y) * dstRowBytes;
    for (SInt32 x = 0; x < width; ++x) {
      const unsigned char* p = s + SInt64(x) * srcColBytes;
      d[x] = Luminance(p[0], p[srcPlaneBytes], p[2 * SInt64(srcPlaneBytes)]);
    }
  }
}

void RGB48ToGrayscale(const unsigned char* src, SInt32 srcColBytes, SInt32 srcRowBytes, SInt32 srcPlaneBytes,
                      unsigned char* dst, SInt32 dstRowBytes, SInt32 width, SInt32 height) {
  for (SInt32 y = 0; y < height; ++y) {
    const unsigned char* s = src + SInt64(y) * srcRowBytes;
    unsigned char* d = dst + SInt64(y) * dstRowBytes;
    for (SInt32 x = 0; x < width; ++x) {
      const unsigned char* p = s + SInt64(x) * srcColBytes;
      // Only the high byte of each sample counts, without rounding, so 0x80FF becomes 0x80. The
      // steps are in bytes, not samples, so tightly packed 16-bit planes need a column step of 2.
      d[x] = Luminance(Sample16(p) >> 8, Sample16(p + srcPlaneBytes) >> 8, Sample16(p + 2 * SInt64(srcPlaneBytes)) >> 8);
    }
  }
}

void RGBToCMYK(const unsigned char* src, SInt32 srcColBytes, SInt32 srcRowBytes, SInt32 srcPlaneBytes,
               unsigned char* dst, SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width, SInt32 height,
               const ColorTransform* transform) {
  if (ThroughTransform(transform, src, srcRowBytes, srcColBytes, srcPlaneBytes, kRGBPlanarPacking, dst, dstRowBytes,
                       dstPlaneBytes, kCMYKPlanarPacking, width, height)) {
    return;
  }
  for (SInt32 y = 0; y < height; ++y) {
    for (SInt32 x = 0; x < width; ++x) {
      const unsigned char* p = src + SInt64(y) * srcRowBytes + SInt64(x) * srcColBytes;
      unsigned char out[4];
      RGBToStoredCMYK(p[0], p[srcPlaneBytes], p[2 * SInt64(srcPlaneBytes)], out);
      // The four results go to separate planes in the order C, M, Y, K, dstPlaneBytes apart.
      for (int k = 0; k < 4; ++k) dst[SInt64(k) * dstPlaneBytes + SInt64(y) * dstRowBytes + x] = out[k];
    }
  }
}

void RGB48ToRGB(const unsigned char* src, SInt32 srcColBytes, SInt32 srcRowBytes, SInt32 srcPlaneBytes,
                unsigned char* dst, SInt32 dstRowBytes, SInt32 dstColBytes, SInt32 dstPlaneBytes, SInt32 width,
                SInt32 height) {
  // No colour arithmetic takes place here: each plane is copied on its own with the low byte
  // dropped. Separate column and plane steps on both sides allow planar and interleaved layouts to
  // be mixed.
  for (SInt32 p = 0; p < 3; ++p)
    for (SInt32 y = 0; y < height; ++y)
      for (SInt32 x = 0; x < width; ++x) {
        dst[SInt64(p) * dstPlaneBytes + SInt64(y) * dstRowBytes + SInt64(x) * dstColBytes] = static_cast<unsigned char>(
            Sample16(src + SInt64(p) * srcPlaneBytes + SInt64(y) * srcRowBytes + SInt64(x) * srcColBytes) >> 8);
      }
}

void RGB48ToCMYK(const unsigned char* src, SInt32 srcColBytes, SInt32 srcRowBytes, SInt32 srcPlaneBytes,
                 unsigned char* dst, SInt32 dstColBytes, SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width,
                 SInt32 height, const ColorTransform* transform) {
  if (ThroughTransform(transform, src, srcRowBytes, srcColBytes, srcPlaneBytes, kRGB16PlanarPacking, dst,
                       dstRowBytes, dstPlaneBytes, kCMYKPlanarPacking, width, height)) {
    return;
  }
  for (SInt32 y = 0; y < height; ++y)
    for (SInt32 x = 0; x < width; ++x) {
      const unsigned char* p = src + SInt64(y) * srcRowBytes + SInt64(x) * srcColBytes;
      unsigned char out[4];
      // The samples are cut to 8 bits before the separation, so the formula gives the same inks as
      // RGBToCMYK does for the high bytes alone.
      RGBToStoredCMYK(Sample16(p) >> 8, Sample16(p + srcPlaneBytes) >> 8, Sample16(p + 2 * SInt64(srcPlaneBytes)) >> 8,
                      out);
      for (int k = 0; k < 4; ++k) dst[SInt64(k) * dstPlaneBytes + SInt64(y) * dstRowBytes + SInt64(x) * dstColBytes] = out[k];
    }
}

namespace {

// Shared formula loop behind the CMYK conversions. Bytes is both the size of a sample and the step
// to the next one, so the samples of each source plane must be contiguous. The result is RGB in
// three planes, or a single grey plane, in which case dstPlaneBytes is not used.
template <int Bytes>
void CMYKPlanesTo(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes, unsigned char* dst,
                  SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width, SInt32 height, bool inverted, bool grey) {
  for (SInt32 y = 0; y < height; ++y)
    for (SInt32 x = 0; x < width; ++x) {
      SInt32 ink[4];
      for (int k = 0; k < 4; ++k) {
        const unsigned char* p = src + SInt64(k) * srcPlaneBytes + SInt64(y) * srcRowBytes + SInt64(x) * Bytes;
        const SInt32 v = Bytes == 2 ? (Sample16(p) >> 8) : *p;
        // InkToRGB expects 0 for no ink, so planes holding 255 for no ink are flipped here. Stored
        // 255, 155, 105, 200 becomes inks 0, 100, 150, 55 and then RGB 200, 121, 82, or grey 140.
        ink[k] = inverted ? 255 - v : v;
      }
      unsigned char rgb[3];
      InkToRGB(ink[0], ink[1], ink[2], ink[3], rgb);
      unsigned char* d = dst + SInt64(y) * dstRowBytes + x;
      if (grey) {
        *d = Luminance(rgb[0], rgb[1], rgb[2]);
      } else {
        for (int c = 0; c < 3; ++c) d[SInt64(c) * dstPlaneBytes] = rgb[c];
      }
    }
}

}  // namespace

void CMYKToGrayscale(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes, unsigned char* dst,
                     SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width, SInt32 height, bool inverted,
                     const ColorTransform* transform) {
  (void)transform;  // a grey target has no planar transform packing: the formula serves
  CMYKPlanesTo<1>(src, srcRowBytes, srcPlaneBytes, dst, dstRowBytes, dstPlaneBytes, width, height, inverted, true);
}

void CMYK16ToGrayscale(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes, unsigned char* dst,
                       SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width, SInt32 height, bool inverted,
                       const ColorTransform* transform) {
  (void)transform;
  CMYKPlanesTo<2>(src, srcRowBytes, srcPlaneBytes, dst, dstRowBytes, dstPlaneBytes, width, height, inverted, true);
}

void CMYKToRGB(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes, unsigned char* dst,
               SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width, SInt32 height, bool inverted,
               const ColorTransform* transform) {
  // Inverted planes never reach the transform: the call hands on the samples as they are and has
  // no way to say that they are flipped. They take the formula, which undoes the inversion sample
  // by sample.
  if (!inverted && ThroughTransform(transform, src, srcRowBytes, 1, srcPlaneBytes, kCMYKPlanarPacking, dst,
                                    dstRowBytes, dstPlaneBytes, kRGBPlanarPacking, width, height)) {
    return;
  }
  CMYKPlanesTo<1>(src, srcRowBytes, srcPlaneBytes, dst, dstRowBytes, dstPlaneBytes, width, height, inverted, false);
}

void CMYK16ToRGB(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes, unsigned char* dst,
                 SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width, SInt32 height, bool inverted,
                 const ColorTransform* transform) {
  (void)transform;
  // 16-bit sources use the formula whatever transform is given, working from the high byte of each
  // sample.
  CMYKPlanesTo<2>(src, srcRowBytes, srcPlaneBytes, dst, dstRowBytes, dstPlaneBytes, width, height, inverted, false);
}

void LabToRGB(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes, unsigned char* dst,
              SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width, SInt32 height, const ColorTransform* transform) {
  if (ThroughTransform(transform, src, srcRowBytes, 1, srcPlaneBytes, kLabPlanarPacking, dst, dstRowBytes,
                       dstPlaneBytes, kRGBPlanarPacking, width, height)) {
    return;
  }
  for (SInt32 y = 0; y < height; ++y)
    for (SInt32 x = 0; x < width; ++x) {
      const unsigned char* p = src + SInt64(y) * srcRowBytes + x;
      unsigned char rgb[3];
      LabToRGB8(p[0], p[srcPlaneBytes], p[2 * SInt64(srcPlaneBytes)], rgb);
      for (int c = 0; c < 3; ++c) dst[SInt64(c) * dstPlaneBytes + SInt64(y) * dstRowBytes + x] = rgb[c];
    }
}

void LabToGrayscale(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes, unsigned char* dst,
                    SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width, SInt32 height,
                    const ColorTransform* transform) {
  (void)transform;
  (void)srcPlaneBytes;
  (void)dstPlaneBytes;
  // Grey is the lightness: L* back to a relative luminance, then gamma.
  for (SInt32 y = 0; y < height; ++y)
    for (SInt32 x = 0; x < width; ++x) {
      // Only the first plane is read, so two colours of equal lightness give the same grey
      // whatever their a and b. An L byte of 128 is L* 50.2, a relative luminance of about 0.186,
      // and grey 119.
      const double L = src[SInt64(y) * srcRowBytes + x] * 100.0 / 255.0;
      const double f = (L + 16.0) / 116.0;
      const double Y = f * f * f > 0.008856 ? f * f * f : (f - 16.0 / 116.0) / 7.787;
      dst[SInt64(y) * dstRowBytes + x] =
          static_cast<unsigned char>(std::clamp(Gamma(std::clamp(Y, 0.0, 1.0)) * 255.0 + 0.5, 0.0, 255.0));
    }
}

void LabToCMYK(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes, unsigned char* dst,
               SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width, SInt32 height,
               const ColorTransform* transform) {
  if (ThroughTransform(transform, src, srcRowBytes, 1, srcPlaneBytes, kLabPlanarPacking, dst, dstRowBytes,
                       dstPlaneBytes, kCMYKPlanarPacking, width, height)) {
    return;
  }
  for (SInt32 y = 0; y < height; ++y)
    for (SInt32 x = 0; x < width; ++x) {
      const unsigned char* p = src + SInt64(y) * srcRowBytes + x;
      unsigned char rgb[3], cmyk[4];
      // The formula goes by way of 8-bit sRGB, so colours outside that gamut are clipped before
      // the inks are worked out.
      LabToRGB8(p[0], p[srcPlaneBytes], p[2 * SInt64(srcPlaneBytes)], rgb);
      RGBToStoredCMYK(rgb[0], rgb[1], rgb[2], cmyk);
      for (int k = 0; k < 4; ++k) dst[SInt64(k) * dstPlaneBytes + SInt64(y) * dstRowBytes + x] = cmyk[k];
    }
}

}  // namespace ColorServices
