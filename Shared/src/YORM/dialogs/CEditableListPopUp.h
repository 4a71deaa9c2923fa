// An edit field with a small arrow button at its right end that drops a
// menu of preset values: the user types a value or picks one, and the
// picked item's text replaces the field's text.  While the menu is open a
// typed text that is not a preset shows as a temporary first item.
#pragma once

#include <memory>
#include <string>

#include "dialogs/CPopUpMenu.h"
#include "dialogs/CTextEdit.h"

class CEditableListPopUp : public CTextEdit {
public:
  // The arrow button: a picture pop-up of the editable-list look that loads
  // and owns its localised menu.
  class CEditableListMenu : public CPicturePopUp {
  public:
    CEditableListMenu(CDialogRef* dialog, const CRect& bounds, SInt32 menuID);
    ~CEditableListMenu() override;
    void DrawArrowFrame(CDrawer& drawer, const CRect& r, bool pressed) override;
  };

  // The last argument is not used.
  CEditableListPopUp(CDialogRef* dialog, const CRect& bounds, SInt32 menuID, const std::string& text,
                     SInt32 unused);
  ~CEditableListPopUp() override;

  void Show() override;
  void Hide() override;
  void Enable(SInt32 state) override;
  void Move(SInt32 dx, SInt32 dy) override;
  SInt32 GetValue() const override;
  void SetValue(SInt32 value) override;
  void SetFontAttribute(YORMFont font) override;
  void Draw() override;
  bool Track(CTrackerRef& tracker) override;
  bool AdjustCursor(CTrackerRef& tracker) override;
  bool AllowBeTarget() override;

  virtual void AppendItem(const std::string& text);
  virtual void InsertItem(const std::string& text, SInt32 item);
  virtual std::string GetItemText(SInt32 item) const;
  // Makes the menu show the field's text as its checked item; answers
  // whether a temporary item (and separator) was inserted.
  virtual bool SetEditTextToPopUpMenu();

  CEditableListMenu* GetListMenu() const { return mListMenu.get(); }

private:
  // Fits the text area beside the arrow button.
  void FitTextArea();

  std::unique_ptr<CEditableListMenu> mListMenu;
};
