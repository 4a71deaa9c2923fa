/*
 * Supplies three functions to the colour values through one hook record: a book lookup, a
 * single-pixel CMYK match and a Lab conversion. InstallColourValueServices must run before the
 * colour values can reach them.
 */
#include "colour/ColourValueServices.h"

#include "colour/ColorServices.h"
#include "colour/ColorSyncCMM.h"
#include "colour/ColourBooks.h"
#include "pixels/CColorInfo.h"

namespace {

// On a miss, numbers and lab keep what the caller had in them.
bool FindInBook(SInt32 book, const unsigned char key[8], double numbers[4], bool* lab) {
  const SColourBookEntry* e = FindInColourBook(book, key);
  if (!e) return false;
  for (int i = 0; i < 4; ++i) numbers[i] = e->numbers[i];
  *lab = ColourBookIsLab(book);
  return true;
}

// One pixel of ink amounts through the shared CMYK-to-RGB world.
bool MatchCMYKToRGB(const unsigned char inks[4], unsigned char rgb[3]) {
  if (!ColorSyncPresent()) return false;
  // Makes the shared world if there is none yet; the null test below catches a failed attempt.
  BoinkCMYKRGBColorSyncWorld();
  if (!gCMYKRGBWorld) return false;
  // The match works on local copies, so rgb changes only after it succeeds.
  unsigned char in[4] = {inks[0], inks[1], inks[2], inks[3]};
  unsigned char out[3] = {0, 0, 0};
  CMBitmap src = {reinterpret_cast<char*>(in), 1, 1, 4, 32, cmCMYK32Space, 0, 0};
  CMBitmap dst = {reinterpret_cast<char*>(out), 1, 1, 3, 24, cmRGB24Space, 0, 0};
  if (CWMatchBitmap(gCMYKRGBWorld, &src, nullptr, nullptr, &dst) != noErr) return false;
  rgb[0] = out[0], rgb[1] = out[1], rgb[2] = out[2];
  return true;
}

void LabToRGB(unsigned char L, unsigned char a, unsigned char b, unsigned char rgb[3]) {
  ColorServices::LAB2RGB(L, a, b, &rgb[0], &rgb[1], &rgb[2]);
}

}  // namespace

void InstallColourValueServices() {
  const ColourValueHooks hooks = {FindInBook, MatchCMYKToRGB, LabToRGB};
  SetColourValueHooks(&hooks);
}
