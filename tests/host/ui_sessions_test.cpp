// The scripted sessions of examples/ui that zoom and scroll the preview, set
// the preferences and keep effect styles, played through the command line
// of the host stand-in on the real module bundle.  What a session did is
// judged from what it left: the screen shots (decoded by netpbm's pngtopnm,
// measured here), the module's preference file in the session's own TMPDIR
// and the documents it saved.  Expected values come from the behaviour the
// module promises, worked out by hand below.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "../common/OutsideTools.h"
#include "HostTestSupport.h"
#include "ShotPicture.h"
#include "hostapp/Document.h"
#include "hostapp/DocumentFile.h"
#include "toolbox/Appearance.h"

namespace ui_sessions_test {

using namespace hostapp;

namespace {

// ---------------------------------------------------------------------------
// Sessions

class UISessions : public ::testing::Test {
protected:
  // Runs examples/ui/NAME.script over the example poster with leak
  // detection on; answers the exit status.  The module's preferences go to
  // the test's own TMPDIR.
  int Run(const std::string& name) { return RunScriptFile(std::string(EXAMPLES_DIR) + "/ui/" + name + ".script"); }
  // The same for a script file anywhere.
  int RunScriptFile(const std::string& script) {
    std::filesystem::create_directories(Tmp());
    const std::string command = "TMPDIR='" + Tmp() + "' ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions='" +
                                EXAMPLES_DIR + "/../tests/lsan.supp' '" + std::string(ZPAGORA_EXE) + "' ui '" +
                                EXAMPLES_DIR + "/poster.json' --script '" + script + "' --shots '" + Shots() +
                                "' --bundle '" + KELVANE_BUNDLE + "' 2>&1";
    int status = 0;
    output = testsupport::RunCapture(command, &status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Tmp() const { return folder.Path() + "/tmp"; }
  std::string Shots() const { return folder.Path() + "/shots"; }
  std::string Shot(const std::string& name) const { return Shots() + "/" + name + ".png"; }

  // The shot names of a script, in order.
  static std::vector<std::string> ShotNames(const std::string& name) {
    std::ifstream in(std::string(EXAMPLES_DIR) + "/ui/" + name + ".script");
    std::vector<std::string> names;
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("shot ", 0) == 0) {
        std::string rest = line.substr(5);
        const size_t end = rest.find_first_of(" \t");
        names.push_back(end == std::string::npos ? rest : rest.substr(0, end));
      }
    return names;
  }

  // Every shot line of the script left its picture.
  void ExpectAShotPerStep(const std::string& name) const {
    const std::vector<std::string> names = ShotNames(name);
    EXPECT_FALSE(names.empty());
    for (const std::string& n : names) EXPECT_TRUE(std::filesystem::exists(Shot(n))) << n;
  }

  hosttest::TempFolder folder;
  std::string output;
};

// ---------------------------------------------------------------------------
// Shots

using Picture = hosttest::ShotPicture;
const auto Decode = hosttest::DecodeShot;

// A rectangle of screen pixels, left and top included, right and bottom not.
struct Area {
  SInt32 left, top, right, bottom;
};

// The shift d (0 to maxShift) for which b(x, y) is most like a(x + d, y)
// (horizontal) or a(x, y + d) (vertical) inside the area.
SInt32 BestShift(const Picture& a, const Picture& b, const Area& area, bool horizontal, SInt32 maxShift,
                 double* error) {
  SInt32 best = -1;
  double bestError = std::numeric_limits<double>::max();
  for (SInt32 d = 0; d <= maxShift; ++d) {
    SInt64 sum = 0, n = 0;
    for (SInt32 y = area.top; y < area.bottom - (horizontal ? 0 : d); ++y)
      for (SInt32 x = area.left; x < area.right - (horizontal ? d : 0); ++x) {
        sum += b.Difference(x, y, a, horizontal ? x + d : x, horizontal ? y : y + d);
        ++n;
      }
    const double e = n > 0 ? double(sum) / double(n) : bestError;
    if (e < bestError) {
      bestError = e;
      best = d;
    }
  }
  if (error) *error = bestError;
  return best;
}

// How well `zoomed` is `base` magnified by `scale` about (cx, cy): the mean
// difference of the samples of the area in `zoomed` from the samples of
// `base` they come from.
double MagnificationError(const Picture& base, const Picture& zoomed, const Area& area, double scale, double cx,
                          double cy) {
  SInt64 sum = 0, n = 0;
  for (SInt32 y = area.top; y < area.bottom; ++y)
    for (SInt32 x = area.left; x < area.right; ++x) {
      const SInt32 bx = SInt32(std::floor(cx + (x + 0.5 - cx) / scale));
      const SInt32 by = SInt32(std::floor(cy + (y + 0.5 - cy) / scale));
      if (bx < area.left || bx >= area.right || by < area.top || by >= area.bottom) continue;
      sum += zoomed.Difference(x, y, base, bx, by);
      ++n;
    }
  return n > 0 ? double(sum) / double(n) : std::numeric_limits<double>::max();
}

// The x of the first black pixel of row y from x0 towards x1 (step +1 or
// -1), or -1.
SInt32 FirstBlackInRow(const Picture& p, SInt32 y, SInt32 x0, SInt32 x1) {
  const SInt32 step = x1 >= x0 ? 1 : -1;
  for (SInt32 x = x0; x != x1; x += step)
    if (p.IsBlack(x, y)) return x;
  return -1;
}

SInt32 FirstBlackInColumn(const Picture& p, SInt32 x, SInt32 y0, SInt32 y1) {
  const SInt32 step = y1 >= y0 ? 1 : -1;
  for (SInt32 y = y0; y != y1; y += step)
    if (p.IsBlack(x, y)) return y;
  return -1;
}

// The picture box's frame as the preview shows it: an even dark grey.
bool IsFrameGrey(const Picture& p, SInt32 x, SInt32 y) {
  const UInt8* c = p.At(x, y);
  const UInt8 low = std::min({c[0], c[1], c[2]}), high = std::max({c[0], c[1], c[2]});
  return low >= 35 && high <= 80 && high - low < 10;
}

// The first x (or y) from `from` towards `to` (step +1 or -1) where the
// frame grey is, or -1.
SInt32 FirstFrameGreyInRow(const Picture& p, SInt32 y, SInt32 from, SInt32 to) {
  const SInt32 step = to >= from ? 1 : -1;
  for (SInt32 x = from; x != to; x += step)
    if (IsFrameGrey(p, x, y)) return x;
  return -1;
}

SInt32 FirstFrameGreyInColumn(const Picture& p, SInt32 x, SInt32 from, SInt32 to) {
  const SInt32 step = to >= from ? 1 : -1;
  for (SInt32 y = from; y != to; y += step)
    if (IsFrameGrey(p, x, y)) return y;
  return -1;
}

// How many columns the dark pixels (text and caret) of the area span,
// from the first to the last; 0 when there is none.
SInt32 DarkSpan(const Picture& p, const Area& area) {
  SInt32 first = -1, last = -1;
  for (SInt32 x = area.left; x < area.right; ++x)
    for (SInt32 y = area.top; y < area.bottom; ++y) {
      const UInt8* c = p.At(x, y);
      if (c[0] + c[1] + c[2] < 300) {
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
  return first < 0 ? 0 : last - first + 1;
}

// Rounding to the nearest whole number, halves away from zero, as the
// preview rounds the scroll bar's increments.
SInt32 Nearest(double v) { return SInt32(v >= 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5)); }

// ---------------------------------------------------------------------------
// The preview: zoom and scroll

// The magnification that explains `zoomed` best as `base` magnified about
// the area's centre, among scales a quarter apart and centres within two
// pixels of it; `error` gets its mean difference.
double BestMagnification(const Picture& base, const Picture& zoomed, const Area& inner, double* error) {
  const double cx0 = (inner.left + inner.right) / 2.0;
  const double cy0 = (inner.top + inner.bottom) / 2.0;
  double bestScale = 0, bestError = std::numeric_limits<double>::max();
  for (const double scale : {1.5, 1.75, 2.0, 2.25, 2.5, 2.75, 3.0, 3.5})
    for (double dx = -2; dx <= 2; dx += 0.5)
      for (double dy = -2; dy <= 2; dy += 0.5) {
        const double e = MagnificationError(base, zoomed, inner, scale, cx0 + dx, cy0 + dy);
        if (e < bestError) {
          bestError = e;
          bestScale = scale;
        }
      }
  if (error != nullptr) *error = bestError;
  return bestScale;
}

// Where preview.script puts the preview palette: the preview item's frame
// is the one-pixel black rectangle from (713, 111) to (936, 355), its
// inside the pixels between.
constexpr Area kPreviewInside{714, 112, 936, 355};

// Where the zoom field's text lies (its arrow button left out).
constexpr Area kZoomFieldText{714, 357, 756, 370};

// 100 % chosen from the zoom field's menu and 250 % typed: the preview is
// scaled to the screen scale times 72 / R (R the image's resolution, 72
// dpi by default), about the preview's centre.  At 100 % a point of the
// page is a pixel of the screen, so box 1 (200 x 150 points in the poster)
// shows its frame 200 x 150 pixels large; the 250 % shot is the 100 % shot
// magnified 2.5 times.  The typed characters show in the field as they are
// typed: one digit, then three.  A step of a scroll bar moves the image by 10 pixels, and an
// arrow moves the bar by a tenth of the content's width (or height) in
// steps, that is round(content / 100) steps: the content at 250 % being 2.5
// times what the 100 % shot shows.
TEST_F(UISessions, PreviewZoomsByTheTypedScaleAndScrollsInStepsOfTenPixels) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("pngtopnm"), "pngtopnm");
  ASSERT_EQ(Run("preview"), 0) << output;
  ExpectAShotPerStep("preview");

  const Picture z100 = Decode(Shot("03-zoom-100"));
  const Picture z250 = Decode(Shot("04-zoom-250"));
  ASSERT_EQ(z100.width, 1024);
  ASSERT_EQ(z250.width, 1024);
  // The preview item's frame is where the palette was put.
  ASSERT_TRUE(z100.IsBlack(kPreviewInside.left - 1, 200) && z100.IsBlack(kPreviewInside.right, 200));
  ASSERT_TRUE(z100.IsBlack(800, kPreviewInside.top - 1) && z100.IsBlack(800, kPreviewInside.bottom));

  // 100 % from the menu: box 1's frame, outer edge to outer edge.
  {
    const SInt32 midY = (kPreviewInside.top + kPreviewInside.bottom) / 2;
    const SInt32 midX = (kPreviewInside.left + kPreviewInside.right) / 2;
    const SInt32 left = FirstFrameGreyInRow(z100, midY, kPreviewInside.left, midX);
    const SInt32 right = FirstFrameGreyInRow(z100, midY, kPreviewInside.right - 1, midX);
    const SInt32 top = FirstFrameGreyInColumn(z100, midX, kPreviewInside.top, midY);
    const SInt32 bottom = FirstFrameGreyInColumn(z100, midX, kPreviewInside.bottom - 1, midY);
    ASSERT_TRUE(left > 0 && right > left && top > 0 && bottom > top) << "box 1's frame is in the preview";
    EXPECT_NEAR(right - left + 1, 200, 2) << "the menu's 100 % shows a point as a pixel";
    EXPECT_NEAR(bottom - top + 1, 150, 2) << "the menu's 100 % shows a point as a pixel";
  }

  // The field while 250 is typed: "2" and the caret, then "250" and the
  // caret (a digit is at least four pixels wide at this size).
  const SInt32 one = DarkSpan(Decode(Shot("04-typed-2")), kZoomFieldText);
  const SInt32 three = DarkSpan(Decode(Shot("04-typed-250")), kZoomFieldText);
  EXPECT_GE(one, 3);
  EXPECT_LE(one, 9) << "one typed digit shows in the field";
  EXPECT_GE(three, one + 8) << "three typed digits show in the field";
  EXPECT_LE(three, 24);

  // The magnification that explains the 250 % shot best, among scales a
  // quarter apart and centres within two pixels of the preview's centre.
  const Area inner{kPreviewInside.left + 2, kPreviewInside.top + 2, kPreviewInside.right - 2,
                   kPreviewInside.bottom - 2};
  double bestError = 0;
  const double bestScale = BestMagnification(z100, z250, inner, &bestError);
  EXPECT_EQ(bestScale, 2.5);
  // Samples of the same picture: they differ by little more than where the
  // pixel boundaries fall.
  EXPECT_LT(bestError, 20.0);

  // The image's size at 100 %: the frame drawn around it, one pixel out.
  const SInt32 midY = (kPreviewInside.top + kPreviewInside.bottom) / 2;
  const SInt32 midX = (kPreviewInside.left + kPreviewInside.right) / 2;
  const SInt32 left = FirstBlackInRow(z100, midY, kPreviewInside.left, midX);
  const SInt32 right = FirstBlackInRow(z100, midY, kPreviewInside.right - 1, midX);
  const SInt32 top = FirstBlackInColumn(z100, midX - 60, kPreviewInside.top, midY);
  const SInt32 bottom = FirstBlackInColumn(z100, midX - 60, kPreviewInside.bottom - 1, midY);
  ASSERT_GT(left, 0);
  ASSERT_GT(right, left);
  ASSERT_GT(top, 0);
  ASSERT_GT(bottom, top);
  const double width = right - left - 1, height = bottom - top - 1;
  const SInt32 stepsRight = std::max(1, Nearest(2.5 * width / 100));
  const SInt32 stepsDown = std::max(1, Nearest(2.5 * height / 100));

  // The second click of an arrow moves the image by its steps of 10 pixels.
  double error = 0;
  const Picture right1 = Decode(Shot("05-right-1"));
  const Picture right2 = Decode(Shot("06-right-2"));
  EXPECT_EQ(BestShift(right1, right2, inner, true, 150, &error), 10 * stepsRight);
  EXPECT_LT(error, 1.0) << "the image moves as a whole";
  const Picture down1 = Decode(Shot("07-down-1"));
  const Picture down2 = Decode(Shot("08-down-2"));
  EXPECT_EQ(BestShift(down1, down2, inner, false, 150, &error), 10 * stepsDown);
  EXPECT_LT(error, 1.0) << "the image moves as a whole";
  // The first click of each arrow moved the image too: to the left, and up.
  EXPECT_GT(BestShift(z250, right1, inner, true, 150, nullptr), 0);
  EXPECT_GT(BestShift(right2, down1, inner, false, 150, nullptr), 0);

  // The palette's bottom row and right column as the preview's layout
  // places them, with m the theme's scroll-bar width: the preview ends m - 1
  // above the content's bottom and m left of its right edge, and the bars
  // are m + 1 thick from there.  So the vertical bar shows m columns
  // between the preview's frame column and the window's frame, its outer
  // border under the frame; the horizontal bar, starting on the row below
  // the preview's frame row, shows m - 1 rows, its last two rows under the
  // frame and off the window (the buttons beside it start on the
  // preview's frame row and show m rows).
  SInt32 m = 0;
  ASSERT_EQ(GetThemeMetric(kThemeMetricScrollBarWidth, &m), noErr);
  const auto isFrame = [&](SInt32 x, SInt32 y) {
    const UInt8* p = z100.At(x, y);
    return p[0] == 0x44 && p[1] == 0x44 && p[2] == 0x44;
  };
  SInt32 frameRight = kPreviewInside.right + 1, frameBottom = kPreviewInside.bottom + 1;
  while (frameRight < z100.width && !isFrame(frameRight, midY)) ++frameRight;
  // A column through the horizontal bar: right of the place button, left of
  // the vertical bar.
  const SInt32 barColumn = kPreviewInside.right - 60;
  while (frameBottom < z100.height && !isFrame(barColumn, frameBottom)) ++frameBottom;
  EXPECT_EQ(frameRight - kPreviewInside.right - 1, m) << "columns of the vertical bar that show";
  EXPECT_EQ(frameBottom - kPreviewInside.bottom - 1, m - 1) << "rows of the horizontal bar that show";
}

// The same session with the two palettes dragged slowly, a tick for each
// step of the drag and as long again before the button goes up.  The mouse
// then rests on the zoom field long enough for its help tag to show below
// it, and the click into the field, the typed "250" and Return still reach
// the field: the digits show as they are typed and the preview is 2.5 times
// the 100 % shot.
TEST_F(UISessions, AZoomTypedAfterSlowPaletteDragsReachesTheField) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("pngtopnm"), "pngtopnm");
  // preview.script, every drag given a tick a step.
  std::ifstream in(std::string(EXAMPLES_DIR) + "/ui/preview.script");
  ASSERT_TRUE(in.good());
  std::string script, line;
  int slowed = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (!w.empty() && w[0] == "drag") {
      ASSERT_EQ(w.size(), 6u) << "a drag with its steps and no ticks: " << line;
      line += " 1";
      ++slowed;
    }
    script += line + "\n";
  }
  ASSERT_EQ(slowed, 2) << "the layers palette's drag and the preview palette's";
  std::filesystem::create_directories(folder.Path());
  const std::string path = folder.Path() + "/slow.script";
  {
    std::ofstream out(path);
    out << script;
    ASSERT_TRUE(out.good());
  }
  ASSERT_EQ(RunScriptFile(path), 0) << output;

  const SInt32 one = DarkSpan(Decode(Shot("04-typed-2")), kZoomFieldText);
  const SInt32 three = DarkSpan(Decode(Shot("04-typed-250")), kZoomFieldText);
  EXPECT_GE(one, 3);
  EXPECT_LE(one, 9) << "one typed digit shows in the field";
  EXPECT_GE(three, one + 8) << "three typed digits show in the field";
  EXPECT_LE(three, 24);

  const Picture z100 = Decode(Shot("03-zoom-100"));
  const Picture z250 = Decode(Shot("04-zoom-250"));
  ASSERT_EQ(z100.width, 1024);
  ASSERT_EQ(z250.width, 1024);
  ASSERT_TRUE(z100.IsBlack(kPreviewInside.left - 1, 200) && z100.IsBlack(kPreviewInside.right, 200));
  const Area inner{kPreviewInside.left + 2, kPreviewInside.top + 2, kPreviewInside.right - 2,
                   kPreviewInside.bottom - 2};
  double error = 0;
  EXPECT_EQ(BestMagnification(z100, z250, inner, &error), 2.5);
  EXPECT_LT(error, 20.0);
}

// ---------------------------------------------------------------------------
// The preferences

// The bytes of record (type, id) of the module's preference file: the file
// is a count of records after a version (big-endian 32-bit values), then
// per record its type (four bytes as they spell it), its id and the record
// framed by two 32-bit values and its size.  Empty when there is none.
std::vector<UInt8> PreferenceRecord(const std::string& file, const char* type, SInt32 id) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<UInt8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto long32 = [&](size_t at) {
    return SInt32(UInt32(bytes[at]) << 24 | UInt32(bytes[at + 1]) << 16 | UInt32(bytes[at + 2]) << 8 |
                  UInt32(bytes[at + 3]));
  };
  if (bytes.size() < 8) return {};
  const SInt32 count = long32(4);
  size_t at = 8;
  for (SInt32 i = 0; i < count; ++i) {
    if (at + 20 > bytes.size()) return {};
    const std::string t(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + 4));
    const SInt32 recordID = long32(at + 4);
    const SInt32 size = long32(at + 16);
    at += 20;
    if (size < 0 || at + size_t(size) > bytes.size()) return {};
    if (t == type && recordID == id)
      return std::vector<UInt8>(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at) + size);
    at += size_t(size);
  }
  return {};
}

// Reads the values of a 'PREF' stream in their order.
struct PrefReader {
  const std::vector<UInt8>& b;
  size_t at = 0;
  bool ok = true;
  SInt32 Long() {
    if (at + 4 > b.size()) {
      ok = false;
      return 0;
    }
    const SInt32 v = SInt32(UInt32(b[at]) << 24 | UInt32(b[at + 1]) << 16 | UInt32(b[at + 2]) << 8 | UInt32(b[at + 3]));
    at += 4;
    return v;
  }
  bool Bool() {
    if (at + 1 > b.size()) {
      ok = false;
      return false;
    }
    return b[at++] != 0;
  }
  std::string String() {
    const SInt32 n = Long();
    if (!ok || n < 0 || at + size_t(n) > b.size()) {
      ok = false;
      return {};
    }
    std::string s(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at) + n);
    at += size_t(n);
    return s;
  }
  // A four-character code: a 32-bit value written big-endian, so the file
  // holds its characters in reading order.
  std::string Code() {
    if (at + 4 > b.size()) {
      ok = false;
      return {};
    }
    std::string s{char(b[at]), char(b[at + 1]), char(b[at + 2]), char(b[at + 3])};
    at += 4;
    return s;
  }
};

// The session's choices, as the module stores them when it shuts down:
// RGB is pixel mode 4, the small thumbnails chosen with Option are 35
// doubled, layered TIFF is the type 'TIF2'; 17 dpi was refused (a
// resolution lies within 18 to 600), 144 and 300 dpi were kept.  What the
// dialog does not show passes through as the defaults: an update delay of
// 90 ticks, automatic updates, the embedded profile and box frames on, the
// creator '8BIM' and its name, and asking where to save (method 1).  The
// dialog opened again with Option held and cancelled changes nothing.
TEST_F(UISessions, PreferencesChosenInTheDialogAreStoredWhenTheModuleQuits) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("pngtopnm"), "pngtopnm");
  ASSERT_EQ(Run("prefs"), 0) << output;
  ExpectAShotPerStep("prefs");

  const std::vector<UInt8> record =
      PreferenceRecord(Tmp() + "/kelvane-0/Preferences/Kelvane.prf", "PREF", 20000);
  ASSERT_FALSE(record.empty()) << "no 'PREF' 20000 in the preference file";
  PrefReader r{record};
  EXPECT_EQ(r.Long(), 6) << "version";
  EXPECT_EQ(r.Long(), 90) << "update delay";
  EXPECT_EQ(r.Long(), 4) << "pixel mode";
  EXPECT_EQ(r.Long(), 144) << "preview resolution";
  EXPECT_EQ(r.Long(), 300) << "output resolution";
  EXPECT_FALSE(r.String().empty()) << "the profile chosen with the mode";
  EXPECT_EQ(r.Long(), 70) << "thumbnail size";
  EXPECT_TRUE(r.Bool()) << "automatic update";
  EXPECT_TRUE(r.Bool()) << "anti-aliasing";
  EXPECT_TRUE(r.Bool()) << "embedded profile";
  EXPECT_TRUE(r.Bool()) << "box frames";
  EXPECT_FALSE(r.Bool()) << "high-resolution preview";
  EXPECT_FALSE(r.Bool()) << "RGB layers";
  EXPECT_EQ(r.String(), "Adobe Photoshop");
  EXPECT_EQ(r.Code(), "8BIM");
  EXPECT_EQ(r.Code(), "TIF2");
  EXPECT_EQ(r.Long(), 1) << "location method";
  r.String();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.at, record.size()) << "the record ends with the location path";

  // 17 dpi left the dialog open: its title bar is where it was before OK,
  // and gone once 144 dpi was confirmed.
  const Picture chosen = Decode(Shot("03-chosen"));
  const Picture refused = Decode(Shot("04-refused"));
  const Picture confirmed = Decode(Shot("05-confirmed"));
  const Area title{290, 60, 700, 76};
  double error = 0;
  EXPECT_EQ(BestShift(chosen, refused, title, true, 0, &error), 0);
  EXPECT_EQ(error, 0.0) << "the dialog stays open after a refused resolution";
  BestShift(chosen, confirmed, title, true, 0, &error);
  EXPECT_GT(error, 10.0) << "the dialog closes with accepted resolutions";

  // The dialog's content starts at (277, 79) (its title bar above it).
  // The box-frames check box (item 29, at (148, 320) to (300, 338) in the
  // dialog) is hidden without Option: its place shows the dialog's
  // background only.  Opened with Option held, the box and its title are
  // drawn there.
  const Area frames{277 + 148, 79 + 320, 277 + 300, 79 + 338};
  const Picture withOption = Decode(Shot("06-with-option"));
  const UInt8* background = chosen.At(600, 160);  // a free place of the dialog
  SInt32 marked = 0, markedWithOption = 0;
  for (SInt32 y = frames.top; y < frames.bottom; ++y)
    for (SInt32 x = frames.left; x < frames.right; ++x) {
      const UInt8* c = chosen.At(x, y);
      if (c[0] != background[0] || c[1] != background[1] || c[2] != background[2]) ++marked;
      const UInt8* o = withOption.At(x, y);
      if (o[0] + o[1] + o[2] < 300) ++markedWithOption;
    }
  EXPECT_EQ(marked, 0) << "a hidden check box leaves no mark";
  EXPECT_GT(markedWithOption, 40) << "with Option the check box and its title show";

  // The modal dialog lies above the floating palettes: where it covers the
  // preview palette (x 735 to 745, y 140 to 220, right of every item of
  // the dialog) the dialog's background shows, not the palette.
  SInt32 palette = 0;
  for (SInt32 y = 140; y < 220; ++y)
    for (SInt32 x = 735; x < 745; ++x) {
      const UInt8* c = chosen.At(x, y);
      if (c[0] != background[0] || c[1] != background[1] || c[2] != background[2]) ++palette;
    }
  EXPECT_EQ(palette, 0) << "the modal dialog is drawn above the palette";
}

// ---------------------------------------------------------------------------
// Effect styles

// The outer shadow's record ('8BIMdsdw' in the public layer-effects layout:
// size, then version, blur, intensity, angle and distance, colour, blend
// signature and key, enabled, global angle and opacity) inside effects
// data, or empty.
std::vector<UInt8> OuterShadowIn(const std::vector<UInt8>& data) {
  static const UInt8 kKey[] = {'8', 'B', 'I', 'M', 'd', 's', 'd', 'w'};
  for (size_t i = 0; i + sizeof kKey + 4 <= data.size(); ++i) {
    if (!std::equal(kKey, kKey + sizeof kKey, data.begin() + std::ptrdiff_t(i))) continue;
    const size_t start = i + sizeof kKey;
    const UInt32 size = UInt32(data[start]) << 24 | UInt32(data[start + 1]) << 16 | UInt32(data[start + 2]) << 8 |
                        UInt32(data[start + 3]);
    if (size < 41 || start + 4 + size > data.size()) return {};
    return std::vector<UInt8>(data.begin() + std::ptrdiff_t(start + 4),
                              data.begin() + std::ptrdiff_t(start + 4 + size));
  }
  return {};
}

// The outer shadow record of a box's effects data ('EFXS').
std::vector<UInt8> OuterShadowOfBox(const Document& doc, SInt32 id) {
  const Item* item = doc.FindItem(id);
  if (item == nullptr) return {};
  const auto it = item->slugs.find(SlugType("EFXS"));
  return it == item->slugs.end() ? std::vector<UInt8>{} : OuterShadowIn(it->second);
}

// Where the opacity byte lies in that record, and the colour (a colour
// space and four components).
constexpr size_t kOpacityAt = 4 + 4 * 4 + 10 + 4 + 4 + 1 + 1;
constexpr size_t kColourAt = 4 + 4 * 4;
constexpr size_t kColourSize = 10;

// The record without its colour: the module writes the colour in the
// space of its pixel mode, whatever space the document had it in.
std::vector<UInt8> WithoutColour(std::vector<UInt8> record) {
  if (record.size() >= kColourAt + kColourSize)
    record.erase(record.begin() + std::ptrdiff_t(kColourAt), record.begin() + std::ptrdiff_t(kColourAt + kColourSize));
  return record;
}

// A percentage as the record's opacity byte (0 to 255).
UInt8 OpacityByte(double percent) { return UInt8(std::lround(percent * 255.0 / 100.0)); }

// Every record of a type in the module's preference file (see
// PreferenceRecord for the layout).
std::vector<std::vector<UInt8>> PreferenceRecords(const std::string& file, const char* type) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<UInt8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto long32 = [&](size_t at) {
    return SInt32(UInt32(bytes[at]) << 24 | UInt32(bytes[at + 1]) << 16 | UInt32(bytes[at + 2]) << 8 |
                  UInt32(bytes[at + 3]));
  };
  std::vector<std::vector<UInt8>> out;
  if (bytes.size() < 8) return out;
  const SInt32 count = long32(4);
  size_t at = 8;
  for (SInt32 i = 0; i < count && at + 20 <= bytes.size(); ++i) {
    const std::string t(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + 4));
    const SInt32 size = long32(at + 16);
    at += 20;
    if (size < 0 || at + size_t(size) > bytes.size()) break;
    if (t == type) out.emplace_back(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at) + size);
    at += size_t(size);
  }
  return out;
}

// Whether the bytes hold the text as a string of the record streams (a
// big-endian 32-bit length, then the characters).
bool HoldsString(const std::vector<UInt8>& bytes, const std::string& text) {
  std::vector<UInt8> pattern{UInt8(text.size() >> 24), UInt8(text.size() >> 16), UInt8(text.size() >> 8),
                             UInt8(text.size())};
  pattern.insert(pattern.end(), text.begin(), text.end());
  return std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end()) != bytes.end();
}

// Box 1's own outer shadow (75 % in the example) with 60 % typed is kept as
// a style and the dialog cancelled: box 1 keeps its shadow, box 2 gets the
// style's, which is box 1's with the opacity 60 % (the poster's preview
// resolution is the 72 dpi the styles are kept at, so no size changes).
// Of the two styles, the one deleted is gone from the store and the one
// renamed is kept under its new name, with its 60 % shadow.
TEST_F(UISessions, AStyleKeptFromOneLayerIsAppliedToAnotherRenamedAndTheOtherDeleted) {
  ASSERT_EQ(Run("styles"), 0) << output;
  ExpectAShotPerStep("styles");

  const Document poster = ReadDocument(std::string(EXAMPLES_DIR) + "/poster.json");
  const std::vector<UInt8> original = OuterShadowOfBox(poster, 1);
  ASSERT_GT(original.size(), kOpacityAt);
  ASSERT_EQ(original[kOpacityAt], OpacityByte(75));
  std::vector<UInt8> sixty = original;
  sixty[kOpacityAt] = OpacityByte(60);

  const Document saved = ReadDocument(Shots() + "/styles.json");
  const std::vector<UInt8> box1 = OuterShadowOfBox(saved, 1), box2 = OuterShadowOfBox(saved, 2);
  EXPECT_EQ(WithoutColour(box1), WithoutColour(original)) << "Cancel keeps box 1's shadow";
  EXPECT_EQ(WithoutColour(box2), WithoutColour(sixty)) << "box 2 has the style's shadow";
  ASSERT_GE(box2.size(), kColourAt + kColourSize);
  EXPECT_TRUE(std::equal(box1.begin() + std::ptrdiff_t(kColourAt),
                         box1.begin() + std::ptrdiff_t(kColourAt + kColourSize),
                         box2.begin() + std::ptrdiff_t(kColourAt)))
      << "the style's shadow has box 1's colour";

  const std::vector<std::vector<UInt8>> styles =
      PreferenceRecords(Tmp() + "/kelvane-0/Preferences/Kelvane.prf", "ssty");
  ASSERT_EQ(styles.size(), 1u) << "one style is left";
  EXPECT_TRUE(HoldsString(styles[0], "Shadow 60"));
  EXPECT_FALSE(HoldsString(styles[0], "Sixty"));
  EXPECT_EQ(WithoutColour(OuterShadowIn(styles[0])), WithoutColour(sixty));
}

// The 32-bit values of a little-endian record (the tab and reopen lists).
std::vector<SInt32> LittleEndianLongs(const std::vector<UInt8>& b) {
  std::vector<SInt32> out;
  for (size_t i = 0; i + 4 <= b.size(); i += 4)
    out.push_back(SInt32(UInt32(b[i]) | UInt32(b[i + 1]) << 8 | UInt32(b[i + 2]) << 16 | UInt32(b[i + 3]) << 24));
  return out;
}

// A four-character code as a 32-bit value.
SInt32 Code(const char (&c)[5]) {
  return SInt32(UInt32(UInt8(c[0])) << 24 | UInt32(UInt8(c[1])) << 16 | UInt32(UInt8(c[2])) << 8 | UInt8(c[3]));
}

// The preview session ends with both palettes open: as the module goes,
// the windows open at quit are listed for the next start ('ROPN': the
// layers and preview tab commands, 1 and 2 after the effects window's 0 in
// the order the module registers them), each palette's tab list is kept
// ('TBWL': per command its one tab, 'ctab' or 'ptab') and each palette's
// placement is stored under its boss stream name (the palette boss 'xbs3',
// "-", its first tab).  The palettes and their tabs are freed afterwards:
// the session runs with leak detection on.
TEST_F(UISessions, PalettesOpenAtQuitAreListedForTheNextStart) {
  ASSERT_EQ(Run("preview"), 0) << output;
  const std::string file = Tmp() + "/kelvane-0/Preferences/Kelvane.prf";

  std::vector<SInt32> reopen = LittleEndianLongs(PreferenceRecord(file, "ROPN", 20000));
  ASSERT_EQ(reopen.size(), 3u);
  EXPECT_EQ(reopen[0], 2);
  std::sort(reopen.begin() + 1, reopen.end());
  EXPECT_EQ(reopen[1], 1);
  EXPECT_EQ(reopen[2], 2);

  const std::vector<SInt32> tabs = LittleEndianLongs(PreferenceRecord(file, "TBWL", 20000));
  EXPECT_EQ(tabs, (std::vector<SInt32>{2, 1, 1, Code("ctab"), 2, 1, Code("ptab")}));

  std::vector<std::string> names;
  for (const std::vector<UInt8>& r : PreferenceRecords(file, "DBOS")) {
    // A string of the host's byte order: its 32-bit length, then the text.
    if (r.size() < 4) continue;
    const UInt32 n = UInt32(r[0]) | UInt32(r[1]) << 8 | UInt32(r[2]) << 16 | UInt32(r[3]) << 24;
    if (n <= r.size() - 4) names.emplace_back(r.begin() + 4, r.begin() + 4 + std::ptrdiff_t(n));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"xbs3-ctab", "xbs3-ptab"}));
}

}  // namespace

}  // namespace ui_sessions_test
