/*
 * Turns the small previews an EPS file can carry (a hex bitmap, a run-length coded colour
 * thumbnail, an embedded TIFF) into pixel engines from which a thumbnail is drawn. BeginPreview
 * and GatherAI7Thumbnail decode text at a cursor and move it on, while ReadTIFFPreview copies its
 * bytes to a temporary file. A preview that is kept goes into mPreviewEngine and its kind into
 * mPreviewKind, which the last two consult before they replace an engine. GetThumbnail runs
 * ReadHeader with mThumbnailOnly set and then draws, with a high-resolution rendering as the last
 * resort.
 */
#include "eps/EPSPreviews.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "eps/CEPSFImageFile.h"
#include "foundation/CException.h"
#include "foundation/CMatrix.h"
#include "foundation/Utilities.h"
#include "imagefiles/Thumbnails.h"
#include "paths/CPath.h"
#include "photoshop/CTIFFImageFile.h"
#include "pixels/CEncapsulatedPixelEngine.h"
#include "pixels/CTile.h"
#include "toolbox/Files.h"

namespace {

SPixelInfo PreviewInfo(SInt32 width, SInt32 height, SInt32 rowBytes, SInt32 planeBytes, PixelMode mode) {
  SPixelInfo s;
  s.dpi = 72;
  s.bounds = CRect(0, 0, height, width);
  s.loPlane = 0;
  s.hiPlane = 0;
  s.colBytes = 1;
  s.rowBytes = rowBytes;
  s.planeBytes = planeBytes;
  s.mode = mode;
  s.whiteIsZero = false;
  return s;
}

// The part of the tile inside the engine, in image coordinates; false when
// they do not meet.
bool Intersect(const CPixelEngine& engine, const CTile& tile, SInt32& top, SInt32& left, SInt32& bottom,
               SInt32& right) {
  // The edges are half open: a tile over rows 90 to 120 of an image 100 rows high gives top 90 and
  // bottom 100. The GetTile methods index their buffers with these limits, so both clamps must
  // stay.
  const CRect t = tile.bounds();
  top = std::max<SInt32>(tolong(t.top), 0);
  left = std::max<SInt32>(tolong(t.left), 0);
  bottom = std::min<SInt32>(tolong(t.bottom), engine.height());
  right = std::min<SInt32>(tolong(t.right), engine.width());
  return top < bottom && left < right;
}

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Integers as "%li" reads them, up to max of them; answers how many.
SInt32 ScanDecimal(const char* text, SInt32* out, SInt32 max) {
  SInt32 n = 0;
  const char* p = text;
  while (n < max) {
    char* next = nullptr;
    // strtoll leaves next at p when no number follows, which ends the scan: "128 64 8 x" gives
    // three numbers. Clamping keeps a huge value from wrapping round into a plausible size.
    const SInt64 v = std::strtoll(p, &next, 10);
    if (next == p) break;
    out[n++] = SInt32(std::clamp<SInt64>(v, INT32_MIN, INT32_MAX));
    p = next;
  }
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------

CEPSIPreview::CEPSIPreview(SInt32 width, SInt32 height, SInt32 depth, SInt32 rowBytes, unsigned char* buffer)
    : CPixelEngine(), mBuffer(buffer), mBufferRowBytes(rowBytes), mPreviewDepth(depth) {
  PixelMode mode = kImageModeBitmap;
  if (depth == 1) {
    mode = kImageModeBitmap;
  } else if (depth == 2 || depth == 4 || depth == 8) {
    mode = kImageModeIndexedColor;
  } else {
    // The destructor does not run when a constructor throws, so the buffer taken over has to be
    // freed here.
    std::free(buffer);
    mBuffer = nullptr;
    throw CLoggingException("CEPSIPreview", "depth(%d) not supported", int(depth));
  }
  Initialize(PreviewInfo(width, height, rowBytes, height * rowBytes, mode), 0);
  SetMatrix(CMatrix(double(width), 0, 0, double(height), 0, 0));
}

CEPSIPreview::~CEPSIPreview() { std::free(mBuffer); }

void CEPSIPreview::GetTile(CTile* tile) const {
  if (tile == nullptr) return;
  SInt32 top, left, bottom, right;
  if (!Intersect(*this, *tile, top, left, bottom, right)) return;
  const SInt32 tileTop = tolong(tile->bounds().top);
  const SInt32 tileLeft = tolong(tile->bounds().left);
  unsigned char* out = tile->buffer();
  const bool bitmap = mPreviewDepth == 1;
  if (tile->mode() == kImageModeBitmap) {
    if (!bitmap) {
      std::memset(out, 0, size_t(tile->bytes()));
      LOGPROC("outTile is bitmap, but our mode is not. Not currently supported");
      return;
    }
    for (SInt32 y = top; y < bottom; ++y)
      for (SInt32 x = left; x < right; ++x) {
        // The leftmost pixel is the high bit: x = 10 is in byte 1, shifted down by 5. The output
        // bit is counted from the tile's own left edge, and b is changed one bit at a time so that
        // its neighbours survive.
        const bool on = (mBuffer[SInt64(y) * mBufferRowBytes + x / 8] >> (7 - x % 8)) & 1;
        unsigned char& b = out[SInt64(y - tileTop) * tile->rowBytes() + (x - tileLeft) / 8];
        const unsigned char bit = static_cast<unsigned char>(0x80 >> ((x - tileLeft) % 8));
        b = on ? (b | bit) : (b & ~bit);
      }
    return;
  }
  if (tile->mode() == kImageModeGrayScale || tile->mode() == kImageModeIndexedColor) {
    for (SInt32 y = top; y < bottom; ++y) {
      const unsigned char* in = mBuffer + SInt64(y) * mBufferRowBytes;
      unsigned char* row = out + SInt64(y - tileTop) * tile->rowBytes();
      for (SInt32 x = left; x < right; ++x) {
        unsigned char v = 0;
        if (bitmap) {
          v = ((in[x / 8] >> (7 - x % 8)) & 1) ? 0xFF : 0;
        } else {
          // Samples of 2, 4 or 8 bits, the leftmost in the high bits.
          const SInt32 bit = x * mPreviewDepth;
          // At depth 4, x = 3 starts at bit 12: byte 1, shift 8 - 4 - 4 = 0, mask 15. The value is
          // stored unscaled, so a 4-bit sample stays within 0 to 15.
          v = static_cast<unsigned char>((in[bit / 8] >> (8 - mPreviewDepth - bit % 8)) & ((1 << mPreviewDepth) - 1));
        }
        row[SInt64(x - tileLeft) * tile->colBytes()] = v;
      }
    }
    return;
  }
  LOGPROC("mode for tile NOT supported");
  std::memset(out, 0, size_t(tile->bytes()));
}

CIllustratorIndexedThumbnail::CIllustratorIndexedThumbnail(SInt32 width, SInt32 height, SInt32 rowBytes,
                                                           const unsigned char* palette, unsigned char* indices)
    : CPixelEngine(), mIndices(indices), mIndexRowBytes(rowBytes) {
  // The palette is copied because ConvertAI7Thumbnail passes a pointer into
  // mIllustrator7Thumbnail, a string that a later thumbnail block clears. The indices are taken
  // over instead.
  std::memcpy(mPalette, palette, sizeof mPalette);
  Initialize(PreviewInfo(width, height, rowBytes, width * height, kImageModeIndexedColor), 0);
  SetMatrix(CMatrix(double(width), 0, 0, double(height), 0, 0));
}

CIllustratorIndexedThumbnail::~CIllustratorIndexedThumbnail() { std::free(mIndices); }

// Indexed and grey tiles receive the stored index itself, RGB tiles the colour it selects. A tile
// that misses the image returns untouched, before its mode is looked at.
void CIllustratorIndexedThumbnail::GetTile(CTile* tile) const {
  if (tile == nullptr) return;
  SInt32 top, left, bottom, right;
  if (!Intersect(*this, *tile, top, left, bottom, right)) return;
  const SInt32 tileTop = tolong(tile->bounds().top);
  const SInt32 tileLeft = tolong(tile->bounds().left);
  unsigned char* out = tile->buffer();
  const PixelMode m = tile->mode();
  if (m == kImageModeIndexedColor) {
    SPaletteInfo palette;
    palette.mType = kImageModeRGBColor;
    // The stored palette runs in triples, the tile's in three tables: green of colour 2 moves from
    // mPalette[7] to mColorTable[1][2].
    for (SInt32 i = 0; i < 256; ++i)
      for (SInt32 c = 0; c < 3; ++c) palette.mColorTable[c][i] = mPalette[3 * i + c];
    tile->SetColorPalette(palette);
  }
  if (m == kImageModeIndexedColor || m == kImageModeGrayScale) {
    for (SInt32 y = top; y < bottom; ++y)
      for (SInt32 x = left; x < right; ++x)
        out[SInt64(y - tileTop) * tile->rowBytes() + SInt64(x - tileLeft) * tile->colBytes()] =
            mIndices[SInt64(y) * mIndexRowBytes + x];
    return;
  }
  if (m == kImageModeRGBColor) {
    for (SInt32 y = top; y < bottom; ++y)
      for (SInt32 x = left; x < right; ++x) {
        const unsigned char index = mIndices[SInt64(y) * mIndexRowBytes + x];
        for (SInt32 c = 0; c < 3 && c < tile->planes(); ++c)
          out[SInt64(y - tileTop) * tile->rowBytes() + SInt64(x - tileLeft) * tile->colBytes() +
              SInt64(c) * tile->planeBytes()] = mPalette[3 * index + c];
      }
    return;
  }
  throw CLoggingException("GetTile", "mode for tile NOT supported");
}

// ---------------------------------------------------------------------------
// The preview handlers of the header scan

void CEPSFImageFile::BeginPreview(const char* text, const unsigned char*& cursor, const unsigned char* end) {
  SInt32 v[4];
  if (ScanDecimal(text, v, 4) < 4) {
    LOGPROC("could not scan the parameter list for %%%%BeginPreview.\"%s\"", text);
    return;
  }
  const SInt32 w = v[0], h = v[1], depth = v[2], lines = v[3];
  // These limits keep a row within 65536 bytes, but rows times height can still reach 2^32, hence
  // the 64-bit size below.
  if (w < 1 || h < 1 || w > 65536 || h > 65536 || (depth != 1 && depth != 2 && depth != 4 && depth != 8)) {
    LOGPROC("preview parameters not supported");
    return;
  }
  // Rows are padded to whole bytes: 10 pixels at depth 1 take 2 bytes, 5 pixels at depth 4 take 3.
  const SInt64 rowBytes = (SInt64(w) * depth + 7) / 8;
  const SInt64 size = rowBytes * h;
  // The hex text that follows is at most the rest of the file: a preview
  // larger than that cannot be there.
  if (size > SInt64(mStream->GetLength())) {
    LOGPROC("could not allocate a buffer of %" PRId64 " bytes", SInt64(size));
    return;
  }
  unsigned char* buffer = static_cast<unsigned char*>(std::calloc(size_t(size), 1));
  if (buffer == nullptr) {
    LOGPROC("could not allocate a buffer of %" PRId64 " bytes", SInt64(size));
    return;
  }
  // Rows run on across lines: the digits fill the buffer in order.
  SInt64 stored = 0;
  // The first digit of a pair, or -1 when none is waiting. It lives outside the line loop because
  // a line end may split a pair.
  int high = -1;
  const unsigned char* p = cursor;
  for (SInt32 line = 0; line < lines && p < end; ++line) {
    while (p < end && *p != '\r' && *p != '\n') {
      const int d = HexValue(*p++);
      if (d < 0) continue;
      if (high < 0) {
        high = d;
      } else {
        if (stored < size) buffer[stored] = static_cast<unsigned char>((high << 4) | d);
        ++stored;
        high = -1;
      }
    }
    // Takes CR, LF or CR LF as one line end; counting CR LF twice would use up the line count
    // halfway through the data.
    if (p < end) ++p;
    if (p < end && p[-1] == '\r' && *p == '\n') ++p;
  }
  cursor = p;
  DropPreviewEngine();
  mPreviewEngine = std::make_unique<CEPSIPreview>(w, h, depth, SInt32(rowBytes), buffer);
  mPreviewKind = kEPSIPreview;
}

// Collects the hex bytes between %BeginData and %EndData in mIllustrator7Thumbnail and converts
// them only if their number matches the one announced. If either marker is missing, the cursor
// goes to the end and nothing is converted.
void CEPSFImageFile::GatherAI7Thumbnail(const char* text, const unsigned char*& cursor, const unsigned char* end) {
  while (*text != '\0' && static_cast<unsigned char>(*text) < '!') ++text;
  SInt32 v[3] = {0, 0, 0};
  if (ScanDecimal(text, v, 3) < 3) LOGPROC(" problems parsing thumbnail dimension string. \"%s\"", text);
  const SInt32 w = v[0], h = v[1], depth = v[2];
  if (w < 1 || h < 1) return;
  const unsigned char* begin = cursor;
  const char* tag = "%BeginData";
  const unsigned char* hit = std::search(begin, end, tag, tag + 10);
  if (hit == end) {
    cursor = end;
    return;
  }
  const unsigned char* p = hit + 10;
  SInt64 count = 0;
  // The last number on the line wins. It counts hex digits, two to a byte, so 2000 here calls for
  // 1000 collected bytes. The cap keeps a long string of digits from overflowing.
  while (p < end && *p != '\r' && *p != '\n') {
    if (*p >= '0' && *p <= '9') {
      SInt64 n = 0;
      while (p < end && *p >= '0' && *p <= '9') n = std::min<SInt64>(n * 10 + (*p++ - '0'), 0x7FFFFFFF);
      count = n;
    } else {
      ++p;
    }
  }
  if (p < end) ++p;
  if (count < 1) {
    cursor = p;
    return;
  }
  mIllustrator7Thumbnail.clear();
  int high = -1;
  while (p < end) {
    if (*p == '%') {
      if (end - p >= 8 && std::memcmp(p + 1, "EndData", 7) == 0) {
        cursor = p + 8;
        if (SInt64(mIllustrator7Thumbnail.size()) == count / 2) {
          const EPSHeaderState& s = *mEPSHeaderState;
          ConvertAI7Thumbnail(w, h, s.BoundingBoxWidth(), s.BoundingBoxHeight(), depth);
        } else {
          LOGPROC("mIllustrator7Thumbnail.size %" PRId64 " != hexbytecount %" PRId64 "\n",
                  SInt64(mIllustrator7Thumbnail.size()), SInt64(count));
        }
        return;
      }
      ++p;
      continue;
    }
    const int d = HexValue(*p++);
    if (d < 0) continue;
    if (high < 0) {
      high = d;
    } else {
      mIllustrator7Thumbnail += char((high << 4) | d);
      high = -1;
    }
  }
  cursor = end;  // the block did not end in this chunk: nothing is converted
}

void CEPSFImageFile::ConvertAI7Thumbnail(SInt32 width, SInt32 height, SInt32 boxWidth, SInt32 boxHeight, SInt32) {
  // An engine of the same or a higher kind stays: the enum values serve as a ranking.
  if (mPreviewKind >= kAI7Preview) return;
  const std::string& t = mIllustrator7Thumbnail;
  // The string holds 768 palette bytes, the letters RLE, then the runs from byte 771. This test
  // also ensures the full palette that the engine's constructor copies.
  if (t.size() <= 768 || t.compare(768, 3, "RLE") != 0) return;
  const SInt64 size = SInt64(width) * height;
  // Every index comes from at most one byte of run data unless runs repeat
  // it; runs give at most 255 bytes per three, so a larger image cannot be
  // filled by this data.
  if (size <= 0 || size > SInt64(t.size()) * 255) return;
  unsigned char* indices = static_cast<unsigned char*>(std::calloc(size_t(size), 1));
  if (indices == nullptr) return;
  SInt64 at = 0;
  size_t i = 771;
  while (i < t.size() && at < size) {
    const unsigned char b = static_cast<unsigned char>(t[i++]);
    // 0xFD n v stands for n times v, 0xFD 0xFD for one literal 0xFD, and any other byte for
    // itself: 05 FD 03 07 FD FD becomes 05 07 07 07 FD. A run cut off at the end stops the loop,
    // and the indices not reached stay 0 from calloc.
    if (b != 0xFD) {
      indices[at++] = b;
      continue;
    }
    if (i >= t.size()) break;
    if (static_cast<unsigned char>(t[i]) == 0xFD) {
      indices[at++] = 0xFD;
      ++i;
      continue;
    }
    if (i + 1 >= t.size()) break;
    const SInt32 n = static_cast<unsigned char>(t[i]);
    const unsigned char value = static_cast<unsigned char>(t[i + 1]);
    i += 2;
    for (SInt32 k = 0; k < n && at < size; ++k) indices[at++] = value;
  }
  DropPreviewEngine();
  SInt32 displayWidth = width, displayHeight = height;
  // A box of 200 by 100 on a stored width of 128 gives 128 by 64.
  if (boxWidth > 0 && boxHeight > 0) {
    // The box's proportions on the thumbnail's stored width (or height).
    if (boxHeight < boxWidth)
      displayHeight = SInt32(SInt64(width) * boxHeight / boxWidth);
    else
      displayWidth = SInt32(SInt64(height) * boxWidth / boxHeight);
  }
  if (displayWidth < 1 || displayHeight < 1) {
    displayWidth = width;
    displayHeight = height;
  }
  // The row distance passed is the stored width, not displayWidth, because the indices were
  // unpacked in rows of that length; anything else would shear the picture.
  mPreviewEngine = std::make_unique<CIllustratorIndexedThumbnail>(
      displayWidth, displayHeight, width, reinterpret_cast<const unsigned char*>(t.data()), indices);
  mPreviewKind = kAI7Preview;
}

// A length below 1 throws to the caller, but a CException raised once the copying has begun is
// only logged, so an unreadable preview does not stop the reading of the header.
void CEPSFImageFile::ReadTIFFPreview(SInt32 offset, SInt32 length) {
  if (length < 1) throw CLoggingException("ReadTIFFPreview", "Called when length to read < 1");
  CFileSpec spec;
  CreateTempFile(spec);
  std::string path;
  tbfiles::SpecToPath(spec, &path);
  bool keep = false;
  try {
    {
      LStreamMarkSaver saver(mStream);
      std::FILE* out = std::fopen(path.c_str(), "wb");
      if (out == nullptr) throw CException("ReadTIFFPreview could not open its temporary file", -43);
      mStream->SetMarker(offset, LStream::kFromStart);
      std::vector<char> block(8192);
      SInt32 left = length;
      bool failed = false;
      while (left > 0 && !failed) {
        const SInt32 n = std::min<SInt32>(left, 8192);
        try {
          mStream->ReadData(block.data(), n);
        } catch (...) {
          std::fclose(out);
          throw;
        }
        if (std::fwrite(block.data(), 1, size_t(n), out) != size_t(n)) failed = true;
        left -= n;
      }
      // Closing writes out what stdio still holds, so it must come before CTIFFImageFile opens the
      // file. It also precedes the throw, which would otherwise leave the handle open.
      std::fclose(out);
      if (failed) throw CException("ReadTIFFPreview could not write its temporary file", -34);
    }
    auto tiff = std::make_unique<CTIFFImageFile>(spec);
    tiff->Open();
    // The TIFF's paths are taken once, however often the header is read.
    if (!mTIFFPathsTaken) {
      for (SInt32 i = 0; i < tiff->GetClippingPathCount(); ++i) {
        const CPath* source = tiff->GetClippingPath(i);
        if (source) mClippingPaths.push_back(new CPath(*source));
      }
      // Set only after Open and the copying have succeeded, so a failed attempt is repeated at the
      // next reading.
      mTIFFPathsTaken = true;
    }
    mTIFFPreviewResolution = tiff->dpi();
    // Outside a thumbnail request the TIFF only supplies paths and resolution, and its file is
    // removed below. When the engine is kept the file stays with it, recorded in mPreviewFile.
    if (mThumbnailOnly && mPreviewKind <= kEPSIPreview) {
      DropPreviewEngine();
      mPreviewEngine = std::move(tiff);
      mPreviewFile = spec;
      mDeletePreviewFile = true;
      mPreviewKind = kTIFFPreview;
      keep = true;
    }
  } catch (const CException& e) {
    LOGPROC("TIFF preview not read: \"%s\"", e.what());
  }
  if (!keep) std::remove(path.c_str());
}

// Tries an embedded TIFF first, then the base class's thumbnail, then a rendering of the page.
// *out is nulled before the size checks, so an early return leaves no stale pointer in it.
SInt32 CEPSFImageFile::GetThumbnail(SInt32 hsize, SInt32 vsize, CEncapsulatedPixelEngine** out) {
  if (out) *out = nullptr;
  if (hsize < 1) {
    LOGPROC("hdimension is illegal (%d)", int(hsize));
    return 6;
  }
  if (vsize < 1) {
    LOGPROC("vdimension is illegal (%d)", int(vsize));
    return 7;
  }
  if (out == nullptr) return 3;
  // Both flags are members, so the caller's values are put back after the scan. With
  // mThumbnailOnly set, ReadTIFFPreview may keep its engine.
  const bool thumbnailOnly = mThumbnailOnly;
  const bool parseHeader = mParseHeader;
  mThumbnailOnly = true;
  mParseHeader = false;
  try {
    const bool wasOpen = mFileStream->IsOpen();
    if (!wasOpen) mFileStream->Open(fsRdPerm);
    {
      LStreamMarkSaver saver(mStream);
      SPixelInfo scratch;
      // Caught at this level so that the Close below still runs, and so that a preview found
      // before the failure can be used.
      try {
        ReadHeader(scratch);
      } catch (const CException& e) {
        LOGPROC(" exception caught. \"%s\"", e.what());
      }
    }
    if (!wasOpen) mFileStream->Close();
  } catch (const CException& e) {
    LOGPROC(" exception caught. \"%s\"", e.what());
  }
  mThumbnailOnly = thumbnailOnly;
  mParseHeader = parseHeader;

  if (mPreviewKind == kTIFFPreview && mPreviewEngine) {
    SInt32 result = 0;
    // The TIFF engine serves one request: it is dropped and the kind reset whether the call
    // returns or throws.
    try {
      result = thumbnails::PrepareRequiredThumbnail(mPreviewEngine.get(), hsize, vsize, out);
    } catch (...) {
      DropPreviewEngine();
      mPreviewKind = kNoPreview;
      throw;
    }
    DropPreviewEngine();
    mPreviewKind = kNoPreview;
    return result;
  }
  SInt32 result = CImageFile::GetThumbnail(hsize, vsize, out);
  if (result == 0 && *out) {
    mPreviewKind = kDefaultThumbnail;
    DropPreviewEngine();
    return result;
  }
  // This engine is temporary and is deleted once the thumbnail is prepared. If none is built, the
  // base class's result is returned.
  if (CanBuildHiResPreview()) {
    std::unique_ptr<CPixelEngine> preview(BuildHiResPreview(kImageModeRGBColor));
    if (preview) result = thumbnails::PrepareRequiredThumbnail(preview.get(), hsize, vsize, out);
  }
  return result;
}
