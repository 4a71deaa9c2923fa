// What the host-interface tests share: host services of the test's own
// (typed functions put behind the module's group handles, so that a test
// sees exactly what the module passes and decides what it gets back), a
// recording main object, and temporary folders.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../common/OutsideTools.h"
#include "host/QZEntry.h"
#include "host/QZSetup.h"
#include "host/qzObj.h"
#include "hostapi/QZSlots.h"
#include "toolbox/Files.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"

namespace hosttest {

// Host services of the test.  Made in a test's set-up; every group handle
// and library table of the module starts empty (unserved slots are not
// called) and is emptied again when the object goes.
class FakeServices {
public:
  FakeServices() { Clear(); }
  ~FakeServices() { Clear(); }
  FakeServices(const FakeServices&) = delete;
  FakeServices& operator=(const FakeServices&) = delete;

  template <class S>
  void Serve(typename S::Proc function) {
    if constexpr (requires { S::group; }) {
      auto& table = mTables[int(S::group)];
      if (!table) {
        table = std::make_unique<Table>();
        table->master = table->entries.data();
      }
      table->entries[size_t(S::slot)] = reinterpret_cast<QZHostProc>(function);
      *QZGroupHandleAddress(S::group) = &table->master;
    } else {
      *QZLibraryEntryAddress(S::table, S::slot) = reinterpret_cast<QZHostProc>(function);
    }
  }

private:
  struct Table {
    std::array<QZHostProc, 512> entries{};
    QZHostProc* master = nullptr;
  };

  static void Clear() {
    for (int g = 0; g < kQZGroupCount; ++g) *QZGroupHandleAddress(QZGroup(g)) = nullptr;
    for (int t = 0; t < kQZLibraryTableCount; ++t)
      for (SInt32 s = 0;; ++s) {
        QZHostProc* entry = QZLibraryEntryAddress(QZLibraryTableID(t), s);
        if (entry == nullptr) break;
        *entry = nullptr;
      }
  }

  std::map<int, std::unique_ptr<Table>> mTables;
};

// A temporary folder, removed with everything in it when the object goes.
class TempFolder {
public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qzhost-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    if (made != nullptr) mPath = made;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!mPath.empty()) std::filesystem::remove_all(mPath, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return mPath; }

private:
  std::string mPath;
};

// The main object of the tests run inside this process: it records which
// handlers ran, with their arguments, and answers as the test tells it.
class RecordingObj : public qzObj {
public:
  RecordingObj() : qzObj(0x54455354) {}  // 'TEST'

  std::vector<std::string> calls;
  bool skipNested = false;
  bool signatureAnswer = false;
  bool deleteItemAnswer = true;
  bool changeItemAnswer = true;
  bool abortAnswer = true;
  bool preNewAnswer = false;
  bool handleCommandAnswer = false;
  bool idleThrows = false;
  bool idleThrowsOther = false;
  SInt16 resFileInIdle = -1;

  void Note(const std::string& s) { calls.push_back(s); }

  bool SkipNestedJobCBs() override { return skipNested; }
  void unhandle_cbcode(qzvoidrec* rec) override { Note("unhandle " + std::to_string(rec->opcode)); }
  void idle() override;
  bool signature() override {
    Note("signature");
    return signatureAnswer;
  }
  void initprint(qzvoidrec*) override { Note("initprint"); }
  void startpage(SInt16 page, SInt16 color) override {
    Note("startpage " + std::to_string(page) + " " + std::to_string(color));
  }
  void endpage(SInt16 page, SInt16 color) override {
    Note("endpage " + std::to_string(page) + " " + std::to_string(color));
  }
  void substartpage(SInt16 page, SInt16 color) override {
    Note("substartpage " + std::to_string(page) + " " + std::to_string(color));
  }
  void subendpage(SInt16 page, SInt16 color) override {
    Note("subendpage " + std::to_string(page) + " " + std::to_string(color));
  }
  void printjobcxend() override { Note("printjobcxend"); }
  bool misc_deleteitem(SInt32 item) override {
    Note("deleteitem " + std::to_string(item));
    return deleteItemAnswer;
  }
  bool changeitem(SInt32 item) override {
    Note("changeitem " + std::to_string(item));
    return changeItemAnswer;
  }
  bool abortprint() override {
    Note("abortprint");
    return abortAnswer;
  }
  void setplate(SInt16& plate) override {
    Note("setplate " + std::to_string(plate));
    plate = 9;
  }
  void misc_boxcopy(SInt32 a, SInt32 b, SInt16 c, SInt16 d) override {
    Note("boxcopy " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
         std::to_string(d));
  }
  void qzdeletebox(SInt32 box, bool undoable) override {
    Note("deletebox " + std::to_string(box) + " " + (undoable ? "undoable" : "plain"));
  }
  void ps_comments(SInt32 value, bool flag) override {
    Note("ps_comments " + std::to_string(value) + " " + (flag ? "1" : "0"));
  }
  void qzbasicboxdef(qzvoidrec* rec) override { Note("basicboxdef " + std::to_string(rec->opcode)); }
  bool XPreNewCommand() override {
    Note("prenew");
    return preNewAnswer;
  }
  bool XHandleCommand(UInt16 command) override {
    Note("xhandle " + std::to_string(command));
    return handleCommandAnswer;
  }
  void XProcessCommand(const TCommandID& id) override { Note("process " + std::to_string(id.GetValue())); }
  void deinit() override {
    Note("deinit");
    qzObj::deinit();
  }
  bool IsColorUsed(SInt16 color, SInt32 doc) override {
    Note("iscolorused " + std::to_string(color) + " " + std::to_string(doc));
    return color == 4;
  }
  void XRequestForCommands(SInt32 language) override;
  void XRequestForOpcodes(UInt32&) override { RequestOpcode(266, 200); RequestOpcode(11, 200); }
  void XPreFlight() override { Note("preflight"); }
  void XSwitchLanguage(SInt32 language) override { Note("switchlanguage " + std::to_string(language)); }
  void XCloseLanguage(SInt32 language) override { Note("closelanguage " + std::to_string(language)); }

  // What XRequestForCommands registers (set by the test); empty: nothing.
  std::function<void(RecordingObj&)> registerCommands;

  // Access for the tests.
  using qz::mCommands;
  using qz::mHasTools;
  using qzObj::mOpcodes;
  void SetHookIDs(SInt32 tab, SInt32 dialog) {
    mTabHookID = tab;
    mDialogHookID = dialog;
  }
  bool HasWebModule() const { return mHasWebQZ; }
  bool HasColorManagementModule() const { return mHasColorManagementQZ; }
  bool HasJPEGModule() const { return mHasJPEGQZ; }
  const SInt16* ErrorMessageNumbers() const { return mErrorMessages; }
};

#if defined(ZPAGORA_EXE) && defined(KELVANE_BUNDLE) && defined(EXAMPLES_DIR)
// Runs `zpagora composite LAYOUT --bundle <the built module> ARGUMENTS`
// with leak checks, its error stream with its output into `output`;
// answers its exit status (-1 when it did not exit).
inline int RunComposite(const std::string& layout, const std::string& arguments, std::string* output) {
  const std::string command = std::string("ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions='") + EXAMPLES_DIR +
                              "/../tests/lsan.supp' '" + ZPAGORA_EXE + "' composite " +
                              testsupport::ShellQuote(layout) + " --bundle '" + KELVANE_BUNDLE + "' " + arguments +
                              " 2>&1";
  int status = 0;
  *output = testsupport::RunCapture(command, &status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

// A program run without a shell between, so that how it ended is its own
// (a shell answers 128 + the signal for a program a signal killed too).
struct StartedProgram {
  pid_t pid = -1;
  std::string outPath, errPath;  // the files its output and error streams go to
};
// How a started program ended, as waitpid tells it, and what it wrote.
struct ProgramEnd {
  bool exited = false;  // it ended itself (exit or a return from main)
  int status = -1;      // its exit status when it did
  int killedBy = 0;     // the signal that ended it otherwise
  std::string out, err;
};

// Starts `words` (the program's path first) with the test's environment,
// each assignment of `env` ("NAME=value") in place of the test's own for
// its name; its output streams go to `outPath` and `errPath`.  In
// `workingFolder` when given; with `fileSizeLimit` that limit on the files
// it writes (SIGXFSZ ignored, so that a write fails as on a full disk).
inline StartedProgram StartProgram(std::vector<std::string> words, const std::vector<std::string>& env,
                                   const std::string& outPath, const std::string& errPath,
                                   const std::string& workingFolder = "", rlim_t fileSizeLimit = RLIM_INFINITY) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('=') + 1);
    if (std::none_of(env.begin(), env.end(), [&name](const std::string& a) { return a.rfind(name, 0) == 0; }))
      environment.push_back(entry);
  }
  environment.insert(environment.end(), env.begin(), env.end());
  std::vector<char*> argv, envp;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Everything the child needs is made before the fork: after it, the
  // child calls only what is safe in a copy of a threaded process.
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0) _exit(126);
    if (fileSizeLimit != RLIM_INFINITY) {
      struct rlimit limit;
      if (getrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
      limit.rlim_cur = fileSizeLimit;
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
      signal(SIGXFSZ, SIG_IGN);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return StartedProgram{pid, outPath, errPath};
}

// Waits for the program to end.
inline ProgramEnd WaitForProgram(const StartedProgram& program) {
  ProgramEnd r;
  if (program.pid < 0) return r;
  int status = 0;
  while (waitpid(program.pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.exited = WIFEXITED(status);
  r.status = r.exited ? WEXITSTATUS(status) : -1;
  r.killedBy = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  r.out = testsupport::ReadFileBytes(program.outPath);
  r.err = testsupport::ReadFileBytes(program.errPath);
  return r;
}

// What the test's own main-object factory (initqzObj of this process) does:
// null makes a RecordingObj; throwing makes it throw.
extern bool gInitThrows;

// The resource file of the built bundle, for the tests that need the
// module's resources in this process.
std::string BuiltResourceFile();

// Opens the built bundle's resources as the module's, the file that was
// current when the module was loaded; the current file stays as it was.
inline void OpenBuiltResources() {
  FSSpec spec;
  ASSERT_EQ(tbfiles::PathToSpec(BuiltResourceFile(), &spec), noErr);
  const SInt16 before = CurResFile();
  const SInt16 ref = FSpOpenResFile(&spec, 1);
  ASSERT_GT(ref, 0);
  UseResFile(before);
  initialqzresfnum = ref;
}

}  // namespace hosttest
