// Appearance Manager calls the dialog toolkit's utilities use.
#include "toolbox/Appearance.h"
#include "toolbox/Quickdraw.h"

OSStatus NormalizeThemeDrawingState() {
  if (GetQDGlobalsThePort() == nullptr) return qdParamErr;
  PenNormal();
  ForeColor(blackColor);
  BackColor(whiteColor);
  Pattern white;
  BackPat(GetQDGlobalsWhite(&white));
  return noErr;
}
