#include "JobEnd.h"

#include <cstring>

#include "toolbox/ProgressWatch.h"

namespace zpagora {

namespace {

extern "C" void RequestEnd(int signal) { TBRequestEnd(signal); }

}  // namespace

void InstallSignalHandler(int signal, void (*handler)(int), int flags) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal, &action, nullptr);
}

void CatchEndSignals() {
  // Reset as it is taken: the next signal of the kind has its default
  // action, which ends the program at once.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) InstallSignalHandler(signal, &RequestEnd, SA_RESETHAND);
}

void EndIfAsked(const std::vector<std::string>& written) {
  const SInt32 signal = TBEndRequested();
  if (signal == 0) return;
  std::string names;
  for (const std::string& w : written) names += (names.empty() ? "" : ", ") + w;
  throw Ended{int(signal), names};
}

}  // namespace zpagora
