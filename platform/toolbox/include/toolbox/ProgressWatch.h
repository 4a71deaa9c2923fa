// The watcher of progress dialogs.  The window server is headless, so the
// progress dialogs a module shows have no screen; a program that hosts the
// module (the host's command line, a test) installs a watcher and is told
// when a progress dialog opens, moves and closes.  The watcher's answer to a
// report is the user's press of the dialog's cancel button.
#pragma once

#include "toolbox/MacTypes.h"

enum TBProgressEvent : SInt32 {
  kTBProgressOpened = 0,
  kTBProgressMoved = 1,
  kTBProgressClosed = 2,
};

struct TBProgressState {
  const char* text;        // the dialog's text (UTF-8), never null
  SInt32 task;             // tasks done, 0 to tasks
  SInt32 tasks;            // number of tasks, at least 1
  double fraction;         // the whole work done, 0 to 1
  Boolean cancelEnabled;   // whether the cancel button can be pressed
};

typedef Boolean (*TBProgressWatcher)(SInt32 event, const TBProgressState* state, void* refCon);

// Installs the watcher (null removes it).
void TBSetProgressWatcher(TBProgressWatcher watcher, void* refCon);
// Tells the watcher; answers whether the user pressed cancel (false
// without a watcher).
Boolean TBReportProgress(SInt32 event, const TBProgressState* state);

// A request that the work end, made by the program that hosts the module
// when it is told to stop (the terminal's interrupt, a termination signal):
// long work ends at its next progress report as if its cancel button had
// been pressed, also where the user could no longer cancel, and removes what
// it made on its way out.  `reason` (the signal number, say) is not 0.
// Safe to call from a signal handler.
void TBRequestEnd(SInt32 reason);
// 0 while no end was requested, else the reason of the first request.
SInt32 TBEndRequested();
