// JPEG files as image files: a pixel engine whose rows are decoded on demand
// through the JPEG codec bridge, or a file that any grey, RGB or CMYK pixel
// engine is written into at a quality from 0 to 1, with the image's
// resolution as a Photoshop resolution resource (APP13) and, when profiles
// are embedded, the colour transform's ICC profile (APP2 chunks).
#pragma once

#include <memory>
#include <string>

#include "imagefiles/CImageFile.h"

class IJPEGInterface;
class LDataStream;

class CJPEGImageFile : public CImageFile {
public:
  using CPixelEngine::GetTile;
  using CImageStream::ReadLines;
  using CImageStream::WriteLines;

  CJPEGImageFile(const CFileSpec& spec, double quality);
  // JPEG data in the caller's buffer, which must outlive the file.
  CJPEGImageFile(unsigned char* data, SInt32 length, double quality);
  ~CJPEGImageFile() override;

  SInt32 GetClippingPathCount() const override { return 0; }
  double GetWriteQuality() const { return mWriteQuality; }

  void Open() override;
  // Takes the source's colour transform (its profile is what gets
  // embedded), then writes the file.
  void Create(const CPixelEngine& source) override;
  // Scans the header (size, components, JFIF resolution, embedded profile)
  // and starts decoding.  The profile of the APP2 chunks becomes the
  // image's colour transform.
  void ReadHeader(SPixelInfo& info) override;
  void WriteHeader() override;
  void WriteTrailer() override;
  // Rows are decoded in order, top to bottom; a band of whole rows only.
  void GetTile(CTile* tile) const override;
  void ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) const override;
  void ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                 SInt32 lastPlane) const override;
  void WriteLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) override;
  void WriteLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                  SInt32 lastPlane) override;

  // The APP13 block: "Photoshop 3.0", a zero byte and the resolution
  // resource (1005) of the image's resolution.
  void PreparePhotoShopResourceMarker(LStream& out) const;
  // The profile embedded in the file read (empty when none).
  const std::string& GetEmbeddedProfile() const { return mEmbeddedProfile; }

private:
  void ReleaseBridge();

  IJPEGInterface* mJPEGBridge;
  std::unique_ptr<LDataStream> mMemoryStream;
  std::string mEmbeddedProfile;
  double mWriteQuality;
};
