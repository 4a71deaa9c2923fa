// Appearance stand-in, drawing part: theme fonts and text, buttons, arrows,
// frames, groups, tabs, focus rings and grow boxes in a fixed flat look.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "toolbox/Appearance.h"
#include "toolbox/Files.h"  // paramErr
#include "toolbox/MacWindows.h"
#include "toolbox/QDText.h"
#include "ThemeInternal.h"

namespace tbtheme {

// Supplies the fixed colours of a flat look and the drawing helpers beneath the theme calls that
// follow. A public call typically checks its pointers, opens a SavedPortState, picks colours from
// the draw state, paints faces before frames and lets the destructor put the port back. Text
// passes from CFString through MacText to Wrap, which measures with the port's current font, so
// UseFont has to run first. The helpers themselves leave their colour and pen behind. All drawing
// goes to the current port, which must be set beforehand.
RGBColor Face() { return RGBColor{0xEEEE, 0xEEEE, 0xEEEE}; }
RGBColor Frame() { return RGBColor{0x5555, 0x5555, 0x5555}; }
RGBColor InactiveFrame() { return RGBColor{0xAAAA, 0xAAAA, 0xAAAA}; }
// Marks pressed and switched-on faces, the default button's ring and the focus ring.
RGBColor Accent() { return RGBColor{0x3333, 0x6666, 0xCCCC}; }
RGBColor Text() { return RGBColor{0, 0, 0}; }
RGBColor InactiveText() { return RGBColor{0x8888, 0x8888, 0x8888}; }
// Fills the front tab and the tab pane alike, so the two look joined, and also paints over a focus
// ring that is being removed.
RGBColor Window() { return RGBColor{0xE8E8, 0xE8E8, 0xE8E8}; }

// The clip region is not among the saved settings, so code that narrows it has to put it back
// itself. Text settings are read only when there is a current port.
SavedPortState::SavedPortState() {
  GetPenState(&mPen);
  GetForeColor(&mFore);
  GetBackColor(&mBack);
  CGrafPtr port = nullptr;
  GetPort(&port);
  mPort = port;
  if (port) {
    mFont = GetPortTextFont(port);
    mFace = GetPortTextFace(port);
    mSize = GetPortTextSize(port);
  }
}

// Writes to whichever port is current at this moment; mPort only tells whether text settings were
// captured. Code inside the scope must therefore leave the same port current when it ends.
SavedPortState::~SavedPortState() {
  SetPenState(&mPen);
  RGBForeColor(&mFore);
  RGBBackColor(&mBack);
  if (mPort) {
    TextFont(mFont);
    TextFace(mFace);
    TextSize(mSize);
  }
}

void Fill(const Rect& r, const RGBColor& c) {
  RGBForeColor(&c);
  PaintRect(&r);
}

// PenNormal comes first so that a wide pen left by earlier drawing cannot thicken the frame. The
// pen stays normal afterwards.
void Outline(const Rect& r, const RGBColor& c) {
  RGBForeColor(&c);
  PenNormal();
  FrameRect(&r);
}

// Starts from 11 point plain and lets each group of IDs override size or style. On false the three
// outputs are untouched, so a caller must not read them.
bool FontOf(ThemeFontID id, SInt16* font, SInt16* size, Style* face) {
  SInt16 f = 0;
  qdfont::FontNumber("DejaVu Sans", &f);
  Style s = normal;
  SInt16 z = 11;
  switch (id) {
    case kThemeSystemFont:
    case kThemeMenuTitleFont:
    case kThemeMenuItemFont:
    case kThemeMenuItemMarkFont:
    case kThemeMenuItemCmdKeyFont:
    case kThemePushButtonFont:
    case kThemeWindowTitleFont:
      z = 12;
      break;
    case kThemeEmphasizedSystemFont:
    case kThemeAlertHeaderFont:
      z = 12;
      s = bold;
      break;
    case kThemeSmallSystemFont:
    case kThemeSystemFontDetail:
    case kThemeViewsFont:
    case kThemeApplicationFont:
    case kThemeToolbarFont:
      z = 10;
      break;
    case kThemeSmallEmphasizedSystemFont:
    case kThemeSystemFontDetailEmphasized:
    case kThemeUtilityWindowTitleFont:
      z = 10;
      s = bold;
      break;
    case kThemeLabelFont:
    case kThemeMiniSystemFont:
      z = 9;
      break;
    // This ID has no fixed font: all three values are read from the port, and without a port the
    // lookup fails.
    case kThemeCurrentPortFont: {
      CGrafPtr port = nullptr;
      GetPort(&port);
      if (!port) return false;
      f = GetPortTextFont(port);
      z = GetPortTextSize(port);
      s = GetPortTextFace(port);
      break;
    }
    default:
      return false;
  }
  *font = f;
  *size = z;
  *face = s;
  return true;
}

// An ID that FontOf refuses leaves the port's font, size and style as they were.
void UseFont(ThemeFontID id) {
  SInt16 f, z;
  Style s;
  if (!FontOf(id, &f, &z, &s)) return;
  TextFont(f);
  TextSize(z);
  TextFace(s);
}

// Converts to Mac Roman bytes, with a question mark for characters that encoding lacks. A null
// string gives an empty result.
std::string MacText(CFStringRef s) {
  if (!s) return std::string();
  const CFIndex n = CFStringGetLength(s);
  // The extra byte keeps the buffer non-empty for an empty string; resize later trims it to the
  // bytes really written.
  std::string out(size_t(n) * 2 + 1, '\0');
  CFIndex used = 0;
  CFStringGetBytes(s, CFRange{0, n}, kCFStringEncodingMacRoman, '?', false,
                   reinterpret_cast<UInt8*>(out.data()), CFIndex(out.size()), &used);
  out.resize(size_t(used));
  return out;
}

// Lines of `text` wrapped at spaces to `width` pixels (one line when width
// is 0 or negative).
std::vector<std::string> Wrap(const std::string& text, SInt32 width) {
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  auto widthOf = [](const std::string& s) {
    // The Toolbox takes the count as a signed 16-bit number, so longer strings are measured by
    // their first 32767 bytes rather than by a wrapped, negative count.
    return SInt32(TextWidth(s.data(), 0, SInt16(std::min<size_t>(s.size(), 32767))));
  };
  // Running up to and including size() lets the end of the text act as a final line break. Empty
  // text thus gives one empty line, and "a\r" gives "a" followed by an empty line.
  while (i <= text.size()) {
    if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
      lines.push_back(line);
      line.clear();
      ++i;
      if (i > text.size()) break;
      continue;
    }
    size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\r' && text[j] != '\n') ++j;
    const std::string word = text.substr(i, j - i);
    const std::string candidate = line.empty() ? word : line + " " + word;
    // A word is moved down only when the line already holds something, so a single word wider than
    // the box stays whole on its own line. The space at the break is dropped.
    if (width > 0 && !line.empty() && widthOf(candidate) > width) {
      lines.push_back(line);
      line = word;
    } else {
      line = candidate;
    }
    i = j;
    // Skips just one space. With two in a row the next word is empty, and joining it keeps the
    // second space inside the line.
    if (i < text.size() && text[i] == ' ') ++i;
  }
  if (lines.empty()) lines.push_back(std::string());
  return lines;
}

// Measures and draws with the port's current font, so the caller selects it beforehand. A just of
// 1 centres, -1 aligns right and other values align left; nothing is clipped to the box.
void DrawLabel(const std::string& text, const Rect& box, SInt16 just, bool active) {
  if (text.empty()) return;
  FontInfo fi;
  GetFontInfo(&fi);
  const RGBColor c = active ? Text() : InactiveText();
  RGBForeColor(&c);
  // The same 255-byte limit applies here and in DrawText, so the alignment matches what is drawn.
  const SInt16 w = TextWidth(text.data(), 0, SInt16(std::min<size_t>(text.size(), 255)));
  SInt16 h = box.left;
  if (just == 1) h = SInt16(box.left + (box.right - box.left - w) / 2);
  if (just == -1) h = SInt16(box.right - w);
  // Centres ascent plus descent in the box, then moves down to the baseline. With a height of 20,
  // ascent 10 and descent 3, the baseline is 3 + 10 = 13 pixels below the top.
  const SInt16 v = SInt16(box.top + (box.bottom - box.top - (fi.ascent + fi.descent)) / 2 + fi.ascent);
  MoveTo(h, v);
  DrawText(text.data(), 0, SInt16(std::min<size_t>(text.size(), 255)));
}

void Triangle(const Rect& r, ThemeArrowOrientation o, const RGBColor& c) {
  RGBForeColor(&c);
  const SInt16 cx = SInt16((r.left + r.right) / 2), cy = SInt16((r.top + r.bottom) / 2);
  // Half the length of the base, taken from the shorter side and at least 1, so tiny bounds still
  // give a shape. For a 12 by 12 box at the origin it is 6, and the down arrow has its corners at
  // (0,3), (12,3) and (6,10).
  const SInt16 h = SInt16(std::max(1, std::min(r.right - r.left, r.bottom - r.top) / 2));
  // While the polygon is open the lines are recorded instead of drawn; PaintPoly then fills the
  // shape in the colour set above.
  PolyHandle p = OpenPoly();
  switch (o) {
    case kThemeArrowDown:
      MoveTo(SInt16(cx - h), SInt16(cy - h / 2));
      LineTo(SInt16(cx + h), SInt16(cy - h / 2));
      LineTo(cx, SInt16(cy + h / 2 + 1));
      break;
    case kThemeArrowUp:
      MoveTo(SInt16(cx - h), SInt16(cy + h / 2));
      LineTo(SInt16(cx + h), SInt16(cy + h / 2));
      LineTo(cx, SInt16(cy - h / 2 - 1));
      break;
    case kThemeArrowLeft:
      MoveTo(SInt16(cx + h / 2), SInt16(cy - h));
      LineTo(SInt16(cx + h / 2), SInt16(cy + h));
      LineTo(SInt16(cx - h / 2 - 1), cy);
      break;
    default:
      MoveTo(SInt16(cx - h / 2), SInt16(cy - h));
      LineTo(SInt16(cx - h / 2), SInt16(cy + h));
      LineTo(SInt16(cx + h / 2 + 1), cy);
      break;
  }
  ClosePoly();
  if (p) {
    PaintPoly(p);
    KillPoly(p);
  }
}

}  // namespace tbtheme

using namespace tbtheme;

// Each output pointer may be null, and an unknown ID returns an error before any of them is
// written.
OSStatus GetThemeFont(ThemeFontID inFontID, ScriptCode inScript, Str255 outFontName, SInt16* outFontSize,
                      Style* outStyle) {
  (void)inScript;
  SInt16 font, size;
  Style face;
  if (!FontOf(inFontID, &font, &size, &face)) return themeBadFontErr;
  if (outFontName) {
    const std::string name = qdfont::FontName(font);
    // A Pascal string: the length byte comes first and is capped at 255, and the copy below uses
    // that stored length. "DejaVu Sans" gives 11.
    outFontName[0] = UInt8(std::min<size_t>(name.size(), 255));
    std::memcpy(outFontName + 1, name.data(), outFontName[0]);
  }
  if (outFontSize) *outFontSize = size;
  if (outStyle) *outStyle = face;
  return noErr;
}

OSStatus DrawThemeTextBox(CFStringRef inString, ThemeFontID inFontID, ThemeDrawState inState,
                          Boolean inWrapToWidth, const Rect* inBoundingBox, SInt16 inJust,
                          void* inContext) {
  (void)inContext;
  if (!inString || !inBoundingBox) return paramErr;
  SavedPortState saved;
  // The font has to be set before GetFontInfo and Wrap, since both the line height and the breaks
  // depend on it.
  UseFont(inFontID);
  FontInfo fi;
  GetFontInfo(&fi);
  const SInt16 lineHeight = SInt16(fi.ascent + fi.descent + fi.leading);
  // A width of 0 switches wrapping off, so only the breaks within the string start new lines.
  const auto lines = Wrap(MacText(inString), inWrapToWidth ? inBoundingBox->right - inBoundingBox->left : 0);
  RgnHandle savedClip = NewRgn();
  GetClip(savedClip);
  RgnHandle box = NewRgn();
  RectRgn(box, inBoundingBox);
  // Intersecting with the existing clip keeps the caller's own limits in force; setting the box
  // alone could let text appear outside them.
  SectRgn(box, savedClip, box);
  SetClip(box);
  const RGBColor c = inState == kThemeStateActive || inState == kThemeStatePressed ? Text() : InactiveText();
  RGBForeColor(&c);
  // MoveTo places the baseline, so the first line starts one ascent below the top of the box.
  SInt16 v = SInt16(inBoundingBox->top + fi.ascent);
  for (const std::string& line : lines) {
    const SInt16 n = SInt16(std::min<size_t>(line.size(), 32767));
    const SInt16 w = TextWidth(line.data(), 0, n);
    SInt16 h = inBoundingBox->left;
    if (inJust == 1) h = SInt16(inBoundingBox->left + (inBoundingBox->right - inBoundingBox->left - w) / 2);
    if (inJust == -1) h = SInt16(inBoundingBox->right - w);
    MoveTo(h, v);
    DrawText(line.data(), 0, n);
    v = SInt16(v + lineHeight);
  }
  // SavedPortState does not cover the clip, so it is restored here, before the regions are
  // disposed of.
  SetClip(savedClip);
  DisposeRgn(savedClip);
  DisposeRgn(box);
  return noErr;
}

// On entry ioBounds->h is the wrapping width, read only when wrapping is asked for; on return it
// holds the widest line. Breaking lines with the same Wrap as DrawThemeTextBox keeps measured and
// drawn text in step.
OSStatus GetThemeTextDimensions(CFStringRef inString, ThemeFontID inFontID, ThemeDrawState inState,
                                Boolean inWrapToWidth, Point* ioBounds, SInt16* outBaseline) {
  (void)inState;
  if (!inString || !ioBounds) return paramErr;
  SavedPortState saved;
  UseFont(inFontID);
  FontInfo fi;
  GetFontInfo(&fi);
  const auto lines = Wrap(MacText(inString), inWrapToWidth ? ioBounds->h : 0);
  SInt16 width = 0;
  for (const std::string& l : lines)
    width = std::max(width, TextWidth(l.data(), 0, SInt16(std::min<size_t>(l.size(), 32767))));
  ioBounds->h = width;
  // There is no leading after the last line. Two lines with ascent 10, descent 3 and leading 1
  // take 2 * 14 - 1 = 27 pixels.
  ioBounds->v = SInt16(SInt32(lines.size()) * (fi.ascent + fi.descent + fi.leading) - fi.leading);
  // The baseline is given relative to the bottom of the text, hence the negative sign.
  if (outBaseline) *outBaseline = SInt16(-fi.descent);
  return noErr;
}

namespace {

bool IsCheck(ThemeButtonKind k) { return k == kThemeCheckBox || k == kThemeSmallCheckBox; }
bool IsRadio(ThemeButtonKind k) { return k == kThemeRadioButton || k == kThemeSmallRadioButton; }
bool IsRound(ThemeButtonKind k) { return k == kThemeRoundButton || k == kThemeLargeRoundButton; }

// The disc of a round button: the largest square centred in the bounds.
Rect RoundDisc(const Rect& r) {
  const SInt32 w = SInt32(r.right) - r.left, h = SInt32(r.bottom) - r.top;
  // Clamped at zero so that inverted bounds give an empty disc. Bounds 30 wide and 20 high give a
  // side of 20, set in 5 pixels from the left.
  const SInt32 side = std::max<SInt32>(0, std::min(w, h));
  const SInt32 left = r.left + (w - side) / 2, top = r.top + (h - side) / 2;
  return Rect{SInt16(top), SInt16(left), SInt16(top + side), SInt16(left + side)};
}

// The round button's bevel: a disc on the face colour inside a one-pixel
// frame, with a ring just inside the frame lit on one half and shaded on
// the other: raised (lit at the upper left) when off, sunk (lit at the
// lower right) when on or pressed.  Inactive, the frame and the ring fade
// and the face turns to the window's colour.
void DrawRoundButton(const Rect& r, const ThemeButtonDrawInfo& info, bool active, bool pressed) {
  const Rect disc = RoundDisc(r);
  if (EmptyRect(&disc)) return;
  PenNormal();
  RGBColor face = active ? Face() : Window();
  if (pressed) face = RGBColor{0xDDDD, 0xDDDD, 0xDDDD};
  RGBForeColor(&face);
  PaintOval(&disc);
  Rect ring = disc;
  InsetRect(&ring, 1, 1);
  // A disc one or two pixels across has no room for a ring and gets just its face and frame.
  if (!EmptyRect(&ring)) {
    const RGBColor light{0xFFFF, 0xFFFF, 0xFFFF};
    const RGBColor shade = active ? RGBColor{0x9999, 0x9999, 0x9999} : RGBColor{0xCCCC, 0xCCCC, 0xCCCC};
    const bool sunk = pressed || info.value == kThemeButtonOn;
    // Angles run clockwise from twelve o'clock: 225 to 45 is the upper-left
    // half, 45 to 225 the lower-right one.
    RGBForeColor(sunk ? &shade : &light);
    FrameArc(&ring, 225, 180);
    RGBForeColor(sunk ? &light : &shade);
    FrameArc(&ring, 45, 180);
  }
  const RGBColor frame = active ? Frame() : InactiveFrame();
  RGBForeColor(&frame);
  // The frame follows the face, since PaintOval covers the same edge pixels.
  FrameOval(&disc);
}

// The box of a check box or radio button: a square at the left, centred.
Rect MarkBox(const Rect& r, ThemeButtonKind k) {
  // Drawing and content bounds both take the box from here, which keeps the label clear of the
  // mark. In bounds 20 high the 12-pixel box starts 4 pixels down.
  const SInt16 side = SInt16(k == kThemeSmallCheckBox || k == kThemeSmallRadioButton ? 10 : 12);
  const SInt16 top = SInt16(r.top + (r.bottom - r.top - side) / 2);
  return Rect{top, r.left, SInt16(top + side), SInt16(r.left + side)};
}

}  // namespace

OSStatus GetThemeButtonBackgroundBounds(const Rect* inBounds, ThemeButtonKind inKind,
                                        const ThemeButtonDrawInfo* inDrawInfo, Rect* outBounds) {
  if (!inBounds || !outBounds) return paramErr;
  // Working on a copy lets the caller pass the same rectangle for input and output.
  Rect r = *inBounds;
  // The 3 pixels match the outset of the default ring in DrawThemeButton; the two have to change
  // together.
  if (inKind == kThemePushButton && inDrawInfo && (inDrawInfo->adornment & kThemeAdornmentDefault))
    InsetRect(&r, -3, -3);
  *outBounds = r;
  return noErr;
}

OSStatus GetThemeButtonContentBounds(const Rect* inBounds, ThemeButtonKind inKind,
                                     const ThemeButtonDrawInfo* inDrawInfo, Rect* outBounds) {
  (void)inDrawInfo;
  if (!inBounds || !outBounds) return paramErr;
  Rect r = *inBounds;
  if (IsCheck(inKind) || IsRadio(inKind)) {
    const Rect box = MarkBox(r, inKind);
    // Leaves a gap of 4 pixels after the mark, so a normal check box has its label 16 pixels from
    // the left edge.
    r.left = SInt16(box.right + 4);
  } else if (inKind == kThemePopupButton) {
    InsetRect(&r, 4, 2);
    // Reserves the column where DrawThemeButton puts the arrow. In bounds 100 wide the content
    // runs from 4 to 82 and the arrow box from 86 to 98.
    r.right = SInt16(r.right - 14);
  } else if (inKind == kThemeDisclosureButton) {
    // A disclosure triangle has no label area, so the result is an empty rectangle at the top left
    // corner.
    r = Rect{r.top, r.left, r.top, r.left};
  } else if (IsRound(inKind)) {
    // Inside the frame and the bevel ring.
    r = RoundDisc(r);
    InsetRect(&r, 2, 2);
  } else {
    InsetRect(&r, 4, 2);
  }
  *outBounds = r;
  return noErr;
}

OSStatus DrawThemeButton(const Rect* inBounds, ThemeButtonKind inKind, const ThemeButtonDrawInfo* inNewInfo,
                         const ThemeButtonDrawInfo* inPrevInfo, ThemeEraseUPP inEraseProc,
                         ThemeButtonDrawUPP inLabelProc, UInt32 inUserData) {
  (void)inPrevInfo;
  if (!inBounds || !inNewInfo) return paramErr;
  SavedPortState saved;
  const Rect r = *inBounds;
  const bool active = inNewInfo->state == kThemeStateActive || inNewInfo->state == kThemeStatePressed ||
                      inNewInfo->state == kThemeStateRollover;
  const bool pressed = inNewInfo->state == kThemeStatePressed;
  const RGBColor frame = active ? Frame() : InactiveFrame();
  // Erasing comes before any drawing, because it may cover the whole bounds. The 32 and true
  // describe the device as deep and in colour.
  if (inEraseProc) inEraseProc(&r, 0, 32, true);
  if (IsCheck(inKind) || IsRadio(inKind)) {
    const Rect box = MarkBox(r, inKind);
    // Mixed counts as on here, so it gets the accent face too; the check box branch below then
    // tells the bar from the tick.
    const bool on = inNewInfo->value != kThemeButtonOff;
    const RGBColor face = on || pressed ? Accent() : RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
    RGBForeColor(&face);
    if (IsRadio(inKind)) {
      PaintOval(&box);
      RGBForeColor(&frame);
      FrameOval(&box);
      if (on) {
        Rect dot = box;
        // Leaves a dot 4 pixels across in the normal 12-pixel button and 2 pixels in the small
        // one.
        InsetRect(&dot, 4, 4);
        const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
        RGBForeColor(&white);
        PaintOval(&dot);
      }
    } else {
      PaintRect(&box);
      Outline(box, frame);
      if (inNewInfo->value == kThemeButtonMixed) {
        const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
        // Two pixels high around the middle; in a 12-pixel box it is 6 pixels wide.
        Rect bar{SInt16((box.top + box.bottom) / 2 - 1), SInt16(box.left + 3),
                 SInt16((box.top + box.bottom) / 2 + 1), SInt16(box.right - 3)};
        Fill(bar, white);
      } else if (on) {
        const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
        RGBForeColor(&white);
        // The tick needs a two-pixel pen. For a 12-pixel box at the origin its points are (2,5),
        // (4,8) and (9,2).
        PenSize(2, 2);
        MoveTo(SInt16(box.left + 2), SInt16(box.top + 5));
        LineTo(SInt16(box.left + 4), SInt16(box.bottom - 4));
        LineTo(SInt16(box.right - 3), SInt16(box.top + 2));
        PenNormal();
      }
    }
  } else if (inKind == kThemeDisclosureButton) {
    // Any value other than down or left points right.
    Triangle(r, inNewInfo->value == kThemeDisclosureDown ? kThemeArrowDown
                : inNewInfo->value == kThemeDisclosureLeft ? kThemeArrowLeft
                                                           : kThemeArrowRight,
             active ? Frame() : InactiveFrame());
  } else if (IsRound(inKind)) {
    DrawRoundButton(r, *inNewInfo, active, pressed);
  } else {
    // Push, bevel, pop-up, arrow and other buttons: a face and a frame; the
    // default push button has a thick accent ring around it.
    Rect face = r;
    Fill(face, pressed || inNewInfo->value == kThemeButtonOn ? Accent() : Face());
    if (inKind == kThemePushButton && (inNewInfo->adornment & kThemeAdornmentDefault)) {
      Rect ring = r;
      // FrameRect draws inside its rectangle, so a two-pixel pen on a 3-pixel outset leaves a
      // one-pixel gap between the ring and the button.
      InsetRect(&ring, -3, -3);
      const RGBColor a = Accent();
      RGBForeColor(&a);
      PenSize(2, 2);
      FrameRect(&ring);
      PenNormal();
    }
    Outline(r, frame);
    if (inKind == kThemePopupButton) {
      const Rect arrow{r.top, SInt16(r.right - 14), r.bottom, SInt16(r.right - 2)};
      Triangle(arrow, kThemeArrowDown, frame);
    }
  }
  if (inKind == kThemePushButton || inKind == kThemeCheckBox || inKind == kThemeRadioButton) {
    if (inNewInfo->adornment & kThemeAdornmentFocus) DrawThemeFocusRect(&r, true);
  }
  // The label goes on top of the finished button. The saved state is still in scope, so colours,
  // pen and font changed by the callback are put back as well.
  if (inLabelProc) {
    Rect content;
    GetThemeButtonContentBounds(&r, inKind, inNewInfo, &content);
    inLabelProc(&content, inKind, inNewInfo, inUserData, 32, true);
  }
  return noErr;
}

OSStatus DrawThemePopupArrow(const Rect* bounds, ThemeArrowOrientation orientation, ThemePopupArrowSize size,
                             ThemeDrawState state, void* eraseProc, UInt32 eraseData) {
  (void)size;
  (void)eraseProc;
  (void)eraseData;
  if (!bounds) return paramErr;
  SavedPortState saved;
  Triangle(*bounds, orientation, state == kThemeStateInactive ? InactiveFrame() : Frame());
  return noErr;
}

OSStatus DrawThemeSeparator(const Rect* inRect, ThemeDrawState inState) {
  if (!inRect) return paramErr;
  SavedPortState saved;
  const RGBColor c = inState == kThemeStateActive ? Frame() : InactiveFrame();
  RGBForeColor(&c);
  PenNormal();
  const Rect& r = *inRect;
  // The longer side sets the direction; a square gives a horizontal line.
  if (r.right - r.left >= r.bottom - r.top) {
    const SInt16 v = SInt16((r.top + r.bottom) / 2);
    MoveTo(r.left, v);
    // The pen paints to the right of and below its point, so stopping one short keeps the line
    // inside the rectangle.
    LineTo(SInt16(r.right - 1), v);
  } else {
    const SInt16 h = SInt16((r.left + r.right) / 2);
    MoveTo(h, r.top);
    LineTo(h, SInt16(r.bottom - 1));
  }
  return noErr;
}

namespace {

// Shared by groups, placards, panes and list frames. A null fill leaves the inside untouched;
// otherwise the fill comes first so that it cannot cover the frame.
OSStatus FramedBox(const Rect* r, ThemeDrawState state, const RGBColor* fill) {
  if (!r) return paramErr;
  SavedPortState saved;
  if (fill) Fill(*r, *fill);
  Outline(*r, state == kThemeStateActive ? Frame() : InactiveFrame());
  return noErr;
}

}  // namespace

OSStatus DrawThemePrimaryGroup(const Rect* inRect, ThemeDrawState inState) {
  return FramedBox(inRect, inState, nullptr);
}

OSStatus DrawThemeSecondaryGroup(const Rect* inRect, ThemeDrawState inState) {
  return FramedBox(inRect, inState, nullptr);
}

OSStatus DrawThemePlacard(const Rect* inRect, ThemeDrawState inState) {
  const RGBColor face = Face();
  return FramedBox(inRect, inState, &face);
}

OSStatus DrawThemeListBoxFrame(const Rect* inRect, ThemeDrawState inState) {
  // Checked here as well as in FramedBox, because the rectangle is copied before that call.
  if (!inRect) return paramErr;
  Rect outer = *inRect;
  // The frame lies one pixel outside the given rectangle, so the contents keep their full area.
  InsetRect(&outer, -1, -1);
  return FramedBox(&outer, inState, nullptr);
}

OSStatus DrawThemeEditTextFrame(const Rect* inRect, ThemeDrawState inState) {
  return DrawThemeListBoxFrame(inRect, inState);
}

OSStatus DrawThemeGenericWell(const Rect* inRect, ThemeDrawState inState, Boolean inFillCenter) {
  if (!inRect) return paramErr;
  SavedPortState saved;
  const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
  if (inFillCenter) Fill(*inRect, white);
  Outline(*inRect, inState == kThemeStateActive ? Frame() : InactiveFrame());
  Rect inner = *inRect;
  InsetRect(&inner, 3, 3);
  Outline(inner, InactiveFrame());
  return noErr;
}

OSStatus DrawThemeFocusRect(const Rect* inRect, Boolean inHasFocus) {
  if (!inRect) return paramErr;
  SavedPortState saved;
  Rect ring = *inRect;
  InsetRect(&ring, -3, -3);
  PenSize(2, 2);
  if (inHasFocus) {
    const RGBColor a = Accent();
    RGBForeColor(&a);
  } else {
    // Losing focus paints the same ring in the window colour, which makes it vanish only on a
    // background of that colour.
    const RGBColor w = Window();
    RGBForeColor(&w);
  }
  FrameRect(&ring);
  return noErr;
}

OSStatus DrawThemeFocusRegion(RgnHandle inRegion, Boolean inHasFocus) {
  if (!inRegion) return paramErr;
  Rect r;
  // Only the bounding box is used, so a region of another shape still gets a rectangular ring.
  GetRegionBounds(inRegion, &r);
  return DrawThemeFocusRect(&r, inHasFocus);
}

OSStatus DrawThemeStandaloneGrowBox(Point origin, ThemeGrowDirection growDirection, Boolean isSmall,
                                    ThemeDrawState state) {
  (void)growDirection;
  SavedPortState saved;
  const SInt16 side = SInt16(isSmall ? 11 : 15);
  const Rect r{origin.v, origin.h, SInt16(origin.v + side), SInt16(origin.h + side)};
  const RGBColor c = state == kThemeStateActive ? Frame() : InactiveFrame();
  RGBForeColor(&c);
  PenNormal();
  // Each pass draws one diagonal from the bottom edge up to the right edge, 4 pixels further from
  // the corner. The normal size gets three, at 4, 8 and 12, and the small one two.
  for (SInt16 d = 4; d < side; d = SInt16(d + 4)) {
    MoveTo(SInt16(r.right - d), SInt16(r.bottom - 1));
    LineTo(SInt16(r.right - 1), SInt16(r.bottom - d));
  }
  return noErr;
}

OSStatus DrawThemeTab(const Rect* inRect, ThemeTabStyle inStyle, ThemeTabDirection inDirection,
                      ThemeTabTitleDrawUPP labelProc, UInt32 userData) {
  if (!inRect) return paramErr;
  SavedPortState saved;
  const bool front = inStyle == kThemeTabFront || inStyle == kThemeTabFrontInactive ||
                     inStyle == kThemeTabFrontUnavailable;
  const bool inactive = inStyle == kThemeTabNonFrontInactive || inStyle == kThemeTabFrontInactive ||
                        inStyle == kThemeTabNonFrontUnavailable || inStyle == kThemeTabFrontUnavailable;
  // Being in front decides first; the pressed colour applies only to a tab behind.
  Fill(*inRect, front ? Window() : (inStyle == kThemeTabNonFrontPressed ? Accent() : Face()));
  const RGBColor frame = inactive ? InactiveFrame() : Frame();
  RGBForeColor(&frame);
  PenNormal();
  const Rect& r = *inRect;
  // Three sides; the side towards the pane stays open on the front tab.
  MoveTo(r.left, SInt16(r.bottom - 1));
  LineTo(r.left, r.top);
  LineTo(SInt16(r.right - 1), r.top);
  LineTo(SInt16(r.right - 1), SInt16(r.bottom - 1));
  if (!front) LineTo(r.left, SInt16(r.bottom - 1));
  if (labelProc) labelProc(inRect, inStyle, inDirection, 32, true, userData);
  return noErr;
}

OSStatus DrawThemeTabPane(const Rect* inRect, ThemeDrawState inState) {
  const RGBColor w = Window();
  return FramedBox(inRect, inState, &w);
}

OSStatus GetThemeMetric(ThemeMetric inMetric, SInt32* outMetric) {
  if (!outMetric) return paramErr;
  // Indexed directly by the metric constant, so the order of entries is fixed by the constants and
  // a value cannot be inserted or removed in the middle.
  static const SInt32 kMetrics[] = {
      15, 11, 14, 14, 2, 3, 1, 4, 4, 1, 24, 12, 2, 0, 4, 20, 8, 20, 20, 20,
      18, 12, 21, 16, 14, 12, 12, 22, 13, 10, 20, 17, 16, 20, 17, 17, 12, 12, 15, 11,
      25, 18, 6, 0, 0, 18,
  };
  // Refuses selectors past the table; the last valid index is 45.
  if (inMetric >= sizeof kMetrics / sizeof kMetrics[0]) return paramErr;
  *outMetric = kMetrics[inMetric];
  return noErr;
}

// A heap copy of the same settings that SavedPortState holds, for callers whose save and restore
// happen in separate calls.
struct OpaqueThemeDrawingState {
  PenState pen;
  RGBColor fore, back;
  SInt16 font, size;
  Style face;
};

// The caller owns the result and releases it once, through SetThemeDrawingState with inDisposeNow
// or through DisposeThemeDrawingState.
OSStatus GetThemeDrawingState(ThemeDrawingState* outState) {
  if (!outState) return paramErr;
  auto* s = new OpaqueThemeDrawingState;
  GetPenState(&s->pen);
  GetForeColor(&s->fore);
  GetBackColor(&s->back);
  CGrafPtr port = nullptr;
  GetPort(&port);
  s->font = port ? GetPortTextFont(port) : SInt16(0);
  s->size = port ? GetPortTextSize(port) : SInt16(0);
  s->face = port ? GetPortTextFace(port) : Style(0);
  *outState = s;
  return noErr;
}

// Restores into the port current now, which need not be the one the state was taken from. With
// inDisposeNow the handle is dead after the call.
OSStatus SetThemeDrawingState(ThemeDrawingState inState, Boolean inDisposeNow) {
  if (!inState) return paramErr;
  SetPenState(&inState->pen);
  RGBForeColor(&inState->fore);
  RGBBackColor(&inState->back);
  TextFont(inState->font);
  TextSize(inState->size);
  TextFace(inState->face);
  if (inDisposeNow) delete inState;
  return noErr;
}

OSStatus DisposeThemeDrawingState(ThemeDrawingState inState) {
  // Deleting null does nothing, so a null state also returns noErr.
  delete inState;
  return noErr;
}

OSStatus SetThemeWindowBackground(OpaqueWindowPtr* inWindow, ThemeBrush inBrush, Boolean inUpdate) {
  if (!IsValidWindowPtr(inWindow)) return paramErr;
  RGBColor c;
  // The colour is resolved before the port is switched, so a brush that fails returns with port
  // and window unchanged.
  const OSStatus err = GetThemeBrushAsColor(inBrush, 32, true, &c);
  if (err != noErr) return err;
  CGrafPtr saved = nullptr;
  GetPort(&saved);
  // RGBBackColor acts on the current port, so the window's port is made current for the change and
  // the earlier one is put back afterwards.
  SetPortWindowPort(inWindow);
  RGBBackColor(&c);
  if (inUpdate) InvalWindowRect(inWindow, &inWindow->portRect);
  SetPort(saved);
  return noErr;
}
