// The host's TIFF reader services, called the way a module calls them:
// pictures written here with libtiff, picture boxes pointing at them, and
// every delivered line compared with the samples that were written.

#include <gtest/gtest.h>

#include <tiffio.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestDocs.h"
#include "TestTiffs.h"
#include "hostapi/QZSlots.h"
#include "hostapp/Host.h"
#include "toolbox/Memory.h"
#include "toolbox/testing.h"

using namespace hostapp;
using namespace testdocs;
using namespace testtiffs;

namespace {

// Damages the deflate data of strip `strip` so that it cannot be decoded.
bool DamageStrip(const std::string& path, UInt32 strip) {
  UInt64 offset = 0, count = 0;
  {
    // libtiff is used just to find where the strip lies. The file is closed again before its bytes
    // are overwritten through a plain stream below.
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return false;
    // libtiff owns both arrays and frees them in TIFFClose, so the strip's two numbers are copied
    // out while the file is still open.
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    const bool ok = TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) && TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) &&
                    strip < TIFFNumberOfStrips(tif);
    if (ok) {
      offset = offsets[strip];
      count = counts[strip];
    }
    TIFFClose(tif);
    if (!ok) return false;
  }
  // Opening for in and out keeps the existing contents; out alone would truncate the file and
  // leave no TIFF to read.
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(std::streamoff(offset));
  // The junk is exactly as long as the strip, so the directory and the neighbouring strips stay
  // intact and the file still opens.
  const std::string junk(size_t(count), '\xA7');
  f.write(junk.data(), std::streamsize(junk.size()));
  return bool(f);
}

// ---- what the reader should deliver ---------------------------------------------

UInt32 Scale(UInt32 v, UInt32 from, UInt32 to) {
  if (from == to) return v;
  // Rounds to the nearest 8-bit value: 32768 gives (8355840 + 32767) / 65535 = 128. The largest
  // input makes 16744192, well inside 32 bits.
  if (from == 16) return (v * 255 + 32767) / 65535;
  // Narrow samples are stretched to the full 8-bit range: a 4-bit 7 becomes 7 * 255 / 15 = 119,
  // and a set 1-bit sample becomes 255.
  const UInt32 v8 = from == 8 ? v : v * 255 / ((1u << from) - 1);
  // Multiplying by 257 repeats the byte in both halves, so 0 stays 0 and 255 becomes 65535.
  return to == 16 ? v8 * 257 : v8;
}

// Sample c of pixel x of line `line` as delivered for a request of outBits.
UInt32 Expected(const TiffSpec& t, UInt32 outBits, bool invert, UInt32 line, UInt32 x, UInt32 c) {
  if (t.photometric == PHOTOMETRIC_PALETTE) {
    // The stored sample is an index; c picks the channel of its 16-bit colour map entry. The entry
    // is reduced to 8 bits first, so even a 16-bit delivery carries just 8 bits of precision.
    const UInt16 e = PaletteEntry(SampleAt(t, x, line, 0), c);
    const UInt32 v8 = (UInt32(e) * 255 + 32767) / 65535;
    return outBits == 16 ? v8 * 257 : v8;
  }
  const bool separate = t.planar == PLANARCONFIG_SEPARATE;
  const UInt32 row = separate ? line / t.samples : line;
  const UInt32 sample = separate ? line % t.samples : c;
  // The flip below works on the scaled value, so its maximum is that of outBits and not of the
  // file's depth. An 8-bit black-is-zero 10 is delivered as 245, or as 10 when invert is set. An
  // alpha sample is never flipped, since the flip is limited to sample 0.
  UInt32 v = Scale(SampleAt(t, x, row, sample), t.bits, outBits);
  const bool grey = t.photometric == PHOTOMETRIC_MINISBLACK || t.photometric == PHOTOMETRIC_MINISWHITE;
  // Grey is delivered white-is-zero unless the request asks for black-is-zero.
  if (grey && sample == 0 && ((t.photometric == PHOTOMETRIC_MINISBLACK) != invert))
    v = (outBits == 16 ? 65535 : 255) - v;
  return v;
}

// `index` counts samples, not bytes. 16-bit samples are taken in the machine's own byte order, and
// memcpy avoids reading through a possibly misaligned pointer.
UInt32 Delivered(const UInt8* line, UInt64 index, UInt32 bits) {
  if (bits == 16) {
    UInt16 v;
    std::memcpy(&v, line + index * 2, 2);
    return v;
  }
  return line[index];
}

// Each test gets its own host, document and folder. The services are stateful: Info opens a box's
// TIFF, and the tag, begin, read and end calls then work on that open picture without naming it
// again. ReadAll runs the begin and read calls to the end of the picture.
class TIFFServices : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    // The process id and test name keep test processes running at the same time out of each
    // other's folders.
    folder = (std::filesystem::temp_directory_path() / ("tiffsvc-" + std::to_string(getpid()) + "-" +
                                                          ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                 .string();
    std::filesystem::create_directories(folder);
    host = std::make_unique<QZHost>();
    // Some tests look for calls and messages in the trace, so it has to be on before the first
    // service is called.
    host->Trace().Enable(true);
    Document d = Blank();
    docID = host->AddDocument(std::move(d));
    setup = host->SetupRecord();
    tiff = Group(QZGroup::tiff);
    qzbox = Group(QZGroup::qzbox);
  }
  void TearDown() override {
    // The end call goes through a handle got from the host, so it must come before the host is
    // destroyed. The handle is null if SetUp did not get as far as requesting it.
    if (tiff != nullptr) Proc<qzslot::tiff5_readend>()();
    host.reset();
    // With an error code, remove_all reports a failure there instead of throwing out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  QZFuncHandle Group(QZGroup group) {
    const QZGroupInfo& info = QZGetGroupInfo(group);
    // A request list is the list tag followed by the group's ordinals, and the size passed below
    // counts the tag too.
    std::vector<SInt32> list{kQZRequestListTag};
    list.insert(list.end(), info.ordinals, info.ordinals + info.count);
    QZFuncHandle handle = nullptr;
    EXPECT_EQ(setup.requestgroup(info.tag(), &handle, list.data(), SInt32(list.size())), 0) << info.name;
    return handle;
  }
  template <class S>
  typename S::Proc Proc() {
    // The slot type names its group, which selects the handle at compile time. A group other than
    // tiff falls to the qzbox handle, so a third group would need its own branch here.
    return QZSlotProc<S>(S::group == QZGroup::tiff ? tiff : qzbox);
  }

  Document& Doc() { return *host->DocumentByID(docID); }

  // A picture box showing `file` (a name in the folder, or empty).
  SInt32 PictureBox(const std::string& file, UInt8 imageKind = 0) {
    Item item = Box(0, ItemKind::Picture, RectD{10, 10, 110, 160});
    // An empty name stays empty. Prefixing it would make the box point at the folder itself, which
    // is a different case from a box without a picture.
    item.picture.file = file.empty() ? std::string() : folder + "/" + file;
    item.picture.imageKind = imageKind;
    return Doc().AddItem(item, 1);
  }
  SInt32 PictureOf(const TiffSpec& spec, const std::string& name) {
    EXPECT_TRUE(WriteTiff(folder + "/" + name, spec)) << name;
    return PictureBox(name);
  }

  // A result of 0 means the box's TIFF is now the open one; the other services then act on it.
  SInt16 Info(SInt32 box) { return Proc<qzslot::tiff1_info>()(box, 0, 0, 0, 0); }

  // A request for the whole picture as the module makes it.
  s_tiffreadreq Request(const TiffSpec& t, UInt8 bits, SInt32 residual, bool invert = false) {
    s_tiffreadreq r;
    // Zeroing first gives the fields not set below a defined value.
    std::memset(&r, 0, sizeof r);
    r.width = SInt32(t.width);
    r.height = SInt32(t.height);
    r.bitspersample = bits;
    const UInt16 extra = UInt16(t.extra.size());
    // A palette picture is requested as the three channels it expands to, although the file stores
    // one sample. Otherwise the extra samples are counted apart: RGBA asks for 3 samples and 1
    // extra.
    r.samplesperpixel = UInt8(t.photometric == PHOTOMETRIC_PALETTE ? 3 : t.samples - extra);
    r.extrasamples = UInt8(extra);
    r.invert = invert ? 1 : 0;
    // This sets how many lines a read delivers: as many whole lines as fit in it, but at least
    // one, so 0 reads line by line.
    r.residualsize = residual;
    return r;
  }

  // Every line of the picture, read as `request` asks; the reads' line counts
  // go to *counts.
  std::vector<std::vector<UInt8>> ReadAll(s_tiffreadreq request, UInt64 lineLength, std::vector<SInt32>* counts = nullptr) {
    std::vector<std::vector<UInt8>> lines;
    EXPECT_EQ(Proc<qzslot::tiff3_readbegin>()(&request), 0);
    // The bound ends the loop if a faulty reader never reports the end of the picture.
    for (int guard = 0; guard < 100000; ++guard) {
      s_tiffreadbuf record;
      std::memset(&record, 0, sizeof record);
      const SInt16 err = Proc<qzslot::tiff4_read>()(&record);
      EXPECT_EQ(err, 0);
      // The end is a successful read with no lines. An error also stops the loop; the check above
      // has already recorded it.
      if (err != 0 || record.scanlines == 0) break;
      if (counts) counts->push_back(record.scanlines);
      // Reads must join up without gap or overlap: each one starts at the number of lines
      // collected so far.
      EXPECT_EQ(record.firstline, SInt32(lines.size()));
      EXPECT_NE(record.pixhndl, nullptr);
      EXPECT_GE(UInt64(GetHandleSize(record.pixhndl)), UInt64(record.scanlines) * lineLength);
      for (SInt32 i = 0; i < record.scanlines; ++i) {
        // Lines lie lineLength bytes apart, even when the samples fill just the start of a line.
        // They are copied, so the result does not depend on the handle afterwards.
        const UInt8* p = reinterpret_cast<const UInt8*>(*record.pixhndl) + UInt64(i) * lineLength;
        lines.emplace_back(p, p + lineLength);
      }
    }
    return lines;
  }

  std::string folder;
  // Held by pointer so that TearDown can destroy it at a chosen moment, after the end call.
  std::unique_ptr<QZHost> host;
  SInt16 docID = -1;
  qzsetuprec setup{};
  QZFuncHandle tiff = nullptr;
  QZFuncHandle qzbox = nullptr;
};

TEST_F(TIFFServices, InfoAnswersForBoxesAndFiles) {
  const SInt32 good = PictureOf(TiffSpec{}, "good.tif");
  const SInt32 text = Doc().AddItem(Box(0, ItemKind::Text, RectD{0, 0, 50, 50}), 1);
  const SInt32 empty = PictureBox("");
  const SInt32 missing = PictureBox("nowhere.tif");
  {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is opened as a picture.
    std::ofstream(folder + "/garbage.tif") << "this is not a TIFF file at all";
  }
  const SInt32 garbage = PictureBox("garbage.tif");
  // 16 bits is a depth the reader accepts, so the refusal must come from the sample format.
  TiffSpec floats;
  floats.bits = 16;
  floats.samples = 1;
  floats.photometric = PHOTOMETRIC_MINISBLACK;
  floats.sampleFormat = SAMPLEFORMAT_IEEEFP;
  const SInt32 floating = PictureOf(floats, "float.tif");
  // Back to unsigned integers, which leaves the depth of 12 as the one thing to refuse.
  TiffSpec twelve = floats;
  twelve.sampleFormat = SAMPLEFORMAT_UINT;
  twelve.bits = 12;
  const SInt32 odd = PictureOf(twelve, "twelve.tif");
  struct Case {
    const char* name;
    SInt32 box;
    SInt16 answer;
  };
  // -50 and -43 are the Toolbox's codes for a bad parameter and a missing file. The readable TIFF
  // comes first, so the failures after it also show that a failed open does not leave the earlier
  // picture open.
  const Case cases[] = {
      {"a readable TIFF", good, 0},
      {"a text box", text, -50},
      {"no such box", 987654, -50},
      {"a picture box without picture", empty, -43},
      {"a picture whose file is gone", missing, -43},
      {"a file that is not a TIFF", garbage, 68},
      {"floating-point samples", floating, 68},
      {"12-bit samples", odd, 68},
  };
  for (const Case& c : cases) EXPECT_EQ(Info(c.box), c.answer) << c.name;
  // A failed open leaves nothing open.
  UInt8 isHandle = 0;
  QZTIFFTagValue v{0, nullptr};
  EXPECT_EQ(Proc<qzslot::tiff2_tag>()(256, &isHandle, &v), 0);
  EXPECT_FALSE(host->Trace().Matching("tiff.1(").empty());
}

TEST_F(TIFFServices, TagsAsTheFileHasThem) {
  TiffSpec t;
  t.width = 33;
  t.height = 5;
  t.samples = 4;
  t.extra = {EXTRASAMPLE_UNASSALPHA};
  t.xres = 150;
  t.yres = 300.5f;
  t.unit = RESUNIT_CENTIMETER;
  ASSERT_EQ(Info(PictureOf(t, "rgba.tif")), 0);
  // The outputs are filled with odd values before each call, so a 0 or null found afterwards was
  // written by the service.
  auto tag = [&](SInt32 number, UInt8* isHandle, QZTIFFTagValue* v) {
    *isHandle = 0xEE;
    *v = QZTIFFTagValue{-1, nullptr};
    return Proc<qzslot::tiff2_tag>()(number, isHandle, v);
  };
  struct Scalar {
    SInt32 tag;
    SInt32 value;
  };
  // Tag 277 answers 3 for a file of 4 samples, as the extra one is left out. Resolutions are 16.16
  // fixed point: 300.5 is 300 * 65536 + 32768 = 19693568.
  const Scalar scalars[] = {{256, 33}, {257, 5}, {262, PHOTOMETRIC_RGB}, {277, 3}, {282, 150 << 16},
                            {283, 300 * 65536 + 32768}, {284, PLANARCONFIG_CONTIG}, {296, RESUNIT_CENTIMETER}};
  for (const Scalar& s : scalars) {
    UInt8 isHandle;
    QZTIFFTagValue v;
    EXPECT_EQ(tag(s.tag, &isHandle, &v), 1) << s.tag;
    EXPECT_EQ(isHandle, 0) << s.tag;
    EXPECT_EQ(v.value, s.value) << s.tag;
    EXPECT_EQ(v.handle, nullptr) << s.tag;
  }
  // Arrays come as handles of 32-bit entries the caller owns.
  UInt8 isHandle;
  QZTIFFTagValue v;
  ASSERT_EQ(tag(258, &isHandle, &v), 1);
  ASSERT_EQ(isHandle, 1);
  ASSERT_NE(v.handle, nullptr);
  // Unlike tag 277, the bit depths include the extra sample, hence four entries.
  ASSERT_EQ(GetHandleSize(v.handle), Size(4 * sizeof(SInt32)));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(reinterpret_cast<SInt32*>(*v.handle)[i], 8);
  DisposeHandle(v.handle);
  ASSERT_EQ(tag(338, &isHandle, &v), 1);
  ASSERT_EQ(isHandle, 1);
  // Extra samples come as a handle even when there is just one, whereas a single bit depth comes
  // as a plain value, as the grey picture below shows.
  ASSERT_EQ(GetHandleSize(v.handle), Size(sizeof(SInt32)));
  EXPECT_EQ(reinterpret_cast<SInt32*>(*v.handle)[0], EXTRASAMPLE_UNASSALPHA);
  DisposeHandle(v.handle);
  // Tags the file lacks, or the reader does not serve.
  EXPECT_EQ(tag(259, &isHandle, &v), 0);
  EXPECT_EQ(tag(999, &isHandle, &v), 0);
  // Without a place for the handle flag the call answers 0, even for a tag the file has.
  EXPECT_EQ(Proc<qzslot::tiff2_tag>()(256, nullptr, &v), 0);

  // A grey picture without resolution or extra samples.
  TiffSpec g;
  g.samples = 1;
  g.photometric = PHOTOMETRIC_MINISWHITE;
  ASSERT_EQ(Info(PictureOf(g, "grey.tif")), 0);
  for (SInt32 absent : {282, 283, 296, 338}) EXPECT_EQ(tag(absent, &isHandle, &v), 0) << absent;
  ASSERT_EQ(tag(258, &isHandle, &v), 1);
  EXPECT_EQ(isHandle, 0);
  EXPECT_EQ(v.value, 8);
  // The end closes the information.
  EXPECT_EQ(Proc<qzslot::tiff5_readend>()(), 0);
  EXPECT_EQ(tag(256, &isHandle, &v), 0);
  // So does the removal of the picture's box.
  const SInt32 box = PictureOf(g, "again.tif");
  ASSERT_EQ(Info(box), 0);
  Doc().RemoveItem(box);
  EXPECT_EQ(tag(256, &isHandle, &v), 0);
  s_tiffreadreq r = Request(g, 8, 0);
  // The request itself is valid; -1 says that no picture is open.
  EXPECT_EQ(Proc<qzslot::tiff3_readbegin>()(&r), -1);
}

// One picture of the table, the request the module would make, and what
// each delivered line holds.
struct ReadCase {
  const char* name;
  TiffSpec spec;
  UInt8 outBits;
  bool invert;
  UInt32 samplesPerLine;  // samples of each delivered line's pixels
  UInt32 lineLength;      // bytes per delivered line
};

TiffSpec Spec(UInt32 w, UInt32 h, UInt16 bits, UInt16 samples, UInt16 photometric) {
  TiffSpec t;
  t.width = w;
  t.height = h;
  t.bits = bits;
  t.samples = samples;
  t.photometric = photometric;
  return t;
}

// The last two numbers of a case follow from its spec: 13 RGB pixels of 8 bits make 3 samples per
// pixel and 39 bytes, 10 grey pixels of 16 bits make 1 and 20. With separate planes a line holds
// one sample per pixel.
std::vector<ReadCase> ReadCases() {
  std::vector<ReadCase> cases;
  cases.push_back({"8-bit RGB", Spec(13, 9, 8, 3, PHOTOMETRIC_RGB), 8, false, 3, 39});
  TiffSpec lzw = Spec(13, 9, 8, 3, PHOTOMETRIC_RGB);
  lzw.compression = COMPRESSION_LZW;
  lzw.rowsPerStrip = 4;
  cases.push_back({"LZW RGB in strips of 4", lzw, 8, false, 3, 39});
  // The extra sample is delivered within the pixel, so 11 pixels take 11 * 4 = 44 bytes.
  TiffSpec alpha = Spec(11, 6, 8, 4, PHOTOMETRIC_RGB);
  alpha.extra = {EXTRASAMPLE_UNASSALPHA};
  cases.push_back({"RGB with an extra sample", alpha, 8, false, 4, 44});
  cases.push_back({"16-bit grey", Spec(10, 5, 16, 1, PHOTOMETRIC_MINISBLACK), 16, false, 1, 20});
  cases.push_back({"8-bit grey, black is zero, inverted", Spec(10, 5, 8, 1, PHOTOMETRIC_MINISBLACK), 8, true, 1, 10});
  cases.push_back({"8-bit grey, white is zero", Spec(10, 5, 8, 1, PHOTOMETRIC_MINISWHITE), 8, false, 1, 10});
  // 21 pixels do not fill whole bytes: a stored row takes 3 bytes with 3 bits to spare, and none
  // of those may appear as pixels.
  cases.push_back({"1-bit as 8", Spec(21, 5, 1, 1, PHOTOMETRIC_MINISBLACK), 8, true, 1, 21});
  cases.push_back({"4-bit grey as 8", Spec(7, 4, 4, 1, PHOTOMETRIC_MINISWHITE), 8, false, 1, 7});
  cases.push_back({"8-bit CMYK", Spec(9, 4, 8, 4, PHOTOMETRIC_SEPARATED), 8, false, 4, 36});
  // A 16-bit line read at 8 bits keeps its length, samples at its start.
  cases.push_back({"16-bit CMYK as 8", Spec(9, 4, 16, 4, PHOTOMETRIC_SEPARATED), 8, false, 4, 72});
  cases.push_back({"16-bit CMYK", Spec(9, 4, 16, 4, PHOTOMETRIC_SEPARATED), 16, false, 4, 72});
  TiffSpec planar = Spec(12, 5, 8, 3, PHOTOMETRIC_RGB);
  planar.planar = PLANARCONFIG_SEPARATE;
  cases.push_back({"planar RGB, a line per sample", planar, 8, false, 1, 12});
  TiffSpec planar16 = Spec(12, 5, 16, 4, PHOTOMETRIC_SEPARATED);
  planar16.planar = PLANARCONFIG_SEPARATE;
  planar16.compression = COMPRESSION_ADOBE_DEFLATE;
  cases.push_back({"planar 16-bit CMYK, deflate", planar16, 16, false, 1, 24});
  // Planes of compressed strips of several rows, each plane read in turn
  // as the lines of a row come plane after plane.
  TiffSpec planarLab = Spec(14, 19, 8, 3, PHOTOMETRIC_CIELAB);
  planarLab.planar = PLANARCONFIG_SEPARATE;
  planarLab.compression = COMPRESSION_LZW;
  planarLab.rowsPerStrip = 8;
  cases.push_back({"planar Lab, LZW in strips of 8", planarLab, 8, false, 1, 14});
  TiffSpec planarAlpha = Spec(14, 19, 16, 2, PHOTOMETRIC_MINISBLACK);
  planarAlpha.planar = PLANARCONFIG_SEPARATE;
  planarAlpha.compression = COMPRESSION_ADOBE_DEFLATE;
  // 19 rows in strips of 8 leave a last strip of 3 rows in each plane.
  planarAlpha.rowsPerStrip = 8;
  planarAlpha.extra = {EXTRASAMPLE_UNASSALPHA};
  cases.push_back({"planar 16-bit grey with alpha, deflate in strips of 8", planarAlpha, 16, true, 1, 28});
  // Neither side is a multiple of 16: the picture needs 3 by 3 tiles, the last column using 8
  // pixels and the last row of tiles 3 lines.
  TiffSpec tiled = Spec(40, 35, 8, 3, PHOTOMETRIC_RGB);
  tiled.tileWidth = 16;
  tiled.tileLength = 16;
  cases.push_back({"tiled RGB", tiled, 8, false, 3, 120});
  TiffSpec tiledPlanar = tiled;
  tiledPlanar.planar = PLANARCONFIG_SEPARATE;
  cases.push_back({"tiled planar RGB", tiledPlanar, 8, false, 1, 40});
  TiffSpec tiledBits = Spec(40, 20, 1, 1, PHOTOMETRIC_MINISWHITE);
  tiledBits.tileWidth = 16;
  tiledBits.tileLength = 16;
  cases.push_back({"tiled 1-bit", tiledBits, 8, false, 1, 40});
  TiffSpec palette = Spec(10, 6, 4, 1, PHOTOMETRIC_PALETTE);
  cases.push_back({"4-bit palette as RGB", palette, 8, false, 3, 30});
  return cases;
}

TEST_F(TIFFServices, LinesAsTheRequestAsks) {
  for (const ReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.name);
    const TiffSpec& t = c.spec;
    // Each case opens its picture over the previous one, without an end call in between.
    ASSERT_EQ(Info(PictureOf(t, std::string(c.name) + ".tif")), 0);
    const bool separate = t.planar == PLANARCONFIG_SEPARATE;
    const UInt32 totalLines = separate ? t.height * t.samples : t.height;
    std::vector<SInt32> counts;
    // The odd byte shows that a partial line is not delivered. The last read takes what is left: 9
    // lines come as 3, 3, 3 and 5 lines as 3, 2, which (5 - 1) % 3 + 1 = 2 gives.
    const auto lines = ReadAll(Request(t, c.outBits, SInt32(3 * c.lineLength + 1), c.invert), c.lineLength, &counts);
    // This has to stop the test, because the loops below index the lines up to totalLines.
    ASSERT_EQ(lines.size(), totalLines);
    // Three lines fit in each read.
    for (size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(counts[i], i + 1 < counts.size() ? 3 : SInt32((totalLines - 1) % 3 + 1));
    int wrong = 0;
    for (UInt32 l = 0; l < totalLines; ++l)
      for (UInt32 x = 0; x < t.width; ++x)
        for (UInt32 s = 0; s < c.samplesPerLine; ++s) {
          const UInt32 got = Delivered(lines[l].data(), UInt64(x) * c.samplesPerLine + s, c.outBits);
          const UInt32 want = Expected(t, c.outBits, c.invert, l, x, s);
          // At most four differences are printed per case; the count goes on so that the check
          // after the loops still sees them all.
          if (got != want && ++wrong < 5) ADD_FAILURE() << "line " << l << " x " << x << " sample " << s << ": " << got << " != " << want;
        }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(TIFFServices, ReadsWithoutResidualRoomDeliverOneLine) {
  const TiffSpec t = Spec(5, 4, 8, 3, PHOTOMETRIC_RGB);
  ASSERT_EQ(Info(PictureOf(t, "rgb.tif")), 0);
  std::vector<SInt32> counts;
  // A line is 5 pixels of 3 bytes, 15 in all.
  EXPECT_EQ(ReadAll(Request(t, 8, 0), 15, &counts).size(), 4u);
  EXPECT_EQ(counts, (std::vector<SInt32>{1, 1, 1, 1}));
  // Past the end: no line, and no error.
  s_tiffreadbuf record;
  std::memset(&record, 0, sizeof record);
  EXPECT_EQ(Proc<qzslot::tiff4_read>()(&record), 0);
  EXPECT_EQ(record.scanlines, 0);
  // A new begin starts again from the top.
  counts.clear();
  // There is room for 66 lines, but a read stops at the picture's 4.
  EXPECT_EQ(ReadAll(Request(t, 8, 1000), 15, &counts).size(), 4u);
  EXPECT_EQ(counts, (std::vector<SInt32>{4}));
}

TEST_F(TIFFServices, AReadWithoutMemoryCanBeRepeated) {
  const TiffSpec t = Spec(50, 4, 8, 3, PHOTOMETRIC_RGB);
  ASSERT_EQ(Info(PictureOf(t, "rgb.tif")), 0);
  s_tiffreadreq r = Request(t, 8, 4 * 150);
  ASSERT_EQ(Proc<qzslot::tiff3_readbegin>()(&r), 0);
  s_tiffreadbuf record;
  std::memset(&record, 0, sizeof record);
  // The read needs 4 lines of 150 bytes, so a limit of 100 makes its allocation fail.
  tbtest::FailAllocationsOver(100);
  EXPECT_EQ(Proc<qzslot::tiff4_read>()(&record), -108);
  EXPECT_EQ(record.scanlines, 0);
  tbtest::FailAllocationsOver(-1);
  ASSERT_EQ(Proc<qzslot::tiff4_read>()(&record), 0);
  EXPECT_EQ(record.firstline, 0);
  EXPECT_EQ(record.scanlines, 4);
  // Byte 149 is the last of the first line: pixel 49, sample 2, as 49 * 3 + 2 = 149.
  EXPECT_EQ(reinterpret_cast<const UInt8*>(*record.pixhndl)[149], SampleAt(t, 49, 0, 2));
}

TEST_F(TIFFServices, RequestsThatDoNotDescribeThePictureAreRefused) {
  const TiffSpec t = Spec(6, 3, 8, 3, PHOTOMETRIC_RGB);
  s_tiffreadreq good = Request(t, 8, 100);
  s_tiffreadbuf record;
  std::memset(&record, 0, sizeof record);
  // Calls out of order answer -1, while a request that does not fit the open picture answers -50.
  EXPECT_EQ(Proc<qzslot::tiff3_readbegin>()(&good), -1) << "nothing open";
  EXPECT_EQ(Proc<qzslot::tiff4_read>()(&record), -1) << "nothing open";
  ASSERT_EQ(Info(PictureOf(t, "rgb.tif")), 0);
  EXPECT_EQ(Proc<qzslot::tiff4_read>()(&record), -1) << "reading not begun";
  struct Case {
    const char* name;
    void (*change)(s_tiffreadreq&);
  };
  const Case cases[] = {
      {"width", [](s_tiffreadreq& r) { r.width += 1; }},
      {"height", [](s_tiffreadreq& r) { r.height = 0; }},
      {"samples", [](s_tiffreadreq& r) { r.samplesperpixel = 4; }},
      {"extra samples", [](s_tiffreadreq& r) { r.extrasamples = 1; }},
      {"12 bits", [](s_tiffreadreq& r) { r.bitspersample = 12; }},
  };
  for (const Case& c : cases) {
    // Each case changes a fresh copy, so a refusal can be put down to one field.
    s_tiffreadreq r = good;
    c.change(r);
    EXPECT_EQ(Proc<qzslot::tiff3_readbegin>()(&r), -50) << c.name;
    // A refused begin leaves no reading under way.
    EXPECT_EQ(Proc<qzslot::tiff4_read>()(&record), -1) << c.name;
  }
  EXPECT_EQ(Proc<qzslot::tiff3_readbegin>()(nullptr), -50);
  // The refusals did not close the picture: the unchanged request is still accepted without
  // another Info.
  EXPECT_EQ(Proc<qzslot::tiff3_readbegin>()(&good), 0);
}

TEST_F(TIFFServices, DamagedDataEndsInAReadError) {
  TiffSpec t = Spec(16, 12, 8, 3, PHOTOMETRIC_RGB);
  t.compression = COMPRESSION_ADOBE_DEFLATE;
  t.rowsPerStrip = 4;
  ASSERT_TRUE(WriteTiff(folder + "/damaged.tif", t));
  // Strip 1 holds rows 4 to 7, so rows 0 to 3 can still be decoded.
  ASSERT_TRUE(DamageStrip(folder + "/damaged.tif", 1));
  ASSERT_EQ(Info(PictureBox("damaged.tif")), 0);
  // A line is 16 * 3 = 48 bytes. Room for four lines makes each read match one strip, so the
  // damage falls wholly in the second read.
  s_tiffreadreq r = Request(t, 8, 4 * 48);
  ASSERT_EQ(Proc<qzslot::tiff3_readbegin>()(&r), 0);
  s_tiffreadbuf record;
  std::memset(&record, 0, sizeof record);
  ASSERT_EQ(Proc<qzslot::tiff4_read>()(&record), 0) << "the first strip is sound";
  EXPECT_EQ(record.scanlines, 4);
  // Clears the 4 left by the first read, so the 0 expected after the error is not mistaken for it.
  std::memset(&record, 0, sizeof record);
  EXPECT_EQ(Proc<qzslot::tiff4_read>()(&record), -36);
  EXPECT_EQ(record.scanlines, 0);
  EXPECT_EQ(Proc<qzslot::tiff4_read>()(&record), -36) << "the reading stays failed";
  EXPECT_TRUE(host->Trace().Contains("read failed at row 4"));
}

TEST_F(TIFFServices, PicturesWiderThanTheWholePictureReaderTakesAreServed) {
  // Lines come one read at a time: a side beyond what the host decodes
  // whole is fine, one beyond any sane picture is not.
  TiffSpec wide = Spec(33000, 3, 8, 4, PHOTOMETRIC_SEPARATED);
  // One row per strip lets a line be decoded without the others.
  wide.rowsPerStrip = 1;
  ASSERT_EQ(Info(PictureOf(wide, "wide.tif")), 0);
  const auto lines = ReadAll(Request(wide, 8, 0), 132000);
  ASSERT_EQ(lines.size(), 3u);
  // First, middle and last pixels of the last line, where a length or offset cut short would show.
  for (UInt32 x : {0u, 16383u, 32999u})
    for (UInt32 s = 0; s < 4; ++s) EXPECT_EQ(lines[2][x * 4 + s], SampleAt(wide, x, 2, s)) << x;
  // One pixel more than 2^20 across. At 1 bit per pixel the row is still just 131073 bytes.
  TiffSpec huge = Spec((1u << 20) + 1, 1, 1, 1, PHOTOMETRIC_MINISWHITE);
  EXPECT_EQ(Info(PictureOf(huge, "huge.tif")), 68);
}

TEST_F(TIFFServices, PictureInformationCarriesTheTIFFsColourModel) {
  struct Case {
    const char* name;
    TiffSpec spec;
    UInt8 imageKind;
    const char* model;
  };
  const Case cases[] = {
      {"cmyk", Spec(8, 8, 8, 4, PHOTOMETRIC_SEPARATED), 1, "ZCMK"},
      {"grey", Spec(8, 8, 8, 1, PHOTOMETRIC_MINISBLACK), 0, "ZGRY"},
      {"rgb", Spec(8, 8, 8, 3, PHOTOMETRIC_RGB), 2, "ZRGB"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteTiff(folder + "/" + c.name + ".tif", c.spec));
    const SInt32 box = PictureBox(std::string(c.name) + ".tif", c.imageKind);
    BOX record;
    std::memset(&record, 0, sizeof record);
    ASSERT_EQ(QZSlotProc<qzslot::qzbox4_read>(qzbox)(&record, box, 0), 1) << c.name;
    ASSERT_NE(record.info, nullptr) << c.name;
    // The colour model is the four characters at offset 32, so the handle must hold at least 36
    // bytes before they are read.
    ASSERT_GE(GetHandleSize(record.info), 36) << c.name;
    EXPECT_EQ(std::string(*record.info, 4), "TIFF") << c.name;
    EXPECT_EQ(std::string(*record.info + 32, 4), c.model) << c.name;
    // The picture's kind stays the model's.
    EXPECT_EQ(record.imagekind, c.imageKind) << c.name;
    // The read filled the record with a handle, so the record is given back through the matching
    // service before the next case.
    QZSlotProc<qzslot::qzbox2_dispose>(qzbox)(&record, 0);
  }
}

}  // namespace
