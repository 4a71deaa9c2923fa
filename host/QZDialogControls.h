// Lists, check boxes and picture controls of dialogs built with the host's
// dialog manager.  A control is a 32-bit reference the host hands out; list
// rows are numbered from 0.  Nothing here throws.
#pragma once

#include <list>
#include <string>

#include "toolbox/MacTypes.h"

namespace qzutil {

// Removes the rows after row `keep`, from the last one down.
void hz_lst_purge(SInt32 list, SInt16 keep);
// Turns every row whose text is "-" alone into a separator row.
void hz_lst_dashstoseparatorrow(SInt32 list);
// The first row whose text is `text`; -1 when none is.
SInt32 hz_lst_find(SInt32 list, std::string text);
// Appends the selected rows in the host's order; true when `rows` is not
// empty afterwards.
bool hz_lst_getselected(SInt32 list, std::list<SInt32>& rows);
// The text of a row's meta list (256-byte buffer); the host's answer.
SInt32 xml_lst_gettext(SInt32 list, SInt32 row, unsigned char* text);
// Makes the row's meta list one text entry.
void xml_lst_settext(SInt32 list, SInt32 row, unsigned char* text);
// The style of a row's meta list; the host's answer.
SInt32 xml_lst_getstyle(SInt32 list, SInt32 row, SInt32* style);
// Sets the style, keeping the row's text.
void xml_lst_setstyle(SInt32 list, SInt32 row, SInt32 style);
// Shows a colour icon in a picture button or a static icon control, large or
// small, redrawn when asked.
void hz_pcb_loadcoloricon(SInt32 control, SInt16 icon, bool large, bool redraw);
void hz_ssi_loadcoloricon(SInt32 control, SInt16 icon, bool large, bool redraw);
// Whether a check box is checked (its value is 1).
bool hz_btnchk_ischecked(SInt32 control);
// The rectangle of an item of the front host dialog; the host's answer.
SInt32 hz_getitemrect(SInt16 item, Rect* r);

}  // namespace qzutil
