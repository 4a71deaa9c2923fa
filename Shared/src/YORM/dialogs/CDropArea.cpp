// CDropArea: drop targets and the shared Drag Manager handlers.
#include "dialogs/CDropArea.h"

#include "dialogs/CDragTask.h"
#include "dialogs/DialogHost.h"
#include "foundation/CException.h"
#include "foundation/DrawingGuards.h"
#include "toolbox/MacWindows.h"
#include "toolbox/OSUtils.h"

// Tracks drags over windows and hands drops to the area under the mouse. One tracking and one
// receive handler serve all areas: the first area installs them, the last one removed takes them
// away, and the list maps each window to its areas. Tracking messages choose the current area and
// call its enter, inside and leave methods; the receive handler then uses that area, or searches
// again if none is current. The list, the current area and the handler pointers are static, so
// every instance shares them.
std::multimap<OpaqueWindowPtr*, CDropArea*>* CDropArea::mDropAreaList = nullptr;
CDropArea* CDropArea::mCurrentDropArea = nullptr;
DragTrackingHandlerUPP CDropArea::mDragTrackingProc = nullptr;
DragReceiveHandlerUPP CDropArea::mDragReceiveProc = nullptr;

namespace {

// Whether the drag has left the window it started in, kept from one
// tracking message to the next.
bool sDragHasLeftSender = false;

// Makes the module's resource file current for a scope, when the host
// names one.
class ModuleResFile {
public:
  ModuleResFile() {
    const SInt16 file = DialogHost().GetModuleResourceFile();
    // With no positive file number, the current resource file stays as it is.
    if (file > 0) mSave.Use(file);
  }

private:
  CSaveResFile mSave;
};

CPoint DragMouse(DragRef drag) {
  Point mouse{0, 0};
  GetDragMouse(drag, &mouse, nullptr);
  return CPoint(mouse);
}

}  // namespace

// Listing the area is the last step, so a constructor that throws here leaves no pointer to it in
// the list.
CDropArea::CDropArea(OpaqueWindowPtr* window) : mIsHilited(false), mWindow(window), mIsAcceptable(false) {
  if (!DragAndDropIsPresent()) throw CException("Drag and drop is not supported on this machine.", 0);
  InstallHandlers(this);
}

CDropArea::~CDropArea() {
  // An area that goes in the middle of a drag (its window closed) must not
  // stay current: the handlers would call into a deleted object.
  if (mCurrentDropArea == this) mCurrentDropArea = nullptr;
  RemoveHandlers(this);
}

bool CDropArea::DragAndDropIsPresent() {
  SInt32 answer = 0;
  // gestaltDragMgrPresent is a bit number, not a mask, hence the shift.
  return Gestalt(gestaltDragMgrAttr, &answer) == noErr && (answer & (1 << gestaltDragMgrPresent)) != 0;
}

void CDropArea::InstallHandlers(CDropArea* area) {
  if (!mDragTrackingProc) {
    DragTrackingHandlerUPP proc = NewDragTrackingHandlerUPP(&CDropArea::HandleDragTracking);
    // The null window makes the handler serve all the application's windows. The area passed as
    // refCon is only the first one and may be deleted before the others, so the handlers must go
    // on ignoring that argument.
    const OSErr error = InstallTrackingHandler(proc, nullptr, area);
    if (error != noErr) {
      DisposeDragTrackingHandlerUPP(proc);
      throw CException("Failure with InstallTrackingHandler (CDropArea::InstallHandlers)", error);
    }
    // Stored only after the installation succeeded, so a failed attempt is repeated by the next
    // area created.
    mDragTrackingProc = proc;
  }
  if (!mDragReceiveProc) {
    DragReceiveHandlerUPP proc = NewDragReceiveHandlerUPP(&CDropArea::HandleDragReceive);
    const OSErr error = InstallReceiveHandler(proc, nullptr, area);
    if (error != noErr) {
      DisposeDragReceiveHandlerUPP(proc);
      // Leave no handler behind when no area is listed.
      if (!mDropAreaList || mDropAreaList->empty()) {
        // The throwing constructor means no destructor will run for this area, so RemoveHandlers
        // would not clean up the tracking handler.
        RemoveTrackingHandler(mDragTrackingProc, nullptr);
        DisposeDragTrackingHandlerUPP(mDragTrackingProc);
        mDragTrackingProc = nullptr;
      }
      throw CException("Failure with InstallReceiveHandler (CDropArea::InstallHandlers)", error);
    }
    mDragReceiveProc = proc;
  }
  if (!mDropAreaList) mDropAreaList = new std::multimap<OpaqueWindowPtr*, CDropArea*>;
  // Behind any areas already listed for the window (multimap keeps
  // insertion order among equal keys).
  mDropAreaList->emplace(area->mWindow, area);
}

// Finds the area under its mWindow, which must therefore still be the window it was listed with.
void CDropArea::RemoveHandlers(CDropArea* area) {
  if (!mDropAreaList) return;
  auto range = mDropAreaList->equal_range(area->mWindow);
  if (range.first == range.second) return;
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == area) {
      mDropAreaList->erase(it);
      // Erasing invalidates the iterator, so the loop must stop here.
      break;
    }
  if (!mDropAreaList->empty()) return;
  delete mDropAreaList;
  mDropAreaList = nullptr;
  if (mDragTrackingProc) {
    // The handler is removed before its UPP is disposed, or the Drag Manager would keep a pointer
    // to a freed one.
    RemoveTrackingHandler(mDragTrackingProc, nullptr);
    DisposeDragTrackingHandlerUPP(mDragTrackingProc);
    mDragTrackingProc = nullptr;
  }
  if (mDragReceiveProc) {
    RemoveReceiveHandler(mDragReceiveProc, nullptr);
    DisposeDragReceiveHandlerUPP(mDragReceiveProc);
    mDragReceiveProc = nullptr;
  }
}

// Among overlapping areas of a window the one listed first wins, provided it accepts the drag;
// otherwise the search goes on to the next. The mouse is in global coordinates.
CDropArea* CDropArea::FindDropArea(OpaqueWindowPtr* window, const CPoint& mouse, DragRef drag) {
  if (!mDropAreaList) return nullptr;
  auto range = mDropAreaList->equal_range(window);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second->PointInDropArea(mouse, drag) && it->second->DragIsAcceptable(drag)) return it->second;
  return nullptr;
}

// The default region is the window's port less one pixel on each side, in local coordinates: 200
// by 100 gives (1, 1) to (199, 99). Without a window it is empty, so nothing is hilited.
void CDropArea::GetDropRegion(CRegion& region) {
  Rect bounds{0, 0, 0, 0};
  if (mWindow) GetPortBounds(GetWindowPort(mWindow), &bounds);
  InsetRect(&bounds, 1, 1);
  region = CRegion(CRect(bounds));
}

void CDropArea::HiliteDropArea(DragRef drag) {
  CRegion region;
  GetDropRegion(region);
  if (!region.IsEmpty()) ShowDragHilite(drag, region, true);
}

void CDropArea::UnhiliteDropArea(DragRef drag) {
  CRegion region;
  GetDropRegion(region);
  if (!region.IsEmpty()) HideDragHilite(drag);
}

// One acceptable item is enough. Items are numbered from 1, and one whose reference can't be
// fetched is skipped.
bool CDropArea::DragIsAcceptable(DragRef drag) {
  UInt16 count = 0;
  if (CountDragItems(drag, &count) != noErr) return false;
  for (UInt16 index = 1; index <= count; ++index) {
    DragItemRef item = 0;
    if (GetDragItemReferenceNumber(drag, index, &item) != noErr) continue;
    if (ItemIsAcceptable(drag, item)) return true;
  }
  return false;
}

void CDropArea::InsideDropArea(const CPoint&, DragRef) {}

bool CDropArea::PointInDropArea(const CPoint& mouse, DragRef) {
  if (!mWindow) return false;
  CSavePort savePort(mWindow);
  // A Point holds the vertical coordinate first, so x 30, y 12 becomes {12, 30}. GlobalToLocal
  // uses the current port, which is why the port is dealt with before it.
  Point local{SInt16(mouse.y), SInt16(mouse.x)};
  GlobalToLocal(&local);
  CRegion region;
  GetDropRegion(region);
  return region.Contains(CPoint(local));
}

void CDropArea::EnterDropArea(const CPoint&, DragRef drag) {
  HiliteDropArea(drag);
  mIsHilited = true;
}

void CDropArea::LeaveDropArea(const CPoint&, DragRef drag) {
  // An area can be current without having been entered, while the drag is still in its starting
  // window; leaving it then has no hilite to remove.
  if (!mIsHilited) return;
  mIsHilited = false;
  UnhiliteDropArea(drag);
}

// The flags themselves are dropped; only the success of the lookup counts.
bool CDropArea::FlavorIsInDrag(DragRef drag, DragItemRef item, FlavorType flavor) {
  FlavorFlags flags = 0;
  return GetFlavorFlags(drag, item, flavor, &flags) == noErr;
}

// Passes on every item whose reference can be read, without asking ItemIsAcceptable again, so
// ReceiveDragItem must cope with unsuitable ones. Bounds stay zero if they can't be fetched.
void CDropArea::DoDragReceive(DragRef drag) {
  UInt16 count = 0;
  if (CountDragItems(drag, &count) != noErr) return;
  for (UInt16 index = 1; index <= count; ++index) {
    DragItemRef item = 0;
    if (GetDragItemReferenceNumber(drag, index, &item) != noErr) continue;
    Rect bounds{0, 0, 0, 0};
    GetDragItemBounds(drag, item, &bounds);
    ReceiveDragItem(drag, item, CRect(bounds));
  }
}

void CDropArea::DoDragSendData(FlavorType, DragItemRef, DragRef) {}

void CDropArea::DoDragInput(Point*, SInt16*, DragRef) {}

// Publishes the state in the drag itself as a single byte, 1 or 0, under item reference 0.
void CDropArea::WriteAcceptable(DragRef drag) const {
  const UInt8 byte = mIsAcceptable ? 1 : 0;
  SetDragItemFlavorData(drag, 0, kDragIsAcceptable, &byte, 1, 0);
}

OSErr CDropArea::HandleDragTracking(DragTrackingMessage message, OpaqueWindowPtr* window, void*, DragRef drag) {
  try {
    ModuleResFile resFile;
    CSavePort savePort;
    switch (message) {
      case kDragTrackingEnterHandler: {
        DragAttributes attributes = 0;
        GetDragAttributes(drag, &attributes);
        // Sets the flag afresh as the drag enters, so nothing carries over from an earlier drag.
        sDragHasLeftSender = (attributes & kDragHasLeftSenderWindow) != 0;
        break;
      }
      case kDragTrackingInWindow: {
        const CPoint mouse = DragMouse(drag);
        CDropArea* found = FindDropArea(window, mouse, drag);
        if (found) {
          found->mIsAcceptable = true;
          if (found == mCurrentDropArea) {
            found->InsideDropArea(mouse, drag);
          } else {
            if (mCurrentDropArea) {
              mCurrentDropArea->LeaveDropArea(mouse, drag);
              sDragHasLeftSender = true;
            }
            mCurrentDropArea = found;
            // Until the drag has left its starting place, the area becomes current but isn't
            // hilited or marked in the drag. Starting over an area shows nothing; moving off it
            // sets the flag, and coming back then enters and hilites it.
            if (sDragHasLeftSender) {
              found->EnterDropArea(mouse, drag);
              found->mIsAcceptable = true;
              found->WriteAcceptable(drag);
            }
            // Entering may have destroyed the area (a subclass closing its
            // window); the destructor then cleared the current area.
            if (mCurrentDropArea) mCurrentDropArea->InsideDropArea(mouse, drag);
          }
        } else {
          if (mCurrentDropArea) {
            mCurrentDropArea->LeaveDropArea(mouse, drag);
            // Checked again because LeaveDropArea is virtual and may destroy the area, whose
            // destructor clears this pointer.
            if (mCurrentDropArea) {
              mCurrentDropArea->mIsAcceptable = false;
              mCurrentDropArea->WriteAcceptable(drag);
            }
          }
          mCurrentDropArea = nullptr;
          sDragHasLeftSender = true;
        }
        break;
      }
      case kDragTrackingLeaveWindow:
        if (mCurrentDropArea) {
          const CPoint mouse = DragMouse(drag);
          mCurrentDropArea->LeaveDropArea(mouse, drag);
          if (mCurrentDropArea) {
            mCurrentDropArea->mIsAcceptable = false;
            mCurrentDropArea->WriteAcceptable(drag);
          }
          sDragHasLeftSender = true;
        }
        mCurrentDropArea = nullptr;
        break;
      default:
        break;
    }
    return noErr;
  } catch (const CException& e) {
    // Exceptions must not unwind into the Drag Manager that called the handler, so they become
    // result codes.
    return OSErr(e.error());
  } catch (...) {
    return dragNotAcceptedErr;
  }
}

OSErr CDropArea::HandleDragReceive(OpaqueWindowPtr* window, void*, DragRef drag) {
  try {
    ModuleResFile resFile;
    CDropArea* area = mCurrentDropArea && mCurrentDropArea->mIsAcceptable ? mCurrentDropArea : nullptr;
    // The Drag Manager sends the window's leave messages before its receive
    // handlers on a drop, and leaving clears the current area: the area
    // under the drop point, if one accepts the drag, is the one that takes it.
    if (!area && !mCurrentDropArea) area = FindDropArea(window, DragMouse(drag), drag);
    // Also reached when a current area exists but is not acceptable; no other area is searched for
    // in that case.
    if (!area) return dragNotAcceptedErr;
    area->DoDragReceive(drag);
    return noErr;
  } catch (const CException& e) {
    return OSErr(e.error());
  } catch (...) {
    return dragNotAcceptedErr;
  }
}

OSErr CDropArea::HandleDragSendData(FlavorType flavor, void* refCon, DragItemRef item, DragRef drag) {
  try {
    ModuleResFile resFile;
    // Here refCon does choose the area, so it must have been passed as a CDropArea pointer for the
    // cast to hold. Null is ignored and still reports success.
    if (auto* area = static_cast<CDropArea*>(refCon)) area->DoDragSendData(flavor, item, drag);
    return noErr;
  } catch (const CException& e) {
    return OSErr(e.error());
  } catch (...) {
    return dragNotAcceptedErr;
  }
}

OSErr CDropArea::HandleDragInput(Point* mouse, SInt16* modifiers, void* refCon, DragRef drag) {
  try {
    ModuleResFile resFile;
    // The mouse and modifiers are passed as pointers, so an override can change them in place.
    if (auto* area = static_cast<CDropArea*>(refCon)) area->DoDragInput(mouse, modifiers, drag);
    return noErr;
  } catch (const CException& e) {
    return OSErr(e.error());
  } catch (...) {
    return dragNotAcceptedErr;
  }
}

// Returns a new handle that the caller must dispose of, or null if the flavor is absent or empty,
// memory runs out, or the data can't be read in full.
Handle CDropArea::CreateDataHandleFromDrag(DragRef drag, DragItemRef item, FlavorType flavor) {
  Size size = 0;
  if (GetFlavorDataSize(drag, item, flavor, &size) != noErr || size <= 0) return nullptr;
  Handle data = NewHandle(size);
  if (!data) return nullptr;
  // GetFlavorData gets a raw pointer into the block, which must not move during the call.
  HLock(data);
  // Goes in as the buffer's size and comes back as the number of bytes read; a differing count is
  // treated as failure.
  Size read = size;
  const OSErr error = GetFlavorData(drag, item, flavor, *data, &read, 0);
  HUnlock(data);
  if (error != noErr || read != size) {
    DisposeHandle(data);
    return nullptr;
  }
  return data;
}
