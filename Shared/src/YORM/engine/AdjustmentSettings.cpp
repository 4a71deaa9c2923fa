/*
 * Loads, saves, bounds and compares the settings of adjustment and fill layers, and turns levels
 * and curves into 256-entry byte tables. Curves, gradients and photo filters are parsed into
 * locals and stored only once the whole record has been accepted; the other records are filled in
 * place and any range limits applied as or after the values arrive. The writers emit the members
 * as they stand, so values set directly need bringing into range beforehand. Level tables are
 * built on request into the caller's arrays, while a curve map holds its own tables and rebuilds
 * them whenever its points change. The fill block functions at the end only forward to the layered
 * file's writers.
 */
#include "engine/AdjustmentSettings.h"

#include <algorithm>
#include <cmath>

#include "compositing/EffectTypes.h"
#include "compositing/PSContour.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "foundation/LStream.h"
#include "photoshop/CLayeredImageFile.h"
#include "photoshop/DescriptorObj.h"

namespace {

// Takes the value as 32 bits and narrows after clamping, so both bounds must themselves fit in 16
// bits, as those of all callers here do.
SInt16 Clamp16(SInt32 v, SInt32 lo, SInt32 hi) { return SInt16(std::clamp(v, lo, hi)); }

// Drops the fraction toward zero, so a caller that wants rounding adds 0.5 first, as the gamma
// table does.
SInt32 TruncD(double v) { return SInt32(std::trunc(v)); }

}  // namespace

// ---- Levels ----------------------------------------------------------------------

levelRecordArray::~levelRecordArray() = default;

void levelRecordArray::read(LStream& in) {
  in >> version;
  for (levelRecord& r : records) in >> r.inputFloor >> r.inputCeiling >> r.outputFloor >> r.outputCeiling >> r.gamma;
  // Clamping waits until all 29 records are in, so table building after a read meets a ceiling
  // above its floor and a gamma of at least 10.
  ClampIntoOrder();
}

void levelRecordArray::write(LStream& out) const {
  out << version;
  for (const levelRecord& r : records) out << r.inputFloor << r.inputCeiling << r.outputFloor << r.outputCeiling << r.gamma;
}

// Can be called again without further effect, and should be called after records are edited
// directly and before tables are built from them.
void levelRecordArray::ClampIntoOrder() {
  for (levelRecord& r : records) {
    r.inputFloor = Clamp16(r.inputFloor, 0, 253);
    r.inputCeiling = Clamp16(r.inputCeiling, 2, 255);
    // Runs after both clamps. With the floor at most 253, floor + 1 stays within 254, and the
    // input range is never zero wide. A floor of 200 with a ceiling of 100 keeps the floor and
    // becomes 200 to 201.
    if (r.inputFloor >= r.inputCeiling) r.inputCeiling = SInt16(r.inputFloor + 1);
    r.outputFloor = Clamp16(r.outputFloor, 0, 255);
    r.outputCeiling = Clamp16(r.outputCeiling, 0, 255);
    r.gamma = Clamp16(r.gamma, 10, 999);
  }
}

// Both arguments must have room for 27 rows; the last two records are streamed and compared but
// get no table. The input table stretches floor to ceiling over 0 to 255 and then applies gamma;
// the output table is a straight ramp from output floor to output ceiling.
void levelRecordArray::BuildLookUpTables(unsigned char (*input)[256], unsigned char (*output)[256]) const {
  for (SInt32 n = 0; n < kBuiltRecords; ++n) {
    const levelRecord& r = records[n];
    const SInt32 F = r.inputFloor, C = r.inputCeiling, f = r.outputFloor, c = r.outputCeiling, G = r.gamma;
    unsigned char g[256];
    for (SInt32 v = 0; v < 256; ++v) {
      // Gamma is in hundredths, so the exponent is its inverse: a gamma of 200 gives 0.5, which
      // lifts level 64 to 128. The test for zero covers records that were never clamped.
      const double e = G > 0 ? 100.0 / double(G) : 1.0;
      g[v] = static_cast<unsigned char>(std::clamp(TruncD(255.0 * std::pow(double(v) / 255.0, e) + 0.5), 0, 255));
    }
    // A floor at or above the ceiling cannot come from a checked record;
    // should one arrive, the input table is a step at the floor.
    const UInt32 s = C > F ? UInt32(16777216 / (C - F)) : 0;
    for (SInt32 i = 0; i < 256; ++i) {
      if (i < F) {
        input[n][i] = 0;
      } else if (i > C || (s == 0 && i >= F)) {
        input[n][i] = 255;
      } else {
        // The factor s is 256 / (C - F) in 16.16 fixed point, and the product stays within 2^24,
        // so it cannot overflow. For 0 to 255, s is 65793 and level 255 gives k = 255. For 100 to
        // 101, level 101 gives k = 256, which the minimum brings back inside the gamma table.
        const UInt32 k = (UInt32(i - F) * s) >> 16;
        input[n][i] = g[std::min<UInt32>(255, k)];
      }
    }
    // The step per level is in 16.16 fixed point and may be negative, so an output floor above its
    // ceiling inverts the ramp: 255 to 0 gives -65536, and level 255 maps to 0.
    const SInt32 step = TruncD(double(SInt32(c - f) * 65536) / 255.0);
    for (SInt32 i = 0; i < 256; ++i) {
      const SInt32 v = (f * 65536 + i * step) >> 16;
      output[n][i] = static_cast<unsigned char>(std::clamp(v, 0, 255));
    }
  }
}

bool levelRecordArray::operator==(const levelRecordArray& other) const {
  if (version != other.version) return false;
  for (SInt32 i = 0; i < kRecords; ++i)
    if (!(records[i] == other.records[i])) return false;
  return true;
}

// ---- Curves ----------------------------------------------------------------------

CurveMap::CurveMap() {
  // Only channel 0 gets points, matching the initial mapping of 1; the other channels stay empty
  // and so get identity tables.
  mCurves[0] = {CurvePoint{0, 0}, CurvePoint{255, 255}};
  BuildLookupfromCurves();
}

CurveMap::~CurveMap() = default;

// Every point is checked before anything is stored, so a refused curve leaves the map and its
// tables as they were. Inputs must rise strictly; two points with the same input are refused.
void CurveMap::SetCurve(SInt32 channel, const std::vector<CurvePoint>& points) {
  if (channel < 0 || channel >= kChannels) throw CException("CurveMap: channel out of range", 0);
  if (SInt32(points.size()) < kMinPoints || SInt32(points.size()) > kMaxPoints)
    throw CException("CurveMap: a curve holds 2 to 19 points", 0);
  for (size_t i = 0; i < points.size(); ++i) {
    const CurvePoint& p = points[i];
    if (p.input < 0 || p.input > 255 || p.output < 0 || p.output > 255)
      throw CException("CurveMap: curve values lie from 0 to 255", 0);
    if (i > 0 && p.input <= points[i - 1].input) throw CException("CurveMap: curve inputs must rise", 0);
  }
  mCurves[channel] = points;
  mMapping |= UInt32(1) << channel;
  BuildLookupfromCurves();
}

void CurveMap::read(LStream& in) {
  unsigned char isMap = 0;
  SInt16 curveVersion = 0;
  UInt32 mapping = 0;
  in >> isMap >> curveVersion >> mapping;
  if (isMap != 0 || curveVersion != 1) throw CException("CurveMap: unrecognised curve record", 0);
  // Bits above the 16 channels would announce curves that the loop below never reads, leaving the
  // stream in the wrong place for whatever follows.
  if ((mapping >> kChannels) != 0) throw CException("CurveMap: more channels than a curve record holds", 0);
  std::vector<CurvePoint> curves[kChannels];
  for (SInt32 c = 0; c < kChannels; ++c) {
    if ((mapping & (UInt32(1) << c)) == 0) continue;
    SInt16 count = 0;
    in >> count;
    if (count < kMinPoints || count > kMaxPoints) throw CException("CurveMap: a curve holds 2 to 19 points", 0);
    for (SInt32 i = 0; i < count; ++i) {
      CurvePoint p;
      in >> p.output >> p.input;
      p.output = Clamp16(p.output, 0, 255);
      p.input = Clamp16(p.input, 0, 255);
      // The comparison sees clamped values, so inputs of 260 and then 300 both become 255 and the
      // record is refused.
      if (!curves[c].empty() && p.input <= curves[c].back().input)
        throw CException("CurveMap: curve inputs must rise", 0);
      curves[c].push_back(p);
    }
  }
  mMapping = mapping;
  // Replaces all 16 channels, so one that the record does not map loses its earlier points and
  // returns to identity.
  for (SInt32 c = 0; c < kChannels; ++c) mCurves[c] = std::move(curves[c]);
  BuildLookupfromCurves();
}

void CurveMap::write(LStream& out) const {
  out << static_cast<unsigned char>(0) << SInt16(1) << mMapping;
  for (SInt32 c = 0; c < kChannels; ++c) {
    // Skips the same channels that read skips, which keeps the mapping and the curves that follow
    // it in step.
    if ((mMapping & (UInt32(1) << c)) == 0) continue;
    out << SInt16(mCurves[c].size());
    for (const CurvePoint& p : mCurves[c]) out << p.output << p.input;
  }
}

void CurveMap::BuildLookupfromCurves() {
  for (SInt32 c = 0; c < kChannels; ++c) {
    unsigned char* table = mTables[c];
    // A channel without points passes levels through unchanged.
    if (mCurves[c].empty()) {
      for (SInt32 i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
      continue;
    }
    // A new spline for each channel keeps one channel's points out of the next. A cubic can swing
    // beyond its control points, so the result is clamped before it becomes a byte; otherwise 260
    // would wrap to 4.
    Spline spline;
    for (const CurvePoint& p : mCurves[c]) spline.AddSplinePoint(double(p.input), double(p.output));
    for (SInt32 i = 255; i >= 0; --i)
      table[i] = static_cast<unsigned char>(std::clamp<SInt32>(spline.GetSplineYValue(double(i)), 0, 255));
  }
}

// Compares points only, since the tables are derived from them.
bool CurveMap::SameCurves(const CurveMap& other) const {
  for (SInt32 c = 0; c < kChannels; ++c)
    if (mCurves[c] != other.mCurves[c]) return false;
  return true;
}

// ---- Colour balance --------------------------------------------------------------

ColourBalance::~ColourBalance() = default;

void ColourBalance::read(LStream& in) {
  for (ColourBalanceRecord* r : {&shadows, &midtones, &highlights}) in >> r->cyanRed >> r->magentaGreen >> r->yellowBlue;
  in >> preserveLuminosity >> pad;
  Clamp();
}

void ColourBalance::write(LStream& out) const {
  for (const ColourBalanceRecord* r : {&shadows, &midtones, &highlights})
    out << r->cyanRed << r->magentaGreen << r->yellowBlue;
  // The pad byte is written back as it was read, although equality ignores it.
  out << preserveLuminosity << pad;
}

void ColourBalance::Clamp() {
  for (ColourBalanceRecord* r : {&shadows, &midtones, &highlights})
    for (SInt32 i = 0; i < 3; ++i) (*r)[i] = Clamp16((*r)[i], -100, 100);
}

// ---- Channel mixer ---------------------------------------------------------------

channelmix::~channelmix() = default;

void channelmix::read(LStream& in) {
  for (SInt16& c : coefficients) {
    in >> c;
    c = Clamp16(c, -kMaxPercent, kMaxPercent);
  }
  in >> constant;
  constant = Clamp16(constant, -kMaxPercent, kMaxPercent);
}

void channelmix::write(LStream& out) const {
  for (SInt16 c : coefficients) out << c;
  out << constant;
}

mixingValues::mixingValues() : mixingValues(4) {}

mixingValues::mixingValues(SInt32 pixelMode) : mode(pixelMode) {
  // Sets the diagonal, whatever the pixel mode: record 0 takes 100 % of input 0, record 1 of input
  // 1, and so on.
  for (SInt32 i = 0; i < 4; ++i) records[i].coefficients[i] = 100;
}

mixingValues::~mixingValues() = default;

void mixingValues::read(LStream& in) {
  in >> version >> monochrome;
  // All four records are read even for monochrome settings, so that the stream ends up past the
  // full 44 bytes.
  for (channelmix& r : records) r.read(in);
  if (monochrome == 1)
    for (SInt32 i = 1; i < 4; ++i) records[i] = records[0];
}

void mixingValues::write(LStream& out) const {
  out << version << monochrome;
  for (const channelmix& r : records) r.write(out);
}

// The pixel mode is left out, so settings that differ only in mode count as equal.
bool mixingValues::operator==(const mixingValues& o) const {
  if (version != o.version || monochrome != o.monochrome) return false;
  for (SInt32 i = 0; i < 4; ++i)
    if (!(records[i] == o.records[i])) return false;
  return true;
}

// ---- Selective colour ------------------------------------------------------------

selectiveColour::~selectiveColour() = default;

void selectiveColour::read(LStream& in) {
  in >> version >> method;
  // Any method other than 1 is taken as relative, without refusing the record.
  method = method == kAbsolute ? kAbsolute : kRelative;
  for (auto& plate : plates)
    for (SInt16& v : plate) {
      in >> v;
      v = Clamp16(v, -100, 100);
    }
}

void selectiveColour::write(LStream& out) const {
  out << version << method;
  for (const auto& plate : plates)
    for (SInt16 v : plate) out << v;
}

bool selectiveColour::operator==(const selectiveColour& o) const {
  if (method != o.method || version != o.version) return false;
  for (SInt32 p = 0; p < 10; ++p)
    for (SInt32 c = 0; c < 4; ++c)
      if (plates[p][c] != o.plates[p][c]) return false;
  return true;
}

// ---- Gradient --------------------------------------------------------------------

namespace {
constexpr UInt32 kTagGRD1 = FourCharCode32("GRD1");
}

PSGradientInfo::PSGradientInfo() {
  GradientColourStop black, white;
  black.colour = Ink(0, 0, 0, 0, kDisplayRGBColorMode);
  // Stops run from location 0 to 4096. Both opacity stops keep their default of 255, so the
  // gradient is opaque throughout.
  white.location = 4096;
  white.colour = Ink(65535, 65535, 65535, 0, kDisplayRGBColorMode);
  colourStops = {black, white};
  GradientOpacityStop a, b;
  b.location = 4096;
  opacityStops = {a, b};
}

PSGradientInfo::~PSGradientInfo() = default;

void PSGradientInfo::read(LStream& in) {
  UInt32 tag = 0;
  in >> tag;
  if (tag != kTagGRD1) throw CException("PSGradientInfo: gradient marker bad", 0);
  SInt16 count = 0;
  in >> count;
  // Checked before the vector is sized, because a negative count would turn into a huge size. Zero
  // stops are accepted.
  if (count < 0 || count > kMaxStops) throw CException("PSGradientInfo: bad number of colour stops", 0);
  std::vector<GradientColourStop> colours(static_cast<size_t>(count));
  for (GradientColourStop& s : colours) {
    in >> s.location >> s.midpoint;
    s.colour.read(in);
  }
  in >> count;
  if (count < 0 || count > kMaxStops) throw CException("PSGradientInfo: bad number of opacity stops", 0);
  std::vector<GradientOpacityStop> opacities(static_cast<size_t>(count));
  for (GradientOpacityStop& s : opacities) in >> s.location >> s.midpoint >> s.opacity;
  SInt16 t = 0;
  double a = 0, sc = 0;
  UInt32 fl = 0;
  in >> t >> a >> sc >> fl;
  colourStops = std::move(colours);
  opacityStops = std::move(opacities);
  type = t;
  // An infinite or NaN angle becomes 0, not the default of 90, and such a scale becomes 100. A
  // stored NaN would also make the gradient unequal to itself.
  angle = std::isfinite(a) ? a : 0.0;
  scale = std::isfinite(sc) ? sc : 100.0;
  flags = fl;
}

void PSGradientInfo::write(LStream& out) const {
  // The lists should hold at most kMaxStops entries, since read refuses a longer one.
  out << kTagGRD1 << SInt16(colourStops.size());
  for (const GradientColourStop& s : colourStops) {
    out << s.location << s.midpoint;
    s.colour.write(out);
  }
  out << SInt16(opacityStops.size());
  for (const GradientOpacityStop& s : opacityStops) out << s.location << s.midpoint << s.opacity;
  out << type << angle << scale << flags;
}

bool PSGradientInfo::operator==(const PSGradientInfo& o) const {
  // Comparing the sizes first keeps the loops below within both lists.
  if (colourStops.size() != o.colourStops.size() || opacityStops.size() != o.opacityStops.size()) return false;
  for (size_t i = 0; i < colourStops.size(); ++i) {
    const auto &a = colourStops[i], &b = o.colourStops[i];
    if (a.location != b.location || a.midpoint != b.midpoint || a.colour != b.colour) return false;
  }
  for (size_t i = 0; i < opacityStops.size(); ++i) {
    const auto &a = opacityStops[i], &b = o.opacityStops[i];
    if (a.location != b.location || a.midpoint != b.midpoint || a.opacity != b.opacity) return false;
  }
  return type == o.type && angle == o.angle && scale == o.scale && flags == o.flags;
}

// ---- Photo filter ----------------------------------------------------------------

SInt16 PhotoFilter::GetVal(SInt32 i) const {
  if (i < 0 || i > 2)
    throw CLoggingException("GetVal", "zerobasedIndex rangecheck error. Value should be in range 0-2. Value = %d",
                            int(i));
  const SInt32 v = i == 0 ? x : i == 1 ? y : z;
  // Masking keeps the low half and the cast makes it signed: a stored 65535 gives -1, and 65536
  // gives 0.
  return SInt16(UInt16(UInt32(v) & 0xFFFF));
}

void PhotoFilter::read(LStream& in) {
  SInt16 v = 0;
  in >> v;
  if (v != 3) throw CException("PhotoFilter: version unrecognised", 0);
  SInt32 X = 0, Y = 0, Z = 0;
  // The density is two 16-bit halves, high first, in the stream's byte
  // order (as Photoshop's reader takes them in either order).
  SInt16 high = 0, low = 0;
  unsigned char flag = 0, pad = 0;
  in >> X >> Y >> Z >> high >> low >> flag >> pad;
  // Each half passes through UInt16 so that a low half with its top bit set is not sign-extended
  // over the high one. Halves 0 and 25 give 25.
  const SInt32 d = SInt32((UInt32(UInt16(high)) << 16) | UInt32(UInt16(low)));
  version = v;
  x = X;
  y = Y;
  z = Z;
  density = std::clamp<SInt32>(d, 1, 100);
  // Any nonzero flag is stored as 1, so that equality does not tell apart two records that both
  // have it set.
  preserveLuminosity = flag != 0 ? 1 : 0;
}

void PhotoFilter::write(LStream& out) const {
  const UInt32 d = UInt32(density);
  // Splits the density the way read joins it, so 25 goes out as 0 and 25. The final pad byte is
  // written as zero, whatever was read.
  out << version << x << y << z << SInt16(UInt16(d >> 16)) << SInt16(UInt16(d & 0xFFFF)) << preserveLuminosity
      << static_cast<unsigned char>(0);
}

// ---- Pattern info ----------------------------------------------------------------

PSPatternInfo::~PSPatternInfo() = default;
void PSPatternInfo::read(LStream& in) { in >> value; }
void PSPatternInfo::write(LStream& out) const { out << value; }

// ---- Photoshop fill blocks -------------------------------------------------------

namespace psfill {

void ExportSolidColorToPhotoshop(LStream& out, const Ink& ink) { CLayeredImageFile::ExportSolidColorToPhotoshop(out, ink); }

void ExportPatternToPhotoshop(LStream& out, const std::wstring& name, const std::string& id, double scale) {
  CLayeredImageFile::ExportPatternToPhotoshop(out, name, id, scale);
}

}  // namespace psfill
