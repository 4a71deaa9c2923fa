// Folder Manager stand-in: the special folders live under the folder root
// (see toolbox/testing_files.h) and are made on demand.

#include "toolbox/Folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "FilesInternal.h"

namespace {

// Folder of each type, relative to the folder root; null for a type that
// this system does not keep.
const char* FolderPath(OSType folderType) {
  switch (folderType) {
    case kPreferencesFolderType: return "Preferences";
    case kTemporaryFolderType: return "Temporary Items";
    case kChewableItemsFolderType: return "Temporary Items/Cleanup At Startup";
    case kDesktopFolderType: return "Desktop";
    case kTrashFolderType: return "Trash";
    default: return nullptr;
  }
}

bool IsDomain(SInt16 vRefNum) {
  return vRefNum >= kOnSystemDisk && vRefNum <= kClassicDomain;
}

// The folder root must be a real folder of our own: under a shared /tmp
// another user could have put something there first.
OSErr CheckOwnFolder(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return tbfiles::ErrnoToOSErr(errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return afpAccessDenied;
  return noErr;
}

// Makes `path` and any missing folder above it.
OSErr MakeFolders(const std::string& path, mode_t mode) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? OSErr(noErr) : dupFNErr;
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    const OSErr err = MakeFolders(path.substr(0, slash), 0777);
    if (err != noErr) return err;
  }
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return tbfiles::ErrnoToOSErr(errno);
  return noErr;
}

}  // namespace

OSErr FindFolder(SInt16 vRefNum, OSType folderType, Boolean createFolder, SInt16* foundVRefNum,
                 SInt32* foundDirID) {
  if (foundVRefNum == nullptr || foundDirID == nullptr) return paramErr;
  if (!IsDomain(vRefNum) && vRefNum != 0 && !tbfiles::internal::IsVolumeRefNum(vRefNum))
    return nsvErr;
  const char* sub = FolderPath(folderType);
  if (sub == nullptr) return fnfErr;
  const std::string root = tbfiles::internal::FolderRoot();
  const std::string path = root + "/" + sub;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (!createFolder) return fnfErr;
    OSErr err = MakeFolders(root, 0700);
    if (err != noErr) return err;
    err = CheckOwnFolder(root);
    if (err != noErr) return err;
    err = MakeFolders(path, 0777);
    if (err != noErr) return err;
  } else {
    const OSErr err = CheckOwnFolder(root);
    if (err != noErr) return err;
    if (!S_ISDIR(st.st_mode)) return dupFNErr;
  }
  return tbfiles::internal::DirectoryID(path, foundVRefNum, foundDirID);
}

OSErr FSFindFolder(SInt16 vRefNum, OSType folderType, Boolean createFolder, FSRef* foundRef) {
  if (foundRef == nullptr) return paramErr;
  SInt16 vol;
  SInt32 dir;
  OSErr err = FindFolder(vRefNum, folderType, createFolder, &vol, &dir);
  if (err != noErr) return err;
  FSSpec spec;
  err = FSMakeFSSpec(vol, dir, nullptr, &spec);
  if (err != noErr) return err;
  return FSpMakeFSRef(&spec, foundRef);
}
