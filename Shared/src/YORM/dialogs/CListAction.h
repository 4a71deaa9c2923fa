// A list box with a strip along its bottom edge (CResizableListBox): a
// resize box in the bottom-right corner and, to its left, an action bar of
// small cells that act on the list, laid out from right to left in the
// order they were added.  Cell kinds: a push cell with an icon (1100 on a
// completed click), a cell that shows a text, a cell that drops down a menu
// (1104 after a choice) and a cell that accepts dropped rows
// (CDropListAction).  Tool tips of cells live in the list's dialog.
#pragma once

#include <string>
#include <vector>

#include "dialogs/CListBox.h"
#include "dialogs/CPopUpMenu.h"
#include "foundation/LBroadcaster.h"

class CResizeItem;

// Messages of the cells (parameter: the cell).
enum : SInt32 {
  kYORMListActionMessage = 1100,
  kYORMListActionDropMessage = 1101,
  kYORMListActionPopUpMessage = 1104,
};

class CListAction : public LBroadcaster {
public:
  CListAction(CListBox* list, SInt32 width, SInt32 iconID);
  ~CListAction() override;

  CListAction(const CListAction&) = delete;
  CListAction& operator=(const CListAction&) = delete;

  virtual void Draw(CDrawer& drawer, bool pressed);
  // Always false: a cell reports itself through its message.
  virtual bool Track(CTrackerRef& tracker);
  virtual SInt32 GetIconID() const { return mIconID; }
  virtual void SetIconID(SInt32 id) { mIconID = id; }
  virtual bool IsEnabled() const { return mEnabled; }
  virtual void Enable(bool state);
  virtual bool IsVisible() const { return mVisible; }
  virtual void SetVisible(bool state);
  virtual void SetBoundsRect(CRect& r) { mBounds = r; }
  virtual void GetBoundsRect(CRect& r) const { r = mBounds; }
  virtual YORMFont GetFontAttribute() const { return mFont; }
  virtual void SetFontAttribute(YORMFont font) { mFont = font; }
  virtual void RemoveToolTip();
  virtual void AddToolTip(const std::string& text);
  virtual void SetToolTipText(const std::string& text);

  CListBox* GetListBox() const { return mListBox; }

protected:
  // The rectangle a press must fall in: the bounds without their top and
  // left lines, which the neighbour and the strip share.
  CRect HitRect() const;
  // Draws the cell through a drawer on the list.
  void DrawNow(bool pressed);
  CPoint LocalPoint(const CTrackerRef& tracker) const;

  CRect mBounds;
  YORMFont mFont = kYORMApplicationFont;
  CRGBColor mColor;
  SInt32 mIconID;
  bool mEnabled = true;
  bool mVisible = true;
  CListBox* mListBox;
};

class CStaticListAction : public CListAction {
public:
  CStaticListAction(CListBox* list, SInt32 width, SInt32 iconID);
  ~CStaticListAction() override;
  void Draw(CDrawer& drawer, bool pressed) override;
  bool Track(CTrackerRef&) override { return false; }
  virtual std::string GetText() const { return mText; }
  virtual void SetText(const std::string& text) { mText = text; }

  void SetRGBColorAttribute(const CRGBColor& colour) { mColor = colour; }

private:
  std::string mText;
};

class CPopUpListAction : public CPopUpMenu, public CListAction {
public:
  CPopUpListAction(CListBox* list, SInt32 width, SInt32 iconID, SInt32 menuID);
  ~CPopUpListAction() override;
  std::string GetItemText(SInt32 item) const override { return CPopUpMenu::GetItemText(item); }
  void InsertItem(const std::string& text, SInt32 item) override {
    CPopUpMenu::InsertItem(text, item);
  }
  bool Track(CTrackerRef& tracker) override;
  SInt32 DropDownHere(const CPoint& where, SInt32 item, OpaqueWindowPtr* window) override;
  void SetFontAttribute(YORMFont font) override {
    CPopUpMenu::SetFontAttribute(font);
    CListAction::SetFontAttribute(font);
  }
  // The chosen item while 1104 is broadcast, else 0.
  void SetValue(SInt32 value) { mValue = value; }
  SInt32 GetValue() const { return mValue; }

private:
  SInt32 mValue = 0;
};

class CResizableListBox : public CListBox {
public:
  CResizableListBox(CDialogRef* dialog, const CRect& bounds);
  ~CResizableListBox() override;

  void Enable(SInt32 state) override;
  void Move(SInt32 dx, SInt32 dy) override;
  void Size(SInt32 width, SInt32 height) override;
  void Erase(SInt32 inset) override;
  using CDialogItemRef::Erase;
  void Draw() override;
  bool Track(CTrackerRef& tracker) override;
  void DisableListDrawing() const override { CListBox::DisableListDrawing(); }
  void EnableListDrawing(bool invalidate) const override { CListBox::EnableListDrawing(invalidate); }
  void CalculateScrollbarRect(CRect& r) const override;
  void CalculateViewRect(CRect& r) const override;

  // The bar takes the action over.
  virtual void AddAction(CListAction* action);
  virtual void RemoveAction(CListAction* action);
  virtual void HideResizeItem() const;
  virtual void ShowResizeItem() const;
  virtual void DrawResizeBox();
  virtual void ResizeListActions();
  virtual bool TrackResizeBox(CTrackerRef& tracker);
  virtual void CalculateResizeRect(CRect& r) const;

  CResizeItem* GetResizeItem() const { return mResizeItem; }
  SInt32 GetActionCount() const { return static_cast<SInt32>(mActions.size()); }
  CListAction* GetAction(SInt32 i) const { return mActions[static_cast<size_t>(i - 1)]; }

private:
  CResizeItem* mResizeItem = nullptr;
  std::vector<CListAction*> mActions;
  CListAction* mTrackedAction = nullptr;
};
