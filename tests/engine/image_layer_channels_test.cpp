// More of the image layer: loading a document layer's channels, mask and
// matte replacement, the matte engine of a layer, growing for a merge,
// canvas size, hiding, the masked read, and the flatten's line replacer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "LayerTestSupport.h"
#include "channels/ProgressRate.h"
#include "engine/CImageLayer.h"
#include "engine/MattePixelEngine.h"
#include "foundation/LStream.h"
#include "pixels/CTile.h"
#include "toolbox/testing.h"

namespace image_layer_channels_test {

using enginetest::PlanarInfo;
using enginetest::RecordingEngine;
using enginetest::SameRect;
using enginetest::ThrownText;

using enginetest::ChannelBytes;
using enginetest::Fill;

namespace {

// A document whose channel data is the channel id plus 10 in every byte,
// recording the ids asked for.
class Document : public ILayeredDocumentSource {
public:
  SInt32 GetBitsPerSample() const override { return 8; }
  // The third parameter, the width, is ignored: the block is rowBytes x height bytes, padding
  // included. Transparency and mask ids are negative, so id -1 gives bytes of 9 and id -2 bytes of
  // 8, which tells the planes apart once they are loaded.
  bool GetCurrentLayerChannelData(LStream& out, SInt32, SInt32 height, SInt32 rowBytes, SInt32 channelIndex,
                                  ProgressRate&) const override {
    asked.push_back(channelIndex);
    std::vector<unsigned char> v(static_cast<size_t>(rowBytes * height), static_cast<unsigned char>(channelIndex + 10));
    out.WriteData(v.data(), SInt32(v.size()));
    return true;
  }
  SInt32 GetLayerCount() const override { return 1; }
  unsigned char GetCurrentLayerMaskDefaultColor() const override { return 33; }
  // Mutable because the const channel getter appends to it. Ids pile up in the order of the
  // requests over the life of the object, so a test that compares the whole list needs a fresh
  // Document for each load.
  mutable std::vector<SInt32> asked;
};

// A 1-bit source of w x h whose bits are set in the left half.
class Bits : public CPixelEngine {
public:
  Bits(SInt32 w, SInt32 h) : CPixelEngine(Info(w, h), 0) { SetMatrix(CMatrix(w, 0, 0, h, 0, 0)); }
  // The row is fixed at 16 bytes, room for 128 one-bit pixels, so w must not exceed 128.
  static SPixelInfo Info(SInt32 w, SInt32 h) {
    SPixelInfo s = PlanarInfo(kImageModeBitmap, 1, w, h);
    s.rowBytes = 16;
    s.planeBytes = 16 * h;
    s.whiteIsZero = true;
    return s;
  }
  void GetTile(CTile* tile) const override {
    // The loop below only ORs bits in, so the plane has to start at zero.
    std::memset(tile->buffer(), 0, size_t(tile->planeBytes()));
    // Coordinates are relative to the tile, so the left half of each tile is set; that is the left
    // half of the source only when a tile spans its full width. The leftmost pixel is the high
    // bit: with a width of 16, byte 0 of a row becomes 0xFF and byte 1 stays 0.
    for (SInt32 y = 0; y < tile->height(); ++y)
      for (SInt32 x = 0; x < tile->width() / 2; ++x) tile->buffer()[y * tile->rowBytes() + x / 8] |= 0x80 >> (x % 8);
  }
  void SetTileContent(CTile&) override {}
};

// An 8-bit grey source of w x h: value(x, y).
class Grey : public CPixelEngine {
public:
  Grey(SInt32 w, SInt32 h) : CPixelEngine(PlanarInfo(kImageModeGrayScale, 1, w, h), 0) {
    SetMatrix(CMatrix(w, 0, 0, h, 0, 0));
  }
  // The tile's origin is added before value is asked, so the picture is the same however the
  // caller divides it into tiles.
  void GetTile(CTile* tile) const override {
    const CRect b = tile->bounds();
    for (SInt32 y = 0; y < tile->height(); ++y)
      for (SInt32 x = 0; x < tile->width(); ++x)
        tile->buffer()[y * tile->rowBytes() + x] = value(SInt32(b.left) + x, SInt32(b.top) + y);
  }
  void SetTileContent(CTile&) override {}
  // Public so that a test can swap the pattern. For the 8 x 4 source used below the largest value
  // is 7 x 30 + 3 = 213, so nothing wraps in the byte.
  std::function<unsigned char(int, int)> value = [](int x, int y) { return static_cast<unsigned char>(x * 30 + y); };
};

using MoreImageLayerTest = enginetest::ToolboxTest;

}  // namespace

TEST_F(MoreImageLayerTest, LoadChannelDataAsksForTheDocumentsChannelIds) {
  RecordingEngine e(kImageModeRGBColor, 3, 8, 8);
  LayerInfo info;
  info.bounds = CRect(0, 0, 4, 4);
  info.hasTransparencyChannel = true;
  CImageLayer l(&e, info, false);
  Document doc;
  ProgressRate rate;
  EXPECT_FALSE(l.LoadChannelData(doc, rate));
  EXPECT_EQ((std::vector<SInt32>{0, 1, 2, -1}), doc.asked);
  EXPECT_EQ(33, l.GetMaskDefaultColor());
  // The matte was asked for as id -1, and -1 + 10 = 9.
  for (unsigned char v : ChannelBytes(e, l.GetMatteChannel())) ASSERT_EQ(9, v);

  // Only now does the layer have a user mask, which adds id -2 after the transparency id.
  info.hasUserMask = true;
  info.maskBounds = CRect(0, 0, 2, 2);
  CImageLayer masked(&e, info, false);
  Document doc2;
  EXPECT_FALSE(masked.LoadChannelData(doc2, rate));
  EXPECT_EQ((std::vector<SInt32>{0, 1, 2, -1, -2}), doc2.asked);
}

TEST_F(MoreImageLayerTest, MaskAndMatteReplacement) {
  RecordingEngine e(kImageModeRGBColor, 3, 32, 32);
  // Rectangles are given as top, left, bottom, right: this layer is 8 wide and 4 high, the size of
  // the source below. It starts with three colour channels and a matte.
  auto* l = new CImageLayer(&e, CRect(2, 3, 6, 11), kNormalBlend, false);
  e.AddLayer(l, -1);
  Grey half(8, 4);
  const SInt32 mask = l->ReplaceMask(&half);
  EXPECT_EQ(mask, l->GetMaskChannel());
  // The new mask is the fifth channel, after three colours and the matte.
  EXPECT_EQ(5, l->Channels());
  EXPECT_TRUE(SameRect(l->GetMaskChannelBounds(), 2, 3, 6, 11));
  const std::vector<unsigned char> m = ChannelBytes(e, mask);
  // ChannelBytes gives rows without padding, so 8 x 4 pixels are 32 bytes and pixel (x, y) is at y
  // x 8 + x.
  ASSERT_EQ(32u, m.size());
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(x * 30 + y, m[size_t(y * 8 + x)]);

  // A second replacement reuses the mask.
  EXPECT_EQ(mask, l->ReplaceMask(&half));
  EXPECT_EQ(5, l->Channels());
  const SInt32 matte = l->ReplaceMatte(&half);
  EXPECT_EQ(matte, l->GetMatteChannel());
  EXPECT_EQ(5, l->Channels());
  // The source is not white-is-zero: the write is asked to invert.
  const std::vector<unsigned char> mt = ChannelBytes(e, matte);
  // Pixel (3, 2) is 92 in the source and 163 in the matte, whereas the mask above took the same
  // source unchanged.
  EXPECT_EQ(255 - (3 * 30 + 2), mt[size_t(2 * 8 + 3)]);

  RecordingEngine grey(kImageModeGrayScale, 1, 4, 4);
  EXPECT_EQ("ReplaceClippingMask:currently works only on 1bit clipping planes",
            ThrownText([&] { l->ReplaceClippingMask(&grey); }));
  // The source is deliberately not the size of the layer: the existing mask channel keeps its key
  // and takes the width of 16, while the mask bounds stay those of the layer.
  Bits clip(16, 2);
  const SInt32 clipKey = l->ReplaceClippingMask(&clip);
  EXPECT_EQ(mask, clipKey);
  EXPECT_EQ(16, e.ChannelStore().GetChannelWidth(clipKey));
  EXPECT_TRUE(SameRect(l->GetMaskChannelBounds(), 2, 3, 6, 11));
}

TEST_F(MoreImageLayerTest, MatteEngineMergeCanvasAndHide) {
  RecordingEngine e(kImageModeRGBColor, 3, 32, 32);
  auto* l = new CImageLayer(&e, CRect(2, 3, 6, 11), kNormalBlend, false);
  e.AddLayer(l, -1);
  Fill(e, l->GetMatteChannel(), [](int x, int y) { return static_cast<unsigned char>(x + 16 * y); });
  // The caller owns the returned engine, hence the unique_ptr.
  std::unique_ptr<CMattePixelEngine> matte(l->GetMatte());
  ASSERT_NE(nullptr, matte);
  EXPECT_EQ(8, matte->width());
  EXPECT_EQ(4, matte->height());

  // Four wide and three high, overlapping the first layer only in row 2 and column 10, so the
  // union grows upwards and to the right.
  auto* other = new CImageLayer(&e, CRect(0, 10, 3, 14), kNormalBlend, false);
  e.AddLayer(other, -1);
  // Another mode cannot be combined: nothing changes.
  e.SetLayerBlendMode(other->GetLayerID(), kScreenBlend);
  // A refusal must come before any growing: both the bounds and the size of the matte channel are
  // checked to be the old ones.
  EXPECT_FALSE(l->Merge(other));
  EXPECT_TRUE(SameRect(l->Bounds(), 2, 3, 6, 11));
  EXPECT_EQ(8, e.ChannelStore().GetChannelWidth(l->GetMatteChannel()));
  EXPECT_EQ(4, e.ChannelStore().GetChannelHeight(l->GetMatteChannel()));
  // In normal mode it is: the layer takes the union (0, 3) - (6, 14).
  e.SetLayerBlendMode(other->GetLayerID(), kNormalBlend);
  EXPECT_TRUE(l->Merge(other));
  EXPECT_TRUE(SameRect(l->Bounds(), 0, 3, 6, 14));
  // The union is 14 - 3 = 11 wide and 6 - 0 = 6 high, and the matte channel has to follow the
  // bounds.
  EXPECT_EQ(11, e.ChannelStore().GetChannelWidth(l->GetMatteChannel()));
  EXPECT_EQ(6, e.ChannelStore().GetChannelHeight(l->GetMatteChannel()));

  // Width comes first, then height. The top left corner (0, 3) stays, so the bottom becomes 0 + 7
  // and the right 3 + 5.
  l->SetCanvasSize(5, 7, char(200), 0);
  EXPECT_TRUE(SameRect(l->Bounds(), 0, 3, 7, 8));
  // The loop runs over the matte as well as the colours, since all channels of a layer must keep
  // one size.
  for (SInt32 i = 0; i < l->Channels(); ++i) {
    EXPECT_EQ(5, e.ChannelStore().GetChannelWidth((*l)[i]));
    EXPECT_EQ(7, e.ChannelStore().GetChannelHeight((*l)[i]));
  }
  l->Hide();
  EXPECT_FALSE(l->IsVisible());
  // Hidden channels are still there and readable.
  EXPECT_EQ(35u, ChannelBytes(e, (*l)[0]).size());
}

TEST_F(MoreImageLayerTest, MaskedRead) {
  RecordingEngine e(kImageModeRGBColor, 3, 32, 32);
  auto* l = new CImageLayer(&e, CRect(0, 0, 4, 4), kNormalBlend, false);
  e.AddLayer(l, -1);
  Fill(e, (*l)[0], [](int x, int y) { return static_cast<unsigned char>(100 + x + y); });
  // The matte is 0, 64, 128 and 192 from left to right, so column 0 must read as 0 whatever the
  // sample is.
  Fill(e, l->GetMatteChannel(), [](int x, int) { return static_cast<unsigned char>(x * 64); });
  // Inside: sample x matte >> 8.
  std::vector<unsigned char> buffer(16);
  // For example pixel (3, 1) is 104 x 192 >> 8 = 78.
  l->GetImage(buffer.data(), CRect(0, 0, 4, 4), 0, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(((100 + x + y) * (x * 64)) >> 8, buffer[size_t(y * 4 + x)]);
  // Reaching outside: 255 outside, (sample + 1) x matte >> 8 inside.
  std::vector<unsigned char> wide(36);
  // Only the 2 x 2 corner at the top left of this 6 x 6 read lies on the layer. Its first pixel is
  // layer pixel (2, 2): 105 x 128 >> 8 = 52; without the added 1 it would also be 52, but pixel
  // (3, 3) gives 107 x 192 >> 8 = 80 against 79.
  l->GetImage(wide.data(), CRect(2, 2, 8, 8), 0, 0);
  EXPECT_EQ(255, wide[5 * 6 + 5]);
  EXPECT_EQ(((100 + 2 + 2 + 1) * (2 * 64)) >> 8, wide[0]);
  EXPECT_EQ(((100 + 3 + 3 + 1) * (3 * 64)) >> 8, wide[1 * 6 + 1]);
}

TEST_F(MoreImageLayerTest, LineReplacerReadsLineRecords) {
  // Three planes, row bytes 16, lines of 4 records: plane p of line y holds
  // 10 y + p + x, the opacity row 200 + x.
  std::FILE* f = std::tmpfile();
  ASSERT_NE(nullptr, f);
  const SInt32 R = 16, lines = 4;
  for (SInt32 y = 0; y < lines; ++y) {
    // The fourth row of each record, p = 3, is the opacity, so a record is 4 x 16 = 64 bytes.
    for (SInt32 p = 0; p <= 3; ++p) {
      unsigned char row[16];
      for (SInt32 x = 0; x < R; ++x) row[x] = static_cast<unsigned char>(p == 3 ? 200 + x : 10 * y + p + x);
      std::fwrite(row, 1, R, f);
    }
  }
  // C requires a flush or a reposition between writing to a stream and reading from it.
  std::fflush(f);
  SPixelInfo layout = PlanarInfo(kImageModeRGBColor, 3, 8, lines);
  // The layout describes the file, so it must carry the 16-byte rows written above, although only
  // 8 pixels of each are used.
  layout.rowBytes = R;
  CLayerPixelLineReplacer replacer(layout, PlanarInfo(kImageModeRGBColor, 3, 8, lines), f);
  EXPECT_EQ(4 * 4 * 16, replacer.FileLength());
  SPixelInfo ts = PlanarInfo(kImageModeRGBColor, 3, 8, 2);
  ts.bounds = CRect(1, 0, 3, 8);
  CTile tile(ts, nullptr);
  replacer.GetTile(&tile);
  for (SInt32 p = 0; p < 3; ++p)
    for (SInt32 y = 0; y < 2; ++y)
      for (SInt32 x = 0; x < 8; ++x)
        EXPECT_EQ(10 * (y + 1) + p + x, tile.buffer()[p * tile.planeBytes() + y * tile.rowBytes() + x]);
  ASSERT_NE(nullptr, tile.constOpacityMap());
  EXPECT_EQ(207, tile.constOpacityMap()[tile.getOpacityMapRowbytes() + 7]);

  // Lines past the end: the rows before stay, the rest are not written.
  ts.bounds = CRect(3, 0, 5, 8);
  CTile late(ts, nullptr);
  // A filler of 1 in all three planes shows which rows the replacer leaves alone.
  std::memset(late.buffer(), 1, size_t(late.planeBytes()) * 3);
  replacer.GetTile(&late);
  EXPECT_EQ(30, late.buffer()[0]);
  EXPECT_EQ(1, late.buffer()[late.rowBytes()]);
  replacer.SetTileContent(tile);
  std::fclose(f);
}

}  // namespace image_layer_channels_test
