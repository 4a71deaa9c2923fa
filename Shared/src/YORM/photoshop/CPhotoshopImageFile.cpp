/*
 * Reads a Photoshop document through a stream: the header, the layer and mask section, and the
 * flattened composite image. ReadHeader runs first and fills the state that the reading methods
 * share, namely depth, source row size, where the composite begins and how it is packed. An older
 * form without the 8BPS signature takes its header from the resource fork instead. Line, tile and
 * alpha requests either go to the current layer, handled by the base class, or end in
 * ReadCompositeRow, which fetches one stored row at a time. Writing throws.
 */
#include "photoshop/CPhotoshopImageFile.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "channels/ProgressRate.h"
#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "foundation/Utilities.h"
#include "photoshop/PSChannelData.h"
#include "pixels/CTile.h"
#include "pixels/DuotoneInfo.h"
#include "toolbox/Memory.h"
#include "toolbox/Resources.h"

namespace {

// The largest side of a document, in pixels.
constexpr SInt32 kMaxSide = 300000;

// Number of colour channels for a pixel mode, as opposed to the mode number in the file; a mode
// outside the table gives 0. ReadHeader passes the mode it had before any change to a 16-bit one.
SInt32 PrimaryCountOf(SInt32 mode) {
  static const SInt32 kCounts[] = {0, 1, 1, 1, 3, 4, 3, 3, 0, 1, 3, 1, 3, 6, 0};
  return mode >= 0 && mode < 15 ? kCounts[mode] : 0;
}

}  // namespace

// The position in the table is the mode number found in the file. An unlisted number gives -1,
// which both header readers turn into an exception.
SInt32 PhotoshopModeToPixelMode(SInt32 psMode) {
  static const SInt32 kMap[] = {kImageModeBitmap,         kImageModeGrayScale,  kImageModeIndexedColor,
                                kImageModeRGBColor,       kImageModeCMYKColor,  kImageModeHSLColor,
                                kImageModeHSBColor,       kImageModeMultichannel, kImageModeMultitone,
                                kImageModeLabColor,       kImageModeGray16,     kImageModeRGB48};
  return psMode >= 0 && psMode < 12 ? kMap[psMode] : -1;
}

// Field order is the file layout, so it must match write(). The caller checks that the record is
// long enough before calling.
void globalLayerMaskInfo::read(LStream& in) {
  in >> colourSpace >> components[0] >> components[1] >> components[2] >> components[3] >> opacity >> kind >> filler;
}

void globalLayerMaskInfo::write(LStream& out) const {
  out << colourSpace << components[0] << components[1] << components[2] << components[3] << opacity << kind << filler;
}

CPhotoshopImageFile::CPhotoshopImageFile(const CFileSpec& spec) : CLayeredImageFile(spec) {}

// Unlike the constructor from a file spec, this one parses the header at once, so it throws when
// the stream does not hold a readable document. The local info is dropped; what matters is the
// state ReadHeader leaves in the object.
CPhotoshopImageFile::CPhotoshopImageFile(LStream& stream) : CLayeredImageFile(&stream) {
  SPixelInfo info;
  ReadHeader(info);
}

CPhotoshopImageFile::~CPhotoshopImageFile() = default;

// Walks the sections in file order, since each one's position depends on the length of the one
// before: fixed header, colour mode data, image resources, layer and mask information, composite.
// Each length is checked against the file before it is used to allocate or seek.
void CPhotoshopImageFile::ReadHeader(SPixelInfo& info) {
  LStream& s = *mStream;
  s.SetEndian(LStream::kBigEndian);
  s.SetMarker(0, LStream::kFromStart);
  const SInt32 length = s.GetLength();
  UInt32 signature = 0;
  // A stream shorter than four bytes leaves the signature 0 and so falls into the resource fork
  // branch instead of reading past the end.
  if (length >= 4) s >> signature;
  if (signature != '8BPS') {
    // The older form keeps its header in resource 1000 of the resource
    // fork.
    const ResFileRefNum previous = CurResFile();
    const FSSpec& spec = mFileSpec;
    const ResFileRefNum ref = FSpOpenResFile(&spec, fsRdPerm);
    if (ref == kResFileNotOpened || ResError() != noErr)
      throw CLoggingException("ReadHeader", "This is not a Photoshop file");
    // Runs on return and on every throw below, so the resource file that was current before the
    // call becomes current again.
    struct Restore {
      ResFileRefNum ref, previous;
      ~Restore() {
        CloseResFile(ref);
        UseResFile(previous);
      }
    } restore{ref, previous};
    UseResFile(ref);
    Handle header = Get1Resource('8BIM', 1000);
    if (!header) throw CLoggingException("ReadHeader", "This is not a Photoshop file");
    // The resource was fetched just to prove that it exists. ReadPhoto2Header loads the resources
    // itself while this fork is still open and current.
    ReleaseResource(header);
    ReadPhoto2Header(info);
    return;
  }
  // The fixed header is 26 bytes: signature 4, version 2, reserved 6, channels 2, rows 4, columns
  // 4, depth 2 and mode 2.
  if (length < 26) throw CLoggingException("ReadHeader", "This is not a Photoshop file");
  SInt16 version = 0;
  s >> version;
  if (version != 1) throw CLoggingException("ReadHeader", "Unknown PhotoShop version");
  // Skips the six reserved bytes that follow the version: 4 + 2 + 6 = 12.
  s.SetMarker(12, LStream::kFromStart);
  SInt16 channels = 0, depth = 0, psMode = 0;
  SInt32 rows = 0, columns = 0;
  s >> channels >> rows >> columns >> depth >> psMode;
  const SInt32 mode = PhotoshopModeToPixelMode(psMode);
  if (mode < 0) throw CLoggingException("ReadHeader", "unsupported colour mode (%d)", int(psMode));
  if (channels < 1 || channels > 56) throw CLoggingException("ReadHeader", "channel count %d out of range", int(channels));
  if (rows < 1 || columns < 1 || rows > kMaxSide || columns > kMaxSide)
    throw CLoggingException("ReadHeader", "image of %" PRId32 " x %" PRId32 " pixels out of range", columns, rows);
  if (depth != 1 && depth != 8 && depth != 16) throw CLoggingException("ReadHeader", "depth %d not supported", int(depth));

  info.dpi = 72;
  info.loPlane = 0;
  info.bounds = CRect(0, 0, rows, columns);
  info.mode = static_cast<PixelMode>(mode);
  // Grey and RGB have pixel modes of their own at 16 bits. The local mode keeps its first value,
  // because the channel count and the palette tests below go by it.
  if (depth == 16 && mode == kImageModeGrayScale) info.mode = kImageModeGray16;
  if (depth == 16 && mode == kImageModeRGBColor) info.mode = kImageModeRGB48;
  info.whiteIsZero = false;
  info.colBytes = (depth + 7) / 8;
  SetChannelCount(channels);
  SetPrimaryChannelCount(PrimaryCountOf(mode));
  // The layer records are read before the pixel description is set: they
  // see the document's rectangle and mode through this.
  SetDocumentBounds(CRect(0, 0, rows, columns), SInt32(info.mode));
  mRows = rows;
  mColumns = columns;
  mDepth = depth;
  // Bytes of one row of one plane, rounded up to a whole byte: 10 columns take 2 bytes at depth 1,
  // 10 at depth 8 and 20 at depth 16. The product is formed in 64 bits.
  mSourceRowBytes = SInt32((SInt64(columns) * depth + 7) / 8);

  // Colour mode data, read by its own length.
  SInt32 L = 0;
  s >> L;
  // The 30 bytes are the 26 of the header plus the 4 of this length field.
  if (L < 0 || SInt64(L) > SInt64(length) - 30)
    throw CLoggingException("ReadHeader", "colour mode data of %" PRId32 " bytes runs past the file", L);
  if (L > 0) {
    std::vector<unsigned char> colour(static_cast<size_t>(L));
    s.ReadData(colour.data(), L);
    if (mode == kImageModeIndexedColor) {
      // A full table is three runs of 256 bytes, one per component, not interleaved triples. With
      // any other length the palette stays unset.
      if (L == 768) {
        SPaletteInfo palette;
        for (int c = 0; c < 3; ++c) std::memcpy(palette.mColorTable[c], &colour[size_t(c) * 256], 256);
        palette.mType = 3;
        SetColorPalette(palette);
      }
    } else if (L >= DuotoneInfo::kPhotoshopBlockSize) {
      mDuotone = std::make_unique<DuotoneInfo>(reinterpret_cast<const char*>(colour.data()), L);
    }
  }
  // Image resources.
  SInt32 R = 0;
  s >> R;
  if (R < 0 || SInt64(R) > SInt64(length) - s.GetMarker())
    throw CLoggingException("ReadHeader", "image resources of %" PRId32 " bytes run past the file", R);
  // The data starts after the 26-byte header, the colour length field (4), L bytes of colour data
  // and the resource length field (4), hence 34 + L.
  mResourcesOffset = 34 + L;
  mResourcesLength = R;
  if (R > 0) {
    ReadResources(&s, UInt32(34 + L), R);
    // Puts the mark on the layer section's length wherever reading the resources left it.
    s.SetMarker(34 + L + R, LStream::kFromStart);
    SInt32 size = 0;
    auto_data<char> res(GetResource(1005, size));
    if (res.get() && size >= 4) {
      const unsigned char* p = reinterpret_cast<const unsigned char*>(res.get());
      // The resolution is a big-endian 16.16 number: bytes 00 48 00 00 give 0x480000 / 65536 = 72
      // dpi.
      const double dpi = double((UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3]) / 65536.0;
      // A resolution below 1 dpi (some writers leave the record empty) keeps 72.
      if (dpi >= 1.0 && dpi < 1000000.0) info.dpi = dpi;
    }
    if (mode == kImageModeIndexedColor) {
      auto_data<char> t(GetResource(1047, size));
      if (t.get() && size == 2) {
        SPaletteInfo palette;
        GetColorPalette(palette);
        // The index is a big-endian 16-bit value, so its second byte is the low one.
        palette.SetTransparencyIndex(static_cast<unsigned char>(t.get()[1]));
        SetColorPalette(palette);
      }
    }
  }
  SInt32 M = 0;
  // A file that ends after its resources is accepted as one with no layer section.
  if (s.GetMarker() + 4 <= length) s >> M;
  if (M < 0 || SInt64(M) > SInt64(length) - s.GetMarker())
    throw CLoggingException("ReadHeader", "layer and mask information of %" PRId32 " bytes runs past the file", M);
  // Taken before M is reduced below, while the mark still stands at the first byte of the section.
  const SInt64 compositeAt = SInt64(s.GetMarker()) + M;
  SInt32 N = 0;
  SInt16 layerCount = 0;
  if (M > 0) {
    s >> N;
    // From here M and N count what is left after the mark, as ReadMiscInfo expects. A section of
    // 100 bytes with 40 of layer information arrives there as M = 94 and N = 38.
    M -= 4;
    if (N > 1) {
      s >> layerCount;
      M -= 2;
      N -= 2;
    }
    // The sign is a flag: -3 means three layers, with the first alpha channel of the composite
    // holding its transparency.
    if (layerCount < 0) {
      SetFirstAlphaIsMatte(true);
      SetMatteNamed(true);
      layerCount = SInt16(-layerCount);
    }
  }
  // Peeks at the composite's compression word, then returns the mark to the layer records for
  // ReadMiscInfo. The stored offset points past that word; -1 stands for no composite.
  if (compositeAt + 2 <= length) {
    LStreamMarkSaver saver(&s);
    s.SetMarker(SInt32(compositeAt), LStream::kFromStart);
    SInt16 compression = 0;
    s >> compression;
    mCompositeCompression = compression;
    mCompositeOffset = SInt32(compositeAt + 2);
  } else {
    mCompositeOffset = -1;
  }
  // Must come before FinishHeader: it may take the matte out of the channel count, from which
  // FinishHeader derives the last plane.
  ReadMiscInfo(M, N, layerCount);
  FinishHeader(info, rows, columns);
}

// Common end of both header readers. The channel count, mSourceRowBytes and the other fields of
// info must be set before the call.
void CPhotoshopImageFile::FinishHeader(SPixelInfo& info, SInt32 rows, SInt32 columns) {
  info.hiPlane = GetChannelCount() - 1;
  info.rowBytes = mSourceRowBytes;
  // Planes of the file's own buffers hold rows rounded up to 16 bytes.
  info.planeBytes = SInt32(((SInt64(mSourceRowBytes) + 15) & ~SInt64(15)) * rows);
  CPixelInfo::Initialize(info);
  // The description may not be taken as given, so it is compared with what was asked for before
  // the rest of the object relies on it.
  if (CPixelInfo::width() != columns || CPixelInfo::height() != rows || CPixelInfo::mode() != info.mode)
    throw CLoggingException("ReadHeader", "pixel description refused");
  info = mInfo;
  SetMatrix(CMatrix(double(columns), 0, 0, double(rows), 0, 0));
  // Lets a tile be as large as the whole document.
  SetMaximumTileWidth(columns);
  SetMaximumTileHeight(rows);
}

// Reads the header of the older form from resource 1000, five big-endian 16-bit fields: channels,
// rows, columns, depth and mode. It relies on ReadHeader having made the file's resource fork
// current.
void CPhotoshopImageFile::ReadPhoto2Header(SPixelInfo& info) {
  ReadResources(nullptr, 0, -1);
  SInt32 size = 0;
  auto_data<char> header(GetResource(1000, size));
  if (!header.get() || size < 10) throw CLoggingException("ReadPhoto2Header", "This is not a true PhotoShop 2.0 file");
  const unsigned char* p = reinterpret_cast<const unsigned char*>(header.get());
  // Builds the value byte by byte, so the result does not depend on the byte order of the machine.
  auto field = [p](int i) { return SInt16(UInt16((UInt32(p[2 * i]) << 8) | p[2 * i + 1])); };
  const SInt16 channels = field(0), depth = field(3), psMode = field(4);
  // The sides are unsigned: 40000 comes out of field() as -25536 and the cast brings it back.
  const SInt32 rows = UInt16(field(1)), columns = UInt16(field(2));
  const SInt32 mode = PhotoshopModeToPixelMode(psMode);
  if (mode < 0) throw CLoggingException("ReadPhoto2Header", "unsupported colour mode (%d)", int(psMode));
  if (channels < 1 || channels > 56)
    throw CLoggingException("ReadPhoto2Header", "channel count %d out of range", int(channels));
  if (rows < 1 || columns < 1)
    throw CLoggingException("ReadPhoto2Header", "image of %" PRId32 " x %" PRId32 " pixels out of range", columns, rows);
  if (depth != 1 && depth != 8 && depth != 16)
    throw CLoggingException("ReadPhoto2Header", "depth %d not supported", int(depth));
  SetChannelCount(channels);
  switch (mode) {
    case kImageModeBitmap:
    case kImageModeGrayScale:
    case kImageModeIndexedColor:
    case kImageModeMultitone:
    case kImageModeGray16: SetPrimaryChannelCount(1); break;
    case kImageModeRGBColor:
    case kImageModeHSLColor:
    case kImageModeHSBColor:
    case kImageModeLabColor:
    case kImageModeRGB48: SetPrimaryChannelCount(3); break;
    case kImageModeCMYKColor: SetPrimaryChannelCount(4); break;
    // With no primary channels, every channel of a multichannel document counts as an alpha.
    case kImageModeMultichannel: SetPrimaryChannelCount(0); break;
    default: LOGPROC("Complete surprise to get this mode here"); break;
  }
  info.dpi = GetResolution();
  info.loPlane = 0;
  info.bounds = CRect(0, 0, rows, columns);
  info.mode = static_cast<PixelMode>(mode);
  info.whiteIsZero = false;
  info.colBytes = (depth + 7) / 8;
  mRows = rows;
  mColumns = columns;
  mDepth = depth;
  mSourceRowBytes = SInt32((SInt64(columns) * depth + 7) / 8);
  // The raw planes fill the data fork from its first byte.
  mCompositeCompression = 0;
  mCompositeOffset = 0;
  FinishHeader(info, rows, columns);
}

// Returns the raw resource section in a new handle that the caller must dispose of; it is empty
// when the document has none. The stream's mark is restored, and the handle is freed before each
// throw that follows its allocation.
Handle CPhotoshopImageFile::GetAllResources() const {
  Handle h = NewHandle(0);
  if (!h) throw CLoggingException("GetAllResources", "no memory for the resources");
  if (mResourcesLength <= 0) return h;
  LStream& s = *mStream;
  LStreamMarkSaver saver(&s);
  if (SInt64(mResourcesOffset) + mResourcesLength > s.GetLength()) {
    DisposeHandle(h);
    throw CLoggingException("GetAllResources", "the resources run past the file");
  }
  SetHandleSize(h, mResourcesLength);
  if (MemError() != noErr || GetHandleSize(h) != mResourcesLength) {
    DisposeHandle(h);
    throw CLoggingException("GetAllResources", "no memory for the resources");
  }
  s.SetMarker(mResourcesOffset, LStream::kFromStart);
  // The handle's block must not move while the stream writes through *h.
  HLock(h);
  try {
    s.ReadData(*h, mResourcesLength);
  } catch (...) {
    DisposeHandle(h);
    throw;
  }
  HUnlock(h);
  return h;
}

void CPhotoshopImageFile::ReadGlobalMaskData() {
  LStream& s = *mStream;
  SInt32 G = 0;
  s >> G;
  if (G > 0) {
    const SInt32 start = s.GetMarker();
    // A shorter record leaves mGlobalMask as it was, but its bytes are still skipped below.
    if (G >= 14) mGlobalMask.read(s);
    // Filler after the record belongs to the global mask: skip it.  A length
    // beyond the file is refused as a mark past its end would be.
    const SInt64 end = SInt64(start) + G;
    if (end > s.GetLength())
      throw CLoggingException("ReadGlobalMaskData", "a global layer mask of %" PRId32 " bytes runs past the file", G);
    s.SetMarker(SInt32(end), LStream::kFromStart);
  }
}

// Expects the mark just after the layer count, with M and N counted from there. Reads the layer
// records, the global mask and the tagged blocks, then puts the mark back on leaving.
void CPhotoshopImageFile::ReadMiscInfo(SInt32 M, SInt32 N, SInt32 layerCount) {
  if (M <= 0) return;
  LStream& s = *mStream;
  LStreamMarkSaver saver(&s);
  const SInt64 start = s.GetMarker();
  if (N > M) throw CLoggingException("ReadMiscInfo", "layer information of %" PRId32 " bytes runs past its section", N);
  ReadLayerInfo(N, layerCount, 8);
  // The step is relative, so it relies on ReadLayerInfo leaving the mark at the first byte of the
  // layer information.
  if (N > 0) s.SetMarker(N, LStream::kFromMarker);
  if (s.GetMarker() + 4 > start + M) return;
  ReadGlobalMaskData();
  SInt64 block = s.GetMarker();
  SInt64 remaining = SInt64(M) - (block - start);
  // A block header takes 12 bytes (signature, key, length), so fewer cannot hold another block.
  while (remaining > 11) {
    s.SetMarker(SInt32(block), LStream::kFromStart);
    UInt32 signature = 0, key = 0;
    SInt32 d = 0;
    s >> signature;
    if (signature != '8BIM') break;
    s >> key >> d;
    // A damaged length ends the scan quietly; the blocks loaded before it are kept.
    if (d < 0 || 12 + SInt64(d) > remaining) break;
    // Blocks are padded to a multiple of 4: a length of 5 steps 12 + 8 = 20 bytes. The test above
    // uses the unpadded length, so a last block lacking its padding is still read.
    const SInt64 step = 12 + ((SInt64(d) + 3) & ~SInt64(3));
    // Moves on before the loader runs. The loop seeks to this position each time, so a loader may
    // read less or more than its block.
    block += step;
    remaining -= step;
    switch (key) {
      case 'LMsk': LoadLayerMask(s, d); break;
      case 'Lr16':
        Load16BitLayerInfo(s, d);
        SetFirstAlphaIsMatte(true);
        break;
      case 'Patt': LoadPatterns(s, d); break;
      case 'Pat2': LoadPat2Data(s, d); break;
      case 'Txt2': LoadTxt2Data(s, d); break;
      case 'Mt16': break;
      default: LOGPROC("Unhandled data tag in misc info [0x%X]", unsigned(key)); break;
    }
  }
  // Hides the matte from the channel count. An RGB file with 5 stored planes (three colours,
  // matte, one alpha) reports 4 channels, and mMatteStored lets StoredPlanes and StoredPlane allow
  // for the extra one.
  if (FirstAlphaInCompositeIsMatte() && GetPrimaryChannelCount() < GetChannelCount()) {
    SetChannelCount(SInt16(GetChannelCount() - 1));
    mMatteStored = true;
  }
}

bool CPhotoshopImageFile::CompositeIsPresent() const {
  return mCompositeOffset != -1 && mCompositeOffset < mStream->GetLength();
}

// Passes ownership to the caller; a second call returns null.
DuotoneInfo* CPhotoshopImageFile::ReleaseDuotoneInformation() { return mDuotone.release(); }

SInt32 CPhotoshopImageFile::StoredPlanes() const {
  return GetChannelCount() + (mMatteStored ? 1 : 0);
}

// Turns a document plane into its place in the file, where the matte sits right after the colours.
// In RGB with a matte, planes 0 to 2 stay and plane 3, the first alpha, becomes 4.
SInt32 CPhotoshopImageFile::StoredPlane(SInt32 plane) const {
  if (mMatteStored && plane >= GetPrimaryChannelCount()) return plane + 1;
  return plane;
}

// Builds the row offsets of a PackBits composite on first use and keeps them. For other
// compressions, or without a composite, the table stays null.
void CPhotoshopImageFile::LoadCompositeOffsetTable() const {
  if (mCompositeCompression != 1 || mCompositeRowOffsets || !CompositeIsPresent()) return;
  LStream& s = *mStream;
  LStreamMarkSaver saver(&s);
  const SInt64 rows = SInt64(StoredPlanes()) * mRows;
  if (SInt64(mCompositeOffset) + rows * 2 > s.GetLength())
    throw CLoggingException("LoadCompositeOffsetTable", "row counts run past the end of the file");
  s.SetMarker(mCompositeOffset, LStream::kFromStart);
  std::vector<unsigned char> counts(size_t(rows) * 2);
  s.ReadData(counts.data(), SInt32(rows * 2));
  // One entry more than there are rows, so that the length of row i is entry i + 1 minus entry i.
  // With 6 rows counted at offset 1000 the data begins at 1012; counts of 10 and 20 give 1012,
  // 1022, 1042.
  auto table = std::make_unique<std::vector<SInt64>>(size_t(rows) + 1);
  SInt64 at = SInt64(mCompositeOffset) + rows * 2;
  for (SInt64 i = 0; i < rows; ++i) {
    (*table)[size_t(i)] = at;
    at += (SInt64(counts[size_t(i) * 2]) << 8) | counts[size_t(i) * 2 + 1];
  }
  (*table)[size_t(rows)] = at;
  mCompositeRowOffsets = std::move(table);
  mCompositeRowCount = SInt32(rows);
}

const std::vector<SInt64>* CPhotoshopImageFile::GetCompositeOffsetTable() const {
  LoadCompositeOffsetTable();
  return mCompositeRowOffsets.get();
}

// Reads one row of the composite into out, which must hold mSourceRowBytes. The plane is a stored
// plane, so callers with a document plane go through StoredPlane first. The mark is restored,
// while mPacked is a scratch buffer shared between calls.
void CPhotoshopImageFile::ReadCompositeRow(SInt32 plane, SInt32 row, unsigned char* out) const {
  if (!CompositeIsPresent()) throw CLoggingException("ReadLines", "the document has no composite");
  if (plane < 0 || plane >= StoredPlanes() || row < 0 || row >= mRows)
    throw CLoggingException("ReadLines", "plane %" PRId32 " row %" PRId32 " out of range", plane, row);
  LStream& s = *mStream;
  LStreamMarkSaver saver(&s);
  const SInt32 S = mSourceRowBytes;
  switch (mCompositeCompression) {
    case 0: {
      // Raw planes follow one another whole, each of mRows rows of S bytes.
      const SInt64 at = SInt64(mCompositeOffset) + (SInt64(plane) * mRows + row) * S;
      if (at + S > s.GetLength()) throw CLoggingException("ReadLines", "composite row beyond the end of the file");
      s.SetMarker(SInt32(at), LStream::kFromStart);
      s.ReadData(out, S);
      break;
    }
    case 1: {
      const std::vector<SInt64>* table = GetCompositeOffsetTable();
      const size_t i = size_t(SInt64(plane) * mRows + row);
      const SInt64 from = (*table)[i], count = (*table)[i + 1] - from;
      // Bounds the packed length before the buffer is sized from it, so a damaged count cannot ask
      // for much more than a row could need.
      if (count < 0 || from + count > s.GetLength() || count > 2 * SInt64(S) + 128)
        throw CLoggingException("ReadLines", "composite row length %" PRId64 " out of range", count);
      mPacked.resize(size_t(count));
      s.SetMarker(SInt32(from), LStream::kFromStart);
      if (count > 0) s.ReadData(mPacked.data(), SInt32(count));
      // Bytes that the packed data does not fill come out as zero, not as what the caller's buffer
      // held before.
      std::memset(out, 0, size_t(S));
      psd::DecompressRLE(nullptr, mPacked.data(), S, SInt32(count), out);
      break;
    }
    case 2: throw CLoggingException("ReadLines", "ZIP compression not yet supported");
    case 3: throw CLoggingException("ReadLines", "ZIP compression with prediction not yet supported");
    default: throw CLoggingException("ReadLines", "this type of compression not yet supported");
  }
}

void CPhotoshopImageFile::ReadLines(char*, SInt32, SInt32, SInt32) const {}

// Fills buffer plane after plane, bottom being exclusive and lastPlane inclusive. Outside
// composite mode a layered document takes its colours from the current layer and its alphas from
// the composite, since alphas belong to the document.
void CPhotoshopImageFile::ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                                    SInt32 lastPlane) const {
  if (bottom - top < 1 || lastPlane - firstPlane + 1 < 1) return;
  SInt32 from = firstPlane;
  if (GetLayerCount() > 0 && !GetCompositeMode()) {
    const SInt32 colourEnd = std::min(lastPlane, GetPrimaryChannelCount() - 1);
    if (colourEnd >= firstPlane) ReadCurrentLayer(buffer, rowBytes, top, bottom, firstPlane, colourEnd);
    if (lastPlane < GetPrimaryChannelCount()) return;
    from = std::max(firstPlane, GetPrimaryChannelCount());
  }
  std::vector<unsigned char> row(static_cast<size_t>(mSourceRowBytes));
  // Rows are cut to the smaller size; when rowBytes is larger, the bytes after the source row are
  // left untouched.
  const SInt32 n = std::min(rowBytes, mSourceRowBytes);
  for (SInt32 p = from; p <= lastPlane; ++p) {
    char* plane = buffer + SInt64(p - firstPlane) * (bottom - top) * rowBytes;
    for (SInt32 y = top; y < bottom; ++y) {
      ReadCompositeRow(StoredPlane(p), y, row.data());
      std::memcpy(plane + SInt64(y - top) * rowBytes, row.data(), size_t(n));
    }
  }
}

// Outside composite mode the tiles are those of the layer, described as an image of its own with
// its corner at 0, 0 and one more plane when it has transparency. An empty layer has no tiles.
SInt32 CPhotoshopImageFile::GetTileCount() const {
  if (GetCompositeMode() || GetLayerCount() == 0) return CImageStream::GetTileCount();
  LayerInfo info;
  GetLayerInfo(info, -1);
  SPixelInfo s = mInfo;
  const SInt32 w = tolong(info.bounds.Width()), h = tolong(info.bounds.Height());
  if (w < 1 || h < 1) return 0;
  s.bounds = CRect(0, 0, h, w);
  s.hiPlane = s.loPlane + GetPrimaryChannelCount() - 1 + (info.hasTransparencyChannel ? 1 : 0);
  s.rowBytes = w * s.colBytes;
  s.planeBytes = s.rowBytes * h;
  CPixelInfo described;
  SetCPixelInfo(described, s);
  return CPixelEngine::GetTileCount(described);
}

void CPhotoshopImageFile::GetTile(CTile* tile) const {
  if (GetLayerCount() == 0) {
    CImageStream::GetTile(tile);
    return;
  }
  if (!GetCompositeMode()) {
    GetCurrentLayerTile(*tile);
    return;
  }
  // Tested after the two other routes, so a 1-bit document without layers is still served by the
  // base class.
  if (mDepth == 1) throw CLoggingException("GetTile", "does not yet support monochrome composite");
  if (mDepth != 8 && mDepth != 16) throw CLoggingException("GetTile", "this depth composite not supported.");
  const CRect b = tile->bounds();
  const SInt32 left = tolong(b.left), top = tolong(b.top), w = tolong(b.Width()), h = tolong(b.Height());
  const SInt32 sb = mDepth / 8;
  std::vector<unsigned char> row(static_cast<size_t>(mSourceRowBytes));
  for (SInt32 k = 0; k < tile->planes(); ++k) {
    for (SInt32 y = 0; y < h; ++y) {
      // Tile rows outside the document keep what the tile already held, as do columns below.
      if (top + y < 0 || top + y >= mRows) continue;
      ReadCompositeRow(StoredPlane(k), top + y, row.data());
      unsigned char* to = tile->buffer() + SInt64(y) * tile->rowBytes() +
                          (tile->format() == CPixelInfo::kPlanar ? SInt64(k) * tile->planeBytes() : SInt64(k) * sb);
      for (SInt32 x = 0; x < w; ++x) {
        if (left + x < 0 || left + x >= mColumns) continue;
        std::memcpy(to + SInt64(x) * tile->colBytes(), &row[size_t(left + x) * size_t(sb)], size_t(sb));
      }
    }
  }
}

void CPhotoshopImageFile::WriteHeader() {
  throw CLoggingException("WriteHeader", "not supported because too little info available to write out what is required");
}

void CPhotoshopImageFile::WriteLines(char*, SInt32, SInt32, SInt32) {}

void CPhotoshopImageFile::WriteLines(char*, SInt32, SInt32 top, SInt32 bottom, SInt32 firstPlane, SInt32 lastPlane) {
  if (bottom - top < 1 || lastPlane - firstPlane + 1 < 1) return;
  throw CLoggingException("WriteLines", "not yet supported");
}

// Writes one channel of the composite, scaled to width x height, as rows of rowBytes bytes.
// Returns true when the progress callback asked to stop, and false when done or when there was
// nothing to write.
bool CPhotoshopImageFile::GetCurrentLayerChannelData(LStream& out, SInt32 width, SInt32 height, SInt32 rowBytes,
                                                     SInt32 channel, ProgressRate& progress) const {
  if (!GetCompositeMode())
    return CLayeredImageFile::GetCurrentLayerChannelData(out, width, height, rowBytes, channel, progress);
  SInt32 plane = 0;
  const bool matte = mMatteStored;
  if (channel >= 0) {
    plane = channel + (matte && channel >= GetPrimaryChannelCount() ? 1 : 0);
  } else {
    if (!matte) return false;
    // Channel -1 is the matte: with three colours, 3 + 1 - 1 = plane 3.
    plane = GetPrimaryChannelCount() - channel - 1;
  }
  if (plane >= StoredPlanes() || width < 1 || height < 1 || rowBytes < 1) return false;
  if (!CompositeIsPresent()) return false;
  // Rows: an accumulator of height / rows steps in 16.16.  A source row is
  // written once for every whole step the accumulator holds, so that a
  // smaller destination takes every n-th row and a larger one repeats
  // rows; the last source row fills the rows still missing.
  const SInt64 ys = (SInt64(height) * 65536) / mRows;
  const SInt64 xs = (SInt64(width) * 65536) / mColumns;
  const SInt32 sb = mDepth == 16 ? 2 : 1;
  // Columns: source column k goes to (k x xs) >> 16, a later column taking
  // the place of an earlier one; a destination column that no source column
  // reaches (a larger destination) repeats the one to its left.
  const SInt32 columns = std::min(width, rowBytes);
  std::vector<SInt32> from(static_cast<size_t>(columns), -1);
  if (mDepth != 1) {
    const bool identity = GetScalingFactor() == 1.0 && width == mColumns;
    for (SInt32 k = 0; k < mColumns; ++k) {
      const SInt64 to = identity ? k : (SInt64(k) * xs) >> 16;
      if (to >= 0 && to < columns) from[size_t(to)] = k;
    }
    // Must run from left to right so that a gap of several columns fills from one source. Two
    // columns widened to four start as 0, -1, 1, -1 and end as 0, 0, 1, 1.
    for (SInt32 x = 1; x < columns; ++x)
      if (from[size_t(x)] < 0) from[size_t(x)] = from[size_t(x - 1)];
  }
  std::vector<unsigned char> row(static_cast<size_t>(mSourceRowBytes));
  std::vector<unsigned char> line(size_t(rowBytes), 0);
  // Halving 100 rows to 50 gives ys = 32768: row 0 yields 0 copies, row 1 finds 65536 and yields
  // one, and so on. Doubling gives 131072, two copies of each row.
  SInt64 acc = ys;
  SInt32 written = 0;
  for (SInt32 r = 0; r < mRows && written < height; ++r) {
    SInt64 copies = acc >> 16;
    acc &= 0xFFFF;
    acc += ys;
    if (r == mRows - 1) copies = height - written;
    copies = std::min<SInt64>(copies, height - written);
    if (copies <= 0) continue;
    ReadCompositeRow(plane, r, row.data());
    std::fill(line.begin(), line.end(), 0);
    if (mDepth == 1) {
      // A 1-bit row is copied as packed bytes, so its width is cut or padded with zeros, not
      // scaled.
      std::memcpy(line.data(), row.data(), size_t(std::min(rowBytes, mSourceRowBytes)));
    } else {
      // 8-bit samples out: a 16-bit sample gives its high-order byte.
      for (SInt32 x = 0; x < columns; ++x) {
        const SInt32 k = from[size_t(x)];
        if (k >= 0) line[size_t(x)] = row[size_t(k) * size_t(sb)];
      }
    }
    for (SInt64 c = 0; c < copies; ++c) {
      out.WriteData(line.data(), rowBytes);
      ++written;
      // A stop leaves the rows written so far; the caller learns of it.
      if (progress.callback) {
        ++progress.current;
        if (progress.callback(progress.current, progress.value)) return true;
      }
    }
  }
  return false;
}

// Copies part of one alpha plane, counted from 0 after the colours, into buffer. The rectangle is
// in scaled coordinates and is divided by the scaling factor to find source rows. A plane that is
// not stored leaves the buffer untouched; rows outside the document become zero.
void CPhotoshopImageFile::ReadAlphaRect(SInt32 alpha, unsigned char* buffer, const CRect& rect, SInt32 rowBytes) const {
  const double f = GetScalingFactor();
  const SInt32 plane = StoredPlane(alpha + GetPrimaryChannelCount());
  if (plane >= StoredPlanes()) return;
  const SInt32 rows = tolong(rect.Height()), w = tolong(rect.Width());
  const SInt32 top = SInt32(rect.top / f), left = tolong(rect.left);
  if (rows < 1 || w < 1) return;
  if (mDepth != 8) throw CLoggingException("ReadAlphaRect", "alpha channels of %" PRId32 " bits not supported", mDepth);
  if (f == 1.0 && mSourceRowBytes > rowBytes && w > rowBytes)
    throw CLoggingException("ReadAlphaRect", "linewidth [%" PRId32 "] > dstrowbytes[%" PRId32 "]", mSourceRowBytes, rowBytes);
  std::vector<unsigned char> row(static_cast<size_t>(mSourceRowBytes));
  // 16.16 steps in opposite directions: rows go from destination to source, columns from source to
  // destination. At a factor of 0.5, destination row 3 reads source row top + 6, and source
  // columns 6 and 7 both land on column 3, the later one staying.
  const SInt64 rowStep = tolong(65536.0 / f), colStep = tolong(65536.0 * f);
  for (SInt32 j = 0; j < rows; ++j) {
    const SInt64 source = f == 1.0 ? SInt64(top) + j : top + ((SInt64(j) * rowStep) >> 16);
    unsigned char* to = buffer + SInt64(j) * rowBytes;
    std::memset(to, 0, size_t(std::min(rowBytes, w)));
    if (source < 0 || source >= mRows) continue;
    ReadCompositeRow(plane, SInt32(source), row.data());
    for (SInt32 e = 0; e < mSourceRowBytes; ++e) {
      const SInt64 x = (f == 1.0 ? e : ((SInt64(e) * colStep) >> 16)) - left;
      if (x >= 0 && x < w && x < rowBytes) to[x] = row[size_t(e)];
    }
  }
}

// Returns a new tile, owned by the caller, with the document's alphas as its planes from 0 on, or
// null when there are none.
CTile* CPhotoshopImageFile::GetAlphaTile(SInt32 index) const {
  CPixelInfo format;
  {
    // Alpha tiles follow the document's own tiling, not the current layer's.
    const bool was = GetCompositeMode();
    SetCompositeMode(true);
    try {
      const SInt32 count = GetTileCount();
      if (index < 0 || index >= count)
        throw CLoggingException("GetAlphaTile", "tile %" PRId32 " out of range {0:%" PRId32 "}", index, count);
      GetTileFormat(index, format);
    } catch (...) {
      // The mode is state of the object that the other reading methods test, so it is put back on
      // the failing path too.
      SetCompositeMode(was);
      throw;
    }
    SetCompositeMode(was);
  }
  SPixelInfo s = format.info();
  const SInt32 alphas = planes() - GetPrimaryChannelCount();
  if (alphas <= 0) return nullptr;
  s.loPlane = 0;
  s.hiPlane = alphas - 1;
  // One byte per sample matches ReadAlphaRect, which refuses any depth but 8.
  s.colBytes = 1;
  const SInt32 w = tolong(s.bounds.Width()), h = tolong(s.bounds.Height());
  s.rowBytes = w;
  s.planeBytes = w * h;
  auto tile = std::make_unique<CTile>(s, nullptr);
  // A description the tile cannot take (too many planes, say) leaves it with
  // a default shape: nothing may then be written past its buffer.
  const SInt64 reach = SInt64(alphas - 1) * tile->planeBytes() + SInt64(h - 1) * tile->rowBytes() + w;
  // The reach is the end of the last row of the last plane. Two tight planes of 10 x 5 reach 50 +
  // 40 + 10 = 100 bytes, which the buffer must hold.
  if (w < 1 || h < 1 || tile->planes() < alphas || tile->rowBytes() < w || reach > SInt64(tile->bytes()))
    throw CLoggingException("GetAlphaTile", "no tile of %" PRId32 " alpha planes of %" PRId32 " x %" PRId32, alphas, w, h);
  for (SInt32 k = 0; k < alphas; ++k)
    ReadAlphaRect(k, tile->buffer() + SInt64(k) * tile->planeBytes(), tile->bounds(), tile->rowBytes());
  // Until this point the unique_ptr owns the tile, so a failed row read frees it.
  return tile.release();
}
