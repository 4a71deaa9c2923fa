// The histogram of an engine's composite: one channel histogram per plane
// of the engine, in plane order.
#pragma once

#include <vector>

#include "channels/ChannelHistogram.h"

struct HistogramInfo {
  std::vector<ChannelHistogram> channels;
};
