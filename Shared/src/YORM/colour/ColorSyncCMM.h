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

  // The older entry points, which describe the buffers by pixel size and
  // image mode instead of parameter blocks.  Each answers the match's error
  // (0 on success); an unsupported mode or pixel size throws.
  //
  // Interleaved pixels matched as they lie; a CMYK destination is inverted
  // afterwards into the engine's convention (255 for no ink).
  CMError convertInterleaved(const unsigned char* src, unsigned char* dst, SInt32 width, SInt32 height,
                             SInt32 srcRowBytes, SInt32 dstRowBytes, SInt32 srcPixelSize, SInt32 dstPixelSize,
                             PixelMode srcMode, PixelMode dstMode) const;
  // The same for RGB and CMYK sources, matched through the remote match
  // procedure and without the inversion.
  CMError convertInterleavedMP(const unsigned char* src, unsigned char* dst, SInt32 width, SInt32 height,
                               SInt32 srcRowBytes, SInt32 dstRowBytes, SInt32 srcPixelSize, SInt32 dstPixelSize,
                               PixelMode srcMode, PixelMode dstMode) const;
  // Planes (8 bits per sample, or 16 for 48-bit pixels) interleaved into a
  // temporary bitmap (inverted when bit 0 of `flags` is set), matched, and
  // split into the destination's planes (inverted for a CMYK destination).
  virtual CMError convertPlanar(const unsigned char* src, unsigned char* dst, SInt32 width, SInt32 height,
                                SInt32 srcRowBytes, SInt32 srcPlaneBytes, SInt32 dstRowBytes, SInt32 dstPlaneBytes,
                                SInt32 srcPixelSize, SInt32 dstPixelSize, PixelMode srcMode, PixelMode dstMode,
                                UInt32 flags) const;
  // Does nothing.
  virtual CMError convertPlanarMP(const unsigned char*, unsigned char*, SInt32, SInt32, SInt32, SInt32, SInt32,
                                  SInt32, SInt32, SInt32, PixelMode, PixelMode, UInt32) const {
    return noErr;
  }

private:
  CMError CreateColorWorld();
  void DecideProcs() { mPostProcess = convertPixelFormat; }
  CMError OpenFromBytes(const void* bytes, SInt32 size, CMProfileRef* profile);

  PixelFormatProc mPostProcess = nullptr;
  CMWorldRef mWorld = nullptr;
  CMProfileRef mSrcProfile = nullptr;
  CMProfileRef mDstProfile = nullptr;
};

// The records of the remote procedures.  A match: the two bitmaps, the
// world and the match's answer.  A world: its error (0 on entry), the colour
// space whose default profile is one side (the system profile is the other)
// and the world made (null on entry).
struct ColorSyncMatchRecord {
  CMBitmap src;
  CMBitmap dst;
  CMWorldRef world;
  CMError result;
};
struct ColorSyncWorldRecord {
  CMError error;
  OSType space;
  CMWorldRef world;
};
// Remote procedures: each answers 0 (null) and leaves its outcome in the
// record.  The match runs CWMatchBitmap; the world procedures make a world
// from the space's default profile to the system profile (Src2System) or
// back (System2Src), and do nothing without ColorSync 2.6.1.  Without a
// matching engine a world procedure fails at once, opening no profile.
void* CWMatchBitmapRemoteProcedure(void* record);
void* CreateColorSyncWorldRemoteProcedureSrc2System(void* record);
void* CreateColorSyncWorldRemoteProcedureSystem2Src(void* record);
// Runs a remote procedure: on the main task through MPRemoteCall on a
// system before Mac OS X ('sysv' at most 0x0FFF) whose multiprocessing is
// initialised, else directly.
void RunColorSyncRemoteProcedure(void* (*procedure)(void*), void* record);

// Process-wide worlds (null until made; a failed attempt is repeated).
extern CMWorldRef gCMYKRGBWorld;
extern CMWorldRef gRGBCMYKWorld;
extern CMWorldRef gLabRGBWorld;
extern CMWorldRef gRGBLabWorld;
void BoinkCMYKRGBColorSyncWorld();
void BoinkRGBCMYKColorSyncWorld();
void BoinkLabRGBColorSyncWorld();
void BoinkRGBLabColorSyncWorld();
