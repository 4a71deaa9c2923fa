// Typed descriptors of host services the host interface calls that the
// shared descriptor list (hostapi/QZSlots.h) does not carry yet.  They follow
// its conventions exactly, in a namespace of their own so that a descriptor
// added there later does not clash; a host that does not serve one of these
// slots answers its neutral value.
#pragma once

#include "hostapi/QZSlots.h"
#include "toolbox/Files.h"

namespace qzmoreslots {

// A file reference of the host's file group (opaque, 0 for none).
typedef SInt32 QZFileRef;

// ---- files --------------------------------------------------------------------
// Sets the dates and Finder information of the referenced file.
QZ_SLOT(file3_setinfo, file, 3,
        SInt32(QZFileRef file, const SInt32* created, const SInt32* modified, const FInfo* info))
// Searches for a file; fills the reference given.
QZ_SLOT(file22_find, file, 22,
        SInt32(SInt16 volume, SInt32 directory, const unsigned char* name, SInt16 a, SInt16* b,
               QZFileRef file))
// A reference to the file (volume, directory, zero-terminated name).
QZ_SLOT(file43_makeref, file, 43,
        SInt32(SInt16 volume, SInt32 directory, const char* name, SInt32 a, SInt32 b, SInt32 c,
               QZFileRef* file))
// A new, empty file reference.
QZ_SLOT(file44_newref, file, 44, SInt32(QZFileRef* file))
QZ_SLOT(file45_release, file, 45, SInt32(QZFileRef file))
// The file system specification of a reference.
QZ_SLOT(file52_tospec, file, 52, SInt32(QZFileRef file, FSSpec* spec))

// ---- host menus ---------------------------------------------------------------
// The host's own menus, each written into *menu.
QZ_SLOT(xmenu15_utilities, xmenu, 15, SInt32(QZMenuRef* menu))
QZ_SLOT(xmenu16_style, xmenu, 16, SInt32(QZMenuRef* menu))
QZ_SLOT(xmenu17_view, xmenu, 17, SInt32(QZMenuRef* menu))
QZ_SLOT(xmenu18_edit, xmenu, 18, SInt32(QZMenuRef* menu))
QZ_SLOT(xmenu19_file, xmenu, 19, SInt32(QZMenuRef* menu))
QZ_SLOT(xmenu20_page, xmenu, 20, SInt32(QZMenuRef* menu))
QZ_SLOT(xmenu21_item, xmenu, 21, SInt32(QZMenuRef* menu))
QZ_SLOT(xmenu22_picturestyle, xmenu, 22, SInt32(QZMenuRef* menu))
QZ_SLOT(xmenu23_linestyle, xmenu, 23, SInt32(QZMenuRef* menu))
QZ_SLOT(xmenu24_new, xmenu, 24, SInt32(QZMenuRef* menu))
QZ_SLOT(xmenu25_typestyle, xmenu, 25, SInt32(QZMenuRef* menu))
QZ_SLOT(xmenu26_color, xmenu, 26, SInt32(QZMenuRef* menu))
QZ_SLOT(xmenu27_shade, xmenu, 27, SInt32(QZMenuRef* menu))
QZ_SLOT(xmenu28_typesize, xmenu, 28, SInt32(QZMenuRef* menu))
// The host menu reference of a menu the host handed out with the menus
// callback (the Window and Help menus).
QZ_SLOT(menu14_hostmenu, menu, 14, SInt32(QZMenuRef system, QZMenuRef* menu))

// ---- tabs of host dialogs -------------------------------------------------------
// Adds a tab object to a host dialog under the module's tab hook.
QZ_SLOT(hzctltab6_addtab, hzctltab, 6, SInt32(SInt32 hostDialog, SInt32 tabHook, void* tab, SInt32 zero))

}  // namespace qzmoreslots
