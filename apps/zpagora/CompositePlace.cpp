#include "CompositePlace.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <set>

#include "hostapp/Render.h"

namespace zpagora {

using namespace hostapp;

namespace {

// A plane of 8-bit lightness (0 black, 255 white), rows top to bottom.
struct Plane {
  SInt32 width = 0;
  SInt32 height = 0;
  std::vector<UInt8> v;
  UInt8 At(SInt32 x, SInt32 y) const { return v[size_t(y) * size_t(width) + size_t(x)]; }
};

// The lightness of a colour over white (0 black, 255 white).
UInt8 Lightness(UInt32 r, UInt32 g, UInt32 b, UInt32 a) {
  const auto over = [a](UInt32 c) { return (c * a + 255 * (255 - a) + 127) / 255; };
  return UInt8((77 * over(r) + 150 * over(g) + 29 * over(b) + 128) >> 8);
}

// Each pixel the mean of the 2 x 2 pixels it stands for (fewer at an odd
// edge).
Plane Halved(const Plane& in) {
  Plane out;
  out.width = (in.width + 1) / 2;
  out.height = (in.height + 1) / 2;
  out.v.resize(size_t(out.width) * size_t(out.height));
  for (SInt32 y = 0; y < out.height; ++y)
    for (SInt32 x = 0; x < out.width; ++x) {
      UInt32 sum = 0, n = 0;
      for (SInt32 dy = 0; dy < 2 && 2 * y + dy < in.height; ++dy)
        for (SInt32 dx = 0; dx < 2 && 2 * x + dx < in.width; ++dx) {
          sum += in.At(2 * x + dx, 2 * y + dy);
          ++n;
        }
      out.v[size_t(y) * size_t(out.width) + size_t(x)] = UInt8((sum + n / 2) / n);
    }
  return out;
}

// The box's drawing: its lightness over white and its coverage.
struct Drawing {
  Plane light;
  Plane cover;
  Drawing Halved() const { return Drawing{zpagora::Halved(light), zpagora::Halved(cover)}; }
};

// The lightness of a plane at (x, y), white off the plane (the composite
// is written over white, the box drawn on white).
int LightAt(const Plane& p, SInt32 x, SInt32 y) {
  return x < 0 || y < 0 || x >= p.width || y >= p.height ? 255 : p.At(x, y);
}

// What is compared is the change of lightness from each pixel to the next
// one right and the next one down: the edges of the box's shape, of its
// frame and of its picture's content, which stay where they are whatever
// the effects, the layer's opacity and blend mode, the image's colour mode
// or a lossy file do to the tones (a blurred shadow or glow changes them
// little).  The pixels compared are those the box covers and the ring of
// pixels round them, so that the shape's outline counts.
struct Runs {
  struct Run {
    SInt32 y, x0, x1;  // pixels [x0, x1) of row y
    size_t first;      // their changes from changes[2 * first]
  };
  std::vector<Run> runs;
  std::vector<SInt16> changes;  // right, down, for each pixel
  size_t Count() const { return changes.size() / 2; }
};

Runs ComparedRuns(const Drawing& d) {
  const Plane& c = d.cover;
  // Covered pixels grown by one pixel each way.
  std::vector<UInt8> mask(c.v.size(), 0);
  for (SInt32 y = 0; y < c.height; ++y)
    for (SInt32 x = 0; x < c.width; ++x) {
      if (c.At(x, y) == 0) continue;
      for (SInt32 dy = -1; dy <= 1; ++dy)
        for (SInt32 dx = -1; dx <= 1; ++dx) {
          const SInt32 mx = x + dx, my = y + dy;
          if (mx >= 0 && my >= 0 && mx < c.width && my < c.height) mask[size_t(my) * size_t(c.width) + size_t(mx)] = 1;
        }
    }
  Runs out;
  for (SInt32 y = 0; y < c.height; ++y) {
    SInt32 x = 0;
    while (x < c.width) {
      if (mask[size_t(y) * size_t(c.width) + size_t(x)] == 0) {
        ++x;
        continue;
      }
      Runs::Run run{y, x, x, out.Count()};
      while (x < c.width && mask[size_t(y) * size_t(c.width) + size_t(x)] != 0) {
        const int here = LightAt(d.light, x, y);
        out.changes.push_back(SInt16(LightAt(d.light, x + 1, y) - here));
        out.changes.push_back(SInt16(LightAt(d.light, x, y + 1) - here));
        ++x;
      }
      run.x1 = x;
      out.runs.push_back(run);
    }
  }
  return out;
}

// The sum of the differences between the changes of the drawing and those
// of the image under it, the drawing's top-left on the image's pixel
// (ox, oy).
UInt64 Difference(const Plane& image, const Runs& drawn, SInt32 ox, SInt32 oy) {
  UInt64 sum = 0;
  for (const Runs::Run& run : drawn.runs) {
    const SInt32 y = oy + run.y;
    const SInt16* change = drawn.changes.data() + 2 * run.first;
    UInt32 rowSum = 0;
    if (y >= 0 && y + 1 < image.height && ox + run.x0 >= 0 && ox + run.x1 < image.width) {
      // The run and the pixels right of it and below it inside the image.
      const UInt8* row = image.v.data() + size_t(y) * size_t(image.width) + size_t(ox + run.x0);
      const UInt8* below = row + image.width;
      for (SInt32 i = 0, n = run.x1 - run.x0; i < n; ++i, change += 2) {
        const int here = row[i];
        rowSum += UInt32(std::abs(int(row[i + 1]) - here - change[0]) + std::abs(int(below[i]) - here - change[1]));
      }
    } else {
      for (SInt32 x = run.x0; x < run.x1; ++x, change += 2) {
        const int here = LightAt(image, ox + x, y);
        rowSum += UInt32(std::abs(LightAt(image, ox + x + 1, y) - here - change[0]) +
                         std::abs(LightAt(image, ox + x, y + 1) - here - change[1]));
      }
    }
    sum += rowSum;
  }
  return sum;
}

struct Scored {
  UInt64 score;
  SInt32 x, y;
};

bool Apart(const Scored& a, const Scored& b, SInt32 distance) {
  return std::abs(a.x - b.x) >= distance || std::abs(a.y - b.y) >= distance;
}

// The best place near (x, y) at one level: every place within `reach`.
Scored BestNear(const Plane& image, const Runs& drawn, SInt32 x, SInt32 y, SInt32 reach) {
  Scored best{~UInt64(0), x, y};
  for (SInt32 dy = -reach; dy <= reach; ++dy)
    for (SInt32 dx = -reach; dx <= reach; ++dx) {
      const UInt64 s = Difference(image, drawn, x + dx, y + dy);
      if (s < best.score) best = Scored{s, x + dx, y + dy};
    }
  return best;
}

// Levels of halving are added until a search of the whole range at the
// top level costs about this many pixel comparisons.
constexpr double kSearchBudget = 4e6;
// The drawing keeps at least this many pixels on its shorter side at the
// top level, so that it keeps its shape.
constexpr SInt32 kSmallestSide = 12;
// A box that draws fewer pixels than this tells too little.
constexpr size_t kFewestPixels = 64;
// Places found at the top level and followed down to the full resolution:
// where they differ by little, more than one may be the match.
constexpr size_t kFollowed = 3;

struct Match {
  bool clear = false;
  Scored best{};
  std::string why;
};

// The place of the drawing in the image within the range [loX, hiX] x
// [loY, hiY] (pixels; a range that the drawing leaves is searched as far as
// the image reaches).
Match FindDrawing(const Plane& image, const Drawing& drawing, SInt32 loX, SInt32 hiX, SInt32 loY, SInt32 hiY) {
  Match m;
  std::vector<Plane> images{image};
  std::vector<Runs> drawn{ComparedRuns(drawing)};
  if (drawn[0].Count() < kFewestPixels) {
    m.why = "it draws too few pixels";
    return m;
  }
  Drawing level = drawing;
  for (;;) {
    const int l = int(images.size()) - 1;
    const double places = double((hiX >> l) - (loX >> l) + 1) * double((hiY >> l) - (loY >> l) + 1);
    if (places * double(drawn.back().Count()) <= kSearchBudget) break;
    if (std::min(level.cover.width, level.cover.height) / 2 < kSmallestSide || images.back().width < 2 ||
        images.back().height < 2)
      break;
    level = level.Halved();
    images.push_back(Halved(images.back()));
    drawn.push_back(ComparedRuns(level));
    if (drawn.back().Count() == 0) {
      images.pop_back();
      drawn.pop_back();
      break;
    }
  }
  const int top = int(images.size()) - 1;

  // Every place of the range at the top level; the best few that lie apart.
  std::vector<Scored> all;
  for (SInt32 y = loY >> top; y <= hiY >> top; ++y)
    for (SInt32 x = loX >> top; x <= hiX >> top; ++x) all.push_back(Scored{Difference(images[top], drawn[top], x, y), x, y});
  std::sort(all.begin(), all.end(), [](const Scored& a, const Scored& b) {
    return a.score != b.score ? a.score < b.score : (a.y != b.y ? a.y < b.y : a.x < b.x);
  });
  std::vector<Scored> followed;
  for (const Scored& s : all) {
    if (followed.size() == kFollowed) break;
    // Places much worse than the best are not followed.
    if (!followed.empty() && s.score > 2 * followed[0].score + 255 * drawn[top].Count() / 64) break;
    if (std::all_of(followed.begin(), followed.end(), [&](const Scored& f) { return Apart(f, s, 2); }))
      followed.push_back(s);
  }

  // Each followed down, level by level, to the full resolution.
  for (Scored& f : followed)
    for (int l = top - 1; l >= 0; --l) f = BestNear(images[l], drawn[l], 2 * f.x, 2 * f.y, 2);
  std::sort(followed.begin(), followed.end(), [](const Scored& a, const Scored& b) { return a.score < b.score; });
  m.best = followed[0];

  // The runner-up: the best place two or more pixels away, among the places
  // around the best and the other places followed.
  UInt64 runnerUp = ~UInt64(0);
  for (SInt32 dy = -2; dy <= 2; ++dy)
    for (SInt32 dx = -2; dx <= 2; ++dx)
      if (std::abs(dx) == 2 || std::abs(dy) == 2)
        runnerUp = std::min(runnerUp, Difference(images[0], drawn[0], m.best.x + dx, m.best.y + dy));
  for (size_t i = 1; i < followed.size(); ++i)
    if (Apart(followed[i], m.best, 2)) runnerUp = std::min(runnerUp, followed[i].score);

  // Clear when the runner-up is worse by a margin: a few pixels of full
  // difference, and a share of the best's own difference (effects, blend
  // modes, a lossy file or another colour mode make the best differ too).
  const UInt64 margin = std::max<UInt64>(4 * 255, m.best.score / 64);
  if (runnerUp < m.best.score + margin) {
    m.why = "its best place is not clearly better than one two pixels away";
    return m;
  }
  m.clear = true;
  return m;
}

// The boxes drawn of `ids` (the members of groups for the groups) on the
// spread, top of the page's stacking order first.
std::vector<SInt32> DrawnBoxesTopFirst(const Document& d, int spread, const std::vector<SInt32>& ids) {
  std::set<SInt32> wanted;
  std::vector<SInt32> open(ids.begin(), ids.end());
  std::set<SInt32> seen;
  while (!open.empty()) {
    const SInt32 id = open.back();
    open.pop_back();
    if (!seen.insert(id).second) continue;
    const Item* item = d.FindItem(id);
    if (item == nullptr) continue;
    if (item->kind == ItemKind::Group) open.insert(open.end(), item->members.begin(), item->members.end());
    else wanted.insert(id);
  }
  std::vector<SInt32> out;
  if (const Spread* s = d.SpreadAt(spread))
    for (auto it = s->items.rbegin(); it != s->items.rend(); ++it)
      if (wanted.count(*it) != 0) out.push_back(*it);
  return out;
}

// Boxes tried before the image is placed otherwise.
constexpr size_t kBoxesTried = 3;

}  // namespace

CompositePlace FindCompositePlace(const Document& d, int spread, const std::vector<SInt32>& boxes,
                                  const PictureImage& image) {
  CompositePlace out;
  const double sx = image.xdpi / 72.0, sy = image.ydpi / 72.0;
  if (image.width == 0 || image.height == 0 || !(sx > 0) || !(sy > 0)) {
    out.why = "the image has no pixels or no resolution";
    return out;
  }
  const std::vector<SInt32> drawn = DrawnBoxesTopFirst(d, spread, boxes);
  if (drawn.empty()) {
    out.why = "no composited box is drawn on the spread";
    return out;
  }
  Plane light;
  light.width = SInt32(image.width);
  light.height = SInt32(image.height);
  light.v.resize(size_t(image.width) * size_t(image.height));
  for (size_t i = 0; i < light.v.size(); ++i) {
    const UInt8* p = &image.rgba[i * 4];
    light.v[i] = Lightness(p[0], p[1], p[2], p[3]);
  }
  // The module lays its canvas out from each box's clipping bounds (the
  // box's bounds grown by a point each way): the union of those bounds
  // begins at a whole pixel of the image, its margin in, and every box's
  // layer begins at the pixel nearest to where its own bounds fall on that
  // grid.  So a box found at image pixel (x, y) gives the margin, and the
  // image's corner lies the margin's pixels above and left of the union.
  const auto clipping = [&d](SInt32 id) {
    const RectD b = d.VisualBounds(id);
    return RectD{b.top - 1, b.left - 1, b.bottom + 1, b.right + 1};
  };
  RectD all = clipping(drawn[0]);
  for (SInt32 id : drawn) {
    const RectD b = clipping(id);
    all = RectD{std::min(all.top, b.top), std::min(all.left, b.left), std::max(all.bottom, b.bottom),
                std::max(all.right, b.right)};
  }
  Renderer renderer(d);
  std::string whyNot;
  for (size_t i = 0; i < drawn.size() && i < kBoxesTried; ++i) {
    const SInt32 id = drawn[i];
    const RectD b = clipping(id);
    const double w = std::ceil(b.Width() * sx - 1e-9), h = std::ceil(b.Height() * sy - 1e-9);
    // Where the box's layer begins on the image's grid, counted from the
    // union's corner.
    const SInt32 phaseX = SInt32(std::lround((b.left - all.left) * sx));
    const SInt32 phaseY = SInt32(std::lround((b.top - all.top) * sy));
    std::string why;
    if (!(w >= 1 && h >= 1) || w > light.width || h > light.height) {
      why = "it does not fit in the image";
    } else {
      // The box drawn from its clipping bounds' corner, with a border of
      // white pixels round them, so that the pixels round its outline are
      // compared too.
      constexpr SInt32 kBorder = 2;
      Drawing drawing;
      try {
        RenderOptions options;
        options.whiteBackground = false;
        const std::vector<SInt32> only{id};
        const RectD area{b.top - kBorder / sy, b.left - kBorder / sx, b.top + (h + kBorder) / sy,
                         b.left + (w + kBorder) / sx};
        const PixelMap map = renderer.RenderArea(spread, area, SInt32(w) + 2 * kBorder, SInt32(h) + 2 * kBorder,
                                                 options, 0, -1, &only);
        drawing.light.width = drawing.cover.width = map.width;
        drawing.light.height = drawing.cover.height = map.height;
        for (SInt32 y = 0; y < map.height; ++y)
          for (SInt32 x = 0; x < map.width; ++x) {
            const UInt8* p = map.Pixel(x, y);
            drawing.light.v.push_back(Lightness(p[1], p[2], p[3], p[0]));
            drawing.cover.v.push_back(p[0]);
          }
      } catch (const std::exception& e) {
        why = std::string("the host cannot draw it (") + e.what() + ")";
      }
      if (why.empty()) {
        // Where the box may begin: its place on the grid, the margin being
        // anything from none to what the image leaves round the union.
        const SInt32 slack = 2;
        const SInt32 spareX = light.width - SInt32(std::floor(all.Width() * sx));
        const SInt32 spareY = light.height - SInt32(std::floor(all.Height() * sy));
        SInt32 loX = phaseX - slack, hiX = phaseX + std::max(spareX, 0) + slack;
        SInt32 loY = phaseY - slack, hiY = phaseY + std::max(spareY, 0) + slack;
        // An image that does not hold all the boxes (a box the module left
        // out): anywhere inside it.
        if (spareX < 0) loX = 0, hiX = light.width - SInt32(w);
        if (spareY < 0) loY = 0, hiY = light.height - SInt32(h);
        const Match m = FindDrawing(light, drawing, loX - kBorder, hiX - kBorder, loY - kBorder, hiY - kBorder);
        if (m.clear) {
          out.found = true;
          out.box = id;
          out.x = m.best.x + kBorder;
          out.y = m.best.y + kBorder;
          out.left = all.left - double(out.x - phaseX) / sx;
          out.top = all.top - double(out.y - phaseY) / sy;
          return out;
        }
        why = m.why;
      }
    }
    whyNot += (whyNot.empty() ? "" : "; ") + std::string("box ") + std::to_string(id) + ": " + why;
  }
  out.why = whyNot;
  return out;
}

SInt32 PlaceReference(const Document& d, int spread, const std::vector<SInt32>& boxes) {
  std::vector<SInt32> stacked;
  for (SInt32 id : boxes) {
    const Item* item = d.FindItem(id);
    const Story* story = nullptr;
    const Anchor* anchor = item != nullptr && item->anchored != 0 ? d.AnchorOf(id, &story) : nullptr;
    if (anchor == nullptr) {
      stacked.push_back(id);
      continue;
    }
    // The text box that shows the anchor, found as the host finds it: the
    // box the anchor names, else the box its flowed text lies in.
    SInt32 box = Document::AnchorBox(*story, *anchor);
    if (anchor->box == 0) {
      Renderer renderer(d);
      for (const Renderer::TextSpan& span : renderer.FlowStory(story->id))
        if (anchor->at >= span.first && anchor->at < span.end) {
          box = span.box;
          break;
        }
    }
    stacked.push_back(box);
  }
  const std::vector<SInt32> top = DrawnBoxesTopFirst(d, spread, stacked);
  return top.empty() ? 0 : top.front();
}

}  // namespace zpagora
