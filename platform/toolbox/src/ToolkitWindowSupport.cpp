// Window titles from Core Foundation strings, window classes, and the
// theme colours of window text and control backgrounds.
#include <string>

#include "toolbox/Appearance.h"
#include "toolbox/Controls.h"
#include "toolbox/CoreFoundation.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Quickdraw.h"
#include "WindowsInternal.h"

// Sets window titles and classes, and chooses dialog theme colours for windows and controls. Each
// call checks its window or control first and then passes the work to the window or theme
// routines. The colour calls take only the active state from their target, and the colour itself
// goes through SetThemeTextColor or SetThemeBackground.
OSStatus SetWindowTitleWithCFString(WindowRef inWindow, CFStringRef inString) {
  if (!IsValidWindowPtr(inWindow)) return errInvalidWindowPtr;
  Str255 title{};
  if (inString != nullptr &&
      !CFStringGetPascalString(inString, title, 256, kCFStringEncodingMacRoman)) {
    // Characters Mac Roman cannot hold: take the lossy bytes instead.
    const CFIndex n = CFStringGetLength(inString);
    // A Pascal string holds at most 255 bytes, so a title too long for the first conversion is cut
    // here as well.
    UInt8 buffer[255];
    CFIndex used = 0;
    CFStringGetBytes(inString, CFRange{0, n}, kCFStringEncodingMacRoman, '?', false, buffer, 255, &used);
    title[0] = UInt8(used);
    for (CFIndex i = 0; i < used; ++i) title[1 + i] = buffer[i];
  }
  SetWTitle(inWindow, title);
  return noErr;
}

OSStatus HIWindowChangeClass(WindowRef inWindow, WindowClass inWindowClass) {
  if (!IsValidWindowPtr(inWindow)) return errInvalidWindowPtr;
  // Stored before Relayer runs, so the window is placed by its new class.
  inWindow->windowClass = inWindowClass;
  tbwindows::Relayer(inWindow);
  return noErr;
}

OSStatus SetThemeTextColorForWindow(OpaqueWindowPtr* inWindow, Boolean inActive, SInt16 inDepth,
                                    Boolean inColorDev) {
  if (!IsValidWindowPtr(inWindow)) return errInvalidWindowPtr;
  return SetThemeTextColor(inActive ? kThemeTextColorDialogActive : kThemeTextColorDialogInactive,
                           inDepth, inColorDev);
}

OSErr SetUpControlBackground(OpaqueControlRef* inControl, SInt16 inDepth, Boolean inIsColorDevice) {
  // The control is only checked for null; the brush is the same for active and inactive controls.
  if (inControl == nullptr) return paramErr;
  return OSErr(SetThemeBackground(kThemeBrushDialogBackgroundActive, inDepth, inIsColorDevice));
}

OSErr SetUpControlTextColor(OpaqueControlRef* inControl, SInt16 inDepth, Boolean inIsColorDevice) {
  if (inControl == nullptr) return paramErr;
  const bool active = IsControlActive(inControl);
  return OSErr(SetThemeTextColor(active ? kThemeTextColorDialogActive : kThemeTextColorDialogInactive,
                                 inDepth, inIsColorDevice));
}
