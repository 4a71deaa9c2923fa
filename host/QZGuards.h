// Scope guards over host state: each remembers a piece of the host's state
// when it is made and puts it back when it goes, also when an exception
// leaves the scope.  They live on the stack of a host callback on the host's
// main thread and are never shared.
#pragma once

#include <vector>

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

// The host's current document: the document current when the guard was
// made is current again when it goes (only when another one was made
// current meanwhile).
class CQZSaveCurDoc {
public:
  CQZSaveCurDoc();
  ~CQZSaveCurDoc();
  CQZSaveCurDoc(const CQZSaveCurDoc&) = delete;
  CQZSaveCurDoc& operator=(const CQZSaveCurDoc&) = delete;

private:
  SInt16 mDocument;  // -1 for none
};

// The host's tool mode, and the tool palette's pen while tools are disabled.
class CQZSaveMode {
public:
  CQZSaveMode();
  ~CQZSaveMode();
  CQZSaveMode(const CQZSaveMode&) = delete;
  CQZSaveMode& operator=(const CQZSaveMode&) = delete;

  // Hides (disable) or shows the pen of the host's tool palette window;
  // nothing changes when the host cannot name that window.
  void DisableTools(bool disable);

private:
  SInt32 mMode;
  bool mToolsDisabled;
};

// Whether the view shows master pages, with its scale and scroll position
// while it does.  Switching to master pages goes to a master page (goToMaster
// true) or turns on the host's show-master flag (false).
class CQZSavePageMode {
public:
  explicit CQZSavePageMode(bool goToMaster);
  ~CQZSavePageMode();
  CQZSavePageMode(const CQZSavePageMode&) = delete;
  CQZSavePageMode& operator=(const CQZSavePageMode&) = delete;

  bool InMasterMode();
  // Each does nothing when the view already shows the asked pages.
  void SetMasterMode();
  void SetDocumentMode();

private:
  SInt16 mMasterIndex;
  Fixed mScale;         // 16.16
  SInt16 mScrollH;
  SInt32 mScrollV;
  bool mGoToMaster;
  bool mWasMaster;
};

// The selection: the boxes selected when the guard was made are selected
// again, in the same order, when it goes.
class CQZSaveSelection {
public:
  CQZSaveSelection();
  ~CQZSaveSelection();
  CQZSaveSelection(const CQZSaveSelection&) = delete;
  CQZSaveSelection& operator=(const CQZSaveSelection&) = delete;

private:
  std::vector<SInt32> mBoxes;
};

// The host's busy cursor for the guard's lifetime.
class CQZWatchCursor {
public:
  CQZWatchCursor();
  ~CQZWatchCursor();
  CQZWatchCursor(const CQZWatchCursor&) = delete;
  CQZWatchCursor& operator=(const CQZWatchCursor&) = delete;
};

// Undo recording: each Freeze stops the host's undo recording once more;
// the guard thaws it as many times when it goes.
class CZVGUndo {
public:
  CZVGUndo();
  ~CZVGUndo();
  CZVGUndo(const CZVGUndo&) = delete;
  CZVGUndo& operator=(const CZVGUndo&) = delete;

  void Freeze();

private:
  SInt32 mFreezeCount;
};
