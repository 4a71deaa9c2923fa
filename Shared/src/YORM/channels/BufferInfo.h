// The compositor's description of an interleaved output buffer, as the
// channel reads use it: where the buffer lies in channel pixels, its three
// strides in bytes, its address and its size.
#pragma once

#include "toolbox/MacTypes.h"

struct BufferInfo {
  SInt32 top = 0;         // channel row of the buffer's first row
  SInt32 left = 0;        // channel column of the buffer's first column
  SInt32 colBytes = 0;    // bytes from one pixel to the next
  SInt32 rowBytes = 0;    // bytes from one row to the next
  SInt32 planeBytes = 0;  // bytes from one component to the next
  unsigned char* buffer = nullptr;
  UInt16 width = 0;
  UInt16 height = 0;
};
