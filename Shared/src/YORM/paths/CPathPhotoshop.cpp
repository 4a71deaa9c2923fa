// Photoshop path records: the 26-byte records of the path image resources
// (2000 + n, 1025) and of layer vector masks.  Each record begins with a
// signed 16-bit selector:
//
//   0 / 3   closed / open subpath length record: knot count, 22 zero bytes
//   1 / 2   closed subpath knot, linked / unlinked
//   4 / 5   open subpath knot, linked / unlinked
//           a knot holds six signed 32-bit values: predecessor y, x,
//           anchor y, x, successor y, x, in 8.24 fixed point of the height
//           (y) or the width (x)
//   6       path fill rule record (24 zero bytes)
//   7       clipboard record
//   8       initial fill rule record
//
// The predecessor is the control point of the curve entering the knot, the
// successor that of the curve leaving it.  Reading sets the flag of every
// curve that leaves an unlinked knot; writing turns a set flag back into an
// unlinked knot, so a knot keeps its kind through a read and a write.
//
// A closed polygon of straight sides is written with its start point as the
// last knot (the point the closing side reaches); a closed contour of
// curves with its start point first.  Reading takes the knots in whatever
// order they come: the first knot of a subpath starts the contour.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <syslog.h>

#include "foundation/CException.h"
#include "paths/CPath.h"
#include "toolbox/ByteOrder.h"
#include "paths/PathKnots.h"
#include "toolbox/OSUtils.h"

namespace {

constexpr SInt32 kRecordSize = 26;

enum : SInt16 {
  kClosedLength = 0,
  kClosedLinked = 1,
  kClosedUnlinked = 2,
  kOpenLength = 3,
  kOpenLinked = 4,
  kOpenUnlinked = 5,
  kFillRule = 6,
  kClipboard = 7,
  kInitialFill = 8,
};

void AppendBig16(std::string& out, UInt16 v) {
  out.push_back(char(v >> 8));
  out.push_back(char(v & 0xFF));
}

void AppendBig32(std::string& out, UInt32 v) {
  out.push_back(char(v >> 24));
  out.push_back(char((v >> 16) & 0xFF));
  out.push_back(char((v >> 8) & 0xFF));
  out.push_back(char(v & 0xFF));
}

// v x size / 2^24, through a 64-bit product shifted by 8 and scaled by 2^-16.
double FixedToCoordinate(SInt32 v, SInt32 size) {
  const SInt64 product = SInt64(v) * SInt64(size);
  return double(product >> 8) * (1.0 / 65536.0);
}

// A coordinate times its scale, truncated toward zero into a signed 32-bit
// value; out-of-range values take the nearest limit and NaN gives 0.
UInt32 CoordinateToFixed(double v, double scale) {
  return UInt32(TruncToLong(v * scale));
}

void Log(const char* text) { SystemLog(LOG_ERR, text); }

// Whether every segment after the contour's start point is a straight line.
bool AllStraight(const Contour& c) {
  bool any = false;
  for (SInt32 i = 0; i < c.size(); ++i) {
    const TSegmentType type = c[i]->Type();
    if (type == kStartPoint || type == kUndefined) continue;
    if (type != kLine) return false;
    any = true;
  }
  return any;
}

}  // namespace

void CPath::ReadPShopPath(const unsigned char* data, SInt32 size, SInt32 width, SInt32 height) {
  if (!data || size < kRecordSize) return;
  const SInt32 records = size / kRecordSize;

  struct Knot {
    double predX, predY, anchorX, anchorY, succX, succY;
    bool unlinked;
  };
  SInt32 remaining = 0;     // knots still announced by the length record
  bool closed = false;      // the current subpath is closed
  bool pending = true;      // the next knot starts a new contour
  bool finished = false;    // the closed subpath has been closed
  SInt32 knots = 0;         // knots of the current subpath so far
  Knot first{}, previous{};

  // A closed subpath whose records ran out before its count was reached is
  // closed with the knots it has: the curve back to its first knot.
  auto closeShortSubpath = [&]() {
    if (closed && !finished && knots > 0) {
      CurveTo(previous.succX, previous.succY, first.predX, first.predY, first.anchorX,
              first.anchorY, previous.unlinked);
      CloseSubPath();
      finished = true;
    }
  };

  for (SInt32 r = 0; r < records; ++r) {
    const unsigned char* rec = data + size_t(r) * kRecordSize;
    const SInt16 selector = bigendian::GetS16(rec);
    switch (selector) {
      case kClosedLength:
      case kOpenLength: {
        closeShortSubpath();
        // The count is unsigned 16 bits in the published format; it is held
        // against the records that follow.
        const SInt32 count = SInt32(UInt16(bigendian::GetS16(rec + 2)));
        if (count > records - r - 1) Log("path record knot count exceeds the records that follow");
        remaining = count;
        closed = (selector == kClosedLength);
        pending = true;
        finished = false;
        knots = 0;
        break;
      }
      case kFillRule:
      case kClipboard:
      case kInitialFill:
        break;
      case kClosedLinked:
      case kClosedUnlinked:
      case kOpenLinked:
      case kOpenUnlinked: {
        if (closed && finished) {
          Log("path record knot beyond the count of its closed subpath ignored");
          break;
        }
        Knot k;
        k.predY = FixedToCoordinate(bigendian::GetS32(rec + 2), height);
        k.predX = FixedToCoordinate(bigendian::GetS32(rec + 6), width);
        k.anchorY = FixedToCoordinate(bigendian::GetS32(rec + 10), height);
        k.anchorX = FixedToCoordinate(bigendian::GetS32(rec + 14), width);
        k.succY = FixedToCoordinate(bigendian::GetS32(rec + 18), height);
        k.succX = FixedToCoordinate(bigendian::GetS32(rec + 22), width);
        k.unlinked = (selector == kClosedUnlinked || selector == kOpenUnlinked);
        if (pending) {
          MoveTo(k.anchorX, k.anchorY);
          first = k;
          pending = false;
        } else {
          CurveTo(previous.succX, previous.succY, k.predX, k.predY, k.anchorX, k.anchorY,
                  previous.unlinked);
        }
        previous = k;
        ++knots;
        --remaining;
        if (remaining <= 0 && closed) {
          CurveTo(k.succX, k.succY, first.predX, first.predY, first.anchorX, first.anchorY,
                  k.unlinked);
          CloseSubPath();
          finished = true;
        }
        break;
      }
      default: {
        char text[96];
        snprintf(text, sizeof(text), "GetClippingPath does not understand selector type(%d)",
                 int(selector));
        Log(text);
        break;
      }
    }
  }
  closeShortSubpath();
}

void CPath::WritePShopPath(SInt32& length, SInt32 width, SInt32 height, std::string& bytes) const {
  const size_t before = bytes.size();
  const double xScale = 16777216.0 / double(width);
  const double yScale = 16777216.0 / double(height);

  auto appendKnot = [&](SInt16 selector, const pathknots::Knot& k) {
    AppendBig16(bytes, UInt16(selector));
    AppendBig32(bytes, CoordinateToFixed(k.predY, yScale));
    AppendBig32(bytes, CoordinateToFixed(k.predX, xScale));
    AppendBig32(bytes, CoordinateToFixed(k.anchorY, yScale));
    AppendBig32(bytes, CoordinateToFixed(k.anchorX, xScale));
    AppendBig32(bytes, CoordinateToFixed(k.succY, yScale));
    AppendBig32(bytes, CoordinateToFixed(k.succX, xScale));
  };

  // The path fill rule record.
  AppendBig16(bytes, kFillRule);
  bytes.append(24, '\0');

  for (const auto& cp : mContours) {
    const Contour& c = *cp;
    if (c.size() == 0) continue;
    const bool closed = c.IsClosed();
    std::vector<pathknots::Knot> knots = pathknots::ContourKnots(c);
    // A closed polygon of straight sides is written one record per side in
    // order, so that its start point, reached by the closing side, comes
    // last; a contour with curves keeps its start point first.
    if (closed && knots.size() > 1 && AllStraight(c))
      std::rotate(knots.begin(), knots.begin() + 1, knots.end());
    AppendBig16(bytes, closed ? kClosedLength : kOpenLength);
    AppendBig16(bytes, UInt16(knots.size()));
    bytes.append(22, '\0');
    for (const pathknots::Knot& k : knots) {
      const SInt16 selector = closed ? (k.unlinked ? kClosedUnlinked : kClosedLinked)
                                     : (k.unlinked ? kOpenUnlinked : kOpenLinked);
      appendKnot(selector, k);
    }
  }
  length = SInt32(bytes.size() - before);
}
