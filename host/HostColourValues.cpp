/*
 * Adapts the host's colour look-ups to the hooks that colour management calls, and installs the
 * four functions together as one table.
 */
#include "host/HostColourValues.h"

#include "colour/HostColours.h"
#include "host/QZCall.h"
#include "host/QZColours.h"

namespace {

bool ColourID(const unsigned char* name, SInt16* id) { return qzutil::getcolorid(name, id); }

bool RGB(SInt16 id, UInt16 rgb[3]) {
  RGBColor c{0, 0, 0};
  // Returning before the array is written leaves the caller's values as they were when the look-up
  // fails.
  if (!qzutil::getrgbfromcolor(id, &c)) return false;
  rgb[0] = c.red, rgb[1] = c.green, rgb[2] = c.blue;
  return true;
}

bool CMYK(SInt16 id, UInt16 cmyk[4]) {
  // CMYK follows the same rule: false means the array was not touched.
  CMYKC c{0, 0, 0, 0};
  if (!qzutil::getcmykfromcolor(id, &c)) return false;
  cmyk[0] = c.cyan, cmyk[1] = c.magenta, cmyk[2] = c.yellow, cmyk[3] = c.black;
  return true;
}

// The host's own conversion, for colours whose CMYK the host cannot give.
void RGBToCMYK(const UInt16 rgb[3], UInt16 cmyk[4]) {
  const RGBColor c{rgb[0], rgb[1], rgb[2]};
  QZCall<qzslot::color2_rgb2cmyk>(&c, cmyk);
}

}  // namespace

void InstallHostColourValues() {
  const HostColourHooks hooks = {ColourID, RGB, CMYK, RGBToCMYK};
  SetHostColourHooks(&hooks);
}
