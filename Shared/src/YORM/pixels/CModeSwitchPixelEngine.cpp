/*
 * Presents an RGB engine as a grey one by fetching and converting each tile on demand; no
 * converted pixels are kept between calls. The constructor rewrites the source's description for
 * one grey plane plus the extra channels and takes ownership as its last step. GetTile has the
 * source fill a temporary tile over the same bounds, RGBTileToGrayScale picks the row converter
 * for that tile's layout, and the grey is inverted at the end when the requested tile counts white
 * as zero.
 */
#include "pixels/CModeSwitchPixelEngine.h"

#include <algorithm>
#include <cstdio>

#include "foundation/CException.h"
#include "pixels/CTile.h"
#include "pixels/EngineAdapterSupport.h"

namespace {

constexpr const char* kGetTileName = "virtual void CModeSwitchPixelEngine::GetTile(CTile*) const";

// The weights add up to 16384, so the shift by 14 divides by their sum and 8192 rounds to nearest.
// White gives exactly 255 and black 0, so no result needs clamping; pure red gives (1253325 +
// 8192) >> 14 = 76.
inline unsigned char Grey(unsigned r, unsigned g, unsigned b) {
  return static_cast<unsigned char>((4915 * r + 9667 * g + 1802 * b + 8192) >> 14);
}

}  // namespace

// Three colour planes are read whatever sourcePlanes says; the count only decides how many further
// planes are copied, none for 3 or fewer. Grey samples are written one byte apart.
void RGBPlanarToGrayscale(SInt32 width, SInt32 rows, const unsigned char* source, SInt32 sourceRowBytes,
                          SInt32 sourcePlaneBytes, SInt32 sourcePlanes, unsigned char* destination,
                          SInt32 destinationRowBytes, SInt32 destinationPlaneBytes) {
  if (!source || !destination) return;
  for (SInt32 y = 0; y < rows; ++y) {
    const unsigned char* r = source + SInt64(y) * sourceRowBytes;
    const unsigned char* g = r + sourcePlaneBytes;
    const unsigned char* b = g + sourcePlaneBytes;
    unsigned char* d = destination + SInt64(y) * destinationRowBytes;
    for (SInt32 x = 0; x < width; ++x) d[x] = Grey(r[x], g[x], b[x]);
    for (SInt32 k = 0; 3 + k < sourcePlanes; ++k) {
      const unsigned char* s = r + SInt64(3 + k) * sourcePlaneBytes;
      unsigned char* e = d + SInt64(1 + k) * destinationPlaneBytes;
      std::copy(s, s + width, e);
    }
  }
}

void RGBInterleavedToGrayscale(SInt32 width, SInt32 rows, const unsigned char* source, SInt32 sourceRowBytes,
                               SInt32 sourceColBytes, SInt32 sourcePlanes, unsigned char* destination,
                               SInt32 destinationRowBytes, SInt32 destinationPlaneBytes) {
  if (!source || !destination) return;
  for (SInt32 y = 0; y < rows; ++y) {
    const unsigned char* s = source + SInt64(y) * sourceRowBytes;
    unsigned char* d = destination + SInt64(y) * destinationRowBytes;
    for (SInt32 x = 0; x < width; ++x) {
      const unsigned char* p = s + SInt64(x) * sourceColBytes;
      d[x] = Grey(p[0], p[1], p[2]);
      // Extra samples change layout here: byte 3 + k of a pixel goes to destination plane 1 + k at
      // the same x.
      for (SInt32 k = 0; 3 + k < sourcePlanes; ++k) d[SInt64(1 + k) * destinationPlaneBytes + x] = p[3 + k];
    }
  }
}

void RGBLineInterleavedToGrayscale(SInt32 width, SInt32 rows, const unsigned char* source, SInt32 sourceRowBytes,
                                   SInt32 sourcePlanes, unsigned char* destination, SInt32 destinationRowBytes,
                                   SInt32 destinationPlaneBytes) {
  // With fewer than three lines to a row, the green or blue read would run into the next row's
  // lines.
  if (!source || !destination || sourcePlanes < 3) return;
  for (SInt32 y = 0; y < rows; ++y) {
    // With 4 planes and 100 row bytes, row 2 starts at byte 800, its green line at 900, its blue
    // line at 1000 and its extra channel at 1100.
    const unsigned char* group = source + SInt64(y) * sourcePlanes * sourceRowBytes;
    unsigned char* d = destination + SInt64(y) * destinationRowBytes;
    for (SInt32 x = 0; x < width; ++x) {
      d[x] = Grey(group[x], group[sourceRowBytes + x], group[2 * SInt64(sourceRowBytes) + x]);
    }
    for (SInt32 k = 0; 3 + k < sourcePlanes; ++k) {
      const unsigned char* s = group + SInt64(3 + k) * sourceRowBytes;
      std::copy(s, s + width, d + SInt64(1 + k) * destinationPlaneBytes);
    }
  }
}

// Three colour planes shrink to one, hence the limit of destination planes + 2: a source of 5
// planes and a destination of 2 give 4, so source plane 3 goes to destination plane 1 and plane 4
// is dropped.
void RGBTileToGrayScale(const CTile* source, CTile* destination) {
  if (!source || !destination || !source->buffer() || !destination->buffer()) return;
  destination->copyOpacityMap(*source);
  const SInt32 width = std::min(source->width(), destination->width());
  const SInt32 rows = std::min(source->height(), destination->height());
  // Extra channels go only where the destination has planes for them.
  const SInt32 planes = std::min(source->planes(), destination->planes() + 2);
  switch (source->format()) {
    case CPixelInfo::kPlanar:
      RGBPlanarToGrayscale(width, rows, source->buffer(), source->rowBytes(), source->planeBytes(), planes,
                           destination->buffer(), destination->rowBytes(), destination->planeBytes());
      break;
    case CPixelInfo::kInterleaved:
      RGBInterleavedToGrayscale(width, rows, source->buffer(), source->rowBytes(), source->colBytes(), planes,
                                destination->buffer(), destination->rowBytes(), destination->planeBytes());
      break;
    default: break;
  }
}

CModeSwitchPixelEngine::CModeSwitchPixelEngine(CPixelEngine* source, PixelMode mode)
    : CPixelEngine(), mSource() {
  if (!source) throw CException("Unsupported switch", kImageModeDefault);
  if (mode != kImageModeGrayScale) throw CException("Unsupported switch", mode);
  if (source->mode() != kImageModeRGBColor) throw CException("Unsupported switch", kImageModeGrayScale);
  SPixelInfo s = source->info();
  // The highest plane index falls by two with the colour planes: 3, for RGB and one extra channel,
  // becomes 1.
  s.hiPlane -= 2;
  s.colBytes = 1;
  // Rounds the row up to a multiple of 16 bytes: a width of 100 gives 112.
  s.rowBytes = (source->width() + 15) & ~15;
  // Multiplied in 64 bits and capped, so a huge image cannot wrap to a negative plane size.
  s.planeBytes = SInt32(std::min<SInt64>(SInt64(s.rowBytes) * source->height(), INT32_MAX));
  s.whiteIsZero = false;
  s.mode = kImageModeGrayScale;
  CPixelInfo::Initialize(s);
  mMatrix.ResetToIdentity();
  mMatrix.Scale(width(), height());
  CalcBounds();
  SetMaximumTileHeight(height());
  // Ownership passes only after every step that might throw, so a failed construction never
  // deletes the caller's engine.
  mSource.reset(source);
}

CModeSwitchPixelEngine::~CModeSwitchPixelEngine() = default;

void CModeSwitchPixelEngine::SetTileContent(CTile&) { std::puts("Unimplemented"); }

void CModeSwitchPixelEngine::GetTile(CTile* tile) const {
  if (!tile || !mSource) return;
  if (tile->mode() != kImageModeGrayScale) {
    std::printf("%s:Only serve kImageModeGrayScale at present.\n", kGetTileName);
    return;
  }
  if (mSource->mode() != kImageModeRGBColor) {
    std::printf("%s:Switch for N mode ->kImageModeGrayScale unimplemented\n", kGetTileName);
    return;
  }
  // The temporary tile follows the source's own description, so the source delivers its native
  // layout; sharing the bounds makes its pixels line up with the requested tile.
  CTile fetched(pixadapt::TileInfoOver(*mSource, tile->bounds()), nullptr);
  CPixelEngine::GetTile(mSource.get(), &fetched);
  RGBTileToGrayScale(&fetched, tile);
  // The grey is worked out with white 255; a tile that takes its samples
  // with white as zero (a matte) gets them so, or white would count as
  // full coverage.  Extra channels keep their values.
  if (tile->whiteIsZero() && tile->buffer() != nullptr) {
    for (SInt32 y = 0; y < tile->height(); ++y) {
      unsigned char* row = tile->buffer() + SInt64(y) * tile->rowBytes();
      for (SInt32 x = 0; x < tile->width(); ++x) {
        unsigned char& grey = row[SInt64(x) * tile->colBytes()];
        grey = static_cast<unsigned char>(255 - grey);
      }
    }
  }
}
