// Resource files of the classic format built byte by byte here: read by the
// Resource Manager stand-in and by the format module, written back
// unchanged, and corrupt ones refused cleanly.

#include <random>

#include "ResourceTestSupport.h"
#include "toolbox/ResourceFormat.h"

using namespace restest;

namespace {

// 'TEXT' 128 (purgeable) "Hello", 'TEXT' 129 named "Second" 01 02 03, and
// 'STR#' 300 holding "A" and "BC", spelt out byte by byte.
std::vector<UInt8> HandBuiltFile() {
  std::vector<UInt8> f = {
      0x00, 0x00, 0x01, 0x00,  // data at 256
      0x00, 0x00, 0x01, 0x1B,  // map at 256 + 27
      0x00, 0x00, 0x00, 0x1B,  // 27 bytes of data
      0x00, 0x00, 0x00, 0x59,  // 89 bytes of map
  };
  f.resize(256, 0);
  const UInt8 data[] = {
      0, 0, 0, 5, 'H', 'e', 'l', 'l', 'o',          // 'TEXT' 128 at 0
      0, 0, 0, 3, 1, 2, 3,                          // 'TEXT' 129 at 9
      0, 0, 0, 7, 0, 2, 1, 'A', 2, 'B', 'C',        // 'STR#' 300 at 16
  };
  f.insert(f.end(), std::begin(data), std::end(data));
  const UInt8 map[] = {
      0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x1B,  // copy of the header
      0x00, 0x00, 0x00, 0x1B, 0x00, 0x00, 0x00, 0x59,
      0, 0, 0, 0, 0, 0,        // reserved
      0, 0,                    // file attributes
      0, 28,                   // type list at 28
      0, 82,                   // name list at 82
      0, 1,                    // two types
      'T', 'E', 'X', 'T', 0, 1, 0, 18,   // two resources, references at 18
      'S', 'T', 'R', '#', 0, 0, 0, 42,   // one resource, references at 42
      0x00, 0x80, 0xFF, 0xFF, 0x20, 0, 0, 0, 0, 0, 0, 0,    // 128, no name, purgeable, data 0
      0x00, 0x81, 0x00, 0x00, 0x00, 0, 0, 9, 0, 0, 0, 0,    // 129, name 0, data 9
      0x01, 0x2C, 0xFF, 0xFF, 0x00, 0, 0, 16, 0, 0, 0, 0,   // 300, no name, data 16
      6, 'S', 'e', 'c', 'o', 'n', 'd',
  };
  f.insert(f.end(), std::begin(map), std::end(map));
  return f;
}

class FormatTest : public ResourceTest {};

TEST_F(FormatTest, HandBuiltFileMatchesTheBuilder) {
  // The builder of the other tests lays files out exactly like this one.
  EXPECT_EQ(HandBuiltFile(), BuildClassic({{ResType('TEXT'), {{128, "", 0x20, Bytes("Hello")},
                                                         {129, "Second", 0, {1, 2, 3}}}},
                                           {ResType('STR#'), {{300, "", 0, {0, 2, 1, 'A', 2, 'B', 'C'}}}}}));
}

TEST_F(FormatTest, ResourceManagerReadsAHandBuiltFile) {
  WriteAll(Path("hand.rsrc"), HandBuiltFile());
  const ResFileRefNum ref = Open("hand.rsrc", fsRdPerm);
  ASSERT_NE(ref, kResFileNotOpened) << ResError();
  EXPECT_EQ(CurResFile(), ref);

  ASSERT_EQ(Count1Types(), 2);
  ResType type = 0;
  Get1IndType(&type, 1);
  EXPECT_EQ(type, ResType('TEXT'));
  Get1IndType(&type, 2);
  EXPECT_EQ(type, ResType('STR#'));
  EXPECT_EQ(Count1Resources(ResType('TEXT')), 2);
  EXPECT_EQ(Count1Resources(ResType('STR#')), 1);

  Handle hello = Get1Resource(ResType('TEXT'), 128);
  ASSERT_NE(hello, nullptr);
  EXPECT_EQ(HandleBytes(hello), Bytes("Hello"));
  EXPECT_EQ(GetResAttrs(hello), resPurgeable);
  EXPECT_NE(HGetState(hello) & kHandlePurgeableMask, 0);

  Handle second = Get1IndResource(ResType('TEXT'), 2);
  ASSERT_NE(second, nullptr);
  ResID id = 0;
  ResType t = 0;
  Str255 name;
  GetResInfo(second, &id, &t, name);
  EXPECT_EQ(id, 129);
  EXPECT_EQ(t, ResType('TEXT'));
  EXPECT_EQ(FromP(name), "Second");
  EXPECT_EQ(HandleBytes(second), (std::vector<UInt8>{1, 2, 3}));
  EXPECT_EQ(Get1NamedResource(ResType('TEXT'), PStr("second")), second);

  Str255 s;
  GetIndString(s, 300, 2);
  EXPECT_EQ(FromP(s), "BC");
}

TEST_F(FormatTest, FileWrittenBackUnchangedIsByteIdentical) {
  const std::vector<UInt8> original = HandBuiltFile();
  WriteAll(Path("hand.rsrc"), original);
  const ResFileRefNum ref = Open("hand.rsrc");
  ASSERT_NE(ref, kResFileNotOpened) << ResError();
  // Marking a resource changed without changing it makes the manager lay
  // the whole file out again.
  Handle h = Get1Resource(ResType('TEXT'), 129);
  ChangedResource(h);
  ASSERT_EQ(ResError(), noErr);
  UpdateResFile(ref);
  ASSERT_EQ(ResError(), noErr);
  EXPECT_EQ(ReadAll(Path("hand.rsrc")), original);
  Close(ref);
  EXPECT_EQ(ReadAll(Path("hand.rsrc")), original);
}

TEST_F(FormatTest, FormatModuleRoundTripsAndKeepsReservedBytes) {
  std::vector<UInt8> file = HandBuiltFile();
  // Reserved bytes after the header, in the map and in a reference are kept.
  file[100] = 0xAB;
  file[256 + 27 + 16] = 0x12;                // map: next-map field
  file[256 + 27 + 28 + 18 + 12 + 8] = 0x77;  // reserved bytes of 'TEXT' 129
  resfmt::Image image;
  ASSERT_EQ(resfmt::Parse(file.data(), file.size(), &image), noErr);
  ASSERT_EQ(image.types.size(), 2u);
  EXPECT_EQ(image.types[0].resources[1].reserved, 0x77000000u);
  std::vector<UInt8> out;
  ASSERT_EQ(resfmt::Serialize(image, &out), noErr);
  EXPECT_EQ(out, file);
}

TEST_F(FormatTest, EmptyFileHasTheClassicLayout) {
  const std::vector<UInt8> empty = resfmt::EmptyFile();
  std::vector<UInt8> expected = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 30};
  expected.resize(256, 0);
  const UInt8 map[] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 30,
                       0, 0, 0, 0, 0, 0, 0, 0, 0, 28, 0, 30, 0xFF, 0xFF};
  expected.insert(expected.end(), std::begin(map), std::end(map));
  EXPECT_EQ(empty, expected);
  EXPECT_EQ(empty.size(), 286u);
}

// ---------------------------------------------------------------------------
// Corrupt files.

struct Corruption {
  const char* what;
  void (*damage)(std::vector<UInt8>&);
  OSErr expected;
};

void Put32(std::vector<UInt8>& f, size_t at, UInt32 v) {
  for (int i = 0; i < 4; ++i) f[at + size_t(i)] = UInt8(v >> (24 - 8 * i));
}
void Put16(std::vector<UInt8>& f, size_t at, UInt16 v) {
  f[at] = UInt8(v >> 8);
  f[at + 1] = UInt8(v);
}
constexpr size_t kMap = 256 + 27;
constexpr size_t kTypeList = kMap + 28;
constexpr size_t kRefs = kTypeList + 18;  // first reference of 'TEXT'

const Corruption kCorruptions[] = {
    {"empty file", [](std::vector<UInt8>& f) { f.clear(); }, eofErr},
    {"shorter than a header", [](std::vector<UInt8>& f) { f.resize(10); }, eofErr},
    {"map cut short", [](std::vector<UInt8>& f) { f.pop_back(); }, mapReadErr},
    {"data offset beyond the file", [](std::vector<UInt8>& f) { Put32(f, 0, 0x10000); }, mapReadErr},
    {"data offset inside the header", [](std::vector<UInt8>& f) { Put32(f, 0, 8); }, mapReadErr},
    {"data length beyond the file", [](std::vector<UInt8>& f) { Put32(f, 8, 0x7FFFFFF0); }, mapReadErr},
    {"data offset and length wrap around",
     [](std::vector<UInt8>& f) {
       Put32(f, 0, 0xFFFFFF00);
       Put32(f, 8, 0x200);
     },
     mapReadErr},
    {"map offset beyond the file", [](std::vector<UInt8>& f) { Put32(f, 4, 0xFFFFFFF0); }, mapReadErr},
    {"map too short for its fields", [](std::vector<UInt8>& f) { Put32(f, 12, 20); }, mapReadErr},
    {"type list beyond the map", [](std::vector<UInt8>& f) { Put16(f, kMap + 24, 0xFFF0); }, mapReadErr},
    {"name list beyond the map", [](std::vector<UInt8>& f) { Put16(f, kMap + 26, 0x1000); }, mapReadErr},
    {"too many types", [](std::vector<UInt8>& f) { Put16(f, kTypeList, 0x0100); }, mapReadErr},
    {"negative type count", [](std::vector<UInt8>& f) { Put16(f, kTypeList, 0xFFFE); }, mapReadErr},
    {"too many resources", [](std::vector<UInt8>& f) { Put16(f, kTypeList + 2 + 4, 0x7000); }, mapReadErr},
    {"negative resource count", [](std::vector<UInt8>& f) { Put16(f, kTypeList + 2 + 4, 0x8000); }, mapReadErr},
    {"reference list beyond the map", [](std::vector<UInt8>& f) { Put16(f, kTypeList + 2 + 6, 0x4000); }, mapReadErr},
    {"name beyond the name list", [](std::vector<UInt8>& f) { Put16(f, kRefs + 12 + 2, 0x0200); }, mapReadErr},
    {"name longer than the map", [](std::vector<UInt8>& f) { f[f.size() - 7] = 200; }, mapReadErr},
    {"data block beyond the data", [](std::vector<UInt8>& f) { f[kRefs + 6] = 0x10; }, mapReadErr},
    {"data block longer than the data", [](std::vector<UInt8>& f) { Put32(f, 256, 0xFFFFFFFF); }, mapReadErr},
    {"data block one byte too long", [](std::vector<UInt8>& f) { Put32(f, 256 + 16, 8); }, mapReadErr},
};

TEST_F(FormatTest, CorruptFilesAreRefusedCleanly) {
  const ResFileRefNum before = CurResFile();
  for (const Corruption& c : kCorruptions) {
    SCOPED_TRACE(c.what);
    std::vector<UInt8> file = HandBuiltFile();
    c.damage(file);
    resfmt::Image image;
    EXPECT_EQ(resfmt::Parse(file.data(), file.size(), &image), c.expected);

    WriteAll(Path("bad.rsrc"), file);
    const int open = OpenFileCount();
    EXPECT_EQ(Open("bad.rsrc", fsRdPerm), kResFileNotOpened);
    EXPECT_EQ(ResError(), c.expected);
    EXPECT_EQ(CurResFile(), before);
    EXPECT_EQ(OpenFileCount(), open) << "the refused file stayed open";
    // Nothing of the file was taken in.
    EXPECT_EQ(Get1Resource(ResType('TEXT'), 128), nullptr);
  }
}

TEST_F(FormatTest, EveryShortenedFileIsRefused) {
  const std::vector<UInt8> file = HandBuiltFile();
  for (size_t n = 0; n < file.size(); ++n) {
    resfmt::Image image;
    const OSErr err = resfmt::Parse(file.data(), n, &image);
    EXPECT_TRUE(err == eofErr || err == mapReadErr) << "length " << n << " gave " << err;
  }
}

// Random damage must never make the reader read outside the file (the
// sanitizers watch); whatever it accepts must be writable again and read
// back the same.
TEST_F(FormatTest, RandomDamageIsReadSafely) {
  const std::vector<UInt8> file = HandBuiltFile();
  std::mt19937 random(20240517);
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<UInt8> damaged = file;
    const int flips = 1 + int(random() % 4);
    for (int i = 0; i < flips; ++i) damaged[random() % damaged.size()] = UInt8(random());
    // Copy into a buffer of exactly its size so that any overread is caught.
    std::vector<UInt8> exact(damaged);
    resfmt::Image image;
    if (resfmt::Parse(exact.data(), exact.size(), &image) != noErr) continue;
    ++accepted;
    std::vector<UInt8> out;
    if (resfmt::Serialize(image, &out) != noErr) continue;
    resfmt::Image again;
    ASSERT_EQ(resfmt::Parse(out.data(), out.size(), &again), noErr);
    ASSERT_EQ(again.types.size(), image.types.size());
    for (size_t t = 0; t < image.types.size(); ++t) {
      ASSERT_EQ(again.types[t].resources.size(), image.types[t].resources.size());
      for (size_t r = 0; r < image.types[t].resources.size(); ++r) {
        const resfmt::Resource& a = image.types[t].resources[r];
        const resfmt::Resource& b = again.types[t].resources[r];
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.name, b.name);
        ASSERT_EQ(a.size, b.size);
        EXPECT_EQ(0, std::memcmp(a.data, b.data, a.size));
      }
    }
  }
  EXPECT_GT(accepted, 0);
}

TEST_F(FormatTest, TwoReferencesMayShareData) {
  // Two references to one data block are legal: both read the same bytes.
  std::vector<UInt8> file = HandBuiltFile();
  file[kRefs + 12 + 7] = 0;  // 'TEXT' 129 now points at the data of 128
  WriteAll(Path("shared.rsrc"), file);
  ASSERT_NE(Open("shared.rsrc", fsRdPerm), kResFileNotOpened);
  EXPECT_EQ(HandleBytes(Get1Resource(ResType('TEXT'), 129)), Bytes("Hello"));
  EXPECT_EQ(HandleBytes(Get1Resource(ResType('TEXT'), 128)), Bytes("Hello"));
}

}  // namespace
