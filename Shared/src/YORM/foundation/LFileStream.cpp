#include "foundation/LFileStream.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// The sentence shown for a File Manager code, or null for a code without one.
const char* FileManagerSentence(SInt32 code) {
  switch (code) {
    case -19: return "Cannot complete this operation, read error.";
    case dirFulErr: return "Cannot complete this operation. The directory is full.";
    case dskFulErr: return "Cannot complete this operation. The disk is full.";
    case nsvErr: return "Could not find the partion/disk/server this file is on.";
    case ioErr: return "Cannot complete this operation, io error.";
    case fnOpnErr: return "Cannot complete this operation. The file is not open.";
    case eofErr: return "Cannot complete this operation. The end-of-file has been reached.";
    case tmfoErr: return "Too many files open to perform this task";
    case fnfErr: return "File not found";
    case wPrErr: return "Diskette is write protected";
    case fLckdErr: return "Cannot complete this operation. File is locked.";
    case fBsyErr: return "Cannot complete this operation. The file is busy.";
    case opWrErr: return "Cannot complete this operation. The file is already open for read/writing.";
    case afpAccessDenied: return "Insufficient access privileges for operation.";
    default: return nullptr;
  }
}

const SInt16 kNotOpen = -1;

// ---------------------------------------------------------------------------
// Copies out of a file mapping, guarded against SIGBUS.
//
// A page of a mapping that lies past the end of a file cut since it was
// mapped raises SIGBUS when touched.  The handler, installed once, looks at
// the thread's guard record: a fault at an address inside the mapping being
// copied from, while the copy runs, jumps back into the copy, which then
// answers how far it got.  Anything else is handed to the handler that was
// installed before ours (or to the default action).  The handler allocates
// nothing and calls only sigaction, raise and siglongjmp.

struct BusGuard {
  volatile sig_atomic_t active;
  const unsigned char* volatile begin;
  const unsigned char* volatile end;
  // Bytes copied so far, in whole pieces.
  volatile SInt32 copied;
  sigjmp_buf jump;
};

// Plain data without a constructor: reaching it from the handler runs no
// initialisation.  The copying thread writes it before arming, so its
// storage exists by the time a fault can come.
thread_local BusGuard tGuard;

// Guarded copies running in any thread.  While there are none the handler
// leaves the thread-local record alone: in a thread that never copied, the
// first touch of it may have to make its storage, which a signal handler
// must not do.
std::atomic<SInt32> gGuardedCopies{0};

struct sigaction gPreviousBus;

void OnBus(int signal, siginfo_t* info, void* context) {
  // Only a fault the kernel raised for an access (si_code > 0), not a
  // signal someone sent, and only inside the mapping being copied from.
  if (gGuardedCopies.load() > 0 && info != nullptr && info->si_code > 0 && tGuard.active) {
    BusGuard& g = tGuard;
    const auto* at = static_cast<const unsigned char*>(info->si_addr);
    if (at >= g.begin && at < g.end) {
      g.active = 0;
      siglongjmp(g.jump, 1);
    }
  }
  if ((gPreviousBus.sa_flags & SA_SIGINFO) != 0 && gPreviousBus.sa_sigaction != nullptr) {
    gPreviousBus.sa_sigaction(signal, info, context);
    return;
  }
  if (gPreviousBus.sa_handler == SIG_IGN) return;
  if (gPreviousBus.sa_handler == SIG_DFL || gPreviousBus.sa_handler == nullptr) {
    // The default action, as if we had never been here: a fault repeats
    // when the handler returns, a sent signal is sent again (it stays
    // blocked, so pending, until then).
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
    return;
  }
  gPreviousBus.sa_handler(signal);
}

// Installs the handler the first time; answers whether it is the one in
// place now (someone may have put another over it since: then mapped
// copies are not safe and are not made).
bool BusGuardInPlace() {
  static const bool installed = [] {
    // The previous handler is known before ours can run.
    if (sigaction(SIGBUS, nullptr, &gPreviousBus) != 0) return false;
    struct sigaction ours;
    std::memset(&ours, 0, sizeof ours);
    ours.sa_sigaction = OnBus;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    struct sigaction before;
    if (sigaction(SIGBUS, &ours, &before) != 0) return false;
    gPreviousBus = before;
    return true;
  }();
  if (!installed) return false;
  struct sigaction now;
  if (sigaction(SIGBUS, nullptr, &now) != 0) return false;
  return (now.sa_flags & SA_SIGINFO) != 0 && now.sa_sigaction == OnBus;
}

// The copy in pieces, so that a fault leaves a count of whole pieces that
// certainly arrived.
constexpr SInt32 kCopyPiece = SInt32(1) << 18;

// Copies n bytes from `from`, inside the mapping [begin, end), to `to`;
// answers n, or the bytes copied before the mapping faulted.
SInt32 GuardedCopy(unsigned char* to, const unsigned char* from, SInt32 n, const unsigned char* begin,
                   const unsigned char* end) {
  BusGuard& g = tGuard;
  g.begin = begin;
  g.end = end;
  g.copied = 0;
  if (sigsetjmp(g.jump, 1) != 0) {
    // Back from the handler: the signal mask is as it was here.
    g.active = 0;
    gGuardedCopies.fetch_sub(1);
    return g.copied;
  }
  gGuardedCopies.fetch_add(1);
  g.active = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  while (g.copied < n) {
    const SInt32 done = g.copied;
    const SInt32 piece = std::min(kCopyPiece, n - done);
    std::memcpy(to + done, from + done, size_t(piece));
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g.copied = done + piece;
  }
  g.active = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gGuardedCopies.fetch_sub(1);
  return n;
}

std::atomic<SInt32> gMappedReadThreshold{SInt32(256) * 1024};
std::atomic<LFileStream::MappedCopyHook> gMappedCopyHook{nullptr};
std::atomic<void*> gMappedCopyContext{nullptr};

}  // namespace

// ---------------------------------------------------------------------------
// LFileStream::Exception

LFileStream::Exception::Exception(const std::string& text, SInt32 code)
    : CException(FileManagerSentence(code) ? std::string(FileManagerSentence(code)) : text, code) {}

LFileStream::Exception::~Exception() = default;

// ---------------------------------------------------------------------------
// LFileStream

LFileStream::LFileStream(LStream::Endian format) : LStream(format), mSpec(), mReference(kNotOpen) {}

LFileStream::LFileStream(const CFileSpec& spec, LStream::Endian format)
    : LStream(format), mSpec(spec), mReference(kNotOpen) {}

LFileStream::~LFileStream() {
  try {
    Close();
  } catch (...) {
    // Nothing can be done about a file that will not close while the
    // stream goes away; the failure must not leave the destructor.
  }
}

SInt32 LFileStream::GetMarker() const {
  SInt32 position = 0;
  const OSErr err = ::GetFPos(mReference, &position);
  if (err != noErr) throw Exception("LFileStream::GetMarker() failed.", err);
  return position;
}

SInt32 LFileStream::GetLength() const {
  SInt32 length = 0;
  const OSErr err = ::GetEOF(mReference, &length);
  if (err != noErr) throw Exception("LFileStream::GetLength() failed.", err);
  return length;
}

void LFileStream::SetLength(SInt32 length) {
  const OSErr err = ::SetEOF(mReference, length);
  if (err != noErr) throw Exception("LFileStream::SetLength() failed.", err);
  try {
    LStream::SetLength(length);
  } catch (const CException&) {
    throw CException("LFileStream::SetLength() failed.", 0);
  }
}

void LFileStream::SetMarker(SInt32 offset, LStream::Offset from) {
  SInt16 mode;
  SInt32 position;
  switch (from) {
    case kFromStart:
      mode = fsFromStart;
      position = offset;
      break;
    case kFromEnd:
      // Either sign counts back from the end (the most negative offset is
      // already its own negative absolute value).
      mode = fsFromLEOF;
      position = offset > 0 ? -offset : offset;
      break;
    case kFromMarker:
      mode = fsFromMark;
      position = offset;
      break;
    default:
      throw CLoggingException("SetMarker", "unknown LStream::Offset.");
  }
  const OSErr err = ::SetFPos(mReference, mode, position);
  if (err != noErr) throw CLoggingException("SetMarker", "failed. Error %d", int(err));
}

void LFileStream::ReadData(void* buffer, SInt32 count) {
  if (count < 1) return;
  // A large read copies from the mapping; what it could not copy (all of
  // it, or the rest after finding the file cut) is read plainly, which
  // reports a short file as every read does.
  const bool large = count >= gMappedReadThreshold.load(std::memory_order_relaxed);
  const SInt32 mapped = large ? CopyFromMapping(buffer, count) : 0;
  if (mapped == count) return;
  SInt32 actual = count - mapped;
  const OSErr err = ::FSRead(mReference, &actual, static_cast<char*>(buffer) + mapped);
  if (err != noErr) {
    // The bytes actually read; a closed stream has read none.
    if (!IsOpen() || actual < 0) actual = 0;
    actual = std::min(count, mapped + actual);
    throw LStream::ReadDataException("LFileStream::ReadData() failed.", count, actual, err);
  }
}

void LFileStream::ReadDataAt(SInt32 position, void* buffer, SInt32 count) {
  if (count < 1) return;
  SInt32 actual = count;
  const OSErr err = tbfiles::ReadForkAt(mReference, position, &actual, buffer);
  if (err != noErr) {
    if (actual < 0) actual = 0;
    throw LStream::ReadDataException("LFileStream::ReadDataAt() failed.", count, std::min(count, actual), err);
  }
}

void LFileStream::WriteDataAt(SInt32 position, const void* buffer, SInt32 count) {
  if (count < 1) return;
  SInt32 actual = count;
  const OSErr err = tbfiles::WriteForkAt(mReference, position, &actual, buffer);
  if (err != noErr) {
    throw LStream::WriteDataException("LFileStream::WriteDataAt() failed.", count, std::max<SInt32>(actual, 0), err);
  }
}

void LFileStream::ZeroDataAt(SInt32 position, SInt32 count) {
  if (count < 1) return;
  const OSErr err = tbfiles::ZeroForkRange(mReference, position, count);
  if (err != noErr) throw LStream::WriteDataException("LFileStream::ZeroDataAt() failed.", count, 0, err);
}

SInt32 LFileStream::SetMappedReadThreshold(SInt32 bytes) { return gMappedReadThreshold.exchange(bytes); }

void LFileStream::SetMappedCopyHook(MappedCopyHook hook, void* context) {
  gMappedCopyContext.store(context);
  gMappedCopyHook.store(hook);
}

SInt32 LFileStream::CopyFromMapping(void* buffer, SInt32 count) {
  if (!IsOpen() || mMapRefused) return 0;
  SInt32 position = 0;
  SInt32 length = 0;
  if (::GetFPos(mReference, &position) != noErr || ::GetEOF(mReference, &length) != noErr) return 0;
  // A read reaching past the end is left to the plain read, which says so.
  const SInt64 end = SInt64(position) + count;
  if (position < 0 || end > length) return 0;
  if (!BusGuardInPlace()) return 0;
  if (mMap == nullptr || end > mMapLength) {
    // The whole file as it is now: one mapping serves every later read of
    // it until the file grows past it.
    ForgetMapping();
    int fd = -1;
    if (tbfiles::ForkDescriptor(mReference, &fd) != noErr) {
      mMapRefused = true;
      return 0;
    }
    void* map = ::mmap(nullptr, size_t(length), PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
      mMapRefused = true;
      return 0;
    }
    // No advice on the pattern of access and no populating: the stream
    // also serves the disk caches, which read here and there, and a read of
    // part of a file must not bring in the whole of it.
    mMap = static_cast<unsigned char*>(map);
    mMapLength = length;
  }
  if (MappedCopyHook hook = gMappedCopyHook.load()) hook(gMappedCopyContext.load());
  SInt32 copied = GuardedCopy(static_cast<unsigned char*>(buffer), mMap + position, count, mMap, mMap + mMapLength);
  // A cut within the last page of the read does not fault: the mapping
  // shows zeros past the new end.  So the file's length is looked at again
  // once the bytes are in; what lies past it now counts as not read.
  SInt32 lengthAfter = 0;
  if (::GetEOF(mReference, &lengthAfter) != noErr) lengthAfter = 0;
  if (SInt64(lengthAfter) < end) copied = SInt32(std::clamp<SInt64>(SInt64(lengthAfter) - position, 0, copied));
  // The file was cut under the mapping: later reads map it anew.
  if (copied < count) ForgetMapping();
  // The marker moves past the bytes copied.  When it cannot (the file was
  // cut again meanwhile), none count as read: the plain read starts where
  // this one did.
  if (copied == 0 || ::SetFPos(mReference, fsFromStart, position + copied) != noErr) return 0;
  return copied;
}

void LFileStream::ForgetMapping() {
  if (mMap != nullptr) ::munmap(mMap, size_t(mMapLength));
  mMap = nullptr;
  mMapLength = 0;
}

void LFileStream::WriteData(const void* buffer, SInt32 count) {
  if (count < 1) return;
  SInt32 actual = count;
  const OSErr err = ::FSWrite(mReference, &actual, buffer);
  if (err == noErr) return;
  SInt32 available;
  try {
    available = GetLength() - GetMarker();
  } catch (const CException& e) {
    throw LStream::WriteDataException(e.what(), 0, 0, e.error());
  }
  throw LStream::WriteDataException("LFileStream::WriteData() failed.", count, available, err);
}

void LFileStream::SetSpecifier(const CFileSpec& spec) {
  if (spec == mSpec) return;
  Close();
  mSpec = spec;
}

void LFileStream::SetSpecifier(const CFileSpec& spec, SInt16 reference) {
  if (spec == mSpec && reference == mReference) return;
  Close();
  mSpec = spec;
  mReference = reference;
}

bool LFileStream::IsOpen() const { return mReference != kNotOpen; }

void LFileStream::Create() {
  // An open stream lets go of its file first: otherwise the open file
  // could not be replaced, and its reference would be lost open.
  Close();
  OSErr err = FSpDelete(mSpec);
  if (err == noErr || err == fnfErr) err = FSpCreate(mSpec, kUnknownType, kUnknownType, smSystemScript);
  if (err != noErr) {
    mReference = kNotOpen;
    throw Exception("LFileStream::Create() failed: \"" + mSpec.GetFullPath() + "\"", err);
  }
  Open(1);
}

void LFileStream::Open(permission perm) {
  if (IsOpen()) {
    SetMarker(0, kFromStart);
    return;
  }
  SInt16 reference = kNotOpen;
  const OSErr err = FSpOpenDF(mSpec, perm == 0 ? fsRdPerm : fsRdWrPerm, &reference);
  if (err != noErr) {
    mReference = kNotOpen;
    throw Exception("LFileStream::Open() failed: \"" + mSpec.GetFullPath() + "\"", err);
  }
  mReference = reference;
}

void LFileStream::Close() {
  ForgetMapping();
  mMapRefused = false;
  if (!IsOpen()) return;
  const OSErr err = FSClose(mReference);
  FlushVol(nullptr, static_cast<const FSSpec&>(mSpec).vRefNum);
  if (err != noErr) throw Exception("LFileStream::Close() failed: \"" + mSpec.GetFullPath() + "\"", err);
  mReference = kNotOpen;
}

void LFileStream::Delete() {
  OSErr err = noErr;
  if (IsOpen()) {
    try {
      Close();
    } catch (const Exception& e) {
      err = OSErr(e.error());
    }
  }
  if (err == noErr) err = FSpDelete(mSpec);
  if (err != noErr) throw Exception("LFileStream::Delete() failed: \"" + mSpec.GetFullPath() + "\"", err);
  mReference = kNotOpen;
}
