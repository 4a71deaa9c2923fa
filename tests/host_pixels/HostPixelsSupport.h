// What the tests of the host pixel engines share: small documents with a
// text box and a picture box, the page region of a box in host units, and
// the pixels of a whole engine read tile by tile.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../hostapp/TestDocs.h"
#include "foundation/Utilities.h"
#include "hostapi/QZTypes.h"
#include "hostapp/Render.h"
#include "pixels/CPixelEngine.h"
#include "pixels/CTile.h"

namespace hostpixtest {

using namespace hostapp;

constexpr SInt32 kTextBox = 1;
constexpr SInt32 kPictureBox = 2;

// A text box with a few words in two colours on white, and (when `picture`
// names an example file) a picture box beside it.
inline Document TextDocument(const RectD& textBounds = {20, 30, 80, 150}) {
  Document d = testdocs::Blank();
  Item box = testdocs::Box(kTextBox, ItemKind::Text, textBounds, Paint{kColorWhite, 1.0});
  box.text.story = 1;
  box.frame.width = 1;
  box.frame.paint = Paint{kColorBlack, 1.0};
  d.AddItem(box, 1);
  Story s;
  s.id = 1;
  s.text = u"Kelvane bands \u2588\u2588 of text";
  s.runs = {StyleRun{14, "DejaVu Sans", 14, Paint{kColorBlack, 1.0}, 0},
            StyleRun{SInt32(s.text.size()) - 14, "DejaVu Sans", 18, Paint{testdocs::kRed, 1.0}, 0}};
  s.boxes = {kTextBox};
  d.stories.push_back(s);
  return d;
}

inline Document PictureDocument(const std::string& file, const RectD& bounds, Paint background) {
  Document d = testdocs::Blank();
  Item box = testdocs::Box(kPictureBox, ItemKind::Picture, bounds, background);
  box.picture.file = testdocs::ExamplePath(file);
  d.AddItem(box, 1);
  return d;
}

inline Fixed ToFixed(double points) { return Fixed(std::lround(points * 65536.0)); }

inline fixedrect ToFixedRect(const RectD& r) {
  return fixedrect{ToFixed(r.top), ToFixed(r.left), ToFixed(r.bottom), ToFixed(r.right)};
}

// Every sample of an engine: planes interleaved, row after row.
struct EnginePixels {
  SInt32 width = 0;
  SInt32 height = 0;
  SInt32 planes = 0;
  std::vector<UInt8> samples;
  UInt8 At(SInt32 x, SInt32 y, SInt32 plane) const {
    return samples[(size_t(y) * size_t(width) + size_t(x)) * size_t(planes) + size_t(plane)];
  }
};

inline EnginePixels ReadEngine(const CPixelEngine& engine) {
  EnginePixels out;
  out.width = engine.width();
  out.height = engine.height();
  out.planes = engine.planes();
  out.samples.assign(size_t(out.width) * size_t(out.height) * size_t(out.planes), 0);
  const SInt32 count = engine.GetTileCount();
  for (SInt32 n = 0; n < count; ++n) {
    std::unique_ptr<CTile> tile = engine.GetTile(n);
    if (!tile) {
      ADD_FAILURE() << "no tile " << n;
      continue;
    }
    const CRect b = tile->bounds();
    const SInt32 left = tolong(b.left), top = tolong(b.top);
    const unsigned char* buffer = tile->buffer();
    for (SInt32 y = 0; y < tile->height(); ++y)
      for (SInt32 x = 0; x < tile->width(); ++x)
        for (SInt32 p = 0; p < out.planes; ++p) {
          const SInt32 ix = left + x, iy = top + y;
          if (ix < 0 || iy < 0 || ix >= out.width || iy >= out.height) continue;
          out.samples[(size_t(iy) * size_t(out.width) + size_t(ix)) * size_t(out.planes) + size_t(p)] =
              buffer[SInt64(y) * tile->rowBytes() + SInt64(x) * tile->colBytes() + SInt64(p) * tile->planeBytes()];
        }
  }
  return out;
}

// The renderer's pixels as the samples an RGB engine gives (R, G, B).
inline EnginePixels RGBOf(const PixelMap& map) {
  EnginePixels out;
  out.width = map.width;
  out.height = map.height;
  out.planes = 3;
  for (SInt32 y = 0; y < map.height; ++y)
    for (SInt32 x = 0; x < map.width; ++x) {
      const UInt8* p = map.Pixel(x, y);
      out.samples.insert(out.samples.end(), {p[1], p[2], p[3]});
    }
  return out;
}

// The first pixel where two images differ, or "" when they are equal.
inline std::string FirstDifference(const EnginePixels& a, const EnginePixels& b) {
  if (a.width != b.width || a.height != b.height || a.planes != b.planes) {
    return "sizes " + std::to_string(a.width) + "x" + std::to_string(a.height) + "x" + std::to_string(a.planes) +
           " and " + std::to_string(b.width) + "x" + std::to_string(b.height) + "x" + std::to_string(b.planes);
  }
  for (SInt32 y = 0; y < a.height; ++y)
    for (SInt32 x = 0; x < a.width; ++x)
      for (SInt32 p = 0; p < a.planes; ++p)
        if (a.At(x, y, p) != b.At(x, y, p)) {
          return "pixel " + std::to_string(x) + "," + std::to_string(y) + " plane " + std::to_string(p) + ": " +
                 std::to_string(a.At(x, y, p)) + " and " + std::to_string(b.At(x, y, p));
        }
  return "";
}

}  // namespace hostpixtest
