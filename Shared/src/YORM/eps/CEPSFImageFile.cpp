/*
 * Reads Encapsulated PostScript files: it finds the PostScript section, gathers what the header
 * comments say about the picture, and works out where the raster data start. ReadHeader drives the
 * scan, feeding chunks to ParseHeaderChunk, which follows the phase kept in mEPSHeaderState and
 * passes comments on to GetDCSComment. The comment handlers store sizes, boxes, lists, resource
 * bytes and the colour profile in members, and SetPixelDescription then turns these into the pixel
 * layout. Hex-coded rasters are decoded once into a temporary file, from which tiles are read
 * later. The resource and clipping path steps come last, because they use the gathered bytes and
 * the final image size.
 */
#include "eps/CEPSFImageFile.h"

#include <syslog.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "eps/EPSPreviews.h"
#include "foundation/CException.h"
#include "foundation/CMatrix.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"
#include "paths/CPath.h"
#include "photoshop/CTIFFImageFile.h"
#include "pixels/CTile.h"
#include "pixels/ColorTransform.h"
#include "toolbox/Files.h"
#include "toolbox/OSUtils.h"

namespace {

// The keywords of the comment table, in code order.
const char* const kKeywordTable[] = {
    "For", "+", "Pages", "Title", "EndData", "Creator", "CropBox", "EndSetup", "EndBinary", "EndProlog",
    "ImageData", "BeginData", "BeginSetup", "BeginProlog", "EndComments", "BeginBinary", "BoundingBox",
    "CreationDate", "DocumentData", "AI3_Cropmarks", "AI7_Thumbnail", "EndICCProfile", "LanguageLevel",
    "DocumentFonts", "RGBCustomColor", "BeginPhotoshop", "CMYKCustomColor", "BeginICCProfile",
    "HiResBoundingBox", "AI8_CreatorVersion", "DocumentNeededFonts", "DocumentSuppliedFonts",
    "DocumentCustomColors", "DocumentProcessColors", "DocumentNeededFeatures", "DocumentNeededResources",
    "DocumentSuppliedFeatures", "DocumentSuppliedResources", "SuppressDotGainCompensation", "Emulation",
    "Extensions", "Orientation", "PageOrder", "Routing", "Version", "BeginDefaults", "EndDefaults",
    "BeginEmulation", "EndEmulation", "BeginPreview", "EndPreview", "DocumentNeededFiles",
    "DocumentSuppliedFiles", "DocumentProcSets", "DocumentNeededProcSets", "DocumentSuppliedProcSets"};

// Each value is the index of its word in kKeywordTable, and the constructor stores that index
// under the word's hash. "EndProlog" is the tenth word, hence 9. A word inserted in the middle of
// the table would shift the codes after it, so new words belong at the end. Words without a
// constant here, such as "EndData" at 4, reach the default case of GetDCSComment and are ignored.
enum KeywordCode : SInt32 {
  kFor = 0, kContinuation = 1, kPages = 2, kTitle = 3, kCreator = 5, kCropBox = 6, kEndProlog = 9,
  kImageData = 10, kEndComments = 14, kBeginBinary = 15, kBoundingBox = 16, kCreationDate = 17,
  kAI3Cropmarks = 19, kAI7Thumbnail = 20, kEndICCProfile = 21, kLanguageLevel = 22, kDocumentFonts = 23,
  kBeginPhotoshop = 25, kBeginICCProfile = 27, kHiResBoundingBox = 28, kDocumentNeededFonts = 30,
  kDocumentSuppliedFonts = 31, kDocumentCustomColors = 32, kDocumentNeededFeatures = 34,
  kDocumentNeededResources = 35, kDocumentSuppliedFeatures = 36, kDocumentSuppliedResources = 37,
  kBeginPreview = 49, kEndPreview = 50, kDocumentNeededFiles = 51, kDocumentSuppliedFiles = 52,
  kDocumentProcSets = 53, kDocumentNeededProcSets = 54, kDocumentSuppliedProcSets = 55
};

// A file that begins with these four bytes has a binary header, whose little-endian offsets say
// where the PostScript section lies. Other files must begin with "%!".
constexpr unsigned char kDOSSignature[4] = {0xC5, 0xD0, 0xD3, 0xC6};

// The bytes are widened before they are shifted, so a last byte of 0x80 or more does not shift
// into the sign bit of an int. The bytes 20 01 00 00 give 0x120, which is 288.
UInt32 LittleEndian32(const unsigned char* p) {
  return UInt32(p[0]) | (UInt32(p[1]) << 8) | (UInt32(p[2]) << 16) | (UInt32(p[3]) << 24);
}

// Answers -1 for anything that is not a hex digit. The decoders skip such characters, which is how
// they pass over line ends, blanks and the '%' that opens a comment line.
int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The whole word must lie between from and end, so a word cut by the end of the range is not
// found.
const unsigned char* Find(const unsigned char* from, const unsigned char* end, const char* what) {
  const size_t n = std::strlen(what);
  const unsigned char* hit =
      std::search(from, end, reinterpret_cast<const unsigned char*>(what), reinterpret_cast<const unsigned char*>(what) + n);
  return hit == end ? nullptr : hit;
}

// Answers end when the range holds no line end. Callers compare the result with end to tell a cut
// line from a complete one.
const unsigned char* LineEnd(const unsigned char* from, const unsigned char* end) {
  while (from < end && *from != '\r' && *from != '\n') ++from;
  return from;
}

// Integers as "%i" reads them (decimal, 0x hexadecimal, 0 octal, a sign),
// up to max of them; values beyond 32 bits are clamped.  Answers how many
// were read.
SInt32 ScanIntegers(const char* text, SInt32* out, SInt32 max) {
  SInt32 n = 0;
  const char* p = text;
  while (n < max) {
    char* next = nullptr;
    errno = 0;
    const SInt64 v = std::strtoll(p, &next, 0);
    // No number could be read at p, so the scan stops and the remaining entries of out stay
    // untouched. "(atend)" gives a count of 0, and "10.5 20" gives 1, as the scan stops at ".5".
    if (next == p) break;
    out[n++] = SInt32(std::clamp<SInt64>(v, INT32_MIN, INT32_MAX));
    p = next;
  }
  return n;
}

// Works as ScanIntegers does: the count tells how many entries of out were filled, and the others
// keep what the caller put there.
SInt32 ScanFloats(const char* text, float* out, SInt32 max) {
  SInt32 n = 0;
  const char* p = text;
  while (n < max) {
    char* next = nullptr;
    const float v = std::strtof(p, &next);
    if (next == p) break;
    out[n++] = v;
    p = next;
  }
  return n;
}

// atoi of the text after characters of code 32 or below.
SInt32 LeadingNumber(const char* text) {
  while (*text != '\0' && static_cast<unsigned char>(*text) <= 32) ++text;
  // Stays 0 when the text holds no number, so "%%Pages: (atend)" counts as 0 pages.
  SInt32 v = 0;
  ScanIntegers(text, &v, 1);
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------

SInt32 HashFunc::hash(const char* text, SInt32 length) {
  // Shifts the sum four bits for each character and folds the top four bits back in, so the result
  // depends on the order of the letters. "For" runs 70, 1231, 19810. Comments are recognised by
  // this value alone, so the table words and the words of the file must go through the same
  // function.
  UInt32 h = 0;
  for (SInt32 i = 0; i < length; ++i) {
    // The sign is fixed here because plain char is signed on some platforms and unsigned on
    // others. Bytes from 0x80 up would otherwise hash differently.
    const signed char c = static_cast<signed char>(text[i]);
    h = (h << 4) + UInt32(SInt32(c));
    const UInt32 g = h & 0xF0000000u;
    // The shift is done on a signed value, so when bit 31 is set the ones it brings in flip the
    // upper bits as well. ASCII words of up to six characters never grow far enough to reach this
    // folding.
    h ^= g | UInt32(SInt32(g) >> 24);
  }
  return SInt32(h);
}

// Hashes the words between white space and answers how many there were. Words beyond maxCount are
// dropped, so a caller with eight places sees the first eight words.
SInt32 epsfnamespace::TokeniseBuffer(SInt32* hashes, SInt32 maxCount, const char* text, SInt32 length) {
  SInt32 count = 0;
  SInt32 i = 0;
  while (i < length && count < maxCount) {
    while (i < length && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= length) break;
    const SInt32 start = i;
    while (i < length && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // At most the first 80 characters of a word count, so longer words that differ only after that
    // get the same hash.
    hashes[count++] = HashFunc::hash(text + start, std::min<SInt32>(i - start, 80));
  }
  return count;
}

// Takes the seven numbers of an "ImageData" cue in the order of the file. ParseImageDataCue checks
// the sizes, depth, pad channels and block size before it calls this.
void EPSHeaderState::Reset(const SInt32 n[7]) {
  mWidth = n[0];
  mHeight = n[1];
  mDepth = n[2];
  mMode = n[3];
  mPadChannels = n[4];
  mBlockSize = n[5];
  mDataEncoding = n[6];
  // The mode gives the number of colour channels, and the pad channels are added below. A CMYK cue
  // with one pad channel ends with a count of 5.
  switch (mMode) {
    case kEPSBitmapOrGrey: mChannelCount = 1; break;
    case kEPSLab:
    case kEPSRGB: mChannelCount = 3; break;
    case kEPSCMYK: mChannelCount = 4; break;
    default: break;
  }
  // Cues of unknown modes add their pad channels up (such a file is refused
  // by its mode in the end); the count is held within 32 bits however many
  // of them there are.
  mChannelCount = SInt32(std::min<SInt64>(SInt64(mChannelCount) + mPadChannels, INT32_MAX));
  // From here on the file counts as a raster EPS: the header scan no longer ends at "EndComments"
  // or "EndProlog" but goes on to the start of the data.
  mHasCue = true;
}

// ---------------------------------------------------------------------------

CEPSFImageFile::CEPSFImageFile(const CFileSpec& spec)
    : CImageFile(spec),
      mDatabaseOffset(0),
      mPreviewKind(kNoPreview),
      mDeletePreviewFile(false),
      mTIFFPreviewResolution(-1),
      mLengthOfBinaryData(0),
      mPhotoShopResourceCount(0),
      mHexTempFile(nullptr),
      mPSOffset(0),
      mPSLength(-1),
      mThumbnailOnly(false),
      mParseHeader(true),
      mTIFFPathsTaken(false),
      mCurrentList(-1) {
  // The size comes from the table itself, so a word added there is picked up without a change
  // here. The map leads from hash to table index: 19810, the hash of "For", leads to 0.
  const SInt32 n = SInt32(sizeof kKeywordTable / sizeof kKeywordTable[0]);
  for (SInt32 code = 0; code < n; ++code)
    mKeywords[HashFunc::hash(kKeywordTable[code], SInt32(std::strlen(kKeywordTable[code])))] = code;
}

// Temporary files are closed before their names are removed. The destructor covers files left by
// an unfinished read as well, since the handle and the path are tested separately.
CEPSFImageFile::~CEPSFImageFile() {
  if (mHexTempFile) {
    std::fclose(mHexTempFile);
    mHexTempFile = nullptr;
  }
  if (!mHexTempPath.empty()) {
    std::remove(mHexTempPath.c_str());
    mHexTempPath.clear();
  }
  for (CPath* path : mClippingPaths) {
    // An exception that left a destructor would end the program, so a failing release is logged
    // and the remaining paths are still released. Slots emptied by ReleaseClippingPath are null
    // and are skipped.
    try {
      if (path) path->Release();
    } catch (const CException& e) {
      LOGPROC("CPath dtor failed. Error= \"%s\"", e.what());
    } catch (...) {
      LOGPROC("CPath dtor failed. Exception unspecified");
    }
  }
  mClippingPaths.clear();
  DropPreviewEngine();
  if (mHiResTempFile) std::fclose(mHiResTempFile);
  if (!mHiResTempPath.empty()) std::remove(mHiResTempPath.c_str());
}

// The engine goes first and its file second, so the file is not removed while the engine still
// exists. Clearing the flag keeps a second call from removing a file that has since taken the same
// name.
void CEPSFImageFile::DropPreviewEngine() {
  mPreviewEngine.reset();
  if (mDeletePreviewFile) {
    std::string path;
    if (tbfiles::SpecToPath(mPreviewFile, &path) == noErr) std::remove(path.c_str());
    mDeletePreviewFile = false;
  }
}

// ---- Getters ----

bool CEPSFImageFile::IsPhotoshopEPSF() const {
  // Before a header has been read there is no state, and the answer is false. A false therefore
  // does not prove that the file came from another program.
  if (!mEPSHeaderState) {
    LOGPROC("Called when mEPSHeaderState == nil");
    return false;
  }
  return mEPSHeaderState->IsPhotoShopEPSF();
}

SInt32 CEPSFImageFile::GetVersion() const {
  if (!mEPSHeaderState) {
    LOGPROC("Called when mEPSHeaderState == nil");
    return -1;
  }
  // The version is packed as the whole part in the upper 16 bits and the fraction in the lower 16,
  // as ParseHeaderChunk builds it. "EPSF-3.0" gives 0x00030000, while -1 stands for no header
  // read.
  return mEPSHeaderState->GetVersion();
}

void CEPSFImageFile::GetBoundingBox(CRect& box) const {
  if (!mEPSHeaderState) {
    LOGPROC("Called when mEPSHeaderState == nil");
    box = CRect(0, 0, 0, 0);
    return;
  }
  const SInt32* b = mEPSHeaderState->mBoundingBox;
  // The comment gives left, bottom, right, top, while CRect takes its vertical value first in each
  // pair. The box "0 0 612 792" becomes CRect(0, 0, 792, 612). The values stay in PostScript
  // points and are not flipped to a top-down axis.
  box = CRect(b[1], b[0], b[3], b[2]);
}

void CEPSFImageFile::GetCropBox(CRect& box) const {
  if (!mEPSHeaderState) {
    box = CRect(0, 0, 0, 0);
    return;
  }
  const float* b = mEPSHeaderState->mCropBox;
  // The crop box and the crop marks box use the same change of order as the bounding box, but keep
  // the fractions of the file's numbers.
  box = CRect(b[1], b[0], b[3], b[2]);
}

void CEPSFImageFile::GetCropMarksBox(CRect& box) const {
  if (!mEPSHeaderState) {
    box = CRect(0, 0, 0, 0);
    return;
  }
  const float* b = mEPSHeaderState->mCropMarksBox;
  box = CRect(b[1], b[0], b[3], b[2]);
}

// These getters answer 0 before a header has been read, except for the hex file offset, which
// answers -1 because 0 is a possible offset.
SInt32 CEPSFImageFile::GetStateWidth() const { return mEPSHeaderState ? mEPSHeaderState->mWidth : 0; }
SInt32 CEPSFImageFile::GetStateDepth() const { return mEPSHeaderState ? mEPSHeaderState->mDepth : 0; }
SInt32 CEPSFImageFile::GetStateMode() const { return mEPSHeaderState ? mEPSHeaderState->mMode : 0; }
SInt32 CEPSFImageFile::GetStateChannelCount() const {
  return mEPSHeaderState ? mEPSHeaderState->mChannelCount : 0;
}
SInt32 CEPSFImageFile::GetStatePadChannels() const { return mEPSHeaderState ? mEPSHeaderState->mPadChannels : 0; }
SInt32 CEPSFImageFile::GetBlockSize() const { return mEPSHeaderState ? mEPSHeaderState->mBlockSize : 0; }
SInt32 CEPSFImageFile::GetDataEncoding() const { return mEPSHeaderState ? mEPSHeaderState->mDataEncoding : 0; }
SInt32 CEPSFImageFile::GetStateHexFileOffset() const {
  return mEPSHeaderState ? mEPSHeaderState->GetHexFileOffset() : -1;
}
// Being const does not stop this method from changing the state, because the state is reached
// through a pointer. Without a state the offset is dropped silently.
void CEPSFImageFile::SetStateHexFileOffset(SInt32 offset) const {
  if (mEPSHeaderState) mEPSHeaderState->SetHexFileOffset(offset);
}

// An index out of range empties s, so the caller never goes on with the text of an earlier call.
void CEPSFImageFile::GetIndexed(ListKind kind, SInt32 index, std::string& s) const {
  const auto& list = mLists[kind];
  if (index < 0 || index >= SInt32(list.size())) {
    s.clear();
    LOGPROC("zerobasedIndex(%d) out of range [0:%d]", int(index), int(list.size()));
    return;
  }
  s = list[size_t(index)];
}

// Remembers the list so that a following "%%+" line is added to it. The text of a line is kept as
// one entry and is not split: "%%DocumentFonts: Times-Roman Courier" followed by "%%+ Symbol"
// makes two entries.
void CEPSFImageFile::DocumentList(ListKind kind, const char* text) {
  mCurrentList = kind;
  mLists[kind].emplace_back(text);
}

// ---- Clipping paths ----

CPath* CEPSFImageFile::GetClippingPath(SInt32 index) const {
  // The path stays owned by this object, so the caller must not release it. A null is also the
  // answer for a slot whose path was handed over by ReleaseClippingPath.
  if (index < 0 || index >= SInt32(mClippingPaths.size())) return nullptr;
  return mClippingPaths[size_t(index)];
}

// The caller becomes the owner and must release the path. The slot is set to null rather than
// erased, so the other paths keep their index and the destructor does not release this one again.
CPath* CEPSFImageFile::ReleaseClippingPath(SInt32 index) const {
  if (index < 0 || index >= SInt32(mClippingPaths.size())) return nullptr;
  CPath* path = mClippingPaths[size_t(index)];
  mClippingPaths[size_t(index)] = nullptr;
  return path;
}

// The result is 0 in every case, so success shows only in name, which stays empty when there is no
// such resource. Path names are the names of the resources numbered from 2000: index 3 asks for
// resource 2003.
SInt32 CEPSFImageFile::GetClippingPathName(SInt32 index, std::string& name) const {
  name.clear();
  if (index < 0 || index > 998) return 0;
  const SInt16 id = SInt16(2000 + index);
  if (ResourceExists(id)) GetResourceName(id, name);
  return 0;
}

// ---- Raster of the base reader ----

void CEPSFImageFile::ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) const {
  // This reader delivers zero bytes instead of picture data. The sizes are multiplied as size_t,
  // because a large request could overflow 32 bits.
  if (buffer && bottom > top && rowBytes > 0) std::memset(buffer, 0, size_t(rowBytes) * size_t(bottom - top));
}

void CEPSFImageFile::ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                               SInt32 lastPlane) const {
  // The rows run up to but not including bottom, while lastPlane is included. Sixteen bytes a row,
  // rows 0 to 10 and planes 0 to 2 clear 16 * 10 * 3 = 480 bytes, so the buffer must hold the
  // planes one after another.
  if (buffer && bottom > top && rowBytes > 0 && lastPlane >= firstPlane)
    std::memset(buffer, 0, size_t(rowBytes) * size_t(bottom - top) * size_t(lastPlane - firstPlane + 1));
}

// ---- Detection helper ----

bool CEPSFImageFile::IsPhotoshopEPSF(const CFileSpec& spec) {
  // Works without an open image object and looks at no more than the first chunk of the PostScript
  // section. A file that cannot be opened or read gives false instead of an exception.
  try {
    LFileStream stream(spec, LStream::kBigEndian);
    stream.Open(fsRdPerm);
    const SInt32 length = stream.GetLength();
    SInt32 offset = 0;
    if (length >= 8) {
      unsigned char head[8];
      stream.ReadData(head, 8);
      if (std::memcmp(head, kDOSSignature, 4) == 0) {
        const UInt32 o = LittleEndian32(head + 4);
        // The comparison is made unsigned, before the cast, so an offset above the 31-bit range is
        // refused instead of turning negative.
        if (o >= UInt32(length)) return false;
        offset = SInt32(o);
      }
    }
    const SInt32 n = std::min<SInt32>(kChunkSize, length - offset);
    if (n <= 0) return false;
    std::vector<unsigned char> sample(static_cast<size_t>(n));
    stream.SetMarker(offset, LStream::kFromStart);
    stream.ReadData(sample.data(), n);
    // This is a plain search for the exact text with its single blank, stricter than the header
    // scan, which looks for the separate words "Adobe" and "Photoshop" in the creator comment.
    return Find(sample.data(), sample.data() + n, "%%Creator: Adobe Photoshop") != nullptr;
  } catch (const CException& e) {
    LOGPROC(" \"%s\". error = %d", e.what(), int(e.error()));
  } catch (...) {
    LOGPROC(" unspecified exception");
  }
  return false;
}

// ---- The header scan ----

void CEPSFImageFile::ReadHeader(SPixelInfo& info) {
  // Every full scan starts from a fresh state, so that a file opened again
  // reads the same description.
  if (mParseHeader || !mEPSHeaderState) {
    mEPSHeaderState = std::make_unique<EPSHeaderState>();
    mDataStartSignal.clear();
    mCueLabel.clear();
    mLineGoesOn = false;
    mTitle.clear();
    mCreationDate.clear();
    mICCProfile.clear();
    mPhotoShopResource.clear();
    mPhotoShopResourceCount = 0;
    for (auto& list : mLists) list.clear();
    mCurrentList = -1;
    mDatabaseOffset = 0;
    mLengthOfBinaryData = 0;
  }
  info.whiteIsZero = false;
  LStream& stream = *mStream;
  const SInt32 fileLength = stream.GetLength();
  const SInt32 first = std::min(kChunkSize, fileLength);
  // One byte is allotted even for an empty file, so the buffer is never empty. The size tests
  // below then refuse such a file.
  std::vector<unsigned char> head(static_cast<size_t>(std::max<SInt32>(first, 1)));
  stream.SetMarker(0, LStream::kFromStart);
  if (first > 0) stream.ReadData(head.data(), first);
  mPSOffset = 0;
  // A length of -1 means that no binary header limits the section. RasterCueFollows and
  // ReadTrailerBoundingBox then take the end of the file as its end.
  mPSLength = -1;

  SInt32 left = 0;
  if (first >= 4 && std::memcmp(head.data(), kDOSSignature, 4) == 0) {
    // The last field used below lies in bytes 24 to 27, so a shorter file cannot hold the binary
    // header.
    if (first < 28) throw CLoggingException("ReadHeader", "This is not an EPS file");
    const UInt32 psOffset = LittleEndian32(&head[4]);
    const UInt32 psLength = LittleEndian32(&head[8]);
    const UInt32 tiffOffset = LittleEndian32(&head[20]);
    const UInt32 tiffLength = LittleEndian32(&head[24]);
    if (psOffset > UInt32(fileLength)) throw CLoggingException("ReadHeader", "This is not an EPS file");
    mPSOffset = SInt32(psOffset);
    // A section said to run past the end of the file ends with the file.
    mPSLength = SInt32(std::min<UInt32>(psLength, UInt32(fileLength) - psOffset));
    // A TIFF offset or length of 0 means the file has no TIFF preview.
    if (tiffOffset != 0 && tiffLength != 0) {
      // The length is compared with what remains after the offset, as the sum of the two could
      // wrap around in 32 bits. The first test makes sure that the subtraction does not go below
      // zero.
      if (tiffOffset < UInt32(fileLength) && tiffLength <= UInt32(fileLength) - tiffOffset)
        ReadTIFFPreview(SInt32(tiffOffset), SInt32(tiffLength));
      else
        LOGPROC("TIFF preview outside the file");
    }
    left = mPSLength;
    // The marker is set after the preview has been read, so the scan begins at the PostScript
    // section wherever the preview reader left it.
    stream.SetMarker(mPSOffset, LStream::kFromStart);
  } else if (first >= 2 && head[0] == '%' && head[1] == '!') {
    left = fileLength;
    stream.SetMarker(0, LStream::kFromStart);
  } else {
    throw CLoggingException("ReadHeader", "This is not an EPS file");
  }

  // Without a header scan the work ends here: the sections are located and a preview may have been
  // read, but info gets no pixel description.
  if (!mParseHeader) return;

  EPSHeaderState& state = *mEPSHeaderState;
  bool finished = false;
  std::vector<unsigned char> chunk(static_cast<size_t>(kChunkSize));
  // left counts the bytes of the section not yet used up. ParseHeaderChunk may use fewer bytes
  // than it was given, and the marker is then set back, so that a line cut by the chunk end is
  // seen whole at the start of the next chunk.
  while (left > 0) {
    const SInt32 position = stream.GetMarker();
    const SInt32 n = std::min(kChunkSize, left);
    stream.ReadData(chunk.data(), n);
    const unsigned char* start = chunk.data();
    SInt32 skipped = 0;
    // Bytes before "%!PS" are skipped. A chunk without it is passed over whole, and the marker
    // already stands behind that chunk, so it need not be moved.
    if (!state.HeaderFound() && chunk[0] != '%') {
      const unsigned char* hit = Find(start, start + n, "%!PS");
      if (hit == nullptr) {
        left -= n;
        continue;
      }
      skipped = SInt32(hit - start);
    }
    const unsigned char* cursor = start + skipped;
    SInt32 length = n - skipped;
    const bool lastChunk = n == left;
    // With the chunk's start and its file position, RasterCueFollows can turn a pointer into the
    // chunk into a position in the file.
    mChunkStart = start;
    mChunkPosition = position;
    const bool done = ParseHeaderChunk(info, cursor, length, lastChunk);
    SInt32 consumed = skipped + length;
    if (done) {
      finished = true;
      // This is a position in the whole file, not in the section. For a file whose scan ended at
      // its label it is where the raster data begin.
      mDatabaseOffset = position + consumed;
      break;
    }
    if (consumed <= 0) {
      // Nothing could be taken from what is left: the data ran out.
      if (lastChunk) break;
      // Passing over the whole chunk keeps the loop moving, which would otherwise read the same
      // bytes again without end.
      consumed = n;
    }
    left -= consumed;
    stream.SetMarker(position + consumed, LStream::kFromStart);
  }

  // A file is a raster EPS when its header describes the raster with an
  // "ImageData" cue, whoever made it: the image editor names itself as the
  // creator, this system's own writer names the computer's owner, or no
  // one.
  const bool photoshop = state.HasCue();
  if (finished) {
    // A label line ended by CR LF: the data start after the line feed, as a
    // PostScript interpreter reading the label token takes the pair as one
    // line end.
    if (photoshop && state.GetPhase() == EPSHeaderState::kFinishedAtLabel && state.mLabelEndedInCR &&
        mDatabaseOffset < fileLength) {
      unsigned char next = 0;
      stream.SetMarker(mDatabaseOffset, LStream::kFromStart);
      stream.ReadData(&next, 1);
      if (next == '\n') ++mDatabaseOffset;
    }
    SetPixelDescription(info);
  } else if (photoshop) {
    // The cue promises raster data, but its start was never found: reading
    // from anywhere else would only give noise.
    throw CLoggingException("ReadHeader", "the raster data of the ImageData cue has no start");
  } else {
    // No comment ended the header: an EPS file needs only its bounding box,
    // and many have no "%%EndProlog".  The scan read the whole file, so the
    // file is described by what it found, as one whose header ended.
    SetPixelDescription(info);
  }

  if (photoshop && finished) {
    // An encoding of 2 means hex digits. The decoding needs the mode, width and height, so it has
    // to follow SetPixelDescription.
    if (state.mDataEncoding == 2) BuildHexEncodingBinary();
    if (HasTIFFPreview() && mTIFFPreviewResolution > 0) {
      // Brings the paths from the resolution of the preview to that of the image. An image of 300
      // dpi with a preview of 72 scales them by about 4.17, and equal resolutions need no scaling.
      const double ratio = dpi() / mTIFFPreviewResolution;
      if (ratio != 1)
        for (CPath* path : mClippingPaths)
          if (path) path->Scale(ratio, ratio);
    }
  }
  // The walk registers the resources, and ReadClippingPathResources looks them up by number, so
  // the order matters.
  WalkPhotoshopResources();
  if (!HasTIFFPreview()) ReadClippingPathResources();
}

// Describes the image in one of two ways. With a cue, the layout comes from the cue's numbers.
// Without one, the file is described as a grey image of one pixel per point of its bounding box at
// 72 dpi.
void CEPSFImageFile::SetPixelDescription(SPixelInfo& info) {
  const EPSHeaderState& state = *mEPSHeaderState;
  info.dpi = 72;
  info.loPlane = 0;
  info.planeBytes = 1;
  if (state.HasCue()) {
    const SInt32 w = state.mWidth;
    const SInt32 h = state.mHeight;
    const SInt32 depth = state.mDepth;
    if (state.BoundingBoxWidth() > 0) {
      // The box is in points, 72 to the inch: 1200 pixels across 288 points make 72 * 1200 / 288 =
      // 300 dpi. A result below 1 or from a million up is ignored, and 72 stays.
      const double r = 72.0 * double(w) / double(state.BoundingBoxWidth());
      if (r >= 1 && r < 1000000) info.dpi = r;
    }
    info.bounds = CRect(0, 0, h, w);
    SInt32 planes = 1;
    switch (state.mMode) {
      case kEPSBitmapOrGrey:
        info.mode = depth == 1 ? kImageModeBitmap : kImageModeGrayScale;
        planes = 1;
        break;
      case kEPSLab:
        info.mode = kImageModeLabColor;
        planes = 3;
        break;
      case kEPSRGB:
        info.mode = kImageModeRGBColor;
        planes = 3;
        break;
      case kEPSCMYK:
        info.mode = kImageModeCMYKColor;
        info.whiteIsZero = true;
        planes = 4;
        break;
      default: throw CLoggingException("ReadHeader", "No matching mode in thie EPSF file for image engine");
    }
    info.hiPlane = planes - 1;
    const SInt32 lineBytes = SInt32((SInt64(w) * depth + 7) / 8);
    // A block size of 1 means that the samples of one pixel stand next to each other. With other
    // sizes the planes are laid out one after another.
    const bool interleaved = state.mBlockSize == 1 && planes > 1;
    info.colBytes = interleaved ? planes : 1;
    // Rows are rounded up to a multiple of 16 bytes. A width of 100 at 8 bits with three
    // interleaved planes needs 300 bytes and gets 304, while a 1-bit row of the same width needs
    // 13 and gets 16.
    const SInt64 rowBytes = ((SInt64(w) * info.colBytes * depth + 7) / 8 + 15) & ~SInt64(15);
    // The product is formed in 64 bits, and the limit ensures that the row and plane sizes below
    // fit into 32 bits when they are cast.
    if (rowBytes * h * planes > 0x7FFFFFF0)
      throw CLoggingException("ReadHeader", "image of %d x %d pixels too large", int(w), int(h));
    info.rowBytes = SInt32(rowBytes);
    // This is the step from one plane to the next: one byte when interleaved, otherwise a whole
    // plane. A planar image of 100 x 50 at 8 bits has rows of 112 bytes and a step of 5600.
    info.planeBytes = interleaved ? 1 : SInt32(rowBytes * h);
    (void)lineBytes;
  } else {
    // A box deferred to the trailer ("(atend)") is read from there.
    if (state.BoundingBoxWidth() < 1 || state.BoundingBoxHeight() < 1) ReadTrailerBoundingBox();
    const SInt32 w = state.BoundingBoxWidth();
    const SInt32 h = state.BoundingBoxHeight();
    // Without a box there is no picture to describe: the file is refused
    // rather than opened as an image of the size it was given.
    if (w < 1 || h < 1 || w > 1000000 || h > 1000000)
      throw CLoggingException("ReadHeader", "no usable bounding box (%d x %d points)", int(w), int(h));
    info.bounds = CRect(0, 0, h, w);
    info.hiPlane = 0;
    info.colBytes = 1;
    info.mode = kImageModeGrayScale;
    info.rowBytes = SInt32((SInt64(w) + 15) & ~SInt64(15));
    info.planeBytes = SInt32(SInt64(info.rowBytes) * h);
  }
  CPixelInfo::Initialize(info);
  // The base class may hold other sizes than the ones asked for. The comparison catches this
  // before anything is built on them.
  if (CPixelInfo::width() != info.width() || CPixelInfo::height() != info.height())
    throw CLoggingException("ReadHeader", "pixel description refused");
  // The caller gets the description as the base class keeps it, so both sides work with the same
  // values.
  info = mInfo;
  // Scales the unit square to the image size, the usual way to place an image in PostScript.
  SetMatrix(CMatrix(double(width()), 0, 0, double(height()), 0, 0));
  if (!mICCProfile.empty()) {
    // A profile that gives no transform is passed over, and the image opens without one.
    ColorTransform* t = MakeCMM(mICCProfile.data(), SInt32(mICCProfile.size()), mode());
    if (t) SetCMM(t);
  }
}

// Looks ahead for an "ImageData" comment among the comment lines that follow directly.
// GetDCSComment asks this before it ends the scan at "EndComments" or "EndProlog", because a cue
// may come after either. The first line that does not begin with '%' ends the search.
bool CEPSFImageFile::RasterCueFollows(const unsigned char* from) const {
  if (mChunkStart == nullptr || from < mChunkStart) return false;
  LStream& stream = *mStream;
  // The look-ahead moves the marker of the stream that ReadHeader is scanning, so the position is
  // saved here and restored on return.
  LStreamMarkSaver saver(&stream);
  const SInt64 fileLength = stream.GetLength();
  const SInt64 end = mPSLength < 0 ? fileLength : std::min<SInt64>(SInt64(mPSOffset) + mPSLength, fileLength);
  // Turns the pointer into a file position: with the chunk read from 4096 and from 100 bytes into
  // it, the search begins at 4196. The look-ahead can thus go on past the end of the chunk.
  SInt64 at = SInt64(mChunkPosition) + (from - mChunkStart);
  // The bytes from `from` on, read a piece at a time.
  std::vector<unsigned char> piece(static_cast<size_t>(kChunkSize));
  SInt32 n = 0, i = 0;
  // Answers false when the section is used up and otherwise delivers the next byte, reading a new
  // piece when the current one is spent.
  auto next = [&](unsigned char& c) {
    if (i == n) {
      if (at >= end) return false;
      n = SInt32(std::min<SInt64>(kChunkSize, end - at));
      stream.SetMarker(SInt32(at), LStream::kFromStart);
      stream.ReadData(piece.data(), n);
      at += n;
      i = 0;
    }
    c = piece[size_t(i++)];
    return true;
  };
  static const char kCue[] = "ImageData";
  constexpr size_t kCueLength = sizeof kCue - 1;
  unsigned char c = 0;
  while (next(c)) {
    if (c == '\r' || c == '\n') continue;  // a blank line, or the LF of a CR LF pair
    if (c != '%') return false;            // a line of PostScript: the comments have ended
    // The keyword after one or two '%', ended as the header scan ends it.
    bool more = next(c);
    if (more && c == '%') more = next(c);
    size_t k = 0;
    while (more && k < kCueLength && c == static_cast<unsigned char>(kCue[k])) {
      ++k;
      more = next(c);
    }
    // The word must end here, so "%ImageData: 100" matches at the colon but "%ImageDataX" does
    // not. The end of the section also counts as an end of the word.
    if (k == kCueLength && (!more || std::isspace(c) || (std::ispunct(c) && c != '_' && c != '+'))) return true;
    while (more && c != '\r' && c != '\n') more = next(c);
    if (!more) return false;
  }
  return false;
}

// SetPixelDescription calls this when the header's box has no area. If no complete box is found,
// the stored one is left alone and the caller then refuses the file.
void CEPSFImageFile::ReadTrailerBoundingBox() {
  // The last "%%BoundingBox:" comment of the PostScript section's last
  // chunk: where a header's "(atend)" box is given.
  LStream& stream = *mStream;
  LStreamMarkSaver saver(&stream);
  const SInt32 fileLength = stream.GetLength();
  const SInt32 start = std::clamp<SInt32>(mPSOffset, 0, fileLength);
  const SInt32 end = mPSLength < 0 ? fileLength : SInt32(std::min<SInt64>(SInt64(start) + mPSLength, fileLength));
  const SInt32 n = std::min(kChunkSize, end - start);
  if (n <= 0) return;
  std::vector<unsigned char> tail(static_cast<size_t>(n));
  stream.SetMarker(end - n, LStream::kFromStart);
  stream.ReadData(tail.data(), n);
  static const char kKey[] = "%%BoundingBox:";
  const unsigned char* last = nullptr;
  // Going on one byte after each hit finds the later ones too, and last keeps the final one.
  for (const unsigned char* p = tail.data(); (p = Find(p, tail.data() + n, kKey)) != nullptr; ++p) last = p;
  if (last == nullptr) return;
  const unsigned char* text = last + sizeof kKey - 1;
  const unsigned char* lineEnd = LineEnd(text, tail.data() + n);
  // The copy gives ScanIntegers the closing null that the file bytes lack, and the limit of 120
  // characters bounds a line without an end.
  const std::string line(text, std::min<const unsigned char*>(lineEnd, text + 120));
  SInt32 values[4];
  // All four numbers must be there, otherwise the box stays as it was. This also covers a last
  // comment that itself says "(atend)".
  if (ScanIntegers(line.c_str(), values, 4) != 4) return;
  EPSHeaderState& state = *mEPSHeaderState;
  for (SInt32 i = 0; i < 4; ++i) state.mBoundingBox[i] = values[i];
}

// Goes through the decoded resource block and registers its entries with NewResource. A wrong
// signature, or an entry that runs past the block, makes the whole header fail.
void CEPSFImageFile::WalkPhotoshopResources() {
  if (mPhotoShopResource.empty()) return;
  const SInt32 count = std::min<SInt32>(mPhotoShopResourceCount, SInt32(mPhotoShopResource.size()));
  const unsigned char* p = mPhotoShopResource.data();
  SInt32 walked = 0;
  while (walked < count) {
    // Signature, id, name length, padded name, size, padded data.
    auto need = [&](SInt64 n) {
      // Called before the bytes in question are touched. The sum is formed in 64 bits, since an
      // entry may claim almost 4 GB.
      if (SInt64(walked) + n > count) throw CLoggingException("ReadHeader", "bad resource");
    };
    need(7);
    if (std::memcmp(p + walked, "8BIM", 4) != 0) throw CLoggingException("ReadHeader", "bad resource");
    const SInt16 id = SInt16((UInt32(p[walked + 4]) << 8) | p[walked + 5]);
    const SInt32 nameLength = p[walked + 6];
    // The length byte and the name together take an even number of bytes, so the name field is
    // odd: a name of 4 takes 5, a name of 5 takes 5, and an empty name takes 1.
    const SInt32 paddedName = nameLength | 1;
    need(7 + SInt64(paddedName) + 4);
    const std::string name(reinterpret_cast<const char*>(p + walked + 7), size_t(nameLength));
    const unsigned char* s = p + walked + 7 + paddedName;
    const UInt32 size = (UInt32(s[0]) << 24) | (UInt32(s[1]) << 16) | (UInt32(s[2]) << 8) | UInt32(s[3]);
    // The data are padded to an even size as well, so 5 bytes take 6. The padding is stepped over
    // but not stored.
    const SInt64 padded = (SInt64(size) + 1) & ~SInt64(1);
    need(11 + SInt64(paddedName) + padded);
    // The first resource with a given number wins, and later ones with the same number are
    // skipped, as are those without data.
    if (padded > 0 && !ResourceExists(id)) {
      char* data = reinterpret_cast<char*>(mem::alloc(SInt32(size)));
      std::memcpy(data, s + 4, size);
      NewResource(id, name, SInt32(size), data, false);
    }
    // The 11 fixed bytes are 4 for the signature, 2 for the id, 1 for the name length and 4 for
    // the size. An entry without a name and with 10 data bytes moves on by 11 + 1 + 10 = 22.
    walked += SInt32(11 + paddedName + padded);
  }
}

void CEPSFImageFile::ReadClippingPathResources() {
  if (mTIFFPathsTaken) return;
  for (CPath* path : mClippingPaths)
    if (path) path->Release();
  // The paths of an earlier read were released just above. Clearing the list keeps those pointers
  // from being used or released again.
  mClippingPaths.clear();
  for (SInt32 id = 2000; id <= 2999; ++id) {
    // The first missing number ends the search: with resources 2000, 2001 and 2003 there are two
    // paths.
    if (!ResourceExists(SInt16(id))) break;
    SInt32 size = 0;
    char* data = GetResource(UInt32(id), size);
    CPath* path = new CPath();
    // The path is not in the list yet, so nobody else would release it if reading fails. The
    // resource data must be freed on both ways out.
    try {
      path->ReadPShopPath(reinterpret_cast<const unsigned char*>(data), size, width(), height());
    } catch (...) {
      mem::free(data);
      path->Release();
      throw;
    }
    mem::free(data);
    mClippingPaths.push_back(path);
  }
}

// On entry cursor and length give the bytes to scan. On return cursor stands behind the last byte
// used, and length is the number used. The answer is true when the header has ended. What must
// survive from one chunk to the next is kept in members, above all the phase, so a comment or line
// cut by the chunk end can be taken up again.
bool CEPSFImageFile::ParseHeaderChunk(SPixelInfo&, const unsigned char*& cursor, SInt32& length, bool lastChunk) {
  EPSHeaderState& state = *mEPSHeaderState;
  const unsigned char* const start = cursor;
  const unsigned char* const end = cursor + length;
  const unsigned char* p = start;
  mChunkEnd = end;
  bool finished = false;

  if (!state.HeaderFound()) {
    const unsigned char* hit = Find(p, end, "%!PS");
    if (hit == nullptr) {
      // length stays as it was, so the caller counts the whole chunk as used.
      cursor = end;
      return false;
    }
    state.SetHeaderFound(true);
    p = hit + 4;
    const unsigned char* lineEnd = LineEnd(p, end);
    const unsigned char* epsf = Find(p, lineEnd, "EPSF");
    if (epsf) {
      SInt32 whole = 0, fraction = 0;
      bool inFraction = false;
      // Reads the version behind "EPSF" on the first line. The digits before the point go to whole
      // and those after it to fraction, so "-3.1" gives 3 and 1, packed as 0x00030001.
      for (const unsigned char* q = epsf + 4; q < lineEnd; ++q) {
        if (*q == '.') {
          inFraction = true;
        } else if (*q >= '0' && *q <= '9') {
          SInt32& v = inFraction ? fraction : whole;
          // The limit keeps both parts within 15 bits, so the fraction cannot run into the whole
          // part when they are packed.
          v = std::min<SInt32>(v * 10 + (*q - '0'), 0x7FFF);
        }
      }
      state.SetVersion(SInt32(UInt32(whole) << 16) | fraction);
    }
    p = lineEnd < end ? lineEnd + 1 : end;
  }

  while (p < end && !finished) {
    switch (state.GetPhase()) {
      case EPSHeaderState::kComments:
      case EPSHeaderState::kImageDataCue: {
        if (AwaitingDataStartLine()) {
          // After a cue without a "BeginBinary" comment the data start after
          // the line that holds the cue's label alone, where a PostScript
          // interpreter calls the procedure that reads them.  The scan goes
          // line by line; a line cut by the chunk end is read whole with the
          // next chunk, unless it is longer than a chunk.
          if (*p == '\r' || *p == '\n') {
            ++p;
            mLineGoesOn = false;
            break;
          }
          const unsigned char* lineEnd = LineEnd(p, end);
          // A line that already begins the chunk cannot be made longer by reading again, so it is
          // taken in pieces. Otherwise the scan would stand still.
          if (lineEnd == end && !lastChunk && p != start) {
            cursor = p;
            length = SInt32(p - start);
            return false;
          }
          // Tells a line's beginning from the later piece of an overlong line. Only a whole line
          // may count as the label, or the tail of a long one could be mistaken for the start of
          // the data.
          const bool wholeLine = !mLineGoesOn;
          mLineGoesOn = lineEnd == end && !lastChunk;
          if (*p != '%') {
            if (wholeLine && IsDataStartLine(p, lineEnd)) {
              // ReadHeader uses this to step over the line feed of a CR LF pair, which may lie in
              // a chunk not yet read.
              state.mLabelEndedInCR = lineEnd < end && *lineEnd == '\r';
              p = lineEnd < end ? lineEnd + 1 : end;
              state.SetPhase(EPSHeaderState::kFinishedAtLabel);
              break;
            }
            // A line of PostScript: a comment later in it is still read.
            p = std::find(p, lineEnd, static_cast<unsigned char>('%'));
            if (p == lineEnd) {
              p = lineEnd < end ? lineEnd + 1 : end;
              break;
            }
          }
        } else {
          while (p < end && *p != '%') ++p;
          if (p >= end) break;
        }
        const unsigned char* commentStart = p;
        ++p;
        // A second '%' is optional, so "%ImageData:" and "%%BoundingBox:" are both read as
        // keywords.
        if (p < end && *p == '%') ++p;
        char keyword[kKeywordBuffer + 1];
        SInt32 k = 0;
        bool ended = false;
        unsigned char endChar = 0;
        while (p < end) {
          const unsigned char c = *p;
          // White space and punctuation end a keyword, but '_' and '+' belong to it:
          // "AI3_Cropmarks" needs the first, and the continuation comment "%%+" the second.
          if (std::isspace(c) || (std::ispunct(c) && c != '_' && c != '+')) {
            ended = true;
            endChar = c;
            ++p;
            break;
          }
          if (k == kKeywordBuffer) throw CLoggingException("ParseHeaderChunk", "localbuffer overflow [0]");
          keyword[k++] = char(c);
          ++p;
        }
        if (!ended) {
          if (lastChunk) {
            p = end;
          } else {
            p = commentStart;  // the comment is read again with the next chunk
            cursor = p;
            length = SInt32(p - start);
            return false;
          }
          break;
        }
        const SInt32 h = HashFunc::hash(keyword, k);
        // When the keyword was ended by a line end, the comment has no text. The empty range keeps
        // GetDCSComment from taking the next line as the text.
        GetDCSComment(p, (endChar == '\r' || endChar == '\n') ? p : end, h);
        break;
      }
      case EPSHeaderState::kResourceData:
      case EPSHeaderState::kICCProfileData:
      case EPSHeaderState::kDataStartLabel: {
        const bool label = state.GetPhase() == EPSHeaderState::kDataStartLabel;
        if (label) {
          while (p < end && (*p == '\r' || *p == '\n')) ++p;
          if (p >= end) break;
        }
        const unsigned char* lineEnd = LineEnd(p, end);
        if (lineEnd == end && !lastChunk && p != start && lineEnd != p) {
          // A line cut by the chunk end is read whole with the next chunk.
          cursor = p;
          length = SInt32(p - start);
          return false;
        }
        // Otherwise a line without its end (the data end, or a line longer
        // than a chunk) is taken as it is, so the scan always moves on.
        const char* line = reinterpret_cast<const char*>(p);
        const SInt32 lineLength = SInt32(lineEnd - p);
        const bool endedInCR = lineEnd < end && *lineEnd == '\r';
        p = lineEnd < end ? lineEnd + 1 : end;
        if (state.GetPhase() == EPSHeaderState::kResourceData) {
          ReadPShopResourceScanline(line, lineLength);
          // The phase returns to comments as soon as the declared number of bytes has been
          // decoded, without waiting for a closing comment.
          if (state.GetPSResourceMarker() >= mPhotoShopResourceCount) state.SetPhase(EPSHeaderState::kComments);
        } else if (state.GetPhase() == EPSHeaderState::kICCProfileData) {
          ReadICCScanline(line, lineLength);
        } else {
          // The line after "BeginBinary" ends the scan whatever it says, and a different label is
          // only logged. The raster data start behind it.
          MatchDataStartLabel(line, lineLength);
          state.mLabelEndedInCR = endedInCR;
          state.SetPhase(EPSHeaderState::kFinishedAtLabel);
        }
        break;
      }
      default: finished = true; break;
    }
    const SInt32 phase = state.GetPhase();
    if (phase == EPSHeaderState::kFinishedAtPreview || phase == EPSHeaderState::kFinishedAtProlog ||
        phase == EPSHeaderState::kFinishedAtLabel)
      finished = true;
  }
  cursor = p;
  length = SInt32(p - start);
  return finished;
}

// Takes the rest of the comment line as text, moves cursor behind the line and acts on the
// keyword's hash. cursor is moved before the switch because some of the handlers go on reading
// from the next line.
void CEPSFImageFile::GetDCSComment(const unsigned char*& cursor, const unsigned char* end, SInt32 hash) {
  char text[kCommentText + 1];
  SInt32 n = 0;
  const unsigned char* p = cursor;
  // The blanks between the keyword and its text are not part of the text.
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  while (p < end && *p != '\r' && *p != '\n') {
    // Longer text is cut at kCommentText characters, but the loop still runs to the line end, so
    // the remainder is not scanned as new input.
    if (n < kCommentText) text[n++] = char(*p);
    ++p;
  }
  if (p < end) ++p;  // the one CR or LF that ends the line
  text[n] = '\0';
  cursor = p;

  const auto it = mKeywords.find(hash);
  if (it == mKeywords.end()) return;
  EPSHeaderState& state = *mEPSHeaderState;
  switch (it->second) {
    case kFor: state.mFor = text; break;
    case kContinuation:
      if (mCurrentList >= 0) mLists[mCurrentList].emplace_back(text);
      break;
    case kPages: state.mPages = LeadingNumber(text); break;
    // The text is appended, so several title comments run together. ReadHeader empties the title
    // before a full scan.
    case kTitle: mTitle += text; break;
    case kCreator: {
      SInt32 hashes[8];
      const SInt32 count = epsfnamespace::TokeniseBuffer(hashes, 8, text, n);
      const SInt32 adobe = HashFunc::hash("Adobe", 5);
      const SInt32 photoshop = HashFunc::hash("Photoshop", 9);
      // The words may stand anywhere among the first eight. "Adobe Photoshop Version 7.0" sets
      // both flags, "Adobe Illustrator" only the first.
      for (SInt32 i = 0; i < count; ++i) {
        if (hashes[i] == adobe) state.SetIsAdobeEPSF(true);
        if (hashes[i] == photoshop) state.SetIsPhotoShopEPSF(true);
      }
      break;
    }
    case kCropBox:
    case kAI3Cropmarks: {
      const char* t = text;
      while (*t != '\0' && static_cast<unsigned char>(*t) < '!') ++t;
      float box[4] = {0, 0, 0, 0};
      // A box is taken over with all four numbers or not at all, so a damaged comment leaves the
      // earlier values in place.
      if (ScanFloats(t, box, 4) == 4)
        std::memcpy(it->second == kCropBox ? state.mCropBox : state.mCropMarksBox, box, sizeof box);
      else
        LOGPROC("failed");
      break;
    }
    case kEndProlog:
      // The header of a raster file goes on to its cue and data start.
      if (!state.IsPhotoShopEPSF() && !state.HasCue() && !RasterCueFollows(cursor))
        state.SetPhase(EPSHeaderState::kFinishedAtProlog);
      break;
    case kImageData:
      state.SetPhase(EPSHeaderState::kImageDataCue);
      ParseImageDataCue(text, n);
      // Back among the comments with a cue set, AwaitingDataStartLine begins to answer true if the
      // cue gave a label, and the scan then goes line by line.
      state.SetPhase(EPSHeaderState::kComments);
      break;
    case kEndComments:
      // The scan may stop early here only if a preview has been found. Otherwise it goes on, since
      // a "BeginPreview" comment can still follow.
      if (!state.IsPhotoShopEPSF() && !state.HasCue() && (mPreviewKind > kNoPreview || HasTIFFPreview()) &&
          !RasterCueFollows(cursor))
        state.SetPhase(EPSHeaderState::kFinishedAtPreview);
      break;
    case kBeginBinary:
      // The next line that is not empty is taken as the label, and the scan ends there.
      state.SetPhase(EPSHeaderState::kDataStartLabel);
      if (n > 0) UpdateLengthOfBinaryData(text);
      break;
    case kBoundingBox: {
      SInt32 values[4];
      const SInt32 got = ScanIntegers(text, values, 4);
      // With "(atend)" no number is read and the box keeps its values. SetPixelDescription then
      // looks in the trailer if a box is needed.
      for (SInt32 i = 0; i < got; ++i) state.mBoundingBox[i] = values[i];
      if (got < 4) SystemLog(LOG_ERR, "mEPSHeaderState bounding box scanning failed");
      break;
    }
    case kCreationDate: mCreationDate += text; break;
    // The handler is given the end of the chunk rather than end, which equals the start of the
    // text when the keyword stood alone on its line.
    case kAI7Thumbnail: GatherAI7Thumbnail(text, cursor, mChunkEnd); break;
    case kEndICCProfile: state.SetPhase(EPSHeaderState::kComments); break;
    case kLanguageLevel: state.mLanguageLevel = LeadingNumber(text); break;
    case kDocumentFonts: DocumentList(kFonts, text); break;
    case kDocumentNeededFonts: DocumentList(kNeededFonts, text); break;
    case kDocumentSuppliedFonts: DocumentList(kSuppliedFonts, text); break;
    case kDocumentCustomColors: DocumentList(kCustomColors, text); break;
    case kDocumentNeededFeatures: DocumentList(kNeededFeatures, text); break;
    case kDocumentNeededResources: DocumentList(kNeededResources, text); break;
    case kDocumentSuppliedFeatures: DocumentList(kSuppliedFeatures, text); break;
    case kDocumentSuppliedResources: DocumentList(kSuppliedResources, text); break;
    case kDocumentNeededFiles: DocumentList(kNeededFiles, text); break;
    case kDocumentSuppliedFiles: DocumentList(kSuppliedFiles, text); break;
    case kDocumentProcSets: DocumentList(kProcSets, text); break;
    case kDocumentNeededProcSets: DocumentList(kNeededProcSets, text); break;
    case kDocumentSuppliedProcSets: DocumentList(kSuppliedProcSets, text); break;
    case kBeginPhotoshop: {
      // A later block replaces an earlier one, so its bytes are stored from the start again.
      mPhotoShopResource.clear();
      mPhotoShopResourceCount = 0;
      state.ResetPSResourceMarker();
      state.SetPhase(EPSHeaderState::kResourceData);
      const SInt32 count = LeadingNumber(text);
      if (count > 0) {
        // Two hex digits a byte: a block larger than half the file cannot be there.
        if (count > mStream->GetLength() / 2)
          throw CLoggingException("ReadHeader", "resource block of %d bytes is larger than the file", int(count));
        // The block gets its full size at once, and the decoder writes into it by index. Bytes
        // that the file fails to deliver stay zero.
        mPhotoShopResource.assign(size_t(count), 0);
        mPhotoShopResourceCount = count;
      }
      break;
    }
    case kBeginICCProfile:
      mICCProfile.clear();
      state.SetPhase(EPSHeaderState::kICCProfileData);
      break;
    case kHiResBoundingBox: {
      float box[4] = {0, 0, 0, 0};
      const SInt32 got = ScanFloats(text, box, 4);
      for (SInt32 i = 0; i < got; ++i) state.mHiResBoundingBox[i] = box[i];
      if (got < 4) SystemLog(LOG_ERR, "mEPSHeaderState.mHiResBoundingBox failed");
      break;
    }
    case kBeginPreview: BeginPreview(text, cursor, mChunkEnd); break;
    case kEndPreview: state.SetPhase(EPSHeaderState::kFinishedAtPreview); break;
    default: break;
  }
}

// Reads seven numbers and a quoted label. From 100 50 8 3 0 1 2 "beginimage" it takes width 100,
// height 50, depth 8, mode 3, no pad channels, block size 1 and encoding 2. A cue with fewer or
// more numbers is refused.
void CEPSFImageFile::ParseImageDataCue(const char* text, SInt32 length) {
  SInt32 numbers[8];
  SInt32 count = 0;
  SInt64 value = 0;
  bool inNumber = false;
  bool inLabel = false;
  bool labelClosed = false;
  std::string label, fullLabel;
  for (SInt32 i = 0; i < length; ++i) {
    const char c = text[i];
    if (inLabel) {
      if (c == '"') {
        inLabel = false;
        labelClosed = true;
      } else {
        if (SInt32(label.size()) < kLabelSize) label += c;
        if (!labelClosed) fullLabel += c;
      }
      continue;
    }
    if (c >= '0' && c <= '9') {
      // Large numbers stop at the 32-bit maximum instead of wrapping around, so the range checks
      // below see them as too large.
      value = std::min<SInt64>(value * 10 + (c - '0'), 0x7FFFFFFF);
      inNumber = true;
      continue;
    }
    if (inNumber) {
      // A number is stored when the character behind it is reached. Eight places suffice, because
      // an eighth number already makes the count wrong.
      if (count < 8) numbers[count++] = SInt32(value);
      value = 0;
      inNumber = false;
    }
    if (c == '"') inLabel = true;
  }
  // The start signal is held to kLabelSize characters, also when several cues add to it. It serves
  // the comparison after "BeginBinary", while mCueLabel serves files without that comment.
  if (SInt32(mDataStartSignal.size()) < kLabelSize)
    mDataStartSignal += label.substr(0, size_t(kLabelSize) - mDataStartSignal.size());
  // The label in full, for a file whose data start is marked by no
  // "BeginBinary" comment; a label without its closing quote marks nothing.
  mCueLabel = labelClosed ? fullLabel : std::string();
  if (count != 7) throw CLoggingException("ParseImageDataCue", "didn't get all the numbers");
  // Nothing is derived from numbers that no image can have: such a cue is
  // refused as a bad header, before the state takes them.
  const SInt32 w = numbers[0], h = numbers[1], depth = numbers[2], pad = numbers[4], block = numbers[5];
  if (w < 1 || h < 1 || w > EPSHeaderState::kMaxSide || h > EPSHeaderState::kMaxSide)
    throw CLoggingException("ParseImageDataCue", "image size %d x %d not supported", int(w), int(h));
  if (depth != 1 && depth != 8)
    throw CLoggingException("ParseImageDataCue", "depth %d not supported", int(depth));
  // The numbers are read without a sign and so cannot be negative, which is why pad needs only an
  // upper limit.
  if (pad > EPSHeaderState::kMaxPadChannels || block < 1)
    throw CLoggingException("ParseImageDataCue", "%d pad channels and block size %d not supported", int(pad),
                            int(block));
  mEPSHeaderState->Reset(numbers);
}

// True between a cue with a label and the start of the data. A "BeginBinary" comment changes the
// phase, so the label line that follows it is handled by the other way.
bool CEPSFImageFile::AwaitingDataStartLine() const {
  const EPSHeaderState& state = *mEPSHeaderState;
  return state.HasCue() && state.GetPhase() == EPSHeaderState::kComments && !mCueLabel.empty();
}

bool CEPSFImageFile::IsDataStartLine(const unsigned char* line, const unsigned char* lineEnd) const {
  while (line < lineEnd && (*line == ' ' || *line == '\t')) ++line;
  while (lineEnd > line && (lineEnd[-1] == ' ' || lineEnd[-1] == '\t')) --lineEnd;
  // Blanks and tabs around the line were dropped above, and the rest must equal the label exactly.
  // With the label "beginimage", an indented "beginimage" matches but "beginimage exec" does not.
  if (size_t(lineEnd - line) != mCueLabel.size()) return false;
  return std::equal(line, lineEnd, mCueLabel.begin(),
                    [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
}

// Takes the first run of digits: "12345 bytes" gives 12345. Text without a digit leaves the
// earlier length as it is.
void CEPSFImageFile::UpdateLengthOfBinaryData(const char* text) {
  const char* p = text;
  while (*p != '\0' && !(*p >= '0' && *p <= '9')) ++p;
  if (*p == '\0') return;
  SInt64 v = 0;
  while (*p >= '0' && *p <= '9') v = std::min<SInt64>(v * 10 + (*p++ - '0'), 0x7FFFFFFF);
  mLengthOfBinaryData = SInt32(v);
}

void CEPSFImageFile::MatchDataStartLabel(const char* line, SInt32 length) {
  const std::string got(line, size_t(std::min<SInt32>(length, kKeywordBuffer)));
  if (got != mDataStartSignal)
    LOGPROC("mDataStartSignal(\"%s\") != tstring(\"%s\"", mDataStartSignal.c_str(), got.c_str());
}

void CEPSFImageFile::ReadPShopResourceScanline(const char* line, SInt32 length) {
  if (mPhotoShopResourceCount <= 0)
    throw CLoggingException("ReadPShopResourceScanline", "Called when no mPhotoShopResource");
  EPSHeaderState& state = *mEPSHeaderState;
  // A byte needs both digits on the same line, so a single digit left at the line end is dropped.
  // The text "% 3842494D" gives the four bytes of "8BIM".
  int high = -1;
  for (SInt32 i = 0; i < length; ++i) {
    const int v = HexValue(static_cast<unsigned char>(line[i]));
    if (v < 0) continue;
    if (high < 0) {
      high = v;
      continue;
    }
    // Only the declared count is stored, checked byte by byte.
    if (state.GetPSResourceMarker() >= mPhotoShopResourceCount) return;
    mPhotoShopResource[size_t(state.IncrementPhotoshopResourceMarker())] = static_cast<unsigned char>((high << 4) | v);
    high = -1;
  }
}

// The line is searched for the end marker before it is decoded, since the word "EndICCProfile"
// holds letters that are also hex digits and would add false bytes to the profile.
void CEPSFImageFile::ReadICCScanline(const char* line, SInt32 length) {
  // A "%%EndICCProfile" word ends the profile lines.
  for (SInt32 i = 0; i + 1 < length; ++i) {
    if (line[i] == '%' && line[i + 1] == '%') {
      SInt32 j = i + 2;
      while (j < length && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
      if (std::string(line + i + 2, size_t(j - i - 2)) == "EndICCProfile") {
        mEPSHeaderState->SetPhase(EPSHeaderState::kComments);
        return;
      }
    }
  }
  int high = -1;
  for (SInt32 i = 0; i < length; ++i) {
    const int v = HexValue(static_cast<unsigned char>(line[i]));
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      mICCProfile += char((high << 4) | v);
      high = -1;
    }
  }
}

// ---- Hex data ----

void CEPSFImageFile::BuildHexEncodingBinary() {
  // Decodes the raster once so that tiles can be read by position, which the hex text with its
  // line breaks does not allow. The file of an earlier read is removed first. When no file can be
  // made, the header still succeeds, and ReadLineInterleavedHexTile throws later.
  if (mHexTempFile) {
    std::fclose(mHexTempFile);
    mHexTempFile = nullptr;
  }
  if (!mHexTempPath.empty()) std::remove(mHexTempPath.c_str());
  mHexTempPath.clear();
  CFileSpec spec;
  try {
    CreateTempFile(spec);
  } catch (const CException&) {
    LOGPROC("Could not open a temporary file");
    return;
  }
  if (tbfiles::SpecToPath(spec, &mHexTempPath) != noErr) {
    LOGPROC("Could not open a temporary file");
    return;
  }
  // Opened for writing and reading, because the same handle serves the tiles afterwards.
  mHexTempFile = std::fopen(mHexTempPath.c_str(), "w+b");
  if (mHexTempFile == nullptr) {
    switch (errno) {
      case EBADF: LOGPROC("EBADF not a valid open file descriptor"); break;
      case EACCES: LOGPROC("EACCES error for temporary file"); break;
      case EINVAL: LOGPROC("invalid mode argument for temporary file"); break;
      case EMFILE: LOGPROC("EMFILE error for temporary file"); break;
      default: LOGPROC("Could not open a temporary file"); break;
    }
    std::remove(mHexTempPath.c_str());
    mHexTempPath.clear();
    return;
  }
  const EPSHeaderState& state = *mEPSHeaderState;
  // The number of bytes the picture needs: 100 x 50 with three channels makes 15000, and as a
  // bitmap 50 * 13 = 650. Stopping there matters, because the letters a to f in the PostScript
  // code behind the data would be decoded too.
  const SInt64 budget = mode() == kImageModeBitmap
                            ? SInt64(height()) * ((SInt64(width()) + 7) / 8)
                            : SInt64(width()) * height() * state.mChannelCount;
  LStreamMarkSaver saver(mStream);
  const SInt32 fileLength = mStream->GetLength();
  mStream->SetMarker(mDatabaseOffset, LStream::kFromStart);
  SInt32 left = fileLength - mDatabaseOffset;
  SInt64 made = 0;
  unsigned char in[1024];
  unsigned char out[1024];
  SInt32 held = 0;
  // Kept outside the loop, so a byte whose two digits fall into different blocks is still put
  // together.
  int high = -1;
  bool writeFailed = false;
  while (left > 0 && made < budget && !writeFailed) {
    const SInt32 n = std::min<SInt32>(left, 1024);
    mStream->ReadData(in, n);
    left -= n;
    for (SInt32 i = 0; i < n && made < budget; ++i) {
      const int v = HexValue(in[i]);
      if (v < 0) continue;
      if (high < 0) {
        high = v;
        continue;
      }
      out[held++] = static_cast<unsigned char>((high << 4) | v);
      high = -1;
      ++made;
      if (held == 1024) {
        if (std::fwrite(out, 1, 1024, mHexTempFile) != 1024) writeFailed = true;
        held = 0;
      }
    }
  }
  if (held > 0 && std::fwrite(out, 1, size_t(held), mHexTempFile) != size_t(held)) writeFailed = true;
  // The C library asks for a flush or a seek between writing and reading on one handle. Both are
  // done here, before the first tile is read.
  std::fflush(mHexTempFile);
  std::rewind(mHexTempFile);
  if (writeFailed) LOGPROC("could not write the temporary file");
}

// Copies rows from the decoded file, where a row holds the line of the first channel, then that of
// the second, and so on. At 8 bits, width 100 and three channels a row takes 300 bytes, so a tile
// with its top at 10 begins at byte 3000.
void CEPSFImageFile::ReadLineInterleavedHexTile(CTile* tile) const {
  if (mHexTempFile == nullptr) {
    LOGPROC("no temp file to write out to reading file \"%s\".", mHexTempPath.c_str());
    throw CLoggingException("ReadLineInterleavedHexTile", "No temporary output file to write out to");
  }
  const SInt64 lineBytes = (SInt64(width()) * depth() + 7) / 8;
  const SInt64 fileRow = SInt64(mEPSHeaderState->mChannelCount) * lineBytes;
  if (fileRow <= 0) throw CLoggingException("ReadLineInterleavedHexTile", "no rows in the file");
  std::vector<unsigned char> row(static_cast<size_t>(fileRow));
  const SInt32 top = tolong(tile->bounds().top);
  const SInt32 rows = tile->height();
  unsigned char* buffer = tile->buffer();
  // The row size counts pad channels, so they are stepped over, but the copy stops at the planes
  // of the image.
  const SInt32 filePlanes = std::min(planes(), mEPSHeaderState->mChannelCount);
  if (::fseeko(mHexTempFile, off_t(SInt64(top) * fileRow), SEEK_SET) != 0)
    throw CLoggingException("ReadLineInterleavedHexTile", "cannot seek in the temporary file");
  for (SInt32 y = 0; y < rows; ++y) {
    const size_t got = std::fread(row.data(), 1, row.size(), mHexTempFile);
    // Rows beyond the decoded data read as zero bytes.
    if (got < row.size()) std::memset(row.data() + got, 0, row.size() - got);
    unsigned char* out = buffer + SInt64(y) * tile->rowBytes();
    if (tile->depth() == 1) {
      // Bitmaps are copied as packed bits, and the smaller of the two row sizes keeps the copy
      // within both buffers.
      std::memcpy(out, row.data(), size_t(std::min<SInt64>(lineBytes, tile->rowBytes())));
      continue;
    }
    const SInt32 tilePlanes = std::min(tile->planes(), filePlanes);
    const SInt32 cols = SInt32(std::min<SInt64>(lineBytes, tile->width()));
    for (SInt32 p = 0; p < tilePlanes; ++p) {
      const SInt32 source = tile->loPlane() + p;
      if (source >= filePlanes) break;
      // The tile's own steps place the samples, so this serves interleaved and planar tiles alike.
      // Column 5 of plane 2 at width 100 comes from byte 205 of the row.
      for (SInt32 j = 0; j < cols; ++j)
        out[SInt64(j) * tile->colBytes() + SInt64(p) * tile->planeBytes()] = row[size_t(source * lineBytes + j)];
    }
  }
}

// ---- PostScript access ----

SInt32 CEPSFImageFile::GetPostScriptData(std::string& text) {
  // Appends the PostScript section to text and answers 0, 2 when reading fails, or 10 when opening
  // fails or the exception is of an unknown kind. Text read before a failure stays in place.
  bool openedHere = false;
  SInt32 result = 0;
  try {
    if (!mFileStream->IsOpen()) {
      mFileStream->Open(fsRdPerm);
      openedHere = true;
    }
    // The saver lives inside the try block, so the marker is restored before a stream opened here
    // is closed.
    LStreamMarkSaver saver(mStream);
    try {
      const SInt32 fileLength = mStream->GetLength();
      const SInt32 offset = std::clamp<SInt32>(mPSOffset, 0, fileLength);
      // A missing or zero length means everything from the offset to the end of the file.
      SInt32 length = mPSLength < 1 ? fileLength - offset : std::min(mPSLength, fileLength - offset);
      mStream->SetMarker(offset, LStream::kFromStart);
      char block[2048];
      while (length > 0) {
        const SInt32 n = std::min<SInt32>(length, 2048);
        mStream->ReadData(block, n);
        text.append(block, size_t(n));
        length -= n;
      }
    } catch (const std::exception& e) {
      LOGPROC(" exception caught. \"%s\"", e.what());
      result = 2;
    }
  } catch (const std::exception& e) {
    LOGPROC("Exception\"%s\"", e.what());
    result = 10;
  } catch (...) {
    LOGPROC("Undetermined exception");
    result = 10;
  }
  // Only a stream opened by this call is closed, so one that was open before stays open for its
  // user.
  if (openedHere) mFileStream->Close();
  return result;
}
