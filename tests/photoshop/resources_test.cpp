// Image resources: the block walker, the getters over a store, the records
// of the larger resources, and a list written by python3-psd-tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "ByteWriter.h"
#include "common/OutsideTools.h"
#include "foundation/CException.h"
#include "foundation/MemoryServices.h"
#include "paths/CPath.h"
#include "photoshop/PSImageResources.h"
#include "photoshop/PSResourceRecords.h"
#include "pixels/CColorInfo.h"

namespace resources_test {

using namespace psbytes;

namespace {

// A resource store in a map.
class MapStore : public ps::IResourceStore {
public:
  // The data has its exact length, without the pad byte a block carries in the list, so tests can
  // compare it directly.
  struct Entry {
    std::string name;
    Bytes data;
  };
  bool ResourceExists(SInt16 id) const override { return map.count(id) != 0; }
  // Takes over the buffer: the bytes are copied into the map and the buffer is released with
  // mem::free, so a caller must not touch it afterwards. An id already present is overwritten
  // here, which means that keeping the first of two equal ids is up to the code that reads the
  // list.
  void NewResource(SInt16 id, const std::string& name, SInt32 size, char* data) override {
    map[id] = Entry{name, Bytes(data, data + size)};
    mem::free(data);
  }
  // Hands out a copy that the caller releases with mem::free. The length is set to 0 before the
  // test for a missing id, so a null result comes with a length of 0. The id is narrowed to the
  // signed 16-bit key of the map.
  char* GetResource(UInt32 id, SInt32& length) const override {
    auto it = map.find(SInt16(id));
    length = 0;
    if (it == map.end()) return nullptr;
    length = SInt32(it->second.data.size());
    char* copy = reinterpret_cast<char*>(mem::alloc(length));
    // An empty vector may give a null data pointer, which memcpy does not accept even for 0 bytes.
    if (length) std::memcpy(copy, it->second.data.data(), size_t(length));
    return copy;
  }
  // An absent id leaves the name as the caller passed it and answers false.
  bool GetResourceName(SInt16 id, std::string& name) const override {
    auto it = map.find(id);
    if (it == map.end()) return false;
    name = it->second.name;
    return true;
  }
  // Both ends of the range count. Id 2999 lies outside it: it holds the name of the current
  // clipping path, not a path.
  SInt32 GetPathResourceCount() const override {
    SInt32 n = 0;
    for (const auto& e : map)
      if (e.first >= 2000 && e.first <= 2998) ++n;
    return n;
  }
  // Replaces what the id held, so a test can change a resource between two getter calls.
  void Put(SInt16 id, const Bytes& data, const std::string& name = "") { map[id] = Entry{name, data}; }
  std::map<SInt16, Entry> map;
};

// One block: signature, id, Pascal name padded to even, size, data padded.
Bytes Block(SInt16 id, const Bytes& data, const std::string& name = "", SInt32 size = -1) {
  // A size of -1 takes the size field from the data; the pad byte follows the real data length in
  // either case.
  ByteWriter w;
  w.Raw("8BIM").U16(UInt16(id)).U8(UInt32(name.size())).Raw(name);
  // The length byte and the characters together must be even: an empty name takes 1 + 1 pad, "A"
  // takes 1 + 1 without a pad, "AB" takes 1 + 2 + 1 pad.
  if (name.size() % 2 == 0) w.U8(0);
  w.U32(UInt32(size >= 0 ? size : SInt32(data.size()))).Append(data);
  if (data.size() % 2) w.U8(0);
  return w.b;
}

void ReadList(const Bytes& list, MapStore& store) {
  Input in(list);
  ps::ReadResources(in.stream, 0, SInt32(list.size()), store);
}

TEST(ImageResources, BlocksAndTheirLengths) {
  // The returned length covers the whole block. With an empty name the header is 4 + 2 + 2 + 4 =
  // 12 bytes; 3 data bytes and their pad bring it to 16. A block of size 0 is walked over but not
  // stored.
  const struct {
    const char* what;
    Bytes block;
    SInt32 length;
    bool stored;
  } cases[] = {
      {"3 data bytes, empty name", Block(1000, {1, 2, 3}), 16, true},
      {"size 0", Block(1001, {}), 12, false},
      {"name of 1", Block(1002, {9, 9}, "A"), 4 + 2 + 2 + 4 + 2, true},
      {"name of 2", Block(1003, {9, 9}, "AB"), 4 + 2 + 4 + 4 + 2, true},
  };
  for (const auto& c : cases) {
    MapStore store;
    Input in(c.block);
    EXPECT_EQ(ps::ReadNextResource(in.stream, store), c.length) << c.what;
    // The marker has to stand after the pad byte, or the next block's signature would be read one
    // byte early.
    EXPECT_EQ(in.stream.GetMarker(), SInt32(c.block.size())) << c.what;
    EXPECT_EQ(store.map.size(), c.stored ? 1u : 0u) << c.what;
  }
  MapStore store;
  Input in(Block(1000, {1, 2, 3}, "Nm"));
  ps::ReadNextResource(in.stream, store);
  EXPECT_EQ(store.map[1000].data, (Bytes{1, 2, 3}));  // the unpadded size
  EXPECT_EQ(store.map[1000].name, "Nm");
}

TEST(ImageResources, ListsKeepTheFirstOfAnIdAndRefuseLeftOvers) {
  MapStore store;
  ByteWriter list;
  // The two blocks of id 1005 differ in their data, and the store itself would keep the later one.
  // Finding {1, 1} therefore shows that the reader passes over an id it has already stored.
  list.Append(Block(1005, {1, 1})).Append(Block(1005, {2, 2})).Append(Block(1037, {0, 0, 0, 0x78}));
  ReadList(list.b, store);
  EXPECT_EQ(store.map[1005].data, (Bytes{1, 1}));
  EXPECT_EQ(store.map.count(1037), 1u);

  MapStore partial;
  list.U32(0x12345678);  // 4 bytes too few for a block
  try {
    ReadList(list.b, partial);
    ADD_FAILURE() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "ReadResources:Bad resource length reading PS resource tag");
  }
  // Ids 1005 and 1037 were stored before the left-over bytes were reached, and the exception does
  // not take them back.
  EXPECT_EQ(partial.map.size(), 2u);

  // A block whose data runs past the list fails; the ones before stay.
  MapStore cut;
  ByteWriter runs;
  // Block 1011 claims 1000 data bytes and has 4. The 16-bit 0 after its id is the empty name: a
  // length byte of 0 and its pad.
  runs.Append(Block(1010, {5, 5})).Raw("8BIM").U16(1011).U16(0).U32(1000).U32(0);
  EXPECT_THROW(ReadList(runs.b, cut), CException);
  EXPECT_EQ(cut.map.size(), 1u);
  // A negative size stores nothing and reads on.
  MapStore negative;
  ByteWriter neg;
  // 0xFFFFFFF0 is -16 as a signed size. Block 1013 starts right after the size field, so it is
  // found only if the marker is not moved by that negative amount.
  neg.Raw("8BIM").U16(1012).U16(0).U32(0xFFFFFFF0).Append(Block(1013, {7, 7}));
  ReadList(neg.b, negative);
  EXPECT_EQ(negative.map.size(), 1u);
  EXPECT_EQ(negative.map.count(1013), 1u);
  // The stream's marker is kept; a list beyond the stream is refused.
  Input in(list.b);
  // Position 5 is neither the start nor a block boundary, so finding it again after the exception
  // shows that it was restored.
  in.stream.SetMarker(5, LStream::kFromStart);
  MapStore any;
  EXPECT_THROW(ps::ReadResources(in.stream, 0, SInt32(list.b.size()) + 10, any), CException);
  EXPECT_EQ(in.stream.GetMarker(), 5);
}

TEST(ImageResources, GettersDefaultsAndValues) {
  MapStore store;
  ps::ResourceContext context;
  context.primaryChannels = 3;
  context.mode = kImageModeRGBColor;
  ps::ResourceGetters get(store, context);
  // The store is still empty here, so these answers are the defaults.
  EXPECT_EQ(get.GetGlobalAngle(), 135);
  EXPECT_EQ(get.GetGlobalAltitude(), 30);
  EXPECT_EQ(get.GetResolution(), 72.0);
  std::string name;
  // Channel indices start at 0: with three primaries, 0 to 2 are the colour channels and 3 is the
  // first extra one. Without a names resource its name is made up by number, while index 1 gets
  // its name from the RGB mode.
  get.GetChannelName(3, name);
  EXPECT_EQ(name, "Alpha 1");
  get.GetChannelName(1, name);
  EXPECT_EQ(name, "Green");
  EXPECT_THROW(get.GetChannelName(-1, name), CLoggingException);
  CColorInfo colour;
  EXPECT_EQ(get.GetBackgroundColor(colour), 0);
  EXPECT_EQ(get.GetWorkingPath(), nullptr);
  EXPECT_EQ(get.GetGridAndGuidesInfo(), nullptr);

  store.Put(1037, {0, 0, 0, 0x78});
  // The angles are signed 32-bit values: 0xFFFFFFF6 is -10.
  store.Put(1049, {0xFF, 0xFF, 0xFF, 0xF6});
  EXPECT_EQ(get.GetGlobalAngle(), 120);
  EXPECT_EQ(get.GetGlobalAltitude(), -10);

  // Background colour: an RGB ink; the answer tells that it was read.
  store.Put(1010, ByteWriter().U16(0).U16(0xFFFF).U16(0x8000).U16(0).U16(0).b);
  EXPECT_NE(get.GetBackgroundColor(colour), 0);
  UInt16 r = 0, g = 0, b = 0;
  colour.GetRGB(r, g, b);
  EXPECT_EQ(r, 0xFFFF);
  EXPECT_EQ(g, 0x8000);
  EXPECT_EQ(b, 0);
  // A colour space the system does not know: no colour, the old one kept.
  store.Put(1010, ByteWriter().U16(0xFAF8).U16(1).U16(2).U16(3).U16(4).b);
  EXPECT_EQ(get.GetBackgroundColor(colour), 0);
  colour.GetRGB(r, g, b);
  EXPECT_EQ(r, 0xFFFF);
  EXPECT_EQ(g, 0x8000);

  // Paths: names by index; the work path counts once more.
  store.Put(2000, Bytes(26, 0), "Outline");
  // A path index without a resource also answers 0, so the emptied name is what tells the two
  // cases apart.
  EXPECT_EQ(get.GetClippingPathName(0, name), 0);
  EXPECT_EQ(name, "Outline");
  EXPECT_EQ(get.GetClippingPathName(1, name), 0);
  EXPECT_EQ(name, "");
  EXPECT_EQ(get.GetTotalClippingPathCount(), 1);
  store.Put(1025, Bytes(26, 0));
  EXPECT_EQ(get.GetTotalClippingPathCount(), 2);
  // The caller owns the path. A missing work path gives null, as checked above, but a missing
  // clipping path, index 5 below, still gives an object.
  std::unique_ptr<CPath> work(get.GetWorkingPath());
  EXPECT_NE(work, nullptr);
  std::unique_ptr<CPath> missing(get.ReleaseClippingPath(5));
  ASSERT_NE(missing, nullptr);

  // The clipping path's name never reads past the resource.
  store.Put(2999, {10, 'a', 'b'});
  get.GetNameOfCurrentClippingPath(name);
  EXPECT_EQ(name, "ab");

  // The old text shows that an absent resource empties the string instead of leaving it alone.
  std::wstring url = L"old";
  get.GetWorkflowURL(url);
  EXPECT_EQ(url, L"");
  // The count is in 16-bit characters, not in bytes.
  store.Put(1051, ByteWriter().U32(2).U16('h').U16('t').b);
  get.GetWorkflowURL(url);
  EXPECT_EQ(url, L"ht");
  store.Put(1051, ByteWriter().U32(0x7FFFFFFF).U16('x').b);  // a count past the data
  url.clear();
  get.GetWorkflowURL(url);
  EXPECT_EQ(url, L"x");
}

TEST(ImageResources, AlphaNamesColoursAndTheMatte) {
  MapStore store;
  ps::ResourceContext context;
  context.primaryChannels = 3;
  // With a named matte, entry 0 of the names belongs to the matte. Channel 3 then reads entry 3 -
  // 3 + 1 = 1, which is "B", and channel 4 asks for entry 2, which does not exist.
  context.matteNamed = true;
  ps::ResourceGetters get(store, context);
  store.Put(1006, {0x01, 0x41, 0x01, 0x42});
  std::string name = "x";
  get.GetChannelName(3, name);
  EXPECT_EQ(name, "B");
  get.GetChannelName(4, name);
  EXPECT_EQ(name, "");
  // An entry whose characters pass the end stays empty.
  store.Put(1006, {0x01, 0x41, 0x09, 0x42});
  get.GetChannelName(3, name);
  EXPECT_EQ(name, "");

  // Unicode names: entries walked by their counts; an excessive count
  // ends the walk.
  store.Put(1045, ByteWriter().U32(1).U16('M').U32(2).U16(0x00E4).U16('b').b);
  CUniString wide;
  // Entry 0 takes 4 + 2 bytes and is stepped over by its count; entry 1 holds the two characters
  // expected here.
  get.GetChannelUnicodeName(3, wide);
  EXPECT_EQ(wide, CUniString(std::vector<unsigned short>{0x00E4, 'b'}.data(), 2));
  store.Put(1045, ByteWriter().U32(5000).U32(2).U16('x').U16('y').b);
  // When the walk ends early the caller's string stays as it was, unlike GetChannelName, which
  // empties it.
  CUniString kept(std::vector<unsigned short>{'k'}.data(), 1);
  get.GetChannelUnicodeName(3, kept);
  EXPECT_EQ(kept, CUniString(std::vector<unsigned short>{'k'}.data(), 1));

  // Display records: 14 bytes each; the matte takes record 0.
  store.Put(1007, ByteWriter()
                      .U16(0).U16(1).U16(2).U16(3).U16(0).U16(100).U8(0).U8(0)
                      .U16(0).U16(0xFFFF).U16(0).U16(0).U16(0).U16(50).U8(2).U8(0)
                      .b);
  CColorInfo colour;
  double opacity = 0;
  // Channel 3 uses record 1: its opacity field of 50 is a percentage and gives 0.5, and true marks
  // it as a spot channel.
  EXPECT_TRUE(get.GetChannelDisplayColour(3, colour, opacity));
  EXPECT_EQ(opacity, 0.5);
  UInt16 r = 1, g = 1, b = 1;
  colour.GetRGB(r, g, b);
  EXPECT_EQ(r, 0xFFFF);
  EXPECT_EQ(g, 0);
  // Channel 4 needs record 2, bytes 28 to 41, but the two records end at byte 28. The index in the
  // message is that of the record, not of the channel.
  try {
    get.GetChannelDisplayColour(4, colour, opacity);
    ADD_FAILURE() << "no exception";
  } catch (const CLoggingException& e) {
    EXPECT_STREQ(e.what(),
                 "GetChannelDisplayColour:Insufficient data in channel info resource for target zero-based "
                 "channel index(2)");
  }
  // Primary channels: the channel's own colour, opacity 1, not spot.
  EXPECT_FALSE(get.GetChannelDisplayColour(2, colour, opacity));
  EXPECT_EQ(opacity, 1.0);
  colour.GetRGB(r, g, b);
  EXPECT_EQ(b, 0xFFFF);
  EXPECT_EQ(r, 0);
}

TEST(ImageResources, ChannelNamesByMode) {
  MapStore store;
  // The store stays empty, so each name follows from the mode, and for multitone from the number
  // of tones. "Alpha 0" fits the numbering index - primaries + 1: 1 - 2 + 1 = 0, just as channel 3
  // of an RGB image gives 1.
  const struct {
    PixelMode mode;
    SInt32 primaries;
    SInt32 tones;
    SInt32 index;
    const char* name;
  } cases[] = {
      {kImageModeCMYKColor, 4, 0, 3, "Black"},    {kImageModeLabColor, 3, 0, 1, "a-chrominance"},
      {kImageModeHSBColor, 3, 0, 2, "Brightness"}, {kImageModeHSLColor, 3, 0, 2, "Lightness"},
      {kImageModeGray16, 1, 0, 0, "Black"},       {kImageModeIndexedColor, 1, 0, 0, "Indexed"},
      {kImageModeMultitone, 1, 2, 0, "Duotone"},  {kImageModeMultitone, 1, 7, 0, "WhateverYouLiketone"},
      {kImageModeMultichannel, 2, 0, 1, "Alpha 0"},
  };
  for (const auto& c : cases) {
    ps::ResourceContext context;
    context.mode = c.mode;
    context.primaryChannels = c.primaries;
    context.multitoneTones = c.tones;
    std::string name;
    ps::ResourceGetters(store, context).GetChannelName(c.index, name);
    EXPECT_EQ(name, c.name) << int(c.mode);
  }
}

TEST(ResourceRecords, SlicesGuidesAndResolution) {
  // A slices resource with one slice for a 300 x 200 image.
  Slice slice;
  slice.id = 1;
  slice.name = L"Cut";
  slice.right = 300;
  slice.bottom = 200;
  slice.url = L"u";
  slice.red = 9;
  LHandleStream s(LStream::kBigEndian);
  // The header is the version 6, then the bounds as top, left, bottom, right. The group name and
  // the slice count have to follow in this order before the first slice.
  s << SInt32(6) << SInt32(0) << SInt32(0) << SInt32(200) << SInt32(300);
  psrecords::WriteUnicodeString(s, L"Group");
  s << SInt32(1);
  slice.write(s);
  MapStore store;
  store.Put(1050, StreamBytes(s));
  ps::ResourceGetters get(store, ps::ResourceContext());
  EXPECT_EQ(get.GetSliceCount(), 1);
  std::wstring group;
  get.GetSliceResName(group);
  EXPECT_EQ(group, L"Group");
  Slice back;
  ASSERT_TRUE(get.GetSliceByIndex(back, 0));
  EXPECT_EQ(back.name, L"Cut");
  EXPECT_EQ(back.right, 300);
  EXPECT_EQ(back.bottom, 200);
  EXPECT_EQ(back.url, L"u");
  EXPECT_EQ(back.red, 9);
  EXPECT_FALSE(get.GetSliceByIndex(back, 1));
  EXPECT_FALSE(get.GetSliceByIndex(back, -1));
  // A slice whose string count runs past the data is refused, not read.
  store.Put(1050, ByteWriter().U32(6).U32(0).U32(0).U32(1).U32(1).U32(0).U32(1).U32(1).U32(1).U32(1).U32(0x7FFFFFFF).b);
  EXPECT_FALSE(get.GetSliceByIndex(back, 0));

  GuideInfoObj guides;
  // Without guides the record is 16 bytes, ending in a guide count of 0.
  LHandleStream g(LStream::kBigEndian);
  guides.write(g);
  EXPECT_EQ(StreamBytes(g), ByteWriter().U32(1).U32(1152).U32(1152).U32(0).b);
  // The count and the vector are separate fields, so both are set.
  guides.guideCount = 2;
  guides.guides = {GuideBlock(), GuideBlock()};
  guides.guides[0].location = 640;
  guides.guides[1].direction = 1;
  LHandleStream g2(LStream::kBigEndian);
  guides.write(g2);
  store.Put(1032, StreamBytes(g2));
  std::unique_ptr<GuideInfoObj> read(get.GetGridAndGuidesInfo());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->guides, guides.guides);
  // A million guides are announced and no guide data follows: the read throws instead of returning
  // a partly filled object.
  store.Put(1032, ByteWriter().U32(1).U32(1).U32(1).U32(1000000).b);
  EXPECT_THROW(get.GetGridAndGuidesInfo(), CException);

  // Resolutions are 16.16 fixed point, so 300 << 16 is 300.0. The two differ to show that the
  // first, horizontal one is returned, not the 150.
  store.Put(1005, ByteWriter().U32(300 << 16).U16(1).U16(2).U32(150 << 16).U16(1).U16(9).b);
  EXPECT_EQ(get.GetResolution(), 300.0);
  // Starting at -1, a value no case expects, shows that both units are written.
  ps::TUnitOfMeasurement w = -1, h = -1;
  get.GetWidthHeightMeasurementUnits(w, h);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 0);  // 9 is no unit
}

TEST(ResourceRecords, ActionSetsCaptionsAndAnnotations) {
  Input v15(ByteWriter().U32(15).b);
  try {
    ActionSet set(v15.stream);
    ADD_FAILURE() << "no exception";
  } catch (const CLoggingException& e) {
    EXPECT_STREQ(e.what(), "read:does not recognise this version of an action set");
  }
  // Nothing follows the count of 2001, so this message can appear only if the count is checked
  // before a child is read.
  Input many(ByteWriter().U32(16).U32(0).U8(1).U32(2001).b);
  try {
    ActionSet set(many.stream);
    ADD_FAILURE() << "no exception";
  } catch (const CLoggingException& e) {
    EXPECT_STREQ(e.what(), "read:suspect amount of children [2001] in this action set");
  }
  // A set of version 16 named "S" with one action: index 3, two single bytes, a 16-bit value, the
  // name "A", one more byte and the event count. No events follow the count of 4, so the reader
  // takes the number alone.
  Input one(ByteWriter().U32(16).U32(1).U16('S').U8(1).U32(1).U16(3).U8(1).U8(0).U16(2).U32(1).U16('A').U8(0).U32(4).b);
  ActionSet set(one.stream);
  ASSERT_EQ(set.actions.size(), 1u);
  EXPECT_EQ(set.name, L"S");
  EXPECT_EQ(set.actions[0].index, 3);
  EXPECT_EQ(set.actions[0].eventCount, 4);

  // An entry is the byte 0x1C, a two-byte key, a big-endian two-byte length and the text. The key
  // 0x0278 is the bytes 0x02 and 0x78 taken together.
  const unsigned char iptc[] = {0x1C, 0x02, 0x78, 0x00, 0x03, 0x61, 0x62, 0x63};
  IPTCCaption caption(iptc, sizeof iptc);
  std::string text = "x";
  caption.GetStringByKey(0x0278, text);
  EXPECT_EQ(text, "abc");
  caption.GetStringByKey(0x0279, text);
  EXPECT_EQ(text, "");
  const unsigned char other[] = {0x1D, 0x02, 0x78, 0x00, 0x00};
  EXPECT_EQ(IPTCCaption(other, sizeof other).size(), 0u);
  // The entry claims 9 characters and has 1, so it is dropped whole, not shortened.
  const unsigned char shortData[] = {0x1C, 0x02, 0x78, 0x00, 0x09, 0x61};
  EXPECT_EQ(IPTCCaption(shortData, sizeof shortData).size(), 0u);

  // An 'Anno' block: the stream ends up at its end whatever its records.
  ByteWriter anno;
  ByteWriter rec;
  rec.U32(0).C("txtA").U8(1).U8(0).U16(0);
  for (int i = 0; i < 8; ++i) rec.U32(i);
  rec.U16(0).U16(1).U16(2).U16(3).U16(4);
  // The three counted strings stand back to back without padding, the last one empty. The length 3
  // directly before "dat" is that of the data.
  rec.U8(2).Raw("Al").U8(1).Raw("N").U8(0).U32(0).U32(0).U32(3).Raw("dat");
  // The block length counts what follows the 12-byte header: the record and the 5 bytes of
  // "spare". The reader has to skip those 5 and stop before the final 4 bytes, which lie outside
  // the block.
  anno.U32(UInt32(rec.b.size() + 5)).U16(2).U16(1).U32(1).Append(rec.b).Raw("spare").U32(0xABCDEF01);
  Input in(anno.b);
  ReadAnnotations(in.stream);
  EXPECT_EQ(in.stream.GetMarker(), SInt32(anno.b.size()) - 4);
  Annotation a;
  Input single(rec.b);
  a.read(single.stream);
  EXPECT_EQ(a.author, "Al");
  EXPECT_EQ(a.name, "N");
  EXPECT_EQ(a.data, "dat");
  // A data length past the block: the exception passes on, the stream is
  // set to the block's end.
  ByteWriter bad;
  bad.U32(4).U16(2).U16(1).U32(1).U32(0).U32(9);
  Input b2(bad.b);
  EXPECT_THROW(ReadAnnotations(b2.stream), CException);
  // The header takes 12 bytes and the stated length is 4, so the block ends at 16 although the
  // stream holds 20 bytes.
  EXPECT_EQ(b2.stream.GetMarker(), 12 + 4);
}

TEST(ImageResources, ListWrittenByPsdTools) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  // mkstemp writes the generated name over the X characters, so this must be a writable array. It
  // also creates the file; the descriptor is closed because the script writes through the path.
  char path[] = "/tmp/kvreslistXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  int status = 0;
  const std::string out = testsupport::RunCapture(
      testsupport::SystemPython() + " " KELVANE_RESOURCE_LIST_SCRIPT " " + path, &status);
  ASSERT_EQ(status, 0) << out;
  std::ifstream f(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration. The whole file is
  // in memory before it is removed.
  const Bytes list((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::remove(path);
  ASSERT_FALSE(list.empty());
  MapStore store;
  ReadList(list, store);
  ps::ResourceContext context;
  context.primaryChannels = 3;
  ps::ResourceGetters get(store, context);
  EXPECT_EQ(get.GetResolution(), 300.0);
  EXPECT_EQ(get.GetGlobalAngle(), 120);
  EXPECT_EQ(get.GetGlobalAltitude(), 45);
  std::string text;
  EXPECT_TRUE(get.GetCaption(text));
  EXPECT_EQ(text, "abc");
  // Index 4 is the second channel after the three primaries.
  get.GetChannelName(4, text);
  EXPECT_EQ(text, "Spot");
  CUniString wide;
  get.GetChannelUnicodeName(3, wide);
  EXPECT_EQ(wide, CUniString(std::vector<unsigned short>{'M', 0x00E4}.data(), 2));
  EXPECT_EQ(get.GetSizeOfICCProfile(), 7);
  unsigned char* icc = nullptr;
  SInt32 size = 0;
  // The profile comes back in a buffer the caller must release with mem::free. It is compared by
  // its length of 7, since no terminator is promised.
  ASSERT_TRUE(get.GetICCProfile(&icc, size));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(icc), size_t(size)), "ICCDATA");
  mem::free(icc);
  EXPECT_EQ(get.GetClippingPathName(1, text), 0);
  EXPECT_EQ(text, "Second");
  EXPECT_EQ(get.GetTotalClippingPathCount(), 2);
}

}  // namespace

}  // namespace resources_test
