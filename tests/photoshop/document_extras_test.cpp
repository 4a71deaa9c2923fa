// A Photoshop document's resources section taken whole, its thumbnails
// (raw rows built by hand, JPEG data written by ImageMagick and decoded by
// libjpeg's djpeg for the expectation) and the older form whose header
// lives in resource 1000 of a resource file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "PSTestBytes.h"
#include "adjustments/AdjustmentSettings.h"
#include "common/OutsideTools.h"
#include "foundation/CException.h"
#include "foundation/CFileSpec.h"
#include "foundation/LHandleStream.h"
#include "foundation/TInterfacePtr.h"
#include "paths/CPath.h"
#include "photoshop/CPhotoshopImageFile.h"
#include "photoshop/PSArbitraryCurve.h"
#include "photoshop/PSThumbnails.h"
#include "pixels/CEncapsulatedPixelEngine.h"
#include "pixels/CTile.h"
#include "pixels/Ink.h"
#include "toolbox/Files.h"
#include "toolbox/Memory.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"

namespace document_extras_test {

namespace fs = std::filesystem;
using namespace pstest;

namespace {

Bytes Document(const Bytes& resources, UInt32 rows = 2, UInt32 columns = 2) {
  Bytes d;
  d.key("8BPS").u16(1).fill(6).u16(3).u32(rows).u32(columns).u16(8).u16(3);
  d.u32(0).u32(UInt32(resources.size())).raw(resources).u32(0);
  d.u16(0).fill(size_t(3 * rows * columns), 0x40);
  return d;
}

// One image resource: '8BIM', id, empty name, size, data padded to even.
Bytes Resource(UInt32 id, const Bytes& data) {
  Bytes r;
  r.key("8BIM").u16(id).u16(0).u32(UInt32(data.size())).raw(data);
  if (data.size() % 2) r.u8(0);
  return r;
}

Bytes ThumbnailHeader(UInt32 format, UInt32 width, UInt32 height, UInt32 rowBytes, UInt32 size) {
  Bytes h;
  h.u32(format).u32(width).u32(height).u32(rowBytes).u32(size).u32(size).u16(24).u16(1);
  return h;
}

// The samples of an engine's whole image, as an RGB tile of its own
// description holds them: (x, y, c) -> byte.
struct Samples {
  explicit Samples(CPixelEngine& engine) : tile(engine.info(), nullptr) { CPixelEngine::GetTile(&engine, &tile); }
  unsigned char at(SInt32 x, SInt32 y, SInt32 c) const {
    return tile.buffer()[SInt64(y) * tile.rowBytes() + SInt64(x) * tile.colBytes() +
                         (tile.format() == CPixelInfo::kInterleaved ? c : SInt64(c) * tile.planeBytes())];
  }
  CTile tile;
};

class DocumentExtras : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    dir = fs::temp_directory_path() / ("kelvane-psextra-" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    tbtest::Reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  static CFileSpec Spec(const std::string& path) {
    FSSpec spec;
    tbfiles::PathToSpec(path, &spec);
    return CFileSpec(spec);
  }
  // A resource file holding '8BIM' resources of the ids and bytes given.
  std::string ResourceFile(const std::string& name, const std::vector<std::pair<SInt16, Bytes>>& resources) {
    const std::string path = (dir / name).string();
    FSSpec spec;
    tbfiles::PathToSpec(path, &spec);
    FSpCreateResFile(&spec, ResType('8BIM'), ResType('8BPS'), smSystemScript);
    const ResFileRefNum ref = FSpOpenResFile(&spec, fsRdWrPerm);
    EXPECT_NE(ref, kResFileNotOpened);
    for (const auto& [id, bytes] : resources) {
      Handle h = NewHandle(Size(bytes.size()));
      if (!bytes.b.empty()) std::memcpy(*h, bytes.b.data(), bytes.size());
      AddResource(h, ResType('8BIM'), id, nullptr);
      EXPECT_EQ(ResError(), noErr);
    }
    CloseResFile(ref);
    return path;
  }
  fs::path dir;
};

}  // namespace

TEST_F(DocumentExtras, AllResourcesAreTheSectionsBytes) {
  Bytes resources;
  resources.raw(Resource(1037, Bytes().u32(30))).raw(Resource(1049, Bytes().u32(45)));
  Source src(Document(resources));
  CPhotoshopImageFile file(*src.stream);
  const SInt32 mark = src.stream->GetMarker();
  Handle all = file.GetAllResources();
  ASSERT_NE(all, nullptr);
  ASSERT_EQ(GetHandleSize(all), Size(resources.size()));
  EXPECT_EQ(std::memcmp(*all, resources.b.data(), resources.size()), 0);
  DisposeHandle(all);
  EXPECT_EQ(src.stream->GetMarker(), mark);

  Source bare(Document(Bytes()));
  CPhotoshopImageFile none(*bare.stream);
  Handle empty = none.GetAllResources();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(GetHandleSize(empty), 0);
  DisposeHandle(empty);
}

TEST_F(DocumentExtras, RawThumbnailRowsTakeTheirOwnRowBytes) {
  // 4 x 2 pixels, rows of 12 samples padded to 16 bytes: pixel (x, y) is
  // (10 x + 1, 100 + y, 200 + x + y).
  Bytes pixels;
  for (UInt32 y = 0; y < 2; ++y) {
    for (UInt32 x = 0; x < 4; ++x) pixels.u8(10 * x + 1).u8(100 + y).u8(200 + x + y);
    pixels.fill(4, 0xEE);
  }
  Bytes thumbnail = ThumbnailHeader(0, 4, 2, 16, 32);
  thumbnail.raw(pixels);
  Source src(Document(Resource(1036, thumbnail)));
  CPhotoshopImageFile file(*src.stream);
  CEncapsulatedPixelEngine* out = nullptr;
  ASSERT_EQ(file.GetThumbnail(4, 2, &out), 0);
  std::unique_ptr<CEncapsulatedPixelEngine> engine(out);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->width(), 4);
  ASSERT_EQ(engine->height(), 2);
  Samples s(*engine);
  for (SInt32 y = 0; y < 2; ++y)
    for (SInt32 x = 0; x < 4; ++x) {
      EXPECT_EQ(s.at(x, y, 0), 10 * x + 1) << x << "," << y;
      EXPECT_EQ(s.at(x, y, 1), 100 + y) << x << "," << y;
      EXPECT_EQ(s.at(x, y, 2), 200 + x + y) << x << "," << y;
    }
  // The picture form.
  PicHandle picture = file.GetThumbnail();
  ASSERT_NE(picture, nullptr);
  EXPECT_GT(GetHandleSize(reinterpret_cast<Handle>(picture)), 10);
  DisposeHandle(reinterpret_cast<Handle>(picture));
}

TEST_F(DocumentExtras, ThumbnailDataShorterThanItsRowsReadsAsBlack) {
  // The header promises 4 x 2 but only the first row's pixels are there.
  Bytes thumbnail = ThumbnailHeader(0, 4, 2, 12, 24);
  for (UInt32 x = 0; x < 4; ++x) thumbnail.u8(50).u8(60).u8(70);
  Source src(Document(Resource(1036, thumbnail)));
  CPhotoshopImageFile file(*src.stream);
  CPShopRawImagePixelEngine engine(reinterpret_cast<const unsigned char*>(thumbnail.b.data()) + 28, 12, 4, 2, 12);
  Samples s(engine);
  for (SInt32 x = 0; x < 4; ++x) {
    EXPECT_EQ(s.at(x, 0, 0), 50);
    EXPECT_EQ(s.at(x, 0, 2), 70);
    EXPECT_EQ(s.at(x, 1, 0), 0);
    EXPECT_EQ(s.at(x, 1, 2), 0);
  }
  CEncapsulatedPixelEngine* out = nullptr;
  EXPECT_EQ(file.GetThumbnail(4, 2, &out), 0);
  delete out;
  // Bad parameters are refused.
  try {
    CPShopRawImagePixelEngine bad(nullptr, 0, 4, 2, 12);
    ADD_FAILURE() << "no exception";
  } catch (const CLoggingException& e) {
    EXPECT_STREQ(e.what(), "CPShopRawImagePixelEngine:Trying to instantiate CPShopRawImagePixelEngine will bad params");
  }
  // No thumbnail resource, or one of an unknown format: no picture.
  Source bare(Document(Bytes()));
  CPhotoshopImageFile none(*bare.stream);
  EXPECT_EQ(none.GetThumbnail(), nullptr);
  Bytes odd = ThumbnailHeader(7, 4, 2, 12, 24);
  odd.fill(24, 1);
  Source unknown(Document(Resource(1036, odd)));
  CPhotoshopImageFile other(*unknown.stream);
  EXPECT_EQ(other.GetThumbnail(), nullptr);
}

// A raw thumbnail whose data cannot hold half its rows is not pictured:
// 4 x 3 pixels of 12-byte rows need 2 rows (24 bytes) to be pictured; 378
// x 2052 pixels from 304 bytes (rows said to be 24 bytes, shorter than the
// pixels of a row) are refused too.
TEST_F(DocumentExtras, RawThumbnailsFarBeyondTheirDataAreNotPictured) {
  struct Case {
    UInt32 width, height, rowBytes, dataBytes;
    bool pictured;
  };
  const Case cases[] = {{4, 3, 12, 24, true}, {4, 3, 12, 23, false}, {4, 3, 12, 12, false}, {378, 2052, 24, 304, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " from " << c.dataBytes << " bytes");
    Bytes thumbnail = ThumbnailHeader(0, c.width, c.height, c.rowBytes, c.dataBytes);
    thumbnail.fill(c.dataBytes, 0x40);
    Source src(Document(Resource(1036, thumbnail)));
    CPhotoshopImageFile file(*src.stream);
    PicHandle picture = file.GetThumbnail();
    EXPECT_EQ(picture != nullptr, c.pictured);
    if (picture) DisposeHandle(reinterpret_cast<Handle>(picture));
  }
}

TEST_F(DocumentExtras, JpegThumbnailDecodesAsLibjpegDecodesIt) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("djpeg"), "libjpeg-turbo-progs");
  const std::string jpg = (dir / "t.jpg").string(), ppm = (dir / "t.ppm").string();
  int status = 0;
  testsupport::RunCapture("convert -size 8x4 gradient:'rgb(250,20,40)-rgb(10,200,90)' -quality 95 " + jpg, &status);
  ASSERT_EQ(status, 0);
  testsupport::RunCapture("djpeg -pnm -outfile " + ppm + " " + jpg, &status);
  ASSERT_EQ(status, 0);
  std::ifstream jf(jpg, std::ios::binary);
  Bytes jpeg;
  jpeg.b.assign(std::istreambuf_iterator<char>(jf), std::istreambuf_iterator<char>());
  std::ifstream pf(ppm, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  pf >> magic >> w >> h >> maxval;
  pf.get();
  ASSERT_EQ(magic, "P6");
  ASSERT_EQ(w, 8);
  ASSERT_EQ(h, 4);
  std::vector<unsigned char> expected(size_t(w * h * 3));
  pf.read(reinterpret_cast<char*>(expected.data()), std::streamsize(expected.size()));

  Bytes thumbnail = ThumbnailHeader(1, 8, 4, 24, UInt32(jpeg.size()));
  thumbnail.raw(jpeg);
  Source src(Document(Resource(1036, thumbnail)));
  CPhotoshopImageFile file(*src.stream);
  CEncapsulatedPixelEngine* out = nullptr;
  ASSERT_EQ(file.GetThumbnail(8, 4, &out), 0);
  std::unique_ptr<CEncapsulatedPixelEngine> engine(out);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->width(), 8);
  ASSERT_EQ(engine->height(), 4);
  Samples s(*engine);
  for (SInt32 y = 0; y < 4; ++y)
    for (SInt32 x = 0; x < 8; ++x)
      for (SInt32 c = 0; c < 3; ++c)
        EXPECT_NEAR(s.at(x, y, c), expected[size_t((y * 8 + x) * 3 + c)], 2) << x << "," << y << "," << c;
}

TEST_F(DocumentExtras, OlderFormReadsItsHeaderFromResource1000) {
  // Channels 3, rows 2, columns 5, depth 8, RGB; 1005: 144 dpi.
  Bytes header;
  header.u16(3).u16(2).u16(5).u16(8).u16(3);
  Bytes resolution;
  resolution.u32(144 << 16).u16(1).u16(1).u32(144 << 16).u16(1).u16(1);
  const std::string path = ResourceFile("old.psd", {{1000, header}, {1005, resolution}});
  CPhotoshopImageFile file(Spec(path));
  file.Open();
  EXPECT_EQ(file.width(), 5);
  EXPECT_EQ(file.height(), 2);
  EXPECT_EQ(file.mode(), kImageModeRGBColor);
  EXPECT_EQ(file.GetChannelCount(), 3);
  EXPECT_EQ(file.GetPrimaryChannelCount(), 3);
  EXPECT_EQ(file.GetCompositeOffset(), 0);
  EXPECT_EQ(file.GetCompositeCompression(), 0);
  EXPECT_DOUBLE_EQ(file.GetResolution(), 144.0);
  EXPECT_EQ(CurResFile(), ResFileRefNum(0)) << "the resource fork is closed and the file before it current again";
}

TEST_F(DocumentExtras, OlderFormRefusals) {
  auto openError = [](const CFileSpec& spec) -> std::string {
    try {
      CPhotoshopImageFile file(spec);
      file.Open();
    } catch (const CException& e) {
      return e.what();
    }
    return "";
  };
  // A resource file without resource 1000, and a plain file that is no
  // resource file.
  const std::string other = ResourceFile("other.rsrc", {{1005, Bytes().u32(0)}});
  EXPECT_EQ(openError(Spec(other)), "ReadHeader:This is not a Photoshop file");
  const std::string plain = (dir / "plain.bin").string();
  std::ofstream(plain, std::ios::binary) << std::string(64, 'x');
  EXPECT_EQ(openError(Spec(plain)), "ReadHeader:This is not a Photoshop file");
  // Resource 1000 too short for its five fields.
  const std::string shortOne = ResourceFile("short.psd", {{1000, Bytes().u16(3).u16(2)}});
  EXPECT_EQ(openError(Spec(shortOne)), "ReadPhoto2Header:This is not a true PhotoShop 2.0 file");
  // Sizes and modes out of range are refused like the current form's.
  const std::string zero = ResourceFile("zero.psd", {{1000, Bytes().u16(3).u16(0).u16(5).u16(8).u16(3)}});
  EXPECT_NE(openError(Spec(zero)), "");
  const std::string mode = ResourceFile("mode.psd", {{1000, Bytes().u16(3).u16(2).u16(5).u16(8).u16(12)}});
  EXPECT_NE(openError(Spec(mode)), "");
}

TEST_F(DocumentExtras, CompositeTilesAtFullSize) {
  // 20 columns, 30 rows, tiles of at most 4 rows: 8 tiles, the last of 2
  // rows.
  Source src(Document(Bytes(), 30, 20));
  CPhotoshopImageFile file(*src.stream);
  file.SetMaximumTileHeight(4);
  EXPECT_EQ(file.GetCompositeTileCount(), 8);
  // A composite tile is read in composite mode, which is off again after.
  std::unique_ptr<CTile> tile = file.GetCompositeTile(1);
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->bounds().top, 4);
  EXPECT_EQ(tile->bounds().Height(), 4);
  EXPECT_EQ(tile->buffer()[0], 0x40);
  EXPECT_FALSE(file.GetCompositeMode());
  std::unique_ptr<CTile> last = file.GetCompositeTile(7);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->bounds().Height(), 2);
}

TEST_F(DocumentExtras, LayerBlocksInsideADocument) {
  // A 200 x 100 RGB document of three layers without bounds or channels:
  // a vector mask (one subpath through the fraction 0.5, 0.5), an empty
  // solid-colour block, and a pattern fill without a scale item.
  auto path = [](UInt16 type, UInt32 y, UInt32 x) {
    Bytes b;
    b.u16(type);
    if (type == 0) {
      b.u16(y).fill(22);
    } else {
      for (int i = 0; i < 3; ++i) b.u32(y).u32(x);
    }
    return b;
  };
  Bytes vmsk;
  vmsk.u32(3).u32(0).raw(path(0, 2, 0)).raw(path(1, 0x00800000, 0x00800000)).raw(path(1, 0, 0));
  Bytes ptfl;
  ptfl.u32(16).u32(1).u16(0).u32(0).key("null").u32(1);
  ptfl.u32(0).key("Ptrn").key("Objc").u32(1).u16(0).u32(0).key("Ptrn").u32(2);
  ptfl.u32(0).key("Nm  ").key("TEXT").u32(2).u16('P').u16(0).u32(0).key("Idnt").key("TEXT").u32(3).u16('i').u16('d').u16(0);
  Bytes records;
  records.u16(3);
  records.raw(Record(0, 0, 0, 0, {}, "norm", 255, 0, 0, Extra("mask", Bytes().block("vmsk", vmsk))));
  records.raw(Record(0, 0, 0, 0, {}, "norm", 255, 0, 0, Extra("solid", Bytes().block("SoCo", Bytes()))));
  records.raw(Record(0, 0, 0, 0, {}, "norm", 255, 0, 0, Extra("pattern", Bytes().block("PtFl", ptfl))));
  Bytes section;
  section.u32(UInt32(records.size())).raw(records).u32(0);
  Bytes d;
  d.key("8BPS").u16(1).fill(6).u16(3).u32(100).u32(200).u16(8).u16(3);
  d.u32(0).u32(0).u32(UInt32(section.size())).raw(section);
  d.u16(0).fill(3 * 100 * 200, 0);
  Source src(d);
  CPhotoshopImageFile file(*src.stream);
  ASSERT_EQ(file.GetLayerCount(), 3);

  // The mask is scaled by the document: 0.5 of 200 across, of 100 down.
  TInterfacePtr<CPath> mask(file.GetVectorMask(0));
  ASSERT_NE(mask.get(), nullptr);
  CRect r;
  mask->Bounds(r);
  EXPECT_EQ(r.right, 100);
  EXPECT_EQ(r.bottom, 50);

  EXPECT_EQ(file.GetAdjustmentLayerType(1), 14);
  EXPECT_TRUE(file.HasDynamicFills());
  Ink ink(1, 2, 3, 4, kDisplayRGBColorMode);
  ASSERT_TRUE(file.GetSolidLayerInk(ink, 1));
  EXPECT_EQ(ink, Ink());

  EXPECT_EQ(file.GetAdjustmentLayerType(2), 12);
  std::wstring name;
  std::string id;
  ASSERT_TRUE(file.GetPatternNameAndID(name, id, 2));
  EXPECT_EQ(name, L"P");
  EXPECT_EQ(id, "id");
  double scale = 0;
  ASSERT_TRUE(file.GetPatternScale(scale, 2));
  EXPECT_EQ(scale, 1.0);
}

TEST_F(DocumentExtras, ArbitraryMapRecords) {
  // Two tables: the identity and its inverse.
  Bytes b;
  b.u16(1).u16(2).u32(3).u32(2);
  for (int i = 0; i < 256; ++i) b.u8(UInt32(i));
  for (int i = 0; i < 256; ++i) b.u8(UInt32(255 - i));
  Source src(b);
  arbitraryCurve curve;
  curve.read(*src.stream);
  ASSERT_EQ(curve.tables.size(), 2u);
  EXPECT_EQ(curve.first, 1);
  EXPECT_EQ(curve.third, 3);
  EXPECT_EQ(curve.tables[0][200], 200);
  EXPECT_EQ(curve.tables[1][200], 55);
  LHandleStream out(LStream::kBigEndian);
  curve.write(out);
  ASSERT_EQ(out.GetLength(), SInt32(b.size()));
  EXPECT_EQ(std::memcmp(*out.GetSysHandle(), b.b.data(), b.size()), 0);
  // More tables than the data holds, or a negative count, are refused and
  // the record keeps what it held.
  for (UInt32 count : {3u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    Bytes bad = b;
    bad.b[11] = UInt8(count);
    bad.b[10] = UInt8(count >> 8);
    bad.b[9] = UInt8(count >> 16);
    bad.b[8] = UInt8(count >> 24);
    Source s(bad);
    EXPECT_THROW(curve.read(*s.stream), CLoggingException) << count;
    EXPECT_EQ(curve.tables.size(), 2u);
  }
  // A record without tables cannot be written.
  arbitraryCurve empty;
  LHandleStream none(LStream::kBigEndian);
  try {
    empty.write(none);
    ADD_FAILURE() << "no exception";
  } catch (const CLoggingException& e) {
    EXPECT_STREQ(e.what(), "write:called when arbitraryMap has not been initialised");
  }
}

TEST_F(DocumentExtras, MixerTakesTheDocumentsMode) {
  // A CMYK document (mode 4, 4 channels) whose one layer is a channel mixer.
  Bytes mixr;
  mixr.u16(1).u16(0);
  for (int m = 0; m < 4; ++m) mixr.u16(100).u16(0).u16(0).u16(0).u16(0);
  Bytes records;
  records.u16(1).raw(Record(0, 0, 0, 0, {}, "norm", 255, 0, 0, Extra("mixer", Bytes().block("mixr", mixr))));
  Bytes section;
  section.u32(UInt32(records.size())).raw(records).u32(0);
  Bytes d;
  d.key("8BPS").u16(1).fill(6).u16(4).u32(2).u32(2).u16(8).u16(4);
  d.u32(0).u32(0).u32(UInt32(section.size())).raw(section);
  d.u16(0).fill(4 * 2 * 2, 0);
  Source src(d);
  CPhotoshopImageFile file(*src.stream);
  ASSERT_EQ(file.GetLayerCount(), 1);
  EXPECT_EQ(file.GetAdjustmentLayerType(0), 9);
  mixingValues mixer;
  file.GetMixingValues(mixer, 0);
  EXPECT_EQ(mixer.mode, SInt32(kImageModeCMYKColor));
}

}  // namespace document_extras_test
