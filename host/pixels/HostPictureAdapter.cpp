// The picture adapter: the QuickDraw picture the host shows for a picture
// box, drawn offscreen on the box's background.

#include <cstdio>
#include <memory>

#include "foundation/CException.h"
#include "foundation/TInterfacePtr.h"
#include "host/QZCall.h"
#include "host/QZPictures.h"
#include "hostapi/QZSlots.h"
#include "host/pixels/CZVGPixelEngine.h"
#include "host/pixels/MPageToPictPixelEngine.h"
#include "pixels/CMacPixMapEngine.h"
#include "pixels/ColorTransform.h"
#include "toolbox/Memory.h"

namespace {

constexpr RGBColor kWhite{65535, 65535, 65535};

// Keeps a handle's state and locks it for the scope (also when an exception
// leaves it).
class HandleStateGuard {
public:
  // The state is read before the lock is set, because reading it afterwards would give back the
  // locked state. A null handle is neither locked nor restored.
  explicit HandleStateGuard(Handle h) : mHandle(h), mState(h ? HGetState(h) : 0) {
    if (mHandle) HLock(mHandle);
  }
  ~HandleStateGuard() {
    // Putting the saved state back, rather than unlocking, leaves a handle locked that was already
    // locked on entry.
    if (mHandle) HSetState(mHandle, mState);
  }
  HandleStateGuard(const HandleStateGuard&) = delete;
  HandleStateGuard& operator=(const HandleStateGuard&) = delete;

private:
  Handle mHandle;
  SignedByte mState;
};

}  // namespace

// ---- CPagoraPicPixelEngine -----------------------------------------------------

CPagoraPicPixelEngine::CPagoraPicPixelEngine() : CZVGPixelEngine(), mPicture(nullptr) {}

// The picture handle that Init obtained belongs to this object and is disposed of here.
CPagoraPicPixelEngine::~CPagoraPicPixelEngine() {
  if (mPicture) DisposeHandle(reinterpret_cast<Handle>(mPicture));
  mPicture = nullptr;
}

// Answers 0 without a box record or picture as well, so the result does not tell whether there is
// a picture to show.
SInt32 CPagoraPicPixelEngine::Init(SInt32 box) {
  if (!ReadBoxRecord(box)) return 0;
  qzutil::GetPicHandleFromBox(box, &mPicture);
  if (mPicture == nullptr) return 0;
  return InitFromPictureFile();
}

bool CPagoraPicPixelEngine::IsLineArt() const { return mBoxRecord && mBoxRecord->imagekind == kQZImageLineArt; }

bool CPagoraPicPixelEngine::IsUnknownPicType() const { return mBoxRecord && mBoxRecord->imagekind == 0; }

bool CPagoraPicPixelEngine::IsNoneColor() const { return mBoxRecord && (mBoxRecord->flags & kQZBoxTransparent) != 0; }

bool CPagoraPicPixelEngine::BoxColorIsWhite() const { return mBoxRecord && mBoxRecord->color == 0; }

// Without a box record the shade counts as 0, which InitFromPictureFile takes as a reason for a
// white background.
Fixed CPagoraPicPixelEngine::GetBoxShade() const { return mBoxRecord ? mBoxRecord->shade : 0; }

void CPagoraPicPixelEngine::GetBackgroundColor(RGBColor& colour) const {
  colour = kWhite;
  if (mBoxRecord == nullptr) return;
  RGBColor rgb = kWhite;
  // The host writes into a local colour that is passed on only when the call answers non-zero.
  // Otherwise the caller gets white.
  if (QZCall<qzslot::color60_rgb>(static_cast<colordbrec**>(nullptr), mBoxRecord->color, mBoxRecord->shade, &rgb) != 0) {
    colour = rgb;
  }
}

// ---- MPagoraPicPixelEngine -----------------------------------------------------

MPagoraPicPixelEngine::MPagoraPicPixelEngine() : CPagoraPicPixelEngine(), mInner(), mBackground(kWhite) {}

// The inner engine goes before the base destructor disposes of the picture it was made from.
MPagoraPicPixelEngine::~MPagoraPicPixelEngine() { mInner.reset(); }

void MPagoraPicPixelEngine::GetTile(CTile* tile) const {
  if (mInner) CPixelEngine::GetTile(mInner.get(), tile);
}

SInt32 MPagoraPicPixelEngine::InitFromPictureFile() {
  PicHandle picture = GetDataHandle();
  // Without a picture an earlier inner engine and background stay as they were.
  if (picture == nullptr) return 0;
  RGBColor background = kWhite;
  bool white = IsNoneColor() || IsLineArt() || GetBoxShade() == 0 || BoxColorIsWhite();
  if (!white && IsUnknownPicType()) {
    // A picture of unknown kind whose content is only black and white or
    // grey is shown on white: read its header with the handle locked.
    SPixelInfo header;
    ColorTransform* transform = nullptr;
    bool read = false;
    {
      // The inner block ends the lock as soon as the header has been read.
      HandleStateGuard guard(reinterpret_cast<Handle>(picture));
      read = ReadPictureHeader(picture, header, &transform);
    }
    TInterfacePtr<ColorTransform> held(transform);
    // The comparison relies on the order of the mode constants, with grey as the highest mode that
    // counts as colourless. A header that cannot be read leaves the box's own colour in use.
    if (read && header.mode <= kImageModeGrayScale) white = true;
  }
  if (!white) GetBackgroundColor(background);
  mBackground = background;
  mInner = std::make_unique<CMacPixMapEngine>(picture, 0x100000, &background);
  // Only the description is taken over; mInner keeps ownership and goes on serving the tiles.
  Init(mInner.get());
  return 0;
}
