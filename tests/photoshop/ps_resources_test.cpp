// The engine's image resources: which resources, in which order, under
// which names, and their bytes as built by hand; the section of a document
// decoded by python3-psd-tools.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/OutsideTools.h"
#include "engine/CIEPath.h"
#include "engine/CImageLayer.h"
#include "engine/LayerTestSupport.h"
#include "engine/PSResourceWriter.h"
#include "foundation/LHandleStream.h"
#include "pixels/CColorInfo.h"
#include "pixels/ColorTransform.h"

namespace ps_resources_test {

namespace fs = std::filesystem;
using enginetest::RecordingEngine;

namespace {

using Bytes = std::vector<unsigned char>;

// One resource as the sink received it, with the data copied so that it can be compared after the
// engine has finished.
struct Resource {
  SInt16 id;
  std::string name;
  Bytes data;
};

// Stands where a file writer would and keeps the calls in arrival order. That makes the order
// itself testable, not just the contents, and a repeated id would show up as a second entry
// instead of replacing the first.
class RecordingSink : public IPSResourceTransport {
public:
  void AddPSResource(SInt16 id, const std::string& name, SInt32 size, const char* data) override {
    Bytes b;
    // The guard keeps the data pointer untouched when the size is 0, so an empty resource is still
    // recorded, with no bytes.
    if (size > 0) b.assign(reinterpret_cast<const unsigned char*>(data), reinterpret_cast<const unsigned char*>(data) + size);
    got.push_back({id, name, b});
  }
  std::vector<SInt16> Ids() const {
    std::vector<SInt16> ids;
    for (const Resource& r : got) ids.push_back(r.id);
    return ids;
  }
  // The first entry with this id, or null when the engine handed out none. The pointer leads into
  // got, so it holds only while the sink lives and got does not grow; the tests that call it on a
  // temporary use the result within the same expression.
  const Resource* Find(SInt16 id) const {
    for (const Resource& r : got)
      if (r.id == id) return &r;
    return nullptr;
  }
  std::vector<Resource> got;
};

// As 32 bits this is 0xFFFFFEEF: every option bit set except bits 4 and 8. The profile test
// depends on that gap, since the profile appears with all bits set and not with these.
constexpr UInt32 kTIFFFlags = UInt32(-273);

// Runs one transfer into a fresh sink, so that several calls on the same engine can be compared
// without mixing their results.
RecordingSink Record(const CPrivateImageEngine& e, bool transparency, UInt32 flags, SInt32 version) {
  RecordingSink sink;
  e.TransferResources(&sink, transparency, flags, version);
  return sink;
}

// Adds n visible layers, each covering a canvas 6 wide and 4 high; the rectangle reads top, left,
// bottom, right.
void AddLayers(RecordingEngine& e, int n) {
  for (int i = 0; i < n; ++i) {
    LayerInfo info;
    info.bounds = CRect(0, 0, 4, 6);
    info.visible = true;
    e.AddLayer(new CImageLayer(&e, info, false), -1);
  }
}

// Spells out each value as four bytes, highest first, whatever the host's byte order: 576 is 0x240
// and becomes 00 00 02 40.
Bytes BE32(std::initializer_list<UInt32> values) {
  Bytes b;
  for (UInt32 v : values)
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
  return b;
}

}  // namespace

TEST(PSResources, RGBLayeredTIFFSetOrderNamesAndBytes) {
  RecordingEngine e(kImageModeRGBColor, 3, 6, 4);
  e.dpi(72.0);
  const RecordingSink s = Record(e, false, kTIFFFlags, 1);
  EXPECT_EQ(s.Ids(), (std::vector<SInt16>{1005, 1037, 1049, 1011, 1034, 10000, 1013, 1016, 1032, 1054, 1050, 1044, 1057}));
  const std::vector<std::pair<SInt16, std::string>> names = {
      {1005, "Resolution"},         {1037, "FX Global Lighting Angle"}, {1049, "FX Global Altitude"},
      {1011, "Print Flags"},        {1034, "Copyright Flag"},           {10000, "Japanese Print Flags"},
      {1013, "Color Halftone Settings"}, {1016, "Color Transfer Settings"}, {1032, "Guides"},
      {1054, "URL overrides"},      {1050, "Slices"},                   {1044, "Layer ID Generator Base"},
      {1057, "Version compatibility info"}};
  for (const auto& [id, name] : names) EXPECT_EQ(s.Find(id)->name, name) << id;

  // 72 dpi in 16.16 fixed point, unit 1, then the display units.
  const Bytes res = s.Find(1005)->data;
  // Stops here on a wrong size, because the lines below index up to byte 15 and build iterators
  // into the data.
  ASSERT_EQ(res.size(), 16u);
  EXPECT_EQ(Bytes(res.begin(), res.begin() + 6), (Bytes{0x00, 0x48, 0x00, 0x00, 0x00, 0x01}));
  EXPECT_EQ(res[6] * 256 + res[7], e.GetWidthUnit());
  EXPECT_EQ(Bytes(res.begin() + 8, res.begin() + 14), (Bytes{0x00, 0x48, 0x00, 0x00, 0x00, 0x01}));
  EXPECT_EQ(res[14] * 256 + res[15], e.GetHeightUnit());

  EXPECT_EQ(s.Find(1032)->data, BE32({1, 576, 576, 0}));
  EXPECT_EQ(s.Find(1037)->data, BE32({UInt32(e.GetGlobalAngle())}));
  EXPECT_EQ(s.Find(1049)->data, BE32({UInt32(e.GetGlobalAltitude())}));
  // The base follows the layers: 1 with none here, 3 with two and 4 with three in the tests below.
  EXPECT_EQ(s.Find(1044)->data, BE32({1}));
  EXPECT_EQ(s.Find(1054)->data, BE32({0}));
  EXPECT_EQ(s.Find(1011)->data, Bytes(9, 0));
  EXPECT_EQ(s.Find(1034)->data, Bytes(1, 0));
  EXPECT_EQ(s.Find(10000)->data, (Bytes{0, 1, 0, 0, 0, 0, 0, 0, 0, 2}));
  // Four screens of 18 bytes, the first 47.4 lines at 108.4 degrees.
  const Bytes ht = s.Find(1013)->data;
  ASSERT_EQ(ht.size(), 72u);
  // The numbers are 16.16 fixed point: 0x002F6666 is 47 + 0x6666/65536, about 47.4, and 0x006C6666
  // is about 108.4.
  EXPECT_EQ(Bytes(ht.begin(), ht.begin() + 18),
            (Bytes{0x00, 0x2F, 0x66, 0x66, 0, 1, 0x00, 0x6C, 0x66, 0x66, 0, 6, 0, 0, 0, 0, 0, 1}));
  // The second screen starts at byte 18: the same 47.4 lines, but 0x00A1999A, about 161.6 degrees.
  EXPECT_EQ(Bytes(ht.begin() + 18, ht.begin() + 28), (Bytes{0x00, 0x2F, 0x66, 0x66, 0, 1, 0x00, 0xA1, 0x99, 0x9A}));
  // The fourth screen starts at 3 * 18 = 54: 53 lines at 45 degrees, the same values the greyscale
  // test expects for its single screen.
  EXPECT_EQ(Bytes(ht.begin() + 54, ht.begin() + 64), (Bytes{0x00, 0x35, 0, 0, 0, 1, 0x00, 0x2D, 0, 0}));
  // Four null transfer curves: 0, eleven times -1, 1000, override 0.
  Bytes curve = {0, 0};
  // Each -1 is the two bytes FF FF. With the leading 0, then 1000 as 03 E8 and the closing 0, a
  // curve is 14 words or 28 bytes, the size the greyscale test checks.
  for (int i = 0; i < 11; ++i) curve.insert(curve.end(), {0xFF, 0xFF});
  curve.insert(curve.end(), {0x03, 0xE8, 0, 0});
  Bytes four;
  for (int i = 0; i < 4; ++i) four.insert(four.end(), curve.begin(), curve.end());
  EXPECT_EQ(s.Find(1016)->data, four);
}

TEST(PSResources, BackgroundColourLayersAndPathsFollowInOrder) {
  RecordingEngine e(kImageModeRGBColor, 3, 6, 4);
  AddLayers(e, 3);
  auto it = e.Layers().begin();
  ++it;
  // The iterator was moved on once, so the current layer is the second of three, index 1 counted
  // from 0; the layer state below must say 1.
  e.SetCurrentLayer((*it)->GetLayerID());
  e.PrivateSetBackgroundColor(CColorInfo(static_cast<unsigned char>(255), 0, 0));
  const RecordingSink s = Record(e, false, kTIFFFlags, 1);
  const std::vector<SInt16> ids = s.Ids();
  ASSERT_GE(ids.size(), 16u);
  // The first 13 entries are the set that the RGB test checks in full. The background colour and
  // the two layer resources come after it, and the size check above keeps this offset within the
  // list.
  EXPECT_EQ(std::vector<SInt16>(ids.begin() + 13, ids.end()), (std::vector<SInt16>{1010, 1024, 1026}));
  EXPECT_EQ(s.Find(1044)->data, BE32({4}));
  // Red as an RGB ink: space 0, then 0xFFFF, 0, 0, 0.
  EXPECT_EQ(s.Find(1010)->data, (Bytes{0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(s.Find(1024)->data, (Bytes{0, 1}));
  EXPECT_EQ(s.Find(1024)->name, "Layer State");
  // Two zero bytes for each of the three layers.
  EXPECT_EQ(s.Find(1026)->data, Bytes(6, 0));
  EXPECT_EQ(s.Find(1026)->name, "Layer Groups");
  for (SInt16 never : {1039, 1006, 1007, 2000}) EXPECT_EQ(s.Find(never), nullptr) << never;
}

TEST(PSResources, GreyscaleWritesTheOneScreenAndTransferFunction) {
  RecordingEngine e(kImageModeGrayScale, 1, 6, 4);
  const RecordingSink s = Record(e, false, kTIFFFlags, 1);
  EXPECT_EQ(s.Find(1013), nullptr);
  EXPECT_EQ(s.Find(1016), nullptr);
  ASSERT_NE(s.Find(1012), nullptr);
  ASSERT_NE(s.Find(1015), nullptr);
  EXPECT_EQ(s.Find(1012)->data, (Bytes{0x00, 0x35, 0, 0, 0, 1, 0x00, 0x2D, 0, 0, 0, 6, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(s.Find(1015)->data.size(), 28u);
  EXPECT_EQ(s.Find(1012)->name, "");
  // With no layers and no background colour set, nothing follows the single screen and its
  // transfer function, so they can be checked from the end of the list.
  const std::vector<SInt16> ids = s.Ids();
  // After the version information.
  EXPECT_EQ(std::vector<SInt16>(ids.end() - 2, ids.end()), (std::vector<SInt16>{1012, 1015}));
}

TEST(PSResources, VersionsChooseNamesAndTheAltitudeAndCopyright) {
  RecordingEngine e(kImageModeRGBColor, 3, 6, 4);
  AddLayers(e, 2);
  e.SetCurrentLayer(e.Layers().front()->GetLayerID());
  const RecordingSink v0 = Record(e, false, kTIFFFlags, 0);
  EXPECT_EQ(v0.Find(1049), nullptr);
  EXPECT_EQ(v0.Find(1034), nullptr);
  // Version 0 drops the names, but the two layer resources keep theirs, so they are told apart by
  // id.
  for (const Resource& r : v0.got) {
    if (r.id == 1024) EXPECT_EQ(r.name, "Layer State");
    else if (r.id == 1026) EXPECT_EQ(r.name, "Layer Groups");
    else EXPECT_EQ(r.name, "") << r.id;
  }
  // Another version keeps the altitude and copyright, unnamed but the
  // altitude.
  const RecordingSink v2 = Record(e, false, kTIFFFlags, 2);
  ASSERT_NE(v2.Find(1049), nullptr);
  EXPECT_EQ(v2.Find(1049)->name, "FX Global Altitude");
  ASSERT_NE(v2.Find(1034), nullptr);
  EXPECT_EQ(v2.Find(1034)->name, "");
  EXPECT_EQ(v2.Find(1005)->name, "");
  // Without option bits only the unconditional resources remain.
  const RecordingSink bare = Record(e, false, 0, 1);
  // Compared with the full RGB list, 1034, 1032, 1054, 1050 and 1057 are gone. The altitude stays
  // because it depends on the version, not on an option bit.
  EXPECT_EQ(bare.Ids(), (std::vector<SInt16>{1005, 1037, 1049, 1011, 10000, 1013, 1016, 1044, 1024, 1026}));
}

TEST(PSResources, TransparencyWithoutAlphaChannels) {
  RecordingEngine e(kImageModeRGBColor, 3, 6, 4);
  const RecordingSink s = Record(e, true, kTIFFFlags, 1);
  ASSERT_NE(s.Find(1006), nullptr);
  Bytes pascal = {0x0C};
  for (char c : std::string("Transparency")) pascal.push_back(static_cast<unsigned char>(c));
  EXPECT_EQ(s.Find(1006)->data, pascal);
  ASSERT_NE(s.Find(1045), nullptr);
  const Bytes& u = s.Find(1045)->data;
  // A four-byte character count and 12 characters of two bytes each: 4 + 12 * 2 = 28.
  ASSERT_EQ(u.size(), 28u);
  EXPECT_EQ(Bytes(u.begin(), u.begin() + 6), (Bytes{0, 0, 0, 0x0C, 0, 0x54}));
  // The last byte is the low half of the final character, which shows that the high byte comes
  // first.
  EXPECT_EQ(u[27], 'y');
  // Three channels in RGB leave no alpha channel to describe, so there are no display records even
  // though the transparency is named.
  EXPECT_EQ(s.Find(1007), nullptr);
}

TEST(PSResources, ProfileOnlyWithItsBitAndAProfile) {
  RecordingEngine e(kImageModeRGBColor, 3, 6, 4);
  // No colour transform: no profile resource even when asked for.
  EXPECT_EQ(Record(e, false, 0xFFFFFFFFu, 1).Find(1039), nullptr);
  // With one, the profile's bytes under 1039, after the slices and before
  // the layer id base; never for the layered TIFF's option bits.
  const Bytes profile = {0, 0, 0, 12, 'a', 'b', 'c', 'd', 1, 2, 3, 4};
  // Must come after the check without a transform, since that one needs the engine still bare.
  ASSERT_TRUE(e.PrivateSetCMM(new CProfileOnlyTransform(profile.data(), SInt32(profile.size()), kImageModeRGBColor)));
  const RecordingSink all = Record(e, false, 0xFFFFFFFFu, 1);
  ASSERT_NE(all.Find(1039), nullptr);
  EXPECT_EQ(all.Find(1039)->data, profile);
  EXPECT_EQ(all.Find(1039)->name, "ICC Profile");
  const std::vector<SInt16> ids = all.Ids();
  const auto at = std::find(ids.begin(), ids.end(), SInt16(1039));
  // Together with the check that 1039 was found, this makes stepping back one entry valid.
  ASSERT_NE(at, ids.begin());
  EXPECT_EQ(*(at - 1), 1050);
  EXPECT_EQ(*(at + 1), 1044);
  EXPECT_EQ(Record(e, false, kTIFFFlags, 1).Find(1039), nullptr);
}

TEST(PSResources, FlattenedSectionIsLengthThenBlocks) {
  RecordingEngine e(kImageModeRGBColor, 3, 6, 4);
  LHandleStream out(LStream::kBigEndian);
  e.FlattenResources(&out, false, 0, 1);
  // The handle points to a pointer to the data, so one dereference gives the bytes; they are
  // copied into b at once.
  const auto* p = reinterpret_cast<const unsigned char*>(*out.GetSysHandle());
  const Bytes b(p, p + out.GetLength());
  ASSERT_GE(b.size(), 4u);
  const UInt32 n = UInt32(b[0]) << 24 | UInt32(b[1]) << 16 | UInt32(b[2]) << 8 | b[3];
  // The length counts the blocks but not its own four bytes.
  EXPECT_EQ(n + 4, b.size());
  // The first block: '8BIM', 1005, "Resolution" (even with its length
  // byte: 11 bytes, one pad byte), size 16.
  const Bytes head = {'8', 'B', 'I', 'M', 0x03, 0xED, 10, 'R', 'e', 's', 'o', 'l', 'u', 't', 'i', 'o', 'n', 0, 0, 0, 0, 16};
  // The header takes 4 + 2 + 12 + 4 = 22 bytes: signature, id, padded name and size. Only this
  // much is compared, as the 16 data bytes are checked elsewhere.
  EXPECT_EQ(Bytes(b.begin() + 4, b.begin() + 4 + std::ptrdiff_t(head.size())), head);
}

TEST(PSResources, PsdToolsDecodesTheSection) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  RecordingEngine e(kImageModeRGBColor, 3, 300, 200);
  e.dpi(150.0);
  AddLayers(e, 2);
  e.SetCurrentLayer(e.Layers().back()->GetLayerID());
  LHandleStream out(LStream::kBigEndian);
  e.FlattenResources(&out, true, kTIFFFlags, 1);
  // The process id in the name keeps test processes running at the same time from sharing a file.
  const std::string path = (fs::temp_directory_path() / ("kelvane-psres-" + std::to_string(getpid()))).string();
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the script opens the file.
  std::ofstream(path, std::ios::binary).write(*out.GetSysHandle(), out.GetLength());
  int status = 0;
  const std::string text =
      testsupport::RunCapture(testsupport::SystemPython() + " " KELVANE_RESOURCE_SCRIPT " '" + path + "'", &status);
  // Removed before the status is checked, because a failed ASSERT returns at once and would leave
  // the file behind.
  fs::remove(path);
  ASSERT_EQ(status, 0) << text;
  const nlohmann::json got = nlohmann::json::parse(text);

  // Our own list of what was handed out, to compare with.
  const RecordingSink s = Record(e, true, kTIFFFlags, 1);
  // The transfer above takes the same arguments as the flattening, otherwise the lists could
  // rightly differ. Equal sizes are required before the loop indexes both.
  ASSERT_EQ(got.size(), s.got.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i]["id"].get<int>(), s.got[i].id);
    EXPECT_EQ(got[i]["name"].get<std::string>(), s.got[i].name);
  }
  // Looks up a decoded value by id. A missing id gives a JSON null, on which the typed get calls
  // throw, so the test fails instead of comparing a default.
  auto value = [&got](int id) {
    for (const auto& r : got)
      if (r["id"].get<int>() == id) return r["value"];
    return nlohmann::json();
  };
  // The script reports the raw fixed-point number, so 150 dpi is 150 * 65536 = 9830400.
  EXPECT_DOUBLE_EQ(value(1005)["horizontal"].get<double>(), 150.0 * 65536);
  EXPECT_EQ(value(1005)["horizontal_unit"].get<int>(), 1);
  EXPECT_EQ(value(1037).get<int>(), e.GetGlobalAngle());
  EXPECT_EQ(value(1049).get<int>(), e.GetGlobalAltitude());
  EXPECT_EQ(value(1044).get<int>(), 3);
  // The current layer is the last of two, index 1.
  EXPECT_EQ(value(1024).get<int>(), 1);
  const auto slices = value(1050);
  EXPECT_EQ(slices["version"].get<int>(), 6);
  EXPECT_EQ(slices["data"]["name"].get<std::string>(), "YORM");
  // The canvas is 300 wide and 200 high. The outer box reads top, left, bottom, right, while the
  // item's box below puts the width before the height.
  EXPECT_EQ(slices["data"]["bbox"], nlohmann::json({0, 0, 200, 300}));
  ASSERT_EQ(slices["data"]["items"].size(), 1u);
  EXPECT_EQ(slices["data"]["items"][0]["bbox"], nlohmann::json({0, 0, 300, 200}));
  const auto version = value(1057);
  EXPECT_EQ(version["writer"].get<std::string>(), "Adobe Photoshop");
  EXPECT_EQ(version["reader"].get<std::string>(), "Adobe Photoshop 6.0");
  EXPECT_EQ(version["has_composite"].get<bool>(), true);
  EXPECT_EQ(value(1006), nlohmann::json({"Transparency"}));
  EXPECT_EQ(value(1045), nlohmann::json({"Transparency"}));
  // The second word of the guides resource, after the leading 1, matching the bytes in the RGB
  // test.
  EXPECT_EQ(value(1032)["horizontal"].get<int>(), 576);
}

}  // namespace ps_resources_test
