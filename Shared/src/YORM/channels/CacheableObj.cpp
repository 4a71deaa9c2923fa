/*
 * Spills bytes to a disk file and reads them back by offset. The file is opened by the first
 * FlushToDiskCache, which appends and counts the bytes in mCacheSize; FetchFromCache checks its
 * requests against that count. By default the object makes a temporary file and deletes it on
 * closing, while Initialize, called before the first write, names a file that is kept.
 */
#include "channels/CacheableObj.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <new>

#include "foundation/CException.h"
#include "foundation/LFileStream.h"
#include "foundation/Utilities.h"
#include "toolbox/Files.h"
#include "toolbox/Folders.h"
#include "toolbox/OSUtils.h"

namespace {

// Gives an existing file the cache's Finder type and creator.  A file system
// that keeps no Finder information leaves the file as it is: the cache works
// without them, only a later reopening by name would refuse the file.
void MarkAsCacheFile(const CFileSpec& spec) {
  FInfo info{};
  const FSSpec& fs = spec;
  if (FSpGetFInfo(&fs, &info) != noErr) return;
  info.fdType = CacheableObj::kCacheFileType;
  info.fdCreator = CacheableObj::kCacheFileCreator;
  FSpSetFInfo(&fs, &info);
}

}  // namespace

CacheableObj::CacheableObj()
    : mCacheStream(nullptr), mFileSpec(), mCacheSize(0), mOwnsFile(true), mOpened(false) {}

CacheableObj::~CacheableObj() {
  CloseCache();
  delete mCacheStream;
  mCacheStream = nullptr;
}

void CacheableObj::CloseCache() noexcept {
  try {
    if (mCacheStream) mCacheStream->Close();
  } catch (...) {
    SystemLog(LOG_ERR, "Unspecified error");
  }
  // Deletion follows the close and depends on mOpened, so a temporary file that was never created
  // is not looked for. A file that is already gone counts as deleted.
  if (mOpened && mOwnsFile) {
    const FSSpec& fs = mFileSpec;
    const OSErr err = FSpDelete(&fs);
    if (err != noErr && err != fnfErr) SystemLog(LOG_ERR, "Unspecified error");
  }
  mOpened = false;
}

void CacheableObj::CreateStream() {
  if (mCacheStream) return;
  mCacheStream = new (std::nothrow) LFileStream(LStream::kHostEndian);
  if (!mCacheStream) throw CLoggingException("CreateStream", "insufficient memory.");
}

void CacheableObj::Initialize(const CFileSpec& spec) {
  // The close must come first: it uses the old mFileSpec and mOwnsFile to delete a temporary file,
  // and both are replaced below.
  if (mOpened) CloseCache();
  mFileSpec = spec;
  mOwnsFile = false;
}

LStream* CacheableObj::GetStream() const { return mCacheStream; }

void CacheableObj::MakeTemporaryFileSpec(CFileSpec& spec) {
  // The chewable-items folder is emptied by the system at start-up, which
  // clears caches left behind by a crash; the other two are fall-backs.
  static const OSType kFolders[] = {kChewableItemsFolderType, kTemporaryFolderType, kDesktopFolderType};
  static UInt32 sSerial = 0;
  for (OSType folder : kFolders) {
    SInt16 vRefNum = 0;
    SInt32 dirID = 0;
    if (FindFolder(kOnSystemDisk, folder, kCreateFolder, &vRefNum, &dirID) != noErr) continue;
    const UInt32 process = UInt32(getpid());
    for (int attempt = 0; attempt < 1000; ++attempt) {
      // The counter changes the low bits and the clock, in seconds, fills the bits from 12 up, so
      // names differ between calls and between runs that share a process number.
      const UInt32 serial = ++sSerial ^ (UInt32(std::time(nullptr)) << 12);
      char name[32];
      std::snprintf(name, sizeof(name), "YORM %X-%X", process & 0xFFFFFFu, serial);
      Str255 pascal;
      pascal[0] = static_cast<unsigned char>(std::snprintf(reinterpret_cast<char*>(pascal + 1), 255, "%s", name));
      FSSpec candidate{};
      const OSErr err = FSMakeFSSpec(vRefNum, dirID, pascal, &candidate);
      // Not found is the wanted answer here: the folder exists and the name is free. noErr means
      // the name is taken, so the loop tries the next serial.
      if (err == fnfErr) {
        spec = CFileSpec(candidate);
        return;
      }
      if (err != noErr) break;  // this folder cannot be used; try the next
    }
  }
  throw CLoggingException("CreateTempFile", "could not find a useful folder for tempfile");
}

void CacheableObj::OpenCache() {
  if (mOpened) return;
  CreateStream();
  if (mOwnsFile) {
    MakeTemporaryFileSpec(mFileSpec);
    mCacheStream->SetSpecifier(mFileSpec);
    mCacheStream->Create();
    // Set only once the file exists, so that CloseCache deletes it even if a later step fails.
    mOpened = true;
    MarkAsCacheFile(mFileSpec);
    return;
  }

  const FSSpec& fs = mFileSpec;
  FInfo info{};
  const OSErr infoErr = FSpGetFInfo(&fs, &info);
  if (infoErr != noErr) {
    const OSErr err = FSpCreate(&fs, kCacheFileCreator, kCacheFileType, smSystemScript);
    if (err != noErr) throw CException("Could not create a cache file at the given path", err);
  } else {
    // Both marks are checked before the stream is pointed at the file, so a file of another kind
    // is refused unopened.
    if (info.fdCreator != kCacheFileCreator) {
      throw CException("Attempt to instantiate cache file from unrecognised creator", fnfErr);
    }
    if (info.fdType != kCacheFileType) {
      throw CException("Attempt to instantiate cache file from unrecognised file type", fnfErr);
    }
  }
  mCacheStream->SetSpecifier(mFileSpec);
  mCacheStream->Open(1);
  mOpened = true;
}

void CacheableObj::FlushToDiskCache(const unsigned char* bytes, SInt32 count) {
  // The cache is opened even for a count of 0, so an empty write still creates the file; the
  // string form returns before this for empty text.
  OpenCache();
  if (count <= 0) return;
  mCacheStream->WriteData(bytes, count);
  // The sum is made in 64 bits and held at the 32-bit limit: 2,147,483,600 + 100 gives
  // 2,147,483,647 instead of wrapping to a negative size.
  const SInt64 size = SInt64(mCacheSize) + count;
  mCacheSize = size > 0x7FFFFFFF ? 0x7FFFFFFF : SInt32(size);
}

void CacheableObj::FlushToDiskCache(std::string& text) {
  if (text.empty()) return;
  FlushToDiskCache(reinterpret_cast<const unsigned char*>(text.data()), SInt32(text.size()));
}

SInt32 CacheableObj::FetchFromCache(char* dst, SInt32 offset, SInt32 count) const {
  // This test comes before the others, so a new object answers kFetchBeyondCache, not
  // kFetchNotOpened, for offset 0 and count 10.
  if (SInt64(offset) + SInt64(count) > SInt64(mCacheSize)) return kFetchBeyondCache;
  SInt32 result = kFetchNoError;
  // Later tests overwrite earlier results: offset -5 with count 0 answers kFetchBadCount, whether
  // or not the cache is open.
  if (!mOpened || !mCacheStream) result = kFetchNotOpened;
  if (offset < 0) result = kFetchNegativeOffset;
  if (count < 1) result = kFetchBadCount;
  if (result != kFetchNoError) return result;
  if (!dst) return kFetchReadFailed;
  try {
    // FlushToDiskCache writes at the current marker without setting it, so a read must not leave
    // the marker moved.
    LStreamMarkSaver saver(mCacheStream);
    mCacheStream->SetMarker(offset, LStream::kFromStart);
    mCacheStream->ReadData(dst, count);
  } catch (...) {
    LOGPROC("FetchFromCache failed.");
    return kFetchReadFailed;
  }
  return kFetchNoError;
}
