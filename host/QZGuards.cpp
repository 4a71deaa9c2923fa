#include "host/QZGuards.h"

#include "host/QZCall.h"
#include "host/QZHelpers.h"

CQZPreserveDirtyState::CQZPreserveDirtyState() : mDirtyState(0), mIsNew(false) {
  UInt8 isNew = 0;
  qzget_newflag(&isNew);
  mIsNew = isNew != 0;
  if (!mIsNew) {
    UInt8 state = 0;
    qzget_dirtyflag(&state);
    mDirtyState = state & 0x03u;
  }
}

CQZPreserveDirtyState::~CQZPreserveDirtyState() {
  if (mIsNew) return;
  UInt8 state = 0;
  qzget_dirtyflag(&state);
  state &= 0x03u;
  if (state == mDirtyState) return;
  if (mDirtyState == 3) {
    verydirty();
  } else if (mDirtyState == 1) {
    if (state == 3) QZCall<qzslot::getsetdoc9_markclean>();
    alittledirty();
  } else {
    QZCall<qzslot::getsetdoc9_markclean>();
  }
}
