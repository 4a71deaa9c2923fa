// CRC-32 checksums of the change watcher: the ISO 3309 / zlib CRC-32,
// continued from a given value.
#pragma once

#include "toolbox/MacTypes.h"

// The CRC-32 of `length` bytes continued from `crc` (zlib's crc32(crc, data,
// length)); a length of 0 or less, or no data, answers crc unchanged.
UInt32 CRCCheckSum(const char* data, SInt32 length, UInt32 crc);

// The CRC-32 of all the bytes of a relocatable block, continued from 1; 0
// for a null block.
UInt32 CalcCheckSum(Handle block);
