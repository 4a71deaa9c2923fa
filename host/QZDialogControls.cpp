/*
 * Reads and changes the rows, icons and check boxes of host dialogs by passing control references
 * through the host's call slots. Row loops take their bound from RowCount. Searches by text read
 * through the shared scratch string, so a row's text must be used before the next one is fetched.
 * Row text and style sit in the row's meta list, which the setters empty and refill.
 */
#include "host/QZDialogControls.h"

#include <algorithm>

#include "foundation/UString.h"
#include "host/QZCall.h"
#include "host/qzObj.h"

using namespace qzslot;

namespace qzutil {

namespace {

// Rows of a host list are counted in 32 bits; a host that answered a
// negative or absurd count is not walked past this.
constexpr SInt32 kMaxRows = 1 << 20;

SInt32 RowCount(SInt32 list) {
  // A slot that writes nothing leaves 0, so the callers' loops do not run; a count of -3 also
  // becomes 0.
  SInt32 count = 0;
  QZCall<hzctllst10_count>(list, &count);
  return std::clamp<SInt32>(count, 0, kMaxRows);
}

// The row's text into the host's scratch string; false without one.
bool RowTextIntoScratch(SInt32 list, SInt32 row) {
  if (tmpstr == nullptr) return false;
  // The first byte is the Pascal length. Clearing it makes a row the host writes nothing for read
  // as empty instead of repeating the previous row's text.
  tmpstr[0] = 0;
  QZCall<hzctllst16_rowtext>(list, row, 255, tmpstr);
  return true;
}

QZMetaListRef RowMetaList(SInt32 list, SInt32 row) {
  QZMetaListRef meta = 0;
  QZCall<hzctllst18_rowmetalist>(list, row, &meta);
  return meta;
}

void LoadColourIcon(SInt32 control, SInt16 icon, bool large, bool redraw, bool pictureButton) {
  QZMetaListRef meta = 0;
  QZCall<xmetalist1_new>(&meta);
  QZCall<xmetalist22_addicon>(meta, kQZMetaEntryFlag, kQZMetaEntryColorIcon, icon);
  if (pictureButton) {
    QZCall<hzctlpcb10_setcontent>(control, meta, 0);
  } else {
    QZCall<hzctlssi2_setcontent>(control, meta);
  }
  QZCall<hzcore48_setsize>(control, large ? kQZControlIconLarge : kQZControlIconSmall);
  // The redraw comes last so that it shows both the new content and the new size.
  if (redraw) QZCall<hzdev11_redraw>(control);
}

}  // namespace

void hz_lst_purge(SInt32 list, SInt16 keep) {
  // Going upward from the end keeps the numbers of the rows still to be removed. With 5 rows and
  // keep 1, rows 4, 3 and 2 go; keep -1 empties the list.
  for (SInt32 row = RowCount(list) - 1; row > keep; --row) QZCall<hzctllst14_removerow>(list, row);
}

void hz_lst_dashstoseparatorrow(SInt32 list) {
  const SInt32 count = RowCount(list);
  for (SInt32 row = 0; row < count; ++row) {
    if (!RowTextIntoScratch(list, row)) return;
    // Length byte 1 followed by the dash: "--" or "- " does not match.
    if (tmpstr[0] == 1 && tmpstr[1] == '-') {
      // One row out and one in at the same index, so the count taken before the loop still holds.
      QZCall<hzctllst14_removerow>(list, row);
      QZCall<hzctllst13_insertrow>(list, row, kQZListRowSeparator);
    }
  }
}

SInt32 hz_lst_find(SInt32 list, std::string text) {
  const SInt32 count = RowCount(list);
  for (SInt32 row = 0; row < count; ++row) {
    if (!RowTextIntoScratch(list, row)) return -1;
    if (UString(tmpstr) == text) return row;
  }
  return -1;
}

bool hz_lst_getselected(SInt32 list, std::list<SInt32>& rows) {
  SInt32 row = -1;
  QZCall<hzctllst24_firstselected>(list, &row);
  // Each row is met once: a host that answered rows in a circle ends the
  // walk when every row has been given.
  for (SInt32 steps = 0; row != -1 && row >= 0 && steps < kMaxRows; ++steps) {
    rows.push_back(row);
    SInt32 next = -1;
    QZCall<hzctllst25_nextselected>(list, row, &next);
    // Row numbers must rise. If the host answers 2, 5 and then 3, the walk ends after 5.
    if (next != -1 && next <= row) break;
    row = next;
  }
  return !rows.empty();
}

SInt32 xml_lst_gettext(SInt32 list, SInt32 row, unsigned char* text) {
  return QZCall<xmetalist30_first>(RowMetaList(list, row), 0, 255, nullptr, text);
}

void xml_lst_settext(SInt32 list, SInt32 row, unsigned char* text) {
  const QZMetaListRef meta = RowMetaList(list, row);
  QZCall<xmetalist12_empty>(meta);
  const UString entry(text);
  QZCall<xmetalist23_addtext>(meta, kQZMetaEntryFlag, 0, 0, 0, entry.GetSysString());
}

SInt32 xml_lst_getstyle(SInt32 list, SInt32 row, SInt32* style) {
  return QZCall<xmetalist30_first>(RowMetaList(list, row), 0, 0, style, nullptr);
}

void xml_lst_setstyle(SInt32 list, SInt32 row, SInt32 style) {
  const QZMetaListRef meta = RowMetaList(list, row);
  // The text is copied out before the list is emptied, because it has to be added again together
  // with the new style. If the host gives no text, an empty entry is added.
  unsigned char text[256];
  text[0] = 0;
  QZCall<xmetalist30_first>(meta, 0, 255, nullptr, text);
  QZCall<xmetalist12_empty>(meta);
  QZCall<xmetalist23_addtext>(meta, kQZMetaEntryFlag, 0, style, 0, text);
}

void hz_pcb_loadcoloricon(SInt32 control, SInt16 icon, bool large, bool redraw) {
  LoadColourIcon(control, icon, large, redraw, true);
}

void hz_ssi_loadcoloricon(SInt32 control, SInt16 icon, bool large, bool redraw) {
  LoadColourIcon(control, icon, large, redraw, false);
}

bool hz_btnchk_ischecked(SInt32 control) {
  SInt16 value = 0;
  QZCall<hzctlbtn9_value>(control, &value);
  // A value other than 1, such as 0 or 2, counts as not checked.
  return value == 1;
}

SInt32 hz_getitemrect(SInt16 item, Rect* r) { return QZCall<hzdev41_itemrect>(item, r); }

}  // namespace qzutil
