// Event filters of modal dialogs and alerts.  A filter object keeps the
// filter procedure handed to the Dialog Manager (or to the host's alert
// service) and the items that answer to a Command-key shortcut.  Filters
// nest: the newest filter object that still exists is the current one.
#pragma once

#include "toolbox/MacTypes.h"

class CDialogFilterObj {
public:
  CDialogFilterObj();
  virtual ~CDialogFilterObj();
  CDialogFilterObj(const CDialogFilterObj&) = delete;
  CDialogFilterObj& operator=(const CDialogFilterObj&) = delete;

  // Registers `item` for a Command-key shortcut: a 6-byte entry, cleared,
  // then holding the item number, is appended to the shortcut handle.
  // Throws CException when there is no memory for it.
  void AttachCommmandKeyShortCut(short item);

  // The filter procedure to hand to the Dialog Manager or the host.
  ProcPtr GetFilterProc() const { return mFilterProc; }
  // The shortcut entries: their number, and the item of entry n (from 0;
  // 0 past the end).
  SInt32 CountShortCuts() const;
  short GetShortCutItem(SInt32 n) const;

  // The filter object whose procedure runs now (the newest one), or null.
  static CDialogFilterObj* Current();

private:
  // The procedure, called with the dialog, the event and the address of the
  // item hit.  Until the Dialog Manager's event records exist it handles no
  // event itself: it answers false, so the Dialog Manager treats every
  // event in its usual way.
  static Boolean FilterProc(void* dialog, void* event, SInt16* item);

  ProcPtr mFilterProc;
  Handle mShortCuts;
  CDialogFilterObj* mPrevious;
};

// One 6-byte shortcut entry.
struct TCommandKeyShortCut {
  SInt16 item;
  SInt16 reserved[2];
};
static_assert(sizeof(TCommandKeyShortCut) == 6, "a shortcut entry is 6 bytes");
