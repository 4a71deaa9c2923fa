// PackBits run-length compression, in byte units (the classic calls, TIFF
// and picture rows) and in 16-bit units (16-bit picture pixels).

#include "toolbox/PackBits.h"

#include <cstring>

namespace packbits {
namespace {

// Packs n units of `unit` bytes each.  Only runs of three or more equal
// units become repeat runs: a repeat of two would cost as much as the
// literal and could split a literal in two, so leaving them in literals
// keeps the output within MaxPackedSize.
size_t PackUnits(const UInt8* src, size_t n, size_t unit, UInt8* dst) {
  size_t out = 0;
  size_t litStart = 0;
  size_t litLen = 0;
  auto flushLiteral = [&]() {
    if (litLen == 0) return;
    dst[out++] = static_cast<UInt8>(litLen - 1);
    std::memcpy(dst + out, src + litStart * unit, litLen * unit);
    out += litLen * unit;
    litLen = 0;
  };
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 &&
           std::memcmp(src + (i + run) * unit, src + i * unit, unit) == 0)
      ++run;
    if (run >= 3) {
      flushLiteral();
      dst[out++] = static_cast<UInt8>(257 - run);  // 1 - run as a signed byte
      std::memcpy(dst + out, src + i * unit, unit);
      out += unit;
      i += run;
    } else {
      if (litLen == 0) litStart = i;
      ++litLen;
      ++i;
      if (litLen == 128) flushLiteral();
    }
  }
  flushLiteral();
  return out;
}

bool UnpackUnits(const UInt8* src, size_t srcLen, UInt8* dst, size_t dstUnits, size_t unit,
                 size_t* consumed) {
  size_t in = 0;
  size_t out = 0;
  bool ok = true;
  while (out < dstUnits) {
    if (in >= srcLen) {
      ok = false;
      break;
    }
    const SInt8 flag = static_cast<SInt8>(src[in]);
    if (flag == -128) {
      ++in;
      continue;
    }
    if (flag >= 0) {
      const size_t count = static_cast<size_t>(flag) + 1;
      if (count * unit > srcLen - in - 1 || count > dstUnits - out) {
        ok = false;
        break;
      }
      std::memcpy(dst + out * unit, src + in + 1, count * unit);
      in += 1 + count * unit;
      out += count;
    } else {
      const size_t count = static_cast<size_t>(1 - flag);
      if (unit > srcLen - in - 1 || count > dstUnits - out) {
        ok = false;
        break;
      }
      for (size_t k = 0; k < count; ++k) std::memcpy(dst + (out + k) * unit, src + in + 1, unit);
      in += 1 + unit;
      out += count;
    }
  }
  if (consumed) *consumed = in;
  return ok;
}

}  // namespace

size_t Pack(const UInt8* src, size_t n, UInt8* dst) { return PackUnits(src, n, 1, dst); }

size_t PackWords(const UInt8* src, size_t nWords, UInt8* dst) {
  return PackUnits(src, nWords, 2, dst);
}

bool Unpack(const UInt8* src, size_t srcLen, UInt8* dst, size_t dstLen, size_t* consumed) {
  return UnpackUnits(src, srcLen, dst, dstLen, 1, consumed);
}

bool UnpackWords(const UInt8* src, size_t srcLen, UInt8* dst, size_t dstWords, size_t* consumed) {
  return UnpackUnits(src, srcLen, dst, dstWords, 2, consumed);
}

}  // namespace packbits

void PackBits(Ptr* srcPtr, Ptr* dstPtr, SInt16 srcBytes) {
  if (!srcPtr || !dstPtr || !*srcPtr || !*dstPtr || srcBytes <= 0) return;
  const size_t n = static_cast<size_t>(srcBytes);
  const size_t written = packbits::Pack(reinterpret_cast<const UInt8*>(*srcPtr), n,
                                        reinterpret_cast<UInt8*>(*dstPtr));
  *srcPtr += n;
  *dstPtr += written;
}

void UnpackBits(Ptr* srcPtr, Ptr* dstPtr, SInt16 dstBytes) {
  if (!srcPtr || !dstPtr || !*srcPtr || !*dstPtr || dstBytes <= 0) return;
  // The classic call has no source length: it reads as much as the runs ask
  // for.  Runs are cut at dstBytes so the destination is never overrun.
  const UInt8* src = reinterpret_cast<const UInt8*>(*srcPtr);
  UInt8* dst = reinterpret_cast<UInt8*>(*dstPtr);
  const size_t want = static_cast<size_t>(dstBytes);
  size_t in = 0;
  size_t out = 0;
  while (out < want) {
    const SInt8 flag = static_cast<SInt8>(src[in++]);
    if (flag == -128) continue;
    if (flag >= 0) {
      const size_t count = static_cast<size_t>(flag) + 1;
      const size_t take = count < want - out ? count : want - out;
      std::memcpy(dst + out, src + in, take);
      in += count;
      out += take;
    } else {
      const size_t count = static_cast<size_t>(1 - flag);
      const size_t take = count < want - out ? count : want - out;
      std::memset(dst + out, src[in++], take);
      out += take;
    }
  }
  *srcPtr += in;
  *dstPtr += out;
}
