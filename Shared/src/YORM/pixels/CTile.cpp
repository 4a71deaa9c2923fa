#include "pixels/CTile.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstring>

#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"
#include "pixels/PixelKernels.h"
#include "toolbox/Memory.h"

namespace {

unsigned char* RoundUp16(unsigned char* p) {
  if (!p) return nullptr;
  const std::uintptr_t v = reinterpret_cast<std::uintptr_t>(p);
  return p + ((16 - (v & 15)) & 15);
}

SInt32 RoundUp16(SInt64 n) { return SInt32((n + 15) & ~SInt64(15)); }

// Skips `count` bytes of a stream after making sure they are there.
void SkipBytes(LStream& in, SInt64 count, const char* what) {
  if (count <= 0) return;
  in.CheckReadable(count, what);
  in.SetMarker(SInt32(count), LStream::kFromMarker);
}

// Skips the rest of a tile record from its data tag on (data block and map
// block), so that the stream stands just past the record.
void SkipTileBlocks(LStream& in) {
  UInt32 tag = 0;
  in >> tag;
  if (tag != CTile::kValidTileDataTag) throw CLoggingException("read", "kValidTileDataTag check failed");
  SInt32 length = 0;
  in >> length;
  if (length < 0) throw CLoggingException("read", "tile data length [%" PRId32 "] illegal", length);
  SkipBytes(in, length, "CTile::read data");
  in >> tag;
  if (tag != CTile::kValidTileOpMapTag) throw CLoggingException("read", "kValidTileOpMapTag check failed");
  SInt32 mapSize = 0;
  in >> mapSize;
  if (mapSize < 1) return;
  SInt32 mapRowBytes = 0;
  in >> mapRowBytes;
  SkipBytes(in, mapSize, "CTile::read opacity map");
}

// The single-pixel RGB to CMYK conversion without a colour transform: full
// black generation with complete under-colour removal, 255 meaning no ink.
void RGBPixelToCMYK(unsigned char r, unsigned char g, unsigned char b, unsigned char (&cmyk)[4]) {
  const int mx = std::max({int(r), int(g), int(b)});
  cmyk[0] = static_cast<unsigned char>(r + 255 - mx);
  cmyk[1] = static_cast<unsigned char>(g + 255 - mx);
  cmyk[2] = static_cast<unsigned char>(b + 255 - mx);
  cmyk[3] = static_cast<unsigned char>(mx);
}

unsigned char GreyLevel(unsigned char r, unsigned char g, unsigned char b) {
  return static_cast<unsigned char>((4915 * r + 9667 * g + 1802 * b + 8192) >> 14);
}

}  // namespace

[[noreturn]] void ReportTileMemError(SInt32 size) {
  OSErr err = MemError();
  if (err == memSCErr) {
    LOG("CTile could not create buffer. Bad buffer size (%li)", size);
  } else {
    LOG("No mem for (%li)byte buffer + rainy day. SysErr:%i':Heap %li", size, err, MaxBlock());
  }
  // A failure that left no Memory Manager error is still a lack of memory.
  if (err == noErr) err = memFullErr;
  throw CException("Insufficient memory to create a tile.", err);
}

// Construction and storage

CTile::CTile()
    : CPixelInfo(), CPaletteInfo(), mStorage(nullptr), mOpacityMapStorage(nullptr), mOpacityMapSize(0),
      mOpacityMapRowBytes(0), mStorageBlock(nullptr), mCallersBuffer(false) {
  InitialiseBuffer(nullptr);
}

CTile::CTile(const SPixelInfo& s, unsigned char* buffer)
    : CPixelInfo(s), CPaletteInfo(), mStorage(nullptr), mOpacityMapStorage(nullptr), mOpacityMapSize(0),
      mOpacityMapRowBytes(0), mStorageBlock(nullptr), mCallersBuffer(false) {
  InitialiseBuffer(buffer);
}

CTile::CTile(const CTile& other, unsigned char* buffer)
    : CPixelInfo(other), CPaletteInfo(), mStorage(nullptr), mOpacityMapStorage(nullptr), mOpacityMapSize(0),
      mOpacityMapRowBytes(0), mStorageBlock(nullptr), mCallersBuffer(false) {
  InitialiseBuffer(buffer);
  if (other.opacityMap()) {
    try {
      copyOpacityMap(other);
    } catch (...) {
      Clear();
      throw;
    }
  }
}

CTile::~CTile() { Clear(); }

CTile& CTile::operator=(const CTile& other) {
  if (this == &other) return *this;
  // Give up the pixels first: they belong to the old description.
  if (mStorage && !mCallersBuffer) {
    if (mStorageBlock) {
      mem::Unlock(mStorageBlock);
      mem::DisposeVHandle(mStorageBlock);
    } else {
      mem::free(mStorage);
    }
  }
  mStorage = nullptr;
  mStorageBlock = nullptr;
  mCallersBuffer = false;
  CPixelInfo::operator=(other);
  CPaletteInfo::operator=(other);
  // A map kept from the old description is kept only while its geometry is
  // the one the new description gives; otherwise it could be shorter than
  // what the map's users walk.
  if (mOpacityMapStorage) {
    SInt32 rowBytes = 0;
    SInt64 size = 0;
    OpacityMapGeometry(rowBytes, size);
    if (rowBytes != mOpacityMapRowBytes || UInt32(size) != mOpacityMapSize) FreeOpacityMap();
  }
  if (bytes() > 0 && other.mStorage) {
    InitialiseBuffer(nullptr);
    Write(0, bytes(), other.buffer());
  }
  return *this;
}

void CTile::InitialiseBuffer(unsigned char* buffer) {
  Clear();
  mStorageBlock = nullptr;
  mCallersBuffer = buffer != nullptr;
  if (buffer) {
    mStorage = buffer;
    return;
  }
  // 15 spare bytes so that bytes() follow the first 16-byte boundary.  A
  // description whose strides reach further than bytes() gets room for
  // them, so that no kernel walking the tile by its strides leaves it.
  const SInt64 size = std::max<SInt64>(bytes(), StrideExtent()) + 15;
  if (bytes() < 0 || size > INT32_MAX) ReportTileMemError(bytes());
  bool temporary = false;
  void* block = mem::GetNewHandle(SInt32(size), temporary, true);
  if (!block) ReportTileMemError(SInt32(size));
  mStorageBlock = block;
  mStorage = static_cast<unsigned char*>(mem::Lock(block));
}

void CTile::FreeOpacityMap() {
  mem::free(mOpacityMapStorage);
  mOpacityMapStorage = nullptr;
  mOpacityMapSize = 0;
  mOpacityMapRowBytes = 0;
}

void CTile::Clear() {
  FreeOpacityMap();
  if (bytes() != -1 && !mCallersBuffer) {
    if (mStorageBlock) {
      mem::Unlock(mStorageBlock);
      mem::DisposeVHandle(mStorageBlock);
    } else {
      mem::free(mStorage);
    }
  }
  mStorageBlock = nullptr;
  mStorage = nullptr;
  mCallersBuffer = false;
}

unsigned char* CTile::buffer() const { return RoundUp16(mStorage); }

void CTile::Write(SInt32 offset, SInt32 length, const unsigned char* source) {
  unsigned char* target = buffer();
  if (!source || !target || offset < 0 || length < 0) return;
  if (SInt64(offset) + length > bytes()) return;
  std::memmove(target + offset, source, size_t(length));
}

void CTile::offset(double dx, double dy) { mInfo.bounds.Offset(dx, dy); }

SInt64 CTile::StrideExtent() const {
  const SInt64 w = width(), h = height(), n = planes();
  if (w < 1 || h < 1 || n < 1) return 0;
  if (depth() == 1) {
    // Bits of a row, most significant first.
    return (h - 1) * rowBytes() + (n - 1) * SInt64(planeBytes()) + std::max<SInt64>(rowBytes(), (w + 7) / 8);
  }
  const SInt64 sampleBytes = (depth() + 7) / 8;
  return (h - 1) * rowBytes() + (w - 1) * SInt64(colBytes()) + (n - 1) * SInt64(planeBytes()) + sampleBytes;
}

bool CTile::StridesFitBuffer() const {
  if (depth() == 1 && SInt64(rowBytes()) * 8 < width()) return false;
  return StrideExtent() <= bytes();
}

// Opacity map

unsigned char* CTile::opacityMap() const { return RoundUp16(mOpacityMapStorage); }

void CTile::OpacityMapGeometry(SInt32& rowBytesOut, SInt64& sizeOut) const {
  const SInt64 w = width(), h = height();
  SInt64 rb;
  SInt64 size;
  if (mode() == kImageModeBitmap || depth() == 16) {
    rb = RoundUp16(w);
    size = h * rb;
  } else if (format() == kInterleaved) {
    rb = RoundUp16(w * planeBytes());
    size = h * rb;
  } else {
    rb = rowBytes();
    size = planes() == 1 ? h * rb : SInt64(planeBytes());
  }
  // One byte per pixel whatever the strides say: a map row never holds
  // fewer bytes than the tile is wide, nor the map fewer rows than it is high.
  if (rb < w) rb = RoundUp16(w);
  if (size < h * rb) size = h * rb;
  size += 15;
  if (size < 32) size = 32;
  rowBytesOut = SInt32(rb);
  sizeOut = size;
}

unsigned char* CTile::makeOpacityMap(bool opaque) {
  if (!mOpacityMapStorage) {
    SInt32 rb = 0;
    SInt64 size = 0;
    OpacityMapGeometry(rb, size);
    if (size > SInt64(INT32_MAX) - 15) {
      throw CLoggingException("makeOpacityMap", "opacity map of %" PRId64 " bytes too large", size);
    }
    // 15 spare bytes so that the whole size follows the rounded start.
    mOpacityMapStorage = mem::alloc(SInt32(size + 15));
    mOpacityMapSize = UInt32(size);
    mOpacityMapRowBytes = rb;
    std::memset(opacityMap(), opaque ? 255 : 0, mOpacityMapSize);
  }
  return opacityMap();
}

void CTile::clearOpacityMap() {
  if (mOpacityMapStorage) std::memset(opacityMap(), 0, mOpacityMapSize);
}

void CTile::copyOpacityMap(const CTile& source) {
  const unsigned char* from = source.constOpacityMap();
  if (!from) return;
  if (bounds() != source.bounds()) throw CLoggingException("copyOpacityMap", "bounds of tiles different!");
  unsigned char* to = makeOpacityMap(false);
  // Row by row, each map with its own row bytes: two tiles of the same
  // bounds may keep maps of different geometry (planar and interleaved).
  const SInt64 rowLength =
      std::min<SInt64>({SInt64(width()), source.mOpacityMapRowBytes, mOpacityMapRowBytes});
  for (SInt32 y = 0; y < height(); ++y) {
    std::memcpy(to + SInt64(y) * mOpacityMapRowBytes, from + SInt64(y) * source.mOpacityMapRowBytes,
                size_t(rowLength));
  }
}

void CTile::CreateAlphaChannelFromPalette(unsigned char index) {
  if (mode() != kImageModeIndexedColor) return;
  const unsigned char* pixels = buffer();
  if (!pixels) return;
  unsigned char* map = makeOpacityMap(false);
  for (SInt32 y = 0; y < height(); ++y) {
    const unsigned char* row = pixels + SInt64(y) * rowBytes();
    unsigned char* mapRow = map + SInt64(y) * mOpacityMapRowBytes;
    for (SInt32 x = 0; x < width(); ++x) mapRow[x] = row[SInt64(x) * colBytes()] == index ? 0 : 255;
  }
}

// Pixel operations

void CTile::BlendWhites() const {
  const unsigned char* map = constOpacityMap();
  if (!map) return;
  SInt32 channels = 0;
  switch (mode()) {
    case kImageModeGrayScale: channels = 1; break;
    case kImageModeRGBColor: channels = 3; break;
    case kImageModeCMYKColor: channels = 4; break;
    case kImageModeMultitone: throw CException("CTile::BlendWhites needs finishing for duotone tiles", 0);
    case kImageModeLabColor: throw CException("CTile::BlendWhites needs finishing for Lab tiles", 0);
    default: return;
  }
  unsigned char* pixels = buffer();
  if (!pixels) return;
  channels = std::min(channels, planes());
  // Each sample moves towards white (255, or 65535 for 16-bit samples) by
  // its pixel's opacity: opaque pixels keep their values, transparent ones
  // become white.  Samples are addressed by the tile's strides and opacity
  // by the map's own row bytes, whatever the layout.
  const SInt32 w = width(), h = height(), rb = rowBytes(), pb = planeBytes(), cb = colBytes();
  if (depth() == 8 && cb == 1) {
    // Planar 8-bit samples: (255 - v) * a is at most 65025, where
    // (t + 1 + (t >> 8)) >> 8 equals t / 255 exactly; in 16-bit lanes the
    // loop runs many samples at once.
    for (SInt32 y = 0; y < h; ++y) {
      const unsigned char* mapRow = map + SInt64(y) * mOpacityMapRowBytes;
      for (SInt32 c = 0; c < channels; ++c) {
        unsigned char* row = pixels + SInt64(y) * rb + SInt64(c) * pb;
        for (SInt32 x = 0; x < w; ++x) {
          const UInt16 t = UInt16(UInt16(255 - row[x]) * UInt16(mapRow[x]));
          row[x] = static_cast<unsigned char>(255 - ((t + 1 + (t >> 8)) >> 8));
        }
      }
    }
    return;
  }
  const bool wide = depth() == 16;
  for (SInt32 y = 0; y < h; ++y) {
    const unsigned char* mapRow = map + SInt64(y) * mOpacityMapRowBytes;
    for (SInt32 c = 0; c < channels; ++c) {
      unsigned char* row = pixels + SInt64(y) * rb + SInt64(c) * pb;
      for (SInt32 x = 0; x < w; ++x) {
        const UInt32 a = mapRow[x];
        unsigned char* sample = row + SInt64(x) * cb;
        if (wide) {
          UInt16 v;
          std::memcpy(&v, sample, sizeof v);
          v = UInt16(65535 - (65535 - UInt32(v)) * a / 255);
          std::memcpy(sample, &v, sizeof v);
        } else {
          *sample = static_cast<unsigned char>(255 - (255 - UInt32(*sample)) * a / 255);
        }
      }
    }
  }
}

void CTile::SetCheckerPattern(unsigned char r1, unsigned char g1, unsigned char b1, unsigned char r2,
                              unsigned char g2, unsigned char b2, UInt32 squareSize) {
  unsigned char* pixels = buffer();
  if (!pixels) return;
  // The tile's own rows and columns in image coordinates: exactly height()
  // rows and width() columns from its rounded top-left corner.
  const double top = tolong(mInfo.bounds.top);
  const double left = tolong(mInfo.bounds.left);
  const CRect area(top, left, top + height(), left + width());
  const unsigned char grey1 = GreyLevel(r1, g1, b1);
  const unsigned char grey2 = GreyLevel(r2, g2, b2);
  switch (mode()) {
    case kImageModeBitmap:
      ApplyBitMapChecquerPattern((grey1 >> 7) != 0, (grey2 >> 7) != 0, squareSize, pixels, rowBytes(), area);
      break;
    case kImageModeGrayScale:
      ApplyGreyscaleChecquerPattern(grey1, grey2, squareSize, pixels, colBytes(), rowBytes(), area);
      break;
    case kImageModeGray16:
      ApplyG16ChecquerPattern(grey1, grey2, squareSize, pixels, colBytes(), rowBytes(), area);
      break;
    case kImageModeRGBColor:
      if (planes() >= 3) {
        ApplyRGBChecquerPattern(r1, g1, b1, r2, g2, b2, squareSize, pixels, colBytes(), rowBytes(), planeBytes(),
                                area);
      }
      break;
    case kImageModeRGB48:
      if (planes() >= 3) {
        ApplyRGB16ChecquerPattern(r1, g1, b1, r2, g2, b2, squareSize, pixels, colBytes(), rowBytes(),
                                  planeBytes(), area);
      }
      break;
    case kImageModeCMYKColor:
      if (planes() >= 4) {
        unsigned char cmyk1[4], cmyk2[4];
        RGBPixelToCMYK(r1, g1, b1, cmyk1);
        RGBPixelToCMYK(r2, g2, b2, cmyk2);
        ApplyCMYKChecquerPattern(cmyk1, cmyk2, squareSize, pixels, colBytes(), rowBytes(), planeBytes(), area);
      }
      break;
    case kImageModeIndexedColor: LOGPROC("index colour not supported"); break;
    case kImageModeHSLColor: LOGPROC("hsl colour not supported"); break;
    case kImageModeHSBColor: LOGPROC("hsb colour not supported"); break;
    case kImageModeMultichannel: LOGPROC("multichannel not supported"); break;
    case kImageModeMultitone: LOGPROC("multitone not supported"); break;
    case kImageModeLabColor: LOGPROC("lab not supported"); break;
    case kImageModeHexachrome: LOGPROC("hexachrome not supported"); break;
    default: LOGPROC("unknown mode"); break;
  }
}

// Stream

void CTile::write(LStream& out) const {
  CPixelInfo::write(out);
  CPaletteInfo::write(out);
  out << kValidTileDataTag;
  const SInt32 length = mStorage ? bytes() : 0;
  out << length;
  if (length > 0) out.WriteData(buffer(), length);
  out << kValidTileOpMapTag;
  const SInt32 mapSize = (mOpacityMapStorage && mOpacityMapSize > 0) ? SInt32(mOpacityMapSize) : 0;
  out << mapSize;
  if (mapSize > 0) {
    out << mOpacityMapRowBytes;
    out.WriteData(opacityMap(), mapSize);
  }
}

void CTile::read(LStream& in) {
  Clear();

  // The description and palette first.  A description that contradicts
  // itself, or whose strides reach past its own buffer, is not taken: the
  // rest of the record is skipped so that the stream stays in step.
  CPixelInfo stored;
  CPixelInfo::ReadStored(in, stored);
  CPaletteInfo palette;
  palette.read(in);
  {
    const CPixelInfo previous = *this;
    CPixelInfo::operator=(stored);
    const bool usable = IsConsistent() && StridesFitBuffer();
    if (!usable) {
      CPixelInfo::operator=(previous);
      SkipTileBlocks(in);
      throw CLoggingException("read", "tile description inconsistent");
    }
  }
  CPaletteInfo::operator=(palette);

  // The pixel block: taken only when it is exactly the tile's buffer.
  UInt32 tag = 0;
  in >> tag;
  if (tag != kValidTileDataTag) throw CLoggingException("read", "kValidTileDataTag check failed");
  SInt32 length = 0;
  in >> length;
  if (length < 0) throw CLoggingException("read", "tile data length [%" PRId32 "] illegal", length);
  bool dataRefused = false;
  if (length > 0) {
    if (length != bytes()) {
      LOGPROC("expectedLength < toread");
      SkipBytes(in, length, "CTile::read data");
      dataRefused = true;
    } else {
      in.CheckReadable(length, "CTile::read data");
      try {
        InitialiseBuffer(nullptr);
      } catch (...) {
        // Keep the stream in step for whoever handles the failure.
        SkipBytes(in, length, "CTile::read data");
        in >> tag;
        if (tag == kValidTileOpMapTag) {
          SInt32 mapSize = 0;
          in >> mapSize;
          if (mapSize > 0) {
            SInt32 mapRowBytes = 0;
            in >> mapRowBytes;
            SkipBytes(in, mapSize, "CTile::read opacity map");
          }
        }
        throw;
      }
      in.ReadData(buffer(), length);
    }
  }

  // The opacity map: at most the map that the description gives, with the
  // same row bytes.
  in >> tag;
  if (tag != kValidTileOpMapTag) throw CLoggingException("read", "kValidTileOpMapTag check failed");
  SInt32 mapSize = 0;
  in >> mapSize;
  bool mapRefused = false;
  if (mapSize > 0) {
    SInt32 mapRowBytes = 0;
    in >> mapRowBytes;
    in.CheckReadable(mapSize, "CTile::read opacity map");
    SInt32 ownRowBytes = 0;
    SInt64 ownSize = 0;
    OpacityMapGeometry(ownRowBytes, ownSize);
    if (SInt64(mapSize) > ownSize || mapRowBytes != ownRowBytes) {
      SkipBytes(in, mapSize, "CTile::read opacity map");
      mapRefused = true;
    } else {
      unsigned char* map = nullptr;
      try {
        map = makeOpacityMap(false);
      } catch (const CException&) {
        map = nullptr;
      }
      if (map) {
        in.ReadData(map, mapSize);
      } else {
        SkipBytes(in, mapSize, "CTile::read opacity map");
        LOGPROC("nsufficient mem to read in the tile's opacity map");
      }
    }
  }

  if (dataRefused) {
    throw CLoggingException("read", "tile data of %" PRId32 " bytes does not fit a %" PRId32 "-byte tile", length,
                            bytes());
  }
  if (mapRefused) {
    throw CLoggingException("read", "opacity map of %" PRId32 " bytes does not fit the tile", mapSize);
  }
}

void copyTbuffer(const unsigned char* source, UInt32 rowLength, UInt32 rows, UInt32 sourceRowBytes,
                 UInt32 sourcePlaneBytes, CTile* tile) {
  if (!source || !tile || !tile->buffer()) return;
  unsigned char* target = tile->buffer();
  if (SInt64(sourceRowBytes) == tile->rowBytes() && SInt64(sourcePlaneBytes) == tile->planeBytes()) {
    std::memcpy(target, source, size_t(tile->bytes()));
    return;
  }
  // Never more than a row or the rows of the tile.
  const UInt32 length = std::min<UInt32>(rowLength, UInt32(std::max(tile->rowBytes(), 0)));
  const UInt32 count = std::min<UInt32>(rows, UInt32(std::max(tile->height(), 0)));
  for (UInt32 row = 0; row < count; ++row) {
    for (SInt32 p = 0; p < tile->planes(); ++p) {
      std::memcpy(target + SInt64(row) * tile->rowBytes() + SInt64(p) * tile->planeBytes(),
                  source + UInt64(row) * sourceRowBytes + UInt64(p) * sourcePlaneBytes, length);
    }
  }
}
