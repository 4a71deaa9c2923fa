// The engine's mask, matte and adjustment-setting operations on one layer.
// Matte and mask operations answer a code for a layer that cannot take
// them; adjustment and fill settings refuse the wrong layer with an
// exception naming the operation.
#include <string>

#include "engine/CImageLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "pixels/Ink.h"

namespace {

// The image layer behind a layer of the list, or null for any other kind.
CImageLayer* AsImageLayer(CLayer* layer) {
  return (layer && layer->IsImageLayer()) ? dynamic_cast<CImageLayer*>(layer) : nullptr;
}

void MarkComposite(CPrivateImageEngine& engine, const CLayer& layer) {
  engine.SetPreviewCompositeDirty();
  if (layer.IsVisible()) layer.GetDirtyRectangles();
}

void RequireGreySource(const char* function, const CPixelEngine* source) {
  if (!source || (source->mode() != kImageModeGrayScale && source->mode() != kImageModeGray16))
    throw CLoggingException(function, "expecting grayscale source");
}

// The adjustment type of an adjustment or fill layer (0 none, 1 generic,
// 2 hue and saturation ... 15 photo filter).  Adjustment and fill layers
// that keep settings do not exist yet: every layer answers 0.
SInt32 AdjustmentTypeOf(const CImageLayer& layer) {
  (void)layer;
  return 0;
}

enum class Kind { kAdjustment, kDynamicFill };

// The checks every settings operation makes, in order: an image layer, of
// the kind, of the adjustment type.  Answers the layer, or null for an
// unknown id; a refusal throws.
struct SettingsRefusals {
  const char* function;
  Kind kind;
  SInt32 type;
  const char* notImage;
  const char* notKind;
  const char* otherType;
};

CImageLayer* CheckSettingsLayer(CLayer* layer, const SettingsRefusals& r) {
  if (!layer) return nullptr;
  CImageLayer* image = AsImageLayer(layer);
  if (!image) throw CLoggingException(r.function, "%s", r.notImage);
  const bool ofKind = r.kind == Kind::kAdjustment ? image->IsAdjustmentLayer() : image->IsDynamicFillLayer();
  if (!ofKind) throw CLoggingException(r.function, "%s", r.notKind);
  if (AdjustmentTypeOf(*image) != r.type) throw CLoggingException(r.function, "%s", r.otherType);
  return image;
}

// Reached only by a layer of the right type, which no layer kind of the
// engine is yet.
[[noreturn]] void NoSettingsLayer(const char* function) {
  throw CLoggingException(function, "this kind of adjustment layer is not available");
}

}  // namespace

// ---- Mattes and masks ----

SInt32 CPrivateImageEngine::PrivateReplaceMatte(const CLayerID& id, const CPixelEngine* source) {
  CImageLayer* image = AsImageLayer(WalkLayers(id));
  if (!image) return -1;
  const SInt32 key = image->ReplaceMatte(source);
  MarkComposite(*this, *image);
  return key;
}

TImageEngineError CPrivateImageEngine::PrivateApplyMaskToMatte(const CLayerID& id, const CPixelEngine* source,
                                                               TPixelBooleanOperation op) {
  CImageLayer* image = AsImageLayer(WalkLayers(id));
  if (!image) return kIEUnknownLayer;
  const TImageEngineError result = image->ApplyMaskToMatte(source, op);
  MarkComposite(*this, *image);
  return result;
}

TImageEngineError CPrivateImageEngine::PrivateReplaceMatteIntersection(const CLayerID& id,
                                                                       const CPixelEngine* source) {
  CImageLayer* image = AsImageLayer(WalkLayers(id));
  if (!image) return kIEUnknownLayer;
  const TImageEngineError result = image->ReplaceMatteIntersection(source);
  MarkComposite(*this, *image);
  return result;
}

SInt32 CPrivateImageEngine::ReplaceMask(const CLayerID& id, const CPixelEngine* source) {
  CImageLayer* image = AsImageLayer(WalkLayers(id));
  if (!image) return -1;
  const SInt32 key = image->ReplaceMask(source);
  MarkComposite(*this, *image);
  return key;
}

SInt32 CPrivateImageEngine::AddClippingMask(const CLayerID& id, const CPixelEngine* source) {
  CImageLayer* image = AsImageLayer(WalkLayers(id));
  if (!image) return -1;
  return image->ReplaceClippingMask(source);
}

void CPrivateImageEngine::ClipLayerToMask(const CLayerID& id) {
  CImageLayer* image = AsImageLayer(WalkLayers(id));
  if (!image) return;
  image->ClipToMask();
  MarkComposite(*this, *image);
}

void CPrivateImageEngine::SectMask(const CLayerID& id, CPixelEngine* source) {
  CImageLayer* image = AsImageLayer(WalkLayers(id));
  if (!image) return;
  image->SectMask(source);
  MarkComposite(*this, *image);
}

TImageEngineError CPrivateImageEngine::AdaptLayerMask(const CLayerID& id, TMaskAdapter adapter) {
  CImageLayer* image = AsImageLayer(WalkLayers(id));
  if (!image) return kIEUnknownLayer;
  const TImageEngineError result = image->AdaptLayerMask(mode(), adapter);
  MarkComposite(*this, *image);
  return result;
}

void CPrivateImageEngine::LinkUserMaskToLayer(const CLayerID& id) {
  if (CImageLayer* image = AsImageLayer(WalkLayers(id))) image->LinkUserMaskToLayer();
}

void CPrivateImageEngine::UnlinkUserMaskFromLayer(const CLayerID& id) {
  if (CImageLayer* image = AsImageLayer(WalkLayers(id))) image->UnlinkUserMaskFromLayer();
}

void CPrivateImageEngine::ShowLayerUserMask(const CLayerID& id, bool show) {
  if (CImageLayer* image = AsImageLayer(WalkLayers(id))) image->ShowUserMask(show);
}

bool CPrivateImageEngine::IsUserMaskLinkedToLayer(const CLayerID& id) const {
  CLayer* layer = WalkLayers(id);
  if (!layer) return true;
  const CImageLayer* image = AsImageLayer(layer);
  return image && image->IsUserMaskLinkedToLayer();
}

bool CPrivateImageEngine::IsUserMaskVisible(const CLayerID& id) const {
  const CImageLayer* image = AsImageLayer(WalkLayers(id));
  return image && image->UserMaskIsVisible();
}

CMattePixelEngine* CPrivateImageEngine::GetMatte(const CLayerID& id) const {
  const CImageLayer* image = AsImageLayer(WalkLayers(id));
  return image ? image->GetMatte() : nullptr;
}

SInt32 CPrivateImageEngine::GetLayerMaskIndex(const CLayerID& id) const {
  const CImageLayer* image = AsImageLayer(WalkLayers(id));
  return image ? image->GetMatteIndex() : -1;
}

ChannelID CPrivateImageEngine::GetLayerMask(const CLayerID& id) const {
  // -2 names the mask of a layer for the channel operations, whatever the kind.
  return WalkLayers(id) ? ChannelID(-2) : ChannelID(-1);
}

// ---- Adjustment and fill settings ----

void CPrivateImageEngine::PrivateSetLayerBrightnessAndContrast(const CLayerID& id, SInt32 brightness,
                                                               SInt32 contrast) {
  const char* f = "PrivateSetLayerBrightnessAndContrast";
  if (brightness < -100 || brightness > 100) throw CLoggingException(f, "brightness value out of range");
  if (contrast < -100 || contrast > 100) throw CLoggingException(f, "contrast value out of range");
  if (!CheckSettingsLayer(WalkLayers(id), {f, Kind::kAdjustment, 8, "non-image layer", "not an adjustment layer",
                                           "not a brightness adjustment layer"}))
    return;
  NoSettingsLayer(f);
}

void CPrivateImageEngine::GetLayerBrightnessAndContrast(const CLayerID& id, SInt32& brightness,
                                                        SInt32& contrast) const {
  const char* f = "GetLayerBrightnessAndContrast";
  (void)brightness;
  (void)contrast;
  if (!CheckSettingsLayer(WalkLayers(id), {f, Kind::kAdjustment, 8, "non-image layer", "not an adjustment layer",
                                           "not a brightness adjustment layer"}))
    return;
  NoSettingsLayer(f);
}

void CPrivateImageEngine::PrivateSetLayerPosterization(const CLayerID& id, unsigned char levels) {
  const char* f = "PrivateSetLayerPosterization";
  (void)levels;
  if (!CheckSettingsLayer(WalkLayers(id), {f, Kind::kAdjustment, 6, "non-image layer", "not an adjustment layer",
                                           "not a posterization adjustment layer"}))
    return;
  NoSettingsLayer(f);
}

unsigned char CPrivateImageEngine::GetLayerPosterization(const CLayerID& id) const {
  const char* f = "GetLayerPosterization";
  if (!CheckSettingsLayer(WalkLayers(id), {f, Kind::kAdjustment, 6, "non-image layer", "not an adjustment layer",
                                           "not a posterization adjustment layer"}))
    return 0;
  NoSettingsLayer(f);
}

void CPrivateImageEngine::PrivateSetLayerThreshhold(const CLayerID& id, unsigned char level) {
  const char* f = "PrivateSetLayerThreshhold";
  (void)level;
  if (!CheckSettingsLayer(WalkLayers(id), {f, Kind::kAdjustment, 7, "non-image layer", "not an adjustment layer",
                                           "Not a Threshhold adjustment layer"}))
    return;
  NoSettingsLayer(f);
}

unsigned char CPrivateImageEngine::GetLayerThreshhold(const CLayerID& id) const {
  const char* f = "GetLayerThreshhold";
  if (!CheckSettingsLayer(WalkLayers(id), {f, Kind::kAdjustment, 7, "non-image layer", "not an adjustment layer",
                                           "not a Threshhold adjustment layer"}))
    return 0;
  NoSettingsLayer(f);
}

void CPrivateImageEngine::PrivateSetLayerPatternScale(const CLayerID& id, double scale) {
  const char* f = "PrivateSetLayerPatternScale";
  (void)scale;
  if (!CheckSettingsLayer(WalkLayers(id), {f, Kind::kDynamicFill, 12, "non-image layer",
                                           "not a dynamic fill layer", "not a pattern dynamic fill layer"}))
    return;
  NoSettingsLayer(f);
}

double CPrivateImageEngine::GetLayerPatternScale(const CLayerID& id) const {
  const char* f = "GetLayerPatternScale";
  if (!CheckSettingsLayer(WalkLayers(id), {f, Kind::kDynamicFill, 12, "non-image layer", "not an dynamic layer",
                                           "not a pattern dynamic fill layer"}))
    return 0.0;
  NoSettingsLayer(f);
}

void CPrivateImageEngine::PrivateSetLayerSolidColorInk(const CLayerID& id, const Ink& ink) {
  const char* f = "PrivateSetLayerSolidColorInk";
  (void)ink;
  if (!CheckSettingsLayer(WalkLayers(id), {f, Kind::kDynamicFill, 14, "non-image layer", "not an dynamic layer",
                                           "not a dynamic fill layer"}))
    return;
  NoSettingsLayer(f);
}

void CPrivateImageEngine::GetLayerSolidColorInk(const CLayerID& id, Ink& ink) const {
  const char* f = "GetLayerSolidColorInk";
  (void)ink;
  if (!CheckSettingsLayer(WalkLayers(id), {f, Kind::kDynamicFill, 14, "non-image layer", "not an dynamic layer",
                                           "not a solid colour dynamic fill layer"}))
    return;
  NoSettingsLayer(f);
}

// ---- Guarded public forms ----

SInt32 CImageEngine::ReplaceMatte(const CLayerID& id, const CPixelEngine* source) {
  RequireGreySource("ReplaceMatte", source);
  CEngineGuard guard(this);
  return PrivateReplaceMatte(id, source);
}

TImageEngineError CImageEngine::ApplyMaskToMatte(const CLayerID& id, const CPixelEngine* source,
                                                 TPixelBooleanOperation op) {
  RequireGreySource("ApplyMaskToMatte", source);
  CEngineGuard guard(this);
  return PrivateApplyMaskToMatte(id, source, op);
}

TImageEngineError CImageEngine::ReplaceMatteIntersection(const CLayerID& id, const CPixelEngine* source) {
  CEngineGuard guard(this);
  return PrivateReplaceMatteIntersection(id, source);
}

void CImageEngine::ShowLayerUserMask(const CLayerID& id, bool show) {
  CEngineGuard guard(this);
  CPrivateImageEngine::ShowLayerUserMask(id, show);
}

void CImageEngine::SetLayerBrightnessAndContrast(const CLayerID& id, SInt32 brightness, SInt32 contrast) {
  CEngineGuard guard(this);
  PrivateSetLayerBrightnessAndContrast(id, brightness, contrast);
}

void CImageEngine::SetLayerPosterization(const CLayerID& id, unsigned char levels) {
  CEngineGuard guard(this);
  PrivateSetLayerPosterization(id, levels);
}

void CImageEngine::SetLayerThreshhold(const CLayerID& id, unsigned char level) {
  CEngineGuard guard(this);
  PrivateSetLayerThreshhold(id, level);
}

void CImageEngine::SetLayerPatternScale(const CLayerID& id, double scale) {
  CEngineGuard guard(this);
  PrivateSetLayerPatternScale(id, scale);
}

void CImageEngine::SetLayerSolidColorInk(const CLayerID& id, const Ink& ink) {
  CEngineGuard guard(this);
  PrivateSetLayerSolidColorInk(id, ink);
}

SInt32 CPrivateImageEngine::GetAdjustmentLayerType(const CLayerID& id) const {
  const CImageLayer* image = AsImageLayer(ConstFindImageLayer(id));
  if (!image || !image->IsAdjustmentLayer()) return 0;
  return AdjustmentTypeOf(*image);
}
