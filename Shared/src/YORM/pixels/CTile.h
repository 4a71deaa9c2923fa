// A rectangle of pixels held in memory: the unit in which pixel engines hand
// out and take back pixels and in which the kernels work.  A tile carries
// its description (CPixelInfo), a palette (CPaletteInfo), a pixel buffer
// that it owns or that a caller lends it, and an optional opacity map of one
// byte per pixel (255 opaque, 0 transparent).
//
// Buffers are used from their first 16-byte boundary: own pixel storage is
// one block of bytes() + 15 bytes (more when the strides of an unusual
// description reach further), lent storage must start on a 16-byte boundary
// or have 15 bytes to spare.
#pragma once

#include <memory>

#include "pixels/CPaletteInfo.h"
#include "pixels/CPixelInfo.h"
#include "toolbox/MacTypes.h"

class LStream;

// Reports that a tile buffer of `size` bytes could not be had: throws
// CException "Insufficient memory to create a tile." with the Memory
// Manager's last error as its code.  Never returns.
[[noreturn]] void ReportTileMemError(SInt32 size);

class CTile : public CPixelInfo, public CPaletteInfo {
public:
  static constexpr UInt32 kValidTileDataTag = 'TBOK';
  static constexpr UInt32 kValidTileOpMapTag = 'TOpK';

  // The default description (1 x 1 grey, 72 dpi), a new palette, own storage.
  CTile();
  // Description initialised from s, a new palette, then InitialiseBuffer.
  CTile(const SPixelInfo& s, unsigned char* buffer);
  // Other's description as it is, a new palette, InitialiseBuffer(buffer)
  // (other's pixels are not copied), and a copy of other's opacity map.
  CTile(const CTile& other, unsigned char* buffer);
  // A tile is copied only through the constructor above or operator=.
  CTile(const CTile& other) = delete;
  // Description, palette and pixels of other (own storage); see the source.
  CTile& operator=(const CTile& other);
  ~CTile() override;

  // Drops storage and map, then uses the caller's buffer (never freed by the
  // tile) or makes own storage of bytes() + 15 bytes; when none can be had,
  // ReportTileMemError throws.
  void InitialiseBuffer(unsigned char* buffer);
  // Frees the opacity map and own pixel storage; description and palette stay.
  void Clear();

  // The pixel storage rounded up to a multiple of 16; null without storage.
  unsigned char* buffer() const;
  operator unsigned char*() const { return buffer(); }
  operator char*() const { return reinterpret_cast<char*>(buffer()); }
  bool HasBuffer() const { return mStorage != nullptr; }
  bool IsCallersBuffer() const { return mCallersBuffer; }
  // Copies length bytes from source to buffer() + offset when the range lies
  // within bytes(); otherwise nothing.
  void Write(SInt32 offset, SInt32 length, const unsigned char* source);
  // Moves the bounds.
  void offset(double dx, double dy);

  // The opacity map, rounded up to a multiple of 16; null without one.
  unsigned char* opacityMap() const;
  const unsigned char* constOpacityMap() const { return opacityMap(); }
  UInt32 getOpacityMapSize() const { return mOpacityMapSize; }
  SInt32 getOpacityMapRowbytes() const { return mOpacityMapRowBytes; }
  // Makes the map when there is none (255 when opaque, else 0) and answers
  // it; an existing map is answered unchanged.
  unsigned char* makeOpacityMap(bool opaque);
  void clearOpacityMap();
  // Nothing when source has no map; different bounds throw CLoggingException
  // "copyOpacityMap" / "bounds of tiles different!"; otherwise this tile's
  // map is made when needed and each row of source's map copied into it.
  void copyOpacityMap(const CTile& source);
  // Indexed tiles only: opacity 0 where the pixel equals index, else 255.
  void CreateAlphaChannelFromPalette(unsigned char index);

  // Blends the pixels towards white (255) by the opacity map, in place.
  void BlendWhites() const;
  // Fills the tile with a chequerboard of two RGB colours, squares of 4 or 8.
  void SetCheckerPattern(unsigned char r1, unsigned char g1, unsigned char b1, unsigned char r2,
                         unsigned char g2, unsigned char b2, UInt32 squareSize);

  // The record: 'CPX1', the palette, 'TBOK', data length, pixel bytes,
  // 'TOpK', map size, map row bytes (when the size is above 0), map bytes.
  // Reading never puts more bytes into the pixel buffer or the map than the
  // tile's own description allots them: a description that is inconsistent
  // or whose strides do not fit its buffer, a data block whose length is not
  // the tile's bytes(), and a map block larger than the tile's map or of
  // other row bytes are skipped whole and then reported by CLoggingException
  // "read", leaving the stream just past the tile's record.  A wrong block
  // tag throws CLoggingException "read" at once (nothing after it can be
  // trusted).
  void read(LStream& in) override;
  void write(LStream& out) const override;

  // Layout conversions (CTileConversions.cpp).
  // Makes an interleaved 8- or 16-bit tile planar in place.
  void ConvertToPlanar();
  // A new 8-bit interleaved copy of source with the channels of the mask.
  static std::unique_ptr<CTile> ConvertTileTo8BitInterleaved(const CTile* source, SInt32 channelMask,
                                                              bool unused);
  // A new interleaved CMYK tile from a planar one (inks complemented when
  // flip is true).
  static std::unique_ptr<CTile> ConvertCMYKPlanarTileToInterleaved(const CTile* source,
                                                                    SInt32 channelMask, bool flip);
  // Copies the pixels of the overlap of the two tiles' bounds.
  static void CopySubSetTile(const CTile* source, CTile* destination);
  // Flips the top bit of the a and b samples of a Lab tile.
  static void PhaseshiftLabTile(CTile* tile);
  // An empty CMYK tile shaped like a Lab tile (pixels not set).
  static std::unique_ptr<CTile> ConvertLabTileToCMYK(CTile* source, SInt32 unused);
  // Reduces the tile's resolution in place.
  virtual void reformat(const SPixelInfo& target, SInt32 imageWidth, SInt32 imageHeight);

private:
  // The map's row bytes and size (before the 15 spare bytes) for this
  // tile's description.
  void OpacityMapGeometry(SInt32& rowBytes, SInt64& size) const;
  void FreeOpacityMap();
  // The bytes that the description's strides reach from the buffer start.
  SInt64 StrideExtent() const;
  // Whether the strides of the description address only bytes inside a
  // buffer of bytes().
  bool StridesFitBuffer() const;

  unsigned char* mStorage;
  unsigned char* mOpacityMapStorage;
  UInt32 mOpacityMapSize;
  SInt32 mOpacityMapRowBytes;
  void* mStorageBlock;
  bool mCallersBuffer;
};

// Copies a planar buffer into a tile: one block when the strides are the
// tile's, else rowLength bytes per row and plane.
void copyTbuffer(const unsigned char* source, UInt32 rowLength, UInt32 rows, UInt32 sourceRowBytes,
                 UInt32 sourcePlaneBytes, CTile* tile);
