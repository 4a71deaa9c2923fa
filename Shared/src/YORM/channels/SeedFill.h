// The tolerance-based seed fill of the channel store (a magic-wand
// selection): the 4-connected region of pixels around a seed whose source
// value lies within a tolerance of the seed's value, and that the mask does
// not already mark, is marked in a mask channel.  ScratchObj::SeedFill does
// the fill; channelops::SeedFill is the image engine's layer form.
#pragma once

#include "pixels/SChannelInfo.h"
#include "toolbox/MacTypes.h"

class IChannelEngine;
class IChannelLayer;

// One entry of the fill's segment stack: the row to scan is y + dy, from
// column xl (the segment found on row y reached to xr).
struct fillSegment {
  SInt32 xl;
  SInt32 xr;
  SInt32 y;
  SInt32 dy;
};

namespace channelops {

// The engine's seed fill on a layer at image position (x, y): the layer's
// first channel is the source, its matte the mask (made, filled with 0, when
// useMatte and the layer has none; otherwise a new alpha channel of the
// engine's size is made and recorded with the engine, and its id is the
// answer).  The seed is taken relative to the layer (held at its top and
// left edges); a seed at or beyond its right or bottom edge does nothing.
// With `invert` the mask is complemented afterwards.  Answers -1, or the id
// of the new alpha channel record.  A layer without pixels throws
// CLoggingException "SeedFill" ("This is not an image layer").  Only the
// CException family and ie_debuggingException leave it.
ChannelID SeedFill(IChannelEngine& engine, IChannelLayer* layer, SInt32 x, SInt32 y, unsigned char tolerance,
                   bool useMatte, bool invert);

}  // namespace channelops
