// A picture written as a resource: the framework writes it as a picture
// file into a scratch file of its own, and the trailer copies the picture
// (without the file's 512-byte preamble) into a resource of a resource file.
#pragma once

#include "imagefiles/CPictFile.h"

class CPictResourceFile : public CPictFile {
public:
  // The picture becomes resource `id` of `type` ('PICT' for a picture) in
  // the resource file chosen with SetResourceFile, or, without one (-1),
  // the current resource file at the time it is stored.
  CPictResourceFile(SInt16 id, UInt32 type);
  // Removes the scratch file; failures are ignored.
  ~CPictResourceFile() override;

  void SetResourceID(SInt16 id) { mResourceID = id; }
  void SetResourceType(UInt32 type) { mResourceType = type; }
  void SetResourceFile(SInt16 refNum) { mResFile = refNum; }
  SInt16 GetResourceFile() const { return mResFile; }

  // Not available for resources: CException "CPictResourceFile::Create
  // currently unimplemented" (-1).  Pictures are made with
  // Create(const CPixelEngine&).
  using CPictFile::Create;
  void Create(double resolution, PixelMode mode, SInt32 width, SInt32 height, SInt32 flags);

  // Finishes the picture and stores it as the resource (once per picture
  // written).  Every failure is CException "CPictResourceFile::WriteTrailer"
  // (-20), after the half-made resource has been removed; the cause goes to
  // the system log: "Resource is too large to save" (-25360), "Could not
  // add resource. Error #", "Scratch file length too small to hold real
  // PICT", "Could not set the size of the PICT resource to %d bytes",
  // "Insufficient disk space to write preview. (%d bytes needed)".
  void WriteTrailer() override;
  // Stores a picture written but not yet stored, closes and removes the
  // scratch file.
  void Close() override;

  // The largest picture a resource takes.
  static constexpr SInt32 kMaxPictureBytes = 16776880;

private:
  void StoreResource();
  void RemoveScratch();

  SInt16 mResFile = -1;
  SInt16 mResourceID;
  UInt32 mResourceType;
  bool mStored = false;
  bool mScratchGone = false;
};
