// The drawing context: saved graphic states, frame and line styles, toolkit
// fonts and text shortened to fit.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "TestResources.h"
#include "common/GraphicsWorld.h"
#include "dialogs/CDrawer.h"
#include "foundation/CException.h"
#include "foundation/DrawingGuards.h"
#include "toolbox/Files.h"
#include "toolbox/Icons.h"
#include "toolbox/QDText.h"
#include "toolbox/testing.h"

namespace drawer_test {

namespace {

using testsupport::World;

const Rect kBounds{0, 0, 100, 120};

UInt32 Rgb(const CRGBColor& c) {
  const RGBColor& q = c;
  return (UInt32(q.red >> 8) << 16) | (UInt32(q.green >> 8) << 8) | UInt32(q.blue >> 8);
}

class DrawerTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }

  static GrafPtr Current() {
    GrafPtr p = nullptr;
    GetPort(&p);
    return p;
  }
  static Rect ClipBounds(GrafPtr port) {
    RgnHandle r = NewRgn();
    GetPortClipRegion(port, r);
    Rect b{};
    GetRegionBounds(r, &b);
    DisposeRgn(r);
    return b;
  }
};

bool SameRect(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

TEST_F(DrawerTest, NestedSavesPutPortClipAndTextBack) {
  World current(32, kBounds);  // current while it lives
  World target(32, kBounds, nullptr, 0, false);
  GrafPtr targetPort = target.get();
  {
    // The target's own settings before the drawer touches them.
    CSavePort save(targetPort);
    TextFont(kFontIDSerif);
    TextSize(14);
    TextFace(bold);
    const Rect clip{5, 5, 50, 60};
    ClipRect(&clip);
  }
  ASSERT_EQ(Current(), current.get());

  auto drawer = std::make_unique<CDrawer>(targetPort);
  drawer->SaveGraphicState();
  EXPECT_EQ(Current(), targetPort);
  TextFont(kFontIDMono);
  TextSize(9);
  TextFace(italic);
  const Rect inner{0, 0, 10, 10};
  ClipRect(&inner);
  drawer->SaveGraphicState();
  TextSize(30);
  TextFace(underline);
  const Rect innermost{1, 1, 2, 2};
  ClipRect(&innermost);
  drawer->RestoreGraphicState();
  // The inner state: the settings made between the two saves.
  EXPECT_EQ(Current(), targetPort);
  EXPECT_EQ(GetPortTextSize(targetPort), 9);
  EXPECT_EQ(GetPortTextFace(targetPort), italic);
  EXPECT_TRUE(SameRect(ClipBounds(targetPort), inner));
  drawer->RestoreGraphicState();
  EXPECT_EQ(Current(), current.get());
  EXPECT_EQ(GetPortTextFont(targetPort), kFontIDSerif);
  EXPECT_EQ(GetPortTextSize(targetPort), 14);
  EXPECT_EQ(GetPortTextFace(targetPort), bold);
  EXPECT_TRUE(SameRect(ClipBounds(targetPort), (Rect{5, 5, 50, 60})));

  // Deleting the drawer with a save outstanding restores it too.
  drawer->SaveGraphicState();
  TextSize(40);
  drawer.reset();
  EXPECT_EQ(Current(), current.get());
  EXPECT_EQ(GetPortTextSize(targetPort), 14);
}

TEST_F(DrawerTest, StackAndDeviceMisuseThrowTheirTexts) {
  auto expectText = [](auto&& call, const char* text) {
    try {
      call();
      ADD_FAILURE() << "no exception for " << text;
    } catch (const CException& e) {
      EXPECT_STREQ(e.what(), text);
      EXPECT_EQ(e.error(), 0);
    }
  };
  CDrawer none;
  expectText([&] { none.RestoreGraphicState(); }, "CDrawer::RestoreGraphicState() - Stack Underflow");
  expectText([&] { none.GetGraphicState(); }, "CDrawer::GetGraphicState() - Stack Underflow");
  expectText([&] { none.GetGraphicDevice(); }, "CDrawer::GetGraphicDevice() - No SysGraphicDevice");
  expectText([&] { none.SaveGraphicState(); }, "CDrawer::GetGraphicDevice() - No SysGraphicDevice");
  expectText([&] { none.SetGraphicDevice(nullptr); },
             "CDrawer::SetGraphicDevice() - inGraphicDevice cannot be nil");
  expectText([&] { CGraphicState s(nullptr); },
             "CGraphicState::CGraphicState() - No Graphic Device Available");
  World w(32, kBounds);
  none.SetGraphicDevice(w.get());
  EXPECT_EQ(none.GetGraphicDevice(), w.get());
  expectText([&] { none.SetGraphicDevice(w.get()); },
             "CDrawer::SetGraphicDevice() - You cannot overwrite an exsiting device");
  // A null drawer guard does nothing; a real one balances.
  { CSaveGraphicState nothing(nullptr); }
  {
    CSaveGraphicState guard(&none);
    EXPECT_EQ(none.GetSavedStateCount(), 1u);
  }
  EXPECT_EQ(none.GetSavedStateCount(), 0u);
}

TEST_F(DrawerTest, ToolkitFontsAndTheirReverseMapping) {
  World w(32, kBounds);
  CDrawer d(w.get());
  TextFont(kFontIDSerif);
  TextSize(17);
  d.SetFont(kYORMCurrentFont);
  d.SetFont(static_cast<YORMFont>(12));
  EXPECT_EQ(GetPortTextFont(w.get()), kFontIDSerif);
  EXPECT_EQ(GetPortTextSize(w.get()), 17);
  EXPECT_EQ(d.GetFont(), kYORMCurrentFont);

  // The selector, what the port then holds by the theme's font, and what the
  // reverse mapping answers.
  struct Case {
    YORMFont font;
    ThemeFontID theme;
    YORMFont reported;
  } cases[] = {
      {kYORMSystemFont, kThemeSystemFont, kYORMSystemFont},
      {kYORMSystemBoldFont, kThemeEmphasizedSystemFont, kYORMSystemBoldFont},
      {kYORMApplicationFont, kThemeSystemFontDetail, kYORMApplicationFont},
      {kYORMApplicationBoldFont, kThemeSystemFontDetailEmphasized, kYORMApplicationBoldFont},
      // Italic and underline selectors draw in the plain theme font.
      {kYORMSystemItalicFont, kThemeSystemFont, kYORMSystemFont},
      {kYORMApplicationUnderlineFont, kThemeSystemFontDetail, kYORMApplicationFont},
  };
  for (const Case& c : cases) {
    d.SetFont(c.font);
    Str255 name{};
    SInt16 size = 0;
    Style face = 0;
    ASSERT_EQ(GetThemeFont(c.theme, smSystemScript, name, &size, &face), noErr);
    SInt16 number = -1;
    GetFNum(name, &number);
    EXPECT_EQ(GetPortTextFont(w.get()), number) << c.font;
    EXPECT_EQ(GetPortTextSize(w.get()), size) << c.font;
    EXPECT_EQ(GetPortTextFace(w.get()), face) << c.font;
    EXPECT_EQ(d.GetFont(), c.reported) << c.font;
  }
  // Faces seen only through the reverse mapping.
  d.SetFont(kYORMSystemFont);
  TextFace(italic);
  EXPECT_EQ(d.GetFont(), kYORMSystemItalicFont);
  TextFace(underline);
  EXPECT_EQ(d.GetFont(), kYORMSystemUnderlineFont);
  TextFace(bold | italic);
  EXPECT_EQ(d.GetFont(), kYORMCurrentFont);
  d.SetFont(kYORMApplicationFont);
  TextFace(italic);
  EXPECT_EQ(d.GetFont(), kYORMApplicationItalicFont);

  // By name: a known family is taken, an unknown one changes nothing.
  EXPECT_TRUE(d.SetFont(std::string("DejaVu Sans Mono")));
  EXPECT_EQ(GetPortTextFont(w.get()), kFontIDMono);
  EXPECT_FALSE(d.SetFont(std::string("No Such Family")));
  EXPECT_EQ(GetPortTextFont(w.get()), kFontIDMono);
  d.SetFontSize(21);
  EXPECT_EQ(GetPortTextSize(w.get()), 21);
}

TEST_F(DrawerTest, StringDotKeepsHeadAndTailAroundThreeDots) {
  World w(32, kBounds);
  CDrawer d(w.get());
  TextFont(kFontIDMono);
  TextSize(12);
  const std::string text = "abcdefghijklmnopqrstuvwxyz";
  EXPECT_EQ(d.StringDot("abc", 200), "abc");
  // Ten monospaced characters wide: three dots take three, so each half is
  // three and a half; the head and the tail grow to four, and the head gives
  // back two so that the whole is narrower than ten.
  const SInt32 ten = TextWidth("abcdefghij", 0, 10);
  const std::string dotted = d.StringDot(text, ten);
  EXPECT_EQ(dotted, "ab...wxyz");
  EXPECT_LT(d.GetTextWidth(dotted), ten);
  // Far too narrow: the head empties; the tail still holds a character.
  EXPECT_EQ(d.StringDot(text, 1), "...z");
}

TEST_F(DrawerTest, TextInABoxOfTwoLinesIsShortenedToTwiceItsWidth) {
  const std::string text = "one two three four five six seven eight nine ten eleven twelve";
  World a(32, kBounds);
  CDrawer d(a.get());
  TextFont(kFontIDSans);
  TextSize(12);
  FontInfo fi{};
  ::GetFontInfo(&fi);
  const SInt16 twoLines = SInt16(2 * (fi.ascent + fi.descent));
  const CRect box(10, 5, 10 + twoLines, 95);
  d.DrawTextLeft(text, box);

  // The same box drawn by the Appearance call with the text shortened by
  // hand to twice, and to once, the box's width.
  auto drawn = [&](SInt32 width) {
    auto w = std::make_unique<World>(32, kBounds);
    TextFont(kFontIDSans);
    TextSize(12);
    CDrawer m(w->get());
    const std::string s = m.StringDot(text, width);
    CUniString u = CDrawer::ToUniString(s);
    const Rect& r = box;
    DrawThemeTextBox(u, kThemeCurrentPortFont, kThemeStateActive, true, &r, -2, nullptr);
    return w;
  };
  auto sameAs = [&](const World& other) {
    for (int v = 0; v < 100; ++v)
      for (int h = 0; h < 120; ++h)
        if (a.rgb(h, v) != other.rgb(h, v)) return false;
    return true;
  };
  auto twice = drawn(180);
  auto once = drawn(90);
  a.Use();
  EXPECT_TRUE(sameAs(*twice));
  EXPECT_FALSE(sameAs(*once));
}

TEST_F(DrawerTest, FrameStylesDrawTheirBevels) {
  const CRect r(10, 10, 30, 40);  // top, left, bottom, right
  const UInt32 white = 0xFFFFFF;
  const UInt32 shadow = Rgb(kYORMShadowColor);
  const UInt32 light = Rgb(kYORMLightColor);
  ASSERT_NE(shadow, light);

  {
    World w(32, kBounds);
    CDrawer d(w.get());
    d.Frame(r, kYORMFrameInset, true);
    // Shadow: left edge up from (10, 29) and the top edge to (39, 10).
    EXPECT_EQ(w.rgb(10, 29), shadow);
    EXPECT_EQ(w.rgb(10, 20), shadow);
    EXPECT_EQ(w.rgb(25, 10), shadow);
    // Light: bottom edge from (11, 29) to (39, 29), then up the right edge.
    EXPECT_EQ(w.rgb(11, 29), light);
    EXPECT_EQ(w.rgb(25, 29), light);
    EXPECT_EQ(w.rgb(39, 20), light);
    EXPECT_EQ(w.rgb(39, 10), light);
    EXPECT_EQ(w.rgb(25, 20), white);
    EXPECT_EQ(w.rgb(40, 20), white);
    CRGBColor fore;
    d.GetRGBColor(fore);
    EXPECT_EQ(Rgb(fore), 0u);  // the colour is put back
  }
  {
    World w(32, kBounds);
    CDrawer d(w.get());
    d.Frame(r, kYORMFrameRaised, true);
    EXPECT_EQ(w.rgb(10, 20), light);
    EXPECT_EQ(w.rgb(25, 10), light);
    EXPECT_EQ(w.rgb(25, 29), shadow);
    EXPECT_EQ(w.rgb(39, 20), shadow);
  }
  {
    World w(32, kBounds);
    CDrawer d(w.get());
    d.Frame(r, kYORMFrameEtched, true);
    // Groove: (10,10)-(28,38) framed in shadow, the copy one pixel down and
    // right in light.
    EXPECT_EQ(w.rgb(10, 20), shadow);
    EXPECT_EQ(w.rgb(11, 20), light);
    EXPECT_EQ(w.rgb(37, 20), shadow);
    EXPECT_EQ(w.rgb(38, 20), light);
    EXPECT_EQ(w.rgb(20, 27), shadow);
    EXPECT_EQ(w.rgb(20, 28), light);
    EXPECT_EQ(w.rgb(39, 20), white);
  }
  {
    World w(32, kBounds);
    CDrawer d(w.get());
    d.Frame(r, kYORMFrameDisabled, true);
    EXPECT_EQ(w.rgb(10, 20), 0x808080u);
    EXPECT_EQ(w.rgb(39, 20), 0x808080u);
  }
}

TEST_F(DrawerTest, PrimaryGroupAltLooksLikePrimaryAndUnknownStyleDrawsNothing) {
  const CRect r(10, 10, 60, 80);
  World a(32, kBounds);
  CDrawer da(a.get());
  da.Frame(r, kYORMFramePrimaryGroup, true);
  World b(32, kBounds);
  CDrawer db(b.get());
  db.Frame(r, kYORMFramePrimaryGroupAlt, true);
  World c(32, kBounds);
  CDrawer dc(c.get());
  const CRGBColor red(0xFFFF, 0, 0);
  dc.SetRGBColor(red);
  dc.Frame(r, static_cast<YORMFrameStyle>(15999), true);
  bool anyDrawn = false;
  for (int v = 0; v < 100; ++v)
    for (int h = 0; h < 120; ++h) {
      ASSERT_EQ(a.rgb(h, v), b.rgb(h, v)) << h << "," << v;
      if (a.rgb(h, v) != 0xFFFFFF) anyDrawn = true;
      ASSERT_EQ(c.rgb(h, v), 0xFFFFFFu) << h << "," << v;
    }
  EXPECT_TRUE(anyDrawn);
  CRGBColor fore;
  dc.GetRGBColor(fore);
  EXPECT_EQ(Rgb(fore), 0xFF0000u);
}

TEST_F(DrawerTest, EtchedLineDrawsTheLightLineOnePenWidthDownAndRight) {
  World w(32, kBounds);
  CDrawer d(w.get());
  d.SetPenWidth(2);
  EXPECT_EQ(d.GetPenWidth(), 2);
  d.Line(CPoint(10, 10), CPoint(50, 10), kYORMEtchedLine);
  const UInt32 shadow = Rgb(kYORMShadowColor);
  const UInt32 light = Rgb(kYORMLightColor);
  EXPECT_EQ(w.rgb(10, 10), shadow);
  EXPECT_EQ(w.rgb(30, 11), shadow);
  EXPECT_EQ(w.rgb(30, 12), light);
  EXPECT_EQ(w.rgb(30, 13), light);
  EXPECT_EQ(w.rgb(53, 13), light);
  EXPECT_EQ(w.rgb(11, 12), 0xFFFFFFu);
  EXPECT_EQ(w.rgb(30, 14), 0xFFFFFFu);
  // Unknown line styles draw nothing.
  d.Line(CPoint(10, 50), CPoint(50, 50), static_cast<YORMLineStyle>(17004));
  EXPECT_EQ(w.rgb(30, 50), 0xFFFFFFu);
  d.Line(CPoint(10, 60), CPoint(50, 60), kYORMShadowLine);
  EXPECT_EQ(w.rgb(30, 60), shadow);
}

TEST_F(DrawerTest, ClipIsReplacedOrNarrowed) {
  World w(32, kBounds);
  CDrawer d(w.get());
  d.SetClip(CRegion(CRect(0, 0, 50, 50)), true);
  d.SetClip(CRegion(CRect(20, 20, 80, 80)), false);
  CRect b;
  d.GetClip().GetBoundsRect(b);
  EXPECT_EQ(b, CRect(20, 20, 50, 50));
  d.SetClip(CRegion(CRect(60, 60, 70, 70)), true);
  d.GetClip().GetBoundsRect(b);
  EXPECT_EQ(b, CRect(60, 60, 70, 70));
}

}  // namespace

namespace {

class DrawerIconTest : public DrawerTest {};

TEST_F(DrawerIconTest, DisabledIconIsDimmedOnlyUnderItsMask) {
  dlgtest::OpenResources res("dialogs/drawer.r");
  CIconHandle icon = GetCIcon(200);
  ASSERT_NE(icon, nullptr);
  const UInt32 black = 0x000000;
  for (bool enabled : {true, false}) {
    World w(32, kBounds);
    CDrawer d(w.get());
    const CRGBColor blackColour(0, 0, 0);
    d.SetRGBColor(blackColour);
    d.Paint(CRect(0, 0, 100, 120));
    d.DrawIcon(CRect(10, 10, 18, 18), icon, enabled);
    // Column 0 of row 0 is red and column 1 blue, both under the mask;
    // column 4 lies outside it and keeps the black behind the icon.
    const UInt32 red = w.rgb(10, 10), blue = w.rgb(11, 10);
    EXPECT_EQ(w.rgb(14, 10), black);
    EXPECT_EQ(w.rgb(9, 10), black);
    if (enabled) {
      EXPECT_EQ(red, 0xFF0000u);
      EXPECT_EQ(blue, 0x0000FFu);
    } else {
      // Half-way to the white background: each component near 0x80 or 0xFF.
      auto near = [](UInt32 got, UInt32 want) {
        const SInt32 d = SInt32(got) - SInt32(want);
        return d >= -2 && d <= 2;
      };
      EXPECT_TRUE(near(red >> 16, 0xFF) && near((red >> 8) & 0xFF, 0x80) && near(red & 0xFF, 0x80))
          << std::hex << red;
      EXPECT_TRUE(near(blue >> 16, 0x80) && near((blue >> 8) & 0xFF, 0x80) && near(blue & 0xFF, 0xFF))
          << std::hex << blue;
    }
  }
  DisposeCIcon(icon);
}

}  // namespace

namespace {

TEST_F(DrawerIconTest, CentredIconOfSixteenInThirtyTwoStartsNinePixelsIn) {
  dlgtest::OpenResources res("dialogs/drawer.r");
  World w(32, kBounds);
  CDrawer d(w.get());
  // Icon 2 is the 16-pixel red square; (32 - 16) x 0.5 + 1 = 9 pixels in
  // from the rectangle's left and top.
  d.DrawIconCentered(CRect(10, 20, 42, 52), 2, true);
  EXPECT_EQ(w.rgb(28, 18), 0xFFFFFFu);
  EXPECT_EQ(w.rgb(29, 19), 0xFF0000u);
  EXPECT_EQ(w.rgb(44, 34), 0xFF0000u);
  EXPECT_EQ(w.rgb(45, 34), 0xFFFFFFu);
  EXPECT_EQ(w.rgb(44, 35), 0xFFFFFFu);
  // Id 0 and ids that resolve to nothing draw nothing.
  World empty(32, kBounds);
  CDrawer e(empty.get());
  e.DrawIconCentered(CRect(10, 20, 42, 52), 0, true);
  e.DrawIcon(CPoint(10, 10), 4321, true);
  e.DrawPicture(CRect(10, 10, 50, 50), 4321, true);
  for (int v = 0; v < 100; ++v)
    for (int h = 0; h < 120; ++h) ASSERT_EQ(empty.rgb(h, v), 0xFFFFFFu);
}

TEST_F(DrawerIconTest, ShadowedIconDarkensItsShapeTwoPixelsRightAndDown) {
  dlgtest::OpenResources res("dialogs/drawer.r");
  World w(32, kBounds);
  CDrawer d(w.get());
  d.DrawShadowedIcon(CPoint(10, 10), 2, true);
  // The icon covers (10,10)-(25,25); its shadow reaches to (27,27), white
  // less 0x2000 in each component.
  EXPECT_EQ(w.rgb(10, 10), 0xFF0000u);
  EXPECT_EQ(w.rgb(25, 25), 0xFF0000u);
  EXPECT_EQ(w.rgb(27, 27), 0xDFDFDFu);
  EXPECT_EQ(w.rgb(26, 12), 0xDFDFDFu);
  EXPECT_EQ(w.rgb(11, 26), 0xFFFFFFu);
  EXPECT_EQ(w.rgb(28, 27), 0xFFFFFFu);
}

}  // namespace

}  // namespace drawer_test
