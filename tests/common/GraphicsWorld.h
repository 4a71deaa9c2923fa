// A graphics world owned by a test, with direct access to its pixels, and a
// picture played into a fresh world.
#pragma once

#include <vector>

#include "toolbox/QDOffscreen.h"
#include "toolbox/QDPictures.h"
#include "toolbox/Quickdraw.h"

namespace testsupport {

// A graphics world of `depth` bits over `bounds`.  With `makeCurrent` it is the
// current port while it lives; the port and device current before are restored
// when it goes.  A world that could not be made answers ok() false and its
// error().
class World {
 public:
  World(int depth, const Rect& bounds, CTabHandle table = nullptr, GWorldFlags flags = 0,
        bool makeCurrent = true);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  bool ok() const { return mWorld != nullptr; }
  QDErr error() const { return mError; }
  GWorldPtr get() const { return mWorld; }
  // Makes the world the current port (it stays so after this object goes
  // unless the world was made current at construction).
  void Use() const;

  PixMap& pm() const { return **GetGWorldPixMap(mWorld); }
  int depth() const { return pm().pixelSize; }
  const BitMap* bits() const { return GetPortBitMapForCopyBits(mWorld); }

  // Row v (in the world's own coordinates) of its pixel bytes.
  UInt8* row(int v) const;
  // 0xRRGGBB of the 32-bit pixel at (h, v), and setting it with an alpha byte.
  UInt32 rgb(int h, int v) const;
  void setRGB(int h, int v, UInt32 colour, UInt8 alpha = 0xFF);
  // The 1- to 8-bit value at (h, v), and setting it.
  UInt32 index(int h, int v) const;
  void setIndex(int h, int v, UInt32 value);

 private:
  GWorldPtr mWorld = nullptr;
  CGrafPtr mSavedPort = nullptr;
  GDHandle mSavedDevice = nullptr;
  QDErr mError = noErr;
  bool mRestore = false;
};

// Plays `picture` into a new 32-bit world over `frame` and answers its
// pixels row by row as 0xRRGGBB (empty when the world cannot be made).  The
// port current before is current again after.
std::vector<UInt32> PlayPicture(PicHandle picture, const Rect& frame);

}  // namespace testsupport
