// TextEdit one-line records with the clipboard, help tags and recorded
// sounds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "toolbox/MacHelp.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Memory.h"
#include "toolbox/QDText.h"
#include "toolbox/Scrap.h"
#include "toolbox/Sound.h"
#include "toolbox/TextEdit.h"
#include "toolbox/testing.h"

namespace {

// Exercises one-line text editing, the clipboard, help tags and sound playback through their
// toolbox calls. Each test starts from state cleared by tbtest::Reset, so clipboard contents,
// recorded tags and recorded sounds do not leak from one test to the next. Teardown disposes of
// the windows still listed before it resets again. Text reads a record's contents back for
// comparison, while the tag and sound tests ask tbtest what was shown or played.
class TextEditTest : public ::testing::Test {
 protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override {
    while (WindowRef w = GetWindowList()) DisposeWindow(w);
    tbtest::Reset();
  }
};

// The length comes from teLength in the record, not from a terminating zero in the text handle.
std::string Text(TEHandle te) {
  Handle h = TEGetText(te);
  return std::string(*h, size_t((**te).teLength));
}

TEST_F(TextEditTest, KeysSelectionAndClipboard) {
  const Rect r{10, 10, 30, 200};
  TEHandle te = TENew(&r, &r);
  ASSERT_NE(te, nullptr);
  TESetText("12.5", 4, te);
  EXPECT_EQ((**te).selStart, 4);
  TEKey(8, te);  // Delete
  TEKey('0', te);
  EXPECT_EQ(Text(te), "12.0");
  // Cutting characters 0 to 2 of "12.0" puts "12" on the clipboard and leaves ".0"; pasting with
  // the caret at 2 then gives ".012".
  TESetSelect(0, 2, te);
  TECut(te);
  EXPECT_EQ(Text(te), ".0");
  TESetSelect(2, 2, te);
  TEPaste(te);
  EXPECT_EQ(Text(te), ".012");
  TESetSelect(9, -3, te);  // clamped and ordered
  EXPECT_EQ((**te).selStart, 0);
  EXPECT_EQ((**te).selEnd, 4);
  // The call answers with the flag's earlier state: 0 when it is first set, then 1 when it is
  // cleared.
  EXPECT_EQ(TEFeatureFlag(teFAutoScroll, teBitSet, te), 0);
  EXPECT_EQ(TEFeatureFlag(teFAutoScroll, teBitClear, te), 1);
  ScrapRef scrap = nullptr;
  ASSERT_EQ(GetScrapByName(kScrapClipboardScrap, kScrapGetNamedScrap, &scrap), noErr);
  Size n = 0;
  EXPECT_EQ(GetScrapFlavorSize(scrap, 'TEXT', &n), noErr);
  // These are the two bytes of "12" left by TECut, which is also why putting a second 'TEXT'
  // flavor is refused until the scrap is cleared.
  EXPECT_EQ(n, 2);
  EXPECT_EQ(PutScrapFlavor(scrap, 'TEXT', 0, 1, "x"), duplicateScrapFlavorErr);
  ASSERT_EQ(GetScrapByName(kScrapClipboardScrap, kScrapClearNamedScrap, &scrap), noErr);
  EXPECT_EQ(GetScrapFlavorSize(scrap, 'TEXT', &n), noTypeErr);
  TEDispose(te);
}

TEST_F(TextEditTest, ClickPutsTheCaretAtTheNearestCharacter) {
  const Rect r{0, 0, 20, 300};
  TEHandle te = TENew(&r, &r);
  TESetText("abcdef", 6, te);
  // The boundary after "abc" lies at the width of "abc".
  TextFont((**te).txFont);
  // Font and size must match the record's before measuring, or w3 would not be the boundary that
  // TEClick works from.
  TextSize((**te).txSize);
  const SInt16 w3 = TextWidth("abc", 0, 3);
  TEClick(Point{10, SInt16(w3 + 1)}, false, te);
  EXPECT_EQ((**te).selStart, 3);
  // The extending click lies past the end of the text, so the selection runs from the earlier
  // caret at 3 to the end at 6.
  TEClick(Point{10, 299}, true, te);
  EXPECT_EQ((**te).selStart, 3);
  EXPECT_EQ((**te).selEnd, 6);
  TEDispose(te);
}

TEST_F(TextEditTest, HelpTagsAreDrawnAndRecorded) {
  HMHelpContentRec rec{};
  rec.version = kMacHelpVersion;
  rec.absHotRect = Rect{100, 100, 120, 200};
  rec.tagSide = kHMDefaultSide;
  rec.content[0].contentType = kHMPascalStrContent;
  // 0x0B is the Pascal length byte: "Opacity (%)" has 11 characters.
  const unsigned char text[] = "\x0BOpacity (%)";
  std::memcpy(rec.content[0].u.tagString, text, sizeof text);
  ASSERT_EQ(HMDisplayTag(&rec), noErr);
  EXPECT_TRUE(tbtest::HelpTagVisible());
  WindowRef w = nullptr;
  // Below the hot rectangle (bottom 120), from 124 to 142.
  EXPECT_EQ(FindWindow(Point{130, 110}, &w), inContent);
  EXPECT_EQ(GetNextWindow(w), nullptr);
  HMHideTag();
  EXPECT_FALSE(tbtest::HelpTagVisible());
  // The record of shown tags outlives the hiding of the tag.
  EXPECT_EQ(tbtest::HelpTagsShown(), std::vector<std::string>{"Opacity (%)"});
  rec.content[0].contentType = kHMNoContent;
  EXPECT_EQ(HMDisplayTag(&rec), paramErr);
}

TEST_F(TextEditTest, SoundsAreRecorded) {
  Handle snd = NewHandleClear(20);
  SndChannelPtr chan = nullptr;
  ASSERT_EQ(SndNewChannel(&chan, sampledSynth, initMono, nullptr), noErr);
  EXPECT_EQ(SndPlay(chan, snd, true), noErr);
  EXPECT_EQ(SndPlay(nullptr, snd, false), noErr);
  // Three bytes are too few for a sound, so this play is refused; neither it nor the play on the
  // disposed channel is recorded, which leaves two.
  SetHandleSize(snd, 3);
  EXPECT_EQ(SndPlay(nullptr, snd, false), badFormat);
  EXPECT_EQ(SndDisposeChannel(chan, true), noErr);
  EXPECT_EQ(SndPlay(chan, snd, false), badChannel);
  ASSERT_EQ(tbtest::SoundsPlayed().size(), 2u);
  EXPECT_TRUE(tbtest::SoundsPlayed()[0].async);
  EXPECT_FALSE(tbtest::SoundsPlayed()[1].onChannel);
  DisposeHandle(snd);
}

}  // namespace
