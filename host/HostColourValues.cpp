#include "host/HostColourValues.h"

#include "colour/HostColours.h"
#include "host/QZColours.h"

namespace {

bool ColourID(const unsigned char* name, SInt16* id) { return qzutil::getcolorid(name, id); }

bool RGB(SInt16 id, UInt16 rgb[3]) {
  RGBColor c{0, 0, 0};
  if (!qzutil::getrgbfromcolor(id, &c)) return false;
  rgb[0] = c.red, rgb[1] = c.green, rgb[2] = c.blue;
  return true;
}

bool CMYK(SInt16 id, UInt16 cmyk[4]) {
  CMYKC c{0, 0, 0, 0};
  if (!qzutil::getcmykfromcolor(id, &c)) return false;
  cmyk[0] = c.cyan, cmyk[1] = c.magenta, cmyk[2] = c.yellow, cmyk[3] = c.black;
  return true;
}

}  // namespace

void InstallHostColourValues() {
  const HostColourHooks hooks = {ColourID, RGB, CMYK, nullptr};
  SetHostColourHooks(&hooks);
}
