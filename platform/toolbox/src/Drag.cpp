// Drag Manager stand-in: drags, flavours, handlers and the tracking loop.
#include "toolbox/Drag.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "toolbox/Files.h"  // paramErr
#include "toolbox/Memory.h"
#include "ThemeInternal.h"

namespace {

// One representation of an item's data. While promised is set, data is empty and has to be fetched
// through the drag's send procedure; SetDragItemFlavorData clears the mark.
struct Flavor {
  FlavorType type;
  FlavorFlags flags;
  std::string data;
  bool promised;
};

// The reference is a key chosen by the caller and has nothing to do with the item's position,
// which GetDragItemReferenceNumber counts from 1.
struct DragItem {
  DragItemRef ref;
  std::vector<Flavor> flavors;
  Rect bounds{};
};

}  // namespace

// The state of one drag, from NewDrag to DisposeDrag. TrackDrag fills in the mouse, modifier and
// window fields, and handlers read them through the getters while it runs.
struct OpaqueDragRef {
  std::vector<DragItem> items;
  DragSendDataUPP sendProc = nullptr;
  void* sendRefCon = nullptr;
  DragDrawingUPP drawProc = nullptr;
  void* drawRefCon = nullptr;
  // Where the button went down, in global coordinates; together with mouse it gives the distance
  // moved.
  Point origin{};
  Point mouse{};
  EventModifiers downModifiers = 0, upModifiers = 0;
  DragAttributes attributes = kDragInsideSenderApplication;
  WindowRef senderWindow = nullptr;
  // Starts as a null descriptor, so SetDropLocation can dispose of the old value even on its first
  // call.
  AEDesc dropLocation{typeNull, nullptr};
  bool hilited = false;
  DragBehaviors behaviors = kDragBehaviorZoomBackAnimation;
};

namespace {

// One installed handler. The same form serves tracking and receiving, which differ only in the
// procedure type.
template <typename P>
struct Handler {
  P proc;
  WindowRef window;  // null: every window
  void* refCon;
};

// Handlers are registered for the whole program and not for a drag, so they stay installed from
// one drag to the next.
std::vector<Handler<DragTrackingHandlerUPP>>& Trackers() {
  static auto* v = new std::vector<Handler<DragTrackingHandlerUPP>>;
  return *v;
}
std::vector<Handler<DragReceiveHandlerUPP>>& Receivers() {
  static auto* v = new std::vector<Handler<DragReceiveHandlerUPP>>;
  return *v;
}
std::vector<DragRef>& Drags() {
  static auto* v = new std::vector<DragRef>;
  return *v;
}

// The drag in flight and its outline (global), for the screen.
DragRef gTracking = nullptr;
RgnHandle gOutline = nullptr;

bool Live(DragRef d) { return d && std::find(Drags().begin(), Drags().end(), d) != Drags().end(); }

// Returns null for an unknown reference. The pointer refers into the vector and is lost when an
// item is added.
DragItem* ItemOf(DragRef d, DragItemRef ref) {
  for (DragItem& i : d->items)
    if (i.ref == ref) return &i;
  return nullptr;
}

// Finds a flavour by type. There is one match at most, because AddDragItemFlavor refuses a type
// the item already has.
Flavor* FlavorOf(DragRef d, DragItemRef ref, FlavorType type) {
  DragItem* i = ItemOf(d, ref);
  if (!i) return nullptr;
  for (Flavor& f : i->flavors)
    if (f.type == type) return &f;
  return nullptr;
}

// Lists the window's own handlers first and then those for every window, in the order of
// installation. The result is a copy, so a handler may install or remove handlers while it is
// being called. The window must not be null, or the handlers for every window would be listed
// twice.
template <typename P>
std::vector<Handler<P>> HandlersFor(const std::vector<Handler<P>>& all, WindowRef w) {
  std::vector<Handler<P>> out;
  for (const auto& h : all)
    if (h.window == w) out.push_back(h);
  for (const auto& h : all)
    if (!h.window) out.push_back(h);
  return out;
}

// A procedure may be installed once per window, and once more for every window. A different refCon
// does not make it a new handler.
template <typename P>
OSErr Install(std::vector<Handler<P>>& all, P proc, WindowRef w, void* refCon) {
  if (!proc) return paramErr;
  for (const auto& h : all)
    if (h.proc == proc && h.window == w) return duplicateHandlerErr;
  all.push_back({proc, w, refCon});
  return noErr;
}

// The window has to match exactly: null removes only the entry for every window and leaves those
// tied to one window in place.
template <typename P>
OSErr Remove(std::vector<Handler<P>>& all, P proc, WindowRef w) {
  for (auto it = all.begin(); it != all.end(); ++it)
    if (it->proc == proc && it->window == w) {
      all.erase(it);
      return noErr;
    }
  return handlerNotFoundErr;
}

// The window under a global point (any visible part of it).
WindowRef WindowAt(Point p) {
  WindowRef w = nullptr;
  FindWindow(p, &w);
  return w;
}

}  // namespace

OSErr NewDrag(DragRef* theDrag) {
  if (!theDrag) return paramErr;
  *theDrag = new (std::nothrow) OpaqueDragRef;
  if (!*theDrag) return memFullErr;
  Drags().push_back(*theDrag);
  return noErr;
}

// An unknown or already disposed drag gives an error and is not touched. The stored drop location
// belongs to the drag and is released with it.
OSErr DisposeDrag(DragRef theDrag) {
  if (!Live(theDrag)) return badDragRefErr;
  Drags().erase(std::remove(Drags().begin(), Drags().end(), theDrag), Drags().end());
  AEDisposeDesc(&theDrag->dropLocation);
  delete theDrag;
  return noErr;
}

// Adds a flavour and creates the item when its reference is new. A null pointer makes a promise,
// to be kept later by the send procedure, while a valid pointer with size 0 is real but empty
// data.
OSErr AddDragItemFlavor(DragRef theDrag, DragItemRef theItemRef, FlavorType theType, const void* dataPtr,
                        Size dataSize, FlavorFlags theFlags) {
  if (!Live(theDrag)) return badDragRefErr;
  if (dataSize < 0 || (dataSize > 0 && !dataPtr)) return paramErr;
  DragItem* item = ItemOf(theDrag, theItemRef);
  if (!item) {
    theDrag->items.push_back(DragItem{theItemRef, {}, {}});
    // Taken again after the insertion, which may have moved the items.
    item = &theDrag->items.back();
  }
  for (const Flavor& f : item->flavors)
    if (f.type == theType) return duplicateFlavorErr;
  item->flavors.push_back(Flavor{theType, theFlags,
                                 dataPtr ? std::string(static_cast<const char*>(dataPtr), size_t(dataSize))
                                         : std::string(),
                                 dataPtr == nullptr});
  return noErr;
}

// Writes data at an offset and grows the flavour if needed. With 4 bytes present, 6 bytes at
// offset 2 make it 8 long; a gap before the offset is filled with zeros. Existing data is not
// shortened.
OSErr SetDragItemFlavorData(DragRef theDrag, DragItemRef theItemRef, FlavorType theType, const void* dataPtr,
                            Size dataSize, UInt32 dataOffset) {
  if (!Live(theDrag)) return badDragRefErr;
  Flavor* f = FlavorOf(theDrag, theItemRef, theType);
  // Looks for the item again to tell a missing flavour from a missing item; the getters below do
  // the same.
  if (!f) return ItemOf(theDrag, theItemRef) ? badDragFlavorErr : badDragItemErr;
  if (dataSize < 0 || (dataSize > 0 && !dataPtr) || dataOffset > (1u << 30)) return paramErr;
  if (f->data.size() < dataOffset + size_t(dataSize)) f->data.resize(dataOffset + size_t(dataSize));
  if (dataSize) std::memcpy(f->data.data() + dataOffset, dataPtr, size_t(dataSize));
  // Even an empty write keeps the promise, and this mark is how Deliver learns that the send
  // procedure supplied something.
  f->promised = false;
  return noErr;
}

OSErr CountDragItems(DragRef theDrag, UInt16* numItems) {
  if (!Live(theDrag)) return badDragRefErr;
  if (!numItems) return paramErr;
  *numItems = UInt16(theDrag->items.size());
  return noErr;
}

OSErr GetDragItemReferenceNumber(DragRef theDrag, UInt16 index, DragItemRef* theItemRef) {
  if (!Live(theDrag)) return badDragRefErr;
  if (!theItemRef) return paramErr;
  // Indexes count from 1, so index 1 is items[0], and 0 is an error.
  if (index < 1 || index > theDrag->items.size()) return badDragItemErr;
  *theItemRef = theDrag->items[index - 1].ref;
  return noErr;
}

OSErr CountDragItemFlavors(DragRef theDrag, DragItemRef theItemRef, UInt16* numFlavors) {
  if (!Live(theDrag)) return badDragRefErr;
  DragItem* i = ItemOf(theDrag, theItemRef);
  if (!i) return badDragItemErr;
  if (!numFlavors) return paramErr;
  *numFlavors = UInt16(i->flavors.size());
  return noErr;
}

OSErr GetFlavorType(DragRef theDrag, DragItemRef theItemRef, UInt16 index, FlavorType* theType) {
  if (!Live(theDrag)) return badDragRefErr;
  DragItem* i = ItemOf(theDrag, theItemRef);
  if (!i) return badDragItemErr;
  if (!theType) return paramErr;
  if (index < 1 || index > i->flavors.size()) return badDragFlavorErr;
  *theType = i->flavors[index - 1].type;
  return noErr;
}

OSErr GetFlavorFlags(DragRef theDrag, DragItemRef theItemRef, FlavorType theType, FlavorFlags* theFlags) {
  if (!Live(theDrag)) return badDragRefErr;
  Flavor* f = FlavorOf(theDrag, theItemRef, theType);
  if (!f) return ItemOf(theDrag, theItemRef) ? badDragFlavorErr : badDragItemErr;
  if (!theFlags) return paramErr;
  *theFlags = f->flags;
  return noErr;
}

namespace {

// Turns a promise into data when it is first asked for; a flavour that already has data returns at
// once. The send procedure is expected to answer by calling SetDragItemFlavorData on the same
// drag.
OSErr Deliver(DragRef d, DragItemRef ref, Flavor* f) {
  if (!f->promised) return noErr;
  if (!d->sendProc) return cantGetFlavorErr;
  const OSErr err = d->sendProc(f->type, d->sendRefCon, ref, d);
  if (err != noErr) return err;
  f = FlavorOf(d, ref, f->type);
  // A send procedure that reports success without supplying data still counts as a failure.
  return f && !f->promised ? noErr : OSErr(cantGetFlavorErr);
}

}  // namespace

// The size of promised data is not known in advance, so asking for it already runs the send
// procedure.
OSErr GetFlavorDataSize(DragRef theDrag, DragItemRef theItemRef, FlavorType theType, Size* dataSize) {
  if (!Live(theDrag)) return badDragRefErr;
  Flavor* f = FlavorOf(theDrag, theItemRef, theType);
  if (!f) return ItemOf(theDrag, theItemRef) ? badDragFlavorErr : badDragItemErr;
  if (!dataSize) return paramErr;
  const OSErr err = Deliver(theDrag, theItemRef, f);
  if (err != noErr) return err;
  *dataSize = Size(FlavorOf(theDrag, theItemRef, theType)->data.size());
  return noErr;
}

// On entry *dataSize is the room in the buffer, and on return the number of bytes copied.
OSErr GetFlavorData(DragRef theDrag, DragItemRef theItemRef, FlavorType theType, void* dataPtr, Size* dataSize,
                    UInt32 dataOffset) {
  if (!Live(theDrag)) return badDragRefErr;
  Flavor* f = FlavorOf(theDrag, theItemRef, theType);
  if (!f) return ItemOf(theDrag, theItemRef) ? badDragFlavorErr : badDragItemErr;
  if (!dataSize || *dataSize < 0 || (*dataSize > 0 && !dataPtr)) return paramErr;
  const OSErr err = Deliver(theDrag, theItemRef, f);
  if (err != noErr) return err;
  // Looked up afresh, since the send procedure may have changed the drag's items or flavours.
  f = FlavorOf(theDrag, theItemRef, theType);
  // Both values are limited to what is there. With 10 bytes of data and room for 5, offset 8
  // copies 2 bytes and offset 20 copies none; neither is an error.
  const size_t at = std::min<size_t>(dataOffset, f->data.size());
  const size_t n = std::min<size_t>(size_t(*dataSize), f->data.size() - at);
  if (n) std::memcpy(dataPtr, f->data.data() + at, n);
  *dataSize = Size(n);
  return noErr;
}

OSErr SetDragItemBounds(DragRef theDrag, DragItemRef theItemRef, const Rect* itemBounds) {
  if (!Live(theDrag)) return badDragRefErr;
  DragItem* i = ItemOf(theDrag, theItemRef);
  if (!i) return badDragItemErr;
  if (!itemBounds) return paramErr;
  i->bounds = *itemBounds;
  return noErr;
}

OSErr GetDragItemBounds(DragRef theDrag, DragItemRef theItemRef, Rect* itemBounds) {
  if (!Live(theDrag)) return badDragRefErr;
  DragItem* i = ItemOf(theDrag, theItemRef);
  if (!i) return badDragItemErr;
  if (!itemBounds) return paramErr;
  *itemBounds = i->bounds;
  // The bounds are stored for the starting position and moved by the mouse's travel when read.
  // From origin h 100, v 50 to mouse h 130, v 45 the rectangle shifts by 30 and -5.
  OffsetRect(itemBounds, SInt16(theDrag->mouse.h - theDrag->origin.h), SInt16(theDrag->mouse.v - theDrag->origin.v));
  return noErr;
}

OSErr SetDragSendProc(DragRef theDrag, DragSendDataUPP sendProc, void* dragSendRefCon) {
  if (!Live(theDrag)) return badDragRefErr;
  theDrag->sendProc = sendProc;
  theDrag->sendRefCon = dragSendRefCon;
  return noErr;
}

OSErr SetDragDrawingProc(DragRef theDrag, DragDrawingUPP drawingProc, void* dragDrawingRefCon) {
  if (!Live(theDrag)) return badDragRefErr;
  theDrag->drawProc = drawingProc;
  theDrag->drawRefCon = dragDrawingRefCon;
  return noErr;
}

OSErr ChangeDragBehaviors(DragRef theDrag, DragBehaviors inBehaviorsToSet, DragBehaviors inBehaviorsToClear) {
  if (!Live(theDrag)) return badDragRefErr;
  // Setting comes before clearing, so a bit named in both ends up cleared.
  theDrag->behaviors = DragBehaviors((theDrag->behaviors | inBehaviorsToSet) & ~inBehaviorsToClear);
  return noErr;
}

OSErr GetDragBehaviors(DragRef theDrag, DragBehaviors* outBehaviors) {
  if (!Live(theDrag)) return badDragRefErr;
  if (!outBehaviors) return paramErr;
  *outBehaviors = theDrag->behaviors;
  return noErr;
}

// Both points are the same, as the mouse is not pinned to any area.
OSErr GetDragMouse(DragRef theDrag, Point* mouse, Point* globalPinnedMouse) {
  if (!Live(theDrag)) return badDragRefErr;
  if (mouse) *mouse = theDrag->mouse;
  if (globalPinnedMouse) *globalPinnedMouse = theDrag->mouse;
  return noErr;
}

OSErr GetDragOrigin(DragRef theDrag, Point* globalInitialMouse) {
  if (!Live(theDrag)) return badDragRefErr;
  if (globalInitialMouse) *globalInitialMouse = theDrag->origin;
  return noErr;
}

// The first value is the keyboard's state now; the other two were recorded by TrackDrag at the
// press and the release, and the last is 0 until the release.
OSErr GetDragModifiers(DragRef theDrag, SInt16* modifiers, SInt16* mouseDownModifiers, SInt16* mouseUpModifiers) {
  if (!Live(theDrag)) return badDragRefErr;
  if (modifiers) *modifiers = SInt16(GetCurrentKeyModifiers());
  if (mouseDownModifiers) *mouseDownModifiers = SInt16(theDrag->downModifiers);
  if (mouseUpModifiers) *mouseUpModifiers = SInt16(theDrag->upModifiers);
  return noErr;
}

OSErr GetDragAttributes(DragRef theDrag, DragAttributes* flags) {
  if (!Live(theDrag)) return badDragRefErr;
  if (!flags) return paramErr;
  *flags = theDrag->attributes;
  return noErr;
}

OSErr GetDropLocation(DragRef theDrag, AEDesc* dropLocation) {
  if (!Live(theDrag)) return badDragRefErr;
  // The caller gets its own copy and has to dispose of it.
  return AEDuplicateDesc(&theDrag->dropLocation, dropLocation);
}

OSErr SetDropLocation(DragRef theDrag, const AEDesc* dropLocation) {
  if (!Live(theDrag)) return badDragRefErr;
  if (!dropLocation) return paramErr;
  AEDisposeDesc(&theDrag->dropLocation);
  return AEDuplicateDesc(dropLocation, &theDrag->dropLocation);
}

OSErr ShowDragHilite(DragRef theDrag, RgnHandle hiliteFrame, Boolean inside) {
  (void)inside;
  if (!Live(theDrag)) return badDragRefErr;
  if (!hiliteFrame) return paramErr;
  theDrag->hilited = true;
  Rect r;
  // The frame follows the region's bounding rectangle and goes into the current port, so a handler
  // has to set its window's port first.
  GetRegionBounds(hiliteFrame, &r);
  tbtheme::SavedPortState saved;
  const RGBColor c = tbtheme::Accent();
  RGBForeColor(&c);
  PenSize(2, 2);
  FrameRect(&r);
  return noErr;
}

OSErr HideDragHilite(DragRef theDrag) {
  if (!Live(theDrag)) return badDragRefErr;
  theDrag->hilited = false;
  return noErr;
}

OSErr InstallTrackingHandler(DragTrackingHandlerUPP trackingHandler, WindowRef theWindow, void* handlerRefCon) {
  return Install(Trackers(), trackingHandler, theWindow, handlerRefCon);
}

OSErr InstallReceiveHandler(DragReceiveHandlerUPP receiveHandler, WindowRef theWindow, void* handlerRefCon) {
  return Install(Receivers(), receiveHandler, theWindow, handlerRefCon);
}

OSErr RemoveTrackingHandler(DragTrackingHandlerUPP trackingHandler, WindowRef theWindow) {
  return Remove(Trackers(), trackingHandler, theWindow);
}

OSErr RemoveReceiveHandler(DragReceiveHandlerUPP receiveHandler, WindowRef theWindow) {
  return Remove(Receivers(), receiveHandler, theWindow);
}

// Runs the whole drag and returns only after the button is up. The result is noErr if a receive
// handler accepted the drop, dragNotAcceptedErr if the window's handlers did not, and
// userCanceledErr if the mouse was released over no window.
OSErr TrackDrag(DragRef theDrag, const EventRecord* theEvent, RgnHandle theRegion) {
  if (!Live(theDrag)) return badDragRefErr;
  if (!theEvent) return paramErr;
  theDrag->origin = theEvent->where;
  theDrag->mouse = theEvent->where;
  theDrag->downModifiers = theEvent->modifiers;
  theDrag->senderWindow = WindowAt(theEvent->where);
  theDrag->attributes = kDragInsideSenderApplication | kDragInsideSenderWindow;
  // A copy moves with the mouse, so the caller's region stays unchanged.
  RgnHandle outline = NewRgn();
  if (theRegion && outline) CopyRgn(theRegion, outline);
  // These two let DrawOutline paint the outline while this loop runs.
  gTracking = theDrag;
  gOutline = outline;
  // The drawing procedure's outline: what it was last asked to show.
  RgnHandle shown = NewRgn();
  // Calls the drawing procedure, if there is one, in a temporary port on the main screen, and then
  // puts the caller's port and device back.
  auto draw = [&](SInt16 message, RgnHandle show, RgnHandle hide) {
    if (!theDrag->drawProc || !Live(theDrag)) return;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    CGrafPtr screen = CreateNewPort();
    if (screen) SetGWorld(screen, GetMainDevice());
    const Point none{0, 0};
    theDrag->drawProc(message, show, none, hide, none, theDrag->drawRefCon, theDrag);
    SetGWorld(savedPort, savedDevice);
    if (screen) DisposePort(screen);
  };
  draw(kDragRegionBegin, nullptr, nullptr);

  using Tracker = Handler<DragTrackingHandlerUPP>;
  // Null at the start, so the first step treats the window under the mouse as newly entered.
  WindowRef current = nullptr;
  std::vector<Tracker> active;  // handlers that got EnterHandler and no LeaveHandler
  auto same = [](const Tracker& a, const Tracker& b) { return a.proc == b.proc && a.window == b.window; };
  // Tells the old window's handlers that the mouse left it. LeaveHandler goes only to those that
  // do not serve the next window, listed in keep: a handler for every window that goes from one
  // window to another gets LeaveWindow and EnterWindow but no LeaveHandler.
  auto leave = [&](WindowRef w, const std::vector<Tracker>& keep) {
    for (const Tracker& h : HandlersFor(Trackers(), w)) h.proc(kDragTrackingLeaveWindow, w, h.refCon, theDrag);
    for (auto it = active.begin(); it != active.end();) {
      const bool kept = std::any_of(keep.begin(), keep.end(), [&](const Tracker& k) { return same(k, *it); });
      if (!kept) {
        it->proc(kDragTrackingLeaveHandler, w, it->refCon, theDrag);
        it = active.erase(it);
      } else {
        ++it;
      }
    }
  };
  auto step = [&](Point p) {
    if (theRegion && outline) {
      // Starts from the original region each time and applies the full distance, so offsets do not
      // add up from step to step.
      CopyRgn(theRegion, outline);
      OffsetRgn(outline, SInt16(p.h - theDrag->origin.h), SInt16(p.v - theDrag->origin.v));
    }
    // Set before any handler runs, so GetDragMouse and GetDragItemBounds give the new position
    // inside the callbacks.
    theDrag->mouse = p;
    if (theDrag->drawProc && outline && shown) {
      // The procedure needs both outlines at once, the new one to show and the last one to hide;
      // shown takes over the new one only after the call.
      RgnHandle previous = NewRgn();
      if (previous) {
        CopyRgn(shown, previous);
        draw(kDragRegionDraw, outline, previous);
        CopyRgn(outline, shown);
        DisposeRgn(previous);
      }
    }
    WindowRef w = WindowAt(p);
    if (w != theDrag->senderWindow) theDrag->attributes = DragAttributes(theDrag->attributes & ~kDragInsideSenderWindow);
    // This flag stays set even if the mouse comes back to the window it started in.
    if (w != theDrag->senderWindow) theDrag->attributes |= kDragHasLeftSenderWindow;
    if (w != current) {
      // Worked out before leaving the old window, because leave needs to know which handlers carry
      // on.
      const std::vector<Tracker> next = w ? HandlersFor(Trackers(), w) : std::vector<Tracker>{};
      if (current) leave(current, next);
      current = w;
      for (const Tracker& h : next) {
        const bool already = std::any_of(active.begin(), active.end(), [&](const Tracker& a) { return same(a, h); });
        if (!already) {
          h.proc(kDragTrackingEnterHandler, w, h.refCon, theDrag);
          active.push_back(h);
        }
      }
      // Comes after EnterHandler, so a handler can set itself up there before it hears of a
      // window.
      for (const Tracker& h : next) h.proc(kDragTrackingEnterWindow, w, h.refCon, theDrag);
    }
    // Sent on each step, even when the mouse has not moved.
    if (w)
      for (const Tracker& h : HandlersFor(Trackers(), w)) h.proc(kDragTrackingInWindow, w, h.refCon, theDrag);
  };

  // One step before the loop, so the handlers of the starting window are entered even if the
  // button is already up.
  step(theEvent->where);
  while (StillDown()) {
    Point p;
    GetGlobalMouse(&p);
    step(p);
  }
  Point p;
  GetGlobalMouse(&p);
  // The mouse may have moved between the last poll and the release; the extra step makes the drop
  // happen where the button came up.
  if (p.h != theDrag->mouse.h || p.v != theDrag->mouse.v) step(p);
  // Recorded before the receive handlers run, so they can read it with GetDragModifiers.
  theDrag->upModifiers = EventModifiers(GetCurrentKeyModifiers());
  OSErr result = userCanceledErr;
  WindowRef drop = current;
  // An empty keep list closes all handlers still active, so tracking is over before anything is
  // received.
  if (current) leave(current, {});
  if (drop) {
    result = dragNotAcceptedErr;
    // The first handler to return noErr takes the drop and the rest are not asked; the window's
    // own handlers come before those for every window.
    for (const auto& h : HandlersFor(Receivers(), drop))
      if (h.proc(drop, h.refCon, theDrag) == noErr) {
        result = noErr;
        break;
      }
  }
  if (shown) {
    draw(kDragRegionHide, nullptr, shown);
    draw(kDragRegionEnd, nullptr, nullptr);
    DisposeRgn(shown);
  }
  // Cleared before the outline is disposed of, so DrawOutline cannot reach a dead region.
  gTracking = nullptr;
  gOutline = nullptr;
  if (outline) DisposeRgn(outline);
  return result;
}

// Tells a drag from a click: true once the mouse is more than 3 pixels away on either axis, so 3
// is still a click and 4 is a drag. If the button comes up first, the result is false.
Boolean WaitMouseMoved(Point initialMouse) {
  while (StillDown()) {
    Point p;
    GetGlobalMouse(&p);
    if (std::abs(p.h - initialMouse.h) > 3 || std::abs(p.v - initialMouse.v) > 3) return true;
  }
  return false;
}

namespace tbdrag {

// Paints the outline of the drag in progress into the current port, and nothing when no drag is
// being tracked.
void DrawOutline() {
  if (!gTracking || !gOutline) return;
  Rect r;
  GetRegionBounds(gOutline, &r);
  tbtheme::SavedPortState saved;
  const RGBColor grey{0x4444, 0x4444, 0x4444};
  RGBForeColor(&grey);
  PenNormal();
  FrameRgn(gOutline);
}

}  // namespace tbdrag

namespace tbtest {

void ResetDragKnobs() {
  Trackers().clear();
  Receivers().clear();
  // Loops over a copy, because DisposeDrag takes each drag out of the list.
  for (DragRef d : std::vector<DragRef>(Drags())) DisposeDrag(d);
}

}  // namespace tbtest
