/*
 * Recomputes blend results one pixel and one byte channel at a time, writing colour and alpha back
 * into the case it is handed. Layer composites a source image through a mask; Effect and Inner do
 * the same with one solid colour, and EffectDissolve and InnerDissolve switch whole pixels on or
 * off against a threshold table. Most modes weight the destination by its old alpha, towards
 * black, white or mid grey, blend, then divide by an alpha to get a plain colour again. Small
 * integer helpers do the arithmetic, and which of them rounds (R) and which truncates (T) differs
 * by mode, channel count and sometimes column, so swapping one for the other changes result bytes.
 * No state is kept between calls.
 */
#include "BlendReference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace blendref {
namespace {

// x / 255 to nearest, halves away from... as t = x + 128, (t + t / 256) / 256
// with floor division (also for negative x).
int fdiv(int x, int d) { return static_cast<int>(std::floor(static_cast<double>(x) / d)); }
// The floor division matters for negative products, which C++ would truncate towards zero:
// R(-7041) is -28, where plain division gives -27.
int R(int x) {
  const int t = x + 128;
  return fdiv(t + fdiv(t, 256), 256);
}
int T(int x) { return x / 255; }  // x >= 0
// Two branches keep the scaled distance non-negative, so truncation shortens the move in either
// direction: Step(100, 200, 128) and Step(200, 100, 128) both give 150. A c of 255 lands exactly
// on t.
int Step(int b, int t, int c) { return t >= b ? b + (t - b) * c / 255 : b - (b - t) * c / 255; }
int Clamp(int v) { return std::min(255, std::max(0, v)); }
// Undoes a weighting towards black: n is colour times alpha, and dividing by a restores the
// colour, 64 at alpha 128 giving 128. The cap is needed because rounding can leave n above a;
// alpha 0 yields 0 instead of dividing.
int Wt(int n, int a) { return a == 0 ? 0 : std::min(255, static_cast<int>(std::floor(255.0 * n / a + 0.5))); }
// The same for colours weighted towards white, so the distance from 255 is what gets divided.
// Colour 100 at alpha 128 is stored as 177, and Bt(177, 128) returns 100. Alpha 0 gives 0 here
// too, not white.
int Bt(int n, int a) {
  return a == 0 ? 0 : 255 - std::min(255, static_cast<int>(std::floor(255.0 * (255 - n) / a + 0.5)));
}

// The first argument picks the half, so callers pass the backdrop as a to let it decide between
// darkening and lightening.
int OL(int a, int b) { return a <= 127 ? 2 * a * b / 255 : 255 - 2 * (255 - a) * (255 - b) / 255; }
int OE(int g, int u) {
  if (g <= 127) return u * g / 128;
  const int e = 2 * g - 256;
  return e + (255 - e) * u / 255;
}
// Here the colour s picks the half, and s == 128 returns b unchanged. Dividing by 128 means that s
// == 255 does not quite reach white: over b == 0 it gives 253.
int HL(int s, int b) { return s <= 128 ? b * s / 128 : b + (255 - b) * (s - 128) / 128; }
// Fades a colour towards 128 as alpha falls, the neutral point of the contrast modes: 200 at alpha
// 128 becomes 164, and alpha 0 gives 128 whatever D holds.
int N(int D, int a) {
  if (a == 0) return 128;
  return D > 127 ? 128 + (D - 128) * a / 255 : D + (128 - D) * (255 - a) / 255;
}
// Reverses N by stretching the distance from 128 by 255 / a2; 164 at alpha 128 comes back as 199,
// one lost to truncation. Distances above 126 go to the end of the range, which also keeps the
// result within a byte. a2 must not be 0.
int U(int r, int a2) {
  if (r > 127) {
    const int q = (r - 128) * 255 / a2;
    return q > 126 ? 255 : 128 + q;
  }
  const int q = (128 - r) * 255 / a2;
  return q > 126 ? 0 : 128 - q;
}
int X(int s, int b) { return s + b - 2 * (s * b / 255); }
// The strength c lightens s before the division instead of fading the result. The order of the
// tests counts: a white backdrop stays white even under s == 0, and x == 0 (s 0 at full strength)
// is caught before it divides.
int Burn(int s, int b, int c) {  // the byte operator
  if (b == 255) return 255;
  if (s == 255) return b;
  const int x = 255 - c * (255 - s) / 255;
  if (x == 0) return 0;
  return std::max(0, 255 - (255 - b) * 255 / x);
}
// Black stays black even under s == 255, which is answered separately because its divisor would be
// 0. DodgeQ(100, 128) is 25500 / 127 = 200.
int DodgeQ(int p, int s) {
  if (s == 255) return p > 0 ? 255 : 0;
  return std::min(255, p * 255 / (255 - s));
}
// Stretches the lower half of c over the byte range, as Lt does for the upper half: Dk(64) is 128
// and Lt(192) is 129. Lt is only meaningful from 128 up, where it runs from 0 to 255.
int Dk(int c) { return (255 * c + 64) / 128; }
int Lt(int c) { return 2 * (c - 128) + (c - 128) / 64; }
// Dark colours set a ceiling and light ones a floor; x moves by k only if it lies beyond that
// limit, and c == 128 sets none.
int Pin(int x, int c, int k) {
  if (c <= 127) return x > Dk(c) ? x - (x - Dk(c)) * k / 255 : x;
  if (c >= 129) return x < Lt(c) ? x + (Lt(c) - x) * k / 255 : x;
  return x;
}
// Full strength has its own formula. Its two end colours are answered directly because their
// divisor would be 0, for which Wt returns 0: c == 255 would turn black and c == 0 white.
int Vivid(int x, int c, int k) {
  if (k == 255) {
    if (c >= 128) return c == 255 ? 255 : Wt(x, 255 - Lt(c));
    return c == 0 ? 0 : 255 - Wt(255 - x, Dk(c));
  }
  if (c >= 128) return Wt(x, 255 - k * Lt(c) / 255);
  // Below full strength the dark half multiplies instead of dividing: Vivid(200, 64, 128) scales
  // by 192 and gives 150. The light half above still divides, and k < 255 keeps its divisor at 1
  // or more.
  return x * (255 - k * (255 - Dk(c)) / 255) / 255;
}
// Differs from LinLightT in how the shift is rounded: for b 100, s 100, k 128 the product is
// -7040, which shifts by -28 here and by -27 there, giving 71 against 72.
int LinLightR(int b, int s, int k) {
  int x = k * (2 * s - 255);
  if (x < 0) x -= 1;
  return Clamp(b + R(x) - 1);
}
int LinLightT(int b, int s, int k) {
  const int x = k * (2 * s - 255);
  return Clamp(b + (x < 0 ? (x - 1) / 255 : x / 255) - 1);
}
const double kG[1] = {0};
// The polynomial and the square root meet at 0.25, where both give 0.5, so the curve has no jump.
double G(double x) { return x <= 0.25 ? ((16 * x - 12) * x + 4) * x : std::sqrt(x); }
int SoftLUT(int d) { return static_cast<int>(std::floor(255 * G(d / 255.0))); }
int SoftLighten(int d) { return static_cast<int>(std::floor(255 * (G(d / 255.0) - d / 255.0) + 0.5)); }
int SoftDarken(int d) { return static_cast<int>(std::floor(d * (255 - d) / 255.0 + 0.5)); }
// SoftDarken and SoftLighten hold the full shift for a backdrop d; s and k scale it down, with a
// truncation after each product. SoftTable(128, 64, 255) takes 31 from 128 and gives 97. At s 127
// and 128 the shift is 0.
int SoftTable(int d, int s, int k) {
  if (s <= 127) return d - T(T((255 - 2 * s) * SoftDarken(d)) * k);
  return d + T(T((2 * s - 256) * SoftLighten(d)) * k);
}

// HSLC on RGB.
int Lum(const int c[3]) { return (4915 * c[0] + 9667 * c[1] + 1802 * c[2] + 8192) >> 14; }
// Keeps the order of the channels but sets their spread to s: {200, 100, 50} with s 90 becomes
// {90, 30, 0}. Equal channels have no order to keep and give zeros, which also avoids dividing by
// mx - mn == 0.
void SetSat(const int c[3], int s, int o[3]) {
  const int mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
  for (int i = 0; i < 3; ++i)
    o[i] = mx == mn ? 0 : c[i] == mx ? s : c[i] == mn ? 0 : (c[i] - mn) * s / (mx - mn);
}
// Picks a base colour and a target luminosity L from backdrop b and colour s, then shifts the base
// to L. Modes 3 to 5 keep the luminosity of b, with hue order from s, spread from s, or the whole
// colour from s; any other mode keeps the colour of b and takes the luminosity of s.
void Hslc(int mode, const int b[3], const int s[3], int r[3]) {
  int base[3], L;
  const int satB = std::max({b[0], b[1], b[2]}) - std::min({b[0], b[1], b[2]});
  const int satS = std::max({s[0], s[1], s[2]}) - std::min({s[0], s[1], s[2]});
  if (mode == 3) SetSat(s, satB, base), L = Lum(b);
  else if (mode == 4) SetSat(b, satS, base), L = Lum(b);
  else if (mode == 5) std::copy(s, s + 3, base), L = Lum(b);
  else std::copy(b, b + 3, base), L = Lum(s);
  const int d = L - Lum(base);
  for (int i = 0; i < 3; ++i) r[i] = base[i] + d;
  // Values pushed out of range are pulled towards L in proportion, so hue survives where clamping
  // each channel would shift it. Red {255, 0, 0} over grey 128 in mode 5 shifts to {307, 52, 52}
  // and ends as {255, 75, 75}. The maximum is taken after the lower pass because that pass can
  // change it.
  const int n = std::min({r[0], r[1], r[2]});
  if (n < 0)
    for (int i = 0; i < 3; ++i) r[i] = L + L * (r[i] - L) / (L - n);
  const int x = std::max({r[0], r[1], r[2]});
  if (x > 255)
    for (int i = 0; i < 3; ++i) r[i] = L + (r[i] - L) * (255 - L) / (x - L);
}
// Division truncates towards zero, so mode 4 lowers a negative product by 1 first: b 10, r 9, k
// 254 gives -255 and steps to 9, where the other modes stay at 10.
int HslcStep(int mode, int b, int r, int k) {
  int p = k * (r - b);
  if (mode == 4 && r < b) p -= 1;
  return b + p / 255;
}

}  // namespace

void Layer(int mode, blendtest::LayerCase& c, bool update, PixelMode pixelMode) {
  const int w = c.src.width, h = c.src.height, n = c.src.channels;
  // Columns below this multiple of 16 round the alpha gain in the sixteen path below; the
  // remaining columns on the right truncate it.
  const int body = w / 16 * 16;
  if (n <= 0) return;
  // The colour model works on arrays of three, so modes 3 to 6 fall back to normal blending for
  // any other layout.
  if ((mode >= 3 && mode <= 6) && !(pixelMode == kImageModeRGBColor && n == 3)) mode = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int m = c.m(x, y);
      uint8_t& A = c.a(x, y);
      // A copy of the old alpha, needed because A is a reference that many modes overwrite before
      // the colour loop still weights by the old value.
      const int a = A;
      auto S = [&](int ch) { return static_cast<int>(c.src.at(x, y, ch)); };
      auto D = [&](int ch) -> uint8_t& { return c.dst.at(x, y, ch); };
      const bool sixteen = (mode == 0 && ((update && n == 4) || (!update && n == 3))) ||
                           ((mode == 1 || mode == 2) && update && n == 4);
      if (sixteen) {
        // Only the right-hand columns skip a zero mask. Within the body such a pixel is still
        // weighted and divided back, so at alpha 0 its colour becomes 0, since Bt returns 0 for a2
        // == 0.
        if (x >= body && m == 0) continue;
        const int a2 = a + (x < body ? R((255 - a) * m) : T((255 - a) * m));
        for (int ch = 0; ch < n; ++ch) {
          const int t = 255 - R((255 - D(ch)) * a);
          // g may lie below t, so the product can be negative; R is used there because T accepts
          // only non-negative values.
          const int g = mode == 0 ? S(ch) : mode == 1 ? std::min(S(ch), t) : std::max(S(ch), t);
          D(ch) = static_cast<uint8_t>(Bt(t + R(m * (g - t)), a2));
        }
        if (update) A = static_cast<uint8_t>(a2);
        continue;
      }
      if (mode == 9) {  // dissolve: absolute position = tile origin + column
        continue;       // compared separately by the worked test
      }
      // From here m is at least 1, so an a2 built from m is at least 1 even over alpha 0, and the
      // divisions by it cannot fail. Modes that scale m by opacity need their own zero tests.
      if (m == 0) continue;
      switch (mode) {
        case 0: {
          bool roundGain = false, roundPre = !update;
          if (update && n == 1) roundPre = true;
          if (update && n == 3) roundGain = roundPre = true;
          // Columns 0 and 1 of each full group of four round the alpha gain. At width 10 those are
          // columns 0, 1, 4 and 5; the rest, including the incomplete group 8 and 9, truncate.
          if (!update && n == 4) roundGain = x < w - w % 4 && x % 4 < 2, roundPre = true;
          const int a2 = a + (roundGain ? R((255 - a) * m) : T((255 - a) * m));
          for (int ch = 0; ch < n; ++ch) {
            const int g = 255 - (roundPre ? R((255 - D(ch)) * a) : T((255 - D(ch)) * a));
            // This is R((S(ch) - g) * m) written out over two lines; fdiv keeps it right when the
            // source is darker than g.
            const int t = (S(ch) - g) * m + 128;
            D(ch) = static_cast<uint8_t>(Bt(g + fdiv(t + fdiv(t, 256), 256), a2));
          }
          if (update) A = static_cast<uint8_t>(a2);
          break;
        }
        case 1:
        case 2: {
          const int a2 = a + T((255 - a) * m);
          for (int ch = 0; ch < n; ++ch) {
            // The comparison is made on the weighted colour, not on the stored byte. The guards
            // below also keep the differences non-negative for T. A channel that does not move is
            // still divided by the new alpha.
            int g = 255 - T((255 - D(ch)) * a);
            if (mode == 1 && S(ch) <= g) g -= T((g - S(ch)) * m);
            if (mode == 2 && S(ch) >= g) g += T((S(ch) - g) * m);
            D(ch) = static_cast<uint8_t>(Bt(g, a2));
          }
          if (update) A = static_cast<uint8_t>(a2);
          break;
        }
        case 3: case 4: case 5: case 6: {
          const bool rounded = mode == 3 || mode == 4;
          int a2 = a;
          if (update) a2 = a + (rounded ? R((255 - a) * m) : T((255 - a) * m)), A = static_cast<uint8_t>(a2);
          int s[3], b[3], r[3];
          // All three channels are copied first because Hslc mixes them, and writing D one at a
          // time would feed results back in as input.
          for (int ch = 0; ch < 3; ++ch) s[ch] = S(ch), b[ch] = D(ch);
          // Over alpha 0 there is no backdrop colour to combine with, so the source is copied, or
          // in the fade cases mixed into white by m: s 55 at m 128 gives 155.
          if (a == 0) {
            const bool fade = mode == 6 || (mode == 5 && !update);
            for (int ch = 0; ch < 3; ++ch) D(ch) = static_cast<uint8_t>(fade ? 255 + m * (s[ch] - 255) / 255 : s[ch]);
            break;
          }
          Hslc(mode, b, s, r);
          for (int ch = 0; ch < 3; ++ch) {
            int v = HslcStep(mode, b[ch], r[ch], m);
            // These two modes divide by the grown alpha and cap the result, as v can exceed a2. a2
            // is above 0 because a == 0 has already left.
            if (update && (mode == 5 || mode == 6)) v = std::min(255, v * 255 / a2);
            D(ch) = static_cast<uint8_t>(v);
          }
          break;
        }
        case 7: {
          const int a2 = a + T((255 - a) * m);
          for (int ch = 0; ch < n; ++ch) {
            // Source and backdrop are both faded towards white before they are multiplied, since
            // white is neutral here: S 128 at m 128 becomes 192, and over an opaque 200 gives 150.
            const int g = 255 - T((255 - D(ch)) * a);
            D(ch) = static_cast<uint8_t>(Bt(T(g * (255 - T(m * (255 - S(ch))))), a2));
          }
          if (update) A = static_cast<uint8_t>(a2);
          break;
        }
        case 8: {
          const int a2 = a + T((255 - a) * m);
          for (int ch = 0; ch < n; ++ch) {
            // Black is the neutral colour for this mode, so the weighting is towards black and Wt
            // takes it back out.
            const int d = T(D(ch) * a);
            D(ch) = static_cast<uint8_t>(Wt(d + T(T((255 - d) * S(ch)) * m), a2));
          }
          if (update) A = static_cast<uint8_t>(a2);
          break;
        }
        case 10: {
          const int k = T(m * c.s.opacity);
          if (k == 0) break;
          if (update) A = static_cast<uint8_t>(a + T((255 - a) * k));
          for (int ch = 0; ch < n; ++ch) {
            // The top bit of visibleChannels belongs to channel 0. A channel whose bit is clear
            // blends with blankValue in place of the source.
            const int v = ((c.d.visibleChannels >> (31 - ch)) & 1u) ? S(ch) : c.s.blankValue;
            // When alpha is updated the stored byte is blended directly, or the source over white
            // at alpha 0. Otherwise the backdrop is first faded to grey by N, and the result is
            // stored without being turned back.
            if (update) D(ch) = static_cast<uint8_t>(a == 0 ? 255 - T((255 - v) * k) : Step(D(ch), OL(D(ch), v), k));
            else D(ch) = static_cast<uint8_t>(Step(N(D(ch), a), OL(N(D(ch), a), v), k));
          }
          break;
        }
        case 11: {
          const int k = T(m * c.s.opacity);
          int a2;
          if (update) {
            a2 = a + T((255 - a) * k);
            // Opacity can bring k to 0 over alpha 0, and U would then divide by zero.
            if (a2 == 0) break;
            A = static_cast<uint8_t>(a2);
          } else {
            // Without an update only the divisor is affected, and it grows by the mask alone,
            // without the opacity.
            a2 = a + T((255 - a) * m);
          }
          for (int ch = 0; ch < n; ++ch) {
            const int g = N(D(ch), a);
            D(ch) = static_cast<uint8_t>(U(Step(g, HL(S(ch), g), k), a2));
          }
          break;
        }
        case 12: {
          const int k = T(m * c.s.opacity);
          if (k == 0) break;
          const int a2 = a + T((255 - a) * k);
          if (update) A = static_cast<uint8_t>(a == 0 ? k : a2);
          for (int ch = 0; ch < n; ++ch) {
            const int s = ((c.d.visibleChannels >> (31 - ch)) & 1u) ? S(ch) : c.s.blankValue;
            const int d0 = D(ch);
            if (update) {
              if (a == 0) { D(ch) = static_cast<uint8_t>(255 - T((255 - s) * k)); continue; }
              // The strength is folded in between the two backdrop factors; moving it changes
              // which fractions are dropped. Both branches subtract or add a non-negative amount,
              // as T requires.
              const int Rv = s <= 127 ? d0 - T(T(T((255 - 2 * s) * d0) * k) * (255 - d0))
                                      : d0 + T(T((2 * s - 255) * k) * (SoftLUT(d0) - d0));
              D(ch) = static_cast<uint8_t>(std::min(255, Rv * 255 / a2));
            } else {
              // k acts twice, once on the source and once on the shift. A source of 200 at k 128
              // enters as 100 and so darkens, although 200 itself lies in the lightening half.
              D(ch) = static_cast<uint8_t>(U(SoftTable(N(d0, a), T(s * k), k), a2));
            }
          }
          break;
        }
        case 13: {
          if (pixelMode == kImageModeRGBColor) {
            const int a2 = a + T((255 - a) * m);
            A = static_cast<uint8_t>(a2);
            for (int ch = 0; ch < 3; ++ch) {
              if (a == 0) { D(ch) = static_cast<uint8_t>(255 - T((255 - S(ch)) * m)); continue; }
              const int p = T(D(ch) * a);
              D(ch) = static_cast<uint8_t>(std::min(255, (p + T((DodgeQ(p, S(ch)) - p) * m)) * 255 / a2));
            }
          } else if (pixelMode == kImageModeCMYKColor) {
            const int a2 = update ? a + T((255 - a) * m) : a + R((255 - a) * m);
            if (update) A = static_cast<uint8_t>(a2);
            for (int ch = 0; ch < 4; ++ch) {
              if (update && a == 0) { D(ch) = static_cast<uint8_t>(255 - T((255 - S(ch)) * m)); continue; }
              // While alpha is updated, channel 0 truncates its weighting and the others round it,
              // and only channel 3 rounds its step. Without an update everything rounds.
              const bool rp = !update || ch > 0, rs = !update || ch == 3;
              const int p = rp ? R(D(ch) * a) : T(D(ch) * a);
              const int q = DodgeQ(p, S(ch));
              const int r = p + (rs ? R((q - p) * m) : T((q - p) * m));
              D(ch) = static_cast<uint8_t>(std::min(255, r * 255 / a2));
            }
          } else if (pixelMode == kImageModeGrayScale || pixelMode == kImageModeMultitone) {
            const int a2 = a + T((255 - a) * m);
            if (update) A = static_cast<uint8_t>(a2);
            for (int ch = 0; ch < n; ++ch) {
              if (a == 0) { D(ch) = static_cast<uint8_t>(255 - T((255 - S(ch)) * m)); continue; }
              const int p = T(D(ch) * a);
              D(ch) = static_cast<uint8_t>(std::min(255, (p + T((DodgeQ(p, S(ch)) - p) * m)) * 255 / a2));
            }
          }
          break;
        }
        case 14: {
          const int a2 = a + R((255 - a) * m);
          if (update) A = static_cast<uint8_t>(a2);
          for (int ch = 0; ch < n; ++ch) {
            if (a == 0) { D(ch) = static_cast<uint8_t>(update ? 255 - R((255 - S(ch)) * m) : 255); continue; }
            // The mask goes in as the strength of Burn, so there is no separate Step. The backdrop
            // is weighted towards white, and the next line divides its distance from white by a2.
            const int b = Burn(S(ch), 255 - R((255 - D(ch)) * a), m);
            D(ch) = static_cast<uint8_t>(255 - std::min(255, (255 - b) * 255 / a2));
          }
          break;
        }
        case 15: {
          const int a2 = a + T((255 - a) * m);
          if (update) A = static_cast<uint8_t>(a2);
          for (int ch = 0; ch < n; ++ch)
            D(ch) = static_cast<uint8_t>(std::min(255, std::abs(R(D(ch) * a) - R(S(ch) * m)) * 255 / a2));
          break;
        }
        case 16: {
          const int a2 = a + R((255 - a) * m);
          if (update) A = static_cast<uint8_t>(a2);
          for (int ch = 0; ch < n; ++ch) {
            const int P = R(D(ch) * a);
            D(ch) = static_cast<uint8_t>(std::min(255, Step(P, X(S(ch), P), m) * 255 / a2));
          }
          break;
        }
        case 18: {
          const int a2 = a + T((255 - a) * m);
          if (update) A = static_cast<uint8_t>(a2);
          for (int ch = 0; ch < n; ++ch) {
            const int g = 255 - T((255 - D(ch)) * a);
            const int b = Step(g, std::max(0, S(ch) + g - 255), m);
            D(ch) = static_cast<uint8_t>(255 - std::min(255, (255 - b) * 255 / a2));
          }
          break;
        }
        case 19: {
          const int a2 = a + T((255 - a) * m);
          for (int ch = 0; ch < n; ++ch) {
            const int d = 255 - T((255 - D(ch)) * a);
            const int r = Step(d, std::min(255, 255 - S(ch) + d), m);
            const int q = (255 - r) * 255 / a2;
            // q can pass 255 when a2 is small, and 255 - q would then wrap in the cast to a byte,
            // so such values end at 0.
            D(ch) = static_cast<uint8_t>(q >= 256 ? 0 : 255 - q);
          }
          break;
        }
        // These modes work on the stored byte with no alpha weighting or division. Mode 24 alone
        // looks at alpha: over 0 it subtracts from white instead of from the stored colour.
        case 21: case 22: case 23: case 24: case 25: {
          if (update) A = static_cast<uint8_t>(a + T((255 - a) * m));
          for (int ch = 0; ch < n; ++ch) {
            const int b = D(ch), s = S(ch);
            int v;
            if (mode == 21) v = (n == 1 || n == 3 || n == 4) ? LinLightR(b, s, m) : LinLightT(b, s, m);
            else if (mode == 22) v = Pin(b, s, m);
            else if (mode == 23) v = Vivid(b, s, m);
            else if (mode == 24) v = a == 0 ? 255 - T(m * (255 - s)) : std::max(0, b - T(m * (255 - s)));
            else v = std::min(255, b + T(m * s));
            D(ch) = static_cast<uint8_t>(v);
          }
          break;
        }
        case 26: {
          if (update) A = static_cast<uint8_t>(a + T((255 - a) * m));
          // e stops at 254, so at full mask a trace of the destination remains: D 200 with S 100
          // gives 1 + 254 = 255, while D 100 with S 100 gives 0. The two parts together cannot
          // exceed 255.
          const int e = R(254 * m);
          for (int ch = 0; ch < n; ++ch)
            D(ch) = static_cast<uint8_t>(R(D(ch) * (255 - e)) + (S(ch) + D(ch) >= 256 ? e : 0));
          break;
        }
        default:
          break;
      }
    }
  (void)kG;
}

namespace {

// The component modes of the effect family on three channels: their own
// coverage table, the colour model over the destination premultiplied
// towards black, the stepped value turned back through the old alpha's
// column of the white table.
void EffectHslc(int mode, blendtest::EffectCase& e, int op, UInt32 flags, bool withMatte) {
  // The second flag bit counts only together with the first. With the first bit set, the matte
  // gives the coverage and the mask holds the colour back, by degrees if graded and otherwise only
  // at 255.
  const bool ko = flags & 1, graded = ko && (flags & 2);
  for (int y = 0; y < e.dst.height; ++y)
    for (int x = 0; x < e.dst.width; ++x) {
      const int mt = withMatte ? e.mt(x, y) : 0, mk = e.mk(x, y);
      uint8_t& A = e.a(x, y);
      const int a = A;
      int k = 0, a2 = a;
      bool colour = true;
      if (ko) {
        const int k0 = op * mt / 255;
        a2 = a + k0 * (255 - a) / 255;
        k = graded ? k0 * (255 - mk) / 255 : k0;
        colour = graded || mk != 255;
      } else if (withMatte) {
        if (mt == 0) continue;
        const int k0 = op * mt / 255;
        a2 = a + k0 * (255 - a) / 255;
        k = k0;
      } else {
        if (mk == 0) continue;
        // The mask decides how much alpha grows, but the colour below moves by the full op
        // wherever the mask is not 0.
        a2 = a + (op * mk / 255) * (255 - a) / 255;
        k = op;
      }
      A = static_cast<uint8_t>(a2);
      // Alpha is already stored at this point, so a pixel whose colour is held back still gains
      // coverage.
      if (!colour) continue;
      int P[3], u[3], r[3];
      for (int ch = 0; ch < 3; ++ch) P[ch] = R(e.dst.at(x, y, ch) * a), u[ch] = e.colour[static_cast<size_t>(ch)];
      Hslc(mode, P, u, r);
      // Dividing by the old alpha means that a pixel which started at alpha 0 gets colour 0, even
      // though its alpha has grown.
      for (int ch = 0; ch < 3; ++ch) e.dst.at(x, y, ch) = static_cast<uint8_t>(Wt(HslcStep(mode, P[ch], r[ch], k), a));
    }
}

}  // namespace

// Depends only on the absolute position, so callers add their tile origin and adjoining tiles
// share one pattern. Unsigned arithmetic makes the overflow and negative coordinates wrap in a
// defined way. The result lies in 0 to 16383, so the table needs 16384 entries.
int DissolvePosition(int x, int y) {
  const uint32_t s = static_cast<uint32_t>(y) * 1103515245u + 12345u;
  const uint32_t h = s >> 3;
  return static_cast<int>((((static_cast<uint32_t>(x) ^ h) * 1103515245u + 12345u) >> 3) & 16383u);
}

void EffectDissolve(blendtest::EffectCase& e, int left, int top, int op, UInt32 flags, const signed char* table) {
  const int n = e.dst.channels;
  if (n != 1 && n != 3 && n != 4) return;
  for (int y = 0; y < e.dst.height; ++y)
    for (int x = 0; x < e.dst.width; ++x) {
      const int mt = e.mt(x, y), mk = e.mk(x, y);
      int c;
      if (flags & 1) {
        if (mk == 255) continue;
        // Three channels round both products and the other layouts truncate them, which can move c
        // across a threshold.
        c = n == 3 ? R(R(op * mt) * (255 - mk)) : (op * mt / 255) * (255 - mk) / 255;
      } else {
        c = op * mt / 255;
      }
      // Needed because a threshold of 0 would pass the next test and paint a pixel with no
      // coverage.
      if (c == 0) continue;
      // Entries are signed, so the cast makes those below zero count as 128 to 255. A pixel is
      // painted when its threshold is at most c, so c == 255 paints all of them, in full colour
      // and at alpha 255.
      if (static_cast<uint8_t>(table[DissolvePosition(left + x, top + y)]) > c) continue;
      e.a(x, y) = 255;
      for (int ch = 0; ch < n; ++ch) e.dst.at(x, y, ch) = e.colour[static_cast<size_t>(ch)];
    }
}

void InnerDissolve(blendtest::EffectCase& e, int left, int top, int op, bool invert, const signed char* table) {
  const int n = e.dst.channels;
  if (n != 1 && n != 3 && n != 4) return;
  for (int y = 0; y < e.dst.height; ++y)
    for (int x = 0; x < e.dst.width; ++x) {
      const int mk = e.mk(x, y);
      if (mk == 0) continue;
      const int mp = invert ? 255 - e.mt(x, y) : e.mt(x, y);
      // Here the mask scales the coverage where EffectDissolve uses it to hold paint back: op 255,
      // matte 128 and mask 128 give 64.
      const int c = mk * (op * mp / 255) / 255;
      if (c == 0) continue;
      if (static_cast<uint8_t>(table[DissolvePosition(left + x, top + y)]) > c) continue;
      e.a(x, y) = 255;
      for (int ch = 0; ch < n; ++ch) e.dst.at(x, y, ch) = e.colour[static_cast<size_t>(ch)];
    }
}

void Effect(int mode, blendtest::EffectCase& e, int op, UInt32 flags, bool withMatte) {
  const int n = e.dst.channels;
  if (n != 1 && n != 3 && n != 4) return;
  if (mode >= 3 && mode <= 6) {
    // One channel blends as normal; four go through the colour services,
    // which this reference does not model.
    if (n == 1) Effect(0, e, op, flags, withMatte);
    else if (n == 3) EffectHslc(mode, e, op, flags, withMatte);
    return;
  }
  const bool ko = flags & 1, graded = ko && (flags & 2);
  for (int y = 0; y < e.dst.height; ++y)
    for (int x = 0; x < e.dst.width; ++x) {
      const int mt = withMatte ? e.mt(x, y) : 0, mk = e.mk(x, y);
      uint8_t& A = e.a(x, y);
      const int a = A;
      auto D = [&](int ch) -> uint8_t& { return e.dst.at(x, y, ch); };
      auto u = [&](int ch) { return static_cast<int>(e.colour[static_cast<size_t>(ch)]); };
      // Coverage by variant; skip rules of each mode.
      int k0 = 0, k = 0;
      bool alphaUp = false, colour = false;
      // In a knock-out these modes rewrite the colour even at strength 0. That is not a no-op,
      // because weighting and dividing back loses precision: in mode 8, colour 100 at alpha 10
      // becomes 4 and returns as 102.
      const bool zeroKO = mode == 8 || mode == 12 || mode == 13 || mode == 14 || mode == 10 || mode == 11 ||
                          mode == 15 || mode == 16 || mode >= 21 || (mode == 7 && n == 1);
      if (graded) {
        k0 = op * mt / 255, alphaUp = true, k = k0 * (255 - mk) / 255, colour = zeroKO || k > 0;
      } else if (ko) {
        // Without grading the mask is a switch: any value below 255 lets the full k0 through.
        k0 = op * mt / 255, alphaUp = true, k = k0, colour = mk < 255 && (zeroKO || k0 > 0);
      } else if (withMatte) {
        k0 = k = op * mt / 255;
        // For these one-channel modes the matte itself decides, so a matte so small that k0
        // truncates to 0 still rewrites the pixel.
        const bool oneMatte = n == 1 && (mode == 10 || mode == 11 || mode == 15 || mode == 16);
        alphaUp = colour = oneMatte ? mt != 0 : k0 != 0;
      } else {
        if (mk != 0 && op != 0) k0 = op * mk / 255, k = op, alphaUp = colour = true;
      }
      // Exclusion's three-channel knock-out leaves a pixel of matte 0 alone.
      if (mode == 16 && n == 3 && ko && mt == 0) continue;
      if (mode == 7 && n == 4 && ko) {
        // Leaves before alpha is stored, so a fully masked pixel keeps its alpha as well; other
        // knock-outs may raise alpha where colour is masked out.
        if (mk == 255) continue;
        colour = true;
      }
      if (mode == 7 && n == 4 && !ko) {
        // The two unrolled four-channel kernels.
        if (withMatte) {
          k = op == 255 ? mt : op * mt / 255;
          if (k == 0) continue;
          const int a2 = a + R((255 - a) * k);
          A = static_cast<uint8_t>(a2);
          for (int ch = 0; ch < 4; ++ch)
            D(ch) = static_cast<uint8_t>(Bt(R((255 - R((255 - D(ch)) * a)) * (255 - R((255 - u(ch)) * k))), a2));
        } else {
          if (mk == 0 || op == 0) continue;
          // Only alpha follows the mask; the colour product below uses op alone.
          const int kk = op == 255 ? mk : op * mk / 255;
          const int a2 = a + R((255 - a) * kk);
          A = static_cast<uint8_t>(a2);
          for (int ch = 0; ch < 4; ++ch)
            D(ch) = static_cast<uint8_t>(Bt(R((255 - R((255 - D(ch)) * a)) * (255 - R((255 - u(ch)) * op))), a2));
        }
        continue;
      }
      if (!alphaUp && !colour) continue;
      bool roundGain = false;
      if (mode == 0) roundGain = !ko && !(withMatte && n == 1);
      const int a2 = alphaUp ? a + (roundGain ? R((255 - a) * k0) : T((255 - a) * k0)) : a;
      // Stored before the colour test so that coverage grows even where the colour stays. The
      // modes below still weight by the old a, and several divide by it too, which gives colour 0
      // over alpha 0.
      A = static_cast<uint8_t>(a2);
      if (!colour) continue;
      for (int ch = 0; ch < n; ++ch) {
        const int d0 = D(ch), c = u(ch);
        int v = d0;
        switch (mode) {
          case 0: {
            const int g = 255 - R((255 - d0) * a);
            const int t = (c - g) * k + 128;
            v = Bt(g + fdiv(t + fdiv(t, 256), 256), a2);
            break;
          }
          case 1: case 2: {
            int p = R(d0 * a);
            if (mode == 1 ? c <= p : p <= c) {
              const int t = (c - p) * k + 128;
              p += fdiv(t + fdiv(t, 256), 256);
            }
            v = Wt(p, a);
            break;
          }
          case 7: {
            const int g = 255 - R((255 - d0) * a);
            int r;
            // Of three channels the first two round and the third truncates; one channel truncates
            // as well.
            if (n == 3 && ch < 2) r = R(g * (255 - R((255 - c) * k)));
            else r = T(g * (255 - T((255 - c) * k)));
            v = Bt(r, a2);
            break;
          }
          case 8: {
            const int d = R(d0 * a);
            const int add = n == 4 ? R(R((255 - d) * c) * k) : T(T((255 - d) * c) * k);
            v = Wt(d + add, a2);
            break;
          }
          case 13: {
            const int p = R(d0 * a);
            v = Wt(p + T((DodgeQ(p, c) - p) * k), a);
            break;
          }
          case 14: {
            const int p = R(d0 * a);
            int r = p;
            // White on either side leaves the weighted backdrop alone. yv reaches 0 only for c ==
            // 0 at full strength, and that is answered with black before the division.
            if (c != 255 && p != 255) {
              const int yv = 255 - T((255 - c) * k);
              r = yv == 0 ? 0 : 255 - std::min(255, (255 - p) * 255 / yv);
            }
            v = Wt(r, a);
            break;
          }
          case 10: case 11: {
            const int g = R(d0 * a);
            int r = Step(g, mode == 10 ? OE(g, c) : HL(c, g), k);
            if (mode == 11 && r == 1) r = 0;
            v = Wt(r, a);
            break;
          }
          case 12: {
            const int p = R(d0 * a);
            // The colour is weighted by the new alpha before its half is chosen: c 200 at a2 128
            // becomes 100 and darkens. U then divides by the same a2, hence the test for 0.
            const int J = T(c * a2);
            const int r = J <= 127 ? p - T(T((255 - 2 * J) * SoftDarken(p)) * k)
                                   : p + T(T((2 * J - 256) * SoftLighten(p)) * k);
            v = a2 == 0 ? 0 : U(r, a2);
            break;
          }
          case 15: v = Wt(std::abs(R(d0 * a) - T(c * k)), a); break;
          case 16: v = Wt(Step(R(d0 * a), X(c, R(d0 * a)), k), a); break;
          case 21: v = LinLightR(d0, c, k); break;
          case 22: v = Pin(d0, c, k); break;
          case 23: v = Vivid(d0, c, k); break;
          case 24: v = std::max(0, d0 - T(k * (255 - c))); break;
          case 25: v = std::min(255, d0 + T(k * c)); break;
          default: break;
        }
        D(ch) = static_cast<uint8_t>(v);
      }
    }
}

// Blends inside existing coverage: alpha is neither changed nor used as a weight, so the stored
// bytes are blended as they are. The mask mostly acts as a gate, and the matte, inverted on
// request, gives the strength.
void Inner(int mode, blendtest::EffectCase& e, int op, bool invert) {
  const int n = e.dst.channels;
  if (n != 1 && n != 3 && n != 4) return;
  if (mode >= 3 && mode <= 6) {
    if (n == 1) {
      Inner(0, e, op, invert);
      return;
    }
    if (n != 3) return;
    for (int y = 0; y < e.dst.height; ++y)
      for (int x = 0; x < e.dst.width; ++x) {
        if (e.mk(x, y) == 0) continue;
        const int k = op * (invert ? 255 - e.mt(x, y) : e.mt(x, y)) / 255;
        int b[3], u[3], r[3];
        for (int ch = 0; ch < 3; ++ch) b[ch] = e.dst.at(x, y, ch), u[ch] = e.colour[static_cast<size_t>(ch)];
        Hslc(mode, b, u, r);
        for (int ch = 0; ch < 3; ++ch) e.dst.at(x, y, ch) = static_cast<uint8_t>(HslcStep(mode, b[ch], r[ch], k));
      }
    return;
  }
  for (int y = 0; y < e.dst.height; ++y)
    for (int x = 0; x < e.dst.width; ++x) {
      const int g = e.mk(x, y);
      if (g == 0) continue;
      const int mp = invert ? 255 - e.mt(x, y) : e.mt(x, y);
      const int k = op * mp / 255;
      // Mode 12 uses the rounded strength both here and below, so a product that truncates to 0
      // but rounds to 1 still blends.
      if (mode == 12 && R(op * mp) == 0) continue;
      for (int ch = 0; ch < n; ++ch) {
        uint8_t& Dr = e.dst.at(x, y, ch);
        const int D = Dr, u = e.colour[static_cast<size_t>(ch)];
        int v = D;
        switch (mode) {
          case 0: { const int t = (u - D) * k + 128; v = D + fdiv(t + fdiv(t, 256), 256); break; }
          case 1: case 2:
            if (mode == 1 ? u <= D : D <= u) { const int t = (u - D) * k + 128; v = D + fdiv(t + fdiv(t, 256), 256); }
            break;
          case 7:
            if (n == 1) v = R(D * (255 - T(k * (255 - u))));
            else if (n == 3 && ch == 2) v = T(D * (255 - T((255 - u) * k)));
            else v = R(D * (255 - R((255 - u) * k)));
            break;
          // Four channels take the rounded strength and the others the truncated k; the remaining
          // products round for every layout.
          case 8: { const int kk = n == 4 ? R(op * mp) : k; v = D + R(R(u * kk) * (255 - D)); break; }
          case 10: v = Step(D, OE(D, u), k); break;
          case 11: v = Step(D, HL(u, D), k); if (v == 1) v = 0; break;
          case 12: {
            const int kk = R(op * mp);
            // The one mode here in which the mask weights the colour instead of only gating it.
            // Channel 0 rounds that product and the others truncate, which can put equal colour
            // bytes on different sides of 127.
            const int uu = ch == 0 ? R(e.colour[0] * g) : T(u * g);
            v = uu <= 127 ? D - T(kk * T((255 - 2 * uu) * SoftDarken(D))) : D + T(kk * T((2 * uu - 256) * SoftLighten(D)));
            break;
          }
          case 13: v = D + T((DodgeQ(D, u) - D) * k); break;
          case 14:
            if (u != 255 && D != 255) { const int yv = 255 - T((255 - u) * k); v = yv == 0 ? 0 : 255 - std::min(255, (255 - D) * 255 / yv); }
            break;
          case 15: v = std::abs(D - T(u * k)); break;
          case 16: v = Step(D, X(u, D), k); break;
          case 21: v = LinLightR(D, u, k); break;
          case 22: v = Pin(D, u, k); break;
          case 23: v = Vivid(D, u, k); break;
          case 24: v = std::max(0, D - T(k * (255 - u))); break;
          case 25: v = std::min(255, D + T(k * u)); break;
          default: break;
        }
        Dr = static_cast<uint8_t>(v);
      }
    }
}

}  // namespace blendref
