// Whole Photoshop documents written from an engine: header, resources,
// layer section and the composite image data, read back by
// python3-psd-tools; expectations are worked out by hand from the layers'
// pixels or read from the engine's own composited output.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/OutsideTools.h"
#include "engine/CImageLayer.h"
#include "engine/LayerTestSupport.h"
#include "foundation/CFileSpec.h"
#include "foundation/CMatrix.h"
#include "pixels/CColorInfo.h"
#include "foundation/LHandleStream.h"
#include "pixels/CTile.h"
#include "pixels/DuotoneInfo.h"
#include "toolbox/Files.h"
#include "toolbox/testing.h"

namespace ps_document_test {

namespace fs = std::filesystem;
using enginetest::RecordingEngine;
using Bytes = std::vector<unsigned char>;

namespace {

CFileSpec Spec(const std::string& path) {
  FSSpec spec;
  tbfiles::PathToSpec(path, &spec);
  return CFileSpec(spec);
}

// A file that cannot be opened comes back as an empty vector, not as an error, so a test that
// indexes the result should check its size first, because Get16 and Get32 do no bounds check of
// their own.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads a big-endian number whatever the host's byte order; at + 3 must lie inside b. The bytes
// are widened to UInt32 before the shift, so that a first byte of 128 or more is not shifted into
// the sign bit of an int.
UInt32 Get32(const Bytes& b, size_t at) {
  return UInt32(b[at]) << 24 | UInt32(b[at + 1]) << 16 | UInt32(b[at + 2]) << 8 | b[at + 3];
}
UInt16 Get16(const Bytes& b, size_t at) { return UInt16(b[at] << 8 | b[at + 1]); }

// Gives a test an empty toolbox state and a scratch directory named after the process, so that
// test programs running side by side do not write over one another. The usual course is Add and
// Fill to build the layers, then WriteAndRead to export and parse, then a comparison with values
// worked out by hand or with Composite.
class WrittenDocument : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    dir = fs::temp_directory_path() / ("kelvane-psdoc-" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    tbtest::Reset();
    // With an error code remove_all reports a failure quietly, so a leftover that cannot be
    // deleted does not throw out of the teardown.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // An engine whose matrix maps the unit square onto its image, as the
  // module's engines are.
  static void Place(RecordingEngine& e) { e.SetMatrix(CMatrix(e.width(), 0, 0, e.height(), 0, 0)); }

  // Calls stack upwards: a layer added later lies over the earlier ones and comes later in the
  // written list. Bounds are top, left, bottom, right with the last two exclusive. The pointer is
  // handed to the engine and nothing here deletes it; tests keep it to reach the layer's channel
  // keys.
  CImageLayer* Add(RecordingEngine& e, const CRect& bounds, const std::string& name, bool matte = false,
                   double opacity = 1.0) {
    LayerInfo info;
    info.bounds = bounds;
    info.visible = true;
    info.name = name;
    info.opacity = opacity;
    info.hasTransparencyChannel = matte;
    auto* layer = new CImageLayer(&e, info, false);
    e.AddLayer(layer, -1);
    return layer;
  }
  void Fill(RecordingEngine& e, SInt32 key, const std::function<unsigned char(int, int)>& f) { enginetest::Fill(e, key, f); }

  std::string Path(const std::string& name) { return (dir / name).string(); }

  // Writes the document and answers psd-tools' reading of it.
  nlohmann::json WriteAndRead(RecordingEngine& e, const std::string& name, UInt32 flags = UInt32(-273)) {
    Place(e);
    const std::string path = Path(name);
    // The script opens the file by path, so the export has to be finished before the command runs.
    // The path stands between single quotes in that command and must not hold one itself.
    e.ExportPhotoshopDocument(Spec(path), false, flags);
    int status = 0;
    // Standard error is folded into the captured text, so a Python traceback shows up in the
    // failure message below.
    const std::string text = testsupport::RunCapture(
        testsupport::SystemPython() + " " KELVANE_WRITTEN_DOCUMENT_SCRIPT " '" + path + "' 2>&1", &status);
    // A fatal ASSERT returns without a value and cannot be used in a function that answers
    // something. The failure is recorded here and a null document returned, which callers test
    // with is_null before they index into it.
    EXPECT_EQ(status, 0) << text;
    if (status != 0) return nlohmann::json();
    return nlohmann::json::parse(text);
  }

  // The engine's composite of the whole image: its colour planes and its
  // opacity (255 where the tile has no opacity map).
  static std::vector<Bytes> Composite(const CPrivateImageEngine& e) {
    // The engine's own pixel description is kept for mode and planes, but the row and plane
    // strides are worked out again for a tile as wide and high as the image.
    SPixelInfo s = e.info();
    s.rowBytes = calcRowBytes(e.width());
    s.planeBytes = s.rowBytes * e.height();
    s.whiteIsZero = false;
    CTile tile(s, nullptr);
    CPixelEngine::GetTile(&e, &tile);
    std::vector<Bytes> planes;
    for (SInt32 p = 0; p < tile.planes(); ++p) {
      // Tile rows are padded, while the document's data has none, so samples are copied one by one
      // into a tight plane: sample (x, y) of plane p sits at p * planeBytes + y * rowBytes + x.
      Bytes plane;
      for (SInt32 y = 0; y < e.height(); ++y)
        for (SInt32 x = 0; x < e.width(); ++x) plane.push_back(tile.buffer()[p * tile.planeBytes() + y * tile.rowBytes() + x]);
      planes.push_back(plane);
    }
    Bytes opacity;
    for (SInt32 y = 0; y < e.height(); ++y)
      for (SInt32 x = 0; x < e.width(); ++x)
        opacity.push_back(tile.opacityMap() ? tile.opacityMap()[y * tile.getOpacityMapRowbytes() + x] : 255);
    // The opacity goes last, after the colour planes, so an RGB image yields four entries and
    // callers reach it with back().
    planes.push_back(opacity);
    return planes;
  }

  fs::path dir;
};

// Different for neighbouring columns, rows and channels, so a swapped plane or a shifted row
// shows. In the largest image used, 7 x 5, the highest value is 10 + 120 + 20 + 6 = 156: nothing
// wraps, and nothing meets the 200 to 202 of the layer above.
unsigned char BottomValue(int c, int x, int y) { return static_cast<unsigned char>(10 + 60 * c + 5 * y + x); }

}  // namespace

TEST_F(WrittenDocument, TwoOpaqueLayersHeaderLayersAndComposite) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  RecordingEngine e(kImageModeRGBColor, 3, 7, 5);
  CImageLayer* bottom = Add(e, CRect(0, 0, 5, 7), "");
  for (SInt32 c = 0; c < 3; ++c) Fill(e, (*bottom)[c], [c](int x, int y) { return BottomValue(c, x, y); });
  // Covers rows 1 and 2, columns 2 to 5, which is the same region the expected composite below
  // tests for.
  CImageLayer* top = Add(e, CRect(1, 2, 3, 6), "Top");
  for (SInt32 c = 0; c < 3; ++c) Fill(e, (*top)[c], [c](int, int) { return static_cast<unsigned char>(200 + c); });

  const nlohmann::json doc = WriteAndRead(e, "two.psd");
  ASSERT_FALSE(doc.is_null());
  EXPECT_EQ(doc["channels"], 3);
  EXPECT_EQ(doc["height"], 5);
  EXPECT_EQ(doc["width"], 7);
  EXPECT_EQ(doc["depth"], 8);
  EXPECT_EQ(doc["mode"], 3);
  // Positive because the bottom layer has no matte; the matte test below gets the same number of
  // layers with a minus sign.
  EXPECT_EQ(doc["layer_count"], 2);
  ASSERT_EQ(doc["layers"].size(), 2u);
  EXPECT_EQ(doc["layers"][1]["name"], "Top");
  EXPECT_EQ(doc["layers"][1]["bounds"], nlohmann::json({1, 2, 3, 6}));
  EXPECT_EQ(doc["compression"], 1);
  EXPECT_EQ(doc["resources"][0], nlohmann::json({1005, "Resolution"}));
  // The composite by hand: the top layer's colour inside its bounds, the
  // bottom layer's elsewhere.
  ASSERT_EQ(doc["data"].size(), 3u);
  for (int c = 0; c < 3; ++c) {
    Bytes want;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x)
        want.push_back(y >= 1 && y < 3 && x >= 2 && x < 6 ? static_cast<unsigned char>(200 + c) : BottomValue(c, x, y));
    EXPECT_EQ(doc["data"][size_t(c)].get<Bytes>(), want) << "channel " << c;
  }
  // A new file is typed as a document.
  const CFileSpec spec = Spec(Path("two.psd"));
  UInt32 type = 0, creator = 0;
  spec.GetFileType(type);
  spec.GetFileCreator(creator);
  // The type is the same four bytes that the file itself begins with, as
  // AnExistingFileIsEmptiedFirst checks.
  EXPECT_EQ(type, 0x38425053u);
  EXPECT_EQ(creator, 0x3842494Du);
}

TEST_F(WrittenDocument, MatteOnTheBackgroundIsTheFourthChannelAndCounted) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  RecordingEngine e(kImageModeRGBColor, 3, 6, 4);
  e.PrivateSetBackgroundTransparent(true);
  CImageLayer* bottom = Add(e, CRect(0, 0, 4, 6), "", true);
  ASSERT_NE(bottom->GetMatteChannel(), -1);
  for (SInt32 c = 0; c < 3; ++c) Fill(e, (*bottom)[c], [c](int x, int y) { return BottomValue(c, x, y); });
  // The matte is 255 in columns 0 to 2, then 120, 160 and 200 in columns 3 to 5, the same in all
  // rows.
  Fill(e, bottom->GetMatteChannel(), [](int x, int) { return static_cast<unsigned char>(x < 3 ? 255 : 40 * x); });
  // Black at half opacity over the top left 2 x 2 samples, where the matte below is full, so it
  // darkens the colours there and leaves the partly transparent columns alone.
  CImageLayer* top = Add(e, CRect(0, 0, 2, 2), "Corner", false, 0.5);
  for (SInt32 c = 0; c < 3; ++c) Fill(e, (*top)[c], [](int, int) { return static_cast<unsigned char>(0); });

  const nlohmann::json doc = WriteAndRead(e, "matte.psd");
  ASSERT_FALSE(doc.is_null());
  EXPECT_EQ(doc["channels"], 4);
  // The size of the number is the layer count; the minus sign tells a reader that the first extra
  // channel holds the transparency of the merged picture.
  EXPECT_EQ(doc["layer_count"], -2);
  bool transparency = false;
  for (const auto& r : doc["resources"])
    if (r[0] == 1006) transparency = true;
  EXPECT_TRUE(transparency) << "the merged transparency is named";
  const std::vector<Bytes> engine = Composite(e);
  ASSERT_EQ(doc["data"].size(), 4u);
  for (size_t c = 0; c < 3; ++c) EXPECT_EQ(doc["data"][c].get<Bytes>(), engine[c]) << "channel " << c;
  EXPECT_EQ(doc["data"][3].get<Bytes>(), engine.back()) << "the opacity";
  // The opacity is the matte where nothing covers it: column 4 of row 3.
  EXPECT_EQ(doc["data"][3][3 * 6 + 4], 160);
}

TEST_F(WrittenDocument, OneLayerWritesItsChannelsAndNoLayerSection) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  RecordingEngine e(kImageModeRGBColor, 3, 5, 3);
  CImageLayer* only = Add(e, CRect(0, 0, 3, 5), "");
  for (SInt32 c = 0; c < 3; ++c) Fill(e, (*only)[c], [c](int x, int y) { return BottomValue(c, x, y); });
  const nlohmann::json doc = WriteAndRead(e, "one.psd");
  ASSERT_FALSE(doc.is_null());
  EXPECT_EQ(doc["channels"], 3);
  EXPECT_TRUE(doc["layers"].empty());
  ASSERT_EQ(doc["data"].size(), 3u);
  for (int c = 0; c < 3; ++c) {
    Bytes want;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) want.push_back(BottomValue(c, x, y));
    EXPECT_EQ(doc["data"][size_t(c)].get<Bytes>(), want) << "channel " << c;
  }
  // The layer section is the single zero length after the resources.
  const Bytes b = ReadFile(Path("one.psd"));
  // The header takes 26 bytes. The colour mode data and the image resources follow, both led by a
  // 4-byte length that does not count itself, so the two steps below end on the length of the
  // layer section. An empty colour section, for example, moves the position from 26 to 30.
  size_t at = 26;
  at += 4 + Get32(b, at);
  at += 4 + Get32(b, at);
  EXPECT_EQ(Get32(b, at), 0u);
  EXPECT_EQ(Get16(b, at + 4), 1) << "PackBits";
}

TEST_F(WrittenDocument, NoLayerDocumentsCarryTheBackgroundComposite) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  RecordingEngine e(kImageModeRGBColor, 3, 4, 2);
  const nlohmann::json doc = WriteAndRead(e, "none.psd");
  ASSERT_FALSE(doc.is_null());
  EXPECT_EQ(doc["channels"], 3);
  const std::vector<Bytes> engine = Composite(e);
  ASSERT_EQ(doc["data"].size(), 3u);
  // The engine's list has a fourth entry, the opacity, which a three-channel document does not
  // carry, so the loop stops at the colours.
  for (size_t c = 0; c < 3; ++c) EXPECT_EQ(doc["data"][c].get<Bytes>(), engine[c]);
}

TEST_F(WrittenDocument, ModesOfDeepImages) {
  // The header's mode: 16-bit grey is 1, 48-bit RGB is 3; depth 16.
  struct Case {
    PixelMode mode;
    SInt32 planes;
    UInt16 written;
  };
  for (const Case& c : {Case{kImageModeGray16, 1, 1}, Case{kImageModeRGB48, 3, 3}}) {
    RecordingEngine e(c.mode, c.planes, 4, 2, 2);
    const std::string path = Path("deep.psd");
    e.ExportPhotoshopDocument(Spec(path), false, 0);
    const Bytes b = ReadFile(path);
    // Guards the fixed offsets below: channels at 12, depth at 22 and mode at 24 all lie inside
    // the 26-byte header.
    ASSERT_GE(b.size(), 26u);
    EXPECT_EQ(Get16(b, 12), UInt16(c.planes));
    EXPECT_EQ(Get16(b, 22), 16);
    EXPECT_EQ(Get16(b, 24), c.written);
    // The header bytes above are checked with or without psd-tools; its second reading of the file
    // is an extra where it is installed.
    if (testsupport::UseTool(testsupport::HavePsdTools(), "python3-psd-tools")) {
      int status = 0;
      const std::string text = testsupport::RunCapture(
          testsupport::SystemPython() + " " KELVANE_WRITTEN_DOCUMENT_SCRIPT " '" + path + "' 2>&1", &status);
      // Has to stop the test before the parse, which would throw on an error text that is not
      // JSON.
      ASSERT_EQ(status, 0) << text;
      const nlohmann::json doc = nlohmann::json::parse(text);
      EXPECT_EQ(doc["depth"], 16);
      EXPECT_EQ(doc["mode"], c.written);
    }
  }
}

TEST_F(WrittenDocument, LayerInfoLengthIsEvenAndCountsThePad) {
  // Layers whose channel data come to odd and even byte counts.
  bool sawOdd = false;
  for (int variant = 0; variant < 8; ++variant) {
    RecordingEngine e(kImageModeRGBColor, 3, 5, 3);
    CImageLayer* bottom = Add(e, CRect(0, 0, 3, 5), "");
    for (SInt32 c = 0; c < 3; ++c) Fill(e, (*bottom)[c], [c](int x, int y) { return BottomValue(c, x, y); });
    // One row of 1 to 4 columns, with a name of one or two letters, which varies the size of the
    // layer block.
    CImageLayer* top = Add(e, CRect(0, 0, 1, 1 + variant % 4), variant < 4 ? "a" : "ab");
    for (SInt32 c = 0; c < 3; ++c) Fill(e, (*top)[c], [variant](int x, int) { return static_cast<unsigned char>(x * variant); });
    LHandleStream layers(LStream::kBigEndian);
    // The same layers are first exported alone to learn their byte count n. The comparison below
    // relies on the document export writing the same block, and n leaves out the 2-byte layer
    // count that stands before it.
    const SInt32 n = e.ExportLayersToPhotoShop(layers, 1, false);
    const std::string path = Path("pad.psd");
    e.ExportPhotoshopDocument(Spec(path), false, 0);
    const Bytes b = ReadFile(path);
    size_t at = 26;
    at += 4 + Get32(b, at);
    at += 4 + Get32(b, at);
    const UInt32 section = Get32(b, at), info = Get32(b, at + 4);
    // The count's 2 bytes are added and the sum rounded up to even: n = 101 gives 103 and so 104,
    // while n = 102 gives 104 with no pad.
    const UInt32 expected = UInt32(n + 2) + UInt32((n + 2) & 1);
    EXPECT_EQ(info, expected) << variant;
    if ((n + 2) & 1) {
      sawOdd = true;
      // The info's content starts at at + 8, after the two length fields; past the 2-byte count
      // and the n bytes of layers comes the pad.
      EXPECT_EQ(b[at + 8 + size_t(n) + 2], 0) << "the pad byte";
    }
    // The section: the layer info, then the 4-byte empty global mask.
    EXPECT_EQ(section, info + 4 + 4) << variant;
    EXPECT_EQ(SInt16(Get16(b, at + 8)), 2);
  }
  // Without an odd case the pad check in the loop would not have run at all, and the test would
  // pass without having looked at it.
  EXPECT_TRUE(sawOdd) << "no variant gave an odd layer block";
}

TEST_F(WrittenDocument, MultitoneWithoutInkRecordLeavesTheFileEmpty) {
  RecordingEngine e(kImageModeMultitone, 1, 4, 2);
  const std::string path = Path("duo.psd");
  // A file already there is emptied before the refusal: nothing of it stays.
  std::ofstream(path, std::ios::binary) << std::string(1000, 'x');
  const std::string text = enginetest::ThrownText([&] { e.ExportPhotoshopDocument(Spec(path), false, 0); });
  EXPECT_NE(text.find("A duotone image must have a ptr to a duotone obj!"), std::string::npos) << text;
  // This refusal leaves an empty file behind, unlike a failure in the composite, which removes the
  // file.
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 0u);

  // With an ink record the 524-byte block follows, in the form a document
  // reader takes back.
  e.AddChannelRecord("Ink 1", CColorInfo(static_cast<unsigned char>(0)), 1.0, false, -1);
  DuotoneInfo inks;
  inks.SetInkCount(2);
  e.SetDuotoneInfo(inks);
  e.ExportPhotoshopDocument(Spec(path), false, 0);
  const Bytes b = ReadFile(path);
  // The ink block starts at 30, after the 26-byte header and the 4-byte length read below.
  ASSERT_GE(b.size(), 30u + 524u);
  EXPECT_EQ(Get16(b, 24), 8);
  EXPECT_EQ(Get32(b, 26), 524u);
  // Built from the raw bytes of the file, so the ink count has to survive the trip through the
  // written form.
  const DuotoneInfo back(reinterpret_cast<const char*>(&b[30]), 524);
  EXPECT_EQ(back.GetInkCount(), 2);
}

TEST_F(WrittenDocument, AFailureInTheCompositeDeletesTheFile) {
  RecordingEngine e(kImageModeRGBColor, 3, 300, 200);
  CImageLayer* bottom = Add(e, CRect(0, 0, 200, 300), "");
  for (SInt32 c = 0; c < 3; ++c) Fill(e, (*bottom)[c], [](int x, int y) { return static_cast<unsigned char>(x ^ y); });
  Add(e, CRect(10, 10, 20, 20), "Top");
  // Noted before the export so that the check after the failure can tell whether the engine got
  // its tile setting back even though an exception cut the work short.
  const SInt32 minimum = e.GetMinimumTileWidth();
  const std::string path = Path("fail.psd");
  // The band of the composite (3 planes of 200 rows of 304 bytes) cannot be
  // had; everything before it is smaller.
  tbtest::FailAllocationsOver(150000);
  // The composite band needs 3 * 200 * 304 = 182400 bytes, above the limit of 150000, while a
  // single plane of 60800 would still fit.
  EXPECT_ANY_THROW(e.ExportPhotoshopDocument(Spec(path), false, 0));
  // The limit is lifted before anything else is checked, since the second export below needs that
  // same band.
  tbtest::FailAllocationsOver(-1);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(e.GetMinimumTileWidth(), minimum);
  // And the same engine writes a whole document afterwards.
  EXPECT_NO_THROW(e.ExportPhotoshopDocument(Spec(path), false, 0));
  EXPECT_TRUE(fs::exists(path));
}

TEST_F(WrittenDocument, AnExistingFileIsEmptiedFirst) {
  const std::string path = Path("old.psd");
  // Far longer than a 4 x 2 document, so writing over the start without emptying the file would
  // leave its size at 100000 and fail the size check below.
  std::ofstream(path, std::ios::binary) << std::string(100000, 'x');
  RecordingEngine e(kImageModeRGBColor, 3, 4, 2);
  e.ExportPhotoshopDocument(Spec(path), false, 0);
  const Bytes b = ReadFile(path);
  EXPECT_LT(b.size(), 100000u);
  EXPECT_EQ(Get32(b, 0), 0x38425053u);
}

TEST_F(WrittenDocument, OneLayerWithMatteWritesColoursThenTheMatte) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  RecordingEngine e(kImageModeRGBColor, 3, 5, 3);
  CImageLayer* only = Add(e, CRect(0, 0, 3, 5), "", true);
  ASSERT_NE(only->GetMatteChannel(), -1);
  for (SInt32 c = 0; c < 3; ++c) Fill(e, (*only)[c], [c](int x, int y) { return BottomValue(c, x, y); });
  // Runs from 255 at the first sample down to 255 - 120 - 2 = 133 at the last, so nothing wraps
  // and most samples are partly transparent.
  Fill(e, only->GetMatteChannel(), [](int x, int y) { return static_cast<unsigned char>(255 - 30 * x - y); });
  const nlohmann::json doc = WriteAndRead(e, "one-matte.psd");
  ASSERT_FALSE(doc.is_null());
  EXPECT_EQ(doc["channels"], 4);
  ASSERT_EQ(doc["data"].size(), 4u);
  for (int c = 0; c < 3; ++c) {
    Bytes want;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) want.push_back(BottomValue(c, x, y));
    // The colours are compared with the layer's own samples, so a document whose colours had been
    // blended through the matte would fail here.
    EXPECT_EQ(doc["data"][size_t(c)].get<Bytes>(), want) << "channel " << c;
  }
  Bytes matte;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) matte.push_back(static_cast<unsigned char>(255 - 30 * x - y));
  EXPECT_EQ(doc["data"][3].get<Bytes>(), matte);
  bool transparency = false;
  for (const auto& r : doc["resources"])
    if (r[0] == 1006) transparency = true;
  EXPECT_TRUE(transparency);
}

}  // namespace ps_document_test
