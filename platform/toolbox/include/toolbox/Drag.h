// Drag Manager stand-in: drags with items and flavours (data and flags),
// tracking and receive handlers per window or for every window, and a
// TrackDrag that follows the scripted mouse across windows.
//
// While the button is held, TrackDrag sends the tracking handlers of the
// window under the mouse kDragTrackingEnterHandler (when the handler was
// not already tracking), kDragTrackingEnterWindow, then
// kDragTrackingInWindow for every step of the script; moving to another
// window sends kDragTrackingLeaveWindow (and kDragTrackingLeaveHandler to a
// handler that serves no window under the mouse any more).  When the button
// goes up over a window, that window's leave messages come, then its
// receive handlers are called in order until one accepts (noErr).  The
// drag's outline (its region moved with the mouse) is drawn on the screen
// while it moves.
#pragma once

#include <vector>

#include "toolbox/Events.h"
#include "toolbox/MacTypes.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Navigation.h"  // AEDesc, userCanceledErr
#include "toolbox/Quickdraw.h"

struct OpaqueDragRef;
typedef OpaqueDragRef* DragRef;
typedef UInt32 DragItemRef;
typedef OSType FlavorType;
typedef UInt32 FlavorFlags;
enum : FlavorFlags {
  flavorSenderOnly = 0x00000001,
  flavorSenderTranslated = 0x00000002,
  flavorNotSaved = 0x00000004,
  flavorSystemTranslated = 0x00000100,
  flavorDataPromised = 0x00000200,
};
typedef SInt16 DragTrackingMessage;
enum : DragTrackingMessage {
  kDragTrackingEnterHandler = 1,
  kDragTrackingEnterWindow = 2,
  kDragTrackingInWindow = 3,
  kDragTrackingLeaveWindow = 4,
  kDragTrackingLeaveHandler = 5,
};
// Messages of a drag's drawing procedure.
enum : SInt16 {
  kDragRegionBegin = 1,
  kDragRegionDraw = 2,
  kDragRegionHide = 3,
  kDragRegionIdle = 4,
  kDragRegionEnd = 5,
};
typedef UInt32 DragBehaviors;
enum : DragBehaviors { kDragBehaviorNone = 0, kDragBehaviorZoomBackAnimation = 1u << 0 };
// The Gestalt selector of the Drag Manager; bit 0: present.
enum : OSType { gestaltDragMgrAttr = 'drag' };
enum { gestaltDragMgrPresent = 0 };
typedef UInt32 DragAttributes;
enum : DragAttributes { kDragHasLeftSenderWindow = 1u << 0, kDragInsideSenderApplication = 1u << 1,
                        kDragInsideSenderWindow = 1u << 2 };
enum : OSErr {
  badDragRefErr = -1850,
  badDragItemErr = -1851,
  badDragFlavorErr = -1852,
  duplicateFlavorErr = -1853,
  cantGetFlavorErr = -1854,
  duplicateHandlerErr = -1855,
  handlerNotFoundErr = -1856,
  dragNotAcceptedErr = -1857,
};

typedef OSErr (*DragTrackingHandlerProcPtr)(DragTrackingMessage message, WindowRef theWindow, void* handlerRefCon,
                                            DragRef theDrag);
typedef DragTrackingHandlerProcPtr DragTrackingHandlerUPP;
typedef OSErr (*DragReceiveHandlerProcPtr)(WindowRef theWindow, void* handlerRefCon, DragRef theDrag);
typedef DragReceiveHandlerProcPtr DragReceiveHandlerUPP;
typedef OSErr (*DragSendDataProcPtr)(FlavorType theType, void* dragSendRefCon, DragItemRef theItemRef,
                                     DragRef theDrag);
typedef DragSendDataProcPtr DragSendDataUPP;
typedef OSErr (*DragDrawingProcPtr)(SInt16 message, RgnHandle showRegion, Point showOrigin, RgnHandle hideRegion,
                                    Point hideOrigin, void* dragDrawingRefCon, DragRef theDrag);
typedef DragDrawingProcPtr DragDrawingUPP;
inline DragTrackingHandlerUPP NewDragTrackingHandlerUPP(DragTrackingHandlerProcPtr p) { return p; }
inline DragReceiveHandlerUPP NewDragReceiveHandlerUPP(DragReceiveHandlerProcPtr p) { return p; }
inline DragSendDataUPP NewDragSendDataUPP(DragSendDataProcPtr p) { return p; }
inline DragDrawingUPP NewDragDrawingUPP(DragDrawingProcPtr p) { return p; }
inline void DisposeDragTrackingHandlerUPP(DragTrackingHandlerUPP) {}
inline void DisposeDragReceiveHandlerUPP(DragReceiveHandlerUPP) {}
inline void DisposeDragSendDataUPP(DragSendDataUPP) {}
inline void DisposeDragDrawingUPP(DragDrawingUPP) {}

OSErr NewDrag(DragRef* theDrag);
OSErr DisposeDrag(DragRef theDrag);
// Adds a flavour to item `theItemRef` (made on first use); a type the item
// has already answers duplicateFlavorErr.  Null data with size 0 is a
// promise to be kept by the send procedure.
OSErr AddDragItemFlavor(DragRef theDrag, DragItemRef theItemRef, FlavorType theType, const void* dataPtr,
                        Size dataSize, FlavorFlags theFlags);
OSErr SetDragItemFlavorData(DragRef theDrag, DragItemRef theItemRef, FlavorType theType, const void* dataPtr,
                            Size dataSize, UInt32 dataOffset);
OSErr CountDragItems(DragRef theDrag, UInt16* numItems);
OSErr GetDragItemReferenceNumber(DragRef theDrag, UInt16 index, DragItemRef* theItemRef);
OSErr CountDragItemFlavors(DragRef theDrag, DragItemRef theItemRef, UInt16* numFlavors);
OSErr GetFlavorType(DragRef theDrag, DragItemRef theItemRef, UInt16 index, FlavorType* theType);
OSErr GetFlavorFlags(DragRef theDrag, DragItemRef theItemRef, FlavorType theType, FlavorFlags* theFlags);
OSErr GetFlavorDataSize(DragRef theDrag, DragItemRef theItemRef, FlavorType theType, Size* dataSize);
// Copies the data from `dataOffset` (at most *dataSize bytes; *dataSize
// becomes what was copied).  A promised flavour is asked of the send
// procedure first.
OSErr GetFlavorData(DragRef theDrag, DragItemRef theItemRef, FlavorType theType, void* dataPtr, Size* dataSize,
                    UInt32 dataOffset);
OSErr SetDragItemBounds(DragRef theDrag, DragItemRef theItemRef, const Rect* itemBounds);
OSErr GetDragItemBounds(DragRef theDrag, DragItemRef theItemRef, Rect* itemBounds);
OSErr SetDragSendProc(DragRef theDrag, DragSendDataUPP sendProc, void* dragSendRefCon);
// A drawing procedure replaces the stand-in's own outline: TrackDrag calls
// it with kDragRegionBegin, kDragRegionDraw for every step (show: the
// outline at the mouse; hide: the outline shown before), kDragRegionHide
// and kDragRegionEnd, with a port of its own over the screen current.
OSErr SetDragDrawingProc(DragRef theDrag, DragDrawingUPP drawingProc, void* dragDrawingRefCon);
// Sets, then clears, behaviour bits; a new drag has kDragBehaviorZoomBackAnimation.
OSErr ChangeDragBehaviors(DragRef theDrag, DragBehaviors inBehaviorsToSet, DragBehaviors inBehaviorsToClear);
OSErr GetDragBehaviors(DragRef theDrag, DragBehaviors* outBehaviors);
// Where the mouse is now and where the drag's pinned mouse is (global).
OSErr GetDragMouse(DragRef theDrag, Point* mouse, Point* globalPinnedMouse);
OSErr GetDragOrigin(DragRef theDrag, Point* globalInitialMouse);
OSErr GetDragModifiers(DragRef theDrag, SInt16* modifiers, SInt16* mouseDownModifiers, SInt16* mouseUpModifiers);
OSErr GetDragAttributes(DragRef theDrag, DragAttributes* flags);
OSErr GetDropLocation(DragRef theDrag, AEDesc* dropLocation);
OSErr SetDropLocation(DragRef theDrag, const AEDesc* dropLocation);
// Highlights the region inside the window (recorded; drawn as a frame).
OSErr ShowDragHilite(DragRef theDrag, RgnHandle hiliteFrame, Boolean inside);
OSErr HideDragHilite(DragRef theDrag);

// Handlers for one window, or for every window with null.
OSErr InstallTrackingHandler(DragTrackingHandlerUPP trackingHandler, WindowRef theWindow, void* handlerRefCon);
OSErr InstallReceiveHandler(DragReceiveHandlerUPP receiveHandler, WindowRef theWindow, void* handlerRefCon);
OSErr RemoveTrackingHandler(DragTrackingHandlerUPP trackingHandler, WindowRef theWindow);
OSErr RemoveReceiveHandler(DragReceiveHandlerUPP receiveHandler, WindowRef theWindow);

// Runs the drag from the mouse-down `theEvent` with the outline
// `theRegion` (global); noErr when a receive handler took it,
// dragNotAcceptedErr otherwise (userCanceledErr when it ends on no window).
OSErr TrackDrag(DragRef theDrag, const EventRecord* theEvent, RgnHandle theRegion);
// Whether the mouse moved more than a few pixels from initialMouse (global)
// before the button went up (plays the script).
Boolean WaitMouseMoved(Point initialMouse);

namespace tbdrag {
// Draws the outline of the drag in flight (if any) on the screen port.
void DrawOutline();
}  // namespace tbdrag

namespace tbtest {
void ResetDragKnobs();
}  // namespace tbtest
