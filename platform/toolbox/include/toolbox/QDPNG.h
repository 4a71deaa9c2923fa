// Writing what QuickDraw drew as a PNG file, so that a person can look at
// it: any bit map, pixel map, graphics world or port.  The image is 8-bit
// RGB; indexed pixels are written in their colour table's colours and
// one-bit bit maps in black and white.
#pragma once

#include "toolbox/Quickdraw.h"

// A BitMap, or a PixMap when its rowBytes has bit 15 set.  Answers noErr,
// qdParamErr (no map, an empty or unreadable one, a null path) or ioErr
// (the file could not be written).
OSErr QDWritePNG(const BitMap* bitsOrPixMap, const char* path);
OSErr QDWritePNG(PixMapHandle pixMap, const char* path);
// The whole pixel map of a port or graphics world.
OSErr QDWritePNG(CGrafPtr port, const char* path);
