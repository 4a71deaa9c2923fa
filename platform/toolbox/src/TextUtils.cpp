#include "toolbox/TextUtils.h"
#include <initializer_list>

namespace {

struct Letter {
  unsigned char base;   // the letter without its mark (ASCII), or the byte itself
  unsigned char lower;  // the lower-case form of the byte
};

// For each Mac Roman byte: its base letter and its lower-case form.
const Letter& LetterOf(unsigned char c) {
  static const Letter* table = [] {
    static Letter t[256];
    for (int i = 0; i < 256; ++i) t[i] = {static_cast<unsigned char>(i), static_cast<unsigned char>(i)};
    for (int i = 'A'; i <= 'Z'; ++i) t[i].lower = static_cast<unsigned char>(i + 32);
    // Accented letters: byte, base letter, lower-case byte.
    static const unsigned char kAccented[][3] = {
        {0x80, 'A', 0x8A}, {0x81, 'A', 0x8C}, {0x82, 'C', 0x8D}, {0x83, 'E', 0x8E}, {0x84, 'N', 0x96},
        {0x85, 'O', 0x9A}, {0x86, 'U', 0x9F}, {0x87, 'a', 0x87}, {0x88, 'a', 0x88}, {0x89, 'a', 0x89},
        {0x8A, 'a', 0x8A}, {0x8B, 'a', 0x8B}, {0x8C, 'a', 0x8C}, {0x8D, 'c', 0x8D}, {0x8E, 'e', 0x8E},
        {0x8F, 'e', 0x8F}, {0x90, 'e', 0x90}, {0x91, 'e', 0x91}, {0x92, 'i', 0x92}, {0x93, 'i', 0x93},
        {0x94, 'i', 0x94}, {0x95, 'i', 0x95}, {0x96, 'n', 0x96}, {0x97, 'o', 0x97}, {0x98, 'o', 0x98},
        {0x99, 'o', 0x99}, {0x9A, 'o', 0x9A}, {0x9B, 'o', 0x9B}, {0x9C, 'u', 0x9C}, {0x9D, 'u', 0x9D},
        {0x9E, 'u', 0x9E}, {0x9F, 'u', 0x9F}, {0xAF, 'O', 0xBF}, {0xBF, 'o', 0xBF}, {0xCB, 'A', 0x88},
        {0xCC, 'A', 0x8B}, {0xCD, 'O', 0x9B}, {0xD8, 'y', 0xD8}, {0xD9, 'Y', 0xD8}, {0xE5, 'A', 0x89},
        {0xE6, 'E', 0x90}, {0xE7, 'A', 0x87}, {0xE8, 'E', 0x91}, {0xE9, 'E', 0x8F}, {0xEA, 'I', 0x92},
        {0xEB, 'I', 0x94}, {0xEC, 'I', 0x95}, {0xED, 'I', 0x93}, {0xEE, 'O', 0x97}, {0xEF, 'O', 0x99},
        {0xF1, 'O', 0x98}, {0xF2, 'U', 0x9C}, {0xF3, 'U', 0x9E}, {0xF4, 'U', 0x9D}};
    for (const auto& a : kAccented) t[a[0]] = {a[1], a[2]};
    // Ligatures and letters without a base letter still have a case pair.
    t[0xAE].lower = 0xBE;  // AE
    t[0xCE].lower = 0xCF;  // OE
    return t;
  }();
  return table[c];
}

unsigned char Fold(unsigned char c, bool caseSensitive, bool diacSensitive) {
  if (!diacSensitive) c = LetterOf(c).base;
  if (!caseSensitive) c = LetterOf(c).lower;
  return c;
}

}  // namespace

Boolean EqualString(ConstStr255Param str1, ConstStr255Param str2, Boolean caseSensitive, Boolean diacSensitive) {
  if (str1 == nullptr || str2 == nullptr) return str1 == str2;
  if (str1[0] != str2[0]) return false;
  for (int i = 1; i <= str1[0]; ++i)
    if (Fold(str1[i], caseSensitive, diacSensitive) != Fold(str2[i], caseSensitive, diacSensitive)) return false;
  return true;
}

namespace {

// The capital of each Mac Roman byte: the inverse of the lower-case forms.
unsigned char UpperOf(unsigned char c) {
  static const unsigned char* table = [] {
    static unsigned char t[256];
    for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
    for (int i = 0; i < 256; ++i) {
      const unsigned char lower = LetterOf(static_cast<unsigned char>(i)).lower;
      if (lower != i) t[lower] = static_cast<unsigned char>(i);
    }
    return t;
  }();
  return table[c];
}

// The three levels of the sort order for one byte: the letter (case and
// marks aside), the mark (0 for none), and the case (0 for a capital).
unsigned char PrimaryKey(unsigned char c) { return UpperOf(LetterOf(c).base); }
unsigned char MarkKey(unsigned char c) {
  return LetterOf(c).base == c ? 0 : LetterOf(c).lower;
}
unsigned char CaseKey(unsigned char c) { return (UpperOf(c) == c && LetterOf(c).lower != c) ? 0 : 1; }

SInt16 Sign(int d) { return static_cast<SInt16>(d < 0 ? -1 : d > 0 ? 1 : 0); }

}  // namespace

void UpperString(Str255 theString, Boolean diacSensitive) {
  if (theString == nullptr) return;
  for (int i = 1; i <= theString[0]; ++i) {
    unsigned char c = theString[i];
    if (!diacSensitive) c = LetterOf(c).base;
    theString[i] = UpperOf(c);
  }
}

SInt16 CompareString(ConstStr255Param aStr, ConstStr255Param bStr, Handle /*itl2Handle*/) {
  static const unsigned char kEmpty[1] = {0};
  if (aStr == nullptr) aStr = kEmpty;
  if (bStr == nullptr) bStr = kEmpty;
  const int n = aStr[0] < bStr[0] ? aStr[0] : bStr[0];
  for (unsigned char (*key)(unsigned char) : {PrimaryKey, MarkKey, CaseKey}) {
    for (int i = 1; i <= n; ++i)
      if (key(aStr[i]) != key(bStr[i])) return Sign(int(key(aStr[i])) - int(key(bStr[i])));
    // The letters agree this far: the shorter string comes first.
    if (key == PrimaryKey && aStr[0] != bStr[0]) return Sign(int(aStr[0]) - int(bStr[0]));
  }
  for (int i = 1; i <= n; ++i)
    if (aStr[i] != bStr[i]) return Sign(int(aStr[i]) - int(bStr[i]));
  return 0;
}
