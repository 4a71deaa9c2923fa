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

// What differs between the two glows: which of the effect's settings the
// shared items read and write.
struct GlowAccess {
  const ColorAccess& colour;
  bool (*isEnabled)(CLayerEffectsCollection&, bool&);
  bool (*enable)(CLayerEffectsCollection&, bool);
  bool (*getBlend)(CLayerEffectsCollection&, TBlendMode&);
  bool (*setBlend)(CLayerEffectsCollection&, TBlendMode);
  bool (*getOpacity)(CLayerEffectsCollection&, SInt32&);
  bool (*setOpacity)(CLayerEffectsCollection&, SInt32);
  bool (*getIntensity)(CLayerEffectsCollection&, SInt32&);
  bool (*setIntensity)(CLayerEffectsCollection&, SInt32);
  std::string (*colourName)(const CEffectSettings&);
  void (*setColourName)(CEffectSettings&, const std::string&);
  double (*shade)(const CEffectSettings&);
  void (*setShade)(CEffectSettings&, double);
  double (*blur)(const CEffectSettings&);
  void (*setBlur)(CEffectSettings&, double);
  SInt32 (*noise)(const CEffectSettings&);
  void (*setNoise)(CEffectSettings&, SInt32);
};

const GlowAccess kOuterGlow = {
    kOuterGlowColor,
    [](CLayerEffectsCollection& e, bool& on) { return e.IsOuterGlowEnabled(on); },
    [](CLayerEffectsCollection& e, bool on) { return e.EnableOuterGlow(on); },
    [](CLayerEffectsCollection& e, TBlendMode& m) { return e.GetOuterGlowBlendMode(m); },
    [](CLayerEffectsCollection& e, TBlendMode m) { return e.SetOuterGlowBlendMode(m); },
    [](CLayerEffectsCollection& e, SInt32& v) { return e.GetOuterGlowOpacity(v); },
    [](CLayerEffectsCollection& e, SInt32 v) { return e.SetOuterGlowOpacity(v); },
    [](CLayerEffectsCollection& e, SInt32& v) { return e.GetOuterGlowIntensity(v); },
    [](CLayerEffectsCollection& e, SInt32 v) { return e.SetOuterGlowIntensity(v); },
    [](const CEffectSettings& s) { return s.GetOuterGlowColorName(); },
    [](CEffectSettings& s, const std::string& n) { s.SetOuterGlowColorName(n); },
    [](const CEffectSettings& s) { return s.GetOuterGlowColorShade(); },
    [](CEffectSettings& s, double f) { s.SetOuterGlowColorShade(f); },
    [](const CEffectSettings& s) { return s.GetOuterGlowBlur(); },
    [](CEffectSettings& s, double b) { s.SetOuterGlowBlur(b); },
    [](const CEffectSettings& s) { return s.GetOuterGlowNoise(); },
    [](CEffectSettings& s, SInt32 n) { s.SetOuterGlowNoise(n); },
};

const GlowAccess kInnerGlow = {
    kInnerGlowColor,
    [](CLayerEffectsCollection& e, bool& on) { return e.IsInnerGlowEnabled(on); },
    [](CLayerEffectsCollection& e, bool on) { return e.EnableInnerGlow(on); },
    [](CLayerEffectsCollection& e, TBlendMode& m) { return e.GetInnerGlowBlendMode(m); },
    [](CLayerEffectsCollection& e, TBlendMode m) { return e.SetInnerGlowBlendMode(m); },
    [](CLayerEffectsCollection& e, SInt32& v) { return e.GetInnerGlowOpacity(v); },
    [](CLayerEffectsCollection& e, SInt32 v) { return e.SetInnerGlowOpacity(v); },
    [](CLayerEffectsCollection& e, SInt32& v) { return e.GetInnerGlowIntensity(v); },
    [](CLayerEffectsCollection& e, SInt32 v) { return e.SetInnerGlowIntensity(v); },
    [](const CEffectSettings& s) { return s.GetInnerGlowColorName(); },
    [](CEffectSettings& s, const std::string& n) { s.SetInnerGlowColorName(n); },
    [](const CEffectSettings& s) { return s.GetInnerGlowColorShade(); },
    [](CEffectSettings& s, double f) { s.SetInnerGlowColorShade(f); },
    [](const CEffectSettings& s) { return s.GetInnerGlowBlur(); },
    [](CEffectSettings& s, double b) { s.SetInnerGlowBlur(b); },
    [](const CEffectSettings& s) { return s.GetInnerGlowNoise(); },
    [](CEffectSettings& s, SInt32 n) { s.SetInnerGlowNoise(n); },
};

// The items both glow tabs share carry the same numbers.
using Ids = OuterGlowTabDialog;
static_assert(SInt32(Ids::kBlendItem) == SInt32(InnerGlowTabDialog::kBlendItem) &&
                  SInt32(Ids::kOpacitySlider) == SInt32(InnerGlowTabDialog::kOpacitySlider) &&
                  SInt32(Ids::kSizeSlider) == SInt32(InnerGlowTabDialog::kSizeSlider) &&
                  SInt32(Ids::kIntensitySlider) == SInt32(InnerGlowTabDialog::kIntensitySlider) &&
                  SInt32(Ids::kColorItem) == SInt32(InnerGlowTabDialog::kColorItem) &&
                  SInt32(Ids::kShadeSlider) == SInt32(InnerGlowTabDialog::kShadeSlider) &&
                  SInt32(Ids::kNoiseSlider) == SInt32(InnerGlowTabDialog::kNoiseSlider),
              "the glow tabs share their item numbers");

// Shows the shared items from the settings; answers whether the glow is on
// (the caller's own items come between, and the glow is enabled last).
bool LoadGlow(EffectsTabDialog& tab, const GlowAccess& a, CEffectSettings& s, CLayerEffectsCollection& x,
              CustomColor& custom, PixelMode mode) {
  bool on = false;
  a.isEnabled(x, on);
  if (CDialogItemRef* enable = tab.GetItem(EffectsTabDialog::kEnableItem)) enable->SetValue(on ? 1 : 0);
  tab.EnablePanelItems(on);
  const double shade = a.shade(s);
  LoadColor(tab, Ids::kColorItem, a.colourName(s), shade, custom, x, a.colour, mode);
  ShowPair(tab, Ids::kShadeField, Ids::kShadeSlider, shade, tolong(std::trunc(100 * shade)));
  TBlendMode blend = TBlendMode(0);
  a.getBlend(x, blend);
  SelectBlendItem(tab, Ids::kBlendItem, blend);
  SInt32 opacity = 0;
  a.getOpacity(x, opacity);
  ShowPair(tab, Ids::kOpacityField, Ids::kOpacitySlider, opacity / 100.0, opacity);
  const double size = EffectsTabDialog::AdjustValueForUI(a.blur(s));
  ShowPair(tab, Ids::kSizeField, Ids::kSizeSlider, size, tolong(std::trunc(size)));
  SInt32 intensity = 0;
  a.getIntensity(x, intensity);
  const SInt32 q = intensity / 6;
  ShowPair(tab, Ids::kIntensityField, Ids::kIntensitySlider, q / 100.0, q);
  return on;
}

void LoadGlowNoise(EffectsTabDialog& tab, const GlowAccess& a, const CEffectSettings& s) {
  const SInt32 noise = a.noise(s);
  ShowPair(tab, Ids::kNoiseField, Ids::kNoiseSlider, noise / 100.0, noise);
}

enum class Applied { kNo, kYes, kNotShared };

// Writes one shared item into the settings: kNo when nothing changed,
// kNotShared for an item of the caller's own.
Applied ApplyGlowItem(EffectsTabDialog& tab, SInt32 item, const GlowAccess& a, CEffectSettings& s,
                      CLayerEffectsCollection& x, CustomColor& custom, PixelMode mode) {
  switch (item) {
    case Ids::kBlendItem: {
      TBlendMode chosen = TBlendMode(0), current = TBlendMode(0);
      if (!BlendOfItem(ItemValue(tab, Ids::kBlendItem), chosen)) return Applied::kNo;
      a.getBlend(x, current);
      if (chosen == current) return Applied::kNo;
      a.setBlend(x, chosen);
      return Applied::kYes;
    }
    case Ids::kOpacityField:
    case Ids::kOpacitySlider:
      a.setOpacity(x, tolong(100 * PairValue(tab, item, Ids::kOpacityField, Ids::kOpacitySlider, 100)));
      return Applied::kYes;
    case Ids::kSizeField:
    case Ids::kSizeSlider:
      a.setBlur(s, tab.NormalizeValue(PairValue(tab, item, Ids::kSizeField, Ids::kSizeSlider, 1)));
      return Applied::kYes;
    case Ids::kIntensityField:
    case Ids::kIntensitySlider:
      a.setIntensity(x, tolong(6 * PairValue(tab, item, Ids::kIntensityField, Ids::kIntensitySlider, 100) * 100));
      return Applied::kYes;
    case Ids::kColorItem: {
      std::string name;
      if (!ChooseColor(tab, Ids::kColorItem, custom, name)) return Applied::kNo;
      a.setColourName(s, name);
      CColorInfo c;
      GetColorInfo(name, a.shade(s), &c, mode);
      a.colour.set(x, c);
      tab.EnablePanelItem(Ids::kShadeField, true);
      tab.EnablePanelItem(Ids::kShadeSlider, true);
      return Applied::kYes;
    }
    case Ids::kShadeField:
    case Ids::kShadeSlider: {
      const double f = PairValue(tab, item, Ids::kShadeField, Ids::kShadeSlider, 100);
      a.setShade(s, f);
      ShadeColor(a.colourName(s), f, custom, x, a.colour, mode);
      return Applied::kYes;
    }
    case Ids::kNoiseField:
    case Ids::kNoiseSlider:
      a.setNoise(s, tolong(100 * PairValue(tab, item, Ids::kNoiseField, Ids::kNoiseSlider, 100)));
      return Applied::kYes;
    default: return Applied::kNotShared;
  }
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
    const bool on = LoadGlow(*this, kOuterGlow, *s, *x, mCustom, PreferencesPixelMode());
    LoadGlowNoise(*this, kOuterGlow, *s);
    x->EnableOuterGlow(on);
  }
  EffectsTabDialog::InitSettings();
}

void OuterGlowTabDialog::Apply(SInt32 item) {
  if (!IsEditItemInRange(item)) return;
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s == nullptr || x == nullptr) return;
  if (ApplyGlowItem(*this, item, kOuterGlow, *s, *x, mCustom, PreferencesPixelMode()) != Applied::kYes) return;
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
    const bool on = LoadGlow(*this, kInnerGlow, *s, *x, mCustom, PreferencesPixelMode());
    bool edge = false;
    x->GetInnerGlowEdge(edge);
    mRadioGroup.SetCurrentRadioID(edge ? kEdgeItem : kCentreItem);
    Listen(*this, kEdgeItem);
    Listen(*this, kCentreItem);
    LoadGlowNoise(*this, kInnerGlow, *s);
    x->EnableInnerGlow(on);
  }
  EffectsTabDialog::InitSettings();
}

void InnerGlowTabDialog::Apply(SInt32 item) {
  if (!IsEditItemInRange(item)) return;
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s == nullptr || x == nullptr) return;
  switch (ApplyGlowItem(*this, item, kInnerGlow, *s, *x, mCustom, PreferencesPixelMode())) {
    case Applied::kNo: return;
    case Applied::kYes: break;
    case Applied::kNotShared:
      if (item == kCentreItem)
        x->SetInnerGlowEdge(false);
      else if (item == kEdgeItem)
        x->SetInnerGlowEdge(true);
      else
        return;
      break;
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
