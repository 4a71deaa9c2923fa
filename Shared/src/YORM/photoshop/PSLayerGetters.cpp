// The getters through which the image engine builds its adjustment and
// fill layers from a layered file, one layer at a time.
#include "foundation/CException.h"
#include "photoshop/CLayeredImageFile.h"
#include "photoshop/PSLayerAdjustments.h"

// Answers 0 for an index without a layer, so a caller can't tell that case from a layer whose own
// type is 0.
SInt32 CLayeredImageFile::GetAdjustmentLayerType(SInt32 index) const {
  const CLayerInfo* layer = GetLayer(index);
  return layer ? layer->GetAdjustmentType() : 0;
}

// Without a layer at the index, curves is left exactly as the caller passed it; nothing clears it.
void CLayeredImageFile::GetAdjustmentCurves(CurveMap& curves, SInt32 index) const {
  if (const CLayerInfo* layer = GetLayer(index)) layer->GetAdjustmentCurves(curves);
}

// False covers two cases: no layer at the index, in which case levels is not touched, or a layer
// that itself answers false.
bool CLayeredImageFile::GetLevelRecord(levelRecordArray* levels, SInt32 index) const {
  const CLayerInfo* layer = GetLayer(index);
  return layer && layer->GetLevelRecord(levels);
}

void CLayeredImageFile::GetBrightnessContrast(SInt16& brightness, SInt16& contrast, SInt32 index) const {
  // Both outputs are set before the lookup, so a missing layer yields 0 and 0 instead of whatever
  // the caller's variables held.
  brightness = 0;
  contrast = 0;
  if (const CLayerInfo* layer = GetLayer(index)) layer->GetBrightnessContrast(brightness, contrast);
}

SInt32 CLayeredImageFile::GetThreshhold(SInt32 index) const {
  const CLayerInfo* layer = GetLayer(index);
  return layer ? SInt32(layer->GetThreshhold()) : 0;
}

SInt32 CLayeredImageFile::GetPosterisationLevel(SInt32 index) const {
  const CLayerInfo* layer = GetLayer(index);
  // The fallback here is 255, not the 0 that the threshold and type getters use.
  return layer ? SInt32(layer->GetPosterisationLevel()) : 255;
}

void CLayeredImageFile::GetMixingValues(mixingValues& values, SInt32 index) const {
  const CLayerInfo* layer = GetLayer(index);
  // With no return value to carry a failure, a missing layer throws; otherwise the caller would go
  // on with values nobody filled.
  if (!layer) throw CLoggingException("GetMixingValues", "unknown layer id");
  layer->GetMixingValues(values);
}

// True says only that the layer exists, since the layer's own call reports nothing back. On false,
// balance keeps its old contents.
bool CLayeredImageFile::GetColourBalance(ColourBalance& balance, SInt32 index) const {
  const CLayerInfo* layer = GetLayer(index);
  if (!layer) return false;
  layer->GetColourBalance(balance);
  return true;
}

bool CLayeredImageFile::GetSelectiveColours(selectiveColour& selective, SInt32 index) const {
  const CLayerInfo* layer = GetLayer(index);
  return layer && layer->GetSelectiveColours(selective);
}

void CLayeredImageFile::GetHueSaturationSettings(CHueSettings& hue, SInt32 index) const {
  const CLayerInfo* layer = GetLayer(index);
  // Throws for the same reason as GetMixingValues: the void result could not report that hue was
  // left unfilled.
  if (!layer) throw CLoggingException("GetHueSaturationSettings", "called with invalid index to layer");
  layer->GetHueSaturationSettings(hue);
}

PhotoFilter* CLayeredImageFile::GetPhotoFilterRecord(SInt32 index) const {
  const CLayerInfo* layer = GetLayer(index);
  // A null result has to be expected by the caller, at the least for an index without a layer.
  return layer ? layer->GetPhotoFilterRecord() : nullptr;
}

bool CLayeredImageFile::GetSolidLayerInk(Ink& ink, SInt32 index) const {
  const CLayerInfo* layer = GetLayer(index);
  if (!layer) return false;
  layer->GetSolidLayerInk(ink);
  return true;
}

bool CLayeredImageFile::GetPatternNameAndID(std::wstring& name, std::string& id, SInt32 index) const {
  const CLayerInfo* layer = GetLayer(index);
  if (!layer) {
    // Strings reused from an earlier layer are emptied, so a caller that ignores the result
    // doesn't pick up the previous pattern's name and id.
    name.clear();
    id.clear();
    return false;
  }
  layer->GetPatternNameAndID(name, id);
  return true;
}

bool CLayeredImageFile::GetPatternScale(double& scale, SInt32 index) const {
  const CLayerInfo* layer = GetLayer(index);
  // The scale is written in both cases: 1.0 stands in when there is no layer, and the result tells
  // the two apart.
  scale = layer ? layer->GetPatternScale() : 1.0;
  return layer != nullptr;
}

bool CLayeredImageFile::GetGradientInfo(PSGradientInfo& gradient, SInt32 index) const {
  const CLayerInfo* layer = GetLayer(index);
  if (!layer) return false;
  layer->GetGradientInfo(gradient);
  return true;
}

// Not const, unlike the getters above: it needs the mutable layer to call ReleaseLayerEffects on
// it. The type layer and vector mask getters below follow the same pattern, and all three answer
// null for a missing layer.
CLayerEffectsCollection* CLayeredImageFile::GetLayerEffects(SInt32 index) {
  CLayerInfo* layer = GetLayer(index);
  return layer ? layer->ReleaseLayerEffects() : nullptr;
}

TypeLayerInfo* CLayeredImageFile::GetTypeLayerInfo(SInt32 index) {
  CLayerInfo* layer = GetLayer(index);
  return layer ? layer->ReleaseTypeLayerInfo() : nullptr;
}

CPath* CLayeredImageFile::GetVectorMask(SInt32 index) {
  CLayerInfo* layer = GetLayer(index);
  return layer ? layer->ReleaseVectorMask() : nullptr;
}
