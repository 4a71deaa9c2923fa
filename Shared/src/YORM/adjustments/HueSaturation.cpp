/*
 * Turns hue, saturation and lightness settings into lookup tables and runs 8-bit RGB pixels
 * through them. CHueSettings loads, checks and holds the values; HSBColorizer::Reset builds tables
 * from them, and Apply reads only those tables, so changed settings take effect after another
 * Reset. When colourising, the grey level of a pixel picks its new colour from three channel
 * tables. Otherwise a lightness table is applied first, then tables indexed by a 1530-step hue
 * position, into which one Hump per colour range adds its correction before the master values are
 * applied.
 */
#include "adjustments/HueSaturation.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/CException.h"
#include "foundation/LStream.h"

namespace hue {

// Maps a positive saturation percentage to the amount added to a gain in which 256 means
// unchanged. Entry 50 is 254, which roughly doubles the chroma (256 + 254 = 510); entry 100 is the
// SInt16 maximum, so sums with it must be capped.
const SInt16 gSaturationDeltaCurve[101] = {
    0,    2,    5,    7,    10,   12,   16,   18,   21,   24,   27,   30,   34,   38,    40,    44,   47,
    51,   54,   59,   62,   67,   70,   75,   78,   84,   89,   93,   98,   102,  108,  113,   119,   123,  130,
    134,  142,  146,  154,  162,  167,  176,  182,  191,  197,  206,  213,  224,  231,   242,   254,  262,
    274,  283,  297,  306,  321,  332,  348,  359,  377,  390,  410,  431,  445,  469,   485,   512,  530,
    560,  580,  614,  638,  676,  704,  748,  796,  832,  889,  930,  999,  1049, 1132,  1194,  1298, 1376,
    1508, 1609, 1784, 1995, 2161, 2464, 2711, 3179, 3584, 4406, 5184, 6997, 9069, 16064, 32767};

namespace {
constexpr unsigned char kRamp[41] = {244, 237, 231, 224, 218, 211, 205, 199, 193, 187, 182, 176, 170, 165,
                                     159, 153, 148, 142, 137, 132, 126, 121, 115, 110, 104, 99,  93,  88,
                                     82,  76,  71,  65,  59,  53,  47,  40,  34,  28,  21,  14,  7};
// Builds the response of one colour channel around a 256-step hue circle: full near 0, falling
// over 44 to 84, zero from 85 to 171, then rising again as a mirror image.
struct LutMaker {
  unsigned char t[256];
  LutMaker() {
    for (SInt32 k = 0; k < 256; ++k) {
      if (k <= 43 || k >= 213) t[k] = 255;
      else if (k <= 84) t[k] = kRamp[k - 44];
      else if (k <= 171) t[k] = 0;
    }
    // Mirrors the falling side, so it has to run after the first loop: t[172] copies t[84] (7) and
    // t[212] copies t[44] (244).
    for (SInt32 k = 172; k <= 212; ++k) t[k] = t[256 - k];
  }
};
const LutMaker kLut;
}  // namespace

const unsigned char (&gHSLLut)[256] = kLut.t;

// Multiplies by 4.25 in integers, so 60 degrees gives 255 and 360 gives 1530. The shift rounds
// down, so the quarter part of a negative angle goes away from zero: -1 gives -5 where 1 gives 4.
SInt16 DegreesToHSBSystemWorld(SInt16 d) { return SInt16(UInt16(UInt32((SInt32(d) >> 2) + 4 * SInt32(d)))); }

// With wrap, v is corrected by one turn at most, so it must lie within one turn of the valid
// range, and bound itself becomes 0. Without wrap, bound is a legal result.
SInt32 WrapInBounds(SInt32 v, SInt16 bound, bool wrap) {
  if (wrap) {
    if (v >= bound) return v - bound;
    if (v < 0) return v + bound;
    return v;
  }
  return std::clamp<SInt32>(v, 0, bound);
}

bool validateHue(SInt16 h, bool colourising) {
  // The unsigned cast turns negative hues into values above 360, so one comparison rejects both
  // ends. Outside colourising no hue is rejected.
  if (colourising && UInt16(h) > 360) throw CException("hue out of range", 0);
  return true;
}
// Like the other validators, reports failure by throwing; the true result only lets calls be
// chained with &&.
bool validateSaturation(SInt16 s) {
  if (s < -100 || s > 100) throw CException("saturation out of range", 0);
  return true;
}
bool validateLightness(SInt16 l) {
  if (l < -100 || l > 100) throw CException("lightness out of range", 0);
  return true;
}

}  // namespace hue

namespace {
const unsigned char* Lut() { return hue::gHSLLut; }
SInt16 Clamp16(SInt32 v, SInt32 lo, SInt32 hi) { return SInt16(std::clamp(v, lo, hi)); }
}  // namespace

// ---- Records -----------------------------------------------------------------------

hsl::~hsl() = default;
void hsl::read(LStream& in) { in >> hue >> saturation >> lightness; }
void hsl::write(LStream& out) const { out << hue << saturation << lightness; }
bool hsl::Validate() const {
  return hue::validateHue(hue, false) && hue::validateSaturation(saturation) && hue::validateLightness(lightness);
}

p5hsl::~p5hsl() = default;
void p5hsl::read(LStream& in) {
  in >> beginRamp >> beginSustain >> endSustain >> endRamp;
  correction.read(in);
}
void p5hsl::write(LStream& out) const {
  out << beginRamp << beginSustain << endSustain << endRamp;
  correction.write(out);
}

// Sets six ranges 60 degrees apart, each holding begin ramp, begin sustain, end sustain and end
// ramp. The first runs through zero (315 to 45). The falling ramp of one range covers the same
// degrees as the rising ramp of the next, such as 15 to 45, so neighbouring corrections
// cross-fade.
hueSettings::hueSettings() {
  static const SInt16 kBounds[6][4] = {{315, 345, 15, 45},   {15, 45, 75, 105},   {75, 105, 135, 165},
                                       {135, 165, 195, 225}, {195, 225, 255, 285}, {255, 285, 315, 345}};
  for (SInt32 i = 0; i < hue::kRanges; ++i)
    ranges[i] = p5hsl(kBounds[i][0], kBounds[i][1], kBounds[i][2], kBounds[i][3]);
}

bool hueSettings::operator==(const hueSettings& o) const {
  if (master != o.master) return false;
  for (SInt32 i = 0; i < hue::kRanges; ++i)
    if (ranges[i] != o.ranges[i]) return false;
  return true;
}

// Checks the corrections only; the four bounds of each range are not looked at. A bad value throws
// instead of returning false.
bool hueSettings::Validate() const {
  master.Validate();
  for (const p5hsl& r : ranges) r.correction.Validate();
  return true;
}

// ---- CHueSettings --------------------------------------------------------------------

CHueSettings::~CHueSettings() = default;

CHueSettings& CHueSettings::operator=(const CHueSettings& other) {
  if (this == &other) return *this;
  mVersion = other.mVersion;
  mSettings = other.mSettings;
  mColourise = other.mColourise;
  mColourisation = other.mColourisation;
  return *this;
}

bool CHueSettings::operator==(const CHueSettings& o) const {
  return mVersion == o.mVersion && mColourisation == o.mColourisation && mColourise == o.mColourise &&
         mSettings == o.mSettings;
}

void CHueSettings::write(LStream& out) const {
  // A set flag is written as 256, which places the 1 in the upper byte of the 16-bit field; read
  // accepts any nonzero value.
  out << mVersion << SInt16(mColourise ? 256 : 0);
  mColourisation.write(out);
  mSettings.master.write(out);
  // Version 1 stores only the corrections, so custom range bounds are lost when written in that
  // form. Version 2 stores the bounds ahead of each correction.
  if (mVersion == 1) {
    for (const p5hsl& r : mSettings.ranges) r.correction.write(out);
  } else if (mVersion == 2) {
    for (const p5hsl& r : mSettings.ranges) r.write(out);
  }
}

// Everything is read into locals and assigned at the end, so a throw from the version check or the
// stream leaves the object as it was.
void CHueSettings::read(LStream& in) {
  SInt16 version = 0, colourise = 0;
  hsl colourisation;
  in >> version >> colourise;
  colourisation.read(in);
  if (version != 1 && version != 2) throw CException("Hue settings version unrecognised", 0);
  // Starts from the default bounds, which is what a version 1 stream ends up with, since it
  // carries none.
  hueSettings settings;
  settings.master.read(in);
  for (p5hsl& r : settings.ranges) {
    if (version == 1) r.correction.read(in);
    else r.read(in);
  }
  mVersion = version;
  mColourise = colourise != 0;
  mColourisation = colourisation;
  mSettings = settings;
  ClampIntoRange();
}

// Differs from read in three ways: the flag is a single byte followed by a pad byte, version 1 has
// another field order, and an unknown version does not throw but leaves mSettings as it was before
// clamping.
void CHueSettings::ReadPhotoshopSettings(LStream& in) {
  SInt16 version = 0;
  unsigned char colourise = 0, pad = 0;
  hsl colourisation;
  in >> version >> colourise >> pad;
  colourisation.read(in);
  // Starts from the current settings rather than the defaults, so version 1 data keeps the range
  // bounds already held.
  hueSettings settings = mSettings;
  if (version == 1) {
    // Version 1 groups values by kind: seven hues, then seven saturations, then seven lightnesses,
    // with the master first in each group. The pointer grid is filled by entry and then read row
    // by row to undo that grouping.
    SInt16* fields[3][7];
    for (SInt32 i = 0; i < 7; ++i) {
      hsl& h = i == 0 ? settings.master : settings.ranges[i - 1].correction;
      fields[0][i] = &h.hue;
      fields[1][i] = &h.saturation;
      fields[2][i] = &h.lightness;
    }
    for (auto& row : fields)
      for (SInt16* f : row) in >> *f;
  } else if (version == 2) {
    settings.master.read(in);
    for (p5hsl& r : settings.ranges) r.read(in);
  }
  mVersion = version;
  mColourise = colourise != 0;
  mColourisation = colourisation;
  if (version == 1 || version == 2) mSettings = settings;
  ClampIntoRange();
}

// Both readers finish here, so out-of-range stream values are pulled to the nearest limit instead
// of being rejected. Range bounds are limited one by one; their order is not checked, as the Hump
// constructor deals with that.
void CHueSettings::ClampIntoRange() {
  auto clampHsl = [](hsl& h, SInt32 hueLo, SInt32 hueHi) {
    h.hue = Clamp16(h.hue, hueLo, hueHi);
    h.saturation = Clamp16(h.saturation, -100, 100);
    h.lightness = Clamp16(h.lightness, -100, 100);
  };
  clampHsl(mColourisation, 0, 360);
  clampHsl(mSettings.master, -180, 180);
  for (p5hsl& r : mSettings.ranges) {
    clampHsl(r.correction, -180, 180);
    for (SInt16* b : {&r.beginRamp, &r.beginSustain, &r.endSustain, &r.endRamp}) *b = Clamp16(*b, 0, 360);
  }
}

// All three checks come before the assignment, so a rejected value changes nothing.
void CHueSettings::SetColorization(const hsl& value) {
  hue::validateHue(value.hue, mColourise);
  hue::validateSaturation(value.saturation);
  hue::validateLightness(value.lightness);
  mColourisation = value;
}
// Stores each component as soon as it passes, so if a later one throws, the earlier ones stay
// changed.
void CHueSettings::SetColorization(SInt16 h, SInt16 s, SInt16 l) {
  SetColorizationHue(h);
  SetColorizationSaturation(s);
  SetColorizationLightness(l);
}
void CHueSettings::SetColorizationHue(SInt16 h) {
  hue::validateHue(h, mColourise);
  mColourisation.hue = h;
}
void CHueSettings::SetColorizationSaturation(SInt16 s) {
  hue::validateSaturation(s);
  mColourisation.saturation = s;
}
void CHueSettings::SetColorizationLightness(SInt16 l) {
  hue::validateLightness(l);
  mColourisation.lightness = l;
}
void CHueSettings::SetMasterHue(SInt16 h) {
  // The check depends on the current mColourise: while it is set, a negative master hue throws;
  // otherwise any value is stored.
  hue::validateHue(h, mColourise);
  mSettings.master.hue = h;
}
void CHueSettings::SetMasterSaturation(SInt16 s) {
  hue::validateSaturation(s);
  mSettings.master.saturation = s;
}
void CHueSettings::SetMasterLightness(SInt16 l) {
  hue::validateLightness(l);
  mSettings.master.lightness = l;
}
void CHueSettings::SetMaster(SInt16 h, SInt16 s, SInt16 l) {
  SetMasterHue(h);
  SetMasterLightness(l);
  SetMasterSaturation(s);
}

// Guards the index of the range accessors below, which all call it before touching the array.
void CHueSettings::RangeCheck(SInt32 index) {
  if (index < 0 || index >= hue::kRanges) throw CException("Range check error in hue settings", 0);
}
SInt16 CHueSettings::GetIndexedHue(SInt32 i) const { return GetIndexedSetting(i).hue; }
SInt16 CHueSettings::GetIndexedSaturation(SInt32 i) const { return GetIndexedSetting(i).saturation; }
SInt16 CHueSettings::GetIndexedLightness(SInt32 i) const { return GetIndexedSetting(i).lightness; }
hsl CHueSettings::GetIndexedSetting(SInt32 i) const {
  RangeCheck(i);
  return mSettings.ranges[i].correction;
}
// The hue is stored without a limit check, unlike saturation and lightness.
void CHueSettings::SetIndexedHue(SInt32 i, SInt16 h) {
  RangeCheck(i);
  mSettings.ranges[i].correction.hue = h;
}
void CHueSettings::SetIndexedSaturation(SInt32 i, SInt16 s) {
  RangeCheck(i);
  hue::validateSaturation(s);
  mSettings.ranges[i].correction.saturation = s;
}
void CHueSettings::SetIndexedLightness(SInt32 i, SInt16 l) {
  RangeCheck(i);
  hue::validateLightness(l);
  mSettings.ranges[i].correction.lightness = l;
}
void CHueSettings::SetIndexedSetting(SInt32 i, SInt16 h, SInt16 s, SInt16 l) {
  RangeCheck(i);
  hue::validateHue(h, false);
  hue::validateSaturation(s);
  hue::validateLightness(l);
  // Reached only after all checks have passed, so the correction is replaced as a whole or not at
  // all. The range bounds stay untouched.
  mSettings.ranges[i].correction = hsl(h, s, l);
}
p5hsl CHueSettings::GetIndexedSettingRange(SInt32 i) const {
  RangeCheck(i);
  const p5hsl& r = mSettings.ranges[i];
  // Copies the four bounds only; the correction of the range is not carried over and has to be
  // fetched with GetIndexedSetting.
  return p5hsl(r.beginRamp, r.beginSustain, r.endSustain, r.endRamp);
}
SInt16 CHueSettings::GetIndexedRange(SInt32 i, SInt32 bound) const {
  RangeCheck(i);
  const p5hsl& r = mSettings.ranges[i];
  switch (bound) {
    case 0: return r.beginRamp;
    case 1: return r.beginSustain;
    case 2: return r.endSustain;
    case 3: return r.endRamp;
    default: throw CException("CHueSettings::GetIndexedRange rangeIndex out of range", 0);
  }
}
void CHueSettings::SetIndexedRanges(SInt32 i, SInt16 br, SInt16 bs, SInt16 es, SInt16 er) {
  RangeCheck(i);
  p5hsl& r = mSettings.ranges[i];
  r.beginRamp = br;
  r.beginSustain = bs;
  r.endSustain = es;
  r.endRamp = er;
}
// Hands out a reference into the settings, so writes through it skip the checks made by the
// setters.
p5hsl& CHueSettings::operator[](SInt32 i) {
  RangeCheck(i);
  return mSettings.ranges[i];
}
const p5hsl& CHueSettings::operator[](SInt32 i) const {
  RangeCheck(i);
  return mSettings.ranges[i];
}

bool CHueSettings::Validate() const {
  hue::validateHue(mColourisation.hue, mColourise);
  hue::validateSaturation(mColourisation.saturation);
  hue::validateLightness(mColourisation.lightness);
  return mSettings.Validate();
}

// ---- Hump ----------------------------------------------------------------------------

namespace {
SInt32 Wrap1530(SInt32 i) {
  // The remainder keeps the sign of i, so a negative position needs one more turn added: -10
  // becomes 1520.
  i %= hue::kCircle;
  return i < 0 ? i + hue::kCircle : i;
}
}  // namespace

// Unrolls the bounds of a range into rising positions that may go past one turn, and precomputes
// its deltas. For 315, 345, 15, 45 the end bounds become 375 and 405, and the positions 1338,
// 1466, 1593 and 1721; they are wrapped only when a table is accessed.
Hump::Hump(const p5hsl& r) {
  SInt32 br = r.beginRamp, bs = r.beginSustain, es = r.endSustain, er = r.endRamp;
  if (er < br) {
    es += 360;
    er += 360;
    if (es > er) er = r.endRamp + 720;
  }
  // Handles a rising ramp that crosses zero: a begin ramp of 345 with a begin sustain of 5 gives
  // 365.
  if (bs < br) bs += 360;
  // Keep the bounds rising and within one turn of the begin ramp, so that
  // no ramp runs backwards and no range covers a hue twice.
  // (359 degrees at most: 360 would bring the last position back onto the
  // first, which would then be corrected twice.)
  bs = std::clamp(bs, br, br + 359);
  es = std::clamp(es, bs, br + 359);
  er = std::clamp(er, es, br + 359);
  degrees[0] = br;
  degrees[1] = bs;
  degrees[2] = es;
  degrees[3] = er;
  for (SInt32 i = 0; i < 4; ++i) p[i] = (degrees[i] >> 2) + 4 * degrees[i];
  hueShift = r.correction.hue;
  lightness = r.correction.lightness;
  const SInt32 s = r.correction.saturation;
  // Negative saturation is linear and positive follows the curve. -50 gives -128, which halves the
  // neutral gain of 256, and -100 gives -256, which removes it.
  saturationDelta = s >= 0 ? hue::gSaturationDeltaCurve[std::min(s, 100)] : SInt16((s * 256) / 100);
}

// Adds amount to the table entries under the hump, fading it in and out along the ramps. Entries
// are indexed by the incoming hue, so overlapping ranges add up without seeing each other's
// shifts.
void Hump::ApplyToHSBTable(SInt16 amount, SInt16* table, SInt16 bound, bool wrap) const {
  const SInt64 A = amount;
  auto add = [&](SInt32 position, SInt64 delta) {
    const SInt32 i = Wrap1530(position);
    table[i] = SInt16(hue::WrapInBounds(SInt32(table[i] + delta), bound, wrap));
  };
  // A ramp without width is skipped, which also avoids dividing by zero.
  const SInt32 up = std::abs(p[1] - p[0]);
  if (up > 0) {
    // The step is in 16.16 fixed point, and adding 32768 rounds to nearest. With amount 255 and a
    // ramp of 128 entries the step is 130560, so the entry at h = 64 gets 128.
    const SInt64 step = (A * 65536) / up;
    for (SInt32 h = 0; h < up; ++h) add(p[0] + h, (h * step + 32768) >> 16);
  }
  const SInt32 down = std::abs(p[3] - p[2]);
  if (down > 0) {
    const SInt64 step = (A * 65536) / down;
    // Walks back from the outer end, which gets one step, to the entry just after the sustain,
    // which gets about the full amount. Stopping short of p[2] matters, because the sustain loop
    // includes both of its ends and would otherwise add there twice.
    for (SInt32 k = 0; k < down; ++k) add(p[3] - k, ((k + 1) * step + 32768) >> 16);
  }
  for (SInt32 i = p[1]; i <= p[2]; ++i) add(i, A);
}

void Hump::ApplyToHSBSpectrum(SInt16* table) const {
  // Without wrap, summed gains stay between 0 and 32767, so overlapping ranges cannot push
  // saturation negative or overflow the entry.
  if (saturationDelta != 0) ApplyToHSBTable(saturationDelta, table, 32767, false);
}

void Hump::ApplyHueShift(SInt16* table) const {
  if (hueShift != 0) ApplyToHSBTable(hue::DegreesToHSBSystemWorld(SInt16(hueShift)), table, hue::kCircle, true);
}

// Uses the same ramp shape as ApplyToHSBTable but needs its own clamp: these entries are signed,
// and WrapInBounds would cut darkening off at 0.
void Hump::ApplyBrightness(SInt16* table) const {
  if (lightness == 0) return;
  // Scales lightness to 16.16 fixed point with nearly 8192 as the full amount: 100 comes out as
  // 8190 and 50 as 4095.
  const SInt64 s = SInt64(lightness) * 5367429;
  auto add = [&](SInt32 position, SInt64 delta) {
    const SInt32 i = Wrap1530(position);
    table[i] = SInt16(std::clamp<SInt64>(table[i] + delta, -8192, 8192));
  };
  const SInt32 up = std::abs(p[1] - p[0]);
  if (up > 0)
    for (SInt32 h = 0; h < up; ++h) add(p[0] + h, (h * (s / up) + 32768) >> 16);
  const SInt32 down = std::abs(p[3] - p[2]);
  if (down > 0)
    for (SInt32 k = 0; k < down; ++k) add(p[3] - k, ((k + 1) * (s / down) + 32768) >> 16);
  for (SInt32 i = p[1]; i <= p[2]; ++i) add(i, (s + 32768) >> 16);
}

// ---- HSBColorizer -------------------------------------------------------------------

HSBColorizer::HSBColorizer() {
  for (SInt32 i = 0; i < 256; ++i) {
    mRed[i] = mGreen[i] = mBlue[i] = static_cast<unsigned char>(i);
    mLightness[i] = SInt16(i);
  }
  for (SInt32 i = 0; i < hue::kCircle; ++i) {
    mHue[i] = SInt16(i);
    mSaturation[i] = 256;
    mBrightness[i] = 0;
  }
}

HSBColorizer::HSBColorizer(const CHueSettings* settings) : HSBColorizer() { Reset(settings); }

// Builds only the tables for the chosen mode. When colourising, the lightness and hue tables are
// left alone, because Apply does not read them in that mode.
void HSBColorizer::Reset(const CHueSettings* s) {
  if (!s) throw CLoggingException("Reset", "Passed bogus hue settings");
  mColourise = s->GetColorizationState();
  if (mColourise) {
    mColourisation = s->GetColorization();
    BuildColourisationTables();
  } else {
    const SInt32 L = std::clamp<SInt32>(s->GetMasterLightness(), -100, 100);
    // 5242 / 2^19 stands for 1/100. Positive values move k toward 255 and negative ones scale it
    // toward 0: with k = 100, a lightness of 50 gives 177 and -50 gives 49.
    for (SInt32 k = 0; k < 256; ++k)
      mLightness[k] = SInt16(L >= 0 ? k + ((5242 * L * (255 - k)) >> 19) : (k * 5242 * (L + 100)) >> 19);
    if (s->GetVersion() != 1) BuildPS5HueTables(s);
  }
  mReady = true;
}

// Computes the output colour for each of the 256 grey levels, so colourising a pixel later takes
// just three lookups.
void HSBColorizer::BuildColourisationTables() {
  const SInt32 H = std::clamp<SInt32>(mColourisation.hue, 0, 360);
  const SInt32 S = std::clamp<SInt32>(mColourisation.saturation, -100, 100);
  const SInt32 L = std::clamp<SInt32>(mColourisation.lightness, -100, 100);
  const SInt32 b = (L * 255) / 100;
  // Converts degrees to a 256-step circle: 120 becomes 85, and 360 becomes 256, which the mask
  // folds back to 0.
  const UInt32 hueByte = UInt32((H * 128) / 180) & 0xFF;
  const SInt32 satByte = SInt32(UInt32((S * 167116) >> 16) & 0xFF);
  const unsigned char* lut = Lut();
  for (SInt32 i = 0; i < 256; ++i) {
    // Squeezes the grey scale toward white or black. With L = 50, b is 127 and the levels run from
    // 127 to 255; with L = -50 they run from 0 to 128.
    const SInt32 l = b > 0 ? b + (i * (255 - b) + 127) / 255 : (i * (255 + b) + 127) / 255;
    // Chroma is limited by the distance to the nearer end of the scale, so black and white stay
    // uncoloured and middle greys take the strongest tint.
    const SInt32 c = (((2 * std::min(l, 255 - l)) * satByte) >> 1) / 127;
    const SInt32 base = (c == 255 ? 127 : l) - (c >> 1);
    auto channel = [&](UInt32 index) {
      return static_cast<unsigned char>(std::clamp<SInt32>((lut[index & 0xFF] * c) / 255 + base, 0, 255));
    };
    mRed[i] = channel(hueByte);
    // Green and blue read the same curve a third and two thirds of the circle away. The unsigned
    // subtraction may wrap, and the mask in channel brings the index back. At hue 0 red reads 255
    // while green and blue read 0.
    mGreen[i] = channel(hueByte - 85);
    mBlue[i] = channel(hueByte - 171);
  }
}

void HSBColorizer::BuildPS5HueTables(const CHueSettings* s) {
  // The humps add to what is already in the tables, so these must return to neutral first or the
  // corrections of an earlier Reset would pile up.
  for (SInt32 i = 0; i < hue::kCircle; ++i) {
    mHue[i] = SInt16(i);
    mSaturation[i] = 256;
    mBrightness[i] = 0;
  }
  for (SInt32 r = 0; r < hue::kRanges; ++r) {
    const Hump hump(s->Settings().ranges[r]);
    hump.ApplyToHSBSpectrum(mSaturation);
    hump.ApplyHueShift(mHue);
    hump.ApplyBrightness(mBrightness);
  }
  // The master saturation comes after the ranges, so a negative value scales their combined gain,
  // and -100 removes all colour whatever the ranges hold.
  const SInt32 S = std::clamp<SInt32>(s->GetMasterSaturation(), -100, 100);
  if (S < 0) {
    const SInt32 g = (255 * (S + 100)) / 100;
    for (SInt16& e : mSaturation) e = g == 0 ? 0 : SInt16((e * g + 127) >> 8);
  } else if (S > 0) {
    const SInt32 g = hue::gSaturationDeltaCurve[S];
    // The curve value counts double here, while a range adds it once: a master of 50 takes a
    // neutral entry from 256 to 764. The cap keeps the sum within SInt16.
    if (g != 0)
      for (SInt16& e : mSaturation) e = SInt16(std::min<SInt32>(e + 2 * g, 32767));
  }
  const SInt32 H = std::clamp<SInt32>(s->GetMasterHue(), -180, 180);
  if (H != 0) {
    // The same 4.25 steps per degree as elsewhere, but truncated toward zero. The shift is at most
    // 765 either way and entries lie in 0 to 1529, so one correction by a full turn is enough.
    const SInt16 shift = SInt16((H * 255) / 60);
    for (SInt16& e : mHue) {
      SInt32 v = e + shift;
      if (v > 1529) v -= hue::kCircle;
      if (v < 0) v += hue::kCircle;
      e = SInt16(v);
    }
  }
}

// The row, column and plane strides are independent, so both interleaved and planar layouts work,
// and source and destination may differ in layout.
void HSBColorizer::Apply(SInt32 width, SInt32 rows, const unsigned char* source, SInt32 sourceRowBytes,
                         SInt32 sourceColumnBytes, SInt32 sourcePlaneBytes, unsigned char* destination,
                         SInt32 destinationRowBytes, SInt32 destinationColumnBytes,
                         SInt32 destinationPlaneBytes) const {
  if (!source || !destination || width <= 0 || rows <= 0) return;
  auto byte = [](SInt32 v) { return static_cast<unsigned char>(std::clamp(v, 0, 255)); };
  for (SInt32 y = 0; y < rows; ++y) {
    for (SInt32 x = 0; x < width; ++x) {
      // Offsets are widened before multiplying, so large images do not overflow 32 bits.
      const unsigned char* s = source + SInt64(y) * sourceRowBytes + SInt64(x) * sourceColumnBytes;
      unsigned char* d = destination + SInt64(y) * destinationRowBytes + SInt64(x) * destinationColumnBytes;
      // All three channels are fetched before any is written, so a pixel can be processed in place
      // when both layouts match.
      SInt32 c[3] = {s[0], s[sourcePlaneBytes], s[2 * SInt64(sourcePlaneBytes)]};
      if (mColourise) {
        // The midpoint of the smallest and largest channel serves as grey level; it lies in 0 to
        // 255 and so always fits the tables.
        const SInt32 grey = (std::min({c[0], c[1], c[2]}) + std::max({c[0], c[1], c[2]})) >> 1;
        d[0] = mRed[grey];
        d[destinationPlaneBytes] = mGreen[grey];
        d[2 * SInt64(destinationPlaneBytes)] = mBlue[grey];
        continue;
      }
      // Master lightness acts on each channel before hue and chroma are measured, so the hue
      // tables see the adjusted colour.
      for (SInt32& v : c) v = std::clamp<SInt32>(mLightness[v], 0, 255);
      const SInt32 mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
      // The sum is twice the lightness, from 0 to 510; keeping it doubled avoids losing a half
      // step.
      SInt32 chroma = mx - mn, sum = mx + mn;
      // Hue position: 255 steps per sixth of the circle, red at 0.
      SInt32 h = 0;
      // Equal channels have no hue and would divide by zero, so they keep position 0. As an
      // example, (200, 100, 50) has chroma 150 and lands at position 85.
      if (chroma > 0) {
        auto part = [&](SInt32 a, SInt32 b) { return (255 * (a - b) + chroma / 2) / chroma; };
        if (mx == c[0]) h = c[1] >= c[2] ? part(c[1], c[2]) : hue::kCircle - part(c[2], c[1]);
        else if (mx == c[1]) h = 510 + (c[2] >= c[0] ? part(c[2], c[0]) : -part(c[0], c[2]));
        else h = 1020 + (c[0] >= c[1] ? part(c[0], c[1]) : -part(c[1], c[0]));
        h %= hue::kCircle;
      }
      // Brightness: an entry of 8192 is the whole way to white, -8192 to
      // black; chroma fades with it.
      const SInt32 b = mBrightness[h];
      // Example: an entry of 4096 moves a sum of 250 halfway to 510, giving 380, and halves a
      // chroma of 150 to 75.
      if (b > 0) {
        sum += SInt32((SInt64(510 - sum) * b) >> 13);
        chroma -= SInt32((SInt64(chroma) * b) >> 13);
      } else if (b < 0) {
        sum = SInt32((SInt64(sum) * (8192 + b)) >> 13);
        chroma = SInt32((SInt64(chroma) * (8192 + b)) >> 13);
      }
      // The largest chroma that keeps top at or below 255 and bottom at or above 0. With sum 250,
      // chroma 150 and gain 510, the product gives 299 and is cut to 250.
      const SInt32 bound = std::min(sum, 510 - sum);
      chroma = std::min<SInt32>((chroma * mSaturation[h] + 127) >> 8, bound);
      // Gives sum and chroma the same parity, so both halvings below are exact: 251 and 150 become
      // 251 and 149, hence 200 and 51.
      if (((sum + chroma) & 1) && chroma > 0) --chroma;
      const SInt32 top = (sum + chroma) / 2, bottom = (sum - chroma) / 2;
      const SInt32 position = ((mHue[h] % hue::kCircle) + hue::kCircle) % hue::kCircle;
      // Each sector covers 255 positions in which one channel stays at top, one at bottom and one
      // moves between them. With neutral tables, position 85 gives sector 0 and f = 85, so rising
      // is 50 + 50 = 100 and (200, 100, 50) comes back unchanged.
      const SInt32 sector = position / 255, f = position % 255;
      const SInt32 rising = bottom + (chroma * f + 127) / 255, falling = top - (chroma * f + 127) / 255;
      SInt32 r, g, bl;
      switch (sector) {
        case 0: r = top, g = rising, bl = bottom; break;
        case 1: r = falling, g = top, bl = bottom; break;
        case 2: r = bottom, g = top, bl = rising; break;
        case 3: r = bottom, g = falling, bl = top; break;
        case 4: r = rising, g = bottom, bl = top; break;
        default: r = top, g = bottom, bl = falling; break;
      }
      d[0] = byte(r);
      d[destinationPlaneBytes] = byte(g);
      d[2 * SInt64(destinationPlaneBytes)] = byte(bl);
    }
  }
}
