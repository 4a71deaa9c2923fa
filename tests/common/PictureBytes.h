// Pictures as bytes for the tests of the picture writers: the bytes of a
// picture handle, a picture decoded by ImageMagick, and the one-pixel
// picture whose every byte was laid out by hand.
#pragma once

#include <vector>

#include "toolbox/MacTypes.h"

namespace testsupport {

using PictureBytes = std::vector<unsigned char>;

// The bytes of a picture handle, which is then disposed of; empty for none.
PictureBytes TakePictureBytes(char** handle);

// A picture decoded by ImageMagick (behind a 512-byte file header) into
// 0xRRGGBB pixels; empty when it cannot be read or has another size.
std::vector<UInt32> DecodePictureWithImageMagick(const PictureBytes& pict, SInt32 width, SInt32 height);

// The version 2 picture of one 32-bit pixel with red 0x11, green 0x22 and
// blue 0x33 at 72 dpi: one pixel map, its row unpacked in 4 row bytes.
const PictureBytes& OnePixelRGBPicture();

}  // namespace testsupport
