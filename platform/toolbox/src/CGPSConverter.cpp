// PostScript-to-PDF conversion through a Ghostscript child process.
#include "toolbox/CGPSConverter.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CoreGraphicsInternal.h"
#include "toolbox/testing_cg.h"

struct CGDataConsumer {
  std::atomic<SInt32> refs{1};
  void* info = nullptr;
  CGDataConsumerCallbacks callbacks{};
};

struct CGPSConverter {
  void* info = nullptr;
  CGPSConverterCallbacks callbacks{};
};

namespace {

constexpr double kDefaultSeconds = 60;
constexpr size_t kDefaultMaxBytes = size_t(256) * 1024 * 1024;

std::string gProgram = "gs";
double gSeconds = kDefaultSeconds;
size_t gMaxBytes = kDefaultMaxBytes;

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A private folder for one conversion (the PostScript, the PDF and any
// file of the converter's own); answers its path, or "" when none can be made.
std::string MakeFolder() {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/kvpsXXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) return std::string();
  return std::string(name.data());
}

// Removes the folder and the files in it.
void RemoveFolder(const std::string& folder) {
  if (folder.empty()) return;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") ::unlink((folder + "/" + name).c_str());
    }
    ::closedir(d);
  }
  ::rmdir(folder.c_str());
}

bool WriteFile(const std::string& path, const std::vector<UInt8>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Runs the converter program on input, writing output; true when it ended
// by itself with status 0 within the time limit.
bool RunConverter(const std::string& folder, const std::string& input, const std::string& output) {
  // A program named by a path that cannot be run fails without a process
  // being started (forking a large process costs more than the refusal).
  if (gProgram.find('/') != std::string::npos && ::access(gProgram.c_str(), X_OK) != 0) return false;
  // The child's temporary files go into the conversion's folder too.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TMPDIR=", 7) != 0 && std::strncmp(*e, "TEMP=", 5) != 0) env.emplace_back(*e);
  env.push_back("TMPDIR=" + folder);
  env.push_back("TEMP=" + folder);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {gProgram, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop",
                                   "-sDEVICE=pdfwrite", "-sOutputFile=" + output, "-f", input};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // The child: no input, no terminal output, files capped at the output
    // limit, then the program.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      if (null > 2) ::close(null);
    }
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = rlim_t(gMaxBytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  const double deadline = Now() + gSeconds;
  int status = 0;
  // Polled at growing intervals (from 0.1 ms to 5 ms): a program that ends
  // at once is not waited for longer than it ran.
  int32_t pauseNanos = 100 * 1000;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return false;
    if (Now() >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
    timespec pause{};
    pause.tv_nsec = pauseNanos;
    ::nanosleep(&pause, nullptr);
    pauseNanos = std::min<int32_t>(pauseNanos * 2, 5 * 1000 * 1000);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool ReadFile(const std::string& path, std::vector<UInt8>& bytes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_size <= 0 || size_t(st.st_size) > gMaxBytes) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  bytes.resize(size_t(st.st_size));
  const bool ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  std::fclose(f);
  return ok;
}

}  // namespace

namespace tbcg {
// Pages of a PDF in memory (poppler); 0 when it cannot be read.
size_t CountPDFPages(const std::vector<UInt8>& pdf);
}  // namespace tbcg

// ---------------------------------------------------------------------------

CGDataConsumerRef CGDataConsumerCreate(void* info, const CGDataConsumerCallbacks* callbacks) {
  if (callbacks == nullptr || callbacks->putBytes == nullptr) return nullptr;
  auto* c = new CGDataConsumer;
  c->info = info;
  c->callbacks = *callbacks;
  return c;
}

CGDataConsumerRef CGDataConsumerRetain(CGDataConsumerRef consumer) {
  if (consumer) ++consumer->refs;
  return consumer;
}

void CGDataConsumerRelease(CGDataConsumerRef consumer) {
  if (consumer == nullptr) return;
  if (--consumer->refs == 0) {
    if (consumer->callbacks.releaseConsumer) consumer->callbacks.releaseConsumer(consumer->info);
    delete consumer;
  }
}

CGPSConverterRef CGPSConverterCreate(void* info, const CGPSConverterCallbacks* callbacks, CFDictionaryRef) {
  if (callbacks == nullptr || callbacks->version != 0) return nullptr;
  auto* c = new CGPSConverter;
  c->info = info;
  c->callbacks = *callbacks;
  return c;
}

void CGPSConverterRelease(CGPSConverterRef converter) {
  if (converter == nullptr) return;
  if (converter->callbacks.releaseInfo) converter->callbacks.releaseInfo(converter->info);
  delete converter;
}

bool CGPSConverterConvert(CGPSConverterRef converter, CGDataProviderRef provider, CGDataConsumerRef consumer,
                          CFDictionaryRef) {
  if (converter == nullptr || provider == nullptr || consumer == nullptr) return false;
  const CGPSConverterCallbacks& cb = converter->callbacks;
  void* info = converter->info;
  if (cb.beginDocument) cb.beginDocument(info);
  bool complete = true;
  const std::vector<UInt8> postscript = tbcg::ProviderBytes(provider, gMaxBytes, &complete);
  bool success = false;
  std::vector<UInt8> pdf;
  const std::string folder = MakeFolder();
  const std::string input = folder + "/in.eps";
  const std::string output = folder + "/out.pdf";
  if (complete && !postscript.empty() && !folder.empty() && WriteFile(input, postscript)) {
    if (cb.beginPage) cb.beginPage(info, 1, nullptr);
    success = RunConverter(folder, input, output) && ReadFile(output, pdf) && tbcg::CountPDFPages(pdf) > 0;
    if (cb.endPage) cb.endPage(info, 1, nullptr);
  }
  // No file of the conversion outlives it, whatever happened.
  RemoveFolder(folder);
  if (success) {
    size_t done = 0;
    while (done < pdf.size()) {
      const size_t took = consumer->callbacks.putBytes(consumer->info, pdf.data() + done, pdf.size() - done);
      if (took == 0) {
        success = false;
        break;
      }
      done += std::min(took, pdf.size() - done);
    }
  }
  if (cb.noteProgress) cb.noteProgress(info);
  if (cb.endDocument) cb.endDocument(info, success);
  return success;
}

namespace tbtest {

void SetPSConverterProgram(const std::string& program) { gProgram = program; }

void SetPSConverterLimits(double seconds, size_t maxBytes) {
  gSeconds = seconds;
  gMaxBytes = maxBytes;
}

void ResetPSConverter() {
  gProgram = "gs";
  gSeconds = kDefaultSeconds;
  gMaxBytes = kDefaultMaxBytes;
}

}  // namespace tbtest
