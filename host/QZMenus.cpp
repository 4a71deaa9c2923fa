#include "host/QZMenus.h"

#include "foundation/CException.h"
#include "host/QZCall.h"
#include "host/QZEntry.h"
#include "host/QZMoreSlots.h"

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
      // The Help menu and menus of the module's own are not among the
      // menus the host hands out.
      return nullptr;
  }
}

namespace {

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
  if (id == kHelpMenuID) return HostMenuOf(GetSystemMenuHandle(-16490));
  if (id == kWindowMenuID) return HostMenuOf(GetSystemMenuHandle(10));
  throw CException("qzutil::GetMenu(): Unsupported MenuID", 0);
}

}  // namespace qzutil
