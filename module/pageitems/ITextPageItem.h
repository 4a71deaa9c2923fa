// The view of a text box: its story's length, characters and selection,
// its place in the link chain, the style and paragraph runs of its text,
// the character and paragraph attributes and rules of the selection, the
// box's text settings (columns, first baseline, vertical alignment, angle,
// skew, insets), the boxes anchored in its text, and fitting the box to its
// text.
#pragma once

#include <memory>
#include <vector>

#include "foundation/CRGBColor.h"
#include "foundation/CRect.h"
#include "host/ZVGShape.h"
#include "toolbox/MacTypes.h"

// Gives access to a text box through an abstract interface and a concrete class bound to one page
// item. Two ways of addressing text run side by side: the run and character methods take explicit
// positions, while the character, paragraph and rule attributes act on the current selection and
// take no range. Code using the second kind sets the selection first, and a scope object at the
// end puts the former one back. The concrete class also keeps state between calls: a text handle,
// an allowed area and a flag for invalidating the item.
class IGenericPageItem;

// Character attributes of a run or of the selection.
struct TStyleAttribute {
  // All fields start at zero, which is not a neutral style: a fresh record says size 0 and scale
  // 0, where unscaled text has 1.0. Fill the record before handing it on.
  SInt32 font = 0;
  SInt32 face = 0;
  SInt32 color = 0;           // host colour id
  double size = 0;            // points
  double hscale = 0;          // 1.0 is 100 %
  double vscale = 0;
  double shade = 0;           // fraction
  double kern = 0;
  double track = 0;
  double baselineShift = 0;   // points
};

// A run is itself an attribute record, so an element filled by GetStyleRuns can be passed straight
// to SetStyleAttributes. Its start and end play no part there, since that call works on the
// selection.
struct TStyleRun : TStyleAttribute {
  SInt32 start = 0;
  SInt32 end = 0;
};

// Paragraph attributes of a run.
struct TParaAttribute {
  SInt16 hostValue = 0;
  SInt16 paraWord = 0;
  UInt8 paraBytes[3] = {0, 0, 0};
  double leftIndent = 0;
  double rightIndent = 0;
  double firstIndent = 0;
  double leading = 0;
  double spaceBefore = 0;
  double spaceAfter = 0;
  // Belongs with `leading`: GetParaLeading and SetParaLeading also handle the number and this flag
  // as a pair.
  bool autoLeading = false;
  SInt16 ruleAboveStyle = 0;
  SInt32 ruleAboveColor = 0;
  // Independent of the fields around it, which can hold values while the rule is off. Test this
  // before using them.
  bool ruleAboveOn = false;
  bool ruleAboveOption1 = false;
  bool ruleAboveOption2 = false;
  double ruleAboveLeft = 0;
  double ruleAboveRight = 0;
  double ruleAboveWeight = 0;
  double ruleAbovePosition = 0;
  double ruleAboveShade = 0;
  // The ten fields from here on mirror those of the rule above, one for one; a field added to one
  // set needs its twin in the other.
  SInt16 ruleBelowStyle = 0;
  SInt32 ruleBelowColor = 0;
  bool ruleBelowOn = false;
  bool ruleBelowOption1 = false;
  bool ruleBelowOption2 = false;
  double ruleBelowLeft = 0;
  double ruleBelowRight = 0;
  double ruleBelowWeight = 0;
  double ruleBelowPosition = 0;
  double ruleBelowShade = 0;
};

// Extends the paragraph attributes in the way TStyleRun extends the character attributes. The two
// kinds of run are separate lists and need not break at the same positions.
struct TParaRun : TParaAttribute {
  SInt32 start = 0;
  SInt32 end = 0;
};

// Before using an attribute getter or setter that takes no range, call SetSelection with the text
// it should apply to. The results then depend on that call, so code between the two must not move
// the selection.
class ITextPageItem {
public:
  // ---- link chain
  virtual bool IsLinked() const = 0;
  virtual bool IsLastLinkInChain() const = 0;
  virtual SInt32 GetTopLinkInChain() const = 0;
  // Links are answered as SInt32 numbers, not as views, so walking the chain takes a view of the
  // next box at each step.
  virtual SInt32 GetNextLinkInChain() const = 0;
  virtual SInt32 GetPreviousLinkInChain() const = 0;
  // ---- columns
  virtual SInt32 GetColumnCount() const = 0;
  virtual SInt16 SetColumnCount(SInt32 count, bool redraw) const = 0;
  virtual double GetGutterWidth() const = 0;
  virtual SInt16 SetGutterWidth(double width, bool redraw) const = 0;
  // Has no setter; through this interface the columns are changed by their count and gutter.
  virtual double GetColumnWidth() const = 0;
  // ---- first baseline
  virtual double GetFirstBaselineOffset() const = 0;
  virtual SInt16 SetFirstBaselineOffset(double offset, bool redraw) const = 0;
  virtual SInt16 GetFirstBaselineMinimum() const = 0;
  virtual SInt16 SetFirstBaselineMinimum(SInt16 minimum, bool redraw) const = 0;
  // ---- vertical alignment
  virtual SInt16 GetVerticalAlignType() const = 0;
  virtual SInt16 SetVerticalAlignType(SInt16 type, bool redraw) const = 0;
  virtual double GetVerticalAlignInterParaMax() const = 0;
  virtual SInt16 SetVerticalAlignInterParaMax(double space, bool redraw) const = 0;
  // ---- text angle and skew
  virtual double GetSkew() const = 0;
  virtual SInt16 SetSkew(double degrees, bool redraw) const = 0;
  virtual double GetAngle() const = 0;
  virtual SInt16 SetAngle(double degrees, bool redraw) const = 0;
  // ---- insets (top, left, bottom, right in points)
  virtual bool GetTextInsets(CRect& insets) const = 0;
  // The CRect holds four distances, not a place on the page, so its Width or Height would only be
  // the difference of two insets. Unlike the column and baseline setters, this one takes no redraw
  // flag and answers no result.
  virtual void SetTextInsets(const CRect& insets) = 0;
  // ---- text and selection
  virtual bool ContainsText() const = 0;
  virtual SInt32 GetTextLength() const = 0;
  virtual SInt32 GetFirstCharPosition() const = 0;
  virtual SInt32 GetLastCharPosition() const = 0;
  virtual void GetSelection(SInt32& start, SInt32& end) const = 0;
  // Changes the state that all the selection-based methods depend on, so wrap temporary use in a
  // CZVGSaveTextSelection.
  virtual void SetSelection(SInt32 start, SInt32 end, bool redraw) = 0;
  // ---- style runs (ranges are clamped; (-1, -1) is the whole story)
  virtual SInt32 GetStyleRunCount(SInt32 start, SInt32 end) const = 0;
  // With a story of 500 characters, (-1, -1) becomes (0, 500), (400, 900) becomes (400, 500), and
  // (300, 100) becomes (300, 300), an empty range. Use the same range here as for GetStyleRunCount
  // if the two are to agree.
  virtual void GetStyleRuns(std::vector<TStyleRun>& runs, SInt32 start, SInt32 end) const = 0;
  // ---- character attributes of the selection
  virtual SInt32 GetTextFont() const = 0;
  virtual SInt32 GetTextFace() const = 0;
  virtual double GetTextSize() const = 0;
  virtual double GetTextScale() const = 0;
  virtual double GetTextHScale() const = 0;
  virtual double GetTextVScale() const = 0;
  virtual double GetTextKern() const = 0;
  virtual double GetTextTrack() const = 0;
  virtual double GetTextBaseshift() const = 0;
  virtual double GetTextShade() const = 0;
  // Answers an RGB colour, while TStyleAttribute::color is a host colour id; one cannot stand in
  // for the other without a conversion.
  virtual CRGBColor GetTextColor() const = 0;
  virtual SInt16 SetTextFont(SInt32 font, bool redraw) = 0;
  virtual SInt16 SetTextFace(SInt32 face, bool redraw) = 0;
  virtual SInt16 SetTextSize(double size, bool redraw) = 0;
  virtual SInt16 SetTextScale(double scale, bool redraw) = 0;
  virtual SInt16 SetTextHScale(double scale, bool redraw) = 0;
  virtual SInt16 SetTextVScale(double scale, bool redraw) = 0;
  virtual SInt16 SetTextKern(double kern, bool redraw) = 0;
  virtual SInt16 SetTextTrack(double track, bool redraw) = 0;
  virtual SInt16 SetTextBaseshift(double shift, bool redraw) = 0;
  virtual SInt16 SetTextShade(double shade, bool redraw) = 0;
  // The record has no mask telling which fields count. To change one attribute, start from a
  // filled record or use its own setter. No result is answered, so a caller learns nothing of a
  // failure from the return value.
  virtual void SetStyleAttributes(const TStyleAttribute& attributes, bool redraw) = 0;
  // ---- paragraph runs
  virtual SInt32 GetParaRunCount(SInt32 start, SInt32 end) const = 0;
  virtual void GetParaRuns(std::vector<TParaRun>& runs, SInt32 start, SInt32 end) const = 0;
  // ---- paragraph attributes of the selection
  virtual SInt32 GetParaDropCapLines() const = 0;
  virtual SInt32 GetParaDropCapChars() const = 0;
  virtual double GetParaSpaceBefore() const = 0;
  virtual double GetParaSpaceAfter() const = 0;
  virtual double GetParaLeading(bool* autoLeading) const = 0;
  virtual double GetParaLeftIndent() const = 0;
  virtual double GetParaRightIndent() const = 0;
  virtual double GetParaFirstIndent() const = 0;
  virtual SInt16 SetParaDropCapLines(SInt32 lines, bool redraw) = 0;
  virtual SInt16 SetParaDropCapChars(SInt32 chars, bool redraw) = 0;
  virtual SInt16 SetParaSpaceBefore(double space, bool redraw) = 0;
  virtual SInt16 SetParaSpaceAfter(double space, bool redraw) = 0;
  // Takes the number and the automatic flag together. To change only the number, get the flag from
  // GetParaLeading first and pass it back.
  virtual SInt16 SetParaLeading(double leading, bool autoLeading, bool redraw) = 0;
  virtual SInt16 SetParaLeftIndent(double indent, bool redraw) = 0;
  virtual SInt16 SetParaRightIndent(double indent, bool redraw) = 0;
  virtual SInt16 SetParaFirstIndent(double indent, bool redraw) = 0;
  // ---- rules above and below the selected paragraphs
  virtual bool GetRuleAboveEnabled() const = 0;
  virtual double GetRuleAboveLeft() const = 0;
  virtual double GetRuleAboveRight() const = 0;
  // The position is answered together with a flag, and SetRuleAbovePosition wants both back, so
  // keep the two as one value.
  virtual double GetRuleAbovePosition(bool* flag) const = 0;
  virtual double GetRuleAboveWeight() const = 0;
  virtual SInt32 GetRuleAboveStyle() const = 0;
  virtual double GetRuleAboveShade() const = 0;
  virtual bool GetRuleBelowEnabled() const = 0;
  virtual double GetRuleBelowLeft() const = 0;
  virtual double GetRuleBelowRight() const = 0;
  virtual double GetRuleBelowPosition(bool* flag) const = 0;
  virtual double GetRuleBelowWeight() const = 0;
  virtual SInt32 GetRuleBelowStyle() const = 0;
  virtual double GetRuleBelowShade() const = 0;
  virtual SInt16 SetRuleAboveEnabled(bool on, bool redraw, bool reset) = 0;
  virtual SInt16 SetRuleAboveLeft(double indent, bool redraw) = 0;
  virtual SInt16 SetRuleAboveRight(double indent, bool redraw) = 0;
  virtual SInt16 SetRuleAbovePosition(double position, bool flag, bool redraw) = 0;
  virtual SInt16 SetRuleAboveWeight(double weight, bool redraw) = 0;
  virtual SInt16 SetRuleAboveStyle(SInt32 style, bool redraw) = 0;
  virtual SInt16 SetRuleAboveShade(double shade, bool redraw) = 0;
  virtual SInt16 SetRuleBelowEnabled(bool on, bool redraw, bool reset) = 0;
  virtual SInt16 SetRuleBelowLeft(double indent, bool redraw) = 0;
  virtual SInt16 SetRuleBelowRight(double indent, bool redraw) = 0;
  virtual SInt16 SetRuleBelowPosition(double position, bool flag, bool redraw) = 0;
  virtual SInt16 SetRuleBelowWeight(double weight, bool redraw) = 0;
  virtual SInt16 SetRuleBelowStyle(SInt32 style, bool redraw) = 0;
  virtual SInt16 SetRuleBelowShade(double shade, bool redraw) = 0;
  // ---- flips (text boxes have none)
  virtual bool GetFlipHorizontal() const = 0;
  virtual SInt16 SetFlipHorizontal(bool flip, bool redraw) const = 0;
  virtual bool GetFlipVertical() const = 0;
  virtual SInt16 SetFlipVertical(bool flip, bool redraw) const = 0;
  // ---- other
  virtual double FindLargestFontSize(SInt32 start, SInt32 end) const = 0;
  virtual void GetParagraphBounds(SInt32& start, SInt32& end) const = 0;
  virtual void GetVisibleAnchoredBoxes(std::vector<SInt32>* ids) const = 0;
  // Resizes the box until its text just fits: mode 1 the height keeping the
  // bottom edge, 3 the height keeping the top edge, 2 the width keeping the
  // right edge, 4 the width keeping the left edge.
  virtual void Fit(SInt32 mode, bool stayOnPage) = 0;
  // The size of `out` is not passed, so it must have room for `count` bytes. The length is given
  // by the count, so do not rely on a terminating zero.
  virtual bool GetCharacters(SInt32 start, SInt32 count, unsigned char* out) const = 0;
  virtual bool SetCharacters(SInt32 start, SInt32 count, const unsigned char* bytes) = 0;
  // Takes a start and an end, where GetCharacters and SetCharacters take a start and a count. Both
  // forms are pairs of SInt32, so mixing them up compiles without complaint.
  virtual void RemoveCharacters(SInt32 start, SInt32 end) = 0;
  virtual ~ITextPageItem() = default;
};

// Box settings such as columns are const setters here too, while setters for text attributes are
// not. Code holding a const view can therefore change the columns but not the text size.
class CZVGTextPageItem : public ITextPageItem {
public:
  explicit CZVGTextPageItem(const IGenericPageItem* item);
  ~CZVGTextPageItem() override;
  // With copying deleted, a view is passed by reference or pointer, and its cached handle and
  // invalidate flag exist once.
  CZVGTextPageItem(const CZVGTextPageItem&) = delete;
  CZVGTextPageItem& operator=(const CZVGTextPageItem&) = delete;

  bool IsLinked() const override;
  bool IsLastLinkInChain() const override;
  SInt32 GetTopLinkInChain() const override;
  SInt32 GetNextLinkInChain() const override;
  SInt32 GetPreviousLinkInChain() const override;
  SInt32 GetColumnCount() const override;
  SInt16 SetColumnCount(SInt32 count, bool redraw) const override;
  double GetGutterWidth() const override;
  SInt16 SetGutterWidth(double width, bool redraw) const override;
  double GetColumnWidth() const override;
  double GetFirstBaselineOffset() const override;
  SInt16 SetFirstBaselineOffset(double offset, bool redraw) const override;
  SInt16 GetFirstBaselineMinimum() const override;
  SInt16 SetFirstBaselineMinimum(SInt16 minimum, bool redraw) const override;
  SInt16 GetVerticalAlignType() const override;
  SInt16 SetVerticalAlignType(SInt16 type, bool redraw) const override;
  double GetVerticalAlignInterParaMax() const override;
  SInt16 SetVerticalAlignInterParaMax(double space, bool redraw) const override;
  double GetSkew() const override;
  SInt16 SetSkew(double degrees, bool redraw) const override;
  double GetAngle() const override;
  SInt16 SetAngle(double degrees, bool redraw) const override;
  bool GetTextInsets(CRect& insets) const override;
  void SetTextInsets(const CRect& insets) override;
  bool ContainsText() const override;
  SInt32 GetTextLength() const override;
  SInt32 GetFirstCharPosition() const override;
  SInt32 GetLastCharPosition() const override;
  void GetSelection(SInt32& start, SInt32& end) const override;
  void SetSelection(SInt32 start, SInt32 end, bool redraw) override;
  SInt32 GetStyleRunCount(SInt32 start, SInt32 end) const override;
  void GetStyleRuns(std::vector<TStyleRun>& runs, SInt32 start, SInt32 end) const override;
  SInt32 GetTextFont() const override;
  SInt32 GetTextFace() const override;
  double GetTextSize() const override;
  double GetTextScale() const override;
  double GetTextHScale() const override;
  double GetTextVScale() const override;
  double GetTextKern() const override;
  double GetTextTrack() const override;
  double GetTextBaseshift() const override;
  double GetTextShade() const override;
  CRGBColor GetTextColor() const override;
  SInt16 SetTextFont(SInt32 font, bool redraw) override;
  SInt16 SetTextFace(SInt32 face, bool redraw) override;
  SInt16 SetTextSize(double size, bool redraw) override;
  SInt16 SetTextScale(double scale, bool redraw) override;
  SInt16 SetTextHScale(double scale, bool redraw) override;
  SInt16 SetTextVScale(double scale, bool redraw) override;
  SInt16 SetTextKern(double kern, bool redraw) override;
  SInt16 SetTextTrack(double track, bool redraw) override;
  SInt16 SetTextBaseshift(double shift, bool redraw) override;
  SInt16 SetTextShade(double shade, bool redraw) override;
  void SetStyleAttributes(const TStyleAttribute& attributes, bool redraw) override;
  SInt32 GetParaRunCount(SInt32 start, SInt32 end) const override;
  void GetParaRuns(std::vector<TParaRun>& runs, SInt32 start, SInt32 end) const override;
  SInt32 GetParaDropCapLines() const override;
  SInt32 GetParaDropCapChars() const override;
  double GetParaSpaceBefore() const override;
  double GetParaSpaceAfter() const override;
  double GetParaLeading(bool* autoLeading) const override;
  double GetParaLeftIndent() const override;
  double GetParaRightIndent() const override;
  double GetParaFirstIndent() const override;
  SInt16 SetParaDropCapLines(SInt32 lines, bool redraw) override;
  SInt16 SetParaDropCapChars(SInt32 chars, bool redraw) override;
  SInt16 SetParaSpaceBefore(double space, bool redraw) override;
  SInt16 SetParaSpaceAfter(double space, bool redraw) override;
  SInt16 SetParaLeading(double leading, bool autoLeading, bool redraw) override;
  SInt16 SetParaLeftIndent(double indent, bool redraw) override;
  SInt16 SetParaRightIndent(double indent, bool redraw) override;
  SInt16 SetParaFirstIndent(double indent, bool redraw) override;
  bool GetRuleAboveEnabled() const override;
  double GetRuleAboveLeft() const override;
  double GetRuleAboveRight() const override;
  double GetRuleAbovePosition(bool* flag) const override;
  double GetRuleAboveWeight() const override;
  SInt32 GetRuleAboveStyle() const override;
  double GetRuleAboveShade() const override;
  bool GetRuleBelowEnabled() const override;
  double GetRuleBelowLeft() const override;
  double GetRuleBelowRight() const override;
  double GetRuleBelowPosition(bool* flag) const override;
  double GetRuleBelowWeight() const override;
  SInt32 GetRuleBelowStyle() const override;
  double GetRuleBelowShade() const override;
  // The rules above and below have matching sets of methods that differ only in the rule they
  // address; keep the two sets alike when changing a signature.
  SInt16 SetRuleAboveEnabled(bool on, bool redraw, bool reset) override;
  SInt16 SetRuleAboveLeft(double indent, bool redraw) override;
  SInt16 SetRuleAboveRight(double indent, bool redraw) override;
  SInt16 SetRuleAbovePosition(double position, bool flag, bool redraw) override;
  SInt16 SetRuleAboveWeight(double weight, bool redraw) override;
  SInt16 SetRuleAboveStyle(SInt32 style, bool redraw) override;
  SInt16 SetRuleAboveShade(double shade, bool redraw) override;
  SInt16 SetRuleBelowEnabled(bool on, bool redraw, bool reset) override;
  SInt16 SetRuleBelowLeft(double indent, bool redraw) override;
  SInt16 SetRuleBelowRight(double indent, bool redraw) override;
  SInt16 SetRuleBelowPosition(double position, bool flag, bool redraw) override;
  SInt16 SetRuleBelowWeight(double weight, bool redraw) override;
  SInt16 SetRuleBelowStyle(SInt32 style, bool redraw) override;
  SInt16 SetRuleBelowShade(double shade, bool redraw) override;
  bool GetFlipHorizontal() const override;
  SInt16 SetFlipHorizontal(bool flip, bool redraw) const override;
  bool GetFlipVertical() const override;
  SInt16 SetFlipVertical(bool flip, bool redraw) const override;
  double FindLargestFontSize(SInt32 start, SInt32 end) const override;
  void GetParagraphBounds(SInt32& start, SInt32& end) const override;
  void GetVisibleAnchoredBoxes(std::vector<SInt32>* ids) const override;
  void Fit(SInt32 mode, bool stayOnPage) override;
  bool GetCharacters(SInt32 start, SInt32 count, unsigned char* out) const override;
  bool SetCharacters(SInt32 start, SInt32 count, const unsigned char* bytes) override;
  void RemoveCharacters(SInt32 start, SInt32 end) override;

  // The resizing steps of fitting: change the width (height) by delta,
  // keeping the left (top) edge when asked, and with the area test put the
  // box back and answer 38 when it would leave the allowed area.
  SInt16 SizeWidth(double delta, bool fixLeft, bool checkArea);
  // `delta` is a change, not a new size: -20 on a box 200 points high gives 180, and with `fixTop`
  // it is the bottom edge that moves. If the area test answers 38, the height is 200 again, so a
  // caller must not count the step as made.
  SInt16 SizeHeight(double delta, bool fixTop, bool checkArea);

  // Whether character and paragraph setters invalidate the page item.
  void SetInvalidateState(bool invalidate) { mInvalidate = invalidate; }

  // The story's text handle (asked of the host once).
  Handle GetXEHandle() const;
  // Clamps a range to the story: a negative start is 0, a negative end the
  // length, both at most the length, and end not before start.
  void ValidateRange(SInt32& start, SInt32& end) const;

  // The character attributes of a host record.
  static TStyleAttribute ToStyleAttribute(const struct txtattrib& a);

private:
  // Has two outlets, the returned SInt32 and the record behind the pointer. A pointer needs the
  // record type only by name, not its full definition.
  SInt32 CharAttribute(SInt16 selector, struct txtattrib* record) const;
  // The value is a whole number, so a setter that is given a double, such as the text size, has to
  // convert it before it gets here.
  SInt16 SetCharAttribute(SInt16 code, SInt32 value, bool redraw);
  // Receives the current value beside the new one, and a separate code for each case of `redraw`.
  SInt16 SetCompared(double current, double value, SInt16 redrawCode, SInt16 plainCode, bool redraw);
  SInt32 ParaValue(SInt32 selector) const;
  // The selector says which paragraph value is meant, so one pair of methods can serve many
  // attributes. Nothing is answered, unlike in SetParaCompared.
  void SetParaValue(SInt32 selector, SInt32 value);
  // Both values are SInt32 here, so they can be compared exactly, without the rounding differences
  // that two doubles may have.
  SInt16 SetParaCompared(SInt32 selector, SInt32 current, SInt32 value, bool redraw);
  // The selectors come from the caller, so one body can serve both rules. There are selectors for
  // the on state, flag, indents, position and weight, but none for style or shade.
  SInt16 SetRuleEnabled(SInt32 onSelector, SInt32 flagSelector, SInt32 leftSelector, SInt32 rightSelector,
                        SInt32 positionSelector, SInt32 weightSelector, bool on, bool redraw, bool reset);
  // Takes the rule's own on selector besides that of the value, so the method can tell which rule
  // the value belongs to. A selector of one rule must not be paired with one of the other.
  SInt16 SetRuleValue(SInt32 onSelector, SInt32 selector, double value, bool redraw);
  SInt16 SetRulePosition(SInt32 onSelector, SInt32 flagSelector, SInt32 positionSelector, double position,
                         bool flag, bool redraw);
  SInt16 SetRuleStyle(SInt32 onSelector, SInt32 selector, SInt32 style, bool redraw);
  void TextRefresh(bool redraw) const;
  void InvalidateItem() const;
  // Has the parameters of SizeWidth and SizeHeight plus `width`, which picks the dimension.
  // `fixEdge` is the left edge for a width and the top edge for a height.
  SInt16 SizeDimension(double delta, bool fixEdge, bool checkArea, bool width);
  // Takes no rectangle, so it can only judge the box as it stands. That is why a checked resize
  // has to change the box first and put it back when the answer is yes.
  bool OutsideAllowedArea() const;

  // Mutable because GetXEHandle is const yet has to remember the handle it was given; nullptr
  // means it has none yet. A Mac handle points to a master pointer whose block may move, so keep
  // the handle and not the address it leads to.
  mutable Handle mTextHandle = nullptr;
  ZVGShape mAllowedArea;
  // Declared after mAllowedArea and so initialised after it. An initialiser for the area must use
  // the constructor's argument, because this member is not set at that point.
  const IGenericPageItem* mPageItem;
  // Starts on. SetInvalidateState does not answer the former value, so code that switches this off
  // for a batch of changes must itself switch it on again.
  bool mInvalidate = true;
};


// Saves the text selection of a box and puts it back when the scope ends.
// Does nothing for a box that is not a text box.
class CZVGSaveTextSelection {
public:
  // Create the object before the first change of selection, since what it finds then is what comes
  // back. Give it a name: an unnamed temporary ends with its statement and would restore at once.
  explicit CZVGSaveTextSelection(SInt32 boxID);
  // Runs on an early return or an exception as well, so the code in between needs no restoring of
  // its own. A selection meant to last must be set after the scope has ended.
  virtual ~CZVGSaveTextSelection();
  // A copy would restore the selection a second time when its own scope ended, perhaps over a
  // newer one.
  CZVGSaveTextSelection(const CZVGSaveTextSelection&) = delete;
  CZVGSaveTextSelection& operator=(const CZVGSaveTextSelection&) = delete;

  // Sets the selection to the saved one, or to (start, end) leaving the
  // saved one as it is.
  virtual void Set(bool redraw) const;
  // With (5, 9) saved, Set(0, 100, false) selects the first hundred characters, yet Start() still
  // answers 5 and the end of the scope brings back (5, 9).
  virtual void Set(SInt32 start, SInt32 end, bool redraw) const;
  // Answers the saved position, not the current one; for the latter ask GetSelection of the text
  // view.
  virtual SInt32 Start() const { return mStart; }
  virtual SInt32 End() const { return mEnd; }

private:
  // The box is remembered by number and not by a view, so no view has to be kept alive for the
  // length of the scope.
  SInt32 mBoxID;
  // A plain character position that does not follow edits: if three characters are removed ahead
  // of a saved (5, 9), the same numbers cover different text. Both ends start at 0, which looks
  // the same as a caret at the start of the story.
  SInt32 mStart = 0;
  SInt32 mEnd = 0;
};
