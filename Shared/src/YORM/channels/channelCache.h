// A sampler of one 8-bit channel for the resampling operations, used on the
// stack.  When memory allows it keeps the channel in memory (pinned) for its
// whole life and samples with bilinear interpolation; otherwise it reads the
// channel row by row from the disk cache, keeping each row it read until
// clear() or its end, and samples the nearest byte.
#pragma once

#include <map>

#include "toolbox/MacTypes.h"

class SChannelCacheInfo;

class channelCache {
public:
  explicit channelCache(SChannelCacheInfo* channel);
  // Unpins the channel (its pin state found at construction is restored)
  // and frees the rows.  Never throws.
  ~channelCache();
  channelCache(const channelCache&) = delete;
  channelCache& operator=(const channelCache&) = delete;

  // Frees every row read from disk.
  void clear();
  // The sample at (x, y), 0 <= x < width, 0 <= y < height; positions outside
  // are taken at the nearest edge.
  unsigned char fetch(double x, double y);

  bool IsResident() const { return mAddress != nullptr; }
  SInt32 RowsHeld() const { return SInt32(mRows.size()); }

private:
  // The buffer holding row `row` read from disk.
  unsigned char* DiskRow(SInt32 row);

  SChannelCacheInfo* mChannel;
  unsigned char* mAddress;
  SInt32 mRowBytes;
  bool mWasLocked;
  std::map<SInt32, unsigned char*> mRows;
};
