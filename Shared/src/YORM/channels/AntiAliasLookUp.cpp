#include "channels/AntiAliasLookUp.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/CException.h"
#include "foundation/CRect.h"

namespace {

// Truncation toward zero into 32 bits, holding values beyond the range at
// its limits (and NaN at 0) so that no conversion is undefined.
SInt32 Truncate(double x) {
  if (x != x) return 0;
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483648.0) return -2147483647 - 1;
  return SInt32(x);
}

SInt32 ToCoverage(double value) {
  const double scaled = std::trunc(255.0 * value + 0.5);
  return SInt32(std::clamp(scaled, 0.0, 255.0));
}

}  // namespace

double AntiAliasLookUp::DiscShareBeyond(double u) {
  const double root2 = std::numbers::sqrt2;
  u = std::clamp(u, 0.0, root2);
  return 0.5 - u * std::sqrt(std::max(0.0, 2.0 - u * u)) / (2.0 * std::numbers::pi) -
         std::asin(std::min(1.0, u / root2)) / std::numbers::pi;
}

AntiAliasLookUp::AntiAliasLookUp(SInt32 halfWidth, SInt32)
    : mCoverageShift(0), mTableExtent(0), mRootTableShift(0), mStep(0.0) {
  if (halfWidth < 0) throw CLoggingException("AntiAliasLookUp", "negative half width %d", int(halfWidth));
  const double root2 = std::numbers::sqrt2;
  const double d = halfWidth;
  const double e = d + root2;  // the reach of the disc filter around the line

  // floor(log2 e) + 10, written as the table's designers did.
  mCoverageShift = SInt32(std::floor(std::log(e) / std::log(2.0))) -
                   SInt32(std::floor(std::log(128.0) / std::log(2.0) + 0.99)) + 17;
  const SInt64 fixedReach = SInt64(std::floor(e * 65536.0 + 0.5));
  const SInt64 entries = fixedReach >> mCoverageShift;
  mTableExtent = entries << mCoverageShift;
  mStep = e / double(entries);
  mCoverage.assign(size_t(entries + 2), 0);

  auto F = [](double u) { return DiscShareBeyond(u); };
  // The phases follow one another as the distance s grows: the core of a
  // wide line (full coverage), the overlap of both edges of a thin line,
  // then one edge, then the fall-off beyond it.
  enum Phase { kCore, kThinBoth, kThinOuter, kInner, kOuter, kDone };
  Phase phase = d >= root2 ? kCore : kThinBoth;
  double s = 0.0;
  for (SInt64 i = 0; i <= entries; ++i, s += mStep) {
    SInt32 value = 0;
    for (bool found = false; !found;) {
      switch (phase) {
        case kCore:
          if (s <= d - root2) {
            value = 255;
            found = true;
          } else {
            phase = kInner;
          }
          break;
        case kThinBoth:
          if (s < std::min(d, root2 - d)) {
            value = ToCoverage(1.0 - F(d - s) - F(d + s));
            found = true;
          } else {
            phase = kThinOuter;
          }
          break;
        case kThinOuter:
          if (s < root2 - d) {
            value = ToCoverage(F(s - d) - F(s + d));
            found = true;
          } else {
            phase = kInner;
          }
          break;
        case kInner:
          if (s < d) {
            value = ToCoverage(1.0 - F(d - s));
            found = true;
          } else {
            phase = kOuter;
          }
          break;
        case kOuter:
          if (s < e) {
            value = ToCoverage(F(s - d));
            found = true;
          } else {
            phase = kDone;
          }
          break;
        case kDone:
          value = 0;
          found = true;
          break;
      }
    }
    mCoverage[size_t(i)] = value;
  }
  mCoverage[size_t(entries + 1)] = 0;

  InitialiseSQRTTable();
}

void AntiAliasLookUp::InitialiseSQRTTable() {
  const SInt32 n = SInt32(std::floor(std::log(1024.0) / std::log(2.0) + 0.999));
  mRootTableShift = 16 - n;
  const SInt32 count = 1 << n;
  mRootTable.assign(size_t(count) + 1, 0);
  const double step = 1.0 / double(count);
  double t = 0.0;
  for (SInt32 k = 0; k < count; ++k, t += step) {
    mRootTable[size_t(k)] = SInt32(std::trunc(65536.0 / std::sqrt(t * t + 1.0) + 0.5));
  }
  mRootTable[size_t(count)] = 46341;  // 65,536 / sqrt(2)
}

void AntiAliasLookUp::Line(SInt32, SInt32, SInt32, SInt32) const {}

namespace channelstore {

SInt32 Line::Flag(SInt32 x, SInt32 y, const CRect& r) {
  SInt32 code = 0;
  if (x < r.left) {
    code = 1;
  } else if (x > r.right) {
    code = 2;
  }
  if (y < r.top) {
    code += 4;
  } else if (y > r.bottom) {
    code += 8;
  }
  return code;
}

SInt32 Line::Draw(const CRect& r) {
  SInt32 c1 = Flag(mStart.h, mStart.v, r);
  SInt32 c2 = Flag(mEnd.h, mEnd.v, r);
  // Each pass moves one end point onto an edge; a point needs at most two
  // moves, so a few passes always suffice.
  for (SInt32 pass = 0; pass < 8; ++pass) {
    if (c1 == 0 && c2 == 0) return 0;
    if (c1 != 0 && c2 != 0) return c2;
    EndPoint& out = c1 != 0 ? mStart : mEnd;
    const EndPoint& in = c1 != 0 ? mEnd : mStart;
    const SInt32 code = c1 != 0 ? c1 : c2;
    const double dh = double(in.h) - double(out.h);
    const double dv = double(in.v) - double(out.v);
    if (code & 3) {
      const double edge = (code & 1) ? r.left : r.right;
      const double v = double(out.v) + dv * (edge - double(out.h)) / dh;
      out.h = Truncate(edge);
      out.v = Truncate(v);
    } else {
      const double edge = (code & 8) ? r.bottom : r.top;
      const double h = double(out.h) + dh * (edge - double(out.v)) / dv;
      out.v = Truncate(edge);
      out.h = Truncate(h);
    }
    if (c1 != 0) {
      c1 = Flag(mStart.h, mStart.v, r);
    } else {
      c2 = Flag(mEnd.h, mEnd.v, r);
    }
  }
  return c1 | c2;
}

}  // namespace channelstore
