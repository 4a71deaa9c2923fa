// The holder of a temporary disk-cache file.  It owns the stream over the
// file and, for a temporary cache, the file itself, which it deletes when it
// goes.  The channel store keeps its channels' bytes in such a file; other
// caches (mattes, previews) append to theirs and fetch back by offset.
//
// The file is opened on first need (OpenCache): either a new uniquely named
// file in the system's temporary-items folder, or a file the owner names
// with Initialize(FSSpec), which must carry the cache's Finder type and
// creator when it already exists.
#pragma once

#include <string>

#include "foundation/CFileSpec.h"
#include "toolbox/MacTypes.h"

class LFileStream;
class LStream;

class CacheableObj {
public:
  // Finder type and creator of every cache file.
  static constexpr UInt32 kCacheFileType = 'TEMP';
  static constexpr UInt32 kCacheFileCreator = 'ZVG3';

  // FetchFromCache results.
  enum : SInt32 {
    kFetchNoError = 0,
    kFetchReadFailed = 25,
    kFetchNotOpened = 26,
    kFetchNegativeOffset = 27,
    kFetchBadCount = 28,
    kFetchBeyondCache = 29,
  };

  // No stream, no file yet, size 0; the file will be a temporary one.
  CacheableObj();
  CacheableObj(const CacheableObj&) = delete;
  CacheableObj& operator=(const CacheableObj&) = delete;
  // Closes the stream and deletes a temporary file.  Failures are reported
  // to the system log ("Unspecified error"), never thrown.
  virtual ~CacheableObj();

  // Opens the cache once; later calls do nothing.  A temporary cache gets a
  // new unique file with type 'TEMP' and creator 'ZVG3'.  A given file is
  // created with that type and creator when missing; an existing one with
  // another creator or type is refused with a CException (code -43).
  virtual void OpenCache();
  // Makes the stream (a file stream in host byte order) when there is none.
  virtual void CreateStream();

  // Uses the given FSSpec as the cache file and leaves it in place afterwards.  A
  // cache that is already open lets go of its present file first (deleting
  // it when it was a temporary one), so that the next OpenCache opens the given FSSpec.
  void Initialize(const CFileSpec& spec);

  LStream* GetStream() const;
  const CFileSpec& GetFileSpec() const { return mFileSpec; }
  bool IsOpened() const { return mOpened; }

  // Opens the cache, then writes the bytes at the stream's marker and counts
  // them in CacheSize().
  void FlushToDiskCache(const unsigned char* bytes, SInt32 count);
  // The same with a string's bytes; an empty string writes nothing.
  void FlushToDiskCache(std::string& text);
  // Reads `count` bytes at `offset` (the marker is kept); never throws.
  // Answers 0, or 29 when offset + count passes CacheSize(), else 26 (never
  // opened), 27 (negative offset) or 28 (count below 1), the last that
  // applies, or 25 when the read fails.
  SInt32 FetchFromCache(char* dst, SInt32 offset, SInt32 count) const;
  SInt32 CacheSize() const { return mCacheSize; }

  // Fills the given FSSpec with a file name that is not in use in the temporary-items
  // folder (made when missing).  Throws CLoggingException when no folder
  // for it can be found.
  static void MakeTemporaryFileSpec(CFileSpec& spec);

protected:
  // Closes the stream; a temporary file is deleted.  The cache counts as
  // not opened afterwards.  Never throws.
  void CloseCache() noexcept;

  LFileStream* mCacheStream;
  CFileSpec mFileSpec;
  SInt32 mCacheSize;
  bool mOwnsFile;
  bool mOpened;
};
