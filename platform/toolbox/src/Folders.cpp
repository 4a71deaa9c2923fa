// Folder Manager stand-in: the special folders live under the folder root
// (see toolbox/testing_files.h) and are made on demand.

#include "toolbox/Folders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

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

// "Cleanup At Startup" holds what a program needs only while it runs (the
// image engine's disk caches): whatever is in it when a program starts was
// left by one that ended without cleaning up (killed, out of disk).  Each
// process that uses the folder holds a shared lock on it for as long as it
// lives; the first to use it when no other process holds one (an exclusive
// lock can be had) empties it first.  A program started beside a running
// one therefore never removes the other's files; their leftovers go at the
// next start after both have ended.  Each folder root is claimed once per
// process; the locks end with the process (descriptors closed on exec).
void ClaimChewableFolder(const std::string& path) {
  static std::mutex* sLock = new std::mutex;
  static auto* sClaimed = new std::map<std::string, int>;
  const std::lock_guard<std::mutex> guard(*sLock);
  if (sClaimed->count(path) != 0) return;
  // Claims of folders removed since (a test's folder root) are let go.
  for (auto it = sClaimed->begin(); it != sClaimed->end();) {
    struct stat st;
    if (fstat(it->second, &st) == 0 && st.st_nlink > 0) {
      ++it;
      continue;
    }
    close(it->second);
    it = sClaimed->erase(it);
  }
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    std::error_code ec;
    std::vector<std::filesystem::path> left;
    for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
      left.push_back(it->path());
    // Symbolic links are removed, never followed.
    for (const std::filesystem::path& item : left) std::filesystem::remove_all(item, ec);
  }
  // Held from here on; while another process empties the folder this waits
  // for it to finish.
  while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
  }
  (*sClaimed)[path] = fd;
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
  if (folderType == kChewableItemsFolderType) ClaimChewableFolder(path);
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
