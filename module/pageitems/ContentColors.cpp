/*
 * Collects the distinct colours of a text box's style runs and switched-on paragraph rules into an
 * ordered set, then hands them out one at a time. The set belongs to the caller and is consumed by
 * the second step, so a caller that needs it again must keep a copy.
 */
#include "module/pageitems/ContentColors.h"

#include <memory>
#include <vector>

#include "module/pageitems/IGenericPageItem.h"
#include "module/pageitems/PageItemRecord.h"
#include "module/pageitems/PageItemViews.h"

namespace {

// Colour 0 (the paper) is always full strength.
std::pair<SInt16, SInt32> ContentColor(SInt32 color, double shade) {
  // Forcing one strength merges all paper entries: shades 0.2 and 0.8 of colour 0 both become (0,
  // 65536), a single element of the set.
  const SInt32 fixed = color == 0 ? 65536 : SInt32(pageitems::DoubleToFixed(shade));
  return {SInt16(color), fixed};
}

}  // namespace

void GetContentColorsUsedByItem(const IGenericPageItem& item, TContentColors& colors) {
  // Cleared before the early returns, so an item without text leaves no colours of an earlier item
  // behind.
  colors.clear();
  if (!item.IsText()) return;
  std::unique_ptr<ITextPageItem> text = item.GetITextPageItem();
  if (!text || !text->ContainsText()) return;
  std::vector<TStyleRun> runs;
  text->GetStyleRuns(runs, -1, -1);
  for (const TStyleRun& r : runs) colors.insert(ContentColor(r.color, r.shade));
  std::vector<TParaRun> paras;
  text->GetParaRuns(paras, -1, -1);
  for (const TParaRun& p : paras) {
    // A rule that is off still has colour fields in the run, but they must not add a colour that
    // is not drawn.
    if (p.ruleAboveOn) colors.insert(ContentColor(p.ruleAboveColor, p.ruleAboveShade));
    if (p.ruleBelowOn) colors.insert(ContentColor(p.ruleBelowColor, p.ruleBelowShade));
  }
}

bool GetNextContentColor(TContentColors& colors, SInt16& color, SInt32& shade) {
  if (colors.empty()) return false;
  // The set is sorted, so begin() is the smallest pair: (2, 32768) comes out before (2, 65536),
  // and both before (5, 0). The values are copied out before erase, which invalidates the
  // iterator.
  const auto first = colors.begin();
  color = first->first;
  shade = first->second;
  colors.erase(first);
  return true;
}
