// Typed descriptors of the host services: for each service the module calls,
// its group (or library table), its slot and the exact type of the host
// function behind the slot.  Module and host both use these, so a call and
// the function it reaches always agree on the argument list.
//
//   SInt16 doc = -1;
//   QZSlotProc<qzslot::doc10_curdoc>(qzdoc_funchndl)(&doc);
//
// A descriptor's name is the group, the slot number and a short word for the
// service.  Services are added here as the module comes to call them; a slot
// without a descriptor answers a neutral value (see QZGroups.h).
#pragma once

#include "toolbox/Files.h"
#include "toolbox/MacTypes.h"
#include "toolbox/Quickdraw.h"
#include "hostapi/QZGroups.h"
#include "hostapi/QZRecords.h"
#include "hostapi/QZTypes.h"

#define QZ_SLOT(name_, group_, slot_, ...)                 \
  struct name_ {                                           \
    static constexpr QZGroup group = QZGroup::group_;      \
    static constexpr SInt32 slot = slot_;                  \
    using Sig = __VA_ARGS__;                               \
    using Proc = Sig*;                                     \
  };

#define QZ_LIBSLOT(name_, table_, slot_, ...)                       \
  struct name_ {                                                    \
    static constexpr QZLibraryTableID table = QZLibraryTableID::table_; \
    static constexpr SInt32 slot = slot_;                           \
    using Sig = __VA_ARGS__;                                        \
    using Proc = Sig*;                                              \
  };

// The function of a group slot, converted to its type; null when the handle
// was never filled.
template <class S>
typename S::Proc QZSlotProc(QZFuncHandle handle) {
  static_assert(S::slot >= 1, "slot 0 pairs with the list tag");
  return reinterpret_cast<typename S::Proc>(QZGetSlot(handle, S::slot));
}

// The function of a library-table slot, converted to its type.
template <class S, int N>
typename S::Proc QZLibSlotProc(const QZLibraryTable<N>& table) {
  static_assert(S::slot >= 0 && S::slot < N, "slot outside the table");
  return reinterpret_cast<typename S::Proc>(table.slot[S::slot]);
}

namespace qzslot {

// ---- documents (doc, getsetdoc, docdisplay, docmeasure) --------------------
// Marks the document changed: level 1 a little, 3 much.
QZ_SLOT(doc3_setdirty, doc, 3, SInt32(DocRef doc, SInt32 level))
// The number of open documents.
QZ_SLOT(doc8_doccount, doc, 8, SInt32())
// Writes the current document id (-1 for none) into *doc.
QZ_SLOT(doc10_curdoc, doc, 10, SInt32(SInt16* doc))
// Writes the current document's window; non-zero when there is none.
QZ_SLOT(doc12_docwindow, doc, 12, SInt32(QZWindowRef* window))
// Modified level (0 clean, 1, 3), never-saved flag, double-sided flag.
QZ_SLOT(doc25_dirtyflag, doc, 25, SInt32(DocRef doc, UInt8* level))
QZ_SLOT(doc26_newflag, doc, 26, SInt32(DocRef doc, UInt8* isNew))
QZ_SLOT(doc38_doublesided, doc, 38, SInt32(DocRef doc, UInt8* doubleSided))
// Ruler origins of the current spread and page, spread coordinates.
QZ_SLOT(doc42_spreadorigin, doc, 42, SInt32(DocRef doc, fixedpoint* origin))
QZ_SLOT(doc44_pageorigin, doc, 44, SInt32(DocRef doc, fixedpoint* origin))
QZ_SLOT(doc76_isprintdoc, doc, 76, SInt32(DocRef doc, UInt8* isPrint))
QZ_SLOT(doc77_islibrary, doc, 77, SInt32(DocRef doc, UInt8* isLibrary))
QZ_SLOT(doc81_settings, doc, 81, SInt32(SInt16 docID, QZDocSettings* settings))
// The reference of document id docID; kQZNoDocRef for -1 or an unknown id.
QZ_SLOT(doc83_docref, doc, 83, DocRef(SInt16 docID))
QZ_SLOT(doc96_curpage, doc, 96, SInt32(QZViewRef view, SInt16* page))
QZ_SLOT(doc97_contrect, doc, 97, SInt32(QZViewRef view, Rect* rect))
// The document's view; non-zero when it has none.
QZ_SLOT(doc104_view, doc, 104, SInt32(DocRef doc, QZViewRef* view))
QZ_SLOT(doc106_scaleprep, doc, 106, SInt32(DocRef doc, SInt32* value))
QZ_SLOT(getsetdoc1_zeroorigin, getsetdoc, 1, SInt32(QZViewRef view))
QZ_SLOT(getsetdoc2_setcurdoc, getsetdoc, 2, SInt32(SInt16 docID))
// Marks the current document clean.
QZ_SLOT(getsetdoc9_markclean, getsetdoc, 9, SInt32())
QZ_SLOT(docdisplay1_setscale, docdisplay, 1,
        SInt32(QZViewRef view, Fixed scale, SInt16 mode, const Rect* rect))
QZ_SLOT(docdisplay14_getshowmaster, docdisplay, 14, SInt32(QZViewRef view, UInt8* show))
QZ_SLOT(docdisplay15_setshowmaster, docdisplay, 15, SInt32(QZViewRef view, UInt8 show))
QZ_SLOT(docdisplay20_getruler, docdisplay, 20, SInt32(QZViewRef view, UInt8* shown))
QZ_SLOT(docdisplay22_getscale, docdisplay, 22, SInt32(QZViewRef view, Fixed* scale))
QZ_SLOT(docmeasure9_scrollval, docmeasure, 9, SInt32(QZViewRef view, SInt16* h, SInt32* v))
QZ_SLOT(docmeasure11_scrollmax, docmeasure, 11, SInt32(QZViewRef view, SInt16* h, SInt32* v))

// ---- screen, spreads, pages, masters, print settings ----------------------
QZ_SLOT(screen2_scroll, screen, 2, SInt32(QZViewRef view, SInt16 h, SInt32 v, UInt8* moved))
QZ_SLOT(screen6_frontmost, screen, 6, SInt32(QZWindowRef* frontmost))
QZ_SLOT(screen26_dohandles, screen, 26,
        SInt32(QZViewRef view, SInt32 box, const QZBoxHandleRec* handles, UInt8 draw))
// The box's content region on the screen at the view's scale.
QZ_SLOT(screen27_contrgn, screen, 27, SInt32(QZViewRef view, SInt32 box, RgnHandle region))
QZ_SLOT(spread1_curboxorigin, spread, 1, SInt32(QZViewRef view))
QZ_SLOT(spread2_setorigin, spread, 2, SInt32(QZViewRef view, SInt16 spread))
// Spread point to the point on the page under it, in place.
QZ_SLOT(spread4_sprd2pg, spread, 4, SInt32(DocRef doc, SInt32* h, SInt32* v))
QZ_SLOT(spread8_pg2sprd, spread, 8, SInt32(DocRef doc, pagenumdata* page, SInt32* h, SInt32* v))
QZ_SLOT(spread10_rect2page, spread, 10, SInt32(DocRef doc, fixedrect* rect))
// The box id of spread `spread` (from 1).
QZ_SLOT(page6_spreadbox, page, 6, SInt32(DocRef doc, SInt16 spread, SInt32* box))
QZ_SLOT(page10_gotopage, page, 10, SInt32(QZViewRef view, SInt16 page))
QZ_SLOT(page16_mousepage, page, 16, SInt32(QZViewRef view, pagenumdata* page))
// The displayed name of absolute page `page` (masters first) as a new host
// string the caller releases.
QZ_SLOT(page21_pagename, page, 21, SInt32(DocRef doc, SInt16 page, QZStringRef* name))
QZ_SLOT(page22_pagenumdata, page, 22,
        SInt32(QZViewRef view, SInt16 page, SInt16 section, pagenumdata* out))
QZ_SLOT(print13_getprintinfo, print, 13, SInt32(UInt16* flags))
QZ_SLOT(print14_setprintinfo, print, 14, SInt32(UInt16 flags))
QZ_SLOT(print17_spinepos, print, 17, SInt32(DocRef doc, SInt8* position))
QZ_SLOT(print87_dispdefspread, print, 87, SInt32(QZViewRef view, SInt16* spread))
QZ_SLOT(prefs46_spreadruler, prefs, 46, SInt32(DocRef doc, UInt8* spreadRuler))
// Writes a length-prefixed name of at most 63 characters into name.
QZ_SLOT(master1_fullname, master, 1, SInt32(DocRef doc, SInt16 master, unsigned char* name))
QZ_SLOT(master4_spreadcount, master, 4, SInt32(DocRef doc, SInt16* count))
QZ_SLOT(master5_pagecount, master, 5, SInt32(DocRef doc))
QZ_SLOT(master12_gotomaster, master, 12, SInt32(QZViewRef view, SInt16 master))

// ---- boxes (box, qzbox, info, group) ----------------------------------------
// First item of a spread in stacking order (back first); kind 1 counts
// group members, 0 only top-level items.
QZ_SLOT(box6_firstbox, box, 6, SInt32(DocRef doc, SInt16 spread, SInt16 kind, SInt32* box))
QZ_SLOT(box10_deletebox, box, 10, SInt32(SInt32 box, UInt8 undoable))
QZ_SLOT(box14_select, box, 14, SInt32(SInt32 box))
QZ_SLOT(box19_selectanchor, box, 19, SInt32*())
QZ_SLOT(box20_curbox, box, 20, SInt32(SInt32* box))
QZ_SLOT(box21_anchorvalue, box, 21, SInt32(SInt32 value))
QZ_SLOT(box24_install, box, 24,
        SInt32(DocRef doc, BOX* record, SInt16 a, SInt32 b, SInt16 c, SInt32* box))
// Low byte non-zero when `box` is an item of an open document.
QZ_SLOT(box25_valid, box, 25, SInt32(SInt32 box))
// Per-item data: store a copy of `data` (null removes the block) and answer
// 0; read a new handle the caller owns into *data (null when absent).
QZ_SLOT(box51_setslug, box, 51, SInt32(QZSlugCollection collection, UInt32 type, Handle data))
QZ_SLOT(box52_getslug, box, 52, SInt32(QZSlugCollection collection, UInt32 type, Handle* data))
QZ_SLOT(box57_itemcollection, box, 57, QZSlugCollection(SInt32 item))
QZ_SLOT(box58_doccollection, box, 58, QZSlugCollection(DocRef doc))
QZ_SLOT(box60_boxcollection, box, 60, QZSlugCollection(SInt32 box))
QZ_SLOT(box61_boxcollection2, box, 61, QZSlugCollection(SInt32 box))
QZ_SLOT(box70_scaledbbox, box, 70,
        SInt32(QZViewRef view, SInt32 box, Rect* rect, UInt8 withFrame, SInt16 mode))
QZ_SLOT(box71_gotobox, box, 71, SInt32(QZViewRef view, SInt32 box, SInt32 zero, SInt32* result))
QZ_SLOT(box84_pagecollection, box, 84, QZSlugCollection(DocRef doc, SInt16 page))
// Release of what a read put into a record.
QZ_SLOT(qzbox2_dispose, qzbox, 2, SInt32(BOX* record, SInt16 zero))
// A new record the host allocated (NewPtrClear), released with slot 2 and
// then DisposePtr.
QZ_SLOT(qzbox3_newbox, qzbox, 3, SInt32(DocRef doc, SInt32 kind, SInt16 shape, BOX** record))
// Fills *record; non-zero when it was read.
QZ_SLOT(qzbox4_read, qzbox, 4, SInt32(BOX* record, SInt32 box, SInt32 flag))
// Stores the record; 0 on success.
QZ_SLOT(qzbox5_write, qzbox, 5, SInt16(BOX* record, SInt32 box, SInt32 zero, UInt8 redraw))
QZ_SLOT(qzbox7_pagerec, qzbox, 7, SInt32(SInt32 box, SInt32 zero, pagenumdata* page))
QZ_SLOT(qzbox8_shapecode, qzbox, 8, SInt32(SInt32 box, SInt32* shape))
QZ_SLOT(qzbox9_prevlink, qzbox, 9, SInt32(SInt32 box))
QZ_SLOT(qzbox10_nextlink, qzbox, 10, SInt32(SInt32 box))
QZ_SLOT(qzbox12_movebox, qzbox, 12, SInt32(SInt32 box, SInt32 h, SInt32 v, SInt16 mode))
QZ_SLOT(qzbox16_boxdoc, qzbox, 16, DocRef(SInt32 box))
QZ_SLOT(info3_istext, info, 3, SInt32(SInt32 box))
QZ_SLOT(info4_isgroup, info, 4, SInt32(SInt32 box))
QZ_SLOT(info5_ismultiple, info, 5, SInt32(SInt32 box))
QZ_SLOT(info7_ispicture, info, 7, SInt32(SInt32 box))
QZ_SLOT(info13_groupof, info, 13, SInt32(SInt32 box))
QZ_SLOT(group3_recalc, group, 3, SInt32(SInt32 group, SInt32 flag))
QZ_SLOT(group5_beginselect, group, 5, SInt32(SInt32 spreadBox))
// The member ids as a new handle of 32-bit ids the caller owns.
QZ_SLOT(group9_members, group, 9, SInt32(SInt32 group, Handle* members, SInt16* count))
QZ_SLOT(group16_add, group, 16, SInt32(SInt32 group, SInt32 box, SInt16 last))

// ---- pictures and colours ---------------------------------------------------
QZ_SLOT(picture4_position, picture, 4, SInt32(SInt32 box, SInt16 how, SInt32 flag))
QZ_SLOT(picture67_updatepath, picture, 67,
        SInt16(SInt32 box, runaroundinfo* info, UInt8 a, SInt16 b, SInt32 flag))
QZ_SLOT(picture79_viewid, picture, 79, SInt32(PictureViewRef view, SInt32* id))
QZ_SLOT(picture88_viewcollection, picture, 88, QZSlugCollection(PictureViewRef view))
QZ_SLOT(picture89_boxview, picture, 89, SInt32(SInt32 box, PictureViewRef* view))
QZ_SLOT(picture128_isempty, picture, 128, SInt32(PictureViewRef view, SInt32* empty))
QZ_SLOT(color47_new, color, 47, SInt32(colordbrec** db, SInt32 a, SInt32* id))

// ---- text ---------------------------------------------------------------------
// Story text is reached through text handles the host gives out (getsettext
// slots 1 and 43); characters travel as 16-bit units.
QZ_SLOT(text56_activate, text, 56, SInt32(SInt32 box))
QZ_SLOT(text73_getchars, text, 73, SInt32(Handle text, SInt32 offset, SInt32 count, UInt16* units))
QZ_SLOT(text74_putchars, text, 74,
        SInt32(Handle text, SInt32 offset, SInt32 count, const UInt16* units,
               const globaltxtvars* vars))
QZ_SLOT(hidden6_findopcode, hidden, 6,
        SInt32(Handle text, SInt32* pos, SInt32 c, SInt32 a, SInt32* b, SInt16 code, SInt32 zero,
               UInt8* found))
QZ_SLOT(getsettext1_story, getsettext, 1,
        SInt32(SInt32 box, Handle* text, SInt32* selStart, SInt32* selEnd, SInt32* length))
QZ_SLOT(getsettext8_setcalc, getsettext, 8, SInt32(Handle text, SInt32 a, SInt32 b, SInt32 c, SInt16 d))
QZ_SLOT(getsettext19_getparafmt, getsettext, 19,
        SInt32(Handle text, SInt32 first, SInt32 second, SInt32 offset, paraattrib* out,
               SInt32* result))
QZ_SLOT(getsettext20_setparafmt, getsettext, 20,
        SInt32(Handle text, SInt32 first, SInt32 second, SInt32 start, SInt32 end, paraspec* spec))
QZ_SLOT(getsettext23_getlos, getsettext, 23,
        SInt16(SInt32* box, SInt32* first, UInt8 c, fixedpoint* origin, Handle lines))
// Style runs: *runs (a handle, made when null) is resized to *count txtrec.
QZ_SLOT(getsettext26_styleruns, getsettext, 26, SInt32(Handle text, UInt32* count, txtrec*** runs))
QZ_SLOT(getsettext28_pararuns, getsettext, 28, SInt32(Handle text, UInt32* count, pararec*** runs))
QZ_SLOT(getsettext29_tattribs, getsettext, 29,
        SInt32(Handle text, UInt32 attrib, txtattrib* out, SInt16* value))
QZ_SLOT(getsettext30_pattribs, getsettext, 30,
        SInt32(Handle text, UInt32 attrib, paraattrib* out, SInt16* value))
// The document's text context (a text handle for attribute queries).
QZ_SLOT(getsettext43_textcontext, getsettext, 43, SInt32(DocRef doc, Handle* text))
QZ_SLOT(getsettext59_paravalues, getsettext, 59,
        SInt32(Handle text, SInt32* first, SInt32* second, SInt32 zero))
QZ_SLOT(story2_attribute, story, 2, SInt32(Handle text, SInt16 attribute))
QZ_SLOT(cursor4_blinkcaret, cursor, 4, SInt32(SInt32 box))

// ---- numbers, strings, errors, utilities ------------------------------------
// Clears size bytes at address.
QZ_SLOT(memory3_clear, memory, 3, SInt32(void* address, SInt32 size))
// Length-prefixed copy (at most 255 characters).
QZ_SLOT(numstr5_pcopy, numstr, 5, SInt32(unsigned char* dst, const unsigned char* src))
// Length-prefixed to zero-terminated; dst holds 256 bytes.
QZ_SLOT(numstr8_p2c, numstr, 8, SInt32(char* dst, const unsigned char* src))
// A number as a new host string in the given units; *ok = 1 when written.
QZ_SLOT(numstr32_val2str, numstr, 32,
        SInt32(SInt32 value, QZStringRef* text, SInt16 units, UInt8 docFlag, UInt8* ok))
// A host string read as a number (16.16 for measurements); *ok = 1 when read.
QZ_SLOT(numstr33_str2val, numstr, 33,
        SInt32(QZStringRef text, SInt32* value, SInt16 units, SInt16 options, UInt8 docFlag,
               UInt8* ok))
QZ_SLOT(xil1_doclocked, xil, 1, SInt32(const QZLockQuery* query, UInt8* locked))
// The pending error: set (code, 0), read, signal.
QZ_SLOT(xerr1_seterror, xerr, 1, SInt32(SInt32 code, SInt32 zero))
QZ_SLOT(xerr2_geterror, xerr, 2, SInt32())
QZ_SLOT(xerr3_signal, xerr, 3, SInt32())
// Result filters: a host result code as the code a wrapper returns.
QZ_SLOT(utility21_filter, utility, 21, SInt32(SInt32 code))
QZ_SLOT(utility23_filter16, utility, 23, SInt16(SInt32 code))
// Addresses of host state: its event record, shut-down flag, scratch string.
QZ_SLOT(application2_event, application, 2, SInt32(void** event))
QZ_SLOT(application3_shuttingdown, application, 3, SInt32(UInt8* shuttingDown))
QZ_SLOT(application4_tmpstr, application, 4, SInt32(unsigned char** scratch))
QZ_SLOT(application29_menusfull, application, 29, SInt32())
QZ_SLOT(resource1_pagoraresfile, resource, 1, SInt32(SInt16* refNum))
QZ_SLOT(resource2_vdataresfile, resource, 2, SInt32(SInt16* refNum))
// Error messages: register a length-prefixed text in a block the host keeps
// (answers its number, 0 on failure), and show a registered message.
QZ_SLOT(error14_showmessage, error, 14, SInt32(SInt16 number))
QZ_SLOT(error18_register, error, 18, SInt16(StringPtr text))
QZ_SLOT(orvell9_removeopcode, orvell, 9, SInt32(SInt32 opcode))
QZ_SLOT(orvell36_toolid, orvell, 36, SInt32(UInt32 developer, SInt32 zero, SInt16 icon, SInt32 zero2))
QZ_SLOT(wap1_newpaletteid, wap, 1, SInt16())
// Has the host redraw one of its windows (a document or module window) that
// needs updating; non-zero for a window that is not the host's.
QZ_SLOT(wap19_updatewindow, wap, 19, SInt32(QZWindowRef window))
QZ_SLOT(system6_settoolmode, system, 6, SInt32(SInt32 mode))
QZ_SLOT(system7_hostversion, system, 7, SInt16(UInt32* version))
QZ_SLOT(system11_toolmode, system, 11, SInt32())
QZ_SLOT(palette6_toolwindow, palette, 6, SInt32(QZWindowRef* window))

// ---- host menus -------------------------------------------------------------
QZ_SLOT(xmenu1_newmenu, xmenu, 1, SInt32(QZMenuRef* menu))
QZ_SLOT(xmenu2_disposemenu, xmenu, 2, SInt32(QZMenuRef menu))
QZ_SLOT(xmenu3_newcommandid, xmenu, 3, SInt32(SInt16* item))
QZ_SLOT(xmenu4_additem, xmenu, 4, SInt32(QZMenuRef menu, SInt16 item, const unsigned char* title))
QZ_SLOT(xmenu5_addseparator, xmenu, 5, SInt32(QZMenuRef menu, SInt16 item))
// Copies the item's text, zero-terminated, into buffer (size bytes).
QZ_SLOT(xmenu6_gettext, xmenu, 6, SInt32(QZMenuRef menu, SInt16 item, char* buffer, SInt32 size))
QZ_SLOT(xmenu7_gettextlength, xmenu, 7, SInt32(QZMenuRef menu, SInt16 item, SInt32* length))
QZ_SLOT(xmenu8_setcheck, xmenu, 8, SInt32(QZMenuRef menu, SInt16 item, UInt8 checked))
QZ_SLOT(xmenu9_getcheck, xmenu, 9, SInt32(QZMenuRef menu, SInt16 item, UInt8* checked))
QZ_SLOT(xmenu10_enable, xmenu, 10, SInt32(QZMenuRef menu, SInt16 item))
QZ_SLOT(xmenu11_disable, xmenu, 11, SInt32(QZMenuRef menu, SInt16 item))
// Gives a menu its menu id (the id of a submenu is what its items are
// reported under).
QZ_SLOT(xmenu12_setmenuid, xmenu, 12, SInt32(QZMenuRef menu, SInt16 id))
QZ_SLOT(xmenu14_attachsub, xmenu, 14, SInt32(QZMenuRef menu, SInt16 item, QZMenuRef submenu))
QZ_SLOT(xmenu30_settext, xmenu, 30, SInt32(QZMenuRef menu, SInt16 item, const unsigned char* title))
// The host's own menus, each written into *menu: the same menus the host
// hands out with the menus callback.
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

// ---- files --------------------------------------------------------------------
// File references of the host: a new, empty one; one for a file named by
// volume, directory and zero-terminated name; release.
QZ_SLOT(file44_newref, file, 44, SInt32(QZFileRef* file))
QZ_SLOT(file43_makeref, file, 43,
        SInt32(SInt16 volume, SInt32 directory, const char* name, SInt32 a, SInt32 b, SInt32 c,
               QZFileRef* file))
QZ_SLOT(file45_release, file, 45, SInt32(QZFileRef file))
// Sets the dates (seconds since 1904, local time; null leaves one alone) and
// the Finder information of the referenced file.
QZ_SLOT(file3_setinfo, file, 3,
        SInt32(QZFileRef file, const SInt32* created, const SInt32* modified, const FInfo* info))
// Finds a file by volume, directory and length-prefixed name, opens its data
// fork with permission `permission` (its reference number into *refNum) and
// fills the reference given.
QZ_SLOT(file22_find, file, 22,
        SInt32(SInt16 volume, SInt32 directory, const unsigned char* name, SInt16 permission,
               SInt16* refNum, QZFileRef file))
// The FSSpec of a reference.
QZ_SLOT(file52_tospec, file, 52, SInt32(QZFileRef file, FSSpec* spec))

// ---- tabs of host dialogs -------------------------------------------------------
// Adds a tab object to a host dialog under the module's tab hook.
QZ_SLOT(hzctltab6_addtab, hzctltab, 6, SInt32(SInt32 hostDialog, SInt32 tabHook, void* tab, SInt32 zero))

// ---- service libraries --------------------------------------------------------
// Host strings: make one from bytes of the system encoding, its length in
// UTF-16 units, the address of its units, release.
QZ_LIBSLOT(str3_release, accessorstring, 3, SInt32(QZStringRef text))
QZ_LIBSLOT(str13_length, accessorstring, 13, SInt32(QZStringRef text, SInt32* length))
QZ_LIBSLOT(str15_chars, accessorstring, 15, SInt32(QZStringRef text, const UniChar** chars))
QZ_LIBSLOT(str19_make, accessorstring, 19,
           SInt32(const UInt8* bytes, SInt32 encoding, SInt32 length, QZStringRef* text))
// UTF-16 units to bytes of the system encoding: writes at most *capacity
// bytes including a terminating zero (the text is cut to fit, a character
// without a byte becomes '?'), *capacity receives the bytes written and
// *converted is set to 1; 0 on success.
QZ_LIBSLOT(uconv4_tobytes, unicodeconv, 4,
           SInt32(SInt32 length, const UniChar* chars, SInt32* capacity, char* dest, UInt8* converted,
                  SInt32 flags))

}  // namespace qzslot

// Descriptors of further areas, each in a file of its own.
#include "hostapi/QZSlotsShapes.h"
#include "hostapi/QZSlotsLayout.h"
#include "hostapi/QZSlotsPictures.h"
#include "hostapi/QZSlotsColoursText.h"
#include "hostapi/QZSlotsRender.h"
#include "hostapi/QZSlotsTIFF.h"
#include "hostapi/QZSlotsPageItems.h"
#include "hostapi/QZSlotsColourList.h"
#include "hostapi/QZSlotsTextAttributes.h"
#include "hostapi/QZSlotsColourEdits.h"
#include "hostapi/QZSlotsMattes.h"
#include "hostapi/QZSlotsDialogManager.h"
