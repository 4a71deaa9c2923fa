// CMacPixMapEngine: the pixel engine over QuickDraw material.  A picture is
// drawn into an offscreen graphics world (32-bit, or 8-bit grey for bitmap
// and greyscale pictures) on a background colour; a pixel map is read in
// place or from a copy; an encapsulated pixel map is taken over.  The pixel
// map is described as a bitmap, grey, indexed or RGB image from its pixel
// size and colour table, may be reduced from a supersampled size by the
// cubic scaler (anti-aliasing), and fills tiles by converting QuickDraw's
// pixel formats into 8-bit samples.
#pragma once

#include <memory>

#include "pixels/CPixelEngine.h"
#include "pixels/CRasterPixelEngine.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/QDPictures.h"
#include "toolbox/Quickdraw.h"

class CTile;
class ColorTransform;

// Reads a picture's header: its description (frame as bounds, resolution,
// the pixel mode of its content) and any colour transform it carries (the
// caller owns the reference; null for none).  Answers false when the
// picture cannot be read.  The raster image files install their PICT
// reader here; until then a reader built on the Picture Utilities serves:
// bitmap for pictures of black and white only, grey for pictures whose
// colours are all grey, RGB otherwise.
typedef bool (*PictureHeaderReader)(PicHandle picture, SPixelInfo& out, ColorTransform** transform);
void SetPictureHeaderReader(PictureHeaderReader reader);  // null: the built-in reader
bool ReadPictureHeader(PicHandle picture, SPixelInfo& out, ColorTransform** transform);

// True when every entry 0 to ctSize of the table has equal red, green and
// blue (null: false).
bool isGrayScaleClut(CTabHandle table);
// A palette from the table (the high bytes of its components; grey: the
// red component only) given to the tile.
void CopyCTableToSPalette(CTabHandle table, CTile* tile, bool grey);
// Copies the 8-bit indices of the map into the tile with a palette (grey
// and indexed tiles); answers whether the tile then holds indices.
bool CopyCTableToTile(SInt32 width, SInt32 height, const unsigned char* source, SInt32 sourceRowBytes, CTile* tile,
                      PixMapHandle map);

class CMacPixMapEngine : public CPixelEngine {
public:
  // Draws the picture offscreen on `background` (white when null); the
  // memory budget goes to Initialize.  A picture that cannot be drawn
  // throws CException "CMacPixMapEngine constructed with a bad
  // PictureHandle" with the QuickDraw error.
  CMacPixMapEngine(PicHandle picture, SInt32 memoryBudget, const RGBColor* background);
  // Over `map`, or over a copy of it (copy true; no memory for the copy
  // throws CException with memFullErr); then anti-aliased when asked.
  CMacPixMapEngine(PixMapHandle map, bool copy, bool antiAlias, double factor, const unsigned char* curve);
  // Takes over the encapsulated map (its four parts are the engine's from
  // now on, also when construction fails).
  CMacPixMapEngine(const EncapsulatedPixMap& map, SInt32 memoryBudget, bool antiAlias, double factor,
                   const unsigned char* curve);
  ~CMacPixMapEngine() override;

  using CPixelEngine::GetTile;
  void GetTile(CTile* tile) const override;
  // The engine is read-only.
  void SetTileContent(CTile&) override {}

  // Disposes of the offscreen world and forgets it and the pixel map.
  void Clear();
  // Draw the picture into a 32-bit or 8-bit grey world; 0 or the error.
  SInt16 PrepareRGBGWorld(PicHandle picture, const RGBColor* background);
  SInt16 PrepareGScaleGWorld(PicHandle picture, const RGBColor* background);
  // Describes the pixel map and initialises the engine with it.
  void BuildPMap(SInt32 memoryBudget);
  // Reduces the pixel map in its own memory by 1 / factor.
  void DoAntiAliasing(double factor, const unsigned char* curve);

  PixMapHandle GetPixMap() const { return mPixMap; }

private:
  // Checks that the pixel map can be read as the engine describes it.
  void CheckPixMap() const;

  // Releases a pixel map the engine made for its copy (the pixels are
  // released on their own).
  struct PixMapRelease {
    void operator()(PixMapPtr* map) const;
  };
  struct PixelsRelease {
    void operator()(char* pixels) const;
  };

  // The pixel map read: the engine's own copy, its graphics world's, the
  // caller's or an encapsulated one.
  PixMapHandle mPixMap;
  GWorldPtr mOffscreen;
  EncapsulatedPixMap mEncapsulated;
  // The copy of a caller's pixel map and its pixels, when one was made.
  std::unique_ptr<char, PixelsRelease> mCopiedPixels;
  std::unique_ptr<PixMapPtr, PixMapRelease> mOwnedPixMap;
  // Grey levels of the indices of 2- and 4-bit maps with a grey table.
  unsigned char mGreyLevels[16];
  bool mHasGreyLevels;
};
