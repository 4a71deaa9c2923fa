// Scopes that change the host's document so that the host renders chosen
// parts of a page item, and take the change back when they end.
//
// CColorAdjuster turns every colour of the current document white but the
// one it keeps (and the registration colour), and lets its owner turn
// chosen colours black; it restores every colour from a copy of the colour
// table taken at the start.  CShadeAdjuster changes the shades of one item
// (its text runs, paragraph rules, frame and gap) so that the parts of one
// shade stand out, and writes the saved shades back.  An owner that makes
// both ends them in the reverse order of making.
#pragma once

#include <optional>
#include <vector>

#include "host/QZGuards.h"
#include "hostapi/QZTypes.h"
#include "module/pageitems/CZVGPageItem.h"
#include "module/pageitems/ITextPageItem.h"
#include "toolbox/MacTypes.h"

struct colordbrec;

class CColorAdjuster {
public:
  // Copies the colour table and turns every colour white but `keep` and
  // the colours with the registration attribute.
  explicit CColorAdjuster(SInt16 keep);
  // Restores every colour from the saved table and disposes of it.
  virtual ~CColorAdjuster();
  CColorAdjuster(const CColorAdjuster&) = delete;
  CColorAdjuster& operator=(const CColorAdjuster&) = delete;

  // Redefine one colour as white or black in its own model (a colour of
  // another model becomes RGB; a multi-ink colour becomes a single ink).
  // The host's result of writing the colour, or 0 when it could not be read.
  int SetWhite(SInt16 colour);
  int SetBlack(SInt16 colour);

private:
  int SetTo(SInt16 colour, bool black);

  colordbrec** mSavedTable = nullptr;
};

class CShadeAdjuster {
public:
  // Every part of the item with shade x: left alone when x and `shade` are
  // both 1.0; otherwise a part at `shade` becomes 0.0 (invert) or 1.0, and
  // every other component 1.0 (invert) or 0.0.  A NaN shade counts as different.
  CShadeAdjuster(const IGenericPageItem& item, double shade, bool invert);
  // Writes the saved shades back.
  virtual ~CShadeAdjuster();
  CShadeAdjuster(const CShadeAdjuster&) = delete;
  CShadeAdjuster& operator=(const CShadeAdjuster&) = delete;

  // The shade a part of shade x gets; none when it is left alone.
  static std::optional<double> NewShade(double x, double target, bool invert);

private:
  bool LeftAlone(double x) const { return x == mTarget && mTarget == 1.0; }

  double mTarget;
  bool mInvert;
  CPageItem mPageItem;
  std::vector<TParaRun> mParaRuns;
  std::vector<TStyleRun> mStyleRuns;
  frameinfo mFrame{};
  bool mHaveFrame = false;
  CZVGUndo mUndo;
};
