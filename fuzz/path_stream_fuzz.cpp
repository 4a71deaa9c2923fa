// CPath::read: the path stream ('PT01' with 'CN02' or 'CN01' contours) in
// either byte order.  The stream holds the model as it is, so a path that
// was read is written, read back and written again to the same bytes; its
// bounds are taken and it is copied, as users of a read path do.
#include <cstddef>
#include <cstdint>

#include "FuzzStreams.h"
#include "foundation/CException.h"
#include "foundation/CRect.h"
#include "paths/CPath.h"

namespace {

std::vector<uint8_t> Written(const CPath& path, LStream::Endian endian) {
  LHandleStream out(endian);
  path.write(&out);
  return kfuzz::StreamBytes(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  CPath path;
  try {
    path.read(&input.Stream());
  } catch (const CException&) {
    return 0;
  }
  const std::vector<uint8_t> written = Written(path, input.Endian());
  std::vector<uint8_t> copy(written);
  LDataStream in(copy.empty() ? nullptr : copy.data(), SInt32(copy.size()), input.Endian());
  CPath again;
  again.read(&in);
  kfuzz::Require(in.GetMarker() == in.GetLength(), "reading back left bytes of what was written");
  kfuzz::Require(Written(again, input.Endian()) == written, "a written path reads back differently");

  // Segments the geometry does not know (a kind the stream allows, such as
  // that of a default segment) are refused with the system's exception.
  try {
    CRect bounds;
    path.Bounds(bounds);
  } catch (const CException&) {
  }
  // A copy keeps the contours and segments (the stream also keeps the
  // coordinates a segment's kind leaves unused, a copy need not), and a copy
  // of the copy is the same.
  const CPath copied(path);
  kfuzz::Require(copied.GetNumContours() == path.GetNumContours(), "a copied path has other contours");
  for (SInt32 n = 0; n < path.GetNumContours(); ++n) {
    kfuzz::Require(copied.GetContourSegmentCount(n) == path.GetContourSegmentCount(n),
                   "a copied contour has other segments");
    for (SInt32 k = 0; k < path.GetContourSegmentCount(n); ++k)
      kfuzz::Require(copied.GetContourSegment(n, k)->Type() == path.GetContourSegment(n, k)->Type(),
                     "a copied segment is of another kind");
  }
  const CPath copiedAgain(copied);
  kfuzz::Require(Written(copiedAgain, input.Endian()) == Written(copied, input.Endian()),
                 "a copy of a copied path writes other bytes");
  return 0;
}
