#include "foundation/CFileDatabase.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/CException.h"

namespace {

// Bytes of a record before its contents: type, id, record version, byte
// order and size.
constexpr SInt32 kRecordHeaderSize = 20;

// How many names beside the file a save tries for its temporary file.
constexpr int kTemporaryNameTries = 100;

bool FileExists(const FSSpec& spec) {
  FSSpec found;
  return FSMakeFSSpec(spec.vRefNum, spec.parID, spec.name, &found) != fnfErr;
}

// Commits a file's (or folder's) contents to the disk.  noErr or the error.
OSErr SyncPath(const std::string& path, bool folder) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return tbfiles::ErrnoToOSErr(errno);
  OSErr err = noErr;
  if (fsync(fd) != 0) err = tbfiles::ErrnoToOSErr(errno);
  close(fd);
  return err;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The temporary file of one save: made empty beside the database's file,
// deleted again unless it was put in the file's place.
class TemporaryFile {
public:
  // Creates a new empty file in the folder of `target` whose name is the
  // target's name (shortened to leave room) followed by ".sv" and a number,
  // with the given Finder information.
  TemporaryFile(const FSSpec& target, const FInfo& info) : mSpec(), mMade(false) {
    const size_t nameLength = std::min<size_t>(target.name[0], 63);
    OSErr err = noErr;
    for (int k = 0; k < kTemporaryNameTries; ++k) {
      const std::string suffix = ".sv" + std::to_string(k);
      const size_t keep = std::min(nameLength, size_t(31) - suffix.size());
      Str255 name;
      name[0] = UInt8(keep + suffix.size());
      memcpy(name + 1, target.name + 1, keep);
      memcpy(name + 1 + keep, suffix.data(), suffix.size());
      err = FSMakeFSSpec(target.vRefNum, target.parID, name, &mSpec);
      if (err == noErr) continue;  // taken (perhaps left by a save that crashed)
      if (err != fnfErr) break;
      err = FSpCreate(&mSpec, info.fdCreator, info.fdType, smSystemScript);
      if (err == dupFNErr) continue;
      if (err == noErr) mMade = true;
      break;
    }
    if (!mMade) {
      if (err == noErr) err = dupFNErr;
      throw LFileStream::Exception(
          "CFileDatabase::Save() - could not create the temporary file.", err);
    }
    err = FSpSetFInfo(&mSpec, &info);
    if (err == noErr) err = tbfiles::SpecToPath(mSpec, &mPath);
    if (err != noErr) {
      Discard();
      throw LFileStream::Exception(
          "CFileDatabase::Save() - could not prepare the temporary file.", err);
    }
  }
  ~TemporaryFile() { Discard(); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const FSSpec& Spec() const { return mSpec; }
  const std::string& Path() const { return mPath; }
  // The file now stands in the target's place: nothing to delete.
  void Keep() { mMade = false; }

private:
  void Discard() {
    if (mMade) FSpDelete(&mSpec);
    mMade = false;
  }

  FSSpec mSpec;
  std::string mPath;
  bool mMade;
};

}  // namespace

CFileDatabase::CFileDatabase(const FSSpec& spec) : CDatabase(LStream::kBigEndian), mSpec(spec) {}

CFileDatabase::CFileDatabase(const CFileDatabase& other)
    : CDatabase(LStream::kBigEndian), mSpec(other.mSpec) {}

CFileDatabase::~CFileDatabase() = default;

void CFileDatabase::Open(Permission permission) {
  if (mOpen) return;
  if (permission != kReadOnly && permission != kReadWrite)
    throw CException("CFileDatabase::Open() - unknown permission", permission);
  try {
    mFileStream = std::make_unique<LFileStream>(mSpec, LStream::kBigEndian);
  } catch (...) {
    throw CException("CFileDatabase::Open() - Unable to construct LFileStream", 0);
  }
  const Permission previous = mPermission;
  mOpen = true;
  mPermission = permission;
  try {
    if (!FileExists(mSpec)) mFileStream->Create();
    // A stream that Create opened is only rewound and stays read-write.
    mFileStream->Open(permission == kReadOnly ? 0 : 1);
  } catch (...) {
    // Without its file the database is not open.
    mFileStream.reset();
    mOpen = false;
    mPermission = previous;
    throw;
  }
  ConductDatabaseInventory();
}

void CFileDatabase::ConductDatabaseInventory() { Inventory(false, 0); }

void CFileDatabase::ConductDatabaseInventory(UInt32 type) { Inventory(true, type); }

void CFileDatabase::Inventory(bool oneType, UInt32 wanted) {
  if (!mFileStream)
    throw CException(
        "CFileDatabase::ConductDatabaseInventory() - CFileDatabase has not been opened", 0);
  LFileStream& in = *mFileStream;
  in.SetMarker(0, LStream::kFromStart);
  if (in.GetLength() <= 0) return;
  SInt32 version = 0, count = 0;
  in >> version >> count;
  // A negative count is refused as damage.  A count larger than the file
  // can hold is found out record by record: the records before the damage
  // are kept, and nothing is ever set aside for the count itself.
  if (count < 0) in.CheckReadable(count, "CFileDatabase::ConductDatabaseInventory()");
  for (SInt32 i = 0; i < count; ++i) {
    in.CheckReadable(kRecordHeaderSize, "CFileDatabase::ConductDatabaseInventory()");
    auto record = std::make_unique<LHandleStream>(mEndian);
    UInt32 type = 0;
    SInt32 id = 0;
    in.ReadData(&type, 4);  // the four bytes as they lie in memory
    in >> id;
    in >> *record;  // its size is checked against the file before it is read
    if (oneType && type != wanted) continue;
    const TDatabaseKey key(type, id);
    CacheStore(key, std::move(record));
    AddEntry(key);
    SetDirty(key, false);
  }
}

void CFileDatabase::WriteContents(LStream& out) const {
  UInt32 total = 0;
  const SInt32 types = GetTypeCount();
  for (SInt32 t = 0; t < types; ++t) total += UInt32(GetIDCount(GetNthType(t)));
  out << SInt32(1) << SInt32(total);
  for (SInt32 t = 0; t < types; ++t) {
    const UInt32 type = GetNthType(t);
    const SInt32 ids = GetIDCount(type);
    for (SInt32 i = 0; i < ids; ++i) {
      const SInt32 id = GetNthID(type, i);
      out.WriteData(&type, 4);
      out << id;
      out << GetData(type, id);
    }
  }
}

void CFileDatabase::Save() {
  if (IsReadOnly()) return;
  if (!mOpen || !mFileStream)
    throw CException("CFileDatabase::Save() - CFileDatabase has not been opened", 0);

  std::string targetPath;
  OSErr err = tbfiles::SpecToPath(mSpec, &targetPath);
  if (err != noErr) throw LFileStream::Exception("CFileDatabase::Save() failed.", err);

  // The new file carries the old one's Finder information and permissions.
  FInfo info;
  memset(&info, 0, sizeof info);
  if (FSpGetFInfo(&mSpec, &info) != noErr) {
    memset(&info, 0, sizeof info);
    info.fdType = kUnknownType;
    info.fdCreator = kUnknownType;
  }
  TemporaryFile temporary(mSpec, info);
  struct stat st;
  if (stat(targetPath.c_str(), &st) == 0) chmod(temporary.Path().c_str(), st.st_mode & 07777);

  {
    LFileStream out(temporary.Spec(), LStream::kBigEndian);
    out.Open(1);
    WriteContents(out);
    out.Close();
  }
  err = SyncPath(temporary.Path(), false);
  if (err != noErr)
    throw LFileStream::Exception("CFileDatabase::Save() - could not write the file.", err);

  // The one step that replaces the old file by the new: until it is taken
  // the old file is whole, after it the new one is.
  if (rename(temporary.Path().c_str(), targetPath.c_str()) != 0)
    throw LFileStream::Exception("CFileDatabase::Save() - could not replace the file.",
                                 tbfiles::ErrnoToOSErr(errno));
  temporary.Keep();
  SyncPath(FolderOf(targetPath), true);

  // The open stream still reads the replaced file: a new stream takes the
  // new one, and the old stream closes the old file as it goes.
  auto fresh = std::make_unique<LFileStream>(mSpec, LStream::kBigEndian);
  fresh->Open(mPermission == kReadOnly ? 0 : 1);
  mFileStream = std::move(fresh);
}

void CFileDatabase::Revert() {
  if (!mOpen)
    throw CException("CFileDatabase::Revert() - CFileDatabase has not been opened", 0);
  if (IsReadOnly()) return;
  Clear();
  ConductDatabaseInventory();
}

void CFileDatabase::Revert(UInt32 type) {
  if (!mOpen)
    throw CException(
        "CFileDatabase::Revert(SysType inSysType) - CFileDatabase has not been opened", 0);
  if (IsReadOnly()) return;
  Clear(type);
  ConductDatabaseInventory(type);
}

void CFileDatabase::Close() {
  if (!mOpen) return;
  mOpen = false;
  std::unique_ptr<LFileStream> stream = std::move(mFileStream);
  if (stream) stream->Close();
}
