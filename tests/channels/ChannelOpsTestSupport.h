// Helpers of the tests of the channel operations (procedures, scaling,
// geometry, blur, seed fill, engine pixel input): channels made from given
// bytes, and a small image engine over the test's store, with layers of
// channel keys, that the engine halves of the operations are run against.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ChannelTestSupport.h"
#include "common/PixelDescriptions.h"
#include "channels/IChannelEngine.h"
#include "channels/SChannelCacheInfo.h"
#include "channels/ScratchObj.h"
#include "foundation/CException.h"
#include "pixels/CPixelEngine.h"
#include "pixels/CTile.h"

namespace opstest {

using chantest::Bytes;

// Random bytes from a fixed seed.
inline Bytes RandomBytes(size_t n, UInt32 seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& v : b) v = UInt8(rng() & 0xFF);
  return b;
}

// A channel of the given size and depth holding `bytes` (its length).
inline SInt32 MakeChannel(ScratchObj& store, SInt32 width, SInt32 height, SInt32 depth, const Bytes& bytes,
                          bool inMemory = true) {
  const SInt32 key = store.NewChannel(width, height, depth, 0, 0, 0, inMemory, false);
  EXPECT_EQ(SInt32(bytes.size()), store.GetChannelSize(key));
  if (!bytes.empty()) {
    EXPECT_EQ(0, store.WriteToChannel(key, 0, SInt32(bytes.size()), bytes.data()));
  }
  return key;
}

template <class F>
std::string ThrownText(F body) {
  try {
    body();
  } catch (const CException& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("std:") + e.what();
  }
  return "";
}

// A pixel engine that holds nothing but its description: the engine side
// of the fake image engine below.
class DescriptionEngine : public CPixelEngine {
public:
  using CPixelEngine::FindChannel;
  using CPixelEngine::GetTile;
  explicit DescriptionEngine(const SPixelInfo& s) : CPixelEngine(s, 0) {}
  void GetTile(CTile*) const override {}
  void SetTileContent(CTile&) override {}
};

// One layer: channel keys, spot keys, a matte and its bounds.
class FakeLayer : public IChannelLayer {
public:
  FakeLayer(ScratchObj& store, CRect bounds, SInt32 depth) : mStore(store), mBounds(bounds), mDepth(depth) {}

  bool IsImageLayer() const override { return imageLayer; }
  bool IsVisible() const override { return visible; }
  CRect Bounds() const override { return mBounds; }
  SInt32 Channels() const override { return SInt32(channels.size()); }
  SInt32 operator[](SInt32 index) const override {
    if (index < 0 || index >= Channels()) {
      throw CLoggingException("operator[]", "idx (%d) out of range (%d)", int(index), int(Channels()));
    }
    return channels[size_t(index)];
  }
  SInt32 GetNumberOfPrimaryChannels() const override { return primaries; }
  SInt32 GetPrimaryChannel(SInt32 index) const override { return (*this)[index]; }
  SInt32 GetSpotChannelID(SInt32 index) const override {
    if (index < 0 || index >= SInt32(spots.size())) {
      throw CLoggingException("GetSpotChannelID", "zeroBasedIndex[%d] range check error (range= [0:%d])",
                              int(index), int(spots.size()));
    }
    return spots[size_t(index)];
  }
  SInt32 GetMatteChannel() const override { return matte; }
  SInt32 MakeMatteChannel(UInt16 fill) override {
    if (matte < 0) {
      matte = mStore.NewChannel(Width(), Height(), mDepth, 0, 0, 0, true, false);
      privateRect all{0, 0, Height(), Width()};
      if (mDepth == 1) {
        // Whole bytes of the fill (the fill procedure only sets bits).
        std::vector<unsigned char> bytes(size_t(mStore.GetChannelSize(matte)), fill ? 0xFF : 0x00);
        mStore.WriteToChannel(matte, 0, SInt32(bytes.size()), bytes.data());
      } else {
        mStore.FillChannelRect(matte, all, fill);
      }
      ++mattesMade;
    }
    return matte;
  }

  SInt32 Width() const { return tolong(mBounds.Width()); }
  SInt32 Height() const { return tolong(mBounds.Height()); }
  // Adds a channel of the layer's size, filled with `fill` bytes.
  SInt32 AddChannel(unsigned char fill = 0, SInt32 depth = -1) {
    const SInt32 d = depth < 0 ? mDepth : depth;
    const SInt32 key = mStore.NewChannel(Width(), Height(), d, 0, 0, 0, true, false);
    Bytes bytes(size_t(mStore.GetChannelSize(key)), fill);
    if (!bytes.empty()) mStore.WriteToChannel(key, 0, SInt32(bytes.size()), bytes.data());
    return key;
  }

  std::vector<SInt32> channels;
  std::vector<SInt32> spots;
  SInt32 primaries = 0;
  SInt32 matte = -1;
  bool imageLayer = true;
  bool visible = true;
  SInt32 mattesMade = 0;

private:
  ScratchObj& mStore;
  CRect mBounds;
  SInt32 mDepth;
};

// An image engine over the test's store: its description, its layers
// (bottom first, the first one the background), the current layer and its
// alpha channels.  It converts no tiles.
class FakeEngine : public IChannelEngine {
public:
  FakeEngine(ScratchObj& store, const SPixelInfo& description) : mStore(store), mPixels(description) {}

  ScratchObj& ChannelStore() override { return mStore; }
  CPixelEngine& PixelEngine() override { return mPixels; }
  IChannelLayer* CurrentLayer() override { return current; }
  IChannelLayer* LastLayer() override { return layers.empty() ? nullptr : layers.back().get(); }
  bool IsBackgroundLayer(const IChannelLayer& layer) const override {
    return !layers.empty() && &layer == layers.front().get();
  }
  SInt32 AlphaChannelCount() const override { return SInt32(alphas.size()); }
  SInt32 AlphaChannelKey(SInt32 index) const override { return alphas[size_t(index)]; }
  std::unique_ptr<CTile> ModeSwitch(const CTile&, const CColorInfo*) const override {
    ++modeSwitches;
    return nullptr;
  }

  FakeLayer& AddLayer(CRect bounds, SInt32 depth) {
    layers.push_back(std::make_unique<FakeLayer>(mStore, bounds, depth));
    current = layers.back().get();
    return *layers.back();
  }
  DescriptionEngine& Pixels() { return mPixels; }

  std::vector<std::unique_ptr<FakeLayer>> layers;
  FakeLayer* current = nullptr;
  std::vector<SInt32> alphas;
  mutable SInt32 modeSwitches = 0;

private:
  ScratchObj& mStore;
  DescriptionEngine mPixels;
};

using testsupport::Interleaved;
using testsupport::Planar;

// A 1-bit description.
inline SPixelInfo Bitmap(SInt32 width, SInt32 height, CRect at = CRect()) {
  SPixelInfo s = Planar(kImageModeBitmap, 1, width, height, 1, at);
  s.rowBytes = calcRowBytes((width + 7) / 8);
  s.planeBytes = s.rowBytes * height;
  return s;
}

}  // namespace opstest
