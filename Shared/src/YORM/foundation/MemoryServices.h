// Memory services: the one allocator of plain buffers.  Arrays come from
// mem::alloc (always two bytes more than asked) and go back through
// mem::free; resizable blocks come from mem::GetNewHandle and live either as
// heap allocations with a 4-byte size prefix or as Memory Manager handles,
// the choice being made once per process by UseMalloc.
#pragma once

#include "toolbox/MacTypes.h"

// True when blocks are heap allocations with a size prefix (the heap model);
// false for Memory Manager handles (the handle model), and while the model
// is still undecided because the system version could not be read.
bool UseMalloc();

// Asks the live image engines to free `bytes` bytes of memory; answers the
// bytes they report freed (0 when no engine is registered).
SInt32 CallImageEngineToPurgeMemory(SInt32 bytes);

namespace mem {

enum : SInt32 { kMemoryModelUndecided = 0, kMemoryModelHeap = 1, kMemoryModelHandle = 2 };

// A new array of n + 2 bytes.  Throws CLoggingException "alloc" /
// "insufficient RAM to garner <n + 2> bytes." when no memory is found (and
// for a negative n); never answers null.
unsigned char* alloc(SInt32 n);
// Frees an array from alloc; null is ignored.
void free(void* p);
// Moves an array to a new one of newSize bytes (copying the smaller size)
// and frees the old one.  A null p answers null and allocates nothing.
void* realloc(SInt32 oldSize, SInt32 newSize, void* p);
// Paged memory is not available on this system: always null.
void* GetPagedMem(SInt32 n);

// A block of `size` bytes, or null when no memory is found (never throws).
// isTemporary tells whether it came from temporary memory (handle model).
void* GetNewHandle(SInt32 size, bool& isTemporary, bool mayUseTemporary);
// The same with every byte 0.  Heap blocks come zeroed from the allocator,
// so fresh pages are not touched a second time; temporary memory is cleared
// by a pass.
void* GetNewClearedHandle(SInt32 size, bool& isTemporary, bool mayUseTemporary);
// The block's data address (the handle model locks the handle).
void* Lock(void* block);
void Unlock(void* block);
SInt32 GetVHandleSize(void* block);
// Resizes a block, keeping its first bytes.  A size of 0 or less throws
// CLoggingException "SetVHandleSize" / "Illegal requested handle size of
// <size> bytes".  Answers 0 on success; on failure a non-zero result and
// the block is unchanged.
OSErr SetVHandleSize(void*& block, SInt32 size);
// Frees a block and sets it to null; null is ignored.
void DisposeVHandle(void*& block);
// Copy `length` bytes between a block at `offset` and plain memory.  Nothing
// happens for a null block or buffer, a negative offset or length, or a
// range that runs past the block's end.
void Read(void* block, SInt32 offset, SInt32 length, void* destination);
void Write(void* block, SInt32 offset, SInt32 length, const void* source);
// Fills the whole block with `value`.
void Memset(void* block, unsigned char value);

// For tests: sets the memory model as if UseMalloc had decided it
// (kMemoryModelUndecided makes the next UseMalloc decide again).  Blocks
// made under one model must be disposed of under the same model.
void SetMemoryModelForTesting(SInt32 model);

}  // namespace mem
