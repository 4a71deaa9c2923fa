// Hue and saturation settings (a master correction, six colour ranges and a
// colourise mode) and the tables made from them: a lightness table and hue,
// saturation and brightness tables over a hue circle of 1530 steps, or three
// colourisation tables.
#pragma once

#include "foundation/LStreamable.h"
#include "toolbox/MacTypes.h"

class LStream;

namespace hue {
enum : SInt32 { kCircle = 1530, kRanges = 6 };
// (d >> 2) + 4d in 16 bits: 360 degrees are 1530 steps.
SInt16 DegreesToHSBSystemWorld(SInt16 degrees);
// With wrap: v - bound at or above bound, v + bound below 0; without it v
// clamped to 0 to bound.
SInt32 WrapInBounds(SInt32 v, SInt16 bound, bool wrap);
bool validateHue(SInt16 h, bool colourising);
bool validateSaturation(SInt16 s);
bool validateLightness(SInt16 l);
extern const SInt16 gSaturationDeltaCurve[101];
extern const unsigned char (&gHSLLut)[256];
}  // namespace hue

class hsl : public LStreamable {
public:
  hsl() = default;
  hsl(SInt16 h, SInt16 s, SInt16 l) : hue(h), saturation(s), lightness(l) {}
  hsl(const hsl&) = default;
  hsl& operator=(const hsl&) = default;
  ~hsl() override;
  void read(LStream& in) override;
  void write(LStream& out) const override;
  bool operator==(const hsl& o) const { return hue == o.hue && saturation == o.saturation && lightness == o.lightness; }
  bool operator!=(const hsl& o) const { return !(*this == o); }
  // Hue (not colourising), saturation and lightness; throws when invalid.
  bool Validate() const;

  SInt16 hue = 0;
  SInt16 saturation = 0;
  SInt16 lightness = 0;
};

class p5hsl : public LStreamable {
public:
  p5hsl() = default;
  p5hsl(SInt16 br, SInt16 bs, SInt16 es, SInt16 er) : beginRamp(br), beginSustain(bs), endSustain(es), endRamp(er) {}
  p5hsl(const p5hsl&) = default;
  p5hsl& operator=(const p5hsl&) = default;
  ~p5hsl() override;
  // The four bounds, then the correction.
  void read(LStream& in) override;
  void write(LStream& out) const override;
  bool operator==(const p5hsl& o) const {
    return beginRamp == o.beginRamp && beginSustain == o.beginSustain && endSustain == o.endSustain &&
           endRamp == o.endRamp && correction == o.correction;
  }
  bool operator!=(const p5hsl& o) const { return !(*this == o); }

  SInt16 beginRamp = 0;
  SInt16 beginSustain = 0;
  SInt16 endSustain = 0;
  SInt16 endRamp = 0;
  hsl correction;
};

class hueSettings {
public:
  // Version 2, neutral master, the six default colour ranges.
  hueSettings();
  p5hsl& operator[](SInt32 i) { return ranges[i]; }
  const p5hsl& operator[](SInt32 i) const { return ranges[i]; }
  bool operator==(const hueSettings& o) const;
  bool operator!=(const hueSettings& o) const { return !(*this == o); }
  bool Validate() const;

  SInt32 version = 2;
  hsl master;
  p5hsl ranges[hue::kRanges];
};

class CHueSettings : public LStreamable {
public:
  CHueSettings() = default;
  CHueSettings(const CHueSettings&) = default;
  CHueSettings& operator=(const CHueSettings& other);
  ~CHueSettings() override;
  bool operator==(const CHueSettings& o) const;

  // Version, the colourise word (256 when colourising), the colourisation,
  // the master, then per range (version 1) the correction or (version 2)
  // the bounds and the correction.  Reading refuses other versions ("Hue
  // settings version unrecognised") and brings values into range (see
  // ClampIntoRange).
  void read(LStream& in) override;
  void write(LStream& out) const override;
  // A Photoshop hue block body (versions 1 and 2), brought into range.
  void ReadPhotoshopSettings(LStream& in);
  // Saturations and lightnesses to -100 to 100, hues of the master and the
  // ranges to -180 to 180, the colourisation hue to 0 to 360, range bounds
  // to 0 to 360.
  void ClampIntoRange();

  SInt16 GetVersion() const { return mVersion; }
  void SetVersion(SInt16 v) { mVersion = v; }
  bool GetColorizationState() const { return mColourise; }
  void SetColorizationState(bool on) { mColourise = on; }
  hsl GetColorization() const { return mColourisation; }
  void SetColorization(const hsl& value);
  void SetColorization(SInt16 h, SInt16 s, SInt16 l);
  void SetColorizationHue(SInt16 h);
  void SetColorizationSaturation(SInt16 s);
  void SetColorizationLightness(SInt16 l);

  SInt16 GetMasterHue() const { return mSettings.master.hue; }
  SInt16 GetMasterSaturation() const { return mSettings.master.saturation; }
  SInt16 GetMasterLightness() const { return mSettings.master.lightness; }
  void SetMasterHue(SInt16 h);
  void SetMasterSaturation(SInt16 s);
  void SetMasterLightness(SInt16 l);
  void SetMaster(SInt16 h, SInt16 s, SInt16 l);

  // "Range check error in hue settings" outside 0 to 5.
  static void RangeCheck(SInt32 index);
  SInt16 GetIndexedHue(SInt32 i) const;
  SInt16 GetIndexedSaturation(SInt32 i) const;
  SInt16 GetIndexedLightness(SInt32 i) const;
  hsl GetIndexedSetting(SInt32 i) const;
  void SetIndexedHue(SInt32 i, SInt16 h);
  void SetIndexedSaturation(SInt32 i, SInt16 s);
  void SetIndexedLightness(SInt32 i, SInt16 l);
  void SetIndexedSetting(SInt32 i, SInt16 h, SInt16 s, SInt16 l);
  p5hsl GetIndexedSettingRange(SInt32 i) const;
  SInt16 GetIndexedRange(SInt32 i, SInt32 bound) const;
  void SetIndexedRanges(SInt32 i, SInt16 br, SInt16 bs, SInt16 es, SInt16 er);
  p5hsl& operator[](SInt32 i);
  const p5hsl& operator[](SInt32 i) const;

  bool Validate() const;
  const hueSettings& Settings() const { return mSettings; }

private:
  SInt16 mVersion = 2;
  hueSettings mSettings;
  bool mColourise = false;
  hsl mColourisation{0, 25, 0};
};

// One colour range laid out on the hue circle: bounds unwrapped so that
// they rise and span at most one turn, their positions p0 to p3, and the
// range's corrections.
class Hump {
public:
  explicit Hump(const p5hsl& range);
  void ApplyToHSBTable(SInt16 amount, SInt16* table, SInt16 bound, bool wrap) const;
  void ApplyToHSBSpectrum(SInt16* table) const;
  void ApplyHueShift(SInt16* table) const;
  void ApplyBrightness(SInt16* table) const;

  SInt32 degrees[4];
  SInt32 p[4];
  SInt32 hueShift;
  SInt32 lightness;
  SInt16 saturationDelta;
};

class HSBColorizer {
public:
  HSBColorizer();
  explicit HSBColorizer(const CHueSettings* settings);
  // "Passed bogus hue settings" for null.
  void Reset(const CHueSettings* settings);
  void BuildColourisationTables();
  void BuildPS5HueTables(const CHueSettings* settings);
  void BuildPS4HueTables(const CHueSettings* settings) { (void)settings; }
  // Corrects `width` x `rows` pixels of three channels (planes `planeBytes`
  // apart, columns and rows by their strides) from source to destination:
  // colourising maps the pixel's grey ((min + max) >> 1) through the three
  // colourisation tables; otherwise each channel goes through the
  // lightness table, the pixel's hue position, chroma and lightness are
  // corrected by the brightness, saturation and hue tables, and the
  // channels are rebuilt from them.
  void Apply(SInt32 width, SInt32 rows, const unsigned char* source, SInt32 sourceRowBytes,
             SInt32 sourceColumnBytes, SInt32 sourcePlaneBytes, unsigned char* destination,
             SInt32 destinationRowBytes, SInt32 destinationColumnBytes, SInt32 destinationPlaneBytes) const;

  bool IsReady() const { return mReady; }
  bool IsColourising() const { return mColourise; }
  const SInt16* HueTable() const { return mHue; }
  const SInt16* SaturationTable() const { return mSaturation; }
  const SInt16* BrightnessTable() const { return mBrightness; }
  const SInt16* LightnessTable() const { return mLightness; }
  const unsigned char* RedTable() const { return mRed; }
  const unsigned char* GreenTable() const { return mGreen; }
  const unsigned char* BlueTable() const { return mBlue; }

private:
  bool mReady = false;
  bool mColourise = false;
  hsl mColourisation{0, 25, 0};
  unsigned char mRed[256];
  unsigned char mGreen[256];
  unsigned char mBlue[256];
  SInt16 mHue[hue::kCircle];
  SInt16 mSaturation[hue::kCircle];
  SInt16 mBrightness[hue::kCircle];
  SInt16 mLightness[256];
};
