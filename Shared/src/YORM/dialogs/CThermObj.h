// The progress dialog: a small movable-modal window made from a classic
// dialog resource of the module, with one or two texts drawn by the toolkit,
// a thermometer (a progress-bar control) and an optional cancel button.  Its
// opening can wait, so that short work never shows it; while it is open each
// progress call moves the bar and looks at the event queue for a click on
// the cancel button or Command-period.  CTaskThermObj spreads consecutive
// tasks over one bar.  The window's place is kept in the preference
// database between uses.
//
// The window server has no screen, so the dialog also tells the toolbox's
// progress watcher when it opens, moves and closes; the watcher's answer is
// a press of the cancel button.
#pragma once

#include <memory>
#include <string>

#include "toolbox/Dialogs.h"
#include "toolbox/MacTypes.h"

class wlocObj;
struct OpaqueControlRef;

// Which text a call addresses: the first, the second, or the two joined
// (when both share one dialog item).
enum TWhichItem : SInt16 { kFirstThermText = 0, kSecondThermText = 1, kCombinedThermText = 2 };

class CThermObj {
public:
  // The dialog resource and its items (0: the dialog has no such item); the
  // fifth argument is not used.
  CThermObj(short dialogID, short textItem, short secondTextItem, short thermItem, short unused,
            short cancelItem);
  virtual ~CThermObj();
  CThermObj(const CThermObj&) = delete;
  CThermObj& operator=(const CThermObj&) = delete;

  // Opens the dialog now.  A missing dialog resource throws CException
  // "CThermObj::Open failed. The Dialog is Missing".
  virtual void Open(bool flag);
  // Opens the dialog at the first progress call after `delayTicks` ticks.
  virtual void Open(SInt32 delayTicks, bool flag);
  virtual void SetText(TWhichItem which, const unsigned char* text);
  // String `index` (from 1) of the module's string list `listID`.
  virtual void SetText(TWhichItem which, short listID, short index);
  // Moves the bar; answers whether the user cancelled.
  virtual bool Progress(SInt32 current, SInt32 total);
  // Fills the bar first when `fillToEnd`.
  virtual void Close(bool fillToEnd);
  virtual WindowRef GetCThermDialog();
  virtual void SetFont(TWhichItem which, short fontID, short size);
  virtual void SetProgressTicks(SInt32 ticks);
  virtual void EnableCancel(bool enable);
  virtual void EnableSwitchOuts(bool) {}
  virtual void SetGhostWindow(bool) {}
  virtual void DrawBarberPole() {}
  virtual void DrawThermText(DialogRef dialog, short item);
  // Looks at the next event for a cancel.
  virtual bool Abort();
  virtual void DisableCountDelay(bool flag) { mCountDelay = flag; }
  virtual void CheckDelayedOpen(SInt32 current, SInt32 total);

  // A text given as a byte string (at most 255 bytes are kept).
  void SetText(SInt16 which, const std::string& text);
  bool WasCanceled() const { return mWasCanceled; }
  static void DrawThermProc(DialogRef dialog, DialogItemIndex item);

  // What the dialog shows.
  bool IsOpen() const { return fDialog != nullptr && sOwner == this; }
  SInt32 GetBarValue() const;
  SInt32 GetBarMaximum() const;
  std::string GetText(TWhichItem which) const;
  SInt32 GetDialogID() const { return mDialogID; }
  short GetTextItem() const { return mTextItem; }
  short GetSecondTextItem() const { return mSecondTextItem; }
  short GetThermItem() const { return mThermItem; }
  short GetCancelItem() const { return mCancelItem; }
  short GetThermSteps() const { return mThermSteps; }
  bool IsCancelEnabled() const { return fAllowCancelling; }
  static DialogRef GetOpenDialog() { return fDialog; }

protected:
  // The task the bar is in (from 0) and the number of tasks, for the
  // progress watcher.
  virtual void GetTasks(SInt32& done, SInt32& tasks) const;
  // Tells the progress watcher; a press of its cancel button counts when
  // cancelling is allowed.
  void Report(SInt32 event);
  void RedrawText(TWhichItem which);
  void SetBar(SInt32 value);

  short mTextItem;
  short mSecondTextItem;
  short mThermItem;
  short mCancelItem;
  short mFontIDs[3];
  short mFontSizes[3];
  Str255 mTexts[3];
  OpaqueControlRef* mThermometer = nullptr;
  short mThermSteps;
  bool mWasCanceled = false;
  std::unique_ptr<wlocObj> mWindowPlacement;
  SInt32 mProgressTicks = 1;
  UserItemUPP mDrawProc = nullptr;
  SInt32 mDialogID;
  bool mOpenFlag = false;
  bool mCountDelay = true;
  bool mDelayedOpenPending = false;
  UInt32 mOpenRequestTicks = 0;
  SInt32 mOpenDelayTicks = 0;

  // One progress dialog at a time: the open dialog and the object that
  // opened it.
  static inline DialogRef fDialog = nullptr;
  static inline CThermObj* sOwner = nullptr;
  static inline bool fAllowCancelling = false;
};

class CTaskThermObj : public CThermObj {
public:
  CTaskThermObj(short dialogID, short textItem, short secondTextItem, short thermItem, short cancelItem);

  bool Progress(SInt32 current, SInt32 total) override;
  void Close(bool fillToEnd) override;
  // The next task, never beyond the number of tasks; answers 0.
  virtual SInt32 NextTask();
  // At least one task.
  virtual void SetNumberOfTasks(SInt32 tasks);
  virtual SInt32 GetNumberOfTasks() const { return mNumberOfTasks; }
  virtual SInt32 GetCurrentTask() const { return mCurrentTask; }
  void SetBarberPoleDelay(SInt32) {}

  SInt32 GetTotalSteps() const { return mTotalSteps; }
  SInt32 GetStepsPerTask() const { return mStepsPerTask; }

protected:
  void GetTasks(SInt32& done, SInt32& tasks) const override;

  SInt32 mTotalSteps = 1;
  SInt32 mNumberOfTasks = 1;
  SInt32 mCurrentTask = 1;
  SInt32 mStepsPerTask = 40;
};
