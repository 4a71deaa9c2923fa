/*
 * Checks palettes, channel records, colour records and duotone information, chiefly through their
 * stream forms. A typical test writes a value to a big-endian LHandleStream, compares the bytes
 * with a sequence built by hand in Bytes, rewinds the marker and reads the value back. Where
 * records follow one another, a sentinel word or the marker shows that the reader stopped at the
 * right byte. Other tests feed older, later or damaged records and compare the thrown text. The
 * rest cover comparison, default names, clamping, spot tables and the copying of owned memory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "StreamBytes.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "pixels/CColorInfo.h"
#include "pixels/CPaletteInfo.h"
#include "pixels/DuotoneInfo.h"
#include "pixels/Ink.h"
#include "pixels/SChannelInfo.h"
#include "toolbox/testing.h"

using pixtest::Bytes;

namespace {

// Runs `body` and answers the text of the CException it throws ("" when it
// throws none).
template <class F>
std::string ThrownText(F body) {
  try {
    body();
  } catch (const CException& e) {
    return e.what();
  }
  return "";
}

// ---- Palettes ----

SPaletteInfo SamplePalette() {
  SPaletteInfo p;
  p.mType = kImageModeRGBColor;
  for (int i = 0; i < 256; ++i) {
    p.mColorTable[0][i] = static_cast<unsigned char>(i);
    p.mColorTable[1][i] = static_cast<unsigned char>(255 - i);
    p.mColorTable[2][i] = static_cast<unsigned char>(i ^ 0x55);
    p.mColorTable[3][i] = 0;
  }
  p.SetIndexValid(0, false);
  p.SetIndexValid(9, false);
  p.SetIndexValid(255, false);
  p.SetTransparencyIndex(7);
  return p;
}

// The mode word and all four tables of 256 bytes. The fourth table is stored even for RGB, where
// it carries no colour.
Bytes PaletteBody(const SPaletteInfo& p) {
  Bytes b;
  b.u32(UInt32(p.mType));
  b.raw(p.mColorTable, 1024);
  return b;
}

// 32 bytes with index i at bit i % 8 of byte i / 8, counted from the low end. Index 0 clears bit 0
// of byte 0 (0xFE), index 9 clears bit 1 of byte 1 (0xFD), and index 255 clears bit 7 of byte 31
// (0x7F).
Bytes SampleValidity() {
  Bytes b;
  b.u8(0xFE).u8(0xFD).fill(0xFF, 29).u8(0x7F);
  return b;
}

TEST(SPaletteInfo, NewPaletteHasEveryIndexValidAndNoTransparency) {
  SPaletteInfo p;
  EXPECT_EQ(256, p.GetValidIndexCount());
  EXPECT_FALSE(p.IsTransparencyIndexValid());
  unsigned char index = 99;
  // The output is written even when the answer is false, so callers must test the result before
  // using the index.
  EXPECT_FALSE(p.GetTransparencyIndex(index));
  EXPECT_EQ(255, index);  // the low byte of -1
  p.SetTransparencyIndex(0);
  EXPECT_TRUE(p.GetTransparencyIndex(index));
  EXPECT_EQ(0, index);
  // 31 and 32 are the last bit of the first word and the first bit of the second, where an error
  // in the word or bit arithmetic would show.
  p.SetIndexValid(31, false);
  p.SetIndexValid(32, false);
  EXPECT_EQ(0x7FFFFFFFu, p.mValid[0]);
  EXPECT_EQ(0xFFFFFFFEu, p.mValid[1]);
  EXPECT_EQ(254, p.GetValidIndexCount());
  p.Invalidate();
  EXPECT_EQ(0, p.GetValidIndexCount());
}

TEST(CPaletteInfo, NewHolderIsAGreyRamp) {
  CPaletteInfo p;
  EXPECT_EQ(kImageModeGrayScale, p.mType);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(i, p.mColorTable[0][i]);
}

TEST(PaletteStream, Version3ByteForByte) {
  CPaletteInfo holder;
  holder.SetColorPalette(SamplePalette());
  LHandleStream stream(LStream::kBigEndian);
  holder.write(stream);
  Bytes expected;
  // The holder's version 1 comes first, then the palette's own version 3, the body, the validity
  // bits and the transparency index.
  expected.u32(1).u32(3).append(PaletteBody(SamplePalette()).get()).append(SampleValidity().get()).u32(7);
  EXPECT_EQ(expected.get(), pixtest::Contents(stream));

  stream.SetMarker(0, LStream::kFromStart);
  CPaletteInfo back;
  back.read(stream);
  // Operator != passes over the transparency index, invalid entries and the unused fourth table,
  // so these are checked one by one below.
  EXPECT_FALSE(back != SamplePalette());
  EXPECT_EQ(7, back.mTransparencyIndex);
  EXPECT_EQ(253, back.GetValidIndexCount());
  EXPECT_EQ(0, std::memcmp(back.mColorTable, SamplePalette().mColorTable, 1024));
}

TEST(PaletteStream, DownsaveWritesOnlyKnownOlderVersions) {
  const SPaletteInfo p = SamplePalette();
  LHandleStream v2(LStream::kBigEndian);
  p.downsave(v2, 2);
  Bytes expected;
  expected.u32(2).append(PaletteBody(p).get()).append(SampleValidity().get());
  EXPECT_EQ(expected.get(), pixtest::Contents(v2));
  // Unsupported versions leave the stream empty and raise no error. Version 1 is among them,
  // although it can still be read.
  for (SInt32 version : {0, 1, 4}) {
    LHandleStream none(LStream::kBigEndian);
    p.downsave(none, version);
    EXPECT_EQ(0, none.GetLength()) << version;
  }
}

TEST(PaletteStream, OlderVersionsRead) {
  const SPaletteInfo p = SamplePalette();
  {
    // Version 2: no transparency index.
    Bytes record;
    // The extra word at the end must stay unread. It would also be picked up as a transparency
    // index if the reader took the record for version 3.
    record.u32(2).append(PaletteBody(p).get()).append(SampleValidity().get()).u32(0xABCDEF01);
    LHandleStream stream(LStream::kBigEndian);
    pixtest::Load(stream, record.get());
    SPaletteInfo back;
    // Given a value beforehand, so that the -1 below proves the reader clears it and does not
    // merely leave a default.
    back.SetTransparencyIndex(3);
    back.read(stream);
    EXPECT_EQ(-1, back.mTransparencyIndex);
    EXPECT_EQ(253, back.GetValidIndexCount());
    EXPECT_EQ(4 + 4 + 1024 + 32, stream.GetMarker());
  }
  {
    // Version 1: 1028 bytes after the version word; the validity set stays.
    Bytes record;
    record.u32(1).append(PaletteBody(p).get()).u32(0xABCDEF01);
    LHandleStream stream(LStream::kBigEndian);
    pixtest::Load(stream, record.get());
    SPaletteInfo back;
    // Version 1 has no validity bits, so the index made invalid here survives the read and 255
    // remain valid. The transparency index is reset even so.
    back.SetIndexValid(100, false);
    back.SetTransparencyIndex(3);
    back.read(stream);
    EXPECT_EQ(4 + 1028, stream.GetMarker());
    EXPECT_EQ(255, back.GetValidIndexCount());
    EXPECT_FALSE(back.IsIndexValid(100));
    EXPECT_EQ(-1, back.mTransparencyIndex);
    EXPECT_EQ(kImageModeRGBColor, back.mType);
    EXPECT_EQ(0, std::memcmp(back.mColorTable, p.mColorTable, 1024));
  }
}

TEST(PaletteStream, ReadErrors) {
  // Values on either side of the accepted versions 1 to 3, and the largest word, which would be -1
  // if read as signed.
  for (UInt32 version : {0u, 4u, 0xFFFFFFFFu}) {
    Bytes record;
    record.u32(version).append(PaletteBody(SamplePalette()).get());
    LHandleStream stream(LStream::kBigEndian);
    pixtest::Load(stream, record.get());
    SPaletteInfo back;
    EXPECT_EQ("read:reading stream", ThrownText([&] { back.read(stream); })) << version;
  }
  {
    Bytes record;
    // The holder's own version is wrong while the palette inside is sound, so the message must
    // come from the holder's check.
    record.u32(2).u32(3).append(PaletteBody(SamplePalette()).get());
    LHandleStream stream(LStream::kBigEndian);
    pixtest::Load(stream, record.get());
    CPaletteInfo back;
    EXPECT_EQ("read:version check failed", ThrownText([&] { back.read(stream); }));
  }
  {
    // Cut inside the colour table.
    Bytes record;
    // Both versions and the mode are valid, but 100 of the 1024 table bytes are present. The
    // stream itself reports the shortage.
    record.u32(1).u32(3).u32(4).fill(0, 100);
    LHandleStream stream(LStream::kBigEndian);
    pixtest::Load(stream, record.get());
    CPaletteInfo back;
    EXPECT_THROW(back.read(stream), LStream::ReadDataException);
  }
}

// Types are compared first, then validity, then the valid entries of as many tables as the mode
// uses. Each case starts from a fresh copy of the base, except that index 10 is changed on top of
// index 9.
TEST(SPaletteInfo, ComparisonFollowsTypeValidityAndCountedTables) {
  const SPaletteInfo base = SamplePalette();

  SPaletteInfo other = base;
  other.SetTransparencyIndex(200);
  EXPECT_FALSE(other != base) << "the transparency index is not compared";

  other = base;
  other.mColorTable[3][5] = 99;
  EXPECT_FALSE(other != base) << "RGB palettes count three tables";

  other = base;
  other.mColorTable[1][9] = 1;
  EXPECT_FALSE(other != base) << "index 9 is invalid";
  other.mColorTable[1][10] = 1;
  EXPECT_TRUE(other != base) << "index 10 is valid";

  other = base;
  other.SetIndexValid(20, false);
  EXPECT_TRUE(other != base);

  other = base;
  other.mType = kImageModeCMYKColor;
  EXPECT_TRUE(other != base);

  SPaletteInfo grey, grey2;
  grey.mType = grey2.mType = kImageModeGrayScale;
  // Grey counts one table, so a change in the second is ignored, while the last entry of the first
  // still counts.
  grey2.mColorTable[1][0] = 7;
  EXPECT_FALSE(grey != grey2);
  grey2.mColorTable[0][255] = 7;
  EXPECT_TRUE(grey != grey2);

  SPaletteInfo lab, lab2;
  lab.mType = lab2.mType = kImageModeLabColor;
  EXPECT_EQ("operator!=:unknown palette mode for SPaletteInfo", ThrownText([&] { (void)(lab != lab2); }));
  // The throw for a mode without a table count is reached when both types agree. Lab against RGB
  // has its answer before that and does not throw.
  EXPECT_TRUE(lab != base) << "different types differ before the tables are looked at";
}

// The result tells whether the holder changed. Since != ignores the transparency index, a palette
// that differs in nothing else is treated as the same and its new index is not taken over: the
// holder keeps 7.
TEST(CPaletteInfo, SetColorPaletteReplacesOnlyWhatDiffers) {
  CPaletteInfo holder;
  const SPaletteInfo p = SamplePalette();
  EXPECT_TRUE(holder.SetColorPalette(p));
  SPaletteInfo same = p;
  same.SetTransparencyIndex(1);
  EXPECT_FALSE(holder.SetColorPalette(same));
  EXPECT_EQ(7, holder.mTransparencyIndex);
  SPaletteInfo out;
  holder.GetColorPalette(out);
  EXPECT_FALSE(out != p);
}

TEST(LUTEqual, ComparesWholeTablesOrValidEntries) {
  unsigned char a[256], b[256];
  for (int i = 0; i < 256; ++i) a[i] = b[i] = static_cast<unsigned char>(i);
  EXPECT_TRUE(LUTEqual(a, b));
  b[200] = 0;
  EXPECT_FALSE(LUTEqual(a, b));
  const UInt32 none[8] = {};
  EXPECT_TRUE(LUTEqual2(a, b, none));
  UInt32 some[8] = {};
  // Index 200 is bit 8 of word 6. With that bit set the differing entry counts, and with no bits
  // set even different tables are equal.
  some[200 >> 5] = 1u << (200 & 31);
  EXPECT_FALSE(LUTEqual2(a, b, some));
}

// ---- Channel records ----

Bytes DefaultColourRecord() {
  // CMYK (0, 0, 0, 255) as ink amounts: stored (65535, 65535, 65535, 0).
  Bytes b;
  b.u32(0x434C3034).u16(0).u16(0).u16(0).u16(65535).u16(65535).u16(65535).u16(0);
  b.u32(0x4).u32(0).u32(0).wstr(L"");
  return b;
}

TEST(SChannelInfo, DefaultsAndAccessors) {
  SChannelInfo info;
  // A record built without an engine has the id -1. The accessors for the curve and solidity
  // tables return null until these are set, so callers must check.
  EXPECT_EQ(-1, info.GetID().value());
  EXPECT_STREQ("", info.GetName());
  EXPECT_EQ(1.0, info.Opacity());
  EXPECT_EQ(-1, info.GetAlphaChannelIndex());
  EXPECT_FALSE(info.IsSpot());
  EXPECT_EQ(nullptr, info.GetCurve());
  EXPECT_EQ(nullptr, info.RedSolidityLUT());
  unsigned char c, m, y, k;
  info.GetCMYK(c, m, y, k, true);
  // Passing true asks for ink amounts, where 255 is full ink. The default colour is therefore
  // black ink alone.
  EXPECT_EQ((std::vector<int>{0, 0, 0, 255}), (std::vector<int>{c, m, y, k}));

  info.SetOpacity(2.0);
  EXPECT_EQ(1.0, info.Opacity());
  info.SetOpacity(-0.5);
  EXPECT_EQ(0.0, info.Opacity());

  unsigned char curve[256];
  for (int i = 0; i < 256; ++i) curve[i] = static_cast<unsigned char>(255 - i);
  EXPECT_TRUE(info.SetCurve(&curve));
  // The result reports a change and not success, which lets a caller skip work when the same curve
  // arrives again.
  EXPECT_FALSE(info.SetCurve(&curve)) << "the same curve again changes nothing";
  ASSERT_NE(nullptr, info.GetCurve());
  EXPECT_EQ(255, info.GetCurve()[0]);
  info.InvalCurve();
  EXPECT_EQ(nullptr, info.GetCurve());
  EXPECT_TRUE(info.SetCurve(&curve)) << "an unset curve is set even with the same bytes";

  // The last two units are a surrogate pair. Each 16-bit unit becomes one wchar_t, and the pair is
  // not merged even where wchar_t could hold the character.
  const UniChar units[] = {0x0041, 0x00E9, 0xD83D, 0xDE00};
  info.SetUnicodeName(units, 4);
  std::wstring wide;
  info.GetUnicodeName(wide);
  EXPECT_EQ((std::wstring{L'A', wchar_t(0xE9), wchar_t(0xD83D), wchar_t(0xDE00)}), wide);
}

// Indexes past the colour channels count alphas from 1: index 5 in CMYK, with four colour
// channels, is 5 - 4 + 1 = Alpha 2. Modes without named channels, and a value outside the known
// modes, number all channels from 1, so index 4 is channel 5.
TEST(SChannelInfo, DefaultChannelNames) {
  const struct {
    PixelMode mode;
    SInt32 index;
    const char* name;
  } cases[] = {
      {kImageModeGrayScale, 0, "Base"},        {kImageModeGrayScale, 1, "Alpha 1"},
      {kImageModeBitmap, 0, "Base"},           {kImageModeIndexedColor, 2, "Alpha 2"},
      {kImageModeMultitone, 0, "Base"},        {kImageModeGray16, 3, "Alpha 3"},
      {kImageModeRGBColor, 0, "Red"},          {kImageModeRGBColor, 2, "Blue"},
      {kImageModeRGBColor, 3, "Alpha 1"},      {kImageModeRGB48, 1, "Green"},
      {kImageModeCMYKColor, 3, "Black"},       {kImageModeCMYKColor, 5, "Alpha 2"},
      {kImageModeHSLColor, 2, "Lightness"},    {kImageModeHSBColor, 2, "Brightness"},
      {kImageModeHSBColor, 4, "Alpha 2"},      {kImageModeLabColor, 0, "Luminance"},
      {kImageModeLabColor, 1, "a - chrominance"}, {kImageModeLabColor, 2, "b - chrominance"},
      {kImageModeMultichannel, 0, "channel 1"}, {kImageModeSpotColor, 4, "channel 5"},
      {kImageModeHexachrome, 0, "channel 1"},  {kImageModeDefault, 1, "channel 2"},
      {PixelMode(40), 0, "channel 1"},
  };
  for (const auto& c : cases) {
    std::string name;
    GetDefaultChannelName(name, c.mode, c.index);
    EXPECT_EQ(c.name, name) << int(c.mode) << " " << c.index;
  }
}

// Supplies just the two members used by the record's constructor: a source of new ids and the mode
// that decides the default name. Ids are raised before being returned, so the first is 42.
struct FakeEngine {
  SInt32 next = 41;
  SInt32 NextChannelID() { return ++next; }
  PixelMode mode() const { return kImageModeCMYKColor; }
};

TEST(SChannelInfo, RecordOfAnEngineTakesANewIdAndTheDefaultName) {
  FakeEngine engine;
  // In CMYK, index 4 is the first position after the four inks and so is an alpha, while index 1
  // is an ink. The ids follow the order of construction and not the channel index.
  SChannelInfo first(&engine, 4);
  SChannelInfo second(&engine, 1);
  EXPECT_EQ(42, first.GetID().value());
  EXPECT_STREQ("Alpha 1", first.GetName());
  EXPECT_EQ(43, second.GetID().value());
  EXPECT_STREQ("Magenta", second.GetName());
}

TEST(ChannelRecordStream, CI03ByteForByte) {
  SChannelInfo info("Spot 1", CColorInfo(static_cast<unsigned char>(255), 0, 0), 0.25);
  info.SetAlphaChannelIndex(3);
  info.SetSpot(true);
  info.SetUnicodeName(std::wstring(L"Sp"));
  LHandleStream stream(LStream::kBigEndian);
  info.write(stream);

  Bytes body;
  body.str("Spot 1");
  // Bytes widen to 16 bits by multiplying by 257, so 255 becomes 65535. The stored CMYK words of
  // this RGB red are 0, 0, 0 and 65535.
  body.u32(0x434C3034).u16(65535).u16(0).u16(0).u16(0).u16(0).u16(0).u16(65535);
  body.u32(0x1).u32(0).u32(0).wstr(L"");
  body.f64(0.25).u32(3).u8(1).u8(0).wstr(L"Sp");
  Bytes expected;
  // The length word counts its own four bytes as well as the body, so the reader adds it to the
  // position of the length word to find the end.
  expected.u32(0x43493033).u32(UInt32(4 + body.size())).append(body.get());
  EXPECT_EQ(expected.get(), pixtest::Contents(stream));
  // The marker must finish at the end, so that a following record does not overwrite this one.
  EXPECT_EQ(stream.GetLength(), stream.GetMarker());
}

TEST(ChannelRecordStream, RoundTripWithCurveKeepsTheStreamInStep) {
  SChannelInfo info("Alpha 2", CColorInfo(10, 20, 30, 40, true), 0.5);
  unsigned char curve[256];
  for (int i = 0; i < 256; ++i) curve[i] = static_cast<unsigned char>(i / 2);
  info.SetCurve(&curve);
  info.SetUnicodeName(std::wstring(L"Alpha \u00e9"));
  LHandleStream stream(LStream::kBigEndian);
  info.write(stream);
  // Read back after the record. A reader that takes one byte too many or too few gets a different
  // word here, even if the record's fields look right.
  stream << UInt32(0xCAFEF00D);
  stream.SetMarker(0, LStream::kFromStart);

  SChannelInfo back(stream);
  UInt32 sentinel = 0;
  stream >> sentinel;
  EXPECT_EQ(0xCAFEF00Du, sentinel);
  EXPECT_STREQ("Alpha 2", back.GetName());
  EXPECT_EQ(0.5, back.Opacity());
  ASSERT_NE(nullptr, back.GetCurve());
  // The curve is optional in the record, so this round trip covers the branch that the
  // byte-for-byte test above leaves out.
  EXPECT_EQ(0, std::memcmp(curve, back.GetCurve(), 256));
  std::wstring wide;
  back.GetUnicodeName(wide);
  EXPECT_EQ(L"Alpha \u00e9", wide);
  EXPECT_TRUE(back.GetColor() == info.GetColor());
}

// The tags are the first after the current version and the last one accepted. The reader takes the
// fields it knows and uses the length to jump over the five appended bytes, landing on the
// sentinel.
TEST(ChannelRecordStream, LaterVersionsSkipAppendedFields) {
  for (UInt32 tag : {0x43493034u, 0x43493939u}) {
    Bytes body;
    body.str("X").append(DefaultColourRecord().get()).f64(1.0).u32(0xFFFFFFFF).u8(0).u8(0).wstr(L"W");
    body.u32(0x11111111).u8(0x22);  // fields of a later version
    Bytes record;
    record.u32(tag).u32(UInt32(4 + body.size())).append(body.get()).u32(0xCAFEF00D);
    LHandleStream stream(LStream::kBigEndian);
    pixtest::Load(stream, record.get());
    SChannelInfo back;
    back.read(stream);
    UInt32 sentinel = 0;
    stream >> sentinel;
    EXPECT_EQ(0xCAFEF00Du, sentinel) << std::hex << tag;
    EXPECT_STREQ("X", back.GetName());
  }
}

TEST(ChannelRecordStream, CI02HasNoLengthAndNoUnicodeName) {
  Bytes colour;
  colour.u32(0x434C3032).u8(1).u8(2).u8(3).u8(0x80).u8(5).u8(6).u8(7).u32(0x4).u32(0).u32(0);
  Bytes record;
  // With no length word, the reader has to consume exactly the known fields to reach the sentinel.
  record.u32(0x43493032).str("Old").append(colour.get()).f64(0.75).u32(2).u8(1).u8(0).u32(0xCAFEF00D);
  LHandleStream stream(LStream::kBigEndian);
  pixtest::Load(stream, record.get());
  SChannelInfo back;
  // Set before reading, to show that a record without a Unicode name leaves the old one in place
  // and does not clear it.
  back.SetUnicodeName(std::wstring(L"kept"));
  back.read(stream);
  UInt32 sentinel = 0;
  stream >> sentinel;
  EXPECT_EQ(0xCAFEF00Du, sentinel);
  std::wstring wide;
  back.GetUnicodeName(wide);
  EXPECT_EQ(L"kept", wide);
  EXPECT_EQ(0.75, back.Opacity());
  EXPECT_TRUE(back.IsSpot());
  UInt16 c, m, y, k;
  back.GetCMYK(c, m, y, k, false);
  // Repeating the byte is the same as multiplying by 257: 0x80 becomes 0x8080, so 0 and 255 map to
  // the exact ends of the 16-bit range.
  EXPECT_EQ(0x8080, c) << "CL02 bytes are doubled into 16 bits";
  EXPECT_EQ(0x0707, k);
}

TEST(ChannelRecordStream, ReadErrors) {
  {
    Bytes record;
    record.u32(0x43493031).u32(8);
    LHandleStream stream(LStream::kBigEndian);
    pixtest::Load(stream, record.get());
    SChannelInfo back;
    EXPECT_EQ("read:version [1128869937] 0x43493031 not supported", ThrownText([&] { back.read(stream); }));
  }
  {
    Bytes record;
    // One above the highest accepted tag, as the case before it is one below the lowest.
    record.u32(0x43493939 + 1).u32(8);
    LHandleStream stream(LStream::kBigEndian);
    pixtest::Load(stream, record.get());
    SChannelInfo back;
    EXPECT_EQ("read:version [1128872250] 0x4349393A not supported", ThrownText([&] { back.read(stream); }));
  }
  Bytes body;
  body.str("X").append(DefaultColourRecord().get()).f64(1.0).u32(0xFFFFFFFF).u8(0).u8(0).wstr(L"");
  // A full record needs body.size() + 4, since the length counts itself. The second value is
  // therefore four bytes short, the first covers nothing but the length word, the third runs past
  // the stream and the last would end before it began.
  for (SInt32 length : {4, SInt32(body.size()), 100000, -8}) {
    // Lengths that end before the fields read or beyond the stream.
    Bytes record;
    record.u32(0x43493033).u32(UInt32(length)).append(body.get());
    LHandleStream stream(LStream::kBigEndian);
    pixtest::Load(stream, record.get());
    SChannelInfo back;
    EXPECT_EQ("read:channel record length [" + std::to_string(length) + "] inconsistent",
              ThrownText([&] { back.read(stream); }));
  }
  {
    // A name count far beyond the stream fails before any allocation.
    Bytes record;
    // The record's own length is plausible and the name count alone is absurd, so the name reader
    // must compare the count with the bytes left.
    record.u32(0x43493033).u32(100).u32(0x7FFFFFF0);
    LHandleStream stream(LStream::kBigEndian);
    pixtest::Load(stream, record.get());
    SChannelInfo back;
    EXPECT_THROW(back.read(stream), LStream::ReadDataException);
  }
}

TEST(SChannelInfo, SpotGammaTables) {
  UInt16 gamma[256];
  for (int i = 0; i < 256; ++i) gamma[i] = UInt16(i * 128);  // 0 to 32640

  // Opacity 1: every entry is the colour's component.
  SChannelInfo opaque("s", CColorInfo(static_cast<unsigned char>(255), 128, 0), 1.0);
  opaque.BuildRGBSpotGamma(gamma);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(65535, opaque.RedSolidityLUT()[i]);
    // Component 128 widens to 128 * 257 = 32896. At full opacity the gamma has no influence, so
    // all 256 entries are alike.
    ASSERT_EQ(128 * 257, opaque.GreenSolidityLUT()[i]);
    ASSERT_EQ(0, opaque.BlueSolidityLUT()[i]);
  }

  // Opacity 0: t = C * gamma / 32768, rounded.
  SChannelInfo clear("s", CColorInfo(static_cast<unsigned char>(255), 255, 255), 0.0);
  clear.BuildRGBSpotGamma(gamma);
  EXPECT_EQ(0, clear.RedSolidityLUT()[0]);
  // 65535 * 128 / 32768 is just under 256 and rounds to 256. The largest product, for entry 255
  // below, still fits a signed 32-bit int.
  EXPECT_EQ((65535 * 128 + 16384) >> 15, clear.RedSolidityLUT()[1]);
  EXPECT_EQ((65535 * 32640 + 16384) >> 15, clear.BlueSolidityLUT()[255]);

  // Opacity one half over a zero gamma entry: half the component.
  SChannelInfo half("s", CColorInfo(static_cast<unsigned char>(255), 255, 255), 0.5);
  half.BuildRGBSpotGamma(gamma);
  // The scaled value is 0 there, so what remains is half of 65535, rounded up to 32768.
  EXPECT_EQ(32768, half.RedSolidityLUT()[0]);

  // An opacity beyond 0 to 1 (as a stream may hold) is taken within it.
  const double outside[] = {-9e213, -0.5, 1.5, 1e300, std::numeric_limits<double>::quiet_NaN()};
  for (double o : outside) {
    SChannelInfo odd("s", CColorInfo(static_cast<unsigned char>(255), 255, 255), 0.0);
    odd.SetOpacity(o);
    odd.BuildRGBSpotGamma(gamma);
    const UInt16 expected = o > 1.0 ? 65535 : 0;  // full colour, or the gamma entry 0
    EXPECT_EQ(expected, odd.RedSolidityLUT()[0]) << o;
  }

  // A copy owns tables of its own with the same entries.
  SChannelInfo copy(half);
  ASSERT_NE(nullptr, copy.RedSolidityLUT());
  // Different addresses show that the tables were copied and not shared. Otherwise removing the
  // copy's tables below would also take them from the original. 512 bytes are 256 entries of two
  // bytes.
  EXPECT_NE(half.RedSolidityLUT(), copy.RedSolidityLUT());
  EXPECT_EQ(0, std::memcmp(half.GreenSolidityLUT(), copy.GreenSolidityLUT(), 512));
  copy.RemoveSpotGamma();
  EXPECT_EQ(nullptr, copy.RedSolidityLUT());
  EXPECT_NE(nullptr, half.RedSolidityLUT());
}

// Assignment must succeed completely or change nothing. Failing the second allocation stops the
// copy after one has already succeeded, the point at which a half-assigned target would show.
TEST(SChannelInfo, FailedTableCopyLeavesTheTargetAsItWas) {
  tbtest::Reset();
  UInt16 gamma[256] = {};
  SChannelInfo source("source", CColorInfo(static_cast<unsigned char>(9)), 0.5);
  source.BuildRGBSpotGamma(gamma);
  SChannelInfo target("target", CColorInfo(static_cast<unsigned char>(1)), 0.25);
  tbtest::FailNthAllocation(2);
  EXPECT_THROW(target = source, CException);
  // Lifts the forced failure before the checks, so that it cannot affect a later allocation.
  tbtest::Reset();
  EXPECT_STREQ("target", target.GetName());
  EXPECT_EQ(nullptr, target.RedSolidityLUT());
}

// ---- Duotone information ----

DuotoneInfo SampleDuotone() {
  // Inks are set before the count is raised to 2: the slots exist whatever the count is. The two
  // inks use different colour modes, so the mode word is tested too.
  DuotoneInfo d;
  d.SetInk(0, Ink(1, 2, 3, 4, kDisplayCMYKColorMode), "Black");
  d.SetInk(1, Ink(65535, 0, 0, 0, kDisplayRGBColorMode), "PANTONE 185 C");
  d.SetInkCount(2);
  return d;
}

TEST(DuotoneInfo, StreamByteForByte) {
  const DuotoneInfo d = SampleDuotone();
  LHandleStream stream(LStream::kBigEndian);
  d.write(stream);
  Bytes expected;
  expected.u16(0).u16(2).u16(0);
  expected.u16(2).u16(1).u16(2).u16(3).u16(4);
  expected.u16(0).u16(65535).u16(0).u16(0).u16(0);
  // Unused slots are written out in full with mode 8 and zero components, which keeps the record
  // at a fixed size whatever the ink count.
  for (int i = 0; i < 2; ++i) expected.u16(8).u16(0).u16(0).u16(0).u16(0);
  // Each name takes 64 bytes: a length byte, the text and zero padding, as in 1 + 5 + 58. The
  // whole is 6 + 40 + 256 + 112 + 110 = 524 bytes.
  expected.u8(5).raw("Black", 5).fill(0, 58);
  expected.u8(13).raw("PANTONE 185 C", 13).fill(0, 50);
  expected.fill(0, 128).fill(0, 112);
  for (int i = 0; i < 11; ++i) expected.u16(8).u16(0).u16(0).u16(0).u16(0);
  EXPECT_EQ(524u, expected.size());
  EXPECT_EQ(expected.get(), pixtest::Contents(stream));

  stream.SetMarker(0, LStream::kFromStart);
  DuotoneInfo back;
  back.read(stream);
  EXPECT_EQ(2, back.GetInkCount());
  EXPECT_EQ("PANTONE 185 C", back.GetInkName(1));
  EXPECT_TRUE(back.GetInk(0) == Ink(1, 2, 3, 4, kDisplayCMYKColorMode));
}

TEST(DuotoneInfo, InkCountsOutsideZeroToFourAreRefused) {
  for (SInt16 count : {SInt16(5), SInt16(-1), SInt16(0x7FFF)}) {
    DuotoneInfo bad = SampleDuotone();
    LHandleStream stream(LStream::kBigEndian);
    bad.write(stream);
    // Offset 2 holds the ink count, after the 16-bit version. The sentinel written next overwrites
    // the following four bytes without changing the record's size.
    stream.SetMarker(2, LStream::kFromStart);
    stream << count;
    stream << UInt32(0xCAFEF00D);
    stream.SetMarker(0, LStream::kFromStart);
    DuotoneInfo back;
    EXPECT_EQ("read:ink count [" + std::to_string(count) + "] out of range [0:4]",
              ThrownText([&] { back.read(stream); }));
    EXPECT_EQ(0, back.GetInkCount());
    // The count is checked after all 524 bytes have been read, so the stream is in step even when
    // the read throws. The object being read into keeps its ink count of 0.
    EXPECT_EQ(524, stream.GetMarker()) << "the record is consumed whole";
  }
  DuotoneInfo d;
  EXPECT_EQ("SetInkCount:ink count [5] out of range [0:4]", ThrownText([&] { d.SetInkCount(5); }));
  EXPECT_NO_THROW(d.SetInkCount(4));
}

// Indexes are refused before the slot is touched, so the name in slot 0 survives. Names are cut to
// 63 characters, because the 64-byte field also holds the length byte.
TEST(DuotoneInfo, SetInkChecksTheIndexAndCutsLongNames) {
  DuotoneInfo d = SampleDuotone();
  EXPECT_EQ("SetInk:index [4] out of range [0:3]",
            ThrownText([&] { d.SetInk(4, Ink(9, 9, 9, 9, kDisplayRGBColorMode), "x"); }));
  EXPECT_EQ("SetInk:index [-1] out of range [0:3]",
            ThrownText([&] { d.SetInk(-1, Ink(9, 9, 9, 9, kDisplayRGBColorMode), "x"); }));
  EXPECT_EQ("Black", d.GetInkName(0));
  d.SetInk(3, Ink(), std::string(100, 'n'));
  EXPECT_EQ(std::string(63, 'n'), d.GetInkName(3));
}

TEST(DuotoneInfo, FromAPhotoshopBlock) {
  Bytes block;
  block.u16(1).u16(3);
  for (int i = 0; i < 4; ++i) block.u16(2).u16(i).u16(i + 10).u16(i + 20).u16(0xFFFF);
  block.u8(4).raw("Cyan", 4).fill(0, 59).fill(0, 192);
  for (int i = 0; i < 112; ++i) block.u8(static_cast<unsigned>(i));
  // Dot gain comes here, after the curves, whereas the stream form above has three words ahead of
  // its inks. The total is again 524: 4 + 40 + 256 + 112 + 2 + 110.
  block.u16(20);
  for (int i = 0; i < 11; ++i) block.u16(0).u16(i).u16(0).u16(0).u16(0);
  ASSERT_EQ(524u, block.size());
  const auto* data = reinterpret_cast<const char*>(block.get().data());

  DuotoneInfo d(data, 524);
  EXPECT_EQ(1, d.GetVersion());
  EXPECT_EQ(3, d.GetInkCount());
  EXPECT_EQ(20, d.GetDotGain());
  EXPECT_TRUE(d.GetInk(2) == Ink(2, 12, 22, 0xFFFF, kDisplayCMYKColorMode));
  EXPECT_EQ("Cyan", d.GetInkName(0));
  // The 112 curve bytes are split evenly among four inks, so curve 1 starts at byte 28, and the
  // bytes were filled with their own offsets.
  EXPECT_EQ(28, d.GetInkCurve(1)[0]);
  EXPECT_EQ(10, d.GetOverprint(10)[0]);

  EXPECT_EQ("DuotoneInfo:duotone block of [523] bytes too short", ThrownText([&] { DuotoneInfo(data, 523); }));
  std::vector<unsigned char> bad = block.get();
  // Byte 3 is the low half of the big-endian ink count, so the count becomes 9 and the block is
  // refused although its size is right.
  bad[3] = 9;
  EXPECT_EQ("DuotoneInfo:ink count [9] out of range [0:4]",
            ThrownText([&] { DuotoneInfo(reinterpret_cast<const char*>(bad.data()), 524); }));
}

// ---- The colour record inside channel records ----

TEST(ColourRecord, VersionsAndBounds) {
  {
    CColorInfo colour(10, 20, 30, 40, true);
    LHandleStream stream(LStream::kBigEndian);
    colour.write(stream);
    Bytes expected;
    expected.u32(0x434C3034).u16(0).u16(0).u16(0);
    // CMYK is kept inverted, so 10 units of ink are stored as 65535 - 2570 = 62965. The RGB words
    // are 0 for a colour given in CMYK.
    expected.u16(65535 - 10 * 257).u16(65535 - 20 * 257).u16(65535 - 30 * 257).u16(65535 - 40 * 257);
    expected.u32(0x4).u32(0).u32(0).wstr(L"");
    EXPECT_EQ(expected.get(), pixtest::Contents(stream));
  }
  // The tags just below and just above the accepted range.
  for (UInt32 tag : {0x434C3031u, 0x434C3035u}) {
    Bytes record;
    record.u32(tag).fill(0, 40);
    LHandleStream stream(LStream::kBigEndian);
    pixtest::Load(stream, record.get());
    CColorInfo colour;
    EXPECT_EQ("read:CColorInfo cannot read this version", ThrownText([&] { colour.read(stream); }));
  }
  {
    // CL03: no name; the value keeps the one it had.
    Bytes record;
    record.u32(0x434C3033).u16(1).u16(2).u16(3).u16(4).u16(5).u16(6).u16(7).u32(0x5).u32(0);
    // One ink follows: its count, a mode word of 7, which reads back as Lab, and four components.
    // The name set below must survive, since this version carries none.
    record.u32(1).u16(7).u16(1).u16(2).u16(3).u16(0);
    LHandleStream stream(LStream::kBigEndian);
    pixtest::Load(stream, record.get());
    CColorInfo colour;
    colour.SetUnicodeName(L"old");
    colour.read(stream);
    std::wstring name;
    colour.GetUnicodeName(name);
    EXPECT_EQ(L"old", name);
    ASSERT_EQ(1u, colour.GetInks().size());
    EXPECT_EQ(kDisplayLabColorMode, colour.GetInks()[0].GetMode());
    EXPECT_EQ(stream.GetLength(), stream.GetMarker());
  }
  {
    // Counts beyond the stream fail cleanly.
    Bytes record;
    // After seven colour words, the flags and an empty first count, the ink count claims far more
    // entries than the stream holds, so reading must end in the stream's own exception.
    record.u32(0x434C3034).fill(0, 14).u32(0x1).u32(0).u32(0x10000000);
    LHandleStream stream(LStream::kBigEndian);
    pixtest::Load(stream, record.get());
    CColorInfo colour;
    EXPECT_THROW(colour.read(stream), LStream::ReadDataException);
  }
}

}  // namespace
