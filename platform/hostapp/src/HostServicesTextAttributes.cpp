// Host services of the text view: the selection of a story, the character
// attributes of the selection (read by selector, set by code), the
// paragraph formats of the selected paragraphs (read and set by selector),
// the text refresh, the caret and single characters of a story.
//
// Character attributes set on a selection split the story's runs at the
// selection's ends; a selection that is an insertion point changes no
// text.  Paragraph formats apply to every paragraph the selection touches.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "HostState.h"

namespace hostapp {

namespace {

// Reads and changes the formatting of a story found through its text handle. Character attributes
// lie in runs whose lengths cover the text in order, so a change splits the runs at the selection,
// edits those inside and merges equal neighbours again. Paragraph formats lie in a map by
// paragraph index that holds only formats other than the default. SetSelection has to come before
// the character attribute calls, which work on the stored selection, whereas the paragraph calls
// take positions as arguments. Edits to text or formats mark the document changed; moving the
// selection does not.
constexpr SInt32 kParamErr = -50;
constexpr SInt32 kNotFound = -1;

// Null means an unknown handle, document or story. *doc and *docID are written once the handle is
// known, even if the story is then missing.
Story* StoryOfText(QZHost& h, Handle text, Document** doc = nullptr, SInt16* docID = nullptr) {
  auto it = h.state().texts.find(text);
  if (it == h.state().texts.end()) return nullptr;
  Document* d = h.DocumentByID(it->second.doc);
  if (doc) *doc = d;
  if (docID) *docID = it->second.doc;
  return d ? d->FindStory(it->second.story) : nullptr;
}

// The run that holds position `at` (the last run for the story's end).
const StyleRun* RunAt(const Story& s, SInt32 at) {
  SInt32 p = 0;
  for (const StyleRun& r : s.runs) {
    // A run holds its start but not its end: with lengths 3 and 2, position 3 is in the second
    // run. Position 5 is in neither and falls through to the last run.
    if (at < p + r.length) return &r;
    p += r.length;
  }
  return s.runs.empty() ? nullptr : &s.runs.back();
}

// The attributes of the selection: those of its first character, or for an
// insertion point those of the character before it.
StyleRun SelectionRun(const Story& s) {
  SInt32 at = s.selStart;
  // After a run of 3 characters a caret at 3 steps back to 2 and so takes that run's attributes,
  // not those of the next. At 0 there is nothing before it, and the first run counts.
  if (s.selStart == s.selEnd && at > 0) --at;
  const StyleRun* r = RunAt(s, at);
  return r ? *r : StyleRun{};
}

// Splits the runs so that `at` begins a run.
void SplitAt(Story& s, SInt32 at) {
  SInt32 p = 0;
  for (size_t i = 0; i < s.runs.size(); ++i) {
    const SInt32 end = p + s.runs[i].length;
    // Strictly inside only: a position at a run's edge needs no split, and splitting there would
    // make an empty run. A run of 5 split at 2 becomes 2 and 3.
    if (at > p && at < end) {
      StyleRun tail = s.runs[i];
      s.runs[i].length = at - p;
      tail.length = end - at;
      // Inserting shifts the runs in the vector, so the loop must not go on; no other run can hold
      // the position anyway.
      s.runs.insert(s.runs.begin() + std::ptrdiff_t(i) + 1, tail);
      return;
    }
    p = end;
  }
}

// Joins neighbouring runs of equal attributes.
void Merge(Story& s) {
  std::vector<StyleRun> out;
  for (const StyleRun& r : s.runs) {
    // Empty runs are dropped, except when the story has just one run, which keeps its attributes.
    if (r.length == 0 && s.runs.size() > 1) continue;
    if (!out.empty()) {
      // Lengths are cleared in copies, so that only the attributes decide whether two runs are
      // equal.
      StyleRun a = out.back(), b = r;
      a.length = b.length = 0;
      if (a == b) {
        out.back().length += r.length;
        continue;
      }
    }
    out.push_back(r);
  }
  // If all runs were empty, the first is kept, so a story emptied by DeleteChars still has
  // attributes for text put in later.
  if (out.empty() && !s.runs.empty()) out.push_back(s.runs.front());
  s.runs = out;
}

// ---- selection ----------------------------------------------------------------------

SInt32 SetSelection(QZHost& h, Handle text, SInt32 start, SInt32 end, UInt8) {
  Story* s = StoryOfText(h, text);
  if (s == nullptr) return kNotFound;
  const SInt32 n = SInt32(s->text.size());
  s->selStart = std::clamp(start, SInt32(0), n);
  // The end is limited by the start just stored, so the order of these two lines matters. In a
  // story of 10, a call with 8 and 3 gives an insertion point at 8.
  s->selEnd = std::clamp(end, s->selStart, n);
  return 0;
}

// ---- character attributes -------------------------------------------------------------

SInt32 CharAttribute(QZHost& h, Handle text, SInt16 selector, txtattrib* record, UInt8) {
  // The result is the attribute itself and not an error code, so an unknown handle or selector
  // gives 0, which callers cannot tell from a real 0.
  Story* s = StoryOfText(h, text);
  if (s == nullptr) return 0;
  const StyleRun r = SelectionRun(*s);
  txtattrib a;
  // Going through the record gives the same font ids and fixed values as TextAttributes returns.
  FillTextRecord(h, r, &a);
  switch (selector) {
    case 0:
      if (record) *record = a;
      return 0;
    case 1: return a.font;
    case 2: return a.face;
    case 3: return a.size;
    case 5: return a.color;
    case 7: return a.shade;
    case 8: return a.kern;
    case 9: return a.track;
    case 10: return a.baseline;
    default: return 0;
  }
}

SInt32 SetCharAttribute(QZHost& h, Handle text, SInt16 code, SInt32 value) {
  Document* d = nullptr;
  Story* s = StoryOfText(h, text, &d);
  if (s == nullptr) return kNotFound;
  // Two ranges of negative codes name the same attributes: -3 and -103 both give 3. Positive codes
  // and -100 match no case below and are turned down.
  const SInt32 attribute = code <= -100 ? -code - 100 : -code;
  // Check the value before the text changes.
  switch (attribute) {
    case 1:
      // Only ids already handed out by HostFontID are accepted, so the index value - 1000 used
      // further down stays within the font list.
      if (value < 1000 || value >= 1000 + SInt32(h.state().fonts.size())) return kParamErr;
      break;
    case 2:
      if (value < 0 || value > 0xFFFF) return kParamErr;
      break;
    case 3:
      if (FromFixed(value) < 0.1 || FromFixed(value) > 1000) return kParamErr;
      break;
    // Both codes set the one scale field, and scaleVertical tells its direction, so setting one
    // replaces the other. The limits are 1 and 1000 percent.
    case 4:
    case 13:
      if (FromFixed(value) < 0.01 || FromFixed(value) > 10) return kParamErr;
      break;
    case 5:
      if (!d->FindColour(SInt16(value))) return kParamErr;
      break;
    case 7:
      // Shade is a fixed fraction, and 0x10000 is 1.0.
      if (value < 0 || value > 0x10000) return kParamErr;
      break;
    case 8:
    case 9:
    case 10:
      break;
    default:
      return kParamErr;
  }
  // Comes after the checks, so a bad value is reported even for an insertion point.
  if (s->selStart == s->selEnd) return 0;
  // After both splits each run lies wholly inside or outside the selection, which the test in the
  // loop relies on. A run of 10 with 2 to 6 selected becomes 2, 4 and 4, and only the middle one
  // changes.
  SplitAt(*s, s->selStart);
  SplitAt(*s, s->selEnd);
  SInt32 p = 0;
  for (StyleRun& r : s->runs) {
    const SInt32 end = p + r.length;
    if (p >= s->selStart && end <= s->selEnd && r.length > 0) {
      switch (attribute) {
        case 1: r.font = h.state().fonts[size_t(value - 1000)]; break;
        case 2: r.face = UInt16(value); break;
        case 3: r.size = FromFixed(value); break;
        case 4: r.scale = FromFixed(value); r.scaleVertical = false; break;
        case 13: r.scale = FromFixed(value); r.scaleVertical = true; break;
        case 5: r.paint.color = SInt16(value); break;
        case 7: r.paint.shade = FromFixed(value); break;
        case 8: r.kern = FromFixed(value); break;
        case 9: r.track = FromFixed(value); break;
        case 10: r.baseline = FromFixed(value); break;
      }
    }
    p = end;
  }
  // Takes back splits that made no difference, for example when the value set was already there;
  // otherwise the runs would pile up with every call.
  Merge(*s);
  d->MarkChanged(3);
  return 0;
}

// ---- paragraph formats -------------------------------------------------------------

bool EndsParagraph(char16_t c) { return c == u'\r' || c == u'\n'; }

// The index of the paragraph that holds position `at`.
SInt32 ParagraphAt(const Story& s, SInt32 at) {
  // Counts the paragraph ends before the position, so an ending character belongs to the paragraph
  // it closes. In "ab\rcd" position 2 is in paragraph 0 and 3 in paragraph 1. A return followed by
  // a line feed counts as two ends, as it does in FillRuns.
  SInt32 index = 0;
  const SInt32 n = std::min<SInt32>(at, SInt32(s.text.size()));
  for (SInt32 i = 0; i < n; ++i)
    if (EndsParagraph(s.text[size_t(i)])) ++index;
  return index;
}

ParaFormat FormatOf(const Story& s, SInt32 index) {
  // No entry means the default format; SetParaFormat keeps to this by erasing entries that become
  // default.
  auto it = s.paragraphs.find(index);
  return it == s.paragraphs.end() ? ParaFormat{} : it->second;
}

// A raw 1, not the fixed 1.0, which would be 65536.
Fixed Flag(bool b) { return b ? 1 : 0; }

// The value of a paragraph selector; false for a selector the host does not
// have.
bool ParaValue(const ParaFormat& f, SInt32 selector, SInt32* value) {
  // Flags, drop cap counts and styles are plain integers, the other values 16.16 fixed. Selectors
  // 39 to 45 repeat for the lower rule what 32 to 38 are for the upper one. SetParaValue has the
  // same set of selectors, and the two should be changed together.
  switch (selector) {
    case 3: *value = Flag(f.autoLeading); return true;
    case 6: *value = Flag(f.above.on); return true;
    case 7: *value = Flag(f.below.on); return true;
    case 10: *value = Flag(f.above.positionFlag); return true;
    case 11: *value = Flag(f.below.positionFlag); return true;
    case 19: *value = f.dropCapLines; return true;
    case 20: *value = f.dropCapChars; return true;
    case 26: *value = ToFixed(f.leftIndent); return true;
    case 27: *value = ToFixed(f.firstIndent); return true;
    case 28: *value = ToFixed(f.rightIndent); return true;
    case 29: *value = ToFixed(f.leading); return true;
    case 30: *value = ToFixed(f.spaceBefore); return true;
    case 31: *value = ToFixed(f.spaceAfter); return true;
    case 32: *value = ToFixed(f.above.weight); return true;
    case 33: *value = f.above.style; return true;
    case 35: *value = ToFixed(f.above.shade); return true;
    case 36: *value = ToFixed(f.above.left); return true;
    case 37: *value = ToFixed(f.above.right); return true;
    case 38: *value = ToFixed(f.above.position); return true;
    case 39: *value = ToFixed(f.below.weight); return true;
    case 40: *value = f.below.style; return true;
    case 42: *value = ToFixed(f.below.shade); return true;
    case 43: *value = ToFixed(f.below.left); return true;
    case 44: *value = ToFixed(f.below.right); return true;
    case 45: *value = ToFixed(f.below.position); return true;
    default: return false;
  }
}

// Sets a paragraph selector; false for an unknown selector or a value out
// of the host's range (nothing changes then).
bool SetParaValue(ParaFormat& f, SInt32 selector, SInt32 value) {
  // Only the measures use this fixed reading; flags, counts and styles take the raw value.
  const double v = FromFixed(value);
  auto measure = [&](double& field, double low, double high) {
    // Both limits are allowed, and the field is written only after the test. A weight of 2 points
    // arrives as 131072 and is stored as 2.0.
    if (v < low || v > high) return false;
    field = v;
    return true;
  };
  switch (selector) {
    case 3: f.autoLeading = value != 0; return true;
    case 6: f.above.on = value != 0; return true;
    case 7: f.below.on = value != 0; return true;
    case 10: f.above.positionFlag = value != 0; return true;
    case 11: f.below.positionFlag = value != 0; return true;
    case 19:
      if (value < 0 || value > 16) return false;
      f.dropCapLines = value;
      return true;
    case 20:
      if (value < 0 || value > 127) return false;
      f.dropCapChars = value;
      return true;
    case 26: return measure(f.leftIndent, -1000, 1000);
    case 27: return measure(f.firstIndent, -1000, 1000);
    case 28: return measure(f.rightIndent, -1000, 1000);
    case 29: return measure(f.leading, -1000, 1000);
    case 30: return measure(f.spaceBefore, 0, 1000);
    case 31: return measure(f.spaceAfter, 0, 1000);
    case 32: return measure(f.above.weight, 0, 864);
    case 33:
      // The upper limit is the largest SInt16, so the cast below loses nothing.
      if (value < 0 || value > 0x7FFF) return false;
      f.above.style = SInt16(value);
      return true;
    case 35: return measure(f.above.shade, 0, 1);
    case 36: return measure(f.above.left, -1000, 1000);
    case 37: return measure(f.above.right, -1000, 1000);
    case 38: return measure(f.above.position, -1000, 1000);
    case 39: return measure(f.below.weight, 0, 864);
    case 40:
      if (value < 0 || value > 0x7FFF) return false;
      f.below.style = SInt16(value);
      return true;
    case 42: return measure(f.below.shade, 0, 1);
    case 43: return measure(f.below.left, -1000, 1000);
    case 44: return measure(f.below.right, -1000, 1000);
    case 45: return measure(f.below.position, -1000, 1000);
    default: return false;
  }
}

// getparafmt: the value of a selector for the paragraph that holds the
// selection's start.
SInt32 GetParaFormat(QZHost& h, Handle text, SInt32 first, SInt32, SInt32 selector, paraattrib* out,
                     SInt32* result) {
  Story* s = StoryOfText(h, text);
  if (s == nullptr) return kNotFound;
  // The paragraph comes from the position passed in, not from the story's stored selection.
  const ParaFormat f = FormatOf(*s, ParagraphAt(*s, first));
  // The record is filled before the selector is looked at, so a caller gets it even when the
  // selector is unknown and the call returns kParamErr.
  if (out) FillParaRecord(f, out);
  SInt32 value = 0;
  if (!ParaValue(f, selector, &value)) return kParamErr;
  if (result) *result = value;
  return 0;
}

// setparafmt: sets a selector on every paragraph from the one holding the
// selection's start to the one holding its end.
SInt32 SetParaFormat(QZHost& h, Handle text, SInt32 first, SInt32 second, SInt32 selector, SInt32 value,
                     paraspec*) {
  Document* d = nullptr;
  Story* s = StoryOfText(h, text, &d);
  if (s == nullptr) return kNotFound;
  const SInt32 from = ParagraphAt(*s, first);
  // Both bounds are included, so a range ending right at the start of a paragraph touches that one
  // too: 0 to 3 in "ab\rcd" sets paragraphs 0 and 1. If second lies before first, only the
  // paragraph of first is set.
  const SInt32 to = std::max(from, ParagraphAt(*s, std::max(first, second)));
  // Changes go into a copy, so a refused selector or value leaves the story as it was.
  std::map<SInt32, ParaFormat> next = s->paragraphs;
  for (SInt32 i = from; i <= to; ++i) {
    ParaFormat f = FormatOf(*s, i);
    if (!SetParaValue(f, selector, value)) return kParamErr;
    // Storing a default format would make two equal stories differ in their maps, and the
    // comparison below would then report a change where there is none.
    if (f == ParaFormat{}) next.erase(i);
    else next[i] = f;
  }
  // Setting what is already set does not mark the document changed.
  if (next != s->paragraphs) {
    s->paragraphs = next;
    d->MarkChanged(3);
  }
  return 0;
}

// ---- refresh, caret, characters ----------------------------------------------------

SInt32 RefreshText(QZHost&, SInt32) { return 0; }

// Reads the flag that BlinkCaret flips.
SInt32 CaretVisible(QZHost& h, UInt8* shown) {
  if (shown == nullptr) return kParamErr;
  *shown = h.state().caretShown ? 1 : 0;
  return 0;
}

SInt16 CharAt(QZHost& h, Handle text, SInt32 position) {
  Story* s = StoryOfText(h, text);
  if (s == nullptr || position < 0 || position >= SInt32(s->text.size())) return 0;
  // Units from 0x8000 up come back negative and must be cast to an unsigned 16-bit value. 0 also
  // stands for an unknown text or a position outside it.
  return SInt16(s->text[size_t(position)]);
}

SInt32 DeleteChars(QZHost& h, Handle text, SInt32 start, SInt32 end) {
  Document* d = nullptr;
  Story* s = StoryOfText(h, text, &d);
  if (s == nullptr) return kNotFound;
  const SInt32 n = SInt32(s->text.size());
  if (start < 0 || end > n || start > end) return kParamErr;
  if (start == end) return 0;
  s->text.erase(size_t(start), size_t(end - start));
  // Runs lose what they held of the range.
  SInt32 p = 0;
  for (StyleRun& r : s->runs) {
    const SInt32 runEnd = p + r.length;
    // The overlap of the run with the deleted range, or 0 if they do not meet. Deleting 2 to 6
    // from runs of 4 and 4 cuts 2 from each.
    const SInt32 cut = std::max<SInt32>(0, std::min(runEnd, end) - std::max(p, start));
    // p moves on by the old length, because start and end are positions in the text before the
    // deletion.
    p = runEnd;
    r.length -= cut;
  }
  Merge(*s);
  // Positions behind the range move back by its length, and those inside it fall to its start.
  // After deleting 2 to 6, 8 becomes 4, 4 becomes 2 and 1 stays.
  auto shift = [&](SInt32 v) { return v <= start ? v : v >= end ? v - (end - start) : start; };
  s->selStart = shift(s->selStart);
  s->selEnd = shift(s->selEnd);
  d->MarkChanged(3);
  return 0;
}

}  // namespace

UInt32 ParaFormatID(QZHost& h, SInt16 doc, const ParaFormat& format) {
  auto& list = h.state().paraFormats[doc];
  // Puts the default format first, so that it has id 1 whichever format is asked for first. Later
  // formats go to the end, which keeps ids already given out valid.
  if (list.empty()) list.push_back(ParaFormat{});
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == format) return UInt32(i + 1);
  list.push_back(format);
  return UInt32(list.size());
}

void FillParaRecord(const ParaFormat& f, paraattrib* out) {
  *out = paraattrib{};
  // The three switches share one flag field, each with its own bit, so they are added with |= to
  // the cleared record. Drop cap counts and position flags are not written here; they are read
  // through ParaValue.
  if (f.autoLeading) out->flags0 |= 0x04;
  if (f.above.on) out->flags0 |= 0x20;
  if (f.below.on) out->flags0 |= 0x40;
  out->leftindent = ToFixed(f.leftIndent);
  out->firstindent = ToFixed(f.firstIndent);
  out->rightindent = ToFixed(f.rightIndent);
  out->leading = ToFixed(f.leading);
  out->spacebefore = ToFixed(f.spaceBefore);
  out->spaceafter = ToFixed(f.spaceAfter);
  out->aboveweight = ToFixed(f.above.weight);
  out->abovestyle = f.above.style;
  out->aboveshade = ToFixed(f.above.shade);
  out->abovecolor = f.above.color;
  out->aboveleft = ToFixed(f.above.left);
  out->aboveright = ToFixed(f.above.right);
  out->aboveposition = ToFixed(f.above.position);
  out->belowweight = ToFixed(f.below.weight);
  out->belowstyle = f.below.style;
  out->belowshade = ToFixed(f.below.shade);
  out->belowcolor = f.below.color;
  out->belowleft = ToFixed(f.below.left);
  out->belowright = ToFixed(f.below.right);
  out->belowposition = ToFixed(f.below.position);
}

// The text view's functions join the table here, separately from those of AddTextServices. Both
// groups work on the same text handles and the same caret flag in the host state.
void AddTextAttributeServices(ServiceTable& t) {
  using namespace qzslot;
  t.Add<getsettext10_setselection, SetSelection>();
  t.Add<getsettext13_charattr, CharAttribute>();
  t.Add<getsettext15_setcharattr, SetCharAttribute>();
  t.Add<getsettext19_getparafmt, GetParaFormat>();
  t.Add<getsettext20_setparafmt, SetParaFormat>();
  t.Add<text4_refresh, RefreshText>();
  t.Add<cursor6_caretvisible, CaretVisible>();
  t.Add<hidden1_charat, CharAt>();
  t.Add<hidden3_delete, DeleteChars>();
}

}  // namespace hostapp
