// Layer records, blending ranges and channel data of a Photoshop layer
// section: the record layout worked out by hand, and channel data that
// python3-psd-tools compresses and decodes at test time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "PSTestBytes.h"
#include "channels/ProgressRate.h"
#include "common/OutsideTools.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "photoshop/PSChannelData.h"

namespace layer_records_test {

using namespace pstest;

namespace {

// Copies the bytes out of the stream's handle, so the result can be compared, or kept,
// independently of the stream and of later writes to it.
std::vector<unsigned char> Out(LHandleStream& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(*s.GetSysHandle());
  return std::vector<unsigned char>(p, p + s.GetLength());
}

// Reads `count` records (and their channel data) from `section` at offset
// `at`; answers the exception text, "" when none.
std::string ReadSection(TestLayeredFile& file, SInt32 count, SInt32 at = 0, SInt32 depth = 8) {
  // The caller supplies the record count, so `at` has to be the offset of the first record itself,
  // not of a count word in front of it. Exceptions other than CException pass through and fail the
  // test.
  file.GetSourceStream()->SetMarker(at, LStream::kFromStart);
  try {
    file.ReadLayerInfo(SInt32(file.GetSourceStream()->GetLength()), count, depth);
  } catch (const CException& e) {
    return e.what();
  }
  return "";
}

// One record of 0 x 0 with no channels, the extra data given.
Bytes Bare(const Bytes& extra, const char* blend = "norm", UInt32 flags = 0) {
  // With an empty rectangle and no channels, no channel data has to follow the record, so several
  // of these can be laid end to end to form a section of many layers.
  return Record(0, 0, 0, 0, {}, blend, 255, 0, flags, extra);
}

// The whole block takes 16 bytes: signature, key and length of four bytes each, then the four
// bytes of the id.
Bytes LayerID(UInt32 id) { return Bytes().block("lyid", Bytes().u32(id)); }

}  // namespace

// The field is a length byte plus the characters, rounded up to a multiple of four: 3 characters
// make 1 + 3 = 4, while 4 characters make 5 and so take 8.
TEST(LayerRecords, NameFieldsArePaddedToFourBytes) {
  // Name lengths 0, 3, 4 and 5 occupy 4, 4, 8 and 8 bytes: a 'lyid' block
  // right after the field is then found and read.
  const struct {
    std::string name;
    size_t field;
  } cases[] = {{"", 4}, {"abc", 4}, {"abcd", 8}, {"abcde", 8}};
  for (const auto& c : cases) {
    Bytes extra;
    extra.u32(0).u32(0).name(c.name).raw(LayerID(77));
    // Checks the builder before the reader: 8 bytes for the two zero lengths (mask and blending
    // ranges), the name field, then the 16-byte block. A wrong layout would otherwise look like a
    // reader error.
    ASSERT_EQ(extra.size(), 8 + c.field + 16) << c.name;
    Source src(Bare(extra));
    TestLayeredFile file(src.stream.get());
    ASSERT_EQ(ReadSection(file, 1), "") << c.name;
    ASSERT_EQ(file.GetLayerCount(), 1);
    std::string name;
    file.GetLayer(0)->GetName(name);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(file.GetLayer(0)->GetLayerID(), 77) << c.name;
  }
}

TEST(LayerRecords, MaskLengths) {
  // Builds extra data around a mask of the given length. The first 18 bytes are rectangle (16),
  // colour and flags; from 36 on, a second set of flags, colour and rectangle follows. The rest is
  // 0xEE filler, so a reader that takes filler for fields shows up in the values. The id block at
  // the end is found only if exactly `length` bytes were consumed.
  auto extraWithMask = [](SInt32 length) {
    Bytes e;
    e.u32(UInt32(length));
    if (length >= 18) {
      e.u32(10).u32(20).u32(110).u32(220).u8(255).u8(0x06);  // rect, colour, flags
      if (length >= 36) e.u8(0x01).u8(0x80).u32(1).u32(2).u32(51).u32(62).fill(size_t(length - 36), 0xEE);
      else e.fill(size_t(length - 18), 0xEE);
    } else {
      // The clamp keeps a negative length from turning into a huge size_t fill count.
      e.fill(size_t(std::max(0, length)), 0);
    }
    e.u32(0).name("m").raw(LayerID(5));
    return e;
  };
  // 28 is the telling case: it is longer than the basic 20 bytes but too short for the second set
  // of fields, so the real flags and the enclosing width must stay 0 although ten filler bytes are
  // there.
  for (SInt32 length : {20, 36, 28, 44}) {
    Source src(Record(0, 0, 4, 4, {{-2, 2}}, "norm", 255, 0, 0, extraWithMask(length)));
    TestLayeredFile file(src.stream.get());
    ASSERT_EQ(ReadSection(file, 1), "") << length;
    const CLayerInfo* l = file.GetLayer(0);
    EXPECT_EQ(l->GetLayerID(), 5) << length;
    EXPECT_EQ(l->GetLayerMaskBounds(), CRect(10, 20, 110, 220)) << length;
    EXPECT_EQ(l->GetMaskDefaultColor(), 255);
    // The flags byte 0x06 has bits 1 and 2 set and bit 0 clear, which is expected to read as
    // linked, disabled and inverted.
    EXPECT_TRUE(l->LayerMaskIsLinked());
    EXPECT_FALSE(l->LayerMaskIsEnabled());
    EXPECT_TRUE(l->InvertLayerMaskForBlending());
    EXPECT_EQ(l->GetMask().GetRealFlags(), length >= 36 ? 1 : 0);
    // The second rectangle is stored as top 1, left 2, bottom 51, right 62, hence a width of 62 -
    // 2 = 60.
    EXPECT_EQ(l->GetMask().EnclosingWidth(), length >= 36 ? 60 : 0);
    // The user-mask channel takes the mask's size.
    EXPECT_EQ(l->FindChannel(-2)->GetWidth(), 200);
    // From the mask's rectangle, 110 - 10 = 100 rows, and 220 - 20 = 200 columns above; the layer
    // itself is just 4 x 4.
    EXPECT_EQ(l->FindChannel(-2)->GetHeight(), 100);
  }
  Source src(Bare(extraWithMask(7)));
  TestLayeredFile file(src.stream.get());
  EXPECT_EQ(ReadSection(file, 1), "Initialise:strange layer mask length (7)");
}

TEST(LayerRecords, BlendingRangeLengths) {
  // Each range byte holds its own index, so a value read back tells which offset it came from.
  auto extra = [](SInt32 ranges) {
    Bytes e;
    e.u32(0).u32(UInt32(ranges));
    for (SInt32 i = 0; i < ranges; ++i) e.u8(UInt32(i));
    e.name("r");
    return e;
  };
  {
    Source src(Bare(extra(100)));
    TestLayeredFile file(src.stream.get());
    ASSERT_EQ(ReadSection(file, 1), "");
    const CLayerBlendRanges* r = file.GetLayer(0)->GetStoredBlendingRanges();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->mChannels.size(), 11u);  // composite + 11 = 12 ranges of 8 bytes, 4 left over
    // The composite range takes bytes 0 to 7, so the first channel's source begins with byte 8.
    EXPECT_EQ(r->mChannels[0].source[0], 8);
  }
  {
    // One byte more than the length accepted above, and the record is refused.
    Source src(Bare(extra(101)));
    TestLayeredFile file(src.stream.get());
    EXPECT_EQ(ReadSection(file, 1),
              "Initialise:length of layer blending ranges preposterous... reading is out of sync");
  }
  {
    // A ranges length beyond the extra data.
    Bytes e;
    // The ranges claim 40 bytes but 8 are left. A length of 40 is plausible in itself, so this
    // ends in a different message from the case above.
    e.u32(0).u32(40).fill(8);
    Source src(Bare(e));
    TestLayeredFile file(src.stream.get());
    EXPECT_EQ(ReadSection(file, 1), "Initialise:layer reading out of sync for this image.");
  }
}

TEST(LayerRecords, BlockSignatureAndStreamEnd) {
  {
    Bytes blocks;
    // Key, length and payload are those of a good 'lyid' block, which leaves the signature as the
    // reason for the error.
    blocks.key("8B64").key("lyid").u32(4).u32(3);
    Source src(Bare(Extra("x", blocks)));
    TestLayeredFile file(src.stream.get());
    EXPECT_EQ(ReadSection(file, 1), "Initialise:Adjustment layer signature bad");
  }
  {
    // A 'lyid' block of 12 bytes whose reader takes 4: the next record is
    // still found, and the stream is back where it was afterwards.
    Bytes blocks;
    blocks.block("lyid", Bytes().u32(9).u32(0xDEAD).u32(0xBEEF));
    Bytes two;
    two.fill(6, 0xAA);  // bytes before the section
    two.raw(Bare(Extra("a", blocks))).raw(Bare(Extra("b", LayerID(10))));
    Source src(two);
    TestLayeredFile file(src.stream.get());
    ASSERT_EQ(ReadSection(file, 2, 6), "");
    // The marker returns to the start of the section, 6, rather than to 0 or to the end of the
    // last record.
    EXPECT_EQ(file.GetSourceStream()->GetMarker(), 6);
    EXPECT_EQ(file.GetLayer(0)->GetLayerID(), 9);
    EXPECT_EQ(file.GetLayer(1)->GetLayerID(), 10);
  }
}

TEST(LayerRecords, FlagsAndLayerInfo) {
  const struct {
    // 0x18 and 0x08 differ in bit 0x10 alone: bit 0x08 by itself does not make the pixel data
    // irrelevant, the two together do. 0x02 hides the layer.
    UInt32 flags;
    bool visible, irrelevant;
  } flags[] = {{0x02, false, false}, {0x18, true, true}, {0x08, true, false}, {0x00, true, false}};
  for (const auto& f : flags) {
    Source src(Bare(Extra("f"), "norm", f.flags));
    TestLayeredFile file(src.stream.get());
    ASSERT_EQ(ReadSection(file, 1), "");
    EXPECT_EQ(file.GetLayer(0)->IsVisible(), f.visible) << f.flags;
    EXPECT_EQ(file.GetLayer(0)->IsPixelDataIrrelevant(), f.irrelevant) << f.flags;
  }
  const struct {
    const char* key;
    // An unknown key such as "zzzz" is no error; it gives mode 0, the same as "pass". Keys are
    // four bytes, so "mul " needs its trailing space.
    SInt32 mode;
  } modes[] = {{"lLit", 21}, {"hMix", 26}, {"pass", 0}, {"zzzz", 0}, {"mul ", 7}, {"smud", 16}, {"lddg", 25}};
  for (const auto& m : modes) {
    Source src(Bare(Extra("m"), m.key));
    TestLayeredFile file(src.stream.get());
    ASSERT_EQ(ReadSection(file, 1), "");
    LayerInfo info;
    file.GetLayerInfo(info, 0);
    EXPECT_EQ(info.blendMode, m.mode) << m.key;
  }
  {
    Bytes blocks;
    // The 'lspf' value 5 is 1 | 4, two separate bits, and both the transparency and the position
    // lock are expected from it.
    blocks.block("brst", Bytes().u32(3)).block("iOpa", Bytes().u8(128)).block("lspf", Bytes().u32(5));
    Source src(Record(10, 10, 31, 31, {{-1, 2}, {0, 2}}, "norm", 51, 1, 0, Extra("s", blocks)));
    TestLayeredFile file(src.stream.get());
    ASSERT_EQ(ReadSection(file, 1), "");
    LayerInfo info;
    // Index -1 answers for the single layer here, without any call to SetCurrentLayer beforehand.
    file.GetLayerInfo(info, -1);
    EXPECT_EQ(info.absentChannels, 0xFFFFFFF7u);
    EXPECT_EQ(info.fillOpacity, 128);
    // The layer opacity comes back as a fraction, 51 / 255 = 0.2, whereas the fill opacity above
    // stays the stored byte.
    EXPECT_DOUBLE_EQ(info.opacity, 51 / 255.0);
    EXPECT_TRUE(info.groupedWithPrevious);
    EXPECT_TRUE(info.transparencyLocked);
    EXPECT_TRUE(info.positionLocked);
    EXPECT_TRUE(info.hasTransparencyChannel);
    EXPECT_EQ(info.bounds, CRect(10, 10, 31, 31));
    file.SetScalingFactor(0.5);
    file.GetLayerInfo(info, 0);
    // Scaling applies to a layer that has already been read. 31 * 0.5 = 15.5 must come out as 16,
    // so the odd edge catches plain truncation to 15.
    EXPECT_EQ(info.bounds, CRect(5, 5, 16, 16));
  }
}

TEST(LayerRecords, AdjustmentKindsAndUsage) {
  Bytes blocks;
  // The stored threshold 0x0180 does not fit a byte; the expected answer is its low byte, 0x80.
  blocks.block("thrs", Bytes().u16(0x0180)).block("lnsr", Bytes().key("cont"));
  Bytes mask;
  mask.u32(20).u32(10).u32(20).u32(110).u32(220).u8(0).u8(0).u16(0).u32(0).name("t").raw(blocks);
  Bytes two;
  two.raw(Record(0, 0, 0, 0, {}, "norm", 255, 0, 0, mask));
  // The 'nvrt' block has no payload: its presence alone makes the layer an adjustment layer.
  two.raw(Bare(Extra("n", Bytes().block("nvrt", Bytes()))));
  two.raw(Bare(Extra("p", Bytes().block("phfl", Bytes()))));
  Source src(two);
  TestLayeredFile file(src.stream.get());
  ASSERT_EQ(ReadSection(file, 3), "");
  const CLayerInfo* t = file.GetLayer(0);
  EXPECT_EQ(t->GetAdjustmentType(), 7);
  EXPECT_EQ(t->GetThreshhold(), 0x80);
  EXPECT_EQ(t->GetLayerType(), UInt32('cont'));
  // Empty bounds of an adjustment layer reach the mask's right and bottom.
  EXPECT_EQ(t->GetBounds(), CRect(0, 0, 110, 220));
  EXPECT_EQ(file.GetLayer(1)->GetAdjustmentType(), 5);
  EXPECT_TRUE(file.GetLayer(1)->IsAdjustmentLayer());
  EXPECT_FALSE(file.GetLayer(2)->IsAdjustmentLayer());
  // These bits are not 1 << type: types 7 and 5 would give 128 | 32 = 160, while 64 | 128 = 192 is
  // expected. Do not derive one numbering from the other.
  EXPECT_EQ(file.GetAdjustmentMapping(), 64u | 128u);
  // An index past the three layers is answered with four '?' characters (0x3F each) instead of an
  // exception.
  EXPECT_EQ(file.GetLayerType(7), 0x3F3F3F3Fu);
}

TEST(LayerRecords, BlendIfRangesInEngineForm) {
  Bytes e;
  e.u32(0).u32(16);
  e.u8(0).u8(10).u8(255).u8(255).u8(0).u8(0).u8(255).u8(255);    // composite: source ramp
  // The first four bytes are the source thresholds, the last four the destination's. 50, 40, 30,
  // 20 are not in ascending order, yet the write-back below expects them unchanged.
  e.u8(0).u8(0).u8(245).u8(255).u8(50).u8(40).u8(30).u8(20);      // channel 1
  e.name("b");
  Source src(Bare(e));
  TestLayeredFile file(src.stream.get());
  ASSERT_EQ(ReadSection(file, 1), "");
  BlendingRange r;
  file.GetBlendingRanges(0, r);
  // The dark end fades in over levels 0 to 9 in steps of 25 or 26, about 255 / 10. Level 9 is
  // still one short at 254; from the upper threshold, 10, the table is full.
  const unsigned char ramp[10] = {25, 50, 76, 101, 127, 152, 178, 203, 229, 254};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(r.SourceTable(0)[i], ramp[i]) << i;
  for (int i = 10; i < 256; ++i) EXPECT_EQ(r.SourceTable(0)[i], 255) << i;
  // The mirror image at the bright end: between thresholds 245 and 255 the table falls by about
  // 25.5 a level, so entry 246 is 229 and entry 255 reaches 0.
  const unsigned char fall[10] = {229, 204, 178, 153, 127, 102, 76, 51, 25, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(r.SourceTable(1)[246 + i], fall[i]) << i;
  EXPECT_FALSE(r.CompositeDefault());
  EXPECT_FALSE(r.ColourChannelsDefault());
  // 40 bytes written back as read.
  LHandleStream out(LStream::kBigEndian);
  r.write(out);
  const auto bytes = Out(out);
  // The written form has a fixed size of five ranges of 8 bytes, though this layer stored two. The
  // comparison covers the 16 stored bytes, which start after the two four-byte lengths in the
  // extra data.
  ASSERT_EQ(bytes.size(), 40u);
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 16),
            std::vector<unsigned char>(e.b.begin() + 8, e.b.begin() + 24));
  EXPECT_THROW(file.GetBlendingRanges(3, r), CException);
  // No ranges: all 255.
  Source plain(Bare(Extra("p")));
  TestLayeredFile file2(plain.stream.get());
  ASSERT_EQ(ReadSection(file2, 1), "");
  // `r` still holds the ramps of the first file, so this also shows that a layer without ranges
  // overwrites what was there.
  file2.GetBlendingRanges(0, r);
  EXPECT_TRUE(r.CompositeDefault());
  EXPECT_EQ(r.DestinationTable(3)[0], 255);
}

// ---------------------------------------------------------------------------
// Channel data

TEST(ChannelData, OffsetsOfRleAndRawChannels) {
  {
    Bytes d;
    // RLE: the code, one 16-bit count for each of the 3 rows, then 4 + 2 + 6 = 12 packed bytes.
    // The data starts at 2 + 3 * 2 = 8, and 8 + 12 gives the channel length of 20.
    d.u16(1).u16(4).u16(2).u16(6).fill(12, 0);
    Source src(d);
    channelInfo c(0, 20, 9, 3);
    EXPECT_EQ(c.ReadChannelOffsets(*src.stream, CRect(0, 0, 3, 9), 8), 0);
    EXPECT_EQ(c.GetDataOffset(), 8);
    EXPECT_EQ(c.GetDataSetSize(), 20 - 8);
  }
  {
    Bytes d;
    d.u16(0).fill(200);
    Source src(d);
    channelInfo c(0, 202, 10, 10);
    c.ReadChannelOffsets(*src.stream, CRect(0, 0, 10, 10), 8);
    // The depth is worked out from the size, not taken from the 8 passed in: (202 - 2) bytes over
    // 10 x 10 pixels are 2 bytes each, 16 bits.
    EXPECT_EQ(c.GetDepth(), 16);
    channelInfo small(0, 2, 10, 10);
    // The marker goes back so that the second channel reads the same compression code. Its length
    // of 2 leaves 0 data bytes for 100 pixels, hence a depth below 1.
    src.stream->SetMarker(0, LStream::kFromStart);
    try {
      small.ReadChannelOffsets(*src.stream, CRect(0, 0, 10, 10), 8);
      ADD_FAILURE() << "a 2-byte raw channel of 10 x 10 was accepted";
    } catch (const CException& e) {
      EXPECT_STREQ(e.what(), "ReadChannelOffsets:mDepth < 1.mDataSetSize = 0.mChannelDataLength = 2.");
    }
  }
  {
    Bytes d;
    d.u16(5).fill(4);
    Source src(d);
    channelInfo c(0, 6, 2, 2);
    try {
      c.ReadChannelOffsets(*src.stream, CRect(0, 0, 2, 2), 8);
      ADD_FAILURE() << "compression 5 was accepted";
    } catch (const CException& e) {
      EXPECT_STREQ(e.what(), "ReadChannelOffsets:unexpected compression type for a channel in the document");
    }
    // After the refusal the channel answers 4, not the 5 found in the stream.
    EXPECT_EQ(c.GetCompression(), 4);
  }
}

// A declared channel length too small to hold the compression code (and
// the row counts) is refused for every compression, down to the most
// negative length a record can declare: it never wraps round to a large
// positive size.
TEST(ChannelData, LengthsTooSmallForTheirHeadersAreRefused) {
  for (const SInt16 code : {SInt16(0), SInt16(1), SInt16(2)}) {
    // INT32_MIN + 5 stays negative when the 2-byte code is taken off, but would pass the minimum
    // once the 6 bytes of RLE row counts go too. A length of 1 is the small positive case, shorter
    // than the code itself.
    for (const SInt32 length : {SInt32(INT32_MIN), SInt32(INT32_MIN + 5), SInt32(-1), SInt32(1)}) {
      SCOPED_TRACE(testing::Message() << "compression " << code << ", length " << length);
      Bytes d;
      d.u16(UInt16(code)).u16(4).u16(2).u16(6).fill(12, 0);
      Source src(d);
      channelInfo c(0, length, 9, 3);
      EXPECT_THROW(c.ReadChannelOffsets(*src.stream, CRect(0, 0, 3, 9), 8), CException);
    }
  }
}

TEST(ChannelData, PackBitsAndPrediction) {
  // 0x02 announces 3 literal bytes; 0xFE is -2 as a signed byte and repeats the next one 1 - (-2)
  // = 3 times. Six bytes in, six out.
  const unsigned char packed[] = {0x02, 0x61, 0x62, 0x63, 0xFE, 0x78};
  unsigned char out[8] = {0};
  EXPECT_EQ(psd::DecompressRLE(nullptr, packed, 6, 6, out), 6);
  const unsigned char want[] = {0x61, 0x62, 0x63, 0x78, 0x78, 0x78};
  EXPECT_EQ(0, memcmp(out, want, 6));
  // A run longer than the row is cut at the row's end and counted corrupt;
  // -128 repeats 129 times.
  std::vector<unsigned char> row(140, 0xEE);
  // 0x80 is -128, which PackBits commonly treats as a no-op; here it is a run of 1 + 128 = 129.
  // The row is filled with 0xEE so that a write past the 100 allowed bytes is seen at index 100.
  const unsigned char run[] = {0x80, 0x07};
  bool corrupt = false;
  EXPECT_EQ(psd::DecompressRLE(nullptr, run, 100, 2, row.data(), &corrupt), 100);
  EXPECT_TRUE(corrupt);
  EXPECT_EQ(row[99], 0x07);
  EXPECT_EQ(row[100], 0xEE);
  corrupt = false;
  // The same run fits a row of 140. Ending short of the row is not corruption; the caller learns
  // of it from the returned count.
  EXPECT_EQ(psd::DecompressRLE(nullptr, run, 140, 2, row.data(), &corrupt), 129);
  EXPECT_FALSE(corrupt);
  // Literals that the input does not hold.
  const unsigned char shortLiteral[] = {0x05, 0x01};
  corrupt = false;
  EXPECT_EQ(psd::DecompressRLE(nullptr, shortLiteral, 10, 2, row.data(), &corrupt), 1);
  EXPECT_TRUE(corrupt);

  // Each byte is a difference from the one before, added modulo 256: 10, 11, 12, then 12 + 250 =
  // 262, which wraps to 6.
  unsigned char p8[] = {10, 1, 1, 250};
  psd::Convert8BitPrediction(p8, 4, 1);
  const unsigned char w8[] = {10, 11, 12, 6};
  EXPECT_EQ(0, memcmp(p8, w8, 4));
  // Big-endian 16-bit differences: 1, 2, 3, then 3 + 0xFFFF wraps to 2. The ninth byte is half a
  // sample and must be left as it is.
  unsigned char p16[] = {0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0xFF, 0xFF, 0xFF};
  psd::Convert16BitPrediction(p16, 9, 1);
  const unsigned char w16[] = {0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x02, 0xFF};
  EXPECT_EQ(0, memcmp(p16, w16, 9));
}

namespace {

// A one-layer section over channel 0 of w x h whose data (after the
// compression code) is `packed`, at `depth` bits.
struct OneChannelLayer {
  OneChannelLayer(SInt32 w, SInt32 h, SInt32 compression, const std::vector<unsigned char>& packed) {
    Bytes b;
    // The declared length counts the two bytes of the compression code as well as the packed data.
    b.raw(Record(0, 0, h, w, {{0, UInt32(packed.size() + 2)}}, "norm", 255, 0, 0, Extra("c")));
    b.u16(UInt32(compression)).raw(packed);
    src = std::make_unique<Source>(b);
    file = std::make_unique<TestLayeredFile>(src->stream.get());
  }
  // Members are destroyed in reverse order, so the reader goes before the source whose stream it
  // was given. Keep `src` declared first.
  std::unique_ptr<Source> src;
  std::unique_ptr<TestLayeredFile> file;
};

std::vector<unsigned char> Hex(const std::string& h) {
  std::vector<unsigned char> v;
  // Testing i + 1 rather than size() - 1 keeps an empty string from wrapping round; an odd last
  // digit is dropped.
  for (size_t i = 0; i + 1 < h.size(); i += 2) v.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return v;
}

}  // namespace

TEST(ChannelData, DecodesAsPsdToolsDecodes) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  int status = 0;
  const std::string text =
      testsupport::RunCapture(testsupport::SystemPython() + " " KELVANE_CHANNELS_SCRIPT, &status);
  ASSERT_EQ(status, 0);
  std::istringstream lines(text);
  int depth = 0, compression = 0, w = 0, h = 0, cases = 0;
  std::string packed, expected;
  while (lines >> depth >> compression >> w >> h >> packed >> expected) {
    ++cases;
    SCOPED_TRACE(testing::Message() << "depth " << depth << " compression " << compression << " " << w << "x" << h);
    OneChannelLayer layer(w, h, compression, Hex(packed));
    ASSERT_EQ(ReadSection(*layer.file, 1, 0, depth), "");
    ASSERT_EQ(layer.file->ChannelOffsetsResult(), 0);
    layer.file->SetCurrentLayer(0);
    // Row bytes grow with the depth: a width of 5 at 16 bits would need 10.
    const SInt32 rowBytes = w * depth / 8;
    ProgressRate rate;
    for (int pass = 0; pass < 2; ++pass) {
      // A second read gives the same rows (ZIP restarts its stream).
      LHandleStream out(LStream::kBigEndian);
      EXPECT_FALSE(layer.file->GetCurrentLayerChannelData(out, w, h, rowBytes, 0, rate));
      EXPECT_EQ(Out(out), Hex(expected)) << "pass " << pass;
    }
  }
  // The loop ends quietly at the first line it cannot parse, so without this count empty or
  // truncated script output would pass.
  EXPECT_EQ(cases, 16);
}

TEST(ChannelData, ScaledReadTakesEveryOtherRowAndColumn) {
  // A raw 4 x 4 channel read at half size: output row r is source row 2r,
  // source column x lands at x / 2 (the later column wins).
  std::vector<unsigned char> raw;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) raw.push_back(static_cast<unsigned char>(y * 16 + x));
  OneChannelLayer layer(4, 4, 0, raw);
  ASSERT_EQ(ReadSection(*layer.file, 1), "");
  layer.file->SetCurrentLayer(0);
  layer.file->SetScalingFactor(0.5);
  LHandleStream out(LStream::kBigEndian);
  ProgressRate rate;
  layer.file->GetCurrentLayerChannelData(out, 2, 2, 2, 0, rate);
  // Source rows 0 and 2 hold 0 to 3 and 32 to 35. Columns 0 and 1 both land at 0, where 1 and 33
  // win; columns 2 and 3 land at 1, where 3 and 35 win.
  EXPECT_EQ(Out(out), (std::vector<unsigned char>{1, 3, 33, 35}));
  // A request of width 0 writes nothing.
  LHandleStream none(LStream::kBigEndian);
  layer.file->GetCurrentLayerChannelData(none, 0, 2, 2, 0, rate);
  EXPECT_EQ(none.GetLength(), 0);
  EXPECT_THROW(layer.file->GetCurrentLayerChannelData(none, 2, 2, 2, -2, rate), CException);
}

TEST(ChannelData, BadSectionsEndInErrors) {
  {
    // A layer count of 32767 in 20 bytes.
    Bytes b;
    b.fill(20, 0);
    Source src(b);
    TestLayeredFile file(src.stream.get());
    EXPECT_NE(ReadSection(file, 32767), "");
    // The declared count must not turn into layers by itself: at most one may remain after the
    // error.
    EXPECT_LE(file.GetLayerCount(), 1);
  }
  {
    // Channel lengths of 0x7FFFFFFF: the walk fails and says so.
    Bytes b;
    // The two lengths add up to 0xFFFFFFFE, beyond a signed 32-bit offset.
    b.raw(Record(0, 0, 2, 2, {{0, 0x7FFFFFFF}, {1, 0x7FFFFFFF}}, "norm", 255, 0, 0, Extra("big")));
    b.u16(2).fill(8);
    Source src(b);
    TestLayeredFile file(src.stream.get());
    // The records themselves are sound, so no exception comes out and the layer is kept. The
    // failed walk is reported through ChannelOffsetsResult and LayersAreLoadable, which a caller
    // has to ask.
    EXPECT_EQ(ReadSection(file, 1), "");
    EXPECT_EQ(file.GetLayerCount(), 1);
    EXPECT_EQ(file.ChannelOffsetsResult(), 10);
    EXPECT_FALSE(file.LayersAreLoadable());
  }
  {
    // RLE row counts that claim more than the channel holds.
    Bytes packed;
    // The counts claim 400 bytes where 6 follow. Reading the records does not notice; the error
    // comes when the pixels are requested.
    packed.u16(200).u16(200).fill(6, 0);
    OneChannelLayer layer(4, 2, 1, packed.b);
    ASSERT_EQ(ReadSection(*layer.file, 1), "");
    layer.file->SetCurrentLayer(0);
    LHandleStream out(LStream::kBigEndian);
    ProgressRate rate;
    EXPECT_THROW(layer.file->GetCurrentLayerChannelData(out, 4, 2, 4, 0, rate), CException);
  }
}

TEST(ChannelData, A16BitPassReadsOnlyItsOwnChannels) {
  // Two passes over two sections: the second walk leaves the first pass's
  // channel offsets alone.
  Bytes b;
  b.raw(Record(0, 0, 1, 2, {{0, 4}}, "norm", 255, 0, 0, Extra("a"))).u16(0).u8(7).u8(8);
  // Offset of the second section's record, and at the same time the end of the first section's
  // channel data.
  const SInt32 second = SInt32(b.size());
  b.raw(Record(0, 0, 1, 2, {{0, 6}}, "norm", 255, 0, 0, Extra("b"))).u16(0).u16(0x0102).u16(0x0304);
  Source src(b);
  TestLayeredFile file(src.stream.get());
  ASSERT_EQ(ReadSection(file, 1), "");
  src.stream->SetMarker(second, LStream::kFromStart);
  // The second pass appends to the layers already read, which is why the count becomes 2.
  file.ReadLayerInfo(100, 1, 16);
  ASSERT_EQ(file.GetLayerCount(), 2);
  // Data offsets are positions in the whole stream: the first channel's two pixel bytes are the
  // last two before the second section.
  EXPECT_EQ(file.GetLayer(0)->FindChannel(0)->GetDataOffset(), second - 2);
  EXPECT_EQ(file.GetLayer(1)->FindChannel(0)->GetDepth(), 16);
}

}  // namespace layer_records_test
