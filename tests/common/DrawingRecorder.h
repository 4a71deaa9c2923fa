// A recorder of what a port is told to draw that ignores every call: a test
// overrides only the calls it looks at.
#pragma once

#include "toolbox/Quickdraw.h"

namespace testsupport {

struct DrawingRecorder : QDPictureRecorder {
  void OnLine(GrafPtr, Point, Point) override {}
  void OnRect(GrafPtr, GrafVerb, const Rect&) override {}
  void OnRRect(GrafPtr, GrafVerb, const Rect&, SInt16, SInt16) override {}
  void OnOval(GrafPtr, GrafVerb, const Rect&) override {}
  void OnArc(GrafPtr, GrafVerb, const Rect&, SInt16, SInt16) override {}
  void OnPoly(GrafPtr, GrafVerb, PolyHandle) override {}
  void OnRgn(GrafPtr, GrafVerb, RgnHandle) override {}
  void OnBits(GrafPtr, const BitMap*, const Rect&, const Rect&, SInt16, RgnHandle) override {}
  void OnComment(GrafPtr, SInt16, SInt16, Handle) override {}
  void OnText(GrafPtr, Point, const char*, SInt16) override {}
};

}  // namespace testsupport
