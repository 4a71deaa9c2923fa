// The host's set-up record as the module sees it, the module's copy of it,
// and the requests of the host's function groups and service-library tables
// that the set-up callback makes before the main object's own set-up.
//
// Every host service the module calls is reached through one of the group
// handles filled here (see hostapi/QZGroupHandles.h and QZSlots.h) or through
// one of the nineteen library tables.  They are zero until set-up has filled
// them and stay valid while the module is loaded.
#pragma once

#include "hostapi/QZGroupHandles.h"
#include "hostapi/QZGroups.h"
#include "hostapi/QZRecords.h"

// The host's own set-up record, stored by the set-up callback before anything
// else; the library-table requests and the callback requests call through it.
extern qzsetuprec* qzsetupptr;
// The module's copy of the record, written by initsetuprecord; every group
// request calls through it.
extern qzsetuprec qzsetupvar;

// Keeps a copy of the host's set-up record when (major, minor, version) is
// the interface the module is built for (5, 182, 0x80B60000): answers 0.
// Otherwise answers kQZVersionMismatch (0x5100040F) and changes nothing.
SInt32 initsetuprecord(qzsetuprec* record, SInt32 major, SInt32 minor, UInt32 version);

// The host's function groups, in the order they are requested.  Each
// set-up function asks the host for its group through the copy of the set-up
// record, passing the group's tag and its request list, and answers the
// host's answer (0 on success).
#define QZ_HOST_GROUPS(X) \
  X(anch, anch) \
  X(application, application) \
  X(polylingual, polylingual) \
  X(bitmap, bitmap) \
  X(book, book) \
  X(box, box) \
  X(cc, cc) \
  X(char, char_) \
  X(color, color) \
  X(colorlist, colorlist) \
  X(cursor, cursor) \
  X(cx, cx) \
  X(om, om) \
  X(landf, landf) \
  X(debug, debug) \
  X(dialog, dialog) \
  X(doc, doc) \
  X(docdef, docdef) \
  X(docdisplay, docdisplay) \
  X(docmeasure, docmeasure) \
  X(eps, eps) \
  X(error, error) \
  X(file, file) \
  X(filedb, filedb) \
  X(filter, filter) \
  X(fixedrect, fixedrect) \
  X(font, font) \
  X(frame, frame) \
  X(geometry, geometry) \
  X(getsetdoc, getsetdoc) \
  X(getsettext, getsettext) \
  X(group, group) \
  X(guide, guide) \
  X(handj, handj) \
  X(hidden, hidden) \
  X(hyphen, hyphen) \
  X(impexp, impexp) \
  X(info, info) \
  X(kern, kern) \
  X(lib, lib) \
  X(list, list) \
  X(master, master) \
  X(matrix, matrix) \
  X(memory, memory) \
  X(menu, menu) \
  X(numstr, numstr) \
  X(page, page) \
  X(palette, palette) \
  X(picture, picture) \
  X(ltxic, ltxic) \
  X(prefs, prefs) \
  X(output, output) \
  X(print, print) \
  X(outputstyle, outputstyle) \
  X(xmlnode, xmlnode) \
  X(resource, resource) \
  X(samm, samm) \
  X(screen, screen) \
  X(sdb, sdb) \
  X(shape, shape) \
  X(spell, spell) \
  X(spread, spread) \
  X(story, story) \
  X(style, style) \
  X(sysdef, sysdef) \
  X(sysdisplay, sysdisplay) \
  X(sysmeasure, sysmeasure) \
  X(system, system) \
  X(tiff, tiff) \
  X(text, text) \
  X(traps, traps) \
  X(ttip, ttip) \
  X(undo, undo) \
  X(utility, utility) \
  X(wap, wap) \
  X(hzcore, hzcore) \
  X(hzctlbtn, hzctlbtn) \
  X(hzctledt, hzctledt) \
  X(hzctledtpop, hzctledtpop) \
  X(hzctlfrm, hzctlfrm) \
  X(hzctllst, hzctllst) \
  X(hzctlpbr, hzctlpbr) \
  X(hzctlpcb, hzctlpcb) \
  X(hzctlrdb, hzctlrdb) \
  X(hzctlsbr, hzctlsbr) \
  X(hzctlssi, hzctlssi) \
  X(hzctltab, hzctltab) \
  X(hzctltxt, hzctltxt) \
  X(hzctlgrid, hzctlgrid) \
  X(hzdev, hzdev) \
  X(xerr, xerr) \
  X(xmetalist, xmetalist) \
  X(xrect, xrect) \
  X(qzbox, qzbox) \
  X(orvell, orvell) \
  X(qzmanager, qzmanager) \
  X(qzras, qzras) \
  X(macemulation, macemulation) \
  X(boxfields, boxfields) \
  X(hzctlsdr, hzctlsdr) \
  X(xio, xio) \
  X(visualindicators, visualindicators) \
  X(requiredcomps, requiredcomps) \
  X(xmenu, xmenu) \
  X(project, project) \
  X(sharedcontent, sharedcontent) \
  X(xeventref, xeventref) \
  X(boxbinding, boxbinding) \
  X(attributebinding, attributebinding) \
  X(xrm, xrm) \
  X(xas, xas) \
  X(xil, xil) \
  X(xpc, xpc) \
  X(xvr, xvr) \
  X(xbc, xbc) \
  X(xbd, xbd) \
  X(vqp, vqp) \
  X(xac, xac) \
  X(qze, qze) \
  X(xot, xot) \
  X(xod, xod) \
  X(xpb, xpb) \
  X(qzs, qzs) \
  X(authoring, authoring) \
  X(wrbcomponent, wrbcomponent) \


#define QZ_DECLARE_GROUP_SETUP(name_, enum_) SInt32 setup_qz##name_##_group(QZFuncHandle* handle);
QZ_HOST_GROUPS(QZ_DECLARE_GROUP_SETUP)
#undef QZ_DECLARE_GROUP_SETUP

// Requests the 125 groups in their fixed order; stops at the first non-zero
// answer and answers it (0 when every group was given).
SInt32 RequestHostFunctionGroups();

// The module's handle variable of a group (set-up fills it).
QZFuncHandle* QZGroupHandleAddress(QZGroup group);

// The nineteen tables of the host's three service libraries, filled whole by
// the host.
extern ZVStringArrayFuncGrpRec gZVStringArrayFuncGrpRec;
extern ZVMutableStringFuncGrpRec gZVMutableStringFuncGrpRec;
extern ZVAccessorStringFuncGrpRec gZVAccessorStringFuncGrpRec;
extern XUnicodeConvFuncGrpRec gXUnicodeConvFuncGrpRec;
extern XUnicodePropFuncGrpRec gXUnicodePropFuncGrpRec;
extern XUnicodeNormFuncGrpRec gXUnicodeNormFuncGrpRec;
extern XUnicodeMiscFuncGrpRec gXUnicodeMiscFuncGrpRec;
extern VQXIDrawFuncGrpRec gVQXIDrawFuncGrpRec;
extern VQXIGraphicsPathFuncGrpRec gVQXIGraphicsPathFuncGrpRec;
extern VQXIImageContainerFuncGrpRec gVQXIImageContainerFuncGrpRec;
extern VQXIOffScreenFuncGrpRec gVQXIOffScreenFuncGrpRec;
extern VQXITileFuncGrpRec gVQXITileFuncGrpRec;
extern VQXICompositorFuncGrpRec gVQXICompositorFuncGrpRec;
extern VQXIImageHeaderFuncGrpRec gVQXIImageHeaderFuncGrpRec;
extern VQXINColorFuncGrpRec gVQXINColorFuncGrpRec;
extern VQXIImageStreamFuncGrpRec gVQXIImageStreamFuncGrpRec;
extern VQXIUtilityFuncGrpRec gVQXIUtilityFuncGrpRec;
extern VQXIColorTableFuncGrpRec gVQXIColorTableFuncGrpRec;
extern VQXILookupTableFuncGrpRec gVQXILookupTableFuncGrpRec;

// The address of entry `slot` of a library table, null outside the table.
QZHostProc* QZLibraryEntryAddress(QZLibraryTableID table, SInt32 slot);

// Requests the nineteen tables in their fixed order through the host's own
// set-up record; stops at the first non-zero answer and answers it.
SInt32 RequestHostLibraryTables();
