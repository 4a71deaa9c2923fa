/*
 * Works on resources of open files through the Classic Resource Manager, most of the time by
 * making one file current and using the calls that look in that file alone. Lookups that need only
 * a resource's id or name run with loading switched off, so its data stays on disk. Copying takes
 * a handle out of the source file by detaching it, then adds that handle to the destination.
 * Attributes and names are therefore read before the detach, and the current file is switched
 * between the two halves. Name lists and menu texts travel as Pascal strings packed one after
 * another in a handle.
 */
#include "dialogs/ResourceFileUtils.h"

#include <cstring>

#include "dialogs/MemoryUtils.h"
#include "dialogs/MenuUtils.h"
#include "dialogs/StringUtils.h"
#include "foundation/DrawingGuards.h"
#include "toolbox/Memory.h"
#include "toolbox/Resources.h"

namespace {

const unsigned char kNoName[] = {0};

// Loading off for the guard's life.
class CNoResLoad {
public:
  CNoResLoad() { SetResLoad(false); }
  ~CNoResLoad() { SetResLoad(true); }
  CNoResLoad(const CNoResLoad&) = delete;
  CNoResLoad& operator=(const CNoResLoad&) = delete;
};

// A resource of the current file looked at without loading it: released
// afterwards when it was not loaded before.
struct Peek {
  Handle h = nullptr;
  // True when the data was in memory before the lookup. Such a handle may be in use elsewhere, and
  // releasing it would free the data under its user.
  bool wasLoaded = false;
  Peek(OSType type, short id) {
    const CNoResLoad noLoad;
    h = Get1Resource(type, id);
    // With loading off, a resource that is not in memory comes back as a handle whose master
    // pointer is null.
    wasLoaded = h != nullptr && *h != nullptr;
  }
  ~Peek() {
    if (h != nullptr && !wasLoaded) ReleaseResource(h);
  }
  Peek(const Peek&) = delete;
  Peek& operator=(const Peek&) = delete;
};

void UseFileIfGiven(short file) {
  if (file != 0) UseResFile(file);
}
void UpdateIfGiven(short file) {
  if (file != 0) UpdateResFile(file);
}

// Adds a detached resource to the current file under (type, id, name) with
// its attributes, deleting what holds that id first when asked.
void AddCopy(Handle h, OSType type, short id, ConstStr255Param name, ResAttributes attrs, bool replace) {
  if (replace) Delete1Resource(type, id, 0);
  AddResource(h, type, id, name);
  // AddResource does not carry attributes over from the detached handle, so they are set once it
  // is a resource again.
  SetResAttrs(h, attrs);
  myWriteResource(h, 0, false);
  ReleaseResource(h);
}

}  // namespace

SInt32 CountAllResources(short file) {
  const CSaveResFile save(file);
  // Kept in 32 bits because the 16-bit counts of several types can add up to more than 32767.
  SInt32 total = 0;
  const SInt16 types = Count1Types();
  for (SInt16 i = 1; i <= types; ++i) {
    ResType type = 0;
    Get1IndType(&type, i);
    total += Count1Resources(type);
  }
  return total;
}

void myWriteResource(Handle h, short file, bool release) {
  // WriteResource writes only a resource marked as changed, so the mark has to come first.
  ChangedResource(h);
  WriteResource(h);
  if (release) ReleaseResource(h);
  UpdateIfGiven(file);
}

// Replaces whatever holds (type, id) in the current file. Callers learn of a failure from
// ResError, as nothing is returned.
void SafeAddResource(Handle h, OSType type, short id, ConstStr255Param name) {
  if (h == nullptr) return;
  // AddResource refuses a handle that already belongs to a resource file, so it is detached first.
  if (IsResHandle(h)) DetachResource(h);
  {
    const CNoResLoad noLoad;
    // At most as many removals as the file holds resources of the type.
    for (SInt32 guard = Count1Resources(type) + 1; guard > 0; --guard) {
      Handle old = Get1Resource(type, id);
      if (old == nullptr) break;
      RemoveResource(old);
      // A resource that cannot be removed, such as a protected one, would be found again on the
      // next round, so the search ends here.
      if (ResError() != noErr) break;
      DisposeHandle(old);
    }
  }
  AddResource(h, type, id, name);
  WriteResource(h);
}

OSErr SetIndString(ConstStr255Param s, short id, short index) {
  if (index < 1) return paramErr;
  // GetResource also searches the files opened before the current one, so the list may come from
  // one of them; a new list goes into the current file.
  Handle list = GetResource('STR#', id);
  if (list == nullptr) {
    // Two zero bytes are a complete empty list: a count of 0 and no entries.
    Handle fresh = NewHandleClear(2);
    if (fresh == nullptr) return memFullErr;
    SafeAddResource(fresh, 'STR#', id, kNoName);
    if (const OSErr err = ResError(); err != noErr) {
      DisposeHandle(fresh);
      return err;
    }
    list = fresh;
  }
  SInt32 count = CountIndString(list);
  SInt32 size = GetHandleSize(list);
  // The offset of each entry, walking within the handle.
  auto entryOffset = [&](SInt32 index1) -> SInt32 {
    SInt32 at = 2;
    for (SInt32 i = 1; i < index1; ++i) {
      if (at >= size) return -1;
      at += 1 + reinterpret_cast<const UInt8*>(*list)[at];
    }
    return at <= size ? at : -1;
  };
  OSErr err = noErr;
  if (index > count) {
    const SInt32 end = entryOffset(count + 1);
    if (end < 0) return resNotFound;  // entries run past the resource
    // Drops bytes after the last entry, which would otherwise be read as the start of the next
    // one.
    SetHandleSize(list, end);
    const UInt8 empty = 0;
    // With 2 entries and index 5, this adds empty entries 3 and 4 and leaves count at 4; the
    // string then becomes entry 5.
    for (; count < index - 1 && err == noErr; ++count) err = PtrAndHand(&empty, list, 1);
    if (err == noErr) err = PtrAndHand(s, list, SInt32(s[0]) + 1);
    if (err != noErr) return err;
    count = index;
    // The count is stored only after the strings are in, high byte first, so a failed append
    // leaves the old count standing.
    reinterpret_cast<UInt8*>(*list)[0] = UInt8(UInt32(count) >> 8);
    reinterpret_cast<UInt8*>(*list)[1] = UInt8(count);
  } else {
    const SInt32 at = entryOffset(index);
    if (at < 0 || at >= size || at + 1 + reinterpret_cast<const UInt8*>(*list)[at] > size) return resNotFound;
    const SInt32 oldLength = 1 + reinterpret_cast<const UInt8*>(*list)[at];
    // Swaps the old length byte and characters for the new ones, and Munger shifts the later
    // entries to fit.
    Munger(list, at, nullptr, oldLength, s, SInt32(s[0]) + 1);
    if (MemError() != noErr) return MemError();
  }
  ChangedResource(list);
  err = ResError();
  WriteResource(list);
  // The first error is kept while the remaining steps still run, so the list is released in either
  // case.
  if (err == noErr) err = ResError();
  ReleaseResource(list);
  if (err == noErr) err = ResError();
  return err;
}

OSErr Delete1Resource(OSType type, short id, short file) {
  const CSaveResFile save;
  UseFileIfGiven(file);
  Handle h = nullptr;
  {
    const CNoResLoad noLoad;
    h = Get1Resource(type, id);
  }
  const OSErr err = ResError();
  if (h != nullptr) {
    // Clears the protected attribute among others, since RemoveResource refuses a protected
    // resource.
    SetResAttrs(h, 0);
    RemoveResource(h);
    UpdateIfGiven(file);
    // RemoveResource takes the entry out of the resource map but leaves its handle allocated.
    DisposeHandle(h);
  }
  // A lookup can fail with ResError still at noErr, so a null handle is turned into resNotFound.
  return h != nullptr ? err : (err != noErr ? err : resNotFound);
}

OSErr DeleteAllResources(OSType type, short file) {
  const CSaveResFile save;
  UseFileIfGiven(file);
  OSErr err = noErr;
  {
    const CNoResLoad noLoad;
    // Removing a resource moves those after it down by one index. Going from the last to the first
    // leaves the indexes still to be visited unchanged; going upwards would skip some.
    for (SInt16 i = Count1Resources(type); i >= 1; --i) {
      Handle h = Get1IndResource(type, i);
      err = ResError();
      if (h != nullptr && err == noErr) {
        SetResAttrs(h, 0);
        RemoveResource(h);
        DisposeHandle(h);
      }
    }
  }
  UpdateIfGiven(file);
  return err;
}

OSErr Copy1Resource(OSType sourceType, OSType destinationType, ConstStr255Param name, short sourceID,
                    short destinationID, short sourceFile, short destinationFile, bool replace) {
  const CSaveResFile save;
  UseResFile(sourceFile);
  // A name, when given, takes precedence over sourceID.
  Handle h = name != nullptr ? Get1NamedResource(sourceType, name) : Get1Resource(sourceType, sourceID);
  const OSErr err = ResError();
  if (h == nullptr || err != noErr) return err != noErr ? err : resNotFound;
  const ResAttributes attrs = GetResAttrs(h);
  Str255 resName;
  GetResInfo(h, nullptr, nullptr, resName);
  // A purgeable block could be emptied when the destination needs memory, and once detached it
  // could not be read in again.
  HNoPurge(h);
  DetachResource(h);
  UseResFile(destinationFile);
  AddCopy(h, destinationType, destinationID, resName, attrs, replace);
  return err;
}

OSErr Move1Resource(OSType sourceType, OSType destinationType, short sourceID, short destinationID,
                    short sourceFile, short destinationFile, bool replace) {
  return Copy1Resource(sourceType, destinationType, nullptr, sourceID, destinationID, sourceFile, destinationFile,
                       replace);
}

namespace {

OSErr CopyAll(OSType sourceType, OSType destinationType, short sourceFile, short destinationFile, bool replace,
              bool backwards) {
  const CSaveResFile save;
  UseResFile(sourceFile);
  // The index is 32 bits wide so that stepping past 32767 ends the loop instead of wrapping.
  // Backwards, 3 resources are visited as 3, 2, 1, and index 0 stops; a type with none stops at
  // once.
  SInt32 index = backwards ? Count1Resources(sourceType) : 1;
  OSErr err = noErr;
  for (;;) {
    // The previous round left the destination file current.
    UseResFile(sourceFile);
    if (index < 1 || index > 32767) break;
    Handle h = Get1IndResource(sourceType, SInt16(index));
    index += backwards ? -1 : 1;
    err = ResError();
    if (h == nullptr) {
      // Running past the last resource is the normal end of a forward walk, not a failure.
      if (err == resNotFound) err = noErr;
      break;
    }
    if (err != noErr) continue;
    const ResAttributes attrs = GetResAttrs(h);
    ResID id = 0;
    Str255 resName;
    GetResInfo(h, &id, nullptr, resName);
    HNoPurge(h);
    DetachResource(h);
    UseResFile(destinationFile);
    AddCopy(h, destinationType, id, resName, attrs, replace);
  }
  return err;
}

}  // namespace

OSErr CopyResources(OSType type, short sourceFile, short destinationFile, bool replace, bool backwards) {
  return CopyAll(type, type, sourceFile, destinationFile, replace, backwards);
}

OSErr ConvertAllResources(OSType sourceType, OSType destinationType, short sourceFile, short destinationFile,
                          bool replace) {
  return CopyAll(sourceType, destinationType, sourceFile, destinationFile, replace, true);
}

OSErr SwitchResourceID(OSType type, short oldID, short newID, short file) {
  const CSaveResFile save;
  UseResFile(file);
  OSErr err = ResError();
  // Without this exit a bad file number would let the change fall on whichever file was current.
  if (err != noErr) return err;
  Handle h = Get1Resource(type, oldID);
  err = ResError();
  if (h == nullptr) return err != noErr ? err : resNotFound;
  Str255 name;
  GetResInfo(h, nullptr, nullptr, name);
  // SetResInfo sets id and name together, so the old name is handed back to it.
  SetResInfo(h, newID, name);
  err = ResError();
  ReleaseResource(h);
  return err;
}

// Builds the names of the current file's resources in index order, an unnamed one as a single zero
// length byte. The caller owns the handle; on failure the outputs stay null and 0.
OSErr GetResourceNameList(Handle* list, OSType type, short* count) {
  *list = nullptr;
  *count = 0;
  Handle names = NewHandle(0);
  if (names == nullptr) return memFullErr;
  const CNoResLoad noLoad;
  const SInt16 n = Count1Resources(type);
  for (SInt16 i = 1; i <= n; ++i) {
    Handle h = Get1IndResource(type, i);
    if (h == nullptr) {
      DisposeHandle(names);
      return resNotFound;
    }
    Str255 name;
    GetResInfo(h, nullptr, nullptr, name);
    if (PtrAndHand(name, names, SInt32(name[0]) + 1) != noErr) {
      DisposeHandle(names);
      return memFullErr;
    }
  }
  *list = names;
  *count = n;
  return noErr;
}

OSErr ResourceNameSort(Handle names, short count) { return StringSort(names, count); }

// Collects the item texts, sorts them as a packed list and appends them again. The menu is not
// touched until the texts are complete, so running out of memory while collecting leaves it as it
// was.
OSErr SortMenu(MenuRef menu) {
  const short n = short(CountMenuItems(menu));
  if (n < 2) return noErr;
  Handle texts = NewHandle(0);
  if (texts == nullptr) return MemError();
  Str255 text;
  for (short i = 1; i <= n; ++i) {
    GetMenuItemText(menu, i, text);
    if (PtrAndHand(text, texts, SInt32(text[0]) + 1) != noErr) {
      DisposeHandle(texts);
      return memFullErr;
    }
  }
  ResourceNameSort(texts, n);
  PurgeMItems(menu, 1);
  // Appending items can move memory, and p points straight into this block.
  HLock(texts);
  const UInt8* p = reinterpret_cast<const UInt8*>(*texts);
  const SInt32 size = GetHandleSize(texts);
  for (SInt32 at = 0; at < size && at + 1 + p[at] <= size; at += 1 + p[at]) SafeAppendMenu(menu, p + at);
  DisposeHandle(texts);
  return noErr;
}

short Unique1IDRange(short file, OSType type, short minimum, short maximum) {
  const CSaveResFile save(file);
  if (maximum < minimum) return 0;
  // Unique1ID offers ids at random; after a bounded number of offers the
  // range is searched in order, so that a full range ends.
  for (int tries = 0; tries < 1000; ++tries) {
    const short id = Unique1ID(type);
    if (id >= minimum && id <= maximum) return id;
  }
  // The counter is wider than an id: a short could never pass a maximum of 32767, and the loop
  // would not end.
  for (SInt32 id = minimum; id <= maximum; ++id)
    if (!Peek(type, short(id)).h) return short(id);
  return 0;
}

short SequentialUnique1IDRange(short file, OSType type, short minimum, short maximum) {
  const CSaveResFile save(file);
  if (maximum < minimum) return 0;
  // Starting one below the range makes an empty range answer minimum. With 128..200 and ids 128
  // and 130 taken, the answer is 131; with 128, 129 and 200 taken, 201 is outside, so the search
  // below finds 130.
  SInt32 highest = SInt32(minimum) - 1;
  {
    const CNoResLoad noLoad;
    const SInt16 n = Count1Resources(type);
    for (SInt16 i = 1; i <= n; ++i) {
      Handle h = Get1IndResource(type, i);
      if (h == nullptr) continue;
      ResID id = 0;
      GetResInfo(h, &id, nullptr, nullptr);
      if (id >= minimum && id <= maximum && id > highest) highest = id;
    }
  }
  if (highest + 1 <= maximum) return short(highest + 1);
  for (SInt32 id = minimum; id <= maximum; ++id)
    if (!Peek(type, short(id)).h) return short(id);
  return 0;
}

bool ResourceIDInUse(short id, OSType type, short file) {
  const CSaveResFile save(file);
  return Peek(type, id).h != nullptr;
}

short ResourceNameInUse(ConstStr255Param name, OSType type, short file) {
  const CSaveResFile save(file);
  Handle h = nullptr;
  {
    const CNoResLoad noLoad;
    // This call searches on through the files opened before the given one, so the id returned may
    // belong to a resource there.
    h = GetNamedResource(type, name);
  }
  if (h == nullptr) return 0;
  ResID id = 0;
  GetResInfo(h, &id, nullptr, nullptr);
  // Only a handle without data is released; one that was already loaded stays for its other users.
  if (*h == nullptr) ReleaseResource(h);
  return id;
}

// Leaves name untouched when the resource does not exist.
bool GetResourceName(OSType type, short id, short file, Str255 name) {
  const CSaveResFile save(file);
  const Peek peek(type, id);
  if (peek.h == nullptr) return false;
  GetResInfo(peek.h, nullptr, nullptr, name);
  return true;
}

bool SetResourceName(OSType type, short id, short file, ConstStr255Param name) {
  const CSaveResFile save(file);
  const Peek peek(type, id);
  if (peek.h == nullptr) return false;
  SetResInfo(peek.h, id, name);
  return true;
}

Handle CreateResource(OSType type, short file, short id, SInt32 size) {
  const CSaveResFile save;
  UseFileIfGiven(file);
  Handle h = NewHandleClear(size);
  if (h == nullptr) return nullptr;
  // From here the block belongs to the Resource Manager, so a caller lets go of the returned
  // handle with ReleaseResource, not DisposeHandle.
  AddResource(h, type, id, kNoName);
  WriteResource(h);
  UpdateIfGiven(file);
  return h;
}
