// Host services the host interface reaches under names of its own: the
// descriptors live in the shared descriptor list (hostapi/QZSlots.h), so the
// module's calls and the host's functions agree on one argument list.
#pragma once

#include "hostapi/QZSlots.h"

namespace qzmoreslots {

using ::QZFileRef;

// ---- files --------------------------------------------------------------------
using qzslot::file3_setinfo;
using qzslot::file22_find;
using qzslot::file43_makeref;
using qzslot::file44_newref;
using qzslot::file45_release;
using qzslot::file52_tospec;

// ---- host menus ---------------------------------------------------------------
using qzslot::xmenu15_utilities;
using qzslot::xmenu16_style;
using qzslot::xmenu17_view;
using qzslot::xmenu18_edit;
using qzslot::xmenu19_file;
using qzslot::xmenu20_page;
using qzslot::xmenu21_item;
using qzslot::xmenu22_picturestyle;
using qzslot::xmenu23_linestyle;
using qzslot::xmenu24_new;
using qzslot::xmenu25_typestyle;
using qzslot::xmenu26_color;
using qzslot::xmenu27_shade;
using qzslot::xmenu28_typesize;
using qzslot::menu14_hostmenu;

// ---- tabs of host dialogs -------------------------------------------------------
using qzslot::hzctltab6_addtab;

}  // namespace qzmoreslots
