// TextEdit stand-in for one-line fields and static text boxes: a record
// with its text, selection and rectangles; keys, clicks and the
// clipboard; drawing in the port's font through QuickDraw.
#pragma once

#include "toolbox/MacTypes.h"
#include "toolbox/Quickdraw.h"

struct TERec {
  Rect destRect;
  Rect viewRect;
  SInt16 selStart;
  SInt16 selEnd;
  SInt16 teLength;
  Handle hText;      // the text, teLength bytes
  SInt16 txFont;
  Style txFace;
  SInt16 txSize;
  SInt16 just;
  Boolean active;
  Boolean autoView;
  UInt32 features;
  GrafPtr inPort;
  SInt16 lineHeight;  // set by the record's owner for its font
  SInt16 fontAscent;
};
typedef TERec* TEPtr;
typedef TEPtr* TEHandle;
typedef Handle CharsHandle;

enum : SInt16 { teFlushDefault = 0, teCenter = 1, teFlushRight = -1, teFlushLeft = -2, teJustLeft = 0,
                teJustCenter = 1, teJustRight = -1 };
enum : SInt16 { teFAutoScroll = 0, teFTextBuffering = 1, teFOutlineHilite = 2, teFInlineInput = 3,
                teFUseWhiteBackground = 4 };
enum : SInt16 { teBitClear = 0, teBitSet = 1, teBitTest = -1 };

// A record drawing into the current port; null without memory.
TEHandle TENew(const Rect* destRect, const Rect* viewRect);
void TEDispose(TEHandle hTE);
void TESetText(const void* text, SInt32 length, TEHandle hTE);
CharsHandle TEGetText(TEHandle hTE);
// Typing: a character replaces the selection; Delete (8) removes the
// selection or the character before it; the arrow keys (28, 29) move the
// insertion point.
void TEKey(SInt16 key, TEHandle hTE);
// Puts the insertion point at the character nearest the point (local);
// with extend, extends the selection to it.
void TEClick(Point pt, Boolean fExtend, TEHandle hTE);
void TESetSelect(SInt32 selStart, SInt32 selEnd, TEHandle hTE);
void TEDelete(TEHandle hTE);
void TEInsert(const void* text, SInt32 length, TEHandle hTE);
void TECut(TEHandle hTE);
void TECopy(TEHandle hTE);
void TEPaste(TEHandle hTE);
void TEActivate(TEHandle hTE);
void TEDeactivate(TEHandle hTE);
void TEIdle(TEHandle hTE);
void TECalText(TEHandle hTE);
void TEAutoView(Boolean fAuto, TEHandle hTE);
SInt16 TEFeatureFlag(SInt16 feature, SInt16 action, TEHandle hTE);
void TESetAlignment(SInt16 just, TEHandle hTE);
// Draws the text, in the port's foreground colour, and (when active) the
// selection or caret inside the view rectangle.
void TEUpdate(const Rect* rUpdate, TEHandle hTE);
// Draws text wrapped at spaces in the box, in the port's font.
void TETextBox(const void* text, SInt32 length, const Rect* box, SInt16 just);
