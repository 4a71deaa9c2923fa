/*
 * Wraps the host's slot calls in plain functions. Many of them work on the current document:
 * _qzcurdoc gives its id, QZCurrentDocRef turns that into a reference, QZViewOf finds the view,
 * and the slot is called with one of these, so the result depends on which document is current at
 * that moment. Functions such as gotobox take the document from the box instead. Some answers pass
 * through the host's filter and others come back as the slot gave them. Strings and file
 * references obtained from the host along the way are released here after use.
 */
#include "host/QZHelpers.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/QZCall.h"
#include "host/QZMoreSlots.h"
#include "toolbox/Memory.h"

using namespace qzslot;

namespace {

// A length-prefixed text holds at most this many characters.
constexpr SInt32 kMaxTextLength = 255;

// Whether the current document's settings ask numbers as text to follow the
// document's own rule (bit 0x02 of the settings' third byte); false without a
// current document.
UInt8 DocumentNumberFlag() {
  const SInt16 doc = _qzcurdoc();
  if (doc == -1) return 0;
  QZDocSettings settings;
  // Zeroed first, so a call that fills nothing in reads as the flag being off.
  std::memset(&settings, 0, sizeof settings);
  QZCall<doc81_settings>(doc, &settings);
  return (settings.flags2 & kQZDocSettingsNumbers) != 0 ? 1 : 0;
}

// Copies a host string into a length-prefixed text of at most 255
// characters: the characters are converted into a buffer of the caller's
// size at most (the conversion cuts them to fit), then turned in place into
// the length-prefixed form.  Answers the conversion's answer; `out` is not
// touched unless it is 0.
SInt32 HostStringToText(QZStringRef string, unsigned char* out) {
  SInt32 length = 0;
  QZCall<str13_length>(string, &length);
  const UniChar* chars = nullptr;
  QZCall<str15_chars>(string, &chars);
  // The upper limit leaves room for the + 1 below, which would overflow at 0x7FFFFFFF. A length of
  // 5 then gives a capacity of 6, and a length of 300 gives 256.
  length = std::clamp<SInt32>(length, 0, 0x7FFFFFFE);
  if (chars == nullptr) length = 0;
  // Room for the characters and their terminating zero, never more than
  // the 256 bytes of a length-prefixed text.
  SInt32 capacity = std::min<SInt32>(length + 1, kMaxTextLength + 1);
  char bytes[kMaxTextLength + 1];
  bytes[0] = '\0';
  UInt8 lossy = 0;
  const SInt32 answer = QZCall<uconv4_tobytes>(length, chars, &capacity, bytes, &lossy, 1);
  if (answer != 0) return answer;
  // Ends the text inside the buffer even if the conversion used all 256 bytes; without it strlen
  // could run past the end.
  bytes[kMaxTextLength] = '\0';
  // A zero character inside the string ends the text there. The limit of 255 also makes the count
  // fit the length byte.
  const size_t n = std::min<size_t>(std::strlen(bytes), kMaxTextLength);
  // out needs room for n + 1 bytes, up to 256. No terminating zero is written, so the length byte
  // alone tells where the text ends.
  out[0] = UInt8(n);
  std::memcpy(out + 1, bytes, n);
  return 0;
}

// The filter may answer something other than the code it was given, so callers return its answer
// and not the slot's.
SInt32 Filter(SInt32 code) { return QZCall<utility21_filter>(code); }

}  // namespace

// ---------------------------------------------------------------------------
// Shared.

DocRef QZCurrentDocRef() { return QZCall<doc83_docref>(_qzcurdoc()); }

// A refusal gives view 0. The thin wrappers hand that 0 on to the slot and leave the answer to the
// host; QZGetDispPageNum and QZGetPageSlugCollection test for it themselves.
QZViewRef QZViewOf(DocRef doc) {
  QZViewRef view = 0;
  if (QZCall<doc104_view>(doc, &view) != 0) return 0;
  return view;
}

// Answers 0 when the host writes no box, which callers such as CQZSaveSelection and boxesingroup
// treat as no particular box.
SInt32 QZCurrentBox() {
  SInt32 box = 0;
  QZCall<box20_curbox>(&box);
  return box;
}

// ---------------------------------------------------------------------------
// Numbers as text.

UInt8 str2valbuf(SInt16 units, SInt16 options, SInt32* value, const unsigned char* text) {
  // Null text answers 0 and leaves *value alone.
  if (text == nullptr) return 0;
  QZStringRef string = nullptr;
  // The first byte is the length and the characters follow it: the bytes 2, '4', '7' pass two
  // characters starting at '4'.
  QZCall<str19_make>(text + 1, 0, SInt32(text[0]), &string);
  const UInt8 flag = DocumentNumberFlag();
  UInt8 ok = 0;
  QZCall<numstr33_str2val>(string, value, units, options, flag, &ok);
  if (string != nullptr) QZCall<str3_release>(string);
  return ok;
}

void val2strbuf(SInt16 units, SInt32 value, unsigned char* text) {
  if (text == nullptr) return;
  const UInt8 flag = DocumentNumberFlag();
  QZStringRef string = nullptr;
  UInt8 ok = 0;
  QZCall<numstr32_val2str>(value, &string, units, flag, &ok);
  // text is written only when the host reports 1 and supplies a string; otherwise it keeps what
  // the caller had in it, and no error is returned. A caller should preset it and give it 256
  // bytes.
  if (ok == 1 && string != nullptr) HostStringToText(string, text);
  if (string != nullptr) QZCall<str3_release>(string);
}

// ---------------------------------------------------------------------------
// Document state.

SInt16 _qzcurdoc() {
  // The preset -1 stands when the host names no document, and callers compare against it.
  SInt16 doc = -1;
  QZCall<doc10_curdoc>(&doc);
  return doc;
}

SInt16 cbid() { return 25; }

UInt8 isalib(SInt16 id) {
  const DocRef doc = QZCall<doc83_docref>(id);
  UInt8 flag = 0;
  QZCall<doc77_islibrary>(doc, &flag);
  return flag;
}

UInt8 getdoclocked() {
  const SInt16 id = _qzcurdoc();
  // No current document, or an id without a document reference, counts as not locked, and the host
  // is not asked.
  if (id == -1) return 0;
  const DocRef doc = QZCall<doc83_docref>(id);
  if (doc == kQZNoDocRef) return 0;
  const QZLockQuery query{kQZLockQueryDocument, doc};
  UInt8 locked = 0;
  QZCall<xil1_doclocked>(&query, &locked);
  return locked;
}

// The levels 3 and 1 are the ones CQZPreserveDirtyState reads back through qzget_dirtyflag and
// compares.
SInt32 verydirty() { return QZCall<doc3_setdirty>(QZCurrentDocRef(), 3); }
SInt32 alittledirty() { return QZCall<doc3_setdirty>(QZCurrentDocRef(), 1); }
SInt32 qzget_dirtyflag(UInt8* out) { return Filter(QZCall<doc25_dirtyflag>(QZCurrentDocRef(), out)); }
SInt32 qzget_newflag(UInt8* out) { return Filter(QZCall<doc26_newflag>(QZCurrentDocRef(), out)); }
SInt32 qzget_docdoublesided(UInt8* out) {
  return Filter(QZCall<doc38_doublesided>(QZCurrentDocRef(), out));
}
SInt32 qzget_spinepos(SInt8* out) { return Filter(QZCall<print17_spinepos>(QZCurrentDocRef(), out)); }
SInt32 qzget_docspreadruler(UInt8* out) {
  return Filter(QZCall<prefs46_spreadruler>(QZCurrentDocRef(), out));
}
SInt32 qzget_printinfo(UInt16* out) { return Filter(QZCall<print13_getprintinfo>(out)); }
SInt32 qzset_printinfo(UInt16 flags) { return Filter(QZCall<print14_setprintinfo>(flags)); }

// ---------------------------------------------------------------------------
// View, scale, scroll, rulers and origins.

SInt32 QZGetDocScale(DocRef doc, Fixed* scale) {
  return QZCall<docdisplay22_getscale>(QZViewOf(doc), scale);
}

SInt32 QZSetDocScale(DocRef doc, Fixed scale, SInt16 mode, const Rect* rect) {
  SInt32 unused = 0;
  // This call has to come before the scale is set. It demands an output, which is not used here.
  QZCall<doc106_scaleprep>(doc, &unused);
  return QZCall<docdisplay1_setscale>(QZViewOf(doc), scale, mode, rect);
}

SInt32 QZGetRuler(DocRef doc, UInt8* out) { return QZCall<docdisplay20_getruler>(QZViewOf(doc), out); }

SInt32 QZGetScrollXYVal(DocRef doc, SInt16* h, SInt32* v) {
  return QZCall<docmeasure9_scrollval>(QZViewOf(doc), h, v);
}

SInt32 QZGetScrollXYMax(DocRef doc, SInt16* h, SInt32* v) {
  return QZCall<docmeasure11_scrollmax>(QZViewOf(doc), h, v);
}

SInt32 QZScrollContents(DocRef doc, SInt16 h, SInt32 v) {
  // The slot reports through this whether it moved, but the caller gets only the slot's answer.
  UInt8 moved = 0;
  return QZCall<screen2_scroll>(QZViewOf(doc), h, v, &moved);
}

SInt32 QZDocContRect(DocRef doc, Rect* rect) { return QZCall<doc97_contrect>(QZViewOf(doc), rect); }
SInt32 QZSetZeroOrigin(DocRef doc) { return QZCall<getsetdoc1_zeroorigin>(QZViewOf(doc)); }
SInt32 QZSetSprdOrigin(DocRef doc, SInt16 spread) {
  return QZCall<spread2_setorigin>(QZViewOf(doc), spread);
}
SInt32 QZCurBoxSpreadOrigin(DocRef doc) { return QZCall<spread1_curboxorigin>(QZViewOf(doc)); }

SInt32 qzget_docscale(Fixed* scale) { return Filter(QZGetDocScale(QZCurrentDocRef(), scale)); }

SInt32 qzset_docscale(Fixed scale) {
  QZSetDocScale(QZCurrentDocRef(), scale, 1, nullptr);
  // Answers the filter's reply to 0 and not the result of QZSetDocScale; a caller that needs the
  // host's answer calls QZSetDocScale directly.
  return Filter(0);
}

SInt32 qzget_ruler(UInt8* out) { return Filter(QZGetRuler(QZCurrentDocRef(), out)); }
SInt32 scrollcontents(SInt16 h, SInt32 v) { return QZScrollContents(QZCurrentDocRef(), h, v); }
SInt32 doccontrect(Rect* rect) { return QZDocContRect(QZCurrentDocRef(), rect); }
SInt32 setzeroorigin() { return QZSetZeroOrigin(QZCurrentDocRef()); }
SInt32 setsprdorigin(SInt16 spread) { return QZSetSprdOrigin(QZCurrentDocRef(), spread); }
SInt32 curboxsprdorigin() { return QZCurBoxSpreadOrigin(QZCurrentDocRef()); }
SInt32 qzget_spreadorigin(fixedpoint* out) {
  return Filter(QZCall<doc42_spreadorigin>(QZCurrentDocRef(), out));
}
SInt32 qzget_pageorigin(fixedpoint* out) { return Filter(QZCall<doc44_pageorigin>(QZCurrentDocRef(), out)); }
SInt32 rulersprd2pg(SInt32* h, SInt32* v) { return QZCall<spread4_sprd2pg>(QZCurrentDocRef(), h, v); }
SInt32 pagept2sprd(pagenumdata* page, SInt32* h, SInt32* v) {
  return QZCall<spread8_pg2sprd>(QZCurrentDocRef(), page, h, v);
}
SInt32 sprdfrect2page(fixedrect* rect) { return QZCall<spread10_rect2page>(QZCurrentDocRef(), rect); }

// ---------------------------------------------------------------------------
// Pages, spreads and master pages.

SInt32 QZGetCurPage(DocRef doc, SInt16* page) { return QZCall<doc96_curpage>(QZViewOf(doc), page); }
SInt32 QZGotoPage(DocRef doc, SInt16 page) { return QZCall<page10_gotopage>(QZViewOf(doc), page); }
// The sense is turned round: 1 for success and 0 for failure, while QZGotoPage answers 0 for
// success. gotomaster does the same.
SInt32 gotopage(SInt16 page) { return QZGotoPage(QZCurrentDocRef(), page) == 0 ? 1 : 0; }

SInt32 QZGetPageNumData(DocRef doc, SInt16 a, SInt16 b, pagenumdata* out) {
  return QZCall<page22_pagenumdata>(QZViewOf(doc), a, b, out);
}

SInt32 qzseq2page(SInt16 a, SInt16 b, pagenumdata* out) {
  return Filter(QZGetPageNumData(QZCurrentDocRef(), a, b, out));
}

SInt32 qzmousepage(pagenumdata* out) {
  // This answer counts only without a current document: kQZNoMousePage for a null out, otherwise
  // kQZNoErr with *out untouched. With a document the host decides.
  const SInt32 prepared = (out == nullptr) ? kQZNoMousePage : kQZNoErr;
  if (_qzcurdoc() == -1) return prepared;
  return Filter(QZCall<page16_mousepage>(QZViewOf(QZCurrentDocRef()), out));
}

namespace {

// Whether master pages are shown in the document's view.
bool ShowsMasters(QZViewRef view) {
  UInt8 show = 0;
  QZCall<docdisplay14_getshowmaster>(view, &show);
  return show != 0;
}

// An absolute page number counts the master pages first: while they are
// hidden, the document's page `page` lies past them.  False when the sum
// leaves the range of page numbers.
bool PastMasters(DocRef doc, QZViewRef view, SInt16& page) {
  // With master pages shown the number is already absolute and stays as it is.
  if (ShowsMasters(view)) return true;
  // Added in 32 bits so that a sum too large is seen and not wrapped: page 3 behind 4 master pages
  // becomes 7, while 32767 behind 4 gives 32771 and is refused. page changes only on success.
  const SInt32 shifted = SInt32(page) + QZCall<master5_pagecount>(doc);
  if (shifted < 1 || shifted > 32767) return false;
  page = SInt16(shifted);
  return true;
}

}  // namespace

SInt32 QZGetDispPageNum(DocRef doc, SInt16 page, unsigned char* name) {
  // The error lives in the host's error state from here on: cleared first, set by each step and
  // read back for the answer, so an error from an earlier call cannot leak into this one.
  QZCall<xerr1_seterror>(0, 0);
  const QZViewRef view = (doc == kQZNoDocRef) ? 0 : QZViewOf(doc);
  SInt32 error = 0;
  // The order of the tests matters. PastMasters comes last because it needs a valid document and
  // view and changes page. The codes are 4 for the document or its view, 5 for the page and 6 for
  // a null name.
  if (doc == kQZNoDocRef) error = 4;
  else if (page <= 0) error = 5;
  else if (name == nullptr) error = 6;
  else if (view == 0) error = 4;
  else if (!PastMasters(doc, view, page)) error = 5;
  if (error != 0) {
    QZCall<xerr1_seterror>(error, 0);
    QZCall<xerr3_signal>();
    // Read back after the signal, so the caller gets the code as the host then holds it.
    return QZCall<xerr2_geterror>();
  }
  QZStringRef string = nullptr;
  QZCall<xerr1_seterror>(QZCall<page21_pagename>(doc, page, &string), 0);
  // The conversion runs only after the lookup succeeded, and its answer replaces the stored one.
  // On a failed conversion name is left as it was.
  if (QZCall<xerr2_geterror>() == 0 && string != nullptr)
    QZCall<xerr1_seterror>(HostStringToText(string, name), 0);
  // Released whether or not the conversion worked; the answer waits in the host's error state
  // meanwhile.
  if (string != nullptr) QZCall<str3_release>(string);
  return QZCall<xerr2_geterror>();
}

SInt32 getdisppagenum(SInt16 page, unsigned char* name) {
  return QZGetDispPageNum(QZCurrentDocRef(), page, name);
}

SInt32 QZGetDispDefSpread(DocRef doc, SInt16* spread) {
  return QZCall<print87_dispdefspread>(QZViewOf(doc), spread);
}

SInt32 QZGetShowMaster(DocRef doc, UInt8* out) {
  return QZCall<docdisplay14_getshowmaster>(QZViewOf(doc), out);
}

SInt32 QZSetShowMaster(DocRef doc, UInt8 show) {
  return QZCall<docdisplay15_setshowmaster>(QZViewOf(doc), show);
}

SInt32 qzget_showmaster(UInt8* out) { return Filter(QZGetShowMaster(QZCurrentDocRef(), out)); }
SInt32 qzset_showmaster(UInt8 show) { return Filter(QZSetShowMaster(QZCurrentDocRef(), show)); }
SInt32 QZGotoMaster(DocRef doc, SInt16 master) { return QZCall<master12_gotomaster>(QZViewOf(doc), master); }
SInt32 gotomaster(SInt16 master) { return QZGotoMaster(QZCurrentDocRef(), master) == 0 ? 1 : 0; }

SInt16 nummastersprds() {
  SInt16 count = 0;
  QZCall<master4_spreadcount>(QZCurrentDocRef(), &count);
  return count;
}

SInt32 getfullmastername(SInt16 master, unsigned char* name) {
  return QZCall<master1_fullname>(QZCurrentDocRef(), master, name);
}

SInt32 getsprdbox(SInt16 spread) {
  SInt32 box = 0;
  QZCall<page6_spreadbox>(QZCurrentDocRef(), spread, &box);
  return box;
}

QZSlugCollection QZGetPageSlugCollection(DocRef doc, SInt16 page) {
  const QZViewRef view = QZViewOf(doc);
  // Unlike QZGetDispPageNum this sets no host error: a missing view, a page below 1 and a page
  // that leaves the range all answer 0.
  if (view == 0 || page < 1) return 0;
  // While master pages are hidden, page 2 behind 4 master pages asks for the collection of
  // absolute page 6.
  if (!PastMasters(doc, view, page)) return 0;
  return QZCall<box84_pagecollection>(doc, page);
}

// ---------------------------------------------------------------------------
// Boxes and groups.

SInt32 firstbox(SInt16 spread, SInt16 kind) {
  SInt32 box = 0;
  QZCall<box6_firstbox>(QZCurrentDocRef(), spread, kind, &box);
  return box;
}

BOX* newqzbox(SInt32 a, SInt16 b, SInt16 inDocument) {
  // Zero makes the record without a document; any other value ties it to the current one. The
  // answer is null when the host supplies no record.
  const DocRef doc = inDocument != 0 ? QZCurrentDocRef() : kQZNoDocRef;
  BOX* record = nullptr;
  QZCall<qzbox3_newbox>(doc, a, b, &record);
  return record;
}

SInt32 qzinstallbox(BOX* box, SInt16 a, SInt32 b, SInt16 c) {
  // The caller gets the value the host writes here, or 0 if it writes none; the slot's own answer
  // is dropped.
  SInt32 result = 0;
  QZCall<box24_install>(QZCurrentDocRef(), box, a, b, c, &result);
  return result;
}

SInt32 disposeqzbox(BOX* box, SInt16 a) { return QZCall<qzbox2_dispose>(box, a); }
SInt32 deletebox(SInt32 box, UInt8 a) { return QZCall<box10_deletebox>(box, a); }
SInt32 qzmovebox(SInt32 box, SInt32 h, SInt32 v, SInt16 a) { return Filter(QZCall<qzbox12_movebox>(box, h, v, a)); }

SInt32 gotobox(SInt32 box) {
  // The view belongs to the box's own document, so this works for a box whose document is not the
  // current one. The scaled box, region and handle calls below find their view the same way.
  const QZViewRef view = QZViewOf(QZCall<qzbox16_boxdoc>(box));
  SInt32 result = 0;
  QZCall<box71_gotobox>(view, box, 0, &result);
  return result;
}

SInt32 QZGetScaledBBox(SInt32 box, Rect* rect, UInt8 a, SInt16 b) {
  const QZViewRef view = QZViewOf(QZCall<qzbox16_boxdoc>(box));
  return QZCall<box70_scaledbbox>(view, box, rect, a, b);
}

SInt32 getscaledbbox(SInt32 box, Rect* rect, UInt8 a, SInt16 b) {
  if (box == 0) {
    // The spread box of the current spread: the displayed default spread
    // while master pages are shown, spread 1 otherwise.
    const DocRef doc = QZCurrentDocRef();
    UInt8 show = 0;
    QZGetShowMaster(doc, &show);
    SInt16 spread = 1;
    if (show != 0) {
      // Stays in place if the host writes no default spread, so the lookup below gets -32768 and
      // not spread 1.
      spread = SInt16(-32768);
      QZGetDispDefSpread(doc, &spread);
    }
    // Replaces the 0 in box; if the spread has no box, 0 goes on to QZGetScaledBBox.
    QZCall<page6_spreadbox>(doc, spread, &box);
  }
  return QZGetScaledBBox(box, rect, a, b);
}

SInt32 QZGetScaledContRgn(SInt32 box, RgnHandle rgn) {
  const QZViewRef view = QZViewOf(QZCall<qzbox16_boxdoc>(box));
  return QZCall<screen27_contrgn>(view, box, rgn);
}

SInt32 getscaledcontrgn(SInt32 box, RgnHandle rgn) { return QZGetScaledContRgn(box, rgn); }

SInt32 QZDoHandles(SInt32 box, const QZBoxHandleRec* handles, UInt8 a) {
  const QZViewRef view = QZViewOf(QZCall<qzbox16_boxdoc>(box));
  return QZCall<screen26_dohandles>(view, box, handles, a);
}

SInt32 dohandles(handleid* handles, SInt16 a) {
  // The current box chooses the view and is the box passed to the slot; handles->box only travels
  // inside the record.
  const SInt32 box = QZCurrentBox();
  QZBoxHandleRec record;
  std::memset(&record, 0, sizeof record);
  if (handles != nullptr) {
    QZCall<memory3_clear>(&record, SInt32(sizeof record));
    record.box = handles->box;
    record.handle = handles->handle;
    record.mode = handles->mode;
    record.h = handles->h;
    record.v = handles->v;
    record.draw = handles->draw;
    record.erase = handles->erase;
  }
  // Null handles go to the host as null, not as an empty record. Only the low byte of a is passed
  // on, so 0x0102 arrives as 2.
  return QZDoHandles(box, handles != nullptr ? &record : nullptr, UInt8(UInt16(a) & 0xFFu));
}

Handle boxesingroup(SInt32 group, SInt16* count) {
  // Group 0 stands for the current box, which is how a multiple selection can be listed without
  // knowing its id.
  if (group == 0) group = QZCurrentBox();
  Handle members = nullptr;
  SInt16 n = 0;
  QZCall<group9_members>(group, &members, &n);
  // The count is trusted only as far as the handle holds ids.
  SInt32 held = 0;
  // A handle of 12 bytes holds three ids, so a host count of 5 is cut to 3. Without a handle the
  // count becomes 0.
  if (members != nullptr) held = SInt32(GetHandleSize(members) / SInt32(sizeof(SInt32)));
  if (n < 0) n = 0;
  if (n > held) n = SInt16(std::min<SInt32>(held, 32767));
  if (count != nullptr) *count = n;
  // The caller owns the handle and disposes of it, as CQZSaveSelection does.
  return members;
}

// The target is the current box, so the group or multiple selection being built must be current
// before the first call.
SInt32 addtogroup(SInt32 box, SInt16 last) { return QZCall<group16_add>(QZCurrentBox(), box, last); }
SInt32 recalcgpbox(SInt32 group) { return QZCall<group3_recalc>(group, 1); }

SInt32 EMPTYPICTBOX(SInt32 box) {
  // No box, and a box without a picture, both count as empty. If the picture is there but the host
  // writes no result, the answer is 0, not empty.
  if (box == 0) return 1;
  PictureViewRef picture = 0;
  QZCall<picture89_boxview>(box, &picture);
  if (picture == 0) return 1;
  SInt32 result = 0;
  QZCall<picture128_isempty>(picture, &result);
  return result;
}

SInt32 positionpict(SInt32 box, SInt16 how) { return QZCall<picture4_position>(box, how, 1); }

SInt16 qz_UpdatePath(SInt32 box, runaroundinfo* info, UInt8 a, SInt16 b) {
  return QZCall<picture67_updatepath>(box, info, a, b, 1);
}

SInt32 color_new(colordbrec** db, SInt32 a) {
  // The preset -4 is the answer when the host writes no result of its own, so a caller does not
  // mistake silence for success.
  SInt32 result = -4;
  QZCall<color47_new>(db, a, &result);
  return result;
}

// ---------------------------------------------------------------------------
// Text.

SInt32 xegetchars(Handle text, SInt32 offset, SInt32 count, unsigned char* out) {
  // -50 is the Toolbox's paramErr. A count of 0 is allowed even with a null out.
  if (count < 0 || (count > 0 && out == nullptr)) return -50;
  // The extra unit keeps the buffer non-empty, so data() is a real address even for a count of 0.
  std::vector<UInt16> units(size_t(count) + 1, 0);
  const SInt32 answer = QZCall<text73_getchars>(text, offset, count, units.data());
  // The host works in 16-bit units and only the low byte survives: 0x0141 becomes 0x41. The copy
  // also runs when the call failed, and units the host did not fill come out as 0.
  for (SInt32 i = 0; i < count; ++i) out[i] = UInt8(units[size_t(i)] & 0xFFu);
  return answer;
}

SInt32 XEPutChars(Handle text, SInt32 offset, SInt32 count, const unsigned char* chars,
                  const globaltxtvars* vars) {
  if (count < 0 || (count > 0 && chars == nullptr)) return -50;
  std::vector<UInt16> units(size_t(count) + 1, 0);
  // Each byte is widened without conversion, so 0xE9 becomes 0x00E9; the units carry the caller's
  // byte values, not remapped characters.
  for (SInt32 i = 0; i < count; ++i) units[size_t(i)] = chars[i];
  return QZCall<text74_putchars>(text, offset, count, units.data(), vars);
}

UInt8 findopcode(Handle text, SInt32* pos, SInt16 code, SInt32 a, SInt32* b, SInt32 c) {
  UInt8 found = 0;
  // The slot takes its arguments in another order than this function: c comes third and code after
  // b.
  QZCall<hidden6_findopcode>(text, pos, c, a, b, code, 0, &found);
  return found;
}

namespace {

Handle DocumentTextContext() {
  Handle text = nullptr;
  QZCall<getsettext43_textcontext>(QZCurrentDocRef(), &text);
  return text;
}

Handle StoryText(SInt32 box) {
  // Only the text handle is asked for; the slot's other three outputs are passed as null. The
  // handle stays null when the host gives none, and most callers pass it on untested.
  Handle text = nullptr;
  QZCall<getsettext1_story>(box, &text, nullptr, nullptr, nullptr);
  return text;
}

}  // namespace

SInt32 gettattribs(UInt32 a, txtattrib* out, SInt16* count) {
  return QZCall<getsettext29_tattribs>(DocumentTextContext(), a, out, count);
}

SInt32 getpattribs(UInt32 a, paraattrib* out, SInt16* count) {
  return QZCall<getsettext30_pattribs>(DocumentTextContext(), a, out, count);
}

SInt32 qzgetxetstuff(SInt32 box, UInt32* count, txtrec*** runs) {
  // Turned away before StoryText, so no story is asked of a box that holds no text. *count and
  // *runs are then untouched.
  if (QZCall<info3_istext>(box) == 0) return -50;
  return QZCall<getsettext26_styleruns>(StoryText(box), count, runs);
}

SInt32 qzgetxepstuff(SInt32 box, UInt32* count, pararec*** runs) {
  if (QZCall<info3_istext>(box) == 0) return -50;
  return QZCall<getsettext28_pararuns>(StoryText(box), count, runs);
}

SInt32 xesetcalc(SInt32 box, SInt32 a, SInt32 b, SInt32 c, SInt16 d) {
  const SInt32 isText = QZCall<info3_istext>(box);
  // Only the low byte decides, and the whole value is the answer for a box without text: 0
  // normally, though nothing was set, and 0x0100 would come back as 0x0100. A 0 therefore does not
  // prove that the call took effect.
  if ((UInt32(isText) & 0xFFu) == 0) return isText;
  return QZCall<getsettext8_setcalc>(StoryText(box), a, b, c, d);
}

UInt8 xegetstoryattb(SInt32 box, SInt16 attribute) {
  return UInt8(UInt32(QZCall<story2_attribute>(StoryText(box), attribute)) & 0xFFu);
}

SInt32 getparafmt(Handle text, SInt32 offset, paraattrib* out) {
  // Null text answers 0 and leaves *out alone, so the answer cannot tell this case from a result
  // of 0.
  if (text == nullptr) return 0;
  SInt32 first = 0;
  SInt32 second = 0;
  // The format slot wants these two values of the same text, so they are fetched anew before each
  // call; setparafmt does the same.
  QZCall<getsettext59_paravalues>(text, &first, &second, 0);
  SInt32 result = 0;
  QZCall<getsettext19_getparafmt>(text, first, second, offset, out, &result);
  return result;
}

void setparafmt(Handle text, SInt32 start, SInt32 end, paraspec* spec) {
  if (text == nullptr) return;
  SInt32 first = 0;
  SInt32 second = 0;
  QZCall<getsettext59_paravalues>(text, &first, &second, 0);
  QZCall<getsettext20_setparafmt>(text, first, second, start, end, spec);
}

SInt16 qzgetlos(SInt32* a, SInt32* b, SInt16 c, fixedpoint* d, losrec*** e) {
  const SInt16 answer =
      QZCall<getsettext23_getlos>(a, b, UInt8(UInt16(c) & 0xFFu), d, reinterpret_cast<Handle>(e));
  // The slot's 16-bit answer goes through the 16-bit filter, not through Filter, which works on 32
  // bits.
  return QZCall<utility23_filter16>(answer);
}

SInt32 blinkcaret(SInt32 a) { return QZCall<cursor4_blinkcaret>(a); }
SInt32 xeactivate() { return QZCall<text56_activate>(QZCurrentBox()); }

// ---------------------------------------------------------------------------
// Files.

SInt16 FindFileFSp(SInt16 volume, SInt32 directory, const unsigned char* name, SInt16 a, SInt16* b,
                   FSSpec* spec) {
  using namespace qzmoreslots;
  QZFileRef file = 0;
  // A null spec means the caller only wants the search: no reference is made, and the search gets
  // 0 in its place.
  if (spec != nullptr) QZCall<file44_newref>(&file);
  QZCall<xerr1_seterror>(QZCall<file22_find>(volume, directory, name, a, b, file), 0);
  // The spec is filled in only after a successful search; on failure it keeps the caller's
  // contents.
  if (QZCall<xerr2_geterror>() == 0 && file != 0) QZCall<file52_tospec>(file, spec);
  if (file != 0) QZCall<file45_release>(file);
  // The search's error was stored in the host's error state, so it is still there to be read after
  // the reference has been released. It is cut to 16 bits.
  return SInt16(QZCall<xerr2_geterror>());
}

SInt16 setfileinfo(SInt16 volume, SInt32 directory, const unsigned char* name, const SInt32* created,
                   const SInt32* modified, const FInfo* info) {
  using namespace qzmoreslots;
  char buffer[256];
  // Gives an empty name if the conversion writes nothing; the zero at index 255 below ends the
  // name inside the buffer however much was written.
  buffer[0] = '\0';
  QZCall<numstr8_p2c>(buffer, name);
  buffer[255] = '\0';
  QZFileRef file = 0;
  SInt32 answer = QZCall<file43_makeref>(volume, directory, buffer, 0, 0, 0, &file);
  // Runs only with a reference that was made, and its answer replaces the 0 from before, so the
  // first failure is the one reported.
  if (answer == 0) answer = QZCall<file3_setinfo>(file, created, modified, info);
  // Released after a failed write too; the reference belongs to this function and does not leave
  // it.
  if (file != 0) QZCall<file45_release>(file);
  return QZCall<utility23_filter16>(answer);
}
