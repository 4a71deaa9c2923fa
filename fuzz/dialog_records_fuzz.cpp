// The dialog toolkit's readers of resource records: the first byte chooses
// the reader, the rest is the record.
//   0: a 'vers' record (ParseVers): what is accepted lies inside the input.
//   1: a string list handle ('STR#'): every entry extracted lies inside the
//      handle; deleting, inserting and sorting keep the count and the size
//      consistent.
//   2: a saved window placement ('wloc', wlocObj::read) in the byte order
//      of the next byte's low bit: a record read whole writes back as the
//      same 22 bytes (version 1).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzSupport.h"
#include "foundation/CException.h"
#include "dialogs/MemoryUtils.h"
#include "dialogs/StringUtils.h"
#include "dialogs/WindowPlacement.h"
#include "foundation/LHandleStream.h"
#include "toolbox/Memory.h"

namespace {

void FuzzVers(const uint8_t* data, size_t size) {
  VersRec r;
  const SInt32 n = SInt32(size > 100000 ? 100000 : size);
  if (!ParseVers(data, n, &r)) return;
  kfuzz::Require(7 + SInt32(r.shortVersion[0]) <= n, "short version beyond the record");
  if (r.reserved[0] > 0)
    kfuzz::Require(8 + SInt32(r.shortVersion[0]) + r.reserved[0] <= n, "long version beyond the record");
  Str255 text;
  GetVersionString(&r, text);
}

void FuzzList(const uint8_t* data, size_t size) {
  const SInt32 n = SInt32(size > 20000 ? 20000 : size);
  Handle list = NewHandle(n);
  if (list == nullptr) return;
  if (n > 0) std::memcpy(*list, data, size_t(n));
  const short count = CountIndString(list);
  Str255 entry;
  short readable = 0;
  for (short i = 1; i <= count && i > 0; ++i) {
    if (!ExtractIndString(list, i, entry)) break;
    ++readable;
  }
  // A list whose every entry lies inside: deleting and inserting again keep
  // it whole (a damaged list may refuse the insertion).
  if (readable > 0 && readable == count) {
    const SInt32 before = GetHandleSize(list);
    ExtractIndString(list, 1, entry);
    kfuzz::Require(DeleteIndString(list, 1), "a readable entry could not be deleted");
    kfuzz::Require(CountIndString(list) == count - 1, "deleting did not lower the count");
    kfuzz::Require(GetHandleSize(list) == before - 1 - entry[0], "deleting removed the wrong bytes");
    SetIndString(list, 1, entry);
    kfuzz::Require(CountIndString(list) == count, "inserting did not raise the count");
    Str255 back;
    kfuzz::Require(ExtractIndString(list, 1, back) && std::memcmp(back, entry, size_t(entry[0]) + 1) == 0,
                   "the inserted entry does not read back");
  }
  // The bytes after the count, sorted as packed strings.
  if (n > 2) {
    Handle packed = NewHandle(n - 2);
    std::memcpy(*packed, data + 2, size_t(n - 2));
    StringSort(packed, short(data[0] % 64 + 1));
    kfuzz::Require(GetHandleSize(packed) <= n - 2, "sorting grew the strings");
    DisposeHandle(packed);
  }
  DisposeHandle(list);
}

void FuzzPlacement(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const LStream::Endian order = (data[0] & 1) ? LStream::kLittleEndian : LStream::kBigEndian;
  const SInt32 n = SInt32(size - 1 > 4096 ? 4096 : size - 1);
  LHandleStream in(n, order);
  if (n > 0) std::memcpy(*in.GetSysHandle(), data + 1, size_t(n));
  wlocObj placement(1);
  try {
    placement.read(in);
  } catch (const CException&) {
    return;  // a record cut short
  }
  kfuzz::Require(n >= 22, "a record shorter than 22 bytes was read whole");
  LHandleStream out(order);
  placement.write(out);
  kfuzz::Require(out.GetLength() == 22, "the record is not 22 bytes");
  const UInt8* written = reinterpret_cast<const UInt8*>(*out.GetSysHandle());
  kfuzz::Require(std::memcmp(written + 6, data + 1 + 6, 16) == 0, "the coordinates do not write back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  if (size < 1) return 0;
  switch (data[0] % 3) {
    case 0: FuzzVers(data + 1, size - 1); break;
    case 1: FuzzList(data + 1, size - 1); break;
    default: FuzzPlacement(data + 1, size - 1); break;
  }
  return 0;
}
