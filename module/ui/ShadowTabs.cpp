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


// What differs between the two shadows: the numbers of their items, which
// of the effect's settings the items read and write, and their own rules.
struct ShadowAccess {
  SInt32 blendItem, opacityField, opacitySlider, sizeField, sizeSlider, intensityField, intensitySlider, colourItem,
      shadeField, shadeSlider, distanceField, distanceSlider, dial, angleField, noiseField, noiseSlider;
  SInt32 knockOutItem;       // 0: the shadow has no knock-out item
  SInt32 labels[7];
  SInt32 fullSliderValue;    // the first value of the opacity and shade sliders
  bool wholeDegrees;         // the angle is stored in whole degrees
  const ColorAccess& colour;
  bool (*isEnabled)(CLayerEffectsCollection&, bool&);
  bool (*enable)(CLayerEffectsCollection&, bool);
  bool (*getBlend)(CLayerEffectsCollection&, TBlendMode&);
  bool (*setBlend)(CLayerEffectsCollection&, TBlendMode);
  bool (*getOpacity)(CLayerEffectsCollection&, SInt32&);
  bool (*setOpacity)(CLayerEffectsCollection&, SInt32);
  bool (*getIntensity)(CLayerEffectsCollection&, SInt32&);
  bool (*setIntensity)(CLayerEffectsCollection&, SInt32);
  bool (*getAngle)(const CLayerEffectsCollection&, double&);
  bool (*setAngle)(CLayerEffectsCollection&, double);
  bool (*getKnocksOut)(CLayerEffectsCollection&, bool&);
  bool (*setKnocksOut)(CLayerEffectsCollection&, bool);
  std::string (*colourName)(const CEffectSettings&);
  void (*setColourName)(CEffectSettings&, const std::string&);
  double (*shade)(const CEffectSettings&);
  void (*setShade)(CEffectSettings&, double);
  double (*blur)(const CEffectSettings&);
  void (*setBlur)(CEffectSettings&, double);
  double (*distance)(const CEffectSettings&);
  void (*setDistance)(CEffectSettings&, double);
  SInt32 (*noise)(const CEffectSettings&);
  void (*setNoise)(CEffectSettings&, SInt32);
};

using Outer = OuterShadowTabDialog;
using Inner = InnerShadowTabDialog;

const ShadowAccess kOuterShadow = {
    Outer::kBlendItem, Outer::kOpacityField, Outer::kOpacitySlider, Outer::kSizeField, Outer::kSizeSlider,
    Outer::kSpreadField, Outer::kSpreadSlider, Outer::kColorItem, Outer::kShadeField, Outer::kShadeSlider,
    Outer::kDistanceField, Outer::kDistanceSlider, Outer::kDialItem, Outer::kAngleField, Outer::kNoiseField,
    Outer::kNoiseSlider, Outer::kKnockOutItem, {6, 10, 13, 17, 21, 24, 27}, 100, false, kOuterShadowColor,
    [](CLayerEffectsCollection& e, bool& on) { return e.IsOuterShadowEnabled(on); },
    [](CLayerEffectsCollection& e, bool on) { return e.EnableOuterShadow(on); },
    [](CLayerEffectsCollection& e, TBlendMode& m) { return e.GetOuterShadowBlendMode(m); },
    [](CLayerEffectsCollection& e, TBlendMode m) { return e.SetOuterShadowBlendMode(m); },
    [](CLayerEffectsCollection& e, SInt32& v) { return e.GetOuterShadowOpacity(v); },
    [](CLayerEffectsCollection& e, SInt32 v) { return e.SetOuterShadowOpacity(v); },
    [](CLayerEffectsCollection& e, SInt32& v) { return e.GetOuterShadowIntensity(v); },
    [](CLayerEffectsCollection& e, SInt32 v) { return e.SetOuterShadowIntensity(v); },
    [](const CLayerEffectsCollection& e, double& a) { return e.GetOuterShadowAngle(a); },
    [](CLayerEffectsCollection& e, double a) { return e.SetOuterShadowAngle(a); },
    [](CLayerEffectsCollection& e, bool& on) { return e.GetOuterShadowKnocksOut(on); },
    [](CLayerEffectsCollection& e, bool on) { return e.SetOuterShadowKnocksOut(on); },
    [](const CEffectSettings& s) { return s.GetOuterShadowColorName(); },
    [](CEffectSettings& s, const std::string& n) { s.SetOuterShadowColorName(n); },
    [](const CEffectSettings& s) { return s.GetOuterShadowColorShade(); },
    [](CEffectSettings& s, double f) { s.SetOuterShadowColorShade(f); },
    [](const CEffectSettings& s) { return s.GetOuterShadowBlur(); },
    [](CEffectSettings& s, double b) { s.SetOuterShadowBlur(b); },
    [](const CEffectSettings& s) { return s.GetOuterShadowDistance(); },
    [](CEffectSettings& s, double d) { s.SetOuterShadowDistance(d); },
    [](const CEffectSettings& s) { return s.GetOuterShadowNoise(); },
    [](CEffectSettings& s, SInt32 n) { s.SetOuterShadowNoise(n); },
};

const ShadowAccess kInnerShadow = {
    Inner::kBlendItem, Inner::kOpacityField, Inner::kOpacitySlider, Inner::kSizeField, Inner::kSizeSlider,
    Inner::kChokeField, Inner::kChokeSlider, Inner::kColorItem, Inner::kShadeField, Inner::kShadeSlider,
    Inner::kDistanceField, Inner::kDistanceSlider, Inner::kDialItem, Inner::kAngleField, Inner::kNoiseField,
    Inner::kNoiseSlider, 0, {6, 10, 13, 16, 20, 23, 26}, 0, true, kInnerShadowColor,
    [](CLayerEffectsCollection& e, bool& on) { return e.IsInnerShadowEnabled(on); },
    [](CLayerEffectsCollection& e, bool on) { return e.EnableInnerShadow(on); },
    [](CLayerEffectsCollection& e, TBlendMode& m) { return e.GetInnerShadowBlendMode(m); },
    [](CLayerEffectsCollection& e, TBlendMode m) { return e.SetInnerShadowBlendMode(m); },
    [](CLayerEffectsCollection& e, SInt32& v) { return e.GetInnerShadowOpacity(v); },
    [](CLayerEffectsCollection& e, SInt32 v) { return e.SetInnerShadowOpacity(v); },
    [](CLayerEffectsCollection& e, SInt32& v) { return e.GetInnerShadowIntensity(v); },
    [](CLayerEffectsCollection& e, SInt32 v) { return e.SetInnerShadowIntensity(v); },
    [](const CLayerEffectsCollection& e, double& a) { return e.GetInnerShadowAngle(a); },
    [](CLayerEffectsCollection& e, double a) { return e.SetInnerShadowAngle(a); },
    nullptr,
    nullptr,
    [](const CEffectSettings& s) { return s.GetInnerShadowColorName(); },
    [](CEffectSettings& s, const std::string& n) { s.SetInnerShadowColorName(n); },
    [](const CEffectSettings& s) { return s.GetInnerShadowColorShade(); },
    [](CEffectSettings& s, double f) { s.SetInnerShadowColorShade(f); },
    [](const CEffectSettings& s) { return s.GetInnerShadowBlur(); },
    [](CEffectSettings& s, double b) { s.SetInnerShadowBlur(b); },
    [](const CEffectSettings& s) { return s.GetInnerShadowDistance(); },
    [](CEffectSettings& s, double d) { s.SetInnerShadowDistance(d); },
    [](const CEffectSettings& s) { return s.GetInnerShadowNoise(); },
    [](CEffectSettings& s, SInt32 n) { s.SetInnerShadowNoise(n); },
};

// Items 6 to the noise slider of a shadow tab.
void SetUpShadowItems(CDialogRef& tab, const ShadowAccess& a, PixelMode mode) {
  for (SInt32 label : a.labels) SetFont(tab, label, kYORMSmallBoldFont);
  SetUpBlendPopUp(tab, a.blendItem, mode);
  SetUpField(tab, a.opacityField, kTextEditUnitRounded, 0, 1);
  MakeSlider(tab, a.opacitySlider, 0, 100, a.fullSliderValue);
  SetUpField(tab, a.sizeField, 100, 1, 250, 0);
  MakeSlider(tab, a.sizeSlider, 1, 250, 0);
  SetUpField(tab, a.intensityField, kTextEditUnitRounded, 0, 1);
  MakeSlider(tab, a.intensitySlider, 0, 100, 0);
  SetUpColorPopUp(tab, a.colourItem);
  SetUpField(tab, a.shadeField, kTextEditUnitRounded, 0, 1);
  MakeSlider(tab, a.shadeSlider, 0, 100, a.fullSliderValue);
  SetUpField(tab, a.distanceField, 100, 0, 288, 0);
  MakeSlider(tab, a.distanceSlider, 0, 288, 0);
  MakeDial(tab, a.dial);
  SetUpField(tab, a.angleField, 105, -360, 360);
  SetUpField(tab, a.noiseField, kTextEditUnitRounded, 0, 1);
  MakeSlider(tab, a.noiseSlider, 0, 100, 0);
}

// Shows the shadow's settings in its items; the shadow's on state is
// written back last.
void LoadShadow(EffectsTabDialog& tab, const ShadowAccess& a, CEffectSettings& s, CLayerEffectsCollection& x,
                CustomColor& custom, PixelMode mode) {
  bool on = false;
  a.isEnabled(x, on);
  if (CDialogItemRef* enable = tab.GetItem(EffectsTabDialog::kEnableItem)) enable->SetValue(on ? 1 : 0);
  tab.EnablePanelItems(on);
  const double shade = a.shade(s);
  LoadColor(tab, a.colourItem, a.colourName(s), shade, custom, x, a.colour, mode);
  ShowPair(tab, a.shadeField, a.shadeSlider, shade, tolong(std::trunc(100 * shade)));
  TBlendMode blend = TBlendMode(0);
  a.getBlend(x, blend);
  SelectBlendItem(tab, a.blendItem, blend);
  SInt32 opacity = 0;
  a.getOpacity(x, opacity);
  ShowPair(tab, a.opacityField, a.opacitySlider, opacity / 100.0, opacity);
  const double size = EffectsTabDialog::AdjustValueForUI(a.blur(s));
  ShowPair(tab, a.sizeField, a.sizeSlider, size, tolong(std::trunc(size)));
  SInt32 intensity = 0;
  a.getIntensity(x, intensity);
  const SInt32 q = intensity / 6;
  ShowPair(tab, a.intensityField, a.intensitySlider, q / 100.0, q);
  const double distance = EffectsTabDialog::AdjustValueForUI(a.distance(s));
  ShowPair(tab, a.distanceField, a.distanceSlider, distance, tolong(std::trunc(distance)));
  double angle = 0;
  a.getAngle(x, angle);
  if (CDialogItemRef* dial = tab.GetItem(a.dial)) dial->SetValue(DialValue(angle));
  if (auto* field = dynamic_cast<CTextEdit*>(tab.GetItem(a.angleField))) field->SetTextValue(FieldAngle(angle));
  if (a.knockOutItem != 0) {
    bool knocksOut = false;
    a.getKnocksOut(x, knocksOut);
    if (CDialogItemRef* item = tab.GetItem(a.knockOutItem)) item->SetValue(knocksOut ? 1 : 0);
  }
  const SInt32 noise = a.noise(s);
  ShowPair(tab, a.noiseField, a.noiseSlider, noise / 100.0, noise);
  a.enable(x, on);
}

// The angle as the shadow stores it.
double StoredAngle(const ShadowAccess& a, double angle) { return a.wholeDegrees ? double(tolong(angle)) : angle; }

// Writes one item into the settings; answers whether something was stored.
bool ApplyShadowItem(EffectsTabDialog& tab, SInt32 item, const ShadowAccess& a, CEffectSettings& s,
                     CLayerEffectsCollection& x, CustomColor& custom, PixelMode mode) {
  if (item == a.blendItem) {
    TBlendMode chosen = TBlendMode(0), current = TBlendMode(0);
    if (!BlendOfItem(ItemValue(tab, a.blendItem), chosen)) return false;
    a.getBlend(x, current);
    if (chosen == current) return false;
    a.setBlend(x, chosen);
  } else if (item == a.opacityField || item == a.opacitySlider) {
    a.setOpacity(x, tolong(100 * PairValue(tab, item, a.opacityField, a.opacitySlider, 100)));
  } else if (item == a.sizeField || item == a.sizeSlider) {
    a.setBlur(s, EffectsTabDialog::NormalizeValue(PairValue(tab, item, a.sizeField, a.sizeSlider, 1)));
  } else if (item == a.intensityField || item == a.intensitySlider) {
    a.setIntensity(x, tolong(6 * PairValue(tab, item, a.intensityField, a.intensitySlider, 100) * 100));
  } else if (a.knockOutItem != 0 && item == a.knockOutItem) {
    a.setKnocksOut(x, ItemValue(tab, a.knockOutItem) != 0);
  } else if (item == a.colourItem) {
    std::string name;
    if (!ChooseColor(tab, a.colourItem, custom, name)) return false;
    a.setColourName(s, name);
    CColorInfo c;
    GetColorInfo(name, a.shade(s), &c, mode);
    a.colour.set(x, c);
    tab.EnablePanelItem(a.shadeField, true);
    tab.EnablePanelItem(a.shadeSlider, true);
  } else if (item == a.shadeField || item == a.shadeSlider) {
    const double f = PairValue(tab, item, a.shadeField, a.shadeSlider, 100);
    a.setShade(s, f);
    ShadeColor(a.colourName(s), f, custom, x, a.colour, mode);
  } else if (item == a.distanceField || item == a.distanceSlider) {
    a.setDistance(s, EffectsTabDialog::NormalizeValue(PairValue(tab, item, a.distanceField, a.distanceSlider, 1)));
  } else if (item == a.dial) {
    a.setAngle(x, StoredAngle(a, DialMoved(tab, a.dial, a.angleField)));
  } else if (item == a.angleField) {
    const double d = AngleTyped(tab, a.dial, a.angleField);
    tab.Apply(a.dial);
    a.setAngle(x, StoredAngle(a, d));
  } else if (item == a.noiseField || item == a.noiseSlider) {
    a.setNoise(s, tolong(100 * PairValue(tab, item, a.noiseField, a.noiseSlider, 100)));
  } else {
    return false;
  }
  return true;
}

// Switches the shadow on or off and shows it, with the canvas fitted or not.
void ActivateShadow(EffectsTabDialog& tab, const ShadowAccess& a, CEffectSettings& s, CLayerEffectsCollection& x,
                    bool on, bool fitCanvas) {
  a.enable(x, on);
  if (on) tab.InitSettings();
  tab.EnablePanelItems(on);
  if (fitCanvas)
    tab.ApplyWithCanvasFlag(s);
  else
    tab.ApplyEffects(s);
}

// The shade items follow the shadow's colour; every other item the base's
// rule.
void EnableShadowItem(EffectsTabDialog& tab, const ShadowAccess& a, const CEffectSettings* s, SInt32 id, bool on) {
  if (on && (id == a.shadeField || id == a.shadeSlider) && s != nullptr) {
    tab.EffectsTabDialog::EnablePanelItem(id, ShadeChangeable(a.colourName(*s)));
    return;
  }
  tab.EffectsTabDialog::EnablePanelItem(id, on);
}

void GetShadowOffset(const ShadowAccess& a, const CEffectSettings& s, double& angle, double& distance) {
  if (CLayerEffectsCollection* x = s.GetLayerEffects()) a.getAngle(*x, angle);
  distance = a.distance(s);
}

// A drag in the preview: nothing while the shadow is off.
bool SetShadowOffset(CDialogRef& tab, const ShadowAccess& a, CEffectSettings& s, double angle, double distance) {
  CLayerEffectsCollection* x = s.GetLayerEffects();
  bool on = false;
  if (x == nullptr || !a.isEnabled(*x, on) || !on) return false;
  a.setDistance(s, ShowDraggedOffset(tab, a.distanceField, a.distanceSlider, a.dial, a.angleField, angle, distance));
  a.setAngle(*x, angle);
  return true;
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
  SetUpShadowItems(*this, kOuterShadow, mController->GetPixelMode());
  SInt16 index = 0;
  if (qzutil::GetColorIndex(qzutil::GetColorNameFromColorID(1), &index))
    if (CDialogItemRef* popUp = GetItem(kColorItem)) popUp->SetValue(SInt32(index) + 1);
  InitSettings();
  Listen(*this, kKnockOutItem);
  SetFont(*this, kKnockOutItem, kYORMSmallBoldFont);
}

void OuterShadowTabDialog::InitSettings() {
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s != nullptr && x != nullptr) LoadShadow(*this, kOuterShadow, *s, *x, mCustom, PreferencesPixelMode());
  EffectsTabDialog::InitSettings();
}

void OuterShadowTabDialog::Apply(SInt32 item) {
  if (!IsEditItemInRange(item)) return;
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s == nullptr || x == nullptr) return;
  if (ApplyShadowItem(*this, item, kOuterShadow, *s, *x, mCustom, PreferencesPixelMode())) ApplyEffects(*s);
}

void OuterShadowTabDialog::ActivateEffect(bool on) {
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s != nullptr && x != nullptr) ActivateShadow(*this, kOuterShadow, *s, *x, on, true);
}

void OuterShadowTabDialog::EnablePanelItem(SInt32 id, bool on) {
  EnableShadowItem(*this, kOuterShadow, GetEffectSettings(), id, on);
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
  GetShadowOffset(kOuterShadow, s, angle, distance);
}

bool OuterShadowTabDialog::SetAngleAndDistance(CEffectSettings& s, double angle, double distance) {
  return SetShadowOffset(*this, kOuterShadow, s, angle, distance);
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
  SetUpShadowItems(*this, kInnerShadow, mController->GetPixelMode());
  InitSettings();
}

void InnerShadowTabDialog::InitSettings() {
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s != nullptr && x != nullptr) LoadShadow(*this, kInnerShadow, *s, *x, mCustom, PreferencesPixelMode());
  EffectsTabDialog::InitSettings();
}

// The inner shadow stores its angle in whole degrees (see its table).
void InnerShadowTabDialog::Apply(SInt32 item) {
  if (!IsEditItemInRange(item)) return;
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s == nullptr || x == nullptr) return;
  if (ApplyShadowItem(*this, item, kInnerShadow, *s, *x, mCustom, PreferencesPixelMode())) ApplyEffects(*s);
}

void InnerShadowTabDialog::ActivateEffect(bool on) {
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s != nullptr && x != nullptr) ActivateShadow(*this, kInnerShadow, *s, *x, on, false);
}

void InnerShadowTabDialog::EnablePanelItem(SInt32 id, bool on) {
  EnableShadowItem(*this, kInnerShadow, GetEffectSettings(), id, on);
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
  GetShadowOffset(kInnerShadow, s, angle, distance);
}

bool InnerShadowTabDialog::SetAngleAndDistance(CEffectSettings& s, double angle, double distance) {
  return SetShadowOffset(*this, kInnerShadow, s, angle, distance);
}
