/*
 * Serves a stream's reads, writes and seeks from one stdio FILE, where a null pointer means
 * closed. Create or Open must come first; from then on the marker is the FILE's own position,
 * which ReadData and WriteData advance. The positional calls instead flush the FILE and go to its
 * descriptor with pread and pwrite, so the marker stays put. A failed read or write throws with
 * the count of bytes that did get through.
 */
#include "channels/LCacheStream.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <string>
#include <vector>

#include "foundation/CException.h"
#include "foundation/Utilities.h"
#include "toolbox/Files.h"
#include "toolbox/OSUtils.h"

namespace {

// The longest file-system path the stream accepts.
constexpr size_t kMaxPath = 2040;

}  // namespace

LCacheStream::LCacheStream(LStream::Endian format) : LFileStream(format), TUnknown<IUnknown>(), mTempFile(nullptr) {}

LCacheStream::LCacheStream(const CFileSpec& spec, LStream::Endian format)
    : LFileStream(spec, format), TUnknown<IUnknown>(), mTempFile(nullptr) {}

LCacheStream::~LCacheStream() {
  if (mTempFile) std::fclose(mTempFile);
  mTempFile = nullptr;
}

// Closing comes first because Open only rewinds while a file is still held, and would then keep
// using the deleted one. The delete's result is not looked at, since having no earlier file is a
// normal case.
void LCacheStream::Create() {
  Close();
  CFileSpec spec;
  GetSpecifier(spec);
  const FSSpec& fs = spec;
  FSpDelete(&fs);
  const OSErr err = FSpCreate(&fs, kCreator, kType, smSystemScript);
  if (err == dskFulErr) throw CLoggingException("Create", "Disk full");
  if (err == nsvErr) throw CLoggingException("Create", "nsvErr");
  if (err != noErr) throw CException("LCacheStream::Create() failed: \"" + spec.GetFullPath() + "\"", err);
  Open(1);
}

void LCacheStream::Open(LFileStream::permission perm) {
  // An open file is only rewound: the permission is not looked at again, so changing it takes a
  // Close first.
  if (mTempFile) {
    SetMarker(0, LStream::kFromStart);
    return;
  }
  CFileSpec spec;
  GetSpecifier(spec);
  std::string path;
  if (tbfiles::SpecToPath(static_cast<const FSSpec&>(spec), &path) != noErr || path.empty() || path.size() > kMaxPath) {
    throw CLoggingException("Open", "Could not make a path for the file \"%s\"", spec.GetFullPath().c_str());
  }
  const char* mode = "rb";
  // The probe picks the mode: "r+b" keeps the content of an existing file but fails on a missing
  // one, while "w+b" makes the file but would empty an existing one.
  if (perm != 0) {
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    mode = probe ? "r+b" : "w+b";
    if (probe) std::fclose(probe);
  }
  struct stat info;
  // On some systems fopen opens a directory for reading without complaint and only the later reads
  // fail, so directories are turned away here.
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    throw CLoggingException("Open", "Could not open file %s. ERRNO= %" PRId32, path.c_str(), SInt32(EISDIR));
  }
  mTempFile = std::fopen(path.c_str(), mode);
  if (!mTempFile) {
    throw CLoggingException("Open", "Could not open file %s. ERRNO= %" PRId32, path.c_str(), SInt32(errno));
  }
}

void LCacheStream::Close() {
  try {
    // The pointer is cleared before the base is closed, so that even if the base throws, the
    // stream counts as closed and the FILE is not closed twice.
    if (mTempFile) std::fclose(mTempFile);
    mTempFile = nullptr;
    LFileStream::Close();
  } catch (const CException&) {
  } catch (...) {
    SystemLog(LOG_ERR, "Unidentified exception");
  }
}

SInt32 LCacheStream::GetMarker() const {
  if (!mTempFile) return -1;
  const off_t position = ftello(mTempFile);
  if (position < 0 || position > 0x7FFFFFFF) return -1;
  return SInt32(position);
}

void LCacheStream::SetMarker(SInt32 offset, LStream::Offset from) {
  if (!mTempFile) return;
  // Any origin other than the end or the marker counts from the start.
  const int whence = from == kFromEnd ? SEEK_END : (from == kFromMarker ? SEEK_CUR : SEEK_SET);
  if (std::fseek(mTempFile, offset, whence) != 0) {
    throw CLoggingException("SetMarker", "failed. Offset %" PRId32 ". ERRNO= %" PRId32, offset, SInt32(errno));
  }
}

// Measures by seeking to the end and back, so bytes still waiting in the library's buffer are
// counted too. This moves the shared position for a moment, so it must not run beside another
// thread's use of the marker.
SInt32 LCacheStream::GetLength() const {
  if (!mTempFile) return -1;
  const off_t here = ftello(mTempFile);
  if (here < 0) return -1;
  fseeko(mTempFile, 0, SEEK_END);
  const off_t end = ftello(mTempFile);
  fseeko(mTempFile, here, SEEK_SET);
  if (end < 0 || end > 0x7FFFFFFF) return -1;
  return SInt32(end);
}

void LCacheStream::SetLength(SInt32 length) {
  if (!mTempFile) throw LStream::WriteDataException("LCacheStream::SetLength() file not open", length, 0, fnOpnErr);
  const SInt32 present = GetLength();
  // An unknown length (-1) also ends here, with the file unchanged.
  if (present < 0 || length <= present) return;
  const off_t here = ftello(mTempFile);
  fseeko(mTempFile, 0, SEEK_END);
  const std::vector<char> zeros(65536, 0);
  SInt64 missing = SInt64(length) - present;
  // Growing from 100000 to 250000 bytes writes 65536, 65536 and then 18928 zeros.
  while (missing > 0) {
    const size_t n = size_t(std::min<SInt64>(missing, SInt64(zeros.size())));
    if (std::fwrite(zeros.data(), 1, n, mTempFile) != n) {
      // Clears the FILE's sticky error flag and puts the marker back, so the stream stays usable
      // after the failure.
      std::clearerr(mTempFile);
      fseeko(mTempFile, here, SEEK_SET);
      throw LStream::WriteDataException("LCacheStream::SetLength() failed.", length, present, ioErr);
    }
    missing -= SInt64(n);
  }
  fseeko(mTempFile, here, SEEK_SET);
}

// Seeks by zero from the marker, which moves nothing but meets the C rule for changing between
// reading and writing. Callers test mTempFile first, as it is used here unchecked.
void LCacheStream::SwitchDirection() { std::fseek(mTempFile, 0, SEEK_CUR); }

void LCacheStream::ReadData(void* buffer, SInt32 count) {
  if (count < 1) return;
  if (!mTempFile) throw LStream::ReadDataException("LCacheStream::ReadData() file not open", count, 0, fnOpnErr);
  SwitchDirection();
  const size_t got = std::fread(buffer, 1, size_t(count), mTempFile);
  // The bytes that did arrive are already in the caller's buffer and the marker has moved past
  // them; the exception carries their number.
  if (got < size_t(count)) {
    std::clearerr(mTempFile);
    throw LStream::ReadDataException("LCacheStream::ReadData() failed.", count, SInt32(got), eofErr);
  }
}

void LCacheStream::WriteData(const void* buffer, SInt32 count) {
  // Tested before the count, so a null buffer throws even when nothing is to be written.
  if (!buffer) throw LStream::WriteDataException("inBuffer == NULL", count, count, -50);
  if (count < 1) return;
  if (!mTempFile) throw LStream::WriteDataException("LCacheStream::WriteData() file not open", count, 0, fnOpnErr);
  SwitchDirection();
  const size_t put = std::fwrite(buffer, 1, size_t(count), mTempFile);
  if (put < size_t(count)) {
    std::clearerr(mTempFile);
    throw LStream::WriteDataException("LCacheStream::WriteData() failed.", count, SInt32(put), ioErr);
  }
}

namespace {

// Holds the library's lock of a FILE for a scope: the stdio calls made
// meanwhile by other threads wait.
class FileLock {
public:
  // The lock is recursive for its thread, so the owner can still call fflush and the like, which
  // take the same lock themselves.
  explicit FileLock(std::FILE* file) : mFile(file) { flockfile(mFile); }
  ~FileLock() { funlockfile(mFile); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

private:
  std::FILE* mFile;
};

}  // namespace

void LCacheStream::ReadDataAt(SInt32 position, void* buffer, SInt32 count) {
  if (count < 1) return;
  if (!mTempFile) throw LStream::ReadDataException("LCacheStream::ReadDataAt() file not open", count, 0, fnOpnErr);
  if (position < 0) throw LStream::ReadDataException("LCacheStream::ReadDataAt() bad position.", count, 0, posErr);
  {
    // Bytes written through the marker may still wait in the library's
    // buffer; the file must hold them before it is read past the library.
    const FileLock lock(mTempFile);
    if (std::fflush(mTempFile) != 0) {
      std::clearerr(mTempFile);
      throw LStream::ReadDataException("LCacheStream::ReadDataAt() failed.", count, 0, ioErr);
    }
  }
  // The FILE's lock is already released here: pread neither uses nor moves the shared position, so
  // several threads can read at once.
  const int fd = fileno(mTempFile);
  SInt32 got = 0;
  while (got < count) {
    // One pread may deliver less than asked, so the loop goes on from the bytes received. An
    // interrupted call is repeated; zero means the end of the file and stops it.
    const ssize_t n = pread(fd, static_cast<char*>(buffer) + got, size_t(count - got), off_t(position) + got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += SInt32(n);
  }
  if (got < count) throw LStream::ReadDataException("LCacheStream::ReadDataAt() failed.", count, got, eofErr);
}

void LCacheStream::WriteDataAt(SInt32 position, const void* buffer, SInt32 count) {
  if (!buffer) throw LStream::WriteDataException("inBuffer == NULL", count, count, -50);
  if (count < 1) return;
  if (!mTempFile) throw LStream::WriteDataException("LCacheStream::WriteDataAt() file not open", count, 0, fnOpnErr);
  // The sum is made in 64 bits because it could wrap in 32: position 2147483000 with 1000 bytes
  // ends at 2147484000, past the limit of 2147483647.
  if (position < 0 || SInt64(position) + count > SInt64(0x7FFFFFFF)) {
    throw LStream::WriteDataException("LCacheStream::WriteDataAt() bad position.", count, 0, posErr);
  }
  const FileLock lock(mTempFile);
  // Pending writes through the marker go to the file first, so that they
  // cannot land over these bytes later, and what the library has read ahead
  // (which may hold the old bytes) is dropped: the flush does both, and
  // nothing fills the buffer again while the lock is held.
  if (std::fflush(mTempFile) != 0) {
    std::clearerr(mTempFile);
    throw LStream::WriteDataException("LCacheStream::WriteDataAt() failed.", count, 0, ioErr);
  }
  const int fd = fileno(mTempFile);
  SInt32 put = 0;
  int error = 0;
  while (put < count) {
    const ssize_t n = pwrite(fd, static_cast<const char*>(buffer) + put, size_t(count - put), off_t(position) + put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Kept at once, before a later call can change errno; a write of zero bytes leaves 0, which
      // is reported as ioErr.
      error = n < 0 ? errno : 0;
      break;
    }
    put += SInt32(n);
  }
  if (put < count) {
    // EBADF is what pwrite gives for a descriptor opened read-only, hence the write-permission
    // error.
    throw LStream::WriteDataException("LCacheStream::WriteDataAt() failed.", count, put,
                                      error == ENOSPC ? dskFulErr : error == EBADF ? wrPermErr : ioErr);
  }
}

void LCacheStream::ZeroDataAt(SInt32 position, SInt32 count) {
  if (count < 1) return;
  if (!mTempFile) throw LStream::WriteDataException("LCacheStream::ZeroDataAt() file not open", count, 0, fnOpnErr);
  // The base writes the zeros through WriteDataAt, inside the stream only.
  LStream::ZeroDataAt(position, count);
}
