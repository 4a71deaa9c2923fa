// PSContour::read: the contour record of the effect settings and of
// contour-list files.  A contour that was read is written; the written
// record must read back into an equal contour.
#include <cstddef>
#include <cstdint>

#include "FuzzStreams.h"
#include "effects/PSContour.h"
#include "foundation/CException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  PSContour contour;
  try {
    contour.read(input.Stream());
  } catch (const CException&) {
    return 0;
  }
  kfuzz::Require(size_t(contour.CountPoints()) * 5 <= input.Bytes().size(), "more points than the input holds");
  const std::vector<uint8_t> written = kfuzz::Written(contour, input.Endian());
  PSContour again;
  kfuzz::ReadBack(again, written, input.Endian());
  kfuzz::Require(again == contour, "a written contour reads back differently");
  std::string name;
  contour.GetName(name);
  // The spline through the points answers for every level.
  Spline spline;
  for (SInt32 i = 0; i < contour.CountPoints() && i < 64; ++i)
    spline.AddSplinePoint(double(contour[i].GetX()), double(contour[i].GetY()));
  for (int level = 0; level < 256; level += 15) (void)spline.GetSplineYValue(level);
  return 0;
}
