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

// A provider's bytes from its start: rewinds a sequential provider, then
// reads until it gives nothing more or `limit` bytes have come (a direct
// provider gives its data).  `complete` is false when the limit cut it.
std::vector<UInt8> ProviderBytes(CGDataProviderRef provider, size_t limit, bool* complete);

}  // namespace tbcg
