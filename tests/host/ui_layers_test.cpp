// The window layers as a session shows them and as clicks find them: the
// modal effects dialog opens over the floating layers palette, and where
// the two overlap the screen shot shows the dialog, and a click there
// reaches the dialog.  The session runs through the command line of the
// host stand-in on the real module bundle; the shots are decoded by
// netpbm's pngtopnm.
//
// Where the windows lie is worked out by hand: the document window's
// content is (44, 4) to (700, 600) (the host stand-in puts it there), so
// nothing but the desktop and the palette lies right of its frame; the
// dialog is as large as its first tab's template with the tab strip's 20
// rows above, and a first opening centres it on the main screen with the
// fractions one half across and 0x1999 / 0x10000 down, in the screen less
// twice the menu bar and a row.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/OutsideTools.h"
#include "HostTestSupport.h"
#include "ShotPicture.h"
#include "hostapp/Document.h"
#include "hostapp/DocumentFile.h"
#include "toolbox/Files.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Resources.h"

using namespace hostapp;

namespace {

// The layers palette is opened and given a layer, then moved to the lower
// right, as palette.script does; the effects dialog opened from the
// layer's row then covers the palette's upper left corner.  The typed
// opacity is confirmed with a click on the OK button where it lies over
// the palette.
const char* kScript =
    "select 1\n"
    "move 40 10\n"
    "down\n"
    "move 60 30\n"
    "up\n"
    "wait 0.5\n"
    "click 587 362\n"
    "wait 1\n"
    "drag 500 79 820 420 4\n"
    "wait 0.5\n"
    "shot 01-palette\n"
    "doubleclick 865 485\n"
    "wait 1\n"
    "shot 02-dialog\n"
    "shot 03-dialog-window window\n"
    "key a cmd\n"
    "type \"60\"\n"
    "key tab\n"
    "wait 0.5\n"
    "click %OKX% %OKY%\n"
    "wait 1\n"
    "shot 04-closed\n"
    "save closed\n";

using Picture = hosttest::ShotPicture;
const auto Decode = hosttest::DecodeShot;

// Left, top included; right, bottom not.
struct Box {
  SInt32 left, top, right, bottom;
};

// From the built resource file: the content size of dialog template `id`
// and the rectangle of the first item of its item list (its OK button).
bool TemplateOf(SInt16 id, SInt32* width, SInt32* height, Box* first) {
  FSSpec spec;
  if (tbfiles::PathToSpec(hosttest::BuiltResourceFile(), &spec) != noErr) return false;
  const SInt16 saved = CurResFile();
  const SInt16 ref = FSpOpenResFile(&spec, fsRdPerm);
  if (ref <= 0) return false;
  UseResFile(ref);
  const auto word = [](const UInt8* b, int at) { return SInt32(SInt16(UInt16(b[at] << 8 | b[at + 1]))); };
  bool ok = false;
  Handle dlog = Get1Resource('DLOG', id);
  Handle ditl = Get1Resource('DITL', id);
  if (dlog != nullptr && GetHandleSize(dlog) >= 8 && ditl != nullptr && GetHandleSize(ditl) >= 14) {
    const auto* d = reinterpret_cast<const UInt8*>(*dlog);
    *height = word(d, 4) - word(d, 0);
    *width = word(d, 6) - word(d, 2);
    // The item count less one, then per item a reserved long and its
    // rectangle.
    const auto* i = reinterpret_cast<const UInt8*>(*ditl);
    *first = Box{word(i, 8), word(i, 6), word(i, 12), word(i, 10)};
    ok = true;
  }
  CloseResFile(ref);
  UseResFile(saved);
  return ok;
}

// (x · f + 0x8000) >> 16 for a 16.16 fraction f: the nearest whole number.
SInt32 Fraction(SInt32 x, SInt32 f) { return SInt32((SInt64(x) * f + 0x8000) >> 16); }

// The opacity byte (0 to 255) of box `id`'s outer shadow: the '8BIMdsdw'
// record of its effects data in the public layer-effects layout holds, after
// its size, the version, four 32-bit values, the colour (10 bytes), the
// blend signature and key, and the enabled and global-angle bytes; -1 when
// there is none.
int OuterShadowOpacity(const Document& doc, SInt32 id) {
  const Item* item = doc.FindItem(id);
  if (item == nullptr) return -1;
  const auto it = item->slugs.find(SlugType("EFXS"));
  if (it == item->slugs.end()) return -1;
  const std::vector<UInt8>& data = it->second;
  static const UInt8 kKey[] = {'8', 'B', 'I', 'M', 'd', 's', 'd', 'w'};
  constexpr size_t kOpacity = 4 + 4 + 4 * 4 + 10 + 4 + 4 + 1 + 1;
  for (size_t i = 0; i + sizeof kKey <= data.size(); ++i)
    if (std::equal(kKey, kKey + sizeof kKey, data.begin() + std::ptrdiff_t(i)))
      return i + sizeof kKey + kOpacity < data.size() ? int(data[i + sizeof kKey + kOpacity]) : -1;
  return -1;
}

class UILayers : public ::testing::Test {
protected:
  int Run(const std::string& script) {
    std::filesystem::create_directories(folder.Path() + "/tmp");
    const std::string scriptPath = folder.Path() + "/layers.script";
    std::ofstream(scriptPath) << script;
    const std::string command = "TMPDIR='" + folder.Path() + "/tmp' ASAN_OPTIONS=detect_leaks=1 " +
                                "LSAN_OPTIONS=suppressions='" + EXAMPLES_DIR + "/../tests/lsan.supp' '" +
                                std::string(ZPAGORA_EXE) + "' ui '" + EXAMPLES_DIR + "/poster.json' --script '" +
                                scriptPath + "' --shots '" + Shots() + "' --bundle '" + KELVANE_BUNDLE + "' 2>&1";
    int status = 0;
    output = testsupport::RunCapture(command, &status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Shots() const { return folder.Path() + "/shots"; }
  std::string Shot(const std::string& name) const { return Shots() + "/" + name + ".png"; }

  hosttest::TempFolder folder;
  std::string output;
};

TEST_F(UILayers, TheModalDialogShowsAndTakesClicksWhereItCoversAPalette) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("pngtopnm"), "netpbm (pngtopnm)");
  SInt32 tabWidth = 0, tabHeight = 0;
  Box ok{};
  ASSERT_TRUE(TemplateOf(21000, &tabWidth, &tabHeight, &ok));
  const SInt32 width = tabWidth, height = tabHeight + 20;
  const SInt32 menuBar = GetMBarHeight();
  ASSERT_GT(menuBar, 0);

  // The screen is 1024 × 768 (the first shot tells); the dialog's content:
  constexpr SInt32 kScreenWidth = 1024, kScreenHeight = 768;
  const SInt32 areaTop = 2 * (menuBar + 1);
  const SInt32 left = Fraction(kScreenWidth - width, 0x8000);
  const SInt32 top = areaTop + Fraction(kScreenHeight - areaTop - height, 0x1999);
  const Box dialog{left, top, left + width, top + height};
  // Right of the document window's frame (content right 700, a frame
  // column) only the desktop and the palette lie.
  constexpr SInt32 kDocumentFrameRight = 701;
  ASSERT_LT(kDocumentFrameRight, dialog.right);
  // The OK button, item 1 of the first tab's list, below the strip; it is
  // clicked 8 in from its right edge, half way down.
  ASSERT_GT(ok.right - ok.left, 16);
  const SInt32 okX = dialog.left + ok.right - 8, okY = dialog.top + 20 + (ok.top + ok.bottom) / 2;

  std::string script = kScript;
  script.replace(script.find("%OKX%"), 5, std::to_string(okX));
  script.replace(script.find("%OKY%"), 5, std::to_string(okY));
  ASSERT_EQ(Run(script), 0) << output;

  const Picture palette = Decode(Shot("01-palette"));
  const Picture shown = Decode(Shot("02-dialog"));
  const Picture own = Decode(Shot("03-dialog-window"));
  const Picture closed = Decode(Shot("04-closed"));
  ASSERT_EQ(palette.width, kScreenWidth);
  ASSERT_EQ(palette.height, kScreenHeight);
  ASSERT_EQ(shown.width, kScreenWidth);
  // The window shot is the front window's own pixels: the dialog's.
  ASSERT_EQ(own.width, width);
  ASSERT_EQ(own.height, height);

  // Before the dialog, the palette lies in the part of the dialog's place
  // right of the document: whatever is not the desktop there is the
  // palette.  The OK button's click point is on it.
  const Box overlapArea{kDocumentFrameRight, dialog.top, dialog.right, dialog.bottom};
  std::vector<std::pair<SInt32, SInt32>> underPalette;
  for (SInt32 y = overlapArea.top; y < overlapArea.bottom; ++y)
    for (SInt32 x = overlapArea.left; x < overlapArea.right; ++x)
      if (!palette.Is(x, y, 0x66, 0x77, 0x99)) underPalette.emplace_back(x, y);
  ASSERT_GT(underPalette.size(), 1000u) << "the palette lies under the dialog's place";
  EXPECT_FALSE(palette.Is(okX, okY, 0x66, 0x77, 0x99)) << "the palette lies under the OK button";

  // With the dialog open, every pixel of the overlap is the dialog's own.
  SInt32 differ = 0, background = 0;
  for (const auto& [x, y] : underPalette) {
    if (!shown.Same(x, y, own, x - dialog.left, y - dialog.top)) ++differ;
    if (shown.Is(x, y, 0xEE, 0xEE, 0xEE)) ++background;
  }
  EXPECT_EQ(differ, 0) << "of " << underPalette.size() << " pixels where the palette lies under the dialog";
  // Most of that corner of the dialog is its plain background (0xEEEE).
  EXPECT_GT(background, SInt32(underPalette.size() / 2));
  // The dialog's frame (0x4444) runs down its right side over the palette.
  SInt32 paletteRows = 0, frameRows = 0;
  for (SInt32 y = dialog.top; y < dialog.bottom; ++y)
    if (!palette.Is(dialog.right, y, 0x66, 0x77, 0x99)) {
      ++paletteRows;
      if (shown.Is(dialog.right, y, 0x44, 0x44, 0x44)) ++frameRows;
    }
  EXPECT_GT(paletteRows, 0);
  EXPECT_EQ(frameRows, paletteRows) << "rows of the dialog's right frame drawn over the palette";

  // The click on OK where the palette lies beneath reached the dialog: it
  // closed, and the typed opacity (60 %, the byte 153) is on box 1.
  SInt32 unchanged = 0;
  for (const auto& [x, y] : underPalette)
    if (closed.Same(x, y, palette, x, y)) ++unchanged;
  EXPECT_GT(unchanged, SInt32(underPalette.size() * 9 / 10)) << "the palette shows again once the dialog is gone";
  const Document after = ReadDocument(Shots() + "/closed.json");
  EXPECT_EQ(OuterShadowOpacity(after, 1), 153) << "OK stored the typed opacity";
}

}  // namespace
