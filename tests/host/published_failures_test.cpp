// The published compositing function when it cannot do what it is asked,
// through the host stand-in with the module bundle loaded: whatever was at
// the file's place stays as it was, no temporary file stays beside it, and
// the module says why in its alerts (the host's alert for a file error's
// code, its own notification otherwise; nothing for work ended on request).
// A layered TIFF takes its AppleDouble companion along to its place.  A
// missing or damaged picture keeps the composite from being written and is
// named.  Layers the disk cache cannot hold, boxes of several spreads and a
// group listed with one of its members are refused before any work.

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "hostapi/QZPublished.h"
#include "hostapp/DocumentFile.h"
#include "hostapp/Host.h"
#include "toolbox/Files.h"
#include "toolbox/ProgressWatch.h"
#include "toolbox/testing.h"

namespace published_failures_test {

using namespace hostapp;
namespace fs = std::filesystem;

namespace {

constexpr UInt32 kTIFF = 0x46464954;  // 'TIFF' as the module keeps it
constexpr UInt32 kLayeredTIFF = 0x32464954;  // 'TIF2'
constexpr SInt32 kRGB = 4;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PublishedFailures : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::SetFolderRoot(folder.Path() + "/system");
    tbtest::EchoNotifications(false);
    fs::create_directory(Out());
    host = std::make_unique<QZHost>();
    host->Trace().Enable(true);
    host->LoadBundle(KELVANE_BUNDLE);
    ASSERT_EQ(host->Activate(), 0);
    ASSERT_EQ(host->RunSetup(), 0);
    ASSERT_EQ(host->SendLanguage(0), 0);
    ASSERT_EQ(host->PublishedFunctions().size(), 1u);
    std::memcpy(&proc, *host->PublishedFunctions()[0].function, sizeof proc);
    ASSERT_NE(proc, nullptr);
  }
  void TearDown() override {
    TBSetProgressWatcher(nullptr, nullptr);
    host.reset();
    tbtest::Reset();
  }

  std::string Out() const { return folder.Path() + "/out"; }
  std::string OutFile(const std::string& name) const { return Out() + "/" + name; }
  SInt16 Poster() { return host->AddDocument(ReadDocument(std::string(EXAMPLES_DIR) + "/poster.json")); }
  SInt32 Composite(SInt16 doc, std::vector<SInt32> boxes, const std::string& path, SInt32 dpi = 36,
                   UInt32 type = kTIFF) {
    FSSpec spec;
    const OSErr made = tbfiles::PathToSpec(path, &spec);
    EXPECT_TRUE(made == noErr || made == fnfErr) << made;
    return proc(boxes.data(), SInt32(boxes.size()), doc, type, dpi, kRGB, &spec, nullptr);
  }
  // The names in the output folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Out())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // What the module said: the host's alerts (number and text) and its own
  // notifications, since the last Forget.
  void Forget() {
    mAlerts = host->Alerts().size();
    tbtest::ClearCapturedNotifications();
  }
  std::vector<HostAlert> NewAlerts() const {
    return std::vector<HostAlert>(host->Alerts().begin() + long(mAlerts), host->Alerts().end());
  }
  std::string Notes() const {
    std::string text;
    for (const auto& n : tbtest::CapturedNotifications()) text += n.message + "\n";
    return text;
  }

  hosttest::TempFolder folder;
  std::unique_ptr<QZHost> host;
  QZCompositeBoxesProc proc = nullptr;
  size_t mAlerts = 0;
};

TEST_F(PublishedFailures, EveryFailureLeavesTheFileThatWasThereAndSaysWhy) {
  const SInt16 doc = Poster();
  const std::string target = OutFile("poster.tif");
  struct rlimit unlimited;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  const struct {
    const char* name;
    std::vector<SInt32> boxes;
    std::function<void()> arrange, restore;
    SInt16 alert;          // the host's alert for this code, or
    const char* note;      // what the module's own notification says
  } cases[] = {
      {"only ids of no box", {99991, 99992}, [] {}, [] {}, 0, "None of the boxes can be made a layer"},
      {"a box the host cannot render", {1, 2}, [&] { host->Options().failRenderingOfBox = 2; },
       [&] { host->Options().failRenderingOfBox = 0; }, 0, ""},
      {"a disk that fills up (the file size limit)", {1},
       [&] {
         struct rlimit small = unlimited;
         small.rlim_cur = 2048;
         setrlimit(RLIMIT_FSIZE, &small);
       },
       [&] { setrlimit(RLIMIT_FSIZE, &unlimited); }, dskFulErr, "The disk is full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(target) << "OLD";
    Forget();
    c.arrange();
    const SInt32 answer = Composite(doc, c.boxes, target);
    c.restore();
    EXPECT_EQ(answer, kQZCompositeNothingWritten);
    EXPECT_EQ(ReadText(target), "OLD");
    EXPECT_EQ(Names(), std::vector<std::string>{"poster.tif"});
    const std::vector<HostAlert> alerts = NewAlerts();
    const bool alerted = std::any_of(alerts.begin(), alerts.end(), [&](const HostAlert& a) { return a.number == c.alert; });
    const bool noted = *c.note != 0 && Notes().find(c.note) != std::string::npos;
    if (c.alert != 0 || *c.note != 0) {
      EXPECT_TRUE(alerted || noted) << Notes();
    }
    // Something was said.
    EXPECT_FALSE(alerts.empty() && tbtest::CapturedNotifications().empty());
  }
  signal(SIGXFSZ, oldHandler);
  // And with nothing in the way the file is the composite.
  EXPECT_EQ(Composite(doc, {1}, target), 0);
  EXPECT_NE(ReadText(target), "OLD");
  EXPECT_EQ(Names(), std::vector<std::string>{"poster.tif"});
}

// The module lays a composite's layers out on one spread: a list of boxes
// of several spreads, which would give an image without some of them
// (which ones hanging on the list's order), is refused before any work,
// each box named with its spread as the host records it; a box of a master
// page that is not shown is on no spread of the document.  The boxes of
// one spread, the second included, are composited.
TEST_F(PublishedFailures, BoxesOfSeveralSpreadsAreRefusedEachNamed) {
  Document two = ReadDocument(std::string(EXAMPLES_DIR) + "/poster.json");
  std::vector<SInt32>& first = two.spreads.at(0).items;
  const std::vector<SInt32> moved{5, 6, 7};  // the sun, the blue box, their group
  for (SInt32 id : moved) first.erase(std::remove(first.begin(), first.end(), id), first.end());
  Spread second;
  second.pages.push_back(Page{});
  second.items = moved;
  two.spreads.push_back(second);
  Item rule = two.items.at(4);
  rule.id = 8;
  two.AddItem(rule, -1);
  const SInt16 doc = host->AddDocument(two);
  const std::string target = OutFile("poster.tif");
  const struct {
    std::vector<SInt32> boxes;
    const char* said;
  } cases[] = {
      {{1, 5}, "The boxes lie on different spreads: box 1 on spread 1 and box 5 on spread 2."},
      {{5, 1}, "The boxes lie on different spreads: box 5 on spread 2 and box 1 on spread 1."},
      {{7, 2, 1}, "box 7 on spread 2 and boxes 2 and 1 on spread 1."},
      {{1, 8}, "box 1 on spread 1 and box 8 on a master page."},
      {{1, 99999, 6}, "box 1 on spread 1 and box 6 on spread 2."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.boxes));
    std::ofstream(target) << "OLD";
    Forget();
    EXPECT_EQ(Composite(doc, c.boxes, target), kQZCompositeNothingWritten);
    EXPECT_EQ(ReadText(target), "OLD");
    EXPECT_EQ(Names(), std::vector<std::string>{"poster.tif"});
    EXPECT_NE(Notes().find(c.said), std::string::npos) << Notes();
    EXPECT_NE(Notes().find("An image is made of the boxes of one spread. No image was made."), std::string::npos);
  }
  EXPECT_EQ(Composite(doc, {5, 6}, target), 0) << Notes();
  EXPECT_EQ(ReadText(target).substr(0, 4), std::string("II*\0", 4));
}

// A group is made one layer of all its members: a list naming a group and
// one of its members as well (in either order, a member of a group within
// the group included) would make that member twice, the image hanging on
// the list's order.  It is refused before any work, each such box named
// with the listed group it lies in, and nothing is written.  A group with
// boxes outside it, and a group within a group by itself, are composited.
TEST_F(PublishedFailures, AGroupListedWithOneOfItsMembersIsRefusedNamingBoth) {
  // The poster's group 7 (the sun 5 and the blue box 6) and the sky 1 in a
  // group 8 of their own.
  Document nested = ReadDocument(std::string(EXAMPLES_DIR) + "/poster.json");
  Item outer = nested.items.at(7);
  outer.id = 8;
  outer.members = {1, 7};
  nested.AddItem(outer, 1);
  const SInt16 doc = host->AddDocument(nested);
  const std::string target = OutFile("poster.tif");
  const struct {
    std::vector<SInt32> boxes;
    const char* said;
  } cases[] = {
      {{7, 5}, "Box 5 is a member of group 7: "},
      {{5, 7}, "Box 5 is a member of group 7: "},
      {{6, 2, 7}, "Box 6 is a member of group 7: "},
      {{7, 5, 6}, "Box 5 is a member of group 7 and box 6 is a member of group 7: "},
      // Through the group within the group.
      {{8, 6}, "Box 6 is a member of group 8: "},
      {{7, 8}, "Box 7 is a member of group 8: "},
      {{1, 99999, 8}, "Box 1 is a member of group 8: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.boxes));
    std::ofstream(target) << "OLD";
    Forget();
    EXPECT_EQ(Composite(doc, c.boxes, target), kQZCompositeNothingWritten);
    EXPECT_TRUE(ReadText(target) == "OLD");
    EXPECT_EQ(Names(), std::vector<std::string>{"poster.tif"});
    EXPECT_NE(Notes().find(std::string(c.said) + "a group is made one layer with its members, so name either the "
                                                 "group or its members. No image was made."),
              std::string::npos)
        << Notes();
  }
  for (const std::vector<SInt32>& boxes : {std::vector<SInt32>{7, 2}, std::vector<SInt32>{7}}) {
    SCOPED_TRACE(::testing::PrintToString(boxes));
    fs::remove(target);
    Forget();
    EXPECT_EQ(Composite(doc, boxes, target), 0) << Notes();
    EXPECT_EQ(ReadText(target).substr(0, 4), std::string("II*\0", 4));
  }
}

// A request the function cannot take (no file, a negative count, no list
// for a count of boxes) is answered as a failure at once: nothing is
// written, the file that was there stays, and no document is made current.
TEST_F(PublishedFailures, RequestsItCannotTakeAnswerNothingWritten) {
  const SInt16 doc = Poster();
  const std::string target = OutFile("poster.tif");
  std::ofstream(target) << "OLD";
  FSSpec spec;
  ASSERT_EQ(tbfiles::PathToSpec(target, &spec), noErr);
  const SInt32 boxes[] = {1, 2};
  const struct {
    const char* what;
    const SInt32* boxes;
    SInt32 count;
    const FSSpec* file;
  } cases[] = {
      {"no file", boxes, 2, nullptr},
      {"a negative count", boxes, -1, &spec},
      {"no list for two boxes", nullptr, 2, &spec},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host->Trace().Clear();
    EXPECT_EQ(proc(c.boxes, c.count, doc, kTIFF, 36, kRGB, c.file, nullptr), kQZCompositeNothingWritten);
    EXPECT_EQ(ReadText(target), "OLD");
    EXPECT_EQ(Names(), std::vector<std::string>{"poster.tif"});
    EXPECT_TRUE(host->Trace().Matching("getsetdoc.2(").empty());
  }
}

TEST_F(PublishedFailures, AFolderAtTheFilesPlaceOrALockedVolumeIsRefusedWithTheHostsAlertForTheCode) {
  const SInt16 doc = Poster();
  // A folder where the file would go.
  fs::create_directory(OutFile("folder.tif"));
  std::ofstream(OutFile("folder.tif/inside")) << "kept";
  Forget();
  EXPECT_EQ(Composite(doc, {1}, OutFile("folder.tif")), kQZCompositeNothingWritten);
  EXPECT_EQ(ReadText(OutFile("folder.tif/inside")), "kept");
  ASSERT_EQ(NewAlerts().size(), 1u) << Notes();
  EXPECT_EQ(NewAlerts()[0].number, notAFileErr);
  // A volume that takes no writes (as a read-only folder would).
  const SInt16 volume = tbtest::MapVolume("Locked", Out());
  ASSERT_NE(volume, 0);
  tbtest::SetVolumeLocked(volume, true);
  FSSpec spec{};
  const unsigned char name[] = {10, 'p', 'o', 's', 't', 'e', 'r', '.', 't', 'i', 'f'};
  ASSERT_EQ(FSMakeFSSpec(volume, fsRtDirID, name, &spec), fnfErr);
  std::ofstream(OutFile("poster.tif")) << "OLD";
  Forget();
  const SInt32 boxes[] = {1};
  EXPECT_EQ(proc(boxes, 1, doc, kTIFF, 36, kRGB, &spec, nullptr), kQZCompositeNothingWritten);
  EXPECT_EQ(ReadText(OutFile("poster.tif")), "OLD");
  ASSERT_EQ(NewAlerts().size(), 1u) << Notes();
  EXPECT_EQ(NewAlerts()[0].number, vLckdErr);
}

TEST_F(PublishedFailures, ALayeredTIFFTakesItsCompanionToItsPlaceAndLeavesNoneBehind) {
  const SInt16 doc = Poster();
  const std::string target = OutFile("layers.tif");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "a new file" : "over the file of the first round");
    ASSERT_EQ(Composite(doc, {1, 5}, target, 36, kLayeredTIFF), 0) << Notes();
    EXPECT_EQ(Names(), (std::vector<std::string>{"._layers.tif", "layers.tif"}));
    // The companion is the file's: the File Manager finds its resource fork
    // through the file.
    FSSpec spec;
    ASSERT_EQ(tbfiles::PathToSpec(target, &spec), noErr);
    SInt16 ref = 0;
    ASSERT_EQ(FSpOpenRF(&spec, fsRdPerm, &ref), noErr);
    SInt32 length = 0;
    EXPECT_EQ(GetEOF(ref, &length), noErr);
    EXPECT_GT(length, 0);
    FSClose(ref);
  }
}

// Ends the work when the file is being written: at the first report of the
// saving step once a temporary file is in the output folder.
struct EndWhileSaving {
  std::string folder;
  bool sawTemporary = false;
  static Boolean Watch(SInt32, const TBProgressState* state, void* refCon) {
    EndWhileSaving* self = static_cast<EndWhileSaving*>(refCon);
    if (std::strncmp(state->text, "Saving", 6) != 0 || self->sawTemporary) return false;
    for (const auto& e : fs::directory_iterator(self->folder))
      if (e.path().filename().string().rfind("~", 0) == 0) self->sawTemporary = true;
    if (self->sawTemporary) TBRequestEnd(SIGINT);
    return false;
  }
};

TEST_F(PublishedFailures, WorkEndedWhileTheFileIsWrittenLeavesNothingAndSaysNothing) {
  const SInt16 doc = Poster();
  const std::string target = OutFile("poster.tif");
  std::ofstream(target) << "OLD";
  EndWhileSaving watch{Out()};
  TBSetProgressWatcher(&EndWhileSaving::Watch, &watch);
  Forget();
  EXPECT_EQ(Composite(doc, {1, 2, 5, 6}, target, 150), kQZCompositeNothingWritten);
  TBSetProgressWatcher(nullptr, nullptr);
  ASSERT_TRUE(watch.sawTemporary);
  EXPECT_EQ(ReadText(target), "OLD");
  EXPECT_EQ(Names(), std::vector<std::string>{"poster.tif"});
  EXPECT_TRUE(NewAlerts().empty());
  EXPECT_TRUE(tbtest::CapturedNotifications().empty()) << Notes();
}

TEST_F(PublishedFailures, AMissingOrDamagedPictureIsNamedAndNothingIsWritten) {
  // The poster's pictures in a folder of the test's, so that they can be
  // taken away and damaged.
  const std::string pictures = folder.Path() + "/pictures";
  fs::create_directory(pictures);
  fs::copy_file(std::string(EXAMPLES_DIR) + "/sky.tif", pictures + "/sky.tif");
  fs::copy_file(std::string(EXAMPLES_DIR) + "/sun.png", pictures + "/sun.png");
  Document d = ReadDocument(std::string(EXAMPLES_DIR) + "/poster.json");
  d.FindItem(1)->picture.file = pictures + "/sky.tif";
  d.FindItem(5)->picture.file = pictures + "/sun.png";
  const SInt16 doc = host->AddDocument(d);
  const std::string target = OutFile("poster.tif");
  const std::string sun = ReadText(pictures + "/sun.png");
  const struct {
    const char* name;
    std::function<void()> damage;
    const char* said;
  } cases[] = {
      {"missing", [&] { fs::remove(pictures + "/sun.png"); }, "The picture \"sun.png\" of box 5 is missing"},
      {"cut short", [&] { std::ofstream(pictures + "/sun.png", std::ios::binary) << sun.substr(0, sun.size() / 2); },
       "The picture \"sun.png\" of box 5 cannot be read"},
      {"empty", [&] { std::ofstream(pictures + "/sun.png", std::ios::binary); },
       "The picture \"sun.png\" of box 5 is not of a type that can be read or drawn here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(target) << "OLD";
    c.damage();
    Forget();
    EXPECT_EQ(Composite(doc, {1, 5}, target), kQZCompositeNothingWritten);
    EXPECT_EQ(ReadText(target), "OLD");
    EXPECT_NE(Notes().find(c.said), std::string::npos) << Notes();
    // The sky is whole: only the sun is named.
    EXPECT_EQ(Notes().find("sky.tif"), std::string::npos) << Notes();
    std::ofstream(pictures + "/sun.png", std::ios::binary) << sun;
  }
  // Whole again: written.
  EXPECT_EQ(Composite(doc, {1, 5}, target), 0) << Notes();
  EXPECT_NE(ReadText(target), "OLD");
}

// Fills the disk for the file being written: at the first report of the
// saving step, the process may write no file larger than a few kilobytes
// (the layers, made by then, are left as they are).
struct FullDiskWhenSaving {
  struct rlimit small;
  bool limited = false;
  static Boolean Watch(SInt32, const TBProgressState* state, void* refCon) {
    FullDiskWhenSaving* self = static_cast<FullDiskWhenSaving*>(refCon);
    if (!self->limited && std::strncmp(state->text, "Saving", 6) == 0)
      self->limited = setrlimit(RLIMIT_FSIZE, &self->small) == 0;
    return false;
  }
};

TEST_F(PublishedFailures, AFullDiskIsSaidAsSuchWhateverTheFormat) {
  const SInt16 doc = Poster();
  const std::string target = OutFile("poster.out");
  struct rlimit unlimited;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  // The codes as the module keeps them: their bytes in memory spell them.
  const struct {
    const char* name;
    UInt32 type;
  } cases[] = {{"JPEG", 0x4745504A}, {"JPEG high", 0x4847504A}, {"TIFF", kTIFF}, {"PICT", 0x54434950},
               {"Scitex CT", 0x54432E2E}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(target) << "OLD";
    Forget();
    FullDiskWhenSaving watch;
    watch.small = unlimited;
    watch.small.rlim_cur = 4096;
    TBSetProgressWatcher(&FullDiskWhenSaving::Watch, &watch);
    const SInt32 answer = Composite(doc, {1, 2, 5, 6}, target, 150, c.type);
    TBSetProgressWatcher(nullptr, nullptr);
    setrlimit(RLIMIT_FSIZE, &unlimited);
    ASSERT_TRUE(watch.limited);
    EXPECT_EQ(answer, kQZCompositeNothingWritten);
    EXPECT_EQ(ReadText(target), "OLD");
    EXPECT_EQ(Names(), std::vector<std::string>{"poster.out"});
    // The host's alert for a full disk, and nothing else.
    const std::vector<HostAlert> alerts = NewAlerts();
    ASSERT_EQ(alerts.size(), 1u) << Notes();
    EXPECT_EQ(alerts[0].number, dskFulErr) << alerts[0].text;
    EXPECT_TRUE(tbtest::CapturedNotifications().empty()) << Notes();
  }
  signal(SIGXFSZ, oldHandler);
}

// A grey raster EPS of `rows` rows as the image editor writes it, its
// "%ImageData" comment promising `promised` rows, in hex (encoding 2) or
// binary (1) data.
std::string RasterEPS(SInt32 rows, SInt32 promised, int encoding) {
  constexpr SInt32 kColumns = 40;
  const std::string w = std::to_string(kColumns), h = std::to_string(promised);
  std::string t = "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Adobe Photoshop Version 7.0\n%%BoundingBox: 0 0 " + w + " " +
                  h + "\n%%EndComments\n%ImageData: " + w + " " + h + " 8 1 0 " + w + " " +
                  std::to_string(encoding) + " \"beginimage\"\n/s " + w +
                  " string def\n/beginimage { " + w + " " + h + " scale " + w + " " + h + " 8 [" + w + " 0 0 -" + h +
                  " 0 " + h + "] { currentfile s " + (encoding == 2 ? "readhexstring" : "readstring") +
                  " pop } image } bind def\n";
  std::string data;
  for (SInt32 y = 0; y < rows; ++y) {
    for (SInt32 x = 0; x < kColumns; ++x) {
      const unsigned v = unsigned(x * 6 + y * 5) & 0xFF;
      if (encoding == 2) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", v);
        data += hex;
      } else {
        data += char(v);
      }
    }
    if (encoding == 2) data += "\n";
  }
  if (encoding == 1) t += "%%BeginBinary: " + std::to_string(data.size()) + "\n";
  t += "beginimage\n" + data + (encoding == 1 ? "\n%%EndBinary\n" : "") + "grestore\nshowpage\n%%EOF\n";
  return t;
}

TEST_F(PublishedFailures, ARasterEPSWhoseDataEndEarlyIsNamedAsDamaged) {
  const std::string pictures = folder.Path() + "/pictures";
  fs::create_directory(pictures);
  const std::string whole = RasterEPS(30, 30, 2), binary = RasterEPS(30, 30, 1);
  const struct {
    const char* name;
    std::string bytes;
    bool damaged;
  } cases[] = {
      {"whole hex data", whole, false},
      {"hex data cut at half", whole.substr(0, whole.size() / 2), true},
      {"hex data cut at 90 %", whole.substr(0, whole.size() * 9 / 10), true},
      {"a header promising more rows than the hex data hold", RasterEPS(30, 45, 2), true},
      {"whole binary data", binary, false},
      {"binary data cut at 90 %", binary.substr(0, binary.size() * 9 / 10), true},
      {"a header promising more rows than the binary data hold", RasterEPS(30, 45, 1), true},
  };
  const std::string target = OutFile("poster.tif");
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A file of its own for each case, in box 5 of the poster.
    const std::string name = "picture" + std::to_string(++n) + ".eps";
    std::ofstream(pictures + "/" + name, std::ios::binary) << c.bytes;
    Document d = ReadDocument(std::string(EXAMPLES_DIR) + "/poster.json");
    d.FindItem(5)->picture.file = pictures + "/" + name;
    const SInt16 doc = host->AddDocument(d);
    std::ofstream(target) << "OLD";
    Forget();
    const SInt32 answer = Composite(doc, {5}, target);
    if (c.damaged) {
      EXPECT_EQ(answer, kQZCompositeNothingWritten);
      EXPECT_EQ(ReadText(target), "OLD");
      EXPECT_NE(Notes().find("The picture \"" + name + "\" of box 5 cannot be read"), std::string::npos) << Notes();
    } else {
      EXPECT_EQ(answer, 0) << Notes();
      EXPECT_NE(ReadText(target), "OLD");
    }
  }
}

Boolean CountReports(SInt32, const TBProgressState*, void* refCon) {
  ++*static_cast<int*>(refCon);
  return false;
}

TEST_F(PublishedFailures, LayersTheDiskCacheCannotHoldAreRefusedBeforeAnyWorkWithTheLimitNamed) {
  const SInt16 doc = Poster();
  const std::string target = OutFile("poster.tif");
  std::ofstream(target) << "OLD";
  int reports = 0;
  TBSetProgressWatcher(&CountReports, &reports);
  Forget();
  EXPECT_EQ(Composite(doc, {1, 2, 5, 6}, target, 4800), kQZCompositeNothingWritten);
  TBSetProgressWatcher(nullptr, nullptr);
  EXPECT_EQ(reports, 0);
  EXPECT_EQ(ReadText(target), "OLD");
  const std::string said = Notes();
  EXPECT_NE(said.find("At 4800 dpi"), std::string::npos) << said;
  EXPECT_NE(said.find("2 GB"), std::string::npos) << said;
  // The resolution it names lies where the poster's boxes go from working
  // to failing: they are composited at 2400 dpi (the README's figure), and
  // at 3600 dpi their layers overflow the disk cache.
  const size_t at = said.find("about ", said.find("highest resolution"));
  ASSERT_NE(at, std::string::npos) << said;
  const int highest = std::atoi(said.c_str() + at + 6);
  EXPECT_GT(highest, 2400);
  EXPECT_LT(highest, 3600);
}

// The module composites on threads of its own.  When the host unloads the
// module none of them may be left: a thread left waiting in code that is no
// longer mapped crashes the program the moment it runs again (when it
// leaves its last job as the code goes, or wakes later), which showed as a
// rare segmentation fault once the main job had said its last word.

// The ids of the threads of this process.
std::set<std::string> ThreadsOfTheProcess() {
  std::set<std::string> ids;
  if (DIR* d = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(d))
      if (e->d_name[0] != '.') ids.insert(e->d_name);
    closedir(d);
  }
  return ids;
}

// Loads the module, has it composite the poster's four boxes (its
// compositing shares the work out among its threads), and unloads it.
void LoadCompositeAndUnload(const std::string& out) {
  QZHost host;
  host.LoadBundle(KELVANE_BUNDLE);
  ASSERT_EQ(host.Activate(), 0);
  ASSERT_EQ(host.RunSetup(), 0);
  ASSERT_EQ(host.SendLanguage(0), 0);
  ASSERT_EQ(host.PublishedFunctions().size(), 1u);
  QZCompositeBoxesProc proc = nullptr;
  std::memcpy(&proc, *host.PublishedFunctions()[0].function, sizeof proc);
  const SInt16 doc = host.AddDocument(ReadDocument(std::string(EXAMPLES_DIR) + "/poster.json"));
  FSSpec spec;
  const OSErr made = tbfiles::PathToSpec(out, &spec);
  ASSERT_TRUE(made == noErr || made == fnfErr) << made;
  const SInt32 boxes[] = {1, 2, 5, 6};
  EXPECT_EQ(proc(boxes, 4, doc, kTIFF, 150, kRGB, &spec, nullptr), 0);
  host.UnloadBundle();
}

TEST(BundleThreads, TheModuleLeavesNoThreadBehindWhenItIsUnloaded) {
  hosttest::TempFolder folder;
  tbtest::Reset();
  tbtest::SetFolderRoot(folder.Path() + "/system");
  tbtest::EchoNotifications(false);
  // Four threads for the module's compositing, whatever the machine has.
  const char* was = std::getenv("KELVANE_THREADS");
  const std::string kept = was != nullptr ? was : "";
  setenv("KELVANE_THREADS", "4", 1);
  // A first round starts what stays for the process whoever asked for it
  // (the software OpenGL renderer's threads); a second round must end with
  // the same threads, none of the module's own left from either.
  LoadCompositeAndUnload(folder.Path() + "/first.tif");
  const std::set<std::string> after1 = ThreadsOfTheProcess();
  LoadCompositeAndUnload(folder.Path() + "/second.tif");
  const std::set<std::string> after2 = ThreadsOfTheProcess();
  if (was != nullptr) setenv("KELVANE_THREADS", kept.c_str(), 1);
  else unsetenv("KELVANE_THREADS");
  tbtest::Reset();
  std::vector<std::string> added;
  for (const std::string& id : after2)
    if (after1.count(id) == 0) added.push_back(id);
  EXPECT_TRUE(added.empty()) << added.size() << " threads more after the second round";
  EXPECT_EQ(after2.size(), after1.size());
}

}  // namespace

}  // namespace published_failures_test
