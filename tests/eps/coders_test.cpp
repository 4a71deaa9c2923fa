// PostScript data coders: ASCII85 decoding against hand-worked groups and
// Python's encoder, the hex writer's lines worked out by hand, the factory.
#include <random>

#include "EPSTestSupport.h"
#include "foundation/LHandleStream.h"

using namespace eps_test;

namespace {

std::string Decode(const std::string& text) {
  std::string out;
  DecodeAscii85(out, reinterpret_cast<const unsigned char*>(text.data()), SInt32(text.size()));
  return out;
}

std::string StreamText(LHandleStream& s) {
  std::string t(size_t(s.GetLength()), '\0');
  s.SetMarker(0, LStream::kFromStart);
  s.ReadData(t.data(), SInt32(t.size()));
  return t;
}

}  // namespace

TEST(ASCII85, GroupRules) {
  EXPECT_EQ(Decode("9jqo^F*2M7/c~>"), "Man sure.");
  EXPECT_EQ(Decode("z"), std::string(4, '\0'));
  EXPECT_EQ(Decode("9jq\no^ F*2\tM7/c~>"), "Man sure.");  // white space changes nothing
  EXPECT_EQ(Decode("9jqo^F*2M7/c"), "Man sure");          // no "~": the last group unfinished is dropped
  EXPECT_EQ(Decode("9jqo^F*2M7/~>"), "Man sure");          // a single final digit gives nothing
  EXPECT_EQ(Decode("/c~>"), ".");
  EXPECT_EQ(Decode("9~>"), "");                           // a single digit gives nothing
  EXPECT_EQ(Decode("9jqo^zF*2M7"), std::string("Man \0\0\0\0sure", 12));  // "z" at a group start
  EXPECT_EQ(Decode("9jqo^F*z2M7"), "Man ");               // "z" inside a group ends the data
  EXPECT_EQ(Decode("zz!!!!!~>"), std::string(12, '\0'));
}

TEST(ASCII85, PythonsEncodingDecodesToTheData) {
  TempDir dir;
  std::mt19937 random(7);
  for (const size_t n : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(4), size_t(5), size_t(1000), size_t(4096)}) {
    std::vector<unsigned char> data(n);
    for (auto& b : data) b = static_cast<unsigned char>(random() % 5 == 0 ? 0 : random());
    const std::string text = PythonA85(data, dir.File(""));
    KELVANE_REQUIRE_TOOL(!text.empty() || n == 0, "python3 (base64.a85encode)");
    EXPECT_EQ(Bytes(Decode(text)), data) << n;
  }
}

TEST(HexWriter, LinesOfSixtyFourDigits) {
  LHandleStream out(LStream::kBigEndian);
  IPSDataWriter* writer = CreateEncoder(kHexEncoding, &out, kImageModeRGBColor, false);
  ASSERT_NE(writer, nullptr);
  std::string first(40, '\0');
  for (int i = 0; i < 40; ++i) first[size_t(i)] = char(i == 0 ? 0x0A : i == 1 ? 0xF5 : i);
  writer->WriteData(first.data(), 40);
  std::string expected = "0AF5";
  for (int i = 2; i < 32; ++i) {
    static const char* d = "0123456789ABCDEF";
    expected += d[i >> 4];
    expected += d[i & 15];
  }
  expected += "\n";
  expected += "2021222324252627";
  EXPECT_EQ(StreamText(out), expected);
  EXPECT_EQ(writer->BytesWritten(), 80u);
  const std::string second(24, '\x11');
  writer->WriteData(second.data(), 24);
  EXPECT_EQ(StreamText(out), expected + std::string(48, '1') + "\n");
  EXPECT_EQ(writer->BytesWritten(), 128u);
  EXPECT_EQ(static_cast<CPSDataWriter*>(writer)->TotalWritten(), 130u);
  writer->Release();
}

TEST(DataWriters, FactoryAndPlaceholders) {
  LHandleStream out(LStream::kBigEndian);
  EXPECT_EQ(CreateEncoder(TDataEncoding(3), &out, kImageModeRGBColor, false), nullptr);
  EXPECT_EQ(CreateEncoder(kASCII85Encoding, &out, kImageModeRGBColor, false), nullptr);
  IPSDataWriter* binary = CreateEncoder(kBinaryEncoding, &out, kImageModeRGBColor, false);
  binary->WriteData("\x00\x01\xFF", 3);
  EXPECT_EQ(StreamText(out), std::string("\x00\x01\xFF", 3));
  EXPECT_EQ(binary->BytesWritten(), 3u);
  binary->Release();
  for (const TDataEncoding e : {kASCII85JPEGEncoding, kJPEGEncoding}) {
    LHandleStream none(LStream::kBigEndian);
    IPSDataWriter* w = CreateEncoder(e, &none, kImageModeRGBColor, false);
    ASSERT_NE(w, nullptr);
    w->WriteData("abc", 3);
    EXPECT_EQ(none.GetLength(), 0);
    EXPECT_EQ(w->BytesWritten(), 0u);
    w->Release();
  }
}
