// The host helper functions against host services of the test: what they
// pass on, what they make of the answers, and the bounds they keep on the
// caller's buffers and on counts the host reports.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "HostTestSupport.h"
#include "host/QZHelpers.h"
#include "toolbox/Memory.h"

using namespace qzslot;

namespace {

// The host's current document (-1 for none), its reference and view.
SInt16 gCurDoc = 2;
bool gShowMasters = false;
SInt16 gMasterPages = 3;
std::u16string gHostText;          // what the number and page-name services give
UInt8 gNumberWritten = 1;          // numstr 32's success byte
SInt32 gPageNameAnswer = 0;
SInt16 gPageAsked = 0;
SInt32 gPendingError = 0;
int gStringsLive = 0;              // host strings made and not yet released
SInt16 gGroupCount = 0;            // the member count the host reports
SInt32 gGroupIDs = 0;              // ids in the member handle
QZBoxHandleRec gHandles;
bool gHandlesGiven = false;

struct HostString {
  std::u16string text;
};

void ServeHelpers(hosttest::FakeServices& s) {
  s.Serve<doc10_curdoc>([](SInt16* doc) -> SInt32 {
    *doc = gCurDoc;
    return 0;
  });
  s.Serve<doc83_docref>([](SInt16 id) -> DocRef { return id < 0 ? kQZNoDocRef : 7000 + id; });
  s.Serve<doc104_view>([](DocRef doc, QZViewRef* view) -> SInt32 {
    if (doc == kQZNoDocRef) return -1;
    *view = doc + 100;
    return 0;
  });
  s.Serve<doc81_settings>([](SInt16, QZDocSettings* settings) -> SInt32 {
    settings->flags2 = kQZDocSettingsNumbers;
    return 0;
  });
  s.Serve<numstr32_val2str>([](SInt32, QZStringRef* text, SInt16, UInt8, UInt8* ok) -> SInt32 {
    *text = reinterpret_cast<QZStringRef>(new HostString{gHostText});
    ++gStringsLive;
    *ok = gNumberWritten;
    return 0;
  });
  s.Serve<str13_length>([](QZStringRef t, SInt32* n) -> SInt32 {
    *n = SInt32(reinterpret_cast<HostString*>(t)->text.size());
    return 0;
  });
  s.Serve<str15_chars>([](QZStringRef t, const UniChar** chars) -> SInt32 {
    *chars = reinterpret_cast<const UniChar*>(reinterpret_cast<HostString*>(t)->text.data());
    return 0;
  });
  s.Serve<str3_release>([](QZStringRef t) -> SInt32 {
    delete reinterpret_cast<HostString*>(t);
    --gStringsLive;
    return 0;
  });
  // Converts as the host does: never more than the capacity, its zero
  // included.
  s.Serve<uconv4_tobytes>([](SInt32 length, const UniChar* chars, SInt32* capacity, char* dest, UInt8*,
                              SInt32) -> SInt32 {
    const SInt32 n = std::min(length, *capacity - 1);
    for (SInt32 i = 0; i < n; ++i) dest[i] = char(chars[i]);
    dest[n] = 0;
    return 0;
  });
  s.Serve<docdisplay14_getshowmaster>([](QZViewRef, UInt8* show) -> SInt32 {
    *show = gShowMasters ? 1 : 0;
    return 0;
  });
  s.Serve<master5_pagecount>([](DocRef) -> SInt32 { return gMasterPages; });
  s.Serve<page21_pagename>([](DocRef, SInt16 page, QZStringRef* name) -> SInt32 {
    gPageAsked = page;
    *name = reinterpret_cast<QZStringRef>(new HostString{gHostText});
    ++gStringsLive;
    return gPageNameAnswer;
  });
  s.Serve<xerr1_seterror>([](SInt32 code, SInt32) -> SInt32 {
    gPendingError = code;
    return 0;
  });
  s.Serve<xerr2_geterror>([]() -> SInt32 { return gPendingError; });
  s.Serve<utility21_filter>([](SInt32 code) -> SInt32 { return code == 0 ? 0 : code + 1000; });
  s.Serve<page16_mousepage>([](QZViewRef, pagenumdata* page) -> SInt32 {
    page->page = 12;
    return 5;
  });
  s.Serve<page10_gotopage>([](QZViewRef, SInt16 page) -> SInt32 { return page == 4 ? 0 : -1; });
  s.Serve<master12_gotomaster>([](QZViewRef, SInt16 master) -> SInt32 { return master == 1 ? 0 : 2; });
  s.Serve<picture89_boxview>([](SInt32 box, PictureViewRef* view) -> SInt32 {
    *view = box == 20 ? 0 : box + 1;
    return 0;
  });
  s.Serve<picture128_isempty>([](PictureViewRef, SInt32* empty) -> SInt32 {
    *empty = 0;
    return 0;
  });
  s.Serve<box20_curbox>([](SInt32* box) -> SInt32 {
    *box = 31;
    return 0;
  });
  s.Serve<group9_members>([](SInt32, Handle* members, SInt16* count) -> SInt32 {
    *members = NewHandleClear(Size(gGroupIDs) * 4);
    *count = gGroupCount;
    return 0;
  });
  s.Serve<memory3_clear>([](void* address, SInt32 size) -> SInt32 {
    std::memset(address, 0, size_t(size));
    return 0;
  });
  s.Serve<qzbox16_boxdoc>([](SInt32) -> DocRef { return 7002; });
  s.Serve<screen26_dohandles>([](QZViewRef, SInt32 box, const QZBoxHandleRec* handles, UInt8) -> SInt32 {
    gHandlesGiven = handles != nullptr;
    if (handles) gHandles = *handles;
    return box;
  });
}

class Helpers : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    gCurDoc = 2;
    gShowMasters = false;
    gMasterPages = 3;
    gHostText = u"12.5 pt";
    gNumberWritten = 1;
    gPageNameAnswer = 0;
    gPendingError = 0;
    gStringsLive = 0;
    ServeHelpers(services);
  }
  void TearDown() override { EXPECT_EQ(gStringsLive, 0) << "a host string was not released"; }

  hosttest::FakeServices services;
};

std::string Pascal(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

TEST_F(Helpers, NumbersAsTextBecomeLengthPrefixedText) {
  unsigned char text[256];
  val2strbuf(1, 0x000C8000, text);
  EXPECT_EQ(Pascal(text), "12.5 pt");

  // Nothing happens without a buffer; a number the host could not write
  // leaves the buffer as it was.
  val2strbuf(1, 1, nullptr);
  gNumberWritten = 0;
  std::memcpy(text, "\x03old", 4);
  val2strbuf(1, 1, text);
  EXPECT_EQ(Pascal(text), "old");
}

TEST_F(Helpers, LongTextNeverWritesPastTheCallersBuffer) {
  // 400 characters from the host: the text is cut at 255 and not one byte
  // beyond the 256-byte buffer is written.
  gHostText = std::u16string(400, u'7');
  unsigned char buffer[300];
  std::memset(buffer, 0xAB, sizeof buffer);
  val2strbuf(0, 1, buffer);
  EXPECT_EQ(buffer[0], 255);
  EXPECT_EQ(Pascal(buffer), std::string(255, '7'));
  for (size_t i = 256; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xAB) << i;

  std::memset(buffer, 0xAB, sizeof buffer);
  EXPECT_EQ(QZGetDispPageNum(7002, 2, buffer), 0);
  EXPECT_EQ(buffer[0], 255);
  for (size_t i = 256; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xAB) << i;

  // Exactly 255 characters fit whole.
  gHostText = std::u16string(255, u'x');
  val2strbuf(0, 1, buffer);
  EXPECT_EQ(Pascal(buffer), std::string(255, 'x'));
}

TEST_F(Helpers, PageNamesCountMasterPagesWhileTheyAreHidden) {
  unsigned char name[256];
  gHostText = u"iv";
  EXPECT_EQ(QZGetDispPageNum(7002, 4, name), 0);
  EXPECT_EQ(gPageAsked, 4 + 3);
  EXPECT_EQ(Pascal(name), "iv");
  gShowMasters = true;
  EXPECT_EQ(getdisppagenum(4, name), 0);
  EXPECT_EQ(gPageAsked, 4);

  // Missing document, page below 1, missing buffer, document without view.
  const struct {
    DocRef doc;
    SInt16 page;
    unsigned char* buffer;
    SInt32 error;
  } cases[] = {{kQZNoDocRef, 1, name, 4}, {7002, 0, name, 5}, {7002, -3, name, 5}, {7002, 1, nullptr, 6}};
  for (const auto& c : cases) EXPECT_EQ(QZGetDispPageNum(c.doc, c.page, c.buffer), c.error) << c.error;

  // The host's own failure is answered, the buffer untouched.
  gPageNameAnswer = -43;
  std::memcpy(name, "\x02ok", 3);
  EXPECT_EQ(QZGetDispPageNum(7002, 1, name), -43);
  EXPECT_EQ(Pascal(name), "ok");
}

TEST_F(Helpers, CurrentDocumentConventions) {
  EXPECT_EQ(cbid(), 25);
  EXPECT_EQ(_qzcurdoc(), 2);
  EXPECT_EQ(QZCurrentDocRef(), 7002);
  EXPECT_EQ(gotopage(4), 1);
  EXPECT_EQ(gotopage(5), 0);
  EXPECT_EQ(gotomaster(1), 1);
  EXPECT_EQ(gotomaster(2), 0);

  pagenumdata page{};
  EXPECT_EQ(qzmousepage(&page), 1005);  // the host's answer, filtered
  EXPECT_EQ(page.page, 12);
  gCurDoc = -1;
  page = pagenumdata{};
  EXPECT_EQ(qzmousepage(nullptr), 0x5100040D);
  EXPECT_EQ(qzmousepage(&page), 0);
  EXPECT_EQ(page.page, 0);
}

TEST_F(Helpers, EmptyPictureBoxes) {
  EXPECT_EQ(EMPTYPICTBOX(0), 1);
  EXPECT_EQ(EMPTYPICTBOX(20), 1);  // no picture
  EXPECT_EQ(EMPTYPICTBOX(21), 0);
}

TEST_F(Helpers, GroupMembersAreNeverCountedBeyondTheHandle) {
  gGroupIDs = 3;
  gGroupCount = 3;
  SInt16 count = 0;
  Handle members = boxesingroup(0, &count);
  ASSERT_NE(members, nullptr);
  EXPECT_EQ(count, 3);
  DisposeHandle(members);
  // A host that reports more members than its handle holds.
  gGroupCount = 40;
  members = boxesingroup(5, &count);
  EXPECT_EQ(count, 3);
  DisposeHandle(members);
  gGroupCount = -2;
  members = boxesingroup(5, &count);
  EXPECT_EQ(count, 0);
  DisposeHandle(members);
}

TEST_F(Helpers, SelectionHandlesAreCopiedFieldByField) {
  handleid h{};
  h.reserved0 = 99;
  h.box = 31;
  h.handle = 2;
  h.mode = 3;
  h.h = 0x10000;
  h.v = -0x20000;
  h.draw = 1;
  h.erase = 0;
  EXPECT_EQ(dohandles(&h, 0x0101), 31);
  ASSERT_TRUE(gHandlesGiven);
  EXPECT_EQ(gHandles.box, 31);
  EXPECT_EQ(gHandles.handle, 2);
  EXPECT_EQ(gHandles.mode, 3);
  EXPECT_EQ(gHandles.h, 0x10000);
  EXPECT_EQ(gHandles.v, -0x20000);
  EXPECT_EQ(gHandles.draw, 1);
  EXPECT_EQ(gHandles.erase, 0);
  dohandles(nullptr, 0);
  EXPECT_FALSE(gHandlesGiven);
}

}  // namespace
