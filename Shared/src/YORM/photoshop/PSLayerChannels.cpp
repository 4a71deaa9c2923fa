// The channel data of layer records: where each channel's pixels lie, and
// their decoding (raw, PackBits, ZIP and ZIP with prediction, 8 and 16
// bits) into a stream, into memory, into tiles and into lines.
#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <vector>

#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "foundation/Utilities.h"
#include "imagefiles/Inflater.h"
#include "photoshop/CLayerInfo.h"
#include "photoshop/CLayeredImageFile.h"
#include "photoshop/PSChannelData.h"
#include "pixels/CTile.h"

namespace {

// The bytes of a channel's data after its compression code (and row
// counts), worked out in 64 bits: a declared length too small to hold them
// gives a negative size, which is refused, never one wrapped into range.
SInt32 ChannelBytesAfter(SInt32 length, SInt64 used) { return SInt32(std::max<SInt64>(SInt64(length) - used, -1)); }

SInt32 TruncSide(double v) {
  if (!(v > 0)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  return SInt32(v);
}

SInt32 TruncCoord(double v) {
  if (v != v) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return SInt32(v);
}

// The most a deflate stream can expand, per byte and for a short stream.
constexpr SInt32 kMaxDeflateRatio = 1032;
constexpr SInt64 kDeflateSlack = 4096;

}  // namespace

channelInfo::channelInfo(SInt16 id, SInt32 length, double width, double height)
    : mWidth(TruncSide(width)), mHeight(TruncSide(height)), mLength(length), mID(id) {}

channelInfo::~channelInfo() = default;

void channelInfo::SetDimensions(double width, double height) {
  if (!(width >= 0) || !(height >= 0)) throw CLoggingException("SetDimensions", "illegal dimension");
  mWidth = TruncSide(width);
  mHeight = TruncSide(height);
}

SInt32 channelInfo::ReadChannelOffsets(LStream& s, const CRect& rect, SInt32 depth) {
  if (depth < 1) throw CLoggingException("ReadChannelOffsets", "channelDepth < 1 (%" PRId32 ")", depth);
  if (depth > 16) throw CLoggingException("ReadChannelOffsets", "channelDepth > 16 (%" PRId32 ")", depth);
  mDepth = depth;
  if (mWidth > kMaxSide || mHeight > kMaxSide)
    throw CLoggingException("ReadChannelOffsets", "channel of %" PRId32 " x %" PRId32 " pixels is beyond the format",
                            mWidth, mHeight);
  SInt16 code = 0;
  s >> code;
  mCompression = code;
  mDataSetSize = 0;
  mRowCounts.clear();
  mRowStarts.clear();
  switch (code) {
    case 1: {
      const SInt32 rows = std::min(TruncSide(rect.Height()), SInt32(kMaxSide));
      if (s.GetEndian() == LStream::kHostEndian)
        throw CLoggingException("ReadChannelOffsets", "does not understand 'native' input stream");
      if (rows > 0) {
        if (SInt64(rows) * 2 > SInt64(s.GetLength()) - s.GetMarker())
          throw CLoggingException("ReadChannelOffsets", "row counts run past the end of the data");
        std::vector<unsigned char> raw(size_t(rows) * 2);
        s.ReadData(raw.data(), rows * 2);
        mRowCounts.reserve(size_t(rows));
        for (SInt32 r = 0; r < rows; ++r) {
          const unsigned char* p = &raw[size_t(r) * 2];
          mRowCounts.push_back(s.GetEndian() == LStream::kBigEndian ? UInt16((p[0] << 8) | p[1])
                                                                     : UInt16((p[1] << 8) | p[0]));
        }
      }
      mDataSetSize = ChannelBytesAfter(mLength, 2 + 2 * SInt64(rows));
      SInt64 at = 0;
      mRowStarts.reserve(mRowCounts.size() + 1);
      for (UInt16 c : mRowCounts) {
        mRowStarts.push_back(at);
        at += c;
      }
      mRowStarts.push_back(at);
      // A PackBits run gives at most 128 bytes for two, so every row needs
      // two bytes per 128 of its width: rows the data cannot describe are
      // refused before anything is decoded for them.
      const SInt64 rowBytes = (SInt64(mWidth) * depth + 7) / 8;
      if (rows > 0 && at < SInt64(rows) * 2 * ((rowBytes + 127) / 128))
        throw CLoggingException("ReadChannelOffsets", "run-length data of %" PRId64 " bytes cannot fill %" PRId32
                                " rows", at, rows);
      break;
    }
    case 0:
      mDataSetSize = ChannelBytesAfter(mLength, 2);
      if (SInt64(mWidth) * mHeight > 0) {
        const SInt64 d = (SInt64(mDataSetSize) * 8) / (SInt64(mWidth) * mHeight);
        if (d < 1)
          throw CLoggingException("ReadChannelOffsets", "mDepth < 1.mDataSetSize = %" PRId32 ".mChannelDataLength = %" PRId32 ".",
                                  mDataSetSize, mLength);
        mDepth = SInt32(std::min<SInt64>(d, 0x7FFFFFFF));
      }
      break;
    case 2:
    case 3: {
      mDataSetSize = ChannelBytesAfter(mLength, 2);
      // Deflate gives at most 1032 bytes for one (runs of 258 bytes coded in
      // two bits), plus a few blocks' worth for a tiny stream.
      const SInt64 bytes = (SInt64(mWidth) * depth + 7) / 8 * mHeight;
      if (bytes > SInt64(kMaxDeflateRatio) * std::max<SInt32>(mDataSetSize, 0) + kDeflateSlack)
        throw CLoggingException("ReadChannelOffsets", "compressed data of %" PRId32 " bytes cannot fill %" PRId32
                                " x %" PRId32 " pixels", mDataSetSize, mWidth, mHeight);
      break;
    }
    default:
      mCompression = 4;
      throw CLoggingException("ReadChannelOffsets", "unexpected compression type for a channel in the document");
  }
  if (mDataSetSize < 0)
    throw CLoggingException("ReadChannelOffsets", "negative data set size (%" PRId32 ")", mDataSetSize);
  mDataOffset = s.GetMarker();
  return 0;
}

// Gives the decoded bytes of one stored row at a time: ((width x depth) + 7)
// / 8 bytes, 16-bit samples big-endian as stored.
class channelInfo::RowDecoder {
public:
  RowDecoder(channelInfo& c, LStream& s) : mC(c), mS(s) {
    if (c.mDataOffset < 0 || c.mCompression < 0)
      throw CLoggingException("ReadRect", "the channel's data has not been located");
    if (c.mDepth != 1 && c.mDepth != 8 && c.mDepth != 16)
      throw CLoggingException("ReadRect", "unsupported channel depth (%" PRId32 ")", c.mDepth);
    mRowBytes = SInt32((SInt64(c.mWidth) * c.mDepth + 7) / 8);
    mRow.assign(size_t(mRowBytes), 0);
    switch (c.mCompression) {
      case 0:
      case 1: break;
      case 2:
      case 3:
        // Every read starts the zlib stream afresh, so that a second read
        // gives the same rows as the first.
        if (c.mInflater) c.mInflater->Reset(c.mDataSetSize, c.mDataOffset);
        else c.mInflater = std::make_unique<Inflater>(&s, c.mDataSetSize, c.mDataOffset);
        break;
      default: throw CLoggingException("ReadRect", "unsupported compression type (unknown) for a channel in the document");
    }
  }

  SInt32 RowBytes() const { return mRowBytes; }

  const unsigned char* Row(SInt32 r) {
    if (r == mCurrent) return mRow.data();
    switch (mC.mCompression) {
      case 0: {
        const SInt64 at = SInt64(r) * mRowBytes;
        if (at + mRowBytes > mC.mDataSetSize)
          throw CLoggingException("ReadRect", "row %" PRId32 " lies beyond the channel's data", r);
        mS.SetMarker(SInt32(mC.mDataOffset + at), LStream::kFromStart);
        mS.ReadData(mRow.data(), mRowBytes);
        break;
      }
      case 1: {
        if (r < 0 || size_t(r) >= mC.mRowCounts.size())
          throw CLoggingException("ReadRect", "row %" PRId32 " has no row count", r);
        const SInt64 start = mC.mRowStarts[size_t(r)];
        const SInt32 k = mC.mRowCounts[size_t(r)];
        if (start + k > mC.mDataSetSize)
          throw CLoggingException("ReadRect", "row %" PRId32 " runs past the channel's data", r);
        mPacked.resize(size_t(k));
        mS.SetMarker(SInt32(mC.mDataOffset + start), LStream::kFromStart);
        if (k > 0) mS.ReadData(mPacked.data(), k);
        std::fill(mRow.begin(), mRow.end(), 0);
        bool corrupt = false;
        psd::DecompressRLE(nullptr, mPacked.data(), mRowBytes, k, mRow.data(), &corrupt);
        if (corrupt) mCorruptRows++;
        break;
      }
      default: {
        if (r < mNext) {
          mC.mInflater->Reset(mC.mDataSetSize, mC.mDataOffset);
          mNext = 0;
        }
        while (mNext <= r) {
          mC.mInflater->Read(mRow.data(), mRowBytes);
          ++mNext;
        }
        if (mC.mCompression == 3) {
          if (mC.mDepth == 8) psd::Convert8BitPrediction(mRow.data(), mRowBytes, 1);
          else if (mC.mDepth == 16) psd::Convert16BitPrediction(mRow.data(), mRowBytes, 1);
        }
        break;
      }
    }
    mCurrent = r;
    return mRow.data();
  }

  SInt32 CorruptRows() const { return mCorruptRows; }

private:
  channelInfo& mC;
  LStream& mS;
  SInt32 mRowBytes = 0;
  std::vector<unsigned char> mRow;
  std::vector<unsigned char> mPacked;
  SInt32 mCurrent = -1;
  SInt32 mNext = 0;
  SInt32 mCorruptRows = 0;
};

template <class Emit>
void channelInfo::Decode(const CLayeredImageFile* file, const CRect& rect, SInt32 rowBytes, SInt32 rows,
                         bool streamMap, Emit&& emit) {
  const SInt32 w = TruncSide(rect.Width()), h = TruncSide(rect.Height());
  if (w < 1 || h < 1 || mWidth < 1 || mHeight < 1 || rows < 1 || rowBytes < 1) return;
  LStream* s = file->GetSourceStream();
  if (!s) throw CLoggingException("ReadRect", "the file has no source stream");
  LStreamMarkSaver saver(s);
  RowDecoder decoder(*this, *s);
  const double f = file->GetScalingFactor();
  const SInt32 sb = mDepth == 16 ? 2 : 1;
  // Samples per stored row (bytes of a 1-bit row).
  const SInt32 samples = mDepth == 1 ? decoder.RowBytes() : mWidth;
  const SInt32 left = TruncCoord(rect.left), top = TruncCoord(rect.top);
  // The stored sample each output column takes, -1 for none.  Sample x goes
  // to column (x * step) >> 16, a later sample taking the place of an
  // earlier one.  Read above the channel's resolution, samples land several
  // columns apart: a column that no sample reaches repeats the one to its
  // left (as the composite's reader does), up to the channel's right edge
  // at that scale.
  const SInt32 fitting = std::max<SInt32>(std::min(w, rowBytes / sb), 0);
  std::vector<SInt32> from(size_t(fitting), -1);
  if (f == 1.0 || mDepth == 1) {
    for (SInt32 x = 0; x < samples; ++x) {
      const SInt64 to = SInt64(x) - (mDepth == 1 ? 0 : left);
      if (to >= 0 && to < fitting) from[size_t(to)] = x;
    }
  } else {
    const SInt64 step = streamMap ? (SInt64(w) * 65536) / mWidth : SInt64(tolong(65536.0 * f));
    // The last sample that lands left of the first column, which that
    // column repeats when no sample of its own reaches it.
    SInt32 carry = -1;
    for (SInt32 x = 0; x < samples; ++x) {
      const SInt64 to = ((SInt64(x) * step) >> 16) - left;
      if (to < 0) carry = x;
      else if (to < fitting) from[size_t(to)] = x;
    }
    // The stream is read whole, so its columns end with the row; a part of
    // a larger area ends where the channel's last sample does.
    const SInt64 end =
        streamMap ? fitting : std::min<SInt64>(fitting, ((SInt64(samples) * step + 0xFFFF) >> 16) - left);
    for (SInt64 x = 0; x < end; ++x) {
      if (from[size_t(x)] < 0) from[size_t(x)] = carry;
      else carry = from[size_t(x)];
    }
  }
  std::vector<unsigned char> out(size_t(rowBytes), 0);
  const SInt32 first = f == 1.0 ? top : TruncCoord(rect.top / f);
  for (SInt32 r = 0; r < rows; ++r) {
    std::fill(out.begin(), out.end(), 0);
    SInt64 source = f == 1.0 ? SInt64(first) + r : SInt64(first) + SInt64(r / f);
    if (f != 1.0) source = std::min<SInt64>(source, mHeight - 1);
    if (source >= 0 && source < mHeight) {
      const unsigned char* row = decoder.Row(SInt32(source));
      for (SInt32 x = 0; x < fitting; ++x) {
        const SInt32 k = from[size_t(x)];
        if (k < 0) continue;
        out[size_t(x) * size_t(sb)] = row[size_t(k) * size_t(sb)];
        if (sb == 2) out[size_t(x) * 2 + 1] = row[size_t(k) * 2 + 1];
      }
    }
    emit(out.data());
  }
  if (decoder.CorruptRows() > 0) LOGPROC("%" PRId32 " PackBits rows were corrupt", decoder.CorruptRows());
}

void channelInfo::ReadRect(const CLayeredImageFile* file, LStream& out, SInt32 position, const CRect& rect,
                           SInt32 rowBytes, SInt32 rows) {
  if (position >= 0) out.SetMarker(position, LStream::kFromStart);
  Decode(file, rect, rowBytes, rows, true, [&](const unsigned char* row) { out.WriteData(row, rowBytes); });
}

void channelInfo::ReadRect(const CLayeredImageFile* file, unsigned char* dst, const CRect& rect, SInt32 rowBytes) {
  SInt32 r = 0;
  Decode(file, rect, rowBytes, TruncSide(rect.Height()), false, [&](const unsigned char* row) {
    std::memcpy(dst + SInt64(r) * rowBytes, row, size_t(rowBytes));
    ++r;
  });
}

void channelInfo::ReadLines(const CLayeredImageFile* file, char* dst, SInt32 rowBytes, SInt32 firstRow,
                            SInt32 endRow, SInt32 sourceRowBytes) {
  if (endRow <= firstRow || mWidth < 1 || mHeight < 1) return;
  LStream* s = file->GetSourceStream();
  LStreamMarkSaver saver(s);
  RowDecoder decoder(*this, *s);
  const SInt32 n = std::min({sourceRowBytes, rowBytes, decoder.RowBytes()});
  for (SInt32 r = firstRow; r < endRow; ++r) {
    char* to = dst + SInt64(r - firstRow) * rowBytes;
    if (r < 0 || r >= mHeight) {
      std::memset(to, 0, size_t(n));
      continue;
    }
    std::memcpy(to, decoder.Row(r), size_t(n));
  }
}

// ---------------------------------------------------------------------------
// Tiles and lines of a layer record

void CLayerInfo::GetTile(const CLayeredImageFile* file, CTile* tile) const {
  const CRect rect = tile->bounds();
  const SInt32 w = TruncSide(rect.Width()), h = TruncSide(rect.Height());
  if (w < 1 || h < 1) return;
  const SInt32 planes = tile->planes();
  unsigned char* buffer = tile->buffer();
  // Every row decoded must lie inside the tile's buffer.
  const SInt64 rowsExtent = SInt64(h) * tile->rowBytes();
  const bool planar = tile->format() == CPixelInfo::kPlanar;
  if (!buffer || tile->rowBytes() < 1 || (planar && (tile->planeBytes() < rowsExtent || SInt64(tile->planeBytes()) * planes > tile->bytes())) ||
      (!planar && (rowsExtent > tile->bytes() || SInt64(w) * tile->colBytes() > tile->rowBytes())))
    throw CLoggingException("GetTile", "the tile's geometry does not hold its rows");
  if (planar) {
    SInt32 p = planes;
    for (const auto& c : mChannels) {
      if (p <= 0) break;
      const SInt32 id = c->GetPhotoshopChannelID();
      if (id == -1) c->ReadRect(file, buffer + SInt64(tile->bytes()) - tile->planeBytes(), rect, tile->rowBytes());
      else if (id >= 0 && id < planes) c->ReadRect(file, buffer + SInt64(id) * tile->planeBytes(), rect, tile->rowBytes());
      --p;
    }
    return;
  }
  const SInt32 C = tile->colBytes();
  std::vector<unsigned char> scratch(size_t(w) * size_t(h));
  SInt32 counter = C;
  for (const auto& c : mChannels) {
    if (counter <= 0) break;
    const SInt32 id = c->GetPhotoshopChannelID();
    SInt32 byte = -1;
    if (id == -1) byte = C - 1;
    else if (id >= 0 && id < C) byte = id;
    if (byte < 0) continue;
    c->ReadRect(file, scratch.data(), rect, w);
    for (SInt32 y = 0; y < h; ++y)
      for (SInt32 x = 0; x < w; ++x)
        buffer[SInt64(y) * tile->rowBytes() + SInt64(x) * C + byte] = scratch[size_t(y) * size_t(w) + size_t(x)];
    --counter;
  }
}

void CLayerInfo::ReadLines(const CLayeredImageFile* file, char* dst, SInt32 rowBytes, SInt32 firstRow,
                           SInt32 endRow, SInt32 firstPlane, SInt32 lastPlane) const {
  const SInt32 W = TruncSide(mBounds.Width());
  size_t next = 0;
  for (SInt32 plane = firstPlane; plane <= lastPlane; ++plane) {
    while (next < mChannels.size() && !mChannels[next]->IsColourChannel()) ++next;
    if (next >= mChannels.size()) throw CLoggingException("ReadLines", "plane index is out of range");
    mChannels[next]->ReadLines(file, dst, rowBytes, firstRow, endRow, W);
    ++next;
    dst += SInt64(endRow - firstRow) * rowBytes;
  }
}
