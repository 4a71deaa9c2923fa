// The EPS detection tests over a stream and the ASCII85 decoders: the
// input is taken as a file's first bytes and as ASCII85 text.  None of
// them may throw for bad data.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "eps/CPSEPSFImageFile.h"
#include "eps/PSDataCoders.h"
#include "foundation/LDataStream.h"
#include "pixels/CTile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  if (size > 0x100000) return 0;
  std::string decoded;
  DecodeAscii85(decoded, data, SInt32(size));
  kfuzz::Require(decoded.size() <= (size / 5 + 1) * 4 + size * 4, "ASCII85 gave more bytes than its text holds");

  std::string copy(reinterpret_cast<const char*>(data), size);
  LDataStream stream(copy.data(), SInt32(copy.size()), LStream::kBigEndian);
  CPSEPSFImageFile::IsEPSFFile(stream);
  CPSEPSFImageFile::GetEPSFContentType(stream);

  // The whole-section decoder: rows of 3 channels of 7 bytes.
  CASCII85Decoder* decoder = new CASCII85Decoder();
  decoder->Init(&stream, 0, 7, 5, 3, 8, 7);
  SPixelInfo info;
  info.dpi = 72;
  info.bounds = CRect(0, 0, 5, 7);
  info.loPlane = 0;
  info.hiPlane = 2;
  info.colBytes = 1;
  info.rowBytes = 16;
  info.planeBytes = 80;
  info.mode = kImageModeRGBColor;
  info.whiteIsZero = false;
  CTile tile(info, nullptr);
  decoder->GetTile(&tile);
  char rows[5 * 21];
  decoder->ReadInterleavedRows(rows, 21, 3, 0, 5, 0, 2);
  decoder->Release();
  return 0;
}
