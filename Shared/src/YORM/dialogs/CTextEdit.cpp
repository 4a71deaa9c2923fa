/*
 * Runs an editable text field on a TextEdit record, mTE, which holds the live text and selection
 * while mText only keeps what SetText last stored. Numbers pass through ControlsHost as 16.16
 * fixed point in both directions, and the last value set is remembered beside its text so that it
 * can be returned unrounded. Track hands keys to TrackKey, which passes some on to Nudge and
 * EditCommand, then redraws and broadcasts once the edit is done. BeTarget starts and stops
 * idling, records the text that a cancel restores, and tidies numeric text as focus leaves.
 * TextEdit draws in the current port, so a CDialogItemDrawer is set up around its drawing calls.
 */
#include "dialogs/CTextEdit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

#include "dialogs/CDialogBoss.h"
#include "dialogs/CDialogRef.h"
#include "dialogs/ControlsHost.h"
#include "dialogs/DialogHost.h"
#include "dialogs/WindowUtils.h"
#include "foundation/CException.h"
#include "foundation/CRGBColor.h"
#include "foundation/DrawingGuards.h"
#include "foundation/UCursor.h"
#include "toolbox/Appearance.h"
#include "toolbox/MacWindows.h"
#include "toolbox/OSUtils.h"
#include "toolbox/Scrap.h"

namespace {

// Also serves as an "up to the end" offset, because TESetSelect stops at the end of the text.
constexpr SInt32 kWholeText = 32767;
constexpr double kFixedOne = 65536.0;
constexpr ScrapFlavorType kTextFlavor = 'TEXT';

// For example, 1.5 becomes 98304. Values beyond the 32-bit range stick at its ends, since casting
// them directly would be undefined.
SInt32 ToFixed(double v) {
  // 16.16 fixed point, truncated toward zero and kept inside 32 bits.
  const double f = std::trunc(v * kFixedOne);
  if (f >= 2147483647.0) return 2147483647;
  if (f <= -2147483648.0) return -2147483647 - 1;
  return static_cast<SInt32>(f);
}

// A QuickDraw Rect lists top, left, bottom, right, and its fields are 16-bit, so far-off
// coordinates are pinned instead of wrapping round.
Rect QDRect(const CRect& r) {
  auto clamp = [](double v) {
    return static_cast<SInt16>(std::clamp<double>(std::trunc(v), -32768, 32767));
  };
  return Rect{clamp(r.top), clamp(r.left), clamp(r.bottom), clamp(r.right)};
}

// TextEdit offsets are 16-bit and never negative: -5 becomes 0 and 40000 becomes 32767.
SInt16 Clamp16(SInt32 v) { return static_cast<SInt16>(std::clamp<SInt32>(v, 0, kWholeText)); }

bool IsFloatingBoss(CDialogBoss* boss) {
  return boss != nullptr && dynamic_cast<CFloatingDialog*>(boss) != nullptr;
}

// The window's port bounds, the area TEUpdate redraws.
Rect PortBounds(OpaqueWindowPtr* window) {
  // Without a window, the rectangle is wide enough that nothing is left out of the update.
  Rect r{-32767, -32767, 32767, 32767};
  if (window != nullptr) GetPortBounds(GetWindowPort(window), &r);
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------

CTextEditError::CTextEditError(const CTextEdit* item, SInt32 error) : mError(error), mItem(item) {}

CTextEditError::~CTextEditError() = default;

// The error keeps only a plain pointer to the field, so the field must still exist when this is
// called. -1 means the error was made without one.
SInt32 CTextEditError::GetItemID() const { return mItem != nullptr ? mItem->GetItemID() : -1; }

// ---------------------------------------------------------------------------

CTextEdit::CTextEdit(CDialogRef* dialog, const CRect& bounds, const std::string& text, bool framed)
    : CDialogItemRef(dialog, bounds, text), LPeriodical(), mFramed(framed) {
  OpaqueWindowPtr* window = GetWindowRef();
  CSavePort port(window);
  const Rect r = QDRect(bounds);
  mTE = TENew(&r, &r);
  if (mTE == nullptr) throw CException("CTextEdit::CTextEdit() -- ::TENew() failed", 0);
  // TEAutoView sets the auto-scroll feature again, so it has to follow this loop, which clears it.
  for (SInt16 feature = teFAutoScroll; feature <= teFUseWhiteBackground; ++feature)
    TEFeatureFlag(feature, teBitClear, mTE);
  TEAutoView(true, mTE);
  if (window != nullptr) QDSwapPortTextFlags(GetWindowPort(window), 6);
  // Reapplying the field's own font copies its line height, ascent and font numbers into the new
  // record.
  SetFontAttribute(GetFontAttribute());
}

CTextEdit::~CTextEdit() {
  // Idling ends first because SpendTime uses mTE.
  StopIdling();
  if (mTE != nullptr) TEDispose(mTE);
  mTE = nullptr;
}

std::string CTextEdit::GetText() const {
  if (mTE == nullptr) return std::string();
  Handle h = TEGetText(mTE);
  // The handle still belongs to the TextEdit record and must not be disposed of here. The length
  // comes from teLength, capped by the handle's real size so the copy stays inside the block.
  const SInt16 length = (**mTE).teLength;
  if (h == nullptr || *h == nullptr || length <= 0) return std::string();
  const ::Size have = GetHandleSize(h);
  const size_t n = static_cast<size_t>(std::min<::Size>(length, have));
  return std::string(*h, n);
}

void CTextEdit::SetText(const std::string& text) {
  const size_t limit = mMaximumTextLength;
  if (text.size() > limit) {
    mText = text.substr(0, limit);
  } else {
    // The comparison is with the live text, as typing changes the record but not mText. Equal text
    // returns before any redraw.
    if (GetText() == text) return;
    mText = text;
  }
  if (mControl != nullptr) {
    Str255 title{};
    // A control title is a Pascal string: one length byte, then at most 255 characters.
    title[0] = static_cast<UInt8>(std::min<size_t>(mText.size(), 255));
    std::memcpy(title + 1, mText.data(), title[0]);
    SetControlTitle(mControl, title);
  }
  CDialogItemDrawer drawer(this);
  if (!IsEnabled()) drawer->SetRGBColor(kYORMDisabledColor);
  const size_t n = std::min(text.size(), limit);
  TESetText(text.data(), static_cast<SInt32>(n), mTE);
  const Rect all = PortBounds(GetWindowRef());
  TEUpdate(&all, mTE);
  Invalidate(0);
}

void CTextEdit::SetMaximumTextLength(UInt32 length) {
  // SetText does the trimming. With a new limit of 5, "abcdefgh" is cut to "abcde"; text that
  // already fits compares equal and is left alone.
  mMaximumTextLength = length;
  SetText(GetText());
}

bool CTextEdit::IsEmpty() const { return GetText().empty(); }

bool CTextEdit::GetTextValue(double& value) const {
  value = 0;
  const std::string text = GetText();
  // While the text is still exactly what SetTextValue produced, the value passed in is returned,
  // not the one the text parses to. If 1.23456 is shown as "1.23", the caller still gets 1.23456.
  // An edit that alters the text ends this match.
  if (mTextValueShortcut && !mValueText.empty() && mValueText == text) {
    value = mPrivateValue;
    return true;
  }
  SInt32 fixed = 0;
  const std::string limited = text.substr(0, std::min<size_t>(text.size(), 255));
  // When the text cannot be parsed the result is false and value stays 0.
  if (!ControlsHost().TextToValue(static_cast<SInt16>(mUnits), limited, fixed)) return false;
  value = fixed / kFixedOne;
  return true;
}

void CTextEdit::SetTextValue(double value) {
  // Value and text are stored as a pair, because GetTextValue trusts mPrivateValue only while the
  // field still shows mValueText.
  mPrivateValue = value;
  mValueText = GetStringForValue(value);
  SetText(mValueText);
}

bool CTextEdit::GetTextFixedValue(SInt32& fixed) const {
  double v = 0;
  if (!GetTextValue(v)) return false;
  fixed = ToFixed(v);
  return true;
}

void CTextEdit::SetTextFixedValue(SInt32 fixed) { SetTextValue(fixed / kFixedOne); }

// Compares the displayed strings, so two values that format alike count as equal.
bool CTextEdit::operator==(double value) const { return GetText() == GetStringForValue(value); }

// Rounds the fixed-point value as mPrecision and mUnits require, then has ControlsHost format it.
// BeTarget, SetTextValue and operator== all rely on this one format.
std::string CTextEdit::GetStringForValue(double value) const {
  SInt32 f = ToFixed(value);
  SInt32 code = mUnits;
  const Fixed hundred = X2Fix(100.0), thousand = X2Fix(1000.0);
  auto roundTo = [](SInt32 v, Fixed scale) {
    // Scales up, rounds to a whole number and scales back. With a scale of 100, 0.126 becomes
    // 12.6, then 13, then 0.13.
    const SInt32 whole = FixRound(FixMul(v, scale));
    return FixDiv(static_cast<Fixed>(static_cast<UInt32>(whole) << 16), scale);
  };
  switch (mPrecision) {
    case 0:
      if (mUnits == kTextEditUnitRounded)
        f = roundTo(f, hundred);
      else
        f = static_cast<SInt32>(static_cast<UInt32>(f + 0x8000) & 0xFFFF0000u);
      break;
    case 1:
      if (mUnits == kTextEditUnitRounded) {
        f = roundTo(f, thousand);
      } else {
        // Keeps one decimal by dropping the rest. 1.27 becomes 12.7, then 12, then 1.2; clearing
        // the low bits rounds downward, so -1.27 gives -1.3. The product is 64-bit because ten
        // times a large fixed value does not fit in 32.
        const SInt64 tenfold = SInt64(f) * 10;
        const SInt64 cleared = tenfold & ~SInt64(0xFFFF);
        f = static_cast<SInt32>(cleared / 10);
      }
      break;
    case 2:
    case 3:
    case 4:
    case 5:
      // These precisions leave the value alone and travel inside the unit code instead: precision
      // 3 adds 8000 to mUnits.
      code = mUnits + 4000 * (mPrecision - 1);
      break;
    default:
      if (mUnits == kTextEditUnitRounded) f = roundTo(f, hundred);
      break;
  }
  std::string text = ControlsHost().ValueToText(static_cast<SInt16>(code), f);
  if (text.size() > 255) text.resize(255);
  for (char& c : text)
    if (static_cast<UInt8>(c) == 202) c = ' ';
  // The sign test uses the value before rounding. Zero gets a plus, while -0.3 shown as a whole
  // number gets none.
  if (mDisplayPlusSign && value >= 0) return "+" + text;
  return text;
}

void CTextEdit::SetRange(double min, double max) {
  mRangeMin = min;
  mRangeMax = max;
}

bool CTextEdit::GetRange(double& min, double& max) const {
  min = mRangeMin;
  max = mRangeMax;
  // Equal limits mean that no range is set; TrackKey applies the same rule before it allows
  // nudging.
  return mRangeMin != mRangeMax;
}

void CTextEdit::SelectAll() { SetSelectionRange(0, kWholeText); }

void CTextEdit::SetSelectionRange(SInt32 start, SInt32 end) {
  {
    // The inner scope ends this drawer before DrawTextArea creates its own.
    CDialogItemDrawer drawer(this);
    NormalizePort();
    TESetSelect(Clamp16(start), Clamp16(end), mTE);
  }
  DrawTextArea();
}

void CTextEdit::GetSelectionRange(SInt32& start, SInt32& end) const {
  start = (**mTE).selStart;
  end = (**mTE).selEnd;
}

void CTextEdit::SetFontAttribute(YORMFont font) {
  // On Mac OS X the label font stands in for the application font, and the base class stores the
  // substitute.
  if (mDialogRef != nullptr && mDialogRef->IsMacOS_X() && font == kYORMApplicationFont)
    font = kYORMLabelFont;
  CDialogItemRef::SetFontAttribute(font);
  CDialogItemDrawer drawer(this);
  FontInfo info{};
  // The metrics and the font numbers below are read from the current port, so the drawer must
  // already be in place.
  GetFontInfo(&info);
  CGrafPtr port = nullptr;
  GetPort(&port);
  TERec& r = **mTE;
  r.lineHeight = static_cast<SInt16>(info.ascent + info.descent);
  r.fontAscent = info.ascent;
  if (port != nullptr) {
    r.txFont = GetPortTextFont(port);
    r.txFace = GetPortTextFace(port);
    r.txSize = GetPortTextSize(port);
  }
}

void CTextEdit::SetBoundsRect(const CRect& r) {
  CDialogItemRef::SetBoundsRect(r);
  const Rect q = QDRect(r);
  (**mTE).destRect = q;
  (**mTE).viewRect = q;
  // Line breaks depend on the width of destRect, so they are recalculated after the rectangles
  // change.
  TECalText(mTE);
}

// A disabled field can still take the focus if it is latent.
bool CTextEdit::AllowBeTarget() { return IsVisible() && (IsEnabled() || IsLatent()); }

bool CTextEdit::AdjustCursor(CTrackerRef&) {
  const bool allow = AllowBeTarget();
  if (allow) UCursor::SetIBeam();
  return allow;
}

void CTextEdit::Show() {
  Invalidate(-7);
  mVisible = true;
}

void CTextEdit::Hide() {
  CDialogRef* dialog = GetDialogRef();
  // A field that has the focus gives it up before it disappears. Getting this same field back from
  // GetNextTarget means there is no other candidate, so the focus is cleared.
  if (dialog != nullptr && dialog->GetTarget() == this) {
    CDialogItemRef* next = dialog->GetNextTarget();
    dialog->SetTarget(next == this ? nullptr : next, true);
  }
  Erase(-7);
  Invalidate(-7);
  mVisible = false;
}

void CTextEdit::Enable(SInt32 state) {
  // Setting the state the field already has does nothing, which avoids a needless redraw and
  // change of focus.
  if (state == (IsEnabled() ? 1 : 0)) return;
  CDialogItemRef::Enable(state);
  CDialogRef* dialog = GetDialogRef();
  // The state is read again after the base class has applied the change; only a field that ended
  // up disabled passes the focus on.
  if (dialog != nullptr && dialog->GetTarget() == this && !IsEnabled()) {
    CDialogItemRef* next = dialog->GetNextTarget();
    dialog->SetTarget(next == this ? nullptr : next, false);
  }
  Invalidate(-5);
}

// ---------------------------------------------------------------------------
// Drawing and focus

void CTextEdit::Draw() {
  CDialogItemDrawer drawer(this);
  CRect r = GetBounds();
  // The frame lies two pixels outside the text on each side.
  r.Inset(-2, -2);
  const Rect q = QDRect(r);
  const ThemeDrawState state = IsEnabled() ? kThemeStateActive : kThemeStateInactive;
  if (mFramed) {
    CRGBColor saved;
    drawer->GetRGBColor(saved);
    NormalizePort();
    drawer->SetRGBColor(kYORMWindowColor);
    drawer->Paint(r);
    DrawThemeEditTextFrame(&q, state);
    if (IsTarget() && mDrawFocusState) DrawThemeFocusRect(&q, IsEnabled());
    // The window colour was needed only behind the frame. The earlier colour is put back so that
    // the text is not drawn in it.
    drawer->SetRGBColor(saved);
  }
  NormalizePort();
  // The background is cleared before TEUpdate, as erasing afterwards would wipe out the text.
  if (mDialogRef == nullptr || mDialogRef->IsMacOS_X()) drawer->Erase(r);
  if (!IsEnabled()) drawer->SetRGBColor(kYORMDisabledColor);
  const Rect all = PortBounds(GetWindowRef());
  TEUpdate(&all, mTE);
}

void CTextEdit::DrawTextArea() {
  // A hidden field, or one without a window, shows nothing.
  if (!IsVisible() || GetWindowRef() == nullptr) return;
  CDialogItemDrawer drawer(this);
  NormalizePort();
  if (!IsEnabled()) drawer->SetRGBColor(kYORMDisabledColor);
  const Rect all = PortBounds(GetWindowRef());
  TEUpdate(&all, mTE);
}

void CTextEdit::DrawFocusRing(bool on) {
  CDialogItemDrawer drawer(this);
  CSaveClip clip;
  const Rect everything{-32767, -32767, 32767, 32767};
  // The ring is drawn outside the field's rectangle, so the clip is opened for it; CSaveClip puts
  // the old clip back on return.
  ClipRect(&everything);
  CRect ring = GetBounds();
  ring.Inset(-2, -2);
  const Rect q = QDRect(ring);
  if (mDrawFocusState) DrawThemeFocusRect(&q, on);
  // Removing the ring can disturb the frame and text, so the whole field is drawn again.
  if (!on) Draw();
}

void CTextEdit::BeTarget(bool on) {
  if (on) {
    StartIdling(GetWindowRef());
    // This is the text that Escape restores. After Verify has rejected an edit the recording is
    // skipped once, so the older text survives the return to the field; the flag is then set again
    // for later visits.
    if (mRecordOriginalText)
      mOriginalText = GetText();
    else
      mRecordOriginalText = true;
  } else {
    // Numeric text is rewritten in its standard format as the focus leaves. Text that does not
    // parse stays as typed, and free text and letters are not touched.
    if (mUnits != kTextEditUnitFreeText && mUnits != kTextEditUnitLetters) {
      double v = 0;
      if (GetTextValue(v)) SetTextValue(v);
    }
    StopIdling();
  }
  if (mFramed) DrawFocusRing(on);
  {
    CDialogItemDrawer drawer(this);
    NormalizePort();
    // Gaining the focus selects the whole text, so typing replaces it. Losing it collapses the
    // selection before the record is deactivated, so no highlight remains.
    if (on) {
      TEActivate(mTE);
      TESetSelect(0, kWholeText, mTE);
    } else {
      TESetSelect(0, 0, mTE);
      TEDeactivate(mTE);
    }
  }
  // The selection shows as the field takes the focus, the caret goes as it
  // leaves.
  DrawTextArea();
  CDialogItemRef::BeTarget(on);
}

// Runs while the field idles, which BeTarget starts and stops. It moves keyboard focus to this
// window if it is elsewhere, then lets TEIdle blink the caret.
void CTextEdit::SpendTime(const CTrackerRef&) {
  OpaqueWindowPtr* window = GetWindowRef();
  if (window == nullptr) return;
  if (GetUserFocusWindow() != window) SetUserFocusWindow(window);
  IDialogHost& host = DialogHost();
  if (host.ManagesKeyboardFocus(window)) {
    if (host.GetWindowWithKeyboardFocus() != window) host.SetWindowWithKeyboardFocus(window);
  }
  TEIdle(mTE);
}

// ---------------------------------------------------------------------------
// Checking

void CTextEdit::SetInvalidNumberString(CTextEditError&) const {}
// Verify calls these two hooks before its throw copies the error, so what they put into it reaches
// the handler.
void CTextEdit::SetRangeErrorString(CTextEditError&) const {}

// Returns quietly when the text is acceptable and throws a CTextEditError otherwise. Free text
// always passes, letters must all be alphabetic (empty text passes), and other units must parse
// and lie within range.
void CTextEdit::Verify() const {
  try {
    if (mUnits == kTextEditUnitFreeText) return;
    if (mUnits == kTextEditUnitLetters) {
      for (char c : GetText()) {
        // The cast matters because isalpha is undefined for negative values, which a plain char
        // above 127 can be.
        if (!std::isalpha(static_cast<unsigned char>(c))) {
          CTextEditError error(this, kTextEditNotANumber);
          SetInvalidNumberString(error);
          throw error;
        }
      }
      return;
    }
    double v = 0;
    if (!GetTextValue(v)) {
      CTextEditError error(this, kTextEditNotANumber);
      SetInvalidNumberString(error);
      throw error;
    }
    // The limits are compared in 16.16 form, the same precision that parsed text has. A true
    // result means the value is out of range.
    if (ControlsHost().RangeError(ToFixed(v), ToFixed(mRangeMin), ToFixed(mRangeMax),
                                  static_cast<SInt16>(mUnits), kTextEditOutOfRange)) {
      CTextEditError error(this, kTextEditOutOfRange);
      SetRangeErrorString(error);
      throw error;
    }
  } catch (...) {
    // The next focus keeps the text from before the rejected edit.
    mRecordOriginalText = false;
    // Rethrows the same exception object, so the caller still sees its original type.
    throw;
  }
}

// ---------------------------------------------------------------------------
// Mouse and keys

bool CTextEdit::Track(CTrackerRef& tracker) {
  if (tracker.IsKeyStroke()) {
    // Keys pressed with Control are swallowed: they count as handled but change nothing.
    if (tracker.IsMacControlKeyDown()) return true;
    bool changed = false;
    bool handled = false;
    {
      CDialogItemDrawer drawer(this);
      NormalizePort();
      handled = TrackKey(tracker, changed);
    }
    // What was typed (or the caret moved by an arrow) shows at once, not
    // only when the field is next drawn whole.
    if (handled) DrawTextArea();
    if (changed) {
      // The flag is up only during the broadcast, so code called from it can tell typing from a
      // value set by the program. The drawer is already gone by then, leaving listeners free to
      // draw.
      mUserTyping = true;
      // The parameter travels as void*, so it is cast to the item base first; with several base
      // classes the addresses may differ, and a receiver must cast back to that same type.
      BroadcastMessage(kYORMItemHitMessage, static_cast<CDialogItemRef*>(this));
      mUserTyping = false;
    }
    return handled;
  }
  if (!tracker.DidButtonGoDown()) return false;
  {
    CDialogItemDrawer drawer(this);
    NormalizePort();
    CPoint p;
    tracker.GetPoint(p);
    ScreenToLocalPoint(p);
    // A QuickDraw Point stores the vertical coordinate first.
    const Point local{static_cast<SInt16>(std::trunc(p.y)), static_cast<SInt16>(std::trunc(p.x))};
    // TEClick follows the mouse until the button is released; Shift extends the existing
    // selection.
    TEClick(local, tracker.IsShiftKeyDown(), mTE);
  }
  DrawTextArea();
  return true;
}

bool CTextEdit::Nudge(UInt16 key, bool& changed) {
  double v = 0;
  // Text that is not a number leaves nothing to step from, so the key is used up without a change.
  if (!GetTextValue(v)) return true;
  switch (key) {
    case kYORMVKHome:
      if (v != mRangeMin) {
        SetTextValue(mRangeMin);
        changed = true;
      }
      break;
    case kYORMVKEnd:
      if (v != mRangeMax) {
        SetTextValue(mRangeMax);
        changed = true;
      }
      break;
    case kYORMVKUpArrow:
      v += mNudgeValue;
      // Passing the limit lands exactly on a limit, and the excess is not carried over. With a
      // range of 0 to 100, a step of 10 and a value of 95, Up gives 105, which becomes 0 with
      // roll-over and 100 without.
      if (v > mRangeMax) v = mNudgeRollOver ? mRangeMin : mRangeMax;
      SetTextValue(v);
      changed = true;
      break;
    case kYORMVKDownArrow:
      v -= mNudgeValue;
      if (v < mRangeMin) v = mNudgeRollOver ? mRangeMax : mRangeMin;
      SetTextValue(v);
      changed = true;
      break;
    default:
      break;
  }
  return true;
}

// The return value says whether the key was used up here; changed tells Track whether to
// broadcast. False leaves the key to the caller.
bool CTextEdit::TrackKey(CTrackerRef& tracker, bool& changed) {
  if (!IsEnabled()) return false;
  const UInt16 key = tracker.GetVirtualKey();
  const UInt8 character = tracker.GetCharacter();
  const bool nudging = mNudgeValue != 0 && mRangeMin != mRangeMax;
  CDialogRef* dialog = GetDialogRef();
  CDialogBoss* boss = GetDialogBoss();
  switch (key) {
    case kYORMVKDelete: {
      TERec& r = **mTE;
      if (r.selStart != r.selEnd) {
        TEDelete(mTE);
        changed = true;
        return true;
      }
      // With no selection, the character after the caret is selected and then deleted. At the end
      // of the text there is none, and the key is refused.
      if (r.selStart < r.teLength) {
        TESetSelect(r.selStart, r.selStart + 1, mTE);
        TEDelete(mTE);
        changed = true;
        return true;
      }
      return false;
    }
    case kYORMVKF1:
      return false;
    case kYORMVKF1 + 4:
    case kYORMVKF1 + 5:
    case kYORMVKF1 + 6:
      return true;
    case kYORMVKF1 + 7:
    case kYORMVKF1 + 8:
    case kYORMVKF1 + 9:
    case kYORMVKF1 + 10:
    case kYORMVKF1 + 11:
      // In a floating dialog these keys cancel the edit and give up the focus; the result is true
      // only if some item is the target afterwards. Elsewhere they are swallowed.
      if (IsFloatingBoss(boss) && dialog != nullptr) {
        SetText(mOriginalText);
        dialog->SetTarget(nullptr, true);
        return dialog->GetTarget() != nullptr;
      }
      return true;
    case kYORMVKPageUp:
    case kYORMVKPageDown:
      return true;
    case kYORMVKEscape:
      if (IsFloatingBoss(boss) && dialog != nullptr) {
        // The old text goes back before the focus is released, because BeTarget may reformat
        // whatever the field then holds.
        SetText(mOriginalText);
        dialog->SetTarget(nullptr, true);
        return true;
      }
      return false;
    case kYORMVKReturn:
    case kYORMVKEnter:
      if (boss != nullptr && boss->IsHostBound() && IsFloatingBoss(boss)) {
        // KeySwitchOut decides whether the focus may be dropped. The key is used up either way,
        // while other kinds of dialog get it back unhandled.
        if (boss->KeySwitchOut() && dialog != nullptr) dialog->SetTarget(nullptr, true);
        return true;
      }
      return false;
    case kYORMVKClear:
      TESetSelect(0, kWholeText, mTE);
      TEDelete(mTE);
      changed = true;
      return true;
    case kYORMVKHome:
    case kYORMVKEnd:
    case kYORMVKUpArrow:
    case kYORMVKDownArrow:
      // Without a step value or a range, these keys carry on to the typing code below.
      if (nudging) return Nudge(key, changed);
      break;
    default:
      break;
  }
  const bool command = tracker.IsMenuKeyDown();
  // A command key that EditCommand does not know is returned unhandled and never typed as a
  // character.
  if (command || key == kYORMVKF1 + 1 || key == kYORMVKF1 + 2 || key == kYORMVKF1 + 3)
    return EditCommand(character, key, changed);
  // Typing.
  const UInt32 length = static_cast<UInt32>((**mTE).teLength);
  // A key without a virtual code is an ordinary character and, like the space, counts against the
  // length limit. Backspace and the arrows skip that check because they add nothing; they also set
  // changed, so a caret move is broadcast too.
  if (key == kYORMVKNone || key == kYORMVKSpace) {
    if (length < mMaximumTextLength) {
      TEKey(character, mTE);
      changed = true;
    } else {
      SysBeep(0);
    }
  } else if (key == kYORMVKBackspace || (key >= kYORMVKLeftArrow && key <= kYORMVKDownArrow)) {
    TEKey(character, mTE);
    changed = true;
  } else {
    SysBeep(0);
  }
  TEIdle(mTE);
  return true;
}

bool CTextEdit::EditCommand(UInt8 character, UInt16 key, bool& changed) {
  TERec& r = **mTE;
  auto copySelection = [this, &r]() {
    // Opening the scrap below clears the clipboard, so an empty selection has to return first to
    // keep the old contents.
    if (r.selStart == r.selEnd) return;
    ScrapRef scrap = nullptr;
    if (GetScrapByName(kScrapClipboardScrap, kScrapClearNamedScrap, &scrap) != noErr ||
        scrap == nullptr)
      return;
    const std::string text = GetText();
    // The selection offsets are held within the copied text, so the pointer and length given to
    // the scrap stay inside the string.
    const size_t a = std::min<size_t>(static_cast<size_t>(std::max<SInt16>(r.selStart, 0)), text.size());
    const size_t b = std::min<size_t>(static_cast<size_t>(std::max<SInt16>(r.selEnd, 0)), text.size());
    if (b <= a) return;
    PutScrapFlavor(scrap, kTextFlavor, kScrapFlavorMaskNone, static_cast<::Size>(b - a), text.data() + a);
  };
  if (character == 'a' || character == 'A') {
    SelectAll();
    return true;
  }
  if (character == 'c' || character == 'C' || key == kYORMVKF1 + 2) {
    copySelection();
    changed = true;
    return true;
  }
  if (character == 'x' || character == 'X' || key == kYORMVKF1 + 1) {
    copySelection();
    TEDelete(mTE);
    changed = true;
    return true;
  }
  if (character == 'v' || character == 'V' || key == kYORMVKF1 + 3) {
    ScrapRef scrap = nullptr;
    if (GetScrapByName(kScrapClipboardScrap, kScrapGetNamedScrap, &scrap) != noErr ||
        scrap == nullptr)
      return true;
    ::Size size = 0;
    // The paste replaces the selection, so those characters do not count against the limit. With a
    // limit of 10, 8 characters present and 3 selected, 5 pasted characters fit exactly and 6 only
    // beep.
    const SInt32 selected = std::abs(SInt32(r.selEnd) - SInt32(r.selStart));
    if (GetScrapFlavorSize(scrap, kTextFlavor, &size) != noErr || size <= 0 ||
        SInt64(size) + r.teLength - selected > SInt64(mMaximumTextLength)) {
      SysBeep(0);
      return true;
    }
    std::vector<char> buffer(static_cast<size_t>(size));
    ::Size got = size;
    if (GetScrapFlavorData(scrap, kTextFlavor, &got, buffer.data()) != noErr || got <= 0) {
      SysBeep(0);
      return true;
    }
    // TEInsert puts text before the selection without replacing it, so the selection is deleted
    // first. This waits until the clipboard has been read, so a failed read leaves the field
    // unchanged.
    TEDelete(mTE);
    TEInsert(buffer.data(), static_cast<SInt32>(std::min<::Size>(got, size)), mTE);
    changed = true;
    return true;
  }
  return false;
}
