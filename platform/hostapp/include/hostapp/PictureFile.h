// Picture files of picture boxes, read into 8-bit RGBA pixels: TIFF, JPEG
// and PNG with libtiff, libjpeg and libpng; Windows bitmaps, Scitex CT and
// Photoshop documents (their composite image) with the host's own decoders;
// PICT pictures played with QuickDraw; EPS files sized from their comments
// and rendered by Ghostscript.  The file is outside data: sizes are checked
// before any allocation and a damaged file ends in PictureError, never a
// crash.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "toolbox/MacTypes.h"

namespace hostapp {

class PictureError : public std::runtime_error {
 public:
  explicit PictureError(const std::string& what) : std::runtime_error(what) {}
};

// A picture the host cannot draw though its file may be sound: the program
// that draws EPS pictures (Ghostscript) is missing, did not finish in its
// time, was stopped, or ended without a drawing.
class PictureDrawingError : public PictureError {
 public:
  explicit PictureDrawingError(const std::string& what) : PictureError(what) {}
};

// Largest picture read: each side and the pixel count.
constexpr UInt32 kMaxPictureSide = 30000;
constexpr UInt64 kMaxPicturePixels = UInt64(1) << 27;

struct PictureImage {
  UInt32 width = 0;
  UInt32 height = 0;
  double xdpi = 72;               // resolution the file states, 72 without one
  double ydpi = 72;
  std::vector<UInt8> rgba;        // width * height * 4 bytes, straight (not premultiplied) alpha
  std::string format;             // "TIFF", "JPEG", "PNG", "BMP", "PICT", "SCT", "PSD" or "EPS"

  // Size in points at 100 %.
  double WidthPoints() const { return width * 72.0 / xdpi; }
  double HeightPoints() const { return height * 72.0 / ydpi; }
};

// Reads a picture file of any format the host imports (recognised by its
// first bytes; a PICT file also by its name's extension).  The file is
// decoded once for all who ask: what its decoder made of it is kept, by
// the file's path, size, time of change and inode, for the picture's
// check, the host's drawings, its picture containers and its picture
// reader, the most recent decodings up to 256 MiB together (the last one
// whatever its size).  A file its
// decoder refuses throws the decoder's PictureError; a file it reads that
// CheckPictureFile finds a problem with (data cut short that the decoder
// passes over) throws the check's text, as PictureDrawingError where the
// host cannot draw the picture, else as PictureError.  Every user of a
// picture's pixels reads them through it (or ReadCMYKSamples), so that all
// judge a picture alike.
PictureImage ReadPictureFile(const std::string& path);
// The same for a drawing that shows the picture at `drawingResolution`
// pixels an inch of its points: an EPS file of PostScript alone, which the
// host draws, is drawn at that resolution where it is above 72 (as far as
// the host's limits on a picture's size allow, and at most 2400); every
// other picture is read as its file holds it.
PictureImage ReadPictureFile(const std::string& path, double drawingResolution);

// What keeps the host from reading a picture file whole: empty when it reads
// it, else why not (the reader's message).  The file is read all through,
// so a file cut short or garbled is found also where the decoder would go
// on (libtiff past a damaged strip, libjpeg with grey for missing data); an
// EPS file is judged by its comments, by whether the binary or hex data of
// a raster EPS hold the rows its "%ImageData" comment promises and its data
// blocks the bytes or lines their comments promise, and then by
// Ghostscript's rendering of it, the one the host draws (kept for the job
// with the last renderings, and kept too when it fails, so that a picture
// costs one Ghostscript run however often it is asked for).  The answers are
// kept by path, size, time of change and inode.
struct PictureProblem {
  enum Kind {
    kNone,      // the host reads and draws the picture
    kFile,      // the file is missing, unreadable or damaged
    kDrawing,   // the host cannot draw it: Ghostscript is missing, too slow,
                // stopped, or drew nothing
  };
  Kind kind = kNone;
  std::string text;
};
PictureProblem CheckPictureFile(const std::string& path);
// The text of CheckPictureFile: empty when there is no problem.
std::string PictureFileProblem(const std::string& path);
// The bytes of the largest strip or tile that the last check of a TIFF
// file on this thread decoded (its buffer; 0 when it decoded none).  A
// strip or tile whose data cannot make it is damaged, said without a
// buffer for it.
UInt64 LargestTIFFPieceChecked();

// What the host has to say of pictures it draws all the same, noted since
// the last call, each picture once for the program's run: an EPS file that
// declares itself conforming and does not end with its "%%EOF" line (it is
// probably cut short; PostScript cut at a line end draws as far as it goes).
std::vector<std::string> TakePictureNotes();

// How many times the host has decoded the image data of the picture file at
// `path` (as the document names it) since the program started or the counts
// were reset: every whole pass of a decoder over the file's pixels counts
// once (libjpeg, libpng, libtiff's strips or tiles or its RGBA reader, the
// host's own decoders, a Ghostscript drawing of an EPS file).  The host
// decodes a picture once and keeps what it decoded, within a bound, for
// every service, drawing and check that asks for its pixels (see
// ReadPictureFile); the counts show what that comes to.  When the
// environment names a file in ZPAGORA_PICTURE_DECODINGS, the counts are
// written there as the program ends, one line a picture file: the count, a
// tab, the path.
UInt64 PictureDecodings(const std::string& path);
void ResetPictureDecodings();
// Drops every decoding the host keeps (the next reader of a picture decodes
// it again): for a program that rewrites one file faster than its time of
// change tells (a fuzzer).
void ForgetDecodedPictures();

// The formats the host imports.
enum class PictureFormat { kUnknown, kTIFF, kJPEG, kPNG, kBMP, kPICT, kScitexCT, kPhotoshop, kEPS };

// The format of a picture file from its first bytes; a PICT file, which has
// no signature, also from the extension ".pict" or ".pct".
PictureFormat PictureFormatOf(const std::string& path);

// The size and resolution of a picture file: what ReadPictureFile would
// answer without its pixels.  An EPS file is sized from its comments alone
// (its bounding box and, for a raster EPS, the raster's columns and rows),
// without Ghostscript.
struct PictureGeometry {
  UInt32 width = 0;
  UInt32 height = 0;
  double xdpi = 72;
  double ydpi = 72;
  PictureFormat format = PictureFormat::kUnknown;
  double WidthPoints() const { return width * 72.0 / xdpi; }
  double HeightPoints() const { return height * 72.0 / ydpi; }
};
PictureGeometry ReadPictureGeometry(const std::string& path);

// The ICC colour-space signature ('GRAY', 'RGB ', 'CMYK', 'Lab ') that the
// header of a Photoshop document, a Scitex CT file or a raster EPS states;
// 0 for other files and for a header that states none.
UInt32 HeaderColourSpace(const std::string& path);

// ---- the host's own decoders ------------------------------------------------------

// The colour model of decoded samples.
enum class SampleModel { kGrey, kRGB, kCMYK, kLab };

// A picture as the host's picture reader serves it: 8-bit samples of the
// model, interleaved, rows top to bottom.  Grey is 0 black; CMYK samples are
// ink amounts (0 no ink); Lab is stored as TIFF's CIELab (L 0 to 255 for 0
// to 100, a and b signed bytes).  A picture with transparency (a grey or
// RGB Photoshop document whose composite holds the merged transparency)
// has one straight alpha sample a pixel in `alpha`, 0 clear; it is empty
// for an opaque picture.
struct PictureSamples {
  UInt32 width = 0;
  UInt32 height = 0;
  double xdpi = 72;
  double ydpi = 72;
  SampleModel model = SampleModel::kRGB;
  std::vector<UInt8> samples;
  std::vector<UInt8> alpha;
  std::string format;

  UInt32 Channels() const {
    return model == SampleModel::kGrey ? 1 : model == SampleModel::kCMYK ? 4 : 3;
  }
};

// An EPS file drawn by Ghostscript in inks, at `drawingResolution` as
// ReadPictureFile draws it: kCMYK in its CMYK, each pixel's four bytes its
// C, M, Y and K ink amounts (0 no ink) in place of red, green, blue and
// alpha; kGrey in its grey, red, green and blue each the grey.  Throws
// PictureError as ReadPictureFile does, and for a file that is not EPS.
PictureImage ReadEPSInks(const std::string& path, double drawingResolution, SampleModel inks);

// The samples of a picture the host's picture reader serves from its own
// decoders (Photoshop documents, Scitex CT files, Windows bitmaps).
PictureSamples ReadPictureSamples(const std::string& path);

// The inks of a CMYK picture (an 8-bit CMYK TIFF without extra samples, a
// CMYK JPEG, a CMYK Photoshop document or Scitex CT file) as CMYK samples;
// false, `out` unchanged, for any other picture.  A file CheckPictureFile
// finds a problem with, or one damaged, throws PictureError as
// ReadPictureFile does.
bool ReadCMYKSamples(const std::string& path, PictureSamples* out);

// The picture of a file as the host shows it on a page (at 100 %, from the
// file's own pixels): a CMYK picture in the colours its inks have through
// the system's profiles, every other picture as ReadPictureFile decodes it.
// Throws PictureError as ReadPictureFile does.
PictureImage ReadPictureAsShown(const std::string& path, double drawingResolution = 0);

// Decoders of a whole file held in memory; `name` names it in errors, and
// a picture of more than `maxPixels` pixels (or a side beyond
// kMaxPictureSide) is refused before its pixels are made.
// Windows bitmaps (core and info headers, 1 to 32 bits, RLE4 and RLE8,
// bit fields), Scitex CT (grey, RGB, CMYK) and the composite image of a
// Photoshop document (bitmap, grey, duotone, indexed, RGB, CMYK, Lab; 1, 8
// and 16 bits; raw, run-length or zip data; a grey or RGB document's
// merged transparency where its layer count is negative, the colours taken
// out of their blend with white).
PictureSamples DecodeBMP(const UInt8* data, size_t size, const std::string& name,
                         UInt64 maxPixels = kMaxPicturePixels);
PictureSamples DecodeScitexCT(const UInt8* data, size_t size, const std::string& name,
                         UInt64 maxPixels = kMaxPicturePixels);
PictureSamples DecodePhotoshop(const UInt8* data, size_t size, const std::string& name,
                         UInt64 maxPixels = kMaxPicturePixels);
// A QuickDraw picture (with or without the 512-byte preamble of a PICT
// file) played into 32-bit pixels: one pixel a unit of its frame, at the
// resolution of its header.
PictureImage DecodePICT(const UInt8* data, size_t size, const std::string& name,
                        UInt64 maxPixels = kMaxPicturePixels);

// Whether the bytes start as a picture of the format (the signature alone).
bool LooksLikeScitexCT(const UInt8* data, size_t size);
bool LooksLikePICT(const UInt8* data, size_t size, bool withPreamble);

// The samples as RGBA: CMYK and Lab turned into RGB with simple formulas
// (the screen form of the picture; the host's reader serves the samples),
// the alpha samples as alpha (opaque without them).
PictureImage SamplesToImage(const PictureSamples& samples);

// What the comments of an EPS file say: its bounding box in points and, for
// a raster EPS (a "%ImageData:" comment), the raster's size and kind.
struct EPSHeader {
  bool hasBoundingBox = false;
  double left = 0, bottom = 0, right = 0, top = 0;
  bool raster = false;
  UInt32 columns = 0;
  UInt32 rows = 0;
  UInt32 depth = 0;
  UInt32 mode = 0;   // 1 bitmap or grey, 2 Lab, 3 RGB, 4 CMYK
};
// Reads the comments of an EPS file's first bytes (a DOS EPS header first
// when there is one); throws PictureError for bytes that are not EPS.
EPSHeader ParseEPSHeader(const UInt8* data, size_t size, const std::string& name);
// The picture's size from its comments: the raster at the resolution that
// fits it to the bounding box, or the bounding box at 72 dpi.
PictureGeometry EPSGeometry(const EPSHeader& header, const std::string& name);

}  // namespace hostapp
