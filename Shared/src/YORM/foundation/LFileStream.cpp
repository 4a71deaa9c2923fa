#include "foundation/LFileStream.h"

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
  SInt32 actual = count;
  const OSErr err = ::FSRead(mReference, &actual, buffer);
  if (err != noErr) {
    // The bytes actually read; a closed stream has read none.
    if (!IsOpen() || actual < 0) actual = 0;
    if (actual > count) actual = count;
    throw LStream::ReadDataException("LFileStream::ReadData() failed.", count, actual, err);
  }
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
