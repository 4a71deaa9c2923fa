// CDragTask: the toolkit's outgoing drag.
#include "dialogs/CDragTask.h"

#include <cstring>
#include <map>

#include "dialogs/CTrackerRef.h"
#include "foundation/CException.h"
#include "foundation/DrawingGuards.h"
#include "toolbox/AppleEvents.h"
#include "toolbox/Files.h"
#include "toolbox/Folders.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Navigation.h"
#include "toolbox/TextUtils.h"

namespace {

// The live tasks by id: the 'THIS' flavour carries an id, never an address.
std::map<UInt32, CDragTask*>& LiveTasks() {
  // Allocated on the heap and not freed, so the table still exists when a task is destroyed late
  // during program exit.
  static auto* tasks = new std::map<UInt32, CDragTask*>;
  return *tasks;
}

UInt32 NextTaskID() {
  static UInt32 next = 0;
  // Ids are never 0 and skip any still in use after the counter wraps.
  do {
    // With the counter at 0xFFFFFFFF and task 1 still alive, the next call passes over 0 and 1 and
    // answers 2.
    ++next;
  } while (next == 0 || LiveTasks().count(next) != 0);
  return next;
}

// A 50% checkerboard for the outline.
constexpr UInt8 kOutlinePattern[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};

}  // namespace

// The task enters the live table as the last step. A throw before that leaves no entry behind, and
// since the destructor does not run for an object whose constructor threw, the drawing callback is
// disposed here by hand.
CDragTask::CDragTask()
    : mIsAccepted(true), mOwnerWindow(nullptr), mDragRef(nullptr), mDragDrawingProc(nullptr), mTaskID(0) {
  const OSErr error = NewDrag(&mDragRef);
  if (error != noErr) mDragRef = nullptr;
  mTaskID = NextTaskID();
  const UInt8 accepted = mIsAccepted ? 1 : 0;
  AddDragItemFlavor(mDragRef, 0, kDragIsAcceptable, &accepted, 1, flavorSenderOnly);
  AddDragItemFlavor(mDragRef, 0, kDragTask, &mTaskID, sizeof(mTaskID), flavorSenderOnly);
  mDragDrawingProc = NewDragDrawingUPP(&CDragTask::HandleDragDrawing);
  SetDragDrawingProc(mDragRef, mDragDrawingProc, this);
  if (error != noErr) {
    DisposeDragDrawingUPP(mDragDrawingProc);
    throw CException("CDragTask::CDragTask failure", error);
  }
  LiveTasks()[mTaskID] = this;
}

CDragTask::~CDragTask() {
  // Taken out of the table first, so GetDragTask cannot find a task that is being torn down.
  LiveTasks().erase(mTaskID);
  DisposeDragDrawingUPP(mDragDrawingProc);
  if (mDragRef) DisposeDrag(mDragRef);
}

bool CDragTask::AddFlavor(SInt32 item, UInt32 flavor, void* data, SInt32 size, const CRegion& region,
                          bool senderOnly) {
  // The outline grows before the flavour is tried, so a call that answers false has still widened
  // what DoDrag shows.
  mDragRegion += region;
  FlavorFlags flags = flavorSenderTranslated;
  // senderOnly wins over the type: 'TEXT' with senderOnly is hidden from other applications, while
  // plain 'TEXT' gets no flags and a custom type is marked as translated by the sender.
  if (senderOnly)
    flags = flavorSenderOnly;
  else if (flavor == 'PICT' || flavor == 'TEXT' || flavor == 'styl')
    flags = 0;
  if (size < 0) return false;
  if (AddDragItemFlavor(mDragRef, DragItemRef(item), flavor, data, size, flags) != noErr) return false;
  CRect bounds;
  region.GetBoundsRect(bounds);
  const Rect r = bounds;
  SetDragItemBounds(mDragRef, DragItemRef(item), &r);
  return true;
}

bool CDragTask::DoDrag(CTrackerRef& tracker) {
  // Kept after the drag, because DropLocationIsOwnerWindow compares the window under the drop with
  // it.
  mOwnerWindow = tracker.GetWindowRef();
  CSavePort savePort;
  if (mOwnerWindow) SetPortWindowPort(mOwnerWindow);
  const EventRecord event = tracker.GetEvent();
  return TrackDrag(mDragRef, &event, mDragRegion) == noErr;
}

void CDragTask::SetCanDragNowhere() { ChangeDragBehaviors(mDragRef, kDragBehaviorNone, kDragBehaviorZoomBackAnimation); }

CPoint CDragTask::GetDragPosition() {
  Point mouse{0, 0}, pinned{0, 0};
  GetDragMouse(mDragRef, &mouse, &pinned);
  return CPoint(pinned);
}

bool CDragTask::PrivatelyAcceptable() {
  // Starts from a refusal, so a missing 'ACPT' flavour or one that is not a single byte counts as
  // not accepted.
  mIsAccepted = false;
  UInt8 byte = 0;
  Size size = 1;
  if (GetFlavorData(mDragRef, 0, kDragIsAcceptable, &byte, &size, 0) == noErr && size == 1) mIsAccepted = byte != 0;
  return mIsAccepted;
}

bool CDragTask::DropLocationIsOwnerWindow() {
  const CPoint where = GetDragPosition();
  WindowRef window = nullptr;
  FindWindow(Point{SInt16(where.y), SInt16(where.x)}, &window);
  // The null test matters when the drag had no owner window: a drop outside every window would
  // otherwise compare null with null and answer true.
  return window != nullptr && window == mOwnerWindow;
}

bool CDragTask::DropLocationIsFinderTrash() {
  AEDesc location{typeNull, nullptr};
  AEDesc coerced{typeNull, nullptr};
  // Holds references, so whatever the calls below put into the two descriptors is disposed on
  // every way out, including the throws.
  struct Descs {
    AEDesc& a;
    AEDesc& b;
    ~Descs() {
      AEDisposeDesc(&a);
      AEDisposeDesc(&b);
    }
  } guard{location, coerced};
  if (GetDropLocation(mDragRef, &location) != noErr) return false;
  if (AECoerceDesc(&location, typeFSS, &coerced) != noErr) return false;
  FSSpec dropped{};
  if (AEGetDescDataSize(&coerced) != Size(sizeof(FSSpec))) throw CException("CDragTask::InitDragTask failure", paramErr);
  const OSErr error = AEGetDescData(&coerced, &dropped, sizeof(dropped));
  if (error != noErr) throw CException("CDragTask::InitDragTask failure", error);
  SInt16 volume = 0;
  SInt32 folder = 0;
  if (FindFolder(kOnSystemDisk, kTrashFolderType, false, &volume, &folder) != noErr) return false;
  FSSpec trash{};
  const unsigned char empty[1] = {0};
  FSMakeFSSpec(volume, folder, empty, &trash);
  // Same volume, same parent directory and same name make the same folder; the names are compared
  // without regard to case but with regard to accents.
  return dropped.vRefNum == trash.vRefNum && dropped.parID == trash.parID &&
         EqualString(dropped.name, trash.name, false, true);
}

bool CDragTask::ModifyDragRegion(const CPoint&, CRegion&) { return false; }

OSErr CDragTask::DoDragDrawing(SInt16 message, OpaqueRgnHandle* showRegion, OpaqueRgnHandle* hideRegion) {
  switch (message) {
    case kDragRegionBegin: {
      Pattern pattern;
      std::memcpy(&pattern, kOutlinePattern, sizeof(kOutlinePattern));
      PenPat(&pattern);
      // An exclusive-or pen mode: painting the same area a second time brings back the pixels
      // beneath, which is how the hide message removes the outline.
      PenMode(notPatXor);
      break;
    }
    case kDragRegionDraw: {
      if (!showRegion) break;
      Point mouse{0, 0};
      GetDragMouse(mDragRef, &mouse, nullptr);
      CRegion shown(showRegion);
      if (ModifyDragRegion(CPoint(mouse), shown)) CopyRgn(shown, showRegion);
      CRegion stroke(showRegion);
      // Paints just the difference of the new and old outlines, since their overlap is already on
      // screen and a second pass would erase it. A solid outline moving from 0-100 to 10-110
      // paints 0-10, which erases, and 100-110, which draws.
      if (hideRegion) stroke ^= CRegion(hideRegion);
      PaintRgn(stroke);
      break;
    }
    case kDragRegionHide:
      if (hideRegion) PaintRgn(hideRegion);
      break;
    default:
      break;
  }
  return noErr;
}

CDragTask* CDragTask::GetDragTask(DragRef drag) {
  UInt32 id = 0;
  Size size = sizeof(id);
  if (GetFlavorData(drag, 0, kDragTask, &id, &size, 0) != noErr || size != Size(sizeof(id))) return nullptr;
  const auto it = LiveTasks().find(id);
  // The id alone is not enough: the task found must also own this very drag, or an equal number
  // carried by another drag would be taken for it.
  if (it == LiveTasks().end() || it->second->mDragRef != drag) return nullptr;
  return it->second;
}

OSErr CDragTask::HandleDragDrawing(SInt16 message, OpaqueRgnHandle* showRegion, Point, OpaqueRgnHandle* hideRegion,
                                   Point, void* refCon, DragRef) {
  // The Drag Manager calls this through a C callback, so no exception may leave it; each is turned
  // into an error code instead.
  try {
    auto* task = static_cast<CDragTask*>(refCon);
    if (!task) return noErr;
    return task->DoDragDrawing(message, showRegion, hideRegion);
  } catch (const CException& e) {
    return OSErr(e.error());
  } catch (...) {
    return dragNotAcceptedErr;
  }
}
