// Private to the host's picture readers: the checks and helpers that every
// decoder of a picture file shares.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "hostapp/PictureFile.h"
#include "toolbox/PictureResolution.h"

namespace hostapp::picture {

// Throws PictureError unless the picture has pixels and fits the limits.
void CheckSize(UInt64 width, UInt64 height, const std::string& name, UInt64 maxPixels = kMaxPicturePixels);

// A resolution as a file states it, in pixels an inch, by the rule every
// reader of the module takes it by: 72 for none or a value no picture has;
// values stored per metre or centimetre that lie near a whole number of
// dots per inch are taken as it.
inline double SaneResolution(double dpi) { return pictureresolution::UsableDotsPerInch(dpi); }

// The bytes of a file, at most `limit` of them from `offset` (fewer when the
// file is shorter); throws PictureError when it cannot be read or is larger
// than `largest` bytes in all.
std::vector<UInt8> ReadFileBytes(const std::string& path, UInt64 offset, UInt64 limit, UInt64 largest);

// The most bytes of a picture file the decoders take into memory.
constexpr UInt64 kMaxPictureFileBytes = UInt64(1) << 30;

// Bounds-checked reading of a file held in memory: every read outside the
// bytes throws PictureError naming the file.
class ByteView {
 public:
  ByteView(const UInt8* data, size_t size, const std::string& name) : mData(data), mSize(size), mName(name) {}

  size_t Size() const { return mSize; }
  const UInt8* Data() const { return mData; }
  const std::string& Name() const { return mName; }
  bool Has(UInt64 offset, UInt64 count) const { return offset <= mSize && count <= mSize - offset; }
  // Throws unless `count` bytes are there at `offset`.
  void Need(UInt64 offset, UInt64 count) const;
  [[noreturn]] void Fail(const std::string& what) const;

  UInt8 U8(UInt64 offset) const {
    Need(offset, 1);
    return mData[offset];
  }
  UInt16 BE16(UInt64 offset) const {
    Need(offset, 2);
    return UInt16((mData[offset] << 8) | mData[offset + 1]);
  }
  UInt32 BE32(UInt64 offset) const {
    Need(offset, 4);
    return (UInt32(mData[offset]) << 24) | (UInt32(mData[offset + 1]) << 16) | (UInt32(mData[offset + 2]) << 8) |
           mData[offset + 3];
  }
  UInt16 LE16(UInt64 offset) const {
    Need(offset, 2);
    return UInt16(mData[offset] | (mData[offset + 1] << 8));
  }
  UInt32 LE32(UInt64 offset) const {
    Need(offset, 4);
    return UInt32(mData[offset]) | (UInt32(mData[offset + 1]) << 8) | (UInt32(mData[offset + 2]) << 16) |
           (UInt32(mData[offset + 3]) << 24);
  }

 private:
  const UInt8* mData;
  size_t mSize;
  std::string mName;
};

// Counts one decoding of the picture file (PictureDecodings).
void NoteDecoding(const std::string& path);

// The decoded strips or tiles of a TIFF file's first image, as libtiff's
// TIFFReadEncodedStrip or TIFFReadEncodedTile makes them: chunk i at
// i * chunkSize, `decoded[i]` of its bytes made (a last strip of fewer
// rows makes fewer).
struct TIFFChunks {
  bool tiled = false;
  UInt32 count = 0;
  UInt64 chunkSize = 0;
  std::vector<UInt8> bytes;
  std::vector<UInt64> decoded;
};

// The host's one decoding of a picture file, kept (see ReadPictureFile):
// the picture as ReadUncheckedPictureFile answers it (throws its
// PictureError); the samples the host's own decoders make of a Photoshop
// document, Scitex CT file or Windows bitmap and a CMYK JPEG's inks (null
// for other pictures); a TIFF's decoded strips or tiles (null for other
// files, and for a TIFF too large to keep them or whose data do not all
// decode).  Not for EPS files, whose drawings are kept by the drawing.
std::shared_ptr<const PictureImage> DecodedImage(const std::string& path);
std::shared_ptr<const PictureSamples> DecodedSamples(const std::string& path);
std::shared_ptr<const TIFFChunks> DecodedTIFFChunks(const std::string& path);

// Whether the picture the file decodes to (as ReadUncheckedPictureFile
// answers it) has a pixel whose red, green and blue are not all alike;
// false for a file the host does not decode itself or cannot decode.  Kept
// by the file's path, size, time of change and inode.
bool HasColourPixels(const std::string& path);

// ReadPictureFile's answer as the decoding keeps it (not copied).
std::shared_ptr<const PictureImage> CheckedImage(const std::string& path);

// A picture file the host made itself (Ghostscript's drawing of an EPS
// file) read by the decoder of its format, without the host's check, and
// not kept: it is read once.
PictureImage ReadOwnDrawing(const std::string& path);

// Reads a PNG file into RGBA with the sample values it stores (PicturePNG.cpp
// says how its colour chunks are honoured).
PictureImage ReadPNG(const std::string& path);

// A picture file read by the decoder of its format, without the host's
// check of the file (CheckPictureFile): for files the host makes itself
// (Ghostscript's drawings) and for the check's own reading.
PictureImage ReadUncheckedPictureFile(const std::string& path);

// Renders an EPS file with Ghostscript at the given resolution (a
// subprocess run with an argument vector, no shell, and a time limit).
// Throws PictureError for a file Ghostscript cannot draw, and
// PictureDrawingError where the host cannot tell: Ghostscript missing, too
// slow, stopped, or ended without a drawing; DrawingStoppedByTheJob when the
// job was ended by a signal during the run.  `inks` kRGB draws in colour,
// with Ghostscript's coverage as alpha (opaque where the file paints, white
// included; clear where it paints nothing);
// kGrey in Ghostscript's grey (red, green and blue each the grey); kCMYK in
// Ghostscript's CMYK, each pixel's four bytes its C, M, Y and K ink amounts
// (0 no ink) in place of red, green, blue and alpha.
PictureImage RenderEPS(const std::string& path, double xdpi, double ydpi, SampleModel inks = SampleModel::kRGB);

// A drawing stopped because the job itself was ended by a signal: says
// nothing of the file, and is not remembered as its drawing.
class DrawingStoppedByTheJob : public PictureDrawingError {
 public:
  explicit DrawingStoppedByTheJob(const std::string& what) : PictureDrawingError(what) {}
};

// A note on an EPS file that declares itself conforming ("%!PS-Adobe-3.0
// EPSF-3.0") and does not end with its "%%EOF" line, blanks and line ends
// aside: the file is probably cut short, though nothing in it can tell
// (PostScript cut at a line end draws as far as it goes).  Empty for any
// other file.
std::string EPSEndNote(const std::string& path);

// Why the raster data of an EPS file do not hold what its "%ImageData"
// comment promises (binary or hex data that end early: a file cut short,
// a header promising more rows than the file holds); empty when they do,
// and for files without such a comment or with data in another form.
std::string EPSRasterDataProblem(const std::string& path);

// Why the data blocks of an EPS file do not hold what their comments
// promise ("%%BeginData:" with its count of bytes or lines,
// "%%BeginBinary:" with its count of bytes): a file cut short inside such a
// block, which Ghostscript may draw in part without a complaint; empty when
// every block is whole.
std::string EPSDataBlockProblem(const std::string& path);

}  // namespace hostapp::picture
