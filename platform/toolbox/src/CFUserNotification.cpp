// User notification alerts: recorded, written to standard error, and
// answered at once (see toolbox/CFUserNotification.h).
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "CFInternal.h"
#include "toolbox/testing_cf.h"

namespace {

// Stands in for the system's alert panel: a call never waits for a user but takes its answer from
// a queue filled beforehand. All state sits in one shared NotificationState, made on first use. A
// test queues responses, runs the code that raises alerts, then looks at the captured records.
// ResetCFKnobs puts the starting state back between tests.
struct NotificationState {
  std::mutex lock;
  std::vector<tbtest::NotificationRecord> records;
  std::deque<CFOptionFlags> responses;
  bool echo = true;
};

NotificationState& State() {
  // Never deleted, so it can still be used while static objects are being destroyed at exit.
  static auto* sState = new NotificationState;
  return *sState;
}

const char* LevelName(CFOptionFlags flags) {
  // The level is kept in the low two bits; masking stops the other option bits from changing the
  // name.
  switch (flags & 3) {
    case kCFUserNotificationStopAlertLevel: return "stop";
    case kCFUserNotificationNoteAlertLevel: return "note";
    case kCFUserNotificationCautionAlertLevel: return "caution";
    default: return "plain";
  }
}

}  // namespace

SInt32 CFUserNotificationDisplayAlert(CFTimeInterval timeout, CFOptionFlags flags, CFURLRef iconURL,
                                      CFURLRef soundURL, CFURLRef, CFStringRef alertHeader,
                                      CFStringRef alertMessage, CFStringRef defaultButtonTitle,
                                      CFStringRef alternateButtonTitle,
                                      CFStringRef otherButtonTitle, CFOptionFlags* responseFlags) {
  tbtest::NotificationRecord record;
  record.timeout = timeout;
  record.flags = flags;
  // These flags keep apart a missing argument and an empty one, which the text alone may not show.
  record.hasIcon = iconURL != nullptr;
  record.hasSound = soundURL != nullptr;
  record.hasHeader = alertHeader != nullptr;
  record.hasMessage = alertMessage != nullptr;
  record.header = cfimpl::StringToUTF8(alertHeader);
  record.message = cfimpl::StringToUTF8(alertMessage);
  record.defaultButton = defaultButtonTitle ? cfimpl::StringToUTF8(defaultButtonTitle) : "OK";
  record.alternateButton = cfimpl::StringToUTF8(alternateButtonTitle);
  record.otherButton = cfimpl::StringToUTF8(otherButtonTitle);

  NotificationState& state = State();
  // Held to the end, so that records stand in the same order in which their responses were taken.
  std::lock_guard<std::mutex> guard(state.lock);
  CFOptionFlags response = kCFUserNotificationDefaultResponse;
  // With 1 and 2 queued, the first alert gets 1, the second 2 and the third the default response.
  if (!state.responses.empty()) {
    response = state.responses.front();
    state.responses.pop_front();
  }
  record.response = response;
  if (state.echo) {
    std::string buttons = "[" + record.defaultButton + "]";
    if (!record.alternateButton.empty()) buttons += " [" + record.alternateButton + "]";
    if (!record.otherButton.empty()) buttons += " [" + record.otherButton + "]";
    std::fprintf(stderr, "[alert, %s] %s\n%s\n%s\n", LevelName(flags), record.header.c_str(),
                 record.message.c_str(), buttons.c_str());
  }
  // The record is moved from here and must not be read below; response is a separate copy.
  state.records.push_back(std::move(record));
  if (responseFlags != nullptr) *responseFlags = response;
  return 0;
}

namespace tbtest {

void ResetAppearanceKnobs();  // Appearance.cpp

void ResetCFKnobs() {
  {
    // The inner block gives the lock back before the appearance knobs are reset.
    NotificationState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.records.clear();
    state.responses.clear();
    state.echo = true;
  }
  ResetAppearanceKnobs();
}

const std::vector<NotificationRecord>& CapturedNotifications() { return State().records; }

void ClearCapturedNotifications() {
  std::lock_guard<std::mutex> guard(State().lock);
  State().records.clear();
}

void QueueNotificationResponse(CFOptionFlags response) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().responses.push_back(response);
}

void EchoNotifications(bool echo) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().echo = echo;
}

}  // namespace tbtest

namespace cfimpl {
SInt32 LiveObjects();
}

SInt32 tbtest::LiveCFObjectCount() { return cfimpl::LiveObjects(); }
