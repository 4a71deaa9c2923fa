// The pixel requests a layered document answers for its current layer:
// tiles (planar and interleaved), lines of several planes, the user mask
// (into a stream, and the memory forms that write nothing), the tiles of
// the alpha channels, and a channel id the layer does not have.  The
// documents are laid out by hand with raw channel data whose values are
// functions of the position.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PSTestBytes.h"
#include "channels/ProgressRate.h"
#include "common/PixelDescriptions.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "photoshop/CPhotoshopImageFile.h"
#include "pixels/CTile.h"
#include "toolbox/Memory.h"
#include "toolbox/testing.h"

namespace layer_pixels_test {

using namespace pstest;

namespace {

constexpr int W = 4, H = 3;  // the layer's and the document's size

// Sample (x, y) of the channel of Photoshop id `id`.
unsigned char Sample(int id, int x, int y) {
  if (id == -1) return static_cast<unsigned char>(200 + 4 * y + x);
  if (id == -2) return static_cast<unsigned char>(50 + 2 * y + x);  // the 2 x 2 user mask
  return static_cast<unsigned char>(10 * id + 4 * y + x + 1);
}

// Raw channel data: compression 0, then the rows.
Bytes Raw(int id, int w, int h) {
  Bytes b;
  b.u16(0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.u8(Sample(id, x, y));
  return b;
}

// A layer over the whole document with the channels given (-2 is a user
// mask over rows 1 to 2, columns 1 to 2, default colour 255).
void AddLayer(Bytes& records, Bytes& data, const std::vector<int>& ids, const std::string& name) {
  std::vector<Channel> channels;
  for (int id : ids) {
    const Bytes raw = id == -2 ? Raw(id, 2, 2) : Raw(id, W, H);
    channels.push_back({SInt16(id), UInt32(raw.size())});
    data.raw(raw);
  }
  Bytes extra;
  bool masked = false;
  for (int id : ids) masked = masked || id == -2;
  if (masked)
    extra.u32(20).u32(1).u32(1).u32(3).u32(3).u8(255).u8(0).u16(0);
  else
    extra.u32(0);
  extra.u32(0).name(name);
  records.raw(Record(0, 0, H, W, channels, "norm", 255, 0, 0, extra));
}

// An RGB document of `channels` channels (the fourth an alpha) with the
// layers given, and a raw composite.
Bytes Document(UInt32 channels, const std::vector<std::vector<int>>& layers) {
  Bytes d;
  d.key("8BPS").u16(1).fill(6).u16(channels).u32(H).u32(W).u16(8).u16(3);
  d.u32(0).u32(0);
  if (layers.empty()) {
    d.u32(0);
  } else {
    Bytes records, data;
    records.u16(UInt32(layers.size()));
    for (size_t i = 0; i < layers.size(); ++i) AddLayer(records, data, layers[i], "L" + std::to_string(i));
    Bytes info;
    info.raw(records).raw(data);
    if (info.size() % 2) info.u8(0);
    Bytes section;
    section.u32(UInt32(info.size())).raw(info).u32(0);
    d.u32(UInt32(section.size())).raw(section);
  }
  d.u16(0).fill(size_t(channels) * W * H, 128);
  return d;
}

std::vector<unsigned char> Out(LHandleStream& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(*s.GetSysHandle());
  return std::vector<unsigned char>(p, p + s.GetLength());
}

class LayerPixelsTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

TEST_F(LayerPixelsTest, TilesAndLinesOfTheCurrentLayer) {
  Source src(Document(3, {{-1, 0, 1, 2, -2}}));
  CPhotoshopImageFile file(*src.stream);
  ASSERT_EQ(1, file.GetLayerCount());
  file.SetCurrentLayer(0);

  // Planar, four planes: colour 0 to 2 into planes 0 to 2, transparency
  // into the last.
  CTile planar(testsupport::Planar(kImageModeRGBColor, 4, W, H), nullptr);
  file.GetCurrentLayerTile(planar);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      for (int p = 0; p < 3; ++p)
        ASSERT_EQ(Sample(p, x, y), planar.buffer()[p * planar.planeBytes() + y * planar.rowBytes() + x]) << p;
      ASSERT_EQ(Sample(-1, x, y), planar.buffer()[3 * planar.planeBytes() + y * planar.rowBytes() + x]);
    }

  // Interleaved, four bytes a pixel: colour in bytes 0 to 2, transparency
  // in byte 3; the user mask is passed over.
  SPixelInfo s = testsupport::Planar(kImageModeRGBColor, 4, W, H);
  s.colBytes = 4;
  s.rowBytes = 16;
  s.planeBytes = 1;
  CTile interleaved(s, nullptr);
  ASSERT_EQ(CPixelInfo::kInterleaved, interleaved.format());
  file.GetCurrentLayerTile(interleaved);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      for (int p = 0; p < 3; ++p) ASSERT_EQ(Sample(p, x, y), interleaved.buffer()[y * 16 + x * 4 + p]) << p;
      ASSERT_EQ(Sample(-1, x, y), interleaved.buffer()[y * 16 + x * 4 + 3]);
    }

  // Lines of planes 0 and 1: the colour channels 0 and 1, one plane after
  // the other.
  std::vector<char> lines(2 * W * H, 0);
  file.ReadCurrentLayer(lines.data(), W, 0, H, 0, 1);
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        ASSERT_EQ(Sample(p, x, y), static_cast<unsigned char>(lines[size_t(p * W * H + y * W + x)])) << p;
  // A fourth colour plane the layer does not have.
  std::vector<char> more(4 * W * H, 0);
  try {
    file.ReadCurrentLayer(more.data(), W, 0, H, 0, 3);
    ADD_FAILURE() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ("ReadLines:plane index is out of range", e.what());
  }
  // A channel id the layer does not have.
  ProgressRate rate;
  LHandleStream none(LStream::kBigEndian);
  try {
    file.GetCurrentLayerChannelData(none, W, H, W, 7, rate);
    ADD_FAILURE() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ("GetChannelData:no such channel", e.what());
  }
}

TEST_F(LayerPixelsTest, UserMasksOfTheLayers) {
  Source src(Document(3, {{-1, 0, 1, 2, -2}, {-1, 0, 1, 2}}));
  CPhotoshopImageFile file(*src.stream);
  ASSERT_EQ(2, file.GetLayerCount());
  file.SetCurrentLayer(0);
  LHandleStream mask(LStream::kBigEndian);
  EXPECT_EQ(255, file.GetUserMask(mask, 0, 2, 2));
  EXPECT_EQ((std::vector<unsigned char>{Sample(-2, 0, 0), Sample(-2, 1, 0), Sample(-2, 0, 1), Sample(-2, 1, 1)}),
            Out(mask));
  file.SetCurrentLayer(1);
  LHandleStream nothing(LStream::kBigEndian);
  try {
    file.GetUserMask(nothing, 0, 2, 2);
    ADD_FAILURE() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ("GetUserMask:no user mask found", e.what());
  }

  // The memory forms write nothing and answer false; no layer of the index
  // answers false too.
  unsigned char bytes[4] = {9, 9, 9, 9};
  file.SetCurrentLayer(0);
  EXPECT_FALSE(file.GetUserMask(bytes, 2, 2, -1));
  EXPECT_FALSE(file.GetUserMask(bytes, 2, 2, 0));
  EXPECT_FALSE(file.GetUserMask(bytes, 2, 2, 5));
  for (unsigned char b : bytes) EXPECT_EQ(9, b);
  try {
    file.GetUserMask(static_cast<char**>(nullptr), 2, 2);
    ADD_FAILURE() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ("GetUserMask:parameter error", e.what());
  }
  Handle h = NewHandle(4);
  ASSERT_NE(nullptr, h);
  std::memset(*h, 9, 4);
  EXPECT_FALSE(file.GetUserMask(h, 0, 2));
  EXPECT_FALSE(file.GetUserMask(h, 2, 0));
  const SignedByte before = HGetState(h);
  EXPECT_FALSE(file.GetUserMask(h, 2, 2));
  EXPECT_EQ(before, HGetState(h)) << "the handle's state is put back";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(9, (*h)[i]);
  DisposeHandle(h);
}

TEST_F(LayerPixelsTest, AlphaTilesOnlyWithAlphaChannelsAndLayers) {
  {
    Source src(Document(3, {{-1, 0, 1, 2}}));
    CPhotoshopImageFile file(*src.stream);
    EXPECT_EQ(0, file.GetAlphaTileCount()) << "no alpha channel";
  }
  {
    Source src(Document(4, {}));
    CPhotoshopImageFile file(*src.stream);
    ASSERT_EQ(0, file.GetLayerCount());
    EXPECT_EQ(0, file.GetAlphaTileCount()) << "no layers";
  }
  Source src(Document(4, {{-1, 0, 1, 2}}));
  CPhotoshopImageFile file(*src.stream);
  ASSERT_EQ(1, file.GetLayerCount());
  // One alpha plane of 4 x 3 pixels: a single tile.
  EXPECT_EQ(1, file.GetAlphaTileCount());
}

}  // namespace

}  // namespace layer_pixels_test
