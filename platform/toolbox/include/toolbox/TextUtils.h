// Comparison of Pascal strings of Mac Roman text.
#pragma once

#include "toolbox/MacTypes.h"

// True when the two strings are equal.  Without caseSensitive, upper and
// lower case letters (Mac Roman's accented ones included) compare equal;
// without diacSensitive, an accented letter equals its base letter
// ("Élan" equals "elan" when neither is asked for).
Boolean EqualString(ConstStr255Param str1, ConstStr255Param str2, Boolean caseSensitive, Boolean diacSensitive);
