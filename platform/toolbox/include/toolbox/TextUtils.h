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

// ---------------------------------------------------------------------------
// Script Manager and international utilities the dialog toolkit uses.

// The decimal text of n ("-12").
void NumToString(SInt32 n, Str255 s);
// The number of a decimal text: an optional sign, then digits; reading stops
// at the first other character (the value so far, wrapping in 32 bits).
void StringToNum(ConstStr255Param s, SInt32* n);
// Upper-cases `len` bytes of Mac Roman text in place (diacriticals kept).
void UppercaseText(Ptr textPtr, SInt16 len, ScriptCode script);
// Script variables: the system and application fonts and sizes.
enum : SInt16 {
  smScriptSysFond = 12,
  smScriptAppFond = 14,
  smScriptSmallFondSize = 82,
  smScriptSysFondSize = 84,
  smScriptAppFondSize = 86,
};
// The font numbers and sizes of the stand-in: system font 0 at 12, the
// application font 3 (DejaVu Sans) at 12, small size 10; 0 for other
// selectors.
SInt32 GetScriptVariable(SInt16 script, SInt16 selector);
// The low-memory system font family (0) and size (12).
SInt16 LMGetSysFontFam();
SInt16 LMGetSysFontSize();

// The number and date format record ('itl0', id 0): only the short-date
// format byte is read by this system.  Bits of shrtDateFmt: century 0x80,
// month with a leading zero 0x40, day with a leading zero 0x20.
struct Intl0Rec {
  UInt8 decimalPt, thousSep, listSep, currSym1, currSym2, currSym3;
  UInt8 currFmt;
  UInt8 dateOrder;
  UInt8 shrtDateFmt;
  UInt8 dateSep;
  UInt8 timeCycle;
  UInt8 timeFmt;
  UInt8 mornStr[4];
  UInt8 eveStr[4];
  UInt8 timeSep;
  UInt8 time1Suff, time2Suff, time3Suff, time4Suff, time5Suff, time6Suff, time7Suff, time8Suff;
  UInt8 metricSys;
  SInt16 intl0Vers;
};
enum : UInt8 { century = 0x80, mntLdingZ = 0x40, dayLdingZ = 0x20 };
// The system's record of that id: a handle the system keeps (US format:
// month/day/year, 12-hour time), or null for another id.
Handle GetIntlResource(SInt16 theID);
enum : SInt8 { shortDate = 0, longDate = 1, abbrevDate = 2 };
// The date of `dateTime` (seconds since 1904, local time) in the form:
// short "3/7/26" (with the format bits of `intlHandle`'s record, or of the
// system's when null), long "Saturday, March 7, 2026", abbreviated
// "Sat, Mar 7, 2026".
void DateString(UInt32 dateTime, SInt8 longFlag, Str255 result, Handle intlHandle);
// The time, "9:05 AM" or with seconds "9:05:30 AM".
void TimeString(UInt32 dateTime, Boolean wantSeconds, Str255 result, Handle intlHandle);
