// The OpenGL path's result codes and the parts of the OpenGL environment
// that read what the implementation says of itself: error mapping, the
// version code, the extension names as capability bits and their hash keys.
#pragma once

#include <bitset>
#include <string>

#include "toolbox/MacTypes.h"

namespace display {

enum TOGLError : SInt32 {
  kOGL_NoError = 0,
  kOGL_InvalidValue = 1,
  kOGL_StackOverflow = 2,
  kOGL_NilParamError = 3,
  kOGL_InvalidWindow = 4,
  kOGL_StackUnderflow = 5,
  kOGL_OGLOutOfMemory = 6,
  kOGL_InvalidPointer = 7,
  kOGL_UndefinedError = 8,
  kOGL_InvalidContext = 9,
  kOGL_InvalidDrawable = 10,
  kOGL_InvalidEnumerant = 11,
  kOGL_InvalidOperation = 12,
  kOGL_AGLViewPortFailed = 13,
  kOGL_InvalidCodeModule = 14,
  kOGL_InvalidPixelFormat = 15,
  kOGL_InvalidRendererInfo = 16,
  kOGL_UnexpectedNilObject = 17,
  kOGL_InvalidContextState = 18,
  kOGL_InvalidShareContext = 19,
  kOGL_InvalidGraphicsDevice = 20,
  kOGL_MemoryAllocationFailure = 21,
  kOGL_InvalidRendererProperty = 22,
  kOGL_InvalidNumericalValue = 23,
  kOGL_CouldNotAddChildToModel = 24,
  kOGL_InvalidOffscreenDrawable = 25,
  kOGL_InvalidFullscreenDrawable = 26,
  kOGL_CouldNotSetCurrentContext = 27,
  kOGL_InvalidPixelFormatAttribute = 28,
  kOGL_MaximumLightsAlreadyReached = 29,
  kOGL_CouldNotGetEnvironmentString = 30,
  kOGL_InsufficientMemoryToCreateImageBuffer = 31,
};

// The enumerator's name, or "unenumerated error".
void TOGLErrorToString(TOGLError error, std::string& text);

// OpenGL and AGL error codes as TOGLError (anything unknown: 8).
TOGLError MapGLError(UInt32 glError);
TOGLError MapAGLError(UInt32 aglError);
// glGetError and aglGetError mapped.
TOGLError GetGLError();
TOGLError RecordError();

// The hash key of an extension name.
double hashie(const char* name);

// The leading digits and dots of a GL_VERSION string.
std::string ShortVersion(const char* glVersion);
// 1000 + 10 x minor for versions 1.0 to 1.5, 1060 for anything later or
// unreadable; read as numbers, so that "2.1.0" is not taken for 1.0.
SInt32 VersionCode(const std::string& shortVersion);

// Capability bits from an extension string and the version code: bit 2
// for versions after 1.1, bit 3 when "GL_SGIS_texture_edge_clamp" occurs,
// and the bit of every known name (the last name too, with no separator
// after it).
typedef std::bitset<128> OGLCapabilities;
OGLCapabilities ParseExtensionStrings(const char* extensions, SInt32 versionCode);
// The bit of a known extension name, or -1.
SInt32 ExtensionBit(const char* name);

}  // namespace display
