// Small helpers shared by the engine tests.
#pragma once

#include <cstdlib>
#include <string>

#include "common/OutsideTools.h"
#include "engine/CLayer.h"
#include "foundation/CException.h"
#include "common/PixelDescriptions.h"
#include "pixels/CPixelInfo.h"

namespace enginetest {

using ::testsupport::InCI;
using ::testsupport::SystemPython;

inline SPixelInfo PlanarInfo(PixelMode mode, SInt32 planes, SInt32 width, SInt32 height, SInt32 sampleBytes = 1) {
  return testsupport::Planar(mode, planes, width, height, sampleBytes);
}

// A layer of the base kind with no pixels: the abstract operations of a
// layer do nothing.
class BareLayer : public CLayer {
public:
  explicit BareLayer(CPrivateImageEngine* engine) : CLayer(engine) {}
  void Scale(double, double, imageengine::ProgressRate*) override {}
  void CalcRangesInMask(const BlendInfo&, const BlendInfo&, unsigned char*) const override {}
  void Blend(SInt32, const BlendInfo&, const BlendInfo&, unsigned char*, bool) const override {}
  SInt32 ExportToPhotoShop(LStream&, SInt32, TPhotoShopExportVersion, bool) const override { return 0; }
  using CLayer::SetAlias;
  using CLayer::SetLayerType;
  using CLayer::SetVisible;
};

template <class F>
std::string ThrownText(F body) {
  try {
    body();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace enginetest
