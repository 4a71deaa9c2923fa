// Memory Manager stand-in.  Handles are relocatable blocks behind a master
// pointer: an unlocked block moves when it grows (and on MoveHHi/HLockHi),
// so a pointer kept across such a call is stale.  A locked block never
// moves: it may grow only within the room it had when it was last placed,
// otherwise SetHandleSize answers memFullErr and the block is unchanged;
// non-relocatable blocks (NewPtr) follow the same rule.  Each block records
// whether it came from the application heap or from temporary memory, its
// lock, purge and resource bits.  Handles and pointers handed out are kept
// in a registry: a null one answers nilHandleErr, one that is not ours or
// already disposed of answers memWZErr, and neither is touched.  Negative
// sizes answer memSCErr; a size the C heap cannot give answers memFullErr.
// MemError reports the last call's result.  One thread uses the stand-in.
#pragma once

#include "toolbox/MacTypes.h"

enum {
  memFullErr = -108,     // not enough room in heap zone
  nilHandleErr = -109,   // master pointer was NULL
  memWZErr = -111,       // operation on a free block
  memPurErr = -112,      // tried to purge a locked or non-purgeable block
  memAdrErr = -110,      // address was odd or out of range
  memLockedErr = -117,   // block is locked
  memSCErr = -116,       // size check failed
  memROZErr = -99,       // operation on a read-only zone
};

// Bits of the state byte answered by HGetState.
enum { kHandleIsResourceBit = 5, kHandlePurgeableBit = 6, kHandleLockedBit = 7 };
enum { kHandleIsResourceMask = 0x20, kHandlePurgeableMask = 0x40, kHandleLockedMask = 0x80 };

typedef SInt8 SignedByte;

Handle NewHandle(Size byteCount);
Handle NewHandleClear(Size byteCount);
Handle NewEmptyHandle();
Handle TempNewHandle(Size byteCount, OSErr* resultCode);
void DisposeHandle(Handle h);
Size GetHandleSize(Handle h);
void SetHandleSize(Handle h, Size newSize);
void EmptyHandle(Handle h);
void ReallocateHandle(Handle h, Size byteCount);
Handle RecoverHandle(Ptr p);
void HLock(Handle h);
void HLockHi(Handle h);
void HUnlock(Handle h);
void MoveHHi(Handle h);
SignedByte HGetState(Handle h);
void HSetState(Handle h, SignedByte flags);
void HPurge(Handle h);
void HNoPurge(Handle h);
void HSetRBit(Handle h);
void HClrRBit(Handle h);
OSErr HandToHand(Handle* theHndl);
OSErr HandAndHand(Handle hand1, Handle hand2);
OSErr PtrToHand(const void* srcPtr, Handle* dstHndl, SInt32 size);
OSErr PtrToXHand(const void* srcPtr, Handle dstHndl, SInt32 size);
OSErr PtrAndHand(const void* ptr1, Handle hand2, SInt32 size);
SInt32 Munger(Handle h, SInt32 offset, const void* ptr1, SInt32 len1, const void* ptr2, SInt32 len2);
// True when the handle is one the stand-in handed out and has not disposed of.
bool IsHandleValid(Handle h);
// Whether the block came from temporary memory.
bool IsTempHandle(Handle h);

Ptr NewPtr(Size byteCount);
Ptr NewPtrClear(Size byteCount);
void DisposePtr(Ptr p);
Size GetPtrSize(Ptr p);
void SetPtrSize(Ptr p, Size newSize);

void BlockMove(const void* srcPtr, void* destPtr, Size byteCount);
void BlockMoveData(const void* srcPtr, void* destPtr, Size byteCount);
void BlockZero(void* destPtr, Size byteCount);

OSErr MemError();

Size TempMaxMem(Size* grow);
SInt32 TempFreeMem();
Size MaxMem(Size* grow);
SInt32 MaxBlock();
SInt32 FreeMem();
void PurgeMem(Size cbNeeded);
void CompactMem(Size cbNeeded);

// Multiprocessing Services aligned allocation.
enum { kMPAllocateDefaultAligned = 0, kMPAllocate8ByteAligned = 3, kMPAllocate16ByteAligned = 4,
       kMPAllocate32ByteAligned = 5, kMPAllocate1024ByteAligned = 10, kMPAllocate4096ByteAligned = 12 };
enum { kMPAllocateClearMask = 0x0001, kMPAllocateGloballyMask = 0x0002,
       kMPAllocateResidentMask = 0x0004, kMPAllocateNoGrowthMask = 0x0010,
       kMPAllocateNoCreateMask = 0x0020 };
void* MPAllocateAligned(ByteCount size, UInt8 alignment, OptionBits options);
void MPFree(void* object);
Boolean MPIsFullyInitialized();
