// Test knobs of the File Manager stand-in.

#include "toolbox/testing_files.h"

#include "FilesInternal.h"
#include "toolbox/MacRoman.h"

namespace tbtest {

// Two steps because ResetConfiguration restores just the volume table and folder root; the desktop
// applications are cleared separately.
void ResetFileKnobs() {
  tbfiles::internal::ResetConfiguration();
  ClearDesktopApplications();
}

void SetFolderRoot(const std::string& posixDir) { tbfiles::internal::SetFolderRoot(posixDir); }

std::string FolderRoot() { return tbfiles::internal::FolderRoot(); }

void SetVolumeRoot(const std::string& posixDir) { tbfiles::internal::SetMainVolumeRoot(posixDir); }

// The tables take Mac Roman names, so a name that fails conversion is dropped silently and the
// volume keeps its current one.
void SetVolumeName(const std::string& utf8Name) {
  std::string mac;
  if (macroman::FromUTF8(utf8Name, &mac)) tbfiles::internal::SetMainVolumeName(mac);
}

SInt16 MapVolume(const std::string& utf8Name, const std::string& posixDir) {
  std::string mac;
  // Fails before the volume table is touched, so 0 means nothing was mapped.
  if (!macroman::FromUTF8(utf8Name, &mac)) return 0;
  return tbfiles::internal::MapVolume(mac, posixDir);
}

void SetVolumeLocked(SInt16 vRefNum, bool locked) {
  tbfiles::internal::SetVolumeLocked(vRefNum, locked);
}

}  // namespace tbtest
