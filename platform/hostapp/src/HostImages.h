// Private to the host stand-in: the images of the host's graphics library
// (image containers) that services hand to the module, kept by the host until
// the module releases them.
#pragma once

#include "hostapi/QZSlots.h"
#include "hostapp/Host.h"
#include "hostapp/Render.h"

struct QZImageContainerRec {
  hostapp::PixelMap pixels;   // 32-bit pixels, bytes A R G B
  SInt32 references = 1;
};

namespace hostapp {

// A new image holding `pixels` (one reference, the module's); null when it
// cannot be made.
QZImageRef NewImage(QZHost& host, PixelMap pixels);
// The image behind a reference the module passes, or null for one the host
// never gave out or that was released.
QZImageContainerRec* FindImage(QZHost& host, QZImageRef ref);
// Drops one reference; the image goes with the last.  False for an unknown
// reference.
bool ReleaseImage(QZHost& host, QZImageRef ref);
// Drops every image of a host that goes away.
void ForgetImages(QZHost& host);

}  // namespace hostapp
