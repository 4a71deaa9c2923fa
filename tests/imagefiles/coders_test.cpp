// The strip coders: LZW both ways against libtiff, horizontal differencing,
// PackBits, and the inflate stream.
#include <zlib.h>

#include "ImageFileTestSupport.h"
#include "foundation/LDataStream.h"
#include "imagefiles/Inflater.h"
#include "photoshop/CTIFFImageFile.h"

using namespace imagefiles_test;

namespace {

// Bytes whose strings grow slowly, so the code table fills through every
// width and, for long inputs, reaches its reset.
std::vector<unsigned char> Varied(size_t n, UInt32 seed) {
  std::vector<unsigned char> v(n);
  UInt32 s = seed;
  for (size_t i = 0; i < n; ++i) {
    s = s * 1103515245u + 12345u;
    v[i] = static_cast<unsigned char>((s >> 16) % 7 + (i / 97) % 3);
  }
  return v;
}

std::vector<unsigned char> Encode(const std::vector<unsigned char>& in) {
  CTIFFImageFile coder(static_cast<LStream*>(nullptr));
  std::vector<unsigned char> out;
  coder.ResetLZWWriter();
  // Fed in uneven pieces, as bands of rows arrive.
  size_t at = 0, piece = 1;
  while (at < in.size()) {
    const size_t n = std::min(piece, in.size() - at);
    coder.LZWCompress(in.data() + at, SInt32(n), out);
    at += n;
    piece = piece * 3 + 1;
  }
  coder.FlushLZW(out);
  return out;
}

// libtiff's own reading of one strip of raw bytes as an 8-bit grey image of
// one row.
std::vector<unsigned char> LibtiffDecodeStrip(const std::vector<unsigned char>& codes, size_t length,
                                              UInt16 compression) {
  TempDir dir;
  const std::string path = dir.File("strip.tif");
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, UInt32(length));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
  TIFFWriteRawStrip(t, 0, const_cast<unsigned char*>(codes.data()), tmsize_t(codes.size()));
  TIFFClose(t);
  std::vector<unsigned char> out(length);
  t = TIFFOpen(path.c_str(), "r");
  if (!t) return {};
  const tmsize_t got = TIFFReadEncodedStrip(t, 0, out.data(), tmsize_t(length));
  TIFFClose(t);
  if (got != tmsize_t(length)) out.clear();
  return out;
}

// libtiff's LZW coding of bytes, taken raw from its strip.
std::vector<unsigned char> LibtiffEncode(const std::vector<unsigned char>& in) {
  TempDir dir;
  const std::string path = dir.File("enc.tif");
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, UInt32(in.size()));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
  TIFFWriteEncodedStrip(t, 0, const_cast<unsigned char*>(in.data()), tmsize_t(in.size()));
  TIFFClose(t);
  t = TIFFOpen(path.c_str(), "r");
  const tmsize_t size = tmsize_t(TIFFStripSize(t)) * 2 + 64;
  std::vector<unsigned char> raw(static_cast<size_t>(size));
  const tmsize_t got = TIFFReadRawStrip(t, 0, raw.data(), size);
  TIFFClose(t);
  raw.resize(got > 0 ? size_t(got) : 0);
  return raw;
}

}  // namespace

TEST(LZW, BothWaysWithLibtiffAcrossWidthsAndTheReset) {
  // 300 bytes stay at 9 bits; 3000 reach 10 and 11; 40000 pass the reset at
  // 4094 codes several times.
  for (size_t n : {size_t(1), size_t(300), size_t(1500), size_t(3000), size_t(9000), size_t(40000)}) {
    SCOPED_TRACE(n);
    const auto in = Varied(n, UInt32(n));
    const auto ours = Encode(in);
    EXPECT_EQ(LibtiffDecodeStrip(ours, n, COMPRESSION_LZW), in);
    const auto theirs = LibtiffEncode(in);
    ASSERT_FALSE(theirs.empty());
    std::vector<unsigned char> back(n);
    EXPECT_EQ(CTIFFImageFile::LZWDecode(theirs.data(), SInt64(theirs.size()), back.data(), SInt64(n)), SInt64(n));
    EXPECT_EQ(back, in);
  }
}

TEST(LZW, LongStringsCutAtTheBufferAndNothingStrayPastTheData) {
  // Long runs make strings of hundreds of bytes, copied in wide pieces.
  // libtiff codes the bytes; every decoding below is checked against them.
  std::vector<unsigned char> in;
  for (size_t run = 0; in.size() < 60000; ++run) in.insert(in.end(), 700 + 53 * (run % 9), UInt8(1 + run % 5));
  const auto codes = LibtiffEncode(in);
  ASSERT_FALSE(codes.empty());
  // Buffers of exactly the size given, so a copy past the end would be
  // caught: whole, and cut within and near the end of strings.
  for (size_t m : {size_t(1), size_t(15), size_t(16), size_t(17), size_t(699), size_t(4111), size_t(30001),
                   in.size() - 1, in.size()}) {
    SCOPED_TRACE(m);
    std::vector<unsigned char> back(m);
    ASSERT_EQ(CTIFFImageFile::LZWDecode(codes.data(), SInt64(codes.size()), back.data(), SInt64(m)), SInt64(m));
    EXPECT_TRUE(std::equal(back.begin(), back.end(), in.begin()));
  }
  // Room past the data: the bytes after it hold no pieces of strings (the
  // data never holds 0 or 0xEE).
  for (size_t extra : {size_t(1), size_t(16), size_t(100), size_t(5000)}) {
    SCOPED_TRACE(extra);
    std::vector<unsigned char> back(in.size() + extra, 0xEE);
    ASSERT_EQ(CTIFFImageFile::LZWDecode(codes.data(), SInt64(codes.size()), back.data(), SInt64(back.size())),
              SInt64(in.size()));
    EXPECT_TRUE(std::equal(in.begin(), in.end(), back.begin()));
    for (size_t i = in.size(); i < back.size(); ++i) ASSERT_TRUE(back[i] == 0xEE || back[i] == 0) << i;
  }
  // A stream cut short stops at its last complete code; what lies past the
  // bytes answered is still no copy of the data.
  std::vector<unsigned char> part(in.size(), 0xEE);
  const SInt64 got = CTIFFImageFile::LZWDecode(codes.data(), SInt64(codes.size() / 2), part.data(), SInt64(part.size()));
  ASSERT_GT(got, 0);
  ASSERT_LT(got, SInt64(in.size()));
  EXPECT_TRUE(std::equal(in.begin(), in.begin() + got, part.begin()));
  for (size_t i = size_t(got); i < part.size(); ++i) ASSERT_TRUE(part[i] == 0xEE || part[i] == 0) << i;
}

TEST(LZW, ArbitraryCodesStayWithinTheBuffer) {
  // Streams of arbitrary codes (a valid start, then damage) into buffers of
  // exactly their size: whatever is decoded, nothing is written outside
  // (the sanitizer sees it) and no more than the buffer is answered.
  const auto in = Varied(20000, 5);
  const auto good = Encode(in);
  UInt32 s = 77;
  for (SInt32 round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    std::vector<unsigned char> codes = good;
    s = s * 1103515245u + 12345u;
    const size_t keep = 1 + (s >> 8) % codes.size();
    for (size_t i = keep; i < codes.size(); ++i) {
      s = s * 1103515245u + 12345u;
      codes[i] = UInt8(s >> 16);
    }
    s = s * 1103515245u + 12345u;
    const size_t m = 1 + (s >> 8) % (in.size() + 64);
    std::vector<unsigned char> back(m);
    const SInt64 got = CTIFFImageFile::LZWDecode(codes.data(), SInt64(codes.size()), back.data(), SInt64(m));
    ASSERT_GE(got, 0);
    ASSERT_LE(got, SInt64(m));
  }
}

TEST(LZW, FlushOnAByteBoundaryWritesNoPaddingByte) {
  CTIFFImageFile coder(static_cast<LStream*>(nullptr));
  std::vector<unsigned char> out;
  coder.ResetLZWWriter();
  // The clear code, six single-byte codes and the end code are 8 codes of
  // 9 bits: 72 bits, 9 bytes exactly.  Coding leaves 6 bytes and 6 bits;
  // the flush adds the pending code and the end code, 3 bytes.
  const unsigned char bytes[] = {1, 2, 3, 4, 5, 6};
  coder.LZWCompress(bytes, 6, out);
  EXPECT_EQ(out.size(), 6u);
  const SInt32 flushed = coder.FlushLZW(out);
  ASSERT_EQ(out.size(), 9u);
  EXPECT_EQ(flushed, 3);
  // The last two codes are 6 and the end code 257, each 9 bits.
  const UInt32 tail = (UInt32(out[6]) << 16) | (UInt32(out[7]) << 8) | out[8];
  EXPECT_EQ(tail & 0x1FF, 257u);
  EXPECT_EQ((tail >> 9) & 0x1FF, 6u);
  std::vector<unsigned char> back(6);
  EXPECT_EQ(CTIFFImageFile::LZWDecode(out.data(), SInt64(out.size()), back.data(), 6), 6);
  EXPECT_EQ(0, std::memcmp(back.data(), bytes, 6));
}

TEST(LZW, EmptyStartWritesNothingAndCorruptCodesStop) {
  CTIFFImageFile coder(static_cast<LStream*>(nullptr));
  std::vector<unsigned char> out;
  coder.ResetLZWWriter();
  coder.LZWCompress(nullptr, 0, out);
  EXPECT_TRUE(out.empty());
  // Clear, 'A', then code 300 (not made yet), then 'B': decoding stops
  // after 'A'.  Codes of 9 bits, most significant bit first:
  // 100000000 001000001 100101100 001000010 -> 80 10 65 84 20.
  const unsigned char corrupt[] = {0x80, 0x10, 0x65, 0x84, 0x20};
  unsigned char back[16] = {};
  EXPECT_EQ(CTIFFImageFile::LZWDecode(corrupt, 5, back, 16), 1);
  EXPECT_EQ(back[0], 'A');
  // A strip without its end code reads to its last complete code.
  auto codes = Encode({9, 9, 9, 9, 7, 7, 7, 7});
  codes.resize(codes.size() - 2);
  std::vector<unsigned char> part(8);
  const SInt64 got = CTIFFImageFile::LZWDecode(codes.data(), SInt64(codes.size()), part.data(), 8);
  EXPECT_GT(got, 0);
  EXPECT_LT(got, 8);
  const unsigned char want[] = {9, 9, 9, 9, 7, 7, 7, 7};
  EXPECT_EQ(0, std::memcmp(part.data(), want, size_t(got)));
}

TEST(Predictor, DifferencesAndTheirUndoing) {
  unsigned char rgb[] = {10, 20, 30, 11, 22, 33};
  CTIFFImageFile::DifferenceRow(rgb, 6, 3);
  const unsigned char diff[] = {10, 20, 30, 1, 2, 3};
  EXPECT_EQ(0, std::memcmp(rgb, diff, 6));
  CTIFFImageFile::UndoDifferenceRow(rgb, 6, 3);
  const unsigned char back[] = {10, 20, 30, 11, 22, 33};
  EXPECT_EQ(0, std::memcmp(rgb, back, 6));
  // RGBA with one alpha sample: the stride is 4.
  unsigned char rgba[] = {10, 20, 30, 40, 1, 2, 3, 4};
  CTIFFImageFile::UndoDifferenceRow(rgba, 8, 4);
  const unsigned char rgbaWant[] = {10, 20, 30, 40, 11, 22, 33, 44};
  EXPECT_EQ(0, std::memcmp(rgba, rgbaWant, 8));
}

TEST(PackBits, UnpacksTheTextbookRunsAndCutsAtTheBuffer) {
  const unsigned char in[] = {0xFE, 0xAA, 0x02, 0x01, 0x02, 0x03, 0x80, 0x55};
  std::vector<unsigned char> out(200, 0xEE);
  EXPECT_EQ(CTIFFImageFile::PackBitsDecode(in, 8, out.data(), 200), 135);
  const unsigned char head[] = {0xAA, 0xAA, 0xAA, 0x01, 0x02, 0x03};
  EXPECT_EQ(0, std::memcmp(out.data(), head, 6));
  for (size_t i = 6; i < 135; ++i) ASSERT_EQ(out[i], 0x55);
  EXPECT_EQ(out[135], 0xEE);
  // Runs and literals crossing the end of the buffer or the source are cut.
  std::vector<unsigned char> small(4, 0);
  EXPECT_EQ(CTIFFImageFile::PackBitsDecode(in, 8, small.data(), 4), 4);
  const unsigned char truncated[] = {0x05, 0x01, 0x02};
  EXPECT_EQ(CTIFFImageFile::PackBitsDecode(truncated, 3, out.data(), 200), 2);
}

TEST(PackBits, EncodedRowsAreReadByLibtiff) {
  std::vector<unsigned char> row = Varied(1000, 3);
  for (size_t i = 100; i < 400; ++i) row[i] = 77;  // long runs across 128
  std::vector<unsigned char> out;
  CTIFFImageFile::PackBitsEncodeRow(row.data(), SInt32(row.size()), out);
  EXPECT_EQ(LibtiffDecodeStrip(out, row.size(), COMPRESSION_PACKBITS), row);
}

namespace {

// A stream holding junk, a zlib region, and junk after it.
struct ZRegion {
  std::vector<unsigned char> plain;
  std::vector<unsigned char> bytes;
  SInt32 offset = 0, length = 0;
};

ZRegion MakeRegion(size_t n) {
  ZRegion r;
  r.plain = Varied(n, 11);
  uLongf size = compressBound(uLong(n));
  std::vector<unsigned char> z(size);
  compress2(z.data(), &size, r.plain.data(), uLong(n), 9);
  z.resize(size);
  r.bytes.assign(37, 0xCC);
  r.offset = SInt32(r.bytes.size());
  r.length = SInt32(z.size());
  r.bytes.insert(r.bytes.end(), z.begin(), z.end());
  r.bytes.insert(r.bytes.end(), 50, 0xDD);
  return r;
}

}  // namespace

TEST(InflateStream, PiecesOfAnySizeGiveTheSameBytes) {
  const ZRegion r = MakeRegion(200000);
  ASSERT_GT(r.length, 8192);  // fetched in several chunks
  for (SInt32 piece : {1, 7, 1000, 200000}) {
    LDataStream stream(const_cast<unsigned char*>(r.bytes.data()), SInt32(r.bytes.size()), LStream::kBigEndian);
    Inflater inflater(&stream, r.length, r.offset);
    EXPECT_EQ(inflater.GetInputCacheSize(), 8192);
    EXPECT_EQ(inflater.GetOutputCacheSize(), 12 * 8192);
    std::vector<unsigned char> out(r.plain.size());
    size_t at = 0;
    while (at < out.size()) {
      const SInt32 n = SInt32(std::min<size_t>(size_t(piece), out.size() - at));
      // The caller's use of the stream between reads is undisturbed.
      stream.SetMarker(5, LStream::kFromStart);
      ASSERT_EQ(inflater.Read(out.data() + at, n), n) << piece << " at " << at;
      EXPECT_EQ(stream.GetMarker(), 5);
      at += size_t(n);
    }
    EXPECT_EQ(out, r.plain) << piece;
    // Past the end nothing more comes, and the call ends.
    unsigned char extra[10];
    EXPECT_EQ(inflater.Read(extra, 10), 0);
  }
}

TEST(InflateStream, SmallRegionCachesAndCorruptData) {
  ZRegion r = MakeRegion(3000);
  LDataStream stream(r.bytes.data(), SInt32(r.bytes.size()), LStream::kBigEndian);
  Inflater inflater(&stream, 100, r.offset);
  EXPECT_EQ(inflater.GetInputCacheSize(), 100);
  EXPECT_EQ(inflater.GetOutputCacheSize(), 1200);
  // Corrupt data ends the read instead of spinning.
  std::vector<unsigned char> junk(400, 0xFF);
  LDataStream bad(junk.data(), SInt32(junk.size()), LStream::kBigEndian);
  Inflater broken(&bad, 400, 0);
  std::vector<unsigned char> out(5000, 1);
  EXPECT_LT(broken.Read(out.data(), 5000), 5000);
  EXPECT_EQ(out[4999], 0);
}

TEST(InflateStream, ARegionPastTheStreamFailsAndLeavesNothingBehind) {
  // 100 bytes asked of a 10-byte stream: the first cache fill fails in the
  // constructor, and zlib's state is ended there (the leak checker of the
  // sanitizer build would report it otherwise).
  std::vector<unsigned char> bytes(10, 0x78);
  LDataStream stream(bytes.data(), SInt32(bytes.size()), LStream::kBigEndian);
  EXPECT_ANY_THROW(Inflater(&stream, 100, 0));
}

TEST(TIFFITHC, LinesOfRunsWithTheirRecords) {
  // Width 4, three planes: three pixels 10 20 30 and one 40 50 60; 20 bytes.
  const unsigned char line[] = {0, 0, 0, 0, 0, 0x00, 0x03, 0x10, 0x20, 0x30, 0x00, 0x01,
                                0x40, 0x50, 0x60, 0, 0, 0, 0, 0};
  std::vector<unsigned char> two(line, line + 20);
  two.insert(two.end(), line, line + 20);
  std::vector<unsigned char> rows(24, 0xEE);
  EXPECT_EQ(CTIFFImageFile::HCDecodeLines(two.data(), SInt64(two.size()), rows.data(), 2, 4, 3, 8), 2);
  const unsigned char want[] = {0x10, 0x20, 0x30, 0x10, 0x20, 0x30, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
  EXPECT_EQ(0, std::memcmp(rows.data(), want, 12));
  EXPECT_EQ(0, std::memcmp(rows.data() + 12, want, 12));  // the second line starts at byte 20
  // A count of 0x0080 is 128 pixels; a count past the row is cut at its end.
  const unsigned char wide[] = {0, 0, 0, 0x00, 0x80, 0x07, 0x01, 0x00, 0x09, 0, 0, 0};
  std::vector<unsigned char> out(200, 0);
  EXPECT_EQ(CTIFFImageFile::HCDecodeLines(wide, 12, out.data(), 1, 130, 1, 8), 1);
  for (int i = 0; i < 128; ++i) ASSERT_EQ(out[size_t(i)], 7);
  EXPECT_EQ(out[128], 9);
  EXPECT_EQ(out[129], 9);
  EXPECT_EQ(out[130], 0);
  // A zero count ends its line instead of spinning: line 1 is its leading
  // record, the zero run and its closing record (9 bytes); line 2 has only
  // its leading record before the data ends; there is no line 3.
  const unsigned char zeros[] = {0, 0, 0, 0, 0, 5, 0, 0, 5, 0, 0, 0};
  EXPECT_EQ(CTIFFImageFile::HCDecodeLines(zeros, 12, out.data(), 3, 10, 1, 8), 2);
}
