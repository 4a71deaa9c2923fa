// The engine's mask, matte and adjustment-setting operations on one layer.
// Matte and mask operations answer a code for a layer that cannot take
// them; adjustment and fill settings refuse the wrong layer with an
// exception naming the operation.
#include <string>

#include "engine/CFillLayer.h"
#include "engine/CImageLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "pixels/Ink.h"

namespace {

// The image layer behind a layer of the list, or null for any other kind.
CImageLayer* AsImageLayer(CLayer* layer) {
  // The layer's own flag is asked first and the cast then confirms the class. Null is accepted, so
  // the result of a lookup can be passed straight in; the caller then sees an unknown id and a
  // layer of another kind as the same null.
  return (layer && layer->IsImageLayer()) ? dynamic_cast<CImageLayer*>(layer) : nullptr;
}

// Called after a layer has been changed. The preview composite is marked even when the layer is
// hidden, while the dirty rectangles are asked of a visible layer only. The setters reach this
// after the layer has taken the new value, so an exception from the layer leaves the composite
// unmarked.
void MarkComposite(CPrivateImageEngine& engine, const CLayer& layer) {
  engine.SetPreviewCompositeDirty();
  if (layer.IsVisible()) layer.GetDirtyRectangles();
}

// A null source is refused with the same exception as one of another mode, so code that runs after
// this check may dereference the source. The function name is passed in so that the exception
// names the public operation and not this helper.
void RequireGreySource(const char* function, const CPixelEngine* source) {
  if (!source || (source->mode() != kImageModeGrayScale && source->mode() != kImageModeGray16))
    throw CLoggingException(function, "expecting grayscale source");
}

// The adjustment type of an adjustment or fill layer (0 none, 1 generic,
// 2 hue and saturation ... 15 photo filter); 0 for every other layer.
SInt32 AdjustmentTypeOf(const CImageLayer& layer) {
  // The pointer form of the cast gives null instead of throwing, and null becomes 0. The
  // operations below ask for types from 2 to 14, so a layer answering 0 matches none of them.
  const auto* adjustment = dynamic_cast<const CAdjustmentLayer*>(&layer);
  return adjustment ? SInt32(adjustment->GetAdjustmentType()) : 0;
}

// Selects which question CheckSettingsLayer puts to the layer: IsAdjustmentLayer or
// IsDynamicFillLayer. Types 12, 13 and 14 (pattern, gradient, solid colour) are asked for with
// kDynamicFill, the other types with kAdjustment.
enum class Kind { kAdjustment, kDynamicFill };

// The checks every settings operation makes, in order: an image layer, of
// the kind, of the adjustment type.  Answers the layer, or null for an
// unknown id; a refusal throws.
struct SettingsRefusals {
  // The operation's name, given to the exception as its source. Callers fill this record with a
  // brace list by position, and four of the six fields are plain strings, so reordering them would
  // still compile while swapping the messages.
  const char* function;
  Kind kind;
  // The number AdjustmentTypeOf must answer for the layer, for example 8 for brightness and
  // contrast or 13 for a gradient fill.
  SInt32 type;
  // This text and the two after it belong to the three checks, in the order in which the checks
  // are made.
  const char* notImage;
  const char* notKind;
  const char* otherType;
};

CImageLayer* CheckSettingsLayer(CLayer* layer, const SettingsRefusals& r) {
  // Tested before AsImageLayer, which also answers null for a layer of another kind. Without this
  // line an unknown id would be reported as a non-image layer instead of being passed over
  // quietly.
  if (!layer) return nullptr;
  CImageLayer* image = AsImageLayer(layer);
  // The text goes through "%s" because the exception takes a format; a percent sign in a message
  // is then printed and not interpreted.
  if (!image) throw CLoggingException(r.function, "%s", r.notImage);
  const bool ofKind = r.kind == Kind::kAdjustment ? image->IsAdjustmentLayer() : image->IsDynamicFillLayer();
  if (!ofKind) throw CLoggingException(r.function, "%s", r.notKind);
  // Reached only by an image layer of the right kind. For example, the threshold setter asks for
  // type 7; given a posterization layer, type 6, it passes the first two checks and is refused
  // here with otherType.
  if (AdjustmentTypeOf(*image) != r.type) throw CLoggingException(r.function, "%s", r.otherType);
  return image;
}

// The layer of the class that keeps the settings of its adjustment type.
template <class Kind>
Kind& KindOf(CImageLayer& layer, const char* function) {
  // In this template Kind is a layer class and hides the enumeration of that name. The type number
  // and the C++ class are separate facts, so a layer that reports the right number but is of
  // another class ends in an exception and not in a null dereference.
  auto* kind = dynamic_cast<Kind*>(&layer);
  if (!kind) throw CLoggingException(function, "layer of this adjustment type keeps no such settings");
  return *kind;
}
template <class Kind>
const Kind& KindOf(const CImageLayer& layer, const char* function) {
  // Removing const makes the call choose the overload above; with a const argument it would choose
  // this one again and never end. The result is const once more, so getters still cannot change
  // the layer through it.
  return KindOf<Kind>(const_cast<CImageLayer&>(layer), function);
}

}  // namespace

// ---- Mattes and masks ----

SInt32 CPrivateImageEngine::PrivateReplaceMatte(const CLayerID& id, const CPixelEngine* source) {
  // -1 means that the id names no image layer; otherwise the answer is whatever the layer's
  // ReplaceMatte returns. The source is not examined here: the check for a greyscale source is
  // made by the public ReplaceMatte, so a direct caller has to bring a suitable one.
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
  // The composite is marked whatever code the layer returned, so a refused operation also causes
  // the preview to be marked dirty.
  MarkComposite(*this, *image);
  return result;
}

TImageEngineError CPrivateImageEngine::PrivateReplaceMatteIntersection(const CLayerID& id,
                                                                       const CPixelEngine* source) {
  CImageLayer* image = AsImageLayer(WalkLayers(id));
  if (!image) return kIEUnknownLayer;
  // The layer does the intersecting and its code is handed back unchanged; kIEUnknownLayer above
  // covers both an unknown id and a layer that is not an image layer.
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
  // Despite the name, the request goes to the layer's ReplaceClippingMask. Its answer is returned
  // as it is, next to the -1 for an id without an image layer.
  return image->ReplaceClippingMask(source);
}

// There is no result to report with, so an id without an image layer is passed over silently.
void CPrivateImageEngine::ClipLayerToMask(const CLayerID& id) {
  CImageLayer* image = AsImageLayer(WalkLayers(id));
  if (!image) return;
  image->ClipToMask();
  MarkComposite(*this, *image);
}

// The source is not const here, unlike in the other mask operations, so the layer is free to alter
// it; a caller that needs its pixels afterwards should not count on them being unchanged.
void CPrivateImageEngine::SectMask(const CLayerID& id, CPixelEngine* source) {
  CImageLayer* image = AsImageLayer(WalkLayers(id));
  if (!image) return;
  image->SectMask(source);
  MarkComposite(*this, *image);
}

TImageEngineError CPrivateImageEngine::AdaptLayerMask(const CLayerID& id, TMaskAdapter adapter) {
  CImageLayer* image = AsImageLayer(WalkLayers(id));
  if (!image) return kIEUnknownLayer;
  // The layer is told the engine's current mode, so after a mode change the adapter works with the
  // new one.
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
  // The two failures differ: an unknown id counts as linked, while a layer that exists but is not
  // an image layer counts as not linked. This is why the lookup and the cast are kept apart here.
  if (!layer) return true;
  const CImageLayer* image = AsImageLayer(layer);
  return image && image->IsUserMaskLinkedToLayer();
}

bool CPrivateImageEngine::IsUserMaskVisible(const CLayerID& id) const {
  // Here an unknown id and a layer of another kind both answer false, unlike the question about
  // linking above.
  const CImageLayer* image = AsImageLayer(WalkLayers(id));
  return image && image->UserMaskIsVisible();
}

// Null is the answer for an unknown id and for a layer of another kind. The method is const, but
// the pointer it gives is not, so a caller can change the matte through it; such a change does not
// pass through MarkComposite.
CMattePixelEngine* CPrivateImageEngine::GetMatte(const CLayerID& id) const {
  const CImageLayer* image = AsImageLayer(WalkLayers(id));
  return image ? image->GetMatte() : nullptr;
}

SInt32 CPrivateImageEngine::GetLayerMaskIndex(const CLayerID& id) const {
  const CImageLayer* image = AsImageLayer(WalkLayers(id));
  return image ? image->GetMatteIndex() : -1;
}

// Only the existence of the layer is tested. The answer -2 therefore does not say that the layer
// has a mask, and -1 means that the id is unknown.
ChannelID CPrivateImageEngine::GetLayerMask(const CLayerID& id) const {
  // -2 names the mask of a layer for the channel operations, whatever the kind.
  return WalkLayers(id) ? ChannelID(-2) : ChannelID(-1);
}

// ---- Adjustment and fill settings ----

void CPrivateImageEngine::PrivateSetLayerBrightnessAndContrast(const CLayerID& id, SInt32 brightness,
                                                               SInt32 contrast) {
  const char* f = "PrivateSetLayerBrightnessAndContrast";
  // The values are checked before the layer is looked up. A brightness of 101 throws even for an
  // unknown id, while 100 with an unknown id returns quietly. Both limits, -100 and 100, are
  // accepted.
  if (brightness < -100 || brightness > 100) throw CLoggingException(f, "brightness value out of range");
  if (contrast < -100 || contrast > 100) throw CLoggingException(f, "contrast value out of range");
  CImageLayer* image = CheckSettingsLayer(WalkLayers(id), {f, Kind::kAdjustment, 8, "non-image layer",
                                                           "not an adjustment layer",
                                                           "not a brightness adjustment layer"});
  if (!image) return;
  // The narrowing to SInt16 loses nothing, because both values were held to -100 to 100 above.
  KindOf<CBrightnessAdjustmentLayer>(*image, f).SetBrightnessAndContrast(SInt16(brightness), SInt16(contrast));
  MarkComposite(*this, *image);
}

void CPrivateImageEngine::GetLayerBrightnessAndContrast(const CLayerID& id, SInt32& brightness,
                                                        SInt32& contrast) const {
  const char* f = "GetLayerBrightnessAndContrast";
  const CImageLayer* image = CheckSettingsLayer(WalkLayers(id), {f, Kind::kAdjustment, 8, "non-image layer",
                                                                 "not an adjustment layer",
                                                                 "not a brightness adjustment layer"});
  // For an unknown id both references keep what they held, so the caller should set them
  // beforehand. A layer of the wrong kind throws instead.
  if (!image) return;
  const auto& layer = KindOf<CBrightnessAdjustmentLayer>(*image, f);
  brightness = layer.GetBrightness();
  contrast = layer.GetContrast();
}

void CPrivateImageEngine::PrivateSetLayerPosterization(const CLayerID& id, unsigned char levels) {
  const char* f = "PrivateSetLayerPosterization";
  CImageLayer* image = CheckSettingsLayer(WalkLayers(id), {f, Kind::kAdjustment, 6, "non-image layer",
                                                           "not an adjustment layer",
                                                           "not a posterization adjustment layer"});
  if (!image) return;
  // The value is passed on as it came; this function sets no limits on it beyond those of an
  // unsigned char, 0 to 255.
  KindOf<CPosterizeAdjustmentLayer>(*image, f).SetPosterization(levels);
  MarkComposite(*this, *image);
}

unsigned char CPrivateImageEngine::GetLayerPosterization(const CLayerID& id) const {
  const char* f = "GetLayerPosterization";
  const CImageLayer* image = CheckSettingsLayer(WalkLayers(id), {f, Kind::kAdjustment, 6, "non-image layer",
                                                                 "not an adjustment layer",
                                                                 "not a posterization adjustment layer"});
  // 0 stands for an unknown id, since a layer of the wrong kind or type has thrown by now.
  return image ? KindOf<CPosterizeAdjustmentLayer>(*image, f).GetPosterization() : 0;
}

void CPrivateImageEngine::PrivateSetLayerThreshhold(const CLayerID& id, unsigned char level) {
  const char* f = "PrivateSetLayerThreshhold";
  CImageLayer* image = CheckSettingsLayer(WalkLayers(id), {f, Kind::kAdjustment, 7, "non-image layer",
                                                           "not an adjustment layer",
                                                           "Not a Threshhold adjustment layer"});
  if (!image) return;
  // Reached only when the layer has type 7; KindOf then checks the class as well before the level
  // is stored.
  KindOf<CThreshholdAdjustmentLayer>(*image, f).SetThreshhold(level);
  MarkComposite(*this, *image);
}

unsigned char CPrivateImageEngine::GetLayerThreshhold(const CLayerID& id) const {
  const char* f = "GetLayerThreshhold";
  const CImageLayer* image = CheckSettingsLayer(WalkLayers(id), {f, Kind::kAdjustment, 7, "non-image layer",
                                                                 "not an adjustment layer",
                                                                 "not a Threshhold adjustment layer"});
  // An unknown id gives 0, which cannot be told from a layer whose threshold is 0; a caller that
  // needs the difference must check the id first.
  return image ? KindOf<CThreshholdAdjustmentLayer>(*image, f).GetThreshhold() : 0;
}

void CPrivateImageEngine::PrivateSetLayerPatternScale(const CLayerID& id, double scale) {
  const char* f = "PrivateSetLayerPatternScale";
  // Fill layers go through the same three checks as adjustment layers, but with kDynamicFill: a
  // layer that is no dynamic fill is refused by notKind before its type is compared with 12.
  CImageLayer* image = CheckSettingsLayer(WalkLayers(id), {f, Kind::kDynamicFill, 12, "non-image layer",
                                                           "not a dynamic fill layer",
                                                           "not a pattern dynamic fill layer"});
  if (!image) return;
  KindOf<CPatternAdjustmentLayer>(*image, f).SetScale(scale);
  MarkComposite(*this, *image);
}

double CPrivateImageEngine::GetLayerPatternScale(const CLayerID& id) const {
  const char* f = "GetLayerPatternScale";
  const CImageLayer* image = CheckSettingsLayer(WalkLayers(id), {f, Kind::kDynamicFill, 12, "non-image layer",
                                                                 "not an dynamic layer",
                                                                 "not a pattern dynamic fill layer"});
  // 0.0 marks an unknown id, so test for it before dividing by the scale.
  return image ? KindOf<CPatternAdjustmentLayer>(*image, f).GetScale() : 0.0;
}

void CPrivateImageEngine::PrivateSetLayerSolidColorInk(const CLayerID& id, const Ink& ink) {
  const char* f = "PrivateSetLayerSolidColorInk";
  CImageLayer* image = CheckSettingsLayer(WalkLayers(id), {f, Kind::kDynamicFill, 14, "non-image layer",
                                                           "not an dynamic layer", "not a dynamic fill layer"});
  if (!image) return;
  // The ink is given by const reference and the composite is marked afterwards, so the mark is
  // made when the layer already holds the new ink.
  KindOf<CSolidColourLayer>(*image, f).SetInk(ink);
  MarkComposite(*this, *image);
}

void CPrivateImageEngine::GetLayerSolidColorInk(const CLayerID& id, Ink& ink) const {
  const char* f = "GetLayerSolidColorInk";
  const CImageLayer* image = CheckSettingsLayer(WalkLayers(id), {f, Kind::kDynamicFill, 14, "non-image layer",
                                                                 "not an dynamic layer",
                                                                 "not a solid colour dynamic fill layer"});
  // An unknown id leaves the caller's ink as it was, with no sign of it.
  if (image) KindOf<CSolidColourLayer>(*image, f).GetInk(ink);
}

// One setter and getter pair of a settings record kept by a layer kind.
#define KELVANE_SETTINGS_PAIR(Setter, Getter, Value, KindClass, Set, Get, FillKind, Type, NotKindSet, NotKindGet,  \
                              OtherSet, OtherGet, NotImageSet, NotImageGet)                                    \
  void CPrivateImageEngine::Private##Setter(const CLayerID& id, Value value) {                                 \
    const char* f = "Private" #Setter;                                                                          \
    CImageLayer* image =                                                                                        \
        CheckSettingsLayer(WalkLayers(id), {f, FillKind, Type, NotImageSet, NotKindSet, OtherSet});             \
    if (!image) return;                                                                                         \
    KindOf<KindClass>(*image, f).Set(value);                                                                    \
    MarkComposite(*this, *image);                                                                               \
  }                                                                                                             \
  void CPrivateImageEngine::Getter(const CLayerID& id, Value##Out value) const {                                \
    const char* f = #Getter;                                                                                    \
    const CImageLayer* image =                                                                                  \
        CheckSettingsLayer(WalkLayers(id), {f, FillKind, Type, NotImageGet, NotKindGet, OtherGet});             \
    if (image) KindOf<KindClass>(*image, f).Get(value);                                                         \
  }                                                                                                             \
  void CImageEngine::Setter(const CLayerID& id, Value value) {                                                  \
    CEngineGuard guard(this);                                                                                   \
    Private##Setter(id, value);                                                                                 \
  }

using ColourBalanceIn = const ColourBalance&;
using ColourBalanceInOut = ColourBalance&;
using MixingIn = const mixingValues&;
using MixingInOut = mixingValues&;
using SelectiveIn = const selectiveColour&;
using SelectiveInOut = selectiveColour&;
using CurvesIn = const CurveMap&;
using CurvesInOut = CurveMap&;
using GradientIn = const PSGradientInfo&;
using GradientInOut = PSGradientInfo&;
using LevelsIn = levelRecordArray*;
using LevelsInOut = levelRecordArray*;

// Each use defines three functions; this one gives PrivateSetLayerColorBalance,
// GetLayerColorBalance and the guarded CImageEngine::SetLayerColorBalance. The getter's parameter
// type is made by pasting Out to the value's name, ColourBalanceIn becoming ColourBalanceInOut, so
// a new record needs both aliases. The six texts come in pairs, setter then getter: wrong kind,
// wrong type, not an image layer. That is not the order of SettingsRefusals, where the image text
// is first; the macro rearranges them.
KELVANE_SETTINGS_PAIR(SetLayerColorBalance, GetLayerColorBalance, ColourBalanceIn, CColourBalanceAdjustmentLayer,
                      SetColourBalance, GetColourBalance, Kind::kAdjustment, 10, "not an adjustment layer",
                      "not an adjustment layer", "not a colour balance adjustment layer",
                      "not a colour balance adjustment layer", "non-image layer", "non-image layer")
KELVANE_SETTINGS_PAIR(SetLayerMixingValues, GetLayerMixingValues, MixingIn, CColourMixingAdjustmentLayer,
                      SetMixingValues, GetMixingValues, Kind::kAdjustment, 9, "not an adjustment layer",
                      "not an adjustment layer", "not a mixing adjustment layer", "not a mixing adjustment layer",
                      "non-image layer", "non-image layer")
KELVANE_SETTINGS_PAIR(SetLayerSelectiveColors, GetLayerSelectiveColors, SelectiveIn,
                      CSelectiveColourAdjustmentLayer, SetSelectiveColors, GetSelectiveColors, Kind::kAdjustment, 11,
                      "not an adjustment layer", "not an adjustment layer",
                      "not a Selective Colour adjustment layer", "not a Selective Colour adjustment layer",
                      "non-image layer", "non-image layer")
KELVANE_SETTINGS_PAIR(SetLayerLevels, GetLayerLevels, LevelsIn, CLevelAdjustmentLayer, SetLevels, GetLevels,
                      Kind::kAdjustment, 3, "not an adjustment layer", "not an adjustment layer",
                      "not a Levels adjustment layer", "not a Levels adjustment layer", "non-image layer",
                      "non-image layer")
KELVANE_SETTINGS_PAIR(SetLayerCurves, GetLayerCurves, CurvesIn, CCurveAdjustmentLayer, SetCurves, GetCurves,
                      Kind::kAdjustment, 4, "not an adjustment layer", "not an adjustment layer",
                      "not a curves adjustment layer", "not a Curves adjustment layer", "non-image layer",
                      "non-image layer")
KELVANE_SETTINGS_PAIR(SetLayerGradientInfo, GetLayerGradientInfo, GradientIn, CGradientAdjustmentLayer,
                      SetGradientInfo, GetGradientInfo, Kind::kDynamicFill, 13, "not an adjustment layer",
                      "this is not an adjustment layer", "not a gradient dynamic fill layer",
                      "not a gradient dynamic fill layer", "non-image layer", "Called on non-image layer")
#undef KELVANE_SETTINGS_PAIR

void CPrivateImageEngine::PrivateSetLayerPatternInfo(const CLayerID& id, const PSPatternInfo& info) {
  const char* f = "PrivateSetLayerPatternInfo";
  CImageLayer* image = CheckSettingsLayer(WalkLayers(id), {f, Kind::kDynamicFill, 12, "non-image layer",
                                                           "this is not an adjustment layer",
                                                           "not a pattern adjustment layer"});
  if (!image) return;
  // Pattern info and pattern scale are kept by the same class under the same type, 12, so a layer
  // accepted by one pair of operations is accepted by the other.
  KindOf<CPatternAdjustmentLayer>(*image, f).SetPatternInfo(info);
  MarkComposite(*this, *image);
}

void CPrivateImageEngine::GetLayerPatternInfo(const CLayerID& id, PSPatternInfo& info) const {
  const char* f = "GetLayerPatternInfo";
  const CImageLayer* image = CheckSettingsLayer(FindLayer(id), {f, Kind::kDynamicFill, 12, "called on non-image layer",
                                                                "this is not an adjustment layer",
                                                                "not a pattern adjustment layer"});
  // As with the other records, an unknown id leaves info untouched, while a layer that fails a
  // check throws.
  if (image) KindOf<CPatternAdjustmentLayer>(*image, f).GetPatternInfo(info);
}

void CImageEngine::SetLayerPatternInfo(const CLayerID& id, const PSPatternInfo& info) {
  CEngineGuard guard(this);
  PrivateSetLayerPatternInfo(id, info);
}

namespace {
// The quiet counterpart of CheckSettingsLayer for type 2: an unknown id, another kind, another
// type and another class all give null and nothing is thrown. The hue and saturation operations
// turn that null into false.
CHueAdjustmentLayer* HueLayer(CLayer* layer) {
  CImageLayer* image = AsImageLayer(layer);
  if (!image || !image->IsAdjustmentLayer() || AdjustmentTypeOf(*image) != 2) return nullptr;
  return dynamic_cast<CHueAdjustmentLayer*>(image);
}
}  // namespace

bool CPrivateImageEngine::PrivateSetLayerHueSaturationAdjustment(const CLayerID& id, const CHueSettings& settings) {
  CHueAdjustmentLayer* layer = HueLayer(FindLayer(id));
  if (!layer) return false;
  try {
    // A CException raised by the layer becomes false, the same answer as for a wrong layer;
    // exceptions of other types still reach the caller. The early return skips MarkComposite, so
    // refused settings do not mark the composite.
    layer->SetSettings(settings);
  } catch (const CException&) {
    return false;
  }
  MarkComposite(*this, *layer);
  return true;
}

bool CPrivateImageEngine::GetLayerHueSaturationAdjustment(const CLayerID& id, CHueSettings& settings) const {
  CHueAdjustmentLayer* layer = HueLayer(FindLayer(id));
  if (!layer) return false;
  // Written only when the answer is true; after false the caller's settings are as they were.
  layer->GetSettings(settings);
  return true;
}

bool CImageEngine::SetLayerHueSaturationAdjustment(const CLayerID& id, const CHueSettings& settings) {
  CEngineGuard guard(this);
  return PrivateSetLayerHueSaturationAdjustment(id, settings);
}

// ---- Guarded public forms ----

SInt32 CImageEngine::ReplaceMatte(const CLayerID& id, const CPixelEngine* source) {
  // Checked before the guard is taken, so an unsuitable source is refused without entering the
  // engine.
  RequireGreySource("ReplaceMatte", source);
  // The guard is a local object and lives until the function returns or throws, so the whole
  // private operation runs within it. The private forms take no guard themselves; code that
  // already holds one can call them directly.
  CEngineGuard guard(this);
  return PrivateReplaceMatte(id, source);
}

TImageEngineError CImageEngine::ApplyMaskToMatte(const CLayerID& id, const CPixelEngine* source,
                                                 TPixelBooleanOperation op) {
  RequireGreySource("ApplyMaskToMatte", source);
  CEngineGuard guard(this);
  // The source has passed the greyscale check by now; what can still fail is the layer, and that
  // comes back as a code.
  return PrivateApplyMaskToMatte(id, source, op);
}

TImageEngineError CImageEngine::ReplaceMatteIntersection(const CLayerID& id, const CPixelEngine* source) {
  CEngineGuard guard(this);
  return PrivateReplaceMatteIntersection(id, source);
}

void CImageEngine::ShowLayerUserMask(const CLayerID& id, bool show) {
  CEngineGuard guard(this);
  // The class name is needed: a plain ShowLayerUserMask would find this same function again and
  // recurse without end. The other forms avoid this by the Private prefix.
  CPrivateImageEngine::ShowLayerUserMask(id, show);
}

void CImageEngine::SetLayerBrightnessAndContrast(const CLayerID& id, SInt32 brightness, SInt32 contrast) {
  CEngineGuard guard(this);
  // The range checks are in the private form, so callers inside the engine get them too. An
  // exception from there passes through this function and the guard is destroyed on the way out.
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
  // 0 covers an unknown id, a layer of another kind and an image layer that does not call itself
  // an adjustment layer. The flag is asked before the number, so a layer whose flag is false
  // answers 0 even if its class keeps a type such as 12.
  const CImageLayer* image = AsImageLayer(ConstFindImageLayer(id));
  if (!image || !image->IsAdjustmentLayer()) return 0;
  return AdjustmentTypeOf(*image);
}
