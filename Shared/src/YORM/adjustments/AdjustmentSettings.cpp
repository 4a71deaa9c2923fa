/*
 * Streams, range-checks and compares the settings records of adjustment and fill layers, and turns
 * levels and curves into 256-entry lookup tables. Levels go from read through clamping to table
 * building, and the clamping is what keeps the division there valid. Curves pass through three
 * stages: sorted points in a PSCurve, a slot of CurveMap marked by a bit of its mask, and a table
 * built from the points by a spline. The tables do not follow edits by themselves, so
 * BuildLookupfromCurves has to run after curves are replaced or deleted. Field order in a read and
 * its write is the stream layout, so the two change together.
 */
#include "adjustments/AdjustmentSettings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/DescriptorObj.h"
#include "effects/EffectTypes.h"
#include "effects/PSContour.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "foundation/LStream.h"

namespace {

// Takes the value as 32 bits so that it is compared before it is narrowed. Both bounds must
// themselves fit in 16 bits, with lo no greater than hi.
SInt16 Clamp16(SInt32 v, SInt32 lo, SInt32 hi) { return SInt16(std::clamp(v, lo, hi)); }

// Drops the fraction toward zero for either sign: 2.9 gives 2 and -2.9 gives -2. Callers that want
// rounding add 0.5 first.
SInt32 TruncD(double v) { return SInt32(std::trunc(v)); }

}  // namespace

// ---- Levels ----------------------------------------------------------------------

levelRecordArray::~levelRecordArray() = default;

// The version is kept as read. The records are clamped only once all 29 are in, so a read that
// throws partway leaves the earlier ones replaced but unclamped.
void levelRecordArray::read(LStream& in) {
  in >> version;
  for (levelRecord& r : records) in >> r.inputFloor >> r.inputCeiling >> r.outputFloor >> r.outputCeiling >> r.gamma;
  ClampIntoOrder();
}

void levelRecordArray::write(LStream& out) const {
  out << version;
  for (const levelRecord& r : records) out << r.inputFloor << r.inputCeiling << r.outputFloor << r.outputCeiling << r.gamma;
}

// Only the input pair is put into order. An output floor above the output ceiling is left alone,
// as it describes an inverted output ramp.
void levelRecordArray::ClampIntoOrder() {
  for (levelRecord& r : records) {
    r.inputFloor = Clamp16(r.inputFloor, 0, 253);
    r.inputCeiling = Clamp16(r.inputCeiling, 2, 255);
    // The floor is at most 253 here, so floor + 1 stays within 255. A floor of 200 with a ceiling
    // of 100 becomes 200 and 201, which keeps the ceiling minus the floor at 1 or more for the
    // table building.
    if (r.inputFloor >= r.inputCeiling) r.inputCeiling = SInt16(r.inputFloor + 1);
    r.outputFloor = Clamp16(r.outputFloor, 0, 255);
    r.outputCeiling = Clamp16(r.outputCeiling, 0, 255);
    r.gamma = Clamp16(r.gamma, 10, 999);
  }
}

// Both arguments need room for kBuiltRecords tables. The last two records are streamed and
// compared but get no table. The input table stretches floor to ceiling over 0 to 255 and then
// applies gamma; the output table maps 0 to 255 onto the output range.
void levelRecordArray::BuildLookUpTables(unsigned char (*input)[256], unsigned char (*output)[256]) const {
  for (SInt32 n = 0; n < kBuiltRecords; ++n) {
    const levelRecord& r = records[n];
    const SInt32 F = r.inputFloor, C = r.inputCeiling, f = r.outputFloor, c = r.outputCeiling, G = r.gamma;
    unsigned char g[256];
    for (SInt32 v = 0; v < 256; ++v) {
      // Gamma is in hundredths and the exponent is its reciprocal: 100 gives 1 and an unchanged
      // table, 200 gives 0.5, which lifts level 64 to 128. The test on G guards a record that was
      // filled in without clamping.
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
        // s is 2^24 divided by the input range, so the shift by 16 leaves a level on a scale of
        // 256. With floor 0 and ceiling 128, s is 131072: level 64 gives 128, and level 128 gives
        // 256, which is why the index is capped at 255. The product never exceeds 2^24, so it
        // cannot overflow.
        const UInt32 k = (UInt32(i - F) * s) >> 16;
        input[n][i] = g[std::min<UInt32>(255, k)];
      }
    }
    // The slope of the output ramp in 16.16 fixed point, negative when the ceiling lies below the
    // floor. Floor 255 and ceiling 0 give -65536, so entry i becomes 255 - i.
    const SInt32 step = TruncD(double(SInt32(c - f) * 65536) / 255.0);
    for (SInt32 i = 0; i < 256; ++i) {
      const SInt32 v = (f * 65536 + i * step) >> 16;
      output[n][i] = static_cast<unsigned char>(std::clamp(v, 0, 255));
    }
  }
}

// Compares all 29 records, so two arrays that build the same tables can still differ in the last
// two.
bool levelRecordArray::operator==(const levelRecordArray& other) const {
  if (version != other.version) return false;
  for (SInt32 i = 0; i < kRecords; ++i)
    if (!(records[i] == other.records[i])) return false;
  return true;
}

// ---- Curves ----------------------------------------------------------------------

namespace {

void IdentityTable(unsigned char* table) {
  for (SInt32 i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
}

SInt32 CountBits(UInt32 v) {
  SInt32 n = 0;
  // Each turn clears the lowest set bit, so the loop runs once per set bit: 10110 becomes 10100,
  // then 10000, then 0, giving 3.
  for (; v != 0; v &= v - 1) ++n;
  return n;
}

// GetCurve returns a reference, so its empty answer has to be an object that outlives the call.
const std::vector<ioVals> kNoPoints;

}  // namespace

ioVals::~ioVals() = default;
// The output level comes first in the stream, the reverse of the usual x, y order. The constructor
// takes its arguments in the same order.
void ioVals::read(LStream& in) { in >> output >> input; }
void ioVals::write(LStream& out) const { out << output << input; }

// A null stream gives an empty curve. An exception from read leaves the constructor, so no
// half-read curve comes into being.
PSCurve::PSCurve(LStream* in) {
  if (in) read(*in);
}

PSCurve::PSCurve(const PSCurve* other) {
  if (other) mPoints = other->mPoints;
}

PSCurve::~PSCurve() = default;

void PSCurve::read(LStream& in) {
  SInt16 count = 0;
  in >> count;
  // Only the upper bound is refused. A negative count passes here, then skips the reservation and
  // the loop.
  if (count > kMaxReadPoints) throw CException("PSCurve: more curve points than a curve holds", 0);
  // Points are gathered apart from the curve, so a stream that fails midway leaves mPoints as it
  // was. On success they are added to the points already held, so reading into a curve that is not
  // empty merges the two sets.
  std::vector<ioVals> points;
  if (count > 0) {
    // A point takes 4 bytes, so a count of 20 asks for 80. The check comes before memory is
    // reserved or a point is read.
    in.CheckReadable(SInt64(count) * 4, "curve points");
    points.reserve(size_t(count));
  }
  for (SInt32 i = 0; i < count; ++i) {
    ioVals p;
    p.read(in);
    points.push_back(p);
  }
  // Adding the points one by one re-sorts after each; one sort at the end
  // gives the same order.  The sort is stable, so points of equal input keep
  // their order and a curve written and read again is the same curve.
  mPoints.insert(mPoints.end(), points.begin(), points.end());
  std::stable_sort(mPoints.begin(), mPoints.end());
}

void PSCurve::write(LStream& out) const {
  out << SInt16(mPoints.size());
  for (const ioVals& p : mPoints) p.write(out);
}

// The sort is stable, so a new point whose input level is already present goes after the older
// ones.
void PSCurve::AddPoint(SInt16 output, SInt16 input) {
  mPoints.emplace_back(output, input);
  std::stable_sort(mPoints.begin(), mPoints.end());
}

// Looks at the points alone, not at the spline: a single point with output 100 at input 100 counts
// as linear. OptimiseChannelMapping uses this to decide which curves are left out of the stream.
bool PSCurve::IsLinear() const {
  for (const ioVals& p : mPoints)
    if (p.output != p.input) return false;
  return true;
}

bool PSCurve::operator==(const PSCurve& other) const {
  if (other.mPoints.size() < mPoints.size()) return false;
  for (size_t i = 0; i < mPoints.size(); ++i)
    if (!(mPoints[i] == other.mPoints[i])) return false;
  return true;
}

void PSCurve::BuildLookUp(unsigned char* table) const {
  if (mPoints.empty()) {
    IdentityTable(table);
    return;
  }
  Spline spline;
  for (const ioVals& p : mPoints) spline.AddSplinePoint(double(p.input), double(p.output));
  // A spline can swing past its points between them, so the value is clamped before it is
  // narrowed; without that, 260 would wrap to 4.
  for (SInt32 x = 255; x >= 0; --x)
    table[x] = static_cast<unsigned char>(std::clamp<SInt32>(spline.GetSplineYValue(double(x)), 0, 255));
}

CurveMap::CurveMap() {
  // mTables has no initialiser of its own, so the tables are filled here to make GetTable readable
  // before any curve is set.
  for (auto& table : mTables) IdentityTable(table);
}

CurveMap::CurveMap(const CurveMap& other) : LStreamable(other) {
  // CopyFrom writes no table when the source is undefined, so the new object's tables need
  // contents first.
  for (auto& table : mTables) IdentityTable(table);
  CopyFrom(other);
}

CurveMap& CurveMap::operator=(const CurveMap& other) {
  // CopyFrom begins by clearing the target, which in a self-assignment would destroy the source.
  if (this != &other) CopyFrom(other);
  return *this;
}

CurveMap::~CurveMap() { clear(); }

// Curves are copied deeply, so the two maps share no PSCurve. Their tables are rebuilt from the
// copied points rather than copied, while a lookup map has nothing but its tables and copies
// those.
void CurveMap::CopyFrom(const CurveMap& other) {
  clear();
  mVersion = other.mVersion;
  mKind = other.mKind;
  mMask = other.mMask;
  if (mKind == kLookupKind) {
    std::memcpy(mTables, other.mTables, sizeof mTables);
  } else if (mKind == kCurvesKind) {
    for (SInt32 i = 0; i < kSlots; ++i)
      if (other.mCurves[i]) mCurves[i] = std::make_unique<PSCurve>(other.mCurves[i].get());
    BuildLookupfromCurves();
  }
}

// Leaves the version and the tables as they were. A caller that goes on to give the map a kind
// also fills the tables.
void CurveMap::clear() {
  for (auto& curve : mCurves) curve.reset();
  mKind = kUndefinedKind;
  mMask = 0;
}

const std::vector<ioVals>& CurveMap::GetPoints(SInt32 i) const {
  if (mKind != kCurvesKind) throw CLoggingException("GetPoints", "failed (this is not a curve but a look-up!");
  // hasCurve accepts bits up to 31, so the separate bound at kSlots is what keeps the array index
  // valid. The returned reference lasts only as long as the slot keeps this curve.
  if (i < 0 || i >= kSlots || !hasCurve(i) || !mCurves[i]) throw CLoggingException("GetPoints", "failed (bad index)");
  return mCurves[i]->GetPoints();
}

// The mask bit and the pointer go together, since OptimiseChannelMapping throws on a set bit
// without a curve. The slot's table keeps the old curve until BuildLookupfromCurves runs.
void CurveMap::DeleteCurve(SInt32 i) {
  if (i < 0 || i >= kSlots) throw CLoggingException("DeleteCurve", "index out of range");
  if (hasCurve(i)) {
    mMask &= ~(UInt32(1) << i);
    mCurves[i].reset();
  }
}

void CurveMap::ReplaceCurve(SInt32 i, PSCurve* curve) {
  // Ownership is taken before anything can throw, so the curve is freed when DeleteCurve rejects
  // the index. The caller must not use or delete the pointer after the call, even if it fails.
  std::unique_ptr<PSCurve> owned(curve);
  DeleteCurve(i);
  mKind = kCurvesKind;
  mCurves[i] = std::move(owned);
  mMask |= UInt32(1) << i;
}

// With curves in slots 0, 1 and 3 of which only slot 1 bends, the mask 1011 becomes 0010. write
// uses the result both as the header's mask and to choose the curves, so the two agree.
UInt32 CurveMap::OptimiseChannelMapping() const {
  UInt32 result = 0;
  for (SInt32 i = 0; i < kSlots; ++i) {
    if (!hasCurve(i)) continue;
    if (!mCurves[i]) throw CLoggingException("OptimiseChannelMapping", "failed because map is out of sync with curve array");
    if (!mCurves[i]->IsLinear()) result |= UInt32(1) << i;
  }
  return result;
}

void CurveMap::BuildLookupfromCurves() {
  // A lookup map's tables are its only data and would be overwritten with identity, so other kinds
  // return untouched.
  if (mKind != kCurvesKind) return;
  for (SInt32 i = 0; i < kSlots; ++i) {
    if (hasCurve(i) && mCurves[i]) mCurves[i]->BuildLookUp(mTables[i]);
    else IdentityTable(mTables[i]);
  }
}

void CurveMap::read(LStream& in) {
  clear();
  unsigned char kind = 0;
  SInt16 version = 0;
  UInt32 mask = 0;
  in >> kind >> version >> mask;
  mVersion = version;
  // Set before the bodies are read, because hasCurve consults it to tell which slots follow in the
  // stream. For an unknown kind the mask stays while the kind remains undefined from clear.
  mMask = mask;
  if (kind == kCurvesKind) {
    mKind = kCurvesKind;
    for (SInt32 i = 0; i < kSlots; ++i)
      if (hasCurve(i)) mCurves[i] = std::make_unique<PSCurve>(&in);
    BuildLookupfromCurves();
  } else if (kind == kLookupKind) {
    mKind = kLookupKind;
    // One table per set bit of the whole mask, in slot order; those past
    // the fifth slot are read and dropped.
    const SInt32 count = CountBits(mask);
    unsigned char spare[256];
    // For mask 1000101 there are three tables: the first goes to slot 0, the second to slot 2, and
    // the third belongs to bit 6 and lands in spare. Reading it still matters, as it moves the
    // stream past the record.
    SInt32 slot = 0;
    for (SInt32 t = 0; t < count; ++t) {
      while (slot < 32 && !hasCurve(slot)) ++slot;
      unsigned char* into = slot < kSlots ? mTables[slot] : spare;
      in.ReadData(into, 256);
      ++slot;
    }
    for (SInt32 i = 0; i < kSlots; ++i)
      if (!hasCurve(i)) IdentityTable(mTables[i]);
  }
}

void CurveMap::write(LStream& out) const {
  if (mKind == kLookupKind) {
    // The tables of the present slots, in slot order: the form read above.
    const UInt32 present = mMask & ((UInt32(1) << kSlots) - 1);
    // The reduced mask is written, not the stored one, because the reader expects one table for
    // each bit it sees. A map read with mask 1000101 is written with 101 and two tables.
    out << static_cast<unsigned char>(mKind) << mVersion << present;
    for (SInt32 i = 0; i < kSlots; ++i)
      if (present & (UInt32(1) << i)) out.WriteData(mTables[i], 256);
    return;
  }
  if (mKind != kCurvesKind && mKind != kUndefinedKind) throw CLoggingException("write", "bad curve type");
  // An undefined map holds no curve, whatever mask it was read with: it is
  // written as its header with mapping 0 rather than failing.
  const UInt32 mapping = mKind == kCurvesKind ? OptimiseChannelMapping() : 0;
  // Linear curves are missing from both the mask and the body, so a map holding some reads back
  // with those slots absent and identity tables in their place.
  out << static_cast<unsigned char>(mKind) << mVersion << mapping;
  if (mKind != kCurvesKind) return;
  for (SInt32 i = 0; i < kSlots; ++i)
    if (mapping & (UInt32(1) << i)) mCurves[i]->write(out);
}

bool CurveMap::operator==(const CurveMap& other) const {
  // The masks are known to be equal after this, so hasCurve below answers for both maps. Absent
  // slots are not compared, and two undefined maps are equal on their headers alone.
  if (mVersion != other.mVersion || mKind != other.mKind || mMask != other.mMask) return false;
  for (SInt32 i = 0; i < kSlots; ++i) {
    if (!hasCurve(i)) continue;
    if (mKind == kLookupKind && std::memcmp(mTables[i], other.mTables[i], 256) != 0) return false;
    if (mKind == kCurvesKind) {
      if (!mCurves[i] || !other.mCurves[i]) return mCurves[i] == other.mCurves[i];
      if (!(*mCurves[i] == *other.mCurves[i])) return false;
    }
  }
  return true;
}

// Everything is checked before the map is touched, so refused points leave the old curve in place.
// The inputs must rise strictly, which also means that AddPoint's sorting keeps the given order.
void CurveMap::SetCurve(SInt32 channel, const std::vector<ioVals>& points) {
  if (channel < 0 || channel >= kSlots) throw CException("CurveMap: channel out of range", 0);
  if (points.size() < 2 || points.size() > 19) throw CException("CurveMap: a curve holds 2 to 19 points", 0);
  for (size_t i = 0; i < points.size(); ++i) {
    const ioVals& p = points[i];
    if (p.input < 0 || p.input > 255 || p.output < 0 || p.output > 255)
      throw CException("CurveMap: curve values lie from 0 to 255", 0);
    if (i > 0 && p.input <= points[i - 1].input) throw CException("CurveMap: curve inputs must rise", 0);
  }
  auto curve = std::make_unique<PSCurve>();
  for (const ioVals& p : points) curve->AddPoint(p.output, p.input);
  ReplaceCurve(channel, curve.release());
  BuildLookupfromCurves();
}

// The lenient counterpart of GetPoints: a bad index or an empty slot gives an empty list instead
// of an exception. The reference is good until the slot's curve is replaced or cleared.
const std::vector<ioVals>& CurveMap::GetCurve(SInt32 channel) const {
  if (channel < 0 || channel >= kSlots || !mCurves[channel]) return kNoPoints;
  return mCurves[channel]->GetPoints();
}

ExportCurveMap::~ExportCurveMap() = default;

// This layout has no kind byte and no mask. The count says how many curves follow, and a slot's
// presence is worked out from its points.
void ExportCurveMap::read(LStream& in) {
  SInt16 version = 0, count = 0;
  in >> version >> count;
  clear();
  mVersion = version;
  mKind = kCurvesKind;
  const std::vector<ioVals> identity = {ioVals(0, 0), ioVals(255, 255)};
  for (SInt32 slot = 0; slot < count; ++slot) {
    auto curve = std::make_unique<PSCurve>(&in);
    // Only exactly these two points count as absent; a straight curve with a third point is kept.
    // The curve has been read by now, so the stream stands at the next one.
    if (curve->GetPoints() == identity) continue;
    // For a slot past the fifth this throws, so a longer list is accepted only if its extra curves
    // are the two-point identity.
    ReplaceCurve(slot, curve.release());
  }
  BuildLookupfromCurves();
}

void ExportCurveMap::write(LStream& out) const {
  if (mKind == kCurvesKind) {
    out << mVersion << SInt16(kSlots);
    for (SInt32 i = 0; i < kSlots; ++i) {
      if (hasCurve(i) && mCurves[i]) {
        mCurves[i]->write(out);
      } else {
        // A whole curve in PSCurve's layout: a count of 2, then output and input 0, then output
        // and input 255. read recognises it and leaves the slot absent again.
        out << SInt16(2) << SInt16(0) << SInt16(0) << SInt16(255) << SInt16(255);
      }
    }
    return;
  }
  if (mKind != kLookupKind) throw CLoggingException("write", "called when curve is in bad state or undefined");
  // Each slot its own table, identity where the slot is absent.
  unsigned char identity[256];
  IdentityTable(identity);
  // No header precedes the tables, so the result is 1280 bytes, five times 256.
  for (SInt32 i = 0; i < kSlots; ++i) out.WriteData(hasCurve(i) ? mTables[i] : identity, 256);
}

void ExportCurveMap::ImportMap(LStream& in) {
  clear();
  mKind = kLookupKind;
  // Counts from the stream's current position. With 700 bytes left, two whole tables are read, the
  // other three slots become identity and the last 188 bytes stay unread.
  const SInt32 available = std::max<SInt32>(in.GetLength() - in.GetMarker(), 0);
  const SInt32 count = std::min<SInt32>(available / 256, kSlots);
  for (SInt32 i = 0; i < kSlots; ++i) {
    if (i < count) in.ReadData(mTables[i], 256);
    else IdentityTable(mTables[i]);
  }
}

PSCurves::~PSCurves() = default;

// The first short is passed over, and write puts 1 in its place. Curves are added to those already
// held, and a count of 0 or less adds none.
void PSCurves::read(LStream& in) {
  SInt16 skipped = 0, count = 0;
  in >> skipped >> count;
  for (SInt32 i = 0; i < count; ++i) mCurves.push_back(std::make_unique<PSCurve>(&in));
}

void PSCurves::write(LStream& out) const {
  out << SInt16(1) << SInt16(mCurves.size());
  for (const auto& c : mCurves) c->write(out);
}

SInt32 PSCurves::exportByteCount() const {
  // The 4 covers the two leading shorts. Two curves of 2 and 3 points add 10 and 14, giving 28.
  // This must stay in step with write.
  SInt32 n = 4;
  for (const auto& c : mCurves) n += c->exportByteCount();
  return n;
}

// ---- Colour balance --------------------------------------------------------------

ColourBalance::~ColourBalance() = default;

void ColourBalance::read(LStream& in) {
  // Shadows, midtones, highlights is the stream order, and write repeats it.
  for (ColourBalanceRecord* r : {&shadows, &midtones, &highlights}) in >> r->cyanRed >> r->magentaGreen >> r->yellowBlue;
  in >> preserveLuminosity >> pad;
  Clamp();
}

void ColourBalance::write(LStream& out) const {
  for (const ColourBalanceRecord* r : {&shadows, &midtones, &highlights})
    out << r->cyanRed << r->magentaGreen << r->yellowBlue;
  // The pad byte goes back as it was read, yet equality ignores it, so equal records can differ in
  // that byte.
  out << preserveLuminosity << pad;
}

void ColourBalance::Clamp() {
  for (ColourBalanceRecord* r : {&shadows, &midtones, &highlights})
    for (SInt32 i = 0; i < 3; ++i) (*r)[i] = Clamp16((*r)[i], -100, 100);
}

// ---- Channel mixer ---------------------------------------------------------------

channelmix::~channelmix() = default;

// Each coefficient is clamped as it arrives, so a read that fails midway leaves no value out of
// range among those already taken.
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
  // Puts 100 on the diagonal, so each record passes its own channel through unchanged. The pixel
  // mode is stored but does not alter these values.
  for (SInt32 i = 0; i < 4; ++i) records[i].coefficients[i] = 100;
}

mixingValues::~mixingValues() = default;

void mixingValues::read(LStream& in) {
  in >> version >> monochrome;
  for (channelmix& r : records) r.read(in);
  // Runs after all four records are read, so the stream has moved past the full 44 bytes. Only a
  // flag of exactly 1 copies; other values are kept and written back.
  if (monochrome == 1)
    for (SInt32 i = 1; i < 4; ++i) records[i] = records[0];
}

void mixingValues::write(LStream& out) const {
  out << version << monochrome;
  for (const channelmix& r : records) r.write(out);
}

// The pixel mode is left out, as it is not part of the stream.
bool mixingValues::operator==(const mixingValues& o) const {
  if (version != o.version || monochrome != o.monochrome) return false;
  for (SInt32 i = 0; i < 4; ++i)
    if (!(records[i] == o.records[i])) return false;
  return true;
}

// ---- Selective colour ------------------------------------------------------------

selectionPlate::~selectionPlate() = default;

// Takes the values unclamped; the bounds are applied by selectiveColour::read, so a plate read on
// its own may hold any 16-bit value.
void selectionPlate::read(LStream& in) {
  for (SInt16& v : values) in >> v;
}

void selectionPlate::write(LStream& out) const {
  for (SInt16 v : values) out << v;
}

selectiveColour::~selectiveColour() = default;

void selectiveColour::read(LStream& in) {
  in >> version >> method;
  // Anything other than 1 becomes relative, so a stored 7 is read as 0 and written as 0.
  method = method == kAbsolute ? kAbsolute : kRelative;
  for (selectionPlate& plate : plates) {
    plate.read(in);
    for (SInt16& v : plate.values) v = Clamp16(v, -100, 100);
  }
}

void selectiveColour::write(LStream& out) const {
  out << version << method;
  for (const selectionPlate& plate : plates) plate.write(out);
}

bool selectiveColour::operator==(const selectiveColour& o) const {
  if (method != o.method || version != o.version) return false;
  for (SInt32 p = 0; p < 10; ++p)
    if (plates[p] != o.plates[p]) return false;
  return true;
}

// ---- Gradient --------------------------------------------------------------------

namespace {
// Shared by read and write, so what one puts out is what the other demands.
constexpr UInt32 kTagGRD1 = FourCharCode32("GRD1");
}

// The first stop of each pair keeps the default location 0, and both opacity stops keep the
// default 255, so the gradient is fully opaque from end to end.
PSGradientInfo::PSGradientInfo() {
  GradientColourStop black, white;
  black.colour = Ink(0, 0, 0, 0, kDisplayRGBColorMode);
  white.location = 4096;
  white.colour = Ink(65535, 65535, 65535, 0, kDisplayRGBColorMode);
  colourStops = {black, white};
  GradientOpacityStop a, b;
  b.location = 4096;
  opacityStops = {a, b};
}

PSGradientInfo::~PSGradientInfo() = default;

// Everything goes into locals first, and the members are assigned only after the last field is in.
// A bad marker, a bad count or a failing stream therefore leaves the gradient as it was.
void PSGradientInfo::read(LStream& in) {
  UInt32 tag = 0;
  in >> tag;
  if (tag != kTagGRD1) throw CException("PSGradientInfo: gradient marker bad", 0);
  SInt16 count = 0;
  in >> count;
  // Checked before the vector is sized, since a negative count turned into size_t would ask for an
  // enormous allocation.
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
  // Infinities and NaN are replaced, here by 0 and for the scale by 100. A NaN kept in either
  // would make the record unequal even to its own copy.
  angle = std::isfinite(a) ? a : 0.0;
  scale = std::isfinite(sc) ? sc : 100.0;
  flags = fl;
}

void PSGradientInfo::write(LStream& out) const {
  // The stop counts are not checked here, while read refuses more than kMaxStops, so whoever fills
  // the lists has to stay within that limit.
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
  // Equal sizes are settled first, so the loops can index both lists with one counter.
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
  // Goes through unsigned types so that the upper half is simply cut off: 65541 gives 5, and 40000
  // gives -25536 because bit 15 becomes the sign.
  return SInt16(UInt16(UInt32(v) & 0xFFFF));
}

void PhotoFilter::read(LStream& in) {
  // The mode is kept as read: the document reader takes any mode, and
  // what an engine writes it must read back.
  SInt16 m = 0;
  in >> m;
  SInt32 X = 0, Y = 0, Z = 0;
  // The density is two 16-bit halves, high first, in the stream's byte
  // order (as Photoshop's reader takes them in either order).
  SInt16 high = 0, low = 0;
  unsigned char flag = 0, pad = 0;
  in >> X >> Y >> Z >> high >> low >> flag >> pad;
  // Each half is made unsigned before joining; a low half of -1 would otherwise extend its sign
  // over the high half. Halves 0 and 25 give 25, while 1 and 0 give 65536, which the clamp below
  // brings to 100.
  const SInt32 d = SInt32((UInt32(UInt16(high)) << 16) | UInt32(UInt16(low)));
  mode = m;
  x = X;
  y = Y;
  z = Z;
  density = std::clamp<SInt32>(d, 1, 100);
  preserveLuminosity = flag != 0 ? 1 : 0;
}

void PhotoFilter::write(LStream& out) const {
  const UInt32 d = UInt32(density);
  // The density is split the way read joins it, so 25 goes out as 0 and 25. The closing zero is
  // the pad byte that completes the 20 bytes; the one read earlier is not kept.
  out << mode << x << y << z << SInt16(UInt16(d >> 16)) << SInt16(UInt16(d & 0xFFFF)) << preserveLuminosity
      << static_cast<unsigned char>(0);
}

// ---- Pattern info ----------------------------------------------------------------

PSPatternInfo::~PSPatternInfo() = default;
void PSPatternInfo::read(LStream& in) { in >> value; }
void PSPatternInfo::write(LStream& out) const { out << value; }
