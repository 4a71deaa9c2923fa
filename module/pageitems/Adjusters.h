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
#include <string>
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

// Leaves a box's background out of the host's drawing of the box, within
// a CColorAdjuster that keeps the colour `kept` (every other colour drawn
// white), while it lives: the box is given another colour than `kept`
// (White, or Black when White is the one kept), which the adjuster draws
// white, and its own colour back when it goes.  Colours travel by name,
// exactly; the box's shade and everything else stay as they are.
class CBackgroundLeftOut {
public:
  CBackgroundLeftOut(const IGenericPageItem& item, SInt16 kept);
  ~CBackgroundLeftOut();
  CBackgroundLeftOut(const CBackgroundLeftOut&) = delete;
  CBackgroundLeftOut& operator=(const CBackgroundLeftOut&) = delete;

private:
  CPageItem mPageItem;
  std::string mColour;
  bool mOn = false;
};

// Draws a box's background at full strength while it lives (a background
// at a shade is drawn lighter, so that the drawing of a box whose colours
// are all black would not show how much of each pixel the box covers);
// writes the saved shade back when it goes.
class CBackgroundFullShade {
public:
  explicit CBackgroundFullShade(const IGenericPageItem& item);
  ~CBackgroundFullShade();
  CBackgroundFullShade(const CBackgroundFullShade&) = delete;
  CBackgroundFullShade& operator=(const CBackgroundFullShade&) = delete;

private:
  CPageItem mPageItem;
  double mShade = 1.0;
  bool mOn = false;
};

// Leaves a box's frame out of the host's drawing of the box while it lives
// (its colour set to none: its width, and so the text's layout, stay as
// they are); the frame's colour back when it goes.  The text's drawing
// then shows the characters where the frame's anti-aliased inner edge lies
// over them, as the page does under the frame.
class CFrameLeftOut {
public:
  explicit CFrameLeftOut(const IGenericPageItem& item);
  ~CFrameLeftOut();
  CFrameLeftOut(const CFrameLeftOut&) = delete;
  CFrameLeftOut& operator=(const CFrameLeftOut&) = delete;

private:
  CPageItem mPageItem;
  std::string mColour;
  bool mOn = false;
};

// Draws the text of a text box (its characters and their rules) at a shade
// of 0 while it lives, so that the host's drawing of the box shows its
// frame and background alone; writes the saved shades back when it goes.
class CTextHidden {
public:
  explicit CTextHidden(const IGenericPageItem& item);
  ~CTextHidden();
  CTextHidden(const CTextHidden&) = delete;
  CTextHidden& operator=(const CTextHidden&) = delete;

private:
  CPageItem mPageItem;
  std::vector<TParaRun> mParaRuns;
  std::vector<TStyleRun> mStyleRuns;
  CZVGUndo mUndo;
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
