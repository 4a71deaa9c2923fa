#include "toolbox/TextUtils.h"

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
