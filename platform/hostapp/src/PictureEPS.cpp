// EPS pictures rendered by Ghostscript: a subprocess started with an
// argument vector (no shell), in its safe mode, cropped to the file's
// bounding box, writing a PNG into a temporary file that is read back and
// removed (a file of the temporary items that the next program's start
// removes when a killed job could not).  The run is a process group of its
// own, killed with everything it started when it does not end within its
// time, once it has ended, or when the job is ended.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PictureColour.h"
#include "PictureInternal.h"
#include "toolbox/Files.h"
#include "toolbox/Folders.h"
#include "toolbox/ProgressWatch.h"

extern char** environ;

namespace hostapp::picture {

namespace {

// The time a rendering may take; ZPAGORA_TEST_GS_SECONDS sets another (for
// the tests of a rendering that does not finish).
std::chrono::seconds TimeLimit() {
  if (const char* text = std::getenv("ZPAGORA_TEST_GS_SECONDS")) {
    char* end = nullptr;
    const long long seconds = std::strtoll(text, &end, 10);
    if (end != text && *end == '\0' && seconds >= 1 && seconds <= 3600) return std::chrono::seconds(seconds);
  }
  return std::chrono::seconds(60);
}

// How a program run ended.
struct RunEnd {
  enum Kind { kExited, kNotStarted, kTimedOut, kSignalled, kJobEnded, kLost } kind = kExited;
  int status = 0;   // the exit status, the spawn's or the wait's error, or the signal
};

// The program run under way is a process group of its own, so that it ends
// with everything it started: at its time limit, once it has ended (a
// wrapper's children left behind), and when the job itself is ended by a
// signal.  The signals that end a job reach the program's group only, not
// the run's: while a run is under way, a handler of the run's own ends the
// run's group first and then does what the program would have done with
// the signal.
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
std::atomic<pid_t> sRunGroup{0};
std::atomic<int> sRunEndSignal{0};
struct sigaction sProgramActions[std::size(kEndSignals)];
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler reads them");

extern "C" void EndRunOnSignal(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  const pid_t group = sRunGroup.load();
  if (group > 0) ::kill(-group, SIGKILL);
  sRunEndSignal.store(signal);
  for (size_t i = 0; i < std::size(kEndSignals); ++i) {
    if (kEndSignals[i] != signal) continue;
    struct sigaction& program = sProgramActions[i];
    const bool once = (program.sa_flags & SA_RESETHAND) != 0;
    if ((program.sa_flags & SA_SIGINFO) != 0) {
      void (*handler)(int, siginfo_t*, void*) = program.sa_sigaction;
      if (once) {
        program.sa_handler = SIG_DFL;
        program.sa_flags = 0;
      }
      handler(signal, info, context);
    } else if (program.sa_handler == SIG_DFL) {
      // The signal ends the program: with its own action again, it does so
      // once this handler returns.
      struct sigaction fallback;
      std::memset(&fallback, 0, sizeof fallback);
      fallback.sa_handler = SIG_DFL;
      sigemptyset(&fallback.sa_mask);
      ::sigaction(signal, &fallback, nullptr);
      ::raise(signal);
    } else if (program.sa_handler != SIG_IGN) {
      void (*handler)(int) = program.sa_handler;
      if (once) {
        program.sa_handler = SIG_DFL;
        program.sa_flags = 0;
      }
      handler(signal);
    }
  }
  errno = savedErrno;
}

// Puts the run's handler in place of the program's actions for the end
// signals (a signal the program ignores stays ignored), and the program's
// actions back when it goes.
class EndSignalsEndTheRun {
 public:
  EndSignalsEndTheRun() {
    sRunEndSignal.store(0);
    struct sigaction run;
    std::memset(&run, 0, sizeof run);
    run.sa_sigaction = &EndRunOnSignal;
    run.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&run.sa_mask);
    for (int s : kEndSignals) sigaddset(&run.sa_mask, s);
    for (size_t i = 0; i < std::size(kEndSignals); ++i) {
      mInstalled[i] = ::sigaction(kEndSignals[i], &run, &sProgramActions[i]) == 0;
      if (mInstalled[i] && (sProgramActions[i].sa_flags & SA_SIGINFO) == 0 && sProgramActions[i].sa_handler == SIG_IGN) {
        ::sigaction(kEndSignals[i], &sProgramActions[i], nullptr);
        mInstalled[i] = false;
      }
    }
  }
  ~EndSignalsEndTheRun() {
    sRunGroup.store(0);
    for (size_t i = 0; i < std::size(kEndSignals); ++i)
      if (mInstalled[i]) ::sigaction(kEndSignals[i], &sProgramActions[i], nullptr);
  }
  EndSignalsEndTheRun(const EndSignalsEndTheRun&) = delete;
  EndSignalsEndTheRun& operator=(const EndSignalsEndTheRun&) = delete;

 private:
  bool mInstalled[std::size(kEndSignals)] = {};
};

// Runs the program with the arguments, its standard streams on /dev/null,
// in a process group of its own; kills the group when the program does not
// end within its time, when the job is ended by a signal, and once the
// program has ended (what it started and left running).  One run at a time.
RunEnd RunQuietly(const std::vector<std::string>& args, std::chrono::seconds limit) {
  static std::mutex sOneRun;
  const std::lock_guard<std::mutex> oneRun(sOneRun);
  // A job asked to end starts no more drawing.
  if (const SInt32 reason = TBEndRequested()) return RunEnd{RunEnd::kJobEnded, int(reason)};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const EndSignalsEndTheRun endSignals;
  pid_t pid = -1;
  const int started = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return RunEnd{RunEnd::kNotStarted, started};
  sRunGroup.store(pid);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool timedOut = false;
  int lost = 0;
  // The program is waited for without being reaped, so that its process
  // group cannot be another's when it is ended below.
  for (;;) {
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    const int waited = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (waited == 0 && info.si_pid == pid) break;
    if (waited < 0 && errno != EINTR) {
      lost = errno;  // reaped elsewhere: its end is not known
      break;
    }
    if (sRunEndSignal.load() == 0 && TBEndRequested() != 0) sRunEndSignal.store(int(TBEndRequested()));
    if (sRunEndSignal.load() != 0 || (!timedOut && std::chrono::steady_clock::now() > deadline)) {
      timedOut = timedOut || sRunEndSignal.load() == 0;
      ::kill(-pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (const int signal = sRunEndSignal.load()) return RunEnd{RunEnd::kJobEnded, signal};
  if (lost != 0) return RunEnd{RunEnd::kLost, lost};
  if (timedOut) return RunEnd{RunEnd::kTimedOut, 0};
  if (WIFEXITED(status)) return RunEnd{RunEnd::kExited, WEXITSTATUS(status)};
  return RunEnd{RunEnd::kSignalled, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

// A new empty temporary file for the rendering (or what Ghostscript reads
// with it), named with `suffix`, removed when it goes.  It lies in the
// system's "Cleanup At Startup" folder of temporary items, so that a file
// left by a job killed outright (which removes nothing) goes when the next
// program starts.
class TemporaryFile {
 public:
  TemporaryFile(const std::string& picture, const std::string& suffix) {
    FSRef folder;
    UInt8 path[4096];
    OSErr err = FSFindFolder(kOnSystemDisk, kChewableItemsFolderType, kCreateFolder, &folder);
    if (err == noErr) err = FSRefMakePath(&folder, path, sizeof path);
    if (err != noErr)
      throw PictureDrawingError(picture + ": cannot be drawn: there is no folder of temporary items for "
                                          "Ghostscript's drawing of it (error " + std::to_string(err) + ")");
    std::string pattern = reinterpret_cast<const char*>(path) + std::string("/zpagora-eps-XXXXXX") + suffix;
    const int fd = mkstemps(pattern.data(), int(suffix.size()));
    if (fd < 0)
      throw PictureDrawingError(picture + ": cannot be drawn: no temporary file for Ghostscript's drawing of it (" +
                                std::string(std::strerror(errno)) + ")");
    close(fd);
    mPath = pattern;
  }
  ~TemporaryFile() { std::remove(mPath.c_str()); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& Path() const { return mPath; }

  // Writes `text` into the file; false when it cannot.
  bool Write(const std::string& text) const {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(mPath.c_str(), "wb"), &std::fclose);
    return f && std::fwrite(text.data(), 1, text.size(), f.get()) == text.size() && std::fflush(f.get()) == 0;
  }

 private:
  std::string mPath;
};

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// The PostScript section of an EPS file: where it starts and ends in the
// file (after a DOS EPS header, the section it points to).
struct Section {
  UInt64 start = 0;
  UInt64 end = 0;
};

Section PostScriptSection(std::FILE* f, UInt64 fileSize) {
  Section s{0, fileSize};
  unsigned char head[12];
  if (std::fread(head, 1, sizeof head, f) == sizeof head && head[0] == 0xC5 && head[1] == 0xD0 && head[2] == 0xD3 &&
      head[3] == 0xC6) {
    const auto le32 = [&](int at) {
      return UInt64(head[at]) | (UInt64(head[at + 1]) << 8) | (UInt64(head[at + 2]) << 16) | (UInt64(head[at + 3]) << 24);
    };
    s.start = std::min(le32(4), fileSize);
    s.end = std::min(s.start + le32(8), fileSize);
  }
  return s;
}

// The numbers and the data's start label of an "%ImageData:" comment:
// columns, rows, depth, mode, pad channels, block size, encoding, then the
// label (quoted or not).
bool ParseImageData(const std::string& line, UInt64 (&v)[7], std::string* label) {
  size_t i = std::strlen("%ImageData:");
  for (UInt64& n : v) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || !std::isdigit(static_cast<unsigned char>(line[i]))) return false;
    n = 0;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) n = std::min<UInt64>(n * 10 + UInt64(line[i++] - '0'), UInt64(1) << 40);
  }
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i >= line.size()) return false;
  if (line[i] == '"') {
    const size_t close = line.find('"', i + 1);
    if (close == std::string::npos) return false;
    *label = line.substr(i + 1, close - i - 1);
  } else {
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    *label = line.substr(i, j - i);
  }
  return !label->empty();
}

// Reads lines of a file from `position` up to `end`, at most `most` bytes
// each (a longer line is cut); answers false at the end.  *next is where
// the line after it begins (a CR LF pair counts as one line end).
class LineReader {
 public:
  LineReader(std::FILE* f, UInt64 position, UInt64 end) : mFile(f), mPosition(position), mEnd(end) {
    ::fseeko(mFile, off_t(position), SEEK_SET);
  }
  bool Next(std::string* line, UInt64* next) {
    if (mPosition >= mEnd) return false;
    line->clear();
    for (;;) {
      if (mPosition >= mEnd) break;
      const int c = std::fgetc(mFile);
      if (c == EOF) {
        mPosition = mEnd;
        break;
      }
      ++mPosition;
      if (c == '\n') break;
      if (c == '\r') {
        if (mPosition < mEnd) {
          const int d = std::fgetc(mFile);
          if (d == '\n') ++mPosition;
          else if (d != EOF) std::ungetc(d, mFile);
        }
        break;
      }
      if (line->size() < kLongestLine) line->push_back(char(c));
    }
    *next = mPosition;
    return true;
  }

 private:
  static constexpr size_t kLongestLine = 4096;
  std::FILE* mFile;
  UInt64 mPosition;
  UInt64 mEnd;
};

// An EPS file opened for reading, with its PostScript section.
struct OpenEPS {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, &std::fclose};
  Section section{};
};

// Opens `path` and finds its PostScript section; answers why it cannot,
// or "" when `eps` holds it.
std::string OpenPostScript(const std::string& path, OpenEPS* eps) {
  eps->file.reset(std::fopen(path.c_str(), "rb"));
  if (!eps->file) return "cannot open " + path;
  std::FILE* f = eps->file.get();
  if (::fseeko(f, 0, SEEK_END) != 0) return "cannot read " + path;
  const off_t size = ::ftello(f);
  if (size < 0) return "cannot read " + path;
  std::rewind(f);
  eps->section = PostScriptSection(f, UInt64(size));
  return std::string();
}

}  // namespace

std::string EPSRasterDataProblem(const std::string& path) {
  // The comments are looked for in the section's first bytes, as the host
  // reads the rest of its header.
  constexpr UInt64 kCommentBytes = UInt64(1) << 20;
  OpenEPS eps;
  if (const std::string trouble = OpenPostScript(path, &eps); !trouble.empty()) return trouble;
  std::FILE* f = eps.file.get();
  const Section& section = eps.section;
  LineReader lines(f, section.start, section.end);
  std::string line, label;
  UInt64 next = 0, v[7] = {};
  bool cue = false;
  while (lines.Next(&line, &next)) {
    if (!cue) {
      if (line.rfind("%ImageData:", 0) == 0) {
        if (!ParseImageData(line, v, &label)) return std::string();
        cue = true;
      } else if (next - section.start > kCommentBytes || line.rfind("%%BeginBinary", 0) == 0) {
        return std::string();
      }
      continue;
    }
    // The data begin after the line that holds the label alone.
    size_t last = line.size();
    while (last > 0 && (line[last - 1] == ' ' || line[last - 1] == '\t')) --last;
    size_t first = 0;
    while (first < last && (line[first] == ' ' || line[first] == '\t')) ++first;
    if (line.compare(first, last - first, label) == 0) break;
  }
  if (!cue) return std::string();
  const UInt64 columns = v[0], rows = v[1], depth = v[2], mode = v[3], pad = v[4], encoding = v[6];
  if (encoding != 1 && encoding != 2) return std::string();  // JPEG or ASCII85 data: their readers judge them
  if ((depth != 1 && depth != 8) || columns == 0 || rows == 0 || mode < 1 || mode > 4 || pad > 56)
    return std::string();  // a cue the reader refuses by itself
  if (next >= section.end)
    return path + ": damaged EPS (the raster data of its ImageData comment are not in the file)";
  const UInt64 channels = (mode == 1 ? 1 : mode == 4 ? 4 : 3) + pad;
  const UInt64 promised = rows * channels * ((columns * depth + 7) / 8);
  UInt64 held = 0;
  if (encoding == 1) {
    held = section.end - next;
  } else {
    // Hex digits, two to a byte; whatever else lies between them is passed
    // over, as a PostScript interpreter reading hex data does.
    if (::fseeko(f, off_t(next), SEEK_SET) != 0) return "cannot read " + path;
    UInt64 digits = 0, left = section.end - next;
    unsigned char block[65536];
    while (left > 0 && digits < 2 * promised) {
      const size_t got = std::fread(block, 1, size_t(std::min<UInt64>(left, sizeof block)), f);
      if (got == 0) break;
      left -= got;
      for (size_t i = 0; i < got; ++i) digits += std::isxdigit(block[i]) ? 1 : 0;
    }
    held = digits / 2;
  }
  if (held >= promised) return std::string();
  return path + ": damaged EPS (its raster data end after " + std::to_string(held) + " of the " +
         std::to_string(promised) + " bytes its ImageData comment promises)";
}

std::string EPSDataBlockProblem(const std::string& path) {
  OpenEPS eps;
  if (const std::string trouble = OpenPostScript(path, &eps); !trouble.empty()) return trouble;
  std::FILE* f = eps.file.get();
  const Section& section = eps.section;
  UInt64 position = section.start;
  for (;;) {
    LineReader lines(f, position, section.end);
    std::string line;
    UInt64 next = 0;
    bool block = false;
    while (lines.Next(&line, &next)) {
      const bool data = line.rfind("%%BeginData:", 0) == 0;
      if (!data && line.rfind("%%BeginBinary:", 0) != 0) continue;
      // The count of what follows the comment's line: "%%BeginData:" gives
      // a number, a type and "Bytes" (the default) or "Lines";
      // "%%BeginBinary:" a number of bytes.
      std::istringstream words(line.substr(data ? 12 : 14));
      long long number = 0;
      std::string type, unit;
      if (!(words >> number) || number < 0) continue;
      words >> type >> unit;
      const UInt64 count = UInt64(number);
      const bool countsLines = data && unit == "Lines";
      const std::string comment = data ? "%%BeginData" : "%%BeginBinary";
      if (!countsLines) {
        if (section.end - next < count)
          return path + ": damaged EPS (its " + comment + " comment promises " + std::to_string(count) +
                 " bytes; the file ends after " + std::to_string(section.end - next) + ")";
        position = next + count;
        block = true;
        break;
      }
      LineReader dataLines(f, next, section.end);
      UInt64 held = 0, after = next;
      while (held < count && dataLines.Next(&line, &after)) ++held;
      if (held < count)
        return path + ": damaged EPS (its " + comment + " comment promises " + std::to_string(count) +
               " lines; the file ends after " + std::to_string(held) + ")";
      position = after;
      block = true;
      break;
    }
    // The scan goes on after a block's data, which are not read as lines.
    if (!block) return std::string();
  }
}

PictureImage RenderEPS(const std::string& path, double xdpi, double ydpi, SampleModel inks) {
  TemporaryFile out(path, ".png");
  // Ghostscript's own device for the inks asked for: its CMYK drawing keeps
  // the inks the file paints with, its grey drawing the greys.  The colour
  // drawing keeps Ghostscript's coverage as its alpha: what the file
  // paints is opaque, white included, and what it leaves unpainted is
  // clear, so that what lies beneath the picture shows there.  Its edges
  // are not smoothed (as neither ink drawing's are): a pixel is painted or
  // not, alike in the three drawings, so that the colour drawing's alpha is
  // the coverage of the ink drawings too.
  std::optional<TemporaryFile> rgbAlone;
  std::vector<std::string> args = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOPROMPT", "-dEPSCrop"};
  if (inks == SampleModel::kCMYK) {
    args.push_back("-sDEVICE=tiff32nc");
  } else if (inks == SampleModel::kGrey) {
    args.push_back("-sDEVICE=pnggray");
    // What the file paints in RGB is taken to grey by the fixed weights
    // 0.3, 0.59 and 0.11 of its red, green and blue, as every RGB colour of
    // a grey rendering is (Ghostscript's own conversion when its colour
    // management leaves RGB objects alone), never by its matching of RGB to
    // grey through profiles, which makes a colour lighter than the page's
    // grey of it; greys stay as they are, and what it paints in CMYK is
    // matched through the profiles.
    rgbAlone.emplace(path, ".txt");
    if (!rgbAlone->Write("Graphic_RGB None\nImage_RGB None\nText_RGB None\n"))
      throw PictureDrawingError(path + ": cannot be drawn: the colour settings of Ghostscript's grey drawing of it "
                                       "cannot be written");
    args.push_back("-sSourceObjectICC=" + rgbAlone->Path());
  } else {
    args.insert(args.end(), {"-sDEVICE=pngalpha", "-dGraphicsAlphaBits=1", "-dTextAlphaBits=1"});
    // The colours of a file that paints in CMYK as the host shows a CMYK
    // picture (the same profiles and intent), so that its inks, which a
    // CMYK composite keeps, and its drawing agree.
    const std::vector<std::string> colour = GhostscriptColourOptions();
    args.insert(args.end(), colour.begin(), colour.end());
  }
  args.insert(args.end(), {"-r" + Number(xdpi) + "x" + Number(ydpi), "-sOutputFile=" + out.Path(), "-f", path});
  const std::chrono::seconds limit = TimeLimit();
  NoteDecoding(path);
  const RunEnd end = RunQuietly(args, limit);
  // Ghostscript missing, or too slow: the host cannot draw the picture,
  // whatever the file holds.
  if (end.kind == RunEnd::kNotStarted) {
    const std::string why = end.status == ENOENT
                                ? std::string("was not found on the PATH")
                                : "could not be started (" + std::string(std::strerror(end.status)) + ")";
    throw PictureDrawingError(path + ": cannot be drawn: Ghostscript (gs), which draws EPS pictures, " + why);
  }
  if (end.kind == RunEnd::kTimedOut)
    throw PictureDrawingError(path + ": cannot be drawn: Ghostscript did not finish drawing it within " +
                              std::to_string(limit.count()) + (limit.count() == 1 ? " second" : " seconds"));
  // The job was ended by a signal while Ghostscript drew: the drawing was
  // stopped with it, and nothing is known of the file.
  if (end.kind == RunEnd::kJobEnded)
    throw DrawingStoppedByTheJob(path + ": cannot be drawn: the job was ended by signal " +
                                 std::to_string(end.status) + " while Ghostscript drew it");
  if (end.kind == RunEnd::kLost)
    throw PictureDrawingError(path + ": cannot be drawn: how Ghostscript's run ended cannot be told (" +
                              std::string(std::strerror(end.status)) + ")");
  // Ghostscript stopped from outside (a kill): nothing is known of the file.
  if (end.kind == RunEnd::kSignalled && (end.status == SIGINT || end.status == SIGTERM || end.status == SIGHUP ||
                                         end.status == SIGQUIT || end.status == SIGKILL))
    throw PictureDrawingError(path + ": cannot be drawn: Ghostscript was stopped by signal " +
                              std::to_string(end.status) + " while it drew it");
  // Ghostscript ran and could not draw the file: the file is damaged.
  if (end.kind == RunEnd::kSignalled)
    throw PictureError(path + ": damaged EPS (Ghostscript ended by signal " + std::to_string(end.status) +
                       " drawing it)");
  if (end.status != 0)
    throw PictureError(path + ": damaged EPS (Ghostscript could not draw it: exit status " +
                       std::to_string(end.status) + ")");
  // Ghostscript ended without an error: what it wrote is the drawing.  It
  // writes nothing for PostScript that never shows a page, and what it
  // wrote is its own output, not the file's: neither says that the file is
  // damaged, only that the host has no drawing of it.
  struct stat written;
  if (::stat(out.Path().c_str(), &written) != 0 || written.st_size == 0)
    throw PictureDrawingError(path + ": cannot be drawn: Ghostscript ended without an error but drew nothing");
  PictureImage img;
  try {
    if (inks == SampleModel::kCMYK) {
      // The ink amounts, as they are, in place of red, green, blue, alpha.
      PictureSamples samples;
      if (!ReadCMYKSamples(out.Path(), &samples)) throw PictureError("not a CMYK drawing");
      img.width = samples.width;
      img.height = samples.height;
      img.rgba = std::move(samples.samples);
    } else {
      img = ReadOwnDrawing(out.Path());
    }
  } catch (const PictureError& e) {
    throw PictureDrawingError(path + ": cannot be drawn: Ghostscript's drawing of it cannot be read (" +
                              std::string(e.what()) + ")");
  }
  img.format = "EPS";
  img.xdpi = xdpi;
  img.ydpi = ydpi;
  return img;
}

std::string EPSEndNote(const std::string& path) {
  OpenEPS eps;
  if (!OpenPostScript(path, &eps).empty()) return std::string();
  std::FILE* f = eps.file.get();
  const Section& section = eps.section;
  // A conforming EPS file says so on its first line: "%!PS-Adobe-3.0 EPSF-3.0".
  LineReader lines(f, section.start, section.end);
  std::string first;
  UInt64 next = 0;
  if (!lines.Next(&first, &next) || first.rfind("%!PS-Adobe-", 0) != 0) return std::string();
  const size_t epsf = first.find(" EPSF-");
  if (epsf == std::string::npos || epsf + 6 >= first.size() ||
      !std::isdigit(static_cast<unsigned char>(first[epsf + 6])))
    return std::string();
  // Its last line is "%%EOF".  After it may come line ends, blanks, the
  // end-of-job character (Control-D) some drivers add, a DOS end of file
  // (Control-Z) and zero bytes a writer pads its section with.
  constexpr UInt64 kTail = 4096;
  const UInt64 from = section.end - std::min<UInt64>(kTail, section.end - section.start);
  std::string tail(size_t(section.end - from), '\0');
  if (::fseeko(f, off_t(from), SEEK_SET) != 0) return std::string();
  tail.resize(std::fread(tail.data(), 1, tail.size(), f));
  if (tail.size() != section.end - from) return std::string();  // unreadable: the drawing judges the file
  size_t end = tail.size();
  const auto padding = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0' || c == '\x04' || c == '\x1A';
  };
  while (end > 0 && padding(tail[end - 1])) --end;
  const std::string eof = "%%EOF";
  if (end >= eof.size() && tail.compare(end - eof.size(), eof.size(), eof) == 0) {
    const size_t at = end - eof.size();
    const bool lineStart = at == 0 || tail[at - 1] == '\n' || tail[at - 1] == '\r';
    if (lineStart) return std::string();
  }
  return path + ": this EPS file declares itself conforming but does not end with its %%EOF line: it may be cut "
                "short, and is drawn as far as it goes";
}

}  // namespace hostapp::picture
