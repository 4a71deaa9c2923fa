// The raster EPS writer: a Photoshop-style header with the "%ImageData:"
// cue and the image resources, a PostScript prolog that images the data,
// the rows through a data writer, and a trailer that fills in the byte
// count of the data.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "eps/CPSEPSFImageFile.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "foundation/Utilities.h"

namespace {

enum : SInt32 { kEnvironmentSaved = 1, kDictionaryOpen = 2, kImageEnvironment = 4, kBinaryPending = 32 };

std::string Number(SInt64 v) { return std::to_string(v); }

}  // namespace

const char* CPSEPSFImageFile::GetEncodingString(SInt32 encoding) {
  return encoding == kBinaryEncoding ? "Binary" : encoding == kJPEGEncoding ? "JPEG" : "Ascii";
}

void CPSEPSFImageFile::WriteText(const std::string& text) {
  if (!text.empty()) mStream->WriteData(text.data(), SInt32(text.size()));
}

void CPSEPSFImageFile::WriteHexComment(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string line;
  for (size_t i = 0; i < bytes.size(); i += 32) {
    line = "% ";
    for (size_t j = i; j < std::min(bytes.size(), i + 32); ++j) {
      line += digits[static_cast<unsigned char>(bytes[j]) >> 4];
      line += digits[static_cast<unsigned char>(bytes[j]) & 15];
    }
    line += '\n';
    WriteText(line);
  }
}

void CPSEPSFImageFile::WriteHeader() {
  // What this writer can image; everything else is refused before a byte
  // is written.
  if (mDataEncoding != kBinaryEncoding && mDataEncoding != kHexEncoding)
    throw CLoggingException("WriteHeader", "data encoding %d writes no image data", int(mDataEncoding));
  const PixelMode m = mode();
  if (m != kImageModeGrayScale && m != kImageModeRGBColor && m != kImageModeCMYKColor)
    throw CLoggingException("WriteHeader", "mode %d is not written", int(m));
  if (depth() != 8) throw CLoggingException("WriteHeader", "%d bits per sample are not written", int(depth()));
  if (planes() > 1 && format() != CPixelInfo::kPlanar)
    throw CLoggingException("WriteHeader", "interleaved pixels are not written");
  const SInt32 colours = m == kImageModeGrayScale ? 1 : m == kImageModeRGBColor ? 3 : 4;
  if (planes() != colours) throw CLoggingException("WriteHeader", "%d planes for the mode", int(planes()));

  const SInt32 W = width(), H = height();
  const double bbW = double(W) * 72.0 / GetOutputXResolution();
  const double bbH = double(H) * 72.0 / GetOutputYResolution();
  if (!(bbW > 0) || !(bbH > 0)) throw CLoggingException("WriteHeader", "strange resolution");
  if (mCreationDateText.empty()) {
    char text[64];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(text, sizeof text, "%A, %B %d, %Y %H:%M:%S", &local);
    mCreationDateText = text;
  }
  // The reader knows a raster file by the Photoshop token of its creator.
  const std::string producer = mProducer.empty() ? "Kelvane - Photoshop raster EPS" : mProducer;

  char hiRes[128];
  std::snprintf(hiRes, sizeof hiRes, "%%%%HiResBoundingBox: 0 0 %f %f\n", bbW, bbH);
  std::string t;
  t += "%!PS-Adobe-3.0 EPSF-3.0\n";
  t += "%%Creator: " + producer + "\n";
  t += "%%Title: " + mFileSpec.GetFullPath() + "\n";
  t += "%%CreationDate: " + mCreationDateText + "\n";
  t += std::string("%%DocumentData: ") + (mDataEncoding == kBinaryEncoding ? "Binary" : "Clean7Bit") + "\n";
  t += "%%BoundingBox: 0 0 " + Number(SInt64(bbW + 0.5)) + " " + Number(SInt64(bbH + 0.5)) + "\n";
  t += hiRes;
  t += "%%SuppressDotGainCompensation\n";
  const UInt32 visible = visibleChannels();
  if (m == kImageModeCMYKColor && (visible & 0xF0000000u)) {
    t += "%%DocumentProcessColors: ";
    if (visible & 0x80000000u) t += "Cyan ";
    if (visible & 0x40000000u) t += "Magenta ";
    if (visible & 0x20000000u) t += "Yellow ";
    if (visible & 0x10000000u) t += "Black";
    t += "\n";
  } else if (m == kImageModeGrayScale && (visible & 0x80000000u)) {
    t += "%%DocumentProcessColors: Black\n";
  }
  const SInt32 modeCode = m == kImageModeGrayScale ? 1 : m == kImageModeRGBColor ? 3 : 4;
  const SInt32 pad = m == kImageModeGrayScale ? 0 : mPadFlag;
  mBlockSizeWritten = W;
  t += "%%EndComments\n%%BeginProlog\n%%EndProlog\n%%BeginSetup\n%%EndSetup\n";
  t += "%ImageData: " + Number(W) + " " + Number(H) + " 8 " + Number(modeCode) + " " + Number(pad) + " " +
       Number(mBlockSizeWritten) + " " + Number(mDataEncoding) + " \"beginimage\"\n";
  WriteText(t);
  WriteResources();
  EndHeader();
  mPreviewCache.reset();
  if (mPreviewType != 0) {
    mPreviewCache = std::make_unique<CImagePreviewCache>(m, W, H, 8, GetOutputXResolution(), GetOutputYResolution(),
                                                         mPreviewType);
    mPreviewCache->Init();
  }
  if (mPSDataWriter) mPSDataWriter->Release();
  mPSDataWriter = CreateEncoder(TDataEncoding(mDataEncoding), mStream, m, pad != 0);
}

void CPSEPSFImageFile::WriteResources() {
  LHandleStream collected(LStream::kBigEndian);
  WritePSResources(collected);
  const SInt32 n = collected.GetLength();
  if (n <= 0) return;
  std::string bytes(size_t(n), '\0');
  collected.SetMarker(0, LStream::kFromStart);
  collected.ReadData(bytes.data(), n);
  // The count is known before the block: written directly, any length.
  WriteText("%BeginPhotoshop: " + Number(n) + "\n");
  WriteHexComment(bytes);
  WriteText("%EndPhotoshop\n");
}

void CPSEPSFImageFile::EndHeader() {
  const bool grey = mode() == kImageModeGrayScale;
  const bool cmyk = mode() == kImageModeCMYKColor;
  const SInt32 W = width(), H = height();
  const SInt32 colours = grey ? 1 : cmyk ? 4 : 3;
  const SInt32 strings = colours + (grey ? 0 : mPadFlag);
  std::string t;
  if (!(mWriterState & kEnvironmentSaved)) {
    t += "gsave\n";
    mWriterState |= kEnvironmentSaved;
  }
  if (!(mWriterState & kDictionaryOpen)) {
    t += "40 dict begin\n";
    mWriterState |= kDictionaryOpen;
  }
  if (!(mWriterState & kImageEnvironment)) {
    char scale[96];
    std::snprintf(scale, sizeof scale, "%f %f scale\n", double(W) * 72.0 / GetOutputXResolution(),
                  double(H) * 72.0 / GetOutputYResolution());
    t += "/cols " + Number(W) + " def\n/rows " + Number(H) + " def\n";
    t += scale;
    for (SInt32 i = 0; i < strings; ++i) t += "/picstr" + Number(i + 1) + " " + Number(W) + " string def\n";
    t += mDataEncoding == kBinaryEncoding ? "/readdata {currentfile exch readstring pop} def\n"
                                          : "/readdata {currentfile exch readhexstring pop} def\n";
    // One source per colour channel; the last one also reads (and drops)
    // the grey pad channel of the row.
    std::string sources;
    for (SInt32 i = 0; i < colours; ++i) {
      sources += "{picstr" + Number(i + 1) + " readdata";
      if (i == colours - 1)
        for (SInt32 p = colours; p < strings; ++p) sources += " picstr" + Number(p + 1) + " readdata pop";
      sources += "} ";
    }
    const std::string op = grey ? "image" : "true " + Number(colours) + " colorimage";
    t += "/beginimage {\n\tcols rows 8 [cols 0 0 rows neg 0 rows] " + sources + op + "\n} def\n";
    mWriterState |= kImageEnvironment;
  }
  WriteText(t);
  if (mWriterState & kBinaryPending) {
    LOGPROC(" Called when promise already set");
  } else {
    WriteText("%%BeginBinary:           \n");
    mBinaryPromise = mStream->GetMarker();
    mWriterState |= kBinaryPending;
  }
  WriteText("beginimage\n");
}

void CPSEPSFImageFile::WriteLines(char*, SInt32, SInt32, SInt32) { LOGPROC("not implemented"); }

void CPSEPSFImageFile::WriteLines(char* data, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                                  SInt32 lastPlane) {
  if (mPSDataWriter == nullptr) {
    LOGPROC("No mPSDataWriter");
    return;
  }
  if (firstPlane != 0 || lastPlane != planes() - 1 || bottom < top)
    throw CLoggingException("WriteLines", "rows of planes %d to %d are not written", int(firstPlane), int(lastPlane));
  const SInt32 W = width();
  const SInt64 plane = SInt64(bottom - top) * rowBytes;
  if (mPreviewCache)
    mPreviewCache->WriteLines(reinterpret_cast<const unsigned char*>(data), rowBytes, SInt32(plane), top, bottom);
  std::string row;
  for (SInt32 y = 0; y < bottom - top; ++y) {
    const auto* in = reinterpret_cast<const unsigned char*>(data) + SInt64(y) * rowBytes;
    row.clear();
    switch (mode()) {
      case kImageModeGrayScale: row.append(reinterpret_cast<const char*>(in), size_t(W)); break;
      case kImageModeRGBColor:
        for (SInt32 p = 0; p < 3; ++p) row.append(reinterpret_cast<const char*>(in + p * plane), size_t(W));
        if (mPadFlag)
          for (SInt32 x = 0; x < W; ++x)
            row += char((4915 * in[x] + 9667 * in[plane + x] + 1802 * in[2 * plane + x] + 8192) / 16384);
        break;
      case kImageModeCMYKColor: {
        // Ink amounts: samples of an engine whose white is 255 are
        // complemented, as PostScript's CMYK has no ink at 0.
        const bool complement = !whiteIsZero();
        const size_t start = row.size();
        for (SInt32 p = 0; p < 4; ++p)
          for (SInt32 x = 0; x < W; ++x) {
            const unsigned char v = in[p * plane + x];
            row += char(complement ? 255 - v : v);
          }
        if (mPadFlag) {
          const auto* ink = reinterpret_cast<const unsigned char*>(row.data() + start);
          for (SInt32 x = 0; x < W; ++x) {
            const SInt32 k = ink[3 * W + x];
            const SInt32 c = std::min(255, ink[x] + k), mm = std::min(255, ink[W + x] + k),
                         yy = std::min(255, ink[2 * W + x] + k);
            row += char((4915 * c + 9667 * mm + 1802 * yy + 8192) / 16384);
          }
        }
        break;
      }
      default: LOGPROC("Mode is unsupported"); return;
    }
    mPSDataWriter->WriteData(row.data(), UInt32(row.size()));
  }
}

void CPSEPSFImageFile::WriteTrailer() {
  if (mWriterState & kBinaryPending) {
    const SInt32 end = mStream->GetMarker();
    const SInt32 count = end - mBinaryPromise - 11;  // the bytes after the "beginimage" line
    if (count > 0) {
      const std::string digits = Number(count);
      if (digits.size() <= 11) {
        mStream->SetMarker(mBinaryPromise - 1 - SInt32(digits.size()), LStream::kFromStart);
        WriteText(digits);
        mStream->SetMarker(end, LStream::kFromStart);
      }
    }
    WriteText("\n%%EndBinary\n");
    mWriterState &= ~kBinaryPending;
    mBinaryPromise = -1;
  }
  std::string t;
  if (mWriterState & kDictionaryOpen) t += "end\n";
  if (mWriterState & kEnvironmentSaved) t += "grestore\n";
  mWriterState &= ~(kDictionaryOpen | kEnvironmentSaved | kImageEnvironment);
  WriteText(t);
  if (mPSDataWriter) {
    mPSDataWriter->Release();
    mPSDataWriter = nullptr;
  }
  if (mPreviewCache) WritePreviews();
}

void CPSEPSFImageFile::WritePreviews() {
  LHandleStream preview(LStream::kBigEndian);
  const SInt32 result = mPreviewCache->WritePreview(GetCMM(), preview);
  if (result != 0) LOGPROC("WritePreviewResources failed. Error %d", int(result));
  if (preview.GetLength() <= 0) return;
  // The PostScript moves behind the DOS EPS header and the TIFF.
  const SInt32 psLength = mStream->GetLength();
  std::string postscript(size_t(psLength), '\0');
  mStream->SetMarker(0, LStream::kFromStart);
  mStream->ReadData(postscript.data(), psLength);
  std::string head(size_t(preview.GetLength()), '\0');
  preview.SetMarker(0, LStream::kFromStart);
  preview.ReadData(head.data(), SInt32(head.size()));
  mStream->SetLength(0);
  mStream->SetMarker(0, LStream::kFromStart);
  WriteText(head);
  WriteText(postscript);
  mPreviewCache->FulfillHeaderPromises(*mStream, mStream->GetMarker());
}
