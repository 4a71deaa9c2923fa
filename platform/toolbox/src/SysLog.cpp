// The system log: lines go to syslog(3); tests may capture them instead.
#include <syslog.h>

#include "toolbox/OSUtils.h"
#include "toolbox/testing.h"

namespace {
bool sCapture = false;
std::vector<tbtest::LogLine>& Captured() {
  static std::vector<tbtest::LogLine> lines;
  return lines;
}
}  // namespace

void SystemLog(int priority, const char* text) {
  if (!text) text = "";
  if (sCapture) {
    Captured().push_back({priority, text});
    return;
  }
  syslog(priority, "%s", text);
}

namespace tbtest {
void CaptureSystemLog(bool capture) { sCapture = capture; }
const std::vector<LogLine>& CapturedLog() { return Captured(); }
void ClearCapturedLog() { Captured().clear(); }
}  // namespace tbtest
