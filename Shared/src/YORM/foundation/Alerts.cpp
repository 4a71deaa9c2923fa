#include "foundation/Alerts.h"

#include <atomic>

#include "toolbox/CoreFoundation.h"

namespace {
std::atomic<UInt32> gMessagesShown{0};
}  // namespace

void ShowMessage(const std::string& text, SInt32) {
  gMessagesShown.fetch_add(1, std::memory_order_relaxed);
  // The text is in the system's encoding (Mac Roman), where every byte is a
  // character, so the string can always be made; the message stops at a
  // zero byte, as a C string does.
  CFStringRef message = CFStringCreateWithCString(nullptr, text.c_str(), CFStringGetSystemEncoding());
  CFOptionFlags response = 0;
  CFUserNotificationDisplayAlert(0, kCFUserNotificationStopAlertLevel, nullptr, nullptr, nullptr,
                                 CFSTR("Zelvo Orvell Error Alert"), message, nullptr, nullptr,
                                 nullptr, &response);
  if (message != nullptr) CFRelease(message);
}

UInt32 MessagesShown() { return gMessagesShown.load(std::memory_order_relaxed); }

namespace util {

void ErrorAlert(const std::string& text) { ShowMessage(text, 0); }

void MessageAlert(const std::string& text) { ShowMessage(text, 0); }

bool QuestionAlert(const std::string& text) {
  ShowMessage(text, 0);
  return false;
}

}  // namespace util
