/*
 * Converts a duotone's ink set between a Photoshop block, its own stream form and access by slot.
 * The block constructor checks length and ink count before it fills any field, while read checks
 * the count on a temporary and assigns that only when it passes. All four slots exist whatever the
 * ink count says, so slot access is checked against 0 to 3 and not against the count.
 */
#include "pixels/DuotoneInfo.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "foundation/CException.h"
#include "foundation/LStream.h"

namespace {

// The bytes are joined unsigned and the sign is applied last: 01 00 gives 256 and FF FE gives -2.
SInt16 BigEndian16(const unsigned char* p) { return SInt16(UInt16((p[0] << 8) | p[1])); }

// A Photoshop colour record: colour space, then four components, big-endian.
Ink InkFromBlock(const unsigned char* p) {
  // The colour space leads the record but is Ink's last argument, hence the order of the offsets.
  // The cast back to UInt16 keeps a component of FF FF at 65535 instead of -1.
  return Ink(UInt16(BigEndian16(p + 2)), UInt16(BigEndian16(p + 4)), UInt16(BigEndian16(p + 6)),
             UInt16(BigEndian16(p + 8)), BigEndian16(p));
}

bool InkCountValid(SInt32 count) { return count >= 0 && count <= DuotoneInfo::kMaxInks; }

}  // namespace

DuotoneInfo::DuotoneInfo() : mVersion(0), mInkCount(0), mDotGain(0) {
  std::memset(mNames, 0, sizeof mNames);
  std::memset(mCurves, 0, sizeof mCurves);
}

DuotoneInfo::DuotoneInfo(const char* data, SInt32 length) : DuotoneInfo() {
  if (!data || length < kPhotoshopBlockSize) {
    throw CLoggingException("DuotoneInfo", "duotone block of [%" PRId32 "] bytes too short", data ? length : 0);
  }
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  const SInt16 count = BigEndian16(p + 2);
  if (!InkCountValid(count)) {
    throw CLoggingException("DuotoneInfo", "ink count [%" PRId32 "] out of range [0:4]", SInt32(count));
  }
  mVersion = BigEndian16(p);
  mInkCount = count;
  // The offsets follow from the sizes: inks end at 4 + 4 * 10 = 44, names at 44 + 256 = 300,
  // curves at 300 + 112 = 412, the dot gain at 414, and the overprints at 414 + 11 * 10 = 524, the
  // block size.
  for (int i = 0; i < kMaxInks; ++i) mInks[i] = InkFromBlock(p + 4 + 10 * i);
  std::memcpy(mNames, p + 44, sizeof mNames);
  std::memcpy(mCurves, p + 300, sizeof mCurves);
  mDotGain = BigEndian16(p + 412);
  for (int i = 0; i < kOverprints; ++i) mOverprints[i] = InkFromBlock(p + 414 + 10 * i);
}

DuotoneInfo::~DuotoneInfo() = default;

void DuotoneInfo::write(LStream& out) const {
  // The dot gain comes before the inks here but after the curves in the Photoshop block, so the
  // two forms are not interchangeable. read must take the fields in exactly this order.
  out << mVersion << mInkCount << mDotGain;
  for (const Ink& ink : mInks) ink.write(out);
  out.WriteData(mNames, sizeof mNames);
  out.WriteData(mCurves, sizeof mCurves);
  for (const Ink& ink : mOverprints) ink.write(out);
}

void DuotoneInfo::read(LStream& in) {
  // The record has a fixed size: it is read whole into a copy, so that a
  // refused record leaves both this record and the stream in order.
  DuotoneInfo stored;
  in >> stored.mVersion >> stored.mInkCount >> stored.mDotGain;
  for (Ink& ink : stored.mInks) ink.read(in);
  in.ReadData(stored.mNames, sizeof stored.mNames);
  in.ReadData(stored.mCurves, sizeof stored.mCurves);
  for (Ink& ink : stored.mOverprints) ink.read(in);
  if (!InkCountValid(stored.mInkCount)) {
    throw CLoggingException("read", "ink count [%" PRId32 "] out of range [0:4]", SInt32(stored.mInkCount));
  }
  *this = stored;
}

void DuotoneInfo::CheckInkIndex(const char* function, SInt32 index) {
  if (index < 0 || index >= kMaxInks) {
    throw CLoggingException(function, "index [%" PRId32 "] out of range [0:3]", index);
  }
}

void DuotoneInfo::SetInk(SInt32 index, const Ink& ink, const std::string& name) {
  CheckInkIndex("SetInk", index);
  mInks[index] = ink;
  // One of the 64 bytes holds the length, so a 70-character name is stored as 63 and its first 63
  // characters. Zeroing the slot next removes the tail of a longer earlier name.
  const size_t n = std::min<size_t>(name.size(), kNameBytes - 1);
  std::memset(mNames[index], 0, kNameBytes);
  mNames[index][0] = static_cast<unsigned char>(n);
  std::memcpy(mNames[index] + 1, name.data(), n);
}

void DuotoneInfo::SetInkCount(SInt32 count) {
  if (!InkCountValid(count)) {
    throw CLoggingException("SetInkCount", "ink count [%" PRId32 "] out of range [0:4]", count);
  }
  mInkCount = SInt16(count);
}

const Ink& DuotoneInfo::GetInk(SInt32 index) const {
  CheckInkIndex("GetInk", index);
  return mInks[index];
}

std::string DuotoneInfo::GetInkName(SInt32 index) const {
  CheckInkIndex("GetInkName", index);
  // The length byte can come raw from a block or a stream; a value such as 200 is cut to 63 so
  // that the read stays inside the slot.
  const size_t n = std::min<size_t>(mNames[index][0], kNameBytes - 1);
  return std::string(reinterpret_cast<const char*>(mNames[index] + 1), n);
}

const unsigned char* DuotoneInfo::GetInkCurve(SInt32 index) const {
  CheckInkIndex("GetInkCurve", index);
  // The pointer leads into this record, so it lasts no longer than the record does; slot 2 starts
  // at byte 56.
  return mCurves + index * kCurveBytes;
}

void DuotoneInfo::SetInkCurve(SInt32 index, const unsigned char (&curve)[kCurveBytes]) {
  CheckInkIndex("SetInkCurve", index);
  std::memcpy(mCurves + index * kCurveBytes, curve, kCurveBytes);
}

const Ink& DuotoneInfo::GetOverprint(SInt32 index) const {
  if (index < 0 || index >= kOverprints) {
    throw CLoggingException("GetOverprint", "index [%" PRId32 "] out of range [0:10]", index);
  }
  return mOverprints[index];
}
