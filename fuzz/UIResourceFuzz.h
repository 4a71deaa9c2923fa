// Shared checks of the user-interface resource targets: what a reader
// accepts must be whole (every string, item and pixel it reports fits in
// the input) and consistent with itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "toolbox/ResourceTemplates.h"

namespace kfuzz {

inline void CheckColorIcon(const restmpl::ColorIconTemplate& t, size_t size) {
  const size_t n = size_t(t.width) * size_t(t.height);
  Require(t.width > 0 && t.height > 0, "colour icon without pixels accepted");
  Require(t.indices.size() == n && t.mask.size() == n, "colour icon planes of the wrong size");
  Require(t.bw.empty() || t.bw.size() == n, "one-bit image of the wrong size");
  Require(t.colors.size() == (size_t(1) << t.pixelSize), "colour table not of the depth's size");
  // Mask and pixels were in the input: at least one bit each per pixel.
  Require(n / 8 * 2 <= size, "colour icon larger than its resource");
  for (size_t i = 0; i < n; ++i) {
    Require(t.indices[i] < t.colors.size(), "pixel index beyond the colour table");
    Require(t.mask[i] <= 1, "mask value not a bit");
  }
}

}  // namespace kfuzz
