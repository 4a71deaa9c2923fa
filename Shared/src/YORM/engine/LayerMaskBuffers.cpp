// A layer's coverage, user mask and matte in buffers of their own rather
// than in a tile's silo, and the shape of an adjustment layer that its
// effects spread (its user mask: an adjustment layer has no matte).
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "channels/TImageEngineError.h"
#include "compositing/CompositingMasks.h"
#include "engine/CPrivateImageEngine.h"
#include "engine/LayerFacts.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"

using compositing::kNoOpacity;

namespace {

CRect Relative(const CRect& r, const CRect& origin) {
  // Both corners move by the origin's top left, so the size is kept: columns 120 to 150 against an
  // origin at 100 become 20 to 50.
  return CRect(r.top - origin.top, r.left - origin.left, r.bottom - origin.top, r.right - origin.left);
}

bool HasArea(const CRect& r) { return r.Width() > 0 && r.Height() > 0; }

// Whole pixels of a rectangle's width and height.
SInt32 Columns(const CRect& r) { return std::max<SInt32>(tolong(r.Width()), 0); }
SInt32 Rows(const CRect& r) { return std::max<SInt32>(tolong(r.Height()), 0); }

// A buffer from mem::alloc that goes back unless it is handed out.
struct Owned {
  // The allocator takes a 32-bit size, so the 64-bit request is checked before it is narrowed. An
  // empty or oversized request leaves p null, which callers handle like a failed allocation.
  explicit Owned(SInt64 bytes) : p(bytes > 0 && bytes <= INT32_MAX - 16 ? mem::alloc(SInt32(bytes)) : nullptr) {}
  ~Owned() { mem::free(p); }
  // Two copies would free the same buffer twice.
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  unsigned char* release() {
    unsigned char* q = p;
    // Clearing p keeps the destructor from freeing a buffer that the caller now owns.
    p = nullptr;
    return q;
  }
  unsigned char* p;
};

// Fills `rows` rows of `columns` bytes, rowBytes apart.
void FillRows(unsigned char* at, SInt32 rowBytes, SInt32 rows, SInt32 columns, unsigned char v) {
  // The row offset is computed in 64 bits so that it cannot overflow for large planes. Bytes
  // between columns and rowBytes keep their values.
  for (SInt32 y = 0; y < rows; ++y) std::memset(at + SInt64(y) * rowBytes, v, size_t(columns));
}

// The opacity (and the user mask) folded into `rows` rows of `columns`
// bytes only: the bytes of a caller's rows past them stay as they were.
void MergeRows(const unsigned char* user, unsigned char* mask, SInt32 opacity, SInt32 rowBytes, SInt32 rows,
               SInt32 columns) {
  for (SInt32 y = 0; y < rows; ++y)
    compositing::mergemasks(user + SInt64(y) * rowBytes, mask + SInt64(y) * rowBytes, opacity, columns);
}
void MungeRows(unsigned char* mask, SInt32 factor, SInt32 rowBytes, SInt32 rows, SInt32 columns) {
  for (SInt32 y = 0; y < rows; ++y) compositing::mungemasks(mask + SInt64(y) * rowBytes, factor, columns);
}

}  // namespace

// Supplies the rectangle that an adjustment's coordinates are relative to: its own bounds, or the
// whole image when it has none.
CRect CPrivateImageEngine::AdjustmentBounds(const CLayer& layer) const {
  const render::LayerFacts f = render::ReadLayerFacts(layer);
  return f.bounds.IsEmpty() ? bounds() : f.bounds;
}

// Writes the adjustment's user mask, scaled by fill, into the caller's buffer at column x and row
// y. The rectangle is relative to AdjustmentBounds, not to the image. Pixels beyond the mask's
// reach get its default colour, scaled the same way.
SInt32 CPrivateImageEngine::GetOverlappingAdjustmentMask(LayerIterator layer, unsigned char* buffer, SInt32 rowBytes,
                                                         SInt32 x, SInt32 y, const CRect& rect,
                                                         unsigned char fill) const {
  const render::LayerFacts f = render::ReadLayerFacts(**layer);
  if (!f.imageLayer) return kIEGetMatteAndMaskForNonImageLayer;
  const SInt32 rows = Rows(rect), columns = Columns(rect);
  // A request that cannot be written is answered with no error and leaves the buffer alone.
  if (!buffer || rows <= 0 || columns <= 0 || rowBytes < columns || x < 0 || y < 0) return kIENoError;
  unsigned char* at = buffer + SInt64(y) * rowBytes + x;
  // Multiplied in 32 bits because the product does not fit a byte: 128 with fill 128 is 16384,
  // which divided by 255 gives 64.
  const auto scaled = [fill](unsigned char v) { return static_cast<unsigned char>(UInt32(v) * fill / 255u); };
  // The default colour goes over the whole rectangle first, so each early success return below
  // leaves a complete result.
  FillRows(at, rowBytes, rows, columns, scaled(f.maskDefault));
  if (!f.userMaskVisible || f.userMask < 0 || !HasArea(f.userMaskBounds)) return kIENoError;
  // The rectangle in image pixels, and the part of it the mask covers.
  const CRect origin = AdjustmentBounds(**layer);
  const CRect image(rect.top + origin.top, rect.left + origin.left, rect.bottom + origin.top, rect.right + origin.left);
  CRect inside;
  if (!image.Intersects(f.userMaskBounds, inside) || !HasArea(inside)) return kIENoError;
  unsigned char* to = at + SInt64(tolong(inside.top - image.top)) * rowBytes + tolong(inside.left - image.left);
  const SInt32 room = SInt32(std::min<SInt64>(SInt64(rowBytes) * (rows - tolong(inside.top - image.top)), INT32_MAX));
  SInt32 code;
  {
    // The lock is held for the store's read alone; the scaling below works on the caller's buffer
    // and needs no lock.
    const std::lock_guard<std::mutex> storeLock(render::StoreLock());
    code = ScratchObj::GetChannelFromRect(to, room, Relative(inside, f.userMaskBounds), rowBytes, f.userMask);
  }
  if (code != kIENoError) return code;
  // A fill of 255 would give back the same values, so the pass is skipped. Just the part read from
  // the mask is scaled here, as the default colour was scaled before it was written.
  if (fill != 255) {
    for (SInt32 r = 0; r < Rows(inside); ++r) {
      unsigned char* row = to + SInt64(r) * rowBytes;
      for (SInt32 c = 0; c < Columns(inside); ++c) row[c] = scaled(row[c]);
    }
  }
  return kIENoError;
}

// Writes the layer's coverage with the top left of covered at the buffer's first byte, not that of
// rect. The matte, or 255 without one, is multiplied by the user mask and the opacity; an
// adjustment uses its user mask and opacity alone.
SInt32 CPrivateImageEngine::GetMatteAndMask(LayerIterator layer, unsigned char* buffer, SInt32 rowBytes,
                                            const CRect& rect, CRect& covered, bool applyOpacity,
                                            bool adjustment) const {
  const render::LayerFacts f = render::ReadLayerFacts(**layer);
  CRect b = f.bounds;
  if ((adjustment || f.dynamicFill) && (b.IsEmpty() || f.maskDefault == 255)) b = bounds();
  // A layer outside the rectangle is not an error and the buffer stays untouched, so a caller has
  // to check that covered has an area before using it.
  if (!b.Intersects(rect, covered) || !HasArea(covered)) return kIENoError;
  if (!f.imageLayer) {
    LOGPROC("called when non-image layer");
    return kIEGetMatteAndMaskForNonImageLayer;
  }
  const SInt32 rows = Rows(covered), columns = Columns(covered);
  if (!buffer || rowBytes < columns) return kIEBadParameter;
  // 255 is the neutral opacity, for which the scaling passes below are skipped.
  const SInt32 opacity = applyOpacity ? static_cast<SInt32>(DecideOpacity(layer)) : 255;
  const SInt64 plane = SInt64(rowBytes) * rows;
  // The store's read takes a 32-bit size, so a larger plane is refused before it is narrowed.
  if (plane > INT32_MAX) return kIEBadParameter;
  const bool maskShown = f.userMaskVisible && f.userMask >= 0 && HasArea(f.userMaskBounds);
  CRect inside;
  const bool meets = maskShown && covered.Intersects(f.userMaskBounds, inside) && HasArea(inside);
  // The distance from the covered corner to the mask's first pixel: 4 rows down and 30 columns in
  // at 100-byte rows is 430.
  const SInt64 offset = meets ? SInt64(tolong(inside.top - covered.top)) * rowBytes + tolong(inside.left - covered.left)
                              : 0;
  // Reads the user mask over the part of the covered rectangle it reaches,
  // the rest being its default colour.
  auto readMask = [&](unsigned char* to) {
    FillRows(to, rowBytes, rows, columns, f.maskDefault);
    // This takes the store lock itself, so it must not be called with the lock held: std::mutex
    // cannot be locked twice by one thread. The matte read below holds its lock within its own
    // branch for this reason.
    const std::lock_guard<std::mutex> storeLock(render::StoreLock());
    return ScratchObj::GetChannelFromRect(to + offset, SInt32(plane - offset), Relative(inside, f.userMaskBounds),
                                          rowBytes, f.userMask);
  };

  if (adjustment) {
    if (meets) {
      const SInt32 code = readMask(buffer);
      if (code != kIENoError) return code;
    } else {
      FillRows(buffer, rowBytes, rows, columns, f.maskDefault);
    }
    if (opacity != 255 && opacity != kNoOpacity) MungeRows(buffer, opacity, rowBytes, rows, columns);
    return kIENoError;
  }

  if (f.matte >= 0) {
    // The matte of the covered rectangle, row after row at rowBytes: the
    // store's read of a run of channels, here the one channel.
    const std::lock_guard<std::mutex> storeLock(render::StoreLock());
    const SInt32 code = ScratchObj::GetChannelFromRect(buffer, SInt32(plane), Relative(covered, f.bounds), rowBytes,
                                                       f.matte);
    if (code != kIENoError) return code;
  } else if (maskShown) {
    // Without transparency channel the layer is opaque over its bounds:
    // its user mask alone shapes it.
    FillRows(buffer, rowBytes, rows, columns, 255);
  } else {
    // With neither matte nor mask the coverage is uniform, so the opacity is written directly, and
    // there is nothing left to scale.
    FillRows(buffer, rowBytes, rows, columns,
             opacity == kNoOpacity ? 255 : static_cast<unsigned char>(std::clamp(opacity, 0, 255)));
    return kIENoError;
  }
  if (maskShown) {
    if (meets) {
      // The mask gets a buffer with the caller's row spacing, so the same offset and row steps fit
      // both.
      std::vector<unsigned char> user(static_cast<size_t>(plane));
      const SInt32 code = readMask(user.data());
      if (code != kIENoError) return code;
      // The merge folds in the opacity together with the mask, hence the return before the scaling
      // at the end.
      MergeRows(user.data(), buffer, opacity, rowBytes, rows, columns);
      return kIENoError;
    }
    // The mask does not reach the covered pixels: its default colour
    // stands for it there, as where it is read.
    if (f.maskDefault == 0) {
      // A mask default of 0 hides the layer here whatever its matte and opacity are.
      FillRows(buffer, rowBytes, rows, columns, 0);
      return kIENoError;
    }
    if (f.maskDefault != 255) {
      // A partial default scales the coverage first and the opacity follows as a second factor. A
      // default of 255 changes nothing and falls through to the opacity alone.
      MungeRows(buffer, f.maskDefault, rowBytes, rows, columns);
      if (opacity != kNoOpacity) MungeRows(buffer, opacity, rowBytes, rows, columns);
      return kIENoError;
    }
  }
  if (opacity != 255 && opacity != kNoOpacity) MungeRows(buffer, opacity, rowBytes, rows, columns);
  return kIENoError;
}

// Returns the user mask over the part of rect that the layer covers, in tightly packed rows, and
// narrows rect to that part. The caller owns the buffer. Null means no shown mask, no overlap or a
// failure, and after a failure rect may already be narrowed.
unsigned char* CPrivateImageEngine::GetUserMask(LayerIterator layer, CRect& rect) const {
  const render::LayerFacts f = render::ReadLayerFacts(**layer);
  if (!f.imageLayer || !f.userMaskVisible || f.userMask < 0 || !HasArea(f.userMaskBounds)) return nullptr;
  const CRect b = f.adjustment ? AdjustmentBounds(**layer) : f.bounds;
  CRect area;
  if (!rect.Intersects(b, area) || !HasArea(area)) return nullptr;
  rect = area;
  const SInt32 rows = Rows(area), columns = Columns(area);
  Owned out(SInt64(rows) * columns);
  if (!out.p) return nullptr;
  // Pixels the mask does not reach get 255 for an adjustment layer and 0 for another layer; the
  // mask's default colour is not used here.
  std::memset(out.p, f.adjustment ? 255 : 0, size_t(SInt64(rows) * columns));
  CRect inside;
  if (area.Intersects(f.userMaskBounds, inside) && HasArea(inside)) {
    const SInt64 offset = SInt64(tolong(inside.top - area.top)) * columns + tolong(inside.left - area.left);
    const std::lock_guard<std::mutex> storeLock(render::StoreLock());
    // On a failed read the Owned object frees the buffer as the function returns.
    if (ScratchObj::GetChannelFromRect(out.p + offset, SInt32(SInt64(rows) * columns - offset),
                                       Relative(inside, f.userMaskBounds), columns, f.userMask) != kIENoError)
      return nullptr;
  }
  return out.release();
}

// Returns the layer's matte alone, without user mask or opacity, in packed rows that the caller
// owns. Test the pointer and not covered: covered is empty when there is no matte or no overlap,
// but is already set when the allocation or the read fails.
unsigned char* CPrivateImageEngine::GetTransparencyMask(LayerIterator layer, const CRect& rect, CRect& covered) const {
  const render::LayerFacts f = render::ReadLayerFacts(**layer);
  covered = CRect(0, 0, 0, 0);
  if (!f.imageLayer || f.matte < 0) return nullptr;
  CRect area;
  if (!rect.Intersects(f.bounds, area) || !HasArea(area)) return nullptr;
  covered = area;
  const SInt32 rows = Rows(area), columns = Columns(area);
  Owned out(SInt64(rows) * columns);
  if (!out.p) return nullptr;
  std::memset(out.p, 0, size_t(SInt64(rows) * columns));
  const std::lock_guard<std::mutex> storeLock(render::StoreLock());
  if (ScratchObj::GetChannelFromRect(out.p, SInt32(SInt64(rows) * columns), Relative(area, f.bounds), columns,
                                     f.matte) != kIENoError)
    return nullptr;
  return out.release();
}

void CPrivateImageEngine::BlendLab(LayerIterator layer, unsigned char*, const CRect& rect, unsigned char*,
                                   unsigned char*) const {
  CRect part;
  (void)render::ReadLayerFacts(**layer).bounds.Intersects(rect, part);
}
