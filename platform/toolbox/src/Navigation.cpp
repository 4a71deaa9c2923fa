// Navigation Services stand-in: file dialogs answered from a queue of
// scripted replies, and the Apple Event descriptors their replies travel in.

#include "toolbox/Navigation.h"

#include <dirent.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "toolbox/MacRoman.h"
#include "toolbox/Memory.h"
#include "toolbox/testing_nav.h"

// ===========================================================================
// Descriptors.
//
// A list's handle holds its items one after the other: a 4-byte type, a
// 4-byte size and the data, all in memory order.  Every walk checks each
// size against what is left, so a list handle that does not hold together
// answers an error instead of being read past its end.

namespace {

// One list entry unpacked from its handle. Dialogs keep their outcome in this form too, so
// WriteList can turn it into a reply's selection directly.
struct ListItem {
  DescType type;
  std::vector<UInt8> bytes;
};

// The type and size fields in front of each item's data: an item with 70 bytes of data takes 78
// bytes in the handle.
constexpr Size kItemHeader = 8;

// Unpacks the list into a vector that the callers index or edit. After an error the vector may
// still hold the items read before the bad one, so callers must not use it.
OSErr ReadList(const AEDescList* list, std::vector<ListItem>* items) {
  items->clear();
  if (list == nullptr) return paramErr;
  if (list->descriptorType != typeAEList) return errAEWrongDataType;
  const Handle h = list->dataHandle;
  // A list without a handle counts as empty; WriteList allocates the handle when something is put
  // into it.
  if (h == nullptr) return noErr;
  if (!IsHandleValid(h)) return errAENotAEDesc;
  const Size size = GetHandleSize(h);
  const UInt8* p = reinterpret_cast<const UInt8*>(*h);
  Size at = 0;
  while (at < size) {
    if (size - at < kItemHeader) return errAEBadListItem;
    ListItem item;
    UInt32 itemSize;
    // Copied bytewise because items are not padded: 5 bytes of data in the first item put the next
    // header at offset 13, which is not aligned for a 32-bit read.
    std::memcpy(&item.type, p + at, 4);
    std::memcpy(&itemSize, p + at + 4, 4);
    at += kItemHeader;
    // Compared as unsigned so that a size such as 0xFFFFFFFF is rejected; as a signed Size it
    // would be negative and pass.
    if (itemSize > UInt32(size - at)) return errAEBadListItem;
    item.bytes.assign(p + at, p + at + itemSize);
    at += Size(itemSize);
    items->push_back(std::move(item));
  }
  return noErr;
}

// Replaces the whole content of the list with these items, reusing its handle if it has one. The
// list pointer must not be null: AEPutPtr has had that checked by ReadList, and MakeReply passes a
// member of its reply.
OSErr WriteList(AEDescList* list, const std::vector<ListItem>& items) {
  // Summed in 64 bits, so an oversized total is caught before it is narrowed to Size.
  UInt64 total = 0;
  for (const ListItem& item : items) total += UInt64(kItemHeader) + item.bytes.size();
  if (total > UInt64(INT32_MAX)) return memFullErr;
  if (list->dataHandle == nullptr) {
    list->dataHandle = NewHandle(Size(total));
    if (list->dataHandle == nullptr) return memFullErr;
  } else {
    SetHandleSize(list->dataHandle, Size(total));
    if (MemError() != noErr) return memFullErr;
  }
  // Taken after the resize, because resizing can move the block the handle points to.
  UInt8* p = reinterpret_cast<UInt8*>(*list->dataHandle);
  for (const ListItem& item : items) {
    const UInt32 itemSize = UInt32(item.bytes.size());
    std::memcpy(p, &item.type, 4);
    std::memcpy(p + 4, &itemSize, 4);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (itemSize > 0) std::memcpy(p + kItemHeader, item.bytes.data(), itemSize);
    p += kItemHeader + Size(itemSize);
  }
  return noErr;
}

// The item's data in the type asked for: as it is, or converted between
// 'fss ' and 'fsrf' through the File Manager.
OSErr Coerce(const ListItem& item, DescType desired, ListItem* out) {
  // A wildcard keeps the item's own type, and the caller reads that type back from the result.
  if (desired == typeWildCard || desired == item.type) {
    *out = item;
    return noErr;
  }
  if (item.type == typeFSRef && desired == typeFSS) {
    // The size must match exactly before the bytes are treated as an FSRef; a shorter item would
    // be read past its end.
    if (item.bytes.size() != sizeof(FSRef)) return errAECoercionFail;
    FSRef ref;
    std::memcpy(&ref, item.bytes.data(), sizeof(ref));
    FSSpec spec;
    // Cleared first because the whole structure is copied out as bytes, including those the call
    // may leave unset.
    std::memset(&spec, 0, sizeof(spec));
    if (FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr) != noErr)
      return errAECoercionFail;
    out->type = typeFSS;
    out->bytes.assign(reinterpret_cast<const UInt8*>(&spec),
                      reinterpret_cast<const UInt8*>(&spec) + sizeof(spec));
    return noErr;
  }
  if (item.type == typeFSS && desired == typeFSRef) {
    if (item.bytes.size() != sizeof(FSSpec)) return errAECoercionFail;
    FSSpec spec;
    std::memcpy(&spec, item.bytes.data(), sizeof(spec));
    FSRef ref;
    // An FSRef stands for an item that exists, while an FSSpec can name a file still to be
    // created. Asking for 'fsrf' from the reply to a save under a new name therefore ends in
    // errAECoercionFail.
    if (FSpMakeFSRef(&spec, &ref) != noErr) return errAECoercionFail;
    out->type = typeFSRef;
    out->bytes.assign(reinterpret_cast<const UInt8*>(&ref),
                      reinterpret_cast<const UInt8*>(&ref) + sizeof(ref));
    return noErr;
  }
  return errAECoercionFail;
}

// Shared lookup of AEGetNthPtr and AEGetNthDesc. Indexes count from 1, so index 1 reads items[0],
// and index 0 is an error here although AEPutPtr accepts it for appending.
OSErr NthItem(const AEDescList* list, SInt32 index, DescType desired, ListItem* out) {
  std::vector<ListItem> items;
  const OSErr err = ReadList(list, &items);
  if (err != noErr) return err;
  if (index < 1 || size_t(index) > items.size()) return errAEIllegalIndex;
  return Coerce(items[size_t(index) - 1], desired, out);
}

}  // namespace

// Overwrites the fields without disposing of a handle already there, so use it on new storage or
// after the handle has been released or passed on.
void AEInitializeDesc(AEDesc* desc) {
  if (desc == nullptr) return;
  desc->descriptorType = typeNull;
  desc->dataHandle = nullptr;
}

OSErr AECreateDesc(DescType typeCode, const void* dataPtr, Size dataSize, AEDesc* result) {
  if (result == nullptr) return paramErr;
  // Done before the remaining checks, so after a later failure the caller holds a null descriptor
  // that AEDisposeDesc accepts.
  AEInitializeDesc(result);
  if (dataSize < 0 || (dataPtr == nullptr && dataSize > 0)) return paramErr;
  // A null descriptor with no data gets no handle. Other types with zero bytes do get one, of size
  // zero.
  if (typeCode == typeNull && dataSize == 0) return noErr;
  Handle h = NewHandle(dataSize);
  if (h == nullptr) return memFullErr;
  if (dataSize > 0) std::memcpy(*h, dataPtr, size_t(dataSize));
  result->descriptorType = typeCode;
  result->dataHandle = h;
  return noErr;
}

OSErr AEDisposeDesc(AEDesc* desc) {
  if (desc == nullptr) return paramErr;
  if (desc->dataHandle != nullptr) DisposeHandle(desc->dataHandle);
  // Forgetting the handle lets a second dispose of the same descriptor find nothing to release.
  AEInitializeDesc(desc);
  return noErr;
}

OSErr AEDuplicateDesc(const AEDesc* desc, AEDesc* result) {
  if (desc == nullptr || result == nullptr) return paramErr;
  // The result is reset before the source is read, so the two must be different descriptors.
  AEInitializeDesc(result);
  if (desc->dataHandle == nullptr) {
    result->descriptorType = desc->descriptorType;
    return noErr;
  }
  if (!IsHandleValid(desc->dataHandle)) return errAENotAEDesc;
  // HandToHand replaces the handle it is given with the copy, so it works on a local variable and
  // the source keeps its own handle.
  Handle copy = desc->dataHandle;
  const OSErr err = HandToHand(&copy);
  if (err != noErr) return err;
  result->descriptorType = desc->descriptorType;
  result->dataHandle = copy;
  return noErr;
}

// Answers 0 for a null descriptor, a missing handle and an invalid one alike; AEGetDescData is the
// call that reports an invalid handle as an error.
Size AEGetDescDataSize(const AEDesc* desc) {
  if (desc == nullptr || desc->dataHandle == nullptr || !IsHandleValid(desc->dataHandle)) return 0;
  return GetHandleSize(desc->dataHandle);
}

OSErr AEGetDescData(const AEDesc* desc, void* dataPtr, Size maximumSize) {
  if (desc == nullptr || maximumSize < 0 || (dataPtr == nullptr && maximumSize > 0)) return paramErr;
  if (desc->dataHandle == nullptr) return noErr;
  if (!IsHandleValid(desc->dataHandle)) return errAENotAEDesc;
  // A short buffer is not an error: with 70 bytes of data and room for 20, the first 20 are copied
  // and noErr is returned. Callers that need everything ask AEGetDescDataSize first.
  const Size n = std::min(maximumSize, GetHandleSize(desc->dataHandle));
  if (n > 0) std::memcpy(dataPtr, *desc->dataHandle, size_t(n));
  return noErr;
}

OSErr AECreateList(const void* /*factoringPtr*/, Size factoredSize, Boolean isRecord,
                   AEDescList* resultList) {
  if (resultList == nullptr) return paramErr;
  AEInitializeDesc(resultList);
  // The item layout has no place for record keywords or a shared prefix, so both kinds of list are
  // refused.
  if (isRecord || factoredSize != 0) return paramErr;
  Handle h = NewHandle(0);
  if (h == nullptr) return memFullErr;
  resultList->descriptorType = typeAEList;
  resultList->dataHandle = h;
  return noErr;
}

OSErr AECountItems(const AEDescList* list, SInt32* count) {
  if (count == nullptr) return paramErr;
  std::vector<ListItem> items;
  const OSErr err = ReadList(list, &items);
  if (err != noErr) return err;
  *count = SInt32(items.size());
  return noErr;
}

// Reads the list, changes the vector and writes everything back, so the cost grows with the whole
// list and not just the new item.
OSErr AEPutPtr(AEDescList* list, SInt32 index, DescType typeCode, const void* dataPtr, Size dataSize) {
  if (dataSize < 0 || (dataPtr == nullptr && dataSize > 0)) return paramErr;
  std::vector<ListItem> items;
  OSErr err = ReadList(list, &items);
  if (err != noErr) return err;
  ListItem item;
  item.type = typeCode;
  if (dataSize > 0)
    item.bytes.assign(static_cast<const UInt8*>(dataPtr), static_cast<const UInt8*>(dataPtr) + dataSize);
  // With three items in the list, index 0 or 4 appends, 1 to 3 replace, and 5 or -1 is an illegal
  // index.
  if (index == 0 || size_t(index) == items.size() + 1) {
    items.push_back(std::move(item));
  } else if (index >= 1 && size_t(index) <= items.size()) {
    items[size_t(index) - 1] = std::move(item);
  } else {
    return errAEIllegalIndex;
  }
  // The list's handle is first touched here, so the errors returned above leave the list as it
  // was.
  return WriteList(list, items);
}

// Stores the descriptor's type and a copy of its data as one item; the caller still owns the
// descriptor. A list put into a list becomes an item of type typeAEList holding its packed bytes,
// and AEGetNthDesc can turn that back into a list.
OSErr AEPutDesc(AEDescList* list, SInt32 index, const AEDesc* desc) {
  if (desc == nullptr) return paramErr;
  const Size size = AEGetDescDataSize(desc);
  std::vector<UInt8> bytes(static_cast<size_t>(size));
  const OSErr err = AEGetDescData(desc, bytes.data(), size);
  if (err != noErr) return err;
  return AEPutPtr(list, index, desc->descriptorType, bytes.data(), size);
}

OSErr AEGetNthPtr(const AEDescList* list, SInt32 index, DescType desiredType, AEKeyword* keyword,
                  DescType* typeCode, void* dataPtr, Size maximumSize, Size* actualSize) {
  if (maximumSize < 0 || (dataPtr == nullptr && maximumSize > 0)) return paramErr;
  ListItem item;
  const OSErr err = NthItem(list, index, desiredType, &item);
  if (err != noErr) return err;
  // List items carry no keyword, so the wildcard is reported in its place.
  if (keyword != nullptr) *keyword = typeWildCard;
  if (typeCode != nullptr) *typeCode = item.type;
  // This is the full size after coercion, even when the buffer is smaller and the copy below is
  // cut, so a caller can detect truncation by comparing it with maximumSize.
  if (actualSize != nullptr) *actualSize = Size(item.bytes.size());
  const Size n = std::min(maximumSize, Size(item.bytes.size()));
  if (n > 0) std::memcpy(dataPtr, item.bytes.data(), size_t(n));
  return noErr;
}

OSErr AEGetNthDesc(const AEDescList* list, SInt32 index, DescType desiredType, AEKeyword* keyword,
                   AEDesc* result) {
  if (result == nullptr) return paramErr;
  // Reset before the lookup, so a failed call leaves a null descriptor. On success the caller owns
  // the new handle and must dispose of it.
  AEInitializeDesc(result);
  ListItem item;
  const OSErr err = NthItem(list, index, desiredType, &item);
  if (err != noErr) return err;
  if (keyword != nullptr) *keyword = typeWildCard;
  return AECreateDesc(item.type, item.bytes.data(), Size(item.bytes.size()), result);
}

// ===========================================================================
// Navigation Services.

// A dialog: what the caller asked for, the state of its controls while it
// runs, and its outcome.
struct OpaqueNavDialogRef {
  // Collects what happened for the tests: callback messages, menu selections and names shown.
  // Finish copies it into the log.
  tbtest::NavDialogRecord record;
  NavDialogOptionFlags flags = 0;
  // Both callbacks receive userData unchanged, and either may be null.
  NavEventUPP eventProc = nullptr;
  NavObjectFilterUPP filterProc = nullptr;
  void* userData = nullptr;
  bool classic = false;  // the classic calls hand 'fss ' items to the filter
  std::vector<NavMenuItemSpec> menu;
  SInt32 selectedItem = 0;  // from 1; 0 when nothing is selected
  std::string editName;     // the name field, Mac Roman
  // Set even for a type list with no entries, which ShowsItem treats like having no list at all.
  bool hasTypeList = false;
  std::vector<OSType> types;

  // Set by Finish. It stops NavDialogRun from running the dialog twice and NavDialogGetReply from
  // answering too early.
  bool ran = false;
  bool valid = false;
  // True when the name chosen in a save dialog already exists in the folder.
  bool replacing = false;
  // Handed to the event callback with each message, and kept after the run for
  // NavDialogGetUserAction.
  NavUserAction action = kNavUserActionNone;
  std::vector<ListItem> items;
};

namespace {

// State shared by the dialogs and the test knobs. Replies leave the queue from the front, the log
// grows in the order dialogs finish, and live holds the addresses of the dialogs that exist.
struct NavState {
  std::deque<tbtest::NavScriptedReply> queue;
  UInt32 version = 0x03008000;
  std::vector<tbtest::NavDialogRecord> log;
  std::set<const OpaqueNavDialogRef*> live;
};

NavState& N() {
  // Built on first use, so it does not depend on the order in which static objects of different
  // source files are initialised.
  static NavState state;
  return state;
}

// Compares the address without reading through it, so a pointer to a deleted dialog can be tested.
bool IsLive(const OpaqueNavDialogRef* d) { return d != nullptr && N().live.count(d) != 0; }

// A dialog that is registered while it exists, so NavCustomControl can tell
// a live context from a stale one.
struct DialogDeleter {
  void operator()(OpaqueNavDialogRef* d) const {
    N().live.erase(d);
    delete d;
  }
};
typedef std::unique_ptr<OpaqueNavDialogRef, DialogDeleter> DialogPtr;

// Creates and registers the dialog in one step. The smart pointer undoes both, so the entry points
// can return early on an error without cleaning up.
DialogPtr NewDialog(tbtest::NavDialogRecord::Kind kind) {
  DialogPtr d(new OpaqueNavDialogRef);
  N().live.insert(d.get());
  d->record.kind = kind;
  return d;
}

std::string PascalToUTF8(const unsigned char* p) {
  // The first byte of a Pascal string is its length, and the text follows without a terminator.
  return p == nullptr ? std::string() : macroman::ToUTF8(p + 1, p[0]);
}

std::string CFToUTF8(CFStringRef s) {
  if (s == nullptr) return std::string();
  const CFIndex max = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8);
  if (max < 0) return std::string();
  // The maximum size leaves out the terminating null, hence the extra byte.
  std::vector<char> buffer(size_t(max) + 1);
  if (!CFStringGetCString(s, buffer.data(), CFIndex(buffer.size()), kCFStringEncodingUTF8))
    return std::string();
  return std::string(buffer.data());
}

// Writes up to 256 bytes, the length byte included, so the buffer must have room for a Str255.
// Longer text is cut: 300 bytes become 255.
void SetPascal(const std::string& text, unsigned char* out) {
  const size_t n = std::min<size_t>(text.size(), 255);
  out[0] = static_cast<unsigned char>(n);
  std::memcpy(out + 1, text.data(), n);
}

// The POSIX path of a default location descriptor ('fss ' or 'fsrf').
std::string LocationPath(const AEDesc* location) {
  if (location == nullptr || location->descriptorType == typeNull) return std::string();
  // Dressed up as a list item so that Coerce can do the conversion from 'fsrf'. A location that
  // cannot be resolved gives an empty path and does not stop the dialog.
  std::vector<ListItem> one(1);
  one[0].type = location->descriptorType;
  one[0].bytes.resize(size_t(AEGetDescDataSize(location)));
  if (AEGetDescData(location, one[0].bytes.data(), Size(one[0].bytes.size())) != noErr)
    return std::string();
  ListItem spec;
  if (Coerce(one[0], typeFSS, &spec) != noErr) return std::string();
  FSSpec s;
  std::memcpy(&s, spec.bytes.data(), sizeof(s));
  std::string path;
  if (tbfiles::SpecToPath(s, &path) != noErr) return std::string();
  return path;
}

// The callback may call NavCustomControl with the context it is given, which can change the
// selected item or the edited name. Code that runs after a Notify must read those fields afresh.
void Notify(OpaqueNavDialogRef* d, NavEventCallbackMessage message, void* param) {
  // Recorded even without a callback, so the log shows the same message sequence either way.
  d->record.callbackMessages.push_back(message);
  if (d->eventProc == nullptr) return;
  NavCBRec rec;
  std::memset(&rec, 0, sizeof(rec));
  rec.version = kNavCBRecVersion;
  rec.context = d;
  rec.window = nullptr;
  rec.eventData.eventDataParms.param = param;
  rec.userAction = d->action;
  d->eventProc(message, &rec, d->userData);
}

// Reports a format-menu selection to the caller.
void ReportMenuSelection(OpaqueNavDialogRef* d) {
  if (d->selectedItem < 1 || size_t(d->selectedItem) > d->menu.size()) return;
  d->record.menuSelections.push_back(d->selectedItem);
  // The callback gets a copy, so writing through the pointer does not alter the dialog's menu. The
  // pointer is good for the duration of the call.
  NavMenuItemSpec item = d->menu[size_t(d->selectedItem) - 1];
  Notify(d, kNavCBPopupMenuSelect, &item);
}

// An empty queue answers false just like a scripted cancel, so a dialog nobody scripted ends as
// cancelled instead of waiting. A cancel entry is still used up.
bool TakeReply(tbtest::NavScriptedReply* reply) {
  if (N().queue.empty()) return false;
  *reply = N().queue.front();
  N().queue.pop_front();
  return !reply->cancel;
}

// An existing item at a POSIX path on a mapped volume.
bool ExistingSpec(const std::string& path, FSSpec* spec) {
  std::memset(spec, 0, sizeof(*spec));
  return !path.empty() && tbfiles::PathToSpec(path, spec) == noErr;
}

bool CatalogInfo(const FSSpec& spec, CInfoPBRec* pb) {
  std::memset(pb, 0, sizeof(*pb));
  Str255 name;
  // The call may write a name back through ioNamePtr, so it gets a local copy and the caller's
  // spec stays unchanged.
  std::memcpy(name, spec.name, size_t(spec.name[0]) + 1);
  pb->hFileInfo.ioNamePtr = name;
  pb->hFileInfo.ioVRefNum = spec.vRefNum;
  pb->hFileInfo.ioDirID = spec.parID;
  // Index 0 asks for the item by name within ioDirID; a positive index would step through the
  // directory instead.
  pb->hFileInfo.ioFDirIndex = 0;
  const OSErr err = PBGetCatInfoSync(pb);
  // The name buffer ends with this function, so the pointer to it must not leave in the block.
  pb->hFileInfo.ioNamePtr = nullptr;
  return err == noErr;
}

bool IsFolder(const FSSpec& spec) {
  CInfoPBRec pb;
  return CatalogInfo(spec, &pb) && (pb.hFileInfo.ioFlAttrib & kioFlAttribDirMask) != 0;
}

// Whether the open dialog shows an item: visibility, the type list, then
// the caller's filter.
bool ShowsItem(OpaqueNavDialogRef* d, const FSSpec& spec) {
  CInfoPBRec pb;
  if (!CatalogInfo(spec, &pb)) return false;
  const bool isFolder = (pb.hFileInfo.ioFlAttrib & kioFlAttribDirMask) != 0;
  // A leading dot hides files and folders alike. The Finder's invisible flag is tested for files
  // alone, as a folder keeps its Finder information in other fields of the block.
  const bool visible = !(spec.name[0] > 0 && spec.name[1] == '.') &&
                       (isFolder || (pb.hFileInfo.ioFlFndrInfo.fdFlags & kIsInvisible) == 0);
  if (!visible && (d->flags & kNavAllowInvisibleFiles) == 0) return false;
  // Folders pass whatever the type list says, so with the list holding just 'TEXT' a 'PICT' file
  // is hidden but a folder stays. An empty list excludes nothing.
  if (!isFolder && d->hasTypeList && !d->types.empty() &&
      std::find(d->types.begin(), d->types.end(), pb.hFileInfo.ioFlFndrInfo.fdType) == d->types.end())
    return false;
  if (d->filterProc == nullptr) return true;

  NavFileOrFolderInfo info;
  std::memset(&info, 0, sizeof(info));
  info.version = 0;
  info.isFolder = isFolder;
  info.visible = visible;
  info.creationDate = pb.hFileInfo.ioFlCrDat;
  info.modificationDate = pb.hFileInfo.ioFlMdDat;
  if (isFolder) {
    auto& f = info.fileAndFolder.folderInfo;
    f.mounted = true;
    f.readable = true;
    f.writeable = true;
    f.numberOfFiles = pb.dirInfo.ioDrNmFls;
    f.finderDInfo = pb.dirInfo.ioDrUsrWds;
    f.finderDXInfo = pb.dirInfo.ioDrFndrInfo;
  } else {
    auto& f = info.fileAndFolder.fileInfo;
    f.locked = (pb.hFileInfo.ioFlAttrib & kioFlAttribLockedMask) != 0;
    f.dataOpen = (pb.hFileInfo.ioFlAttrib & kioFlAttribDataOpenMask) != 0;
    f.dataSize = UInt32(pb.hFileInfo.ioFlLgLen);
    f.resourceSize = UInt32(pb.hFileInfo.ioFlRLgLen);
    f.finderInfo = pb.hFileInfo.ioFlFndrInfo;
    f.finderXInfo = pb.hFileInfo.ioFlXFndrInfo;
  }
  AEDesc desc;
  // The filter must get the descriptor type its kind of dialog promises: 'fss ' for the classic
  // calls, 'fsrf' otherwise. An item for which none can be built is not shown.
  if (d->classic) {
    if (AECreateDesc(typeFSS, &spec, sizeof(spec), &desc) != noErr) return false;
  } else {
    FSRef ref;
    if (FSpMakeFSRef(&spec, &ref) != noErr || AECreateDesc(typeFSRef, &ref, sizeof(ref), &desc) != noErr)
      return false;
  }
  const Boolean shown = d->filterProc(&desc, &info, d->userData, kNavFilteringBrowserList);
  // The descriptor belongs to the dialog and goes away here, so a filter has to copy whatever it
  // wants to keep.
  AEDisposeDesc(&desc);
  return shown != 0;
}

// Lists the folder the dialog shows, recording the names the filter lets
// through.
void ListFolder(OpaqueNavDialogRef* d, const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  // A folder that cannot be opened lists nothing and the dialog carries on.
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (struct dirent* e = readdir(dir)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(dir);
  // readdir gives no fixed order; sorting makes both the filter calls and the recorded names
  // repeatable.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    FSSpec spec;
    if (!ExistingSpec(folder + "/" + n, &spec)) continue;
    if (ShowsItem(d, spec)) d->record.shownItems.push_back(n);
  }
}

std::string ParentFolder(const std::string& path) {
  // Normalising resolves dot segments without touching the disk: "/a/b/../c" becomes "/a/c", whose
  // parent is "/a".
  std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(path)).lexically_normal();
  // A trailing slash leaves the file name empty, so "/a/b/" is first reduced to "/a/b" and then
  // gives "/a", the same as without the slash.
  if (!p.has_filename()) p = p.parent_path();
  return p.parent_path().string();
}

// Common end of each run. The outcome is set before the terminate message so the callback sees the
// final action, and the log entry is made after it so that it includes that message and any late
// change to the name or selection.
void Finish(OpaqueNavDialogRef* d, bool accepted) {
  d->ran = true;
  d->valid = accepted;
  if (!accepted) {
    d->items.clear();
    d->action = kNavUserActionCancel;
  }
  Notify(d, kNavCBTerminate, nullptr);
  d->record.cancelled = !accepted;
  d->record.selectedFormatItem = d->selectedItem;
  d->record.editFileName = macroman::ToUTF8(d->editName);
  N().log.push_back(d->record);
}

// Plays an open dialog: start message, folder listing, then the scripted choice checked by the
// same rules as the listing. It returns no error, so a cancel shows in the action and in the
// reply's validRecord.
void RunGetFile(OpaqueNavDialogRef* d) {
  Notify(d, kNavCBStart, nullptr);
  tbtest::NavScriptedReply reply;
  if (!TakeReply(&reply) || reply.paths.empty()) return Finish(d, false);
  // Lists the folder of the first path, even if later paths lie elsewhere. The filter therefore
  // sees a chosen item twice when it is in that folder: once here and once in the loop below.
  ListFolder(d, ParentFolder(reply.paths.front()));
  // Without the multiple-files flag a reply with three paths yields at most the first one.
  const size_t wanted = (d->flags & kNavAllowMultipleFiles) ? reply.paths.size() : 1;
  const DescType type = reply.itemType != 0 ? reply.itemType : typeFSRef;
  for (size_t i = 0; i < wanted; ++i) {
    FSSpec spec;
    // A choice that does not exist or that the dialog would not show is dropped, not reported as
    // an error; the remaining paths still count.
    if (!ExistingSpec(reply.paths[i], &spec) || !ShowsItem(d, spec)) continue;
    ListItem item;
    item.type = type;
    if (type == typeFSRef) {
      FSRef ref;
      if (FSpMakeFSRef(&spec, &ref) != noErr) continue;
      item.bytes.assign(reinterpret_cast<const UInt8*>(&ref), reinterpret_cast<const UInt8*>(&ref) + sizeof(ref));
    } else if (type == typeFSS) {
      item.bytes.assign(reinterpret_cast<const UInt8*>(&spec), reinterpret_cast<const UInt8*>(&spec) + sizeof(spec));
    } else {
      // For other scripted types the data is the path text itself, which lets a test deliver items
      // that Coerce cannot turn into a file.
      item.bytes.assign(reply.paths[i].begin(), reply.paths[i].end());
    }
    d->items.push_back(std::move(item));
  }
  // If every choice was dropped the dialog ends as cancelled, so an accepted open dialog has at
  // least one item.
  if (d->items.empty()) return Finish(d, false);
  d->action = kNavUserActionOpen;
  Finish(d, true);
}

// Plays a save dialog. The callback can change the name or format at each message, so the final
// name is read after the last menu report. Each failure goes through Finish first, so the callback
// still gets its terminate message and the log its entry.
OSErr RunPutFile(OpaqueNavDialogRef* d) {
  Notify(d, kNavCBStart, nullptr);
  if (!d->menu.empty()) {
    // The start callback may already have selected a format through NavCustomControl; the first
    // item is the default when it has not.
    if (d->selectedItem == 0) d->selectedItem = 1;
    ReportMenuSelection(d);
  }
  tbtest::NavScriptedReply reply;
  if (!TakeReply(&reply) || reply.paths.empty()) {
    Finish(d, false);
    return userCanceledErr;
  }
  // Without a scripted name the dialog keeps the one from the options or from the callback.
  if (!reply.fileName.empty()) {
    std::string typed;
    // A name that has no Mac Roman form cannot be typed into the field, so the dialog ends as
    // cancelled.
    if (!macroman::FromUTF8(reply.fileName, &typed)) {
      Finish(d, false);
      return userCanceledErr;
    }
    d->editName = typed.substr(0, 255);
  }
  // Item 0 or a number past the end of the menu leaves the selection alone: with two formats, 3 is
  // ignored.
  if (reply.formatItem >= 1 && size_t(reply.formatItem) <= d->menu.size()) {
    d->selectedItem = reply.formatItem;
    ReportMenuSelection(d);
  }
  FSSpec folder;
  CInfoPBRec pb;
  // The order matters: each test relies on the one before it, as CatalogInfo needs the filled spec
  // and the attribute test needs the filled block.
  if (d->editName.empty() || !ExistingSpec(reply.paths.front(), &folder) || !CatalogInfo(folder, &pb) ||
      (pb.hFileInfo.ioFlAttrib & kioFlAttribDirMask) == 0) {
    Finish(d, false);
    return userCanceledErr;
  }
  Str255 name;
  SetPascal(d->editName, name);
  FSSpec file;
  std::memset(&file, 0, sizeof(file));
  // ioDrDirID is the chosen folder's own ID. The parID in its spec names the folder above, and
  // using it would place the file one level too high.
  const OSErr err = FSMakeFSSpec(folder.vRefNum, pb.dirInfo.ioDrDirID, name, &file);
  // fnfErr is the normal answer for a new file: the spec is still filled in and simply names
  // nothing yet.
  if (err != noErr && err != fnfErr) {
    Finish(d, false);
    return err;
  }
  d->replacing = err == noErr;
  ListItem item;
  // Given as 'fss ' because a file that does not exist yet can have no FSRef.
  item.type = typeFSS;
  item.bytes.assign(reinterpret_cast<const UInt8*>(&file), reinterpret_cast<const UInt8*>(&file) + sizeof(file));
  d->items.push_back(std::move(item));
  d->action = kNavUserActionSaveAs;
  Finish(d, true);
  return noErr;
}

OSErr RunChooseFolder(OpaqueNavDialogRef* d) {
  Notify(d, kNavCBStart, nullptr);
  tbtest::NavScriptedReply reply;
  FSSpec folder;
  // The tests run left to right: front() needs a path to be there, and IsFolder reads the spec
  // that ExistingSpec fills.
  if (!TakeReply(&reply) || reply.paths.empty() || !ExistingSpec(reply.paths.front(), &folder) ||
      !IsFolder(folder)) {
    Finish(d, false);
    return userCanceledErr;
  }
  ListItem item;
  item.type = typeFSS;
  item.bytes.assign(reinterpret_cast<const UInt8*>(&folder), reinterpret_cast<const UInt8*>(&folder) + sizeof(folder));
  d->items.push_back(std::move(item));
  d->action = kNavUserActionChoose;
  Finish(d, true);
  return noErr;
}

// Gives a reply that holds no handles, so NavDisposeReply can be called on it even if the dialog
// fails. It does not release what an earlier dialog left in the record.
void ClearReply(NavReplyRecord* reply) {
  std::memset(reply, 0, sizeof(*reply));
  reply->version = kNavReplyRecordVersion;
  AEInitializeDesc(&reply->selection);
  reply->keyScript = smRoman;
}

// Fills a reply from the dialog's outcome.
OSErr MakeReply(const OpaqueNavDialogRef* d, NavReplyRecord* reply) {
  ClearReply(reply);
  // A cancelled dialog is not an error here; the caller gets an empty reply with validRecord
  // false.
  if (!d->valid) return noErr;
  OSErr err = AECreateList(nullptr, 0, false, &reply->selection);
  // The items are copied into a new handle, so the reply outlives the dialog and can be requested
  // more than once.
  if (err == noErr) err = WriteList(&reply->selection, d->items);
  if (err != noErr) {
    AEDisposeDesc(&reply->selection);
    return err;
  }
  // Set last, so a valid record has its selection in place.
  reply->validRecord = true;
  reply->replacing = d->replacing;
  return noErr;
}

void TakeClassicOptions(OpaqueNavDialogRef* d, const NavDialogOptions& options) {
  d->classic = true;
  d->flags = options.dialogOptionFlags;
  d->record.flags = options.dialogOptionFlags;
  d->record.message = PascalToUTF8(options.message);
}

}  // namespace

UInt32 NavLibraryVersion() { return N().version; }

OSErr NavGetDefaultDialogOptions(NavDialogOptions* dialogOptions) {
  if (dialogOptions == nullptr) return paramErr;
  std::memset(dialogOptions, 0, sizeof(*dialogOptions));
  dialogOptions->version = kNavDialogOptionsVersion;
  dialogOptions->dialogOptionFlags = kNavDefaultNavDlogOptions;
  dialogOptions->location = Point{-1, -1};
  return noErr;
}

OSStatus NavGetDefaultDialogCreationOptions(NavDialogCreationOptions* outOptions) {
  if (outOptions == nullptr) return paramErr;
  std::memset(outOptions, 0, sizeof(*outOptions));
  outOptions->version = kNavDialogCreationOptionsVersion;
  outOptions->optionFlags = kNavDefaultNavDlogOptions;
  outOptions->location = Point{-1, -1};
  outOptions->modality = kWindowModalityAppModal;
  return noErr;
}

// The dialog lives for this one call, so the context passed to the callback is stale once it
// returns. A cancel gives userCanceledErr and a cleared reply.
OSErr NavPutFile(AEDesc* defaultLocation, NavReplyRecord* reply, NavDialogOptions* dialogOptions,
                 NavEventUPP eventProc, OSType fileType, OSType fileCreator,
                 NavCallBackUserData callBackUD) {
  if (reply == nullptr) return paramErr;
  ClearReply(reply);
  NavDialogOptions defaults;
  NavGetDefaultDialogOptions(&defaults);
  const NavDialogOptions& options = dialogOptions != nullptr ? *dialogOptions : defaults;
  DialogPtr d = NewDialog(tbtest::NavDialogRecord::kPutFile);
  TakeClassicOptions(d.get(), options);
  d->eventProc = eventProc;
  d->userData = callBackUD;
  // Kept as Mac Roman bytes for the edit field, while the record beside it gets the UTF-8 form.
  d->editName = std::string(reinterpret_cast<const char*>(options.savedFileName + 1), options.savedFileName[0]);
  d->record.savedFileName = PascalToUTF8(options.savedFileName);
  d->record.defaultLocation = LocationPath(defaultLocation);
  d->record.fileType = fileType;
  d->record.fileCreator = fileCreator;
  const Handle menu = reinterpret_cast<Handle>(options.popupExtension);
  if (menu != nullptr) {
    if (!IsHandleValid(menu) || *menu == nullptr) return paramErr;
    // The handle is a plain array of specs with no count, so its size gives the number of items:
    // room for three specs means three formats, and a partial one at the end is ignored.
    const size_t count = size_t(GetHandleSize(menu)) / sizeof(NavMenuItemSpec);
    const NavMenuItemSpec* items = reinterpret_cast<const NavMenuItemSpec*>(*menu);
    // Copied, so the menu no longer depends on the caller's handle while callbacks run.
    d->menu.assign(items, items + count);
    for (const NavMenuItemSpec& item : d->menu)
      d->record.formatMenu.push_back({item.menuType, item.menuCreator, PascalToUTF8(item.menuItemName)});
  }
  const OSErr err = RunPutFile(d.get());
  if (err != noErr) return err;
  return MakeReply(d.get(), reply);
}

OSErr NavChooseFolder(AEDesc* defaultLocation, NavReplyRecord* reply, NavDialogOptions* dialogOptions,
                      NavEventUPP eventProc, NavObjectFilterUPP filterProc,
                      NavCallBackUserData callBackUD) {
  if (reply == nullptr) return paramErr;
  ClearReply(reply);
  NavDialogOptions defaults;
  NavGetDefaultDialogOptions(&defaults);
  DialogPtr d = NewDialog(tbtest::NavDialogRecord::kChooseFolder);
  TakeClassicOptions(d.get(), dialogOptions != nullptr ? *dialogOptions : defaults);
  d->eventProc = eventProc;
  d->filterProc = filterProc;
  d->userData = callBackUD;
  d->record.defaultLocation = LocationPath(defaultLocation);
  const OSErr err = RunChooseFolder(d.get());
  if (err != noErr) return err;
  return MakeReply(d.get(), reply);
}

OSStatus NavCreateGetFileDialog(const NavDialogCreationOptions* inOptions, NavTypeListHandle inTypeList,
                                NavEventUPP inEventProc, NavPreviewUPP /*inPreviewProc*/,
                                NavObjectFilterUPP inFilterProc, void* inClientData,
                                NavDialogRef* outDialog) {
  if (outDialog == nullptr) return paramErr;
  *outDialog = nullptr;
  NavDialogCreationOptions defaults;
  NavGetDefaultDialogCreationOptions(&defaults);
  const NavDialogCreationOptions& options = inOptions != nullptr ? *inOptions : defaults;
  // Until the release at the end this pointer owns the dialog, so the error returns below delete
  // it. Afterwards the caller owns it and ends it with NavDialogDispose.
  DialogPtr d = NewDialog(tbtest::NavDialogRecord::kGetFile);
  d->flags = options.optionFlags;
  d->eventProc = inEventProc;
  d->filterProc = inFilterProc;
  d->userData = inClientData;
  d->record.flags = options.optionFlags;
  d->record.message = CFToUTF8(options.message);
  if (inTypeList != nullptr) {
    // The list usually comes from a resource: its count must fit the handle.
    const Handle h = reinterpret_cast<Handle>(inTypeList);
    if (!IsHandleValid(h) || *h == nullptr) return paramErr;
    const Size size = GetHandleSize(h);
    // The handle must reach the start of the type array before the count in front of it may be
    // read.
    if (size < Size(offsetof(NavTypeList, osType))) return paramErr;
    const NavTypeList* list = reinterpret_cast<const NavTypeList*>(*h);
    const SInt32 count = list->osTypeCount;
    // Worked out in 64 bits: a count of 0x40000001 times 4 would wrap to 4 in 32 bits and seem to
    // fit a small handle.
    if (count < 0 || SInt64(offsetof(NavTypeList, osType)) + SInt64(count) * 4 > SInt64(size))
      return paramErr;
    d->hasTypeList = true;
    d->record.hasTypeList = true;
    const UInt8* bytes = reinterpret_cast<const UInt8*>(*h) + offsetof(NavTypeList, osType);
    for (SInt32 i = 0; i < count; ++i) {
      OSType t;
      std::memcpy(&t, bytes + 4 * i, 4);
      d->types.push_back(t);
    }
  }
  *outDialog = d.release();
  return noErr;
}

// Runs a dialog once. A cancel also returns noErr, so callers look at the user action or at the
// reply to learn the outcome.
OSStatus NavDialogRun(NavDialogRef inDialog) {
  if (!IsLive(inDialog) || inDialog->ran) return paramErr;
  RunGetFile(inDialog);
  return noErr;
}

OSStatus NavDialogGetReply(NavDialogRef inDialog, NavReplyRecord* outReply) {
  if (outReply == nullptr) return paramErr;
  // Cleared before the dialog is checked, so the caller can dispose of the reply even after
  // paramErr.
  ClearReply(outReply);
  if (!IsLive(inDialog) || !inDialog->ran) return paramErr;
  return MakeReply(inDialog, outReply);
}

NavUserAction NavDialogGetUserAction(NavDialogRef inDialog) {
  return IsLive(inDialog) ? inDialog->action : kNavUserActionNone;
}

void NavDialogDispose(NavDialogRef inDialog) {
  if (!IsLive(inDialog)) return;
  // Taking ownership is enough: at the end of the scope DialogDeleter unregisters and deletes the
  // dialog. A second call stops at the check above.
  DialogPtr owned(inDialog);
}

// Meant to be called from within the event callback with the context it received. The type that
// parms must point to depends on the selector.
OSErr NavCustomControl(NavContext context, NavCustomControlMessage selector, void* parms) {
  if (!IsLive(context) || parms == nullptr) return paramErr;
  OpaqueNavDialogRef* d = context;
  switch (selector) {
    case kNavCtlSelectCustomType: {
      const NavMenuItemSpec* wanted = static_cast<const NavMenuItemSpec*>(parms);
      for (size_t i = 0; i < d->menu.size(); ++i) {
        if (d->menu[i].menuType == wanted->menuType && d->menu[i].menuCreator == wanted->menuCreator) {
          // Stores the position counted from 1. No menu message is sent from here, so a callback
          // that selects an item does not call itself again; RunPutFile reports the selection
          // after the start message.
          d->selectedItem = SInt32(i + 1);
          return noErr;
        }
      }
      return paramErr;
    }
    case kNavCtlGetEditFileName:
      // The caller's buffer must hold a full Str255, as the name can be 255 bytes long.
      SetPascal(d->editName, static_cast<unsigned char*>(parms));
      return noErr;
    case kNavCtlSetEditFileName: {
      const unsigned char* name = static_cast<const unsigned char*>(parms);
      d->editName.assign(reinterpret_cast<const char*>(name + 1), name[0]);
      return noErr;
    }
    case kNavCtlSelectEditFileName: {
      const ControlEditTextSelectionRec* sel = static_cast<const ControlEditTextSelectionRec*>(parms);
      // The selection has no effect on the name; it is recorded for the tests to inspect.
      d->record.editSelStart = sel->selStart;
      d->record.editSelEnd = sel->selEnd;
      return noErr;
    }
    default:
      return paramErr;
  }
}

OSErr NavCompleteSave(NavReplyRecord* reply, NavTranslationOptions /*howToTranslate*/) {
  // A cancelled dialog leaves validRecord false, so completing its save is refused.
  if (reply == nullptr || !reply->validRecord) return paramErr;
  // Nothing is ever translated here.
  reply->translationNeeded = false;
  return noErr;
}

OSErr NavDisposeReply(NavReplyRecord* reply) {
  if (reply == nullptr) return paramErr;
  AEDisposeDesc(&reply->selection);
  if (reply->fileTranslation != nullptr) DisposeHandle(reply->fileTranslation);
  // With the handles forgotten and the record invalid, disposing of the same reply again releases
  // nothing.
  reply->fileTranslation = nullptr;
  reply->validRecord = false;
  return noErr;
}

// ===========================================================================
// Test knobs.

namespace tbtest {

// Leaves the set of live dialogs alone, since dialogs still open must remain usable and disposable
// after a reset.
void ResetNavKnobs() {
  N().queue.clear();
  N().log.clear();
  N().version = 0x03008000;
}

void QueueNavReply(const NavScriptedReply& reply) { N().queue.push_back(reply); }

void QueueNavChoice(const std::string& path) { QueueNavChoices({path}); }

void QueueNavChoices(const std::vector<std::string>& paths) {
  NavScriptedReply reply;
  reply.paths = paths;
  QueueNavReply(reply);
}

// The format item counts from 1 and 0 keeps the dialog's own selection. An empty file name keeps
// the name already in the field.
void QueueNavSave(const std::string& folder, const std::string& fileName, SInt32 formatItem) {
  NavScriptedReply reply;
  reply.paths = {folder};
  reply.fileName = fileName;
  reply.formatItem = formatItem;
  QueueNavReply(reply);
}

void QueueNavCancel() {
  NavScriptedReply reply;
  reply.cancel = true;
  QueueNavReply(reply);
}

// Accepts "cancel", "open:/a|/b" or "save:/dir|name|2", where the format number may be left out.
// Text that does not fit returns false and queues nothing.
bool QueueNavReplyFromText(const std::string& text) {
  auto split = [](const std::string& s) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
      const size_t bar = s.find('|', start);
      // Empty parts are kept: "a||b" gives three parts and an empty string gives one. That is how
      // the callers notice a missing path or name.
      parts.push_back(s.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    return parts;
  };
  if (text == "cancel") {
    QueueNavCancel();
    return true;
  }
  // Searching backwards from position 0 can match just at the start, so this is a prefix test.
  if (text.rfind("open:", 0) == 0) {
    const std::vector<std::string> paths = split(text.substr(5));
    for (const std::string& p : paths)
      if (p.empty()) return false;
    QueueNavChoices(paths);
    return true;
  }
  if (text.rfind("save:", 0) == 0) {
    const std::vector<std::string> parts = split(text.substr(5));
    if (parts.size() < 2 || parts.size() > 3 || parts[0].empty() || parts[1].empty()) return false;
    SInt32 item = 0;
    if (parts.size() == 3) {
      const std::string& digits = parts[2];
      // At most four digits, so std::stoi can neither throw nor overflow: "0012" gives 12, while
      // "12345", "-1" and an empty part are refused.
      if (digits.empty() || digits.size() > 4 ||
          !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
      item = SInt32(std::stoi(digits));
    }
    QueueNavSave(parts[0], parts[1], item);
    return true;
  }
  return false;
}

// Replies not yet taken by a dialog; a test can check for 0 to see that its whole script was used.
SInt32 QueuedNavReplies() { return SInt32(N().queue.size()); }

void SetNavLibraryVersion(UInt32 version) { N().version = version; }

// Refers to the log itself, so later dialogs, a clear or a reset change what the caller sees; copy
// it to keep a snapshot.
const std::vector<NavDialogRecord>& NavDialogLog() { return N().log; }

void ClearNavDialogLog() { N().log.clear(); }

}  // namespace tbtest
