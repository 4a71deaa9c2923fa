// Private to the host stand-in: the colours the host draws CMYK pictures in.
#pragma once

#include <string>
#include <vector>

#include "hostapp/PictureFile.h"

namespace hostapp {

// The inks of a CMYK picture as RGBA, matched by LittleCMS from the system's
// default CMYK profile to the system profile (the profiles the colour
// services answer by default, so that the host draws a CMYK picture in the
// colours a module that matches it with the system's profiles sees), with
// the rendering intent the CMYK profile's header asks for.  Without those
// profiles, or when LittleCMS cannot match them, the simple formulas of
// SamplesToImage.
PictureImage CMYKPictureImage(const PictureSamples& inks);

// The inks of `count` opaque colours (R, G, B bytes each) written as C, M,
// Y, K ink amounts (0 no ink), matched by LittleCMS the other way: from the
// system profile to the system's default CMYK profile, with the CMYK
// profile's rendering intent.  White is no ink at all.  Without those
// profiles, the simple formulas (K the darkness of the lightest component).
void ColoursAsInks(const UInt8* rgb, UInt8* cmyk, size_t count);

// Ghostscript's options for a drawing in colour matched as the host matches
// CMYK pictures: the system profile as its output and RGB profile, the
// system's default CMYK profile for the CMYK the file paints in, the CMYK
// profile's rendering intent, without black point compensation (the files
// the colour services read the profiles from).  Empty without those
// profiles' files (Ghostscript then uses its own).
std::vector<std::string> GhostscriptColourOptions();

}  // namespace hostapp
