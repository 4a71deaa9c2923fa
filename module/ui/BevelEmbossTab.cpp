// The bevel and emboss tab of the effects dialog.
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
constexpr SInt32 kBevelTitle = 6;
constexpr SInt32 kSliderReleased = 1001;
// The depth shown is cut to this (1000 %); the stored depth is kept.
constexpr SInt32 kMaxShownDepth = 1000;

const ColorAccess kHighlightColor = {
    [](CLayerEffectsCollection& e, CColorInfo& c) { return e.GetBevelHilightBlendColor(c); },
    [](CLayerEffectsCollection& e, const CColorInfo& c) { return e.SetBevelHilightBlendColor(c); },
};
const ColorAccess kShadowColor = {
    [](CLayerEffectsCollection& e, CColorInfo& c) { return e.GetBevelShadowBlendColor(c); },
    [](CLayerEffectsCollection& e, const CColorInfo& c) { return e.SetBevelShadowBlendColor(c); },
};

bool IsOneOf(SInt32 id, std::initializer_list<SInt32> ids) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Selects the host colour of that id in a colour pop-up, when the host has it.
void PreselectColor(CDialogRef& tab, SInt32 popUp, SInt16 colourID) {
  SInt16 index = 0;
  if (!qzutil::GetColorIndex(qzutil::GetColorNameFromColorID(colourID), &index)) return;
  if (CDialogItemRef* item = tab.GetItem(popUp)) item->SetValue(SInt32(index) + 1);
}

}  // namespace

BevelEmbossTabDialog::BevelEmbossTabDialog(OpaqueWindowPtr* window) : EffectsTabDialog(window) {}
BevelEmbossTabDialog::BevelEmbossTabDialog(LStream* stream) : EffectsTabDialog(stream) {}
BevelEmbossTabDialog::~BevelEmbossTabDialog() = default;

CFrame* BevelEmbossTabDialog::GetPanelFrame() { return dynamic_cast<CFrame*>(GetItem(kFrameItem)); }

void BevelEmbossTabDialog::InitSelf() {
  EffectsTabDialog::InitSelf();
  KelvaneObj* obj = KelvaneObj::GetKelvaneObj();
  SetTitle(obj != nullptr ? obj->GetStringByIndex(kTitleStrings, kBevelTitle) : std::string());
  mHighlightCustom.mShown = false;
  mShadowCustom.mShown = false;
  for (SInt32 label : {6, 10, 14, 15, 19, 23, 24, 26, 31, 34}) SetFont(*this, label, kYORMSmallBoldFont);
  const PixelMode mode = mController->GetPixelMode();
  SetUpBlendPopUp(*this, kHighlightBlendItem, mode);
  SetUpField(*this, kHighlightOpacityField, kTextEditUnitRounded, 0, 1);
  MakeSlider(*this, kHighlightOpacitySlider, 0, 100, 100);
  SetUpColorPopUp(*this, kHighlightColorItem);
  PreselectColor(*this, kHighlightColorItem, 0);
  SetUpField(*this, kHighlightShadeField, kTextEditUnitRounded, 0, 1);
  MakeSlider(*this, kHighlightShadeSlider, 0, 100, 100);
  SetUpBlendPopUp(*this, kShadowBlendItem, mode);
  SetUpField(*this, kShadowOpacityField, kTextEditUnitRounded, 0, 1);
  MakeSlider(*this, kShadowOpacitySlider, 0, 100, 100);
  SetUpColorPopUp(*this, kShadowColorItem);
  PreselectColor(*this, kShadowColorItem, 1);
  SetUpField(*this, kShadowShadeField, kTextEditUnitRounded, 0, 1);
  MakeSlider(*this, kShadowShadeSlider, 0, 100, 100);
  Listen(*this, kStyleItem);
  SetFont(*this, kStyleItem, kYORMSmallSystemFont);
  for (SInt32 radio : {SInt32(kUpItem), SInt32(kDownItem)}) {
    SetFont(*this, radio, kYORMSmallSystemFont);
    if (CDialogItemRef* item = GetItem(radio)) mRadioGroup.AddRadio(item);
  }
  SetUpField(*this, kDepthField, kTextEditUnitRounded, 0.01, 10);
  MakeSlider(*this, kDepthSlider, 1, 1000, 0);
  MakeDial(*this, kDialItem);
  SetUpField(*this, kAngleField, 105, -360, 360);
  SetUpField(*this, kSizeField, 100, 1, 250);
  MakeSlider(*this, kSizeSlider, 1, 250, 0);
  SetFont(*this, kFrameItem, kYORMSmallBoldFont);
  InitSettings();
}

void BevelEmbossTabDialog::InitSettings() {
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s != nullptr && x != nullptr) {
    const PixelMode mode = PreferencesPixelMode();
    bool on = false;
    x->IsBevelEnabled(on);
    if (CDialogItemRef* enable = GetItem(kEnableItem)) enable->SetValue(on ? 1 : 0);
    EnablePanelItems(on);
    const double highlightShade = s->GetBevelHighlightColorShade();
    LoadColor(*this, kHighlightColorItem, s->GetBevelHighlightColorName(), highlightShade, mHighlightCustom, *x,
              kHighlightColor, mode);
    ShowPair(*this, kHighlightShadeField, kHighlightShadeSlider, highlightShade,
             tolong(std::trunc(100 * highlightShade)));
    const double shadowShade = s->GetBevelShadowColorShade();
    LoadColor(*this, kShadowColorItem, s->GetBevelShadowColorName(), shadowShade, mShadowCustom, *x, kShadowColor,
              mode);
    ShowPair(*this, kShadowShadeField, kShadowShadeSlider, shadowShade, tolong(std::trunc(100 * shadowShade)));
    TBlendMode blend = TBlendMode(0);
    x->GetBevelHilightBlendMode(blend);
    SelectBlendItem(*this, kHighlightBlendItem, blend);
    x->GetBevelShadowBlendMode(blend);
    SelectBlendItem(*this, kShadowBlendItem, blend);
    SInt32 opacity = 0;
    x->GetBevelHilightOpacity(opacity);
    ShowPair(*this, kHighlightOpacityField, kHighlightOpacitySlider, opacity / 100.0, opacity);
    opacity = 0;
    x->GetBevelShadowOpacity(opacity);
    ShowPair(*this, kShadowOpacityField, kShadowOpacitySlider, opacity / 100.0, opacity);
    const double size = AdjustValueForUI(s->GetBevelBlur());
    ShowPair(*this, kSizeField, kSizeSlider, size, tolong(std::trunc(size)));
    SInt32 depth = 0;
    x->GetBevelDepth(depth);
    const SInt32 shownDepth = std::min(depth, kMaxShownDepth);
    ShowPair(*this, kDepthField, kDepthSlider, shownDepth / 100.0, shownDepth);
    bool inverted = false;
    x->IsBevelInverted(inverted);
    mRadioGroup.SetCurrentRadioID(inverted ? kDownItem : kUpItem);
    double angle = 0;
    x->GetBevelAngle(angle);
    if (CDialogItemRef* dial = GetItem(kDialItem)) dial->SetValue(DialValue(angle));
    if (auto* field = dynamic_cast<CTextEdit*>(GetItem(kAngleField))) field->SetTextValue(FieldAngle(angle));
    TBevelStyle style = kInnerBevel;
    x->GetBevelStyle(style);
    if (CDialogItemRef* popUp = GetItem(kStyleItem)) popUp->SetValue(SInt32(style));
    Listen(*this, kUpItem);
    Listen(*this, kDownItem);
    x->EnableBevel(on);
  }
  EffectsTabDialog::InitSettings();
}

void BevelEmbossTabDialog::Apply(SInt32 item) {
  if (!IsEditItemInRange(item)) return;
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s == nullptr || x == nullptr) return;
  const PixelMode mode = PreferencesPixelMode();
  switch (item) {
    case kHighlightBlendItem:
    case kShadowBlendItem: {
      TBlendMode chosen = TBlendMode(0), current = TBlendMode(0);
      if (!BlendOfItem(ItemValue(*this, item), chosen)) return;
      if (item == kHighlightBlendItem) x->GetBevelHilightBlendMode(current);
      else x->GetBevelShadowBlendMode(current);
      if (chosen == current) return;
      if (item == kHighlightBlendItem) x->SetBevelHilightBlendMode(chosen);
      else x->SetBevelShadowBlendMode(chosen);
      break;
    }
    case kHighlightOpacityField:
    case kHighlightOpacitySlider:
      x->SetBevelHilightOpacity(
          tolong(100 * PairValue(*this, item, kHighlightOpacityField, kHighlightOpacitySlider, 100)));
      break;
    case kShadowOpacityField:
    case kShadowOpacitySlider:
      x->SetBevelShadowOpacity(tolong(100 * PairValue(*this, item, kShadowOpacityField, kShadowOpacitySlider, 100)));
      break;
    case kHighlightColorItem: {
      std::string name;
      if (!ChooseColor(*this, item, mHighlightCustom, name)) return;
      s->SetBevelHighlightColorName(name);
      CColorInfo c;
      GetColorInfo(name, s->GetBevelHighlightColorShade(), &c, mode);
      x->SetBevelHilightBlendColor(c);
      EnablePanelItem(kHighlightShadeField, true);
      EnablePanelItem(kHighlightShadeSlider, true);
      break;
    }
    case kShadowColorItem: {
      std::string name;
      if (!ChooseColor(*this, item, mShadowCustom, name)) return;
      s->SetBevelShadowColorName(name);
      CColorInfo c;
      GetColorInfo(name, s->GetBevelShadowColorShade(), &c, mode);
      x->SetBevelShadowBlendColor(c);
      EnablePanelItem(kShadowShadeField, true);
      EnablePanelItem(kShadowShadeSlider, true);
      break;
    }
    case kHighlightShadeField:
    case kHighlightShadeSlider: {
      const double f = PairValue(*this, item, kHighlightShadeField, kHighlightShadeSlider, 100);
      s->SetBevelHighlightColorShade(f);
      ShadeColor(s->GetBevelHighlightColorName(), f, mHighlightCustom, *x, kHighlightColor, mode);
      break;
    }
    case kShadowShadeField:
    case kShadowShadeSlider: {
      const double f = PairValue(*this, item, kShadowShadeField, kShadowShadeSlider, 100);
      s->SetBevelShadowColorShade(f);
      ShadeColor(s->GetBevelShadowColorName(), f, mShadowCustom, *x, kShadowColor, mode);
      break;
    }
    case kStyleItem: {
      const SInt32 v = ItemValue(*this, kStyleItem);
      TBevelStyle current = kInnerBevel;
      x->GetBevelStyle(current);
      if (v == SInt32(current) || v < kOuterBevel || v > kStrokeEmboss) return;
      x->SetBevelStyle(TBevelStyle(v));
      break;
    }
    case kUpItem: x->InvertBevel(false); break;
    case kDownItem: x->InvertBevel(true); break;
    case kDepthField:
    case kDepthSlider: x->SetBevelDepth(tolong(100 * PairValue(*this, item, kDepthField, kDepthSlider, 100))); break;
    case kDialItem: {
      const double a = 360.0 - double(ItemValue(*this, kDialItem));
      const SInt32 shown = FieldAngle(a);
      if (auto* field = dynamic_cast<CTextEdit*>(GetItem(kAngleField))) {
        double v = 0;
        if (!field->GetTextValue(v) || v != double(shown)) field->SetTextValue(shown);
      }
      x->SetBevelAngle(double(tolong(a)));
      break;
    }
    case kAngleField: {
      double v = 0;
      if (auto* field = dynamic_cast<CTextEdit*>(GetItem(kAngleField))) field->GetTextValue(v);
      if (v < 0) v += 360;
      double d = 360 - v;
      if (d > 180) d -= 360;
      if (CDialogItemRef* dial = GetItem(kDialItem)) dial->SetValue(tolong(std::trunc(d)));
      Apply(kDialItem);
      x->SetBevelAngle(double(tolong(v)));
      break;
    }
    case kSizeField:
    case kSizeSlider: s->SetBevelBlur(NormalizeValue(PairValue(*this, item, kSizeField, kSizeSlider, 1))); break;
    default: return;
  }
  ApplyEffects(*s);
}

void BevelEmbossTabDialog::ActivateEffect(bool on) {
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s == nullptr || x == nullptr) return;
  x->EnableBevel(on);
  if (on) InitSettings();
  EnablePanelItems(on);
  ApplyWithCanvasFlag(*s);
}

void BevelEmbossTabDialog::EnablePanelItem(SInt32 id, bool on) {
  const CEffectSettings* s = GetEffectSettings();
  if (on && s != nullptr && (id == kHighlightShadeField || id == kHighlightShadeSlider)) {
    EffectsTabDialog::EnablePanelItem(id, ShadeChangeable(s->GetBevelHighlightColorName()));
    return;
  }
  if (on && s != nullptr && (id == kShadowShadeField || id == kShadowShadeSlider)) {
    EffectsTabDialog::EnablePanelItem(id, ShadeChangeable(s->GetBevelShadowColorName()));
    return;
  }
  EffectsTabDialog::EnablePanelItem(id, on);
}

void BevelEmbossTabDialog::ListenToMessage(SInt32 message, void* parameter) {
  const SInt32 id = SenderID(*this, parameter);
  if (message == kYORMItemHitMessage && id != 0) {
    if (IsOneOf(id, {kHighlightBlendItem, kHighlightOpacitySlider, kHighlightColorItem, kHighlightShadeSlider,
                     kShadowBlendItem, kShadowOpacitySlider, kShadowColorItem, kShadowShadeSlider, kDepthSlider,
                     kDialItem, kSizeSlider}))
      Apply(id);
    else if (IsOneOf(id, {kHighlightOpacityField, kHighlightShadeField, kShadowOpacityField, kShadowShadeField,
                          kDepthField}) &&
             NotTyping(*this, id))
      Apply(id);
    else if (IsOneOf(id, {kAngleField, kSizeField}) && NotTyping(*this, id))
      ApplyItemWithCanvasFlag(id);
    else if (IsOneOf(id, {kStyleItem, kUpItem, kDownItem}))
      ApplyItemWithCanvasFlag(id);
  } else if (message == kSliderReleased && IsOneOf(id, {kDialItem, kSizeSlider})) {
    ApplyItemWithCanvasFlag(id);
  }
  EffectsTabDialog::ListenToMessage(message, parameter);
}
