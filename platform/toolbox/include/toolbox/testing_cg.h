// Test knobs of the Core Graphics and AGL stand-ins: what an image's
// provider gives, an image as a PNG file for a person to look at, and the
// answers of the AGL renderer survey.
#pragma once

#include <string>
#include <vector>

#include "toolbox/MacTypes.h"

// Declared here as in CoreGraphics.h, so that the knobs do not bring the
// drawing interfaces into every test.
struct CGImage;
typedef CGImage* CGImageRef;

namespace tbtest {

// The bytes an image's provider gives for the whole image (bytes per row x
// height; a sequential provider is rewound first), zero where it ran short.
std::vector<UInt8> CGImageProviderBytes(CGImageRef image);
// The image decoded as 8-bit R, G, B, A (not premultiplied), rows from the top.
std::vector<UInt8> CGImageRGBA(CGImageRef image);
// Writes the image as an 8-bit RGBA PNG.  noErr, paramErr or ioErr.
OSErr WriteCGImagePNG(CGImageRef image, const std::string& path);

// The renderers the AGL survey reports for every graphics device.
struct AGLRendererAnswer {
  bool accelerated = true;
  SInt32 videoMemory = 64 * 1024 * 1024;  // bytes
  SInt32 textureMemory = 64 * 1024 * 1024;
  SInt32 maxAuxBuffers = 2;
  SInt32 rendererID = 0x00024600;
};
// Replaces the survey's answers (an empty list: no renderer at all).
void SetAGLRenderers(const std::vector<AGLRendererAnswer>& renderers);
// The default list: one accelerated renderer and one software renderer,
// each answering 64 MB of video and texture memory (a survey never finds
// 0 MB unless a test sets it).  Also clears the AGL error and the failures.
void ResetAGLKnobs();
// Makes the next aglChoosePixelFormat or aglCreateContext fail with the AGL
// error given (0 turns it off).
void FailNextAGLPixelFormat(SInt32 aglError);
void FailNextAGLContext(SInt32 aglError);

}  // namespace tbtest

namespace tbtest {

// The PostScript-to-PDF converter: the program it runs (default "gs",
// looked up on the PATH), the seconds the program may run (default 60) and
// the bytes of PostScript it takes and of PDF it may write (default 256 MB).
void SetPSConverterProgram(const std::string& program);
void SetPSConverterLimits(double seconds, size_t maxBytes);
// Restores the defaults.
void ResetPSConverter();

}  // namespace tbtest
