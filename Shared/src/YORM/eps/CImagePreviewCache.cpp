/*
 * Builds a 72 dpi copy of an image as its rows or plates go by, keeps it in a disk cache and turns
 * it into the previews of an EPS file: a PICT resource for the Mac and a TIFF behind a binary
 * header for the PC. WriteLine or WritePlate fills the cache from top to bottom, and WritePreview
 * reads it back once it is complete. The TIFF path runs through CDCSCachePixelEngine, which loads
 * the cache into one tile, reduces it and serves it to the TIFF writer. FulfillHeaderPromises
 * comes last, because it needs the end of the PostScript.
 */
#include "eps/CImagePreviewCache.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "channels/LCacheStream.h"
#include "eps/CTileQuantizer.h"
#include "foundation/CException.h"
#include "foundation/CMatrix.h"
#include "foundation/LStream.h"
#include "foundation/Utilities.h"
#include "imagefiles/CImageFile.h"
#include "imagefiles/CPictFile.h"
#include "photoshop/CTIFFImageFile.h"
#include "pixels/CColorInfo.h"
#include "pixels/CTile.h"
#include "pixels/ColorTransform.h"
#include "toolbox/Files.h"
#include "toolbox/Memory.h"
#include "toolbox/Resources.h"

namespace {

// The largest preview the cache keeps (pixels), far beyond any 72 dpi copy
// of a real image; it bounds the disk cache and the engine's tile.
constexpr SInt64 kMaxPreviewPixels = SInt64(64) * 1024 * 1024;

}  // namespace

// Works out the preview's size from the image's size and resolution. At 300 dpi the step is
// 4718592 / 300 = 15728 (cut), so 3000 source pixels give (3000 x 15728 + 32768) >> 16 = 720
// preview pixels. Each axis has its own step, so unequal resolutions still end up at 72 dpi both
// ways.
CImagePreviewCache::CImagePreviewCache(PixelMode mode, SInt32 width, SInt32 height, SInt32 depth, double xResolution,
                                       double yResolution, TPreviewType type)
    : mMode(mode), mSourceWidth(width), mSourceHeight(height), mDepth(depth), mType(type) {
  if (mode != kImageModeGrayScale && mode != kImageModeRGBColor && mode != kImageModeLabColor &&
      mode != kImageModeCMYKColor)
    throw CException("CImagePreviewCache does not support this mode", 0);
  // An unknown PC type does not stop construction: the cache can still be filled, and the type is
  // turned down when the preview is written.
  const SInt32 pc = type & 0xF0;
  if (pc != 0 && pc != kPCPreview1Bit && pc != kPCPreview8Bit) LOGPROC("Preview type unsupported");
  // The comparisons are negated so that a NaN resolution fails them too. The lower limit keeps the
  // step within 4718592, which fits SInt32; the upper one, 72 x 65536, keeps it from falling to 0,
  // which would later be a divisor.
  if (!(xResolution >= 1) || !(yResolution >= 1) || !(xResolution < 4718592) || !(yResolution < 4718592) ||
      width < 1 || height < 1)
    throw CException("CImagePreviewCache needs a size and a resolution", 0);
  // 72 / resolution in 16.16 fixed point.
  mXStep = SInt32(4718592.0 / xResolution);
  mYStep = SInt32(4718592.0 / yResolution);
  if (mXStep < 1 || mYStep < 1) throw CException("CImagePreviewCache resolution too high", 0);
  const SInt64 w = (SInt64(width) * mXStep + 0x8000) >> 16, h = (SInt64(height) * mYStep + 0x8000) >> 16;
  // Each side is tested as well as the product, because a side that rounds to 0 makes the product
  // 0 however long the other one is.
  if (w * h > kMaxPreviewPixels || w > kMaxPreviewPixels || h > kMaxPreviewPixels)
    throw CException("CImagePreviewCache preview too large", 0);
  // A very small image can round to nothing: 3 pixels at 600 dpi give (3 x 7864 + 32768) >> 16 =
  // 0. One pixel is kept, so the later divisions by mHeight hold.
  mWidth = std::max<SInt32>(SInt32(w), 1);
  mHeight = std::max<SInt32>(SInt32(h), 1);
  mPlanes = mode == kImageModeGrayScale ? 1 : mode == kImageModeCMYKColor ? 4 : 3;
  // RGB has three planes but takes four bytes a pixel, and Lab does too unless the low four bits
  // of the type are 0. Code that touches samples therefore adds PlaneOffset() and steps by
  // mBytesPerPixel, not by mPlanes.
  mBytesPerPixel = mode == kImageModeGrayScale ? 1 : (mode == kImageModeLabColor && (type & 0x0F) == 0) ? 3 : 4;
  // Rows are padded to a multiple of 32 bytes: 101 grey pixels take 128. Every cache position is a
  // row number times this value.
  mRowBytes = (mBytesPerPixel * mWidth + 31) & ~31;
}

// Both handles belong to the cache. The grey table is also lent to the pixel maps made by
// CreatePixMapFromCache, so such a map must not be used after the cache is gone.
CImagePreviewCache::~CImagePreviewCache() {
  if (mMacPicture) DisposeHandle(mMacPicture);
  if (mGreyTable) DisposeHandle(reinterpret_cast<Handle>(mGreyTable));
}

void CImagePreviewCache::CreateStream() {
  if (mCacheStream) {
    LOGPROC("Called when mCacheStream != NULL");
    return;
  }
  mCacheStream = new LCacheStream(LStream::kHostEndian);
}

void CImagePreviewCache::Init() {
  // The cache is opened before mRow gets its size, because WriteLine and WritePlate take an empty
  // mRow to mean that Init is still due. If opening throws, the next row tries again.
  OpenCache();
  mRow.assign(size_t(mRowBytes), 0);
}

// Maps a preview column to the source column it samples. At 300 dpi the reciprocal is 16777216 /
// 15728 = 1066, or 4.16 source columns in 1/256 units, so column 1 reads source column 4 and
// column 719 reads 2994.
SInt32 CImagePreviewCache::SourceColumn(SInt32 c) const {
  // The step's reciprocal in 16.16 fixed point, rounded; below 72 dpi the
  // last preview columns could reach past the row and are held inside it.
  const SInt64 reciprocal = (SInt64(1) << 24) / mXStep;
  return SInt32(std::min<SInt64>((SInt64(c) * reciprocal * 256 + 0x8000) >> 16, mSourceWidth - 1));
}

// Here data points at row first, not at row 0 of the image. The row numbers serve just to count
// and to step through the buffer; the place in the image comes from WriteLine's own counter.
void CImagePreviewCache::WriteLines(const unsigned char* data, SInt32 rowBytes, SInt32 planeStride, SInt32 first,
                                    SInt32 end) {
  for (SInt32 y = first; y < end; ++y) WriteLine(data + SInt64(y - first) * rowBytes, planeStride);
}

// Takes the next source row, whose samples lie one byte apart with planeStride bytes between
// planes. Rows carry no number, so they have to come from the top, once each and with none left
// out, or the preview shifts.
void CImagePreviewCache::WriteLine(const unsigned char* row, SInt32 planeStride) {
  if (mRow.empty()) Init();
  if (mSourceRowsSeen >= mSourceHeight) return;  // rows beyond the image
  const SInt32 source = mSourceRowsSeen++;
  // Preview row p shows source row p x 65,536 / y step: above 72 dpi rows
  // are skipped, below it one source row serves several preview rows.
  const SInt32 offset = PlaneOffset();
  bool built = false;
  // At 300 dpi preview rows 0, 1 and 2 match source rows 0, 4 and 8, and the rows between are
  // dropped. At 36 dpi the step is 131072, so preview rows 0 and 1 both match source row 0 and the
  // loop writes that row twice, building it once.
  while (mPreviewRowsWritten < mHeight && (SInt64(mPreviewRowsWritten) * 65536) / mYStep == source) {
    if (!built) {
      for (SInt32 c = 0; c < mWidth; ++c) {
        const SInt32 sx = SourceColumn(c);
        for (SInt32 p = 0; p < mPlanes; ++p)
          mRow[size_t(c * mBytesPerPixel + offset + p)] = row[SInt64(p) * planeStride + sx];
      }
      built = true;
    }
    // Rows are appended, so the cache holds them in preview order and row p starts at p x
    // mRowBytes.
    FlushToDiskCache(mRow.data(), mRowBytes);
    ++mPreviewRowsWritten;
  }
}

// Copies preview rows lo to hi, both included, into dst. A bad range throws, while a failed fetch
// comes back as a nonzero result, so callers have to handle both.
SInt32 CImagePreviewCache::ReadLines(unsigned char* dst, SInt32 dstRowBytes, SInt32 lo, SInt32 hi) const {
  if (lo < 0 || lo >= mHeight) {
    LOGPROC("loLine [%d] rangecheck error. Height = %d", int(lo), int(mHeight));
    throw CException("ReadLines: first line outside the preview", -1);
  }
  if (hi < 0 || hi >= mHeight) {
    LOGPROC("hiLine [%d] rangecheck error. Height = %d", int(hi), int(mHeight));
    throw CException("ReadLines: last line outside the preview", -1);
  }
  if (hi < lo) {
    LOGPROC("hiLine [%d] < loLine [%d]", int(hi), int(lo));
    throw CException("ReadLines: last line before the first", -1);
  }
  if (dstRowBytes < 1) throw CException("ReadLines: no destination rows", -1);
  const SInt32 count = hi - lo + 1;
  // With equal row lengths the rows lie in dst just as in the cache, and one fetch brings them
  // all.
  if (dstRowBytes == mRowBytes) {
    const SInt64 bytes = SInt64(count) * mRowBytes;
    const SInt32 result =
        bytes > 0x7FFFFFFF ? SInt32(kFetchBadCount)
                           : FetchFromCache(reinterpret_cast<char*>(dst), SInt32(SInt64(lo) * mRowBytes), SInt32(bytes));
    if (result != 0) LOGPROC("FetchFromCache failed [1]. Error [%d]", int(result));
    return result;
  }
  if (dstRowBytes < mRowBytes)
    LOGPROC("dstrowbytes [%d] < mRowbytes [%d] (delta == %d).", int(dstRowBytes), int(mRowBytes),
            int(mRowBytes - dstRowBytes));
  // With unequal lengths each row is fetched by itself. A longer destination row keeps its old
  // bytes past mRowBytes; a shorter one loses the end of the row, which is logged but is not an
  // error.
  const SInt32 n = std::min(dstRowBytes, mRowBytes);
  for (SInt32 y = lo; y <= hi; ++y) {
    const SInt32 result = FetchFromCache(reinterpret_cast<char*>(dst) + SInt64(y - lo) * dstRowBytes,
                                         SInt32(SInt64(y) * mRowBytes), n);
    if (result != 0) {
      LOGPROC("FetchFromCache failed [2]. Error [%d]", int(result));
      return result;
    }
  }
  return 0;
}

// Writes the Mac preview, then the PC preview into stream. The result is 0 for success, 2 when the
// Mac part failed, 3 for an unknown PC type and 9 when the TIFF failed. A Mac failure does not
// stop the PC part, and a later 3 or 9 replaces the 2.
SInt32 CImagePreviewCache::WritePreview(ColorTransform* transform, LStream& stream) {
  SInt32 result = 0;
  const SInt32 mac = GetMacPreviewType();
  if (mac >= 1 && mac <= 4) {
    try {
      const SInt32 err = WriteMacPreview(transform);
      if (err != 0) {
        LOGPROC("WriteMacPreview failed. OSErr %d", int(err));
        result = 2;
      }
    } catch (const std::exception& e) {
      LOGPROC("WriteMacPreview failed. \"%s\"", e.what());
      result = 2;
    } catch (...) {
      LOGPROC("WriteMacPreview failed. Undetermined failure");
      result = 2;
    }
  } else if (mac != 0) {
    LOGPROC("Unhandled Mac preview type %d", int(mac));
    result = 2;
  }
  const SInt32 pc = GetPCPreviewType();
  if (pc == 0) return result;
  if (pc != kPCPreview1Bit && pc != kPCPreview8Bit) {
    LOGPROC("Unhandled PC preview type %d", int(pc));
    return 3;
  }
  const SInt32 depth = pc == kPCPreview1Bit ? 1 : 8;
  try {
    WriteTIFFPreview(transform, stream, depth);
  } catch (const std::exception& e) {
    LOGPROC(depth == 1 ? "WriteTIFFPreview failed to write a 1 bit TIFF Preview. Reason=\"%s\""
                       : "WriteTIFFPreview failed to write an 8 bit TIFF Preview. Reason=\"%s\"",
            e.what());
    // The stream is emptied completely, including anything it held before this call, so that no
    // partial header or TIFF stays behind.
    stream.SetLength(0);
    return 9;
  } catch (...) {
    LOGPROC(depth == 1 ? "WriteTIFFPreview failed to write a 1 bit TIFF Preview. No reason determined."
                       : "WriteTIFFPreview failed to write an 8 bit TIFF Preview. No reason determined.");
    stream.SetLength(0);
    return 9;
  }
  return result;
}

// Turns the cache into a PICT: pixel map, then picture, then resource. Once it has succeeded,
// further calls do nothing and return 0; after a failure the flag stays clear and the whole path
// can be run again.
SInt32 CImagePreviewCache::WriteMacPreview(ColorTransform* transform) {
  if (mMacPreviewWritten) return 0;
  if (mMode == kImageModeCMYKColor && transform == nullptr) {
    LOGPROC(" a ColorTransform is compulsory for building Mac previews from CMYK source");
    return paramErr;
  }
  const SInt32 mac = GetMacPreviewType();
  if (mac < 1 || mac > 4) {
    LOGPROC("Unhandled preview type %d", int(mac));
    return paramErr;
  }
  PixMap pixMap{};
  Handle block = nullptr;
  SInt32 err = CreatePixMapFromCache(pixMap, transform, block);
  // CreatePixMapFromCache can return 0 and still give no block, for instance with an empty cache,
  // so the block is tested too and its absence becomes paramErr.
  if (err != 0 || block == nullptr) {
    if (block) DisposeHandle(block);
    LOGPROC("CreatePixMapFromCache failed. Error %d", int(err));
    return err != 0 ? err : paramErr;
  }
  // The picture starts with no bytes; PixMapToPict fills in the handle.
  Handle picture = NewHandle(0);
  if (picture == nullptr) {
    DisposeHandle(block);
    return memFullErr;
  }
  // The block is locked before its address goes into the pixel map, because an unlocked handle's
  // memory may move and leave baseAddr pointing at the old place.
  HLock(block);
  pixMap.baseAddr = *block;
  err = PixMapToPict(&pixMap, picture);
  HUnlock(block);
  DisposeHandle(block);
  if (err != 0) {
    DisposeHandle(picture);
    LOGPROC("PixMapToPict failed. Error %d", int(err));
    return err;
  }
  // A copy stays with the cache (GetMacPicture); the picture itself goes
  // into the current resource file.
  if (mMacPicture) DisposeHandle(mMacPicture);
  // HandToHand puts a new handle in place of the one it is given, so mMacPicture becomes the copy
  // and picture remains the original. This has to come before WritePICTandKillIt, after which
  // picture is no longer ours. A failed copy costs just the kept picture; the resource is still
  // written.
  mMacPicture = picture;
  if (HandToHand(&mMacPicture) != noErr) mMacPicture = nullptr;
  err = WritePICTandKillIt(picture);
  if (err != 0) {
    LOGPROC("WritePICTandKillIt failed. Error %d", int(err));
    return err;
  }
  mMacPreviewWritten = true;
  return 0;
}

// Stores the picture as PICT 256 in the current resource file and takes over the handle: on each
// path it is either disposed of or handed to the resource map, so the caller must not touch it
// again, even after an error.
SInt32 CImagePreviewCache::WritePICTandKillIt(Handle picture) {
  if (picture == nullptr) {
    LOGPROC("thePicture == nil");
    return paramErr;
  }
  // The picture goes into the file's resource fork, which the writer made
  // the current resource file; with only the system's map current there is
  // no file to hold it.
  if (CurResFile() == kSystemResFile) {
    DisposeHandle(picture);
    return resFNotFound;
  }
  const SInt32 size = GetHandleSize(picture);
  Handle existing = Get1Resource('PICT', 256);
  if (existing != nullptr) {
    if (size <= 0) {
      LOGPROC("GetHandleSize(thePicture) returned %d", int(size));
      DisposeHandle(picture);
      return -1;
    }
    // An existing PICT 256 keeps its handle and gets new contents, which avoids a second resource
    // with the same ID. Resizing may move the block, so *existing is read only after it.
    SetHandleSize(existing, size);
    const OSErr grown = MemError();
    if (grown != noErr) {
      LOGPROC("SetHandleSize failed %d", int(grown));
      DisposeHandle(picture);
      return grown;
    }
    std::memcpy(*existing, *picture, size_t(size));
    DisposeHandle(picture);
    // ChangedResource marks the resource so that the new bytes reach the file when it is updated;
    // without it they would change in memory alone.
    ChangedResource(existing);
    return ResError();
  }
  static const unsigned char kNoName[] = {0};
  AddResource(picture, 'PICT', 256, kNoName);
  const OSErr added = ResError();
  // From here the resource map owns the handle, so it is not disposed of. When adding fails, it is
  // still ours and is released below.
  if (added == noErr) return 0;
  DisposeHandle(picture);
  if (added == wrPermErr) {
    LOGPROC("Do not have write permission to add resource");
    return wrPermErr;
  }
  if (added == addResFailed) {
    LOGPROC("AddResource failed because handle was buggered");
    return -115;
  }
  LOGPROC("AddResource failed %d", int(added));
  return added;
}

// Loads the whole cache into a handle and describes it as an 8-bit indexed or a 32-bit direct
// pixel map. Lab is refused. On success the caller owns block and has to lock it and set baseAddr
// itself. An empty cache or a failed first allocation returns 0 with block null.
SInt32 CImagePreviewCache::CreatePixMapFromCache(PixMap& pixMap, ColorTransform* transform, Handle& block) {
  block = nullptr;
  if (mMode == kImageModeCMYKColor && transform == nullptr) {
    LOGPROC("No ColorTransform");
    return paramErr;
  }
  if (mMode != kImageModeGrayScale && mMode != kImageModeRGBColor && mMode != kImageModeCMYKColor) {
    LOGPROC("unsupported mode");
    return paramErr;
  }
  const SInt32 size = CacheSize();
  if (size <= 0) {
    LOGPROC("cacheSize <= 0");
    return 0;
  }
  Handle cached = NewHandle(size);
  if (cached == nullptr) return 0;
  HLock(cached);
  const SInt32 fetched = FetchFromCache(*cached, 0, size);
  HUnlock(cached);
  if (fetched != 0) {
    DisposeHandle(cached);
    LOGPROC("\"%d\" returned from FetchFromCache", int(fetched));
    return ioErr;
  }
  // Dividing the cache size by mHeight gives the row length on condition that all preview rows
  // have been written; a partly filled cache would give rows that are too short.
  SInt32 rowBytes = ((size / mHeight + 3) & ~3);
  if (mMode == kImageModeCMYKColor) {
    Handle converted = nullptr;
    const SInt32 err = CreatePixMapFromHandle(transform, cached, converted, rowBytes);
    DisposeHandle(cached);
    if (err != 0) return err;
    cached = converted;
  }
  const bool grey = mMode == kImageModeGrayScale;
  // The two top bits of rowBytes are flags, and 0x8000 marks a pixel map rather than a bitmap,
  // which leaves 14 bits for the length. For RGB rows, padded to 32 bytes, the longest that fits
  // is 16352 bytes, or 4088 pixels.
  if (rowBytes > 0x3FFF) {
    DisposeHandle(cached);
    LOGPROC("rows of %d bytes are too long for a pixel map", int(rowBytes));
    return paramErr;
  }
  pixMap = PixMap{};
  pixMap.baseAddr = nullptr;
  pixMap.rowBytes = SInt16(rowBytes | 0x8000);
  pixMap.bounds = Rect{0, 0, SInt16(mHeight), SInt16(mWidth)};
  pixMap.hRes = pixMap.vRes = 72 << 16;
  pixMap.pixelType = grey ? 0 : 16;
  pixMap.pixelSize = grey ? 8 : 32;
  pixMap.cmpCount = grey ? 1 : 3;
  pixMap.cmpSize = 8;
  if (grey) {
    // Index i shows grey i, black at 0.
    if (!mGreyTable) {
      // ColorTable already holds one ColorSpec, so 255 more make 256 entries; ctSize is the count
      // less one.
      Handle table = NewHandleClear(SInt32(sizeof(ColorTable) + 255 * sizeof(ColorSpec)));
      if (table == nullptr) {
        DisposeHandle(cached);
        return memFullErr;
      }
      auto* t = reinterpret_cast<ColorTable*>(*table);
      t->ctSize = 255;
      for (SInt32 i = 0; i < 256; ++i) {
        t->ctTable[i].value = SInt16(i);
        // Multiplying by 257 spreads 8 bits over 16 with both ends exact: 0 stays 0, 128 becomes
        // 32896 and 255 becomes 65535.
        t->ctTable[i].rgb = RGBColor{UInt16(i * 257), UInt16(i * 257), UInt16(i * 257)};
      }
      mGreyTable = reinterpret_cast<CTabHandle>(table);
    }
    pixMap.pmTable = mGreyTable;
  }
  block = cached;
  return 0;
}

SInt32 CImagePreviewCache::CreatePixMapFromHandle(ColorTransform* transform, Handle block, Handle& out,
                                                  SInt32& rowBytes) {
  out = nullptr;
  rowBytes = (mWidth * 4 + 15) & ~15;
  // The block must hold all preview rows, as the transform is told to read mHeight rows of
  // mRowBytes each.
  if (block == nullptr || GetHandleSize(block) < SInt64(mRowBytes) * mHeight) return paramErr;
  if (transform == nullptr) {
    if (mMode != kImageModeRGBColor) return paramErr;
    out = block;
    if (HandToHand(&out) != noErr) return memFullErr;
    return 0;
  }
  ColorXFormPacking kind = kUndefinedPacking;
  switch (mMode) {
    case kImageModeRGBColor: kind = kARGBInterleaved; break;
    case kImageModeCMYKColor: kind = kCMYKInterleaved; break;
    case kImageModeGrayScale: kind = kPlanarPacking; break;
    default: return paramErr;
  }
  // The handle is cleared first, so row padding and any byte the transform does not write are 0.
  out = NewHandleClear(SInt32(SInt64(rowBytes) * mHeight));
  if (out == nullptr) return memFullErr;
  // Both handles stay locked until Convert returns, because the parameter blocks hold plain
  // addresses into them.
  HLock(block);
  HLock(out);
  ColorXFormParamBlock src;
  src.buffer = reinterpret_cast<unsigned char*>(*block);
  src.width = mWidth;
  src.height = mHeight;
  src.rowBytes = mRowBytes;
  src.colBytes = mBytesPerPixel;
  src.planeBytes = 1;
  src.packing = kind;
  src.whiteIsZero = false;
  ColorXFormParamBlock dst;
  dst.buffer = reinterpret_cast<unsigned char*>(*out);
  dst.width = mWidth;
  dst.height = mHeight;
  dst.rowBytes = rowBytes;
  dst.colBytes = 4;
  dst.planeBytes = 1;
  dst.packing = kARGBInterleaved;
  const SInt32 err = transform->Convert(src, dst);
  HUnlock(out);
  HUnlock(block);
  if (err != 0) {
    DisposeHandle(out);
    out = nullptr;
    return err;
  }
  return 0;
}

// Writes the preview as a TIFF to a temporary file, reads that back and puts it into stream after
// a 30-byte header. The detour gives the TIFF's length, which the header needs before the first
// TIFF byte. The temporary file is removed on success and on failure alike.
void CImagePreviewCache::WriteTIFFPreview(ColorTransform* transform, LStream& stream, SInt32 depth) {
  CFileSpec spec;
  CImageFile::CreateTempFile(spec);
  std::string path;
  tbfiles::SpecToPath(spec, &path);
  try {
    {
      // The inner block ends the engine and the TIFF file object before the file is opened for
      // reading.
      CDCSCachePixelEngine engine(this, transform, depth);
      engine.Init();
      CTIFFImageFile tiff(spec);
      tiff.SetEmbedProfiles(false);
      tiff.Create(engine);
      tiff.Close();
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) throw CException("WriteTIFFPreview could not read its TIFF", -43);
    std::vector<unsigned char> tiffBytes;
    unsigned char piece[16384];
    size_t got = 0;
    while ((got = std::fread(piece, 1, sizeof piece, f)) > 0) {
      tiffBytes.insert(tiffBytes.end(), piece, piece + got);
      // The limit leaves room for the header, so 30 + length still fits a signed 32-bit offset.
      if (tiffBytes.size() > size_t(0x7FFFFFFF) - 30) {
        std::fclose(f);
        throw CException("WriteTIFFPreview: preview too large", -1);
      }
    }
    std::fclose(f);
    const UInt32 length = UInt32(tiffBytes.size());
    unsigned char header[30];
    auto put = [&](SInt32 at, UInt32 v) {
      // Header numbers are stored low byte first, whatever the machine's own order.
      for (SInt32 i = 0; i < 4; ++i) header[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    header[0] = 0xC5, header[1] = 0xD0, header[2] = 0xD3, header[3] = 0xC6;
    // Offsets count from the header's first byte. For a TIFF of 10,000 bytes the PostScript starts
    // at 10,030 and the TIFF at 30.
    put(4, 30 + length);  // PostScript offset
    put(8, 0);            // PostScript length: FulfillHeaderPromises
    put(12, 0);           // no metafile
    put(16, 0);
    put(20, 30);  // TIFF offset and length
    put(24, length);
    header[28] = 0xFF, header[29] = 0xFF;
    // The header's place is kept for FulfillHeaderPromises. mHeaderWritten is set after both
    // writes, so a header whose TIFF failed is not filled in later.
    mHeaderPosition = stream.GetMarker();
    stream.WriteData(header, 30);
    stream.WriteData(tiffBytes.data(), SInt32(length));
    mHeaderWritten = true;
  } catch (...) {
    std::remove(path.c_str());
    throw;
  }
  std::remove(path.c_str());
}

// Fills in the PostScript length that WriteTIFFPreview left at 0. With the PostScript at 10,030
// and end at 50,030 it writes 40,000. The end must be counted from the header, as the stored
// offset is. Without a written header nothing happens, and the stream's mark is restored on
// return.
void CImagePreviewCache::FulfillHeaderPromises(LStream& stream, SInt32 end) const {
  if (!mHeaderWritten || (GetPCPreviewType() != kPCPreview1Bit && GetPCPreviewType() != kPCPreview8Bit)) return;
  LStreamMarkSaver saver(&stream);
  unsigned char offset[4];
  stream.SetMarker(mHeaderPosition + 4, LStream::kFromStart);
  stream.ReadData(offset, 4);
  const UInt32 ps = UInt32(offset[0]) | (UInt32(offset[1]) << 8) | (UInt32(offset[2]) << 16) | (UInt32(offset[3]) << 24);
  const UInt32 length = UInt32(end) - ps;
  unsigned char bytes[4];
  for (SInt32 i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(length >> (8 * i));
  stream.SetMarker(mHeaderPosition + 8, LStream::kFromStart);
  stream.WriteData(bytes, 4);
}

// ---------------------------------------------------------------------------
// DCS plates

void CImagePreviewCache::SpotBlend(unsigned char* pixel, SInt32 coverage, const unsigned char ink[4]) const {
  // Every preview byte is a lightness (255: no ink); a spot ink of
  // absorption a at coverage c keeps (1 - c x a) of it.
  const SInt32 n = mMode == kImageModeGrayScale ? 1 : mMode == kImageModeCMYKColor ? 4 : 3;
  const SInt32 offset = PlaneOffset();
  for (SInt32 p = 0; p < n; ++p) {
    const SInt32 v = pixel[offset + p];
    // Both factors run from 0 to 255, so 65025 (255 x 255) stands for 1 and 32512 rounds. A sample
    // of 200 under full coverage of an ink absorbing 128 keeps 65025 - 32640 = 32385 parts and
    // becomes 100. No coverage or no absorption leaves the sample as it was.
    const SInt32 keep = 65025 - coverage * ink[p];
    pixel[offset + p] = static_cast<unsigned char>((v * keep + 32512) / 65025);
  }
}

// Folds one separation plate into the preview. Plate 0 has to come first, as it creates the rows
// that later plates change. Plates below mPlanes replace their own sample, so repeating one does
// no harm; spot plates darken what is there, so they must follow the process plates and come once
// each. Unsupported input returns -50 and leaves the cache alone; a plate with too few bytes
// throws.
SInt32 CImagePreviewCache::WritePlate(LStream& plate, SInt32 totalBytes, SInt32 depth, SInt32 rowLength,
                                      SInt32 plateIndex, const CColorInfo& colour, SInt32 encoding) {
  if (depth != 1 && depth != 8) {
    LOGPROC("depth[%d] not supported", int(depth));
    return -50;
  }
  if (encoding != 1) {
    LOGPROC("encoding not handled yet");
    return -50;
  }
  if (plateIndex < 0 || rowLength < 1 || totalBytes < rowLength) {
    LOGPROC("plate %d of %d bytes in rows of %d refused", int(plateIndex), int(totalBytes), int(rowLength));
    return -50;
  }
  // The plate's bytes must be there before any is used.
  const SInt64 available = SInt64(plate.GetLength()) - plate.GetMarker();
  if (available < totalBytes) throw CLoggingException("WritePlate", "plate data ends after %d of %d bytes",
                                                      int(std::max<SInt64>(available, 0)), int(totalBytes));
  const SInt64 plateWidth = depth == 8 ? SInt64(rowLength) : SInt64(rowLength) * 8;
  // A plate may be wider than the image but not narrower. This keeps the column lookups below
  // inside the row, because SourceColumn stops at mSourceWidth - 1.
  if (plateWidth < mSourceWidth) {
    LOGPROC("plate rows of %d pixels for an image %d wide", int(plateWidth), int(mSourceWidth));
    return -50;
  }
  if (mMode == kImageModeLabColor && plateIndex >= mPlanes) {
    LOGPROC("spot plates are not folded into Lab previews");
    return -50;
  }
  const SInt32 start = plate.GetMarker();
  const SInt32 plateRows = totalBytes / rowLength;
  const bool process = plateIndex < mPlanes;
  const bool first = plateIndex == 0;
  const SInt32 offset = PlaneOffset();

  // The spot ink's absorption per preview byte.
  unsigned char ink[4] = {0, 0, 0, 0};
  if (!process) {
    if (mMode == kImageModeCMYKColor) {
      colour.GetCMYK(ink[0], ink[1], ink[2], ink[3], true);
    } else if (mMode == kImageModeRGBColor) {
      unsigned char r = 0, g = 0, b = 0;
      colour.GetRGB(r, g, b);
      // Absorption is the complement of the colour: an ink with red 255 leaves red untouched, and
      // one with red 0 removes it at full coverage.
      ink[0] = static_cast<unsigned char>(255 - r), ink[1] = static_cast<unsigned char>(255 - g),
      ink[2] = static_cast<unsigned char>(255 - b);
    } else {
      ink[0] = static_cast<unsigned char>(255 - colour.GetGreyScaleValue());
    }
  }

  if (mRow.empty()) Init();
  if (first) {
    // Plate 0 starts the preview afresh.
    mCacheSize = 0;
    mCacheStream->SetMarker(0, LStream::kFromStart);
    mPreviewRowsWritten = 0;
    mSourceRowsSeen = 0;
  }
  // Later plates can change just the rows plate 0 has put in the cache; further rows they bring
  // are ignored.
  const SInt32 rowsThere = first ? mHeight : std::min<SInt32>(mHeight, CacheSize() / mRowBytes);

  // Finishes preview row k with the plate's values per preview column.
  std::vector<unsigned char> values(static_cast<size_t>(mWidth));
  auto finish = [&](SInt32 k) {
    if (k >= rowsThere) return;
    if (first) {
      // The row starts at 255, which means no ink, so the samples of plates still to come do not
      // darken the preview if those plates never arrive.
      std::fill(mRow.begin(), mRow.end(), static_cast<unsigned char>(255));
      for (SInt32 c = 0; c < mWidth; ++c) mRow[size_t(c * mBytesPerPixel + offset)] = values[size_t(c)];
      FlushToDiskCache(mRow.data(), mRowBytes);
      ++mPreviewRowsWritten;
      return;
    }
    if (FetchFromCache(reinterpret_cast<char*>(mRow.data()), k * mRowBytes, mRowBytes) != 0) return;
    for (SInt32 c = 0; c < mWidth; ++c) {
      unsigned char* pixel = mRow.data() + size_t(c) * size_t(mBytesPerPixel);
      if (process)
        pixel[offset + plateIndex] = values[size_t(c)];
      else
        SpotBlend(pixel, 255 - values[size_t(c)], ink);
    }
    // The changed row goes back to its own place, and the saver then returns the cache stream's
    // mark to where it was.
    LStreamMarkSaver saver(mCacheStream);
    mCacheStream->SetMarker(k * mRowBytes, LStream::kFromStart);
    mCacheStream->WriteData(mRow.data(), mRowBytes);
  };

  std::vector<unsigned char> row(static_cast<size_t>(rowLength));
  SInt32 k = 0;  // next preview row
  if (depth == 8) {
    // An 8-bit plate is sampled as in WriteLine: one plate row for each preview row, with no
    // averaging.
    for (SInt32 r = 0; r < plateRows && k < rowsThere; ++r) {
      plate.ReadData(row.data(), rowLength);
      bool sampled = false;
      while (k < rowsThere && (SInt64(k) * 65536) / mYStep == r) {
        if (!sampled) {
          for (SInt32 c = 0; c < mWidth; ++c) values[size_t(c)] = row[size_t(SourceColumn(c))];
          sampled = true;
        }
        finish(k++);
      }
    }
  } else {
    // Set bits per plate column over the plate rows of one preview row.
    std::vector<UInt32> counts(size_t(mSourceWidth), 0);
    SInt32 n = 0;
    auto average = [&]() {
      // Gives the share of set bits scaled to 255, so a set bit counts as light. With 3 bits set
      // in 5 rows, g is 3342336 and the value is 153. Averaging runs down the rows only; across,
      // one plate column is taken for each preview column. n is at least 1 at both calls.
      const SInt64 g = (SInt64(255) * 65536) / n;
      for (SInt32 c = 0; c < mWidth; ++c)
        values[size_t(c)] = static_cast<unsigned char>((SInt64(counts[size_t(SourceColumn(c))]) * g + 32768) >> 16);
    };
    for (SInt32 r = 0; r < plateRows && k < rowsThere; ++r) {
      plate.ReadData(row.data(), rowLength);
      for (SInt32 x = 0; x < mSourceWidth; ++x) counts[size_t(x)] += (row[size_t(x >> 3)] >> (7 - (x & 7))) & 1;
      ++n;
      // Preview row k (counted from 1) ends at plate row (k x 65,536) / y
      // step; below 72 dpi several end at one plate row and repeat it.
      bool averaged = false;
      // At 300 dpi preview row 0 ends at plate row 4 and row 1 at plate row 8, so the first
      // averages five rows and the second four.
      while (k < rowsThere && (SInt64(k + 1) * 65536) / mYStep <= r) {
        if (!averaged) average(), averaged = true;
        finish(k++);
      }
      if (averaged) std::fill(counts.begin(), counts.end(), 0), n = 0;
    }
    // The rows of the last preview row when its end lies past the plate.
    if (n > 0 && k < rowsThere) {
      average();
      finish(k++);
    }
  }
  // The stream is left after the plate, ready for the next one.
  plate.SetMarker(start + totalBytes, LStream::kFromStart);
  return 0;
}

// ---------------------------------------------------------------------------

namespace {

SPixelInfo EngineInfo(SInt32 width, SInt32 height, SInt32 depth, PixelMode mode) {
  SPixelInfo s;
  s.dpi = 72;
  s.bounds = CRect(0, 0, height, width);
  s.loPlane = s.hiPlane = 0;
  s.colBytes = 1;
  // Bits are rounded up to bytes and then to a multiple of 4: 721 pixels at 1 bit take 91 bytes,
  // padded to 92.
  s.rowBytes = ((width * depth + 7) / 8 + 3) & ~3;
  s.planeBytes = s.rowBytes * height;
  s.mode = mode;
  s.whiteIsZero = false;
  return s;
}

// A planar 8-bit tile of the cache's size.
std::unique_ptr<CTile> PlanarTile(SInt32 w, SInt32 h, SInt32 planes, PixelMode mode) {
  SPixelInfo s;
  s.dpi = 72;
  s.bounds = CRect(0, 0, h, w);
  s.loPlane = 0;
  s.hiPlane = planes - 1;
  s.colBytes = 1;
  // Rows are padded to 16 bytes, unlike the cache's 32, so data has to be moved between the two
  // row by row.
  s.rowBytes = (w + 15) & ~15;
  s.planeBytes = s.rowBytes * h;
  s.mode = mode;
  s.whiteIsZero = false;
  return std::make_unique<CTile>(s, nullptr);
}

// Display grey of each 8-bit L* code: L* = code x 100 / 255 taken to the
// luminance Y of CIE 1976 and encoded with the sRGB curve.
const unsigned char* LightnessToGrey() {
  // The table is filled on the first call and kept. Code 128, for example, is L* 50.2 and Y 0.186,
  // which the curve takes to 0.468, or grey 119.
  static unsigned char table[256];
  static bool made = false;
  if (!made) {
    for (SInt32 i = 0; i < 256; ++i) {
      const double L = i * 100.0 / 255.0;
      const double Y = L > 8.0 ? std::pow((L + 16.0) / 116.0, 3.0) : L * 27.0 / 24389.0;
      const double v = Y <= 0.0031308 ? 12.92 * Y : 1.055 * std::pow(Y, 1.0 / 2.4) - 0.055;
      table[i] = static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
    }
    made = true;
  }
  return table;
}

}  // namespace

// Describes the preview to the TIFF writer: a bitmap at depth 1, grey for grey and Lab caches, and
// indexed colour for RGB and CMYK. The cache and the transform are borrowed and must last until
// Init is done. No pixels are loaded here.
CDCSCachePixelEngine::CDCSCachePixelEngine(CImagePreviewCache* cache, ColorTransform* transform, SInt32 depth)
    : CPixelEngine(), mTransform(transform), mPreviewDepth(depth), mCImagePreviewCache(cache) {
  if (depth != 1 && depth != 8) throw CException("CDCSCachePixelEngine supports only 1 and 8 bit depths", 0);
  if (cache == nullptr) throw CLoggingException("LoadPrivateTile", "called with nil mCImagePreviewCache");
  const bool grey = cache->GetMode() == kImageModeGrayScale || cache->GetMode() == kImageModeLabColor;
  const PixelMode mode = depth == 1 ? kImageModeBitmap : grey ? kImageModeGrayScale : kImageModeIndexedColor;
  Initialize(EngineInfo(cache->width(), cache->height(), depth, mode), 0);
  SetMatrix(CMatrix(double(cache->width()), 0, 0, double(cache->height()), 0, 0));
  // Tiles are asked for at full width because GetTile copies whole rows from the left edge and
  // looks only at a tile's top.
  SetMinimumTileWidth(cache->width());
}

CDCSCachePixelEngine::~CDCSCachePixelEngine() = default;

// Loads and reduces the preview, and has to run before the engine is asked for tiles. The steps
// depend on each other: the cache is split into planes, CMYK becomes RGB and Lab becomes grey, and
// then the quantizers get the RGB or grey tile they work on.
void CDCSCachePixelEngine::Init() {
  CImagePreviewCache& cache = *mCImagePreviewCache;
  const SInt32 w = cache.width(), h = cache.height();
  const PixelMode mode = cache.GetMode();
  if (mode == kImageModeCMYKColor && mTransform == nullptr)
    throw CLoggingException("ConvertPrivateTileToRGB", "was expecting a colour transform object");
  // The cache as a planar tile of its mode.
  mTile = PlanarTile(w, h, cache.planes(), mode);
  std::vector<unsigned char> row(size_t(cache.rowBytes()));
  const SInt32 offset = cache.PlaneOffset();
  for (SInt32 y = 0; y < h; ++y) {
    const SInt32 result = cache.ReadLines(row.data(), cache.rowBytes(), y, y);
    // ReadLines reports a failed fetch as a result; here it becomes an exception, which
    // WritePreview turns into its code 9.
    if (result != 0) throw CException("LoadPrivateTile: the preview rows could not be read", result);
    for (SInt32 x = 0; x < w; ++x)
      for (SInt32 p = 0; p < cache.planes(); ++p)
        mTile->buffer()[SInt64(y) * mTile->rowBytes() + x + SInt64(p) * mTile->planeBytes()] =
            row[size_t(x * cache.bytesPerPixel() + offset + p)];
  }
  if (mode == kImageModeCMYKColor) ConvertPrivateTileToRGB();
  if (mode == kImageModeLabColor) ConvertLabPrivateTileToGrey();

  const bool colour = mode == kImageModeRGBColor || mode == kImageModeCMYKColor;
  if (mPreviewDepth == 1) {
    if (colour) {
      CRGBTo1BitTileQuantizer q;
      q.Initialize(mTile.get());
      // The quantizer was given a plain pointer to the old tile, which is released only when the
      // finished result takes its place.
      mTile = q.GetQuantizedTile();
    } else {
      CGSTo1BitTileQuantizer q;
      q.Initialize(mTile.get());
      mTile = q.GetQuantizedTile();
    }
  } else if (colour) {
    CTileQuantizer q;
    q.Initialize(mTile.get(), 256);
    mTile = q.GetQuantizedTile();
    SPaletteInfo palette;
    mTile->GetColorPalette(palette);
    // The engine gets the palette as well as the tile, since the 8-bit samples are now indexes and
    // mean nothing without it.
    SetColorPalette(palette);
  }
  if (!mTile) throw CLoggingException("LoadPrivateTile", "the preview could not be reduced");
}

// Replaces the four-plane CMYK tile with a three-plane RGB one of the same size. mTile changes
// only after the transform has succeeded, so a failure leaves the CMYK tile in place.
void CDCSCachePixelEngine::ConvertPrivateTileToRGB() {
  if (!mTile) throw CLoggingException("ConvertPrivateTileToRGB", "called when mTile not initialised");
  if (mTransform == nullptr)
    throw CLoggingException("ConvertPrivateTileToRGB", "was expecting a colour transform object");
  const SInt32 w = mTile->width(), h = mTile->height();
  auto rgb = PlanarTile(w, h, 3, kImageModeRGBColor);
  ColorXFormParamBlock src;
  src.buffer = mTile->buffer();
  src.width = w;
  src.height = h;
  src.rowBytes = mTile->rowBytes();
  src.colBytes = 1;
  src.planeBytes = mTile->planeBytes();
  src.packing = kCMYKPlanarPacking;
  src.whiteIsZero = false;  // the cache keeps the engine's samples: 255 is no ink
  ColorXFormParamBlock dst;
  dst.buffer = rgb->buffer();
  dst.width = w;
  dst.height = h;
  dst.rowBytes = rgb->rowBytes();
  dst.colBytes = 1;
  dst.planeBytes = rgb->planeBytes();
  dst.packing = kRGBPlanarPacking;
  const SInt32 result = mTransform->Convert(src, dst);
  if (result != 0) throw CLoggingException("ConvertPrivateTileToRGB", "the colour transform failed (%d)", int(result));
  mTile = std::move(rgb);
}

// Uses plane 0, the lightness, and drops the two colour planes.
void CDCSCachePixelEngine::ConvertLabPrivateTileToGrey() {
  if (!mTile) throw CLoggingException("ConvertLabPrivateTileToGrey", "called when mTile not initialised");
  const SInt32 w = mTile->width(), h = mTile->height();
  auto grey = PlanarTile(w, h, 1, kImageModeGrayScale);
  const unsigned char* table = LightnessToGrey();
  for (SInt32 y = 0; y < h; ++y)
    for (SInt32 x = 0; x < w; ++x)
      grey->buffer()[SInt64(y) * grey->rowBytes() + x] = table[mTile->buffer()[SInt64(y) * mTile->rowBytes() + x]];
  mTile = std::move(grey);
}

// Copies the prepared rows into the caller's tile, starting at the tile's top. Before Init there
// is nothing to copy and the tile is left alone.
void CDCSCachePixelEngine::GetTile(CTile* tile) const {
  if (tile == nullptr || !mTile) return;
  const SInt32 top = tolong(tile->bounds().top);
  // The two tiles may pad their rows differently, so the shorter length bounds the copy.
  const SInt32 n = std::min(tile->rowBytes(), mTile->rowBytes());
  for (SInt32 y = 0; y < tile->height(); ++y) {
    // Rows above or below the preview are skipped and keep what the tile held.
    if (top + y < 0 || top + y >= mTile->height()) continue;
    std::memcpy(tile->buffer() + SInt64(y) * tile->rowBytes(), mTile->buffer() + SInt64(top + y) * mTile->rowBytes(),
                size_t(n));
  }
  if (tile->mode() == kImageModeIndexedColor) {
    SPaletteInfo palette;
    mTile->GetColorPalette(palette);
    tile->SetColorPalette(palette);
  }
}
