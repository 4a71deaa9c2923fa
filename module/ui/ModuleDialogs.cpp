/*
 * Adds four dialog classes to the class registry, which must be done before one is made from its
 * id.
 */
#include "module/ui/ModuleDialogs.h"

#include "dialogs/URegistrar.h"
#include "module/ui/CNameDialogs.h"
#include "module/ui/CPrefsDialog.h"
#include "module/ui/CStyleDialog.h"

void RegisterModuleDialogs() {
  TRegistrar<CNameDialog>::Register();
  TRegistrar<CNameStyleDialog>::Register();
  TRegistrar<CPrefsDialog>::Register();
  TRegistrar<CStyleDialog>::Register();
}
