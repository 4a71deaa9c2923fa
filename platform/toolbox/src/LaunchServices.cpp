// Launch Services stand-in: kind flags, type and creator of an item, from
// the File Manager and, for packages, their Contents/PkgInfo.

#include "toolbox/LaunchServices.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "toolbox/ByteOrder.h"

namespace {

// Types given to packages whose PkgInfo can't be read. kAPPL also decides the application flag,
// wherever the type came from.
constexpr OSType kAPPL = 'APPL';
constexpr OSType kBNDL = 'BNDL';

// The name's extension after its last dot, lower-cased ASCII ("" when none
// or when it holds anything but ASCII).
std::string LowerExtension(const HFSUniStr255& name) {
  SInt32 dot = -1;
  // The last dot wins, so "a.tar.gz" gives "gz", and a name ending in a dot gives an empty string.
  for (SInt32 i = 0; i < SInt32(name.length); ++i)
    if (name.unicode[i] == '.') dot = i;
  if (dot < 0) return std::string();
  std::string ext;
  for (SInt32 i = dot + 1; i < SInt32(name.length); ++i) {
    const UniChar c = name.unicode[i];
    if (c >= 0x80) return std::string();
    ext += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  return ext;
}

// Expects the lower-case form from LowerExtension. The caller also requires a folder, so a plain
// file named like a package is not one.
bool IsPackageExtension(const std::string& ext) {
  return ext == "app" || ext == "bundle" || ext == "framework" || ext == "plugin" || ext == "kext";
}

// Type and creator from a package's Contents/PkgInfo (8 bytes).
bool ReadPkgInfo(const FSRef* ref, OSType* type, OSType* creator) {
  UInt8 path[4096];
  if (FSRefMakePath(ref, path, sizeof(path)) != noErr) return false;
  const std::string file = std::string(reinterpret_cast<const char*>(path)) + "/Contents/PkgInfo";
  // O_CLOEXEC keeps the descriptor from being inherited by a program started meanwhile.
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char b[8];
  const ssize_t n = read(fd, b, sizeof(b));
  close(fd);
  // A shorter file is refused with type and creator untouched; in a longer one only the first 8
  // bytes count. The codes are big-endian, so the bytes "APPL" equal 'APPL' on any processor.
  if (n != ssize_t(sizeof(b))) return false;
  *type = bigendian::Get32(b);
  *creator = bigendian::Get32(b + 4);
  return true;
}

}  // namespace

// The record is cleared first, so fields that were not requested read as zero, also when the
// catalog call fails.
OSStatus LSCopyItemInfoForRef(const FSRef* inItemRef, LSRequestedInfo inWhichInfo,
                              LSItemInfoRecord* outItemInfo) {
  if (outItemInfo == nullptr) return paramErr;
  std::memset(outItemInfo, 0, sizeof(*outItemInfo));
  FSCatalogInfo info;
  std::memset(&info, 0, sizeof(info));
  HFSUniStr255 name;
  name.length = 0;
  const OSErr err = FSGetCatalogInfo(
      inItemRef, kFSCatInfoNodeFlags | kFSCatInfoFinderInfo | kFSCatInfoParentDirID, &info, &name,
      nullptr, nullptr);
  if (err != noErr) return err;

  const bool isFolder = (info.nodeFlags & kFSNodeIsDirectoryMask) != 0;
  const std::string ext = LowerExtension(name);
  const bool isPackage = isFolder && IsPackageExtension(ext);
  FInfo finder;
  // For a folder these bytes have a different layout, so finder is consulted only for plain files.
  std::memcpy(&finder, info.finderInfo, sizeof(finder));

  OSType type = kLSUnknownType;
  OSType creator = kLSUnknownCreator;
  // An ordinary folder keeps the unknown type and creator set above.
  if (!isFolder) {
    type = finder.fdType;
    creator = finder.fdCreator;
  } else if (isPackage) {
    if (!ReadPkgInfo(inItemRef, &type, &creator)) {
      type = ext == "app" ? kAPPL : kBNDL;
      creator = kUnknownType;
    }
  }

  LSItemInfoFlags flags = 0;
  if (!isFolder) flags |= kLSItemInfoIsPlainFile;
  if (isFolder) flags |= kLSItemInfoIsContainer;
  if (isPackage) flags |= kLSItemInfoIsPackage;
  // Goes by type, not by extension: a plain file of type 'APPL' counts, and an .app package whose
  // PkgInfo names another type does not.
  if (type == kAPPL) flags |= kLSItemInfoIsApplication;
  // The root folder of a volume has the fixed parent ID fsRtParID.
  if (isFolder && info.parentDirID == UInt32(fsRtParID)) flags |= kLSItemInfoIsVolume;
  // A leading dot hides files and folders alike, while the Finder's invisible bit is read for
  // files only.
  if ((name.length > 0 && name.unicode[0] == '.') || (!isFolder && (finder.fdFlags & kIsInvisible)))
    flags |= kLSItemInfoIsInvisible;

  const LSRequestedInfo flagRequests = kLSRequestBasicFlagsOnly | kLSRequestAppTypeFlags |
                                       kLSRequestAllFlags | kLSRequestExtensionFlagsOnly;
  // Any one of the flag requests returns the whole set of flags.
  if (inWhichInfo & flagRequests) outItemInfo->flags = flags;
  if (inWhichInfo & kLSRequestTypeCreator) {
    outItemInfo->filetype = type;
    outItemInfo->creator = creator;
  }
  return noErr;
}

// The name is the catalog name, less ".app" for a folder. The caller owns the string and must
// release it.
OSStatus LSCopyDisplayNameForRef(const FSRef* inRef, CFStringRef* outDisplayName) {
  if (outDisplayName == nullptr) return paramErr;
  *outDisplayName = nullptr;
  if (inRef == nullptr) return paramErr;
  FSCatalogInfo info;
  std::memset(&info, 0, sizeof(info));
  HFSUniStr255 name;
  name.length = 0;
  const OSErr err = FSGetCatalogInfo(inRef, kFSCatInfoNodeFlags, &info, &name, nullptr, nullptr);
  if (err != noErr) return err;
  CFIndex length = name.length;
  const bool isFolder = (info.nodeFlags & kFSNodeIsDirectoryMask) != 0;
  // "Tools.app" goes from 9 characters to 5. A folder named just ".app" keeps its name rather than
  // ending up empty.
  if (isFolder && LowerExtension(name) == "app" && length > 4) length -= 4;
  *outDisplayName = CFStringCreateWithCharacters(nullptr, name.unicode, length);
  // A null string means it could not be created.
  return *outDisplayName != nullptr ? OSStatus(noErr) : OSStatus(kLSUnknownErr);
}
