// Engines for the renderer's tests: an image of a mode and size whose
// matrix maps the unit square onto it (so its output is at 1:1), layers with
// pixels and mattes written from functions of the position, and tiles over
// any rectangle.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "common/PixelDescriptions.h"
#include "engine/CImageLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CMatrix.h"
#include "pixels/CTile.h"

namespace rendertest {

using Pattern = std::function<unsigned char(int plane, int x, int y)>;

// An image layer whose kind and clipping the tests may set.
class TestLayer : public CImageLayer {
public:
  using CImageLayer::CImageLayer;
  using CLayer::SetGroupWithPreviousState;
  using CLayer::SetImageLayerFlag;
  using CLayer::SetMatteChannel;
};

using testsupport::Planar;

inline void MakeEngine(CImageEngine& e, PixelMode mode, SInt32 planes, SInt32 w, SInt32 h, SInt32 sampleBytes = 1) {
  e.ChannelStore().Initialize();
  e.CPixelEngine::Initialize(Planar(mode, planes, CRect(0, 0, h, w), sampleBytes), 0);
  CMatrix m;
  m.Scale(w, h);
  e.SetMatrix(m);
}

inline void Fill(CImageEngine& e, SInt32 key, SInt32 w, SInt32 h, const std::function<unsigned char(int, int)>& f) {
  std::vector<unsigned char> data(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) data[size_t(y * w + x)] = f(x, y);
  ASSERT_EQ(0, e.ChannelStore().WriteToChannel(key, 0, SInt32(data.size()), data.data()));
}

// A layer over `bounds` (image pixels) with channels from `pixels` and a
// matte from `matte` (both in the layer's own pixels), opaque without it.
inline TestLayer* AddLayer(CImageEngine& e, const CRect& bounds, const Pattern& pixels,
                           const std::function<unsigned char(int, int)>& matte = nullptr) {
  auto* layer = new TestLayer(&e, bounds, 0, false);
  e.AddLayer(layer, -1);
  const SInt32 w = SInt32(bounds.Width()), h = SInt32(bounds.Height());
  for (SInt32 p = 0; p < layer->Channels(); ++p) Fill(e, (*layer)[p], w, h, [&](int x, int y) { return pixels(p, x, y); });
  // Without a matte function the layer is opaque everywhere.
  const SInt32 key = layer->GetMatteChannel() >= 0 ? layer->GetMatteChannel() : layer->MakeMatteChannel(255);
  Fill(e, key, w, h, matte ? matte : [](int, int) { return (unsigned char)255; });
  return layer;
}

inline std::unique_ptr<CTile> Tile(const CImageEngine& e, const CRect& bounds) {
  SPixelInfo s = Planar(e.mode(), e.planes(), bounds);
  return std::make_unique<CTile>(s, nullptr);
}

}  // namespace rendertest
