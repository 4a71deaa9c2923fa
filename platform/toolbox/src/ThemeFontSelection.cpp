// Theme font selection and fixed-point font metrics of the current port.
#include "toolbox/Appearance.h"
#include "toolbox/QDText.h"

// Applies a theme font to the current port by looking up its name and then its number, and reports
// the port's font measurements as fixed-point values.
OSStatus UseThemeFont(ThemeFontID inFontID, ScriptCode inScript) {
  if (inFontID == kThemeCurrentPortFont) return noErr;
  Str255 name{};
  SInt16 size = 0;
  Style face = normal;
  const OSStatus err = GetThemeFont(inFontID, inScript, name, &size, &face);
  if (err != noErr) return err;
  SInt16 number = 0;
  GetFNum(name, &number);
  TextFont(number);
  TextSize(size);
  TextFace(face);
  return noErr;
}

void FontMetrics(FMetricRec* theMetrics) {
  if (theMetrics == nullptr) return;
  FontInfo info{};
  GetFontInfo(&info);
  // Converts to 16.16 fixed point, so 10 becomes 655360; the cast widens before multiplying.
  theMetrics->ascent = Fixed(info.ascent) * 65536;
  theMetrics->descent = Fixed(info.descent) * 65536;
  theMetrics->leading = Fixed(info.leading) * 65536;
  theMetrics->widMax = Fixed(info.widMax) * 65536;
  theMetrics->wTabHandle = nullptr;
}
