/*
 * Changes colours, shades and frame settings in the host's document for the length of a scope and
 * puts them back when it ends. Constructors save the present state before the first change, and
 * destructors write it back from that copy. The box scopes other than the shade adjuster turn back
 * early where there is nothing to change, and a flag or empty run lists then tell the destructor
 * to write nothing. The colour scope works on the whole colour table, while the others work on one
 * item, so a background swap relies on a living colour scope to draw the substitute white.
 */
#include "module/pageitems/Adjusters.h"

#include <memory>

#include "foundation/DrawingGuards.h"
#include "host/QZBoxes.h"
#include "host/QZColourTables.h"
#include "host/QZColours.h"
#include "host/QZDocuments.h"
#include "hostapi/QZSlots.h"

// ---------------------------------------------------------------------------
// CColorAdjuster

CColorAdjuster::CColorAdjuster(SInt16 keep) {
  mSavedTable = qzutil::CopyColorTable(nullptr);
  // Colours are counted so that a host whose enumeration never ends cannot
  // hold the module.
  SInt32 guard = 0;
  // An SInt16 has 65536 values, so a chain that repeats no id ends before the guard does.
  for (SInt16 id = qzutil::FirstTableColor(nullptr, kQZColorEnumAll); id != qzutil::kNoColorID && guard < 65536;
       id = qzutil::NextTableColor(nullptr, kQZColorEnumAll, id), ++guard) {
    if (id == keep || qzutil::ColorHasAttribute(id, kQZColorAttributeRegistration)) continue;
    SetWhite(id);
  }
}

CColorAdjuster::~CColorAdjuster() {
  if (mSavedTable == nullptr) return;
  SInt32 guard = 0;
  // The walk follows the saved table, not the live one, so each colour present at the start is
  // copied back, including those the owner has since turned black.
  for (SInt16 id = qzutil::FirstTableColor(mSavedTable, kQZColorEnumAll); id != qzutil::kNoColorID && guard < 65536;
       id = qzutil::NextTableColor(mSavedTable, kQZColorEnumAll, id), ++guard)
    qzutil::CopyTableColor(mSavedTable, nullptr, id);
  qzutil::DisposeColorTable(mSavedTable);
}

int CColorAdjuster::SetWhite(SInt16 colour) { return SetTo(colour, false); }

int CColorAdjuster::SetBlack(SInt16 colour) { return SetTo(colour, true); }

// Both public setters end here. The ink kind is settled first, then the colour's model is read to
// choose which components spell white or black, and the result is written under that model.
int CColorAdjuster::SetTo(SInt16 colour, bool black) {
  if (qzutil::GetColorInkKind(colour) == kQZInkKindMulti) qzutil::SetColorInkKind(colour, kQZInkKindSingle);
  UInt32 model = 0;
  QZColourValues value{};
  if (qzutil::GetColorModelValue(colour, model, value) != 0) return 0;
  // Components that a branch below does not set stay 0, such as hue and saturation in HSB, where
  // brightness alone then decides between white and black.
  UInt16 c[4] = {0, 0, 0, 0};
  if (model == kQZModelLab) {
    // Lightness carries the choice; the two colour axes sit at the middle of their 16-bit range,
    // which is neutral.
    c[0] = black ? 0 : 0xFFFF;
    c[1] = 0x8000;
    c[2] = 0x8000;
  } else if (model == kQZModelHSB) {
    c[2] = black ? 0 : 0xFFFF;
  } else if (model == kQZModelCMYK) {
    // Ink runs opposite to light: black is full ink in all four components, white is none.
    const UInt16 ink = black ? 0xFFFF : 0;
    c[0] = c[1] = c[2] = c[3] = ink;
  } else {
    // RGB, and every other model, which becomes RGB.
    model = kQZModelRGB;
    const UInt16 v = black ? 0 : 0xFFFF;
    c[0] = c[1] = c[2] = v;
  }
  QZColourValues out{};
  qzutil::MakeColorValue(model, c, out);
  return int(qzutil::SetColorModelValue(colour, model, out));
}

// ---------------------------------------------------------------------------
// CBackgroundLeftOut

CBackgroundLeftOut::CBackgroundLeftOut(const IGenericPageItem& item, SInt16 kept) : mPageItem(item.GetID()) {
  if (!mPageItem.IsValid() || mPageItem.IsLine() || mPageItem.IsTransparent()) return;
  // The substitute must differ from the kept colour, or the adjuster would not have whitened it:
  // kept 0 gives the name of colour 1, kept 5 the name of colour 0.
  const std::string blank = qzutil::GetColorNameFromColorID(kept == 0 ? 1 : 0);
  if (blank.empty()) return;
  mColour = mPageItem.GetColor();
  // A box already in the substitute colour needs no change, and with mOn still false the
  // destructor leaves it alone.
  if (mColour.empty() || mColour == blank) return;
  mOn = true;
  mPageItem.SetColor(blank, false);
}

CBackgroundLeftOut::~CBackgroundLeftOut() {
  if (mOn) mPageItem.SetColor(mColour, false);
}

// ---------------------------------------------------------------------------
// CBackgroundFullShade

CBackgroundFullShade::CBackgroundFullShade(const IGenericPageItem& item) : mPageItem(item.GetID()) {
  if (!mPageItem.IsValid() || mPageItem.IsLine() || mPageItem.IsTransparent()) return;
  mShade = mPageItem.GetShade();
  if (mShade == 1.0) return;
  mOn = true;
  mPageItem.SetShade(1.0, false);
}

CBackgroundFullShade::~CBackgroundFullShade() {
  if (mOn) mPageItem.SetShade(mShade, false);
}

// ---------------------------------------------------------------------------
// CFrameLeftOut

CFrameLeftOut::CFrameLeftOut(const IGenericPageItem& item) : mPageItem(item.GetID()) {
  if (!mPageItem.IsValid() || mPageItem.IsLine() || mPageItem.GetFrameWeight() <= 0 ||
      mPageItem.GetFrameColorNone())
    return;
  // The colour travels by name: the host's record of a frame without a
  // colour keeps none of it.
  mColour = mPageItem.GetFrameColor();
  if (mColour.empty()) return;
  // Only a change the host accepted, answered by 0, is taken back later.
  mOn = mPageItem.SetFrameColorNone(true, false) == 0;
}

CFrameLeftOut::~CFrameLeftOut() {
  if (!mOn) return;
  // The none setting is lifted first, so that the colour is written to a frame that can hold one.
  mPageItem.SetFrameColorNone(false, false);
  mPageItem.SetFrameColor(mColour, false);
}

// ---------------------------------------------------------------------------
// CTextHidden

CTextHidden::CTextHidden(const IGenericPageItem& item) : mPageItem(item.GetID()) {
  CSavePort port;
  qzutil::SelectCurrentDocument();
  if (!mPageItem.IsText()) return;
  std::unique_ptr<ITextPageItem> text = mPageItem.GetITextPageItem();
  if (text == nullptr || !text->ContainsText()) return;
  const SInt32 box = mPageItem.GetID();
  mUndo.Freeze();
  // The runs are saved before any shade is set; the loops below and the destructor both work from
  // these copies.
  text->GetStyleRuns(mStyleRuns, -1, -1);
  text->GetParaRuns(mParaRuns, -1, -1);
  for (const TStyleRun& run : mStyleRuns) qzutil::SetTextRangeShade(box, run.start, run.end, 0.0);
  for (const TParaRun& run : mParaRuns) {
    if (run.ruleAboveOn) qzutil::SetRuleRangeShade(box, run.start, run.end, 0, 0.0);
    if (run.ruleBelowOn) qzutil::SetRuleRangeShade(box, run.start, run.end, 1, 0.0);
  }
}

CTextHidden::~CTextHidden() {
  if (mStyleRuns.empty() && mParaRuns.empty()) return;
  CSavePort port;
  qzutil::SelectCurrentDocument();
  const SInt32 box = mPageItem.GetID();
  // The ranges are those taken at the start, so the text must not be edited while the scope lives,
  // or the shades would land on other characters.
  for (const TStyleRun& run : mStyleRuns) qzutil::SetTextRangeShade(box, run.start, run.end, run.shade);
  for (const TParaRun& run : mParaRuns) {
    if (run.ruleAboveOn) qzutil::SetRuleRangeShade(box, run.start, run.end, 0, run.ruleAboveShade);
    if (run.ruleBelowOn) qzutil::SetRuleRangeShade(box, run.start, run.end, 1, run.ruleBelowShade);
  }
}

// ---------------------------------------------------------------------------
// CShadeAdjuster

std::optional<double> CShadeAdjuster::NewShade(double x, double target, bool invert) {
  // The comparison is exact. With target 1.0 and no invert, shade 1.0 is left alone and 0.5
  // becomes 0.0; with target 0.5 and invert, 0.5 becomes 0.0 and 1.0 stays 1.0.
  if (x == target && target == 1.0) return std::nullopt;
  if (x == target) return invert ? 0.0 : 1.0;
  return invert ? 1.0 : 0.0;
}

CShadeAdjuster::CShadeAdjuster(const IGenericPageItem& item, double shade, bool invert)
    : mTarget(shade), mInvert(invert), mPageItem(item.GetID()) {
  CSavePort port;
  qzutil::SelectCurrentDocument();
  const SInt32 box = mPageItem.GetID();
  if (mPageItem.IsText()) {
    std::unique_ptr<ITextPageItem> text = mPageItem.GetITextPageItem();
    if (text != nullptr && text->ContainsText()) {
      mUndo.Freeze();
      text->GetStyleRuns(mStyleRuns, -1, -1);
      text->GetParaRuns(mParaRuns, -1, -1);
      for (const TStyleRun& run : mStyleRuns)
        if (std::optional<double> s = NewShade(run.shade, mTarget, mInvert))
          qzutil::SetTextRangeShade(box, run.start, run.end, *s);
      for (const TParaRun& run : mParaRuns) {
        if (run.ruleAboveOn)
          if (std::optional<double> s = NewShade(run.ruleAboveShade, mTarget, mInvert))
            qzutil::SetRuleRangeShade(box, run.start, run.end, 0, *s);
        if (run.ruleBelowOn)
          if (std::optional<double> s = NewShade(run.ruleBelowShade, mTarget, mInvert))
            qzutil::SetRuleRangeShade(box, run.start, run.end, 1, *s);
      }
    }
  }
  // Read for text boxes and others alike, and before the frame setters below, so mFrame holds the
  // original values for the destructor.
  mHaveFrame = qzutil::getframeinfo(box, mFrame);
  if (mHaveFrame) {
    // Frame shades are fixed-point with 65536 as 1.0: a stored 32768 gives 0.5. The division is
    // exact, so the equality test in NewShade can match.
    if ((mFrame.flags & kQZFrameColorNone) == 0)
      if (std::optional<double> s = NewShade(mFrame.shade / 65536.0, mTarget, mInvert))
        mPageItem.SetFrameShade(*s, false);
    if ((mFrame.flags & kQZFrameGapNone) == 0)
      if (std::optional<double> s = NewShade(mFrame.gapshade / 65536.0, mTarget, mInvert))
        mPageItem.SetFrameGapShade(*s, false);
  }
}

CShadeAdjuster::~CShadeAdjuster() {
  CSavePort port;
  qzutil::SelectCurrentDocument();
  const SInt32 box = mPageItem.GetID();
  // LeftAlone repeats the condition under which NewShade gives no value, so the runs skipped here
  // are those the constructor did not write. The two must change together.
  for (const TStyleRun& run : mStyleRuns)
    if (!LeftAlone(run.shade)) qzutil::SetTextRangeShade(box, run.start, run.end, run.shade);
  for (const TParaRun& run : mParaRuns) {
    if (run.ruleAboveOn && !LeftAlone(run.ruleAboveShade))
      qzutil::SetRuleRangeShade(box, run.start, run.end, 0, run.ruleAboveShade);
    if (run.ruleBelowOn && !LeftAlone(run.ruleBelowShade))
      qzutil::SetRuleRangeShade(box, run.start, run.end, 1, run.ruleBelowShade);
  }
  if (mHaveFrame) {
    // Frame and gap go back as one record, so the write is skipped only when both were at 1.0 with
    // a target of 1.0. With target 1.0, frame 1.0 and gap 0.5, the whole record is written.
    const bool untouched = mFrame.shade / 65536.0 == mTarget && mFrame.gapshade / 65536.0 == mTarget && mTarget == 1.0;
    if (!untouched) qzutil::setframeinfo(box, mFrame, false);
  }
}
