/*
 * Turns an RGB tile into an indexed one, and grey or RGB tiles into one-bit ones. Initialize
 * counts the pixels per colour cell and settles the palette; GetQuantizedTile then reads the
 * source again to write the indexes, so that tile must stay alive and unchanged in between.
 * Whether mExactMap exists carries the choice of path from the first call to the second: a cell
 * lookup with it, dithering without it. Dithering reuses mHistogram as its inverse colour map, so
 * the counts are lost, but the palette stays and a later call can dither again.
 */
#include "eps/CTileQuantizer.h"

#include <algorithm>
#include <cstring>

#include "foundation/CException.h"
#include "foundation/Utilities.h"
#include "pixels/CTile.h"

namespace {

// Percent weights of red, green and blue in colour distances. Update, FindSplitCandidate,
// MedianCut and the inner loop of FillInverseRGBColourMap write the same 30, 59 and 11 as
// literals, so a change has to reach them all.
constexpr SInt32 kWeights[3] = {30, 59, 11};
// The step of a cell on the 8-bit scale, per axis.
constexpr SInt32 kAxisStep[3] = {4, 4, 8};

// Middle of a cell on the 8-bit scale: red cell 10 covers 40 to 43 and gives 42, blue cell 10
// covers 80 to 87 and gives 84.
SInt32 Centre(SInt32 axis, SInt32 cell) { return cell * kAxisStep[axis] + kAxisStep[axis] / 2; }

// Must pack the bits as CellIndex does, since both address the same histogram. Cell (1, 2, 3)
// gives 2048 + 64 + 3 = 2115.
SInt32 Index(const SInt32 c[3]) { return (c[0] << 11) | (c[1] << 5) | c[2]; }

// The error passed on is held to +-200.
SInt32 LimitError(SInt32 e) { return e <= -200 ? -200 : e >= 200 ? 200 : e; }

SPixelInfo TileInfo(SInt32 width, SInt32 height, PixelMode mode, SInt32 rowBytes) {
  SPixelInfo s;
  s.dpi = 72;
  // CRect takes top, left, bottom, right, hence height before width.
  s.bounds = CRect(0, 0, height, width);
  s.loPlane = s.hiPlane = 0;
  s.colBytes = 1;
  s.rowBytes = rowBytes;
  s.planeBytes = rowBytes * height;
  s.mode = mode;
  s.whiteIsZero = false;
  return s;
}

// Calls f(cell index, cell coordinates) for every cell of the box.
template <class F>
void ForCells(const QuantizationBox& b, F f) {
  SInt32 c[3];
  for (c[0] = b.mMin[0]; c[0] <= b.mMax[0]; ++c[0])
    for (c[1] = b.mMin[1]; c[1] <= b.mMax[1]; ++c[1])
      for (c[2] = b.mMin[2]; c[2] <= b.mMax[2]; ++c[2]) f(Index(c), c);
}

bool SliceEmpty(const QuantizationBox& b, const UInt32* h, SInt32 axis, SInt32 value) {
  QuantizationBox slice = b;
  slice.mMin[axis] = slice.mMax[axis] = value;
  bool empty = true;
  ForCells(slice, [&](SInt32 i, const SInt32*) {
    if (h[i]) empty = false;
  });
  return empty;
}

}  // namespace

// ---------------------------------------------------------------------------
// Boxes

void QuantizationBox::DeriveColour(SPaletteInfo& palette, const UInt32* h, unsigned char index) const {
  // The mean of the cell centres, weighted by pixel count and rounded by adding half the total.
  // Three pixels at centre 2 and one at 6 give (12 + 2) / 4 = 3. A box without pixels gives black
  // rather than a division by zero.
  SInt64 total = 0, sum[3] = {0, 0, 0};
  ForCells(*this, [&](SInt32 i, const SInt32* c) {
    if (!h[i]) return;
    total += h[i];
    for (SInt32 a = 0; a < 3; ++a) sum[a] += SInt64(h[i]) * Centre(a, c[a]);
  });
  for (SInt32 a = 0; a < 3; ++a)
    palette.mColorTable[a][index] = static_cast<unsigned char>(total ? (sum[a] + total / 2) / total : 0);
}

// Recomputes all that depends on mMin and mMax, so it must run after each change of the limits. It
// first trims empty slices from both ends of each axis; a box without pixels shrinks to one cell.
void QuantizationBox::Update(const UInt32* h) {
  for (SInt32 a = 0; a < 3; ++a) {
    while (mMin[a] < mMax[a] && SliceEmpty(*this, h, a, mMin[a])) ++mMin[a];
    while (mMax[a] > mMin[a] && SliceEmpty(*this, h, a, mMax[a])) --mMax[a];
  }
  // The squared weighted diagonal rather than a true volume, zero only for a single cell. The full
  // box gives 7560, 14868 and 2728, whose squares add up to 285653008, which fits in 32 bits.
  const SInt32 dr = (mMax[0] - mMin[0]) * 4 * 30, dg = (mMax[1] - mMin[1]) * 4 * 59, db = (mMax[2] - mMin[2]) * 8 * 11;
  mVolume = dr * dr + dg * dg + db * db;
  SPaletteInfo mean;
  DeriveColour(mean, h, 0);
  SInt32 m[3];
  for (SInt32 a = 0; a < 3; ++a) m[a] = mean.mColorTable[a][0];
  mPopulation = 0;
  for (auto& s : mSpread) s = 0;
  // Products in 64 bits: a crowded cell would overflow 32.
  ForCells(*this, [&](SInt32 i, const SInt32* c) {
    if (!h[i]) return;
    mPopulation += h[i];
    for (SInt32 a = 0; a < 3; ++a) {
      const SInt64 d = m[a] - Centre(a, c[a]);
      mSpread[a] += UInt64(h[i]) * UInt64(d * d);
    }
  });
  // The split is the last slice up to which the running spread stays within half the total. One
  // pixel each in red cells 0, 1 and 2 has mean 6 and spread 16 + 0 + 16 = 32; slices 0 and 1
  // reach 16, so the split is 1. Stopping short of mMax leaves at least one slice for the upper
  // half.
  for (SInt32 a = 0; a < 3; ++a) {
    mSplit[a] = mMin[a];
    UInt64 running = 0;
    for (SInt32 v = mMin[a]; v < mMax[a]; ++v) {
      QuantizationBox slice = *this;
      slice.mMin[a] = slice.mMax[a] = v;
      bool exceeded = false;
      ForCells(slice, [&](SInt32 i, const SInt32* c) {
        if (!h[i] || exceeded) return;
        const SInt64 d = m[a] - Centre(a, c[a]);
        running += UInt64(h[i]) * UInt64(d * d);
        // Doubling the running sum avoids the rounding that halving an odd spread would bring.
        if (2 * running > mSpread[a]) exceeded = true;
      });
      if (exceeded) break;
      mSplit[a] = v;
    }
  }
}

// The strict comparison lets the earliest box win a tie. Null means that no box has any spread
// left to cut.
QuantizationBox* FindSplitCandidate(QuantizationBox* boxes, SInt32 count) {
  QuantizationBox* best = nullptr;
  UInt64 bestValue = 0;
  for (SInt32 i = 0; i < count; ++i) {
    QuantizationBox& b = boxes[i];
    if (b.mVolume <= 0) continue;
    for (const UInt64 v : {b.mSpread[1] * 59, b.mSpread[0] * 30, b.mSpread[2] * 11}) {
      if (v > bestValue) {
        bestValue = v;
        best = &b;
      }
    }
  }
  return best;
}

// ---------------------------------------------------------------------------
// The quantiser

CTileQuantizer::CTileQuantizer() : mTile(nullptr), mCellCount(0), mColourCount(0), mPaletteSize(0) {}

CTileQuantizer::~CTileQuantizer() = default;

void CTileQuantizer::Initialize(const CTile* tile, SInt32 colours) {
  // Runs before the tile is checked, so the palette size is set even when no tile is kept.
  mPaletteSize = std::clamp<SInt32>(colours, 2, 256);
  if (tile == nullptr) return;
  if (tile->mode() != kImageModeRGBColor && tile->mode() != kImageModeGrayScale) return;
  if (tile->mode() == kImageModeGrayScale) throw CException("Unquantized greyscale not supported yet", 0);
  mTile = tile;
  // A map left from an earlier tile would send GetQuantizedTile down the exact path after a median
  // cut.
  mExactMap.reset();
  BuildRGBHistogram();
  // With a palette of 256, a tile of 200 occupied cells is kept exactly and one of 300 goes to the
  // median cut.
  if (mPaletteSize >= mCellCount)
    BuildUnQuantizedTileFromRGB();
  else
    QuantizeRGB();
}

void CTileQuantizer::BuildRGBHistogram() {
  mHistogram.assign(size_t(kCells), 0);
  mCellCount = 0;
  const CTile& t = *mTile;
  for (SInt32 y = 0; y < t.height(); ++y) {
    const unsigned char* row = t.buffer() + SInt64(y) * t.rowBytes();
    for (SInt32 x = 0; x < t.width(); ++x) {
      const unsigned char* px = row + SInt64(x) * t.colBytes();
      // Stepping by colBytes and planeBytes serves interleaved and planar tiles alike.
      UInt32& n = mHistogram[size_t(CellIndex(px[0], px[t.planeBytes()], px[2 * SInt64(t.planeBytes())]))];
      if (n == 0) ++mCellCount;
      ++n;
    }
  }
}

// Gives each occupied cell its own entry, in ascending cell order. Initialize comes here only when
// the cells fit the palette, so the index stays below 256 and fits a byte.
void CTileQuantizer::BuildUnQuantizedTileFromRGB() {
  mExactMap = std::make_unique<std::map<SInt32, unsigned char>>();
  SInt32 next = 0;
  for (SInt32 i = 0; i < kCells; ++i) {
    if (!mHistogram[size_t(i)]) continue;
    const SInt32 r = i >> 11, g = (i >> 5) & 63, b = i & 31;
    // The top bits are repeated at the bottom so that the range reaches both ends: 0 stays 0, 32
    // becomes 130 and 63 becomes 255.
    mPalette.mColorTable[0][next] = static_cast<unsigned char>((r << 2) | (r >> 4));
    mPalette.mColorTable[1][next] = static_cast<unsigned char>((g << 2) | (g >> 4));
    mPalette.mColorTable[2][next] = static_cast<unsigned char>((b << 3) | (b >> 2));
    (*mExactMap)[i] = static_cast<unsigned char>(next);
    ++next;
  }
  mColourCount = next;
  mPalette.mType = kImageModeIndexedColor;
}

// Cuts the best candidate in two until there are enough boxes or none can be cut. The array needs
// room for the wanted number, as new boxes are written at boxes[count].
SInt32 CTileQuantizer::MedianCut(const UInt32* h, QuantizationBox* boxes, SInt32 count, SInt32 wanted) {
  while (count < wanted) {
    QuantizationBox* candidate = FindSplitCandidate(boxes, count);
    if (candidate == nullptr) break;
    QuantizationBox& added = boxes[count];
    added = QuantizationBox();
    std::copy(candidate->mMin, candidate->mMin + 3, added.mMin);
    std::copy(candidate->mMax, candidate->mMax + 3, added.mMax);
    const UInt64 r = candidate->mSpread[0] * 30, g = candidate->mSpread[1] * 59, b = candidate->mSpread[2] * 11;
    // Picks the axis of greatest weighted spread. An axis one cell wide has a mean equal to that
    // cell's centre and so no spread, which means the chosen axis has at least two cells and
    // neither half comes out empty.
    SInt32 axis = r > g ? 0 : 1;
    if ((axis == 0 ? r : g) < b) axis = 2;
    candidate->mMax[axis] = candidate->mSplit[axis];
    added.mMin[axis] = candidate->mSplit[axis] + 1;
    candidate->Update(h);
    added.Update(h);
    ++count;
  }
  return count;
}

void CTileQuantizer::QuantizeRGB() {
  std::vector<QuantizationBox> boxes(static_cast<size_t>(mPaletteSize));
  boxes[0].mMax[0] = 63;
  boxes[0].mMax[1] = 63;
  boxes[0].mMax[2] = 31;
  // Needed before the cut: FindSplitCandidate passes over a box whose volume is still zero.
  boxes[0].Update(mHistogram.data());
  mColourCount = MedianCut(mHistogram.data(), boxes.data(), 1, mPaletteSize);
  for (SInt32 i = 0; i < mColourCount; ++i)
    boxes[size_t(i)].DeriveColour(mPalette, mHistogram.data(), static_cast<unsigned char>(i));
  mPalette.mType = kImageModeIndexedColor;
}

std::unique_ptr<CTile> CTileQuantizer::GetQuantizedTile() {
  if (mTile == nullptr) return nullptr;
  const SInt32 w = mTile->width(), h = mTile->height();
  // Rows are padded to a multiple of 16 bytes, so a width of 100 takes 112. The clearing below
  // also covers the padding.
  auto out = std::make_unique<CTile>(TileInfo(w, h, kImageModeIndexedColor, (w + 15) & ~15), nullptr);
  std::memset(out->buffer(), 0, size_t(out->bytes()));
  if (mExactMap)
    WriteUnQuantizedTile(out.get());
  else
    FloydSteinbergDither(out.get());
  mPalette.mType = kImageModeIndexedColor;
  out->SetColorPalette(mPalette);
  return out;
}

void CTileQuantizer::WriteUnQuantizedTile(CTile* out) const {
  if (out == nullptr) return;
  const CTile& t = *mTile;
  for (SInt32 y = 0; y < t.height(); ++y)
    for (SInt32 x = 0; x < t.width(); ++x) {
      const unsigned char* px = t.buffer() + SInt64(y) * t.rowBytes() + SInt64(x) * t.colBytes();
      // Initialize mapped each cell the tile uses, so a miss means the pixels have changed since;
      // it falls back to index 0.
      const auto it = mExactMap->find(CellIndex(px[0], px[t.planeBytes()], px[2 * SInt64(t.planeBytes())]));
      out->buffer()[SInt64(y) * out->rowBytes() + x] = it == mExactMap->end() ? 0 : it->second;
    }
}

// Takes cell coordinates, not 8-bit levels. Red cell 45 lies in block 5, which starts at cell 40
// and has centres from 162 to 190; blue cell 13 lies in block 3, from cell 12, with centres from
// 100 to 124.
void CTileQuantizer::FillInverseRGBColourMap(SInt32 red, SInt32 green, SInt32 blue) {
  const SInt32 r0 = (red >> 3) * 8, g0 = (green >> 3) * 8, b0 = (blue >> 2) * 4;
  const SInt32 minV[3] = {(red >> 3) * 32 + 2, (green >> 3) * 32 + 2, (blue >> 2) * 32 + 4};
  const SInt32 maxV[3] = {minV[0] + 28, minV[1] + 28, minV[2] + 24};
  // Candidates: colours whose nearest possible distance to the block is
  // no more than the smallest farthest distance of any colour.
  std::vector<SInt64> least(static_cast<size_t>(mColourCount)), greatest(static_cast<size_t>(mColourCount));
  SInt64 bound = INT64_MAX;
  for (SInt32 i = 0; i < mColourCount; ++i) {
    SInt64 lo = 0, hi = 0;
    for (SInt32 a = 0; a < 3; ++a) {
      const SInt64 x = mPalette.mColorTable[a][i], w = kWeights[a];
      const SInt64 centre = (minV[a] + maxV[a]) >> 1;
      auto sq = [&](SInt64 d) { return (d * w) * (d * w); };
      if (x < minV[a]) {
        lo += sq(x - minV[a]);
        hi += sq(x - maxV[a]);
      } else if (x > maxV[a]) {
        lo += sq(x - maxV[a]);
        hi += sq(x - minV[a]);
      } else {
        // Inside the block's range the nearest distance is zero and the farthest is to the
        // opposite end.
        hi += x <= centre ? sq(x - maxV[a]) : sq(x - minV[a]);
      }
    }
    least[size_t(i)] = lo;
    greatest[size_t(i)] = hi;
    bound = std::min(bound, hi);
  }
  std::vector<SInt32> candidates;
  // The colour that set the bound passes this test itself, so the list is not empty while the
  // palette has colours.
  for (SInt32 i = 0; i < mColourCount; ++i)
    if (least[size_t(i)] <= bound) candidates.push_back(i);
  for (SInt32 r = 0; r < 8; ++r)
    for (SInt32 g = 0; g < 8; ++g)
      for (SInt32 b = 0; b < 4; ++b) {
        const SInt32 cr = minV[0] + r * 4, cg = minV[1] + g * 4, cb = minV[2] + b * 8;
        SInt64 bestDistance = INT64_MAX;
        SInt32 best = 0;
        for (const SInt32 i : candidates) {
          const SInt64 dr = (cr - mPalette.mColorTable[0][i]) * 30, dg = (cg - mPalette.mColorTable[1][i]) * 59,
                       db = (cb - mPalette.mColorTable[2][i]) * 11;
          const SInt64 d = dr * dr + dg * dg + db * db;
          if (d < bestDistance) {
            bestDistance = d;
            best = i;
          }
        }
        const SInt32 cell[3] = {r0 + r, g0 + g, b0 + b};
        mHistogram[size_t(Index(cell))] = UInt32(best + 1);
      }
}

void CTileQuantizer::FloydSteinbergDither(CTile* out) {
  // The histogram becomes the inverse colour map: 0 unfilled, else index + 1.
  std::fill(mHistogram.begin(), mHistogram.end(), 0);
  const CTile& t = *mTile;
  const SInt32 w = t.width(), h = t.height();
  // Error rows with a guard column on each side.
  std::vector<SInt32> current(size_t(w + 2) * 3, 0), next(size_t(w + 2) * 3, 0);
  for (SInt32 y = 0; y < h; ++y) {
    // Even rows run left to right and odd rows back, with the error shares mirrored to match.
    const SInt32 d = (y % 2 == 0) ? 1 : -1;
    // After the swap this row still holds errors already used.
    std::fill(next.begin(), next.end(), 0);
    for (SInt32 k = 0; k < w; ++k) {
      const SInt32 x = d > 0 ? k : w - 1 - k;
      const unsigned char* px = t.buffer() + SInt64(y) * t.rowBytes() + SInt64(x) * t.colBytes();
      SInt32 v[3];
      for (SInt32 a = 0; a < 3; ++a)
        v[a] = std::clamp<SInt32>(px[a * SInt64(t.planeBytes())] + LimitError(current[size_t(x + 1) * 3 + a]), 0, 255);
      const SInt32 cell = CellIndex(v[0], v[1], v[2]);
      // Blocks are filled on first use, so the search is spent only on colours the dithered
      // picture reaches. The shifts match those of CellIndex.
      if (mHistogram[size_t(cell)] == 0) FillInverseRGBColourMap(v[0] >> 2, v[1] >> 2, v[2] >> 3);
      const SInt32 index = SInt32(mHistogram[size_t(cell)]) - 1;
      out->buffer()[SInt64(y) * out->rowBytes() + x] = static_cast<unsigned char>(index);
      for (SInt32 a = 0; a < 3; ++a) {
        const SInt32 e = v[a] - mPalette.mColorTable[a][index];
        // The last share takes what the divisions drop, so the four add up to e: an error of 10
        // splits into 4, 1, 3 and 2. Shares that would fall outside the row are discarded.
        const SInt32 e1 = e * 7 / 16, e2 = e * 3 / 16, e3 = e * 5 / 16, e4 = e - e1 - e2 - e3;
        const SInt32 ahead = x + d, behind = x - d;
        if (ahead >= 0 && ahead < w) current[size_t(ahead + 1) * 3 + a] += e1;
        if (behind >= 0 && behind < w) next[size_t(behind + 1) * 3 + a] += e2;
        next[size_t(x + 1) * 3 + a] += e3;
        if (ahead >= 0 && ahead < w) next[size_t(ahead + 1) * 3 + a] += e4;
      }
    }
    std::swap(current, next);
  }
}

// ---------------------------------------------------------------------------
// One-bit tiles

namespace {

// Error diffusion of grey levels to one bit.  The error passed on is the
// difference between the level and the level chosen (0 or 255), so pure
// white and pure black stay pure.
std::unique_ptr<CTile> OneBit(const CTile& t, bool rgb) {
  const SInt32 w = t.width(), h = t.height();
  auto out = std::make_unique<CTile>(TileInfo(w, h, kImageModeBitmap, ((w + 7) / 8 + 15) & ~15), nullptr);
  std::memset(out->buffer(), 0, size_t(out->bytes()));
  std::vector<SInt32> current(static_cast<size_t>(w), 0), next(static_cast<size_t>(w), 0);
  for (SInt32 y = 0; y < h; ++y) {
    const SInt32 d = (y % 2 == 0) ? 1 : -1;
    std::fill(next.begin(), next.end(), 0);
    const unsigned char* row = t.buffer() + SInt64(y) * t.rowBytes();
    unsigned char* bits = out->buffer() + SInt64(y) * out->rowBytes();
    for (SInt32 k = 0; k < w; ++k) {
      const SInt32 x = d > 0 ? k : w - 1 - k;
      SInt32 grey;
      if (rgb) {
        const unsigned char* px = row + SInt64(x) * t.colBytes();
        // The weights of OneBitGrey add up to 16384, so white stays at 255.
        grey = OneBitGrey(px[0], px[t.planeBytes()], px[2 * SInt64(t.planeBytes())]);
      } else {
        grey = row[x];
      }
      // Levels carry 16 fraction bits and the threshold is 128. A first pixel of 100 stays off and
      // passes 43.75 ahead; a neighbour of 100 then reaches 143.75 and is set.
      const SInt32 a = grey * 65536 + current[size_t(x)];
      const bool on = a >= 0x800000;
      // The leftmost pixel is the top bit: x = 10 sets 0x20 in byte 1.
      if (on) bits[x / 8] = static_cast<unsigned char>(bits[x / 8] | (0x80 >> (x % 8)));
      const SInt32 e = a - (on ? 255 * 65536 : 0);
      next[size_t(x)] += (e * 5) >> 4;
      if (x - d >= 0 && x - d < w) next[size_t(x - d)] += (e * 3) >> 4;
      if (x + d >= 0 && x + d < w) {
        current[size_t(x + d)] += (e * 7) >> 4;
        next[size_t(x + d)] += e >> 4;
      }
    }
    std::swap(current, next);
  }
  return out;
}

}  // namespace

// An unsuitable tile leaves one kept earlier in place.
void CGSTo1BitTileQuantizer::Initialize(const CTile* tile) {
  if (tile && tile->mode() == kImageModeGrayScale) mTile = tile;
}

std::unique_ptr<CTile> CGSTo1BitTileQuantizer::GetQuantizedTile() const {
  return mTile ? OneBit(*mTile, false) : nullptr;
}

void CRGBTo1BitTileQuantizer::Initialize(const CTile* tile) {
  if (tile && tile->mode() == kImageModeRGBColor) mTile = tile;
}

std::unique_ptr<CTile> CRGBTo1BitTileQuantizer::GetQuantizedTile() const {
  return mTile ? OneBit(*mTile, true) : nullptr;
}
