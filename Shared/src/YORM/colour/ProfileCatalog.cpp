/*
 * Builds lists of installed ICC profiles, one per kind of colour space, and answers queries by
 * index or by name. A catalogue owns a collection, and the collection reaches its list through a
 * static slot shared by every collection of that kind, so a list outlives the catalogue that built
 * it. Filling runs either through ColorSync's callback into Ingest or through the recursive folder
 * scan into IngestProfile, and both end in Store. A list holds only names and file specifications;
 * the bytes are read from disk at each request.
 */
#include "colour/ProfileCatalog.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "colour/ColorSyncCMM.h"
#include "foundation/CException.h"
#include "foundation/CFileSpec.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"
#include "toolbox/Aliases.h"
#include "toolbox/CoreFoundation.h"
#include "toolbox/Folders.h"
#include "toolbox/Memory.h"
#include "toolbox/Resources.h"

namespace {

// Assembles the value byte by byte, so the result does not depend on the host's byte order: the
// bytes 61 63 73 70 (hex) give 0x61637370, which equals 'acsp'.
UInt32 BigEndian32(const unsigned char* p) {
  return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | UInt32(p[3]);
}

// The data colour space a list accepts (0: none).
OSType AcceptedSpace(PixelMode mode) {
  // A mode missing here gets 0, and Ingest then takes nothing for it. The groups must agree with
  // those in Slot, because the modes of a group share one list.
  switch (mode) {
    case kImageModeGrayScale:
    case kImageModeGray16: return 'GRAY';
    case kImageModeIndexedColor:
    case kImageModeRGBColor:
    case kImageModeRGB48: return 'RGB ';
    case kImageModeCMYKColor: return 'CMYK';
    case kImageModeLabColor: return 'Lab ';
    default: return 0;
  }
}

// The mode a list's profiles have, as iccColourSpaceToPixelMode gives it.
PixelMode ListMode(PixelMode mode) {
  // iccColourSpaceToPixelMode returns only the base modes, so without this folding a 48-bit RGB
  // list would match no scanned profile.
  switch (mode) {
    case kImageModeGray16: return kImageModeGrayScale;
    case kImageModeIndexedColor:
    case kImageModeRGB48: return kImageModeRGBColor;
    default: return mode;
  }
}

// Starts from a string made wholly of quotes and overwrites the inside, so a name of 3 bytes gives
// 5 characters.
std::string Quoted(const unsigned char* pascalName) {
  std::string q(size_t(pascalName[0]) + 2, '"');
  std::copy(pascalName + 1, pascalName + 1 + pascalName[0], q.begin() + 1);
  return q;
}

// refCon is the list that Initialise passed in. Returning noErr whatever Ingest decided lets the
// iteration go on to the next profile.
OSErr IterateProc(CMProfileIterateData* data, void* refCon) {
  static_cast<MacProfileModeCollection*>(refCon)->Ingest(data);
  return noErr;
}

}  // namespace

// "ab" gives 5 * 97 + 98 = 583, but so does "b]" with 5 * 98 + 93. Equal keys therefore do not
// prove equal names, and a lookup must compare the names as well.
UInt32 ProfileNameHash(const std::string& name) {
  UInt32 h = 0;
  for (char c : name) h = 5u * h + UInt32(SInt32(static_cast<signed char>(c)));
  return h;
}

// Three-component data counts as RGB here, while AcceptedSpace admits only 'RGB ' itself, so the
// folder scan can list profiles that the ColorSync iteration passes over.
PixelMode iccColourSpaceToPixelMode(icColorSpaceSignature space) {
  switch (space) {
    case 'RGB ':
    case '3CLR': return kImageModeRGBColor;
    case 'CMYK': return kImageModeCMYKColor;
    case 'GRAY': return kImageModeGrayScale;
    case 'Lab ': return kImageModeLabColor;
    case 'MCH6': return kImageModeHexachrome;
    default: {
      // The signature has no terminator, so its four bytes are spread into a zero-ended array for
      // the %s.
      const char text[5] = {char(space >> 24), char(space >> 16), char(space >> 8), char(space), 0};
      throw CLoggingException("iccColourSpaceToPixelMode",
                              "iccColourSpaceToPixelMode does not support the [%s] colourspace", text);
    }
  }
}

// Judges the file by at most its first 4096 bytes, which hold the header and the start of the tag
// table. A failing file call is logged and answered with false, so the caller just skips the
// profile.
bool ValidateProfile(CMProfileIterateData* data) {
  SInt16 ref = 0;
  OSErr err = FSpOpenDF(&data->location.u.fileLoc.spec, fsRdPerm, &ref);
  if (err != noErr) {
    LOGPROC("FSpOpenDF returned error %d", int(err));
    return false;
  }
  SInt32 length = 0;
  err = GetEOF(ref, &length);
  if (err != noErr) {
    LOGPROC("GetEOF returned error %d", int(err));
    FSClose(ref);
    return false;
  }
  SInt32 count = length < 4096 ? length : 4096;
  if (count < 0) count = 0;
  // The spare byte keeps the buffer non-empty even for a file of length 0.
  std::vector<unsigned char> bytes(size_t(count) + 1);
  err = FSRead(ref, &count, bytes.data());
  FSClose(ref);
  if (err != noErr) {
    LOGPROC("FSRead returned error %d", int(err));
    return false;
  }
  // The 132 bytes are the 128-byte ICC header and the tag count after it.
  if (count < 132 || BigEndian32(&bytes[36]) != 'acsp') return false;
  const SInt32 tags = SInt32(BigEndian32(&bytes[128]));
  if (tags <= 0) return false;
  bool toConnection = false, fromConnection = false;
  // Each tag entry takes 12 bytes and begins with its signature. The second condition keeps the
  // loop inside the bytes read whatever the count claims: with 4096 bytes, at most 330 entries are
  // looked at.
  for (SInt32 i = 0; i < tags && 132 + 12 * (i + 1) <= count; ++i) {
    const UInt32 sig = BigEndian32(&bytes[size_t(132 + 12 * i)]);
    if (sig == 'A2B0' || sig == 'A2B1' || sig == 'A2B2') toConnection = true;
    if (sig == 'B2A0' || sig == 'B2A1' || sig == 'B2A2') fromConnection = true;
  }
  // One table in each direction is enough, whichever of the three variants it is. Other colour
  // spaces pass without such tables.
  return data->header.dataColorSpace != 'CMYK' || (toConnection && fromConnection);
}

void MacProfileLocator::GetProfile(char** bytes, SInt32& size) const {
  *bytes = nullptr;
  // The outputs start as null and 0 and change only after a complete read, so every failure below
  // leaves them that way.
  size = 0;
  SInt16 ref = 0;
  if (FSpOpenDF(&mSpec, fsRdPerm, &ref) != noErr) return;
  SInt32 length = 0;
  if (GetEOF(ref, &length) == noErr && length > 0) {
    char* buffer = nullptr;
    // A failed allocation becomes a null buffer here, so that control still reaches FSClose.
    try {
      buffer = reinterpret_cast<char*>(mem::alloc(length));
    } catch (const CException&) {
      buffer = nullptr;
    }
    if (buffer) {
      SInt32 count = length;
      // A short read counts as a failure: the buffer is freed rather than handed out partly
      // filled.
      if (FSRead(ref, &count, buffer) == noErr && count == length) {
        *bytes = buffer;
        size = count;
      } else {
        mem::free(buffer);
      }
    }
  }
  FSClose(ref);
}

// An equal key replaces the earlier entry, so a name met twice keeps the file stored last. A
// double holds every 32-bit hash exactly, so the conversion merges no keys.
void MacProfileModeCollection::Store(const std::string& name, const FSSpec& spec) {
  MacProfileLocator locator(spec);
  locator.SetName(name);
  mProfiles.insert_or_assign(double(ProfileNameHash(name)), locator);
}

void MacProfileModeCollection::Ingest(CMProfileIterateData* data) {
  const OSType space = AcceptedSpace(mMode);
  // The location type must be tested before ValidateProfile runs, because that reads the file
  // member of the location union.
  if (space == 0 || data->header.dataColorSpace != space || data->location.locType != cmFileBasedProfile) return;
  if (!ValidateProfile(data)) return;
  Store(data->asciiName ? std::string(data->asciiName) : std::string(), data->location.u.fileLoc.spec);
}

void MacProfileModeCollection::Initialise() {
  if (ColorSyncPresent() && ColorSyncVersionOK()) {
    CMProfileIterateUPP proc = NewCMProfileIterateUPP(IterateProc);
    UInt32 count = 0;
    CMIterateColorSyncFolder(proc, nullptr, &count, this);
    DisposeCMProfileIterateUPP(proc);
    return;
  }
  SInt16 volume = 0;
  SInt32 folder = 0;
  // The folder is not created when it is missing; the list then stays empty.
  if (FindFolder(kOnSystemDisk, 'prof', kDontCreateFolder, &volume, &folder) == noErr) ScanDirectory(volume, folder);
}

// Starts a fresh walk: without clearing the record of visited folders, a second scan would stop at
// its first folder.
void MacProfileModeCollection::ScanDirectory(SInt16 volume, SInt32 folder) {
  mVisited.clear();
  ScanDirectory(volume, folder, 0);
}

void MacProfileModeCollection::ScanDirectory(SInt16 volume, SInt32 folder, SInt32 depth) {
  // Each folder is scanned once and nesting is bounded, so that links that
  // lead back into a folder being scanned end the walk.
  if (depth > 16 || !mVisited.emplace(std::make_pair(volume, folder), true).second) return;
  // Entries are numbered from 1, and the error for an index past the last one ends the loop. The
  // loop condition stops it if the 16-bit index wraps to a negative value.
  for (SInt16 index = 1; index > 0; ++index) {
    Str255 name;
    std::memset(name, 0, sizeof name);
    CInfoPBRec pb;
    // The block is set up afresh on each turn because the call overwrites the directory ID with
    // that of the entry found.
    std::memset(&pb, 0, sizeof pb);
    pb.hFileInfo.ioNamePtr = name;
    pb.hFileInfo.ioVRefNum = volume;
    pb.hFileInfo.ioDirID = folder;
    pb.hFileInfo.ioFDirIndex = index;
    if (PBGetCatInfoSync(&pb) != noErr) break;
    // Bit 0x10 marks a directory, and ioDrDirID then holds that directory's own ID.
    if (pb.hFileInfo.ioFlAttrib & 0x10) {
      ScanDirectory(volume, pb.dirInfo.ioDrDirID, depth + 1);
    } else if (pb.hFileInfo.ioFlFndrInfo.fdFlags & kIsAlias) {
      // An alias is followed to its final target: a folder is scanned in
      // turn (on its own volume), a file taken as the target file; an alias
      // that cannot be resolved is left out.  Folders already scanned are
      // not scanned again, so aliases that lead back end the walk.
      FSSpec target;
      if (FSMakeFSSpec(volume, folder, name, &target) != noErr) continue;
      Boolean isFolder = false, wasAliased = false;
      if (ResolveAliasFile(&target, true, &isFolder, &wasAliased) != noErr) continue;
      if (isFolder) {
        // The resolved target gives the folder's parent and name, but the scan needs the folder's
        // own ID. With index 0 the call looks the folder up by name and parent and returns its ID
        // in ioDrDirID.
        CInfoPBRec dir;
        std::memset(&dir, 0, sizeof dir);
        Str255 dirName;
        std::memcpy(dirName, target.name, size_t(target.name[0]) + 1);
        dir.dirInfo.ioNamePtr = dirName;
        dir.dirInfo.ioVRefNum = target.vRefNum;
        dir.dirInfo.ioDrDirID = target.parID;
        dir.dirInfo.ioFDirIndex = 0;
        if (PBGetCatInfoSync(&dir) != noErr || !(dir.dirInfo.ioFlAttrib & 0x10)) continue;
        ScanDirectory(target.vRefNum, dir.dirInfo.ioDrDirID, depth + 1);
      } else {
        IngestProfile(target.vRefNum, target.parID, target.name);
      }
    } else {
      IngestProfile(volume, folder, name);
    }
  }
}

// Makes the cheap file checks first, then lets the ICC stream supply the colour space and
// description. Lack of memory or a CException is logged and the file skipped, so one unreadable
// profile does not end the scan; anything else leaves as a CLoggingException.
void MacProfileModeCollection::IngestProfile(SInt16 volume, SInt32 folder, const unsigned char* name) {
  try {
    FSSpec spec;
    const OSErr made = FSMakeFSSpec(volume, folder, name, &spec);
    if (made != noErr)
      throw CLoggingException("IngestProfile", "Failure %s.Error[%d]", Quoted(name).c_str(), int(made));
    SInt16 ref = 0;
    if (FSpOpenDF(&spec, fsRdPerm, &ref) != noErr) return;
    SInt32 length = 0;
    const OSErr eof = GetEOF(ref, &length);
    FSClose(ref);
    if (eof != noErr || length <= 128) return;
    CIICProfileStream profile{CFileSpec(spec)};
    profile.Open();
    const UInt32 space = profile.GetColorSpace();
    // iccColourSpaceToPixelMode would throw for both spaces, so they are passed over before it is
    // called.
    if (space == 'Yxy ' || space == 'XYZ ') return;
    if (iccColourSpaceToPixelMode(space) != ListMode(mMode)) return;
    std::string text;
    profile.GetProfileDescription(text);
    if (text.empty()) {
      const ResFileRefNum res = FSpOpenResFile(&spec, fsRdPerm);
      if (res != -1) {
        // Get1IndResource searches only the current resource file, which FSpOpenResFile has just
        // made this one.
        if (Handle h = Get1IndResource('ftag', 1)) {
          // The name's length byte and bytes, within the resource and the
          // 127-byte field.
          const Size size = GetHandleSize(h);
          if (size > 6) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(*h);
            // For a resource of 20 bytes whose length byte says 40, n is cut to 20 - 6 = 14.
            Size n = p[5];
            if (n > size - 6) n = size - 6;
            if (n > 127) n = 127;
            text.assign(reinterpret_cast<const char*>(p + 6), size_t(n));
          }
          ReleaseResource(h);
        }
        CloseResFile(res);
      }
    }
    // The file's own name is the last choice, after the description and the resource.
    if (text.empty()) text.assign(reinterpret_cast<const char*>(name + 1), name[0]);
    Store(text, spec);
  } catch (const std::bad_alloc&) {
    LOGPROC("IngestProfile memory failure ingesting %s", Quoted(name).c_str());
  } catch (const CException& e) {
    LOGPROC("exception ingesting %s.\"%s\"", Quoted(name).c_str(), e.what());
  } catch (...) {
    throw CLoggingException("IngestProfile", "IngestProfile undefined error processing %s",
                            std::string(reinterpret_cast<const char*>(name + 1), name[0]).c_str());
  }
}

void MacProfileModeCollection::GetProfileNameByIndex(SInt32 index, std::string& name) const {
  // An index outside the list leaves name as it was. Positions follow the hash order, so they can
  // shift when the list is rebuilt.
  if (index < 0 || index >= size()) return;
  auto it = mProfiles.begin();
  std::advance(it, index);
  it->second.GetName(name);
}

void MacProfileModeCollection::GetProfileByName(const std::string& name, char** bytes, SInt32& size) const {
  *bytes = nullptr;
  size = 0;
  auto it = mProfiles.find(double(ProfileNameHash(name)));
  if (it == mProfiles.end()) return;
  // The key only narrows the search: a name that merely hashes alike finds
  // nothing.
  std::string stored;
  it->second.GetName(stored);
  if (stored != name) return;
  it->second.GetProfile(bytes, size);
}

// Asks ColorSync rather than the list, so the name returned need not be in the list. When no
// default profile is found, name keeps what the caller passed; CProfileCatalog clears it
// beforehand.
void MacProfileModeCollection::GetDefaultProfile(std::string& name) const {
  if (!ColorSyncVersionOK()) {
    name.clear();
    return;
  }
  OSType space = 0;
  switch (mMode) {
    case kImageModeGrayScale:
    case kImageModeGray16: space = 'GRAY'; break;
    case kImageModeIndexedColor:
    case kImageModeRGBColor:
    case kImageModeRGB48: space = 'RGB '; break;
    case kImageModeCMYKColor: space = 'CMYK'; break;
    case kImageModeLabColor: space = 'Lab '; break;
    default: throw CLoggingException("GetDefaultProfile", "failed because the image mode is not supported");
  }
  CMProfileRef profile = nullptr;
  if (CMGetDefaultProfileBySpace(space, &profile) != noErr) return;
  CFStringRef text = nullptr;
  const CMError err = CMCopyProfileDescriptionString(profile, &text);
  if (err != noErr) {
    name.clear();
    LOGPROC("CMCopyProfileDescriptionString returned error %d", int(err));
  } else {
    // The pointer may refer to the string's own storage, so the characters are copied into name
    // before CFRelease.
    const char* c = CFStringGetCStringPtr(text, CFStringGetSystemEncoding());
    name = c ? c : "";
    CFRelease(text);
  }
  CMCloseProfile(profile);
}

// Each slot owns its list and is null until an Initialise for one of its modes fills it.
CProfileModeCollection* CProfileCollection::gMonitorProfiles = nullptr;
CProfileModeCollection* CProfileCollection::gGreyscaleProfiles = nullptr;
CProfileModeCollection* CProfileCollection::gRGBProfiles = nullptr;
CProfileModeCollection* CProfileCollection::gCMYKProfiles = nullptr;
CProfileModeCollection* CProfileCollection::gLabProfiles = nullptr;

// A list built for RGB48 also serves indexed and RGB modes. A null result means an unsupported
// mode, while a null list in the slot means one not built yet.
CProfileModeCollection** CProfileCollection::Slot() const {
  switch (mMode) {
    case kImageModeDefault: return &gMonitorProfiles;
    case kImageModeGrayScale:
    case kImageModeGray16: return &gGreyscaleProfiles;
    case kImageModeIndexedColor:
    case kImageModeRGBColor:
    case kImageModeRGB48: return &gRGBProfiles;
    case kImageModeCMYKColor: return &gCMYKProfiles;
    case kImageModeLabColor: return &gLabProfiles;
    default: return nullptr;
  }
}

// Builds the list on first use and keeps an existing one unless reset is set. A reset also changes
// what other catalogues of the group see, since they go through the slot at each query.
void CProfileCollection::Initialise(bool reset) {
  try {
    CProfileModeCollection** slot = Slot();
    if (!slot) throw CProfileModeException(" CProfileCollection failed because the image mode is not supported", 0);
    if (reset) {
      // The slot is cleared too, so that a failing creation cannot leave it pointing at the
      // deleted list.
      delete *slot;
      *slot = nullptr;
    }
    if (*slot) return;
    // Stored before it is filled: a failure leaves the part filled.
    *slot = CreateProfileModeCollection(mMode);
    (*slot)->Initialise();
  } catch (const std::bad_alloc& e) {
    throw CLoggingException("Initialise", "%s", e.what());
  } catch (const CProfileModeException& e) {
    LOGPROC("%s", e.what());
    throw CProfileModeException(e);
  } catch (const CException& e) {
    LOGPROC("%s", e.what());
    throw;
  } catch (...) {
    throw CLoggingException("Initialise", "undefined exception");
  }
}

SInt32 CProfileCollection::size() const {
  CProfileModeCollection** slot = Slot();
  if (!slot) throw CLoggingException("size", "failed because the image mode is not supported");
  // A list not built yet counts as empty; only an unsupported mode throws.
  return *slot ? (*slot)->size() : 0;
}

void CProfileCollection::GetDefaultProfile(std::string& name) const {
  CProfileModeCollection** slot = Slot();
  if (!slot) {
    name.clear();
    return;
  }
  if (*slot) (*slot)->GetDefaultProfile(name);
}

void CProfileCollection::GetProfileNameByIndex(SInt32 index, std::string& name) const {
  CProfileModeCollection** slot = Slot();
  if (!slot) throw CLoggingException("GetProfileNameByIndex", "failed because the image mode is not supported");
  if (*slot) (*slot)->GetProfileNameByIndex(index, name);
}

void CProfileCollection::GetProfileByName(const std::string& name, char** bytes, SInt32& size) const {
  *bytes = nullptr;
  size = 0;
  CProfileModeCollection** slot = Slot();
  if (slot && *slot) (*slot)->GetProfileByName(name, bytes, size);
}

// The unique_ptr owns the collection until Initialise has succeeded, because a constructor that
// throws does not run the destructor that would delete it.
CProfileCatalog::CProfileCatalog(PixelMode mode, const char*, bool reset) {
  auto collection = std::make_unique<MacProfileCollection>(mode);
  collection->Initialise(reset);
  mProfileCollection = collection.release();
}

CProfileCatalog::CProfileCatalog(bool reset, const char* name) : CProfileCatalog(kImageModeDefault, name, reset) {}

// Deletes only the collection; the list stays in its static slot for the next catalogue.
CProfileCatalog::~CProfileCatalog() { delete mProfileCollection; }

SInt32 CProfileCatalog::size() const { return mProfileCollection ? mProfileCollection->size() : 0; }

void CProfileCatalog::GetDefaultProfile(std::string& name) const {
  name.clear();
  if (!mProfileCollection) throw CLoggingException("GetDefaultProfile", "mProfileCollection == nil");
  mProfileCollection->GetDefaultProfile(name);
}

void CProfileCatalog::GetProfileNameByIndex(SInt32 index, std::string& name) const {
  name.clear();
  // Stricter than the classes below, which leave name alone for a bad index. Valid indices run
  // from 0 to size() - 1.
  if (index < 0 || index >= size())
    throw CLoggingException("GetProfileNameByIndex", "index [%d] out of range[0:%d]", int(index), int(size()));
  if (!mProfileCollection) throw CLoggingException("GetProfileNameByIndex", "mProfileCollection == nil");
  mProfileCollection->GetProfileNameByIndex(index, name);
}

void CProfileCatalog::GetProfileByName(const std::string& name, char** bytes, SInt32& size) const {
  if (!mProfileCollection) {
    *bytes = nullptr;
    size = 0;
    return;
  }
  mProfileCollection->GetProfileByName(name, bytes, size);
}
