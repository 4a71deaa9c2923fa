/*
 * Writes a pixel engine's image as a QuickDraw picture: a header, one record per image row and an
 * end opcode. A PictLayout settles depth, row bytes and packing first, and PictWriter follows it
 * for the header and the tiles alike, so both must come from the same layout. Bytes pass through a
 * sink, either a fixed buffer that throws when full or a handle that grows. GetPicture tries the
 * buffer first and then the handle, while the block functions write header and tiles in separate
 * calls. Tiles span the full width and must be written in image order.
 */
#include "display/PictWriter.h"

#include <algorithm>
#include <cstring>

#include "display/DisplayConversions.h"
#include "display/PictPackers.h"
#include "foundation/CException.h"
#include "foundation/CRegion.h"
#include "foundation/Utilities.h"
#include "pixels/CTile.h"
#include "pixels/PICTParamBlock.h"
#include "pixels/PictureSizing.h"
#include "pixels/ColorDither.h"
#include "pixels/ColorTransform.h"
#include "toolbox/Memory.h"
#include "toolbox/QDPictures.h"
#include "toolbox/QDText.h"
#include "toolbox/Quickdraw.h"

namespace display {

namespace {

constexpr const char* kTooWide = "CPixelEngine::GetPicture cannot make a QuickDraw picture this wide.";
constexpr SInt32 kLargestCoordinate = 32767;
constexpr SInt32 kMaxRowBytes = 16383;
// The comment's length word holds the profile size plus 4, so this limit keeps it at 32767 or
// less.
constexpr SInt32 kLargestProfileInComments = 32763;

bool IsColourMode(PixelMode m) {
  return m == kImageModeRGBColor || m == kImageModeCMYKColor || m == kImageModeMultichannel ||
         m == kImageModeLabColor || m == kImageModeRGB48;
}

bool IsGreyMode(PixelMode m) { return m == kImageModeGrayScale || m == kImageModeGray16; }

// Grey counts only when it has a single plane; indexed and multitone engines count whatever extra
// planes they carry.
bool IsOneChannelKind(const CPixelEngine& e) {
  return e.mode() == kImageModeIndexedColor || e.mode() == kImageModeMultitone ||
         (IsGreyMode(e.mode()) && e.planes() == 1);
}

// The sample is read as a host-order word, so the shift finds the high byte on either byte order.
// Low bits are dropped, not rounded: 0x12FF gives 0x12.
inline unsigned char High(const unsigned char* sample16) {
  UInt16 v;
  std::memcpy(&v, sample16, 2);
  return static_cast<unsigned char>(v >> 8);
}

// The sample of a tile as an 8-bit value (16-bit samples by their high byte).
inline unsigned char Sample8(const unsigned char* p, bool sixteen) { return sixteen ? High(p) : *p; }

// Keeps the top five bits of each component: 200, 100, 50 become 25, 12, 6 and pack to 0x6586.
inline UInt16 X555(UInt32 r, UInt32 g, UInt32 b) {
  return static_cast<UInt16>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

// The order is top, left, bottom, right. Only the low 16 bits of each coordinate are written.
void PutRect(PictSink& sink, SInt32 top, SInt32 left, SInt32 bottom, SInt32 right) {
  sink.Word(UInt32(top) & 0xFFFF);
  sink.Word(UInt32(left) & 0xFFFF);
  sink.Word(UInt32(bottom) & 0xFFFF);
  sink.Word(UInt32(right) & 0xFFFF);
}

// dpi as 16.16 fixed point.
UInt32 FixedDpi(double dpi) { return UInt32(SInt64(dpi * 65536.0)); }

}  // namespace

// ---- Sinks ----

void PictBufferSink::Put(const void* bytes, SInt32 n) {
  if (n <= 0) return;
  // The comparison uses the room left, so no pointer beyond the end is formed. A write that does
  // not fit copies nothing, which leaves Size at the last complete write.
  if (n > mEnd - mPos) throw PictBufferFull{};
  std::memcpy(mPos, bytes, size_t(n));
  mPos += n;
}

// The handle's present size counts as capacity, but writing starts at offset 0 and replaces what
// it held.
PictHandleSink::PictHandleSink(Handle handle) : mHandle(handle), mSize(0), mCapacity(0) {
  mCapacity = SInt32(GetHandleSize(handle));
  mSize = 0;
}

void PictHandleSink::Put(const void* bytes, SInt32 n) {
  if (n <= 0) return;
  // The sum is taken in 64 bits. Growth happens only while the capacity is below this limit, so
  // adding half the capacity again stays within 32 bits.
  if (SInt64(mSize) + n > INT32_MAX / 2) throw CException("picture too large", -108);
  if (mSize + n > mCapacity) {
    // Growing by half keeps the number of resizes low over many small writes. With a capacity of
    // 8000 and 8100 bytes needed, the handle goes to 12000.
    SInt32 grown = std::max<SInt32>(mSize + n, mCapacity < 4096 ? 4096 : mCapacity + mCapacity / 2);
    SetHandleSize(mHandle, grown);
    if (MemError() != noErr) {
      // When the generous size is refused, the exact size may still fit, so it is tried before
      // giving up.
      grown = mSize + n;
      SetHandleSize(mHandle, grown);
      if (MemError() != noErr) throw CException("Insufficient memory to write the picture.", MemError());
    }
    mCapacity = grown;
  }
  // The handle is dereferenced anew for each copy, because a resize can move its block.
  std::memcpy(*mHandle + mSize, bytes, size_t(n));
  mSize += n;
}

SInt32 DeclaredRowBytes(SInt32 width, SInt32 pixelSize) {
  // One-bit rows round up to four bytes, so 33 pixels take 8. Eight-bit rows do too, so 5 pixels
  // take 8, but 4-bit rows only round to a whole byte, so 5 pixels take 3.
  switch (pixelSize) {
    case 1:
      return ((width + 31) >> 3) & ~3;
    case 4:
      return (width + 1) >> 1;
    case 8:
      return (width + 3) & ~3;
    case 16:
      return 2 * width;
    default:
      return 4 * width;
  }
}

// ---- The writer ----

PictWriter::PictWriter(const CPixelEngine& engine, const PictLayout& layout, ColorDither* dither)
    : mEngine(engine), mLayout(layout), mDither(dither), mGreyTable(false) {
  const SInt32 w = mLayout.width;
  // Room for three component rows side by side, or for a row padded to its declared length,
  // whichever is longer.
  mRow.assign(size_t(std::max<SInt32>(3 * w, mLayout.rowBytes)) + 4, 0);
  // Sized by the packer's worst case, because the packers do not check their output. Four bytes
  // per pixel covers the three planes with their count field as well as packed words.
  mPack.assign(size_t(PackBytesBound(std::max<SInt32>(4 * w, mLayout.rowBytes))) + 8, 0);
  mWords.assign(size_t(w) + 1, 0);
  if (mLayout.indexed) {
    const bool ditherTable = mLayout.depth == 8 && IsColourMode(engine.mode()) && !mLayout.singleChannel;
    const bool paletteTable = engine.mode() == kImageModeIndexedColor && (engine.visibleChannels() & 0x80000000u);
    // Grey is the table left when neither the dither's nor the palette applies. The flag also
    // makes IndexOf invert samples, so the table and the row data have to agree on it.
    mGreyTable = !ditherTable && !paletteTable;
    // Refusing here lets the later code call the dither without a null check.
    if (ditherTable && !mDither) {
      throw CException("An 8-bit colour picture needs a dither.", 0);
    }
  }
}

PictWriter::~PictWriter() = default;

void PictWriter::WriteProfileComments(PictSink& sink) {
  if (!IsGreyMode(mEngine.mode())) return;
  const ColorTransform* cmm = mEngine.GetCMM();
  if (!cmm || !cmm->HasProfile()) return;
  const SInt32 size = cmm->GetProfileSize();
  // A profile too long for one comment is left out altogether, and the picture is still written
  // without it.
  if (size <= 0 || size > kLargestProfileInComments) return;
  sink.Word(0x00A1);
  sink.Word(0x00E0);
  // The length covers the long that follows and the profile bytes, but not the pad byte: a 3-byte
  // profile states 7 and is then padded.
  sink.Word(UInt32(size + 4));
  sink.Long(0);  // begin profile
  sink.Put(cmm->GetProfile(), size);
  // Opcodes of a version 2 picture start on even offsets.
  if (size & 1) sink.Byte(0);
  sink.Word(0x00A1);
  sink.Word(0x00E0);
  sink.Word(4);
  sink.Long(2);  // end of profile
}

void PictWriter::WriteColourTable(PictSink& sink) {
  sink.Long(0);  // seed
  sink.Word(0);  // flags
  const bool paletteTable =
      mEngine.mode() == kImageModeIndexedColor && (mEngine.visibleChannels() & 0x80000000u);
  if (!mGreyTable && !paletteTable) {
    // The count word is one less than the number of entries.
    sink.Word(255);
    std::vector<unsigned char> table(256 * 8 + 16, 0);
    unsigned char* end = mDither->WriteMac256Clut(table.data());
    const SInt64 n = end - table.data();
    // The count word already promises 256 entries of 8 bytes, so any other length would put the
    // reader out of step with the rest of the picture.
    if (n != 256 * 8) throw CException("The dither's colour table is not 256 entries.", 0);
    // The dither lays its entries out big-endian, as the picture holds them.
    for (SInt64 k = 0; k < n; k += 2) sink.Word(UInt16((UInt16(table[size_t(k)]) << 8) | table[size_t(k) + 1]));
    return;
  }
  if (paletteTable) {
    sink.Word(255);
    for (UInt32 i = 0; i < 256; ++i) {
      sink.Word(i);
      // Multiplying by 257 repeats the byte in both halves of the word, so 0x80 becomes 0x8080 and
      // 255 becomes the full 65535.
      for (int c = 0; c < 3; ++c) sink.Word(UInt32(mEngine.mColorTable[c][i]) * 257);
    }
    return;
  }
  const UInt32 entries = mLayout.depth == 4 ? 16 : 256;
  sink.Word(entries - 1);
  for (UInt32 i = 0; i < entries; ++i) {
    // The ramp mirrors IndexOf. At 256 entries, sample 200 gets index 55, whose grey is 200 again.
    // At 16 entries the index keeps only its high four bits, 3, whose grey is 255 - 48 = 207.
    const UInt32 grey = entries == 16 ? (255 - 16 * i) * 257 : (255 - i) * 257;
    sink.Word(i);
    sink.Word(grey);
    sink.Word(grey);
    sink.Word(grey);
  }
}

void PictWriter::WriteHeader(PictSink& sink) {
  const SInt32 w = mLayout.width, h = mLayout.height;
  const double dpi = mLayout.dpi;
  sink.Word(0);  // size, stored at the end
  // The frame is in 72nds of an inch: 600 pixels at 300 dpi give 144. The division needs a dpi
  // above zero, which GetPicture and BlockLayout check before a writer exists.
  PutRect(sink, 0, 0, tolong(double(SInt64(h) * 72) / dpi), tolong(double(SInt64(w) * 72) / dpi));
  const bool mask = mLayout.maskRegion != nullptr;
  Handle maskData = nullptr;
  if (mask) {
    maskData = NewHandle(0);
    // The region is flattened to plain bytes before the pixel record begins; tail appends them
    // after the transfer mode.
    if (!maskData || RgnToHandle(*mLayout.maskRegion, maskData) != noErr) {
      if (maskData) DisposeHandle(maskData);
      throw CException("Insufficient memory to write the picture.", -108);
    }
  }
  // Frees the flattened region on each way out, including a sink that throws because it is full.
  struct Guard {
    Handle h;
    ~Guard() {
      if (h) DisposeHandle(h);
    }
  } guard{maskData};
  // Ends each form of pixel record. The opcode's mask variant and the region bytes written here go
  // together, as both depend on the layout's mask region.
  auto tail = [&] {
    PutRect(sink, 0, 0, h, w);  // source
    PutRect(sink, 0, 0, h, w);  // destination
    sink.Word(UInt32(UInt16(mLayout.transferMode)));
    if (maskData) {
      // The lock keeps the block in place while its address is in use, since a growing sink may
      // resize its own handle during the write.
      HLock(maskData);
      sink.Put(*maskData, SInt32(GetHandleSize(maskData)));
      HUnlock(maskData);
    }
  };
  // This form has one-byte opcodes and writes no resolution; MakeLayout chooses it only for
  // bitmaps at exactly 72 dpi.
  if (mLayout.version1) {
    sink.Byte(0x11);
    sink.Byte(0x01);
    sink.Byte(0x00);  // no-operation before the clip
    sink.Byte(0x01);
    sink.Word(10);
    PutRect(sink, 0, 0, h, w);
    // Rows under 8 bytes use the unpacked opcodes, longer ones the packed opcodes. PackedRow tests
    // the same limit, and the two must change together or a reader would take pixels for counts.
    sink.Byte(mLayout.rowBytes < 8 ? (mask ? 0x91 : 0x90) : (mask ? 0x99 : 0x98));
    sink.Word(UInt32(mLayout.rowBytes));
    PutRect(sink, 0, 0, h, w);
    tail();
    return;
  }
  sink.Word(0x0011);
  sink.Word(0x02FF);
  sink.Word(0x0C00);
  sink.Word(0xFFFE);
  sink.Word(0);
  // Resolution goes out as 16.16 fixed point, so 72 dpi is written as 0x00480000.
  sink.Long(FixedDpi(dpi));
  sink.Long(FixedDpi(dpi));
  PutRect(sink, 0, 0, h, w);
  sink.Long(0);
  WriteProfileComments(sink);
  sink.Word(0x0001);
  sink.Word(10);
  PutRect(sink, 0, 0, h, w);
  // A bitmap at another resolution keeps the plain bit map record: no high bit in the row bytes,
  // no pixel fields and no colour table.
  if (mLayout.depth == 1) {
    sink.Word(mLayout.rowBytes < 8 ? (mask ? 0x91 : 0x90) : (mask ? 0x99 : 0x98));
    sink.Word(UInt32(mLayout.rowBytes));
    PutRect(sink, 0, 0, h, w);
    tail();
    return;
  }
  if (mLayout.indexed) {
    const UInt32 pixelSize = mLayout.depth == 4 ? 4 : 8;
    sink.Word(mLayout.rowBytes < 8 ? (mask ? 0x91 : 0x90) : (mask ? 0x99 : 0x98));
    // The high bit tells QuickDraw that a pixel map follows rather than a bit map, so 100 row
    // bytes are written as 0x8064.
    sink.Word(UInt32(mLayout.rowBytes) | 0x8000);
    PutRect(sink, 0, 0, h, w);
    sink.Word(0);  // version
    sink.Word(0);  // pack type
    sink.Long(0);  // pack size
    sink.Long(FixedDpi(dpi));
    sink.Long(FixedDpi(dpi));
    sink.Word(0);  // pixel type
    sink.Word(pixelSize);
    sink.Word(1);
    sink.Word(pixelSize);
    sink.Long(0);
    sink.Long(0);
    sink.Long(0);
    WriteColourTable(sink);
    tail();
    return;
  }
  // Direct pixels carry no colour table. The pack type written below tells a reader how WordRow or
  // DirectRow32 laid out the rows.
  sink.Word(mask ? 0x009B : 0x009A);
  sink.Long(0x000000FF);
  sink.Word(UInt32(mLayout.rowBytes) | 0x8000);
  PutRect(sink, 0, 0, h, w);
  sink.Word(0);
  sink.Word(UInt32(mLayout.packType));
  sink.Long(0);
  sink.Long(FixedDpi(dpi));
  sink.Long(FixedDpi(dpi));
  sink.Word(RGBDirect);
  sink.Word(UInt32(mLayout.depth));
  sink.Word(3);
  // Three components of 5 bits fill a 16-bit pixel with one bit spare; at 32 bits each component
  // has 8.
  sink.Word(mLayout.depth == 16 ? 5 : 8);
  sink.Long(0);
  sink.Long(0);
  sink.Long(0);
  tail();
}

void PictWriter::WriteEnd(PictSink& sink) {
  // Packed rows can leave the total at an odd size, and the end opcode must start on an even
  // offset. In the one-byte form, its leading zero reads as a no-operation.
  if (sink.Size() & 1) sink.Byte(0);
  sink.Word(0x00FF);
}

void PictWriter::Count(PictSink& sink, SInt32 n) {
  // The limit is the same as in pack3bits, and a reader applies it to the declared row bytes. One
  // byte is enough below it: 250 bytes pack to at most 252.
  if (mLayout.rowBytes <= 250) {
    sink.Byte(UInt32(n));
  } else {
    sink.Word(UInt32(n));
  }
}

void PictWriter::PackedRow(PictSink& sink, const unsigned char* bytes, SInt32 n) {
  // Rows are filled with zero bytes up to the declared row bytes, so that
  // every reader finds whole rows.
  const SInt32 D = mLayout.rowBytes;
  // Most callers build their row in mRow itself, where memcpy onto the same bytes would not be
  // allowed.
  if (bytes != mRow.data()) std::memcpy(mRow.data(), bytes, size_t(n));
  if (n < D) std::memset(mRow.data() + n, 0, size_t(D - n));
  const SInt32 len = std::max(n, D);
  // Short rows go out raw with no count, matching the unpacked opcode from WriteHeader.
  if (D < 8) {
    sink.Put(mRow.data(), D);
    return;
  }
  const SInt32 packed = packbytes(mRow.data(), mPack.data(), len);
  Count(sink, packed);
  sink.Put(mPack.data(), packed);
}

void PictWriter::WordRow(PictSink& sink, const UInt16* words, SInt32 n) {
  // Pack type 3 puts a count before each row. The plain form has none and is used at 16 bits for
  // widths up to 3, where a row is under 8 bytes.
  if (mLayout.packType == 3) {
    const SInt32 packed = packtype2(words, mPack.data(), n);
    Count(sink, packed);
    sink.Put(mPack.data(), packed);
    return;
  }
  for (SInt32 i = 0; i < n; ++i) sink.Word(words[i]);
}

// Expects w reds, w greens and w blues one after another, with no gaps between the planes.
void PictWriter::DirectRow32(PictSink& sink, const unsigned char* planarRow, SInt32 w) {
  if (mLayout.packType == 4) {
    // pack3bits writes the count itself, so Count must not be called for these rows.
    const SInt32 size = pack3bits(planarRow, mPack.data(), w, mLayout.rowBytes, w);
    sink.Put(mPack.data(), size);
    return;
  }
  for (SInt32 i = 0; i < w; ++i) {
    // Unpacked pixels have a leading zero byte before red, green and blue. MakeLayout asks for
    // this only when the image is one pixel wide.
    const unsigned char px[4] = {0, planarRow[i], planarRow[w + i], planarRow[2 * w + i]};
    sink.Put(px, 4);
  }
}

unsigned char PictWriter::IndexOf(unsigned char sample) const {
  // The grey ramp of the table runs from white to black.
  return mGreyTable ? static_cast<unsigned char>(255 - sample) : sample;
}

void PictWriter::WritePlanarRGBRows(PictSink& sink, const CTile& tile, const unsigned char* red,
                                    SInt32 pitch, SInt32 planeSize) {
  const SInt32 w = tile.width(), h = tile.height();
  // The dither is given image coordinates, so a pattern that depends on position does not start
  // afresh at each tile.
  const SInt32 x0 = tolong(tile.bounds().left), y0 = tolong(tile.bounds().top);
  for (SInt32 j = 0; j < h; ++j) {
    const unsigned char* r = red + SInt64(j) * pitch;
    const unsigned char* g = r + planeSize;
    const unsigned char* b = r + 2 * SInt64(planeSize);
    if (mLayout.depth == 8) {
      unsigned char* idx = mRow.data();
      for (SInt32 i = 0; i < w; ++i) idx[i] = static_cast<unsigned char>(mDither->Dither(x0 + i, y0 + j, r[i], g[i], b[i]));
      PackedRow(sink, idx, w);
    } else if (mLayout.depth == 16) {
      for (SInt32 i = 0; i < w; ++i) mWords[size_t(i)] = X555(r[i], g[i], b[i]);
      WordRow(sink, mWords.data(), w);
    } else {
      // The source planes may be padded or far apart, while DirectRow32 needs them exactly w bytes
      // apart, so the three rows are gathered first.
      unsigned char* row = mRow.data();
      std::memcpy(row, r, size_t(w));
      std::memcpy(row + w, g, size_t(w));
      std::memcpy(row + 2 * w, b, size_t(w));
      DirectRow32(sink, row, w);
    }
  }
}

void PictWriter::Write1BitTile(PictSink& sink, const CTile& tile) {
  const SInt32 w = tile.width(), h = tile.height();
  const SInt32 bytes = (w + 7) / 8;
  // When the channel is hidden the rows stay zero, which comes out as white.
  const bool visible = (mEngine.visibleChannels() & 0x80000000u) != 0;
  // Set bits are black in a picture; the engine's bits are inverted when
  // its white is not zero, as the screen shows them.
  const bool invert = !mEngine.whiteIsZero();
  // A separate row is used, and PackedRow copies it into mRow before padding and packing.
  std::vector<unsigned char> row(size_t(std::max(bytes, mLayout.rowBytes)), 0);
  for (SInt32 j = 0; j < h; ++j) {
    std::fill(row.begin(), row.end(), 0);
    if (visible) {
      const unsigned char* s = tile.buffer() + SInt64(j) * tile.rowBytes();
      for (SInt32 i = 0; i < bytes; ++i) row[size_t(i)] = invert ? static_cast<unsigned char>(~s[i]) : s[i];
      // Bits past the width stay clear (white).
      if (w & 7) row[size_t(bytes - 1)] &= static_cast<unsigned char>(0xFF00 >> (w & 7));
    }
    PackedRow(sink, row.data(), bytes);
  }
}

// Takes any single plane, whether it lies in the tile or in a converted buffer: the strides say
// how to step through it, and plane points at the first pixel.
void PictWriter::WriteSingleChannelRows(PictSink& sink, const CTile& tile, const unsigned char* plane,
                                        SInt32 rowBytes, SInt32 colBytes, bool sixteen) {
  const SInt32 w = tile.width(), h = tile.height();
  for (SInt32 j = 0; j < h; ++j) {
    const unsigned char* s = plane + SInt64(j) * rowBytes;
    unsigned char* row = mRow.data();
    if (mLayout.depth == 4) {
      const SInt32 n = (w + 1) / 2;
      for (SInt32 i = 0; i < n; ++i) {
        const unsigned char a = IndexOf(Sample8(s + SInt64(2 * i) * colBytes, sixteen));
        // The left pixel fills the high half of the byte. Grey samples 200 and 40 have indexes
        // 0x37 and 0xD7 and make 0x3D. An odd width leaves the last low half at 0.
        const unsigned char b = 2 * i + 1 < w ? IndexOf(Sample8(s + SInt64(2 * i + 1) * colBytes, sixteen)) : 0;
        row[i] = static_cast<unsigned char>((a & 0xF0) | (b >> 4));
      }
      PackedRow(sink, row, n);
    } else {
      for (SInt32 i = 0; i < w; ++i) row[i] = IndexOf(Sample8(s + SInt64(i) * colBytes, sixteen));
      PackedRow(sink, row, w);
    }
  }
}

void PictWriter::WriteOneChannelTile(PictSink& sink, CTile& tile) {
  const SInt32 w = tile.width(), h = tile.height();
  const UInt32 mask = mEngine.visibleChannels();
  const bool sixteen = tile.depth() == 16;
  if (mLayout.indexed) {
    // The first visible plane.
    const unsigned char* plane = tile.buffer();
    // The highest mask bit stands for plane 0. A mask of 0x40000000 shifts once and so moves one
    // plane ahead.
    UInt32 m = mask;
    while (m != 0 && !(m & 0x80000000u)) {
      plane += tile.planeBytes();
      m <<= 1;
    }
    WriteSingleChannelRows(sink, tile, plane, tile.rowBytes(), tile.colBytes(), sixteen);
    return;
  }
  // As RGB: the first channel's colour (palette or grey), white when it is
  // hidden, then the visible extra channels.
  const bool first = (mask & 0x80000000u) != 0;
  const bool palette = mEngine.mode() == kImageModeIndexedColor || mEngine.mode() == kImageModeMultitone;
  // Shifting out the first channel puts the first extra channel at the top bit, the position
  // BlendAlphas is given for it.
  const UInt32 extra = mask << 1;
  for (SInt32 j = 0; j < h; ++j) {
    unsigned char* row = mRow.data();
    const unsigned char* s = tile.buffer() + SInt64(j) * tile.rowBytes();
    for (SInt32 i = 0; i < w; ++i) {
      // White is the ground on which the extra channels are blended when the first one is hidden.
      unsigned char r = 255, g = 255, b = 255;
      if (first) {
        // Samples of 16 bits are cut to their high byte before the lookup, so the index stays
        // within the 256 entries.
        const unsigned char v = Sample8(s + SInt64(i) * tile.colBytes(), sixteen);
        if (palette) {
          r = mEngine.mColorTable[0][v];
          g = mEngine.mColorTable[1][v];
          b = mEngine.mColorTable[2][v];
        } else {
          r = g = b = v;
        }
      }
      row[i] = r;
      row[w + i] = g;
      row[2 * w + i] = b;
    }
    if (extra != 0 && tile.planes() > 1) {
      // Blends into the one row just built, laid out as three planes w bytes apart. It must come
      // before the row is packed.
      mEngine.BlendAlphas(SInt32(extra), s, w, 1, row, tile.rowBytes(), w, tile.planeBytes(), tile.colBytes(),
                          1, mEngine.primaryChannelCount(), false, tile.depth(), 8, kAlphaLayoutRRGGBB,
                          nullptr);
    }
    if (mLayout.depth == 16) {
      for (SInt32 i = 0; i < w; ++i) mWords[size_t(i)] = X555(row[i], row[w + i], row[2 * w + i]);
      WordRow(sink, mWords.data(), w);
    } else {
      DirectRow32(sink, row, w);
    }
  }
}

void PictWriter::WriteColourTile(PictSink& sink, CTile& tile) {
  const SInt32 w = tile.width(), h = tile.height();
  const UInt32 mask = mEngine.visibleChannels();
  const PixelMode mode = mEngine.mode();
  const bool sixteen = tile.depth() == 16;
  // One visible channel without its colour is written as an indexed grey row, taken straight from
  // its plane.
  if (mLayout.singleChannel) {
    const unsigned char* plane = tile.buffer();
    SInt32 planeStep = tile.planeBytes(), rowBytes = tile.rowBytes(), colBytes = tile.colBytes();
    bool sampleSixteen = sixteen;
    if (mode == kImageModeLabColor && !(mask & 0x80000000u)) {
      // a or b alone: shown through the converted colour planes.
      mConvert.assign(size_t(3) * size_t(w) * size_t(h), 0);
      mEngine.ConvertLabTile2PlanarRGB(mConvert.data(), &tile, mask);
      plane = mConvert.data();
      // The converted planes are tight and 8-bit, so the plane step, both strides and the sample
      // size have to change together with the pointer.
      planeStep = w * h;
      rowBytes = w;
      colBytes = 1;
      sampleSixteen = false;
    }
    // Walks to the visible plane in whichever buffer was chosen; 0x20000000 steps over two planes.
    UInt32 m = mask;
    while (m != 0 && !(m & 0x80000000u)) {
      plane += planeStep;
      m <<= 1;
    }
    WriteSingleChannelRows(sink, tile, plane, rowBytes, colBytes, sampleSixteen);
    return;
  }
  // These modes are converted to RGB planes for the whole tile, then blended, then written row by
  // row. The order matters, as the extra channels are mixed in RGB.
  if (mode == kImageModeLabColor || mode == kImageModeCMYKColor) {
    const SInt32 primaries = mode == kImageModeLabColor ? 3 : 4;
    // The pitch is the row stride of the converted planes. Conversion, blending and writing must
    // all use the same one.
    const SInt32 pitch = mode == kImageModeLabColor ? w : tile.rowBytes();
    const SInt64 planeSize = SInt64(pitch) * h;
    // Checked in 64 bits before allocating; it also ensures that planeSize fits the 32-bit
    // argument passed at the end.
    if (3 * planeSize > INT32_MAX) throw CException("This tile is too large for a picture.", 0);
    mConvert.assign(size_t(3 * planeSize), 0);
    const UInt32 primaryMask = mode == kImageModeLabColor ? 0xE0000000u : 0xF0000000u;
    // With no primary channel visible, the extra channels are blended on white.
    if (!(mask & primaryMask)) {
      std::memset(mConvert.data(), 255, mConvert.size());
    } else if (mode == kImageModeLabColor) {
      mEngine.ConvertLabTile2PlanarRGB(mConvert.data(), &tile, mask);
    } else if (mEngine.GetCMM()) {
      mEngine.ConvertCMYKTile2PlanarRGB(mConvert.data(), &tile, pitch, mask);
    } else {
      // The ink model the screen shows CMYK with, so that the picture and
      // the screen agree.
      std::vector<unsigned char> xrgb(size_t(4) * size_t(w) * size_t(h));
      const UInt32 invert = tile.whiteIsZero() ? 0u : 0xFFFFFFFFu;
      if (sixteen) {
        NoCMMCMYKTransfer16(w, h, tile.buffer(), xrgb.data(), tile.rowBytes(), 4 * w, tile.planeBytes(),
                            tile.colBytes(), mask, invert);
      } else {
        NoCMMCMYKTransfer(w, h, tile.buffer(), xrgb.data(), tile.rowBytes(), 4 * w, tile.planeBytes(),
                          tile.colBytes(), mask, invert);
      }
      for (SInt32 y = 0; y < h; ++y) {
        for (SInt32 x = 0; x < w; ++x) {
          const unsigned char* px = &xrgb[size_t(4) * size_t(y * w + x)];
          // Each pixel of xrgb has an unused first byte, hence c + 1. The colours are spread into
          // planes at the pitch that the later steps expect.
          for (SInt32 c = 0; c < 3; ++c) mConvert[size_t(c * planeSize + SInt64(y) * pitch + x)] = px[c + 1];
        }
      }
    }
    // Drops the primary bits: for CMYK, 0xF8000000 << 4 leaves 0x80000000, the first extra
    // channel.
    const UInt32 extra = mask << primaries;
    if (extra != 0 && tile.planes() > primaries) {
      mEngine.BlendAlphas(SInt32(extra), tile.buffer(), w, h, mConvert.data(), tile.rowBytes(), pitch,
                          tile.planeBytes(), tile.colBytes(), 1, mEngine.primaryChannelCount(), false,
                          tile.depth(), 8, kAlphaLayoutRRGGBB, nullptr);
    }
    WritePlanarRGBRows(sink, tile, mConvert.data(), pitch, SInt32(planeSize));
    return;
  }
  // RGB, RGB48 and multichannel: rows of three component planes.
  const bool rgb = mode == kImageModeRGBColor || mode == kImageModeRGB48;
  // Multichannel engines have no primaries here, so all their visible channels are blended as
  // extras onto white.
  const SInt32 primaries = rgb ? 3 : 0;
  const UInt32 colours = rgb ? mask & 0xE0000000u : 0;
  const UInt32 extra = rgb ? mask << 3 : mask;
  const SInt32 x0 = tolong(tile.bounds().left), y0 = tolong(tile.bounds().top);
  std::vector<unsigned char> planes(size_t(3) * size_t(w), 255);
  // Swapped sources hold blue first; only plain rows (no extra channel
  // blended in) honour the swap.
  const bool swap = rgb && mLayout.swapRedBlue && !(extra != 0 && tile.planes() > primaries);
  for (SInt32 j = 0; j < h; ++j) {
    const unsigned char* s = tile.buffer() + SInt64(j) * tile.rowBytes();
    if (colours != 0) {
      for (SInt32 c = 0; c < 3; ++c) {
        unsigned char* d = planes.data() + SInt64(c) * w;
        // A hidden colour is black while another colour is visible; when all three are hidden the
        // row is white instead.
        if (!(colours & (0x80000000u >> c))) {
          std::memset(d, 0, size_t(w));
          continue;
        }
        // The visibility test above uses the output colour c. With the swap, red is then read from
        // plane 2 and blue from plane 0.
        const SInt32 from = swap ? 2 - c : c;
        const unsigned char* p = s + SInt64(from) * tile.planeBytes();
        for (SInt32 i = 0; i < w; ++i) d[i] = Sample8(p + SInt64(i) * tile.colBytes(), sixteen);
      }
    } else {
      // The row has to be whitened again each time, because blending the previous row changed it.
      std::fill(planes.begin(), planes.end(), 255);
    }
    if (extra != 0 && tile.planes() > primaries) {
      mEngine.BlendAlphas(SInt32(extra), s, w, 1, planes.data(), tile.rowBytes(), w, tile.planeBytes(),
                          tile.colBytes(), 1, primaries, false, tile.depth(), 8, kAlphaLayoutRRGGBB, nullptr);
    }
    (void)x0;
    (void)y0;
    // One row of the tile, as a one-row band.
    const unsigned char* r = planes.data();
    if (mLayout.depth == 8) {
      unsigned char* idx = mRow.data();
      for (SInt32 i = 0; i < w; ++i)
        idx[i] = static_cast<unsigned char>(mDither->Dither(x0 + i, y0 + j, r[i], r[w + i], r[2 * w + i]));
      PackedRow(sink, idx, w);
    } else if (mLayout.depth == 16) {
      for (SInt32 i = 0; i < w; ++i) mWords[size_t(i)] = X555(r[i], r[w + i], r[2 * w + i]);
      WordRow(sink, mWords.data(), w);
    } else {
      DirectRow32(sink, r, w);
    }
  }
}

void PictWriter::WriteTile(PictSink& sink, CTile& tile) {
  // A row record covers one whole image row, so a narrower tile could not be written. GetPicture
  // sets the minimum tile width for this reason.
  if (tile.width() != mLayout.width) throw CException("Picture tiles must span the image.", 0);
  // Opacity is applied before the samples are read. Bitmaps skip this step.
  if (tile.opacityMap() && mEngine.mode() != kImageModeBitmap) mEngine.BlendOpacityMap(tile);
  switch (mEngine.mode()) {
    case kImageModeBitmap:
      Write1BitTile(sink, tile);
      break;
    case kImageModeGrayScale:
    case kImageModeIndexedColor:
    case kImageModeMultitone:
    case kImageModeGray16:
      WriteOneChannelTile(sink, tile);
      break;
    case kImageModeRGBColor:
    case kImageModeCMYKColor:
    case kImageModeMultichannel:
    case kImageModeLabColor:
    case kImageModeRGB48:
      WriteColourTile(sink, tile);
      break;
    default:
      break;  // nothing is written for other modes
  }
}

// ---- Depth, sizing and the drivers ----

SInt32 CalcOptimalRowbytes(const CPixelEngine& engine, SInt32 visibleChannels, SInt32& depth,
                           TPreferredDepth& preferred, std::unique_ptr<ColorDither>& dither) {
  // Answers the row bytes of the wanted depth and may change depth, preferred and dither through
  // the references. The result serves for the width check; the layout's own row bytes come from
  // DeclaredRowBytes.
  const SInt32 w = engine.width();
  auto set = [&](SInt32 d) {
    depth = d;
    preferred = static_cast<TPreferredDepth>(d);
  };
  switch (engine.mode()) {
    case kImageModeBitmap:
      return ((w + 31) >> 3) & ~3;
    case kImageModeGrayScale:
    case kImageModeGray16:
      if (visibleChannels == 1 && engine.planes() == 1) {
        // Rounded up to a multiple of four: 5 pixels need 3 bytes and give 4.
        if (preferred == kPreferredDepth4) return (((w + 1) >> 1) + 3) & ~3;
        set(8);
        return (w + 3) & ~3;
      }
      // With extra or hidden planes the grey image is treated as direct colour, so a 4-bit request
      // becomes 16 bits and any other becomes 32.
      if (preferred == kPreferredDepth4) {
        set(16);
        return 2 * w;
      }
      set(32);
      return 4 * w;
    case kImageModeIndexedColor:
      // Small depths are raised to 16 here, yet MakeLayout still picks an 8-bit indexed picture
      // when only the first channel is visible.
      if (preferred == kPreferredDepth4 || preferred == kPreferredDepth8) {
        set(16);
        return 2 * w;
      }
      return preferred == kPreferredDepth16 ? 2 * w : 4 * w;
    case kImageModeRGBColor:
    case kImageModeCMYKColor:
    case kImageModeMultichannel:
    case kImageModeLabColor:
    case kImageModeRGB48:
      if (preferred == kPreferredDepth8 || preferred == kPreferredDepth4) {
        // Colour has no 4-bit form, so such a request becomes 8 bits, and the dither needed at
        // that depth is made at the same time.
        if (preferred == kPreferredDepth4) set(8);
        dither = engine.NewDitherObject();
        return w;
      }
      return preferred == kPreferredDepth16 ? 2 * w : 4 * w;
    default:
      return (w + 3) & ~3;
  }
}

namespace {

// The layout of the picture of the engine at a working depth.
PictLayout MakeLayout(const CPixelEngine& engine, SInt16 transferMode, SInt32 depth, bool singleChannel,
                      SInt32 visibleChannels, CRegion* maskRegion) {
  PictLayout l;
  l.width = engine.width();
  l.height = engine.height();
  l.dpi = engine.dpi();
  l.transferMode = transferMode;
  l.visibleChannels = visibleChannels;
  l.singleChannel = singleChannel;
  l.maskRegion = maskRegion;
  // The palette has 256 entries, which a 4-bit index could not reach.
  if (engine.mode() == kImageModeIndexedColor && depth < 8) depth = 8;
  if (engine.mode() == kImageModeBitmap) {
    l.depth = 1;
    l.version1 = engine.dpi() == 72.0;
    l.rowBytes = DeclaredRowBytes(l.width, 1);
    return l;
  }
  const bool oneKind = IsOneChannelKind(engine);
  // The parameter is a count of visible channels while the engine's value is a mask: together they
  // say that the first channel, and no other, is shown.
  const bool firstOnly = visibleChannels == 1 && (engine.visibleChannels() & 0x80000000u);
  // Indexed rows are used for a lone channel, for colour at 8 bits or less, and for one-channel
  // kinds showing only their first channel, whatever depth was asked for.
  l.indexed = singleChannel || (depth <= 8 && !oneKind) || (oneKind && firstOnly);
  if (l.indexed) {
    l.depth = depth == 4 ? 4 : 8;
    l.packType = 0;
    l.rowBytes = DeclaredRowBytes(l.width, l.depth);
    return l;
  }
  l.depth = depth <= 16 ? 16 : 32;
  l.rowBytes = DeclaredRowBytes(l.width, l.depth);
  // Rows under 8 bytes are stored plain: up to three pixels at 16 bits, or one pixel at 32.
  l.packType = l.rowBytes < 8 ? 1 : (l.depth == 16 ? 3 : 4);
  return l;
}

// The bytes reserved for the picture: the worst case of the pixel
// engines' picture sizing at the working depth, and the flattened mask
// region, which the record carries.
SInt64 WorstCaseSize(const CPixelEngine& engine, const PictLayout& l, SInt32 depth) {
  SInt64 size = PictureBytes(engine, depth);
  if (l.maskRegion) {
    RgnHandle rgn = *l.maskRegion;
    size += GetHandleSize(reinterpret_cast<Handle>(rgn));
  }
  return size;
}

// Restores the engine's tile settings.
struct TileSettings {
  CPixelEngine& engine;
  SInt32 maxHeight, minWidth;
  explicit TileSettings(CPixelEngine& e)
      : engine(e), maxHeight(e.GetMaximumTileHeight()), minWidth(e.GetMinimumTileWidth()) {}
  ~TileSettings() {
    // Destructors are noexcept by default, so an exception leaving this one would end the program.
    try {
      engine.SetMaximumTileHeight(maxHeight);
      engine.SetMinimumTileWidth(minWidth);
    } catch (...) {
    }
  }
};

// Writes the whole picture into a sink; false when cancelled.
bool WritePicture(CPixelEngine& engine, PictWriter& writer, PictSink& sink, bool checkMaxBlock) {
  writer.WriteHeader(sink);
  const SInt32 count = engine.GetTileCount();
  for (SInt32 n = 0; n < count; ++n) {
    // Used for the growing handle only: it stops while more than 2 MB in one block is still free,
    // instead of running memory down to nothing.
    if (checkMaxBlock && MaxBlock() <= 2097152) throw CException("Insufficient memory to write the picture.", -108);
    std::unique_ptr<CTile> tile = engine.GetTile(n);
    if (!tile) throw CException("No tile for the picture.", 0);
    // A cancelled picture has no end opcode and its size word is still zero, so the caller has to
    // discard it.
    if (engine.CallProgress(n + 1, count)) return false;
    writer.WriteTile(sink, *tile);
  }
  writer.WriteEnd(sink);
  return true;
}

// Fills in the zero word that WriteHeader put first. Only the low 16 bits are kept, high byte
// first: 70000 bytes are stored as 0x11 0x70.
void StoreSizeWord(Handle h, SInt32 size) {
  (*h)[0] = static_cast<char>((size >> 8) & 0xFF);
  (*h)[1] = static_cast<char>(size & 0xFF);
}

}  // namespace

namespace {

// The layout of a picture engine's picture: the same for its header and
// every tile, since it depends only on the engine and the block's depth
// and channel count.
PictLayout BlockLayout(const CPixelEngine& engine, const PICTParamBlock& block) {
  // Written as a negated comparison so that a NaN dpi is refused together with zero and negative
  // values.
  if (engine.width() > kLargestCoordinate || engine.height() > kLargestCoordinate || !(engine.dpi() > 0)) {
    throw CException(kTooWide, 0);
  }
  SInt32 depth = block.depth;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 16) depth = 32;
  PictLayout layout = MakeLayout(engine, 0, depth, false, block.primaryChannelCount, nullptr);
  // QuickDraw row bytes stay below 16,384: direct pictures drop to 16 bits.
  if (layout.rowBytes > kMaxRowBytes && !layout.indexed && layout.depth == 32) {
    // A width of 5000 needs 20000 bytes at 32 bits and fits with 10000 at 16. A width of 9000
    // still needs 18000 and is refused below.
    layout = MakeLayout(engine, 0, 16, false, block.primaryChannelCount, nullptr);
  }
  if (layout.rowBytes > kMaxRowBytes) throw CException(kTooWide, 0);
  layout.swapRedBlue = block.flag != 0;
  return layout;
}

// Room left in the block's buffer, or -1 when it has none.
SInt32 BlockRoom(const PICTParamBlock& block) {
  // A full buffer gives 0, which differs from the -1 for no usable buffer; callers rely on the
  // difference.
  if (!block.bufferStart || !block.writePosition || block.bufferSize < 0) return -1;
  const SInt64 used = block.writePosition - block.bufferStart;
  if (used < 0 || used > block.bufferSize) return -1;
  return SInt32(block.bufferSize - used);
}

}  // namespace

SInt32 PictureBytes(const CPixelEngine& engine, SInt32 depth) {
  // Stays at -1 unless a grey engine has a profile, the only case in which the header carries one.
  SInt32 profileSize = -1;
  if (IsGreyMode(engine.mode())) {
    const ColorTransform* cmm = engine.GetCMM();
    if (cmm && cmm->HasProfile()) profileSize = cmm->GetProfileSize();
  }
  return pixels::GetMemRequiredForPictureHandle(engine, depth, engine.GetChannelColorizedState(), profileSize);
}

unsigned char* WritePICTHeaderToBlock(const CPixelEngine& engine, PICTParamBlock& block) {
  const SInt32 room = BlockRoom(block);
  if (room < 0) {
    LOGPROC("WritePICTHeader picDataPtr == nil");
    return nullptr;
  }
  const PictLayout layout = BlockLayout(engine, block);
  // No dither is passed, so the constructor refuses an 8-bit colour layout.
  PictWriter writer(engine, layout, nullptr);
  PictBufferSink sink(block.writePosition, room);
  try {
    writer.WriteHeader(sink);
  } catch (const PictBufferFull&) {
    // The write position has not moved at this point, so the block still stands where it was
    // before the call.
    return nullptr;
  }
  // Tells the caller which packing the rows will use. WritePICTTileToBlock works the layout out
  // again from the block, so its depth and channel count must not change between the calls.
  block.packType = layout.packType;
  block.writePosition += sink.Size();
  return block.writePosition;
}

SInt32 WritePICTTileToBlock(const CPixelEngine& engine, PICTParamBlock& block) {
  CTile* tile = block.tile;
  if (!tile) return 0;
  const PictLayout layout = BlockLayout(engine, block);
  // The most the tile's rows can take: a count word and the worst PackBits
  // of the widest form of a row, per row, and a pad byte.
  const SInt64 widest = std::max<SInt64>({SInt64(layout.rowBytes), 4 * SInt64(layout.width), 1});
  // For a 32-bit layout 100 pixels wide, widest is 400 and a row takes at most 2 + 400 + 4 = 406
  // bytes; ten rows give a bound of 4061.
  const SInt64 row = 2 + widest + (widest + 127) / 128;
  const SInt64 bound = SInt64(std::max<SInt32>(tile->height(), 0)) * row + 1;
  if (bound > INT32_MAX) throw CException("This tile is too large for a picture.", 0);
  const SInt32 room = BlockRoom(block);
  if (room < 0) throw CException("WritePICTTile: no picture buffer", 0);
  // A positive answer is the room needed, with nothing written and the position unmoved, so the
  // same tile can be offered again with a larger buffer. Zero means the tile is done.
  if (room < bound) return SInt32(bound);
  PictWriter writer(engine, layout, nullptr);
  PictBufferSink sink(block.writePosition, room);
  try {
    writer.WriteTile(sink, *tile);
  } catch (const PictBufferFull&) {
    // Cannot happen with the room checked above; never write past the end.
    throw CException("Ran over the end of memory when writing away picture.", -1);
  }
  block.writePosition += sink.Size();
  return 0;
}

bool MakeErrorPicture(const CPixelEngine& engine, Handle picture) {
  if (!picture) return false;
  // Emptied first, because HandAndHand appends the drawn picture to what the handle holds.
  SetHandleSize(picture, 0);
  GrafPtr port = nullptr;
  GetPort(&port);
  if (!port) return false;
  const SInt16 font = GetPortTextFont(port), size = GetPortTextSize(port);
  SInt16 shown = 0;
  // Drawing is not recorded while the pen is hidden, so it is shown as often as needed and the
  // count is kept. The loop at the end hides it the same number of times.
  while (GetPortPenVisibility(port) < 0) {
    ShowPen();
    ++shown;
  }
  // Rect fields are 16-bit, so larger images are clamped to 32767.
  const Rect frame{0, 0, static_cast<SInt16>(std::min(engine.height(), kLargestCoordinate)),
                   static_cast<SInt16>(std::min(engine.width(), kLargestCoordinate))};
  PicHandle pic = OpenPicture(&frame);
  bool ok = false;
  if (pic) {
    RGBColor back;
    GetBackColor(&back);
    BackColor(whiteColor);
    EraseRect(&frame);
    TextFont(1);
    TextSize(0);
    // A Pascal string: the first byte, 0x24, is its length of 36 characters and must follow any
    // change of the text.
    static const unsigned char kText[] = "\x24Insufficient memory to render image.";
    // Centres the text: in a frame 500 wide, a string of 200 starts at 150.
    const SInt16 x = static_cast<SInt16>((frame.right - StringWidth(kText)) >> 1);
    const SInt16 y = static_cast<SInt16>((frame.bottom >> 1) - 3);
    MoveTo(x, y);
    DrawString(kText);
    TextFont(font);
    TextSize(size);
    RGBBackColor(&back);
    ClosePicture();
    // The bytes are copied to the caller's handle, so the recorded picture can be released whether
    // or not the copy succeeded.
    ok = HandAndHand(reinterpret_cast<Handle>(pic), picture) == noErr;
    KillPicture(pic);
  }
  for (SInt16 i = 0; i < shown; ++i) HidePen();
  return ok;
}

Handle GetPicture(CPixelEngine& engine, SInt16 transferMode, Handle picture, TPreferredDepth requested,
                  CRegion* maskRegion) {
  // Made before the engine's tile limits are changed, so they are put back on return and on
  // exceptions alike.
  TileSettings restore(engine);
  const SInt32 w = engine.width(), h = engine.height();
  // QuickDraw coordinates are 16-bit, and the frame divides by the dpi.
  if (w > kLargestCoordinate || h > kLargestCoordinate || !(engine.dpi() > 0)) throw CException(kTooWide, 0);
  engine.SetMaximumTileHeight(h);
  const UInt32 mask = engine.visibleChannels();
  const SInt32 n = CPixelEngine::CountVisibleChannels(SInt32(mask));
  // One visible channel becomes a grey picture unless channels are shown in colour. Multichannel
  // engines and grey ones with extra planes are excluded, as their channels are blended.
  const bool singleChannel = !engine.GetChannelColorizedState() && n == 1 &&
                             engine.mode() != kImageModeMultichannel &&
                             !(IsGreyMode(engine.mode()) && engine.planes() > 1);
  SInt32 depth = requested;
  TPreferredDepth preferred = requested;
  std::unique_ptr<ColorDither> dither;
  const SInt32 rb = CalcOptimalRowbytes(engine, n, depth, preferred, dither);
  if (rb <= 0) return nullptr;
  // Too wide for the wanted depth: a colour image 5000 pixels wide needs 20000 bytes at 32 bits
  // and drops to 16, while one 10000 wide needs 40000 and drops to 8.
  if (rb > kMaxRowBytes) {
    if (rb / 2 <= kMaxRowBytes) {
      depth /= 2;
    } else if (rb / 4 <= kMaxRowBytes) {
      depth /= 4;
    } else {
      throw CException(kTooWide, 0);
    }
  }
  // Makes tiles span the image, as WriteTile demands.
  engine.SetMinimumTileWidth(w);
  PictLayout layout = MakeLayout(engine, transferMode, depth, singleChannel, n, maskRegion);

  // The buffer path: a handle of the worst-case size, every write checked.
  SInt64 worst = WorstCaseSize(engine, layout, depth);
  Handle target = picture;
  bool own = false;
  // Answers noErr, memFullErr or another Memory Manager error.
  auto reserve = [&](SInt64 bytes) -> OSErr {
    // The limit also lets the size be narrowed to 32 bits when the buffer sink is made.
    if (bytes > INT32_MAX / 2) return OSErr(memFullErr);
    if (picture) {
      SetHandleSize(picture, Size(bytes));
      return MemError();
    }
    target = NewHandle(Size(bytes));
    own = target != nullptr;
    if (target) return noErr;
    return MemError() != noErr ? MemError() : OSErr(memFullErr);
  };
  OSErr err = reserve(worst);
  // No memory for the worst case: colour pictures try once more at half
  // the depth (an 8-bit one with a dither).
  const PixelMode mode = engine.mode();
  if (err == memFullErr && mode != kImageModeBitmap && !IsGreyMode(mode) && mode != kImageModeIndexedColor &&
      preferred != kPreferredDepth8 && depth / 2 >= 8) {
    // The layout, depth and size are replaced only once the smaller reservation succeeds, so a
    // second failure leaves the first layout for the stream path.
    const PictLayout half = MakeLayout(engine, transferMode, depth / 2, singleChannel, n, maskRegion);
    const SInt64 halfWorst = WorstCaseSize(engine, half, depth / 2);
    err = reserve(halfWorst);
    if (err == noErr) {
      depth /= 2;
      layout = half;
      worst = halfWorst;
      if (depth == 8) {
        preferred = kPreferredDepth8;
        dither = engine.NewDitherObject();
      }
    }
  }
  // Without a buffer the caller's handle can still take the stream path; with no handle at all the
  // function ends with null further down.
  if (err != noErr) {
    target = nullptr;
    own = false;
  } else if (picture) {
    target = picture;
  }
  // The depth may have dropped to 8 because of the width, in which case no dither exists yet and
  // the writer would refuse to start.
  if (layout.depth == 8 && layout.indexed && IsColourMode(engine.mode()) && !singleChannel && !dither) {
    dither = engine.NewDitherObject();
  }
  PictWriter writer(engine, layout, dither.get());
  if (target) {
    bool done = false, full = false;
    SInt32 size = 0;
    // The sink keeps a raw pointer into the block, so it must not move until the last byte is
    // written.
    HLock(target);
    try {
      PictBufferSink sink(reinterpret_cast<unsigned char*>(*target), SInt32(worst));
      done = WritePicture(engine, writer, sink, false);
      size = sink.Size();
    } catch (const PictBufferFull&) {
      // The handle is kept in this case and reused by the stream path below.
      full = true;
    } catch (...) {
      HUnlock(target);
      // A handle made here is disposed of, while the caller's stays theirs and is only emptied.
      if (own) DisposeHandle(target);
      else SetHandleSize(target, 0);
      LOGPROC("Err getting picture.");
      throw;
    }
    HUnlock(target);
    if (done) {
      // The handle was reserved for the worst case, so the unused end is cut off before the size
      // is stored.
      SetHandleSize(target, size);
      StoreSizeWord(target, size);
      return target;
    }
    // Not done and not full means the user cancelled, so no second attempt is made.
    if (!full) {
      if (own) DisposeHandle(target);
      else SetHandleSize(target, 0);
      return nullptr;
    }
    // The worst case fell short: write the picture again into a growing
    // handle rather than past the end.
    SetHandleSize(target, 0);
  } else if (!picture) {
    return nullptr;
  }

  // The stream path: a handle that grows as the picture is written.
  Handle grow = picture ? picture : target;
  SetHandleSize(grow, 0);
  bool written = false;
  SInt32 size = 0;
  try {
    PictHandleSink sink(grow);
    // A fresh writer: the first pass may have stopped part-way.
    PictWriter again(engine, layout, dither.get());
    written = WritePicture(engine, again, sink, true);
    size = sink.Size();
  } catch (...) {
    // The exception stops here so that a smaller depth or the error picture can be tried next.
    written = false;
  }
  if (written) {
    SetHandleSize(grow, size);
    StoreSizeWord(grow, size);
    return grow;
  }
  if (!picture) {
    DisposeHandle(grow);
    return nullptr;
  }
  // Asks again at half the requested depth, 32 becoming 16 and then 8. At 8 or less the error
  // picture takes its place.
  if (requested > kPreferredDepth8) {
    return reinterpret_cast<Handle>(
        engine.GetPicture(transferMode, reinterpret_cast<char**>(picture),
                          static_cast<TPreferredDepth>(requested / 2), maskRegion));
  }
  return MakeErrorPicture(engine, picture) ? picture : nullptr;
}

// ---------------------------------------------------------------------------
// The pipelined writer.

PICTTask::PICTTask() : mThread([this] { Run(); }) {}

PICTTask::~PICTTask() {
  {
    std::unique_lock<std::mutex> lock(mMutex);
    // Waits for a running job to finish, because it may hold references to objects of the caller.
    // An error that was not collected with Wait is dropped.
    mChanged.wait(lock, [this] { return !mBusy; });
    mQuit = true;
  }
  mChanged.notify_all();
  mThread.join();
}

void PICTTask::Run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mMutex);
      mChanged.wait(lock, [this] { return mQuit || mBusy; });
      if (!mBusy) return;  // quitting with nothing to do
      // The job is moved out and the lock released before it runs, so other threads can wait on
      // the mutex meanwhile. mBusy remains set until the job has ended.
      job = std::move(mJob);
    }
    std::exception_ptr error;
    try {
      job();
    } catch (...) {
      // An exception leaving the thread would end the program, so it is kept for Wait to throw in
      // the calling thread.
      error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mError = error;
      mBusy = false;
    }
    // The worker and its callers share one condition variable, so all are woken and each tests its
    // own condition.
    mChanged.notify_all();
  }
}

void PICTTask::Request(std::function<void()> job) {
  {
    std::unique_lock<std::mutex> lock(mMutex);
    // Only one job is held at a time, so a second request blocks until the first is done. Clearing
    // mError below discards an error nobody waited for.
    mChanged.wait(lock, [this] { return !mBusy; });
    mJob = std::move(job);
    mError = nullptr;
    mBusy = true;
  }
  mChanged.notify_all();
}

void PICTTask::Wait() {
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> lock(mMutex);
    mChanged.wait(lock, [this] { return !mBusy; });
    error = mError;
    // Cleared as it is taken, so an error is thrown once; the throw comes after the lock is
    // released.
    mError = nullptr;
  }
  if (error) std::rethrow_exception(error);
}

void WritePictureToBufferMP(CPixelEngine& engine, PictWriter& writer, PictSink& sink) {
  PICTTask task;
  // The header is written while this thread fetches the first tile, so the two overlap. Until Wait
  // returns, the writer and the sink belong to the task.
  task.Request([&] { writer.WriteHeader(sink); });
  const SInt32 count = engine.GetTileCount();
  // Two holders: the tile the task writes and the one fetched meanwhile.
  std::unique_ptr<CTile> current, next;
  try {
    if (count > 0) current = engine.GetTile(0);
  } catch (...) {
    task.Wait();  // the task must be done with the writer before it goes
    throw;
  }
  // The sink is a single stream, so the header must be complete before a tile is written. An error
  // from the header is thrown here.
  task.Wait();
  for (SInt32 n = 0; n < count; ++n) {
    if (!current) throw CException("No tile for the picture.", 0);
    // The job gets a plain pointer, and current keeps the tile alive until the Wait below.
    CTile* tile = current.get();
    task.Request([&writer, &sink, tile] { writer.WriteTile(sink, *tile); });
    std::exception_ptr fetchError;
    try {
      next = n + 1 < count ? engine.GetTile(n + 1) : nullptr;
    } catch (...) {
      // Held back until the task has finished with the current tile. If writing failed as well,
      // Wait throws that error and this one is not reported.
      fetchError = std::current_exception();
    }
    task.Wait();
    if (fetchError) std::rethrow_exception(fetchError);
    // Replaces the written tile only after the Wait, so no more than two tiles are held here at a
    // time.
    current = std::move(next);
  }
  // The last Wait has returned, so this thread can use the sink directly.
  writer.WriteEnd(sink);
}

}  // namespace display
