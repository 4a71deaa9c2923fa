/*
 * Moves pixels from tiles and whole engines into the channels of a ScratchObj store, clipping them
 * and fitting their depth on the way. SetTileContent sends spot tiles to the layer's spot channels
 * and others, after a mode switch, to StoreTile or the bitmap path. SetChannel and
 * SetChannelIntersection copy a source's tiles into one channel, while SectChannel and
 * ApplyMaskToChannel combine a mask with what the channel holds. Pixels reach the store as
 * rectangles or, where edges may fall inside a byte, through WriteBits. AddAlphaChannelToIndxdTile
 * stands apart: it answers a new tile and writes no channel.
 */
#include "channels/EnginePixelInput.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <future>
#include <memory>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "channels/IChannelEngine.h"
#include "channels/SChannelCacheInfo.h"
#include "channels/ScratchObj.h"
#include "channels/ie_debuggingException.h"
#include "foundation/CException.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"
#include "foundation/auto_data.h"
#include "foundation/temp_data.h"
#include "pixels/CPixelEngine.h"
#include "pixels/CTile.h"

namespace {

// Planes of at least this many bytes are picked out of interleaved samples
// on threads of their own.
constexpr SInt64 kPickAsideBytes = SInt64(256) * 1024;

// The most bytes of source rows one tile of a channel's replacement holds.
constexpr SInt64 kSetChannelBandBytes = SInt64(8) << 20;

// A rectangle of whole pixels.
struct PixelRect {
  SInt32 top, left, bottom, right;
  SInt32 width() const { return right - left; }
  SInt32 height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
  CRect rect() const { return CRect(top, left, bottom, right); }
};

PixelRect Rounded(const CRect& r) { return {tolong(r.top), tolong(r.left), tolong(r.bottom), tolong(r.right)}; }

// Disjoint rectangles give no error but edges in the wrong order: columns 0 to 10 and 20 to 30
// give left 20 and right 10. Callers must test empty() before they use the width or height.
PixelRect Intersection(const PixelRect& a, const PixelRect& b) {
  return {std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
          std::min(a.right, b.right)};
}

// The leftmost pixel is the high bit of its byte: x = 10 is in byte 1, shifted down by 5.
bool Bit(const unsigned char* row, SInt64 x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

// Writes `count` bits, taken from bit `srcBit` of `src` on, into row `row`
// of a 1-bit channel from column `x`; the channel's other bits keep their
// values.
void WriteBits(ScratchObj& store, SInt32 key, SInt32 row, SInt32 x, const unsigned char* src, SInt64 srcBit,
               SInt32 count) {
  const SChannelCacheInfo* c = store.FindChannel(key);
  if (!c || count <= 0) return;
  // For x = 10 and count = 7 the bits lie in bytes 1 and 2. Both are read, changed under a mask
  // and written back together, because the bytes at either end may also hold neighbouring pixels.
  const SInt32 first = x >> 3;
  const SInt32 last = (x + count - 1) >> 3;
  const SInt32 offset = row * c->Rowbytes() + first;
  std::vector<unsigned char> bytes(size_t(last - first + 1));
  c->ReadChannelBytes(offset, SInt32(bytes.size()), bytes.data());
  for (SInt32 k = 0; k < count; ++k) {
    // d counts from the high bit of the first byte fetched: with x = 10, k = 0 gives d = 2 and
    // mask 0x20, and k = 6 gives d = 8, the high bit of the second byte.
    const SInt32 d = x + k - first * 8;
    const unsigned char mask = static_cast<unsigned char>(0x80u >> (d & 7));
    if (Bit(src, srcBit + k)) {
      bytes[size_t(d >> 3)] |= mask;
    } else {
      bytes[size_t(d >> 3)] &= static_cast<unsigned char>(~mask);
    }
  }
  store.WriteToChannel(key, offset, SInt32(bytes.size()), bytes.data());
}


// A true answer lets the callers leave the table out, which in StoreTile also saves a copy of the
// whole plane.
bool IsIdentity(const unsigned char* table) {
  for (SInt32 i = 0; i < 256; ++i) {
    if (table[i] != i) return false;
  }
  return true;
}

// A plane's samples written into a channel at the channel's depth: 8-bit
// samples widen to 16 bits as v x 257; 1-bit channels take samples of 128
// and more as set.
SInt32 WriteBytePlane(ScratchObj& store, SInt32 key, const unsigned char* src, SInt32 srcRowBytes,
                      const PixelRect& r) {
  const SInt32 depth = store.GetChannelDepth(key);
  if (depth == 8) {
    return store.SetChannelFromRect(src, srcRowBytes, srcRowBytes * r.height(), r.rect(), key, false);
  }
  const SInt32 w = r.width();
  if (depth == 16) {
    std::vector<unsigned char> wide(size_t(w) * 2 * size_t(r.height()));
    for (SInt32 y = 0; y < r.height(); ++y) {
      for (SInt32 x = 0; x < w; ++x) {
        const unsigned char v = src[SInt64(y) * srcRowBytes + x];
        // Both bytes are v, so the value is v x 257 whichever byte comes first: 0x80 becomes
        // 0x8080 and 255 becomes 65535.
        wide[(size_t(y) * w + x) * 2] = v;
        wide[(size_t(y) * w + x) * 2 + 1] = v;
      }
    }
    return store.SetChannelFromRect(wide.data(), 2 * w, SInt32(wide.size()), r.rect(), key, false);
  }
  if (depth == 1) {
    std::vector<unsigned char> bits(size_t((w + 7) / 8));
    for (SInt32 y = 0; y < r.height(); ++y) {
      // One buffer serves all rows and the loop below only sets bits, so the bits of the row
      // before must be cleared first.
      std::fill(bits.begin(), bits.end(), 0);
      for (SInt32 x = 0; x < w; ++x) {
        if (src[SInt64(y) * srcRowBytes + x] >= 128) bits[size_t(x >> 3)] |= static_cast<unsigned char>(0x80u >> (x & 7));
      }
      WriteBits(store, key, r.top + y, r.left, bits.data(), 0, w);
    }
    return kIENoError;
  }
  return kIEUnsupportedMode;
}

}  // namespace

namespace enginepixelinput_detail {

// Every Stride-th byte of `in`, `width` of them, into `out`.
template <SInt32 Stride>
void PickSamples(unsigned char* __restrict out, const unsigned char* __restrict in, SInt32 width) {
  // Both pointers are __restrict, so the two ranges must not overlap. The 64-bit index keeps x *
  // Stride from overflowing.
  for (SInt32 x = 0; x < width; ++x) out[x] = in[SInt64(x) * Stride];
}

#if defined(__x86_64__) || defined(__i386__)
#define ENGINE_PIXEL_INPUT_SHUFFLES 1
// Byte shuffles that pick sample `which` of 16 three-byte pixels out of the
// three 16-byte blocks they span: byte j of the result comes from byte
// 3 j + which of the 48, in block (3 j + which) / 16; -128 leaves a zero.
struct ThreeSampleMasks {
  alignas(16) signed char m[3][3][16];
  ThreeSampleMasks() {
    for (int which = 0; which < 3; ++which)
      for (int block = 0; block < 3; ++block)
        for (int j = 0; j < 16; ++j) {
          // For which = 1, result byte 5 needs source byte 16, which is at = 0 in block 1. Blocks
          // 0 and 2 get -128 there, so ORing the three shuffles leaves just that one byte.
          const int at = 3 * j + which - 16 * block;
          m[which][block][j] = static_cast<signed char>(at >= 0 && at < 16 ? at : -128);
        }
  }
};

// Sample `which` of pixels [0, w) of `in` into `out`, sixteen at a time;
// answers the pixels done (a multiple of 16).
__attribute__((target("ssse3"))) SInt32 PickOfThree16s(unsigned char* out, const unsigned char* in, SInt32 which,
                                                      SInt32 w) {
  // Built on first use. The initialisation of a function's static is thread-safe, which matters
  // because several picking threads may arrive here together.
  static const ThreeSampleMasks kMasks;
  const __m128i m0 = _mm_load_si128(reinterpret_cast<const __m128i*>(kMasks.m[which][0]));
  const __m128i m1 = _mm_load_si128(reinterpret_cast<const __m128i*>(kMasks.m[which][1]));
  const __m128i m2 = _mm_load_si128(reinterpret_cast<const __m128i*>(kMasks.m[which][2]));
  SInt32 x = 0;
  // Each step reads exactly the 48 bytes of its 16 pixels, so nothing past the last pixel is
  // touched. For w = 100 it stops at 96 and the caller's loop does the last 4.
  for (; x + 16 <= w; x += 16) {
    const unsigned char* p = in + SInt64(x) * 3;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m0), _mm_shuffle_epi8(b, m1)),
                                   _mm_shuffle_epi8(c, m2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), v);
  }
  return x;
}

bool HasThreeSampleShuffles() {
  // Asked at run time because PickOfThree16s is built for SSSE3 whatever the rest of the build
  // targets, and a processor without it would stop on an illegal instruction.
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

// Sample `which` (0 to 2) of each three-byte pixel of `in`, `width` of them,
// into `out`.
inline void PickOfThree(unsigned char* out, const unsigned char* in, SInt32 which, SInt32 width) {
  SInt32 x = 0;
#ifdef ENGINE_PIXEL_INPUT_SHUFFLES
  if (HasThreeSampleShuffles()) x = PickOfThree16s(out, in, which, width);
#endif
  // Takes up at the pixel where the shuffles stopped, or at 0 if they did not run.
  for (; x < width; ++x) out[x] = in[SInt64(x) * 3 + which];
}

// Sample `which` (0 to 3) of each four-byte pixel of `in`, `width` of
// them, into `out`: each pixel is read whole and shifted, which the compiler
// turns into wide shifts and packs.
inline void PickOfFour(unsigned char* __restrict out, const unsigned char* __restrict in, SInt32 which,
                       SInt32 width) {
  if constexpr (std::endian::native == std::endian::little) {
    // On a little-endian machine byte `which` of the pixel sits at bit 8 * which of v, so which =
    // 2 is a shift by 16. The cast then drops the bytes above it, and memcpy allows pixels at
    // unaligned addresses.
    const unsigned shift = unsigned(which) * 8;
    for (SInt32 x = 0; x < width; ++x) {
      UInt32 v;
      std::memcpy(&v, in + SInt64(x) * 4, 4);
      out[x] = static_cast<unsigned char>(v >> shift);
    }
  } else {
    PickSamples<4>(out, in + which, width);
  }
}

}  // namespace enginepixelinput_detail

// ---------------------------------------------------------------------------
// Tiles into the current layer

void CEnginePixelInput::SetTileContent(CTile& tile) {
  channelstore::InEngineFamily("SetTileContent", [&] {
    // Spot tiles branch off before ModeSwitch, so their planes are stored unconverted.
    if (tile.mode() == kImageModeSpotColor) {
      // A spot tile that finds no place is an error, not a silent loss.
      const SInt32 result = StoreSpotTile(tile);
      if (result != kIENoError) {
        throw CLoggingException("SetTileContent", "spot tile not stored (error %d)", int(result));
      }
      return;
    }
    // With a null answer the tile passed in is stored as it is. `converted` owns the new tile and
    // must outlive `stored`, which only refers to it.
    std::unique_ptr<CTile> converted = mEngine.ModeSwitch(tile, nullptr);
    const CTile& stored = converted ? *converted : tile;
    // The engine's mode picks the path, not the tile's; SetBitMapTile throws if the tile is not in
    // bitmap mode by now.
    if (mEngine.PixelEngine().mode() == kImageModeBitmap) {
      SetBitMapTile(stored);
    } else {
      StoreTile(stored);
    }
  });
}

// Clips the tile to the layer and takes one of two routes. Interleaved samples are first gathered
// into planes in a scratch buffer; planar data are written plane by plane straight from the tile,
// unless a grey table has to be applied. On both routes the opacity map goes last, into the
// layer's matte channel.
SInt32 CEnginePixelInput::StoreTile(const CTile& tile) const {
  IChannelLayer* layer = mEngine.CurrentLayer();
  if (!layer || !layer->IsImageLayer()) return kIEUnknownLayer;
  ScratchObj& store = mEngine.ChannelStore();
  const CRect layerBounds = layer->Bounds();
  // Layer pixels count from 0, 0, so only the height and width of the layer's bounds matter here.
  const PixelRect layerRect{0, 0, tolong(layerBounds.Height()), tolong(layerBounds.Width())};
  const PixelRect tileRect = Rounded(tile.bounds());
  // The tile's bounds are layer coordinates; what lies outside the layer
  // has no place to go.
  const PixelRect r = Intersection(tileRect, layerRect);
  if (r.empty() || !tile.buffer()) return kIENoError;
  // These are the rows and columns cut off at the top and left: a tile that starts at row -3 skips
  // 3 source rows and is stored from row 0.
  const SInt32 skipRows = r.top - tileRect.top;
  const SInt32 skipCols = r.left - tileRect.left;
  const SInt32 width = r.width();
  const SInt32 height = r.height();
  const unsigned char* base = tile.buffer() + SInt64(skipRows) * tile.rowBytes();

  auto storeMap = [&](SInt32 matte) -> SInt32 {
    const unsigned char* map = tile.opacityMap();
    // A tile without a map or a layer without a matte channel (a negative key) is no error; there
    // is nothing to store.
    if (!map || matte < 0) return kIENoError;
    const SInt32 mapRowBytes = tile.getOpacityMapRowbytes();
    // The map is read as one byte per pixel whatever the tile's depth, so skipCols is added as it
    // is.
    return WriteBytePlane(store, matte, map + SInt64(skipRows) * mapRowBytes + skipCols, mapRowBytes, r);
  };

  SInt32 result = kIENoError;
  if (tile.format() == CPixelInfo::kInterleaved) {
    // Rows of one plane's samples, 16-byte multiples; wide enough for the
    // tile's samples whatever the engine's depth.
    const SInt32 sampleDepth = std::max(mEngine.PixelEngine().depth(), tile.depth() == 16 ? 16 : 8);
    // A width of 100 takes 100 bytes at 8 bits, rounded up to 112, and 200 bytes at 16 bits,
    // rounded up to 208.
    const SInt32 scratchRowBytes = SInt32((((SInt64(sampleDepth) * width + 7) / 8) + 15) & ~SInt64(15));
    temp_data<unsigned char> scratch(scratchRowBytes * height);
    const unsigned char* src = base + SInt64(skipCols) * tile.colBytes();
    if (tile.depth() == 16) {
      // c steps over two-byte samples, and the test on c + 1 keeps a trailing odd byte from being
      // read as half a sample.
      for (SInt32 c = 0; c + 1 < tile.colBytes(); c += 2) {
        const SInt32 plane = c / 2;
        for (SInt32 y = 0; y < height; ++y) {
          const unsigned char* in = src + SInt64(y) * tile.rowBytes() + c;
          unsigned char* out = scratch.get() + SInt64(y) * scratchRowBytes;
          for (SInt32 x = 0; x < width; ++x) std::memcpy(out + 2 * x, in + SInt64(x) * tile.colBytes(), 2);
        }
        SInt32 key = -1;
        // Planes beyond the layer's own channels go on into the alpha channels: with 3 layer
        // channels, plane 4 goes to alpha channel 1. A plane for which neither has a channel is
        // passed over.
        if (plane < layer->Channels()) {
          key = (*layer)[plane];
        } else if (plane - layer->Channels() < mEngine.AlphaChannelCount()) {
          key = mEngine.AlphaChannelKey(plane - layer->Channels());
        }
        if (key == -1) continue;
        result = store.SetChannelFromRect(scratch.get(), scratchRowBytes, height * scratchRowBytes, r.rect(), key,
                                          false);
      }
    } else {
      Set8bitChannelFromInterleaved(layer, r.rect(), src, tile.rowBytes(), scratch.get(), scratchRowBytes, width,
                                    height, tile.colBytes(), false);
      result = kIENoError;
    }
    // A failure to store the map takes precedence over the result of the colour planes.
    const SInt32 mapResult = storeMap(layer->GetMatteChannel());
    return mapResult != kIENoError ? mapResult : result;
  }

  if (tile.format() != CPixelInfo::kPlanar) return kIENoError;
  const SInt32 planes = tile.planes();
  const SInt32 primaries = std::min(layer->GetNumberOfPrimaryChannels(), planes);
  const unsigned char* src = base + (SInt64(skipCols) * tile.depth()) / 8;
  if (primaries >= 1) {
    if (tile.mode() == kImageModeGrayScale) {
      // The first plane through the tile's grey table replaces the pixels.
      const unsigned char* table = tile.mColorTable[0];
      if (IsIdentity(table)) {
        result = store.SetChannelFromRect(src, tile.rowBytes(), tile.rowBytes() * height, r.rect(), (*layer)[0], false);
      } else {
        // The tile is const here, so the table is applied to a copy, packed to `width` bytes a
        // row.
        std::vector<unsigned char> mapped(size_t(width) * size_t(height));
        for (SInt32 y = 0; y < height; ++y) {
          for (SInt32 x = 0; x < width; ++x) mapped[size_t(y) * width + x] = table[src[SInt64(y) * tile.rowBytes() + x]];
        }
        result = store.SetChannelFromRect(mapped.data(), width, SInt32(mapped.size()), r.rect(), (*layer)[0], false);
      }
    } else {
      for (SInt32 v = 0; v < primaries; ++v) {
        result = store.SetChannelFromRect(src + SInt64(v) * tile.planeBytes(), tile.rowBytes(),
                                          tile.rowBytes() * height, r.rect(), (*layer)[v], false);
        // Ends at the first plane that fails; the planes before it stay written.
        if (result != kIENoError) {
          if (result == kIEIncomingDataOverflowsChannelSize) {
            LOGPROC("o-flow. C.w %d:C.h %d. tile.w %d:tile.h %d", layerRect.right, layerRect.bottom, width, height);
          }
          return result;
        }
      }
    }
  }
  // The planes left over go to the engine's alpha channels on the background layer, as many as
  // there are, and to the layer's spot channels elsewhere. With 5 planes and 3 primaries, planes 3
  // and 4 go to alpha or spot channels 0 and 1.
  if (primaries < planes) {
    const SInt32 extra = planes - primaries;
    if (mEngine.IsBackgroundLayer(*layer)) {
      const SInt32 count = std::min(mEngine.AlphaChannelCount(), extra);
      for (SInt32 k = 0; k < count; ++k) {
        result = store.SetChannelFromRect(src + SInt64(primaries + k) * tile.planeBytes(), tile.rowBytes(),
                                          tile.rowBytes() * height, r.rect(), mEngine.AlphaChannelKey(k), false);
      }
    } else {
      for (SInt32 k = 0; k < extra; ++k) {
        result = store.SetChannelFromRect(src + SInt64(primaries + k) * tile.planeBytes(), tile.rowBytes(),
                                          tile.rowBytes() * height, r.rect(), layer->GetSpotChannelID(k), false);
        if (result != kIENoError) return result;
      }
    }
  }
  // The tile's opacity is the layer's transparency, whether or not the
  // tile brings channels beyond its colours (a picture's alpha samples are
  // both).
  if (result == kIENoError && tile.opacityMap()) result = storeMap(layer->MakeMatteChannel(0));
  return result;
}

// Treats each sample position of the interleaved pixels as a plane, gathers it and writes it to
// its channel. `scratch` must hold scratchRowBytes x height bytes, with scratchRowBytes no less
// than width; it is used again for each plane that is picked on this thread.
void CEnginePixelInput::Set8bitChannelFromInterleaved(const IChannelLayer* layer, const CRect& r,
                                                      const unsigned char* src, SInt32 srcRowBytes,
                                                      unsigned char* scratch, SInt32 scratchRowBytes, SInt32 width,
                                                      SInt32 height, SInt32 colBytes, bool nextLayerChannel) const {
  ScratchObj& store = mEngine.ChannelStore();
  const SInt32 primaries = mEngine.PixelEngine().primaryChannelCount();
  // The samples of sample i of every pixel, into `out`.
  auto pick = [=](SInt32 i, unsigned char* out) {
    // The lambda holds copies of its parameters, and a call writes only to the `out` it is given,
    // so several calls can run side by side.
    for (SInt32 y = 0; y < height; ++y) {
      const unsigned char* in = src + SInt64(y) * srcRowBytes + i;
      unsigned char* row = out + SInt64(y) * scratchRowBytes;
      // The common pixel sizes have their own loops: a constant stride lets
      // the compiler pick the samples out many at a time.
      switch (colBytes) {
        // These two helpers add the sample number themselves, so in - i takes them back to the
        // start of the row's pixels.
        case 4: enginepixelinput_detail::PickOfFour(row, in - i, i, width); break;
        case 3: enginepixelinput_detail::PickOfThree(row, in - i, i, width); break;
        case 2: enginepixelinput_detail::PickSamples<2>(row, in, width); break;
        default:
          for (SInt32 x = 0; x < width; ++x) row[x] = in[SInt64(x) * colBytes];
          break;
      }
    }
  };
  // The samples after the first are picked on threads of their own, each
  // into a buffer of its own, while the first is picked and written here;
  // the channels are written in order on this thread.  A band too small to
  // be worth a thread is picked here too.
  const SInt64 planeBytes = SInt64(scratchRowBytes) * height;
  // At 1024 bytes a row the threshold of 262144 bytes is reached at 256 rows. A single sample per
  // pixel leaves nothing to do aside, and the limit of 8 keeps the threads to seven at the most.
  const bool aside = colBytes > 1 && colBytes <= 8 && planeBytes >= kPickAsideBytes;
  // Declared before `picked` and so destroyed after it. The future of a std::async task waits for
  // the task in its destructor, so these buffers outlive the threads even when an exception leaves
  // this function.
  std::vector<std::unique_ptr<unsigned char[]>> planes;
  std::vector<std::future<void>> picked;
  if (aside) {
    for (SInt32 i = 1; i < colBytes; ++i) {
      // The threads hold raw pointers. When `planes` grows, the unique_ptrs move but the buffers
      // they own stay where they are.
      planes.emplace_back(new unsigned char[size_t(planeBytes)]);
      picked.push_back(std::async(std::launch::async, pick, i, planes.back().get()));
    }
  }
  for (SInt32 i = 0; i < colBytes; ++i) {
    const unsigned char* plane = scratch;
    if (aside && i > 0) {
      // Waits for the plane and rethrows here whatever its thread threw. The index is i - 1
      // because sample 0 has no thread.
      picked[size_t(i - 1)].get();
      plane = planes[size_t(i - 1)].get();
    } else {
      pick(i, scratch);
    }
    // With 3 primaries, samples 0 to 2 go to the layer's channels and sample 3 to alpha channel 0.
    // With nextLayerChannel, sample 3 goes to the layer's channel 3 instead, if the layer has one.
    // A sample that finds no channel is passed over.
    SInt32 key = -1;
    if (i < primaries) {
      key = (*layer)[i];
    } else if (i == primaries && nextLayerChannel) {
      if (i < layer->Channels()) key = (*layer)[i];
    } else if (i - primaries < mEngine.AlphaChannelCount()) {
      key = mEngine.AlphaChannelKey(i - primaries);
    }
    if (key == -1) continue;
    store.SetChannelFromRect(plane, scratchRowBytes, scratchRowBytes * height, r, key, false);
  }
}

// Pairs plane v with spot channel v of the current layer. Unlike StoreTile it hands the tile's
// bounds to the store without clipping them, and a write that fails ends the loop with the earlier
// planes already stored.
SInt32 CEnginePixelInput::StoreSpotTile(const CTile& tile) {
  IChannelLayer* layer = mEngine.CurrentLayer();
  if (!layer) return kIEUnknownLayer;
  if (!layer->IsImageLayer()) throw CLoggingException("StoreSpotTile", "called on non-image layer");
  ScratchObj& store = mEngine.ChannelStore();
  // A plane without a spot channel of the layer throws the layer's range
  // error; failures of the writes pass on too.
  for (SInt32 v = 0; v < tile.planes(); ++v) {
    const SInt32 result = store.SetChannelFromRect(tile.buffer() + SInt64(v) * tile.planeBytes(), tile.rowBytes(),
                                                   tile.bytes(), tile.bounds(), layer->GetSpotChannelID(v), false);
    if (result != kIENoError) return result;
  }
  return kIENoError;
}

SInt32 CEnginePixelInput::SetBitMapTile(const CTile& tile) {
  if (tile.mode() != kImageModeBitmap) {
    // SetBitMapToBitMap reads the buffer as one bit per pixel, so a tile in another mode must not
    // get that far.
    throw CLoggingException("SetBitMapTile", "SetBitMapTile only accepts 1 bit tiles.");
  }
  return SetBitMapToBitMap(tile);
}

SInt32 CEnginePixelInput::SetBitMapToBitMap(const CTile& tile) {
  // The bits go to the first channel of the last layer, not to the current layer as in StoreTile.
  IChannelLayer* layer = mEngine.LastLayer();
  if (!layer || layer->Channels() < 1 || !tile.buffer()) return kIEUnknownLayer;
  ScratchObj& store = mEngine.ChannelStore();
  const SInt32 key = (*layer)[0];
  // WriteBits addresses single bits of the channel, so a channel of another depth has to be
  // refused before it.
  if (store.GetChannelDepth(key) != 1) return kIEUnsupportedMode;
  const CPixelEngine& engine = mEngine.PixelEngine();
  const PixelRect engineRect = Rounded(engine.bounds());
  const PixelRect tileRect = Rounded(tile.bounds());
  PixelRect r = Intersection(tileRect, engineRect);
  // The channel is as wide as the engine; a narrower one is not written past.
  r.right = std::min(r.right, engineRect.left + store.GetChannelWidth(key));
  r.bottom = std::min(r.bottom, engineRect.top + store.GetChannelHeight(key));
  if (r.empty()) return kIENoError;
  for (SInt32 y = r.top; y < r.bottom; ++y) {
    const unsigned char* row = tile.buffer() + SInt64(y - tileRect.top) * tile.rowBytes();
    // Channel columns count from the engine's edge and source bits from the tile's. With the
    // engine at column 10 and the tile at 4, the source starts at bit 6 and lands in column 0. The
    // two may sit at different places within a byte, hence WriteBits.
    WriteBits(store, key, y - engineRect.top, r.left - engineRect.left, row, r.left - tileRect.left, r.width());
  }
  return kIENoError;
}

// ---------------------------------------------------------------------------
// Whole engines into one channel

SInt32 CEnginePixelInput::SetChannel(SInt32 key, const CPixelEngine* source, bool invert) const {
  ScratchObj& store = mEngine.ChannelStore();
  const SChannelCacheInfo* channel = store.FindChannel(key);
  if (!channel) return ChannelUnknown(key, "SetChannel");
  if (!source) return kIEBadParameter;
  const SInt32 D = channel->Depth();
  const SInt32 W = channel->Width();
  const SInt32 H = channel->Height();
  const SInt32 mask = SInt32(mEngine.PixelEngine().visibleChannels());
  SInt32 answer = kIENoError;
  // The source is fetched in bands of a few megabytes: a source left to
  // itself may hand out its whole height as one tile, and one that combines
  // others (a boolean engine) holds a tile of each of them besides.  The
  // source's own limit is put back afterwards.
  const SInt64 sourceRowBytes = std::max<SInt64>(
      (SInt64(std::max<SInt32>(source->width(), 1)) * std::max<SInt32>(source->depth(), 1) + 7) / 8 *
          std::max<SInt32>(source->planes(), 1),
      1);
  // A source 2000 pixels wide with 8 bits and 4 planes has 8000 bytes a row, which gives bands of
  // 8388608 / 8000 = 1048 rows. A row larger than the whole limit still gives a band of 1.
  const SInt32 bandRows = SInt32(std::clamp<SInt64>(kSetChannelBandBytes / sourceRowBytes, 1, INT32_MAX));
  // Set before GetTileCount, so that the count and the tiles are taken under the same limit.
  const ScopedMaximumTileHeight banded(*source, bandRows);
  for (SInt32 index = source->GetTileCount() - 1; index >= 0; --index) {
    std::unique_ptr<CTile> tile = source->GetTile(index, mask);
    if (!tile || !tile->buffer()) continue;
    const SInt32 S = tile->depth();
    // Tile bounds serve directly as channel positions here; SetChannelIntersection is the one that
    // takes an offset.
    const PixelRect t = Rounded(tile->bounds());
    // Only r is clipped. t keeps the tile's own edges, from which the offsets into its buffer are
    // measured.
    PixelRect r = t;
    if (r.bottom > H) {
      r.bottom = H;
    } else if (r.bottom < 1) {
      continue;
    }
    if (r.right > W) {
      r.right = W;
    } else if (r.right < 0) {
      continue;
    }
    if (r.top < 0) {
      r.top = 0;
    } else if (r.top >= H) {
      continue;
    }
    if (r.left < 0) {
      r.left = 0;
    } else if (r.left >= W) {
      continue;
    }
    const SInt32 w = r.width();
    const SInt32 h = r.height();
    // A right edge of exactly 0 passes the test above, and with the left edge raised to 0 the
    // width becomes 0; that case ends here.
    if (w <= 0 || h <= 0) continue;
    const SInt32 rowBytes = tile->rowBytes();
    unsigned char* row0 = tile->buffer() + SInt64(r.top - t.top) * rowBytes;
    const SInt64 firstSample = r.left - t.left;  // in samples of S bits
    const bool grey = tile->mode() == kImageModeGrayScale && tile->mType == kImageModeGrayScale;
    SInt32 result = kIENoError;

    if (D == S && (S != 1 || (w == W && h == H && firstSample == 0))) {
      unsigned char* src = row0 + (firstSample * S) / 8;
      if (grey && S == 8 && !IsIdentity(tile->mColorTable[0])) {
        // The tile is owned by this pass of the loop, so its pixels can be changed in place.
        ApplyCurveToBuffer(src, w, h, rowBytes, tile->mColorTable[0], nullptr);
      }
      // Here the store does the inversion. The branches below invert while they convert and pass
      // false, otherwise the samples would be turned twice.
      result = store.SetChannelFromRect(src, rowBytes, rowBytes * h, r.rect(), key, invert);
    } else if (S == 1 && (D == 8 || D == 16)) {
      const SInt32 sampleBytes = D / 8;
      std::vector<unsigned char> out(size_t(w) * sampleBytes * size_t(h));
      for (SInt32 y = 0; y < h; ++y) {
        const unsigned char* in = row0 + SInt64(y) * rowBytes;
        for (SInt32 x = 0; x < w; ++x) {
          // Comparing with `invert` flips the bit on request: a set bit gives 0xFF in each byte of
          // the sample, or 0 when inverted.
          const bool on = Bit(in, firstSample + x) != invert;
          std::memset(&out[(size_t(y) * w + x) * sampleBytes], on ? 0xFF : 0x00, size_t(sampleBytes));
        }
      }
      result = store.SetChannelFromRect(out.data(), w * sampleBytes, SInt32(out.size()), r.rect(), key, false);
    } else if (S == 8 && D == 16) {
      // An 8-bit value v spans the 16-bit range as v x 257: both bytes v.
      const unsigned char* table = grey ? tile->mColorTable[0] : nullptr;
      std::vector<unsigned char> out(size_t(w) * 2 * size_t(h));
      for (SInt32 y = 0; y < h; ++y) {
        const unsigned char* in = row0 + SInt64(y) * rowBytes + firstSample;
        for (SInt32 x = 0; x < w; ++x) {
          // The table has to come before the inversion: an entry of 10 becomes 245 and is stored
          // as 0xF5F5. In the other order a different entry would be looked up.
          unsigned char v = table ? table[in[x]] : in[x];
          if (invert) v = static_cast<unsigned char>(255 - v);
          out[(size_t(y) * w + x) * 2] = v;
          out[(size_t(y) * w + x) * 2 + 1] = v;
        }
      }
      result = store.SetChannelFromRect(out.data(), w * 2, SInt32(out.size()), r.rect(), key, false);
    } else {
      continue;  // no conversion between these depths
    }
    // Keeps the first failure while the remaining tiles are still tried; a later success does not
    // clear it.
    if (answer == kIENoError) answer = result;
  }
  return answer;
}

SInt32 CEnginePixelInput::SetChannelIntersection(SInt32 key, SInt32 left, SInt32 top, const CPixelEngine* source,
                                                 bool invert) const {
  ScratchObj& store = mEngine.ChannelStore();
  const SChannelCacheInfo* channel = store.FindChannel(key);
  if (!channel) return ChannelUnknown(key, "SetChannelIntersection");
  if (!source) return kIEBadParameter;
  const SInt32 depth = channel->Depth();
  // left and top place the channel in the source's coordinates: with top = 100, source row 120
  // lands on channel row 20.
  const PixelRect area{top, left, top + channel->Height(), left + channel->Width()};
  const SInt32 mask = SInt32(mEngine.PixelEngine().visibleChannels());
  const SInt32 count = source->GetTileCount();
  for (SInt32 i = 0; i < count; ++i) {
    // The bounds are asked for before the tile, so a tile that lies clear of the channel is never
    // fetched.
    const PixelRect t = Rounded(source->GetTileBounds(i));
    const PixelRect ov = Intersection(t, area);
    if (ov.empty()) continue;
    std::unique_ptr<CTile> tile = source->GetTile(i, mask);
    // Nothing is converted on this route: a tile whose depth differs from the channel's is passed
    // over.
    if (!tile || !tile->buffer() || tile->depth() != depth) continue;
    // The whole tile is inverted before the copy, so the writes below must not invert again.
    if (invert) CPixelEngine::invertBuffer(tile->buffer(), tile->bytes());
    const PixelRect tb = Rounded(tile->bounds());
    // Cut again with the bounds the tile itself reports, because the row and sample offsets below
    // lead into that tile's buffer.
    const PixelRect cut = Intersection(tb, area);
    if (cut.empty()) continue;
    const PixelRect target{cut.top - top, cut.left - left, cut.bottom - top, cut.right - left};
    const unsigned char* row0 = tile->buffer() + SInt64(cut.top - tb.top) * tile->rowBytes();
    const SInt64 firstSample = cut.left - tb.left;
    if (depth == 1) {
      // At 1 bit the tile's and the channel's columns may begin at different bits of a byte, so
      // the rows are merged one by one and not copied as a rectangle.
      for (SInt32 y = 0; y < cut.height(); ++y) {
        WriteBits(store, key, target.top + y, target.left, row0 + SInt64(y) * tile->rowBytes(), firstSample,
                  cut.width());
      }
    } else {
      store.SetChannelFromRect(row0 + (firstSample * depth) / 8, tile->rowBytes(), tile->rowBytes() * cut.height(),
                               target.rect(), key, false);
    }
  }
  return kIENoError;
}

SInt32 CEnginePixelInput::SectChannel(SInt32 key, const CPixelEngine* mask, bool fillOpaque) {
  // Keeps the channel's pixels where the mask is black and gives the others the fill value. The
  // channel is duplicated and filled whole, and then the pixels under black are put back from the
  // duplicate, so areas that no mask tile covers stay filled.
  ScratchObj& store = mEngine.ChannelStore();
  const SChannelCacheInfo* channel = store.FindChannel(key);
  if (!channel) return ChannelUnknown(key, "SectChannel");
  if (!mask) return kIEBadParameter;
  // The measurements are copied out now; `channel` is not used again once the store has gained the
  // duplicate.
  const SInt32 D = channel->Depth();
  const SInt32 W = channel->Width();
  const SInt32 H = channel->Height();
  const SInt32 rowBytes = channel->Rowbytes();
  if (W <= 0 || H <= 0) return kIENoError;
  const SInt32 copy = store.DuplicateChannel(key);
  // A key of 0 means there is no duplicate. The channel is still unchanged at this point, so there
  // is nothing to restore.
  if (copy == 0) throw CException("Insufficient memory to sect a channel", -108);

  // Sets sample x of a row to the fill value.
  auto fillSample = [&](unsigned char* row, SInt32 x) {
    switch (D) {
      case 1:
        if (fillOpaque) {
          row[x >> 3] |= static_cast<unsigned char>(0x80u >> (x & 7));
        } else {
          row[x >> 3] &= static_cast<unsigned char>(~(0x80u >> (x & 7)));
        }
        break;
      case 16:
        row[2 * x] = row[2 * x + 1] = fillOpaque ? 0xFF : 0x00;
        break;
      default:
        row[x] = fillOpaque ? 0xFF : 0x00;
        break;
    }
  };

  // Sets sample x of a row to the saved sample.
  auto keepSample = [&](unsigned char* row, const unsigned char* old, SInt32 x) {
    switch (D) {
      case 1: {
        const unsigned char bit = static_cast<unsigned char>(0x80u >> (x & 7));
        // Takes one bit from the old byte and leaves the other seven of the row: for x = 10 the
        // mask is 0x20 in byte 1.
        row[x >> 3] = static_cast<unsigned char>((row[x >> 3] & ~bit) | (old[x >> 3] & bit));
        break;
      }
      case 16:
        row[2 * x] = old[2 * x];
        row[2 * x + 1] = old[2 * x + 1];
        break;
      default:
        row[x] = old[x];
        break;
    }
  };

  try {
    // Everything the mask does not cover takes the fill value.
    {
      // A byte of 0xFF serves 1, 8 and 16 bits alike: eight set bits, 255, or half of 65535.
      std::vector<unsigned char> fillRow(size_t(rowBytes), fillOpaque ? 0xFF : 0x00);
      for (SInt32 y = 0; y < H; ++y) {
        store.SetChannelFromRect(fillRow.data(), rowBytes, rowBytes, CRect(y, 0, y + 1, W), key, false);
      }
    }
    const bool whiteIsZero = mask->whiteIsZero();
    const PixelRect channelRect{0, 0, H, W};
    for (SInt32 index = mask->GetTileCount() - 1; index >= 0; --index) {
      std::unique_ptr<CTile> tile = mask->GetTile(index);
      if (!tile || !tile->buffer()) continue;
      const PixelRect t = Rounded(tile->bounds());
      const PixelRect ov = Intersection(t, channelRect);
      if (ov.empty()) continue;
      // Bands of whole rows, as many as memory allows: the channel's rows
      // as they are now and the saved rows of the duplicate.
      SInt32 band = ov.height();
      auto_data<unsigned char> buffer;
      while (!buffer.get()) {
        if (band <= 0) throw CException("Insufficient memory to sect a channel", -108);
        try {
          // The buffer holds two halves of `band` rows. For 100 rows of 500 bytes the first try is
          // 100000 bytes, and each CException takes one row, 1000 bytes, off the next. At 0 rows
          // the exception above goes to the handler at the end, which restores the channel.
          buffer.reset(mem::alloc(2 * band * rowBytes));
        } catch (const CException&) {
          --band;
        }
      }
      unsigned char* current = buffer.get();
      unsigned char* saved = buffer.get() + SInt64(band) * rowBytes;
      const SInt32 maskDepth = tile->depth();
      for (SInt32 y0 = ov.top; y0 < ov.bottom; y0 += band) {
        // The last band may be shorter: 100 rows in bands of 30 are done as 30, 30, 30 and 10.
        const SInt32 rows = std::min(band, ov.bottom - y0);
        const CRect bandRect(y0, 0, y0 + rows, W);
        // The band spans the whole width of the channel, but only the columns of ov are changed.
        // The current rows must be read first, or writing the band back would lose what other
        // tiles have put beside this one.
        store.GetChannelsFromRect(current, bandRect, key, key, rowBytes, false);
        store.GetChannelsFromRect(saved, bandRect, copy, copy, rowBytes, false);
        for (SInt32 y = 0; y < rows; ++y) {
          const unsigned char* maskRow = tile->buffer() + SInt64(y0 + y - t.top) * tile->rowBytes();
          unsigned char* row = current + SInt64(y) * rowBytes;
          const unsigned char* old = saved + SInt64(y) * rowBytes;
          for (SInt32 x = ov.left; x < ov.right; ++x) {
            const SInt64 mx = x - t.left;
            // Any value but 0 counts as set, so an 8-bit sample of 1 acts just like 255; at 16
            // bits one nonzero byte is enough.
            bool set = false;
            if (maskDepth == 1) {
              set = Bit(maskRow, mx);
            } else if (maskDepth == 16) {
              set = maskRow[2 * mx] != 0 || maskRow[2 * mx + 1] != 0;
            } else {
              set = maskRow[mx * std::max<SInt32>(tile->colBytes(), 1)] != 0;
            }
            // Black is a set sample of a white-is-zero mask, a clear one of
            // another; the channel keeps its pixels only there.
            const bool black = whiteIsZero ? set : !set;
            // With whiteIsZero false, a mask sample of 0 keeps the channel's pixel and one of 200
            // fills it; with whiteIsZero true it is the other way round.
            if (black) {
              keepSample(row, old, x);
            } else {
              fillSample(row, x);
            }
          }
        }
        store.SetChannelFromRect(current, rowBytes, rows * rowBytes, bandRect, key, false);
      }
    }
  } catch (...) {
    // The saved pixels must go back before the duplicate is deleted; the caller sees the exception
    // only after both.
    store.CopyChannel(copy, key);
    store.DeleteChannel(copy);
    throw;
  }
  store.DeleteChannel(copy);
  return kIENoError;
}

SInt32 CEnginePixelInput::ApplyMaskToChannel(SInt32 key, const CPixelEngine* mask, TPixelBooleanOperation op) {
  ScratchObj& store = mEngine.ChannelStore();
  const SChannelCacheInfo* channel = store.FindChannel(key);
  if (!channel) return ChannelUnknown(key, "ApplyMaskToChannel");
  if (!mask) return kIEBadParameter;
  // Mask and channel are measured from the same origin, and the tile built below covers just their
  // overlap.
  const PixelRect ov = Intersection(PixelRect{0, 0, channel->Height(), channel->Width()}, Rounded(mask->bounds()));
  if (ov.empty()) return kIENoError;
  SPixelInfo s = mask->info();
  s.bounds = ov.rect();
  // Rows are rounded up to multiples of 32: an overlap 100 pixels wide with one byte per pixel
  // gets 128.
  s.rowBytes = SInt32(((SInt64(ov.width()) * std::max<SInt32>(mask->colBytes(), 1)) + 31) & ~SInt64(31));
  // The overlap may have shorter rows and fewer of them than the mask, so a planar tile needs its
  // plane size worked out anew.
  s.planeBytes = mask->format() == CPixelInfo::kPlanar ? s.rowBytes * ov.height() : s.planeBytes;
  CTile tile(s, nullptr);
  // Fetches the mask's pixels for the bounds set above; SetChannelFromTile then combines them with
  // the channel under `op`.
  CPixelEngine::GetTile(mask, &tile);
  return store.SetChannelFromTile(tile, key, op);
}

// ---------------------------------------------------------------------------
// Indexed alpha

void WriteMaskAndDataChannels(const unsigned char* src, SInt32 srcRowBytes, unsigned char* data,
                              unsigned char* mask, SInt32 dstRowBytes, SInt32 width, SInt32 height,
                              SInt32 srcColBytes) {
  // Grey becomes coverage of black: a sample of 200 gives mask 55 and data 0, and black at 55/255
  // over white is 200 again.
  for (SInt32 y = 0; y < height; ++y) {
    const unsigned char* in = src + SInt64(y) * srcRowBytes;
    unsigned char* d = data + SInt64(y) * dstRowBytes;
    unsigned char* m = mask + SInt64(y) * dstRowBytes;
    for (SInt32 x = 0; x < width; ++x) {
      m[x] = static_cast<unsigned char>(255 - in[SInt64(x) * srcColBytes]);
      d[x] = 0;
    }
  }
}

// Builds a tile with one plane more than the source, for data and alpha. Without `derive` the
// alpha is 255 throughout. With it, an indexed tile gets alpha 0 at its brightest palette entry,
// and a grey tile has its grey values turned into alpha. The answer is null without a current
// image layer or without source pixels.
std::unique_ptr<CTile> CEnginePixelInput::AddAlphaChannelToIndxdTile(const CTile* tile, bool alphaFirst,
                                                                     bool derive) {
  IChannelLayer* layer = mEngine.CurrentLayer();
  if (!layer || !layer->IsImageLayer() || !tile || !tile->buffer()) return nullptr;
  static const char* const kWhere = "CPrivateImageEngine::AddAlphaChannelToIndxdTile";
  const SInt32 mode = tile->mode();
  if (derive && mode != kImageModeIndexedColor && mode != kImageModeGrayScale) {
    throw ie_debuggingException(kWhere, "called with non-indexed mode");
  }
  // The search for the brightest entry below reads three table values per index as a colour, so
  // indexed tiles of other types are refused.
  if (derive && mode == kImageModeIndexedColor && tile->mType != 3 && tile->mType != 4) {
    throw ie_debuggingException(kWhere, "cannot take the sum of the squares from this palette mode");
  }

  const SInt32 width = tile->width();
  const SInt32 height = tile->height();
  const SInt32 planes = tile->planes();
  SPixelInfo s;
  s.dpi = tile->dpi();
  s.bounds = tile->bounds();
  s.loPlane = 0;
  s.hiPlane = planes;  // one plane more than the source
  s.colBytes = 1;
  // Rows are rounded up to multiples of 16: a width of 100 gives 112.
  s.rowBytes = (width + 15) & ~15;
  s.planeBytes = s.rowBytes * height;
  s.mode = tile->mode();
  s.whiteIsZero = false;
  auto result = std::make_unique<CTile>(s, nullptr);
  result->SetColorPalette(*tile);

  const SInt32 outRowBytes = result->rowBytes();
  // Data and alpha share planes 0 and 1, and alphaFirst only swaps them, so the loops below need
  // not know the order.
  unsigned char* dataPlane = result->buffer() + SInt64(alphaFirst ? 1 : 0) * result->planeBytes();
  unsigned char* alphaPlane = result->buffer() + SInt64(alphaFirst ? 0 : 1) * result->planeBytes();
  auto sample = [&](SInt32 x, SInt32 y, SInt32 p) {
    return tile->buffer()[SInt64(y) * tile->rowBytes() + SInt64(x) * tile->colBytes() + SInt64(p) * tile->planeBytes()];
  };
  auto forEach = [&](auto&& f) {
    for (SInt32 y = 0; y < height; ++y) {
      for (SInt32 x = 0; x < width; ++x) f(x, y, SInt64(y) * outRowBytes + x);
    }
  };

  if (!derive) {
    forEach([&](SInt32 x, SInt32 y, SInt64 at) {
      dataPlane[at] = sample(x, y, 0);
      alphaPlane[at] = 255;
    });
  } else if (mode == kImageModeIndexedColor) {
    SInt32 brightest = 255;
    SInt64 best = -1;
    // Runs down from 255 and replaces only on a larger sum, so among equally bright entries the
    // highest index wins: white at both 0 and 255 gives 255. Starting `best` at -1 lets even a
    // black entry, with sum 0, be taken.
    for (SInt32 i = 255; i >= 0; --i) {
      const SInt64 r = tile->mColorTable[0][i];
      const SInt64 g = tile->mColorTable[1][i];
      const SInt64 b = tile->mColorTable[2][i];
      const SInt64 sum = r * r + g * g + b * b;
      if (sum > best) {
        best = sum;
        brightest = i;
      }
    }
    // In this case the brightest index, 255, becomes 0 in the data plane, and index 3 becomes 252.
    const bool complement = alphaFirst && brightest == 255;
    forEach([&](SInt32 x, SInt32 y, SInt64 at) {
      const unsigned char index = sample(x, y, 0);
      dataPlane[at] = complement ? static_cast<unsigned char>(255 - index) : index;
      // Indices are compared, not colours: a second entry with the same colour as the brightest
      // keeps alpha 255.
      alphaPlane[at] = index == brightest ? 0 : 255;
    });
  } else {
    // Planes beyond the grey plane follow the data and alpha planes.
    for (SInt32 p = 1; p < planes; ++p) {
      // Source plane 1 goes to plane 2 and so on, since planes 0 and 1 are taken by data and
      // alpha.
      unsigned char* out = result->buffer() + SInt64(p + 1) * result->planeBytes();
      forEach([&](SInt32 x, SInt32 y, SInt64 at) { out[at] = sample(x, y, p); });
    }
    WriteMaskAndDataChannels(tile->buffer(), tile->rowBytes(), dataPlane, alphaPlane, outRowBytes, width, height,
                             tile->colBytes());
    if (alphaFirst) {
      // Turns the pair for a grey of 200, data 0 and alpha 55, into data 255 and alpha 200: white
      // covered by the grey itself in place of black covered by its complement.
      forEach([&](SInt32, SInt32, SInt64 at) {
        dataPlane[at] = static_cast<unsigned char>(255 - dataPlane[at]);
        alphaPlane[at] = static_cast<unsigned char>(255 - alphaPlane[at]);
      });
    }
  }
  return result;
}

void ApplyCurveToBuffer(unsigned char* buffer, SInt32 width, SInt32 height, SInt32 rowBytes,
                        const unsigned char* curve, const unsigned char* end) {
  (void)end;
  if (!buffer || !curve || width <= 0 || height <= 0) return;
  // The identity test reads up to 256 entries, so it is made only when there are more pixels than
  // that. An identity curve leaves each byte as it was, so returning early gives the same result.
  if (SInt64(width) * height > 256) {
    bool identity = true;
    for (SInt32 i = 255; i >= 0 && identity; --i) identity = curve[i] == i;
    if (identity) return;
  }
  for (SInt32 y = 0; y < height; ++y) {
    unsigned char* row = buffer + SInt64(y) * rowBytes;
    // Only the first `width` bytes of a row go through the curve, and padding up to rowBytes keeps
    // its values. The curve must have 256 entries, because the pixel itself is the index.
    for (SInt32 x = 0; x < width; ++x) row[x] = curve[row[x]];
  }
}
