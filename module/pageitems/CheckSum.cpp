/*
 * Computes a table-driven CRC-32 over raw bytes or over a whole relocatable block. The table is
 * built from the polynomial at each call of the byte routine, so no state is shared between calls.
 */
#include "module/pageitems/CheckSum.h"

#include <array>

#include "toolbox/Memory.h"

namespace {

// The reflected polynomial 0xEDB88320, made from the terms of the
// generator polynomial.
UInt32 Polynomial() {
  // The x^32 term is left out because it does not fit in 32 bits. Term t goes to bit 31 - t, so 26
  // sets bit 5 (0x20).
  static constexpr int kTerms[] = {0, 1, 2, 4, 5, 7, 8, 10, 11, 12, 16, 22, 23, 26};
  UInt32 poly = 0;
  for (int term : kTerms) poly |= 1u << (31 - term);
  return poly;
}

std::array<UInt32, 256> Table() {
  const UInt32 poly = Polynomial();
  std::array<UInt32, 256> table{};
  for (UInt32 n = 0; n < 256; ++n) {
    UInt32 c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? poly ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

}  // namespace

UInt32 CRCCheckSum(const char* data, SInt32 length, UInt32 crc) {
  if (data == nullptr || length <= 0) return crc;
  const std::array<UInt32, 256> table = Table();
  const UInt8* p = reinterpret_cast<const UInt8*>(data);
  // Undoes the final complement of an earlier call, so data can be summed in pieces; a crc of 0
  // starts the register at 0xFFFFFFFF.
  UInt32 reg = ~crc;
  for (SInt32 i = 0; i < length; ++i) reg = table[(reg ^ p[i]) & 0xFFu] ^ (reg >> 8);
  return ~reg;
}

UInt32 CalcCheckSum(Handle block) {
  if (block == nullptr || *block == nullptr) return 0;
  const SInt32 size = SInt32(GetHandleSize(block));
  // With 1 as the start value an empty block answers 1, which keeps it apart from the 0 of a null
  // block.
  return CRCCheckSum(*block, size, 1);
}
