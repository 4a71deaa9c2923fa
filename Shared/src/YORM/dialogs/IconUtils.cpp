/*
 * Draws colour and black-and-white icons by resource id, turns icon masks into regions for shadows
 * and click tracking, shows alerts with a message and plays sounds. Mask work runs from MaskBitMap
 * through BuildMaskRgn to a region in the icon's own coordinates, which callers then map onto a
 * rectangle on screen. Apart from myGetCIcon, functions that take an icon id release the icon
 * before they return. The pressed state used by FrameIcon and the channel and sound used by
 * PlaySoundResource outlast a call.
 */
#include "dialogs/IconUtils.h"

#include <cstddef>

#include "dialogs/DialogItemUtils.h"
#include "dialogs/DrawUtils.h"
#include "dialogs/WindowUtils.h"
#include "foundation/DrawingGuards.h"
#include "toolbox/Events.h"
#include "toolbox/Memory.h"
#include "toolbox/Menus.h"
#include "toolbox/Resources.h"
#include "toolbox/Sound.h"

namespace {

// Set when the last plain-style FrameIcon call drew the cell pressed, so that the next call
// inverts it back.
bool sWasIn = false;
// An asynchronous sound still plays from both of these after the call returns, so they are kept
// until the next PlaySoundResource.
SndChannelPtr sCurrentChannel = nullptr;
Handle sSound = nullptr;

// Locks the icon for the guard's life.
class CLockIcon {
public:
  // Reads the handle at once, so callers test the icon for null first. mHandle must stay declared
  // before mState, whose initialiser uses it.
  explicit CLockIcon(CIconHandle icon) : mHandle(reinterpret_cast<Handle>(icon)), mState(HGetState(mHandle)) {
    HLock(mHandle);
  }
  // Puts back the saved state instead of unlocking, so an icon that was locked beforehand stays
  // locked.
  ~CLockIcon() { HSetState(mHandle, mState); }
  CLockIcon(const CLockIcon&) = delete;
  CLockIcon& operator=(const CLockIcon&) = delete;

private:
  Handle mHandle;
  SInt8 mState;
};

// The mask's bitmap over the icon's data, when the data holds all of it
// (the icon must stay locked while the bitmap is used).
bool MaskBitMap(CIconHandle icon, BitMap* mask) {
  const CIcon& ci = **icon;
  const SInt32 height = SInt32(ci.iconMask.bounds.bottom) - ci.iconMask.bounds.top;
  const SInt32 bytes = SInt32(ci.iconMask.rowBytes) * height;
  const SInt32 have = GetHandleSize(reinterpret_cast<Handle>(icon)) - SInt32(offsetof(CIcon, iconMaskData));
  // A mask 32 pixels high with 4 bytes a row needs 128 bytes after the header; a shorter handle is
  // refused, which keeps the region code from reading past the block.
  if (ci.iconMask.rowBytes <= 0 || height <= 0 || bytes > have) return false;
  *mask = ci.iconMask;
  mask->baseAddr = reinterpret_cast<Ptr>(const_cast<SInt16*>(ci.iconMaskData));
  return true;
}

// An incomplete mask gives an empty region and false. Callers here ignore the result and go on
// with the empty region, so no shadow is drawn and no click counts as inside.
bool BuildMaskRgn(CIconHandle icon, RgnHandle rgn) {
  BitMap mask;
  if (!MaskBitMap(icon, &mask)) {
    SetEmptyRgn(rgn);
    return false;
  }
  return BitMapToRegion(rgn, &mask) == noErr;
}

short AlertWithText(short alertID, ConstStr255Param text) {
  Handle tmpl = GetResource('ALRT', alertID);
  if (tmpl != nullptr && *tmpl != nullptr && GetHandleSize(tmpl) >= 8) {
    // The bounds are changed in the loaded template only, so it must not be purged before
    // StopAlert reads it. ChangedResource is not called, so the file keeps its own bounds.
    HNoPurge(tmpl);
    HLock(tmpl);
    UInt8* b = reinterpret_cast<UInt8*>(*tmpl);
    // Words in the resource are big-endian whatever the processor: bytes 0x01 0x2C read as 300.
    auto get = [b](int i) { return SInt16(UInt16(b[2 * i] << 8 | b[2 * i + 1])); };
    Rect bounds{get(0), get(1), get(2), get(3)};
    CenterRectInScreen(&bounds, 0x8000, 0x5555);
    const SInt16 v[4] = {bounds.top, bounds.left, bounds.bottom, bounds.right};
    for (int i = 0; i < 4; ++i) {
      b[2 * i] = UInt8(UInt16(v[i]) >> 8);
      b[2 * i + 1] = UInt8(v[i]);
    }
    HUnlock(tmpl);
  } else {
    tmpl = nullptr;  // the alert call reports the missing template
  }
  const unsigned char blank[] = "\x01 ";
  ParamText(text, blank, blank, blank);
  const short hit = StopAlert(alertID, nullptr);
  // Purgeable again: the Resource Manager may drop the moved template and reload it later.
  if (tmpl != nullptr) HPurge(tmpl);
  return hit;
}

}  // namespace

CIconHandle myGetCIcon(short id) { return GetCIcon(id); }

void myDisposeCIcon(CIconHandle icon) {
  if (icon != nullptr) DisposeCIcon(icon);
}

void DrawCIcon(DialogRef dialog, short iconID, const Rect* r, bool oneBit) {
  const CSavePort savePort;
  SetPortDialogPort(dialog);
  CIconHandle icon = myGetCIcon(iconID);
  if (icon == nullptr) return;
  DrawCIcon(icon, r, oneBit);
  myDisposeCIcon(icon);
}

void DrawCIcon(DialogRef dialog, short item, short iconID, bool oneBit) {
  Rect r;
  GetDRect(dialog, item, &r);
  DrawCIcon(dialog, iconID, &r, oneBit);
}

void DrawCIcon(DialogRef dialog, short iconID, Point where, bool oneBit) {
  const CSavePort savePort;
  SetPortDialogPort(dialog);
  CIconHandle icon = myGetCIcon(iconID);
  if (icon == nullptr) return;
  Rect r = (*icon)->iconPMap.bounds;
  // Keeps the icon's natural size and moves its top left corner to the point.
  OffsetRect(&r, SInt16(where.h - r.left), SInt16(where.v - r.top));
  DrawCIcon(icon, &r, oneBit);
  myDisposeCIcon(icon);
}

void DrawIcon(short file, short iconID, const Rect* r, bool invert) {
  // Makes the given file current for the lookup of the icon.
  const CSaveResFile save(file);
  Handle icon = GetIcon(iconID);
  if (icon == nullptr) return;
  PlotIcon(r, icon);
  if (invert) InvertRect(r);
  ReleaseResource(icon);
}

// Draws into the current port; no dialog is involved.
void DrawCIconShaded(short iconID, Point where, short dh, short dv, bool oneBit) {
  CIconHandle icon = myGetCIcon(iconID);
  if (icon == nullptr) return;
  RgnHandle rgn = NewRgn();
  if (rgn == nullptr) {
    myDisposeCIcon(icon);
    return;
  }
  {
    // The inner scope ends this lock before the icon is disposed of, because the guard's
    // destructor still uses the handle.
    const CLockIcon lock(icon);
    BuildMaskRgn(icon, rgn);
    const Rect maskBounds = (*icon)->iconMask.bounds;
    Rect r = maskBounds;
    OffsetRect(&r, SInt16(-r.left), SInt16(-r.top));
    // With where at h 100, v 50 and offsets of 3, the shadow lands at 103, 53; the offset is then
    // taken off again and the icon is drawn over it at 100, 50.
    OffsetRect(&r, SInt16(where.h + dh), SInt16(where.v + dv));
    MapRgn(rgn, &maskBounds, &r);
    DarkenRegion(rgn);
    OffsetRect(&r, SInt16(-dh), SInt16(-dv));
    DrawCIcon(icon, &r, oneBit);
  }
  DisposeRgn(rgn);
  myDisposeCIcon(icon);
}

RgnHandle CIconMaskRgn(CIconHandle icon) {
  if (icon == nullptr || *icon == nullptr) return nullptr;
  RgnHandle rgn = NewRgn();
  if (rgn == nullptr) return nullptr;
  const CLockIcon lock(icon);
  BuildMaskRgn(icon, rgn);
  return rgn;
}

RgnHandle CIconRgn(DialogRef dialog, short item, short iconID) {
  CIconHandle icon = myGetCIcon(iconID);
  if (icon == nullptr) return nullptr;
  RgnHandle rgn = CIconMaskRgn(icon);
  if (rgn != nullptr) {
    Rect r;
    GetDRect(dialog, item, &r);
    const Rect maskBounds = (*icon)->iconMask.bounds;
    // Scales as well as moves: the mask's bounds are stretched to the item's rectangle.
    MapRgn(rgn, &maskBounds, &r);
  }
  myDisposeCIcon(icon);
  return rgn;
}

// Leaves r as it was when the icon or its region cannot be had.
void GetCIconRect(short iconID, Rect& r) {
  CIconHandle icon = myGetCIcon(iconID);
  if (icon == nullptr) return;
  if (RgnHandle rgn = CIconMaskRgn(icon); rgn != nullptr) {
    GetRegionBounds(rgn, &r);
    DisposeRgn(rgn);
  }
  myDisposeCIcon(icon);
}

// Measures the set pixels of the mask, not its bounds: a 32-pixel mask set only in columns 4 to 27
// gives 24.
short GetCIconBitMapWidth(CIconHandle icon) {
  RgnHandle rgn = CIconMaskRgn(icon);
  if (rgn == nullptr) return 0;
  Rect r;
  GetRegionBounds(rgn, &r);
  DisposeRgn(rgn);
  return SInt16(r.right - r.left);
}

// Tracks the mouse until the button is released and answers whether it was let go inside the mask.
// The dialog's port must be current, since GetMouse answers in the current port's coordinates and
// the region is in the dialog's.
bool ToggleIconRgn(DialogRef dialog, CIconHandle icon, short item, Point where, bool invert) {
  if (icon == nullptr || *icon == nullptr) return false;
  RgnHandle rgn = NewRgn();
  if (rgn == nullptr) return false;
  const CLockIcon lock(icon);
  BuildMaskRgn(icon, rgn);
  Rect r;
  GetDRect(dialog, item, &r);
  const Rect maskBounds = (*icon)->iconMask.bounds;
  MapRgn(rgn, &maskBounds, &r);
  // Follows the mouse while it stays on the given side of the region's edge; false means the
  // button came up first.
  auto waitWhile = [&](bool inside) {
    while (bool(PtInRgn(where, rgn)) == inside) {
      if (!StillDown()) return false;
      GetMouse(&where);
    }
    return true;
  };
  while (StillDown()) {
    if (invert)
      InvertRgn(rgn);
    else
      DarkenRegion(rgn);
    const bool down = waitWhile(true);
    // Inverting twice restores the pixels, but darkening cannot be undone that way, so the icon is
    // drawn again.
    if (invert)
      InvertRgn(rgn);
    else
      DrawCIcon(icon, &r, false);
    if (!down || !waitWhile(false)) break;
  }
  const bool inside = PtInRgn(where, rgn);
  DisposeRgn(rgn);
  return inside;
}

void FrameIcon(Rect* r, bool threeD, bool pressed, bool reset) {
  if (reset) sWasIn = false;
  InsetRect(r, -1, -1);
  if (threeD) {
    ForeColor(pressed ? blackColor : whiteColor);
    // The pen hangs below and to the right of its position, hence the -1 on the right and bottom
    // edges.
    MoveTo(r->left, SInt16(r->bottom - 1));
    LineTo(r->left, r->top);
    LineTo(SInt16(r->right - 1), r->top);
    ForeColor(pressed ? whiteColor : blackColor);
    LineTo(SInt16(r->right - 1), SInt16(r->bottom - 1));
    LineTo(r->left, SInt16(r->bottom - 1));
    ForeColor(blackColor);
    return;
  }
  FrameRect(r);
  if (pressed || sWasIn) {
    LMSetHiliteMode(0);
    // Back to the caller's rectangle, so that the frame line is not inverted.
    InsetRect(r, 1, 1);
    InvertRect(r);
  }
  sWasIn = pressed;
}

short ResourceToAlert(short alertID, short listID, short index) {
  Str255 text;
  GetIndString(text, listID, index);
  return AlertWithText(alertID, text);
}

short StringToAlert(short alertID, ConstStr255Param text) { return AlertWithText(alertID, text); }

OSErr PlaySoundResource(short id, bool async) {
  if (sCurrentChannel != nullptr) {
    // The channel goes first, cutting off its sound, because it may still be playing from the
    // handle released next.
    SndDisposeChannel(sCurrentChannel, true);
    sCurrentChannel = nullptr;
  }
  if (sSound != nullptr) {
    ReleaseResource(sSound);
    sSound = nullptr;
  }
  // Looks in the current resource file only, not in the files opened before it.
  sSound = Get1Resource('snd ', id);
  if (sSound == nullptr) return resNotFound;
  if (!async) {
    const OSErr err = SndPlay(nullptr, sSound, false);
    ReleaseResource(sSound);
    sSound = nullptr;
    return err;
  }
  OSErr err = SndNewChannel(&sCurrentChannel, sampledSynth, initMono, nullptr);
  if (err == noErr) err = SndPlay(sCurrentChannel, sSound, true);
  return err;
}
