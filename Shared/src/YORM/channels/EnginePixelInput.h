// How a layered image engine takes pixels in: tile by tile into its current
// layer (SetTileContent, reached through CPixelEngine::SetTile when a source
// engine is copied into a new layer), and whole pixel engines into one
// channel (the layers' mask and matte replacement).  Everything is written
// through the channel store's rectangle writes, so channels that live in the
// disk cache receive their pixels there.
//
// CEnginePixelInput holds the engine it serves (IChannelEngine) and is what
// the image engine's members of the same names forward to.
#pragma once

#include <memory>

#include "channels/TPixelBooleanOperation.h"
#include "foundation/CRect.h"
#include "toolbox/MacTypes.h"

class CPixelEngine;
class CTile;

// Maps every byte of `height` rows of `width` bytes (rows `rowBytes` apart)
// through a 256-entry curve, in place.  Above 256 pixels an identity curve
// returns at once without touching the buffer; smaller areas are always
// mapped.  `end` (one past the buffer) is not used.
void ApplyCurveToBuffer(unsigned char* buffer, SInt32 width, SInt32 height, SInt32 rowBytes,
                        const unsigned char* curve, const unsigned char* end);
class IChannelEngine;
class IChannelLayer;

class CEnginePixelInput {
public:
  explicit CEnginePixelInput(IChannelEngine& engine) : mEngine(engine) {}

  // Routes a tile: spot-colour tiles to StoreSpotTile, the tiles of a
  // bitmap engine to SetBitMapTile, everything else (in the engine's mode)
  // to StoreTile.  A spot tile that cannot be stored throws
  // CLoggingException "SetTileContent" ("spot tile not stored (error n)");
  // the other result codes are dropped; exceptions pass on.
  void SetTileContent(CTile& tile);

  // Stores a tile into the current layer: its planes (interleaved or
  // planar) into the layer's channels, extra planes into the engine's alpha
  // channels (background layer) or the layer's spot channels, its opacity
  // map into the layer's matte.  The tile's bounds are layer coordinates;
  // the part outside the layer is not stored.  kIEUnknownLayer without a
  // current image layer, else the last write's code.
  SInt32 StoreTile(const CTile& tile) const;
  // Splits an 8-bit interleaved tile into channels: sample i of every
  // pixel into channel i of the layer (i below the engine's primary count),
  // or into the engine's alpha channels; samples without a channel are
  // dropped.
  void Set8bitChannelFromInterleaved(const IChannelLayer* layer, const CRect& r, const unsigned char* src,
                                     SInt32 srcRowBytes, unsigned char* scratch, SInt32 scratchRowBytes,
                                     SInt32 width, SInt32 height, SInt32 colBytes, bool nextLayerChannel) const;
  // Plane v of a spot-colour tile into the current layer's spot channel v.
  // kIEUnknownLayer without a current layer; a layer without pixels throws
  // CLoggingException "StoreSpotTile" ("called on non-image layer"); the
  // first failing write's code.  A plane beyond the layer's spot channels
  // throws the layer's range error; failing writes pass their exceptions
  // on.
  SInt32 StoreSpotTile(const CTile& tile);
  // A tile whose mode is not bitmap throws CLoggingException
  // "SetBitMapTile" ("SetBitMapTile only accepts 1 bit tiles.").
  SInt32 SetBitMapTile(const CTile& tile);
  // Writes a 1-bit tile into channel 0 of the last layer (a 1-bit channel
  // as wide as the engine), bit for bit: the pixels the tile covers take
  // its bits, the others keep theirs.
  SInt32 SetBitMapToBitMap(const CTile& tile);

  // Replaces the channel's pixels by the source engine's, tile by tile (the
  // last tile first), cut to the channel.  8-bit and 1-bit sources fill 8-
  // and 16-bit channels (a 16-bit sample of an 8-bit value v is v x 257, a
  // set bit the full sample; `invert` complements), a source of the
  // channel's own depth is copied.  kIEUnknownChannel for an unknown key,
  // else the first failing write's code or 0.
  SInt32 SetChannel(SInt32 key, const CPixelEngine* source, bool invert) const;
  // Copies the part of the source that lies in the channel's area placed at
  // (left, top) in the source's coordinates: channel pixel (x, y) takes
  // source pixel (left + x, top + y).  Tiles of another depth are skipped.
  SInt32 SetChannelIntersection(SInt32 key, SInt32 left, SInt32 top, const CPixelEngine* source, bool invert) const;
  // Keeps the channel only where a mask engine is black (a set sample of a
  // white-is-zero mask, a clear one of another); elsewhere 0, or the full
  // sample with fillOpaque.  On failure the channel is restored.
  SInt32 SectChannel(SInt32 key, const CPixelEngine* mask, bool fillOpaque);
  // Combines the mask engine's pixels over the channel into it with `op`;
  // 0 when they do not overlap, else the tile write's code.
  SInt32 ApplyMaskToChannel(SInt32 key, const CPixelEngine* mask, TPixelBooleanOperation op);

  // A new two-plane tile (data and alpha; alpha first when asked) for an
  // indexed or grey tile, null when the current layer is not an image
  // layer.  With `derive` the alpha is taken from the brightest palette
  // entry (indexed) or the grey values (grey); other modes, and indexed
  // palettes that are not RGB-like, throw ie_debuggingException.
  std::unique_ptr<CTile> AddAlphaChannelToIndxdTile(const CTile* tile, bool alphaFirst, bool derive);

private:
  IChannelEngine& mEngine;
};

// For every pixel: mask := 255 - grey sample, data := 0.
void WriteMaskAndDataChannels(const unsigned char* src, SInt32 srcRowBytes, unsigned char* data,
                              unsigned char* mask, SInt32 dstRowBytes, SInt32 width, SInt32 height,
                              SInt32 srcColBytes);
