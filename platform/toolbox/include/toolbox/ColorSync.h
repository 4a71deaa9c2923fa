// ColorSync stand-in: profile references over ICC profile bytes, default and
// system profiles from the system's profile folders, folder iteration,
// descriptions, flattening, and colour worlds that match bitmaps.  Matching
// itself is done by a matching engine that the application installs at
// start-up (CMInstallMatchingEngine): without one no world can be made.
#pragma once

#include "toolbox/CoreFoundation.h"
#include "toolbox/Files.h"
#include "toolbox/MacTypes.h"

typedef OSStatus CMError;

// Error codes of the platform.
enum : CMError {
  cmProfileError = -170,
  cmMethodError = -171,
  cmMethodNotFound = -175,
  cmProfileNotFound = -176,
  cmProfilesIdentical = -177,
  cmCantConcatenateError = -178,
  cmCantXYZ = -179,
  cmUnsupportedDataType = -181,
  cmElementTagNotFound = -4200,
  cmFatalProfileErr = -4203,
  cmInvalidProfile = -4204,
  cmInvalidProfileLocation = -4205,
  cmInvalidColorSpace = -4209,
  cmInvalidSrcMap = -4210,
  cmInvalidDstMap = -4211,
  cmRangeOverFlow = -4214
};

typedef struct OpaqueCMProfileRef* CMProfileRef;
typedef struct OpaqueCMWorldRef* CMWorldRef;

// Where a profile lies.
enum : SInt16 {
  cmNoProfileBase = 0,
  cmFileBasedProfile = 1,
  cmHandleBasedProfile = 2,
  cmPtrBasedProfile = 3,
  cmPathBasedProfile = 5,
  cmBufferBasedProfile = 6
};

struct CMFileLocation {
  FSSpec spec;
};
struct CMPtrLocation {
  Ptr p;  // the profile's bytes; its size is the header's first field
};
struct CMBufferLocation {
  void* buffer;
  UInt32 size;
};
struct CMPathLocation {
  char path[256];
};
union CMProfLoc {
  CMFileLocation fileLoc;
  CMPtrLocation ptrLoc;
  CMBufferLocation bufferLoc;
  CMPathLocation pathLoc;
};
struct CMProfileLocation {
  SInt16 locType;
  CMProfLoc u;
};

struct CMDateTime {
  UInt16 year, month, dayOfTheMonth, hours, minutes, seconds;
};
struct CMFixedXYZColor {
  Fixed X, Y, Z;
};

// The 128-byte profile header, field by field.
struct CM2Header {
  UInt32 size;
  OSType CMMType;
  UInt32 profileVersion;
  OSType profileClass;
  OSType dataColorSpace;
  OSType profileConnectionSpace;
  CMDateTime dateTime;
  OSType CS2profileSignature;
  OSType platform;
  UInt32 flags;
  OSType deviceManufacturer;
  UInt32 deviceModel;
  UInt32 deviceAttributes[2];
  UInt32 renderingIntent;
  CMFixedXYZColor white;
  OSType creator;
  char reserved[44];
};
union CMAppleProfileHeader {
  CM2Header cm2;
};

// A bitmap to match: `space` is a packing code (high byte) and a colour
// space code (low byte).
struct CMBitmap {
  char* image;
  SInt32 width;
  SInt32 height;
  SInt32 rowBytes;
  SInt32 pixelSize;
  UInt32 space;
  SInt32 user1;
  SInt32 user2;
};

// Bitmap spaces.  Lab samples: 8-bit L is L x 255 / 100 and a and b are
// offset by 128; 16-bit Lab is the ICC version 2 encoding (L 100 at 0xFF00,
// a and b of 0 at 0x8000), whose high byte is the 8-bit sample.
enum : UInt32 {
  cmRGB16Space = 0x0501,
  cmRGB24Space = 0x2101,
  cmRGB32Space = 0x0801,
  cmRGB48Space = 0x2901,
  cmCMYK32Space = 0x0802,
  cmCMYK64Space = 0x2A02,
  cmGray8Space = 0x280A,
  cmLab24Space = 0x2108,
  cmLab32Space = 0x0A08,
  cmLab48Space = 0x2908
};

// Folder iteration.
struct CMProfileIterateData {
  UInt32 dataVersion;
  CM2Header header;
  ScriptCode code;
  Str255 name;  // the file name, as a Pascal string
  CMProfileLocation location;
  const char* asciiName;  // the profile's description, as ASCII
};
typedef OSErr (*CMProfileIterateProcPtr)(CMProfileIterateData* data, void* refCon);
typedef CMProfileIterateProcPtr CMProfileIterateUPP;
CMProfileIterateUPP NewCMProfileIterateUPP(CMProfileIterateProcPtr proc);
void DisposeCMProfileIterateUPP(CMProfileIterateUPP upp);

// Flattening: the procedure gets open (2), write (4, with a size and data)
// and close (5) commands.
enum : SInt32 { cmOpenReadSpool = 1, cmOpenWriteSpool = 2, cmReadSpool = 3, cmWriteSpool = 4, cmCloseSpool = 5 };
typedef OSErr (*CMFlattenProcPtr)(SInt32 command, SInt32* size, void* data, void* refCon);
typedef CMFlattenProcPtr CMFlattenUPP;
CMFlattenUPP NewCMFlattenUPP(CMFlattenProcPtr proc);
void DisposeCMFlattenUPP(CMFlattenUPP upp);

typedef Boolean (*CMBitmapCallBackProcPtr)(SInt32 progress, void* refCon);
typedef CMBitmapCallBackProcPtr CMBitmapCallBackUPP;

CMError CMOpenProfile(CMProfileRef* prof, const CMProfileLocation* location);
CMError CMCloseProfile(CMProfileRef prof);
// Where the profile was opened from: a path-based location for a profile
// read from a file (its path, when it fits), else cmNoProfileBase.
CMError CMGetProfileLocation(CMProfileRef prof, CMProfileLocation* location);
CMError CMGetProfileHeader(CMProfileRef prof, CMAppleProfileHeader* header);
CMError CMGetDefaultProfileBySpace(OSType dataColorSpace, CMProfileRef* prof);
CMError CMGetSystemProfile(CMProfileRef* prof);
CMError CMCopyProfileDescriptionString(CMProfileRef prof, CFStringRef* str);
CMError CMIterateColorSyncFolder(CMProfileIterateUPP proc, UInt32* seed, UInt32* count, void* refCon);
CMError CMFlattenProfile(CMProfileRef prof, UInt32 flags, CMFlattenUPP proc, void* refCon,
                         Boolean* preferredCMMnotfound);
CMError NCWNewColorWorld(CMWorldRef* world, CMProfileRef src, CMProfileRef dst);
// A null destination matches the source in place.
CMError CWMatchBitmap(CMWorldRef world, CMBitmap* bitmap, CMBitmapCallBackUPP progress, void* refCon,
                      CMBitmap* matchedBitmap);
void CWDisposeColorWorld(CMWorldRef world);

// The matching engine's slot.  A world is made from the two profiles' bytes;
// the engine answers noErr and its own world, or an error and no world.
struct CMMatchingEngine {
  CMError (*newWorld)(const void* srcBytes, UInt32 srcSize, const void* dstBytes, UInt32 dstSize, void** world);
  void (*disposeWorld)(void* world);
  CMError (*matchBitmap)(void* world, const CMBitmap* src, const CMBitmap* dst);
};
// Installs `engine` (copied), or removes the one installed when null.
void CMInstallMatchingEngine(const CMMatchingEngine* engine);
bool CMHasMatchingEngine();
