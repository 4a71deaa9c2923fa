// Fork calls of the File Manager stand-in, made from its fork calls.

#include "toolbox/FileForks.h"

#include <algorithm>
#include <cstdint>

#include "FilesInternal.h"

namespace {

// A 64-bit position as the 32-bit offset of SetFPos, or posErr.
OSErr Offset32(SInt64 offset, SInt32* out) {
  if (offset > SInt64(INT32_MAX) || offset < SInt64(INT32_MIN)) return posErr;
  *out = SInt32(offset);
  return noErr;
}

}  // namespace

OSErr FSOpenFork(const FSRef* ref, UInt32 forkNameLength, const UniChar* forkName,
                 SInt8 permissions, FSIORefNum* forkRefNum) {
  const auto tablesLock = tbfiles::internal::LockTables();
  if (ref == nullptr || forkRefNum == nullptr) return paramErr;
  if (forkNameLength != 0 && forkName == nullptr) return paramErr;
  // The data fork's name is empty, the resource fork's "RESOURCE_FORK";
  // there are no others.
  bool resourceFork = false;
  if (forkNameLength != 0) {
    HFSUniStr255 name;
    FSGetResourceForkName(&name);
    if (forkNameLength != name.length) return errFSForkNotFound;
    for (UInt32 i = 0; i < forkNameLength; ++i)
      if (forkName[i] != name.unicode[i]) return errFSForkNotFound;
    resourceFork = true;
  }
  FSSpec spec;
  OSErr err = FSGetCatalogInfo(ref, 0, nullptr, nullptr, &spec, nullptr);
  if (err != noErr) return err;
  SInt16 refNum = 0;
  err = resourceFork ? FSpOpenRF(&spec, permissions, &refNum) : FSpOpenDF(&spec, permissions, &refNum);
  if (err != noErr) return err;
  *forkRefNum = refNum;
  return noErr;
}

OSErr FSGetForkSize(FSIORefNum forkRefNum, SInt64* forkSize) {
  const auto tablesLock = tbfiles::internal::LockTables();
  if (forkSize == nullptr) return paramErr;
  SInt32 eof = 0;
  const OSErr err = GetEOF(forkRefNum, &eof);
  if (err != noErr) return err;
  *forkSize = eof;
  return noErr;
}

OSErr FSSetForkPosition(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset) {
  const auto tablesLock = tbfiles::internal::LockTables();
  SInt32 offset = 0;
  const OSErr err = Offset32(positionOffset, &offset);
  if (err != noErr) return err;
  return SetFPos(forkRefNum, SInt16(positionMode & 3), offset);
}

OSErr FSGetForkPosition(FSIORefNum forkRefNum, SInt64* position) {
  const auto tablesLock = tbfiles::internal::LockTables();
  if (position == nullptr) return paramErr;
  SInt32 mark = 0;
  const OSErr err = GetFPos(forkRefNum, &mark);
  if (err != noErr) return err;
  *position = mark;
  return noErr;
}

OSErr FSReadFork(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset,
                 ByteCount requestCount, void* buffer, ByteCount* actualCount) {
  if (actualCount != nullptr) *actualCount = 0;
  SInt64 start = 0;
  {
    // The position is found under the lock; the read itself runs without
    // it (ReadForkAt), so that threads reading one fork do not wait on each
    // other.
    const auto tablesLock = tbfiles::internal::LockTables();
    SInt32 mark = 0;
    SInt32 eof = 0;
    OSErr err = GetFPos(forkRefNum, &mark);
    if (err == noErr) err = GetEOF(forkRefNum, &eof);
    if (err != noErr) return err;
    if (requestCount > ByteCount(INT32_MAX)) return paramErr;
    if (requestCount != 0 && buffer == nullptr) return paramErr;
    SInt32 offset = 0;
    err = Offset32(positionOffset, &offset);
    if (err != noErr) return err;
    switch (positionMode & 3) {
      case fsAtMark: start = mark; break;
      case fsFromStart: start = offset; break;
      case fsFromLEOF: start = SInt64(eof) + offset; break;
      default: start = SInt64(mark) + offset; break;
    }
    if (start < 0) return posErr;
    if (start > eof) {
      // Past the end: the mark goes to the end and nothing is read.
      SetFPos(forkRefNum, fsFromLEOF, 0);
      return eofErr;
    }
  }
  SInt32 count = SInt32(requestCount);
  const OSErr err = tbfiles::ReadForkAt(forkRefNum, start, &count, buffer);
  if (err == rfNumErr) return err;
  if (actualCount != nullptr) *actualCount = ByteCount(count);
  // The mark follows the last byte read.
  SetFPos(forkRefNum, fsFromStart, SInt32(std::min<SInt64>(start + count, INT32_MAX)));
  return err;
}

OSErr FSCloseFork(FSIORefNum forkRefNum) {
  const auto tablesLock = tbfiles::internal::LockTables();
  return FSClose(forkRefNum); }
