// Scope guards over host state: each remembers a piece of the host's state
// when it is made and puts it back when it goes, also when an exception
// leaves the scope.
#pragma once

#include "toolbox/MacTypes.h"

// The current document's modified state.  Changes made inside the scope
// (storing per-item data, switching the view) leave the document as clean
// or as changed as it was; a document that was never saved is left alone.
class CQZPreserveDirtyState {
public:
  CQZPreserveDirtyState();
  ~CQZPreserveDirtyState();
  CQZPreserveDirtyState(const CQZPreserveDirtyState&) = delete;
  CQZPreserveDirtyState& operator=(const CQZPreserveDirtyState&) = delete;

private:
  UInt8 mDirtyState;  // 0 clean, 1 a little changed, 3 much changed
  bool mIsNew;
};
