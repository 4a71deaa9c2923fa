// Writing pictures: one bits opcode whose rows are the image's rows, packed
// with PackBits where the format packs them.
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "imagefiles/CPictFile.h"
#include "pixels/PixelPackBits.h"
#include "toolbox/Memory.h"

namespace {

// The largest row length that fits in 14 bits (0x3FFF). The two top bits of the row-bytes word
// stay free for flags, such as the 0x8000 set on pixel maps below.
constexpr SInt32 kMaxRowLength = 16383;

// Each edge goes out as a 16-bit value in QuickDraw's order: top, left, bottom, right.
void PutRect(LStream& out, SInt16 top, SInt16 left, SInt16 bottom, SInt16 right) {
  out << top << left << bottom << right;
}

// The row length the width check uses for a mode.
SInt64 CheckedRowLength(PixelMode mode, SInt64 w) {
  // Bitmap rows are rounded up to whole 32-bit words: 33 pixels take 2 words, so 8 bytes.
  if (mode == kImageModeBitmap) return 4 * ((w + 31) / 32);
  if (mode == kImageModeRGBColor) return 4 * w;
  return (w + 3) & ~SInt64(3);
}

// A row and its PackBits form behind a count of one byte (declared row
// length up to 250) or two.
void PutPackedRow(LStream& out, const unsigned char* row, SInt32 length, bool wordCount,
                  std::vector<unsigned char>& scratch) {
  // Sized for the worst case, since data that does not repeat grows slightly when packed. The
  // caller's vector is reused, so a loop over rows need not allocate for each one.
  scratch.resize(size_t(pixels::PackBitsBound(length)) + 1);
  const SInt32 packed = pixels::packbits(row, scratch.data(), length);
  // The width of the count follows from the declared row length, not from this row's packed size,
  // because a reader knows only the declared length when it reaches the count. A 250-byte row
  // packs to 252 bytes at worst, which still fits in one byte.
  if (wordCount) {
    out << static_cast<UInt16>(packed);
  } else {
    out << static_cast<unsigned char>(packed);
  }
  out.WriteData(scratch.data(), packed);
}

}  // namespace

SInt32 CPictFile::Preflight(const SPixelInfo& d) {
  const SInt64 w = d.width();
  // Rounds the row's bits up to bytes and refuses an empty row as well as one that is too long. At
  // 32 bits a pixel, 4095 pixels give 16380 bytes and pass; 4096 give 16384 and return 14.
  auto fits = [&](SInt64 bits) { const SInt64 n = (bits * w + 7) / 8; return n >= 1 && n <= kMaxRowLength; };
  switch (d.mode) {
    case 0: return 6;
    case kImageModeBitmap: return fits(1) ? 0 : 14;
    case kImageModeGrayScale:
    case kImageModeIndexedColor: return fits(8) ? 0 : 14;
    case kImageModeRGBColor: return fits(32) ? 0 : 14;
    case kImageModeCMYKColor: return 9;
    case 6: return 10;
    case 7: return 11;
    case 8: return 12;
    case 9: return 13;
    case 10: return 8;
    case 13: return 7;
    // 16-bit grey and RGB: the writer holds 8 bits per sample only.
    default: return 6;
  }
}

// Must run before WriteLines and WriteTrailer: it chooses the row layout (mRowLength,
// mVisibleLength, mPackType) that the row writers follow, and leaves the stream where the first
// row belongs. The checks on size, resolution and mode come before the stream is touched, so an
// image refused by them leaves the old contents in place.
void CPictFile::WriteHeader() {
  const SInt64 w = width();
  const SInt64 h = height();
  const PixelMode m = mode();
  const SInt64 checked = CheckedRowLength(m, w);
  if (checked == 0 || checked > kMaxRowLength) throw CException("The image is too wide", -50);
  // The upper bound also keeps the 16.16 resolution inside 32 bits: 2000 * 65536 is 131072000.
  if (dpi() < 1.0 || dpi() > 2000.0) throw CException("strange resolution", -1);
  const bool bitmap = m == kImageModeBitmap && depth() == 1;
  const bool palette = (m == kImageModeGrayScale || m == kImageModeIndexedColor) && depth() == 8 && planes() == 1;
  const bool direct = m == kImageModeRGBColor && depth() == 8 && planes() >= 3;
  if (!bitmap && !palette && !direct) throw CException("The image mode cannot be written as a picture", -50);
  // Rectangles hold signed 16-bit coordinates, so 32767 is the last height they can express.
  if (h > 32767) throw CException("The image is too tall", -50);
  // Picture pixels: a set bit is black, grey levels run from black; tiles
  // are inverted to that on their way in.
  mInfo.whiteIsZero = bitmap;

  mClipRegion = CRegion();
  LStream& out = *mStream;
  out.SetEndian(LStream::kBigEndian);
  // Dropping to zero first discards whatever the stream held; the second call then reserves the
  // 512-byte preamble, which the picture follows.
  out.SetLength(0);
  out.SetLength(512);
  out.SetMarker(512, LStream::kFromStart);
  const SInt16 H = SInt16(h), W = SInt16(w);
  // The picture's size word, which WriteTrailer fills in at offset 512 once the length is known.
  out << SInt16(0);
  // The frame is in points of 1/72 inch, unlike the later rectangles, which are in pixels: 1000
  // pixels at 300 dpi give trunc(240.0) = 240.
  PutRect(out, 0, 0, SInt16(std::trunc(double(h) * 72.0 / dpi())), SInt16(std::trunc(double(w) * 72.0 / dpi())));
  // Version 1 has no header field for a resolution, so only a bitmap at exactly 72 dpi can use it.
  // Its opcodes are one byte wide; those of version 2 are words.
  mVersion1 = bitmap && dpi() == 72.0;
  if (mVersion1) {
    out << UInt16(0x1101) << static_cast<unsigned char>(0x01);
  } else {
    const SInt32 fixed = SInt32(std::trunc(dpi() * 65536.0));
    // The version opcode, then the extended header that carries both resolutions as 16.16 values;
    // 300 dpi is stored as 19660800.
    out << UInt16(0x0011) << UInt16(0x02FF) << UInt16(0x0C00) << UInt32(0xFFFE0000) << fixed << fixed;
    PutRect(out, 0, 0, H, W);
    out << UInt32(0) << UInt16(0x0001);
  }
  // The clip opcode written just above takes a region. Ten bytes, a size word and a bounding box
  // with no scan data, describe a plain rectangle: the whole image.
  out << SInt16(10);
  PutRect(out, 0, 0, H, W);
  const SInt32 resolution = tolong(dpi() * 65536.0);
  if (bitmap) {
    // The declared length is padded to four bytes, while the visible length counts only the bytes
    // that hold pixels: a width of 33 gives 8 and 5.
    mRowLength = SInt32(4 * ((w + 31) / 32));
    mVisibleLength = SInt32((w + 7) / 8);
    // 0x90 announces unpacked rows and 0x98 packed ones. WriteRow makes the same test against 8,
    // and the two must agree or a reader would take pixel data for counts.
    const UInt16 opcode = mRowLength < 8 ? 0x90 : 0x98;
    if (mVersion1) {
      out << static_cast<unsigned char>(opcode);
    } else {
      out << opcode;
    }
    out << SInt16(mRowLength);
    PutRect(out, 0, 0, H, W);
  } else if (palette) {
    mRowLength = SInt32((w + 3) & ~SInt64(3));
    mVisibleLength = SInt32(w);
    mPackType = 0;
    out << UInt16(mRowLength < 8 ? 0x0090 : 0x0098);
    // The high bit marks the record as a pixel map rather than a plain bitmap, so the reader
    // expects the longer record and the colour table that follow.
    out << SInt16(mRowLength | 0x8000);
    PutRect(out, 0, 0, H, W);
    out << SInt16(0) << SInt16(0) << SInt32(0) << resolution << resolution << SInt16(0) << SInt16(8) << SInt16(1)
        << SInt16(8) << SInt32(0) << SInt32(0) << SInt32(0);
    // The colour table: grey levels from black, or the image's palette.
    SPaletteInfo p;
    GetColorPalette(p);
    // The last word is the highest index, not the number of entries: 255 announces the 256 entries
    // written below.
    out << SInt32(GetCTSeed()) << SInt16(0) << SInt16(255);
    for (SInt32 i = 0; i < 256; ++i) {
      UInt16 r, g, b;
      if (m == kImageModeGrayScale) {
        // Multiplying by 0x0101 repeats the byte in both halves, so the full 16-bit range is
        // reached: 0x80 becomes 0x8080 and 0xFF becomes 0xFFFF.
        r = g = b = UInt16(i * 0x0101);
      } else {
        r = UInt16(p.mColorTable[0][i] * 0x0101);
        g = UInt16(p.mColorTable[1][i] * 0x0101);
        b = UInt16(p.mColorTable[2][i] * 0x0101);
      }
      out << SInt16(i) << r << g << b;
    }
  } else {
    // Rows are declared at four bytes a pixel, but packed rows carry only the three colour
    // components, hence two different lengths.
    mRowLength = SInt32(4 * w);
    mVisibleLength = SInt32(3 * w);
    // Only a one-pixel-wide image has a row under 8 bytes here (4 bytes; two pixels already make
    // 8). It is stored unpacked as type 1; wider ones use type 4, packed component by component.
    mPackType = mRowLength <= 7 ? 1 : 4;
    out << UInt16(0x009A) << UInt32(0x000000FF) << SInt16(mRowLength | 0x8000);
    PutRect(out, 0, 0, H, W);
    out << SInt16(0) << mPackType << SInt32(0) << resolution << resolution << SInt16(16) << SInt16(32) << SInt16(3)
        << SInt16(8) << SInt32(0) << SInt32(0) << SInt32(0);
  }
  // Source and destination rectangles are the same, so the pixels are placed without scaling.
  PutRect(out, 0, 0, H, W);
  PutRect(out, 0, 0, H, W);
  out << mTransferMode;
}

void CPictFile::WriteRow(const unsigned char* row, SInt32 length) {
  LStream& out = *mStream;
  if (mRowLength < 8) {
    // Unpacked rows of the declared length.
    std::vector<unsigned char> padded(size_t(mRowLength), 0);
    // Copies no more than the declared length; the bytes after a shorter row stay zero.
    std::memcpy(padded.data(), row, size_t(std::min(length, mRowLength)));
    out.WriteData(padded.data(), mRowLength);
    return;
  }
  std::vector<unsigned char> scratch;
  // The count's width comes from the declared mRowLength, not from `length`, which may be smaller.
  PutPackedRow(out, row, length, mRowLength > 250, scratch);
}

// Regroups each row as all its reds, then all greens, then all blues, the order pack type 4 needs:
// RGBRGB becomes RRGGBB. Planar input finds component c at c * planeStep; interleaved input steps
// colBytes from pixel to pixel.
void CPictFile::WriteDirectRows(const unsigned char* rows, SInt32 rowBytes, SInt32 count, SInt64 planeStep,
                                SInt32 colBytes, bool planar) {
  const SInt32 w = width();
  std::vector<unsigned char> components(size_t(3 * SInt64(w)));
  for (SInt32 r = 0; r < count; ++r) {
    const unsigned char* row = rows + SInt64(r) * rowBytes;
    for (SInt32 x = 0; x < w; ++x)
      for (SInt32 c = 0; c < 3; ++c)
        components[size_t(SInt64(c) * w + x)] = planar ? row[c * planeStep + x] : row[SInt64(x) * colBytes + c];
    if (mPackType == 1) {
      // One pixel: the 32-bit pixel the record declares (pad, red, green, blue).
      const unsigned char pixel[4] = {0, components[0], components[1], components[2]};
      mStream->WriteData(pixel, 4);
    } else {
      std::vector<unsigned char> scratch;
      PutPackedRow(*mStream, components.data(), 3 * w, mRowLength > 250, scratch);
    }
  }
}

// `top` and `bottom` only give the number of rows; nothing seeks to a row. Bands must therefore
// arrive from top to bottom, without gaps or repeats, straight after WriteHeader.
void CPictFile::WriteLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) {
  const SInt32 count = bottom - top;
  if (count <= 0) return;
  const unsigned char* rows = reinterpret_cast<const unsigned char*>(buffer);
  if (mode() == kImageModeRGBColor) {
    if (colBytes() != 3 && colBytes() != 4) throw CException("ConvertRGBToPlanes.. illegal colbytes", -1);
    // Four-byte pixels keep their colour in bytes 1 to 3.
    const SInt32 offset = colBytes() == 4 ? 1 : 0;
    WriteDirectRows(rows + offset, rowBytes, count, 0, colBytes(), false);
    return;
  }
  for (SInt32 r = 0; r < count; ++r) WriteRow(rows + SInt64(r) * rowBytes, mVisibleLength);
}

void CPictFile::WriteLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                           SInt32 lastPlane) {
  const SInt32 count = bottom - top;
  if (count <= 0) return;
  const unsigned char* rows = reinterpret_cast<const unsigned char*>(buffer);
  if (mode() == kImageModeRGBColor) {
    if (lastPlane - firstPlane + 1 < 3) throw CException("ConvertRGBToPlanes.. illegal colbytes", -1);
    // The planes lie one after another in the buffer, each holding just this band's rows. With
    // 100-byte rows and 10 rows, green starts at byte 1000 and blue at 2000.
    WriteDirectRows(rows, rowBytes, count, SInt64(rowBytes) * count, 1, true);
    return;
  }
  for (SInt32 r = 0; r < count; ++r) WriteRow(rows + SInt64(r) * rowBytes, mVisibleLength);
}

// Call once the last row is written: it closes the picture and then goes back to fill in the size
// word. Failures of any kind surface as the one -20 exception.
void CPictFile::WriteTrailer() {
  try {
    LStream& out = *mStream;
    out.SetEndian(LStream::kBigEndian);
    out.SetMarker(out.GetLength(), LStream::kFromStart);
    // Packed rows can end on an odd byte, but version 2 opcodes start on even offsets. The word
    // 0x00FF also ends a version 1 picture, which reads it as a no-op byte and then the end
    // opcode.
    if (out.GetMarker() & 1) out << static_cast<unsigned char>(0);
    out << UInt16(0x00FF);
    // The preamble is not part of the picture's size. The word below keeps only the low 16 bits,
    // so a 70000-byte picture stores 4464.
    const SInt32 size = out.GetLength() - 512;
    out.SetMarker(512, LStream::kFromStart);
    out << static_cast<UInt16>(size & 0xFFFF);
    out.SetMarker(out.GetLength(), LStream::kFromStart);
  } catch (...) {
    throw CException("CPictFile::WriteTrailer failed", -20);
  }
}

void CPictFile::WriteRegion(const CRegion& region, LStream& out) {
  Handle h = NewHandle(0);
  if (h == nullptr) throw CException("WriteRegion: no memory", memFullErr);
  const OSStatus err = RgnToHandle(region, h);
  if (err != noErr) {
    DisposeHandle(h);
    throw CException("WriteRegion: region too large", err);
  }
  // Locking keeps the block from moving while the pointer taken from the handle is in use.
  HLock(h);
  out.WriteData(*h, SInt32(GetHandleSize(h)));
  HUnlock(h);
  DisposeHandle(h);
}

// ---------------------------------------------------------------------------
// A pixel map as a picture in memory

OSErr PixMapToPict(const PixMap* pixMap, char** handle) {
  if (pixMap == nullptr) return -50;
  // Strips the two flag bits from the row-bytes word: 0x80C8 becomes 200.
  const SInt32 rowBytes = pixMap->rowBytes & 0x3FFF;
  if (rowBytes == 0) return -50;
  if (handle == nullptr) return -109;
  const SInt32 W = pixMap->bounds.right - pixMap->bounds.left;
  const SInt32 H = pixMap->bounds.bottom - pixMap->bounds.top;
  if (W < 1 || H < 1 || pixMap->baseAddr == nullptr) return -50;
  const SInt32 S = pixMap->pixelSize;
  if (S != 1 && S != 2 && S != 4 && S != 8 && S != 16 && S != 32) return -50;
  // Bytes of pixels in a row, rounded up to a multiple of four: 5 pixels of 8 bits give 8.
  SInt32 r = ((S * W + 7) / 8 + 3) & ~3;
  if (SInt64(S) * W > SInt64(rowBytes) * 8) return -50;
  SInt32 kind = 1;
  // The pack type: 1 leaves rows unpacked, as rows under 8 bytes must be, 3 is for components
  // under 8 bits and 4 for full bytes. It is written into the direct-pixel record and also picks
  // the row loop below, so both must keep using the same value.
  if (r >= 8) kind = pixMap->cmpSize < 8 ? 3 : 4;
  // 32-bit rows are declared at their full four bytes a pixel (a reader
  // sizes its row buffer from the declared length), and packed as their
  // three colour components.
  // Direct 16-bit pixels go unpacked (word packing is not written).
  if (pixMap->cmpCount != 1 && S == 16) kind = 1;

  // The picture is built in this stream first, so the caller's handle is not resized or
  // overwritten until every byte is ready.
  LHandleStream out(LStream::kBigEndian);
  std::vector<unsigned char> scratch;
  const unsigned char* base = reinterpret_cast<const unsigned char*>(pixMap->baseAddr);
  try {
    out << SInt16(0) << SInt16(0) << SInt16(0) << SInt16(H) << SInt16(W);
    const bool oneBit = pixMap->cmpCount == 1 && pixMap->cmpSize == 1 && S == 1;
    if (oneBit) {
      // A complete version-1 bitmap picture: clip, bits, rectangles, mode, rows.
      out << UInt16(0x1101) << static_cast<unsigned char>(0x01) << SInt16(10);
      PutRect(out, 0, 0, SInt16(H), SInt16(W));
      // Rows here are rounded to 16-bit words, not to the 32-bit words WriteHeader uses: 17 pixels
      // give 4 bytes.
      const SInt32 declared = SInt32(((W + 15) / 16) * 2);
      out << static_cast<unsigned char>(declared < 8 ? 0x90 : 0x98) << SInt16(declared);
      PutRect(out, 0, 0, SInt16(H), SInt16(W));
      PutRect(out, 0, 0, SInt16(H), SInt16(W));
      PutRect(out, 0, 0, SInt16(H), SInt16(W));
      out << SInt16(0);
      for (SInt32 y = 0; y < H; ++y) {
        const unsigned char* row = base + SInt64(y) * rowBytes;
        if (declared < 8) {
          out.WriteData(row, declared);
        } else {
          PutPackedRow(out, row, declared, declared > 250, scratch);
        }
      }
    } else {
      out << UInt16(0x0011) << UInt16(0x02FF) << UInt16(0x0C00) << UInt32(0xFFFE0000) << SInt32(pixMap->hRes)
          << SInt32(pixMap->vRes);
      PutRect(out, 0, 0, SInt16(H), SInt16(W));
      out << UInt32(0) << UInt16(0x0001) << SInt16(10);
      PutRect(out, 0, 0, SInt16(H), SInt16(W));
      if (pixMap->cmpCount == 1) {
        out << UInt16(r < 8 ? 0x0090 : 0x0098) << SInt16(r | 0x8000);
        PutRect(out, 0, 0, SInt16(H), SInt16(W));
        out << SInt16(0) << SInt16(0) << SInt32(0) << SInt32(pixMap->hRes) << SInt32(pixMap->vRes)
            << pixMap->pixelType << pixMap->pixelSize << pixMap->cmpCount << pixMap->cmpSize << SInt32(0)
            << SInt32(0) << SInt32(0);
        CTabHandle table = pixMap->pmTable;
        bool own = false;
        if (table == nullptr || *table == nullptr) {
          // Without a colour table of its own, the pixel map gets a system one by number, 40 for
          // 8-bit components. `own` records that it was obtained here, so that only this table is
          // disposed of and never the caller's.
          table = GetCTable(SInt16(32 + pixMap->cmpSize));
          own = true;
        }
        if (table == nullptr || *table == nullptr) return -50;
        // ctSize is the highest index, so the number of entries is one more.
        const SInt32 entries = (*table)->ctSize + 1;
        if (entries < 1 || entries > 256) {
          if (own) DisposeCTable(table);
          return -50;
        }
        out << (*table)->ctSeed << (*table)->ctFlags << (*table)->ctSize;
        for (SInt32 i = 0; i < entries; ++i) {
          const ColorSpec& e = (*table)->ctTable[i];
          // The system's standard tables are stored with their colours
          // complemented.
          const UInt16 mask = own ? 0xFFFF : 0;
          out << e.value << UInt16(e.rgb.red ^ mask) << UInt16(e.rgb.green ^ mask) << UInt16(e.rgb.blue ^ mask);
        }
        if (own) DisposeCTable(table);
      } else {
        out << UInt16(0x009A) << UInt32(0x000000FF) << SInt16(r | 0x8000);
        PutRect(out, 0, 0, SInt16(H), SInt16(W));
        out << SInt16(0) << SInt16(kind) << SInt32(0) << SInt32(pixMap->hRes) << SInt32(pixMap->vRes)
            << pixMap->pixelType << pixMap->pixelSize << pixMap->cmpCount << pixMap->cmpSize << SInt32(0)
            << SInt32(0) << SInt32(0);
      }
      PutRect(out, 0, 0, SInt16(H), SInt16(W));
      PutRect(out, 0, 0, SInt16(H), SInt16(W));
      out << SInt16(0x0040);
      if (kind == 4 && S == 32) {
        // Each row's red, green and blue components, packed together.
        std::vector<unsigned char> planes(size_t(3 * W));
        for (SInt32 y = 0; y < H; ++y) {
          const unsigned char* row = base + SInt64(y) * rowBytes;
          for (SInt32 x = 0; x < W; ++x)
            for (SInt32 c = 0; c < 3; ++c) planes[size_t(c * W + x)] = row[SInt64(x) * 4 + 1 + c];
          // The row was declared at 4 * W bytes, and that decides the count's width: at W = 63, r
          // is 252 and the count takes a word, although only 189 bytes are being packed.
          PutPackedRow(out, planes.data(), 3 * W, r > 250, scratch);
        }
      } else if (kind == 1) {
        for (SInt32 y = 0; y < H; ++y) out.WriteData(base + SInt64(y) * rowBytes, r);
      } else {
        // Rows of r bytes, packed as the bits opcode announces.
        std::vector<unsigned char> row(size_t(r), 0);
        for (SInt32 y = 0; y < H; ++y) {
          // When the source row is shorter than the rounded r, only its own bytes are read. The
          // rest of `row` keeps the zeros it was created with, since no pass writes there.
          std::memcpy(row.data(), base + SInt64(y) * rowBytes, size_t(std::min(r, rowBytes)));
          PutPackedRow(out, row.data(), r, r > 250, scratch);
        }
      }
    }
    if (out.GetMarker() & 1) out << static_cast<unsigned char>(0);
    out << UInt16(0x00FF);
    // There is no preamble in memory, so the whole stream counts as the picture, and its size word
    // sits at offset 0.
    const SInt32 size = out.GetLength();
    out.SetMarker(0, LStream::kFromStart);
    out << static_cast<UInt16>(size & 0xFFFF);
    Handle h = reinterpret_cast<Handle>(handle);
    SetHandleSize(h, size);
    // SetHandleSize returns nothing; MemError, asked straight afterwards, is the only sign that
    // the handle could not grow.
    if (MemError() != noErr) return -50;
    out.SetMarker(0, LStream::kFromStart);
    HLock(h);
    out.ReadData(*h, size);
    HUnlock(h);
    return noErr;
  } catch (const CException&) {
    return -50;
  }
}
