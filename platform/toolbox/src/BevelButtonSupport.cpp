// Bevel button content and alignment calls, and the system resource map.
#include "toolbox/Controls.h"

// Hands bevel button content on to the control's data under the bevel content tag, while the two
// alignment calls only check the control and answer noErr or paramErr.
OSErr SetBevelButtonContentInfo(ControlRef inButton, ControlButtonContentInfo* inContent) {
  // Null is tested before IsValidControlHandle, so that call gets a non-null control.
  if (inButton == nullptr || inContent == nullptr || !IsValidControlHandle(inButton)) return paramErr;
  return OSErr(SetControlData(inButton, 0, kControlBevelButtonContentTag, sizeof(ControlButtonContentInfo),
                              inContent));
}

OSErr SetBevelButtonTextAlignment(ControlRef inButton, SInt16, SInt16) {
  return inButton != nullptr && IsValidControlHandle(inButton) ? noErr : paramErr;
}

OSErr SetBevelButtonGraphicAlignment(ControlRef inButton, SInt16, SInt16, SInt16) {
  return inButton != nullptr && IsValidControlHandle(inButton) ? noErr : paramErr;
}

SInt16 LMGetSysMap() { return 0; }
