/*
 * Turns the progress within one task into a fraction of all the tasks and reports it through
 * TBReportProgress, whose answer can cancel the work. A delayed dialog has no timer here: it opens
 * during a Progress call made after its time has come, so work that reports no steps shows no
 * dialog. Nothing here clears the cancelled state once it is set.
 */
#include "module/controller/CTaskThermObj.h"

#include <algorithm>
#include <cmath>

#include "toolbox/OSUtils.h"
#include "toolbox/ProgressWatch.h"

CTaskThermObj::CTaskThermObj(SInt16 dialog, SInt16 textItem, SInt16 secondTextItem, SInt16 progressItem,
                             SInt16 cancelItem)
    : mDialog(dialog),
      mTextItem(textItem),
      mSecondTextItem(secondTextItem),
      mProgressItem(progressItem),
      mCancelItem(cancelItem) {}

CTaskThermObj::~CTaskThermObj() {
  if (mOpen) Close(false);
}

void CTaskThermObj::SetText(SInt16 item, const std::string& text) {
  if (item != 0 && item != 1) return;
  if (item == 1 && mSecondTextItem == 0) return;
  mText[item] = text;
  if (mOpen) Report(kTBProgressMoved);
}

std::string CTaskThermObj::GetText(SInt16 item) const { return item == 0 || item == 1 ? mText[item] : std::string(); }

void CTaskThermObj::Open(bool) {
  mWaiting = false;
  if (mOpen) return;
  mOpen = true;
  Report(kTBProgressOpened);
}

void CTaskThermObj::Open(SInt32 delay, bool modal) {
  if (delay <= 0) {
    Open(modal);
    return;
  }
  mWaiting = true;
  mOpenAt = TickCount() + UInt32(delay);
}

void CTaskThermObj::Close(bool fill) {
  mWaiting = false;
  if (!mOpen) return;
  if (fill) {
    mFraction = 1.0;
    mTask = mTasks;
    Report(kTBProgressMoved);
  }
  mOpen = false;
  Report(kTBProgressClosed);
}

void CTaskThermObj::CheckOpen() {
  if (!mWaiting) return;
  // Tick counts wrap; the difference says whether the time has come.
  if (SInt32(TickCount() - mOpenAt) < 0) return;
  mWaiting = false;
  // Work more than three quarters done when its time comes gets no dialog, and later steps do not
  // ask again.
  if (mFraction > 0.75) return;
  mOpen = true;
  Report(kTBProgressOpened);
}

bool CTaskThermObj::Progress(SInt32 current, SInt32 total) {
  double within = 0;
  if (total > 0) within = std::clamp(double(current) / double(total), 0.0, 1.0);
  // With mTask 1 of 4 and 50 of 100 within it, this gives (1 + 0.5) / 4 = 0.375. It has to come
  // before CheckOpen, which judges by the new fraction.
  mFraction = std::clamp((double(mTask) + within) / double(mTasks), 0.0, 1.0);
  CheckOpen();
  if (mOpen) Report(kTBProgressMoved);
  return mCanceled;
}

void CTaskThermObj::SetNumberOfTasks(SInt32 tasks) {
  // At least one task, because Progress divides by the count.
  mTasks = std::max<SInt32>(tasks, 1);
  mTask = std::min(mTask, mTasks);
}

void CTaskThermObj::NextTask() {
  mTask = std::min(mTask + 1, mTasks);
  Progress(0, 1);
}

void CTaskThermObj::EnableCancel(bool enable) {
  mCancelEnabled = enable;
  if (mOpen) Report(kTBProgressMoved);
}

void CTaskThermObj::Report(SInt32 event) {
  const TBProgressState state{mText[0].c_str(), mTask, mTasks, mFraction, mCancelEnabled};
  const bool cancel = TBReportProgress(event, &state);
  // A cancel counts only while it is enabled, and the answer to the closing report is ignored.
  if (cancel && mCancelEnabled && event != kTBProgressClosed) mCanceled = true;
}
