/*
 * Tests the system version against 7.0 and looks up a file's reference number in the catalogue
 * from its FSSpec.
 */
#include "host/ToolkitStartup.h"

#include <cstring>

#include "toolbox/OSUtils.h"

bool gHasSystem7 = false;

void StandardGestaltInit() {
  SInt32 version = 0;
  const OSErr err = Gestalt(gestaltSystemVersion, &version);
  // The version is binary-coded decimal: 7.5.1 reads 0x0751 and passes, 6.0.8 reads 0x0608 and
  // fails.
  gHasSystem7 = err == noErr && version >= 0x0700;
}

SInt16 ReferenceFromFSSpec(FSSpec* spec, SInt16* refNum) {
  if (refNum == nullptr || spec == nullptr) return paramErr;
  *refNum = 0;
  CInfoPBRec pb;
  std::memset(&pb, 0, sizeof pb);
  Str255 name;
  std::memcpy(name, spec->name, sizeof spec->name);
  pb.hFileInfo.ioNamePtr = name;
  pb.hFileInfo.ioVRefNum = spec->vRefNum;
  pb.hFileInfo.ioDirID = spec->parID;
  pb.hFileInfo.ioFDirIndex = 0;
  const OSErr err = PBGetCatInfoSync(&pb);
  if (err == noErr) *refNum = pb.hFileInfo.ioFRefNum;
  return err;
}
