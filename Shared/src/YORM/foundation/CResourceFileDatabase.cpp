#include "foundation/CResourceFileDatabase.h"

#include <cstring>
#include <set>
#include <string>

#include "foundation/CException.h"
#include "toolbox/CoreFoundation.h"
#include "toolbox/MacRoman.h"
#include "toolbox/Memory.h"

namespace {

// The name of a file's resource fork.
const UniChar kResourceForkName[] = {'R', 'E', 'S', 'O', 'U', 'R', 'C', 'E', '_',
                                     'F', 'O', 'R', 'K'};
constexpr UniCharCount kResourceForkNameLength = sizeof kResourceForkName / sizeof(UniChar);

// An enumeration of open files that never reports its end stops here.
constexpr SInt16 kMaxOpenFileIndex = 32767;

// Makes a resource file current for a scope and the previous one current
// again at its end, also when the scope ends by an exception.
class CurrentResFile {
public:
  CurrentResFile() : mSaved(CurResFile()) {}
  explicit CurrentResFile(ResFileRefNum use) : mSaved(CurResFile()) { UseResFile(use); }
  ~CurrentResFile() { UseResFile(mSaved); }
  CurrentResFile(const CurrentResFile&) = delete;
  CurrentResFile& operator=(const CurrentResFile&) = delete;

private:
  ResFileRefNum mSaved;
};

// Turns resource loading off for a scope.
class ResLoadOff {
public:
  ResLoadOff() { SetResLoad(false); }
  ~ResLoadOff() { SetResLoad(true); }
  ResLoadOff(const ResLoadOff&) = delete;
  ResLoadOff& operator=(const ResLoadOff&) = delete;
};

// Keeps a handle locked for a scope and puts its state back.
class HandleLock {
public:
  explicit HandleLock(Handle h) : mHandle(h), mState(HGetState(h)) { HLock(h); }
  ~HandleLock() { HSetState(mHandle, mState); }
  HandleLock(const HandleLock&) = delete;
  HandleLock& operator=(const HandleLock&) = delete;

private:
  Handle mHandle;
  SignedByte mState;
};

bool IsResourceID(SInt32 id) { return id >= -32768 && id <= 32767; }

// Reference numbers of every file open on a volume.
std::set<SInt16> OpenFilesOn(SInt16 vRefNum) {
  std::set<SInt16> refs;
  for (SInt16 index = 1; index < kMaxOpenFileIndex; ++index) {
    FCBPBRec pb;
    memset(&pb, 0, sizeof pb);
    pb.ioVRefNum = vRefNum;
    pb.ioFCBIndx = index;
    const OSErr err = PBGetFCBInfoSync(&pb);
    if (err == fnOpnErr) break;
    if (err == noErr) refs.insert(pb.ioRefNum);
  }
  return refs;
}

[[noreturn]] void OpenFailed(const char* what, SInt32 code) {
  throw CException(std::string("CResourceFileDatabase::Open(): ") + what + " failed.", code);
}

}  // namespace

CResourceFileDatabase::CResourceFileDatabase(const FSSpec& spec, bool resourceFork)
    : CDatabase(LStream::kHostEndian),
      mSpec(spec),
      mWasOpen(false),
      mRefNum(kResFileNotOpened),
      mResourceFork(resourceFork) {}

CResourceFileDatabase::~CResourceFileDatabase() = default;

void CResourceFileDatabase::Clear() { CDatabase::Clear(); }

void CResourceFileDatabase::Open(Permission permission) {
  if (mOpen) return;
  const std::set<SInt16> openBefore = OpenFilesOn(mSpec.vRefNum);
  const SInt8 filePermission = permission == kReadOnly ? fsRdPerm : fsRdWrPerm;
  ResFileRefNum ref = kResFileNotOpened;
  {
    // Whatever happens, the current resource file is the same afterwards.
    CurrentResFile keep;
    FSSpec found;
    OSErr err = FSMakeFSSpec(mSpec.vRefNum, mSpec.parID, mSpec.name, &found);
    if (err == noErr) {
      FSRef fileRef;
      err = FSpMakeFSRef(&mSpec, &fileRef);
      if (err != noErr) OpenFailed("FSpMakeFSRef", err);
      FSSpec fileSpec = mSpec;

      FSCatalogInfo info;
      err = FSGetCatalogInfo(&fileRef, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr);
      if (err != noErr) OpenFailed("FSpMakeFSRef", err);
      if (info.nodeFlags & kFSNodeIsDirectoryMask) {
        // A package: its bundle's resource file is the file.  The map is
        // opened to find that file and closed again unless it was open
        // already; the file is then opened with the permission asked for.
        CFURLRef url = CFURLCreateFromFSRef(nullptr, &fileRef);
        CFBundleRef bundle = url ? CFBundleCreate(nullptr, url) : nullptr;
        CFRelease(url);
        ResFileRefNum mapRef = kResFileNotOpened;
        if (bundle) {
          ResLoadOff off;
          mapRef = CFBundleOpenBundleResourceMap(bundle);
        }
        const OSErr mapErr = ResError();
        if (mapRef == kResFileNotOpened) {
          CFRelease(bundle);
          OpenFailed("CFBundleOpenBundleResourceMap", mapErr != noErr ? mapErr : resFNotFound);
        }
        Str255 name = {0};
        FCBPBRec pb;
        memset(&pb, 0, sizeof pb);
        pb.ioNamePtr = name;
        pb.ioRefNum = mapRef;
        pb.ioFCBIndx = 0;
        err = PBGetFCBInfoSync(&pb);
        if (openBefore.count(mapRef) == 0) CFBundleCloseBundleResourceMap(bundle, mapRef);
        CFRelease(bundle);
        if (err != noErr) OpenFailed("PBGetFCBInfoSync", err);
        err = FSMakeFSSpec(pb.ioFCBVRefNum, pb.ioFCBParID, name, &fileSpec);
        if (err == noErr) err = FSpMakeFSRef(&fileSpec, &fileRef);
        if (err != noErr) OpenFailed("PBMakeFSRefSync", err);
      }

      if (mResourceFork) {
        {
          ResLoadOff off;
          err = FSOpenResourceFile(&fileRef, kResourceForkNameLength, kResourceForkName,
                                   filePermission, &ref);
        }
        if (err != noErr || ref == kResFileNotOpened) {
          // No resource fork yet: give the file one (a file with other
          // contents is never overwritten: that fails here).
          FInfo finder;
          memset(&finder, 0, sizeof finder);
          FSpGetFInfo(&fileSpec, &finder);
          FSpCreateResFile(&fileSpec, finder.fdCreator, finder.fdType, smCurrentScript);
          err = ResError();
          if (err != noErr) OpenFailed("FSCreateResourceFork", err);
          ResLoadOff off;
          err = FSOpenResourceFile(&fileRef, kResourceForkNameLength, kResourceForkName,
                                   filePermission, &ref);
          if (err != noErr || ref == kResFileNotOpened) OpenFailed("FSOpenResourceFile", err);
        }
      } else {
        ResLoadOff off;
        err = FSOpenResourceFile(&fileRef, kResourceForkNameLength, kResourceForkName,
                                 filePermission, &ref);
        if (err != noErr || ref == kResFileNotOpened)
          err = FSOpenResourceFile(&fileRef, 0, nullptr, filePermission, &ref);
        if (err != noErr || ref == kResFileNotOpened) OpenFailed("FSOpenResourceFile", err);
      }
    } else if (err == fnfErr) {
      // A new resource file in the fork asked for, in the named folder.
      UniChar name[63];
      const UniCharCount length = mSpec.name[0] > 63 ? 63 : mSpec.name[0];
      for (UniCharCount i = 0; i < length; ++i) name[i] = macroman::ToUnicode(mSpec.name[i + 1]);
      FSSpec folderSpec;
      FSRef folderRef, fileRef;
      const unsigned char noName[1] = {0};
      err = FSMakeFSSpec(mSpec.vRefNum, mSpec.parID, noName, &folderSpec);
      if (err == noErr) err = FSpMakeFSRef(&folderSpec, &folderRef);
      if (err == noErr)
        err = FSCreateResourceFile(&folderRef, length, name, kFSCatInfoNone, nullptr,
                                   mResourceFork ? kResourceForkNameLength : 0,
                                   mResourceFork ? kResourceForkName : nullptr, &fileRef, nullptr);
      if (err != noErr) OpenFailed("FSCreateResourceFile", err);
      ResLoadOff off;
      err = FSOpenResourceFile(&fileRef, mResourceFork ? kResourceForkNameLength : 0,
                               mResourceFork ? kResourceForkName : nullptr, filePermission, &ref);
      if (err != noErr || ref == kResFileNotOpened) OpenFailed("FSOpenResourceFile", err);
    } else {
      OpenFailed("FSpMakeFSRef", err);
    }
  }
  mRefNum = ref;
  mWasOpen = openBefore.count(ref) != 0;
  mOpen = true;
  mPermission = permission;
  ConductDatabaseInventory();
}

void CResourceFileDatabase::ConductDatabaseInventory() { Inventory(false, 0); }

void CResourceFileDatabase::ConductDatabaseInventory(UInt32 type) { Inventory(true, type); }

void CResourceFileDatabase::Inventory(bool oneType, UInt32 wanted) {
  if (mRefNum == kResFileNotOpened) return;
  CurrentResFile use(mRefNum);
  if (ResError() != noErr) return;
  try {
    ResLoadOff off;
    const ResourceCount types = oneType ? 1 : Count1Types();
    for (ResourceIndex t = 1; t <= types; ++t) {
      ResType type = wanted;
      if (!oneType) {
        Get1IndType(&type, t);
        if (ResError() != noErr) continue;
      }
      const ResourceCount count = Count1Resources(type);
      for (ResourceIndex i = 1; i <= count; ++i) {
        Handle h = Get1IndResource(type, i);
        if (h == nullptr) continue;
        ResID id = 0;
        GetResInfo(h, &id, nullptr, nullptr);
        const OSErr err = ResError();
        // Only a handle that this walk made (nothing loaded) is let go.
        if (*h == nullptr) ReleaseResource(h);
        if (err == noErr) AddEntry(TDatabaseKey(type, id));
      }
    }
  } catch (...) {
    // A failure ends the walk; what was listed stays listed.
  }
}

bool CResourceFileDatabase::ReadResource(UInt32 type, SInt32 id, ::LStreamable& object) const {
  if (mRefNum == kResFileNotOpened || !IsResourceID(id)) return false;
  Handle data = nullptr;
  {
    CurrentResFile use(mRefNum);
    if (ResError() != noErr) return false;
    Handle h;
    OSErr err;
    {
      ResLoadOff off;
      h = Get1Resource(type, ResID(id));
      err = ResError();
    }
    if (h == nullptr) {
      if (err == resNotFound) return false;
      throw CException("CResourceFileDatabase::GetData(): the resource could not be read.",
                       err != noErr ? err : SInt32(memFullErr));
    }
    if (*h != nullptr) {
      // Loaded before: someone may hold it, so it stays and a copy is read.
      data = h;
      err = HandToHand(&data);
      if (err != noErr) data = nullptr;
    } else {
      LoadResource(h);
      err = ResError();
      if (err == noErr) {
        DetachResource(h);
        err = ResError();
      }
      if (err == noErr)
        data = h;
      else
        ReleaseResource(h);
    }
    if (data == nullptr)
      throw CException("CResourceFileDatabase::GetData(): the resource could not be read.",
                       err != noErr ? err : SInt32(memFullErr));
  }
  // The stream adopts the handle and disposes of it.
  LHandleStream stream(data, LStream::kHostEndian);
  stream >> object;
  return true;
}

void CResourceFileDatabase::GetData(UInt32 type, SInt32 id, ::LStreamable& object, bool,
                                    LStream::Endian) const {
  LHandleStream* record = nullptr;
  if (CacheFind(TDatabaseKey(type, id), &record) && record) {
    *record >> object;
    return;
  }
  if (ReadResource(type, id, object)) return;
  char code[4];
  memcpy(code, &type, 4);
  throw CException("CResourceFileDatabase::GetData(): Resource " + std::string(code, 4) + " " +
                       std::to_string(id) + " not found.",
                   0);
}

void CResourceFileDatabase::GetDataByIndex(UInt32 type, SInt32 index, ::LStreamable& object) const {
  try {
    CDatabase::GetDataByIndex(type, index, object);
    return;
  } catch (...) {
  }
  const SInt32 id = GetNthID(type, index);
  if (!ReadResource(type, id, object))
    throw CException("CResourceFileDatabase::GetDataByIndex(): index out of range", index);
}

bool CResourceFileDatabase::Exists(UInt32 type, SInt32 id) const {
  return CDatabase::Exists(type, id);
}

bool CResourceFileDatabase::Exists(const TDatabaseKey& key) const { return CDatabase::Exists(key); }

OSErr CResourceFileDatabase::WriteChanges(const std::set<TDatabaseKey>& dirty,
                                          const std::set<TDatabaseKey>& deleted) {
  // A record whose id no resource can have is refused before anything is
  // written: cut to 16 bits it would land on another resource.
  for (const TDatabaseKey& key : dirty)
    if (!IsResourceID(key.second)) return paramErr;
  for (const TDatabaseKey& key : dirty) {
    const LHandleStream& record = CDatabase::GetData(key.first, key.second);
    Handle data = record.GetSysHandle();
    if (data == nullptr) continue;
    const SInt32 length = record.GetLength();
    Handle res;
    OSErr err;
    {
      ResLoadOff off;
      res = Get1Resource(key.first, ResID(key.second));
      err = ResError();
    }
    // Only a resource that is not there is added; any other failure to get
    // it (no memory for its handle) ends the save.
    if (res == nullptr && err != resNotFound) return err != noErr ? err : OSErr(memFullErr);
    if (res != nullptr) {
      // The file has it: its handle takes the record's bytes.
      const bool wasLoaded = *res != nullptr;
      {
        HandleLock lock(data);
        err = PtrToXHand(*data, res, length);
      }
      if (err == noErr) {
        ChangedResource(res);
        err = ResError();
      }
      if (err == noErr) {
        WriteResource(res);
        err = ResError();
      }
      // A handle that someone held before stays theirs; one made here is let
      // go (a change not yet written keeps it until the file is closed).
      if (!wasLoaded) ReleaseResource(res);
      if (err != noErr) return err;
    } else {
      // A new resource, without a name, made from a copy of the record's
      // bytes so that the record keeps its own handle whatever happens.
      Handle copy = data;
      err = HandToHand(&copy);
      if (err != noErr) return err;
      const unsigned char noName[1] = {0};
      AddResource(copy, key.first, ResID(key.second), noName);
      err = ResError();
      if (err != noErr) {
        DisposeHandle(copy);
        return err;
      }
      ChangedResource(copy);
      err = ResError();
      if (err == noErr) {
        WriteResource(copy);
        err = ResError();
      }
      if (err != noErr) return err;
      ReleaseResource(copy);
    }
  }
  for (const TDatabaseKey& key : deleted) {
    if (!IsResourceID(key.second)) continue;  // never a resource
    Handle res;
    OSErr err;
    {
      ResLoadOff off;
      res = Get1Resource(key.first, ResID(key.second));
      err = ResError();
    }
    if (res == nullptr) {
      if (err == resNotFound) continue;  // gone already
      return err != noErr ? err : OSErr(memFullErr);
    }
    SetResAttrs(res, 0);
    err = ResError();
    if (err == noErr) {
      RemoveResource(res);
      err = ResError();
    }
    if (err != noErr) return err;
    DisposeHandle(res);
  }
  UpdateResFile(mRefNum);
  return ResError();
}

void CResourceFileDatabase::Save() {
  if (IsReadOnly()) return;
  if (!mOpen)
    throw CException("CResourceFileDatabase::Save() - CResourceFileDatabase has not been opened",
                     0);
  std::set<TDatabaseKey> dirty, deleted;
  GetDirtyEntrySet(dirty);
  GetDeletedEntrySet(deleted);
  OSErr err;
  {
    CurrentResFile use(mRefNum);
    err = ResError();
    if (err == noErr) {
      try {
        err = WriteChanges(dirty, deleted);
      } catch (const CException& e) {
        err = e.error() != 0 ? OSErr(e.error()) : OSErr(ioErr);
      } catch (...) {
        err = memFullErr;
      }
    }
  }
  // An incomplete save keeps every record and both sets: nothing is lost,
  // and the next save writes them again.
  if (err != noErr)
    throw CException("CResourceFileDatabase::Save() - the resource file could not be written.",
                     err);
  CacheClear();
  CDatabase::ClearDirty();
  CDatabase::ClearDeleted();
}

void CResourceFileDatabase::Revert() {
  if (!mOpen)
    throw CException(
        "CResourceFileDatabase::Revert() - CResourceFileDatabase has not been opened", 0);
  if (IsReadOnly()) return;
  Clear();
  ConductDatabaseInventory();
}

void CResourceFileDatabase::Revert(UInt32 type) {
  if (!mOpen)
    throw CException(
        "CResourceFileDatabase::Revert() - CResourceFileDatabase has not been opened", 0);
  if (IsReadOnly()) return;
  Clear(type);
  ConductDatabaseInventory(type);
}

void CResourceFileDatabase::Close() {
  Clear();
  if (mRefNum == kResFileNotOpened) return;
  mOpen = false;
  if (!mWasOpen) CloseResFile(mRefNum);
  mRefNum = kResFileNotOpened;
  mWasOpen = false;
}
