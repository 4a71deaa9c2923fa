/*
 * Compares a tile's bounds, planes, format and depth with the file's, then checks that its buffer
 * can hold the rows, and throws if any test fails. An empty band, with top equal to bottom, is
 * accepted.
 */
#include "imagefiles/RowBandCheck.h"

#include "foundation/CException.h"
#include "pixels/CPixelEngine.h"
#include "pixels/CTile.h"

namespace imagefiles {

void CheckWholeRowTile(const CPixelEngine& file, const CTile& tile, const char* function) {
  const CRect b = tile.bounds();
  const SInt32 top = tolong(b.top);
  const SInt32 bottom = tolong(b.bottom);
  bool ok = tile.buffer() != nullptr && tolong(b.left) == 0 && tile.width() == file.width() && top >= 0 &&
            bottom <= file.height() && top <= bottom && tile.loPlane() == file.loPlane() &&
            tile.hiPlane() == file.hiPlane() && tile.format() == file.format() && tile.depth() == file.depth();
  if (ok) {
    // The products are formed in 64 bits, so large sizes cannot wrap and pass the test.
    const SInt64 rows = bottom - top;
    const SInt64 rowBytes = tile.rowBytes();
    if (tile.format() == CPixelInfo::kInterleaved) {
      ok = tile.colBytes() == file.colBytes() && rowBytes >= SInt64(file.width()) * file.colBytes() &&
           rows * rowBytes <= SInt64(tile.bytes());
    } else {
      // One-bit rows are rounded up to whole bytes: 17 pixels need 3.
      const SInt64 lineBytes = file.depth() == 1 ? (SInt64(file.width()) + 7) / 8 : SInt64(file.width());
      // The plane distance matters only when there is more than one plane.
      ok = rowBytes >= lineBytes && (tile.planes() == 1 || SInt64(tile.planeBytes()) == rows * rowBytes) &&
           SInt64(tile.planes()) * rows * rowBytes <= SInt64(tile.bytes());
    }
  }
  if (!ok)
    throw CLoggingException(function, "tile of rows %d to %d, columns %d to %d not in the file's whole-row layout",
                            int(top), int(bottom), int(tolong(b.left)), int(tolong(b.right)));
}

}  // namespace imagefiles
