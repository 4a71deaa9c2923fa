// The pattern store: the pattern and container streams, the store's rules,
// and the Photoshop pattern block read back by python3-psd-tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/OutsideTools.h"
#include "foundation/CException.h"
#include "foundation/LDataStream.h"
#include "foundation/LHandleStream.h"
#include "photoshop/CPatternContainer.h"
#include "pixels/CTile.h"

namespace patterns_test {

namespace {

// A planar 8-bit tile of w x h in `mode` with `planes` planes, sample
// (x, y, p) = x * 16 + y * 3 + p * 50.
CTile* MakeTile(PixelMode mode, SInt32 w, SInt32 h, SInt32 planes) {
  SPixelInfo s;
  s.dpi = 72;
  s.bounds = CRect(0, 0, h, w);
  s.mode = mode;
  s.loPlane = 0;
  s.hiPlane = planes - 1;
  s.colBytes = 1;
  s.rowBytes = (w + 15) & ~15;
  s.planeBytes = s.rowBytes * h;
  s.whiteIsZero = false;
  auto* t = new CTile(s, nullptr);
  for (SInt32 p = 0; p < planes; ++p)
    for (SInt32 y = 0; y < h; ++y)
      for (SInt32 x = 0; x < w; ++x)
        t->buffer()[SInt64(p) * s.planeBytes + SInt64(y) * s.rowBytes + x] = UInt8(x * 16 + y * 3 + p * 50);
  return t;
}

std::vector<unsigned char> Bytes(LHandleStream& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(*s.GetSysHandle());
  return std::vector<unsigned char>(p, p + s.GetLength());
}

UInt32 Get32(const std::vector<unsigned char>& b, size_t at) {
  return UInt32(b[at]) << 24 | UInt32(b[at + 1]) << 16 | UInt32(b[at + 2]) << 8 | b[at + 3];
}

}  // namespace

TEST(Patterns, EmptyStoreStreamsAndExports) {
  CPatternContainer store;
  LHandleStream s(LStream::kBigEndian);
  store.WritePatterns(s);
  EXPECT_EQ(Bytes(s), (std::vector<unsigned char>{'P', 'T', 'Z', '1', 0, 0, 0, 0}));
  s.SetMarker(0, LStream::kFromStart);
  store.StorePattern(L"x", "x", nullptr);
  store.ReadPatterns(s);
  EXPECT_EQ(store.CountPatterns(), 0);
  store.ClearPatterns();
  LHandleStream block(LStream::kBigEndian);
  store.ExportPatternsToPhotoshop(block);
  EXPECT_EQ(Bytes(block), (std::vector<unsigned char>{'8', 'B', 'I', 'M', 'P', 'a', 't', 't', 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Patterns, StoreRules) {
  CPatternContainer store;
  store.StorePattern(L"Bricks", "b", MakeTile(kImageModeGrayScale, 4, 2, 1));
  store.StorePattern(L"Alpha", "a", MakeTile(kImageModeGrayScale, 2, 2, 1));
  store.StorePattern(L"Bricks", "c", nullptr);
  EXPECT_EQ(store.CountPatterns(), 3);
  // Names are found in id order.
  std::string id;
  store.FindPatternByName(std::wstring(L"Bricks"))->GetID(id);
  EXPECT_EQ(id, "b");
  EXPECT_EQ(store.FindPatternByName(std::wstring(L"bricks")), nullptr);
  // Replacing an id keeps one pattern under it.
  store.StorePattern(L"Other", "a", nullptr);
  EXPECT_EQ(store.CountPatterns(), 3);
  EXPECT_EQ(store.FindPatternByID("a")->GetTile(), nullptr);
  store.ClearPattern("zz");
  store.ClearPattern("c");
  EXPECT_EQ(store.CountPatterns(), 2);
  // Appending keeps this store's pattern for a shared id.
  CPatternContainer other;
  other.StorePattern(L"Theirs", "b", nullptr);
  other.StorePattern(L"New", "d", MakeTile(kImageModeGrayScale, 1, 1, 1));
  store.AppendPatterns(other);
  EXPECT_EQ(other.CountPatterns(), 0);
  EXPECT_EQ(store.CountPatterns(), 3);
  std::wstring name;
  store.FindPatternByID("b")->GetName(name);
  EXPECT_EQ(name, L"Bricks");
  ASSERT_NE(store.FindPatternByID("d"), nullptr);
  EXPECT_NE(store.FindPatternByID("d")->GetTile(), nullptr);
  // A copy owns its own tile with the same pixels.
  const CPattern copy(*store.FindPatternByID("b"));
  ASSERT_NE(copy.GetTile(), nullptr);
  EXPECT_NE(copy.GetTile(), store.FindPatternByID("b")->GetTile());
  EXPECT_EQ(copy.GetTile()->buffer()[1], 16);
  const CPattern empty(*store.FindPatternByID("a"));
  EXPECT_EQ(empty.GetTile(), nullptr);
}

TEST(Patterns, ContainerStreamRoundTripAndRefusals) {
  CPatternContainer store;
  store.StorePattern(L"Gr\u00FCn", "g", MakeTile(kImageModeRGBColor, 3, 2, 3));
  store.StorePattern(L"None", "n", nullptr);
  LHandleStream s(LStream::kBigEndian);
  store.WritePatterns(s);
  const std::vector<unsigned char> bytes = Bytes(s);
  // 'PTZ1', count 2, then the first pattern: 'PTO1', id "g", name of 4
  // characters, 'PTIL', 'PTYS'.
  EXPECT_EQ(Get32(bytes, 0), UInt32('PTZ1'));
  EXPECT_EQ(Get32(bytes, 4), 2u);
  EXPECT_EQ(Get32(bytes, 8), UInt32('PTO1'));
  EXPECT_EQ(Get32(bytes, 12), 1u);
  EXPECT_EQ(bytes[16], 'g');
  EXPECT_EQ(Get32(bytes, 17), 4u);
  EXPECT_EQ(Get32(bytes, 37), UInt32('PTIL'));
  EXPECT_EQ(Get32(bytes, 41), UInt32('PTYS'));
  // The last pattern ends with 'PTNO'.
  EXPECT_EQ(Get32(bytes, bytes.size() - 4), UInt32('PTNO'));

  CPatternContainer back;
  s.SetMarker(0, LStream::kFromStart);
  back.ReadPatterns(s);
  ASSERT_EQ(back.CountPatterns(), 2);
  std::wstring name;
  back.FindPatternByID("g")->GetName(name);
  EXPECT_EQ(name, L"Gr\u00FCn");
  const CTile* t = back.FindPatternByID("g")->GetTile();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width(), 3);
  EXPECT_EQ(t->buffer()[t->planeBytes() * 2 + t->rowBytes() + 2], UInt8(2 * 16 + 3 + 100));
  EXPECT_EQ(back.FindPatternByID("n")->GetTile(), nullptr);

  // A wrong version keeps the store as it was.
  std::vector<unsigned char> wrong = bytes;
  wrong[3] = '2';
  LDataStream w(wrong.data(), SInt32(wrong.size()), LStream::kBigEndian);
  EXPECT_THROW(back.ReadPatterns(w), CException);
  EXPECT_EQ(back.CountPatterns(), 2);

  // Two patterns with one id: the first is kept, the second throws.
  CPatternContainer one;
  one.StorePattern(L"A", "same", nullptr);
  LHandleStream twice(LStream::kBigEndian);
  twice << UInt32('PTZ1') << SInt32(2);
  one.FindPatternByID("same")->write(twice);
  one.FindPatternByID("same")->write(twice);
  twice.SetMarker(0, LStream::kFromStart);
  CPatternContainer dup;
  try {
    dup.ReadPatterns(twice);
    ADD_FAILURE() << "a duplicate id was accepted";
  } catch (const CException& e) {
    EXPECT_NE(std::string(e.what()).find("duplicate pattern id [same]"), std::string::npos) << e.what();
  }
  EXPECT_EQ(dup.CountPatterns(), 1);

  // A bad tile marker and a cut stream end in the system's exceptions.
  std::vector<unsigned char> marker = bytes;
  marker[44] = 'X';
  LDataStream m(marker.data(), SInt32(marker.size()), LStream::kBigEndian);
  CPatternContainer bad;
  EXPECT_THROW(bad.ReadPatterns(m), CException);
  std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + 60);
  LDataStream c(cut.data(), SInt32(cut.size()), LStream::kBigEndian);
  EXPECT_THROW(bad.ReadPatterns(c), CException);
}

TEST(Patterns, PhotoshopRecordOfAGreyTile) {
  CPatternContainer store;
  store.StorePattern(L"Ten", "grey-10x4", MakeTile(kImageModeGrayScale, 10, 4, 1));
  LHandleStream s(LStream::kBigEndian);
  store.ExportPatternsToPhotoshop(s);
  const std::vector<unsigned char> b = Bytes(s);
  EXPECT_EQ(Get32(b, 0), UInt32('8BIM'));
  EXPECT_EQ(Get32(b, 4), UInt32('Patt'));
  EXPECT_EQ(Get32(b, 8), b.size() - 12);
  // The record: its length (padding not counted), version 1, mode 1, 4 x 10.
  const UInt32 length = Get32(b, 12);
  EXPECT_EQ((length + 3) / 4 * 4, b.size() - 16);
  EXPECT_EQ(Get32(b, 16), 1u);
  EXPECT_EQ(Get32(b, 20), 1u);
  EXPECT_EQ(b[24] << 8 | b[25], 4);
  EXPECT_EQ(b[26] << 8 | b[27], 10);
  // One written slot and 23 empty ones: after the first slot, 23 zero flags
  // and the two closing zeros end the list.
  for (size_t i = 0; i < 25 * 4; ++i) ASSERT_EQ(b[16 + length - 25 * 4 + i], 0) << i;

  // A 300-byte id exports a length byte of 44 and 44 id bytes.
  CPatternContainer longID;
  longID.StorePattern(L"", std::string(300, 'i'), MakeTile(kImageModeGrayScale, 1, 1, 1));
  LHandleStream l(LStream::kBigEndian);
  longID.ExportPatternsToPhotoshop(l);
  const std::vector<unsigned char> lb = Bytes(l);
  EXPECT_EQ(lb[32], 44);
  EXPECT_EQ(lb[33 + 43], 'i');
  EXPECT_EQ(Get32(lb, 33 + 44), 3u);  // the channel list's version follows the id

  // A mode without a record is refused before anything is written.
  CPatternContainer hsb;
  hsb.StorePattern(L"", "h", MakeTile(kImageModeHSBColor, 2, 2, 3));
  LHandleStream h(LStream::kBigEndian);
  EXPECT_THROW(hsb.FindPatternByID("h")->ExportToPhotoShop(h), CException);
  EXPECT_EQ(h.GetLength(), 0);
}

TEST(Patterns, PhotoshopBlockReadByPsdTools) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  CPatternContainer store;
  store.StorePattern(L"Grey", "grey-10x4", MakeTile(kImageModeGrayScale, 10, 4, 1));
  store.StorePattern(L"Colour", "rgb-3x5", MakeTile(kImageModeRGBColor, 3, 5, 3));
  LHandleStream s(LStream::kBigEndian);
  store.ExportPatternsToPhotoshop(s);
  const std::vector<unsigned char> b = Bytes(s);
  char path[] = "/tmp/kvpattXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE* f = fdopen(fd, "wb");
  std::fwrite(b.data() + 12, 1, b.size() - 12, f);
  std::fclose(f);
  int status = 0;
  const std::string out = testsupport::RunCapture(testsupport::SystemPython() + " " KELVANE_PATTERN_SCRIPT " " + path,
                                                  &status);
  std::remove(path);
  ASSERT_EQ(status, 0) << out;
  // Expected lines, computed from the sample rule by hand: mode, height,
  // width, name, id; then each channel's rows.
  std::ostringstream expected;
  auto channel = [&](SInt32 index, SInt32 w, SInt32 h) {
    expected << "channel " << index << " ";
    char hex[3];
    for (SInt32 y = 0; y < h; ++y)
      for (SInt32 x = 0; x < w; ++x) {
        std::snprintf(hex, sizeof hex, "%02x", unsigned(UInt8(x * 16 + y * 3 + index * 50)));
        expected << hex;
      }
    expected << "\n";
  };
  expected << "pattern 1 4 10 Grey grey-10x4\n";
  channel(0, 10, 4);
  expected << "pattern 3 5 3 Colour rgb-3x5\n";
  for (SInt32 p = 0; p < 3; ++p) channel(p, 3, 5);
  // Records come in id order: "grey-10x4" before "rgb-3x5".
  EXPECT_EQ(out, expected.str());
}

}  // namespace patterns_test
