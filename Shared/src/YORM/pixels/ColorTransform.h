// Colour transforms as the pixel engines see them.  A transform converts a
// buffer of pixels described by one parameter block into a buffer described
// by another, and carries the ICC profile of its source side so that engines
// and files can embed it.  The concrete transforms (colour-world and grey
// transforms) and their factories belong to colour management, which derives
// from ColorTransform and installs its factories here when it starts; until
// then MakeCMM answers transforms that carry a profile and convert nothing.
#pragma once

#include "foundation/TUnknown.h"
#include "pixels/PixelMode.h"
#include "toolbox/MacTypes.h"

// Layout and colour space of a buffer handed to a transform.
enum ColorXFormPacking : SInt32 {
  kUndefinedPacking = -1,
  kRGBPlanarPacking = 0,
  kRGB16PlanarPacking = 1,
  kCMYKPlanarPacking = 2,
  kCMYK16PlanarPacking = 3,
  kARGBInterleaved = 4,
  kRGBInterleaved = 5,
  kRGBInterleaved5 = 6,
  kRGBInterleaved16 = 7,
  kBGRInterleaved = 8,
  kCMYKInterleaved = 9,
  kCMYKInterleaved16 = 10,
  kLabPlanarPacking = 11,
  kPlanarPacking = 12
};

// One pixel buffer: channel k of pixel (x, y) lies at buffer + y * rowBytes
// + x * colBytes + k * planeBytes.
struct ColorXFormParamBlock {
  unsigned char* buffer = nullptr;
  SInt32 width = 0;
  SInt32 height = 0;
  SInt32 rowBytes = 0;
  SInt32 colBytes = 1;
  SInt32 planeBytes = 0;
  // Bit 31 for the first channel; a clear bit makes the channel read as absent.
  UInt32 channelMask = 0xFFFFFFFFu;
  ColorXFormPacking packing = kUndefinedPacking;
  // True when 0 means white (CMYK values as ink amounts, inverted grey).
  bool whiteIsZero = false;
};

class ColorTransform : public TUnknown<IUnknown> {
public:
  enum : UInt32 { kHasBToA0Tag = 0x1 };

  // No profile, both colour spaces 0.
  ColorTransform();
  // No profile, in colour space `mode`.
  explicit ColorTransform(PixelMode mode);
  // A copy of `size` profile bytes (mem::alloc; its failure is passed on).
  ColorTransform(const void* profile, SInt32 size, PixelMode mode);
  ColorTransform(const ColorTransform& other);
  virtual ColorTransform& operator=(const ColorTransform& other);
  ~ColorTransform() override;

  // Whether the transform can convert.
  virtual bool Valid() const = 0;
  // Converts srcInfo's pixels into dstInfo's buffer; answers 0 on success.
  virtual SInt32 Convert(const ColorXFormParamBlock& srcInfo, ColorXFormParamBlock& dstInfo) const = 0;
  // The grey response curve of a grey transform (count entries), or null.
  virtual const UInt16* GetGreyResponseCurve(SInt32& count) const;
  // Transforms always match to the system profile, so a monitor profile
  // handed in is not kept.
  static void SetMonitorProfile(const char*, SInt32) {}

  bool HasProfile() const { return mProfileSize > 0 && mProfile != nullptr; }
  const void* GetProfile() const { return mProfile; }
  SInt32 GetProfileSize() const { return mProfileSize; }
  PixelMode GetInColorSpace() const { return mInColorSpace; }
  PixelMode GetOutColorSpace() const { return mOutColorSpace; }
  void SetOutColorSpace(PixelMode mode) { mOutColorSpace = mode; }
  void SetHasBToATag() { mFlags |= kHasBToA0Tag; }
  UInt32 GetFlags() const { return mFlags; }

protected:
  void FreeProfile();
  void CopyProfile(const void* profile, SInt32 size);

  unsigned char* mProfile;
  UInt32 mFlags;
  SInt32 mProfileSize;
  PixelMode mInColorSpace;
  PixelMode mOutColorSpace;
};

// The transform that stands in while no colour management is installed: it
// carries its profile and colour space and converts nothing (Valid answers
// false, Convert answers -1 and leaves the destination alone).
class CProfileOnlyTransform : public ColorTransform {
public:
  using ColorTransform::ColorTransform;
  bool Valid() const override { return false; }
  SInt32 Convert(const ColorXFormParamBlock&, ColorXFormParamBlock&) const override { return -1; }
};

// The factories that colour management installs.
struct ColourManagementHooks {
  // A transform for an equivalent one (caller owns the reference).
  ColorTransform* (*copy)(const ColorTransform* from);
  // A transform from ICC profile bytes for a mode (caller owns the reference).
  ColorTransform* (*fromProfile)(const void* profile, SInt32 size, PixelMode mode);
};
// Installs the factories (copied); null puts the stand-in factories back.
void SetColourManagementHooks(const ColourManagementHooks* hooks);

// Shares `from`: one more reference of the same transform (null for null).
ColorTransform* MakeCMM(const ColorTransform* from);
// The transform for embedded profile bytes and a mode, shared through
// colour management's cache; without colour management a transform that
// only carries the profile (null for no bytes).
ColorTransform* MakeCMM(const void* profile, SInt32 size, PixelMode mode);
