// QuickDraw drawing helpers of the dialog toolkit: dimmed and darkened
// shapes, the zoom outline, colour icons, region and polygon helpers, the
// clip save, aligned strings, and offscreen worlds made from a picture or a
// line of text or turned by quarter turns.  Each draws in the current port.
// The port's text settings record and its two calls (GetPortFInfo,
// SetPortFInfo) are the font guard's, in foundation/DrawingGuards.h.
#pragma once

#include "foundation/DrawingGuards.h"
#include "toolbox/Icons.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/QDPictures.h"
#include "toolbox/Quickdraw.h"

// Disabled looks: halfway to the background colour (colour) or every other
// pixel cleared (one bit).  Port, pen and colours are kept.
void DimRect(const Rect* r, bool colour);
void DimRegion(RgnHandle rgn, bool colour);
void DimPoly(PolyHandle poly, bool colour);
// The pressed look: a dark grey taken off the pixels (subPin).
void DarkenRect(const Rect* r);
void DarkenRegion(RgnHandle rgn);

void DrawCIcon(CIconHandle icon, const Rect* r, bool oneBit);
// An XOR outline grown from `start` to `end` in 17 frames, a tick apart;
// nothing stays on screen.
void ZoomRect(const Rect* end, const Rect* start);
// The bounding box of the symmetric difference of a and b.
void XorRect(const Rect* a, const Rect* b, Rect* out);
// A new region of the polygon's outline (the caller's), or null.
RgnHandle PolyToRegion(PolyHandle poly);
// Scales every point about the first one; the bounding box is kept.
void ScalePoly(PolyHandle poly, Fixed factor);

RgnHandle SaveClip();
void RestoreClip(RgnHandle saved);

// Strings centred on or right-aligned at the pen.
void cDrawString(ConstStr255Param text);
void rDrawString(ConstStr255Param text);
void cDrawChar(SInt16 ch);
void rDrawChar(SInt16 ch);
// The number of an installed font; false when no font has that name.
bool GetFontID(ConstStr255Param name, short* id);

// Whether offscreen worlds go into temporary memory.
bool UseTempMemory();
// New worlds (owned by the caller) holding the picture at `scale`, or the
// text exactly; null when no world can be made.
GWorldPtr PictToGWorld(PicHandle picture, SInt16 depth, double scale);
void GetTextSize(ConstStr255Param text, SInt16 font, SInt16 size, short* width, short* height);
GWorldPtr TextToGWorld(ConstStr255Param text, SInt16 font, SInt16 size, SInt16 depth);
GWorldPtr TextToGWorld(ConstStr255Param text, ConstStr255Param fontName, SInt16 size, SInt16 depth);
// Replaces *world by a copy turned by 90 (counter-clockwise on screen), 180
// or 270 degrees; other angles change nothing.  Answers the NewGWorld error
// with *world untouched.
OSErr RotateGWorld(GWorldPtr* world, short angle);

bool operator==(const Point& a, const Point& b);
bool operator!=(const Point& a, const Point& b);
bool operator==(const RGBColor& a, const RGBColor& b);
bool operator!=(const RGBColor& a, const RGBColor& b);
