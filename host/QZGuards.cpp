/*
 * Saves host state in constructors and puts it back in destructors. The guards for dirty state,
 * current document, tool mode and page mode compare the present state with the saved one first, so
 * an unchanged state is not written again. The cursor guard and the undo guard save no host value:
 * one sets and resets, the other counts its own freezes. Calls that work on the current document
 * take whichever is current at that moment, so a CQZSaveCurDoc made after the other guards goes
 * before them and lets them restore into the document they read.
 */
#include "host/QZGuards.h"

#include <algorithm>

#include "foundation/DrawingGuards.h"
#include "foundation/Utilities.h"
#include "host/QZCall.h"
#include "host/QZDocuments.h"
#include "host/QZHelpers.h"
#include "host/QZPages.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Memory.h"
#include "toolbox/Quickdraw.h"

// ---------------------------------------------------------------------------
// CQZPreserveDirtyState

CQZPreserveDirtyState::CQZPreserveDirtyState() : mDirtyState(0), mIsNew(false) {
  UInt8 isNew = 0;
  qzget_newflag(&isNew);
  mIsNew = isNew != 0;
  if (!mIsNew) {
    UInt8 state = 0;
    qzget_dirtyflag(&state);
    // Only the two low bits carry the level; the destructor masks the same way before it compares.
    mDirtyState = state & 0x03u;
  }
}

CQZPreserveDirtyState::~CQZPreserveDirtyState() {
  if (mIsNew) return;
  UInt8 state = 0;
  qzget_dirtyflag(&state);
  state &= 0x03u;
  if (state == mDirtyState) return;
  // Saved 3 and now 1 marks up to 3; saved 1 and now 0 marks 1 directly; saved 1 and now 3 is
  // cleaned first, then marked 1.
  if (mDirtyState == 3) {
    verydirty();
  } else if (mDirtyState == 1) {
    // The host never lowers the level by marking: go through clean.
    if (state == 3) QZCall<qzslot::getsetdoc9_markclean>();
    alittledirty();
  } else {
    QZCall<qzslot::getsetdoc9_markclean>();
  }
}

// ---------------------------------------------------------------------------
// CQZSaveCurDoc

CQZSaveCurDoc::CQZSaveCurDoc() : mDocument(qzutil::mygetcurdoc()) {}

CQZSaveCurDoc::~CQZSaveCurDoc() {
  if (qzutil::mygetcurdoc() != mDocument) QZCall<qzslot::getsetdoc2_setcurdoc>(mDocument);
}

// ---------------------------------------------------------------------------
// CQZSaveMode

CQZSaveMode::CQZSaveMode() : mMode(QZCall<qzslot::system11_toolmode>()), mToolsDisabled(false) {}

CQZSaveMode::~CQZSaveMode() {
  if (QZCall<qzslot::system11_toolmode>() != mMode) QZCall<qzslot::system6_settoolmode>(mMode);
  if (mToolsDisabled) DisableTools(false);
}

void CQZSaveMode::DisableTools(bool disable) {
  QZWindowRef window = nullptr;
  // When the host refuses, the flag keeps its old value, so the destructor does not show a pen
  // that was never hidden.
  if (QZCall<qzslot::palette6_toolwindow>(&window) != 0) return;
  mToolsDisabled = disable;
  if (window == nullptr || window == reinterpret_cast<QZWindowRef>(-1)) return;
  WindowRef palette = static_cast<WindowRef>(window);
  // Only a window the window server knows has a port to draw in.
  if (!IsValidWindowPtr(palette)) return;
  // HidePen and ShowPen act on the current port, and QuickDraw counts them against each other, so
  // every disable needs one enable.
  CSavePort port(palette);
  if (disable)
    HidePen();
  else
    ShowPen();
}

// ---------------------------------------------------------------------------
// CQZSavePageMode

CQZSavePageMode::CQZSavePageMode(bool goToMaster)
    : mMasterIndex(0), mScale(0x10000), mScrollH(0), mScrollV(0), mGoToMaster(goToMaster), mWasMaster(false) {
  mWasMaster = InMasterMode();
  if (mWasMaster) {
    qzutil::yorm_qzget_docscale(&mScale);
    qzutil::qzget_scrlxyval(&mScrollH, &mScrollV);
  }
  // In master mode a spread number of 3 gives index 1; from document mode the first switch goes to
  // index 1.
  if (mGoToMaster) mMasterIndex = mWasMaster ? SInt16(qzutil::getspread(SInt16(0)) - 2) : SInt16(1);
}

CQZSavePageMode::~CQZSavePageMode() {
  try {
    if (mWasMaster) {
      // The mode comes back first, since the saved scale and scroll were read while master pages
      // showed.
      SetMasterMode();
      Fixed scale = 0;
      qzutil::yorm_qzget_docscale(&scale);
      if (scale != mScale) {
        qzutil::yorm_qzset_docscale(mScale);
        SInt16 h = 0;
        SInt32 v = 0;
        // Read after the scale is written back, so the differences include whatever that write did
        // to the scroll position.
        qzutil::qzget_scrlxyval(&h, &v);
        if (h != mScrollH || v != mScrollV) {
          // The differences as the host keeps scroll values: 16 and 32 bits.
          const SInt16 dh = SInt16(UInt16(UInt16(h) - UInt16(mScrollH)));
          // Unsigned subtraction wraps where a signed one could overflow. The order is present
          // minus saved: 500 now and 200 saved scrolls by 300.
          const SInt32 dv = SInt32(UInt32(v) - UInt32(mScrollV));
          scrollcontents(dh, dv);
        }
      }
    } else {
      SetDocumentMode();
    }
  } catch (...) {
    // A destructor restores what it can and never throws.
  }
}

bool CQZSavePageMode::InMasterMode() { return qzutil::inmasterpagemode(); }

void CQZSavePageMode::SetMasterMode() {
  if (InMasterMode()) return;
  if (!mGoToMaster) {
    qzset_showmaster(1);
    return;
  }
  SInt16 count = 0;
  QZCall<qzslot::master4_spreadcount>(QZCurrentDocRef(), &count);
  // Master spreads may have been deleted meanwhile: index 4 with 3 left beeps and goes to 3, which
  // is kept for later calls.
  if (mMasterIndex > count) {
    for (int i = 0; i < 3; ++i) Beep();
    mMasterIndex = count;
  }
  QZGotoMaster(QZCurrentDocRef(), mMasterIndex);
}

void CQZSavePageMode::SetDocumentMode() {
  if (!InMasterMode()) return;
  if (mGoToMaster)
    QZGotoMaster(QZCurrentDocRef(), 0);
  else
    qzset_showmaster(0);
}

// ---------------------------------------------------------------------------
// CQZSaveSelection

CQZSaveSelection::CQZSaveSelection() {
  if (_qzcurdoc() < 0) return;
  SInt32 box = 0;
  QZCall<qzslot::box20_curbox>(&box);
  if (box == 0) return;
  if (QZCall<qzslot::info5_ismultiple>(box) != 0) {
    SInt16 count = 0;
    Handle members = boxesingroup(box, &count);
    if (members != nullptr) {
      // The host's count, but never past the ids the handle holds.
      const Size held = GetHandleSize(members) / Size(sizeof(SInt32));
      const Size n = std::clamp<Size>(Size(count), 0, held);
      const SInt32* ids = reinterpret_cast<const SInt32*>(*members);
      // The ids are copied while the handle still exists; ids points into its block and dies with
      // it.
      mBoxes.assign(ids, ids + n);
      DisposeHandle(members);
    }
  } else {
    mBoxes.push_back(box);
  }
}

CQZSaveSelection::~CQZSaveSelection() {
  try {
    const size_t n = mBoxes.size();
    if (n == 1) {
      const SInt32 box = mBoxes.front();
      if (QZCall<qzslot::info4_isgroup>(box) != 0) recalcgpbox(box);
      QZCall<qzslot::box14_select>(box);
    } else if (n > 1) {
      QZCall<qzslot::box14_select>(0);
      SInt32* anchor = QZCall<qzslot::box19_selectanchor>();
      const SInt32 saved = anchor != nullptr ? *anchor : 0;
      // addtogroup adds to the current box, so the multiple selection has to be started, on the
      // first box's spread, before the loop.
      QZCall<qzslot::group5_beginselect>(getsprdbox(qzutil::getspread(SInt32(mBoxes.front()))));
      for (size_t i = 0; i < n; ++i) {
        const SInt32 id = mBoxes[i];
        if (QZCall<qzslot::info4_isgroup>(id) != 0) recalcgpbox(id);
        // Only the last box passes 1: three boxes pass 0, 0, 1.
        addtogroup(id, i + 1 == n ? 1 : 0);
      }
      if (anchor != nullptr) {
        const SInt32 after = *anchor;
        *anchor = saved;
        QZCall<qzslot::box21_anchorvalue>(after);
      }
    } else if (_qzcurdoc() >= 0) {
      QZCall<qzslot::box14_select>(0);
    }
  } catch (...) {
    // A destructor restores what it can and never throws.
  }
  mBoxes.clear();
}

// ---------------------------------------------------------------------------
// CQZWatchCursor

CQZWatchCursor::CQZWatchCursor() { QZCall<qzslot::cursor1_setcursor>(-1); }

// Sets cursor 0, not the cursor from before, so an inner guard also ends the busy cursor of an
// outer one.
CQZWatchCursor::~CQZWatchCursor() { QZCall<qzslot::cursor1_setcursor>(0); }

// ---------------------------------------------------------------------------
// CZVGUndo

CZVGUndo::CZVGUndo() : mFreezeCount(0) {}

CZVGUndo::~CZVGUndo() {
  while (mFreezeCount > 0) {
    QZCall<qzslot::undo14_freeze>(0);
    --mFreezeCount;
  }
}

void CZVGUndo::Freeze() {
  // Counted only after the host call returns, so a call that throws is not thawed later.
  QZCall<qzslot::undo14_freeze>(1);
  ++mFreezeCount;
}
