/*
 * Moves pixels between CTile buffers and two kinds of backing storage. The matte engine has to be
 * initialised before tiles pass through it; from then on mData decides in both directions whether
 * rows are copied to and from the locked block or go through the disk cache, and mNextDiskRow
 * keeps the disk writes in sequence. The line replacer works from a file it does not own: it turns
 * a tile's position into a record offset, reads planes and opacity, and puts the file position
 * back.
 */
#include "engine/MattePixelEngine.h"

#include <cerrno>
#include <cstring>

#include <sys/types.h>

#include "foundation/CException.h"
#include "foundation/CMatrix.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"
#include "pixels/CTile.h"

namespace {
// Rounds towards zero, so -0.5 becomes 0 and passes the tests for negative edges below.
SInt32 Trunc(double v) { return SInt32(v); }
}  // namespace

CMattePixelEngine::CMattePixelEngine() = default;

// mData points into the block, which therefore stays locked until here; the lock is released
// before the handle is disposed.
CMattePixelEngine::~CMattePixelEngine() {
  if (mBlock) mem::Unlock(mBlock);
  mem::DisposeVHandle(mBlock);
}

void CMattePixelEngine::Initialise(SInt32 width, SInt32 height, SInt32 depth) {
  if (width < 0 || height < 0 || depth < 1 || depth > 16) {
    throw CLoggingException("Initialise", "bad matte dimensions %d x %d x %d", int(width), int(height), int(depth));
  }
  SPixelInfo s;
  s.dpi = 72.0;
  s.bounds = CRect(0, 0, height, width);
  s.loPlane = 0;
  s.hiPlane = 0;
  s.colBytes = 1;
  const SInt64 bytesPerRow = (SInt64(width) * depth + 7) / 8;
  // Rounds up to a multiple of 16: 100 pixels at depth 1 need 13 bytes and get 16, 20 pixels at
  // depth 8 get 32.
  const SInt64 rowBytes = (bytesPerRow + 15) & ~SInt64(15);
  const SInt64 planeBytes = rowBytes * height;
  // Tested in 64 bits, before the plane size is narrowed to SInt32.
  if (planeBytes > INT32_MAX) throw CLoggingException("Initialise", "matte too large");
  s.rowBytes = SInt32(rowBytes);
  s.planeBytes = SInt32(planeBytes);
  s.mode = depth < 2 ? kImageModeBitmap : kImageModeGrayScale;
  s.whiteIsZero = true;
  CPixelEngine::Initialize(s, 1048576);
  CMatrix m = GetMatrix();
  m.Scale(width, height);
  SetMatrix(m);
  // A second call replaces the first matte: its block goes, and mData is cleared so that a failed
  // allocation falls back to the disk cache instead of using a stale pointer.
  if (mBlock) mem::Unlock(mBlock);
  mem::DisposeVHandle(mBlock);
  mData = nullptr;
  mNextDiskRow = 0;
  bool temporary = false;
  if (planeBytes > 0) mBlock = mem::GetNewHandle(SInt32(planeBytes), temporary, true);
  if (mBlock) mData = static_cast<unsigned char*>(mem::Lock(mBlock));
}

void CMattePixelEngine::GetTile(CTile* tile) const {
  if (!tile || !tile->buffer()) return;
  const CRect r = tile->bounds();
  const SInt32 S = rowBytes();
  const SInt32 left = Trunc(r.left), top = Trunc(r.top);
  SInt32 w = Trunc(r.Width()), h = Trunc(r.Height());
  // Only the part of the rectangle inside the matte is copied.
  if (left < 0 || top < 0) return;
  if (left + w > S) w = S - left;
  if (top + h > height()) h = height() - top;
  if (w <= 0 || h <= 0) return;
  const SInt32 D = tile->rowBytes();
  unsigned char* row = tile->buffer();
  // With S = 32, top 2 and left 5 give offset 69; the same offset works in the block and in the
  // disk cache, since both hold rows of S bytes back to back.
  SInt64 offset = SInt64(top) * S + left;
  for (SInt32 y = 0; y < h; ++y, offset += S, row += D) {
    if (mData) {
      std::memcpy(row, mData + offset, size_t(w));
    } else {
      FetchFromCache(reinterpret_cast<char*>(row), SInt32(offset), w);
    }
  }
}

void CMattePixelEngine::SetTileContent(CTile& tile) {
  const CRect r = tile.bounds();
  const SInt32 S = rowBytes();
  const SInt32 left = Trunc(r.left), top = Trunc(r.top);
  SInt32 w = Trunc(r.Width()), h = Trunc(r.Height());
  if (left < 0 || top < 0 || !tile.buffer()) return;
  if (left + w > S) w = S - left;
  if (top + h > height()) h = height() - top;
  if (w <= 0 || h <= 0) return;
  const SInt32 D = tile.rowBytes();
  const unsigned char* row = tile.buffer();
  if (mData) {
    for (SInt32 y = 0; y < h; ++y, row += D) {
      std::memcpy(mData + SInt64(top + y) * S + left, row, size_t(w));
    }
    return;
  }
  // The disk form holds whole rows in order: only full-width tiles that
  // continue where the last one ended can be stored there.
  if (left != 0 || top != mNextDiskRow || D < S) {
    throw CLoggingException("SetTileContent", "the disk-cached matte takes full-width tiles from top to bottom");
  }
  // Each flush takes S bytes from the tile row, hence the demand above that D is at least S.
  for (SInt32 y = 0; y < h; ++y, row += D) FlushToDiskCache(row, S);
  // h is already clipped to the matte, so rows below its bottom edge are not counted.
  mNextDiskRow += h;
}

CLayerPixelLineReplacer::CLayerPixelLineReplacer(const SPixelInfo& fileLayout, const SPixelInfo& engineLayout,
                                                 FILE* file)
    : CPixelEngine(engineLayout, 1048576), mFile(file), mFileLayout(fileLayout) {
  CMatrix m = GetMatrix();
  m.Scale(width(), height());
  SetMatrix(m);
  if (mFile && fseeko(mFile, 0, SEEK_END) == 0) {
    mFileLength = SInt64(ftello(mFile));
    std::rewind(mFile);
  }
}

CLayerPixelLineReplacer::~CLayerPixelLineReplacer() = default;

void CLayerPixelLineReplacer::SetTileContent(CTile& tile) { (void)tile; }

void CLayerPixelLineReplacer::GetTile(CTile* tile) const {
  if (!tile) {
    LOGPROC("outTile = NULL");
    return;
  }
  if (!mFile || !tile->buffer()) return;
  const SInt32 P = mFileLayout.hiPlane - mFileLayout.loPlane + 1;
  const SInt32 R = mFileLayout.rowBytes;
  if (P < 1 || R < 1) return;
  const CRect T = tile->bounds();
  const CRect E = bounds();
  const CRect& F = mFileLayout.bounds;
  const SInt64 firstLine = Trunc(T.top) - Trunc(F.top);
  // The column comes from the engine's left edge, not the tile's, so a tile is filled as if it
  // started at that edge.
  const SInt64 column = Trunc(E.left) - Trunc(F.left);
  const SInt32 rows = Trunc(T.bottom) - Trunc(T.top);
  SInt32 w = Trunc(T.right) - Trunc(T.left);
  const SInt64 record = SInt64(P + 1) * R;
  if (firstLine < 0 || column < 0 || rows <= 0 || w <= 0) return;
  // A line record holds R bytes per row: never read past it.
  if (column + w > R) w = SInt32(R - column);
  if (w <= 0) return;
  // The tile holds its own planes: write no plane it lacks and no byte past
  // its rows.
  const SInt32 tilePlanes = tile->planes();
  const SInt32 planes = P < tilePlanes ? P : tilePlanes;
  if (w > tile->rowBytes()) w = tile->rowBytes();
  const off_t saved = ftello(mFile);
  unsigned char* opacity = tile->makeOpacityMap(false);
  const SInt32 opacityRowBytes = tile->getOpacityMapRowbytes();
  unsigned char* row = tile->buffer();
  SInt64 position = firstLine * record + column;
  for (SInt32 y = 0; y < rows; ++y) {
    if (fseeko(mFile, off_t(position), SEEK_SET) != 0) {
      LOGPROC("[A] fseek error %d", errno);
      break;
    }
    bool failed = false;
    for (SInt32 p = 0; p < P && !failed; ++p) {
      if (fseeko(mFile, off_t(position + SInt64(p) * R), SEEK_SET) != 0) {
        LOGPROC("[B] fseek error %d", errno);
        failed = true;
        break;
      }
      unsigned char* dst = row + SInt64(p) * tile->planeBytes();
      // Planes the tile lacks are skipped without reading; each seek is computed from position, so
      // the opacity row is still found.
      if (p >= planes) continue;
      if (std::fread(dst, 1, size_t(w), mFile) != size_t(w)) {
        std::rewind(mFile);
        LOGPROC("read error");
        failed = true;
      }
    }
    if (failed) break;
    if (opacity) {
      if (fseeko(mFile, off_t(position + SInt64(P) * R), SEEK_SET) != 0 ||
          std::fread(opacity, 1, size_t(w < opacityRowBytes ? w : opacityRowBytes), mFile) !=
              size_t(w < opacityRowBytes ? w : opacityRowBytes)) {
        std::rewind(mFile);
        LOGPROC("read error");
        break;
      }
      opacity += opacityRowBytes;
    }
    row += tile->rowBytes();
    position += record;
  }
  // Clears the stream's error state, then returns the caller's file to where it stood; if that
  // position could not be told, the file stays at its start.
  std::rewind(mFile);
  if (saved >= 0) fseeko(mFile, saved, SEEK_SET);
}
