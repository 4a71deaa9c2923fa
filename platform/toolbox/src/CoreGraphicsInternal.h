// Shared between the Core Graphics stand-in's source files.
#pragma once

#include <vector>

#include "toolbox/CoreGraphics.h"

namespace tbcg {

// The image's bytes as its provider gives them (a sequential provider is
// rewound first): bytes per row x height, zero where the provider ran short.
std::vector<UInt8> ImageBytes(CGImageRef image);
// The image as premultiplied 8-bit ARGB words (A in the top byte), width x
// height, rows from the top.
bool DecodeARGB(CGImageRef image, std::vector<UInt32>& argb);

// How an opaque 8-bit RGB image at 32 bits per pixel lies in memory, read
// as host-order 32-bit words: which byte of the word holds the unused slot
// and the colours.  kNotDirect for every other image.
enum class DirectLayout { kNotDirect, kBGRX, kXRGB, kXBGR, kRGBX };
// The image's own pixels when they can be read as they lie, without a
// decode or a copy: device RGB, 8 bits per component, 32 bits per pixel,
// the alpha slot skipped (first or last), a direct provider holding every
// row, rows and pixels on 4-byte boundaries.  Gives the layout (named from
// the word's most significant byte down) and the row bytes; null otherwise.
const UInt8* DirectPixels(CGImageRef image, DirectLayout& layout, size_t& rowBytes);
// The words DecodeARGB gives, for an image whose pixels DirectPixels can
// read, written straight into `argb` (width x height words) without the
// general decode or a copy of the image's bytes; false, with nothing
// written, for any other image.
bool DecodeDirectARGB(CGImageRef image, UInt32* argb);

// A provider's bytes from its start: rewinds a sequential provider, then
// reads until it gives nothing more or `limit` bytes have come (a direct
// provider gives its data).  `complete` is false when the limit cut it.
std::vector<UInt8> ProviderBytes(CGDataProviderRef provider, size_t limit, bool* complete);

}  // namespace tbcg
