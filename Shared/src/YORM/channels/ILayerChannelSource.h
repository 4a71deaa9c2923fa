// What the channel store needs of a layered image file to load one channel
// of its current layer: the file's bits per sample and the decompressed
// channel data.  The layered image files implement it.
#pragma once

#include "toolbox/MacTypes.h"

class LStream;
struct ProgressRate;

class ILayerChannelSource {
public:
  virtual ~ILayerChannelSource() = default;

  // Bits per sample of the file's channels (1, 8 or 16).
  virtual SInt32 GetBitsPerSample() const = 0;
  // Writes channel `channelIndex` of the current layer, decompressed, as
  // `height` rows of `rowBytes` bytes to `out` at its marker; answers the
  // file's success flag.
  virtual bool GetCurrentLayerChannelData(LStream& out, SInt32 width, SInt32 height, SInt32 rowBytes,
                                          SInt32 channelIndex, ProgressRate& progress) const = 0;
};
