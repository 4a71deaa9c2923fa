/*
 * Edits Pascal strings, which hold their length in byte 0 and at most 255 characters after it, and
 * converts numbers, sizes, type codes and dates to and from them. It also edits string lists held
 * in handles: a two-byte count, high byte first, followed by packed Pascal strings. List functions
 * find an entry by walking the lengths before it, check that it lies inside the handle, and store
 * a changed count only after the bytes have been moved. Text that would pass 255 characters is
 * cut.
 */
#include "dialogs/StringUtils.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "toolbox/Memory.h"
#include "toolbox/OSUtils.h"
#include "toolbox/QDText.h"
#include "toolbox/Resources.h"
#include "toolbox/TextUtils.h"

namespace {

constexpr UInt8 kEllipsis = 0xC9;
constexpr OSErr kAbortErr = -27;

// The length byte doubles as the write position; it stops at 255, where one more step would wrap
// it to 0.
void Append(StringPtr destination, const char* text) {
  for (; *text != 0 && destination[0] < 255; ++text) destination[++destination[0]] = UInt8(*text);
}

void SetText(StringPtr destination, const char* text) {
  destination[0] = 0;
  Append(destination, text);
}

}  // namespace

// ---------------------------------------------------------------------------
// Strings

void yorm_pstrcpy(StringPtr destination, ConstStr255Param source) {
  if (destination != source) std::memmove(destination, source, size_t(source[0]) + 1);
}

void yorm_pstrncpy(StringPtr destination, ConstStr255Param source, short n) {
  // A negative n counts as 0, and n never reaches past the source's own length.
  const UInt8 length = UInt8(n < 0 ? 0 : (n < source[0] ? n : source[0]));
  std::memmove(destination + 1, source + 1, length);
  destination[0] = length;
}

void pstrcat(StringPtr destination, ConstStr255Param source) {
  // The source's length is read first: appending a string to itself stops
  // after its own characters.
  const UInt8 length = source[0];
  // With a 255-character source, i can never exceed length; the loop then ends because the
  // destination is full.
  for (UInt8 i = 1; i <= length && destination[0] < 255; ++i) destination[++destination[0]] = source[i];
}

void pstrclr(StringPtr s) { s[0] = 0; }

void pstrdel(StringPtr s, short position, short count) {
  const SInt32 length = s[0];
  if (position < 1 || position > length || count <= 0) return;
  // A count reaching past the end is cut to the characters that remain. For "abcdef", position 3
  // and count 2, the two bytes of "ef" move down and the result is "abef".
  const SInt32 removed = count < length - position + 1 ? count : length - position + 1;
  std::memmove(s + position, s + position + removed, size_t(length - position + 1 - removed));
  s[0] = UInt8(length - removed);
}

// Shortens the string until it fits and returns its final width, measured in the font of the
// current graphics port. Each round drops one character and turns the new last one into an
// ellipsis, so "Hello" becomes "Hel" plus the ellipsis, then "He" plus the ellipsis. A lone
// ellipsis is kept even when it is still too wide.
short pstrdot(StringPtr s, short width) {
  short measured = StringWidth(s);
  while (measured > width && !(s[0] == 1 && s[1] == kEllipsis) && s[0] > 0) {
    s[0] = UInt8(s[0] - 1);
    if (s[0] == 0) s[0] = 1;
    s[s[0]] = kEllipsis;
    measured = StringWidth(s);
  }
  return measured;
}

// Builds the result in a separate buffer, so replaced text is not searched again and matches do
// not overlap: replacing "aa" by "b" in "aaa" gives "ba". The string s needs room for the longer
// result, up to 256 bytes with its length.
void pstrrep(StringPtr s, ConstStr255Param find, ConstStr255Param replace) {
  const SInt32 findLength = find[0];
  if (findLength == 0) return;
  Str255 result;
  result[0] = 0;
  const SInt32 length = s[0];
  for (SInt32 i = 1; i <= length;) {
    // When find is longer than s, this bound is below 1 and the comparison is never made.
    if (i <= length - findLength + 1 && std::memcmp(s + i, find + 1, size_t(findLength)) == 0) {
      pstrcat(result, replace);
      i += findLength;
    } else {
      if (result[0] < 255) result[++result[0]] = s[i];
      ++i;
    }
  }
  yorm_pstrcpy(s, result);
}

// Orders by byte value, without regard to language. When one string begins with the other, the
// shorter comes first: "ab" against "abc" gives -1.
short yorm_pstrcmp(ConstStr255Param a, ConstStr255Param b) {
  const SInt32 shorter = a[0] < b[0] ? a[0] : b[0];
  for (SInt32 i = 1; i <= shorter; ++i)
    if (a[i] != b[i]) return short(SInt32(a[i]) - SInt32(b[i]));
  return short(SInt32(a[0]) - SInt32(b[0]));
}

// Compares no further than the shorter string, so a string equals its own beginning: "abc" and
// "ab" with n = 3 give 0, unlike strncmp.
short yorm_pstrncmp(ConstStr255Param a, ConstStr255Param b, short n) {
  SInt32 limit = n < 0 ? 0 : n;
  if (a[0] < limit) limit = a[0];
  if (b[0] < limit) limit = b[0];
  for (SInt32 i = 1; i <= limit; ++i)
    if (a[i] != b[i]) return short(SInt32(a[i]) - SInt32(b[i]));
  return 0;
}

bool EqualPString(ConstStr255Param a, ConstStr255Param b) {
  if (a[0] != b[0]) return false;
  // UppercaseText works in place, so the comparison without regard to case is made on copies.
  Str255 ua, ub;
  yorm_pstrcpy(ua, a);
  yorm_pstrcpy(ub, b);
  UppercaseText(reinterpret_cast<Ptr>(ua + 1), ua[0], smCurrentScript);
  UppercaseText(reinterpret_cast<Ptr>(ub + 1), ub[0], smCurrentScript);
  return CompareString(ua, ub, nullptr) == 0;
}

// The buffer needs one byte more than the string's length, 256 at most. A zero byte inside the
// string ends the C text early.
void pstrtocstr(ConstStr255Param s, char* c) {
  std::memmove(c, s + 1, s[0]);
  c[s[0]] = 0;
}

SInt32 yorm_cstrlen(const char* c) { return SInt32(std::strlen(c)); }

// ---------------------------------------------------------------------------
// String lists

namespace {

// The byte offset of entry `index` (from 1) of a list handle, or of its end
// for count + 1; -1 when the handle is too short for the entries before it.
SInt32 EntryOffset(Handle list, SInt32 index) {
  const SInt32 size = GetHandleSize(list);
  if (size < 2) return -1;
  const UInt8* bytes = reinterpret_cast<const UInt8*>(*list);
  SInt32 offset = 2;
  for (SInt32 i = 1; i < index; ++i) {
    if (offset >= size) return -1;
    offset += 1 + bytes[offset];
  }
  return offset <= size ? offset : -1;
}

// The count the handle holds, 0 when it holds no count.
SInt32 ListCount(Handle list) {
  if (list == nullptr || *list == nullptr || GetHandleSize(list) < 2) return 0;
  const UInt8* bytes = reinterpret_cast<const UInt8*>(*list);
  // The count is read as signed, so a first byte of 0x80 or more gives a negative count, which the
  // editing functions refuse.
  return SInt16(UInt16(bytes[0] << 8 | bytes[1]));
}

// The handle must already hold two bytes. A count of 300 is stored as 1 and 44.
void SetListCount(Handle list, SInt32 count) {
  UInt8* bytes = reinterpret_cast<UInt8*>(*list);
  bytes[0] = UInt8(UInt32(count) >> 8);
  bytes[1] = UInt8(count);
}

// Whether entry `index` lies wholly inside the handle.
bool EntryInside(Handle list, SInt32 index) {
  const SInt32 offset = EntryOffset(list, index);
  if (offset < 0 || offset >= GetHandleSize(list)) return false;
  // EntryOffset vouches only for the entries before this one; its own length byte could still
  // point past the end.
  return offset + 1 + reinterpret_cast<const UInt8*>(*list)[offset] <= GetHandleSize(list);
}

}  // namespace

short CountIndString(short resourceID) {
  Handle list = GetResource('STR#', resourceID);
  if (list == nullptr) return 0;
  const short count = short(ListCount(list));
  // Releasing frees the list's memory, so a handle to the same resource obtained earlier must not
  // be used after this call.
  ReleaseResource(list);
  return count;
}

short CountIndString(Handle list) { return short(ListCount(list)); }

void GetUpperIndString(Str255 out, short resourceID, short index) {
  GetIndString(out, resourceID, index);
  // The true keeps accents on the capitals.
  UpperString(out, true);
}

void yorm_Get1IndString(Str255 out, short resourceID, short index) {
  out[0] = 0;
  // Makes sure the current file itself holds the list. GetIndString searches from that file
  // onwards and so finds the same one; otherwise the result stays empty.
  Handle list = Get1Resource('STR#', resourceID);
  if (list == nullptr || ResError() != noErr) return;
  GetIndString(out, resourceID, index);
}

// Inserts a string and moves later entries up; it does not replace one, as the version taking a
// resource id does. An index below 1 inserts at the front, and one above the count appends
// directly after the last entry without filling a gap.
void SetIndString(Handle list, short index, ConstStr255Param s) {
  const SInt32 count = ListCount(list);
  // The upper limit leaves room for count + 1 in a signed 16-bit count.
  if (list == nullptr || *list == nullptr || count < 0 || count >= 32767) return;
  const SInt32 end = EntryOffset(list, count + 1);
  if (end < 0) return;  // entries run past the handle: left alone
  if (index > count) {
    // Appended after the last entry: the bytes past it, if any, are not
    // entries, so the new one goes at the end of the entries themselves.
    if (end != GetHandleSize(list)) SetHandleSize(list, end);
    if (MemError() != noErr || PtrAndHand(s, list, SInt32(s[0]) + 1) != noErr) return;
  } else {
    const SInt32 at = EntryOffset(list, index < 1 ? 1 : index);
    if (at < 0 || Munger(list, at, nullptr, 0, s, SInt32(s[0]) + 1) < 0 || MemError() != noErr) return;
  }
  SetListCount(list, count + 1);
}

bool DeleteIndString(Handle list, short index) {
  const SInt32 count = ListCount(list);
  if (index < 1 || index > count || !EntryInside(list, index)) return false;
  const SInt32 at = EntryOffset(list, index);
  const SInt32 length = 1 + reinterpret_cast<const UInt8*>(*list)[at];
  // Munger deletes the range when the replacement has length 0 but a non-null address; with a null
  // address it would change nothing.
  const char nothing = 0;
  Munger(list, at, nullptr, length, &nothing, 0);
  if (MemError() != noErr) return false;
  SetListCount(list, count - 1);
  return true;
}

// Copies the entry and leaves it in the list. When it returns false, out is unchanged.
bool ExtractIndString(Handle list, short index, Str255 out) {
  const SInt32 count = ListCount(list);
  if (index < 1 || index > count || !EntryInside(list, index)) return false;
  const SInt32 at = EntryOffset(list, index);
  yorm_pstrcpy(out, reinterpret_cast<const UInt8*>(*list) + at);
  return true;
}

short FindIndString(short resourceID, ConstStr255Param s) {
  const short count = CountIndString(resourceID);
  Str255 entry;
  // After 32767 a short would wrap to a negative number; the second condition ends the loop then.
  for (short i = 1; i <= count && i > 0; ++i) {
    GetIndString(entry, resourceID, i);
    // Matches byte for byte, so case counts, and the first matching entry wins.
    if (yorm_pstrcmp(entry, s) == 0) return i;
  }
  return 0;
}

// Sorts packed Pascal strings that have no count in front, as GetResourceNameList builds them, in
// the system's text order. Without memory for the working copy the strings keep their order and
// the answer is still noErr.
OSErr StringSort(Handle strings, short count) {
  if (count < 1) return kAbortErr;
  if (strings == nullptr || *strings == nullptr) return noErr;
  Handle copy = strings;
  if (HandToHand(&copy) != noErr || copy == nullptr) return noErr;
  // The entries are raw pointers into the copy, which must stay put while the original is rebuilt
  // from them.
  HLock(copy);
  const UInt8* bytes = reinterpret_cast<const UInt8*>(*copy);
  const SInt32 size = GetHandleSize(copy);
  std::vector<const UInt8*> entries;
  SInt32 offset = 0;
  for (short i = 0; i < count; ++i) {
    if (offset >= size || offset + 1 + bytes[offset] > size) break;  // fewer strings than the count
    entries.push_back(bytes + offset);
    offset += 1 + bytes[offset];
  }
  const SInt32 n = SInt32(entries.size());
  // A Shell sort: 5 strings are compared at distance 2, then 1. The inner loop carries a smaller
  // string back in steps of gap until the one before it is not greater.
  for (SInt32 gap = n / 2; gap > 0; gap /= 2) {
    for (SInt32 i = 0; i + gap < n; ++i) {
      for (SInt32 j = i; j >= 0; j -= gap) {
        if (CompareString(entries[size_t(j)], entries[size_t(j + gap)], nullptr) > 0)
          std::swap(entries[size_t(j)], entries[size_t(j + gap)]);
        else
          break;
      }
    }
  }
  // Emptying the handle first means that bytes past the strings read above are dropped.
  SetHandleSize(strings, 0);
  for (const UInt8* entry : entries) PtrAndHand(entry, strings, SInt32(entry[0]) + 1);
  DisposeHandle(copy);
  return noErr;
}

// ---------------------------------------------------------------------------
// Numbers, sizes, dates and codes

void FloatToString(double value, short decimals, Str255 out) {
  // The text goes through a buffer of its own and is cut to 255
  // characters, so no value overflows the caller's string.
  char text[512];
  const int places = decimals < 0 ? 0 : (decimals > 100 ? 100 : decimals);
  // The # keeps the decimal point even with no decimals, so 5 becomes "5.". The largest double has
  // 309 digits before the point, which with 100 decimals still fits the buffer.
  const int written = std::snprintf(text, sizeof text, "%#*.*f", 1, places, value);
  if (written < 0) text[0] = 0;
  SetText(out, text);
}

void FixedToString(Fixed value, short decimals, Str255 out) { FloatToString(Fix2X(value), decimals, out); }

bool StringToFloat(ConstStr255Param s, double* value) {
  // At most 31 characters are read.
  char text[32];
  const size_t length = s[0] < 31 ? s[0] : 31;
  std::memcpy(text, s + 1, length);
  text[length] = 0;
  // A leading number is enough: "12abc" gives 12. When there is none, value is left alone.
  return std::sscanf(text, "%lf", value) == 1;
}

bool StringToFixed(ConstStr255Param s, Fixed* value) {
  double d = 0;
  if (!StringToFloat(s, &d)) return false;
  // A Fixed counts in 65536ths: 1.5 becomes 98304. 40000 would need 2621440000 and is pinned to
  // the top.
  const double scaled = d * 65536.0;
  // Out of the 32-bit range: pinned to its ends.
  if (!(scaled < 2147483647.0))
    *value = SInt32(0x7FFFFFFF);
  else if (!(scaled > -2147483648.0))
    *value = SInt32(-2147483647 - 1);
  else
    *value = SInt32(scaled);
  return true;
}

// Short codes are padded with spaces and long ones cut to four characters. The bytes are copied in
// memory order, which OSTypeToString reverses without trimming the spaces.
void StringToOSType(ConstStr255Param s, OSType* code) {
  UInt8 bytes[4] = {0x20, 0x20, 0x20, 0x20};
  std::memcpy(bytes, s + 1, s[0] < 4 ? s[0] : 4);
  std::memcpy(code, bytes, 4);
}

void OSTypeToString(OSType code, Str255 out) {
  out[0] = 4;
  std::memcpy(out + 1, &code, 4);
}

void MemToString(UInt32 bytes, Str255 out) {
  if (bytes >= 1048576u) {
    FloatToString(double(bytes) * (1.0 / 1048576.0), 1, out);
    // With one decimal, a final 0 means the text ends in ".0", and both characters go: 2097152
    // bytes give "2 MB", 1572864 give "1.5 MB".
    if (out[0] >= 2 && out[out[0]] == '0') out[0] = UInt8(out[0] - 2);
    Append(out, " MB");
  } else if (bytes >= 1024u) {
    // The shift drops the remainder, so 2047 bytes show as "1 K".
    NumToString(SInt32(bytes >> 10), out);
    Append(out, " K");
  } else {
    NumToString(SInt32(bytes), out);
    Append(out, " B");
  }
}

// Writes the date, a space and the time without seconds. The extra flags take effect only for the
// short form, by changing the shared system format record for the length of the call.
void DateToString(UInt32 seconds, Str255 out, UInt8 shortDateFlags, SInt8 form) {
  Handle intl = nullptr;
  UInt8 savedFormat = 0;
  if (form == shortDate) {
    intl = GetIntlResource(0);
    if (intl != nullptr && *intl != nullptr && GetHandleSize(intl) >= SInt32(sizeof(Intl0Rec))) {
      Intl0Rec* rec = reinterpret_cast<Intl0Rec*>(*intl);
      savedFormat = rec->shrtDateFmt;
      rec->shrtDateFmt = UInt8(rec->shrtDateFmt | shortDateFlags);
    } else {
      // Null selects the system's default formats and also skips the restoring step below.
      intl = nullptr;
    }
  }
  Str255 time;
  DateString(seconds, form, out, intl);
  TimeString(seconds, false, time, intl);
  // The record is shared, so its old format must go back. The handle is dereferenced afresh
  // because the formatting calls may have moved it.
  if (intl != nullptr) reinterpret_cast<Intl0Rec*>(*intl)->shrtDateFmt = savedFormat;
  Append(out, " ");
  pstrcat(out, time);
}

void CurrentDateToString(Str255 out, UInt8 shortDateFlags, SInt8 form) {
  UInt32 now = 0;
  // The clock counts seconds from the start of 1904, the form in which DateToString takes its
  // date.
  GetDateTime(&now);
  DateToString(now, out, shortDateFlags, form);
}
