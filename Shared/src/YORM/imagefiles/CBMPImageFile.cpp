/*
 * Decodes BMP data from a file or from memory into rows of grey levels, palette indexes or
 * interleaved RGB, and writes rows back uncompressed. CBMPImage holds the format logic and works
 * on a stream, pixel description and palette lent by its owner, CBMPImageFile or CBMPEngine, which
 * forward their row calls to it. The owner's header call must come first, because it sets the data
 * offset from which row positions are computed. The row readers are const but move the shared
 * stream, and the run-length decoder also carries its place from band to band.
 */
#include "imagefiles/CBMPImageFile.h"

#include <cinttypes>
#include <cmath>
#include <cstring>

#include "foundation/CException.h"
#include "foundation/CMatrix.h"
#include "imagefiles/RowBandCheck.h"
#include "pixels/CTile.h"

namespace {

// A component of a bit-field pixel widened to 8 bits (its top bits
// repeated below it).
unsigned char MaskedComponent(UInt32 v, UInt32 mask) {
  // The search below needs at least one set bit to stop, so an empty mask gives component 0.
  if (mask == 0) return 0;
  SInt32 shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  // Counts the unbroken ones above the lowest set bit: mask 0xF800 gives shift 11 and 5 bits.
  UInt32 bits = 0;
  while (shift + SInt32(bits) < 32 && ((mask >> (shift + SInt32(bits))) & 1)) ++bits;
  UInt32 c = (v & mask) >> shift;
  // A component of 8 bits or more keeps only its top 8.
  if (bits >= 8) return static_cast<unsigned char>(c >> (bits - 8));
  UInt32 out = 0;
  // Copies of c are appended until 8 bits or more are filled, and the top 8 are kept. For 5 bits
  // and c = 20, two copies make the 10-bit number 660, and 660 >> 2 is 165.
  for (SInt32 filled = 0; filled < 8; filled += SInt32(bits)) out = (out << bits) | c;
  const SInt32 total = ((8 + SInt32(bits) - 1) / SInt32(bits)) * SInt32(bits);
  return static_cast<unsigned char>(out >> (total - 8));
}

}  // namespace

// ---------------------------------------------------------------------------
// CBMPImage

CBMPImage::CBMPImage(LStream& stream, CPixelInfo& info, SPaletteInfo& palette)
    : mStream(&stream),
      mDataOffset(0),
      mFileSize(0),
      mColorCount(0),
      mPixelInfo(&info),
      mPaletteInfo(&palette),
      mHeaderSize(0),
      mWidth(0),
      mHeight(0),
      mBitCount(0),
      mCompression(0),
      mRedMask(0),
      mGreenMask(0),
      mBlueMask(0),
      mFillByte(255),
      mTopDown(false),
      mGrey(true),
      mRLEPosition(0),
      mRLERow(0),
      mRLEEnded(false) {}

CBMPImage::~CBMPImage() = default;

// Stored rows are padded to whole 4-byte words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32
// = 4 words, so 16 bytes.
SInt64 CBMPImage::RowLength() const { return ((SInt64(mBitCount) * mWidth + 31) / 32) * 4; }

void CBMPImage::ReadHeader(SPixelInfo& info) {
  LStream& in = *mStream;
  in.SetEndian(LStream::kLittleEndian);
  // The info header starts at byte 14 of a file but at 0 of a bitmap in memory, so the masks and
  // the table are located relative to this position.
  const SInt32 headerStart = in.GetMarker();
  UInt32 size = 0;
  in >> size;
  if (size < 1 || size > 1000)
    throw CLoggingException("ReadHeader", "bitmap header size (%u byte) for this BMP looks terribly suspect",
                            unsigned(size));
  SInt32 width = 0, height = 0;
  UInt16 planes = 0, bitCount = 0;
  UInt32 compression = 0, sizeImage = 0, clrUsed = 0, clrImportant = 0;
  SInt32 xppm = 0, yppm = 0;
  if (size == 12) {
    // The core header: 16-bit width and height, no compression.
    SInt16 w16 = 0, h16 = 0;
    in >> w16 >> h16 >> planes >> bitCount;
    width = w16;
    height = h16;
  } else {
    if (size < 40) throw CLoggingException("ReadHeader", "bitmap header size (%u byte) for this BMP looks terribly suspect",
                                           unsigned(size));
    in >> width >> height >> planes >> bitCount >> compression >> sizeImage >> xppm >> yppm >> clrUsed >>
        clrImportant;
  }
  (void)sizeImage;
  (void)yppm;
  (void)clrImportant;
  if (width < 1 || width > kMaxWidth)
    throw CLoggingException("ReadHeader", "bitmap width (%d pixels) for this BMP looks terribly suspect", int(width));
  if (planes > 24)
    throw CLoggingException("ReadHeader", "bitmap biPlanes (%d planes) for this BMP looks terribly suspect", int(planes));
  // Widened before the sign is changed, because the lowest 32-bit height has no positive 32-bit
  // counterpart.
  const SInt64 h = height < 0 ? -SInt64(height) : SInt64(height);
  if (h < 1 || h > kMaxHeight)
    throw CLoggingException("ReadHeader", "bitmap height (%" PRId64 " pixels) for this BMP looks terribly suspect",
                            SInt64(h));
  if (bitCount != 1 && bitCount != 2 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
      bitCount != 32) {
    LOGPROC("%s biBitCount (%d bits) for this BMP looks terribly suspect", "ReadHeader", int(bitCount));
    throw CException("unsupported BMP bit count", -50);
  }
  mHeaderSize = SInt32(size);
  mWidth = width;
  mHeight = h;
  mTopDown = height < 0;
  mBitCount = bitCount;
  mCompression = SInt32(compression);
  if (mCompression > 3 || (mCompression == 1 && bitCount != 8) || (mCompression == 2 && bitCount != 4) ||
      (mCompression == 3 && bitCount < 16))
    throw CLoggingException("ReadHeader", "compression %d with %d bits not supported", int(compression),
                            int(bitCount));
  // ReadRLE counts rows from the bottom of the image only, so it has no way to serve such data.
  if ((mCompression == 1 || mCompression == 2) && mTopDown)
    throw CLoggingException("ReadHeader", "run-length data stored top row first");
  const SInt64 rowLength = RowLength();
  // Computed in 64 bits, so an oversized image is refused here instead of wrapping round; both the
  // stored rows and a 3-byte-per-pixel image must stay below 2^31 bytes.
  if (rowLength * h > 0x7FFFFFF0 || SInt64(width) * h * 3 > 0x7FFFFFF0)
    throw CLoggingException("ReadHeader", "image of %d x %" PRId64 " pixels too large", int(width), SInt64(h));

  // Pixels per metre become whole dots per inch. An image of 300 dpi stores 11811, and 11811 *
  // 0.0254 falls just short of 300; this slightly larger factor gives 300.06, which floors to 300.
  // A missing, negative or tiny resolution becomes 72.
  info.dpi = xppm > 0 ? std::floor(xppm * 0.0254054282932) : 72.0;
  if (info.dpi < 1) info.dpi = 72.0;
  info.bounds = CRect(0, 0, double(h), double(width));
  info.loPlane = 0;
  info.whiteIsZero = false;

  mColorCount = SInt32(clrUsed);
  // A count of 0 in a palette image means the full table, 16 entries for 4 bits.
  if (clrUsed == 0 && bitCount <= 8) mColorCount = 1 << bitCount;
  // The limit also covers the optional table of a 16-, 24- or 32-bit image, which no pixel uses
  // but which still moves the packed pixels.
  if (clrUsed > 256) throw CLoggingException("ReadHeader", "colour table of %u entries", unsigned(clrUsed));

  // Bit-field masks lie at offset 40 of the info header: inside the header
  // from the third version on, right after a 40-byte header otherwise.
  SInt32 tableAt = headerStart + SInt32(size);
  if (mCompression == 3) {
    in.SetMarker(headerStart + 40, LStream::kFromStart);
    in >> mRedMask >> mGreenMask >> mBlueMask;
    // Three 4-byte masks after a 40-byte header push the table from 40 to 52; a header of 52 bytes
    // or more already counts them in its size.
    if (size < 52) tableAt = headerStart + 52;
  }
  // Core header entries are blue, green, red; the later headers add a fourth byte.
  const SInt32 entryBytes = size == 12 ? 3 : 4;
  // In a bitmap held in memory the pixels follow the header, the masks and
  // the colour table.
  mPackedDataOffset = tableAt + mColorCount * entryBytes;
  mTable.assign(size_t(mColorCount) * 4, 0);
  mGrey = true;
  if (mColorCount > 0) {
    in.SetMarker(tableAt, LStream::kFromStart);
    for (SInt32 i = 0; i < mColorCount; ++i) {
      unsigned char e[4] = {0, 0, 0, 0};
      in.ReadData(e, entryBytes);
      std::memcpy(&mTable[size_t(i) * 4], e, 4);
      if (!(e[0] == e[1] && e[1] == e[2])) mGrey = false;
    }
  }
  if (bitCount <= 8) {
    SPaletteInfo& p = *mPaletteInfo;
    // All 256 entries are set, since a pixel's index may lie beyond a short table; such a pixel
    // then reads as black. The stored order is blue, green, red, while the palette's is red,
    // green, blue.
    for (SInt32 i = 0; i < 256; ++i) {
      const bool have = i < mColorCount;
      p.mColorTable[0][i] = have ? mTable[size_t(i) * 4 + 2] : 0;
      p.mColorTable[1][i] = have ? mTable[size_t(i) * 4 + 1] : 0;
      p.mColorTable[2][i] = have ? mTable[size_t(i) * 4 + 0] : 0;
    }
    // Palette images whose colours are all grey read as grey levels; the
    // others as indexes into their palette.
    p.mType = mGrey ? 2 : 4;
    info.mode = mGrey ? kImageModeGrayScale : kImageModeIndexedColor;
    info.hiPlane = 0;
    info.colBytes = 1;
    info.rowBytes = width;
    // The width is rounded up to a multiple of 16 here, 100 to 112. Both owners replace the plane
    // size by rowBytes * height once the initialized description turns out planar.
    info.planeBytes = SInt32(((SInt64(width) + 15) & ~SInt64(15)) * h);
  } else {
    info.mode = kImageModeRGBColor;
    info.hiPlane = 2;
    info.colBytes = 3;
    info.rowBytes = width * 3;
    info.planeBytes = 1;
  }
  mFillByte = info.whiteIsZero ? 0 : 255;
  // The stream position needs no reset: with no rows done, decoding has to begin with the bottom
  // band, and that band takes its position from mDataOffset.
  mRLERow = 0;
  mRLEEnded = false;
  mRLECheckpoints.clear();
}

// Seeks separately for each row, so bands can be asked for in any order. Rows are numbered from
// the top, and `step` is the distance in bytes between output rows.
void CBMPImage::ReadUncompressed(unsigned char* data, SInt32 step, SInt32 first, SInt32 end) const {
  LStream& in = *mStream;
  const SInt64 rowLength = RowLength();
  std::vector<unsigned char> row(static_cast<size_t>(rowLength));
  for (SInt32 r = first; r < end; ++r) {
    // In a bottom-up image of 100 rows, row 0 is the stored row 99.
    const SInt64 stored = mTopDown ? r : mHeight - 1 - r;
    in.SetMarker(SInt32(mDataOffset + stored * rowLength), LStream::kFromStart);
    in.ReadData(row.data(), SInt32(rowLength));
    unsigned char* out = data + SInt64(r - first) * step;
    if (mBitCount <= 8) {
      const SInt32 bits = mBitCount;
      const SInt32 perByte = 8 / bits;
      const UInt32 mask = (1u << bits) - 1;
      for (SInt32 x = 0; x < mWidth; ++x) {
        const unsigned char b = row[size_t(x / perByte)];
        // The leftmost pixel lies in the highest bits: with 4 bits, x = 0 shifts by 4 and x = 1 by
        // 0; with 1 bit, x = 0 shifts by 7.
        out[x] = static_cast<unsigned char>((b >> (8 - bits - (x % perByte) * bits)) & mask);
      }
      continue;
    }
    for (SInt32 x = 0; x < mWidth; ++x) {
      unsigned char* o = out + SInt64(x) * 3;
      if (mBitCount == 16) {
        const UInt32 v = UInt32(row[size_t(2 * x)] | row[size_t(2 * x + 1)] << 8);
        if (mCompression == 3) {
          o[0] = MaskedComponent(v, mRedMask);
          o[1] = MaskedComponent(v, mGreenMask);
          o[2] = MaskedComponent(v, mBlueMask);
        } else {
          // Without masks a 16-bit pixel is 5-5-5 with its top bit ignored. Repeating the high
          // bits below makes 31 reach 255 (248 | 7), where a plain shift would stop at 248.
          const UInt32 r5 = (v >> 10) & 31, g5 = (v >> 5) & 31, b5 = v & 31;
          o[0] = static_cast<unsigned char>(r5 << 3 | r5 >> 2);
          o[1] = static_cast<unsigned char>(g5 << 3 | g5 >> 2);
          o[2] = static_cast<unsigned char>(b5 << 3 | b5 >> 2);
        }
      } else {
        const SInt32 n = mBitCount / 8;
        const unsigned char* p = row.data() + SInt64(x) * n;
        if (mCompression == 3) {
          // Bit fields are accepted with 24 bits too, where a fourth byte would belong to the next
          // pixel or lie past the row.
          const UInt32 v = UInt32(p[0]) | UInt32(p[1]) << 8 | UInt32(p[2]) << 16 | (n == 4 ? UInt32(p[3]) << 24 : 0);
          o[0] = MaskedComponent(v, mRedMask);
          o[1] = MaskedComponent(v, mGreenMask);
          o[2] = MaskedComponent(v, mBlueMask);
        } else {
          // Pixels are stored blue, green, red; the fourth byte of a 32-bit pixel is dropped.
          o[0] = p[2];
          o[1] = p[1];
          o[2] = p[0];
        }
      }
    }
  }
}

// Writes one palette index per byte; turning them into grey levels is left to MapGrey. mRLERow
// counts finished rows from the bottom, so the band to decode next is the one with end == mHeight
// - mRLERow: with 100 rows and 30 done, end is 70. The restart and the skipping below bring about
// that state before the first pair is read.
void CBMPImage::ReadRLE(unsigned char* data, SInt32 step, SInt32 first, SInt32 end, bool four) const {
  // Rows come from the bottom of the image up; this band is rows first to
  // end - 1, filled from its bottom row, and must be the next the data holds.
  LStream& in = *mStream;
  // A band already passed (the bottom band among them) starts the decoding
  // again, from the last place known below it: the end of an earlier band,
  // else the bottom of the image.  A band above the next rows: the rows
  // between are decoded and dropped.
  if (SInt64(end) == mHeight || SInt64(end) > mHeight - mRLERow) {
    mRLEPosition = mDataOffset;
    mRLERow = 0;
    mRLEEnded = false;
    // Checkpoints are keyed by rows done, and mHeight - end rows lie below the band. With 100 rows
    // and end 60, a usable checkpoint has at most 40 rows done: among 20, 36 and 64, upper_bound
    // finds 64 and the step back picks 36.
    auto known = mRLECheckpoints.upper_bound(mHeight - end);
    if (known != mRLECheckpoints.begin()) {
      --known;
      mRLERow = known->first;
      mRLEPosition = known->second;
    }
  }
  // Each nested call gets exactly the band that is due, so it goes no deeper, and it advances
  // mRLERow, which ends the loop. Taking at most 64 rows at a time bounds the scratch memory, and
  // the checkpoints left on the way serve later bands.
  while (SInt64(end) < mHeight - mRLERow) {
    const SInt32 bandEnd = SInt32(mHeight - mRLERow);
    const SInt32 bandFirst = std::max<SInt32>(end, bandEnd - 64);
    std::vector<unsigned char> scratch(size_t(mWidth) * size_t(bandEnd - bandFirst));
    ReadRLE(scratch.data(), mWidth, bandFirst, bandEnd, four);
  }
  in.SetMarker(mRLEPosition, LStream::kFromStart);
  // Pixels no run reaches (skipped by a delta, left by an end of line or of
  // the bitmap) take colour 0.
  const unsigned char fill = 0;
  const SInt32 w = mWidth;
  SInt32 row = end - 1;
  SInt32 x = 0;
  auto rowAt = [&](SInt32 r) { return data + SInt64(r - first) * step; };
  // x goes on counting past the right edge while nothing is stored, so an overlong literal is used
  // up without spilling into the next row.
  auto put = [&](unsigned char v) {
    if (x < w) rowAt(row)[x] = v;
    ++x;
  };
  for (SInt32 r = first; r < end; ++r) std::memset(rowAt(r), fill, size_t(w));
  // When an earlier band has met the end of the bitmap, the loop is skipped and this band stays at
  // the fill colour.
  while (row >= first && !mRLEEnded) {
    unsigned char n = 0, v = 0;
    in >> n >> v;
    // Data comes in byte pairs, a count and a value. An RLE4 value holds two alternating pixels,
    // the high half first: count 3 with value 0x3A gives 3, 10, 3.
    if (n > 0) {
      // A run, cut at the row's end.
      for (SInt32 k = 0; k < n && x < w; ++k) put(four ? static_cast<unsigned char>(k & 1 ? v & 15 : v >> 4) : v);
      continue;
    }
    // A count of 0 makes the second byte a code: 0 ends the row, 1 ends the bitmap, 2 is a delta,
    // and 3 or more is the length of a literal.
    if (v == 0) {
      // Only this code moves on to the next row; a run that fills the row exactly still waits for
      // it. The loop therefore stops just behind the band's last end of line, with the stream at
      // the first pair of the next band.
      --row;
      ++mRLERow;
      x = 0;
    } else if (v == 1) {
      mRLEEnded = true;
    } else if (v == 2) {
      unsigned char dx = 0, dy = 0;
      in >> dx >> dy;
      // A delta may only move sideways within its row; one that climbs rows is refused.
      if (dy != 0)
        throw CException(four ? "CBMPImageFile::Unknown RLE4 (Delta)" : "CBMPImageFile::Unknown RLE8 (Delta)", -1);
      for (SInt32 k = 0; k < dx; ++k) put(fill);
    } else {
      // A literal of v pixels, padded to a whole number of 16-bit words.
      const SInt32 bytes = four ? (v + 1) / 2 : v;
      std::vector<unsigned char> lit(static_cast<size_t>(bytes));
      in.ReadData(lit.data(), bytes);
      for (SInt32 k = 0; k < v; ++k)
        put(four ? static_cast<unsigned char>(k & 1 ? lit[size_t(k / 2)] & 15 : lit[size_t(k / 2)] >> 4)
                 : lit[size_t(k)]);
      // Five 4-bit pixels take 3 bytes and therefore one pad byte. Left unread, it would be taken
      // as the next count and put all later pairs out of step.
      if (bytes & 1) {
        unsigned char pad;
        in >> pad;
      }
    }
  }
  // After the end of the bitmap the rows left keep the fill.
  if (mRLEEnded) mRLERow = mHeight - first;
  mRLEPosition = in.GetMarker();
  // No checkpoint is stored once the end of the bitmap is met: a restart clears mRLEEnded and
  // would then decode whatever follows the end code.
  if (!mRLEEnded && row < first) mRLECheckpoints[mRLERow] = mRLEPosition;
}

// Replaces indexes by their grey levels in place, so it must run exactly once, after the rows are
// decoded. Any component of the table would do, since all three are equal when mGrey is set; other
// palettes keep their indexes.
void CBMPImage::MapGrey(unsigned char* data, SInt32 step, SInt32 first, SInt32 end) const {
  if (!mGrey) return;
  const SPaletteInfo& p = *mPaletteInfo;
  for (SInt32 r = first; r < end; ++r) {
    unsigned char* out = data + SInt64(r - first) * step;
    for (SInt32 x = 0; x < mWidth; ++x) out[x] = p.mColorTable[0][out[x]];
  }
}

// The two overloads divide the work by bit count and pass on what belongs to the other, so either
// may be called for any image without the calls going round in a circle. The plane arguments are
// ignored, as a palette image has a single plane.
void CBMPImage::ReadLines(char* data, SInt32 step, SInt32 first, SInt32 end, SInt32, SInt32) const {
  unsigned char* out = reinterpret_cast<unsigned char*>(data);
  if (mBitCount > 8) return ReadLines(data, step, first, end);
  if (mCompression == 1 || mCompression == 2) {
    ReadRLE(out, step, first, end, mCompression == 2);
  } else {
    ReadUncompressed(out, step, first, end);
  }
  MapGrey(out, step, first, end);
}

void CBMPImage::ReadLines(char* data, SInt32 step, SInt32 first, SInt32 end) const {
  if (mBitCount <= 8) return ReadLines(data, step, first, end, 0, 0);
  ReadUncompressed(reinterpret_cast<unsigned char*>(data), step, first, end);
}

void CBMPImage::WriteInfoHeader(LStream& out, SInt32 tableEntries) const {
  const CPixelInfo& info = *mPixelInfo;
  const SInt32 w = info.width(), h = info.height();
  const SInt32 bits = info.mode() == kImageModeBitmap ? 1 : info.mode() == kImageModeRGBColor ? 24 : 8;
  const SInt64 rowLength = ((SInt64(bits) * w + 31) / 32) * 4;
  // 72 dpi is stored as 2835 pixels per metre, which CBMPImage::ReadHeader turns back into 72.
  const SInt32 ppm = SInt32(std::lround(info.dpi() / 0.0254));
  // The height goes out positive, which marks the rows as stored bottom first, the order WriteRows
  // uses.
  out << UInt32(40) << w << h << UInt16(1) << UInt16(bits) << UInt32(0) << UInt32(rowLength * h) << ppm << ppm
      << UInt32(tableEntries) << UInt32(0);
  const SPaletteInfo& p = *mPaletteInfo;
  for (SInt32 i = 0; i < tableEntries; ++i) {
    unsigned char e[4] = {0, 0, 0, 0};
    if (info.mode() == kImageModeBitmap) {
      // White, then black: a set bit is black.
      e[0] = e[1] = e[2] = i == 0 ? 255 : 0;
    } else if (info.mode() == kImageModeGrayScale) {
      e[0] = e[1] = e[2] = static_cast<unsigned char>(i);
    } else {
      e[0] = p.mColorTable[2][i];
      e[1] = p.mColorTable[1][i];
      e[2] = p.mColorTable[0][i];
    }
    out.WriteData(e, 4);
  }
}

// Takes the size and mode from the owner's description, not from a header read earlier, and needs
// the data offset to be set. `step` separates source rows; `planeStep` separates the planes when
// `planar` is true.
void CBMPImage::WriteRows(const char* data, SInt32 step, SInt32 first, SInt32 end, bool planar,
                          SInt64 planeStep) const {
  const CPixelInfo& info = *mPixelInfo;
  const SInt32 w = info.width(), h = info.height();
  const SInt32 bits = info.mode() == kImageModeBitmap ? 1 : info.mode() == kImageModeRGBColor ? 24 : 8;
  const SInt64 rowLength = ((SInt64(bits) * w + 31) / 32) * 4;
  std::vector<unsigned char> row(static_cast<size_t>(rowLength));
  const unsigned char* in = reinterpret_cast<const unsigned char*>(data);
  for (SInt32 r = first; r < end; ++r) {
    // Clearing the buffer leaves the padding at the end of each stored row at 0.
    std::fill(row.begin(), row.end(), 0);
    const unsigned char* src = in + SInt64(r - first) * step;
    if (bits == 1) {
      std::memcpy(row.data(), src, size_t((w + 7) / 8));
    } else if (bits == 8) {
      std::memcpy(row.data(), src, size_t(w));
    } else {
      // Components 0, 1, 2 (red, green, blue) go to bytes 2, 1, 0 of the stored pixel. Interleaved
      // sources advance by the description's colBytes per pixel, while the output always advances
      // by 3.
      for (SInt32 x = 0; x < w; ++x)
        for (SInt32 c = 0; c < 3; ++c)
          row[size_t(SInt64(x) * 3 + 2 - c)] = planar ? src[c * planeStep + x] : src[SInt64(x) * info.colBytes() + c];
    }
    // The top row goes last: of 100 rows, row 0 is written at stored row 99.
    mStream->SetMarker(SInt32(mDataOffset + SInt64(h - 1 - r) * rowLength), LStream::kFromStart);
    mStream->WriteData(row.data(), SInt32(rowLength));
  }
}

// ---------------------------------------------------------------------------
// CBMPImageFile

CBMPImageFile::CBMPImageFile(const CFileSpec& spec)
    : CImageFile(spec), mImage(*mStream, *this, static_cast<SPaletteInfo&>(*this)) {
  // Zeroed so that GetPreferences has defined bytes to write even when no header was read.
  std::memset(mFileHeader, 0, sizeof mFileHeader);
  std::memset(mInfoHeader, 0, sizeof mInfoHeader);
}

CBMPImageFile::CBMPImageFile(LStream* stream)
    : CImageFile(stream), mImage(*stream, *this, static_cast<SPaletteInfo&>(*this)) {
  std::memset(mFileHeader, 0, sizeof mFileHeader);
  std::memset(mInfoHeader, 0, sizeof mInfoHeader);
}

CBMPImageFile::~CBMPImageFile() = default;

void CBMPImageFile::ReadHeader(SPixelInfo& info) {
  LStream& in = *mStream;
  in.SetEndian(LStream::kLittleEndian);
  in.SetMarker(0, LStream::kFromStart);
  in.ReadData(mFileHeader, 14);
  if (mFileHeader[0] != 'B' || mFileHeader[1] != 'M') throw CLoggingException("ReadHeader", "This is not a BMP file");
  // The copy is limited to what the file holds, as a small file with a core header can end before
  // byte 54. It is peeked, not read, because mImage.ReadHeader must find the marker still at byte
  // 14.
  const SInt32 available = std::min<SInt32>(40, in.GetLength() - 14);
  in.PeekData(mInfoHeader, available);
  mImage.ReadHeader(info);
  // A file states where its pixels start, so this offset is used instead of PackedDataOffset,
  // which assumes there is no gap after the table.
  const UInt32 offBits = UInt32(mFileHeader[10]) | UInt32(mFileHeader[11]) << 8 | UInt32(mFileHeader[12]) << 16 |
                         UInt32(mFileHeader[13]) << 24;
  if (offBits > UInt32(in.GetLength())) throw CLoggingException("ReadHeader", "pixel data beyond the end of the file");
  CPixelInfo::Initialize(info);
  // The row readers go by the width and height held in mImage, while callers see those of the
  // description, so the two must agree.
  if (width() != info.width() || height() != info.height())
    throw CLoggingException("ReadHeader", "pixel description refused");
  if (format() == CPixelInfo::kPlanar) mInfo.planeBytes = mInfo.rowBytes * height();
  SetMatrix(CMatrix(double(width()), 0, 0, double(height()), 0, 0));
  mImage.SetDataOffset(SInt32(offBits));
  in.SetMarker(SInt32(offBits), LStream::kFromStart);
}

// Turns the base class's order round: of 5 tiles, tile 0 gets the bounds of band 4, the bottom
// one.
CRect CBMPImageFile::GetTileBounds(SInt32 n) const {
  const SInt32 count = CPixelEngine::GetTileCount();
  return CImageFile::GetTileBounds(count - 1 - n);
}

// The row readers fill whole rows of the image's width whatever the tile's own width, so the tile
// is checked before the base class reads into it.
void CBMPImageFile::GetTile(CTile* tile) const {
  if (tile == nullptr) return;
  imagefiles::CheckWholeRowTile(*this, *tile, "GetTile");
  CImageFile::GetTile(tile);
}

void CBMPImageFile::ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) const {
  mImage.ReadLines(buffer, rowBytes, top, bottom);
}

void CBMPImageFile::ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                              SInt32 lastPlane) const {
  mImage.ReadLines(buffer, rowBytes, top, bottom, firstPlane, lastPlane);
}

// Must run before WriteLines, which needs the stream's length and the data offset set here. Modes
// and depths that cannot be stored are refused before the stream is touched.
void CBMPImageFile::WriteHeader() {
  SInt32 entries = 0;
  switch (mode()) {
    case kImageModeBitmap: entries = 2; break;
    case kImageModeGrayScale:
    case kImageModeIndexedColor: entries = 256; break;
    case kImageModeRGBColor: entries = 0; break;
    default: throw CException("CBMPImageFile::WriteHeader cannot save this mode", -50);
  }
  // Bitmaps must have depth 1 and the other modes depth 8.
  if ((mode() == kImageModeBitmap) != (depth() == 1) || (mode() != kImageModeBitmap && depth() != 8))
    throw CException("CBMPImageFile::WriteHeader cannot save this mode", -50);
  // A set bit is black (the table's second colour).
  mInfo.whiteIsZero = mode() == kImageModeBitmap;
  const SInt32 bits = mode() == kImageModeBitmap ? 1 : mode() == kImageModeRGBColor ? 24 : 8;
  const SInt64 rowLength = ((SInt64(bits) * width() + 31) / 32) * 4;
  // The file header and the info header take 14 + 40 = 54 bytes; with 256 table entries the pixels
  // start at 1078.
  const SInt64 offBits = 54 + SInt64(entries) * 4;
  const SInt64 fileSize = offBits + rowLength * height();
  if (fileSize > 0x7FFFFFFF) throw CException("CBMPImageFile::WriteHeader image too large", -50);
  LStream& out = *mStream;
  out.SetEndian(LStream::kLittleEndian);
  // The full length is set first because rows are stored bottom up, so writing the top row seeks
  // straight to the end of the file.
  out.SetLength(SInt32(fileSize));
  out.SetMarker(0, LStream::kFromStart);
  // Written little-endian, 0x4D42 puts out the bytes 'B' and 'M'.
  out << UInt16(0x4D42) << UInt32(fileSize) << UInt16(0) << UInt16(0) << UInt32(offBits);
  mImage.WriteInfoHeader(out, entries);
  mImage.SetDataOffset(SInt32(offBits));
}

void CBMPImageFile::WriteLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) {
  mImage.WriteRows(buffer, rowBytes, top, bottom, false, 0);
}

// The planes follow one another in the buffer, each holding just this band: 10 rows of 100 bytes
// put them 1000 bytes apart.
void CBMPImageFile::WriteLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32, SInt32) {
  mImage.WriteRows(buffer, rowBytes, top, bottom, true, SInt64(rowBytes) * (bottom - top));
}

// Reads the 54 bytes in the order GetPreferences writes them. Only the held copies change; the
// image's description stays as it was.
void CBMPImageFile::SetPreferences(LStream& in) {
  in.ReadData(mFileHeader, 14);
  in.ReadData(mInfoHeader, 40);
}

void CBMPImageFile::GetPreferences(LStream& out) {
  out.WriteData(mFileHeader, 14);
  out.WriteData(mInfoHeader, 40);
}

// ---------------------------------------------------------------------------
// CBMPEngine

CBMPEngine::CBMPEngine(tagBITMAPINFO* dib, SInt32 bytes)
    : bmpdetail::DIBStream(dib, dib == nullptr ? 0 : std::max<SInt32>(bytes, 0)),
      CImageStream(&mDIB),
      mImage(mDIB, *this, static_cast<SPaletteInfo&>(*this)) {
  // A null bitmap has so far only produced a stream of length 0; it is refused before anything is
  // read from it.
  if (dib == nullptr) throw CLoggingException("CBMPEngine", "no bitmap");
  SPixelInfo info;
  // During construction this reaches the class's own ReadHeader, even if a derived class overrides
  // it.
  ReadHeader(info);
  const PixelMode m = mode();
  if (m != kImageModeGrayScale && m != kImageModeIndexedColor && m != kImageModeRGBColor)
    throw CLoggingException("CBMPEngine", "pixelInfo.mode %d not handled!", int(m));
  // Tiles are whole-width bands of rows, as the row readers make them.
  SetMinimumTileWidth(width());
}

CBMPEngine::~CBMPEngine() = default;

void CBMPEngine::ReadHeader(SPixelInfo& info) {
  mDIB.SetMarker(0, LStream::kFromStart);
  mImage.ReadHeader(info);
  // The pixels of uncompressed rows must lie within the memory; run-length
  // data is checked as it is read.
  const SInt32 offset = mImage.PackedDataOffset();
  const SInt64 stored = mImage.Compression() == 1 || mImage.Compression() == 2
                            ? 0
                            : mImage.RowLength() * SInt64(std::abs(info.bounds.Height()));
  // A 24-bit image of 5 x 10 pixels behind a 40-byte header needs 40 + 16 * 10 = 200 bytes.
  if (offset > mDIB.GetLength() || SInt64(offset) + stored > mDIB.GetLength())
    throw CLoggingException("ReadHeader", "bitmap pixels beyond the end of its memory");
  CPixelInfo::Initialize(info);
  if (format() == CPixelInfo::kPlanar) mInfo.planeBytes = mInfo.rowBytes * height();
  SetMatrix(CMatrix(double(width()), 0, 0, double(height()), 0, 0));
  mImage.SetDataOffset(offset);
  mDIB.SetMarker(offset, LStream::kFromStart);
}

CRect CBMPEngine::GetTileBounds(SInt32 n) const {
  const SInt32 count = CPixelEngine::GetTileCount();
  return CImageStream::GetTileBounds(count - 1 - n);
}

void CBMPEngine::GetTile(CTile* tile) const {
  if (tile == nullptr) return;
  imagefiles::CheckWholeRowTile(*this, *tile, "GetTile");
  CImageStream::GetTile(tile);
}

void CBMPEngine::ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) const {
  mImage.ReadLines(buffer, rowBytes, top, bottom);
}

void CBMPEngine::ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                           SInt32 lastPlane) const {
  mImage.ReadLines(buffer, rowBytes, top, bottom, firstPlane, lastPlane);
}

// WriteRows stores uncompressed bottom-up rows of 8 or 24 bits, chosen by mode alone. A 4-bit
// palette image or a 16-bit RGB image has the same modes but other row lengths, so the stored
// layout has to be compared too.
bool CBMPEngine::Writable() const {
  if (mImage.Compression() != 0 || mImage.TopDown()) return false;
  if (mode() == kImageModeRGBColor) return mImage.BitCount() == 24;
  if (mImage.BitCount() != 8) return false;
  if (mode() == kImageModeIndexedColor) return true;
  // Grey levels go back as indexes only where the table is the ramp.
  const SPaletteInfo& p = *this;
  // Reading replaced each index by its level; writing levels back as indexes is right only if
  // entry i holds level i for all 256.
  if (mImage.ColorCount() != 256) return false;
  for (SInt32 i = 0; i < 256; ++i)
    if (p.mColorTable[0][i] != i) return false;
  return true;
}

void CBMPEngine::SetTileContent(CTile& tile) {
  const SInt32 tileWidth = tolong(tile.bounds().Width());
  if (tileWidth != width()) throw CLoggingException("SetTileContent", "Incorrect pixel width [%d]", int(tileWidth));
  if (tile.format() != format() || tile.planes() != planes() || tile.depth() != depth() || !Writable())
    throw CLoggingException("SetTileContent", "Cannot write tile with requested format");
  const CRect b = tile.bounds();
  // The tile's rows must be at least as long as the image's, since WriteRows copies full rows from
  // them, and the band must lie within the image because row numbers turn directly into stream
  // positions.
  if (b.top < 0 || b.bottom > height() || tile.rowBytes() < mInfo.rowBytes)
    throw CLoggingException("SetTileContent", "Cannot write tile with requested format");
  WriteLines(reinterpret_cast<char*>(tile.buffer()), tile.rowBytes(), tolong(b.top), tolong(b.bottom));
}

void CBMPEngine::WriteLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) {
  mImage.WriteRows(buffer, rowBytes, top, bottom, false, 0);
}

void CBMPEngine::WriteLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32, SInt32) {
  mImage.WriteRows(buffer, rowBytes, top, bottom, false, 0);
}
