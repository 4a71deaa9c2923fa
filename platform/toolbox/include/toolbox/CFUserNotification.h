// User notifications of the Core Foundation stand-in.  There is no screen
// to show an alert on: CFUserNotificationDisplayAlert writes the alert to
// standard error, records it (tests read the record through
// toolbox/testing_cf.h) and answers at once as if the user had pressed the
// default button, unless a test has queued another answer.
#pragma once

#include "toolbox/CoreFoundation.h"

enum : CFOptionFlags {
  kCFUserNotificationStopAlertLevel = 0,
  kCFUserNotificationNoteAlertLevel = 1,
  kCFUserNotificationCautionAlertLevel = 2,
  kCFUserNotificationPlainAlertLevel = 3,
};

enum : CFOptionFlags {
  kCFUserNotificationDefaultResponse = 0,
  kCFUserNotificationAlternateResponse = 1,
  kCFUserNotificationOtherResponse = 2,
  kCFUserNotificationCancelResponse = 3,
};

enum : CFOptionFlags { kCFUserNotificationNoDefaultButtonFlag = 1u << 5 };

// Shows an alert with a header, a message and up to three buttons (a null
// default button title means "OK").  Answers 0 and the button pressed in
// *responseFlags (which may be null).
SInt32 CFUserNotificationDisplayAlert(CFTimeInterval timeout, CFOptionFlags flags, CFURLRef iconURL,
                                      CFURLRef soundURL, CFURLRef localizationURL,
                                      CFStringRef alertHeader, CFStringRef alertMessage,
                                      CFStringRef defaultButtonTitle,
                                      CFStringRef alternateButtonTitle,
                                      CFStringRef otherButtonTitle, CFOptionFlags* responseFlags);
