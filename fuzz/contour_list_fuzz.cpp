// CBevelContourList::read: a contour file's list ('8BFS', version, count,
// contours).  What was read is written; the written list must read back
// into the same contours, and no list holds more contours than the input
// has room for.
#include <cstddef>
#include <cstdint>

#include "FuzzStreams.h"
#include "engine/BevelContours.h"
#include "foundation/CException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  std::unique_ptr<CBevelContourList> list;
  try {
    list = std::make_unique<CBevelContourList>(input.Stream());
  } catch (const CException&) {
    return 0;
  }
  // A contour takes at least 20 bytes after the 10-byte header.
  kfuzz::Require(size_t(list->ContourCount()) * 20 <= input.Bytes().size(), "more contours than the input holds");
  const std::vector<uint8_t> written = kfuzz::Written(*list, input.Endian());
  std::vector<uint8_t> copy(written);
  LDataStream in(copy.empty() ? nullptr : copy.data(), SInt32(copy.size()), input.Endian());
  CBevelContourList again(in);
  kfuzz::Require(in.GetMarker() == in.GetLength(), "reading back left bytes of what was written");
  kfuzz::Require(again.ContourCount() == list->ContourCount(), "a written list reads back with another count");
  for (SInt32 i = 0; i < list->ContourCount(); ++i)
    kfuzz::Require(again.GetContour(i) == list->GetContour(i), "a written contour reads back differently");
  // The lookup table of the first contour (a small graph engine).
  if (list->ContourCount() > 0 && list->GetContour(0).CountPoints() <= 64) {
    SPixelInfo s;
    s.bounds = CRect(0, 0, 16, 16);
    s.mode = kImageModeGrayScale;
    s.rowBytes = calcRowBytes(16);
    s.planeBytes = s.rowBytes * 16;
    PSContourPixelEngine engine(s, list->GetContour(0));
    (void)engine.GetLookupTable();
  }
  return 0;
}
