/*
 * Clicks on text and picture radio buttons become a change of value, and the group keeps its
 * radios exclusive. Track turns the clicked radio on and broadcasts kYORMItemHitMessage with that
 * radio as parameter; the group, registered as a listener by AddRadio, then turns its other radios
 * off. A radio knows nothing of its siblings, so one that is never added to a group stays on after
 * another is clicked. The group keeps plain pointers and deletes none of the radios.
 */
#include "dialogs/CRadioButtons.h"

#include <algorithm>
#include <cstring>

#include "dialogs/CDialogRef.h"
#include "dialogs/DialogHost.h"
#include "dialogs/ResourceUtils.h"
#include "foundation/CException.h"
#include "foundation/CUniString.h"

CTextRadioButton::CTextRadioButton(CDialogRef* dialog, const CRect& bounds, const std::string& text,
                                   bool useWindowFont)
    : CDialogItemRef(dialog, bounds, text) {
  OpaqueWindowPtr* window = dialog != nullptr ? dialog->GetWindowRef() : nullptr;
  if (window == nullptr) return;
  // A Str255 holds its length in byte 0 and at most 255 bytes after it, so a text of 300 bytes is
  // cut to 255 here.
  Str255 title{};
  title[0] = static_cast<UInt8>(std::min<size_t>(text.size(), 255));
  std::memcpy(title + 1, text.data(), title[0]);
  const Rect& r = bounds;
  mControl = NewControl(window, &r, title, true, 0, 0, 1,
                        useWindowFont ? radioButProc + kControlUsesOwningWindowsFontVariant
                                      : radioButProc,
                        0);
  if (mControl == nullptr) return;
  // The title is set again as a CFString, which has no 255-byte limit and carries the text's
  // encoding with it.
  CUniString whole(text, CUniString::FromHostEncoding(GetMacEncoding(DialogHost().GetLanguage())));
  SetControlTitleWithCFString(mControl, whole);
  const UInt16 size = kControlSizeSmall;
  SetControlData(mControl, 0, kControlSizeTag, sizeof(size), &size);
  SetControlMaximum(mControl, 1);
  InstallControlHandler();
}

CTextRadioButton::~CTextRadioButton() = default;

bool CTextRadioButton::Track(CTrackerRef& tracker) {
  if (!tracker.DidButtonGoDown() || mControl == nullptr) return false;
  CPoint p;
  tracker.GetPoint(p);
  ScreenToLocalPoint(p);
  const Point local = p;
  if (HandleControlClick(mControl, local, tracker.GetEvent().modifiers, nullptr) == 0) return false;
  // A click on a radio that is already on is consumed but broadcasts nothing, so listeners hear of
  // real changes alone.
  if (GetValue() == 0) {
    SetValue(1);
    BroadcastMessage(kYORMItemHitMessage, this);
  }
  return true;
}

CPictureRadioButton::CPictureRadioButton(CDialogRef* dialog, const CRect& bounds, SInt32 iconID)
    : CPicturePushButton(dialog, bounds, iconID, true) {}

CPictureRadioButton::~CPictureRadioButton() = default;

// With a control, the whole click is handled at the press. Without one, the press and the moves
// only preview the value, and the message waits for a release inside the bounds.
bool CPictureRadioButton::Track(CTrackerRef& tracker) {
  if (!IsEnabled()) return false;
  const CRect bounds = GetBounds();
  CPoint p;
  tracker.GetPoint(p);
  ScreenToLocalPoint(p);
  const bool inside = bounds.Contains(p);
  if (tracker.DidMouseMoveWhileDown()) {
    if (inside && GetValue() != 1) {
      SetValue(1);
      return true;
    }
    if (inside || GetValue() == 0) return false;
    // A radio that was on at the press is not turned off by dragging out of it.
    if (mValueAtPress == 1) return true;
    SetValue(0);
    return true;
  }
  if (tracker.DidButtonGoDown() && inside) {
    mValueAtPress = GetValue();
    if (mValueAtPress == 1) return true;  // an on radio stays on
    if (mControl != nullptr) {
      const Point local = p;
      if (HandleControlClick(mControl, local, tracker.GetEvent().modifiers, nullptr) != 0) {
        SetValue(GetControlValue(mControl) == 1 ? 0 : 1);
        BroadcastMessage(kYORMItemHitMessage, this);
      }
      return true;
    }
    tracker.MouseCapture();
    SetValue(1);
    return true;
  }
  if (tracker.DidButtonGoUp()) {
    if (mControl != nullptr) return false;
    if (GetValue() == mValueAtPress) return false;
    bool taken = false;
    if (inside) {
      SetValue(1);
      BroadcastMessage(kYORMItemHitMessage, this);
      if (GetDialogRef() != nullptr) GetDialogRef()->SetTarget(this, true);
      taken = true;
    } else {
      // A release outside takes back the preview: the value returns to what it was at the press,
      // and no message is sent.
      SetValue(mValueAtPress);
    }
    tracker.ReleaseMouseCapture();
    return taken;
  }
  return false;
}

CRadioGroup::~CRadioGroup() { mRadios.clear(); }

void CRadioGroup::ListenToMessage(SInt32 message, void* parameter) {
  if (message != kYORMItemHitMessage) return;
  if (parameter == nullptr) throw CException("Radio Button not found.", 0);
  auto* chosen = static_cast<CDialogItemRef*>(parameter);
  for (auto& entry : mRadios)
    if (entry.second != chosen) entry.second->SetValue(0);
  mCurrentRadio = chosen;
  chosen->SetValue(1);
}

// The first radio added is turned on even if it arrives off, so the group has a current radio from
// then on. A later radio that arrives on takes over, and one that arrives off changes nothing.
void CRadioGroup::AddRadio(CDialogItemRef* radio) {
  if (radio == nullptr) return;
  radio->AddListener(this);
  // The item ID is the key, so IDs must differ within a group: a second radio with the same ID
  // replaces the first in the map.
  mRadios[radio->GetItemID()] = radio;
  if (radio->GetValue() == 1) {
    // Called directly and not broadcast, so other listeners of the radio are not told about the
    // setup.
    ListenToMessage(kYORMItemHitMessage, radio);
  } else if (mCurrentRadio == nullptr) {
    mCurrentRadio = radio;
    radio->SetValue(1);
    ListenToMessage(kYORMItemHitMessage, radio);
  }
}

SInt32 CRadioGroup::GetCurrentRadioID() const {
  if (mCurrentRadio == nullptr) throw CException("Radio Button not found.", 0);
  return mCurrentRadio->GetItemID();
}

void CRadioGroup::SetCurrentRadioID(SInt32 id) {
  // Choosing the current radio again returns early and sends no message.
  if (mCurrentRadio != nullptr && mCurrentRadio->GetItemID() == id) return;
  for (auto& entry : mRadios) {
    CDialogItemRef* radio = entry.second;
    if (entry.first == id) {
      mCurrentRadio = radio;
      if (radio->GetValue() != 1) {
        radio->SetValue(1);
        radio->BroadcastMessage(kYORMItemHitMessage, radio);
      }
    } else if (radio->GetValue() != 0) {
      radio->SetValue(0);
    }
  }
}
