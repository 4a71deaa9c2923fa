// Run-length compression of the Toolbox: PackBits and UnpackBits.
//
// A packed stream is a sequence of runs, each led by a flag-counter byte n:
//   0 .. 127     n + 1 literal bytes follow;
//   -127 .. -1   the next byte is repeated 1 - n times;
//   -128         no operation (skipped when unpacking, never written).
// The classic calls advance both pointers past the bytes they used.  The
// bounded forms below are the ones to use on outside data (pictures, TIFF
// files): they never read past the packed bytes they are given nor write past
// the room they are given.
#pragma once

#include <cstddef>

#include "toolbox/MacTypes.h"

// Packs srcBytes bytes from *srcPtr to *dstPtr and advances both pointers.
// The destination needs room for srcBytes + (srcBytes + 126) / 127 bytes.
void PackBits(Ptr* srcPtr, Ptr* dstPtr, SInt16 srcBytes);

// Unpacks from *srcPtr until dstBytes bytes are produced and advances both
// pointers.  A run that would go past dstBytes is cut at dstBytes (its
// source bytes are consumed whole), so exactly dstBytes bytes are written.
void UnpackBits(Ptr* srcPtr, Ptr* dstPtr, SInt16 dstBytes);

namespace packbits {

// Room that packing n bytes may need in the worst case (all literals).
constexpr size_t MaxPackedSize(size_t n) { return n + (n + 127) / 128; }
// The same for n 16-bit units packed as words (every literal run of up to
// 128 words costs one flag-counter byte).
constexpr size_t MaxPackedWordsSize(size_t nWords) { return 2 * nWords + (nWords + 127) / 128; }

// Packs n bytes of src into dst (room MaxPackedSize(n)); answers the number
// of bytes written.  Runs of three or more equal bytes become repeat runs.
size_t Pack(const UInt8* src, size_t n, UInt8* dst);

// Packs nWords 16-bit units (two bytes each, kept in the order they stand)
// with the counters counting words, as pictures pack 16-bit pixels; answers
// the number of bytes written (room MaxPackedWordsSize(nWords)).
size_t PackWords(const UInt8* src, size_t nWords, UInt8* dst);

// Unpacks src[0 .. srcLen) into exactly dstLen bytes.  Answers false when
// the packed data ends before dstLen bytes are produced or a run would go
// past dstLen; *consumed (if given) receives the number of source bytes used
// up to the point where it stopped.
bool Unpack(const UInt8* src, size_t srcLen, UInt8* dst, size_t dstLen, size_t* consumed = nullptr);

// Word form of Unpack: counters count 16-bit units; dstWords units (2 bytes
// each) are produced.
bool UnpackWords(const UInt8* src, size_t srcLen, UInt8* dst, size_t dstWords,
                 size_t* consumed = nullptr);

}  // namespace packbits
