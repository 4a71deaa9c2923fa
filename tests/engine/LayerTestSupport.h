// An image engine that records what a layer change marks: every dirty
// rectangle and every call that makes the composite preview dirty.
#pragma once

#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CMatrix.h"
#include "pixels/CTile.h"
#include "toolbox/testing.h"

namespace enginetest {

// Gives an engine made from a description the output matrix that an engine
// made from a source gets: the unit square onto the image at its own size,
// black at zero.  Without it the output is one pixel wide, and the tiles
// asked of the engine at its own size are not its composite.
inline void ComposeAtImageSize(CPrivateImageEngine& e) {
  CMatrix m;
  m.Scale(e.width(), e.height());
  e.SetMatrix(m);
  e.SetWhiteIsZero(false);
}

class RecordingEngine : public CImageEngine {
public:
  explicit RecordingEngine(PixelMode mode = kImageModeRGBColor, SInt32 planes = 3, SInt32 w = 200, SInt32 h = 100,
                           SInt32 sampleBytes = 1) {
    Initialise(PlanarInfo(mode, planes, w, h, sampleBytes), 0);
    ComposeAtImageSize(*this);
  }
  using CImageEngine::MarkAreaDirty;
  void MarkAreaDirty(const CRect& area) override {
    marks.push_back(area);
    CImageEngine::MarkAreaDirty(area);
  }
  void SetPreviewCompositeDirty() override {
    ++previewDirty;
    CImageEngine::SetPreviewCompositeDirty();
  }
  void Forget() {
    marks.clear();
    previewDirty = 0;
  }
  std::vector<CRect> marks;
  int previewDirty = 0;
};

// The whole composite of an engine, planes and opacity, row by row.
struct Composite {
  std::vector<unsigned char> planes;
  std::vector<unsigned char> opacity;
  bool operator==(const Composite&) const = default;
};

// The composite of the engine rendered as one tile of the image's size,
// whose planes and opacity map start out with every byte `fill`.
inline Composite RenderOver(CPrivateImageEngine& e, unsigned char fill) {
  const SPixelInfo s = e.info();
  CTile tile(s, nullptr);
  std::memset(tile.buffer(), fill, size_t(tile.bytes()));
  std::memset(tile.makeOpacityMap(false), fill, tile.getOpacityMapSize());
  e.GetTile(&tile);
  Composite c;
  const SInt32 w = e.width(), h = e.height(), planes = s.hiPlane - s.loPlane + 1;
  const SInt32 sample = e.depth() == 16 ? 2 : 1;
  for (SInt32 p = 0; p < planes; ++p)
    for (SInt32 y = 0; y < h; ++y)
      for (SInt32 x = 0; x < w * sample; ++x)
        c.planes.push_back(tile.buffer()[p * tile.planeBytes() + y * tile.rowBytes() + x]);
  const unsigned char* map = tile.opacityMap();
  for (SInt32 y = 0; y < h; ++y)
    for (SInt32 x = 0; x < w; ++x) c.opacity.push_back(map[y * tile.getOpacityMapRowbytes() + x]);
  return c;
}

// The whole composite of the engine.  It is rendered twice, over buffers of
// all 0 and of all 255: a sample the engine leaves as it found it differs
// between the two and fails the test, so that a composite compared by a
// test was drawn and is not what an untouched buffer held.
inline Composite Render(CPrivateImageEngine& e) {
  const Composite low = RenderOver(e, 0), high = RenderOver(e, 255);
  EXPECT_TRUE(low == high) << "the engine did not draw every sample of its composite";
  return low;
}

inline bool SameRect(const CRect& r, double top, double left, double bottom, double right) {
  return r.top == top && r.left == left && r.bottom == bottom && r.right == right;
}

// The bytes of one channel of the store, row by row at its own width.
inline std::vector<unsigned char> ChannelBytes(CPrivateImageEngine& e, SInt32 key) {
  ScratchObj& s = e.ChannelStore();
  const SInt32 w = s.GetChannelWidth(key), h = s.GetChannelHeight(key);
  std::vector<unsigned char> out(static_cast<size_t>(w * h));
  if (!out.empty()) s.GetChannelFromRect(out.data(), SInt32(out.size()), CRect(0, 0, h, w), w, key);
  return out;
}

// Fills a channel of the store with f(x, y).
inline void Fill(CPrivateImageEngine& e, SInt32 key, const std::function<unsigned char(int, int)>& f) {
  ScratchObj& s = e.ChannelStore();
  const SInt32 w = s.GetChannelWidth(key), h = s.GetChannelHeight(key);
  std::vector<unsigned char> v(static_cast<size_t>(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) v[size_t(y * w + x)] = f(x, y);
  s.WriteToChannel(key, 0, w * h, v.data());
}

// A planar 8-bit source whose sample of plane p at (x, y) is value(p, x, y),
// with an opacity map opacity(x, y) when one is given. Its matrix maps the
// unit square onto the image, as for every source.
class PlanarSource : public CPixelEngine {
public:
  using CPixelEngine::GetTile;
  explicit PlanarSource(const SPixelInfo& s) : CPixelEngine(s, 0) {
    SetMatrix(CMatrix(s.bounds.Width(), 0, 0, s.bounds.Height(), 0, 0));
  }
  void GetTile(CTile* tile) const override {
    const CRect b = tile->bounds();
    for (SInt32 p = 0; p < tile->planes(); ++p)
      for (SInt32 y = 0; y < tile->height(); ++y)
        for (SInt32 x = 0; x < tile->width(); ++x)
          tile->buffer()[p * tile->planeBytes() + y * tile->rowBytes() + x] =
              value(p, SInt32(b.left) + x, SInt32(b.top) + y);
    if (opacity) {
      unsigned char* map = tile->makeOpacityMap(false);
      for (SInt32 y = 0; y < tile->height(); ++y)
        for (SInt32 x = 0; x < tile->width(); ++x)
          map[y * tile->getOpacityMapRowbytes() + x] = opacity(SInt32(b.left) + x, SInt32(b.top) + y);
    }
  }
  void SetTileContent(CTile&) override {}
  std::function<unsigned char(int, int, int)> value = [](int p, int x, int y) {
    return static_cast<unsigned char>(p * 60 + x * 3 + y * 5);
  };
  std::function<unsigned char(int, int)> opacity;
};

// Every engine test starts and ends with a fresh toolbox.
class ToolboxTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

}  // namespace enginetest
