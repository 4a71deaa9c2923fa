/*
 * Turns one placement record from the module into a picture item of the document and into words
 * for a report. Both functions only read the record, and its lengths go through one conversion to
 * points. Placing refuses an empty box before it touches the document.
 */
#include "CompositePlace.h"

#include <cstdio>

#include "hostapp/Host.h"

namespace zpagora {

using namespace hostapp;

namespace {

// The low 16 bits of the value hold the fraction: 98304 gives 1.5 points.
double Points(Fixed v) { return double(v) / 65536.0; }

}  // namespace

SInt32 PlaceComposite(Document& d, int spread, const std::string& link, const QZCompositePlacement& where) {
  const fixedrect& b = where.bounds;
  // Edges that coincide are refused like crossed ones: a top and bottom both at 72 points leave no
  // height.
  if (!(b.bottom > b.top && b.right > b.left))
    throw HostError("the module placed the image nowhere (its picture box is empty)");
  Item item;
  item.kind = ItemKind::Picture;
  item.shape = Shape::Rectangle;
  item.bounds = RectD{Points(b.top), Points(b.left), Points(b.bottom), Points(b.right)};
  item.background = Paint{kColorNone, 1.0};
  item.frame.width = 0;
  item.picture.file = link;
  item.picture.offsetX = Points(where.offseth);
  item.picture.offsetY = Points(where.offsetv);
  const SInt32 id = d.AddItem(item, spread, where.reference);
  d.MarkChanged(3);
  return id;
}

std::string PlacementWords(const QZCompositePlacement& where) {
  char text[320];
  std::snprintf(text, sizeof text,
                "the boxes' bounds (%.2f, %.2f) to (%.2f, %.2f) pt with the canvas margin of %d, %d, %d, %d pixels "
                "(top, left, bottom, right) round them at %d dpi; the picture box (%.2f, %.2f) to (%.2f, %.2f) pt",
                Points(where.items.left), Points(where.items.top), Points(where.items.right),
                Points(where.items.bottom), int(where.marginTop), int(where.marginLeft), int(where.marginBottom),
                int(where.marginRight), int(where.resolution), Points(where.bounds.left), Points(where.bounds.top),
                Points(where.bounds.right), Points(where.bounds.bottom));
  // Copied out now, because the same buffer is filled again for the offset.
  std::string words = text;
  if (where.offseth != 0 || where.offsetv != 0) {
    std::snprintf(text, sizeof text, ", the picture offset (%.2f, %.2f) pt in it where the pasteboard cuts the image",
                  Points(where.offseth), Points(where.offsetv));
    words += text;
  }
  return words;
}

}  // namespace zpagora
