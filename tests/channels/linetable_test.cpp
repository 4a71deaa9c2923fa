// The anti-aliased line coverage table against the disc-filter coverage
// integrated numerically here, its reciprocal-root table, the clipping of
// a line segment against a plain parametric clipper, and the keyed fast
// list against a list and a map driven by the same random operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <list>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "channels/AntiAliasLookUp.h"
#include "channels/CFastList.h"
#include "foundation/CException.h"
#include "foundation/CRect.h"

namespace {

// The share of a disc of radius sqrt(2), centred s from the middle of a
// band of half width d, that lies in the band: the chord lengths integrated
// across the band.
double DiscCoverage(double d, double s) {
  const double r = std::numbers::sqrt2;
  const double from = std::max(-d - s, -r);
  const double to = std::min(d - s, r);
  if (to <= from) return 0.0;
  const int steps = 20000;
  const double h = (to - from) / steps;
  double area = 0.0;
  for (int i = 0; i < steps; ++i) {
    const double t = from + (i + 0.5) * h;
    area += 2.0 * std::sqrt(std::max(0.0, r * r - t * t)) * h;
  }
  return area / (std::numbers::pi * r * r);
}

TEST(AntiAliasLookUpTest, CoverageFollowsTheDiscFilter) {
  for (SInt32 halfWidth : {0, 1, 2, 3, 7}) {
    SCOPED_TRACE(testing::Message() << "half width " << halfWidth);
    const AntiAliasLookUp table(halfWidth, 0);
    const double e = halfWidth + std::numbers::sqrt2;
    EXPECT_EQ(SInt32(std::floor(std::log2(e))) + 10, table.CoverageShift());
    const SInt64 entries = SInt64(std::floor(e * 65536 + 0.5)) >> table.CoverageShift();
    ASSERT_EQ(entries + 2, table.CoverageEntries());
    EXPECT_EQ(entries << table.CoverageShift(), table.TableExtent());
    EXPECT_DOUBLE_EQ(e / double(entries), table.DistanceStep());
    const auto& coverage = table.Coverage();
    for (SInt64 i = 0; i <= entries; ++i) {
      const double expected = 255.0 * DiscCoverage(halfWidth, double(i) * table.DistanceStep());
      EXPECT_NEAR(expected, coverage[size_t(i)], 1.0) << "entry " << i;
      if (i > 0) {
        EXPECT_LE(coverage[size_t(i)], coverage[size_t(i - 1)]) << "entry " << i;
      }
    }
    EXPECT_EQ(0, coverage.back());
    // Wide lines are fully covered at their middle.
    if (halfWidth >= 2) {
      EXPECT_EQ(255, coverage.front());
    }
  }
  // The example: half width 1 starts at 255 x (1 - 2 F(1)).
  const AntiAliasLookUp one(1, 12345);
  EXPECT_EQ(11, one.CoverageShift());
  const double f1 = 0.5 - 1.0 / (2 * std::numbers::pi) - std::asin(1 / std::numbers::sqrt2) / std::numbers::pi;
  EXPECT_EQ(SInt32(std::trunc(255 * (1 - 2 * f1) + 0.5)), one.Coverage()[0]);
  EXPECT_THROW(AntiAliasLookUp(-1, 0), CException);
}

TEST(AntiAliasLookUpTest, RootTableHoldsTheLengthFactors) {
  const AntiAliasLookUp table(1, 0);
  const auto& root = table.RootTable();
  ASSERT_EQ(size_t(AntiAliasLookUp::kRootTableEntries), root.size());
  EXPECT_EQ(6, table.RootTableShift());
  EXPECT_EQ(65536, root.front());
  EXPECT_EQ(46341, root.back());
  for (size_t k = 0; k < 1024; ++k) {
    const double t = double(k) / 1024.0;
    EXPECT_NEAR(65536.0 / std::sqrt(1 + t * t), root[k], 1.0) << k;
  }
}

// A plain parametric clipper: the part of the segment inside the
// rectangle, or nothing.
bool Clip(double& x0, double& y0, double& x1, double& y1, const CRect& r) {
  double t0 = 0, t1 = 1;
  const double dx = x1 - x0, dy = y1 - y0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - r.left, r.right - x0, y0 - r.top, r.bottom - y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
  }
  if (t0 > t1) return false;
  const double ax = x0 + t0 * dx, ay = y0 + t0 * dy, bx = x0 + t1 * dx, by = y0 + t1 * dy;
  x0 = ax;
  y0 = ay;
  x1 = bx;
  y1 = by;
  return true;
}

TEST(LineTest, OutcodesAndClipping) {
  const CRect r(10, 20, 110, 220);  // top, left, bottom, right
  using channelstore::Line;
  EXPECT_EQ(5, Line::Flag(0, 0, r));
  EXPECT_EQ(10, Line::Flag(300, 200, r));
  EXPECT_EQ(0, Line::Flag(20, 10, r));
  EXPECT_EQ(0, Line::Flag(220, 110, r));
  EXPECT_EQ(2, Line::Flag(221, 50, r));

  // Both inside: unchanged.
  Line inside({50, 50}, {60, 150});
  EXPECT_EQ(0, inside.Draw(r));
  EXPECT_EQ(150, inside.End().h);
  // Both outside: the second point's outcode, nothing moved.
  Line outside({0, 0}, {300, 300});
  EXPECT_EQ(10, outside.Draw(r));
  EXPECT_EQ(300, outside.End().h);

  // One end outside: moved onto the rectangle where the clipped segment
  // ends, to within the truncation of a coordinate.
  std::mt19937 rng(7);
  std::uniform_int_distribution<SInt32> coordinate(-200, 400);
  for (int i = 0; i < 300; ++i) {
    const Line::EndPoint a{std::uniform_int_distribution<SInt32>(11, 109)(rng),
                           std::uniform_int_distribution<SInt32>(21, 219)(rng)};
    const Line::EndPoint b{coordinate(rng), coordinate(rng)};
    Line line(a, b);
    const bool bOutside = Line::Flag(b.h, b.v, r) != 0;
    const SInt32 answer = line.Draw(r);
    double x0 = a.h, y0 = a.v, x1 = b.h, y1 = b.v;
    ASSERT_TRUE(Clip(x0, y0, x1, y1, r));
    EXPECT_EQ(0, answer);
    EXPECT_EQ(a.h, line.Start().h);
    EXPECT_EQ(a.v, line.Start().v);
    if (bOutside) {
      // On the rectangle's border, next to where the segment leaves it
      // (each move truncates a coordinate, so the point keeps close to
      // the segment's line rather than exactly on it).
      const double h = line.End().h, v = line.End().v;
      EXPECT_EQ(0, Line::Flag(line.End().h, line.End().v, r)) << i;
      EXPECT_TRUE(h == r.left || h == r.right || v == r.top || v == r.bottom) << i;
      const double distance =
          std::abs((b.h - a.h) * (a.v - v) - (a.h - h) * (b.v - a.v)) / std::hypot(b.h - a.h, b.v - a.v);
      EXPECT_LE(distance, 1.5) << i;
      EXPECT_LE(std::hypot(h - x1, v - y1), 4.0) << i;
    }
  }
}

std::string Thrown(const std::function<void()>& f) {
  try {
    f();
  } catch (const CException& e) {
    return e.what();
  }
  return "";
}

// The list's elements from head to tail, checked against the walk back.
std::vector<std::pair<void*, UInt32>> Walk(const CFastList& list) {
  std::vector<std::pair<void*, UInt32>> items;
  if (list.empty()) return items;
  for (CFastList::FastLink* l = list.first(); l; l = list.next(l)) items.push_back({l->content, l->key});
  std::vector<std::pair<void*, UInt32>> back;
  for (CFastList::FastLink* l = list.last(); l; l = list.previous(l)) back.push_back({l->content, l->key});
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(items, back);
  return items;
}

TEST(CFastListTest, EmptyListsAndRangeErrors) {
  CFastList list;
  EXPECT_EQ("first:called when list is empty", Thrown([&] { list.first(); }));
  EXPECT_EQ("last:called when list is empty", Thrown([&] { list.last(); }));
  EXPECT_EQ("findByIndex:index out of range", Thrown([&] { list.findByIndex(-1); }));
  EXPECT_EQ(0, list.eraseByIndex(0));
  EXPECT_EQ(nullptr, list.findByKey(3));
  int a = 0;
  list.push_back(&a, 3);
  EXPECT_EQ("AddToMap:CFastList push_back found duplicate key", Thrown([&] { list.push_back(&a, 3); }));
  EXPECT_EQ(1, list.size());
  EXPECT_EQ("findByIndex:index out of range", Thrown([&] { list.findByIndex(1); }));
  EXPECT_EQ("eraseByIndex:index out of range", Thrown([&] { list.eraseByIndex(1); }));
  // Key 0 is a key like any other.
  list.push_front(&a, 0);
  EXPECT_EQ(&a, list.findByKey(0));
}

TEST(CFastListTest, SlotsRunOut) {
  CFastList small(10);
  for (UInt32 k = 0; k < 9; ++k) small.push_back(nullptr, k);
  EXPECT_EQ("AddToMap:Oops, CFastList has run out of space", Thrown([&] { small.push_back(nullptr, 99); }));
  CFastList full;
  for (UInt32 k = 0; k < 511; ++k) full.push_back(nullptr, k * 7919u);
  EXPECT_EQ("AddToMap:CFastList could not find an empty slot", Thrown([&] { full.push_back(nullptr, 1); }));
  // A freed slot is found again.
  EXPECT_EQ(1, full.eraseByKey(7919u * 100));
  full.push_back(nullptr, 1);
  EXPECT_EQ(511, full.size());
}

TEST(CFastListTest, RandomOperationsMatchAListAndAMap) {
  std::mt19937 rng(2024);
  CFastList list;
  std::list<std::pair<void*, UInt32>> model;
  std::map<UInt32, void*> keys;
  static int contents[1000];
  for (int step = 0; step < 4000; ++step) {
    const int op = int(rng() % 7);
    const UInt32 key = rng() % 600;
    void* content = &contents[rng() % 1000];
    const SInt32 size = SInt32(model.size());
    if (op <= 2 && size < 500) {
      if (keys.count(key)) {
        EXPECT_THROW(list.push_back(content, key), CException);
        continue;
      }
      if (op == 0) {
        list.push_back(content, key);
        model.push_back({content, key});
      } else if (op == 1) {
        list.push_front(content, key);
        model.push_front({content, key});
      } else {
        const SInt32 n = SInt32(rng() % (size + 3)) - 1;
        list.insert(content, key, n);
        auto it = model.begin();
        std::advance(it, std::clamp(n, 0, size));
        model.insert(it, {content, key});
      }
      keys[key] = content;
    } else if (op == 3) {
      const bool present = keys.count(key) != 0;
      EXPECT_EQ(present ? 1 : 0, list.eraseByKey(key));
      if (present) {
        model.remove_if([&](const auto& item) { return item.second == key; });
        keys.erase(key);
      }
    } else if (op == 4 && size > 0) {
      const SInt32 n = SInt32(rng() % size);
      auto it = model.begin();
      std::advance(it, n);
      EXPECT_EQ(it->first, list.findByIndex(n));
      EXPECT_EQ(1, list.eraseByIndex(n));
      keys.erase(it->second);
      model.erase(it);
    } else if (op == 5) {
      auto found = std::find_if(model.begin(), model.end(), [&](const auto& item) { return item.first == content; });
      EXPECT_EQ(found != model.end() ? 1 : 0, list.eraseByContent(content));
      if (found != model.end()) {
        keys.erase(found->second);
        model.erase(found);
      }
    } else {
      EXPECT_EQ(keys.count(key) ? keys[key] : nullptr, list.findByKey(key));
    }
    ASSERT_EQ(SInt32(model.size()), list.size());
    if (step % 50 == 0) {
      const std::vector<std::pair<void*, UInt32>> expected(model.begin(), model.end());
      ASSERT_EQ(expected, Walk(list)) << "step " << step;
      for (const auto& [k, c] : keys) ASSERT_EQ(c, list.findByKey(k));
    }
  }
  // Erasing through a link removes that element.
  while (!list.empty()) EXPECT_EQ(1, list.erase(list.last()));
  EXPECT_EQ(0, list.erase(nullptr));
}

}  // namespace
