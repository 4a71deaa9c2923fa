/*
 * Moves pictures between handles, plain bytes and decoded pixels, so that tests can compare a
 * writer's output with a hand-laid picture or with what ImageMagick makes of it. Decoding goes
 * through a temporary file and a shell command, and problems met on the way are answered with an
 * empty vector, not a test failure.
 */
#include "common/PictureBytes.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/OutsideTools.h"
#include "toolbox/Memory.h"

namespace testsupport {

PictureBytes TakePictureBytes(char** handle) {
  if (!handle) return {};
  // The bytes are copied out before the handle is disposed of, so the caller must not use the
  // handle afterwards.
  PictureBytes b(reinterpret_cast<unsigned char*>(*handle),
                 reinterpret_cast<unsigned char*>(*handle) + GetHandleSize(handle));
  DisposeHandle(handle);
  return b;
}

std::vector<UInt32> DecodePictureWithImageMagick(const PictureBytes& pict, SInt32 width, SInt32 height) {
  char path[] = "/tmp/kelvane-pict-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  // mkstemp is used to reserve a unique name; the stream below opens the file again by its path.
  close(fd);
  {
    // The enclosing block destroys the stream before convert starts, so the file is flushed and
    // complete when it is read.
    std::ofstream out(path, std::ios::binary);
    const std::string header(512, '\0');
    out.write(header.data(), 512);
    out.write(reinterpret_cast<const char*>(pict.data()), std::streamsize(pict.size()));
  }
  int status = 0;
  const std::string raw =
      RunCapture(std::string("convert 'PICT:") + path + "' -depth 8 rgb:- 2>/dev/null", &status);
  std::remove(path);
  // The output carries no dimensions, so its length is the only size check: 2 x 1 pixels must give
  // exactly 6 bytes.
  if (status != 0 || raw.size() != size_t(3) * size_t(width) * size_t(height)) return {};
  std::vector<UInt32> px(size_t(width) * size_t(height));
  for (size_t i = 0; i < px.size(); ++i) {
    // Each char goes through UInt8 first, since a signed 0xFF would otherwise widen to 0xFFFFFFFF
    // and spill over the other channels.
    px[i] = (UInt32(UInt8(raw[3 * i])) << 16) | (UInt32(UInt8(raw[3 * i + 1])) << 8) | UInt8(raw[3 * i + 2]);
  }
  return px;
}

// Numbers are stored high byte first. The leading size counts the whole array, itself included, so
// adding or removing a byte means changing 0x0080 too.
const PictureBytes& OnePixelRGBPicture() {
  static const PictureBytes kPicture = {
      0x00, 0x80,                                      // size: 128 bytes
      0, 0, 0, 0, 0, 1, 0, 1,                          // frame
      0x00, 0x11, 0x02, 0xFF,                          // version 2
      0x0C, 0x00, 0xFF, 0xFE, 0, 0,                    // extended header
      0x00, 0x48, 0, 0, 0x00, 0x48, 0, 0,              // 72 dpi
      0, 0, 0, 0, 0, 1, 0, 1,                          // source rectangle
      0, 0, 0, 0,                                      // reserved
      0x00, 0x01, 0x00, 0x0A, 0, 0, 0, 0, 0, 1, 0, 1,  // clip
      0x00, 0x9A, 0, 0, 0, 0xFF,                       // DirectBitsRect, base address
      0x80, 0x04, 0, 0, 0, 0, 0, 1, 0, 1,              // row bytes 4, bounds
      0, 0, 0, 1, 0, 0, 0, 0,                          // version, pack type 1, pack size
      0x00, 0x48, 0, 0, 0x00, 0x48, 0, 0,              // resolutions
      0x00, 0x10, 0x00, 0x20, 0x00, 0x03, 0x00, 0x08,  // direct, 32 bits, 3 x 8
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,              // plane bytes, table, reserved
      0, 0, 0, 0, 0, 1, 0, 1,                          // source
      0, 0, 0, 0, 0, 1, 0, 1,                          // destination
      0, 0,                                            // copy mode
      0x00, 0x11, 0x22, 0x33,                          // the row, unpacked
      0x00, 0xFF};                                     // end
  return kPicture;
}

}  // namespace testsupport
