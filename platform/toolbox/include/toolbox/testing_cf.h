// Test knobs of the Core Foundation and Appearance stand-ins (included by
// toolbox/testing.h): the alerts CFUserNotificationDisplayAlert showed and
// the answers it gives, the count of live Core Foundation objects, the
// appearance theme and the cursor on show.
#pragma once

#include <string>
#include <vector>

#include "toolbox/CoreFoundation.h"
#include "toolbox/MacTypes.h"

namespace tbtest {

// Puts the Core Foundation and Appearance knobs back to their defaults: no
// recorded alerts, no queued answers, alerts echoed to standard error, the
// Aqua theme with its accent colours, the default highlight colour, the
// arrow cursor.  Called by tbtest::Reset().
void ResetCFKnobs();

// One alert shown by CFUserNotificationDisplayAlert, texts in UTF-8 (a null
// string records as empty, with the matching has... flag false).
struct NotificationRecord {
  CFTimeInterval timeout = 0;
  CFOptionFlags flags = 0;  // the alert level is flags & 3
  bool hasIcon = false;
  bool hasSound = false;
  bool hasHeader = false;
  bool hasMessage = false;
  std::string header;
  std::string message;
  std::string defaultButton;    // "OK" when no title was given
  std::string alternateButton;  // empty when there is none
  std::string otherButton;
  CFOptionFlags response = 0;   // what the alert answered
};
const std::vector<NotificationRecord>& CapturedNotifications();
void ClearCapturedNotifications();
// The next alerts answer these responses in turn (for instance
// kCFUserNotificationAlternateResponse); with none queued an alert answers
// kCFUserNotificationDefaultResponse.
void QueueNotificationResponse(CFOptionFlags response);
// Whether alerts are also written to standard error (on by default).
void EchoNotifications(bool echo);

// Core Foundation objects made and not yet freed (constant strings and the
// bundles the process keeps are not counted).  Lets a test show that a path
// releases what it made.
SInt32 LiveCFObjectCount();

// ---------------------------------------------------------------------------
// Appearance.

// What CopyThemeIdentifier answers (default "com.apple.theme.appearance.aqua").
void SetThemeIdentifier(const std::string& identifier);
// Whether the theme has accent colours (default true); without them
// GetThemeAccentColors answers appearanceThemeHasNoAccents.
void SetThemeHasAccentColors(bool has);

// The cursor on show.
enum class CursorKind {
  kArrow,        // InitCursor, or the arrow set by SetCursor / SetThemeCursor
  kBlackWhite,   // a Cursor record set by SetCursor
  kColour,       // a colour cursor set by SetCCursor
  kTheme,        // a theme cursor other than the arrow, set by SetThemeCursor
};
struct CursorState {
  CursorKind kind = CursorKind::kArrow;
  SInt32 themeCursor = 0;     // the ThemeCursor of kTheme (0 for the arrow)
  // Image of kBlackWhite and kColour (the colour cursor's 1-bit image):
  // data, mask and hot spot as big-endian bytes, 68 in all.
  std::vector<UInt8> image;
  SInt32 setCount = 0;        // cursor changes since the last reset
};
CursorState CurrentCursor();
// Whether the cursor is hidden (HideCursor and ShowCursor nest).
bool CursorHidden();

}  // namespace tbtest
