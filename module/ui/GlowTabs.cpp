// The outer and inner glow tabs of the effects dialog.
#include <algorithm>
#include <cmath>

#include "colour/HostColours.h"
#include "compositing/CLayerEffectsCollection.h"
#include "controls/CTextEdit.h"
#include "CFrame/CFrame.h"
#include "foundation/Utilities.h"
#include "module/KelvaneObj.h"
#include "module/controller/CPageItemIEController.h"
#include "module/styles/CEffectSettings.h"
#include "module/ui/EffectTabs.h"
#include "module/ui/EffectsDialogBoss.h"

using namespace effecttabs;

namespace {

constexpr SInt32 kTitleStrings = 20200;
constexpr SInt32 kOuterGlowTitle = 4;
constexpr SInt32 kInnerGlowTitle = 5;
constexpr SInt32 kSliderReleased = 1001;

std::string TabTitle(SInt32 index) {
  KelvaneObj* obj = KelvaneObj::GetKelvaneObj();
  return obj != nullptr ? obj->GetStringByIndex(kTitleStrings, index) : std::string();
}

const ColorAccess kOuterGlowColor = {
    [](CLayerEffectsCollection& e, CColorInfo& c) { return e.GetOuterGlowBlendColor(c); },
    [](CLayerEffectsCollection& e, const CColorInfo& c) { return e.SetOuterGlowBlendColor(c); },
};
const ColorAccess kInnerGlowColor = {
    [](CLayerEffectsCollection& e, CColorInfo& c) { return e.GetInnerGlowBlendColor(c); },
    [](CLayerEffectsCollection& e, const CColorInfo& c) { return e.SetInnerGlowBlendColor(c); },
};

bool IsOneOf(SInt32 id, std::initializer_list<SInt32> ids) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Items 6 to 22 of both glow tabs.
void SetUpGlowItems(CDialogRef& tab, PixelMode mode) {
  for (SInt32 label : {6, 10, 13, 16, 20}) SetFont(tab, label, kYORMSmallBoldFont);
  SetUpBlendPopUp(tab, 7, mode);
  SetUpField(tab, 8, kTextEditUnitRounded, 0, 1);
  MakeSlider(tab, 9, 0, 100, 0);
  SetUpField(tab, 11, 100, 1, 250);
  MakeSlider(tab, 12, 1, 250, 0);
  SetUpField(tab, 14, kTextEditUnitRounded, 0, 1);
  MakeSlider(tab, 15, 0, 100, 0);
  SetUpColorPopUp(tab, 17);
  SetUpField(tab, 18, kTextEditUnitRounded, 0, 1);
  MakeSlider(tab, 19, 0, 100, 0);
  SetUpField(tab, 21, kTextEditUnitRounded, 0, 1);
  MakeSlider(tab, 22, 0, 100, 0);
}

}  // namespace

// ===========================================================================
// Outer glow

OuterGlowTabDialog::OuterGlowTabDialog(OpaqueWindowPtr* window) : EffectsTabDialog(window) {}
OuterGlowTabDialog::OuterGlowTabDialog(LStream* stream) : EffectsTabDialog(stream) {}
OuterGlowTabDialog::~OuterGlowTabDialog() = default;

CFrame* OuterGlowTabDialog::GetPanelFrame() { return dynamic_cast<CFrame*>(GetItem(kFrameItem)); }

void OuterGlowTabDialog::InitSelf() {
  EffectsTabDialog::InitSelf();
  SetTitle(TabTitle(kOuterGlowTitle));
  mCustom.mShown = false;
  SetUpGlowItems(*this, mController->GetPixelMode());
  InitSettings();
}

void OuterGlowTabDialog::InitSettings() {
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s != nullptr && x != nullptr) {
    const PixelMode mode = PreferencesPixelMode();
    bool on = false;
    x->IsOuterGlowEnabled(on);
    if (CDialogItemRef* enable = GetItem(kEnableItem)) enable->SetValue(on ? 1 : 0);
    EnablePanelItems(on);
    const double shade = s->GetOuterGlowColorShade();
    LoadColor(*this, kColorItem, s->GetOuterGlowColorName(), shade, mCustom, *x, kOuterGlowColor, mode);
    ShowPair(*this, kShadeField, kShadeSlider, shade, tolong(std::trunc(100 * shade)));
    TBlendMode blend = TBlendMode(0);
    x->GetOuterGlowBlendMode(blend);
    SelectBlendItem(*this, kBlendItem, blend);
    SInt32 opacity = 0;
    x->GetOuterGlowOpacity(opacity);
    ShowPair(*this, kOpacityField, kOpacitySlider, opacity / 100.0, opacity);
    const double size = AdjustValueForUI(s->GetOuterGlowBlur());
    ShowPair(*this, kSizeField, kSizeSlider, size, tolong(std::trunc(size)));
    SInt32 intensity = 0;
    x->GetOuterGlowIntensity(intensity);
    const SInt32 q = intensity / 6;
    ShowPair(*this, kIntensityField, kIntensitySlider, q / 100.0, q);
    const SInt32 noise = s->GetOuterGlowNoise();
    ShowPair(*this, kNoiseField, kNoiseSlider, noise / 100.0, noise);
    x->EnableOuterGlow(on);
  }
  EffectsTabDialog::InitSettings();
}

void OuterGlowTabDialog::Apply(SInt32 item) {
  if (!IsEditItemInRange(item)) return;
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s == nullptr || x == nullptr) return;
  const PixelMode mode = PreferencesPixelMode();
  switch (item) {
    case kBlendItem: {
      TBlendMode chosen = TBlendMode(0), current = TBlendMode(0);
      if (!BlendOfItem(ItemValue(*this, kBlendItem), chosen)) return;
      x->GetOuterGlowBlendMode(current);
      if (chosen == current) return;
      x->SetOuterGlowBlendMode(chosen);
      break;
    }
    case kOpacityField:
    case kOpacitySlider:
      x->SetOuterGlowOpacity(tolong(100 * PairValue(*this, item, kOpacityField, kOpacitySlider, 100)));
      break;
    case kSizeField:
    case kSizeSlider:
      s->SetOuterGlowBlur(NormalizeValue(PairValue(*this, item, kSizeField, kSizeSlider, 1)));
      break;
    case kIntensityField:
    case kIntensitySlider:
      x->SetOuterGlowIntensity(tolong(6 * PairValue(*this, item, kIntensityField, kIntensitySlider, 100) * 100));
      break;
    case kColorItem: {
      std::string name;
      if (!ChooseColor(*this, kColorItem, mCustom, name)) return;
      s->SetOuterGlowColorName(name);
      CColorInfo c;
      GetColorInfo(name, s->GetOuterGlowColorShade(), &c, mode);
      x->SetOuterGlowBlendColor(c);
      EnablePanelItem(kShadeField, true);
      EnablePanelItem(kShadeSlider, true);
      break;
    }
    case kShadeField:
    case kShadeSlider: {
      const double f = PairValue(*this, item, kShadeField, kShadeSlider, 100);
      s->SetOuterGlowColorShade(f);
      ShadeColor(s->GetOuterGlowColorName(), f, mCustom, *x, kOuterGlowColor, mode);
      break;
    }
    case kNoiseField:
    case kNoiseSlider:
      s->SetOuterGlowNoise(tolong(100 * PairValue(*this, item, kNoiseField, kNoiseSlider, 100)));
      break;
    default: return;
  }
  ApplyEffects(*s);
}

void OuterGlowTabDialog::ActivateEffect(bool on) {
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s == nullptr || x == nullptr) return;
  x->EnableOuterGlow(on);
  if (on) InitSettings();
  EnablePanelItems(on);
  ApplyWithCanvasFlag(*s);
}

void OuterGlowTabDialog::EnablePanelItem(SInt32 id, bool on) {
  const CEffectSettings* s = GetEffectSettings();
  if (on && (id == kShadeField || id == kShadeSlider) && s != nullptr) {
    EffectsTabDialog::EnablePanelItem(id, ShadeChangeable(s->GetOuterGlowColorName()));
    return;
  }
  EffectsTabDialog::EnablePanelItem(id, on);
}

void OuterGlowTabDialog::ListenToMessage(SInt32 message, void* parameter) {
  const SInt32 id = SenderID(*this, parameter);
  if (message == kYORMItemHitMessage && id != 0) {
    if (IsOneOf(id, {kBlendItem, kOpacitySlider, kSizeSlider, kIntensitySlider, kColorItem, kShadeSlider,
                     kNoiseSlider}))
      Apply(id);
    else if (IsOneOf(id, {kOpacityField, kIntensityField, kShadeField, kNoiseField}) && NotTyping(*this, id))
      Apply(id);
    else if (id == kSizeField)
      ApplyItemWithCanvasFlag(id);
  } else if (message == kSliderReleased && id == kSizeSlider) {
    ApplyItemWithCanvasFlag(id);
  }
  EffectsTabDialog::ListenToMessage(message, parameter);
}

// ===========================================================================
// Inner glow

InnerGlowTabDialog::InnerGlowTabDialog(OpaqueWindowPtr* window) : EffectsTabDialog(window) {}
InnerGlowTabDialog::InnerGlowTabDialog(LStream* stream) : EffectsTabDialog(stream) {}
InnerGlowTabDialog::~InnerGlowTabDialog() = default;

CFrame* InnerGlowTabDialog::GetPanelFrame() { return dynamic_cast<CFrame*>(GetItem(kFrameItem)); }

void InnerGlowTabDialog::InitSelf() {
  EffectsTabDialog::InitSelf();
  SetTitle(TabTitle(kInnerGlowTitle));
  mCustom.mShown = false;
  SetUpGlowItems(*this, mController->GetPixelMode());
  SetFont(*this, 23, kYORMSmallBoldFont);
  for (SInt32 radio : {SInt32(kEdgeItem), SInt32(kCentreItem)}) {
    SetFont(*this, radio, kYORMSmallSystemFont);
    if (CDialogItemRef* item = GetItem(radio)) mRadioGroup.AddRadio(item);
  }
  InitSettings();
}

void InnerGlowTabDialog::InitSettings() {
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s != nullptr && x != nullptr) {
    const PixelMode mode = PreferencesPixelMode();
    bool on = false;
    x->IsInnerGlowEnabled(on);
    if (CDialogItemRef* enable = GetItem(kEnableItem)) enable->SetValue(on ? 1 : 0);
    EnablePanelItems(on);
    const double shade = s->GetInnerGlowColorShade();
    LoadColor(*this, kColorItem, s->GetInnerGlowColorName(), shade, mCustom, *x, kInnerGlowColor, mode);
    ShowPair(*this, kShadeField, kShadeSlider, shade, tolong(std::trunc(100 * shade)));
    TBlendMode blend = TBlendMode(0);
    x->GetInnerGlowBlendMode(blend);
    SelectBlendItem(*this, kBlendItem, blend);
    SInt32 opacity = 0;
    x->GetInnerGlowOpacity(opacity);
    ShowPair(*this, kOpacityField, kOpacitySlider, opacity / 100.0, opacity);
    const double size = AdjustValueForUI(s->GetInnerGlowBlur());
    ShowPair(*this, kSizeField, kSizeSlider, size, tolong(std::trunc(size)));
    SInt32 intensity = 0;
    x->GetInnerGlowIntensity(intensity);
    const SInt32 q = intensity / 6;
    ShowPair(*this, kIntensityField, kIntensitySlider, q / 100.0, q);
    bool edge = false;
    x->GetInnerGlowEdge(edge);
    mRadioGroup.SetCurrentRadioID(edge ? kEdgeItem : kCentreItem);
    Listen(*this, kEdgeItem);
    Listen(*this, kCentreItem);
    const SInt32 noise = s->GetInnerGlowNoise();
    ShowPair(*this, kNoiseField, kNoiseSlider, noise / 100.0, noise);
    x->EnableInnerGlow(on);
  }
  EffectsTabDialog::InitSettings();
}

void InnerGlowTabDialog::Apply(SInt32 item) {
  if (!IsEditItemInRange(item)) return;
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s == nullptr || x == nullptr) return;
  const PixelMode mode = PreferencesPixelMode();
  switch (item) {
    case kBlendItem: {
      TBlendMode chosen = TBlendMode(0), current = TBlendMode(0);
      if (!BlendOfItem(ItemValue(*this, kBlendItem), chosen)) return;
      x->GetInnerGlowBlendMode(current);
      if (chosen == current) return;
      x->SetInnerGlowBlendMode(chosen);
      break;
    }
    case kOpacityField:
    case kOpacitySlider:
      x->SetInnerGlowOpacity(tolong(100 * PairValue(*this, item, kOpacityField, kOpacitySlider, 100)));
      break;
    case kSizeField:
    case kSizeSlider:
      s->SetInnerGlowBlur(NormalizeValue(PairValue(*this, item, kSizeField, kSizeSlider, 1)));
      break;
    case kIntensityField:
    case kIntensitySlider:
      x->SetInnerGlowIntensity(tolong(6 * PairValue(*this, item, kIntensityField, kIntensitySlider, 100) * 100));
      break;
    case kColorItem: {
      std::string name;
      if (!ChooseColor(*this, kColorItem, mCustom, name)) return;
      s->SetInnerGlowColorName(name);
      CColorInfo c;
      GetColorInfo(name, s->GetInnerGlowColorShade(), &c, mode);
      x->SetInnerGlowBlendColor(c);
      EnablePanelItem(kShadeField, true);
      EnablePanelItem(kShadeSlider, true);
      break;
    }
    case kShadeField:
    case kShadeSlider: {
      const double f = PairValue(*this, item, kShadeField, kShadeSlider, 100);
      s->SetInnerGlowColorShade(f);
      ShadeColor(s->GetInnerGlowColorName(), f, mCustom, *x, kInnerGlowColor, mode);
      break;
    }
    case kNoiseField:
    case kNoiseSlider:
      s->SetInnerGlowNoise(tolong(100 * PairValue(*this, item, kNoiseField, kNoiseSlider, 100)));
      break;
    case kCentreItem: x->SetInnerGlowEdge(false); break;
    case kEdgeItem: x->SetInnerGlowEdge(true); break;
    default: return;
  }
  ApplyEffects(*s);
}

void InnerGlowTabDialog::ActivateEffect(bool on) {
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s == nullptr || x == nullptr) return;
  x->EnableInnerGlow(on);
  if (on) InitSettings();
  EnablePanelItems(on);
  ApplyEffects(*s);
}

void InnerGlowTabDialog::EnablePanelItem(SInt32 id, bool on) {
  const CEffectSettings* s = GetEffectSettings();
  if (on && (id == kShadeField || id == kShadeSlider) && s != nullptr) {
    EffectsTabDialog::EnablePanelItem(id, ShadeChangeable(s->GetInnerGlowColorName()));
    return;
  }
  EffectsTabDialog::EnablePanelItem(id, on);
}

void InnerGlowTabDialog::ListenToMessage(SInt32 message, void* parameter) {
  const SInt32 id = SenderID(*this, parameter);
  // The inner glow never fits the canvas, and leaves a slider's release to
  // the base.
  if (message == kYORMItemHitMessage && id != 0) {
    if (IsOneOf(id, {kBlendItem, kOpacitySlider, kSizeSlider, kIntensitySlider, kColorItem, kShadeSlider,
                     kNoiseSlider, kCentreItem, kEdgeItem}))
      Apply(id);
    else if (IsOneOf(id, {kOpacityField, kSizeField, kIntensityField, kShadeField, kNoiseField}) &&
             NotTyping(*this, id))
      Apply(id);
  }
  EffectsTabDialog::ListenToMessage(message, parameter);
}
