// Length-prefixed (Pascal) and zero-terminated strings, string lists
// ('STR#' resources and handles: a 16-bit count, then the strings back to
// back, numbered from 1), and numbers, sizes, dates and codes as text.  A
// length-prefixed string never holds more than 255 characters; what does not
// fit is dropped.
#pragma once

#include "toolbox/MacTypes.h"

void yorm_pstrcpy(StringPtr destination, ConstStr255Param source);
void yorm_pstrncpy(StringPtr destination, ConstStr255Param source, short n);
void pstrcat(StringPtr destination, ConstStr255Param source);
void pstrclr(StringPtr s);
// Removes `count` characters from `position` (from 1); a range reaching
// past the end removes up to the end.
void pstrdel(StringPtr s, short position, short count);
// Shortens the string with an ellipsis until it is no wider than `width`
// pixels in the current port's font; answers the last width measured.
short pstrdot(StringPtr s, short width);
// Replaces every occurrence of `find` by `replace`; an empty `find`
// changes nothing.
void pstrrep(StringPtr s, ConstStr255Param find, ConstStr255Param replace);
short yorm_pstrcmp(ConstStr255Param a, ConstStr255Param b);
short yorm_pstrncmp(ConstStr255Param a, ConstStr255Param b, short n);
bool EqualPString(ConstStr255Param a, ConstStr255Param b);
void pstrtocstr(ConstStr255Param s, char* c);
SInt32 yorm_cstrlen(const char* c);

short CountIndString(short resourceID);
short CountIndString(Handle list);
void GetUpperIndString(Str255 out, short resourceID, short index);
void yorm_Get1IndString(Str255 out, short resourceID, short index);
void SetIndString(Handle list, short index, ConstStr255Param s);
bool DeleteIndString(Handle list, short index);
bool ExtractIndString(Handle list, short index, Str255 out);
short FindIndString(short resourceID, ConstStr255Param s);
// Sorts `count` strings packed back to back in the handle; abortErr for a
// count below 1.
OSErr StringSort(Handle strings, short count);

void FloatToString(double value, short decimals, Str255 out);
void FixedToString(Fixed value, short decimals, Str255 out);
bool StringToFloat(ConstStr255Param s, double* value);
bool StringToFixed(ConstStr255Param s, Fixed* value);
void StringToOSType(ConstStr255Param s, OSType* code);
void OSTypeToString(OSType code, Str255 out);
void MemToString(UInt32 bytes, Str255 out);
void DateToString(UInt32 seconds, Str255 out, UInt8 shortDateFlags, SInt8 form);
void CurrentDateToString(Str255 out, UInt8 shortDateFlags, SInt8 form);
