// Outside programs that judge our output (ImageMagick, netpbm, Python with
// psd-tools...): whether they are there, and what their absence means.  On a
// developer's machine a missing tool skips the check that needs it; in CI
// (environment variable CI=true) it is a failure, so that no oracle can go
// missing unnoticed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testsupport {

// True when the environment says the tests run in CI (CI set to anything
// but empty, "0" or "false").
bool InCI();

// True when `name` is a program on the PATH.
bool HaveTool(const std::string& name);

// The system's Python (the one Debian's python3-psd-tools is installed for),
// or "" when there is none.
std::string SystemPython();

// True when the system's Python can import psd_tools.
bool HavePsdTools();

// For a check that is an extra beside others: true when `available`; when not,
// false, and in CI a failure of the running test naming `what`.
bool UseTool(bool available, const std::string& what);
inline bool UseTool(const std::string& program) { return UseTool(HaveTool(program), program); }

// Runs a shell command and answers what it wrote on its standard output;
// `status` (when given) receives the exit status as std::system reports it.
std::string RunCapture(const std::string& command, int* status = nullptr);

// `text` as one word of a POSIX shell command: in single quotes, each
// single quote of it written as '\''.
std::string ShellQuote(const std::string& text);

// The whole of a file's bytes; "" when it cannot be read.
std::string ReadFileBytes(const std::string& path);

// Runs `python3 -c script args...` from the PATH without a shell (the
// arguments reach the script as they are); `out` receives its standard
// output.  False when it could not run or did not exit with status 0.
bool RunPython(const std::string& script, const std::vector<std::string>& args, std::string* out);

}  // namespace testsupport

// Ends the running test when an outside tool it needs is not available: a
// skip outside CI, a failure in CI.  `what` names the tool for the message.
#define KELVANE_REQUIRE_TOOL(available, what)                                                    \
  do {                                                                                           \
    if (!(available)) {                                                                          \
      if (::testsupport::InCI()) GTEST_FAIL() << (what) << " is missing, and CI needs every outside tool"; \
      GTEST_SKIP() << (what) << " is not installed";                                             \
    }                                                                                            \
  } while (0)
