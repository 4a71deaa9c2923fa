// Rasterising paths with cairo, the independent rasteriser the scan
// conversion and boolean tests measure our masks against.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "paths/CPath.h"

namespace pathtest {

struct Mask {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width x height, one byte per pixel
  uint8_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  uint8_t& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

inline Mask NewMask(int w, int h, uint8_t fill = 0) {
  Mask m;
  m.width = w;
  m.height = h;
  m.pixels.assign(size_t(w) * size_t(h), fill);
  return m;
}

// Our aliased and anti-aliased fills.
inline Mask OurFill(CPath& p, int w, int h, bool evenOdd, bool antiAliased = false) {
  Mask m = NewMask(w, h);
  if (antiAliased)
    p.DrawAntiAliasedFill(m.pixels.data(), w, h, w, evenOdd);
  else
    p.DrawFill(m.pixels.data(), w, h, w, evenOdd);
  return m;
}

namespace detail {
struct Builder {
  cairo_t* cr;
  double dx, dy;
  bool fresh;
};
inline void Contour(void* d) { static_cast<Builder*>(d)->fresh = true; }
inline void Start(Builder* b, double x, double y) {
  if (b->fresh) {
    cairo_move_to(b->cr, x + b->dx, y + b->dy);
    b->fresh = false;
  }
}
inline void Line(double x0, double y0, double x1, double y1, void* d) {
  Builder* b = static_cast<Builder*>(d);
  Start(b, x0, y0);
  cairo_line_to(b->cr, x1 + b->dx, y1 + b->dy);
}
inline void Cubic(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3, void* d) {
  Builder* b = static_cast<Builder*>(d);
  Start(b, x0, y0);
  cairo_curve_to(b->cr, x1 + b->dx, y1 + b->dy, x2 + b->dx, y2 + b->dy, x3 + b->dx, y3 + b->dy);
}
}  // namespace detail

// Hands the path's outline to cairo: its exact lines and cubics, every
// contour a sub-path, moved by (dx, dy).
inline void AppendPath(cairo_t* cr, const CPath& p, double dx, double dy) {
  detail::Builder b{cr, dx, dy, true};
  p.Draw(CMatrix(), detail::Contour, detail::Line, nullptr, detail::Cubic, &b);
}

// cairo's fill of the path into an 8-bit mask (cairo's own coverage rule:
// the share of each pixel square, or with CAIRO_ANTIALIAS_NONE the pixel
// centres), or with strokeWidth > 0 a stroke of the outline.
inline Mask CairoMask(const CPath& p, int w, int h, bool evenOdd, cairo_antialias_t aa, double dx = 0,
                      double dy = 0, double strokeWidth = 0) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_antialias(cr, aa);
  // Curves flattened to a hundredth of a pixel (cairo's default is a tenth).
  cairo_set_tolerance(cr, 0.01);
  cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  AppendPath(cr, p, dx, dy);
  if (strokeWidth > 0) {
    cairo_set_line_width(cr, strokeWidth);
    cairo_stroke(cr);
  } else {
    cairo_fill(cr);
  }
  cairo_surface_flush(s);
  Mask m = NewMask(w, h);
  const int stride = cairo_image_surface_get_stride(s);
  const uint8_t* data = cairo_image_surface_get_data(s);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.at(x, y) = data[y * stride + x];
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return m;
}

}  // namespace pathtest
