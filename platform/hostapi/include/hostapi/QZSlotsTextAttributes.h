// Typed descriptors of the host services of the text view: the selection,
// the character attributes of the selection, the text refresh, the caret
// and the characters of a story (included by QZSlots.h after its macros).
#pragma once

namespace qzslot {

// Sets the story's selection to (start, end); the highlight is redrawn
// when `redraw` is non-zero.
QZ_SLOT(getsettext10_setselection, getsettext, 10, SInt32(Handle text, SInt32 start, SInt32 end, UInt8 redraw))
// A character attribute of the story's selection by selector (1 font, 2
// face, 3 size, 5 colour, 7 shade, 8 kern, 9 track, 10 baseline shift; the
// measures 16.16): answers its value.  Selector 0 fills *record (when not
// null) with the whole record and answers 0.  `insertionPoint` is non-zero
// when the selection is empty.
QZ_SLOT(getsettext13_charattr, getsettext, 13,
        SInt32(Handle text, SInt16 selector, txtattrib* record, UInt8 insertionPoint))
// Sets one character attribute of the selection by negative code (-101
// font, -102 face, -3/-103 size, -4/-104 horizontal scale, -13/-113
// vertical scale, -5/-105 colour, -7/-107 shade, -8/-108 kern, -9/-109
// track, -10/-110 baseline shift; the codes above -100 redraw); 0 on
// success.
QZ_SLOT(getsettext15_setcharattr, getsettext, 15, SInt32(Handle text, SInt16 code, SInt32 value))
// Brings the shown text up to date (the module passes 1).
QZ_SLOT(text4_refresh, text, 4, SInt32(SInt32 how))
// *shown becomes non-zero while the text caret is shown.
QZ_SLOT(cursor6_caretvisible, cursor, 6, SInt32(UInt8* shown))
// The 16-bit character at a position of the story (0 outside it).
QZ_SLOT(hidden1_charat, hidden, 1, SInt16(Handle text, SInt32 position))
// Removes the characters from start up to end.
QZ_SLOT(hidden3_delete, hidden, 3, SInt32(Handle text, SInt32 start, SInt32 end))

}  // namespace qzslot
