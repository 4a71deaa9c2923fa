// The text view: the story of a text box through the host's text services.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/DrawingGuards.h"
#include "host/QZBoxLists.h"
#include "host/QZBoxes.h"
#include "host/QZCall.h"
#include "host/QZColours.h"
#include "host/QZDocuments.h"
#include "host/QZGuards.h"
#include "host/QZPages.h"
#include "host/QZGeometry.h"
#include "host/QZHelpers.h"
#include "host/QZText.h"
#include "module/pageitems/IGenericPageItem.h"
#include "module/pageitems/ITextPageItem.h"
#include "module/pageitems/PageItemRecord.h"
#include "module/pageitems/CZVGPageItem.h"
#include "toolbox/Memory.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/OSUtils.h"


namespace {

// Whether the run [runStart, runEnd) overlaps the range [start, end); an
// empty range overlaps the run that holds its position.
bool RunIsInRange(SInt32 runStart, SInt32 runEnd, SInt32 start, SInt32 end) {
  // A range is half open. With range [5, 5), the run [0, 5) fails since 5 < 5 is false, while [5,
  // 9) passes since 5 < 9. An empty range where the last run ends therefore overlaps none.
  if (runStart > start) return runStart < end;
  return start < runEnd;
}

// The runs of a story as (attribute id, start, end), from a new handle the
// host fills; false when no handle can be had.
template <class Slot>
bool ReadRuns(Handle text, std::vector<std::tuple<UInt32, SInt32, SInt32>>& out) {
  // The host takes the handle by address and may swap it, so h is read back from runs after the
  // call, and that one is disposed. A true answer means a handle was had; out may still be empty,
  // as when the host leaves a null handle.
  Handle h = NewHandle(0);
  if (h == nullptr) return false;
  UInt32 count = 0;
  txtrec** runs = reinterpret_cast<txtrec**>(h);
  QZCall<Slot>(text, &count, &runs);
  h = reinterpret_cast<Handle>(runs);
  if (h != nullptr && *h != nullptr) {
    const Size available = GetHandleSize(h) / Size(sizeof(txtrec));
    // The host's count is capped by the number of whole records the handle really holds, so a
    // larger count cannot make the loop read past the block.
    const Size n = std::min<Size>(Size(count), available);
    SInt32 p = 0;
    for (Size i = 0; i < n; ++i) {
      txtrec r;
      std::memcpy(&r, *h + i * Size(sizeof(txtrec)), sizeof r);
      // Records carry lengths, not positions, so the starts are summed up: lengths 4 and 3 give
      // [0, 4) and [4, 7). The sum is done unsigned because signed overflow would be undefined.
      const SInt32 end = SInt32(UInt32(p) + UInt32(r.length));
      out.emplace_back(r.attrib, p, end);
      p = end;
    }
  }
  if (h != nullptr) DisposeHandle(h);
  return true;
}

}  // namespace

// Just the item is stored here. The text handle is fetched later, by the first call that needs it.
CZVGTextPageItem::CZVGTextPageItem(const IGenericPageItem* item) : mPageItem(item) {}

CZVGTextPageItem::~CZVGTextPageItem() = default;

TStyleAttribute CZVGTextPageItem::ToStyleAttribute(const txtattrib& a) {
  TStyleAttribute s;
  s.font = a.font;
  s.face = a.face;
  s.color = a.color;
  s.size = Fix2X(a.size);
  // The record has one scale and a flag bit naming its axis; the other axis is taken as 1.0. A
  // scale of 0x8000 with bit 0 set gives hscale 1.0 and vscale 0.5, without it hscale 0.5 and
  // vscale 1.0.
  const bool vertical = (a.scaleflags & 1) != 0;
  s.hscale = vertical ? 1.0 : Fix2X(a.scale);
  s.vscale = vertical ? Fix2X(a.scale) : 1.0;
  s.shade = Fix2X(a.shade);
  s.kern = Fix2X(a.kern);
  s.track = Fix2X(a.track);
  s.baselineShift = Fix2X(a.baseline);
  return s;
}

namespace {

TParaAttribute ToParaAttribute(const paraattrib& a, SInt16 value) {
  TParaAttribute p;
  // The value from getpattribs is carried along as it came, next to the decoded fields; the other
  // fields come from the record.
  p.hostValue = value;
  p.paraWord = a.paraword;
  std::memcpy(p.paraBytes, a.bytes3, 3);
  p.leftIndent = Fix2X(a.leftindent);
  p.rightIndent = Fix2X(a.rightindent);
  p.firstIndent = Fix2X(a.firstindent);
  p.leading = Fix2X(a.leading);
  p.spaceBefore = Fix2X(a.spacebefore);
  p.spaceAfter = Fix2X(a.spaceafter);
  // The switches sit in two flag bytes and both rules draw on both. With flags0 = 0x24,
  // autoLeading and ruleAboveOn are set, and ruleBelowOn is not.
  p.autoLeading = (a.flags0 & 0x04) != 0;
  p.ruleAboveStyle = a.abovestyle;
  p.ruleAboveColor = a.abovecolor;
  p.ruleAboveOn = (a.flags0 & 0x20) != 0;
  p.ruleAboveOption1 = (a.flags1 & 0x08) != 0;
  // Either of two bits, one from each flag byte, turns this option on, so the host's two cases
  // cannot be told apart from the result. The matching option of the rule below also merges two
  // bits, both from flags1.
  p.ruleAboveOption2 = (a.flags0 & 0x80) != 0 || (a.flags1 & 0x01) != 0;
  p.ruleAboveLeft = Fix2X(a.aboveleft);
  p.ruleAboveRight = Fix2X(a.aboveright);
  p.ruleAboveWeight = Fix2X(a.aboveweight);
  p.ruleAbovePosition = Fix2X(a.aboveposition);
  p.ruleAboveShade = Fix2X(a.aboveshade);
  p.ruleBelowStyle = a.belowstyle;
  p.ruleBelowColor = a.belowcolor;
  p.ruleBelowOn = (a.flags0 & 0x40) != 0;
  p.ruleBelowOption1 = (a.flags1 & 0x10) != 0;
  p.ruleBelowOption2 = (a.flags1 & 0x06) != 0;
  p.ruleBelowLeft = Fix2X(a.belowleft);
  p.ruleBelowRight = Fix2X(a.belowright);
  p.ruleBelowWeight = Fix2X(a.belowweight);
  p.ruleBelowPosition = Fix2X(a.belowposition);
  p.ruleBelowShade = Fix2X(a.belowshade);
  return p;
}

}  // namespace

// ---- link chain ------------------------------------------------------------------

SInt32 CZVGTextPageItem::GetNextLinkInChain() const { return QZCall<qzslot::qzbox10_nextlink>(mPageItem->GetID()); }
SInt32 CZVGTextPageItem::GetPreviousLinkInChain() const {
  return QZCall<qzslot::qzbox9_prevlink>(mPageItem->GetID());
}
// A link id of 0 stands for no neighbour, so a box counts as linked when it has a neighbour on at
// least one side.
bool CZVGTextPageItem::IsLinked() const { return GetNextLinkInChain() != 0 || GetPreviousLinkInChain() != 0; }
// A box outside a chain has no next link either and so answers true; pair this with IsLinked to
// tell the two cases apart.
bool CZVGTextPageItem::IsLastLinkInChain() const { return GetNextLinkInChain() == 0; }

SInt32 CZVGTextPageItem::GetTopLinkInChain() const {
  SInt32 box = mPageItem->GetID();
  // A chain longer than any host allows cannot hold the walk.
  for (SInt32 steps = 0; steps < 100000; ++steps) {
    const SInt32 previous = QZCall<qzslot::qzbox9_prevlink>(box);
    // The walk ends at a box with no previous link or one that names itself. An unlinked box is
    // thus its own top. A loop of several boxes ends through the step limit, with whichever box
    // was reached then.
    if (previous == 0 || previous == box) break;
    box = previous;
  }
  return box;
}

// ---- text and selection ---------------------------------------------------------------

Handle CZVGTextPageItem::GetXEHandle() const {
  // The handle is cached in the view and asked for while it is still null. GetTextLength,
  // GetSelection and GetVisibleAnchoredBoxes replace it whenever the host gives them a handle, so
  // calling one of them first brings the cache up to date. The answer stays null if the host
  // supplies none.
  if (mTextHandle == nullptr) {
    SInt32 start = 0, end = 0, length = 0;
    QZCall<qzslot::getsettext1_story>(mPageItem->GetID(), &mTextHandle, &start, &end, &length);
  }
  return mTextHandle;
}

SInt32 CZVGTextPageItem::GetTextLength() const {
  Handle text = nullptr;
  SInt32 start = 0, end = 0, length = 0;
  // A nonzero answer is taken as an empty story, and the cached handle is left as it was.
  if (QZCall<qzslot::getsettext1_story>(mPageItem->GetID(), &text, &start, &end, &length) != 0) return 0;
  if (text != nullptr) mTextHandle = text;
  return length < 0 ? 0 : length;
}

bool CZVGTextPageItem::ContainsText() const { return GetTextLength() > 0; }

void CZVGTextPageItem::GetSelection(SInt32& start, SInt32& end) const {
  Handle text = nullptr;
  SInt32 length = 0;
  // Both outputs are zeroed before the call, so a host that writes nothing leaves an insertion
  // point at 0 rather than the caller's old values.
  start = end = 0;
  QZCall<qzslot::getsettext1_story>(mPageItem->GetID(), &text, &start, &end, &length);
  if (text != nullptr) mTextHandle = text;
}

void CZVGTextPageItem::ValidateRange(SInt32& start, SInt32& end) const {
  // A negative end means the end of the story, a negative start its beginning. For a length of
  // 100, (-5, -1) becomes (0, 100) and (120, 30) becomes (100, 100). Reading the length also
  // refreshes the cached text handle, which the run methods then use.
  const SInt32 n = GetTextLength();
  start = start < 0 ? 0 : std::min(start, n);
  end = end < 0 ? n : std::min(end, n);
  end = std::max(start, end);
}

// ---- runs --------------------------------------------------------------------------

void CZVGTextPageItem::GetStyleRuns(std::vector<TStyleRun>& out, SInt32 start, SInt32 end) const {
  out.clear();
  ValidateRange(start, end);
  if (start == end) {
    // The attributes of the current selection (not of the given position),
    // as the host answers them for an insertion point.
    txtattrib a;
    std::memset(&a, 0, sizeof a);
    // Selector 0 asks for the whole record instead of a single value. The last argument is 1, as
    // CharAttribute passes it when the selection is empty.
    QZCall<qzslot::getsettext13_charattr>(GetXEHandle(), SInt16(0), &a, UInt8(1));
    TStyleRun run;
    static_cast<TStyleAttribute&>(run) = ToStyleAttribute(a);
    run.start = start;
    run.end = end;
    out.push_back(run);
    return;
  }
  std::vector<std::tuple<UInt32, SInt32, SInt32>> runs;
  // Without a handle the list stays empty, since it was cleared at the start.
  if (!ReadRuns<qzslot::getsettext26_styleruns>(GetXEHandle(), runs)) return;
  for (const auto& [attrib, runStart, runEnd] : runs) {
    if (!RunIsInRange(runStart, runEnd, start, end)) continue;
    txtattrib a;
    // Zeroing first means that a field the host does not write reads as 0 and not as leftover
    // stack contents.
    std::memset(&a, 0, sizeof a);
    SInt16 value = 0;
    gettattribs(attrib, &a, &value);
    TStyleRun run;
    static_cast<TStyleAttribute&>(run) = ToStyleAttribute(a);
    // The run keeps its full bounds and is not cut to the asked range: asking for [5, 6) inside a
    // run [0, 20) reports 0 and 20.
    run.start = runStart;
    run.end = runEnd;
    out.push_back(run);
  }
}

void CZVGTextPageItem::GetParaRuns(std::vector<TParaRun>& out, SInt32 start, SInt32 end) const {
  out.clear();
  // Unlike GetStyleRuns there is no special case for an empty range: it yields the run that holds
  // the position, or no run when the position lies at the end of the last one.
  ValidateRange(start, end);
  std::vector<std::tuple<UInt32, SInt32, SInt32>> runs;
  if (!ReadRuns<qzslot::getsettext28_pararuns>(GetXEHandle(), runs)) return;
  for (const auto& [attrib, runStart, runEnd] : runs) {
    if (!RunIsInRange(runStart, runEnd, start, end)) continue;
    paraattrib a;
    std::memset(&a, 0, sizeof a);
    SInt16 value = 0;
    getpattribs(attrib, &a, &value);
    TParaRun run;
    static_cast<TParaAttribute&>(run) = ToParaAttribute(a, value);
    run.start = runStart;
    run.end = runEnd;
    out.push_back(run);
  }
}

SInt32 CZVGTextPageItem::GetStyleRunCount(SInt32 start, SInt32 end) const {
  ValidateRange(start, end);
  // One matches the single run GetStyleRuns makes for an empty range. For other ranges the same
  // overlap test is used, so the count agrees with the list. When no handle can be had the answer
  // is 1 here, but 0 in GetParaRunCount.
  if (start == end) return 1;
  std::vector<std::tuple<UInt32, SInt32, SInt32>> runs;
  if (!ReadRuns<qzslot::getsettext26_styleruns>(GetXEHandle(), runs)) return 1;
  SInt32 n = 0;
  for (const auto& [attrib, runStart, runEnd] : runs)
    if (RunIsInRange(runStart, runEnd, start, end)) ++n;
  return n;
}

SInt32 CZVGTextPageItem::GetParaRunCount(SInt32 start, SInt32 end) const {
  ValidateRange(start, end);
  std::vector<std::tuple<UInt32, SInt32, SInt32>> runs;
  if (!ReadRuns<qzslot::getsettext28_pararuns>(GetXEHandle(), runs)) return 0;
  SInt32 n = 0;
  for (const auto& [attrib, runStart, runEnd] : runs)
    if (RunIsInRange(runStart, runEnd, start, end)) ++n;
  return n;
}

double CZVGTextPageItem::FindLargestFontSize(SInt32 start, SInt32 end) const {
  std::vector<TStyleRun> runs;
  // Whole runs are looked at, so a run that just touches the range counts with its size. Sizes 9,
  // 24 and 12 give 24, no runs give 0. An empty range answers for the current selection.
  GetStyleRuns(runs, start, end);
  double largest = 0.0;
  for (const TStyleRun& r : runs) largest = std::max(largest, r.size);
  return largest;
}

// ---- columns and insets ------------------------------------------------------------

namespace {

// The scratch box record of this unit.
BOX gLocalBox;

}  // namespace

SInt32 CZVGTextPageItem::GetColumnCount() const {
  // The box accessors share gLocalBox as their buffer, so two records on it must not be in use at
  // once. A value has to be copied out, as this return does, before another accessor is called.
  pageitems::CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  return r->text.columns;
}

SInt16 CZVGTextPageItem::SetColumnCount(SInt32 count, bool redraw) const {
  pageitems::CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  // An unchanged count returns 0 without a write, the same answer as the other record setters give
  // for no change. The field is one byte, so the caller must pass a count from 0 to 255.
  if (SInt32(r->text.columns) == count) return 0;
  r->text.columns = UInt8(count);
  return r.Write(redraw);
}

double CZVGTextPageItem::GetGutterWidth() const {
  pageitems::CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  return Fix2X(r->text.gutter);
}

SInt16 CZVGTextPageItem::SetGutterWidth(double width, bool redraw) const {
  // The width is brought to 16.16 before the compare, so a difference too small to be stored
  // counts as no change and causes no write.
  const Fixed f = pageitems::DoubleToFixed(width);
  pageitems::CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  if (r->text.gutter == f) return 0;
  r->text.gutter = f;
  return r.Write(redraw);
}

double CZVGTextPageItem::GetColumnWidth() const {
  // Insets, column count and gutter are read one after the other, each through its own short use
  // of the box record.
  CRect insets;
  GetTextInsets(insets);
  const SInt32 columns = GetColumnCount();
  // A record without columns has the whole width as its one column.
  const double n = columns > 0 ? double(columns) : 1.0;
  // There is one gutter fewer than columns. A width of 300 with insets of 10 on both sides, 3
  // columns and a gutter of 20 gives (300 - 20 - 2 * 20) / 3 = 80. With one column the gutter term
  // is 0.
  return (mPageItem->GetWidth() - (insets.left + insets.right) - (n - 1) * GetGutterWidth()) / n;
}

bool CZVGTextPageItem::GetTextInsets(CRect& insets) const {
  // The rectangle starts at zero, so insets are set to zeros when the host leaves it alone. The
  // return value is the host's answer.
  fixedrect f{0, 0, 0, 0};
  const bool answer = qzutil::gettextboxinsets(mPageItem->GetID(), &f);
  qzutil::FixedRectToCRect(f, insets);
  return answer;
}

void CZVGTextPageItem::SetTextInsets(const CRect& insets) {
  CRect current;
  GetTextInsets(current);
  // Insets equal to those in force are not sent again; otherwise the four sides go to the host
  // together.
  if (!(current != insets)) return;
  fixedrect f{0, 0, 0, 0};
  qzutil::CRectToFixedRect(insets, f);
  qzutil::settextboxinsets(mPageItem->GetID(), &f);
}

// ---- text settings of the box record ----------------------------------------------

namespace {

// First-baseline minimum in bits 3 and 4 of the text flags: 1 is bit 3
// alone, 2 both bits, 3 neither.
constexpr UInt8 kMinimumBits = 0x18;
// A value other than 1 or 2 maps to no bits, the code of 3, so the caller has to reject values
// outside 1 to 3 beforehand.
UInt8 MinimumBits(SInt16 minimum) { return minimum == 1 ? 0x08 : minimum == 2 ? 0x18 : 0x00; }

// Stores a fixed field of the record when it changes; the write's answer,
// or 0 when nothing was written.
template <class Field>
SInt16 SetTextField(SInt32 box, Field field, Fixed value, bool redraw) {
  pageitems::CLocalBoxRecord r(gLocalBox, box);
  // The field is picked by a function that returns a reference into the open record. It is good
  // just while r lives, so compare, store and write happen in this scope. Values are compared as
  // stored 16.16 numbers.
  Fixed& stored = field(*r);
  if (stored == value) return 0;
  stored = value;
  return r.Write(redraw);
}

}  // namespace

double CZVGTextPageItem::GetFirstBaselineOffset() const {
  pageitems::CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  return Fix2X(r->text.firstbaseline);
}

SInt16 CZVGTextPageItem::SetFirstBaselineOffset(double offset, bool redraw) const {
  return SetTextField(mPageItem->GetID(), [](BOX& b) -> Fixed& { return b.text.firstbaseline; },
                      pageitems::DoubleToFixed(offset), redraw);
}

SInt16 CZVGTextPageItem::GetFirstBaselineMinimum() const {
  pageitems::CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  const UInt8 bits = r->text.flags392 & kMinimumBits;
  // Bit 4 alone, 0x10, matches neither test and is answered as 3, just like no bits.
  return bits == 0x08 ? 1 : bits == 0x18 ? 2 : 3;
}

SInt16 CZVGTextPageItem::SetFirstBaselineMinimum(SInt16 minimum, bool redraw) const {
  // Only 1, 2 and 3 have an encoding; anything else leaves the record alone.
  if (minimum < 1 || minimum > 3) return 0;
  pageitems::CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  const UInt8 bits = MinimumBits(minimum);
  // The raw bits are compared, not the decoded number: a record with bit 4 alone reads as 3, yet
  // setting 3 still clears the bit and writes.
  if ((r->text.flags392 & kMinimumBits) == bits) return 0;
  // The other bits of the byte must survive, since just two of the eight belong to this setting.
  // Flags 0xE9 with minimum 2 become 0xE1 after the mask and 0xF9 after the merge.
  r->text.flags392 = UInt8((r->text.flags392 & ~kMinimumBits) | bits);
  return r.Write(redraw);
}

SInt16 CZVGTextPageItem::GetVerticalAlignType() const {
  pageitems::CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  return r->text.valign;
}

SInt16 CZVGTextPageItem::SetVerticalAlignType(SInt16 type, bool redraw) const {
  pageitems::CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  // The record holds one byte, so the type is cut to its low byte before both the compare and the
  // store: 0x0102 is treated as 2.
  const UInt8 low = UInt8(UInt16(type) & 0xFFu);
  if (r->text.valign == low) return 0;
  r->text.valign = low;
  return r.Write(redraw);
}

double CZVGTextPageItem::GetVerticalAlignInterParaMax() const {
  pageitems::CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  return Fix2X(r->text.valignmax);
}

SInt16 CZVGTextPageItem::SetVerticalAlignInterParaMax(double space, bool redraw) const {
  return SetTextField(mPageItem->GetID(), [](BOX& b) -> Fixed& { return b.text.valignmax; },
                      pageitems::DoubleToFixed(space), redraw);
}

double CZVGTextPageItem::GetSkew() const {
  pageitems::CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  return Fix2X(r->text.skew);
}

SInt16 CZVGTextPageItem::SetSkew(double degrees, bool redraw) const {
  // No range is applied to the degrees here; the value is converted to 16.16 and stored as given,
  // the same as for SetAngle.
  return SetTextField(mPageItem->GetID(), [](BOX& b) -> Fixed& { return b.text.skew; },
                      pageitems::DoubleToFixed(degrees), redraw);
}

double CZVGTextPageItem::GetAngle() const {
  pageitems::CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  return Fix2X(r->text.angle);
}

SInt16 CZVGTextPageItem::SetAngle(double degrees, bool redraw) const {
  return SetTextField(mPageItem->GetID(), [](BOX& b) -> Fixed& { return b.text.angle; },
                      pageitems::DoubleToFixed(degrees), redraw);
}

// The text has no flip of its own in this view: the getters answer false, and the setters ignore
// their arguments and return 0, as a setter does that has nothing to write.
bool CZVGTextPageItem::GetFlipHorizontal() const { return false; }
SInt16 CZVGTextPageItem::SetFlipHorizontal(bool, bool) const { return 0; }
bool CZVGTextPageItem::GetFlipVertical() const { return false; }
SInt16 CZVGTextPageItem::SetFlipVertical(bool, bool) const { return 0; }

// ---- selection and characters -------------------------------------------------------

void CZVGTextPageItem::SetSelection(SInt32 start, SInt32 end, bool redraw) {
  // The positions go to the host as given. A caller with positions that may lie outside the story
  // has to pass them through ValidateRange first.
  QZCall<qzslot::getsettext10_setselection>(GetXEHandle(), start, end, UInt8(redraw ? 1 : 0));
}

SInt32 CZVGTextPageItem::GetFirstCharPosition() const {
  Handle lines = NewHandle(0);
  // The layout call takes the id by address, so a local copy is handed over. Just the first
  // position is wanted; the line records that come with it are thrown away. The answer is 0 if the
  // host sets none.
  SInt32 box = mPageItem->GetID();
  SInt32 first = 0;
  fixedpoint origin{0, 0};
  qzgetlos(&box, &first, 0, &origin, reinterpret_cast<losrec***>(&lines));
  if (lines != nullptr) DisposeHandle(lines);
  return first;
}

SInt32 CZVGTextPageItem::GetLastCharPosition() const {
  // The answer is one past the last character. It starts as the story's length and, in a chain,
  // becomes the first position of the next box: a story of 500 with the next box starting at 320
  // gives 320. Without a valid next item or a text view for it, the length stands.
  SInt32 p = GetTextLength();
  if (p != 0 && IsLinked()) {
    const CZVGPageItem next(GetNextLinkInChain());
    if (next.IsValid()) {
      const std::unique_ptr<ITextPageItem> view = next.GetITextPageItem();
      if (view) p = view->GetFirstCharPosition();
    }
  }
  return p;
}

bool CZVGTextPageItem::GetCharacters(SInt32 start, SInt32 count, unsigned char* out) const {
  // The host answers 0 for success, which becomes true here. The caller's buffer must have room
  // for count bytes.
  return xegetchars(GetXEHandle(), start, count, out) == 0;
}

bool CZVGTextPageItem::SetCharacters(SInt32 start, SInt32 count, const unsigned char* bytes) {
  return XEPutChars(GetXEHandle(), start, count, bytes, nullptr) == 0;
}

namespace {

bool CaretShown() {
  UInt8 shown = 0;
  QZCall<qzslot::cursor6_caretvisible>(&shown);
  return shown != 0;
}

// Three codes count as a paragraph's end, so both walks in GetParagraphBounds stop at whichever
// comes first.
bool EndsParagraph(SInt16 c) { return c == 11 || c == 12 || c == 13; }

}  // namespace

void CZVGTextPageItem::RemoveCharacters(SInt32 start, SInt32 end) {
  if (start >= end) return;
  // The selection is moved to the story's start and a shown caret dealt with before the delete, so
  // neither is left on characters that are about to go. The old selection is not put back; a
  // caller that wants it must save it.
  SetSelection(0, 0, true);
  if (CaretShown()) blinkcaret(0);
  QZCall<qzslot::hidden3_delete>(GetXEHandle(), start, end);
}

void CZVGTextPageItem::GetParagraphBounds(SInt32& start, SInt32& end) const {
  // Both arguments are pure outputs: the bounds are those of the paragraphs around the current
  // selection, whatever the caller put in.
  GetSelection(start, end);
  Handle text = GetXEHandle();
  const SInt32 length = GetTextLength();
  // Start is clamped first because it is the lower limit for end; std::clamp needs its lower limit
  // not above the upper one.
  start = std::clamp(start, SInt32(0), length);
  end = std::clamp(end, start, length);
  // The walk back stops just after the previous ending character. Take five characters with code
  // 13 at position 2 and the caret at 4: start goes to 3, then 2, then back to 3, and end runs to
  // 5. The ending character itself is left out of the range.
  while (start > 0) {
    --start;
    if (EndsParagraph(QZCall<qzslot::hidden1_charat>(text, start))) {
      ++start;
      break;
    }
  }
  // The last paragraph may have no ending character: the walk stops at the
  // story's end.
  while (end < length && !EndsParagraph(QZCall<qzslot::hidden1_charat>(text, end))) ++end;
}

void CZVGTextPageItem::GetVisibleAnchoredBoxes(std::vector<SInt32>* ids) const {
  // Ids are added to whatever the list already holds; clearing it is up to the caller.
  if (ids == nullptr) return;
  const SInt32 box = mPageItem->GetID();
  Handle text = nullptr;
  SInt32 selStart = 0, selEnd = 0, length = 0;
  QZCall<qzslot::getsettext1_story>(box, &text, &selStart, &selEnd, &length);
  if (text == nullptr) return;
  mTextHandle = text;
  SInt32 p = GetFirstCharPosition();
  auto next = [&](SInt32 from) {
    SInt32 at = from;
    // Besides the host's own no, a hit before the starting position or at or past the story's
    // length counts as none. The first guard keeps the walk moving forward.
    if (findopcode(text, &at, 1, 1, nullptr, length) == 0 || at < from || at >= length) return SInt32(-1);
    return at;
  };
  p = next(p);
  // Each code takes three characters, so the walk ends within the story.
  while (p != -1) {
    const SInt32 anchored = QZCall<qzslot::anch4_anchoreditem>(text, p, box);
    // The first code whose item is missing, in another state or tied to another text box ends the
    // walk; it is not skipped. Codes come in text order from this box's first character, so later
    // ones are not looked at.
    if (anchored == 0 || qzutil::getanchorstate(anchored) != 1 || QZCall<qzslot::anch1_textbox>(anchored) != box)
      break;
    // A hidden item is left out of the list but does not stop the walk.
    if (CZVGPageItem(anchored).IsVisible()) ids->push_back(anchored);
    p = next(p + 3);
  }
}

// ---- character attributes -------------------------------------------------------------

SInt32 CZVGTextPageItem::CharAttribute(SInt16 selector, txtattrib* record) const {
  SInt32 start = 0, end = 0;
  // Reading the selection does two jobs: it refreshes the cached handle for the next line and
  // tells whether there is an insertion point, which the host is told with a 1. Selector 0 fills
  // the record; the others used here answer a value.
  GetSelection(start, end);
  return QZCall<qzslot::getsettext13_charattr>(GetXEHandle(), selector, record, UInt8(start == end ? 1 : 0));
}

SInt16 CZVGTextPageItem::SetCharAttribute(SInt16 code, SInt32 value, bool) {
  // The redraw argument is not looked at: the caller expresses it through the code, such as -3
  // with redraw and -103 without.
  return SInt16(QZCall<qzslot::getsettext15_setcharattr>(GetXEHandle(), code, value));
}

void CZVGTextPageItem::TextRefresh(bool redraw) const {
  if (redraw) QZCall<qzslot::text4_refresh>(1);
}

void CZVGTextPageItem::InvalidateItem() const {
  // Invalidating depends on the view's mInvalidate switch, apart from the redraw flag given to the
  // setters.
  if (mInvalidate) mPageItem->Invalidate(true);
}

// The selectors are the setters' codes without sign and offset: size is 3 here and -3 or -103
// there. Font and face are plain numbers, while the other values are 16.16 and pass through Fix2X.
SInt32 CZVGTextPageItem::GetTextFont() const { return CharAttribute(1, nullptr); }
SInt32 CZVGTextPageItem::GetTextFace() const { return CharAttribute(2, nullptr); }
double CZVGTextPageItem::GetTextSize() const { return Fix2X(CharAttribute(3, nullptr)); }
double CZVGTextPageItem::GetTextKern() const { return Fix2X(CharAttribute(8, nullptr)); }
double CZVGTextPageItem::GetTextTrack() const { return Fix2X(CharAttribute(9, nullptr)); }
double CZVGTextPageItem::GetTextBaseshift() const { return Fix2X(CharAttribute(10, nullptr)); }
double CZVGTextPageItem::GetTextShade() const { return Fix2X(CharAttribute(7, nullptr)); }

double CZVGTextPageItem::GetTextScale() const {
  txtattrib a;
  std::memset(&a, 0, sizeof a);
  CharAttribute(0, &a);
  // The raw scale is answered whatever its axis. For a vertical scale of 0.8 this gives 0.8,
  // GetTextHScale 1.0 and GetTextVScale 0.8.
  return Fix2X(a.scale);
}

double CZVGTextPageItem::GetTextHScale() const {
  txtattrib a;
  std::memset(&a, 0, sizeof a);
  CharAttribute(0, &a);
  return ToStyleAttribute(a).hscale;
}

double CZVGTextPageItem::GetTextVScale() const {
  txtattrib a;
  std::memset(&a, 0, sizeof a);
  CharAttribute(0, &a);
  return ToStyleAttribute(a).vscale;
}

CRGBColor CZVGTextPageItem::GetTextColor() const {
  RGBColor rgb{0, 0, 0};
  // Selector 5 answers a colour number, not a colour, so it has to be looked up. The result is
  // black if the lookup leaves the record alone.
  qzutil::getrgbfromcolor(SInt16(CharAttribute(5, nullptr)), &rgb);
  return CRGBColor(rgb.red, rgb.green, rgb.blue);
}

SInt16 CZVGTextPageItem::SetCompared(double current, double value, SInt16 redrawCode, SInt16 plainCode,
                                     bool redraw) {
  // The compare is exact, against a 16.16 value read back as a double: 12.5 over 12.5 is skipped.
  // A skipped value causes no host call and no invalidation and returns 0.
  if (current == value) return 0;
  const SInt16 answer = SetCharAttribute(redraw ? redrawCode : plainCode, pageitems::DoubleToFixed(value), redraw);
  InvalidateItem();
  return answer;
}

SInt16 CZVGTextPageItem::SetTextFont(SInt32 font, bool redraw) {
  // Font and face are sent without a compare and with the plain code in both cases; the drawing is
  // asked for separately through TextRefresh.
  const SInt16 answer = SetCharAttribute(-101, font, redraw);
  TextRefresh(redraw);
  InvalidateItem();
  return answer;
}

SInt16 CZVGTextPageItem::SetTextFace(SInt32 face, bool redraw) {
  const SInt16 answer = SetCharAttribute(-102, face, redraw);
  TextRefresh(redraw);
  InvalidateItem();
  return answer;
}

SInt16 CZVGTextPageItem::SetTextSize(double size, bool redraw) {
  // The measures go through SetCompared with a pair of codes, redraw first and plain second.
  // Swapping them would compile and turn the redraw flag round.
  return SetCompared(GetTextSize(), size, -3, -103, redraw);
}
SInt16 CZVGTextPageItem::SetTextHScale(double scale, bool redraw) {
  return SetCompared(GetTextHScale(), scale, -4, -104, redraw);
}
SInt16 CZVGTextPageItem::SetTextVScale(double scale, bool redraw) {
  return SetCompared(GetTextVScale(), scale, -13, -113, redraw);
}
SInt16 CZVGTextPageItem::SetTextKern(double kern, bool redraw) {
  return SetCompared(GetTextKern(), kern, -8, -108, redraw);
}
SInt16 CZVGTextPageItem::SetTextTrack(double track, bool redraw) {
  return SetCompared(GetTextTrack(), track, -9, -109, redraw);
}
SInt16 CZVGTextPageItem::SetTextShade(double shade, bool redraw) {
  return SetCompared(GetTextShade(), shade, -7, -107, redraw);
}

// The shift goes to the host with the sign the getter answers, so a run
// read by GetStyleRuns and written back keeps its shift.
SInt16 CZVGTextPageItem::SetTextBaseshift(double shift, bool redraw) {
  return SetCompared(GetTextBaseshift(), shift, -10, -110, redraw);
}

SInt16 CZVGTextPageItem::SetTextScale(double scale, bool redraw) {
  txtattrib a;
  std::memset(&a, 0, sizeof a);
  CharAttribute(0, &a);
  // The scale is put on the axis the text already uses, so a vertically scaled text stays
  // vertical. Both codes are the plain ones, which is why TextRefresh follows.
  const bool vertical = (a.scaleflags & 1) != 0;
  const SInt16 answer = SetCharAttribute(vertical ? -113 : -104, pageitems::DoubleToFixed(scale), redraw);
  TextRefresh(redraw);
  InvalidateItem();
  return answer;
}

void CZVGTextPageItem::SetStyleAttributes(const TStyleAttribute& s, bool redraw) {
  // The colour has no setter of its own here, so the choice between the two codes is made in
  // place. It is sent without a compare.
  SetCharAttribute(redraw ? -5 : -105, s.color, redraw);
  SetTextFont(s.font, redraw);
  SetTextFace(s.face, redraw);
  SetTextSize(s.size, redraw);
  // The setters read the text afresh, so the vertical scale is compared with what the horizontal
  // one left. For a style of 1.0 and 0.8 on text scaled 0.5 vertically, hscale already reads 1.0
  // and is skipped, and vscale sends 0.8.
  SetTextHScale(s.hscale, redraw);
  SetTextVScale(s.vscale, redraw);
  SetTextShade(s.shade, redraw);
  SetTextKern(s.kern, redraw);
  SetTextTrack(s.track, redraw);
  SetTextBaseshift(s.baselineShift, redraw);
}

// ---- paragraph attributes -------------------------------------------------------------

SInt32 CZVGTextPageItem::ParaValue(SInt32 selector) const { return getparafmt(GetXEHandle(), selector, nullptr); }

void CZVGTextPageItem::SetParaValue(SInt32 selector, SInt32 value) {
  setparafmt(GetXEHandle(), selector, value, nullptr);
}

SInt16 CZVGTextPageItem::SetParaCompared(SInt32 selector, SInt32 current, SInt32 value, bool redraw) {
  // An unchanged value leaves the item's selection state alone. Otherwise the item is selected
  // before the write, then refreshed and invalidated. The answer is 0 either way, so it does not
  // tell whether something was written.
  if (current == value) return 0;
  mPageItem->Select();
  SetParaValue(selector, value);
  TextRefresh(redraw);
  InvalidateItem();
  return 0;
}

// Getter and setter of a paragraph value use the same selector. The two drop cap values are plain
// counts, while the spaces and indents are 16.16.
SInt32 CZVGTextPageItem::GetParaDropCapLines() const { return ParaValue(19); }
SInt32 CZVGTextPageItem::GetParaDropCapChars() const { return ParaValue(20); }
double CZVGTextPageItem::GetParaSpaceBefore() const { return Fix2X(ParaValue(30)); }
double CZVGTextPageItem::GetParaSpaceAfter() const { return Fix2X(ParaValue(31)); }
double CZVGTextPageItem::GetParaLeftIndent() const { return Fix2X(ParaValue(26)); }
double CZVGTextPageItem::GetParaRightIndent() const { return Fix2X(ParaValue(28)); }
double CZVGTextPageItem::GetParaFirstIndent() const { return Fix2X(ParaValue(27)); }

double CZVGTextPageItem::GetParaLeading(bool* autoLeading) const {
  // Leading takes two selectors, 3 for the automatic switch and 29 for the amount. A caller that
  // does not need the switch passes null and saves a host call.
  if (autoLeading != nullptr) *autoLeading = ParaValue(3) != 0;
  return Fix2X(ParaValue(29));
}

SInt16 CZVGTextPageItem::SetParaDropCapLines(SInt32 lines, bool redraw) {
  return SetParaCompared(19, GetParaDropCapLines(), lines, redraw);
}
SInt16 CZVGTextPageItem::SetParaDropCapChars(SInt32 chars, bool redraw) {
  return SetParaCompared(20, GetParaDropCapChars(), chars, redraw);
}

// Measures are compared as their getters answer them and sent as 16.16.
#define KELVANE_PARA_MEASURE(name_, selector_)                                     \
  SInt16 CZVGTextPageItem::name_(double value, bool redraw) {                      \
    const SInt32 current = ParaValue(selector_);                                   \
    if (Fix2X(current) == value) return 0;                                         \
    return SetParaCompared(selector_, current, pageitems::DoubleToFixed(value), redraw); \
  }
// The value is tested twice, as a double and again in SetParaCompared as 16.16. With 12.0 in
// force, 12.000001 differs as a double but converts to the same 786432 and is dropped there.
KELVANE_PARA_MEASURE(SetParaSpaceBefore, 30)
KELVANE_PARA_MEASURE(SetParaSpaceAfter, 31)
KELVANE_PARA_MEASURE(SetParaLeftIndent, 26)
KELVANE_PARA_MEASURE(SetParaRightIndent, 28)
KELVANE_PARA_MEASURE(SetParaFirstIndent, 27)
#undef KELVANE_PARA_MEASURE

SInt16 CZVGTextPageItem::SetParaLeading(double leading, bool autoLeading, bool redraw) {
  bool currentAuto = false;
  const double current = GetParaLeading(&currentAuto);
  // The current leading cut to three decimals.
  const double cut = std::trunc((current + 0.0005) * 1000.0) / 1000.0;
  // The cut makes up for 16.16 storage: a leading of 14.4 is held as 943718 / 65536, about
  // 14.39999. Adding 0.0005 and cutting gives 14.4 again, so setting the same leading twice is
  // seen as no change.
  if (autoLeading == currentAuto && leading == cut) return 0;
  mPageItem->Select();
  // A negative leading asks for automatic leading, whatever the caller's flag says. The negative
  // amount is still sent after the switch.
  if (leading < 0) autoLeading = true;
  SetParaValue(3, autoLeading ? 1 : 0);
  SetParaValue(29, pageitems::DoubleToFixed(leading));
  TextRefresh(redraw);
  InvalidateItem();
  return 0;
}

// ---- rules ------------------------------------------------------------------------------

namespace {

// Selectors of the rule above and the rule below.
struct RuleSelectors {
  // Fields are filled by position in the two tables below, so a change of order here has to be
  // made there too. The selector on gates the setters; flag is read and written together with
  // position.
  SInt32 on, flag, weight, style, shade, left, right, position;
};
constexpr RuleSelectors kAbove{6, 10, 32, 33, 35, 36, 37, 38};
constexpr RuleSelectors kBelow{7, 11, 39, 40, 42, 43, 44, 45};

}  // namespace

// The getters do not look at the enabled state, so a rule that is off still answers its stored
// values, although the setters would refuse to change them.
bool CZVGTextPageItem::GetRuleAboveEnabled() const { return ParaValue(kAbove.on) != 0; }
double CZVGTextPageItem::GetRuleAboveLeft() const { return Fix2X(ParaValue(kAbove.left)); }
double CZVGTextPageItem::GetRuleAboveRight() const { return Fix2X(ParaValue(kAbove.right)); }
double CZVGTextPageItem::GetRuleAboveWeight() const { return Fix2X(ParaValue(kAbove.weight)); }
SInt32 CZVGTextPageItem::GetRuleAboveStyle() const { return ParaValue(kAbove.style); }
double CZVGTextPageItem::GetRuleAboveShade() const { return Fix2X(ParaValue(kAbove.shade)); }
double CZVGTextPageItem::GetRuleAbovePosition(bool* flag) const {
  if (flag != nullptr) *flag = ParaValue(kAbove.flag) != 0;
  return Fix2X(ParaValue(kAbove.position));
}
bool CZVGTextPageItem::GetRuleBelowEnabled() const { return ParaValue(kBelow.on) != 0; }
double CZVGTextPageItem::GetRuleBelowLeft() const { return Fix2X(ParaValue(kBelow.left)); }
double CZVGTextPageItem::GetRuleBelowRight() const { return Fix2X(ParaValue(kBelow.right)); }
double CZVGTextPageItem::GetRuleBelowWeight() const { return Fix2X(ParaValue(kBelow.weight)); }
SInt32 CZVGTextPageItem::GetRuleBelowStyle() const { return ParaValue(kBelow.style); }
double CZVGTextPageItem::GetRuleBelowShade() const { return Fix2X(ParaValue(kBelow.shade)); }
double CZVGTextPageItem::GetRuleBelowPosition(bool* flag) const {
  if (flag != nullptr) *flag = ParaValue(kBelow.flag) != 0;
  return Fix2X(ParaValue(kBelow.position));
}

SInt16 CZVGTextPageItem::SetRuleEnabled(SInt32 onSelector, SInt32 flagSelector, SInt32 leftSelector,
                                        SInt32 rightSelector, SInt32 positionSelector, SInt32 weightSelector,
                                        bool on, bool redraw, bool reset) {
  // Nothing happens when the rule is already in the wanted state, and that includes the reset:
  // asking for a reset on a rule that is already on leaves its values alone.
  if ((ParaValue(onSelector) != 0) == on) return 0;
  SetParaValue(onSelector, on ? 1 : 0);
  if (reset) {
    // The reset covers the flag, both indents, the position and the weight, whose 65536 is 1.0 in
    // 16.16. Style and shade keep their values. It runs when a rule is turned off as well as on.
    SetParaValue(flagSelector, 0);
    SetParaValue(leftSelector, 0);
    SetParaValue(rightSelector, 0);
    SetParaValue(positionSelector, 0);
    SetParaValue(weightSelector, 65536);
  }
  TextRefresh(redraw);
  return 0;
}

SInt16 CZVGTextPageItem::SetRuleValue(SInt32 onSelector, SInt32 selector, double value, bool redraw) {
  // A rule that is off takes no values, and 0 is returned as for success. Callers must enable the
  // rule first and set its values afterwards, which also keeps a reset from wiping them.
  if (ParaValue(onSelector) == 0) return 0;
  if (Fix2X(ParaValue(selector)) == value) return 0;
  SetParaValue(selector, pageitems::DoubleToFixed(value));
  TextRefresh(redraw);
  return 0;
}

SInt16 CZVGTextPageItem::SetRulePosition(SInt32 onSelector, SInt32 flagSelector, SInt32 positionSelector,
                                         double position, bool flag, bool redraw) {
  if (ParaValue(onSelector) == 0) return 0;
  // Flag and position count as one setting: a change in either sends both.
  if (Fix2X(ParaValue(positionSelector)) == position && (ParaValue(flagSelector) != 0) == flag) return 0;
  SetParaValue(flagSelector, flag ? 1 : 0);
  SetParaValue(positionSelector, pageitems::DoubleToFixed(position));
  TextRefresh(redraw);
  return 0;
}

SInt16 CZVGTextPageItem::SetRuleStyle(SInt32 onSelector, SInt32 selector, SInt32 style, bool redraw) {
  // Style is a plain number, so it is compared and sent without the 16.16 conversion used in
  // SetRuleValue.
  if (ParaValue(onSelector) == 0 || ParaValue(selector) == style) return 0;
  SetParaValue(selector, style);
  TextRefresh(redraw);
  return 0;
}

SInt16 CZVGTextPageItem::SetRuleAboveEnabled(bool on, bool redraw, bool reset) {
  // SetRuleEnabled takes six selectors of the same type, in the order on, flag, left, right,
  // position, weight, which is not the order of RuleSelectors. A swapped pair would compile and
  // write to the wrong setting.
  return SetRuleEnabled(kAbove.on, kAbove.flag, kAbove.left, kAbove.right, kAbove.position, kAbove.weight, on,
                        redraw, reset);
}
SInt16 CZVGTextPageItem::SetRuleAboveLeft(double v, bool redraw) { return SetRuleValue(kAbove.on, kAbove.left, v, redraw); }
SInt16 CZVGTextPageItem::SetRuleAboveRight(double v, bool redraw) {
  return SetRuleValue(kAbove.on, kAbove.right, v, redraw);
}
SInt16 CZVGTextPageItem::SetRuleAboveWeight(double v, bool redraw) {
  return SetRuleValue(kAbove.on, kAbove.weight, v, redraw);
}
SInt16 CZVGTextPageItem::SetRuleAboveShade(double v, bool redraw) {
  return SetRuleValue(kAbove.on, kAbove.shade, v, redraw);
}
SInt16 CZVGTextPageItem::SetRuleAbovePosition(double position, bool flag, bool redraw) {
  return SetRulePosition(kAbove.on, kAbove.flag, kAbove.position, position, flag, redraw);
}
SInt16 CZVGTextPageItem::SetRuleAboveStyle(SInt32 style, bool redraw) {
  return SetRuleStyle(kAbove.on, kAbove.style, style, redraw);
}
SInt16 CZVGTextPageItem::SetRuleBelowEnabled(bool on, bool redraw, bool reset) {
  return SetRuleEnabled(kBelow.on, kBelow.flag, kBelow.left, kBelow.right, kBelow.position, kBelow.weight, on,
                        redraw, reset);
}
SInt16 CZVGTextPageItem::SetRuleBelowLeft(double v, bool redraw) { return SetRuleValue(kBelow.on, kBelow.left, v, redraw); }
SInt16 CZVGTextPageItem::SetRuleBelowRight(double v, bool redraw) {
  return SetRuleValue(kBelow.on, kBelow.right, v, redraw);
}
SInt16 CZVGTextPageItem::SetRuleBelowWeight(double v, bool redraw) {
  return SetRuleValue(kBelow.on, kBelow.weight, v, redraw);
}
SInt16 CZVGTextPageItem::SetRuleBelowShade(double v, bool redraw) {
  return SetRuleValue(kBelow.on, kBelow.shade, v, redraw);
}
SInt16 CZVGTextPageItem::SetRuleBelowPosition(double position, bool flag, bool redraw) {
  return SetRulePosition(kBelow.on, kBelow.flag, kBelow.position, position, flag, redraw);
}
SInt16 CZVGTextPageItem::SetRuleBelowStyle(SInt32 style, bool redraw) {
  return SetRuleStyle(kBelow.on, kBelow.style, style, redraw);
}

// ---- fitting ------------------------------------------------------------------------------

namespace {

// Marks the host puts at byte 24 of the last line record.
constexpr SInt32 kTextOverflows = 0x7CCCCCCC;
// A layout may carry neither mark; it is then neither too long nor loose, and Fit handles that
// case apart.
constexpr SInt32 kTextRoomLeft = 0x7DDDDDDD;
// Answer of a resize that would leave the allowed area.
constexpr SInt16 kLeavesArea = 38;
// Answer for a fitting mode that has no resize.
constexpr SInt16 kNoSuchMode = -50;

// What the line layout of a box says about its text.
struct SLayout {
  // The count includes the last record, which carries the mark, so a box that takes no text at all
  // still shows one line.
  size_t lines = 0;
  bool overflow = false;
  bool roomLeft = false;
  double textEnd = 0;   // where the text ends, points from the inner top
};

SInt32 ReadLong(const char* p) {
  SInt32 v = 0;
  // The copy lets a long be read at a byte offset without relying on alignment or on the record's
  // type.
  std::memcpy(&v, p, sizeof v);
  return v;
}

SLayout ReadLayout(SInt32 box) {
  SLayout out;
  Handle lines = NewHandle(0);
  // Without a handle the default layout is returned: no lines and neither mark. To the growing
  // loop in Fit that reads as no overflow.
  if (lines == nullptr) return out;
  SInt32 item = box, first = 0;
  fixedpoint origin{0, 0};
  qzgetlos(&item, &first, 0, &origin, reinterpret_cast<losrec***>(&lines));
  if (lines == nullptr) return out;
  const Size n = GetHandleSize(lines) / Size(sizeof(losrec));
  out.lines = size_t(n);
  if (n > 0 && *lines != nullptr) {
    const char* last = *lines + (n - 1) * Size(sizeof(losrec));
    const SInt32 mark = ReadLong(last + 24);
    out.overflow = mark == kTextOverflows;
    out.roomLeft = mark == kTextRoomLeft;
    // The text's end is taken from the record before the last, so it needs at least two; otherwise
    // it stays 0. The two values are widened before they are added, so the sum cannot overflow:
    // 6553600 and 131072 give 100 + 2 = 102.
    if (n > 1) {
      const char* before = last - sizeof(losrec);
      out.textEnd = (double(ReadLong(before + 28)) + double(ReadLong(before + 48))) / 65536.0;
    }
  }
  DisposeHandle(lines);
  return out;
}

// The box's outline on its spread: its shape for polygons and Bezier boxes,
// else its rectangle, through the box's matrix.
void Outline(SInt32 box, ZVGShape& shape, double outset) {
  // A record of its own is used instead of gLocalBox, so the shared buffer is not disturbed by
  // asking for an outline.
  BOX record;
  pageitems::CLocalBoxRecord r(record, box);
  if (r->shapekind == kQZShapePolygon || r->shapekind == kQZShapeBezier) {
    shape = r->outline.shape;
  } else {
    fixedrect f = r->outline.bounds;
    // The outset applies to rectangles; polygons and Bezier boxes ignore it. Each side moves out
    // by the amount, so 0.5 widens the rectangle by 1 before the matrix is applied.
    const Fixed o = pageitems::DoubleToFixed(outset);
    f.top -= o;
    f.left -= o;
    f.bottom += o;
    f.right += o;
    shape = f;
  }
  shape.Transform(r->matrix);
}

}  // namespace

bool CZVGTextPageItem::OutsideAllowedArea() const {
  ZVGShape outline;
  Outline(mPageItem->GetID(), outline, 0);
  // What remains after taking the allowed area away lies outside it. An empty area would leave the
  // whole outline and refuse all sizes, which is why SizeDimension tests for that first.
  outline -= mAllowedArea;
  return !outline.IsEmpty();
}

SInt16 CZVGTextPageItem::SizeDimension(double delta, bool fixEdge, bool checkArea, bool width) {
  const SInt32 box = mPageItem->GetID();
  CPoint startOrigin;
  double startSize = 0;
  // The starting place and size are noted before anything moves, since they are needed to undo a
  // resize that leaves the area.
  if (checkArea) {
    startOrigin = mPageItem->GetOrigin(false);
    startSize = width ? mPageItem->GetWidth() : mPageItem->GetHeight();
  }
  Fixed h0 = 0, v0 = 0;
  {
    // The record is open just for this block, so the shared buffer is free again before the item's
    // own calls run.
    pageitems::CLocalBoxRecord r(gLocalBox, box);
    h0 = r->matrix.h;
    v0 = r->matrix.v;
  }
  // With the near edge free, the origin moves back by the growth so that the far edge stays: left
  // 100, width 50 and delta 10 give left 90, width 60 and the right edge still at 150. A negative
  // delta shrinks in the same way.
  if (!fixEdge) {
    CPoint origin = mPageItem->GetOrigin(false);
    if (width) origin.x -= delta;
    else origin.y -= delta;
    const SInt16 answer = mPageItem->SetOrigin(origin, false, true);
    if (answer != 0) return answer;
  }
  const SInt16 sized = width ? mPageItem->SetWidth(mPageItem->GetWidth() + delta, true)
                             : mPageItem->SetHeight(mPageItem->GetHeight() + delta, true);
  if (sized != 0) return sized;
  double dh = 0, dv = 0;
  {
    pageitems::CLocalBoxRecord r(gLocalBox, box);
    dh = Fix2X(r->matrix.h) - Fix2X(h0);
    dv = Fix2X(r->matrix.v) - Fix2X(v0);
  }
  // The resize must not move the box's transform.
  if (dh != 0 || dv != 0) mPageItem->Move(-dh, -dv, true);
  // The test is made on the finished box, after the move above. A box that sticks out gets its old
  // size back first; the distance to the old origin is measured after that, because the size
  // change may have shifted it.
  if (checkArea && !mAllowedArea.IsEmpty() && OutsideAllowedArea()) {
    if (width) mPageItem->SetWidth(startSize, true);
    else mPageItem->SetHeight(startSize, true);
    const CPoint now = mPageItem->GetOrigin(false);
    mPageItem->Move(startOrigin.x - now.x, startOrigin.y - now.y, true);
    return kLeavesArea;
  }
  return 0;
}

SInt16 CZVGTextPageItem::SizeWidth(double delta, bool fixLeft, bool checkArea) {
  return SizeDimension(delta, fixLeft, checkArea, true);
}

SInt16 CZVGTextPageItem::SizeHeight(double delta, bool fixTop, bool checkArea) {
  return SizeDimension(delta, fixTop, checkArea, false);
}

void CZVGTextPageItem::Fit(SInt32 mode, bool stayOnPage) {
  // The text is fitted in stages: grow until it no longer overflows, shrink while room is left,
  // then take back part of the last cut if it went too far. Modes 1 and 3 change the height, 2 and
  // 4 the width; 1 and 2 move the near edge, 3 and 4 the far one.
  const SInt32 box = mPageItem->GetID();
  CSavePort savePort;
  qzutil::SelectCurrentDocument();
  CQZSaveMode saveMode;
  saveMode.DisableTools(true);
  QZCall<qzslot::system6_settoolmode>(1);
  RgnHandle screen = qzutil::getscreenregionforitem(box);
  // The covered boxes are collected before the resize, because a smaller box may no longer cover
  // them and they could not be found afterwards.
  SInt32** covered = qzutil::findcoveredtextboxes(box);
  curboxsprdorigin();
  dohandles(nullptr, 0);

  CRect insets;
  GetTextInsets(insets);
  // The frame takes its weight on two opposite sides, hence the doubling.
  const double f = 2.0 * CZVGPageItem(box).GetFrameWeight();
  // The total gutter width is cut to a whole number: 3 columns with a gutter of 12.7 give 25.4, so
  // 25. A single column gives 0.
  const double g = double(SInt32(std::trunc((GetColumnCount() - 1) * GetGutterWidth())));
  const double startWidth = mPageItem->GetWidth();
  const double startHeight = mPageItem->GetHeight();
  const CPoint startOrigin = mPageItem->GetOrigin(false);
  QZCall<qzslot::cursor1_setcursor>(-1);
  xeactivate();

  // The area the box is kept in: its page and itself.
  if (stayOnPage) {
    const SInt16 page = mPageItem->GetPage();
    fixedrect pageRect{0, 0, 0, 0};
    if (page >= 1 && page <= 2000 && qzutil::getpagefrect(page, &pageRect)) {
      ZVGShape area(pageRect);
      ZVGShape outline;
      // The half point added round the box gives OutsideAllowedArea, which uses no outset, a small
      // tolerance. The area is the bounding rectangle of page and box, so a box that hangs over
      // the page edge at the start is not refused for its starting place.
      Outline(box, outline, 0.5);
      area += outline;
      fixedrect bounds{0, 0, 0, 0};
      area.bbox(bounds);
      mAllowedArea = bounds;
    }
  }

  const bool heightMode = mode == 1 || mode == 3;
  // A zero answer means the resize was done. An unknown mode is refused at each size, so the loops
  // below run out of steps and end without changing the box.
  auto resize = [&](double delta) -> SInt16 {
    switch (mode) {
      case 1: return SizeHeight(delta, false, stayOnPage);
      case 3: return SizeHeight(delta, true, stayOnPage);
      case 2: return SizeWidth(delta, false, stayOnPage);
      case 4: return SizeWidth(delta, true, stayOnPage);
      default: return kNoSuchMode;
    }
  };
  // The frame and the top and bottom insets are taken off the height at the moment of the call,
  // which makes the result comparable with textEnd.
  auto inner = [&] { return mPageItem->GetHeight() - (insets.top + insets.bottom + f); };

  bool ended = false;
  // Growing, in steps of 72 points halved on each refused resize.
  double step = 72.0;
  while (!ended) {
    if (!ReadLayout(box).overflow) break;
    if (resize(step) == 0) continue;
    // Retry at once with half the step until the step is too small.
    for (;;) {
      step /= 2.0;
      if (step <= 0.124) {
        ended = true;
        break;
      }
      if (resize(step) == 0) break;
    }
  }

  // Shrinking.
  double innerHeight = 0;
  // The layout is read anew on each pass, since a resize changes it. The pass limit bounds the
  // going back and forth between too loose and too tight.
  for (int pass = 0; pass < 1002 && !ended; ++pass) {
    const SLayout layout = ReadLayout(box);
    if (layout.roomLeft) {
      // The inner height is noted before the cut, as the last height known to hold the text. The
      // correction further down works from it.
      innerHeight = inner();
      // For heights the first try takes the whole gap between box and text at once. For widths the
      // gap is not known, because lines break anew, so an eighth of the width is tried.
      double a = heightMode ? std::fabs(innerHeight - layout.textEnd) : mPageItem->GetWidth() / 8.0;
      double least = 0.1;
      bool resized = false;
      while (a >= least && !ended) {
        SInt16 answer = 0;
        if (heightMode) {
          answer = resize(-a);
        } else {
          const double w = mPageItem->GetWidth();
          // This is the least width the box may come down to: insets, frame and gutters plus a
          // small rest. In mode 4 with insets of 1 and 1, a frame of 2 and gutters of 12 it is 18,
          // and a box that wide or narrower is not cut further.
          const double m = (mode == 2 ? 3.0 : 2.0) + insets.left + insets.right + f + g;
          if (m >= w) {
            ended = true;
            break;
          }
          // In mode 2 a box at or under twice the least width is cut by quarter points, so that it
          // does not jump past its limit.
          if (mode == 2 && m >= w / 2.0) {
            if (resize(-0.25) != 0) ended = true;
            else resized = true;
            break;
          }
          answer = resize(mode == 2 ? -std::min(w / 2.0, a) : -a);
        }
        if (answer == 0) {
          resized = true;
          break;
        }
        // A refused cut is halved and tried again. The lower limit drops to 0.05 after the first
        // refusal, while a first cut under 0.1 is not tried at all.
        a /= 2.0;
        least = 0.05;
      }
      // Nothing more to take away: the text fits as tightly as it can.
      if (!resized) ended = true;
      continue;
    }
    // For widths the cut may have gone too far, or the text may just fit. In the second case the
    // loop does nothing. In the first the box ends within half a point of the first width that
    // holds the text.
    if (!heightMode) {
      // Widen by half points until the text fits; a refused resize ends it.
      for (int i = 0; i < 100000 && ReadLayout(box).overflow; ++i)
        if (resize(0.5) != 0) break;
      ended = true;
      break;
    }
    // Half of the last cut is given back. If the text fitted at 100 and overflows at 80, s is 10
    // and the box goes to 90; if it still overflows there, s is 5.
    double s = (innerHeight - inner()) / 2.0;
    bool last = false;
    // Once half the distance is this small, the whole of it is given back and the search ends.
    // With 90.0 good and 89.92 too small, s is 0.04 and becomes 0.08.
    if (s <= 0.05) {
      s *= 2.0;
      last = true;
    }
    SInt16 answer = 0;
    for (;;) {
      answer = 0;
      // Just an overflowing text needs room. Without overflow the answer stays 0 and the box is
      // left as it is; a refused step is halved until it is taken or reaches 0.
      if (ReadLayout(box).overflow) answer = resize(s);
      if (answer == 0) break;
      s /= 2.0;
      if (!(s > 0)) break;
    }
    if (last || answer != 0) ended = true;
  }

  // Nothing of the text fits at all: back to where the box started.
  const SLayout final = ReadLayout(box);
  // An empty story may also give a single record, so the text is asked for first; without text
  // there is nothing to go back for.
  if (ContainsText() && final.lines == 1 && final.overflow) {
    // Modes 1 and 2 shifted the origin while sizing, so there it is set last, after the size
    // calls.
    if (mode == 1 || mode == 2) {
      mPageItem->SetWidth(startWidth, true);
      mPageItem->SetHeight(startHeight, true);
      mPageItem->SetOrigin(startOrigin, false, true);
    } else {
      mPageItem->SetOrigin(startOrigin, false, true);
      mPageItem->SetWidth(startWidth, true);
      mPageItem->SetHeight(startHeight, true);
    }
    SysBeep(1);
  }

  // Closing: the enclosing groups take the new bounds, the box and the text
  // boxes it covered or covers now are redrawn.
  for (SInt32 group = CZVGPageItem(box).GetParentGroupID(), guard = 0; group != 0 && guard < 1000; ++guard) {
    // Groups are recalculated from the inside out, so an outer group sees the new bounds of the
    // inner one. The guard ends the walk if the parent links form a loop.
    recalcgpbox(group);
    group = CZVGPageItem(group).GetParentGroupID();
  }
  QZCall<qzslot::cursor1_setcursor>(0);
  curboxsprdorigin();
  dohandles(nullptr, 1);
  if (screen != nullptr) DisposeRgn(screen);
  mPageItem->Invalidate(false);
  // The list from before the resize covers boxes now uncovered; the next call looks up those
  // covered by the new size.
  if (covered != nullptr) qzutil::invalallboxes(covered);
  qzutil::invalallcoveredtboxes(box);
}

// ---- saving the selection -------------------------------------------------------------

namespace {

// The text view of a box, or null for a box that is not a text box.
std::unique_ptr<ITextPageItem> TextViewOf(const CZVGPageItem& item) {
  if (!item.IsValid()) return nullptr;
  return item.GetITextPageItem();
}

}  // namespace

CZVGSaveTextSelection::CZVGSaveTextSelection(SInt32 boxID) : mBoxID(boxID) {
  // The item is declared before its view and so is destroyed after it. If there is no text view,
  // nothing is saved or changed on the host side.
  const CZVGPageItem item(mBoxID);
  std::unique_ptr<ITextPageItem> view = TextViewOf(item);
  if (!view) return;
  view->GetSelection(mStart, mEnd);
  if (mStart == mEnd) {
    if (CaretShown()) blinkcaret(mBoxID);
  } else {
    // The selection is cleared with redraw and put back without, so the host still has the range
    // although it was not asked to draw it.
    view->SetSelection(0, 0, true);
    view->SetSelection(mStart, mEnd, false);
  }
}

CZVGSaveTextSelection::~CZVGSaveTextSelection() {
  // The item is looked up again by its id, because the box may have gone since the constructor
  // ran; then nothing is restored.
  const CZVGPageItem item(mBoxID);
  std::unique_ptr<ITextPageItem> view = TextViewOf(item);
  if (!view) return;
  if (CaretShown()) blinkcaret(mBoxID);
  // A range is restored by way of an empty selection, and no redraw is asked for; a caller that
  // wants it drawn uses Set. The saved positions are used as they are and do not follow text added
  // or removed in between.
  if (mStart != mEnd) view->SetSelection(0, 0, false);
  view->SetSelection(mStart, mEnd, false);
}

void CZVGSaveTextSelection::Set(bool redraw) const { Set(mStart, mEnd, redraw); }

void CZVGSaveTextSelection::Set(SInt32 start, SInt32 end, bool redraw) const {
  // The saved range is not changed by setting another one, so the destructor still restores the
  // first.
  const CZVGPageItem item(mBoxID);
  if (std::unique_ptr<ITextPageItem> view = TextViewOf(item)) view->SetSelection(start, end, redraw);
}
