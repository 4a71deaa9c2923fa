// Previews in a file's resource fork, kept in its AppleDouble companion:
// read from companions an outside writer laid out (Python's struct,
// tests/toolbox/forks.py) around pictures ImageMagick wrote; and the layered
// TIFF's thumbnail, icons and preview note read back by the same outside
// reader, the thumbnail drawn by ImageMagick and the icons worked out by hand.
#include <unistd.h>

#include "ForkReader.h"
#include "ImageFileTestSupport.h"
#include "imagefiles/Thumbnails.h"
#include "photoshop/CPS6TIFFImageFile.h"
#include "photoshop/CTIFFImageFile.h"
#include "pixels/CEncapsulatedPixelEngine.h"
#include "toolbox/Memory.h"
#include "toolbox/OSUtils.h"

// Everything of this file lives in its own namespace, so that its helpers
// meet no other test file's when several are compiled as one.
namespace finder_previews_test {

using namespace imagefiles_test;
using nlohmann::json;

namespace {

std::string Hex(const std::vector<unsigned char>& b) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) out += digits[c >> 4], out += digits[c & 15];
  return out;
}

// A picture ImageMagick writes of one colour, as a 'PICT' resource holds it
// (the picture file without its 512-byte header).
std::vector<unsigned char> ImageMagickPicture(const TempDir& dir, const std::string& colour, SInt32 w, SInt32 h) {
  const std::string path = dir.File(colour + ".pict");
  std::string log;
  EXPECT_EQ(RunTool({"convert", "-size", std::to_string(w) + "x" + std::to_string(h), "xc:" + colour, "PICT:" + path},
                    &log),
            0)
      << log;
  std::vector<unsigned char> file = ReadAll(path);
  if (file.size() <= 512) return {};
  return std::vector<unsigned char>(file.begin() + 512, file.end());
}

std::vector<unsigned char> PictureBytes(PicHandle p) {
  if (p == nullptr) return {};
  const auto* b = reinterpret_cast<const unsigned char*>(*p);
  return std::vector<unsigned char>(b, b + GetHandleSize(reinterpret_cast<Handle>(p)));
}

// The 12-byte preview note naming a picture: date 0, version 0, 'PICT', id.
std::string Note(int id) {
  char idHex[5];
  std::snprintf(idHex, sizeof idHex, "%04x", id & 0xFFFF);
  return std::string("00000000" "0000" "50494354") + idHex;
}

// The RGB samples of a thumbnail engine at a pixel.
std::array<unsigned char, 3> PixelOf(const CEncapsulatedPixelEngine& engine, SInt32 x, SInt32 y) {
  CTile tile(engine.info(), nullptr);
  CPixelEngine::GetTile(&engine, &tile);
  EXPECT_EQ(tile.mode(), kImageModeRGBColor);
  std::array<unsigned char, 3> out{};
  for (SInt32 p = 0; p < 3; ++p)
    out[size_t(p)] = tile.buffer()[SInt64(y) * tile.rowBytes() + SInt64(x) * tile.colBytes() + SInt64(p) * tile.planeBytes()];
  return out;
}

}  // namespace

TEST(ForkPreviews, ReadFromAHandMadeCompanion) {
  KELVANE_REQUIRE_TOOL(!testsupport::SystemPython().empty(), "python3");
  KELVANE_REQUIRE_TOOL(HaveTool("convert"), "ImageMagick (convert)");
  TempDir dir;
  const std::vector<unsigned char> red = ImageMagickPicture(dir, "red", 8, 4);
  const std::vector<unsigned char> blue = ImageMagickPicture(dir, "blue", 8, 4);
  const std::vector<unsigned char> lime = ImageMagickPicture(dir, "lime", 4, 8);
  ASSERT_FALSE(red.empty());
  const std::string path = dir.File("picture.tif");
  WriteAll(path, {'I', 'I', 42, 0});
  CTIFFImageFile file(TempDir::Spec(path));
  // No companion: no preview, and a thumbnail request answers done with none.
  EXPECT_EQ(file.GetPreview(), nullptr);
  CEncapsulatedPixelEngine* result = nullptr;
  EXPECT_EQ(file.GetThumbnail(10, 10, &result), kThumbnailDone);
  EXPECT_EQ(result, nullptr);

  struct Case {
    const char* name;
    std::string resources;
    std::vector<unsigned char> preview;
  } cases[] = {
      {"PICT 256 before the note",
       "[{\"type\":\"pnot\",\"id\":0,\"hex\":\"" + Note(300) + "\"},{\"type\":\"PICT\",\"id\":300,\"hex\":\"" +
           Hex(blue) + "\"},{\"type\":\"PICT\",\"id\":256,\"hex\":\"" + Hex(red) + "\"}]",
       red},
      {"the picture the note names",
       "[{\"type\":\"PICT\",\"id\":128,\"hex\":\"" + Hex(red) + "\"},{\"type\":\"PICT\",\"id\":300,\"hex\":\"" +
           Hex(blue) + "\"},{\"type\":\"pnot\",\"id\":0,\"hex\":\"" + Note(300) + "\"}]",
       blue},
      {"without a note the first picture",
       "[{\"type\":\"PICT\",\"id\":20100,\"hex\":\"" + Hex(lime) + "\"},{\"type\":\"PICT\",\"id\":7,\"hex\":\"" +
           Hex(red) + "\"}]",
       lime},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(forks_test::MakeCompanion(
        path, "{\"entries\":[{\"id\":9,\"finder\":{\"type\":\"TIFF\",\"creator\":\"8BIM\",\"flags\":1024}},"
              "{\"id\":2,\"resources\":" +
                  c.resources + "}]}"));
    PicHandle p = file.GetPreview();
    EXPECT_EQ(PictureBytes(p), c.preview);
    if (p) KillPicture(p);
  }

  // The thumbnail: the only picture of the fork, drawn at the size asked.
  ASSERT_TRUE(forks_test::MakeCompanion(
      path, "{\"entries\":[{\"id\":2,\"resources\":[{\"type\":\"PICT\",\"id\":20100,\"hex\":\"" + Hex(blue) +
                "\"},{\"type\":\"pnot\",\"id\":0,\"hex\":\"" + Note(20100) + "\"}]}]}"));
  ASSERT_EQ(file.GetThumbnail(20, 6, &result), kThumbnailDone);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->width(), 20);
  EXPECT_EQ(result->height(), 6);
  EXPECT_EQ(PixelOf(*result, 0, 0), (std::array<unsigned char, 3>{0, 0, 255}));
  EXPECT_EQ(PixelOf(*result, 19, 5), (std::array<unsigned char, 3>{0, 0, 255}));
  delete result;
}

namespace {

// A layer engine whose composite is red on its left half and blue on its
// right, and whose layer export writes nothing.
class HalfAndHalf : public IPhotoshopLayerSource {
public:
  HalfAndHalf(SInt32 w, SInt32 h) : mSource(Describe(kImageModeRGBColor, w, h, 3, 8, false)) {
    mSource.value = [w](SInt32 x, SInt32, SInt32 p) {
      const bool left = x < w / 2;
      return static_cast<unsigned char>((left && p == 0) || (!left && p == 2) ? 255 : 0);
    };
  }
  const CPixelEngine& GetComposite() const override { return mSource; }
  SInt16 GetLayerCount() const override { return 0; }
  SInt32 ExportLayersToPhotoShop(LStream&, TPhotoShopExportVersion, bool) override { return 0; }
  void WritePSResources(CImageFile&, bool, UInt32) override {}

private:
  SourceEngine mSource;
};

void WriteLayered(const std::string& path, IPhotoshopLayerSource& layers) {
  CPS6TIFFImageFile file(TempDir::Spec(path), &layers);
  file.Create(layers.GetComposite());
  file.Close();
}

}  // namespace

TEST(LayeredTIFFFinderPreview, ThumbnailFrames) {
  SInt32 w = 0, h = 0;
  CPS6TIFFImageFile::ThumbnailFrame(300, 200, w, h);
  EXPECT_EQ(w, 112);
  EXPECT_EQ(h, 200 * 112 / 300);
  CPS6TIFFImageFile::ThumbnailFrame(200, 300, w, h);
  EXPECT_EQ(w, 200 * 112 / 300);
  EXPECT_EQ(h, 112);
  CPS6TIFFImageFile::ThumbnailFrame(50, 50, w, h);
  EXPECT_EQ(w, 112);
  EXPECT_EQ(h, 112);
}

TEST(LayeredTIFFFinderPreview, ThumbnailIconsAndNoteInTheResourceFork) {
  KELVANE_REQUIRE_TOOL(!testsupport::SystemPython().empty(), "python3");
  KELVANE_REQUIRE_TOOL(HaveTool("convert"), "ImageMagick (convert)");
  TempDir dir;
  const std::string path = dir.File("layers.tif");
  HalfAndHalf layers(300, 200);
  UInt32 before = 0, after = 0;
  GetDateTime(&before);
  WriteLayered(path, layers);
  GetDateTime(&after);

  const json c = forks_test::ReadCompanion(path);
  ASSERT_TRUE(c.is_object());
  EXPECT_EQ(c["finder"]["flags"].get<int>() & kHasCustomIcon, kHasCustomIcon);
  ASSERT_EQ(c["resources"]["resources"].size(), 4u);
  for (const auto& r : c["resources"]["resources"]) EXPECT_EQ(r["name"], nullptr) << r["type"];

  // The thumbnail: 112 x 74, red on the left, blue on the right.
  const json pict = forks_test::Resource(c, "PICT", 20100);
  ASSERT_TRUE(pict.is_object());
  std::vector<unsigned char> file(512, 0);
  const std::vector<unsigned char> bytes = forks_test::FromHex(pict["hex"].get<std::string>());
  file.insert(file.end(), bytes.begin(), bytes.end());
  WriteAll(dir.File("thumb.pict"), file);
  std::string log;
  ASSERT_EQ(RunTool({"convert", "PICT:" + dir.File("thumb.pict"), "-depth", "8", "rgb:" + dir.File("thumb.rgb")}, &log),
            0)
      << log;
  const std::vector<unsigned char> rgb = ReadAll(dir.File("thumb.rgb"));
  ASSERT_EQ(rgb.size(), size_t(112 * 74 * 3));
  for (SInt32 y : {0, 37, 73}) {
    for (SInt32 x : {0, 50, 62, 111}) {
      const unsigned char* px = &rgb[size_t((y * 112 + x) * 3)];
      const bool left = x < 56;
      EXPECT_EQ(px[0], left ? 255 : 0) << x << "," << y;
      EXPECT_EQ(px[1], 0) << x << "," << y;
      EXPECT_EQ(px[2], left ? 0 : 255) << x << "," << y;
    }
  }

  // The icons: the thumbnail fitted into 32 x 32 is 32 x 21 (32 / 112 x 74),
  // framed in black; the mask covers it.
  const std::vector<unsigned char> icn = forks_test::FromHex(forks_test::Resource(c, "ICN#", -16455)["hex"]);
  ASSERT_EQ(icn.size(), 256u);
  const std::vector<unsigned char> icl8 = forks_test::FromHex(forks_test::Resource(c, "icl8", -16455)["hex"]);
  ASSERT_EQ(icl8.size(), 1024u);
  for (SInt32 y = 0; y < 32; ++y) {
    const UInt32 mask = (UInt32(icn[size_t(128 + y * 4)]) << 24) | (UInt32(icn[size_t(129 + y * 4)]) << 16) |
                        (UInt32(icn[size_t(130 + y * 4)]) << 8) | icn[size_t(131 + y * 4)];
    EXPECT_EQ(mask, y < 21 ? 0xFFFFFFFFu : 0u) << y;
    const bool frameRow = y == 0 || y == 20;
    for (SInt32 x = 0; x < 32; ++x) {
      if (y >= 21) {
        EXPECT_EQ(icl8[size_t(y * 32 + x)], 0) << x << "," << y;
      } else if (frameRow || x == 0 || x == 31) {
        EXPECT_EQ(icl8[size_t(y * 32 + x)], 255) << x << "," << y;
        EXPECT_TRUE((icn[size_t(y * 4 + x / 8)] >> (7 - x % 8)) & 1) << x << "," << y;
      }
    }
  }

  // The note names the thumbnail.
  const std::vector<unsigned char> note = forks_test::FromHex(forks_test::Resource(c, "pnot", 0)["hex"]);
  ASSERT_EQ(note.size(), 12u);
  const UInt32 date = (UInt32(note[0]) << 24) | (UInt32(note[1]) << 16) | (UInt32(note[2]) << 8) | note[3];
  EXPECT_GE(date, before);
  EXPECT_LE(date, after);
  EXPECT_EQ(std::vector<unsigned char>(note.begin() + 4, note.end()),
            (std::vector<unsigned char>{0, 0, 'P', 'I', 'C', 'T', 0x4E, 0x84}));

  // The file's own thumbnail request finds it; libtiff still reads the TIFF.
  CTIFFImageFile back(TempDir::Spec(path));
  CEncapsulatedPixelEngine* result = nullptr;
  ASSERT_EQ(back.GetThumbnail(28, 18, &result), kThumbnailDone);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(PixelOf(*result, 2, 9), (std::array<unsigned char, 3>{255, 0, 0}));
  EXPECT_EQ(PixelOf(*result, 25, 9), (std::array<unsigned char, 3>{0, 0, 255}));
  delete result;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  UInt32 width = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  EXPECT_EQ(width, 300u);
  TIFFClose(tif);
}

// A file whose fork holds other resources keeps them; its thumbnail and
// note are replaced in place.
TEST(LayeredTIFFFinderPreview, AnExistingForkKeepsItsOtherResources) {
  KELVANE_REQUIRE_TOOL(!testsupport::SystemPython().empty(), "python3");
  TempDir dir;
  const std::string path = dir.File("again.tif");
  WriteAll(path, {'o', 'l', 'd'});
  ASSERT_TRUE(forks_test::MakeCompanion(
      path, R"({"entries": [{"id": 9, "finder": {"type": "TIFF", "creator": "8BIM"}},
                            {"id": 2, "resources": [{"type": "TEXT", "id": 128, "name": "kept", "hex": "6b656570"},
                                                    {"type": "PICT", "id": 20100, "hex": "0102"},
                                                    {"type": "pnot", "id": 0, "hex": "0a0b0c0d0e0f"}]}]})"));
  HalfAndHalf layers(20, 30);
  WriteLayered(path, layers);
  const json c = forks_test::ReadCompanion(path);
  ASSERT_TRUE(c.is_object());
  EXPECT_EQ(forks_test::Resource(c, "TEXT", 128)["hex"], "6b656570");
  EXPECT_EQ(forks_test::Resource(c, "TEXT", 128)["name"], "kept");
  EXPECT_EQ(c["resources"]["resources"].size(), 5u);
  EXPECT_NE(forks_test::Resource(c, "PICT", 20100)["hex"], "0102");
  EXPECT_EQ(forks_test::Resource(c, "pnot", 0)["hex"].get<std::string>().substr(8), "000050494354" "4e84");
}

}  // namespace finder_previews_test
