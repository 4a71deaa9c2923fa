// The ink set of a duotone (multitone) image: up to four inks with their
// names and transfer curves, the dot gain and the eleven overprint colours.
#pragma once

#include <string>

#include "foundation/LStreamable.h"
#include "pixels/Ink.h"
#include "toolbox/MacTypes.h"

class LStream;

class DuotoneInfo : public LStreamable {
public:
  enum { kMaxInks = 4, kNameBytes = 64, kCurveBytes = 28, kOverprints = 11 };
  // Size of the Photoshop duotone colour-mode block.
  enum { kPhotoshopBlockSize = 524 };

  // Version 0, no inks, default inks, names and curves zero.
  DuotoneInfo();
  // Fills the record from a Photoshop duotone colour-mode block (big-endian):
  // version, ink count, four inks, four 64-byte names, four 28-byte curves,
  // dot gain, eleven overprint inks.  A block shorter than 524 bytes throws
  // CLoggingException "DuotoneInfo" / "duotone block of [n] bytes too
  // short"; an ink count outside 0 to 4 throws "DuotoneInfo" / "ink count
  // [n] out of range [0:4]".
  DuotoneInfo(const char* data, SInt32 length);
  DuotoneInfo(const DuotoneInfo& other) = default;
  DuotoneInfo& operator=(const DuotoneInfo& other) = default;
  ~DuotoneInfo() override;

  // Version, ink count, dot gain (16-bit each), four inks, 256 name bytes
  // raw, 112 curve bytes raw, eleven overprint inks.  A record whose ink
  // count lies outside 0 to 4 is consumed whole and refused with
  // CLoggingException "read" / "ink count [n] out of range [0:4]"; the
  // record then stays as it was.
  void read(LStream& in) override;
  void write(LStream& out) const override;

  // Index 0 to 3, else CLoggingException "SetInk" / "index [n] out of range
  // [0:3]" and nothing changes.  The name is stored as a length-prefixed
  // string of at most 63 characters.
  void SetInk(SInt32 index, const Ink& ink, const std::string& name);

  SInt16 GetVersion() const { return mVersion; }
  SInt16 GetInkCount() const { return mInkCount; }
  // 0 to 4, else CLoggingException "SetInkCount" / "ink count [n] out of
  // range [0:4]".
  void SetInkCount(SInt32 count);
  SInt16 GetDotGain() const { return mDotGain; }
  // The ink, name and 28-byte curve of slot 0 to 3 (other indexes throw
  // CLoggingException with the function's name).
  const Ink& GetInk(SInt32 index) const;
  std::string GetInkName(SInt32 index) const;
  const unsigned char* GetInkCurve(SInt32 index) const;
  void SetInkCurve(SInt32 index, const unsigned char (&curve)[kCurveBytes]);
  const Ink& GetOverprint(SInt32 index) const;

private:
  static void CheckInkIndex(const char* function, SInt32 index);

  SInt16 mVersion;
  SInt16 mInkCount;
  SInt16 mDotGain;
  Ink mInks[kMaxInks];
  unsigned char mNames[kMaxInks][kNameBytes];
  unsigned char mCurves[kMaxInks * kCurveBytes];
  Ink mOverprints[kOverprints];
};
