// Raw memory blocks, Memory Manager handles, 'vers' version resources and
// the classic current printer driver.
#pragma once

#include "toolbox/Files.h"
#include "toolbox/MacTypes.h"
#include "toolbox/Menus.h"

// Memory blocks: an address and a byte count.
void BlockFill(void* address, UInt8 byte, SInt32 count);
void BlockClear(void* address, SInt32 count);
void BlockFlip(void* address, SInt32 count);
bool BlockCompare(const void* a, const void* b, SInt32 count);

void yorm_HandToXHand(Handle source, Handle destination);
OSErr yorm_HandToXHand(Handle source, Handle destination, SInt32 size);
OSErr SafeHandAndHand(Handle a, Handle b);
// Null counts as size 0.
bool EqualHandle(Handle a, Handle b);
bool IsResHandle(Handle h);
void SmartDisposeHandle(Handle h);
// Takes the menu out of the menu bar, disposes of it and clears the reference.
void RemoveMenu(MenuRef& menu);
SInt32 MemAvail(bool contiguous);
// The contents moved into temporary memory; the old handle when there is
// no room (the caller's handle then stays valid).
Handle MoveHandleToTempMemory(Handle h);

// A version: numeric version, country, short and long version strings.
struct NumVersion {
  UInt8 majorRev;
  UInt8 minorAndBugRev;  // minor in the high nibble
  UInt8 stage;
  UInt8 nonRelRev;
};
enum : UInt8 { developStage = 0x20, alphaStage = 0x40, betaStage = 0x60, finalStage = 0x80 };
struct VersRec {
  NumVersion numericVersion;
  SInt16 countryCode;
  Str255 shortVersion;
  Str255 reserved;  // the long version string
};

// Reads a packed 'vers' record: 6 header bytes (numeric version, country
// code big-endian), the short version string, the long version string.
// False when the bytes end before a part the record needs; missing long
// version bytes give an empty long version.
bool ParseVers(const UInt8* bytes, SInt32 size, VersRec* out);
OSErr GetVers(short id, VersRec* out);
OSErr SetVers(short id, const VersRec* in);
// "1.2.3b4", "2.0".
void GetVersionString(const VersRec* version, Str255 out);
OSErr GetCurrentPrinter(FSSpec* driver, Str255 name, VersRec* version, OSType* creator);
