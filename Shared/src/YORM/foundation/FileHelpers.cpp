/*
 * Deletes and tests files through the File Manager; the lock test asks about the volume first and
 * looks at the item itself only when the volume is not locked or cannot be asked.
 */
#include "foundation/FileHelpers.h"

#include <cstring>

#include "foundation/Utilities.h"
#include "toolbox/Files.h"

namespace util {

OSErr DeleteFile(const CFileSpec& file) { return FSpDelete(file); }

bool FolderExists(const CFileSpec& folder) { return folder.Exists() && folder.IsDirectory(); }

bool FileIsLocked(const CFileSpec& file) {
  const FSSpec& spec = file;

  HParamBlockRec volume;
  memclr(volume);
  volume.volumeParam.ioVRefNum = spec.vRefNum;
  volume.volumeParam.ioVolIndex = 0;
  if (PBHGetVInfoSync(&volume) == noErr &&
      (UInt16(volume.volumeParam.ioVAtrb) & (kHFSVolumeSoftwareLockMask | kHFSVolumeHardwareLockMask)) != 0)
    return true;

  CInfoPBRec item;
  memclr(item);
  Str255 name;
  // Byte 0 of a Pascal string holds its length, so a 3-letter name copies 4 bytes.
  std::memcpy(name, spec.name, size_t(spec.name[0]) + 1);
  item.hFileInfo.ioNamePtr = name;
  item.hFileInfo.ioVRefNum = spec.vRefNum;
  item.hFileInfo.ioDirID = spec.parID;
  item.hFileInfo.ioFDirIndex = 0;
  return PBGetCatInfoSync(&item) == noErr && (item.hFileInfo.ioFlAttrib & kioFlAttribLockedMask) != 0;
}

}  // namespace util
