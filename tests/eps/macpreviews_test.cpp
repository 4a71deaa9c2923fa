// Mac previews of the raster EPS writer: the preview picture ('PICT' 256),
// the icons and the preview note made from it, and the custom-icon flag, read
// back from the file's AppleDouble companion by an outside reader (Python's
// struct, tests/toolbox/forks.py), the picture drawn by ImageMagick and the
// icons worked out by hand from the picture's frame.
#include "../imagefiles/ForkReader.h"
#include "EPSTestSupport.h"
#include <filesystem>

#include "colour/ColorTransforms.h"
#include "toolbox/OSUtils.h"
#include "toolbox/Resources.h"

// Everything of this file lives in its own namespace, so that its helpers
// meet no other test file's when several are compiled as one.
namespace eps_macpreviews_test {

using namespace eps_test;
using imagefiles_test::Describe;
using imagefiles_test::SourceEngine;
using nlohmann::json;

namespace {

void WriteWithPreview(const std::string& path, const CPixelEngine& source, TPreviewType type) {
  CPSEPSFImageFile file(TempDir::Spec(path));
  file.SetEmbedProfiles(false);
  file.SetDataEncoding(kHexEncoding);
  file.SetProducer(kRasterProducer);
  file.SetPreviewType(type);
  file.Create(source);
  file.Close();
}

// The picture ImageMagick draws of 'PICT' data (behind the 512-byte header
// of a picture file), as RGB samples.
std::vector<unsigned char> DrawnByImageMagick(const TempDir& dir, const std::vector<unsigned char>& pict,
                                              const std::string& name) {
  std::vector<unsigned char> file(512, 0);
  file.insert(file.end(), pict.begin(), pict.end());
  const std::string path = dir.File(name + ".pict");
  WriteAll(path, file);
  std::string log;
  EXPECT_EQ(RunTool({"convert", "PICT:" + path, "-depth", "8", "rgb:" + dir.File(name + ".rgb")}, &log), 0) << log;
  return ReadAll(dir.File(name + ".rgb"));
}

// A 16 x 8 picture, black on its left half and white on its right, fits
// 32 x 32 from the top-left corner as 32 x 16 (twice its size), framed by a
// one-pixel black line.  The icons, worked out by hand: black is index 255
// of the system's 256-colour table and a set bit of the one-bit icon.
bool IconBlack(SInt32 x, SInt32 y) {
  if (y >= 16) return false;
  if (x == 0 || x == 31 || y == 0 || y == 15) return true;
  return x < 16;
}

SourceEngine HalfBlack(PixelMode mode, SInt32 planes) {
  SourceEngine source(Describe(mode, 16, 8, planes, 8, false, mode == kImageModeCMYKColor));
  if (mode == kImageModeCMYKColor)
    source.value = [](SInt32 x, SInt32, SInt32) { return static_cast<unsigned char>(x < 8 ? 255 : 0); };
  else
    source.value = [](SInt32 x, SInt32, SInt32) { return static_cast<unsigned char>(x < 8 ? 0 : 255); };
  return source;
}

}  // namespace

TEST(EPSMacPreviews, PictureIconsNoteAndFlagGoIntoTheResourceFork) {
  KELVANE_REQUIRE_TOOL(!testsupport::SystemPython().empty(), "python3");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick (convert)");
  TempDir dir;
  const std::string path = dir.File("preview.eps");
  SourceEngine source = HalfBlack(kImageModeRGBColor, 3);
  UInt32 before = 0, after = 0;
  GetDateTime(&before);
  WriteWithPreview(path, source, 1);
  GetDateTime(&after);

  const json c = forks_test::ReadCompanion(path);
  ASSERT_TRUE(c.is_object());
  EXPECT_EQ(c["finder"]["flags"].get<int>() & kHasCustomIcon, kHasCustomIcon);
  FInfo info{};
  FSSpec spec = TempDir::Spec(path);
  ASSERT_EQ(FSpGetFInfo(&spec, &info), noErr);
  EXPECT_EQ(info.fdFlags & kHasCustomIcon, kHasCustomIcon);
  ASSERT_EQ(c["resources"]["resources"].size(), 4u);

  // The preview: the image at 72 dpi.
  const json pict = forks_test::Resource(c, "PICT", 256);
  ASSERT_TRUE(pict.is_object());
  EXPECT_EQ(pict["name"], nullptr);
  const std::vector<unsigned char> pictBytes = forks_test::FromHex(pict["hex"].get<std::string>());
  const std::vector<unsigned char> drawn = DrawnByImageMagick(dir, pictBytes, "preview");
  ASSERT_EQ(drawn.size(), size_t(16 * 8 * 3));
  for (SInt32 y = 0; y < 8; ++y)
    for (SInt32 x = 0; x < 16; ++x)
      for (SInt32 k = 0; k < 3; ++k) ASSERT_EQ(drawn[size_t((y * 16 + x) * 3 + k)], x < 8 ? 0 : 255) << x << "," << y;

  // The icons.
  const std::vector<unsigned char> icl8 = forks_test::FromHex(forks_test::Resource(c, "icl8", -16455)["hex"]);
  ASSERT_EQ(icl8.size(), 1024u);
  const std::vector<unsigned char> icn = forks_test::FromHex(forks_test::Resource(c, "ICN#", -16455)["hex"]);
  ASSERT_EQ(icn.size(), 256u);
  for (SInt32 y = 0; y < 32; ++y) {
    for (SInt32 x = 0; x < 32; ++x) {
      EXPECT_EQ(icl8[size_t(y * 32 + x)], IconBlack(x, y) ? 255 : 0) << x << "," << y;
      const bool bit = (icn[size_t(y * 4 + x / 8)] >> (7 - x % 8)) & 1;
      EXPECT_EQ(bit, IconBlack(x, y)) << x << "," << y;
      const bool mask = (icn[size_t(128 + y * 4 + x / 8)] >> (7 - x % 8)) & 1;
      EXPECT_EQ(mask, y < 16) << x << "," << y;
    }
  }

  // The note: the date of writing, version 0, 'PICT' 256.
  const std::vector<unsigned char> note = forks_test::FromHex(forks_test::Resource(c, "pnot", 0)["hex"]);
  ASSERT_EQ(note.size(), 12u);
  const UInt32 date = (UInt32(note[0]) << 24) | (UInt32(note[1]) << 16) | (UInt32(note[2]) << 8) | note[3];
  EXPECT_GE(date, before);
  EXPECT_LE(date, after);
  EXPECT_EQ(std::vector<unsigned char>(note.begin() + 4, note.end()),
            (std::vector<unsigned char>{0, 0, 'P', 'I', 'C', 'T', 0x01, 0x00}));

  // The reader finds the preview in the fork; the PostScript is intact.
  auto back = OpenEPS(path);
  PicHandle preview = back->GetPreview();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(std::vector<unsigned char>(reinterpret_cast<unsigned char*>(*preview),
                                       reinterpret_cast<unsigned char*>(*preview) + GetHandleSize(Handle(preview))),
            pictBytes);
  DisposeHandle(Handle(preview));
  std::vector<unsigned char> expected;
  for (SInt32 y = 0; y < 8; ++y)
    for (SInt32 x = 0; x < 16; ++x)
      for (SInt32 p = 0; p < 3; ++p) expected.push_back(x < 8 ? 0 : 255);
  EXPECT_EQ(Samples(*back), expected);
  EXPECT_EQ(Str(ReadAll(path)).rfind("%!PS-Adobe-3.0 EPSF-3.0\n", 0), 0u);
}

// Written again over a file that has a resource fork: the preview's
// resources are replaced in place and the fork's other resources stay.
TEST(EPSMacPreviews, AnExistingForkIsUpdatedInPlace) {
  KELVANE_REQUIRE_TOOL(!testsupport::SystemPython().empty(), "python3");
  TempDir dir;
  const std::string path = dir.File("again.eps");
  WriteAll(path, Bytes("an old file\n"));
  ASSERT_TRUE(forks_test::MakeCompanion(
      path, R"({"entries": [{"id": 9, "finder": {"type": "EPSF", "creator": "8BIM"}},
                            {"id": 2, "resources": [{"type": "TEXT", "id": 128, "hex": "6b656570"},
                                                    {"type": "PICT", "id": 256, "hex": "0102"},
                                                    {"type": "pnot", "id": 0, "hex": "0a0b0c0d"}]}]})"));
  SourceEngine source = HalfBlack(kImageModeGrayScale, 1);
  WriteWithPreview(path, source, 2);
  const json c = forks_test::ReadCompanion(path);
  ASSERT_TRUE(c.is_object());
  EXPECT_EQ(forks_test::Resource(c, "TEXT", 128)["hex"], "6b656570");
  size_t picts = 0, notes = 0;
  for (const auto& r : c["resources"]["resources"]) {
    picts += r["type"] == "PICT";
    notes += r["type"] == "pnot";
  }
  EXPECT_EQ(picts, 1u);
  EXPECT_EQ(notes, 1u);
  EXPECT_NE(forks_test::Resource(c, "PICT", 256)["hex"], "0102");
  const std::vector<unsigned char> note = forks_test::FromHex(forks_test::Resource(c, "pnot", 0)["hex"]);
  ASSERT_EQ(note.size(), 12u);
  EXPECT_EQ(note[10], 0x01);
  EXPECT_EQ(note[11], 0x00);
  EXPECT_EQ(forks_test::Resource(c, "icl8", -16455)["hex"].get<std::string>().size(), 2048u);
  EXPECT_EQ(c["finder"]["flags"].get<int>() & kHasCustomIcon, kHasCustomIcon);
}

// A PC preview alone goes into the data fork and makes no resource fork; a
// Mac and a PC preview together give both.  A CMYK image's picture comes
// through the default transform: no ink is white, all ink near black.
TEST(EPSMacPreviews, PCPreviewsAndCMYKImages) {
  KELVANE_REQUIRE_TOOL(!testsupport::SystemPython().empty(), "python3");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick (convert)");
  TempDir dir;
  SourceEngine rgb = HalfBlack(kImageModeRGBColor, 3);
  const std::string pcOnly = dir.File("pc.eps");
  WriteWithPreview(pcOnly, rgb, kPCPreview8Bit);
  EXPECT_NE(::access(dir.File("._pc.eps").c_str(), F_OK), 0);
  FSSpec spec = TempDir::Spec(pcOnly);
  FInfo info{};
  ASSERT_EQ(FSpGetFInfo(&spec, &info), noErr);
  EXPECT_EQ(info.fdFlags & kHasCustomIcon, 0);

  // The CMYK picture comes through the system's default CMYK profile.
  KELVANE_REQUIRE_TOOL(std::filesystem::exists("/usr/share/color/icc/ghostscript/default_cmyk.icc"), "libgs-common");
  InstallColourManagement();
  SourceEngine cmyk = HalfBlack(kImageModeCMYKColor, 4);
  const std::string both = dir.File("both.eps");
  WriteWithPreview(both, cmyk, 1 | kPCPreview1Bit);
  const std::vector<unsigned char> data = ReadAll(both);
  ASSERT_GE(data.size(), 4u);
  EXPECT_EQ(std::vector<unsigned char>(data.begin(), data.begin() + 4),
            (std::vector<unsigned char>{0xC5, 0xD0, 0xD3, 0xC6}));
  const json c = forks_test::ReadCompanion(both);
  ASSERT_TRUE(c.is_object());
  const json pict = forks_test::Resource(c, "PICT", 256);
  ASSERT_TRUE(pict.is_object());
  const std::vector<unsigned char> drawn =
      DrawnByImageMagick(dir, forks_test::FromHex(pict["hex"].get<std::string>()), "cmyk");
  ASSERT_EQ(drawn.size(), size_t(16 * 8 * 3));
  for (SInt32 k = 0; k < 3; ++k) {
    EXPECT_LT(drawn[size_t(k)], 64) << "all ink";
    EXPECT_GE(drawn[size_t(15 * 3 + k)], 250) << "no ink";
  }
  EXPECT_TRUE(forks_test::Resource(c, "pnot", 0).is_object());
}

// Without a resource file to hold it (only the system's map current), the
// cache's picture is made and not stored anywhere.
TEST(EPSMacPreviews, TheCacheStoresItsPictureOnlyInAResourceFile) {
  CImagePreviewCache cache(kImageModeGrayScale, 4, 2, 8, 72, 72, 1);
  const unsigned char rows[8] = {0, 50, 100, 150, 200, 250, 10, 20};
  cache.WriteLines(rows, 4, 4, 0, 2);
  const ResFileRefNum saved = CurResFile();
  UseResFile(kSystemResFile);
  EXPECT_EQ(cache.WriteMacPreview(nullptr), resFNotFound);
  EXPECT_EQ(Get1Resource('PICT', 256), nullptr);
  EXPECT_NE(cache.GetMacPicture(), nullptr);
  EXPECT_FALSE(cache.MacPreviewWritten());
  UseResFile(saved);
}

}  // namespace eps_macpreviews_test
