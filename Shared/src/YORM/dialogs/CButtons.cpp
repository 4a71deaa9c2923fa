/*
 * Builds the plain items of a dialog on Carbon controls, or paints them by hand where no control
 * exists, and turns clicks into messages. A constructor makes a control or loads an image, Draw
 * shows it and Track takes the mouse events. The text button and the check box leave the mouse
 * work to TrackClick, while the icon button follows a click itself in one of two ways, depending
 * on whether mControl exists. One file-wide pointer names the icon button being tracked, because
 * the control's callback is handed no item. The picture and icon statics broadcast at the press,
 * without waiting for the release.
 */
#include "dialogs/CButtons.h"

#include <algorithm>
#include <cstring>

#include "dialogs/CDialogRef.h"
#include "dialogs/DialogHost.h"
#include "dialogs/ResourceUtils.h"
#include "dialogs/WindowUtils.h"
#include "foundation/CException.h"
#include "foundation/CUniString.h"
#include "foundation/DrawingGuards.h"
#include "toolbox/Appearance.h"

namespace {

// The picture push button whose control is being tracked.
CPicturePushButton* gPicturePushButtonPtr = nullptr;

// A length-prefixed title of at most 255 characters.
void PascalTitle(const std::string& text, Str255 out) {
  // The limit is applied before the cast: 300 characters give 255, where a bare cast to a byte
  // would give 44.
  out[0] = static_cast<UInt8>(std::min<size_t>(text.size(), 255));
  std::memcpy(out + 1, text.data(), out[0]);
}

// Decodes the bytes in the encoding of the host language: language 49 selects Cyrillic (7), and a
// language not listed in GetMacEncoding falls back to Roman (0).
CUniString HostLanguageText(const std::string& text) {
  return CUniString(text, CUniString::FromHostEncoding(GetMacEncoding(DialogHost().GetLanguage())));
}

OpaqueWindowPtr* WindowOf(CDialogRef* dialog) {
  return dialog != nullptr ? dialog->GetWindowRef() : nullptr;
}

// A titled control of the dialog's window with its whole title set.
ControlRef MakeTitledControl(CDialogRef* dialog, const CRect& bounds, const std::string& text,
                             SInt16 maximum, SInt16 procID) {
  OpaqueWindowPtr* window = WindowOf(dialog);
  // Without a dialog or a window there is nowhere to put a control, so the item is left with a
  // null mControl.
  if (window == nullptr) return nullptr;
  Str255 title{};
  PascalTitle(text, title);
  const Rect& r = bounds;
  ControlRef control = NewControl(window, &r, title, true, 0, 0, maximum, procID, 0);
  if (control != nullptr) {
    // The Pascal title above stops at 255 bytes and carries no encoding, so the full text is set
    // again as a CFString.
    CUniString whole = HostLanguageText(text);
    SetControlTitleWithCFString(control, whole);
  }
  return control;
}

bool ButtonWentDown(CTrackerRef& tracker) { return tracker.DidButtonGoDown(); }

}  // namespace

// ---------------------------------------------------------------------------

CTextPushButton::CTextPushButton(CDialogRef* dialog, const CRect& bounds, const std::string& text,
                                 bool useWindowFont)
    : CDialogItemRef(dialog, bounds, text) {
  mControl = MakeTitledControl(dialog, bounds, text, 1,
                               useWindowFont ? pushButProc + kControlUsesOwningWindowsFontVariant
                                             : pushButProc);
  InstallControlHandler();
}

CTextPushButton::~CTextPushButton() = default;

void CTextPushButton::Hit() { BroadcastMessage(kYORMItemHitMessage, this); }

bool CTextPushButton::Track(CTrackerRef& tracker) {
  // Only the press starts anything here; moves and releases are answered with false.
  if (!ButtonWentDown(tracker)) return false;
  return TrackClick(tracker) != 0;
}

// ---------------------------------------------------------------------------

CTextCheckBox::CTextCheckBox(CDialogRef* dialog, const CRect& bounds, const std::string& text,
                             bool useWindowFont)
    : CDialogItemRef(dialog, bounds, text) {
  mControl = MakeTitledControl(dialog, bounds, text, 1,
                               useWindowFont ? kControlCheckBoxProc + kControlUsesOwningWindowsFontVariant
                                             : kControlCheckBoxProc);
  if (mControl != nullptr) {
    // NewControl got a maximum of 1; the small size and the higher maximum are set afterwards on
    // the finished control.
    const UInt16 size = kControlSizeSmall;
    SetControlData(mControl, 0, kControlSizeTag, sizeof(size), &size);
    SetControlMaximum(mControl, 2);  // the mixed state
  }
  InstallControlHandler();
}

CTextCheckBox::~CTextCheckBox() = default;

void CTextCheckBox::Hit() {
  // A value of 1 becomes 0, while 0 and 2 both become 1, so a hit never produces the mixed state.
  // The value is set before the broadcast, so listeners already read the new one.
  SetValue(GetValue() == 1 ? 0 : 1);
  BroadcastMessage(kYORMItemHitMessage, this);
}

bool CTextCheckBox::Track(CTrackerRef& tracker) {
  if (!ButtonWentDown(tracker)) return false;
  return TrackClick(tracker) != 0;
}

// ---------------------------------------------------------------------------

CPicturePushButton::CPicturePushButton(CDialogRef* dialog, const CRect& bounds, SInt32 iconID,
                                       bool useWindowFont)
    : CDialogItemRef(dialog, bounds, "") {
  // For the icon ids that draw themselves mControl stays null, and that null is what later sends
  // Track down its hand-made path.
  if (!DrawsItself(iconID)) {
    // Makes the system file the current resource file while the control is created; the guard puts
    // the former one back at the end of this block.
    CSaveResFile system(LMGetSysMap());
    OpaqueWindowPtr* window = WindowOf(dialog);
    if (window != nullptr) {
      const Rect& r = bounds;
      Str255 empty{};
      // For a bevel button the minimum carries the content type and the maximum the icon's
      // resource id. It starts with id 0, and SetIconID then replaces the content with a handle.
      mControl = NewControl(window, &r, empty, true, 0, kControlContentCIconRes, 0,
                            useWindowFont ? kControlBevelButtonSmallBevelProc +
                                                kControlUsesOwningWindowsFontVariant
                                          : kControlBevelButtonSmallBevelProc,
                            0);
    }
    if (mControl != nullptr) {
      mControlHandlerUPP = NewEventHandlerUPP(&ControlEventHandlerEntry);
      static const EventTypeSpec theControlEvents[] = {{kEventClassControl, kEventControlDraw}};
      const OSStatus err =
          InstallControlEventHandler(mControl, mControlHandlerUPP, 1, theControlEvents, this, nullptr);
      // A constructor that throws does not get its own destructor run, only that of the base
      // class; mActionUPP is created further down, so it does not exist yet at this point.
      if (err != noErr)
        throw CLoggingException("CPicturePushButton", "InstallControlEventHandler failed. Error %d",
                                static_cast<int>(err));
    }
    mActionUPP = NewControlActionUPP(&ActionProc);
  }
  // Called after the block above has closed, so GetCIcon searches from the resource file that was
  // current before, not from the system file.
  SetIconID(iconID);
  // The base version is named on purpose: this class's SetValue would also draw.
  CDialogItemRef::SetValue(0);
}

CPicturePushButton::~CPicturePushButton() {
  if (mIcon != nullptr) {
    // The control may outlive the item for a moment: it forgets the icon first.
    if (mControl != nullptr && IsValidControlHandle(mControl)) {
      // Content with a null handle makes the control let go of mIcon before DisposeCIcon frees it.
      ControlButtonContentInfo none{};
      none.contentType = kControlContentCIconHandle;
      SetBevelButtonContentInfo(mControl, &none);
    }
    DisposeCIcon(mIcon);
  }
  if (mActionUPP != nullptr) DisposeControlActionUPP(mActionUPP);
  // ActionProc then finds null and does nothing, instead of calling into a deleted item.
  if (gPicturePushButtonPtr == this) gPicturePushButtonPtr = nullptr;
}

// The callback receives only the control and the part. The item comes from the pointer that Track
// sets for the duration of HandleControlClick, and a null pointer makes the call do nothing.
void CPicturePushButton::ActionProc(ControlRef, ControlPartCode) {
  if (gPicturePushButtonPtr != nullptr)
    gPicturePushButtonPtr->BroadcastMessage(kYORMItemHeldMessage, gPicturePushButtonPtr);
}

void CPicturePushButton::SetIconID(SInt32 id) {
  mIconID = id;
  if (mControl != nullptr) {
    ControlButtonContentInfo info{};
    info.contentType = kControlContentCIconHandle;
    // Icon resources are numbered 10000 above the item's icon id: 200 loads 'cicn' 10200. Id 0
    // means no icon.
    info.u.cIconHandle = id != 0 ? GetCIcon(static_cast<SInt16>(id + 10000)) : nullptr;
    // The control gets the new handle before the old icon is disposed, so it never points at freed
    // memory. Without a control only the id is stored.
    SetBevelButtonContentInfo(mControl, &info);
    if (mIcon != nullptr) DisposeCIcon(mIcon);
    mIcon = info.u.cIconHandle;
  }
  Invalidate(0);
}

// Draws at once, so the pressed look follows the mouse while Track is running.
void CPicturePushButton::SetValue(SInt32 value) {
  CDialogItemRef::SetValue(value);
  Draw();
}

void CPicturePushButton::Draw() { CDialogItemRef::Draw(); }

// With a control the whole click is handled inside the call that sees the press. Without one it is
// spread over several calls: the press captures the mouse, moves switch the value, and the release
// decides. True is returned only for a completed click.
bool CPicturePushButton::Track(CTrackerRef& tracker) {
  if (!IsEnabled()) return false;
  CRect bounds = GetBounds();
  CPoint p;
  tracker.GetPoint(p);
  ScreenToLocalPoint(p);
  const bool inside = bounds.Contains(p);
  if (tracker.DidMouseMoveWhileDown() && mControl == nullptr) {
    // The value changes only when the pointer crosses the edge, which avoids a redraw for each
    // move.
    if (inside && GetValue() != 1) SetValue(1);
    if (!inside && GetValue() != 0) SetValue(0);
    return false;
  }
  if (tracker.DidButtonGoDown()) {
    if (mControl != nullptr) {
      const Point local = p;
      gPicturePushButtonPtr = this;
      // Does not return until the mouse is released, calling ActionProc repeatedly meanwhile. Part
      // 0 means the release was outside the control, so nothing is broadcast.
      const ControlPartCode part =
          HandleControlClick(mControl, local, tracker.GetEvent().modifiers, mActionUPP);
      gPicturePushButtonPtr = nullptr;
      if (part == 0) return false;
      // If the control's value is 0, listeners see 1 during the broadcast; the value then drops
      // back to 0, so the button does not stay down.
      SetValue(GetControlValue(mControl) == 1 ? 0 : 1);
      BroadcastMessage(kYORMItemHitMessage, this);
      SetValue(0);
      return true;
    }
    // Keeps moves and the release coming here even when the pointer leaves the button. The press
    // alone does not count yet, hence false.
    tracker.MouseCapture();
    SetValue(1);
    return false;
  }
  if (tracker.DidButtonGoUp()) {
    // With a control the click was already finished at the press.
    if (mControl != nullptr) return false;
    bool counted = false;
    if (inside) {
      SetValue(1);
      BroadcastMessage(kYORMItemHitMessage, this);
      if (GetDialogRef() != nullptr) GetDialogRef()->SetTarget(this, true);
      counted = true;
    }
    // Runs for a release inside or outside alike, so the value returns to 0 and the capture taken
    // at the press is given back.
    SetValue(0);
    tracker.ReleaseMouseCapture();
    return counted;
  }
  return false;
}

// Like the alignment methods below, this acts only on a bevel button, so a button that draws
// itself ignores it. Offsets are narrowed to the 16 bits the call takes.
void CPicturePushButton::AlignTextLeft(SInt32 offset) {
  if (mControl) SetBevelButtonTextAlignment(mControl, -2, static_cast<SInt16>(offset));
}
void CPicturePushButton::AlignTextCenter(SInt32 offset) {
  if (mControl) SetBevelButtonTextAlignment(mControl, 1, static_cast<SInt16>(offset));
}
void CPicturePushButton::AlignTextRight(SInt32 offset) {
  if (mControl) SetBevelButtonTextAlignment(mControl, -1, static_cast<SInt16>(offset));
}
void CPicturePushButton::AlignIconLeft(SInt32 h) {
  if (mControl) SetBevelButtonGraphicAlignment(mControl, 1, static_cast<SInt16>(h), 0);
}
void CPicturePushButton::AlignIconCenter(SInt32 h) {
  if (mControl) SetBevelButtonGraphicAlignment(mControl, 0, static_cast<SInt16>(h), 0);
}
void CPicturePushButton::AlignIconRight(SInt32 h) {
  if (mControl) SetBevelButtonGraphicAlignment(mControl, 2, static_cast<SInt16>(h), 0);
}
// The one alignment that takes a vertical offset; the other icon alignments pass 0.
void CPicturePushButton::AlignIconTopLeft(SInt32 h, SInt32 v) {
  if (mControl)
    SetBevelButtonGraphicAlignment(mControl, 5, static_cast<SInt16>(h), static_cast<SInt16>(v));
}

// ---------------------------------------------------------------------------

CTextStatic::CTextStatic(CDialogRef* dialog, const CRect& bounds, const std::string& text,
                         SInt32 controlFlag)
    : CDialogItemRef(dialog, bounds, text) {
  // With -1, without a window, or when creation fails, mControl stays null and Draw paints the
  // text itself.
  if (controlFlag == -1) return;
  OpaqueWindowPtr* window = WindowOf(dialog);
  if (window == nullptr) return;
  CUniString unicode(text, CUniString::FromHostEncoding(GetCurrentApplicationTextEncoding()));
  const Rect& r = bounds;
  ControlRef control = nullptr;
  if (CreateStaticTextControl(window, &r, unicode, nullptr, &control) == noErr) mControl = control;
}

CTextStatic::~CTextStatic() = default;

void CTextStatic::Hide() {
  CDialogItemRef::Hide();
  // Text without a control was painted straight into the window, so it has to be erased here.
  if (mControl == nullptr) Erase(0);
}

void CTextStatic::SetText(const std::string& text) {
  if (text == mText) return;
  mText = text;
  if (mControl != nullptr) {
    CUniString cf = HostLanguageText(text);
    // SetControlData wants the address of a CFStringRef, hence the named variable; cf must live
    // until the call is done.
    CFStringRef ref = cf;
    SetControlData(mControl, 0, kControlStaticTextCFStringTag, sizeof(ref), &ref);
  }
  Invalidate(0);
}

void CTextStatic::SetValue(SInt32 justification) {
  CDialogItemRef::SetValue(justification);
  if (mControl == nullptr) return;
  CDialogItemDrawer drawer(this);
  ControlFontStyleRec style{};
  // The mask limits the change to the justification; the control's font, size and colour stay as
  // they are.
  style.flags = kControlUseJustMask;
  style.just = static_cast<SInt16>(justification);
  SetControlFontStyle(mControl, &style);
}

void CTextStatic::Draw() {
  if (mControl != nullptr) {
    CDialogItemRef::Draw();
    return;
  }
  if (!IsVisible()) return;
  CDialogItemDrawer drawer(this);
  CRect bounds = GetBounds();
  if (GetDialogRef() != nullptr && GetDialogRef()->IsMacOS_X()) drawer->Erase(bounds);
  // Without a window the depth is taken as 32 bits.
  const SInt16 depth = GetWindowRef() != nullptr ? GetMinWindowDepth(GetWindowRef()) : 32;
  CRGBColor colour;
  drawer->GetRGBColor(colour);
  if (IsEnabled()) {
    // Only black gives way to the theme's active colour, so a colour set on purpose survives while
    // the item is enabled. A disabled item takes the inactive colour whatever was set.
    if (colour == kYORMBlackColor) SetThemeTextColor(kThemeTextColorDialogActive, depth, true);
  } else {
    SetThemeTextColor(kThemeTextColorDialogInactive, depth, true);
  }
  std::string text = GetText();
  if (mTextEllipsis && !text.empty() && drawer->GetTextWidth(text) > bounds.Width())
    text = drawer->StringDot(text, static_cast<SInt32>(bounds.Width()));
  const SInt32 just = mValue;
  if (mTransparent) {
    YORMFontInfo info;
    drawer->GetFontInfo(&info);
    // The point variants want a baseline, not a top edge: a top of 10 and an ascent of 12 give 22.
    const CPoint at(bounds.left, bounds.top + info.ascent);
    if (just == -1)
      drawer->DrawTextRight(text, at);
    else if (just == 1)
      drawer->DrawTextCentered(text, at);
    else
      drawer->DrawTextLeft(text, at);
  } else {
    if (just == -1)
      drawer->DrawTextRight(text, bounds);
    else if (just == 1)
      drawer->DrawTextCentered(text, bounds);
    else
      drawer->DrawTextLeft(text, bounds);
  }
}

// ---------------------------------------------------------------------------

namespace {
// A press in the bounds of an enabled static broadcasts 1000.
bool PressedInside(CDialogItemRef& item, CTrackerRef& tracker) {
  if (!tracker.DidButtonGoDown() || !item.IsEnabled()) return false;
  CPoint p;
  tracker.GetPoint(p);
  // GetBounds is in the window's local coordinates, so the screen point must be converted before
  // the test.
  item.ScreenToLocalPoint(p);
  if (!item.GetBounds().Contains(p)) return false;
  item.BroadcastMessage(kYORMItemHitMessage, &item);
  return true;
}
}  // namespace

CPictureStatic::CPictureStatic(CDialogRef* dialog, const CRect& bounds, SInt32 pictureID)
    : CDialogItemRef(dialog, bounds, "") {
  mPicture = ResourceUtils::GetPictureRef(pictureID);
  // PressedInside ignores disabled items, so the picture has to be enabled to answer presses.
  Enable(1);
}

CPictureStatic::~CPictureStatic() { ResourceUtils::DisposePictureRef(mPicture); }

// Releases the old picture before loading the new one. No redraw is requested, so the change shows
// at the next Draw.
void CPictureStatic::SetPicture(SInt32 id) {
  ResourceUtils::DisposePictureRef(mPicture);
  mPicture = ResourceUtils::GetPictureRef(id);
}

void CPictureStatic::Draw() {
  if (!IsVisible()) return;
  CDialogItemDrawer drawer(this);
  drawer->DrawPicture(GetBounds(), mPicture, IsEnabled());
}

bool CPictureStatic::Track(CTrackerRef& tracker) { return PressedInside(*this, tracker); }

CIconStatic::CIconStatic(CDialogRef* dialog, const CRect& bounds, SInt32 iconID)
    : CDialogItemRef(dialog, bounds, "") {
  mIcon = ResourceUtils::GetIconRef(iconID);
  Enable(1);
}

CIconStatic::~CIconStatic() { ResourceUtils::DisposeIconRef(mIcon); }

void CIconStatic::SetIcon(SInt32 id) {
  ResourceUtils::DisposeIconRef(mIcon);
  mIcon = ResourceUtils::GetIconRef(id);
}

// Draw asks this virtual method where the icon goes, so a subclass can place it elsewhere; presses
// are still tested against the item's own bounds.
void CIconStatic::GetIconBounds(CRect& r) { GetBoundsRect(r); }

void CIconStatic::Draw() {
  if (!IsVisible()) return;
  CDialogItemDrawer drawer(this);
  CRect r;
  GetIconBounds(r);
  drawer->DrawIcon(r, mIcon, IsEnabled());
}

bool CIconStatic::Track(CTrackerRef& tracker) { return PressedInside(*this, tracker); }
