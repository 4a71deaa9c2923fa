/*
 * Fills 256-byte lookup tables, one output level per input level, from adjustment settings.
 * Several ramps run in fixed point with 65536 standing for one level: an accumulator takes a
 * constant step per entry and is shifted down by 16. Colour balance picks a start, an end and a
 * gamma per channel, then passes through FillGammaLUT, which hands straight ramps to
 * FillLutWithLinearValues and curves to WriteGammaTable. The channel mixer instead yields integer
 * weights and constants. Nothing is kept between calls; callers own the tables.
 */
#include "engine/AdjustmentTables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/CException.h"

namespace adjtables {

namespace {
unsigned char Byte(SInt64 v) { return static_cast<unsigned char>(std::clamp<SInt64>(v, 0, 255)); }
SInt32 TruncD(double v) { return SInt32(std::trunc(v)); }
}  // namespace

void BuildBrightnessContrast(SInt32 brightness, SInt32 contrast, unsigned char* P, unsigned char* T,
                             unsigned char* Q) {
  const SInt32 B = std::clamp(brightness, -100, 100);
  const SInt32 K = std::clamp(contrast, -100, 100);
  const SInt32 a = (K * 128) / 100;
  // Contrast 50 gives a = 64 and L = 191: inputs below 64 become 0, those above 191 become 255,
  // and the ramp between climbs about two levels per input. At 100, a = 128 exceeds L = 127, so
  // the ramp branch is never reached and the table is a hard threshold.
  if (K > 0) {
    const SInt32 L = 255 - a;
    const SInt32 d = 16711680 / (L - a);  // L - a = 255 - 2a is odd, never 0
    SInt32 u = 0;
    for (SInt32 i = 0; i < 256; ++i) {
      if (i < a) {
        T[i] = 0;
      } else if (i > L) {
        T[i] = 255;
      } else {
        T[i] = Byte(u >> 16);
        u += d;
      }
    }
  } else if (K == 0) {
    for (SInt32 i = 0; i < 256; ++i) T[i] = static_cast<unsigned char>(i);
  } else {
    // Here a is negative, so the table flattens around the middle: contrast -50 gives a = -64 and
    // outputs from 64 to 190.
    const SInt32 step = TruncD(double(255 + 2 * a) * 65536.0 / 255.0);
    for (SInt32 i = 0; i < 256; ++i) T[i] = Byte((-a * 65536 + i * step) >> 16);
  }
  if (K > 0) {
    for (SInt32 i = 0; i < 256; ++i)
      P[i] = i < K ? Byte(TruncD(255.0 * std::pow(double(i) / double(K), 1.4) + 0.5)) : 255;
  }
  for (SInt32 i = 0; i < 256; ++i) Q[i] = Byte(i + B);
}

void FillLUT(unsigned char* table, SInt32 first, SInt32 last, unsigned char value) {
  first = std::max(first, 0);
  last = std::min(last, 255);
  for (SInt32 i = first; i <= last; ++i) table[i] = value;
}

void WriteGammaTable(unsigned char* table, SInt32 g) {
  if (g == 0) {
    std::fill(table, table + 256, 0);
    return;
  }
  // The exponent is 100 / g, so g = 200 takes a square root and entry 64 becomes 128. Zero
  // returned earlier because it would divide by zero.
  for (SInt32 i = 255; i >= 1; --i) table[i] = Byte(TruncD(255.0 * std::pow(double(i) / 255.0, 100.0 / g) + 0.5));
  table[0] = 0;
}

void FillLutWithLinearValues(unsigned char* table, SInt32 first, SInt32 last, SInt32 low, SInt32 high) {
  if (first == last && low == high) {
    if (first >= 0 && first <= 255) table[first] = Byte(low);
    return;
  }
  if (last < first) return;
  // The divisor counts entries, not intervals, so the last entry lands one step short of high: 0
  // to 255 over the whole table ends at 254. BuildColourBalance writes the end entry itself
  // afterwards.
  const SInt32 step = SInt32((SInt64(high - low) * 65536) / (last - first + 1));
  SInt64 accumulator = SInt64(low) * 65536;
  for (SInt32 i = first; i <= last; ++i) {
    // The accumulator also advances for entries outside the table, so the ones inside keep their
    // place on the ramp.
    if (i >= 0 && i <= 255) table[i] = Byte((accumulator + 32768) >> 16);
    accumulator += step;
  }
}

void FillGammaLUT(unsigned char* table, double gamma, SInt32 first, SInt32 last, SInt32 low, SInt32 high) {
  const SInt32 n = last - first;
  if (n < 0) return;
  const SInt32 g100 = SInt16(TruncD(std::floor(gamma * 100.0 + 0.5)));
  // Gamma is compared after rounding to hundredths, so values near 1 take the straight ramp. A
  // zero n must leave here, as it divides below.
  if (g100 == 100 || n == 0 || low == high) {
    FillLutWithLinearValues(table, first, last, low, high);
    return;
  }
  const SInt32 span = high - low;
  if (n == 255 && span == 255) {
    WriteGammaTable(table, g100);
    return;
  }
  unsigned char t[256];
  WriteGammaTable(t, g100);
  // Stretches the full gamma curve over the range: with n = 100, the entry 50 past first reads
  // t[128]. Entry last is not written on this path; the caller has to set it.
  for (SInt32 i = first; i < last; ++i) {
    const SInt32 index = std::clamp(((i - first) * 255 + (n >> 1)) / n, 0, 255);
    if (i >= 0 && i <= 255) table[i] = Byte((t[index] * span + 127) / 255 + low);
  }
}

void BuildColourBalance(const ColourBalance& cb, unsigned char* red, unsigned char* green, unsigned char* blue) {
  unsigned char* tables[3] = {red, green, blue};
  const ColourBalanceRecord &S = cb.shadows, &M = cb.midtones, &H = cb.highlights;
  for (SInt32 x = 0; x < 3; ++x) {
    SInt32 start, end, p;
    // Only differences between channels count here: shadows of 20, 0 and -10 start at 0, 20 and
    // 30, and midtones are taken relative to halfway between their smallest and largest.
    if (cb.preserveLuminosity) {
      const SInt32 maxS = std::max({S[0], S[1], S[2]});
      const SInt32 minH = std::min({H[0], H[1], H[2]});
      const SInt32 mid = SInt16((std::min({M[0], M[1], M[2]}) + std::max({M[0], M[1], M[2]})) >> 1);
      start = maxS - S[x];
      end = 255 - H[x] + minH;
      p = M[x] - mid;
    } else {
      // Each channel stands alone: shadows -20 and highlights 10 give a shift of 5, a start of 20
      // and an end of 245.
      const SInt32 shift = SInt16((-S[x] - H[x]) >> 1);
      p = M[x] - shift;
      start = S[x] < 0 ? -S[x] : 0;
      end = std::min(255 - SInt32(H[x]), 255);
    }
    // Values from outside (clamped to -100 to 100 on reading) keep the
    // indices inside the table; the clamps here only guard the bounds.
    start = std::clamp(start, 0, 255);
    end = std::clamp(end, 0, 255);
    // The constant is ln 2, so p = 100 gives gamma 2 and p = -100 gives 0.5.
    const double gamma = p == 0 ? 1.0 : std::exp(double(p) * 0.69314718 / 100.0);
    unsigned char* X = tables[x];
    FillLUT(X, 0, start, 0);
    if (start + 1 < end) FillGammaLUT(X, gamma, start, end, 0, 255);
    // Must come last: it sets the end entry the ramp leaves short or unwritten, and it wins where
    // start and end meet or cross.
    FillLUT(X, end, 255, 255);
  }
}

// Multiplies by about 10.24 with rounding: 100 becomes 1024 and 50 becomes 512.
SInt32 MixWeight(SInt32 x) { return SInt32((SInt64(x) * 5368709 + 262144) >> 19); }

void BuildChannelMixer(const mixingValues& values, channelmix* working, SInt32* constants) {
  auto record = [&](SInt32 out, const channelmix& from) {
    for (SInt32 j = 0; j < 4; ++j) working[out].coefficients[j] = SInt16(MixWeight(from.coefficients[j]));
  };
  // The sign is taken out first so that c and -c give exactly opposite results; the shift in
  // MixWeight rounds downwards.
  auto constant = [&](SInt32 c) { return c >= 0 ? 255 * MixWeight(c) : -255 * MixWeight(-c); };
  record(0, values.records[0]);
  if (values.mode != 4 && values.mode != 5)
    throw CLoggingException("BuildLookUpTables", "Currently supports only CMYK and RGB");
  constants[0] = constant(values.records[0].constant);
  for (SInt32 c = 1; c < 4; ++c) {
    if ((values.monochrome & 1) != 0) {
      working[c] = working[0];
      constants[c] = constants[0];
    } else {
      record(c, values.records[c]);
      constants[c] = constant(values.records[c].constant);
    }
  }
}

void BuildBlackLookUp(SInt32 k, unsigned char* table) {
  const UInt32 m = UInt32(std::min(std::abs(k), 100));
  if (m == 0) {
    std::fill(table, table + 256, 0);
    return;
  }
  // With m capped at 100 the largest sum still fits 32 unsigned bits. That case gives 254 at entry
  // 0 and 0 at entry 255.
  for (UInt32 i = 0; i < 256; ++i) table[255 - i] = static_cast<unsigned char>((8388608u + i * m * 167116u) >> 24);
}

void BuildPlateTable(unsigned char* table, SInt16 method, SInt32 d, SInt32 k) {
  d = std::clamp(d, -100, 100);
  k = std::clamp(k, -100, 100);
  if (method == selectiveColour::kAbsolute) {
    const SInt32 h = (k * 167116 + 32768) >> 16;
    const SInt32 e = -167116 * d;
    const SInt32 o = (e + 32768) >> 16;
    if (d < 0) {
      // With d = -20 and k = 10, o is 51 and h is 25, so entry 100 becomes 126. From entry 204 on
      // the result is 255, without h taken off.
      for (SInt32 i = 0; i < 256; ++i) table[i] = i + o < 255 ? Byte(i + o - h) : 255;
    } else {
      // Entry 255 starts at 255 less about 2.55 * d, and v falls by one per entry until it rests
      // at 0. Even d = 100 starts at 0, so v never turns negative.
      SInt32 v = (e + 16744368) >> 16;
      for (SInt32 i = 255; i >= 0; --i) {
        table[i] = Byte(v - h);
        if (v != 0) --v;
      }
    }
    return;
  }
  const SInt32 L = (k * 255) / 100;
  const SInt64 step = SInt64(d + 100) * 83558;
  // Starts at 255 in units of 1 << 23. For d = -100 the step is 0 and each entry stays 255; for d
  // = 100 the step is nearly two levels, so u drops below zero from entry 126 down.
  SInt64 u = 2139095040;
  for (SInt32 i = 255; i >= 0; --i) {
    SInt32 o, t;
    if (u < 0) {
      o = 0;
      t = 255;
    } else {
      o = SInt32(UInt32(u + 6291456) >> 23);
      t = 255 - o;
    }
    // Black acts in proportion to the distance from 255: o = 155 with L = 127 gives 155 - 49 =
    // 106.
    table[i] = Byte(o - (t * L) / 255);
    u -= step;
  }
}

void BuildSelectiveColour(const selectiveColour& s, SInt32 mode, unsigned char (*plates)[256]) {
  if (mode != 4 && mode != 5) return;
  unsigned char scratch[256];
  for (SInt32 p = 1; p <= 9; ++p) {
    const SInt32 k = s.plates[p][3];
    if (s.method == selectiveColour::kRelative) BuildBlackLookUp(k, scratch);
    // Tables lie in groups of four per plate; the fourth of each group is left untouched.
    for (SInt32 c = 0; c < 3; ++c) BuildPlateTable(plates[4 * (p - 1) + c], s.method, s.plates[p][c], k);
  }
}

void BuildPosterize(SInt32 levels, unsigned char* table) {
  const SInt32 N = std::clamp(levels, 2, 255);
  const SInt32 a = 16711680 / N;
  const SInt32 s = 16711680 / (N - 1);
  SInt32 n = a, d = 0;
  table[0] = 0;
  for (SInt32 i = 1; i <= 254; ++i) {
    // Crossing an input band edge raises the output one step. Four levels give 0 up to input 63,
    // 85 up to 127, 170 up to 190, then 255.
    if (n < i * 65536 + 32768) {
      n += a;
      d += s;
    }
    table[i] = Byte((d + 32768) >> 16);
  }
  table[255] = 255;
}

}  // namespace adjtables
