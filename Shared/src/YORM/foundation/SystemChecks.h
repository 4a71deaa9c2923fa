// Questions about the running system that the toolkit asks everywhere.
#pragma once

#include "toolbox/MacTypes.h"

namespace util {

// True on system 10.0 or later: Gestalt 'sysv', taken as a signed 16-bit
// value, above 0x0FFF (a failing call counts as 0).
bool IsMacOSX();
// True unless the appearance theme is the classic platinum one.
bool DrawingWithAqua();
// The Carbon version (Gestalt 'cbon', low 16 bits as a signed value), 0 when
// the call fails.
SInt16 GetCarbonVersion();

}  // namespace util
