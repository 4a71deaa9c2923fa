// QuickDraw text calls: the current port's text settings, measuring, and
// drawing runs rendered by the font layer (Fonts.cpp) through CopyBits, so
// text obeys the port's clip, transfer mode and colours like any bits.

#include <algorithm>
#include <cstring>
#include <string>

#include "toolbox/Memory.h"
#include "toolbox/QDText.h"
#include "toolbox/Quickdraw.h"

namespace {

GrafPtr CurrentPort() {
  GrafPtr port = nullptr;
  GetPort(&port);
  return port;
}

qdfont::TextStyle StyleOf(GrafPtr port) {
  qdfont::TextStyle st;
  st.font = port->txFont;
  st.face = static_cast<Style>(port->txFace);
  st.size = port->txSize;
  st.spExtra = port->spExtra;
  st.chExtra = port->chExtra;
  return st;
}

SInt16 ClampToShort(SInt64 v) {
  return static_cast<SInt16>(std::clamp<SInt64>(v, -32768, 32767));
}

// Whole pixels of a 16.16 width, rounded half up.
SInt64 WholePixels(SInt64 w) { return (w + 0x8000) >> 16; }

// Arithmetic transfer modes draw anti-aliased text.
bool IsArithmeticMode(SInt16 mode) { return mode >= blend && mode <= adMin; }

// The source mode used to transfer a glyph mask for a text mode.
SInt16 GlyphTransferMode(SInt16 mode) {
  if (mode >= srcCopy && mode <= notSrcBic) return mode;
  if (mode >= patCopy && mode <= notPatBic) return SInt16(mode - patCopy);  // same logic on the glyph
  return srcOr;
}

// Clears the port's recorder while the text's own pixels are transferred:
// the text was recorded as text, not as bits.
class RecorderPause {
 public:
  explicit RecorderPause(GrafPtr port) : mPort(port), mSaved(port->picRecorder) {
    port->picRecorder = nullptr;
  }
  ~RecorderPause() { mPort->picRecorder = mSaved; }
  RecorderPause(const RecorderPause&) = delete;
  RecorderPause& operator=(const RecorderPause&) = delete;

 private:
  GrafPtr mPort;
  QDPictureRecorder* mSaved;
};

void DrawRunImage(GrafPtr port, const qdfont::RunImage& img, Point pen, bool antialias) {
  const Rect dst = {ClampToShort(SInt32(pen.v) + img.top), ClampToShort(SInt32(pen.h) + img.left),
                    ClampToShort(SInt32(pen.v) + img.top + img.height),
                    ClampToShort(SInt32(pen.h) + img.left + img.width)};
  const Rect src = {0, 0, SInt16(img.height), SInt16(img.width)};
  const BitMap* dstBits = GetPortBitMapForCopyBits(port);
  if (!dstBits) return;
  RecorderPause pause(port);

  if (!antialias) {
    // One-bit glyph mask: set bits take the foreground colour in the text mode.
    const size_t rowBytes = size_t((img.width + 15) / 16) * 2;
    std::vector<UInt8> bits(rowBytes * size_t(img.height), 0);
    for (SInt32 y = 0; y < img.height; ++y)
      for (SInt32 x = 0; x < img.width; ++x)
        if (img.coverage[size_t(y) * size_t(img.width) + size_t(x)] >= 128)
          bits[size_t(y) * rowBytes + size_t(x >> 3)] |= UInt8(0x80 >> (x & 7));
    BitMap mask;
    mask.baseAddr = reinterpret_cast<Ptr>(bits.data());
    mask.rowBytes = static_cast<SInt16>(rowBytes);
    mask.bounds = src;

    SInt16 mode = GlyphTransferMode(port->txMode);
    if (port->txMode == grayishTextOr) {
      // Dimmed text: the glyphs take the colour halfway between the
      // foreground and background colours.
      const RGBColor fg = port->rgbFgColor, bk = port->rgbBkColor;
      const RGBColor dim = {UInt16((UInt32(fg.red) + bk.red) / 2), UInt16((UInt32(fg.green) + bk.green) / 2),
                            UInt16((UInt32(fg.blue) + bk.blue) / 2)};
      RGBForeColor(&dim);
      CopyBits(&mask, dstBits, &src, &dst, srcOr, nullptr);
      RGBForeColor(&fg);
      return;
    }
    CopyBits(&mask, dstBits, &src, &dst, mode, nullptr);
    return;
  }

  // Anti-aliased: a black one-bit source (the foreground colour once
  // transferred) through an 8-bit grey mask whose darkness is the coverage.
  const size_t srcRowBytes = size_t((img.width + 15) / 16) * 2;
  std::vector<UInt8> ink(srcRowBytes * size_t(img.height), 0xFF);
  BitMap source;
  source.baseAddr = reinterpret_cast<Ptr>(ink.data());
  source.rowBytes = static_cast<SInt16>(srcRowBytes);
  source.bounds = src;

  CTabHandle grey = GetCTable(40);  // 8-bit grey ramp, index 0 white, 255 black
  if (!grey) return;
  const size_t maskRowBytes = (size_t(img.width) + 3) & ~size_t(3);
  std::vector<UInt8> maskBytes(maskRowBytes * size_t(img.height), 0);
  for (SInt32 y = 0; y < img.height; ++y)
    std::memcpy(&maskBytes[size_t(y) * maskRowBytes], &img.coverage[size_t(y) * size_t(img.width)],
                size_t(img.width));
  PixMap mask = {};
  mask.baseAddr = reinterpret_cast<Ptr>(maskBytes.data());
  mask.rowBytes = static_cast<SInt16>(maskRowBytes | kPixMapRowBytesFlag);
  mask.bounds = src;
  mask.hRes = mask.vRes = 72 << 16;
  mask.pixelType = 0;
  mask.pixelSize = 8;
  mask.cmpCount = 1;
  mask.cmpSize = 8;
  mask.pmTable = grey;
  CopyDeepMask(&source, reinterpret_cast<const BitMap*>(&mask), dstBits, &src, &src, &dst, srcCopy,
               nullptr);
  DisposeCTable(grey);
}

}  // namespace

void TextFont(SInt16 font) {
  if (GrafPtr port = CurrentPort()) port->txFont = font;
}

void TextFace(StyleParameter face) {
  if (GrafPtr port = CurrentPort()) port->txFace = static_cast<StyleField>(face & 0x7F);
}

void TextSize(SInt16 size) {
  if (GrafPtr port = CurrentPort()) port->txSize = size;
}

void TextMode(SInt16 mode) {
  if (GrafPtr port = CurrentPort()) port->txMode = mode;
}

void SpaceExtra(Fixed extra) {
  if (GrafPtr port = CurrentPort()) port->spExtra = extra;
}

void SetPortSpExtra(CGrafPtr port, Fixed extra) {
  if (port) port->spExtra = extra;
}

void CharExtra(Fixed extra) {
  // The port keeps 4.12 fixed; values beyond its range are held at its ends.
  if (GrafPtr port = CurrentPort()) port->chExtra = ClampToShort(SInt64(extra) >> 4);
}

void SetPortChExtra(CGrafPtr port, SInt16 chExtra) {
  if (port) port->chExtra = chExtra;
}

void DrawText(const void* textBuf, SInt16 firstByte, SInt16 byteCount) {
  GrafPtr port = CurrentPort();
  if (!port || !textBuf || firstByte < 0 || byteCount <= 0) return;
  const unsigned char* text = static_cast<const unsigned char*>(textBuf) + firstByte;
  const size_t count = static_cast<size_t>(byteCount);
  const Point pen = port->pnLoc;
  if (port->picRecorder)
    port->picRecorder->OnText(port, pen, reinterpret_cast<const char*>(text), byteCount);

  const qdfont::TextStyle style = StyleOf(port);
  SInt64 advance;
  if (port->pnVis >= 0) {
    // Render only what the port can show.
    Rect limit = {0, 0, 0, 0};
    if (RgnHandle clip = qd::NewDrawingClip(port)) {
      GetRegionBounds(clip, &limit);
      DisposeRgn(clip);
    }
    const Rect rel = {ClampToShort(SInt32(limit.top) - pen.v), ClampToShort(SInt32(limit.left) - pen.h),
                      ClampToShort(SInt32(limit.bottom) - pen.v),
                      ClampToShort(SInt32(limit.right) - pen.h)};
    const bool antialias = IsArithmeticMode(port->txMode);
    qdfont::RunImage img;
    advance = qdfont::RenderRun(style, text, count, antialias, &rel, &img);
    if (img.width > 0 && img.height > 0) DrawRunImage(port, img, pen, antialias);
  } else {
    advance = qdfont::RunWidth(style, text, count);
  }
  port->pnLoc.h = ClampToShort(pen.h + WholePixels(advance));
}

void DrawString(ConstStr255Param s) {
  if (!s) return;
  DrawText(s, 1, s[0]);
}

void DrawChar(SInt16 ch) {
  const unsigned char c = static_cast<unsigned char>(ch & 0xFF);
  DrawText(&c, 0, 1);
}

SInt16 TextWidth(const void* textBuf, SInt16 firstByte, SInt16 byteCount) {
  GrafPtr port = CurrentPort();
  if (!port || !textBuf || firstByte < 0 || byteCount <= 0) return 0;
  const unsigned char* text = static_cast<const unsigned char*>(textBuf) + firstByte;
  return ClampToShort(WholePixels(qdfont::RunWidth(StyleOf(port), text, size_t(byteCount))));
}

SInt16 StringWidth(ConstStr255Param s) {
  if (!s) return 0;
  return TextWidth(s, 1, s[0]);
}

SInt16 CharWidth(SInt16 ch) {
  const unsigned char c = static_cast<unsigned char>(ch & 0xFF);
  return TextWidth(&c, 0, 1);
}

void GetFontInfo(FontInfo* info) {
  if (!info) return;
  GrafPtr port = CurrentPort();
  if (!port) {
    *info = FontInfo{0, 0, 0, 0};
    return;
  }
  *info = qdfont::Metrics(StyleOf(port));
}

void GetFNum(ConstStr255Param name, SInt16* familyID) {
  if (!familyID) return;
  *familyID = 0;
  if (!name) return;
  SInt16 number = 0;
  if (qdfont::FontNumber(std::string_view(reinterpret_cast<const char*>(name + 1), name[0]), &number))
    *familyID = number;
}

void GetFontName(SInt16 familyID, Str255 name) {
  if (!name) return;
  const std::string s = qdfont::FontName(familyID);
  const size_t n = std::min<size_t>(s.size(), 255);
  name[0] = static_cast<unsigned char>(n);
  std::memcpy(name + 1, s.data(), n);
}
