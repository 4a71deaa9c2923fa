// The keyboard filter of classic modal dialogs and alerts: Return and Enter
// press the default button (item 1), Escape and Command-period the cancel
// button (item 2), Tab and Shift-Tab move between the edit fields, and
// Command with the first letter of an attached button's title presses that
// button.  Subclasses handle events first through filterSelf.
//
// The filter procedure serves the newest filter object that still exists
// (filters live on the stack of the dialog or alert they serve); without
// one it lets every event pass.
#pragma once

#include "toolbox/Dialogs.h"
#include "toolbox/Events.h"
#include "toolbox/MacTypes.h"

// One shortcut entry, 6 bytes: the upper-cased first character of the
// button's title (0 until learned), a zero byte, the item and the item type
// found when the key was learned.
struct TCommandKeyShortCut {
  UInt8 key;
  UInt8 zero;
  SInt16 item;
  SInt16 type;
};
static_assert(sizeof(TCommandKeyShortCut) == 6, "a shortcut entry is 6 bytes");

class CDialogFilterObj {
public:
  CDialogFilterObj();
  virtual ~CDialogFilterObj();
  CDialogFilterObj(const CDialogFilterObj&) = delete;
  CDialogFilterObj& operator=(const CDialogFilterObj&) = delete;

  // Registers `item` for a Command-key shortcut; its key is learned from
  // the button's title on first use.  Throws CException without memory.
  void AttachCommmandKeyShortCut(short item);

  // The filter procedure to hand to the Dialog Manager or the host.
  ProcPtr GetFilterProc() const { return mFilterProc; }
  ModalFilterUPP GetFilterUPP() const { return mFilterUPP; }
  // The shortcut entries: their number, and entry n (from 0; a cleared
  // entry past the end).
  SInt32 CountShortCuts() const;
  short GetShortCutItem(SInt32 n) const;
  TCommandKeyShortCut GetShortCut(SInt32 n) const;

  // The filter object whose procedure runs now (the newest one), or null.
  static CDialogFilterObj* Current();

  // The procedure: the subclass's filterSelf first, then the key table,
  // each with the dialog's port current; the caller's port is put back.
  static Boolean ModalFilterProc(DialogRef dialog, EventRecord* event, DialogItemIndex* item);

protected:
  // Whether the subclass handled the event (the base handles none).
  virtual bool filterSelf(DialogRef dialog, EventRecord& event, short& item);
  bool ModalFilter(DialogRef dialog, EventRecord& event, short& item);

private:
  ModalFilterUPP mFilterUPP;
  ProcPtr mFilterProc;
  Handle mShortCuts;
  CDialogFilterObj* mPrevious;
};
