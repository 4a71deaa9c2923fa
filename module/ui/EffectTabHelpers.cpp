// The mechanisms the effect tabs share: field-and-slider pairs, the
// blend-mode pop-up, the host colour pop-up with its custom entry, the
// shade rule and the angle conversions.
#include <algorithm>
#include <cmath>

#include "colour/HostColours.h"
#include "dialogs/CPopUpMenu.h"
#include "dialogs/CSliderBar.h"
#include "dialogs/CTextEdit.h"
#include "effects/CLayerEffectsCollection.h"
#include "foundation/Utilities.h"
#include "host/QZColours.h"
#include "module/KelvaneObj.h"
#include "module/styles/CEffectSettings.h"
#include "module/ui/CAngleControler.h"
#include "module/ui/EffectTabs.h"

namespace effecttabs {

namespace {

// Moves values between the dialog items of an effect tab and two stores, the CEffectSettings and
// the CLayerEffectsCollection. The SetUp and Make helpers prepare the items first, since the later
// ones find fields and slider bars by id and dynamic_cast. The Show and Load helpers then fill the
// items from the stores, and the Apply helpers write back the one item that changed while its
// partner follows. ColouredPart and BlurredEffect supply the item numbers and accessors, so the
// same code serves different effects. CustomColor carries a pop-up's custom-entry state between
// LoadColor, ChooseColor and ShadeColor.
constexpr UInt8 kItalicStyle = 2;
constexpr SInt32 kTitleStrings = 20200;
// The last four blend modes (hue, saturation, colour, luminosity) need
// colour: pixel modes above indexed colour.
constexpr SInt32 kLastNonColorMode = 3;

}  // namespace

bool IsOneOf(SInt32 id, std::initializer_list<SInt32> ids) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::string TabTitle(SInt32 index) {
  KelvaneObj* obj = KelvaneObj::GetKelvaneObj();
  return obj != nullptr ? obj->GetStringByIndex(kTitleStrings, index) : std::string();
}

// The id is turned into a name and the name into a list index, because pop-up places follow the
// host's list and not the ids. The index counts from 0 and pop-up items from 1, so index 4 selects
// item 5. This holds only while no custom entry stands in front of the list.
void PreselectColor(CDialogRef& tab, SInt32 popUp, SInt16 colourID) {
  SInt16 index = 0;
  if (!qzutil::GetColorIndex(qzutil::GetColorNameFromColorID(colourID), &index)) return;
  if (CDialogItemRef* item = tab.GetItem(popUp)) item->SetValue(SInt32(index) + 1);
}

void SetUpField(CDialogRef& tab, SInt32 id, SInt32 units, double low, double high, SInt32 precision) {
  auto* field = dynamic_cast<CTextEdit*>(tab.GetItem(id));
  if (field == nullptr) return;
  field->SetUnits(units);
  if (precision >= 0) field->SetPrecision(precision);
  field->SetRange(low, high);
  field->SetFontAttribute(kYORMSmallSystemFont);
  field->AddListener(&tab);
}

// Returns null when the tab has no item under this id. The bounds are read before SetItem puts the
// bar in the placeholder's place; from then on PairValue and ShowPair find the bar under the same
// id.
CSliderBar* MakeSlider(CDialogRef& tab, SInt32 id, SInt32 low, SInt32 high, SInt32 value) {
  CDialogItemRef* placeholder = tab.GetItem(id);
  if (placeholder == nullptr) return nullptr;
  CRect r;
  placeholder->GetBoundsRect(r);
  auto* bar = new CSliderBar(&tab, r, 2, low, high);
  bar->AddSlider(CSliderControl::kControlShadeTheme, 0);
  bar->AddListener(&tab);
  bar->GetSliderControl(0)->SetValue(value);
  tab.SetItem(bar, id);
  return bar;
}

void MakeDial(CDialogRef& tab, SInt32 id) {
  CDialogItemRef* placeholder = tab.GetItem(id);
  if (placeholder == nullptr) return;
  CRect r;
  placeholder->GetBoundsRect(r);
  auto* dial = new CAngleControler(&tab, r);
  dial->AddListener(&tab);
  tab.SetItem(dial, id);
  dial->SetValue(0);
}

void SetFont(CDialogRef& tab, SInt32 id, YORMFont font) {
  if (CDialogItemRef* item = tab.GetItem(id)) item->SetFontAttribute(font);
}

void Listen(CDialogRef& tab, SInt32 id) {
  if (CDialogItemRef* item = tab.GetItem(id)) item->AddListener(&tab);
}

void SetUpBlendPopUp(CDialogRef& tab, SInt32 id, PixelMode mode) {
  auto* popUp = dynamic_cast<CListPopUp*>(tab.GetItem(id));
  if (popUp == nullptr) return;
  popUp->AddListener(&tab);
  popUp->SetFontAttribute(kYORMSmallSystemFont);
  const SInt32 n = popUp->CountItems();
  const bool colour = SInt32(mode) > kLastNonColorMode;
  // Items count from 1, so a menu of 12 has items 12, 11, 10 and 9 switched. The test i > 0 stops
  // the loop in a menu with fewer than four items.
  for (SInt32 i = n; i > n - 4 && i > 0; --i) popUp->EnableItem(i, colour);
}

void SetUpColorPopUp(CDialogRef& tab, SInt32 id) {
  auto* popUp = dynamic_cast<CListPopUp*>(tab.GetItem(id));
  if (popUp == nullptr) return;
  popUp->AddListener(&tab);
  popUp->BuildColorPopUp(false, "");
  popUp->SetFontAttribute(kYORMSmallSystemFont);
}

SInt32 SenderID(const CDialogRef& tab, void* parameter) {
  if (parameter == nullptr) return 0;
  // The cast is unchecked, so the sender has to pass a CDialogItemRef pointer.
  auto* item = static_cast<CDialogItemRef*>(parameter);
  const SInt32 id = item->GetItemID();
  // Comparing pointers as well as ids turns away a foreign item that happens to carry a number
  // this tab also uses.
  return tab.GetItem(id) == item ? id : 0;
}

// A missing item, or one that is not an edit field, counts as not being typed in, so a caller can
// pass the id of a slider or pop-up too.
bool NotTyping(const CDialogRef& tab, SInt32 id) {
  auto* field = dynamic_cast<CTextEdit*>(tab.GetItem(id));
  return field == nullptr || !field->IsUserTyping();
}

SInt32 ItemValue(const CDialogRef& tab, SInt32 id) {
  CDialogItemRef* item = tab.GetItem(id);
  return item != nullptr ? item->GetValue() : 0;
}

double PairValue(CDialogRef& tab, SInt32 item, SInt32 fieldID, SInt32 sliderID, double k) {
  auto* field = dynamic_cast<CTextEdit*>(tab.GetItem(fieldID));
  auto* slider = dynamic_cast<CSliderBar*>(tab.GetItem(sliderID));
  double f = 0;
  if (item == fieldID) {
    if (field != nullptr) field->GetTextValue(f);
    if (slider != nullptr && slider->GetSliderCount() > 0)
      slider->GetSliderControl(0)->SetValue(tolong(std::trunc(k * f)));
  } else {
    if (slider != nullptr && slider->GetSliderCount() > 0) f = double(slider->GetSliderControl(0)->GetValue()) / k;
    if (field != nullptr) field->SetTextValue(f);
  }
  return f;
}

void ShowPair(CDialogRef& tab, SInt32 fieldID, SInt32 sliderID, double fieldValue, SInt32 sliderValue) {
  if (auto* field = dynamic_cast<CTextEdit*>(tab.GetItem(fieldID))) field->SetTextValue(fieldValue);
  auto* slider = dynamic_cast<CSliderBar*>(tab.GetItem(sliderID));
  if (slider != nullptr && slider->GetSliderCount() > 0) slider->GetSliderControl(0)->SetValue(sliderValue);
}

// gBlendMenuMap is indexed by the pop-up's own item numbers, from 1 to kBlendMenuItemCount
// inclusive. On false, mode is left untouched.
bool BlendOfItem(SInt32 item, TBlendMode& mode) {
  if (item < 1 || item > kBlendMenuItemCount) return false;
  mode = gBlendMenuMap[item];
  return true;
}

void SelectBlendItem(CDialogRef& tab, SInt32 id, TBlendMode mode) {
  auto* popUp = dynamic_cast<CListPopUp*>(tab.GetItem(id));
  if (popUp == nullptr) return;
  // The smaller count keeps the loop inside both the map and the menu actually built.
  const SInt32 n = std::min(popUp->CountItems(), kBlendMenuItemCount);
  for (SInt32 i = 1; i <= n; ++i)
    if (gBlendMenuMap[i] == mode) {
      popUp->SetValue(i);
      return;
    }
}

SInt32 FieldAngle(double angle) {
  // fmod keeps the sign of its argument, so e lies between -360 and 360 and one correction is
  // enough: 270 becomes -90, -270 becomes 90, and -180 becomes 180.
  double e = std::fmod(angle, 360.0);
  if (e > 180) e -= 360;
  if (e <= -180) e += 360;
  return tolong(e);
}

// The dial runs opposite to the stored angle: 30 gives 330. Nothing is folded here, so 0 gives
// 360.
SInt32 DialValue(double angle) { return tolong(std::trunc(360 - angle)); }

bool ShadeChangeable(const std::string& name) {
  SInt16 id = qzutil::kNoColorID;
  if (qzutil::GetColorID(name, &id)) return id != 0;
  return true;
}

// Loading is not read-only: a listed colour is recomputed from the host and written into the
// effects, even when the pop-up is missing. An unlisted colour goes the other way, from the
// effects into custom.mColor, and leaves the effects as they are.
void LoadColor(CDialogRef& tab, SInt32 id, const std::string& name, double shade, CustomColor& custom,
               CLayerEffectsCollection& effects, const ColorAccess& access, PixelMode mode) {
  auto* popUp = dynamic_cast<CListPopUp*>(tab.GetItem(id));
  SInt16 index = 0;
  if (qzutil::GetColorIndex(name, &index)) {
    // A listed colour: the custom entry goes first, so that the pop-up's
    // items stand at their plain places again.
    if (popUp != nullptr && custom.mShown) {
      popUp->RemoveItem(1);
      // The separator has moved up to place 1 by now, so the same call takes it out.
      popUp->RemoveItem(1);
      custom.mShown = false;
    }
    if (popUp != nullptr) popUp->SetValue(SInt32(index) + 1);
    CColorInfo c;
    GetColorInfo(name, shade, &c, mode);
    access.set(effects, c);
    return;
  }
  // An entry already shown stays as it is. Going on would insert a second pair of items and push
  // the host's colours down by four places instead of two.
  if (popUp == nullptr || custom.mShown) return;
  custom.mShown = true;
  access.get(effects, custom.mColor);
  // A colour stored at shade 0 cannot have the shade taken out: it keeps
  // the colour as the effect holds it.
  if (shade > 0) ShadeColorInfo(custom.mColor, 1 / shade, mode);
  popUp->InsertItem(name, 1);
  popUp->AddColorSwatch(1, custom.mColor.GetRGB());
  popUp->SetItemStyle(1, kItalicStyle);
  popUp->InsertSeparatorItem(2);
  popUp->SetValue(1);
  // The entry is selected but disabled, so it shows the current colour without being offered as a
  // choice.
  popUp->EnableItem(1, false);
}

bool ChooseColor(CDialogRef& tab, SInt32 id, CustomColor& custom, std::string& name) {
  auto* popUp = dynamic_cast<CListPopUp*>(tab.GetItem(id));
  if (popUp == nullptr) return false;
  SInt32 k = popUp->GetValue();
  if (custom.mShown) {
    // Items 1 and 2 are the custom entry and its separator.
    if (k <= 2) return false;
    popUp->RemoveItem(1);
    popUp->RemoveItem(1);
    // The listed colours move up by two once the entry is gone, so a choice of item 5 becomes item
    // 3. The pop-up is set to the new number to keep the same colour selected.
    k -= 2;
    popUp->SetValue(k);
    custom.mShown = false;
  }
  if (k < 1 || k > popUp->CountItems()) return false;
  name = popUp->GetItemText(k);
  return true;
}

// The custom colour is copied before shading, so custom.mColor stays at full strength. Going from
// shade 0.5 to 0.8 therefore gives 0.8 of the base and not 0.8 of the half-shaded colour.
void ShadeColor(const std::string& name, double shade, const CustomColor& custom, CLayerEffectsCollection& effects,
                const ColorAccess& access, PixelMode mode) {
  CColorInfo c;
  if (custom.mShown) {
    c = custom.mColor;
    ShadeColorInfo(c, shade, mode);
  } else {
    GetColorInfo(name, shade, &c, mode);
  }
  access.set(effects, c);
}

void SetUpPart(CDialogRef& tab, const ColouredPart& part, PixelMode mode, SInt32 fullSliderValue) {
  SetUpBlendPopUp(tab, part.blendItem, mode);
  SetUpField(tab, part.opacityField, kTextEditUnitRounded, 0, 1);
  MakeSlider(tab, part.opacitySlider, 0, 100, fullSliderValue);
  SetUpColorPopUp(tab, part.colourItem);
  SetUpField(tab, part.shadeField, kTextEditUnitRounded, 0, 1);
  MakeSlider(tab, part.shadeSlider, 0, 100, fullSliderValue);
}

// The colour goes first and the shade pair second; both use the one shade read at the start. A
// shade of 0.75 puts 0.75 in the field and 75 on the slider.
void LoadPartColour(CDialogRef& tab, const ColouredPart& part, const CEffectSettings& settings,
                    CLayerEffectsCollection& effects, CustomColor& custom, PixelMode mode) {
  const double shade = part.shade(settings);
  LoadColor(tab, part.colourItem, part.colourName(settings), shade, custom, effects, part.colour, mode);
  ShowPair(tab, part.shadeField, part.shadeSlider, shade, tolong(std::trunc(100 * shade)));
}

void LoadPartBlendAndOpacity(CDialogRef& tab, const ColouredPart& part, CLayerEffectsCollection& effects) {
  TBlendMode blend = TBlendMode(0);
  part.getBlend(effects, blend);
  SelectBlendItem(tab, part.blendItem, blend);
  SInt32 opacity = 0;
  part.getOpacity(effects, opacity);
  ShowPercent(tab, part.opacityField, part.opacitySlider, opacity);
}

// Blend mode and opacity go straight into the effects. Colour name and shade go into the settings,
// and the colour computed from them into the effects, so both stores have to be updated together.
// kNo means that the item belongs to the part but left nothing to store, which callers must keep
// apart from kNotShared.
Applied ApplyPartItem(EffectsTabDialog& tab, SInt32 item, const ColouredPart& part, CEffectSettings& settings,
                      CLayerEffectsCollection& effects, CustomColor& custom, PixelMode mode) {
  if (item == part.blendItem) {
    TBlendMode chosen = TBlendMode(0), current = TBlendMode(0);
    if (!BlendOfItem(ItemValue(tab, part.blendItem), chosen)) return Applied::kNo;
    part.getBlend(effects, current);
    // Choosing the current mode again stores nothing and does not report a change.
    if (chosen == current) return Applied::kNo;
    part.setBlend(effects, chosen);
  } else if (item == part.opacityField || item == part.opacitySlider) {
    part.setOpacity(effects, PercentOf(tab, item, part.opacityField, part.opacitySlider));
  } else if (item == part.colourItem) {
    std::string name;
    if (!ChooseColor(tab, part.colourItem, custom, name)) return Applied::kNo;
    part.setColourName(settings, name);
    CColorInfo c;
    GetColorInfo(name, part.shade(settings), &c, mode);
    part.colour.set(effects, c);
    // The new name is already in the settings, so a tab that answers through EnablePartShade tests
    // the colour just chosen and not the previous one.
    tab.EnablePanelItem(part.shadeField, true);
    tab.EnablePanelItem(part.shadeSlider, true);
  } else if (item == part.shadeField || item == part.shadeSlider) {
    // PairValue also brings the other control of the pair into line, so it runs once and its
    // result serves both the stored shade and the colour.
    const double f = PairValue(tab, item, part.shadeField, part.shadeSlider, 100);
    part.setShade(settings, f);
    ShadeColor(part.colourName(settings), f, custom, effects, part.colour, mode);
  } else {
    return Applied::kNotShared;
  }
  return Applied::kYes;
}

bool EnablePartShade(EffectsTabDialog& tab, const ColouredPart& part, const CEffectSettings* settings, SInt32 id,
                     bool on) {
  if (id != part.shadeField && id != part.shadeSlider) return false;
  // The colour name is looked up only when switching on with settings at hand. Switching off needs
  // no test, and without settings the shade counts as changeable.
  const bool changeable = !on || settings == nullptr || ShadeChangeable(part.colourName(*settings));
  // The qualified name calls the base class directly. A virtual call would land in the tab's own
  // override, which would recurse without end if it relies on this helper.
  tab.EffectsTabDialog::EnablePanelItem(id, on && changeable);
  return true;
}

void ShowAngle(CDialogRef& tab, SInt32 dial, SInt32 angleField, double angle) {
  if (CDialogItemRef* item = tab.GetItem(dial)) item->SetValue(DialValue(angle));
  if (auto* field = dynamic_cast<CTextEdit*>(tab.GetItem(angleField))) field->SetTextValue(FieldAngle(angle));
}

// A dial at 330 gives 30. Only the field's figure is folded: a dial at -30 answers 390 while the
// field shows 30.
double DialMoved(CDialogRef& tab, SInt32 dial, SInt32 angleField) {
  const double a = 360.0 - double(ItemValue(tab, dial));
  const SInt32 t = FieldAngle(a);
  if (auto* field = dynamic_cast<CTextEdit*>(tab.GetItem(angleField))) {
    double shown = 0;
    // The text is rewritten only when it cannot be read or differs from the new whole degree.
    if (!field->GetTextValue(shown) || shown != double(t)) field->SetTextValue(t);
  }
  return a;
}

// The dial is set to a value folded to at most 180, unlike in ShowAngle: typing 30 sets it to -30,
// and typing -90 answers 270 and sets it to 90.
double AngleTyped(CDialogRef& tab, SInt32 dial, SInt32 angleField) {
  double d = 0;
  if (auto* field = dynamic_cast<CTextEdit*>(tab.GetItem(angleField))) field->GetTextValue(d);
  if (d < 0) d += 360;
  double w = 360 - d;
  if (w > 180) w -= 360;
  if (CDialogItemRef* item = tab.GetItem(dial)) item->SetValue(tolong(std::trunc(w)));
  return d;
}

void ShowOnState(EffectsTabDialog& tab, bool on) {
  if (CDialogItemRef* enable = tab.GetItem(EffectsTabDialog::kEnableItem)) enable->SetValue(on ? 1 : 0);
  tab.EnablePanelItems(on);
}

// The field receives the full converted value and the slider its whole part, for example 12.7 and
// 12.
void ShowSize(CDialogRef& tab, SInt32 field, SInt32 slider, double stored) {
  const double shown = EffectsTabDialog::AdjustValueForUI(stored);
  ShowPair(tab, field, slider, shown, tolong(std::trunc(shown)));
}

// 300 shows as 0.5 in the field and 50 on the slider. The integer division drops the remainder, so
// 305 shows the same as 300.
void ShowIntensity(CDialogRef& tab, SInt32 field, SInt32 slider, SInt32 intensity) {
  const SInt32 q = intensity / 6;
  ShowPair(tab, field, slider, q / 100.0, q);
}

void ShowPercent(CDialogRef& tab, SInt32 field, SInt32 slider, SInt32 percent) {
  ShowPair(tab, field, slider, percent / 100.0, percent);
}

// The factor 1 means field and slider share one scale. Dragging gives whole values, which replace
// a fraction typed earlier.
double SizeOf(CDialogRef& tab, SInt32 item, SInt32 field, SInt32 slider) {
  return EffectsTabDialog::NormalizeValue(PairValue(tab, item, field, slider, 1));
}

// The reverse of ShowIntensity: a fraction of 0.5 is stored as 6 * 0.5 * 100 = 300.
SInt32 IntensityOf(CDialogRef& tab, SInt32 item, SInt32 field, SInt32 slider) {
  return tolong(6 * PairValue(tab, item, field, slider, 100) * 100);
}

SInt32 PercentOf(CDialogRef& tab, SInt32 item, SInt32 field, SInt32 slider) {
  return tolong(100 * PairValue(tab, item, field, slider, 100));
}

// The state is stored first, so that InitSettings reads the effect as already on. When switching
// off, the items are not reloaded. Applying comes last and happens in both directions.
void ActivateTabEffect(EffectsTabDialog& tab, CEffectSettings& settings, CLayerEffectsCollection& effects,
                       bool (*enable)(CLayerEffectsCollection&, bool), bool on, bool fitCanvas) {
  enable(effects, on);
  if (on) tab.InitSettings();
  tab.EnablePanelItems(on);
  if (fitCanvas)
    tab.ApplyWithCanvasFlag(settings);
  else
    tab.ApplyEffects(settings);
}

// The slider values given here are only starting positions, until the stored values are loaded.
void SetUpBlurredEffect(CDialogRef& tab, const BlurredEffect& effect, PixelMode mode, SInt32 fullSliderValue,
                        SInt32 sizePrecision) {
  SetUpPart(tab, effect.part, mode, fullSliderValue);
  SetUpField(tab, effect.sizeField, 100, 1, 250, sizePrecision);
  MakeSlider(tab, effect.sizeSlider, 1, 250, 0);
  SetUpField(tab, effect.intensityField, kTextEditUnitRounded, 0, 1);
  MakeSlider(tab, effect.intensitySlider, 0, 100, 0);
  SetUpField(tab, effect.noiseField, kTextEditUnitRounded, 0, 1);
  MakeSlider(tab, effect.noiseSlider, 0, 100, 0);
}

// The noise pair is not filled here, so a tab has to show effect.noise itself. The effects are not
// const because LoadPartColour may write the colour back into them.
bool LoadBlurredEffect(EffectsTabDialog& tab, const BlurredEffect& effect, const CEffectSettings& settings,
                       CLayerEffectsCollection& effects, CustomColor& custom, PixelMode mode) {
  bool on = false;
  effect.isEnabled(effects, on);
  ShowOnState(tab, on);
  LoadPartColour(tab, effect.part, settings, effects, custom, mode);
  LoadPartBlendAndOpacity(tab, effect.part, effects);
  ShowSize(tab, effect.sizeField, effect.sizeSlider, effect.blur(settings));
  SInt32 intensity = 0;
  effect.getIntensity(effects, intensity);
  ShowIntensity(tab, effect.intensityField, effect.intensitySlider, intensity);
  return on;
}

Applied ApplyBlurredEffectItem(EffectsTabDialog& tab, SInt32 item, const BlurredEffect& effect,
                               CEffectSettings& settings, CLayerEffectsCollection& effects, CustomColor& custom,
                               PixelMode mode) {
  const Applied applied = ApplyPartItem(tab, item, effect.part, settings, effects, custom, mode);
  // kNo ends the search as well as kYes: the part has recognised the item, and only kNotShared
  // lets the size, intensity and noise pairs be tried.
  if (applied != Applied::kNotShared) return applied;
  if (item == effect.sizeField || item == effect.sizeSlider)
    effect.setBlur(settings, SizeOf(tab, item, effect.sizeField, effect.sizeSlider));
  else if (item == effect.intensityField || item == effect.intensitySlider)
    effect.setIntensity(effects, IntensityOf(tab, item, effect.intensityField, effect.intensitySlider));
  else if (item == effect.noiseField || item == effect.noiseSlider)
    effect.setNoise(settings, PercentOf(tab, item, effect.noiseField, effect.noiseSlider));
  else
    return Applied::kNotShared;
  return Applied::kYes;
}

}  // namespace effecttabs
