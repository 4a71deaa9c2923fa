// The Photoshop image-resource map and block, and the layered TIFF's tag
// 37724 envelope, each read back by our reader and by tiffdump.
#include <memory>

#include "ImageFileTestSupport.h"
#include "foundation/MemoryServices.h"
#include "photoshop/CPS6TIFFImageFile.h"

using namespace imagefiles_test;

namespace {

// The copy has no terminating null, so each caller passes the length separately. The tests hand
// the block to NewResource and do not free it themselves.
char* Data(const std::string& text) {
  char* p = reinterpret_cast<char*>(mem::alloc(SInt32(text.size())));
  std::memcpy(p, text.data(), text.size());
  return p;
}

// The resource block is read big-endian even though the TIFF around it is little-endian, so both
// readers are needed. Each byte is widened before its shift, which keeps a top byte of 0x80 or
// more out of the sign bit of an int.
UInt32 BE32(const unsigned char* p) { return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3]; }
UInt32 LE32(const unsigned char* p) { return (UInt32(p[3]) << 24) | (UInt32(p[2]) << 16) | (UInt32(p[1]) << 8) | p[0]; }
UInt16 LE16(const unsigned char* p) { return UInt16(p[0] | (p[1] << 8)); }

// The entry of a tag in a little-endian file: {type, count, value}.
bool FindEntry(const std::vector<unsigned char>& f, UInt16 tag, UInt32 out[3]) {
  // Bytes 4 to 7 of the header hold the offset of the first directory, the only one searched here.
  const UInt32 ifd = LE32(&f[4]);
  const UInt16 n = LE16(&f[ifd]);
  for (UInt16 i = 0; i < n; ++i) {
    // Two bytes of entry count come first, then 12 bytes per entry: entry 3 starts at ifd + 38.
    const unsigned char* e = &f[ifd + 2 + size_t(i) * 12];
    if (LE16(e) == tag) {
      out[0] = LE16(e + 2);
      out[1] = LE32(e + 4);
      // This field holds the value itself when it fits in four bytes, otherwise the file offset of
      // the data. Callers must know which case applies to their tag.
      out[2] = LE32(e + 8);
      return true;
    }
  }
  // out is left unset here, so callers must assert the result before reading it.
  return false;
}

}  // namespace

TEST(Resources, BlockInIdOrderPaddedAndSized) {
  TempDir dir;
  const std::string path = dir.File("res.tif");
  SourceEngine source(Describe(kImageModeGrayScale, 8, 4, 1, 8, false));
  {
    CTIFFImageFile file(TempDir::Spec(path));
    file.NewResource(2000, "Path 1", 5, Data("abcde"), true);
    file.NewResource(1039, "", 4, Data("wxyz"), true);
    file.NewResource(1005, "ab", 3, Data("123"), true);
    EXPECT_EQ(file.GetPathResourceCount(), 1);
    // Names: 1 + 6 + 1 (even length gets a pad byte), 2 (empty), 1 + 2 + 1.
    // Data: 5 + 1, 4, 3 + 1.  Each record has 4 + 2 + 4 more.
    const SInt32 expected = (10 + 8 + 6) + (10 + 2 + 4) + (10 + 4 + 4);
    // The three records take 24 + 16 + 18 = 58 bytes, the same figure the tag's count must show
    // below.
    EXPECT_EQ(file.CalcSizeOfResources(), expected);
    file.Create(source);
    file.Close();
  }
  const auto f = ReadAll(path);
  UInt32 e[3];
  ASSERT_TRUE(FindEntry(f, 34377, e));
  EXPECT_EQ(e[0], 1u);
  EXPECT_EQ(e[1], 58u);
  const unsigned char* b = &f[e[2]];
  // 1005 first, then 1039, then 2000, whatever the order of the calls.
  EXPECT_EQ(BE32(b), 0x3842494Du);
  EXPECT_EQ((b[4] << 8) | b[5], 1005);
  // The name's length byte leaves out the pad: "ab" takes 1 + 2 + 1 bytes, so the data size
  // follows at offset 10.
  EXPECT_EQ(b[6], 2);
  EXPECT_EQ(0, std::memcmp(b + 7, "ab", 2));
  EXPECT_EQ(b[9], 0);
  EXPECT_EQ(BE32(b + 10), 3u);
  EXPECT_EQ(0, std::memcmp(b + 14, "123\0", 4));
  b += 18;
  EXPECT_EQ((b[4] << 8) | b[5], 1039);
  EXPECT_EQ(b[6], 0);
  EXPECT_EQ(b[7], 0);
  EXPECT_EQ(BE32(b + 8), 4u);
  b += 16;
  EXPECT_EQ((b[4] << 8) | b[5], 2000);
  EXPECT_EQ(b[6], 6);
  EXPECT_EQ(0, std::memcmp(b + 7, "Path 1\0", 7));
  // The stored size is the unpadded 5, while the sixth byte compared below is the pad.
  EXPECT_EQ(BE32(b + 14), 5u);
  EXPECT_EQ(0, std::memcmp(b + 18, "abcde\0", 6));

  // Read back: the same resources.
  CTIFFImageFile reader(TempDir::Spec(path));
  reader.Open();
  std::string name;
  EXPECT_TRUE(reader.GetResourceName(2000, name));
  EXPECT_EQ(name, "Path 1");
  SInt32 length = 0;
  char* data = reader.GetResource(1039, length);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(0, std::memcmp(data, "wxyz", 4));
  mem::free(data);
  EXPECT_EQ(reader.GetPathResourceCount(), 1);
}

TEST(Resources, ReplaceKeepAndPathCounting) {
  // Only the resource map is exercised, so no stream is needed.
  CTIFFImageFile file(static_cast<LStream*>(nullptr));
  file.NewResource(1005, "a", 1, Data("x"), true);
  file.NewResource(1005, "b", 1, Data("y"), false);  // kept: old data stays
  SInt32 length = 0;
  char* d = file.GetResource(1005, length);
  EXPECT_EQ(d[0], 'x');
  mem::free(d);
  file.NewResource(1005, "c", 1, Data("z"), true);
  d = file.GetResource(1005, length);
  EXPECT_EQ(d[0], 'z');
  mem::free(d);
  // The ids straddle both ends of the path range: a count of 2 fits 2000 and 2998 being inside,
  // 1999 and 2999 outside. Resource 1005 adds nothing.
  for (SInt16 id : {1999, 2000, 2998, 2999}) file.NewResource(id, "", 1, Data("p"), true);
  EXPECT_EQ(file.GetPathResourceCount(), 2);
  EXPECT_EQ(file.GetResource(1234, length), nullptr);
  EXPECT_EQ(length, 0);
  // The stale text shows that a failed lookup clears the caller's string.
  std::string name = "stale";
  EXPECT_FALSE(file.GetResourceName(1234, name));
  EXPECT_TRUE(name.empty());
}

namespace {

// A layer engine whose export writes n known bytes.
class KnownLayers : public IPhotoshopLayerSource {
public:
  KnownLayers(SInt32 n, SInt16 layers) : mSource(Describe(kImageModeRGBColor, 12, 6, 3, 8, true)), mN(n), mLayers(layers) {}
  const CPixelEngine& GetComposite() const override { return mSource; }
  SInt16 GetLayerCount() const override { return mLayers; }
  SInt32 ExportLayersToPhotoShop(LStream& out, TPhotoShopExportVersion, bool) override {
    for (SInt32 i = 0; i < mN; ++i) out << UInt8(0xA0 + i);
    // The result is the number of bytes written, without the layer count or any padding.
    return mN;
  }
  void WritePSResources(CImageFile& file, bool, UInt32 mask) override {
    seenMask = mask;
    file.NewResource(1005, "", 4, Data("resn"), true);
  }
  UInt32 seenMask = 0;

private:
  SourceEngine mSource;
  SInt32 mN;
  SInt16 mLayers;
};

}  // namespace

TEST(LayeredTIFF, EnvelopeOfTheLayerBlock) {
  // These sizes produce every possible pad from 0 to 3: n = 2 needs none, 1 needs one byte, 0
  // needs two and 3 needs three.
  for (SInt32 n : {0, 1, 2, 3, 6, 17}) {
    SCOPED_TRACE(n);
    TempDir dir;
    const std::string path = dir.File("layers.tif");
    KnownLayers layers(n, 3);
    {
      CPS6TIFFImageFile file(TempDir::Spec(path), &layers);
      file.Create(layers.GetComposite());
      file.Close();
    }
    // The mask has every bit set except bits 4 and 8.
    EXPECT_EQ(layers.seenMask, 0xFFFFFEEFu);
    const auto f = ReadAll(path);
    UInt32 e[3];
    ASSERT_TRUE(FindEntry(f, 37724, e));
    EXPECT_EQ(e[0], 7u);
    const UInt32 pad = UInt32((4 - (n + 14) % 4) % 4);
    // For n = 3 the pad is 3 and the sum is 36 + 14 + 3 + 3 + 28 + 12 + 4 = 100. The tag counts
    // 96, since the last four bytes lie outside it.
    const UInt32 blockSize = 36 + 14 + UInt32(n) + pad + 28 + 12 + 4;
    EXPECT_EQ(e[1], blockSize - 4);
    const unsigned char* b = &f[e[2]];
    EXPECT_EQ(0, std::memcmp(b, "Adobe Photoshop Document Data Block\0", 36));
    b += 36;
    // A little-endian file holds the codes byte-reversed.
    EXPECT_EQ(0, std::memcmp(b, "MIB8ryaL", 8));
    // The length covers the two-byte layer count and the n bytes, but not the pad.
    EXPECT_EQ(LE32(b + 8), UInt32(n + 2));
    EXPECT_EQ(LE16(b + 12), 3);
    for (SInt32 i = 0; i < n; ++i) ASSERT_EQ(b[14 + i], 0xA0 + i);
    for (UInt32 i = 0; i < pad; ++i) ASSERT_EQ(b[14 + UInt32(n) + i], 0);
    b += 14 + n + pad;
    EXPECT_EQ(0, std::memcmp(b, "MIB8ksML", 8));
    // The length says 14, yet 16 bytes follow because the data is padded to a multiple of four.
    EXPECT_EQ(LE32(b + 8), 14u);
    const unsigned char mask[16] = {0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 50, 0, 0, 0, 0, 0x80, 0, 0};
    EXPECT_EQ(0, std::memcmp(b + 12, mask, 16));
    b += 28;
    // A zero length ends the last record; the other four zeros are those the tag does not count.
    EXPECT_EQ(0, std::memcmp(b, "MIB8ttaP\0\0\0\0\0\0\0\0", 16));
    // The strip follows the block.
    UInt32 so[3];
    ASSERT_TRUE(FindEntry(f, 273, so));
    // This holds for a single strip, whose offset is stored in the entry itself.
    EXPECT_EQ(so[2], e[2] + blockSize);

    // The n bytes stand in for three layer records and are no records: the
    // reader refuses them and opens the file as a flat TIFF.
    CTIFFImageFile reader(TempDir::Spec(path));
    reader.Open();
    EXPECT_FALSE(reader.SupportsMultipleLayers());
    EXPECT_EQ(reader.GetLayerCount(), 0);
    EXPECT_TRUE(reader.ResourceExists(1005));
    if (HaveTool("tiffdump")) {
      std::string out;
      ASSERT_EQ(RunTool({"tiffdump", path}, &out), 0);
      // The closing "<" makes the match exact, so 96 cannot pass for 960.
      const std::string want = "37724 (0x935c) UNDEFINED (7) " + std::to_string(blockSize - 4) + "<";
      EXPECT_NE(out.find(want), std::string::npos) << out;
    }
  }
}

TEST(LayeredTIFF, NoEngineWritesNothing) {
  TempDir dir;
  const std::string path = dir.File("none.tif");
  SourceEngine source(Describe(kImageModeRGBColor, 4, 4, 3, 8, true));
  CPS6TIFFImageFile file(TempDir::Spec(path), nullptr);
  file.Create(source);
  // Create returns without an exception, and no file may exist at the path afterwards.
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
}
