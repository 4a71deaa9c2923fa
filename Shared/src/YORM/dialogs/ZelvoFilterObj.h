// The filter of the module's alerts shown through the host: while the alert
// is up, the host redraws its own windows when they need updating.
#pragma once

#include "dialogs/CDialogFilterObj.h"
#include "toolbox/MacWindows.h"

class ZelvoFilterObj : public CDialogFilterObj {
public:
  // The host's window-update call, installed by the host interface (this
  // layer cannot reach the host itself); without one, update events of
  // other windows are left to the Dialog Manager.
  typedef void (*WindowUpdater)(WindowRef window);
  static void SetWindowUpdater(WindowUpdater updater);

  ZelvoFilterObj();
  ~ZelvoFilterObj() override;

protected:
  bool filterSelf(DialogRef dialog, EventRecord& event, short& item) override;
};
