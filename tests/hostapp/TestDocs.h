// Small documents made in memory for the host stand-in's tests.
#pragma once

#include <string>

#include "hostapp/Document.h"
#include "hostapp/DocumentFile.h"

namespace testdocs {

using namespace hostapp;

constexpr SInt16 kRed = 10;

// One spread of one 300 x 200 pt page, the standard colours and a pure red.
inline Document Blank() {
  Document d;
  d.pageWidth = 300;
  d.pageHeight = 200;
  d.colours.push_back(Colour{kRed, "Test Red", {65535, 0, 0}, {0, 65535, 65535, 0}, false});
  return d;
}

inline Item Box(SInt32 id, ItemKind kind, const RectD& bounds, Paint background = Paint{kColorNone, 1.0}) {
  Item item;
  item.id = id;
  item.kind = kind;
  item.bounds = bounds;
  item.background = background;
  item.frame.width = 0;
  return item;
}

inline std::string ExamplePath(const std::string& name) { return std::string(EXAMPLES_DIR) + "/" + name; }

// The example poster with a second spread of one page holding box 20
// alone.
inline Document PosterWithASecondSpread() {
  Document d = ReadDocument(ExamplePath("poster.json"));
  d.spreads.push_back(Spread{{Page{}}, {}});
  Item other;
  other.id = 20;
  other.bounds = RectD{10, 10, 50, 50};
  d.AddItem(other, 2);
  return d;
}

}  // namespace testdocs
