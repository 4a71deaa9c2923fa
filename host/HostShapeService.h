// The host's spline shapes for the path conversions of the toolkit: the
// shape service of the paths library, served by the host's shape group.
#pragma once

#include "paths/IShapeService.h"

namespace qzutil {

class HostShapeService : public IShapeService {
public:
  tag_shape** NewShape() override;
  SInt32 NewContour(tag_shape** shape, SInt32 kind) override;
  SInt32 InsertPoint(tag_shape** shape, SInt32 contour, SInt32 index, SInt32 kind, const FixedPoint& incoming,
                     const FixedPoint& anchor, const FixedPoint& outgoing) override;
  void CloseContour(tag_shape** shape, SInt32 contour) override;
  SInt32 ContourCount(tag_shape** shape) override;
  SInt32 ContourRecordCount(tag_shape** shape, SInt32 contour) override;
  UInt8 ContourFlags(tag_shape** shape, SInt32 contour) override;
  SInt32 PointKind(tag_shape** shape, SInt32 contour, SInt32 point) override;
  void PointPositions(tag_shape** shape, SInt32 contour, SInt32 point, UInt64 positions[3]) override;
  bool IsContourClosed(tag_shape** shape, SInt32 contour) override;
  bool IsWellFormed(tag_shape** shape) override;
  SInt32 Normalize(tag_shape** shape) override;
  void DisposeShape(tag_shape** shape) override;
  FixedRect Bounds(tag_shape** shape) override;
};

// Makes the host's shapes the path conversions' shapes (CPath::SetShapeService).
void InstallHostShapeService();

}  // namespace qzutil
