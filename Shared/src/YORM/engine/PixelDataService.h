// How the compositing loop reaches a layer's channels and coverage without
// knowing where they are stored.  LayerPixelDataService is the engine's:
// channels come from its channel store, coverage from its mask readers.
#pragma once

#include <list>

#include "foundation/CRect.h"
#include "toolbox/MacTypes.h"

class BufferSilo;
class CLayer;
class CPrivateImageEngine;
struct BlendInfo;

class IPixelDataService {
public:
  using LayerIterator = std::list<CLayer*>::const_iterator;
  virtual ~IPixelDataService() = default;

  // Reads `rect` (layer pixels) of channel `key` into dst, rows dstRowBytes
  // apart, at most dstBytes bytes; sets *placed (when given) to the
  // tile-relative rectangle the data lands in.  Answers 0 or the channel
  // store's code.
  virtual SInt32 GetChannelFromRect(const BufferSilo* silo, unsigned char* dst, SInt32 dstBytes, SInt32 x, SInt32 y,
                                    const CRect& rect, SInt32 dstRowBytes, SInt32 key, CRect* placed) const = 0;
  // The layer's coverage of rect into the transparency mask of info's silo.
  virtual SInt32 GetMatteAndMask(LayerIterator layer, const BlendInfo& info, const CRect& rect, CRect& covered,
                                 UInt32 flags) const = 0;
  virtual SInt32 UpdateOpacityMap(LayerIterator layer, const BlendInfo& info, const CRect& rect,
                                  bool applyOpacity) const = 0;
  // placed = (y, x, y + rect height, x + rect width).
  virtual SInt32 CalcFinalBounds(const BufferSilo* silo, const CRect& rect, SInt32 x, SInt32 y,
                                 CRect* placed) const = 0;
};

class LayerPixelDataService : public IPixelDataService {
public:
  explicit LayerPixelDataService(const CPrivateImageEngine* engine) : mEngine(engine) {}

  SInt32 GetChannelFromRect(const BufferSilo* silo, unsigned char* dst, SInt32 dstBytes, SInt32 x, SInt32 y,
                            const CRect& rect, SInt32 dstRowBytes, SInt32 key, CRect* placed) const override;
  SInt32 GetMatteAndMask(LayerIterator layer, const BlendInfo& info, const CRect& rect, CRect& covered,
                         UInt32 flags) const override;
  SInt32 UpdateOpacityMap(LayerIterator layer, const BlendInfo& info, const CRect& rect,
                          bool applyOpacity) const override;
  SInt32 CalcFinalBounds(const BufferSilo* silo, const CRect& rect, SInt32 x, SInt32 y,
                         CRect* placed) const override;

private:
  const CPrivateImageEngine* mEngine;
};
