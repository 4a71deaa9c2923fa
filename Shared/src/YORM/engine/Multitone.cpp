// The multitone ink record of an engine: replacing it, replacing one ink's
// transfer curve, and reading the ink count and one ink's description.
#include "engine/Multitone.h"

#include <cstring>

#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "pixels/DuotoneInfo.h"

void CPrivateImageEngine::PrivateSetDuotoneInfo(const DuotoneInfo& info) {
  if (mode() != kImageModeMultitone) throw CLoggingException("PrivateSetDuotoneInfo", "not in duotone mode");
  // An engine without a record takes a copy too, so that the inks of an
  // imported multitone document are kept.
  if (mDuotoneInfo) *mDuotoneInfo = info;
  else mDuotoneInfo = std::make_unique<DuotoneInfo>(info);
}

void CPrivateImageEngine::PrivateSetMultitoneInkCurves(const SInt16* curve, SInt32 index) {
  if (mode() != kImageModeMultitone) throw CLoggingException("PrivateSetMultitoneInkCurves", "not in duotone mode");
  if (!mDuotoneInfo) throw CLoggingException("PrivateSetMultitoneInkCurves", "No duotone info");
  if (!curve || index < 0 || index >= mDuotoneInfo->GetInkCount()) return;
  unsigned char bytes[DuotoneInfo::kCurveBytes];
  std::memcpy(bytes, curve, sizeof bytes);
  mDuotoneInfo->SetInkCurve(index, bytes);
}

SInt32 CPrivateImageEngine::GetMultitoneInkCount() const {
  if (mode() != kImageModeMultitone)
    throw CLoggingException("GetMultitoneInkCount", "Called GetMultitoneInkCount when not in duotone mode");
  return mDuotoneInfo ? mDuotoneInfo->GetInkCount() : 0;
}

void CPrivateImageEngine::GetMultitoneInkInfo(MultitoneInkInfo& out, SInt32 index) const {
  if (mode() != kImageModeMultitone) throw CLoggingException("GetMultitoneInkInfo", "not in duotone mode");
  if (!mDuotoneInfo) throw CLoggingException("GetMultitoneInkInfo", "No duotone info");
  if (index < 0 || index >= mDuotoneInfo->GetInkCount()) return;
  out.name.clear();
  out.name.append(mDuotoneInfo->GetInkName(index));
  std::memcpy(out.curve, mDuotoneInfo->GetInkCurve(index), sizeof out.curve);
  out.colour.SetInk(mDuotoneInfo->GetInk(index));
}

void CImageEngine::SetMultitoneInkCurves(const SInt16* curve, SInt32 index) {
  CEngineGuard guard(this);
  PrivateSetMultitoneInkCurves(curve, index);
}

