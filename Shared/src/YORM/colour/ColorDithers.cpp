/*
 * Turns 24-bit colours into 8-bit palette indexes in three ways and writes the palette that goes
 * with each. One entry function per ditherer gives the colour of an index, and both its memory and
 * its stream writer use it, so the two outputs hold the same bytes; a changed index formula needs
 * a matching entry function. Two further classes stand apart: one maps coarse colour cells to the
 * nearest entry of a given palette, the other cuts a histogram into boxes, averages each into a
 * palette colour and replaces the counts by indexes.
 */
#include "colour/ColorDithers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/LStream.h"

namespace {

// The system palette: the cube of levels 255, 204, 153, 102, 51, 0 (red
// slowest, the cube's black left out), then ten-step ramps of red, green,
// blue and grey, then black.
struct SystemClut {
  unsigned char rgb[256][3];
  SystemClut() {
    const unsigned char levels[6] = {255, 204, 153, 102, 51, 0};
    int i = 0;
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b) {
          // Index 215 = 5 x 36 + 5 x 6 + 5 is the cube's last cell, black, so leaving the inner
          // loop here ends all three loops.
          if (i == 215) break;
          rgb[i][0] = levels[r], rgb[i][1] = levels[g], rgb[i][2] = levels[b];
          ++i;
        }
    // The multiples of 17 that are not cube levels, so no ramp step repeats a colour of the cube.
    const unsigned char ramp[10] = {238, 221, 187, 170, 136, 119, 85, 68, 34, 17};
    for (int k = 0; k < 4; ++k)
      for (int j = 0; j < 10; ++j) {
        unsigned char* e = rgb[215 + k * 10 + j];
        e[0] = e[1] = e[2] = 0;
        if (k == 3)
          e[0] = e[1] = e[2] = ramp[j];
        else
          e[k] = ramp[j];
      }
    rgb[255][0] = rgb[255][1] = rgb[255][2] = 0;
  }
};
const SystemClut& Clut() {
  // Built on the first call and shared by the look-up table and the palette writers.
  static const SystemClut clut;
  return clut;
}

// One colour-table entry: index, red, green, blue in the machine's order.
// One colour-table entry as a picture or a colour-table resource holds it:
// value, red, green and blue as big-endian 16-bit words, whatever the
// processor's byte order.
unsigned char* PutEntry(unsigned char* p, int i, UInt16 r, UInt16 g, UInt16 b) {
  const UInt16 e[4] = {UInt16(i), r, g, b};
  for (int k = 0; k < 4; ++k) {
    p[2 * k] = static_cast<unsigned char>(e[k] >> 8);
    p[2 * k + 1] = static_cast<unsigned char>(e[k]);
  }
  // The position after the entry lets callers chain the calls; a table of 256 entries needs 2048
  // bytes.
  return p + 8;
}

template <class F>
void ToStream(LStream* stream, F entry) {
  for (int i = 0; i < 256; ++i) {
    unsigned char bytes[8];
    UInt16 r, g, b;
    entry(i, r, g, b);
    PutEntry(bytes, i, r, g, b);
    stream->WriteData(bytes, 8);
  }
}

// Holds each of 0 to 15 once; times 3.125 they spread over 0 to 46.875, just under the 51 units
// between two cube levels.
const int kMagic4x4[4][4] = {{0, 14, 3, 13}, {11, 5, 8, 6}, {12, 2, 15, 1}, {7, 9, 4, 10}};
const double kMagicfact = 3.125;
const double kInverseGamma = 0.7142857142857143;

// Undoes the 3-3-2 packing of PrimitiveDither::Dither. 8224 is 0x2020, so a 3-bit value v gives
// the byte 32 x v in both halves of the word; the largest, 7, gives 0xE0E0.
void PrimitiveEntry(int i, UInt16& r, UInt16& g, UInt16& b) {
  r = UInt16(((i >> 5) & 7) * 8224);
  g = UInt16(((i >> 2) & 7) * 8224);
  b = UInt16((i & 3) * 16448);
}

void SystemEntry(int i, UInt16& r, UInt16& g, UInt16& b) {
  // Multiplying by 257 repeats the byte in both halves of the word, so 255 becomes 65535.
  r = UInt16(Clut().rgb[i][0] * 257);
  g = UInt16(Clut().rgb[i][1] * 257);
  b = UInt16(Clut().rgb[i][2] * 257);
}

struct CubeGamma {
  unsigned char g[256];
  CubeGamma() {
    double x = 0.0;
    for (int k = 0; k < 256; ++k) {
      // Raises k / 255 to the power 1 / 1.4 and rounds, which lifts the middle levels: 51 becomes
      // 81, while 0 and 255 stay.
      g[k] = static_cast<unsigned char>(std::pow(x, kInverseGamma) * 255.0 + 0.5);
      x += 0.00392156862745098;
    }
  }
};

// Reads the index as base-6 digits, red lowest, as CubeDither::Dither builds it. Dither goes no
// higher than 215; entries 216 to 255 wrap round and repeat the colours of 0 to 39.
void CubeEntry(int i, UInt16& r, UInt16& g, UInt16& b) {
  static const CubeGamma gamma;
  r = UInt16(gamma.g[(i % 6) * 51] * 257);
  g = UInt16(gamma.g[((i / 6) % 6) * 51] * 257);
  b = UInt16(gamma.g[((i / 36) % 6) * 51] * 257);
}

}  // namespace

// The position plays no part. Red 200, green 100, blue 50 give 192 | 12 | 0 = 204, which
// PrimitiveEntry takes apart again as 6, 3 and 0.
SInt32 PrimitiveDither::Dither(SInt32, SInt32, unsigned char red, unsigned char green, unsigned char blue) {
  return (red & 0xE0) | ((green >> 3) & 0x1C) | (blue >> 6);
}
unsigned char* PrimitiveDither::WriteMac256Clut(unsigned char* table) {
  for (int i = 0; i < 256; ++i) {
    UInt16 r, g, b;
    PrimitiveEntry(i, r, g, b);
    table = PutEntry(table, i, r, g, b);
  }
  return table;
}
void PrimitiveDither::WriteMac256ClutToStream(LStream* stream) { ToStream(stream, PrimitiveEntry); }

const unsigned char (*MacSystemClutDither::SystemClut())[3] { return Clut().rgb; }

MacSystemClutDither::MacSystemClutDither() : mLookUp(4096, 0) { BuildInverseLookUp(); }

// Fills one cell per 12-bit colour by trying the whole palette. Times 17 spreads a 4-bit component
// over 0 to 255, so cell 0x111 stands for (17, 17, 17) and finds entry 254 at distance 0. The
// strict comparison gives ties to the lowest index.
void MacSystemClutDither::BuildInverseLookUp() {
  for (int cell = 4095; cell >= 0; --cell) {
    const int r = ((cell >> 8) & 15) * 17, g = ((cell >> 4) & 15) * 17, b = (cell & 15) * 17;
    int best = 0;
    SInt32 bestDistance = 0x7FFFFFFF;
    for (int i = 0; i < 256; ++i) {
      const int dr = r - Clut().rgb[i][0], dg = g - Clut().rgb[i][1], db = b - Clut().rgb[i][2];
      const SInt32 d = dr * dr + dg * dg + db * db;
      if (d < bestDistance) {
        bestDistance = d;
        best = i;
        if (d == 0) break;
      }
    }
    mLookUp[size_t(cell)] = static_cast<unsigned char>(best);
  }
}

SInt32 MacSystemClutDither::Dither(SInt32, SInt32, unsigned char red, unsigned char green, unsigned char blue) {
  // Keeps the high four bits of each component, in the cell order of BuildInverseLookUp: 0x37,
  // 0x9A, 0xC4 look up cell 0x39C.
  return mLookUp[size_t(((red & 0xF0) << 4) | (green & 0xF0) | (blue >> 4))];
}
unsigned char* MacSystemClutDither::WriteMac256Clut(unsigned char* table) {
  for (int i = 0; i < 256; ++i) {
    UInt16 r, g, b;
    SystemEntry(i, r, g, b);
    table = PutEntry(table, i, r, g, b);
  }
  return table;
}
void MacSystemClutDither::WriteMac256ClutToStream(LStream* stream) { ToStream(stream, SystemEntry); }

CubeDither::CubeDither() {
  for (int v = 0; v < 256; ++v) {
    // Splits a component into a cube level and the rest above it, 0 to 50: 200 becomes level 3 and
    // fraction 47.
    mLevel[v] = SInt32(v / 51.0);
    mFraction[v] = v - SInt32(mLevel[v] * 51.0);
  }
  // Full intensity is already level 5; a step up to 6 would carry into the next component's base-6
  // digit.
  mFraction[255] = 0;
  // Builds a 16 x 16 pattern from the 4 x 4 one: the position inside a block (i, j) gives the main
  // threshold, the block (a, b) adds 0 to 2. For [0][6] that is 2 + 3 x 3.125 + 0.5, cut to 11.
  // Thresholds run from 0 to 49, so a fraction of 0 never steps up and one of 50 does at every
  // position.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
          mThreshold[4 * a + i][4 * b + j] =
              SInt32(double(SInt32(kMagic4x4[a][b] * kMagicfact) >> 4) + kMagic4x4[i][j] * kMagicfact + 0.5);
}

SInt32 CubeDither::Dither(SInt32 first, SInt32 second, unsigned char red, unsigned char green, unsigned char blue) {
  // The masks repeat the pattern every 16 positions. One threshold serves all three components, so
  // a grey stays grey: 200 at [0][6] has fraction 47 above 11, takes level 4 and gives 4 + 24 +
  // 144 = 172.
  const SInt32 t = mThreshold[first & 15][second & 15];
  auto q = [&](unsigned char c) { return t < mFraction[c] ? mLevel[c] + 1 : mLevel[c]; };
  return q(red) + 6 * q(green) + 36 * q(blue);
}
unsigned char* CubeDither::WriteMac256Clut(unsigned char* table) {
  for (int i = 0; i < 256; ++i) {
    UInt16 r, g, b;
    CubeEntry(i, r, g, b);
    table = PutEntry(table, i, r, g, b);
  }
  return table;
}
void CubeDither::WriteMac256ClutToStream(LStream* stream) { ToStream(stream, CubeEntry); }

// Each call makes a new object that the caller owns; an unknown kind answers null.
ColorDither* MakeColourDither(SInt32 kind) {
  switch (kind) {
    case kPrimitiveDither: return new PrimitiveDither;
    case kMacSystemClutDither: return new MacSystemClutDither;
    case kCubeDither: return new CubeDither;
    default: return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Inverse colour map

InverseColorMap::InverseColorMap(const unsigned char red[256], const unsigned char green[256],
                                 const unsigned char blue[256]) {
  std::memcpy(mRed, red, 256);
  std::memcpy(mGreen, green, 256);
  std::memcpy(mBlue, blue, 256);
  // Larger than any real distance, so entry 0 first takes every cell and later entries must beat
  // it.
  for (UInt32& d : mDistance) d = 0xFFFFFFFF;
  std::memset(mMap, 0, sizeof mMap);
  // Each entry's squared distance to every cell centre, stepped cell by
  // cell: moving one cell (32 levels) up an axis from cell c adds
  // 2048 x (c + 1) - 64 x component, and each further step 2048 more.  A
  // cell takes the entry only when strictly nearer, so of equally near
  // entries the first keeps it.
  for (SInt32 n = 0; n < 256; ++n) {
    const SInt32 R = mRed[n], G = mGreen[n], B = mBlue[n];
    // With R = 100 the distance starts at 84 x 84 = 7056 and the step at -4352, giving 2704 = 52 x
    // 52 for the next cell. The distance must move before its step grows.
    SInt32 dr = (R - 16) * (R - 16), incR = 2048 - 64 * R;
    for (SInt32 r = 0; r < 8; ++r, dr += incR, incR += 2048) {
      SInt32 dg = (G - 16) * (G - 16), incG = 2048 - 64 * G;
      for (SInt32 g = 0; g < 8; ++g, dg += incG, incG += 2048) {
        SInt32 db = (B - 16) * (B - 16), incB = 2048 - 64 * B;
        UInt32* dist = mDistance + (r << 6) + (g << 3);
        unsigned char* map = mMap + (r << 6) + (g << 3);
        for (SInt32 b = 0; b < 8; ++b, db += incB, incB += 2048) {
          const UInt32 d = UInt32(dr + dg + db);
          if (d < dist[b]) {
            dist[b] = d;
            map[b] = static_cast<unsigned char>(n);
          }
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Median cut

namespace {

// Widens a 5-bit component to 0 to 248 in steps of 8; axis 0 is red, 1 green, 2 blue.
inline SInt32 Component(UInt16 code, SInt32 axis) { return ((code >> (5 * axis)) & 31) << 3; }

}  // namespace

void MedianCut::Shrink(cube_t* box) const {
  // Starts with the limits crossed, so the first code sets both ends of each axis.
  box->rmin = box->gmin = box->bmin = 255;
  box->rmax = box->gmax = box->bmax = 0;
  if (box->lower > box->upper) return;
  for (SInt32 i = box->lower; i <= box->upper; ++i) {
    const UInt16 c = mCodes[size_t(i)];
    const unsigned char r = static_cast<unsigned char>(Component(c, 0));
    const unsigned char g = static_cast<unsigned char>(Component(c, 1));
    const unsigned char b = static_cast<unsigned char>(Component(c, 2));
    box->rmin = std::min(box->rmin, r), box->rmax = std::max(box->rmax, r);
    box->gmin = std::min(box->gmin, g), box->gmax = std::max(box->gmax, g);
    box->bmin = std::min(box->bmin, b), box->bmax = std::max(box->bmax, b);
  }
}

// The histogram needs 32768 counts, and the palette room for as many colours as the smaller of the
// maximum and the number of codes that occur. Each box is a run of mCodes; a split sorts only its
// own run, so the other boxes keep their codes.
SInt32 MedianCut::Process(UInt16* histogram, unsigned char (*palette)[3], SInt32 maximum) {
  mCodes.clear();
  mBoxes.clear();
  UInt32 sum = 0;
  for (SInt32 code = 0; code < 32768; ++code) {
    if (histogram[code] == 0) continue;
    mCodes.push_back(UInt16(code));
    sum += histogram[code];
  }
  // No colour occurs: no box and no palette.
  if (mCodes.empty()) return 0;
  // A box holds at least one code, so there are never more boxes than codes.
  const SInt32 most = std::clamp<SInt32>(maximum, 1, SInt32(mCodes.size()));
  mBoxes.reserve(size_t(most));
  cube_t first{0, UInt16(mCodes.size() - 1), sum, 0, 0, 0, 0, 0, 0, 0};
  Shrink(&first);
  mBoxes.push_back(first);
  while (SInt32(mBoxes.size()) < most) {
    // The splittable box of fewest splits, the first of equals.
    cube_t* box = nullptr;
    for (cube_t& b : mBoxes)
      if (b.lower != b.upper && (box == nullptr || b.level < box->level)) box = &b;
    if (box == nullptr) break;
    const SInt32 dr = box->rmax - box->rmin, dg = box->gmax - box->gmin, db = box->bmax - box->bmin;
    // Cuts along the widest axis; equal widths go to blue first, then green.
    const SInt32 axis = (db >= dr && db >= dg) ? 2 : (dg >= dr && dg >= db) ? 1 : 0;
    // Codes of equal components keep the order of their codes, so the split
    // is the same from run to run.
    std::sort(mCodes.begin() + box->lower, mCodes.begin() + box->upper + 1, [axis](UInt16 a, UInt16 b) {
      const SInt32 ca = Component(a, axis), cb = Component(b, axis);
      return ca != cb ? ca < cb : a < b;
    });
    // Takes codes until they hold half the pixels, but at least one and never the last, so neither
    // part is empty. Counts 5, 1, 1, 1 split after the first code; counts 1, 1, 6 split before the
    // last.
    const UInt32 half = box->count >> 1;
    UInt32 part = 0;
    SInt32 i = box->lower;
    do {
      part += histogram[mCodes[size_t(i)]];
      ++i;
    } while (part < half && i < box->upper);
    // Made before the lower part is cut down, since it needs the box's old upper end, count and
    // level.
    cube_t upperBox{UInt16(i), box->upper, box->count - part, box->level + 1, 0, 0, 0, 0, 0, 0};
    box->upper = UInt16(i - 1);
    box->count = part;
    box->level += 1;
    Shrink(box);
    Shrink(&upperBox);
    mBoxes.push_back(upperBox);
  }
  // Must come after the last split, because it overwrites the counts that the splits read.
  InvMap(histogram, palette, UInt16(mBoxes.size()));
  return SInt32(mBoxes.size());
}

// Works in two passes: all palette colours are averaged while the histogram still holds counts,
// and only then are the counts replaced by indexes.
void MedianCut::InvMap(UInt16* histogram, unsigned char (*palette)[3], UInt16 boxes) const {
  for (UInt16 k = 0; k < boxes; ++k) {
    const cube_t& box = mBoxes[k];
    // 64 bits are needed: the pixel count alone can pass two thousand million, and each pixel adds
    // up to 248.
    UInt64 sums[3] = {0, 0, 0};
    for (SInt32 i = box.lower; i <= box.upper; ++i) {
      const UInt16 c = mCodes[size_t(i)];
      for (SInt32 a = 0; a < 3; ++a) sums[a] += UInt64(Component(c, a)) * histogram[c];
    }
    // The count is not zero, since a box holds at least one code and only codes that occur are
    // listed.
    const float scale = 1.0f / float(box.count);
    for (SInt32 a = 0; a < 3; ++a) palette[k][a] = static_cast<unsigned char>(SInt32(float(sums[a]) * scale));
  }
  for (UInt16 k = 0; k < boxes; ++k) {
    const cube_t& box = mBoxes[k];
    for (SInt32 i = box.lower; i <= box.upper; ++i) {
      const UInt16 c = mCodes[size_t(i)];
      // Searches the whole palette, so a code may end up with the colour of another box when that
      // is nearer; ties go to the lowest index.
      SInt32 best = 0;
      SInt32 bestDistance = -1;
      for (SInt32 e = 0; e < boxes; ++e) {
        const SInt32 dr = Component(c, 0) - palette[e][0], dg = Component(c, 1) - palette[e][1],
                     db = Component(c, 2) - palette[e][2];
        const SInt32 d = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance) {
          best = e;
          bestDistance = d;
          if (d == 0) break;
        }
      }
      // Codes that do not occur are not visited and keep 0, which is also a valid index.
      histogram[c] = UInt16(best);
    }
  }
}
