// The edit field shows what is typed at once: the window's pixels inside
// the field change with each key, before the window is drawn again.
#include <gtest/gtest.h>

#include <algorithm>

#include "ControlsFixture.h"
#include "TextEditFixture.h"
#include "dialogs/CTextEdit.h"
#include "toolbox/MacWindows.h"

namespace {

class TextEditDrawing : public ctltest::TextEditFixture {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TextEditFixture::SetUp());
    mDialog->SetTarget(mField, false);
    ASSERT_EQ(mDialog->GetTarget(), mField);
  }
  // The columns of the field's inside (its text area) that hold a dark
  // pixel, read from the window's own pixels.
  SInt32 DarkColumns() const {
    WindowRef w = mBoss->GetWindowRef();
    const PixMap* pm = *GetPortPixMap(GetWindowPort(w));
    const SInt32 rowBytes = pm->rowBytes & 0x3FFF;
    const UInt8* base = reinterpret_cast<const UInt8*>(pm->baseAddr);
    SInt32 columns = 0;
    for (SInt32 x = 20; x < 140; ++x)
      for (SInt32 y = 100; y < 116; ++y) {
        const UInt8* p = base + size_t(y - pm->bounds.top) * size_t(rowBytes) + size_t(x - pm->bounds.left) * 4;
        if (p[1] + p[2] + p[3] < 200) {
          ++columns;
          break;
        }
      }
    return columns;
  }
};

TEST_F(TextEditDrawing, TypedCharactersShowAtOnce) {
  // The empty focused field shows its caret alone: one dark column.
  EXPECT_EQ(DarkColumns(), 1);
  ASSERT_TRUE(Type('8'));
  const SInt32 one = DarkColumns();
  EXPECT_GT(one, 3) << "the digit shows beside the caret";
  ASSERT_TRUE(Type('8'));
  ASSERT_TRUE(Type('8'));
  EXPECT_GT(DarkColumns(), one + 4) << "each typed digit shows";
  // Backspace three times: the caret alone again.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Type(8, 0x33));
  EXPECT_EQ(mField->GetText(), "");
  EXPECT_EQ(DarkColumns(), 1);
  // Leaving the field takes the caret away at once.
  mDialog->SetTarget(nullptr, false);
  EXPECT_EQ(DarkColumns(), 0);
}

// A disabled field draws its text in the toolkit's disabled grey (half
// black, 0x80) like the other disabled items; enabled, the same text is
// black.  The darkest pixel of the field's inside tells the ink.
TEST_F(TextEditDrawing, DisabledFieldDrawsItsTextDimmed) {
  mField->SetText("8888 MM");
  mDialog->SetTarget(nullptr, false);
  auto darkest = [this] {
    WindowRef w = mBoss->GetWindowRef();
    const PixMap* pm = *GetPortPixMap(GetWindowPort(w));
    const SInt32 rowBytes = pm->rowBytes & 0x3FFF;
    const UInt8* base = reinterpret_cast<const UInt8*>(pm->baseAddr);
    int least = 0xFF;
    for (SInt32 y = 100; y < 116; ++y)
      for (SInt32 x = 20; x < 140; ++x) {
        const UInt8* p = base + size_t(y - pm->bounds.top) * size_t(rowBytes) + size_t(x - pm->bounds.left) * 4;
        least = std::min({least, int(p[1]), int(p[2]), int(p[3])});
      }
    return least;
  };
  mField->Draw();
  EXPECT_LE(darkest(), 1);
  mField->Enable(0);
  mField->Draw();
  EXPECT_NEAR(darkest(), 0x80, 1);
  // Text set while disabled shows dimmed at once too.
  mField->SetText("MMMM 8");
  EXPECT_NEAR(darkest(), 0x80, 1);
  mField->Enable(1);
  mField->Draw();
  EXPECT_LE(darkest(), 1);
}

}  // namespace
