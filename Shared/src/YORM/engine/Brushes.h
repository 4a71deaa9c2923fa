// Brush descriptions of a brush file (versions 1 and 2): computed brushes,
// described by five numbers, and sampled brushes carrying an 8-bit bitmap.
// An image engine keeps a list of them; nothing draws with a brush.
#pragma once

#include <memory>
#include <vector>

#include "foundation/LStreamable.h"
#include "toolbox/MacTypes.h"

class LStream;

class BrushComponent : public LStreamable {
public:
  enum : SInt16 { kComputedBrush = 1, kSampledBrush = 2 };

  BrushComponent() = default;
  BrushComponent(SInt16 kind, SInt32 size) : mKind(kind), mSize(size) {}
  ~BrushComponent() override = default;

  // The common header: 16-bit kind, 32-bit size of the record after it.
  void read(LStream& in) override;
  void write(LStream& out) const override;

  unsigned char GetBrushType() const { return static_cast<unsigned char>(mKind & 0xFF); }
  SInt32 GetSize() const { return mSize; }

protected:
  SInt16 mKind = 0;
  SInt32 mSize = 0;
};

class ComputedBrushComponent : public BrushComponent {
public:
  ComputedBrushComponent() : BrushComponent(kComputedBrush, 14) {}

  // The header, a 32-bit value not used, then spacing, diameter, roundness,
  // angle and hardness (16 bits each).
  void read(LStream& in) override;
  void write(LStream& out) const override;

  SInt16 mSpacing = 0;
  SInt16 mDiameter = 1;
  SInt16 mRoundness = 0;
  SInt16 mAngle = 0;
  SInt16 mHardness = 0;
};

class SampledBrushComponent : public BrushComponent {
public:
  SampledBrushComponent() = default;
  ~SampledBrushComponent() override;
  SampledBrushComponent(const SampledBrushComponent&) = delete;
  SampledBrushComponent& operator=(const SampledBrushComponent&) = delete;

  // The header, a 32-bit value not used, spacing, anti-alias flag, short
  // and long bounds, depth, compression (0 raw, 1 PackBits), then the
  // bitmap: height rows of width bytes, kept in rows of width rounded up to
  // 16 bytes.  Bounds that are reversed or too large for the record, rows
  // whose packed bytes run past the row, and other compressions are refused
  // with CLoggingException.
  void read(LStream& in) override;
  // The fields without the bitmap.
  void write(LStream& out) const override;

  SInt32 Width() const { return mLongBounds[3] - mLongBounds[1]; }
  SInt32 Height() const { return mLongBounds[2] - mLongBounds[0]; }
  SInt32 RowBytes() const { return (Width() + 15) & ~15; }
  const unsigned char* Bitmap() const { return mBitmap.get(); }

  SInt16 mSpacing = 0;
  UInt8 mAntiAlias = 0;
  SInt16 mShortBounds[4] = {0, 0, 0, 0};  // top, left, bottom, right
  SInt32 mLongBounds[4] = {0, 0, 0, 0};   // top, left, bottom, right
  SInt16 mDepth = 0;
  UInt8 mCompression = 0;

private:
  struct Free {
    void operator()(unsigned char* p) const;
  };
  std::unique_ptr<unsigned char, Free> mBitmap;
};

using BrushList = std::vector<std::unique_ptr<BrushComponent>>;

// Reads a brush file stream (16-bit version, 16-bit count, then the
// records) and appends its brushes to the list; kinds other than computed
// and sampled are skipped by their size.  A record that fails to read
// passes its exception on; brushes appended before it stay.  Answers the
// count the stream gave.
SInt16 LoadBrushList(LStream& in, BrushList& list);
