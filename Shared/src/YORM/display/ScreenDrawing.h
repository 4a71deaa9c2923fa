// Drawing pixel engines into QuickDraw ports, tile by tile.  Each tile is
// converted into a 32-bit display image (DisplayConversions), visible alpha
// and spot channels are overlaid on it, and the image is drawn through a
// Core Graphics platform bitmap or, on request, through CopyBits.
//
// InstallScreenDrawing puts these operations behind CPixelEngine::Draw and
// the grey-bitmap factory of the adorners.
#pragma once

#include "foundation/CRect.h"
#include "toolbox/MacTypes.h"

class CMatrix;
class CPixelEngine;
class CRegion;
class CTile;
class IPlatformBitMap;
struct OpaqueGrafPtr;

namespace display {

// Draw flags that DrawTile hands to PlatformDrawTile.
enum : UInt32 {
  kDrawCacheBitMap = 1,    // the tile's bitmap goes to the tile cache
  kDrawOneChannel = 2,     // exactly one channel is visible
  kDrawSingleAsGrey = 4,   // the one visible channel is shown as grey
};

// QuickDraw keeps row bytes in 14 bits: a tile whose row bytes pass this is
// drawn in strips of rows that fit.
constexpr SInt32 kMaxTileRowBytes = 16382;

// Draws the whole engine scaled into `dest`: white when no channel is
// visible, else every tile meeting `clip` (null: all of them), then the
// adorners.  The engine's drawing flag is raised meanwhile.
void Draw(CPixelEngine& engine, OpaqueGrafPtr* port, const CRect& dest, const CRegion* clip);
// The tile loop of Draw: stops at the next tile when the engine's threaded
// tile count is set to 0.
void DrawTilesCooperatively(const CPixelEngine& engine, OpaqueGrafPtr* port, const CRect& dest,
                            const CRegion* clip);
// Draws one tile into `dest`.
void DrawTile(const CPixelEngine& engine, OpaqueGrafPtr* port, const CTile* tile, const CRect& dest,
              bool singleAsGrey, UInt32 displayFlags);
// Fetches and draws tile `index` through a matrix, unless it misses `clip`.
void DrawTile(const CPixelEngine& engine, SInt32 index, OpaqueGrafPtr* port, const CMatrix& matrix,
              const CRegion* clip);
// Converts one tile by the engine's mode and draws it.  Modes without a
// conversion throw CLoggingException "PlatformDrawTile" / "mode not
// supported".
void PlatformDrawTile(const CPixelEngine& engine, SInt32 width, SInt32 height, UInt32 drawFlags,
                      UInt32 displayFlags, UInt32 visibleMask, const CRect& dest,
                      OpaqueGrafPtr* port, const CTile* tile);
// Draws a display bitmap into a port with Core Graphics (nothing with
// display flag 0x40000 except that `dest` leaves `region`).
void DrawPlatformBitMap(OpaqueGrafPtr* port, const IPlatformBitMap* bitmap, const CRect& dest,
                        CRegion* region, UInt32 displayFlags);
// Hands a drawn tile's bitmap to the engine's tile cache while caching is on.
void CacheBitMap(const CPixelEngine& engine, IPlatformBitMap* bitmap, const CRect& tileBounds);
// Erases the rectangle of the current port to white.
void ErasePortToWhite(const CRect& rect);
// Line procedure of path previews: MoveTo and LineTo in the current port,
// coordinates truncated toward zero to 16 bits.
void LineDraw(double x0, double y0, double x1, double y1, void*);

// The threaded tile count: set to the tile count, set to 0, read.
bool InitThreadTileCount(const CPixelEngine& engine);
bool KillThreadTileCount(const CPixelEngine& engine);
SInt32 GetThreadedTileCount(const CPixelEngine& engine);
// Whether Draw is running on the engine.
bool IsDrawing(const CPixelEngine& engine);

// The display flags of the tile loops (8 with the chequerboard on) and the
// single-as-grey choice.
UInt32 LoopDisplayFlags(const CPixelEngine& engine);
bool LoopSingleAsGrey(const CPixelEngine& engine);
// Tile bounds scaled into `dest` and rounded half away from zero.
CRect TileDestination(const CRect& tileBounds, const CRect& engineBounds, const CRect& dest);

// Installs the drawing (and, once built, the picture writer) into the pixel
// engines.  Idempotent.
void InstallScreenDrawing();

}  // namespace display
