// Resource Manager stand-in: resource files in the classic format held in
// data forks, the resource chain, resources as Memory Manager handles.
//
// An open resource file keeps the file's bytes as they were last read or
// written; its resources point into them until a change gives a resource
// bytes of its own.  Writing lays the whole file out again from what the
// map holds (toolbox/ResourceFormat.h), writes it over the old contents in
// one piece and cuts the file to its new length; a failed write leaves the
// map as it was, still marked changed, so that it can be written again.
#include "toolbox/Resources.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "toolbox/ByteOrder.h"
#include "toolbox/MacRoman.h"
#include "toolbox/Memory.h"
#include "toolbox/ResourceFormat.h"

namespace {

constexpr OSErr kForkNotFoundErr = -1430;  // no fork of that name
// Larger than any file of the format can be: data offsets reach 16 MB and
// map offsets 64 KB (with names and references after them).
constexpr SInt64 kMaxResourceFileSize = SInt64(40) * 1024 * 1024;
// The first bytes of compressed resource data.
constexpr UInt32 kCompressedSignature = 0xA89F6572;
// Order keys of new resources and names come after those read from a file.
constexpr UInt64 kNewOrderBase = UInt64(1) << 32;

constexpr ResType kStringListType = 'STR#';

struct ResMap;

// One resource of an open file.
struct Entry {
  ResMap* map = nullptr;
  ResType type = 0;
  // Id, attributes (resChanged among them while changed), name, reserved
  // bytes and order keys; data and size point into the file's bytes.
  resfmt::Resource res;
  // Bytes taken by WriteResource that the file does not hold yet.
  std::vector<UInt8> pending;
  bool hasPending = false;
  // False for a resource added and not yet written: its handle is its data.
  bool hasData = true;
  Handle handle = nullptr;
};

struct TypeList {
  ResType type = 0;
  std::vector<std::unique_ptr<Entry>> entries;
};

struct ResMap {
  ResFileRefNum refNum = kResFileNotOpened;
  bool memoryOnly = false;  // the system map
  bool writable = true;
  bool dirty = false;       // differs from the file
  dev_t dev = 0;
  ino_t ino = 0;
  bool resourceFork = false;  // the file's resource fork, not its data fork
  std::vector<UInt8> fileBytes;
  resfmt::Image layout;  // the file's own fields; its types are kept below
  std::vector<TypeList> types;
  UInt64 nextOrder = kNewOrderBase;
};

struct State {
  std::vector<std::unique_ptr<ResMap>> chain;  // the top first, the system map last
  ResMap* current = nullptr;
  bool resLoad = true;
  OSErr err = noErr;
  std::unordered_map<Handle, Entry*> handles;
  SInt32 nextUnique = 128;

  State() {
    auto system = std::make_unique<ResMap>();
    system->refNum = kSystemResFile;
    system->memoryOnly = true;
    current = system.get();
    chain.push_back(std::move(system));
  }
};

// Never destroyed: handles may be released by static destructors elsewhere.
State& S() {
  static State* state = new State;
  return *state;
}

inline void SetErr(OSErr err) { S().err = err; }

ResMap* MapByRef(ResFileRefNum refNum) {
  for (auto& m : S().chain)
    if (m->refNum == refNum) return m.get();
  return nullptr;
}

// The maps that a chain call searches: the current one and those below it.
std::vector<ResMap*> SearchedMaps() {
  std::vector<ResMap*> maps;
  bool reached = false;
  for (auto& m : S().chain) {
    if (m.get() == S().current) reached = true;
    if (reached) maps.push_back(m.get());
  }
  return maps;
}

TypeList* FindType(ResMap* m, ResType type) {
  for (TypeList& t : m->types)
    if (t.type == type) return &t;
  return nullptr;
}

// The handle of an entry if the caller has not disposed of it (or taken its
// resource bit away) behind the manager's back.
Handle LiveHandle(Entry* e) {
  Handle h = e->handle;
  if (h == nullptr) return nullptr;
  auto it = S().handles.find(h);
  const bool alive = it != S().handles.end() && it->second == e && IsHandleValid(h) &&
                     (HGetState(h) & kHandleIsResourceMask) != 0;
  if (alive) return h;
  if (it != S().handles.end() && it->second == e) S().handles.erase(it);
  e->handle = nullptr;
  return nullptr;
}

// The entry of a resource handle, or null.
Entry* EntryOf(Handle h) {
  if (h == nullptr) return nullptr;
  auto it = S().handles.find(h);
  if (it == S().handles.end()) return nullptr;
  Entry* e = it->second;
  return LiveHandle(e) == h ? e : nullptr;
}

void Register(Handle h, Entry* e) {
  auto it = S().handles.find(h);
  if (it != S().handles.end() && it->second != e) it->second->handle = nullptr;
  S().handles[h] = e;
  e->handle = h;
}

void Unregister(Entry* e) {
  if (e->handle != nullptr) {
    auto it = S().handles.find(e->handle);
    if (it != S().handles.end() && it->second == e) S().handles.erase(it);
  }
  e->handle = nullptr;
}

struct Bytes {
  const UInt8* data;
  UInt32 size;
};

Bytes DataOf(const Entry* e) {
  if (e->hasPending) return Bytes{e->pending.data(), UInt32(e->pending.size())};
  if (e->hasData) return Bytes{e->res.data, e->res.size};
  return Bytes{nullptr, 0};
}

bool IsCompressed(const Entry* e) {
  if ((e->res.attributes & resCompressed) == 0) return false;
  const Bytes b = DataOf(e);
  if (b.size < 4) return false;
  return bigendian::Get32(b.data) == kCompressedSignature;
}

// Loads an entry's bytes into its (empty or existing) handle.
OSErr Load(Entry* e, Handle h) {
  if (IsCompressed(e)) return CantDecompress;
  const Bytes b = DataOf(e);
  SetHandleSize(h, Size(b.size));
  if (MemError() != noErr || (b.size > 0 && *h == nullptr)) return memFullErr;
  if (b.size > 0) std::memcpy(*h, b.data, b.size);
  if (e->res.attributes & resLocked) HLock(h);
  return noErr;
}

// The handle of a resource, made (and loaded when loading is on) the first
// time it is asked for.  Sets ResError.
Handle Fetch(Entry* e) {
  Handle h = LiveHandle(e);
  if (h != nullptr) {
    if (*h == nullptr && S().resLoad && e->hasData) {
      const OSErr err = Load(e, h);
      if (err != noErr) return SetErr(err), nullptr;
    }
    SetErr(noErr);
    return h;
  }
  if (S().resLoad) {
    if (IsCompressed(e)) return SetErr(CantDecompress), nullptr;
    h = NewHandle(0);
    if (h == nullptr) return SetErr(memFullErr), nullptr;
    const OSErr err = Load(e, h);
    if (err != noErr) {
      DisposeHandle(h);
      return SetErr(err), nullptr;
    }
  } else {
    h = NewEmptyHandle();
    if (h == nullptr) return SetErr(memFullErr), nullptr;
  }
  HSetRBit(h);
  if (e->res.attributes & resPurgeable) HPurge(h);
  Register(h, e);
  SetErr(noErr);
  return h;
}

Entry* FindByID(ResMap* m, ResType type, ResID id) {
  TypeList* t = FindType(m, type);
  if (t == nullptr) return nullptr;
  for (auto& e : t->entries)
    if (e->res.id == id) return e.get();
  return nullptr;
}

bool SameName(const std::string& a, ConstStr255Param b) {
  if (a.size() != b[0]) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = UInt8(a[i]), y = b[i + 1];
    if (x >= 'a' && x <= 'z') x = UInt8(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = UInt8(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

Entry* FindByName(ResMap* m, ResType type, ConstStr255Param name) {
  TypeList* t = FindType(m, type);
  if (t == nullptr) return nullptr;
  for (auto& e : t->entries)
    if (e->res.hasName && SameName(e->res.name, name)) return e.get();
  return nullptr;
}

// Whether the file holds the resource's latest bytes, or can be given them.
bool MayLetGo(const Entry* e) { return (e->res.attributes & resChanged) == 0 && e->hasData; }

// Takes the bytes of every changed (or new) resource that is loaded into
// the map, as WriteResource does.
void TakeChangedData(Entry* e) {
  if ((e->res.attributes & resChanged) == 0 && e->hasData) return;
  Handle h = LiveHandle(e);
  if (h == nullptr || *h == nullptr) return;
  const Size size = GetHandleSize(h);
  e->pending.assign(reinterpret_cast<const UInt8*>(*h), reinterpret_cast<const UInt8*>(*h) + size);
  e->hasPending = true;
  e->hasData = true;
  e->res.attributes = UInt8(e->res.attributes & ~resChanged);
  e->map->dirty = true;
}

// Writes a map's file when it changed.  On failure the map stays as it was.
OSErr WriteMap(ResMap* m) {
  for (TypeList& t : m->types)
    for (auto& e : t.entries) TakeChangedData(e.get());
  if (m->memoryOnly) {
    m->dirty = false;
    return noErr;
  }
  if (!m->dirty || !m->writable) return noErr;

  resfmt::Image image = m->layout;
  std::vector<Entry*> order;
  for (TypeList& t : m->types) {
    if (t.entries.empty()) continue;
    resfmt::Type type;
    type.type = t.type;
    for (auto& e : t.entries) {
      resfmt::Resource r = e->res;
      const Bytes b = DataOf(e.get());
      r.data = b.data;
      r.size = b.size;
      type.resources.push_back(std::move(r));
      order.push_back(e.get());
    }
    image.types.push_back(std::move(type));
  }
  std::vector<UInt8> bytes;
  OSErr err = resfmt::Serialize(image, &bytes);
  if (err != noErr) return err;

  err = SetFPos(m->refNum, fsFromStart, 0);
  SInt32 count = SInt32(bytes.size());
  if (err == noErr) err = FSWrite(m->refNum, &count, bytes.data());
  if (err == noErr && size_t(count) != bytes.size()) err = ioErr;
  if (err == noErr) err = SetEOF(m->refNum, SInt32(bytes.size()));
  if (err != noErr) return err;

  size_t i = 0;
  for (const resfmt::Type& t : image.types) {
    for (const resfmt::Resource& r : t.resources) {
      Entry* e = order[i++];
      e->res.data = bytes.data() + r.writtenOffset;
      e->res.size = r.size;
      e->hasData = true;
      e->hasPending = false;
      std::vector<UInt8>().swap(e->pending);
    }
  }
  m->fileBytes.swap(bytes);
  m->dirty = false;
  return noErr;
}

// The length of a file's resource fork, or the File Manager's refusal.
OSErr ResourceForkLength(const FSSpec* spec, SInt32* length) {
  *length = 0;
  SInt16 probe = 0;
  OSErr err = FSpOpenRF(spec, fsRdPerm, &probe);
  if (err != noErr) return err;
  err = GetEOF(probe, length);
  FSClose(probe);
  return err;
}

// Opens an existing file as a resource file: its data fork, or (wanting the
// resource fork) the resource fork when it holds anything and otherwise the
// data fork, where this system's own resource files keep their map.
OSErr OpenSpec(const FSSpec* spec, SInt8 permission, bool resourceFork, ResFileRefNum* out) {
  *out = kResFileNotOpened;
  if (spec == nullptr) return paramErr;
  std::string path;
  OSErr err = tbfiles::SpecToPath(*spec, &path);
  if (err != noErr) return err;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return tbfiles::ErrnoToOSErr(errno);
  bool useResourceFork = false;
  if (resourceFork && !S_ISDIR(st.st_mode)) {
    SInt32 length = 0;
    err = ResourceForkLength(spec, &length);
    if (err != noErr) return err;
    useResourceFork = length > 0;
  }
  if (!S_ISDIR(st.st_mode)) {
    for (auto& m : S().chain) {
      if (!m->memoryOnly && m->dev == st.st_dev && m->ino == st.st_ino && m->resourceFork == useResourceFork) {
        *out = m->refNum;
        return noErr;
      }
    }
  }

  SInt16 ref;
  err = useResourceFork ? FSpOpenRF(spec, permission, &ref) : FSpOpenDF(spec, permission, &ref);
  if (err != noErr) return err;
  auto fail = [ref](OSErr e) {
    FSClose(ref);
    return e;
  };
  FCBPBRec pb;
  std::memset(&pb, 0, sizeof pb);
  pb.ioRefNum = ref;
  pb.ioFCBIndx = 0;
  err = PBGetFCBInfoSync(&pb);
  if (err != noErr) return fail(err);
  const bool canWrite = (pb.ioFCBFlags & kioFCBWriteMask) != 0;

  SInt32 eof = 0;
  err = GetEOF(ref, &eof);
  if (err != noErr) return fail(err);
  if (eof > kMaxResourceFileSize) return fail(mapReadErr);
  std::vector<UInt8> bytes(static_cast<size_t>(eof));
  err = SetFPos(ref, fsFromStart, 0);
  SInt32 count = eof;
  if (err == noErr && count > 0) err = FSRead(ref, &count, bytes.data());
  if (err != noErr) return fail(err);
  if (count != eof) return fail(eofErr);

  resfmt::Image image;
  err = resfmt::Parse(bytes.data(), bytes.size(), &image);
  if (err != noErr) return fail(err);

  auto m = std::make_unique<ResMap>();
  m->refNum = ref;
  m->dev = st.st_dev;
  m->ino = st.st_ino;
  m->resourceFork = useResourceFork;
  m->writable = canWrite && (image.fileAttributes & mapReadOnly) == 0;
  // The resources point into the buffer, which moving keeps in place.
  m->fileBytes = std::move(bytes);
  std::vector<resfmt::Type> types = std::move(image.types);
  image.types.clear();
  m->layout = std::move(image);
  for (resfmt::Type& t : types) {
    TypeList list;
    list.type = t.type;
    for (resfmt::Resource& r : t.resources) {
      auto e = std::make_unique<Entry>();
      e->map = m.get();
      e->type = t.type;
      e->res = std::move(r);
      e->res.attributes = UInt8(e->res.attributes & ~resChanged);
      list.entries.push_back(std::move(e));
    }
    m->types.push_back(std::move(list));
  }
  ResMap* map = m.get();
  S().chain.insert(S().chain.begin(), std::move(m));
  S().current = map;
  if (S().resLoad) {
    for (TypeList& t : map->types)
      for (auto& e : t.entries)
        if (e->res.attributes & resPreload) Fetch(e.get());
  }
  *out = ref;
  return noErr;
}

// Checks a fork name: empty (the data fork) or the resource fork's; tells
// which.
OSErr CheckForkName(UniCharCount length, const UniChar* name, bool* resourceFork = nullptr) {
  if (resourceFork != nullptr) *resourceFork = length != 0;
  if (length == 0) return noErr;
  if (name == nullptr) return paramErr;
  static const char kResourceFork[] = "RESOURCE_FORK";
  if (length != sizeof kResourceFork - 1) return kForkNotFoundErr;
  for (UniCharCount i = 0; i < length; ++i)
    if (name[i] != UniChar(UInt8(kResourceFork[i]))) return kForkNotFoundErr;
  return noErr;
}

// Whether the data fork of an existing file holds a resource file.
bool DataForkIsResourceFile(const FSSpec& spec) {
  SInt16 ref = 0;
  if (FSpOpenDF(&spec, fsRdPerm, &ref) != noErr) return false;
  bool is = false;
  SInt32 eof = 0;
  UInt8 header[resfmt::kHeaderSize];
  SInt32 count = SInt32(sizeof header);
  // The header's offsets and lengths must fit the file before the whole
  // file is read and parsed.
  if (GetEOF(ref, &eof) == noErr && eof >= SInt32(sizeof header) && eof <= kMaxResourceFileSize &&
      FSRead(ref, &count, header) == noErr) {
    const UInt64 dataOffset = bigendian::Get32(header), mapOffset = bigendian::Get32(header + 4);
    const UInt64 dataLength = bigendian::Get32(header + 8), mapLength = bigendian::Get32(header + 12);
    if (dataOffset >= resfmt::kHeaderSize && dataOffset + dataLength <= UInt64(eof) &&
        mapOffset + mapLength <= UInt64(eof) && mapLength >= resfmt::kMapHeaderSize) {
      std::vector<UInt8> bytes(static_cast<size_t>(eof));
      count = eof;
      resfmt::Image image;
      is = SetFPos(ref, fsFromStart, 0) == noErr && FSRead(ref, &count, bytes.data()) == noErr &&
           resfmt::Parse(bytes.data(), bytes.size(), &image) == noErr;
    }
  }
  FSClose(ref);
  return is;
}

// Gives a file an empty resource file.  A missing file is made with it in
// its data fork, as this system's resource files have it.  An existing file
// gets it in its resource fork, its data (if any) left alone; one that has
// a resource file already, in either fork, answers dupFNErr.  With
// `resourceFork` off the data fork is meant: only a missing or empty file
// gets the map there.  A file's contents are never overwritten.
OSErr CreateAt(const FSSpec& spec, OSType creator, OSType fileType, bool resourceFork) {
  std::string path;
  OSErr err = tbfiles::SpecToPath(spec, &path);
  if (err != noErr) return err;
  struct stat st;
  bool created = false;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return notAFileErr;
    if (resourceFork) {
      SInt32 length = 0;
      err = ResourceForkLength(&spec, &length);
      if (err != noErr) return err;
      if (length > 0) return dupFNErr;
      if (st.st_size > 0 && DataForkIsResourceFile(spec)) return dupFNErr;
      SInt16 ref;
      err = FSpOpenRF(&spec, fsRdWrPerm, &ref);
      if (err != noErr) return err;
      const std::vector<UInt8> bytes = resfmt::EmptyFile();
      SInt32 count = SInt32(bytes.size());
      err = FSWrite(ref, &count, bytes.data());
      if (err == noErr) err = SetEOF(ref, count);
      const OSErr closeErr = FSClose(ref);
      return err != noErr ? err : closeErr;
    }
    if (st.st_size > 0) {
      return dupFNErr;
    }
  } else if (errno == ENOENT) {
    err = FSpCreate(&spec, creator, fileType, smSystemScript);
    if (err != noErr) return err;
    created = true;
  } else {
    return tbfiles::ErrnoToOSErr(errno);
  }
  SInt16 ref;
  err = FSpOpenDF(&spec, fsRdWrPerm, &ref);
  if (err == noErr) {
    const std::vector<UInt8> bytes = resfmt::EmptyFile();
    SInt32 count = SInt32(bytes.size());
    err = FSWrite(ref, &count, bytes.data());
    if (err == noErr) err = SetEOF(ref, count);
    const OSErr closeErr = FSClose(ref);
    if (err == noErr) err = closeErr;
  }
  if (err != noErr && created) FSpDelete(&spec);
  return err;
}

}  // namespace

// ---------------------------------------------------------------------------
// The chain.

ResFileRefNum CurResFile() {
  SetErr(noErr);
  return S().current->refNum;
}

void UseResFile(ResFileRefNum refNum) {
  ResMap* m = MapByRef(refNum);
  if (m == nullptr) return SetErr(resFNotFound);
  S().current = m;
  SetErr(noErr);
}

ResFileRefNum HomeResFile(Handle theResource) {
  Entry* e = EntryOf(theResource);
  if (e == nullptr) return SetErr(resNotFound), kResFileNotOpened;
  SetErr(noErr);
  return e->map->refNum;
}

void SetResLoad(Boolean load) { S().resLoad = load != 0; }

// ---------------------------------------------------------------------------
// Opening, creating, writing, closing.

OSErr FSOpenResourceFile(const FSRef* ref, UniCharCount forkNameLength, const UniChar* forkName,
                         SInt8 permissions, ResFileRefNum* refNum) {
  if (refNum != nullptr) *refNum = kResFileNotOpened;
  bool resourceFork = false;
  OSErr err =
      (ref == nullptr || refNum == nullptr) ? paramErr : CheckForkName(forkNameLength, forkName, &resourceFork);
  FSSpec spec;
  if (err == noErr) err = FSGetCatalogInfo(ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr);
  if (err == noErr) err = OpenSpec(&spec, permissions, resourceFork, refNum);
  SetErr(err);
  return err;
}

ResFileRefNum FSpOpenResFile(const FSSpec* spec, SInt8 permission) {
  ResFileRefNum ref;
  const OSErr err = OpenSpec(spec, permission, true, &ref);
  SetErr(err);
  return err == noErr ? ref : kResFileNotOpened;
}

ResFileRefNum HOpenResFile(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName,
                           SInt8 permission) {
  FSSpec spec;
  OSErr err = FSMakeFSSpec(vRefNum, dirID, fileName, &spec);
  ResFileRefNum ref = kResFileNotOpened;
  if (err == noErr) err = OpenSpec(&spec, permission, true, &ref);
  SetErr(err);
  return err == noErr ? ref : kResFileNotOpened;
}

OSErr FSCreateResourceFile(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name,
                           FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo,
                           UniCharCount forkNameLength, const UniChar* forkName, FSRef* newRef,
                           FSSpec* newSpec) {
  OSErr err = noErr;
  bool resourceFork = false;
  if (parentRef == nullptr || (nameLength > 0 && name == nullptr)) err = paramErr;
  if (err == noErr) err = CheckForkName(forkNameLength, forkName, &resourceFork);
  FSCatalogInfo parent;
  if (err == noErr)
    err = FSGetCatalogInfo(parentRef, kFSCatInfoVolume | kFSCatInfoNodeID, &parent, nullptr,
                           nullptr, nullptr);
  std::string macName;
  if (err == noErr) {
    std::string utf8;
    const std::u16string units(name, name + (nameLength > 255 ? 0 : nameLength));
    if (nameLength == 0 || nameLength > 255 || !macroman::UTF16ToUTF8(units, &utf8) ||
        !macroman::FromUTF8(utf8, &macName) || macName.empty() || macName.size() > 255)
      err = bdNamErr;
  }
  FSSpec spec;
  if (err == noErr) {
    Str255 pname;
    pname[0] = UInt8(macName.size());
    std::memcpy(pname + 1, macName.data(), macName.size());
    err = FSMakeFSSpec(parent.volume, SInt32(parent.nodeID), pname, &spec);
    if (err == fnfErr) err = noErr;
  }
  if (err == noErr) {
    OSType creator = kUnknownType, fileType = kUnknownType;
    if ((whichInfo & kFSCatInfoFinderInfo) != 0 && catalogInfo != nullptr) {
      FInfo info;
      std::memcpy(&info, catalogInfo->finderInfo, sizeof info);
      creator = info.fdCreator;
      fileType = info.fdType;
    }
    err = CreateAt(spec, creator, fileType, resourceFork);
  }
  if (err == noErr && newSpec != nullptr) *newSpec = spec;
  if (err == noErr && newRef != nullptr) err = FSpMakeFSRef(&spec, newRef);
  SetErr(err);
  return err;
}

void FSpCreateResFile(const FSSpec* spec, OSType creator, OSType fileType, ScriptCode /*scriptTag*/) {
  SetErr(spec == nullptr ? paramErr : CreateAt(*spec, creator, fileType, true));
}

void HCreateResFile(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName) {
  FSSpec spec;
  OSErr err = FSMakeFSSpec(vRefNum, dirID, fileName, &spec);
  if (err == noErr || err == fnfErr) err = CreateAt(spec, kUnknownType, kUnknownType, true);
  SetErr(err);
}

void UpdateResFile(ResFileRefNum refNum) {
  ResMap* m = MapByRef(refNum);
  if (m == nullptr) return SetErr(resFNotFound);
  SetErr(WriteMap(m));
}

void CloseResFile(ResFileRefNum refNum) {
  if (refNum == kSystemResFile) return SetErr(noErr);
  ResMap* m = MapByRef(refNum);
  if (m == nullptr) return SetErr(resFNotFound);
  // The file is closed even when writing fails; the failure is reported.
  OSErr err = WriteMap(m);
  for (TypeList& t : m->types) {
    for (auto& e : t.entries) {
      Handle h = LiveHandle(e.get());
      Unregister(e.get());
      if (h != nullptr) {
        HClrRBit(h);
        DisposeHandle(h);
      }
    }
  }
  const OSErr closeErr = FSClose(m->refNum);
  if (err == noErr) err = closeErr;
  auto& chain = S().chain;
  auto it = std::find_if(chain.begin(), chain.end(), [m](const auto& p) { return p.get() == m; });
  const bool wasCurrent = S().current == m;
  chain.erase(it);
  if (wasCurrent) S().current = chain.front().get();
  SetErr(err);
}

// ---------------------------------------------------------------------------
// Types and resources by index.

ResourceCount Count1Types() {
  SetErr(noErr);
  return ResourceCount(S().current->types.size());
}

void Get1IndType(ResType* theType, ResourceIndex index) {
  if (theType == nullptr) return SetErr(paramErr);
  const auto& types = S().current->types;
  if (index < 1 || size_t(index) > types.size()) {
    *theType = 0;
    return SetErr(resNotFound);
  }
  *theType = types[size_t(index) - 1].type;
  SetErr(noErr);
}

namespace {
std::vector<ResType> ChainTypes() {
  std::vector<ResType> types;
  for (ResMap* m : SearchedMaps())
    for (const TypeList& t : m->types)
      if (std::find(types.begin(), types.end(), t.type) == types.end()) types.push_back(t.type);
  return types;
}
}  // namespace

ResourceCount CountTypes() {
  SetErr(noErr);
  return ResourceCount(ChainTypes().size());
}

void GetIndType(ResType* theType, ResourceIndex index) {
  if (theType == nullptr) return SetErr(paramErr);
  const std::vector<ResType> types = ChainTypes();
  if (index < 1 || size_t(index) > types.size()) {
    *theType = 0;
    return SetErr(resNotFound);
  }
  *theType = types[size_t(index) - 1];
  SetErr(noErr);
}

ResourceCount Count1Resources(ResType theType) {
  SetErr(noErr);
  TypeList* t = FindType(S().current, theType);
  return t == nullptr ? 0 : ResourceCount(t->entries.size());
}

ResourceCount CountResources(ResType theType) {
  SetErr(noErr);
  SInt32 n = 0;
  for (ResMap* m : SearchedMaps())
    if (TypeList* t = FindType(m, theType)) n += SInt32(t->entries.size());
  return ResourceCount(std::min<SInt32>(n, 32767));
}

Handle Get1IndResource(ResType theType, ResourceIndex index) {
  TypeList* t = FindType(S().current, theType);
  if (t == nullptr || index < 1 || size_t(index) > t->entries.size())
    return SetErr(resNotFound), nullptr;
  return Fetch(t->entries[size_t(index) - 1].get());
}

Handle GetIndResource(ResType theType, ResourceIndex index) {
  if (index < 1) return SetErr(resNotFound), nullptr;
  size_t left = size_t(index);
  for (ResMap* m : SearchedMaps()) {
    TypeList* t = FindType(m, theType);
    if (t == nullptr) continue;
    if (left <= t->entries.size()) return Fetch(t->entries[left - 1].get());
    left -= t->entries.size();
  }
  return SetErr(resNotFound), nullptr;
}

// ---------------------------------------------------------------------------
// Resources by id and name.

Handle Get1Resource(ResType theType, ResID theID) {
  Entry* e = FindByID(S().current, theType, theID);
  if (e == nullptr) return SetErr(resNotFound), nullptr;
  return Fetch(e);
}

Handle GetResource(ResType theType, ResID theID) {
  for (ResMap* m : SearchedMaps())
    if (Entry* e = FindByID(m, theType, theID)) return Fetch(e);
  return SetErr(resNotFound), nullptr;
}

Handle Get1NamedResource(ResType theType, ConstStr255Param name) {
  if (name == nullptr) return SetErr(paramErr), nullptr;
  Entry* e = FindByName(S().current, theType, name);
  if (e == nullptr) return SetErr(resNotFound), nullptr;
  return Fetch(e);
}

Handle GetNamedResource(ResType theType, ConstStr255Param name) {
  if (name == nullptr) return SetErr(paramErr), nullptr;
  for (ResMap* m : SearchedMaps())
    if (Entry* e = FindByName(m, theType, name)) return Fetch(e);
  return SetErr(resNotFound), nullptr;
}

void LoadResource(Handle theResource) {
  Entry* e = EntryOf(theResource);
  if (e == nullptr) return SetErr(resNotFound);
  if (*theResource == nullptr && e->hasData) return SetErr(Load(e, theResource));
  SetErr(noErr);
}

// ---------------------------------------------------------------------------
// Information.

void GetResInfo(Handle theResource, ResID* theID, ResType* theType, Str255 name) {
  Entry* e = EntryOf(theResource);
  if (e == nullptr) return SetErr(resNotFound);
  if (theID != nullptr) *theID = e->res.id;
  if (theType != nullptr) *theType = e->type;
  if (name != nullptr) {
    const std::string& n = e->res.hasName ? e->res.name : std::string();
    name[0] = UInt8(n.size());
    std::memcpy(name + 1, n.data(), n.size());
  }
  SetErr(noErr);
}

void SetResInfo(Handle theResource, ResID theID, ConstStr255Param name) {
  Entry* e = EntryOf(theResource);
  if (e == nullptr) return SetErr(resNotFound);
  if (!e->map->writable) return SetErr(wrPermErr);
  if (e->res.attributes & resProtected) return SetErr(resAttrErr);
  e->res.id = theID;
  if (name != nullptr) {
    if (name[0] == 0) {
      e->res.hasName = false;
      e->res.name.clear();
    } else {
      if (!e->res.hasName) e->res.nameOrder = e->map->nextOrder++;
      e->res.hasName = true;
      e->res.name.assign(reinterpret_cast<const char*>(name + 1), name[0]);
    }
  }
  e->map->dirty = true;
  SetErr(noErr);
}

ResAttributes GetResAttrs(Handle theResource) {
  Entry* e = EntryOf(theResource);
  if (e == nullptr) return SetErr(resNotFound), 0;
  SetErr(noErr);
  return ResAttributes(e->res.attributes);
}

void SetResAttrs(Handle theResource, ResAttributes attrs) {
  Entry* e = EntryOf(theResource);
  if (e == nullptr) return SetErr(resNotFound);
  if (!e->map->writable) return SetErr(wrPermErr);
  e->res.attributes = UInt8(attrs);
  if (attrs & resChanged) HNoPurge(theResource);
  e->map->dirty = true;
  SetErr(noErr);
}

SInt32 GetResourceSizeOnDisk(Handle theResource) {
  Entry* e = EntryOf(theResource);
  if (e == nullptr) return SetErr(resNotFound), -1;
  SetErr(noErr);
  if (e->hasData) return SInt32(DataOf(e).size);
  return GetHandleSize(theResource);
}

SInt32 GetMaxResourceSize(Handle theResource) {
  Entry* e = EntryOf(theResource);
  if (e == nullptr) return SetErr(resNotFound), -1;
  SetErr(noErr);
  if (*theResource != nullptr || !e->hasData) return GetHandleSize(theResource);
  return SInt32(DataOf(e).size);
}

// ---------------------------------------------------------------------------
// Releasing and changing.

void ReleaseResource(Handle theResource) {
  Entry* e = EntryOf(theResource);
  if (e == nullptr) return SetErr(resNotFound);
  if (!MayLetGo(e)) return SetErr(resAttrErr);
  Unregister(e);
  HClrRBit(theResource);
  DisposeHandle(theResource);
  SetErr(noErr);
}

void DetachResource(Handle theResource) {
  Entry* e = EntryOf(theResource);
  if (e == nullptr) return SetErr(resNotFound);
  if (!MayLetGo(e)) return SetErr(resAttrErr);
  Unregister(e);
  HClrRBit(theResource);
  SetErr(noErr);
}

void AddResource(Handle theData, ResType theType, ResID theID, ConstStr255Param name) {
  if (theData == nullptr || !IsHandleValid(theData) || EntryOf(theData) != nullptr)
    return SetErr(addResFailed);
  ResMap* m = S().current;
  if (!m->writable) return SetErr(wrPermErr);
  auto e = std::make_unique<Entry>();
  e->map = m;
  e->type = theType;
  e->res.id = theID;
  e->res.attributes = resChanged;
  if (name != nullptr && name[0] > 0) {
    e->res.hasName = true;
    e->res.name.assign(reinterpret_cast<const char*>(name + 1), name[0]);
  }
  e->res.nameOrder = m->nextOrder++;
  e->res.dataOrder = m->nextOrder++;
  e->hasData = false;
  TypeList* t = FindType(m, theType);
  if (t == nullptr) {
    m->types.push_back(TypeList{theType, {}});
    t = &m->types.back();
  }
  HSetRBit(theData);
  HNoPurge(theData);
  Register(theData, e.get());
  t->entries.push_back(std::move(e));
  m->dirty = true;
  SetErr(noErr);
}

void ChangedResource(Handle theResource) {
  Entry* e = EntryOf(theResource);
  if (e == nullptr) return SetErr(resNotFound);
  if (!e->map->writable) return SetErr(wrPermErr);
  if (e->res.attributes & resProtected) return SetErr(resAttrErr);
  e->res.attributes |= resChanged;
  HNoPurge(theResource);
  e->map->dirty = true;
  SetErr(noErr);
}

void WriteResource(Handle theResource) {
  Entry* e = EntryOf(theResource);
  if (e == nullptr) return SetErr(resNotFound);
  if (!MayLetGo(e) && !e->map->writable) return SetErr(wrPermErr);
  TakeChangedData(e);
  SetErr(noErr);
}

void RemoveResource(Handle theResource) {
  Entry* e = EntryOf(theResource);
  if (e == nullptr) return SetErr(resNotFound);
  ResMap* m = e->map;
  if (!m->writable) return SetErr(wrPermErr);
  if (e->res.attributes & resProtected) return SetErr(rmvResFailed);
  Unregister(e);
  HClrRBit(theResource);
  for (auto t = m->types.begin(); t != m->types.end(); ++t) {
    auto it = std::find_if(t->entries.begin(), t->entries.end(),
                           [e](const auto& p) { return p.get() == e; });
    if (it == t->entries.end()) continue;
    t->entries.erase(it);
    if (t->entries.empty()) m->types.erase(t);
    break;
  }
  m->dirty = true;
  SetErr(noErr);
}

ResID Unique1ID(ResType theType) {
  std::vector<bool> used(65536, false);
  if (TypeList* t = FindType(S().current, theType))
    for (auto& e : t->entries) used[UInt16(e->res.id)] = true;
  State& s = S();
  for (SInt32 tries = 128; tries <= 32767; ++tries) {
    const SInt32 candidate = s.nextUnique;
    s.nextUnique = s.nextUnique >= 32767 ? 128 : s.nextUnique + 1;
    if (!used[UInt16(candidate)]) {
      SetErr(noErr);
      return ResID(candidate);
    }
  }
  SetErr(addResFailed);
  return 0;
}

OSErr ResError() { return S().err; }

void GetIndString(Str255 theString, SInt16 strListID, SInt16 index) {
  if (theString == nullptr) return;
  theString[0] = 0;
  const bool load = S().resLoad;
  S().resLoad = true;
  Handle h = GetResource(kStringListType, strListID);
  S().resLoad = load;
  if (h == nullptr || *h == nullptr) return;
  const UInt8* p = reinterpret_cast<const UInt8*>(*h);
  const Size size = GetHandleSize(h);
  if (size < 2 || index < 1) return;
  const SInt32 count = bigendian::GetS16(p);
  if (index > count) return;
  Size at = 2;
  for (SInt16 i = 1; i <= index; ++i) {
    if (at >= size) return;
    const UInt8 length = p[at];
    if (at + 1 + length > size) return;
    if (i == index) {
      theString[0] = length;
      std::memcpy(theString + 1, p + at + 1, length);
      return;
    }
    at += 1 + length;
  }
}
