// Small free functions with the host interface's traditional names over the
// host's function groups.  Each finds what its host call needs (the current
// document, its reference, the document's view, the current box), calls one
// or two host services and hands back the host's answer, sometimes through
// the host's result filter.  They keep no state and never throw.
//
// Conventions:
// - the current document is the id the document group writes into a
//   variable preset to -1 (-1: none); its reference is the document group's
//   answer for that id, passed on even when no document is open;
// - capitalised functions take a document reference and work on its view;
//   their lower-case twins take the current document's reference;
// - text buffers are length-prefixed strings: a length byte and up to 255
//   characters of the system encoding, 256 bytes in all.
#pragma once

#include "hostapi/QZRecords.h"
#include "hostapi/QZTypes.h"
#include "toolbox/Files.h"
#include "toolbox/MacTypes.h"
#include "toolbox/Quickdraw.h"

// ---- numbers as text --------------------------------------------------------
// Reads a length-prefixed text as a number in the given units: 1 when read.
UInt8 str2valbuf(SInt16 units, SInt16 options, SInt32* value, const unsigned char* text);
// Writes a number as a length-prefixed text into `text` (256 bytes; the text
// is cut at 255 characters); `text` stays as it was when the number could not
// be written.  A null `text` does nothing.
void val2strbuf(SInt16 units, SInt32 value, unsigned char* text);

// ---- document state ----------------------------------------------------------
SInt16 _qzcurdoc();
// A document id no document has (the clipboard's): always 25.
SInt16 cbid();
UInt8 isalib(SInt16 id);
UInt8 getdoclocked();
SInt32 verydirty();
SInt32 alittledirty();
SInt32 qzget_dirtyflag(UInt8* out);
SInt32 qzget_newflag(UInt8* out);
SInt32 qzget_docdoublesided(UInt8* out);
SInt32 qzget_spinepos(SInt8* out);
SInt32 qzget_docspreadruler(UInt8* out);
SInt32 qzget_printinfo(UInt16* out);
SInt32 qzset_printinfo(UInt16 flags);

// ---- view, scale, scroll, rulers, origins --------------------------------------
SInt32 QZGetDocScale(DocRef doc, Fixed* scale);
SInt32 QZSetDocScale(DocRef doc, Fixed scale, SInt16 mode, const Rect* rect);
SInt32 QZGetRuler(DocRef doc, UInt8* out);
SInt32 QZGetScrollXYVal(DocRef doc, SInt16* h, SInt32* v);
SInt32 QZGetScrollXYMax(DocRef doc, SInt16* h, SInt32* v);
SInt32 QZScrollContents(DocRef doc, SInt16 h, SInt32 v);
SInt32 QZDocContRect(DocRef doc, Rect* rect);
SInt32 QZSetZeroOrigin(DocRef doc);
SInt32 QZSetSprdOrigin(DocRef doc, SInt16 spread);
SInt32 QZCurBoxSpreadOrigin(DocRef doc);
SInt32 qzget_docscale(Fixed* scale);
SInt32 qzset_docscale(Fixed scale);
SInt32 qzget_ruler(UInt8* out);
SInt32 scrollcontents(SInt16 h, SInt32 v);
SInt32 doccontrect(Rect* rect);
SInt32 setzeroorigin();
SInt32 setsprdorigin(SInt16 spread);
SInt32 curboxsprdorigin();
SInt32 qzget_spreadorigin(fixedpoint* out);
SInt32 qzget_pageorigin(fixedpoint* out);
SInt32 rulersprd2pg(SInt32* h, SInt32* v);
SInt32 pagept2sprd(pagenumdata* page, SInt32* h, SInt32* v);
SInt32 sprdfrect2page(fixedrect* rect);

// ---- pages, spreads and master pages --------------------------------------------
SInt32 QZGetCurPage(DocRef doc, SInt16* page);
SInt32 QZGotoPage(DocRef doc, SInt16 page);
// 1 when the host answered 0.
SInt32 gotopage(SInt16 page);
SInt32 QZGetPageNumData(DocRef doc, SInt16 a, SInt16 b, pagenumdata* out);
SInt32 qzseq2page(SInt16 a, SInt16 b, pagenumdata* out);
// The page under the mouse: 0x5100040D without a record, 0 without a
// document (nothing written), else the filtered host answer.
SInt32 qzmousepage(pagenumdata* out);
// The displayed name of a page as a length-prefixed string in `name` (256
// bytes; cut at 255 characters); answers the host's pending error: 4 for a
// missing document or view, 5 for a page below 1, 6 for a missing buffer.
SInt32 QZGetDispPageNum(DocRef doc, SInt16 page, unsigned char* name);
SInt32 getdisppagenum(SInt16 page, unsigned char* name);
SInt32 QZGetDispDefSpread(DocRef doc, SInt16* spread);
SInt32 QZGetShowMaster(DocRef doc, UInt8* out);
SInt32 QZSetShowMaster(DocRef doc, UInt8 show);
SInt32 qzget_showmaster(UInt8* out);
SInt32 qzset_showmaster(UInt8 show);
SInt32 QZGotoMaster(DocRef doc, SInt16 master);
SInt32 gotomaster(SInt16 master);
SInt16 nummastersprds();
SInt32 getfullmastername(SInt16 master, unsigned char* name);
SInt32 getsprdbox(SInt16 spread);
QZSlugCollection QZGetPageSlugCollection(DocRef doc, SInt16 page);

// ---- boxes and groups ------------------------------------------------------------
SInt32 firstbox(SInt16 spread, SInt16 kind);
BOX* newqzbox(SInt32 a, SInt16 b, SInt16 inDocument);
SInt32 qzinstallbox(BOX* box, SInt16 a, SInt32 b, SInt16 c);
SInt32 disposeqzbox(BOX* box, SInt16 a);
SInt32 deletebox(SInt32 box, UInt8 a);
SInt32 qzmovebox(SInt32 box, SInt32 h, SInt32 v, SInt16 a);
SInt32 gotobox(SInt32 box);
SInt32 QZGetScaledBBox(SInt32 box, Rect* rect, UInt8 a, SInt16 b);
SInt32 getscaledbbox(SInt32 box, Rect* rect, UInt8 a, SInt16 b);
SInt32 QZGetScaledContRgn(SInt32 box, RgnHandle rgn);
SInt32 getscaledcontrgn(SInt32 box, RgnHandle rgn);
SInt32 QZDoHandles(SInt32 box, const QZBoxHandleRec* handles, UInt8 a);
SInt32 dohandles(handleid* handles, SInt16 a);
// The member ids of a group (0: the current box) as a handle of 32-bit ids
// the caller owns; *count receives their number.
Handle boxesingroup(SInt32 group, SInt16* count);
SInt32 addtogroup(SInt32 box, SInt16 last);
SInt32 recalcgpbox(SInt32 group);
SInt32 EMPTYPICTBOX(SInt32 box);
SInt32 positionpict(SInt32 box, SInt16 how);
SInt16 qz_UpdatePath(SInt32 box, runaroundinfo* info, UInt8 a, SInt16 b);
SInt32 color_new(colordbrec** db, SInt32 a);

// ---- text ----------------------------------------------------------------------
SInt32 xegetchars(Handle text, SInt32 offset, SInt32 count, unsigned char* out);
SInt32 XEPutChars(Handle text, SInt32 offset, SInt32 count, const unsigned char* chars,
                  const globaltxtvars* vars);
UInt8 findopcode(Handle text, SInt32* pos, SInt16 code, SInt32 a, SInt32* b, SInt32 c);
SInt32 gettattribs(UInt32 a, txtattrib* out, SInt16* count);
SInt32 getpattribs(UInt32 a, paraattrib* out, SInt16* count);
SInt32 qzgetxetstuff(SInt32 box, UInt32* count, txtrec*** runs);
SInt32 qzgetxepstuff(SInt32 box, UInt32* count, pararec*** runs);
SInt32 xesetcalc(SInt32 box, SInt32 a, SInt32 b, SInt32 c, SInt16 d);
UInt8 xegetstoryattb(SInt32 box, SInt16 attribute);
SInt32 getparafmt(Handle text, SInt32 offset, paraattrib* out);
void setparafmt(Handle text, SInt32 start, SInt32 end, paraspec* spec);
SInt16 qzgetlos(SInt32* a, SInt32* b, SInt16 c, fixedpoint* d, losrec*** e);
SInt32 blinkcaret(SInt32 a);
SInt32 xeactivate();

// ---- files -----------------------------------------------------------------------
SInt16 FindFileFSp(SInt16 volume, SInt32 directory, const unsigned char* name, SInt16 a, SInt16* b,
                   FSSpec* spec);
SInt16 setfileinfo(SInt16 volume, SInt32 directory, const unsigned char* name, const SInt32* created,
                   const SInt32* modified, const FInfo* info);

// ---- shared by the wrappers -----------------------------------------------------
// The current document's reference (the host's answer for -1 without one).
DocRef QZCurrentDocRef();
// The view of a document; 0 when it has none.
QZViewRef QZViewOf(DocRef doc);
// The current box (0 for none).
SInt32 QZCurrentBox();
