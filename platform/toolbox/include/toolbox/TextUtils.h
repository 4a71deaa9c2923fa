// Comparison of Pascal strings of Mac Roman text.
#pragma once

#include "toolbox/MacTypes.h"

// True when the two strings are equal.  Without caseSensitive, upper and
// lower case letters (Mac Roman's accented ones included) compare equal;
// without diacSensitive, an accented letter equals its base letter
// ("Élan" equals "elan" when neither is asked for).
Boolean EqualString(ConstStr255Param str1, ConstStr255Param str2, Boolean caseSensitive, Boolean diacSensitive);

// Upper-cases a Pascal string in place: a–z and Mac Roman's lower-case
// accented letters become their capitals (é becomes É).  Without
// diacSensitive the marks go too (é becomes E).  Bytes without a case pair
// stay as they are.
void UpperString(Str255 theString, Boolean diacSensitive);

// Orders two Pascal strings as a sorted list shows them: -1 when aStr comes
// first, 1 when bStr does, 0 only when they are the same text.  Letters
// compare by their base letter first, case and marks aside ("apple" before
// "Banana", "élan" before "f"); of two strings one of which begins the
// other, the shorter comes first; only between texts equal so far does an
// unmarked letter come before a marked one, and then a capital before its
// lower-case form.  The itl2 handle of the international resources is
// accepted and not used: the stand-in has one sort order.
SInt16 CompareString(ConstStr255Param aStr, ConstStr255Param bStr, Handle itl2Handle);
