// The outer and inner shadow tabs of the effects dialog.
#include <algorithm>
#include <cmath>

#include "colour/HostColours.h"
#include "effects/CLayerEffectsCollection.h"
#include "dialogs/CTextEdit.h"
#include "dialogs/CFrame.h"
#include "foundation/Utilities.h"
#include "module/controller/CPageItemIEController.h"
#include "module/styles/CEffectSettings.h"
#include "module/ui/EffectTabs.h"
#include "module/ui/EffectsDialogBoss.h"

using namespace effecttabs;

namespace {

// TabTitle takes these numbers and gives the titles that the two InitSelf methods set.
constexpr SInt32 kOuterShadowTitle = 2;
constexpr SInt32 kInnerShadowTitle = 3;

using Outer = OuterShadowTabDialog;
using Inner = InnerShadowTabDialog;

// The colour itself is read from and written to the layer effects collection, while the name and
// shade of that colour go through CEffectSettings in the table below. Changing a colour therefore
// touches both objects.
const ColorAccess kOuterShadowColor = {
    [](CLayerEffectsCollection& e, CColorInfo& c) { return e.GetOuterShadowBlendColor(c); },
    [](CLayerEffectsCollection& e, const CColorInfo& c) { return e.SetOuterShadowBlendColor(c); },
};
const ColorAccess kInnerShadowColor = {
    [](CLayerEffectsCollection& e, CColorInfo& c) { return e.GetInnerShadowBlendColor(c); },
    [](CLayerEffectsCollection& e, const CColorInfo& c) { return e.SetInnerShadowBlendColor(c); },
};

// What differs between the two shadows: the numbers of their items, which
// of the effect's settings the items read and write, and their own rules.
struct ShadowAccess {
  // The part handled by the shared blurred effect helpers: blend mode, opacity, colour, shade,
  // size, intensity, noise and the on state. The remaining members cover what those helpers leave
  // to this file.
  BlurredEffect effect;
  // Both tabs number their items differently, so the shared functions below take item numbers from
  // here and never name a tab's own constants.
  SInt32 distanceField, distanceSlider, dial, angleField;
  SInt32 knockOutItem;     // 0: the shadow has no knock-out item
  // Items that SetUpShadowItems puts in the small bold font. Both tables must fill all seven
  // places, since a place left out would become 0 and be passed to SetFont as an item number.
  SInt32 labels[7];
  SInt32 fullSliderValue;  // the first value of the opacity and shade sliders
  bool wholeDegrees;       // the angle is stored in whole degrees
  bool fitsCanvas;         // switching the shadow fits the canvas
  // The angle is kept in the layer effects collection, but the distance is kept in
  // CEffectSettings. This is why most functions here need both objects.
  bool (*getAngle)(const CLayerEffectsCollection&, double&);
  bool (*setAngle)(CLayerEffectsCollection&, double);
  // Both knock-out pointers may be null, but only together with a knockOutItem of 0. Code that
  // calls them must test that number first.
  bool (*getKnocksOut)(CLayerEffectsCollection&, bool&);
  bool (*setKnocksOut)(CLayerEffectsCollection&, bool);
  double (*distance)(const CEffectSettings&);
  void (*setDistance)(CEffectSettings&, double);
};

// The initialisers are positional, so their order must follow ShadowAccess and, within the first
// braces, BlurredEffect. Several neighbouring entries have the same type, and swapping two of them
// would still compile but join an item to the wrong setting. The lambdas capture nothing, which
// lets them convert to plain function pointers.
const ShadowAccess kOuterShadow = {
    {{Outer::kBlendItem, Outer::kOpacityField, Outer::kOpacitySlider, Outer::kColorItem, Outer::kShadeField,
      Outer::kShadeSlider, kOuterShadowColor,
      [](CLayerEffectsCollection& e, TBlendMode& m) { return e.GetOuterShadowBlendMode(m); },
      [](CLayerEffectsCollection& e, TBlendMode m) { return e.SetOuterShadowBlendMode(m); },
      [](CLayerEffectsCollection& e, SInt32& v) { return e.GetOuterShadowOpacity(v); },
      [](CLayerEffectsCollection& e, SInt32 v) { return e.SetOuterShadowOpacity(v); },
      [](const CEffectSettings& s) { return s.GetOuterShadowColorName(); },
      [](CEffectSettings& s, const std::string& n) { s.SetOuterShadowColorName(n); },
      [](const CEffectSettings& s) { return s.GetOuterShadowColorShade(); },
      [](CEffectSettings& s, double f) { s.SetOuterShadowColorShade(f); }},
     Outer::kSizeField, Outer::kSizeSlider, Outer::kSpreadField, Outer::kSpreadSlider, Outer::kNoiseField,
     Outer::kNoiseSlider,
     [](CLayerEffectsCollection& e, bool& on) { return e.IsOuterShadowEnabled(on); },
     [](CLayerEffectsCollection& e, bool on) { return e.EnableOuterShadow(on); },
     [](CLayerEffectsCollection& e, SInt32& v) { return e.GetOuterShadowIntensity(v); },
     [](CLayerEffectsCollection& e, SInt32 v) { return e.SetOuterShadowIntensity(v); },
     [](const CEffectSettings& s) { return s.GetOuterShadowBlur(); },
     [](CEffectSettings& s, double b) { s.SetOuterShadowBlur(b); },
     [](const CEffectSettings& s) { return s.GetOuterShadowNoise(); },
     [](CEffectSettings& s, SInt32 n) { s.SetOuterShadowNoise(n); }},
    Outer::kDistanceField, Outer::kDistanceSlider, Outer::kDialItem, Outer::kAngleField, Outer::kKnockOutItem,
    {6, 10, 13, 17, 21, 24, 27}, 100, false, true,
    [](const CLayerEffectsCollection& e, double& a) { return e.GetOuterShadowAngle(a); },
    [](CLayerEffectsCollection& e, double a) { return e.SetOuterShadowAngle(a); },
    [](CLayerEffectsCollection& e, bool& on) { return e.GetOuterShadowKnocksOut(on); },
    [](CLayerEffectsCollection& e, bool on) { return e.SetOuterShadowKnocksOut(on); },
    [](const CEffectSettings& s) { return s.GetOuterShadowDistance(); },
    [](CEffectSettings& s, double d) { s.SetOuterShadowDistance(d); },
};

// The inner shadow has no knock-out item, starts its sliders at 0, keeps
// its angle in whole degrees and never fits the canvas itself.
const ShadowAccess kInnerShadow = {
    {{Inner::kBlendItem, Inner::kOpacityField, Inner::kOpacitySlider, Inner::kColorItem, Inner::kShadeField,
      Inner::kShadeSlider, kInnerShadowColor,
      [](CLayerEffectsCollection& e, TBlendMode& m) { return e.GetInnerShadowBlendMode(m); },
      [](CLayerEffectsCollection& e, TBlendMode m) { return e.SetInnerShadowBlendMode(m); },
      [](CLayerEffectsCollection& e, SInt32& v) { return e.GetInnerShadowOpacity(v); },
      [](CLayerEffectsCollection& e, SInt32 v) { return e.SetInnerShadowOpacity(v); },
      [](const CEffectSettings& s) { return s.GetInnerShadowColorName(); },
      [](CEffectSettings& s, const std::string& n) { s.SetInnerShadowColorName(n); },
      [](const CEffectSettings& s) { return s.GetInnerShadowColorShade(); },
      [](CEffectSettings& s, double f) { s.SetInnerShadowColorShade(f); }},
     Inner::kSizeField, Inner::kSizeSlider, Inner::kChokeField, Inner::kChokeSlider, Inner::kNoiseField,
     Inner::kNoiseSlider,
     [](CLayerEffectsCollection& e, bool& on) { return e.IsInnerShadowEnabled(on); },
     [](CLayerEffectsCollection& e, bool on) { return e.EnableInnerShadow(on); },
     [](CLayerEffectsCollection& e, SInt32& v) { return e.GetInnerShadowIntensity(v); },
     [](CLayerEffectsCollection& e, SInt32 v) { return e.SetInnerShadowIntensity(v); },
     [](const CEffectSettings& s) { return s.GetInnerShadowBlur(); },
     [](CEffectSettings& s, double b) { s.SetInnerShadowBlur(b); },
     [](const CEffectSettings& s) { return s.GetInnerShadowNoise(); },
     [](CEffectSettings& s, SInt32 n) { s.SetInnerShadowNoise(n); }},
    Inner::kDistanceField, Inner::kDistanceSlider, Inner::kDialItem, Inner::kAngleField, 0,
    {6, 10, 13, 16, 20, 23, 26}, 0, true, false,
    [](const CLayerEffectsCollection& e, double& a) { return e.GetInnerShadowAngle(a); },
    [](CLayerEffectsCollection& e, double a) { return e.SetInnerShadowAngle(a); },
    nullptr,
    nullptr,
    [](const CEffectSettings& s) { return s.GetInnerShadowDistance(); },
    [](CEffectSettings& s, double d) { s.SetInnerShadowDistance(d); },
};

// Items 6 to the noise slider of a shadow tab.
void SetUpShadowItems(CDialogRef& tab, const ShadowAccess& a, PixelMode mode) {
  // Fonts, ranges, sliders and the dial are set up here without reading any setting. LoadShadow
  // fills in the values afterwards, so this must run before the first InitSettings.
  for (SInt32 label : a.labels) SetFont(tab, label, kYORMSmallBoldFont);
  SetUpBlurredEffect(tab, a.effect, mode, a.fullSliderValue, 0);
  // The distance field and its slider share the range 0 to 288. Change both together, or one could
  // show a distance that the other cannot reach.
  SetUpField(tab, a.distanceField, 100, 0, 288, 0);
  MakeSlider(tab, a.distanceSlider, 0, 288, 0);
  MakeDial(tab, a.dial);
  // Typed angles may run a full turn either way, from -360 to 360.
  SetUpField(tab, a.angleField, 105, -360, 360);
}

// Shows the shadow's settings in its items; the shadow's on state is
// written back last.
void LoadShadow(EffectsTabDialog& tab, const ShadowAccess& a, CEffectSettings& s, CLayerEffectsCollection& x,
                CustomColor& custom, PixelMode mode) {
  // The on state is kept in a local while the other items are filled. The last line writes this
  // same value back, so whatever showing the items does to the state, the shadow ends up as it was
  // found here.
  const bool on = LoadBlurredEffect(tab, a.effect, s, x, custom, mode);
  ShowSize(tab, a.distanceField, a.distanceSlider, a.distance(s));
  // The getter's answer is not checked, so the starting value of 0 is what the dial and field show
  // if it stores nothing.
  double angle = 0;
  a.getAngle(x, angle);
  ShowAngle(tab, a.dial, a.angleField, angle);
  // This test also guards the call through getKnocksOut, which is null for the inner shadow.
  if (a.knockOutItem != 0) {
    bool knocksOut = false;
    a.getKnocksOut(x, knocksOut);
    if (CDialogItemRef* item = tab.GetItem(a.knockOutItem)) item->SetValue(knocksOut ? 1 : 0);
  }
  ShowPercent(tab, a.effect.noiseField, a.effect.noiseSlider, a.effect.noise(s));
  a.effect.enable(x, on);
}

// The angle as the shadow stores it.
double StoredAngle(const ShadowAccess& a, double angle) { return a.wholeDegrees ? double(tolong(angle)) : angle; }

// Writes one item into the settings; answers whether something was stored.
bool ApplyShadowItem(EffectsTabDialog& tab, SInt32 item, const ShadowAccess& a, CEffectSettings& s,
                     CLayerEffectsCollection& x, CustomColor& custom, PixelMode mode) {
  // The shared items are tried first. Only kNotShared lets the code go on to the shadow's own
  // items; for a shared item the answer is final, and it is true only for kYes.
  const Applied applied = ApplyBlurredEffectItem(tab, item, a.effect, s, x, custom, mode);
  if (applied != Applied::kNotShared) return applied == Applied::kYes;
  if (a.knockOutItem != 0 && item == a.knockOutItem) {
    a.setKnocksOut(x, ItemValue(tab, a.knockOutItem) != 0);
  } else if (item == a.distanceField || item == a.distanceSlider) {
    // The item that was hit is passed along with both numbers of the pair, because either the
    // field or the slider may hold the new distance.
    a.setDistance(s, SizeOf(tab, item, a.distanceField, a.distanceSlider));
  } else if (item == a.dial) {
    a.setAngle(x, StoredAngle(a, DialMoved(tab, a.dial, a.angleField)));
  } else if (item == a.angleField) {
    // The typed angle is read into a local before the dial is applied, and stored only after that.
    // The order matters: applying the dial can store an angle of its own, and the later write
    // makes the typed value the one that stays.
    const double d = AngleTyped(tab, a.dial, a.angleField);
    tab.Apply(a.dial);
    a.setAngle(x, StoredAngle(a, d));
  } else {
    // An item that belongs to neither the shared part nor this shadow changes nothing, and the
    // false answer keeps Apply from calling ApplyEffects.
    return false;
  }
  return true;
}

// Without layer effects the angle keeps the value the caller passed in, so callers should
// initialise it. The distance is written in either case.
void GetShadowOffset(const ShadowAccess& a, const CEffectSettings& s, double& angle, double& distance) {
  if (CLayerEffectsCollection* x = s.GetLayerEffects()) a.getAngle(*x, angle);
  distance = a.distance(s);
}

// The longest dragged distance in preview pixels: the one the distance
// field shows as its largest value.
double MaxDragDistance() { return EffectsTabDialog::NormalizeValue(EffectsTabDialog::kMaxDragDistance); }

// A drag in the preview, while the shadow is on: the fields, sliders and
// dial show the new offset, and the shadow stores it.
bool SetShadowOffset(CDialogRef& tab, const ShadowAccess& a, CEffectSettings& s, double angle, double distance) {
  CLayerEffectsCollection* x = s.GetLayerEffects();
  bool on = false;
  // The on flag is filled by isEnabled before it is tested, so the order of the conditions
  // matters. With no layer effects, a failed query or a shadow that is off, the function leaves
  // before any item or setting has changed.
  if (x == nullptr || !a.effect.isEnabled(*x, on) || !on) return false;
  const double limit = MaxDragDistance();
  // Clamping comes first, then the sign is dropped, so the stored distance lies between 0 and the
  // limit. With a limit of 50, for example, -70 becomes 50 and -20 becomes 20.
  const double stored = std::fabs(std::clamp(distance, -limit, limit));
  // Two units are in play: the settings hold the stored value and the items show the adjusted one.
  // The cap keeps the shown number from passing the largest drag distance after the conversion.
  const double shown = std::min(EffectsTabDialog::AdjustValueForUI(stored), EffectsTabDialog::kMaxDragDistance);
  // The field gets the full value and the slider only its whole part, so a shown distance of 12.7
  // puts the slider at 12.
  ShowPair(tab, a.distanceField, a.distanceSlider, shown, tolong(std::trunc(shown)));
  ShowAngle(tab, a.dial, a.angleField, angle);
  // The setting takes the stored value, not the shown one, which has already been converted for
  // the items. ApplyEffects is not called here; the true answer only tells the caller that the
  // settings have changed.
  a.setDistance(s, stored);
  a.setAngle(*x, angle);
  return true;
}

}  // namespace

// ===========================================================================
// Outer shadow

OuterShadowTabDialog::OuterShadowTabDialog(OpaqueWindowPtr* window) : EffectsTabDialog(window) {}
OuterShadowTabDialog::OuterShadowTabDialog(LStream* stream) : EffectsTabDialog(stream) {}
OuterShadowTabDialog::~OuterShadowTabDialog() = default;

// The result is null when the item is absent or is not a CFrame.
CFrame* OuterShadowTabDialog::GetPanelFrame() { return dynamic_cast<CFrame*>(GetItem(kFrameItem)); }

// The steps build on each other: the items get their ranges in SetUpShadowItems before
// InitSettings loads values into them. mController is used without a test, so it must be set by
// the time the items are set up.
void OuterShadowTabDialog::InitSelf() {
  EffectsTabDialog::InitSelf();
  SetTitle(TabTitle(kOuterShadowTitle));
  mCustom.mShown = false;
  SetUpShadowItems(*this, kOuterShadow, mController->GetPixelMode());
  PreselectColor(*this, kColorItem, 1);
  InitSettings();
  // SetUpShadowItems does nothing with the knock-out item, as the inner shadow has none, so its
  // listening and font are set here. Listening is requested after InitSettings has given the item
  // its first value.
  Listen(*this, kKnockOutItem);
  SetFont(*this, kKnockOutItem, kYORMSmallBoldFont);
}

void OuterShadowTabDialog::InitSettings() {
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  // Loading needs both objects and is skipped if either is missing, yet the base InitSettings
  // still runs, and always after the shadow's own items are filled.
  if (s != nullptr && x != nullptr) LoadShadow(*this, kOuterShadow, *s, *x, mCustom, PreferencesPixelMode());
  EffectsTabDialog::InitSettings();
}

void OuterShadowTabDialog::Apply(SInt32 item) {
  if (!IsEditItemInRange(item)) return;
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s == nullptr || x == nullptr) return;
  // ApplyEffects runs only when an item was really stored, so an unknown item or a shared one that
  // stored nothing does not apply the effects again.
  if (ApplyShadowItem(*this, item, kOuterShadow, *s, *x, mCustom, PreferencesPixelMode())) ApplyEffects(*s);
}

void OuterShadowTabDialog::ActivateEffect(bool on) {
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  // The table's enable function tells the shared helper which shadow to switch, and fitsCanvas,
  // true here, asks it to fit the canvas as well.
  if (s != nullptr && x != nullptr)
    ActivateTabEffect(*this, *s, *x, kOuterShadow.effect.enable, on, kOuterShadow.fitsCanvas);
}

void OuterShadowTabDialog::EnablePanelItem(SInt32 id, bool on) {
  // The shared helper gets the first chance at the item, and the base handles it only when the
  // helper answers false.
  if (!EnablePartShade(*this, kOuterShadow.effect.part, GetEffectSettings(), id, on))
    EffectsTabDialog::EnablePanelItem(id, on);
}

void OuterShadowTabDialog::ListenToMessage(SInt32 message, void* parameter) {
  const SInt32 id = SenderID(*this, parameter);
  if (message == kYORMItemHitMessage && id != 0) {
    // Sliders, the dial and the other direct controls apply on every hit. Fields apply only once
    // NotTyping allows it; until then no branch matches, because the lists have no item in common,
    // and the message simply goes on to the base.
    if (IsOneOf(id, {kBlendItem, kOpacitySlider, kSizeSlider, kSpreadSlider, kKnockOutItem, kColorItem, kShadeSlider,
                     kDistanceSlider, kDialItem, kNoiseSlider}))
      Apply(id);
    else if (IsOneOf(id, {kOpacityField, kSpreadField, kShadeField, kNoiseField}) && NotTyping(*this, id))
      Apply(id);
    else if (IsOneOf(id, {kSizeField, kDistanceField, kAngleField}) && NotTyping(*this, id))
      ApplyItemWithCanvasFlag(id);
  } else if (message == kSliderReleasedMessage && IsOneOf(id, {kSizeSlider, kDistanceSlider, kDialItem})) {
    // Hits from the size and distance sliders and the dial use plain Apply, and the canvas flag
    // comes in only on release. The matching fields have no release, so they use the flagged call
    // as soon as typing is over.
    ApplyItemWithCanvasFlag(id);
  }
  // The base receives every message, including those handled above, and only after the new value
  // has been applied.
  EffectsTabDialog::ListenToMessage(message, parameter);
}

// The offset is read from the settings passed in, which need not be the ones GetEffectSettings
// returns.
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

// Unlike the outer tab, this one preselects no colour and has no knock-out item to listen to, so
// loading the settings is the last step.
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

void InnerShadowTabDialog::Apply(SInt32 item) {
  if (!IsEditItemInRange(item)) return;
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s == nullptr || x == nullptr) return;
  // The table passed here decides the differences from the outer tab: item numbers, whole degrees
  // for angles from the dial or field, and no knock-out branch.
  if (ApplyShadowItem(*this, item, kInnerShadow, *s, *x, mCustom, PreferencesPixelMode())) ApplyEffects(*s);
}

void InnerShadowTabDialog::ActivateEffect(bool on) {
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  // fitsCanvas is false in this table, so switching the inner shadow does not ask the helper to
  // fit the canvas.
  if (s != nullptr && x != nullptr)
    ActivateTabEffect(*this, *s, *x, kInnerShadow.effect.enable, on, kInnerShadow.fitsCanvas);
}

void InnerShadowTabDialog::EnablePanelItem(SInt32 id, bool on) {
  if (!EnablePartShade(*this, kInnerShadow.effect.part, GetEffectSettings(), id, on))
    EffectsTabDialog::EnablePanelItem(id, on);
}

void InnerShadowTabDialog::ListenToMessage(SInt32 message, void* parameter) {
  const SInt32 id = SenderID(*this, parameter);
  // The inner shadow applies without fitting the canvas, and leaves the
  // release of a slider or the dial to the base.
  if (message == kYORMItemHitMessage && id != 0) {
    // Size, distance and angle use plain Apply here, along with the other items. A new item must
    // be added to one of these two lists: the first if it applies on every hit, the second if it
    // must wait until typing is over.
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

// The answer is false, with nothing changed, while the inner shadow is off or has no layer
// effects.
bool InnerShadowTabDialog::SetAngleAndDistance(CEffectSettings& s, double angle, double distance) {
  return SetShadowOffset(*this, kInnerShadow, s, angle, distance);
}
