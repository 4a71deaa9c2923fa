// TextEdit stand-in: the record's text lives in its hText handle; drawing
// goes through QuickDraw in the port's font.
#include "toolbox/TextEdit.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "toolbox/Memory.h"
#include "toolbox/QDText.h"
#include "toolbox/Scrap.h"
#include "ThemeInternal.h"

namespace {

// Returns a copy, so callers can edit or measure the text while the handle is resized. The length
// is the smaller of teLength and the real handle size, which keeps the read inside the block.
std::string TextOf(TEHandle h) {
  const TERec& r = **h;
  if (!r.hText || !*r.hText) return std::string();
  return std::string(*r.hText, size_t(std::min<Size>(r.teLength, GetHandleSize(r.hText))));
}

void Store(TEHandle h, const std::string& s) {
  // teLength is an SInt16, so text beyond 32767 bytes is cut off.
  const size_t n = std::min<size_t>(s.size(), 32767);
  SetHandleSize((**h).hText, Size(n));
  // If the resize fails, the old length and selection stay as they were. The text pointer is
  // fetched only after this point, since resizing may move the block.
  if (MemError() != noErr) return;
  if (n) std::memcpy(*(**h).hText, s.data(), n);
  (**h).teLength = SInt16(n);
  (**h).selStart = std::min((**h).selStart, (**h).teLength);
  (**h).selEnd = std::min((**h).selEnd, (**h).teLength);
}

// Swaps the selected text for the new text and leaves a caret after it. With "abcdef" and
// selection 2 to 4, inserting "X" gives "abXef" and a caret at 3. An empty selection makes this a
// plain insertion, and an empty string a deletion.
void Replace(TEHandle h, const std::string& with) {
  std::string s = TextOf(h);
  const size_t a = size_t((**h).selStart), b = size_t((**h).selEnd);
  s.replace(a, b - a, with);
  const SInt16 caret = SInt16(std::min<size_t>(a + with.size(), 32767));
  // Store may cut the text or fail, so the caret is limited afterwards to the length actually
  // held.
  Store(h, s);
  (**h).selStart = (**h).selEnd = std::min(caret, (**h).teLength);
}

// Horizontal start of the text for its alignment.
SInt16 LineStart(TEHandle h, const std::string& s) {
  const Rect& r = (**h).destRect;
  // Measured in the port's current font, so the record's font, size and face must be set before
  // the call. For a rectangle from 10 to 110 and text 40 wide, centring starts at 40 and flush
  // right at 70.
  const SInt16 w = TextWidth(s.data(), 0, SInt16(s.size()));
  switch ((**h).just) {
    case teCenter: return SInt16(r.left + (r.right - r.left - w) / 2);
    case teFlushRight: return SInt16(r.right - w);
    default: return r.left;
  }
}

}  // namespace

TEHandle TENew(const Rect* destRect, const Rect* viewRect) {
  if (!destRect || !viewRect) return nullptr;
  // Cleared memory gives the new record zero length, a caret at 0 and an inactive state without
  // setting each field.
  Handle h = NewHandleClear(Size(sizeof(TERec)));
  if (!h) return nullptr;
  TEHandle te = reinterpret_cast<TEHandle>(h);
  TERec& r = **te;
  r.destRect = *destRect;
  r.viewRect = *viewRect;
  r.hText = NewHandle(0);
  if (!r.hText) {
    // The record is useless without its text handle, so it is released rather than returned half
    // built.
    DisposeHandle(h);
    return nullptr;
  }
  GrafPtr port = nullptr;
  GetPort(&port);
  r.inPort = port;
  if (port) {
    r.txFont = GetPortTextFont(port);
    r.txSize = GetPortTextSize(port);
    r.txFace = GetPortTextFace(port);
  }
  return te;
}

void TEDispose(TEHandle hTE) {
  if (!hTE) return;
  // The text handle goes first, because it is reached through the record.
  if ((**hTE).hText) DisposeHandle((**hTE).hText);
  DisposeHandle(reinterpret_cast<Handle>(hTE));
}

void TESetText(const void* text, SInt32 length, TEHandle hTE) {
  if (!hTE || length < 0 || (length && !text)) return;
  Store(hTE, std::string(static_cast<const char*>(text), size_t(length)));
  (**hTE).selStart = (**hTE).selEnd = (**hTE).teLength;
}

CharsHandle TEGetText(TEHandle hTE) { return hTE ? (**hTE).hText : nullptr; }

void TEKey(SInt16 key, TEHandle hTE) {
  if (!hTE) return;
  const UInt8 c = UInt8(key);
  TERec& r = **hTE;
  if (c == 8) {
    // With only a caret, backspace first widens the selection over the preceding character, which
    // Replace then removes. At position 0 nothing is selected and the text is unchanged.
    if (r.selStart == r.selEnd && r.selStart > 0) --r.selStart;
    Replace(hTE, std::string());
  } else if (c == 28) {
    // Moves left by one only from a caret; a selection collapses to its start. A caret at 5 goes
    // to 4, while selection 2 to 5 becomes a caret at 2.
    r.selStart = r.selEnd = SInt16(std::max(0, r.selStart - (r.selStart == r.selEnd ? 1 : 0)));
  } else if (c == 29) {
    // The mirror case: a selection collapses to its end, and a caret moves right but stops at the
    // text length.
    r.selEnd = SInt16(std::min<SInt32>(r.teLength, r.selEnd + (r.selStart == r.selEnd ? 1 : 0)));
    r.selStart = r.selEnd;
  } else if (c >= 0x20 && c != 0x7F) {
    Replace(hTE, std::string(1, char(c)));
  }
}

// Turns the horizontal position into a character offset by measuring ever longer prefixes in the
// record's font; the vertical position is ignored. A click left of the text gives 0, and one past
// its end gives the text length.
void TEClick(Point pt, Boolean fExtend, TEHandle hTE) {
  if (!hTE) return;
  const std::string s = TextOf(hTE);
  tbtheme::SavedPortState saved;
  // A record of one style draws its text in the port's foreground colour,
  // so a caller that dims the colour gets dimmed text.
  RGBColor ink;
  GetForeColor(&ink);
  TextFont((**hTE).txFont);
  TextSize((**hTE).txSize);
  TextFace((**hTE).txFace);
  const SInt16 start = LineStart(hTE, s);
  SInt16 best = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    const SInt16 x = SInt16(start + TextWidth(s.data(), 0, SInt16(i)));
    if (x <= pt.h) best = SInt16(i);
    if (i < s.size()) {
      const SInt16 next = SInt16(start + TextWidth(s.data(), 0, SInt16(i + 1)));
      if (pt.h >= x && pt.h < next) {
        // Picks the nearer edge of the character. If it spans 20 to 30, a click at 23 lands before
        // it, and one at 25 or beyond lands after it.
        best = SInt16(pt.h - x < next - pt.h ? i : i + 1);
        break;
      }
    }
  }
  TERec& r = **hTE;
  if (fExtend) {
    // Extending only grows the selection: from 3 to 6, a click at offset 8 gives 3 to 8, and one
    // at 4 changes nothing.
    r.selStart = std::min(r.selStart, best);
    r.selEnd = std::max(r.selEnd, best);
  } else {
    r.selStart = r.selEnd = best;
  }
}

void TESetSelect(SInt32 selStart, SInt32 selEnd, TEHandle hTE) {
  if (!hTE) return;
  TERec& r = **hTE;
  // Both ends are limited to the text and then ordered, so with 10 characters a request of 50 and
  // 4 selects 4 to 10.
  const SInt32 a = std::clamp<SInt32>(selStart, 0, r.teLength), b = std::clamp<SInt32>(selEnd, 0, r.teLength);
  r.selStart = SInt16(std::min(a, b));
  r.selEnd = SInt16(std::max(a, b));
}

void TEDelete(TEHandle hTE) {
  if (hTE) Replace(hTE, std::string());
}

void TEInsert(const void* text, SInt32 length, TEHandle hTE) {
  if (!hTE || length < 0 || (length && !text)) return;
  TERec& r = **hTE;
  // Collapsing the selection to its start makes Replace insert there without removing the text
  // that was selected.
  r.selEnd = r.selStart;
  Replace(hTE, std::string(static_cast<const char*>(text), size_t(length)));
}

void TECopy(TEHandle hTE) {
  if (!hTE) return;
  const std::string s = TextOf(hTE).substr(size_t((**hTE).selStart), size_t((**hTE).selEnd - (**hTE).selStart));
  ScrapRef scrap = nullptr;
  // Needed before the put, because PutScrapFlavor refuses a type the scrap already holds.
  ClearCurrentScrap();
  if (GetCurrentScrap(&scrap) == noErr) PutScrapFlavor(scrap, 'TEXT', 0, Size(s.size()), s.data());
}

void TECut(TEHandle hTE) {
  // Copying must come first, since the deletion removes the selected text.
  TECopy(hTE);
  TEDelete(hTE);
}

void TEPaste(TEHandle hTE) {
  if (!hTE) return;
  ScrapRef scrap = nullptr;
  Size n = 0;
  // Without a TEXT flavor the paste stops here and the selection is left alone.
  if (GetCurrentScrap(&scrap) != noErr || GetScrapFlavorSize(scrap, 'TEXT', &n) != noErr) return;
  std::string s(size_t(n), '\0');
  if (GetScrapFlavorData(scrap, 'TEXT', &n, s.data()) != noErr) return;
  s.resize(size_t(n));
  Replace(hTE, s);
}

void TEActivate(TEHandle hTE) {
  if (hTE) (**hTE).active = true;
}
void TEDeactivate(TEHandle hTE) {
  if (hTE) (**hTE).active = false;
}
void TEIdle(TEHandle hTE) { (void)hTE; }
void TECalText(TEHandle hTE) { (void)hTE; }
void TEAutoView(Boolean fAuto, TEHandle hTE) {
  if (hTE) (**hTE).autoView = fAuto;
}

SInt16 TEFeatureFlag(SInt16 feature, SInt16 action, TEHandle hTE) {
  if (!hTE || feature < 0 || feature > 31) return 0;
  // The feature number is a bit position, so 3 gives mask 8; the range check above keeps the shift
  // within 32 bits. Any action other than set or clear just reports the current state.
  const UInt32 bit = 1u << feature;
  const SInt16 was = ((**hTE).features & bit) ? 1 : 0;
  if (action == teBitSet) (**hTE).features |= bit;
  if (action == teBitClear) (**hTE).features &= ~bit;
  return was;
}

void TESetAlignment(SInt16 just, TEHandle hTE) {
  if (hTE) (**hTE).just = just;
}

// Redraws the whole view rectangle whatever update area is passed, with all text on one baseline.
void TEUpdate(const Rect* rUpdate, TEHandle hTE) {
  (void)rUpdate;
  if (!hTE) return;
  const std::string s = TextOf(hTE);
  tbtheme::SavedPortState saved;
  // A record of one style draws its text in the port's foreground colour,
  // so a caller that dims the colour gets dimmed text.
  RGBColor ink;
  GetForeColor(&ink);
  TextFont((**hTE).txFont);
  TextSize((**hTE).txSize);
  TextFace((**hTE).txFace);
  RgnHandle clip = NewRgn();
  // Keeps the port's clip so it can be put back after drawing is confined to the view.
  GetClip(clip);
  ClipRect(&(**hTE).viewRect);
  EraseRect(&(**hTE).viewRect);
  FontInfo fi;
  GetFontInfo(&fi);
  const Rect& d = (**hTE).destRect;
  const SInt16 base = SInt16(d.top + fi.ascent);
  const SInt16 start = LineStart(hTE, s);
  const TERec& r = **hTE;
  // The highlight is painted before the text so the letters stay visible on top. An inactive
  // record shows neither highlight nor caret.
  if (r.active && r.selStart != r.selEnd) {
    const SInt16 a = SInt16(start + TextWidth(s.data(), 0, r.selStart));
    const SInt16 b = SInt16(start + TextWidth(s.data(), 0, r.selEnd));
    RGBColor hi;
    LMGetHiliteRGB(&hi);
    tbtheme::Fill(Rect{d.top, a, SInt16(d.top + fi.ascent + fi.descent), b}, hi);
  }
  RGBForeColor(&ink);
  MoveTo(start, base);
  DrawText(s.data(), 0, SInt16(s.size()));
  if (r.active && r.selStart == r.selEnd) {
    const SInt16 x = SInt16(start + TextWidth(s.data(), 0, r.selStart));
    MoveTo(x, d.top);
    // The line includes its end point, hence the minus one: top 10, ascent 9 and descent 3 end the
    // caret at 21, the last row of the text.
    LineTo(x, SInt16(d.top + fi.ascent + fi.descent - 1));
  }
  SetClip(clip);
  DisposeRgn(clip);
}

// Draws wrapped text without a record, using the port's current font.
void TETextBox(const void* text, SInt32 length, const Rect* box, SInt16 just) {
  if (!box || length < 0 || (length && !text)) return;
  const std::string s(static_cast<const char*>(text), size_t(length));
  tbtheme::SavedPortState saved;
  RgnHandle clip = NewRgn();
  GetClip(clip);
  RgnHandle inside = NewRgn();
  RectRgn(inside, box);
  // Intersecting with the existing clip keeps drawing inside both the box and the area the caller
  // already allowed.
  SectRgn(inside, clip, inside);
  SetClip(inside);
  EraseRect(box);
  FontInfo fi;
  GetFontInfo(&fi);
  SInt16 v = SInt16(box->top + fi.ascent);
  for (const std::string& line : tbtheme::Wrap(s, box->right - box->left)) {
    const SInt16 w = TextWidth(line.data(), 0, SInt16(line.size()));
    SInt16 h = box->left;
    if (just == teCenter) h = SInt16(box->left + (box->right - box->left - w) / 2);
    if (just == teFlushRight) h = SInt16(box->right - w);
    MoveTo(h, v);
    DrawText(line.data(), 0, SInt16(line.size()));
    // Steps one full line down. From top 0, ascent 9, descent 3 and leading 1 put baselines at 9,
    // 22 and 35; lines below the box are clipped away.
    v = SInt16(v + fi.ascent + fi.descent + fi.leading);
  }
  SetClip(clip);
  DisposeRgn(clip);
  DisposeRgn(inside);
}
