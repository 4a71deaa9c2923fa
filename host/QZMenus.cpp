/*
 * Looks up menus for the module, adds items to them and runs host alerts. GetSystemMenuHandle
 * answers from handles held in globals, which it only reads, and falls back to the Menu Manager
 * for other ids. GetMenu asks the host through one call slot per identity, except for Help and
 * Window, whose handles come from GetSystemMenuHandle and are then passed to the host for its own
 * menu. The item functions share their names with the toolbox calls they wrap, so the toolbox ones
 * need the leading `::`.
 */
#include "host/QZMenus.h"

#include <algorithm>

#include "foundation/CException.h"
#include "foundation/DrawingGuards.h"
#include "host/QZCall.h"
#include "host/QZEntry.h"
#include "host/QZMoreSlots.h"
#include "toolbox/Menus.h"
#include "dialogs/ResourceUtils.h"
#include "dialogs/ZelvoFilterObj.h"

namespace qzutil {

QZMenuRef GetSystemMenuHandle(SInt16 id) {
  switch (id) {
    case 2: return gfilemenu;
    case 3: return geditmenu;
    case 4: return gtextstylemenu;
    case 5: return gitemmenu;
    case 6: return gpagemenu;
    case 8: return gviewmenu;
    case 9: return gutilitiesmenu;
    case 10: return gwindowmenu;
    case 11: return gpicturestylemenu;
    case 12: return glinestylemenu;
    case 33: return gcolormenu;
    case 34: return gshademenu;
    case 35: return gtypesizemenu;
    case 36: return gtextfacemenu;
    case 140: return gnewmenu;
    case 12345: return gexportmenu;
    default:
      break;
  }
  // Every other menu is the Menu Manager's.
  MenuRef menu = nullptr;
  if (id == kHMHelpMenuID) {
    HMGetHelpMenu(&menu, nullptr);
  } else {
    menu = GetMenuHandle(id);
  }
  return reinterpret_cast<QZMenuRef>(menu);
}

namespace {

// The slot type S alone decides which menu is asked for. The call's own result is dropped, so a
// slot that writes nothing leaves the null set here as the answer.
template <class S>
QZMenuRef HostMenu() {
  QZMenuRef menu = nullptr;
  QZCall<S>(&menu);
  return menu;
}

QZMenuRef HostMenuOf(QZMenuRef system) {
  QZMenuRef menu = nullptr;
  QZCall<qzmoreslots::menu14_hostmenu>(system, &menu);
  return menu;
}

}  // namespace

QZMenuRef GetMenu(const ZVGMenuID& id) {
  using namespace qzmoreslots;
  if (id == kFileMenuID) return HostMenu<xmenu19_file>();
  if (id == kNewMenuID) return HostMenu<xmenu24_new>();
  if (id == kEditMenuID) return HostMenu<xmenu18_edit>();
  if (id == kStyleMenuID) return HostMenu<xmenu16_style>();
  if (id == kTypeSizeMenuID) return HostMenu<xmenu28_typesize>();
  if (id == kTypeStyleMenuID) return HostMenu<xmenu25_typestyle>();
  if (id == kColorMenuID) return HostMenu<xmenu26_color>();
  if (id == kShadeMenuID) return HostMenu<xmenu27_shade>();
  if (id == kPictureStyleMenuID) return HostMenu<xmenu22_picturestyle>();
  if (id == kLineStyleMenuID) return HostMenu<xmenu23_linestyle>();
  if (id == kItemMenuID) return HostMenu<xmenu21_item>();
  if (id == kPageMenuID) return HostMenu<xmenu20_page>();
  if (id == kViewMenuID) return HostMenu<xmenu17_view>();
  if (id == kUtilitiesMenuID) return HostMenu<xmenu15_utilities>();
  // -16490 has no case in GetSystemMenuHandle, so it reaches the default branch and HMGetHelpMenu;
  // 10 below yields gwindowmenu.
  if (id == kHelpMenuID) return HostMenuOf(GetSystemMenuHandle(-16490));
  if (id == kWindowMenuID) return HostMenuOf(GetSystemMenuHandle(10));
  throw CException("qzutil::GetMenu(): Unsupported MenuID", 0);
}

namespace {

// A placeholder item whose text is then replaced as given.
const unsigned char kPlaceholder[] = "\7REPLACE";

}  // namespace

SInt16 AppendMenu(MenuRef menu, const unsigned char* text, bool interpret) {
  if (interpret) {
    ::AppendMenu(menu, text);
  } else {
    ::AppendMenu(menu, kPlaceholder);
    // The item just appended is the last one, so the count is its index.
    SetMenuItemText(menu, CountMenuItems(menu), text);
  }
  return SInt16(CountMenuItems(menu));
}

SInt16 InsertMenuItem(MenuRef menu, const unsigned char* text, SInt16 after, bool interpret) {
  // The Menu Manager puts an item asked for past the end at the end (and
  // one asked for before the top at the top): the text goes on the item
  // actually inserted, never on another item, and the placeholder never
  // stays.
  const SInt16 count = SInt16(CountMenuItems(menu));
  // With 5 items, `after` 9 becomes 5 and the new item is number 6; `after` -2 becomes 0 and the
  // new item is number 1. The answer follows the clamped place, so it is 6 in the first case, not
  // 10.
  const SInt16 place = std::clamp<SInt16>(after, 0, count);
  if (interpret) {
    ::InsertMenuItem(menu, text, MenuItemIndex(place));
  } else {
    ::InsertMenuItem(menu, kPlaceholder, MenuItemIndex(place));
    SetMenuItemText(menu, MenuItemIndex(place + 1), text);
  }
  return SInt16(place + 1);
}

namespace {

constexpr UInt32 kALRTType = 'ALRT';

}  // namespace

SInt16 qzalert(SInt16 id, const unsigned char* p0, const unsigned char* p1, const unsigned char* p2,
               const unsigned char* p3) {
  const CSaveResFile restore;
  SInt32 alertID = id;
  // When no file is found (0), the current resource file stays as it was.
  if (const SInt16 file = ResourceUtils::FindLocalizedResourceRefContaining(kALRTType, alertID); file != 0)
    restore.Use(file);
  // A local that outlives the alert call, which uses the filter procedure obtained from it.
  ZelvoFilterObj filter;
  filter.AttachCommmandKeyShortCut(1);
  filter.AttachCommmandKeyShortCut(2);
  // Must come before the alert, whose ^0 to ^3 are replaced by these texts.
  ParamText(p0, p1, p2, p3);
  return QZCall<qzslot::error1_alert>(0, id, filter.GetFilterProc());
}

}  // namespace qzutil
