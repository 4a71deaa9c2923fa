// The effect set of one layer: at most one effect of each kind, held by
// reference, behind a uniform facade that names each kind by its signature
// and converts between the callers' units (whole percents, degrees,
// TBlendMode, CColorInfo) and the effects' own (bytes, whole degrees, blend
// keys, inks).  Setters create a missing kind on first use.
#pragma once

#include <vector>

#include "effects/EffectTypes.h"
#include "effects/LayerEffects.h"
#include "foundation/IUnknown.h"
#include "pixels/CColorInfo.h"
#include "pixels/Ink.h"

// The two static contour builders of EffectsSettings hand this type back by pointer, so a forward
// declaration is enough and includers need not see its definition.
class DescriptorObj;

// The getters hand their value back through a reference or pointer argument and keep the bool
// result separate from it. An on/off query therefore involves two bools: the state is in `on`, and
// the return value must not be read as that state.
class IEffectsSettings : public IUnknown {
public:
  // Virtual, so that a set deleted through an IEffectsSettings pointer runs the concrete
  // destructor; without it such a delete would be undefined.
  virtual ~IEffectsSettings() = default;
  // A deep copy of other (effects cloned, order kept); a copy from itself
  // changes nothing.
  virtual void Copy(const IEffectsSettings& other) = 0;
  // Read-only at this level. The matching setter exists on EffectsSettings alone, so code holding
  // just the interface cannot renumber a set.
  virtual SInt32 GetVersion() const = 0;

  // Outer (drop) shadow.
  virtual bool IsOuterShadowEnabled(bool& on) const = 0;
  virtual bool EnableOuterShadow(bool on) = 0;
  virtual bool GetOuterShadowBlendMode(TBlendMode& mode) const = 0;
  // An effect stores a four-character blend key, and the table in LayerEffects.cpp pairs keys with
  // modes. A mode that the table does not list becomes the key "norm" there, so a newly added
  // TBlendMode needs a table row before it can survive the conversion.
  virtual bool SetOuterShadowBlendMode(TBlendMode mode) = 0;
  virtual bool GetOuterShadowBlendColor(Ink& ink) const = 0;
  virtual bool SetOuterShadowBlendColor(const Ink& ink) = 0;
  virtual bool GetOuterShadowOpacity(SInt32& percent) const = 0;
  virtual bool SetOuterShadowOpacity(SInt32 percent) = 0;
  virtual bool GetOuterShadowAngle(double& angle) const = 0;
  // The effect keeps whole degrees, so a fractional angle cannot be expected to come back as it
  // was given.
  virtual bool SetOuterShadowAngle(double angle) = 0;
  virtual bool DoesOuterShadowUseGlobalAngle(bool& use) const = 0;
  // The spelling "UsersGlobalAngle" is shared by both shadow kinds, because the shadow macro
  // pastes the kind's name in front of it. Renaming it means changing both interface groups and
  // the macro together, or the generated overrides no longer match.
  virtual bool SetOuterShadowUsersGlobalAngle(bool use) = 0;
  virtual bool GetOuterShadowDistance(double& distance) const = 0;
  // CShadowEffect keeps the distance as a double, but its records carry a whole number rounded
  // half up: 5.5 is held as 5.5 and written as 6.
  virtual bool SetOuterShadowDistance(double distance) = 0;
  virtual bool GetOuterShadowBlur(double& blur) const = 0;
  // CLayerEffect::SetBlur throws for a blur above 250 or one that is not a number. Negative values
  // are accepted there and become 0 when a record is written.
  virtual bool SetOuterShadowBlur(double blur) = 0;
  virtual bool GetOuterShadowIntensity(SInt32& intensity) const = 0;
  virtual bool SetOuterShadowIntensity(SInt32 intensity) = 0;
  virtual bool GetOuterShadowContour(const PSContour** contour) const = 0;
  // CLayerEffect::SetContour keeps a copy of the contour, so the argument stays the caller's, and
  // null leaves the effect without one. The effect's former copy is destroyed, so a pointer into
  // it must not be kept across such a change.
  virtual bool SetOuterShadowContour(const PSContour* contour) = 0;
  virtual bool GetOuterShadowKnocksOut(bool& on) const = 0;
  // Knock-out belongs to the outer shadow alone; the inner shadow group below has no such pair,
  // and CShadowEffect writes the byte just for the drop-shadow signature.
  virtual bool SetOuterShadowKnocksOut(bool on) = 0;
  virtual bool GetOuterShadowAntiAliased(bool& on) const = 0;
  virtual bool SetOuterShadowAntiAliased(bool on) = 0;
  virtual bool GetOuterShadowNoise(SInt32& percent) const = 0;
  // Whole percents here, while the shadow and glow effects hold noise as a double limited to
  // 0..100, so 130 would be held as 100.
  virtual bool SetOuterShadowNoise(SInt32 percent) = 0;

  // Inner shadow.
  virtual bool IsInnerShadowEnabled(bool& on) const = 0;
  // This group mirrors the outer shadow's member for member, apart from knock-out. The shared
  // names let one macro implement both, so a property added to one shadow must be added to the
  // other or kept out of the macro.
  virtual bool EnableInnerShadow(bool on) = 0;
  virtual bool GetInnerShadowBlendMode(TBlendMode& mode) const = 0;
  virtual bool SetInnerShadowBlendMode(TBlendMode mode) = 0;
  virtual bool GetInnerShadowBlendColor(Ink& ink) const = 0;
  virtual bool SetInnerShadowBlendColor(const Ink& ink) = 0;
  virtual bool GetInnerShadowOpacity(SInt32& percent) const = 0;
  virtual bool SetInnerShadowOpacity(SInt32 percent) = 0;
  virtual bool GetInnerShadowAngle(double& angle) const = 0;
  virtual bool SetInnerShadowAngle(double angle) = 0;
  virtual bool DoesInnerShadowUseGlobalAngle(bool& use) const = 0;
  virtual bool SetInnerShadowUsersGlobalAngle(bool use) = 0;
  virtual bool GetInnerShadowDistance(double& distance) const = 0;
  virtual bool SetInnerShadowDistance(double distance) = 0;
  virtual bool GetInnerShadowBlur(double& blur) const = 0;
  virtual bool SetInnerShadowBlur(double blur) = 0;
  virtual bool GetInnerShadowIntensity(SInt32& intensity) const = 0;
  virtual bool SetInnerShadowIntensity(SInt32 intensity) = 0;
  virtual bool GetInnerShadowContour(const PSContour** contour) const = 0;
  virtual bool SetInnerShadowContour(const PSContour* contour) = 0;
  virtual bool GetInnerShadowAntiAliased(bool& on) const = 0;
  virtual bool SetInnerShadowAntiAliased(bool on) = 0;
  virtual bool GetInnerShadowNoise(SInt32& percent) const = 0;
  virtual bool SetInnerShadowNoise(SInt32 percent) = 0;

  // Outer glow.
  virtual bool IsOuterGlowEnabled(bool& on) const = 0;
  // Glows have neither angle nor distance, so no global-angle pair appears in either glow group.
  virtual bool EnableOuterGlow(bool on) = 0;
  virtual bool GetOuterGlowBlendMode(TBlendMode& mode) const = 0;
  virtual bool SetOuterGlowBlendMode(TBlendMode mode) = 0;
  virtual bool GetOuterGlowBlendColor(Ink& ink) const = 0;
  virtual bool SetOuterGlowBlendColor(const Ink& ink) = 0;
  virtual bool GetOuterGlowOpacity(SInt32& percent) const = 0;
  virtual bool SetOuterGlowOpacity(SInt32 percent) = 0;
  virtual bool GetOuterGlowBlur(double& blur) const = 0;
  virtual bool SetOuterGlowBlur(double blur) = 0;
  virtual bool GetOuterGlowIntensity(SInt32& intensity) const = 0;
  // CGlowEffect::SetIntensity limits the value to 0..600: 700 is held as 600 and -5 as 0.
  virtual bool SetOuterGlowIntensity(SInt32 intensity) = 0;
  virtual bool GetOuterGlowContour(const PSContour** contour) const = 0;
  virtual bool SetOuterGlowContour(const PSContour* contour) = 0;
  virtual bool GetOuterGlowAntiAliased(bool& on) const = 0;
  virtual bool SetOuterGlowAntiAliased(bool on) = 0;
  virtual bool GetOuterGlowNoise(SInt32& percent) const = 0;
  virtual bool SetOuterGlowNoise(SInt32 percent) = 0;

  // Inner glow.  GetInnerGlowIntensity adds a disabled inner glow when the
  // set has none (and answers true with 0).
  virtual bool IsInnerGlowEnabled(bool& on) const = 0;
  virtual bool EnableInnerGlow(bool on) = 0;
  virtual bool GetInnerGlowBlendMode(TBlendMode& mode) const = 0;
  virtual bool SetInnerGlowBlendMode(TBlendMode mode) = 0;
  virtual bool GetInnerGlowBlendColor(Ink& ink) const = 0;
  virtual bool SetInnerGlowBlendColor(const Ink& ink) = 0;
  virtual bool GetInnerGlowOpacity(SInt32& percent) const = 0;
  virtual bool SetInnerGlowOpacity(SInt32 percent) = 0;
  virtual bool GetInnerGlowBlur(double& blur) const = 0;
  virtual bool SetInnerGlowBlur(double blur) = 0;
  // The one getter here that is not const, because asking can add an effect. It cannot be called
  // through a const reference, and it may raise GetEffectCount, so do not call it while walking
  // the set by index.
  virtual bool GetInnerGlowIntensity(SInt32& intensity) = 0;
  virtual bool SetInnerGlowIntensity(SInt32 intensity) = 0;
  virtual bool GetInnerGlowEdge(bool& fromEdge) const = 0;
  // CGlowEffect stores this as a byte, which goes into the record of an inner glow and is left out
  // of an outer glow's.
  virtual bool SetInnerGlowEdge(bool fromEdge) = 0;
  virtual bool GetInnerGlowContour(const PSContour** contour) const = 0;
  virtual bool SetInnerGlowContour(const PSContour* contour) = 0;
  virtual bool GetInnerGlowAntiAliased(bool& on) const = 0;
  virtual bool SetInnerGlowAntiAliased(bool on) = 0;
  virtual bool GetInnerGlowNoise(SInt32& percent) const = 0;
  virtual bool SetInnerGlowNoise(SInt32 percent) = 0;

  // Bevel and emboss.
  virtual bool IsBevelEnabled(bool& on) const = 0;
  virtual bool EnableBevel(bool on) = 0;
  virtual bool GetBevelHilightBlendMode(TBlendMode& mode) const = 0;
  // A bevel carries two blends. The highlight is the blend that each effect inherits from
  // CLayerEffect, and the shadow is a second one that CBevelEffect adds, which is why mode, colour
  // and opacity appear twice in this group.
  virtual bool SetBevelHilightBlendMode(TBlendMode mode) = 0;
  virtual bool GetBevelHilightBlendColor(Ink& ink) const = 0;
  virtual bool SetBevelHilightBlendColor(const Ink& ink) = 0;
  virtual bool GetBevelHilightOpacity(SInt32& percent) const = 0;
  virtual bool SetBevelHilightOpacity(SInt32 percent) = 0;
  virtual bool GetBevelShadowBlendMode(TBlendMode& mode) const = 0;
  virtual bool SetBevelShadowBlendMode(TBlendMode mode) = 0;
  virtual bool GetBevelShadowBlendColor(Ink& ink) const = 0;
  virtual bool SetBevelShadowBlendColor(const Ink& ink) = 0;
  virtual bool GetBevelShadowOpacity(SInt32& percent) const = 0;
  virtual bool SetBevelShadowOpacity(SInt32 percent) = 0;
  virtual bool GetBevelAngle(double& angle) const = 0;
  // CBevelEffect::SetAngle wraps the angle into 0..359, so -30 is held as 330; its records carry
  // the same direction as -30.
  virtual bool SetBevelAngle(double angle) = 0;
  virtual bool GetBevelDepth(SInt32& depth) const = 0;
  // CBevelEffect keeps the depth in the field mIntensity. Export caps it at 20, while the effect's
  // own record carries it uncapped.
  virtual bool SetBevelDepth(SInt32 depth) = 0;
  virtual bool GetBevelBlur(double& blur) const = 0;
  virtual bool SetBevelBlur(double blur) = 0;
  virtual bool GetBevelStyle(TBevelStyle& style) const = 0;
  virtual bool SetBevelStyle(TBevelStyle style) = 0;
  virtual bool DoesBevelUseGlobalAngle(bool& use) const = 0;
  virtual bool SetBevelUsesGlobalAngle(bool use) = 0;
  virtual bool IsBevelInverted(bool& inverted) const = 0;
  virtual bool InvertBevel(bool inverted) = 0;
  virtual bool GetBevelContour(const PSContour** contour) const = 0;
  virtual bool SetBevelContour(const PSContour* contour) = 0;

  // Colour fill.
  virtual bool IsColorFillEnabled(bool& on) const = 0;
  // A colour fill has just the four properties common to the kinds: on/off, mode, colour and
  // opacity.
  virtual bool EnableColorFill(bool on) = 0;
  virtual bool GetColorFillBlendMode(TBlendMode& mode) const = 0;
  virtual bool SetColorFillBlendMode(TBlendMode mode) = 0;
  virtual bool GetColorFillBlendColor(Ink& ink) const = 0;
  virtual bool SetColorFillBlendColor(const Ink& ink) = 0;
  virtual bool GetColorFillOpacity(SInt32& percent) const = 0;
  virtual bool SetColorFillOpacity(SInt32 percent) = 0;

  // True when no effect is enabled.
  virtual bool AllOff() const = 0;
  // Counts the stored effects whether enabled or not, so a set for which AllOff answers true can
  // still have a count above zero.
  virtual SInt32 GetEffectCount() const = 0;
  // The stored pointers, no reference added; null out of range / missing.
  virtual IEffect* GetLayerEffectByIndex(SInt32 index) const = 0;
  // One effect per kind at most means a signature names a single effect, whatever its position in
  // the set.
  virtual IEffect* GetLayerEffectBySignature(UInt32 signature) const = 0;
};

// The facade of each kind forwards to the generic accessors by signature;
// these write the forwarding members a kind shares with the others.
// Every kind: on/off, blend mode, blend colour as an ink, opacity.
#define EFFECTS_SETTINGS_BASIC_ACCESSORS(Kind, sig)                                                   \
  bool Is##Kind##Enabled(bool& on) const override { return IsEnabled(sig, on); }                     \
  bool Enable##Kind(bool on) override { return Enable(sig, on); }                                    \
  bool Get##Kind##BlendMode(TBlendMode& m) const override { return GetBlendMode(sig, m); }           \
  bool Set##Kind##BlendMode(TBlendMode m) override { return SetBlendMode(sig, m); }                  \
  bool Get##Kind##BlendColor(Ink& ink) const override { return GetBlendColor(sig, ink); }            \
  bool Set##Kind##BlendColor(const Ink& ink) override { return SetBlendColor(sig, ink); }            \
  bool Get##Kind##Opacity(SInt32& p) const override { return GetOpacity(sig, p); }                   \
  bool Set##Kind##Opacity(SInt32 p) override { return SetOpacity(sig, p); }

// Shadows and glows: besides, the colour as a colour value, the stored
// opacity byte, blur, contour, anti-aliasing and noise.
#define EFFECTS_SETTINGS_BLURRED_ACCESSORS(Kind, sig)                                                 \
  EFFECTS_SETTINGS_BASIC_ACCESSORS(Kind, sig)                                                         \
  bool Get##Kind##BlendColor(CColorInfo& c) const { return GetBlendColor(sig, c); }                  \
  bool Set##Kind##BlendColor(const CColorInfo& c) { return SetBlendColor(sig, c); }                  \
  UInt8 GetRaw##Kind##Opacity() const { return GetRawOpacity(sig); }                                 \
  bool Get##Kind##Blur(double& b) const override { return GetBlur(sig, b); }                         \
  bool Set##Kind##Blur(double b) override { return SetBlur(sig, b); }                                \
  bool Get##Kind##Contour(const PSContour** c) const override { return GetContour(sig, c); }         \
  bool Set##Kind##Contour(const PSContour* c) override { return SetContour(sig, c); }                \
  bool Get##Kind##AntiAliased(bool& on) const override { return GetAntiAliased(sig, on); }           \
  bool Set##Kind##AntiAliased(bool on) override { return SetAntiAliased(sig, on); }                  \
  bool Get##Kind##Noise(SInt32& p) const override { return GetNoise(sig, p); }                       \
  bool Set##Kind##Noise(SInt32 p) override { return SetNoise(sig, p); }

// Shadows: besides, angle, use of the global angle, distance and intensity.
#define EFFECTS_SETTINGS_SHADOW_ACCESSORS(Kind, sig)                                                  \
  EFFECTS_SETTINGS_BLURRED_ACCESSORS(Kind, sig)                                                       \
  bool Get##Kind##Angle(double& a) const override { return GetShadowAngle(sig, a); }                 \
  bool Set##Kind##Angle(double a) override { return SetShadowAngle(sig, a); }                        \
  bool Does##Kind##UseGlobalAngle(bool& u) const override { return UsesGlobalAngle(sig, u); }        \
  bool Set##Kind##UsersGlobalAngle(bool u) override { return UseGlobalAngle(sig, u); }               \
  bool Get##Kind##Distance(double& d) const override { return GetShadowDistance(sig, d); }           \
  bool Set##Kind##Distance(double d) override { return SetShadowDistance(sig, d); }                  \
  bool Get##Kind##Intensity(SInt32& i) const override { return GetShadowIntensity(sig, i); }         \
  bool Set##Kind##Intensity(SInt32 i) override { return SetShadowIntensity(sig, i); }

// The set's state is one vector of counted effect pointers, and the named members are thin
// forwards to the accessors that take a signature. Properties held by CLayerEffect go through the
// public generic accessors; those belonging to shadows alone go through the private ones. Members
// that fit neither group, such as the glow intensities and the shadow half of the bevel, are
// declared singly.
class EffectsSettings : public IEffectsSettings {
public:
  EffectsSettings();
  // A set is never copied member by member (that would share and later
  // double-release its effects): copying is a deep Copy.
  EffectsSettings(const EffectsSettings& other);
  // Assigning a set to itself must leave it intact, which the rule stated for Copy already
  // provides.
  EffectsSettings& operator=(const EffectsSettings& other);
  ~EffectsSettings() override;

  SInt32 QueryInterface(const GUID& id, void** out) override;
  SInt32 AddRef() override;
  // Counts references to the set itself. It is separate from the references that the set holds on
  // its effects.
  SInt32 Release() override;

  void Copy(const IEffectsSettings& other) override;
  SInt32 GetVersion() const override { return mVersion; }
  // Changes the set's own number only; each effect has a version field of its own, which decides
  // the layout of its record and is not touched here.
  void SetVersion(SInt32 version) { mVersion = version; }

  // Replaces any effect of the same signature (released) and appends this
  // one, taking a reference.
  void AddEffect(IEffect* effect);
  // Named by kind rather than by index, so a caller need not know the effect's position.
  void DeleteEffect(UInt32 signature);
  void clear();

  bool operator==(const EffectsSettings& other) const;
  // Defined through operator== so that the two can never disagree when the comparison changes.
  bool operator!=(const EffectsSettings& other) const { return !(*this == other); }

  // Generic accessors by signature.
  bool IsEnabled(UInt32 sig, bool& on) const;
  // Returns the byte itself, with no success flag beside it. A caller that must know whether the
  // kind is present should ask GetLayerEffectBySignature first.
  UInt8 GetRawOpacity(UInt32 sig) const;
  bool GetOpacity(UInt32 sig, SInt32& percent) const;
  bool GetNoise(UInt32 sig, SInt32& percent) const;
  bool GetAntiAliased(UInt32 sig, bool& on) const;
  bool GetBlur(UInt32 sig, double& blur) const;
  bool GetContour(UInt32 sig, const PSContour** contour) const;
  bool GetBlendColor(UInt32 sig, Ink& ink) const;
  // The CColorInfo forms exist on this class and not on the interface. The type of the variable
  // passed picks the overload, so an Ink and a CColorInfo caller can use the same name.
  bool GetBlendColor(UInt32 sig, CColorInfo& colour) const;
  bool GetBlendMode(UInt32 sig, TBlendMode& mode) const;
  bool UsesGlobalAngle(UInt32 sig, bool& use) const;
  bool Enable(UInt32 sig, bool on);
  bool SetOpacity(UInt32 sig, SInt32 percent);
  bool SetNoise(UInt32 sig, SInt32 percent);
  bool SetAntiAliased(UInt32 sig, bool on);
  bool SetBlur(UInt32 sig, double blur);
  bool SetContour(UInt32 sig, const PSContour* contour);
  bool SetBlendColor(UInt32 sig, const Ink& ink);
  bool SetBlendColor(UInt32 sig, const CColorInfo& colour);
  bool SetBlendMode(UInt32 sig, TBlendMode mode);
  // One letter apart from UsesGlobalAngle, which reads the setting; this one changes it. The
  // shadow macro and the bevel members depend on that pairing.
  bool UseGlobalAngle(UInt32 sig, bool use);

  // Outer shadow.
  EFFECTS_SETTINGS_SHADOW_ACCESSORS(OuterShadow, effectsig::kDropShadow)
  bool GetOuterShadowKnocksOut(bool& on) const override;
  // Written out by hand because the shadow macro serves the inner shadow too, and there an
  // override of this name would have nothing to override.
  bool SetOuterShadowKnocksOut(bool on) override;

  // Inner shadow.
  EFFECTS_SETTINGS_SHADOW_ACCESSORS(InnerShadow, effectsig::kInnerShadow)

  // Outer glow.
  EFFECTS_SETTINGS_BLURRED_ACCESSORS(OuterGlow, effectsig::kOuterGlow)
  bool GetOuterGlowIntensity(SInt32& i) const override;
  // The blurred macro leaves intensity out on purpose of fit: the shadows, the outer glow and the
  // inner glow differ here, the last by a getter that is not const, so one shared signature could
  // not override them all.
  bool SetOuterGlowIntensity(SInt32 i) override;

  // Inner glow.
  EFFECTS_SETTINGS_BLURRED_ACCESSORS(InnerGlow, effectsig::kInnerGlow)
  bool GetInnerGlowIntensity(SInt32& i) override;
  bool SetInnerGlowIntensity(SInt32 i) override;
  bool GetInnerGlowEdge(bool& fromEdge) const override;
  bool SetInnerGlowEdge(bool fromEdge) override;

  // Bevel and emboss.
  bool IsBevelEnabled(bool& on) const override { return IsEnabled(effectsig::kBevel, on); }
  // The bevel does not use the basic macro. That would generate names such as GetBevelBlendMode,
  // which the interface does not declare, and the `override` on them would fail to compile.
  bool EnableBevel(bool on) override { return Enable(effectsig::kBevel, on); }
  bool GetBevelHilightBlendMode(TBlendMode& m) const override;
  bool SetBevelHilightBlendMode(TBlendMode m) override;
  bool GetBevelHilightBlendColor(Ink& ink) const override { return GetBlendColor(effectsig::kBevel, ink); }
  // The generic accessors suffice for the highlight's colour and opacity, since the highlight is
  // the blend and opacity of the common base class.
  bool SetBevelHilightBlendColor(const Ink& ink) override { return SetBlendColor(effectsig::kBevel, ink); }
  bool GetBevelHilightBlendColor(CColorInfo& c) const { return GetBlendColor(effectsig::kBevel, c); }
  bool SetBevelHilightBlendColor(const CColorInfo& c) { return SetBlendColor(effectsig::kBevel, c); }
  bool GetBevelHilightOpacity(SInt32& p) const override { return GetOpacity(effectsig::kBevel, p); }
  bool SetBevelHilightOpacity(SInt32 p) override { return SetOpacity(effectsig::kBevel, p); }
  UInt8 GetRawBevelHilightOpacity() const { return GetRawOpacity(effectsig::kBevel); }
  bool GetBevelShadowBlendMode(TBlendMode& m) const override;
  bool SetBevelShadowBlendMode(TBlendMode m) override;
  bool GetBevelShadowBlendColor(Ink& ink) const override;
  bool SetBevelShadowBlendColor(const Ink& ink) override;
  bool GetBevelShadowBlendColor(CColorInfo& c) const;
  // The bevel's shadow colour lies in fields that CBevelEffect adds, out of reach of an accessor
  // that knows only CLayerEffect. CBevelEffect::SetShadowBlendColor sets the shadow's first and
  // second colour together.
  bool SetBevelShadowBlendColor(const CColorInfo& c);
  bool GetBevelShadowOpacity(SInt32& p) const override;
  bool SetBevelShadowOpacity(SInt32 p) override;
  UInt8 GetRawBevelShadowOpacity() const;
  bool GetBevelAngle(double& a) const override;
  bool SetBevelAngle(double a) override;
  bool GetBevelDepth(SInt32& d) const override;
  bool SetBevelDepth(SInt32 d) override;
  bool GetBevelBlur(double& b) const override { return GetBlur(effectsig::kBevel, b); }
  bool SetBevelBlur(double b) override { return SetBlur(effectsig::kBevel, b); }
  bool GetBevelStyle(TBevelStyle& s) const override;
  bool SetBevelStyle(TBevelStyle s) override;
  bool DoesBevelUseGlobalAngle(bool& u) const override { return UsesGlobalAngle(effectsig::kBevel, u); }
  bool SetBevelUsesGlobalAngle(bool u) override { return UseGlobalAngle(effectsig::kBevel, u); }
  bool IsBevelInverted(bool& inv) const override;
  bool InvertBevel(bool inv) override;
  bool GetBevelContour(const PSContour** c) const override { return GetContour(effectsig::kBevel, c); }
  bool SetBevelContour(const PSContour* c) override { return SetContour(effectsig::kBevel, c); }

  // Colour fill.
  EFFECTS_SETTINGS_BASIC_ACCESSORS(ColorFill, effectsig::kColorFill)

  bool AllOff() const override;
  // The cast gives the count the signed type that GetLayerEffectByIndex takes, so a loop can run
  // from 0 to count - 1 without mixing signedness.
  SInt32 GetEffectCount() const override { return SInt32(mEffects.size()); }
  IEffect* GetLayerEffectByIndex(SInt32 index) const override;
  // The pointer is borrowed: it stays good while the set holds the effect. Adding another effect
  // of that kind releases the old one, so call AddRef on a pointer that must outlive such a
  // change.
  IEffect* GetLayerEffectBySignature(UInt32 signature) const override;

  // Contour descriptors of the 'lfx2' export (owned by the caller): the
  // contour's name and points, or "Linear" (0, 0), (255, 255) without one;
  // and the linear curve (0, 0), (r, 255) standing for a shadow's or glow's
  // intensity.
  static DescriptorObj* GetContourLFX2Descriptor(const PSContour* contour);
  // Static like its companion, so a descriptor can be built from a bare number without a set at
  // hand.
  static DescriptorObj* GetContourLFX2DescriptorForIntensity(SInt32 intensity);

protected:
  // Adds a newly made effect and drops the maker's reference.
  void Adopt(IEffect* effect);

private:
  // Reached through the shadow macro with the two shadow signatures. Angle, distance and intensity
  // are fields of CShadowEffect, not of the common base, so other kinds need their own accessors;
  // the bevel has its own for its angle.
  bool GetShadowAngle(UInt32 sig, double& angle) const;
  bool SetShadowAngle(UInt32 sig, double angle);
  bool GetShadowDistance(UInt32 sig, double& distance) const;
  bool SetShadowDistance(UInt32 sig, double distance);
  bool GetShadowIntensity(UInt32 sig, SInt32& intensity) const;
  bool SetShadowIntensity(UInt32 sig, SInt32 intensity);

  SInt32 mRefCount;
  SInt32 mVersion;
  // Each entry stands for one reference held by the set. Copying the vector alone would duplicate
  // pointers without counting them, so anything that adds, drops or replaces an entry must adjust
  // the reference with it. The order is that of insertion, and the index lookup follows it.
  std::vector<IEffect*> mEffects;
};

#undef EFFECTS_SETTINGS_SHADOW_ACCESSORS
#undef EFFECTS_SETTINGS_BLURRED_ACCESSORS
#undef EFFECTS_SETTINGS_BASIC_ACCESSORS

namespace effectcolour {
// The ink of a colour value in its own model: CMYK when it holds CMYK, else
// RGB, else its first ink of another kind; class -1 with zero components
// when it holds none.
Ink InkFromColorInfo(const CColorInfo& colour);
// The colour value equivalent to an ink.
CColorInfo ColorInfoFromInk(const Ink& ink);
// Percent (clamped to 0..100) to the stored byte, and back.
UInt8 PercentToRaw(SInt32 percent);
// There are 256 stored bytes but only 101 whole percents, so different bytes must share a percent.
// Reading a percent and setting it again can therefore change the byte; use the raw getters where
// the exact value matters.
SInt32 RawToPercent(UInt8 raw);
}  // namespace effectcolour
