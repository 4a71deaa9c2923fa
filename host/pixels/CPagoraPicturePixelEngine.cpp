// CPagoraPicturePixelEngine: the host picture reader engine (see the header).

#include "host/pixels/CPagoraPicturePixelEngine.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/CException.h"
#include "foundation/CFileSpec.h"
#include "foundation/CMatrix.h"
#include "foundation/CRect.h"
#include "foundation/Utilities.h"
#include "host/QZBoxRecord.h"
#include "host/QZCall.h"
#include "host/QZPictures.h"
#include "hostapi/QZSlots.h"
#include "imagefiles/CBMPImageFile.h"
#include "imagefiles/PictureResolution.h"
#include "pixels/CTile.h"
#include "toolbox/Memory.h"

namespace {

// Picture states of getimagestatus.
enum : SInt16 {
  kStatusOK = 30000,
  kStatusMissing = 30001,
  kStatusModified = 30002,
  kStatusWrongType = 30003,
  kStatusEmpty = 30004,
  kStatusNoDiskFile = 30005,
  kStatusProblem = 30006,
};

// What the host's gettiffinfo answers for a file that is not a TIFF it reads.
constexpr SInt16 kBadTIFFFile = 68;

// TIFF tags and values the engine asks for.
enum : SInt32 {
  kTagImageWidth = 256,
  kTagImageLength = 257,
  kTagBitsPerSample = 258,
  kTagPhotometric = 262,
  kTagSamplesPerPixel = 277,
  kTagXResolution = 282,
  kTagYResolution = 283,
  kTagPlanarConfig = 284,
  kTagResolutionUnit = 296,
  kTagExtraSamples = 338,
  // Kinds of an extra sample (ExtraSamples values).
  kExtraAssociatedAlpha = 1,
  kExtraUnassociatedAlpha = 2,
};
enum : SInt32 { kPlanarContig = 1, kPlanarSeparate = 2, kPlanarTIFFIT = 0x8000 };

// Limits on what the host may describe: a side of a picture, the samples of
// a pixel (the visible-channel mask has 32 bits), the bytes of a line.
constexpr SInt32 kMaxSide = 1 << 20;
constexpr SInt32 kMaxSamples = 32;
constexpr UInt64 kMaxLineBytes = UInt64(1) << 28;

// A tag of the host's open TIFF information.
struct TagValue {
  SInt32 answer = 0;              // the getter's answer: non-zero when present
  bool isHandle = false;
  SInt32 value = 0;
  std::vector<SInt32> entries;    // the handle's 32-bit entries

  bool Present() const { return answer != 0; }
  // The number the tag holds: its value, or the first entry of its handle.
  bool Scalar(SInt32& out) const {
    if (!Present()) return false;
    if (!isHandle) {
      out = value;
      return true;
    }
    if (entries.empty()) return false;
    out = entries.front();
    return true;
  }
};

TagValue GetTag(SInt32 tag) {
  TagValue t;
  UInt8 isHandle = 0;
  QZTIFFTagValue v{0, nullptr};
  t.answer = QZCall<qzslot::tiff2_tag>(tag, &isHandle, &v);
  t.isHandle = isHandle != 0;
  if (t.isHandle) {
    Handle h = v.handle;
    if (h != nullptr) {
      // The caller owns the handle: its entries are copied and it goes.
      const Size size = GetHandleSize(h);
      const size_t count = size > 0 ? size_t(size) / sizeof(SInt32) : 0;
      if (*h != nullptr && count > 0) {
        // More entries than any pixel can have samples mean nothing to the
        // engine; keep only what it may count.
        const size_t kept = std::min<size_t>(count, kMaxSamples + 1);
        t.entries.resize(kept);
        std::memcpy(t.entries.data(), *h, kept * sizeof(SInt32));
      }
      DisposeHandle(h);
    }
  } else {
    t.value = v.value;
  }
  return t;
}

SInt32 RoundUp16(UInt64 n) { return SInt32((n + 15) & ~UInt64(15)); }

}  // namespace

// ---------------------------------------------------------------------------

namespace {

// The module's own BMP reader, opened and described.
std::unique_ptr<CPixelEngine> OpenBMPPicture(const CFileSpec& file) {
  auto bmp = std::make_unique<CBMPImageFile>(file);
  bmp->Open();
  return bmp;
}

CPagoraPicturePixelEngine::BMPEngineFactory gBMPEngineFactory = OpenBMPPicture;

}  // namespace

CPagoraPicturePixelEngine::BMPEngineFactory CPagoraPicturePixelEngine::DefaultBMPEngineFactory() {
  return OpenBMPPicture;
}

void CPagoraPicturePixelEngine::SetBMPEngineFactory(BMPEngineFactory factory) { gBMPEngineFactory = factory; }

CPagoraPicturePixelEngine::BMPEngineFactory CPagoraPicturePixelEngine::GetBMPEngineFactory() {
  return gBMPEngineFactory;
}

CPagoraPicturePixelEngine::CPagoraPicturePixelEngine(bool eightBitCMYK)
    : CPixelEngine(),
      mResidualScanLineCount(0),
      mResidualFirst(0),
      mResidualBufferSize(0),
      mLinesPerBuffer(1),
      mLineBytes(1),
      mLinesPerRow(1),
      mNextRow(0),
      mLinesLost(false),
      mTIFFIT(false),
      mReading(false),
      mOneLineTiles(false),
      mCMYK16to8(false),
      mEightBitCMYK(eightBitCMYK) {}

CPagoraPicturePixelEngine::~CPagoraPicturePixelEngine() {
  try {
    EndReading();
  } catch (...) {
    // Nothing leaves a destructor; the reader's end is all there is to do.
  }
  try {
    mBMPEngine.reset();
  } catch (...) {
  }
}

void CPagoraPicturePixelEngine::EndReading() {
  if (!mReading) return;
  mReading = false;
  QZCall<qzslot::tiff5_readend>();
}

SInt32 CPagoraPicturePixelEngine::FileTypeIsParseable(UInt32 type) {
  return std::memcmp(&type, "PDF ", 4) == 0 ? kNotParseable : 0;
}

SInt32 CPagoraPicturePixelEngine::Initialise(SInt32 box) {
  EndReading();
  mBMPEngine.reset();

  if (QZCall<qzslot::info7_ispicture>(box) == 0) return kNotAPictureBox;  // "This is not a picture box"

  CFileSpec spec;
  switch (qzutil::getimagestatus(box, spec, true)) {
    case kStatusOK:
    case kStatusModified: break;
    case kStatusWrongType: return kWrongFileType;     // "Wrong file type"
    case kStatusEmpty: return kBoxIsEmpty;            // "Box is empty"
    case kStatusMissing: return kImageIsMissing;      // "Image is missing"
    case kStatusNoDiskFile: return kNoDiskFile;       // "Image has not disk file"
    case kStatusProblem: return kTIFFInfoProblem;     // "Problem extracting TIFF info"
    default: return kUnknownError;                    // "Unknown error"
  }

  // What the engine needs of the box record is copied out, and the record
  // released, before any other host service runs.
  char fileType[4] = {0, 0, 0, 0};
  char colourModel[4] = {0, 0, 0, 0};
  UInt8 pictureType = 0;
  bool hasInfo = false;
  {
    CQZBoxRecord record(box);
    Handle info = record.ReadAnswer() != 0 ? record->info : nullptr;
    if (info != nullptr && *info != nullptr) {
      const Size size = GetHandleSize(info);
      if (size >= 4) {
        hasInfo = true;
        std::memcpy(fileType, *info, 4);
        if (size >= 36) std::memcpy(colourModel, *info + 32, 4);
      }
    }
    pictureType = record->imagekind;
  }
  if (!hasInfo) return kNoPictureInfo;  // "thebox.p.qzauxdatahndl == nil"

  mTIFFIT = std::memcmp(fileType, "TC..", 4) == 0 && std::memcmp(colourModel, "ZCMK", 4) == 0 &&
            pictureType == kQZImageGrey;

  UInt32 type = 0;
  std::memcpy(&type, fileType, 4);
  if (const SInt32 parseable = FileTypeIsParseable(type)) return parseable;  // "File type not parseable. PDF QZ missing."

  const SInt32 r = ReadImageTags(box);
  if (r != kNoReadableImage) return r;

  // "gettiffinfo returned BADTIFFFILE": a BMP picture is read by the
  // module's own reader.
  if (std::memcmp(fileType, "BMP\0", 4) != 0) return kNoReadableImage;
  const BMPEngineFactory factory = gBMPEngineFactory;
  if (factory == nullptr) return kNoReadableImage;  // "problem opening the BMP ourselves."
  try {
    std::unique_ptr<CPixelEngine> bmp = factory(spec);
    if (!bmp) return kNoReadableImage;
    const SPixelInfo description = bmp->info();
    if (description.width() < 1 || description.height() < 1) return kNoReadableImage;
    CPixelEngine::Initialize(description, GetMemoryAllowance());
    // An indexed bitmap's pixels are indexes: its colour table comes along.
    SetColorPalette(*bmp);
    CMatrix matrix;
    matrix.Scale(double(width()), double(height()));
    SetMatrix(matrix);
    mBMPEngine = std::move(bmp);
  } catch (...) {
    return kNoReadableImage;
  }
  return kNoError;
}

SInt32 CPagoraPicturePixelEngine::ReadImageTags(SInt32 box) {
  EndReading();
  const SInt16 info = QZCall<qzslot::tiff1_info>(box, 0, 0, 0, 0);
  if (info == kBadTIFFFile) return kNoReadableImage;
  if (info != 0) return kTIFFInfoFailed;  // "gettiffinfo returned %li"
  // From here every failure ends the host's session before answering (or
  // before an exception passes on).
  SInt32 r = kNoError;
  try {
    r = DescribeFromTags(box, true);
    // A host that serves the picture at its own size alone is asked again
    // for that.
    if (r == kReadBeginFailed && mReduction > 1) r = DescribeFromTags(box, false);
  } catch (...) {
    QZCall<qzslot::tiff5_readend>();
    throw;
  }
  if (r != kNoError) QZCall<qzslot::tiff5_readend>();
  return r;
}

SInt32 CPagoraPicturePixelEngine::DescribeFromTags(SInt32 box, bool mayReduce) {
  mReduction = 1;
  SInt32 width = 0, height = 0, bits = 0, photometric = 0;
  if (!GetTag(kTagImageWidth).Scalar(width)) return kNoImageWidth;        // "no image width tag"
  if (width < 1 || width > kMaxSide) return kNoImageWidth;
  if (!GetTag(kTagImageLength).Scalar(height)) return kNoImageHeight;     // "no image height tag"
  if (height < 1 || height > kMaxSide) return kNoImageHeight;
  const TagValue bitsTag = GetTag(kTagBitsPerSample);
  if (!bitsTag.Scalar(bits)) return kNoBitsPerSample;                     // "no bitsPerSample tag"
  // Samples of one pixel have one size.
  for (SInt32 e : bitsTag.entries)
    if (e != bits) return kNoBitsPerSample;
  if (!GetTag(kTagPhotometric).Scalar(photometric)) return kNoPhotometric;  // "no photoInterpretation tag"

  // Samples below 8 bits are read as 8; 16-bit samples (the only larger
  // size the modes hold) make tiles one line high.
  bool oneLine = false;
  if (bits < 1) return kNoBitsPerSample;
  const SInt32 storedBits = bits;
  if (bits < 8) bits = 8;
  if (bits > 8) {
    if (bits != 16) return kNoBitsPerSample;
    oneLine = true;
  }

  PixelMode mode = kImageModeGrayScale;
  bool whiteIsZero = false;
  const char* model = "ZGRY";
  SInt32 primaries = 1;
  bool cmyk16to8 = false;
  switch (photometric) {
    case 0:
      mode = bits == 16 ? kImageModeGray16 : kImageModeGrayScale;
      whiteIsZero = true;
      break;
    case 1:
      mode = bits == 16 ? kImageModeGray16 : kImageModeGrayScale;
      whiteIsZero = bits == 16;
      break;
    case 2:
    case 3:
      mode = bits == 16 ? kImageModeRGB48 : kImageModeRGBColor;
      model = "ZRGB";
      primaries = 3;
      break;
    case 5:
      mode = kImageModeCMYKColor;
      whiteIsZero = true;
      model = "ZCMK";
      primaries = 4;
      if (bits == 16 && mEightBitCMYK) {
        cmyk16to8 = true;
        bits = 8;
      }
      break;
    case 8:
      mode = kImageModeLabColor;
      model = "ZLAB";
      primaries = 3;
      break;
    case 6: return kYCCNotSupported;                  // "kYCC not supported"
    case 7: return kTransparencyMaskNotSupported;     // "kTransparencyMask not supported"
    default: return kUnknownPhotometric;              // "unknown or unhandled photo interpretation value."
  }

  // Resolutions in pixels an inch, by the one rule the host sizes the
  // picture by when it draws it (imagefiles::DotsPerInch).
  SInt32 unit = imagefiles::kResolutionInch;
  TagValue t = GetTag(kTagResolutionUnit);
  if (t.Present() && !t.Scalar(unit)) unit = imagefiles::kResolutionInch;
  t = GetTag(kTagXResolution);
  Fixed xTag = 0;
  if (t.Present()) t.Scalar(xTag);
  t = GetTag(kTagYResolution);
  Fixed yTag = xTag;
  if (t.Present()) t.Scalar(yTag);
  if (yTag <= 0) yTag = xTag;
  Fixed hres = X2Fix(imagefiles::DotsPerInch(Fix2X(xTag), unit));
  Fixed vres = X2Fix(imagefiles::DotsPerInch(Fix2X(yTag), unit));

  SInt32 planar = kPlanarContig;
  t = GetTag(kTagPlanarConfig);
  if (t.Present() && !t.Scalar(planar)) planar = kPlanarContig;

  SInt32 samples = 0;
  if (!GetTag(kTagSamplesPerPixel).Scalar(samples)) return kNoSamplesPerPixel;  // "no samplesPerPixel tag"
  // A pixel must hold the primaries of its mode, or tiles would be read
  // beyond their samples.
  if (samples < primaries || samples > kMaxSamples) return kNoSamplesPerPixel;

  SInt32 extra = 0;
  t = GetTag(kTagExtraSamples);
  if (t.answer == 1) {
    extra = t.isHandle ? SInt32(t.entries.size()) : t.value;
    oneLine = true;
  }
  if (extra < 0 || extra > kMaxSamples - samples) return kNoSamplesPerPixel;
  // The picture's transparency: the first extra sample marked as alpha
  // (1 associated, 2 unassociated) of a grey or RGB picture.
  mTransparencyPlane = -1;
  mAssociatedAlpha = false;
  if (t.answer == 1 && t.isHandle && !mTIFFIT &&
      (primaries == 1 || (primaries == 3 && mode != kImageModeLabColor))) {
    for (size_t i = 0; i < t.entries.size() && SInt32(i) < extra; ++i) {
      if (t.entries[i] == kExtraAssociatedAlpha || t.entries[i] == kExtraUnassociatedAlpha) {
        mTransparencyPlane = samples + SInt32(i);
        mAssociatedAlpha = t.entries[i] == kExtraAssociatedAlpha;
        break;
      }
    }
  }
  // A picture with transparency is drawn over what lies beneath it at 8
  // bits a sample, as the page draws it: its 16-bit samples are served
  // rounded.
  if (mTransparencyPlane >= 0 && bits == 16) {
    bits = 8;
    if (mode == kImageModeGray16) {
      mode = kImageModeGrayScale;
      whiteIsZero = photometric == 0;
    } else if (mode == kImageModeRGB48) {
      mode = kImageModeRGBColor;
    }
  }
  const SInt32 planes = samples + extra;

  // A picture of more pixels than the job draws it with is read with
  // fewer: a whole number of times fewer each way, the most that keeps at
  // least the resolution wanted and divides both its sides (so that its
  // extent stays its own to the pixel), each pixel the average the host
  // makes of those it stands for.  Not for pictures of fewer than 8 bits a
  // sample (line art stays sharp), with extra samples (transparency stays
  // as its file has it), Lab or TIFF/IT.
  if (mayReduce && mWantedResolution > 0 && storedBits >= 8 && extra == 0 && !mTIFFIT &&
      mode != kImageModeLabColor && (planar == kPlanarContig || planar == kPlanarSeparate)) {
    const double own = std::min(Fix2X(hres), Fix2X(vres));
    const double most = std::floor(own / mWantedResolution + 1e-9);
    SInt32 d = SInt32(std::clamp(most, 1.0, double(kMostReduction)));
    while (d > 1 && (width % d != 0 || height % d != 0)) --d;
    if (d > 1) {
      mReduction = d;
      width /= d;
      height /= d;
      hres = X2Fix(Fix2X(hres) / d);
      vres = X2Fix(Fix2X(vres) / d);
    }
  }

  // Bytes of one delivered line (a line of one plane for planar pictures).
  UInt64 lineBytes = 1;
  if (planar == kPlanarContig) lineBytes = (UInt64(planes) * bits + 7) / 8;
  else if (planar == kPlanarSeparate) lineBytes = (UInt64(bits) + 7) / 8;
  if (cmyk16to8) lineBytes *= 2;
  lineBytes *= UInt64(width);
  if (lineBytes > kMaxLineBytes) return kNoImageWidth;  // "picture lines too long"

  SPixelInfo s;
  s.dpi = Fix2X(hres);
  s.bounds = CRect(0, 0, height, width);
  s.mode = mode;
  s.whiteIsZero = whiteIsZero;
  if (mTIFFIT) {
    s.loPlane = 0;
    s.hiPlane = extra;
    s.colBytes = 1;
    s.rowBytes = RoundUp16(UInt64(width));
    s.planeBytes = 1;
    s.mode = kImageModeGrayScale;
    s.whiteIsZero = false;
  } else if (planar == kPlanarContig) {
    s.loPlane = 0;
    s.hiPlane = planes - 1;
    s.colBytes = SInt32((UInt64(planes) * bits + 7) / 8);
    s.rowBytes = RoundUp16(UInt64(s.colBytes) * UInt64(width));
    s.planeBytes = (bits + 7) / 8;
  } else if (planar == kPlanarSeparate) {
    s.loPlane = 0;
    s.hiPlane = planes - 1;
    s.colBytes = (bits + 7) / 8;
    s.rowBytes = RoundUp16(UInt64(s.colBytes) * UInt64(width));
    const UInt64 planeBytes = UInt64(s.rowBytes) * UInt64(height);
    if (planeBytes > UInt64(INT32_MAX)) return kNoImageHeight;  // "picture too large"
    s.planeBytes = SInt32(planeBytes);
  } else if (planar == kPlanarTIFFIT) {
    return kTIFFITPlanarNotSupported;  // "TIFFIT planar configuration not supported"
  } else {
    return kPlanarConfigUnrecognised;  // "planar configuration unrecognised"
  }
  // The whole image must be describable in 32 bits.
  const UInt64 imageBytes = UInt64(s.rowBytes) * UInt64(height) * UInt64(s.hiPlane - s.loPlane + 1);
  if (imageBytes > UInt64(INT32_MAX)) return kNoImageHeight;  // "picture too large"

  CPixelEngine::Initialize(s, GetMemoryAllowance());
  if (this->width() != width || this->height() != height || this->planes() != s.hiPlane - s.loPlane + 1)
    return kPlanarConfigUnrecognised;  // a description the pixel model refuses
  CMatrix matrix;
  matrix.Scale(double(width), double(height));
  SetMatrix(matrix);

  // 16-bit samples the pixel model would take for 8-bit ones (Lab, and
  // interleaved CMYK with extra samples) cannot be served at 16 bits.
  if (bits == 16 && depth() != 16) return kNoBitsPerSample;  // "16-bit samples not supported in this mode"

  mOneLineTiles = oneLine;
  mCMYK16to8 = cmyk16to8;
  mLineBytes = SInt32(lineBytes);
  mLinesPerRow = (!mTIFFIT && planar == kPlanarSeparate) ? planes : 1;

  // The request.
  s_tiffreadreq request;
  std::memset(&request, 0, sizeof request);
  request.hres = hres;
  request.vres = vres;
  request.version = 1;
  std::memcpy(request.compression, "PNON", 4);
  UInt32 space = 0;
  qzutil::GetPictureColorSpace(box, &space);
  request.colorspace = space;
  request.width = width;
  request.height = height;
  std::memcpy(request.colormodel, model, 4);
  request.bitspersample = UInt8(bits);
  request.samplesperpixel = UInt8(samples);
  request.extrasamples = UInt8(extra);
  request.sequential = 1;
  request.invert = (mode == kImageModeGrayScale && !whiteIsZero) ? 1 : 0;

  // Lines kept between tiles: one buffer of at most 131072 bytes, and at
  // least one line, however long lines are.
  mLinesPerBuffer = std::max<SInt32>(1, kResidualBufferBytes / mLineBytes);
  mResidualScanLineBuffer.reset();
  mResidualBufferSize = 0;
  if (!mOneLineTiles) {
    mResidualBufferSize = mLinesPerBuffer * mLineBytes;
    mResidualScanLineBuffer.reset(new (std::nothrow) unsigned char[size_t(mResidualBufferSize)]);
    if (!mResidualScanLineBuffer) {
      mResidualBufferSize = 0;
      throw CLoggingException("ReadImageTags", "insufficient RAM to garner %" PRId32 " bytes.", mLinesPerBuffer * mLineBytes);
    }
  }
  request.residualsize = mResidualBufferSize;
  request.wholelines = 1;
  mResidualScanLineCount = 0;
  mResidualFirst = 0;
  mNextRow = 0;
  mLinesLost = false;

  const SInt16 begun = QZCall<qzslot::tiff3_readbegin>(&request);
  if (begun != 0) return kReadBeginFailed;  // "tiffread_begin failed. Error %li"
  mReading = true;
  return kNoError;
}

SInt32 CPagoraPicturePixelEngine::GetTileCount() const {
  const SInt32 maxHeight = mOneLineTiles ? 1 : mLinesPerBuffer;
  SetMinimumTileWidth(std::max<SInt32>(1, width()));
  SetMaximumTileHeight(std::max<SInt32>(1, maxHeight));
  if (mBMPEngine) {
    mBMPEngine->SetMinimumTileWidth(std::max<SInt32>(1, mBMPEngine->width()));
    mBMPEngine->SetMaximumTileHeight(std::max<SInt32>(1, maxHeight));
    mBMPEngine->GetTileCount();
  }
  // The tiles are this engine's (GetTile(n) cuts them by its own tiling),
  // described like the BMP reader's.
  return CPixelEngine::GetTileCount();
}

void CPagoraPicturePixelEngine::SetTileContent(CTile&) {}

void CPagoraPicturePixelEngine::PlaceLine(CTile* tile, SInt32 index, const unsigned char* line) const {
  const SInt32 row = index / mLinesPerRow;
  const SInt32 plane = index % mLinesPerRow;
  if (row >= tile->height() || plane >= tile->planes()) return;
  const SInt64 offset = SInt64(row) * tile->rowBytes() + SInt64(plane) * tile->planeBytes();
  SInt64 copy = std::min<SInt64>(mLineBytes, tile->rowBytes());
  copy = std::min<SInt64>(copy, SInt64(tile->bytes()) - offset);
  if (offset < 0 || copy <= 0) return;
  unsigned char* target = tile->buffer() + offset;
  std::memcpy(target, line, size_t(copy));
}

void CPagoraPicturePixelEngine::GetTile(CTile* tile) const {
  if (tile == nullptr) return;
  if (mBMPEngine) {
    CPixelEngine::GetTile(mBMPEngine.get(), tile);
    return;
  }
  if (!mReading) throw CLoggingException("GetTile", "the host's reader of the picture was not started");
  unsigned char* buffer = tile->buffer();
  if (buffer == nullptr) throw CLoggingException("GetTile", "tile without a buffer");

  const SInt32 rows = tile->height();
  const SInt32 top = tolong(tile->bounds().top);
  const auto grey = [&] { std::memset(buffer, 0x80, size_t(std::max<SInt32>(tile->bytes(), 0))); };
  if (mLinesLost) {
    grey();
    throw CLoggingException("GetTile", "scan lines of the picture were lost; rows from %" PRId32 " cannot be read",
                            top);
  }
  // The host delivers lines once, top to bottom: a tile is whole rows, and
  // the next ones.
  if (tolong(tile->bounds().left) != 0 || tile->width() != width() || top != mNextRow) {
    throw CLoggingException("GetTile",
                            "tile at row %" PRId32 " column %" PRId32 " width %" PRId32
                            " asked for; the picture delivers whole rows from row %" PRId32 " next",
                            top, SInt32(tolong(tile->bounds().left)), tile->width(), mNextRow);
  }

  const SInt32 need = rows * mLinesPerRow;
  SInt32 k = 0;
  // First the lines waiting from the last read.
  while (k < need && mResidualScanLineCount > 0) {
    PlaceLine(tile, k++, mResidualScanLineBuffer.get() + SInt64(mResidualFirst) * mLineBytes);
    ++mResidualFirst;
    --mResidualScanLineCount;
  }
  if (mResidualScanLineCount == 0) mResidualFirst = 0;

  const SInt32 capacity = mLineBytes > 0 ? mResidualBufferSize / mLineBytes : 0;
  const SInt64 totalLines = SInt64(height()) * mLinesPerRow;
  while (k < need) {
    s_tiffreadbuf tbuff;
    std::memset(&tbuff, 0, sizeof tbuff);
    const SInt16 err = QZCall<qzslot::tiff4_read>(&tbuff);
    if (err != 0) {
      grey();
      mLinesLost = true;
      throw CLoggingException("GetTile", "tiffread_read returned error [%i]", int(err));
    }
    if (tbuff.pixhndl == nullptr || *tbuff.pixhndl == nullptr) {
      mLinesLost = true;
      throw CLoggingException("GetTile", "tbuff.pixhndl == nil");
    }
    if (tbuff.scanlines < 1) {
      mLinesLost = true;
      throw CLoggingException("GetTile", "tbuff.scanlines < 1");
    }
    const Size size = GetHandleSize(tbuff.pixhndl);
    if (size < 0 || UInt64(tbuff.scanlines) * UInt64(mLineBytes) > UInt64(size)) {
      mLinesLost = true;
      throw CLoggingException("GetTile", "tiffread_read delivered %" PRId32 " lines of %" PRId32 " bytes in %" PRId64
                              " bytes",
                              tbuff.scanlines, mLineBytes, SInt64(size));
    }
    const unsigned char* lines = reinterpret_cast<const unsigned char*>(*tbuff.pixhndl);
    // Lines of this delivery not needed by the tile are kept for the next.
    const SInt64 firstIndex = SInt64(mNextRow) * mLinesPerRow + k;
    for (SInt32 i = 0; i < tbuff.scanlines; ++i) {
      const unsigned char* line = lines + SInt64(i) * mLineBytes;
      if (k < need) {
        PlaceLine(tile, k++, line);
      } else if (mResidualScanLineBuffer && mResidualScanLineCount < capacity) {
        std::memcpy(mResidualScanLineBuffer.get() + SInt64(mResidualScanLineCount) * mLineBytes, line,
                    size_t(mLineBytes));
        ++mResidualScanLineCount;
      } else if (firstIndex + i < totalLines) {
        // "more lines in the data than we can store in this tile, yet
        // mResidualScanLineBuffer not initialized correctly": a line of the
        // picture is lost, and the tiles after this one would not be the
        // picture's rows.
        mLinesLost = true;
      }
    }
  }
  mNextRow = top + rows;
  ApplyTransparency(tile);
}

void CPagoraPicturePixelEngine::ApplyTransparency(CTile* tile) const {
  if (mTransparencyPlane < 0 || mTransparencyPlane >= tile->planes()) return;
  const SInt32 depth = tile->depth();
  if (depth != 8 && depth != 16) return;
  const SInt32 bytes = depth / 8;
  const bool planar = tile->format() == CPixelInfo::kPlanar;
  // Where sample `c` of pixel (x, y) lies in the tile.
  const auto sample = [&](SInt32 x, SInt32 y, SInt32 c) -> unsigned char* {
    const SInt64 at = planar ? SInt64(c) * tile->planeBytes() + SInt64(y) * tile->rowBytes() + SInt64(x) * bytes
                             : SInt64(y) * tile->rowBytes() + SInt64(x) * tile->colBytes() + SInt64(c) * bytes;
    return at >= 0 && at + bytes <= SInt64(tile->bytes()) ? tile->buffer() + at : nullptr;
  };
  const auto read = [&](const unsigned char* p) -> UInt32 {
    if (bytes == 1) return *p;
    UInt16 w = 0;
    std::memcpy(&w, p, 2);
    return w;
  };
  const UInt32 top = depth == 16 ? 65535 : 255;
  unsigned char* map = tile->makeOpacityMap(true);
  const SInt32 mapRowBytes = tile->getOpacityMapRowbytes();
  const SInt32 colours = std::min<SInt32>(primaryChannelCount(), mTransparencyPlane);
  for (SInt32 y = 0; y < tile->height(); ++y) {
    for (SInt32 x = 0; x < tile->width(); ++x) {
      const unsigned char* a = sample(x, y, mTransparencyPlane);
      if (a == nullptr) continue;
      const UInt32 alpha = read(a);
      map[SInt64(y) * mapRowBytes + x] = UInt8(depth == 16 ? (alpha * 255 + 32767) / 65535 : alpha);
      if (!mAssociatedAlpha || alpha == top) continue;
      // Associated alpha: the colour was multiplied by it; divided out
      // again (nothing to divide where the pixel is wholly clear).
      for (SInt32 c = 0; c < colours; ++c) {
        unsigned char* p = sample(x, y, c);
        if (p == nullptr) continue;
        const UInt32 v = alpha == 0 ? 0 : std::min<UInt32>(top, (read(p) * top + alpha / 2) / alpha);
        if (bytes == 1) {
          *p = UInt8(v);
        } else {
          const UInt16 w = UInt16(v);
          std::memcpy(p, &w, 2);
        }
      }
    }
  }
}
