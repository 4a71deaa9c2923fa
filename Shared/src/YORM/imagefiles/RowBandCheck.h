// The readers whose rows come whole (Scitex CT, JPEG, BMP) write every row
// of a tile at the image's full width.  Before a tile is filled its layout
// is checked against the file's, so that a narrower or otherwise shaped
// tile is refused instead of being written past its end.
#pragma once

class CPixelEngine;
class CTile;

namespace imagefiles {

// Throws CLoggingException from `function` unless the tile spans whole rows
// of the image (left 0, the image's width, rows inside the image), has the
// file's planes and layout, and holds each row (interleaved: width x column
// bytes; planar: planes rowBytes x rows apart).
void CheckWholeRowTile(const CPixelEngine& file, const CTile& tile, const char* function);

}  // namespace imagefiles
