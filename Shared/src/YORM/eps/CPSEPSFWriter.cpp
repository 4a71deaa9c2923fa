// The raster EPS writer: a Photoshop-style header with the "%ImageData:"
// cue, the image resources, the ICC profile and metadata, a PostScript
// prolog that images the data on colour and on black-and-white devices and
// on separating devices one plate at a time, the rows through a data
// writer, and a trailer that fills in the byte count of the data.  With a
// PC preview the PostScript is written to a temporary file and gathered
// behind the DOS EPS header and the TIFF preview.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "colour/ColorTransforms.h"
#include "eps/CPSEPSFImageFile.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "foundation/Utilities.h"
#include "imagefiles/PreviewResources.h"
#include "pixels/ColorTransform.h"
#include "toolbox/Files.h"
#include "toolbox/Memory.h"
#include "toolbox/OSUtils.h"
#include "toolbox/Resources.h"
#include "toolbox/TextUtils.h"

namespace {

enum : SInt32 {
  kEnvironmentSaved = 1,
  kDictionaryOpen = 2,
  kImageEnvironment = 4,
  kNamespaceOpen = 8,
  kDuotoneSpace = 16,
  kBinaryPending = 32
};

std::string Number(SInt64 v) { return std::to_string(v); }

std::string PascalText(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// A header comment is one line: a line break in a name, a date or a
// supplied text would end the comment and run the rest as PostScript.
std::string OneLine(std::string s) {
  std::replace(s.begin(), s.end(), '\r', ' ');
  std::replace(s.begin(), s.end(), '\n', ' ');
  std::replace(s.begin(), s.end(), '\f', ' ');
  return s;
}

}  // namespace

const char* CPSEPSFImageFile::GetEncodingString(SInt32 encoding) {
  return encoding == kBinaryEncoding ? "Binary" : encoding == kJPEGEncoding ? "JPEG" : "Ascii";
}

void CPSEPSFImageFile::WriteText(const std::string& text) {
  if (!text.empty()) OutputStream()->WriteData(text.data(), SInt32(text.size()));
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

// ---- Settings ----

void CPSEPSFImageFile::SetPreviewType(TPreviewType type) {
  mPreviewType = type;
  const SInt32 pc = type & 0xF0;
  if (pc == kPCPreview1Bit || pc == kPCPreview8Bit) {
    if (!mTemporaryStream) {
      CFileSpec spec;
      CImageFile::CreateTempFile(spec);
      auto stream = std::make_unique<LFileStream>(spec, LStream::kBigEndian);
      stream->Open(1);
      stream->SetLength(0);
      mTemporaryStream = std::move(stream);
    }
    mOutputStream = mTemporaryStream.get();
  } else {
    DeleteTemporaryFile();
    mOutputStream = nullptr;
  }
}

void CPSEPSFImageFile::DeleteTemporaryFile() {
  if (!mTemporaryStream) return;
  if (mOutputStream == mTemporaryStream.get()) mOutputStream = nullptr;
  try {
    mTemporaryStream->Delete();
  } catch (const std::exception& e) {
    LOGPROC("failed. Error = \"%s\"", e.what());
  } catch (...) {
    LOGPROC("failed. Error = \"unknown\"");
  }
  mTemporaryStream.reset();
}

void CPSEPSFImageFile::SetICCProfile(const void* bytes, SInt32 size) {
  if (bytes == nullptr || size <= 0)
    mICCProfileToWrite.clear();
  else
    mICCProfileToWrite.assign(static_cast<const char*>(bytes), size_t(size));
}

void CPSEPSFImageFile::PostInitCheck() {
  if (mCreationDateText.empty()) {
    // The long date, a blank and the time with seconds.
    UInt32 now = 0;
    GetDateTime(&now);
    Str255 date, time;
    DateString(now, longDate, date, nullptr);
    TimeString(now, true, time, nullptr);
    mCreationDateText = PascalText(date) + " " + PascalText(time);
  }
  if (mProducer.empty()) {
    // The owner name of the computer, when the system has one.
    Handle owner = ::GetResource('STR ', -16096);
    if (owner != nullptr && GetHandleSize(owner) > 0) {
      const SInt32 size = GetHandleSize(owner);
      const auto* p = reinterpret_cast<const unsigned char*>(*owner);
      mProducer.assign(reinterpret_cast<const char*>(p + 1), size_t(std::min<SInt32>(p[0], size - 1)));
    }
  }
  mFileSpec.SetFileType('EPSF');
  mFileSpec.SetFileCreator('8BIM');
}

// ---- Hooks ----

void CPSEPSFImageFile::UpdateHeaderBoundingWidth(SInt32&, SInt32&) {}

void CPSEPSFImageFile::WriteCustomColors(SInt32& cmykCount, std::string& cmykColours, SInt32& rgbCount,
                                         std::string& rgbColours) {
  cmykCount = rgbCount = 0;
  cmykColours.clear();
  rgbColours.clear();
}

void CPSEPSFImageFile::WritePlateInfo(SInt32& bitsPerSample, SInt32& blockSize) {
  bitsPerSample = 8;
  blockSize = width();
}

// ---- Header ----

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

  SInt32 W = width(), H = height();
  UpdateHeaderBoundingWidth(W, H);
  const double bbW = double(W) * 72.0 / GetOutputXResolution();
  const double bbH = double(H) * 72.0 / GetOutputYResolution();
  if (!(bbW > 0) || !(bbH > 0) || !(bbW < 2e9) || !(bbH < 2e9))
    throw CLoggingException("WriteHeader", "strange resolution");
  SInt32 bits = 8, blockSize = width();
  WritePlateInfo(bits, blockSize);
  if (bits != 8 || blockSize != width())
    throw CLoggingException("WriteHeader", "plates of %d bits in blocks of %d are not written", int(bits),
                            int(blockSize));
  if (mCreationDateText.empty()) {
    char text[64];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(text, sizeof text, "%A, %B %d, %Y %H:%M:%S", &local);
    mCreationDateText = text;
  }
  // The producer as set (PostInitCheck fills an empty one from the owner
  // name, where the system has one).  The reader knows a raster file by its
  // "ImageData" cue, whatever the creator line says.
  const std::string& producer = mProducer;
  mWriterState = 0;
  mBinaryPromise = -1;
  mGatheredAt = 0;
  mWriting = true;
  // A PC preview needs the PostScript in the temporary file (made again
  // when an earlier file took it), empty at first.
  SetPreviewType(mPreviewType);
  if (mTemporaryStream) {
    mTemporaryStream->SetLength(0);
    mTemporaryStream->SetMarker(0, LStream::kFromStart);
  }

  char hiRes[128];
  std::snprintf(hiRes, sizeof hiRes, "%%%%HiResBoundingBox: 0 0 %f %f\n", bbW, bbH);
  std::string t;
  t += "%!PS-Adobe-3.0 EPSF-3.0\n";
  t += "%%Creator: " + OneLine(producer) + "\n";
  // The title is the file's name: its folders (and the volume's name) are
  // nobody's business once the file travels.
  t += "%%Title: " + OneLine(mFileSpec.GetFileName()) + "\n";
  t += "%%CreationDate: " + OneLine(mCreationDateText) + "\n";
  t += std::string("%%DocumentData: ") + GetEncodingString(mDataEncoding) + "\n";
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
  SInt32 cmykCount = 0, rgbCount = 0;
  std::string cmykColours, rgbColours;
  WriteCustomColors(cmykCount, cmykColours, rgbCount, rgbColours);
  if (cmykCount > 0) t += "%%CMYKCustomColor: " + OneLine(cmykColours) + "\n";
  if (rgbCount > 0) t += "%%RGBCustomColor: " + OneLine(rgbColours) + "\n";
  const SInt32 modeCode = m == kImageModeGrayScale ? 1 : m == kImageModeRGBColor ? 3 : 4;
  const SInt32 pad = m == kImageModeGrayScale ? 0 : mPadFlag;
  mBlockSizeWritten = blockSize;
  t += "%%EndComments\n%%BeginProlog\n%%EndProlog\n%%BeginSetup\n%%EndSetup\n";
  t += "%ImageData: " + Number(W) + " " + Number(H) + " 8 " + Number(modeCode) + " " + Number(pad) + " " +
       Number(mBlockSizeWritten) + " " + Number(mDataEncoding) + " \"beginimage\"\n";
  WriteText(t);
  WriteResources();
  WriteICCProfile();
  if (!mMetadata.empty()) WriteMetadataString(mMetadata);
  EndHeader();
  mPreviewCache.reset();
  if (mPreviewType != 0) {
    mPreviewCache = std::make_unique<CImagePreviewCache>(m, width(), height(), 8, GetOutputXResolution(),
                                                         GetOutputYResolution(), mPreviewType);
    mPreviewCache->Init();
  }
  if (mPSDataWriter) mPSDataWriter->Release();
  mPSDataWriter = nullptr;
  mPSDataWriter = CreateEncoder(TDataEncoding(mDataEncoding), OutputStream(), m, pad != 0);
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

void CPSEPSFImageFile::WriteICCProfile() {
  if (mICCProfileToWrite.empty()) return;
  WriteText("%%BeginICCProfile: (Photoshop Profile) -1 Hex\n");
  WriteHexComment(mICCProfileToWrite);
  WriteText("%%EndICCProfile\n");
}

void CPSEPSFImageFile::WriteMetadataString(const std::string& packet) {
  // The procedure drops the "%begin_xml_packet:" line and reads the packet
  // into MetadataString, so that the packet's bytes are never executed.
  const std::string n = Number(SInt64(packet.size()));
  std::string t;
  t += "/MetadataString " + n + " string def\n";
  t += "/TempString 100 string def\n";
  t += "/ConsumeMetadata {\n\tcurrentfile TempString readline pop pop\n"
       "\tcurrentfile MetadataString readstring pop pop\n} bind def\n";
  t += "ConsumeMetadata\n";
  t += "%begin_xml_packet: " + n + "\n";
  WriteText(t);
  WriteText(packet);
  WriteText("\n%end_xml_packet\n");
}

void CPSEPSFImageFile::OpenPDFMarkNamespace() {
  if (mWriterState & kNamespaceOpen)
    throw CLoggingException("OpenPDFMarkNamespace", "Called when namespace already open");
  WriteText("[/NamespacePush pdfmark\n[/_objdef {photoshop_metadata_stream} /type /stream /OBJ pdfmark\n");
  mWriterState |= kNamespaceOpen;
}

void CPSEPSFImageFile::WriteXMLSlug(const std::string& packet) {
  if (!mWriting || (mWriterState & kBinaryPending))
    throw CLoggingException("WriteXMLSlug", "called outside the header of a file being written");
  // Outside a distiller of version 5000 or later the pdfmarks are dropped.
  WriteText("%begin_xml_code\n"
            "/pdfmark where {pop true} {false} ifelse\n"
            "/currentdistillerparams where {pop currentdistillerparams /CoreDistVersion 2 copy known\n"
            "\t{get 5000 ge} {pop pop false} ifelse} {false} ifelse\n"
            "and not {/pdfmark {cleartomark} def} if\n");
  OpenPDFMarkNamespace();
  WriteMetadataString(packet);
  WriteText("[{photoshop_metadata_stream} 2 dict begin /Type /Metadata def /Subtype /XML def currentdict end "
            "/PUT pdfmark\n"
            "[{photoshop_metadata_stream} MetadataString /PUT pdfmark\n"
            "[/_objdef {nextImage} /type /dict /OBJ pdfmark\n"
            "%end_xml_code\n");
}

// ---- Prolog ----

void CPSEPSFImageFile::EndHeader() {
  const bool grey = mode() == kImageModeGrayScale;
  const bool cmyk = mode() == kImageModeCMYKColor;
  const SInt32 W = width(), H = height();
  const SInt32 colours = grey ? 1 : cmyk ? 4 : 3;
  const bool pad = !grey && mPadFlag != 0;
  const SInt32 strings = colours + (pad ? 1 : 0);
  std::string t;
  if (mWriterState & kEnvironmentSaved) {
    LOGPROC("Called when environment already open");
  } else {
    t += "gsave\n";
    mWriterState |= kEnvironmentSaved;
  }
  if (!grey)
    // Colour when the device says it has more than one colour.
    t += "/hascolor\n"
         "\t/deviceinfo where {pop deviceinfo /Colors known {deviceinfo /Colors get 1 gt} {false} ifelse} {false} "
         "ifelse\n"
         "\t{true} {statusdict /processcolors known {statusdict /processcolors get exec 1 gt} {false} ifelse} "
         "ifelse\n"
         "def\n";
  if (mWriterState & kDictionaryOpen) {
    LOGPROC("Called when environment already open");
  } else {
    t += "40 dict begin\n"
         "/_image systemdict /image get def\n"
         "/_setgray systemdict /setgray get def\n"
         "/_currentgray systemdict /currentgray get def\n"
         "/_settransfer systemdict /settransfer get def\n"
         "/_currenttransfer systemdict /currenttransfer get def\n"
         "% A transfer function that maps 0 and 1 alike paints nothing; one that\n"
         "% maps 0 above 1 inverts.\n"
         "/blank {dup 0 exch exec exch 1 exch exec eq} bind def\n"
         "/negative {dup 0 exch exec exch 1 exch exec gt} bind def\n"
         "/inverted? _currenttransfer negative def\n"
         "/level2 systemdict /languagelevel known {languagelevel 2 ge} {false} ifelse def\n"
         "/level3 systemdict /languagelevel known {languagelevel 3 ge} {false} ifelse def\n";
    if (!grey) {
      t += "/foureq {4 index eq 8 1 roll 4 index eq 8 1 roll 4 index eq 8 1 roll 4 index eq 8 1 roll\n"
           "\tpop pop pop pop and and and} bind def\n";
      // Band 0 images every colour; 5 the grey of a black-and-white device;
      // 1 to 4 one plate of a separating device; 6 a plate of no ink.
      t += std::string("/band hascolor ") + (pad ? "{0} {5} ifelse" : "{0} {0} ifelse") + " def\n";
      // A transfer that paints nothing; a separating device's plates below
      // decide again.
      t += "_currenttransfer blank {/band 6 def} if\n";
      if (cmyk)
        t += "/setcmykcolor where {pop\n"
             "\tcurrentcolortransfer blank 4 1 roll blank 4 1 roll blank 4 1 roll blank 4 1 roll\n"
             "\t% c m y k: true for a plate the device does not render\n"
             "\t4 copy true true true true foureq {/band 6 def} if\n"
             "\t4 copy false true true true foureq {/band 1 def} if\n"
             "\t4 copy true false true true foureq {/band 2 def} if\n"
             "\t4 copy true true false true foureq {/band 3 def} if\n"
             "\t4 copy true true true false foureq {/band 4 def} if\n"
             "\tpop pop pop pop\n"
             "} if\n";
    }
    mWriterState |= kDictionaryOpen;
  }
  if (mWriterState & kImageEnvironment) {
    LOGPROC("Called when environment already open");
  } else {
    if (!grey)
      t += "\tgsave\n"
           "\tnewpath 0 0 moveto 1 0 lineto 1 1 lineto 0 1 lineto closepath clip newpath\n"
           "\t1 1 1 1 setcmykcolor 100 100 moveto 100.001 100 lineto 0.001 setlinewidth stroke\n"
           "\tgrestore\n";
    char scale[96];
    std::snprintf(scale, sizeof scale, "%f %f scale\n", double(W) * 72.0 / GetOutputXResolution(),
                  double(H) * 72.0 / GetOutputYResolution());
    t += "/cols " + Number(W) + " def\n/rows " + Number(H) + " def\n";
    t += scale;
    t += "% If band = 0 colorspace = DeviceCMYK else colorspace = DeviceGray\n";
    const std::string full = cmyk ? "/DeviceCMYK" : "/DeviceRGB";
    t += grey ? std::string("level2 {/DeviceGray setcolorspace\n")
              : "level2 {band 0 eq {" + full + "} {/DeviceGray} ifelse setcolorspace\n";
    t += "}if\n";
    for (SInt32 i = 0; i < strings; ++i) t += "/picstr" + Number(i + 1) + " " + Number(W) + " string def\n";
    t += "/_rowpadstr " + Number(W) + " string def\n";
    t += mDataEncoding == kBinaryEncoding ? "/rawreaddata {currentfile exch readstring pop} def\n"
                                          : "/rawreaddata {currentfile exch readhexstring pop} def\n";
    // The level 2 image operator, or its level 1 form through image or
    // colorimage chosen by the length of Decode.
    t += "/image2 level2 {/image load def} {{begin\n"
         "\tWidth Height BitsPerComponent ImageMatrix\n"
         "\tDecode length 2 eq {/DataSource load _image}\n"
         "\t{/DataSource load aload pop true Decode length 2 idiv colorimage} ifelse\n"
         "end} def} ifelse\n";
    if (grey) {
      t += "/beginimage {\n\t_imagedict image2\n} def\n";
    } else {
      // Bands 1 to 4 show one plate's ink amounts as a negative grey; band
      // 5 the grey pad (ink amounts, so negative, for CMYK); band 6
      // consumes the data and paints no ink.
      const bool negativePad = cmyk;
      t += "/beginimage {\n"
           "\tband 0 eq {_imagedict image2} {\n"
           "\t\tgsave\n"
           "\t\tband 6 eq {{pop 1}} {\n"
           "\t\t\tband 5 eq {" +
           std::string(negativePad ? "[{1 exch sub} /exec load _currenttransfer /exec load] cvx" : "_currenttransfer") +
           "}\n"
           "\t\t\t{[{1 exch sub} /exec load currentcolortransfer 4 band sub index 5 1 roll pop pop pop pop\n"
           "\t\t\t\t/exec load] cvx} ifelse\n"
           "\t\t} ifelse _settransfer\n"
           "\t\t_banddict image2\n"
           "\t\tgrestore\n"
           "\t} ifelse\n"
           "} def\n";
    }
    t += "/readdata /rawreaddata load bind def\n";
    // The image dictionaries: every colour from its own source for band 0;
    // for the other bands one source that reads the whole row and keeps
    // the band's string.
    auto dictionary = [&](const std::string& name, const std::string& decode, const std::string& source,
                          bool multiple) {
      std::string d = "/" + name + " 12 dict def\n" + name + " begin\n";
      d += "\t/ImageType 1 def\n\t/Width cols def\n\t/Height rows def\n";
      d += "\t/ImageMatrix [cols 0 0 rows neg 0 rows] def\n\t/BitsPerComponent 8 def\n";
      d += "\t/Decode " + decode + " def\n";
      d += "\t/DataSource " + source + " def\n";
      if (multiple) d += "\t/MultipleDataSources true def\n";
      d += "end\n";
      return d;
    };
    if (grey) {
      t += dictionary("_imagedict", "[0 1]", "{picstr1 readdata}", false);
    } else {
      std::string sources = "[";
      for (SInt32 i = 0; i < colours; ++i) {
        sources += "{picstr" + Number(i + 1) + " readdata";
        if (i == colours - 1 && pad) sources += " picstr" + Number(strings) + " readdata pop";
        sources += "} ";
      }
      sources += "]";
      t += dictionary("_imagedict", cmyk ? "[0 1 0 1 0 1 0 1]" : "[0 1 0 1 0 1]", sources, true);
      // One reader per band: it reads every string of the row and keeps one.
      std::string keep = "[";
      for (SInt32 b = 1; b <= strings; ++b) {
        keep += "{";
        for (SInt32 i = 1; i <= strings; ++i) {
          keep += "picstr" + Number(i) + " readdata";
          if (i != b) keep += " pop";
          if (i < strings) keep += " ";
        }
        // The kept string is left below the ones read after it.
        keep += "} ";
      }
      keep += "]";
      t += "/_bandreaders " + keep + " def\n";
      t += "/_bandreader band 1 ge band 4 le and {_bandreaders band 1 sub get}\n"
           "\t{_bandreaders " +
           Number(strings - 1) + " get} ifelse def\n";
      t += dictionary("_banddict", "[0 1]", "/_bandreader load", false);
    }
    mWriterState |= kImageEnvironment;
  }
  WriteText(t);
  if (mWriterState & kBinaryPending) {
    LOGPROC(" Called when promise already set");
  } else {
    WriteText("%%BeginBinary:           \n");
    mBinaryPromise = OutputStream()->GetMarker();
    mWriterState |= kBinaryPending;
  }
  WriteText("beginimage\n");
}

// ---- Rows ----

void CPSEPSFImageFile::WriteLines(char*, SInt32, SInt32, SInt32) { LOGPROC("not implemented"); }

void CPSEPSFImageFile::WriteLines(char* data, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                                  SInt32 lastPlane) {
  if (firstPlane != 0 || lastPlane != planes() - 1 || bottom < top)
    throw CLoggingException("WriteLines", "rows of planes %d to %d are not written", int(firstPlane), int(lastPlane));
  const SInt32 W = width();
  const SInt64 plane = SInt64(bottom - top) * rowBytes;
  if (mBuildPreviewInline && mPreviewCache) {
    if (mode() == kImageModeCMYKColor && whiteIsZero()) {
      // The cache holds CMYK as samples of 255 for no ink: ink amounts are
      // complemented on the way in, or the previews would show a negative.
      std::vector<unsigned char> complemented(reinterpret_cast<const unsigned char*>(data),
                                              reinterpret_cast<const unsigned char*>(data) + 4 * plane);
      for (unsigned char& v : complemented) v = static_cast<unsigned char>(255 - v);
      mPreviewCache->WriteLines(complemented.data(), rowBytes, SInt32(plane), top, bottom);
    } else {
      mPreviewCache->WriteLines(reinterpret_cast<const unsigned char*>(data), rowBytes, SInt32(plane), top, bottom);
    }
  }
  if (mPSDataWriter == nullptr) {
    LOGPROC("No mPSDataWriter");
    return;
  }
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
          // Indexed, not through a pointer: the row grows as the pad is added.
          auto ink = [&](SInt32 at) { return SInt32(static_cast<unsigned char>(row[start + size_t(at)])); };
          for (SInt32 x = 0; x < W; ++x) {
            const SInt32 k = ink(3 * W + x);
            const SInt32 c = std::min(255, ink(x) + k), mm = std::min(255, ink(W + x) + k),
                         yy = std::min(255, ink(2 * W + x) + k);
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

// ---- Trailer ----

void CPSEPSFImageFile::EndBinary() {
  if (!(mWriterState & kBinaryPending)) return;
  // The promise lies in the PostScript, which may have been gathered
  // behind a preview.
  const SInt32 promise = mBinaryPromise + mGatheredAt;
  const SInt32 end = mStream->GetMarker();
  const SInt32 count = end - promise - 11;  // the bytes after the "beginimage" line
  if (count > 0) {
    const std::string digits = Number(count);
    if (digits.size() <= 11) {
      mStream->SetMarker(promise - 1 - SInt32(digits.size()), LStream::kFromStart);
      mStream->WriteData(digits.data(), SInt32(digits.size()));
      mStream->SetMarker(end, LStream::kFromStart);
    }
  }
  mStream->WriteData("\n%%EndBinary\n", 13);
  mWriterState &= ~kBinaryPending;
  mBinaryPromise = -1;
}

void CPSEPSFImageFile::CloseImageEnvironment() { mWriterState &= ~kImageEnvironment; }

void CPSEPSFImageFile::CloseImageDictionary() {
  if (!(mWriterState & kDictionaryOpen)) return;
  WriteText("end\n");
  mWriterState &= ~kDictionaryOpen;
}

void CPSEPSFImageFile::CloseEPSEnvironment() {
  if (!(mWriterState & kEnvironmentSaved)) return;
  WriteText("grestore\n");
  mWriterState &= ~kEnvironmentSaved;
}

void CPSEPSFImageFile::WriteTrailer() {
  try {
    WritePreview();
  } catch (const std::exception& e) {
    LOGPROC("WritePreview failed. \"%s\"", e.what());
  } catch (...) {
    LOGPROC("WritePreview failed. Undetermined exception");
  }
  try {
    GatherPlates();
  } catch (const std::exception& e) {
    LOGPROC("GatherPlates failed. \"%s\"", e.what());
    throw;  // without its PostScript the file holds no image
  }
  mOutputStream = nullptr;
  mStream->SetMarker(0, LStream::kFromEnd);
  EndBinary();
  CloseImageEnvironment();
  CloseImageDictionary();
  CloseEPSEnvironment();
  if (mWriterState & kNamespaceOpen) {
    WriteText("[{nextImage} 1 dict begin /Metadata {photoshop_metadata_stream} def currentdict end /PUT pdfmark\n"
              "[/NamespacePop pdfmark\n");
    mWriterState &= ~kNamespaceOpen;
  }
  if (mPSDataWriter) {
    mPSDataWriter->Release();
    mPSDataWriter = nullptr;
  }
  if (mPreviewCache) mPreviewCache->FulfillHeaderPromises(*mStream, mStream->GetMarker());
  DeleteTemporaryFile();
  mWriting = false;
}

void CPSEPSFImageFile::WritePreview() {
  if (!mPreviewCache || !mBuildPreviewInline) return;
  // The file's own transform, or for CMYK the system's default one.
  ColorTransform* transform = GetCMM();
  ColorTransform* made = nullptr;
  if (transform == nullptr && mode() == kImageModeCMYKColor) {
    try {
      made = MakeCMM(kImageModeCMYKColor);
    } catch (const std::exception& e) {
      LOGPROC("no CMYK transform: \"%s\"", e.what());
    }
    transform = made;
  }
  const SInt32 result = WritePreviewResources(transform);
  if (made) made->Release();
  if (result != 0) LOGPROC("WritePreviewResources failed. Error %d", int(result));
}

SInt32 CPSEPSFImageFile::WritePreviewResources(ColorTransform* transform) {
  if (!mPreviewCache) return 0;
  // The preview goes first in the file, before the PostScript that the
  // temporary stream holds.  A PC preview alone goes into the data fork:
  // the resource fork would get nothing, so it is neither made nor opened.
  if (mPreviewCache->GetMacPreviewType() == 0) return mPreviewCache->WritePreview(transform, *mStream);
  const FSSpec& spec = mFileSpec;
  const ResFileRefNum saved = CurResFile();
  OSErr err = noErr;
  const ResFileRefNum ref = imagefiles::OpenResourceForkForWriting(spec, '8BIM', 'EPSF', &err);
  if (ref == kResFileNotOpened) {
    LOGPROC("Failed to open resource file. Error %d", int(err));
    UseResFile(saved);
    return err;
  }
  SInt32 result = 0;
  try {
    result = mPreviewCache->WritePreview(transform, *mStream);
    if (result != 0) {
      LOGPROC("WritePreview failed.");
    } else {
      const SInt32 embedded = EmbedMacPreviews(ref);
      if (embedded != 0)
        LOGPROC("EmbedMacPreviews failed. Error %d", int(embedded));
      else
        result = imagefiles::MarkCustomIcon(spec);
    }
  } catch (const std::exception& e) {
    LOGPROC("WritePreview failed. %s", e.what());
    result = ioErr;
  } catch (...) {
    LOGPROC("WritePreview experienced uninterpreted exception");
    result = ioErr;
  }
  CloseResFile(ref);
  if (result == 0 && ResError() != noErr) result = ResError();
  UseResFile(saved);
  return result;
}

SInt32 CPSEPSFImageFile::EmbedMacPreviews(ResFileRefNum resourceFile) {
  if (resourceFile == kResFileNotOpened) return rfNumErr;
  const ResFileRefNum saved = CurResFile();
  UseResFile(resourceFile);
  if (CurResFile() != resourceFile) return resFNotFound;
  SInt32 result = noErr;
  Handle preview = Get1Resource('PICT', 256);
  if (preview == nullptr) {
    // The icons would come from a picture of the composite preview engine,
    // which nothing in this system supplies.
    result = resNotFound;
  } else {
    result = imagefiles::PutIcons(reinterpret_cast<PicHandle>(preview));
    if (result == noErr) result = imagefiles::PutPreviewNote(256);
  }
  UseResFile(saved);
  return result;
}

void CPSEPSFImageFile::GatherPlates() {
  if (!mTemporaryStream || mOutputStream != mTemporaryStream.get()) return;
  LStream& from = *mTemporaryStream;
  const SInt32 length = from.GetLength();
  mStream->SetMarker(0, LStream::kFromEnd);
  mGatheredAt = mStream->GetMarker();
  std::vector<char> piece(8192);
  LStreamMarkSaver saver(&from);
  from.SetMarker(0, LStream::kFromStart);
  for (SInt32 done = 0; done < length;) {
    const SInt32 n = std::min<SInt32>(8192, length - done);
    from.ReadData(piece.data(), n);
    mStream->WriteData(piece.data(), n);
    done += n;
  }
}
