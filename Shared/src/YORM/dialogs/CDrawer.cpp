/*
 * Draws shapes, lines, frames and text through QuickDraw and the Appearance Manager, and saves and
 * restores the port's settings around such drawing. The drawing, colour and font calls act on the
 * current port, not on the drawer's own device; it is SaveGraphicState that makes that device
 * current. A caller therefore saves a state first, most simply with a CSaveGraphicState on the
 * stack, then sets font and colours, then measures or draws. Saved states form a stack owned by
 * the drawer and must be undone newest first, because each one puts back the port that was current
 * before it. Text measuring uses the current port font, so a font change alters every later width
 * and every shortened text.
 */
#include "dialogs/CDrawer.h"

#include <algorithm>
#include <cstring>

#include "dialogs/ResourceUtils.h"
#include "foundation/CException.h"
#include "foundation/Utilities.h"
#include "toolbox/Files.h"
#include "toolbox/MacWindows.h"
#include "toolbox/QDText.h"

namespace {

// Pattern 4 of the system pattern list: the patterned line's pen.
constexpr SInt16 kSysPatListID = 0;
constexpr SInt16 kLinePatternIndex = 4;

// QuickDraw sizes are 16 bits wide: 40000 becomes 32767 here, where a plain cast would wrap it to
// -25536.
SInt16 Clamp16(SInt32 v) {
  return static_cast<SInt16>(std::clamp<SInt32>(v, -32768, 32767));
}

GrafPtr CurrentPort() {
  GrafPtr port = nullptr;
  GetPort(&port);
  return port;
}

// Theme font, face and reported selector of each toolkit font.
struct FontChoice {
  ThemeFontID themeFont;
};
// SetFont indexes this table with the YORMFont value itself, so the rows must stay in the order of
// that enumeration.
constexpr FontChoice kFontChoices[12] = {
    {kThemeSystemFont},                   // 0 system
    {kThemeSmallSystemFont},              // 1 small system
    {kThemeLabelFont},                    // 2 label
    {kThemeSystemFontDetail},             // 3 application
    {kThemeSystemFont},                   // 4 system italic
    {kThemeSystemFontDetail},             // 5 application italic
    {kThemeEmphasizedSystemFont},         // 6 system bold
    {kThemeSmallEmphasizedSystemFont},    // 7 small bold
    {kThemeSystemFontDetailEmphasized},   // 8 application bold
    {kThemeSystemFont},                   // 9 system underline
    {kThemeSystemFontDetail},             // 10 application underline
    {kThemeSystemFontDetail},             // 11 detail
};

// The font number and size of a theme font; false when it has none.
bool ThemeFontNumberAndSize(ThemeFontID id, SInt16* number, SInt16* size) {
  // The theme gives a font name, which the Font Manager turns into the number a port stores. On
  // failure the number is left unwritten, so callers test the result before comparing.
  Str255 name{};
  Style face = normal;
  if (GetThemeFont(id, smSystemScript, name, size, &face) != noErr) return false;
  GetFNum(name, number);
  return true;
}

// The measured size of a text in the current port font, unwrapped.
void MeasureText(const CUniString& text, SInt16* width, SInt16* height, SInt16* baseline) {
  // The baseline comes back as an offset from the bottom of the text, negative when it lies above
  // it; DrawText at a point relies on that sign. Each output pointer may be null.
  Point bounds{0, 0};
  SInt16 base = 0;
  GetThemeTextDimensions(text, kThemeCurrentPortFont, kThemeStateActive, false, &bounds, &base);
  if (width) *width = bounds.h;
  if (height) *height = bounds.v;
  if (baseline) *baseline = base;
}

}  // namespace

IGraphicState::~IGraphicState() = default;

CGraphicState::CGraphicState(GrafPtr port) : mGraphicDevice(port) {
  if (port == nullptr)
    throw CException("CGraphicState::CGraphicState() - No Graphic Device Available", 0);
  // The old port and device must be read before SetGWorld replaces them. The switch in turn must
  // come before the clip and the theme state are read, since those calls look at the current port.
  GetGWorld(&mSavedPort, &mSavedDevice);
  SetGWorld(port, GetGWorldDevice(port));
  mClip = NewRgn();
  // Without memory for the region the clip is simply not saved, and the destructor then leaves the
  // port's clip as it finds it.
  if (mClip != nullptr) ::GetClip(mClip);
  mTextFont = GetPortTextFont(port);
  mTextFace = GetPortTextFace(port);
  mTextSize = GetPortTextSize(port);
  GetThemeDrawingState(&mThemeDrawingState);
}

CGraphicState::~CGraphicState() {
  // A state whose port went away meanwhile (the item's window was closed
  // while it drew) puts nothing into another port, and a saved port that went
  // away is not made current again: the Window Manager's port stands in.
  if (IsValidPort(mGraphicDevice)) {
    // These calls act on the current port, so this state's port must be current again by now;
    // undoing nested states in reverse order sees to that.
    TextFont(mTextFont);
    TextFace(mTextFace);
    TextSize(mTextSize);
    // The true argument also disposes the theme state, which is why the other branch has to
    // dispose it explicitly and this one must not do so again.
    if (mThemeDrawingState != nullptr) SetThemeDrawingState(mThemeDrawingState, true);
    if (mClip != nullptr) ::SetClip(mClip);
  } else if (mThemeDrawingState != nullptr) {
    DisposeThemeDrawingState(mThemeDrawingState);
  }
  if (mClip != nullptr) DisposeRgn(mClip);
  if (IsValidPort(mSavedPort)) {
    SetGWorld(mSavedPort, mSavedDevice);
  } else {
    CGrafPtr screen = nullptr;
    GetCWMgrPort(&screen);
    SetGWorld(screen, GetMainDevice());
  }
}

CDrawer::CDrawer() = default;

CDrawer::CDrawer(GrafPtr port) : mGraphicDevice(port) {}

CDrawer::~CDrawer() {
  // Newest first: with states A and then B open, B's destructor returns to A's port and A's
  // returns to the port from before both.
  while (!mStateStack.empty()) {
    IGraphicState* state = mStateStack.back();
    mStateStack.pop_back();
    delete state;
  }
}

// The device is asked for before the push, so a nested save works on the port of the state now on
// top. It throws when the drawer has no device at all, and nothing is pushed then.
void CDrawer::SaveGraphicState() { mStateStack.push_back(new CGraphicState(GetGraphicDevice())); }

void CDrawer::RestoreGraphicState() {
  if (mStateStack.empty()) throw CException("CDrawer::RestoreGraphicState() - Stack Underflow", 0);
  // Deleting the state is what restores the port, since the work is done in its destructor.
  IGraphicState* state = mStateStack.back();
  mStateStack.pop_back();
  delete state;
}

// The stack keeps ownership: the pointer is good until the matching RestoreGraphicState and must
// not be deleted by the caller.
IGraphicState* CDrawer::GetGraphicState() {
  if (mStateStack.empty()) throw CException("CDrawer::GetGraphicState() - Stack Underflow", 0);
  IGraphicState* state = mStateStack.back();
  if (state == nullptr)
    throw CException("CDrawer::GetGraphicState() - nil pointer encountered", 0);
  return state;
}

GrafPtr CDrawer::GetGraphicDevice() const {
  GrafPtr device = mGraphicDevice;
  // The port of the top state takes precedence over the drawer's own; the latter counts while no
  // state is saved.
  if (!mStateStack.empty() && mStateStack.back() != nullptr)
    device = *mStateStack.back()->GetGraphicDevice();
  if (device == nullptr) throw CException("CDrawer::GetGraphicDevice() - No SysGraphicDevice", 0);
  return device;
}

void CDrawer::SetGraphicDevice(GrafPtr port) {
  if (port == nullptr)
    throw CException("CDrawer::SetGraphicDevice() - inGraphicDevice cannot be nil", 0);
  // The device can be set once, and one given to the constructor counts as set.
  if (mGraphicDevice != nullptr)
    throw CException("CDrawer::SetGraphicDevice() - You cannot overwrite an exsiting device", 0);
  mGraphicDevice = port;
}

// ---------------------------------------------------------------------------
// Shapes

void CDrawer::Paint(const CRect& r) { PaintRect(r); }
void CDrawer::Paint(const CRegion& rgn) { PaintRgn(rgn); }
void CDrawer::Erase(const CRect& r) { EraseRect(r); }
void CDrawer::Erase(const CRegion& rgn) { EraseRgn(rgn); }
void CDrawer::Frame(const CRect& r) { FrameRect(r); }
void CDrawer::Frame(const CRegion& rgn) { FrameRgn(rgn); }
void CDrawer::Invert(const CRect& r) { InvertRect(r); }
void CDrawer::Invert(const CRegion& rgn) { InvertRgn(rgn); }

void CDrawer::Hilite(const CRect& r, bool) {
  // Clearing the hilite bit makes the next inversion swap the background with the user's highlight
  // colour. QuickDraw sets the bit again after a drawing call, so this must stand directly before
  // Invert. Hiliting the same area twice restores it.
  LMSetHiliteMode(0);
  Invert(r);
}

void CDrawer::Hilite(const CRegion& rgn, bool) {
  LMSetHiliteMode(0);
  Invert(rgn);
}

CRegion CDrawer::GetClip() const {
  CRegion clip;
  ::GetClip(clip);
  return clip;
}

// Without replace the clip can shrink but not grow: a clip of 0-100 and a region of 50-150 leave
// 50-100. To widen it again, pass replace or restore a saved state.
void CDrawer::SetClip(const CRegion& rgn, bool replace) {
  if (replace) {
    ::SetClip(rgn);
    return;
  }
  CRegion clip = GetClip();
  clip &= rgn;
  ::SetClip(clip);
}

// The members hide the QuickDraw functions of the same name, so the global qualifier keeps this
// from calling itself. Coordinates must fit into 16 bits, as the cast does not clamp.
void CDrawer::MoveTo(SInt32 h, SInt32 v) { ::MoveTo(static_cast<SInt16>(h), static_cast<SInt16>(v)); }
void CDrawer::LineTo(SInt32 h, SInt32 v) { ::LineTo(static_cast<SInt16>(h), static_cast<SInt16>(v)); }

SInt32 CDrawer::GetPenWidth() const {
  PenState pen{};
  GetPenState(&pen);
  // The horizontal size stands for both directions, which holds as long as the pen was set through
  // SetPenWidth.
  return pen.pnSize.h;
}

void CDrawer::SetPenWidth(SInt32 w) { PenSize(Clamp16(w), Clamp16(w)); }

void CDrawer::Line(const CPoint& from, const CPoint& to, YORMLineStyle style) {
  RGBColor saved{};
  // The foreground colour is put back at the end, so the styles that choose their own colours do
  // not change the caller's.
  GetForeColor(&saved);
  const SInt32 h0 = static_cast<SInt32>(from.x), v0 = static_cast<SInt32>(from.y);
  const SInt32 h1 = static_cast<SInt32>(to.x), v1 = static_cast<SInt32>(to.y);
  switch (style) {
    case kYORMPlainLine:
      MoveTo(h0, v0);
      LineTo(h1, v1);
      break;
    case kYORMEtchedLine: {
      const SInt32 w = GetPenWidth();
      SetRGBColor(kYORMShadowColor);
      MoveTo(h0, v0);
      LineTo(h1, v1);
      SetRGBColor(kYORMLightColor);
      // The light line lies one pen width down and right of the shadow line. With a pen of 1, a
      // line from (10,20) to (60,20) gets its light from (11,21) to (61,21), which looks like a
      // groove.
      MoveTo(h0 + w, v0 + w);
      LineTo(h1 + w, v1 + w);
      break;
    }
    case kYORMShadowLine:
      SetRGBColor(kYORMShadowColor);
      MoveTo(h0, v0);
      LineTo(h1, v1);
      break;
    case kYORMPatternLine: {
      PenState pen{};
      // The pattern would otherwise stay in the port for later drawing. The pen state includes the
      // position, so after this style the pen is back where it was, while the other styles leave
      // it at the end of their last line.
      GetPenState(&pen);
      Pattern pattern{};
      GetIndPattern(&pattern, kSysPatListID, kLinePatternIndex);
      PenPat(&pattern);
      MoveTo(h0, v0);
      LineTo(h1, v1);
      SetPenState(&pen);
      break;
    }
    default:
      break;
  }
  RGBForeColor(&saved);
}

void CDrawer::Frame(const CRect& r, YORMFrameStyle style, bool active) {
  RGBColor saved{};
  GetForeColor(&saved);
  const SInt32 w = GetPenWidth();
  const Rect& q = r;
  const SInt32 l = q.left, t = q.top, rt = q.right, b = q.bottom;
  // A bevel: the top and left edges in one colour, bottom and right in the other.
  auto bevel = [&](const CRGBColor& topLeft, const CRGBColor& bottomRight) {
    SetRGBColor(topLeft);
    // The pen hangs below and to the right of its coordinates, hence the - w to stay inside the
    // rectangle. For 0,0 to 100,20 and a pen of 1 the first colour runs (0,19), (0,0), (99,0) and
    // the second (1,19), (99,19), (99,0). The bottom left corner keeps the first colour and the
    // top right corner takes the second.
    MoveTo(l, b - w);
    LineTo(l, t);
    LineTo(rt - w, t);
    SetRGBColor(bottomRight);
    MoveTo(l + 1, b - w);
    LineTo(rt - w, b - w);
    LineTo(rt - w, t);
  };
  switch (style) {
    case kYORMFramePlain:
      Frame(r);
      break;
    case kYORMFrameSecondaryGroup:
      // The active flag matters for the two theme group styles; the others look the same either
      // way.
      DrawThemeSecondaryGroup(r, active ? kThemeStateActive : kThemeStateInactive);
      break;
    case kYORMFramePrimaryGroup:
    case kYORMFramePrimaryGroupAlt:
      DrawThemePrimaryGroup(r, active ? kThemeStateActive : kThemeStateInactive);
      break;
    case kYORMFrameDisabled:
      SetRGBColor(kYORMDisabledColor);
      Frame(r);
      break;
    case kYORMFrameInset:
      // Dark on the top and left with light on the bottom and right reads as sunken; the raised
      // style swaps the two colours.
      bevel(kYORMShadowColor, kYORMLightColor);
      break;
    case kYORMFrameEtched: {
      // The frame is made smaller so that its shifted copy still fits. A rectangle of 100 by 20
      // with a pen of 1 gives a shadow frame of 98 by 18 at 0,0 and a light one of the same size
      // at 1,1, drawn over it.
      CRect groove(r.top, r.left, r.bottom - 2 * w, r.right - 2 * w);
      SetRGBColor(kYORMShadowColor);
      Frame(groove);
      groove.Offset(w, w);
      SetRGBColor(kYORMLightColor);
      Frame(groove);
      break;
    }
    case kYORMFrameRaised:
      bevel(kYORMLightColor, kYORMShadowColor);
      break;
    default:
      break;
  }
  RGBForeColor(&saved);
}

// ---------------------------------------------------------------------------
// Colours

void CDrawer::GetRGBColor(CRGBColor& c) const {
  RGBColor rgb{};
  GetForeColor(&rgb);
  c = CRGBColor(rgb);
}

void CDrawer::GetRGBBackColor(CRGBColor& c) const {
  RGBColor rgb{};
  GetBackColor(&rgb);
  c = CRGBColor(rgb);
}

void CDrawer::SetRGBColor(const CRGBColor& c) {
  const RGBColor& rgb = c;
  RGBForeColor(&rgb);
}

void CDrawer::SetRGBBackColor(const CRGBColor& c) {
  const RGBColor& rgb = c;
  RGBBackColor(&rgb);
}

// ---------------------------------------------------------------------------
// Fonts

void CDrawer::SetFont(YORMFont font) {
  if (font < kYORMSystemFont || font > kYORMDetailFont) return;
  // Sets font, size and face together, so a size of the caller's own has to be set after this
  // call.
  UseThemeFont(kFontChoices[font].themeFont, smSystemScript);
}

bool CDrawer::SetFont(const std::string& name) {
  Str255 pname{};
  // A Pascal string has a single length byte, so a longer name is cut to 255 bytes.
  pname[0] = static_cast<UInt8>(std::min<size_t>(name.size(), 255));
  std::memcpy(pname + 1, name.data(), pname[0]);
  SInt16 number = 0;
  GetFNum(pname, &number);
  // GetFNum answers 0 for an unknown name, but 0 is also the number of the system font. Only when
  // the name equals that of font 0, byte for byte, is the 0 a real match; otherwise the port is
  // left alone and the answer is false.
  if (number == 0) {
    Str255 zeroName{};
    GetFontName(0, zeroName);
    if (zeroName[0] != pname[0] || std::memcmp(zeroName + 1, pname + 1, pname[0]) != 0)
      return false;
  }
  if (number != GetPortTextFont(CurrentPort())) TextFont(number);
  return true;
}

void CDrawer::SetFontSize(SInt32 size) {
  if (size != GetPortTextSize(CurrentPort())) TextSize(Clamp16(size));
}

YORMFont CDrawer::GetFont() const {
  GrafPtr port = CurrentPort();
  const SInt16 font = GetPortTextFont(port);
  const SInt16 size = GetPortTextSize(port);
  const Style face = GetPortTextFace(port);
  // The system font at the system size, and the application font at the
  // small size, as the theme gives them.
  SInt16 sysFont = 0, sysSize = 0, appFont = 0, appSize = 0;
  const bool haveSys = ThemeFontNumberAndSize(kThemeSystemFont, &sysFont, &sysSize);
  const bool haveApp = ThemeFontNumberAndSize(kThemeSystemFontDetail, &appFont, &appSize);
  // The face has to be exactly one of these; a combination such as bold and italic matches no
  // toolkit font.
  auto byFace = [face](YORMFont plain, YORMFont boldFont, YORMFont italicFont,
                       YORMFont underlined) {
    switch (face) {
      case normal: return plain;
      case bold: return boldFont;
      case italic: return italicFont;
      case underline: return underlined;
      default: return kYORMCurrentFont;
    }
  };
  // The reverse of SetFont for the system and application fonts alone: number and size must both
  // match the theme. The system font is tested first and so wins if the theme gives both the same
  // font and size.
  if (haveSys && font == sysFont && size == sysSize)
    return byFace(kYORMSystemFont, kYORMSystemBoldFont, kYORMSystemItalicFont,
                  kYORMSystemUnderlineFont);
  if (haveApp && font == appFont && size == appSize)
    return byFace(kYORMApplicationFont, kYORMApplicationBoldFont, kYORMApplicationItalicFont,
                  kYORMApplicationUnderlineFont);
  return kYORMCurrentFont;
}

void CDrawer::GetFontInfo(YORMFontInfo* info) const {
  if (info == nullptr) return;
  FMetricRec metrics{};
  FontMetrics(&metrics);
  // The metrics are 16.16 fixed point numbers: a raw value of 819200 divided by 65536 is 12.5.
  info->ascent = metrics.ascent / 65536.0;
  info->descent = metrics.descent / 65536.0;
  info->leading = metrics.leading / 65536.0;
  info->widMax = metrics.widMax / 65536.0;
  SInt16 height = 0;
  // The line height is measured from a sample text by the theme and is not the sum of ascent,
  // descent and leading, so the two can differ.
  MeasureText(CUniString::FromAscii("Dummy"), nullptr, &height, nullptr);
  info->lineHeight = height;
}

// ---------------------------------------------------------------------------
// Text

CUniString CDrawer::ToUniString(const std::string& text) {
  // Texts are handed to the system in the Mac encoding of the host's language.
  return CUniString(text, CUniString::FromHostEncoding(GetCurrentApplicationTextEncoding()));
}

SInt32 CDrawer::GetTextWidth(const CUniString& text) const {
  SInt16 width = 0;
  MeasureText(text, &width, nullptr, nullptr);
  return width;
}

SInt32 CDrawer::GetTextWidth(const std::string& text) const { return GetTextWidth(ToUniString(text)); }

void CDrawer::DrawText(const CUniString& text, const CRect& box, SInt32 justification) {
  // Wrapping is on, so text wider than the box continues on further lines. The justification codes
  // are those of TextEdit: -2 left, 1 centre, -1 right.
  DrawThemeTextBox(text, kThemeCurrentPortFont, kThemeStateActive, true, box,
                   static_cast<SInt16>(justification), nullptr);
}

void CDrawer::DrawText(const CUniString& text, const CPoint& at) {
  SInt16 width = 0, height = 0, baseline = 0;
  MeasureText(text, &width, &height, &baseline);
  // The text's baseline on the point's v, its left edge on its h.
  CRect box(at.y, at.x, at.y + height, at.x + width);
  // With a height of 16 and a baseline of -3 the box moves up by 13. For a point at v 100 it then
  // spans 87 to 103, and the baseline, 3 above the bottom, lies on 100.
  box.Offset(0, -(height + baseline));
  DrawText(text, box, -2);
}

void CDrawer::DrawText(const std::string& text, const CPoint& at) { DrawText(ToUniString(text), at); }

void CDrawer::DrawText(const std::string& text, const CRect& box, SInt32 justification) {
  YORMFontInfo info;
  GetFontInfo(&info);
  SInt32 lines = 1;
  const double lineHeight = info.ascent + info.descent;
  // A font without height gives one line (no division by zero).
  if (lineHeight > 0) lines = std::max<SInt32>(1, tolong(box.Height() / lineHeight));
  // The text may fill all lines of the box, so its width budget is the box width times the lines:
  // a box 200 wide and 30 high with lines of 15 allows 400. The clamp is needed because converting
  // a double beyond the integer range is undefined.
  const double fit = static_cast<double>(lines) * box.Width();
  const SInt32 width = static_cast<SInt32>(std::clamp(fit, -2147483648.0, 2147483647.0));
  DrawText(ToUniString(StringDot(text, width)), box, justification);
}

void CDrawer::DrawTextLeft(const std::string& text, const CPoint& at) { DrawText(text, at); }
// A std::string drawn into a box is shortened with dots to fit, while a CUniString goes to the
// theme call in full.
void CDrawer::DrawTextLeft(const std::string& text, const CRect& box) { DrawText(text, box, -2); }
void CDrawer::DrawTextLeft(const CUniString& text, const CPoint& at) { DrawText(text, at); }
void CDrawer::DrawTextLeft(const CUniString& text, const CRect& box) { DrawText(text, box, -2); }

void CDrawer::DrawTextCentered(const std::string& text, const CPoint& at) {
  DrawTextCentered(ToUniString(text), at);
}
void CDrawer::DrawTextCentered(const std::string& text, const CRect& box) { DrawText(text, box, 1); }
void CDrawer::DrawTextCentered(const CUniString& text, const CPoint& at) {
  CPoint p(at);
  // Integer halving: a text 51 wide moves left by 25.
  p.Offset(-(GetTextWidth(text) / 2), 0);
  DrawText(text, p);
}
void CDrawer::DrawTextCentered(const CUniString& text, const CRect& box) { DrawText(text, box, 1); }

void CDrawer::DrawTextRight(const std::string& text, const CPoint& at) {
  DrawTextRight(ToUniString(text), at);
}
void CDrawer::DrawTextRight(const std::string& text, const CRect& box) { DrawText(text, box, -1); }
void CDrawer::DrawTextRight(const CUniString& text, const CPoint& at) {
  CPoint p(at);
  // Moving left by the whole width makes the text end at the point.
  p.Offset(-GetTextWidth(text), 0);
  DrawText(text, p);
}
void CDrawer::DrawTextRight(const CUniString& text, const CRect& box) { DrawText(text, box, -1); }

// Cuts out the middle and keeps both ends. Say every character is 10 wide, the text has 12 and the
// width is 100. The dots take 30, half is 35, and head and tail each grow to 4 characters. That
// makes 110, so the head loses two and the result is 2 characters, the dots and 4 characters, 90
// wide.
std::string CDrawer::StringDot(const std::string& text, SInt32 width) const {
  if (GetTextWidth(text) <= width || text.empty()) return text;
  const std::string dots = "...";
  const SInt32 dotsWidth = GetTextWidth(dots);
  // Computed in 64 bits so that the subtraction cannot overflow. It turns negative when the dots
  // alone are too wide; then neither end grows beyond one character.
  const SInt32 half = static_cast<SInt32>((static_cast<int64_t>(width) - dotsWidth) >> 1);
  std::string head(1, text.front());
  for (size_t i = 1; i < text.size() && GetTextWidth(head) < half; ++i) head.push_back(text[i]);
  std::string tail(1, text.back());
  // The index is tested before it is decremented, so the loop runs from the last but one character
  // down to the first and does not start for a text of one character.
  for (size_t i = text.size() - 1; i-- > 0 && GetTextWidth(tail) < half;) tail.insert(tail.begin(), text[i]);
  // The tail is fixed from here on and just the head gives way. In a very narrow width the head
  // ends up empty and the dots with the tail are returned, even if they are wider.
  const SInt32 tailWidth = GetTextWidth(tail);
  while (!head.empty() && GetTextWidth(head) + dotsWidth + tailWidth >= width) head.pop_back();
  return head + dots + tail;
}

// ---------------------------------------------------------------------------

CSaveGraphicState::CSaveGraphicState(CDrawer* drawer) : mDrawer(drawer) {
  // A null drawer makes the guard do nothing. If saving throws, the guard was not built and its
  // destructor does not run, so no restore happens without a save.
  if (mDrawer != nullptr) mDrawer->SaveGraphicState();
}

CSaveGraphicState::~CSaveGraphicState() {
  // Restores whatever state is on top, so saves and restores made inside the guarded block must
  // balance.
  if (mDrawer != nullptr) mDrawer->RestoreGraphicState();
}
