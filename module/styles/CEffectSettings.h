// The effects of one layer as the module keeps, stores and exchanges them:
// a named style holding the layer's effect set, and beside it the host
// colour (name and shade) of each of the six effect colours and the noise,
// blur and distance values that are scaled between resolutions.
#pragma once

#include <string>

#include "module/styles/CStyle.h"
#include "toolbox/MacTypes.h"

class CLayerEffectsCollection;
class LByteStream;

class CEffectSettings : public CStyle {
public:
  // The version `write` stores.
  static constexpr SInt32 kVersion = 3;

  CEffectSettings();
  // A record from the raw bytes of an old per-box 'EFCT' entry.
  explicit CEffectSettings(LByteStream& stream);
  CEffectSettings(const CEffectSettings& other);
  CEffectSettings& operator=(const CEffectSettings& other);
  ~CEffectSettings() override;

  // The 'EFXS' stream: the style part, the version, the six colours, noise
  // and sizes (by version) and the effect set.
  void read(LStream& in) override;
  void write(LStream& out) const override;

  // Equal effects: names, shades, sizes, noise and the effect sets; the
  // style's id and name take no part.
  bool operator==(const CEffectSettings& other) const;
  bool operator!=(const CEffectSettings& other) const { return !(*this == other); }

  // The held set (no reference added).
  CLayerEffectsCollection* GetLayerEffects() const { return mLayerEffects; }
  // Holds a copy of the set and takes its sizes and noise.
  void SetLayerEffects(const CLayerEffectsCollection& effects);

  std::string GetOuterShadowColorName() const { return mOuterShadowColorName; }
  void SetOuterShadowColorName(const std::string& name) { mOuterShadowColorName = name; }
  double GetOuterShadowColorShade() const { return mOuterShadowColorShade; }
  void SetOuterShadowColorShade(double shade) { mOuterShadowColorShade = shade; }
  std::string GetInnerShadowColorName() const { return mInnerShadowColorName; }
  void SetInnerShadowColorName(const std::string& name) { mInnerShadowColorName = name; }
  double GetInnerShadowColorShade() const { return mInnerShadowColorShade; }
  void SetInnerShadowColorShade(double shade) { mInnerShadowColorShade = shade; }
  std::string GetOuterGlowColorName() const { return mOuterGlowColorName; }
  void SetOuterGlowColorName(const std::string& name) { mOuterGlowColorName = name; }
  double GetOuterGlowColorShade() const { return mOuterGlowColorShade; }
  void SetOuterGlowColorShade(double shade) { mOuterGlowColorShade = shade; }
  std::string GetInnerGlowColorName() const { return mInnerGlowColorName; }
  void SetInnerGlowColorName(const std::string& name) { mInnerGlowColorName = name; }
  double GetInnerGlowColorShade() const { return mInnerGlowColorShade; }
  void SetInnerGlowColorShade(double shade) { mInnerGlowColorShade = shade; }
  std::string GetBevelShadowColorName() const { return mBevelShadowColorName; }
  void SetBevelShadowColorName(const std::string& name) { mBevelShadowColorName = name; }
  double GetBevelShadowColorShade() const { return mBevelShadowColorShade; }
  void SetBevelShadowColorShade(double shade) { mBevelShadowColorShade = shade; }
  std::string GetBevelHighlightColorName() const { return mBevelHighlightColorName; }
  void SetBevelHighlightColorName(const std::string& name) { mBevelHighlightColorName = name; }
  double GetBevelHighlightColorShade() const { return mBevelHighlightColorShade; }
  void SetBevelHighlightColorShade(double shade) { mBevelHighlightColorShade = shade; }

  // Noise, blur and distance: the record's field and the effect set's value
  // (the set limits blurs; the field keeps what it was given).
  SInt32 GetOuterShadowNoise() const { return mOuterShadowNoise; }
  void SetOuterShadowNoise(SInt32 noise);
  SInt32 GetInnerShadowNoise() const { return mInnerShadowNoise; }
  void SetInnerShadowNoise(SInt32 noise);
  SInt32 GetOuterGlowNoise() const { return mOuterGlowNoise; }
  void SetOuterGlowNoise(SInt32 noise);
  SInt32 GetInnerGlowNoise() const { return mInnerGlowNoise; }
  void SetInnerGlowNoise(SInt32 noise);
  double GetOuterShadowBlur() const { return mOuterShadowBlur; }
  void SetOuterShadowBlur(double blur);
  double GetInnerShadowBlur() const { return mInnerShadowBlur; }
  void SetInnerShadowBlur(double blur);
  double GetOuterGlowBlur() const { return mOuterGlowBlur; }
  void SetOuterGlowBlur(double blur);
  double GetInnerGlowBlur() const { return mInnerGlowBlur; }
  void SetInnerGlowBlur(double blur);
  double GetBevelBlur() const { return mBevelBlur; }
  void SetBevelBlur(double blur);
  double GetOuterShadowDistance() const { return mOuterShadowDistance; }
  void SetOuterShadowDistance(double distance);
  double GetInnerShadowDistance() const { return mInnerShadowDistance; }
  void SetInnerShadowDistance(double distance);

private:
  void ReadOldForm(LByteStream& stream);
  void DefaultColours();
  void TakeSizesFromSet();
  void TakeNoiseFromSet();
  void PutNoiseIntoSet();
  void PutSizesIntoSet();
  void Hold(CLayerEffectsCollection* effects);

  std::string mOuterShadowColorName;
  double mOuterShadowColorShade = 1.0;
  std::string mInnerShadowColorName;
  double mInnerShadowColorShade = 1.0;
  std::string mOuterGlowColorName;
  double mOuterGlowColorShade = 1.0;
  std::string mInnerGlowColorName;
  double mInnerGlowColorShade = 1.0;
  std::string mBevelShadowColorName;
  double mBevelShadowColorShade = 1.0;
  std::string mBevelHighlightColorName;
  double mBevelHighlightColorShade = 1.0;
  SInt32 mOuterShadowNoise = 0;
  SInt32 mInnerShadowNoise = 0;
  SInt32 mOuterGlowNoise = 0;
  SInt32 mInnerGlowNoise = 0;
  double mOuterShadowBlur = 0;
  double mInnerShadowBlur = 0;
  double mOuterGlowBlur = 0;
  double mInnerGlowBlur = 0;
  double mBevelBlur = 0;
  double mOuterShadowDistance = 0;
  double mInnerShadowDistance = 0;
  CLayerEffectsCollection* mLayerEffects = nullptr;
};
