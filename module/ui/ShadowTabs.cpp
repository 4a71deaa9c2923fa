// The outer and inner shadow tabs of the effects dialog.
#include <algorithm>
#include <cmath>

#include "colour/HostColours.h"
#include "compositing/CLayerEffectsCollection.h"
#include "controls/CTextEdit.h"
#include "CFrame/CFrame.h"
#include "foundation/Utilities.h"
#include "host/QZColours.h"
#include "module/KelvaneObj.h"
#include "module/controller/CPageItemIEController.h"
#include "module/styles/CEffectSettings.h"
#include "module/ui/EffectTabs.h"
#include "module/ui/EffectsDialogBoss.h"

using namespace effecttabs;

namespace {

constexpr SInt32 kTitleStrings = 20200;
constexpr SInt32 kOuterShadowTitle = 2;
constexpr SInt32 kInnerShadowTitle = 3;
constexpr SInt32 kSliderReleased = 1001;

std::string TabTitle(SInt32 index) {
  KelvaneObj* obj = KelvaneObj::GetKelvaneObj();
  return obj != nullptr ? obj->GetStringByIndex(kTitleStrings, index) : std::string();
}

const ColorAccess kOuterShadowColor = {
    [](CLayerEffectsCollection& e, CColorInfo& c) { return e.GetOuterShadowBlendColor(c); },
    [](CLayerEffectsCollection& e, const CColorInfo& c) { return e.SetOuterShadowBlendColor(c); },
};
const ColorAccess kInnerShadowColor = {
    [](CLayerEffectsCollection& e, CColorInfo& c) { return e.GetInnerShadowBlendColor(c); },
    [](CLayerEffectsCollection& e, const CColorInfo& c) { return e.SetInnerShadowBlendColor(c); },
};

// The longest dragged distance in preview pixels: the one the distance
// field shows as its largest value.
double MaxDragDistance() { return EffectsTabDialog::NormalizeValue(EffectsTabDialog::kMaxDragDistance); }

// The fields, sliders and dial a drag moves, and the distance it stores.
double ShowDraggedOffset(CDialogRef& tab, SInt32 distanceField, SInt32 distanceSlider, SInt32 dial,
                         SInt32 angleField, double angle, double distance) {
  const double limit = MaxDragDistance();
  const double stored = std::fabs(std::clamp(distance, -limit, limit));
  const double shown = std::min(EffectsTabDialog::AdjustValueForUI(stored), EffectsTabDialog::kMaxDragDistance);
  ShowPair(tab, distanceField, distanceSlider, shown, tolong(std::trunc(shown)));
  if (CDialogItemRef* d = tab.GetItem(dial)) d->SetValue(DialValue(angle));
  if (auto* field = dynamic_cast<CTextEdit*>(tab.GetItem(angleField))) field->SetTextValue(FieldAngle(angle));
  return stored;
}

// The dial moved: the field follows when it shows another angle; answers
// the stored angle (360 - the dial's value).
double DialMoved(CDialogRef& tab, SInt32 dial, SInt32 angleField) {
  const double a = 360.0 - double(ItemValue(tab, dial));
  const SInt32 t = FieldAngle(a);
  if (auto* field = dynamic_cast<CTextEdit*>(tab.GetItem(angleField))) {
    double shown = 0;
    if (!field->GetTextValue(shown) || shown != double(t)) field->SetTextValue(t);
  }
  return a;
}

// The angle field changed: the dial follows; answers the typed angle made
// positive.
double AngleTyped(CDialogRef& tab, SInt32 dial, SInt32 angleField) {
  double d = 0;
  if (auto* field = dynamic_cast<CTextEdit*>(tab.GetItem(angleField))) field->GetTextValue(d);
  if (d < 0) d += 360;
  double w = 360 - d;
  if (w > 180) w -= 360;
  if (CDialogItemRef* item = tab.GetItem(dial)) item->SetValue(tolong(std::trunc(w)));
  return d;
}

bool IsOneOf(SInt32 id, std::initializer_list<SInt32> ids) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// ===========================================================================
// Outer shadow

OuterShadowTabDialog::OuterShadowTabDialog(OpaqueWindowPtr* window) : EffectsTabDialog(window) {}
OuterShadowTabDialog::OuterShadowTabDialog(LStream* stream) : EffectsTabDialog(stream) {}
OuterShadowTabDialog::~OuterShadowTabDialog() = default;

CFrame* OuterShadowTabDialog::GetPanelFrame() { return dynamic_cast<CFrame*>(GetItem(kFrameItem)); }

void OuterShadowTabDialog::InitSelf() {
  EffectsTabDialog::InitSelf();
  SetTitle(TabTitle(kOuterShadowTitle));
  mCustom.mShown = false;
  for (SInt32 label : {6, 10, 13, 17, 21, 24, 27}) SetFont(*this, label, kYORMSmallBoldFont);
  SetUpBlendPopUp(*this, kBlendItem, mController->GetPixelMode());
  SetUpField(*this, kOpacityField, kTextEditUnitRounded, 0, 1);
  MakeSlider(*this, kOpacitySlider, 0, 100, 100);
  SetUpField(*this, kSizeField, 100, 1, 250, 0);
  MakeSlider(*this, kSizeSlider, 1, 250, 0);
  SetUpField(*this, kSpreadField, kTextEditUnitRounded, 0, 1);
  MakeSlider(*this, kSpreadSlider, 0, 100, 0);
  SetUpColorPopUp(*this, kColorItem);
  SInt16 index = 0;
  if (qzutil::GetColorIndex(qzutil::GetColorNameFromColorID(1), &index))
    if (CDialogItemRef* popUp = GetItem(kColorItem)) popUp->SetValue(SInt32(index) + 1);
  SetUpField(*this, kShadeField, kTextEditUnitRounded, 0, 1);
  MakeSlider(*this, kShadeSlider, 0, 100, 100);
  SetUpField(*this, kDistanceField, 100, 0, 288, 0);
  MakeSlider(*this, kDistanceSlider, 0, 288, 0);
  MakeDial(*this, kDialItem);
  SetUpField(*this, kAngleField, 105, -360, 360);
  SetUpField(*this, kNoiseField, kTextEditUnitRounded, 0, 1);
  MakeSlider(*this, kNoiseSlider, 0, 100, 0);
  InitSettings();
  Listen(*this, kKnockOutItem);
  SetFont(*this, kKnockOutItem, kYORMSmallBoldFont);
}

void OuterShadowTabDialog::InitSettings() {
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s != nullptr && x != nullptr) {
    const PixelMode mode = PreferencesPixelMode();
    bool on = false;
    x->IsOuterShadowEnabled(on);
    if (CDialogItemRef* enable = GetItem(kEnableItem)) enable->SetValue(on ? 1 : 0);
    EnablePanelItems(on);
    const double shade = s->GetOuterShadowColorShade();
    LoadColor(*this, kColorItem, s->GetOuterShadowColorName(), shade, mCustom, *x, kOuterShadowColor, mode);
    ShowPair(*this, kShadeField, kShadeSlider, shade, tolong(std::trunc(100 * shade)));
    TBlendMode blend = TBlendMode(0);
    x->GetOuterShadowBlendMode(blend);
    SelectBlendItem(*this, kBlendItem, blend);
    SInt32 opacity = 0;
    x->GetOuterShadowOpacity(opacity);
    ShowPair(*this, kOpacityField, kOpacitySlider, opacity / 100.0, opacity);
    const double size = AdjustValueForUI(s->GetOuterShadowBlur());
    ShowPair(*this, kSizeField, kSizeSlider, size, tolong(std::trunc(size)));
    SInt32 intensity = 0;
    x->GetOuterShadowIntensity(intensity);
    const SInt32 q = intensity / 6;
    ShowPair(*this, kSpreadField, kSpreadSlider, q / 100.0, q);
    const double distance = AdjustValueForUI(s->GetOuterShadowDistance());
    ShowPair(*this, kDistanceField, kDistanceSlider, distance, tolong(std::trunc(distance)));
    double angle = 0;
    x->GetOuterShadowAngle(angle);
    if (CDialogItemRef* dial = GetItem(kDialItem)) dial->SetValue(DialValue(angle));
    if (auto* field = dynamic_cast<CTextEdit*>(GetItem(kAngleField))) field->SetTextValue(FieldAngle(angle));
    bool knocksOut = false;
    x->GetOuterShadowKnocksOut(knocksOut);
    if (CDialogItemRef* item = GetItem(kKnockOutItem)) item->SetValue(knocksOut ? 1 : 0);
    const SInt32 noise = s->GetOuterShadowNoise();
    ShowPair(*this, kNoiseField, kNoiseSlider, noise / 100.0, noise);
    x->EnableOuterShadow(on);
  }
  EffectsTabDialog::InitSettings();
}

void OuterShadowTabDialog::Apply(SInt32 item) {
  if (!IsEditItemInRange(item)) return;
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s == nullptr || x == nullptr) return;
  const PixelMode mode = PreferencesPixelMode();
  switch (item) {
    case kBlendItem: {
      TBlendMode chosen = TBlendMode(0), current = TBlendMode(0);
      if (!BlendOfItem(ItemValue(*this, kBlendItem), chosen)) return;
      x->GetOuterShadowBlendMode(current);
      if (chosen == current) return;
      x->SetOuterShadowBlendMode(chosen);
      break;
    }
    case kOpacityField:
    case kOpacitySlider:
      x->SetOuterShadowOpacity(tolong(100 * PairValue(*this, item, kOpacityField, kOpacitySlider, 100)));
      break;
    case kSizeField:
    case kSizeSlider:
      s->SetOuterShadowBlur(NormalizeValue(PairValue(*this, item, kSizeField, kSizeSlider, 1)));
      break;
    case kSpreadField:
    case kSpreadSlider:
      x->SetOuterShadowIntensity(tolong(6 * PairValue(*this, item, kSpreadField, kSpreadSlider, 100) * 100));
      break;
    case kKnockOutItem: x->SetOuterShadowKnocksOut(ItemValue(*this, kKnockOutItem) != 0); break;
    case kColorItem: {
      std::string name;
      if (!ChooseColor(*this, kColorItem, mCustom, name)) return;
      s->SetOuterShadowColorName(name);
      CColorInfo c;
      GetColorInfo(name, s->GetOuterShadowColorShade(), &c, mode);
      x->SetOuterShadowBlendColor(c);
      EnablePanelItem(kShadeField, true);
      EnablePanelItem(kShadeSlider, true);
      break;
    }
    case kShadeField:
    case kShadeSlider: {
      const double f = PairValue(*this, item, kShadeField, kShadeSlider, 100);
      s->SetOuterShadowColorShade(f);
      ShadeColor(s->GetOuterShadowColorName(), f, mCustom, *x, kOuterShadowColor, mode);
      break;
    }
    case kDistanceField:
    case kDistanceSlider:
      s->SetOuterShadowDistance(NormalizeValue(PairValue(*this, item, kDistanceField, kDistanceSlider, 1)));
      break;
    case kDialItem: x->SetOuterShadowAngle(DialMoved(*this, kDialItem, kAngleField)); break;
    case kAngleField: {
      const double d = AngleTyped(*this, kDialItem, kAngleField);
      Apply(kDialItem);
      x->SetOuterShadowAngle(d);
      break;
    }
    case kNoiseField:
    case kNoiseSlider:
      s->SetOuterShadowNoise(tolong(100 * PairValue(*this, item, kNoiseField, kNoiseSlider, 100)));
      break;
    default: return;
  }
  ApplyEffects(*s);
}

void OuterShadowTabDialog::ActivateEffect(bool on) {
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s == nullptr || x == nullptr) return;
  x->EnableOuterShadow(on);
  if (on) InitSettings();
  EnablePanelItems(on);
  ApplyWithCanvasFlag(*s);
}

void OuterShadowTabDialog::EnablePanelItem(SInt32 id, bool on) {
  const CEffectSettings* s = GetEffectSettings();
  if (on && (id == kShadeField || id == kShadeSlider) && s != nullptr) {
    EffectsTabDialog::EnablePanelItem(id, ShadeChangeable(s->GetOuterShadowColorName()));
    return;
  }
  EffectsTabDialog::EnablePanelItem(id, on);
}

void OuterShadowTabDialog::ListenToMessage(SInt32 message, void* parameter) {
  const SInt32 id = SenderID(*this, parameter);
  if (message == kYORMItemHitMessage && id != 0) {
    if (IsOneOf(id, {kBlendItem, kOpacitySlider, kSizeSlider, kSpreadSlider, kKnockOutItem, kColorItem, kShadeSlider,
                     kDistanceSlider, kDialItem, kNoiseSlider}))
      Apply(id);
    else if (IsOneOf(id, {kOpacityField, kSpreadField, kShadeField, kNoiseField}) && NotTyping(*this, id))
      Apply(id);
    else if (IsOneOf(id, {kSizeField, kDistanceField, kAngleField}) && NotTyping(*this, id))
      ApplyItemWithCanvasFlag(id);
  } else if (message == kSliderReleased && IsOneOf(id, {kSizeSlider, kDistanceSlider, kDialItem})) {
    ApplyItemWithCanvasFlag(id);
  }
  EffectsTabDialog::ListenToMessage(message, parameter);
}

void OuterShadowTabDialog::GetAngleAndDistance(const CEffectSettings& s, double& angle, double& distance) const {
  if (CLayerEffectsCollection* x = s.GetLayerEffects()) x->GetOuterShadowAngle(angle);
  distance = s.GetOuterShadowDistance();
}

bool OuterShadowTabDialog::SetAngleAndDistance(CEffectSettings& s, double angle, double distance) {
  CLayerEffectsCollection* x = s.GetLayerEffects();
  bool on = false;
  if (x == nullptr || !x->IsOuterShadowEnabled(on) || !on) return false;
  const double stored = ShowDraggedOffset(*this, kDistanceField, kDistanceSlider, kDialItem, kAngleField, angle, distance);
  s.SetOuterShadowDistance(stored);
  x->SetOuterShadowAngle(angle);
  return true;
}

// ===========================================================================
// Inner shadow

InnerShadowTabDialog::InnerShadowTabDialog(OpaqueWindowPtr* window) : EffectsTabDialog(window) {}
InnerShadowTabDialog::InnerShadowTabDialog(LStream* stream) : EffectsTabDialog(stream) {}
InnerShadowTabDialog::~InnerShadowTabDialog() = default;

CFrame* InnerShadowTabDialog::GetPanelFrame() { return dynamic_cast<CFrame*>(GetItem(kFrameItem)); }

void InnerShadowTabDialog::InitSelf() {
  EffectsTabDialog::InitSelf();
  SetTitle(TabTitle(kInnerShadowTitle));
  mCustom.mShown = false;
  for (SInt32 label : {6, 10, 13, 16, 20, 23, 26}) SetFont(*this, label, kYORMSmallBoldFont);
  SetUpBlendPopUp(*this, kBlendItem, mController->GetPixelMode());
  SetUpField(*this, kOpacityField, kTextEditUnitRounded, 0, 1);
  MakeSlider(*this, kOpacitySlider, 0, 100, 0);
  SetUpField(*this, kSizeField, 100, 1, 250, 0);
  MakeSlider(*this, kSizeSlider, 1, 250, 0);
  SetUpField(*this, kChokeField, kTextEditUnitRounded, 0, 1);
  MakeSlider(*this, kChokeSlider, 0, 100, 0);
  SetUpColorPopUp(*this, kColorItem);
  SetUpField(*this, kShadeField, kTextEditUnitRounded, 0, 1);
  MakeSlider(*this, kShadeSlider, 0, 100, 0);
  SetUpField(*this, kDistanceField, 100, 0, 288, 0);
  MakeSlider(*this, kDistanceSlider, 0, 288, 0);
  MakeDial(*this, kDialItem);
  SetUpField(*this, kAngleField, 105, -360, 360);
  SetUpField(*this, kNoiseField, kTextEditUnitRounded, 0, 1);
  MakeSlider(*this, kNoiseSlider, 0, 100, 0);
  InitSettings();
}

void InnerShadowTabDialog::InitSettings() {
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s != nullptr && x != nullptr) {
    const PixelMode mode = PreferencesPixelMode();
    bool on = false;
    x->IsInnerShadowEnabled(on);
    if (CDialogItemRef* enable = GetItem(kEnableItem)) enable->SetValue(on ? 1 : 0);
    EnablePanelItems(on);
    const double shade = s->GetInnerShadowColorShade();
    LoadColor(*this, kColorItem, s->GetInnerShadowColorName(), shade, mCustom, *x, kInnerShadowColor, mode);
    ShowPair(*this, kShadeField, kShadeSlider, shade, tolong(std::trunc(100 * shade)));
    TBlendMode blend = TBlendMode(0);
    x->GetInnerShadowBlendMode(blend);
    SelectBlendItem(*this, kBlendItem, blend);
    SInt32 opacity = 0;
    x->GetInnerShadowOpacity(opacity);
    ShowPair(*this, kOpacityField, kOpacitySlider, opacity / 100.0, opacity);
    const double size = AdjustValueForUI(s->GetInnerShadowBlur());
    ShowPair(*this, kSizeField, kSizeSlider, size, tolong(std::trunc(size)));
    SInt32 intensity = 0;
    x->GetInnerShadowIntensity(intensity);
    const SInt32 q = intensity / 6;
    ShowPair(*this, kChokeField, kChokeSlider, q / 100.0, q);
    const double distance = AdjustValueForUI(s->GetInnerShadowDistance());
    ShowPair(*this, kDistanceField, kDistanceSlider, distance, tolong(std::trunc(distance)));
    double angle = 0;
    x->GetInnerShadowAngle(angle);
    if (CDialogItemRef* dial = GetItem(kDialItem)) dial->SetValue(DialValue(angle));
    if (auto* field = dynamic_cast<CTextEdit*>(GetItem(kAngleField))) field->SetTextValue(FieldAngle(angle));
    const SInt32 noise = s->GetInnerShadowNoise();
    ShowPair(*this, kNoiseField, kNoiseSlider, noise / 100.0, noise);
    x->EnableInnerShadow(on);
  }
  EffectsTabDialog::InitSettings();
}

void InnerShadowTabDialog::Apply(SInt32 item) {
  if (!IsEditItemInRange(item)) return;
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s == nullptr || x == nullptr) return;
  const PixelMode mode = PreferencesPixelMode();
  switch (item) {
    case kBlendItem: {
      TBlendMode chosen = TBlendMode(0), current = TBlendMode(0);
      if (!BlendOfItem(ItemValue(*this, kBlendItem), chosen)) return;
      x->GetInnerShadowBlendMode(current);
      if (chosen == current) return;
      x->SetInnerShadowBlendMode(chosen);
      break;
    }
    case kOpacityField:
    case kOpacitySlider:
      x->SetInnerShadowOpacity(tolong(100 * PairValue(*this, item, kOpacityField, kOpacitySlider, 100)));
      break;
    case kSizeField:
    case kSizeSlider:
      s->SetInnerShadowBlur(NormalizeValue(PairValue(*this, item, kSizeField, kSizeSlider, 1)));
      break;
    case kChokeField:
    case kChokeSlider:
      x->SetInnerShadowIntensity(tolong(6 * PairValue(*this, item, kChokeField, kChokeSlider, 100) * 100));
      break;
    case kColorItem: {
      std::string name;
      if (!ChooseColor(*this, kColorItem, mCustom, name)) return;
      s->SetInnerShadowColorName(name);
      CColorInfo c;
      GetColorInfo(name, s->GetInnerShadowColorShade(), &c, mode);
      x->SetInnerShadowBlendColor(c);
      EnablePanelItem(kShadeField, true);
      EnablePanelItem(kShadeSlider, true);
      break;
    }
    case kShadeField:
    case kShadeSlider: {
      const double f = PairValue(*this, item, kShadeField, kShadeSlider, 100);
      s->SetInnerShadowColorShade(f);
      ShadeColor(s->GetInnerShadowColorName(), f, mCustom, *x, kInnerShadowColor, mode);
      break;
    }
    case kDistanceField:
    case kDistanceSlider:
      s->SetInnerShadowDistance(NormalizeValue(PairValue(*this, item, kDistanceField, kDistanceSlider, 1)));
      break;
    // The inner shadow's angle is kept in whole degrees.
    case kDialItem: x->SetInnerShadowAngle(double(tolong(DialMoved(*this, kDialItem, kAngleField)))); break;
    case kAngleField: {
      const double d = AngleTyped(*this, kDialItem, kAngleField);
      Apply(kDialItem);
      x->SetInnerShadowAngle(double(tolong(d)));
      break;
    }
    case kNoiseField:
    case kNoiseSlider:
      s->SetInnerShadowNoise(tolong(100 * PairValue(*this, item, kNoiseField, kNoiseSlider, 100)));
      break;
    default: return;
  }
  ApplyEffects(*s);
}

void InnerShadowTabDialog::ActivateEffect(bool on) {
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s == nullptr || x == nullptr) return;
  x->EnableInnerShadow(on);
  if (on) InitSettings();
  EnablePanelItems(on);
  ApplyEffects(*s);
}

void InnerShadowTabDialog::EnablePanelItem(SInt32 id, bool on) {
  const CEffectSettings* s = GetEffectSettings();
  if (on && (id == kShadeField || id == kShadeSlider) && s != nullptr) {
    EffectsTabDialog::EnablePanelItem(id, ShadeChangeable(s->GetInnerShadowColorName()));
    return;
  }
  EffectsTabDialog::EnablePanelItem(id, on);
}

void InnerShadowTabDialog::ListenToMessage(SInt32 message, void* parameter) {
  const SInt32 id = SenderID(*this, parameter);
  // The inner shadow applies without fitting the canvas, and leaves the
  // release of a slider or the dial to the base.
  if (message == kYORMItemHitMessage && id != 0) {
    if (IsOneOf(id, {kBlendItem, kOpacitySlider, kSizeSlider, kChokeSlider, kColorItem, kShadeSlider, kDistanceSlider,
                     kDialItem, kNoiseSlider}))
      Apply(id);
    else if (IsOneOf(id, {kOpacityField, kSizeField, kChokeField, kShadeField, kDistanceField, kAngleField,
                          kNoiseField}) &&
             NotTyping(*this, id))
      Apply(id);
  }
  EffectsTabDialog::ListenToMessage(message, parameter);
}

void InnerShadowTabDialog::GetAngleAndDistance(const CEffectSettings& s, double& angle, double& distance) const {
  if (CLayerEffectsCollection* x = s.GetLayerEffects()) x->GetInnerShadowAngle(angle);
  distance = s.GetInnerShadowDistance();
}

bool InnerShadowTabDialog::SetAngleAndDistance(CEffectSettings& s, double angle, double distance) {
  CLayerEffectsCollection* x = s.GetLayerEffects();
  bool on = false;
  if (x == nullptr || !x->IsInnerShadowEnabled(on) || !on) return false;
  const double stored = ShowDraggedOffset(*this, kDistanceField, kDistanceSlider, kDialItem, kAngleField, angle, distance);
  s.SetInnerShadowDistance(stored);
  x->SetInnerShadowAngle(angle);
  return true;
}
