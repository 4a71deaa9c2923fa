// Every test process gets a temporary folder of its own: CTest runs the
// tests of one program as separate processes side by side, and tests that
// name their scratch files in ::testing::TempDir() would otherwise meet in
// one shared folder.  GoogleTest takes TEST_TMPDIR first; TMPDIR points
// there too, so that the toolbox's folders (temporary items, preferences),
// which live under TMPDIR unless a test sets their root, and the outside
// tools a test starts keep to the process as well: a test that counts the
// files of "Temporary Items" sees only its own.  The folder is made before
// main runs and removed, with what is left in it, at exit.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct ProcessTempDir {
  std::string path;
  pid_t owner = ::getpid();

  ProcessTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kelvane-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;
    path = pattern;
    ::setenv("TEST_TMPDIR", (path + "/").c_str(), 1);
    ::setenv("TMPDIR", path.c_str(), 1);
  }
  ~ProcessTempDir() {
    // A forked child that exits leaves the folder to its parent.
    if (path.empty() || ::getpid() != owner) return;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const ProcessTempDir gProcessTempDir;

}  // namespace
