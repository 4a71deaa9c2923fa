// Resource Manager stand-in.
//
// Resource files are in the classic resource-file format
// (toolbox/ResourceFormat.h), held in a file's resource fork (which the File
// Manager keeps in the file's AppleDouble companion, toolbox/Files.h) or in
// its data fork: this system's own resource files (the bundle's, the
// databases) keep their map in the data fork.  Opening a file's resource
// file (FSpOpenResFile, HOpenResFile, FSOpenResourceFile with the resource
// fork's name) opens its resource fork when that holds anything, and its
// data fork otherwise; FSOpenResourceFile with the data fork's (empty) name
// opens the data fork.  So a file whose data fork holds other data (an
// image) and which has no resource fork answers as its data fork does:
// mapReadErr.  A resource file's reference number is the File Manager
// reference number of the open fork, so the file service can tell which
// file it is (PBGetFCBInfoSync).  The whole file is read and checked when it
// is opened; a file that does not hold together is refused with mapReadErr
// (eofErr when it is shorter than a header) and nothing of it is used.
//
// The resource chain: every file opened goes on top of the chain and becomes
// the current resource file; below all of them lies the system resource map
// (reference number 0), which lives in memory only.  The calls without a 1
// (GetResource, CountResources, GetIndType ...) search the current file and
// every file below it; the calls with a 1 search the current file alone.
//
// Resources are Memory Manager handles marked with the resource bit; a
// resource is the same handle on every Get until it is released, detached
// or its file is closed.  With SetResLoad(false) a Get answers a handle that
// is not loaded (its master pointer is null) unless it was loaded already.
// A resource with the purgeable attribute gets a purgeable handle; Get loads
// a purged one again.
//
// Changes: AddResource, ChangedResource, RemoveResource, SetResInfo and
// SetResAttrs change the map in memory; WriteResource takes a changed
// resource's bytes into the map; UpdateResFile and CloseResFile write the
// whole file again (data and map) when anything changed.  A file opened
// without write permission, or whose map carries the read-only attribute,
// refuses every change with wrPermErr.  A changed resource is kept from
// being purged until it is written, and ReleaseResource and DetachResource
// refuse it (resAttrErr) so that a change cannot be lost unnoticed.
//
// ResError answers the result of the last call.  One thread uses the
// stand-in.
#pragma once

#include "toolbox/Files.h"
#include "toolbox/MacTypes.h"
#include "toolbox/Memory.h"

typedef SInt16 ResID;
typedef SInt16 ResAttributes;
typedef SInt16 ResFileAttributes;
typedef SInt16 ResourceCount;
typedef SInt16 ResourceIndex;
typedef SInt16 ResFileRefNum;
typedef UInt32 UniCharCount;

// Result codes.
constexpr OSErr CantDecompress = -186;  // compressed resource data, no decompressor
constexpr OSErr resNotFound = -192;     // resource not found
constexpr OSErr resFNotFound = -193;    // resource file not found (not open)
constexpr OSErr addResFailed = -194;    // AddResource failed
constexpr OSErr rmvResFailed = -196;    // RemoveResource failed
constexpr OSErr resAttrErr = -198;      // attributes forbid the operation
constexpr OSErr mapReadErr = -199;      // the map does not hold together

// Resource attributes.
enum : ResAttributes {
  resSysRef = 128,     // reserved
  resSysHeap = 64,     // kept in the system heap (no effect here)
  resPurgeable = 32,
  resLocked = 16,
  resProtected = 8,    // cannot be changed or removed
  resPreload = 4,      // loaded when the file is opened
  resChanged = 2,      // changed since it was last written (memory only)
  resCompressed = 1,   // data compressed (not supported: CantDecompress)
};

// Resource file attributes (of the map).
enum : ResFileAttributes {
  mapReadOnly = 128,
  mapCompact = 64,
  mapChanged = 32,
};

constexpr ResFileRefNum kResFileNotOpened = -1;
constexpr ResFileRefNum kSystemResFile = 0;

// The current resource file; UseResFile(0) makes the system map current.
ResFileRefNum CurResFile();
void UseResFile(ResFileRefNum refNum);
// The reference number of the file that holds a resource, or -1.
ResFileRefNum HomeResFile(Handle theResource);

// Opening.  A file that is already open (the same fork) answers its
// reference number and stays where it is in the chain (it is not made
// current).  A file opened anew goes on top of the chain and becomes
// current.  forkName may name the data fork (empty) or the resource fork
// ("RESOURCE_FORK"), see above.
OSErr FSOpenResourceFile(const FSRef* ref, UniCharCount forkNameLength, const UniChar* forkName,
                         SInt8 permissions, ResFileRefNum* refNum);
ResFileRefNum FSpOpenResFile(const FSSpec* spec, SInt8 permission);
ResFileRefNum HOpenResFile(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName,
                           SInt8 permission);

// Creating.  A missing file is created holding an empty resource file in
// its data fork.  An existing file is given an empty resource fork (its
// data, if any, never overwritten); one that has a resource file already,
// in either fork, answers dupFNErr.  FSCreateResourceFile with the data
// fork's name makes the map in the data fork only: a missing or empty file
// gets it, a file with contents answers dupFNErr.  The Finder type and
// creator are set for a file created here.
OSErr FSCreateResourceFile(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name,
                           FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo,
                           UniCharCount forkNameLength, const UniChar* forkName, FSRef* newRef,
                           FSSpec* newSpec);
void FSpCreateResFile(const FSSpec* spec, OSType creator, OSType fileType, ScriptCode scriptTag);
void HCreateResFile(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName);

// Writes the file when it changed, disposes of its loaded resources and
// closes it.  The system map (0) is never closed.
void CloseResFile(ResFileRefNum refNum);
// Writes the file when anything changed since it was last written.
void UpdateResFile(ResFileRefNum refNum);

void SetResLoad(Boolean load);

// Types and resources by index (from 1).
ResourceCount Count1Types();
void Get1IndType(ResType* theType, ResourceIndex index);
ResourceCount CountTypes();
void GetIndType(ResType* theType, ResourceIndex index);
ResourceCount Count1Resources(ResType theType);
ResourceCount CountResources(ResType theType);
Handle Get1IndResource(ResType theType, ResourceIndex index);
Handle GetIndResource(ResType theType, ResourceIndex index);

// Resources by id and by name (names compare without regard to the case of
// ASCII letters).
Handle Get1Resource(ResType theType, ResID theID);
Handle GetResource(ResType theType, ResID theID);
Handle Get1NamedResource(ResType theType, ConstStr255Param name);
Handle GetNamedResource(ResType theType, ConstStr255Param name);
void LoadResource(Handle theResource);

// Information.  Any output of GetResInfo may be null.  SetResInfo with a
// null name keeps the name; an empty name removes it.
void GetResInfo(Handle theResource, ResID* theID, ResType* theType, Str255 name);
void SetResInfo(Handle theResource, ResID theID, ConstStr255Param name);
ResAttributes GetResAttrs(Handle theResource);
void SetResAttrs(Handle theResource, ResAttributes attrs);
// Size of the resource's data in the file (for one not yet written, the
// size of its handle), or -1.
SInt32 GetResourceSizeOnDisk(Handle theResource);
// The handle's size when the resource is loaded, else its size on disk.
SInt32 GetMaxResourceSize(Handle theResource);

// Releasing and changing.
void ReleaseResource(Handle theResource);
void DetachResource(Handle theResource);
// Adds a handle (not already a resource) to the current file with the
// resChanged attribute; a null or empty name gives a resource without one.
void AddResource(Handle theData, ResType theType, ResID theID, ConstStr255Param name);
void ChangedResource(Handle theResource);
void WriteResource(Handle theResource);
// Takes the resource out of its file; the handle stays the caller's.
void RemoveResource(Handle theResource);
// An id from 128 to 32767 that no resource of the type uses in the current
// file; successive calls offer different ids.  0 with addResFailed when
// every one of them is taken.
ResID Unique1ID(ResType theType);

OSErr ResError();

// Entry `index` (from 1) of the 'STR#' resource `strListID` of the chain;
// an empty string when the list or the entry is missing.
void GetIndString(Str255 theString, SInt16 strListID, SInt16 index);
