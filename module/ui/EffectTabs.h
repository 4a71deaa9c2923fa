// The five tabs of the effects dialog: outer shadow ('oshd', dialog 21000),
// inner shadow ('ishd', 21100), outer glow ('oglw', 21200), inner glow
// ('iglw', 21300) and bevel and emboss ('bvem', 21400).  Each reads the
// working settings into its items (InitSettings) and writes one item back
// (Apply); the effect-set values go into the settings' layer effects, the
// sizes, distances, noise and colour names into the settings themselves.
//
// Shared mechanisms:
//  - a numeric value has an edit field and a slider bar beside it that
//    follow each other;
//  - the blend-mode pop-up maps its items through gBlendMenuMap, and offers
//    its last four modes only in colour images (pixel mode above 3);
//  - a colour pop-up lists the host's colours; a stored colour name the
//    host no longer has is shown as a disabled italic first item followed
//    by a separator (the custom entry) until a listed colour is chosen;
//  - a colour's shade controls are disabled for the host colour with id 0.
#pragma once

#include <initializer_list>
#include <string>

#include "pixels/CColorInfo.h"
#include "dialogs/CRadioButtons.h"
#include "module/ui/EffectsTabDialog.h"

class CListPopUp;
class CSliderBar;
class CTextEdit;

namespace effecttabs {

// The custom entry of one colour pop-up: the colour with its shade taken
// out, and whether the pop-up's items 1 and 2 are the entry and a
// separator.
struct CustomColor {
  CColorInfo mColor;
  bool mShown = false;
};

// How a tab reads and writes one colour of its effect set.
struct ColorAccess {
  bool (*get)(CLayerEffectsCollection& effects, CColorInfo& colour);
  bool (*set)(CLayerEffectsCollection& effects, const CColorInfo& colour);
};

// One coloured part of an effect as a tab's items show it: a shadow, a
// glow, or the bevel's highlight or shadow.  The numbers of its blend-mode
// pop-up, opacity pair, colour pop-up and shade pair, and where the part
// keeps each of those values.
struct ColouredPart {
  SInt32 blendItem, opacityField, opacitySlider, colourItem, shadeField, shadeSlider;
  const ColorAccess& colour;
  bool (*getBlend)(CLayerEffectsCollection&, TBlendMode&);
  bool (*setBlend)(CLayerEffectsCollection&, TBlendMode);
  bool (*getOpacity)(CLayerEffectsCollection&, SInt32&);
  bool (*setOpacity)(CLayerEffectsCollection&, SInt32);
  std::string (*colourName)(const CEffectSettings&);
  void (*setColourName)(CEffectSettings&, const std::string&);
  double (*shade)(const CEffectSettings&);
  void (*setShade)(CEffectSettings&, double);
};

// A shadow or a glow as a tab's items show it: its coloured part, its
// size, intensity and noise pairs, and where the effect keeps those values
// and its on state.
struct BlurredEffect {
  ColouredPart part;
  SInt32 sizeField, sizeSlider, intensityField, intensitySlider, noiseField, noiseSlider;
  bool (*isEnabled)(CLayerEffectsCollection&, bool&);
  bool (*enable)(CLayerEffectsCollection&, bool);
  bool (*getIntensity)(CLayerEffectsCollection&, SInt32&);
  bool (*setIntensity)(CLayerEffectsCollection&, SInt32);
  double (*blur)(const CEffectSettings&);
  void (*setBlur)(CEffectSettings&, double);
  SInt32 (*noise)(const CEffectSettings&);
  void (*setNoise)(CEffectSettings&, SInt32);
};

// What writing one item did: nothing changed, a value was stored, or the
// item is not one of those the writer handles.
enum class Applied { kNo, kYes, kNotShared };

// The message of a slider bar or the angle dial let go.
constexpr SInt32 kSliderReleasedMessage = 1001;

// Whether `id` is one of `ids`.
bool IsOneOf(SInt32 id, std::initializer_list<SInt32> ids);
// The tab's title: entry `index` of the tab titles' string list.
std::string TabTitle(SInt32 index);
// Selects the host colour of that id in a colour pop-up, when the host has
// it.
void PreselectColor(CDialogRef& tab, SInt32 popUp, SInt16 colourID);

// Set-up of the tabs' items.  A field gets its units, range, the field
// font and the tab as listener; a negative precision keeps the field's.
void SetUpField(CDialogRef& tab, SInt32 id, SInt32 units, double low, double high, SInt32 precision = -1);
// A slider bar of 2 ticks over the bounds of placeholder `id`, with one
// slider at `value`, listened to by the tab, installed as item `id`.
CSliderBar* MakeSlider(CDialogRef& tab, SInt32 id, SInt32 low, SInt32 high, SInt32 value);
// The angle dial over the bounds of placeholder `id`, value 0.
void MakeDial(CDialogRef& tab, SInt32 id);
void SetFont(CDialogRef& tab, SInt32 id, YORMFont font);
void Listen(CDialogRef& tab, SInt32 id);
// The blend-mode pop-up: listened, field font, the last four modes only
// for pixel modes above 3.
void SetUpBlendPopUp(CDialogRef& tab, SInt32 id, PixelMode mode);
// A colour pop-up filled with the host's colours.
void SetUpColorPopUp(CDialogRef& tab, SInt32 id);
// The id of the tab's item that broadcast, 0 when the sender is not the
// tab's item under its own id.
SInt32 SenderID(const CDialogRef& tab, void* parameter);
// Whether the field sending is not being typed in.
bool NotTyping(const CDialogRef& tab, SInt32 id);
// The item's value, 0 without the item.
SInt32 ItemValue(const CDialogRef& tab, SInt32 id);

// The field's value, its slider following it (item == field), or the
// slider's value, the field following it; k converts field values into
// slider positions (100 for fractions, 1 for sizes and distances).
double PairValue(CDialogRef& tab, SInt32 item, SInt32 field, SInt32 slider, double k);
// Shows a value in a field and a position on its slider.
void ShowPair(CDialogRef& tab, SInt32 field, SInt32 slider, double fieldValue, SInt32 sliderValue);
// The blend mode of a pop-up item; false for an item outside the menu.
bool BlendOfItem(SInt32 item, TBlendMode& mode);
// Selects the first item whose mode is `mode`; the pop-up keeps its value
// when none has it.
void SelectBlendItem(CDialogRef& tab, SInt32 popUp, TBlendMode mode);
// The whole-degree angle a field shows for a stored angle: folded into
// above -180 and at most 180.
SInt32 FieldAngle(double angle);
// The dial's value for a stored angle: 360 - angle, truncated.
SInt32 DialValue(double angle);
// Whether a colour's shade can be changed: not for the host's colour with
// id 0; a name the host does not know counts as changeable.
bool ShadeChangeable(const std::string& name);

// Loads the pop-up from a stored colour name and shade: a listed colour is
// selected and written into the effects at that shade; any other becomes
// the custom entry.
void LoadColor(CDialogRef& tab, SInt32 popUp, const std::string& name, double shade, CustomColor& custom,
               CLayerEffectsCollection& effects, const ColorAccess& access, PixelMode mode);
// The colour name chosen in the pop-up; false when the choice changes
// nothing (the custom entry or its separator).
bool ChooseColor(CDialogRef& tab, SInt32 popUp, CustomColor& custom, std::string& name);
// The effect's colour at `shade`: from the custom entry while it is shown,
// else from the host's colour of that name.
void ShadeColor(const std::string& name, double shade, const CustomColor& custom, CLayerEffectsCollection& effects,
                const ColorAccess& access, PixelMode mode);

// Item 5 shows whether the effect is on, and the panel's items follow it.
void ShowOnState(EffectsTabDialog& tab, bool on);
// A stored size or distance in a field and its slider, at the output
// resolution.
void ShowSize(CDialogRef& tab, SInt32 field, SInt32 slider, double stored);
// A stored intensity (0 to 600) in a fraction field and its slider: the
// sixth of it, truncated, as a percentage.
void ShowIntensity(CDialogRef& tab, SInt32 field, SInt32 slider, SInt32 intensity);
// A stored whole percentage in a fraction field and its slider.
void ShowPercent(CDialogRef& tab, SInt32 field, SInt32 slider, SInt32 percent);
// The value to store from a size pair (in preview pixels), an intensity
// pair (0 to 600) and a percentage pair, `item` being the one that moved.
double SizeOf(CDialogRef& tab, SInt32 item, SInt32 field, SInt32 slider);
SInt32 IntensityOf(CDialogRef& tab, SInt32 item, SInt32 field, SInt32 slider);
SInt32 PercentOf(CDialogRef& tab, SInt32 item, SInt32 field, SInt32 slider);
// Switches the tab's effect on or off: its items are shown again when it
// comes on, the panel's items follow, and the settings are applied, with
// the canvas fitted when `fitCanvas`.
void ActivateTabEffect(EffectsTabDialog& tab, CEffectSettings& settings, CLayerEffectsCollection& effects,
                       bool (*enable)(CLayerEffectsCollection&, bool), bool on, bool fitCanvas);

// A coloured part's items: the blend-mode pop-up, the opacity pair and the
// shade pair (their sliders starting at `fullSliderValue`), the colour
// pop-up.
void SetUpPart(CDialogRef& tab, const ColouredPart& part, PixelMode mode, SInt32 fullSliderValue);
// Shows the part's colour and shade; then its blend mode and opacity.
void LoadPartColour(CDialogRef& tab, const ColouredPart& part, const CEffectSettings& settings,
                    CLayerEffectsCollection& effects, CustomColor& custom, PixelMode mode);
void LoadPartBlendAndOpacity(CDialogRef& tab, const ColouredPart& part, CLayerEffectsCollection& effects);
// Writes one of the part's items into the settings.
Applied ApplyPartItem(EffectsTabDialog& tab, SInt32 item, const ColouredPart& part, CEffectSettings& settings,
                      CLayerEffectsCollection& effects, CustomColor& custom, PixelMode mode);
// The shade rule for the part's shade items: answers false for any other
// item, which the caller then enables by its own rule.
bool EnablePartShade(EffectsTabDialog& tab, const ColouredPart& part, const CEffectSettings* settings, SInt32 id,
                     bool on);

// The items of a shadow or a glow: its part (sliders starting at
// `fullSliderValue`), the size pair (the field at `sizePrecision`, or its
// own when negative), the intensity pair and the noise pair.
void SetUpBlurredEffect(CDialogRef& tab, const BlurredEffect& effect, PixelMode mode, SInt32 fullSliderValue,
                        SInt32 sizePrecision);
// Shows whether the effect is on, its part, its size and its intensity;
// answers whether it is on.
bool LoadBlurredEffect(EffectsTabDialog& tab, const BlurredEffect& effect, const CEffectSettings& settings,
                       CLayerEffectsCollection& effects, CustomColor& custom, PixelMode mode);
// Writes one of the effect's items (its part, size, intensity or noise).
Applied ApplyBlurredEffectItem(EffectsTabDialog& tab, SInt32 item, const BlurredEffect& effect,
                               CEffectSettings& settings, CLayerEffectsCollection& effects, CustomColor& custom,
                               PixelMode mode);

// The dial and the angle field showing a stored angle.
void ShowAngle(CDialogRef& tab, SInt32 dial, SInt32 angleField, double angle);
// The dial moved: the field follows when it shows another angle; answers
// the stored angle (360 - the dial's value).
double DialMoved(CDialogRef& tab, SInt32 dial, SInt32 angleField);
// The angle field changed: the dial follows; answers the typed angle made
// positive.
double AngleTyped(CDialogRef& tab, SInt32 dial, SInt32 angleField);

}  // namespace effecttabs

class OuterShadowTabDialog : public EffectsTabDialog {
public:
  static constexpr UInt32 kClassID = 'oshd';
  static constexpr SInt32 kDialogID = 21000;
  enum : SInt32 {
    kBlendItem = 7, kOpacityField = 8, kOpacitySlider = 9, kSizeField = 11, kSizeSlider = 12,
    kSpreadField = 14, kSpreadSlider = 15, kKnockOutItem = 16, kColorItem = 18, kShadeField = 19,
    kShadeSlider = 20, kDistanceField = 22, kDistanceSlider = 23, kDialItem = 25, kAngleField = 26,
    kNoiseField = 28, kNoiseSlider = 29, kFrameItem = 30,
  };

  explicit OuterShadowTabDialog(OpaqueWindowPtr* window);
  explicit OuterShadowTabDialog(LStream* stream);
  ~OuterShadowTabDialog() override;

  void ListenToMessage(SInt32 message, void* parameter) override;
  UInt32 GetClassID() const override { return kClassID; }
  SInt32 GetDialogID() const override { return kDialogID; }
  void InitSelf() override;
  CFrame* GetPanelFrame() override;
  void Apply(SInt32 item) override;
  void ActivateEffect(bool on) override;
  void InitSettings() override;
  void EnablePanelItem(SInt32 id, bool on) override;
  bool SetAngleAndDistance(CEffectSettings& settings, double angle, double distance) override;
  void GetAngleAndDistance(const CEffectSettings& settings, double& angle, double& distance) const override;

  bool IsCustomColorShown() const { return mCustom.mShown; }

private:
  effecttabs::CustomColor mCustom;
};

class InnerShadowTabDialog : public EffectsTabDialog {
public:
  static constexpr UInt32 kClassID = 'ishd';
  static constexpr SInt32 kDialogID = 21100;
  enum : SInt32 {
    kBlendItem = 7, kOpacityField = 8, kOpacitySlider = 9, kSizeField = 11, kSizeSlider = 12,
    kChokeField = 14, kChokeSlider = 15, kColorItem = 17, kShadeField = 18, kShadeSlider = 19,
    kDistanceField = 21, kDistanceSlider = 22, kDialItem = 24, kAngleField = 25, kNoiseField = 27,
    kNoiseSlider = 28, kFrameItem = 29,
  };

  explicit InnerShadowTabDialog(OpaqueWindowPtr* window);
  explicit InnerShadowTabDialog(LStream* stream);
  ~InnerShadowTabDialog() override;

  void ListenToMessage(SInt32 message, void* parameter) override;
  UInt32 GetClassID() const override { return kClassID; }
  SInt32 GetDialogID() const override { return kDialogID; }
  void InitSelf() override;
  CFrame* GetPanelFrame() override;
  void Apply(SInt32 item) override;
  void ActivateEffect(bool on) override;
  void InitSettings() override;
  void EnablePanelItem(SInt32 id, bool on) override;
  bool SetAngleAndDistance(CEffectSettings& settings, double angle, double distance) override;
  void GetAngleAndDistance(const CEffectSettings& settings, double& angle, double& distance) const override;

  bool IsCustomColorShown() const { return mCustom.mShown; }

private:
  effecttabs::CustomColor mCustom;
};

class OuterGlowTabDialog : public EffectsTabDialog {
public:
  static constexpr UInt32 kClassID = 'oglw';
  static constexpr SInt32 kDialogID = 21200;
  enum : SInt32 {
    kBlendItem = 7, kOpacityField = 8, kOpacitySlider = 9, kSizeField = 11, kSizeSlider = 12,
    kIntensityField = 14, kIntensitySlider = 15, kColorItem = 17, kShadeField = 18, kShadeSlider = 19,
    kNoiseField = 21, kNoiseSlider = 22, kFrameItem = 23,
  };

  explicit OuterGlowTabDialog(OpaqueWindowPtr* window);
  explicit OuterGlowTabDialog(LStream* stream);
  ~OuterGlowTabDialog() override;

  void ListenToMessage(SInt32 message, void* parameter) override;
  UInt32 GetClassID() const override { return kClassID; }
  SInt32 GetDialogID() const override { return kDialogID; }
  void InitSelf() override;
  CFrame* GetPanelFrame() override;
  void Apply(SInt32 item) override;
  void ActivateEffect(bool on) override;
  void InitSettings() override;
  void EnablePanelItem(SInt32 id, bool on) override;

  bool IsCustomColorShown() const { return mCustom.mShown; }

private:
  effecttabs::CustomColor mCustom;
};

class InnerGlowTabDialog : public EffectsTabDialog {
public:
  static constexpr UInt32 kClassID = 'iglw';
  static constexpr SInt32 kDialogID = 21300;
  enum : SInt32 {
    kBlendItem = 7, kOpacityField = 8, kOpacitySlider = 9, kSizeField = 11, kSizeSlider = 12,
    kIntensityField = 14, kIntensitySlider = 15, kColorItem = 17, kShadeField = 18, kShadeSlider = 19,
    kNoiseField = 21, kNoiseSlider = 22, kCentreItem = 24, kEdgeItem = 25, kFrameItem = 26,
  };

  explicit InnerGlowTabDialog(OpaqueWindowPtr* window);
  explicit InnerGlowTabDialog(LStream* stream);
  ~InnerGlowTabDialog() override;

  void ListenToMessage(SInt32 message, void* parameter) override;
  UInt32 GetClassID() const override { return kClassID; }
  SInt32 GetDialogID() const override { return kDialogID; }
  void InitSelf() override;
  CFrame* GetPanelFrame() override;
  void Apply(SInt32 item) override;
  void ActivateEffect(bool on) override;
  void InitSettings() override;
  void EnablePanelItem(SInt32 id, bool on) override;

  bool IsCustomColorShown() const { return mCustom.mShown; }

private:
  effecttabs::CustomColor mCustom;
  CRadioGroup mRadioGroup;
};

class BevelEmbossTabDialog : public EffectsTabDialog {
public:
  static constexpr UInt32 kClassID = 'bvem';
  static constexpr SInt32 kDialogID = 21400;
  enum : SInt32 {
    kHighlightBlendItem = 7, kHighlightOpacityField = 8, kHighlightOpacitySlider = 9, kHighlightColorItem = 11,
    kHighlightShadeField = 12, kHighlightShadeSlider = 13, kShadowBlendItem = 16, kShadowOpacityField = 17,
    kShadowOpacitySlider = 18, kShadowColorItem = 20, kShadowShadeField = 21, kShadowShadeSlider = 22,
    kStyleItem = 25, kUpItem = 27, kDownItem = 28, kDepthField = 29, kDepthSlider = 30, kDialItem = 32,
    kAngleField = 33, kSizeField = 35, kSizeSlider = 36, kFrameItem = 37,
  };

  explicit BevelEmbossTabDialog(OpaqueWindowPtr* window);
  explicit BevelEmbossTabDialog(LStream* stream);
  ~BevelEmbossTabDialog() override;

  void ListenToMessage(SInt32 message, void* parameter) override;
  UInt32 GetClassID() const override { return kClassID; }
  SInt32 GetDialogID() const override { return kDialogID; }
  void InitSelf() override;
  CFrame* GetPanelFrame() override;
  void Apply(SInt32 item) override;
  void ActivateEffect(bool on) override;
  void InitSettings() override;
  void EnablePanelItem(SInt32 id, bool on) override;

  bool IsHighlightCustomColorShown() const { return mHighlightCustom.mShown; }
  bool IsShadowCustomColorShown() const { return mShadowCustom.mShown; }

private:
  effecttabs::CustomColor mHighlightCustom;
  effecttabs::CustomColor mShadowCustom;
  CRadioGroup mRadioGroup;
};
