// A modal progress dialog over a number of tasks: the work is split into
// tasks and each task reports its own position.  The dialog can wait before
// it opens, so that short work shows nothing.  Its text, position, cancel
// button and state go to the toolbox's progress watcher (the window server
// has no screen to draw the dialog on).
#pragma once

#include <string>

#include "toolbox/MacTypes.h"

class CTaskThermObj {
public:
  // The dialog resource and its items: two texts (0 for none), the progress
  // bar and the cancel button.
  CTaskThermObj(SInt16 dialog, SInt16 textItem, SInt16 secondTextItem, SInt16 progressItem, SInt16 cancelItem);
  ~CTaskThermObj();
  CTaskThermObj(const CTaskThermObj&) = delete;
  CTaskThermObj& operator=(const CTaskThermObj&) = delete;

  // Text 0 or 1 (the second text item).
  void SetText(SInt16 item, const std::string& text);
  std::string GetText(SInt16 item) const;

  // Opens the dialog now.
  void Open(bool modal);
  // The dialog opens at the first report after `delay` ticks, unless the
  // work is then more than three quarters done.
  void Open(SInt32 delay, bool modal);
  // Draws the bar full first when `fill`.
  void Close(bool fill);
  bool IsOpen() const { return mOpen; }

  // Moves the bar within the current task; answers whether the user
  // cancelled.
  bool Progress(SInt32 current, SInt32 total);
  void SetNumberOfTasks(SInt32 tasks);
  SInt32 GetNumberOfTasks() const { return mTasks; }
  SInt32 GetCurrentTask() const { return mTask; }
  // The next task, at most the number of tasks.
  void NextTask();
  void EnableCancel(bool enable);
  bool IsCancelEnabled() const { return mCancelEnabled; }
  bool WasCanceled() const { return mCanceled; }
  // The whole work done, 0 to 1.
  double GetFraction() const { return mFraction; }

  SInt16 GetDialogID() const { return mDialog; }
  SInt16 GetTextItem() const { return mTextItem; }
  SInt16 GetProgressItem() const { return mProgressItem; }
  SInt16 GetCancelItem() const { return mCancelItem; }

private:
  void Report(SInt32 event);
  // Opens a waiting dialog when its time has come.
  void CheckOpen();

  SInt16 mDialog;
  SInt16 mTextItem, mSecondTextItem, mProgressItem, mCancelItem;
  std::string mText[2];
  SInt32 mTasks = 1;
  SInt32 mTask = 0;
  double mFraction = 0;
  bool mOpen = false;
  bool mWaiting = false;
  UInt32 mOpenAt = 0;
  bool mCancelEnabled = true;
  bool mCanceled = false;
};
