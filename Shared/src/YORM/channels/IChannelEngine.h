// What the channel operations of an image engine need to know of the engine
// and its layers: the channel store, the engine's pixel description and
// channel records, its alpha channels, its layers' channel keys and its
// mode switch.  The image engine implements these two interfaces over its
// layer list; the channel-level halves of its layer operations (pixel input,
// blur, emboss, seed fill) are written against them.
#pragma once

#include <memory>

#include "foundation/CRect.h"
#include "toolbox/MacTypes.h"

class CColorInfo;
class CPixelEngine;
class CTile;
class ScratchObj;

// One layer as the channel operations see it.
class IChannelLayer {
public:
  virtual ~IChannelLayer() = default;

  virtual bool IsImageLayer() const = 0;
  virtual bool IsVisible() const = 0;
  // The layer's rectangle in image coordinates.
  virtual CRect Bounds() const = 0;
  // The layer's channel keys; an index outside 0 ... Channels() - 1 throws
  // CLoggingException "operator[]" ("idx (%li) out of range (%li)").
  virtual SInt32 Channels() const = 0;
  virtual SInt32 operator[](SInt32 index) const = 0;
  virtual SInt32 GetNumberOfPrimaryChannels() const = 0;
  virtual SInt32 GetPrimaryChannel(SInt32 index) const = 0;
  // The key of spot channel i; an index outside the spot list throws
  // CLoggingException "GetSpotChannelID".
  virtual SInt32 GetSpotChannelID(SInt32 index) const = 0;
  // The matte's key, -1 when the layer has none.
  virtual SInt32 GetMatteChannel() const = 0;
  // The matte's key, made first (the layer's size, the engine's depth,
  // filled with `fill`) when the layer has none.
  virtual SInt32 MakeMatteChannel(UInt16 fill) = 0;
};

class IChannelEngine {
public:
  virtual ~IChannelEngine() = default;

  virtual ScratchObj& ChannelStore() = 0;
  // The engine as a pixel engine: its description (mode, depth, bounds,
  // visible channels, white-is-zero), its progress reporting and its
  // channel records.
  virtual CPixelEngine& PixelEngine() = 0;

  // The current layer, the last layer of the list (bottom first) and the
  // background layer; null when there is none.
  virtual IChannelLayer* CurrentLayer() = 0;
  virtual IChannelLayer* LastLayer() = 0;
  virtual bool IsBackgroundLayer(const IChannelLayer& layer) const = 0;

  // The engine's own alpha channels (not a layer's).
  virtual SInt32 AlphaChannelCount() const = 0;
  virtual SInt32 AlphaChannelKey(SInt32 index) const = 0;

  // A copy of a tile in the engine's pixel mode, or null when the tile can
  // be stored as it is.
  virtual std::unique_ptr<CTile> ModeSwitch(const CTile& tile, const CColorInfo* colour) const = 0;
};
