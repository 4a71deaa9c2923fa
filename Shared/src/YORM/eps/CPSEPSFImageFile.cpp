/*
 * Detects EPS files, with or without a binary DOS header, and hands out the raster that their
 * ImageData comment describes. The static checks look at the start of a file or scan it for that
 * comment, and need no object state. For the pixels, ReadHeader must run first: it drops what an
 * earlier parse built, lets the base class parse, and refuses a file whose raster cannot be
 * placed. GetTile and the two ReadLines methods then choose a reader by data encoding and by block
 * size against row width. The ASCII85 decoder and the JPEG reader are made on first use and kept
 * until the next full header parse or the destructor.
 */
#include "eps/CPSEPSFImageFile.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/CException.h"
#include "foundation/LFileStream.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"
#include "imagefiles/CJPEGImageFile.h"
#include "imagefiles/RowBandCheck.h"
#include "pixels/CTile.h"
#include "toolbox/Files.h"

namespace {

// In a file that starts with these bytes, the next four hold the little-endian offset of the
// PostScript section, which the detection code follows.
constexpr unsigned char kDOSSignature[4] = {0xC5, 0xD0, 0xD3, 0xC6};

// Each byte is widened to unsigned before the shift, so a high byte of 0x80 or more does not land
// in the sign bit of an int. The bytes 1E 00 00 00 give 30.
UInt32 LittleEndian32(const unsigned char* p) {
  return UInt32(p[0]) | (UInt32(p[1]) << 8) | (UInt32(p[2]) << 16) | (UInt32(p[3]) << 24);
}

// Compares raw bytes, so zero bytes in binary data do not end the search. The result points into
// the caller's buffer, or is null when the text is absent or runs past the end of the range.
const unsigned char* Find(const unsigned char* from, const unsigned char* end, const char* what) {
  const size_t n = std::strlen(what);
  const unsigned char* hit = std::search(from, end, reinterpret_cast<const unsigned char*>(what),
                                         reinterpret_cast<const unsigned char*>(what) + n);
  return hit == end ? nullptr : hit;
}

// Takes both letter cases. The -1 for other characters lets the hex reader pass over line ends
// without losing a digit it already holds.
int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads count bytes at a 64-bit offset of the stream; an offset beyond what
// a stream can address is refused, a read past the end throws the stream's
// own exception.
void ReadAt(LStream& stream, SInt64 offset, void* buffer, SInt64 count, const char* function) {
  // The sum is formed in 64 bits because SetMarker and ReadData take 32-bit values; a large row
  // offset is refused here instead of wrapping in the casts below.
  if (offset < 0 || count < 0 || offset + count > SInt64(0x7FFFFFFF))
    throw CLoggingException(function, "data offset %" PRId64 " outside the file", SInt64(offset));
  stream.SetMarker(SInt32(offset), LStream::kFromStart);
  if (count > 0) stream.ReadData(buffer, SInt32(count));
}

void ZeroTile(CTile* tile) { std::memset(tile->buffer(), 0, size_t(tile->bytes())); }

}  // namespace

// The resolutions start at -1, a value the setters never accept, so it cannot be confused with one
// that was set. The hex encoding is provisional until ReadHeader stores the parsed one.
CPSEPSFImageFile::CPSEPSFImageFile(const CFileSpec& spec)
    : CEPSFImageFile(spec),
      mDataEncoding(kHexEncoding),
      mASCII85Decoder(nullptr),
      mOutputXResolution(-1),
      mOutputYResolution(-1),
      mRasterDescribed(false) {}

CPSEPSFImageFile::~CPSEPSFImageFile() {
  try {
    // The JPEG reader was built on a pointer into mJPEGBytes, so it goes here, while that member
    // still exists.
    mJPEGImageFile.reset();
  } catch (const std::exception& e) {
    LOGPROC("mJPEGImageFile dtor failed. Error= \"%s\"", e.what());
  }
  if (mASCII85Decoder) mASCII85Decoder->Release();
  if (mPSDataWriter) mPSDataWriter->Release();
  DeleteTemporaryFile();
}

// ---- Detection ----

bool CPSEPSFImageFile::IsEPSFFile(LStream& stream) {
  LStreamMarkSaver saver(&stream);
  try {
    // A shorter stream is simply not EPS; without this test ReadData would run past the end.
    if (stream.GetLength() < 4) return false;
    unsigned char head[4];
    stream.SetMarker(0, LStream::kFromStart);
    stream.ReadData(head, 4);
    return std::memcmp(head, "%!PS", 4) == 0 || std::memcmp(head, kDOSSignature, 4) == 0;
  } catch (const CException& e) {
    LOGPROC("IsEPSFFile: \"%s\"", e.what());
    // Read errors reach the caller of the stream version, while the CFileSpec version below turns
    // them into false.
    throw;
  }
}

bool CPSEPSFImageFile::IsEPSFFile(const CFileSpec& spec) {
  try {
    LFileStream stream(spec, LStream::kBigEndian);
    stream.Open(fsRdPerm);
    return IsEPSFFile(stream);
  } catch (...) {
    return false;
  }
}

// Answers 6 when the path or file cannot be opened, 4 when there is nothing to read at the start
// or at the PostScript offset, 5 when no "%!PS" is found, 2 when memory runs out, else 0. A 0
// alone does not mean raster: isRaster says whether the comment was found.
SInt32 CPSEPSFImageFile::IsEPSFRasterFile(const CFileSpec& spec, bool& isRaster) {
  isRaster = false;
  std::string path;
  if (tbfiles::SpecToPath(spec, &path) != noErr) return 6;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return 6;
  SInt32 result = 0;
  std::vector<unsigned char> buffer;
  // The loop runs once; it exists so that a break from a failed step still reaches the fclose
  // below.
  do {
    unsigned char sample[2046];
    size_t got = std::fread(sample, 1, sizeof sample, f);
    if (got == 0) {
      result = 4;
      break;
    }
    SInt64 base = 0;
    // Eight bytes are needed, four for the signature and four for the offset. The sample is then
    // read again from that offset, so the search below sees PostScript and not the header.
    if (got >= 8 && std::memcmp(sample, kDOSSignature, 4) == 0) {
      base = SInt64(LittleEndian32(sample + 4));
      if (::fseeko(f, off_t(base), SEEK_SET) != 0) {
        result = 4;
        break;
      }
      got = std::fread(sample, 1, sizeof sample, f);
      if (got == 0) {
        result = 4;
        break;
      }
    }
    // The marker may stand anywhere in the sample, so leading bytes before it are tolerated.
    const unsigned char* ps = Find(sample, sample + got, "%!PS");
    if (ps == nullptr) {
      result = 5;
      break;
    }
    constexpr SInt64 kChunk = 16384;
    constexpr SInt64 kKey = 10;  // "%ImageData"
    try {
      buffer.resize(size_t(kChunk));
    } catch (const std::bad_alloc&) {
      result = 2;
      break;
    }
    // An absolute file position just past the marker: with a base of 30 and the marker at the
    // start of the sample, the scan begins at 34.
    SInt64 position = base + (ps - sample) + 4;
    for (;;) {
      if (::fseeko(f, off_t(position), SEEK_SET) != 0) break;
      const SInt64 n = SInt64(std::fread(buffer.data(), 1, size_t(kChunk), f));
      if (n < kKey) break;
      if (Find(buffer.data(), buffer.data() + n, "%ImageData")) {
        isRaster = true;
        break;
      }
      // A short chunk means there is no more to read. A full one advances by 16384 - 9 = 16375, so
      // the nine bytes that could begin a split key are read again.
      if (n < kChunk) break;
      // Consecutive chunks overlap so that a comment across them is seen.
      position += n - (kKey - 1);
    }
  } while (false);
  std::fclose(f);
  return result;
}

// Needs seven unsigned numbers after the comment's colon, within the first 8192 bytes of the
// PostScript. A third number of 1 answers 1 whatever the fourth is; otherwise the fourth decides.
// "%ImageData: 640 480 8 3 1 640 1" has 8 and then 3, so the answer is 4. A missing comment, a
// malformed number or an exception answers 0.
SInt32 CPSEPSFImageFile::GetEPSFContentType(LStream& stream) {
  try {
    LStreamMarkSaver saver(&stream);
    const SInt32 length = stream.GetLength();
    SInt32 n = std::min<SInt32>(8192, length);
    if (n <= 0) return 0;
    std::vector<unsigned char> bytes(static_cast<size_t>(n));
    stream.SetMarker(0, LStream::kFromStart);
    stream.ReadData(bytes.data(), n);
    if (n >= 8 && std::memcmp(bytes.data(), kDOSSignature, 4) == 0) {
      const UInt32 offset = LittleEndian32(&bytes[4]);
      // Past this test the offset is below a positive 32-bit length, so the cast is exact and at
      // least one byte remains. The second read is never longer than the first, so the buffer need
      // not grow.
      if (offset >= UInt32(length)) return 0;
      n = std::min<SInt32>(8192, length - SInt32(offset));
      stream.SetMarker(SInt32(offset), LStream::kFromStart);
      stream.ReadData(bytes.data(), n);
    }
    const unsigned char* end = bytes.data() + n;
    const unsigned char* hit = Find(bytes.data(), end, "%ImageData:");
    if (hit == nullptr) return 0;
    // Skips the 11 characters of the key, colon included.
    const unsigned char* p = hit + 11;
    SInt64 numbers[7];
    for (SInt32 i = 0; i < 7; ++i) {
      while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || *p == '\v')) ++p;
      if (p >= end || *p < '0' || *p > '9') return 0;
      // The value is capped after each digit, so a very long run of digits stays at 0x7FFFFFFF and
      // cannot overflow.
      SInt64 v = 0;
      while (p < end && *p >= '0' && *p <= '9') v = std::min<SInt64>(v * 10 + (*p++ - '0'), 0x7FFFFFFF);
      numbers[i] = v;
    }
    if (numbers[2] == 1) return 1;
    switch (numbers[3]) {
      case 1: return 2;
      case 2: return 6;
      case 3: return 4;
      case 4: return 5;
      default: return 0;
    }
  } catch (const std::exception& e) {
    LOGPROC("%s", e.what());
  } catch (...) {
    LOGPROC("undetermined exception caught");
  }
  return 0;
}

SInt32 CPSEPSFImageFile::GetEPSFContentType(const CFileSpec& spec) {
  try {
    LFileStream stream(spec, LStream::kBigEndian);
    stream.Open(fsRdPerm);
    return GetEPSFContentType(stream);
  } catch (...) {
    return 0;
  }
}

// ---- Settings ----

void CPSEPSFImageFile::SetOutputXResolution(double r) {
  // NaN fails this comparison too. A refused value is logged and leaves the earlier resolution in
  // place.
  if (r > 1)
    mOutputXResolution = r;
  else
    LOGPROC("resolution range check error. (Attempted resolution = %F", r);
}

void CPSEPSFImageFile::SetOutputYResolution(double r) {
  // Checked apart from the x resolution, so one can change while the other is refused.
  if (r > 1)
    mOutputYResolution = r;
  else
    LOGPROC("resolution range check error. (Attempted resolution = %F", r);
}

void CPSEPSFImageFile::SetPreferences(LStream&) {
  throw CException("CPSEPSFImageFile::SetPreferences needs to be overridden.", -1);
}

void CPSEPSFImageFile::GetPreferences(LStream&) {
  throw CException("CPSEPSFImageFile::GetPreferences needs to be overridden.", -1);
}

// ---- Reading ----

void CPSEPSFImageFile::ReadHeader(SPixelInfo& info) {
  // A scan for the previews alone leaves the raster as the full scan found it.
  if (!mParseHeader) {
    CEPSFImageFile::ReadHeader(info);
    return;
  }
  // Everything derived from the old header goes before the new parse. If the parse throws, the
  // flag stays false and GetTile gives zeros; a decoder left alive would still carry the old
  // offset and dimensions. The JPEG reader goes before the bytes it was built on.
  mRasterDescribed = false;
  mJPEGImageFile.reset();
  mJPEGBytes.clear();
  if (mASCII85Decoder) {
    mASCII85Decoder->Release();
    mASCII85Decoder = nullptr;
  }
  CEPSFImageFile::ReadHeader(info);
  mDataEncoding = CEPSFImageFile::GetDataEncoding();
  const EPSHeaderState* state = GetHeaderState();
  // The cue alone is not enough: the parse must also have got as far as the preview phase or
  // beyond.
  mRasterDescribed = state && state->HasCue() && state->GetPhase() >= EPSHeaderState::kFinishedAtPreview;
  // The raster reader has nothing to give for a file whose raster it cannot
  // place (no cue, or a header that never reached the data): such a file
  // is refused, not opened as an image of zeros.
  if (!mRasterDescribed)
    throw CLoggingException("ReadHeader", "the file describes no raster data that can be read");
  // Runs last because it compares the decoded copy with the dimensions the parse has just set.
  if (mDataEncoding == kHexEncoding) CheckHexDataComplete();
}

// Bitmap rows are rounded up to whole bytes: 10 columns and 4 rows promise 4 x 2 = 8 bytes. Other
// modes count one byte per sample, so 100 x 50 with 3 channels promises 15000. Surplus data is
// accepted; a shortage throws.
void CPSEPSFImageFile::CheckHexDataComplete() const {
  // Without its decoded copy the data cannot be read at all; the tiles say so.
  if (mHexTempFile == nullptr) return;
  // The bytes the cue promises, as the decoded copy holds them: hex data
  // that end before them (a file cut short, or a header promising more rows
  // than the file holds) make a damaged file, never an image whose missing
  // rows read as zeros.
  const SInt64 promised = mode() == kImageModeBitmap
                              ? SInt64(height()) * ((SInt64(width()) + 7) / 8)
                              : SInt64(width()) * height() * mEPSHeaderState->mChannelCount;
  if (::fseeko(mHexTempFile, 0, SEEK_END) != 0)
    throw CLoggingException("ReadHeader", "cannot measure the decoded hex raster data");
  const SInt64 decoded = SInt64(::ftello(mHexTempFile));
  // Measuring left the copy at its end, so it goes back to the start for the next reader.
  std::rewind(mHexTempFile);
  if (decoded < promised)
    throw CLoggingException("ReadHeader",
                            "the hex raster data end after %" PRId64 " of the %" PRId64
                            " bytes the ImageData cue promises: the file is cut short",
                            decoded, promised);
}

void CPSEPSFImageFile::GetTile(CTile* tile) const {
  if (tile == nullptr) return;
  if (!mRasterDescribed) {
    ZeroTile(tile);
    return;
  }
  // The readers below start each row at the image's first column and use only the tile's top to
  // place it, so they depend on tiles that span whole rows.
  imagefiles::CheckWholeRowTile(*this, *tile, "GetTile");
  if (format() == CPixelInfo::kPlanar) {
    ReadToPlanarTile(tile);
  } else {
    const CRect b = tile->bounds();
    ReadLines(reinterpret_cast<char*>(tile->buffer()), tile->rowBytes(), tolong(b.top), tolong(b.bottom));
  }
  if (tile->mode() == kImageModeGrayScale || tile->mode() == kImageModeIndexedColor) {
    SPaletteInfo palette;
    GetColorPalette(palette);
    tile->SetColorPalette(palette);
  }
}

// The block size tells how samples are laid out. A block equal to the width is one channel's row
// at a byte per sample; a block of 1 would mean interleaved pixels, which are refused for binary
// and hex data. Other binary sizes are accepted only when M is 1, as packed bits or as rows with
// padding.
void CPSEPSFImageFile::ReadToPlanarTile(CTile* tile) const {
  const SInt32 W = GetStateWidth(), B = GetBlockSize(), M = GetStateMode(), d = GetStateDepth();
  // A block shorter than one channel's row cannot hold the row: each row
  // would run into the next one's data, or end in bytes never read.
  const auto checkBlockHoldsARow = [&] {
    // Depth counts in bits: 100 columns at depth 1 need (100 + 7) / 8 = 13 bytes, so a block of 12
    // is refused.
    const SInt64 row = (SInt64(W) * d + 7) / 8;
    if (B < row)
      throw CLoggingException("ReadToPlanarTile", "a block of %d bytes cannot hold a row of %" PRId64 " bytes",
                              int(B), row);
  };
  switch (mDataEncoding) {
    case kBinaryEncoding:
      if (B == W) {
        if (M == 1)
          ReadGreyscaleBlocks(tile);
        else
          ReadLineInterleavedBlocks(tile);
      } else if (B == 1) {
        throw CLoggingException("ReadToPlanarTile", "doesn't handle interleaved binary yet[1]");
      } else if (M == 1) {
        checkBlockHoldsARow();
        if (mode() == kImageModeGrayScale)
          ReadGreyscaleBlocks(tile);
        else if (mode() == kImageModeBitmap)
          ReadBitmapBlocks(tile);
        else
          ZeroTile(tile);
      } else {
        throw CLoggingException("ReadToPlanarTile", "GetBlockSize() != GetStateWidth() but GetStateMode() not handled");
      }
      break;
    case kHexEncoding:
      if (B == W) {
        // Damaged data fails the tile with the reader's exception.
        ReadLineInterleavedHexTile(tile);
      } else if (B == 1) {
        throw CLoggingException("ReadToPlanarTile", "ASCII doesn't handle interleaved hex yet[2].");
      } else if (d == 1 && B == (W + 7) / 8) {
        if (tile->depth() != 1)
          throw CLoggingException("ReadToPlanarTile", "source data is 1 bit but outTile depth is %d",
                                  int(tile->depth()));
        ReadLineInterleavedHexTile(tile);
      } else {
        throw CLoggingException("ReadToPlanarTile", "GetBlockSize() != GetStateWidth()");
      }
      break;
    case kASCII85JPEGEncoding:
    case kJPEGEncoding: ReadJPEGEncodedTile(tile); break;
    case kASCII85Encoding:
      checkBlockHoldsARow();
      EnsureASCII85Decoder();
      mASCII85Decoder->GetTile(tile);
      break;
    // Data of an encoding the reader does not know are refused, never
    // handed out as a picture of zeros.
    default:
      throw CLoggingException("ReadToPlanarTile", "data encoding %d is not read", int(mDataEncoding));
  }
}

// The block size serves only as the distance between rows, so padding at a row's end is never
// read. With B = 104 and 100 columns, row 3 is the 100 bytes at D + 312.
void CPSEPSFImageFile::ReadGreyscaleBlocks(CTile* tile) const {
  const SInt64 D = GetDatabaseOffset(), B = GetBlockSize();
  const SInt32 top = tolong(tile->bounds().top);
  const SInt32 cols = tile->width();
  for (SInt32 y = 0; y < tile->height(); ++y) {
    unsigned char* row = tile->buffer() + SInt64(y) * tile->rowBytes();
    ReadAt(*mStream, D + SInt64(top + y) * B, row, cols, "ReadToPlanarTile");
  }
}

void CPSEPSFImageFile::ReadBitmapBlocks(CTile* tile) const {
  if (tile->mode() != kImageModeBitmap) {
    LOGPROC("outTile->mode != kImageModeBitmap");
    ZeroTile(tile);
    return;
  }
  const SInt64 D = GetDatabaseOffset(), B = GetBlockSize();
  const SInt32 top = tolong(tile->bounds().top);
  // Packed bits round up to whole bytes, 20 columns making 3, and the block size caps the count so
  // that a read does not run into the next row.
  const SInt64 bytes = std::min<SInt64>((SInt64(tile->width()) + 7) / 8, B);
  for (SInt32 y = 0; y < tile->height(); ++y) {
    unsigned char* row = tile->buffer() + SInt64(y) * tile->rowBytes();
    ReadAt(*mStream, D + SInt64(top + y) * B, row, bytes, "ReadToPlanarTile");
  }
}

// The file stores a row as all its channels one after another, C x W bytes in total. With W = 100
// and C = 4, column 5 of channel 1 in row 2 lies at D + 2 x 400 + 100 + 5 = D + 905.
void CPSEPSFImageFile::ReadLineInterleavedBlocks(CTile* tile) const {
  const SInt64 D = GetDatabaseOffset(), W = GetStateWidth(), C = GetStateChannelCount();
  if (C < 1) throw CLoggingException("ReadToPlanarTile", "no channels");
  std::vector<unsigned char> row(static_cast<size_t>(C * W));
  const SInt32 top = tolong(tile->bounds().top);
  const SInt32 cols = SInt32(std::min<SInt64>(tile->width(), W));
  for (SInt32 y = 0; y < tile->height(); ++y) {
    ReadAt(*mStream, D + SInt64(top + y) * C * W, row.data(), C * W, "ReadToPlanarTile");
    unsigned char* out = tile->buffer() + SInt64(y) * tile->rowBytes();
    for (SInt32 p = 0; p < tile->planes(); ++p) {
      const SInt64 block = tile->loPlane() + p;
      // Tile planes beyond the file's channels keep the contents they came with.
      if (block >= C) break;
      const unsigned char* in = row.data() + block * W;
      for (SInt32 x = 0; x < cols; ++x) out[SInt64(x) * tile->colBytes() + SInt64(p) * tile->planeBytes()] = in[x];
    }
  }
}

// Init takes the geometry of the current header, which is why ReadHeader must discard the decoder
// before a new parse.
void CPSEPSFImageFile::EnsureASCII85Decoder() const {
  if (mASCII85Decoder) return;
  mASCII85Decoder = new CASCII85Decoder();
  mASCII85Decoder->Init(mStream, GetDatabaseOffset(), GetStateWidth(), height(), GetStateChannelCount(),
                        GetStateDepth(), GetBlockSize());
}

// A missing length throws, but failures inside the try block are only logged and leave
// mJPEGImageFile null. Callers therefore test the pointer again after this call.
void CPSEPSFImageFile::ReadJPEGEncodedHeader() const {
  const SInt32 L = GetLengthOfBinaryData();
  if (L < 1) throw CException("ReadJPEGEncodedHeader could not get a good length for JPEG binary data", 0);
  try {
    LStreamMarkSaver saver(mStream);
    const SInt32 D = GetDatabaseOffset();
    if (SInt64(D) + L > SInt64(mStream->GetLength())) throw CException("JPEG data runs past the end of the file", -39);
    std::vector<unsigned char> text(static_cast<size_t>(L));
    ReadAt(*mStream, D, text.data(), L, "ReadJPEGEncodedHeader");
    mJPEGBytes.clear();
    DecodeAscii85(mJPEGBytes, text.data(), L);
    auto jpeg = std::make_unique<CJPEGImageFile>(reinterpret_cast<unsigned char*>(mJPEGBytes.data()),
                                                 SInt32(mJPEGBytes.size()), 0.75);
    jpeg->Open();
    // Stored only once Open has succeeded, so a non-null member means an opened reader. The reader
    // was given mJPEGBytes' storage, so that vector must not change while the reader lives.
    mJPEGImageFile = std::move(jpeg);
  } catch (const std::exception& e) {
    LOGPROC("%s", e.what());
  }
}

void CPSEPSFImageFile::ReadJPEGEncodedTile(CTile* tile) const {
  if (!mJPEGImageFile) ReadJPEGEncodedHeader();
  if (!mJPEGImageFile) throw CException("ReadJPEGEncodedTile cannot operate without a valid CJPEGImageFile", 0);
  const CJPEGImageFile& jpeg = *mJPEGImageFile;
  // The copy loops below run over the tile's rows and columns, so a JPEG of another size would be
  // indexed outside its band.
  if (jpeg.width() != width() || jpeg.height() != height() || jpeg.planes() != planes())
    throw CLoggingException("ReadToPlanarTile", "JPEG data does not match the ImageData cue");
  // The JPEG reader fills a band in its own layout; the samples then go to
  // the tile's planes.
  SPixelInfo band = jpeg.info();
  band.bounds = tile->bounds();
  // The copied info describes the full image, while the band holds only the tile's rows, so planes
  // lie closer together: 640-byte rows and 16 of them put the planes 10240 bytes apart.
  if (jpeg.format() == CPixelInfo::kPlanar) band.planeBytes = band.rowBytes * tile->height();
  auto decoded = std::make_unique<CTile>(band, nullptr);
  jpeg.GetTile(decoded.get());
  // The band holds channels from 0, the tile from its loPlane: a one-plane tile with loPlane 2
  // gets channel 2 in its plane 0. Both sides use their own strides, so the two layouts may
  // differ.
  for (SInt32 y = 0; y < tile->height(); ++y)
    for (SInt32 p = 0; p < tile->planes() && tile->loPlane() + p < decoded->planes(); ++p)
      for (SInt32 x = 0; x < tile->width(); ++x)
        tile->buffer()[SInt64(y) * tile->rowBytes() + SInt64(x) * tile->colBytes() + SInt64(p) * tile->planeBytes()] =
            decoded->buffer()[SInt64(y) * decoded->rowBytes() + SInt64(x) * decoded->colBytes() +
                              SInt64(tile->loPlane() + p) * decoded->planeBytes()];
}

void CPSEPSFImageFile::ReadLines(char* dst, SInt32 rowBytes, SInt32 first, SInt32 end) const {
  // The end row is exclusive, and an empty range where first equals end is allowed.
  if (first < 0 || end > height() || first > end)
    throw CLoggingException("ReadLines", "rows %d to %d outside the image", int(first), int(end));
  const SInt32 W = GetStateWidth(), B = GetBlockSize(), M = GetStateMode();
  const SInt64 R = (SInt64(width()) * depth() + 7) / 8;
  const SInt64 rows = end - first;
  switch (mDataEncoding) {
    case kBinaryEncoding:
      if (B == W) {
        if (M != 1) throw CLoggingException("ReadLines", "doesn't handle planar images correctly yet[1].");
        const SInt64 D = GetDatabaseOffset();
        // Rows that are packed in the destination too come in a single read. Otherwise each row is
        // read on its own, and the smaller of block and row size keeps it inside its slot: B = 100
        // with rowBytes = 104 fills 100 bytes at 0, 104, 208 and so on.
        if (rowBytes == R) {
          ReadAt(*mStream, D + SInt64(first) * B, dst, B * rows, "ReadLines");
        } else {
          for (SInt64 y = 0; y < rows; ++y)
            ReadAt(*mStream, D + (first + y) * B, dst + y * rowBytes, std::min<SInt64>(B, rowBytes), "ReadLines");
        }
      } else if (B == 1) {
        throw CLoggingException("ReadLines", "doesn't handle interleaved binary yet[2].");
      } else {
        std::memset(dst, 0, size_t(rows * rowBytes));
      }
      break;
    case kHexEncoding: throw CLoggingException("ReadLines", "doesn't handle hex encoding yet[2].");
    case kASCII85JPEGEncoding:
    case kJPEGEncoding:
      if (!mJPEGImageFile) ReadJPEGEncodedHeader();
      if (!mJPEGImageFile) throw CException("ReadJPEGEncodedLines cannot operate without a valid CJPEGImageFile", 0);
      if (mJPEGImageFile->width() != width() || mJPEGImageFile->height() != height() ||
          mJPEGImageFile->colBytes() != colBytes())
        throw CLoggingException("ReadLines", "JPEG data does not match the ImageData cue");
      mJPEGImageFile->ReadLines(dst, rowBytes, first, end);
      break;
    case kASCII85Encoding:
      // The whole data section decoded once; pixels interleaved, the
      // channels (pad channels included) one after the other.
      EnsureASCII85Decoder();
      mASCII85Decoder->ReadInterleavedRows(dst, rowBytes, colBytes(), first, end, 0, planes() - 1);
      break;
    default: throw CLoggingException("ReadLines", "data encoding %d is not read", int(mDataEncoding));
  }
}

void CPSEPSFImageFile::ReadLines(char* dst, SInt32 rowBytes, SInt32 first, SInt32 end, SInt32 loPlane,
                                 SInt32 hiPlane) const {
  if (first < 0 || end > height() || first > end || loPlane < 0 || hiPlane < loPlane ||
      hiPlane >= GetStateChannelCount())
    throw CLoggingException("ReadLines", "rows %d to %d, planes %d to %d outside the image", int(first), int(end),
                            int(loPlane), int(hiPlane));
  const SInt64 W = GetStateWidth(), B = GetBlockSize(), M = GetStateMode(), C = GetStateChannelCount();
  const SInt64 P = GetStatePadChannels();
  const SInt64 D = GetDatabaseOffset();
  const SInt64 rows = end - first;
  // For several channels the output is planar: plane p of row y starts at p x planeStride + y x W,
  // where p counts from loPlane. With W = 100 and 10 rows, the second plane asked for starts at
  // byte 1000.
  const SInt64 planeStride = W * rows;
  const SInt64 planeCount = hiPlane - loPlane + 1;
  const SInt64 R = (SInt64(width()) * depth() + 7) / 8;
  switch (mDataEncoding) {
    case kBinaryEncoding:
      if (B == W) {
        if (M == 1) {
          if (rowBytes == R) {
            ReadAt(*mStream, D + loPlane * W + first * B, dst, B * rows, "ReadLines");
          } else {
            for (SInt64 y = 0; y < rows; ++y)
              ReadAt(*mStream, D + loPlane * W + (first + y) * B, dst + y * rowBytes, std::min<SInt64>(B, rowBytes),
                     "ReadLines");
          }
        } else {
          // A full row of all channels is read at once, then only the requested planes are copied
          // out of it.
          std::vector<unsigned char> row(static_cast<size_t>(C * W));
          for (SInt64 y = 0; y < rows; ++y) {
            ReadAt(*mStream, D + (first + y) * C * B, row.data(), C * W, "ReadLines");
            for (SInt64 p = 0; p < planeCount; ++p)
              std::memcpy(dst + p * planeStride + y * W, row.data() + (loPlane + p) * W, size_t(W));
          }
        }
      } else if (B == 1) {
        throw CException("CPSEPSFImageFile::ReadLines doesn't handle interleaved binary yet[2].", -1);
      }
      break;
    case kHexEncoding: {
      if (B != W) {
        if (B == 1) throw CException("CPSEPSFImageFile::ReadLines ASCII doesn't handle interleaved binary yet[2].", -1);
        break;
      }
      // The text position carries over from one call to the next.
      SInt64 position = GetStateHexFileOffset();
      if (position < 0) {
        // Two digits per byte, plus one line-end character for every 40 digits. For first = 10, C
        // = 3, W = B = 100 and loPlane 0, H is 6000 and the start is D + 6150.
        const SInt64 H = 2 * (first * C * B + W * loPlane);
        position = D + H + H / 40;
      }
      const SInt64 length = mStream->GetLength();
      // The text of one row of all channels with its line ends: for C = 3 and W = 100, 600 + 15 =
      // 615 characters.
      const SInt64 T = 2 * C * W + (2 * C * W) / 40;
      std::vector<unsigned char> text;
      for (SInt64 y = 0; y < rows; ++y) {
        const SInt64 toRead = std::min(T, length - position);
        if (toRead < 1) throw CException("toread < 1", -1);
        text.resize(size_t(toRead));
        ReadAt(*mStream, position, text.data(), toRead, "ReadLines");
        SInt64 i = 0;
        // Holds the first digit of a pair, or -1 when none is waiting. It lives outside the plane
        // loop, so line ends between the two digits do no harm.
        int high = -1;
        // The planes asked for, then the pad channels' digits skipped.
        for (SInt64 p = 0; p < planeCount; ++p) {
          SInt64 x = 0;
          while (x < W && i < toRead) {
            const int v = HexValue(text[size_t(i++)]);
            if (v < 0) continue;
            if (high < 0) {
              high = v;
            } else {
              dst[p * planeStride + y * W + x++] = char((high << 4) | v);
              high = -1;
            }
          }
        }
        SInt64 skip = 2 * P * W;
        while (skip > 0 && i < toRead) {
          if (text[size_t(i)] != '\r') --skip;
          ++i;
        }
        // Moves on by the characters consumed, not by those read, so the next row starts where
        // this one stopped even if the line-end estimate was too generous.
        position += i;
      }
      // The saved offset is 32 bits wide, so the position is capped before the cast.
      SetStateHexFileOffset(SInt32(std::min<SInt64>(position, 0x7FFFFFFF)));
      break;
    }
    case kASCII85JPEGEncoding:
    case kJPEGEncoding: ReadLines(dst, rowBytes, first, end); break;
    case kASCII85Encoding:
      EnsureASCII85Decoder();
      mASCII85Decoder->ReadInterleavedRows(dst, rowBytes, 1, first, end, loPlane, loPlane);
      break;
    default: break;
  }
}
