// The text view: the story of a text box through the host's text services.

#include <algorithm>
#include <cstring>

#include "host/QZCall.h"
#include "host/QZGeometry.h"
#include "host/QZHelpers.h"
#include "host/QZText.h"
#include "module/pageitems/IGenericPageItem.h"
#include "module/pageitems/ITextPageItem.h"
#include "module/pageitems/PageItemRecord.h"
#include "toolbox/Memory.h"


namespace {

// Whether the run [runStart, runEnd) overlaps the range [start, end); an
// empty range overlaps the run that holds its position.
bool RunIsInRange(SInt32 runStart, SInt32 runEnd, SInt32 start, SInt32 end) {
  if (runStart > start) return runStart < end;
  return start < runEnd;
}

// The runs of a story as (attribute id, start, end), from a new handle the
// host fills; false when no handle can be had.
template <class Slot>
bool ReadRuns(Handle text, std::vector<std::tuple<UInt32, SInt32, SInt32>>& out) {
  Handle h = NewHandle(0);
  if (h == nullptr) return false;
  UInt32 count = 0;
  txtrec** runs = reinterpret_cast<txtrec**>(h);
  QZCall<Slot>(text, &count, &runs);
  h = reinterpret_cast<Handle>(runs);
  if (h != nullptr && *h != nullptr) {
    const Size available = GetHandleSize(h) / Size(sizeof(txtrec));
    const Size n = std::min<Size>(Size(count), available);
    SInt32 p = 0;
    for (Size i = 0; i < n; ++i) {
      txtrec r;
      std::memcpy(&r, *h + i * Size(sizeof(txtrec)), sizeof r);
      const SInt32 end = SInt32(UInt32(p) + UInt32(r.length));
      out.emplace_back(r.attrib, p, end);
      p = end;
    }
  }
  if (h != nullptr) DisposeHandle(h);
  return true;
}

}  // namespace

CZVGTextPageItem::~CZVGTextPageItem() = default;

TStyleAttribute CZVGTextPageItem::ToStyleAttribute(const txtattrib& a) {
  TStyleAttribute s;
  s.font = a.font;
  s.face = a.face;
  s.color = a.color;
  s.size = Fix2X(a.size);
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
  p.hostValue = value;
  p.paraWord = a.paraword;
  std::memcpy(p.paraBytes, a.bytes3, 3);
  p.leftIndent = Fix2X(a.leftindent);
  p.rightIndent = Fix2X(a.rightindent);
  p.firstIndent = Fix2X(a.firstindent);
  p.leading = Fix2X(a.leading);
  p.spaceBefore = Fix2X(a.spacebefore);
  p.spaceAfter = Fix2X(a.spaceafter);
  p.autoLeading = (a.flags0 & 0x04) != 0;
  p.ruleAboveStyle = a.abovestyle;
  p.ruleAboveColor = a.abovecolor;
  p.ruleAboveOn = (a.flags0 & 0x20) != 0;
  p.ruleAboveOption1 = (a.flags1 & 0x08) != 0;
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
bool CZVGTextPageItem::IsLinked() const { return GetNextLinkInChain() != 0 || GetPreviousLinkInChain() != 0; }
bool CZVGTextPageItem::IsLastLinkInChain() const { return GetNextLinkInChain() == 0; }

SInt32 CZVGTextPageItem::GetTopLinkInChain() const {
  SInt32 box = mPageItem->GetID();
  // A chain longer than any host allows cannot hold the walk.
  for (SInt32 steps = 0; steps < 100000; ++steps) {
    const SInt32 previous = QZCall<qzslot::qzbox9_prevlink>(box);
    if (previous == 0 || previous == box) break;
    box = previous;
  }
  return box;
}

// ---- text and selection ---------------------------------------------------------------

Handle CZVGTextPageItem::GetXEHandle() const {
  if (mTextHandle == nullptr) {
    SInt32 start = 0, end = 0, length = 0;
    QZCall<qzslot::getsettext1_story>(mPageItem->GetID(), &mTextHandle, &start, &end, &length);
  }
  return mTextHandle;
}

SInt32 CZVGTextPageItem::GetTextLength() const {
  Handle text = nullptr;
  SInt32 start = 0, end = 0, length = 0;
  if (QZCall<qzslot::getsettext1_story>(mPageItem->GetID(), &text, &start, &end, &length) != 0) return 0;
  if (text != nullptr) mTextHandle = text;
  return length < 0 ? 0 : length;
}

bool CZVGTextPageItem::ContainsText() const { return GetTextLength() > 0; }

void CZVGTextPageItem::GetSelection(SInt32& start, SInt32& end) const {
  Handle text = nullptr;
  SInt32 length = 0;
  start = end = 0;
  QZCall<qzslot::getsettext1_story>(mPageItem->GetID(), &text, &start, &end, &length);
  if (text != nullptr) mTextHandle = text;
}

void CZVGTextPageItem::ValidateRange(SInt32& start, SInt32& end) const {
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
    // The attributes of the current selection, at the clamped position.
    txtattrib a;
    std::memset(&a, 0, sizeof a);
    SInt16 value = 0;
    std::vector<std::tuple<UInt32, SInt32, SInt32>> runs;
    // The run holding the position stands for the insertion point; an empty
    // story has the attributes of its one (empty) run.
    if (ReadRuns<qzslot::getsettext26_styleruns>(GetXEHandle(), runs)) {
      for (const auto& [attrib, runStart, runEnd] : runs) {
        if (RunIsInRange(runStart, runEnd, start, end) || runs.size() == 1) {
          gettattribs(attrib, &a, &value);
          break;
        }
      }
    }
    TStyleRun run;
    static_cast<TStyleAttribute&>(run) = ToStyleAttribute(a);
    run.start = start;
    run.end = end;
    out.push_back(run);
    return;
  }
  std::vector<std::tuple<UInt32, SInt32, SInt32>> runs;
  if (!ReadRuns<qzslot::getsettext26_styleruns>(GetXEHandle(), runs)) return;
  for (const auto& [attrib, runStart, runEnd] : runs) {
    if (!RunIsInRange(runStart, runEnd, start, end)) continue;
    txtattrib a;
    std::memset(&a, 0, sizeof a);
    SInt16 value = 0;
    gettattribs(attrib, &a, &value);
    TStyleRun run;
    static_cast<TStyleAttribute&>(run) = ToStyleAttribute(a);
    run.start = runStart;
    run.end = runEnd;
    out.push_back(run);
  }
}

void CZVGTextPageItem::GetParaRuns(std::vector<TParaRun>& out, SInt32 start, SInt32 end) const {
  out.clear();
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
  pageitems::CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  return r->text.columns;
}

SInt16 CZVGTextPageItem::SetColumnCount(SInt32 count, bool redraw) const {
  pageitems::CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  if (SInt32(r->text.columns) == count) return 0;
  r->text.columns = UInt8(count);
  return r.Write(redraw);
}

double CZVGTextPageItem::GetGutterWidth() const {
  pageitems::CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  return Fix2X(r->text.gutter);
}

SInt16 CZVGTextPageItem::SetGutterWidth(double width, bool redraw) const {
  const Fixed f = pageitems::DoubleToFixed(width);
  pageitems::CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  if (r->text.gutter == f) return 0;
  r->text.gutter = f;
  return r.Write(redraw);
}

double CZVGTextPageItem::GetColumnWidth() const {
  CRect insets;
  GetTextInsets(insets);
  const SInt32 columns = GetColumnCount();
  // A record without columns has the whole width as its one column.
  const double n = columns > 0 ? double(columns) : 1.0;
  return (mPageItem->GetWidth() - (insets.left + insets.right) - (n - 1) * GetGutterWidth()) / n;
}

bool CZVGTextPageItem::GetTextInsets(CRect& insets) const {
  fixedrect f{0, 0, 0, 0};
  const bool answer = qzutil::gettextboxinsets(mPageItem->GetID(), &f);
  qzutil::FixedRectToCRect(f, insets);
  return answer;
}

void CZVGTextPageItem::SetTextInsets(const CRect& insets) {
  CRect current;
  GetTextInsets(current);
  if (!(current != insets)) return;
  fixedrect f{0, 0, 0, 0};
  qzutil::CRectToFixedRect(insets, f);
  qzutil::settextboxinsets(mPageItem->GetID(), &f);
}
