// The mechanisms the effect tabs share: field-and-slider pairs, the
// blend-mode pop-up, the host colour pop-up with its custom entry, the
// shade rule and the angle conversions.
#include <cmath>

#include "colour/HostColours.h"
#include "compositing/CLayerEffectsCollection.h"
#include "controls/CPopUpMenu.h"
#include "controls/CSliderBar.h"
#include "controls/CTextEdit.h"
#include "foundation/Utilities.h"
#include "host/QZColours.h"
#include "module/ui/CAngleControler.h"
#include "module/ui/EffectTabs.h"

namespace effecttabs {

namespace {

constexpr UInt8 kItalicStyle = 2;
// The last four blend modes (hue, saturation, colour, luminosity) need
// colour: pixel modes above indexed colour.
constexpr SInt32 kLastNonColorMode = 3;

}  // namespace

void SetUpField(CDialogRef& tab, SInt32 id, SInt32 units, double low, double high, SInt32 precision) {
  auto* field = dynamic_cast<CTextEdit*>(tab.GetItem(id));
  if (field == nullptr) return;
  field->SetUnits(units);
  if (precision >= 0) field->SetPrecision(precision);
  field->SetRange(low, high);
  field->SetFontAttribute(kYORMSmallSystemFont);
  field->AddListener(&tab);
}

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
  auto* item = static_cast<CDialogItemRef*>(parameter);
  const SInt32 id = item->GetItemID();
  return tab.GetItem(id) == item ? id : 0;
}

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

bool BlendOfItem(SInt32 item, TBlendMode& mode) {
  if (item < 1 || item > kBlendMenuItemCount) return false;
  mode = gBlendMenuMap[item];
  return true;
}

void SelectBlendItem(CDialogRef& tab, SInt32 id, TBlendMode mode) {
  auto* popUp = dynamic_cast<CListPopUp*>(tab.GetItem(id));
  if (popUp == nullptr) return;
  const SInt32 n = std::min(popUp->CountItems(), kBlendMenuItemCount);
  for (SInt32 i = 1; i <= n; ++i)
    if (gBlendMenuMap[i] == mode) {
      popUp->SetValue(i);
      return;
    }
}

SInt32 FieldAngle(double angle) {
  double e = std::fmod(angle, 360.0);
  if (e > 180) e -= 360;
  if (e <= -180) e += 360;
  return tolong(e);
}

SInt32 DialValue(double angle) { return tolong(std::trunc(360 - angle)); }

bool ShadeChangeable(const std::string& name) {
  SInt16 id = qzutil::kNoColorID;
  if (qzutil::GetColorID(name, &id)) return id != 0;
  return true;
}

void LoadColor(CDialogRef& tab, SInt32 id, const std::string& name, double shade, CustomColor& custom,
               CLayerEffectsCollection& effects, const ColorAccess& access, PixelMode mode) {
  auto* popUp = dynamic_cast<CListPopUp*>(tab.GetItem(id));
  SInt16 index = 0;
  if (qzutil::GetColorIndex(name, &index)) {
    // A listed colour: the custom entry goes first, so that the pop-up's
    // items stand at their plain places again.
    if (popUp != nullptr && custom.mShown) {
      popUp->RemoveItem(1);
      popUp->RemoveItem(1);
      custom.mShown = false;
    }
    if (popUp != nullptr) popUp->SetValue(SInt32(index) + 1);
    CColorInfo c;
    GetColorInfo(name, shade, &c, mode);
    access.set(effects, c);
    return;
  }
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
  popUp->EnableItem(1, false);
}

bool ChooseColor(CDialogRef& tab, SInt32 id, CustomColor& custom, std::string& name) {
  auto* popUp = dynamic_cast<CListPopUp*>(tab.GetItem(id));
  if (popUp == nullptr) return false;
  SInt32 k = popUp->GetValue();
  if (custom.mShown) {
    if (k <= 2) return false;
    popUp->RemoveItem(1);
    popUp->RemoveItem(1);
    k -= 2;
    popUp->SetValue(k);
    custom.mShown = false;
  }
  if (k < 1 || k > popUp->CountItems()) return false;
  name = popUp->GetItemText(k);
  return true;
}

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

}  // namespace effecttabs
