// The scripted sessions of examples/ui run through the command line of the
// host stand-in on the real module bundle.  What a script did is read back
// from the document it saved: the outer shadow of box 1 as the layer-effects
// record of the box's effects data ('8BIMdsdw' in the public layer-effects
// layout, whose opacity is a byte from 0 to 255).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/OutsideTools.h"
#include "HostTestSupport.h"
#include "hostapp/Document.h"
#include "hostapp/DocumentFile.h"

namespace ui_scripts_test {

using namespace hostapp;

namespace {

class UIScripts : public ::testing::Test {
protected:
  // Runs examples/ui/NAME.script over the example poster; answers the exit
  // status.  The module's preferences live in a folder of the test's own,
  // so no earlier session reopens a palette.  Leak detection is on: the
  // session ends with the module's windows closed and the bundle unloaded,
  // and whatever the module left behind makes the program fail.
  int Run(const std::string& name) {
    std::filesystem::create_directories(folder.Path() + "/tmp");
    const std::string command = "TMPDIR='" + folder.Path() + "/tmp' ASAN_OPTIONS=detect_leaks=1 " +
                                "LSAN_OPTIONS=suppressions='" + EXAMPLES_DIR + "/../tests/lsan.supp' '" +
                                std::string(ZPAGORA_EXE) +
                                "' ui '" + EXAMPLES_DIR + "/poster.json' --script '" + EXAMPLES_DIR + "/ui/" + name +
                                ".script' --shots '" + Shots() + "' --bundle '" + KELVANE_BUNDLE + "' 2>&1";
    int status = 0;
    output = testsupport::RunCapture(command, &status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Shots() const { return folder.Path() + "/shots"; }

  // The number of shot lines of a script.
  static size_t ShotLines(const std::string& name) {
    std::ifstream in(std::string(EXAMPLES_DIR) + "/ui/" + name + ".script");
    std::string line;
    size_t n = 0;
    while (std::getline(in, line))
      if (line.rfind("shot ", 0) == 0) ++n;
    return n;
  }

  hosttest::TempFolder folder;
  std::string output;
};

// The layer-effects record of the item's outer shadow, from its effects
// data; empty when there is none.
std::vector<UInt8> OuterShadowRecord(const Document& doc, SInt32 id) {
  const Item* item = doc.FindItem(id);
  if (item == nullptr) return {};
  const auto it = item->slugs.find(SlugType("EFXS"));
  if (it == item->slugs.end()) return {};
  const std::vector<UInt8>& data = it->second;
  static const UInt8 kKey[] = {'8', 'B', 'I', 'M', 'd', 's', 'd', 'w'};
  for (size_t i = 0; i + sizeof kKey <= data.size(); ++i) {
    if (!std::equal(kKey, kKey + sizeof kKey, data.begin() + std::ptrdiff_t(i))) continue;
    // Size (4), then version (4), blur, intensity, angle and distance (4
    // each), colour (10), blend signature and key (4 each), enabled, use of
    // the global angle and opacity (1 each), and whatever a later version
    // adds.
    const size_t start = i + sizeof kKey;
    if (start + 4 > data.size()) return {};
    const UInt32 size = UInt32(data[start]) << 24 | UInt32(data[start + 1]) << 16 | UInt32(data[start + 2]) << 8 |
                        UInt32(data[start + 3]);
    if (size < 41 || start + 4 + size > data.size()) return {};
    return std::vector<UInt8>(data.begin() + std::ptrdiff_t(start + 4),
                              data.begin() + std::ptrdiff_t(start + 4 + size));
  }
  return {};
}

// The opacity byte of that record (after version, four 32-bit values,
// colour, blend signature and key, enabled and global-angle bytes).
int OuterShadowOpacity(const Document& doc, SInt32 id) {
  const std::vector<UInt8> r = OuterShadowRecord(doc, id);
  constexpr size_t kOpacity = 4 + 4 * 4 + 10 + 4 + 4 + 1 + 1;
  return r.size() > kOpacity ? int(r[kOpacity]) : -1;
}

// A percentage as the record's byte.
int PercentByte(double percent) { return int(std::lround(percent * 255.0 / 100.0)); }

Document Poster() { return ReadDocument(std::string(EXAMPLES_DIR) + "/poster.json"); }

// A click in the floating palette reaches it while the document window is
// the host's front window: the add button makes box 1 a layer, a double
// click on the layer's row opens the effects dialog, and the opacity typed
// there is stored on the box when OK is clicked and shown by the preview.
TEST_F(UIScripts, PaletteRowOpensTheEffectsDialogAndOkStoresTheTypedOpacity) {
  ASSERT_EQ(Run("palette"), 0) << output;
  size_t pngs = 0;
  for (const auto& e : std::filesystem::directory_iterator(Shots())) pngs += e.path().extension() == ".png";
  EXPECT_EQ(pngs, ShotLines("palette")) << "a shot per step";

  const Document before = Poster();
  // The example stores a 75 % outer shadow on box 1.
  ASSERT_EQ(OuterShadowOpacity(before, 1), PercentByte(75));
  const Document after = ReadDocument(Shots() + "/palette.json");
  EXPECT_EQ(OuterShadowOpacity(after, 1), PercentByte(60));
  // The other boxes keep their effects data.
  for (const SInt32 id : {2, 5, 6}) {
    const Item* a = before.FindItem(id);
    const Item* b = after.FindItem(id);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->slugs, b->slugs) << "box " << id;
  }

  // The shot after OK shows the effect applied: it differs from the shot
  // before the dialog only in the preview palette (moved to the lower left,
  // within 40..283 x 465..762), where the shadow, now at 60 % instead of
  // 75 %, is lighter.  The shots' pixels are read by ImageMagick.
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  auto pixels = [&](const std::string& shot) {
    int status = 0;
    const std::string rgb =
        testsupport::RunCapture("convert '" + Shots() + "/" + shot + ".png' -depth 8 rgb:-", &status);
    EXPECT_EQ(status, 0) << shot;
    return rgb;
  };
  const std::string shotBefore = pixels("04-preview"), shotApplied = pixels("07-applied");
  ASSERT_EQ(shotBefore.size(), size_t(1024 * 768 * 3));
  ASSERT_EQ(shotApplied.size(), shotBefore.size());
  int changed = 0;
  for (size_t i = 0; i < shotBefore.size(); i += 3) {
    const int x = int(i / 3 % 1024), y = int(i / 3 / 1024);
    const int b = UInt8(shotBefore[i]) + UInt8(shotBefore[i + 1]) + UInt8(shotBefore[i + 2]);
    const int a = UInt8(shotApplied[i]) + UInt8(shotApplied[i + 1]) + UInt8(shotApplied[i + 2]);
    if (shotBefore.compare(i, 3, shotApplied, i, 3) == 0) continue;
    ++changed;
    EXPECT_TRUE(x >= 40 && x < 283 && y >= 465 && y < 762) << "changed outside the preview at " << x << "," << y;
    EXPECT_GT(a, b) << "not lighter at " << x << "," << y;
    if (HasFailure()) break;
  }
  EXPECT_GT(changed, 1000) << "the shadow in the preview is as it was";
}

// The five tabs are visited; Cancel leaves the stored shadow as it was, and
// OK after the dialog is opened again stores the value typed then.
TEST_F(UIScripts, EffectsDialogCancelKeepsAndOkStores) {
  ASSERT_EQ(Run("effects"), 0) << output;
  size_t pngs = 0;
  for (const auto& e : std::filesystem::directory_iterator(Shots())) pngs += e.path().extension() == ".png";
  EXPECT_EQ(pngs, ShotLines("effects")) << "a shot per step";

  // One click on each tab shows it: the effect's check box under the strip
  // (its title names the tab) differs from one shot to the next, and the
  // last shot, back on the first tab, shows what the first did.  The shots'
  // pixels are read by ImageMagick.
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  auto checkBoxRow = [&](const std::string& shot) {
    int status = 0;
    const std::string rgb = testsupport::RunCapture(
        "convert '" + Shots() + "/" + shot + ".png' -crop 200x16+318+105 +repage -depth 8 rgb:-", &status);
    EXPECT_EQ(status, 0) << shot;
    EXPECT_EQ(rgb.size(), size_t(200 * 16 * 3)) << shot;
    return rgb;
  };
  const std::vector<std::string> tour{"02-outer-shadow", "03-inner-shadow", "04-outer-glow",
                                      "05-inner-glow",   "06-bevel-emboss", "07-outer-shadow-again"};
  std::vector<std::string> rows;
  for (const std::string& shot : tour) rows.push_back(checkBoxRow(shot));
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_NE(rows[i], rows[i - 1]) << tour[i] << " shows the tab before it";
  EXPECT_EQ(rows.front(), rows.back());

  const Document cancelled = ReadDocument(Shots() + "/cancelled.json");
  EXPECT_EQ(OuterShadowOpacity(cancelled, 1), PercentByte(75)) << "Cancel keeps the stored opacity";
  const Document applied = ReadDocument(Shots() + "/applied.json");
  EXPECT_EQ(OuterShadowOpacity(applied, 1), PercentByte(40));
  // Only the opacity changed in the outer shadow's record.
  std::vector<UInt8> a = OuterShadowRecord(cancelled, 1), b = OuterShadowRecord(applied, 1);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_FALSE(a.empty());
  constexpr size_t kOpacity = 4 + 4 * 4 + 10 + 4 + 4 + 1 + 1;
  a[kOpacity] = b[kOpacity] = 0;
  EXPECT_EQ(a, b);
}

}  // namespace

namespace {

SInt32 BigEndian32(const std::vector<UInt8>& r, size_t at) {
  return SInt32(UInt32(r[at]) << 24 | UInt32(r[at + 1]) << 16 | UInt32(r[at + 2]) << 8 | UInt32(r[at + 3]));
}

// The angle and distance of the outer shadow's record: after the version
// (4 bytes), the blur (2) and the intensity (4).
bool OuterShadowAngleAndDistance(const Document& doc, SInt32 id, SInt32& angle, SInt32& distance) {
  const std::vector<UInt8> r = OuterShadowRecord(doc, id);
  if (r.size() < 20) return false;
  angle = BigEndian32(r, 10);
  distance = BigEndian32(r, 14);
  return true;
}

// With the effects dialog open, a drag in the preview palette (shown at
// 100 %, an image pixel on a screen pixel) moves the outer shadow, and OK
// stores it on the box; on the bevel tab a drag changes nothing.
TEST_F(UIScripts, ADragInThePreviewMovesTheOuterShadow) {
  ASSERT_EQ(Run("drag"), 0) << output;
  size_t pngs = 0;
  for (const auto& e : std::filesystem::directory_iterator(Shots())) pngs += e.path().extension() == ".png";
  EXPECT_EQ(pngs, ShotLines("drag")) << "a shot per step";

  SInt32 angle = 0, distance = 0;
  ASSERT_TRUE(OuterShadowAngleAndDistance(Poster(), 1, angle, distance));
  // The example's shadow lies at 135 degrees, 8 pixels away: the drag
  // starts from the offset (trunc(-cos 135 x 8), trunc(sin 135 x 8)) =
  // (5, 5).
  ASSERT_EQ(angle, 135);
  ASSERT_EQ(distance, 8);
  // The script drags 25 pixels left and 5 down: the offset becomes
  // (5 - 25, 5 + 5) = (-20, 10).  Its angle, 0 pointing left and 90 down,
  // is atan(10 / 20) = 26.57 degrees, kept as 26; its length, sqrt(500) =
  // 22.36 pixels, is stored as 22.
  const Document dragged = ReadDocument(Shots() + "/dragged.json");
  ASSERT_TRUE(OuterShadowAngleAndDistance(dragged, 1, angle, distance));
  EXPECT_EQ(angle, 26);
  EXPECT_EQ(distance, 22);
  // Blur, intensity and opacity are as they were.
  const std::vector<UInt8> a = OuterShadowRecord(Poster(), 1), b = OuterShadowRecord(dragged, 1);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + 10, b.begin()));
  constexpr size_t kOpacity = 4 + 4 * 4 + 10 + 4 + 4 + 1 + 1;
  ASSERT_GT(a.size(), kOpacity);
  EXPECT_EQ(a[kOpacity], b[kOpacity]);

  // Opened again on the bevel tab, a drag in the preview changes nothing:
  // the box's data is as the first OK left it.
  const Document bevel = ReadDocument(Shots() + "/bevel-dragged.json");
  const Item* first = dragged.FindItem(1);
  const Item* second = bevel.FindItem(1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->slugs, second->slugs);
}

}  // namespace

}  // namespace ui_scripts_test
