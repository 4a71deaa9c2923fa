// The bevel and emboss tab of the effects dialog.
#include <algorithm>
#include <cmath>
#include <utility>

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

constexpr SInt32 kBevelTitle = 6;
// The depth shown is cut to this (1000 %); the stored depth is kept.
constexpr SInt32 kMaxShownDepth = 1000;

using Ids = BevelEmbossTabDialog;

// The two colour pairs must stay above the parts that use them: objects in one source file are
// initialised in the order of their definitions, and kHighlight and kShadow take these as initial
// values.
const ColorAccess kHighlightColor = {
    [](CLayerEffectsCollection& e, CColorInfo& c) { return e.GetBevelHilightBlendColor(c); },
    [](CLayerEffectsCollection& e, const CColorInfo& c) { return e.SetBevelHilightBlendColor(c); },
};
const ColorAccess kShadowColor = {
    [](CLayerEffectsCollection& e, CColorInfo& c) { return e.GetBevelShadowBlendColor(c); },
    [](CLayerEffectsCollection& e, const CColorInfo& c) { return e.SetBevelShadowBlendColor(c); },
};

// The bevel's two coloured parts, each shown and stored as a shadow's or a
// glow's colour is.
const ColouredPart kHighlight = {
    Ids::kHighlightBlendItem, Ids::kHighlightOpacityField, Ids::kHighlightOpacitySlider, Ids::kHighlightColorItem,
    Ids::kHighlightShadeField, Ids::kHighlightShadeSlider, kHighlightColor,
    [](CLayerEffectsCollection& e, TBlendMode& m) { return e.GetBevelHilightBlendMode(m); },
    [](CLayerEffectsCollection& e, TBlendMode m) { return e.SetBevelHilightBlendMode(m); },
    [](CLayerEffectsCollection& e, SInt32& v) { return e.GetBevelHilightOpacity(v); },
    [](CLayerEffectsCollection& e, SInt32 v) { return e.SetBevelHilightOpacity(v); },
    [](const CEffectSettings& s) { return s.GetBevelHighlightColorName(); },
    [](CEffectSettings& s, const std::string& n) { s.SetBevelHighlightColorName(n); },
    [](const CEffectSettings& s) { return s.GetBevelHighlightColorShade(); },
    [](CEffectSettings& s, double f) { s.SetBevelHighlightColorShade(f); },
};
// The entries are matched to the fields by position, so their order must be the same as in
// kHighlight. Blend mode, opacity and the colour itself go through the effects collection, while
// the colour's name and shade go through the settings.
const ColouredPart kShadow = {
    Ids::kShadowBlendItem, Ids::kShadowOpacityField, Ids::kShadowOpacitySlider, Ids::kShadowColorItem,
    Ids::kShadowShadeField, Ids::kShadowShadeSlider, kShadowColor,
    [](CLayerEffectsCollection& e, TBlendMode& m) { return e.GetBevelShadowBlendMode(m); },
    [](CLayerEffectsCollection& e, TBlendMode m) { return e.SetBevelShadowBlendMode(m); },
    [](CLayerEffectsCollection& e, SInt32& v) { return e.GetBevelShadowOpacity(v); },
    [](CLayerEffectsCollection& e, SInt32 v) { return e.SetBevelShadowOpacity(v); },
    [](const CEffectSettings& s) { return s.GetBevelShadowColorName(); },
    [](CEffectSettings& s, const std::string& n) { s.SetBevelShadowColorName(n); },
    [](const CEffectSettings& s) { return s.GetBevelShadowColorShade(); },
    [](CEffectSettings& s, double f) { s.SetBevelShadowColorShade(f); },
};

}  // namespace

BevelEmbossTabDialog::BevelEmbossTabDialog(OpaqueWindowPtr* window) : EffectsTabDialog(window) {}
BevelEmbossTabDialog::BevelEmbossTabDialog(LStream* stream) : EffectsTabDialog(stream) {}
BevelEmbossTabDialog::~BevelEmbossTabDialog() = default;

// Null when the item is missing or is not a CFrame.
CFrame* BevelEmbossTabDialog::GetPanelFrame() { return dynamic_cast<CFrame*>(GetItem(kFrameItem)); }

// Sets up the controls and their ranges first and loads the values last, through InitSettings.
// mController must be set by then, as the pixel mode is taken from it.
void BevelEmbossTabDialog::InitSelf() {
  EffectsTabDialog::InitSelf();
  SetTitle(TabTitle(kBevelTitle));
  mHighlightCustom.mShown = false;
  mShadowCustom.mShown = false;
  for (SInt32 label : {6, 10, 14, 15, 19, 23, 24, 26, 31, 34}) SetFont(*this, label, kYORMSmallBoldFont);
  const PixelMode mode = mController->GetPixelMode();
  SetUpPart(*this, kHighlight, mode, 100);
  PreselectColor(*this, kHighlightColorItem, 0);
  SetUpPart(*this, kShadow, mode, 100);
  PreselectColor(*this, kShadowColorItem, 1);
  Listen(*this, kStyleItem);
  SetFont(*this, kStyleItem, kYORMSmallSystemFont);
  for (SInt32 radio : {SInt32(kUpItem), SInt32(kDownItem)}) {
    SetFont(*this, radio, kYORMSmallSystemFont);
    if (CDialogItemRef* item = GetItem(radio)) mRadioGroup.AddRadio(item);
  }
  // Field and slider cover the same range in different units: the field's limits are fractions,
  // 0.01 to 10, and the slider's are percent, 1 to 1000.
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
    // The locals filled by the getters are given a value first, so one that a getter leaves alone
    // is still defined when it is shown.
    bool on = false;
    x->IsBevelEnabled(on);
    ShowOnState(*this, on);
    LoadPartColour(*this, kHighlight, *s, *x, mHighlightCustom, mode);
    LoadPartColour(*this, kShadow, *s, *x, mShadowCustom, mode);
    LoadPartBlendAndOpacity(*this, kHighlight, *x);
    LoadPartBlendAndOpacity(*this, kShadow, *x);
    ShowSize(*this, kSizeField, kSizeSlider, s->GetBevelBlur());
    SInt32 depth = 0;
    x->GetBevelDepth(depth);
    // A stored depth of 1500 is shown as 1000, and one of 400 as it is.
    ShowPercent(*this, kDepthField, kDepthSlider, std::min(depth, kMaxShownDepth));
    bool inverted = false;
    x->IsBevelInverted(inverted);
    mRadioGroup.SetCurrentRadioID(inverted ? kDownItem : kUpItem);
    double angle = 0;
    x->GetBevelAngle(angle);
    ShowAngle(*this, kDialItem, kAngleField, angle);
    TBevelStyle style = kInnerBevel;
    x->GetBevelStyle(style);
    if (CDialogItemRef* popUp = GetItem(kStyleItem)) popUp->SetValue(SInt32(style));
    // On the first load, listening to the radios starts only after the direction has been set, so
    // that setting them is not taken for a click by the user.
    Listen(*this, kUpItem);
    Listen(*this, kDownItem);
    // Stores the state read at the top once more, so the bevel is on or off after loading just as
    // it was before.
    x->EnableBevel(on);
  }
  // Stands outside the test, so the base class does its part even without settings or effects.
  EffectsTabDialog::InitSettings();
}

// Carries the value of one control into the settings or the effects collection and then has the
// effects applied. The two coloured parts are asked first; an item that neither knows goes on to
// the second switch. Paths that find nothing to change return before ApplyEffects.
void BevelEmbossTabDialog::Apply(SInt32 item) {
  if (!IsEditItemInRange(item)) return;
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s == nullptr || x == nullptr) return;
  const PixelMode mode = PreferencesPixelMode();
  const std::pair<const ColouredPart*, CustomColor*> parts[] = {{&kHighlight, &mHighlightCustom},
                                                                 {&kShadow, &mShadowCustom}};
  for (const auto& [part, custom] : parts) {
    switch (ApplyPartItem(*this, item, *part, *s, *x, *custom, mode)) {
      // kNo and kYes both mean that the item belongs to this part, so the search is over; only
      // kYes has something to apply. The break under kNotShared leaves just this switch, and the
      // loop goes on to the other part.
      case Applied::kNo: return;
      case Applied::kYes: ApplyEffects(*s); return;
      case Applied::kNotShared: break;
    }
  }
  switch (item) {
    case kStyleItem: {
      const SInt32 v = ItemValue(*this, kStyleItem);
      TBevelStyle current = kInnerBevel;
      x->GetBevelStyle(current);
      // A style already stored needs no new drawing, and the range test keeps the cast below
      // within the values of TBevelStyle from kOuterBevel to kStrokeEmboss.
      if (v == SInt32(current) || v < kOuterBevel || v > kStrokeEmboss) return;
      x->SetBevelStyle(TBevelStyle(v));
      break;
    }
    case kUpItem: x->InvertBevel(false); break;
    case kDownItem: x->InvertBevel(true); break;
    case kDepthField:
    case kDepthSlider: x->SetBevelDepth(PercentOf(*this, item, kDepthField, kDepthSlider)); break;
    // The bevel keeps its angle in whole degrees.
    case kDialItem: x->SetBevelAngle(double(tolong(DialMoved(*this, kDialItem, kAngleField)))); break;
    case kAngleField: {
      const double v = AngleTyped(*this, kDialItem, kAngleField);
      // Runs the dial's case above, which stores the dial's angle and applies the effects. The
      // typed angle is read before this call, because DialMoved is given the field too, and stored
      // after it, so that the typed value is the one that stays.
      Apply(kDialItem);
      x->SetBevelAngle(double(tolong(v)));
      break;
    }
    case kSizeField:
    case kSizeSlider: s->SetBevelBlur(SizeOf(*this, item, kSizeField, kSizeSlider)); break;
    default: return;
  }
  ApplyEffects(*s);
}

void BevelEmbossTabDialog::ActivateEffect(bool on) {
  CEffectSettings* s = GetEffectSettings();
  CLayerEffectsCollection* x = GetLayerEffects();
  if (s == nullptr || x == nullptr) return;
  ActivateTabEffect(*this, *s, *x, [](CLayerEffectsCollection& e, bool enabled) { return e.EnableBevel(enabled); },
                    on, true);
}

// Each part is asked in turn whether the item is its shade control; the base class handles the
// item only if both decline.
void BevelEmbossTabDialog::EnablePanelItem(SInt32 id, bool on) {
  const CEffectSettings* s = GetEffectSettings();
  if (!EnablePartShade(*this, kHighlight, s, id, on) && !EnablePartShade(*this, kShadow, s, id, on))
    EffectsTabDialog::EnablePanelItem(id, on);
}

// Sliders, the dial, pop-ups and colour items are applied at each hit, but text fields only when
// NotTyping holds, so half-typed numbers are not stored. The direct choices of style and
// direction, and the angle and size fields, go through ApplyItemWithCanvasFlag instead of plain
// Apply.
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
  } else if (message == kSliderReleasedMessage && IsOneOf(id, {kDialItem, kSizeSlider})) {
    // The dial and the size slider are applied twice over: by plain Apply for each hit during a
    // drag, and here once more on release.
    ApplyItemWithCanvasFlag(id);
  }
  // Handled messages are passed on as well, so the base class sees every message.
  EffectsTabDialog::ListenToMessage(message, parameter);
}
