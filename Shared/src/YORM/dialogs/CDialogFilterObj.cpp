/*
 * Turns key presses in a modal dialog into item hits while a filter object exists. Each object
 * puts itself at the head of a chain when built and leaves it when destroyed, and the static
 * callback serves only the head. An event goes first to filterSelf and, if that declines, to
 * ModalFilter, which handles command keys, Return, Enter, Escape and Tab. Shortcuts are packed
 * records in a handle, and their letters are read from the control titles when a command key is
 * pressed.
 */
#include "dialogs/CDialogFilterObj.h"

#include <cstring>

#include "dialogs/DialogItemUtils.h"
#include "dialogs/MemoryUtils.h"
#include "foundation/CException.h"
#include "foundation/DrawingGuards.h"
#include "toolbox/Memory.h"
#include "toolbox/TextUtils.h"

namespace {

// The newest filter object; each keeps the one made before it.
CDialogFilterObj* sCurrent = nullptr;

enum : UInt16 { kCommandKey = 0x0100, kShiftKey = 0x0200 };
enum : UInt8 { kEnter = 3, kTab = 9, kReturn = 13, kEscape = 27 };

UInt8 Upper(UInt8 c) {
  UppercaseText(reinterpret_cast<Ptr>(&c), 1, smCurrentScript);
  return c;
}

// The control kinds have consecutive type codes, so one range test covers them; text and picture
// items fall outside it.
bool IsControlType(short type) { return type >= kButtonDialogItem && type <= kResourceControlDialogItem; }

short ItemType(DialogRef dialog, short item) {
  DialogItemType type = 0;
  Handle handle = nullptr;
  Rect r;
  GetDialogItem(dialog, item, &type, &handle, &r);
  return type;
}

// Tab and Shift-Tab: the field selected, or 0.
short MoveFocus(DialogRef dialog, UInt16 modifiers) {
  return (modifiers & kShiftKey) ? SelectPreviousDEdit(dialog) : SelectNextDEdit(dialog);
}

}  // namespace

CDialogFilterObj::CDialogFilterObj()
    : mFilterUPP(NewModalFilterUPP(&CDialogFilterObj::ModalFilterProc)),
      // Through the generic function type, which converts to and from any.
      mFilterProc(reinterpret_cast<ProcPtr>(reinterpret_cast<void (*)()>(&CDialogFilterObj::ModalFilterProc))),
      mShortCuts(NewHandle(0)),
      mPrevious(sCurrent) {
  if (mShortCuts == nullptr) throw CException("CDialogFilterObj: out of memory", memFullErr);
  // Done last, so a failed allocation leaves the chain as it was.
  sCurrent = this;
}

CDialogFilterObj::~CDialogFilterObj() {
  DisposeModalFilterUPP(mFilterUPP);
  if (mShortCuts != nullptr) DisposeHandle(mShortCuts);
  // One that ends out of order is taken out of the chain all the same.
  if (sCurrent == this) {
    sCurrent = mPrevious;
  } else {
    // With C current, then B, then A, destroying B links C to A and leaves C current.
    for (CDialogFilterObj* f = sCurrent; f != nullptr; f = f->mPrevious) {
      if (f->mPrevious == this) {
        f->mPrevious = mPrevious;
        break;
      }
    }
  }
}

CDialogFilterObj* CDialogFilterObj::Current() { return sCurrent; }

void CDialogFilterObj::AttachCommmandKeyShortCut(short item) {
  TCommandKeyShortCut entry;
  // A zero key marks a record whose title has not been read yet.
  BlockClear(&entry, sizeof entry);
  entry.item = item;
  const OSErr err = PtrAndHand(&entry, mShortCuts, Size(sizeof entry));
  if (err != noErr) throw CException("CDialogFilterObj::AttachCommmandKeyShortCut(): out of memory", err);
}

SInt32 CDialogFilterObj::CountShortCuts() const {
  return SInt32(GetHandleSize(mShortCuts) / Size(sizeof(TCommandKeyShortCut)));
}

TCommandKeyShortCut CDialogFilterObj::GetShortCut(SInt32 n) const {
  TCommandKeyShortCut entry;
  std::memset(&entry, 0, sizeof entry);
  // An index out of range yields a zeroed record, so its item is 0.
  if (n >= 0 && n < CountShortCuts()) std::memcpy(&entry, *mShortCuts + size_t(n) * sizeof entry, sizeof entry);
  return entry;
}

short CDialogFilterObj::GetShortCutItem(SInt32 n) const { return GetShortCut(n).item; }

Boolean CDialogFilterObj::ModalFilterProc(DialogRef dialog, EventRecord* event, DialogItemIndex* item) {
  CDialogFilterObj* filter = sCurrent;
  if (filter == nullptr || dialog == nullptr || event == nullptr || item == nullptr) return false;
  const CSavePort savePort;
  SetPortDialogPort(dialog);
  // The filters work on a local short, which is copied back whether or not the event was handled.
  short reported = *item;
  bool handled = filter->filterSelf(dialog, *event, reported);
  if (!handled) {
    // Set again because filterSelf may have changed the port.
    SetPortDialogPort(dialog);
    handled = filter->ModalFilter(dialog, *event, reported);
  }
  *item = reported;
  return handled;
}

bool CDialogFilterObj::filterSelf(DialogRef, EventRecord&, short&) { return false; }

bool CDialogFilterObj::ModalFilter(DialogRef dialog, EventRecord& event, short& item) {
  if (event.what != keyDown && event.what != autoKey) return false;
  UInt8 key = Upper(UInt8(event.message & charCodeMask));
  if (event.modifiers & kCommandKey) {
    bool result = false;
    const SInt32 count = CountShortCuts();
    for (SInt32 n = 0; n < count; ++n) {
      TCommandKeyShortCut entry = GetShortCut(n);
      // The title "Save" gives the key 'S', stored for later presses. A control with an empty
      // title keeps 0 and is looked up again next time.
      if (entry.key == 0) {
        const short type = ItemType(dialog, entry.item);
        if (IsControlType(type)) {
          Str255 title;
          GetDControlTitle(dialog, entry.item, title);
          if (title[0] > 0) {
            entry.key = Upper(title[1]);
            entry.type = type;
            std::memcpy(*mShortCuts + size_t(n) * sizeof entry, &entry, sizeof entry);
          }
        }
      }
      // The first enabled match in order of attachment wins; a disabled control is passed over, so
      // a later one with the same letter can still answer.
      if (entry.key != 0 && entry.key == key && GetDControlEnable(dialog, entry.item)) {
        item = entry.item;
        // Clearing the key keeps the tests below from handling it twice: a shortcut on '.' would
        // otherwise be reported as item 2.
        key = 0;
        if (entry.type == kButtonDialogItem) WinkDControl(dialog, entry.item);
        result = true;
        break;
      }
    }
    if (key == kTab) {
      const short moved = MoveFocus(dialog, event.modifiers);
      item = moved;
      return moved != 0 ? true : result;
    }
    // Command-period is the Mac's cancel key; item 2 is reported here even when it is not a
    // button, unlike with Escape.
    if (key == '.') {
      item = 2;
      if (ItemType(dialog, 2) == kButtonDialogItem) WinkDControl(dialog, 2);
      return true;
    }
    return result;
  }
  switch (key) {
    case kReturn:
    case kEnter:
      // If item 1 is disabled or not a button, the key is still consumed and the item number stays
      // as it came in.
      if (ItemType(dialog, 1) == kButtonDialogItem && GetDControlEnable(dialog, 1)) {
        item = 1;
        WinkDControl(dialog, 1);
      }
      return true;
    case kEscape:
      if (ItemType(dialog, 2) == kButtonDialogItem) {
        item = 2;
        WinkDControl(dialog, 2);
      }
      return true;
    case kTab: {
      const short moved = MoveFocus(dialog, event.modifiers);
      // With no field to select, the key is declined and left to the caller.
      if (moved == 0) return false;
      item = moved;
      return true;
    }
    default:
      return false;
  }
}
