// Fixed-point and box geometry.  The host measures in 16.16 fixed point
// (1.0 = 0x10000) and in QuickDraw rectangles of 16-bit integers; the module
// computes in doubles (CRect, CPoint).  These functions convert between the
// three, do the small rectangle arithmetic the module needs in fixed point,
// and read or change the position and size of a box through its box record.
//
// Conversions from doubles multiply by 65536 and truncate toward zero;
// conversions to doubles divide by 65536 exactly.  Nothing here throws: a
// missing box leaves the output as the host left it, and a line that cannot
// be moved or resized this way is refused with a beep.
#pragma once

#include "foundation/CPoint.h"
#include "foundation/CRect.h"
#include "hostapi/QZSlots.h"
#include "hostapi/QZTypes.h"
#include "toolbox/Quickdraw.h"

namespace qzutil {

// ---- conversions ------------------------------------------------------------
void CRectToFixedRect(const CRect& r, fixedrect& f);
void qz_rect2frect(const CRect& r, fixedrect* f);
void FixedRectToCRect(const fixedrect& f, CRect& r);
// f as a QuickDraw Rect (by the host), then as a CRect with integral edges.
void qz_frect2rect(const fixedrect* f, CRect& r);
void qz_xrect2frect(const Rect* r, fixedrect* f);
void qz_frect2xrect(const fixedrect* f, Rect* r);

// ---- rectangle arithmetic -----------------------------------------------------
SInt16 RectWidth(const Rect& r);
SInt32 RectWidth(const fixedrect& r);
SInt16 RectHeight(const Rect& r);
SInt32 RectHeight(const fixedrect& r);
// Moves r to the origin keeping its size; answers r.
fixedrect* SlamRect(fixedrect* r);
// Moves a polygon so that its bounds start at the origin (null does nothing).
void slamfpoly(fixedpolygon** p);
// Scales the size of r by 16.16 factors, keeping its top-left corner.
void scalefrect(fixedrect* r, SInt32 sh, SInt32 sv);
void scalefrect(fixedrect* r, fixedpoint* s);
// Scales r about the origin by scale / 65536.
void scalexrect(Rect* r, SInt32 scale);
// Centres r on c keeping its size.
void centerfixedrect(fixedrect* r, fixedpoint* c);
// The largest rectangle of src's proportions that fits dst, at dst's top-left
// corner, into *out; the 16.16 ratio into *ratio.
void FitRectIntoRect(Rect* src, Rect* dst, Rect* out, SInt32* ratio);
// Mirrors r through p.
void FlipRectAroundPoint(fixedrect& r, fixedpoint p);
void FlipRectAroundPoint(CRect& r, CPoint p);

// ---- box geometry ---------------------------------------------------------------
// The frame rectangle of a box on its spread (lines widened to their frame).
void getitemframe(SInt32 box, fixedrect* r);
// Width and height of getitemframe.
void getitemsize(SInt32 box, fixedpoint* size);
// The origin of a box on its spread; always true.
bool getitemorigin(SInt32 box, fixedpoint* origin);
// Moves a box so that its origin is *origin (a picture keeps its offsets);
// false for a line (with a beep) or when the host refuses the record.
bool setitemorigin(SInt32 box, fixedpoint* origin, bool redraw);
// Resizes a box to *size, which grows to the smallest size the box can take
// (its frame and, for a text box, its insets around one point of content);
// the host's answer of the write, 0 for a line (with a beep).
SInt16 setitemsize(SInt32 box, fixedpoint* size, bool redraw);
// The bounding box of the box as drawn; text on a path among the box (or a
// group's members) makes the host include it.
void getitembbox(SInt32 box, fixedrect* r, UInt8 mode, SInt16 flags);
// getitembbox at the view's scale on the box's spread: the host's answer of
// the scaling; 1 at once for a note box, r untouched.
SInt32 getscreenbboxforitem(SInt32 box, fixedrect* r, bool mode);
// The centre of getitembbox.
void getitemcenter(SInt32 box, fixedpoint* c);
// A new region of the box's area on screen (the caller disposes of it); null
// when no region can be made.
RgnHandle getscreenregionforitem(SInt32 box);

}  // namespace qzutil
