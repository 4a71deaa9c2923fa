// Test knobs of the File Manager stand-in (included by toolbox/testing.h).
#pragma once

#include <string>

#include "toolbox/MacTypes.h"

struct FSSpec;

namespace tbtest {

// Puts the File Manager knobs back to their defaults; called by tbtest::Reset().
// Files left open stay open; the volume table goes back to the one main
// volume ("Macintosh HD", -100, rooted at "/"), the folder root to its default.
void ResetFileKnobs();

// Folder under which FindFolder keeps Preferences, Temporary Items, Desktop
// and Trash.  Default: $TMPDIR (or /tmp) followed by "/kelvane-<uid>".
void SetFolderRoot(const std::string& posixDir);
std::string FolderRoot();

// POSIX directory that the main volume stands for (default "/").
void SetVolumeRoot(const std::string& posixDir);
// Name of the main volume (default "Macintosh HD"), at most 27 characters of
// Mac Roman given as UTF-8.
void SetVolumeName(const std::string& utf8Name);

// Adds a further volume named `utf8Name` over a POSIX directory; answers its
// reference number (-101, -102, ...), or 0 when the name is taken or bad.
SInt16 MapVolume(const std::string& utf8Name, const std::string& posixDir);
// Marks a volume locked by software: writes answer vLckdErr and its
// attributes carry the lock bit.
void SetVolumeLocked(SInt16 vRefNum, bool locked);

// The desktop database of the application's volume lists it under the
// creator (PBDTGetAPPLSync); ResetFileKnobs() empties every database.
void AddDesktopApplication(const FSSpec& application, OSType creator);
void ClearDesktopApplications();
}  // namespace tbtest
