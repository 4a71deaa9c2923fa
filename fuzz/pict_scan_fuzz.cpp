// PICT scan: the input is a picture as a picture handle holds it (size
// word, frame, opcodes, no preamble).  CPictFile reads its header and scans
// every opcode (bits opcodes' payloads, masks and modes, shapes, regions,
// comments); the clipping path and the content region at 72 dpi are taken.
// Refusals must be the system's own exceptions.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "foundation/CException.h"
#include "foundation/LDataStream.h"
#include "imagefiles/CPictFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  if (size > 0x1000000) return 0;
  LDataStream stream(const_cast<uint8_t*>(data), SInt32(size), LStream::kBigEndian);
  CPictFile file(&stream);
  SPixelInfo info;
  try {
    file.ReadHeader(info);
  } catch (const CException&) {
    return 0;
  }
  kfuzz::Require(file.width() >= 1 && file.height() >= 1, "a picture without pixels was scanned");
  kfuzz::Require(info.mode >= 1 && info.mode <= 4, "a scanned picture of another mode");
  CRegion content;
  file.GetContentRegionAt72dpi(content);
  (void)file.GetClippingRegion().IsEmpty();
  return 0;
}
