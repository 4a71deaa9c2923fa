// File Manager fork calls over the fork machinery of the File Manager
// stand-in: a fork opened through an FSRef is an ordinary open path (its
// reference number works with FSRead, SetFPos and FSClose too).  The data
// fork (the empty fork name, FSGetDataForkName) and the resource fork
// (FSGetResourceForkName, kept in the file's AppleDouble companion) open.
//
// Positions are 64-bit in these calls, but a data fork of this stand-in ends
// before 2 GB: a position beyond 32 bits answers posErr.
//
// The File Manager's tables are locked: a background task (the file-preview
// reader) may read an open fork while the main thread opens and closes
// other files.
#pragma once

#include "toolbox/Files.h"

typedef SInt16 FSIORefNum;

constexpr OSErr errFSForkNotFound = -1409;  // no fork of that name

// Opens the fork named (forkNameLength, forkName) of the file `ref` names.
OSErr FSOpenFork(const FSRef* ref, UInt32 forkNameLength, const UniChar* forkName,
                 SInt8 permissions, FSIORefNum* forkRefNum);
OSErr FSGetForkSize(FSIORefNum forkRefNum, SInt64* forkSize);
// Reads requestCount bytes at the position (positionMode: fsAtMark,
// fsFromStart, fsFromLEOF, fsFromMark, plus positionOffset); a short read
// answers eofErr with *actualCount the bytes read.  actualCount may be null.
// Afterwards the fork's mark follows the last byte read; a position past the
// end reads nothing, leaves the mark at the end and answers eofErr.  The
// read itself runs outside the File Manager's lock: threads reading one
// fork at once wait for each other only while the position is found.
OSErr FSReadFork(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset,
                 ByteCount requestCount, void* buffer, ByteCount* actualCount);
OSErr FSGetForkPosition(FSIORefNum forkRefNum, SInt64* position);
OSErr FSSetForkPosition(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset);
OSErr FSCloseFork(FSIORefNum forkRefNum);
