// The Photoshop document reader: documents ImageMagick writes at test time,
// judged by what python3-psd-tools reads from them, and documents laid out
// by hand for the header, colour mode data, global blocks and composite.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "PSTestBytes.h"
#include "channels/ProgressRate.h"
#include "common/OutsideTools.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "photoshop/CPhotoshopImageFile.h"
#include "photoshop/PSLayerAdjustments.h"
#include "pixels/CTile.h"
#include "pixels/DuotoneInfo.h"

namespace document_file_test {

using namespace pstest;

namespace {

std::vector<unsigned char> Out(LHandleStream& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(*s.GetSysHandle());
  return std::vector<unsigned char>(p, p + s.GetLength());
}

std::vector<unsigned char> Hex(const std::string& h) {
  std::vector<unsigned char> v;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    v.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return v;
}

// A document: header, colour mode data, resources, layer and mask section
// and the composite as given.
Bytes Document(UInt32 channels, UInt32 rows, UInt32 columns, UInt32 depth, UInt32 mode, const Bytes& colour,
               const Bytes& resources, const Bytes& layers, const Bytes& composite, UInt32 version = 1) {
  Bytes d;
  d.key("8BPS").u16(version).fill(6).u16(channels).u32(rows).u32(columns).u16(depth).u16(mode);
  d.u32(UInt32(colour.size())).raw(colour).u32(UInt32(resources.size())).raw(resources);
  d.u32(UInt32(layers.size())).raw(layers).raw(composite);
  return d;
}

// A raw composite of `planes` planes of rows x columns, sample = plane *
// 64 + row * columns + column (mod 256).
Bytes RawComposite(UInt32 planes, UInt32 rows, UInt32 columns) {
  Bytes c;
  c.u16(0);
  for (UInt32 p = 0; p < planes; ++p)
    for (UInt32 y = 0; y < rows; ++y)
      for (UInt32 x = 0; x < columns; ++x) c.u8((p * 64 + y * columns + x) & 0xFF);
  return c;
}

std::string OpenError(const Bytes& d) {
  Source src(d);
  try {
    CPhotoshopImageFile file(*src.stream);
  } catch (const CException& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(PhotoshopDocument, ImageMagickDocumentsReadAsPsdToolsReadsThem) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  for (const char* compression : {"None", "RLE"}) {
    SCOPED_TRACE(compression);
    const std::string path = ::testing::TempDir() + "/psdoc_" + compression + ".psd";
    int status = 0;
    const std::string text = testsupport::RunCapture(
        testsupport::SystemPython() + " " KELVANE_DOCUMENT_SCRIPT " " + path + " " + compression, &status);
    ASSERT_EQ(status, 0) << text;
    std::ifstream in(path, std::ios::binary);
    Bytes bytes;
    bytes.b.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    Source src(bytes);
    CPhotoshopImageFile file(*src.stream);

    std::istringstream lines(text);
    std::string word;
    SInt32 w = 0, h = 0, channels = 0, packing = 0;
    lines >> word >> w >> h >> channels >> packing;
    ASSERT_EQ(word, "doc");
    EXPECT_EQ(file.width(), w);
    EXPECT_EQ(file.height(), h);
    EXPECT_EQ(file.GetChannelCount(), channels);
    EXPECT_EQ(file.GetCompositeCompression(), packing);
    EXPECT_TRUE(file.CompositeIsPresent());
    std::string r, g, b;
    lines >> word >> r >> g >> b;
    ASSERT_EQ(word, "composite");
    // The composite through the line reader and through the channel loader.
    file.SetCompositeMode(true);
    std::vector<unsigned char> planes(size_t(w * h * 3));
    file.ReadLines(reinterpret_cast<char*>(planes.data()), w, 0, h, 0, 2);
    std::vector<unsigned char> want = Hex(r);
    for (const auto& c : {g, b}) {
      const auto v = Hex(c);
      want.insert(want.end(), v.begin(), v.end());
    }
    EXPECT_EQ(planes, want);
    ProgressRate rate;
    LHandleStream green(LStream::kBigEndian);
    EXPECT_FALSE(file.GetCurrentLayerChannelData(green, w, h, w, 1, rate));
    EXPECT_EQ(Out(green), Hex(g));
    file.SetCompositeMode(false);

    SInt32 index = 0;
    while (lines >> word) {
      ASSERT_EQ(word, "layer");
      std::string name;
      SInt32 left = 0, top = 0, right = 0, bottom = 0;
      lines >> name >> left >> top >> right >> bottom >> r >> g >> b;
      ASSERT_LT(index, file.GetLayerCount());
      LayerInfo info;
      file.GetLayerInfo(info, index);
      EXPECT_EQ(info.name, name);
      EXPECT_EQ(info.bounds, CRect(top, left, bottom, right)) << name;
      file.SetCurrentLayer(index);
      SInt32 channel = 0;
      for (const auto& c : {r, g, b}) {
        LHandleStream out(LStream::kBigEndian);
        file.GetCurrentLayerChannelData(out, right - left, bottom - top, right - left, channel, rate);
        EXPECT_EQ(Out(out), Hex(c)) << name << " channel " << channel;
        ++channel;
      }
      ++index;
    }
    EXPECT_EQ(index, 2);
    EXPECT_EQ(file.GetLayerCount(), 2);
  }
}

// A layer with the gradient fill block of a current editor (a string-keyed
// item among others the reader has no class for) no longer costs the whole
// document: it opens, its composite reads as psd-tools reads it, and the
// fill layer has the settings psd-tools reads.
TEST(PhotoshopDocument, AGradientFillOfACurrentEditorLeavesTheDocumentWhole) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  const std::string path = ::testing::TempDir() + "/psdoc_gradient_fill.psd";
  int status = 0;
  const std::string text =
      testsupport::RunCapture(testsupport::SystemPython() + " " KELVANE_GRADIENT_DOCUMENT_SCRIPT " " + path, &status);
  ASSERT_EQ(status, 0) << text;
  const nlohmann::json j = nlohmann::json::parse(text);
  std::ifstream in(path, std::ios::binary);
  Bytes bytes;
  bytes.b.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  Source src(bytes);
  CPhotoshopImageFile file(*src.stream);

  const SInt32 w = j["width"], h = j["height"];
  EXPECT_EQ(file.width(), w);
  EXPECT_EQ(file.height(), h);
  ASSERT_TRUE(file.CompositeIsPresent());
  file.SetCompositeMode(true);
  std::vector<unsigned char> planes(size_t(w * h * 3));
  file.ReadLines(reinterpret_cast<char*>(planes.data()), w, 0, h, 0, 2);
  std::vector<unsigned char> want;
  for (const auto& c : j["composite"]) {
    const auto v = Hex(c.get<std::string>());
    want.insert(want.end(), v.begin(), v.end());
  }
  EXPECT_EQ(planes, want);
  file.SetCompositeMode(false);

  ASSERT_EQ(file.GetLayerCount(), SInt32(j["layers"].size()));
  for (SInt32 i = 0; i < file.GetLayerCount(); ++i) {
    LayerInfo info;
    file.GetLayerInfo(info, i);
    EXPECT_EQ(info.name, j["layers"][size_t(i)].get<std::string>()) << i;
  }
  EXPECT_EQ(file.GetAdjustmentLayerType(0), 13);
  EXPECT_EQ(file.GetAdjustmentLayerType(1), 0);
  const auto& fill = j["fill"];
  const ps::GradientFillSettings& g = file.GetLayer(0)->GetGradientFillSettings();
  auto code = [](const std::string& s) {
    return (UInt32(UInt8(s[0])) << 24) | (UInt32(UInt8(s[1])) << 16) | (UInt32(UInt8(s[2])) << 8) | UInt32(UInt8(s[3]));
  };
  EXPECT_EQ(g.type, code(fill["type"].get<std::string>()));
  EXPECT_EQ(g.form, code(fill["form"].get<std::string>()));
  EXPECT_EQ(g.dither, fill["dither"].get<bool>());
  EXPECT_EQ(g.reverse, fill["reverse"].get<bool>());
  EXPECT_EQ(g.align, fill["align"].get<bool>());
  const std::string name = fill["name"].get<std::string>();
  EXPECT_EQ(g.name, std::wstring(name.begin(), name.end()));
}

TEST(PhotoshopDocument, HeaderRefusals) {
  const Bytes none;
  EXPECT_EQ(OpenError(Document(3, 2, 2, 8, 3, none, none, none, RawComposite(3, 2, 2), 2)),
            "ReadHeader:Unknown PhotoShop version");
  EXPECT_EQ(OpenError(Document(1, 2, 2, 8, 12, none, none, none, RawComposite(1, 2, 2))),
            "ReadHeader:unsupported colour mode (12)");
  Bytes notPs;
  notPs.key("8BPX").fill(40);
  EXPECT_EQ(OpenError(notPs), "ReadHeader:This is not a Photoshop file");
  // Colour mode data longer than the file.
  Bytes d = Document(1, 2, 2, 8, 1, none, none, none, RawComposite(1, 2, 2));
  d.b[26] = 0x7F;
  EXPECT_NE(OpenError(d), "");
}

TEST(PhotoshopDocument, ModesPalettesAndDuotone) {
  const Bytes none;
  {
    Source src(Document(1, 2, 3, 16, 1, none, none, none, RawComposite(2, 2, 3)));
    CPhotoshopImageFile file(*src.stream);
    EXPECT_EQ(file.mode(), kImageModeGray16);
    EXPECT_EQ(file.colBytes(), 2);
  }
  {
    Source src(Document(4, 2, 3, 16, 4, none, none, none, RawComposite(8, 2, 3)));
    CPhotoshopImageFile file(*src.stream);
    EXPECT_EQ(file.mode(), kImageModeCMYKColor);
    EXPECT_EQ(file.colBytes(), 2);
  }
  for (UInt32 length : {768u, 769u}) {
    Bytes colour;
    for (UInt32 i = 0; i < length; ++i) colour.u8(i * 7);
    Source src(Document(1, 2, 2, 8, 2, colour, none, none, RawComposite(1, 2, 2)));
    CPhotoshopImageFile file(*src.stream);
    SPaletteInfo palette;
    file.GetColorPalette(palette);
    if (length == 768) {
      EXPECT_EQ(palette.mType, 3);
      EXPECT_EQ(palette.mColorTable[1][2], UInt8((256 + 2) * 7));
    } else {
      EXPECT_NE(palette.mType, 3);
    }
    EXPECT_TRUE(file.CompositeIsPresent());
  }
  {
    Bytes colour;
    colour.u16(1).u16(2).fill(520, 0);
    Source src(Document(1, 2, 2, 8, 8, colour, none, none, RawComposite(1, 2, 2)));
    CPhotoshopImageFile file(*src.stream);
    std::unique_ptr<DuotoneInfo> duo(file.ReleaseDuotoneInformation());
    ASSERT_NE(duo, nullptr);
    EXPECT_EQ(file.ReleaseDuotoneInformation(), nullptr);
  }
}

TEST(PhotoshopDocument, LayerSectionAndGlobalBlocks) {
  const Bytes none;
  // Layer count -1 over an RGB document of 5 stored channels: the matte is
  // stored plane 3 and alpha channel 0 plane 4.
  Bytes section;
  Bytes records;
  records.u16(UInt16(-1));
  records.raw(Record(0, 0, 2, 2, {{0, 6}}, "norm", 255, 0, 0, Extra("L")));
  records.u16(0).u8(1).u8(2).u8(3).u8(4);
  section.u32(UInt32(records.size())).raw(records);
  section.u32(20).u16(0).fill(8).u16(50).u8(1).u8(0).fill(6, 0xCC);  // global mask with 6 filler bytes
  section.key("8BIM").key("FMsk").u32(5).fill(8);                       // skipped, 5 rounds to 8
  section.key("8BIM").key("LMsk").u32(14).fill(16);
  section.key("XXXX").key("Patt").u32(0);
  Source src(Document(5, 2, 2, 8, 3, none, none, section, RawComposite(5, 2, 2)));
  CPhotoshopImageFile file(*src.stream);
  EXPECT_TRUE(file.FirstAlphaInCompositeIsMatte());
  EXPECT_TRUE(file.MatteNamed());
  EXPECT_EQ(file.GetChannelCount(), 4);
  EXPECT_EQ(file.hiPlane(), 3);
  EXPECT_EQ(file.GetGlobalMask().opacity, 50);
  EXPECT_EQ(file.GetLayerCount(), 1);
  EXPECT_EQ(file.StoredPlane(3), 4);
  // The matte (channel -1) is stored plane 3: samples 3 * 64 + i.
  file.SetCompositeMode(true);
  ProgressRate rate;
  LHandleStream matte(LStream::kBigEndian);
  file.GetCurrentLayerChannelData(matte, 2, 2, 2, -1, rate);
  EXPECT_EQ(Out(matte), (std::vector<unsigned char>{192, 193, 194, 195}));
  LHandleStream alpha(LStream::kBigEndian);
  file.GetCurrentLayerChannelData(alpha, 2, 2, 2, 3, rate);
  EXPECT_EQ(Out(alpha), (std::vector<unsigned char>{0, 1, 2, 3}));  // plane 4: 256 wraps to 0
  std::unique_ptr<CTile> tile(file.GetAlphaTile(0));
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->buffer()[1], 1);
}

TEST(PhotoshopDocument, CompositeRowsAndEnds) {
  const Bytes none;
  {
    // M = 0: no layers, the composite right after M.
    Source src(Document(1, 200, 1, 8, 1, none, none, none, RawComposite(1, 200, 1)));
    CPhotoshopImageFile file(*src.stream);
    EXPECT_EQ(file.GetLayerCount(), 0);
    EXPECT_EQ(file.GetCompositeOffset(), 26 + 4 + 4 + 4 + 2);
    // 200 rows into 100 take rows 1, 3 ... 199.
    file.SetCompositeMode(true);
    LHandleStream out(LStream::kBigEndian);
    ProgressRate rate;
    file.GetCurrentLayerChannelData(out, 1, 100, 1, 0, rate);
    const auto v = Out(out);
    ASSERT_EQ(v.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(v[size_t(i)], UInt8(2 * i + 1)) << i;
    // Channel -1 without a matte writes nothing.
    LHandleStream none2(LStream::kBigEndian);
    EXPECT_FALSE(file.GetCurrentLayerChannelData(none2, 1, 100, 1, -1, rate));
    EXPECT_EQ(none2.GetLength(), 0);
  }
  {
    // A file that ends after the layer and mask section has no composite.
    Source src(Document(1, 2, 2, 8, 1, none, none, none, none));
    CPhotoshopImageFile file(*src.stream);
    EXPECT_FALSE(file.CompositeIsPresent());
    EXPECT_EQ(file.GetCompositeOffset(), -1);
  }
  {
    // PackBits composite: a run longer than the row is cut at the row.
    Bytes c;
    c.u16(1).u16(2).u16(2).u8(0x80).u8(9).u8(0xFF).u8(4);
    Source src(Document(1, 2, 3, 8, 1, none, none, none, c));
    CPhotoshopImageFile file(*src.stream);
    std::vector<unsigned char> rows(8, 0xEE);
    file.ReadLines(reinterpret_cast<char*>(rows.data()), 4, 0, 2, 0, 0);
    EXPECT_EQ(rows, (std::vector<unsigned char>{9, 9, 9, 0xEE, 4, 4, 0, 0xEE}));
  }
  {
    // ZIP composites are refused by name.
    Bytes c;
    c.u16(2).fill(8);
    Source src(Document(1, 2, 2, 8, 1, none, none, none, c));
    CPhotoshopImageFile file(*src.stream);
    std::vector<char> rows(8);
    try {
      file.ReadLines(rows.data(), 4, 0, 2, 0, 0);
      ADD_FAILURE() << "a ZIP composite was read";
    } catch (const CException& e) {
      EXPECT_STREQ(e.what(), "ReadLines:ZIP compression not yet supported");
    }
  }
}

namespace {
int sReports = 0;
bool StopAtOnce(SInt32, SInt32) {
  ++sReports;
  return true;
}
bool GoOn(SInt32, SInt32) {
  ++sReports;
  return false;
}
}  // namespace

TEST(PhotoshopDocument, CompositeIntoALargerChannelWritesEveryRowAndColumn) {
  const Bytes none;
  // One plane of 3 rows x 2 columns, samples 0 1 / 2 3 / 4 5, loaded into
  // 5 x 7.  Rows: the step is 7 x 65536 / 3 = 152917, so the accumulator
  // holds 2 whole steps at row 0 (152917), 2 at row 1 (21845 + 152917 =
  // 174762) and the last row fills the 3 rows still missing.  Columns: the
  // step is 5 x 65536 / 2 = 163840, column 0 goes to 0 and column 1 to 2;
  // columns 1, 3 and 4 repeat the column to their left.
  Source src(Document(1, 3, 2, 8, 1, none, none, none, RawComposite(1, 3, 2)));
  CPhotoshopImageFile file(*src.stream);
  file.SetCompositeMode(true);
  LHandleStream out(LStream::kBigEndian);
  ProgressRate rate;
  rate.value = 7;
  rate.callback = GoOn;
  sReports = 0;
  EXPECT_FALSE(file.GetCurrentLayerChannelData(out, 5, 7, 5, 0, rate));
  const std::vector<unsigned char> expected = {0, 0, 1, 1, 1,  //
                                               0, 0, 1, 1, 1,  //
                                               2, 2, 3, 3, 3,  //
                                               2, 2, 3, 3, 3,  //
                                               4, 4, 5, 5, 5,  //
                                               4, 4, 5, 5, 5,  //
                                               4, 4, 5, 5, 5};
  EXPECT_EQ(Out(out), expected);
  // One report per row written.
  EXPECT_EQ(sReports, 7);
  EXPECT_EQ(rate.current, 7);
}

TEST(PhotoshopDocument, AStopAskedForEndsTheCompositeLoad) {
  const Bytes none;
  Source src(Document(1, 4, 2, 8, 1, none, none, none, RawComposite(1, 4, 2)));
  CPhotoshopImageFile file(*src.stream);
  file.SetCompositeMode(true);
  LHandleStream out(LStream::kBigEndian);
  ProgressRate rate;
  rate.value = 4;
  rate.callback = StopAtOnce;
  sReports = 0;
  // The first report asks to stop: the row written stays, true is answered
  // and nothing more is read or reported.
  EXPECT_TRUE(file.GetCurrentLayerChannelData(out, 2, 4, 2, 0, rate));
  EXPECT_EQ(sReports, 1);
  EXPECT_EQ(Out(out), (std::vector<unsigned char>{0, 1}));
}

}  // namespace document_file_test
