/*
 * Brackets a long engine operation: the constructor opens an update on the controller and routes
 * the engine's progress reports to Updating(), and the destructor undoes both. The static callback
 * reaches its object through one global, so the object constructed last is the one served.
 */
#include "engine/CPrivateImageEngine.h"
#include "module/controller/CPageItemIEController.h"
#include "module/controller/CProgressBarObj.h"

CBusyTimeObj* gBusyTimeObj = nullptr;

CBusyTimeObj::CBusyTimeObj(CPageItemIEController* controller, CImageEngine* engine)
    : mController(controller), mImageEngine(engine) {
  gBusyTimeObj = this;
  if (mController != nullptr) mController->BeginUpdate();
  if (mImageEngine != nullptr) mImageEngine->SetProgressProc(&CBusyTimeObj::BusyTimeCallback);
}

CBusyTimeObj::~CBusyTimeObj() {
  if (mImageEngine != nullptr) mImageEngine->SetProgressProc(nullptr);
  if (mController != nullptr) mController->EndUpdate();
  if (gBusyTimeObj == this) gBusyTimeObj = nullptr;
}

bool CBusyTimeObj::BusyTimeCallback(SInt32, SInt32) {
  if (gBusyTimeObj != nullptr && gBusyTimeObj->mController != nullptr) gBusyTimeObj->mController->Updating();
  return false;
}
