// PICT picture files, played as the host of a Mac plays them: the picture
// after the file's 512-byte preamble is handed to QuickDraw (the toolbox's
// picture player, which checks every length in the picture against its
// size) and drawn into 32-bit pixels on white, one pixel a unit of the
// picture's source rectangle (the frame, or the rectangle an extended
// header gives, in whose coordinates such a picture's opcodes are), at the
// resolution of the picture's header.

#include <algorithm>
#include <cstring>
#include <vector>

#include "PictureInternal.h"
#include "toolbox/Memory.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/QDPictures.h"
#include "toolbox/Quickdraw.h"

namespace hostapp {

namespace {

// The most bytes of a picture handed to the player.
constexpr size_t kMaxPictureBytes = size_t(256) << 20;

// Restores the current port and device when it goes.
class SavedPort {
 public:
  SavedPort() { GetGWorld(&mPort, &mDevice); }
  ~SavedPort() { SetGWorld(mPort, mDevice); }
  SavedPort(const SavedPort&) = delete;
  SavedPort& operator=(const SavedPort&) = delete;

 private:
  CGrafPtr mPort = nullptr;
  GDHandle mDevice = nullptr;
};

}  // namespace

PictureImage DecodePICT(const UInt8* data, size_t size, const std::string& name, UInt64 maxPixels) {
  if (data == nullptr) throw PictureError(name + ": not a PICT picture");
  // A file's picture follows its preamble; a picture without one (as a
  // resource holds it) starts at once.  The player judges the rest.
  const size_t start = LooksLikePICT(data, size, true) ? 512 : 0;
  const size_t length = size - start;
  if (length < 12) throw PictureError(name + ": PICT picture cut short");
  if (length > kMaxPictureBytes) throw PictureError(name + ": PICT picture too large");

  Handle h = NewHandle(Size(length));
  if (h == nullptr) throw PictureError(name + ": no memory for the picture");
  struct HandleGuard {
    Handle h;
    ~HandleGuard() { DisposeHandle(h); }
  } guard{h};
  std::memcpy(*h, data + start, length);
  PicHandle pic = reinterpret_cast<PicHandle>(h);

  PictInfo info;
  std::memset(&info, 0, sizeof info);
  const OSErr infoErr = GetPictInfo(pic, &info, 0, 0, systemMethod, 0);
  if (infoErr != noErr) throw PictureError(name + ": damaged PICT picture (" + std::to_string(infoErr) + ")");
  Rect frame;
  QDGetPictureBounds(pic, &frame);
  const SInt32 frameWidth = SInt32(frame.right) - frame.left, frameHeight = SInt32(frame.bottom) - frame.top;
  if (frameWidth <= 0 || frameHeight <= 0) throw PictureError(name + ": PICT picture without pixels");
  // A picture recorded at a resolution of its own (an extended header)
  // holds its opcodes in the coordinates of its source rectangle: drawn
  // into that many pixels, it keeps them all, at the resolution the header
  // states.
  const SInt32 sourceWidth = SInt32(info.sourceRect.right) - info.sourceRect.left;
  const SInt32 sourceHeight = SInt32(info.sourceRect.bottom) - info.sourceRect.top;
  const SInt32 width = sourceWidth > 0 && sourceHeight > 0 ? sourceWidth : frameWidth;
  const SInt32 height = sourceWidth > 0 && sourceHeight > 0 ? sourceHeight : frameHeight;
  picture::CheckSize(UInt64(width), UInt64(height), name, maxPixels);
  if (width > 32767 || height > 32767) throw PictureError(name + ": picture too large");

  // Drawn into pixel memory of our own: bytes A R G B, white to start with.
  const SInt32 rowBytes = width * 4;
  std::vector<UInt8> pixels(size_t(rowBytes) * size_t(height), 0xFF);
  const Rect bounds{0, 0, SInt16(height), SInt16(width)};
  GWorldPtr world = nullptr;
  if (NewGWorldFromPtr(&world, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(pixels.data()), rowBytes) !=
          noErr ||
      world == nullptr)
    throw PictureError(name + ": no memory for the picture");
  OSErr drawErr = noErr;
  {
    SavedPort saved;
    SetGWorld(world, nullptr);
    DrawPicture(pic, &bounds);
    drawErr = QDError();
  }
  DisposeGWorld(world);
  if (drawErr != noErr) throw PictureError(name + ": damaged PICT picture (" + std::to_string(drawErr) + ")");

  PictureImage img;
  img.format = "PICT";
  img.width = UInt32(width);
  img.height = UInt32(height);
  img.xdpi = picture::SaneResolution(info.hRes / 65536.0);
  img.ydpi = picture::SaneResolution(info.vRes / 65536.0);
  img.rgba.resize(size_t(width) * size_t(height) * 4);
  for (size_t i = 0, n = size_t(width) * size_t(height); i < n; ++i) {
    img.rgba[4 * i + 0] = pixels[4 * i + 1];
    img.rgba[4 * i + 1] = pixels[4 * i + 2];
    img.rgba[4 * i + 2] = pixels[4 * i + 3];
    img.rgba[4 * i + 3] = 255;
  }
  return img;
}

}  // namespace hostapp
