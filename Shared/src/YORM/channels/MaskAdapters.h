// The mask adapters: a layer's mask derived from its colour channels when
// the layer's pixels are replaced.  Each rewrites an 8-bit mask channel row
// by row from 8-bit colour channels of the same size: the mask is dark
// where the colour is light (255 minus the colour's luminance), a threshold
// adapter makes it 0 only where the colour is (nearly) white, and the plain
// adapter with background fill afterwards also marks the white background
// connected to the top-left corner.
#pragma once

#include "toolbox/MacTypes.h"

class ScratchObj;

// How a mask is derived from colour channels.
enum TMaskAdapter : SInt32 {
  kMaskAdapterNone = 0,             // the source's own opacity; no adapter runs
  kMaskAdapterPlain = 1,            // any value other than 0, 2 and 3 acts so
  kMaskAdapterPlainWithSeedFill = 2,
  kMaskAdapterThreshold = 3,
};

// Each answers the first non-zero result of its row reads and writes, or 0
// (kIEUnsupportedMode when a channel is not 8 bits deep; nothing is written
// then).  Keys the store lacks answer kIEUnknownChannel.
SInt32 AdaptRGBMask(ScratchObj& store, SInt32 red, SInt32 green, SInt32 blue, SInt32 mask, TMaskAdapter adapter);
SInt32 AdaptCMYKMask(ScratchObj& store, SInt32 cyan, SInt32 magenta, SInt32 yellow, SInt32 black, SInt32 mask,
                     TMaskAdapter adapter);
SInt32 AdaptGreyscaleMask(ScratchObj& store, SInt32 grey, SInt32 mask, TMaskAdapter adapter);
