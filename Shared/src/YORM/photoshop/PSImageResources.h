// Photoshop image resources: the list of '8BIM' blocks in which Photoshop
// keeps document settings, read into a file's resource store, and the
// getters that interpret single resources for the image engine's import.
//
// A block is: signature (4 bytes, not checked), id (16 bits), a Pascal name
// padded so that length byte and name have an even length, a 32-bit size
// and the data padded to an even length; all numbers big-endian.
#pragma once

#include <string>

#include "foundation/CUniString.h"
#include "pixels/PixelMode.h"
#include "toolbox/MacTypes.h"

class CColorInfo;
class CImageFile;
class CPath;
class LStream;
class GuideInfoObj;
class Slice;

namespace ps {

// Where resources are stored and found: a file's resource store.
class IResourceStore {
public:
  virtual ~IResourceStore() = default;
  virtual bool ResourceExists(SInt16 id) const = 0;
  // Takes over `data` (from mem::alloc).
  virtual void NewResource(SInt16 id, const std::string& name, SInt32 size, char* data) = 0;
  // A mem::alloc copy the caller frees; null and 0 when absent.
  virtual char* GetResource(UInt32 id, SInt32& length) const = 0;
  virtual bool GetResourceName(SInt16 id, std::string& name) const = 0;
  // The number of stored ids 2000 to 2998.
  virtual SInt32 GetPathResourceCount() const = 0;
};

// The store of an image file.
class ImageFileResources : public IResourceStore {
public:
  explicit ImageFileResources(CImageFile& file) : mFile(file) {}
  bool ResourceExists(SInt16 id) const override;
  void NewResource(SInt16 id, const std::string& name, SInt32 size, char* data) override;
  char* GetResource(UInt32 id, SInt32& length) const override;
  bool GetResourceName(SInt16 id, std::string& name) const override;
  SInt32 GetPathResourceCount() const override;

private:
  CImageFile& mFile;
};

// Parses one block at the stream's position (big-endian) into the store
// and answers the bytes it occupies.  A block of size 0 (or less) is not
// stored; a block whose id is already stored is dropped (the first one
// stays); a block whose data cannot be read or stored is passed over.
SInt32 ReadNextResource(LStream& stream, IResourceStore& store);

// Parses the list of `length` bytes at `offset` of the stream into the
// store; the stream's marker is restored.  Fewer than 8 bytes left in a list
// not used up fail with CException "ReadResources:Bad resource length
// reading PS resource tag"; the blocks read before stay stored.  A length of
// 0 or less reads the '8BIM' resources of the current resource file.
void ReadResources(LStream& stream, UInt32 offset, SInt32 length, IResourceStore& store);

// What the getters need to know of the file beside its resources.
struct ResourceContext {
  SInt32 primaryChannels = 0;
  bool matteNamed = false;  // the first alpha channel holds the composite's transparency
  PixelMode mode = kImageModeRGBColor;
  bool whiteIsZero = false;
  SInt32 multitoneTones = 0;
  SInt32 width = 0;
  SInt32 height = 0;
  double scaling = 1.0;
};

// Display units of width and height (Photoshop's codes 1 to 5; 0 none).
typedef SInt16 TUnitOfMeasurement;

// The getters over one store; absent resources give the defaults.
class ResourceGetters {
public:
  ResourceGetters(const IResourceStore& store, const ResourceContext& context) : mStore(store), mContext(context) {}

  double GetResolution() const;
  void GetWidthHeightMeasurementUnits(TUnitOfMeasurement& width, TUnitOfMeasurement& height) const;
  SInt32 GetGlobalAngle() const;
  SInt32 GetGlobalAltitude() const;
  SInt32 GetColorSamplerCount() const;
  void GetWorkflowURL(std::wstring& url) const;
  bool GetCaption(std::string& caption) const;
  // 1 when the background colour resource was read into the colour; 0,
  // the colour unchanged, when there is none or its colour space is not
  // one the system knows.
  SInt32 GetBackgroundColor(CColorInfo& colour) const;
  SInt32 GetSizeOfICCProfile() const;
  bool GetICCProfile(unsigned char** data, SInt32& size) const;
  SInt32 GetSliceCount() const;
  void GetSliceResName(std::wstring& name) const;
  bool GetSliceByIndex(Slice& slice, SInt32 index) const;
  GuideInfoObj* GetGridAndGuidesInfo() const;
  SInt32 GetTotalClippingPathCount() const;
  // 0 (also after memory had to be purged for it); the name is empty when
  // the resource is absent.
  SInt32 GetClippingPathName(SInt32 index, std::string& name) const;
  CPath* ReleaseClippingPath(SInt32 index) const;
  CPath* GetWorkingPath() const;
  void GetNameOfCurrentClippingPath(std::string& name) const;
  void GetChannelName(SInt32 index, std::string& name) const;
  void GetChannelUnicodeName(SInt32 index, CUniString& name) const;
  bool GetChannelDisplayColour(SInt32 index, CColorInfo& colour, double& opacity) const;

private:
  // The name of a primary channel; false when the mode names none.
  bool PrimaryName(SInt32 index, std::string& name) const;
  SInt32 AlphaIndex(SInt32 index) const;
  CPath* ReadPath(UInt32 id) const;

  const IResourceStore& mStore;
  ResourceContext mContext;
};

}  // namespace ps
