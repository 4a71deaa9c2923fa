// The neighbourhood operations of the channel store that the image engine
// runs on a layer's channels: the Gaussian blur of one channel and the
// convolution of the primary channels with a square filter (the engine's
// emboss).  The store's own forms (ScratchObj::BlurChannel, Convolve) work
// on a channel in memory; these engine halves are what CPrivateImageEngine's
// PrivateBlur and emboss do once they have resolved the layer.
#pragma once

#include "toolbox/MacTypes.h"

class IChannelEngine;
class IChannelLayer;

namespace channelops {

// Blurs the channel under `key` with a Gaussian of `radius`: the whole
// channel is read into one memory block of its byte length, blurred there
// (8-bit and 16-bit samples; a 1-bit channel is left as it is) with the
// engine's progress reporting, and written back only when the blur
// finished: a blur refused for its radius or stopped by the progress
// procedure leaves the channel as it was.  No memory for the block:
// CLoggingException "PrivateBlur" ("The blur function could not find
// sufficient memory"), the channel unchanged.  Only the CException family
// and ie_debuggingException leave it.
void PrivateBlur(IChannelEngine& engine, SInt32 key, double radius);

// Blurs every primary channel of the layer, first to last, with
// PrivateBlur.  Nothing for a null layer.
void blurLayer(IChannelEngine& engine, IChannelLayer* layer, double radius);

// The number of taps of one half of the blur kernel of `radius`, the centre
// included: how far (in pixels, plus one) a blur of that radius reaches.  0
// for a radius not above 0.  A radius the kernel build refuses throws
// ie_debuggingException "CPrivateImageEngine::blur" ("shiftval out of
// range" or "tempval < 0").
SInt32 blur_margin(double radius);

// Convolves every primary channel of the layer, last first, with a 5 x 5
// filter of zero weights (the second and third arguments are not read).
// Nothing for a null layer.
void emboss(IChannelEngine& engine, IChannelLayer* layer, double amount, SInt32 depth);

}  // namespace channelops
