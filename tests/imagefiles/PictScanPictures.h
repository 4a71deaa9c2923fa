// The pictures of the PICT scan's benchmark (bench/pict_scan_bench.cpp),
// which the test of the scan's region work (pict_scan_work_test.cpp) holds
// to what their bytes allow: a 50 x 60 picture at 72 dpi with a clip of
// its frame, with polygons or framed ovals reaching across the whole plane
// (as hostile pictures do), or polygons inside the frame.
#pragma once

#include <vector>

#include "toolbox/MacTypes.h"

namespace pictscanpictures {

// A picture as a picture handle holds it, written big-endian.
struct PictBytes {
  std::vector<unsigned char> b;
  void w16(SInt32 v) {
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
  }
  void rect(SInt32 t, SInt32 l, SInt32 bo, SInt32 r) {
    w16(t);
    w16(l);
    w16(bo);
    w16(r);
  }
};

// The head of a 50 x 60 picture at 72 dpi with a clip of its frame.
inline void Head(PictBytes& p) {
  p.w16(0);
  p.rect(0, 0, 50, 60);
  p.w16(0x0011);
  p.w16(0x02FF);
  p.w16(0x0C00);
  p.w16(0xFFFE);
  p.w16(0);
  p.w16(72);
  p.w16(0);
  p.w16(72);
  p.w16(0);
  p.rect(0, 0, 50, 60);
  p.w16(0);
  p.w16(0);
  p.w16(0x0001);
  p.w16(10);
  p.rect(0, 0, 50, 60);
}

// The picture with `polygons` paint polygons of `points` points each:
// zigzags across the whole plane, or inside the frame.
inline std::vector<unsigned char> Picture(int polygons, int points, bool planeWide) {
  PictBytes p;
  Head(p);
  for (int k = 0; k < polygons; ++k) {
    p.w16(0x0071);
    p.w16(10 + 4 * points);
    if (planeWide)
      p.rect(-32000, -30000, 32000, 30000);
    else
      p.rect(0, 0, 50, 60);
    for (int i = 0; i < points; ++i) {
      if (planeWide) {
        p.w16((i & 1) ? 32000 - 37 * i - k : -32000 + 53 * i + k);
        p.w16(-30000 + (60000 / points) * i + k);
      } else {
        p.w16((i & 1) ? 49 - (i + k) % 7 : (i + k) % 7);
        p.w16((60 * i) / points);
      }
    }
  }
  p.w16(0x00FF);
  return p.b;
}

// The picture with `ovals` framed ovals as large as the plane.
inline std::vector<unsigned char> Ovals(int ovals) {
  PictBytes p;
  Head(p);
  for (int k = 0; k < ovals; ++k) {
    p.w16(0x0050);
    p.rect(-32000 + k, -32000, 32000 - k, 32000);
  }
  p.w16(0x00FF);
  return p.b;
}

}  // namespace pictscanpictures
