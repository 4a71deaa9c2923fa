/*
 * Works on dialog items by number, through a snapshot of the three things the Dialog Manager keeps
 * for an item: type, handle and rectangle. Changes read the snapshot, alter one part and write the
 * whole back, while the control and text functions take the handle from it and pass it to the
 * Control Manager or the text calls. Switching a group of items off turns its edit fields into
 * disabled static text, and switching it on takes that same type as the sign to make them edit
 * fields again, so the two passes depend on each other's encoding.
 */
#include "dialogs/DialogItemUtils.h"

#include "dialogs/DrawUtils.h"
#include "dialogs/StringUtils.h"
#include "dialogs/WindowUtils.h"
#include "foundation/DrawingGuards.h"
#include "foundation/StringUtils.h"
#include "toolbox/Events.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Memory.h"
#include "toolbox/QDText.h"
#include "toolbox/Resources.h"
#include "toolbox/TextEdit.h"
#include "toolbox/TextUtils.h"

namespace {

// The disabled flag is added to the plain type, so disabled static text is 8 + 128 = 136 and a
// disabled edit field 144. Comparisons without masking tell these apart from the enabled types.
enum : short { kEditText = 16, kStaticText = 8, kDisabled = 128 };
constexpr RGBColor kBlack{0, 0, 0};
constexpr RGBColor kGrey{0x8000, 0x8000, 0x8000};

// What the handle means depends on the type: a control for control items, the text for text items,
// and a draw procedure for user items. Callers cast it accordingly.
struct Item {
  DialogItemType type = 0;
  Handle handle = nullptr;
  Rect rect{0, 0, 0, 0};
};

Item Read(DialogRef dialog, short item) {
  Item it;
  GetDialogItem(dialog, item, &it.type, &it.handle, &it.rect);
  return it;
}

// All three parts are stored together, so the item passed in should come from Read with just the
// intended part changed.
void Write(DialogRef dialog, short item, const Item& it) { SetDialogItem(dialog, item, it.type, it.handle, &it.rect); }

// Masks the disabled flag first, so a disabled button, 4 + 128 = 132, still counts as a control.
bool IsControlType(short type) {
  const short plain = short(type & ~kDisabled);
  return plain >= kButtonDialogItem && plain <= kResourceControlDialogItem;
}

// Left and top edges count as inside, right and bottom edges as outside, as in QuickDraw
// rectangles.
bool PointIn(const Point& pt, const Rect& r) {
  return pt.h >= r.left && pt.h < r.right && pt.v >= r.top && pt.v < r.bottom;
}

Rect Outset(const Rect& r, short by) {
  return Rect{SInt16(r.top - by), SInt16(r.left - by), SInt16(r.bottom + by), SInt16(r.right + by)};
}

// Draws from the top left to the bottom right corner, so an item with no height gives a horizontal
// line and one with no width a vertical line.
void LineInColour(DialogRef dialog, short item, const RGBColor& colour) {
  const CSavePort savePort;
  SetPortDialogPort(dialog);
  // Created after the port is selected so that it covers the dialog port's colour; guards unwind
  // in reverse, so the colour is put back before the port is.
  const CSaveColor saveColor;
  const Rect r = Read(dialog, item).rect;
  RGBForeColor(&colour);
  MoveTo(r.left, r.top);
  LineTo(r.right, r.bottom);
}

// Draws a frame with a gap in its top edge for one or two titles. The gap spans the union of both
// title rectangles, widened by leftGap and rightGap. A null colour draws in the port's background
// colour, which wipes out a frame drawn earlier with the same arguments.
void PartialFrame(DialogRef dialog, short frame, short title1, short title2, short leftGap, short rightGap,
                  const RGBColor* colour) {
  const CSavePort savePort;
  SetPortDialogPort(dialog);
  const CSaveColor saveColor;
  Rect f = Read(dialog, frame).rect;
  // The pen hangs below and to the right of its position, so the last row and column are drawn
  // from one pixel further in to stay inside the item.
  f.bottom = SInt16(f.bottom - 1);
  f.right = SInt16(f.right - 1);
  const Rect t1 = Read(dialog, title1).rect;
  const Rect t2 = Read(dialog, title2).rect;
  Rect t;
  UnionRect(&t1, &t2, &t);
  t.left = SInt16(t.left - leftGap);
  t.right = SInt16(t.right + rightGap);
  if (colour != nullptr) {
    RGBForeColor(colour);
  } else {
    RGBColor back;
    GetBackColor(&back);
    RGBForeColor(&back);
  }
  // One continuous path runs from the gap's left end round the left, bottom and right sides and
  // back to the gap's right end, leaving the title's stretch of the top edge untouched.
  MoveTo(t.left, f.top);
  LineTo(f.left, f.top);
  LineTo(f.left, f.bottom);
  LineTo(f.right, f.bottom);
  LineTo(f.right, f.top);
  LineTo(t.right, f.top);
}

// Waits while the point stays on the given side of the rectangle and the
// button is down; answers whether the button is still down.
bool WaitWhile(Point& where, const Rect& r, bool inside) {
  // The position is tested before the button is polled, so a point already on the other side
  // returns true at once. The caller's point keeps the last position read, which is in the current
  // port's local coordinates; the dialog's port must therefore be selected.
  while (PointIn(where, r) == inside) {
    if (!StillDown()) return false;
    GetMouse(&where);
  }
  return true;
}

}  // namespace

short GetDCount(DialogRef dialog) { return CountDITL(dialog); }

void CenterDialogID(OSType type, short id, Point* where, Fixed h, Fixed v) {
  Handle tmpl = GetResource(type, id);
  // The bounds take 8 bytes; with a missing or shorter template nothing is changed and *where
  // keeps its old value.
  if (tmpl == nullptr || *tmpl == nullptr || GetHandleSize(tmpl) < 8) return;
  // The new bounds exist just in memory. If the block were purged, the next load would bring back
  // the bounds from the resource file.
  HNoPurge(tmpl);
  // The lambdas below hold a raw pointer into the block, so it must not move until the last byte
  // is written.
  HLock(tmpl);
  // The bounds rectangle is the template's first field, big-endian.
  UInt8* bytes = reinterpret_cast<UInt8*>(*tmpl);
  auto get = [bytes](int i) { return SInt16(UInt16(bytes[2 * i] << 8 | bytes[2 * i + 1])); };
  auto put = [bytes](int i, SInt16 value) {
    bytes[2 * i] = UInt8(UInt16(value) >> 8);
    bytes[2 * i + 1] = UInt8(value);
  };
  Rect bounds{get(0), get(1), get(2), get(3)};
  CenterRectInScreen(&bounds, h, v);
  put(0, bounds.top);
  put(1, bounds.left);
  put(2, bounds.bottom);
  put(3, bounds.right);
  if (where != nullptr) *where = Point{bounds.top, bounds.left};
  HUnlock(tmpl);
}

void GetDRect(DialogRef dialog, short item, Rect* r) {
  const CSavePort savePort;
  SetPortDialogPort(dialog);
  *r = Read(dialog, item).rect;
}

// The caller owns the returned region and has to dispose of it; null means it could not be
// allocated.
RgnHandle GetDRgn(DialogRef dialog, short item) {
  RgnHandle rgn = NewRgn();
  if (rgn == nullptr) return nullptr;
  const Rect r = Read(dialog, item).rect;
  RectRgn(rgn, &r);
  return rgn;
}

// Updates the stored rectangle without invalidating the old or the new area; MoveDItem does that
// as well.
void SetDRect(DialogRef dialog, short item, const Rect* r) {
  Item it = Read(dialog, item);
  it.rect = *r;
  Write(dialog, item, it);
}

void InsetDRect(DialogRef dialog, short item, short dh, short dv) {
  Item it = Read(dialog, item);
  InsetRect(&it.rect, dh, dv);
  Write(dialog, item, it);
}

void DrawLine(DialogRef dialog, short item, const RGBColor& colour) { LineInColour(dialog, item, colour); }
void DrawLine(DialogRef dialog, short item, bool black) { LineInColour(dialog, item, black ? kBlack : kGrey); }

void DrawFrame(DialogRef dialog, short item, const RGBColor& colour) {
  const CSavePort savePort;
  SetPortDialogPort(dialog);
  const CSaveColor saveColor;
  const Rect r = Read(dialog, item).rect;
  RGBForeColor(&colour);
  FrameRect(&r);
}
void DrawFrame(DialogRef dialog, short item, bool black) { DrawFrame(dialog, item, black ? kBlack : kGrey); }

void DrawPartialFrame(DialogRef dialog, short frame, short title1, short title2, const RGBColor& colour,
                      short leftGap, short rightGap) {
  PartialFrame(dialog, frame, title1, title2, leftGap, rightGap, &colour);
}
void DrawPartialFrame(DialogRef dialog, short frame, short title1, short title2, short leftGap, short rightGap,
                      bool black) {
  PartialFrame(dialog, frame, title1, title2, leftGap, rightGap, black ? &kBlack : &kGrey);
}
void ErasePartialFrame(DialogRef dialog, short frame, short title1, short title2, short leftGap, short rightGap) {
  PartialFrame(dialog, frame, title1, title2, leftGap, rightGap, nullptr);
}

// The procedure pointer takes the handle's place in the item, where the tracking ToggleDItem finds
// it again by the reverse cast.
void SetDProc(DialogRef dialog, short item, DItemProcPtr proc) {
  Item it = Read(dialog, item);
  it.handle = reinterpret_cast<Handle>(proc);
  Write(dialog, item, it);
}

// Invalidation names the window explicitly, while EraseRect paints in the current port, so the
// port is switched just for erasing.
void InvalDialog(DialogRef dialog, bool erase) {
  WindowRef window = GetDialogWindow(dialog);
  Rect bounds;
  GetWindowPortBounds(window, &bounds);
  InvalWindowRect(window, &bounds);
  if (erase) {
    const CSavePort savePort;
    SetPortDialogPort(dialog);
    EraseRect(&bounds);
  }
}

// A positive inset shrinks the erased area, and a negative one extends it beyond the item, for
// instance to take in a surrounding frame.
void EraseDItem(DialogRef dialog, short item, short inset) {
  const CSavePort savePort;
  SetPortDialogPort(dialog);
  Rect r = Read(dialog, item).rect;
  InsetRect(&r, inset, inset);
  EraseRect(&r);
}

void InvalDItem(DialogRef dialog, short item, short inset, bool erase) {
  const CSavePort savePort;
  SetPortDialogPort(dialog);
  Rect r = Read(dialog, item).rect;
  if (inset != 0) InsetRect(&r, inset, inset);
  InvalWindowRect(GetDialogWindow(dialog), &r);
  if (erase) EraseRect(&r);
}

// Zero for width or height leaves that dimension as it is; the top left corner stays fixed.
void SizeDItem(DialogRef dialog, short item, short width, short height) {
  Item it = Read(dialog, item);
  if (width != 0) it.rect.right = SInt16(it.rect.left + width);
  if (height != 0) it.rect.bottom = SInt16(it.rect.top + height);
  Write(dialog, item, it);
}

// Puts the item's top left corner at (h, v), keeping its size. With left at 10 and h at 25 the
// rectangle shifts by 15.
void MoveDItem(DialogRef dialog, short item, short h, short v) {
  Item it = Read(dialog, item);
  WindowRef window = GetDialogWindow(dialog);
  // The old place is invalidated before the rectangle changes and the new place afterwards, so
  // both are redrawn.
  InvalWindowRect(window, &it.rect);
  OffsetRect(&it.rect, SInt16(h - it.rect.left), SInt16(v - it.rect.top));
  InvalWindowRect(window, &it.rect);
  Write(dialog, item, it);
  // A control keeps bounds of its own, so changing the item's rectangle would not be enough to
  // move it.
  if (IsControlType(it.type) && it.handle != nullptr) MoveControl(reinterpret_cast<ControlRef>(it.handle), h, v);
}

void OffsetDItem(DialogRef dialog, short item, short dh, short dv) {
  const Rect r = Read(dialog, item).rect;
  MoveDItem(dialog, item, SInt16(r.left + dh), SInt16(r.top + dv));
}

// Draws in the current port, so the caller has to select the dialog's port beforehand. Inverting
// the same rectangle again undoes the effect.
void HiliteDItem(DialogRef dialog, short item, short dh, short dv, bool useHilite) {
  Rect r = Read(dialog, item).rect;
  InsetRect(&r, dh, dv);
  // Clearing the hilite mode makes the next invert use the highlight colour instead of plain
  // inversion.
  if (useHilite) LMSetHiliteMode(0);
  InvertRect(&r);
}

// Shows the item pressed while the pointer is inside and normal while it is outside, for as long
// as the button is held. The point must be in the dialog's local coordinates, and its final
// position decides the answer.
bool ToggleDItem(DialogRef dialog, short item, Point where) {
  const CSavePort savePort;
  SetPortDialogPort(dialog);
  const Item it = Read(dialog, item);
  const Rect r = it.rect;
  const auto proc = reinterpret_cast<DItemProcPtr>(it.handle);
  // Two inversions cancel out, so on a one-bit window the item needs no redraw. The colour branch
  // darkens the pixels, which cannot be undone that way, and so has to erase and repaint.
  if (IsWindowOneBit(GetDialogWindow(dialog))) {
    while (StillDown()) {
      InvertRect(&r);
      const bool down = WaitWhile(where, r, true);
      InvertRect(&r);
      if (!down || !WaitWhile(where, r, false)) break;
    }
  } else {
    while (StillDown()) {
      const RGBColor dark{0x5000, 0x5000, 0x5000};
      RGBForeColor(&dark);
      PenMode(35);  // subPin
      PaintRect(&r);
      const bool down = WaitWhile(where, r, true);
      // Colour and pen mode go back to normal before the item's draw procedure runs, or it would
      // draw with the darkening settings.
      ForeColor(blackColor);
      PenMode(patCopy);
      EraseRect(&r);
      if (proc != nullptr) proc(dialog, item);
      // The draw procedure may have selected another port; the next round and the mouse position
      // both need the dialog's.
      SetPortDialogPort(dialog);
      if (!down || !WaitWhile(where, r, false)) break;
    }
  }
  PenNormal();
  return PointIn(where, r);
}

bool ToggleDItem(DialogRef dialog, short item, Point where, bool useHilite) {
  const CSavePort savePort;
  SetPortDialogPort(dialog);
  const short number = item < 0 ? short(-item) : item;
  Rect r = Read(dialog, number).rect;
  if (item < 0) InsetRect(&r, 1, 1);
  while (StillDown()) {
    // QuickDraw resets the hilite mode after an invert, so it is cleared again before each one;
    // otherwise the second invert would not cancel the first.
    if (useHilite) LMSetHiliteMode(0);
    InvertRect(&r);
    const bool down = WaitWhile(where, r, true);
    if (useHilite) LMSetHiliteMode(0);
    InvertRect(&r);
    if (!down || !WaitWhile(where, r, false)) break;
  }
  return PointIn(where, r);
}

// Compares the whole type including the disabled flag: a disabled edit field, 144, does not equal
// 16.
bool EqualDItem(DialogRef dialog, short item, short type) { return Read(dialog, item).type == type; }

// A plain user item has type 0, so its disabled form is exactly 128. Items of other types are left
// alone, as are user items already in the wanted state.
void EnableDUserItem(DialogRef dialog, short item, bool enable) {
  Item it = Read(dialog, item);
  if (enable && it.type == kDisabled)
    it.type = kUserDialogItem;
  else if (!enable && it.type == kUserDialogItem)
    it.type = kDisabled;
  else
    return;
  Write(dialog, item, it);
}

void HideShowDItem(DialogRef dialog, short item, bool show) {
  if (show)
    ShowDialogItem(dialog, item);
  else
    HideDialogItem(dialog, item);
}

// Draws the default-button ring. The rectangle grows by 4 and the 3-pixel pen draws inside it,
// which leaves 1 pixel free between ring and button. The dialog's port stays selected afterwards.
void DrawButtonHilite(DialogRef dialog, short item) {
  if (dialog == nullptr) return;
  SetPortDialogPort(dialog);
  const CSavePen savePen;
  Rect r = Read(dialog, item).rect;
  InsetRect(&r, -4, -4);
  PenSize(3, 3);
  FrameRoundRect(&r, 16, 16);
}

void ClipDItem(DialogRef dialog, short item) {
  const CSavePort savePort;
  SetPortDialogPort(dialog);
  const Rect r = Read(dialog, item).rect;
  ClipRect(&r);
}

void DimDItem(DialogRef dialog, short item, short dh, short dv) {
  Rect r = Read(dialog, item).rect;
  InsetRect(&r, dh, dv);
  DimRect(&r, !IsWindowOneBit(GetDialogWindow(dialog)));
}

void GrayDItem(DialogRef dialog, short item) {
  const CSavePort savePort;
  DimDItem(dialog, item, 0, 0);
}

// ---------------------------------------------------------------------------
// Controls behind control items

ControlRef GetDControl(DialogRef dialog, short item) { return reinterpret_cast<ControlRef>(Read(dialog, item).handle); }

// Like the other control functions here, does nothing when the item has no handle. The handle is
// cast without looking at the type, so the item must really be a control.
void SetDControlEnable(DialogRef dialog, short item, bool enable) {
  if (ControlRef c = GetDControl(dialog, item)) SetCEnable(c, enable);
}
bool GetDControlEnable(DialogRef dialog, short item) {
  ControlRef c = GetDControl(dialog, item);
  return c != nullptr && GetCEnable(c);
}
void ToggleDControl(DialogRef dialog, short item) {
  if (ControlRef c = GetDControl(dialog, item)) ToggleControl(c);
}
void WinkDControl(DialogRef dialog, short item) {
  if (ControlRef c = GetDControl(dialog, item)) WinkControl(c);
}

void SetDControlValues(DialogRef dialog, short item, short minimum, short maximum, short value) {
  ControlRef c = GetDControl(dialog, item);
  if (c == nullptr) return;
  // The range goes in before the value because the Control Manager pins a value to the current
  // range: with an old maximum of 1, setting 5 first would leave 1.
  SetControlMinimum(c, minimum);
  SetControlMaximum(c, maximum);
  SetControlValue(c, value);
}

void SetDControlValue(DialogRef dialog, short item, short value) {
  if (ControlRef c = GetDControl(dialog, item)) SetControlValue(c, value);
}

// Gives the value both as the result and through the optional pointer. A missing control reads as
// 0, the same as an unchecked box.
short GetDControlValue(DialogRef dialog, short item, short* value) {
  ControlRef c = GetDControl(dialog, item);
  const short v = c != nullptr ? GetControlValue(c) : 0;
  if (value != nullptr) *value = v;
  return v;
}

void SetDControlRefCon(DialogRef dialog, short item, SInt32 refCon) {
  if (ControlRef c = GetDControl(dialog, item)) SetControlReference(c, refCon);
}
void GetDControlRefCon(DialogRef dialog, short item, SInt32* refCon) {
  ControlRef c = GetDControl(dialog, item);
  *refCon = c != nullptr ? GetControlReference(c) : 0;
}

void SetButtonTitle(DialogRef dialog, short item, ConstStr255Param title) {
  const Item it = Read(dialog, item);
  if (it.handle == nullptr) return;
  SetControlTitle(reinterpret_cast<ControlRef>(it.handle), title);
  // Setting the title already redraws the button, so its rectangle is taken out of the update
  // region to avoid drawing it a second time.
  ValidWindowRect(GetDialogWindow(dialog), &it.rect);
}

// Sets the title and, for controls other than plain push buttons, fits the width to it.
void SetDControlTitle(DialogRef dialog, short item, ConstStr255Param title) {
  const CSavePort savePort;
  SetPortDialogPort(dialog);
  Item it = Read(dialog, item);
  ControlRef c = reinterpret_cast<ControlRef>(it.handle);
  if (c == nullptr) return;
  SetControlTitle(c, title);
  const SInt16 variant = GetControlVariant(c);
  // Nothing but the window-font flag, or no flag at all, marks a push button, which keeps its
  // size.
  if ((variant & ~kControlUsesOwningWindowsFontVariant) == 0) return;
  SInt16 width = 0;
  // The text must be measured in the font the control draws with: the port's own font when the
  // flag is set, otherwise the system font, selected for the length of this block.
  if (variant & kControlUsesOwningWindowsFontVariant) {
    width = StringWidth(title);
  } else {
    const CSaveFont saveFont;
    TextFont(0);
    TextSize(0);
    width = StringWidth(title);
  }
  // The extra 20 pixels leave room for the box or circle beside the title: left 10 and a title 60
  // wide give a right edge of 90.
  it.rect.right = SInt16(it.rect.left + width + 20);
  SetDRect(dialog, item, &it.rect);
  Rect bounds;
  GetControlBounds(c, &bounds);
  // The item's rectangle and the control's bounds are separate records, so both get the new width.
  bounds.right = SInt16(bounds.left + width + 20);
  SetControlBounds(c, &bounds);
  Draw1Control(c);
}

void GetDControlTitle(DialogRef dialog, short item, Str255 title) {
  // Emptied first, so the caller gets an empty string when there is no control.
  title[0] = 0;
  if (ControlRef c = GetDControl(dialog, item)) GetControlTitle(c, title);
}

void EnableDItem(DialogRef dialog, short item, bool enable) {
  ControlRef c = nullptr;
  // Asks the Dialog Manager for the control instead of casting the item's handle, so an item that
  // has none is skipped through the error result.
  if (GetDialogItemAsControl(dialog, item, &c) != noErr || c == nullptr) return;
  if (enable)
    ActivateControl(c);
  else
    DeactivateControl(c);
}

void SetDCheckBox(DialogRef dialog, short item, bool on) { SetDControlValue(dialog, item, on ? 1 : 0); }
bool GetDCheckBox(DialogRef dialog, short item) { return GetDControlValue(dialog, item) != 0; }
void ToggleDCheckBox(DialogRef dialog, short item) { ToggleDControl(dialog, item); }

void SetDRadio(DialogRef dialog, short first, short last, short chosen) {
  // The counter is wider than short so that the loop also ends when last is 32767. A chosen item
  // outside the range switches the whole group off.
  for (SInt32 i = first; i <= last; ++i) SetDControlValue(dialog, short(i), i == chosen ? 1 : 0);
}

// Returns the highest-numbered item that is on, or 0 when none is.
short GetDRadio(DialogRef dialog, short first, short last) {
  short found = 0;
  for (SInt32 i = first; i <= last; ++i)
    if (GetDControlValue(dialog, short(i)) != 0) found = short(i);
  return found;
}

// ---------------------------------------------------------------------------
// Text items and the edit focus

short GetDTextItem(DialogRef dialog) { return GetDialogKeyboardFocusItem(dialog); }

// Searches forward with wrap-around and tries the starting item last. With 5 items and item 3 the
// order is 4, 5, 1, 2, 3; item 0 starts the search at 1. Disabled edit fields do not match. An
// empty dialog skips the loop, so there is no division by zero.
short NextDEdit(DialogRef dialog, short item) {
  const SInt32 n = GetDCount(dialog);
  for (SInt32 k = 1; k <= n; ++k) {
    const SInt32 candidate = (SInt32(item) - 1 + k) % n + 1;
    // A negative start, as for no focus, can yield 0 or less before the count reaches item 1.
    if (candidate >= 1 && Read(dialog, short(candidate)).type == kEditText) return short(candidate);
  }
  return 0;
}

short PreviousDEdit(DialogRef dialog, short item) {
  const SInt32 n = GetDCount(dialog);
  for (SInt32 k = 1; k <= n; ++k) {
    // The remainder of a negative number is negative in C++, so n is added before the second
    // remainder: item 1 of 5 gives -1, then 4, then item 5.
    const SInt32 candidate = ((SInt32(item) - 1 - k) % n + n) % n + 1;
    if (Read(dialog, short(candidate)).type == kEditText) return short(candidate);
  }
  return 0;
}

namespace {

short SelectEdit(DialogRef dialog, short found) {
  // Read before the selection below moves the focus, so the result can tell a real change from a
  // dialog whose sole edit field was selected again; the latter returns 0, like no field at all.
  const short focus = GetDialogKeyboardFocusItem(dialog);
  if (found == 0) return 0;
  // The range 0 to 32767 selects the whole text, whatever its length.
  SelectDialogItemText(dialog, found, 0, 32767);
  return found != focus ? found : 0;
}

}  // namespace

short SelectNextDEdit(DialogRef dialog) {
  return SelectEdit(dialog, NextDEdit(dialog, GetDialogKeyboardFocusItem(dialog)));
}
short SelectPreviousDEdit(DialogRef dialog) {
  return SelectEdit(dialog, PreviousDEdit(dialog, GetDialogKeyboardFocusItem(dialog)));
}

void SelDCurrentText(DialogRef dialog) {
  SelectDialogItemText(dialog, GetDialogKeyboardFocusItem(dialog), 0, 32767);
}
void SelDText(DialogRef dialog, short item) { SelectDialogItemText(dialog, item, 0, 32767); }

Handle GetDHandle(DialogRef dialog, short item) { return Read(dialog, item).handle; }

void SetDText(DialogRef dialog, short item, ConstStr255Param text) {
  if (Handle h = GetDHandle(dialog, item)) SetDialogItemText(h, text);
}
void GetDText(DialogRef dialog, short item, Str255 text) {
  text[0] = 0;
  if (Handle h = GetDHandle(dialog, item)) GetDialogItemText(h, text);
}

void SetDTextValue(DialogRef dialog, short item, SInt32 value) {
  Str255 text;
  NumToString(value, text);
  SetDText(dialog, item, text);
}

bool GetDTextValue(DialogRef dialog, short item, SInt32* value) {
  Str255 text;
  GetDText(dialog, item, text);
  util::StripCharacter(text, ' ');
  SInt32 number = 0;
  StringToNum(text, &number);
  // StringToNum does not report bad characters, so they are looked for separately, and the number
  // is handed out after this check has passed.
  for (SInt32 i = 1; i <= text[0]; ++i)
    if (!((text[i] >= '0' && text[i] <= '9') || text[i] == '-')) return false;
  if (text[0] == 1 && text[1] == '-') return false;
  *value = number;
  return true;
}

void SetDTextFixed(DialogRef dialog, short item, Fixed value, short decimals) {
  Str255 text;
  FixedToString(value, decimals, text);
  SetDText(dialog, item, text);
}
void SetDTextFloat(DialogRef dialog, short item, double value, short decimals) {
  Str255 text;
  FloatToString(value, decimals, text);
  SetDText(dialog, item, text);
}
bool GetDTextFixed(DialogRef dialog, short item, Fixed* value) {
  Str255 text;
  GetDText(dialog, item, text);
  return StringToFixed(text, value);
}
bool GetDTextFloat(DialogRef dialog, short item, double* value) {
  Str255 text;
  GetDText(dialog, item, text);
  return StringToFloat(text, value);
}

// Centres the item horizontally in the window with a width fitted to the text, then sets the text.
// The rectangle is stored first so that the text goes into its new place.
void CenterTextItem(DialogRef dialog, short item, ConstStr255Param text) {
  Item it = Read(dialog, item);
  SlamRect(&it.rect);
  const CSavePort savePort;
  SetPortDialogPort(dialog);
  // StringWidth measures in the current port's font, which is why the dialog's port is selected
  // first.
  const SInt16 w = SInt16(StringWidth(text) + 4);
  Rect bounds;
  GetWindowPortBounds(GetDialogWindow(dialog), &bounds);
  const SInt16 portWidth = SInt16(bounds.right - bounds.left);
  // With a port 300 wide and w = 100, dx is 150 - 50 = 100 and the item runs from 100 to 200.
  const SInt16 dx = SInt16(portWidth / 2 - w / 2);
  it.rect.left = dx;
  it.rect.right = SInt16(dx + w);
  Write(dialog, item, it);
  SetDText(dialog, item, text);
}

void SetDFont(DialogRef dialog, short font, short size) {
  const CSavePort savePort;
  SetPortDialogPort(dialog);
  TextFont(font);
  TextSize(size);
  // The edit record draws in the port's font from now on (it keeps no line
  // metrics of its own here).
  if (Handle te = GetDialogTextEditHandle(dialog); te != nullptr && *te != nullptr) {
    TEHandle record = reinterpret_cast<TEHandle>(te);
    (*record)->txFont = font;
    (*record)->txSize = size;
  }
}

void SetDStaticToEdit(DialogRef dialog, short item) {
  Item it = Read(dialog, item);
  // Accepts the enabled and the disabled form, 8 or 136; the result is an enabled edit field
  // either way.
  if (it.type != kStaticText && it.type != kStaticText + kDisabled) return;
  it.type = kEditText;
  Write(dialog, item, it);
}

void SetDEditToStatic(DialogRef dialog, short item) {
  Item it = Read(dialog, item);
  if (it.type != kEditText && it.type != kEditText + kDisabled) return;
  it.type = kStaticText;
  Write(dialog, item, it);
}

// Turns an edit field into disabled static text and wipes its frame. The answer tells whether the
// item had the keyboard focus on entry, so that the caller can move it elsewhere. The dialog's
// port stays selected.
bool SetDTextStatic(DialogRef dialog, short item) {
  const bool hadFocus = GetDialogKeyboardFocusItem(dialog) == item;
  Item it = Read(dialog, item);
  if ((it.type & ~kDisabled) == kEditText) {
    it.type = kStaticText + kDisabled;
    Write(dialog, item, it);
    SetPortDialogPort(dialog);
    // The frame lies 3 pixels outside the item's rectangle; drawing it in white removes it, and
    // the same outset is used wherever it is drawn.
    const Rect frame = Outset(it.rect, 3);
    ForeColor(whiteColor);
    FrameRect(&frame);
    ForeColor(blackColor);
  }
  return hadFocus;
}

// Turns static text into an edit field and frames it. The answer is not about this item: it tells
// whether the item that had the focus on entry lies at least partly within the window's bounds.
bool SetDTextEdit(DialogRef dialog, short item) {
  SetPortDialogPort(dialog);
  const short focus = GetDialogKeyboardFocusItem(dialog);
  bool visible = false;
  if (focus > 0) {
    const Rect focusRect = Read(dialog, focus).rect;
    Rect bounds, common;
    GetWindowPortBounds(GetDialogWindow(dialog), &bounds);
    visible = SectRect(&focusRect, &bounds, &common);
  }
  Item it = Read(dialog, item);
  if ((it.type & ~kDisabled) == kStaticText) {
    it.type = kEditText;
    Write(dialog, item, it);
    const Rect frame = Outset(it.rect, 3);
    FrameRect(&frame);
  }
  return visible;
}

namespace {

void RedrawText(const Item& it) {
  Str255 text;
  text[0] = 0;
  if (it.handle != nullptr) GetDialogItemText(it.handle, text);
  // Pascal strings hold their length in byte 0, so the characters start at byte 1. TETextBox
  // erases the rectangle before drawing, which also clears earlier dimming.
  TETextBox(text + 1, text[0], &it.rect, teJustLeft);
}

}  // namespace

// Reverses DeActivateDItems over the same range. Plain static text, type 8, is a label and is just
// redrawn, while 136 stands for a switched-off edit field and becomes 16 again. A label in the
// range must therefore not carry the disabled flag.
void ActivateDItems(DialogRef dialog, short first, short last) {
  if (first < 0 || last < 0 || last < first) return;
  const CSavePort savePort;
  const CSavePen savePen;
  SetPortDialogPort(dialog);
  PenSize(1, 1);
  PenMode(srcCopy);
  for (SInt32 i = first; i <= last; ++i) {
    Item it = Read(dialog, short(i));
    if (it.type == kStaticText) {
      RedrawText(it);
    } else if (it.type == kStaticText + kDisabled) {
      it.type = kEditText;
      Write(dialog, short(i), it);
      const Rect frame = Outset(it.rect, 3);
      FrameRect(&frame);
      RedrawText(it);
    } else if (it.type >= kButtonDialogItem && it.type <= kResourceControlDialogItem) {
      SetDControlEnable(dialog, short(i), true);
    }
  }
}

// Gives a range of items the inactive look: edit fields become disabled static text, controls are
// disabled, and text, icons and pictures are dimmed.
void DeActivateDItems(DialogRef dialog, short first, short last, bool drawFrames) {
  if (first < 0 || last < 0 || last < first) return;
  const CSavePort savePort;
  SetPortDialogPort(dialog);
  // Move the focus out of the range; one pass round the edit fields at most,
  // since every field may lie inside it.
  const short start = GetDialogKeyboardFocusItem(dialog);
  // Fields are still edit items here, so the focus can step through them. With range 3 to 5 and
  // edit fields 3, 5 and 8, it goes from 3 to 5 to 8 and stops there.
  for (SInt32 steps = GetDCount(dialog); steps > 0; --steps) {
    const short focus = GetDialogKeyboardFocusItem(dialog);
    if (focus < first || focus > last) break;
    const short moved = SelectNextDEdit(dialog);
    // Zero means there was no other field to go to, and returning to the start means the whole
    // round lies inside the range.
    if (moved == 0 || moved == start) break;
  }
  WindowRef window = GetDialogWindow(dialog);
  for (SInt32 i = first; i <= last; ++i) {
    Item it = Read(dialog, short(i));
    Rect dim = it.rect;
    bool dims = false;
    // Type 136 is accepted too, so a second call keeps the marker that ActivateDItems looks for.
    if (it.type == kEditText || it.type == kStaticText + kDisabled) {
      it.type = kStaticText + kDisabled;
      Write(dialog, short(i), it);
      // Widened so that the dimming also covers the frame around the field.
      dim = Outset(it.rect, 3);
      if (drawFrames) FrameRect(&dim);
      dims = true;
    } else if (it.type >= kButtonDialogItem && it.type <= kResourceControlDialogItem) {
      // A disabled control draws its own inactive look, so it is not dimmed as well.
      SetDControlEnable(dialog, short(i), false);
    } else if (it.type == kStaticText || it.type == kIconDialogItem || it.type == kPictureDialogItem) {
      dims = true;
    }
    // The depth is asked for each item's rectangle, not once for the whole window.
    if (dims) DimRect(&dim, !IsWindowOneBit(window, dim));
  }
}
