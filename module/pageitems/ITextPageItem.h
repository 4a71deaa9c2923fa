// The view of a text box: its story's length and selection, its place in
// the link chain, and the style and paragraph runs of its text with their
// attributes.
#pragma once

#include <vector>

#include "foundation/CRect.h"
#include "toolbox/MacTypes.h"

class IGenericPageItem;

// Character attributes of a run or of the selection.
struct TStyleAttribute {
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
  bool autoLeading = false;
  SInt16 ruleAboveStyle = 0;
  SInt32 ruleAboveColor = 0;
  bool ruleAboveOn = false;
  bool ruleAboveOption1 = false;
  bool ruleAboveOption2 = false;
  double ruleAboveLeft = 0;
  double ruleAboveRight = 0;
  double ruleAboveWeight = 0;
  double ruleAbovePosition = 0;
  double ruleAboveShade = 0;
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

struct TParaRun : TParaAttribute {
  SInt32 start = 0;
  SInt32 end = 0;
};

class ITextPageItem {
public:
  // ---- link chain
  virtual bool IsLinked() const = 0;
  virtual bool IsLastLinkInChain() const = 0;
  virtual SInt32 GetTopLinkInChain() const = 0;
  virtual SInt32 GetNextLinkInChain() const = 0;
  virtual SInt32 GetPreviousLinkInChain() const = 0;
  // ---- columns
  virtual SInt32 GetColumnCount() const = 0;
  virtual SInt16 SetColumnCount(SInt32 count, bool redraw) const = 0;
  virtual double GetGutterWidth() const = 0;
  virtual SInt16 SetGutterWidth(double width, bool redraw) const = 0;
  virtual double GetColumnWidth() const = 0;
  // ---- insets (top, left, bottom, right in points)
  virtual bool GetTextInsets(CRect& insets) const = 0;
  virtual void SetTextInsets(const CRect& insets) = 0;
  // ---- text and selection
  virtual bool ContainsText() const = 0;
  virtual SInt32 GetTextLength() const = 0;
  virtual void GetSelection(SInt32& start, SInt32& end) const = 0;
  // ---- runs (ranges are clamped; (-1, -1) is the whole story)
  virtual SInt32 GetStyleRunCount(SInt32 start, SInt32 end) const = 0;
  virtual void GetStyleRuns(std::vector<TStyleRun>& runs, SInt32 start, SInt32 end) const = 0;
  virtual SInt32 GetParaRunCount(SInt32 start, SInt32 end) const = 0;
  virtual void GetParaRuns(std::vector<TParaRun>& runs, SInt32 start, SInt32 end) const = 0;
  virtual double FindLargestFontSize(SInt32 start, SInt32 end) const = 0;
  virtual ~ITextPageItem() = default;
};

class CZVGTextPageItem : public ITextPageItem {
public:
  explicit CZVGTextPageItem(const IGenericPageItem* item) : mPageItem(item) {}
  ~CZVGTextPageItem() override;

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
  bool GetTextInsets(CRect& insets) const override;
  void SetTextInsets(const CRect& insets) override;
  bool ContainsText() const override;
  SInt32 GetTextLength() const override;
  void GetSelection(SInt32& start, SInt32& end) const override;
  SInt32 GetStyleRunCount(SInt32 start, SInt32 end) const override;
  void GetStyleRuns(std::vector<TStyleRun>& runs, SInt32 start, SInt32 end) const override;
  SInt32 GetParaRunCount(SInt32 start, SInt32 end) const override;
  void GetParaRuns(std::vector<TParaRun>& runs, SInt32 start, SInt32 end) const override;
  double FindLargestFontSize(SInt32 start, SInt32 end) const override;

  // The story's text handle (asked of the host once).
  Handle GetXEHandle() const;
  // Clamps a range to the story: a negative start is 0, a negative end the
  // length, both at most the length, and end not before start.
  void ValidateRange(SInt32& start, SInt32& end) const;

  // The character attributes of a host record.
  static TStyleAttribute ToStyleAttribute(const struct txtattrib& a);

private:
  const IGenericPageItem* mPageItem;
  mutable Handle mTextHandle = nullptr;
};
