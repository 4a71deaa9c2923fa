/*
 * Builds a picture in a temporary scratch file through the base class, then copies it into a
 * Resource Manager resource. WriteTrailer finishes the file and calls StoreResource; Close does
 * the same first for a picture still unstored, then closes the stream and removes the file. The
 * copy is read back through the open stream, so storing has to come before closing.
 */
#include "imagefiles/CPictResourceFile.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "foundation/CException.h"
#include "foundation/LFileStream.h"
#include "foundation/Utilities.h"
#include "toolbox/Files.h"
#include "toolbox/Memory.h"
#include "toolbox/Resources.h"

namespace {

CFileSpec ScratchSpec() {
  CFileSpec spec;
  CImageFile::CreateTempFile(spec);
  return spec;
}

// Where the picture starts in the scratch file: after the preamble.
constexpr SInt32 kPreamble = 512;
// The smallest picture: size word, frame and the end opcode.
constexpr SInt32 kSmallestFile = 523;

}  // namespace

CPictResourceFile::CPictResourceFile(SInt16 id, UInt32 type)
    : CPictFile(ScratchSpec()), mResourceID(id), mResourceType(type) {}

// Calls the base class's Close, not this class's, so a picture not yet stored is dropped here. The
// catch keeps an exception from leaving the destructor.
CPictResourceFile::~CPictResourceFile() {
  try {
    CImageFile::Close();
  } catch (...) {
  }
  RemoveScratch();
}

void CPictResourceFile::RemoveScratch() {
  if (mScratchGone) return;
  // Set before the unlink, so Close followed by the destructor tries the removal only once, even
  // when it failed.
  mScratchGone = true;
  std::string path;
  if (tbfiles::SpecToPath(mFileSpec, &path) == noErr) ::unlink(path.c_str());
}

void CPictResourceFile::Create(double, PixelMode, SInt32, SInt32, SInt32) {
  throw CException("CPictResourceFile::Create currently unimplemented", -1);
}

void CPictResourceFile::WriteTrailer() {
  CPictFile::WriteTrailer();
  // Cleared before the store, so a picture whose store fails still counts as unstored and Close
  // will try it again.
  mStored = false;
  try {
    StoreResource();
  } catch (const std::exception& e) {
    LOGPROC("CPictResourceFile::WriteTrailer: %s", e.what());
    throw CException("CPictResourceFile::WriteTrailer", -20);
  }
  mStored = true;
}

void CPictResourceFile::StoreResource() {
  LStream& scratch = *mStream;
  const SInt32 fileLength = scratch.GetLength();
  const SInt32 size = fileLength - kPreamble;
  if (size > kMaxPictureBytes) throw CException("Resource is too large to save", -25360);

  // The chosen resource file is current while the resource is made; the
  // current file comes back whatever happens.
  const SInt16 saved = CurResFile();
  struct Restore {
    SInt16 file;
    ~Restore() { UseResFile(file); }
  } restore{saved};
  if (mResFile != -1) {
    UseResFile(mResFile);
    if (ResError() != noErr) throw CException("Could not add resource. Error #", ResError());
  }
  Handle h = NewHandle(0);
  if (h == nullptr) throw CException("", MemError());
  // Half the largest free block, but at least one byte and no more than the picture: 100000 bytes
  // with a MaxBlock of 60000 are copied as three chunks of 30000 and one of 10000. The inner max
  // covers a file shorter than the preamble, whose negative size is refused only further down.
  const SInt32 chunk = std::max<SInt32>(1, std::min<SInt32>(MaxBlock() / 2, std::max(size, 1)));
  std::vector<char> buffer;
  try {
    buffer.resize(size_t(chunk));
  } catch (...) {
    DisposeHandle(h);
    throw CException("", memFullErr);
  }
  static const unsigned char kNoName[1] = {0};
  AddResource(h, ResType(mResourceType), mResourceID, kNoName);
  if (ResError() != noErr) {
    const OSErr err = ResError();
    DisposeHandle(h);
    throw CException("Could not add resource. Error #", err);
  }
  try {
    if (fileLength < kSmallestFile) throw CException("Scratch file length too small to hold real PICT", -1);
    SetHandleSize(h, size);
    if (MemError() != noErr) {
      if (MemError() == dskFulErr)
        throw CLoggingException("WriteTrailer", "Insufficient disk space to write preview. (%d bytes needed)",
                                int(size));
      throw CException("Could not set the size of the PICT resource to " + std::to_string(size) + " bytes",
                       MemError());
    }
    // The picture from the end of the preamble, a buffer at a time.
    for (SInt32 at = 0; at < size; at += chunk) {
      const SInt32 n = std::min(chunk, size - at);
      scratch.SetMarker(kPreamble + at, LStream::kFromStart);
      scratch.ReadData(buffer.data(), n);
      // The handle is dereferenced anew for each chunk, so no pointer into its block is kept
      // across the stream calls.
      std::copy(buffer.data(), buffer.data() + n, *h + at);
    }
    ChangedResource(h);
    WriteResource(h);
    if (ResError() != noErr) throw CException("WritePartialResource gave error", ResError());
  } catch (...) {
    // Once added, the handle belongs to the resource map. RemoveResource detaches it, and only
    // then may DisposeHandle free it.
    RemoveResource(h);
    DisposeHandle(h);
    throw;
  }
  ReleaseResource(h);
}

void CPictResourceFile::Close() {
  std::exception_ptr failure;
  if (!mStored && mStream != nullptr && mFileStream && mFileStream->IsOpen() && mStream->GetLength() >= kSmallestFile) {
    try {
      WriteTrailer();
    } catch (...) {
      // Held back until the stream is closed and the scratch file is gone, then thrown again.
      failure = std::current_exception();
    }
  }
  CImageFile::Close();
  RemoveScratch();
  if (failure) std::rethrow_exception(failure);
}
