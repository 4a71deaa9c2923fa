// An image engine that records what a layer change marks: every dirty
// rectangle and every call that makes the composite preview dirty.
#pragma once

#include <vector>

#include "EngineTestSupport.h"
#include "engine/CPrivateImageEngine.h"

namespace enginetest {

class RecordingEngine : public CImageEngine {
public:
  explicit RecordingEngine(PixelMode mode = kImageModeRGBColor, SInt32 planes = 3, SInt32 w = 200, SInt32 h = 100,
                           SInt32 sampleBytes = 1) {
    Initialise(PlanarInfo(mode, planes, w, h, sampleBytes), 0);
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

inline bool SameRect(const CRect& r, double top, double left, double bottom, double right) {
  return r.top == top && r.left == left && r.bottom == bottom && r.right == right;
}

}  // namespace enginetest
