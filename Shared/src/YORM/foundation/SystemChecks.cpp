/*
 * Answers questions about the running system through Gestalt and the appearance theme, asking
 * afresh on each call.
 */
#include "foundation/SystemChecks.h"

#include "toolbox/Appearance.h"
#include "toolbox/CoreFoundation.h"
#include "toolbox/OSUtils.h"

namespace util {

bool IsMacOSX() {
  SInt32 response = 0;
  if (Gestalt(gestaltSystemVersion, &response) != noErr) response = 0;
  // 0x1040 answers true, 0x0922 false.
  return SInt16(UInt16(UInt32(response) & 0xFFFFu)) > 0x0FFF;
}

bool DrawingWithAqua() {
  CFStringRef theme = nullptr;
  if (CopyThemeIdentifier(&theme) != noErr) theme = nullptr;
  const bool platinum =
      theme != nullptr &&
      CFStringCompare(theme, CFSTR("com.apple.theme.appearance.platinum"), 0) == kCFCompareEqualTo;
  if (theme != nullptr) CFRelease(theme);
  // A failed copy leaves theme null and platinum false, so the answer is then true.
  return !platinum;
}

SInt16 GetCarbonVersion() {
  SInt32 response = 0;
  if (Gestalt(gestaltCarbonVersion, &response) != noErr) return 0;
  return SInt16(UInt16(UInt32(response) & 0xFFFFu));
}

}  // namespace util
