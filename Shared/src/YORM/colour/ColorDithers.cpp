#include "colour/ColorDithers.h"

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
          if (i == 215) break;
          rgb[i][0] = levels[r], rgb[i][1] = levels[g], rgb[i][2] = levels[b];
          ++i;
        }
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
  static const SystemClut clut;
  return clut;
}

// One colour-table entry: index, red, green, blue in the machine's order.
unsigned char* PutEntry(unsigned char* p, int i, UInt16 r, UInt16 g, UInt16 b) {
  const UInt16 e[4] = {UInt16(i), r, g, b};
  std::memcpy(p, e, 8);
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

const int kMagic4x4[4][4] = {{0, 14, 3, 13}, {11, 5, 8, 6}, {12, 2, 15, 1}, {7, 9, 4, 10}};
const double kMagicfact = 3.125;
const double kInverseGamma = 0.7142857142857143;

void PrimitiveEntry(int i, UInt16& r, UInt16& g, UInt16& b) {
  r = UInt16(((i >> 5) & 7) * 8224);
  g = UInt16(((i >> 2) & 7) * 8224);
  b = UInt16((i & 3) * 16448);
}

void SystemEntry(int i, UInt16& r, UInt16& g, UInt16& b) {
  r = UInt16(Clut().rgb[i][0] * 257);
  g = UInt16(Clut().rgb[i][1] * 257);
  b = UInt16(Clut().rgb[i][2] * 257);
}

struct CubeGamma {
  unsigned char g[256];
  CubeGamma() {
    double x = 0.0;
    for (int k = 0; k < 256; ++k) {
      g[k] = static_cast<unsigned char>(std::pow(x, kInverseGamma) * 255.0 + 0.5);
      x += 0.00392156862745098;
    }
  }
};

void CubeEntry(int i, UInt16& r, UInt16& g, UInt16& b) {
  static const CubeGamma gamma;
  r = UInt16(gamma.g[(i % 6) * 51] * 257);
  g = UInt16(gamma.g[((i / 6) % 6) * 51] * 257);
  b = UInt16(gamma.g[((i / 36) % 6) * 51] * 257);
}

}  // namespace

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
    mLevel[v] = SInt32(v / 51.0);
    mFraction[v] = v - SInt32(mLevel[v] * 51.0);
  }
  mFraction[255] = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
          mThreshold[4 * a + i][4 * b + j] =
              SInt32(double(SInt32(kMagic4x4[a][b] * kMagicfact) >> 4) + kMagic4x4[i][j] * kMagicfact + 0.5);
}

SInt32 CubeDither::Dither(SInt32 first, SInt32 second, unsigned char red, unsigned char green, unsigned char blue) {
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

ColorDither* MakeColourDither(SInt32 kind) {
  switch (kind) {
    case kPrimitiveDither: return new PrimitiveDither;
    case kMacSystemClutDither: return new MacSystemClutDither;
    case kCubeDither: return new CubeDither;
    default: return nullptr;
  }
}
