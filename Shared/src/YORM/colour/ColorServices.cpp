/*
 * Converts pixel buffers and single colours between RGB, CMYK, grey, Lab, HSL, HSB and HSV.
 * Buffers are walked by byte strides between columns, rows and planes, with 16-bit samples cut to
 * their high byte wherever the built-in arithmetic is used. Many buffer methods describe both
 * sides in a ColorXFormParamBlock and hand them to a ColorTransform, falling back to formulas when
 * there is none, while three Lab conversions throw instead. Three planar methods ignore the
 * transform passed in and use global ColorSync worlds, which a Boink call must precede. The
 * single-colour functions near the end also supply the per-pixel fallbacks for Lab.
 */
#include "colour/ColorServices.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "colour/ColorSyncCMM.h"
#include "colour/ColorTransforms.h"
#include "foundation/CException.h"
#include "foundation/TInterfacePtr.h"
#include "pixels/ColorTransform.h"
#include "pixels/ColourModel.h"
#include "toolbox/ColorSync.h"

namespace {

// The weights add up to 16384, which is 2^14, so the shift divides them out and white stays 255.
// The 8192 is half of that and rounds to nearest: pure red gives (4915 * 255 + 8192) >> 14 = 76.
// Inputs must be 0 to 255, so 16-bit callers shift down first.
inline unsigned char Grey(SInt32 r, SInt32 g, SInt32 b) {
  return static_cast<unsigned char>((4915 * r + 9667 * g + 1802 * b + 8192) >> 14);
}

// Reads a sample in the machine's own byte order. The copy allows any address, since row and plane
// strides need not keep samples on even boundaries.
inline UInt16 Load16(const unsigned char* p) {
  UInt16 v;
  std::memcpy(&v, p, 2);
  return v;
}

// The products are widened to 64 bits before multiplying, so a large image or a negative stride
// cannot overflow a 32-bit offset.
inline const unsigned char* At(const unsigned char* base, SInt32 x, SInt32 y, SInt32 col, SInt32 row) {
  return base + SInt64(y) * row + SInt64(x) * col;
}

using pixels::RGBToStoredCMYK;

// Gives the excess of one ink over another, or nothing when the other is the larger, so each cross
// term below counts only in one direction.
inline SInt32 Pos(SInt32 v) { return v > 0 ? v : 0; }

// Ink amounts (0 none, 255 full) to RGB through densities.
void InksToRGB(SInt32 c, SInt32 m, SInt32 y, SInt32 k, unsigned char out[3]) {
  // Each channel's density is its main ink plus a share of the excess of the other two. Every term
  // is cut to an integer separately, so regrouping them can change results. For c = 255 alone the
  // densities are 221, 91 and 21, giving RGB 34, 164, 234.
  const SInt32 dR = SInt32(0.869 * c) + SInt32(0.169 * Pos(m - c)) + SInt32(0.031 * Pos(y - c));
  const SInt32 dG = SInt32(0.357 * Pos(c - m)) + m + SInt32(0.047 * Pos(y - m));
  const SInt32 dB = SInt32(0.086 * Pos(c - y)) + SInt32(0.569 * Pos(m - y)) + y;
  // The smallest density is the grey already made by the colour inks. Black is scaled down by that
  // share, so it adds less where the colours are already dark.
  const SInt32 n = std::min({dR, dG, dB});
  const SInt32 kd = SInt32(std::max(0.0, k * (1.0 - n / 255.0)));
  // The clamp is needed because black is added on top of a density that may be full already. With
  // m = k = 255, dG is 255 and kd is 212, and 255 - 467 would wrap in a byte.
  out[0] = static_cast<unsigned char>(255 - std::min<SInt32>(255, dR + kd));
  out[1] = static_cast<unsigned char>(255 - std::min<SInt32>(255, dG + kd));
  out[2] = static_cast<unsigned char>(255 - std::min<SInt32>(255, dB + kd));
}

// The fixed-point form of the densities, in unsigned integers.
void InksToRGBFixed(UInt32 c, UInt32 m, UInt32 y, UInt32 k, unsigned char out[3]) {
  // The factors are fractions of 65536, so 56950 stands for about 0.869. With c = 255 alone this
  // yields 221, 91 and 21, as the floating-point version does.
  UInt32 dR = (c * 56950u) >> 16;
  // The comparisons take the place of Pos: with unsigned operands, m - c would wrap to a huge
  // number when c is the larger.
  if (m > c) dR += ((m - c) * 6553u) >> 16;
  if (y > c) dR += ((y - c) * 2031u) >> 16;
  UInt32 dG = m;
  if (c > m) dG += ((c - m) * 23396u) >> 16;
  if (y > m) dG += ((y - m) * 3080u) >> 16;
  UInt32 dB = y;
  if (c > y) dB += ((c - y) * 5636u) >> 16;
  if (m > y) dB += ((m - y) * 37289u) >> 16;
  const UInt32 n = std::min({dR, dG, dB});
  // Together with the next line this divides (255 - n) * k by 255 with rounding and without a
  // division. For n = 0 and k = 255, a is 65153, adding 254 gives 65407, and the shift leaves 255.
  const UInt32 a = (n < 255 ? 255 - n : 0) * k + 128;
  const UInt32 kd = (a + (a >> 8)) >> 8;
  out[0] = static_cast<unsigned char>(255 - std::min<UInt32>(255, dR + kd));
  out[1] = static_cast<unsigned char>(255 - std::min<UInt32>(255, dG + kd));
  out[2] = static_cast<unsigned char>(255 - std::min<UInt32>(255, dB + kd));
}

// Fills only the fields common to all conversions. colBytes, whiteIsZero and channelMask are not
// touched here, so a caller that depends on them must set them on the returned block.
ColorXFormParamBlock Block(const unsigned char* buffer, SInt32 width, SInt32 height, SInt32 rowBytes,
                           SInt32 planeBytes, ColorXFormPacking packing) {
  ColorXFormParamBlock b;
  // The block has a single writable pointer type for sources and destinations alike, so the const
  // of a source is cast away here. A block built from a source is meant to be passed as the input
  // of Convert.
  b.buffer = const_cast<unsigned char*>(buffer);
  b.width = width;
  b.height = height;
  b.rowBytes = rowBytes;
  b.planeBytes = planeBytes;
  b.packing = packing;
  return b;
}

// A process-wide transform between two modes, made on first need; a failed
// attempt is repeated on the next call.
class SharedTransform {
public:
  // Only records the modes. Making the transform is left to Get, so constructing the object costs
  // nothing and cannot fail on colour management.
  SharedTransform(PixelMode from, PixelMode to) : mFrom(from), mTo(to) {}
  // Returns null when no transform can be had, which callers take as the signal to use the
  // formula. The object keeps ownership, so the pointer must not be deleted by the caller.
  const ColorTransform* Get() {
    // Without ColorSync the formulas apply, whatever was made before.
    if (!ColorSyncPresent()) return nullptr;
    if (!mTransform.get()) {
      try {
        mTransform.reset(MakeCMM(mFrom, mTo));
      } catch (const std::exception&) {
        // Emptying the pointer turns the exception into the null result and lets the next call
        // enter this branch again.
        mTransform.reset(nullptr);
      }
      // A transform that was made but reports itself invalid is dropped too, so a non-null result
      // has passed Valid() once.
      if (mTransform.get() && !mTransform->Valid()) mTransform.reset(nullptr);
    }
    return mTransform.get();
  }

private:
  PixelMode mFrom, mTo;
  // Null both before the first attempt and after a failed one. Once filled it is kept, even while
  // Get returns null because ColorSync is absent.
  TInterfacePtr<ColorTransform> mTransform;
};

// CMYK planes (8 or 16 bits) into RGB or grey by the density formula.
template <int Bytes>
void CMYKByFormula(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes, unsigned char* dst,
                   SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width, SInt32 height, bool inverted,
                   bool grey) {
  for (SInt32 y = 0; y < height; ++y)
    for (SInt32 x = 0; x < width; ++x) {
      // InksToRGB wants 0 for no ink, so samples are brought to that sense first. In inverted data
      // 255 means no ink: a stored 255 becomes ink 0 and a stored 55 becomes ink 200.
      SInt32 ink[4];
      for (int k = 0; k < 4; ++k) {
        const unsigned char* p = src + SInt64(k) * srcPlaneBytes + SInt64(y) * srcRowBytes + SInt64(x) * Bytes;
        // Bytes is a template constant, so the 8-bit version never reads the second byte. A 16-bit
        // sample such as 0x80FF counts as 0x80.
        const SInt32 v = Bytes == 2 ? (Load16(p) >> 8) : *p;
        ink[k] = inverted ? 255 - v : v;
      }
      unsigned char rgb[3];
      InksToRGB(ink[0], ink[1], ink[2], ink[3], rgb);
      unsigned char* d = dst + SInt64(y) * dstRowBytes + x;
      // Grey is derived from the RGB result and not from the inks directly, so both outputs rest
      // on the same densities. In this case dstPlaneBytes is unused.
      if (grey) {
        *d = Grey(rgb[0], rgb[1], rgb[2]);
      } else {
        for (int k = 0; k < 3; ++k) d[SInt64(k) * dstPlaneBytes] = rgb[k];
      }
    }
}

SInt32 CMYKThroughTransform(const ColorTransform* t, const unsigned char* src, SInt32 srcRowBytes,
                            SInt32 srcPlaneBytes, unsigned char* dst, SInt32 dstRowBytes, SInt32 dstPlaneBytes,
                            SInt32 width, SInt32 height, bool inverted, bool wide, ColorXFormPacking dstPacking) {
  // The input block must agree with the data in three ways: packing and colBytes for the sample
  // width, and whiteIsZero for the ink sense. Inverted data has 255 as white, hence the negation
  // below.
  ColorXFormParamBlock in =
      Block(src, width, height, srcRowBytes, srcPlaneBytes, wide ? kCMYK16PlanarPacking : kCMYKPlanarPacking);
  if (wide) in.colBytes = 2;
  in.whiteIsZero = !inverted;
  ColorXFormParamBlock out = Block(dst, width, height, dstRowBytes, dstPlaneBytes, dstPacking);
  return t->Convert(in, out);
}

// CMYK planes of Bytes bytes a sample into RGB planes or one grey plane:
// through the transform when there is one, else by the density formula.
template <int Bytes>
SInt32 CMYKInto(bool grey, const ColorTransform* t, const unsigned char* src, SInt32 srcRowBytes,
                SInt32 srcPlaneBytes, unsigned char* dst, SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width,
                SInt32 height, bool inverted) {
  // The result is whatever Convert returns, while the formula path below has no failure to report
  // and gives 0. The value of Bytes also picks the wide packing, so both paths agree on the sample
  // size.
  if (t)
    return CMYKThroughTransform(t, src, srcRowBytes, srcPlaneBytes, dst, dstRowBytes, dstPlaneBytes, width, height,
                                inverted, Bytes == 2, grey ? kPlanarPacking : kRGBPlanarPacking);
  CMYKByFormula<Bytes>(src, srcRowBytes, srcPlaneBytes, dst, dstRowBytes, dstPlaneBytes, width, height, inverted,
                       grey);
  return 0;
}

}  // namespace

// Handles interleaved and planar sources with one loop. Interleaved RGB has a plane distance of 1
// and a column step of 3; planar RGB has a column step of 1 and a large plane distance. The grey
// output is one byte a pixel.
void ColorServices::RGBToGrayscale(const unsigned char* src, SInt32 srcColBytes, SInt32 srcRowBytes,
                                   SInt32 srcPlaneBytes, unsigned char* dst, SInt32 dstRowBytes, SInt32 width,
                                   SInt32 height) {
  for (SInt32 y = 0; y < height; ++y)
    for (SInt32 x = 0; x < width; ++x) {
      const unsigned char* p = At(src, x, y, srcColBytes, srcRowBytes);
      dst[SInt64(y) * dstRowBytes + x] = Grey(p[0], p[srcPlaneBytes], p[2 * SInt64(srcPlaneBytes)]);
    }
}

// As for 8-bit RGB, but the strides still count bytes, so interleaved 16-bit data has a plane
// distance of 2 and a column step of 6. Each sample is reduced to its high byte before weighting,
// which keeps Grey within its range.
void ColorServices::RGB48ToGrayscale(const unsigned char* src, SInt32 srcColBytes, SInt32 srcRowBytes,
                                     SInt32 srcPlaneBytes, unsigned char* dst, SInt32 dstRowBytes, SInt32 width,
                                     SInt32 height) {
  for (SInt32 y = 0; y < height; ++y)
    for (SInt32 x = 0; x < width; ++x) {
      const unsigned char* p = At(src, x, y, srcColBytes, srcRowBytes);
      dst[SInt64(y) * dstRowBytes + x] =
          Grey(Load16(p) >> 8, Load16(p + srcPlaneBytes) >> 8, Load16(p + 2 * SInt64(srcPlaneBytes)) >> 8);
    }
}

// Keeps the high byte of each sample without rounding, so 0x80FF becomes 0x80. Source and
// destination each have their own column and plane strides, which lets the call change between
// interleaved and planar at the same time.
void ColorServices::RGB48ToRGB(const unsigned char* src, SInt32 srcColBytes, SInt32 srcRowBytes,
                               SInt32 srcPlaneBytes, unsigned char* dst, SInt32 dstRowBytes, SInt32 dstColBytes,
                               SInt32 dstPlaneBytes, SInt32 width, SInt32 height) {
  for (SInt32 k = 0; k < 3; ++k)
    for (SInt32 y = 0; y < height; ++y)
      for (SInt32 x = 0; x < width; ++x)
        dst[SInt64(k) * dstPlaneBytes + SInt64(y) * dstRowBytes + SInt64(x) * dstColBytes] =
            static_cast<unsigned char>(Load16(At(src, x, y, srcColBytes, srcRowBytes) + SInt64(k) * srcPlaneBytes) >>
                                       8);
}

SInt32 ColorServices::RGBToCMYK(const unsigned char* src, SInt32 srcColBytes, SInt32 srcRowBytes,
                                SInt32 srcPlaneBytes, unsigned char* dst, SInt32 dstRowBytes, SInt32 dstPlaneBytes,
                                SInt32 width, SInt32 height, const ColorTransform* transform) {
  if (transform) {
    // A plane distance of 1 is what marks the source as interleaved. The transform path then takes
    // pixels to be three bytes apart and does not consult srcColBytes, which only the formula loop
    // uses.
    ColorXFormParamBlock in = Block(src, width, height, srcRowBytes, srcPlaneBytes,
                                    srcPlaneBytes == 1 ? kRGBInterleaved : kRGBPlanarPacking);
    if (srcPlaneBytes == 1) in.colBytes = 3;
    ColorXFormParamBlock out = Block(dst, width, height, dstRowBytes, dstPlaneBytes, kCMYKPlanarPacking);
    return transform->Convert(in, out);
  }
  // Checked only on the formula path; with a transform the height goes to Convert as it is. A
  // width of zero or less is no error here and simply writes nothing.
  if (height <= 0) throw CLoggingException("RGBToCMYK", "incoming height illegal");
  for (SInt32 y = 0; y < height; ++y)
    for (SInt32 x = 0; x < width; ++x) {
      const unsigned char* p = At(src, x, y, srcColBytes, srcRowBytes);
      unsigned char out[4];
      RGBToStoredCMYK(p[0], p[srcPlaneBytes], p[2 * SInt64(srcPlaneBytes)], out);
      for (int k = 0; k < 4; ++k) dst[SInt64(k) * dstPlaneBytes + SInt64(y) * dstRowBytes + x] = out[k];
    }
  return 0;
}

SInt32 ColorServices::RGB48ToCMYK(const unsigned char* src, SInt32 srcColBytes, SInt32 srcRowBytes,
                                  SInt32 srcPlaneBytes, unsigned char* dst, SInt32 dstColBytes, SInt32 dstRowBytes,
                                  SInt32 dstPlaneBytes, SInt32 width, SInt32 height,
                                  const ColorTransform* transform) {
  // Declared at function level because transform may be pointed at it below, and the object must
  // still exist when Convert runs.
  TInterfacePtr<ColorTransform> temporary;
  if (!transform) {
    try {
      // This attempt is repeated for every call that comes without a transform, as nothing is kept
      // between calls. A caller converting in many small pieces does better to pass its own.
      temporary.reset(MakeCMM(kImageModeRGB48, kImageModeCMYKColor));
    } catch (const std::exception&) {
      temporary.reset(nullptr);
    }
    // If the attempt threw, gave null or gave an invalid object, transform stays null and the loop
    // at the end does the work.
    if (temporary.get() && temporary->Valid()) transform = temporary.get();
  }
  if (transform) {
    ColorXFormParamBlock in = Block(src, width, height, srcRowBytes, srcPlaneBytes, kRGB16PlanarPacking);
    // Both column strides are handed over, so unlike RGBToCMYK this method can write destination
    // samples that are not adjacent.
    in.colBytes = srcColBytes;
    ColorXFormParamBlock out = Block(dst, width, height, dstRowBytes, dstPlaneBytes, kCMYKPlanarPacking);
    out.colBytes = dstColBytes;
    return transform->Convert(in, out);
  }
  // No colour management at all: the 8-bit formula on the high bytes, so
  // that the destination is never left unwritten.
  for (SInt32 y = 0; y < height; ++y)
    for (SInt32 x = 0; x < width; ++x) {
      const unsigned char* p = At(src, x, y, srcColBytes, srcRowBytes);
      unsigned char out[4];
      RGBToStoredCMYK(Load16(p) >> 8, Load16(p + srcPlaneBytes) >> 8, Load16(p + 2 * SInt64(srcPlaneBytes)) >> 8,
                      out);
      for (int k = 0; k < 4; ++k)
        dst[SInt64(k) * dstPlaneBytes + SInt64(y) * dstRowBytes + SInt64(x) * dstColBytes] = out[k];
    }
  return 0;
}

SInt32 ColorServices::CMYKToRGB(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes,
                                unsigned char* dst, SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width,
                                SInt32 height, bool inverted, const ColorTransform* transform) {
  // One transform serves all callers that pass none, and it lives until the program ends. A
  // transform passed by the caller takes precedence and leaves the shared one untouched.
  static SharedTransform sShared(kImageModeCMYKColor, kImageModeRGBColor);
  if (!transform) transform = sShared.Get();
  return CMYKInto<1>(false, transform, src, srcRowBytes, srcPlaneBytes, dst, dstRowBytes, dstPlaneBytes, width, height,
                     inverted);
}

SInt32 ColorServices::CMYKToGrayscale(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes,
                                      unsigned char* dst, SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width,
                                      SInt32 height, bool inverted, const ColorTransform* transform) {
  // Separate from the one in CMYKToRGB because the target mode differs. With neither transform
  // available, the grey comes from the density formula followed by Grey.
  static SharedTransform sShared(kImageModeCMYKColor, kImageModeGrayScale);
  if (!transform) transform = sShared.Get();
  return CMYKInto<1>(true, transform, src, srcRowBytes, srcPlaneBytes, dst, dstRowBytes, dstPlaneBytes, width, height,
                     inverted);
}

// Has no shared transform to fall back on: a null transform goes straight to the density formula
// on the high bytes, unlike the 8-bit CMYKToRGB.
SInt32 ColorServices::CMYK16ToRGB(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes,
                                  unsigned char* dst, SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width,
                                  SInt32 height, bool inverted, const ColorTransform* transform) {
  return CMYKInto<2>(false, transform, src, srcRowBytes, srcPlaneBytes, dst, dstRowBytes, dstPlaneBytes, width, height,
                     inverted);
}

// Like CMYK16ToRGB, a null transform means the formula at once. Only the grey flag differs, which
// selects a single output plane.
SInt32 ColorServices::CMYK16ToGrayscale(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes,
                                        unsigned char* dst, SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width,
                                        SInt32 height, bool inverted, const ColorTransform* transform) {
  return CMYKInto<2>(true, transform, src, srcRowBytes, srcPlaneBytes, dst, dstRowBytes, dstPlaneBytes, width, height,
                     inverted);
}

namespace {
SInt32 LabThrough(const char* message, const ColorTransform* t, const unsigned char* src, SInt32 srcRowBytes,
                  SInt32 srcPlaneBytes, unsigned char* dst, SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width,
                  SInt32 height, ColorXFormPacking dstPacking) {
  // Lab has no formula fallback on this route, so a missing transform is an error. The message
  // names the public method, since this helper is shared by three of them.
  if (!t) throw CException(message, -1);
  ColorXFormParamBlock in = Block(src, width, height, srcRowBytes, srcPlaneBytes, kLabPlanarPacking);
  ColorXFormParamBlock out = Block(dst, width, height, dstRowBytes, dstPlaneBytes, dstPacking);
  return t->Convert(in, out);
}
}  // namespace

SInt32 ColorServices::LabToGrayscale(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes,
                                     unsigned char* dst, SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width,
                                     SInt32 height, const ColorTransform* transform) {
  return LabThrough("ColorServices::LabToGrayscale really needs a profile to get its job done", transform, src,
                    srcRowBytes, srcPlaneBytes, dst, dstRowBytes, dstPlaneBytes, width, height, kPlanarPacking);
}

SInt32 ColorServices::LabToRGB(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes,
                               unsigned char* dst, SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width,
                               SInt32 height, const ColorTransform* transform) {
  return LabThrough("ColorServices::LabToRGB really needs a profile to get its job done", transform, src,
                    srcRowBytes, srcPlaneBytes, dst, dstRowBytes, dstPlaneBytes, width, height, kRGBPlanarPacking);
}

SInt32 ColorServices::LabToCMYK(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes,
                                unsigned char* dst, SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width,
                                SInt32 height, const ColorTransform* transform) {
  return LabThrough("ColorServices::LabToCMYK really needs a profile to get its job done", transform, src,
                    srcRowBytes, srcPlaneBytes, dst, dstRowBytes, dstPlaneBytes, width, height, kCMYKPlanarPacking);
}

void ColorServices::LAB2RGB(SInt32 width, SInt32 height, const unsigned char* src, unsigned char* dst,
                            SInt32 srcRowBytes, SInt32 srcPlaneBytes, SInt32 srcDepth, SInt32 dstRowBytes,
                            SInt32 dstPlaneBytes, SInt32, UInt32 channelMask) {
  // Rounds the depth up to whole bytes, so 8 gives 1 and 16 gives 2. Only the first byte of each
  // sample is read afterwards.
  const SInt32 step = (srcDepth + 7) / 8;
  for (SInt32 y = 0; y < height; ++y)
    for (SInt32 x = 0; x < width; ++x) {
      const unsigned char* p = src + SInt64(y) * srcRowBytes + SInt64(x) * step;
      // The top three mask bits stand for L, a and b in that order. A channel that is switched off
      // reads as 128, which is neutral for a and b and a middle lightness of about 50 for L.
      const SInt32 Lb = (channelMask & 0x80000000u) ? p[0] : 128;
      const SInt32 ab = (channelMask & 0x40000000u) ? p[srcPlaneBytes] : 128;
      const SInt32 bb = (channelMask & 0x20000000u) ? p[2 * SInt64(srcPlaneBytes)] : 128;
      // Turns bytes into Lab units: L runs from 0 to 100, and a and b are centred on 128 with a
      // step of 0.78125, so 255 becomes about 99.2.
      const double Ls = Lb * 0.39215686274509803, as = (ab - 128) * 0.78125, bs = (bb - 128) * 0.78125;
      // The standard Lab inverse with its divisions written as factors: 1/116, 1/500 and 1/200.
      // White, with bytes 255, 128, 128, gives Ls = 100 and all three values 1.
      const double fy = (Ls + 16.0) * 0.008620689655172414, fx = fy + as * 0.002, fz = fy - bs * 0.005;
      auto inv = [](double f) {
        const double c = f * f * f;
        return c > 0.008856 ? c : (f - 0.13793103448275862) * 0.1284191601386927;
      };
      // The factors are the D65 white point, which belongs with the sRGB matrix on the next line.
      // Changing one without the other would tint neutral colours.
      const double X = inv(fx) * 0.95047, Y = inv(fy), Z = inv(fz) * 1.08883;
      const double v[3] = {3.240479 * X - 1.53715 * Y - 0.498535 * Z, -0.969256 * X + 1.875992 * Y + 0.041556 * Z,
                           0.055648 * X - 0.204043 * Y + 1.057311 * Z};
      unsigned char* d = dst + SInt64(y) * dstRowBytes + x;
      for (int k = 0; k < 3; ++k) {
        double c = v[k];
        // The sRGB transfer curve. Out-of-gamut colours can be negative here; they take the linear
        // branch, which keeps std::pow away from a negative base, and are clamped to 0 afterwards.
        c = c > 0.0031308 ? 1.055 * std::pow(c, 0.4166666666666667) - 0.055 : 12.92 * c;
        d[SInt64(k) * dstPlaneBytes] = static_cast<unsigned char>(clampValTo0To255(c));
      }
    }
}

void ColorServices::LAB2RGB(unsigned char L, unsigned char a, unsigned char b, unsigned char* R, unsigned char* G,
                            unsigned char* B) {
  const unsigned char src[3] = {L, a, b};
  unsigned char dst[3];
  // Treats the three-byte arrays as one pixel in three planes one byte apart. The mask 0xE0000000
  // has all three channel bits set, so none is replaced by 128.
  LAB2RGB(1, 1, src, dst, 3, 1, 8, 1, 1, 8, 0xE0000000u);
  *R = dst[0];
  *G = dst[1];
  *B = dst[2];
}

SInt32 ColorServices::RGBPlanarBufferToPlanarCMYK(const unsigned char* src, unsigned char* dst, SInt32 width,
                                                  SInt32 height, SInt32 srcRowBytes, SInt32 srcPlaneBytes,
                                                  SInt32 dstRowBytes, SInt32 dstPlaneBytes, const ColorTransform*) {
  // Must come before the buffers are sized: a negative width turned into size_t would ask for an
  // enormous allocation.
  if (width <= 0 || height <= 0) return 0;
  // Called before gRGBCMYKWorld is tested, so that the test sees the state this call leaves
  // behind.
  BoinkRGBCMYKColorSyncWorld();
  if (gRGBCMYKWorld && ColorSyncPresent()) {
    // CWMatchBitmap is given interleaved pixels, so the planes are gathered into tight temporary
    // bitmaps and spread out again afterwards. The row paddings of source and destination
    // therefore play no part in the match.
    std::vector<unsigned char> rgb(size_t(width) * size_t(height) * 3), cmyk(size_t(width) * size_t(height) * 4);
    for (SInt32 y = 0; y < height; ++y)
      for (SInt32 x = 0; x < width; ++x)
        for (int k = 0; k < 3; ++k)
          rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(k)] =
              src[SInt64(k) * srcPlaneBytes + SInt64(y) * srcRowBytes + x];
    CMBitmap s = {reinterpret_cast<char*>(rgb.data()), width, height, width * 3, 24, cmRGB24Space, 0, 0};
    CMBitmap d = {reinterpret_cast<char*>(cmyk.data()), width, height, width * 4, 32, cmCMYK32Space, 0, 0};
    // The planes are written only after a successful match, and complemented, because these planar
    // buffers hold 255 for no ink. On any other result dst keeps its contents and the method still
    // returns 0.
    if (CWMatchBitmap(gRGBCMYKWorld, &s, nullptr, nullptr, &d) == noErr) {
      for (SInt32 y = 0; y < height; ++y)
        for (SInt32 x = 0; x < width; ++x)
          for (int k = 0; k < 4; ++k)
            dst[SInt64(k) * dstPlaneBytes + SInt64(y) * dstRowBytes + x] =
                static_cast<unsigned char>(255 - cmyk[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(k)]);
    }
    return 0;
  }
  for (SInt32 y = 0; y < height; ++y)
    for (SInt32 x = 0; x < width; ++x) {
      // Without ColorSync the RGB bytes serve directly as stored C, M and Y, since 255 means no
      // ink there. Stored K is the largest of the three: RGB 200, 100, 50 is stored as 200, 100,
      // 50, 200, which is ink 55, 155, 205, 55.
      const unsigned char* p = src + SInt64(y) * srcRowBytes + x;
      const unsigned char r = p[0], g = p[srcPlaneBytes], b = p[2 * SInt64(srcPlaneBytes)];
      unsigned char* d = dst + SInt64(y) * dstRowBytes + x;
      d[0] = r;
      d[dstPlaneBytes] = g;
      d[2 * SInt64(dstPlaneBytes)] = b;
      d[3 * SInt64(dstPlaneBytes)] = std::max({r, g, b});
    }
  return 0;
}

SInt32 ColorServices::CMYKPlanarBufferToPlanarRGB(const unsigned char* src, unsigned char* dst, SInt32 width,
                                                  SInt32 height, SInt32 srcRowBytes, SInt32 srcPlaneBytes,
                                                  SInt32 dstRowBytes, SInt32 dstPlaneBytes, UInt32 channelMask,
                                                  SInt32 depth, bool, const ColorTransform* transform) {
  // Any depth other than 16 is read as one byte a sample.
  const bool wide = depth == 16;
  if (transform) {
    ColorXFormParamBlock in =
        Block(src, width, height, srcRowBytes, srcPlaneBytes, wide ? kCMYK16PlanarPacking : kCMYKPlanarPacking);
    if (wide) in.colBytes = 2;
    // The mask is passed on to both blocks and matters only to the transform; the formula below
    // converts all four inks whatever it says.
    in.channelMask = channelMask;
    ColorXFormParamBlock out = Block(dst, width, height, dstRowBytes, dstPlaneBytes, kRGBPlanarPacking);
    out.channelMask = channelMask;
    return transform->Convert(in, out);
  }
  for (SInt32 y = 0; y < height; ++y)
    for (SInt32 x = 0; x < width; ++x) {
      UInt32 ink[4];
      for (int k = 0; k < 4; ++k) {
        const unsigned char* p = src + SInt64(k) * srcPlaneBytes + SInt64(y) * srcRowBytes + SInt64(x) * (wide ? 2 : 1);
        // Stored samples hold 255 for no ink, so they are turned round to the sense InksToRGBFixed
        // expects. There is no inverted parameter here to choose otherwise.
        ink[k] = 255u - (wide ? UInt32(Load16(p) >> 8) : UInt32(*p));
      }
      unsigned char rgb[3];
      InksToRGBFixed(ink[0], ink[1], ink[2], ink[3], rgb);
      for (int k = 0; k < 3; ++k) dst[SInt64(k) * dstPlaneBytes + SInt64(y) * dstRowBytes + x] = rgb[k];
    }
  return 0;
}

SInt32 ColorServices::LabPlanarBufferToPlanarRGB(const unsigned char* src, unsigned char* dst, SInt32 width,
                                                 SInt32 height, SInt32 srcRowBytes, SInt32 srcPlaneBytes, UInt32,
                                                 const ColorTransform*) {
  if (width <= 0 || height <= 0) return 0;
  // The destination has no strides of its own: its three planes are width * height bytes each,
  // without padding, one directly after the other.
  const size_t plane = size_t(width) * size_t(height);
  BoinkLabRGBColorSyncWorld();
  if (gLabRGBWorld && ColorSyncPresent()) {
    std::vector<unsigned char> lab(plane * 3), rgb(plane * 3);
    for (SInt32 y = 0; y < height; ++y)
      for (SInt32 x = 0; x < width; ++x)
        for (int k = 0; k < 3; ++k)
          lab[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(k)] =
              src[SInt64(k) * srcPlaneBytes + SInt64(y) * srcRowBytes + x];
    CMBitmap s = {reinterpret_cast<char*>(lab.data()), width, height, width * 3, 24, cmLab24Space, 0, 0};
    CMBitmap d = {reinterpret_cast<char*>(rgb.data()), width, height, width * 3, 24, cmRGB24Space, 0, 0};
    // Row and plane strides of the source were removed while gathering, so a single running index
    // covers the whole picture. If the match fails, dst is left as it was and 0 is still returned.
    if (CWMatchBitmap(gLabRGBWorld, &s, nullptr, nullptr, &d) == noErr)
      for (size_t i = 0; i < plane; ++i)
        for (size_t k = 0; k < 3; ++k) dst[k * plane + i] = rgb[i * 3 + k];
    return 0;
  }
  for (SInt32 y = 0; y < height; ++y)
    for (SInt32 x = 0; x < width; ++x) {
      const unsigned char* p = src + SInt64(y) * srcRowBytes + x;
      const size_t i = size_t(y) * size_t(width) + size_t(x);
      // Each pixel goes through labtorgb, whose scaling of a and b differs from that of LAB2RGB,
      // so the two do not give the same colours for the same bytes.
      labtorgb(p[0], p[srcPlaneBytes], p[2 * SInt64(srcPlaneBytes)], &dst[i], &dst[plane + i], &dst[2 * plane + i]);
    }
  return 0;
}

SInt32 ColorServices::RGBPlanarBufferToPlanarLab(const unsigned char* src, unsigned char* dst,
                                                 const unsigned char* coverage, SInt32 width, SInt32 height,
                                                 SInt32 dstRowBytes, SInt32 dstPlaneBytes, const ColorTransform*) {
  if (width <= 0 || height <= 0) return 0;
  // Here it is the source that is tightly packed, while the destination has strides: the reverse
  // of LabPlanarBufferToPlanarRGB.
  const size_t plane = size_t(width) * size_t(height);
  BoinkRGBLabColorSyncWorld();
  if (gRGBLabWorld && ColorSyncPresent()) {
    std::vector<unsigned char> rgb(plane * 3), lab(plane * 3);
    for (size_t i = 0; i < plane; ++i)
      for (size_t k = 0; k < 3; ++k) rgb[i * 3 + k] = src[k * plane + i];
    CMBitmap s = {reinterpret_cast<char*>(rgb.data()), width, height, width * 3, 24, cmRGB24Space, 0, 0};
    CMBitmap d = {reinterpret_cast<char*>(lab.data()), width, height, width * 3, 24, cmLab24Space, 0, 0};
    if (CWMatchBitmap(gRGBLabWorld, &s, nullptr, nullptr, &d) == noErr)
      for (SInt32 y = 0; y < height; ++y)
        for (SInt32 x = 0; x < width; ++x)
          for (int k = 0; k < 3; ++k)
            dst[SInt64(k) * dstPlaneBytes + SInt64(y) * dstRowBytes + x] =
                lab[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(k)];
    return 0;
  }
  for (SInt32 y = 0; y < height; ++y)
    for (SInt32 x = 0; x < width; ++x) {
      const size_t i = size_t(y) * size_t(width) + size_t(x);
      // Pixels with no coverage are skipped and keep their old Lab values. Coverage is one byte a
      // pixel without row padding, may be null, and is consulted only on this path; the ColorSync
      // path writes every pixel.
      if (coverage && coverage[i] == 0) continue;
      unsigned char* d = dst + SInt64(y) * dstRowBytes + x;
      rgbtolab(src[i], src[plane + i], src[2 * plane + i], d, d + dstPlaneBytes, d + 2 * SInt64(dstPlaneBytes));
    }
  return 0;
}

// ---- single colours ----

void rgb2hsl(double r, double g, double b, double& h, double& s, double& l) {
  // Expects channels from 0 to 1 and gives all three results in that range, with hue as a fraction
  // of the circle.
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  l = (mx + mn) / 2.0;
  // Greys have no hue, and leaving early also keeps d out of the divisions below when it is zero.
  if (mx == mn) {
    h = s = 0.0;
    return;
  }
  const double d = mx - mn;
  // Neither divisor can be zero for inputs in range: the channels differ here, so their sum is
  // above 0 and below 2.
  s = l < 0.5 ? d / (mx + mn) : d / (2.0 - mx - mn);
  double hue;
  // The largest channel picks the sector centred on 0, 240 or 120 degrees, and red wins a tie. For
  // 1, 0, 0.5 the red branch gives -30, which the correction below turns into 330, or about 0.917.
  if (r == mx)
    hue = 60.0 * (g - b) / d;
  else if (b == mx)
    hue = 60.0 * (4.0 + (r - g) / d);
  else
    hue = 60.0 * (2.0 + (b - r) / d);
  if (hue < 0.0) hue += 360.0;
  h = hue / 360.0;
}

// Piecewise curve for one channel: it rises from m1 to m2 over 0 to 60 degrees, stays at m2 until
// 180, falls back by 240 and then rests at m1.
double hslval(double m1, double m2, double hue) {
  // One turn is added or taken off at most, which is enough for the -120 to 480 that hsl2rgb
  // passes for a hue fraction from 0 to 1.
  if (hue > 360.0) hue -= 360.0;
  if (hue < 0.0) hue += 360.0;
  if (hue < 60.0) return m1 + (m2 - m1) * hue / 60.0;
  if (hue < 180.0) return m2;
  if (hue < 240.0) return m1 + (m2 - m1) * (240.0 - hue) / 60.0;
  return m1;
}

void hsl2rgb(double h, double s, double l, double& r, double& g, double& b) {
  if (s <= 0.0) {
    r = g = b = l;
    return;
  }
  // m2 is the highest channel value and m1 the lowest, placed evenly about l. For s = 1 and l =
  // 0.5 they are 1 and 0.
  const double m2 = l <= 0.5 ? l * (1.0 + s) : l + s - l * s;
  const double m1 = 2.0 * l - m2;
  // The channels read the same curve 120 degrees apart. With h = 0, s = 1 and l = 0.5 they look up
  // 120, 0 and -120, giving 1, 0, 0: pure red.
  r = hslval(m1, m2, 360.0 * h + 120.0);
  g = hslval(m1, m2, 360.0 * h);
  b = hslval(m1, m2, 360.0 * h - 120.0);
}

// The half for rounding is already added, so callers must truncate and not round again. An input
// of 0.5 gives 128.0, and 1.0 gives 255.5, which still truncates to 255.
double clampValTo0To255(double v) {
  if (v <= 0.0) return 0.0;
  if (v > 1.0) return 255.0;
  return v * 255.0 + 0.5;
}

// The channels arrive as UInt16 but are divided by 255, so they must be 0 to 255. The types of the
// output references choose between this overload and the 16-bit one.
void ColorServices::RGB2HSL(UInt16 r, UInt16 g, UInt16 b, unsigned char& h, unsigned char& s, unsigned char& l) {
  double hh, ss, ll;
  rgb2hsl(r / 255.0, g / 255.0, b / 255.0, hh, ss, ll);
  h = static_cast<unsigned char>(std::floor(hh * 255.0 + 0.5));
  s = static_cast<unsigned char>(std::floor(ss * 255.0 + 0.5));
  l = static_cast<unsigned char>(std::floor(ll * 255.0 + 0.5));
}

void ColorServices::RGB2HSL(UInt16 r, UInt16 g, UInt16 b, UInt16& h, UInt16& s, UInt16& l) {
  double hh, ss, ll;
  // Same steps as the 8-bit overload on a scale of 65535, so a full channel is 65535 and not
  // 32768.
  rgb2hsl(r / 65535.0, g / 65535.0, b / 65535.0, hh, ss, ll);
  h = static_cast<UInt16>(std::floor(hh * 65535.0 + 0.5));
  s = static_cast<UInt16>(std::floor(ss * 65535.0 + 0.5));
  l = static_cast<UInt16>(std::floor(ll * 65535.0 + 0.5));
}

void ColorServices::HSL2RGB(unsigned char h, unsigned char s, unsigned char l, unsigned char& r, unsigned char& g,
                            unsigned char& b) {
  double rr, gg, bb;
  hsl2rgb(h * 0.00392156862745098, s * 0.00392156862745098, l * 0.00392156862745098, rr, gg, bb);
  // These casts truncate, while RGB2HSL rounds, so a colour sent through both may come back one
  // step lower.
  r = static_cast<unsigned char>(rr * 255.0);
  g = static_cast<unsigned char>(gg * 255.0);
  b = static_cast<unsigned char>(bb * 255.0);
}

void ColorServices::HSL2RGB(UInt16 h, UInt16 s, UInt16 l, UInt16& r, UInt16& g, UInt16& b) {
  // This is 1/65535, the counterpart of the 1/255 factor in the 8-bit overload.
  const double k = 1.5259021896696422e-05;
  double rr, gg, bb;
  hsl2rgb(h * k, s * k, l * k, rr, gg, bb);
  r = static_cast<UInt16>(rr * 65535.0);
  g = static_cast<UInt16>(gg * 65535.0);
  b = static_cast<UInt16>(bb * 65535.0);
}

// The namespace is needed: an unqualified RGBtoHSB would find this member itself.
void ColorServices::RGBtoHSB(SInt16 r, SInt16 g, SInt16 b, double* hsb) { pixels::RGBtoHSB(r, g, b, hsb); }

void HSBtoRGB(double h, double s, double b, unsigned char& r, unsigned char& g, unsigned char& bl) {
  // Qualified for the same reason, as the plain name would refer to this function and recurse.
  pixels::HSBtoRGB(h, s, b, r, g, bl);
}

void rgbtohsv(unsigned char r, unsigned char g, unsigned char b, unsigned char& h, unsigned char& s,
              unsigned char& v) {
  const SInt32 mx = std::max({r, g, b}), mn = std::min({r, g, b});
  v = static_cast<unsigned char>(mx);
  const SInt32 d = mx - mn;
  // Testing mn also covers black, where mx is 0 and the division would fail; black therefore gets
  // saturation 255. For other colours with a zero channel, d equals mx and the quotient would be
  // 255 anyway.
  s = static_cast<unsigned char>(mn == 0 ? 255 : d * 255 / mx);
  // A caller that may pass greys has to give h a value beforehand.
  if (d == 0) return;  // grey: the hue stays as it was
  // Hue is counted in sixths of the circle, with 65536 to each. Pure green is 131072, which scales
  // to 85. The red branch can go negative: 255, 0, 128 gives -32896, which scales to -22 and wraps
  // in the byte to 234, the right place on the circle.
  SInt32 hue;
  if (r == mx)
    hue = ((SInt32(g) - SInt32(b)) * 65536) / d;
  else if (g == mx)
    hue = ((SInt32(b) - SInt32(r)) * 65536) / d + 131072;
  else
    hue = ((SInt32(r) - SInt32(g)) * 65536) / d + 262144;
  // hue * 255 / 6 needs more than 32 bits for the largest hues.
  h = static_cast<unsigned char>((SInt64(hue) * 255 / 6) >> 16);
}

void hsvtorgb(unsigned char h, unsigned char s, unsigned char v, unsigned char& r, unsigned char& g,
              unsigned char& b) {
  // Without saturation the hue has no influence, so the value goes to all three channels
  // unchanged.
  if (s == 0) {
    r = g = b = v;
    return;
  }
  // Maps the hue byte to six sectors with a 16-bit fraction: 393216 is 6 * 65536, and the next
  // line divides by 255 approximately. For h = 85, F is 131070, so the sector is 1 and f is 65534.
  const UInt32 X = UInt32(h) * 393216u + 128u;
  const UInt32 F = (X + (X >> 8)) >> 8;
  const UInt32 sector = F >> 16, f = F & 0xFFFFu;
  // Rounded division by 255 without dividing, for products of two bytes.
  auto div255 = [](UInt32 x) { return (x + 128u + ((x + 128u) >> 8)) >> 8; };
  // p is the lowest channel, q falls and t rises across the sector. Continuing h = 85 with s = v =
  // 255: p is 0 and q is 1, so the result is 1, 255, 0.
  const UInt32 p = div255(UInt32(v) * (255u - s));
  const UInt32 q = div255(UInt32(v) * (255u - ((UInt32(s) * f) >> 16)));
  const UInt32 t = div255(UInt32(v) * (255u - ((UInt32(s) * (65535u - f)) >> 16)));
  const UInt32 V = v;
  UInt32 c[3];
  switch (sector) {
    case 0: c[0] = V, c[1] = t, c[2] = p; break;
    case 1: c[0] = q, c[1] = V, c[2] = p; break;
    case 2: c[0] = p, c[1] = V, c[2] = t; break;
    case 3: c[0] = p, c[1] = q, c[2] = V; break;
    case 4: c[0] = t, c[1] = p, c[2] = V; break;
    // This is sector 5. The largest hue, 255, gives F = 393210, just below 6 * 65536, so no sector
    // 6 arises.
    default: c[0] = V, c[1] = p, c[2] = q; break;
  }
  r = static_cast<unsigned char>(c[0]);
  g = static_cast<unsigned char>(c[1]);
  b = static_cast<unsigned char>(c[2]);
}

void labtorgb(unsigned char L, unsigned char a, unsigned char b, unsigned char* r, unsigned char* g,
              unsigned char* bl) {
  // The same factor, 100/255, scales L to 0 to 100 and the a and b offsets to about -50 to 50.
  // Files or pixels scaled otherwise need converting before they come here.
  const double fy = (L * 0.3921568627451 + 16.0) / 116.0;
  const double fx = fy + (a - 128) * 0.3921568627451 / 500.0;
  const double fz = fy + (b - 128) * 0.3921568627451 / (-200.0);
  // The cutoff is compared with f itself, and 0.20696 cubed is about 0.00886, the usual Lab limit
  // between the cube and the linear part.
  auto inv = [](double f) { return f > 0.20696 ? f * f * f : (f - 0.13793103448275862) / 7.787; };
  // These factors are the D50 white point. The matrix result is written without a transfer curve,
  // so this is not interchangeable with LAB2RGB.
  const double X = inv(fx) * 0.9642, Y = inv(fy), Z = inv(fz) * 0.8249;
  const double v[3] = {3.202 * X - 1.543 * Y - 0.66 * Z, -0.959 * X + 1.879 * Y + 0.056 * Z,
                       0.053 * X - 0.203 * Y + 1.396 * Z};
  unsigned char* out[3] = {r, g, bl};
  for (int k = 0; k < 3; ++k) *out[k] = static_cast<unsigned char>(std::floor(clampValTo0To255(v[k])));
}

void rgbtolab(unsigned char r, unsigned char g, unsigned char b, unsigned char* L, unsigned char* a,
              unsigned char* bl) {
  const double R = r / 255.0, G = g / 255.0, B = b / 255.0;
  // Dividing by the same D50 white as in labtorgb brings white to about 1 in X, Y and Z, so
  // neutral colours land near the centre of a and b.
  const double X = (0.418 * R + 0.363 * G + 0.183 * B) / 0.9642;
  const double Y = 0.213 * R + 0.715 * G + 0.072 * B;
  const double Z = (0.015 * R + 0.09 * G + 0.72 * B) / 0.8249;
  auto f = [](double t) { return t > 0.008856 ? std::pow(t, 0.3333) : 7.787 * t + 0.13793103448275862; };
  // Puts each result on a 0 to 1 scale: L over 100, and a and b shifted by 128 over 256.
  const double v[3] = {(116.0 * f(Y) - 16.0) / 100.0, ((f(X) - f(Y)) * 500.0 + 128.0) / 256.0,
                       ((f(Y) - f(Z)) * 200.0 + 128.0) / 256.0};
  unsigned char* out[3] = {L, a, bl};
  // Truncates after clamping, so a neutral a or b of exactly 0.5 becomes 127.5 and is stored as
  // 127, not 128.
  for (int k = 0; k < 3; ++k)
    *out[k] = v[k] < 0.0 ? 0 : v[k] >= 1.0 ? 255 : static_cast<unsigned char>(v[k] * 255.0);
}
