// The raster EPS writer's extras: the ICC profile comment, the metadata
// block and its PDF slug, custom-colour lines, the creation date and
// Finder information, and the prolog on black-and-white and separating
// devices.  Expectations come from the format's numbers worked by hand and
// from Ghostscript, which renders every file written.
#include <cstdio>

#include "EPSTestSupport.h"
#include <cstring>

#include "toolbox/Files.h"

using namespace eps_test;
using imagefiles_test::Describe;
using imagefiles_test::SourceEngine;

namespace {

// Returns the text from the first occurrence of start up to, not including, the next line feed, or
// to the end when none follows. An absent start gives an empty string, which is how the tests
// below assert that a header line was not written.
std::string Line(const std::string& text, const std::string& start) {
  const size_t at = text.find(start);
  if (at == std::string::npos) return std::string();
  return text.substr(at, text.find('\n', at) - at);
}

// Lists the samples row by row, pixel by pixel, plane by plane. A raw PNM raster has the same
// order, so the result compares directly with a rendered page as well as with what Samples reads
// back.
std::vector<unsigned char> SourceSamples(const SourceEngine& s) {
  std::vector<unsigned char> out;
  for (SInt32 y = 0; y < s.height(); ++y)
    for (SInt32 x = 0; x < s.width(); ++x)
      for (SInt32 p = 0; p < s.planes(); ++p) out.push_back(s.value(x, y, p));
  return out;
}

// Ghostscript's 72 dpi rendering with PostScript run before the file.
bool RenderAfter(const std::string& eps, const std::string& prelude, const std::string& device, PNM& out,
                 std::string* log = nullptr) {
  const std::string pnm = eps + ".pre." + device + ".pnm";
  std::string text;
  std::vector<std::string> args = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-r72",
                                   "-dInterpolateControl=0", "-sDEVICE=" + device, "-sOutputFile=" + pnm};
  // Ghostscript takes the words after -c as PostScript until the next option, so -f is needed to
  // make the following argument a file name again. With an empty prelude neither switch is passed.
  if (!prelude.empty()) args.insert(args.end(), {"-c", prelude, "-f"});
  args.push_back(eps);
  const int status = RunTool(args, &text);
  if (log) *log = text;
  if (status != 0) {
    ADD_FAILURE() << "Ghostscript failed on " << eps << ": " << text;
    return false;
  }
  return ReadPNM(pnm, out);
}

// A writer whose hooks a test can set.
class HookedWriter : public CPSEPSFImageFile {
public:
  using CPSEPSFImageFile::CPSEPSFImageFile;
  // Set these before Create, since the hooks run while the header is being written. An empty slug
  // leaves EndHeader as the base class has it.
  std::string cmyk, rgb, slug;
  SInt32 cmykCount = 0, rgbCount = 0;
  bool slugTwice = false;

protected:
  void WriteCustomColors(SInt32& cc, std::string& c, SInt32& rc, std::string& r) override {
    cc = cmykCount, c = cmyk, rc = rgbCount, r = rgb;
  }
  void EndHeader() override {
    if (!slug.empty()) {
      // The slug goes in ahead of the base class's EndHeader, while the header is still open:
      // outside writing WriteXMLSlug throws.
      WriteXMLSlug(slug);
      if (slugTwice) WriteXMLSlug(slug);
    }
    CPSEPSFImageFile::EndHeader();
  }
};

}  // namespace

TEST(EPSWriterExtras, ICCProfileCommentReadsBack) {
  TempDir dir;
  SourceEngine source(Describe(kImageModeGrayScale, 30, 12, 1, 8, false));
  source.value = [](SInt32 x, SInt32 y, SInt32 p) { return Sample(x, y, p); };
  // Ghostscript's grey profile (2,460 bytes: 76 full hex lines and one of 28 bytes).
  const std::string profilePath = "/usr/share/color/icc/ghostscript/default_gray.icc";
  const std::string profile = Str(ReadAll(profilePath));
  KELVANE_REQUIRE_TOOL(profile.size() > 128, "libgs-common");
  const std::string path = dir.File("icc.eps");
  {
    CPSEPSFImageFile file(TempDir::Spec(path));
    file.SetEmbedProfiles(false);
    file.SetProducer(kRasterProducer);
    // Embedding is switched off above, yet a profile given by hand is still expected in the file:
    // the two settings are separate.
    file.SetICCProfile(profile.data(), SInt32(profile.size()));
    file.Create(source);
    file.Close();
  }
  const std::string text = Str(ReadAll(path));
  const size_t at = text.find("%%BeginICCProfile: (Photoshop Profile) -1 Hex\n");
  ASSERT_NE(at, std::string::npos);
  // Upper-case digits after "% ", 64 to a line.
  char head[16];
  std::snprintf(head, sizeof head, "%% %02X%02X%02X", static_cast<unsigned char>(profile[0]),
                static_cast<unsigned char>(profile[1]), static_cast<unsigned char>(profile[2]));
  // The label found above is 46 characters long, line feed included, so the search starts right
  // behind it. The line must then hold "% " and 64 digits, 66 characters for 32 bytes of profile.
  const std::string first = Line(text.substr(at + 46), "% ");
  EXPECT_EQ(first.size(), 66u);
  EXPECT_EQ(first.substr(0, 8), head);
  // Counts the data lines by the line feed in front of each. The first match is the line feed that
  // ends the label, and "%%EndICCProfile" does not match because its second character is not a
  // blank. For 2,460 bytes the expected count is (2460 + 31) / 32 = 77.
  size_t lines = 0;
  for (size_t p = text.find("\n% ", at); p != std::string::npos && p < text.find("%%EndICCProfile", at);
       p = text.find("\n% ", p + 1))
    ++lines;
  EXPECT_EQ(lines, (profile.size() + 31) / 32);
  EXPECT_NE(text.find("%%EndICCProfile\n", at), std::string::npos);
  auto back = OpenEPS(path);
  EXPECT_EQ(back->GetICCProfileBytes(), profile);
  EXPECT_EQ(Samples(*back), SourceSamples(source));
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  PNM rendered;
  ASSERT_TRUE(RenderWithGhostscript(path, "pnmraw", rendered));
  EXPECT_EQ(rendered.samples, SourceSamples(source));
}

TEST(EPSWriterExtras, MetadataIsReadNotRun) {
  TempDir dir;
  SourceEngine source(Describe(kImageModeRGBColor, 16, 9, 3, 8, false));
  source.value = [](SInt32 x, SInt32 y, SInt32 p) { return Sample(x, y, p); };
  // A packet that would wipe the page and stop the job if it were run.
  const std::string packet =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\nerasepage showpage quit (unbalanced\n</x:xmpmeta>";
  const std::string path = dir.File("xmp.eps");
  {
    CPSEPSFImageFile file(TempDir::Spec(path));
    file.SetEmbedProfiles(false);
    file.SetProducer(kRasterProducer);
    file.SetMetadata(packet);
    file.Create(source);
    file.Close();
  }
  const std::string text = Str(ReadAll(path));
  const std::string n = std::to_string(packet.size());
  // The declared string length and the count in the opening comment must both equal the packet's
  // size in bytes, line feeds included. Taken by count, the bytes need no parsing, which matters
  // because the open parenthesis in the packet would leave a PostScript string literal unfinished.
  EXPECT_NE(text.find("/MetadataString " + n + " string def\n"), std::string::npos);
  EXPECT_NE(text.find("%begin_xml_packet: " + n + "\n" + packet + "\n%end_xml_packet\n"), std::string::npos);
  auto back = OpenEPS(path);
  EXPECT_EQ(Samples(*back), SourceSamples(source));
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  PNM rendered;
  ASSERT_TRUE(RenderWithGhostscript(path, "ppmraw", rendered));
  // Equal samples prove more than a zero exit status, since quit would end Ghostscript without an
  // error too.
  EXPECT_EQ(rendered.samples, SourceSamples(source));
}

TEST(EPSWriterExtras, XMLSlugBecomesThePDFMetadata) {
  TempDir dir;
  SourceEngine source(Describe(kImageModeGrayScale, 20, 10, 1, 8, false));
  source.value = [](SInt32 x, SInt32 y, SInt32 p) { return Sample(x, y, p); };
  const std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF>kelvane-slug-7781</rdf:RDF></x:xmpmeta>";
  const std::string path = dir.File("slug.eps");
  {
    HookedWriter file(TempDir::Spec(path));
    file.SetEmbedProfiles(false);
    file.SetProducer(kRasterProducer);
    file.slug = packet;
    file.Create(source);
    file.Close();
  }
  const std::string text = Str(ReadAll(path));
  EXPECT_NE(text.find("%begin_xml_code\n"), std::string::npos);
  EXPECT_NE(text.find("[/NamespacePush pdfmark\n"), std::string::npos);
  // The trailer attaches the stream to the image and closes the namespace.
  const size_t end = text.find("%%EndBinary");
  ASSERT_NE(end, std::string::npos);
  // The search starts at "%%EndBinary", so only text behind the image data counts. The stream's
  // name belongs to the namespace pushed in the header and therefore has to be used before the pop
  // below.
  EXPECT_NE(text.find("/Metadata {photoshop_metadata_stream} def currentdict end /PUT pdfmark\n", end),
            std::string::npos);
  EXPECT_NE(text.find("[/NamespacePop pdfmark\n", end), std::string::npos);
  auto back = OpenEPS(path);
  EXPECT_EQ(Samples(*back), SourceSamples(source));

  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  PNM rendered;
  ASSERT_TRUE(RenderWithGhostscript(path, "pnmraw", rendered));
  EXPECT_EQ(rendered.samples, SourceSamples(source));
  // Distilled, the packet is a metadata stream of the PDF.
  const std::string pdf = dir.File("slug.pdf");
  std::string log;
  // With stream compression off the packet stands in the PDF as plain bytes. Compressed, the
  // marker searched for below would be missed even in a correct PDF.
  ASSERT_EQ(RunTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=pdfwrite",
                     "-dCompressStreams=false", "-sOutputFile=" + pdf, path},
                    &log),
            0)
      << log;
  const std::string pdfText = Str(ReadAll(pdf));
  EXPECT_NE(pdfText.find("kelvane-slug-7781"), std::string::npos);
  EXPECT_NE(pdfText.find("/Subtype/XML"), std::string::npos) << log;
}

TEST(EPSWriterExtras, SecondNamespaceIsRefused) {
  TempDir dir;
  SourceEngine source(Describe(kImageModeGrayScale, 4, 4, 1, 8, false));
  const std::string path = dir.File("twice.eps");
  HookedWriter file(TempDir::Spec(path));
  file.SetEmbedProfiles(false);
  file.SetProducer(kRasterProducer);
  file.slug = "<x/>";
  file.slugTwice = true;
  // A try block instead of EXPECT_THROW gives access to the message. The text matters: it shows
  // that the second WriteXMLSlug stopped because the first had opened the namespace, not for some
  // other reason.
  try {
    file.Create(source);
    ADD_FAILURE() << "a second namespace was opened";
  } catch (const CException& e) {
    EXPECT_EQ(std::string(e.what()), "OpenPDFMarkNamespace:Called when namespace already open");
  }
  // No partial file is left behind.
  EXPECT_TRUE(ReadAll(path).empty());
  // Outside writing there is no header to put it in.
  CPSEPSFImageFile idle(TempDir::Spec(dir.File("idle.eps")));
  EXPECT_THROW(idle.WriteXMLSlug("<x/>"), CException);
}

TEST(EPSWriterExtras, CustomColourLinesWhenCounted) {
  TempDir dir;
  SourceEngine source(Describe(kImageModeCMYKColor, 12, 6, 4, 8, false, true));
  source.value = [](SInt32 x, SInt32 y, SInt32 p) { return Sample(x, y, p); };
  // Each case pairs the four values the hook hands out with the two lines expected in the file; an
  // empty expectation means that no such line may appear. The third case carries a line feed,
  // which has to come out as a blank. The fourth has texts but counts of zero, so the counts alone
  // decide whether a line is written.
  struct Case {
    SInt32 cmykCount, rgbCount;
    const char* cmyk;
    const char* rgb;
    const char* cmykLine;
    const char* rgbLine;
  } cases[] = {
      {1, 1, "0 0.5 1 0 (Rose)", "1 0.2 0.1 (Brick)", "%%CMYKCustomColor: 0 0.5 1 0 (Rose)",
       "%%RGBCustomColor: 1 0.2 0.1 (Brick)"},
      {0, 1, "0 0.5 1 0 (Rose)", "1 0.2 0.1 (Brick)", "", "%%RGBCustomColor: 1 0.2 0.1 (Brick)"},
      {1, 0, "0 0 0 1 (Ink)\nshowpage", "", "%%CMYKCustomColor: 0 0 0 1 (Ink) showpage", ""},
      {0, 0, "x", "y", "", ""},
  };
  for (const Case& c : cases) {
    const std::string path = dir.File("custom.eps");
    {
      HookedWriter file(TempDir::Spec(path));
      file.SetEmbedProfiles(false);
      file.SetProducer(kRasterProducer);
      file.cmyk = c.cmyk, file.rgb = c.rgb, file.cmykCount = c.cmykCount, file.rgbCount = c.rgbCount;
      file.Create(source);
      file.Close();
    }
    const std::string text = Str(ReadAll(path));
    EXPECT_EQ(Line(text, "%%CMYKCustomColor:"), c.cmykLine);
    EXPECT_EQ(Line(text, "%%RGBCustomColor:"), c.rgbLine);
    // Both lines sit among the header comments, the CMYK one first.
    if (c.cmykCount > 0 && c.rgbCount > 0) {
      EXPECT_LT(text.find("%%CMYKCustomColor:"), text.find("%%RGBCustomColor:"));
    }
    if (c.cmykCount > 0) {
      EXPECT_LT(text.find("%%CMYKCustomColor:"), text.find("%%EndComments"));
    }
    auto back = OpenEPS(path);
    EXPECT_EQ(Samples(*back), SourceSamples(source));
  }
}

TEST(EPSWriterExtras, PostInitCheckDatesAndMarksTheFile) {
  TempDir dir;
  SourceEngine source(Describe(kImageModeGrayScale, 8, 4, 1, 8, false));
  const std::string path = dir.File("post.eps");
  CPSEPSFImageFile file(TempDir::Spec(path));
  file.SetEmbedProfiles(false);
  file.SetProducer(kRasterProducer);
  // With no date set, this call fills one in. It comes before Create because the date is written
  // into the header, where it is compared below.
  file.PostInitCheck();
  // The long date form, a blank, then the time with seconds:
  // "Monday, December 14, 2026 11:58:02 AM".
  char weekday[32] = {0}, month[32] = {0}, half[8] = {0};
  int day = 0, year = 0, hour = 0, minute = 0, second = 0, used = 0;
  const std::string date = file.GetCreationDate();
  // The result is 8 because %n is not counted as a conversion; it only stores how many characters
  // were read, so the next check can tell that nothing follows AM or PM. The limits of 31 and 7
  // leave room for the closing zero in each array.
  ASSERT_EQ(std::sscanf(date.c_str(), "%31[A-Za-z], %31[A-Za-z] %d, %d %d:%d:%d %7s%n", weekday, month, &day, &year,
                        &hour, &minute, &second, half, &used),
            8)
      << date;
  EXPECT_EQ(size_t(used), date.size()) << date;
  EXPECT_EQ(std::string(weekday).substr(std::strlen(weekday) - 3), "day") << date;
  // The clock has twelve hours, so the hour runs from 1 to 12 and midnight reads 12, not 0.
  EXPECT_TRUE(day >= 1 && day <= 31 && year >= 2000 && hour >= 1 && hour <= 12 && minute < 60 && second < 60) << date;
  EXPECT_TRUE(std::string(half) == "AM" || std::string(half) == "PM") << date;
  file.Create(source);
  // This call runs once the file exists, unlike the first. The date is already set by now and is
  // kept, so it still agrees with the one in the header.
  file.PostInitCheck();
  file.Close();
  const std::string text = Str(ReadAll(path));
  EXPECT_EQ(Line(text, "%%CreationDate:"), "%%CreationDate: " + file.GetCreationDate());
  FSSpec spec = TempDir::Spec(path);
  FInfo info{};
  ASSERT_EQ(FSpGetFInfo(&spec, &info), noErr);
  EXPECT_EQ(info.fdType, OSType('EPSF'));
  EXPECT_EQ(info.fdCreator, OSType('8BIM'));
  // A date already set is kept.
  CPSEPSFImageFile other(TempDir::Spec(dir.File("other.eps")));
  other.SetCreationDate("yesterday");
  other.PostInitCheck();
  EXPECT_EQ(other.GetCreationDate(), "yesterday");
}

// The prolog's devices: a black-and-white device shows the grey pad
// channel; a device that separates shows one plate as a negative of its
// ink; a device that renders no ink consumes the data and paints nothing.
TEST(EPSWriterExtras, BlackAndWhiteDevicesShowThePadChannel) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  TempDir dir;
  SourceEngine rgb(Describe(kImageModeRGBColor, 23, 11, 3, 8, false));
  rgb.value = [](SInt32 x, SInt32 y, SInt32 p) { return Sample(x, y, p); };
  const std::string path = dir.File("rgb.eps");
  {
    CPSEPSFImageFile file(TempDir::Spec(path));
    file.SetEmbedProfiles(false);
    file.SetProducer(kRasterProducer);
    file.Create(rgb);
    file.Close();
  }
  PNM grey;
  ASSERT_TRUE(RenderWithGhostscript(path, "pgmraw", grey));
  ASSERT_EQ(grey.samples.size(), size_t(23 * 11));
  // The weights add up to 4915 + 9667 + 1802 = 16384, so the division brings the sum back to the
  // range 0 to 255, and 8192 is half the divisor, for rounding. R, G, B of 10, 20, 30 give (49150
  // + 193340 + 54060 + 8192) / 16384 = 18.
  for (SInt32 y = 0; y < 11; ++y)
    for (SInt32 x = 0; x < 23; ++x) {
      // The pad grey, integer weights of 16,384.
      const SInt32 want =
          (4915 * Sample(x, y, 0) + 9667 * Sample(x, y, 1) + 1802 * Sample(x, y, 2) + 8192) / 16384;
      // Ghostscript's grey device rounds its levels by one at most.
      ASSERT_NEAR(grey.samples[size_t(y * 23 + x)], want, 1) << x << "," << y;
    }

  // The grey device reads the pad block itself: with the pad bytes of a
  // binary file replaced by 128 it shows 128, while a colour device still
  // shows the colours.
  const std::string binary = dir.File("rgb-bin.eps");
  {
    CPSEPSFImageFile file(TempDir::Spec(binary));
    file.SetEmbedProfiles(false);
    file.SetProducer(kRasterProducer);
    file.SetDataEncoding(TDataEncoding(1));
    file.Create(rgb);
    file.Close();
  }
  std::string bytes = Str(ReadAll(binary));
  // The word "beginimage" and its line feed take 11 characters, so data is the offset of the first
  // sample byte. The search starts at "%%BeginBinary:" because the %ImageData cue in the header
  // names the same word.
  const size_t data = bytes.find("beginimage\n", bytes.find("%%BeginBinary:")) + 11;
  // A row of this file is four runs of 23 bytes: red, green, blue, pad. Rows are therefore 92
  // bytes apart and the pad starts 69 bytes in; for row 2 that is data + 184 + 69. Putting 23
  // bytes in place of 23 keeps the length, so the count on the "%%BeginBinary:" line stays true.
  for (SInt32 y = 0; y < 11; ++y) bytes.replace(data + size_t(y * 4 * 23 + 3 * 23), 23, std::string(23, '\x80'));
  WriteAll(binary, Bytes(bytes));
  PNM padded, colour;
  ASSERT_TRUE(RenderWithGhostscript(binary, "pgmraw", padded));
  for (unsigned char v : padded.samples) ASSERT_NEAR(v, 128, 1);
  ASSERT_TRUE(RenderWithGhostscript(binary, "ppmraw", colour));
  EXPECT_EQ(colour.samples, SourceSamples(rgb));

  // CMYK: the pad is an ink amount, shown as its negative.
  SourceEngine cmyk(Describe(kImageModeCMYKColor, 17, 8, 4, 8, false, true));
  cmyk.value = [](SInt32 x, SInt32 y, SInt32 p) { return Sample(x, y, p); };
  const std::string cpath = dir.File("cmyk.eps");
  {
    CPSEPSFImageFile file(TempDir::Spec(cpath));
    file.SetEmbedProfiles(false);
    file.SetProducer(kRasterProducer);
    file.Create(cmyk);
    file.Close();
  }
  PNM cgrey;
  ASSERT_TRUE(RenderWithGhostscript(cpath, "pgmraw", cgrey));
  for (SInt32 y = 0; y < 8; ++y)
    for (SInt32 x = 0; x < 17; ++x) {
      // Black is added to each of the other inks and the sum stops at 255, full ink. With C, M and
      // Y at 20 and K at 30 each becomes 50, the weighted ink is 50 and the page shows 255 - 50 =
      // 205. With K at 255 the page is 0 whatever the other inks are.
      const SInt32 k = Sample(x, y, 3);
      const SInt32 c = std::min(255, Sample(x, y, 0) + k), m = std::min(255, Sample(x, y, 1) + k),
                   yy = std::min(255, Sample(x, y, 2) + k);
      const SInt32 ink = (4915 * c + 9667 * m + 1802 * yy + 8192) / 16384;
      ASSERT_NEAR(cgrey.samples[size_t(y * 17 + x)], 255 - ink, 1) << x << "," << y;
    }
}

TEST(EPSWriterExtras, SeparatingDevicesShowOnePlate) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  TempDir dir;
  SourceEngine cmyk(Describe(kImageModeCMYKColor, 19, 7, 4, 8, false, true));
  cmyk.value = [](SInt32 x, SInt32 y, SInt32 p) { return Sample(x, y, p); };
  for (const bool pad : {true, false}) {
    const std::string path = dir.File(pad ? "sep-pad.eps" : "sep.eps");
    {
      CPSEPSFImageFile file(TempDir::Spec(path));
      file.SetEmbedProfiles(false);
      file.SetProducer(kRasterProducer);
      file.SetPadFlag(pad);
      file.Create(cmyk);
      file.Close();
    }
    // A separation of plate p: the other three transfer functions paint nothing.
    for (SInt32 plate = 0; plate < 4; ++plate) {
      std::string prelude;
      // Transfer functions work on additive values, where 1 means no ink, so {pop 1} discards the
      // level and leaves that plate blank while {} passes its level through. The order is cyan,
      // magenta, yellow, black: plate 1 gives "{pop 1} {} {pop 1} {pop 1} setcolortransfer".
      for (SInt32 q = 0; q < 4; ++q) prelude += q == plate ? "{} " : "{pop 1} ";
      prelude += "setcolortransfer";
      PNM out;
      ASSERT_TRUE(RenderAfter(path, prelude, "pgmraw", out));
      ASSERT_EQ(out.samples.size(), size_t(19 * 7));
      for (SInt32 y = 0; y < 7; ++y)
        for (SInt32 x = 0; x < 19; ++x)
          ASSERT_NEAR(out.samples[size_t(y * 19 + x)], 255 - Sample(x, y, plate), 1)
              << "plate " << plate << " at " << x << "," << y << (pad ? " with pad" : "");
    }
    // No plate rendered: the data is read and nothing is painted.
    PNM none;
    std::string log;
    ASSERT_TRUE(RenderAfter(path, "{pop 1} {pop 1} {pop 1} {pop 1} setcolortransfer", "pgmraw", none, &log));
    EXPECT_EQ(none.samples, std::vector<unsigned char>(size_t(19 * 7), 255));
    // A blank page alone is not enough. Image data that the prolog failed to consume would be
    // taken for PostScript and could raise an error while the page stayed white, so the log is
    // searched as well.
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
  }
}

// An interpreter that reports language level 1 images through the
// operand forms of image and colorimage.
TEST(EPSWriterExtras, LanguageLevelOneGetsTheSamePixels) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  TempDir dir;
  struct Case {
    PixelMode mode;
    SInt32 planes;
    const char* device;
  } cases[] = {{kImageModeGrayScale, 1, "pgmraw"}, {kImageModeRGBColor, 3, "ppmraw"},
               {kImageModeCMYKColor, 4, "pamcmyk32"}};
  for (const Case& c : cases) {
    SourceEngine source(Describe(c.mode, 21, 9, c.planes, 8, false, c.mode == kImageModeCMYKColor));
    source.value = [](SInt32 x, SInt32 y, SInt32 p) { return Sample(x, y, p); };
    const std::string path = dir.File("level1.eps");
    {
      CPSEPSFImageFile file(TempDir::Spec(path));
      file.SetEmbedProfiles(false);
      file.SetProducer(kRasterProducer);
      file.Create(source);
      file.Close();
    }
    PNM out;
    // The definition lands in userdict, which is searched before systemdict, so the prolog finds 1
    // when it looks up languagelevel although the interpreter itself is unchanged.
    ASSERT_TRUE(RenderAfter(path, "/languagelevel 1 def", c.device, out));
    const std::vector<unsigned char> want = SourceSamples(source);
    // The sizes are asserted first because the loop indexes both arrays by the length of want.
    // Grey may differ by one level; RGB and CMYK have to match exactly.
    ASSERT_EQ(out.samples.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_NEAR(out.samples[i], want[i], c.planes == 1 ? 1 : 0) << c.device << " sample " << i;
  }
}

// Texts that reach the header comments stay on their line: a line break
// would run the rest as PostScript.
TEST(EPSWriterExtras, HeaderTextsStayComments) {
  TempDir dir;
  SourceEngine source(Describe(kImageModeGrayScale, 10, 4, 1, 8, false));
  source.value = [](SInt32 x, SInt32 y, SInt32 p) { return Sample(x, y, p); };
  const std::string path = dir.File("texts.eps");
  {
    CPSEPSFImageFile file(TempDir::Spec(path));
    file.SetEmbedProfiles(false);
    file.SetProducer(kRasterProducer);
    // The second call replaces the producer set just before, so the Creator line shows this text
    // alone.
    file.SetProducer("Studio\nerasepage showpage");
    file.SetCreationDate("today\r\nquit");
    file.Create(source);
    file.Close();
  }
  const std::string text = Str(ReadAll(path));
  EXPECT_EQ(Line(text, "%%Creator:"), "%%Creator: Studio erasepage showpage");
  // Carriage return and line feed are replaced one for one, so the pair leaves two blanks between
  // the words.
  EXPECT_EQ(Line(text, "%%CreationDate:"), "%%CreationDate: today  quit");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  PNM rendered;
  ASSERT_TRUE(RenderWithGhostscript(path, "pnmraw", rendered));
  EXPECT_EQ(rendered.samples, SourceSamples(source));
}
