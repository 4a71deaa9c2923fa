/*
 * Shows the progress of long work in a dialog and tells the work when to stop. An engine reports
 * to a static callback, which finds the bar through the global pointer; the bar passes the step to
 * its task dialog and answers true once the user has cancelled or the program was asked to end.
 * The bar holds the engine without owning it, so the engine has to outlive the bar or be detached
 * first.
 */
#include "module/controller/CProgressBarObj.h"

#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "foundation/DrawingGuards.h"
#include "module/controller/CTaskThermObj.h"
#include "toolbox/ProgressWatch.h"

CProgressBarObj* gProgressBarObj = nullptr;

namespace {
constexpr SInt16 kTextItem = 2;
constexpr SInt16 kProgressItem = 3;
constexpr SInt16 kCancelItem = 1;
}  // namespace

CProgressBarObj::CProgressBarObj(SInt32 delay, CImageEngine* engine, const std::string& text)
    : mThermObj(nullptr), mImageEngine(nullptr) {
  gProgressBarObj = this;
  mThermObj = new CTaskThermObj(kDialogID, kTextItem, 0, kProgressItem, kCancelItem);
  // The dialog's text is one length byte long.
  mThermObj->SetText(0, text.substr(0, 255));
  if (delay != 0) {
    mThermObj->Open(delay, true);
  } else {
    try {
      mThermObj->Open(true);
    } catch (const CException&) {
      // Without its dialog resource the work goes on unseen.
    }
  }
  mImageEngine = engine;
  if (mImageEngine != nullptr) mImageEngine->SetProgressProc(&CProgressBarObj::ProgressBarCallback);
}

CProgressBarObj::~CProgressBarObj() {
  // Unhooked before the dialog object goes, so that no late progress step reaches a deleted one.
  if (mImageEngine != nullptr) mImageEngine->SetProgressProc(nullptr);
  mThermObj->Close(true);
  delete mThermObj;
  // A bar made later has taken the pointer over and keeps it.
  if (gProgressBarObj == this) gProgressBarObj = nullptr;
}

bool CProgressBarObj::Progress(SInt32 current, SInt32 total) {
  CSavePort port;
  const bool cancelled = mThermObj->Progress(current, total);
  return cancelled || TBEndRequested() != 0;
}

bool CProgressBarObj::Canceled() const { return mThermObj->WasCanceled() || TBEndRequested() != 0; }

bool CProgressBarObj::ProgressBarCallback(SInt32 current, SInt32 total) {
  return gProgressBarObj != nullptr && gProgressBarObj->Progress(current, total);
}

void CProgressBarObj::AttachImageEngine(CImageEngine* engine) {
  if (engine == mImageEngine) return;
  if (mImageEngine != nullptr) mImageEngine->SetProgressProc(nullptr);
  mImageEngine = engine;
  if (mImageEngine != nullptr) mImageEngine->SetProgressProc(&CProgressBarObj::ProgressBarCallback);
}
