/*
 * Implements 16-bit tone curves: they are built from a gamma, a stream or another curve, then
 * evaluated, inverted, joined or written as ICC 'curv' data. L16PARAMS holds the index data for
 * interpolation, so one of its cmsCalc methods must run before a lookup. JoinGamma and
 * ReverseGamma rest on the bisection in cmsReverseLinearInterpLUT16, which itself calls the
 * forward interpolation, and both return new tables. Each table owns its array and frees it in the
 * destructor.
 */
#include "colour/engine/CMSGammaTable.h"

#include <cmath>
#include <cstring>

#include "foundation/CException.h"
#include "foundation/LStream.h"

// Save adds to this total and nothing here resets it, so a caller measuring one curve must clear
// it first or take the difference.
UInt32 gUsedSpace = 0;

namespace {
// Tables are limited to what a 32-bit count of 16-bit entries can sensibly
// describe; curves of outside data are checked against their bytes first.
constexpr SInt32 kMaxCurveEntries = 1 << 20;

// A count of 0 or less gives null. The zero fill matters: the gamma constructor returns early for
// gamma 0 and leaves the entries as they are here.
UInt16* NewEntries(SInt32 count) {
  if (count <= 0) return nullptr;
  if (count > kMaxCurveEntries) throw CLoggingException("CMSGammaTable", "curve of %d entries refused", int(count));
  UInt16* table = new UInt16[size_t(count)];
  memset(table, 0, size_t(count) * sizeof(UInt16));
  return table;
}
}  // namespace

// Takes 65536 (1.0 in 16.16) to 65535. Adding 0.5 before truncating rounds non-negative values:
// 32768 becomes 32767.5 and then 32768.
SInt32 FromFixedDomain(SInt32 a) { return SInt32(std::trunc(double(a) * 65535.0 / 65536.0 + 0.5)); }

// t is a 16.16 fraction and the result is cut towards zero: t = 32768 between 10 and 21 gives
// 15.5, returned as 15.
SInt32 FixedLERP(SInt32 t, SInt32 a, SInt32 b) {
  return SInt32(std::trunc(double(b - a) * double(t) / 65536.0 + double(a)));
}

// Keeps the low 16 bits and does not clamp: 40000 scaled by 131072 (2.0) is 80000, which comes
// back as 14464.
UInt16 FixedScale(UInt16 v, SInt32 s) {
  return UInt16(UInt32(SInt64(std::trunc(double(v) * double(s) / 65536.0))) & 0xFFFF);
}

double Convert8Fixed8(UInt16 v) { return double(v >> 8) + double(v & 0xFF) / 256.0; }

UInt16 QuantizeVal(SInt32 i, SInt32 n) {
  if (n < 2) return 0;
  // Entry i of an even ramp, rounded down: i = 1 of 3 gives 32767, and the last entry gives
  // exactly 65535.
  return UInt16(UInt32(SInt64(std::floor(double(i) * 65535.0 / double(n - 1)))) & 0xFFFF);
}

bool cmsIsLinear(const UInt16* table, SInt32 n) {
  if (n <= 0) return true;
  // A single entry describes no ramp.
  if (n == 1 || table == nullptr) return false;
  // The step carries 8 fraction bits. For 256 entries it is 16776960 / 255 = 65792, so entry 1
  // must be 65792 >> 8 = 257; the comparison has no tolerance.
  const UInt32 step = 0xFFFF00u / UInt32(n - 1);
  for (SInt32 i = 0; i < n; ++i)
    if (table[i] != UInt16((UInt64(UInt32(i)) * step) >> 8)) return false;
  return true;
}

UInt32 uipow(UInt32 a, UInt32 n) {
  UInt32 r = 1;
  for (UInt32 i = 0; i < n; ++i) r *= a;
  return r;
}
UInt32 UIpow(UInt32 a, UInt32 n) { return uipow(a, n); }

void L16PARAMS::cmsCalcL16Params(SInt32 n) {
  gridPoints = n;
  // The last index is kept in 16 bits, so n must lie between 1 and 65536.
  lastIndex = UInt16(n - 1);
  inputChannels = 1;
  outputChannels = 1;
}

void L16PARAMS::cmsCalcCLUT16Params(SInt32 points, SInt32 inputs, SInt32 outputs) {
  cmsCalcL16Params(points);
  inputChannels = inputs;
  outputChannels = outputs;
  // The strides count table entries, not bytes: 3 points and 4 outputs give 4, 12, 36 and 108.
  strides[0] = outputs;
  strides[1] = outputs * points;
  strides[2] = outputs * points * points;
  strides[3] = outputs * points * points * points;
}

UInt16 L16PARAMS::cmsLinearInterpLUT16(UInt16 v, const UInt16* table) const {
  // Full input is answered directly, because interpolating there would read the entry after the
  // last one.
  if (v == 0xFFFF || lastIndex == 0) return table[lastIndex];
  const SInt64 p = ToFixedDomain(SInt64(v) * lastIndex);
  const SInt32 i = SInt32(p >> 16);
  const SInt64 f = p & 0xFFFF;
  const SInt32 y0 = table[i];
  const SInt32 d = SInt32(table[i + 1]) - y0;
  SInt64 r;
  // Both branches round to the nearest value. A falling segment is handled apart so that
  // ToFixedDomain receives a non-negative product.
  if (d >= 0)
    r = y0 + ((ToFixedDomain(f * d) + 0x8000) >> 16);
  else
    r = y0 + ((0x8000 - ToFixedDomain(f * -d)) >> 16);
  return UInt16(UInt32(r) & 0xFFFF);
}

UInt16 L16PARAMS::cmsLinearInterpFixed(UInt16 v, const UInt16* table) const {
  if (v == 0xFFFF || lastIndex == 0) return table[lastIndex];
  const SInt64 p = ToFixedDomain(SInt64(v) * lastIndex);
  const SInt32 i = SInt32(p >> 16);
  const SInt64 f = p & 0xFFFF;
  const SInt32 y0 = table[i];
  const SInt32 d = SInt32(table[i + 1]) - y0;
  // The division cuts towards zero, so results lean towards y0, where cmsLinearInterpLUT16 rounds:
  // d = -3 at half way gives y0 - 1.
  return UInt16(UInt32(y0 + SInt32((SInt64(d) * f) / 65536)) & 0xFFFFu);
}

UInt16 L16PARAMS::cmsReverseLinearInterpLUT16(UInt16 v, const UInt16* table) const {
  // The ends of a non-decreasing curve answer the ends of the input range
  // (interpolation reaches the last entry a step early, and the search
  // would stop there).
  if (v >= table[lastIndex]) return 65535;
  if (v <= table[0]) return 0;
  // Bisection over the inputs x = mid - 1.
  SInt32 lo = 1, hi = 65536;
  SInt32 x = 0;
  // Needs a non-decreasing curve. The first probe is x = 32767, and at most 17 are made. On a flat
  // stretch the first probe that hits it wins; without an exact match the last probe is returned.
  while (lo <= hi) {
    const SInt32 mid = (lo + hi) / 2;
    x = mid - 1;
    const UInt16 y = cmsLinearInterpLUT16(UInt16(x), table);
    if (y == v) return UInt16(x);
    if (v < y)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return UInt16(x);
}

CMSGammaTable::CMSGammaTable(SInt32 count, icTagSignature tag) : mCount(count), mTable(NewEntries(count)) {
  SetTag(tag);
}

CMSGammaTable::CMSGammaTable(SInt32 count, double gamma, icTagSignature tag)
    : mCount(count), mTable(NewEntries(count)) {
  SetTag(tag);
  if (count < 2 || gamma == 0.0) return;  // a single entry or gamma 0: zeros
  const double s = 1.0 / double(count - 1);
  for (SInt32 i = 0; i < count; ++i) {
    double v = std::pow(double(i) * s, gamma) * 65535.0;
    // Written as a negated test so that a NaN also becomes 0.
    if (!(v >= 0)) v = 0;
    if (v > 65535) v = 65535;
    mTable[i] = UInt16(v);
  }
}

CMSGammaTable::CMSGammaTable(SInt32 count, LStream& stream, icTagSignature tag) {
  SetTag(tag);
  // Checked before allocating, so a count larger than the remaining data is refused before any
  // memory is taken for it.
  if (count > 0) stream.CheckReadable(SInt64(count) * 2, "CMSGammaTable");
  mTable = NewEntries(count);
  mCount = count;
  for (SInt32 i = 0; i < count; ++i) stream >> mTable[i];
}

CMSGammaTable::CMSGammaTable(const CMSGammaTable& other)
    : TUnknown<IColorProfileTag>(), mCount(other.mCount), mTable(nullptr) {
  SetTag(other.GetTag());
  if (mCount > 0 && other.mTable) {
    mTable = NewEntries(mCount);
    memcpy(mTable, other.mTable, size_t(mCount) * sizeof(UInt16));
  }
}

CMSGammaTable::CMSGammaTable(const CMSGammaTable& other, SInt32 scale)
    : TUnknown<IColorProfileTag>(), mCount(other.mCount), mTable(nullptr) {
  SetTag(other.GetTag());
  if (mCount > 0 && other.mTable) {
    mTable = NewEntries(mCount);
    for (SInt32 i = 0; i < mCount; ++i) mTable[i] = FixedScale(other.mTable[i], scale);
  }
}

CMSGammaTable::~CMSGammaTable() { delete[] mTable; }

void CMSGammaTable::SetValue(SInt32 index, UInt16 value) {
  if (index < 0 || index >= mCount || mTable == nullptr)
    throw CLoggingException("SetValue", "index out of range or no gamma table");
  mTable[index] = value;
}

void CMSGammaTable::CopyGammaTable(UInt16* dst, SInt32 count) const {
  if (dst == nullptr) throw CLoggingException("CopyGammaTable", "called when dst == nil");
  if (mTable == nullptr) throw CLoggingException("CopyGammaTable", "called when mGammaTable non instantiated");
  // With a count above the curve's own, the rest of dst stays untouched.
  const SInt32 n = count < mCount ? count : mCount;
  if (n > 0) memcpy(dst, mTable, size_t(n) * sizeof(UInt16));
}

CMSGammaTable* CMSGammaTable::JoinGamma(const CMSGammaTable* first, const CMSGammaTable* second) {
  if (first == nullptr || second == nullptr || first->mCount < 1 || second->mCount < 1)
    throw CLoggingException("JoinGamma", "missing curve");
  L16PARAMS p1, p2;
  p1.cmsCalcL16Params(first->mCount);
  p2.cmsCalcL16Params(second->mCount);
  auto* joined = new CMSGammaTable(256, icTagSignature(0));
  for (SInt32 i = 0; i < 256; ++i) {
    // i * 257 spreads 0 to 255 over 0 to 65535. Each result is the input at which the second curve
    // reaches the first curve's output, so the second must be non-decreasing. The caller owns the
    // new table.
    const UInt16 w = p1.cmsLinearInterpLUT16(UInt16(i * 257), first->mTable);
    joined->mTable[i] = p2.cmsReverseLinearInterpLUT16(w, second->mTable);
  }
  return joined;
}

CMSGammaTable* CMSGammaTable::ReverseGamma(SInt32 count) const {
  // The formula spreads the inputs over count - 1 steps: fewer than two
  // entries on either side describe no curve.
  if (count < 2 || mCount < 1 || mTable == nullptr)
    throw CLoggingException("ReverseGamma", "cannot invert a curve of %d entries into %d", int(mCount), int(count));
  L16PARAMS p;
  p.cmsCalcL16Params(mCount);
  auto* rev = new CMSGammaTable(count, icTagSignature(0));
  // The product is formed in 64 bits because i * 65535 exceeds 32 signed bits from i = 32769 on.
  for (SInt32 i = 0; i < count; ++i)
    rev->mTable[i] = p.cmsReverseLinearInterpLUT16(UInt16((SInt64(i) * 65535) / (count - 1)), mTable);
  return rev;
}

// Without a file nothing is written and only the size is added up: 12 + 2n bytes, or 524 for 256
// entries. A short write stops the output at once and returns false, with the earlier bytes
// already written.
bool CMSGammaTable::Save(FILE* file) const {
  auto put = [file](const void* data, size_t length) {
    if (file == nullptr) {
      gUsedSpace += UInt32(length);
      return true;
    }
    return fwrite(data, 1, length, file) == length;
  };
  const unsigned char head[8] = {'c', 'u', 'r', 'v', 0, 0, 0, 0};
  if (!put(head, 8)) return false;
  const UInt32 n = UInt32(mCount < 0 ? 0 : mCount);
  const unsigned char count[4] = {UInt8(n >> 24), UInt8(n >> 16), UInt8(n >> 8), UInt8(n)};
  if (!put(count, 4)) return false;
  for (UInt32 i = 0; i < n; ++i) {
    const unsigned char e[2] = {UInt8(mTable[i] >> 8), UInt8(mTable[i])};
    if (!put(e, 2)) return false;
  }
  return true;
}
