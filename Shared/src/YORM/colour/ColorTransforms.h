// The factories of colour transforms beyond the two the pixel model
// declares (sharing a transform, and a transform from profile bytes), the
// profile-bytes cache behind the latter, and the start-up call that
// installs colour management into the pixel model and the matching engine
// into ColorSync.
#pragma once

#include "pixels/ColorTransform.h"
#include "foundation/CException.h"
#include <string>

// Thrown by the profile collections when they cannot serve an image mode.
class CProfileModeException : public CException {
public:
  CProfileModeException(const char* message, SInt32 code) : CException(message, code) {}
};

// Default profile of `mode` (grey, RGB, CMYK, grey 16, RGB 48) to the
// system profile; null without ColorSync or for other modes.
ColorTransform* MakeCMM(PixelMode mode);
// A transform of `src`'s colour space for `mode`; refusals throw
// CException code -50.
ColorTransform* MakeCMM(const ColorTransform* src, PixelMode mode);
ColorTransform* MakeCMM(PixelMode srcMode, const ColorTransform* srcT, PixelMode dstMode,
                        const ColorTransform* dstT);
ColorTransform* MakeCMM(PixelMode srcMode, PixelMode dstMode);

// Removes a transform from the profile cache (called as it is destroyed).
void ForgetCachedTransform(const ColorTransform* t);
// Number of transforms the cache holds.
SInt32 CachedTransformCount();

// The profile's description text, or empty.
void GetProfileDescription(const ColorTransform& t, std::string& text);

// Installs the matching engine into ColorSync, the factories into the pixel
// model and the dither maker; called once at start-up (again is harmless).
void InstallColourManagement();
// Gives back what colour management keeps for the process: the cache's
// references to its transforms (those nobody else holds are destroyed) and
// the lists of installed profiles.  Called by the code that installed it as
// it shuts down; colour management still works afterwards and builds them
// again on demand.
void ReleaseColourManagement();
