#include "dialogs/ResourceUtils.h"

#include <cstdint>
#include <cstring>
#include <exception>

#include "dialogs/DialogHost.h"
#include "foundation/CSession.h"
#include "foundation/DrawingGuards.h"
#include "foundation/Utilities.h"
#include "toolbox/Resources.h"
#include "foundation/CFileSpec.h"

namespace {

bool FitsResID(SInt32 id) { return id >= -32768 && id <= 32767; }

// The reference number of the session's resource file, 0 when it is not
// open.
SInt16 SessionResourceFile(CSession& session) {
  const CFileSpec spec = session.GetSessionResourceFileSpec();  // opens it on first use
  SInt16 reference = 0;
  if (ReferenceFromFSSpec(spec, &reference) != noErr) return 0;
  return reference;
}

// Resource ids are 16 bits; a larger localised id names no resource.
bool TakeResourceID(SInt32 id, SInt16& out) {
  if (!FitsResID(id)) return false;
  out = SInt16(id);
  return true;
}

}  // namespace

namespace ResourceUtils {

SInt16 FindLocalizedResourceRefContaining(UInt32 type, SInt32& id) {
  try {
    CSession* session = CSession::Instance();
    if (session == nullptr) return 0;
    // The session learns which localised resources exist while it builds
    // its database for the language.
    CDatabase* database = session->GetSessionDatabase();
    SInt32 used = id;
    const SInt32 language = session->GetLanguageID();
    bool found = false;
    const int64_t localised = int64_t(id) + language;
    if (language > 0 && id % 100 == 0 && localised <= INT32_MAX &&
        session->LocalizedResourceExists(type, SInt32(localised))) {
      used = SInt32(localised);
      found = true;
    }
    if (!found && (database == nullptr || !database->Exists(TSysType(type), id))) return 0;
    if (!FitsResID(used)) return 0;
    const SInt16 file = SessionResourceFile(*session);
    if (file == 0) return 0;
    // Looked up in the session's file alone, without reading its data.
    const CSaveResFile restore(file);
    SetResLoad(false);
    Handle resource = Get1Resource(type, SInt16(used));
    SetResLoad(true);
    if (resource == nullptr) return 0;
    id = used;
    return file;
  } catch (const std::exception&) {
    // A session whose files cannot be read holds no resource.
    SetResLoad(true);
    return 0;
  }
}

PicHandle GetPictureRef(SInt32 id) {
  SInt32 used = id;
  const SInt16 file = FindLocalizedResourceRefContaining('PICT', used);
  SInt16 resID = 0;
  if (file == 0 || !TakeResourceID(used, resID)) return nullptr;
  const CSaveResFile restore(file);
  return reinterpret_cast<PicHandle>(Get1Resource('PICT', resID));
}

void DisposePictureRef(PicHandle picture) {
  if (picture != nullptr) ReleaseResource(reinterpret_cast<Handle>(picture));
}

CIconHandle GetIconRef(SInt32 id) {
  SInt32 used = id;
  const SInt16 file = FindLocalizedResourceRefContaining('cicn', used);
  SInt16 resID = 0;
  if (file != 0 && TakeResourceID(used, resID)) {
    const CSaveResFile restore(file);
    return GetCIcon(resID);
  }
  // The system's stop, note and caution icons and its negative ids.
  if (id <= 2 && TakeResourceID(id, resID)) return GetCIcon(resID);
  return nullptr;
}

void DisposeIconRef(CIconHandle icon) {
  if (icon != nullptr) DisposeCIcon(icon);
}

}  // namespace ResourceUtils

OSErr ReferenceFromFSSpec(const FSSpec* spec, SInt16* reference) {
  if (reference == nullptr || spec == nullptr) return paramErr;
  *reference = 0;
  Str255 name{};
  std::memcpy(name, spec->name, sizeof spec->name);
  CInfoPBRec pb;
  std::memset(&pb, 0, sizeof pb);
  pb.hFileInfo.ioNamePtr = name;
  pb.hFileInfo.ioVRefNum = spec->vRefNum;
  pb.hFileInfo.ioDirID = spec->parID;
  pb.hFileInfo.ioFDirIndex = 0;
  const OSErr err = PBGetCatInfoSync(&pb);
  if (err != noErr) return err;
  *reference = pb.hFileInfo.ioFRefNum;
  return noErr;
}

UInt32 GetCurrentApplicationTextEncoding() { return GetMacEncoding(DialogHost().GetLanguage()); }

UInt32 GetMacEncoding(UInt32 language) {
  enum : UInt32 { kRoman = 0, kGreek = 6, kCyrillic = 7, kCentralEuropean = 29, kTurkish = 35, kCroatian = 36 };
  switch (language) {
    case 20: return kGreek;
    case 24: return kTurkish;
    case 42: case 43: case 56: case 57: return kCentralEuropean;
    case 49: case 62: case 65: case 72: return kCyrillic;
    case 68: return kCroatian;
    default: return kRoman;
  }
}
