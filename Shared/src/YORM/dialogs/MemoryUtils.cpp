/*
 * Fills, flips and compares raw memory, copies and disposes of handles, reads and writes version
 * resources, and looks up the current printer driver. Block operations share ForEachWord, which
 * picks word or byte steps by alignment. Version data passes from GetVers through ParseVers into a
 * VersRec, which GetVersionString turns into text and SetVers packs again. Handle functions lock a
 * source before calls that can move memory, and then restore its earlier state.
 */
#include "dialogs/MemoryUtils.h"

#include <cstdint>
#include <cstring>

#include "dialogs/StringUtils.h"
#include "dialogs/SystemUtils.h"
#include "toolbox/Aliases.h"
#include "toolbox/Folders.h"
#include "toolbox/Memory.h"
#include "toolbox/Resources.h"
#include "toolbox/TextUtils.h"

// ---------------------------------------------------------------------------
// Memory blocks: aligned blocks go a 32-bit word at a time, eight words a
// step, and the last 0 to 3 bytes one by one.

namespace {

// Both operations must have the same effect on each byte, since alignment decides which one
// reaches it. An aligned block of 39 bytes takes one step of eight words, one single word and 3
// bytes; an unaligned one goes entirely by bytes.
template <typename WordOp, typename ByteOp>
void ForEachWord(void* address, SInt32 count, WordOp word, ByteOp byte) {
  if (address == nullptr || count <= 0) return;
  UInt8* p = static_cast<UInt8*>(address);
  size_t left = size_t(count);
  if (reinterpret_cast<uintptr_t>(p) % 4 == 0) {
    UInt32* w = reinterpret_cast<UInt32*>(p);
    size_t words = left / 4;
    for (; words >= 8; words -= 8, w += 8)
      for (int k = 0; k < 8; ++k) word(w[k]);
    for (; words > 0; --words, ++w) word(*w);
    p = reinterpret_cast<UInt8*>(w);
    left %= 4;
  }
  for (; left > 0; --left, ++p) byte(*p);
}

}  // namespace

void BlockFill(void* address, UInt8 byte, SInt32 count) {
  // Repeats the byte in all four places: 0xAB becomes 0xABABABAB.
  const UInt32 four = UInt32(byte) * 0x01010101u;
  ForEachWord(address, count, [four](UInt32& w) { w = four; }, [byte](UInt8& b) { b = byte; });
}

void BlockClear(void* address, SInt32 count) { BlockFill(address, 0, count); }

void BlockFlip(void* address, SInt32 count) {
  ForEachWord(address, count, [](UInt32& w) { w = ~w; }, [](UInt8& b) { b = UInt8(~b); });
}

bool BlockCompare(const void* a, const void* b, SInt32 count) {
  if (count <= 0) return true;
  const UInt8* pa = static_cast<const UInt8*>(a);
  const UInt8* pb = static_cast<const UInt8*>(b);
  const size_t words = size_t(count) / 4;
  for (size_t i = 0; i < words; ++i, pa += 4, pb += 4) {
    UInt32 wa, wb;
    // Copying into locals allows the words to be read from unaligned addresses.
    std::memcpy(&wa, pa, 4);
    std::memcpy(&wb, pb, 4);
    if (wa != wb) return false;
  }
  // The pointers already stand past the last whole word, so the index runs over the 0 to 3 bytes
  // left.
  for (size_t i = 0; i < size_t(count) % 4; ++i)
    if (pa[i] != pb[i]) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Handles

void yorm_HandToXHand(Handle source, Handle destination) { yorm_HandToXHand(source, destination, 0); }

// A size of 0 or less, or above the source's, copies everything: asking for 100 bytes of a 40-byte
// handle copies 40.
OSErr yorm_HandToXHand(Handle source, Handle destination, SInt32 size) {
  if (source == nullptr || *source == nullptr || destination == nullptr) return nilHandleErr;
  const SInt32 whole = GetHandleSize(source);
  // No more than the source holds.
  const SInt32 bytes = size <= 0 || size > whole ? whole : size;
  const SignedByte state = HGetState(source);
  // Resizing the destination can move memory, and *source is passed as a plain pointer.
  HLock(source);
  PtrToXHand(*source, destination, bytes);
  // Read before HSetState, which sets the error anew.
  const OSErr err = MemError();
  HSetState(source, state);
  return err;
}

// Appends a's contents to b; a is locked because growing b can move it.
OSErr SafeHandAndHand(Handle a, Handle b) {
  if (a == nullptr || b == nullptr) return nilHandleErr;
  const SignedByte state = HGetState(a);
  HLock(a);
  const OSErr err = HandAndHand(a, b);
  HSetState(a, state);
  return err;
}

bool EqualHandle(Handle a, Handle b) {
  const SInt32 sa = a != nullptr && *a != nullptr ? GetHandleSize(a) : 0;
  const SInt32 sb = b != nullptr && *b != nullptr ? GetHandleSize(b) : 0;
  // Keeps memcmp away from null handles; past this point equal sizes mean two real blocks.
  if (sa == 0 && sb == 0) return true;
  if (sa != sb) return false;
  return std::memcmp(*a, *b, size_t(sa)) == 0;
}

bool IsResHandle(Handle h) {
  if (h == nullptr) return false;
  const SignedByte state = HGetState(h);
  // A purged handle has no block to ask about and counts as a resource, so SmartDisposeHandle
  // sends it to ReleaseResource.
  if (MemError() == nilHandleErr) return true;
  return (UInt8(state) & kHandleIsResourceMask) != 0;
}

void SmartDisposeHandle(Handle h) {
  if (h == nullptr) return;
  if (IsResHandle(h))
    ReleaseResource(h);
  else
    DisposeHandle(h);
}

void RemoveMenu(MenuRef& menu) {
  if (menu == nullptr) return;
  // Out of the menu bar first, so that the menu list does not keep a disposed menu.
  DeleteMenu(GetMenuID(menu));
  // Menus are the Menu Manager's own records here, not handles.
  DisposeMenu(menu);
  menu = nullptr;
}

SInt32 MemAvail(bool contiguous) {
  if (!contiguous) return FreeMem();
  Size grow = 0;
  // The largest single block. MaxMem compacts the heap and throws out purgeable blocks to find it,
  // so unlocked handles may move or be emptied by asking.
  return SInt32(MaxMem(&grow));
}

// Pass no resource handle, since the old one goes through DisposeHandle. The caller must go on
// with the returned handle.
Handle MoveHandleToTempMemory(Handle h) {
  if (h == nullptr || *h == nullptr) return h;
  const SInt32 size = GetHandleSize(h);
  OSErr err = noErr;
  Handle moved = TempNewHandle(size, &err);
  if (moved == nullptr || err != noErr) return h;
  // *h is read only now, after the allocation, which may have moved the block.
  BlockMove(*h, *moved, size);
  DisposeHandle(h);
  return moved;
}

// ---------------------------------------------------------------------------
// Versions

bool ParseVers(const UInt8* bytes, SInt32 size, VersRec* out) {
  std::memset(out, 0, sizeof *out);
  // The least a record can hold is 6 header bytes and the length byte of the short version.
  if (bytes == nullptr || size < 7) return false;
  out->numericVersion = NumVersion{bytes[0], bytes[1], bytes[2], bytes[3]};
  out->countryCode = SInt16(UInt16(bytes[4] << 8 | bytes[5]));
  SInt32 at = 6;
  const SInt32 shortLength = bytes[at];
  // Length bytes come from the data, so they are checked before copying. A short version "1.0" has
  // length 3 and needs 6 + 1 + 3 = 10 bytes; the long version then starts at 10.
  if (at + 1 + shortLength > size) return false;
  std::memcpy(out->shortVersion, bytes + at, size_t(shortLength) + 1);
  at += 1 + shortLength;
  if (at >= size) return true;  // no long version
  const SInt32 longLength = bytes[at];
  if (at + 1 + longLength > size) return false;
  std::memcpy(out->reserved, bytes + at, size_t(longLength) + 1);
  return true;
}

// Without the resource, out is left alone; a record cut short has already cleared it and may have
// filled part of it.
OSErr GetVers(short id, VersRec* out) {
  Handle vers = GetResource('vers', id);
  if (vers == nullptr) return resNotFound;
  const SignedByte state = HGetState(vers);
  HNoPurge(vers);
  HLock(vers);
  const bool read = ParseVers(reinterpret_cast<const UInt8*>(*vers), GetHandleSize(vers), out);
  HSetState(vers, state);
  HPurge(vers);
  HUnlock(vers);
  ReleaseResource(vers);
  // A record cut short reads as no record.
  return read ? noErr : resNotFound;
}

// Replaces an existing resource only; it does not add a missing one.
OSErr SetVers(short id, const VersRec* in) {
  Handle vers = GetResource('vers', id);
  if (vers == nullptr) return resNotFound;
  UInt8 header[6] = {in->numericVersion.majorRev, in->numericVersion.minorAndBugRev, in->numericVersion.stage,
                     in->numericVersion.nonRelRev, UInt8(UInt16(in->countryCode) >> 8), UInt8(in->countryCode)};
  // Cuts the handle to the header, then appends each string with its length byte: "1.0" and an
  // empty long version make 6 + 4 + 1 = 11 bytes.
  OSErr err = PtrToXHand(header, vers, 6);
  if (err == noErr) err = PtrAndHand(in->shortVersion, vers, SInt32(in->shortVersion[0]) + 1);
  if (err == noErr) err = PtrAndHand(in->reserved, vers, SInt32(in->reserved[0]) + 1);
  ChangedResource(vers);
  WriteResource(vers);
  ReleaseResource(vers);
  return err;
}

void GetVersionString(const VersRec* version, Str255 out) {
  Str255 number;
  const NumVersion& v = version->numericVersion;
  NumToString(v.majorRev, out);
  pstrcat(out, reinterpret_cast<ConstStr255Param>("\x01."));
  NumToString(v.minorAndBugRev >> 4, number);
  pstrcat(out, number);
  // The bug-fix number is left out when 0, the minor number is not: 0x20 under major 1 gives
  // "1.2", and 0x23 gives "1.2.3".
  if ((v.minorAndBugRev & 0x0F) != 0) {
    pstrcat(out, reinterpret_cast<ConstStr255Param>("\x01."));
    NumToString(v.minorAndBugRev & 0x0F, number);
    pstrcat(out, number);
  }
  // The literals are split because a, b and d are hex digits and would otherwise join the \x01
  // escape.
  const char* stage = v.stage == developStage ? "\x01" "d"
                      : v.stage == alphaStage ? "\x01" "a"
                      : v.stage == betaStage  ? "\x01" "b"
                                              : nullptr;
  // A final or unknown stage ends the string here, without a release number.
  if (stage == nullptr) return;
  pstrcat(out, reinterpret_cast<ConstStr255Param>(stage));
  NumToString(v.nonRelRev, number);
  pstrcat(out, number);
}

OSErr GetCurrentPrinter(FSSpec* driver, Str255 name, VersRec* version, OSType* creator) {
  name[0] = 0;
  OSErr err = FindFolder(kOnSystemDisk, kSystemFolderType, kDontCreateFolder, &driver->vRefNum, &driver->parID);
  if (err != noErr) return err;
  // Without this alias, the driver is sought in the System folder under the name the caller left
  // in driver->name.
  if (Handle alias = GetResource('alis', -8192); alias != nullptr) {
    Boolean changed = false;
    err = ResolveAlias(driver, reinterpret_cast<AliasHandle>(alias), driver, &changed);
    if (err != noErr) return err;
  }
  FInfo info{};
  if (HGetFInfo(driver->vRefNum, driver->parID, driver->name, &info) == noErr && creator != nullptr)
    *creator = info.fdCreator;
  const SInt16 previous = CurResFile();
  // Keeps the driver's preloaded resources from being read in. It is a global switch, so it goes
  // back on straight after the open.
  SetResLoad(false);
  const SInt16 file = HOpenResFile(driver->vRefNum, driver->parID, driver->name, fsRdPerm);
  SetResLoad(true);
  if (file == -1) {
    // Taken before UseResFile, which sets its own result.
    err = ResError();
    UseResFile(previous);
    return err != noErr ? err : OSErr(resFNotFound);
  }
  if (version != nullptr) GetVers(1, version);
  // The file name stands unless a resource below supplies a better one.
  yorm_pstrcpy(name, driver->name);
  if (gHasQuickDrawGX) {
    // The name is a Pascal string at offset 6, so its length byte must exist before it is read; in
    // a 20-byte resource it may be at most 13.
    if (Handle comm = Get1Resource('comm', 0); comm != nullptr && GetHandleSize(comm) > 6) {
      const UInt8* bytes = reinterpret_cast<const UInt8*>(*comm);
      const SInt32 size = GetHandleSize(comm);
      // The name only when all of it lies inside the resource.
      if (7 + SInt32(bytes[6]) <= size) yorm_pstrcpy(name, bytes + 6);
    }
  } else if (info.fdType == 'PRER') {
    if (Handle papa = GetResource('PAPA', -8192); papa != nullptr && GetHandleSize(papa) > 0) {
      const UInt8* bytes = reinterpret_cast<const UInt8*>(*papa);
      if (1 + SInt32(bytes[0]) <= GetHandleSize(papa)) yorm_pstrcpy(name, bytes);
    }
  }
  CloseResFile(file);
  UseResFile(previous);
  return noErr;
}
