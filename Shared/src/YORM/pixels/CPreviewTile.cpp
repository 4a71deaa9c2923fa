/*
 * Keeps a small image in one heap block, a header followed by its planes. Sizes live in the header
 * alone: getters read them and setters write them through Field and SetField. The constructor
 * fixes the block's size once; SetWidth and SetHeight then change the layout inside it and update
 * the dependent fields, but neither reallocates nor moves pixels.
 */
#include "pixels/CPreviewTile.h"

#include <cinttypes>
#include <cstring>

#include "foundation/CException.h"
#include "foundation/MemoryServices.h"

CPreviewTile::CPreviewTile(SInt32 width, SInt32 height, SInt32 depth, SInt32 channels, PixelMode mode)
    : mBlock(nullptr) {
  if (width < 0 || height < 0 || depth < 0 || channels < 0) {
    throw CLoggingException("CPreviewTile", "illegal preview size %" PRId32 "x%" PRId32 "x%" PRId32 " (%" PRId32
                            " channels)", width, height, depth, channels);
  }
  const SInt64 rowBytes = RowBytesFor(width, depth);
  // 571 is 511 + 60, so the block holds the planes, three spare ones and at least 60 bytes for the
  // 56-byte header. A 10 x 10 preview of depth 8 with one channel has 13-byte rows: (4 * 13 * 10 +
  // 571) / 512 is 2, giving 1024 bytes, of which 186 are in use.
  const SInt64 allocation = (((SInt64(channels) + 3) * rowBytes * height + 571) / 512) * 512;
  if (rowBytes > INT32_MAX || allocation > INT32_MAX - 2) {
    throw CLoggingException("CPreviewTile", "preview of %" PRId64 " bytes too large", static_cast<int64_t>(allocation));
  }
  mBlock = mem::alloc(SInt32(allocation));
  std::memset(mBlock, 0, size_t(allocation));
  const SInt64 planeSize = rowBytes * height;
  SetField(0, 0);
  SetField(4, 0);
  SetField(8, height);
  SetField(12, width);
  SetField(16, depth);
  SetField(20, channels);
  SetField(24, SInt32(rowBytes));
  SetField(28, SInt32(planeSize));
  SetDPI(72.0);
  SetField(40, mode);
  SetField(44, SInt32(allocation));
  SetField(48, 0);
  SetField(52, SInt32(SInt64(channels) * planeSize + kHeaderBytes));
}

CPreviewTile::~CPreviewTile() { mem::free(mBlock); }

SInt32 CPreviewTile::Field(SInt32 offset) const {
  SInt32 v;
  std::memcpy(&v, mBlock + offset, sizeof v);
  return v;
}

void CPreviewTile::SetField(SInt32 offset, SInt32 value) { std::memcpy(mBlock + offset, &value, sizeof value); }

double CPreviewTile::GetDPI() const {
  double v;
  std::memcpy(&v, mBlock + 32, sizeof v);
  return v;
}

void CPreviewTile::SetDPI(double dpi) { std::memcpy(mBlock + 32, &dpi, sizeof dpi); }

bool CPreviewTile::Fits(SInt64 planeSize) const {
  return planeSize >= 0 && SInt64(GetChannelCount()) * planeSize + kHeaderBytes <= GetAllocatedBytes();
}

void CPreviewTile::SetWidth(SInt32 w) {
  // Uses the depth now in the header, so a SetDepth reaches the row bytes only at the next
  // SetWidth. No field is written before the check below has passed.
  const SInt64 rowBytes = RowBytesFor(w, GetDepth());
  const SInt64 planeSize = rowBytes * GetHeight();
  if (w < 0 || rowBytes > INT32_MAX || !Fits(planeSize)) {
    throw CLoggingException("SetWidth", "width %" PRId32 " does not fit the preview block", w);
  }
  SetField(12, Field(4) + w);
  SetField(24, SInt32(rowBytes));
  SetField(28, SInt32(planeSize));
  SetField(52, SInt32(SInt64(GetChannelCount()) * planeSize + kHeaderBytes));
}

void CPreviewTile::SetHeight(SInt32 h) {
  const SInt64 planeSize = SInt64(h) * GetRowBytes();
  if (h < 0 || !Fits(planeSize)) {
    throw CLoggingException("SetHeight", "height %" PRId32 " does not fit the preview block", h);
  }
  SetField(8, Field(0) + h);
  SetField(28, SInt32(planeSize));
  SetField(52, SInt32(SInt64(GetChannelCount()) * planeSize + kHeaderBytes));
}
