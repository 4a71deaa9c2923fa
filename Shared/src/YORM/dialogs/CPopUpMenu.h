// The toolkit's pop-up menus: the holder of one Menu Manager menu with the
// item operations every pop-up shares (CPopUpObj), a holder that loads a
// localised 'MENU' and drops it down at a point (CPopUpMenu), a picture
// button that drops its menu when pressed (CPicturePopUp), a titled pop-up
// item on the system's pop-up button control (CListPopUp), and the fly-out
// menu button of palettes (CFlyOutPopUp).  Colour menus show one item per
// named colour of the host document, each with a small swatch icon.
// Item numbers count from 1; 0 means no item.
#pragma once

#include <string>

#include "dialogs/CButtons.h"
#include "dialogs/CDialogItemRef.h"
#include "foundation/CRGBColor.h"
#include "toolbox/Icons.h"
#include "toolbox/Menus.h"

// Looks of a picture pop-up: the picture ids that draw an arrow instead of
// a picture.
enum : SInt32 {
  kPopUpFlyOutArrow = -16480,
  kPopUpDropDownArrow = -16481,
  kPopUpEditableListArrow = 17136,
};

class CPopUpObj {
public:
  explicit CPopUpObj(SInt32 menuID);
  virtual ~CPopUpObj();

  CPopUpObj(const CPopUpObj&) = delete;
  CPopUpObj& operator=(const CPopUpObj&) = delete;

  virtual SInt32 CountItems();
  virtual std::string GetItemText(SInt32 item) const;
  virtual void SetItemText(SInt32 item, const std::string& text);
  virtual SInt32 FindItem(const std::string& text, SInt32 first);
  virtual void AppendItem(const std::string& text);
  virtual void InsertItem(const std::string& text, SInt32 item);
  virtual void AppendSeparatorItem();
  virtual void InsertSeparatorItem(SInt32 item);
  virtual void RemoveAllItems();
  virtual void RemoveItem(SInt32 item);
  virtual void RemoveItem(const std::string& text);
  virtual void UnCheckAll();
  virtual bool IsItemChecked(SInt32 item);
  virtual bool IsItemChecked(const std::string& text);
  virtual void CheckItem(SInt32 item, bool check);
  virtual void CheckItem(const std::string& text, bool check);
  virtual bool IsItemEnabled(SInt32 item);
  virtual bool IsItemEnabled(const std::string& text);
  virtual void EnableItem(SInt32 item, bool enable);
  virtual void EnableItem(const std::string& text, bool enable);
  virtual void SetFontAttribute(YORMFont font);
  virtual void SetItemStyle(SInt32 item, UInt8 style);
  virtual bool Track(CTrackerRef& tracker);
  virtual void AddColorSwatch(SInt32 item, const CRGBColor& color);
  virtual void BuildColorPopUp(bool firstItem, std::string firstText);

  // A colour icon of a swatch w by h with transparent margins left and
  // right; the caller owns it (a menu item takes it over).
  CIconHandle GetSwatchIcon(const CRGBColor& color, UInt8 width, UInt8 height, UInt8 left,
                            UInt8 right) const;

  MenuRef GetMenuRef() const { return mMenu; }
  SInt32 GetMenuID() const { return mMenuID; }

protected:
  // Sets every item's text encoding to the host language's.
  void SetItemEncodings();

  MenuRef mMenu = nullptr;
  SInt32 mMenuID = -1;
};

class CPopUpMenu : public CPopUpObj {
public:
  // Holds the menu; a null menu throws.
  CPopUpMenu(MenuRef menu, bool ownsMenu);
  // Loads the localised 'MENU' menuID; with detach the object owns it.
  CPopUpMenu(SInt32 menuID, bool detach);
  ~CPopUpMenu() override;

  bool Track(CTrackerRef& tracker) override;
  // Called before every drop-down; subclasses rebuild the menu here.
  virtual void UpdateMenu() {}
  // Pops the menu up at the global point with `item` (1 when 0) under the
  // mouse; answers the item chosen, 0 for none.
  virtual SInt32 DropDownHere(const CPoint& where, SInt32 item, OpaqueWindowPtr* window);

protected:
  // Pops up and answers the raw Menu Manager answer.
  SInt32 PopUp(const CPoint& where, SInt32 item);

  bool mOwnsMenu = false;
};

class CPicturePopUp : public CPopUpMenu, public CPicturePushButton {
public:
  CPicturePopUp(CDialogRef* dialog, const CRect& bounds, SInt32 pictureID, SInt32 menuID,
                bool detach);
  CPicturePopUp(CDialogRef* dialog, const CRect& bounds, SInt32 pictureID, MenuRef menu,
                bool ownsMenu);
  ~CPicturePopUp() override;

  void CheckItem(SInt32 item, bool check) override;
  using CPopUpObj::CheckItem;
  void SetFontAttribute(YORMFont font) override;
  bool Track(CTrackerRef& tracker) override;
  SInt32 DropDownHere(const CPoint& where, SInt32 item, OpaqueWindowPtr* window) override;
  void Draw() override;
  void SetValue(SInt32 value) override;
  SInt32 GetValue() const override;
  virtual void DrawPopUpItem(CDrawer& drawer, bool pressed);
  virtual void DrawArrowFrame(CDrawer& drawer, const CRect& r, bool pressed);
  virtual void DrawArrow(CDrawer& drawer, const CRect& r, bool pressed);

  void SetArrowWidth(SInt32 width) { mArrowWidth = width; }
  SInt32 GetArrowWidth() const { return mArrowWidth; }
  SInt32 GetArrowKind() const { return mArrowKind; }
  // The item chosen in the last Track that dropped the menu (0: none).
  SInt32 GetLastChoice() const { return mLastChoice; }

protected:
  // The theme draw state: pressed, active or inactive.
  UInt32 DrawState(bool pressed) const;

  SInt32 mArrowKind = 0;
  SInt32 mArrowWidth = 5;
  SInt32 mLastChoice = 0;
};

class CListPopUp : public CPopUpObj, public CDialogItemRef {
public:
  CListPopUp(CDialogRef* dialog, const CRect& bounds, SInt32 menuID, SInt32 procID);
  ~CListPopUp() override;

  void AppendItem(const std::string& text) override;
  void InsertItem(const std::string& text, SInt32 item) override;
  void AppendSeparatorItem() override;
  void InsertSeparatorItem(SInt32 item) override;
  void RemoveItem(SInt32 item) override;
  using CPopUpObj::RemoveItem;
  void CheckItem(SInt32 item, bool check) override;
  using CPopUpObj::CheckItem;
  void SetFontAttribute(YORMFont font) override;
  bool Track(CTrackerRef& tracker) override;
  void SetValue(SInt32 value) override;
  void Hit() override;

  // The procID the control is made with: the pop-up variants as they are,
  // any other value the classic pop-up menu control.
  static SInt32 ControlProcID(SInt32 procID);

private:
  // Keeps the control's maximum at the item count.
  void SyncMaximum();

  bool mOwnsMenu = false;
};

class CFlyOutPopUp : public CPicturePopUp {
public:
  CFlyOutPopUp(CDialogRef* dialog, SInt32 menuID);
  ~CFlyOutPopUp() override;
  void DrawArrowFrame(CDrawer& drawer, const CRect& r, bool pressed) override;
  void DrawArrow(CDrawer& drawer, const CRect& r, bool pressed) override;
};
