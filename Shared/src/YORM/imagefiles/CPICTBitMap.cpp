/*
 * Reads the bitmap records of a PICT picture and works out, for each, the area it paints and the
 * simplest image mode that can hold it. An Initialise method reads the record's header into
 * mPixMap, the colour table and mBackEnd, tests it with RecordIsUsable, then walks or skips the
 * pixel rows to build the mask region and, for packed rows of several components, a table of row
 * offsets. The steps share the stream's marker, each starting where the one before stopped, so
 * their order cannot change. A refused record gives a nonzero result, while failures met deeper in
 * the data may throw. UpdateMode afterwards merges a bitmap's mode into that of the whole picture.
 */
#include "imagefiles/CPICTBitMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "foundation/Utilities.h"
#include "toolbox/Memory.h"

namespace {

// The largest one-bit image a mask is built from (pixels); a larger image
// covers its bounds rectangle, as when no image can be had.
constexpr SInt64 kMaxMaskPixels = SInt64(1) << 26;

Rect ReadRect(LStream& in) {
  // The stream holds top, left, bottom, right, the order pMapBackEnd::write uses. ReadRegion
  // relies on these being eight bytes when it steps back.
  Rect r;
  in >> r.top >> r.left >> r.bottom >> r.right;
  return r;
}

// PackBits into `out` (capacity bytes), runs cut at its end.  A flag byte n:
// 0 to 127 copies n + 1 bytes, -1 to -128 repeats the next byte 1 - n times.
void UnpackBytes(const unsigned char* in, SInt32 inLength, unsigned char* out, SInt32 capacity) {
  // The index i runs over the packed bytes and o over the output. For example 02 0A 0B 0C FE 07
  // gives 0A 0B 0C and then 07 three times, as FE is -2. Input that ends early leaves the rest of
  // `out` untouched, which is why ReadRow clears the row first.
  SInt32 i = 0, o = 0;
  while (i < inLength && o < capacity) {
    const SInt32 n = static_cast<signed char>(in[i++]);
    if (n >= 0) {
      for (SInt32 k = 0; k <= n && i < inLength; ++k, ++i)
        if (o < capacity) out[o++] = in[i];
    } else {
      if (i >= inLength) break;
      const unsigned char v = in[i++];
      for (SInt32 k = 0; k < 1 - n && o < capacity; ++k) out[o++] = v;
    }
  }
}

// The same over 16-bit units (pack type 3).
void UnpackWords(const unsigned char* in, SInt32 inLength, unsigned char* out, SInt32 capacity) {
  // The flag counts units, not bytes: FF 7C 00 gives 7C 00 twice. Both bytes of a unit must fit,
  // so an odd last byte of `out` is never written.
  SInt32 i = 0, o = 0;
  while (i < inLength && o + 1 < capacity) {
    const SInt32 n = static_cast<signed char>(in[i++]);
    if (n >= 0) {
      for (SInt32 k = 0; k <= n && i + 1 < inLength && o + 1 < capacity; ++k, i += 2) {
        out[o++] = in[i];
        out[o++] = in[i + 1];
      }
    } else {
      if (i + 1 >= inLength) break;
      const unsigned char a = in[i], b = in[i + 1];
      i += 2;
      for (SInt32 k = 0; k < 1 - n && o + 1 < capacity; ++k) {
        out[o++] = a;
        out[o++] = b;
      }
    }
  }
}

// A one-bit image in memory, turned into a region at the end.
class OneBitImage {
public:
  OneBitImage(const Rect& bounds) : mBounds(bounds) {
    // Rows are rounded up to whole 16-bit words, as a BitMap needs: 20 pixels take 4 bytes. Above
    // kMaxMaskPixels no bits are allocated, Usable() turns false, and neither Row nor Set may be
    // called.
    const SInt64 w = bounds.right - bounds.left;
    const SInt64 h = bounds.bottom - bounds.top;
    mRowBytes = SInt32(((w + 15) / 16) * 2);
    if (w * h <= kMaxMaskPixels) mBits.assign(size_t(SInt64(mRowBytes) * h), 0);
  }
  bool Usable() const { return !mBits.empty(); }
  unsigned char* Row(SInt32 y) { return mBits.data() + SInt64(y) * mRowBytes; }
  // The leftmost pixel is the high bit of its byte: x = 10 sets 0x20 in byte 1.
  void Set(SInt32 y, SInt32 x) { Row(y)[x >> 3] |= static_cast<unsigned char>(0x80 >> (x & 7)); }
  SInt32 RowBytes() const { return mRowBytes; }
  // The region of the set bits; false when it cannot be made.
  bool ToRegion(CRegion& out) {
    BitMap map;
    map.baseAddr = reinterpret_cast<Ptr>(mBits.data());
    // A width taken from 16-bit coordinates is at most 65535, which makes 8192 row bytes, so the
    // cast keeps the value and leaves clear the top bit that would mark a pixel map.
    map.rowBytes = SInt16(mRowBytes);
    map.bounds = mBounds;
    RgnHandle rgn = NewRgn();
    if (rgn == nullptr) return false;
    const OSStatus err = BitMapToRegion(rgn, &map);
    if (err == noErr) out = CRegion(rgn);
    // The temporary region is released whether or not the conversion worked; `out` is changed only
    // on success.
    DisposeRgn(rgn);
    return err == noErr;
  }

private:
  Rect mBounds;
  SInt32 mRowBytes;
  std::vector<unsigned char> mBits;
};

}  // namespace

// ---------------------------------------------------------------------------

void pMapBackEnd::read(LStream& in) {
  srcRect = ReadRect(in);
  dstRect = ReadRect(in);
  in >> transferMode;
}

void pMapBackEnd::write(LStream& out) const {
  out << srcRect.top << srcRect.left << srcRect.bottom << srcRect.right << dstRect.top << dstRect.left
      << dstRect.bottom << dstRect.right << transferMode;
}

// Returns true when the record is a plain rectangle and false when it carries a shape. The size
// counts its own two bytes and the eight of the box, so 10 or less means that nothing follows the
// box.
bool ReadRegion(CRegion& region, LStream& in) {
  SInt16 size = 0;
  in >> size;
  const Rect box = ReadRect(in);
  if (size <= 10) {
    region = CRegion(CRect(box.top, box.left, box.bottom, box.right));
    return true;
  }
  // HandleToRgn needs the whole record, size and box included, so the ten bytes already read are
  // read again. The length is checked before the handle is allocated, so nothing is held yet if
  // that check throws.
  in.SetMarker(in.GetMarker() - 10, LStream::kFromStart);
  in.CheckReadable(size, "region record");
  Handle h = NewHandle(size);
  if (h == nullptr) throw CException("ReadRegion: no memory for the region", memFullErr);
  // The block must not move while ReadData writes through the dereferenced handle.
  HLock(h);
  in.ReadData(*h, size);
  HUnlock(h);
  RgnHandle rgn = NewRgn();
  const OSStatus err = rgn ? HandleToRgn(h, rgn) : OSStatus(memFullErr);
  DisposeHandle(h);
  // An error here means either that NewRgn gave nothing or that the data was refused, so rgn may
  // be null. The handle is already gone on both paths.
  if (err != noErr) {
    if (rgn) DisposeRgn(rgn);
    throw CException("ReadRegion: malformed region record", err);
  }
  region = CRegion(rgn);
  DisposeRgn(rgn);
  return false;
}

// The row is three runs of `width` bytes: all reds, then greens, then blues. A bit is set where
// the luminance is below 255. The answer is a mode number: 4 once a pixel has unequal components,
// otherwise 1 for at most two grey levels and 2 for more. A row holding only 0 and 255 gives 1;
// adding a 128 makes it 2.
SInt32 ConvertLineInterleavedRGB24To1Bit(const unsigned char* row, SInt32 width, unsigned char* bits) {
  SInt32 answer = 2;
  bool levels[256] = {};
  for (SInt32 x = 0; x < width; ++x) {
    const SInt32 r = row[x], g = row[width + x], b = row[2 * width + x];
    const SInt32 l = PICTLuminance(r, g, b);
    const unsigned char m = static_cast<unsigned char>(0x80 >> (x & 7));
    bits[x >> 3] = static_cast<unsigned char>(l < 255 ? (bits[x >> 3] | m) : (bits[x >> 3] & ~m));
    if (answer == 2) {
      if (r == g && g == b) levels[l] = true;
      else answer = 4;
    }
  }
  if (answer == 2) answer = std::count(levels, levels + 256, true) <= 2 ? 1 : 2;
  return answer;
}

// Works like the 24-bit version on big-endian 5-5-5 pixels, with the top bit of each ignored.
// `bits` needs (width + 7) / 8 bytes.
SInt32 ConvertLineInterleavedRGB16To1Bit(const unsigned char* row, SInt32 width, unsigned char* bits) {
  SInt32 answer = 2;
  bool levels[32] = {};
  for (SInt32 x = 0; x < width; ++x) {
    const UInt32 v = UInt32(row[2 * x] << 8 | row[2 * x + 1]);
    const SInt32 r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
    if (!(r == g && g == b)) answer = 4;
    // The weights add up to 16384, so an equal triple of 12 lands on level 12 and white on 31. The
    // index therefore stays inside the 32 levels.
    levels[(4915 * r + 9667 * g + 1802 * b + 8192) >> 14] = true;
    // White is all three fields at their top.
    const unsigned char m = static_cast<unsigned char>(0x80 >> (x & 7));
    const bool white = r == 31 && g == 31 && b == 31;
    bits[x >> 3] = static_cast<unsigned char>(!white ? (bits[x >> 3] | m) : (bits[x >> 3] & ~m));
  }
  if (answer == 2) answer = std::count(levels, levels + 32, true) <= 2 ? 1 : 2;
  return answer;
}

// ---------------------------------------------------------------------------
// CPICTBitMap

CPICTBitMap::CPICTBitMap(bool packed)
    : mDataStart(-1),
      mNextRow(0),
      mSmallestMode(PixelMode(0)),
      mEffectivePackType(0),
      mTransferMode(0),
      mPacked(packed),
      mSecretATMCode(false) {
  std::memset(&mPixMap, 0, sizeof mPixMap);
}

CPICTBitMap::~CPICTBitMap() = default;

// Hands the table to the caller and leaves the member empty, so a later BuildOffsetMap would build
// it again.
std::vector<PICTRowOffset> CPICTBitMap::ReleaseOffsetTable() {
  std::vector<PICTRowOffset> out;
  out.swap(mOffsetTable);
  return out;
}

// Above 16 bits the components decide, not the depth: a 32-bit map with three 8-bit components
// counts 24 bits, as its packed rows leave out the pad byte.
SInt32 CPICTBitMap::BitsPerPixel() const {
  return mPixMap.pixelSize <= 16 ? mPixMap.pixelSize : mPixMap.cmpSize * mPixMap.cmpCount;
}

// Rounds up to whole bytes: 20 one-bit pixels take 3. The product is formed in 64 bits so that a
// wide row cannot overflow it.
SInt32 CPICTBitMap::PixelBytesPerRow() const { return SInt32((SInt64(BitsPerPixel()) * Width() + 7) / 8); }

// The methods that walk rows ask this first, since an unpacked row has no byte count in front and
// takes exactly RowBytes() bytes.
bool CPICTBitMap::RowsAreUnpacked() const {
  // Rows shorter than 8 bytes are never packed.
  return !mPacked || mEffectivePackType == 1 || RowBytes() < 8;
}

// Moves the region from the source rectangle to the destination one, so mBackEnd must have been
// read before. When either rectangle is empty there is no scale to apply, and the region stays in
// the bitmap's own coordinates.
void CPICTBitMap::SetMaskRegion(const CRegion& region) {
  mMaskRegion = region;
  const Rect& s = mBackEnd.srcRect;
  const Rect& d = mBackEnd.dstRect;
  if (s.right > s.left && s.bottom > s.top && d.right > d.left && d.bottom > d.top)
    MapRgn(mMaskRegion, &s, &d);
}

void CPICTBitMap::GetMaskRegionscaledTo72dpi(Fixed hRes, Fixed vRes, CRegion& out) const {
  out = mMaskRegion;
  if (out.IsEmpty()) return;
  Rect box;
  GetRegionBounds(out, &box);
  // Resolutions are 16.16 fixed point. At 288 dpi a coordinate of 400 becomes 400 * 72 / 288 =
  // 100. A resolution of zero or less leaves the region unscaled.
  const double h = hRes / 65536.0, v = vRes / 65536.0;
  if (!(h > 0) || !(v > 0)) return;
  auto scale = [](SInt32 value, double res) {
    const double s = std::round(value * 72.0 / res);
    // Clamped before the cast, because a double outside the 16-bit range has no defined
    // conversion: 1000 at 1 dpi would be 72000 and becomes 32767.
    return SInt16(std::max(-32767.0, std::min(32767.0, s)));
  };
  Rect target = {scale(box.top, v), scale(box.left, h), scale(box.bottom, v), scale(box.right, h)};
  // A region that shrinks to no width or height becomes empty rather than being mapped onto a
  // degenerate rectangle.
  if (target.right <= target.left || target.bottom <= target.top) {
    out = CRegion();
    return;
  }
  MapRgn(out, &box, &target);
}

// Call this with the marker at the first pixel row, as the last test compares the rows with what
// is left of the stream. With 100 unpacked rows of 80 bytes, 8000 bytes must remain; packed, at
// least 100.
bool CPICTBitMap::RecordIsUsable(const LStream& in) const {
  const SInt64 w = Width(), h = Height();
  if (w < 1 || h < 1) return false;
  const SInt32 s = mPixMap.pixelSize;
  // A version-1 bitmap's pixel size is what its row bytes give; its rows
  // are read as bits whatever it is.
  if (!mBitMapRecord && s != 1 && s != 2 && s != 4 && s != 8 && s != 16 && s != 24 && s != 32) return false;
  // These limits hold a pixel deeper than 16 bits to 64 bits at most, which keeps the row sizes
  // computed from it small enough for SInt32.
  if (mPixMap.cmpCount < 1 || mPixMap.cmpCount > 4 || mPixMap.cmpSize < 1 || mPixMap.cmpSize > 16) return false;
  const SInt64 rowBytes = RowBytes();
  if (rowBytes < 1) return false;
  // One-component rows hold their pixels within the row bytes.
  if (mPixMap.cmpCount == 1 && rowBytes < PixelBytesPerRow()) return false;
  if (PixelBytesPerRow() < 1) return false;
  // Every row takes at least one byte of the stream (unpacked: all of it).
  const SInt64 left = SInt64(in.GetLength()) - in.GetMarker();
  if (RowsAreUnpacked() ? rowBytes * h > left : h > left) return false;
  return true;
}

// Reads what follows the fixed header. Only depths up to 8 have a colour table; deeper maps go
// straight on to the rectangles and transfer mode. One-bit maps are given pack type 5 whatever the
// header says.
SInt32 CPICTBitMap::ReadPMap(LStream& in) {
  mEffectivePackType = mPixMap.packType;
  if (mPixMap.pixelSize <= 8) {
    if (mPixMap.pixelSize == 1) mEffectivePackType = 5;
    SInt32 seed = 0;
    SInt16 flags = 0, size = 0;
    in >> seed >> flags >> size;
    // A table of more than 256 entries (or of a negative size) is refused.
    if (size < 0 || size > 255) return kMalformed;
    // The stored size is the last index, so 255 means 256 entries and 0 means one.
    mColorTable.resize(size_t(size) + 1);
    for (auto& e : mColorTable) in >> e.value >> e.rgb.red >> e.rgb.green >> e.rgb.blue;
    // The palette counts as grey (2) until an entry with unequal components turns it to 3. Only
    // the high bytes kept in the palette are compared, so 0x1200, 0x1234, 0x12FF passes as grey.
    mPalette.mType = 2;
    for (SInt32 i = 0; i < 256; ++i) {
      if (i < SInt32(mColorTable.size())) {
        const RGBColor& c = mColorTable[size_t(i)].rgb;
        mPalette.mColorTable[0][i] = static_cast<unsigned char>(c.red >> 8);
        mPalette.mColorTable[1][i] = static_cast<unsigned char>(c.green >> 8);
        mPalette.mColorTable[2][i] = static_cast<unsigned char>(c.blue >> 8);
        if (mPalette.mColorTable[0][i] != mPalette.mColorTable[1][i] ||
            mPalette.mColorTable[1][i] != mPalette.mColorTable[2][i])
          mPalette.mType = 3;
      } else {
        // Indexes past the end of the table show as white.
        mPalette.mColorTable[0][i] = mPalette.mColorTable[1][i] = mPalette.mColorTable[2][i] = 255;
      }
    }
  }
  mBackEnd.read(in);
  mTransferMode = mBackEnd.transferMode;
  return 0;
}

SInt32 CPICTBitMap::ReadPixMap(LStream& in, Fixed hRes, Fixed vRes) {
  mPixMap.baseAddr = nullptr;
  in >> mPixMap.rowBytes;
  mPixMap.pmTable = nullptr;
  // The top bit of the row bytes, read here as the sign, tells a pixel map from a plain bitmap,
  // whose header is just the bounds.
  if (mPixMap.rowBytes < 0) {
    mPixMap.bounds = ReadRect(in);
    in >> mPixMap.pmVersion >> mPixMap.packType >> mPixMap.packSize >> mPixMap.hRes >> mPixMap.vRes >>
        mPixMap.pixelType >> mPixMap.pixelSize >> mPixMap.cmpCount >> mPixMap.cmpSize >> mPixMap.planeBytes;
    // Two 32-bit fields are read and dropped to bring the marker to the colour table or, without
    // one, the rectangles.
    SInt32 dropped = 0;
    in >> dropped >> dropped;
    return ReadPMap(in);
  }
  // A version-1 bitmap: one bit a pixel in its rows.  Its pixel size is
  // the bits its row bytes hold for a pixel of its width (20 pixels in 4
  // row bytes: 1; 7 in 2: 2; 10 in 16: 12), which decides the picture's
  // mode as a pixel map's depth does.
  mBitMapRecord = true;
  mPixMap.bounds = ReadRect(in);
  mPixMap.pmVersion = 0;
  mPixMap.packType = 5;
  mPixMap.packSize = 0;
  mPixMap.hRes = hRes;
  mPixMap.vRes = vRes;
  mPixMap.pixelType = 0;
  const SInt32 w = Width();
  if (w < 1) return kMalformed;  // no pixel size can be derived
  const SInt32 size = RowBytes() * 8 / w;
  // A row too short for the bitmap's width holds no pixel size: refused.
  if (size < 1) return kMalformed;
  // One pixel across 8192 row bytes would give 65536, more than the field can hold, so the size is
  // capped.
  mPixMap.pixelSize = SInt16(std::min<SInt32>(size, 0x7FFF));
  mPixMap.cmpCount = 1;
  mPixMap.cmpSize = 1;
  mEffectivePackType = 5;
  mBackEnd.read(in);
  mTransferMode = mBackEnd.transferMode;
  return 0;
}

// The direct form has one more 32-bit field, dropped here, ahead of the row bytes. It is read as a
// pixel map without testing the sign.
SInt32 CPICTBitMap::ReadDirectPixMap(LStream& in) {
  mPixMap.pmTable = nullptr;
  mPixMap.baseAddr = nullptr;
  SInt32 dropped = 0;
  in >> dropped >> mPixMap.rowBytes;
  mPixMap.bounds = ReadRect(in);
  in >> mPixMap.pmVersion >> mPixMap.packType >> mPixMap.packSize >> mPixMap.hRes >> mPixMap.vRes >>
      mPixMap.pixelType >> mPixMap.pixelSize >> mPixMap.cmpCount >> mPixMap.cmpSize >> mPixMap.planeBytes;
  in >> dropped >> dropped;
  return ReadPMap(in);
}

// Needs the palette type that ReadPMap sets. One component of more than one bit counts as indexed
// unless there is a table and it is all grey. For multi-component direct maps,
// MakeRegionFromRGBPICT replaces this with a mode found from the pixels.
void CPICTBitMap::SetUpSmallestPixelMode() {
  if (mPixMap.cmpCount != 1) mSmallestMode = kImageModeRGBColor;
  else if (mPixMap.cmpSize == 1) mSmallestMode = kImageModeBitmap;
  else mSmallestMode = !mColorTable.empty() && mPalette.mType == 2 ? kImageModeGrayScale : kImageModeIndexedColor;
}

// Version 2 data is aligned to 16-bit words: a marker at 1001 moves to 1002. The parity is that of
// the position in the stream, and the marker never goes past the end.
void CPICTBitMap::Pad(LStream& in, SInt32 version) const {
  if (version == 2 && (in.GetMarker() & 1) && in.GetMarker() < in.GetLength())
    in.SetMarker(in.GetMarker() + 1, LStream::kFromStart);
}

// Gives the first entry that is white in all 16 bits of each component. The -1 for none equals no
// pixel byte, so MakeRegionFromPICT then treats every 8-bit pixel as covered.
SInt32 CPICTBitMap::WhiteIndex() const {
  for (size_t i = 0; i < mColorTable.size(); ++i) {
    const RGBColor& c = mColorTable[i].rgb;
    if (c.red == 0xFFFF && c.green == 0xFFFF && c.blue == 0xFFFF) return SInt32(i);
  }
  return -1;
}

bool CPICTBitMap::ReadRow(LStream& in, std::vector<unsigned char>& row, std::vector<unsigned char>& packed,
                          SInt32 length, bool words) {
  // A packed row may decode to less than its length; clearing first makes the rest zero instead of
  // leftovers from the previous row.
  std::fill(row.begin(), row.end(), 0);
  if (RowsAreUnpacked()) {
    const SInt32 n = RowBytes();
    packed.resize(size_t(n));
    in.ReadData(packed.data(), n);
    std::memcpy(row.data(), packed.data(), size_t(std::min<SInt64>(n, SInt64(row.size()))));
    return true;
  }
  // Pack type 2 has no count and takes `length` bytes. Otherwise the count is two bytes when the
  // row bytes exceed 250 and one byte up to that. SkipPixelData and BuildOffsetMap make the same
  // choice and must stay in step.
  SInt32 count = 0;
  if (mEffectivePackType == 2) {
    count = length;
  } else if (RowBytes() > 250) {
    UInt16 c = 0;
    in >> c;
    count = c;
  } else {
    unsigned char c = 0;
    in >> c;
    count = c;
  }
  // The most a row may pack to: 600 for a length of 300, and 19 for a length of 8, where the
  // second formula is larger. A bigger count returns false with the marker just after the count.
  const SInt64 limit = std::max<SInt64>(2 * SInt64(length), length + (length + 126) / 127 + 10);
  if (count > limit) return false;
  in.CheckReadable(count, "packed row");
  packed.resize(size_t(count) + 1);
  if (count > 0) in.ReadData(packed.data(), count);
  // The test is on the packed bytes: a flag of 3 copies four bytes, of which the first three are
  // these letters. MakeRegionFromPICT then returns without setting a mask.
  if (OneBitRows() && count >= 4 && packed[0] == 0x03 && packed[1] == 'A' && packed[2] == 'T' &&
      packed[3] == 'M')
    mSecretATMCode = true;
  if (mEffectivePackType == 2) {
    std::memcpy(row.data(), packed.data(), size_t(std::min<SInt64>(count, SInt64(row.size()))));
  } else if (words) {
    UnpackWords(packed.data(), count, row.data(), SInt32(row.size()));
  } else {
    UnpackBytes(packed.data(), count, row.data(), SInt32(row.size()));
  }
  return true;
}

// Moves the marker past all rows without decoding them, reading just the count in front of each
// packed one.
void CPICTBitMap::SkipPixelData(LStream& in) {
  const SInt32 h = Height();
  if (RowsAreUnpacked()) {
    const SInt64 n = SInt64(RowBytes()) * h;
    in.CheckReadable(n, "pixel data");
    in.SetMarker(SInt32(in.GetMarker() + n), LStream::kFromStart);
    return;
  }
  for (SInt32 y = 0; y < h; ++y) {
    SInt32 count = 0;
    if (mEffectivePackType == 2) {
      count = PixelBytesPerRow();
    } else if (RowBytes() > 250) {
      UInt16 c = 0;
      in >> c;
      count = c;
    } else {
      unsigned char c = 0;
      in >> c;
      count = c;
    }
    in.CheckReadable(count, "packed row");
    in.SetMarker(in.GetMarker() + count, LStream::kFromStart);
  }
}

SInt32 CPICTBitMap::BuildOffsetMap(LStream& in) {
  // In these cases the marker does not move, so the caller has to skip unpacked rows itself, as
  // CPICTBitMap::Initialise does.
  if (!mOffsetTable.empty() || RowsAreUnpacked() || mEffectivePackType == 5) return 0;
  const SInt32 h = Height();
  mDataStart = in.GetMarker();
  for (SInt32 y = 0; y < h; ++y) {
    SInt32 count = 0;
    if (mEffectivePackType == 2) {
      count = PixelBytesPerRow();
    } else if (RowBytes() > 250) {
      UInt16 c = 0;
      in >> c;
      count = c;
    } else {
      unsigned char c = 0;
      in >> c;
      count = c;
    }
    in.CheckReadable(count, "packed row");
    // Each entry holds the packed length and the position of the first packed byte, after the
    // count.
    mOffsetTable.push_back({count, in.GetMarker()});
    in.SetMarker(in.GetMarker() + count, LStream::kFromStart);
  }
  // A closing entry of length zero marks where the rows end, so the table has one entry more than
  // there are rows.
  mOffsetTable.push_back({0, in.GetMarker()});
  mNextRow += h;
  return 0;
}

SInt32 CPICTBitMap::MakeRegionFromPICT(LStream& in, SInt32 version) {
  const Rect bounds = mPixMap.bounds;
  if (mTransferMode == 0) {
    // Copied: the whole rectangle is covered.
    SetMaskRegion(CRegion(CRect(bounds.top, bounds.left, bounds.bottom, bounds.right)));
    SkipPixelData(in);
    Pad(in, version);
    return 0;
  }
  // Otherwise the pixels that are not white.
  const SInt32 w = Width(), h = Height();
  // Rows that OneBitRows accepts are read as bits whatever pixelSize says. The loop below can test
  // 1, 8 and 16 bits; the other depths throw before a row is read.
  const SInt32 size = OneBitRows() ? 1 : mPixMap.pixelSize;
  const bool unpacked = RowsAreUnpacked();
  if (size == 2 || size == 4 || size == 24 || size == 32) {
    if (unpacked) {
      LOGPROC("Depth [%d] not supported", int(size));
      throw CException("Depth not supported", -50);
    }
    throw CLoggingException("UnwindPicture", "UnwindPicture depth not supported");
  }
  if (size == 16 && !unpacked) throw CLoggingException("UnwindPicture", "does not support 16-bit as yet");
  OneBitImage image(bounds);
  std::vector<unsigned char> row(static_cast<size_t>(RowBytes())), packed;
  const SInt32 white = WhiteIndex();
  for (SInt32 y = 0; y < h; ++y) {
    if (!ReadRow(in, row, packed, RowBytes(), false)) return kNoMaskOfRows;
    // Without a usable image the rows are still read, so that the marker ends up after the pixel
    // data.
    if (!image.Usable()) continue;
    for (SInt32 x = 0; x < w; ++x) {
      bool covered = false;
      if (size == 1) {
        covered = (row[size_t(x >> 3)] & (0x80 >> (x & 7))) != 0;
      } else if (size == 8) {
        covered = SInt32(row[size_t(x)]) != white;
      } else {
        const UInt32 v = UInt32(row[size_t(2 * x)] << 8 | row[size_t(2 * x + 1)]);
        // The top bit is no part of the colour, so 0x7FFF and 0xFFFF are both white.
        covered = (v & 0x7FFF) != 0x7FFF;
      }
      if (covered) image.Set(y, x);
    }
  }
  Pad(in, version);
  if (mSecretATMCode) return 0;  // no mask: the reader drops the image
  CRegion mask;
  // When no mask can be made, the bitmap is taken to cover its whole bounds.
  if (!image.Usable() || !image.ToRegion(mask)) {
    SetMaskRegion(CRegion(CRect(bounds.top, bounds.left, bounds.bottom, bounds.right)));
    return 0;
  }
  SetMaskRegion(mask);
  return 0;
}

// Finds the mask of non-white pixels and the image mode in a single pass. Packed rows also fill
// the offset table; for unpacked rows it stays empty.
SInt32 CPICTBitMap::MakeRegionFromRGBPICT(LStream& in, PixelMode* mode) {
  const SInt32 w = Width(), h = Height();
  const Rect bounds = mPixMap.bounds;
  OneBitImage image(bounds);
  const SInt32 size = mPixMap.pixelSize;
  const SInt32 components = mPixMap.cmpCount;
  SInt32 best = 0;
  mOffsetTable.clear();
  mDataStart = in.GetMarker();
  if (RowsAreUnpacked()) {
    // Unpacked pixels: 16-bit 5-5-5, 24-bit red, green, blue, 32-bit with a
    // leading pad byte.  The mode comes from the distinct colours.
    std::set<UInt32> colours;
    bool many = false;
    std::vector<unsigned char> row(static_cast<size_t>(RowBytes())), packed;
    const SInt32 step = size == 16 ? 2 : size == 24 ? 3 : 4;
    // Each pixel is read at x * step, so the row must hold all of them: 100 pixels of 32 bits need
    // 400 row bytes.
    if (SInt64(step) * w > RowBytes()) return kMalformed;
    for (SInt32 y = 0; y < h; ++y) {
      ReadRow(in, row, packed, RowBytes(), false);  // unpacked: always whole
      for (SInt32 x = 0; x < w; ++x) {
        const unsigned char* p = row.data() + SInt64(x) * step;
        UInt32 key;
        bool white;
        bool grey;
        if (step == 2) {
          key = UInt32(p[0] << 8 | p[1]) & 0x7FFF;
          const UInt32 r = key >> 10, g = (key >> 5) & 31, b = key & 31;
          white = key == 0x7FFF;
          grey = r == g && g == b;
        } else {
          const unsigned char* c = step == 4 ? p + 1 : p;
          key = UInt32(c[0]) << 16 | UInt32(c[1]) << 8 | c[2];
          white = PICTLuminance(c[0], c[1], c[2]) == 255;
          grey = c[0] == c[1] && c[1] == c[2];
        }
        if (!white && image.Usable()) image.Set(y, x);
        if (!many) {
          // The key uses at most 24 bits, which leaves the top bit free to mark a grey. Once there
          // are more than 256 colours the answer is settled and the set stops growing.
          colours.insert(grey ? key | 0x80000000u : key);
          if (colours.size() > 256) many = true;
        }
      }
    }
    if (many) {
      best = 4;
    } else if (colours.size() <= 2) {
      best = 1;
    } else {
      // From 3 to 256 colours, the mode is grey when each key carries the mark and indexed
      // otherwise.
      best = std::all_of(colours.begin(), colours.end(), [](UInt32 k) { return (k & 0x80000000u) != 0; }) ? 2 : 3;
    }
  } else {
    const SInt32 bpr = PixelBytesPerRow();
    std::vector<unsigned char> row(static_cast<size_t>(bpr)), packed, planes(size_t(3 * SInt64(w)));
    std::vector<unsigned char> bits(size_t((w + 7) / 8));
    const bool words = mEffectivePackType == 3 || size == 16;
    for (SInt32 y = 0; y < h; ++y) {
      const SInt32 before = in.GetMarker();
      // A count larger than the row can pack to ends the decoding: no mask.
      if (!ReadRow(in, row, packed, bpr, words)) return kNoRegion;
      // The length here runs from the count field to the end of the packed bytes, and the position
      // is that of the count.
      mOffsetTable.push_back({in.GetMarker() - before, before});
      SInt32 answer;
      std::fill(bits.begin(), bits.end(), 0);
      if (size == 16) {
        answer = ConvertLineInterleavedRGB16To1Bit(row.data(), std::min<SInt32>(w, bpr / 2), bits.data());
      } else {
        // Planes of red, green and blue (after an alpha plane in
        // four-component rows); pack type 2 holds red, green, blue per pixel.
        if (mEffectivePackType == 2) {
          // Turns pixel order into plane order: with w = 4, the green of pixel 1 moves from row[4]
          // to planes[5].
          for (SInt32 x = 0; x < w && SInt64(x) * 3 + 2 < bpr; ++x)
            for (SInt32 c = 0; c < 3; ++c) planes[size_t(SInt64(c) * w + x)] = row[size_t(SInt64(x) * 3 + c)];
        } else {
          const SInt64 first = components == 4 ? w : 0;
          for (SInt64 i = 0; i < 3 * SInt64(w); ++i)
            planes[size_t(i)] = first + i < bpr ? row[size_t(first + i)] : 0;
        }
        answer = ConvertLineInterleavedRGB24To1Bit(planes.data(), w, bits.data());
      }
      // The highest answer wins, so a single coloured row makes the whole image 4.
      best = std::max(best, answer);
      if (image.Usable()) std::memcpy(image.Row(y), bits.data(), bits.size());
    }
    mOffsetTable.push_back({0, in.GetMarker()});
    mNextRow += h;
  }
  Pad(in, 2);
  if (mode) *mode = PixelMode(best);
  CRegion mask;
  if (!image.Usable()) {
    SetMaskRegion(CRegion(CRect(bounds.top, bounds.left, bounds.bottom, bounds.right)));
    return 0;
  }
  if (!image.ToRegion(mask)) return kNoRegion;
  SetMaskRegion(mask);
  return 0;
}

SInt32 CPICTBitMap::Initialise(LStream& in, SInt32 version, Fixed hRes, Fixed vRes) {
  if (const SInt32 r = ReadPixMap(in, hRes, vRes)) return r;
  if (!RecordIsUsable(in)) return kMalformed;
  SetUpSmallestPixelMode();
  // With one component the transfer mode decides whether the pixels are examined. With more, the
  // mask is the whole bounds and the rows are just located or skipped.
  if (mPixMap.cmpCount == 1) return MakeRegionFromPICT(in, version);
  if (BuildOffsetMap(in) == 0 && RowsAreUnpacked()) SkipPixelData(in);
  const Rect& b = mPixMap.bounds;
  SetMaskRegion(CRegion(CRect(b.top, b.left, b.bottom, b.right)));
  Pad(in, version);
  return 0;
}

SInt32 CPICTDirectBitMap::Initialise(LStream& in, SInt32 version, Fixed, Fixed) {
  if (const SInt32 r = ReadDirectPixMap(in)) return r;
  if (!RecordIsUsable(in)) return kMalformed;
  SetUpSmallestPixelMode();
  if (mPixMap.cmpCount == 1) return MakeRegionFromPICT(in, version);
  if (mPixMap.pixelSize != 16 && mPixMap.pixelSize != 24 && mPixMap.pixelSize != 32) return kMalformed;
  if (mEffectivePackType > 4) return kMalformed;
  // Passing mSmallestMode lets the colours found in the pixels overrule the mode set from the
  // header.
  return MakeRegionFromRGBPICT(in, &mSmallestMode);
}

SInt32 CRgnPICTBitMap::Initialise(LStream& in, SInt32 version, Fixed hRes, Fixed vRes) {
  if (const SInt32 r = ReadPixMap(in, hRes, vRes)) return r;
  SetUpSmallestPixelMode();
  CRegion region;
  // The region record lies between the transfer mode and the pixels, so it has to be read before
  // RecordIsUsable measures what is left. The mask comes from this region, which is why the rows
  // can be skipped unread.
  ReadRegion(region, in);
  if (!RecordIsUsable(in)) return kMalformed;
  SetMaskRegion(region);
  SkipPixelData(in);
  Pad(in, version);
  return 0;
}

SInt32 CRgnPICTDirectBitMap::Initialise(LStream& in, SInt32 version, Fixed, Fixed) {
  SInt32 result = ReadDirectPixMap(in);
  if (result == 0) {
    CRegion region;
    ReadRegion(region, in);
    if (!RecordIsUsable(in)) {
      result = kMalformed;
    } else {
      SetMaskRegion(region);
      SkipPixelData(in);
      Pad(in, version);
    }
  }
  // The mode is set for refused records too, but not when reading throws.
  SetUpSmallestPixelMode();
  return result;
}

// Widens the picture's mode just enough for this bitmap as well. Mode 0 means none has been chosen
// yet and takes the bitmap's own. The mode never narrows, and RGB stays as it is.
void CPICTBitMap::UpdateMode(SPixelInfo& info) const {
  auto promote = [&info]() {
    info.mode = kImageModeRGBColor;
    info.colBytes = 3;
    info.hiPlane = 2;
    info.whiteIsZero = false;
  };
  // Compares all 16 bits of the components, where the palette type goes by the high bytes alone.
  const bool colourEntry = std::any_of(mColorTable.begin(), mColorTable.end(), [](const ColorSpec& e) {
    return !(e.rgb.red == e.rgb.green && e.rgb.green == e.rgb.blue);
  });
  const SInt32 size = mPixMap.pixelSize;
  switch (SInt32(info.mode)) {
    case 0:
      info.mode = mSmallestMode;
      if (mSmallestMode == kImageModeRGBColor) {
        info.hiPlane = 2;
        info.colBytes = 3;
        info.whiteIsZero = false;
      }
      break;
    case kImageModeBitmap:
      if (size <= 1) break;
      if (size > 8 && mSmallestMode != kImageModeGrayScale) {
        promote();
        break;
      }
      // Depths of 2 to 8 bits, and deeper ones whose own mode is grey, raise a one-bit picture to
      // grey. A missing table or a coloured entry then makes it indexed instead.
      info.mode = kImageModeGrayScale;
      if (mSmallestMode != kImageModeGrayScale) {
        if (mColorTable.empty()) {
          info.mode = kImageModeIndexedColor;
        } else if (colourEntry) {
          info.mode = kImageModeIndexedColor;
          info.whiteIsZero = false;
        }
      }
      break;
    case kImageModeGrayScale:
      if (size > 8) {
        if (mSmallestMode != kImageModeGrayScale) promote();
      } else if (mSmallestMode != kImageModeGrayScale && !mColorTable.empty() && colourEntry) {
        info.mode = kImageModeIndexedColor;
        info.whiteIsZero = false;
      }
      break;
    case kImageModeIndexedColor:
      // An indexed picture stays indexed for depths up to 8; anything deeper needs RGB.
      if (size > 8) promote();
      break;
    default: break;
  }
}
