/*
 * Finds and runs the outside programs that tests compare against. Availability checks ask the
 * shell or the system's Python and answer a bool, which UseTool turns into a quiet skip or, in CI,
 * a failure. Commands run either through a shell, where arguments need ShellQuote, or as a
 * directly spawned Python whose arguments need no quoting.
 */
#include "common/OutsideTools.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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
  // The failure is not fatal, so the running test goes on and the caller must still skip its check
  // on false.
  if (!available && InCI()) ADD_FAILURE() << what << " is missing, and CI needs every outside tool";
  return available;
}

std::string ShellQuote(const std::string& text) {
  std::string q = "'";
  // A single quote cannot appear inside single quotes, so the word is closed, an escaped quote
  // added and the word reopened: it's becomes 'it'\''s'.
  for (char ch : text) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return q + "'";
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
  // This is a wait status, not the plain exit code: after "exit 3" the 3 comes out through
  // WEXITSTATUS.
  if (status) *status = s;
  return out;
}

bool RunPython(const std::string& script, const std::vector<std::string>& args, std::string* out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<std::string> all = {"python3", "-c", script};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into the strings of `all`, which must not change or grow until the spawn is
  // done.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to give up its write end, or the read loop below would never see end of file
  // after the child exits.
  close(fds[1]);
  out->clear();
  if (rc == 0) {
    char buffer[65536];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out->append(buffer, size_t(n));
  }
  close(fds[0]);
  // No child exists when the spawn failed, so there is nothing to wait for.
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testsupport
