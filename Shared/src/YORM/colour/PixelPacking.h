// Kernels that move 8- and 16-bit samples between layouts without changing
// colour: from any strided (planar or interleaved) layout into the tightly
// interleaved layout of a colour-world bitmap and back, optionally
// inverting every sample (the engine keeps CMYK with 255 for no ink, the
// colour world takes 0 as no ink) and writing 0 for channels that a
// visible-channel mask hides (bit 31 is the first channel).
#pragma once

#include "toolbox/MacTypes.h"

// 8-bit samples: plane k of the destination from plane k of the source.
void convertPixelFormat(SInt32 width, SInt32 height, const unsigned char* src, unsigned char* dst,
                        SInt32 srcRowBytes, SInt32 dstRowBytes, SInt32 srcPlaneBytes, SInt32 dstPlaneBytes,
                        SInt32 srcColBytes, SInt32 dstColBytes, UInt32 channelMask, SInt32 planes, bool invert);
typedef void (*PixelFormatProc)(SInt32, SInt32, const unsigned char*, unsigned char*, SInt32, SInt32, SInt32,
                                SInt32, SInt32, SInt32, UInt32, SInt32, bool);

// 16-bit planar sources (3 or 4 planes planeBytes apart, samples 2 bytes
// apart) to interleaved pixels of 6 or 8 bytes.
void swizzle3Channels(const unsigned char* src, unsigned char* dst, SInt32 width, SInt32 height,
                      SInt32 srcRowBytes, SInt32 planeBytes, UInt32 channelMask, SInt32 dstRowBytes, bool invert);
void swizzle4Channels(const unsigned char* src, unsigned char* dst, SInt32 width, SInt32 height,
                      SInt32 srcRowBytes, SInt32 planeBytes, UInt32 channelMask, SInt32 dstRowBytes, bool invert);

void planarToInterleaved(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes, SInt32 width,
                         SInt32 height, unsigned char* dst, SInt32 dstRowBytes, SInt32 channels, bool invert);
void interleavedToPlanar(const unsigned char* src, SInt32 srcRowBytes, SInt32 width, SInt32 height,
                         unsigned char* dst, SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 channels, bool invert);
// L copied, a and b less 128 (the signed bytes of 8-bit colour-world Lab).
void planarLabToInterleaved(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes, SInt32 width,
                            SInt32 height, unsigned char* dst, SInt32 dstRowBytes);
