/*
 * Wraps Menu Manager menus as pop-ups, from the bare item list up to dialog items that show and
 * track a choice. Item numbers start at 1, and 0 stands for no item or no choice. The picture
 * pop-ups open their menu themselves: Track draws the pressed state, DropDownHere runs the menu
 * and checks the chosen item, and a hit message follows. The list pop-up instead leaves tracking
 * to a system control, whose value is the choice and whose maximum must follow the item count.
 * Whether a destructor disposes of the menu depends on an ownership flag set during construction.
 */
#include "dialogs/CPopUpMenu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dialogs/CDialogRef.h"
#include "dialogs/ControlsHost.h"
#include "dialogs/DialogHost.h"
#include "dialogs/ResourceUtils.h"
#include "foundation/CException.h"
#include "foundation/CUniString.h"
#include "foundation/DrawingGuards.h"
#include "toolbox/Appearance.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Memory.h"
#include "toolbox/Resources.h"

namespace {

constexpr SInt16 kSubmenuCommand = 0x1B;

UInt32 HostEncoding() { return GetMacEncoding(DialogHost().GetLanguage()); }

// Builds a length byte followed by the text. A Str255 holds at most 255 bytes, so a text of 300
// bytes loses its last 45.
void ToPascal(const std::string& text, Str255 out) {
  out[0] = static_cast<UInt8>(std::min<size_t>(text.size(), 255));
  std::memcpy(out + 1, text.data(), out[0]);
}

Rect QDRect(const CRect& r) {
  // Fractions are cut toward zero and the result is held in the 16-bit range, so 10.9 gives 10 and
  // 40000 gives 32767 instead of wrapping.
  auto clamp = [](double v) {
    return static_cast<SInt16>(std::clamp<double>(std::trunc(v), -32768, 32767));
  };
  return Rect{clamp(r.top), clamp(r.left), clamp(r.bottom), clamp(r.right)};
}

SInt16 Coordinate(double v) { return static_cast<SInt16>(std::clamp<double>(std::trunc(v), -32768, 32767)); }

// Returns 0 for a number that cannot be a menu item. The callers test for 0 before they use the
// index, because the Menu Manager takes item 0 to mean the whole menu in several calls, such as
// DisableMenuItem.
MenuItemIndex ItemIndex(SInt32 item) {
  return item >= 1 && item <= 32767 ? static_cast<MenuItemIndex>(item) : MenuItemIndex(0);
}

// Loads the localised 'MENU' of that id: the file that holds it is current
// for the load.
MenuRef LoadLocalizedMenu(SInt32 id) {
  // The guard puts the previous resource file back on return, also on the early one.
  CSaveResFile restore;
  SInt32 used = id;
  const SInt16 file = ResourceUtils::FindLocalizedResourceRefContaining('MENU', used);
  if (file != 0) UseResFile(file);
  // The lookup may have changed the id, so the range test has to follow it. Resource ids have 16
  // bits, and a wider one would be cut to the id of some other menu.
  if (used < -32768 || used > 32767) return nullptr;
  return GetMenu(static_cast<SInt16>(used));
}

}  // namespace

// ---------------------------------------------------------------------------
// CPopUpObj

CPopUpObj::CPopUpObj(SInt32 menuID) : mMenu(nullptr), mMenuID(menuID) {}

CPopUpObj::~CPopUpObj() = default;

SInt32 CPopUpObj::CountItems() { return mMenu != nullptr ? CountMenuItems(mMenu) : 0; }

std::string CPopUpObj::GetItemText(SInt32 item) const {
  if (mMenu == nullptr || ItemIndex(item) == 0) return std::string();
  Str255 text{};
  GetMenuItemText(mMenu, ItemIndex(item), text);
  return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

void CPopUpObj::SetItemText(SInt32 item, const std::string& text) {
  if (mMenu == nullptr || ItemIndex(item) == 0) return;
  Str255 p{};
  ToPascal(text, p);
  SetMenuItemText(mMenu, ItemIndex(item), p);
  SetMenuItemTextEncoding(mMenu, ItemIndex(item), HostEncoding());
}

// Searches upward from the given position and returns the first exact match, or 0. A start below 1
// counts as 1. The variants that take a text use this, so with duplicate names they act on the
// first one only.
SInt32 CPopUpObj::FindItem(const std::string& text, SInt32 first) {
  const SInt32 count = CountItems();
  for (SInt32 i = std::max<SInt32>(first, 1); i <= count; ++i)
    if (GetItemText(i) == text) return i;
  return 0;
}

void CPopUpObj::AppendItem(const std::string& text) {
  if (mMenu == nullptr) return;
  // A blank item first, then its text as given: no metacharacter of the
  // text is interpreted.
  const UInt8 blank[2] = {1, ' '};
  AppendMenu(mMenu, blank);
  const SInt32 item = CountItems();
  SetMenuItemTextEncoding(mMenu, ItemIndex(item), HostEncoding());
  SetItemText(item, text);
}

void CPopUpObj::InsertItem(const std::string& text, SInt32 item) {
  if (mMenu == nullptr) return;
  const SInt32 count = CountItems();
  // The position is brought into 1 to count + 1. The toolbox call wants the item to insert after,
  // hence the minus 1 below: with three items, position 9 becomes 4 and inserts after item 3, and
  // position 0 becomes 1 and inserts before the first.
  if (item > count + 1) item = count + 1;
  if (item < 1) item = 1;
  const CUniString string(text, CUniString::FromHostEncoding(HostEncoding()));
  InsertMenuItemTextWithCFString(mMenu, string, static_cast<MenuItemIndex>(item - 1), 0, 0);
}

void CPopUpObj::AppendSeparatorItem() {
  AppendItem("-");
  // The count is read after the append, so it is the number of the new separator.
  if (mMenu != nullptr) DisableMenuItem(mMenu, ItemIndex(CountItems()));
}

void CPopUpObj::InsertSeparatorItem(SInt32 item) {
  // The separator goes where InsertItem puts it: a position past the end
  // appends, one below 1 inserts at the top.
  const SInt32 at = std::clamp<SInt32>(item, 1, CountItems() + 1);
  InsertItem("-", item);
  if (mMenu != nullptr && ItemIndex(at) != 0) DisableMenuItem(mMenu, ItemIndex(at));
}

void CPopUpObj::RemoveAllItems() {
  // Runs from the end because a deletion renumbers the items behind it; counting upward would skip
  // every second one.
  for (SInt32 i = CountItems(); i >= 1; --i) RemoveItem(i);
}

void CPopUpObj::RemoveItem(SInt32 item) {
  if (mMenu != nullptr && ItemIndex(item) != 0) DeleteMenuItem(mMenu, ItemIndex(item));
}

void CPopUpObj::RemoveItem(const std::string& text) {
  const SInt32 item = FindItem(text, 1);
  if (item != 0) RemoveItem(item);
}

// Clears the marks but leaves items that open a submenu alone. For an item with the submenu
// command the Menu Manager keeps the submenu's id in the mark field, so clearing it would cut the
// submenu off. Without a menu the count is 0 and the loop does not run.
void CPopUpObj::UnCheckAll() {
  const SInt32 count = CountItems();
  for (SInt32 i = 1; i <= count; ++i) {
    SInt16 command = 0;
    GetItemCmd(mMenu, ItemIndex(i), &command);
    if (command != kSubmenuCommand) CheckItem(i, false);
  }
}

bool CPopUpObj::IsItemChecked(SInt32 item) {
  if (mMenu == nullptr || ItemIndex(item) == 0) return false;
  SInt16 mark = 0;
  GetItemMark(mMenu, ItemIndex(item), &mark);
  // Any mark character counts as checked, not just the check mark.
  return mark != 0;
}

bool CPopUpObj::IsItemChecked(const std::string& text) {
  const SInt32 item = FindItem(text, 1);
  return item != 0 && IsItemChecked(item);
}

void CPopUpObj::CheckItem(SInt32 item, bool check) {
  if (mMenu != nullptr && ItemIndex(item) != 0) CheckMenuItem(mMenu, ItemIndex(item), check);
}

void CPopUpObj::CheckItem(const std::string& text, bool check) {
  const SInt32 item = FindItem(text, 1);
  if (item != 0) CheckItem(item, check);
}

bool CPopUpObj::IsItemEnabled(SInt32 item) {
  return mMenu != nullptr && ItemIndex(item) != 0 && IsMenuItemEnabled(mMenu, ItemIndex(item));
}

bool CPopUpObj::IsItemEnabled(const std::string& text) {
  const SInt32 item = FindItem(text, 1);
  return item != 0 && IsItemEnabled(item);
}

void CPopUpObj::EnableItem(SInt32 item, bool enable) {
  if (mMenu == nullptr || ItemIndex(item) == 0) return;
  if (enable)
    EnableMenuItem(mMenu, ItemIndex(item));
  else
    DisableMenuItem(mMenu, ItemIndex(item));
}

void CPopUpObj::EnableItem(const std::string& text, bool enable) {
  const SInt32 item = FindItem(text, 1);
  if (item != 0) EnableItem(item, enable);
}

void CPopUpObj::SetFontAttribute(YORMFont font) {
  // The menu part and the dialog item part are separate bases, so the item is reached by a cross
  // cast, which gives null for a plain menu. The qualified call avoids virtual dispatch: the
  // overrides in the pop-up items forward to this method, and a virtual call would recurse without
  // end.
  if (auto* item = dynamic_cast<CDialogItemRef*>(this)) item->CDialogItemRef::SetFontAttribute(font);
}

void CPopUpObj::SetItemStyle(SInt32 item, UInt8 style) {
  if (mMenu != nullptr && ItemIndex(item) != 0) ::SetItemStyle(mMenu, ItemIndex(item), style);
}

bool CPopUpObj::Track(CTrackerRef&) { return false; }

void CPopUpObj::SetItemEncodings() {
  const SInt32 count = CountItems();
  const UInt32 encoding = HostEncoding();
  for (SInt32 i = 1; i <= count; ++i) SetMenuItemTextEncoding(mMenu, ItemIndex(i), encoding);
}

void CPopUpObj::AddColorSwatch(SInt32 item, const CRGBColor& color) {
  // The count is tested too, so a number past the end builds no icon.
  if (mMenu == nullptr || ItemIndex(item) == 0 || item > CountItems()) return;
  // The swatch is 12 by 12 with margins of 4 on either side, so the icon is 20 pixels wide.
  CIconHandle icon = GetSwatchIcon(color, 12, 12, 4, 4);
  if (icon == nullptr) return;
  SetMenuItemIconHandle(mMenu, ItemIndex(item), kMenuColorIconType, reinterpret_cast<Handle>(icon));
}

// Builds a colour icon in memory: a framed swatch between transparent side margins. Three handles
// are allocated, for the colour table, the pixels and the icon record that refers to the other
// two. If one allocation fails, the earlier handles are disposed of and null is returned.
CIconHandle CPopUpObj::GetSwatchIcon(const CRGBColor& color, UInt8 width, UInt8 height, UInt8 left,
                                     UInt8 right) const {
  SInt32 w = std::max<SInt32>(width, 3), h = std::max<SInt32>(height, 3);
  SInt32 L = left, R = right;
  // The whole width is limited to 255 by shrinking the margins in proportion, never the swatch. A
  // width of 200 with margins of 40 and 40 leaves room for 55: the left gets 55 * 40 / 80 = 27 and
  // the right the remaining 28. The divisor cannot be 0, since w is at most 255 and the sum
  // exceeds that only with a margin.
  if (L + w + R > 255) {
    const SInt32 room = 255 - w;
    if (room <= 1) {
      L = R = 0;
    } else {
      L = room * L / (L + R);
      R = room - L;
    }
  }
  const SInt32 W = L + w + R;
  // Both row sizes are rounded up to whole bytes and then to a multiple of 4. For W = 20 the
  // pixels need 5 bytes and get 8, and the mask needs 3 and gets 4.
  const SInt32 P = ((W + 3) / 4 + 3) / 4 * 4;  // 2 bits a pixel
  const SInt32 M = ((W + 7) / 8 + 3) / 4 * 4;  // 1 bit a pixel

  // The colour table: white, the colour, black, and an entry of its own
  // for the frame pixels (value 3), so that a reader of the pixels never
  // looks past the table.
  Handle table = NewHandleClear(ColorTableSize(4));
  if (table == nullptr) return nullptr;
  {
    ColorTable& t = **reinterpret_cast<CTabHandle>(table);
    t.ctSeed = GetCTSeed();
    t.ctFlags = 0;
    // A colour table stores its number of entries less one, so 3 stands for four entries.
    t.ctSize = 3;
    const RGBColor rgb = color;
    const RGBColor entries[4] = {{65535, 65535, 65535}, rgb, {0, 0, 0}, {0, 0, 0}};
    for (SInt16 i = 0; i < 4; ++i) {
      t.ctTable[i].value = i;
      t.ctTable[i].rgb = entries[i];
    }
  }
  // The pixels: a one-pixel frame of value 3 round a fill of value 1; the
  // margins are masked out.  Pixels past the icon's width stay 0.
  Handle pixels = NewHandleClear(static_cast<::Size>(P) * h);
  if (pixels == nullptr) {
    DisposeHandle(table);
    return nullptr;
  }
  {
    UInt8* p = reinterpret_cast<UInt8*>(*pixels);
    auto put = [&](SInt32 row, SInt32 x, UInt8 value) {
      // The leftmost pixel sits in the top two bits of a byte. Pixel 5 is in byte 1 with a shift
      // of 4; its two bits are cleared before the value goes in.
      const SInt32 shift = 6 - 2 * (x % 4);
      p[row * P + x / 4] = static_cast<UInt8>((p[row * P + x / 4] & ~(3 << shift)) | (value << shift));
    };
    for (SInt32 row = 0; row < h; ++row)
      for (SInt32 x = 0; x < W; ++x) {
        // With L = 4 and w = 12 the upright frame lines are columns 4 and 15. The top and bottom
        // rows are set across the margins as well, which the mask hides.
        const bool frame = row == 0 || row == h - 1 || x == L || x == L + w - 1;
        put(row, x, frame ? 3 : 1);
      }
  }
  const ::Size header = static_cast<::Size>(offsetof(CIcon, iconMaskData));
  // The record ends in variable data: the mask, a 1-bit image of the same size and two more bytes.
  // At M = 4 and h = 12 that is 96 + 2 bytes after the fixed header.
  Handle record = NewHandleClear(header + 2 * static_cast<::Size>(M) * h + 2);
  if (record == nullptr) {
    DisposeHandle(table);
    DisposeHandle(pixels);
    return nullptr;
  }
  CIcon& icon = **reinterpret_cast<CIconHandle>(record);
  const Rect bounds{0, 0, static_cast<SInt16>(h), static_cast<SInt16>(W)};
  PixMap& pm = icon.iconPMap;
  pm.baseAddr = nullptr;
  // The flag bit in rowBytes is how QuickDraw tells a PixMap from a plain BitMap.
  pm.rowBytes = static_cast<SInt16>(P | kPixMapRowBytesFlag);
  pm.bounds = bounds;
  pm.pmVersion = 0;
  pm.packType = 0;
  pm.packSize = 0;
  pm.hRes = 0x00480000;
  pm.vRes = 0x00480000;
  pm.pixelType = 0;
  pm.pixelSize = 2;
  pm.cmpCount = 1;
  pm.cmpSize = 2;
  pm.planeBytes = 0;
  pm.pmTable = reinterpret_cast<CTabHandle>(table);
  pm.pmReserved = 0;
  icon.iconMask.baseAddr = nullptr;
  icon.iconMask.rowBytes = static_cast<SInt16>(M);
  icon.iconMask.bounds = bounds;
  icon.iconBMap.baseAddr = nullptr;
  icon.iconBMap.rowBytes = static_cast<SInt16>(M);
  icon.iconBMap.bounds = bounds;
  icon.iconData = pixels;
  UInt8* bits = reinterpret_cast<UInt8*>(*record) + header;
  // The first pass fills the mask and the second the 1-bit image, which starts M * h bytes later.
  // Only columns L to L + w - 1 are set, so the margins stay transparent. For columns 4 to 15 each
  // row begins with the bytes 0x0F and 0xFF.
  for (SInt32 copy = 0; copy < 2; ++copy)
    for (SInt32 row = 0; row < h; ++row)
      for (SInt32 x = L; x < L + w; ++x) bits[(copy * h + row) * M + x / 8] |= UInt8(0x80 >> (x % 8));
  bits[2 * M * h] = 0;
  bits[2 * M * h + 1] = 1;
  return reinterpret_cast<CIconHandle>(record);
}

// Refills the menu with the valid colours, each with a swatch, optionally after a first item with
// its own text. Existing items are renamed in place, missing ones are appended and surplus ones
// removed. With ten items before, a first item and five colours, items 1 to 6 are reused and 10
// down to 7 are deleted.
void CPopUpObj::BuildColorPopUp(bool firstItem, std::string firstText) {
  const SInt32 before = CountItems();
  CDialogItemRef* item = dynamic_cast<CDialogItemRef*>(this);
  CSavePort port(item != nullptr ? item->GetWindowRef() : nullptr);
  SInt32 filled = 0;
  if (firstItem) {
    if (before != 0)
      SetItemText(1, firstText);
    else
      AppendItem(firstText);
    SetItemStyle(1, 2);
    AddColorSwatch(1, kYORMWhiteColor);
    filled = 1;
  }
  for (const IControlsHost::NamedColor& c : ControlsHost().ValidColors()) {
    // A colour without a name is passed over without raising the filled count, so it leaves no gap
    // in the menu.
    if (c.name.empty()) continue;
    const std::string name = c.name.substr(0, std::min<size_t>(c.name.size(), 255));
    const SInt32 next = filled + 1;
    if (filled < before)
      SetItemText(next, name);
    else
      AppendItem(name);
    AddColorSwatch(next, CRGBColor(c.rgb));
    ++filled;
  }
  // The surplus goes from the end, so that the numbers still to be removed stay valid.
  for (SInt32 i = before; i > filled; --i) RemoveItem(i);
  if (item != nullptr) item->Invalidate(0);
}

// ---------------------------------------------------------------------------
// CPopUpMenu

CPopUpMenu::CPopUpMenu(MenuRef menu, bool ownsMenu) : CPopUpObj(-1), mOwnsMenu(ownsMenu) {
  // Throws on a null menu. Otherwise the id comes from the menu itself and replaces the -1 given
  // to the base.
  if (menu == nullptr) throw CException("Missing menu in CPopUpMenu::CPopUpMenu.", 0);
  mMenu = menu;
  mMenuID = ::GetMenuID(menu);
}

CPopUpMenu::CPopUpMenu(SInt32 menuID, bool detach) : CPopUpObj(menuID) {
  mMenu = LoadLocalizedMenu(menuID);
  if (mMenu == nullptr) {
    const OSErr error = ResError();
    throw CException("Missing menu in CPopUpMenu::CPopUpMenu.", error);
  }
  SetItemEncodings();
  // The menus the Menu Manager makes from resources here are copies that
  // no resource file keeps: the object releases every menu it loaded, with
  // or without detach.
  (void)detach;
  mOwnsMenu = true;
}

CPopUpMenu::~CPopUpMenu() {
  if (mMenu != nullptr && mOwnsMenu) DisposeMenu(mMenu);
  mMenu = nullptr;
  mMenuID = -1;
}

bool CPopUpMenu::Track(CTrackerRef&) { return false; }

// Runs the menu at a screen point and returns the toolbox answer: the menu id in the high 16 bits
// and the item in the low 16. Item 3 of menu 128 comes back as 0x00800003. The item asked for
// opens under the point; 0 stands for the first.
SInt32 CPopUpMenu::PopUp(const CPoint& where, SInt32 item) {
  if (mMenu == nullptr) return 0;
  const MenuID id = ::GetMenuID(mMenu);
  // PopUpMenuSelect needs the menu in the menu list. It is inserted just for the call, and taken
  // out again only if this call put it there, so a menu installed elsewhere stays. DeleteMenu
  // removes it from the list without disposing of it.
  const bool insert = GetMenuHandle(id) == nullptr;
  if (insert) InsertMenu(mMenu, -1);
  // The toolbox takes the vertical coordinate before the horizontal one.
  const SInt32 answer = PopUpMenuSelect(mMenu, Coordinate(where.y), Coordinate(where.x),
                                        static_cast<SInt16>(item != 0 ? ItemIndex(item) : 1));
  if (insert) DeleteMenu(id);
  return answer;
}

SInt32 CPopUpMenu::DropDownHere(const CPoint& where, SInt32 item, OpaqueWindowPtr*) {
  UpdateMenu();
  const SInt32 answer = PopUp(where, item);
  // A high half of 0 means that the user left the menu without a choice. The unsigned cast keeps a
  // negative menu id from spreading its sign into the shifted value.
  if ((static_cast<UInt32>(answer) >> 16) == 0) return 0;
  const SInt32 chosen = static_cast<SInt32>(static_cast<UInt32>(answer) & 0xFFFF);
  if (chosen != 0) CheckItem(chosen, true);
  return chosen;
}

// ---------------------------------------------------------------------------
// CPicturePopUp

namespace {

// Returns the id if it names one of the three arrows drawn by this code, or 0 for a real picture,
// which is left to the button's control.
SInt32 ArrowKindOf(SInt32 pictureID) {
  return pictureID == kPopUpFlyOutArrow || pictureID == kPopUpDropDownArrow ||
                 pictureID == kPopUpEditableListArrow
             ? pictureID
             : 0;
}

}  // namespace

CPicturePopUp::CPicturePopUp(CDialogRef* dialog, const CRect& bounds, SInt32 pictureID,
                             SInt32 menuID, bool detach)
    : CPopUpMenu(menuID, detach),
      CPicturePushButton(dialog, bounds, pictureID, true),
      mArrowKind(ArrowKindOf(pictureID)),
      mArrowWidth(5) {}

CPicturePopUp::CPicturePopUp(CDialogRef* dialog, const CRect& bounds, SInt32 pictureID,
                             MenuRef menu, bool ownsMenu)
    : CPopUpMenu(menu, ownsMenu),
      CPicturePushButton(dialog, bounds, pictureID, true),
      mArrowKind(ArrowKindOf(pictureID)),
      mArrowWidth(5) {}

CPicturePopUp::~CPicturePopUp() = default;

// Keeps at most one item checked: the other marks go before the new one is set. Only checking
// changes the value; unchecking leaves it. Checking item 0 clears all the marks and sets the value
// to 0, as no item has that number.
void CPicturePopUp::CheckItem(SInt32 item, bool check) {
  if (check) UnCheckAll();
  CPopUpObj::CheckItem(item, check);
  if (check) mValue = item;
}

void CPicturePopUp::SetFontAttribute(YORMFont font) { CPopUpObj::SetFontAttribute(font); }

void CPicturePopUp::SetValue(SInt32 value) { CheckItem(value, true); }

SInt32 CPicturePopUp::GetValue() const { return mValue; }

// Pressed takes precedence over the enabled state.
UInt32 CPicturePopUp::DrawState(bool pressed) const {
  if (pressed) return kThemeStatePressed;
  return IsEnabled() ? kThemeStateActive : kThemeStateInactive;
}

SInt32 CPicturePopUp::DropDownHere(const CPoint& where, SInt32 item, OpaqueWindowPtr*) {
  UpdateMenu();
  if (mMenu != nullptr) {
    OpaqueWindowPtr* window = GetWindowRef();
    if (window != nullptr) {
      CGrafPtr port = GetWindowPort(window);
      // The menu takes the font and size of the window's port, so its items match the text around
      // the button.
      SetMenuFont(mMenu, GetPortTextFont(port), static_cast<UInt16>(GetPortTextSize(port)));
    }
  }
  const SInt32 answer = PopUp(where, item);
  if ((static_cast<UInt32>(answer) >> 16) == 0) return 0;
  const SInt32 chosen = static_cast<SInt32>(static_cast<UInt32>(answer) & 0xFFFF);
  if (chosen != 0) CheckItem(chosen, true);
  return chosen;
}

// Takes a mouse-down inside the bounds through the whole pop-up and returns true even if nothing
// was chosen, since the click is used up. Any other event or place returns false with nothing
// drawn.
bool CPicturePopUp::Track(CTrackerRef& tracker) {
  if (!tracker.DidButtonGoDown()) return false;
  CPoint p;
  tracker.GetPoint(p);
  ScreenToLocalPoint(p);
  const CRect bounds = GetBounds();
  if (!bounds.Contains(p)) return false;
  CDialogItemDrawer drawer(this);
  CDrawer* d = drawer;
  if (d != nullptr) DrawPopUpItem(*d, true);
  CPoint where;
  SInt32 under = 0;
  switch (mArrowKind) {
    case kPopUpFlyOutArrow:
      where = CPoint(bounds.right, bounds.top + 1);
      break;
    case kPopUpEditableListArrow: {
      where = CPoint(bounds.left + 1, bounds.top);
      const SInt32 value = GetValue();
      // This kind opens over the item itself, with the current choice under the pointer. A value
      // past the end, such as 7 in a menu of five, falls back to 0, which PopUp treats as the
      // first item.
      under = value <= CountItems() ? value : 0;
      break;
    }
    default:
      where = CPoint(bounds.left + 1, bounds.bottom);
      break;
  }
  // The bounds are local to the window, but the menu is placed in screen coordinates.
  LocalToScreenPoint(where);
  const SInt32 chosen = DropDownHere(where, under, nullptr);
  // Holds the result of the latest click, 0 included, whereas the value keeps the last real
  // choice.
  mLastChoice = chosen;
  if (d != nullptr) DrawPopUpItem(*d, false);
  // The message goes out after the button is drawn released. Only the editable list arrow sets a
  // nonzero item under the pointer, so only there does choosing the current item again send
  // nothing; the other kinds report a repeated choice.
  if (chosen != 0 && chosen != under) BroadcastMessage(kYORMItemHitMessage, static_cast<CDialogItemRef*>(this));
  return true;
}

void CPicturePopUp::Draw() {
  if (!IsVisible()) return;
  CDialogItemDrawer drawer(this);
  CDrawer* d = drawer;
  if (d != nullptr) DrawPopUpItem(*d, false);
}

void CPicturePopUp::DrawPopUpItem(CDrawer& drawer, bool pressed) {
  // A real picture is drawn by the control, with value 1 for pressed and 0 for released; without a
  // control nothing is drawn.
  if (mArrowKind == 0) {
    if (mControl != nullptr) {
      SetControlValue(mControl, pressed ? 1 : 0);
      CDialogItemRef::Draw();
    }
    return;
  }
  const CRect bounds = GetBounds();
  // An item without a dialog is drawn in the Mac OS X way. There the old picture is erased first,
  // with the drawing changes kept inside the saved state.
  if (mDialogRef == nullptr || mDialogRef->IsMacOS_X()) {
    CSaveGraphicState state(&drawer);
    NormalizeThemeDrawingState();
    drawer.Erase(bounds);
  }
  DrawArrowFrame(drawer, bounds, pressed);
  DrawArrow(drawer, bounds, pressed);
}

void CPicturePopUp::DrawArrowFrame(CDrawer& drawer, const CRect& r, bool pressed) {
  const Rect q = QDRect(r);
  if (mDialogRef == nullptr || mDialogRef->IsMacOS_X()) {
    CSaveGraphicState state(&drawer);
    const ThemeButtonDrawInfo info{static_cast<ThemeDrawState>(DrawState(pressed)), kThemeButtonOff,
                                   kThemeAdornmentNone};
    // On Mac OS X the frame is a bevel button sized by the item's font; elsewhere it is a placard.
    const ThemeButtonKind kind =
        GetFontAttribute() == kYORMSmallSystemFont ? kThemeSmallBevelButton : kThemeLargeBevelButton;
    DrawThemeButton(&q, kind, &info, nullptr, nullptr, nullptr, 0);
  } else {
    DrawThemePlacard(&q, static_cast<ThemeDrawState>(DrawState(pressed)));
  }
}

void CPicturePopUp::DrawArrow(CDrawer&, const CRect& r, bool pressed) {
  // The arrow's box shares the bottom right corner of the item and its top left lies near the
  // middle. For an item at the origin, 21 wide and 20 high, the top is 20 - 12 = 8 and the left is
  // 21 - 14 = 7.
  CRect a(r.bottom - (r.Height() + 4) / 2, r.right - (r.Width() + 7) / 2, r.bottom, r.right);
  const Rect q = QDRect(a);
  DrawThemePopupArrow(&q, kThemeArrowDown, kThemeArrow7pt, static_cast<ThemeDrawState>(DrawState(pressed)),
                      nullptr, 0);
}

// ---------------------------------------------------------------------------
// CFlyOutPopUp

CFlyOutPopUp::CFlyOutPopUp(CDialogRef* dialog, SInt32 menuID)
    : CPicturePopUp(dialog, CRect(-200, -200, -180, -180), kPopUpFlyOutArrow, menuID, true) {}

CFlyOutPopUp::~CFlyOutPopUp() = default;

// Outside Mac OS X this is the plain frame. On it the button is made 2 pixels shorter and strips
// of a tab pane fill the bottom edge. For a bottom of 20 the button ends at 18, and the panes span
// 17 to 20 and then 19 to 20.
void CFlyOutPopUp::DrawArrowFrame(CDrawer& drawer, const CRect& r, bool pressed) {
  if (mDialogRef != nullptr && !mDialogRef->IsMacOS_X()) {
    CPicturePopUp::DrawArrowFrame(drawer, r, pressed);
    return;
  }
  CSaveGraphicState state(&drawer);
  CRect button = r;
  button.bottom -= 2;
  CPicturePopUp::DrawArrowFrame(drawer, button, pressed);
  // The first pane starts one pixel left of the item, so the clip keeps its side edge out of the
  // neighbouring area.
  drawer.SetClip(CRegion(r), true);
  // The pane does not follow the pressed state, only the button above it does.
  const ThemeDrawState paneState = IsEnabled() ? kThemeStateActive : kThemeStateInactive;
  CRect pane = r;
  pane.left -= 1;
  pane.top = pane.bottom - 3;
  Rect q = QDRect(pane);
  DrawThemeTabPane(&q, paneState);
  pane.top = pane.bottom - 1;
  q = QDRect(pane);
  DrawThemeTabPane(&q, paneState);
}

void CFlyOutPopUp::DrawArrow(CDrawer&, const CRect& r, bool pressed) {
  // The box for the right-pointing arrow reaches further up than the one for the down arrow: an
  // item of 20 by 20 at the origin gives a top of 6 and a left of 8.
  CRect a(r.bottom - (r.Height() + 8) / 2, r.right - (r.Width() + 4) / 2, r.bottom, r.right);
  const Rect q = QDRect(a);
  DrawThemePopupArrow(&q, kThemeArrowRight, kThemeArrow7pt, static_cast<ThemeDrawState>(DrawState(pressed)),
                      nullptr, 0);
}

// ---------------------------------------------------------------------------
// CListPopUp

SInt32 CListPopUp::ControlProcID(SInt32 procID) {
  switch (procID) {
    case 400: case 401: case 402: case 408: case 409: case 410:
    case 1008: case 1009: case 1010: case 1016: case 1017: case 1018:
      return procID;
    default:
      return 1008;
  }
}

CListPopUp::CListPopUp(CDialogRef* dialog, const CRect& bounds, SInt32 menuID, SInt32 procID)
    : CPopUpObj(menuID), CDialogItemRef(dialog, bounds, ""), mOwnsMenu(false) {
  // The guard lasts to the end of the constructor, so both the control and the later GetMenu call
  // load from the localised file.
  CSaveResFile restore;
  SInt32 localID = menuID;
  const SInt16 file = ResourceUtils::FindLocalizedResourceRefContaining('MENU', localID);
  if (file != 0) UseResFile(file);
  const SInt16 menuID16 = static_cast<SInt16>(std::clamp<SInt32>(localID, -32768, 32767));
  OpaqueWindowPtr* window = GetWindowRef();
  if (window != nullptr) {
    const Rect r = QDRect(bounds);
    const UInt8 empty[1] = {0};
    // A pop-up control takes its menu id in the minimum argument, so the id has to be final by
    // now.
    mControl = NewControl(window, &r, empty, true, 0, menuID16, 0,
                          static_cast<SInt16>(ControlProcID(procID)), 0);
  }
  if (mControl != nullptr) {
    mControlHandlerUPP = NewEventHandlerUPP(&ControlEventHandlerEntry);
    const EventTypeSpec types[] = {{kEventClassControl, kEventControlHit},
                                   {kEventClassControl, kEventControlDraw}};
    // The handler gets its item as an untyped pointer. The cast fixes which base the address
    // belongs to, as with several bases the addresses can differ.
    const OSStatus error =
        InstallControlEventHandler(mControl, mControlHandlerUPP, 2, types, static_cast<CDialogItemRef*>(this), nullptr);
    if (error != noErr)
      throw CLoggingException("CListPopUp", "InstallControlEventHandler failed. Error %i", int(error));
    // If the control can report the id of the menu it uses, that id replaces the one asked for.
    SInt16 controlMenuID = 0;
    ::Size got = 0;
    if (GetControlData(mControl, kControlMenuPart, kControlPopupButtonMenuIDTag, sizeof controlMenuID,
                       &controlMenuID, &got) == noErr)
      mMenuID = controlMenuID;
    mMenu = GetControlPopupMenuHandle(mControl);
  }
  if (mMenu != nullptr) {
    SetItemEncodings();
  } else {
    // Without a menu of its own the control gets the loaded one; the item
    // releases it.  An item without a control holds the menu alone.
    mMenu = GetMenu(menuID16);
    if (mMenu != nullptr) {
      mOwnsMenu = true;
      SetItemEncodings();
      if (mControl != nullptr) {
        SetControlPopupMenuHandle(mControl, mMenu);
        // The control was made with another menu in mind, so its maximum has to be set to the new
        // count before item 1 is selected.
        SetControlMaximum(mControl, CountItems());
      }
      mMenuID = ::GetMenuID(mMenu);
      CheckItem(1, true);
    }
  }
}

CListPopUp::~CListPopUp() {
  if (mOwnsMenu && mMenu != nullptr) {
    // The control lets go of the menu before it is disposed of, so it is not left pointing at
    // freed memory. A menu that came from the control is left to the control.
    if (mControl != nullptr) SetControlPopupMenuHandle(mControl, nullptr);
    DisposeMenu(mMenu);
  }
  mMenu = nullptr;
  mMenuID = -1;
}

// Called after each change to the number of items. The Control Manager limits a value to the
// maximum, so with an old maximum a newly added item could not be selected.
void CListPopUp::SyncMaximum() {
  if (mControl != nullptr) SetControlMaximum(mControl, CountItems());
}

void CListPopUp::AppendItem(const std::string& text) {
  CPopUpObj::AppendItem(text);
  SyncMaximum();
}

void CListPopUp::InsertItem(const std::string& text, SInt32 item) {
  CPopUpObj::InsertItem(text, item);
  SyncMaximum();
}

void CListPopUp::AppendSeparatorItem() {
  CPopUpObj::AppendSeparatorItem();
  SyncMaximum();
}

void CListPopUp::InsertSeparatorItem(SInt32 item) {
  CPopUpObj::InsertSeparatorItem(item);
  SyncMaximum();
}

void CListPopUp::RemoveItem(SInt32 item) {
  CPopUpObj::RemoveItem(item);
  SyncMaximum();
}

void CListPopUp::CheckItem(SInt32 item, bool check) {
  if (!check) return;  // the control shows the mark of its value
  // The value keeps the number as given, while the control gets it held to 16 bits and limits it
  // to its own range.
  mValue = item;
  if (mControl != nullptr) {
    CDialogItemDrawer drawer(this);
    SetControlValue(mControl, static_cast<SInt16>(std::clamp<SInt32>(item, -32768, 32767)));
  }
}

void CListPopUp::SetValue(SInt32 value) { CheckItem(value, true); }

void CListPopUp::SetFontAttribute(YORMFont font) { CPopUpObj::SetFontAttribute(font); }

bool CListPopUp::Track(CTrackerRef& tracker) {
  if (!tracker.DidButtonGoDown()) return false;
  return TrackClick(tracker) != 0;
}

void CListPopUp::Hit() {
  // The control has already changed its value, so it is copied before the message and listeners
  // find the new choice.
  if (mControl != nullptr) mValue = GetControlValue(mControl);
  BroadcastMessage(kYORMItemHitMessage, static_cast<CDialogItemRef*>(this));
}
