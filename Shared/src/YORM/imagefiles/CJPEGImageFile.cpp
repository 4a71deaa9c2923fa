/*
 * Reads and writes JPEG images as a CImageFile, leaving the coding itself to a bridge object.
 * Reading starts in ReadHeader, which makes a decompression bridge on the stream, turns the
 * component count into a pixel description and adopts an embedded profile; ReadLines then needs
 * that bridge. Writing runs through CImageFile::Create, which calls WriteHeader, WriteLines band
 * by band and WriteTrailer in that order, all on one compression bridge. Both directions share
 * mJPEGBridge, so each header call releases the bridge before it.
 */
#include "imagefiles/CJPEGImageFile.h"

#include <string>

#include "foundation/CException.h"
#include "foundation/CMatrix.h"
#include "foundation/LDataStream.h"
#include "foundation/LHandleStream.h"
#include "imagefiles/JPEGInterface.h"
#include "imagefiles/PSLayerSource.h"
#include "imagefiles/RowBandCheck.h"
#include "pixels/ColorTransform.h"
#include "pixels/SChannelInfo.h"
#include "toolbox/Files.h"

namespace {

// Clamps to 0..1: -0.2 gives 0, 1.5 gives 1.
double LimitQuality(double q) { return q < 0 ? 0 : q > 1 ? 1 : q; }

}  // namespace

CJPEGImageFile::CJPEGImageFile(const CFileSpec& spec, double quality)
    : CImageFile(spec), mJPEGBridge(nullptr), mWriteQuality(LimitQuality(quality)) {}

// Reads from a block of memory. The base is built without a file, so Open goes straight to the
// header and Create throws. A negative length counts as empty.
CJPEGImageFile::CJPEGImageFile(unsigned char* data, SInt32 length, double quality)
    : CImageFile(),
      mJPEGBridge(nullptr),
      mMemoryStream(std::make_unique<LDataStream>(data, length < 0 ? 0 : length, LStream::kHostEndian)),
      mWriteQuality(LimitQuality(quality)) {
  // The base is constructed before mMemoryStream exists, so its stream pointer can only be set
  // here.
  mStream = mMemoryStream.get();
}

CJPEGImageFile::~CJPEGImageFile() { ReleaseBridge(); }

// Clearing the pointer makes a second call harmless, as when the destructor follows a header call
// that failed after releasing.
void CJPEGImageFile::ReleaseBridge() {
  if (mJPEGBridge) mJPEGBridge->Release();
  mJPEGBridge = nullptr;
}

void CJPEGImageFile::Open() {
  SPixelInfo info;
  if (mOwnsFile) mFileStream->Open(0);
  ReadHeader(info);
}

void CJPEGImageFile::Create(const CPixelEngine& source) {
  // The transform must match the file's mode, which is the source's.
  static_cast<CPixelInfo&>(*this) = static_cast<const CPixelInfo&>(source);
  // The old transform goes first, so a source without one leaves none behind to be embedded.
  SetCMM(nullptr);
  if (source.GetCMM() != nullptr) {
    ColorTransform* t = MakeCMM(source.GetCMM());
    // A transform that SetCMM refuses is still ours to release.
    if (t && !SetCMM(t)) t->Release();
  }
  CImageFile::Create(source);
}

void CJPEGImageFile::ReadHeader(SPixelInfo& info) {
  ReleaseBridge();
  if (mStream == nullptr) throw CLoggingException("ReadHeader", "no stream to read");
  mJPEGBridge = CreateDecompressionBridge(*mStream);
  // Making the bridge may have moved the marker; the header is parsed from the first byte.
  mStream->SetMarker(0, LStream::kFromStart);
  info.dpi = 72;
  info.loPlane = 0;
  info.hiPlane = 0;
  info.colBytes = 1;
  mJPEGBridge->ReadHeader(info);
  const SInt32 w = info.width();
  const SInt32 h = info.height();
  // hiPlane is the index of the last component, so 0, 2 and 3 mean one, three and four components.
  // Two components end in the default case.
  switch (info.hiPlane) {
    case 0:
      info.mode = kImageModeGrayScale;
      info.colBytes = 1;
      break;
    case 2:
      info.mode = kImageModeRGBColor;
      info.colBytes = 3;
      info.planeBytes = 1;
      break;
    case 3:
      info.mode = kImageModeCMYKColor;
      info.colBytes = 4;
      info.planeBytes = 1;
      break;
    default: throw CLoggingException("ReadHeader", "%d components not supported", int(info.hiPlane + 1));
  }
  // Sizes in 64 bits: a header may declare up to 65535 x 65535 pixels, more
  // than a plane of the engine (31-bit byte counts) can hold.
  if (w < 1 || h < 1 || ((SInt64(w) + 15) & ~SInt64(15)) * info.colBytes * h > 0x7FFFFFF0)
    throw CLoggingException("ReadHeader", "image of %d x %d pixels too large", int(w), int(h));
  info.rowBytes = info.colBytes * w;
  // Grey rows are rounded up to 16 bytes for this size: 100 x 10 pixels give 112 * 10 = 1120.
  if (info.hiPlane == 0) info.planeBytes = ((w + 15) & ~15) * h;
  info.whiteIsZero = false;
  CPixelInfo::Initialize(info);
  if (width() != w || height() != h || planes() != info.hiPlane + 1)
    throw CLoggingException("ReadHeader", "pixel description refused");
  // Replaces the rounded grey size by the real row size times the height, 1000 for 100 x 10 with
  // rows of 100 bytes. It has to follow Initialize, which takes the rounded value.
  if (info.hiPlane == 0) mInfo.planeBytes = mInfo.rowBytes * h;
  for (SInt32 p = 0; p <= info.hiPlane; ++p) AddChannelRecord(new SChannelInfo(this, p), -1);
  SetMatrix(CMatrix(double(w), 0, 0, double(h), 0, 0));
  // The profile of the file's APP2 chunks becomes the image's colour space.
  mEmbeddedProfile = static_cast<PublicJPEGInterface*>(mJPEGBridge)->GetCollectedProfile();
  // Without an embedded profile the current transform stays as it is.
  if (!mEmbeddedProfile.empty()) {
    SetCMM(nullptr);
    ColorTransform* t = MakeCMM(mEmbeddedProfile.data(), SInt32(mEmbeddedProfile.size()), mode());
    if (t && !SetCMM(t)) t->Release();
  }
}

void CJPEGImageFile::GetTile(CTile* tile) const {
  if (tile == nullptr) return;
  imagefiles::CheckWholeRowTile(*this, *tile, "GetTile");
  CImageFile::GetTile(tile);
}

void CJPEGImageFile::ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) const {
  if (mJPEGBridge == nullptr) throw CException("PublicJPEGInterface::ReadLines mDecompressionSession missing!", 0);
  mJPEGBridge->ReadLines(buffer, rowBytes, top, bottom);
}

// The plane range is ignored; the bridge delivers whole rows with all their components.
void CJPEGImageFile::ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32, SInt32) const {
  ReadLines(buffer, rowBytes, top, bottom);
}

void CJPEGImageFile::PreparePhotoShopResourceMarker(LStream& out) const {
  // 14 bytes are the 13 characters and their terminating zero.
  out.WriteData("Photoshop 3.0", 14);
  ResolutionInfo resolution;
  // Resolution as 16.16 fixed point, rounded to nearest: 72 dpi becomes 4718592.
  const SInt32 fixed = SInt32(dpi() * 65536.0 + 0.5);
  resolution.hRes = fixed;
  resolution.vRes = fixed;
  // Writing the record through a big-endian stream fixes its byte order and yields its size.
  LHandleStream record(LStream::kBigEndian);
  resolution.write(record);
  const SInt32 size = record.GetLength();
  std::string bytes(size_t(size), '\0');
  record.SetMarker(0, LStream::kFromStart);
  record.ReadData(bytes.data(), size);
  CImageFile::AddPSResource(out, 1005, std::string(), size, bytes.data());
}

void CJPEGImageFile::WriteHeader() {
  ReleaseBridge();
  if (mode() != kImageModeGrayScale && mode() != kImageModeRGBColor && mode() != kImageModeCMYKColor)
    throw CLoggingException("WriteHeader", "mode not supported");
  if (depth() != 8) throw CLoggingException("WriteHeader", "%d bits per sample not supported", int(depth()));
  LHandleStream block(LStream::kBigEndian);
  PreparePhotoShopResourceMarker(block);
  std::string ps(size_t(block.GetLength()), '\0');
  block.SetMarker(0, LStream::kFromStart);
  block.ReadData(ps.data(), SInt32(ps.size()));
  // The bridge writes the file through its own standard file stream.
  if (mFileStream) mFileStream->Close();
  std::string profile;
  ColorTransform* cmm = GetCMM();
  // The profile stays empty, with size 0, when embedding is off or the transform has no profile
  // bytes.
  if (GetEmbedProfiles() && cmm != nullptr && cmm->HasProfile())
    profile.assign(static_cast<const char*>(cmm->GetProfile()), size_t(cmm->GetProfileSize()));
  if (SInt64(profile.size()) > kMaxJPEGProfileBytes) throw CLoggingException("WriteHeader", "profile too large");
  std::string path;
  if (tbfiles::SpecToPath(mFileSpec, &path) != noErr) throw CLoggingException("WriteHeader", "no path for the file");
  mJPEGBridge = CreateCompressionBridge(mInfo, path.c_str(), ps.data(), SInt32(ps.size()),
                                        reinterpret_cast<const unsigned char*>(profile.data()),
                                        SInt32(profile.size()), mWriteQuality);
  mJPEGBridge->WriteHeader();
}

void CJPEGImageFile::WriteLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) {
  if (mJPEGBridge) mJPEGBridge->WriteLines(buffer, rowBytes, top, bottom);
}

void CJPEGImageFile::WriteLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32, SInt32) {
  WriteLines(buffer, rowBytes, top, bottom);
}

void CJPEGImageFile::WriteTrailer() {
  if (mJPEGBridge) mJPEGBridge->WriteTrailer();
}
