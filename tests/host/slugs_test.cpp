// Per-item data against host services of the test: how a collection is found
// for each kind, who owns which handle, and how writing leaves the
// document's modified state alone.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "HostTestSupport.h"
#include "foundation/Utilities.h"
#include "host/QZSlugs.h"
#include "toolbox/Memory.h"

using namespace qzslot;

namespace {

std::vector<std::string> gCalls;
SInt32 gCurrentBox = 40;
bool gWindow = true;
SInt16 gCurDoc = 1;
UInt8 gDirty = 0;
bool gNew = false;
// Collections: number -> blocks.  Collection n of box b is b * 10 + kind slot.
std::map<QZSlugCollection, std::map<UInt32, std::vector<UInt8>>> gStore;

QZSlugCollection Coll(SInt32 item, int which) { return item * 10 + which; }

void ServeSlugs(hosttest::FakeServices& s) {
  s.Serve<box20_curbox>([](SInt32* box) -> SInt32 {
    *box = gCurrentBox;
    return 0;
  });
  s.Serve<doc10_curdoc>([](SInt16* doc) -> SInt32 {
    *doc = gCurDoc;
    return 0;
  });
  s.Serve<doc12_docwindow>([](QZWindowRef* w) -> SInt32 {
    if (!gWindow) return -1;
    *w = reinterpret_cast<QZWindowRef>(&gWindow);
    return 0;
  });
  s.Serve<doc83_docref>([](SInt16 id) -> DocRef { return id < 0 ? kQZNoDocRef : 500 + id; });
  s.Serve<doc104_view>([](DocRef doc, QZViewRef* view) -> SInt32 {
    *view = doc + 1;
    return 0;
  });
  s.Serve<docdisplay14_getshowmaster>([](QZViewRef, UInt8* show) -> SInt32 {
    *show = 1;
    return 0;
  });
  s.Serve<box25_valid>([](SInt32 box) -> SInt32 { return box >= 40 && box < 50 ? 0x0101 : 0x0100; });
  s.Serve<box60_boxcollection>([](SInt32 box) -> QZSlugCollection {
    gCalls.push_back("60 " + std::to_string(box));
    return Coll(box, 0);
  });
  s.Serve<box61_boxcollection2>([](SInt32 box) -> QZSlugCollection {
    gCalls.push_back("61 " + std::to_string(box));
    return Coll(box, 1);
  });
  s.Serve<box57_itemcollection>([](SInt32 item) -> QZSlugCollection {
    gCalls.push_back("57 " + std::to_string(item));
    return Coll(item, 6);
  });
  s.Serve<box58_doccollection>([](DocRef doc) -> QZSlugCollection {
    gCalls.push_back("58 " + std::to_string(doc));
    return Coll(doc, 4);
  });
  s.Serve<box84_pagecollection>([](DocRef doc, SInt16 page) -> QZSlugCollection {
    gCalls.push_back("84 " + std::to_string(doc) + " " + std::to_string(page));
    return Coll(page, 2);
  });
  s.Serve<box51_setslug>([](QZSlugCollection c, UInt32 type, Handle data) -> SInt32 {
    gCalls.push_back("set " + std::to_string(c));
    if (data == nullptr) {
      gStore[c].erase(type);
    } else {
      const UInt8* b = reinterpret_cast<const UInt8*>(*data);
      gStore[c][type] = std::vector<UInt8>(b, b + GetHandleSize(data));
    }
    gDirty = 1;  // this host counts a data change as a small change
    return 0;
  });
  s.Serve<box52_getslug>([](QZSlugCollection c, UInt32 type, Handle* data) -> SInt32 {
    gCalls.push_back("get " + std::to_string(c));
    auto it = gStore[c].find(type);
    if (it == gStore[c].end()) return -1;
    *data = NewHandle(Size(it->second.size()));
    if (!it->second.empty()) std::memcpy(**data, it->second.data(), it->second.size());
    return 0;
  });
  s.Serve<utility21_filter>([](SInt32 code) -> SInt32 { return code; });
  s.Serve<doc25_dirtyflag>([](DocRef, UInt8* level) -> SInt32 {
    *level = UInt8(gDirty | 0xF0);  // only the low two bits count
    return 0;
  });
  s.Serve<doc26_newflag>([](DocRef, UInt8* isNew) -> SInt32 {
    *isNew = gNew ? 1 : 0;
    return 0;
  });
  s.Serve<doc3_setdirty>([](DocRef, SInt32 level) -> SInt32 {
    gCalls.push_back("dirty " + std::to_string(level));
    gDirty = UInt8(level);
    return 0;
  });
  s.Serve<getsetdoc9_markclean>([]() -> SInt32 {
    gCalls.push_back("clean");
    gDirty = 0;
    return 0;
  });
}

class Slugs : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    gCalls.clear();
    gStore.clear();
    gCurrentBox = 40;
    gWindow = true;
    gCurDoc = 1;
    gDirty = 0;
    gNew = false;
    ServeSlugs(services);
  }
  std::vector<std::string> Calls() {
    std::vector<std::string> c = gCalls;
    gCalls.clear();
    return c;
  }
  static LHandleStream StreamOf(std::vector<UInt8> bytes) {
    LHandleStream s(LStream::kBigEndian);
    s.WriteData(bytes.data(), SInt32(bytes.size()));
    return s;
  }

  hosttest::FakeServices services;
  const UInt32 kEFXS = TSysType(UInt32(0x45465853));
};

TEST_F(Slugs, EachKindFindsItsCollection) {
  const struct {
    SInt32 item;
    SInt16 kind;
    QZSlugCollection collection;
    const char* call;
  } cases[] = {
      {41, 0, 410, "60 41"}, {0, 0, 400, "60 40"},   {41, 1, 411, "61 41"},  {0, 3, 400, "60 40"},
      {3, 2, 32, "84 501 3"}, {9, 4, 5014, "58 501"}, {0, 6, 6, "57 0"},     {41, 6, 416, "57 41"},
      {41, 5, 0, nullptr},    {41, 7, 0, nullptr},    {41, -1, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.item) + "/" + std::to_string(c.kind));
    EXPECT_EQ(GetSlugCollection(c.item, c.kind), c.collection);
    const std::vector<std::string> calls = Calls();
    if (c.call != nullptr) EXPECT_EQ(calls, std::vector<std::string>{c.call});
    else EXPECT_TRUE(calls.empty());
  }
}

TEST_F(Slugs, WrittenBlocksReadBackAsNewStreamsOrNullWhenAbsent) {
  LHandleStream out = StreamOf({1, 2, 3, 0xFF});
  qzutil::SetSlugStream(41, 0, kEFXS, out);
  // The stream keeps its handle; the host made its own copy.
  EXPECT_EQ(out.GetLength(), 4);
  EXPECT_EQ(gStore[410][kEFXS], (std::vector<UInt8>{1, 2, 3, 0xFF}));

  std::unique_ptr<LHandleStream> in = qzutil::GetSlugStream(41, 0, kEFXS, LStream::kBigEndian);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->GetLength(), 4);
  EXPECT_EQ(in->GetMarker(), 0);
  EXPECT_NE(in->GetSysHandle(), out.GetSysHandle());
  UInt32 word = 0;
  *in >> word;
  EXPECT_EQ(word, 0x010203FFu);

  // A type the box does not carry answers null, not an empty stream.
  EXPECT_EQ(qzutil::GetSlugStream(41, 0, TSysType(UInt32(0x4C415952)), LStream::kBigEndian), nullptr);
  // Kind 3 reads the same collection as kind 0.
  EXPECT_NE(qzutil::GetSlugStream(41, 3, kEFXS, LStream::kBigEndian), nullptr);

  // One handle written to several boxes, then disposed of: each keeps its copy.
  {
    LHandleStream shared = StreamOf({9, 8});
    qzutil::SetSlugStream(42, 0, kEFXS, shared);
    qzutil::SetSlugStream(43, 0, kEFXS, shared);
  }
  EXPECT_EQ(gStore[420][kEFXS], (std::vector<UInt8>{9, 8}));
  EXPECT_EQ(gStore[430][kEFXS], (std::vector<UInt8>{9, 8}));

  // A null handle removes the block.
  EXPECT_EQ(setslug(42, 0, kEFXS, nullptr), 0);
  EXPECT_EQ(qzutil::GetSlugStream(42, 0, kEFXS, LStream::kBigEndian), nullptr);
}

TEST_F(Slugs, BoxKindsNeedAValidBox) {
  gStore[550][kEFXS] = {1};
  EXPECT_EQ(qzutil::GetSlugStream(55, 0, kEFXS, LStream::kBigEndian), nullptr);
  LHandleStream out = StreamOf({7});
  qzutil::SetSlugStream(55, 1, kEFXS, out);
  EXPECT_TRUE(Calls().empty());  // neither read nor written

  // Without a document window the current box is not asked for: item 0
  // stays 0, which is no valid box.
  gWindow = false;
  EXPECT_EQ(qzutil::GetSlugStream(0, 0, kEFXS, LStream::kBigEndian), nullptr);
  EXPECT_TRUE(Calls().empty());

  // Kind 6 passes item 0 on unchanged and asks no validity.
  gStore[6][kEFXS] = {5};
  EXPECT_NE(qzutil::GetSlugStream(0, 6, kEFXS, LStream::kBigEndian), nullptr);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"57 0", "get 6"}));
}

TEST_F(Slugs, WritingLeavesTheModifiedStateAsItWas) {
  LHandleStream out = StreamOf({1});
  // Clean stays clean.
  gDirty = 0;
  qzutil::SetSlugStream(41, 0, kEFXS, out);
  EXPECT_EQ(gDirty, 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"60 41", "set 410", "clean"}));

  // Much changed stays much changed (this host's write left it at 1).
  gDirty = 3;
  qzutil::SetSlugStream(41, 0, kEFXS, out);
  EXPECT_EQ(gDirty, 3);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"60 41", "set 410", "dirty 3"}));

  // A little changed, and the write was counted as much: cleaned, then a
  // little again.
  gDirty = 1;
  services.Serve<box51_setslug>([](QZSlugCollection c, UInt32, Handle) -> SInt32 {
    gCalls.push_back("set " + std::to_string(c));
    gDirty = 3;
    return 0;
  });
  qzutil::SetSlugStream(41, 0, kEFXS, out);
  EXPECT_EQ(gDirty, 1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"60 41", "set 410", "clean", "dirty 1"}));

  // A new document is left alone.
  gNew = true;
  gDirty = 0;
  qzutil::SetSlugStream(41, 0, kEFXS, out);
  EXPECT_EQ(gDirty, 3);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"60 41", "set 410"}));
}

TEST_F(Slugs, PictureViewBlocks) {
  services.Serve<info7_ispicture>([](SInt32 box) -> SInt32 { return box == 41 ? 1 : 0; });
  services.Serve<picture89_boxview>([](SInt32 box, PictureViewRef* view) -> SInt32 {
    gCalls.push_back("89 " + std::to_string(box));
    *view = box == 41 ? 4100 : 0;
    return 0;
  });
  services.Serve<picture88_viewcollection>([](PictureViewRef view) -> QZSlugCollection {
    return view == 4100 ? 888 : 0;
  });
  services.Serve<picture79_viewid>([](PictureViewRef view, SInt32* id) -> SInt32 {
    *id = view + 1;
    return 0;
  });

  LHandleStream out = StreamOf({4, 5});
  qzutil::SetPictureViewSlugStream(41, kEFXS, out);
  EXPECT_EQ(gStore[888][kEFXS], (std::vector<UInt8>{4, 5}));
  EXPECT_EQ(gDirty, 0);  // left as it was
  std::unique_ptr<LHandleStream> in = qzutil::GetPictureViewSlugStream(41, kEFXS, LStream::kBigEndian);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->GetLength(), 2);
  // A box that is no picture box, or a view without a collection, has none.
  EXPECT_EQ(qzutil::GetPictureViewSlugStream(42, kEFXS, LStream::kBigEndian), nullptr);
  EXPECT_EQ(qzutil::GetPictureViewSlugStream(QZPictureView{77}, kEFXS, LStream::kBigEndian), nullptr);
  // The view form counts a failed read as absence.
  EXPECT_EQ(qzutil::GetPictureViewSlugStream(QZPictureView{4100}, 0x1234, LStream::kBigEndian), nullptr);

  EXPECT_EQ(qzutil::GetPictureViewUIDFromBoxID(0), -1);
  EXPECT_EQ(qzutil::GetPictureViewUIDFromBoxID(43), -1);
  EXPECT_EQ(qzutil::GetPictureViewUIDFromBoxID(41), 4101);
}

}  // namespace
