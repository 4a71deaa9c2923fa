// Pixel format words and the small routines that unroll pixel bytes into
// 16-bit values (input) and pack 16-bit values into pixel bytes (output).
#pragma once

#include "toolbox/MacTypes.h"

// Fields of a pixel format word.
inline UInt32 FormatBytes(UInt32 w) { return w & 7; }
// Bits 3 to 6, so 0 to 15: a word of 0x19 gives (0x19 >> 3) & 15 = 3 channels and, from its low
// three bits, 1 byte.
inline UInt32 FormatChannels(UInt32 w) { return (w >> 3) & 15; }
inline UInt32 FormatExtra(UInt32 w) { return (w >> 7) & 7; }
inline bool FormatSwap(UInt32 w) { return (w >> 10) & 1; }
inline bool FormatBigEndian(UInt32 w) { return (w >> 11) & 1; }
inline bool FormatPlanar(UInt32 w) { return (w >> 12) & 1; }
// Bits 16 to 20, so 0 to 31; bits 13 to 15 are read by none of these accessors.
inline UInt32 FormatColourSpace(UInt32 w) { return (w >> 16) & 31; }

struct _cmsFIXINFO {
  UInt32 inputFormat = 0;
  UInt32 outputFormat = 0;
  SInt32 inputStride = 0;
};

using _cmsFIXFN = unsigned char* (*)(_cmsFIXINFO* info, UInt16* values, unsigned char* pixel);

_cmsFIXFN IdentifyInputFormat(UInt32 formatWord);
extern "C" _cmsFIXFN DecideOutputUnpackingProcedure(UInt32 formatWord);

// The macro applies X to each routine name, so declarations or other per-routine code can be
// generated from one list. A name added here is declared below but still needs its definition. The
// backslashes join the list into one logical line; a row without one would end it early.
#define KELVANE_FORMATTERS(X)                                                                                  \
  X(Unroll1Byte) X(Unroll2Byte) X(Unroll3Bytes) X(Unroll3BytesSwap) X(Unroll4Bytes) X(Unroll4BytesSwap)        \
  X(Unroll1Word) X(Unroll1WordBigEndian) X(Unroll2Word) X(Unroll2WordBigEndian) X(Unroll3Words)               \
  X(Unroll3WordsSwap) X(Unroll3WordsBigEndian) X(Unroll3WordsSwapBigEndian) X(Unroll4Words)                   \
  X(Unroll4WordsSwap) X(Unroll4WordsBigEndian) X(Unroll4WordsSwapBigEndian) X(UnrollPlanarBytes)              \
  X(UnrollPlanarWords) X(UnrollPlanarWordsBigEndian) X(Pack1Byte) X(Pack1ByteAndSkip1) X(Pack3Bytes)          \
  X(Pack3BytesSwap) X(Pack3BytesAndSkip1) X(Pack3BytesAndSkip1Swap) X(Pack4Bytes) X(Pack4BytesSwap)           \
  X(Pack6Bytes) X(Pack6BytesSwap) X(PackNBytes) X(PackNBytesSwap) X(Pack1Word) X(Pack1WordBigEndian)          \
  X(Pack1WordAndSkip1) X(Pack1WordAndSkip1BigEndian) X(Pack3Words) X(Pack3WordsSwap) X(Pack3WordsBigEndian)   \
  X(Pack3WordsSwapBigEndian) X(Pack3WordsAndSkip1) X(Pack3WordsAndSkip1Swap) X(Pack3WordsAndSkip1BigEndian)   \
  X(Pack3WordsAndSkip1SwapBigEndian) X(Pack4Words) X(Pack4WordsSwap) X(Pack4WordsBigEndian)                   \
  X(Pack4WordsSwapBigEndian) X(Pack6Words) X(Pack6WordsSwap) X(Pack6WordsBigEndian) X(Pack6WordsSwapBigEndian) \
  X(PackNWords) X(PackNWordsSwap) X(PackNWordsBigEndian) X(PackNWordsSwapBigEndian)

// Every listed routine gets the signature of _cmsFIXFN, so a pointer to it can be returned by
// either selector above.
#define KELVANE_DECLARE_FORMATTER(name) unsigned char* name(_cmsFIXINFO*, UInt16*, unsigned char*);
KELVANE_FORMATTERS(KELVANE_DECLARE_FORMATTER)
#undef KELVANE_DECLARE_FORMATTER
