// The one-line edit field: a TextEdit record inside a dialog item with its
// own keyboard and clipboard handling, an idle caret, a theme frame and
// focus ring, and a numeric layer: the field shows a number in one of the
// host's measurement units with a chosen precision, reads the typed text
// back through the host's number service, steps the number with the arrow,
// Home and End keys inside a range ("nudging"), and checks its text on
// demand (Verify), which throws CTextEditError.
#pragma once

#include <string>

#include "dialogs/CDialogItemRef.h"
#include "foundation/LPeriodical.h"
#include "toolbox/TextEdit.h"

class CTextEdit;

// The host's measurement-unit code of a field's number.  Three values are
// the field's own: a free text, letters only, and hundredths rounding.
typedef SInt32 TextEditUnits;
enum : TextEditUnits {
  kTextEditUnitRounded = 101,
  kTextEditUnitFreeText = 10000,
  kTextEditUnitLetters = 10001,
};

// Codes of CTextEditError.
enum : SInt32 { kTextEditNotANumber = 24, kTextEditOutOfRange = 26 };

class CTextEditError {
public:
  CTextEditError(const CTextEdit* item, SInt32 error);
  CTextEditError(const CTextEditError& other) = default;
  CTextEditError& operator=(const CTextEditError& other) = default;
  ~CTextEditError();

  SInt32 GetError() const { return mError; }
  SInt32 GetItemID() const;
  const CTextEdit* GetItem() const { return mItem; }
  const std::string& GetText() const { return mText; }

  SInt32 mError;
  const CTextEdit* mItem;
  std::string mText;
};

class CTextEdit : public CDialogItemRef, public LPeriodical {
public:
  CTextEdit(CDialogRef* dialog, const CRect& bounds, const std::string& text, bool framed);
  ~CTextEdit() override;

  void Show() override;
  void Hide() override;
  void Enable(SInt32 state) override;
  std::string GetText() const override;
  void SetText(const std::string& text) override;
  SInt32 GetValue() const override { return 0; }
  void SetValue(SInt32) override {}
  void SetFontAttribute(YORMFont font) override;
  void SetBoundsRect(const CRect& r) override;
  void Draw() override;
  bool Track(CTrackerRef& tracker) override;
  bool AdjustCursor(CTrackerRef& tracker) override;
  bool AllowBeTarget() override;
  void BeTarget(bool on) override;

  virtual const std::string& GetOriginalText() const { return mOriginalText; }
  virtual bool IsEmpty() const;
  virtual bool IsUserTyping() const { return mUserTyping; }
  virtual bool GetTextValue(double& value) const;
  virtual void SetTextValue(double value);
  virtual bool GetTextFixedValue(SInt32& fixed) const;
  virtual void SetTextFixedValue(SInt32 fixed);
  virtual void Verify() const;
  virtual TextEditUnits GetUnits() const { return mUnits; }
  virtual void SetUnits(TextEditUnits units) { mUnits = units; }
  virtual SInt32 GetPrecision() const { return mPrecision; }
  virtual void SetPrecision(SInt32 precision) { mPrecision = precision; }
  virtual void SetNudgeRollOver(bool on) { mNudgeRollOver = on; }
  virtual bool GetNudgeRollOver() const { return mNudgeRollOver; }
  virtual void SetNudgeValue(double step) { mNudgeValue = step; }
  virtual double GetNudgeValue() const { return mNudgeValue; }
  virtual double GetPrivateValue() const { return mPrivateValue; }
  virtual void SetDisplayPlusSign(bool on) { mDisplayPlusSign = on; }
  virtual bool GetDisplayPlusSign() const { return mDisplayPlusSign; }
  virtual void SetMaximumTextLength(UInt32 length);
  virtual void SetRange(double min, double max);
  virtual bool GetRange(double& min, double& max) const;
  virtual void SelectAll();
  virtual void SetSelectionRange(SInt32 start, SInt32 end);
  virtual void GetSelectionRange(SInt32& start, SInt32& end) const;
  virtual bool GetDrawFocusState() const { return mDrawFocusState; }
  virtual void SetDrawFocusState(bool on) { mDrawFocusState = on; }
  virtual void EnableTextValueShortcut(bool on) { mTextValueShortcut = on; }
  void SpendTime(const CTrackerRef& tracker) override;

  bool operator==(double value) const;
  bool operator!=(double value) const { return !(*this == value); }

  // Hooks that may fill in an error's message; they leave it unchanged.
  void SetInvalidNumberString(CTextEditError& error) const;
  void SetRangeErrorString(CTextEditError& error) const;

  // The text the field shows for the number (unit, precision, plus sign).
  std::string GetStringForValue(double value) const;

  UInt32 GetMaximumTextLength() const { return mMaximumTextLength; }
  TEHandle GetTEHandle() const { return mTE; }

protected:
  // The key handling; `changed` tells whether the field broadcasts a change.
  bool TrackKey(CTrackerRef& tracker, bool& changed);
  bool EditCommand(UInt8 character, UInt16 key, bool& changed);
  bool Nudge(UInt16 key, bool& changed);
  void DrawFocusRing(bool on);
  // Draws the text, its selection and the caret again at once, inside the
  // item's drawer: the edit record's operations change the record only.
  void DrawTextArea();

  bool mDisplayPlusSign = false;
  double mRangeMin = 0;
  double mRangeMax = 0;
  double mNudgeValue = 0;
  bool mFramed = false;
  bool mDrawFocusState = true;
  bool mNudgeRollOver = false;
  TEHandle mTE = nullptr;
  mutable bool mRecordOriginalText = true;
  std::string mOriginalText;
  TextEditUnits mUnits = kTextEditUnitFreeText;
  SInt32 mPrecision = -1;
  UInt32 mMaximumTextLength = 255;
  bool mUserTyping = false;
  std::string mValueText;
  double mPrivateValue = 0;
  bool mTextValueShortcut = true;
};
