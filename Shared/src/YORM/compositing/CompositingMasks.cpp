/*
 * Does the per-byte arithmetic that scales masks by other masks and opacity and adds coverage to a
 * tile's alpha, and paints flat or chequered planes. The functions hold no state and write into
 * buffers the caller owns. The merging functions shrink a mask in place, while the accumulating
 * ones move alpha towards 255 by a share of what is still missing. Some truncate and some round,
 * so swapping one for another can shift results by a level.
 */
#include "compositing/CompositingMasks.h"

#include <cstring>

#include "foundation/CException.h"
#include "pixels/CColorInfo.h"

namespace compositing {

namespace {
inline unsigned char Div255(UInt32 v) { return static_cast<unsigned char>(v / 255u); }
inline UInt32 Byte(SInt32 v) { return static_cast<UInt32>(v < 0 ? 0 : v > 255 ? 255 : v); }
// floor(v / 255) for v in [0, 255 * 255], without a division: exact over
// that range, and in 16 bits, so that the loops below run many bytes at a
// time.
inline UInt16 DivideBy255(UInt16 v) { return static_cast<UInt16>((v + (v >> 8) + 1) >> 8); }
}  // namespace

void mergemasks(const unsigned char* user, unsigned char* mask, SInt32 opacity, SInt32 n) {
  // A user byte of 0 and a mask byte of 0 both give 0 through the product,
  // so the two cases need no branch of their own.
  if (opacity == kNoOpacity) {
    // Opacity 255 would give the same bytes, since 255 * b / 255 is b; this path only saves the
    // second multiplication.
    for (SInt32 i = 0; i < n; ++i) mask[i] = static_cast<unsigned char>(DivideBy255(UInt16(UInt16(user[i]) * mask[i])));
    return;
  }
  const UInt16 f = static_cast<UInt16>(Byte(opacity));
  for (SInt32 i = 0; i < n; ++i) {
    // Each product is truncated before the next one: user 200 and mask 200 give 156, and opacity
    // 128 then gives 78. A single combined division could end a level higher.
    const UInt16 merged = DivideBy255(UInt16(UInt16(user[i]) * mask[i]));
    mask[i] = static_cast<unsigned char>(DivideBy255(UInt16(f * merged)));
  }
}

void mungemasks(unsigned char* mask, SInt32 factor, SInt32 n) {
  const UInt16 f = static_cast<UInt16>(Byte(factor));
  for (SInt32 i = 0; i < n; ++i) mask[i] = static_cast<unsigned char>(DivideBy255(UInt16(f * mask[i])));
}

void calcdissolvetransparency(unsigned char* mask, const unsigned char* alpha, SInt32 rows, SInt32 rowBytes,
                              unsigned char f) {
  for (SInt32 r = 0; r < rows; ++r) {
    unsigned char* m = mask + static_cast<ptrdiff_t>(r) * rowBytes;
    const unsigned char* a = alpha + static_cast<ptrdiff_t>(r) * rowBytes;
    // Whole rows are processed, padding included, so both planes must share the same row bytes and
    // hold rows * rowBytes bytes.
    for (SInt32 i = 0; i < rowBytes; ++i) m[i] = Div255(UInt32(Div255(UInt32(m[i]) * a[i])) * f);
  }
}

void UpdateAccumulatedAlpha(SInt32 width, SInt32 rows, const unsigned char* coverage, unsigned char* alpha,
                            SInt32 rowBytes) {
  for (SInt32 r = 0; r < rows; ++r) {
    const unsigned char* c = coverage + static_cast<ptrdiff_t>(r) * rowBytes;
    unsigned char* a = alpha + static_cast<ptrdiff_t>(r) * rowBytes;
    for (SInt32 i = 0; i < width; ++i) {
      // Alpha 100 with coverage 128 gives 155 * 128 = 19840, which rounds to 78, so alpha becomes
      // 178. The share never exceeds 255 - alpha, so the byte cannot overflow. Padding beyond
      // width is not touched.
      const UInt32 t = (255u - a[i]) * c[i] + 128u;
      a[i] = static_cast<unsigned char>(a[i] + ((t + (t >> 8)) >> 8));
    }
  }
}

void UpdateAccumulatedAlpha_withOpacity(SInt32 width, SInt32 rows, const unsigned char* coverage,
                                        unsigned char* alpha, SInt32 rowBytes, UInt32 opacity) {
  if (opacity > 254) {
    UpdateAccumulatedAlpha(width, rows, coverage, alpha, rowBytes);
    return;
  }
  if (opacity == 0) return;
  for (SInt32 r = 0; r < rows; ++r) {
    const unsigned char* c = coverage + static_cast<ptrdiff_t>(r) * rowBytes;
    unsigned char* a = alpha + static_cast<ptrdiff_t>(r) * rowBytes;
    for (SInt32 i = 0; i < width; ++i) {
      // Truncating here can lose faint coverage: 1 at opacity 254 becomes 0 and leaves alpha as it
      // is.
      const UInt32 s = c[i] * opacity / 255u;
      const UInt32 t = s * (255u - a[i]) + 128u;
      a[i] = static_cast<unsigned char>(a[i] + ((t + (t >> 8)) >> 8));
    }
  }
}

void UpdateAccumulatedAlphaTruncated(SInt32 width, SInt32 rows, const unsigned char* coverage,
                                     unsigned char* alpha, SInt32 rowBytes, UInt32 opacity) {
  const UInt32 o = opacity > 255 ? 255 : opacity;
  for (SInt32 r = 0; r < rows; ++r) {
    const unsigned char* c = coverage + static_cast<ptrdiff_t>(r) * rowBytes;
    unsigned char* a = alpha + static_cast<ptrdiff_t>(r) * rowBytes;
    for (SInt32 i = 0; i < width; ++i) {
      const UInt32 h = c[i] * o / 255u;
      // With alpha 100, coverage 128 and full opacity this adds 19840 / 255 = 77, one less than
      // the rounded form.
      if (h != 0) a[i] = static_cast<unsigned char>(a[i] + h * (255u - a[i]) / 255u);
    }
  }
}

void FillPlanesWithColour(unsigned char* buffer, SInt32 planeBytes, PixelMode mode, const CColorInfo& colour) {
  unsigned char v[4] = {0, 0, 0, 0};
  SInt32 planes = 0;
  switch (mode) {
    case kImageModeRGBColor:
      colour.GetRGB(v[0], v[1], v[2]);
      planes = 3;
      break;
    case kImageModeCMYKColor:
      colour.GetCMYK(v[0], v[1], v[2], v[3], false);
      planes = 4;
      break;
    case kImageModeGrayScale:
      v[0] = colour.GetGreyScaleValue();
      planes = 1;
      break;
    default:
      throw CLoggingException("SetPlanarBufferToBackgroundColor", "cannot deal with this mode");
  }
  // Tested after the mode, so an unsupported mode throws even when there is nothing to fill.
  if (planeBytes <= 0) return;
  for (SInt32 p = 0; p < planes; ++p)
    std::memset(buffer + static_cast<ptrdiff_t>(p) * planeBytes, v[p], static_cast<size_t>(planeBytes));
}

void MakeChequerBoard(unsigned char* buffer, SInt32 left, SInt32 top, SInt32 right, SInt32 bottom,
                      SInt32 planeBytes, SInt32 planes, SInt32 depth, PixelMode mode) {
  if (depth != 1 && depth != 8 && depth != 16)
    throw CLoggingException("MakeChequerBoard", "cannot make such a thing at this depth [%d].",
                            static_cast<int>(depth));
  if (planes <= 0 || planeBytes <= 0 || right <= left || bottom <= top) {
    if (depth == 1 && planes > 0 && planeBytes > 0)
      std::memset(buffer, 255, static_cast<size_t>(planeBytes) * static_cast<size_t>(planes));
    return;
  }
  if (depth == 1) {
    std::memset(buffer, 255, static_cast<size_t>(planeBytes) * static_cast<size_t>(planes));
    return;
  }
  const SInt32 width = right - left;
  for (SInt32 p = 0; p < planes; ++p) {
    unsigned char* plane = buffer + static_cast<ptrdiff_t>(p) * planeBytes;
    if (depth == 8) {
      if (mode == kImageModeLabColor && p > 0) {
        // 128 is the neutral value of the a and b planes, so only the L plane carries the squares.
        std::memset(plane, 128, static_cast<size_t>(width) * static_cast<size_t>(bottom - top));
        continue;
      }
      unsigned char* row = plane;
      // Using image coordinates rather than local ones keeps the squares in step across
      // neighbouring areas: x = 8, y = 0 gives 192, while x = 8, y = 8 gives 255.
      for (SInt32 y = top; y < bottom; ++y, row += width)
        for (SInt32 x = left; x < right; ++x) row[x - left] = ((x ^ y) & 8) ? 192 : 255;
    } else {
      unsigned char* row = plane;
      for (SInt32 y = top; y < bottom; ++y, row += 2 * width)
        for (SInt32 x = left; x < right; ++x) {
          const unsigned char b = ((x ^ y) & 8) ? 0xC0 : 0xFF;
          // Both bytes of a sample are equal, so the 16-bit value is the same in either byte
          // order.
          row[2 * (x - left)] = b;
          row[2 * (x - left) + 1] = b;
        }
    }
  }
}

void Make4BitChequerBoard(unsigned char* buffer, SInt32 left, SInt32 top, SInt32 right, SInt32 bottom,
                          SInt32 rowBytes, SInt32 planeBytes, SInt32 planes, bool fromOrigin, PixelMode mode) {
  if (fromOrigin) {
    // The far edges must be moved before left and top are zeroed, or the area would lose its size.
    right -= left;
    bottom -= top;
    left = top = 0;
  }
  if (right <= left || bottom <= top) return;
  const bool lab = mode == kImageModeLabColor;
  for (SInt32 p = 0; p < planes; ++p) {
    unsigned char* row = buffer + static_cast<ptrdiff_t>(p) * planeBytes;
    for (SInt32 y = top; y < bottom; ++y, row += rowBytes) {
      for (SInt32 x = left; x < right; ++x) {
        // At x = 4, y = 4 the L plane gets 204, as its squares are 8 tall, while the other modes
        // get 255.
        unsigned char v;
        if (lab && p > 0)
          v = 128;
        else if (lab)
          v = (((x >> 2) ^ (y >> 3)) & 1) ? 204 : 255;
        else
          v = ((x ^ y) & 4) ? 204 : 255;
        row[x - left] = v;
      }
    }
  }
}

}  // namespace compositing
