#include "pixels/CPixelInfo.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "foundation/CException.h"
#include "foundation/LStream.h"

namespace {

// What Initialize derives from a description.
struct Derived {
  SInt32 rowBytes;
  SInt32 depth;
  SInt32 format;
  SInt32 bytes;
  SInt32 primaryCount;
  UInt32 visibleChannels;
};

// Products and sums of strides and counts, held at 2^62 so that no sum of
// three of them can overflow; every figure compared with them is smaller.
constexpr SInt64 kHuge = SInt64(1) << 62;
SInt64 HeldProduct(SInt64 a, SInt64 b) {
  if (a == 0 || b == 0) return 0;
  return a > kHuge / b ? kHuge : a * b;
}
SInt64 HeldSum(SInt64 a, SInt64 b) { return a > kHuge - b ? kHuge : a + b; }

// A reason, formatted.
__attribute__((format(printf, 1, 2))) std::string PixelInfoReason(const char* format, ...) {
  char text[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Empty when no two samples of the image share a byte and every sample lies
// inside the buffer the description implies.  The three strides (columns,
// rows, planes) must nest: taken from the smallest, each stride that is
// used (its count is above 1) spans at least everything inside it, and the
// outermost span ends within the buffer.  Packed 1-bit samples share bytes
// by design: a 1-bit row is one unit of (width + 7) / 8 bytes and the
// column stride is not used.  A stride that is not used may not exceed the
// buffer either, since some owners size memory from it.  A description
// beyond 32 bits (an engine's whole image may be one) describes no buffer
// that can be made, and its strides are not checked.  Otherwise the reason.
std::string StridesKeepSamplesApart(const SPixelInfo& s, SInt32 depth, bool planar, SInt64 rowBytes, SInt64 planes) {
  const SInt64 w = s.width(), h = s.height();
  struct Axis {
    SInt64 stride, count;
  };
  Axis axes[3] = {{s.colBytes, depth == 1 ? 1 : w}, {rowBytes, h}, {s.planeBytes, planes}};
  SInt64 span = depth == 1 ? (w + 7) / 8 : depth / 8;
  // The buffer: every plane of rows for planar data, rows of all planes
  // for interleaved data (the same figure Derive reports, unbounded here).
  const SInt64 buffer = planar ? HeldProduct(HeldProduct(planes, h), rowBytes) : HeldProduct(h, rowBytes);
  if (buffer > INT32_MAX) return std::string();
  std::sort(std::begin(axes), std::end(axes), [](const Axis& a, const Axis& b) { return a.stride < b.stride; });
  for (const Axis& a : axes) {
    if (a.stride > buffer)
      return PixelInfoReason("a stride of %" PRId64 " bytes passes the buffer of %" PRId64 " bytes", a.stride, buffer);
    if (a.count <= 1) continue;
    if (a.stride < span)
      return PixelInfoReason("a stride of %" PRId64 " bytes is smaller than the %" PRId64 " bytes it steps over: samples overlap",
                    a.stride, span);
    span = HeldSum(HeldProduct(a.count - 1, a.stride), span);
  }
  if (span > buffer) return PixelInfoReason("the samples span %" PRId64 " bytes of a buffer of %" PRId64, span, buffer);
  return std::string();
}

// Validates a description and derives its computed fields; for a
// description that is refused, the reason (empty when it is accepted).
std::string Derive(const SPixelInfo& s, Derived& d) {
  const SInt32 w = s.width();
  const SInt32 h = s.height();
  if (w < 1) return PixelInfoReason("SPixelInfo.width < 1 [%d]", w);
  if (h < 1) return PixelInfoReason("SPixelInfo.height < 1 [%d]", h);
  if (s.mode < 0) return PixelInfoReason("inPixelInfo.mode < 0 [%d]", SInt32(s.mode));
  if (s.mode > kMaxPixelModeValue) return PixelInfoReason("inPixelInfo.mode illegal [%d]", SInt32(s.mode));
  // A description without a plane or with negative strides describes no
  // buffer that can exist.
  if (s.loPlane < 0 || s.hiPlane < s.loPlane) return PixelInfoReason("planes [%d:%d] illegal", s.loPlane, s.hiPlane);
  if (s.colBytes < 0 || s.rowBytes < 0 || s.planeBytes < 0)
    return PixelInfoReason("negative stride (columns %d, rows %d, planes %d)", s.colBytes, s.rowBytes, s.planeBytes);

  const SInt64 rowBytes = (SInt64(s.rowBytes) + 15) & ~SInt64(15);
  d.primaryCount = getPrimaryCount(s.mode);

  switch (s.mode) {
    case kImageModeBitmap: d.depth = 1; break;
    case kImageModeGray16:
    case kImageModeRGB48: d.depth = 16; break;
    case kImageModeCMYKColor: d.depth = (s.colBytes == 2 || s.colBytes == 8) ? 16 : 8; break;
    default: d.depth = 8; break;
  }

  if (s.loPlane == s.hiPlane) {
    d.format = CPixelInfo::kPlanar;
  } else {
    d.format = ((d.depth + 7) / 8 != s.colBytes) ? CPixelInfo::kInterleaved : CPixelInfo::kPlanar;
  }

  if (rowBytes > INT32_MAX) return PixelInfoReason("rowBytes [%d] too large", s.rowBytes);
  // A description of more than 2 GB (an engine's whole image may be one)
  // keeps the largest size: no buffer of it can be made, and every reader
  // that compares a buffer with it finds the buffer too short.
  const SInt64 planes = SInt64(s.hiPlane) - s.loPlane + 1;
  // The factors are not negative; each product is capped at the largest
  // size before the next multiplication, so none can overflow.
  const auto capped = [](SInt64 a, SInt64 b) -> SInt64 {
    if (a == 0 || b == 0) return 0;
    return a > INT32_MAX / b ? SInt64(INT32_MAX) + 1 : a * b;
  };
  const SInt64 bytes = (d.format == CPixelInfo::kPlanar) ? capped(capped(planes, SInt64(h)), rowBytes)
                                                          : capped(SInt64(h), rowBytes);
  std::string strides = StridesKeepSamplesApart(s, d.depth, d.format == CPixelInfo::kPlanar, rowBytes, planes);
  if (!strides.empty()) return strides;
  d.rowBytes = SInt32(rowBytes);
  d.bytes = bytes > INT32_MAX ? SInt32(INT32_MAX) : SInt32(bytes);

  // The top n bits: n primaries, or every plane held for a mode without
  // primaries; 0 or 32 (mod 32) sets all bits.
  const SInt64 n = d.primaryCount > 0 ? d.primaryCount : SInt64(s.hiPlane) + 1;
  const SInt32 k = SInt32(((32 - n) % 32 + 32) % 32);
  d.visibleChannels = (0xFFFFFFFFu >> k) << k;
  return std::string();
}

}  // namespace

SInt32 calcRowBytes(SInt32 n) {
  if (n <= 0) return 16;
  const SInt64 r = (SInt64(n) + 15) & ~SInt64(15);
  if (r > INT32_MAX - 16) return SInt32(r & 0x7FFFFFF0);
  const UInt32 u = UInt32(r);
  return (u & (u - 1)) == 0 ? SInt32(r + 16) : SInt32(r);
}

// SPixelInfo

SPixelInfo::SPixelInfo()
    : dpi(72.0),
      bounds(),
      loPlane(0),
      hiPlane(0),
      colBytes(1),
      rowBytes(16),
      planeBytes(1),
      mode(kImageModeGrayScale),
      whiteIsZero(true) {}

SPixelInfo::~SPixelInfo() = default;

void SPixelInfo::write(LStream& out) const {
  out << dpi;
  bounds.write(out);
  out << loPlane << hiPlane << colBytes << rowBytes << planeBytes;
  out << SInt16(mode);
  out << SInt16(whiteIsZero ? 1 : 0);
}

void SPixelInfo::read(LStream& in) {
  SInt16 storedMode = 0;
  SInt16 storedWhite = 0;
  in >> dpi;
  bounds.read(in);
  in >> loPlane >> hiPlane >> colBytes >> rowBytes >> planeBytes;
  in >> storedMode >> storedWhite;
  mode = PixelMode(SInt32(storedMode));
  whiteIsZero = storedWhite != 0;
}

// CPixelInfo

CPixelInfo::CPixelInfo()
    : mDepth(8), mInfo(), mFormat(kPlanar), mVisibleChannels(0x80000000u), mBytes(16),
      mPrimaryChannelCount(1) {
  SPixelInfo s;
  s.bounds = CRect(0, 0, 1, 1);
  Initialize(s);
}

CPixelInfo::CPixelInfo(const SPixelInfo& s) : CPixelInfo() { Initialize(s); }

CPixelInfo::~CPixelInfo() = default;

void CPixelInfo::Initialize(const SPixelInfo& s) {
  Derived d;
  const std::string refused = Derive(s, d);
  if (!refused.empty()) throw CLoggingException("Initialize", "%s", refused.c_str());
  mInfo = s;
  mInfo.rowBytes = d.rowBytes;
  mPrimaryChannelCount = d.primaryCount;
  mDepth = d.depth;
  mFormat = d.format;
  mBytes = d.bytes;
  mVisibleChannels = d.visibleChannels;
}

std::string CPixelInfo::Refusal(const SPixelInfo& s) {
  Derived d;
  return Derive(s, d);
}

bool CPixelInfo::IsConsistent() const {
  Derived d;
  if (!Derive(mInfo, d).empty()) return false;
  // The fields that fix the buffer's size and layout; the primary count and
  // the visible mask are the owner's to set.
  return d.rowBytes == mInfo.rowBytes && d.depth == mDepth && d.format == mFormat && d.bytes == mBytes;
}

void CPixelInfo::dpi(double x) {
  if (x >= 1.0 && x < 1000000.0) mInfo.dpi = x;
}

void CPixelInfo::origin(const CPoint& p) {
  mInfo.bounds.Offset(p.x - mInfo.bounds.left, p.y - mInfo.bounds.top);
}

void CPixelInfo::write(LStream& out) const {
  out << kStreamTag << mDepth << mFormat << mVisibleChannels << mBytes << mPrimaryChannelCount;
  mInfo.write(out);
}

void CPixelInfo::ReadStored(LStream& in, CPixelInfo& out) {
  UInt32 tag = 0;
  SInt32 depth = 0;
  SInt32 format = 0;
  UInt32 visible = 0;
  SInt32 bytes = 0;
  SInt32 primaries = 0;
  in >> tag >> depth >> format >> visible >> bytes >> primaries;
  if (tag != kStreamTag) throw CLoggingException("read", "version check failed");
  SPixelInfo s;
  s.read(in);
  out.mDepth = depth;
  out.mFormat = format;
  out.mVisibleChannels = visible;
  out.mBytes = bytes;
  out.mPrimaryChannelCount = primaries;
  out.mInfo = s;
}

void CPixelInfo::read(LStream& in) {
  // The derived fields decide how much memory the owner allots and how its
  // kernels walk the buffer, so a record whose fields disagree with its own
  // description is refused rather than trusted.
  CPixelInfo stored;
  ReadStored(in, stored);
  if (!stored.IsConsistent()) throw CLoggingException("read", "pixel description inconsistent");
  *this = stored;
}
