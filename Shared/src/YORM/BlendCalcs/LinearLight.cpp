// Linear light: adds twice the blend value minus 256 to the backdrop.  The
// coverage scales 2s - 255, so s = 128 lowers a channel by one under partial
// coverage.  One, three and four channels use the rounded division; the
// loop for other channel counts truncates.
#include "BlendCalcs/LinearFamily.h"

using namespace blendcalc;

namespace {
// Blends the whole frame with the rounded rule. Both template arguments are fixed at compile time,
// and alpha is touched only where update is true, so the plain forms can pass nullptr for it.
template <int channels, bool update>
void LinearLightKernel(SInt32 width, SInt32 height, SInt32 sourceRowBytes, SInt32 sourcePlaneBytes,
                       SInt32 destinationRowBytes, SInt32 destinationPlaneBytes, const unsigned char* source,
                       unsigned char* destination, const unsigned char* mask, unsigned char* alpha) {
  for (SInt32 y = 0; y < height; ++y) {
    for (SInt32 x = 0; x < width; ++x) {
      const int32_t m = mask[x];
      // The skip is part of the result: LinearLightRounded returns b - 1 for a coverage of 0, so
      // without it every uncovered pixel above 0 would darken by one.
      if (m == 0) continue;
      if (update) alpha[x] = static_cast<unsigned char>(alpha[x] + tdiv((255 - alpha[x]) * m));
      for (int c = 0; c < channels; ++c) {
        unsigned char& D = destination[x + c * destinationPlaneBytes];
        // D = 200 and a source of 200 at full coverage give 344, stored as 255. The new alpha
        // stored above has no effect on the colour.
        D = clamp255(LinearLightRounded(D, source[x + c * sourcePlaneBytes], m));
      }
    }
    // The mask and alpha planes step by the destination's row bytes, so both must be laid out with
    // that stride; only the source has its own.
    source += sourceRowBytes;
    destination += destinationRowBytes;
    mask += destinationRowBytes;
    if (update) alpha += destinationRowBytes;
  }
}
}  // namespace

// One channel needs no plane strides, since c stays 0 in the kernel, so both are passed as 0.
void linearlight1Channel(SInt32 w, SInt32 h, SInt32 srb, SInt32 drb, const unsigned char* s, unsigned char* d,
                         const unsigned char* m) {
  LinearLightKernel<1, false>(w, h, srb, 0, drb, 0, s, d, m, nullptr);
}
void linearlight1ChannelUpdateCumulative(SInt32 w, SInt32 h, SInt32 srb, SInt32 drb, const unsigned char* s,
                                         unsigned char* d, const unsigned char* m, unsigned char* a) {
  LinearLightKernel<1, true>(w, h, srb, 0, drb, 0, s, d, m, a);
}
// The channels are separate planes: channel c of a pixel lies c * spb bytes after its first
// channel in the source and c * dpb bytes after it in the destination.
void linearlight3Channels(SInt32 w, SInt32 h, SInt32 srb, SInt32 spb, SInt32 drb, SInt32 dpb, const unsigned char* s,
                          unsigned char* d, const unsigned char* m) {
  LinearLightKernel<3, false>(w, h, srb, spb, drb, dpb, s, d, m, nullptr);
}
void linearlight3ChannelsUpdateCumulative(SInt32 w, SInt32 h, SInt32 srb, SInt32 spb, SInt32 drb, SInt32 dpb,
                                          const unsigned char* s, unsigned char* d, const unsigned char* m,
                                          unsigned char* a) {
  LinearLightKernel<3, true>(w, h, srb, spb, drb, dpb, s, d, m, a);
}
void linearlight4Channels(SInt32 w, SInt32 h, SInt32 srb, SInt32 spb, SInt32 drb, SInt32 dpb, const unsigned char* s,
                          unsigned char* d, const unsigned char* m) {
  LinearLightKernel<4, false>(w, h, srb, spb, drb, dpb, s, d, m, nullptr);
}
void linearlight4ChannelsUpdateCumulative(SInt32 w, SInt32 h, SInt32 srb, SInt32 spb, SInt32 drb, SInt32 dpb,
                                          const unsigned char* s, unsigned char* d, const unsigned char* m,
                                          unsigned char* a) {
  LinearLightKernel<4, true>(w, h, srb, spb, drb, dpb, s, d, m, a);
}

namespace {
// The truncated rule has a wide mode of its own, apart from the wide::kLinearLight used for one,
// three and four channels.
const wide::Mode kWideTruncated = wide::kLinearLightTruncated;
}  // namespace

void blendmodes::linearlight(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask,
                             bool update) {
  // The wide body takes the whole blocks of sixteen where it is in use, and
  // the kernels below the columns after them.
  const LayerFrame whole = MakeLayerFrame(source, destination, mask);
  const bool rounded = whole.channels == 1 || whole.channels == 3 || whole.channels == 4;
  // For other channel counts the frame goes on whole, because StoredValueLayer runs the wide body
  // itself; running one here too would blend those blocks twice.
  const LayerFrame f = rounded ? WideModeRuns(wide::kLinearLight, update, whole) : whole;
  switch (f.channels) {
    case 1:
      if (update) linearlight1ChannelUpdateCumulative(f.width, f.height, f.sourceRowBytes, f.destinationRowBytes, f.source, f.destination, f.mask, f.alpha);
      else linearlight1Channel(f.width, f.height, f.sourceRowBytes, f.destinationRowBytes, f.source, f.destination, f.mask);
      return;
    case 3:
      if (update) linearlight3ChannelsUpdateCumulative(f.width, f.height, f.sourceRowBytes, f.sourcePlaneBytes, f.destinationRowBytes, f.destinationPlaneBytes, f.source, f.destination, f.mask, f.alpha);
      else linearlight3Channels(f.width, f.height, f.sourceRowBytes, f.sourcePlaneBytes, f.destinationRowBytes, f.destinationPlaneBytes, f.source, f.destination, f.mask);
      return;
    case 4:
      if (update) linearlight4ChannelsUpdateCumulative(f.width, f.height, f.sourceRowBytes, f.sourcePlaneBytes, f.destinationRowBytes, f.destinationPlaneBytes, f.source, f.destination, f.mask, f.alpha);
      else linearlight4Channels(f.width, f.height, f.sourceRowBytes, f.sourcePlaneBytes, f.destinationRowBytes, f.destinationPlaneBytes, f.source, f.destination, f.mask);
      return;
    default:
      // This takes the original arguments instead of f, since StoredValueLayer builds its own
      // frame. The lambda drops the old alpha, which linear light does not use.
      StoredValueLayer(source, destination, mask, update, f.channels,
                       [](int32_t D, int32_t S, int32_t m, int32_t) { return LinearLightTruncated(D, S, m); },
                       &kWideTruncated);
  }
}
namespace {
// The effects and inner effects use the rounded rule alone: their entries act on one, three and
// four channels, the same counts that the layer entry rounds.
auto MakeRule() { return LinearLightRounded; }
}  // namespace

// The two spellings matter: the variant kernels get names such as linearLight4ChanKO, while the
// entries are fxblendmodes::linearlight and fxblendmodes::ovrlinearlight.
KELVANE_STORED_VALUE_KERNELS(linearlight, linearLight, MakeRule)
