// The host picture reader engine against the host stand-in: pictures
// written here with libtiff, picture boxes pointing at them, every tile of
// the engine compared with the same picture decoded directly (libtiff, or
// the stand-in's own whole-picture reader), the answers of Initialise for
// boxes and pictures the engine cannot read, and the host's calls.
//
// Where the stand-in would never answer as a test needs (a picture it gives
// no picture information for, a tag or a read that fails), one slot of one
// group is replaced by a function of the test while every other slot stays
// the host's (SlotOverlay).

#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../hostapp/TestDocs.h"
#include "../hostapp/TestTiffs.h"
#include "LiveHost.h"
#include "common/OutsideTools.h"
#include "foundation/CException.h"
#include "foundation/CFileSpec.h"
#include "host/QZPictures.h"
#include "host/QZSetup.h"
#include "hostapp/PictureFile.h"
#include "host/pixels/CPagoraPicturePixelEngine.h"
#include "pixels/CTile.h"
#include "toolbox/Memory.h"

using namespace testdocs;
using namespace testtiffs;

namespace {

// The samples of a stripped picture decoded with libtiff: sample s of pixel
// (x, y) at (y * width + x) * samples + s, at the file's bits.
struct Decoded {
  UInt32 width = 0, height = 0, samples = 0, bits = 0;
  std::vector<UInt32> values;
  UInt32 At(UInt32 x, UInt32 y, UInt32 s) const { return values[(size_t(y) * width + x) * samples + s]; }
};

Decoded DecodeWithLibtiff(const std::string& path) {
  Decoded d;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) throw std::runtime_error("libtiff cannot open " + path);
  uint16_t bits = 0, spp = 0, planar = PLANARCONFIG_CONTIG;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &d.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &d.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  d.bits = bits;
  d.samples = spp;
  d.values.assign(size_t(d.width) * d.height * spp, 0);
  std::vector<UInt8> row(size_t(TIFFScanlineSize(tif)));
  const bool separate = planar == PLANARCONFIG_SEPARATE;
  for (UInt32 p = 0; p < (separate ? spp : 1u); ++p)
    for (UInt32 y = 0; y < d.height; ++y) {
      if (TIFFReadScanline(tif, row.data(), y, UInt16(p)) < 0) {
        TIFFClose(tif);
        throw std::runtime_error("libtiff cannot read " + path);
      }
      for (UInt32 x = 0; x < d.width; ++x)
        for (UInt32 s = 0; s < (separate ? 1u : spp); ++s) {
          const UInt64 i = UInt64(x) * (separate ? 1 : spp) + s;
          UInt32 v = 0;
          if (bits == 8) v = row[i];
          else if (bits == 16) {
            UInt16 w;
            std::memcpy(&w, &row[i * 2], 2);
            v = w;
          } else {
            const UInt64 bit = i * bits;
            v = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
          }
          d.values[(size_t(y) * d.width + x) * spp + (separate ? p : s)] = v;
        }
    }
  TIFFClose(tif);
  return d;
}

// Sample p of pixel (x, row) of a tile, row counted from the tile's top.
UInt32 Sample8(const CTile& t, UInt32 x, UInt32 row, UInt32 p) {
  return t.buffer()[size_t(row) * t.rowBytes() + size_t(x) * t.colBytes() + size_t(p) * t.planeBytes()];
}
UInt32 Sample16(const CTile& t, UInt32 x, UInt32 row, UInt32 p) {
  UInt16 v;
  std::memcpy(&v, t.buffer() + size_t(row) * t.rowBytes() + size_t(x) * t.colBytes() + size_t(p) * t.planeBytes(), 2);
  return v;
}

// Every tile of the engine, in order.
std::vector<std::unique_ptr<CTile>> ReadTiles(const CPagoraPicturePixelEngine& engine) {
  std::vector<std::unique_ptr<CTile>> tiles;
  const SInt32 n = engine.GetTileCount();
  for (SInt32 i = 0; i < n; ++i) tiles.push_back(engine.GetTile(i));
  return tiles;
}

// Calls `check(tile, x, row in tile, image row)` for every pixel of every tile
// and answers how many image rows the tiles covered.
UInt32 ForEachPixel(const std::vector<std::unique_ptr<CTile>>& tiles,
                    const std::function<void(const CTile&, UInt32, UInt32, UInt32)>& check) {
  UInt32 rows = 0;
  for (const auto& tile : tiles) {
    const UInt32 top = UInt32(tile->bounds().top);
    EXPECT_EQ(top, rows) << "tiles follow each other";
    for (UInt32 r = 0; r < UInt32(tile->height()); ++r)
      for (UInt32 x = 0; x < UInt32(tile->width()); ++x) check(*tile, x, r, top + r);
    rows += UInt32(tile->height());
  }
  return rows;
}

// A tile of the engine's format holding image rows [top, top + rows).
std::unique_ptr<CTile> RowsTile(const CPixelEngine& engine, SInt32 top, SInt32 rows) {
  SPixelInfo s = engine.info();
  s.bounds = CRect(top, 0, top + rows, engine.width());
  if (engine.format() == CPixelInfo::kPlanar) s.planeBytes = s.rowBytes * rows;
  return std::make_unique<CTile>(s, nullptr);
}

// ---- one slot of a live group replaced ------------------------------------------

class SlotOverlay {
public:
  SlotOverlay(QZGroup group, SInt32 slot, QZHostProc proc) : mAddress(QZGroupHandleAddress(group)) {
    mSaved = *mAddress;
    // The module asks for every function of a group: slot 0 and one slot
    // for each ordinal of the group's list.
    size_t n = 0;
    if (mSaved != nullptr && *mSaved != nullptr) n = size_t(kQZGroupOrdinalCount[int(group)]) + 1;
    mEntries.assign(std::max<size_t>(n, size_t(slot) + 1), nullptr);
    for (size_t i = 0; i < n; ++i) mEntries[i] = (*mSaved)[i];
    mOriginal = mEntries[size_t(slot)];
    mEntries[size_t(slot)] = proc;
    mMaster = mEntries.data();
    *mAddress = &mMaster;
  }
  ~SlotOverlay() { *mAddress = mSaved; }
  SlotOverlay(const SlotOverlay&) = delete;
  SlotOverlay& operator=(const SlotOverlay&) = delete;
  // The host's own function of the slot.
  QZHostProc Original() const { return mOriginal; }

  template <class S>
  static std::unique_ptr<SlotOverlay> Replace(typename S::Proc proc) {
    return std::make_unique<SlotOverlay>(S::group, S::slot, reinterpret_cast<QZHostProc>(proc));
  }

private:
  QZFuncHandle* mAddress;
  QZFuncHandle mSaved = nullptr;
  std::vector<QZHostProc> mEntries;
  QZHostProc* mMaster = nullptr;
  QZHostProc mOriginal = nullptr;
};

// State of the replacement functions (plain functions: the host's tables
// hold function pointers).
struct Overrides {
  // Picture information put into records of these boxes: file type and
  // colour model, four bytes each.
  std::map<SInt32, std::pair<std::string, std::string>> info;
  // Boxes whose picture the host calls current without reading it.
  std::set<SInt32> current;
  QZHostProc read = nullptr;
  QZHostProc status = nullptr;
  QZHostProc tag = nullptr;
  QZHostProc begin = nullptr;
  QZHostProc lines = nullptr;
  std::function<SInt32(SInt32, UInt8*, QZTIFFTagValue*)> onTag;
  std::function<SInt16(s_tiffreadreq*)> onBegin;
  std::function<SInt16(s_tiffreadbuf*)> onLines;
};
Overrides gOverrides;

SInt32 ReadWithInfo(BOX* record, SInt32 box, SInt32 flag) {
  const SInt32 r = reinterpret_cast<qzslot::qzbox4_read::Proc>(gOverrides.read)(record, box, flag);
  auto it = gOverrides.info.find(box);
  if (r != 0 && record != nullptr && it != gOverrides.info.end()) {
    if (record->info != nullptr) DisposeHandle(record->info);
    record->info = NewHandleClear(64);
    std::memcpy(*record->info, it->second.first.data(), 4);
    std::memcpy(*record->info + 32, it->second.second.data(), 4);
  }
  return r;
}
SInt16 StatusOverride(SInt32 box, UInt8 flag) {
  if (gOverrides.current.count(box) != 0) return 0;
  return reinterpret_cast<qzslot::picture6_status::Proc>(gOverrides.status)(box, flag);
}
SInt32 HostTag(SInt32 tag, UInt8* isHandle, QZTIFFTagValue* value) {
  return reinterpret_cast<qzslot::tiff2_tag::Proc>(gOverrides.tag)(tag, isHandle, value);
}
SInt32 TagOverride(SInt32 tag, UInt8* isHandle, QZTIFFTagValue* value) { return gOverrides.onTag(tag, isHandle, value); }
SInt16 HostBegin(s_tiffreadreq* r) { return reinterpret_cast<qzslot::tiff3_readbegin::Proc>(gOverrides.begin)(r); }
SInt16 BeginOverride(s_tiffreadreq* r) { return gOverrides.onBegin(r); }
SInt16 HostLines(s_tiffreadbuf* b) { return reinterpret_cast<qzslot::tiff4_read::Proc>(gOverrides.lines)(b); }
SInt16 LinesOverride(s_tiffreadbuf* b) { return gOverrides.onLines(b); }

// ---- a BMP reader of the test -----------------------------------------------------

class PatternEngine : public CPixelEngine {
public:
  explicit PatternEngine(const SPixelInfo& s) : CPixelEngine(s, 1 << 22) {}
  using CPixelEngine::GetTile;
  void GetTile(CTile* t) const override {
    for (SInt32 r = 0; r < t->height(); ++r)
      for (SInt32 x = 0; x < t->width(); ++x)
        for (SInt32 p = 0; p < t->planes(); ++p)
          t->buffer()[r * t->rowBytes() + x * t->colBytes() + p * t->planeBytes()] =
              Value(x + SInt32(t->bounds().left), r + SInt32(t->bounds().top), p);
  }
  void SetTileContent(CTile&) override {}
  static UInt8 Value(SInt32 x, SInt32 y, SInt32 p) { return UInt8(x * 3 + y * 5 + p * 77); }
};

SPixelInfo PatternDescription() {
  SPixelInfo s;
  s.dpi = 96;
  s.bounds = CRect(0, 0, 17, 23);
  s.loPlane = 0;
  s.hiPlane = 2;
  s.colBytes = 3;
  s.rowBytes = 80;
  s.planeBytes = 1;
  s.mode = kImageModeRGBColor;
  s.whiteIsZero = false;
  return s;
}

std::string gFactoryFile;
enum class FactoryAnswer { Engine, Null, Throw };
FactoryAnswer gFactoryAnswer = FactoryAnswer::Engine;

std::unique_ptr<CPixelEngine> TestBMPFactory(const CFileSpec& file) {
  gFactoryFile = file.GetFileName();
  if (gFactoryAnswer == FactoryAnswer::Throw) throw CException("cannot open the BMP", -39);
  if (gFactoryAnswer == FactoryAnswer::Null) return nullptr;
  return std::make_unique<PatternEngine>(PatternDescription());
}

// ---- the fixture -------------------------------------------------------------------

class PictureReader : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(live.SetUp());
    live.Add(Blank());
    gOverrides = Overrides();
    gFactoryFile.clear();
    gFactoryAnswer = FactoryAnswer::Engine;
    CPagoraPicturePixelEngine::SetBMPEngineFactory(nullptr);
  }
  void TearDown() override {
    overlays.clear();
    CPagoraPicturePixelEngine::SetBMPEngineFactory(nullptr);
    gOverrides = Overrides();
  }

  std::string Path(const std::string& name) const { return folder.Path() + "/" + name; }

  SInt32 PictureBox(const std::string& name, UInt8 imageKind = 0, UInt8 status = 0) {
    Item item = Box(0, ItemKind::Picture, RectD{20, 20, 120, 220});
    item.picture.file = name.empty() ? std::string() : Path(name);
    item.picture.imageKind = imageKind;
    item.picture.status = status;
    return live.Doc().AddItem(item, 1);
  }
  SInt32 TiffBox(const TiffSpec& spec, const std::string& name, UInt8 imageKind = 0) {
    EXPECT_TRUE(WriteTiff(Path(name), spec)) << name;
    return PictureBox(name, imageKind);
  }

  // Records of `box` carry picture information of this type and model,
  // whatever the host would give.
  void GiveInfo(SInt32 box, const std::string& type, const std::string& model) {
    if (gOverrides.read == nullptr) {
      overlays.push_back(SlotOverlay::Replace<qzslot::qzbox4_read>(ReadWithInfo));
      gOverrides.read = overlays.back()->Original();
    }
    gOverrides.info[box] = {type, model};
  }
  // The host answers that the picture of `box` is current, as a host does
  // that tells a picture's state without reading it: a damaged file then
  // reaches the engine's own reading.
  void CallCurrent(SInt32 box) {
    if (gOverrides.status == nullptr) {
      overlays.push_back(SlotOverlay::Replace<qzslot::picture6_status>(StatusOverride));
      gOverrides.status = overlays.back()->Original();
    }
    gOverrides.current.insert(box);
  }
  // Tags answered by `f`; HostTag reaches the host's own.
  void OverrideTags(std::function<SInt32(SInt32, UInt8*, QZTIFFTagValue*)> f) {
    if (gOverrides.tag == nullptr) {
      overlays.push_back(SlotOverlay::Replace<qzslot::tiff2_tag>(TagOverride));
      gOverrides.tag = overlays.back()->Original();
    }
    gOverrides.onTag = std::move(f);
  }
  void OverrideBegin(std::function<SInt16(s_tiffreadreq*)> f) {
    if (gOverrides.begin == nullptr) {
      overlays.push_back(SlotOverlay::Replace<qzslot::tiff3_readbegin>(BeginOverride));
      gOverrides.begin = overlays.back()->Original();
    }
    gOverrides.onBegin = std::move(f);
  }
  void OverrideLines(std::function<SInt16(s_tiffreadbuf*)> f) {
    if (gOverrides.lines == nullptr) {
      overlays.push_back(SlotOverlay::Replace<qzslot::tiff4_read>(LinesOverride));
      gOverrides.lines = overlays.back()->Original();
    }
    gOverrides.onLines = std::move(f);
  }

  size_t Calls(const std::string& service) { return live.Calls(service).size(); }

  hosttest::LiveHost live;
  hosttest::TempFolder folder;
  std::vector<std::unique_ptr<SlotOverlay>> overlays;  // go before the host
};

// ---- whole pictures compared with the decoded file --------------------------------

TEST_F(PictureReader, RGBPictureMatchesTheDecodedFile) {
  TiffSpec t = Spec(1000, 100, 8, 3, PHOTOMETRIC_RGB);
  t.compression = COMPRESSION_LZW;
  t.xres = 200;
  const SInt32 box = TiffBox(t, "rgb.tif");
  s_tiffreadreq request;
  std::memset(&request, 0xEE, sizeof request);
  OverrideBegin([&](s_tiffreadreq* r) {
    request = *r;
    return HostBegin(r);
  });
  {
    CPagoraPicturePixelEngine engine(true);
    ASSERT_EQ(engine.Initialise(box), 0);
    // Line bytes 3000, 43 lines to a buffer, a residual buffer of 129000.
    EXPECT_EQ(engine.LineBytes(), 3000);
    EXPECT_EQ(engine.LinesPerBuffer(), 43);
    EXPECT_EQ(engine.ResidualBufferSize(), 129000);
    EXPECT_FALSE(engine.OneLineTiles());
    EXPECT_EQ(engine.mode(), kImageModeRGBColor);
    EXPECT_EQ(engine.planes(), 3);
    EXPECT_EQ(engine.colBytes(), 3);
    EXPECT_EQ(engine.rowBytes(), 3008);
    EXPECT_EQ(engine.format(), CPixelInfo::kInterleaved);
    EXPECT_FALSE(engine.whiteIsZero());
    EXPECT_DOUBLE_EQ(engine.dpi(), 200);
    EXPECT_DOUBLE_EQ(engine.GetScaledBounds().Width(), 1000);
    EXPECT_DOUBLE_EQ(engine.GetScaledBounds().Height(), 100);

    // The request as the host received it.
    EXPECT_EQ(request.hres, 200 << 16);
    EXPECT_EQ(request.vres, 200 << 16);
    EXPECT_EQ(request.version, 1);
    EXPECT_EQ(std::string(request.compression, 4), "PNON");
    UInt32 space = 0;
    qzutil::GetPictureColorSpace(box, &space);
    EXPECT_EQ(request.colorspace, space);
    EXPECT_EQ(request.width, 1000);
    EXPECT_EQ(request.height, 100);
    EXPECT_EQ(std::string(request.colormodel, 4), "ZRGB");
    EXPECT_EQ(request.bitspersample, 8);
    EXPECT_EQ(request.samplesperpixel, 3);
    EXPECT_EQ(request.extrasamples, 0);
    EXPECT_EQ(request.sequential, 1);
    EXPECT_EQ(request.invert, 0);
    EXPECT_EQ(request.residualsize, 129000);
    EXPECT_EQ(request.wholelines, 1);
    for (UInt8 b : request.reserved36) EXPECT_EQ(b, 0);
    EXPECT_EQ(request.reserved60, 0);
    EXPECT_EQ(request.reserved112, 0);
    EXPECT_EQ(request.reserved114, 0);
    EXPECT_EQ(request.reserved116, 0);

    const auto tiles = ReadTiles(engine);
    ASSERT_EQ(tiles.size(), 3u);
    for (const auto& tile : tiles) {
      EXPECT_EQ(tile->width(), 1000);
      EXPECT_LE(tile->height(), 43);
    }
    const hostapp::PictureImage image = hostapp::ReadPictureFile(Path("rgb.tif"));
    int wrong = 0;
    EXPECT_EQ(ForEachPixel(tiles,
                           [&](const CTile& tile, UInt32 x, UInt32 r, UInt32 y) {
                             for (UInt32 p = 0; p < 3; ++p)
                               if (Sample8(tile, x, r, p) != image.rgba[(size_t(y) * 1000 + x) * 4 + p]) ++wrong;
                           }),
              100u);
    EXPECT_EQ(wrong, 0);
    // One read for each tile: the host fills a buffer at a time.
    EXPECT_EQ(Calls("tiff.3"), 1u);
    EXPECT_EQ(Calls("tiff.4"), 3u);
    EXPECT_EQ(Calls("tiff.5"), 0u);
  }
  // The engine's end ends the host's reading.
  EXPECT_EQ(Calls("tiff.5"), 1u);
}

TEST_F(PictureReader, TheExamplePostersPicture) {
  const SInt16 doc = live.host.OpenDocument(ExamplePath("poster.json"));
  ASSERT_GE(doc, 0);
  SInt32 box = 0;
  for (const auto& [id, item] : live.host.DocumentByID(doc)->items)
    if (item.kind == ItemKind::Picture && item.picture.file.find("sky.tif") != std::string::npos) box = id;
  ASSERT_NE(box, 0) << "the poster shows sky.tif";
  CPagoraPicturePixelEngine engine(true);
  ASSERT_EQ(engine.Initialise(box), 0);
  const hostapp::PictureImage image = hostapp::ReadPictureFile(ExamplePath("sky.tif"));
  ASSERT_EQ(UInt32(engine.width()), image.width);
  ASSERT_EQ(UInt32(engine.height()), image.height);
  int wrong = 0;
  EXPECT_EQ(ForEachPixel(ReadTiles(engine),
                         [&](const CTile& tile, UInt32 x, UInt32 r, UInt32 y) {
                           for (UInt32 p = 0; p < 3; ++p)
                             if (Sample8(tile, x, r, p) != image.rgba[(size_t(y) * image.width + x) * 4 + p]) ++wrong;
                         }),
            image.height);
  EXPECT_EQ(wrong, 0);
}

TEST_F(PictureReader, TheExamplePostersPictureAsABMP) {
  // The poster's sky picture saved as a BMP by ImageMagick: the host's own
  // reader refuses it, the module's BMP reader (installed from the start)
  // serves it, pixel for pixel the host's decoding of the TIFF.
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  const std::string bmp = Path("sky.bmp");
  int status = 0;
  testsupport::RunCapture("convert '" + ExamplePath("sky.tif") + "' -type TrueColor 'BMP3:" + bmp + "'", &status);
  ASSERT_EQ(status, 0);
  CPagoraPicturePixelEngine::SetBMPEngineFactory(CPagoraPicturePixelEngine::DefaultBMPEngineFactory());
  const SInt16 doc = live.host.OpenDocument(ExamplePath("poster.json"));
  ASSERT_GE(doc, 0);
  SInt32 box = 0;
  for (auto& [id, item] : live.host.DocumentByID(doc)->items)
    if (item.kind == ItemKind::Picture && item.picture.file.find("sky.tif") != std::string::npos) {
      item.picture.file = bmp;
      box = id;
    }
  ASSERT_NE(box, 0);
  CPagoraPicturePixelEngine engine(true);
  ASSERT_EQ(engine.Initialise(box), 0);
  EXPECT_TRUE(engine.HasBMPEngine());
  const hostapp::PictureImage image = hostapp::ReadPictureFile(ExamplePath("sky.tif"));
  ASSERT_EQ(UInt32(engine.width()), image.width);
  ASSERT_EQ(UInt32(engine.height()), image.height);
  int wrong = 0;
  EXPECT_EQ(ForEachPixel(ReadTiles(engine),
                         [&](const CTile& tile, UInt32 x, UInt32 r, UInt32 y) {
                           for (UInt32 p = 0; p < 3; ++p)
                             if (Sample8(tile, x, r, p) != image.rgba[(size_t(y) * image.width + x) * 4 + p]) ++wrong;
                         }),
            image.height);
  EXPECT_EQ(wrong, 0);
}

TEST_F(PictureReader, AnIndexedBMPCarriesItsColourTable) {
  // An 8-bit run-length bitmap with a colour table, read by the module's
  // BMP reader: the engine serves indexes, and each index through the
  // engine's palette is the colour ImageMagick decodes at that pixel.
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  const std::string bmp = ExamplePath("formats/indexed.bmp");
  int status = 0;
  const std::string rgb = testsupport::RunCapture("convert '" + bmp + "' -depth 8 rgb:- 2>/dev/null", &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(rgb.size(), size_t(60 * 40 * 3));
  CPagoraPicturePixelEngine::SetBMPEngineFactory(CPagoraPicturePixelEngine::DefaultBMPEngineFactory());
  const SInt16 doc = live.host.OpenDocument(ExamplePath("formats/bmp-indexed.json"));
  ASSERT_GE(doc, 0);
  CPagoraPicturePixelEngine engine(true);
  ASSERT_EQ(engine.Initialise(1), 0);
  EXPECT_TRUE(engine.HasBMPEngine());
  ASSERT_EQ(engine.mode(), kImageModeIndexedColor);
  ASSERT_EQ(engine.width(), 60);
  ASSERT_EQ(engine.height(), 40);
  int wrong = 0;
  EXPECT_EQ(ForEachPixel(ReadTiles(engine),
                         [&](const CTile& tile, UInt32 x, UInt32 r, UInt32 y) {
                           const UInt32 index = Sample8(tile, x, r, 0);
                           for (UInt32 p = 0; p < 3; ++p)
                             if (engine.mColorTable[p][index] != UInt8(rgb[(size_t(y) * 60 + x) * 3 + p])) ++wrong;
                         }),
            40u);
  EXPECT_EQ(wrong, 0);
}

TEST_F(PictureReader, ResidualLinesCarryAcrossTiles) {
  // Lines of 12000 bytes: ten to a buffer, so the host delivers ten lines a
  // read; tiles of four rows take them in turn.
  const TiffSpec t = Spec(4000, 14, 8, 3, PHOTOMETRIC_RGB);
  const SInt32 box = TiffBox(t, "wide.tif");
  CPagoraPicturePixelEngine engine(true);
  ASSERT_EQ(engine.Initialise(box), 0);
  ASSERT_EQ(engine.LinesPerBuffer(), 10);
  const hostapp::PictureImage image = hostapp::ReadPictureFile(Path("wide.tif"));
  struct Step {
    SInt32 top, rows;
    SInt32 residual;  // lines waiting afterwards
    size_t reads;     // reads so far
  };
  const Step steps[] = {{0, 4, 6, 1}, {4, 4, 2, 1}, {8, 4, 2, 2}, {12, 2, 0, 2}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.top);
    auto tile = RowsTile(engine, s.top, s.rows);
    engine.GetTile(tile.get());
    EXPECT_EQ(engine.ResidualScanLineCount(), s.residual);
    EXPECT_EQ(Calls("tiff.4"), s.reads);
    int wrong = 0;
    for (SInt32 r = 0; r < s.rows; ++r)
      for (UInt32 x = 0; x < 4000; ++x)
        for (UInt32 p = 0; p < 3; ++p)
          if (Sample8(*tile, x, r, p) != image.rgba[(size_t(s.top + r) * 4000 + x) * 4 + p]) ++wrong;
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(PictureReader, TilesMustBeWholeRowsInOrder) {
  const SInt32 box = TiffBox(Spec(4000, 14, 8, 3, PHOTOMETRIC_RGB), "wide.tif");
  CPagoraPicturePixelEngine engine(true);
  ASSERT_EQ(engine.Initialise(box), 0);
  auto first = RowsTile(engine, 0, 4);
  engine.GetTile(first.get());
  // The same rows again, rows further down, and part of a row cannot be
  // served: the host's lines come once, in order.
  auto again = RowsTile(engine, 0, 4);
  EXPECT_THROW(engine.GetTile(again.get()), CException);
  auto skip = RowsTile(engine, 8, 4);
  EXPECT_THROW(engine.GetTile(skip.get()), CException);
  SPixelInfo s = engine.info();
  s.bounds = CRect(4, 100, 8, 4000);
  CTile narrow(s, nullptr);
  EXPECT_THROW(engine.GetTile(&narrow), CException);
  // The next rows still come right.
  auto next = RowsTile(engine, 4, 4);
  engine.GetTile(next.get());
  const hostapp::PictureImage image = hostapp::ReadPictureFile(Path("wide.tif"));
  EXPECT_EQ(Sample8(*next, 3999, 3, 2), image.rgba[(size_t(7) * 4000 + 3999) * 4 + 2]);
}

TEST_F(PictureReader, PicturesReadOneLineATile) {
  struct Case {
    const char* name;
    TiffSpec spec;
    PixelMode mode;
    bool whiteIsZero;
    SInt32 lineBytes;
    // The expected sample from the decoded file's value.
    std::function<UInt32(UInt32)> expected;
    bool sixteen;
  };
  TiffSpec alpha = Spec(30, 12, 8, 4, PHOTOMETRIC_RGB);
  alpha.extra = {EXTRASAMPLE_ASSOCALPHA};
  const Case cases[] = {
      {"16-bit grey", Spec(40, 9, 16, 1, PHOTOMETRIC_MINISBLACK), kImageModeGray16, true, 80,
       [](UInt32 v) { return 65535 - v; }, true},
      {"16-bit white-is-zero grey", Spec(40, 9, 16, 1, PHOTOMETRIC_MINISWHITE), kImageModeGray16, true, 80,
       [](UInt32 v) { return v; }, true},
      {"8-bit RGB with an extra sample", alpha, kImageModeRGBColor, false, 120, [](UInt32 v) { return v; }, false},
      {"16-bit RGB", Spec(25, 7, 16, 3, PHOTOMETRIC_RGB), kImageModeRGB48, false, 150, [](UInt32 v) { return v; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SInt32 box = TiffBox(c.spec, std::string(c.name) + ".tif");
    CPagoraPicturePixelEngine engine(true);
    ASSERT_EQ(engine.Initialise(box), 0);
    EXPECT_TRUE(engine.OneLineTiles());
    EXPECT_EQ(engine.ResidualBufferSize(), 0);
    EXPECT_EQ(engine.LineBytes(), c.lineBytes);
    EXPECT_EQ(engine.mode(), c.mode);
    EXPECT_EQ(engine.whiteIsZero(), c.whiteIsZero);
    EXPECT_EQ(engine.planes(), SInt32(c.spec.samples));
    const auto tiles = ReadTiles(engine);
    ASSERT_EQ(tiles.size(), size_t(c.spec.height));
    const Decoded d = DecodeWithLibtiff(Path(std::string(c.name) + ".tif"));
    int wrong = 0;
    // A picture whose extra sample is associated alpha comes with straight
    // colours (the alpha divided out, by hand here from libtiff's samples)
    // and the alpha as each tile's opacity as well.
    const bool associated = c.spec.extra.size() == 1 && c.spec.extra[0] == EXTRASAMPLE_ASSOCALPHA;
    int wrongOpacity = 0;
    ForEachPixel(tiles, [&](const CTile& tile, UInt32 x, UInt32 r, UInt32 y) {
      EXPECT_EQ(tile.height(), 1);
      for (UInt32 p = 0; p < c.spec.samples; ++p) {
        const UInt32 got = c.sixteen ? Sample16(tile, x, r, p) : Sample8(tile, x, r, p);
        UInt32 expected = c.expected(d.At(x, y, p));
        if (associated && p < 3) {
          const UInt32 a = d.At(x, y, 3);
          expected = a == 0 ? 0 : a == 255 ? expected : std::min<UInt32>(255, (expected * 255 + a / 2) / a);
        }
        if (got != expected) ++wrong;
      }
      if (associated) {
        const unsigned char* map = tile.constOpacityMap();
        if (map == nullptr || map[SInt64(r) * tile.getOpacityMapRowbytes() + x] != d.At(x, y, 3)) ++wrongOpacity;
      }
    });
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(wrongOpacity, 0);
    // One line at a time: a read for each row.
    EXPECT_EQ(Calls("tiff.4"), size_t(c.spec.height));
    live.host.Trace().Clear();
  }
}

TEST_F(PictureReader, OneBitPicturesAreReadAtEightBits) {
  struct Case {
    const char* name;
    UInt16 photometric;
    bool whiteIsZero;
    UInt8 invert;
  };
  const Case cases[] = {{"black is zero", PHOTOMETRIC_MINISBLACK, false, 1}, {"white is zero", PHOTOMETRIC_MINISWHITE, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TiffSpec t = Spec(37, 11, 1, 1, c.photometric);
    const std::string name = std::string(c.name) + ".tif";
    const SInt32 box = TiffBox(t, name);
    UInt8 requestedBits = 0, invert = 0xFF;
    OverrideBegin([&](s_tiffreadreq* r) {
      requestedBits = r->bitspersample;
      invert = r->invert;
      return HostBegin(r);
    });
    CPagoraPicturePixelEngine engine(true);
    ASSERT_EQ(engine.Initialise(box), 0);
    EXPECT_EQ(requestedBits, 8);
    EXPECT_EQ(invert, c.invert);
    EXPECT_EQ(engine.mode(), kImageModeGrayScale);
    EXPECT_EQ(engine.depth(), 8);
    EXPECT_EQ(engine.colBytes(), 1);
    EXPECT_EQ(engine.LineBytes(), 37);
    EXPECT_EQ(engine.whiteIsZero(), c.whiteIsZero);
    EXPECT_FALSE(engine.OneLineTiles());
    // The whole-picture reader gives the grey as RGB, 255 for white.
    const hostapp::PictureImage image = hostapp::ReadPictureFile(Path(name));
    int wrong = 0;
    EXPECT_EQ(ForEachPixel(ReadTiles(engine),
                           [&](const CTile& tile, UInt32 x, UInt32 r, UInt32 y) {
                             const UInt32 grey = image.rgba[(size_t(y) * 37 + x) * 4];
                             const UInt32 want = c.whiteIsZero ? 255 - grey : grey;
                             if (Sample8(tile, x, r, 0) != want) ++wrong;
                           }),
              11u);
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(PictureReader, SixteenBitCMYK) {
  const TiffSpec t = Spec(21, 6, 16, 4, PHOTOMETRIC_SEPARATED);
  const SInt32 box = TiffBox(t, "cmyk16.tif");
  // The host's whole-picture reader cannot measure 16-bit CMYK, so its
  // records carry no picture information: the test gives it.
  GiveInfo(box, "TIFF", "ZCMK");
  const Decoded d = DecodeWithLibtiff(Path("cmyk16.tif"));
  {
    SCOPED_TRACE("read at eight bits");
    CPagoraPicturePixelEngine engine(true);
    ASSERT_EQ(engine.Initialise(box), 0);
    EXPECT_TRUE(engine.CMYK16To8());
    EXPECT_EQ(engine.LineBytes(), 8 * 21);
    EXPECT_EQ(engine.mode(), kImageModeCMYKColor);
    EXPECT_EQ(engine.colBytes(), 4);
    EXPECT_EQ(engine.planeBytes(), 1);
    EXPECT_TRUE(engine.whiteIsZero());
    EXPECT_TRUE(engine.OneLineTiles());
    int wrong = 0;
    EXPECT_EQ(ForEachPixel(ReadTiles(engine),
                           [&](const CTile& tile, UInt32 x, UInt32 r, UInt32 y) {
                             for (UInt32 p = 0; p < 4; ++p)
                               if (Sample8(tile, x, r, p) != (d.At(x, y, p) * 255 + 32767) / 65535) ++wrong;
                           }),
              6u);
    EXPECT_EQ(wrong, 0);
  }
  {
    SCOPED_TRACE("kept at sixteen bits");
    CPagoraPicturePixelEngine engine(false);
    ASSERT_EQ(engine.Initialise(box), 0);
    EXPECT_FALSE(engine.CMYK16To8());
    EXPECT_EQ(engine.LineBytes(), 8 * 21);
    EXPECT_EQ(engine.colBytes(), 8);
    EXPECT_EQ(engine.planeBytes(), 2);
    EXPECT_EQ(engine.depth(), 16);
    int wrong = 0;
    ForEachPixel(ReadTiles(engine), [&](const CTile& tile, UInt32 x, UInt32 r, UInt32 y) {
      for (UInt32 p = 0; p < 4; ++p)
        if (Sample16(tile, x, r, p) != d.At(x, y, p)) ++wrong;
    });
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(PictureReader, SixteenBitSamplesOnlyWhereThePixelModelHoldsThem) {
  // The pixel model holds 16-bit grey, RGB and CMYK of four or one samples
  // to a column; other 16-bit pictures would be read as 8-bit bytes, so
  // they are refused (and the caller falls back on the host's rendering).
  TiffSpec cmykAlpha = Spec(12, 3, 16, 5, PHOTOMETRIC_SEPARATED);
  cmykAlpha.extra = {EXTRASAMPLE_UNASSALPHA};
  struct Case {
    const char* name;
    TiffSpec spec;
    const char* model;
    bool eightBitCMYK;
    SInt32 answer;
    PixelMode mode;
  };
  const Case cases[] = {
      {"8-bit Lab", Spec(12, 3, 8, 3, PHOTOMETRIC_CIELAB), "ZLAB", true, 0, kImageModeLabColor},
      {"16-bit Lab", Spec(12, 3, 16, 3, PHOTOMETRIC_CIELAB), "ZLAB", true, 11, kImageModeLabColor},
      {"16-bit CMYK with alpha at 8 bits", cmykAlpha, "ZCMK", true, 0, kImageModeCMYKColor},
      {"16-bit CMYK with alpha at 16 bits", cmykAlpha, "ZCMK", false, 11, kImageModeCMYKColor},
  };
  int index = 0;
  for (const Case& c : cases) {
    const SInt32 box = TiffBox(c.spec, "p" + std::to_string(index++) + ".tif");
    GiveInfo(box, "TIFF", c.model);
    CPagoraPicturePixelEngine engine(c.eightBitCMYK);
    EXPECT_EQ(engine.Initialise(box), c.answer) << c.name;
    if (c.answer == 0) {
      EXPECT_EQ(engine.mode(), c.mode) << c.name;
      EXPECT_EQ(engine.depth(), 8) << c.name;
      EXPECT_EQ(engine.planes(), SInt32(c.spec.samples)) << c.name;
    }
  }
  const SInt32 alpha = PictureBox("p2.tif");
  GiveInfo(alpha, "TIFF", "ZCMK");
  CPagoraPicturePixelEngine engine(true);
  ASSERT_EQ(engine.Initialise(alpha), 0);
  EXPECT_EQ(engine.colBytes(), 5);
  EXPECT_EQ(engine.LineBytes(), 10 * 12);
  const Decoded d = DecodeWithLibtiff(Path("p2.tif"));
  int wrong = 0;
  ForEachPixel(ReadTiles(engine), [&](const CTile& tile, UInt32 x, UInt32 r, UInt32 y) {
    for (UInt32 p = 0; p < 5; ++p)
      if (Sample8(tile, x, r, p) != (d.At(x, y, p) * 255 + 32767) / 65535) ++wrong;
  });
  EXPECT_EQ(wrong, 0);
}

TEST_F(PictureReader, EightBitCMYKAndPlanarPictures) {
  struct Case {
    const char* name;
    TiffSpec spec;
    SInt32 lineBytes;
  };
  TiffSpec planar = Spec(5000, 30, 8, 3, PHOTOMETRIC_RGB);
  planar.planar = PLANARCONFIG_SEPARATE;
  planar.compression = COMPRESSION_ADOBE_DEFLATE;
  TiffSpec planarCMYK = Spec(60, 13, 8, 4, PHOTOMETRIC_SEPARATED);
  planarCMYK.planar = PLANARCONFIG_SEPARATE;
  const Case cases[] = {
      {"cmyk", Spec(50, 20, 8, 4, PHOTOMETRIC_SEPARATED), 200},
      {"planar rgb", planar, 5000},
      {"planar cmyk", planarCMYK, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + ".tif";
    const SInt32 box = TiffBox(c.spec, name);
    CPagoraPicturePixelEngine engine(true);
    ASSERT_EQ(engine.Initialise(box), 0);
    EXPECT_EQ(engine.LineBytes(), c.lineBytes);
    const bool separate = c.spec.planar == PLANARCONFIG_SEPARATE;
    EXPECT_EQ(engine.format(), separate ? CPixelInfo::kPlanar : CPixelInfo::kInterleaved);
    if (separate) {
      EXPECT_EQ(engine.planeBytes(), engine.rowBytes() * SInt32(c.spec.height));
    }
    const Decoded d = DecodeWithLibtiff(Path(name));
    // Tiles of seven rows, so that lines of several planes wait between them.
    int wrong = 0;
    for (SInt32 top = 0; top < SInt32(c.spec.height); top += 7) {
      const SInt32 rows = std::min<SInt32>(7, SInt32(c.spec.height) - top);
      auto tile = RowsTile(engine, top, rows);
      engine.GetTile(tile.get());
      for (SInt32 r = 0; r < rows; ++r)
        for (UInt32 x = 0; x < c.spec.width; ++x)
          for (UInt32 p = 0; p < c.spec.samples; ++p)
            if (Sample8(*tile, x, UInt32(r), p) != d.At(x, UInt32(top + r), p)) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(PictureReader, LinesLongerThanTheBufferAreReadOneAtATime) {
  // 132000 bytes a line: more than a whole buffer, still a line to a tile.
  TiffSpec t = Spec(33000, 3, 8, 4, PHOTOMETRIC_SEPARATED);
  t.rowsPerStrip = 1;
  const SInt32 box = TiffBox(t, "verywide.tif");
  GiveInfo(box, "TIFF", "ZCMK");  // too large for the whole-picture reader
  CPagoraPicturePixelEngine engine(true);
  ASSERT_EQ(engine.Initialise(box), 0);
  EXPECT_EQ(engine.LineBytes(), 132000);
  EXPECT_EQ(engine.LinesPerBuffer(), 1);
  EXPECT_EQ(engine.ResidualBufferSize(), 132000);
  const auto tiles = ReadTiles(engine);
  ASSERT_EQ(tiles.size(), 3u);
  const Decoded d = DecodeWithLibtiff(Path("verywide.tif"));
  int wrong = 0;
  EXPECT_EQ(ForEachPixel(tiles,
                         [&](const CTile& tile, UInt32 x, UInt32 r, UInt32 y) {
                           for (UInt32 p = 0; p < 4; ++p)
                             if (Sample8(tile, x, r, p) != d.At(x, y, p)) ++wrong;
                         }),
            3u);
  EXPECT_EQ(wrong, 0);
}

// ---- failed reads ---------------------------------------------------------------------

TEST_F(PictureReader, AFailedReadLeavesAGreyTileAndIsReported) {
  TiffSpec t = Spec(16, 12, 8, 3, PHOTOMETRIC_RGB);
  t.compression = COMPRESSION_ADOBE_DEFLATE;
  t.rowsPerStrip = 4;
  ASSERT_TRUE(WriteTiff(Path("damaged.tif"), t));
  // The second strip's data becomes junk that cannot be inflated.
  UInt64 offset = 0, count = 0;
  {
    TIFF* tif = TIFFOpen(Path("damaged.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint64_t *offsets = nullptr, *counts = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets));
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts));
    offset = offsets[1];
    count = counts[1];
    TIFFClose(tif);
  }
  {
    std::fstream f(Path("damaged.tif"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(offset));
    const std::string junk(size_t(count), '\xA7');
    f.write(junk.data(), std::streamsize(junk.size()));
  }
  const SInt32 box = PictureBox("damaged.tif");
  GiveInfo(box, "TIFF", "ZRGB");
  {
    // The host reads the picture to tell its state, and says it is damaged.
    CPagoraPicturePixelEngine engine(true);
    EXPECT_EQ(engine.Initialise(box), 19);
  }
  CallCurrent(box);
  CPagoraPicturePixelEngine engine(true);
  ASSERT_EQ(engine.Initialise(box), 0);
  ASSERT_EQ(engine.GetTileCount(), 1);
  auto tile = RowsTile(engine, 0, 12);
  std::memset(tile->buffer(), 0, size_t(tile->bytes()));
  try {
    engine.GetTile(tile.get());
    ADD_FAILURE() << "a failed read passed for a picture";
  } catch (const CException& e) {
    EXPECT_NE(std::string(e.what()).find("tiffread_read returned error [-36]"), std::string::npos) << e.what();
  }
  for (SInt32 i = 0; i < tile->bytes(); ++i) ASSERT_EQ(tile->buffer()[i], 0x80) << i;
  // The picture's lines are gone: the next tile is refused too.
  auto next = RowsTile(engine, 0, 12);
  EXPECT_THROW(engine.GetTile(next.get()), CException);
}

TEST_F(PictureReader, MissingLinesAreReported) {
  const TiffSpec t = Spec(20, 10, 8, 3, PHOTOMETRIC_RGB);
  struct Case {
    const char* name;
    std::function<SInt16(s_tiffreadbuf*)> second;  // what the second read gives
    const char* text;
  };
  static Handle sShort = nullptr;
  sShort = NewHandleClear(60);
  const Case cases[] = {
      {"no lines left", [](s_tiffreadbuf* b) { b->pixhndl = sShort; b->scanlines = 0; return SInt16(0); }, "tbuff.scanlines < 1"},
      {"no line handle", [](s_tiffreadbuf* b) { b->scanlines = 3; return SInt16(0); }, "tbuff.pixhndl == nil"},
      {"more lines than the handle holds", [](s_tiffreadbuf* b) { b->pixhndl = sShort; b->scanlines = 2; return SInt16(0); },
       "lines of 60 bytes in 60 bytes"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SInt32 box = TiffBox(t, "rgb" + std::to_string(index++) + ".tif");
    // The host reads five lines (its answer to a smaller residual size),
    // then answers as the case says.
    int reads = 0;
    OverrideLines([&](s_tiffreadbuf* b) { return ++reads == 1 ? HostLines(b) : c.second(b); });
    OverrideBegin([](s_tiffreadreq* r) {
      r->residualsize = 5 * 60;
      return HostBegin(r);
    });
    CPagoraPicturePixelEngine engine(true);
    ASSERT_EQ(engine.Initialise(box), 0);
    auto tile = RowsTile(engine, 0, 10);
    std::memset(tile->buffer(), 0x11, size_t(tile->bytes()));
    try {
      engine.GetTile(tile.get());
      ADD_FAILURE() << "missing lines passed for a picture";
    } catch (const CException& e) {
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
    // The rows delivered before are in the tile; the rest is untouched.
    const hostapp::PictureImage image = hostapp::ReadPictureFile(Path("rgb" + std::to_string(index - 1) + ".tif"));
    EXPECT_EQ(Sample8(*tile, 19, 4, 1), image.rgba[(size_t(4) * 20 + 19) * 4 + 1]);
    EXPECT_EQ(Sample8(*tile, 0, 5, 0), 0x11u);
  }
  DisposeHandle(sShort);
  sShort = nullptr;
}

TEST_F(PictureReader, LinesWithoutRoomToKeepThemAreReported) {
  // One-line tiles keep no lines; a host that delivers two at a time loses
  // every second one, and the tile after the loss is refused.
  TiffSpec t = Spec(10, 6, 8, 4, PHOTOMETRIC_RGB);
  t.extra = {EXTRASAMPLE_UNASSALPHA};
  const SInt32 box = TiffBox(t, "alpha.tif");
  OverrideBegin([](s_tiffreadreq* r) {
    r->residualsize = 2 * 40;
    return HostBegin(r);
  });
  CPagoraPicturePixelEngine engine(true);
  ASSERT_EQ(engine.Initialise(box), 0);
  ASSERT_TRUE(engine.OneLineTiles());
  ASSERT_EQ(engine.GetTileCount(), 6);
  const auto first = engine.GetTile(0);
  const Decoded d = DecodeWithLibtiff(Path("alpha.tif"));
  EXPECT_EQ(Sample8(*first, 9, 0, 3), d.At(9, 0, 3));
  EXPECT_THROW(engine.GetTile(1), CException);
}

// ---- Initialise's answers ------------------------------------------------------------

TEST_F(PictureReader, InitialiseAnswersForBoxesAndPictures) {
  const SInt32 good = TiffBox(Spec(8, 8, 8, 3, PHOTOMETRIC_RGB), "good.tif");
  const SInt32 text = live.Doc().AddItem(Box(0, ItemKind::Text, RectD{0, 0, 50, 50}), 1);
  const SInt32 empty = PictureBox("");
  const SInt32 missing = PictureBox("gone.tif");
  {
    std::ofstream(Path("unknown.tif")) << "neither a TIFF nor anything else the host knows";
    std::ofstream(Path("broken.tif")) << std::string("II*\0", 4) << "a TIFF header and nothing after it";
  }
  const SInt32 unknown = PictureBox("unknown.tif");
  const SInt32 broken = PictureBox("broken.tif");
  const SInt32 brokenUnread = PictureBox("broken.tif");
  CallCurrent(brokenUnread);
  ASSERT_TRUE(WriteTiff(Path("modified.tif"), Spec(8, 8, 8, 3, PHOTOMETRIC_RGB)));
  const SInt32 modified = PictureBox("modified.tif", 0, 2);
  const SInt32 noDiskFile = PictureBox("modified.tif", 0, 7);
  const SInt32 problem = PictureBox("modified.tif", 0, 3);
  TiffSpec ycc = Spec(8, 8, 8, 3, PHOTOMETRIC_YCBCR);
  const SInt32 ycbcr = TiffBox(ycc, "ycc.tif");
  struct Case {
    const char* name;
    SInt32 box;
    SInt32 answer;
  };
  const Case cases[] = {
      {"a TIFF", good, 0},
      {"a text box", text, 1},
      {"a picture box without picture", empty, 3},
      {"a picture whose file is gone", missing, 4},
      {"a file of no type the host knows", unknown, 2},
      {"a modified picture", modified, 0},
      {"a picture without a file of its own", noDiskFile, 6},
      {"a picture whose state the host cannot tell", problem, 19},
      {"a TIFF header and nothing after it, seen by the host", broken, 19},
      {"a TIFF header and nothing after it, unseen by the host", brokenUnread, 22},
      {"a YCbCr TIFF", ycbcr, 13},
  };
  for (const Case& c : cases) {
    CPagoraPicturePixelEngine engine(true);
    EXPECT_EQ(engine.Initialise(c.box), c.answer) << c.name;
    EXPECT_EQ(engine.IsReading(), c.answer == 0) << c.name;
  }
  // Every session the engines opened was ended; the broken file's never
  // opened.
  EXPECT_EQ(Calls("tiff.1"), Calls("tiff.5") + 1);
}

TEST_F(PictureReader, PicturesTheHostsReaderDoesNotRead) {
  // With picture information the host's whole-picture reader would not
  // give: a damaged TIFF, a PDF, a BMP.
  {
    std::ofstream(Path("broken.tif")) << std::string("II*\0", 4) << "a TIFF header and nothing after it";
    std::ofstream(Path("doc.pdf")) << "%PDF-1.4\n% a PDF\n";
    std::ofstream(Path("pic.bmp")) << "BM and the rest of a bitmap file";
  }
  const SInt32 broken = PictureBox("broken.tif");
  const SInt32 pdf = PictureBox("doc.pdf");
  const SInt32 bmp = PictureBox("pic.bmp");
  GiveInfo(broken, "TIFF", "ZRGB");
  GiveInfo(pdf, "PDF ", "ZRGB");
  for (SInt32 box : {broken, pdf, bmp}) CallCurrent(box);
  GiveInfo(bmp, std::string("BMP\0", 4), "ZRGB");
  CPagoraPicturePixelEngine a(true), b(true), c(true);
  EXPECT_EQ(a.Initialise(broken), 22);
  EXPECT_EQ(b.Initialise(pdf), 7);
  EXPECT_EQ(Calls("tiff.1"), 1u) << "a PDF is not offered to the TIFF reader";
  // No BMP reader installed.
  EXPECT_EQ(c.Initialise(bmp), 22);
  EXPECT_FALSE(c.HasBMPEngine());

  // With one, the BMP's tiles come from it.
  CPagoraPicturePixelEngine::SetBMPEngineFactory(TestBMPFactory);
  for (FactoryAnswer answer : {FactoryAnswer::Null, FactoryAnswer::Throw}) {
    gFactoryAnswer = answer;
    CPagoraPicturePixelEngine failed(true);
    EXPECT_EQ(failed.Initialise(bmp), 22);
  }
  gFactoryAnswer = FactoryAnswer::Engine;
  CPagoraPicturePixelEngine engine(true);
  ASSERT_EQ(engine.Initialise(bmp), 0);
  EXPECT_EQ(gFactoryFile, "pic.bmp");
  EXPECT_TRUE(engine.HasBMPEngine());
  EXPECT_FALSE(engine.IsReading());
  EXPECT_EQ(engine.width(), 23);
  EXPECT_EQ(engine.height(), 17);
  EXPECT_EQ(engine.mode(), kImageModeRGBColor);
  EXPECT_DOUBLE_EQ(engine.dpi(), 96);
  EXPECT_DOUBLE_EQ(engine.GetScaledBounds().Width(), 23);
  int wrong = 0;
  EXPECT_EQ(ForEachPixel(ReadTiles(engine),
                         [&](const CTile& tile, UInt32 x, UInt32 r, UInt32 y) {
                           for (UInt32 p = 0; p < 3; ++p)
                             if (Sample8(tile, x, r, p) != PatternEngine::Value(SInt32(x), SInt32(y), SInt32(p))) ++wrong;
                         }),
            17u);
  EXPECT_EQ(wrong, 0);
}

TEST_F(PictureReader, AnswersForTheTIFFsTags) {
  const SInt32 box = TiffBox(Spec(8, 8, 8, 3, PHOTOMETRIC_RGB), "good.tif");
  // Each case changes one tag's answer; the others are the host's.
  struct Case {
    const char* name;
    SInt32 tag;
    SInt32 answer;  // the getter's answer
    SInt32 value;
    SInt32 expected;
  };
  const Case cases[] = {
      {"no width", 256, 0, 0, 9},
      {"no height", 257, 0, 0, 10},
      {"no bits per sample", 258, 0, 0, 11},
      {"no photometric interpretation", 262, 0, 0, 17},
      {"no samples per pixel", 277, 0, 0, 12},
      {"photometric 6", 262, 1, 6, 13},
      {"photometric 7", 262, 1, 7, 16},
      {"photometric 4", 262, 1, 4, 18},
      {"photometric 9", 262, 1, 9, 18},
      {"TIFF/IT planar configuration", 284, 1, 0x8000, 15},
      {"planar configuration 3", 284, 1, 3, 20},
      {"a width beyond any picture", 256, 1, 0x7FFFFFFF, 9},
      {"a height of 0", 257, 1, 0, 10},
      {"12 bits per sample", 258, 1, 12, 11},
      {"fewer samples than the colour has", 277, 1, 2, 12},
      {"absurd extra samples", 338, 1, 1000, 12},
  };
  for (const Case& c : cases) {
    OverrideTags([&](SInt32 tag, UInt8* isHandle, QZTIFFTagValue* value) -> SInt32 {
      if (tag != c.tag) return HostTag(tag, isHandle, value);
      *isHandle = 0;
      value->value = c.value;
      value->handle = nullptr;
      return c.answer;
    });
    live.host.Trace().Clear();
    CPagoraPicturePixelEngine engine(true);
    EXPECT_EQ(engine.Initialise(box), c.expected) << c.name;
    EXPECT_FALSE(engine.IsReading()) << c.name;
    // The host's session was ended before the answer.
    EXPECT_EQ(Calls("tiff.5"), 1u) << c.name;
  }
}

TEST_F(PictureReader, AnswersOfTheReaderItself) {
  const SInt32 box = TiffBox(Spec(8, 8, 8, 3, PHOTOMETRIC_RGB), "good.tif");
  {
    OverrideBegin([](s_tiffreadreq*) { return SInt16(-50); });
    CPagoraPicturePixelEngine engine(true);
    EXPECT_EQ(engine.Initialise(box), 14);
    EXPECT_EQ(Calls("tiff.5"), 1u);
  }
  overlays.clear();
  gOverrides = Overrides();
  {
    auto info = SlotOverlay::Replace<qzslot::tiff1_info>(
        [](SInt32, SInt32, SInt32, SInt32, SInt32) -> SInt16 { return -43; });
    CPagoraPicturePixelEngine engine(true);
    EXPECT_EQ(engine.Initialise(box), 8);
    EXPECT_EQ(Calls("tiff.5"), 1u) << "nothing was opened, nothing more ended";
  }
  // Without a started reader no tile can be read.
  CPagoraPicturePixelEngine idle(true);
  auto tile = RowsTile(idle, 0, 1);
  EXPECT_THROW(idle.GetTile(tile.get()), CException);
}

TEST_F(PictureReader, TIFFITPicturesAreDescribedAsTheirFirstPlane) {
  const SInt32 box = TiffBox(Spec(30, 4, 8, 4, PHOTOMETRIC_SEPARATED), "ct.tif", kQZImageGrey);
  GiveInfo(box, "TC..", "ZCMK");
  CPagoraPicturePixelEngine engine(true);
  ASSERT_EQ(engine.Initialise(box), 0);
  EXPECT_TRUE(engine.IsTIFFIT());
  EXPECT_EQ(engine.mode(), kImageModeGrayScale);
  EXPECT_EQ(engine.planes(), 1);
  EXPECT_EQ(engine.colBytes(), 1);
  EXPECT_EQ(engine.rowBytes(), 32);
  EXPECT_FALSE(engine.whiteIsZero());
  EXPECT_EQ(engine.LineBytes(), 120);
  // Any other picture type is not one.
  const SInt32 other = TiffBox(Spec(30, 4, 8, 4, PHOTOMETRIC_SEPARATED), "cmyk.tif", kQZImageColour);
  GiveInfo(other, "TC..", "ZCMK");
  CPagoraPicturePixelEngine plain(true);
  ASSERT_EQ(plain.Initialise(other), 0);
  EXPECT_FALSE(plain.IsTIFFIT());
  EXPECT_EQ(plain.mode(), kImageModeCMYKColor);
}

TEST(PictureReaderStatic, OnlyPDFIsNotParseable) {
  UInt32 pdf, tiff;
  std::memcpy(&pdf, "PDF ", 4);
  std::memcpy(&tiff, "TIFF", 4);
  EXPECT_EQ(CPagoraPicturePixelEngine::FileTypeIsParseable(pdf), 7);
  EXPECT_EQ(CPagoraPicturePixelEngine::FileTypeIsParseable(tiff), 0);
  EXPECT_EQ(CPagoraPicturePixelEngine::FileTypeIsParseable(0), 0);
}

// ---- pictures read at the size they are drawn ----------------------------------------

// A picture of a resolution a whole number of times higher than its user
// wants is read that many times smaller each way (the most such number
// that divides both its sides), its resolution divided alike, so that it
// keeps its extent in points; each pixel is the average, to the nearest,
// of the pixels it stands for in the file as libtiff decodes it.  Pictures
// whose pixels would not average (line art, an extra sample) and sides the
// number does not divide are read whole.
TEST_F(PictureReader, APictureIsReadAtTheResolutionItIsDrawnAt) {
  struct Case {
    const char* name;
    TiffSpec spec;
    double wanted;
    SInt32 reduction;
  };
  const auto at = [](TiffSpec t, float dpi) {
    t.xres = dpi;
    t.compression = COMPRESSION_LZW;
    return t;
  };
  TiffSpec alpha = at(Spec(60, 40, 8, 4, PHOTOMETRIC_RGB), 300);
  alpha.extra = {EXTRASAMPLE_UNASSALPHA};
  TiffSpec planes = at(Spec(60, 40, 8, 3, PHOTOMETRIC_RGB), 300);
  planes.planar = PLANARCONFIG_SEPARATE;
  const Case cases[] = {
      {"rgb at a quarter", at(Spec(120, 80, 8, 3, PHOTOMETRIC_RGB), 300), 72, 4},
      {"rgb at a half", at(Spec(120, 80, 8, 3, PHOTOMETRIC_RGB), 300), 150, 2},
      {"rgb a little above", at(Spec(120, 80, 8, 3, PHOTOMETRIC_RGB), 300), 290, 1},
      {"rgb of sides 4 does not divide", at(Spec(122, 80, 8, 3, PHOTOMETRIC_RGB), 300), 72, 2},
      {"rgb of a prime width", at(Spec(127, 80, 8, 3, PHOTOMETRIC_RGB), 300), 72, 1},
      {"grey", at(Spec(120, 90, 8, 1, PHOTOMETRIC_MINISBLACK), 300), 100, 3},
      {"16-bit grey", at(Spec(120, 80, 16, 1, PHOTOMETRIC_MINISBLACK), 300), 72, 4},
      {"rgb in planes", planes, 72, 4},
      {"rgb with alpha", alpha, 72, 1},
      {"line art", at(Spec(120, 80, 1, 1, PHOTOMETRIC_MINISWHITE), 300), 72, 1},
      {"no resolution wanted", at(Spec(120, 80, 8, 3, PHOTOMETRIC_RGB), 300), 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = std::string(c.name) + ".tif";
    const SInt32 box = TiffBox(c.spec, file);
    s_tiffreadreq request;
    std::memset(&request, 0, sizeof request);
    OverrideBegin([&](s_tiffreadreq* r) {
      request = *r;
      return HostBegin(r);
    });
    CPagoraPicturePixelEngine engine(true);
    engine.SetResolutionWanted(c.wanted);
    ASSERT_EQ(engine.Initialise(box), 0);
    const SInt32 d = c.reduction;
    EXPECT_EQ(engine.Reduction(), d);
    ASSERT_EQ(engine.width(), SInt32(c.spec.width) / d);
    ASSERT_EQ(engine.height(), SInt32(c.spec.height) / d);
    EXPECT_DOUBLE_EQ(engine.dpi(), 300.0 / d);
    EXPECT_EQ(request.width, SInt32(c.spec.width) / d);
    EXPECT_EQ(request.height, SInt32(c.spec.height) / d);
    EXPECT_EQ(request.hres, X2Fix(300.0 / d));
    const Decoded file_ = DecodeWithLibtiff(Path(file));
    const bool sixteen = c.spec.bits == 16;
    const UInt32 top = sixteen ? 65535 : c.spec.bits == 1 ? 1 : 255;
    int wrong = 0;
    EXPECT_EQ(ForEachPixel(ReadTiles(engine),
                           [&](const CTile& tile, UInt32 x, UInt32 r, UInt32 y) {
                             for (UInt32 p = 0; p < c.spec.samples; ++p) {
                               // Each pixel as the engine holds it: 16-bit grey
                               // of minimum-is-black inverted (white is zero),
                               // line art at 8 bits white-is-zero as its file
                               // holds it; then their average.
                               const auto held = [&](UInt32 v) -> UInt64 {
                                 if (sixteen && c.spec.photometric == PHOTOMETRIC_MINISBLACK) return top - v;
                                 if (c.spec.bits == 1) return v * 255;
                                 return v;
                               };
                               UInt64 sum = 0;
                               for (SInt32 j = 0; j < d; ++j)
                                 for (SInt32 i = 0; i < d; ++i) sum += held(file_.At(x * d + i, y * d + j, p));
                               const UInt64 expected = (sum + UInt64(d * d) / 2) / UInt64(d * d);
                               const UInt32 got = sixteen ? Sample16(tile, x, r, p) : Sample8(tile, x, r, p);
                               if (c.spec.samples == 4 && p < 3) continue;  // straight colours: judged elsewhere
                               if (got != expected) ++wrong;
                             }
                           }),
              c.spec.height / UInt32(d));
    EXPECT_EQ(wrong, 0);
    live.host.Trace().Clear();
  }
}

}  // namespace
