// Icon utilities of the stand-in: colour icons of 'cicn' resources and
// black-and-white icons of 'ICON' resources, drawn scaled into a rectangle
// of the current port.  The resources are read through the checked readers
// of toolbox/ResourceTemplates.h.
#pragma once

#include "toolbox/MacTypes.h"
#include "toolbox/Quickdraw.h"

// A colour icon: its pixel map's bounds and depth, mask and one-bit image
// bounds (the pixels live with the stand-in; read them by drawing).
struct CIcon {
  PixMap iconPMap;
  BitMap iconMask;
  BitMap iconBMap;
  Handle iconData;
  SInt16 iconMaskData[1];
};
typedef CIcon* CIconPtr;
typedef CIconPtr* CIconHandle;

// The 'cicn' of the resource chain, owned by the caller (DisposeCIcon);
// null when it is missing or malformed.
CIconHandle GetCIcon(SInt16 iconID);
void DisposeCIcon(CIconHandle theIcon);
// Draws the icon's colour pixels where its mask is set, scaled to theRect.
void PlotCIcon(const Rect* theRect, CIconHandle theIcon);
// The 'ICON' of the resource chain (128 bytes; the resource's own handle).
Handle GetIcon(SInt16 iconID);
// Draws the set bits in the foreground colour, scaled to theRect.
void PlotIcon(const Rect* theRect, Handle theIcon);
