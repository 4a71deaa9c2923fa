#include "ui/CDialogFilterObj.h"

#include <cstring>

#include "foundation/CException.h"
#include "toolbox/Memory.h"

namespace {

// The newest filter object; each keeps the one made before it.
CDialogFilterObj* sCurrent = nullptr;

}  // namespace

CDialogFilterObj::CDialogFilterObj()
    // Through the generic function type, which converts to and from any.
    : mFilterProc(reinterpret_cast<ProcPtr>(reinterpret_cast<void (*)()>(&CDialogFilterObj::FilterProc))),
      mShortCuts(nullptr),
      mPrevious(sCurrent) {
  sCurrent = this;
}

CDialogFilterObj::~CDialogFilterObj() {
  if (mShortCuts != nullptr) DisposeHandle(mShortCuts);
  // Filters end in the reverse order of their making (they live on the
  // stack of the dialogs they serve); one that ends out of order is taken
  // out of the chain all the same.
  if (sCurrent == this) {
    sCurrent = mPrevious;
  } else {
    for (CDialogFilterObj* f = sCurrent; f != nullptr; f = f->mPrevious) {
      if (f->mPrevious == this) {
        f->mPrevious = mPrevious;
        break;
      }
    }
  }
}

CDialogFilterObj* CDialogFilterObj::Current() { return sCurrent; }

void CDialogFilterObj::AttachCommmandKeyShortCut(short item) {
  TCommandKeyShortCut entry;
  std::memset(&entry, 0, sizeof entry);
  entry.item = item;
  if (mShortCuts == nullptr) {
    mShortCuts = NewHandle(0);
    if (mShortCuts == nullptr) throw CException("CDialogFilterObj::AttachCommmandKeyShortCut(): out of memory", -108);
  }
  const OSErr err = PtrAndHand(&entry, mShortCuts, Size(sizeof entry));
  if (err != noErr) throw CException("CDialogFilterObj::AttachCommmandKeyShortCut(): out of memory", err);
}

SInt32 CDialogFilterObj::CountShortCuts() const {
  if (mShortCuts == nullptr) return 0;
  return SInt32(GetHandleSize(mShortCuts) / Size(sizeof(TCommandKeyShortCut)));
}

short CDialogFilterObj::GetShortCutItem(SInt32 n) const {
  if (n < 0 || n >= CountShortCuts()) return 0;
  TCommandKeyShortCut entry;
  std::memcpy(&entry, *mShortCuts + size_t(n) * sizeof entry, sizeof entry);
  return entry.item;
}

Boolean CDialogFilterObj::FilterProc(void*, void*, SInt16*) { return false; }
