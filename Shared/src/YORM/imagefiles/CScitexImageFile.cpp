/*
 * Reads and writes byte-per-sample images whose rows follow a 2048-byte header. ReadHeader checks
 * the header, turns it into the pixel description and leaves the stream at the first row;
 * WriteHeader goes the other way, from the current description to the file. The row methods take
 * width, height, planes and padding from that description, so the header has to be dealt with
 * before any row. They seek to an absolute offset for each row and so do not depend on where an
 * earlier call left the stream. If whiteIsZero is set, samples are complemented in both
 * directions.
 */
#include "imagefiles/CScitexImageFile.h"

#include <syslog.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/CException.h"
#include "foundation/CMatrix.h"
#include "imagefiles/RowBandCheck.h"
#include "pixels/SChannelInfo.h"

namespace {

// The text of a fixed-width header field, with a terminating zero.
std::string Field(LStream& in, SInt32 length) {
  // The extra byte ends the text of a field that fills its whole width. The stream moves on by the
  // full length even if a zero inside the field cuts the text short.
  std::vector<char> text(size_t(length) + 1, '\0');
  in.ReadData(text.data(), length);
  return std::string(text.data());
}

}  // namespace

// ---------------------------------------------------------------------------
// CScitexImageFile

CScitexImageFile::CScitexImageFile(const CFileSpec& spec) : CImageFile(spec) {}

CScitexImageFile::~CScitexImageFile() = default;

void CScitexImageFile::LongToScitexLong(SInt32 value, char* out) {
  // A sign and eleven digits with leading zeros: 1000 is +00000001000.
  char text[32];
  // The precision counts digits without the sign, and a 32-bit value has at most ten, so the
  // result is twelve characters for any input: -25 gives -00000000025.
  std::snprintf(text, sizeof text, "%+.11d", int(value));
  std::memcpy(out, text, 12);
  out[12] = '\0';
}

void CScitexImageFile::FloatToScitexFloat(double value, char* out) {
  // "%#+1.7E" gives sign, digit, point, seven digits, E, exponent sign and
  // two digits (+2.5000000E+00).  The digit and the point change places and
  // the exponent goes up by one, which keeps the value: +.25000000E+01.
  if (!std::isfinite(value)) value = 0;
  // A value that is not finite has become zero by now, and zero comes out as +.00000000E+01.
  char text[64];
  std::snprintf(text, sizeof text, "%#+1.7E", value);
  std::swap(text[1], text[2]);
  const char* e = std::strchr(text, 'E');
  // Small values keep a negative exponent after the step up: 0.0025 is printed as +2.5000000E-03
  // and leaves as +.25000000E-02.
  SInt32 exponent = e ? SInt32(std::strtol(e + 1, nullptr, 10)) : 0;
  exponent += 1;
  // Fourteen characters at most: exponents beyond two digits are clamped
  // (no size of an image comes near them).
  if (exponent > 99) exponent = 99;
  if (exponent < -99) exponent = -99;
  const SInt32 magnitude = exponent < 0 ? -exponent : exponent;
  const char tail[4] = {'E', exponent < 0 ? '-' : '+', char('0' + magnitude / 10), char('0' + magnitude % 10)};
  // Sign, point and eight digits make ten characters before the E; the rebuilt exponent adds the
  // other four.
  std::memcpy(out, text, 10);
  std::memcpy(out + 10, tail, 4);
  out[14] = '\0';
}

void CScitexImageFile::GetTile(CTile* tile) const {
  if (tile == nullptr) return;
  // Checked before the base class reads anything, so a refused tile causes no row access.
  imagefiles::CheckWholeRowTile(*this, *tile, "GetTile");
  CImageFile::GetTile(tile);
}

// Rounds the width up to an even number: 101 gives 102, and 100 stays 100.
SInt64 CScitexImageFile::SeparationLength() const { return (SInt64(width()) + 1) & ~SInt64(1); }

// Separations of a row lie one after another, so a CMYK row 101 pixels wide takes 4 * 102 = 408
// bytes.
SInt64 CScitexImageFile::LineLength() const { return SInt64(planes()) * SeparationLength(); }

void CScitexImageFile::ReadHeader(SPixelInfo& info) {
  // The 16-bit mask is the one field here that depends on the byte order; the numbers are text.
  mStream->SetEndian(LStream::kBigEndian);
  mStream->SetMarker(kHeaderOffset, LStream::kFromStart);
  unsigned char units = 0, separations = 0;
  UInt16 mask = 0;
  *mStream >> units >> separations >> mask;
  (void)mask;  // the separation mask is not consulted
  // Read only to move the stream on: the fields have no offsets of their own and must be taken in
  // file order, height before width in both pairs.
  Field(*mStream, 14);  // height in units, not used
  // Text that is not a number gives 0 here. The division below then yields no finite resolution
  // and the file is refused.
  const double widthInUnits = std::strtod(Field(*mStream, 14).c_str(), nullptr);
  const SInt64 height = std::strtoll(Field(*mStream, 12).c_str(), nullptr, 10);
  const SInt64 width = std::strtoll(Field(*mStream, 12).c_str(), nullptr, 10);

  if (units > 1) throw CLoggingException("ReadHeader", "units %d not supported", int(units));
  if (separations != 1 && separations != 3 && separations != 4)
    throw CLoggingException("ReadHeader", "%d separations not supported", int(separations));
  if (width < 1 || height < 1 || width > kMaxDimension || height > kMaxDimension)
    throw CLoggingException("ReadHeader", "image size %" PRId64 " x %" PRId64 " not supported", SInt64(width),
                            SInt64(height));
  // Worked out in 64 bits, because the row methods cast their offsets to 32 bits. A CMYK image of
  // 20000 x 30000 needs 2.4 billion bytes and is refused; the same size in RGB needs 1.8 billion
  // and passes.
  const SInt64 lineLength = SInt64(separations) * ((width + 1) & ~SInt64(1));
  const SInt64 rowBytes = (width + 15) & ~SInt64(15);
  if (kDataOffset + lineLength * height > 0x7FFFFFFF || rowBytes * height * separations > 0x7FFFFFF0)
    throw CLoggingException("ReadHeader", "image of %" PRId64 " x %" PRId64 " pixels too large", SInt64(width),
                            SInt64(height));
  // The width in units gives the resolution: millimetres (units 0) or inches.
  const double inches = units == 0 ? widthInUnits / 25.4 : widthInUnits;
  // For example, 2000 pixels over 254 millimetres are 10 inches, so 200 dpi.
  const double dpi = double(width) / inches;
  if (!std::isfinite(dpi) || !(dpi > 0)) throw CLoggingException("ReadHeader", "image width in units not usable");

  info.dpi = dpi;
  info.bounds = CRect(0, 0, double(height), double(width));
  info.whiteIsZero = false;
  info.mode = separations == 1 ? kImageModeGrayScale : separations == 3 ? kImageModeRGBColor : kImageModeCMYKColor;
  info.loPlane = 0;
  info.hiPlane = separations - 1;
  info.colBytes = 1;
  info.rowBytes = SInt32(width);
  info.planeBytes = SInt32(rowBytes * height);
  CPixelInfo::Initialize(info);
  // Compares what Initialize adopted with the header, so that the rows are never addressed with a
  // size other than the file's.
  if (CPixelInfo::width() != width || CPixelInfo::height() != height || planes() != separations)
    throw CLoggingException("ReadHeader", "pixel description refused");
  // The plane size is worked out again from the row length now in mInfo, and the caller then
  // receives the adopted description instead of the one filled in above.
  mInfo.planeBytes = mInfo.rowBytes * SInt32(height);
  info = mInfo;
  SetMatrix(CMatrix(double(width), 0, 0, double(height), 0, 0));

  // The fields read so far take 56 bytes from 1024, so 1080 is the byte just after them.
  // WriteHeader puts a zero there.
  mStream->SetMarker(1080, LStream::kFromStart);
  unsigned char ignored = 0;
  *mStream >> ignored;
  // Leaves the stream at the first row.
  mStream->SetMarker(kDataOffset, LStream::kFromStart);
  for (SInt32 i = 0; i < separations; ++i) AddChannelRecord(new SChannelInfo(this, i), -1);
}

void CScitexImageFile::WriteHeader() {
  UInt16 mask = 0;
  // The mask has three bits set for RGB and four for CMYK; grey sets the fourth bit alone. All
  // refusals come before the first write, so a refused image leaves the file as it was.
  switch (mode()) {
    case kImageModeRGBColor: mask = 7; break;
    case kImageModeCMYKColor: mask = 15; break;
    case kImageModeGrayScale: mask = 8; break;
    default: throw CLoggingException("WriteHeader", "mode %d not supported", int(mode()));
  }
  if (depth() != 8) throw CLoggingException("WriteHeader", "%d bits per sample not supported", int(depth()));
  // The header stores both a separation count and a mask, so the plane count has to fit the mode
  // exactly: RGB with a fourth plane is refused.
  const SInt32 expected = mode() == kImageModeGrayScale ? 1 : mode() == kImageModeRGBColor ? 3 : 4;
  if (planes() != expected) throw CLoggingException("WriteHeader", "%d planes for the mode", int(planes()));
  if (!(dpi() > 0) || !std::isfinite(dpi())) throw CLoggingException("WriteHeader", "strange resolution");
  if (kDataOffset + LineLength() * height() > 0x7FFFFFFF)
    throw CLoggingException("WriteHeader", "image too large for a Scitex CT file");

  mStream->SetLength(kDataOffset);
  mStream->SetMarker(0, LStream::kFromStart);
  char blanks[80];
  std::memset(blanks, ' ', sizeof blanks);
  mStream->WriteData(blanks, 80);
  mStream->WriteData("CT", 2);
  // 80 blanks and the two letters make 82 bytes; 942 zeros fill the space up to offset 1024.
  std::vector<char> zeros(size_t(kHeaderOffset - 82), 0);
  mStream->WriteData(zeros.data(), SInt32(zeros.size()));
  mStream->SetMarker(kHeaderOffset, LStream::kFromStart);
  mStream->SetEndian(LStream::kBigEndian);
  *mStream << static_cast<unsigned char>(1) << static_cast<unsigned char>(planes()) << mask;
  char text[16];
  // The units byte just written is 1, so sizes are in inches: 3000 pixels at 300 dpi give 10,
  // written as +.10000000E+02. Height goes before width, as ReadHeader expects.
  FloatToScitexFloat(double(height()) / dpi(), text);
  mStream->WriteData(text, 14);
  FloatToScitexFloat(double(width()) / dpi(), text);
  mStream->WriteData(text, 14);
  LongToScitexLong(height(), text);
  mStream->WriteData(text, 12);
  LongToScitexLong(width(), text);
  mStream->WriteData(text, 12);
  *mStream << static_cast<unsigned char>(0);
  // The rest of the header stays zero (the file was set to its length).
  const SInt32 rest = kDataOffset - mStream->GetMarker();
  // The marker stands at 1081 after the fields and the zero byte, which leaves 967 bytes.
  std::vector<char> tail(size_t(rest), 0);
  mStream->WriteData(tail.data(), rest);
  mStream->SetMarker(kDataOffset, LStream::kFromStart);
}

// ---------------------------------------------------------------------------
// CScitexCTImageFile

CScitexCTImageFile::CScitexCTImageFile(const CFileSpec& spec) : CScitexImageFile(spec) {}

CScitexCTImageFile::~CScitexCTImageFile() = default;

void CScitexCTImageFile::CheckRange(SInt32 top, SInt32 bottom, SInt32 firstPlane, SInt32 lastPlane,
                                    const char* function) const {
  // The bottom row is exclusive and the last plane inclusive: with 100 rows and 3 planes, rows 0
  // to 100 and planes 0 to 2 pass. An empty band, top equal to bottom, is accepted and moves no
  // data.
  if (top < 0 || bottom > height() || top > bottom || firstPlane < 0 || lastPlane >= planes() ||
      firstPlane > lastPlane)
    throw CLoggingException(function, "rows %d to %d, planes %d to %d outside the image", int(top), int(bottom),
                            int(firstPlane), int(lastPlane));
}

void CScitexCTImageFile::ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                                   SInt32 lastPlane) const {
  CheckRange(top, bottom, firstPlane, lastPlane, "ReadLines");
  const SInt64 w2 = SeparationLength();
  const SInt64 count = SInt64(lastPlane - firstPlane + 1);
  const SInt32 w = width();
  // Neighbouring separations are adjacent in the file, so one read per row fetches all the planes
  // asked for, pad bytes included.
  std::vector<unsigned char> line(size_t(count * w2));
  const SInt64 rows = bottom - top;
  for (SInt32 y = top; y < bottom; ++y) {
    // With 4 planes and a width of 101, row 2 from plane 1 starts at 2048 + 2 * 408 + 102 = 2966.
    mStream->SetMarker(SInt32(kDataOffset + SInt64(y) * LineLength() + firstPlane * w2), LStream::kFromStart);
    mStream->ReadData(line.data(), SInt32(line.size()));
    for (SInt64 p = 0; p < count; ++p) {
      // Planes are counted from firstPlane and rows from top. For rows 10 to 14, row 11 of the
      // second plane asked for lands at (1 * 4 + 1) * rowBytes.
      unsigned char* out = reinterpret_cast<unsigned char*>(buffer) + (p * rows + (y - top)) * SInt64(rowBytes);
      const unsigned char* in = line.data() + p * w2;
      if (whiteIsZero()) {
        for (SInt32 x = 0; x < w; ++x) out[x] = static_cast<unsigned char>(~in[x]);
      } else {
        // Copies the true width, so the pad byte never reaches the caller's buffer.
        std::memcpy(out, in, size_t(w));
      }
    }
  }
}

void CScitexCTImageFile::ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) const {
  CheckRange(top, bottom, 0, planes() - 1, "ReadLines");
  const SInt64 w2 = SeparationLength();
  const SInt32 w = width();
  const SInt32 n = planes();
  // The distance between pixels may exceed the plane count; the bytes in between are left as they
  // were.
  const SInt32 step = colBytes();
  std::vector<unsigned char> line(static_cast<size_t>(LineLength()));
  for (SInt32 y = top; y < bottom; ++y) {
    mStream->SetMarker(SInt32(kDataOffset + SInt64(y) * LineLength()), LStream::kFromStart);
    mStream->ReadData(line.data(), SInt32(line.size()));
    unsigned char* out = reinterpret_cast<unsigned char*>(buffer) + SInt64(y - top) * rowBytes;
    for (SInt32 p = 0; p < n; ++p) {
      const unsigned char* in = line.data() + p * w2;
      for (SInt32 x = 0; x < w; ++x) {
        const unsigned char v = in[x];
        // With a step of 3, plane 1 of pixel 2 goes to byte 2 * 3 + 1 = 7 of the row.
        out[SInt64(x) * step + p] = whiteIsZero() ? static_cast<unsigned char>(~v) : v;
      }
    }
  }
}

// The reverse of the planar ReadLines. The caller's buffer is only read; complementing happens in
// the line buffer.
void CScitexCTImageFile::WriteLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                                    SInt32 lastPlane) {
  CheckRange(top, bottom, firstPlane, lastPlane, "WriteLines");
  const SInt64 w2 = SeparationLength();
  const SInt64 count = SInt64(lastPlane - firstPlane + 1);
  const SInt32 w = width();
  // The pad byte of an odd width stays zero.
  std::vector<unsigned char> line(size_t(count * w2), 0);
  const SInt64 rows = bottom - top;
  for (SInt32 y = top; y < bottom; ++y) {
    for (SInt64 p = 0; p < count; ++p) {
      const unsigned char* in =
          reinterpret_cast<const unsigned char*>(buffer) + (p * rows + (y - top)) * SInt64(rowBytes);
      unsigned char* out = line.data() + p * w2;
      if (whiteIsZero()) {
        for (SInt32 x = 0; x < w; ++x) out[x] = static_cast<unsigned char>(~in[x]);
      } else {
        std::memcpy(out, in, size_t(w));
      }
    }
    // Covers just the chosen planes, so the row's other separations in the file are not touched.
    mStream->SetMarker(SInt32(kDataOffset + SInt64(y) * LineLength() + firstPlane * w2), LStream::kFromStart);
    mStream->WriteData(line.data(), SInt32(line.size()));
  }
}

void CScitexCTImageFile::WriteLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) {
  CheckRange(top, bottom, 0, planes() - 1, "WriteLines");
  const SInt64 w2 = SeparationLength();
  const SInt32 w = width();
  const SInt32 n = planes();
  const SInt32 step = colBytes();
  // One buffer serves all rows: each pass overwrites every sample, while the pad bytes keep their
  // initial zero.
  std::vector<unsigned char> line(size_t(LineLength()), 0);
  for (SInt32 y = top; y < bottom; ++y) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(buffer) + SInt64(y - top) * rowBytes;
    for (SInt32 p = 0; p < n; ++p) {
      unsigned char* out = line.data() + p * w2;
      for (SInt32 x = 0; x < w; ++x) {
        const unsigned char v = in[SInt64(x) * step + p];
        out[x] = whiteIsZero() ? static_cast<unsigned char>(~v) : v;
      }
    }
    // The separations are gathered first, so each row goes out in a single write.
    mStream->SetMarker(SInt32(kDataOffset + SInt64(y) * LineLength()), LStream::kFromStart);
    mStream->WriteData(line.data(), SInt32(line.size()));
  }
}

// ---------------------------------------------------------------------------
// CScitexLWImageFile

CScitexLWImageFile::CScitexLWImageFile(const CFileSpec& spec) : CScitexImageFile(spec) {}

CScitexLWImageFile::~CScitexLWImageFile() = default;

// Returns normally after logging, without an exception, so the log is the only sign that nothing
// was read.
void CScitexLWImageFile::ReadLines(char*, SInt32, SInt32, SInt32, SInt32, SInt32) const {
  syslog(LOG_ERR, "%s", "CScitexLWImageFile::ReadLines not supported");
}

// The inherited WriteHeader still works for this class, but no rows follow the header from here.
void CScitexLWImageFile::WriteLines(char*, SInt32, SInt32, SInt32, SInt32, SInt32) {
  syslog(LOG_ERR, "%s", "CScitexLWImageFile::WriteLines not supported");
}
