// EPS pictures rendered by Ghostscript: a subprocess started with an
// argument vector (no shell), in its safe mode, cropped to the file's
// bounding box, writing a PNG into a temporary file that is read back and
// removed.  A run that does not end within its time is killed.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "PictureInternal.h"

extern char** environ;

namespace hostapp::picture {

namespace {

constexpr auto kTimeLimit = std::chrono::seconds(60);

// Runs the program with the arguments, its standard streams on /dev/null;
// answers its exit status, or -1 when it could not start, was killed or ran
// out of time.
int RunQuietly(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A new empty temporary file for the rendering; removed when it goes.
class TemporaryPNG {
 public:
  TemporaryPNG() {
    std::error_code ec;
    std::string folder = std::filesystem::temp_directory_path(ec).string();
    if (ec || folder.empty()) folder = "/tmp";
    std::string pattern = folder + "/zpagora-eps-XXXXXX.png";
    const int fd = mkstemps(pattern.data(), 4);
    if (fd < 0) throw PictureError("no temporary file for an EPS rendering");
    close(fd);
    mPath = pattern;
  }
  ~TemporaryPNG() { std::remove(mPath.c_str()); }
  TemporaryPNG(const TemporaryPNG&) = delete;
  TemporaryPNG& operator=(const TemporaryPNG&) = delete;
  const std::string& Path() const { return mPath; }

 private:
  std::string mPath;
};

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

}  // namespace

PictureImage RenderEPS(const std::string& path, double xdpi, double ydpi) {
  TemporaryPNG out;
  const std::vector<std::string> args = {"gs",
                                         "-q",
                                         "-dSAFER",
                                         "-dBATCH",
                                         "-dNOPAUSE",
                                         "-dNOPROMPT",
                                         "-dEPSCrop",
                                         "-sDEVICE=png16m",
                                         "-r" + Number(xdpi) + "x" + Number(ydpi),
                                         "-sOutputFile=" + out.Path(),
                                         "-f",
                                         path};
  const int status = RunQuietly(args);
  if (status != 0) throw PictureError(path + ": Ghostscript could not render the EPS file (" + std::to_string(status) + ")");
  PictureImage img = ReadPictureFile(out.Path());
  img.format = "EPS";
  img.xdpi = xdpi;
  img.ydpi = ydpi;
  return img;
}

}  // namespace hostapp::picture
