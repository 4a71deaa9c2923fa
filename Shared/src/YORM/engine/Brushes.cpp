/*
 * Restores brush records from a stream into a list of owned objects and writes their fields back.
 * LoadBrushList peeks at each record's header to pick a class, steps back over it, and lets the
 * chosen object read the whole record, header included. Kinds it does not know are stepped over by
 * their stated size. Sampled brushes also unpack a bitmap, so their bounds are checked before
 * memory is taken and each row is checked against its width.
 */
#include "engine/Brushes.h"

#include <algorithm>

#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "foundation/MemoryServices.h"
#include "toolbox/PackBits.h"

namespace {

// The largest bitmap a brush may have: 30000 pixels on a side, as brush
// files hold, so that no record can ask for an outsized allocation.
constexpr SInt32 kMaxBrushSide = 30000;

}  // namespace

void BrushComponent::read(LStream& in) { in >> mKind >> mSize; }

void BrushComponent::write(LStream& out) const { out << mKind << mSize; }

void ComputedBrushComponent::read(LStream& in) {
  BrushComponent::read(in);
  SInt32 unused = 0;
  in >> unused >> mSpacing >> mDiameter >> mRoundness >> mAngle >> mHardness;
}

void ComputedBrushComponent::write(LStream& out) const {
  BrushComponent::write(out);
  // The body is 4 bytes for the zero plus five 16-bit values, 4 + 10 = 14, which is the size the
  // default constructor puts in the header.
  out << SInt32(0) << mSpacing << mDiameter << mRoundness << mAngle << mHardness;
}

// Pairs with the mem::alloc in read; the default deleter would not match that allocator.
void SampledBrushComponent::Free::operator()(unsigned char* p) const { mem::free(p); }

SampledBrushComponent::~SampledBrushComponent() = default;

void SampledBrushComponent::read(LStream& in) {
  BrushComponent::read(in);
  SInt32 unused = 0;
  in >> unused >> mSpacing >> mAntiAlias;
  for (SInt16& v : mShortBounds) in >> v;
  for (SInt32& v : mLongBounds) in >> v;
  in >> mDepth >> mCompression;
  // The bounds come from outside: each side is checked before the bitmap
  // is sized (in 64 bits).
  const SInt64 width = SInt64(mLongBounds[3]) - mLongBounds[1];
  const SInt64 height = SInt64(mLongBounds[2]) - mLongBounds[0];
  // A side of 30000 passes and 30001 is refused. The largest bitmap is then 30000 * 30000 =
  // 900000000 bytes, which still fits the SInt32 casts below.
  if (width < 0 || height < 0 || width > kMaxBrushSide || height > kMaxBrushSide)
    throw CLoggingException("read", "bad brush bounds");
  if (mCompression != 0 && mCompression != 1) throw CLoggingException("read", "unrecognised compression flag");
  // Rounds up to a multiple of 16, so a width of 17 gives 32 and a width of 16 stays 16.
  // RowBytes() must use the same rule, since readers of Bitmap() step by it.
  const SInt64 rowBytes = (width + 15) & ~SInt64(15);
  // Dropped before the early return, so an object read again with empty bounds does not keep its
  // former pixels.
  mBitmap.reset();
  if (width == 0 || height == 0) return;
  // Raw rows must be in the stream before their bitmap is allocated.
  if (mCompression == 0) in.CheckReadable(width * height, "brush bitmap");
  else in.CheckReadable(height * 2, "brush row counts");
  mBitmap.reset(static_cast<unsigned char*>(mem::alloc(SInt32(rowBytes * height))));
  // The stream fills just the first width bytes of a row; this gives the padding after them a
  // defined value.
  std::fill(mBitmap.get(), mBitmap.get() + rowBytes * height, 0);
  if (mCompression == 0) {
    for (SInt64 y = 0; y < height; ++y) in.ReadData(mBitmap.get() + y * rowBytes, SInt32(width));
    return;
  }
  // The packed lengths of all rows stand together ahead of the first row's data, so they have to
  // be read in full first.
  std::vector<UInt16> counts(static_cast<size_t>(height));
  for (UInt16& c : counts) in >> c;
  std::vector<UInt8> packed;
  for (SInt64 y = 0; y < height; ++y) {
    const UInt16 n = counts[size_t(y)];
    in.CheckReadable(n, "brush row");
    packed.resize(n);
    if (n) in.ReadData(packed.data(), n);
    // A row's packed bytes are cut at the row: what would pass its width is
    // refused.
    if (!packbits::Unpack(packed.data(), packed.size(), mBitmap.get() + y * rowBytes, size_t(width)))
      throw CLoggingException("read", "brush row %d does not unpack to its width", int(y));
  }
}

void SampledBrushComponent::write(LStream& out) const {
  BrushComponent::write(out);
  out << SInt32(0) << mSpacing << mAntiAlias;
  for (SInt16 v : mShortBounds) out << v;
  for (SInt32 v : mLongBounds) out << v;
  out << mDepth << mCompression;
}

SInt16 LoadBrushList(LStream& in, BrushList& list) {
  SInt16 version = 0, count = 0;
  in >> version >> count;
  // A negative count runs the loop zero times and is still returned as it was read.
  for (SInt32 i = 0; i < count; ++i) {
    BrushComponent header;
    header.read(in);
    std::unique_ptr<BrushComponent> brush;
    // The type is the low byte of the kind, so a kind of 0x0101 also counts as computed.
    if (header.GetBrushType() == BrushComponent::kComputedBrush) {
      brush = std::make_unique<ComputedBrushComponent>();
    } else if (header.GetBrushType() == BrushComponent::kSampledBrush) {
      brush = std::make_unique<SampledBrushComponent>();
    } else {
      // A negative size would move the marker backwards, to bytes already read.
      if (header.GetSize() < 0) throw CLoggingException("LoadBrushes", "bad brush record size");
      in.CheckReadable(header.GetSize(), "brush record");
      in.SetMarker(header.GetSize(), LStream::kFromMarker);
      continue;
    }
    // Goes back over the header just read, 2 bytes of kind and 4 of size, because the brush's own
    // read begins with it.
    in.SetMarker(-6, LStream::kFromMarker);
    brush->read(in);
    // Appended after a complete read, so a record that throws is destroyed here and never reaches
    // the list.
    list.push_back(std::move(brush));
  }
  return count;
}
