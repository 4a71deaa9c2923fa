// Image layers written as Photoshop layer records and channel data: the
// records byte for byte as built by hand here, the versions' choice of
// effect and name blocks, the names, modes and opacities, and whole
// documents wrapped around the export and read back by python3-psd-tools
// and ImageMagick.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "LayerTestSupport.h"
#include "effects/CLayerEffectsCollection.h"
#include "engine/CImageLayer.h"
#include "engine/EngineLayerSource.h"
#include "foundation/CFileSpec.h"
#include "photoshop/CPS6TIFFImageFile.h"
#include "toolbox/Files.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "foundation/LStream.h"

namespace layer_export_test {

namespace fs = std::filesystem;
using enginetest::RecordingEngine;

namespace {

using Bytes = std::vector<unsigned char>;

// Big-endian bytes built by hand.
struct BE {
  Bytes b;
  // Keeps only the low byte of v. Like the other builders it returns the object itself, so a whole
  // record can be chained in the order of its bytes.
  BE& u8(unsigned v) {
    b.push_back(static_cast<unsigned char>(v));
    return *this;
  }
  // High byte first. The mask drops anything above 16 bits, so u32 can pass its upper and lower
  // halves straight through, and s32 writes a negative number in two's complement.
  BE& u16(unsigned v) { return u8((v >> 8) & 0xFF).u8(v & 0xFF); }
  BE& u32(UInt32 v) { return u16(v >> 16).u16(v & 0xFFFF); }
  BE& s32(SInt32 v) { return u32(UInt32(v)); }
  // Reads exactly four characters, so a shorter key must be filled up with blanks by the caller,
  // as in "mul ".
  BE& tag(const char* t) {
    for (int i = 0; i < 4; ++i) u8(static_cast<unsigned char>(t[i]));
    return *this;
  }
  // Writes the characters alone, with neither a count nor a terminator; a Pascal name needs its
  // length byte and padding written around it.
  BE& text(const std::string& s) {
    for (char c : s) u8(static_cast<unsigned char>(c));
    return *this;
  }
  BE& zeros(size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
  // One additional-information block of 16 bytes: signature, key, a length of 4 and the value.
  BE& block(const char* key, UInt32 value) { return tag("8BIM").tag(key).s32(4).u32(value); }
  BE& append(const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
    return *this;
  }
};

Bytes BytesOf(const LHandleStream& s) {
  Bytes out(static_cast<size_t>(s.GetLength()));
  // An empty vector may have a null data pointer, so nothing is copied for an empty stream.
  if (!out.empty()) std::memcpy(out.data(), *s.GetSysHandle(), out.size());
  return out;
}

// The casts come before the shifts so that a first byte of 0x80 or more does not run into the sign
// bit of an int. There is no range check; callers pass offsets inside the record.
UInt32 Get32(const Bytes& b, size_t at) {
  return (UInt32(b[at]) << 24) | (UInt32(b[at + 1]) << 16) | (UInt32(b[at + 2]) << 8) | UInt32(b[at + 3]);
}
// Signed, because channel ids may be negative: the bytes FF FE read as -2, the user mask.
SInt16 Get16(const Bytes& b, size_t at) { return SInt16((b[at] << 8) | b[at + 1]); }

// The default blend-if ranges: five channels of source and destination
// (black 0 to 0, white 255 to 255).
Bytes DefaultRanges() {
  BE r;
  // The length counts the ten 4-byte entries only. With the length field itself the section takes
  // 44 bytes, a figure the name test uses to find the name.
  r.s32(40);
  for (int i = 0; i < 10; ++i) r.u8(0).u8(0).u8(255).u8(255);
  return r.b;
}

// The blocks every record ends with, from the name source on.
Bytes Tail(const char* source, SInt32 id, bool clbl, bool infx, bool knko, UInt32 protection) {
  // The arguments change values but no lengths: six blocks of 16 bytes, then 20 for 'lclr' and 28
  // for 'fxrp', 144 bytes in all. The layer id test relies on this to cut the tail off a record's
  // end. A boolean sits in the first of its four bytes, hence 0x01000000.
  BE t;
  t.tag("8BIM").tag("lnsr").s32(4).tag(source);
  t.block("lyid", UInt32(id));
  t.block("clbl", clbl ? 0x01000000u : 0u);
  t.block("infx", infx ? 0x01000000u : 0u);
  t.block("knko", knko ? 0x01000000u : 0u);
  t.block("lspf", protection);
  t.tag("8BIM").tag("lclr").s32(8).zeros(8);
  t.tag("8BIM").tag("fxrp").s32(16).zeros(16);
  return t.b;
}

Bytes Luni(const std::u16string& text) {
  BE l;
  const size_t c = text.size();
  // The block length covers the count, the UTF-16 units and the padding, while the count leaves
  // the padding out. "abc" gives a length of 4 + 6 + 2 = 12 and a count of 3; "Background", with
  // ten units, needs no padding and gives 24.
  l.tag("8BIM").tag("luni").s32(SInt32(4 + 2 * c + (c % 2 ? 2 : 0))).s32(SInt32(c));
  for (char16_t u : text) l.u16(u);
  if (c % 2) l.u16(0);
  return l.b;
}

// Gives each test a fresh engine with an RGB image 6 wide and 4 high. Rectangles are written top,
// left, bottom, right, so CRect(0, 0, 4, 6) covers the whole image.
class ExportTest : public ::testing::Test {
protected:
  ExportTest() : engine(kImageModeRGBColor, 3, 6, 4) {}

  // A layer from a document record, added on top; its channels are filled
  // with value(channel index, x, y).
  CImageLayer* Add(const LayerInfo& info) {
    auto* layer = new CImageLayer(&engine, info, false);
    // The engine takes the layer over: the tests go on using the pointer but never delete it, and
    // it must not be used after DeleteLayer.
    engine.AddLayer(layer, -1);
    return layer;
  }
  // Fills one channel, named by its key in the engine's channel store. The size comes from the
  // store, so x and y count in the channel's own pixels; a user mask can be smaller than its
  // layer.
  void Fill(SInt32 key, const std::function<unsigned char(int, int)>& f) {
    ScratchObj& s = engine.ChannelStore();
    const SInt32 w = s.GetChannelWidth(key), h = s.GetChannelHeight(key);
    std::vector<unsigned char> v(static_cast<size_t>(w * h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) v[size_t(y * w + x)] = f(x, y);
    if (!v.empty()) s.WriteToChannel(key, 0, w * h, v.data());
  }

  RecordingEngine engine;
};

LayerInfo Record(const CRect& bounds, bool visible) {
  // Fields not set here keep the defaults of LayerInfo, and tests change just the ones they are
  // about.
  LayerInfo i;
  i.bounds = bounds;
  i.visible = visible;
  return i;
}

// The record of one layer written alone at the start of a stream, with the
// position of its channel array.
Bytes RecordOf(const CImageLayer& layer, SInt32 index, SInt32 version, SInt32* info = nullptr) {
  // The index is handed on as given and need not match the layer's place in the engine; the id
  // test uses that. Only the record is written, so its channel array still holds zeros.
  LHandleStream out(LStream::kBigEndian);
  const SInt32 at = layer.ExportToPhotoShop(out, index, TPhotoShopExportVersion(version), false);
  if (info) *info = at;
  return BytesOf(out);
}

// The additional-information keys of a record's extra data after the name.
std::vector<std::string> BlockKeys(const Bytes& record, SInt32 channels) {
  // Skips the bounds (16), the channel count (2), six bytes for each channel, and the 12 bytes
  // from '8BIM' through the mode, opacity, clipping and flags to the filler. With three channels
  // the extra data's length is at 48.
  size_t at = 16 + 2 + 6 * size_t(channels) + 12;
  const size_t extraEnd = at + 4 + Get32(record, at);
  at += 4;
  at += 4 + Get32(record, at);  // mask data
  at += 4 + Get32(record, at);  // blending ranges
  // Rounds the length byte plus the characters up to a multiple of 4: a length of 0 or 3 takes 4
  // bytes, 4 takes 8, and 10 takes 12.
  at += (size_t(record[at]) + 4) & ~size_t(3);  // name
  std::vector<std::string> keys;
  // A block header is 12 bytes, so the walk stops when no whole header fits before the end. Block
  // lengths already include their padding and are added without rounding.
  while (at + 12 <= extraEnd) {
    keys.emplace_back(reinterpret_cast<const char*>(&record[at + 4]), 4);
    at += 12 + Get32(record, at + 8);
  }
  return keys;
}

}  // namespace

// A bottom layer without a matte and without a name goes out as the background: the name
// "Background" in both forms, the source 'bgnd' and a protection value of 5.
TEST_F(ExportTest, HiddenUnnamedBottomLayerWithoutMatte) {
  CImageLayer* bottom = Add(Record(CRect(0, 0, 4, 6), false));
  ASSERT_EQ(3, bottom->Channels());
  ASSERT_EQ(-1, bottom->GetMatteChannel());
  SInt32 info = 0;
  const Bytes got = RecordOf(*bottom, 0, 1, &info);
  // The channel array starts after the 16 bytes of bounds and the 2 of the channel count.
  EXPECT_EQ(18, info);

  BE want;
  want.s32(0).s32(0).s32(4).s32(6).u16(3);
  want.zeros(18);  // channel array, filled by the channel export
  // Opacity, clipping, flags and a filler byte. The flags 0x2B are the 0x29 of a visible bottom
  // layer plus the bit 2 for hidden.
  want.tag("8BIM").tag("norm").u8(255).u8(0).u8(0x2B).u8(0);
  BE extra;
  extra.s32(0).append(DefaultRanges());
  // Length byte, ten characters and one zero make 12 bytes, a multiple of 4.
  extra.u8(10).text("Background").u8(0);
  extra.append(Luni(u"Background"));
  extra.append(Tail("bgnd", 1, false, false, false, 5));
  want.s32(SInt32(extra.b.size())).append(extra.b);
  EXPECT_EQ(want.b, got);
}

// Sets nearly every optional property at once and checks the complete export: both records first,
// then the channel data of both layers.
TEST_F(ExportTest, LayerWithMatteAndUserMaskAndItsChannels) {
  CImageLayer* bottom = Add(Record(CRect(0, 0, 4, 6), true));
  LayerInfo i = Record(CRect(1, 2, 4, 5), true);
  i.name = "abc";
  i.opacity = 0.5;
  i.blendMode = kMultiplyBlend;
  i.hasTransparencyChannel = true;
  i.hasUserMask = true;
  i.maskBounds = CRect(0, 1, 3, 4);
  i.maskEnabled = false;
  i.maskLinked = false;
  i.invertMaskForBlending = true;
  i.documentLayerID = 17;
  i.knockOut = 1;
  i.blendClippedElements = true;
  i.groupedWithPrevious = true;
  i.transparencyLocked = true;
  i.compositeLocked = true;
  CImageLayer* top = Add(i);
  top->SetMaskDefaultColor(0);
  ASSERT_EQ(5, top->Channels());
  for (SInt32 c = 0; c < 5; ++c) Fill((*top)[c], [c](int x, int y) { return static_cast<unsigned char>(40 * c + 3 * y + x); });

  LHandleStream out(LStream::kBigEndian);
  // The returned count must be the number of bytes put on the stream.
  const SInt32 n = engine.ExportLayersToPhotoShop(out, TPhotoShopExportVersion(1), false);
  const Bytes all = BytesOf(out);
  ASSERT_EQ(SInt32(all.size()), n);

  // The bottom layer's record, then the top one's.
  const Bytes first = RecordOf(*bottom, 0, 1);
  ASSERT_GT(all.size(), first.size());
  const size_t second = first.size();

  BE want;
  want.s32(1).s32(2).s32(4).s32(5).u16(5);
  const size_t array = want.b.size();
  want.zeros(30);
  // An opacity of 0.5 is 127.5, cut to 127. The 1 is the clipping byte, from groupedWithPrevious.
  // The flags stay 0, as the two locks are expected in the 'lspf' block as 1 | 2.
  want.tag("8BIM").tag("mul ").u8(127).u8(1).u8(0).u8(0);
  BE extra;
  // The mask section's 20 bytes are the bounds (16), the default colour, the flags and two bytes
  // of padding. The three flag bits stand for unlinked, disabled and inverted.
  extra.s32(20).s32(0).s32(1).s32(3).s32(4).u8(0).u8(1 | 2 | 4).u16(0);
  extra.append(DefaultRanges());
  extra.u8(3).text("abc");
  extra.append(Luni(u"abc"));
  extra.append(Tail("layr", 17, true, false, true, 1 | 2));
  want.s32(SInt32(extra.b.size())).append(extra.b);
  ASSERT_GE(all.size(), second + want.b.size());

  // The channel array: ids -1, 0, 1, 2, -2 in the order of the data.
  const SInt16 ids[5] = {-1, 0, 1, 2, -2};
  // The lengths in both channel arrays are added up so that the size of the data can be checked at
  // the end.
  UInt32 sumFirst = 0, sumSecond = 0;
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(c, Get16(all, 18 + 6 * size_t(c)));
    sumFirst += Get32(all, 18 + 6 * size_t(c) + 2);
  }
  for (int c = 0; c < 5; ++c) {
    const size_t e = second + array + 6 * size_t(c);
    EXPECT_EQ(ids[c], Get16(all, e));
    const UInt32 length = Get32(all, e + 2);
    EXPECT_GE(length, 2u) << "every channel holds at least its compression code";
    sumSecond += length;
    // The length of a channel depends on how its data were written, so the actual entry is copied
    // into the expected record. The comparison below then covers everything else, and the entries
    // are checked through the ids and sums.
    std::memcpy(&want.b[array + 6 * size_t(c)], &all[e], 6);
  }
  EXPECT_EQ(Bytes(all.begin() + std::ptrdiff_t(second), all.begin() + std::ptrdiff_t(second + want.b.size())), want.b);
  // The data of both layers fill the rest of the stream exactly.
  EXPECT_EQ(all.size(), second + want.b.size() + sumFirst + sumSecond);
}

TEST_F(ExportTest, NamesModesAndOpacities) {
  // Takes the bottom position, so that the layers tested below are not written as the background.
  Add(Record(CRect(0, 0, 4, 6), true));
  struct Case {
    std::string name;
    std::wstring unicode;
    SInt32 mode;
    double opacity;
    Bytes nameBytes;
    std::u16string luni;
    const char* key;
    unsigned opacityByte;
  };
  // One name well beyond the 255 characters a length byte can count, and one just beyond it.
  const std::string longName(300, 'n'), exact(256, 'm');
  // Opacity is cut, not rounded: 0.999 x 255 = 254.7 gives 254. The 8-bit name is Mac OS Roman, so
  // 0x8E becomes U+00E9 in 'luni', and a Unicode name, where present, is used there instead of the
  // 8-bit one. Modes 17, 18 and 20 are written as 'norm'.
  std::vector<Case> cases = {
      {"", L"", kNormalBlend, 1.0, {0, 0, 0, 0}, u"", "norm", 255},
      {"abc", L"", 18, 0.5, {3, 'a', 'b', 'c'}, u"abc", "norm", 127},
      {"Caf\x8E", L"", 17, 0.0, {4, 'C', 'a', 'f', 0x8E, 0, 0, 0}, u"Caf\u00E9", "norm", 0},
      {"x", L"Zo\u00EB", 20, 0.999, {1, 'x', 0, 0}, u"Zo\u00EB", "norm", 254},
      {"", L"", kLinearLightBlend, 1.0, {0, 0, 0, 0}, u"", "lLit", 255},
      {"", L"", kHardMixBlend, 1.0, {0, 0, 0, 0}, u"", "hMix", 255},
      {"", L"", kExclusionBlend, 1.0, {0, 0, 0, 0}, u"", "smud", 255},
  };
  // Names longer than the length byte can count are cut at 255 bytes.
  for (const std::string& n : {longName, exact}) {
    Case c{n, L"", kNormalBlend, 1.0, {255}, {}, "norm", 255};
    // The length byte and 255 characters make 256 bytes, so no padding follows. The 'luni' block
    // is not cut and keeps all 300 or 256 units.
    c.nameBytes.insert(c.nameBytes.end(), 255, static_cast<unsigned char>(n[0]));
    c.luni.assign(n.size(), char16_t(n[0]));
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size() > 8 ? std::to_string(c.name.size()) + " bytes" : c.name);
    LayerInfo i = Record(CRect(0, 0, 2, 2), true);
    i.name = c.name;
    i.unicodeName = c.unicode;
    i.blendMode = c.mode;
    i.opacity = c.opacity;
    CImageLayer* layer = Add(i);
    const Bytes r = RecordOf(*layer, 1, 1);
    // With three channels the '8BIM' before the mode key is at 36; the key follows 4 bytes on and
    // the opacity 8.
    const size_t after = 16 + 2 + 6 * 3;
    EXPECT_EQ(std::string(c.key), std::string(reinterpret_cast<const char*>(&r[after + 4]), 4));
    EXPECT_EQ(c.opacityByte, r[after + 8]);
    // From there, 12 bytes of mode and flags and 4 of the extra data's length, then the empty mask
    // section (4) and the blending ranges (44), which puts the name at 100.
    const size_t name = after + 16 + 4 + 44;
    ASSERT_GE(r.size(), name + c.nameBytes.size());
    EXPECT_EQ(c.nameBytes, Bytes(r.begin() + std::ptrdiff_t(name), r.begin() + std::ptrdiff_t(name + c.nameBytes.size())));
    const Bytes luni = Luni(c.luni);
    // No effect set is attached, so 'luni' comes directly after the padded name.
    const size_t at = name + c.nameBytes.size();
    ASSERT_GE(r.size(), at + luni.size());
    EXPECT_EQ(luni, Bytes(r.begin() + std::ptrdiff_t(at), r.begin() + std::ptrdiff_t(at + luni.size())));
    // The layer keeps its own names: the padding is only written.
    std::wstring kept;
    layer->GetUnicodeName(kept);
    EXPECT_EQ(c.unicode, kept);
    // Removed again so that each case starts with just the bottom layer in the engine.
    engine.DeleteLayer(layer->GetLayerID());
  }
}

TEST_F(ExportTest, LayerIdsAndBackgroundSource) {
  // The bottom layer with a matte is an ordinary layer; an unnamed layer
  // above the bottom writes four zero bytes as its name.
  LayerInfo b = Record(CRect(0, 0, 4, 6), true);
  b.hasTransparencyChannel = true;
  CImageLayer* bottom = Add(b);
  CImageLayer* plain = Add(Record(CRect(0, 0, 4, 6), true));
  LayerInfo withId = Record(CRect(0, 0, 4, 6), true);
  withId.documentLayerID = 17;
  CImageLayer* known = Add(withId);

  // Cuts off the last 144 bytes; the arguments given to Tail here do not matter, since its size is
  // fixed.
  auto tail = [](const Bytes& r) { return Bytes(r.end() - std::ptrdiff_t(Tail("layr", 0, false, false, false, 0).size()), r.end()); };
  EXPECT_EQ(Tail("layr", 1, false, false, false, 0), tail(RecordOf(*bottom, 0, 1)));
  // Without a document id the layer gets its index plus one, here 3 + 1 = 4, although it is not in
  // fourth place in the engine. The layer with document id 17 keeps it at the same index.
  const Bytes r = RecordOf(*plain, 3, 1);
  EXPECT_EQ(Tail("layr", 4, false, false, false, 0), tail(r));
  EXPECT_EQ(0, r[16 + 2 + 18 + 10]) << "flags of a visible layer above the bottom";
  EXPECT_EQ(Tail("layr", 17, false, false, false, 0), tail(RecordOf(*known, 3, 1)));
  // Four channels make the array 24 bytes long, and the flags come 10 bytes after it. The value
  // 0x29 goes with the bottom position, matte or not.
  EXPECT_EQ(0x29, RecordOf(*bottom, 0, 1)[16 + 2 + 24 + 10]);
}

TEST_F(ExportTest, VersionsChooseTheEffectAndNameBlocks) {
  Add(Record(CRect(0, 0, 4, 6), true));
  CImageLayer* layer = Add(Record(CRect(0, 0, 4, 6), true));
  // Without an effect set no effect block is written.
  EXPECT_EQ((std::vector<std::string>{"luni", "lnsr", "lyid", "clbl", "infx", "knko", "lspf", "lclr", "fxrp"}),
            BlockKeys(RecordOf(*layer, 1, 1), 3));

  auto* set = new CLayerEffectsCollection();
  set->EnableOuterShadow(true);
  set->EnableBevel(true);
  set->SetBevelStyle(kInnerBevel);
  // The engine takes over the set, which is not deleted here.
  engine.SetLayerEffects(layer->GetLayerID(), set);
  const std::vector<std::string> rest = {"lnsr", "lyid", "clbl", "infx", "knko", "lspf", "lclr", "fxrp"};
  auto with = [&rest](std::vector<std::string> first) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
  };
  // Version 0 writes the old effects after the Unicode name, version 1 both effect forms before
  // it, version 2 the same without the name, and -1 the old effects alone. The order is part of
  // the check.
  EXPECT_EQ(with({"luni", "lrFX"}), BlockKeys(RecordOf(*layer, 1, 0), 3));
  EXPECT_EQ(with({"lfx2", "lrFX", "luni"}), BlockKeys(RecordOf(*layer, 1, 1), 3));
  EXPECT_EQ(with({"lfx2", "lrFX"}), BlockKeys(RecordOf(*layer, 1, 2), 3));
  EXPECT_EQ(with({"lrFX"}), BlockKeys(RecordOf(*layer, 1, -1), 3));

  // The effect blocks hold the set's own bodies, padded to 4.
  LHandleStream lrfx(LStream::kBigEndian), lfx2(LStream::kBigEndian);
  layer->EffectSet()->ExportToPhotoShop(lrfx, engine.GetGlobalAngle(), 1);
  layer->EffectSet()->Exportlfx2(lfx2, engine.GetGlobalAngle(), 1, false);
  const Bytes r = RecordOf(*layer, 1, 1);
  for (const auto& [key, body] : {std::pair<const char*, Bytes>{"lfx2", BytesOf(lfx2)}, {"lrFX", BytesOf(lrfx)}}) {
    BE block;
    // The length field holds the padded size: a body of 10 bytes gets a length of 12 and two
    // zeros. The outer remainder keeps a body that is already a multiple of 4 from getting four
    // more.
    block.tag("8BIM").tag(key).s32(SInt32((body.size() + 3) & ~size_t(3))).append(body).zeros((4 - body.size() % 4) % 4);
    EXPECT_NE(r.end(), std::search(r.begin(), r.end(), block.b.begin(), block.b.end())) << key;
  }
}

TEST_F(ExportTest, AnEffectSetTheNewFormCannotDescribeKeepsItsOldForm) {
  Add(Record(CRect(0, 0, 4, 6), true));
  CImageLayer* layer = Add(Record(CRect(0, 0, 4, 6), true));
  auto* set = new CLayerEffectsCollection();
  set->EnableBevel(true);
  // A bevel style the 'lfx2' writer cannot express, which makes it throw.
  set->SetBevelStyle(TBevelStyle(0));
  engine.SetLayerEffects(layer->GetLayerID(), set);

  // The layer's own writer refuses, leaving the marker where it was.
  LHandleStream body(LStream::kBigEndian);
  // Four bytes already on the stream show that a failed write returns to its own starting point,
  // 4, and not to the start of the stream.
  body << UInt32(0xABCD0123);
  try {
    layer->Exportlfx2(body, TPhotoShopExportVersion(1), false);
    ADD_FAILURE() << "no exception";
  } catch (const CLoggingException& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("exception \"")) << e.what();
  }
  EXPECT_EQ(4, body.GetMarker());

  // The record goes without 'lfx2'; 'lrFX' carries the effects.
  Bytes r;
  // Here the exception must not get out: the record export carries on without the block, and so
  // does the export of all layers below.
  ASSERT_NO_THROW(r = RecordOf(*layer, 1, 1));
  const std::vector<std::string> keys = BlockKeys(r, 3);
  EXPECT_EQ("lrFX", keys.at(0));
  EXPECT_EQ("luni", keys.at(1));
  LHandleStream whole(LStream::kBigEndian);
  EXPECT_NO_THROW(engine.ExportLayersToPhotoShop(whole, TPhotoShopExportVersion(1), false));
}

TEST_F(ExportTest, LittleEndianStreamsReverseEveryNumber) {
  CImageLayer* bottom = Add(Record(CRect(0, 0, 4, 6), false));
  LHandleStream out(LStream::kLittleEndian);
  bottom->ExportToPhotoShop(out, 0, TPhotoShopExportVersion(1), false);
  const Bytes le = BytesOf(out);
  const Bytes be = RecordOf(*bottom, 0, 1);
  // Byte order changes no lengths, so both records must be equally long.
  ASSERT_EQ(be.size(), le.size());
  // The bounds, then the key '8BIM' spelled backwards.
  EXPECT_EQ(4, le[8]);
  EXPECT_EQ(0, le[11]);
  // The key follows 16 + 2 + 18 = 36 bytes of bounds, count and array. It is written as one 32-bit
  // number, which is why its letters are reversed as well.
  EXPECT_EQ(Bytes({'M', 'I', 'B', '8'}), Bytes(le.begin() + 36, le.begin() + 40));
}

// ---------------------------------------------------------------------------
// Whole documents read back by outside tools.

namespace {

// A minimal layered document: header, empty colour-mode data and resources,
// the layer info of the export, and a raw white composite.
Bytes Document(const Bytes& layers, SInt16 count, SInt32 w, SInt32 h) {
  BE d;
  // Signature, version 1, six reserved bytes, three channels, height before width, 8 bits per
  // channel and mode 3, which is RGB.
  d.tag("8BPS").u16(1).zeros(6).u16(3).u32(UInt32(h)).u32(UInt32(w)).u16(8).u16(3);
  d.u32(0).u32(0);
  Bytes info;
  {
    BE li;
    // The layer count comes before the records, and the caller must pass the number of layers
    // really exported. The section is then filled up to a multiple of 4, and its length includes
    // that padding.
    li.u16(UInt16(count)).append(layers);
    while (li.b.size() % 4) li.u8(0);
    info = li.b;
  }
  // The outer length covers the layer info's own length field, the info, and the empty global
  // mask's length field.
  d.u32(UInt32(4 + info.size() + 4));
  d.u32(UInt32(info.size())).append(info);
  d.u32(0);
  // Compression code 0: the composite follows as raw bytes, plane after plane.
  d.u16(0);
  d.b.insert(d.b.end(), size_t(w * h * 3), 255);
  return d.b;
}

// Keeps the shell from splitting or expanding a path or a frame suffix such as "[1]". The string
// must not contain a single quote itself.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

}  // namespace

// Writes exports to real files in a directory of its own, made before each test and removed after
// it, for outside programs to read.
class ExportReadBack : public ExportTest {
protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's directory.
    dir = fs::temp_directory_path() / ("kelvane-layer-export-" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    // With an error code the removal reports a failure without throwing from the teardown.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Three layers: an opaque bottom without matte, a named multiply layer
  // with matte and user mask, and a hidden screen layer.
  std::string Write() {
    CImageLayer* bottom = Add(Record(CRect(0, 0, 4, 6), true));
    for (SInt32 c = 0; c < 3; ++c) Fill((*bottom)[c], [c](int x, int y) { return static_cast<unsigned char>(20 + 50 * c + 7 * y + x); });
    LayerInfo i = Record(CRect(1, 2, 4, 5), true);
    i.name = "Caf\x8E";
    i.opacity = 0.5;
    i.blendMode = kMultiplyBlend;
    i.hasTransparencyChannel = true;
    i.hasUserMask = true;
    i.maskBounds = CRect(1, 2, 3, 4);
    i.maskEnabled = true;
    i.maskLinked = true;
    i.documentLayerID = 9;
    CImageLayer* top = Add(i);
    top->SetMaskDefaultColor(255);
    for (SInt32 c = 0; c < 3; ++c) Fill((*top)[c], [c](int x, int y) { return static_cast<unsigned char>(100 + 30 * c + 10 * y + x); });
    // One fully transparent pixel at the corner; elsewhere the matte is 200 + x + y, so each test
    // can tell matte and mask apart.
    Fill(top->GetMatteChannel(), [](int x, int y) { return static_cast<unsigned char>(x == 0 && y == 0 ? 0 : 200 + x + y); });
    Fill(top->GetMaskChannel(), [](int x, int y) { return static_cast<unsigned char>(x == 1 ? 0 : 128 + y); });
    LayerInfo h = Record(CRect(0, 0, 2, 3), false);
    h.name = "hidden";
    h.blendMode = kScreenBlend;
    CImageLayer* hidden = Add(h);
    for (SInt32 c = 0; c < 3; ++c) Fill((*hidden)[c], [](int, int) { return static_cast<unsigned char>(9); });

    LHandleStream out(LStream::kBigEndian);
    engine.ExportLayersToPhotoShop(out, TPhotoShopExportVersion(1), false);
    // The count and size must match the three layers above and the 6 by 4 engine.
    const Bytes doc = Document(BytesOf(out), 3, 6, 4);
    const std::string path = (dir / "layers.psd").string();
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // tool opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(doc.data()), std::streamsize(doc.size()));
    return path;
  }

  fs::path dir;
};

TEST_F(ExportReadBack, PsdToolsReadsEveryLayer) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  const std::string path = Write();
  int status = 0;
  // Error output is captured with the rest, so that a failing script's message appears in the
  // assertion; the status is checked before the text is parsed as JSON.
  const std::string text = testsupport::RunCapture(
      testsupport::SystemPython() + " " + Quote(std::string(KELVANE_ENGINE_TEST_DIR) + "/psd_layers.py") + " " +
          Quote(path) + " 2>&1",
      &status);
  ASSERT_EQ(0, status) << text;
  const nlohmann::json layers = nlohmann::json::parse(text);
  ASSERT_EQ(3u, layers.size()) << text;

  const auto& b = layers[0];
  EXPECT_EQ("Background", b["name"]);
  EXPECT_EQ("Background", b["unicode"]);
  EXPECT_EQ("norm", b["blend"]);
  EXPECT_EQ(255, b["opacity"]);
  EXPECT_EQ(true, b["flags_visible"]);
  EXPECT_EQ((std::vector<int>{0, 0, 4, 6}), b["bounds"].get<std::vector<int>>());
  EXPECT_EQ(1, b["id"]);
  for (int c = 0; c < 3; ++c) {
    const auto v = b["channels"][std::to_string(c)].get<std::vector<int>>();
    ASSERT_EQ(24u, v.size());
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) EXPECT_EQ(20 + 50 * c + 7 * y + x, v[size_t(y * 6 + x)]);
  }

  const auto& t = layers[1];
  EXPECT_EQ("Caf\u00E9", t["unicode"]);
  EXPECT_EQ("mul ", t["blend"]);
  EXPECT_EQ(127, t["opacity"]);
  EXPECT_EQ(true, t["flags_visible"]);
  EXPECT_EQ(9, t["id"]);
  EXPECT_EQ((std::vector<int>{1, 2, 4, 5}), t["bounds"].get<std::vector<int>>());
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), t["mask"]["bounds"].get<std::vector<int>>());
  EXPECT_EQ(255, t["mask"]["default"]);
  EXPECT_EQ(false, t["mask"]["disabled"]);
  EXPECT_EQ(false, t["mask"]["relative"]);
  for (int c = 0; c < 3; ++c) {
    const auto v = t["channels"][std::to_string(c)].get<std::vector<int>>();
    ASSERT_EQ(9u, v.size());
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(100 + 30 * c + 10 * y + x, v[size_t(y * 3 + x)]);
  }
  const auto alpha = t["channels"]["-1"].get<std::vector<int>>();
  ASSERT_EQ(9u, alpha.size());
  EXPECT_EQ(0, alpha[0]);
  // The last of the nine pixels is x = 2, y = 2, so its matte is 204.
  EXPECT_EQ(200 + 2 + 2, alpha[8]);
  const auto mask = t["channels"]["-2"].get<std::vector<int>>();
  ASSERT_EQ(4u, mask.size());
  // Two rows of two: column 1 is zero, and column 0 is 128 + y.
  EXPECT_EQ((std::vector<int>{128, 0, 129, 0}), mask);

  const auto& h = layers[2];
  EXPECT_EQ("hidden", h["name"]);
  EXPECT_EQ("scrn", h["blend"]);
  EXPECT_EQ(false, h["flags_visible"]);
}

// Modes 17 to 20 have no key of their own.  A zero key is no blend mode a
// reader knows (psd-tools refuses the record), so they go out as 'norm'.
TEST_F(ExportReadBack, ModesWithoutAKeyAreReadAsNormal) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  // An ordinary bottom layer, so that the four mode layers lie above it and keep their own names;
  // together they make the five layers given to Document.
  Add(Record(CRect(0, 0, 2, 2), true));
  for (SInt32 mode = 17; mode <= 20; ++mode) {
    LayerInfo i = Record(CRect(0, 0, 2, 2), true);
    i.blendMode = mode;
    i.name = "mode " + std::to_string(mode);
    Add(i);
  }
  LHandleStream out(LStream::kBigEndian);
  engine.ExportLayersToPhotoShop(out, TPhotoShopExportVersion(1), false);
  const Bytes doc = Document(BytesOf(out), 5, 2, 2);
  const std::string path = (dir / "modes.psd").string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(doc.data()), std::streamsize(doc.size()));
  int status = 0;
  const std::string text = testsupport::RunCapture(
      testsupport::SystemPython() + " " + Quote(std::string(KELVANE_ENGINE_TEST_DIR) + "/psd_layers.py") + " " +
          Quote(path) + " 2>&1",
      &status);
  ASSERT_EQ(0, status) << text;
  const nlohmann::json layers = nlohmann::json::parse(text);
  ASSERT_EQ(5u, layers.size()) << text;
  for (size_t k = 1; k < 5; ++k) {
    // Index 0 is the bottom layer, so index 1 holds mode 17.
    EXPECT_EQ("mode " + std::to_string(16 + k), layers[k]["name"]);
    EXPECT_EQ("norm", layers[k]["blend"]) << k;
  }
}

TEST_F(ExportReadBack, ImageMagickReadsEveryLayer) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("identify") && testsupport::HaveTool("convert"), "ImageMagick");
  const std::string path = Write();
  int status = 0;
  // One line for each frame. Warnings are thrown away here because the output is compared as text.
  const std::string facts =
      testsupport::RunCapture("identify -format '%[label]|%[compose]|%X|%Y|%w|%h|%A\\n' " + Quote(path) + " 2>/dev/null", &status);
  ASSERT_EQ(0, status) << facts;
  std::vector<std::string> lines;
  for (size_t at = 0; at < facts.size();) {
    const size_t end = facts.find('\n', at);
    lines.push_back(facts.substr(at, end - at));
    // A last line without a newline is still taken whole by substr before the loop ends.
    if (end == std::string::npos) break;
    at = end + 1;
  }
  ASSERT_GE(lines.size(), 4u) << facts;
  // Frame 0 is the composite; the layers follow bottom first.
  EXPECT_EQ("Background|Over|+0|+0|6|4", lines[1].substr(0, lines[1].rfind('|'))) << facts;
  // ImageMagick takes the 8-bit name as it stands (Mac OS Roman bytes).
  EXPECT_EQ("Caf\x8E|Multiply|+2|+1|3|3|True", lines[2]) << facts;
  EXPECT_EQ("hidden|None|+0|+0|3|2|False", lines[3]) << facts;

  // Pixels of the bottom layer as ImageMagick decodes them.
  const std::string rgb = testsupport::RunCapture("convert " + Quote(path + "[1]") + " -depth 8 rgb:- 2>/dev/null", &status);
  ASSERT_EQ(0, status);
  // 6 x 4 pixels of three interleaved bytes.
  ASSERT_EQ(72u, rgb.size());
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(20 + 50 * c + 7 * y + x, static_cast<unsigned char>(rgb[size_t((y * 6 + x) * 3 + c)]));

  // The top layer: its colour everywhere, and inside the user mask an alpha
  // of matte x mask x opacity (the transparent matte pixel and the mask's
  // zero column stay clear).
  const std::string rgba = testsupport::RunCapture("convert " + Quote(path + "[2]") + " -depth 8 rgba:- 2>/dev/null", &status);
  ASSERT_EQ(0, status);
  ASSERT_EQ(36u, rgba.size());
  auto at = [&rgba](int x, int y, int c) { return int(static_cast<unsigned char>(rgba[size_t((y * 3 + x) * 4 + c)])); };
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(100 + 30 * c + 10 * y + x, at(x, y, c));
  EXPECT_EQ(0, at(0, 0, 3));
  EXPECT_EQ(0, at(1, 0, 3));
  EXPECT_EQ(0, at(1, 1, 3));
  // At (0, 1) the matte is 201, the mask 129 and the opacity 127, which gives about 50.6. One step
  // either way is allowed for rounding between the multiplications.
  EXPECT_NEAR(201.0 * 129.0 * 127.0 / (255.0 * 255.0), at(0, 1, 3), 1.0);
}

TEST_F(ExportReadBack, TheLayeredTIFFCarriesTheLayers) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("identify") && testsupport::HaveTool("convert"), "ImageMagick");
  // Called to put the three layers into the engine; the PSD path it returns is not needed.
  Write();
  const std::string path = (dir / "layers.tif").string();
  {
    FSSpec spec;
    tbfiles::PathToSpec(path, &spec);
    // Declared before the file that is given its address, so it is destroyed after it. The file is
    // closed and both are gone before identify opens the path.
    CEngineLayerSource source(engine);
    CPS6TIFFImageFile file(CFileSpec(spec), &source);
    file.Create(engine);
    file.Close();
  }
  int status = 0;
  const std::string facts =
      testsupport::RunCapture("identify -format '%[label]|%[compose]|%X|%Y|%w|%h\\n' " + Quote(path) + " 2>/dev/null", &status);
  ASSERT_EQ(0, status) << facts;
  // Searched for anywhere in the output, so the test does not depend on the order or number of
  // frames.
  EXPECT_NE(std::string::npos, facts.find("Background|Over|+0|+0|6|4\n")) << facts;
  EXPECT_NE(std::string::npos, facts.find("Caf\x8E|Multiply|+2|+1|3|3\n")) << facts;
  EXPECT_NE(std::string::npos, facts.find("hidden|None|+0|+0|3|2\n")) << facts;
}

}  // namespace layer_export_test
