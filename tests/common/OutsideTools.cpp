#include "common/OutsideTools.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testsupport {

bool InCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && ci[0] != '\0' && std::strcmp(ci, "0") != 0 && std::strcmp(ci, "false") != 0;
}

bool HaveTool(const std::string& name) {
  // Only plain program names: the name goes into a shell command.
  if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.+-") !=
                          std::string::npos)
    return false;
  return std::system(("command -v " + name + " > /dev/null 2>&1").c_str()) == 0;
}

std::string SystemPython() {
#ifdef KELVANE_SYSTEM_PYTHON
  return KELVANE_SYSTEM_PYTHON;
#else
  return "";
#endif
}

bool HavePsdTools() {
  const std::string python = SystemPython();
  if (python.empty()) return false;
  return std::system((python + " -c 'import psd_tools' > /dev/null 2>&1").c_str()) == 0;
}

bool UseTool(bool available, const std::string& what) {
  if (!available && InCI()) ADD_FAILURE() << what << " is missing, and CI needs every outside tool";
  return available;
}

std::string RunCapture(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    if (status) *status = -1;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int s = pclose(pipe);
  if (status) *status = s;
  return out;
}

}  // namespace testsupport
