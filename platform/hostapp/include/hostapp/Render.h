// Rendering of page items and page areas into 32-bit pixel maps with cairo:
// shapes with their background, frame and rotation, pictures read from their
// files, text through pango with fontconfig fonts, at any scale, whole or as
// a band of rows.  A band is rendered at its own offset, so bands stacked on
// each other give exactly the pixels of one rendering.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hostapp/Document.h"
#include "hostapp/PictureFile.h"

namespace hostapp {

// A pixel map of 32-bit pixels: bytes A, R, G, B in memory (the toolbox's
// 32-bit direct pixels), alpha not premultiplied.
struct PixelMap {
  SInt32 width = 0;
  SInt32 height = 0;
  SInt32 rowBytes = 0;
  std::vector<UInt8> bytes;

  const UInt8* Row(SInt32 y) const { return bytes.data() + size_t(y) * size_t(rowBytes); }
  const UInt8* Pixel(SInt32 x, SInt32 y) const { return Row(y) + size_t(x) * 4; }
  // The pixel as 0xAARRGGBB.
  UInt32 ARGB(SInt32 x, SInt32 y) const;
  bool operator==(const PixelMap&) const = default;
};

// The map from a picture box's picture to the spread, as the host draws it: a
// point of the picture at 100 % (points, the picture's top-left corner at the
// origin) is scaled by the picture's scale, skewed, rotated counter-clockwise
// about that corner, placed at the box's corner plus the picture's offset,
// and then carried by the box's own transform (its flips, skew and rotation
// about its centre).  The host's drawing of the picture and the picture
// matrix it hands to modules are both this map.
Affine PictureToSpread(const Item& item);

// Writes the pixel map as a PNG file; false when it cannot be written.
bool WritePNG(const PixelMap& map, const std::string& path);
// Stacks bands (each of the same width) into one pixel map.
PixelMap StackBands(const std::vector<PixelMap>& bands);

// Largest pixel map rendered in one piece (bytes); larger requests must be
// banded.
constexpr UInt64 kMaxRenderBytes = UInt64(1) << 30;

// What a rendering's pixels hold: colour (A, R, G, B), or the page's inks.
// In inks, an EPS picture is drawn by Ghostscript in those inks, so that the
// inks the file paints with are the inks rendered; everything else is
// rendered in colour and its colours matched to the inks.  kCMYK pixels are
// four bytes C, M, Y, K, ink amounts (0 no ink); kGrey pixels are opaque
// colour pixels whose red, green and blue are the grey.
enum class PageInks { kColour, kCMYK, kGrey };

struct RenderOptions {
  // Paint the page area white under the items (otherwise the background
  // stays transparent).
  bool whiteBackground = true;
  // Asked before each picture is drawn; answering false leaves the picture
  // out (its box is still drawn).  Null draws every picture.
  std::function<bool(SInt32 box)> drawPicture;
  // Threads of the rendering's pixel loops (resampling pictures, reading
  // the result out): 0 for the host's default (KELVANE_THREADS, else the
  // machine's); the pixels do not depend on it.
  int threads = 0;
  // The rendering's pixels: colour, or the page's inks (on white: pixels
  // the items leave transparent are white, no ink).
  PageInks inks = PageInks::kColour;
  // The rendering's pixels as its coverage: each pixel 255 and then the
  // drawing's alpha three times (a grey image of what the items paint of
  // each pixel), its colours left out.  For a drawing on a clear canvas.
  bool coverage = false;
};

class Renderer {
 public:
  explicit Renderer(const Document& doc);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // The area an item covers on its spread (points): its visual bounds.
  RectD ItemArea(SInt32 id) const;
  // Pixel size of an item rendered at `scale` pixels per point.
  void ItemPixelSize(SInt32 id, double scale, SInt32* width, SInt32* height) const;

  // Renders rows [firstRow, firstRow + rowCount) of the item (groups with
  // their members) at `scale` pixels per point; rowCount -1 renders to the
  // bottom.  Throws DocumentError for an unknown item or a size out of range.
  PixelMap RenderItem(SInt32 id, double scale, const RenderOptions& options, SInt32 firstRow = 0,
                      SInt32 rowCount = -1);
  // Renders the item in `bands` bands of rows (the last band takes the rows
  // left over) and stacks them; `progress` is told each finished band.
  PixelMap RenderItemBanded(SInt32 id, double scale, int bands, const RenderOptions& options,
                            const std::function<void(int done, int total)>& progress = nullptr);

  // Renders an area of a spread (points; masters as negative numbers) into
  // a map of width x height pixels, rows [firstRow, firstRow + rowCount):
  // the pages white (with whiteBackground), then every item of the spread in
  // stacking order, or only the items listed in `only` (with their members).
  PixelMap RenderArea(int spread, const RectD& area, SInt32 width, SInt32 height, const RenderOptions& options,
                      SInt32 firstRow = 0, SInt32 rowCount = -1, const std::vector<SInt32>* only = nullptr);

  // Messages of pictures that could not be read, by path.
  const std::map<std::string, std::string>& PictureErrors() const { return mPictureErrors; }

  // The characters of a story shown in each of its boxes: for box i of the
  // story's chain, [first, end) in UTF-16 units (empty once the text has run
  // out); the rest overflows.
  struct TextSpan {
    SInt32 box = 0;
    SInt32 first = 0;
    SInt32 end = 0;
  };
  std::vector<TextSpan> FlowStory(SInt32 story);

  // The renderer's caches (pictures, text flows); opaque.
  struct Impl;

 private:
  // RenderArea in inks: the area rendered twice in colour, every EPS picture
  // drawn black and then white, which tells each pixel's share of those
  // pictures; that share takes the pictures' own inks, the rest the inks of
  // the colour the other items give the pixel.
  PixelMap RenderInks(int spread, const RectD& area, SInt32 width, SInt32 height, const RenderOptions& options,
                      SInt32 firstRow, SInt32 rowCount, const std::vector<SInt32>* only);

  const Document& mDoc;
  std::unique_ptr<Impl> mImpl;
  std::map<std::string, std::string> mPictureErrors;
};

}  // namespace hostapp
