// The colour transform that converts pixels through a ColorSync colour
// world between a source profile (an embedded profile or the default
// profile of a colour space) and a destination profile (the system profile
// or the default profile of a second colour space).  Convert describes the
// caller's buffers as colour-world bitmaps and repacks through a temporary
// buffer wherever the world cannot read or write the caller's layout.
//
// The same unit keeps four process-wide colour worlds between the default
// CMYK or Lab profile and the system profile, made on first use for the
// single-colour and row conversions.
#pragma once

#include "colour/PixelPacking.h"
#include "pixels/ColorTransform.h"
#include "toolbox/ColorSync.h"

// ColorSync present ('cmta' bit 0) and at least version 2.6.1 ('cmtc').
bool ColorSyncPresent();
bool ColorSyncVersionOK();

class ColorSyncCMM : public ColorTransform {
public:
  // Default profile of `mode` to the system profile.  Throws when ColorSync
  // is too old, or no system or default profile is found.
  explicit ColorSyncCMM(PixelMode mode);
  // The source side of `t` (its profile bytes, or its colour space's
  // default profile) to the system profile.
  explicit ColorSyncCMM(const ColorTransform* t);
  // Embedded profile bytes to the system profile; never throws for
  // ColorSync failures (the transform is then not Valid, but still carries
  // its profile for embedding).
  ColorSyncCMM(const void* bytes, SInt32 size, PixelMode mode);
  ColorSyncCMM(PixelMode srcMode, const ColorTransform* srcT, PixelMode dstMode, const ColorTransform* dstT);
  // Default profile of one mode to the default profile of another.
  ColorSyncCMM(PixelMode srcMode, PixelMode dstMode);
  ~ColorSyncCMM() override;

  // Assignment leaves a ColorSync transform unchanged.
  ColorSyncCMM& operator=(const ColorTransform&) override { return *this; }
  bool Valid() const override { return mWorld != nullptr; }
  // Refused packings throw CLoggingException "Convert"; a failed match or a
  // missing world answers its error code and leaves the destination as it
  // was.  Blocks of different sizes convert their common part.
  SInt32 Convert(const ColorXFormParamBlock& srcInfo, ColorXFormParamBlock& dstInfo) const override;

  static CMError GetDefaultProfileByColorSpace(PixelMode mode, CMProfileRef* profile);

private:
  CMError CreateColorWorld();
  void DecideProcs() { mPostProcess = convertPixelFormat; }
  CMError OpenFromBytes(const void* bytes, SInt32 size, CMProfileRef* profile);

  PixelFormatProc mPostProcess = nullptr;
  CMWorldRef mWorld = nullptr;
  CMProfileRef mSrcProfile = nullptr;
  CMProfileRef mDstProfile = nullptr;
};

// Process-wide worlds (null until made; a failed attempt is repeated).
extern CMWorldRef gCMYKRGBWorld;
extern CMWorldRef gRGBCMYKWorld;
extern CMWorldRef gLabRGBWorld;
extern CMWorldRef gRGBLabWorld;
void BoinkCMYKRGBColorSyncWorld();
void BoinkRGBCMYKColorSyncWorld();
void BoinkLabRGBColorSyncWorld();
void BoinkRGBLabColorSyncWorld();
