// The engine's document settings as Photoshop image resources: the small
// records only the writer uses, and one writer per resource.  Each writer
// hands its resource to a sink (IPSResourceTransport) under its id and, for
// export version 1, its name.  All numbers are big-endian.
#pragma once

#include <string>

#include "channels/SChannelCacheInfo.h"
#include "foundation/CRect.h"
#include "foundation/LStreamable.h"
#include "toolbox/MacTypes.h"

class ColorTransform;
class IPSResourceTransport;
class LStream;

// One halftone screen (18 bytes): frequency (16.16 fixed), frequency unit,
// angle (16.16 fixed, degrees), shape, a 32-bit and two 8-bit fields.
class halftoneScreen : public LStreamable {
public:
  // 53.0 lines at 45 degrees, shape 6.
  halftoneScreen();
  halftoneScreen(UInt32 frequency, UInt32 angle);
  ~halftoneScreen() override;
  void read(LStream& in) override;
  void write(LStream& out) const override;

  UInt32 mFrequency;
  SInt16 mFrequencyUnit;
  UInt32 mAngle;
  SInt16 mShape;
  SInt32 mMisc;
  UInt8 mAccurate;
  UInt8 mDefault;
};

// The screen of the colour halftone settings: 47.4 lines at 108.4 degrees
// by default.
class HalfToneInfo : public halftoneScreen {
public:
  HalfToneInfo();
  HalfToneInfo(UInt32 frequency, UInt32 angle) : halftoneScreen(frequency, angle) {}
};

// One transfer function (28 bytes): 13 curve points, then the override flag.
class transferFunction : public LStreamable {
public:
  transferFunction();
  ~transferFunction() override;
  // 0, eleven times -1, 1000; override off.
  void SetNullCurve();
  void read(LStream& in) override;
  void write(LStream& out) const override;

  SInt16 mCurve[13];
  SInt16 mOverride;
};

class TransferCurve : public transferFunction {};

// Eight print flag bytes, all 0.
class PSPrinterFlags : public LStreamable {
public:
  PSPrinterFlags();
  ~PSPrinterFlags() override;
  void read(LStream& in) override;
  void write(LStream& out) const override;

  UInt8 mFlags[8];
};

// The Japanese print flags (10 bytes): version 1, two bytes, bleed width
// and its scale (2).
class printerFlags : public LStreamable {
public:
  printerFlags();
  ~printerFlags() override;
  void read(LStream& in) override;
  void write(LStream& out) const override;

  SInt16 mVersion;
  UInt8 mCenterCropMarks;
  UInt8 mReserved;
  SInt32 mBleedWidth;
  SInt16 mBleedWidthScale;
};

// The option bits of the resource writer.
enum : UInt32 {
  kPSResourceGuides = 0x002,
  kPSResourceCopyright = 0x008,
  kPSResourceProfile = 0x010,
  kPSResourceSlices = 0x020,
  kPSResourceVersionInfo = 0x040,
  kPSResourceURLList = 0x080,
  kPSResourceSavedPaths = 0x100,
  kPSResourceWorkPath = 0x200,
  kPSResourceClippingPathName = 0x400
};

namespace psresources {

void WriteResolutionInfo(IPSResourceTransport& sink, UInt32 flags, TPhotoShopExportVersion version, double dpi,
                         SInt32 widthUnit, SInt32 heightUnit);
void WriteGlobalAngleInfo(IPSResourceTransport& sink, UInt32 flags, TPhotoShopExportVersion version, SInt32 angle);
void WriteGlobalAltitudeInfo(IPSResourceTransport& sink, UInt32 flags, TPhotoShopExportVersion version,
                             SInt32 altitude);
void WritePrintFlagsInfo(IPSResourceTransport& sink, UInt32 flags, TPhotoShopExportVersion version);
void WriteCopyrightFlag(IPSResourceTransport& sink, UInt32 flags, TPhotoShopExportVersion version);
void WriteJapanesePrintFlags(IPSResourceTransport& sink, UInt32 flags, TPhotoShopExportVersion version);
void WriteColorHalftoneSettings(IPSResourceTransport& sink, UInt32 flags, TPhotoShopExportVersion version);
void WriteColorTransferSettings(IPSResourceTransport& sink, UInt32 flags, TPhotoShopExportVersion version);
void WriteOutGridsAndGuides(IPSResourceTransport& sink, UInt32 flags, TPhotoShopExportVersion version);
void WriteURLList(IPSResourceTransport& sink, UInt32 flags, TPhotoShopExportVersion version);
void WriteSlices(IPSResourceTransport& sink, UInt32 flags, TPhotoShopExportVersion version, const CRect& bounds);
void WriteProfile(IPSResourceTransport& sink, UInt32 flags, TPhotoShopExportVersion version,
                  const ColorTransform* transform);
void WriteLayerIDGeneratorBase(IPSResourceTransport& sink, UInt32 flags, TPhotoShopExportVersion version,
                               SInt32 base);
void WriteVersionCompatibilityInfo(IPSResourceTransport& sink, UInt32 flags, TPhotoShopExportVersion version);

}  // namespace psresources
