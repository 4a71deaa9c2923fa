/*
 * Runs a modal progress window for work that reports its advance through Progress. Open, called
 * directly or from CheckDelayedOpen, builds the window and records it in the static fDialog and
 * sOwner, on which IsOpen and the drawing callback rely. Progress first considers a delayed
 * opening, then polls for a cancel, then scales the caller's count to the bar and calls Report,
 * whose answer can also set mWasCanceled. CTaskThermObj maps a task's count into that task's share
 * of the bar before using the base Progress. Close saves the position, disposes of the window and
 * clears the shared state.
 */
#include "dialogs/CThermObj.h"

#include <algorithm>
#include <cstring>

#include "dialogs/DialogItemUtils.h"
#include "dialogs/ResourceUtils.h"
#include "dialogs/SystemUtils.h"
#include "dialogs/WindowPlacement.h"
#include "dialogs/WindowUtils.h"
#include "foundation/CDatabase.h"
#include "foundation/CException.h"
#include "foundation/CSession.h"
#include "foundation/CStringTable.h"
#include "foundation/DrawingGuards.h"
#include "toolbox/Appearance.h"
#include "toolbox/Controls.h"
#include "toolbox/Events.h"
#include "toolbox/MacRoman.h"
#include "toolbox/MacWindows.h"
#include "toolbox/OSUtils.h"
#include "toolbox/ProgressWatch.h"
#include "toolbox/QDText.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/Resources.h"

namespace {

constexpr SInt16 kThermometerControlID = 30100;
// The constructor picks one of these two as mThermSteps, and SetNumberOfTasks divides it among the
// tasks.
constexpr short kStepsWithCancel = 307;
constexpr short kStepsWithoutCancel = 248;
// Control values are 16-bit signed, so Progress scales larger totals down to this maximum.
constexpr SInt32 kLargestBarMaximum = 32767;
constexpr WindowModality kAppModal = WindowModality(2);
constexpr WindowClass kMovableModalClass = WindowClass(4);
constexpr ThemeTextColor kDialogActiveTextColor = ThemeTextColor(1);

// Copies the length byte and the characters, at most 256 bytes, which a Str255 just holds. A null
// source gives an empty string.
void CopyPString(Str255 out, const unsigned char* in) {
  if (in == nullptr) {
    out[0] = 0;
    return;
  }
  std::memcpy(out, in, size_t(in[0]) + 1);
}

// Null when there is no session; callers then skip restoring or saving the window position.
CDatabase* PreferenceDatabase() {
  CSession* session = CSession::Instance();
  return session != nullptr ? session->GetPreferenceDatabase() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life

CThermObj::CThermObj(short dialogID, short textItem, short secondTextItem, short thermItem, short,
                     short cancelItem)
    : mTextItem(textItem),
      mSecondTextItem(secondTextItem),
      mThermItem(thermItem),
      mCancelItem(cancelItem),
      mFontIDs{0, short(GetApplicationFontID()), 0},
      mFontSizes{0, short(GetApplicationSmallFontSize()), 0},
      mThermSteps(cancelItem != 0 ? kStepsWithCancel : kStepsWithoutCancel),
      mWindowPlacement(std::make_unique<wlocObj>(dialogID)),
      mDrawProc(NewUserItemUPP(&CThermObj::DrawThermProc)),
      mDialogID(dialogID) {
  // An empty Pascal string needs just a zero length byte. DrawThermText and GetText read these
  // slots even if no text was ever set.
  for (Str255& text : mTexts) text[0] = 0;
  // A dialog another object opened stays with that object; it alone
  // disposes of it.
  if (sOwner == nullptr) fDialog = nullptr;
  // The flag is static, so it belongs to the class and not to one object: constructing an object
  // sets it anew.
  fAllowCancelling = cancelItem != 0;
}

// The call is qualified because the derived part is already destroyed here. The window must go
// before the drawing procedure, since its text items still refer to mDrawProc.
CThermObj::~CThermObj() {
  if (IsOpen()) CThermObj::Close(false);
  DisposeUserItemUPP(mDrawProc);
}

WindowRef CThermObj::GetCThermDialog() { return fDialog != nullptr ? GetDialogWindow(fDialog) : nullptr; }

// ---------------------------------------------------------------------------
// Opening and closing

void CThermObj::Open(bool flag) {
  // An immediate opening replaces a pending delayed one. This comes before the early return, so
  // the request is dropped even when a dialog is already open.
  mDelayedOpenPending = false;
  if (fDialog != nullptr) return;
  mWasCanceled = false;
  mOpenFlag = flag;
  CSavePort port;
  CSaveResFile resFile;

  SInt32 id = mDialogID;
  const SInt16 file = ResourceUtils::FindLocalizedResourceRefContaining('DLOG', id);
  if (file == 0) throw CException("CThermObj::Open failed. The Dialog is Missing", 0);
  // GetNewDialog searches from the current resource file, so the file that holds the template has
  // to be made current first.
  resFile.Use(file);
  // Stored after the lookup, so that GetDialogID reports the ID the dialog is really made from.
  mDialogID = id;
  DialogRef dialog = GetNewDialog(SInt16(id), nullptr, reinterpret_cast<WindowRef>(-1));
  if (dialog == nullptr) throw CException("CThermObj::Open failed. The Dialog is Missing", 0);
  // Both statics are set before anything is drawn: DrawThermProc ignores calls until they name
  // this dialog and its object.
  fDialog = dialog;
  sOwner = this;
  WindowRef window = GetDialogWindow(dialog);

  // The drawing procedure finds the object through the open dialog's
  // owner; the reference constant holds no address.
  SetWRefCon(window, nullptr);
  WDialogRef ref(window);
  mWindowPlacement->SetDialogRef(ref);
  if (CDatabase* prefs = PreferenceDatabase()) {
    try {
      mWindowPlacement->RestoreWindowPosition(*prefs);
    } catch (const CException&) {
      // A damaged or missing record leaves the template's place.
    }
  }

  const short textItems[2] = {mTextItem, mSecondTextItem};
  for (int i = 0; i < 2; ++i) {
    const short item = textItems[i];
    // When both texts share one item, the second pass is skipped because the item already has its
    // procedure.
    if (item == 0 || (i == 1 && item == mTextItem)) continue;
    DialogItemType type = 0;
    Handle handle = nullptr;
    Rect box{};
    GetDialogItem(dialog, item, &type, &handle, &box);
    // Type and box go back unchanged; only the handle is replaced, which for a user item is its
    // drawing procedure.
    SetDialogItem(dialog, item, type, reinterpret_cast<Handle>(mDrawProc), &box);
  }

  if (mThermItem != 0) {
    DialogItemType type = 0;
    Handle handle = nullptr;
    Rect box{};
    GetDialogItem(dialog, mThermItem, &type, &handle, &box);
    mThermometer = GetNewControl(kThermometerControlID, window);
    if (mThermometer != nullptr) {
      // The bar is inset by one pixel at the left and right: a box from 10 to 210 gives a width of
      // 198 starting at 11. If the control could not be made, the dialog still opens and Progress
      // still polls for a cancel.
      SizeControl(mThermometer, SInt16(box.right - box.left - 2), SInt16(box.bottom - box.top));
      MoveControl(mThermometer, SInt16(box.left + 1), SInt16(box.top + 1));
      SetControlValue(mThermometer, 1);
      // A provisional range; the first Progress call that reaches the bar replaces it with the
      // caller's total.
      SetControlMaximum(mThermometer, 100);
    }
  }

  // Applies the flag to the button, as it may have been set before there was a dialog to show it.
  EnableCancel(fAllowCancelling);

  SetWindowModality(window, kAppModal, nullptr);
  HIWindowChangeClass(window, kMovableModalClass);
  SetWindowGroup(window, GetWindowGroupOfClass(kMovableModalClass));
  ShowWindow(window);
  SelectWindow(window);
  // Draws the items at once instead of waiting for an update event, as the caller may be busy with
  // its work.
  DrawDialog(dialog);
  Report(kTBProgressOpened);
}

// Only records the request; CheckDelayedOpen, run from Progress, does the opening. A tick is about
// a sixtieth of a second, so 120 ticks wait about two seconds.
void CThermObj::Open(SInt32 delayTicks, bool flag) {
  mOpenRequestTicks = TickCount();
  mOpenDelayTicks = delayTicks;
  mOpenFlag = flag;
  mDelayedOpenPending = true;
}

void CThermObj::Close(bool fillToEnd) {
  mDelayedOpenPending = false;
  if (!IsOpen()) return;
  if (mThermometer != nullptr && fillToEnd) {
    // Passing the maximum as both count and total asks for a full bar without changing its range.
    const SInt32 maximum = GetBarMaximum();
    Progress(maximum, maximum);
  }
  // The virtual Progress may have closed the dialog.
  if (!IsOpen()) return;
  if (CDatabase* prefs = PreferenceDatabase()) {
    try {
      // Has to happen while the window still exists.
      mWindowPlacement->SaveWindowPosition(*prefs);
    } catch (const CException&) {
      // A database that cannot be written loses the place only.
    }
  }
  DisposeDialog(fDialog);
  fDialog = nullptr;
  sOwner = nullptr;
  // The control was disposed of with its window. With the pointers cleared, the bar getters used
  // by Report answer 0 instead of touching it.
  mThermometer = nullptr;
  Report(kTBProgressClosed);
}

void CThermObj::CheckDelayedOpen(SInt32 current, SInt32 total) {
  // Finished work does not open a dialog, nor does a call made while another one is open. The
  // request stays pending in both cases.
  if (!mDelayedOpenPending || fDialog != nullptr || current >= total) return;
  // Tick counts wrap: the difference says whether the delay has passed.
  const SInt32 waited = SInt32(TickCount() - mOpenRequestTicks);
  if (waited <= mOpenDelayTicks) return;
  // With mCountDelay set, work already in its last quarter is not worth a window: for a total of
  // 100, a count of 75 still opens it and 76 does not. A count of -1 is exempt from this test.
  if (mCountDelay && current != -1 && current > total - total / 4) return;
  try {
    Open(mOpenFlag);
  } catch (const CException&) {
    // The work goes on without a dialog when its resource is missing.
    mDelayedOpenPending = false;
  }
}

// ---------------------------------------------------------------------------
// Texts

void CThermObj::SetText(TWhichItem which, const unsigned char* text) {
  // The value indexes mTexts, so anything outside the three slots is ignored.
  if (which < kFirstThermText || which > kCombinedThermText) return;
  CopyPString(mTexts[which], text);
  if (IsOpen()) RedrawText(which);
  // Report sends the first text alone, so a change of another slot needs no notice.
  if (IsOpen() && which == kFirstThermText) Report(kTBProgressMoved);
}

// Without a session, a database, the list or the string at that index, the present text stays as
// it is.
void CThermObj::SetText(TWhichItem which, short listID, short index) {
  CSession* session = CSession::Instance();
  CDatabase* database = session != nullptr ? session->GetSessionDatabase() : nullptr;
  if (database == nullptr) return;
  CStringTable table;
  try {
    database->GetData(kCStringTableResType, listID, table, true, LStream::kHostEndian);
  } catch (const CException&) {
    return;
  }
  if (index < 1 || index > table.count()) return;
  SetText(which, table[index - 1]);
}

void CThermObj::SetText(SInt16 which, const std::string& text) {
  Str255 p;
  // A Pascal string has one length byte, so 300 bytes are cut to 255. The cast below selects the
  // Pascal-string overload, which also checks the slot.
  p[0] = UInt8(std::min<size_t>(text.size(), 255));
  std::memcpy(p + 1, text.data(), p[0]);
  SetText(TWhichItem(which), p);
}

// The combined slot is filled by joining in DrawThermText, so it holds what the last drawing or
// SetText left there.
std::string CThermObj::GetText(TWhichItem which) const {
  if (which < kFirstThermText || which > kCombinedThermText) return std::string();
  return std::string(reinterpret_cast<const char*>(mTexts[which] + 1), mTexts[which][0]);
}

// Takes effect at the next drawing; nothing is redrawn here.
void CThermObj::SetFont(TWhichItem which, short fontID, short size) {
  if (which < kFirstThermText || which > kCombinedThermText) return;
  mFontIDs[which] = fontID;
  mFontSizes[which] = size;
}

void CThermObj::RedrawText(TWhichItem which) {
  if (!IsOpen()) return;
  // A shared item shows both texts, so a change of either one redraws the whole item.
  if (mTextItem != 0 && mTextItem == mSecondTextItem) {
    DrawThermText(fDialog, mTextItem);
  } else if (which == kFirstThermText && mTextItem != 0) {
    DrawThermText(fDialog, mTextItem);
  } else if (which == kSecondThermText && mSecondTextItem != 0) {
    DrawThermText(fDialog, mSecondTextItem);
  }
}

// The toolbox calls this with no object pointer, so the object is found through sOwner. Other
// dialogs and items are left alone.
void CThermObj::DrawThermProc(DialogRef dialog, DialogItemIndex item) {
  if (dialog == nullptr || dialog != fDialog || sOwner == nullptr) return;
  if (item != sOwner->mTextItem && item != sOwner->mSecondTextItem) return;
  sOwner->DrawThermText(fDialog, item);
}

void CThermObj::DrawThermText(DialogRef dialog, short item) {
  if (dialog == nullptr) return;
  WindowRef window = GetDialogWindow(dialog);
  CSavePort port(window);
  CSavePen pen;
  CSaveClip clip;
  CSaveFont font;
  CSaveColor colour;
  TWhichItem slot = kFirstThermText;
  if (mTextItem == mSecondTextItem)
    slot = kCombinedThermText;
  else if (item == mSecondTextItem)
    slot = kSecondThermText;

  DialogItemType type = 0;
  Handle handle = nullptr;
  Rect box{};
  GetDialogItem(dialog, item, &type, &handle, &box);
  // Clipping keeps a long text inside its item, and erasing removes the remains of a longer
  // earlier text.
  ClipRect(&box);
  EraseRect(&box);
  TextFont(mFontIDs[slot]);
  TextSize(mFontSizes[slot]);
  SetThemeTextColor(kDialogActiveTextColor, GetMinWindowDepth(window), true);

  if (slot == kCombinedThermText) {
    // The two texts joined, as much of them as one string holds.
    Str255& joined = mTexts[kCombinedThermText];
    const size_t first = mTexts[kFirstThermText][0];
    // The first text has priority: with 200 and 100 characters, 55 of the second fit and the
    // joined length is 255. As the first length is at most 255, the subtraction cannot go below
    // zero.
    const size_t second = std::min<size_t>(mTexts[kSecondThermText][0], 255 - first);
    std::memcpy(joined + 1, mTexts[kFirstThermText] + 1, first);
    std::memcpy(joined + 1 + first, mTexts[kSecondThermText] + 1, second);
    joined[0] = UInt8(first + second);
  }
  FontInfo info{};
  // Measured after the font and size are set, since the baseline depends on them: a bottom of 40
  // and a descent of 3 put it at 36.
  GetFontInfo(&info);
  MoveTo(box.left, SInt16(box.bottom - info.descent - 1));
  DrawString(mTexts[slot]);
  // Window drawing is buffered; the flush shows the text now and not at some later event.
  QDFlushPortBuffer(GetWindowPort(window), nullptr);
}

// ---------------------------------------------------------------------------
// Progress

void CThermObj::SetProgressTicks(SInt32 ticks) { mProgressTicks = ticks > 0 ? ticks : 1; }

// Can be called before opening; Open then passes the stored flag on to the button.
void CThermObj::EnableCancel(bool enable) {
  fAllowCancelling = enable;
  if (IsOpen() && mCancelItem != 0) SetDControlEnable(fDialog, mCancelItem, enable);
}

SInt32 CThermObj::GetBarValue() const {
  return IsOpen() && mThermometer != nullptr ? GetControlValue(mThermometer) : 0;
}

SInt32 CThermObj::GetBarMaximum() const {
  return IsOpen() && mThermometer != nullptr ? GetControlMaximum(mThermometer) : 0;
}

// The caller must have checked that the dialog is open and has a bar. The value is clamped before
// it is narrowed to 16 bits.
void CThermObj::SetBar(SInt32 value) {
  SetControlValue(mThermometer, SInt16(std::clamp<SInt32>(value, -32768, 32767)));
  QDFlushPortBuffer(GetWindowPort(GetDialogWindow(fDialog)), nullptr);
}

bool CThermObj::Progress(SInt32 current, SInt32 total) {
  mWasCanceled = false;
  CheckDelayedOpen(current, total);
  // With mProgressTicks at 10, counts 0, 10 and 20 go on while those between return here, which
  // saves event polling and drawing. SetProgressTicks keeps the divisor at 1 or more. The flag is
  // returned because a delayed opening just above may have reported a cancel.
  if (current % mProgressTicks != 0) return mWasCanceled;
  mWasCanceled = Abort();
  if (mWasCanceled) return true;
  if (!IsOpen() || mThermometer == nullptr) return false;
  // Nothing to show of work without size.
  if (total <= 0) return false;

  CSavePort port(GetDialogWindow(fDialog));
  SInt32 maximum = GetControlMaximum(mThermometer);
  if (total != maximum) {
    // The bar takes the caller's total as its range where that fits. A total of 100000 gives a
    // maximum of 32767, and a count of 50000 then scales to 16383.
    maximum = total >= 32768 ? kLargestBarMaximum : total;
    SetControlMaximum(mThermometer, SInt16(maximum));
  }
  // In 64 bits: current times a maximum of up to 32767 passes 32 bits.
  const int64_t scaled = int64_t(current) * int64_t(maximum) / int64_t(total);
  const SInt32 target = SInt32(std::clamp<int64_t>(scaled, 0, maximum));
  SInt32 value = GetControlValue(mThermometer);
  // A smaller target leaves the bar where it is. Otherwise it moves in steps of a quarter of the
  // target, at least 1: from 0 to 40 it shows 10, 20, 30 and then exactly 40.
  if (target > value) {
    const SInt32 step = std::max<SInt32>(target / 4, 1);
    while (value + step < target) {
      value += step;
      SetBar(value);
    }
    SetBar(target);
  }
  QDFlushPortBuffer(GetWindowPort(GetDialogWindow(fDialog)), nullptr);
  Report(kTBProgressMoved);
  // Report may have set the flag when the watcher answered with a press.
  return mWasCanceled;
}

// Takes at most one event from the queue per call, without waiting. An event that is no cancel is
// used up and answers false.
bool CThermObj::Abort() {
  if (!IsOpen() || !fAllowCancelling) return false;
  WindowRef window = GetDialogWindow(fDialog);
  CSavePort port(window);
  EventRecord event{};
  if (!GetNextEvent(everyEvent, &event)) return false;
  if (event.what == mouseDown) {
    WindowRef hit = nullptr;
    if (FindWindow(event.where, &hit) != inContent || hit != window || mCancelItem == 0) return false;
    SetPortWindowPort(window);
    DialogRef dialog = nullptr;
    DialogItemIndex item = 0;
    // DialogSelect handles the click in the button, so the answer is true only if it reports the
    // cancel item of this dialog.
    return DialogSelect(&event, &dialog, &item) && dialog == fDialog && item == mCancelItem;
  }
  if (event.what == keyDown || event.what == autoKey)
    return (event.modifiers & cmdKey) != 0 && char(event.message & charCodeMask) == '.';
  return false;
}

// Plain progress counts as a single task that is not yet done.
void CThermObj::GetTasks(SInt32& done, SInt32& tasks) const {
  done = 0;
  tasks = 1;
}

void CThermObj::Report(SInt32 event) {
  TBProgressState state{};
  // The dialog keeps its text in the system's encoding; the watcher is
  // given UTF-8.
  const std::string text = macroman::ToUTF8(GetText(kFirstThermText));
  // Points into the local string, which therefore has to outlive the TBReportProgress call.
  state.text = text.c_str();
  GetTasks(state.task, state.tasks);
  const SInt32 maximum = GetBarMaximum();
  // With no bar the maximum is 0, so the test also avoids a division by zero.
  state.fraction = maximum > 0 ? std::clamp(double(GetBarValue()) / double(maximum), 0.0, 1.0) : 0.0;
  if (event == kTBProgressClosed) state.fraction = 1.0;
  state.cancelEnabled = fAllowCancelling && mCancelItem != 0;
  const bool pressed = TBReportProgress(event, &state) != 0;
  // A press counts only if cancelling was offered and the dialog is not closing. Progress passes
  // the flag on to the caller.
  if (pressed && state.cancelEnabled && event != kTBProgressClosed) mWasCanceled = true;
}

// ---------------------------------------------------------------------------
// Tasks

CTaskThermObj::CTaskThermObj(short dialogID, short textItem, short secondTextItem, short thermItem,
                             short cancelItem)
    : CThermObj(dialogID, textItem, secondTextItem, thermItem, 0, cancelItem) {}

// Gives each task an equal whole share and drops the remainder: 307 steps over 4 tasks make 76
// each and 304 in total. With more tasks than steps each still gets one, so 500 tasks make 500
// steps.
void CTaskThermObj::SetNumberOfTasks(SInt32 tasks) {
  mNumberOfTasks = std::max<SInt32>(tasks, 1);
  mStepsPerTask = std::max<SInt32>(mThermSteps / mNumberOfTasks, 1);
  mTotalSteps = mStepsPerTask * mNumberOfTasks;
  mCurrentTask = std::min(mCurrentTask, mNumberOfTasks);
}

SInt32 CTaskThermObj::NextTask() {
  mCurrentTask = std::min(mCurrentTask + 1, mNumberOfTasks);
  return 0;
}

bool CTaskThermObj::Progress(SInt32 current, SInt32 total) {
  // An earlier cancel is kept and ends the call here, before the base Progress, which would clear
  // the flag. Opening the dialog resets it.
  if (!mWasCanceled) mWasCanceled = Abort();
  if (mWasCanceled) return true;
  if (mNumberOfTasks > 1) {
    if (total <= 0) return false;
    SInt32 position;
    if (current == total) {
      // The end of a task is computed in whole numbers, so it lands exactly on the boundary: task
      // 2 of 76 steps ends at 152.
      position = mCurrentTask * mStepsPerTask;
    } else {
      // The fraction of this task plus the tasks before it: 50 of 100 in task 2 with 76 steps
      // gives 38 + 76 = 114.
      const double at = double(mStepsPerTask) / double(total) * double(current) +
                        double(mStepsPerTask) * double(mCurrentTask - 1);
      position = SInt32(std::clamp(at, 0.0, double(mTotalSteps)));
    }
    // The base sees positions on the whole bar, so the tick interval and the last-quarter test of
    // a delayed opening apply to these and not to the caller's counts.
    return CThermObj::Progress(position, mTotalSteps);
  }
  mTotalSteps = total;
  return CThermObj::Progress(current, total);
}

void CTaskThermObj::Close(bool fillToEnd) {
  // Reset before the base Close, whose fill comes back through Progress. With one task the full
  // count passes unscaled; with 4 tasks of 76 steps and task 2 current, it would stop at 152 of
  // 304. SetNumberOfTasks has to be called again before the next run of several tasks.
  mStepsPerTask = 0;
  mTotalSteps = 1;
  mNumberOfTasks = 1;
  mCurrentTask = 1;
  CThermObj::Close(fillToEnd);
}

void CTaskThermObj::GetTasks(SInt32& done, SInt32& tasks) const {
  tasks = mNumberOfTasks;
  // mCurrentTask counts from 1, so the tasks before it are the ones done.
  done = std::clamp<SInt32>(mCurrentTask - 1, 0, mNumberOfTasks);
}
