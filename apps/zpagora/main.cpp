// zpagora: the command line of the host stand-in.
//
//   zpagora open DOC
//   zpagora render DOC (--box ID | --page N [--area L,T,R,B]) [--dpi N] [--bands N] --out FILE.png
//   zpagora load BUNDLE DOC [--trace]
//   zpagora ui DOC --script FILE --shots DIR [--bundle BUNDLE]
//   zpagora composite DOC --boxes ID[,ID...] [--dpi N] [--mode rgb|cmyk|grey]
//           [--type TIFF|TIF2|JPEG|JPGH|JPGM|JPGL|PICT|..CT] --out FILE [--place]
//           [--preview FILE.png] [--page-png FILE.png] [--save DOC] [--bundle BUNDLE]

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "CompositePlace.h"
#include "JobEnd.h"
#include "JobFiles.h"
#include "PictureWords.h"
#include "Progress.h"
#include "UICommand.h"
#include "hostapi/QZPublished.h"
#include "hostapp/DocumentFile.h"
#include "hostapp/Host.h"
#include "hostapp/PictureFile.h"
#include "toolbox/Files.h"
#include "toolbox/Folders.h"
#include "toolbox/MacRoman.h"
#include "toolbox/Memory.h"
#include "toolbox/OSUtils.h"
#include "toolbox/ProgressWatch.h"
#include "toolbox/testing.h"

using namespace hostapp;
using namespace zpagora;

namespace {

constexpr const char* kUsage =
    "usage: zpagora open DOC\n"
    "       zpagora render DOC (--box ID | --page N [--area L,T,R,B]) [--dpi N] [--bands N] --out FILE.png\n"
    "       zpagora load BUNDLE DOC [--trace]\n"
    "       zpagora ui DOC --script FILE --shots DIR [--bundle BUNDLE]\n"
    "       zpagora composite DOC --boxes ID[,ID...] [--dpi N] [--mode rgb|cmyk|grey]\n"
    "               [--type TIFF|TIF2|JPEG|JPGH|JPGM|JPGL|PICT|..CT] --out FILE [--place]\n"
    "               [--preview FILE.png] [--page-png FILE.png] [--save DOC] [--bundle BUNDLE]\n"
    "       zpagora --help\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// A command line that cannot be followed: the program says why and ends
// with status 2, as for a command it does not know.
class UsageError : public std::runtime_error {
public:
  explicit UsageError(const std::string& what) : std::runtime_error(what) {}
};

// One option of a command: its flag, the name of its value (null for a
// switch) and what reading it does.  Every option may be given once.
struct Option {
  const char* flag;
  const char* value;
  std::function<void(const std::string&)> read;
};

// Reads args[first...] through the command's table of options.
void ReadOptions(const std::vector<std::string>& args, size_t first, const std::vector<Option>& options) {
  std::set<std::string> given;
  for (size_t i = first; i < args.size(); ++i) {
    const Option* option = nullptr;
    for (const Option& o : options)
      if (args[i] == o.flag) option = &o;
    if (option == nullptr)
      throw UsageError(args[i].rfind("-", 0) == 0 ? "unknown option " + args[i] : "unexpected argument " + args[i]);
    if (!given.insert(option->flag).second) throw UsageError(std::string(option->flag) + " is given twice");
    if (option->value == nullptr) {
      option->read(std::string());
      continue;
    }
    if (i + 1 >= args.size()) throw UsageError(std::string(option->flag) + " needs a value (" + option->value + ")");
    option->read(args[++i]);
  }
}

// The value of an option that takes a whole number from low to high:
// digits only, nothing before or after them.
SInt32 WholeNumber(const char* flag, const std::string& text, SInt64 low, SInt64 high) {
  const auto refuse = [&]() {
    return UsageError(std::string(flag) + " takes a whole number from " + std::to_string(low) + " to " +
                      std::to_string(high) + ", not \"" + text + "\"");
  };
  if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    throw refuse();
  const SInt64 value = std::stoll(text);
  if (value < low || value > high) throw refuse();
  return SInt32(value);
}

// The value of an option that takes a number above 0 and at most high
// (a decimal fraction allowed).
double PositiveNumber(const char* flag, const std::string& text, double high) {
  char* end = nullptr;
  errno = 0;
  const double value = text.empty() || std::isspace(static_cast<unsigned char>(text[0])) ? 0.0
                                                                                        : std::strtod(text.c_str(), &end);
  if (end == nullptr || *end != 0 || errno != 0 || !std::isfinite(value) || !(value > 0) || value > high) {
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g", high);
    throw UsageError(std::string(flag) + " takes a number above 0 and at most " + limit + ", not \"" + text + "\"");
  }
  return value;
}

// One of the values an option accepts, named in the refusal.
template <size_t N>
std::string OneOf(const char* flag, const std::string& text, const char* const (&accepted)[N]) {
  std::string names;
  for (const char* a : accepted) {
    if (text == a) return text;
    names += names.empty() ? "" : ", ";
    names += a;
  }
  throw UsageError(std::string(flag) + " takes one of " + names + ", not \"" + text + "\"");
}

// ---- the files of a job ----------------------------------------------------------------

// The temporary file the module writes the image to beside --out's file
// (the file at the end of --out's links) before it takes that file's
// place: "~0-NAME", or "~1-NAME" and on when a file, folder or link has
// that name, cut to the 31 characters of the Mac character set a temporary name
// keeps.  Empty when the name has no Mac spelling (it is refused).
std::string TemporaryBesideOut(const std::string& out) {
  const size_t slash = out.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : out.substr(0, slash + 1);
  std::string mac;
  if (!macroman::FromUTF8(slash == std::string::npos ? out : out.substr(slash + 1), &mac)) return std::string();
  for (int n = 0; n < 100; ++n) {
    std::string temp = "~";
    temp += std::to_string(n);
    temp += '-';
    temp += mac;
    if (temp.size() > 31) temp.resize(31);
    const std::string path = folder + macroman::ToUTF8(temp);
    // Taken as the module finds it taken: anything has the name, a link
    // that leads nowhere included.
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return path;
  }
  return std::string();
}

// Why a new file cannot be given the name at the end of `path`: the file
// specification through which the module saves holds a name of at most 63
// characters of the Mac character set (Mac Roman).  Empty when it can.
std::string NameTrouble(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string mac;
  if (macroman::FromUTF8(name, &mac)) {
    if (mac.size() > 63)
      return "its name is " + std::to_string(mac.size()) + " characters long, and a file's name has at most 63";
    return std::string();
  }
  // The characters the Mac character set lacks, each named once.
  std::u16string wide;
  if (!macroman::UTF8ToUTF16(name, &wide, name.size())) return "its name is not UTF-8 text";
  std::string missing;
  for (size_t i = 0; i < name.size();) {
    const unsigned char lead = static_cast<unsigned char>(name[i]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    const std::string character = name.substr(i, length);
    std::string one;
    if (!macroman::FromUTF8(character, &one) && missing.find(character) == std::string::npos)
      missing += (missing.empty() ? "" : " ") + character;
    i += length;
  }
  return "its name holds " + missing + ", outside the Mac character set (Mac Roman) that a file's name is kept in";
}

const char* KindName(ItemKind k) {
  switch (k) {
    case ItemKind::Picture: return "picture";
    case ItemKind::Text: return "text";
    case ItemKind::Line: return "line";
    case ItemKind::Group: return "group";
  }
  return "?";
}

const char* ShapeName(Shape s) {
  switch (s) {
    case Shape::Rectangle: return "rectangle";
    case Shape::Rounded: return "rounded";
    case Shape::Oval: return "oval";
    case Shape::Polygon: return "polygon";
    case Shape::Bezier: return "bezier";
    case Shape::Line: return "straight";
    case Shape::BezierLine: return "Bezier";
  }
  return "?";
}

std::string ColourName(const Document& d, const Paint& p) {
  if (p.color == kColorNone) return "none";
  const Colour* c = d.FindColour(p.color);
  std::string name = c ? c->name : std::string("colour ");
  if (!c) name += std::to_string(p.color);
  if (p.shade < 1.0) {
    name += ' ';
    name += std::to_string(int(p.shade * 100 + 0.5));
    name += '%';
  }
  return name;
}

void ListItem(const Document& d, SInt32 id, int depth) {
  const Item* item = d.FindItem(id);
  if (item == nullptr) return;
  const RectD b = d.VisualBounds(id);
  std::printf("%*sitem %d: %s %s, %.1f,%.1f to %.1f,%.1f", 2 + depth * 2, "", int(id), KindName(item->kind),
              ShapeName(item->shape), b.left, b.top, b.right, b.bottom);
  if (item->angle != 0) std::printf(", rotated %.1f", item->angle);
  if (item->kind != ItemKind::Line && item->kind != ItemKind::Group)
    std::printf(", background %s", ColourName(d, item->background).c_str());
  if (item->frame.width > 0) std::printf(", frame %.1f pt %s", item->frame.width, ColourName(d, item->frame.paint).c_str());
  if (item->kind == ItemKind::Picture && !item->picture.file.empty())
    std::printf(", picture %s at %.0f%%", item->picture.file.c_str(), item->picture.scaleX * 100);
  if (item->kind == ItemKind::Text) {
    if (const Story* s = d.FindStory(item->text.story)) std::printf(", story %d (%zu characters)", int(s->id), s->text.size());
  }
  if (item->locked) std::printf(", locked");
  if (!item->slugs.empty()) {
    std::printf(", data");
    for (const auto& [type, bytes] : item->slugs) std::printf(" %s(%zu)", SlugTypeName(type).c_str(), bytes.size());
  }
  std::printf("\n");
  for (SInt32 m : item->members) ListItem(d, m, depth + 1);
}

void ListSpread(const Document& d, const Spread& s, const char* what, int number, int firstPage) {
  std::printf("%s %d: %zu page%s", what, number, s.pages.size(), s.pages.size() == 1 ? "" : "s");
  if (firstPage > 0) {
    std::printf(" (");
    for (size_t p = 0; p < s.pages.size(); ++p)
      std::printf("%s%d", p ? ", " : "", firstPage + int(p));
    std::printf(")");
  }
  std::printf("\n");
  for (SInt32 id : s.items)
    if (d.GroupOf(id) == 0) ListItem(d, id, 0);
}

int Open(const std::string& path) {
  const Document d = ReadDocument(path);
  std::printf("%s: %.0f x %.0f pt pages, %d page%s, %zu colours\n", d.name.c_str(), d.pageWidth, d.pageHeight,
              d.PageCount(), d.PageCount() == 1 ? "" : "s", d.colours.size());
  for (size_t m = 0; m < d.masters.size(); ++m) ListSpread(d, d.masters[m], "master spread", int(m) + 1, 0);
  int page = 1;
  for (size_t s = 0; s < d.spreads.size(); ++s) {
    ListSpread(d, d.spreads[s], "spread", int(s) + 1, page);
    page += int(d.spreads[s].pages.size());
  }
  return 0;
}

// The part of a page --area names: its left, top, right and bottom edges
// in points from the page's top-left corner, right of left and below top.
RectD AreaOfPage(const std::string& text) {
  const auto refuse = [&]() {
    return UsageError("--area takes the left, top, right and bottom edges in points, right of left and below top, not \"" +
                      text + "\"");
  };
  std::vector<double> edges;
  size_t from = 0;
  for (;;) {
    const size_t comma = text.find(',', from);
    const std::string one = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    char* end = nullptr;
    errno = 0;
    const double value = one.empty() || std::isspace(static_cast<unsigned char>(one[0]))
                             ? std::nan("")
                             : std::strtod(one.c_str(), &end);
    if (end == nullptr || *end != 0 || errno != 0 || !std::isfinite(value) || std::fabs(value) > 1e6) throw refuse();
    edges.push_back(value);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  if (edges.size() != 4 || !(edges[2] > edges[0]) || !(edges[3] > edges[1])) throw refuse();
  return RectD{edges[1], edges[0], edges[3], edges[2]};
}

int Render(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  const std::string doc = args[0];
  SInt32 box = 0, page = 0;
  double dpi = 72;
  int bands = 1;
  std::string out;
  bool hasArea = false;
  RectD area{};
  ReadOptions(args, 1,
              {{"--box", "ID", [&](const std::string& v) { box = WholeNumber("--box", v, 1, 0x7FFFFFFF); }},
               {"--page", "N", [&](const std::string& v) { page = WholeNumber("--page", v, 1, 32767); }},
               {"--area", "L,T,R,B", [&](const std::string& v) {
                  area = AreaOfPage(v);
                  hasArea = true;
                }},
               {"--dpi", "N", [&](const std::string& v) { dpi = PositiveNumber("--dpi", v, 4800); }},
               {"--bands", "N", [&](const std::string& v) { bands = WholeNumber("--bands", v, 1, 4096); }},
               {"--out", "FILE.png", [&](const std::string& v) { out = v; }}});
  if (out.empty()) throw UsageError("render needs --out FILE.png");
  if ((box == 0) == (page == 0)) throw UsageError("render takes either --box or --page");
  if (hasArea && page == 0) throw UsageError("--area is a part of a page: it goes with --page");
  // A signal ends the drawing at the end of its band (a Ghostscript run
  // for a picture at once), and the page is not written.
  CatchEndSignals();
  QZHost host;
  const SInt16 id = host.OpenDocument(doc);
  CheckOutputsAreNewFiles({{"--out", out, ""}}, InputsOf(*host.DocumentByID(id), doc));
  EndIfAsked();
  ProgressBar bar("rendering");
  auto progress = [&bar](int done, int total) {
    bar.Update(done, total);
    EndIfAsked();
  };
  const PixelMap map = box != 0 ? host.RenderItem(id, box, dpi, bands, progress)
                                : host.RenderPage(id, page, dpi, bands, progress, hasArea ? &area : nullptr);
  bar.Finish();
  EndIfAsked();
  if (!WritePNG(map, out)) throw HostError("cannot write " + out);
  std::printf("%s: %d x %d pixels at %g dpi\n", out.c_str(), int(map.width), int(map.height), dpi);
  zpagora::SayPictureNotes();
  // The page is drawn as the host shows it, a picture it cannot draw as
  // the crossed placeholder; each such picture is said, box by box, in the
  // words a composite of the box would refuse it with.
  const Document& d = *host.DocumentByID(id);
  zpagora::SayPlaceholders(d, box != 0 ? std::vector<SInt32>{box} : zpagora::SpreadItems(d, page),
                           host.LastPictureErrors(), out);
  // The page is in place: a signal that came while it was written ends
  // nothing of it.
  if (const SInt32 signal = TBEndRequested())
    std::fprintf(stderr, "zpagora: signal %d (%s) came when the work was done\n", int(signal),
                 strsignal(int(signal)));
  return 0;
}

int Load(const std::vector<std::string>& args) {
  if (args.size() < 2) return Usage();
  bool trace = false;
  ReadOptions(args, 2, {{"--trace", nullptr, [&](const std::string&) { trace = true; }}});
  QZHost host;
  host.Trace().Enable(trace);
  host.Trace().SetEcho(trace ? stdout : nullptr);
  const SInt16 doc = host.OpenDocument(args[1]);
  host.LoadBundle(args[0]);
  const SInt32 activated = host.Activate();
  std::printf("activation: %d\n", int(activated));
  if (activated != 0) return 1;
  const SInt32 setup = host.RunSetup();
  std::printf("set-up: %d (%zu groups, %zu library tables)\n", int(setup), host.GroupRequests().size(),
              host.LibraryRequests().size());
  if (setup != 0) return 1;
  struct Step {
    const char* name;
    SInt32 opcode;
  };
  // The host hooks (364) went to the module before set-up.
  const Step steps[] = {{"language", kQZCBLanguage}, {"menus", kQZCBMenus},
                        {"open palettes", kQZCBOpenPalettes}, {"menu update", kQZCBMenuUpdate},
                        {"idle", kQZCBIdle}, {"switch out", kQZCBSwitchOut}, {"switch in", kQZCBSwitchIn}};
  ProgressBar bar("callbacks");
  int done = 0;
  const int total = int(std::size(steps)) + 2;
  for (const Step& step : steps) {
    bool delivered = false;
    SInt32 answer = 0;
    if (step.opcode == kQZCBLanguage) answer = host.SendLanguage(0);
    else if (step.opcode == kQZCBMenus) answer = host.SendMenus();
    else answer = host.SendOpcode(step.opcode, &delivered);
    std::printf("callback %d (%s): %d\n", int(step.opcode), step.name, int(answer));
    bar.Update(++done, total);
  }
  if (Document* d = host.DocumentByID(doc)) {
    for (const auto& [id, item] : d->items) {
      if (item.kind != ItemKind::Picture) continue;
      std::printf("callback %d (draw picture %d): %s\n", int(kQZCBDrawPicture), int(id),
                  host.SendDrawPicture(id) ? "draw" : "skip");
    }
  }
  bar.Update(++done, total);
  host.CloseDocument(doc);
  host.UnloadBundle();
  bar.Update(++done, total);
  bar.Finish();
  std::printf("unloaded\n");
  return 0;
}

// The name by which the document finds the file at `path`: relative to the
// document's folder when the file lies in it or below it, as the pictures
// the document came with are named, else the file's absolute path.  Never
// relative to the folder the program was started in, which the document
// knows nothing of.
std::string LinkFromDocument(const Document& d, const std::string& path) {
  namespace fs = std::filesystem;
  // A folder as the system reaches it: its links and "." and ".." resolved.
  const auto physical = [](const fs::path& folder) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(folder.empty() ? fs::path(".") : folder, ec);
    if (ec) return folder.lexically_normal();
    const fs::path real = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : real;
  };
  const fs::path file = physical(fs::path(path).parent_path()) / fs::path(path).filename();
  const size_t slash = d.file.path.rfind('/');
  const fs::path documentFolder = physical(slash == std::string::npos ? fs::path() : fs::path(d.file.path.substr(0, slash + 1)));
  const fs::path relative = file.lexically_relative(documentFolder);
  if (relative.empty() || *relative.begin() == "..") return file.string();
  return relative.string();
}

// A picture box showing the composite at 100 %, linked to it by the name
// `link`, on the spread of the boxes it was made from, where the module
// laid the image out (see CompositePlace.h): over the boxes to the pixel
// and stacked just above the topmost of them; answers its id.
SInt32 PlacePicture(Document& d, const std::string& link, const std::vector<SInt32>& boxes,
                    const QZCompositePlacement& where) {
  int spread = 0;
  for (SInt32 id : boxes)
    if (d.FindItem(id) != nullptr) {
      spread = d.SpreadOf(id);
      break;
    }
  if (spread == 0) throw HostError("no box to place the picture over");
  const SInt32 id = zpagora::PlaceComposite(d, spread, link, where);
  std::printf("placed where the module laid the image out: %s\n", zpagora::PlacementWords(where).c_str());
  return id;
}

// The picture file as a PNG, as a page shows it: composited over white, a
// CMYK picture in the colours its inks have through the profiles.
bool WritePreview(const std::string& picturePath, const std::string& pngPath) {
  const PictureImage picture = ReadPictureAsShown(picturePath);
  PixelMap map;
  map.width = SInt32(picture.width);
  map.height = SInt32(picture.height);
  map.rowBytes = map.width * 4;
  map.bytes.resize(size_t(map.rowBytes) * size_t(map.height));
  for (size_t i = 0; i < size_t(map.width) * size_t(map.height); ++i) {
    const UInt8* s = &picture.rgba[i * 4];
    UInt8* o = &map.bytes[i * 4];
    const unsigned a = s[3];
    o[0] = 255;
    for (int c = 0; c < 3; ++c) o[1 + c] = UInt8((s[c] * a + 255 * (255 - a) + 127) / 255);
  }
  return WritePNG(map, pngPath);
}

// The image types the module writes, by their codes.
constexpr const char* kImageTypes[] = {"TIFF", "TIF2", "JPEG", "JPGH", "JPGM", "JPGL", "PICT", "..CT"};

UInt32 TypeCode(const std::string& name) {
  // As the module keeps it: the bytes in memory spell the code.
  return UInt32(UInt8(name[0])) | (UInt32(UInt8(name[1])) << 8) | (UInt32(UInt8(name[2])) << 16) |
         (UInt32(UInt8(name[3])) << 24);
}

// ---- the file size limit ---------------------------------------------------------

// Set when a write passed the file size limit of the process (ulimit -f).
// The signal the system sends then is only noted: the write fails as on a
// full disk, and the failure is reported instead of ending the program.
volatile sig_atomic_t gPassedFileSizeLimit = 0;

extern "C" void NotePassedFileSizeLimit(int) { gPassedFileSizeLimit = 1; }

void WatchFileSizeLimit() { InstallSignalHandler(SIGXFSZ, &NotePassedFileSizeLimit, SA_RESTART); }

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZPAGORA_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZPAGORA_SANITIZED 1
#endif

// A job's rasters are hundreds of megabytes written page by page, and on a
// virtual machine a page's first touch costs far more than its bytes: the
// C library's heap on transparent huge pages takes one fault for 2 MiB
// where it took one for 4 KiB (the main job a quarter faster).  The C
// library reads that setting (its tunable glibc.malloc.hugetlb) when a
// process starts, so the program starts itself once more with it, before
// anything is done; a setting of the tunable the caller made is left as it
// is, and where the program cannot be started again it goes on as it is.
// Not under the sanitizers, whose allocator does not read the tunable.
void StartOnHugePages(char** argv) {
#if defined(__GLIBC__) && !defined(ZPAGORA_SANITIZED)
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  const std::string before = tunables != nullptr ? tunables : "";
  if (before.find("glibc.malloc.hugetlb") != std::string::npos) return;
  const std::string wanted = before.empty() ? "glibc.malloc.hugetlb=1" : before + ":glibc.malloc.hugetlb=1";
  if (setenv("GLIBC_TUNABLES", wanted.c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
  // Not started again: the caller's setting stands.
  if (tunables != nullptr)
    setenv("GLIBC_TUNABLES", before.c_str(), 1);
  else
    unsetenv("GLIBC_TUNABLES");
#else
  (void)argv;
#endif
}

// ---- what the module said -------------------------------------------------------------

// The module's alerts since a point: the host's alerts (its messages for
// codes and the module's registered messages) and the system's error
// notifications, which the job shows on its error stream.
class ModuleMessages {
public:
  explicit ModuleMessages(const QZHost& host)
      : mHost(host), mAlerts(host.Alerts().size()), mNotes(tbtest::CapturedNotifications().size()) {}

  // Writes them out; answers how many there were.
  size_t Report() const {
    size_t count = 0;
    const std::vector<HostAlert>& alerts = mHost.Alerts();
    for (size_t i = mAlerts; i < alerts.size(); ++i) {
      std::string text;
      std::istringstream lines(alerts[i].text);
      for (std::string line; std::getline(lines, line);)
        if (!line.empty()) text += (text.empty() ? "" : " ") + line;
      std::fprintf(stderr, "zpagora: Alert: %s\n", text.c_str());
      ExplainCode(alerts[i].number);
      ++count;
    }
    const auto& notes = tbtest::CapturedNotifications();
    for (size_t i = mNotes; i < notes.size(); ++i) {
      std::fprintf(stderr, "zpagora: %s: %s\n", notes[i].header.c_str(), notes[i].message.c_str());
      ++count;
    }
    return count;
  }

private:
  // A system result code in an alert, in words.
  static void ExplainCode(SInt16 code) {
    if (code >= 0) return;
    const char* comment = GetMacOSStatusCommentString(code);
    if (*comment != 0) std::fprintf(stderr, "zpagora:   %d: %s\n", int(code), comment);
  }

  const QZHost& mHost;
  size_t mAlerts;
  size_t mNotes;
};

// ---- the composite -------------------------------------------------------------------

// Why the system folders the module keeps its files in (its preferences,
// its temporary files and disk caches) cannot be made; empty when they can.
std::string FolderTrouble() {
  const struct {
    OSType type;
    const char* name;
  } folders[] = {{kPreferencesFolderType, "preferences"}, {kTemporaryFolderType, "temporary items"}};
  for (const auto& f : folders) {
    SInt16 volume = 0;
    SInt32 folder = 0;
    const OSErr err = FindFolder(kOnSystemDisk, f.type, kCreateFolder, &volume, &folder);
    if (err == noErr) continue;
    const char* comment = GetMacOSStatusCommentString(err);
    return std::string("its ") + f.name + " folder cannot be made under " + tbtest::FolderRoot() + " (" +
           std::to_string(err) + (*comment != 0 ? std::string(": ") + comment : std::string()) +
           "; TMPDIR sets where it goes)";
  }
  return std::string();
}

// The file the composite goes to must be a file whose folder exists, with a
// name the module's file specification can hold.  The image is written
// through --out's links, to the file at their end (made there when it is
// not yet).
void CheckOutput(const std::string& out) {
  const Destination to = FollowLinks(out);
  if (to.path.empty()) throw HostError("cannot write " + out + ": " + to.trouble);
  struct stat st;
  if (::stat(to.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw HostError(out + " is a folder; --out names the image file to write");
  const std::string trouble = NameTrouble(to.path);
  if (trouble.empty()) return;
  const std::string file = FinalLinksFollowed(out);
  throw HostError("cannot name the file " + (file == out ? out : file + ", where " + out + " leads") + ": " + trouble);
}

// The spread of a box as `zpagora open` lists it ("spread 2", "master
// spread 1").
std::string SpreadName(int spread) {
  return spread < 0 ? "master spread " + std::to_string(-spread) : "spread " + std::to_string(spread);
}

// The module makes a composite of the boxes of one spread: it lays them
// out on that spread, and a box of another spread would be left out.
// Boxes of more than one spread are refused before any work, each named
// with its spread (a group and its members lie on the group's spread).
// Ids of no box are not counted.  Answers the spread (0 when no id is a
// box's).
int SpreadOfBoxes(const Document& d, const std::vector<SInt32>& boxes) {
  // The spreads in the order their first box is listed, with their boxes.
  std::vector<std::pair<int, std::vector<SInt32>>> spreads;
  for (SInt32 id : boxes) {
    if (d.FindItem(id) == nullptr) continue;
    const int spread = d.SpreadOf(id);
    auto it = std::find_if(spreads.begin(), spreads.end(), [spread](const auto& s) { return s.first == spread; });
    if (it == spreads.end()) it = spreads.insert(spreads.end(), {spread, {}});
    if (std::find(it->second.begin(), it->second.end(), id) == it->second.end()) it->second.push_back(id);
  }
  if (spreads.size() <= 1) return spreads.empty() ? 0 : spreads[0].first;
  std::string where;
  for (size_t s = 0; s < spreads.size(); ++s) {
    const std::vector<SInt32>& ids = spreads[s].second;
    where += s == 0 ? "" : s + 1 == spreads.size() ? " and " : ", ";
    where += ids.size() == 1 ? "box " : "boxes ";
    for (size_t i = 0; i < ids.size(); ++i)
      where += (i == 0 ? "" : i + 1 == ids.size() ? " and " : ", ") + std::to_string(ids[i]);
    where += " on " + SpreadName(spreads[s].first);
  }
  throw HostError("the boxes lie on different spreads (" + where +
                  "): a composite is made of the boxes of one spread; no image was written");
}

// A group is composited as one layer of all its members, those of groups
// within it included: a list naming a group and one of its members as well
// would make that member twice and an image hanging on the list's order.
// The host never selects a group with one of its members; such a list is
// refused before any work, each such box named with the listed group it
// lies in.  Ids of no box are not counted.
void RefuseGroupsWithTheirMembers(const Document& d, const std::vector<SInt32>& boxes) {
  const auto listed = [&boxes](SInt32 id) { return std::find(boxes.begin(), boxes.end(), id) != boxes.end(); };
  // The groups around a box are followed outwards a bounded number of
  // steps: a document's groups cannot hold the walk in a circle.
  constexpr int kDeepestNesting = 256;
  std::vector<std::pair<SInt32, SInt32>> found;  // member, group
  for (SInt32 id : boxes) {
    if (d.FindItem(id) == nullptr ||
        std::any_of(found.begin(), found.end(), [id](const auto& f) { return f.first == id; }))
      continue;
    SInt32 group = d.GroupOf(id);
    for (int step = 0; group != 0 && group != id && step < kDeepestNesting; ++step) {
      if (listed(group)) {
        found.emplace_back(id, group);
        break;
      }
      group = d.GroupOf(group);
    }
  }
  std::string said;
  for (size_t i = 0; i < found.size(); ++i)
    said += (i == 0 ? "" : i + 1 == found.size() ? " and " : ", ") + ("box " + std::to_string(found[i].first)) +
            " is a member of group " + std::to_string(found[i].second);
  if (!said.empty())
    throw HostError(said + ": a group is composited as one layer with its members, so name either the group or "
                           "its members; no image was written");
}

// For a test of the job ended by a signal at a known point of its work:
// ZPAGORA_TEST_SIGNAL="<signal> <text>" has the job send itself that signal
// at the second progress report whose text begins with <text> (by then
// the work of that step has begun); with the text "(closed)", when the
// module's progress dialog closes, once its work is over (for a written
// image, once the file is in its place).
struct SignalAtStep {
  int signal = 0;
  std::string text;
  int seen = 0;
  static SignalAtStep FromEnvironment() {
    SignalAtStep s;
    if (const char* spec = std::getenv("ZPAGORA_TEST_SIGNAL")) {
      const char* space = std::strchr(spec, ' ');
      if (space != nullptr) {
        s.signal = std::atoi(spec);
        s.text = space + 1;
      }
    }
    return s;
  }
  void Report(const std::string& shown) {
    if (signal <= 0 || shown.rfind(text, 0) != 0) return;
    if (++seen == 2) ::raise(signal);
  }
  void Closed() {
    if (signal > 0 && text == "(closed)") ::raise(signal);
  }
};

struct Watch {
  ProgressBar* bar;
  SignalAtStep* step;
};

// The module's progress dialogs, shown as a bar on the terminal: the
// dialog's text, the share of the work done (it moves with the tiles as
// they are rendered and written) and, for work in several tasks, the task
// under way.  The bar is drawn full when the dialog closes.
Boolean ShowProgress(SInt32 event, const TBProgressState* state, void* refCon) {
  Watch* watch = static_cast<Watch*>(refCon);
  ProgressBar* bar = watch->bar;
  constexpr int kSteps = 1000;
  const std::string text = state->text != nullptr ? state->text : "";
  std::string note;
  if (event == kTBProgressClosed) {
    watch->step->Closed();
    bar->Update(kSteps, kSteps, text, TBEndRequested() != 0 ? "ended" : "done");
    bar->Finish();
    return false;
  }
  if (state->tasks > 1) {
    note = "task " + std::to_string(std::clamp(state->task + 1, 1, int(state->tasks))) + " of " +
           std::to_string(state->tasks);
  }
  bar->Update(int(std::lround(std::clamp(state->fraction, 0.0, 1.0) * kSteps)), kSteps, text, note);
  watch->step->Report(text);
  // The job was asked to end: the work is cancelled where it still can be.
  return TBEndRequested() != 0;
}

int Composite(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  const std::string docPath = args[0];
  std::vector<SInt32> boxes;
  SInt32 dpi = 300;
  SInt32 mode = 4;  // RGB
  std::string type = "TIFF", out, preview, pagePNG, savePath, bundle = KELVANE_DEFAULT_BUNDLE;
  bool place = false;
  const char* const modes[] = {"rgb", "cmyk", "grey", "gray"};
  ReadOptions(
      args, 1,
      {{"--boxes", "ID[,ID...]",
        [&](const std::string& v) {
          std::stringstream list(v);
          std::string item;
          while (std::getline(list, item, ',')) boxes.push_back(WholeNumber("--boxes", item, 1, 0x7FFFFFFF));
          if (v.empty() || v.back() == ',') throw UsageError("--boxes takes box ids separated by commas, not \"" + v + "\"");
        }},
       {"--dpi", "N", [&](const std::string& v) { dpi = WholeNumber("--dpi", v, 1, 4800); }},
       {"--mode", "rgb|cmyk|grey",
        [&](const std::string& v) {
          const std::string m = OneOf("--mode", v, modes);
          mode = m == "rgb" ? 4 : m == "cmyk" ? 5 : 2;
        }},
       {"--type", "CODE", [&](const std::string& v) { type = OneOf("--type", v, kImageTypes); }},
       {"--out", "FILE", [&](const std::string& v) { out = v; }},
       {"--preview", "FILE.png", [&](const std::string& v) { preview = v; }},
       {"--page-png", "FILE.png", [&](const std::string& v) { pagePNG = v; }},
       {"--save", "DOC", [&](const std::string& v) { savePath = v; }},
       {"--bundle", "BUNDLE", [&](const std::string& v) { bundle = v; }},
       {"--place", nullptr, [&](const std::string&) { place = true; }}});
  if (boxes.empty()) throw UsageError("composite needs --boxes ID[,ID...]");
  if (out.empty()) throw UsageError("composite needs --out FILE");
  // Options that only act on the placed composite.
  if (!place && !pagePNG.empty())
    throw UsageError("--page-png has no effect without --place: it draws the page with the composite placed on it");
  if (!place && !savePath.empty())
    throw UsageError("--save has no effect without --place: it saves the document with the composite placed in it");
  // A picture file holds RGB or grey pixels only: the module writes no PICT
  // of a CMYK image (its save dialog does not offer one either).
  if (type == "PICT" && mode == 5) throw UsageError("--type PICT takes --mode rgb or grey: a PICT holds no CMYK image");
  CheckOutput(out);
  const UInt32 code = TypeCode(type);

  CatchEndSignals();
  SignalAtStep step = SignalAtStep::FromEnvironment();
  // The module's error notifications are written out below, once, with
  // the job's other messages.
  tbtest::EchoNotifications(false);
  QZHost host;
  const SInt16 doc = host.OpenDocument(docPath);
  // Ids that name no box of the document are left out by the module; say so.
  {
    const Document* d = host.DocumentByID(doc);
    std::vector<SInt32> unknown;
    for (SInt32 id : boxes)
      if (d == nullptr || d->FindItem(id) == nullptr) unknown.push_back(id);
    for (SInt32 id : unknown)
      std::fprintf(stderr, "zpagora: %s has no box %d: it is left out\n", docPath.c_str(), int(id));
    if (unknown.size() == boxes.size()) throw HostError("none of the boxes is in " + docPath + ": no image was written");
    const int spread = SpreadOfBoxes(*d, boxes);
    RefuseGroupsWithTheirMembers(*d, boxes);
    // The host draws a page with its spread's boxes, not those of its
    // master page: a composite placed on a master spread would not be seen.
    if (spread < 0 && !pagePNG.empty())
      throw HostError("--page-png draws a page of the document, which shows none of the boxes of its master page, "
                      "and the boxes lie on " + SpreadName(spread) + "; no image was written");
  }
  {
    // Every file the job writes or removes: --out, and its companion, which
    // the image's companion takes the place of (a layered TIFF's) or which
    // goes with the file that was there (every other type); the other
    // outputs, and the temporary file a saved document is written to; and,
    // while the image is written, its temporary file and that file's
    // companion (any left from another file of that name is removed).
    // Every output is written through its links: the files made beside
    // --out and --save lie beside the files at the end of their links.
    const std::string outFile = FinalLinksFollowed(out);
    std::vector<JobFile> outputs{{"--out", out, ""}, {"companion", CompanionOf(outFile), "--out"}};
    if (!preview.empty()) outputs.push_back({"--preview", preview, ""});
    if (!pagePNG.empty()) outputs.push_back({"--page-png", pagePNG, ""});
    if (!savePath.empty()) {
      outputs.push_back({"--save", savePath, ""});
      outputs.push_back({"temporary file", FinalLinksFollowed(savePath) + ".tmp", "--save"});
    }
    std::vector<JobFile> passing;
    const std::string temp = TemporaryBesideOut(outFile);
    if (!temp.empty()) {
      passing.push_back({"temporary file", temp, "--out"});
      passing.push_back({"temporary file's companion", CompanionOf(temp), "--out"});
    }
    CheckOutputsAreNewFiles(outputs, InputsOf(*host.DocumentByID(doc), docPath), passing);
  }
  EndIfAsked();
  {
    const ModuleMessages setUp(host);
    host.LoadBundle(bundle);
    const SInt32 activated = host.Activate();
    const SInt32 setup = activated == 0 ? host.RunSetup() : 0;
    if (activated != 0 || setup != 0) {
      setUp.Report();
      const std::string folders = FolderTrouble();
      throw HostError("the module did not set up: " +
                      (!folders.empty() ? folders
                       : activated != 0 ? "its activation answered " + std::to_string(activated)
                                        : "its set-up answered " + std::to_string(setup)));
    }
    host.SendLanguage(0);
    host.SendMenus();
    if (setUp.Report() != 0) throw HostError("the module did not set up");
  }
  if (host.PublishedFunctions().empty() || host.PublishedFunctions()[0].function == nullptr)
    throw HostError("the module published no compositing function");
  const Handle block = host.PublishedFunctions()[0].function;
  if (GetHandleSize(block) < Size(sizeof(QZCompositeBoxesProc))) throw HostError("the published block is too small");
  QZCompositeBoxesProc proc = nullptr;
  std::memcpy(&proc, *block, sizeof proc);

  // The module writes the file at the end of --out's links (and its
  // temporary file beside that file): a link at --out stays, and names
  // the image.
  FSSpec spec;
  const OSErr made = tbfiles::PathToSpec(FollowLinks(out).path, &spec);
  if (made != noErr && made != fnfErr) {
    const char* comment = GetMacOSStatusCommentString(made);
    throw HostError("cannot name the file " + out + ": the File Manager answered " + std::to_string(made) +
                    (*comment != 0 ? std::string(" (") + comment + ")" : std::string()));
  }
  EndIfAsked();
  const ModuleMessages messages(host);
  ProgressBar bar("compositing");
  Watch watch{&bar, &step};
  TBSetProgressWatcher(&ShowProgress, &watch);
  // Where the module lays the image out, for placing it.
  QZCompositePlacement placement{};
  const SInt32 answer =
      proc(boxes.data(), SInt32(boxes.size()), doc, code, dpi, mode, &spec, place ? &placement : nullptr);
  TBSetProgressWatcher(nullptr, nullptr);
  bar.Finish();
  messages.Report();
  zpagora::SayPictureNotes();
  if (answer != 0) {
    // A write beyond the file size limit of the process fails as on a full
    // disk: the limit is named when a write of the job passed it, never
    // with a failure it cannot explain.
    struct rlimit limit;
    if (gPassedFileSizeLimit != 0 && getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
      std::fprintf(stderr, "zpagora: this process may write no file larger than %llu bytes (ulimit -f)\n",
                   static_cast<unsigned long long>(limit.rlim_cur));
    std::fprintf(stderr, "zpagora: %s: no image was written\n", out.c_str());
    EndIfAsked();
    host.UnloadBundle();
    return 1;
  }
  // The image is in place: it is said so whatever comes next.  A signal
  // from here on ends the job before its next step, and the outputs
  // already written are named; one that comes when no step is left ends
  // nothing, and the job ends as done.
  std::printf("%s: written at %d dpi\n", out.c_str(), int(dpi));
  std::fflush(stdout);
  std::vector<std::string> written{out};
  if (!preview.empty()) {
    EndIfAsked(written);
    if (!WritePreview(out, preview)) throw HostError("cannot write " + preview);
    std::printf("%s: preview\n", preview.c_str());
    written.push_back(preview);
  }
  if (place) {
    EndIfAsked(written);
    Document* d = host.DocumentByID(doc);
    const SInt32 box = PlacePicture(*d, LinkFromDocument(*d, out), boxes, placement);
    std::printf("placed as picture box %d\n", int(box));
    if (!pagePNG.empty()) {
      EndIfAsked(written);
      const int page = d->PageNumber(d->SpreadOf(box), 0);
      const PixelMap map = host.RenderPage(doc, SInt16(page), 72.0 * 2);
      zpagora::SayPictureNotes();
      if (!WritePNG(map, pagePNG)) throw HostError("cannot write " + pagePNG);
      std::printf("%s: page %d\n", pagePNG.c_str(), page);
      written.push_back(pagePNG);
    }
    if (!savePath.empty()) {
      EndIfAsked(written);
      // Written, as --out, through its links.
      host.SaveDocument(doc, FollowLinks(savePath).path);
      std::printf("%s: document saved\n", savePath.c_str());
    }
  }
  if (const SInt32 signal = TBEndRequested())
    std::fprintf(stderr, "zpagora: signal %d (%s) came when the work was done\n", int(signal),
                 strsignal(int(signal)));
  host.UnloadBundle();
  return 0;
}

bool AsksForHelp(const std::vector<std::string>& words) {
  return std::any_of(words.begin(), words.end(), [](const std::string& w) { return w == "--help" || w == "-h"; });
}

}  // namespace

int main(int argc, char** argv) {
  StartOnHugePages(argv);
  // A write beyond the file size limit of the process (ulimit -f) fails
  // as on a full disk and is reported, instead of ending the program.
  WatchFileSizeLimit();
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "help" || AsksForHelp({command}) || AsksForHelp(args)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  try {
    if (command == "open" && args.size() == 1) return Open(args[0]);
    if (command == "render") return Render(args);
    if (command == "load") return Load(args);
    if (command == "ui") {
      const int status = RunUICommand(args);
      return status == 2 ? Usage() : status;
    }
    if (command == "composite") return Composite(args);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "zpagora: %s\n", e.what());
    std::fprintf(stderr, "zpagora --help lists the commands and their options\n");
    return 2;
  } catch (const Ended& e) {
    std::fprintf(stderr, "zpagora: ended by signal %d (%s)%s\n", e.signal, strsignal(e.signal),
                 e.written.empty() ? "" : ("; written before it: " + e.written).c_str());
    return 128 + e.signal;
  } catch (const std::exception& e) {
    if (const SInt32 signal = TBEndRequested()) {
      std::fprintf(stderr, "zpagora: %s\nzpagora: ended by signal %d (%s)\n", e.what(), int(signal),
                   strsignal(int(signal)));
      return 128 + int(signal);
    }
    std::fprintf(stderr, "zpagora: %s\n", e.what());
    return 1;
  }
  return Usage();
}
