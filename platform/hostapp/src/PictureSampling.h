// Resampling of a picture's pixels onto the pixels of a rendering.
//
// A photograph or any picture of many levels is resampled with the
// Mitchell-Netravali cubic (B = C = 1/3, support 2), as the module's image
// engine resamples a picture layer, so that the page and a composite of it
// show a picture alike: along each of the picture's axes the cubic at its
// own width where the axis is enlarged, widened by the reduction (and its
// weights scaled by it) where it is reduced, so that a reduced picture is
// averaged rather than aliased.  A picture that is neither turned nor
// skewed (flipped or not, or turned by a right angle) is resampled in two
// passes, across and then down, with the weights and 8-bit roundings of the
// engine's passes; a turned or skewed one with the product of the two axes'
// weights at each pixel (a picture reduced to less than a quarter first
// averaged over blocks of whole pixels, so that no more than sixteen pixels
// of it weigh along an axis).  The filters for the ink of line art (the nearest
// pixel) and of a grey picture (bilinear) are here too, for the caller to
// choose where the module takes such ink so.
#pragma once

#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "hostapp/Document.h"
#include "toolbox/MacTypes.h"

namespace hostapp {

enum class PictureFilter { kNearest, kBilinear, kMitchell };

// A picture's pixels of four bytes each (a cairo ARGB32 surface, or inks),
// its rows `stride` bytes apart.  The four bytes are resampled alike, each
// on its own: premultiplied colours are weighted by their opacity.
struct PicturePixels {
  const UInt8* data = nullptr;
  size_t stride = 0;
  int width = 0, height = 0;
};

// Pictures averaged over blocks of whole pixels, made once for each
// picture and block size and kept while the renderer lives (its pictures
// live as long).
class ReducedPictures {
 public:
  // `picture` averaged over blocks of across x down pixels (the last
  // blocks of a row or column hold what is left), worked on up to
  // `threads` threads.
  PicturePixels Reduced(const PicturePixels& picture, int across, int down, int threads);

 private:
  struct Made {
    int width = 0, height = 0;
    std::vector<UInt8> bytes;
  };
  std::map<std::tuple<const UInt8*, int, int, int, int>, std::unique_ptr<Made>> mMade;
};

// Resamples `picture` at the pixels [left, right) x [top, bottom) of a
// rendering: the centre of pixel (x, y) lies at picture position
// toPicture(x + 0.5, y + 0.5), where picture pixel (i, j) covers
// [i, i + 1) x [j, j + 1).  Beyond the picture's edges the samples are its
// edge pixels.  Writes four bytes a pixel to `out`, pixel (left, top)
// first, its rows `outStride` bytes apart.  Rows are shared out among up to
// `threads` threads.
void ResamplePicture(const PicturePixels& picture, const Affine& toPicture, PictureFilter filter, SInt32 left,
                     SInt32 top, SInt32 right, SInt32 bottom, UInt8* out, size_t outStride, int threads,
                     ReducedPictures& reduced);

}  // namespace hostapp
