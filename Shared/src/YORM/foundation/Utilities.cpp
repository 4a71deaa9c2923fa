/*
 * Sounds the system beep through the Toolbox call SysBeep.
 */
#include "foundation/Utilities.h"

#include "toolbox/OSUtils.h"

void Beep() { SysBeep(1); }
