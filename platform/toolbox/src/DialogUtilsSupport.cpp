// Appearance, Script Manager and international calls the dialog toolkit's
// utilities use.
#include <cstdio>
#include <cstring>
#include <string>

#include "toolbox/Appearance.h"
#include "toolbox/Dialogs.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Memory.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/TextUtils.h"

// Resets pen, colours and background pattern of the current port, which is why having no port is
// an error.
OSStatus NormalizeThemeDrawingState() {
  if (GetQDGlobalsThePort() == nullptr) return qdParamErr;
  PenNormal();
  ForeColor(blackColor);
  BackColor(whiteColor);
  Pattern white;
  BackPat(GetQDGlobalsWhite(&white));
  return noErr;
}

// ---------------------------------------------------------------------------
// Script Manager and international utilities.

namespace {

// Puts the length in byte 0 and the text after it. One byte can count to 255 at most, so longer
// text is cut there.
void SetPString(Str255 out, const std::string& text) {
  const size_t n = text.size() < 255 ? text.size() : 255;
  out[0] = UInt8(n);
  std::memcpy(out + 1, text.data(), n);
}

// The calendar date of a day count from 1904-01-01.
struct CivilDate {
  SInt32 year;
  SInt32 month;  // 1..12
  SInt32 day;    // 1..31
  SInt32 weekday;  // 0 Sunday
};

// Counts in years that begin on 1 March, so a leap day falls at the end of its year, and in eras
// of 400 years, which always have 146097 days. Day 0 gives era 4, year 303 of the era and day 306
// of that year, which is month index 10, and so 1 January 1904.
CivilDate DateOfDays(SInt32 days1904) {
  // Days from 1970-01-01: 1904-01-01 lies 24107 days before.
  const SInt32 z0 = days1904 - 24107 + 719468;
  // Integer division truncates toward zero; the adjustment makes it round down for negative
  // counts.
  const SInt32 era = (z0 >= 0 ? z0 : z0 - 146096) / 146097;
  const SInt32 doe = z0 - era * 146097;
  const SInt32 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const SInt32 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const SInt32 mp = (5 * doy + 2) / 153;
  CivilDate d;
  d.day = doy - (153 * mp + 2) / 5 + 1;
  // Month index 0 is March, so 10 and 11 are January and February, which belong to the next
  // calendar year; the line below adds it.
  d.month = mp < 10 ? mp + 3 : mp - 9;
  d.year = yoe + era * 400 + (d.month <= 2 ? 1 : 0);
  // 1904-01-01 was a Friday.
  d.weekday = (days1904 % 7 + 5) % 7;
  return d;
}

Intl0Rec& SystemIntl0() {
  static Intl0Rec rec = [] {
    Intl0Rec r{};
    r.decimalPt = '.';
    r.thousSep = ',';
    r.listSep = ';';
    r.currSym1 = '$';
    r.dateOrder = 0;  // month, day, year
    r.shrtDateFmt = 0;
    r.dateSep = '/';
    r.timeCycle = 0xFF;  // 12-hour
    r.timeSep = ':';
    std::memcpy(r.mornStr, " AM", 3);
    std::memcpy(r.eveStr, " PM", 3);
    r.intl0Vers = 0;
    return r;
  }();
  return rec;
}

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

}  // namespace

void NumToString(SInt32 n, Str255 s) { SetPString(s, std::to_string(n)); }

void UppercaseText(Ptr textPtr, SInt16 len, ScriptCode) {
  if (textPtr == nullptr || len <= 0) return;
  Str255 chunk;
  for (SInt16 done = 0; done < len;) {
    // UpperString takes a Pascal string, so the text goes through in pieces of up to 255 bytes and
    // is written back in place: 600 bytes go as 255, 255 and 90.
    const SInt16 n = SInt16(len - done < 255 ? len - done : 255);
    chunk[0] = UInt8(n);
    std::memcpy(chunk + 1, textPtr + done, size_t(n));
    UpperString(chunk, true);
    std::memcpy(textPtr + done, chunk + 1, size_t(n));
    done = SInt16(done + n);
  }
}

// The script argument is ignored; an unknown selector gives 0, the same answer as the system
// font's.
SInt32 GetScriptVariable(SInt16, SInt16 selector) {
  switch (selector) {
    case smScriptSysFond: return 0;
    case smScriptAppFond: return 3;
    case smScriptSmallFondSize: return 10;
    case smScriptSysFondSize: return 12;
    case smScriptAppFondSize: return 12;
    default: return 0;
  }
}

SInt16 LMGetSysFontFam() { return 0; }
SInt16 LMGetSysFontSize() { return 12; }

Handle GetIntlResource(SInt16 theID) {
  if (theID != 0) return nullptr;
  // One handle for the process, as the system keeps its resource; its bytes
  // are the record, which callers may change and put back.
  static Handle h = [] {
    Handle made = NewHandle(sizeof(Intl0Rec));
    // The handle holds a copy, so changes made through it affect later callers of GetIntlResource
    // but not the record SystemIntl0 returns.
    if (made != nullptr) std::memcpy(*made, &SystemIntl0(), sizeof(Intl0Rec));
    return made;
  }();
  return h;
}

void DateString(UInt32 dateTime, SInt8 longFlag, Str255 result, Handle intlHandle) {
  // Whole days since 1904-01-01; even the largest 32-bit time gives 49710, well inside a signed
  // value.
  const CivilDate d = DateOfDays(SInt32(dateTime / 86400u));
  char text[96];
  if (longFlag == shortDate) {
    UInt8 format = 0;
    // The caller's record is read only when its handle is large enough to hold one; otherwise the
    // shared system record supplies the format.
    if (intlHandle != nullptr && *intlHandle != nullptr && GetHandleSize(intlHandle) >= SInt32(sizeof(Intl0Rec)))
      format = reinterpret_cast<Intl0Rec*>(*intlHandle)->shrtDateFmt;
    else if (Handle system = GetIntlResource(0); system != nullptr)
      format = reinterpret_cast<Intl0Rec*>(*system)->shrtDateFmt;
    // Without the century flag only two digits are kept, and padded below, so 1904 shows as 04.
    const SInt32 year = (format & century) ? d.year : d.year % 100;
    std::snprintf(text, sizeof text, (format & mntLdingZ) ? "%02d/" : "%d/", int(d.month));
    const size_t used = std::strlen(text);
    std::snprintf(text + used, sizeof text - used, (format & dayLdingZ) ? "%02d/" : "%d/", int(d.day));
    const size_t used2 = std::strlen(text);
    std::snprintf(text + used2, sizeof text - used2, (format & century) ? "%d" : "%02d", int(year));
  } else if (longFlag == abbrevDate) {
    // The precision cuts each name to three letters, as in "Fri, Jan 1, 1904".
    std::snprintf(text, sizeof text, "%.3s, %.3s %d, %d", kDays[d.weekday], kMonths[d.month - 1], int(d.day),
                  int(d.year));
  } else {
    std::snprintf(text, sizeof text, "%s, %s %d, %d", kDays[d.weekday], kMonths[d.month - 1], int(d.day),
                  int(d.year));
  }
  SetPString(result, text);
}

void TimeString(UInt32 dateTime, Boolean wantSeconds, Str255 result, Handle) {
  const UInt32 inDay = dateTime % 86400u;
  const unsigned hour = inDay / 3600u, minute = inDay / 60u % 60u, second = inDay % 60u;
  // Hours 0 and 12 both show as 12: time 0 gives 12:00 AM and 43200 gives 12:00 PM.
  const unsigned shown = hour % 12 == 0 ? 12 : hour % 12;
  char text[32];
  if (wantSeconds)
    std::snprintf(text, sizeof text, "%u:%02u:%02u %s", shown, minute, second, hour < 12 ? "AM" : "PM");
  else
    std::snprintf(text, sizeof text, "%u:%02u %s", shown, minute, hour < 12 ? "AM" : "PM");
  SetPString(result, text);
}

// Reads an optional sign and then digits up to the first other character, so "12ab" gives 12 and
// an empty string 0. Summing in unsigned arithmetic makes an overlong number wrap, and lets
// "-2147483648" through without signed overflow.
void StringToNum(ConstStr255Param s, SInt32* n) {
  UInt32 value = 0;
  bool negative = false;
  SInt32 i = 1;
  if (s[0] >= 1 && (s[1] == '-' || s[1] == '+')) {
    negative = s[1] == '-';
    ++i;
  }
  for (; i <= s[0] && s[i] >= '0' && s[i] <= '9'; ++i) value = value * 10u + UInt32(s[i] - '0');
  *n = SInt32(negative ? 0u - value : value);
}

// ---------------------------------------------------------------------------
// Dialog Manager

void SetPortDialogPort(DialogRef dialog) { SetPortWindowPort(GetDialogWindow(dialog)); }
