#include "foundation/CFileSpec.h"

#include <cctype>
#include <cstring>
#include <memory>

#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "foundation/Utilities.h"
#include "toolbox/Aliases.h"
#include "toolbox/LaunchServices.h"
#include "toolbox/Memory.h"
#include "toolbox/OSUtils.h"

namespace {

// A full path names a volume, then each folder: deeper than this only a
// cycle in the catalog could go.
constexpr int kMaxFolderDepth = 1000;
constexpr size_t kMaxPathLength = 255;   // what FSMakeFSSpec takes
constexpr size_t kMaxSpecNameLength = 63;

std::string PascalToString(const unsigned char* p) {
  return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

void StringToPascal(const std::string& s, unsigned char* out, size_t capacity) {
  const size_t n = s.size() < capacity ? s.size() : capacity;
  out[0] = static_cast<unsigned char>(n);
  std::memcpy(out + 1, s.data(), n);
}

// The letter a Mac Roman byte is compared as when neither case nor
// diacritical marks count: ASCII letters upper-cased, accented letters
// reduced to their base letter, the paired ligatures and signs of the upper
// half to one of the pair.  Other bytes stand for themselves.
unsigned char FoldMacRoman(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
  if (c < 0x80) return c;
  switch (c) {
    case 0x80: case 0x81: case 0x87: case 0x88: case 0x89: case 0x8A: case 0x8B: case 0x8C:
    case 0xCB: case 0xCC: case 0xE5: case 0xE7:
      return 'A';
    case 0x82: case 0x8D: return 'C';
    case 0x83: case 0x8E: case 0x8F: case 0x90: case 0x91: case 0xE6: case 0xE8: case 0xE9:
      return 'E';
    case 0x92: case 0x93: case 0x94: case 0x95: case 0xEA: case 0xEB: case 0xEC: case 0xED:
    case 0xF5:
      return 'I';
    case 0x84: case 0x96: return 'N';
    case 0x85: case 0x97: case 0x98: case 0x99: case 0x9A: case 0x9B: case 0xAF: case 0xBF:
    case 0xCD: case 0xEE: case 0xEF: case 0xF1:
      return 'O';
    case 0x86: case 0x9C: case 0x9D: case 0x9E: case 0x9F: case 0xF2: case 0xF3: case 0xF4:
      return 'U';
    case 0xD8: case 0xD9: return 'Y';
    case 0xBE: return 0xAE;  // ae ligature
    case 0xCF: return 0xCE;  // oe ligature
    default: return c;
  }
}

bool EqualNames(const unsigned char* a, const unsigned char* b) {
  if (a[0] != b[0]) return false;
  for (int i = 1; i <= a[0]; ++i)
    if (FoldMacRoman(a[i]) != FoldMacRoman(b[i])) return false;
  return true;
}

// The Alias Manager is present when Gestalt says so.
bool HasAliasManager() {
  SInt32 response = 0;
  return Gestalt(gestaltAliasMgrAttr, &response) == noErr &&
         (response & (1 << gestaltAliasMgrPresent)) != 0;
}

struct HandleDisposer {
  void operator()(char** h) const { DisposeHandle(h); }
};
typedef std::unique_ptr<char*, HandleDisposer> HandleOwner;

// Skips `size` bytes of alias record: the size was read from the stream and
// must lie within it.
void SkipAliasBytes(LStream& in, SInt32 size) {
  if (size == 0) return;
  in.CheckReadable(size, "CFileSpec::read() alias record");
  in.SetMarker(size, LStream::kFromMarker);
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction.

CFileSpec::CFileSpec() {
  memclr(mSpec);
  SInt16 vRefNum = 0;
  SInt32 dirID = 0;
  HGetVol(nullptr, &vRefNum, &dirID);
  mSpec.vRefNum = vRefNum;
  mSpec.parID = dirID;
}

CFileSpec::CFileSpec(const FSSpec& spec) : mSpec(spec) {}

CFileSpec::CFileSpec(const FSRef& ref) {
  // A reference that names nothing leaves the file name empty.
  memclr(mSpec);
  FSSpec spec;
  memclr(spec);
  if (FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr) == noErr) mSpec = spec;
}

CFileSpec::CFileSpec(const std::string& path) : CFileSpec() { SetFullPath(path); }

CFileSpec::CFileSpec(const CFileSpec& other) : LStreamable(other), mSpec(other.mSpec) {}

CFileSpec& CFileSpec::operator=(const CFileSpec& other) {
  mSpec = other.mSpec;
  return *this;
}

CFileSpec::~CFileSpec() = default;

// ---------------------------------------------------------------------------
// Comparison.

bool CFileSpec::operator==(const CFileSpec& other) const {
  return mSpec.vRefNum == other.mSpec.vRefNum && mSpec.parID == other.mSpec.parID &&
         EqualNames(mSpec.name, other.mSpec.name);
}

bool CFileSpec::operator<(const CFileSpec& other) const {
  const std::string a = GetFullPath();
  const std::string b = other.GetFullPath();
  for (size_t i = 0;; ++i) {
    // The end of a path compares as a zero byte.
    const signed char x =
        i < a.size() ? static_cast<signed char>(std::tolower(static_cast<unsigned char>(a[i]))) : 0;
    const signed char y =
        i < b.size() ? static_cast<signed char>(std::tolower(static_cast<unsigned char>(b[i]))) : 0;
    if (x != y) return x < y;
    if (i >= a.size() || i >= b.size()) return false;
  }
}

// ---------------------------------------------------------------------------
// Queries.

bool CFileSpec::GetCatalogInfo(CInfoPBRec& pb) const {
  memclr(pb);
  Str255 name;
  std::memcpy(name, mSpec.name, size_t(mSpec.name[0]) + 1);
  pb.hFileInfo.ioNamePtr = name;
  pb.hFileInfo.ioVRefNum = mSpec.vRefNum;
  pb.hFileInfo.ioDirID = mSpec.parID;
  pb.hFileInfo.ioFDirIndex = 0;
  const OSErr err = PBGetCatInfoSync(&pb);
  pb.hFileInfo.ioNamePtr = nullptr;
  return err == noErr;
}

bool CFileSpec::IsDirectory() const {
  CInfoPBRec pb;
  return GetCatalogInfo(pb) && (pb.hFileInfo.ioFlAttrib & kioFlAttribDirMask) != 0;
}

bool CFileSpec::IsFile() const {
  CInfoPBRec pb;
  return GetCatalogInfo(pb) && (pb.hFileInfo.ioFlAttrib & kioFlAttribDirMask) == 0;
}

bool CFileSpec::Exists() const {
  if (IsDirectory()) return true;
  FInfo info;
  return HGetFInfo(mSpec.vRefNum, mSpec.parID, mSpec.name, &info) == noErr;
}

bool CFileSpec::IsPackage() const {
  FSRef ref;
  if (FSpMakeFSRef(&mSpec, &ref) != noErr) return false;
  LSItemInfoRecord info;
  return LSCopyItemInfoForRef(&ref, kLSRequestBasicFlagsOnly, &info) == noErr &&
         (info.flags & kLSItemInfoIsPackage) != 0;
}

UInt32 CFileSpec::GetFileSize() const {
  HParamBlockRec pb;
  memclr(pb);
  Str255 name;
  std::memcpy(name, mSpec.name, size_t(mSpec.name[0]) + 1);
  pb.fileParam.ioNamePtr = name;
  pb.fileParam.ioVRefNum = mSpec.vRefNum;
  pb.fileParam.ioDirID = mSpec.parID;
  pb.fileParam.ioFDirIndex = 0;
  if (PBHGetFInfoSync(&pb) != noErr) return 0;
  return UInt32(pb.fileParam.ioFlLgLen) + UInt32(pb.fileParam.ioFlRLgLen);
}

OSStatus CFileSpec::GetFileType(UInt32& type) const {
  if (!Exists()) return -1;
  FSRef ref;
  const OSErr err = FSpMakeFSRef(&mSpec, &ref);
  if (err != noErr) return err;
  LSItemInfoRecord info;
  const OSStatus status = LSCopyItemInfoForRef(&ref, kLSRequestTypeCreator, &info);
  if (status == noErr) type = info.filetype;
  return status;
}

OSStatus CFileSpec::GetFileCreator(UInt32& creator) const {
  if (!Exists()) return -1;
  FSRef ref;
  const OSErr err = FSpMakeFSRef(&mSpec, &ref);
  if (err != noErr) return err;
  LSItemInfoRecord info;
  const OSStatus status = LSCopyItemInfoForRef(&ref, kLSRequestTypeCreator, &info);
  if (status == noErr) creator = info.creator;
  return status;
}

OSErr CFileSpec::SetFileType(const UInt32& type) {
  FInfo info;
  const OSErr err = FSpGetFInfo(&mSpec, &info);
  if (err != noErr) return err;
  info.fdType = type;
  // A file that refuses the change (locked file or volume) must not be
  // reported as changed.
  return FSpSetFInfo(&mSpec, &info);
}

OSErr CFileSpec::SetFileCreator(const UInt32& creator) {
  FInfo info;
  const OSErr err = FSpGetFInfo(&mSpec, &info);
  if (err != noErr) return err;
  info.fdCreator = creator;
  return FSpSetFInfo(&mSpec, &info);
}

// ---------------------------------------------------------------------------
// Paths and names.

std::string CFileSpec::GetFullPath() const {
  // An FSSpec whose folder is the parent of a root names a volume.
  if (mSpec.parID == fsRtParID) return PascalToString(mSpec.name) + kFilePathDelimeter;

  // Walk up from the folder that holds the item to the volume's root,
  // putting each folder's name in front; the root's name is the volume's.
  std::string path;
  SInt32 folder = mSpec.parID;
  for (int depth = 0;; ++depth) {
    if (depth > kMaxFolderDepth) return std::string();
    Str255 name;
    name[0] = 0;
    CInfoPBRec pb;
    memclr(pb);
    pb.dirInfo.ioNamePtr = name;
    pb.dirInfo.ioVRefNum = mSpec.vRefNum;
    pb.dirInfo.ioFDirIndex = -1;
    pb.dirInfo.ioDrDirID = folder;
    if (PBGetCatInfoSync(&pb) != noErr) return std::string();
    path = PascalToString(name) + kFilePathDelimeter + path;
    if (folder == fsRtDirID) break;
    folder = pb.dirInfo.ioDrParID;
  }
  path += PascalToString(mSpec.name);
  if (path.back() != ':' && IsDirectory() && !IsPackage()) path += kFilePathDelimeter;
  return path;
}

void CFileSpec::SetFullPath(const std::string& inPath) {
  std::string path = inPath;
  if (path.find(':') == std::string::npos) path += kFilePathDelimeter;

  // An FSSpec is made from at most 255 characters and holds a name of
  // at most 63: a longer path is refused rather than cut, which would name
  // another item (or another folder's item) without a word.
  if (path.size() > kMaxPathLength)
    throw CException("CFileSpec::SetFullPath() failed. The path is longer than 255 characters: \"" +
                         inPath + "\"",
                     bdNamErr);
  const size_t lastColon = inPath.rfind(':');
  const std::string lastName = lastColon == std::string::npos ? inPath : inPath.substr(lastColon + 1);
  if (lastName.size() > kMaxSpecNameLength)
    throw CException("CFileSpec::SetFullPath() failed. The name is longer than 63 characters: \"" +
                         lastName + "\"",
                     bdNamErr);

  memclr(mSpec);
  Str255 pathString;
  StringToPascal(path, pathString, kMaxPathLength);
  const OSErr err = FSMakeFSSpec(0, 0, pathString, &mSpec);
  if (err != noErr && mSpec.name[0] == 0 && lastColon != std::string::npos) {
    // The item cannot be resolved, but its name can still be read.
    StringToPascal(lastName, mSpec.name, kMaxSpecNameLength);
    mSpec.vRefNum = 1;
  }
}

std::string CFileSpec::GetFileName() const {
  const std::string path = GetFullPath();
  if (path.empty()) return PascalToString(mSpec.name);
  const size_t colon = path.rfind(':');
  return colon == std::string::npos ? path : path.substr(colon + 1);
}

void CFileSpec::SetFileName(const std::string& name) {
  if (IsDirectory() && !IsPackage()) {
    // Move into the folder: its own id becomes the parent id.
    CInfoPBRec pb;
    if (!GetCatalogInfo(pb)) return;
    mSpec.parID = pb.dirInfo.ioDrDirID;
  }
  std::memset(mSpec.name, 0, sizeof(mSpec.name));
  StringToPascal(name.substr(0, size_t(kMaxFileNameLength)), mSpec.name, size_t(kMaxFileNameLength));
}

std::string CFileSpec::GetFileExtension() const {
  const std::string name = GetFileName();
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

void CFileSpec::SetFileExtension(const std::string& inExtension) {
  std::string extension = inExtension;
  if (extension.empty() || extension[0] != '.') extension = std::string(kFileExtensionDelimeter) + inExtension;
  std::string name = GetFileName();
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  name += extension;
  if (name.size() < size_t(kMaxFileNameLength) + 1) SetFileName(name);
}

std::string CFileSpec::GetBasePath() const {
  std::string path = GetFullPath();
  if (path.empty()) return path;
  const size_t colon = path.rfind(':');
  if (colon != std::string::npos) path.erase(colon);
  if (path.empty() || path.back() != ':') path += kFilePathDelimeter;
  return path;
}

void CFileSpec::SetBasePath(const std::string& folderPath) {
  std::string path = folderPath;
  if (!path.empty() && path.rfind(':') != path.size() - 1) path += kFilePathDelimeter;
  SetFullPath(path + GetFileName());
}

std::string CFileSpec::GetDirectoryName() const {
  std::string path = GetFullPath();
  if (IsDirectory()) return path;
  const size_t colon = path.rfind(':');
  if (colon != std::string::npos) path.erase(colon + 1);
  return path;
}

std::string CFileSpec::GetVolumeName() const {
  Str255 name;
  name[0] = 0;
  HParamBlockRec pb;
  memclr(pb);
  pb.volumeParam.ioNamePtr = name;
  pb.volumeParam.ioVRefNum = mSpec.vRefNum;
  pb.volumeParam.ioVolIndex = 0;
  if (PBHGetVInfoSync(&pb) == noErr) return PascalToString(name) + kFilePathDelimeter;
  const std::string path = GetFullPath();
  const size_t colon = path.find(':');
  return colon == std::string::npos ? std::string() : path.substr(0, colon + 1);
}

// ---------------------------------------------------------------------------
// Streaming.

void CFileSpec::write(LStream& out) const {
  out << SInt32(0);
  bool wroteAlias = false;
  if (HasAliasManager()) {
    AliasHandle alias = nullptr;
    if (NewAlias(nullptr, &mSpec, &alias) == noErr && alias != nullptr) {
      HandleOwner owner(reinterpret_cast<Handle>(alias));
      const SInt32 size = SInt32(GetAliasSize(alias));
      out << size;
      out.WriteData(*reinterpret_cast<Handle>(alias), size);
      wroteAlias = true;
    }
  }
  if (!wroteAlias) out << SInt32(0);
  out << GetFullPath();
}

void CFileSpec::read(LStream& in) {
  SInt32 version = 0;
  in >> version;
  if (version != 0) return;
  SInt32 aliasSize = 0;
  in >> aliasSize;
  std::string path;
  if (HasAliasManager() && aliasSize > 0) {
    // The size comes from outside: it must fit the stream before any
    // memory is set aside for it.
    in.CheckReadable(aliasSize, "CFileSpec::read() alias record");
    HandleOwner alias(NewHandle(aliasSize));
    if (alias) {
      in.ReadData(*alias.get(), aliasSize);
      FSSpec target;
      memclr(target);
      Boolean changed = false;
      const OSErr err =
          ResolveAlias(nullptr, reinterpret_cast<AliasHandle>(alias.get()), &target, &changed);
      in >> path;
      if (err == noErr) {
        mSpec = target;
        return;
      }
      SetFullPath(path);
      return;
    }
  }
  // No Alias Manager, no alias, or no room for it: the path decides.  A
  // negative size is a damaged stream, refused rather than read backwards.
  SkipAliasBytes(in, aliasSize);
  in >> path;
  SetFullPath(path);
}
