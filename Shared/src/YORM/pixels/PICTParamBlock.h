// The parameter blocks of the PICT writer and the least of the writer that
// the picture pixel engine falls back on when the screen drawing has not
// installed its own (CPixelEngine::SetPictureHooks): a version 2 picture
// header and 32-bit direct pixel data (DirectBitsRect, component-packed
// PackBits rows) for each tile of an engine.  The full writer, with its
// other depths and its embedded profiles, is the screen drawing's.
#pragma once

#include <memory>

#include "toolbox/MacTypes.h"

class CPixelEngine;
class CTile;
class LHandleStream;
class LStream;

// The root of the writer's parameter blocks.
class PICTPBBlock {
public:
  PICTPBBlock() = default;
  virtual ~PICTPBBlock();
  PICTPBBlock(const PICTPBBlock&) = delete;
  PICTPBBlock& operator=(const PICTPBBlock&) = delete;
};

// The parameters of a write that streams the picture into a memory handle
// of the caller's.  The block owns a handle stream in host byte order over
// that handle; the handle itself stays the caller's: when the block dies
// the stream lets go of it, unchanged but for what was written, and only
// the stream is deleted.  A null handle gives the stream a handle of its
// own, which dies with it.
class PICTStreamBlock : public PICTPBBlock {
public:
  explicit PICTStreamBlock(Handle handle);
  ~PICTStreamBlock() override;

  // The stream the writer writes through (its handle is not handed out:
  // it is the caller's already).
  LStream& Stream() const;

private:
  std::unique_ptr<LHandleStream> mStream;
};

// The parameters of a write into a memory buffer.
class PICTParamBlock : public PICTPBBlock {
public:
  // Line buffers for rows of `width` pixels (from mem::alloc).
  explicit PICTParamBlock(SInt32 width);
  ~PICTParamBlock() override;

  // The packing of pixel rows: 1 before the header is written, then 4
  // (component-packed PackBits rows).
  SInt32 packType = 1;
  // Bytes available from bufferStart.
  SInt32 bufferSize = 0;
  // Bits per pixel of the picture (32).
  SInt32 depth = 32;
  SInt32 reserved1 = 0;
  SInt32 primaryChannelCount = 0;
  SInt32 reserved2 = 0;
  // The tile to write; none for the header.
  CTile* tile = nullptr;
  SInt32 reserved3 = 0;
  SInt32 reserved4 = 0;
  unsigned char writerFlag = 0;
  // The picture engine's flag: the source's first plane holds blue and
  // its third red (RGB and 48-bit RGB tiles).
  unsigned char flag = 0;
  unsigned char* workBuffer = nullptr;
  // Three component rows (red, green, blue) of a pixel row.
  unsigned char* rgbLine = nullptr;
  // One row of 32-bit pixels.
  unsigned char* argbLine = nullptr;
  // Where the next byte goes; the writer advances it.
  unsigned char* writePosition = nullptr;
  unsigned char* bufferStart = nullptr;
  SInt32 lineWidth = 0;
};

namespace pictwriter {

// Bytes of the header WritePICTHeader writes.
constexpr SInt32 kHeaderBytes = 52;

// The bytes a picture of the whole engine needs at `depth` bits (32 only;
// others throw CLoggingException "GetMemRequiredForPictureHandle"),
// written as one band, with its closing opcode.
SInt32 GetMemRequiredForPictureHandle(const CPixelEngine& engine, SInt32 depth);
// The most bytes WritePICTTile writes for `tile`.
SInt32 TileBytesNeeded(const CTile& tile);
// Writes the picture header (size word 0, frame, version, the extended
// header with the engine's resolution, the clip region) at the block's
// write position, sets its pack type and answers the new write position.
unsigned char* WritePICTHeader(const CPixelEngine& engine, PICTParamBlock& block);
// Writes the block's tile as one DirectBitsRect of 32-bit pixels at the
// block's write position and advances it.  Grey, bitmap, indexed, RGB,
// 48-bit RGB, 16-bit grey and CMYK tiles are served; white-is-zero samples
// are complemented; the block's flag swaps red and blue of RGB tiles.  Other modes, a tile beyond 16-bit coordinates and a
// buffer without room throw CLoggingException "WritePICTTile".
void WritePICTTile(const CPixelEngine& engine, PICTParamBlock& block);

}  // namespace pictwriter
