#include "effects/PSContour.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <vector>

#include "effects/EffectTypes.h"
#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "foundation/Utilities.h"
#include "toolbox/CoreFoundation.h"

PSContour::PSContour() : mHeader(0), mTrailing1(0), mTrailing2(0), mPreCount(0) {}
PSContour::PSContour(const PSContour& other) = default;
PSContour& PSContour::operator=(const PSContour& other) = default;
PSContour::~PSContour() = default;

const PSContourPoint& PSContour::operator[](SInt32 index) const {
  if (index < 0) {
    LOGPROC("zerobasedIndex < 0");
    throw CException("PSContour::operator [] zerobasedIndex < 0", 0);
  }
  if (index >= CountPoints()) {
    LOGPROC("zerobasedIndex [%" PRId32 "] >= mPoints.size() [%" PRId32 "]", index, CountPoints());
    throw CException("PSContour::operator [] zerobasedIndex >= mPoints.size()", 0);
  }
  return mPoints[size_t(index)];
}

void PSContour::InsertPoint(SInt32 index, const PSContourPoint& point) {
  if (index < 0) {
    LOGPROC("zerobasedIndex < 0");
    throw CException("PSContour::operator [] zerobasedIndex < 0", 0);
  }
  if (index >= CountPoints()) {
    AppendPoint(point);
  } else {
    mPoints.insert(mPoints.begin() + index, point);
  }
}

void PSContour::RemovePoint(SInt32 index) {
  if (index < 0) {
    LOGPROC("zerobasedIndex < 0");
    throw CException("PSContour::RemovePoint zerobasedIndex < 0", 0);
  }
  if (index >= CountPoints()) {
    LOGPROC("zerobasedIndex [%" PRId32 "] >= mPoints.size() [%" PRId32 "]", index, CountPoints());
    throw CException("PSContour::RemovePoint zerobasedIndex >= mPoints.size()", 0);
  }
  mPoints.erase(mPoints.begin() + index);
}

void PSContour::SortOnAscendingX() {
  std::sort(mPoints.begin(), mPoints.end(), [](const auto& a, const auto& b) { return a.mX < b.mX; });
}
void PSContour::SortOnDescendingX() {
  std::sort(mPoints.begin(), mPoints.end(), [](const auto& a, const auto& b) { return b.mX < a.mX; });
}
void PSContour::SortOnAscendingY() {
  std::sort(mPoints.begin(), mPoints.end(), [](const auto& a, const auto& b) { return a.mY < b.mY; });
}
void PSContour::SortOnDescendingY() {
  std::sort(mPoints.begin(), mPoints.end(), [](const auto& a, const auto& b) { return b.mY < a.mY; });
}

void PSContour::GetName(std::string& name) const {
  name.clear();
  if (mName.empty()) return;
  std::vector<UniChar> units;
  units.reserve(mName.size());
  for (wchar_t c : mName) units.push_back(UniChar(UInt32(c) & 0xFFFF));
  CFStringRef s = CFStringCreateWithCharacters(kCFAllocatorDefault, units.data(), CFIndex(units.size()));
  if (!s) {
    LOGPROC("CFStringCreateWithCharactersNoCopy returned nil");
    return;
  }
  const CFStringEncoding encoding = CFStringGetSystemEncoding();
  if (const char* direct = CFStringGetCStringPtr(s, encoding)) {
    name = direct;
  } else {
    // Names outside plain ASCII are converted rather than dropped; one that
    // has no form in the system encoding gives the empty string.
    const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), encoding);
    if (size >= 0) {
      std::vector<char> buffer(size_t(size) + 1, 0);
      if (CFStringGetCString(s, buffer.data(), CFIndex(buffer.size()), encoding)) name = buffer.data();
    }
  }
  CFRelease(s);
}

void PSContour::SetName(const std::string& name) {
  mName.clear();
  CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, name.c_str(), CFStringGetSystemEncoding());
  if (s) {
    const CFIndex n = CFStringGetLength(s);
    std::vector<UniChar> units(size_t(std::max<CFIndex>(n, 0)));
    if (n > 0) CFStringGetCharacters(s, CFRangeMake(0, n), units.data());
    for (UniChar u : units) mName.push_back(wchar_t(u));
    CFRelease(s);
  } else {
    for (char c : name) mName.push_back(wchar_t(static_cast<signed char>(c)));
  }
}

bool PSContour::operator==(const PSContour& other) const {
  return mName == other.mName && mPoints == other.mPoints && mHeader == other.mHeader &&
         mTrailing1 == other.mTrailing1 && mTrailing2 == other.mTrailing2 && mPreCount == other.mPreCount;
}

void PSContour::read(LStream& in) {
  SInt32 header = 0, n = 0;
  in >> header >> n;
  std::wstring name;
  if (n > 0) {
    in.CheckReadable(SInt64(n) * 2, "PSContour name");
    name.reserve(size_t(n));
    for (SInt32 i = 0; i < n; ++i) {
      UInt16 unit = 0;
      in >> unit;
      name.push_back(wchar_t(unit));
    }
  }
  SInt16 preCount = 0, count = 0;
  in >> preCount >> count;
  std::vector<PSContourPoint> points;
  if (count > 0) {
    in.CheckReadable(SInt64(count) * 5, "PSContour points");
    points.resize(size_t(count));
    for (PSContourPoint& p : points) in >> p.mY >> p.mX;
    for (PSContourPoint& p : points) in >> p.mFlags;
  }
  SInt32 trailing1 = 0, trailing2 = 0;
  in >> trailing1 >> trailing2;
  mHeader = header;
  mName.append(name);
  mPreCount = preCount;
  mPoints.insert(mPoints.end(), points.begin(), points.end());
  mTrailing1 = trailing1;
  mTrailing2 = trailing2;
}

void PSContour::write(LStream& out) const {
  out << mHeader << SInt32(mName.size());
  for (wchar_t c : mName) out << UInt16(UInt32(c) & 0xFFFF);
  out << mPreCount << SInt16(mPoints.size());
  for (const PSContourPoint& p : mPoints) out << p.mY << p.mX;
  for (const PSContourPoint& p : mPoints) out << p.mFlags;
  out << mTrailing1 << mTrailing2;
}

// ---------------------------------------------------------------------------

Spline::Spline() : mReserveSize(0), mTolerance(0), mCurrentIndex(0) { SetReserveSize(16); }

Spline::Spline(double x0, double y0, double x1, double y1, SInt32 tolerance)
    : mReserveSize(0), mTolerance(tolerance), mCurrentIndex(0) {
  SetReserveSize(16);
  AddSplinePoint(x0, y0);
  AddSplinePoint(x1, y1);
}

Spline::~Spline() = default;

void Spline::SetReserveSize(SInt32 n) {
  mReserveSize = n;
  if (n > 0) {
    mPoints.reserve(size_t(n));
    mSlopes.reserve(size_t(n));
  }
}

SInt32 Spline::AddSplinePoint(double x, double y) {
  if (!mPoints.empty()) {
    double hx = x, hy = y;
    const SInt32 hit = GetSplinePointIndex(hx, hy, true);
    if (hit >= 0) {
      mCurrentIndex = hit;
      return mCurrentIndex;
    }
  }
  return InsertSplinePoint(x, y);
}

SInt32 Spline::InsertSplinePoint(double x, double y) {
  if (mPoints.empty()) {
    mCurrentIndex = 0;
    mPoints.emplace_back(x, y);
    mSlopes.push_back(0.0L);
    return mCurrentIndex;
  }
  size_t k = 0;
  while (k < mPoints.size() && mPoints[k].x < x) ++k;
  if (k < mPoints.size() && mPoints[k].x == x) {
    // Reached only with a negative tolerance: the point keeps its place.
    mPoints[k].y = y;
    mCurrentIndex = SInt32(k);
    return mCurrentIndex;
  }
  mPoints.insert(mPoints.begin() + std::ptrdiff_t(k), CPoint(x, y));
  mSlopes.push_back(0.0L);
  mCurrentIndex = SInt32(k);
  CreateCoefficients();
  return mCurrentIndex;
}

SInt32 Spline::GetSplinePointIndex(double& x, double& y, bool xOnly) const {
  const double t = double(mTolerance);
  for (size_t i = 0; i < mPoints.size(); ++i) {
    const CPoint& p = mPoints[i];
    if (p.x - t <= x && x <= p.x + t) {
      x = p.x;
      if (xOnly) {
        y = p.y;
        return SInt32(i);
      }
      if (p.y - t <= y && y <= p.y + t) {
        y = p.y;
        return SInt32(i);
      }
    }
  }
  return -1;
}

bool Spline::IsASplinePoint(double x, double y, bool xOnly) const {
  double cx = x, cy = y;
  return GetSplinePointIndex(cx, cy, xOnly) >= 0;
}

void Spline::DeleteSplinePoint(SInt32 index) {
  if (index < 0 || index >= CountPoints()) return;
  mPoints.erase(mPoints.begin() + index);
  mSlopes.pop_back();
  if (mCurrentIndex > 0) --mCurrentIndex;
  CreateCoefficients();
}

SInt32 Spline::ChangeSplinePoint(SInt32& index, double x, double y) {
  if (index < 0 || index >= CountPoints()) return -1;
  const size_t i = size_t(index);
  const double lower = i == 0 ? x - 1.0 : mPoints[i - 1].x;
  const double upper = i + 1 == mPoints.size() ? x + 1.0 : mPoints[i + 1].x;
  mCurrentIndex = index;
  if (lower < x && x < upper) {
    mPoints[i] = CPoint(x, y);
    CreateCoefficients();
    return index;
  }
  if (IsASplinePoint(x, y, true)) return 1;
  DeleteSplinePoint(index);
  index = AddSplinePoint(x, y);
  return index;
}

void Spline::CreateCoefficients() {
  const size_t n = mPoints.size();
  mSlopes.resize(n);
  if (n < 2) return;
  std::vector<long double> h(n - 1), s(n - 1);
  for (size_t i = 0; i + 1 < n; ++i) {
    h[i] = (long double)mPoints[i + 1].x - (long double)mPoints[i].x;
    s[i] = ((long double)mPoints[i + 1].y - (long double)mPoints[i].y) / h[i];
  }
  std::vector<long double>& m = mSlopes;
  m[0] = s[0];
  for (size_t i = 1; i + 1 < n; ++i) m[i] = (s[i - 1] * h[i] + s[i] * h[i - 1]) / (h[i - 1] + h[i]);
  if (n == 2) {
    m[0] = m[1] = s[0];
    return;
  }
  m[n - 1] = 2 * s[n - 2] - m[n - 2];
  m[0] = 2 * s[0] - m[1];
  if (n < 4) return;

  // The tridiagonal system of the natural spline, with the estimates above
  // on the right: sub-diagonal a, diagonal 1, super-diagonal c.
  std::vector<long double> a(n, 0.0L), c(n, 0.0L), d(n, 0.0L);
  c[0] = 0.5L;
  d[0] = 0.75L * (m[0] + m[1]);
  for (size_t i = 1; i + 1 < n; ++i) {
    const long double lambda = h[i] / (h[i - 1] + h[i]);
    const long double mu = h[i - 1] / (h[i - 1] + h[i]);
    a[i] = lambda / 2;
    c[i] = mu / 2;
    d[i] = 1.5L * m[i];
  }
  a[n - 1] = 0.5L;
  d[n - 1] = 0.75L * (m[n - 2] + m[n - 1]);
  // Forward elimination, then back substitution.
  std::vector<long double> cp(n), dp(n);
  cp[0] = c[0];
  dp[0] = d[0];
  for (size_t i = 1; i < n; ++i) {
    const long double w = 1.0L - a[i] * cp[i - 1];
    cp[i] = c[i] / w;
    dp[i] = (d[i] - a[i] * dp[i - 1]) / w;
  }
  m[n - 1] = dp[n - 1];
  for (size_t i = n - 1; i-- > 0;) m[i] = dp[i] - cp[i] * m[i + 1];
}

namespace {
SInt32 TruncLongDouble(long double v) { return effectutil::TruncToSInt32(double(v)); }
}  // namespace

long double Spline::GetRealYValue(long double x) const {
  const size_t n = mPoints.size();
  if (n == 0) return 0.0L;
  if (x < mPoints[0].x) return mPoints[0].y;
  if (x > mPoints[n - 1].x) return mPoints[n - 1].y;
  if (n == 1) return mPoints[0].y;
  if (n == 2) {
    const CPoint& p0 = mPoints[0];
    const CPoint& p1 = mPoints[1];
    return (x - p0.x) * ((long double)p1.y - p0.y) / ((long double)p1.x - p0.x) + p0.y;
  }
  size_t c = 1;
  while (c < n - 1 && !(x <= mPoints[c].x)) ++c;
  const size_t a = c - 1;
  const long double h = (long double)mPoints[c].x - mPoints[a].x;
  const long double r = (mPoints[c].x - x) / h;
  const long double t = (x - mPoints[a].x) / h;
  return r * r * ((1 + 2 * t) * mPoints[a].y + t * h * mSlopes[a]) +
         t * t * ((1 + 2 * r) * mPoints[c].y - r * h * mSlopes[c]);
}

SInt32 Spline::GetSplineYValue(double x) const {
  const size_t n = mPoints.size();
  if (n == 0) return 0;
  if (x < mPoints[0].x) return TruncLongDouble(mPoints[0].y);
  if (x > mPoints[n - 1].x) return TruncLongDouble(mPoints[n - 1].y);
  if (n <= 2) return TruncLongDouble(GetRealYValue(x));
  return TruncLongDouble(GetRealYValue(x) + 0.5L);
}

void Spline::GetSplinePoint(SInt32 index, double& x, double& y) const {
  if (index < 0 || index >= CountPoints()) return;
  x = mPoints[size_t(index)].x;
  y = mPoints[size_t(index)].y;
}

bool Spline::PointIsOnLine(double& x, double& y) const {
  const double t = double(mTolerance);
  for (double candidate : {x, x - t, x + t}) {
    const double v = double(GetSplineYValue(candidate));
    if (v >= y - t && v <= y + t) {
      x = candidate;
      y = v;
      return true;
    }
  }
  return false;
}

void Spline::PointIsBetween(SInt32 x, double& before, double& after) const {
  const size_t n = mPoints.size();
  const double t = double(mTolerance);
  for (size_t c = 1; c < n; ++c) {
    if (double(x) < mPoints[c].x - t) {
      before = double(c - 1);
      after = double(c);
      return;
    }
  }
  before = double(SInt32(n) - 2);
  after = double(SInt32(n) - 1);
}
