// QuickDraw text of the Toolbox stand-in: the port's text settings, drawing
// and measuring single-byte (Mac Roman) text, font numbers and names.
//
// Glyphs come from FreeType with Debian's DejaVu faces, so metrics are the
// same on every machine that has the fonts package:
//   0  systemFont       "DejaVu Sans Bold"
//   1  applFont         the application font, which is DejaVu Sans (3)
//   2  kFontIDSerif     "DejaVu Serif"
//   3  kFontIDSans      "DejaVu Sans"
//   4  kFontIDMono      "DejaVu Sans Mono"
// Any other font number draws with the application font.  Text size 0 is
// the default size, 12.  Sizes are pixels (72 dpi).
//
// Text in the boolean transfer modes (srcOr, the default, srcCopy, srcXor,
// srcBic and their not- forms) is drawn without anti-aliasing, so every
// glyph pixel is either the foreground colour or untouched; the arithmetic
// modes (blend ... adMin) draw anti-aliased glyphs blended onto the
// destination in the foreground colour.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "toolbox/Quickdraw.h"

// Bits of a text face (Style).
enum {
  normal = 0,
  bold = 1,
  italic = 2,
  underline = 4,
  outline = 8,
  shadow = 16,
  condense = 32,
  extend = 64,
};

// Font numbers.
enum {
  systemFont = 0,
  applFont = 1,
  kFontIDSerif = 2,
  kFontIDSans = 3,
  kFontIDMono = 4,
};

// Text settings of the current port.  Text size 0 is the default size; the
// character extra is kept in the port as a 4.12 fixed number (so it holds
// -8 to just under 8 pixels), the space extra as 16.16.
void TextFont(SInt16 font);
void TextFace(StyleParameter face);
void TextSize(SInt16 size);
void TextMode(SInt16 mode);
void SpaceExtra(Fixed extra);
void CharExtra(Fixed extra);
void SetPortSpExtra(CGrafPtr port, Fixed extra);  // not classic: setter beside GetPortSpExtra
void SetPortChExtra(CGrafPtr port, SInt16 chExtra);

// Drawing at the pen location, which moves to the end of the text.  Text is
// Mac Roman; DrawString takes a Pascal string; DrawText draws byteCount
// bytes from firstByte.
void DrawString(ConstStr255Param s);
void DrawChar(SInt16 ch);
void DrawText(const void* textBuf, SInt16 firstByte, SInt16 byteCount);

// Widths in whole pixels with the current port's settings.
SInt16 StringWidth(ConstStr255Param s);
SInt16 CharWidth(SInt16 ch);
SInt16 TextWidth(const void* textBuf, SInt16 firstByte, SInt16 byteCount);
void GetFontInfo(FontInfo* info);

// Font numbers by name and back (Pascal strings).  GetFNum answers 0 for a
// name it does not know; GetFontName answers the empty string for a number
// that has no font.
void GetFNum(ConstStr255Param name, SInt16* familyID);
void GetFontName(SInt16 familyID, Str255 name);

// The FreeType layer under the text calls: faces by font number and style,
// metrics, advances and rendered runs.  Also used to measure and draw text
// without a port (picture playback, tests).
namespace qdfont {

// Largest text size drawn; larger sizes are drawn at this size.
enum { kMaxTextSize = 1024, kDefaultTextSize = 12 };

// The text settings that decide how a run looks and how wide it is.
struct TextStyle {
  SInt16 font = 0;
  Style face = 0;
  SInt16 size = 0;      // 0 = default size
  Fixed spExtra = 0;    // added to each space
  SInt16 chExtra = 0;   // 4.12 fixed, added to each other character
};

// The pixel size drawn for a text size.
SInt16 EffectiveSize(SInt16 size);

// Font metrics of a style (font, face and size).
FontInfo Metrics(const TextStyle& style);

// Advance of one Mac Roman character in 16.16 fixed pixels, with the
// face's extra width but without spExtra/chExtra.
Fixed CharAdvance(const TextStyle& style, unsigned char c);

// Width of a run in 16.16 fixed pixels, spExtra and chExtra included.  The
// width is held in 64 bits: a long run of large text may be wider than the
// 16-bit plane.
SInt64 RunWidth(const TextStyle& style, const unsigned char* text, size_t count);

// A rendered run: coverage 0..255 per pixel (only 0 and 255 when not
// anti-aliased), placed relative to the pen position on the baseline.
struct RunImage {
  SInt32 left = 0;    // offset of the image's left column from the pen
  SInt32 top = 0;     // offset of the image's top row from the baseline (negative: above)
  SInt32 width = 0;
  SInt32 height = 0;
  std::vector<UInt8> coverage;  // width * height bytes, rows top to bottom
};

// Renders a run.  Only the part inside `limit` (relative to the pen, may be
// null for no limit) is kept, which bounds the image by the area that can
// be seen.  Answers the run's advance (as RunWidth).
SInt64 RenderRun(const TextStyle& style, const unsigned char* text, size_t count, bool antialias,
                const Rect* limit, RunImage* out);

// Font names and numbers.  Name answers "" for a number that names no font
// (after the application-font fallback every number draws, but only the
// numbers above have names).
std::string FontName(SInt16 font);
// The number of a font by name (ASCII case ignored); false when unknown.
bool FontNumber(std::string_view name, SInt16* number);

// Whether the font files could be found; when not, text measures as zero
// width and draws nothing.
bool FontsAvailable();

}  // namespace qdfont

// Font metrics of the current port's text settings as 16.16 fixed values.
struct FMetricRec {
  Fixed ascent;
  Fixed descent;
  Fixed leading;
  Fixed widMax;
  Handle wTabHandle;  // not kept here: always null
};
void FontMetrics(FMetricRec* theMetrics);
