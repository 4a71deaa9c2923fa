#include "foundation/COrvellSession.h"

#include <utility>

#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "foundation/Utilities.h"
#include "toolbox/CoreFoundation.h"
#include "toolbox/Files.h"
#include "toolbox/Folders.h"

SInt16 initialqzresfnum = 0;

namespace {

// A string list's resource type as the Resource Manager reports it.
constexpr UInt32 kStringListResType = 'STR#';

// Releases a Core Foundation object when it goes out of scope.
template <class T>
class CFHolder {
public:
  explicit CFHolder(T ref) : mRef(ref) {}
  ~CFHolder() {
    if (mRef != nullptr) CFRelease(mRef);
  }
  CFHolder(const CFHolder&) = delete;
  CFHolder& operator=(const CFHolder&) = delete;
  T get() const { return mRef; }
  void reset(T ref) {
    if (mRef != nullptr) CFRelease(mRef);
    mRef = ref;
  }

private:
  T mRef;
};

// An FSSpec that names nothing (no volume, no folder, no name).
CFileSpec UnnamedSpec() {
  FSSpec spec;
  memclr(spec);
  return CFileSpec(spec);
}

bool IsNamed(const CFileSpec& spec) { return static_cast<const FSSpec&>(spec).name[0] != 0; }

// The FSSpec of the file open under a reference number.
bool SpecOfOpenFile(SInt16 refNum, FSSpec& out) {
  Str255 name;
  name[0] = 0;
  FCBPBRec pb;
  memclr(pb);
  pb.ioNamePtr = name;
  pb.ioRefNum = refNum;
  pb.ioFCBIndx = 0;
  if (PBGetFCBInfoSync(&pb) != noErr || name[0] == 0) return false;
  return FSMakeFSSpec(pb.ioFCBVRefNum, pb.ioFCBParID, name, &out) == noErr;
}

// The FSSpec of the item a URL names.
bool SpecOfURL(CFURLRef url, CFileSpec& out) {
  FSRef ref;
  if (url == nullptr || !CFURLGetFSRef(url, &ref)) return false;
  const CFileSpec spec(ref);
  if (!IsNamed(spec)) return false;
  out = spec;
  return true;
}

// The bundle that holds a resource file two folder levels down
// ("X.bundle/Contents/Resources/file"): the folder three levels up, when that
// is a bundle.
bool EnclosingBundle(const FSSpec& file, CFileSpec& out) {
  FSRef ref;
  if (FSpMakeFSRef(&file, &ref) != noErr) return false;
  CFHolder<CFURLRef> url(CFURLCreateFromFSRef(kCFAllocatorDefault, &ref));
  for (int level = 0; level < 3 && url.get() != nullptr; ++level)
    url.reset(CFURLCreateCopyDeletingLastPathComponent(kCFAllocatorDefault, url.get()));
  CFileSpec bundle;
  if (!SpecOfURL(url.get(), bundle) || !bundle.IsPackage()) return false;
  out = bundle;
  return true;
}

// The module's bundle found by its identifier among the bundles the process
// has open or loaded.
bool BundleByIdentifier(CFileSpec& out) {
  CFBundleRef bundle = CFBundleGetBundleWithIdentifier(CFStringMakeConstantString(kModuleBundleIdentifier));
  if (bundle == nullptr) return false;
  CFHolder<CFURLRef> url(CFBundleCopyBundleURL(bundle));
  return SpecOfURL(url.get(), out);
}

// The first resource of a bundle with the extension "rsrc".
bool BundleResourceFile(const CFileSpec& package, CFileSpec& out) {
  FSRef ref;
  if (FSpMakeFSRef(package, &ref) != noErr) return false;
  CFHolder<CFURLRef> url(CFURLCreateFromFSRef(kCFAllocatorDefault, &ref));
  if (url.get() == nullptr) return false;
  CFHolder<CFBundleRef> bundle(CFBundleCreate(kCFAllocatorDefault, url.get()));
  if (bundle.get() == nullptr) return false;
  CFHolder<CFURLRef> resource(CFBundleCopyResourceURL(bundle.get(), nullptr, CFSTR("rsrc"), nullptr));
  CFileSpec file;
  if (!SpecOfURL(resource.get(), file) || !file.IsFile()) return false;
  out = file;
  return true;
}

// The preferences folder of the host: the system's preferences folder, made
// when it is missing.
bool GetPreferencesFolderSpec(CFileSpec& out) {
  SInt16 vRefNum = 0;
  SInt32 dirID = 0;
  if (FindFolder(kOnSystemDisk, kPreferencesFolderType, kCreateFolder, &vRefNum, &dirID) != noErr)
    return false;
  Str255 noName;
  noName[0] = 0;
  FSSpec folder;
  memclr(folder);
  if (FSMakeFSSpec(vRefNum, dirID, noName, &folder) != noErr) return false;
  out = CFileSpec(folder);
  return out.IsDirectory();
}

// Resources are stored big-endian; the copy of a string list gets its count
// in the byte order the record is marked with (host order), as the
// platform's resource loading gives string lists, so that the list reads
// right in its stored order.  The strings themselves are bytes.
void PutStringListCountInRecordOrder(LByteStream& bytes) {
  if (bytes.GetLength() < 2) return;
  const LStream::Endian recordOrder = bytes.GetEndian();
  UInt16 count = 0;
  bytes.SetMarker(0, LStream::kFromStart);
  bytes.SetEndian(LStream::kBigEndian);
  bytes >> count;
  bytes.SetEndian(recordOrder);
  bytes.SetMarker(0, LStream::kFromStart);
  bytes << count;
  bytes.SetMarker(0, LStream::kFromStart);
}

}  // namespace

std::unique_ptr<CSession> CreateSessionFactory() { return std::make_unique<COrvellSession>(); }

COrvellSession::COrvellSession() = default;

COrvellSession::~COrvellSession() {
  if (mResourceFileDatabase) mResourceFileDatabase->Close();
  mResourceFileDatabase.reset();
}

CFileSpec COrvellSession::GetSessionFileSpec() const {
  // The resource file the host had current when it loaded the module, and
  // the bundle that holds it.
  FSSpec file;
  memclr(file);
  if (SpecOfOpenFile(initialqzresfnum, file)) {
    CFileSpec bundle;
    if (EnclosingBundle(file, bundle)) return bundle;
    return CFileSpec(file);
  }
  // Without it, the module's bundle by its identifier.
  CFileSpec bundle;
  if (BundleByIdentifier(bundle)) return bundle;
  return UnnamedSpec();
}

CFileSpec COrvellSession::GetSessionResourceFileSpec() const {
  CFileSpec spec = GetSessionFileSpec();
  if (IsNamed(spec) && spec.IsPackage()) {
    CFileSpec file;
    if (BundleResourceFile(spec, file)) spec = file;
  }
  if (!IsNamed(spec) || !spec.Exists())
    throw CException("COrvellSession::GetSessionResourceFileSpec() does not exist.", 0);
  if (!mResourceFileDatabase) {
    // Kept only once it is open, so that a file that could not be opened
    // is tried again instead of leaving an empty database behind.
    auto database = std::make_unique<CResourceFileDatabase>(spec, false);
    database->Open(CDatabase::kReadOnly);
    mResourceFileDatabase = std::move(database);
  }
  return spec;
}

const CFileSpec& COrvellSession::GetSessionPreferencesFileSpec() const { return mPreferencesFileSpec; }

CFileSpec COrvellSession::GetSessionEnglishResourceFileSpec() const { return GetSessionFileSpec(); }

CFileSpec COrvellSession::GetSessionLocalizedResourceFileSpec() const { return GetSessionFileSpec(); }

CDatabase* COrvellSession::GetSessionDatabase() {
  if (mSessionDatabase) return mSessionDatabase.get();
  mLocalizedEntries.Clear();
  mSessionDatabase = std::make_unique<CMemoryDatabase>();
  mSessionDatabase->Open(CDatabase::kReadWrite);
  try {
    BuildSessionDatabase();
  } catch (...) {
    // A half-built database is not kept: the next call builds it again.
    mSessionDatabase.reset();
    mLocalizedEntries.Clear();
    throw;
  }
  return mSessionDatabase.get();
}

void COrvellSession::BuildSessionDatabase() {
  GetSessionResourceFileSpec();
  const CResourceFileDatabase& resources = *mResourceFileDatabase;
  const SInt32 language = (mLanguageID > 0 && mLanguageID < 100) ? mLanguageID : 0;

  auto copy = [&](UInt32 type, SInt32 id, SInt32 sessionID) {
    LByteStream bytes;
    resources.GetData(type, id, bytes);
    if (type == kStringListResType) PutStringListCountInRecordOrder(bytes);
    mSessionDatabase->PutData(TSysType(type), sessionID, bytes);
  };

  // Ids come in ascending order, so a localised resource 100n + L replaces
  // the base resource 100n copied before it.
  const SInt32 typeCount = resources.GetTypeCount();
  for (SInt32 t = 0; t < typeCount; ++t) {
    const UInt32 type = resources.GetNthType(t);
    const SInt32 idCount = resources.GetIDCount(type);
    for (SInt32 i = 0; i < idCount; ++i) {
      const SInt32 id = resources.GetNthID(type, i);
      if (id % 100 == 0) {
        copy(type, id, id);
      } else if (language > 0 && (id - language) % 100 == 0) {
        mLocalizedEntries.AddEntry(TDatabaseKey(type, id));
        copy(type, id, id - language);
      }
    }
  }
}

CDatabase* COrvellSession::GetPreferenceDatabase() {
  if (mPreferenceDatabase) return mPreferenceDatabase.get();
  CFileSpec spec;
  if (!GetPreferencesFolderSpec(spec))
    throw CException("qzutil::GetZelvoPreferencesFolderSpec failed in COrvellSession::GetPreferenceDatabase", 0);
  // The file is named after the module's file; without one there is no
  // name to give it.
  const CFileSpec module = GetSessionFileSpec();
  const std::string moduleName = IsNamed(module) ? module.GetFileName() : std::string();
  if (moduleName.empty())
    throw CException("COrvellSession::GetPreferenceDatabase(): the module file was not found.", 0);
  spec.SetFileName(moduleName);
  spec.SetFileExtension(".prf");

  // A database whose Open fails is kept and answered from then on.
  mPreferenceDatabase = std::make_unique<CFileDatabase>(spec);
  mPreferenceDatabase->Open(CDatabase::kReadWrite);
  spec.SetFileType(kPreferenceFileType);
  spec.SetFileCreator(kPreferenceFileCreator);
  mPreferencesFileSpec = spec;
  return mPreferenceDatabase.get();
}

void COrvellSession::SetLanguageID(SInt32 id) {
  CSession::SetLanguageID(id);
  if (mSessionDatabase) mSessionDatabase->Close();
  mSessionDatabase.reset();
  mLocalizedEntries.Clear();
}

bool COrvellSession::LocalizedResourceExists(UInt32 type, SInt32 id) const {
  return mLocalizedEntries.Exists(type, id);
}
