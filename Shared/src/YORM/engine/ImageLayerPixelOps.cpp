// The image layer's operations on its pixels as a whole: blend-if ranges,
// the grey to CMYK switch, scaling, rotation and transforms, replacement of
// all pixels from a source, loading a document layer's channels and a
// rectangle read masked by the matte.
#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "channels/ie_debuggingException.h"
#include "engine/CImageLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "foundation/CMatrix.h"
#include "foundation/MemoryServices.h"
#include "foundation/TInterfacePtr.h"
#include "foundation/Utilities.h"
#include "pixels/CImageScaler.h"
#include "pixels/CTile.h"

namespace {

// Works on a layer through two kinds of state: the channel keys in mKeys and the bounds stored
// beside them, with the pixels themselves held in the engine's channel store. The blend-if
// functions only lower an existing coverage mask by table lookups. ModeSwitch and ReplacePixels
// fill new channels on the side and put their keys into the list late, so a failure during the
// transfer costs nothing the layer already has. ReplacePixels first tests the source's mode
// against a bit map, then copies tiles directly or through a two-pass scaler, depending on the
// resolutions. GetImage writes to the caller's buffer only.
SInt32 Trunc(double v) { return effectutil::TruncToSInt32(v); }

// Mode 0 is the highest bit and mode 31 the lowest, so mode 2 gives 0x20000000. A mode outside 0
// to 31 would make the shift undefined, which is why ReplacePixels tests the range before calling
// this.
constexpr UInt32 Bit(SInt32 mode) { return 1u << (31 - mode); }

// The weights add up to 16384, which is 2 to the 14th, so the shift divides by their sum and 8192
// rounds to nearest. White gives exactly 255 and the result can index a 256-entry table; pure red
// gives 76.
UInt32 Luminance(UInt32 r, UInt32 g, UInt32 b) { return (4915 * r + 9667 * g + 1802 * b + 8192) >> 14; }

// A buffer from the memory services, freed with the scope.
struct Buffer {
  explicit Buffer(SInt64 n) {
    // The size is computed in 64 bits by the callers and tested here, before the cast to SInt32
    // could wrap it. A throw leaves nothing to free, since the destructor does not run for an
    // object whose constructor failed.
    if (n < 0 || n > INT32_MAX - 2) throw CLoggingException("ReplacePixels", "buffer of %" PRId64 " bytes refused", n);
    data = mem::alloc(SInt32(n));
  }
  ~Buffer() { mem::free(data); }
  // A copy would free the same block a second time.
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  unsigned char* data = nullptr;
};

}  // namespace

// Indexed by the engine's mode; the set bits are the source modes whose pixels it accepts. Entry 1
// takes source modes 1 to 5 and 11, while entries 13 and 14 are zero and so refuse every source.
const UInt32 gImageLayerModeMap[15] = {
    Bit(0),
    Bit(1) | Bit(2) | Bit(3) | Bit(4) | Bit(5) | Bit(11),
    Bit(2),
    Bit(3),
    Bit(4),
    Bit(4) | Bit(5),
    Bit(6),
    Bit(7),
    Bit(8),
    Bit(9),
    Bit(10),
    Bit(11),
    Bit(12),
    0,
    0,
};

// ---- Blend-if ranges -------------------------------------------------------------------

void greyRanges(const BlendingRange& ranges, const BlendInfo& source, const BlendInfo& destination,
                unsigned char* mask) {
  // Table 1 serves the single channel. Table 0, which the colour variants index by luminance, is
  // not consulted here.
  const unsigned char* ts = ranges.SourceTable(1);
  const unsigned char* td = ranges.DestinationTable(1);
  for (SInt32 row = 0; row < source.height; ++row) {
    const unsigned char* s = source.buffer + SInt64(row) * source.rowBytes;
    const unsigned char* d = destination.buffer + SInt64(row) * destination.rowBytes;
    // The mask has no stride of its own: it must be laid out with the destination's row bytes.
    unsigned char* m = mask + SInt64(row) * destination.rowBytes;
    for (SInt32 x = 0; x < source.width; ++x) {
      // The lookups can only lower a value, so a zero stays zero and the pixel needs no work.
      if (m[x] == 0) continue;
      UInt32 v = m[x];
      // With a mask of 200, a source entry of 128 and a destination entry of 255, this gives 200 *
      // 128 / 255 = 100, and the next step leaves 100.
      v = v * ts[s[x]] / 255;
      v = v * td[d[x]] / 255;
      m[x] = static_cast<unsigned char>(v);
    }
  }
}

// Multiplies each mask byte by eight table entries, four for the source pixel and four for the
// destination pixel. Table 0 is indexed by luminance and tables 1 to 3 by the colour planes.
void RGBRanges(const BlendingRange& ranges, const BlendInfo& source, const BlendInfo& destination,
               unsigned char* mask) {
  const unsigned char *t0s = ranges.SourceTable(0), *t1s = ranges.SourceTable(1), *t2s = ranges.SourceTable(2),
                      *t3s = ranges.SourceTable(3);
  const unsigned char *t0d = ranges.DestinationTable(0), *t1d = ranges.DestinationTable(1),
                      *t2d = ranges.DestinationTable(2), *t3d = ranges.DestinationTable(3);
  // The planes follow one another, so the same pixel in the next plane lies planeBytes further on.
  const SInt64 sp = source.planeBytes, dp = destination.planeBytes;
  for (SInt32 row = 0; row < source.height; ++row) {
    const unsigned char* s = source.buffer + SInt64(row) * source.rowBytes;
    const unsigned char* d = destination.buffer + SInt64(row) * destination.rowBytes;
    unsigned char* m = mask + SInt64(row) * destination.rowBytes;
    for (SInt32 x = 0; x < source.width; ++x) {
      if (m[x] == 0) continue;
      const UInt32 r = s[x], g = s[x + sp], b = s[x + 2 * sp];
      const UInt32 r2 = d[x], g2 = d[x + dp], b2 = d[x + 2 * dp];
      // Four factors of at most 255 give at most 4228250625, which still fits in 32 unsigned bits;
      // a fifth would overflow. The eight entries are therefore applied in groups of three, three
      // and two, with a division by 255 cubed bringing the value back to a byte range after each
      // of the first two groups.
      const UInt32 m1 = UInt32(m[x]) * t0s[Luminance(r, g, b)] * t1s[r] * t2s[g] / 16581375u;
      const UInt32 m2 = m1 * t3s[b] * t0d[Luminance(r2, g2, b2)] * t1d[r2] / 16581375u;
      // Two entries are left, so the divisor is 255 squared.
      m[x] = static_cast<unsigned char>(m2 * t2d[g2] * t3d[b2] / 65025u);
    }
  }
}

// Same scheme as RGBRanges with a fourth plane: five source and five destination entries, where
// table 0 is again indexed by a luminance, here derived from the four inks.
void CMYKRanges(const BlendingRange& ranges, const BlendInfo& source, const BlendInfo& destination,
                unsigned char* mask) {
  // Each colour comes out as ink plus black minus 255, held at 0, so stored values of 255 mean no
  // ink. A cyan of 200 with k at 255 gives 200; with k at 100 it gives 255 - (55 + 155) = 45.
  auto lum = [](UInt32 c, UInt32 m, UInt32 y, UInt32 k) {
    const UInt32 ik = 255 - k;
    const UInt32 r = 255 - std::min<UInt32>(255, (255 - c) + ik);
    const UInt32 g = 255 - std::min<UInt32>(255, (255 - m) + ik);
    const UInt32 b = 255 - std::min<UInt32>(255, (255 - y) + ik);
    return Luminance(r, g, b);
  };
  const SInt64 sp = source.planeBytes, dp = destination.planeBytes;
  for (SInt32 row = 0; row < source.height; ++row) {
    const unsigned char* s = source.buffer + SInt64(row) * source.rowBytes;
    const unsigned char* d = destination.buffer + SInt64(row) * destination.rowBytes;
    unsigned char* mk = mask + SInt64(row) * destination.rowBytes;
    for (SInt32 x = 0; x < source.width; ++x) {
      if (mk[x] == 0) continue;
      const UInt32 c = s[x], m = s[x + sp], y = s[x + 2 * sp], k = s[x + 3 * sp];
      const UInt32 c2 = d[x], m2 = d[x + dp], y2 = d[x + 2 * dp], k2 = d[x + 3 * dp];
      const UInt32 look[10] = {ranges.SourceTable(0)[lum(c, m, y, k)],
                               ranges.SourceTable(1)[c],
                               ranges.SourceTable(2)[m],
                               ranges.SourceTable(3)[y],
                               ranges.SourceTable(4)[k],
                               ranges.DestinationTable(0)[lum(c2, m2, y2, k2)],
                               ranges.DestinationTable(1)[c2],
                               ranges.DestinationTable(2)[m2],
                               ranges.DestinationTable(3)[y2],
                               ranges.DestinationTable(4)[k2]};
      UInt32 v = mk[x];
      // Dividing after each factor keeps the product below 65026, at the price of a truncation per
      // step. Entries of 255 leave the value unchanged.
      for (UInt32 t : look) v = v * t / 255;
      mk[x] = static_cast<unsigned char>(v);
    }
  }
}

// Picks the variant by the source's channel count; counts other than 3 and 4 are treated as grey.
// The mask is changed in place, so it must already hold the coverage to be reduced.
void CImageLayer::CalcRangesInMask(const BlendInfo& source, const BlendInfo& destination, unsigned char* mask) const {
  const BlendingRange& ranges = GetBlendingRange();
  // Default ranges leave the mask as it is, which saves a pass over the pixels.
  if (ranges.ColourChannelsDefault() && ranges.CompositeDefault()) return;
  if (!mask || !source.buffer || !destination.buffer) return;
  if (source.channels == 3) RGBRanges(ranges, source, destination, mask);
  else if (source.channels == 4) CMYKRanges(ranges, source, destination, mask);
  else greyRanges(ranges, source, destination, mask);
}

// ---- Mode switch -------------------------------------------------------------------------

void CImageLayer::ModeSwitch(PixelMode from, PixelMode to) {
  if (from != kImageModeGrayScale || to != kImageModeCMYKColor) {
    throw ie_debuggingException("CImageLayer", "only supports kImageModeGrayScale -> kImageModeCMYKColor");
  }
  CPrivateImageEngine* engine = Engine();
  if (!engine) return;
  ScratchObj& store = engine->ChannelStore();
  // Tested before any channel is made, since the commit below writes three more entries into
  // mKeys.
  if (mChannelCount + 3 > kMaxChannels) {
    throw CLoggingException("ModeSwitch", "a layer holds at most %d channels", int(kMaxChannels));
  }
  const SInt32 P = engine->primaryChannelCount();
  // The key is read before the list is shifted, so the copies below do not depend on where the
  // entry ends up.
  const SInt32 grey = mKeys[0];
  // The colour of the engine's channel 0; an engine without channel records
  // takes the default colour (black ink), so the grey goes to black.
  const CColorInfo colour =
      engine->GetChannelInfoCount() > 0 ? engine->GetChannelColor(engine->GetChannelID(0)) : CColorInfo();
  const CRect b = Bounds();
  const SInt32 w = Trunc(b.Width()), h = Trunc(b.Height());
  // The new channels are made first and enter the list only when all three
  // exist and the switch was not stopped, so that a stopped switch leaves the
  // list as it was.
  SInt32 made[3] = {-1, -1, -1};
  // The entries start at -1, so a stop or an exception halfway deletes only the channels already
  // made.
  auto dropMade = [&] {
    for (SInt32 key : made)
      if (key != -1) store.DeleteChannel(key);
  };
  SInt32 step = 0;
  // Three creations, three copies and four shadings make the ten steps. With honour false the
  // progress call is still made and counted, but a request to stop is ignored at that point.
  auto stop = [&](bool honour) { return engine->CallProgress(++step, 10) && honour; };
  try {
    for (SInt32 i = 0; i < 3; ++i) {
      made[i] = store.NewChannel(w, h, engine->depth(), Trunc(b.left), Trunc(b.top), 0, IsVisible(), true);
      if (stop(true)) {
        dropMade();
        return;
      }
    }
    for (SInt32 i = 0; i < 3; ++i) {
      // The three new channels start as copies of the grey plane; only the shading at the end
      // makes the four inks differ.
      store.CopyChannel(grey, made[i]);
      if (stop(i != 1)) {
        dropMade();
        return;
      }
    }
  } catch (...) {
    dropMade();
    throw;
  }
  // Commit: the new keys at positions P to P + 2, later entries move up.
  const SInt32 at = std::min(std::max<SInt32>(P, 0), mChannelCount);
  // Runs from the end so that no entry is overwritten before it has moved. With 3 entries and an
  // insert position of 1, entries 2 and 1 go to 5 and 4, and the new keys fill 1 to 3.
  for (SInt32 i = mChannelCount - 1; i >= at; --i) mKeys[i + 3] = mKeys[i];
  for (SInt32 i = 0; i < 3; ++i) mKeys[at + i] = made[i];
  mChannelCount += 3;
  mPrimaryCount += 3;
  DropPreviewTile();
  unsigned char c = 0, m = 0, y = 0, k = 0;
  colour.GetCMYK(c, m, y, k, false);
  const double shades[4] = {c / 255.0, m / 255.0, y / 255.0, k / 255.0};
  for (SInt32 i = 0; i < 4; ++i) {
    // GetPrimaryChannel looks into the updated list, so this must follow the commit. A stop from
    // here on does not undo the switch.
    store.ShadeChannel(GetPrimaryChannel(i), shades[i]);
    if (stop(i != 3)) return;
  }
}

// ---- Scaling and transforms ----------------------------------------------------------------

void CImageLayer::Scale(double xscale, double yscale, imageengine::ProgressRate* rate) {
  // Written as a negated comparison so that NaN is refused together with zero and negative
  // factors.
  if (!(xscale > 0)) throw ie_debuggingException("CImageLayer::Scale", "illegal xscale");
  if (!(yscale > 0)) throw ie_debuggingException("CImageLayer::Scale", "illegal yscale");
  if (xscale == 1.0 && yscale == 1.0) return;
  CPrivateImageEngine* engine = Engine();
  if (engine && mChannelCount > 0) {
    imageengine::ProgressRate copy;
    SInt64 position = 0, stepSize = 0;
    if (rate) {
      copy = *rate;
      // Progress is kept in 16.16 fixed point so that the fraction of each channel's share is not
      // lost. A range of 0 to 100 over 3 channels is handed out as 0 to 33, 33 to 66 and 66 to 99.
      position = SInt64(rate->start) << 16;
      stepSize = ((SInt64(rate->end) - rate->start) << 16) / mChannelCount;
    }
    for (SInt32 i = 0; i < mChannelCount; ++i) {
      if (rate) {
        copy.start = SInt32(position >> 16);
        position += stepSize;
        copy.end = SInt32(position >> 16);
      }
      // Keys 0 and -1 name no channel. Their share of the progress range has already been consumed
      // above, so the later channels keep their places in it.
      if (mKeys[i] != 0 && mKeys[i] != -1) engine->ScaleChannel(mKeys[i], xscale, yscale, rate ? &copy : nullptr);
    }
  }
  // The bounds are scaled even when there is no engine or no channel, and are rounded back to
  // whole pixels.
  CRect b = Bounds();
  b.Scale(xscale, yscale);
  b.Round();
  SetBounds(b);
  mMaskBounds.Scale(xscale, yscale);
  mMaskBounds.Round();
  DropPreviewTile();
}

void CImageLayer::Rotate(T90Rotation rotation) { (void)rotation; }

void CImageLayer::Rotate(SInt32 cx, SInt32 cy, double degrees) {
  // Moves the centre to the origin, turns, and moves it back, so that (cx, cy) stays fixed. The
  // order of the three calls matters.
  CMatrix m;
  m.Translate(-cx, -cy);
  m.Rotate(degrees);
  m.Translate(cx, cy);
  Transform(m);
}

void CImageLayer::Transform(const CMatrix& m) {
  if (ScratchObj* store = Store()) {
    for (SInt32 i = 0; i < mChannelCount; ++i) {
      const SInt32 key = mKeys[i];
      if (key == 0 || key == -1) continue;
      // A user mask that is not linked to the layer keeps its pixels when the layer is
      // transformed.
      if (key == mMaskChannel && !mUserMaskLinked) continue;
      store->TransformChannel(key, m);
    }
  }
  CLayer::Transform(m);
  m.Transform(mMaskBounds);
  mMaskBounds.Round();
}

// ---- Replacing the pixels ------------------------------------------------------------------

namespace {

// The channels a pixel replacement writes into before the layer takes them:
// a failure or a stop on the way leaves the layer as it was.  Staged
// channels that the layer did not take are deleted with the holder.
class StagedChannels {
public:
  explicit StagedChannels(ScratchObj& store) : mStore(store) {}
  StagedChannels(const StagedChannels&) = delete;
  StagedChannels& operator=(const StagedChannels&) = delete;
  ~StagedChannels() {
    // Runs on success as well: entries set to 0 by Release are skipped, and whatever remains is
    // deleted, including staged channels whose bytes were only copied into an engine channel.
    for (SInt32 key : mKeys) {
      if (key == 0) continue;
      // An exception leaving a destructor ends the program, so a failed deletion is only logged
      // and the remaining keys still get their turn.
      try {
        mStore.DeleteChannel(key);
      } catch (...) {
        LOGPROC("a staged channel could not be deleted");
      }
    }
  }
  // A channel of the new size, or a copy of `original` when the size stays.
  SInt32 Stage(SInt32 original, bool resized, SInt32 width, SInt32 height, SInt32 depth, const CRect& at,
               bool inMemory) {
    // When the size stays, the duplicate carries the old pixels, so places that no source tile
    // covers keep their content.
    const SInt32 key = resized ? mStore.NewChannel(width, height, depth, Trunc(at.left), Trunc(at.top), 1, inMemory, true)
                               : mStore.DuplicateChannel(original);
    // Zero marks a released entry in this holder, so it could not be tracked as a channel.
    if (key == 0) throw CLoggingException("ReplacePixels", "NewChannel returned bad channel key");
    mKeys.push_back(key);
    return key;
  }
  // A transparent matte of the new size.
  SInt32 StageMatte(SInt32 width, SInt32 height, SInt32 depth, const CRect& at, bool inMemory) {
    // The -1 is never looked at, because the resized path creates a channel instead of duplicating
    // one.
    const SInt32 key = Stage(-1, true, width, height, depth, at, inMemory);
    privateRect all;
    all.bottom = height;
    all.right = width;
    // Zero everywhere, so pixels for which no opacity arrives stay transparent.
    mStore.FillChannelRect(key, all, 0);
    return key;
  }
  // The layer has taken `key`: it is no longer deleted here.
  void Release(SInt32 key) { std::replace(mKeys.begin(), mKeys.end(), key, SInt32(0)); }

private:
  ScratchObj& mStore;
  std::vector<SInt32> mKeys;
};

}  // namespace

// Runs in three phases: check the modes and compute the new bounds, transfer into staged channels,
// then swap these into the list. The user mask is left out of the transfer. A refused mode or a
// store error is returned as a code, whereas a stop or a failed allocation is thrown.
TImageEngineError CImageLayer::ReplacePixels(const CPixelEngine* source, SInt32 adapter, TCanvasAnchor anchor) {
  CPrivateImageEngine* engine = Engine();
  if (!source || !engine) {
    LOGPROC("pixelEngine == nil");
    return kIEBadParameter;
  }
  const SInt32 engineMode = engine->mode(), sourceMode = source->mode();
  if (engineMode < 0 || engineMode > 14 || sourceMode < 0 || sourceMode > 31 ||
      (gImageLayerModeMap[engineMode] & Bit(sourceMode)) == 0) {
    LOGPROC("Cannot replace pixels: mode incompatibility.");
    return kIEUnsupportedMode;
  }
  ScratchObj& store = engine->ChannelStore();
  // Keeps the printed size: a source at 150 dpi placed in a 300 dpi engine gets a ratio of 2, so
  // 100 pixels become 200. A source without a resolution is taken pixel for pixel.
  const double ratio = source->dpi() > 0 ? engine->dpi() / source->dpi() : 1.0;
  const CRect old = Bounds();
  const SInt32 w = Trunc(old.Width()), h = Trunc(old.Height());
  const CRect sb = source->bounds();
  const SInt32 W = Trunc(sb.Width() * ratio), H = Trunc(sb.Height() * ratio);
  const bool resized = W != w || H != h;
  // The bounds the layer takes with the new size, placed by the anchor.
  CRect placed = old;
  if (resized) {
    // Anchors count row by row over a three by three grid, so the remainder selects the column and
    // the quotient the row. Values outside 0 to 8 fall back to the top left.
    const SInt32 a = (anchor >= 0 && anchor <= 8) ? anchor : 0;
    const SInt32 left = Trunc(old.left), top = Trunc(old.top), right = Trunc(old.right), bottom = Trunc(old.bottom);
    switch (a % 3) {
      case 0: placed.left = left; placed.right = left + W; break;
      // Centres the new width on the old one: with left 10, old width 100 and new width 60, the
      // new left is 10 + 50 - 30 = 30 and the right is 90.
      case 1: placed.left = left + (w >> 1) - (W >> 1); placed.right = placed.left + W; break;
      default: placed.right = right; placed.left = right - W; break;
    }
    switch (a / 3) {
      case 0: placed.top = top; placed.bottom = top + H; break;
      case 1: placed.top = top + (h >> 1) - (H >> 1); placed.bottom = placed.top + H; break;
      default: placed.bottom = bottom; placed.top = bottom - H; break;
    }
  }

  // The transfer writes into staged channels, one per colour channel of the
  // list and one for the matte; the layer takes them only when every tile
  // is in.  A failure passes on and a stop asked for by the progress
  // procedure throws userCancelledException; in both cases the layer keeps
  // its pixels and bounds.
  const SInt32 matte = GetMatteChannel();
  const SInt32 depth = engine->depth();
  StagedChannels staged(store);
  std::vector<SInt32> listIndex, colours;
  for (SInt32 i = 0; i < mChannelCount; ++i) {
    const SInt32 key = mKeys[i];
    if (key == matte || key == mMaskChannel || key == 0 || key == -1) continue;
    // The position in mKeys is kept beside each staged key, because skipped entries make the two
    // numberings differ.
    listIndex.push_back(i);
    colours.push_back(staged.Stage(key, resized, W, H, depth, placed, IsVisible()));
  }
  SInt32 stagedMatte = matte >= 0 ? staged.Stage(matte, resized, W, H, depth, placed, IsVisible()) : -1;
  // A layer without a matte may gain one from the source's opacity, which needs a free entry in
  // the list. This is found out before any pixel is moved.
  if (stagedMatte < 0 && adapter == 0 && mChannelCount >= kMaxChannels) {
    throw CLoggingException("ReplacePixels", "a layer holds at most %d channels", int(kMaxChannels));
  }
  // Makes the matte only when the first opacity arrives, so a source without opacity does not give
  // the layer a matte it did not have.
  auto matteKey = [&]() {
    if (stagedMatte < 0) stagedMatte = staged.StageMatte(W, H, depth, placed, IsVisible());
    return stagedMatte;
  };

  SInt32 error = kIENoError;
  bool cancelled = false;
  // Must be matched by EndReceiveLayerData on each way out, which is why both handlers below call
  // it before they rethrow.
  engine->StartReceiveLayerData(source);
  try {
    const SInt32 tiles = source->GetTileCount();
    if (ratio == 1.0) {
      for (SInt32 i = 0; i < tiles && error == kIENoError; ++i) {
        if (engine->CallProgress(i + 1, tiles)) {
          cancelled = true;
          break;
        }
        std::unique_ptr<CTile> fetched = CPixelEngine::GetTile(source, i);
        if (!fetched) continue;
        std::unique_ptr<CTile> converted = engine->ModeSwitch(*fetched, nullptr);
        // Either the converted tile or, when the engine returned none, the fetched one. Both
        // pointers live until the end of the iteration, so the reference stays valid.
        CTile& tile = converted ? *converted : *fetched;
        const unsigned char* plane = tile.buffer();
        const CRect tb = tile.bounds();
        const bool interleaved = tile.format() == CPixelInfo::kInterleaved && tile.planes() > 1;
        // Stops at the smaller of the two counts: surplus source planes are dropped and surplus
        // layer channels receive nothing.
        for (SInt32 c = 0; c < SInt32(colours.size()) && c < tile.planes() && error == kIENoError; ++c) {
          if (interleaved) {
            error = store.SetChannelFromInterleaveRect(plane, tile.rowBytes(), tile.colBytes(), tb, colours[c],
                                                       tile.whiteIsZero());
            // In interleaved data the next component starts one byte on, while colBytes steps from
            // pixel to pixel.
            plane += 1;
          } else {
            error = store.SetChannelFromRect(plane, tile.rowBytes(), SInt32(SInt64(tile.height()) * tile.rowBytes()),
                                             tb, colours[c], false);
            plane += tile.planeBytes();
          }
        }
        if (error == kIENoError && adapter == 0 && tile.opacityMap()) {
          error = store.SetChannelFromRect(tile.opacityMap(), tile.rowBytes(),
                                           SInt32(SInt64(tile.height()) * tile.rowBytes()), tb, matteKey(), false);
        }
      }
    } else {
      const SInt32 planes = source->planes();
      // Rows are padded to a multiple of 32 bytes: a width of 100 gives 128.
      const SInt32 R = (W + 31) & ~31;
      // The gather buffer holds rows already at the new width but still in the source's height, so
      // one plane takes source height times R bytes. One more plane is reserved behind the colours
      // for opacity.
      const SInt64 G = SInt64(Trunc(sb.Height())) * R;
      Buffer gather(SInt64(planes + 1) * G);
      TInterfacePtr<IImageScaler> scaler(IImageScaler::NewImageScaler(
          ratio, ratio, SInt16(source->depth()), W, H, Trunc(sb.Width()), Trunc(sb.Height()), nullptr));
      SInt64 offset = 0;
      try {
        for (SInt32 i = 0; i < tiles; ++i) {
          if (engine->CallProgress(i + 1, tiles)) {
            cancelled = true;
            break;
          }
          std::unique_ptr<CTile> tile = CPixelEngine::GetTile(source, i);
          if (!tile) continue;
          // The scaler call below passes a distance between planes, so interleaved tiles are
          // rearranged first.
          if (tile->format() == CPixelInfo::kInterleaved && tile->planes() > 1) tile->ConvertToPlanar();
          const SInt32 th = tile->height();
          // Keeps a tile from being written past the end of its plane, where the next plane's rows
          // begin.
          if (offset + SInt64(th) * R > G) break;
          scaler->xscalelines(tile->buffer(), gather.data + offset, W, th, tile->rowBytes(), tile->planeBytes(), R,
                              SInt32(G), std::min(tile->planes(), planes));
          if (adapter == 0) {
            const unsigned char* map = tile->makeOpacityMap(true);
            const SInt32 mapRow = tile->getOpacityMapRowbytes();
            scaler->xscalelines(map, gather.data + SInt64(planes) * G + offset, W, th, mapRow,
                                SInt32(SInt64(mapRow) * th), R, SInt32(G), 1);
          }
          // Tiles are stacked by the heights read so far and not by their bounds, so this path
          // relies on full-width tiles that arrive from top to bottom.
          offset += SInt64(th) * R;
        }
      } catch (const std::exception& e) {
        LOGPROC("Exception \"%s\" scaling incoming data.", e.what());
        throw;
      } catch (...) {
        LOGPROC("Undetermined exception scaling incoming data.");
        throw;
      }
      // Only a complete gather is written: rows never gathered hold nothing
      // of the source.
      if (!cancelled) {
        // Covers the colour planes only; the opacity plane behind them keeps its sense.
        if (source->whiteIsZero()) CPixelEngine::invertBuffer(gather.data, SInt32(SInt64(planes) * G));
        const SInt64 finalBytes = SInt64(planes + 1) * H * R;
        if (finalBytes > INT32_MAX - 2) {
          throw CLoggingException("ReplacePixels", "could not create final buffer. finalrequiredbytes = %" PRId64,
                                  finalBytes);
        }
        Buffer final(finalBytes);
        // The second pass brings the gathered rows to the new height, for the colour and opacity
        // planes in one call.
        scaler->yscalelines(gather.data, final.data, W, H, R, SInt32(G), R, H * R, planes + 1);
        const CRect scaled(0, 0, H, W);
        for (SInt32 c = 0; c < SInt32(colours.size()) && c < planes && error == kIENoError; ++c) {
          error = store.SetChannelFromRect(final.data + SInt64(c) * H * R, R, H * R, scaled, colours[c], false);
        }
        if (error == kIENoError && adapter == 0) {
          error = store.SetChannelFromRect(final.data + SInt64(planes) * H * R, R, H * R, scaled, matteKey(), false);
        }
      }
    }
  } catch (const std::exception& e) {
    LOGPROC("Exception \"%s\" caught.", e.what());
    engine->EndReceiveLayerData();
    throw;
  } catch (...) {
    LOGPROC("Undetermined exception caught.");
    engine->EndReceiveLayerData();
    throw;
  }
  engine->EndReceiveLayerData();
  // Thrown only after the receive has been closed. The staged channels are deleted as the
  // exception unwinds, and the list has not been touched yet.
  if (cancelled) throw userCancelledException();
  if (error != kIENoError) return TImageEngineError(error);

  // Every tile is in: the layer takes the staged channels.  A channel the
  // layer adopted from the engine's alpha channels stays the engine's key
  // and receives the staged bytes; every other key is replaced.
  auto engineOwned = [&](SInt32 key) {
    for (SInt32 k = 0; k < engine->GetAlphaCount(); ++k)
      if (engine->GetAlphaChannelKey(k) == key) return true;
    return false;
  };
  auto take = [&](SInt32 index, SInt32 fresh) {
    const SInt32 original = mKeys[index];
    if (engineOwned(original)) {
      // The copy keeps the engine's key, so that channel has to be brought to the new size before
      // the bytes go in.
      if (resized) store.AdjustChannelDimensions(original, W, H);
      store.CopyChannel(fresh, original);
      return;
    }
    // The list gets the new key and the holder lets go of it before the old channel is deleted. If
    // the deletion throws, the list does not point at a channel the holder is about to delete.
    mKeys[index] = fresh;
    staged.Release(fresh);
    store.DeleteChannel(original);
  };
  // take replaces entries without moving them, so the recorded positions stay right throughout the
  // loop.
  for (size_t c = 0; c < colours.size(); ++c) take(listIndex[c], colours[c]);
  if (matte >= 0) {
    for (SInt32 i = 0; i < mChannelCount; ++i) {
      if (mKeys[i] != matte) continue;
      take(i, stagedMatte);
      // An engine-owned matte kept its old key in take, so the layer's matte key changes only when
      // the entry did.
      if (mKeys[i] == stagedMatte) SetMatteChannel(stagedMatte);
      break;
    }
  } else if (stagedMatte >= 0) {
    AppendKey(stagedMatte);
    staged.Release(stagedMatte);
    SetMatteChannel(stagedMatte);
  }
  if (resized) {
    SetBounds(placed);
    DropPreviewTile();
  }
  // Comes last because it works on the layer as it stands after the swap; in this case the
  // transfer above did not write the source's opacity.
  if (adapter != 0) return AdaptLayerMask(PixelMode(engineMode), TMaskAdapter(adapter));
  return kIENoError;
}

// ---- Loading from a document -----------------------------------------------------------------

bool CImageLayer::LoadChannelData(ILayeredDocumentSource& file, ProgressRate& rate) {
  // Returns true when the load was cut short and false when it ran to the end, the reverse of the
  // flag the engine's loader gives. Without an engine it also returns false.
  CPrivateImageEngine* engine = Engine();
  if (!engine) return false;
  const SInt32 matte = GetMatteChannel();
  SInt32 colour = 0;
  for (SInt32 i = 0; i < mChannelCount; ++i) {
    const SInt32 key = mKeys[i];
    SInt32 index;
    // Colour channels are numbered in list order, while the matte and the mask get fixed negative
    // indices. A list of three colours, matte and mask asks for 0, 1, 2, -1 and -2.
    if (key == matte) index = -1;
    else if (key == mMaskChannel) index = -2;
    else index = colour++;
    // The store answers the document's success flag: a load that did not
    // succeed (the user stopped it) ends the operation.
    if (!engine->LoadChannelData(file, key, index, rate)) return true;
  }
  if (file.GetLayerCount() > 0) mMaskDefaultColor = file.GetCurrentLayerMaskDefaultColor();
  return false;
}

// ---- Masked read -----------------------------------------------------------------------------

void CImageLayer::GetImage(unsigned char* buffer, const CRect& area, SInt32 first, SInt32 last) const {
  CPrivateImageEngine* engine = Engine();
  // Invalid arguments return with the buffer untouched. Otherwise it must hold one plane for each
  // channel from first to last, packed without padding between them.
  if (!engine || !buffer || first < 0 || last < first || last >= mChannelCount) return;
  const SInt32 depth = engine->depth();
  const SInt32 aw = Trunc(area.Width()), ah = Trunc(area.Height());
  if (aw <= 0 || ah <= 0) return;
  // Rounded up to whole bytes: 10 samples of 1 bit take 2 bytes.
  const SInt64 rowBytes = (SInt64(aw) * depth + 7) / 8;
  const SInt64 planeBytes = rowBytes * ah;
  const SInt32 planes = last - first + 1;
  ScratchObj& store = engine->ChannelStore();
  const CRect b = Bounds();
  CRect clipped;
  const bool overlaps = area.Intersects(b, clipped);
  const bool inside = overlaps && clipped.top == area.top && clipped.left == area.left &&
                      clipped.bottom == area.bottom && clipped.right == area.right;
  const SInt32 matte = GetMatteChannel();
  if (inside) {
    if (matte == -1) {
      store.GetChannelsFromRect(buffer, area, mKeys[first], mKeys[last], 0, false);
      return;
    }
    if (depth != 8 && depth != 16) {
      throw CLoggingException("GetImage", "GetImage depth not supported for masking background layers");
    }
    std::vector<unsigned char> matteBytes(static_cast<size_t>(planeBytes));
    store.GetChannelFromRect(matteBytes.data(), SInt32(planeBytes), area, SInt32(rowBytes), matte);
    for (SInt32 p = 0; p < planes; ++p) {
      unsigned char* plane = buffer + p * planeBytes;
      store.GetChannelFromRect(plane, SInt32(planeBytes), area, SInt32(rowBytes), mKeys[first + p]);
      if (depth == 8) {
        for (SInt64 i = 0; i < planeBytes; ++i) plane[i] = static_cast<unsigned char>((plane[i] * matteBytes[size_t(i)]) >> 8);
      } else {
        for (SInt64 i = 0; i + 1 < planeBytes; i += 2) {
          UInt16 s, m;
          std::memcpy(&s, plane + i, 2);
          std::memcpy(&m, matteBytes.data() + i, 2);
          const UInt16 v = UInt16((UInt32(s) * m) >> 8 > 0xFFFF ? 0xFFFF : (UInt32(s) * m) >> 8);
          std::memcpy(plane + i, &v, 2);
        }
      }
    }
    return;
  }
  // White is laid down first, so whatever lies outside the layer's bounds stays 255, including an
  // area that misses the layer entirely.
  std::memset(buffer, 255, size_t(planeBytes * planes));
  if (!overlaps || clipped.IsEmpty()) return;
  if (matte == -1) throw CLoggingException("GetImage", "This bit not done yet");
  if (depth != 8 && depth != 16) throw CLoggingException("GetImage", "depth not supported for masking background layers");
  const SInt32 cw = Trunc(clipped.Width()), ch = Trunc(clipped.Height());
  const SInt64 cRow = (SInt64(cw) * depth + 7) / 8;
  CRect local = clipped;
  local.Offset(-b.left, -b.top);
  std::vector<unsigned char> matteBytes(static_cast<size_t>(cRow * ch)), channel(static_cast<size_t>(cRow * ch));
  store.GetChannelFromRect(matteBytes.data(), SInt32(matteBytes.size()), local, SInt32(cRow), matte);
  // Where the overlap starts within the requested area: an area starting at 0 and an overlap
  // starting at 10 shift the output by 10 samples.
  const SInt32 dx = Trunc(clipped.left - area.left), dy = Trunc(clipped.top - area.top);
  const SInt32 bytesPerSample = depth / 8;
  for (SInt32 p = 0; p < planes; ++p) {
    store.GetChannelFromRect(channel.data(), SInt32(channel.size()), local, SInt32(cRow), mKeys[first + p]);
    unsigned char* plane = buffer + p * planeBytes;
    for (SInt32 y = 0; y < ch; ++y) {
      unsigned char* out = plane + SInt64(y + dy) * rowBytes + SInt64(dx) * bytesPerSample;
      const unsigned char* s = channel.data() + SInt64(y) * cRow;
      const unsigned char* m = matteBytes.data() + SInt64(y) * cRow;
      if (depth == 8) {
        // Adding one before the multiplication lets a full matte preserve the value: 256 * 255 >>
        // 8 is 255. A matte of 0 gives 0.
        for (SInt32 x = 0; x < cw; ++x) out[x] = static_cast<unsigned char>(((s[x] + 1) * m[x]) >> 8);
      } else {
        for (SInt32 x = 0; x < cw; ++x) {
          UInt16 sv, mv;
          std::memcpy(&sv, s + 2 * x, 2);
          std::memcpy(&mv, m + 2 * x, 2);
          const UInt32 v = ((UInt32(sv) + 1) * mv) >> 8;
          const UInt16 o = UInt16(v > 0xFFFF ? 0xFFFF : v);
          std::memcpy(out + 2 * x, &o, 2);
        }
      }
    }
  }
}
