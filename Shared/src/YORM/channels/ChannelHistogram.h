// The histogram of one channel: how many bytes of each value it holds.  The
// channel store caches one per channel key and drops it whenever the
// channel's bytes change.
#pragma once

#include "pixels/SChannelInfo.h"
#include "toolbox/MacTypes.h"

class ChannelHistogram {
public:
  ChannelHistogram() : mCounts{}, mID(0) {}
  explicit ChannelHistogram(const ChannelID& id) : mCounts{}, mID(id) {}

  SInt32 mCounts[256];
  ChannelID mID;
};
