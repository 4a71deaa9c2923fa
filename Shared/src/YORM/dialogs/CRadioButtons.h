// Radio buttons and the group that keeps exactly one of them on.  A radio
// is on at value 1; the user's changes are broadcast as 1000 with the
// radio, and the group, listening to each radio, turns the others off.
#pragma once

#include <map>
#include <string>

#include "dialogs/CButtons.h"
#include "foundation/LListener.h"

class CTextRadioButton : public CDialogItemRef {
public:
  CTextRadioButton(CDialogRef* dialog, const CRect& bounds, const std::string& text,
                   bool useWindowFont);
  ~CTextRadioButton() override;
  bool Track(CTrackerRef& tracker) override;
};

class CPictureRadioButton : public CPicturePushButton {
public:
  CPictureRadioButton(CDialogRef* dialog, const CRect& bounds, SInt32 iconID);
  ~CPictureRadioButton() override;
  bool Track(CTrackerRef& tracker) override;

private:
  SInt32 mValueAtPress = 0;
};

class CRadioGroup : public LListener {
public:
  CRadioGroup() = default;
  ~CRadioGroup() override;
  void ListenToMessage(SInt32 message, void* parameter) override;
  virtual void AddRadio(CDialogItemRef* radio);
  virtual SInt32 GetCurrentRadioID() const;
  virtual void SetCurrentRadioID(SInt32 id);
  virtual SInt32 GetCount() const { return static_cast<SInt32>(mRadios.size()); }

private:
  CDialogItemRef* mCurrentRadio = nullptr;
  std::map<SInt32, CDialogItemRef*> mRadios;
};
