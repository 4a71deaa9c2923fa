// Toolbox utilities over QuickDraw rectangles, regions, ports, windows,
// screens and controls, shared by the dialog framework's windows and items.
// Fixed-point arguments are 16.16 values; a scaled coordinate is rounded to
// the nearest integer, halves up, and kept to 16 bits.
#pragma once

#include "foundation/CRegion.h"
#include "foundation/DrawingGuards.h"
#include "toolbox/Controls.h"
#include "toolbox/MacTypes.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Quickdraw.h"

// The nearest integer of a 16.16 product, halves up, kept to 16 bits.
SInt16 RoundFixedProduct(int64_t product);

// Rectangles.
Rect* SlamRect(Rect* r);
void RotateRect(Rect& r, short degrees);
Rect* CenterRectInRect(Rect* r, const Rect* container, Fixed h, Fixed v);
Fixed FitRectInRect(Rect* r, const Rect* container, bool grow);
void ScaleRect(Rect* r, Fixed s);
void GetRectSize(const Rect* r, Point* size);
SInt32 RectArea(const Rect& r);
void SlamRegion(RgnHandle region);
void LocalToGlobalRect(Rect* r);
void GlobalToLocalRect(Rect* r);
// Inverts the rectangle in the highlight colour.
void HiliteRect(const Rect* r);
// Follow the mouse while the button is down, highlighting the rectangle (or
// painting the polygon) while the mouse is inside; answer whether the last
// point lies inside (the polygon's bounding box for TrackInPoly).
bool TrackInRect(const Rect* r);
bool TrackInPoly(PolyHandle poly);

// Ports and windows.
void LocalToPortRect(Rect* r, GrafPtr port);
bool IsPortOneBit(GrafPtr port);
void GetWindowRect(WindowRef window, Rect* r);
void GetOrigin(short* h, short* v);
short GetMaxWindowDepth(WindowRef window, Rect& local);
short GetMaxWindowDepth(WindowRef window);
// The smallest depth among the active screens under the rectangle (the
// window's local coordinates); 32767 when no active screen is under it.
short GetMinWindowDepth(WindowRef window, Rect& local);
short GetMinWindowDepth(WindowRef window);
bool IsWindowOneBit(WindowRef window);
bool IsWindowOneBit(WindowRef window, Rect& local);
GDHandle GetDeviceForWindow(WindowRef window);
CRegion GetWindowVisibleRegion(WindowRef window);
void SetWindowVisibleRegion(WindowRef window, const CRegion& region);
// GetWindowUpdateRegion and SetWindowUpdateRegion are the update-region
// guard's own (foundation/DrawingGuards.h): both work in the window's local
// coordinates, so what one answers the other puts back exactly.
CRegion GetWindowStructRegion(WindowRef window);

// Screens and window placement.
// The title bar's rectangle in global coordinates; answers 1 for a title
// bar on top, 2 for one at the left side.
short GetDragRect(WindowRef window, Rect* drag);
short GetTitleBarSize(WindowRef window);
void GetMainScreen(Rect& r);
Rect* CenterRectInScreen(Rect* r, Fixed h, Fixed v);
void GetScreenContainingPoint(const Point& pt, Rect& screen);
void GetScreenContainingRect(const Rect& r, Rect& screen);
void GetScreenContainingWindow(WindowRef window, Rect& screen);
bool IsWindowOnDesktop(WindowRef window);
void MoveWindowOnDesktop(WindowRef window);
void CenterAWindow(WindowRef window, Fixed h, Fixed v, bool front);

// Controls and drawing state.
void SetCEnable(ControlRef control, bool enable);
bool GetCEnable(ControlRef control);
void WinkControl(ControlRef control);
bool ToggleControl(ControlRef control);
void NormalizePort();
