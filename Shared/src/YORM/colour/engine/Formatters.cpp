/*
 * Converts pixels between their layout in memory and an array of 16-bit samples, one pixel per
 * call. Readers widen bytes or load words into the array, and writers narrow or store them back.
 * Each returns the pointer moved on to the next pixel, so a caller walks a row by passing the
 * result back in. All of them share one signature, which lets two selectors turn a format word
 * into a function pointer once, before the pixel loop. The selectors fail differently: the input
 * one throws, while the output one logs and returns null.
 */
#include "colour/engine/Formatters.h"

#include <cstring>
#include "toolbox/OSUtils.h"

#include "foundation/CException.h"

namespace {
// Pixel data may start at an odd address, so the word is copied with memcpy; reading through a
// cast pointer could be misaligned. The big flag swaps unconditionally, which fits a little-endian
// host: bytes 12 34 load as 0x3412 and become 0x1234.
inline UInt16 ReadWord(const unsigned char* p, bool big) {
  UInt16 w;
  memcpy(&w, p, 2);
  return big ? UInt16((w >> 8) | (w << 8)) : w;
}
// The shifts are done in int, so the cast back to UInt16 is what drops the bits above 16. The
// sample is passed by value, so the caller's array keeps its unswapped value.
inline void WriteWord(unsigned char* p, UInt16 w, bool big) {
  if (big) w = UInt16((w >> 8) | (w << 8));
  memcpy(p, &w, 2);
}

template <int N, bool Swap>
unsigned char* UnrollBytes(UInt16* v, unsigned char* p) {
  // Multiplying by 257 repeats the byte in both halves, so the full range is reached: 0 stays 0,
  // 0x80 becomes 0x8080 and 255 becomes 65535. With Swap and N = 3, the first byte lands in v[2]
  // and the last in v[0].
  for (int k = 0; k < N; ++k) v[Swap ? N - 1 - k : k] = UInt16(p[k] * 257);
  return p + N;
}

template <int N, bool Swap, bool Big>
unsigned char* UnrollWords(UInt16* v, unsigned char* p) {
  // Swap reverses the order of the samples while Big reverses the bytes within each one, so the
  // two are independent. The pointer counts bytes, hence the factor 2 on both the index and the
  // advance.
  for (int k = 0; k < N; ++k) v[Swap ? N - 1 - k : k] = ReadWord(p + 2 * k, Big);
  return p + 2 * N;
}

// Writes n samples in order (or reversed), then skips `skip` samples.
template <bool Swap>
unsigned char* PackBytes(const UInt16* v, unsigned char* p, int n, int skip) {
  // Taking the high byte truncates and does not round: 0x80FF gives 0x80. It exactly undoes the
  // widening by 257, so a byte that is read and written unchanged keeps its value.
  for (int k = 0; k < n; ++k) p[k] = UInt8(v[Swap ? n - 1 - k : k] >> 8);
  // Skipped bytes are stepped over, not cleared, so the destination keeps whatever it held there.
  return p + n + skip;
}

template <bool Swap, bool Big>
unsigned char* PackWords(const UInt16* v, unsigned char* p, int n, int skip) {
  for (int k = 0; k < n; ++k) WriteWord(p + 2 * k, v[Swap ? n - 1 - k : k], Big);
  // The skip is counted in samples and doubled with the rest: n = 3 and skip = 1 write 6 bytes and
  // advance 8.
  return p + 2 * (n + skip);
}

// Source index for each output position in the swapped six-channel layouts: the output order is
// v[3], v[0], v[1], v[2], v[4], v[5]. This is a rotation of the first four samples, not the full
// reversal that Swap means elsewhere.
constexpr int kSix[6] = {3, 0, 1, 2, 4, 5};
}  // namespace

// A single sample is spread over three slots so that later steps see equal colour values. v[3] is
// not written and keeps its former content.
unsigned char* Unroll1Byte(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  v[0] = v[1] = v[2] = UInt16(p[0] * 257);
  return p + 1;
}
// The second sample goes to v[3], not v[1], the same slot that the unswapped four-sample readers
// use for their last one. Bytes 40 FF give 0x4040 three times, then 0xFFFF.
unsigned char* Unroll2Byte(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  v[0] = v[1] = v[2] = UInt16(p[0] * 257);
  v[3] = UInt16(p[1] * 257);
  return p + 2;
}
unsigned char* Unroll3Bytes(_cmsFIXINFO*, UInt16* v, unsigned char* p) { return UnrollBytes<3, false>(v, p); }
unsigned char* Unroll3BytesSwap(_cmsFIXINFO*, UInt16* v, unsigned char* p) { return UnrollBytes<3, true>(v, p); }
unsigned char* Unroll4Bytes(_cmsFIXINFO*, UInt16* v, unsigned char* p) { return UnrollBytes<4, false>(v, p); }
// The reversal covers all four samples, so the first byte in memory ends in v[3], whether it is a
// colour or an extra sample.
unsigned char* Unroll4BytesSwap(_cmsFIXINFO*, UInt16* v, unsigned char* p) { return UnrollBytes<4, true>(v, p); }
unsigned char* Unroll1Word(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  v[0] = v[1] = v[2] = ReadWord(p, false);
  return p + 2;
}
unsigned char* Unroll1WordBigEndian(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  v[0] = v[1] = v[2] = ReadWord(p, true);
  return p + 2;
}
unsigned char* Unroll2Word(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  v[0] = v[1] = v[2] = ReadWord(p, false);
  v[3] = ReadWord(p + 2, false);
  return p + 4;
}
unsigned char* Unroll2WordBigEndian(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  v[0] = v[1] = v[2] = ReadWord(p, true);
  v[3] = ReadWord(p + 2, true);
  return p + 4;
}
unsigned char* Unroll3Words(_cmsFIXINFO*, UInt16* v, unsigned char* p) { return UnrollWords<3, false, false>(v, p); }
unsigned char* Unroll3WordsSwap(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  return UnrollWords<3, true, false>(v, p);
}
unsigned char* Unroll3WordsBigEndian(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  return UnrollWords<3, false, true>(v, p);
}
unsigned char* Unroll3WordsSwapBigEndian(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  return UnrollWords<3, true, true>(v, p);
}
unsigned char* Unroll4Words(_cmsFIXINFO*, UInt16* v, unsigned char* p) { return UnrollWords<4, false, false>(v, p); }
unsigned char* Unroll4WordsSwap(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  return UnrollWords<4, true, false>(v, p);
}
unsigned char* Unroll4WordsBigEndian(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  return UnrollWords<4, false, true>(v, p);
}
unsigned char* Unroll4WordsSwapBigEndian(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  return UnrollWords<4, true, true>(v, p);
}
unsigned char* UnrollPlanarBytes(_cmsFIXINFO* info, UInt16* v, unsigned char* p) {
  const UInt32 n = FormatChannels(info->inputFormat);
  // Samples of one pixel lie inputStride bytes apart, one per plane: with a stride of 100 and
  // three channels, p[0], p[100] and p[200] are read. Widening k first keeps the product from
  // being computed in 32 bits. Only colour channels are counted, so extra planes are not read.
  for (UInt32 k = 0; k < n; ++k) v[k] = UInt16(p[SInt64(k) * info->inputStride] * 257);
  // The advance is one byte whatever the channel count, because the next pixel's first sample is
  // the neighbour in the same plane.
  return p + 1;
}
unsigned char* UnrollPlanarWords(_cmsFIXINFO* info, UInt16* v, unsigned char* p) {
  const UInt32 n = FormatChannels(info->inputFormat);
  // The stride counts samples here, not bytes, so it is doubled: with a stride of 100, the second
  // plane starts at byte 200.
  for (UInt32 k = 0; k < n; ++k) v[k] = ReadWord(p + SInt64(k) * info->inputStride * 2, false);
  return p + 2;
}
unsigned char* UnrollPlanarWordsBigEndian(_cmsFIXINFO* info, UInt16* v, unsigned char* p) {
  const UInt32 n = FormatChannels(info->inputFormat);
  for (UInt32 k = 0; k < n; ++k) v[k] = ReadWord(p + SInt64(k) * info->inputStride * 2, true);
  return p + 2;
}

// Only v[0] is written; v[1] and v[2] are ignored, so a grey result must be in the first slot.
unsigned char* Pack1Byte(_cmsFIXINFO*, UInt16* v, unsigned char* p) { return PackBytes<false>(v, p, 1, 0); }
unsigned char* Pack1ByteAndSkip1(_cmsFIXINFO*, UInt16* v, unsigned char* p) { return PackBytes<false>(v, p, 1, 1); }
unsigned char* Pack3Bytes(_cmsFIXINFO*, UInt16* v, unsigned char* p) { return PackBytes<false>(v, p, 3, 0); }
unsigned char* Pack3BytesSwap(_cmsFIXINFO*, UInt16* v, unsigned char* p) { return PackBytes<true>(v, p, 3, 0); }
unsigned char* Pack3BytesAndSkip1(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  return PackBytes<false>(v, p, 3, 1);
}
// Only the three written samples are reversed. The skipped byte stays last: v[2], v[1], v[0], then
// one untouched byte.
unsigned char* Pack3BytesAndSkip1Swap(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  return PackBytes<true>(v, p, 3, 1);
}
unsigned char* Pack4Bytes(_cmsFIXINFO*, UInt16* v, unsigned char* p) { return PackBytes<false>(v, p, 4, 0); }
unsigned char* Pack4BytesSwap(_cmsFIXINFO*, UInt16* v, unsigned char* p) { return PackBytes<true>(v, p, 4, 0); }
unsigned char* Pack6Bytes(_cmsFIXINFO*, UInt16* v, unsigned char* p) { return PackBytes<false>(v, p, 6, 0); }
// The order comes from kSix, so PackBytes with Swap cannot replace this loop.
unsigned char* Pack6BytesSwap(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  for (int k = 0; k < 6; ++k) p[k] = UInt8(v[kSix[k]] >> 8);
  return p + 6;
}
// The channel count is read from the output format for each pixel, so one function serves any
// count; v must hold at least that many samples.
unsigned char* PackNBytes(_cmsFIXINFO* info, UInt16* v, unsigned char* p) {
  return PackBytes<false>(v, p, int(FormatChannels(info->outputFormat)), 0);
}
unsigned char* PackNBytesSwap(_cmsFIXINFO* info, UInt16* v, unsigned char* p) {
  return PackBytes<true>(v, p, int(FormatChannels(info->outputFormat)), 0);
}
unsigned char* Pack1Word(_cmsFIXINFO*, UInt16* v, unsigned char* p) { return PackWords<false, false>(v, p, 1, 0); }
unsigned char* Pack1WordBigEndian(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  return PackWords<false, true>(v, p, 1, 0);
}
// Writes one word and advances four bytes, leaving the second word of the pixel as it was.
unsigned char* Pack1WordAndSkip1(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  return PackWords<false, false>(v, p, 1, 1);
}
unsigned char* Pack1WordAndSkip1BigEndian(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  return PackWords<false, true>(v, p, 1, 1);
}
unsigned char* Pack3Words(_cmsFIXINFO*, UInt16* v, unsigned char* p) { return PackWords<false, false>(v, p, 3, 0); }
unsigned char* Pack3WordsSwap(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  return PackWords<true, false>(v, p, 3, 0);
}
unsigned char* Pack3WordsBigEndian(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  return PackWords<false, true>(v, p, 3, 0);
}
unsigned char* Pack3WordsSwapBigEndian(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  return PackWords<true, true>(v, p, 3, 0);
}
unsigned char* Pack3WordsAndSkip1(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  return PackWords<false, false>(v, p, 3, 1);
}
unsigned char* Pack3WordsAndSkip1Swap(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  return PackWords<true, false>(v, p, 3, 1);
}
unsigned char* Pack3WordsAndSkip1BigEndian(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  return PackWords<false, true>(v, p, 3, 1);
}
unsigned char* Pack3WordsAndSkip1SwapBigEndian(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  return PackWords<true, true>(v, p, 3, 1);
}
unsigned char* Pack4Words(_cmsFIXINFO*, UInt16* v, unsigned char* p) { return PackWords<false, false>(v, p, 4, 0); }
unsigned char* Pack4WordsSwap(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  return PackWords<true, false>(v, p, 4, 0);
}
unsigned char* Pack4WordsBigEndian(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  return PackWords<false, true>(v, p, 4, 0);
}
unsigned char* Pack4WordsSwapBigEndian(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  return PackWords<true, true>(v, p, 4, 0);
}
unsigned char* Pack6Words(_cmsFIXINFO*, UInt16* v, unsigned char* p) { return PackWords<false, false>(v, p, 6, 0); }
unsigned char* Pack6WordsBigEndian(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  return PackWords<false, true>(v, p, 6, 0);
}
unsigned char* Pack6WordsSwap(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  for (int k = 0; k < 6; ++k) WriteWord(p + 2 * k, v[kSix[k]], false);
  return p + 12;
}
// Each sample is picked through kSix first and then byte-swapped, so the sample order matches
// Pack6WordsSwap.
unsigned char* Pack6WordsSwapBigEndian(_cmsFIXINFO*, UInt16* v, unsigned char* p) {
  for (int k = 0; k < 6; ++k) WriteWord(p + 2 * k, v[kSix[k]], true);
  return p + 12;
}
unsigned char* PackNWords(_cmsFIXINFO* info, UInt16* v, unsigned char* p) {
  return PackWords<false, false>(v, p, int(FormatChannels(info->outputFormat)), 0);
}
unsigned char* PackNWordsSwap(_cmsFIXINFO* info, UInt16* v, unsigned char* p) {
  return PackWords<true, false>(v, p, int(FormatChannels(info->outputFormat)), 0);
}
unsigned char* PackNWordsBigEndian(_cmsFIXINFO* info, UInt16* v, unsigned char* p) {
  return PackWords<false, true>(v, p, int(FormatChannels(info->outputFormat)), 0);
}
unsigned char* PackNWordsSwapBigEndian(_cmsFIXINFO* info, UInt16* v, unsigned char* p) {
  return PackWords<true, true>(v, p, int(FormatChannels(info->outputFormat)), 0);
}

_cmsFIXFN IdentifyInputFormat(UInt32 w) {
  // Extra samples count as samples to be read, so three colours plus one extra select a
  // four-sample reader and the extra arrives in the array with the colours. Output selection below
  // keeps the two counts apart.
  UInt32 n = FormatChannels(w) + FormatExtra(w);
  // Three or four samples are read as three or four colour values: a pixel
  // with fewer colour channels than that (grey with extra samples) has no
  // reader and is refused like any other count.
  if ((n == 3 || n == 4) && FormatChannels(w) < 3) n = 0;
  const UInt32 bytes = FormatBytes(w);
  const bool swap = FormatSwap(w), big = FormatBigEndian(w);
  // Planar formats are settled before the sample count is looked at, because their readers take
  // the channel count from the format at run time.
  if (FormatPlanar(w)) {
    if (bytes == 1) return UnrollPlanarBytes;
    if (bytes == 2) return big ? UnrollPlanarWordsBigEndian : UnrollPlanarWords;
    throw CLoggingException("IdentifyInputFormat", "depth of dwInput unsupported for planar");
  }
  if (bytes == 1) {
    switch (n) {
      case 1: return Unroll1Byte;
      case 2: return Unroll2Byte;
      case 3: return swap ? Unroll3BytesSwap : Unroll3Bytes;
      case 4: return swap ? Unroll4BytesSwap : Unroll4Bytes;
      // A count reset to 0 above also ends here: one channel with two extras adds up to 3, becomes
      // 0 and throws.
      default: throw CLoggingException("IdentifyInputFormat", "depth of dwInput unsupported colbytes for interleaved");
    }
  }
  if (bytes == 2) {
    switch (n) {
      case 1: return big ? Unroll1WordBigEndian : Unroll1Word;
      case 2: return big ? Unroll2WordBigEndian : Unroll2Word;
      case 3:
        return swap ? (big ? Unroll3WordsSwapBigEndian : Unroll3WordsSwap)
                    : (big ? Unroll3WordsBigEndian : Unroll3Words);
      case 4:
        return swap ? (big ? Unroll4WordsSwapBigEndian : Unroll4WordsSwap)
                    : (big ? Unroll4WordsBigEndian : Unroll4Words);
      default:
        throw CLoggingException("IdentifyInputFormat", "16 bit depth of dwInput unsupported colbytes for interleaved");
    }
  }
  // Reached by interleaved formats whose sample size is neither one nor two bytes.
  throw CLoggingException("IdentifyInputFormat", "unsupported interleave depth");
}

namespace {
_cmsFIXFN ChooseOutput(UInt32 w) {
  const UInt32 c = FormatChannels(w), extra = FormatExtra(w), bytes = FormatBytes(w);
  const bool swap = FormatSwap(w), big = FormatBigEndian(w);
  // After this test, b1 being false means exactly two bytes, so the cases below need no further
  // depth check.
  if (bytes != 1 && bytes != 2) return nullptr;
  const bool b1 = bytes == 1;
  // Picks among four word writers by sample order and byte order. The arguments have the same
  // type, so a call in the wrong order still compiles; keep them as plain, swapped, big-endian,
  // then both.
  auto words = [swap, big](_cmsFIXFN plain, _cmsFIXFN s, _cmsFIXFN be, _cmsFIXFN sbe) {
    return swap ? (big ? sbe : s) : (big ? be : plain);
  };
  switch (c) {
    case 1:
      if (extra == 1) return b1 ? Pack1ByteAndSkip1 : (big ? Pack1WordAndSkip1BigEndian : Pack1WordAndSkip1);
      return b1 ? Pack1Byte : (big ? Pack1WordBigEndian : Pack1Word);
    case 3:
      if (extra == 0)
        return b1 ? (swap ? Pack3BytesSwap : Pack3Bytes)
                  : words(Pack3Words, Pack3WordsSwap, Pack3WordsBigEndian, Pack3WordsSwapBigEndian);
      if (extra == 1)
        return b1 ? (swap ? Pack3BytesAndSkip1Swap : Pack3BytesAndSkip1)
                  : words(Pack3WordsAndSkip1, Pack3WordsAndSkip1Swap, Pack3WordsAndSkip1BigEndian,
                          Pack3WordsAndSkip1SwapBigEndian);
      return nullptr;
    // Four and six channels have no skipping writer, so any extra sample makes the format
    // unsupported.
    case 4:
      if (extra != 0) return nullptr;
      return b1 ? (swap ? Pack4BytesSwap : Pack4Bytes)
                : words(Pack4Words, Pack4WordsSwap, Pack4WordsBigEndian, Pack4WordsSwapBigEndian);
    case 6:
      if (extra != 0) return nullptr;
      return b1 ? (swap ? Pack6BytesSwap : Pack6Bytes)
                : words(Pack6Words, Pack6WordsSwap, Pack6WordsBigEndian, Pack6WordsSwapBigEndian);
    default:
      // Seven or more channels share the writers that count at run time. Other counts that reach
      // this case, such as 2 or 5, have no writer and give null.
      if (c >= 7 && extra == 0)
        return b1 ? (swap ? PackNBytesSwap : PackNBytes)
                  : words(PackNWords, PackNWordsSwap, PackNWordsBigEndian, PackNWordsSwapBigEndian);
      return nullptr;
  }
}
}  // namespace

// Returns a function that writes pixels, or null after logging, so the caller must test the result
// before calling it. For example, three swapped big-endian word channels with one extra give
// Pack3WordsAndSkip1SwapBigEndian, while five channels give null.
extern "C" _cmsFIXFN DecideOutputUnpackingProcedure(UInt32 w) {
  _cmsFIXFN fn = ChooseOutput(w);
  if (fn == nullptr) SystemLog(3, "DecideOutputUnpackingProcedure:Unknown output format");
  return fn;
}
