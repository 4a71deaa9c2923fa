// The image layer: channel layouts of its constructors, accessors and their
// refusals, matte and mask operations, ownership transfer and its stream.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "LayerTestSupport.h"
#include "effects/CLayerEffectsCollection.h"
#include "engine/CImageLayer.h"
#include "foundation/LHandleStream.h"
#include "toolbox/testing.h"

namespace image_layer_test {

using enginetest::BareLayer;
using enginetest::RecordingEngine;
using enginetest::SameRect;
using enginetest::ThrownText;

using enginetest::ChannelBytes;

namespace {

using Bytes = std::vector<unsigned char>;

// Reads the whole stream from the start, whatever the marker was, and leaves the marker at the
// end. The emptiness test is there because data() of an empty vector may be null.
Bytes All(LHandleStream& s) {
  Bytes b(static_cast<size_t>(s.GetLength()));
  s.SetMarker(0, LStream::kFromStart);
  if (!b.empty()) s.ReadData(b.data(), SInt32(b.size()));
  return b;
}

// Big-endian expected bytes, written by hand from the record's table.
struct Expect {
  Bytes b;
  void u32(UInt32 v) {
    // Highest byte first: 0x181 comes out as 00 00 01 81.
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
  }
  void s32(SInt32 v) { u32(static_cast<UInt32>(v)); }
  void f64(double d) {
    UInt64 v;
    // Copies the bit pattern into an integer so that the shifts below give big-endian order on any
    // host; 1.0 becomes 3F F0 followed by six zero bytes.
    std::memcpy(&v, &d, 8);
    for (int s = 56; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
  }
  // Top, left, bottom, right, the order CRect takes too; 32 bytes in all.
  void rect(double t, double l, double bo, double r) {
    f64(t);
    f64(l);
    f64(bo);
    f64(r);
  }
  void byte(unsigned char v) { b.push_back(v); }
  void tag(const char* t) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(t[i]));
  }
};

using ImageLayerTest = enginetest::ToolboxTest;

}  // namespace

TEST_F(ImageLayerTest, PixelLayersOfAnRgbEngine) {
  RecordingEngine e(kImageModeRGBColor, 3, 8, 6);
  auto* bottom = new CImageLayer(&e, CRect(0, 0, 6, 8), kNormalBlend, false);
  e.AddLayer(bottom, -1);
  // Smaller than the canvas and off its origin: rows 1 to 4 and columns 2 to 7, so 3 high and 5
  // wide. The clip rectangle checked below starts at 0, 0, so it is in the layer's own coordinates
  // and not the document's.
  auto* above = new CImageLayer(&e, CRect(1, 2, 4, 7), kScreenBlend, false);
  e.AddLayer(above, -1);
  // In RGB the bottom layer gets the same layout as one above it: three colours at 0 to 2, then
  // the matte at 3. The multichannel test further down shows the case where the two differ.
  for (CImageLayer* l : {bottom, above}) {
    ASSERT_EQ(4, l->Channels());
    EXPECT_EQ(3, l->GetNumberOfPrimaryChannels());
    EXPECT_EQ(3, l->GetMatteIndex());
    EXPECT_EQ((*l)[3], l->GetMatteChannel());
    EXPECT_EQ(-1, l->GetMaskChannel());
    EXPECT_EQ(2, l->Type());
    EXPECT_TRUE(l->IsImageLayer());
    EXPECT_TRUE(l->IsVisible());
    for (SInt32 i = 0; i < 3; ++i) EXPECT_EQ((*l)[i], l->GetPrimaryChannel(i));
    for (unsigned char v : ChannelBytes(e, l->GetMatteChannel())) ASSERT_EQ(255, v);
  }
  EXPECT_EQ(5, e.ChannelStore().GetChannelWidth((*above)[0]));
  EXPECT_EQ(3, e.ChannelStore().GetChannelHeight((*above)[0]));
  EXPECT_TRUE(SameRect(*above->GetClipRect(), 0, 0, 3, 5));
  EXPECT_EQ(kScreenBlend, above->Mode());
  // Four channels make 0 to 3 the valid range, so both neighbours of that range must throw, each
  // naming the index and the count.
  EXPECT_EQ("operator[]:idx (4) out of range (4)", ThrownText([&] { (void)(*above)[4]; }));
  EXPECT_EQ("operator[]:idx (-1) out of range (4)", ThrownText([&] { (void)(*above)[-1]; }));
}

TEST_F(ImageLayerTest, IndexedAdjustmentAndRecordLayouts) {
  RecordingEngine indexed(kImageModeIndexedColor, 1, 4, 4);
  CImageLayer one(&indexed, CRect(0, 0, 4, 4), kNormalBlend, false);
  EXPECT_EQ(1, one.Channels());
  EXPECT_EQ(-1, one.GetMatteChannel());
  LHandleStream dummy(LStream::kBigEndian);
  // Starts out non-null, so that the null check after the call proves the refused call cleared it.
  LStream* out = &dummy;
  // -1 is what GetMatteChannel answers when there is no matte. It is refused as an empty channel,
  // while the 3 tried on the three-channel layer further down is refused as an unknown one;
  // callers can tell the two apart.
  EXPECT_EQ(kIEEmptyChannel, one.GetChannelPixels(CRect(0, 0, 1, 1), -1, &out, 0, 0));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(kIEBadParameter, one.GetChannelPixels(CRect(0, 0, 1, 1), 0, nullptr, 0, 0));

  RecordingEngine cmyk(kImageModeCMYKColor, 4, 4, 4);
  // The order is fixed: colours at 0 to 3, matte at 4, mask at 5. The channels exist in the store
  // with keys of their own but measure 0 by 0.
  CImageLayer adjustment(&cmyk, true);
  // Four colour channels, the matte and the mask.
  ASSERT_EQ(6, adjustment.Channels());
  EXPECT_EQ(4, adjustment.GetNumberOfPrimaryChannels());
  EXPECT_EQ(adjustment[4], adjustment.GetMatteChannel());
  EXPECT_EQ(adjustment[5], adjustment.GetMaskChannel());
  for (SInt32 i = 0; i < 6; ++i) {
    EXPECT_EQ(0, cmyk.ChannelStore().GetChannelWidth(adjustment[i]));
    EXPECT_EQ(0, cmyk.ChannelStore().GetChannelHeight(adjustment[i]));
  }
  EXPECT_TRUE(adjustment.IsAdjustmentLayer());

  RecordingEngine rgb(kImageModeRGBColor, 3, 10, 10);
  LayerInfo info;
  info.bounds = CRect(0, 0, 3, 4);
  info.visible = true;
  // The record has no user mask, and the layer still reports its mask as linked: a false here has
  // no effect without a mask.
  info.maskLinked = false;
  CImageLayer plain(&rgb, info, false);
  EXPECT_EQ(3, plain.Channels());
  EXPECT_FALSE(plain.UserMaskIsVisible());
  EXPECT_TRUE(plain.IsUserMaskLinkedToLayer());
  EXPECT_EQ(kIEUnknownChannel, plain.GetChannelPixels(CRect(0, 0, 1, 1), 3, &out, 0, 0));

  info.hasTransparencyChannel = true;
  info.hasUserMask = true;
  // One row high and two columns wide, inside a layer of 3 by 4. The width of 2 checked below
  // shows that the mask channel is sized by these bounds and not by the layer's.
  info.maskBounds = CRect(1, 1, 2, 3);
  info.maskEnabled = true;
  info.maskLinked = true;
  CImageLayer full(&rgb, info, false);
  ASSERT_EQ(5, full.Channels());
  EXPECT_EQ(full[3], full.GetMatteChannel());
  EXPECT_EQ(full[4], full.GetMaskChannel());
  EXPECT_EQ(2, rgb.ChannelStore().GetChannelWidth(full.GetMaskChannel()));
  EXPECT_TRUE(full.UserMaskIsVisible());

  // The transparency and mask flags are still set from the case above, yet no channel at all is
  // made: hiddenSet overrides them.
  info.hiddenSet = true;
  CImageLayer set(&rgb, info, false);
  EXPECT_EQ(0, set.Channels());
  EXPECT_FALSE(set.IsImageLayer());
}

TEST_F(ImageLayerTest, MatteMadeOnDemandAndAdaptedOnlyForItsModes) {
  RecordingEngine lab(kImageModeLabColor, 3, 4, 4);
  LayerInfo info;
  info.bounds = CRect(0, 0, 4, 4);
  // The record has no transparency channel, so the layer starts with its three colours and no
  // matte.
  CImageLayer l(&lab, info, false);
  ASSERT_EQ(-1, l.GetMatteChannel());
  // The call is refused for Lab, but the matte is made before the refusal. A caller must therefore
  // expect a fourth channel, filled with 255, even after the error.
  EXPECT_EQ(kIEUnsupportedMode, l.AdaptLayerMask(kImageModeLabColor, kMaskAdapterPlain));
  ASSERT_NE(-1, l.GetMatteChannel());
  EXPECT_EQ(4, l.Channels());
  for (unsigned char v : ChannelBytes(lab, l.GetMatteChannel())) ASSERT_EQ(255, v);
  // With a matte in place the call answers the existing key.
  EXPECT_EQ(l.GetMatteChannel(), l.MakeMatteChannel(0));
  EXPECT_EQ(kIEUnknownChannel, CImageLayer(&lab, info, false).ApplyMaskToMatte(nullptr, TPixelBooleanOperation(0)));

  // Without a matte, clipping to it changes nothing.
  RecordingEngine rgb(kImageModeRGBColor, 3, 4, 4);
  CImageLayer bare(&rgb, info, false);
  const SInt32 key = bare[0];
  const std::vector<unsigned char> before = ChannelBytes(rgb, key);
  bare.ClipToMask();
  EXPECT_EQ(before, ChannelBytes(rgb, key));
}

TEST_F(ImageLayerTest, OwnershipOfChannelsMovesWithTheTransfer) {
  RecordingEngine e(kImageModeRGBColor, 3, 8, 8);
  // On the heap because Release ends its life below; the donor is on the stack and dies at the end
  // of the inner block, before the checks.
  auto* to = new CImageLayer(&e, false);
  {
    CImageLayer from(&e, CRect(0, 0, 8, 8), kNormalBlend, false);
    from.SetMaskDefaultColor(9);
    to->TransferOwnerShip(from);
  }
  // Three colours and the matte, still in the store after the donor's destructor ran. Had the
  // donor kept its keys, it would have freed them and the receiver would name channels that are
  // gone.
  EXPECT_EQ(4, e.ChannelStore().ChannelCount());
  EXPECT_EQ(4, to->Channels());
  EXPECT_EQ(9, to->GetMaskDefaultColor());
  EXPECT_EQ((*to)[3], to->GetMatteChannel());
  to->Release();
  EXPECT_EQ(0, e.ChannelStore().ChannelCount());
}

TEST_F(ImageLayerTest, LayersAboveTheBottomOfAMultichannelEngineMakeTheirOwnMatte) {
  RecordingEngine e(kImageModeMultichannel, 2, 4, 4);
  // The constructor was given 2, but a multichannel engine reports no primary channels; the alpha
  // channels added next hold its pixels.
  ASSERT_EQ(0, e.primaryChannelCount());
  e.AddAlphaChannel();
  e.AddAlphaChannel();
  const SInt32 a0 = e.GetAlphaChannelKey(0);
  {
    // 4 x 4 pixels of 0, so that a matte fill of 255 landing in this channel by mistake would show
    // in the check below.
    std::vector<unsigned char> zeros(16, 0);
    e.ChannelStore().WriteToChannel(a0, 0, 16, zeros.data());
  }
  auto* bottom = new CImageLayer(&e, CRect(0, 0, 4, 4), kNormalBlend, false);
  e.AddLayer(bottom, -1);
  // The bottom layer's channel 0 is the engine's own alpha channel, shared by key and not copied.
  EXPECT_EQ(a0, (*bottom)[0]);
  auto* above = new CImageLayer(&e, CRect(0, 0, 4, 4), kNormalBlend, false);
  e.AddLayer(above, -1);
  EXPECT_EQ(1, above->Channels());
  EXPECT_NE(a0, above->GetMatteChannel());
  // The engine's alpha channel was neither taken nor filled.
  for (unsigned char v : ChannelBytes(e, a0)) ASSERT_EQ(0, v);
  // The bottom layer only borrows the alpha channel, so deleting the layer must leave it in the
  // store.
  e.DeleteLayer(bottom->ID());
  EXPECT_TRUE(e.ChannelStore().HasChannel(a0));
}

// ---- The 'IL01' record ----

TEST_F(ImageLayerTest, RecordBytesByHand) {
  RecordingEngine e(kImageModeRGBColor, 3, 8, 6);
  auto* l = new CImageLayer(&e, CRect(0, 0, 4, 6), kMultiplyBlend, false);
  e.AddLayer(l, -1);
  l->SetName("L");
  l->SetUnicodeName(std::wstring(L"\u00DC"));
  LHandleStream s(LStream::kBigEndian);
  // write puts the tag 'IL01' in front; writedata, used by the later tests, begins directly with
  // the opacity.
  l->write(s);

  Expect x;
  x.tag("IL01");
  x.f64(1.0);
  x.s32(0);
  // The mask key, -1 as the layer has no mask; the matte key follows, then the channel count and
  // the count of primaries.
  x.s32(-1);
  x.s32((*l)[3]);
  x.s32(4);
  x.s32(3);
  x.rect(0, 0, 4, 6);
  x.rect(0, 0, 0, 0);
  x.s32(1);
  x.byte('L');
  // The length counts characters, not bytes: 1 here, although four bytes follow.
  x.s32(1);
  // Wide characters go as they lie in memory (this host is little-endian).
  x.byte(0xDC);
  x.byte(0);
  x.byte(0);
  x.byte(0);
  x.rect(0, 0, 4, 6);
  x.byte(255);
  x.u32(0x181);  // visible, user mask shown, user mask linked
  x.tag("BR01");
  // Ten groups of 0, 0, 255, 255, the blending ranges of an untouched layer: 40 bytes after the
  // marker.
  for (int i = 0; i < 10; ++i) {
    x.byte(0);
    x.byte(0);
    x.byte(255);
    x.byte(255);
  }
  for (SInt32 i = 0; i < 4; ++i) x.s32((*l)[i]);
  x.u32(kMultiplyBlend);
  // Stands in the place of the effects block when the layer has no effect set.
  x.s32(0);
  EXPECT_EQ(x.b, All(s));

  // With an effect set: 'LYFX' and the set's own block.
  auto* fx = new CLayerEffectsCollection();
  fx->EnableInnerGlow(true);
  l->SetLayerEffects(fx);
  LHandleStream block(LStream::kBigEndian);
  fx->write(block);
  Bytes tail = All(block);
  LHandleStream s2(LStream::kBigEndian);
  l->write(s2);
  // Takes off the closing zero, four bytes, as the tag and the block replace it and do not follow
  // it.
  x.b.erase(x.b.end() - 4, x.b.end());
  x.tag("LYFX");
  x.b.insert(x.b.end(), tail.begin(), tail.end());
  EXPECT_EQ(x.b, All(s2));
}

TEST_F(ImageLayerTest, RecordRoundTrip) {
  RecordingEngine e(kImageModeRGBColor, 3, 8, 6);
  auto* l = new CImageLayer(&e, CRect(1, 2, 5, 8), kOverlayBlend, false);
  e.AddLayer(l, -1);
  l->SetOpacity(0.5);
  l->SetName("name");
  l->SetUnicodeName(std::wstring(L"wide"));
  l->SetComposite(true);
  l->UnlinkUserMaskFromLayer();
  l->SetMaskDefaultColor(17);
  auto* fx = new CLayerEffectsCollection();
  fx->EnableBevel(true);
  fx->SetBevelDepth(7);
  l->SetLayerEffects(fx);
  LayerInfo info;
  info.bounds = CRect(1, 2, 5, 8);
  // Comes back as 1 below: the value is reduced to a flag on its way in or out.
  info.knockOut = 5;
  info.positionLocked = true;
  info.blendInteriorElements = true;
  info.hasTransparencyChannel = true;
  info.groupedWithPrevious = true;
  auto* fromRecord = new CImageLayer(&e, info, false);
  e.AddLayer(fromRecord, -1);

  // The first layer covers what setters change, the second what only a record sets here, such as
  // the locks and the grouping.
  for (CImageLayer* original : {l, fromRecord}) {
    LHandleStream s(LStream::kBigEndian);
    original->writedata(s);
    s.SetMarker(0, LStream::kFromStart);
    // Read in another engine, whose store does not hold the keys named.
    RecordingEngine other(kImageModeRGBColor, 3, 8, 6);
    CImageLayer back(&other, false);
    back.read(s);
    // The read must consume the record to its last byte. This has to be checked before All(s)
    // runs, since All moves the marker to the end by itself.
    EXPECT_EQ(s.GetLength(), s.GetMarker());
    LHandleStream again(LStream::kBigEndian);
    back.writedata(again);
    EXPECT_EQ(All(s), All(again));
    EXPECT_EQ(original->Channels(), back.Channels());
    for (SInt32 i = 0; i < back.Channels(); ++i) EXPECT_EQ((*original)[i], back[i]);
    EXPECT_EQ(original->GetMatteChannel(), back.GetMatteChannel());
    EXPECT_EQ(original->Mode(), back.Mode());
    EXPECT_EQ(original->Opacity(), back.Opacity());
    EXPECT_EQ(original->IsUserMaskLinkedToLayer(), back.IsUserMaskLinkedToLayer());
    if (original == fromRecord) {
      EXPECT_EQ(1, back.GetKnockOut());
      EXPECT_TRUE(back.IsPositionLocked());
      EXPECT_TRUE(back.GetBlendInteriorElements());
      EXPECT_TRUE(back.GetGroupWithPreviousState());
    } else {
      EXPECT_TRUE(back.IsComposite());
      EXPECT_EQ(17, back.GetMaskDefaultColor());
      SInt32 depth = 0;
      EXPECT_TRUE(back.GetBevelDepth(depth));
      EXPECT_EQ(7, depth);
      std::string name;
      back.GetName(name);
      EXPECT_EQ("name", name);
    }
  }
}

TEST_F(ImageLayerTest, BadRecordsAreRefusedAndChangeNothing) {
  RecordingEngine e(kImageModeRGBColor, 3, 8, 6);
  CImageLayer source(&e, CRect(0, 0, 4, 6), kNormalBlend, false);
  LHandleStream s(LStream::kBigEndian);
  source.writedata(s);
  const Bytes good = All(s);
  // Offsets by hand: opacity 8, reserved 4, mask 4, matte 4, count 4 (at 20),
  // primaries 4, two rectangles 64, name 4 + 0, Unicode name 4 + 0, clip 32,
  // mask default 1, flags 4, then 'BR01' at 137.
  const size_t countAt = 20, matteAt = 16, markerAt = 137;
  // 8+4+4+4+4+4 is 28, the rectangles bring it to 92, the two name lengths to 100, the clip to
  // 132, mask default and flags to 137. If the layout shifts, this stops the test before it
  // damages the wrong fields.
  ASSERT_EQ('B', good[markerAt]);
  // Feeds a damaged record to a layer that differs from it in mode and bounds, so that any field
  // taken over before the refusal shows. Returns the text of the error.
  auto refused = [&](Bytes bytes) {
    RecordingEngine other(kImageModeRGBColor, 3, 8, 6);
    CImageLayer target(&other, CRect(0, 0, 2, 2), kScreenBlend, false);
    LHandleStream in(LStream::kBigEndian);
    in.WriteData(bytes.data(), SInt32(bytes.size()));
    in.SetMarker(0, LStream::kFromStart);
    const std::string text = ThrownText([&] { target.read(in); });
    EXPECT_EQ(4, target.Channels());
    EXPECT_EQ(kScreenBlend, target.Mode());
    EXPECT_TRUE(SameRect(target.Bounds(), 0, 0, 2, 2));
    return text;
  };
  Bytes b = good;
  // The low byte of the big-endian count: 4 becomes 25.
  b[countAt + 3] = 25;
  EXPECT_EQ("read:streaming in bad number of channels.", refused(b));
  b = good;
  b[countAt] = 0xFF;  // a negative count
  EXPECT_EQ("read:streaming in bad number of channels.", refused(b));
  b = good;
  b[markerAt + 3] = '2';
  EXPECT_EQ("read:blending control marker bad", refused(b));
  b = good;
  // Flipping one bit is sure to change the matte key, while the channel list at the end of the
  // record keeps the old one.
  b[matteAt + 3] ^= 0x40;  // a matte key that is not in the list
  EXPECT_EQ("read:matte or mask key not in the channel list", refused(b));
  // Every truncation fails cleanly.
  for (size_t n = 0; n < good.size(); n += 7) {
    // Lengths 0, 7, 14 and so on, so that cuts fall inside fields as well as between them. Any
    // error text will do; the untouched target is checked inside the lambda.
    EXPECT_NE("", refused(Bytes(good.begin(), good.begin() + std::ptrdiff_t(n)))) << n;
  }
}

}  // namespace image_layer_test
