// QuickDraw text: metrics of the fixed DejaVu faces, widths with the
// port's extras and faces, glyph pixels drawn in the text modes, clipping
// and the hidden pen, font numbers and names, Mac Roman characters.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "toolbox/QDOffscreen.h"
#include "toolbox/QDText.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"

namespace {

// Font-unit figures of the DejaVu faces (all four share the vertical
// ones): 2048 units per em, ascender 1901, descender 483.
constexpr int kUnitsPerEm = 2048;
constexpr int kAscender = 1901;
constexpr int kDescender = 483;

int CeilScaled(int units, int px) { return (units * px + kUnitsPerEm - 1) / kUnitsPerEm; }

std::vector<unsigned char> P(const char* s) {
  std::vector<unsigned char> p(1 + std::strlen(s));
  p[0] = static_cast<unsigned char>(std::strlen(s));
  std::memcpy(p.data() + 1, s, std::strlen(s));
  return p;
}

class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    ASSERT_TRUE(qdfont::FontsAvailable()) << "the DejaVu fonts (fonts-dejavu-core) are missing";
    GetGWorld(&mSavedPort, &mSavedDevice);
    const Rect r = {0, 0, 60, 240};
    ASSERT_EQ(NewGWorld(&mWorld, 32, &r, nullptr, nullptr, 0), noErr);
    SetGWorld(mWorld, nullptr);
  }
  void TearDown() override {
    SetGWorld(mSavedPort, mSavedDevice);
    if (mWorld) DisposeGWorld(mWorld);
  }

  RGBColor At(SInt16 h, SInt16 v) {
    RGBColor c;
    GetCPixel(h, v, &c);
    return c;
  }
  static bool IsWhite(const RGBColor& c) { return c.red == 0xFFFF && c.green == 0xFFFF && c.blue == 0xFFFF; }
  static bool Same(const RGBColor& a, const RGBColor& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
  }
  // Pixels that are not white, within r.
  int Ink(const Rect& r) {
    int n = 0;
    for (SInt16 v = r.top; v < r.bottom; ++v)
      for (SInt16 h = r.left; h < r.right; ++h) n += !IsWhite(At(h, v));
    return n;
  }
  int InkAll() { return Ink(Rect{0, 0, 60, 240}); }
  // Snapshot of the world's pixels.
  std::vector<UInt32> Pixels() {
    std::vector<UInt32> px;
    for (SInt16 v = 0; v < 60; ++v)
      for (SInt16 h = 0; h < 240; ++h) {
        const RGBColor c = At(h, v);
        px.push_back((UInt32(c.red >> 8) << 16) | (UInt32(c.green >> 8) << 8) | (c.blue >> 8));
      }
    return px;
  }

  GWorldPtr mWorld = nullptr;
  CGrafPtr mSavedPort = nullptr;
  GDHandle mSavedDevice = nullptr;
};

TEST_F(TextTest, NewPortsStartWithTheDefaultTextSettings) {
  EXPECT_EQ(GetPortTextFont(mWorld), 0);
  EXPECT_EQ(GetPortTextFace(mWorld), 0);
  EXPECT_EQ(GetPortTextSize(mWorld), 0);
  EXPECT_EQ(GetPortTextMode(mWorld), srcOr);
  EXPECT_EQ(GetPortSpExtra(mWorld), 0);
  EXPECT_EQ(GetPortChExtra(mWorld), 0);
}

TEST_F(TextTest, MetricsFollowTheFaceTablesAtEverySize) {
  for (SInt16 font : {SInt16(systemFont), SInt16(applFont), SInt16(kFontIDSerif), SInt16(kFontIDMono)}) {
    for (SInt16 size : {9, 12, 24, 48}) {
      SCOPED_TRACE(testing::Message() << "font " << font << " size " << size);
      TextFont(font);
      TextSize(size);
      FontInfo fi;
      GetFontInfo(&fi);
      EXPECT_EQ(fi.ascent, CeilScaled(kAscender, size));
      EXPECT_EQ(fi.descent, CeilScaled(kDescender, size));
      EXPECT_EQ(fi.leading, 0);
      EXPECT_GE(fi.widMax, CharWidth('M'));
    }
  }
  // Size 0 is the default size, 12.
  TextFont(applFont);
  TextSize(0);
  FontInfo def;
  GetFontInfo(&def);
  TextSize(12);
  FontInfo twelve;
  GetFontInfo(&twelve);
  EXPECT_EQ(def.ascent, twelve.ascent);
  EXPECT_EQ(def.widMax, twelve.widMax);
}

TEST_F(TextTest, WidthsAreTheRoundedAdvancesOfTheFace) {
  // DejaVu Sans at 12: H 9.02, i 3.33, M 10.35, space 3.81 pixels.
  TextFont(applFont);
  TextSize(12);
  EXPECT_EQ(CharWidth('H'), 9);
  EXPECT_EQ(CharWidth('i'), 3);
  EXPECT_EQ(CharWidth('M'), 10);
  EXPECT_EQ(CharWidth(' '), 4);
  EXPECT_EQ(StringWidth(P("HiM").data()), 22);
  const char* text = "xxHi Mxx";
  EXPECT_EQ(TextWidth(text, 2, 4), 9 + 3 + 4 + 10);
  EXPECT_EQ(TextWidth(text, 0, 0), 0);
  EXPECT_EQ(TextWidth(text, 0, -3), 0);

  // The mono face: every character 7.2 pixels, so 7.
  TextFont(kFontIDMono);
  for (char c : {'i', 'M', ' ', '.'}) EXPECT_EQ(CharWidth(c), 7) << c;

  // A font number that names no font draws with the application font.
  TextFont(200);
  EXPECT_EQ(StringWidth(P("HiM").data()), 22);
}

TEST_F(TextTest, ExtrasWidenSpacesAndOtherCharacters) {
  TextFont(applFont);
  TextSize(12);
  const auto s = P("H i H");
  const SInt16 plain = StringWidth(s.data());
  SpaceExtra(3 << 16);
  EXPECT_EQ(StringWidth(s.data()), plain + 2 * 3);
  SpaceExtra(0);
  CharExtra(2 << 16);
  EXPECT_EQ(GetPortChExtra(mWorld), 2 << 12);  // kept as 4.12 fixed
  EXPECT_EQ(StringWidth(s.data()), plain + 3 * 2);
  // Half pixels add up before the total is rounded.
  CharExtra(1 << 15);
  EXPECT_EQ(StringWidth(s.data()), plain + 2);  // 3 × 0.5 = 1.5, rounded to 2
  // Beyond the 4.12 range the extra is held at its end.
  CharExtra(100 << 16);
  EXPECT_EQ(GetPortChExtra(mWorld), 0x7FFF);
}

TEST_F(TextTest, FacesChangeWidthsTheClassicWay) {
  TextFont(applFont);
  TextSize(12);
  const auto s = P("HiM");
  const SInt16 plain = StringWidth(s.data());
  TextFace(bold);
  EXPECT_GT(StringWidth(s.data()), plain);  // the bold face is wider
  TextFace(italic);
  EXPECT_EQ(StringWidth(s.data()), plain);  // slanted, same advances
  TextFace(outline);
  EXPECT_EQ(StringWidth(s.data()), plain + 3);
  TextFace(shadow);
  EXPECT_EQ(StringWidth(s.data()), plain + 6);
  TextFace(condense);
  EXPECT_EQ(StringWidth(s.data()), plain - 3);
  TextFace(extend);
  EXPECT_EQ(StringWidth(s.data()), plain + 3);
  // The system font is bold already; asking for bold smears it a pixel.
  TextFont(systemFont);
  TextFace(normal);
  const SInt16 sys = StringWidth(s.data());
  TextFace(bold);
  EXPECT_EQ(StringWidth(s.data()), sys + 3);
}

TEST_F(TextTest, DrawStringInksOnlyItsBoxAndMovesThePen) {
  TextFont(applFont);
  TextSize(24);
  FontInfo fi;
  GetFontInfo(&fi);
  MoveTo(10, 40);
  const auto s = P("HiM");
  const SInt16 w = StringWidth(s.data());
  DrawString(s.data());
  Point pen;
  GetPen(&pen);
  EXPECT_EQ(pen.h, 10 + w);
  EXPECT_EQ(pen.v, 40);
  const Rect box = {SInt16(40 - fi.ascent), 10, SInt16(40 + fi.descent), SInt16(10 + w)};
  const int inside = Ink(box);
  EXPECT_GT(inside, 100);
  EXPECT_EQ(InkAll(), inside) << "ink outside the text's box";
  // Not anti-aliased: every pixel drawn is the foreground colour.
  for (SInt16 v = box.top; v < box.bottom; ++v)
    for (SInt16 h = box.left; h < box.right; ++h) {
      const RGBColor c = At(h, v);
      EXPECT_TRUE(IsWhite(c) || Same(c, RGBColor{0, 0, 0})) << h << "," << v;
    }
  // The H's left stem is a solid column from the cap height to the baseline.
  int stem = 0;
  for (SInt16 h = 10; h < 16; ++h) {
    int run = 0;
    for (SInt16 v = 40 - 17; v < 40; ++v) run += !IsWhite(At(h, v));
    stem = std::max(stem, run);
  }
  EXPECT_GE(stem, 16);
  // Nothing below the baseline: H, i and M have no descenders.
  EXPECT_EQ(Ink(Rect{40, 0, 60, 240}), 0);
}

TEST_F(TextTest, SameTextDrawsTheSamePixelsWherePlaced) {
  TextFont(kFontIDSerif);
  TextSize(18);
  MoveTo(5, 30);
  DrawString(P("Ag").data());
  const std::vector<UInt32> first = Pixels();
  const Rect all = {0, 0, 60, 240};
  EraseRect(&all);
  MoveTo(5, 30);
  DrawText("xAgx", 1, 2);
  EXPECT_EQ(Pixels(), first);
  // Drawn in two pieces, the pen carries on to the same place.
  EraseRect(&all);
  MoveTo(5, 30);
  DrawChar('A');
  DrawChar('g');
  EXPECT_EQ(Pixels(), first);
}

TEST_F(TextTest, TextModesTransferGlyphsLikeBits) {
  TextFont(applFont);
  TextSize(20);
  const RGBColor red = {0xFFFF, 0, 0};
  RGBForeColor(&red);
  MoveTo(4, 30);
  DrawString(P("W").data());
  const int redInk = InkAll();
  ASSERT_GT(redInk, 20);
  for (SInt16 v = 0; v < 60; ++v)
    for (SInt16 h = 0; h < 40; ++h) {
      const RGBColor c = At(h, v);
      EXPECT_TRUE(IsWhite(c) || Same(c, red)) << h << "," << v;
    }

  // srcXor twice gives back the page.
  const Rect all = {0, 0, 60, 240};
  EraseRect(&all);
  const RGBColor black = {0, 0, 0};
  RGBForeColor(&black);
  const Rect bar = {10, 0, 20, 240};
  PaintRect(&bar);
  const std::vector<UInt32> before = Pixels();
  TextMode(srcXor);
  MoveTo(4, 30);
  DrawString(P("W").data());
  EXPECT_NE(Pixels(), before);
  MoveTo(4, 30);
  DrawString(P("W").data());
  EXPECT_EQ(Pixels(), before);

  // srcBic clears the glyph's pixels to the background colour: on a black
  // field the glyph comes out white, with as many pixels as srcOr inks.
  PaintRect(&all);
  TextMode(srcBic);
  MoveTo(4, 30);
  DrawString(P("W").data());
  int white = 0;
  for (SInt16 v = 0; v < 60; ++v)
    for (SInt16 h = 0; h < 240; ++h) white += IsWhite(At(h, v));
  EXPECT_EQ(white, redInk);
}

TEST_F(TextTest, ArithmeticModesDrawAntiAliasedText) {
  TextFont(applFont);
  TextSize(20);
  TextMode(blend);
  MoveTo(4, 30);
  DrawString(P("Wo").data());
  int partial = 0, full = 0;
  for (SInt16 v = 0; v < 60; ++v)
    for (SInt16 h = 0; h < 60; ++h) {
      const RGBColor c = At(h, v);
      if (c.red == 0) ++full;
      else if (c.red != 0xFFFF) ++partial;
    }
  EXPECT_GT(full, 10);
  EXPECT_GT(partial, 10) << "anti-aliased edges expected";
}

TEST_F(TextTest, TextObeysTheClipAndTheHiddenPen) {
  TextFont(applFont);
  TextSize(24);
  const Rect clip = {0, 0, 60, 20};
  ClipRect(&clip);
  MoveTo(2, 40);
  DrawString(P("MMMM").data());
  EXPECT_GT(Ink(clip), 0);
  EXPECT_EQ(Ink(Rect{0, 20, 60, 240}), 0);

  const Rect all = {0, 0, 60, 240};
  ClipRect(&all);
  EraseRect(&all);
  HidePen();
  MoveTo(2, 40);
  DrawString(P("MMMM").data());
  ShowPen();
  EXPECT_EQ(InkAll(), 0);
  Point pen;
  GetPen(&pen);
  EXPECT_EQ(pen.h, 2 + StringWidth(P("MMMM").data()));
}

TEST_F(TextTest, TextOutsideThePortDrawsNothingAndTheLongestRunsStop) {
  TextFont(applFont);
  TextSize(qdfont::kMaxTextSize);
  const SInt16 m = CharWidth('M');
  ASSERT_GT(m, 800);
  // A run that ends left of the port draws nothing there.
  std::string many(30, 'M');
  MoveTo(-30000, 40);
  DrawText(many.data(), 0, SInt16(many.size()));
  Point pen;
  GetPen(&pen);
  EXPECT_EQ(pen.h, -30000 + 30 * m);
  EXPECT_EQ(InkAll(), 0);
  // A run far wider than the plane: the pen stops at its edge.
  many.assign(2000, 'M');
  MoveTo(300, 40);
  DrawText(many.data(), 0, SInt16(many.size()));
  GetPen(&pen);
  EXPECT_EQ(pen.h, 32767);
  EXPECT_EQ(InkAll(), 0);
  // Passing through the port, it inks it.
  MoveTo(-2 * m, 40);
  DrawText(many.data(), 0, 4);
  EXPECT_GT(InkAll(), 0);
}

TEST_F(TextTest, UnderlineDrawsALineUnderTheBaseline) {
  TextFont(applFont);
  TextSize(12);
  TextFace(underline);
  MoveTo(10, 30);
  DrawString(P("ooo").data());
  const SInt16 w = StringWidth(P("ooo").data());
  for (SInt16 h = 10; h < 10 + w; ++h) EXPECT_FALSE(IsWhite(At(h, 31))) << h;
  EXPECT_TRUE(IsWhite(At(SInt16(10 + w), 31)));
}

TEST_F(TextTest, MacRomanBytesDrawTheirCharacters) {
  TextFont(applFont);
  TextSize(24);
  const Rect all = {0, 0, 60, 240};
  // 0x8A is a-diaeresis: an a with dots above its x-height.
  MoveTo(10, 40);
  DrawChar('a');
  const std::vector<UInt32> plainA = Pixels();
  int topA = 60;
  for (SInt16 v = 0; v < 60 && topA == 60; ++v)
    if (Ink(Rect{v, 0, SInt16(v + 1), 240})) topA = v;
  EraseRect(&all);
  MoveTo(10, 40);
  DrawChar(0x8A);
  int topUml = 60;
  for (SInt16 v = 0; v < 60 && topUml == 60; ++v)
    if (Ink(Rect{v, 0, SInt16(v + 1), 240})) topUml = v;
  EXPECT_LT(topUml, topA - 2);
  EXPECT_EQ(CharWidth(0x8A), CharWidth('a'));
  // 0xA5 is the bullet, not the yen sign of Latin-1 (which is wider).
  EXPECT_LT(CharWidth(0xA5), CharWidth('Y'));
}

TEST_F(TextTest, FontNumbersAndNamesRoundTrip) {
  struct Case {
    SInt16 number;
    const char* name;
  };
  const Case cases[] = {{systemFont, "DejaVu Sans Bold"},
                        {kFontIDSerif, "DejaVu Serif"},
                        {kFontIDSans, "DejaVu Sans"},
                        {kFontIDMono, "DejaVu Sans Mono"}};
  for (const Case& c : cases) {
    Str255 name;
    GetFontName(c.number, name);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), c.name);
    SInt16 n = -1;
    GetFNum(P(c.name).data(), &n);
    EXPECT_EQ(n, c.number);
  }
  // The application font is DejaVu Sans under its own number.
  Str255 app;
  GetFontName(applFont, app);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(app + 1), app[0]), "DejaVu Sans");
  // Names are matched without regard to case; unknown ones answer 0.
  SInt16 n = -1;
  GetFNum(P("dejavu serif").data(), &n);
  EXPECT_EQ(n, kFontIDSerif);
  GetFNum(P("No Such Font").data(), &n);
  EXPECT_EQ(n, 0);
  Str255 none;
  GetFontName(77, none);
  EXPECT_EQ(none[0], 0);
}

}  // namespace
