// One seeded random comparison of every kernel with the plain reference:
// modes, families, channel counts 1 to 5, widths below and above 16,
// strides, masks and alphas.  The first case that differs is reported with
// everything needed to replay it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>

#include "BlendReference.h"
#include "BlendTestSupport.h"

using namespace blendtest;

namespace {

// About a quarter of the draws are forced to 0 or 255, the ends where coverage is nil or full. The
// other draws take a second value from the generator, so the number of values consumed depends on
// the first one.
uint8_t Biased(std::mt19937& rng) {
  const uint32_t r = rng() % 8;
  if (r == 0) return 0;
  if (r == 1) return 255;
  return static_cast<uint8_t>(rng());
}

// Four channels are bound as CMYK except for modes 3 to 6, the component modes, which get
// multichannel instead. Two and five channels fall through to multichannel for every mode.
PixelMode ModeFor(int channels, int blendMode) {
  if (channels == 1) return kImageModeGrayScale;
  if (channels == 3) return kImageModeRGBColor;
  if (channels == 4) return (blendMode >= 3 && blendMode <= 6) ? kImageModeMultichannel : kImageModeCMYKColor;
  return kImageModeMultichannel;
}

TEST(RandomComparison, EveryKernelMatchesTheReference) {
  // Each list holds only mode numbers that its branch below can run. Mode 9 is missing here but
  // present in the two effect lists, where it takes its own path.
  const int layerModes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 18, 19, 21, 22, 23, 24, 25, 26};
  // Dissolve (9) has a signature of its own in both effect families.
  const int effectModes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 21, 22, 23, 24, 25};
  const int innerModes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 21, 22, 23, 24, 25};
  // Indexed directly by mode number, so the order of the entries matters. The null slots are 9,
  // which is dispatched before the table is read, and 17 to 20, which effectModes does not
  // contain. A mode added to that list needs its entry here first.
  const EffectBlendProc fx[26] = {fxblendmodes::normal,     fxblendmodes::darken,     fxblendmodes::lighten,
                                  fxblendmodes::hue,        fxblendmodes::saturation, fxblendmodes::colour,
                                  fxblendmodes::luminosity, fxblendmodes::multiply,   fxblendmodes::screen,
                                  nullptr,                  fxblendmodes::overlay,    fxblendmodes::hardlight,
                                  fxblendmodes::softlight,  fxblendmodes::colordodge, fxblendmodes::colorburn,
                                  fxblendmodes::difference, fxblendmodes::exclusion,  nullptr,
                                  nullptr,                  nullptr,                  nullptr,
                                  fxblendmodes::linearlight, fxblendmodes::pinlight,  fxblendmodes::vividlight,
                                  fxblendmodes::linearburn, fxblendmodes::lineardodge};
  // Same indexing and same null slots as fx, paired with innerModes.
  const InnerEffectBlendProc inner[26] = {
      fxblendmodes::ovrnormal,     fxblendmodes::ovrdarken,     fxblendmodes::ovrlighten,
      fxblendmodes::ovrhue, fxblendmodes::ovrsaturation, fxblendmodes::ovrcolour, fxblendmodes::ovrluminosity,
      fxblendmodes::ovrmultiply,   fxblendmodes::ovrscreen,     nullptr,
      fxblendmodes::ovroverlay,    fxblendmodes::ovrhardlight,  fxblendmodes::ovrsoftlight,
      fxblendmodes::ovrcolordodge, fxblendmodes::ovrcolorburn,  fxblendmodes::ovrdifference,
      fxblendmodes::ovrexclusion,  nullptr, nullptr, nullptr, nullptr,
      fxblendmodes::ovrlinearlight, fxblendmodes::ovrpinlight,  fxblendmodes::ovrvividlight,
      fxblendmodes::ovrlinearburn, fxblendmodes::ovrlineardodge};
  // The standard fixes the output of mt19937 for a given seed, and values are reduced with % and &
  // rather than with distributions, whose results vary between libraries. Adding, removing or
  // reordering a draw changes every later case, so an iteration number from an old report then no
  // longer names the same case.
  std::mt19937 rng(0x4B454C56u);
  for (int iteration = 0; iteration < 3000; ++iteration) {
    // Families take turns: remainder 0 is a layer kernel, 1 an effect kernel and 2 an inner effect
    // kernel.
    const int family = iteration % 3;
    const int channels = 1 + static_cast<int>(rng() % 5);
    // The widths sit on both sides of 16 and 32, so work done in blocks of 16 meets no remainder,
    // a remainder of one, and longer ones such as 45 = 2 * 16 + 13.
    const int widths[] = {1, 3, 7, 15, 16, 17, 31, 32, 33, 45};
    const int w = widths[rng() % 10], h = 1 + static_cast<int>(rng() % 4);
    // Padding is 0, 5 or 10, so row strides are not always a neat multiple.
    const int pad = static_cast<int>(rng() % 3) * 5;
    std::ostringstream where;
    if (family == 0) {
      const int mode = layerModes[rng() % std::size(layerModes)];
      const bool update = rng() & 1;
      LayerCase c(w, h, channels, static_cast<int>(rng() % 4), pad);
      for (auto& v : c.src.data) v = static_cast<uint8_t>(rng());
      for (auto& v : c.dst.data) v = static_cast<uint8_t>(rng());
      for (auto& v : c.mask) v = Biased(rng);
      // A third of the cases composite over an opaque background.
      const bool opaque = rng() % 3 == 0;
      for (auto& v : c.alpha) v = opaque ? 255 : Biased(rng);
      const PixelMode pm = ModeFor(channels, mode);
      // Full opacity is drawn in at least half of the cases; the rest take any value from 0 to
      // 255.
      c.Bind(pm, (rng() & 1) ? 255 : static_cast<int>(rng() % 256));
      // Hidden channels (overlay and soft light blend the blank value).
      const bool hslc = mode >= 3 && mode <= 6;
      // The highest bit stands for the first channel. A shift of 1 clears 0x40000000 and hides the
      // second one. With one or two channels the cleared bit can lie past the last channel, which
      // leaves all of them visible.
      if (!hslc && (rng() & 3) == 0) c.d.visibleChannels = 0xFFFFFFFFu & ~(0x80000000u >> (rng() % 3));
      // Copied after every buffer is filled and before either side runs, so both start from the
      // same bytes. The copy is bound with the opacity already drawn, not a new one, and gets its
      // channel visibility after Bind so that the drawn value is the one that counts.
      LayerCase expected = c;
      expected.Bind(pm, c.s.opacity);
      expected.d.visibleChannels = c.d.visibleChannels;
      blendref::Layer(mode, expected, update, pm);
      c.Run(LayerBlendProcFor(mode), update);
      where << "layer mode " << mode << " channels " << channels << " " << w << "x" << h << " update " << update
            << " iteration " << iteration;
      // Whole buffers are compared, so a byte changed outside the blended pixels fails too. The
      // assertion ends the test at the first difference, and the iteration number in the message
      // leads back to the case.
      ASSERT_EQ(c.dst.data, expected.dst.data) << where.str();
      ASSERT_EQ(c.alpha, expected.alpha) << where.str();
    } else {
      const bool isInner = family == 2;
      const int mode = isInner ? innerModes[rng() % std::size(innerModes)] : effectModes[rng() % std::size(effectModes)];
      EffectCase e(w, h, channels, pad);
      for (auto& v : e.dst.data) v = static_cast<uint8_t>(rng());
      for (auto& v : e.matte) v = Biased(rng);
      for (auto& v : e.mask) v = Biased(rng);
      for (auto& v : e.alpha) v = Biased(rng);
      for (auto& v : e.colour) v = Biased(rng);
      const int opacity = (rng() & 1) ? 255 : static_cast<int>(rng() % 256);
      // The component modes convert four channels through the colour
      // services, which the reference does not model.
      if (mode >= 3 && mode <= 6 && channels == 4) continue;
      // The reference works on this copy and the kernel on e, both from identical input.
      EffectCase expected = e;
      // Mode 9 must be caught here, before inner[mode] or fx[mode] would yield a null pointer.
      if (mode == 9) {
        // The dissolve kernels take a rectangle in absolute coordinates.
        const int left = static_cast<int>(rng() % 2000) - 1000, top = static_cast<int>(rng() % 2000) - 1000;
        // The reference reads the same table as the kernels. This comparison therefore judges how
        // the pattern is applied, not its contents.
        const signed char* table = DissolveLookupTable();
        if (isInner) {
          const bool invert = rng() & 1;
          blendref::InnerDissolve(expected, left, top, opacity, invert, table);
          fxblendmodes::ovrdissolve(left, top, left + w, top + h, e.matte.data(), e.matteRowBytes, e.dst.base(),
                                    e.dst.rowBytes, e.dst.planeBytes, opacity, channels, e.colour.data(),
                                    e.alpha.data(), e.mask.data(), e.maskRowBytes, invert);
          where << "inner dissolve invert " << invert;
        } else {
          const UInt32 flags = static_cast<UInt32>(rng() % 4);
          blendref::EffectDissolve(expected, left, top, opacity, flags, table);
          fxblendmodes::dissolve(left, top, left + w, top + h, e.matte.data(), e.matteRowBytes, e.dst.base(),
                                 e.dst.rowBytes, e.dst.planeBytes, opacity, channels, e.colour.data(),
                                 e.alpha.data(), e.mask.data(), e.maskRowBytes, flags);
          where << "effect dissolve flags " << flags;
        }
        where << " at " << left << "," << top;
      } else if (isInner) {
        const bool invert = rng() & 1;
        blendref::Inner(mode, expected, opacity, invert);
        e.RunInner(inner[mode], opacity, invert);
        where << "inner mode " << mode << " invert " << invert;
      } else {
        const UInt32 flags = static_cast<UInt32>(rng() % 4);
        // Flag bit 0 forces a matte. Without that bit a further draw decides, so a case without a
        // matte has flags 0 or 2.
        const bool withMatte = (flags & 1) || (rng() & 1);
        blendref::Effect(mode, expected, opacity, flags, withMatte);
        e.Run(fx[mode], opacity, flags, withMatte);
        where << "effect mode " << mode << " flags " << flags << " matte " << withMatte;
      }
      where << " channels " << channels << " " << w << "x" << h << " opacity " << opacity << " iteration "
            << iteration;
      // Colour and accumulated alpha must both match exactly; there is no tolerance as there is
      // against outside peers.
      ASSERT_EQ(e.dst.data, expected.dst.data) << where.str();
      ASSERT_EQ(e.alpha, expected.alpha) << where.str();
    }
  }
}

}  // namespace
