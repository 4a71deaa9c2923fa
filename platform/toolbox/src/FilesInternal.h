// Shared state of the File Manager stand-in between its source files
// (Files.cpp keeps the tables; Folders.cpp and FilesTesting.cpp use them).
#pragma once

#include <mutex>
#include <string>

#include "toolbox/Files.h"

namespace tbfiles::internal {

// The File Manager's tables (volumes, catalog ids, references, open paths,
// desktop databases) are shared by the main thread and the preview thread:
// every call holds this lock (recursive: calls may call calls) while it
// works on them.
std::unique_lock<std::recursive_mutex> LockTables();

// Volume table and folder root back to their defaults.
void ResetConfiguration();
void SetFolderRoot(const std::string& posixDir);
// The folder root as set, or the default ($TMPDIR or /tmp, "/kelvane-<uid>").
std::string FolderRoot();
void SetMainVolumeRoot(const std::string& posixDir);
void SetMainVolumeName(const std::string& macRomanName);
SInt16 MapVolume(const std::string& macRomanName, const std::string& posixDir);
void SetVolumeLocked(SInt16 vRefNum, bool locked);
bool IsVolumeRefNum(SInt16 vRefNum);

// Volume and directory id of an existing POSIX directory.
OSErr DirectoryID(const std::string& posixDir, SInt16* vRefNum, SInt32* dirID);

}  // namespace tbfiles::internal
