// CTilePixelEngine: one existing tile presented as a pixel engine, so that
// anything that reads engines can read a tile.  A destination tile asked of
// it receives the part of the source tile it overlaps, converted between
// interleaved and planar layouts and between 8 and 16 bits per sample,
// together with the source's opacity map.  Its user is the debugging dump
// DumpTile, which writes a tile to a TIFF file on the desktop.
#pragma once

#include "pixels/CPixelEngine.h"
#include "toolbox/Files.h"

class CTile;

class CTilePixelEngine : public CPixelEngine {
public:
  // Borrows the tile (never freed by the engine; it must outlive the
  // engine).  The engine takes the tile's description, an output rectangle
  // of the tile's size, tile limits of the tile's size and, for grey and
  // indexed tiles, the tile's palette.
  explicit CTilePixelEngine(const CTile* tile);
  ~CTilePixelEngine() override;

  using CPixelEngine::GetTile;
  // Fills the destination from the overlap with the source tile: all bytes
  // 0 (and no opacity map made) without overlap or for another mode.
  void GetTile(CTile* destination) const override;
  // The engine is read-only: does nothing.
  void SetTileContent(CTile& tile) override;

  // Copies the opacity of rectangle r (image coordinates, inside both
  // tiles); the destination's map is made opaque when it has none.
  void CopyMatte(const CTile* source, CTile* destination, const CRect& r) const;
  void CopyInterleavedToInterleaved(CTile* destination, const CRect& destinationBounds, const CRect& r) const;
  void CopyPlanarToPlanar(CTile* destination, const CRect& destinationBounds, const CRect& r) const;
  void CopyTilePlanarToInterleaved(CTile* destination, const CRect& destinationBounds, const CRect& r) const;
  void CopyTileInterleavedToPlanar(CTile* destination, const CRect& destinationBounds, const CRect& r) const;

  const CTile* GetSourceTile() const { return mTile; }

private:
  const CTile* mTile;
};

// Writes an engine to a TIFF file (opacity maps as the alpha channel); the
// image-file classes install it.  It may throw.
typedef void (*TileDumpWriter)(const FSSpec& file, const CPixelEngine& engine);
void SetTileDumpWriter(TileDumpWriter writer);

// Writes a tile to "<name>.tif" in the desktop folder of the system disk
// through the installed writer (nothing is written while none is
// installed); the last argument is not used.  Exceptions of the writer pass.
void DumpTile(const char* name, const CTile* tile, UInt32 unused);
