#include "pixels/PICTParamBlock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"
#include "pixels/CPixelEngine.h"
#include "pixels/CTile.h"
#include "toolbox/PackBits.h"

PICTPBBlock::~PICTPBBlock() = default;

namespace {

// A handle stream over a handle it does not own: on destruction it lets go
// of the handle instead of disposing of it.  Letting go needs no memory
// (unlike swapping in a new empty handle), so it cannot fail in a
// destructor.
class CallerHandleStream : public LHandleStream {
public:
  explicit CallerHandleStream(Handle handle)
      : LHandleStream(handle, LStream::kHostEndian), mCallersHandle(handle) {}
  ~CallerHandleStream() override {
    if (mHandle == mCallersHandle) mHandle = nullptr;
  }

private:
  Handle mCallersHandle;
};

}  // namespace

PICTStreamBlock::PICTStreamBlock(Handle handle) : mStream(std::make_unique<CallerHandleStream>(handle)) {}

PICTStreamBlock::~PICTStreamBlock() = default;

LStream& PICTStreamBlock::Stream() const { return *mStream; }

PICTParamBlock::PICTParamBlock(SInt32 width) : lineWidth(std::max<SInt32>(width, 1)) {
  try {
    rgbLine = mem::alloc(3 * lineWidth);
    argbLine = mem::alloc(4 * lineWidth);
    workBuffer = mem::alloc(SInt32(packbits::MaxPackedSize(size_t(3) * size_t(lineWidth))) + 2);
  } catch (...) {
    mem::free(rgbLine);
    mem::free(argbLine);
    mem::free(workBuffer);
    throw;
  }
}

PICTParamBlock::~PICTParamBlock() {
  mem::free(workBuffer);
  mem::free(rgbLine);
  mem::free(argbLine);
}

namespace pictwriter {
namespace {

// Opcodes of the pictures written here.
constexpr UInt16 kOpClip = 0x0001;
constexpr UInt16 kOpVersion = 0x0011;
constexpr UInt16 kOpHeader = 0x0C00;
constexpr UInt16 kOpDirectBitsRect = 0x009A;
// Bytes of a DirectBitsRect before its pixel rows: opcode, base address,
// the pixel-map record, source and destination rectangles, mode.
constexpr SInt64 kDirectBitsBytes = 2 + 4 + 46 + 8 + 8 + 2;

class Writer {
public:
  Writer(unsigned char* p, unsigned char* end) : mPos(p), mEnd(end) {}
  void Need(SInt64 n, const char* function) const {
    if (n < 0 || mEnd - mPos < n) throw CLoggingException(function, "picture buffer too small");
  }
  void u8(unsigned v) { *mPos++ = static_cast<unsigned char>(v); }
  void u16(unsigned v) {
    u8((v >> 8) & 0xFF);
    u8(v & 0xFF);
  }
  void u32(UInt32 v) {
    u16(v >> 16);
    u16(v & 0xFFFF);
  }
  void rect(SInt32 top, SInt32 left, SInt32 bottom, SInt32 right) {
    u16(UInt16(top));
    u16(UInt16(left));
    u16(UInt16(bottom));
    u16(UInt16(right));
  }
  void bytes(const unsigned char* p, size_t n) {
    std::memcpy(mPos, p, n);
    mPos += n;
  }
  unsigned char* pos() const { return mPos; }

private:
  unsigned char* mPos;
  unsigned char* mEnd;
};

bool Fits16(SInt32 v) { return v >= -32768 && v <= 32767; }

UInt32 ToFixed(double dpi) {
  if (!(dpi >= 1.0) || dpi > 32767.0) dpi = 72.0;
  return UInt32(SInt32(std::lround(dpi * 65536.0)));
}

// The 8-bit value of sample p of pixel (x, y) of a tile.
unsigned char Sample(const CTile& tile, const unsigned char* base, SInt32 x, SInt32 y, SInt32 p) {
  const unsigned char* s =
      base + SInt64(y) * tile.rowBytes() + SInt64(x) * tile.colBytes() + SInt64(p) * tile.planeBytes();
  if (tile.depth() == 16) {
    UInt16 v;
    std::memcpy(&v, s, 2);
    return static_cast<unsigned char>(v >> 8);
  }
  return *s;
}

// The RGB colour of pixel (x, y) of a tile.
// With `swap` set, RGB sources hold blue in their first plane and red in
// their third.
void PixelRGB(const CTile& tile, const unsigned char* base, SInt32 x, SInt32 y, bool swap, unsigned char& r,
              unsigned char& g, unsigned char& b) {
  const bool wiz = tile.whiteIsZero();
  auto polar = [wiz](unsigned char v) { return wiz ? static_cast<unsigned char>(255 - v) : v; };
  switch (tile.mode()) {
    case kImageModeBitmap: {
      const unsigned char* row = base + SInt64(y) * tile.rowBytes();
      const unsigned char v = (row[x >> 3] & (0x80u >> (x & 7))) ? 255 : 0;
      r = g = b = polar(v);
      return;
    }
    case kImageModeGrayScale:
    case kImageModeGray16: r = g = b = polar(Sample(tile, base, x, y, 0)); return;
    case kImageModeIndexedColor: {
      const unsigned char i = Sample(tile, base, x, y, 0);
      r = tile.mColorTable[0][i];
      g = tile.mColorTable[1][i];
      b = tile.mColorTable[2][i];
      return;
    }
    case kImageModeRGBColor:
    case kImageModeRGB48:
      r = polar(Sample(tile, base, x, y, swap ? 2 : 0));
      g = polar(Sample(tile, base, x, y, 1));
      b = polar(Sample(tile, base, x, y, swap ? 0 : 2));
      return;
    case kImageModeCMYKColor: {
      // Ink amounts: stored CMYK is 255 for no ink unless white is zero.
      auto ink = [&](SInt32 p) {
        const unsigned char v = Sample(tile, base, x, y, p);
        return wiz ? SInt32(v) : 255 - SInt32(v);
      };
      const SInt32 k = ink(3);
      r = static_cast<unsigned char>((255 - ink(0)) * (255 - k) / 255);
      g = static_cast<unsigned char>((255 - ink(1)) * (255 - k) / 255);
      b = static_cast<unsigned char>((255 - ink(2)) * (255 - k) / 255);
      return;
    }
    default: throw CLoggingException("WritePICTTile", "mode %d unsupported", int(tile.mode()));
  }
}

SInt64 RowBytesNeeded(SInt32 width) {
  const SInt64 rowBytes = 4 * SInt64(width);
  if (rowBytes < 8) return 3 * SInt64(width);
  return (rowBytes > 250 ? 2 : 1) + SInt64(packbits::MaxPackedSize(size_t(3) * size_t(width)));
}

}  // namespace

SInt32 TileBytesNeeded(const CTile& tile) {
  const SInt64 w = std::max<SInt32>(tile.width(), 1), h = std::max<SInt32>(tile.height(), 0);
  const SInt64 n = kDirectBitsBytes + h * RowBytesNeeded(SInt32(w)) + 1;
  return SInt32(std::min<SInt64>(n, INT32_MAX));
}

SInt32 GetMemRequiredForPictureHandle(const CPixelEngine& engine, SInt32 depth) {
  if (depth != 32) throw CLoggingException("GetMemRequiredForPictureHandle", "depth %d not supported", int(depth));
  const SInt64 w = std::max<SInt32>(engine.width(), 1), h = std::max<SInt32>(engine.height(), 1);
  const SInt64 n = kHeaderBytes + kDirectBitsBytes + h * RowBytesNeeded(SInt32(w)) + 1 + 2 + 1;
  if (n > INT32_MAX) throw CLoggingException("GetMemRequiredForPictureHandle", "picture too large");
  return SInt32(n);
}

unsigned char* WritePICTHeader(const CPixelEngine& engine, PICTParamBlock& block) {
  if (!block.writePosition || !block.bufferStart) throw CLoggingException("WritePICTHeader", "no picture buffer");
  Writer out(block.writePosition, block.bufferStart + block.bufferSize);
  out.Need(kHeaderBytes, "WritePICTHeader");
  const CRect b = engine.bounds();
  const SInt32 top = tolong(b.top), left = tolong(b.left);
  const SInt32 bottom = top + engine.height(), right = left + engine.width();
  if (!Fits16(top) || !Fits16(left) || !Fits16(bottom) || !Fits16(right)) {
    throw CLoggingException("WritePICTHeader", "image beyond the coordinates of a picture");
  }
  const UInt32 res = ToFixed(engine.dpi());
  out.u16(0);  // the size word, filled in when the picture is finished
  out.rect(top, left, bottom, right);
  out.u16(kOpVersion);
  out.u16(0x02FF);
  out.u16(kOpHeader);
  out.u16(0xFFFE);  // extended version 2 header
  out.u16(0);
  out.u32(res);
  out.u32(res);
  out.rect(top, left, bottom, right);
  out.u32(0);
  out.u16(kOpClip);
  out.u16(10);
  out.rect(top, left, bottom, right);
  block.packType = 4;
  block.writePosition = out.pos();
  return block.writePosition;
}

void WritePICTTile(const CPixelEngine& engine, PICTParamBlock& block) {
  CTile* tile = block.tile;
  if (!tile || !block.writePosition || !block.bufferStart) return;
  const unsigned char* base = tile->buffer();
  if (!base) return;
  const SInt32 w = tile->width(), h = tile->height();
  if (w < 1 || h < 1) return;
  if (w > block.lineWidth) throw CLoggingException("WritePICTTile", "line buffers too short");
  const CRect tb = tile->bounds();
  const SInt32 top = tolong(tb.top), left = tolong(tb.left), bottom = top + h, right = left + w;
  if (!Fits16(top) || !Fits16(left) || !Fits16(bottom) || !Fits16(right) || 4 * w > 0x3FFF) {
    throw CLoggingException("WritePICTTile", "tile beyond the coordinates of a picture");
  }
  Writer out(block.writePosition, block.bufferStart + block.bufferSize);
  out.Need(TileBytesNeeded(*tile), "WritePICTTile");

  // Rows of 8 bytes or more are packed by components; a one-pixel row is
  // written unpacked without its pad byte (pack type 2: red, green, blue).
  const SInt32 rowBytes = 4 * w;
  const SInt32 packType = rowBytes < 8 ? 2 : 4;
  const UInt32 res = ToFixed(engine.dpi());
  out.u16(kOpDirectBitsRect);
  out.u32(0x000000FF);  // base address of a direct pixel map
  out.u16(UInt16(rowBytes) | 0x8000);
  out.rect(top, left, bottom, right);
  out.u16(0);  // pmVersion
  out.u16(UInt16(packType));
  out.u32(0);  // packSize
  out.u32(res);
  out.u32(res);
  out.u16(16);  // RGBDirect
  out.u16(32);
  out.u16(3);
  out.u16(8);
  out.u32(0);  // planeBytes
  out.u32(0);  // pmTable
  out.u32(0);  // pmReserved
  out.rect(top, left, bottom, right);
  out.rect(top, left, bottom, right);
  out.u16(0);  // srcCopy

  const bool swap = block.flag != 0;
  for (SInt32 y = 0; y < h; ++y) {
    if (packType == 2) {
      for (SInt32 x = 0; x < w; ++x) {
        unsigned char* p = block.rgbLine + 3 * x;
        PixelRGB(*tile, base, x, y, swap, p[0], p[1], p[2]);
      }
      out.bytes(block.rgbLine, size_t(3) * size_t(w));
      continue;
    }
    unsigned char* red = block.rgbLine;
    unsigned char* green = red + w;
    unsigned char* blue = green + w;
    for (SInt32 x = 0; x < w; ++x) PixelRGB(*tile, base, x, y, swap, red[x], green[x], blue[x]);
    const size_t packed = packbits::Pack(block.rgbLine, size_t(3) * size_t(w), block.workBuffer);
    if (rowBytes > 250) {
      out.u16(UInt16(packed));
    } else {
      out.u8(unsigned(packed));
    }
    out.bytes(block.workBuffer, packed);
  }
  // Opcodes start on even offsets from the picture's start.
  if ((out.pos() - block.bufferStart) & 1) out.u8(0);
  block.writePosition = out.pos();
}

}  // namespace pictwriter
