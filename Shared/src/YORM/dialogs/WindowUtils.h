// Toolbox utilities over QuickDraw rectangles, regions, ports, windows,
// screens and controls, shared by the dialog framework's windows and items.
// Fixed-point arguments are 16.16 values; a scaled coordinate is rounded to
// the nearest integer, halves up, and kept to 16 bits.
#pragma once

#include "toolbox/MacTypes.h"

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
