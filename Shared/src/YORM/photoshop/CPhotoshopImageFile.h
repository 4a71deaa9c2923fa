// A Photoshop document ('8BPS', version 1) as a layered image file: its
// header, colour mode data (palette or duotone record), image resources,
// layer and mask section with its global blocks, and the composite image
// data (raw or PackBits planes), served as lines, tiles, alpha tiles and
// whole channels for the image engine.
#pragma once

#include <memory>
#include <vector>

#include "photoshop/CLayeredImageFile.h"
#include "toolbox/QDPictures.h"

class CEncapsulatedPixelEngine;
class DuotoneInfo;

// The global layer mask record: overlay ink (colour space and four
// components), opacity, kind and one more byte; 14 bytes.
struct globalLayerMaskInfo {
  SInt16 colourSpace = 0;
  UInt16 components[4] = {0, 0, 0, 0};
  SInt16 opacity = 0;
  unsigned char kind = 0;
  unsigned char filler = 0;
  void read(LStream& in);
  void write(LStream& out) const;
};

// Engine pixel mode of a Photoshop colour mode (0 to 11), -1 for others.
SInt32 PhotoshopModeToPixelMode(SInt32 psMode);

class CPhotoshopImageFile : public CLayeredImageFile {
public:
  explicit CPhotoshopImageFile(const CFileSpec& spec);
  // A reader over `stream`, which stands at the start of the document; the
  // header is read at once.
  explicit CPhotoshopImageFile(LStream& stream);
  ~CPhotoshopImageFile() override;

  // A file whose first bytes are not '8BPS' is read in the Photoshop 2.0
  // form when its resource fork holds '8BIM' resource 1000; otherwise
  // CLoggingException "ReadHeader" / "This is not a Photoshop file".
  void ReadHeader(SPixelInfo& info) override;
  // The Photoshop 2.0 form (the resource fork open and current): channels,
  // rows, columns, depth and mode from resource 1000, the raw planes from
  // the data fork's first byte.  Without resource 1000:
  // CLoggingException "ReadPhoto2Header" / "This is not a true PhotoShop
  // 2.0 file".
  void ReadPhoto2Header(SPixelInfo& info);

  // A new handle (the caller owns it) holding the bytes of the image
  // resources section; empty when the document has none.
  Handle GetAllResources() const;

  // The document's preview picture, else a picture of its thumbnail
  // resource (1036, else 1033); null when it has neither.  The caller owns
  // it.
  PicHandle GetThumbnail() const;
  // A thumbnail engine of about width x height from the preview picture,
  // else from the thumbnail resource; a thumbnail result code.
  SInt32 GetThumbnail(SInt32 width, SInt32 height, CEncapsulatedPixelEngine** out) const;
  void ReadMiscInfo(SInt32 M, SInt32 N, SInt32 layerCount);
  void ReadGlobalMaskData();

  bool CompositeIsPresent() const override;
  SInt32 GetCompositeOffset() const { return mCompositeOffset; }
  SInt32 GetCompositeCompression() const { return mCompositeCompression; }
  SInt32 GetResourcesLength() const { return mResourcesLength; }
  SInt32 GetResourcesOffset() const { return mResourcesOffset; }
  const globalLayerMaskInfo& GetGlobalMask() const { return mGlobalMask; }
  // The duotone record made from the colour mode data, handed over.
  DuotoneInfo* ReleaseDuotoneInformation() override;

  // The row offset table of a PackBits composite (made on first use).
  void LoadCompositeOffsetTable() const;
  const std::vector<SInt64>* GetCompositeOffsetTable() const;

  // ---- Pixels ----
  using CImageStream::GetTile;
  using CImageStream::GetTileCount;
  void GetTile(CTile* tile) const override;
  SInt32 GetTileCount() const override;
  void ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) const override;
  void ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                 SInt32 lastPlane) const override;
  void WriteHeader() override;
  void WriteTrailer() override {}
  void WriteLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) override;
  void WriteLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                  SInt32 lastPlane) override;
  bool GetCurrentLayerChannelData(LStream& out, SInt32 width, SInt32 height, SInt32 rowBytes, SInt32 channel,
                                  ProgressRate& progress) const override;
  // Alpha channel `alpha` (0: the first after the colour channels, the matte
  // left out) over `rect`, resampled by the scaling factor.
  void ReadAlphaRect(SInt32 alpha, unsigned char* buffer, const CRect& rect, SInt32 rowBytes) const;
  CTile* GetAlphaTile(SInt32 index) const override;

  // Stored plane of an engine plane (the matte skipped).
  SInt32 StoredPlane(SInt32 plane) const;
  // Planes stored in the composite, the matte included.
  SInt32 StoredPlanes() const;
  // Decodes stored row `row` of stored plane `plane` into `out` (source
  // row bytes of it); PackBits rows are bounded by the row.
  void ReadCompositeRow(SInt32 plane, SInt32 row, unsigned char* out) const;
  SInt32 SourceRowBytes() const { return mSourceRowBytes; }

private:
  void ReadFromStream();
  // The pixel description's last steps, shared by both header forms.
  void FinishHeader(SPixelInfo& info, SInt32 rows, SInt32 columns);

  SInt32 mCompositeOffset = 0;
  mutable SInt32 mCompositeRowCount = 0;
  mutable std::unique_ptr<std::vector<SInt64>> mCompositeRowOffsets;
  SInt32 mCompositeCompression = -1;
  globalLayerMaskInfo mGlobalMask;
  SInt32 mResourcesLength = 0;
  SInt32 mResourcesOffset = 0;
  SInt32 mSourceRowBytes = 0;
  SInt32 mRows = 0;
  SInt32 mColumns = 0;
  SInt32 mDepth = 8;
  std::unique_ptr<DuotoneInfo> mDuotone;
  bool mMatteStored = false;  // the matte is a stored plane of the composite
  mutable std::vector<unsigned char> mPacked;
};
