// Launch Services stand-in: what it knows of an item (kind flags, Finder
// type and creator) from the File Manager.
//
// A folder is a package when its name ends in ".app", ".bundle",
// ".framework", ".plugin" or ".kext" (without regard to case).  A package's
// type and creator are the 8 bytes of its Contents/PkgInfo when it has one,
// otherwise 'APPL' (an application) or 'BNDL' and '????'.  A plain folder
// answers type and creator 0 (unknown); a file its Finder type and creator.
#pragma once

#include "toolbox/CoreFoundation.h"
#include "toolbox/Files.h"
#include "toolbox/MacTypes.h"

typedef OptionBits LSRequestedInfo;
enum : LSRequestedInfo {
  kLSRequestExtension = 0x00000001,        // not answered: extension stays null
  kLSRequestTypeCreator = 0x00000002,
  kLSRequestBasicFlagsOnly = 0x00000004,
  kLSRequestAppTypeFlags = 0x00000008,
  kLSRequestAllFlags = 0x00000010,
  kLSRequestIconAndKind = 0x00000020,      // not answered
  kLSRequestExtensionFlagsOnly = 0x00000040,
  kLSRequestAllInfo = 0xFFFFFFFFu,
};

typedef OptionBits LSItemInfoFlags;
enum : LSItemInfoFlags {
  kLSItemInfoIsPlainFile = 0x00000001,
  kLSItemInfoIsPackage = 0x00000002,
  kLSItemInfoIsApplication = 0x00000004,
  kLSItemInfoIsContainer = 0x00000008,
  kLSItemInfoIsAliasFile = 0x00000010,
  kLSItemInfoIsSymlink = 0x00000020,
  kLSItemInfoIsInvisible = 0x00000040,
  kLSItemInfoIsNativeApp = 0x00000080,
  kLSItemInfoIsVolume = 0x00001000,
};

enum : OSStatus {
  kLSUnknownErr = -10810,
  kLSApplicationNotFoundErr = -10814,
  kLSUnknownType = 0,
  kLSUnknownCreator = 0,
};

struct LSItemInfoRecord {
  LSItemInfoFlags flags;
  OSType filetype;
  OSType creator;
  CFStringRef extension;     // always null here
  CFStringRef iconFileName;  // always null here
  UInt32 kindID;
};

// Fills the parts of *outItemInfo asked for (flags for any of the flag
// requests, type and creator for kLSRequestTypeCreator); the rest is
// cleared.  Answers the File Manager's error for a reference that names
// nothing.
OSStatus LSCopyItemInfoForRef(const FSRef* inItemRef, LSRequestedInfo inWhichInfo,
                              LSItemInfoRecord* outItemInfo);

// The name under which the item is shown: its file name, without the
// extension of an application package (".app", any case).  *outDisplayName
// is a new string the caller releases; the File Manager's error for a
// reference that names nothing, paramErr for a null argument.
OSStatus LSCopyDisplayNameForRef(const FSRef* inRef, CFStringRef* outDisplayName);
