#include "photoshop/CTIFFImageFile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif


#include "channels/TImageEngineError.h"
#include "foundation/CException.h"
#include "foundation/LDataStream.h"
#include "foundation/LFileStream.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"
#include "imagefiles/Inflater.h"
#include "imagefiles/PictureResolution.h"
#include "pixels/CTile.h"
#include "pixels/PixelKernels.h"
#include "pixels/ColorTransform.h"

namespace {

// Strips up to this size are decoded whatever their data (the rest stays
// zero); larger ones only when their data could fill them.
constexpr SInt64 kMaxUnfilledStrip = SInt64(64) << 20;

// Field types of directory entries.
enum : UInt16 {
  kBYTE = 1, kASCII = 2, kSHORT = 3, kLONG = 4, kRATIONAL = 5, kSBYTE = 6, kUNDEFINED = 7,
  kSSHORT = 8, kSLONG = 9, kSRATIONAL = 10, kFLOAT = 11, kDOUBLE = 12, kIFD = 13
};

// Limits on what a file may ask of the reader.
constexpr SInt64 kMaxDimension = 1000000;
constexpr SInt64 kMaxImageBytes = 0x7FFFFFF0;
constexpr SInt32 kMaxSamples = 32;

SInt32 TypeSize(UInt16 type) {
  switch (type) {
    case kBYTE: case kASCII: case kSBYTE: case kUNDEFINED: return 1;
    case kSHORT: case kSSHORT: return 2;
    case kLONG: case kSLONG: case kFLOAT: case kIFD: return 4;
    case kRATIONAL: case kSRATIONAL: case kDOUBLE: return 8;
    default: return 0;
  }
}

UInt32 Get32(const unsigned char* p, bool big) {
  return big ? (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3]
             : (UInt32(p[3]) << 24) | (UInt32(p[2]) << 16) | (UInt32(p[1]) << 8) | p[0];
}
UInt16 Get16(const unsigned char* p, bool big) {
  return big ? UInt16((p[0] << 8) | p[1]) : UInt16((p[1] << 8) | p[0]);
}

// Keeps a stream's byte order over a scope.
class EndianKeeper {
public:
  explicit EndianKeeper(LStream& s) : mStream(s), mEndian(s.GetEndian()) {}
  ~EndianKeeper() { mStream.SetEndian(mEndian); }
  EndianKeeper(const EndianKeeper&) = delete;
  EndianKeeper& operator=(const EndianKeeper&) = delete;

private:
  LStream& mStream;
  LStream::Endian mEndian;
};

// The name of a compression, for messages.
const char* CompressionName(SInt32 compression) {
  switch (compression) {
    case 1: return "uncompressed";
    case 2: return "CCITT Huffman";
    case 3: return "CCITT T4";
    case 4: return "CCITT T6";
    case 5: return "LZW";
    case 6: case 7: return "JPEG";
    case 8: case 32946: return "Deflate";
    case 32773: return "PackBits";
    case 32895: return "TIFF/IT raster padding";
    case 32896: return "TIFF/IT line work";
    case 32897: return "TIFF/IT high-resolution contone";
    case 32898: return "TIFF/IT binary picture";
    default: return "unknown";
  }
}

const char* StripReaderName(SInt32 compression) {
  switch (compression) {
    case 5: return "ReadLZW";
    case 8: return "ReadZIP";
    case 32773: return "ReadPackBits";
    case 32897: return "ReadTIFFITRLE_HC";
    default: return "ReadRaw";
  }
}

// The stored bytes of strip s from its start: its byte count or, when the
// file lists none (one strip only), the rest of the file.  A strip the
// tables do not hold, one starting outside the file, or a negative count is
// refused, the error named after the strip's reader fn.
SInt64 StripByteCount(const char* fn, SInt32 s, const std::vector<SInt64>& offsets,
                      const std::vector<SInt64>& byteCounts, SInt64 fileLength) {
  if (s < 0 || size_t(s) >= offsets.size())
    throw CLoggingException(fn, "indexToNextStrip [%d] >= mStripOffsets.size() [%d]", int(s), int(offsets.size()));
  if (byteCounts.empty()) {
    if (offsets.size() != 1) throw CLoggingException(fn, "no strip offsets");
    const SInt64 offset = offsets[size_t(s)];
    if (offset < 0 || offset > fileLength) throw CLoggingException(fn, "strip %d runs past the end of the file", int(s));
    return fileLength - offset;
  }
  if (size_t(s) >= byteCounts.size())
    throw CLoggingException(fn, "indexToNextStrip [%d] >= mStripByteCounts.size() [%d]", int(s),
                            int(byteCounts.size()));
  const SInt64 count = byteCounts[size_t(s)];
  if (count < 0) throw CLoggingException(fn, "bad stripbyte count [%d bytes]", int(count));
  return count;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

CTIFFImageFile::CTIFFImageFile(const CFileSpec& spec) : CLayeredImageFile(spec) { Init(); }

CTIFFImageFile::CTIFFImageFile(LStream* stream) : CLayeredImageFile(stream) { Init(); }

CTIFFImageFile::~CTIFFImageFile() = default;  // Inflater complete here

void CTIFFImageFile::Init() {
  mStripOffsetsEntry = 0;
  mStripByteCountsEntry = 0;
  mTileWidth = 0;
  mTileLength = 0;
  mXResolution = 0;
  mYResolution = 0;
  mEndian = LStream::kHostEndian;
  mResolutionUnit = 2;
  mCompression = 1;
  mPhotometric = 9;
  mPlanarConfig = 1;
  mRowsPerStrip = 0;
  mPredictor = 1;
  mAlphaCount = 0;
  mClipPathCount = 0;
  mClipPathOffset = -1;
  mXClipPathUnits = 0;
  mYClipPathUnits = 0;
  mOpacityMapAsAlpha = false;
  mStoredBits = 8;
  mNarrow16 = false;
}

// ---------------------------------------------------------------------------
// Reading the directory

std::vector<SInt64> CTIFFImageFile::ReadValues(const Entry& e, SInt64 maxCount) const {
  std::vector<SInt64> values;
  const SInt32 size = TypeSize(e.type);
  if (size == 0 || e.count == 0) return values;
  if (SInt64(e.count) > maxCount)
    throw CLoggingException("ReadNextTag", "tag %u holds %u values, more than this file can have", unsigned(e.tag),
                            unsigned(e.count));
  const bool big = mEndian == LStream::kBigEndian;
  const SInt64 bytes = SInt64(e.count) * size;
  std::vector<unsigned char> data;
  const unsigned char* p = e.raw;
  if (bytes > 4) {
    if (SInt64(e.value) + bytes > mStream->GetLength())
      throw CLoggingException("ReadNextTag", "values of tag %u lie beyond the end of the file", unsigned(e.tag));
    data.resize(size_t(bytes));
    LStreamMarkSaver saver(mStream);
    mStream->SetMarker(SInt32(e.value), LStream::kFromStart);
    mStream->ReadData(data.data(), SInt32(bytes));
    p = data.data();
  }
  values.reserve(e.count);
  for (UInt32 i = 0; i < e.count; ++i, p += size) {
    switch (e.type) {
      case kSBYTE: values.push_back(static_cast<signed char>(p[0])); break;
      case kBYTE: case kASCII: case kUNDEFINED: values.push_back(p[0]); break;
      case kSHORT: values.push_back(Get16(p, big)); break;
      case kSSHORT: values.push_back(SInt16(Get16(p, big))); break;
      // 32-bit values are signed, as the file's "long" values are.
      case kLONG: case kSLONG: case kIFD: values.push_back(SInt32(Get32(p, big))); break;
      default: values.push_back(SInt32(Get32(p, big))); break;
    }
  }
  return values;
}

double CTIFFImageFile::LoadRational(UInt32 offset) const {
  if (SInt64(offset) + 8 > mStream->GetLength())
    throw CLoggingException("LoadRational", "rational lies beyond the end of the file");
  LStreamMarkSaver saver(mStream);
  mStream->SetMarker(SInt32(offset), LStream::kFromStart);
  // A RATIONAL is two unsigned 32-bit numbers: resolutions written as
  // fractions of large numbers (118.11 a centimetre as 3970396283 /
  // 33615876, say) have numerators of 2^31 and more.
  UInt32 numerator = 0, denominator = 0;
  *mStream >> numerator >> denominator;
  if (denominator == 0) throw CLoggingException("LoadRational", "zero denominator in a rational value");
  return double(numerator) / double(denominator);
}

void CTIFFImageFile::ReadHeader(SPixelInfo& info) {
  ForgetReadAhead();
  if (mStream == nullptr) throw CLoggingException("ReadHeader", "no stream");
  LStream& s = *mStream;
  s.SetMarker(0, LStream::kFromStart);
  s.CheckReadable(8, "TIFF header");
  unsigned char mark[2];
  s.ReadData(mark, 2);
  if (mark[0] == 'I' && mark[1] == 'I') {
    mEndian = LStream::kLittleEndian;
  } else if (mark[0] == 'M' && mark[1] == 'M') {
    mEndian = LStream::kBigEndian;
  } else {
    throw CLoggingException("ReadHeader", "This is not a TIFF file");
  }
  s.SetEndian(mEndian);
  UInt16 version = 0;
  UInt32 ifd = 0;
  s >> version >> ifd;
  if (SInt64(ifd) + 2 > s.GetLength()) throw CLoggingException("ReadHeader", "directory lies beyond the end of the file");
  s.SetMarker(SInt32(ifd), LStream::kFromStart);
  UInt16 n = 0;
  s >> n;
  if (n > 32767) throw CLoggingException("ReadHeader", "directory of %u entries refused", unsigned(n));
  s.CheckReadable(SInt64(n) * 12, "TIFF directory");
  std::vector<unsigned char> entries(size_t(n) * 12 + 1);
  if (n) s.ReadData(entries.data(), SInt32(n) * 12);

  info = SPixelInfo();
  info.dpi = 72;
  info.mode = kImageModeBitmap;
  info.loPlane = 0;
  info.hiPlane = 0;
  info.colBytes = 1;
  info.rowBytes = 0;
  info.planeBytes = 1;
  info.bounds = CRect(0, 0, 0, 0);
  SetChannelCount(0);
  const bool big = mEndian == LStream::kBigEndian;
  for (UInt16 i = 0; i < n; ++i) {
    const unsigned char* p = entries.data() + size_t(i) * 12;
    Entry e;
    e.tag = Get16(p, big);
    e.type = Get16(p + 2, big);
    e.count = Get32(p + 4, big);
    std::memcpy(e.raw, p + 8, 4);
    e.value = (e.type == kSHORT && e.count == 1) ? Get16(p + 8, big) : Get32(p + 8, big);
    ReadNextTag(e, info);
  }

  const SInt64 width = tolong(info.bounds.Width());
  const SInt64 height = tolong(info.bounds.Height());
  if (width < 1 || height < 1 || width > kMaxDimension || height > kMaxDimension)
    throw CLoggingException("ReadHeader", "bad image size %d x %d", int(width), int(height));

  // Channels and strips.  Without RowsPerStrip the image is one strip (one
  // strip per sample in a planar file).
  const SInt64 samplesPerPixel = std::max<SInt32>(1, GetChannelCount());
  const bool planar = mPlanarConfig == 2 && samplesPerPixel > 1;
  if (mRowsPerStrip <= 0) {
    const size_t oneStrip = planar ? size_t(samplesPerPixel) : 1;
    if (mStripOffsets.size() != oneStrip && mTileWidth <= 0)
      throw CLoggingException("ReadHeader", "Strip byte count tag not found and strip offset count[%d] != %d.",
                              int(mStripOffsets.size()), int(oneStrip));
    mRowsPerStrip = SInt32(height);
  }
  if (mRowsPerStrip > height) mRowsPerStrip = SInt32(height);
  SInt32 channels = GetChannelCount();
  if (mCompression == 32896) {
    if (mPhotometric == 5) channels = 4;
    else if (mPhotometric == 2 || mPhotometric == 6 || mPhotometric == 8) channels = 3;
  }
  if (channels <= 0) channels = 1;
  if (channels > kMaxSamples) throw CLoggingException("ReadHeader", "%d samples per pixel refused", int(channels));
  if (mAlphaCount >= channels) mAlphaCount = channels - 1;
  channels -= mAlphaCount;
  SetChannelCount(SInt16(channels));

  // Resolution.
  if (mXResolution > 0) {
    if (mYResolution > 0 && mYResolution != mXResolution)
      throw CLoggingException("ReadHeader", "Cannot read TIFF images which have differing X and Y resolutions");
    if (mResolutionUnit != 1 && mResolutionUnit != 2 && mResolutionUnit != 3)
      throw CLoggingException("ReadHeader", "Bad resolution unit in TIFF file");
    // In pixels an inch, as the host sizes the picture on the page.
    info.dpi = imagefiles::DotsPerInch(mXResolution, mResolutionUnit);
  }

  // Mode.
  if (mBitsPerSample.empty() && (mPhotometric == 0 || mPhotometric == 1)) mBitsPerSample.push_back(1);
  if (mBitsPerSample.empty() && mPhotometric == 2) {
    LOG("BitsPerChannel not expected to be empty for the RGB model");
    mBitsPerSample.assign(3, 8);
  }
  const SInt32 bits = mBitsPerSample.empty() ? 8 : mBitsPerSample[0];
  mStoredBits = bits;
  bool whiteIsZero = false;
  switch (mPhotometric) {
    case 0: case 1:
      info.mode = (bits == 1) ? kImageModeBitmap : kImageModeGrayScale;
      whiteIsZero = mPhotometric == 0;
      break;
    case 2: info.mode = bits == 16 ? kImageModeRGB48 : kImageModeRGBColor; break;
    case 3: info.mode = kImageModeIndexedColor; break;
    case 5: info.mode = kImageModeCMYKColor; whiteIsZero = true; break;
    case 8: info.mode = kImageModeLabColor; break;
    case 6: throw CLoggingException("ReadHeader", "YCC files not supported");
    default: throw CLoggingException("ReadHeader", "Unknown file type");
  }
  // Every sample shares the first sample's size; 1-bit samples only as a
  // single-channel bitmap.
  for (SInt32 b : mBitsPerSample)
    if (b != bits) throw CLoggingException("ReadHeader", "samples of differing sizes are not supported");
  if (!(bits == 4 || bits == 8 || bits == 16 || (bits == 1 && info.mode == kImageModeBitmap && channels == 1)))
    throw CLoggingException("ReadHeader", "%d bits per sample not supported", int(bits));
  if (mPhotometric == 3 && bits == 16) throw CLoggingException("ReadHeader", "16-bit palette images not supported");
  if (bits == 1 && mAlphaCount > 0) throw CLoggingException("ReadHeader", "bitmaps with alpha not supported");
  info.whiteIsZero = whiteIsZero;
  info.loPlane = 0;
  info.hiPlane = channels - 1;
  // 16-bit samples reach the tiles in the processor's byte order, as every
  // 16-bit pixel buffer of the system holds them (whatever the file's order).
  // Grey, RGB and four-ink CMYK keep them in their 16-bit forms; a mode the
  // system holds at 8 bits only (Lab, CMYK with further channels) takes
  // each sample's high byte.
  mNarrow16 = false;
  if (bits == 16) {
    if (info.mode == kImageModeGrayScale) info.mode = kImageModeGray16;
    else if (info.mode == kImageModeLabColor || (info.mode == kImageModeCMYKColor && channels != 4)) mNarrow16 = true;
  }
  const SInt32 sampleBytes = (bits == 16 && !mNarrow16) ? 2 : 1;  // 4-bit samples are expanded to bytes
  if (info.mode == kImageModeBitmap) {
    info.colBytes = 1;
    info.hiPlane = 0;
    info.rowBytes = SInt32((width + 7) / 8);
  } else {
    info.colBytes = channels * sampleBytes;
    if (SInt64(info.colBytes) * width > kMaxImageBytes) throw CLoggingException("ReadHeader", "image rows too large");
    info.rowBytes = SInt32(SInt64(info.colBytes) * width);
  }
  info.planeBytes = sampleBytes;
  if (SInt64(info.rowBytes) * height > kMaxImageBytes) throw CLoggingException("ReadHeader", "image too large");
  // The stored row as StoredRowLength() gives it once the pixel description
  // below is made (it is not made yet).
  const SInt64 storedRow = (width * SamplesPerPixel() * bits + 7) / 8;
  if (storedRow * mRowsPerStrip > kMaxImageBytes) throw CLoggingException("ReadHeader", "strips too large");
  // No coding here makes more than 4096 bytes of one byte of data: an image
  // far larger than the whole file could fill is a damaged header, refused
  // here before any band of it is made.
  if (storedRow * height > std::max(kMaxUnfilledStrip, mStream->GetLength() * SInt64(4096)))
    throw CLoggingException("ReadHeader", "image larger than its data can fill");
  if (mTileWidth > 0) {
    if (mTileLength <= 0 || mTileWidth > kMaxDimension || mTileLength > kMaxDimension ||
        (SInt64(mTileWidth) * SamplesPerPixel() * bits) % 8 != 0 || (SInt64(mTileWidth) * bits) % 8 != 0)
      throw CLoggingException("ReadHeader", "bad tile size");
    // Tiles are read uncompressed only: a file of coded tiles is refused
    // here rather than at its first band.
    if (mCompression != 1)
      throw CLoggingException("ReadHeader", "cannot yet read arbitrary tile with compression: %s tiles are not read",
                              CompressionName(mCompression));
  }
  if (IsPlanar()) {
    // Planes of TIFF/IT run lengths are not read.
    if (mCompression == 32896 || mCompression == 32897)
      throw CLoggingException("ReadHeader", "planar (one plane per sample) %s strips are not read",
                              CompressionName(mCompression));
    const SInt64 need = SInt64(SamplesPerPixel()) * ((height + mRowsPerStrip - 1) / mRowsPerStrip);
    if (mTileWidth <= 0 && SInt64(mStripOffsets.size()) < need)
      throw CLoggingException("ReadHeader", "planar file lists %d strips where its %d planes need %d",
                              int(mStripOffsets.size()), int(SamplesPerPixel()), int(need));
  }
  CPixelInfo::Initialize(info);
  if (CPixelInfo::width() != width || CPixelInfo::height() != height)
    throw CLoggingException("ReadHeader", "pixel description refused");
  if (format() == CPixelInfo::kPlanar) {
    mInfo.planeBytes = mInfo.rowBytes * SInt32(height);
    info.planeBytes = mInfo.planeBytes;
  }
  SetPrimaryChannelCount(channels);
  SetMatrix(CMatrix(double(width), 0, 0, double(height), 0, 0));
  if (mClipPathOffset > 0 && mClipPathCount > 0) ReadClippingPath();
  LoadClippingPaths();
}

namespace {

// The characteristics bits of one directory entry.
UInt32 ExamineNextTag(UInt16 tag, UInt16 type, UInt32 count, UInt32 value) {
  if (tag == 259) {
    if (type == 3 && count == 1) value &= 0xFFFF;
    switch (value) {
      case 1: return 1u << 3;
      case 2: return 1u << 4;
      case 3: return 1u << 5;
      case 4: return 1u << 6;
      case 5: return 1u << 7;
      case 8: return 1u << 8;
      case 32773: return 1u << 9;
      case 6: return 1u << 26;
      case 32895: return (1u << 1) | (1u << 10);
      case 32896: return (1u << 1) | (1u << 11);
      case 32897: return (1u << 1) | (1u << 12);
      case 32898: return (1u << 1) | (1u << 13);
      default: return 0;
    }
  }
  switch (tag) {
    case 263: return 1u << 21;
    case 274: return 1u << 19;
    case 291: return 1u << 24;
    case 338: return 1u << 18;
    case 343: return 1u << 23;
    case 33723: return 1u << 15;
    case 34377: return 1u << 17;
    case 34665: return 1u << 25;
    case 34675: return 1u << 16;
    case 34735: case 34736: case 34737: return 1u << 14;
    case 37724: return 1u << 20;
    case 50255: return 1u << 22;
    default: return 0;
  }
}

}  // namespace

UInt32 CTIFFImageFile::GetTIFFCharacteristics(const CFileSpec& spec) {
  UInt32 bits = 0;
  try {
    LFileStream file(spec, LStream::kBigEndian);
    file.Open(0);
    file.CheckReadable(8, "TIFF header");
    unsigned char mark[2];
    file.ReadData(mark, 2);
    bool big = false;
    if (mark[0] == 'M' && mark[1] == 'M') {
      big = true;
      bits |= 1u << 2;
    } else if (!(mark[0] == 'I' && mark[1] == 'I')) {
      throw CLoggingException("GetTIFFCharacteristics", "This is not a TIFF file");
    }
    bits |= 1u;
    file.SetEndian(big ? LStream::kBigEndian : LStream::kLittleEndian);
    UInt16 version = 0;
    UInt32 ifd = 0;
    UInt16 n = 0;
    file >> version >> ifd;
    file.SetMarker(SInt32(std::min<UInt32>(ifd, 0x7FFFFFFF)), LStream::kFromStart);
    file >> n;
    file.CheckReadable(SInt64(n) * 12, "TIFF directory");
    std::vector<unsigned char> entries(size_t(n) * 12 + 1);
    if (n) file.ReadData(entries.data(), SInt32(n) * 12);
    for (UInt16 i = 0; i < n; ++i) {
      const unsigned char* p = entries.data() + size_t(i) * 12;
      const UInt16 type = Get16(p + 2, big);
      const UInt32 count = Get32(p + 4, big);
      const UInt32 value = (type == kSHORT && count == 1) ? Get16(p + 8, big) : Get32(p + 8, big);
      bits |= ExamineNextTag(Get16(p, big), type, count, value);
    }
  } catch (const std::exception& e) {
    LOGPROC("exception \"%s\"", e.what());
    if (!(bits & 1u)) return 0;
  } catch (...) {
    LOGPROC("undefined exception");
    if (!(bits & 1u)) return 0;
  }
  return bits;
}

void CTIFFImageFile::ReadClippingPath() {
  if (mXClipPathUnits < 1 || mYClipPathUnits < 1) return;
  LStream& s = *mStream;
  if (SInt64(mClipPathOffset) + mClipPathCount > s.GetLength())
    throw CLoggingException("ReadClippingPath", "clipping path lies beyond the end of the file");
  LStreamMarkSaver saver(mStream);
  s.SetMarker(mClipPathOffset, LStream::kFromStart);
  std::vector<unsigned char> bytes(static_cast<size_t>(mClipPathCount));
  s.ReadData(bytes.data(), mClipPathCount);
  // The data is walked within its own bytes: every read is checked against
  // what the tag holds, whatever the lengths inside say.
  SInt64 at = 0;
  const SInt64 size = SInt64(bytes.size());
  auto need = [&](SInt64 n) {
    if (n < 0 || at + n > size) throw CLoggingException("ReadClippingPath", "clipping path data is cut short");
  };
  need(16);
  at = 16;  // two 16-bit values and ten bytes of header
  SInt64 remaining = SInt64(mClipPathCount) - 16;
  while (remaining > 0) {
    need(4);
    const SInt32 type = bytes[size_t(at + 1)];
    SInt64 k = bytes[size_t(at + 3)];
    at += 4;
    remaining -= k + 4;
    while (k > 0) {
      need(1);
      const SInt32 op = bytes[size_t(at++)];
      --k;
      const SInt32 operands = (op == 3 || op == 4) ? 2 : op == 8 ? 6 : (op == 9 || op == 10) ? 4 : 0;
      if (operands == 0) continue;
      const SInt32 operandBytes = type == 6 ? 1 : type == 8 ? 2 : type == 9 ? 4 : 0;
      if (operandBytes == 0) throw CLoggingException("ReadClippingPath", "Wrong data type when reading clipping path");
      need(SInt64(operands) * operandBytes);
      at += SInt64(operands) * operandBytes;
      k -= SInt64(operands) * operandBytes;
    }
  }
}

void CTIFFImageFile::LoadClippingPaths() {
  mClippingPaths.clear();
  const SInt32 count = GetPathResourceCount();
  for (SInt32 i = 0; i < count && i < 999; ++i) {
    if (!ResourceExists(SInt16(2000 + i))) continue;
    std::string name;
    if (GetLayeredClippingPathName(i, name) != 0) {
      LOGPROC("GetClippingPathName failed for %d path", int(i));
      continue;
    }
    mClippingPaths.push_back(std::make_unique<TIFFClippingPath>(name, ReleaseLayeredClippingPath(i)));
  }
}

CPath* CTIFFImageFile::GetClippingPath(SInt32 index) const {
  if (index < 0 || index >= GetClippingPathCount())
    throw CLoggingException("GetClippingPath", "zeroBasedIndex(%d) rangecheck err", int(index));
  return mClippingPaths[size_t(index)]->mPath;
}

CPath* CTIFFImageFile::ReleaseClippingPath(SInt32 index) const {
  if (index < 0 || index >= GetClippingPathCount())
    throw CLoggingException("ReleaseClippingPath", "zeroBasedIndex(%d) rangecheck err", int(index));
  CPath* path = mClippingPaths[size_t(index)]->mPath;
  mClippingPaths[size_t(index)]->mPath = nullptr;
  return path;
}

SInt32 CTIFFImageFile::GetClippingPathName(SInt32 index, std::string& name) const {
  if (index < 0 || index >= GetClippingPathCount()) {
    name.clear();
    LOGPROC("Index (%d) out of range. There are %d clipping paths", int(index), int(GetClippingPathCount()));
    return kIEBadParameter;
  }
  name = mClippingPaths[size_t(index)]->mPathName;
  return kIENoError;
}

void CTIFFImageFile::ReadNextTag(const Entry& e, SPixelInfo& info) {
  const SInt64 fileLength = mStream->GetLength();
  auto scalar = [&]() -> SInt64 {
    std::vector<SInt64> v = ReadValues(e, SInt64(e.count));
    return v.empty() ? 0 : v[0];
  };
  auto list = [&]() { return ReadValues(e, fileLength / std::max<SInt32>(1, TypeSize(e.type)) + 1); };
  switch (e.tag) {
    case 256: case 257: {
      if (e.count < 1) return;
      const std::vector<SInt64> values = ReadValues(e, 4);
      // A type without values (an unknown one) gives no size.
      const SInt64 v = values.empty() ? 0 : values[0];
      if (v < 1 || v > kMaxDimension) throw CLoggingException("ReadNextTag", "bad image size %d", int(v));
      if (e.tag == 256) info.bounds = CRect(info.bounds.top, 0, info.bounds.bottom, double(v));
      else info.bounds = CRect(0, info.bounds.left, double(v), info.bounds.right);
      break;
    }
    case 258: {
      std::vector<SInt64> v = ReadValues(e, kMaxSamples);
      mBitsPerSample.clear();
      for (SInt64 b : v) mBitsPerSample.push_back(SInt32(b));
      SetChannelCount(SInt16(e.count));
      break;
    }
    case 259: mCompression = SInt32(scalar()); break;
    case 262: {
      mPhotometric = SInt32(scalar());
      switch (mPhotometric) {
        case 0: case 1: info.mode = kImageModeGrayScale; SetPrimaryChannelCount(1); break;
        case 2: info.mode = kImageModeRGBColor; SetPrimaryChannelCount(3); break;
        case 3: info.mode = kImageModeIndexedColor; SetPrimaryChannelCount(1); break;
        case 5: info.mode = kImageModeCMYKColor; SetPrimaryChannelCount(4); break;
        case 6: SetPrimaryChannelCount(3); break;
        case 7: SetPrimaryChannelCount(1); break;
        case 8: info.mode = kImageModeLabColor; SetPrimaryChannelCount(3); break;
        default: break;
      }
      break;
    }
    case 273: mStripOffsets = list(); break;
    case 277: {
      const SInt64 v = scalar();
      if (v < 1 || v > kMaxSamples) throw CLoggingException("ReadNextTag", "%d samples per pixel refused", int(v));
      SetChannelCount(SInt16(v));
      break;
    }
    case 278: {
      const SInt64 v = scalar();
      mRowsPerStrip = (v <= 0 || v > kMaxDimension) ? SInt32(tolong(info.bounds.Height())) : SInt32(v);
      break;
    }
    case 279:
      mStripByteCounts = list();
      if (e.count == 1 && mRowsPerStrip == 0) mRowsPerStrip = SInt32(tolong(info.bounds.Height()));
      break;
    case 282: case 283: {
      if (e.type != kRATIONAL || e.count < 1) return;
      (e.tag == 282 ? mXResolution : mYResolution) = LoadRational(e.value);
      break;
    }
    case 284: mPlanarConfig = SInt32(scalar()); break;
    case 296: mResolutionUnit = SInt32(scalar()); break;
    case 317: mPredictor = SInt32(scalar()); break;
    case 320: ReadColorMap(e); break;
    case 322: mTileWidth = SInt32(std::clamp<SInt64>(scalar(), 0, kMaxDimension + 1)); break;
    case 323: mTileLength = SInt32(std::clamp<SInt64>(scalar(), 0, kMaxDimension + 1)); break;
    case 324: mTileOffsets = list(); break;
    case 325: mTileByteCounts = list(); break;
    case 332: if (e.count == 1) mTIFFIT.mInkSet = UInt32(scalar()); break;
    case 336: ReadDotRange(e); break;
    case 338: ReadExtraSamples(e); break;
    case 343:
      if (e.type == kBYTE) {
        mClipPathOffset = SInt32(e.value);
        mClipPathCount = SInt32(e.count);
      }
      break;
    case 344: mXClipPathUnits = SInt32(scalar()); break;
    case 345: mYClipPathUnits = SInt32(scalar()); break;
    case 34017: ReadTIFFITText(e, mTIFFIT.mColourSequence); break;
    case 34019: mTIFFIT.mRasterPadding = SInt32(scalar()); break;
    case 34020: mTIFFIT.mBitsPerRunLength = SInt32(scalar()); break;
    case 34021: mTIFFIT.mBitsPerExtendedRunLength = SInt32(scalar()); break;
    case 34022: {
      mTIFFIT.mColourTable.clear();
      mTIFFIT.mColourTableEntries = 0;
      if (e.count < 1) break;
      std::vector<SInt64> v = ReadValues(Entry{e.tag, kUNDEFINED, e.count, e.value, {e.raw[0], e.raw[1], e.raw[2], e.raw[3]}},
                                         fileLength);
      for (SInt64 b : v) mTIFFIT.mColourTable.push_back(static_cast<unsigned char>(b));
      mTIFFIT.mColourTableEntries = SInt32(e.count / 20);
      break;
    }
    case 34023: mTIFFIT.mImageColourIndicator = static_cast<unsigned char>(scalar()); break;
    case 34024: mTIFFIT.mBackgroundColourIndicator = static_cast<unsigned char>(scalar()); break;
    case 34025: mTIFFIT.mImageColourValue = static_cast<unsigned char>(scalar()); break;
    case 34026: mTIFFIT.mBackgroundColourValue = static_cast<unsigned char>(scalar()); break;
    case 34027:
      mTIFFIT.mPixelIntensityLow = 0;
      mTIFFIT.mPixelIntensityHigh = static_cast<unsigned char>(scalar());
      break;
    case 34028: mTIFFIT.mTransparencyIndicator = static_cast<unsigned char>(scalar()); break;
    case 34029: ReadTIFFITText(e, mTIFFIT.mColourCharacterization); break;
    case 34030: {
      const SInt64 v = scalar();
      mTIFFIT.mHCUsageBit0 = v & 1;
      mTIFFIT.mHCUsageBit1 = (v >> 1) & 1;
      mTIFFIT.mHCUsageBit2 = (v >> 2) & 1;
      break;
    }
    case 34377:
      if (e.count > 0 && SInt64(e.value) + e.count <= fileLength) ReadResources(mStream, e.value, SInt32(e.count));
      break;
    case 34665:
      if (e.count > 0 && SInt64(e.value) + e.count <= fileLength) ReadPShopMetadata(mStream, e.value, e.count);
      break;
    case 34675: ReadICCProfile(e, info.mode); break;
    case 37724:
      // The layer records see the image's size and mode from the tags read
      // before (the tags come in order): a vector mask of a layer without
      // bounds is scaled by them, the channel mixer keeps the mode.
      SetDocumentBounds(info.bounds, SInt32(info.mode));
      if (e.count > 0 && ReadPhotoShopLayerTag(e.value, e.count)) SetSupportsMultipleLayers();
      break;
    default: break;
  }
}

void CTIFFImageFile::ReadColorMap(const Entry& e) {
  if (e.count == 0) return;
  std::vector<SInt64> v = ReadValues(e, 3 * 65536);
  const size_t third = v.size() / 3;
  const size_t n = std::min<size_t>(256, third);
  SPaletteInfo palette;
  GetColorPalette(palette);
  for (size_t i = 0; i < n; ++i) {
    palette.mColorTable[0][i] = static_cast<unsigned char>((v[i] >> 8) & 0xFF);
    palette.mColorTable[1][i] = static_cast<unsigned char>((v[third + i] >> 8) & 0xFF);
    palette.mColorTable[2][i] = static_cast<unsigned char>((v[2 * third + i] >> 8) & 0xFF);
  }
  palette.mType = 4;
  SetColorPalette(palette);
}

void CTIFFImageFile::ReadICCProfile(const Entry& e, PixelMode mode) {
  if (e.count < 1 || SInt32(e.value) < 1) return;
  if (SInt64(e.value) + e.count > mStream->GetLength())
    throw CLoggingException("ReadICCProfile", "profile lies beyond the end of the file");
  std::vector<unsigned char> bytes(e.count);
  {
    LStreamMarkSaver saver(mStream);
    mStream->SetMarker(SInt32(e.value), LStream::kFromStart);
    mStream->ReadData(bytes.data(), SInt32(e.count));
  }
  SetCMM(nullptr);
  ColorTransform* t = MakeCMM(bytes.data(), SInt32(e.count), mode);
  if (t && !SetCMM(t)) t->Release();
}

void CTIFFImageFile::ReadExtraSamples(const Entry& e) {
  if (e.count == 0 || e.count > 3) return;
  const bool big = mEndian == LStream::kBigEndian;
  std::vector<unsigned char> values;
  if (e.type == kBYTE || e.type == kSBYTE) {
    for (UInt32 i = 0; i < e.count; ++i) values.push_back(e.raw[i]);
  } else if ((e.type == kSHORT || e.type == kSSHORT) && e.count <= 2) {
    for (UInt32 i = 0; i < e.count; ++i) values.push_back(static_cast<unsigned char>(Get16(e.raw + 2 * i, big)));
  } else {
    throw CLoggingException("ReadNextTag", "Do not support this tag type for extrasamples TIFF Tag [%d]", int(e.type));
  }
  for (unsigned char v : values) {
    mExtraSamples.push_back(v);
    if (v == 1 || v == 2) ++mAlphaCount;
  }
}

void CTIFFImageFile::ReadDotRange(const Entry& e) {
  if (e.count != 2) throw CLoggingException("ReadDotRange", "unhandled length");
  const bool big = mEndian == LStream::kBigEndian;
  if (e.type == kBYTE) {
    mTIFFIT.mDotRangeLow = e.raw[0];
    mTIFFIT.mDotRangeHigh = e.raw[1];
  } else if (e.type == kSHORT || e.type == kSSHORT) {
    mTIFFIT.mDotRangeLow = static_cast<unsigned char>(Get16(e.raw, big));
    mTIFFIT.mDotRangeHigh = static_cast<unsigned char>(Get16(e.raw + 2, big));
  } else {
    throw CLoggingException("ReadDotRange", "unhandled DotRange field type");
  }
}

void CTIFFImageFile::ReadTIFFITText(const Entry& e, char (&text)[64]) {
  std::memset(text, 0, sizeof text);
  const UInt32 n = std::min<UInt32>(e.count, 62);
  if (n == 0) return;
  if (n <= 4) {
    std::memcpy(text, e.raw, n);
    return;
  }
  if (SInt64(e.value) + n > mStream->GetLength()) return;
  LStreamMarkSaver saver(mStream);
  mStream->SetMarker(SInt32(e.value), LStream::kFromStart);
  mStream->ReadData(text, SInt32(n));
}

bool CTIFFImageFile::ReadPhotoShopLayerTag(UInt32 offset, UInt32 count) {
  LStream& s = *mStream;
  EndianKeeper keeper(s);
  LStreamMarkSaver saver(mStream);
  s.SetEndian(mEndian);
  const SInt64 end = SInt64(offset) + count;
  if (end > s.GetLength() || count < 36) throw CException("TIFF layer tag lies beyond the end of the file", -1);
  s.SetMarker(SInt32(offset) + 36, LStream::kFromStart);
  const SInt64 start = s.GetMarker();
  auto align = [&]() {
    const SInt64 pos = s.GetMarker();
    const SInt64 pad = (4 - (pos - start) % 4) % 4;
    if (pad && pos + pad <= end) s.SetMarker(SInt32(pad), LStream::kFromMarker);
    else if (pad) s.SetMarker(SInt32(end), LStream::kFromStart);
  };
  bool layersRefused = false;
  // Every record moves the position forward by at least 8 bytes.
  while (SInt64(s.GetMarker()) + 4 <= end) {
    UInt32 signature = 0;
    s >> signature;
    if (signature == 0) return false;
    if (signature != '8BIM') throw CException("TIFF layer tag failed at signature check", -1);
    if (SInt64(s.GetMarker()) + 8 > end) throw CException("TIFF layer tag record runs past the block", -1);
    UInt32 key = 0;
    SInt32 length = 0;
    s >> key >> length;
    const SInt64 p = s.GetMarker();
    if (length < 0 || p + length > end) throw CException("TIFF layer tag record runs past the block", -1);
    switch (key) {
      case 'Layr': {
        SInt16 layers = 0;
        if (length >= 2) s >> layers;
        if (layers < 0) {
          SetFirstAlphaIsMatte(true);
          layers = SInt16(-layers);
        }
        try {
          ReadLayerInfo(length, layers, 8);
        } catch (const CException& e) {
          // Layer records that cannot be read leave the file a flat TIFF:
          // its composite still opens.
          LOGPROC("layer records of tag 37724 refused: %s", e.what());
          DropLayers();
          layersRefused = true;
        }
        s.SetMarker(SInt32(p + length), LStream::kFromStart);
        break;
      }
      case 'LMsk': {
        SInt64 skip = (SInt64(length) + 3) & ~SInt64(3);
        s.SetMarker(SInt32(std::min(p + skip, end)), LStream::kFromStart);
        break;
      }
      case 'MTrn':
        if (length != 0) throw CException("Do not handle kTIFFEmptyRegionSignature layer information", -1);
        break;
      case 'Patt':
        LoadPatterns(s, length);
        s.SetMarker(SInt32(p + length), LStream::kFromStart);
        break;
      default: throw CException("TIFF layer tag does not recognise this blob type", -1);
    }
    align();
  }
  return !layersRefused;
}

// ---------------------------------------------------------------------------
// Pixel reading

SInt64 CTIFFImageFile::StoredRowLength() const {
  const SInt64 w = tolong(mInfo.bounds.Width());
  return (w * SamplesPerPixel() * mStoredBits + 7) / 8;
}

namespace {
// The most of the file read ahead at once for strip data.
constexpr SInt64 kReadAheadBytes = SInt64(1) << 20;
}  // namespace

const unsigned char* CTIFFImageFile::FileBytes(SInt64 offset, SInt64 count, SInt32 strip) const {
  static const unsigned char kNothing = 0;
  if (count <= 0) return &kNothing;
  if (mReadAheadStart >= 0 && offset >= mReadAheadStart && offset + count <= mReadAheadStart + mReadAheadLength)
    return mReadAhead.data() + (offset - mReadAheadStart);
  const SInt64 length = mStream->GetLength();
  if (offset < 0 || offset + count > length)
    throw CLoggingException(StripReaderName(mCompression), "strip %d runs past the end of the file", int(strip));
  const SInt64 window = std::max(count, std::min(kReadAheadBytes, length - offset));
  ForgetReadAhead();
  if (mReadAhead.size() < size_t(window)) mReadAhead.resize(size_t(window));
  mStream->SetMarker(SInt32(offset), LStream::kFromStart);
  mStream->ReadData(mReadAhead.data(), SInt32(window));
  mReadAheadStart = offset;
  mReadAheadLength = window;
  return mReadAhead.data();
}

SInt32 CTIFFImageFile::RowsInStrip(SInt32 s) const {
  return SInt32(std::max<SInt64>(0, std::min<SInt64>(mRowsPerStrip, SInt64(height()) - SInt64(s) * mRowsPerStrip)));
}

SInt32 CTIFFImageFile::DecodeStrip(SInt32 s, std::vector<unsigned char>& rows) const {
  return DecodeStrip(s, RowsInStrip(s), StoredRowLength(), SamplesPerPixel(), rows);
}

SInt32 CTIFFImageFile::DecodeStrip(SInt32 s, SInt32 inStrip, SInt64 rowLength, SInt32 samples,
                                   std::vector<unsigned char>& rows) const {
  const SInt64 need = rowLength * std::max(inStrip, 1);
  // A strip the file does not list is refused before its buffer is made.
  if (s < 0 || size_t(s) >= mStripOffsets.size())
    throw CLoggingException(StripReaderName(mCompression), "indexToNextStrip [%d] >= mStripOffsets.size() [%d]", int(s),
                            int(mStripOffsets.size()));
  // A strip is decoded whole.  No coding here makes more than 4096 bytes of
  // one byte of data, so a strip far larger than its data could fill is a
  // damaged header, refused before its buffer is made.
  if (need > kMaxUnfilledStrip) {
    // Only the strip's bytes that lie in the file count.
    const SInt64 offset = mStripOffsets[size_t(s)], length = mStream->GetLength();
    const SInt64 inFile = (offset < 0 || offset > length) ? 0 : length - offset;
    SInt64 count = inFile;
    if (!mStripByteCounts.empty())
      count = size_t(s) < mStripByteCounts.size() ? std::clamp<SInt64>(mStripByteCounts[size_t(s)], 0, inFile) : 0;
    if (need > count * 4096)
      throw CLoggingException(StripReaderName(mCompression), "strip %d is larger than its data can fill", int(s));
  }
  if (rows.size() < size_t(need)) rows.resize(size_t(need));
  return DecodeStripInto(s, inStrip, rowLength, samples, rows.data(), SInt64(rows.size()));
}

SInt32 CTIFFImageFile::DecodeStripInto(SInt32 s, unsigned char* rows, SInt64 capacity) const {
  return DecodeStripInto(s, RowsInStrip(s), StoredRowLength(), SamplesPerPixel(), rows, capacity);
}

SInt32 CTIFFImageFile::DecodeStripInto(SInt32 s, SInt32 rowsInStrip, SInt64 L, SInt32 samples, unsigned char* rows,
                                       SInt64 capacity) const {
  const char* fn = StripReaderName(mCompression);
  const SInt64 count = StripByteCount(fn, s, mStripOffsets, mStripByteCounts, mStream->GetLength());
  const SInt64 offset = mStripOffsets[size_t(s)];
  if (rowsInStrip <= 0) throw CLoggingException(fn, "strip %d lies below the image", int(s));
  const SInt64 need = L * rowsInStrip;
  if (capacity < need) throw CLoggingException(fn, "strip %d does not fit its rows", int(s));
  if (mCompression == 1) {
    // Uncompressed rows go straight from the file into the caller's.
    ReadRawStripRows(s, 0, rowsInStrip, rowsInStrip, L, rows);
    if (mPredictor == 2)
      for (SInt32 r = 0; r < rowsInStrip; ++r) UndoPredictor(rows + SInt64(r) * L, L, samples);
    return rowsInStrip;
  }
  // Bytes the data does not reach stay zero: the decoders fill what they
  // can and the rest is cleared after them.
  SInt64 filled = 0;
  if (mCompression == 8) {
    // Deflate strips go through the file's inflate stream.
    if (offset < 0 || offset + count > mStream->GetLength())
      throw CLoggingException(fn, "strip %d runs past the end of the file", int(s));
    std::memset(rows, 0, size_t(need));
    if (!mInflater) mInflater = std::make_unique<Inflater>(mStream, SInt32(count), SInt32(offset));
    else mInflater->Reset(SInt32(count), SInt32(offset));
    mInflater->Read(rows, SInt32(need));
    filled = need;
  } else {
    const unsigned char* data = FileBytes(offset, count, s);
    switch (mCompression) {
      case 5: filled = LZWDecode(data, count, rows, need); break;
      case 32773: filled = PackBitsDecode(data, count, rows, need); break;
      case 32897:
        if (mStoredBits != 8 && mStoredBits != 16)
          throw CLoggingException("ReadTIFFITRLE_HC", "%d bits per sample not supported", int(mStoredBits));
        std::memset(rows, 0, size_t(need));
        HCDecodeLines(data, count, rows, rowsInStrip, width(), samples, mStoredBits);
        filled = need;
        break;
      default: throw CLoggingException("ReadLines", "Compression type is unhandled");
    }
  }
  if (filled < need) std::memset(rows + filled, 0, size_t(need - filled));
  if (mPredictor == 2)
    for (SInt32 r = 0; r < rowsInStrip; ++r) UndoPredictor(rows + SInt64(r) * L, L, samples);
  return rowsInStrip;
}

namespace {
// Stored rows of uncompressed data are read in pieces of about this size, so
// that a band of a large strip needs no more memory than this.
constexpr SInt64 kRawPieceBytes = SInt64(1) << 20;
}  // namespace

const unsigned char* CTIFFImageFile::StripRows(SInt32 s) const {
  if (mCachedStrip != s || mStripRows.empty()) {
    mCachedStrip = -1;
    DecodeStrip(s, mStripRows);
    mCachedStrip = s;
  }
  return mStripRows.data();
}

SInt64 CTIFFImageFile::RawStripBytes(SInt32 s, SInt32 rowsInStrip, SInt64 L) const {
  const char* fn = StripReaderName(mCompression);
  const SInt64 length = mStream->GetLength();
  SInt64 count = StripByteCount(fn, s, mStripOffsets, mStripByteCounts, length);
  const SInt64 offset = mStripOffsets[size_t(s)];
  if (rowsInStrip <= 0) throw CLoggingException(fn, "strip %d lies below the image", int(s));
  // As for coded strips, a strip far larger than its data is a damaged
  // header: refused rather than read as rows of zeros.
  const SInt64 need = L * rowsInStrip;
  const SInt64 inFile = (offset < 0 || offset > length) ? 0 : length - offset;
  if (need > kMaxUnfilledStrip && need > std::min(count, inFile) * 4096)
    throw CLoggingException(fn, "strip %d is larger than its data can fill", int(s));
  // Only the strip's rows are ever read, but all of them must lie in the file.
  count = std::min(count, need);
  if (offset < 0 || offset + count > length)
    throw CLoggingException(fn, "strip %d runs past the end of the file", int(s));
  return count;
}

void CTIFFImageFile::ReadRawStripRows(SInt32 s, SInt32 first, SInt32 count, SInt32 rowsInStrip, SInt64 L,
                                      unsigned char* rows) const {
  // Rows first..first + count - 1 of strip s (counted within the strip),
  // packed at L bytes each; what the strip's data does not reach is zero.
  const SInt64 available = RawStripBytes(s, rowsInStrip, L);
  const SInt64 from = SInt64(first) * L;
  const SInt64 want = SInt64(count) * L;
  const SInt64 take = std::clamp<SInt64>(available - from, 0, want);
  if (take > 0) {
    mStream->SetMarker(SInt32(mStripOffsets[size_t(s)] + from), LStream::kFromStart);
    mStream->ReadData(rows, SInt32(take));
  }
  if (take < want) std::memset(rows + take, 0, size_t(want - take));
}

void CTIFFImageFile::UndoPredictor(unsigned char* row, SInt64 L, SInt32 spp) const {
  if (mStoredBits == 8) {
    UndoDifferenceRow(row, SInt32(L), spp);
  } else if (mStoredBits == 16) {
    // Differences of 16-bit samples, in the file's byte order.
    const bool big = mEndian == LStream::kBigEndian;
    const SInt64 n = L / 2;
    for (SInt64 i = spp; i < n; ++i) {
      unsigned char* q = row + 2 * i;
      const UInt16 v = UInt16(Get16(q, big) + Get16(q - 2 * spp, big));
      if (big) { q[0] = UInt8(v >> 8); q[1] = UInt8(v); } else { q[0] = UInt8(v); q[1] = UInt8(v >> 8); }
    }
  }
}

SInt32 CTIFFImageFile::StripsPerPlane() const {
  return SInt32((SInt64(height()) + mRowsPerStrip - 1) / std::max<SInt32>(mRowsPerStrip, 1));
}

SInt64 CTIFFImageFile::PlaneRowLength() const {
  return (SInt64(width()) * mStoredBits + 7) / 8;
}

void CTIFFImageFile::InterleavePlanes(const unsigned char* const* planes, unsigned char* chunky) const {
  // Sample x of plane p becomes sample x * spp + p of the chunky row.
  const SInt32 spp = SamplesPerPixel();
  const SInt64 w = width();
  switch (mStoredBits) {
    case 8:
      for (SInt32 p = 0; p < spp; ++p) {
        const unsigned char* in = planes[p];
        unsigned char* out = chunky + p;
        for (SInt64 x = 0; x < w; ++x, out += spp) *out = in[x];
      }
      break;
    case 16:
      for (SInt32 p = 0; p < spp; ++p) {
        const unsigned char* in = planes[p];
        unsigned char* out = chunky + 2 * p;
        for (SInt64 x = 0; x < w; ++x, out += 2 * spp) {
          out[0] = in[2 * x];
          out[1] = in[2 * x + 1];
        }
      }
      break;
    case 4: {
      std::memset(chunky, 0, size_t(StoredRowLength()));
      for (SInt32 p = 0; p < spp; ++p) {
        const unsigned char* in = planes[p];
        for (SInt64 x = 0; x < w; ++x) {
          const unsigned char v = (x & 1) ? (in[x >> 1] & 15) : (in[x >> 1] >> 4);
          const SInt64 i = x * spp + p;
          chunky[i >> 1] = static_cast<unsigned char>(chunky[i >> 1] | ((i & 1) ? v : (v << 4)));
        }
      }
      break;
    }
    default: throw CLoggingException("ReadLines", "%d bits per sample not supported in planes", int(mStoredBits));
  }
}

template <typename Sink>
void CTIFFImageFile::ForEachStoredRow(SInt32 top, SInt32 bottom, Sink&& sink) const {
  const SInt64 L = StoredRowLength();
  if (mTileWidth > 0) {
    if (mCompression != 1) throw CLoggingException("GetTile", "cannot yet read arbitrary tile with compression");
    ForEachTiledRow(top, bottom, sink);
    return;
  }
  if (IsPlanar()) {
    ForEachPlanarRow(top, bottom, sink);
    return;
  }
  SInt32 y = top;
  if (mCompression == 1) {
    // Uncompressed strips: only the band's rows are read, a piece at a time.
    const SInt32 piece = SInt32(std::clamp<SInt64>(kRawPieceBytes / std::max<SInt64>(L, 1), 1, bottom - top));
    std::vector<unsigned char>& rows = mStripRows;
    mCachedStrip = -1;
    if (rows.size() < size_t(L * piece)) rows.resize(size_t(L * piece));
    while (y < bottom) {
      const SInt32 s = y / mRowsPerStrip;
      const SInt32 stripTop = s * mRowsPerStrip;
      const SInt32 end = std::min({bottom, stripTop + std::max(RowsInStrip(s), 1), y + piece});
      ReadRawStripRows(s, y - stripTop, end - y, RowsInStrip(s), L, rows.data());
      for (SInt32 r = y; r < end; ++r) {
        unsigned char* row = rows.data() + SInt64(r - y) * L;
        if (mPredictor == 2) UndoPredictor(row, L, SamplesPerPixel());
        sink(row, r);
      }
      y = end;
    }
    return;
  }
  while (y < bottom) {
    const SInt32 s = y / mRowsPerStrip;
    const SInt32 stripTop = s * mRowsPerStrip;
    const unsigned char* rows = StripRows(s);
    const SInt32 end = std::min(bottom, stripTop + RowsInStrip(s));
    if (end <= y) throw CLoggingException(StripReaderName(mCompression), "strip %d lies below the image", int(s));
    for (; y < end; ++y) sink(rows + SInt64(y - stripTop) * L, y);
  }
}

template <typename Sink>
void CTIFFImageFile::ForEachPlanarRow(SInt32 top, SInt32 bottom, Sink&& sink) const {
  // Each sample has strips of its own (all the strips of the first sample,
  // then all of the second...); a stored row is put together from the same
  // row of every plane and handed on as the chunky row it would have been.
  const SInt32 spp = SamplesPerPixel();
  const SInt64 L = StoredRowLength();
  const SInt64 Lp = PlaneRowLength();
  const SInt32 perPlane = StripsPerPlane();
  if (mPlaneRows.size() < size_t(spp)) mPlaneRows.resize(size_t(spp));
  std::vector<unsigned char> chunky(size_t(L) + 1);
  std::vector<const unsigned char*> planeRow(static_cast<size_t>(spp));
  SInt32 y = top;
  if (mCompression == 1) {
    // Uncompressed: the band's rows of each plane, a piece at a time.
    mPlanarStripRow = -1;
    const SInt32 piece = SInt32(std::clamp<SInt64>(kRawPieceBytes / std::max<SInt64>(L, 1), 1, bottom - top));
    for (auto& plane : mPlaneRows)
      if (plane.size() < size_t(Lp * piece)) plane.resize(size_t(Lp * piece));
    while (y < bottom) {
      const SInt32 s = y / mRowsPerStrip;
      const SInt32 stripTop = s * mRowsPerStrip;
      const SInt32 inStrip = RowsInStrip(s);
      const SInt32 end = std::min({bottom, stripTop + std::max(inStrip, 1), y + piece});
      for (SInt32 p = 0; p < spp; ++p) {
        unsigned char* rows = mPlaneRows[size_t(p)].data();
        ReadRawStripRows(SInt32(SInt64(p) * perPlane + s), y - stripTop, end - y, inStrip, Lp, rows);
        if (mPredictor == 2)
          for (SInt32 r = 0; r < end - y; ++r) UndoPredictor(rows + SInt64(r) * Lp, Lp, 1);
      }
      for (SInt32 r = y; r < end; ++r) {
        for (SInt32 p = 0; p < spp; ++p) planeRow[size_t(p)] = mPlaneRows[size_t(p)].data() + SInt64(r - y) * Lp;
        InterleavePlanes(planeRow.data(), chunky.data());
        sink(chunky.data(), r);
      }
      y = end;
    }
    return;
  }
  while (y < bottom) {
    const SInt32 s = y / mRowsPerStrip;
    const SInt32 stripTop = s * mRowsPerStrip;
    const SInt32 inStrip = RowsInStrip(s);
    const SInt32 end = std::min(bottom, stripTop + inStrip);
    if (end <= y) throw CLoggingException(StripReaderName(mCompression), "strip %d lies below the image", int(s));
    // The strips of one strip row are decoded once for all the bands that
    // take rows from them.
    if (mPlanarStripRow != s) {
      mPlanarStripRow = -1;
      for (SInt32 p = 0; p < spp; ++p)
        DecodeStrip(SInt32(SInt64(p) * perPlane + s), inStrip, Lp, 1, mPlaneRows[size_t(p)]);
      mPlanarStripRow = s;
    }
    for (; y < end; ++y) {
      for (SInt32 p = 0; p < spp; ++p) planeRow[size_t(p)] = mPlaneRows[size_t(p)].data() + SInt64(y - stripTop) * Lp;
      InterleavePlanes(planeRow.data(), chunky.data());
      sink(chunky.data(), y);
    }
  }
}

void CTIFFImageFile::ReadTileRows(SInt32 plane, SInt32 samples, SInt32 y, SInt32 end, unsigned char* rows,
                                  SInt64 rowLength, std::vector<unsigned char>& block) const {
  // Rows y..end - 1, all in one row of tiles, of the tiles of one plane (the
  // only one of a chunky file), put together tile by tile into rows of
  // rowLength bytes; one read per tile.
  const SInt64 w = width();
  const SInt64 across = (w + mTileWidth - 1) / mTileWidth;
  const SInt64 down = (SInt64(height()) + mTileLength - 1) / mTileLength;
  const SInt64 tileRow = SInt64(mTileWidth) * samples * mStoredBits / 8;
  const SInt64 length = mStream->GetLength();
  const SInt64 r = y / mTileLength;
  const SInt64 n = end - y;
  SInt64 pos = 0;
  for (SInt64 c = 0; c < across; ++c) {
    const SInt64 index = SInt64(plane) * across * down + r * across + c;
    if (size_t(index) >= mTileOffsets.size())
      throw CLoggingException("ReadRaw", "tile index %d beyond the tile offsets", int(index));
    const SInt64 pixels = std::min(w, (c + 1) * mTileWidth) - c * mTileWidth;
    const SInt64 bytes = (pixels * samples * mStoredBits + 7) / 8;
    const SInt64 at = mTileOffsets[size_t(index)] + (y - r * mTileLength) * tileRow;
    // The rows of this tile run from at, tileRow bytes apart; the last
    // one needs only its segment.
    const SInt64 span = (n - 1) * tileRow + bytes;
    if (at < 0 || at + span > length || pos + bytes > rowLength)
      throw CLoggingException("ReadRaw", "tile %d runs past the end of the file", int(index));
    mStream->SetMarker(SInt32(at), LStream::kFromStart);
    if (n == 1) {
      mStream->ReadData(rows + pos, SInt32(bytes));
    } else {
      if (block.size() < size_t(span)) block.resize(size_t(span));
      mStream->ReadData(block.data(), SInt32(span));
      for (SInt64 k = 0; k < n; ++k) std::memcpy(rows + k * rowLength + pos, block.data() + k * tileRow, size_t(bytes));
    }
    pos += bytes;
  }
}

template <typename Sink>
void CTIFFImageFile::ForEachTiledRow(SInt32 top, SInt32 bottom, Sink&& sink) const {
  // The band's rows of each tile row are read tile by tile and put together
  // into whole image rows; a planar file's planes each so, then interleaved.
  const SInt64 L = StoredRowLength();
  const bool planar = IsPlanar();
  const SInt32 spp = SamplesPerPixel();
  const SInt64 Lp = planar ? PlaneRowLength() : L;
  const SInt32 planes = planar ? spp : 1;
  const SInt64 tileRow = SInt64(mTileWidth) * (planar ? 1 : spp) * mStoredBits / 8;
  // A piece of rows, and each tile's part of it, stays near kRawPieceBytes.
  const SInt32 piece =
      SInt32(std::clamp<SInt64>(kRawPieceBytes / std::max<SInt64>({L, tileRow, 1}), 1, bottom - top));
  std::vector<std::vector<unsigned char>> rows(size_t(planes), std::vector<unsigned char>(size_t(Lp * piece) + 1));
  std::vector<unsigned char> chunky(planar ? size_t(L) + 1 : 0);
  std::vector<const unsigned char*> planeRow(static_cast<size_t>(planes));
  std::vector<unsigned char> block;
  SInt32 y = top;
  while (y < bottom) {
    const SInt64 r = y / mTileLength;
    const SInt32 end = SInt32(std::min<SInt64>({bottom, (r + 1) * mTileLength, SInt64(y) + piece}));
    for (SInt32 p = 0; p < planes; ++p)
      ReadTileRows(p, planar ? 1 : spp, y, end, rows[size_t(p)].data(), Lp, block);
    for (SInt32 k = 0; k < end - y; ++k) {
      if (!planar) {
        sink(rows[0].data() + SInt64(k) * L, y + k);
        continue;
      }
      for (SInt32 p = 0; p < planes; ++p) planeRow[size_t(p)] = rows[size_t(p)].data() + SInt64(k) * Lp;
      InterleavePlanes(planeRow.data(), chunky.data());
      sink(chunky.data(), y + k);
    }
    y = end;
  }
}

void CTIFFImageFile::ConvertRow(const unsigned char* stored, unsigned char* dst, unsigned char* alpha) const {
  const SInt32 w = width();
  const SInt32 spp = SamplesPerPixel();
  if (mStoredBits == 1) {
    std::memcpy(dst, stored, size_t((w + 7) / 8));
    return;
  }
  const bool big = mEndian == LStream::kBigEndian;
  if (mAlphaCount == 0 && (mStoredBits == 8 || (mStoredBits == 16 && InHostOrder() && !mNarrow16))) {
    std::memcpy(dst, stored, size_t(StoredRowLength()));
    return;
  }
  // Which samples are alpha: extra samples of kind 1 or 2.
  const SInt32 extrasBase = spp - SInt32(mExtraSamples.size());
  auto isAlpha = [&](SInt32 i) {
    return i >= extrasBase && i >= 0 && (mExtraSamples[size_t(i - extrasBase)] == 1 || mExtraSamples[size_t(i - extrasBase)] == 2);
  };
  bool alphaFlags[kMaxSamples + 1] = {};
  for (SInt32 i = 0; i < spp && i <= kMaxSamples; ++i) alphaFlags[i] = isAlpha(i);
  const bool indexed = mPhotometric == 3;
  SInt64 bit = 0;
  for (SInt32 x = 0; x < w; ++x) {
    bool alphaDone = false;
    for (SInt32 i = 0; i < spp; ++i) {
      UInt16 v16 = 0;
      unsigned char v8 = 0;
      if (mStoredBits == 16) {
        v16 = Get16(stored + (bit >> 3), big);
        v8 = UInt8(v16 >> 8);
      } else if (mStoredBits == 8) {
        v8 = stored[bit >> 3];
      } else {
        // 4 bits: grey and colour values scale to the whole 0..255 range
        // (v x 17, so 15 is white as 255, as libtiff's RGBA reading has it;
        // v x 16 would make the file's white a light grey of 240 and its
        // full inks short of full); indexes stay as they are.
        const unsigned char b = stored[bit >> 3];
        const unsigned char v = (bit & 7) ? (b & 15) : (b >> 4);
        v8 = (indexed && !alphaFlags[i]) ? v : static_cast<unsigned char>(v * 17);
      }
      bit += mStoredBits;
      if (alphaFlags[i]) {
        if (alpha && !alphaDone) alpha[x] = v8;
        alphaDone = true;
        continue;
      }
      if (mStoredBits == 16 && !mNarrow16) {
        std::memcpy(dst, &v16, 2);
        dst += 2;
      } else {
        *dst++ = v8;
      }
    }
  }
}

void CTIFFImageFile::ReadRows(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, unsigned char* alpha,
                              SInt32 alphaRowBytes) const {
  top = std::max(top, 0);
  bottom = std::min(bottom, height());
  if (top >= bottom) return;
  switch (mCompression) {
    case 1: case 5: case 8: case 32773: case 32897: break;
    // TIFF/IT line work is not decoded.  Its bands are refused rather than
    // handed on with whatever the caller's buffer held, which would pass
    // for the image.
    case 32896: throw CLoggingException("ReadLines", "TIFFITRLE_LW compression not supported in TIFF");
    case 2: throw CLoggingException("ReadLines", "Huffman compression not supported");
    case 3: throw CLoggingException("ReadLines", "T4 compression not supported");
    case 4: throw CLoggingException("ReadLines", "T6 compression not supported");
    case 6: case 7: throw CLoggingException("ReadLines", "JPEG compression not supported in TIFF");
    default: throw CLoggingException("ReadLines", "Compression type is unhandled");
  }
  if (rowBytes < mInfo.rowBytes) throw CLoggingException("ReadLines", "rows too short for the image");
  const SInt64 L = StoredRowLength();
  const bool plain =
      mAlphaCount == 0 && (mStoredBits == 1 || mStoredBits == 8 || (mStoredBits == 16 && InHostOrder() && !mNarrow16));
  // Uncompressed strips whose rows need no conversion go straight into the
  // caller's rows, one read per strip when the rows are packed alike.
  if (mCompression == 1 && mTileWidth <= 0 && plain && mPredictor != 2 && !(mPlanarConfig == 2 && SamplesPerPixel() > 1)) {
    SInt32 y = top;
    while (y < bottom) {
      const SInt32 s = y / mRowsPerStrip;
      if (size_t(s) >= mStripOffsets.size())
        throw CLoggingException("ReadRaw", "indexToNextStrip [%d] >= mStripOffsets.size() [%d]", int(s),
                                int(mStripOffsets.size()));
      const SInt32 end = std::min(bottom, (s + 1) * mRowsPerStrip);
      const SInt64 at = mStripOffsets[size_t(s)] + SInt64(y - s * mRowsPerStrip) * L;
      const SInt64 bytes = SInt64(end - y) * L;
      if (at < 0 || at + bytes > mStream->GetLength())
        throw CLoggingException("ReadRaw", "strip %d runs past the end of the file", int(s));
      mStream->SetMarker(SInt32(at), LStream::kFromStart);
      char* dst = buffer + SInt64(y - top) * rowBytes;
      if (rowBytes == L) {
        mStream->ReadData(dst, SInt32(bytes));
      } else {
        // Longer rows than the file's: a piece of rows is read packed into
        // the place of its rows, then each row moved out to its own place,
        // the last one first (no row is overwritten before it is moved).
        // One read per piece instead of one per row; the moves stay in the
        // cache.  A piece is whole rows of at least a quarter of a megabyte,
        // which the file stream counts as a large read (copied from a
        // mapping of the file).
        const SInt32 piece = SInt32(std::clamp<SInt64>((kRawPieceBytes / 4 + L - 1) / L, 1, end - y));
        for (SInt32 r = y; r < end; r += piece) {
          const SInt32 n = std::min(piece, end - r);
          char* d = buffer + SInt64(r - top) * rowBytes;
          mStream->ReadData(d, SInt32(SInt64(n) * L));
          for (SInt32 k = n - 1; k >= 1; --k) std::memmove(d + SInt64(k) * rowBytes, d + SInt64(k) * L, size_t(L));
        }
      }
      y = end;
    }
    return;
  }
  // Compressed strips whose rows need no conversion are decoded straight
  // into the caller's rows when the strip lies whole within them and its
  // rows are packed as the caller's are (always so for one-row strips).
  if (mCompression != 1 && mCompression != 8 && mTileWidth <= 0 && plain &&
      !(mPlanarConfig == 2 && SamplesPerPixel() > 1)) {
    SInt32 y = top;
    while (y < bottom) {
      const SInt32 s = y / mRowsPerStrip;
      const SInt32 stripTop = s * mRowsPerStrip;
      const SInt32 inStrip = RowsInStrip(s);
      unsigned char* dst = reinterpret_cast<unsigned char*>(buffer) + SInt64(y - top) * rowBytes;
      if (stripTop == y && inStrip > 0 && stripTop + inStrip <= bottom && (inStrip == 1 || rowBytes == L)) {
        DecodeStripInto(s, dst, L * inStrip);
        y += inStrip;
        continue;
      }
      // A strip reaching beyond the band is decoded once; the bands after
      // this one take their rows from the same decoding.
      const unsigned char* rows = StripRows(s);
      const SInt32 end = std::min(bottom, stripTop + std::max(inStrip, 1));
      for (; y < end; ++y, dst += rowBytes) std::memcpy(dst, rows + SInt64(y - stripTop) * L, size_t(L));
    }
    return;
  }
  ForEachStoredRow(top, bottom, [&](const unsigned char* stored, SInt32 y) {
    ConvertRow(stored, reinterpret_cast<unsigned char*>(buffer) + SInt64(y - top) * rowBytes,
               alpha ? alpha + SInt64(y - top) * alphaRowBytes : nullptr);
  });
}

void CTIFFImageFile::ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) const {
  ReadRows(buffer, rowBytes, top, bottom, nullptr, 0);
}

void CTIFFImageFile::ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32, SInt32) const {
  ReadRows(buffer, rowBytes, top, bottom, nullptr, 0);
}

CTile* CTIFFImageFile::GetAlphaTile(SInt32 n) const {
  CPixelInfo band;
  GetTileFormat(n, band);
  SPixelInfo info = band.info();
  const SInt32 w = tolong(info.bounds.Width());
  const SInt32 h = tolong(info.bounds.Height());
  if (w < 1 || h < 1) throw CLoggingException("GetAlphaTile", "tile %d is empty", int(n));
  // One plane per byte of a stored pixel.
  const SInt32 pixelBytes = mInfo.colBytes;
  info.colBytes = 1;
  info.loPlane = 0;
  info.hiPlane = pixelBytes - 1;
  info.rowBytes = (w + 15) & ~15;
  info.planeBytes = info.rowBytes * h;
  auto tile = std::make_unique<CTile>(info, nullptr);
  const SInt32 top = SInt32(info.bounds.top);
  const SInt32 sampleBytes = depth() == 16 ? 2 : 1;
  const SInt32 primaries = primaryChannelCount();
  const SInt32 extra = SInt32(GetChannelCount()) - primaries;
  // The tile's own layout decides where each plane lies.
  const SInt64 tileRowBytes = tile->rowBytes(), tilePlaneBytes = tile->planeBytes();
  const SInt32 tilePlanes = tile->planes();
  const bool fits = tile->width() >= w && tileRowBytes >= w && tilePlaneBytes >= tileRowBytes * (h - 1) + w &&
                    SInt64(tile->bytes()) >= tilePlaneBytes * (tilePlanes - 1) + tileRowBytes * (h - 1) + w;
  if (fits && extra > 0 && sampleBytes * GetChannelCount() == pixelBytes) {
    const SInt64 rowLength = std::max<SInt64>(SInt64(pixelBytes) * width(), mInfo.rowBytes);
    std::vector<unsigned char> rows(size_t(rowLength * h));
    ReadLines(reinterpret_cast<char*>(rows.data()), SInt32(rowLength), top, top + h);
    for (SInt32 y = 0; y < h; ++y) {
      const unsigned char* src = rows.data() + SInt64(y) * rowLength;
      for (SInt32 k = 0; k < extra && k < tilePlanes; ++k) {
        unsigned char* dst = tile->buffer() + SInt64(k) * tilePlaneBytes + SInt64(y) * tileRowBytes;
        // A 16-bit sample (in the platform's order) gives its high byte.
        const SInt64 at = SInt64(primaries + k) * sampleBytes;
        for (SInt32 x = 0; x < w; ++x) {
          const unsigned char* sample = src + SInt64(x) * pixelBytes + at;
          dst[x] = sampleBytes == 2 ? static_cast<unsigned char>(pixelkernels::Load16(sample) >> 8) : sample[0];
        }
      }
    }
  }
  return tile.release();
}

void CTIFFImageFile::GetTile(CTile* tile) const {
  const CRect b = tile->bounds();
  const SInt32 top = SInt32(b.top);
  const SInt32 bottom = SInt32(b.bottom);
  const SInt32 left = SInt32(b.left);
  const SInt32 tileWidth = tolong(b.Width());
  if (!tile->HasBuffer()) return;
  if (tile->planes() != mInfo.hiPlane - mInfo.loPlane + 1 || tile->depth() != depth() || tile->format() != format())
    throw CLoggingException("GetTile", "tile format differs from the file's");
  if (tileWidth == width() && left == 0) {
    unsigned char* alpha = nullptr;
    SInt32 alphaRowBytes = 0;
    if (mAlphaCount > 0) {
      alpha = tile->makeOpacityMap(true);
      alphaRowBytes = tile->getOpacityMapRowbytes();
    }
    ReadRows(reinterpret_cast<char*>(tile->buffer()), tile->rowBytes(), top, bottom, alpha, alphaRowBytes);
    if (tile->mode() == kImageModeIndexedColor || tile->mode() == kImageModeGrayScale) {
      SPaletteInfo palette;
      GetColorPalette(palette);
      tile->SetColorPalette(palette);
    }
    return;
  }
  if (mCompression != 1) throw CLoggingException("GetTile", "cannot yet read arbitrary tile with compression");
  // A rectangle narrower than the image: whole rows are read and the part
  // inside the rectangle copied.
  if (left < 0 || tileWidth < 1 || left + tileWidth > width()) throw CLoggingException("GetTile", "tile outside the image");
  std::vector<unsigned char> row(size_t(mInfo.rowBytes) + 16);
  std::vector<unsigned char> alphaRow(size_t(width()) + 16);
  const SInt32 colBytes = mInfo.colBytes;
  const bool bitmap = depth() == 1;
  for (SInt32 y = std::max(top, 0); y < std::min(bottom, height()); ++y) {
    ReadRows(reinterpret_cast<char*>(row.data()), mInfo.rowBytes, y, y + 1, mAlphaCount ? alphaRow.data() : nullptr, 0);
    unsigned char* dst = tile->buffer() + SInt64(y - top) * tile->rowBytes();
    if (bitmap) {
      for (SInt32 x = 0; x < tileWidth; ++x) {
        const SInt32 sx = left + x;
        const bool on = row[size_t(sx >> 3)] & (0x80 >> (sx & 7));
        unsigned char& d = dst[x >> 3];
        const unsigned char m = static_cast<unsigned char>(0x80 >> (x & 7));
        d = static_cast<unsigned char>(on ? (d | m) : (d & ~m));
      }
    } else {
      std::memcpy(dst, row.data() + SInt64(left) * colBytes, size_t(SInt64(tileWidth) * colBytes));
    }
    if (mAlphaCount) {
      unsigned char* map = tile->makeOpacityMap(true);
      std::memcpy(map + SInt64(y - top) * tile->getOpacityMapRowbytes(), alphaRow.data() + left, size_t(tileWidth));
    }
  }
}

// ---------------------------------------------------------------------------
// LZW

namespace {
// Eight bytes of src as a big-endian number: the next 64 bits of the code
// stream, first bit highest.
inline UInt64 LoadBigEndian64(const unsigned char* src) {
  UInt64 v;
  std::memcpy(&v, src, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// Copies n bytes from `from` to `to` in pieces of 8 or 16; answers the
// bytes written, up to 15 past to + n (and as many read past from + n).
// Every byte of the n is read before it could be written, as long as
// from + n <= to.
inline SInt64 CopyWide(unsigned char* to, const unsigned char* from, SInt64 n) {
  if (n <= 8) {
    unsigned char piece[8];
    std::memcpy(piece, from, 8);
    std::memcpy(to, piece, 8);
    return 8;
  }
  unsigned char chunk[16];
  SInt64 i = 0;
  do {
    std::memcpy(chunk, from + i, 16);
    std::memcpy(to + i, chunk, 16);
    i += 16;
  } while (i < n);
  return i;
}
}  // namespace

SInt64 CTIFFImageFile::LZWDecode(const unsigned char* src, SInt64 srcLength, unsigned char* dst, SInt64 dstLength) {
  if (srcLength <= 0 || dstLength <= 0) return 0;
  // Every string of the table is a run of bytes already written to dst (a
  // code's string is the previous code's string followed by the first byte
  // of the next one, and the two were written side by side), so an entry is
  // kept as the place and length of that run and decoding is a copy.  The
  // places are held in 32 bits (no strip decodes to 2 GB), which keeps the
  // table small and on the stack; an entry is always made before a code
  // names it.
  dstLength = std::min<SInt64>(dstLength, INT32_MAX);
  UInt32 where[4096];
  UInt16 length[4096];
  SInt64 in = 0, out = 0;
  // Codes are taken from the high end of the low accBits bits of acc.
  UInt64 acc = 0;
  SInt32 accBits = 0;
  SInt32 width = 9;
  SInt32 next = 258;
  SInt32 prev = -1;
  SInt64 prevOut = 0;
  // Strings are copied 16 bytes at a time where that leaves 16 bytes of
  // room after them.  The bytes such a copy writes past the string are
  // written over by the strings that follow; those past the end of the
  // decoded data are cleared before answering.
  const SInt64 wideEnd = dstLength - 16;
  const SInt64 fastIn = srcLength - 8;
  auto readCode = [&](SInt32& code) -> bool {
    if (accBits < width) {
      if (in <= fastIn) {
        // As many whole bytes as fit beside the bits still held.
        const SInt32 take = (63 - accBits) >> 3;
        acc = (acc << (take * 8)) | (LoadBigEndian64(src + in) >> (64 - take * 8));
        in += take;
        accBits += take * 8;
      } else {
        do {
          if (in >= srcLength) return false;
          acc = (acc << 8) | src[in++];
          accBits += 8;
        } while (accBits < width);
      }
    }
    accBits -= width;
    code = SInt32((acc >> accBits) & ((UInt64(1) << width) - 1));
    return true;
  };
  SInt32 code = 0;
  while (out < dstLength && readCode(code)) {
    if (code >= 256) {
      if (code == 257) break;
      if (code == 256) {
        next = 258;
        width = 9;
        if (!readCode(code) || code == 257) break;
        if (code > 255) break;  // corrupt: a clear must be followed by a byte
        prevOut = out;
        dst[out++] = static_cast<unsigned char>(code);
        prev = code;
        continue;
      }
    }
    if (prev < 0) {
      // A strip that does not begin with the clear code.
      if (code > 255) break;
      prevOut = out;
      dst[out++] = static_cast<unsigned char>(code);
      prev = code;
      continue;
    }
    if (code > next || code >= 4096) break;  // names an entry not made yet
    if (next < 4096) {
      const SInt32 prevLength = prev < 256 ? 1 : length[prev];
      if (prevLength >= 4095) break;
      where[next] = UInt32(prevOut);
      length[next] = UInt16(prevLength + 1);
      ++next;
      if (next >= (1 << width) - 1 && width < 12) ++width;
    }
    prevOut = out;
    prev = code;
    if (code < 256) {
      dst[out++] = static_cast<unsigned char>(code);
      continue;
    }
    const SInt64 n = length[code];
    const SInt64 from = where[code];
    if (out + n <= wideEnd && from + n <= out) {
      CopyWide(dst + out, dst + from, n);
      out += n;
      continue;
    }
    const SInt64 fit = std::min(n, dstLength - out);
    unsigned char* to = dst + out;
    if (from + fit <= out) {
      std::memcpy(to, dst + from, size_t(fit));
    } else {
      // The string being defined (a code naming the entry it makes) reads
      // bytes this copy writes: forward byte by byte.
      for (SInt64 i = 0; i < fit; ++i) to[i] = dst[from + i];
    }
    out += fit;
    if (fit < n) break;  // the output is full
  }
  // A wide copy writes at most 15 bytes past the string it copies, and no
  // string ends past out: the bytes after the decoded data are cleared.
  const SInt64 clearEnd = std::min(dstLength, out + 16);
  if (clearEnd > out) std::memset(dst + out, 0, size_t(clearEnd - out));
  return out;
}

void CTIFFImageFile::ResetLZWWriter() const {
  if (!mLZWEncodingState) mLZWEncodingState = std::make_unique<LZWEncodingState>();
  mLZWEncodingState->Reset();
  mLZWHash.assign(9001, LZWSlot{-1, 0});
}

void CTIFFImageFile::LZWCompress(const unsigned char* bytes, SInt32 count, std::vector<unsigned char>& out) const {
  if (!mLZWEncodingState) ResetLZWWriter();
  if (count <= 0) return;
  LZWEncodingState& st = *mLZWEncodingState;
  SInt32 nbits = st.nbits, maxcode = st.maxcode, freeEntry = st.freeEntry, pendingBits = st.pendingBits;
  UInt32 acc = st.accumulator;
  SInt32 ent = st.pendingCode;
  LZWSlot* table = mLZWHash.data();
  // At most one code per byte and one clear per 3836 codes, 12 bits each:
  // the output of this call fits in twice its input and a few bytes.  It is
  // made in a buffer kept for the purpose (never cleared) and then added to
  // the caller's bytes.
  const size_t most = size_t(count) * 2 + 8;
  if (mLZWOut.size() < most) mLZWOut.resize(most);
  unsigned char* const first = mLZWOut.data();
  unsigned char* o = first;
  auto put = [&](SInt32 code) {
    acc = (acc << nbits) | UInt32(code);
    pendingBits += nbits;
    while (pendingBits >= 8) {
      pendingBits -= 8;
      *o++ = static_cast<unsigned char>(acc >> pendingBits);
    }
    acc &= (1u << pendingBits) - 1;
  };
  SInt32 i = 0;
  if (ent < 0) {
    put(256);
    ent = bytes[0];
    i = 1;
  }
  for (; i < count; ++i) {
    const SInt32 c = bytes[i];
    const SInt32 key = (c << 12) + ent;
    // The hash spreads over the whole table: bytes shifted by 5 above codes
    // below 4096.
    SInt32 h = (c << 5) ^ ent;
    if (table[h].key == key) {
      ent = table[h].code;
      continue;
    }
    bool hit = false;
    if (table[h].key >= 0) {
      const SInt32 d = h == 0 ? 1 : 9001 - h;
      do {
        h -= d;
        if (h < 0) h += 9001;
        if (table[h].key == key) {
          hit = true;
          break;
        }
      } while (table[h].key >= 0);
    }
    if (hit) {
      ent = table[h].code;
      continue;
    }
    put(ent);
    ent = c;
    table[h] = LZWSlot{key, freeEntry++};
    if (freeEntry == 4094) {
      for (LZWSlot& slot : mLZWHash) slot.key = -1;
      put(256);
      nbits = 9;
      maxcode = 511;
      freeEntry = 258;
    } else if (freeEntry > maxcode) {
      ++nbits;
      if (nbits > 12) throw CLoggingException("LZWCompress", "nbits > BITS_MAX");
      maxcode = (1 << nbits) - 1;
    }
  }
  out.insert(out.end(), first, o);
  st.nbits = nbits;
  st.maxcode = maxcode;
  st.freeEntry = freeEntry;
  st.pendingBits = pendingBits;
  st.accumulator = acc;
  st.pendingCode = ent;
}

SInt32 CTIFFImageFile::FlushLZW(std::vector<unsigned char>& out) const {
  if (!mLZWEncodingState) ResetLZWWriter();
  LZWEncodingState& st = *mLZWEncodingState;
  const size_t before = out.size();
  auto put = [&](SInt32 code) {
    st.accumulator = (st.accumulator << st.nbits) | UInt32(code);
    st.pendingBits += st.nbits;
    while (st.pendingBits >= 8) {
      st.pendingBits -= 8;
      out.push_back(static_cast<unsigned char>(st.accumulator >> st.pendingBits));
    }
    st.accumulator &= (1u << st.pendingBits) - 1;
  };
  if (st.pendingCode >= 0) {
    put(st.pendingCode);
    st.pendingCode = -1;
    // The code just written makes a table entry in the decoder, which may
    // widen the codes before it reads the end code.
    ++st.freeEntry;
    if (st.freeEntry == 4094) {
      put(256);
      st.nbits = 9;
      st.maxcode = 511;
    } else if (st.freeEntry > st.maxcode && st.nbits < 12) {
      ++st.nbits;
      st.maxcode = (1 << st.nbits) - 1;
    }
  }
  put(257);
  if (st.pendingBits > 0) {
    out.push_back(static_cast<unsigned char>(st.accumulator << (8 - st.pendingBits)));
    st.pendingBits = 0;
    st.accumulator = 0;
  }
  return SInt32(out.size() - before);
}

void CTIFFImageFile::DifferenceRow(unsigned char* row, SInt32 length, SInt32 stride) {
  for (SInt32 i = length - 1; i >= stride; --i) row[i] = static_cast<unsigned char>(row[i] - row[i - stride]);
}

void CTIFFImageFile::UndoDifferenceRow(unsigned char* row, SInt32 length, SInt32 stride) {
  for (SInt32 i = stride; i < length; ++i) row[i] = static_cast<unsigned char>(row[i] + row[i - stride]);
}

// ---------------------------------------------------------------------------
// TIFF/IT HC run lengths

SInt32 CTIFFImageFile::HCDecodeLines(const unsigned char* src, SInt64 srcLength, unsigned char* dst, SInt32 rows,
                                     SInt32 width, SInt32 planes, SInt32 bits) {
  const SInt32 colour = planes * (bits == 16 ? 2 : 1);
  const SInt64 rowLength = SInt64(width) * colour;
  SInt64 at = 0;
  SInt32 line = 0;
  for (; line < rows; ++line) {
    // A leading record of planes + 2 bytes, runs, a closing record.
    if (at + planes + 2 > srcLength) break;
    at += planes + 2;
    unsigned char* row = dst + SInt64(line) * rowLength;
    SInt64 x = 0;
    while (x < width && at + 2 + colour <= srcLength) {
      const SInt32 count = (src[at] << 8) | src[at + 1];
      const unsigned char* value = src + at + 2;
      at += 2 + colour;
      // A zero count ends the line; a count past the row is cut at its end.
      if (count == 0) break;
      const SInt64 n = std::min<SInt64>(count, width - x);
      for (SInt64 i = 0; i < n; ++i, ++x) std::memcpy(row + x * colour, value, size_t(colour));
    }
    at += planes + 2;
  }
  return line;
}

// ---------------------------------------------------------------------------
// PackBits

SInt64 CTIFFImageFile::PackBitsDecode(const unsigned char* src, SInt64 srcLength, unsigned char* dst, SInt64 dstLength) {
  SInt64 in = 0, out = 0;
  while (in < srcLength && out < dstLength) {
    const SInt32 n = static_cast<signed char>(src[in++]);
    if (n >= 0) {
      const SInt64 take = std::min<SInt64>({SInt64(n) + 1, srcLength - in, dstLength - out});
      std::memcpy(dst + out, src + in, size_t(take));
      in += n + 1;
      out += take;
    } else {
      if (in >= srcLength) break;
      const SInt64 repeat = (n == -128) ? 129 : 1 - n;
      const SInt64 take = std::min<SInt64>(repeat, dstLength - out);
      std::memset(dst + out, src[in++], size_t(take));
      out += take;
    }
  }
  return out;
}

void CTIFFImageFile::PackBitsEncodeRow(const unsigned char* row, SInt32 length, std::vector<unsigned char>& out) {
  SInt32 i = 0;
  while (i < length) {
    // A run of equal bytes of at least 2 (3 when inside literals) is repeated.
    SInt32 run = 1;
    while (i + run < length && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 2) {
      out.push_back(static_cast<unsigned char>(1 - run));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    const SInt32 start = i;
    SInt32 n = 0;
    while (i < length && n < 128) {
      if (i + 2 < length && row[i] == row[i + 1] && row[i] == row[i + 2]) break;
      ++i;
      ++n;
    }
    out.push_back(static_cast<unsigned char>(n - 1));
    out.insert(out.end(), row + start, row + start + n);
  }
}

// ---------------------------------------------------------------------------
// Writing

void CTIFFImageFile::Create(const CPixelEngine& source) {
  // The file's colour transform is a copy of the source's (the description
  // first, so that the transform's colour space matches the file's mode).
  static_cast<CPixelInfo&>(*this) = static_cast<const CPixelInfo&>(source);
  SetCMM(nullptr);
  if (source.GetCMM()) {
    ColorTransform* t = MakeCMM(source.GetCMM());
    if (t && !SetCMM(t)) t->Release();
  }
  CImageFile::Create(source);
}

SInt64 CTIFFImageFile::WrittenRowLength() const {
  return (SInt64(width()) * planes() * depth() + 7) / 8 + (mOpacityMapAsAlpha ? width() : 0);
}

void CTIFFImageFile::WriteHeader() {
  ForgetReadAhead();
  mStripOffsets.clear();
  mStripByteCounts.clear();
  mBitsPerSample.clear();
  mStripOffsetsEntry = 0;
  mStripByteCountsEntry = 0;
  SInt32 channels = planes() + (mOpacityMapAsAlpha ? 1 : 0);
  SetChannelCount(SInt16(channels));
  if (mPhotometric == 9) {
    switch (mode()) {
      case kImageModeBitmap: case kImageModeGrayScale: case kImageModeGray16:
        mPhotometric = whiteIsZero() ? 0 : 1;
        break;
      case kImageModeIndexedColor: mPhotometric = 3; break;
      case kImageModeRGBColor: case kImageModeRGB48: mPhotometric = 2; break;
      case kImageModeCMYKColor: mPhotometric = 5; break;
      case kImageModeLabColor: mPhotometric = 8; break;
      default: throw CLoggingException("WriteHeader", "mode unsupported");
    }
  }
  switch (mCompression) {
    case 1: case 5: case 32773: break;
    case 2: throw CLoggingException("WriteLines", "Huffman compression not supported");
    case 3: throw CLoggingException("WriteLines", "T4 compression not supported");
    case 4: throw CLoggingException("WriteLines", "T6 compression not supported");
    case 6: throw CLoggingException("WriteLines", "JPEG compression not supported in TIFF");
    default: throw CLoggingException("WriteLines", "Compression type is unhandled");
  }
  // Differencing is defined here for 8-bit samples only.
  if (depth() != 8) mPredictor = 1;
  mBitsPerSample.assign(size_t(channels), depth());
  LStream& s = *mStream;
  s.SetMarker(0, LStream::kFromStart);
  LStream::Endian e = mEndian == LStream::kHostEndian ? LStream::kLittleEndian : mEndian;
  mEndian = e;
  s.SetEndian(e);
  const char* mark = e == LStream::kBigEndian ? "MM" : "II";
  s.WriteData(mark, 2);
  s << UInt16(42) << UInt32(8);
  const SInt32 rowBytes = mInfo.rowBytes;
  const SInt32 h = height();
  if (mCompression == 5) {
    mRowsPerStrip = std::min<SInt32>(h, SInt32((SInt64(rowBytes) + 8191) / std::max(rowBytes, 1)));
    ResetLZWWriter();
  } else if (mCompression == 32773) {
    mRowsPerStrip = std::min<SInt32>(h, 8192 / (rowBytes + rowBytes / 128 + 128) + 1);
  } else {
    mRowsPerStrip = h;
  }
  if (mRowsPerStrip < 1) mRowsPerStrip = 1;
  std::vector<SInt32> slots(13, 0);
  const SInt32 n = WriteTags(slots);
  {
    LStreamMarkSaver saver(mStream);
    s.SetMarker(8, LStream::kFromStart);
    s << UInt16(n);
  }
  CashPromises(slots);
  mPendingOut.clear();
  mStripOffsets.push_back(s.GetLength());
  mStripByteCounts.push_back(0);
  s.SetMarker(0, LStream::kFromEnd);
}

void CTIFFImageFile::WriteTag(UInt16 tag, UInt16 type, UInt32 count, UInt32 value) {
  unsigned char entry[12];
  const bool big = mEndian == LStream::kBigEndian;
  auto put16 = [&](unsigned char* p, UInt32 v) {
    if (big) { p[0] = UInt8(v >> 8); p[1] = UInt8(v); } else { p[0] = UInt8(v); p[1] = UInt8(v >> 8); }
  };
  auto put32 = [&](unsigned char* p, UInt32 v) {
    if (big) { put16(p, v >> 16); put16(p + 2, v); } else { put16(p, v); put16(p + 2, v >> 16); }
  };
  put16(entry, tag);
  put16(entry + 2, type);
  put32(entry + 4, count);
  if (type == kSHORT && count == 2) {
    put16(entry + 8, value);
    put16(entry + 10, value);
  } else if (type == kSHORT) {
    put16(entry + 8, value);
    put16(entry + 10, 0);
  } else {
    put32(entry + 8, value);
  }
  mStream->WriteData(entry, 12);
}

SInt32 CTIFFImageFile::WriteTags(std::vector<SInt32>& slots) {
  LStream& s = *mStream;
  s << UInt16(0);
  SInt32 n = 0;
  const UInt32 w = UInt32(width());
  const UInt32 h = UInt32(height());
  const SInt32 channels = GetChannelCount();
  const SInt32 d = depth();
  auto valuePos = [&]() { return SInt32(s.GetMarker() + 8); };
  WriteTag(254, kLONG, 1, 0), ++n;
  WriteTag(256, w < 32768 ? kSHORT : kLONG, 1, w), ++n;
  WriteTag(257, h < 32768 ? kSHORT : kLONG, 1, h), ++n;
  if (channels <= 2) {
    WriteTag(258, kSHORT, UInt32(channels), UInt32(d)), ++n;
  } else {
    slots[10] = valuePos();
    WriteTag(258, kSHORT, UInt32(channels), 0), ++n;
  }
  WriteTag(259, kSHORT, 1, UInt32(mCompression)), ++n;
  WriteTag(262, kSHORT, 1, UInt32(mPhotometric)), ++n;
  mStripOffsetsEntry = s.GetMarker();
  WriteTag(273, mCompression == 1 ? kSHORT : kLONG, 1, 0), ++n;
  WriteTag(277, kSHORT, 1, UInt32(channels)), ++n;
  WriteTag(278, h < 32768 ? kSHORT : kLONG, 1, UInt32(mRowsPerStrip)), ++n;
  if (mCompression == 1) {
    const SInt64 size = SInt64(h) * ((SInt64(w) * channels * d + 7) / 8);
    if (size > 0xFFFFFFFFll) throw CLoggingException("WriteTags", "image too large for a TIFF file");
    WriteTag(279, size < 32768 ? kSHORT : kLONG, 1, UInt32(size)), ++n;
  } else {
    mStripByteCountsEntry = s.GetMarker();
    WriteTag(279, kLONG, 1, h), ++n;
  }
  slots[0] = valuePos();
  WriteTag(282, kRATIONAL, 1, 0), ++n;
  slots[1] = valuePos();
  WriteTag(283, kRATIONAL, 1, 0), ++n;
  if (planes() + (mOpacityMapAsAlpha ? 1 : 0) >= 2) WriteTag(284, kSHORT, 1, UInt32(mPlanarConfig)), ++n;
  WriteTag(296, kSHORT, 1, UInt32(mResolutionUnit)), ++n;
  if (mCompression == 5) WriteTag(317, kSHORT, 1, UInt32(mPredictor)), ++n;
  if (mPhotometric == 3) {
    slots[5] = valuePos();
    WriteTag(320, kSHORT, UInt32(3) << std::min(d, 8), 0), ++n;
  }
  SInt32 primaries = 0;
  switch (mode()) {
    case kImageModeBitmap: case kImageModeGrayScale: case kImageModeIndexedColor: case kImageModeGray16:
      primaries = 1;
      break;
    case kImageModeRGBColor: case kImageModeHSLColor: case kImageModeHSBColor: case kImageModeLabColor:
    case kImageModeRGB48:
      primaries = 3;
      break;
    case kImageModeCMYKColor: primaries = 4; break;
    case kImageModeMultitone: primaries = 2; break;
    case kImageModeMultichannel: primaries = planes(); break;
    default: throw CLoggingException("WriteTags", "unknown mode");
  }
  const SInt32 extras = planes() - primaries + (mOpacityMapAsAlpha ? 1 : 0);
  if (extras == 1) {
    WriteTag(338, kSHORT, 1, mOpacityMapAsAlpha ? 1 : 0), ++n;
  } else if (extras == 2) {
    // Both values lie in the entry: 0 and 0, or 0 and 1 with the opacity map.
    const SInt64 pos = s.GetMarker();
    WriteTag(338, kSHORT, 2, 0), ++n;
    if (mOpacityMapAsAlpha) {
      LStreamMarkSaver saver(mStream);
      s.SetMarker(SInt32(pos + 10), LStream::kFromStart);
      s << UInt16(1);
    }
  } else if (extras >= 3) {
    // Three or more values lie at an offset.
    slots[12] = valuePos();
    WriteTag(338, kSHORT, UInt32(extras), 0), ++n;
  }
  const SInt32 resources = CalcSizeOfResources();
  if (resources > 0) {
    slots[11] = valuePos();
    WriteTag(34377, kBYTE, UInt32(resources), 0), ++n;
  }
  if (GetEmbedProfiles() && GetCMM() && GetCMM()->HasProfile()) {
    slots[9] = valuePos();
    WriteTag(34675, kUNDEFINED, UInt32(GetCMM()->GetProfileSize()), 0), ++n;
  }
  n += WriteExtraTags(slots);
  s << UInt32(0);
  return n;
}

void CTIFFImageFile::HonourOffset(SInt32 position) {
  LStream& s = *mStream;
  const SInt32 end = s.GetLength();
  s.SetMarker(position, LStream::kFromStart);
  s << UInt32(end);
  s.SetMarker(0, LStream::kFromEnd);
}

void CTIFFImageFile::CashPromises(std::vector<SInt32>& slots) {
  LStream& s = *mStream;
  const UInt32 resolution = UInt32(std::max(0.0, dpi()) * 65536.0);
  for (SInt32 i : {0, 1}) {
    if (!slots[size_t(i)]) continue;
    HonourOffset(slots[size_t(i)]);
    s << resolution << UInt32(65536);
  }
  if (slots[10]) {
    HonourOffset(slots[10]);
    for (SInt32 b : mBitsPerSample) s << UInt16(b);
  }
  if (slots[11]) {
    HonourOffset(slots[11]);
    EndianKeeper keeper(s);
    s.SetEndian(LStream::kBigEndian);
    WritePSResources(s);
  }
  if (slots[9]) {
    HonourOffset(slots[9]);
    s.WriteData(GetCMM()->GetProfile(), GetCMM()->GetProfileSize());
  }
  if (slots[5]) {
    HonourOffset(slots[5]);
    SPaletteInfo palette;
    GetColorPalette(palette);
    if (palette.mType != 3 && palette.mType != 4)
      throw CLoggingException("CashPromises", "this type of palette cannot be saved to a TIFF file");
    const SInt32 entries = 1 << std::min(depth(), 8);
    std::vector<unsigned char> map(size_t(entries) * 6);
    const bool big = mEndian == LStream::kBigEndian;
    for (SInt32 c = 0; c < 3; ++c) {
      for (SInt32 i = 0; i < entries; ++i) {
        const UInt16 v = UInt16(palette.mColorTable[c][i] * 257);
        unsigned char* p = map.data() + (SInt64(c) * entries + i) * 2;
        if (big) { p[0] = UInt8(v >> 8); p[1] = UInt8(v); } else { p[0] = UInt8(v); p[1] = UInt8(v >> 8); }
      }
    }
    s.WriteData(map.data(), SInt32(map.size()));
  }
  if (slots[12]) {
    HonourOffset(slots[12]);
    const SInt32 extras = GetChannelCount() - (GetChannelCount() - SInt32(slots.size() ? 0 : 0));
    (void)extras;
    SInt32 count = 0;
    switch (mode()) {
      case kImageModeRGBColor: case kImageModeLabColor: case kImageModeRGB48: count = planes() - 3; break;
      case kImageModeCMYKColor: count = planes() - 4; break;
      default: count = planes() - 1; break;
    }
    for (SInt32 i = 0; i < count; ++i) s << UInt16(0);
    if (mOpacityMapAsAlpha) s << UInt16(1);
  }
  CashExtraPromises(slots);
}

void CTIFFImageFile::CashExtraPromises(const std::vector<SInt32>&) {}

SInt32 CTIFFImageFile::WriteExtraTags(std::vector<SInt32>&) { return 0; }

void CTIFFImageFile::SetTileContent(CTile& tile) {
  const SInt32 tileWidth = tolong(tile.bounds().Width());
  if (tileWidth != width())
    throw CLoggingException("SetTileContent", "strange pixel width (rectwidth = %d, width = %d", int(tileWidth),
                            int(width()));
  if (tile.format() != format() || tile.planes() != planes() || tile.depth() != depth())
    throw CLoggingException("SetTileContent", "Cannot write tile with requested format");
  if (mOpacityMapAsAlpha) {
    WriteTileWithOpacity(tile);
    return;
  }
  tile.BlendWhites();
  const CRect b = tile.bounds();
  const SInt32 top = tolong(b.top), bottom = tolong(b.bottom);
  char* buffer = reinterpret_cast<char*>(tile.buffer());
  if (format() == CPixelInfo::kInterleaved || planes() == 1) {
    WriteLines(buffer, tile.rowBytes(), top, bottom);
    return;
  }
  // Planar bands whose planes are not packed right after each other are
  // made so first.
  const SInt64 rows = bottom - top;
  if (tile.planeBytes() != SInt64(tile.rowBytes()) * rows) {
    std::vector<char> packed(size_t(SInt64(tile.rowBytes()) * rows * planes()));
    for (SInt32 p = 0; p < planes(); ++p)
      std::memcpy(packed.data() + SInt64(p) * tile.rowBytes() * rows, buffer + SInt64(p) * tile.planeBytes(),
                  size_t(SInt64(tile.rowBytes()) * rows));
    WriteLines(packed.data(), tile.rowBytes(), top, bottom, tile.loPlane(), tile.hiPlane());
    return;
  }
  WriteLines(buffer, tile.rowBytes(), top, bottom, tile.loPlane(), tile.hiPlane());
}

void CTIFFImageFile::WriteTileWithOpacity(CTile& tile) {
  // Rows of the colour samples and the opacity byte, pixel by pixel,
  // written as associated alpha without blending towards white.
  if (depth() != 8) throw CLoggingException("WriteTile", "for this compression type not written yet");
  const CRect b = tile.bounds();
  const SInt32 top = tolong(b.top), bottom = tolong(b.bottom);
  const SInt32 w = width(), n = planes();
  const bool invert = mPhotometric == 5 && !whiteIsZero();
  const SInt32 colourPlanes = std::min(n, primaryChannelCount());
  const unsigned char* map = tile.opacityMap();
  const SInt64 L = SInt64(w) * (n + 1);
  std::vector<unsigned char> rows(size_t(L * std::max(0, bottom - top)));
  for (SInt32 y = 0; y < bottom - top; ++y) {
    unsigned char* out = rows.data() + SInt64(y) * L;
    const unsigned char* src = tile.buffer() + SInt64(y) * tile.rowBytes();
    for (SInt32 x = 0; x < w; ++x) {
      for (SInt32 p = 0; p < n; ++p) {
        const unsigned char v = tile.format() == CPixelInfo::kInterleaved ? src[SInt64(x) * tile.colBytes() + p]
                                                                          : src[x + SInt64(p) * tile.planeBytes()];
        *out++ = (invert && p < colourPlanes) ? static_cast<unsigned char>(255 - v) : v;
      }
      *out++ = map ? map[SInt64(y) * tile.getOpacityMapRowbytes() + x] : 255;
    }
  }
  WriteChunkyRows(rows.data(), SInt32(L), top, bottom - top);
}

void CTIFFImageFile::WriteLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) {
  if (bottom <= top) return;
  if (mPhotometric == 5 && !whiteIsZero()) invertBuffer(buffer, (bottom - top) * rowBytes);
  WriteChunkyRows(reinterpret_cast<unsigned char*>(buffer), rowBytes, top, bottom - top);
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
#define TIFF_INTERLEAVE_VECTORS 1
// Three rows of 16 samples each made 48 chunky bytes (r g b r g b ...):
// each 16 output bytes take their samples from the three rows by byte
// shuffles.  Answers the pixels done (a multiple of 16).
__attribute__((target("ssse3"))) SInt32 InterleaveRGB16s(const unsigned char* p0, const unsigned char* p1,
                                                        const unsigned char* p2, SInt32 w, unsigned char* o) {
  // Shuffle masks: byte j of output block k holds sample (16k + j) % 3 of
  // pixel (16k + j) / 3; -128 leaves the byte zero.
  alignas(16) static const signed char kMasks[3][3][16] = {
      {{0, -128, -128, 1, -128, -128, 2, -128, -128, 3, -128, -128, 4, -128, -128, 5},
       {-128, 0, -128, -128, 1, -128, -128, 2, -128, -128, 3, -128, -128, 4, -128, -128},
       {-128, -128, 0, -128, -128, 1, -128, -128, 2, -128, -128, 3, -128, -128, 4, -128}},
      {{-128, -128, 6, -128, -128, 7, -128, -128, 8, -128, -128, 9, -128, -128, 10, -128},
       {5, -128, -128, 6, -128, -128, 7, -128, -128, 8, -128, -128, 9, -128, -128, 10},
       {-128, 5, -128, -128, 6, -128, -128, 7, -128, -128, 8, -128, -128, 9, -128, -128}},
      {{-128, 11, -128, -128, 12, -128, -128, 13, -128, -128, 14, -128, -128, 15, -128, -128},
       {-128, -128, 11, -128, -128, 12, -128, -128, 13, -128, -128, 14, -128, -128, 15, -128},
       {10, -128, -128, 11, -128, -128, 12, -128, -128, 13, -128, -128, 14, -128, -128, 15}}};
  const __m128i* m = reinterpret_cast<const __m128i*>(kMasks);
  SInt32 x = 0;
  for (; x + 16 <= w; x += 16, o += 48) {
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + x));
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p2 + x));
    for (int k = 0; k < 3; ++k) {
      const __m128i v = _mm_or_si128(
          _mm_or_si128(_mm_shuffle_epi8(r, _mm_load_si128(m + 3 * k)), _mm_shuffle_epi8(g, _mm_load_si128(m + 3 * k + 1))),
          _mm_shuffle_epi8(b, _mm_load_si128(m + 3 * k + 2)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * k), v);
    }
  }
  return x;
}

bool HasSSSE3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

// Four rows of 16 samples each made 64 chunky bytes (c m y k c m y k ...)
// by unpacking bytes into pairs and pairs into fours.  Answers the pixels
// done (a multiple of 16).
SInt32 InterleaveCMYK16s(const unsigned char* p0, const unsigned char* p1, const unsigned char* p2,
                         const unsigned char* p3, SInt32 w, unsigned char* o) {
  SInt32 x = 0;
  for (; x + 16 <= w; x += 16, o += 64) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + x));
    const __m128i mm = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + x));
    const __m128i yy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p2 + x));
    const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p3 + x));
    const __m128i cmLo = _mm_unpacklo_epi8(c, mm), cmHi = _mm_unpackhi_epi8(c, mm);
    const __m128i ykLo = _mm_unpacklo_epi8(yy, k), ykHi = _mm_unpackhi_epi8(yy, k);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi16(cmLo, ykLo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_unpackhi_epi16(cmLo, ykLo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), _mm_unpacklo_epi16(cmHi, ykHi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 48), _mm_unpackhi_epi16(cmHi, ykHi));
  }
  return x;
}
#endif

// Rows of n planes of 8-bit samples (row y of plane p at planes + p *
// planeStride + y * rowBytes) made chunky: sample p of pixel x at out + y *
// L + x * n + p.  A row is made from the same row of every plane, so that
// reads and writes stay in a few cache lines; three and four planes go
// sixteen pixels at a time where the processor can.
void InterleaveRows8(const unsigned char* planes, SInt64 planeStride, SInt64 rowBytes, SInt32 w, SInt32 rows,
                     SInt32 n, unsigned char* out, SInt64 L) {
  for (SInt32 y = 0; y < rows; ++y) {
    const unsigned char* p0 = planes + SInt64(y) * rowBytes;
    unsigned char* o = out + SInt64(y) * L;
    if (n == 3) {
      const unsigned char* p1 = p0 + planeStride;
      const unsigned char* p2 = p1 + planeStride;
      SInt32 x = 0;
#ifdef TIFF_INTERLEAVE_VECTORS
      if (HasSSSE3()) {
        x = InterleaveRGB16s(p0, p1, p2, w, o);
        o += SInt64(x) * 3;
      }
#endif
      for (; x < w; ++x, o += 3) {
        o[0] = p0[x];
        o[1] = p1[x];
        o[2] = p2[x];
      }
    } else if (n == 4) {
      const unsigned char* p1 = p0 + planeStride;
      const unsigned char* p2 = p1 + planeStride;
      const unsigned char* p3 = p2 + planeStride;
      SInt32 x = 0;
#ifdef TIFF_INTERLEAVE_VECTORS
      x = InterleaveCMYK16s(p0, p1, p2, p3, w, o);
      o += SInt64(x) * 4;
#endif
      for (; x < w; ++x, o += 4) {
        o[0] = p0[x];
        o[1] = p1[x];
        o[2] = p2[x];
        o[3] = p3[x];
      }
    } else {
      for (SInt32 p = 0; p < n; ++p) {
        const unsigned char* src = p0 + SInt64(p) * planeStride;
        unsigned char* dst = o + p;
        for (SInt32 x = 0; x < w; ++x, dst += n) *dst = src[x];
      }
    }
  }
}

}  // namespace

void CTIFFImageFile::WriteLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                                SInt32 lastPlane) {
  if (bottom <= top) return;
  const SInt32 rows = bottom - top;
  const SInt32 n = lastPlane - firstPlane + 1;
  if (n <= 1) {
    WriteLines(buffer, rowBytes, top, bottom);
    return;
  }
  if (mPhotometric == 5 && !whiteIsZero()) invertBuffer(buffer, rows * rowBytes * std::min(n, primaryChannelCount()));
  // Planar bands are written as chunky rows (samples of all planes pixel by
  // pixel), so that every strip is a valid TIFF layout.
  const SInt32 sampleBytes = depth() == 16 ? 2 : depth() == 8 ? 1 : 0;
  if (sampleBytes == 0) throw CException("WriteRawPlanar does not currently deal with depths that are not 8 or 16", -50);
  const SInt32 w = width();
  const SInt64 L = SInt64(w) * n * sampleBytes;
  const SInt64 planeStride = SInt64(rows) * rowBytes;
  // The chunky rows are made in a buffer kept from band to band.
  if (mChunky.size() < size_t(L * rows)) mChunky.resize(size_t(L * rows));
  unsigned char* chunky = mChunky.data();
  const unsigned char* planes = reinterpret_cast<const unsigned char*>(buffer);
  if (sampleBytes == 1) {
    InterleaveRows8(planes, planeStride, rowBytes, w, rows, n, chunky, L);
  } else {
    for (SInt32 y = 0; y < rows; ++y) {
      unsigned char* out = chunky + SInt64(y) * L;
      for (SInt32 p = 0; p < n; ++p) {
        const unsigned char* src = planes + p * planeStride + SInt64(y) * rowBytes;
        unsigned char* dst = out + SInt64(p) * sampleBytes;
        for (SInt32 x = 0; x < w; ++x, src += 2, dst += SInt64(n) * 2) std::memcpy(dst, src, 2);
      }
    }
  }
  WriteChunkyRows(chunky, SInt32(L), top, rows);
}

void CTIFFImageFile::WriteChunkyRows(const unsigned char* rows, SInt32 stride, SInt32 top, SInt32 count) {
  const SInt64 L = (SInt64(width()) * GetChannelCount() * depth() + 7) / 8;
  const bool swap16 = depth() == 16 && mEndian == LStream::kBigEndian;
  // Rows are copied only where they must change before they are coded: 16-bit
  // samples turned around for a big-endian file, or rows to be differenced
  // (the caller's band stays as it was).
  const bool predict = mCompression == 5 && mPredictor == 2;
  std::vector<unsigned char>& out = mScratch;
  std::vector<unsigned char> row;
  if (predict) row.resize(size_t(L));
  SInt32 y = top;
  const SInt32 bottom = top + count;
  while (y < bottom) {
    const SInt32 strip = y / mRowsPerStrip;
    const SInt32 end = std::min(bottom, (strip + 1) * mRowsPerStrip);
    if (size_t(strip) >= mStripOffsets.size()) {
      if (mCompression == 5 && !mStripByteCounts.empty()) {
        out.clear();
        FlushLZW(out);
        QueueOut(out.data(), SInt64(out.size()));
        mStripByteCounts.back() += SInt64(out.size());
        ResetLZWWriter();
      }
      mStripOffsets.push_back(WrittenLength());
      mStripByteCounts.push_back(0);
    }
    out.clear();
    if (mCompression != 5 && mCompression != 32773) {
      if (!swap16 && stride == L) {
        // Raw rows packed like the file's go out in one write, uncopied.
        const SInt64 bytes = L * (end - y);
        QueueOut(rows + SInt64(y - top) * stride, bytes);
        mStripByteCounts[size_t(strip)] += bytes;
        y = end;
        continue;
      }
      // Raw rows gathered into one piece, turned around on the way when the
      // file is big-endian.
      out.resize(size_t(L * (end - y)));
      unsigned char* o = out.data();
      for (SInt32 r = y; r < end; ++r, o += L) {
        const unsigned char* src = rows + SInt64(r - top) * stride;
        if (swap16) {
          SInt64 i = 0;
          for (; i + 1 < L; i += 2) {
            o[i] = src[i + 1];
            o[i + 1] = src[i];
          }
          if (i < L) o[i] = src[i];
        } else {
          std::memcpy(o, src, size_t(L));
        }
      }
    } else {
      for (SInt32 r = y; r < end; ++r) {
        const unsigned char* src = rows + SInt64(r - top) * stride;
        if (swap16) {
          if (row.size() < size_t(L)) row.resize(size_t(L));
          std::memcpy(row.data(), src, size_t(L));
          for (SInt64 i = 0; i + 1 < L; i += 2) std::swap(row[size_t(i)], row[size_t(i + 1)]);
          src = row.data();
        } else if (predict) {
          std::memcpy(row.data(), src, size_t(L));
          src = row.data();
        }
        if (mCompression == 5) {
          // The rows written are chunky whatever the source's layout: a
          // sample's neighbour lies one pixel, all samples of it, before.
          if (predict) DifferenceRow(row.data(), SInt32(L), GetChannelCount());
          LZWCompress(src, SInt32(L), out);
        } else {
          PackBitsEncodeRow(src, SInt32(L), out);
        }
      }
    }
    QueueOut(out.data(), SInt64(out.size()));
    mStripByteCounts[size_t(strip)] += SInt64(out.size());
    y = end;
  }
}

namespace {
// Strip bytes are gathered up to this size before they are written.
constexpr SInt64 kPendingOutLimit = SInt64(1) << 20;
}  // namespace

SInt64 CTIFFImageFile::WrittenLength() const { return SInt64(mStream->GetLength()) + SInt64(mPendingOut.size()); }

void CTIFFImageFile::QueueOut(const unsigned char* data, SInt64 bytes) {
  if (bytes <= 0) return;
  if (SInt64(mPendingOut.size()) + bytes > kPendingOutLimit) FlushOut();
  // Large pieces go out as they are, without a copy.
  if (bytes >= kPendingOutLimit / 4) {
    FlushOut();
    LStream& s = *mStream;
    s.SetMarker(0, LStream::kFromEnd);
    s.WriteData(data, SInt32(bytes));
    return;
  }
  mPendingOut.insert(mPendingOut.end(), data, data + bytes);
}

void CTIFFImageFile::FlushOut() {
  if (mPendingOut.empty()) return;
  LStream& s = *mStream;
  s.SetMarker(0, LStream::kFromEnd);
  s.WriteData(mPendingOut.data(), SInt32(mPendingOut.size()));
  mPendingOut.clear();
}

void CTIFFImageFile::WriteTrailer() {
  ForgetReadAhead();
  LStream& s = *mStream;
  if (mCompression == 5 && !mStripByteCounts.empty()) {
    std::vector<unsigned char>& out = mScratch;
    out.clear();
    FlushLZW(out);
    QueueOut(out.data(), SInt64(out.size()));
    mStripByteCounts.back() += SInt64(out.size());
  }
  FlushOut();
  auto rewrite = [&](SInt32 entryPos, UInt16 tag, const std::vector<SInt64>& values) {
    if (!entryPos || values.empty()) return;
    if (values.size() == 1) {
      s.SetMarker(entryPos, LStream::kFromStart);
      WriteTag(tag, kLONG, 1, UInt32(values[0]));
    } else {
      const SInt32 at = s.GetLength();
      s.SetMarker(0, LStream::kFromEnd);
      for (SInt64 v : values) s << UInt32(v);
      s.SetMarker(entryPos, LStream::kFromStart);
      WriteTag(tag, kLONG, UInt32(values.size()), UInt32(at));
    }
    s.SetMarker(0, LStream::kFromEnd);
  };
  rewrite(mStripOffsetsEntry, 273, mStripOffsets);
  rewrite(mStripByteCountsEntry, 279, mStripByteCounts);
}

void CTIFFImageFile::GetPreferences(LStream& out) {
  out << SInt16(mEndian) << SInt16(mResolutionUnit) << SInt16(mCompression) << SInt16(mPhotometric)
      << SInt16(mPredictor);
  const SInt32 size = CalcSizeOfResources();
  out << size;
  if (size > 0) WritePSResources(out);
}

void CTIFFImageFile::SetPreferences(LStream& in) {
  SInt16 endian = 0, unit = 0, compression = 0, photometric = 0, predictor = 0;
  SInt32 size = 0;
  in >> endian >> unit >> compression >> photometric >> predictor >> size;
  mEndian = (endian == 0 || endian == 1) ? LStream::Endian(endian) : LStream::kHostEndian;
  mResolutionUnit = unit;
  mCompression = UInt16(compression);
  mPhotometric = photometric;
  mPredictor = predictor;
  ClearResources();
  if (size > 0) {
    in.CheckReadable(size, "TIFF preferences");
    const SInt32 at = in.GetMarker();
    ReadResources(&in, UInt32(at), size);
    in.SetMarker(at + size, LStream::kFromStart);
  }
}
