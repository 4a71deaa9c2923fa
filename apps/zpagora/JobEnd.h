// How a zpagora job ends on a signal.  SIGINT, SIGTERM and SIGHUP ask the
// job to end: the work stops where it next looks (the module's progress
// reports, the host's drawing between its bands, a Ghostscript run, which
// is ended at once), removes what it made, and the program says which
// signal ended it and exits with 128 + the signal.  A second signal of the
// same kind ends the program at once.  Every command that works on a
// document (render, ui, composite) ends so.
#pragma once

#include <signal.h>

#include <string>
#include <vector>

namespace zpagora {

// Installs `handler` for `signal` with `flags`, no other signal blocked.
void InstallSignalHandler(int signal, void (*handler)(int), int flags);

// Has SIGINT, SIGTERM and SIGHUP ask the job to end (see above).
void CatchEndSignals();

// The signal that asked the job to end, as an exception that main turns
// into its message and the exit status; `written` names the outputs
// already in place.
struct Ended {
  int signal;
  std::string written;
};

// Throws Ended when a signal asked the job to end.
void EndIfAsked(const std::vector<std::string>& written = {});

}  // namespace zpagora
