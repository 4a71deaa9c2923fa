// Colour and black-and-white icons drawn by id, regions of an icon's mask,
// drop shadows, clicks tracked on icons, icon cell frames, stop alerts with
// a message, and 'snd ' resources played.
#pragma once

#include "toolbox/Dialogs.h"
#include "toolbox/Icons.h"
#include "toolbox/MacTypes.h"

CIconHandle myGetCIcon(short id);
void myDisposeCIcon(CIconHandle icon);
void DrawCIcon(DialogRef dialog, short iconID, const Rect* r, bool oneBit);
void DrawCIcon(DialogRef dialog, short item, short iconID, bool oneBit);
void DrawCIcon(DialogRef dialog, short iconID, Point where, bool oneBit);
void DrawIcon(short file, short iconID, const Rect* r, bool invert);
void DrawCIconShaded(short iconID, Point where, short dh, short dv, bool oneBit);
// The region of the icon's mask (the caller's), in the icon's coordinates;
// null when the icon or the region is missing.
RgnHandle CIconMaskRgn(CIconHandle icon);
RgnHandle CIconRgn(DialogRef dialog, short item, short iconID);
void GetCIconRect(short iconID, Rect& r);
short GetCIconBitMapWidth(CIconHandle icon);
bool ToggleIconRgn(DialogRef dialog, CIconHandle icon, short item, Point where, bool invert);
// Frames an icon cell (the rectangle is outset by 1); `reset` forgets the
// pressed state of the last plain-style call.
void FrameIcon(Rect* r, bool threeD, bool pressed, bool reset);
short ResourceToAlert(short alertID, short listID, short index);
short StringToAlert(short alertID, ConstStr255Param text);
// Plays 'snd ' id of the current resource file; an asynchronous sound plays
// on until the next call.
OSErr PlaySoundResource(short id, bool async);
