// Folder Manager stand-in: the special folders (preferences, temporary
// items, desktop, trash) live under one configurable root folder, by default
// a folder of the user's own under the temporary directory
// ($TMPDIR or /tmp, "kelvane-<uid>").  Each is made when first asked for
// with createFolder set.  "Cleanup At Startup" (the chewable items) is
// emptied when a program first asks for it while no other program uses it:
// what is in it then was left by a program that did not end cleanly.
#pragma once

#include "toolbox/Files.h"

// Volumes and domains FindFolder takes; all of them name the volume that
// holds the folder root.
enum : SInt16 {
  kOnSystemDisk = -32768,
  kOnAppropriateDisk = -32767,
  kSystemDomain = -32766,
  kLocalDomain = -32765,
  kNetworkDomain = -32764,
  kUserDomain = -32763,
  kClassicDomain = -32762,
};

enum : Boolean { kDontCreateFolder = 0, kCreateFolder = 1 };

enum : OSType {
  kPreferencesFolderType = 'pref',  // "Preferences"
  kTemporaryFolderType = 'temp',  // "Temporary Items"
  kChewableItemsFolderType = 'flnt',  // "Temporary Items:Cleanup At Startup"
  kDesktopFolderType = 'desk',  // "Desktop"
  kTrashFolderType = 'trsh',  // "Trash"
  kSystemFolderType = 'macs',  // not kept: answers fnfErr
};

// Volume and directory id of a special folder.  Unknown folder types and
// missing folders (createFolder false) answer fnfErr.
OSErr FindFolder(SInt16 vRefNum, OSType folderType, Boolean createFolder, SInt16* foundVRefNum,
                 SInt32* foundDirID);
OSErr FSFindFolder(SInt16 vRefNum, OSType folderType, Boolean createFolder, FSRef* foundRef);
