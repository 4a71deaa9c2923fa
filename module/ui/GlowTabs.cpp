// The outer and inner glow tabs of the effects dialog.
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

// These numbers are passed to TabTitle when each tab sets itself up.
constexpr SInt32 kOuterGlowTitle = 4;
constexpr SInt32 kInnerGlowTitle = 5;

// The items both glow tabs share carry the same numbers.
using Ids = OuterGlowTabDialog;
// Both tables below are written with the outer tab's numbers, yet the second one serves the inner
// tab. If a shared item were renumbered in one class only, the inner tab would read and write the
// wrong control, so a mismatch in these items stops the build. The edit fields' numbers must agree
// as well.
static_assert(SInt32(Ids::kBlendItem) == SInt32(InnerGlowTabDialog::kBlendItem) &&
                  SInt32(Ids::kOpacitySlider) == SInt32(InnerGlowTabDialog::kOpacitySlider) &&
                  SInt32(Ids::kSizeSlider) == SInt32(InnerGlowTabDialog::kSizeSlider) &&
                  SInt32(Ids::kIntensitySlider) == SInt32(InnerGlowTabDialog::kIntensitySlider) &&
                  SInt32(Ids::kColorItem) == SInt32(InnerGlowTabDialog::kColorItem) &&
                  SInt32(Ids::kShadeSlider) == SInt32(InnerGlowTabDialog::kShadeSlider) &&
                  SInt32(Ids::kNoiseSlider) == SInt32(InnerGlowTabDialog::kNoiseSlider),
              "the glow tabs share their item numbers");

// The colour accessors stand above the tables that use them, because objects at namespace scope in
// one file are initialised in the order of their definitions.
const ColorAccess kOuterGlowColor = {
    [](CLayerEffectsCollection& e, CColorInfo& c) { return e.GetOuterGlowBlendColor(c); },
    [](CLayerEffectsCollection& e, const CColorInfo& c) { return e.SetOuterGlowBlendColor(c); },
};
const ColorAccess kInnerGlowColor = {
    [](CLayerEffectsCollection& e, CColorInfo& c) { return e.GetInnerGlowBlendColor(c); },
    [](CLayerEffectsCollection& e, const CColorInfo& c) { return e.SetInnerGlowBlendColor(c); },
};

// What differs between the two glows: which of the effect's settings the
// shared items read and write.
const BlurredEffect kOuterGlow = {
    {Ids::kBlendItem, Ids::kOpacityField, Ids::kOpacitySlider, Ids::kColorItem, Ids::kShadeField, Ids::kShadeSlider,
     kOuterGlowColor,
     [](CLayerEffectsCollection& e, TBlendMode& m) { return e.GetOuterGlowBlendMode(m); },
     [](CLayerEffectsCollection& e, TBlendMode m) { return e.SetOuterGlowBlendMode(m); },
     [](CLayerEffectsCollection& e, SInt32& v) { return e.GetOuterGlowOpacity(v); },
     [](CLayerEffectsCollection& e, SInt32 v) { return e.SetOuterGlowOpacity(v); },
     [](const CEffectSettings& s) { return s.GetOuterGlowColorName(); },
     [](CEffectSettings& s, const std::string& n) { s.SetOuterGlowColorName(n); },
     [](const CEffectSettings& s) { return s.GetOuterGlowColorShade(); },
     [](CEffectSettings& s, double f) { s.SetOuterGlowColorShade(f); }},
    Ids::kSizeField, Ids::kSizeSlider, Ids::kIntensityField, Ids::kIntensitySlider, Ids::kNoiseField,
    Ids::kNoiseSlider,
    [](CLayerEffectsCollection& e, bool& on) { return e.IsOuterGlowEnabled(on); },
    [](CLayerEffectsCollection& e, bool on) { return e.EnableOuterGlow(on); },
    [](CLayerEffectsCollection& e, SInt32& v) { return e.GetOuterGlowIntensity(v); },
    [](CLayerEffectsCollection& e, SInt32 v) { return e.SetOuterGlowIntensity(v); },
    [](const CEffectSettings& s) { return s.GetOuterGlowBlur(); },
    [](CEffectSettings& s, double b) { s.SetOuterGlowBlur(b); },
    [](const CEffectSettings& s) { return s.GetOuterGlowNoise(); },
    [](CEffectSettings& s, SInt32 n) { s.SetOuterGlowNoise(n); },
};

// The entries are positional and must follow the order of the fields in BlurredEffect. Many
// neighbours have the same type, such as the opacity and intensity accessors or a field and its
// slider, so a swapped pair would still compile. Blend mode, opacity, intensity and the on state
// live in the effects collection, while colour name, shade, blur and noise live in
// CEffectSettings. A shared helper therefore needs both objects.
const BlurredEffect kInnerGlow = {
    {Ids::kBlendItem, Ids::kOpacityField, Ids::kOpacitySlider, Ids::kColorItem, Ids::kShadeField, Ids::kShadeSlider,
     kInnerGlowColor,
     [](CLayerEffectsCollection& e, TBlendMode& m) { return e.GetInnerGlowBlendMode(m); },
     [](CLayerEffectsCollection& e, TBlendMode m) { return e.SetInnerGlowBlendMode(m); },
     [](CLayerEffectsCollection& e, SInt32& v) { return e.GetInnerGlowOpacity(v); },
     [](CLayerEffectsCollection& e, SInt32 v) { return e.SetInnerGlowOpacity(v); },
     [](const CEffectSettings& s) { return s.GetInnerGlowColorName(); },
     [](CEffectSettings& s, const std::string& n) { s.SetInnerGlowColorName(n); },
     [](const CEffectSettings& s) { return s.GetInnerGlowColorShade(); },
     [](CEffectSettings& s, double f) { s.SetInnerGlowColorShade(f); }},
    Ids::kSizeField, Ids::kSizeSlider, Ids::kIntensityField, Ids::kIntensitySlider, Ids::kNoiseField,
    Ids::kNoiseSlider,
    [](CLayerEffectsCollection& e, bool& on) { return e.IsInnerGlowEnabled(on); },
    [](CLayerEffectsCollection& e, bool on) { return e.EnableInnerGlow(on); },
    [](CLayerEffectsCollection& e, SInt32& v) { return e.GetInnerGlowIntensity(v); },
    [](CLayerEffectsCollection& e, SInt32 v) { return e.SetInnerGlowIntensity(v); },
    [](const CEffectSettings& s) { return s.GetInnerGlowBlur(); },
    [](CEffectSettings& s, double b) { s.SetInnerGlowBlur(b); },
    [](const CEffectSettings& s) { return s.GetInnerGlowNoise(); },
    [](CEffectSettings& s, SInt32 n) { s.SetInnerGlowNoise(n); },
};

// Items 6 to 22 of both glow tabs.
void SetUpGlowItems(CDialogRef& tab, const BlurredEffect& a, PixelMode mode) {
  // The labels have no named constants, so this list has to be kept in step with the resources of
  // both tabs.
  for (SInt32 label : {6, 10, 13, 16, 20}) SetFont(tab, label, kYORMSmallBoldFont);
  SetUpBlurredEffect(tab, a, mode, 0, -1);
}

}  // namespace

// ===========================================================================
// Outer glow

OuterGlowTabDialog::OuterGlowTabDialog(OpaqueWindowPtr* window) : EffectsTabDialog(window) {}
OuterGlowTabDialog::OuterGlowTabDialog(LStream* stream) : EffectsTabDialog(stream) {}
OuterGlowTabDialog::~OuterGlowTabDialog() = default;

// Called by the base InitSelf, which keeps the result. It is null when the item is missing or is
// not a frame, and the base tests for that before using it.
CFrame* OuterGlowTabDialog::GetPanelFrame() { return dynamic_cast<CFrame*>(GetItem(kFrameItem)); }

// The order matters. The base call sets mController or throws, which is why the pointer is used
// below without a test. The items are set up next, and InitSettings comes last because it loads
// values into them and then applies the settings.
void OuterGlowTabDialog::InitSelf() {
  EffectsTabDialog::InitSelf();
  SetTitle(TabTitle(kOuterGlowTitle));
  // Cleared before InitSettings, which hands mCustom to the shared loader.
  mCustom.mShown = false;
  SetUpGlowItems(*this, kOuterGlow, mController->GetPixelMode());
  InitSettings();
}

// Fills the items from the working settings. It runs at set-up and again whenever a style is
// loaded or the styles dialog closes, so it must be able to run repeatedly. If the settings or
// their effects collection are missing, the items are left alone and only the base part runs.
void OuterGlowTabDialog::InitSettings() {
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s != nullptr && x != nullptr) {
    const bool on = LoadBlurredEffect(*this, kOuterGlow, *s, *x, mCustom, PreferencesPixelMode());
    ShowPercent(*this, kNoiseField, kNoiseSlider, s->GetOuterGlowNoise());
    // The on state reported by the loader is written back before the base call, since that call
    // sends the settings to the layers.
    x->EnableOuterGlow(on);
  }
  EffectsTabDialog::InitSettings();
}

// Carries one item's value into the working settings and then applies them. The shared helper does
// the reading and storing. This tab has no items beyond the shared ones, so a result of kNo or
// kNotShared both end here without an apply.
void OuterGlowTabDialog::Apply(SInt32 item) {
  if (!IsEditItemInRange(item)) return;
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s == nullptr || x == nullptr) return;
  if (ApplyBlurredEffectItem(*this, item, kOuterGlow, *s, *x, mCustom, PreferencesPixelMode()) != Applied::kYes) return;
  ApplyEffects(*s);
}

// Leaves the work to the shared helper, telling it through the table's enable entry which effect
// to switch. The base ListenToMessage calls this when the effect's check box is hit.
void OuterGlowTabDialog::ActivateEffect(bool on) {
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s != nullptr && x != nullptr) ActivateTabEffect(*this, *s, *x, kOuterGlow.enable, on, true);
}

// EnablePanelItems comes here once for each panel item. The shared helper gets the first say, as
// it can take the colour in the settings into account for the shade items; a false from it leaves
// the item to the base.
void OuterGlowTabDialog::EnablePanelItem(SInt32 id, bool on) {
  if (!EnablePartShade(*this, kOuterGlow.part, GetEffectSettings(), id, on)) EffectsTabDialog::EnablePanelItem(id, on);
}

// Sorts messages by sender. Pop-up, colour and slider hits apply at once, while the opacity,
// intensity, shade and noise fields wait until NotTyping allows it. The size decides how far the
// glow reaches, so its field applies with the canvas flag raised. An id of 0 means that there is
// no item to act on.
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
  } else if (message == kSliderReleasedMessage && id == kSizeSlider) {
    ApplyItemWithCanvasFlag(id);
  }
  // The base must still see the message: the effect's check box, the preview check box and the
  // fly-out menu are handled there.
  EffectsTabDialog::ListenToMessage(message, parameter);
}

// ===========================================================================
// Inner glow

InnerGlowTabDialog::InnerGlowTabDialog(OpaqueWindowPtr* window) : EffectsTabDialog(window) {}
InnerGlowTabDialog::InnerGlowTabDialog(LStream* stream) : EffectsTabDialog(stream) {}
InnerGlowTabDialog::~InnerGlowTabDialog() = default;

// Unlike the shared items, the frame is looked up by this tab's own number, as the last item
// differs with the number of items.
CFrame* InnerGlowTabDialog::GetPanelFrame() { return dynamic_cast<CFrame*>(GetItem(kFrameItem)); }

// Follows the outer glow's order, with the edge and centre buttons added. They have to join the
// radio group before InitSettings, which selects one of them through the group.
void InnerGlowTabDialog::InitSelf() {
  EffectsTabDialog::InitSelf();
  SetTitle(TabTitle(kInnerGlowTitle));
  mCustom.mShown = false;
  SetUpGlowItems(*this, kInnerGlow, mController->GetPixelMode());
  SetFont(*this, 23, kYORMSmallBoldFont);
  for (SInt32 radio : {SInt32(kEdgeItem), SInt32(kCentreItem)}) {
    SetFont(*this, radio, kYORMSmallSystemFont);
    // A button missing from the resource is skipped, and the group is then built from the other
    // one.
    if (CDialogItemRef* item = GetItem(radio)) mRadioGroup.AddRadio(item);
  }
  InitSettings();
}

// Like the outer glow's loading, plus the choice between edge and centre. The effects collection
// is changed before the base call, which sends the settings on.
void InnerGlowTabDialog::InitSettings() {
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s != nullptr && x != nullptr) {
    const bool on = LoadBlurredEffect(*this, kInnerGlow, *s, *x, mCustom, PreferencesPixelMode());
    // Starts as false, so that the centre button is selected if the getter does not fill it in.
    bool edge = false;
    x->GetInnerGlowEdge(edge);
    mRadioGroup.SetCurrentRadioID(edge ? kEdgeItem : kCentreItem);
    // Listening is requested after the group has its value, so that on the first load this
    // selection is not taken for a click.
    Listen(*this, kEdgeItem);
    Listen(*this, kCentreItem);
    ShowPercent(*this, kNoiseField, kNoiseSlider, s->GetInnerGlowNoise());
    x->EnableInnerGlow(on);
  }
  EffectsTabDialog::InitSettings();
}

void InnerGlowTabDialog::Apply(SInt32 item) {
  if (!IsEditItemInRange(item)) return;
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s == nullptr || x == nullptr) return;
  // The shared helper is tried first. kNo means there is nothing to apply and ends the call; kYes
  // goes straight to ApplyEffects. kNotShared leaves the two radio buttons to this tab: hitting
  // kEdgeItem stores true, kCentreItem stores false, and another item returns before the apply.
  switch (ApplyBlurredEffectItem(*this, item, kInnerGlow, *s, *x, mCustom, PreferencesPixelMode())) {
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

// The same helper as in the outer glow, given the inner glow's enable entry and false as its last
// argument.
void InnerGlowTabDialog::ActivateEffect(bool on) {
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s != nullptr && x != nullptr) ActivateTabEffect(*this, *s, *x, kInnerGlow.enable, on, false);
}

// The shade items are decided from the inner glow's own colour entry in the table; the remaining
// items take the plain base behaviour.
void InnerGlowTabDialog::EnablePanelItem(SInt32 id, bool on) {
  if (!EnablePartShade(*this, kInnerGlow.part, GetEffectSettings(), id, on)) EffectsTabDialog::EnablePanelItem(id, on);
}

void InnerGlowTabDialog::ListenToMessage(SInt32 message, void* parameter) {
  const SInt32 id = SenderID(*this, parameter);
  // The inner glow never fits the canvas, and leaves a slider's release to
  // the base.
  if (message == kYORMItemHitMessage && id != 0) {
    // The two radio buttons join the controls that apply at once. The size field stands with the
    // other fields here and waits for NotTyping, whereas the outer glow applies it directly with
    // the canvas flag.
    if (IsOneOf(id, {kBlendItem, kOpacitySlider, kSizeSlider, kIntensitySlider, kColorItem, kShadeSlider,
                     kNoiseSlider, kCentreItem, kEdgeItem}))
      Apply(id);
    else if (IsOneOf(id, {kOpacityField, kSizeField, kIntensityField, kShadeField, kNoiseField}) &&
             NotTyping(*this, id))
      Apply(id);
  }
  // Passed on after the tab's own handling, for the same shared check boxes and menu as in the
  // outer glow.
  EffectsTabDialog::ListenToMessage(message, parameter);
}
