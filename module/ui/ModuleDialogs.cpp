#include "module/ui/ModuleDialogs.h"

#include "dialogs/URegistrar.h"
#include "dialogs/XDialogBoss.h"
#include "module/ui/CNameDialogs.h"
#include "module/ui/CPrefsDialog.h"
#include "module/ui/CStyleDialog.h"

void RegisterModuleDialogs() {
  // The host-bound modal boss ('xbs1') that holds each of them.
  TXDialogBossRegistrar<XModalDialogBoss>::Register();
  TRegistrar<CNameDialog>::Register();
  TRegistrar<CNameStyleDialog>::Register();
  TRegistrar<CPrefsDialog>::Register();
  TRegistrar<CStyleDialog>::Register();
}
