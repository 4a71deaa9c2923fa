// Typed descriptors of the host services of pages, spreads, stacking order, groups, text chains and anchored items
// (included by QZSlots.h after its macros).
#pragma once

namespace qzslot {

// ---- pages and spreads ----------------------------------------------------------
// The number of document pages into *count.
QZ_SLOT(page9_pagecount, page, 9, SInt32(DocRef doc, SInt16* count))
// The position record of absolute page `page` (master pages first): its
// spread at @0, its place in the spread at @2, the number of pages of the
// spread at @4 (above 2000 for no page).
QZ_SLOT(page20_pagerecord, page, 20, SInt32(DocRef doc, SInt16 page, pagenumdata* record))
// The number of document spreads into *count.
QZ_SLOT(spread3_spreadcount, spread, 3, SInt32(DocRef doc, SInt16* count))
// Moves r (a page's rectangle at the top-left of its spread) to where the
// page of the record lies on its spread.
QZ_SLOT(spread9_placepage, spread, 9, SInt32(DocRef doc, const pagenumdata* page, fixedrect* r))
// Spread width and height, page width and height, 16.16 points.
QZ_SLOT(docmeasure1_spreadwidth, docmeasure, 1, SInt32(DocRef doc, Fixed* width))
QZ_SLOT(docmeasure2_spreadheight, docmeasure, 2, SInt32(DocRef doc, Fixed* height))
QZ_SLOT(docmeasure3_pagewidth, docmeasure, 3, SInt32(DocRef doc, Fixed* width))
QZ_SLOT(docmeasure4_pageheight, docmeasure, 4, SInt32(DocRef doc, Fixed* height))

// ---- item order, invalidation -----------------------------------------------------
// Invalidates a box on screen (the module passes 2, 1).
QZ_SLOT(box1_invalidate, box, 1, SInt32(SInt32 box, SInt16 how, SInt16 flag))
// The front-most item of a spread of the current document (first argument
// 0); flag 1 counts group members, 0 only top-level items, as firstbox.
QZ_SLOT(box7_lastbox, box, 7, SInt32(SInt32 zero, SInt16 spread))
// The item after / before `item` in its spread's stacking order; 0 at the end.
QZ_SLOT(box8_nextbox, box, 8, SInt32(SInt32 item, SInt16 flag))
QZ_SLOT(box9_prevbox, box, 9, SInt32(SInt32 item, SInt16 flag))

// ---- memory -------------------------------------------------------------------------
// Makes `to` a copy of the contents of `from` (resized to fit); 0 on success.
QZ_SLOT(memory1_copyhandle, memory, 1, SInt32(Handle from, Handle to))

// ---- anchored items ---------------------------------------------------------------
// The text box in whose text an anchored item stands (0 for none).
QZ_SLOT(anch1_textbox, anch, 1, SInt32(SInt32 item))
// The item anchored at text position `position` of a story shown in text
// box `box` (0 for none).
QZ_SLOT(anch4_anchoreditem, anch, 4, SInt32(Handle text, SInt32 position, SInt32 box))

}  // namespace qzslot
