/*
 * Keeps one layer's effect settings partly twice: the effect set holds the effects themselves,
 * while plain fields hold the colour names and shades and a second copy of the noise, blur and
 * distance values. The setters for those values write both places. When a whole set or a stored
 * record arrives, the Take helpers copy values from the set into the fields, or the Put helpers
 * push the fields into the set, depending on which side counts. Hold swaps the owned set, and one
 * must be held before any of these setters or helpers runs, since they all work through it.
 */
#include "module/styles/CEffectSettings.h"

#include <functional>

#include "effects/CLayerEffectsCollection.h"
#include "effects/EffectTypes.h"
#include "foundation/LHandleStream.h"
#include "foundation/LStream.h"
#include "host/QZColours.h"
#include "host/QZEntry.h"
#include "host/qzObj.h"
#include "module/ui/EffectsTabDialog.h"

namespace {

// The name of a new record: entry 2 of the style names; empty when the
// module's strings cannot be had.
std::string UntitledName() {
  // A failed lookup costs the record only its name: the error stops here and does not end the
  // construction that asked for it.
  try {
    if (qzobj != nullptr) return qzobj->GetStringByIndex(26000, 2);
  } catch (...) {
  }
  return std::string();
}

// Reads a zero-terminated text; the stream's end ends it too.
std::string ReadCString(LStream& in) {
  std::string s;
  for (;;) {
    // Cleared on each pass, so a read that leaves it untouched ends the loop instead of adding the
    // previous character again. The bytes 'a', 'b', 0 give "ab" and leave the stream just past the
    // zero.
    char c = 0;
    in >> c;
    if (c == 0) break;
    s += c;
  }
  return s;
}

// Serves distances as well as blurs, since the caller picks the getter. When the getter answers
// false, whatever it left in v is dropped and the result is 0.
double Blur(const CLayerEffectsCollection& set, bool (IEffectsSettings::*get)(double&) const) {
  double v = 0;
  return (set.*get)(v) ? v : 0.0;
}

// The whole-number counterpart of Blur, with the same fallback to 0.
SInt32 Noise(const CLayerEffectsCollection& set, bool (IEffectsSettings::*get)(SInt32&) const) {
  SInt32 v = 0;
  return (set.*get)(v) ? v : 0;
}

// Sets a value of one effect and gives the effect back the enabled state it
// had before (a setter makes a missing effect, switched off).
void KeepingState(CLayerEffectsCollection& set, UInt32 sig, const std::function<void()>& change) {
  bool on = false;
  // The state has to be read before the change, which may itself create the effect. An effect that
  // was on is switched on again; one that was missing gives had = false and so ends up present but
  // off.
  const bool had = set.IsEnabled(sig, on);
  change();
  set.Enable(sig, had && on);
}

}  // namespace

// Builds a new record with default name, colours and sizes. The set is held before the setters are
// called, because each of them writes to it as well as to its field.
CEffectSettings::CEffectSettings() {
  SetName(UntitledName());
  DefaultColours();
  Hold(new CLayerEffectsCollection());
  // One normalized value serves as the starting blur and distance of all the effects below.
  const double n = EffectsTabDialog::NormalizeValue(5);
  CLayerEffectsCollection& set = *mLayerEffects;
  // Each effect is switched on, given its values and switched off again, so the new record carries
  // usable defaults while these five effects stay off.
  set.EnableOuterShadow(true);
  SetOuterShadowBlur(n);
  SetOuterShadowDistance(n);
  SetOuterShadowNoise(0);
  set.EnableOuterShadow(false);
  set.EnableInnerShadow(true);
  SetInnerShadowBlur(n);
  SetInnerShadowDistance(n);
  SetInnerShadowNoise(0);
  set.EnableInnerShadow(false);
  set.EnableOuterGlow(true);
  SetOuterGlowBlur(n);
  SetOuterGlowNoise(0);
  set.EnableOuterGlow(false);
  set.EnableInnerGlow(true);
  SetInnerGlowBlur(n);
  SetInnerGlowNoise(0);
  set.EnableInnerGlow(false);
  set.EnableBevel(true);
  SetBevelBlur(n);
  set.EnableBevel(false);
}

CEffectSettings::CEffectSettings(LByteStream& stream) {
  // Must come before the first number is read, or the version and everything after it would be
  // taken in the wrong byte order.
  stream.SetEndian(LStream::kBigEndian);
  Hold(new CLayerEffectsCollection());
  // Bad data ends the construction: the set made here is released then.
  try {
    ReadOldForm(stream);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the reference has to
    // be given up here before the error goes on to the caller.
    Hold(nullptr);
    throw;
  }
}

// Fills the record from the old layout, which stores neither a style id nor a name: the id is the
// fresh one from CStyle's default constructor, and for version 1 the name stays empty.
void CEffectSettings::ReadOldForm(LByteStream& stream) {
  SInt32 version = 0;
  stream >> version;
  if (version == 1) {
    mOuterShadowColorName = ReadCString(stream);
    stream >> mOuterShadowColorShade;
    mInnerShadowColorName = ReadCString(stream);
    stream >> mInnerShadowColorShade;
    mOuterGlowColorName = ReadCString(stream);
    stream >> mOuterGlowColorShade;
    mInnerGlowColorName = ReadCString(stream);
    stream >> mInnerGlowColorShade;
    // For the two bevel colours the shade comes before the name, the reverse of the four colours
    // above. The order is that of the stored bytes and cannot be tidied up.
    stream >> mBevelHighlightColorShade;
    mBevelHighlightColorName = ReadCString(stream);
    stream >> mBevelShadowColorShade;
    mBevelShadowColorName = ReadCString(stream);
    // The value is not used, but it has to be read to bring the stream to the start of the effect
    // set.
    SInt32 unused = 0;
    stream >> unused;
    mLayerEffects->read(stream);
  } else {
    // With any other version nothing more is read: the record gets the default name and colours,
    // and its set stays as newly made.
    SetName(UntitledName());
    DefaultColours();
  }
  // The old layout has no separate noise or size values, so for either branch the fields are
  // filled from the set.
  TakeNoiseFromSet();
  TakeSizesFromSet();
}

// The copy keeps the style's id and name through CStyle, so as a style it counts as the same one
// until it is given a new id.
CEffectSettings::CEffectSettings(const CEffectSettings& other)
    : CStyle(other),
      mOuterShadowColorName(other.mOuterShadowColorName),
      mOuterShadowColorShade(other.mOuterShadowColorShade),
      mInnerShadowColorName(other.mInnerShadowColorName),
      mInnerShadowColorShade(other.mInnerShadowColorShade),
      mOuterGlowColorName(other.mOuterGlowColorName),
      mOuterGlowColorShade(other.mOuterGlowColorShade),
      mInnerGlowColorName(other.mInnerGlowColorName),
      mInnerGlowColorShade(other.mInnerGlowColorShade),
      mBevelShadowColorName(other.mBevelShadowColorName),
      mBevelShadowColorShade(other.mBevelShadowColorShade),
      mBevelHighlightColorName(other.mBevelHighlightColorName),
      mBevelHighlightColorShade(other.mBevelHighlightColorShade),
      mOuterShadowNoise(other.mOuterShadowNoise),
      mInnerShadowNoise(other.mInnerShadowNoise),
      mOuterGlowNoise(other.mOuterGlowNoise),
      mInnerGlowNoise(other.mInnerGlowNoise),
      mOuterShadowBlur(other.mOuterShadowBlur),
      mInnerShadowBlur(other.mInnerShadowBlur),
      mOuterGlowBlur(other.mOuterGlowBlur),
      mInnerGlowBlur(other.mInnerGlowBlur),
      mBevelBlur(other.mBevelBlur),
      mOuterShadowDistance(other.mOuterShadowDistance),
      mInnerShadowDistance(other.mInnerShadowDistance) {
  // A set of its own, not a shared reference, so later changes to one record do not show in the
  // other.
  Hold(new CLayerEffectsCollection(*other.mLayerEffects));
  // Here the copied fields count, and they are written over the values in the copied set.
  PutSizesIntoSet();
  PutNoiseIntoSet();
}

CEffectSettings& CEffectSettings::operator=(const CEffectSettings& other) {
  // CStyle guards against self-assignment itself, so this may run before the test below.
  CStyle::operator=(other);
  if (this == &other) return *this;
  mOuterShadowColorName = other.mOuterShadowColorName;
  mOuterShadowColorShade = other.mOuterShadowColorShade;
  mInnerShadowColorName = other.mInnerShadowColorName;
  mInnerShadowColorShade = other.mInnerShadowColorShade;
  mOuterGlowColorName = other.mOuterGlowColorName;
  mOuterGlowColorShade = other.mOuterGlowColorShade;
  mInnerGlowColorName = other.mInnerGlowColorName;
  mInnerGlowColorShade = other.mInnerGlowColorShade;
  mBevelShadowColorName = other.mBevelShadowColorName;
  mBevelShadowColorShade = other.mBevelShadowColorShade;
  mBevelHighlightColorName = other.mBevelHighlightColorName;
  mBevelHighlightColorShade = other.mBevelHighlightColorShade;
  mOuterShadowNoise = other.mOuterShadowNoise;
  mInnerShadowNoise = other.mInnerShadowNoise;
  mOuterGlowNoise = other.mOuterGlowNoise;
  mInnerGlowNoise = other.mInnerGlowNoise;
  mOuterShadowBlur = other.mOuterShadowBlur;
  mInnerShadowBlur = other.mInnerShadowBlur;
  mOuterGlowBlur = other.mOuterGlowBlur;
  mInnerGlowBlur = other.mInnerGlowBlur;
  mBevelBlur = other.mBevelBlur;
  mOuterShadowDistance = other.mOuterShadowDistance;
  mInnerShadowDistance = other.mInnerShadowDistance;
  // Runs last and refills the size and noise fields from the copied set, so after an assignment
  // they hold what the set reports.
  SetLayerEffects(*other.mLayerEffects);
  return *this;
}

// Gives up the record's reference rather than deleting the set, which may still be referenced
// elsewhere.
CEffectSettings::~CEffectSettings() {
  if (mLayerEffects != nullptr) mLayerEffects->Release();
}

// Takes over the caller's reference without adding one and releases the set held before. Pass a
// newly made set or null, not the set already held: that one would be released while still stored
// here.
void CEffectSettings::Hold(CLayerEffectsCollection* effects) {
  CLayerEffectsCollection* old = mLayerEffects;
  mLayerEffects = effects;
  if (old != nullptr) old->Release();
}

void CEffectSettings::DefaultColours() {
  // Colours are found by host colour id and stored by name. Id 1 serves both shadows and the bevel
  // shadow, id 7 both glows, and id 0 the bevel highlight.
  const std::string black = qzutil::GetColorNameFromColorID(1);
  const std::string glow = qzutil::GetColorNameFromColorID(7);
  mOuterShadowColorName = mInnerShadowColorName = mBevelShadowColorName = black;
  mOuterGlowColorName = mInnerGlowColorName = glow;
  mBevelHighlightColorName = qzutil::GetColorNameFromColorID(0);
  mOuterShadowColorShade = mInnerShadowColorShade = mOuterGlowColorShade = 1.0;
  mInnerGlowColorShade = mBevelShadowColorShade = mBevelHighlightColorShade = 1.0;
}

void CEffectSettings::SetLayerEffects(const CLayerEffectsCollection& effects) {
  // The copy is complete before Hold releases the old set, so passing the record's own set works
  // too.
  Hold(new CLayerEffectsCollection(effects));
  TakeSizesFromSet();
  TakeNoiseFromSet();
}

// Makes the fields follow the set. A value the set cannot supply becomes 0, replacing whatever the
// field held.
void CEffectSettings::TakeSizesFromSet() {
  const CLayerEffectsCollection& s = *mLayerEffects;
  mOuterShadowBlur = Blur(s, &IEffectsSettings::GetOuterShadowBlur);
  mOuterShadowDistance = Blur(s, &IEffectsSettings::GetOuterShadowDistance);
  mInnerShadowBlur = Blur(s, &IEffectsSettings::GetInnerShadowBlur);
  mInnerShadowDistance = Blur(s, &IEffectsSettings::GetInnerShadowDistance);
  mOuterGlowBlur = Blur(s, &IEffectsSettings::GetOuterGlowBlur);
  mInnerGlowBlur = Blur(s, &IEffectsSettings::GetInnerGlowBlur);
  mBevelBlur = Blur(s, &IEffectsSettings::GetBevelBlur);
}

void CEffectSettings::TakeNoiseFromSet() {
  const CLayerEffectsCollection& s = *mLayerEffects;
  mOuterShadowNoise = Noise(s, &IEffectsSettings::GetOuterShadowNoise);
  mInnerShadowNoise = Noise(s, &IEffectsSettings::GetInnerShadowNoise);
  mOuterGlowNoise = Noise(s, &IEffectsSettings::GetOuterGlowNoise);
  mInnerGlowNoise = Noise(s, &IEffectsSettings::GetInnerGlowNoise);
}

// The opposite direction of TakeNoiseFromSet: the fields win. Each write goes through
// KeepingState, so storing a noise value for an effect that is off or missing does not switch it
// on.
void CEffectSettings::PutNoiseIntoSet() {
  CLayerEffectsCollection& s = *mLayerEffects;
  KeepingState(s, effectsig::kDropShadow, [&] { s.SetOuterShadowNoise(mOuterShadowNoise); });
  KeepingState(s, effectsig::kInnerShadow, [&] { s.SetInnerShadowNoise(mInnerShadowNoise); });
  KeepingState(s, effectsig::kOuterGlow, [&] { s.SetOuterGlowNoise(mOuterGlowNoise); });
  KeepingState(s, effectsig::kInnerGlow, [&] { s.SetInnerGlowNoise(mInnerGlowNoise); });
}

void CEffectSettings::PutSizesIntoSet() {
  CLayerEffectsCollection& s = *mLayerEffects;
  // Blur and distance change in one step, so the enabled state is saved and restored once around
  // both.
  KeepingState(s, effectsig::kDropShadow, [&] {
    s.SetOuterShadowBlur(mOuterShadowBlur);
    s.SetOuterShadowDistance(mOuterShadowDistance);
  });
  KeepingState(s, effectsig::kInnerShadow, [&] {
    s.SetInnerShadowBlur(mInnerShadowBlur);
    s.SetInnerShadowDistance(mInnerShadowDistance);
  });
  KeepingState(s, effectsig::kOuterGlow, [&] { s.SetOuterGlowBlur(mOuterGlowBlur); });
  KeepingState(s, effectsig::kInnerGlow, [&] { s.SetInnerGlowBlur(mInnerGlowBlur); });
  KeepingState(s, effectsig::kBevel, [&] { s.SetBevelBlur(mBevelBlur); });
}

// ---- stream ----------------------------------------------------------------------

void CEffectSettings::read(LStream& in) {
  // The style part comes first in the stream, so it has to be read before the version of this
  // record.
  CStyle::read(in);
  SInt32 version = 0;
  in >> version;
  in >> mOuterShadowColorName >> mOuterShadowColorShade;
  in >> mInnerShadowColorName >> mInnerShadowColorShade;
  in >> mOuterGlowColorName >> mOuterGlowColorShade;
  in >> mInnerGlowColorName >> mInnerGlowColorShade;
  in >> mBevelHighlightColorName >> mBevelHighlightColorShade;
  in >> mBevelShadowColorName >> mBevelShadowColorShade;
  // Version 1 stops after the colours, version 2 adds noise and version 3 adds sizes. The noise
  // order, glows before shadows, differs from the colour order above and must match write.
  if (version > 1) in >> mOuterGlowNoise >> mInnerGlowNoise >> mOuterShadowNoise >> mInnerShadowNoise;
  if (version > 2) {
    in >> mOuterShadowBlur >> mOuterShadowDistance >> mInnerShadowBlur >> mInnerShadowDistance;
    in >> mOuterGlowBlur >> mInnerGlowBlur >> mBevelBlur;
  }
  // Reads into a new set, so nothing of the earlier set remains and anyone else holding that one
  // does not see it change.
  Hold(new CLayerEffectsCollection());
  mLayerEffects->read(in);
  // The set comes last in the stream, so the two sides can be matched only now. Stored fields
  // override the set; fields the version lacks come from it. A version 2 record thus puts its
  // noise into the set but takes its sizes from it.
  if (version > 1) PutNoiseIntoSet();
  else TakeNoiseFromSet();
  if (version < 3) TakeSizesFromSet();
  else PutSizesIntoSet();
}

// Writes the newest layout only. The order must stay the same as in read, and a new field needs a
// higher kVersion and a matching version test there.
void CEffectSettings::write(LStream& out) const {
  CStyle::write(out);
  out << kVersion;
  out << mOuterShadowColorName << mOuterShadowColorShade;
  out << mInnerShadowColorName << mInnerShadowColorShade;
  out << mOuterGlowColorName << mOuterGlowColorShade;
  out << mInnerGlowColorName << mInnerGlowColorShade;
  out << mBevelHighlightColorName << mBevelHighlightColorShade;
  out << mBevelShadowColorName << mBevelShadowColorShade;
  out << mOuterGlowNoise << mInnerGlowNoise << mOuterShadowNoise << mInnerShadowNoise;
  out << mOuterShadowBlur << mOuterShadowDistance << mInnerShadowBlur << mInnerShadowDistance;
  out << mOuterGlowBlur << mInnerGlowBlur << mBevelBlur;
  mLayerEffects->write(out);
}

// Hides CStyle's comparison, which looks at ids alone. Neither is virtual, so comparing through
// CStyle references still compares ids. Shades and sizes must match exactly, without tolerance,
// and the sets are compared by content, not by pointer.
bool CEffectSettings::operator==(const CEffectSettings& other) const {
  return mOuterShadowColorName == other.mOuterShadowColorName &&
         mInnerShadowColorName == other.mInnerShadowColorName &&
         mOuterGlowColorName == other.mOuterGlowColorName && mInnerGlowColorName == other.mInnerGlowColorName &&
         mBevelShadowColorName == other.mBevelShadowColorName &&
         mBevelHighlightColorName == other.mBevelHighlightColorName &&
         mOuterShadowColorShade == other.mOuterShadowColorShade &&
         mInnerShadowColorShade == other.mInnerShadowColorShade &&
         mOuterGlowColorShade == other.mOuterGlowColorShade &&
         mInnerGlowColorShade == other.mInnerGlowColorShade &&
         mBevelShadowColorShade == other.mBevelShadowColorShade &&
         mBevelHighlightColorShade == other.mBevelHighlightColorShade &&
         mOuterShadowBlur == other.mOuterShadowBlur && mInnerShadowBlur == other.mInnerShadowBlur &&
         mOuterGlowBlur == other.mOuterGlowBlur && mInnerGlowBlur == other.mInnerGlowBlur &&
         mBevelBlur == other.mBevelBlur && mOuterShadowDistance == other.mOuterShadowDistance &&
         mInnerShadowDistance == other.mInnerShadowDistance && mOuterShadowNoise == other.mOuterShadowNoise &&
         mInnerShadowNoise == other.mInnerShadowNoise && mOuterGlowNoise == other.mOuterGlowNoise &&
         mInnerGlowNoise == other.mInnerGlowNoise && !(*mLayerEffects != *other.mLayerEffects);
}

// ---- noise, blur and distance ----------------------------------------------------------

void CEffectSettings::SetOuterShadowNoise(SInt32 n) {
  // The noise setters store the value in both places, so the getter and the effect set answer
  // alike without a Take or Put call.
  mOuterShadowNoise = n;
  mLayerEffects->SetOuterShadowNoise(n);
}
void CEffectSettings::SetInnerShadowNoise(SInt32 n) {
  mInnerShadowNoise = n;
  mLayerEffects->SetInnerShadowNoise(n);
}
void CEffectSettings::SetOuterGlowNoise(SInt32 n) {
  mOuterGlowNoise = n;
  mLayerEffects->SetOuterGlowNoise(n);
}
void CEffectSettings::SetInnerGlowNoise(SInt32 n) {
  mInnerGlowNoise = n;
  mLayerEffects->SetInnerGlowNoise(n);
}
void CEffectSettings::SetOuterShadowBlur(double b) {
  // The field keeps the value as given even where the set limits it, so GetOuterShadowBlur may
  // answer more than the set holds. The other blur setters work the same way.
  mOuterShadowBlur = b;
  mLayerEffects->SetOuterShadowBlur(b);
}
void CEffectSettings::SetInnerShadowBlur(double b) {
  mInnerShadowBlur = b;
  mLayerEffects->SetInnerShadowBlur(b);
}
void CEffectSettings::SetOuterGlowBlur(double b) {
  mOuterGlowBlur = b;
  mLayerEffects->SetOuterGlowBlur(b);
}
void CEffectSettings::SetInnerGlowBlur(double b) {
  mInnerGlowBlur = b;
  mLayerEffects->SetInnerGlowBlur(b);
}
void CEffectSettings::SetBevelBlur(double b) {
  mBevelBlur = b;
  mLayerEffects->SetBevelBlur(b);
}
void CEffectSettings::SetOuterShadowDistance(double d) {
  // Distances are kept in both places too. Unlike the Put helpers, these setters do not restore
  // the effect's enabled state afterwards.
  mOuterShadowDistance = d;
  mLayerEffects->SetOuterShadowDistance(d);
}
void CEffectSettings::SetInnerShadowDistance(double d) {
  mInnerShadowDistance = d;
  mLayerEffects->SetInnerShadowDistance(d);
}
