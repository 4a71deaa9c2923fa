// Progress of the module's long work.  CProgressBarObj shows the progress
// dialog over the tasks of work the user starts and may cancel (adding
// layers, rebuilding or copying an image, saving); CBusyTimeObj announces
// the busy time of an automatic update to the controller's listeners.  Both
// hook into an image engine's progress procedure, a plain function, so each
// keeps a global pointer to its one live instance.
#pragma once

#include <string>

#include "toolbox/MacTypes.h"

class CTaskThermObj;
class CImageEngine;
class CPageItemIEController;

class CProgressBarObj {
public:
  // The progress dialog's resource and items: text 2, progress bar 3, cancel 1.
  static constexpr SInt16 kDialogID = 25000;

  // Opens the dialog after `delay` ticks of work (at once for 0); an engine
  // given moves the bar through its progress procedure.
  CProgressBarObj(SInt32 delay, CImageEngine* engine, const std::string& text);
  ~CProgressBarObj();
  CProgressBarObj(const CProgressBarObj&) = delete;
  CProgressBarObj& operator=(const CProgressBarObj&) = delete;

  // Moves the bar; answers whether the user cancelled, or the program was
  // asked to end (TBRequestEnd): then the work ends even where the user can
  // no longer cancel it.
  bool Progress(SInt32 current, SInt32 total);
  // Whether the work was cancelled or the program asked to end.
  bool Canceled() const;
  // The progress procedure: the live bar's Progress, false without one.
  static bool ProgressBarCallback(SInt32 current, SInt32 total);
  // Makes `engine` the one whose progress moves the bar.
  void AttachImageEngine(CImageEngine* engine);
  CImageEngine* GetImageEngine() const { return mImageEngine; }
  CTaskThermObj* GetThermObj() const { return mThermObj; }

private:
  CTaskThermObj* mThermObj;
  CImageEngine* mImageEngine;
};

// The live progress bar, null when none.
extern CProgressBarObj* gProgressBarObj;

class CBusyTimeObj {
public:
  // Tells the controller's listeners that an update begins (101010) and
  // makes every progress step of the engine an update step (101011).
  CBusyTimeObj(CPageItemIEController* controller, CImageEngine* engine);
  // The update ends (101012).
  ~CBusyTimeObj();
  CBusyTimeObj(const CBusyTimeObj&) = delete;
  CBusyTimeObj& operator=(const CBusyTimeObj&) = delete;

  // The progress procedure: an update step; busy time never cancels.
  static bool BusyTimeCallback(SInt32 current, SInt32 total);

private:
  CPageItemIEController* mController;
  CImageEngine* mImageEngine;
};

// The live busy-time object, null when none.
extern CBusyTimeObj* gBusyTimeObj;
