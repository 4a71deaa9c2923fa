/*
 * Rewrites a mask channel row by row from colour channels. The three entry points only choose the
 * source kind and key order; Adapt checks the keys and depths before anything is written, then
 * reads one row per input, computes a mask byte per pixel and stores the row. RGB and CMYK go
 * through an inverted luminance, while grey values are used as they stand. The optional seed fill
 * comes last, as it works on the finished mask.
 */
#include "channels/MaskAdapters.h"

#include <algorithm>
#include <vector>

#include "channels/ChannelStoreSupport.h"
#include "channels/ScratchObj.h"
#include "foundation/CException.h"

namespace {

enum class Source { kRGB, kCMYK, kGrey };

// 255 everywhere but for the two darkest inputs.
struct ThresholdTable {
  unsigned char t[256];
  // For RGB and CMYK the index is the inverted luminance, so only luminances 254 and 255 give 0.
  ThresholdTable() {
    std::fill(std::begin(t), std::end(t), 255);
    t[0] = t[1] = 0;
  }
};

// The weights add up to 16384, or 2 to the 14th, and 8192 rounds to nearest, so white gives
// exactly 255 and nothing passes it. Pure red gives (4915 x 255 + 8192) >> 14 = 76.
unsigned char Luminance(SInt32 r, SInt32 g, SInt32 b) {
  return static_cast<unsigned char>((4915 * r + 9667 * g + 1802 * b + 8192) >> 14);
}

SInt32 Adapt(ScratchObj& store, Source kind, const std::vector<SInt32>& inputs, SInt32 mask, TMaskAdapter adapter) {
  // Answered before the keys are looked at, so they need not exist for this adapter.
  if (adapter == kMaskAdapterNone) return kIENoError;
  if (!store.HasChannel(mask)) return ChannelUnknown(mask, "AdaptMask");
  for (SInt32 key : inputs) {
    if (!store.HasChannel(key)) return ChannelUnknown(key, "AdaptMask");
    if (store.GetChannelDepth(key) != 8) return kIEUnsupportedMode;
  }
  if (store.GetChannelDepth(mask) != 8) return kIEUnsupportedMode;

  return channelstore::InFamily("AdaptMask", [&]() -> SInt32 {
    const SInt32 width = store.GetChannelWidth(mask);
    const SInt32 height = store.GetChannelHeight(mask);
    // One row per input and one for the output, 16-byte multiples.
    const SInt32 rowBytes = SInt32((SInt64(width) + 15) & ~SInt64(15));
    // Allocated once and reused for every row. A width of 100 gives rows of 112 bytes, of which
    // the loop below uses the first 100.
    std::vector<std::vector<unsigned char>> rows(inputs.size(), std::vector<unsigned char>(size_t(rowBytes)));
    std::vector<unsigned char> out(static_cast<size_t>(rowBytes));
    const ThresholdTable threshold;
    const bool useThreshold = adapter == kMaskAdapterThreshold;

    for (SInt32 y = 0; y < height; ++y) {
      // The mask's size sets the rectangle for the inputs as well.
      const CRect line(y, 0, y + 1, width);
      for (size_t i = 0; i < inputs.size(); ++i) {
        const SInt32 result = store.GetChannelFromRect(rows[i].data(), rowBytes, line, rowBytes, inputs[i]);
        // The black plate's read result of a CMYK source is not looked at.
        const bool counted = !(kind == Source::kCMYK && i == 3);
        if (result != kIENoError && counted) return result;
      }
      for (SInt32 x = 0; x < width; ++x) {
        unsigned char value = 0;
        switch (kind) {
          case Source::kRGB: {
            const unsigned char inverse = static_cast<unsigned char>(255 - Luminance(rows[0][x], rows[1][x], rows[2][x]));
            value = useThreshold ? threshold.t[inverse] : inverse;
            break;
          }
          case Source::kCMYK: {
            // Samples hold 255 for no ink, so each is inverted before black is added, and the sum
            // is capped at full ink. Cyan 200 with black 230 gives 55 + 25 = 80 and red 175; cyan
            // 50 with black 100 gives 360, capped to 255, and red 0.
            const SInt32 k = 255 - rows[3][x];
            const SInt32 r = 255 - std::min<SInt32>(255, (255 - rows[0][x]) + k);
            const SInt32 g = 255 - std::min<SInt32>(255, (255 - rows[1][x]) + k);
            const SInt32 b = 255 - std::min<SInt32>(255, (255 - rows[2][x]) + k);
            const unsigned char inverse = static_cast<unsigned char>(255 - Luminance(r, g, b));
            value = useThreshold ? threshold.t[inverse] : inverse;
            break;
          }
          case Source::kGrey:
            value = useThreshold ? threshold.t[rows[0][x]] : rows[0][x];
            break;
        }
        out[size_t(x)] = value;
      }
      const SInt32 written = store.SetChannelFromRect(out.data(), rowBytes, width, line, mask, false);
      // Rows stored before the failure stay rewritten.
      if (written != kIENoError) return written;
    }
    if (adapter == kMaskAdapterPlainWithSeedFill) {
      // The white background connected to the top-left corner (mask 0
      // there) becomes fully marked.
      store.SeedFill(CRect(0, 0, height, width), mask, mask, 0, 0, 1);
    }
    return kIENoError;
  });
}

}  // namespace

SInt32 AdaptRGBMask(ScratchObj& store, SInt32 red, SInt32 green, SInt32 blue, SInt32 mask, TMaskAdapter adapter) {
  return Adapt(store, Source::kRGB, {red, green, blue}, mask, adapter);
}

SInt32 AdaptCMYKMask(ScratchObj& store, SInt32 cyan, SInt32 magenta, SInt32 yellow, SInt32 black, SInt32 mask,
                     TMaskAdapter adapter) {
  // Black must stay fourth: Adapt picks it out by that index, both in the ink sum and when it
  // skips the read result.
  return Adapt(store, Source::kCMYK, {cyan, magenta, yellow, black}, mask, adapter);
}

SInt32 AdaptGreyscaleMask(ScratchObj& store, SInt32 grey, SInt32 mask, TMaskAdapter adapter) {
  return Adapt(store, Source::kGrey, {grey}, mask, adapter);
}
