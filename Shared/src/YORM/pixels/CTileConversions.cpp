// Layout conversions of tiles: interleaved to planar in place, 8-bit
// interleaved copies, CMYK interleaving, overlap copies, the Lab sign shift
// and resolution reduction in place.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "foundation/CException.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"
#include "pixels/CTile.h"
#include "pixels/PixelKernels.h"
#include "toolbox/Memory.h"

namespace {

using pixelkernels::Load16;
using pixelkernels::Store16;

// A scratch buffer from the system allocator, freed with its scope.
class ScratchBuffer {
public:
  // A size of zero or one above INT32_MAX leaves the pointer null, just as a failed allocation
  // does, so callers need only test get().
  explicit ScratchBuffer(SInt64 size) : mPtr(nullptr) {
    if (size > 0 && size <= INT32_MAX) mPtr = NewPtr(Size(size));
  }
  ~ScratchBuffer() {
    if (mPtr) DisposePtr(mPtr);
  }
  ScratchBuffer(const ScratchBuffer&) = delete;
  ScratchBuffer& operator=(const ScratchBuffer&) = delete;
  unsigned char* get() const { return reinterpret_cast<unsigned char*>(mPtr); }

private:
  Ptr mPtr;
};

// Makes the result tile of a conversion and checks that it took the
// description asked for (a description that Initialize refuses would leave
// a 1 x 1 tile behind, too small for the rows written into it).
std::unique_ptr<CTile> MakeTile(const SPixelInfo& s) {
  auto tile = std::make_unique<CTile>(s, nullptr);
  // Wider rows than asked for are accepted because the conversions step through the result by its
  // own rowBytes(); narrower ones are refused.
  if (tile->width() != s.width() || tile->height() != s.height() || tile->colBytes() != s.colBytes ||
      tile->hiPlane() != s.hiPlane || tile->rowBytes() < s.rowBytes) {
    throw CLoggingException("MakeTile", "tile description refused");
  }
  return tile;
}

// Channel 0 is the most significant bit, so the mask 0xF0000000 selects channels 0 to 3. The range
// check comes first because shifting a 32-bit value by 32 or more is undefined.
bool MaskBitSet(SInt32 mask, SInt32 channel) {
  return channel >= 0 && channel < 32 && (UInt32(mask) & (0x80000000u >> channel)) != 0;
}

}  // namespace

// Separates the channels into a scratch buffer with a swizzle kernel, replaces the tile's storage
// and description, then copies the scratch planes into the new storage. Tiles that are not
// interleaved or have a single plane are left as they are.
void CTile::ConvertToPlanar() {
  if (format() != kInterleaved || planes() < 2) return;
  if (depth() != 8 && depth() != 16) {
    LOGPROC("this depth[%d] is not supported", depth());
    throw CException("Incompatible depth in ConvertToPlanar", 0);
  }
  // The conversion frees the old storage and installs a new block, which cannot be done with
  // memory that belongs to the caller.
  if (mCallersBuffer) {
    LOGPROC(" Cannot convert tile if buffer is supplied.");
    throw CException("Cannot convert tile if buffer is supplied", 0);
  }
  unsigned char* const pixels = buffer();
  if (!pixels) return;

  const SInt64 w = width(), h = height(), n = planes();
  // Each plane row rounded up to 32 bytes.
  const SInt64 R = ((SInt64(depth()) * w + 7) / 8 + 31) & ~SInt64(31);
  // For 100 pixels of 8 bits, R is (100 + 31) rounded down to a multiple of 32, which is 128; with
  // 50 rows P is 6400, and three planes take 19200 bytes.
  const SInt64 P = R * h;
  ScratchBuffer scratch(P * n);
  if (!scratch.get()) {
    LOGPROC("could not create a temp buffer of %" PRId64 " bytes", P * n);
    throw CException("memory depletion converting tile to planar", 0);
  }
  if (depth() == 8) {
    swizzle8bit(pixels, UInt32(w), UInt32(h), UInt32(rowBytes()), scratch.get(), UInt32(R), UInt32(P), UInt32(n));
  } else {
    swizzle16bit(pixels, UInt32(w), UInt32(h), UInt32(rowBytes()), scratch.get(), UInt32(R), UInt32(P),
                 UInt32(n));
  }

  SPixelInfo s = *this;
  s.colBytes = (depth() + 7) / 8;
  s.rowBytes = SInt32(R);
  s.planeBytes = SInt32(P);
  CPixelInfo planar(s);
  // The scratch data is laid out with R and P, so a description that came out with other strides,
  // or not planar, is refused while the tile is still unchanged.
  if (planar.rowBytes() != R || planar.planeBytes() != P || planar.format() != kPlanar) {
    throw CException("memory depletion converting tile to planar", 0);
  }

  // The new storage is had before anything changes, so that a failure
  // leaves the tile as it was.
  const SInt64 size = SInt64(planar.bytes()) + 15;
  // The 15 spare bytes let buffer() round the start up to a 16-byte boundary. The sum is made in
  // 64 bits so that it can be checked before it is narrowed for GetNewHandle.
  if (size > INT32_MAX) ReportTileMemError(planar.bytes());
  bool temporary = false;
  void* block = mem::GetNewHandle(SInt32(size), temporary, true);
  if (!block) ReportTileMemError(SInt32(size));

  // Swap in the new description and storage; the opacity map stays.
  if (mStorageBlock) {
    mem::Unlock(mStorageBlock);
    mem::DisposeVHandle(mStorageBlock);
  } else {
    // Without a handle block the storage is a plain allocation and goes back through mem::free.
    mem::free(mStorage);
  }
  // Only the base class part is assigned; CTile's own operator= would bring in a palette and
  // pixels as well.
  CPixelInfo::operator=(planar);
  mStorageBlock = block;
  // The block stays locked because mStorage points straight into it.
  mStorage = static_cast<unsigned char*>(mem::Lock(block));
  mCallersBuffer = false;

  // This must come after the swap, since the copy goes to the tile's current buffer and strides.
  copyTbuffer(scratch.get(), UInt32(w), UInt32(h), UInt32(R), UInt32(P), this);
}

// Builds a tile with one byte per channel for planes 0 to hiPlane, fills it with a background
// value, then copies each masked channel over it. A zero mask, a source without pixels or an
// unsupported depth yields just the fill, together with the source's opacity map.
std::unique_ptr<CTile> CTile::ConvertTileTo8BitInterleaved(const CTile* source, SInt32 channelMask, bool) {
  if (!source) return nullptr;
  const SInt32 w = source->width(), h = source->height();
  const SInt32 c = source->hiPlane() + 1;

  SPixelInfo s = *source;
  s.loPlane = 0;
  s.hiPlane = source->hiPlane();
  s.colBytes = c;
  // Rows are rounded up to 16 bytes: 10 pixels of 3 channels need 30 bytes and get 32.
  s.rowBytes = SInt32((SInt64(w) * c + 15) & ~SInt64(15));
  s.planeBytes = 1;
  s.whiteIsZero = false;
  // The two 16-bit modes give way to their 8-bit counterparts because the samples are reduced to
  // one byte.
  if (s.mode == kImageModeGray16) s.mode = kImageModeGrayScale;
  if (s.mode == kImageModeRGB48) s.mode = kImageModeRGBColor;

  auto tile = MakeTile(s);
  unsigned char* out = tile->buffer();
  // Channels outside the mask keep this value, 255 for CMYK and 0 for the other modes.
  std::memset(out, tile->mode() == kImageModeCMYKColor ? 255 : 0, size_t(tile->bytes()));

  const unsigned char* in = source->buffer();
  const SInt32 sourceDepth = source->depth();
  if (channelMask != 0 && in) {
    if (sourceDepth != 8 && sourceDepth != 16) {
      LOGPROC("unsupported depth of %d bits for 8 bit interleaving", sourceDepth);
    } else {
      // Only the planes the source holds are read.
      const SInt32 channels = std::min(c, source->planes());
      for (SInt32 i = 0; i < channels; ++i) {
        if (!MaskBitSet(channelMask, i)) continue;
        for (SInt32 y = 0; y < h; ++y) {
          // Plane bytes step from channel to channel and column bytes from pixel to pixel, so the
          // same address formula reads planar and interleaved sources.
          const unsigned char* from =
              in + SInt64(y) * source->rowBytes() + SInt64(i) * source->planeBytes();
          unsigned char* to = out + SInt64(y) * tile->rowBytes() + i;
          for (SInt32 x = 0; x < w; ++x) {
            const unsigned char* sample = from + SInt64(x) * source->colBytes();
            // A 16-bit sample keeps its high byte without rounding, so 0x12FF becomes 0x12.
            to[SInt64(x) * c] =
                sourceDepth == 16 ? static_cast<unsigned char>(Load16(sample) >> 8) : *sample;
          }
        }
      }
    }
  }
  tile->copyOpacityMap(*source);
  return tile;
}

// Prepares a blank interleaved tile and leaves the pixel work to a kernel chosen by plane count,
// sample depth and flip. Unsupported sources are logged and return the blank tile instead of
// throwing; a null source returns null.
std::unique_ptr<CTile> CTile::ConvertCMYKPlanarTileToInterleaved(const CTile* source, SInt32 channelMask,
                                                                 bool flip) {
  if (!source) return nullptr;
  const SInt32 w = source->width(), h = source->height();
  const SInt32 hiPlane = source->hiPlane();
  const SInt32 c = hiPlane + 1;

  SPixelInfo s = *source;
  s.mode = kImageModeCMYKColor;
  s.loPlane = 0;
  s.hiPlane = hiPlane;
  s.colBytes = c;
  s.rowBytes = SInt32((SInt64(c) * w + 15) & ~SInt64(15));
  s.planeBytes = 1;
  // Complementing the inks reverses the polarity, so flip toggles the source's flag: true with
  // flip becomes false, and without flip it stays true.
  s.whiteIsZero = source->whiteIsZero() != flip;

  auto tile = MakeTile(s);
  tile->copyOpacityMap(*source);
  unsigned char* out = tile->buffer();
  // The fill is white in the tile's own polarity, so the early returns below hand back a blank
  // tile and not uninitialised memory.
  std::memset(out, tile->whiteIsZero() ? 0 : 255, size_t(tile->bytes()));

  const unsigned char* in = source->buffer();
  if (channelMask == 0 || !in) return tile;
  // The kernels for four to six planes receive strides but no plane count, so the source has to
  // hold exactly the planes they will read.
  if (source->planes() != c || source->format() != kPlanar) {
    LOGPROC("source is not planar with planes 0 to %d", hiPlane);
    return tile;
  }

  using Swizzle = void (*)(SInt32, SInt32, const unsigned char*, unsigned char*, SInt32, SInt32, SInt32, SInt32);
  const SInt32 srcRB = source->rowBytes(), srcPB = source->planeBytes(), dstRB = tile->rowBytes();
  const SInt32 sourceDepth = source->depth();
  if (sourceDepth == 16 && tile->depth() != 8) {
    LOGPROC("Cannot currently support 16 bit interleaved CMYK");
    return tile;
  }
  if (sourceDepth != 8 && sourceDepth != 16) {
    LOGPROC(" unsupported depth of %d bits for CMYK interleaving", sourceDepth);
    return tile;
  }
  const bool wide = sourceDepth == 16;
  Swizzle fixed = nullptr;
  // hiPlane is the index of the last plane, so case 3 means four channels. Seven to 31 channels
  // use the general kernels, which take the count as an extra argument; other counts are logged
  // and leave the fill.
  switch (hiPlane) {
    case 3: fixed = wide ? (flip ? swizzle4c16dflip : swizzle4c16d) : (flip ? swizzle4c8dflip : swizzle4c8d); break;
    case 4: fixed = wide ? (flip ? swizzle5c16dflip : swizzle5c16d) : (flip ? swizzle5c8dflip : swizzle5c8d); break;
    case 5: fixed = wide ? (flip ? swizzle6c16dflip : swizzle6c16d) : (flip ? swizzle6c8dflip : swizzle6c8d); break;
    default: break;
  }
  if (fixed) {
    fixed(w, h, in, out, srcRB, srcPB, dstRB, channelMask);
  } else if (hiPlane >= 6 && hiPlane <= 30) {
    if (wide) {
      (flip ? swizzleNc16dflip : swizzleNc16d)(w, h, in, out, srcRB, srcPB, dstRB, channelMask, c);
    } else {
      (flip ? swizzleNc8dflip : swizzleNc8d)(w, h, in, out, srcRB, srcPB, dstRB, channelMask, c);
    }
  } else {
    LOGPROC("Illegal hiplane vallue (%d planes not supported)", hiPlane);
  }
  return tile;
}

// Finds the overlap in the shared coordinates of the two bounds and turns it into pixel offsets
// within each tile. Tiles that do not overlap, or whose depths differ or are not 1 or 8, cause an
// exception.
void CTile::CopySubSetTile(const CTile* source, CTile* destination) {
  if (!source || !destination) return;
  CRect r;
  if (!source->bounds().Intersects(destination->bounds(), r)) {
    throw CException("CopySubSetTile called when tiles do not overlap!", 0);
  }
  const SInt32 d = source->depth();
  if ((d != 8 && d != 1) || destination->depth() != d) {
    throw CException("CopySubSetTile does not yet support this depth", 0);
  }
  const unsigned char* from = source->buffer();
  unsigned char* to = destination->buffer();
  if (!from || !to) return;

  // Offsets of the overlap in each tile, in pixels, and its size, kept
  // within both tiles.
  const SInt32 sx = tolong(r.left - source->bounds().left), sy = tolong(r.top - source->bounds().top);
  // With a 128-pixel source starting at 100 and a destination starting at 164, the overlap runs
  // from 164 to 228: sx is 64, dx is 0 and w is 64.
  const SInt32 dx = tolong(r.left - destination->bounds().left), dy = tolong(r.top - destination->bounds().top);
  SInt32 w = tolong(r.Width()), h = tolong(r.Height());
  // Offsets and size are converted to whole pixels separately, so the size is cut to what remains
  // in each tile after its offset.
  w = std::min({w, source->width() - sx, destination->width() - dx});
  h = std::min({h, source->height() - sy, destination->height() - dy});
  if (w <= 0 || h <= 0 || sx < 0 || sy < 0 || dx < 0 || dy < 0) return;

  if (d == 8) {
    // Interleaved tiles move whole pixels once; planar tiles plane by plane.
    const bool interleaved = source->format() == kInterleaved;
    if (interleaved && (destination->format() != kInterleaved || destination->colBytes() != source->colBytes())) {
      throw CException("CopySubSetTile does not yet support this depth", 0);
    }
    // Planar tiles with different plane counts share only the planes that both have.
    const SInt32 passes = interleaved ? 1 : std::min(source->planes(), destination->planes());
    const SInt64 rowLength = interleaved ? SInt64(w) * source->colBytes() : w;
    const unsigned char* s0 = from + SInt64(sy) * source->rowBytes() + SInt64(sx) * source->colBytes();
    unsigned char* d0 = to + SInt64(dy) * destination->rowBytes() + SInt64(dx) * destination->colBytes();
    for (SInt32 p = 0; p < passes; ++p) {
      for (SInt32 y = 0; y < h; ++y) {
        std::memmove(d0 + SInt64(p) * destination->planeBytes() + SInt64(y) * destination->rowBytes(),
                     s0 + SInt64(p) * source->planeBytes() + SInt64(y) * source->rowBytes(), size_t(rowLength));
      }
    }
    return;
  }

  // 1-bit: each pixel's bit from its place in the source row to its place in
  // the destination row, most significant bit first.
  for (SInt32 y = 0; y < h; ++y) {
    const unsigned char* sRow = from + SInt64(sy + y) * source->rowBytes();
    unsigned char* dRow = to + SInt64(dy + y) * destination->rowBytes();
    for (SInt32 x = 0; x < w; ++x) {
      // Bit 10 of a row lies in byte 1 under the mask 0x20. Going bit by bit lets the two offsets
      // differ within a byte and leaves destination bits outside the overlap alone.
      const SInt32 sb = sx + x, db = dx + x;
      const bool bit = (sRow[sb >> 3] & (0x80u >> (sb & 7))) != 0;
      const unsigned char m = static_cast<unsigned char>(0x80u >> (db & 7));
      if (bit) {
        dRow[db >> 3] |= m;
      } else {
        dRow[db >> 3] &= static_cast<unsigned char>(~m);
      }
    }
  }
}

// Converts the a and b samples between signed and offset coding: in 8 bits, 0 becomes 128 and 128
// becomes 0. A second call undoes the first, so callers must keep track of which coding a tile is
// in.
void CTile::PhaseshiftLabTile(CTile* tile) {
  if (!tile) {
    LOGPROC("inTile == NULL");
    return;
  }
  if (tile->mode() != kImageModeLabColor) {
    LOGPROC("inTile->mode() != kImageModeLabColor");
    return;
  }
  unsigned char* pixels = tile->buffer();
  if (!pixels || tile->planes() < 3) return;
  const SInt32 depth = tile->depth();
  if (depth != 8 && depth != 16) {
    LOGPROC("Unsupported depth (%d)", depth);
    return;
  }
  // Channel 0, the lightness, is left alone.
  for (SInt32 c = 1; c <= 2; ++c) {
    for (SInt32 y = 0; y < tile->height(); ++y) {
      unsigned char* row = pixels + SInt64(y) * tile->rowBytes() + SInt64(c) * tile->planeBytes();
      for (SInt32 x = 0; x < tile->width(); ++x) {
        unsigned char* sample = row + SInt64(x) * tile->colBytes();
        // The top bit of the sample: its most significant byte.
        if (depth == 8) {
          *sample ^= 0x80;
        } else {
          UInt16 v;
          // memcpy reads the sample in the machine's byte order without requiring it to be
          // aligned.
          std::memcpy(&v, sample, sizeof v);
          v ^= 0x8000;
          std::memcpy(sample, &v, sizeof v);
        }
      }
    }
  }
}

// Derives the description from the Lab tile with one plane more, so three planes become four. A
// null or non-Lab source is logged and answered with null.
std::unique_ptr<CTile> CTile::ConvertLabTileToCMYK(CTile* source, SInt32) {
  if (!source) {
    LOGPROC("inTile == NULL");
    return nullptr;
  }
  if (source->mode() != kImageModeLabColor) {
    LOGPROC("inTile->mode() != kImageModeLabColor");
    LOGPROC("inTile == NULL");
    return nullptr;
  }
  SPixelInfo s = *source;
  s.mode = kImageModeCMYKColor;
  s.loPlane = 0;
  s.hiPlane = source->hiPlane() + 1;
  s.colBytes = source->colBytes();
  // For a planar 8-bit source of 100 by 50 pixels, a row takes 112 bytes and a plane 5600.
  s.rowBytes = SInt32((SInt64(s.colBytes) * source->width() + 15) & ~SInt64(15));
  s.planeBytes = SInt32(SInt64(s.rowBytes) * source->height());
  s.whiteIsZero = false;
  return MakeTile(s);
}

namespace {

// Picks `count` of `total` items by the 16.16 step `e` with the phase
// accumulator starting at `start`: item k (1-based) is taken when the
// accumulator exceeds 65535, or when it is the last item and fewer than
// `count` were taken.  Calls take(k - 1, n) for the n-th item taken.
template <class Take>
void Decimate(SInt64 start, SInt64 e, SInt32 total, SInt32 count, Take take) {
  // With e 32768, a start of 32768 and four items of which two are wanted, the accumulator passes
  // 65535 at the second and fourth item, so indexes 1 and 3 are taken.
  SInt64 accumulator = start;
  SInt32 taken = 0;
  for (SInt32 k = 1; k <= total && taken < count; ++k) {
    // The last-item rule supplies the extra item when ReducedSize has rounded up: three items at
    // half size with a count of 2 give index 1 by the accumulator and index 2 by this rule.
    if (accumulator > 65535 || (k == total && taken < count)) {
      take(k - 1, taken);
      ++taken;
      accumulator -= 65536;
    }
    accumulator += e;
  }
}

// Inside the image the size is rounded down and the phase carries the fraction from tile to tile.
// At half size, a 3-pixel tile at 0 gives 1 pixel and the next one at 3, with phase 32768, gives
// 2, together half of 6. A tile that ends at the image edge is rounded to nearest instead.
SInt32 ReducedSize(SInt64 e, SInt32 size, SInt64 phase, double position, SInt32 imageSize) {
  if (double(size) + position == double(imageSize)) {
    SInt64 n = (e * size + phase + 32768) >> 16;
    // An image that would shrink to less than one pixel keeps one: at quarter size a single pixel
    // computes to 0 and is raised to 1.
    if (n <= 0 && e * SInt64(imageSize) <= 65535) n = 1;
    return SInt32(n);
  }
  return SInt32((e * size + phase) >> 16);
}

}  // namespace

// Drops rows and pixels without averaging, writes the kept ones to the front of the same buffer
// and then shortens the description. The storage is not reallocated.
void CTile::reformat(const SPixelInfo& target, SInt32 imageWidth, SInt32 imageHeight) {
  const double ratio = target.dpi / dpi();
  if (ratio == 1.0) return;
  if (ratio > 1.0) throw CException("CTile::reformat does not yet support up-sizing", 0);
  // Written as a negated comparison so that a NaN ratio is caught too.
  if (!(ratio > 0.0)) throw CException("CTile::reformat needs a positive resolution", 0);

  // The step is a 16.16 fraction: going from 300 to 150 dpi gives 32768. As the ratio is below 1,
  // e stays below 65536 and no item can be taken twice.
  const SInt64 e = SInt64(std::floor(ratio * 65536.0));
  auto phase = [e](double position) {
    const SInt64 v = SInt64(std::floor(position * double(e)));
    // The second modulo brings negative positions into range: -16384 becomes 49152.
    return ((v % 65536) + 65536) % 65536;
  };
  const SInt64 px = phase(target.bounds.left);
  const SInt64 py = phase(target.bounds.top);
  const SInt32 w = width(), h = height();
  // The reduced tile never holds more than the tile did.
  const SInt32 newWidth = std::min(ReducedSize(e, w, px, target.bounds.left, imageWidth), w);
  const SInt32 newHeight = std::min(ReducedSize(e, h, py, target.bounds.top, imageHeight), h);

  const SInt32 cb = colBytes();
  SInt32 newRowBytes;
  SInt32 newPlaneBytes;
  SInt32 passes;
  bool bitMode = false;
  if (format() == kInterleaved) {
    newRowBytes = SInt32((SInt64(std::max(newWidth, 0)) * cb + 3) & ~SInt64(3));
    newPlaneBytes = 1;
    passes = 1;
  } else if (depth() == 1) {
    // One-bit rows are padded to whole 32-bit words: 32 pixels take 4 bytes and 33 take 8.
    newRowBytes = SInt32(((SInt64(std::max(newWidth, 0)) + 31) / 8) & ~SInt64(3));
    newPlaneBytes = 1;
    passes = 1;
    bitMode = true;
  } else {
    // A planar row holds newWidth samples of colBytes bytes each.
    newRowBytes = SInt32((SInt64(std::max(newWidth, 0)) * cb + 3) & ~SInt64(3));
    newPlaneBytes = SInt32(SInt64(std::max(newHeight, 0)) * newRowBytes);
    passes = planes();
  }

  unsigned char* pixels = buffer();
  // When a dimension shrinks to zero the pixels are left alone, but the description below still
  // becomes empty.
  if (newWidth > 0 && newHeight > 0 && pixels) {
    for (SInt32 p = 0; p < passes; ++p) {
      const unsigned char* plane = pixels + SInt64(p) * planeBytes();
      unsigned char* out = pixels + SInt64(p) * newPlaneBytes;
      // Starting at phase plus one step makes the number of rows taken agree with the rounded-down
      // result of ReducedSize. A row's source index is never below its output index, which the
      // in-place copy depends on.
      Decimate(py + e, e, h, newHeight, [&](SInt32 row, SInt32 outRow) {
        const unsigned char* from = plane + SInt64(row) * rowBytes();
        unsigned char* to = out + SInt64(outRow) * newRowBytes;
        Decimate(px + e, e, w, newWidth, [&](SInt32 x, SInt32 outX) {
          if (bitMode) {
            const bool bit = (from[x >> 3] & (0x80u >> (x & 7))) != 0;
            const unsigned char m = static_cast<unsigned char>(0x80u >> (outX & 7));
            if (bit) {
              to[outX >> 3] |= m;
            } else {
              to[outX >> 3] &= static_cast<unsigned char>(~m);
            }
          } else {
            // cb is a whole pixel in an interleaved tile and one sample in a planar one. Source
            // and destination can coincide, so memmove is needed.
            std::memmove(to + SInt64(outX) * cb, from + SInt64(x) * cb, size_t(cb));
          }
        });
      });
    }
  }

  // The description changes last because the loops above still read the old rowBytes() and
  // planeBytes(). Left and top keep their values; only the right and bottom edges move.
  mInfo.dpi = target.dpi;
  mInfo.bounds.right = mInfo.bounds.left + newWidth;
  mInfo.bounds.bottom = mInfo.bounds.top + newHeight;
  mInfo.rowBytes = newRowBytes;
  mInfo.planeBytes = newPlaneBytes;
}
