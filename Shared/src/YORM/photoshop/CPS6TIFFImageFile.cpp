/*
 * Saves an engine's composite as a TIFF that also holds its Photoshop layers, then stores a Finder
 * preview in the resource fork. CreateLayeredTIFF drives the work. WriteExtraTags reserves a
 * directory entry with placeholder values, and CashExtraPromises later appends the layer block
 * through WriteLayerTag and patches that entry. The two share mLayerTagSlot, so the entry has to
 * be reserved before the block is written.
 */
#include "photoshop/CPS6TIFFImageFile.h"

#include <cstring>

#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "foundation/Utilities.h"
#include "imagefiles/PreviewResources.h"
#include "toolbox/Memory.h"

namespace {

constexpr UInt32 k8BIM = '8BIM';
constexpr UInt32 kLayr = 'Layr';
constexpr UInt32 kLMsk = 'LMsk';
constexpr UInt32 kPatt = 'Patt';
// The thumbnail picture's id and the longer side of its frame.
constexpr ResID kThumbnailID = 20100;
constexpr SInt32 kThumbnailSide = 112;

}  // namespace

// The engine is borrowed: the destructor does not delete it, so it must outlive the save. Slot -1
// means that no layer entry has been reserved yet.
CPS6TIFFImageFile::CPS6TIFFImageFile(const CFileSpec& spec, IPhotoshopLayerSource* engine)
    : CTIFFImageFile(spec), mLayerTagSlot(-1), mEngine(engine), mExportFlag(false) {}

CPS6TIFFImageFile::~CPS6TIFFImageFile() = default;

void CPS6TIFFImageFile::Create(const CPixelEngine&) {
  if (mEngine) CreateLayeredTIFF(mEngine);
}

void CPS6TIFFImageFile::CreateLayeredTIFF(IPhotoshopLayerSource* engine) {
  if (!engine) return;
  mEngine = engine;
  // The resources are put into this file object before the base class writes the TIFF. The preview
  // follows last, and its result is dropped because a missing thumbnail does not make the save
  // fail.
  engine->WritePSResources(*this, false, kResourceMask);
  CTIFFImageFile::Create(engine->GetComposite());
  WriteFinderPreview(engine->GetComposite());
}

// An image of 400 x 300 gives 112 x 84 (300 * 112 / 400). A square takes the second branch and
// gives 112 x 112. The product is formed in 64 bits so that large sides cannot overflow, and a
// very thin image can round down to a side of 0.
void CPS6TIFFImageFile::ThumbnailFrame(SInt32 width, SInt32 height, SInt32& frameWidth, SInt32& frameHeight) {
  if (width > height) {
    frameWidth = kThumbnailSide;
    frameHeight = SInt32(SInt64(height) * kThumbnailSide / width);
  } else {
    frameHeight = kThumbnailSide;
    frameWidth = height > 0 ? SInt32(SInt64(width) * kThumbnailSide / height) : 0;
  }
}

bool CPS6TIFFImageFile::WriteFinderPreview(const CPixelEngine& composite) {
  // Best effort: whatever fails leaves the rest of the resource fork alone
  // and the TIFF as it is.
  SInt32 frameWidth = 0, frameHeight = 0;
  ThumbnailFrame(composite.width(), composite.height(), frameWidth, frameHeight);
  PicHandle thumbnail = nullptr;
  try {
    thumbnail = imagefiles::MakeThumbnailPicture(composite, frameWidth, frameHeight);
  } catch (const std::exception& e) {
    LOGPROC("no thumbnail: \"%s\"", e.what());
  }
  if (thumbnail == nullptr) return false;
  const FSSpec& spec = mFileSpec;
  // Opening the fork can change the current resource file, so the caller's is noted here and put
  // back on both ways out.
  const ResFileRefNum saved = CurResFile();
  OSErr err = noErr;
  const ResFileRefNum ref = imagefiles::OpenResourceForkForWriting(spec, '8BIM', '8BPS', &err);
  if (ref == kResFileNotOpened) {
    DisposeHandle(reinterpret_cast<Handle>(thumbnail));
    UseResFile(saved);
    return false;
  }
  bool noted = false;
  err = imagefiles::PutIcons(thumbnail);
  // The thumbnail becomes the picture resource (or its bytes do).
  if (err == noErr) {
    err = imagefiles::PutResource(reinterpret_cast<Handle>(thumbnail), 'PICT', kThumbnailID);
    // The handle is given up whether or not PutResource succeeded, so the disposal further down
    // only applies when PutIcons failed.
    thumbnail = nullptr;
  }
  if (err == noErr && ResError() == noErr) noted = imagefiles::PutPreviewNote(kThumbnailID) == noErr && ResError() == noErr;
  CloseResFile(ref);
  // Closing the resource file can itself fail, so its error is checked before the custom-icon flag
  // is set.
  noted = noted && ResError() == noErr;
  UseResFile(saved);
  if (thumbnail != nullptr) DisposeHandle(reinterpret_cast<Handle>(thumbnail));
  if (noted) noted = imagefiles::MarkCustomIcon(spec) == noErr;
  return noted;
}

SInt32 CPS6TIFFImageFile::WriteExtraTags(std::vector<SInt32>& slots) {
  LStream& s = *mStream;
  const SInt32 entry = s.GetMarker();
  // Entry: tag 37724, UNDEFINED, count and offset filled in with the block.
  unsigned char bytes[12] = {};
  const bool big = s.GetEndian() == LStream::kBigEndian;
  const UInt16 tag = 37724, type = 7;
  if (big) {
    bytes[0] = UInt8(tag >> 8); bytes[1] = UInt8(tag); bytes[3] = UInt8(type); bytes[7] = 1;
  } else {
    bytes[0] = UInt8(tag); bytes[1] = UInt8(tag >> 8); bytes[2] = UInt8(type); bytes[4] = 1;
  }
  s.WriteData(bytes, 12);
  mLayerTagSlot = SInt32(slots.size());
  // A TIFF entry is tag (2 bytes), type (2), count (4) and offset (4), so entry + 8 is the offset
  // field and the count lies 4 bytes before it.
  slots.push_back(entry + 8);
  return 1;
}

void CPS6TIFFImageFile::CashExtraPromises(const std::vector<SInt32>& slots) {
  if (mLayerTagSlot < 0 || size_t(mLayerTagSlot) >= slots.size()) return;
  LStream& s = *mStream;
  s.SetMarker(0, LStream::kFromEnd);
  const SInt32 a = s.GetMarker();
  WriteLayerTag(mExportFlag);
  const SInt32 b = s.GetMarker();
  s.SetMarker(slots[size_t(mLayerTagSlot)] - 4, LStream::kFromStart);
  // The count leaves out the four zero bytes that close the block. Without an engine the block
  // takes 96 bytes, so 92 is stored.
  s << UInt32(b - a - 4) << UInt32(a);
  s.SetMarker(b, LStream::kFromStart);
}

void CPS6TIFFImageFile::WriteLayerTag(bool flag) {
  LStream& s = *mStream;
  const LStream::Endian saved = s.GetEndian();
  // Puts the stream's byte order back on leaving, also when the engine's export throws.
  struct Restore {
    LStream& s;
    LStream::Endian e;
    ~Restore() { s.SetEndian(e); }
  } restore{s, saved};
  static const char kName[] = "Adobe Photoshop Document Data Block";
  static_assert(sizeof(kName) == 36, "the name and its zero byte take 36 bytes");
  s.WriteData(kName, 36);
  const SInt32 start = s.GetMarker();
  s << k8BIM << kLayr;
  const SInt32 lengthField = s.GetMarker();
  s << UInt32(0) << SInt16(mEngine ? mEngine->GetLayerCount() : 0);
  const SInt32 n = mEngine ? mEngine->ExportLayersToPhotoShop(s, kPhotoShopExportVersion1, flag) : 0;
  s.SetMarker(0, LStream::kFromEnd);
  // Padding is measured from the '8BIM' signature, not from the start of the file. With no layers
  // 14 bytes follow it, so 2 zeros are added.
  const SInt32 pad = (4 - (s.GetMarker() - start) % 4) % 4;
  for (SInt32 i = 0; i < pad; ++i) s << UInt8(0);
  const SInt32 after = s.GetMarker();
  s.SetMarker(lengthField, LStream::kFromStart);
  // The 2 is the layer count field, which the engine's n does not include; the padding is not
  // counted either.
  s << UInt32(n + 2);
  s.SetMarker(after, LStream::kFromStart);
  // The global layer mask record.
  s << k8BIM << kLMsk << UInt32(14) << UInt16(0) << SInt16(-1) << UInt32(0) << UInt32(50) << UInt16(0x8000)
    << UInt16(0);
  if (mEngine && mEngine->CountPatterns() > 0) {
    mEngine->ExportPatternsToPhotoshop(s);
  } else {
    s << k8BIM << kPatt << UInt32(0);
  }
  s << UInt32(0);
}
