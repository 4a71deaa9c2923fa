/*
 * Presents a rectangle of one channel as a flat run of bytes that can only be read. The
 * constructor fixes whole-pixel edges, a row length and a total length; ReadData then turns each
 * marker position back into a channel row and byte. Both mutating calls throw, so the content
 * changes only when the channel itself does.
 */
#include "channels/SChannelCacheStream.h"

#include <algorithm>
#include <cstring>

#include "channels/ChannelStoreSupport.h"
#include "channels/SChannelCacheInfo.h"
#include "foundation/Utilities.h"

using channelstore::FloorDiv;

SChannelCacheStream::SChannelCacheStream(const SChannelCacheInfo* channel, const CRect& rect, SInt32 rowBytes,
                                         unsigned char option)
    : LStream(LStream::kHostEndian),
      mChannel(channel),
      mOption(option),
      mRect(rect),
      mTop(tolong(rect.top)),
      mLeft(tolong(rect.left)),
      mBottom(tolong(rect.bottom)),
      mRight(tolong(rect.right)),
      mRowBytes(rowBytes) {
  const SInt32 depth = channel ? channel->Depth() : 8;
  if (mRowBytes <= 0) {
    // Bits are rounded up to whole bytes: 10 columns at depth 1 give (10 + 7) / 8 = 2. An inverted
    // rectangle counts as zero columns.
    const SInt64 packed = (std::max<SInt64>(SInt64(mRight) - mLeft, 0) * depth + 7) / 8;
    mRowBytes = SInt32(std::min<SInt64>(packed, 0x7FFFFFFF));
  }
  const SInt64 rows = std::max<SInt64>(SInt64(mBottom) - mTop, 0);
  mLength = SInt32(std::min<SInt64>(rows * mRowBytes, 0x7FFFFFFF));
}

SChannelCacheStream::~SChannelCacheStream() = default;

void SChannelCacheStream::WriteData(const void*, SInt32 count) {
  throw LStream::WriteDataException("This stream is write-protected", count, 0, 0);
}

void SChannelCacheStream::SetLength(SInt32 length) {
  throw LStream::WriteDataException("This stream is write-protected", length, 0, 0);
}

void SChannelCacheStream::ReadData(void* buffer, SInt32 count) {
  if (count < 1) return;
  const SInt32 available = mLength - mMarker;
  if (count > available || !buffer) {
    throw LStream::ReadDataException("SChannelCacheStream::ReadData() failed.", count, available, 0);
  }
  auto* out = static_cast<unsigned char*>(buffer);
  // Zeroing first lets the loop skip whatever lies outside the channel.
  std::memset(out, 0, size_t(count));
  if (mChannel && mRowBytes > 0) {
    mChannel->UnVirtualise(SChannelCacheInfo::kUnVirtualiseSystemMemory);
    const SInt64 channelRowBytes = mChannel->Rowbytes();
    // Rounding down matters left of the channel: column -3 at depth 1 belongs to byte -1, not byte
    // 0.
    const SInt64 firstByte = FloorDiv(SInt64(mLeft) * mChannel->Depth(), 8);
    SInt64 position = mMarker;
    const SInt64 end = position + count;
    while (position < end) {
      const SInt64 row = mTop + position / mRowBytes;
      const SInt64 column = position % mRowBytes;
      const SInt64 segment = std::min<SInt64>(mRowBytes - column, end - position);
      // The part of this row segment that lies inside the channel.
      const SInt64 from = std::max<SInt64>(firstByte + column, 0);
      const SInt64 to = std::min<SInt64>(firstByte + column + segment, channelRowBytes);
      if (row >= 0 && row < mChannel->Height() && to > from) {
        // With firstByte -2 and column 0, `from` is 0, so the copy starts 2 bytes into the
        // segment.
        unsigned char* dst = out + (position - mMarker) + (from - (firstByte + column));
        mChannel->ReadChannelBytes(SInt32(row * channelRowBytes + from), SInt32(to - from), dst);
      }
      position += segment;
    }
  }
  // Reached only if nothing threw, so a failed read leaves the marker in place.
  mMarker += count;
}
