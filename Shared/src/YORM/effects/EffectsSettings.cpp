/*
 * Holds a layer's effects as reference-counted objects in one list and finds them by their
 * four-character signature. Getters look an effect up and report through their result whether it
 * was there; most setters change the one found, or make one, set it up and hand it to Adopt, which
 * leaves the list owning it. Opacities cross this interface as percents but are stored as bytes,
 * and blend modes are translated between the caller's index and the stored Photoshop key. Copying
 * clones the effects, and equality compares them mainly through the same getters, so differences
 * lost in conversion don't count.
 */
#include "effects/EffectsSettings.h"

#include <cmath>

#include "foundation/CException.h"

using effectutil::TruncToSInt32;

namespace effectcolour {

// The order of the tests decides: a colour carrying both flags comes back as CMYK. Without either
// flag the first ink that is neither RGB nor CMYK is taken, and if there is none the ink has the
// undefined mode, which SetBevelShadowBlendColor tests for.
Ink InkFromColorInfo(const CColorInfo& colour) {
  const UInt32 flags = colour.GetColorFlags();
  if (flags & CColorInfo::kCMYKFlag) {
    UInt16 c = 0, m = 0, y = 0, k = 0;
    colour.GetCMYK(c, m, y, k, false);
    return Ink(c, m, y, k, kDisplayCMYKColorMode);
  }
  if (flags & CColorInfo::kRGBFlag) {
    UInt16 r = 0, g = 0, b = 0;
    colour.GetRGB(r, g, b);
    return Ink(r, g, b, 0, kDisplayRGBColorMode);
  }
  for (const Ink& ink : colour.GetInks()) {
    if (ink.GetMode() != kDisplayRGBColorMode && ink.GetMode() != kDisplayCMYKColorMode) return ink;
  }
  return Ink(0, 0, 0, 0, kDisplayUndefinedColorMode);
}

CColorInfo ColorInfoFromInk(const Ink& ink) {
  CColorInfo colour;
  colour.SetInk(ink);
  return colour;
}

// Clamps to 0 to 100 first, so the product fits the byte, then rounds down: 50 gives 12750 / 100 =
// 127, and 120 counts as 100 and gives 255.
UInt8 PercentToRaw(SInt32 percent) {
  const SInt32 p = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  return UInt8(p * 255 / 100);
}

// The added 100 makes up for the rounding down in PercentToRaw, so each whole percent from 0 to
// 100 survives the round trip: 50 is stored as 127 and read as 12800 / 255 = 50. The reverse
// doesn't hold, since 128 also reads as 50.
SInt32 RawToPercent(UInt8 raw) { return (100 * SInt32(raw) + 100) / 255; }

}  // namespace effectcolour

using effectcolour::PercentToRaw;
using effectcolour::RawToPercent;

namespace {

bool IsShadowKind(UInt32 sig) { return sig == effectsig::kDropShadow || sig == effectsig::kInnerShadow; }
bool IsGlowKind(UInt32 sig) { return sig == effectsig::kOuterGlow || sig == effectsig::kInnerGlow; }

// Drops the maker's reference also when adding fails.
struct ReleaseOnExit {
  IEffect* effect;
  ~ReleaseOnExit() {
    if (effect) effect->Release();
  }
};

}  // namespace

EffectsSettings::EffectsSettings() : mRefCount(1), mVersion(0) {}

// The copy starts with a count of its own, since references to the source are not references to
// it.
EffectsSettings::EffectsSettings(const EffectsSettings& other) : IEffectsSettings(), mRefCount(1), mVersion(0) {
  Copy(other);
}

// The reference count stays as it is: holders of this object keep their claims while its contents
// change.
EffectsSettings& EffectsSettings::operator=(const EffectsSettings& other) {
  Copy(other);
  return *this;
}

EffectsSettings::~EffectsSettings() { clear(); }

SInt32 EffectsSettings::QueryInterface(const GUID&, void** out) {
  if (out) *out = nullptr;
  return kInterfaceNotFoundErr;
}

SInt32 EffectsSettings::AddRef() { return ++mRefCount; }

// The count is kept in a local because the member is gone after the delete. The object starts at 1
// and deletes itself at 0, so one whose last reference is released here must have been made with
// new.
SInt32 EffectsSettings::Release() {
  const SInt32 count = --mRefCount;
  if (count == 0) delete this;
  return count;
}

// The effects are cloned, so later changes to one set don't reach the other.
void EffectsSettings::Copy(const IEffectsSettings& other) {
  // Without this test, copying a set onto itself would clear the source before it was read.
  if (&other == static_cast<const IEffectsSettings*>(this)) return;
  clear();
  mVersion = other.GetVersion();
  const SInt32 count = other.GetEffectCount();
  for (SInt32 i = 0; i < count; ++i) {
    IEffect* e = other.GetLayerEffectByIndex(i);
    if (!e) continue;
    // Adopt takes over the clone's first reference, leaving the set as its holder.
    Adopt(e->Clone());
  }
}

// The set takes a reference of its own, and the caller keeps the one it had. An effect with the
// same signature is removed first, so a lookup by signature has one answer; the newcomer goes to
// the end, which can change the indices of the others.
void EffectsSettings::AddEffect(IEffect* effect) {
  if (!effect) return;
  DeleteEffect(effect->Signature());
  mEffects.push_back(effect);
  // Counted after push_back, so that a failed insertion leaves no reference without a holder.
  effect->AddRef();
}

// For a freshly made effect whose reference the caller gives up. AddEffect raises the count from 1
// to 2 and the guard brings it back to 1, the set's own; if adding throws, the guard's release
// frees the effect. Null passes through harmlessly in both steps.
void EffectsSettings::Adopt(IEffect* effect) {
  ReleaseOnExit guard{effect};
  AddEffect(effect);
}

// Removes the first match and does nothing when there is none. Pointers obtained earlier from the
// lookups hold no reference, so they may dangle afterwards.
void EffectsSettings::DeleteEffect(UInt32 signature) {
  for (auto it = mEffects.begin(); it != mEffects.end(); ++it) {
    if ((*it)->Signature() == signature) {
      IEffect* e = *it;
      // The entry leaves the list before the release, so the list doesn't hold a pointer to a
      // freed effect. The erase also invalidates the iterator, hence the return straight after.
      mEffects.erase(it);
      e->Release();
      return;
    }
  }
}

void EffectsSettings::clear() {
  std::vector<IEffect*> effects;
  // The swap empties the set before the first release, so nothing reached from a release can find
  // a half-released list.
  effects.swap(mEffects);
  for (IEffect* e : effects) e->Release();
}

// An empty set counts as all off.
bool EffectsSettings::AllOff() const {
  for (IEffect* e : mEffects)
    if (e->Enabled()) return false;
  return true;
}

// The pointer is borrowed: no reference is added for the caller, who must call AddRef to keep it
// beyond the next change to the set. An index out of range gives null.
IEffect* EffectsSettings::GetLayerEffectByIndex(SInt32 index) const {
  if (index < 0 || index >= GetEffectCount()) return nullptr;
  return mEffects[size_t(index)];
}

IEffect* EffectsSettings::GetLayerEffectBySignature(UInt32 signature) const {
  for (IEffect* e : mEffects)
    if (e->Signature() == signature) return e;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Generic accessors

bool EffectsSettings::IsEnabled(UInt32 sig, bool& on) const {
  // The result says whether the effect exists and `on` whether it is enabled, so a missing effect
  // and a disabled one both give `on` false but differ in the result.
  IEffect* e = GetLayerEffectBySignature(sig);
  on = e ? e->Enabled() : false;
  return e != nullptr;
}

// A missing effect reads as fully opaque here, while GetOpacity reports 0 percent and false for
// it.
UInt8 EffectsSettings::GetRawOpacity(UInt32 sig) const {
  IEffect* e = GetLayerEffectBySignature(sig);
  return e ? e->GetOpacity() : UInt8(255);
}

bool EffectsSettings::GetOpacity(UInt32 sig, SInt32& percent) const {
  IEffect* e = GetLayerEffectBySignature(sig);
  percent = e ? RawToPercent(e->GetOpacity()) : 0;
  return e != nullptr;
}

bool EffectsSettings::GetNoise(UInt32 sig, SInt32& percent) const {
  IEffect* e = GetLayerEffectBySignature(sig);
  if (!e) {
    percent = 0;
    return false;
  }
  // Both the class and the signature must fit. An effect that is present but is neither a shadow
  // nor a glow ends in the exception, with percent not written; a missing one is just answered
  // with false.
  if (auto* shadow = dynamic_cast<CShadowEffect*>(e); shadow && IsShadowKind(sig)) {
    // The fraction is cut off, so a stored 12.9 reads as 12.
    percent = TruncToSInt32(shadow->GetNoisePercent());
  } else if (auto* glow = dynamic_cast<CGlowEffect*>(e); glow && IsGlowKind(sig)) {
    percent = TruncToSInt32(glow->GetNoisePercent());
  } else {
    throw CException("Can't get noise from this kind of object", 0);
  }
  return true;
}

bool EffectsSettings::GetAntiAliased(UInt32 sig, bool& on) const {
  IEffect* e = GetLayerEffectBySignature(sig);
  on = e ? e->GetAntiAliased() : false;
  return e != nullptr;
}

bool EffectsSettings::GetBlur(UInt32 sig, double& blur) const {
  IEffect* e = GetLayerEffectBySignature(sig);
  blur = e ? e->GetBlur() : 0.0;
  return e != nullptr;
}

bool EffectsSettings::GetContour(UInt32 sig, const PSContour** contour) const {
  IEffect* e = GetLayerEffectBySignature(sig);
  // The contour pointer may be null when the caller wants to know only whether the effect exists.
  if (contour) *contour = e ? e->GetContour() : nullptr;
  return e != nullptr;
}

bool EffectsSettings::GetBlendColor(UInt32 sig, Ink& ink) const {
  IEffect* e = GetLayerEffectBySignature(sig);
  // With no effect the ink is left as the caller passed it, unlike the getters that write a
  // default.
  if (e) e->GetBlendColor(ink);
  return e != nullptr;
}

bool EffectsSettings::GetBlendColor(UInt32 sig, CColorInfo& colour) const {
  Ink ink;
  if (!GetBlendColor(sig, ink)) return false;
  colour = effectcolour::ColorInfoFromInk(ink);
  return true;
}

bool EffectsSettings::GetBlendMode(UInt32 sig, TBlendMode& mode) const {
  IEffect* e = GetLayerEffectBySignature(sig);
  mode = e ? PhotoshopBlendModeToTBlendMode(e->GetBlendMode()) : kNormalBlend;
  return e != nullptr;
}

bool EffectsSettings::UsesGlobalAngle(UInt32 sig, bool& use) const {
  IEffect* e = GetLayerEffectBySignature(sig);
  use = e ? e->GetUseGlobalAngle() : false;
  return e != nullptr;
}

namespace {

// Finds the effect of a signature, or spawns one and hands it to `adopt`
// after `apply` has set it up; answers false when the kind is unknown.
template <class Apply, class Find, class AdoptFn>
bool ApplyOrSpawn(UInt32 sig, Find find, AdoptFn adopt, Apply apply) {
  // An effect already in the set is changed in place, so if `apply` throws midway, what it had
  // done by then remains.
  if (IEffect* e = find(sig)) {
    apply(e);
    return true;
  }
  IEffect* made = SpawnLayerEffect(sig);
  if (!made) return false;
  // The new effect is set up before it joins the set. If `apply` throws, its one reference is
  // dropped and the set is unchanged, as when SetNoise is called for a kind without noise.
  try {
    apply(made);
  } catch (...) {
    made->Release();
    throw;
  }
  adopt(made);
  return true;
}

}  // namespace

// The body sees the effect as `e` and captures the setter's arguments by reference, which is sound
// because it runs before the setter returns. Braces don't shield commas from the preprocessor, so
// a body may hold a comma only inside parentheses.
#define EFFECT_SETTER(sig, body)                                                               \
  ApplyOrSpawn(                                                                                \
      sig, [this](UInt32 s) { return GetLayerEffectBySignature(s); },                         \
      [this](IEffect* made) { Adopt(made); }, [&](IEffect* e) body)

bool EffectsSettings::Enable(UInt32 sig, bool on) {
  return EFFECT_SETTER(sig, { e->Enable(on); });
}

bool EffectsSettings::SetOpacity(UInt32 sig, SInt32 percent) {
  // Out-of-range percents are clamped here, not refused: -5 is stored as 0 and 120 as 255.
  const UInt8 raw = PercentToRaw(percent);
  return EFFECT_SETTER(sig, { e->SetOpacity(raw); });
}

bool EffectsSettings::SetNoise(UInt32 sig, SInt32 percent) {
  return EFFECT_SETTER(sig, {
    if (auto* shadow = dynamic_cast<CShadowEffect*>(e); shadow && IsShadowKind(sig)) {
      shadow->SetNoisePercent(double(percent));
    } else if (auto* glow = dynamic_cast<CGlowEffect*>(e); glow && IsGlowKind(sig)) {
      glow->SetNoisePercent(double(percent));
    } else {
      throw CException("Can't set noise for this kind of object", 0);
    }
  });
}

bool EffectsSettings::SetAntiAliased(UInt32 sig, bool on) {
  return EFFECT_SETTER(sig, { e->SetAntiAliased(on); });
}

bool EffectsSettings::SetBlur(UInt32 sig, double blur) {
  // NaN needs its own test: it fails both comparisons and would otherwise pass through as the
  // blur. Other values are held to 0 to 250.
  const double clamped = std::isnan(blur) ? 0.0 : blur < 0.0 ? 0.0 : blur > 250.0 ? 250.0 : blur;
  return EFFECT_SETTER(sig, { e->SetBlur(clamped); });
}

bool EffectsSettings::SetContour(UInt32 sig, const PSContour* contour) {
  return EFFECT_SETTER(sig, { e->SetContour(contour); });
}

bool EffectsSettings::SetBlendColor(UInt32 sig, const Ink& ink) {
  return EFFECT_SETTER(sig, { e->SetBlendColor(ink); });
}

bool EffectsSettings::SetBlendColor(UInt32 sig, const CColorInfo& colour) {
  // A colour in no recognised mode is passed on as an ink of undefined mode;
  // SetBevelShadowBlendColor throws for the same input.
  return SetBlendColor(sig, effectcolour::InkFromColorInfo(colour));
}

bool EffectsSettings::SetBlendMode(UInt32 sig, TBlendMode mode) {
  const TLayeredBlendMode key = TBlendModeToPhotoshopBlendMode(mode);
  return EFFECT_SETTER(sig, { e->SetBlendMode(key); });
}

bool EffectsSettings::UseGlobalAngle(UInt32 sig, bool use) {
  return EFFECT_SETTER(sig, { e->SetUseGlobalAngle(use); });
}

#undef EFFECT_SETTER

// ---------------------------------------------------------------------------
// Kind-specific accessors

namespace {

// Null means either that no effect has this signature or that the one found is of another class;
// the callers treat both as absent. The set is const but the effect is not, so setters can write
// through the result.
template <class T>
T* Find(const EffectsSettings& set, UInt32 sig) {
  return dynamic_cast<T*>(set.GetLayerEffectBySignature(sig));
}

// A whole-degree angle as the set's callers see it: the stored value's low
// 16 bits, signed.
double AngleFromStored(SInt32 angle) { return double(SInt16(UInt16(UInt32(angle) & 0xFFFF))); }

}  // namespace

bool EffectsSettings::GetShadowAngle(UInt32 sig, double& angle) const {
  auto* s = Find<CShadowEffect>(*this, sig);
  // Only the low 16 bits count, read as signed: a stored 270 gives 270, but 65446 gives -90.
  angle = s ? AngleFromStored(s->GetAngle()) : 0.0;
  return s != nullptr;
}

bool EffectsSettings::SetShadowAngle(UInt32 sig, double angle) {
  if (auto* s = Find<CShadowEffect>(*this, sig)) {
    // On an existing shadow the angle is brought into one turn before the fraction is cut: 725.9
    // becomes 5, and -90 becomes 270 because fmod keeps the sign and 360 is then added. Infinity
    // turns into NaN in fmod, which TruncToSInt32 makes 0.
    double a = std::isnan(angle) ? 0.0 : std::fmod(angle, 360.0);
    if (a < 0) a += 360.0;
    s->SetAngle(TruncToSInt32(a));
    return true;
  }
  // The last constructor argument tells a drop shadow from an inner one.
  Adopt(new CShadowEffect(TruncToSInt32(angle), 0, 0.0, sig == effectsig::kDropShadow));
  return true;
}

bool EffectsSettings::GetShadowDistance(UInt32 sig, double& distance) const {
  auto* s = Find<CShadowEffect>(*this, sig);
  distance = s ? s->GetDistance() : 0.0;
  return s != nullptr;
}

bool EffectsSettings::SetShadowDistance(UInt32 sig, double distance) {
  if (auto* s = Find<CShadowEffect>(*this, sig)) {
    s->SetDistance(distance);
    return true;
  }
  Adopt(new CShadowEffect(0, 0, distance, sig == effectsig::kDropShadow));
  return true;
}

bool EffectsSettings::GetShadowIntensity(UInt32 sig, SInt32& intensity) const {
  auto* s = Find<CShadowEffect>(*this, sig);
  intensity = s ? s->GetIntensity() : 0;
  return s != nullptr;
}

bool EffectsSettings::SetShadowIntensity(UInt32 sig, SInt32 intensity) {
  if (auto* s = Find<CShadowEffect>(*this, sig)) {
    s->SetIntensity(intensity < 0 ? 0 : intensity > 600 ? 600 : intensity);
    return true;
  }
  Adopt(new CShadowEffect(0, intensity, 0.0, sig == effectsig::kDropShadow));
  return true;
}

bool EffectsSettings::GetOuterShadowKnocksOut(bool& on) const {
  auto* s = Find<CShadowEffect>(*this, effectsig::kDropShadow);
  on = s ? s->GetOuterShadowKnocksOut() : false;
  return s != nullptr;
}

bool EffectsSettings::SetOuterShadowKnocksOut(bool on) {
  // An existing shadow's own answer is passed on, so the result here depends on the effect.
  if (auto* s = Find<CShadowEffect>(*this, effectsig::kDropShadow)) return s->SetOuterShadowKnocksOut(on);
  auto* made = new CShadowEffect(0, 0, 0.0, true);
  made->SetOuterShadowKnocksOut(on);
  Adopt(made);
  return true;
}

bool EffectsSettings::GetOuterGlowIntensity(SInt32& intensity) const {
  auto* g = Find<CGlowEffect>(*this, effectsig::kOuterGlow);
  intensity = g ? g->GetIntensity() : 0;
  return g != nullptr;
}

bool EffectsSettings::SetOuterGlowIntensity(SInt32 intensity) {
  if (auto* g = Find<CGlowEffect>(*this, effectsig::kOuterGlow)) {
    g->SetIntensity(intensity);
    return true;
  }
  auto* made = new CGlowEffect(0, false, true);
  made->SetIntensity(intensity);
  Adopt(made);
  return true;
}

// Not const, because reading a missing inner glow puts a new one into the set and reports its
// intensity as 0. The result is true on both paths.
bool EffectsSettings::GetInnerGlowIntensity(SInt32& intensity) {
  if (auto* g = Find<CGlowEffect>(*this, effectsig::kInnerGlow)) {
    intensity = g->GetIntensity();
    return true;
  }
  // The engine's inner-glow intensity setter reads the intensity first and
  // relies on this to create the effect.
  Adopt(new CGlowEffect(0, false, false));
  intensity = 0;
  return true;
}

// Creates nothing, unlike SetOuterGlowIntensity: without an inner glow it answers false, so
// GetInnerGlowIntensity has to be called first to make one.
bool EffectsSettings::SetInnerGlowIntensity(SInt32 intensity) {
  auto* g = Find<CGlowEffect>(*this, effectsig::kInnerGlow);
  if (!g) return false;
  g->SetIntensity(intensity);
  return true;
}

bool EffectsSettings::GetInnerGlowEdge(bool& fromEdge) const {
  auto* g = Find<CGlowEffect>(*this, effectsig::kInnerGlow);
  // Bit 0 alone holds the choice; the other bits of the byte are ignored here and kept by
  // SetInnerGlowEdge.
  fromEdge = g ? (g->GetEdge() & 1) != 0 : false;
  return g != nullptr;
}

bool EffectsSettings::SetInnerGlowEdge(bool fromEdge) {
  if (auto* g = Find<CGlowEffect>(*this, effectsig::kInnerGlow)) {
    // GetEdge returns a reference, so the assignment below writes into the effect itself. Clearing
    // bit 0 before setting it keeps the other seven: 6 becomes 7 for true, and 7 becomes 6 for
    // false.
    UInt8& edge = g->GetEdge();
    edge = UInt8((edge & ~1u) | (fromEdge ? 1u : 0u));
    return true;
  }
  Adopt(new CGlowEffect(0, fromEdge, false));
  return true;
}

// Expands the body twice, once for the bevel found and once for a new one, with `b` naming the
// right object in each. It returns on both paths, so code after it in a setter would not run. For
// a new bevel the guard drops the maker's reference after AddEffect has taken the set's, or frees
// the bevel if the body throws.
#define BEVEL_SETTER(body)                                                   \
  do {                                                                       \
    if (auto* b = Find<CBevelEffect>(*this, effectsig::kBevel)) {            \
      body;                                                                  \
      return true;                                                           \
    }                                                                        \
    auto* b = new CBevelEffect();                                            \
    ReleaseOnExit guard{b};                                                  \
    body;                                                                    \
    AddEffect(b);                                                            \
    return true;                                                             \
  } while (0)

bool EffectsSettings::GetBevelHilightBlendMode(TBlendMode& mode) const {
  auto* b = Find<CBevelEffect>(*this, effectsig::kBevel);
  // Without a bevel the argument keeps the caller's value, whereas GetBlendMode writes
  // kNormalBlend.
  if (b) mode = PhotoshopBlendModeToTBlendMode(b->GetBlendMode());
  return b != nullptr;
}

bool EffectsSettings::SetBevelHilightBlendMode(TBlendMode mode) {
  BEVEL_SETTER(b->SetBlendMode(TBlendModeToPhotoshopBlendMode(mode)));
}

bool EffectsSettings::GetBevelShadowBlendMode(TBlendMode& mode) const {
  auto* b = Find<CBevelEffect>(*this, effectsig::kBevel);
  if (b) mode = PhotoshopBlendModeToTBlendMode(b->GetShadowBlendMode());
  return b != nullptr;
}

bool EffectsSettings::SetBevelShadowBlendMode(TBlendMode mode) {
  BEVEL_SETTER(b->SetShadowBlendMode(TBlendModeToPhotoshopBlendMode(mode)));
}

bool EffectsSettings::GetBevelShadowBlendColor(Ink& ink) const {
  auto* b = Find<CBevelEffect>(*this, effectsig::kBevel);
  if (b) b->GetShadowBlendColor(ink);
  return b != nullptr;
}

bool EffectsSettings::SetBevelShadowBlendColor(const Ink& ink) { BEVEL_SETTER(b->SetShadowBlendColor(ink)); }

bool EffectsSettings::GetBevelShadowBlendColor(CColorInfo& colour) const {
  Ink ink;
  if (!GetBevelShadowBlendColor(ink)) return false;
  colour = effectcolour::ColorInfoFromInk(ink);
  return true;
}

bool EffectsSettings::SetBevelShadowBlendColor(const CColorInfo& colour) {
  const Ink ink = effectcolour::InkFromColorInfo(colour);
  // Tested before the bevel is looked up or made, so a refused colour leaves the set unchanged.
  if (ink.GetMode() == kDisplayUndefinedColorMode) {
    throw CLoggingException("Ink", "Ink constructor called with unrecognised colour mode in incoming CColorInfo");
  }
  return SetBevelShadowBlendColor(ink);
}

UInt8 EffectsSettings::GetRawBevelShadowOpacity() const {
  auto* b = Find<CBevelEffect>(*this, effectsig::kBevel);
  // As in GetRawOpacity, a missing effect reads as opaque.
  return b ? b->GetShadowOpacity() : UInt8(255);
}

bool EffectsSettings::GetBevelShadowOpacity(SInt32& percent) const {
  auto* b = Find<CBevelEffect>(*this, effectsig::kBevel);
  if (b) percent = RawToPercent(b->GetShadowOpacity());
  return b != nullptr;
}

bool EffectsSettings::SetBevelShadowOpacity(SInt32 percent) {
  const UInt8 raw = PercentToRaw(percent);
  BEVEL_SETTER(b->SetShadowOpacity(raw));
}

bool EffectsSettings::GetBevelAngle(double& angle) const {
  auto* b = Find<CBevelEffect>(*this, effectsig::kBevel);
  // The whole stored angle is returned, without the 16-bit reading that GetShadowAngle applies.
  angle = b ? double(b->GetAngle()) : 0.0;
  return b != nullptr;
}

bool EffectsSettings::SetBevelAngle(double angle) {
  if (auto* b = Find<CBevelEffect>(*this, effectsig::kBevel)) {
    // On an existing bevel the sign is kept: -450 becomes -90, where a shadow would store 270. NaN
    // and infinity end up as 0.
    b->SetAngle(TruncToSInt32(std::isnan(angle) ? 0.0 : std::fmod(angle, 360.0)));
    return true;
  }
  auto* b = new CBevelEffect();
  ReleaseOnExit guard{b};
  b->SetAngle(TruncToSInt32(angle));
  AddEffect(b);
  return true;
}

bool EffectsSettings::GetBevelDepth(SInt32& depth) const {
  auto* b = Find<CBevelEffect>(*this, effectsig::kBevel);
  if (b) depth = b->GetIntensity();
  return b != nullptr;
}

bool EffectsSettings::SetBevelDepth(SInt32 depth) { BEVEL_SETTER(b->SetIntensity(depth)); }

bool EffectsSettings::GetBevelStyle(TBevelStyle& style) const {
  auto* b = Find<CBevelEffect>(*this, effectsig::kBevel);
  if (b) style = b->GetStyle();
  return b != nullptr;
}

bool EffectsSettings::SetBevelStyle(TBevelStyle style) { BEVEL_SETTER(b->SetStyle(style)); }

bool EffectsSettings::IsBevelInverted(bool& inverted) const {
  auto* b = Find<CBevelEffect>(*this, effectsig::kBevel);
  if (b) inverted = b->GetInverted();
  return b != nullptr;
}

bool EffectsSettings::InvertBevel(bool inverted) { BEVEL_SETTER(b->SetInverted(inverted)); }

#undef BEVEL_SETTER

// ---------------------------------------------------------------------------
// Equality: kind by kind through the per-kind accessors; parameters of
// disabled kinds, contours, anti-aliasing, the bevel's use of the global
// angle and the common state take no part.

bool EffectsSettings::operator==(const EffectsSettings& other) const {
  const EffectsSettings& a = *this;
  const EffectsSettings& b = other;
  auto same = [](auto x, auto y) { return x == y; };

  // What every kind but the bevel holds alike: on or off, and when on, the
  // same blend mode, opacity and colour.  `on` tells whether a is on.
  auto sameHead = [&](UInt32 sig, bool& on) {
    bool onB = false;
    // A missing effect reads as off, so a set without a kind equals one that holds it disabled.
    a.IsEnabled(sig, on);
    b.IsEnabled(sig, onB);
    if (on != onB) return false;
    // Both are off, so their other parameters don't matter; the caller sees `on` false and skips
    // the rest of the kind too.
    if (!on) return true;
    TBlendMode ma = kNormalBlend, mb = kNormalBlend;
    a.GetBlendMode(sig, ma);
    b.GetBlendMode(sig, mb);
    if (ma != mb) return false;
    SInt32 oa = 0, ob = 0;
    // Compared as percents, so raw opacities 127 and 128, both 50 percent, count as equal.
    a.GetOpacity(sig, oa);
    b.GetOpacity(sig, ob);
    if (oa != ob) return false;
    Ink ia, ib;
    a.GetBlendColor(sig, ia);
    b.GetBlendColor(sig, ib);
    return !(ia != ib);
  };
  bool ea = false, eb = false;

  // Shadows and glows: the head, the blur, each kind's own parameters, and
  // last the noise (which throws on an effect of a foreign kind).
  for (UInt32 sig : {effectsig::kDropShadow, effectsig::kInnerShadow, effectsig::kOuterGlow, effectsig::kInnerGlow}) {
    if (!sameHead(sig, ea)) return false;
    if (!ea) continue;
    double da = 0, db = 0;
    a.GetBlur(sig, da);
    b.GetBlur(sig, db);
    if (!same(da, db)) return false;
    SInt32 oa = 0, ob = 0;
    if (IsShadowKind(sig)) {
      bool ua = false, ub = false;
      a.UsesGlobalAngle(sig, ua);
      b.UsesGlobalAngle(sig, ub);
      if (ua != ub) return false;
      // Compared as read by GetShadowAngle, so two stored angles with the same low 16 bits are
      // equal.
      a.GetShadowAngle(sig, da);
      b.GetShadowAngle(sig, db);
      if (!same(da, db)) return false;
      a.GetShadowDistance(sig, da);
      b.GetShadowDistance(sig, db);
      if (!same(da, db)) return false;
      a.GetShadowIntensity(sig, oa);
      b.GetShadowIntensity(sig, ob);
      if (oa != ob) return false;
      if (sig == effectsig::kDropShadow) {
        bool ka = false, kb = false;
        a.GetOuterShadowKnocksOut(ka);
        b.GetOuterShadowKnocksOut(kb);
        if (ka != kb) return false;
      }
    } else {
      auto* ga = Find<CGlowEffect>(a, sig);
      auto* gb = Find<CGlowEffect>(b, sig);
      // A glow of a foreign class counts as intensity 0 here instead of failing; GetNoise below
      // would then throw for it.
      if ((ga ? ga->GetIntensity() : 0) != (gb ? gb->GetIntensity() : 0)) return false;
      if (sig == effectsig::kInnerGlow) {
        bool xa = false, xb = false;
        a.GetInnerGlowEdge(xa);
        b.GetInnerGlowEdge(xb);
        if (xa != xb) return false;
      }
    }
    // Whole percents are compared, so noise of 12.2 and 12.9 is equal.
    a.GetNoise(sig, oa);
    b.GetNoise(sig, ob);
    if (oa != ob) return false;
  }

  // Bevel.
  a.IsBevelEnabled(ea);
  b.IsBevelEnabled(eb);
  if (ea != eb) return false;
  if (ea) {
    auto* ba = Find<CBevelEffect>(a, effectsig::kBevel);
    auto* bb = Find<CBevelEffect>(b, effectsig::kBevel);
    // An enabled effect under the bevel signature may still be of another class. If that holds in
    // both sets, both pointers are null and the sets count as equal without comparing further or
    // reaching the colour fill; if in one, they differ.
    if (!ba || !bb) return ba == bb;
    // The keys are compared by the index they map to, in line with what GetBlendMode shows to
    // callers.
    if (PhotoshopBlendModeToTBlendMode(ba->GetBlendMode()) != PhotoshopBlendModeToTBlendMode(bb->GetBlendMode()))
      return false;
    if (RawToPercent(ba->GetOpacity()) != RawToPercent(bb->GetOpacity())) return false;
    Ink ia, ib;
    ba->GetBlendColor(ia);
    bb->GetBlendColor(ib);
    if (ia != ib) return false;
    if (PhotoshopBlendModeToTBlendMode(ba->GetShadowBlendMode()) !=
        PhotoshopBlendModeToTBlendMode(bb->GetShadowBlendMode()))
      return false;
    if (RawToPercent(ba->GetShadowOpacity()) != RawToPercent(bb->GetShadowOpacity())) return false;
    ba->GetShadowBlendColor(ia);
    bb->GetShadowBlendColor(ib);
    if (ia != ib) return false;
    // Stored angles are compared as they are, without reducing to one turn: -90 and 270 differ.
    if (ba->GetAngle() != bb->GetAngle()) return false;
    if (ba->GetIntensity() != bb->GetIntensity()) return false;
    if (!same(ba->GetBlur(), bb->GetBlur())) return false;
    if (ba->GetStyle() != bb->GetStyle()) return false;
    if (ba->GetInverted() != bb->GetInverted()) return false;
  }

  // Colour fill.
  return sameHead(effectsig::kColorFill, ea);
}
