// The module's questions about the current document's pages and spreads:
// which spread a page or box lies on, how many pages and spreads there are,
// page and spread sizes, neighbouring pages of a spread, master pages,
// section starts, and the boxes of a spread.  Numbers follow the host's own
// counting: pages from 1, spreads as the host numbers them, master pages
// while the view shows master pages.  Without a current document every
// function gives its neutral answer (0, false, or nothing written).
#pragma once

#include "foundation/CPoint.h"
#include "hostapi/QZTypes.h"
#include "toolbox/MacTypes.h"

namespace qzutil {

// ---- pages and spreads --------------------------------------------------------
// The current page (0 without a document).
SInt16 getpage();
// The page number of a box's position record (0 without a document).
SInt16 getpage(SInt32 box);
// The spread of a page (0: the current page); 0 when the page is unknown or
// lies off the pages.
SInt16 getspread(SInt16 page);
// The spread of a box (0: the current box; without one, the current page's).
SInt16 getspread(SInt32 box);
// Page and spread counts; master pages and master spreads in master mode.
SInt16 getnumberofpages();
SInt16 getnumberofspreads();
// The number of pages of a spread, read from its spread box.
SInt16 getpagesonspread(SInt16 spread);
SInt16 firstpageonspread(SInt16 spread);
SInt16 lastpageonspread(SInt16 spread);
// The page after / before `page` when it lies on the same spread, else 0.
SInt16 nextpageonspread(SInt16 page);
SInt16 previouspageonspread(SInt16 page);
// 0 when the page's spread has fewer than 2 pages; otherwise
// (pages on the spread) * 65536 + (the page's position value) + 1.
SInt32 ispagepartofspread(SInt16 page);
// 1 + the largest place value of any page (1 when there are no pages).
SInt16 getmaxpagesperspread();
bool isdocdoublesided();
bool ispageleftofspine(SInt16 page);
// The page's displayed name as a length-prefixed string (256 bytes).
void getpagename(SInt16 page, unsigned char* name);
// The index (from 0) of the master spread whose full name is `name`; -1 when
// none has it.
SInt16 getmasterpageindex(const unsigned char* name);

// ---- sizes and rectangles -----------------------------------------------------
bool getpagesize(fixedpoint* size);
// In points; `size` is left alone on failure.
bool getpagesize(CPoint& size);
// The spread size less 2.5 points each way.
bool getspreadsize(fixedpoint* size);
// The size of one spread: its pages side by side (0: getspreadsize).
bool get1spreadsize(SInt16 spread, fixedpoint* size);
// The page's rectangle in spread coordinates.
bool getpagefrect(SInt16 page, fixedrect* r);
// (0, 0, spread height, spread width); true when the spread size is known.
bool getpasteboardrect(fixedrect* r);

// ---- navigation and the boxes of a spread ---------------------------------------
SInt16 gotospread(SInt16 spread);
bool safegotopage(SInt16 page, bool redraw);
// The first section start above `page`; 0 when there is none.
SInt16 getnextsectionstart(SInt16 page);
// The last section start below `page`; 1 when none, 0 for page 1.
SInt16 getprevsectionstart(SInt16 page);
// The number of boxes of a spread: `all` counts group members and
// text-anchored items, `offPage` counts boxes on the pasteboard too.
SInt16 itemsonspread(SInt16 spread, bool all, bool offPage);
// Selects every item of a spread (groups as their outermost group).
void selectallitemsonspread(SInt16 spread);

}  // namespace qzutil
