/*
 * Serves the path library's shape interface by forwarding its calls to the host's shape services.
 * Points and rectangles are converted between the two layouts on the way, and some calls are
 * guarded against null shapes or absent host services. One shared instance is registered with
 * CPath.
 */
#include "host/HostShapeService.h"

#include "host/QZCall.h"
#include "paths/CPath.h"
#include "toolbox/Memory.h"

namespace qzutil {

namespace {

// The host's point takes y first: x 10, y 20 goes over as {20, 10}.
fixedpoint ToHost(const FixedPoint& p) { return fixedpoint{p.y, p.x}; }

}  // namespace

tag_shape** HostShapeService::NewShape() { return QZCall<qzslot::shape66_new>(); }

SInt32 HostShapeService::NewContour(tag_shape** shape, SInt32 kind) {
  if (shape == nullptr) return -1;
  // An absent service gives -1, the same answer as a null shape.
  if (!QZHasService<qzslot::shape1_newcontour>()) return -1;
  return QZCall<qzslot::shape1_newcontour>(shape, kind);
}

SInt32 HostShapeService::InsertPoint(tag_shape** shape, SInt32 contour, SInt32 index, SInt32 kind,
                                     const FixedPoint& incoming, const FixedPoint& anchor,
                                     const FixedPoint& outgoing) {
  const fixedpoint in = ToHost(incoming), at = ToHost(anchor), out = ToHost(outgoing);
  return QZCall<qzslot::shape2_insertpoint>(shape, contour, index, kind, &in, &at, &out);
}

void HostShapeService::CloseContour(tag_shape** shape, SInt32 contour) {
  QZCall<qzslot::shape3_closecontour>(shape, contour);
}

SInt32 HostShapeService::ContourCount(tag_shape** shape) {
  // The record's second 16-bit field, read only from a record that holds it.
  if (shape == nullptr || *shape == nullptr) return 0;
  if (GetHandleSize(reinterpret_cast<Handle>(shape)) < Size(sizeof(tag_shape))) return 0;
  return SInt32((*shape)->contourCount);
}

SInt32 HostShapeService::ContourRecordCount(tag_shape** shape, SInt32 contour) {
  return QZCall<qzslot::shape5_contourcount>(shape, contour);
}

UInt8 HostShapeService::ContourFlags(tag_shape** shape, SInt32 contour) {
  return QZCall<qzslot::shape4_contourflags>(shape, contour);
}

SInt32 HostShapeService::PointKind(tag_shape** shape, SInt32 contour, SInt32 point) {
  return QZCall<qzslot::shape6_pointkind>(shape, contour, point);
}

void HostShapeService::PointPositions(tag_shape** shape, SInt32 contour, SInt32 point, UInt64 positions[3]) {
  // This method returns nothing, so a caller that must notice a failure has to preset its array
  // and see whether it changed.
  UInt64 answer[3] = {0, 0, 0};
  // Nothing is passed on unless the host wrote all three.
  if (QZCall<qzslot::shape7_pointpositions>(shape, contour, point, answer) != 0) return;
  for (int i = 0; i < 3; ++i) positions[i] = answer[i];
}

bool HostShapeService::IsContourClosed(tag_shape** shape, SInt32 contour) {
  return QZCall<qzslot::shape8_isclosed>(shape, contour) != 0;
}

bool HostShapeService::IsWellFormed(tag_shape** shape) { return QZCall<qzslot::shape9_iswellformed>(shape) != 0; }

SInt32 HostShapeService::Normalize(tag_shape** shape) {
  if (!QZHasService<qzslot::shape10_normalize>()) return -1;
  return QZCall<qzslot::shape10_normalize>(shape);
}

void HostShapeService::DisposeShape(tag_shape** shape) {
  // The host gets the address of the parameter, which is a copy. The caller's own pointer keeps
  // its old value and must not be used afterwards.
  if (shape != nullptr) QZCall<qzslot::shape60_dispose>(&shape);
}

FixedRect HostShapeService::Bounds(tag_shape** shape) {
  // Starts as zeros, so the result is defined even if the host writes nothing.
  fixedrect r{0, 0, 0, 0};
  QZCall<qzslot::shape26_bbox>(shape, &r);
  FixedRect out;
  out.left = r.left;
  out.top = r.top;
  out.right = r.right;
  out.bottom = r.bottom;
  return out;
}

void InstallHostShapeService() {
  // Static, because CPath is handed its address and may use it after this function returns.
  static HostShapeService sService;
  CPath::SetShapeService(&sService);
}

}  // namespace qzutil
