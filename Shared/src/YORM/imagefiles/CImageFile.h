// Image files as pixel engines.  CImageStream maps the engine's tiles onto
// whole rows of an image held in a byte stream and leaves the file layout to
// its subclasses (header, trailer, rows in an interleaved and a planar
// form).  CImageFile binds an image stream either to a file of its own or to
// a caller's stream, writes a whole file from any pixel engine (Create), and
// keeps the Photoshop image resources that readers find and writers emit.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "foundation/CFileSpec.h"
#include "foundation/LFileStream.h"
#include "foundation/LStream.h"
#include "pixels/CPixelEngine.h"
#include "toolbox/Files.h"
#include "toolbox/MacTypes.h"
#include "toolbox/QDPictures.h"

// One stored Photoshop image resource: id, name and an owned data buffer
// (from mem::alloc).
class CEncapsulatedPixelEngine;

class CPShopResourceObj {
public:
  CPShopResourceObj(SInt16 id, const std::string& name, char* data, SInt32 size);
  ~CPShopResourceObj();
  CPShopResourceObj(const CPShopResourceObj&) = delete;
  CPShopResourceObj& operator=(const CPShopResourceObj&) = delete;

  SInt16 GetID() const { return mID; }
  const std::string& GetName() const { return mName; }
  const char* GetData() const { return mData; }
  SInt32 GetSize() const { return mSize; }
  // Hands the data buffer to the caller; the object keeps no data.
  char* release();

private:
  SInt16 mID;
  std::string mName;
  char* mData;
  SInt32 mSize;
};

class CImageStream : public CPixelEngine {
public:
  using CPixelEngine::GetTile;
  using CPixelEngine::GetTileCount;

  explicit CImageStream(LStream* stream);
  ~CImageStream() override;

  bool GetEmbedProfiles() const { return mEmbedProfiles; }
  void SetEmbedProfiles(bool on) { mEmbedProfiles = on; }

  // Tiles are bands of whole rows: the minimum tile width is the image width.
  SInt32 GetTileCount() const override;
  SInt32 GetTileCount(SInt32 mask) const override;
  void GetTile(CTile* tile) const override;
  void SetTileContent(CTile& tile) override;

  // The file layout, supplied by each format.
  virtual void ReadHeader(SPixelInfo& info) = 0;
  virtual void WriteHeader() = 0;
  virtual void WriteTrailer() = 0;
  // Rows top <= y < bottom of the whole image width, row y at
  // buffer + (y - top) * rowBytes.
  virtual void ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) const = 0;
  virtual void ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                         SInt32 lastPlane) const = 0;
  virtual void WriteLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) = 0;
  virtual void WriteLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                          SInt32 lastPlane) = 0;

  // Gives a colour transform without profile bytes a default profile of
  // its colour space, so that the header writer can embed it.
  void EmbedICCProfile();

  // A private copy of size bytes at offset of the stream (the Exif block).
  void ReadPShopMetadata(LStream* stream, UInt32 offset, UInt32 size);
  const unsigned char* GetPShopMetadata() const { return mPShopMetadata; }
  UInt32 GetPShopMetadataSize() const { return mPShopMetadataSize; }

protected:
  LStream* mStream;
  bool mEmbedProfiles;
  unsigned char* mPShopMetadata;
  UInt32 mPShopMetadataSize;
};

class CImageFile : public CImageStream {
public:
  // No file and no stream.
  CImageFile();
  // A file of its own, opened by Open or made by Create.
  explicit CImageFile(const CFileSpec& spec);
  // The caller's stream (not owned).
  explicit CImageFile(LStream* stream);
  ~CImageFile() override;

  // Opens the file read-only (a stream-based file does no opening) and reads
  // the header.
  virtual void Open();
  // Writes a whole file from any pixel engine, its rows top to bottom
  // whatever order the source's tiles come in.  A failure part way through
  // is thrown after the partial file has been closed and deleted; so is a
  // cancel from the progress callback, as userCancelledException.
  virtual void Create(const CPixelEngine& source);
  // Whether SetTileContent works from the tile and the file alone (nothing
  // of the source, no callbacks), so that Create may write one band on a
  // thread of its own while it fetches the next.
  virtual bool WritesTilesAside() const { return false; }
  virtual void Close();
  virtual void Delete();
  virtual void SetPreferences(LStream& in);
  virtual void GetPreferences(LStream& out);

  // ---- The Photoshop image-resource map ----
  // Takes over data (from mem::alloc).  Ids 2000 to 2998 count as paths
  // whenever a resource of such an id is stored.
  void NewResource(SInt16 id, const std::string& name, SInt32 size, char* data, bool replace);
  bool ResourceExists(SInt16 id) const;
  SInt32 GetResourceSize(UInt32 id) const;
  // A mem::alloc copy the caller frees; null with length 0 when absent.
  char* GetResource(UInt32 id, SInt32& length) const;
  bool GetResourceName(SInt16 id, std::string& name) const;
  char* detachresource(UInt32 id);
  void ClearResources();
  SInt32 CalcSizeOfResources() const;
  void WritePSResources(LStream& out) const;
  static void AddPSResource(LStream& out, SInt16 id, const std::string& name, SInt32 size,
                            const char* data);
  // ---- Pictures kept beside the pixels in the file's resources ----
  // The file's preview picture (the caller owns it), or null.
  PicHandle GetPreview() const;
  // The preview picture drawn at width x height into a new engine (the
  // caller owns it); a thumbnail result code (see Thumbnails.h).  A file
  // without a preview answers 0 and a null engine.
  SInt32 GetThumbnail(SInt32 width, SInt32 height, CEncapsulatedPixelEngine** result) const;
  // A picture of width x height saying that no preview was supplied.
  static PicHandle BuildNoPreviewPicture(SInt32 width, SInt32 height);

  // Number of path resources stored so far (2000 to 2998).
  SInt32 GetPathResourceCount() const { return mClippingPathCount; }
  void GetFileSpec(CFileSpec& spec) const { spec = mFileSpec; }

  // Sets the file specification to a new temporary file in the temporary-items folder,
  // private to the user.  The file is created exclusively (mkstemp), empty,
  // so that no other process can take the name; the caller owns it and
  // removes it.
  static void CreateTempFile(CFileSpec& spec);

protected:
  std::unique_ptr<LFileStream> mFileStream;
  CFileSpec mFileSpec;
  bool mOwnsFile;
  std::map<SInt16, std::unique_ptr<CPShopResourceObj>> mResources;
  SInt32 mClippingPathCount;
};

// Gives the file specification a name that does not exist yet in its folder.
void GetUniqueFileName(FSSpec& spec);
