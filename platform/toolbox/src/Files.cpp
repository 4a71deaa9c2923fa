// File Manager stand-in over POSIX files: volumes, directory ids, colon
// paths, Finder information in extended attributes, open data forks with
// their own marks, resource forks in AppleDouble companions, and the
// catalog, volume and open-file queries.

#include "toolbox/Files.h"
#include "toolbox/testing_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "FilesInternal.h"
#include "toolbox/AppleDouble.h"
#include "toolbox/ByteOrder.h"
#include "toolbox/MacRoman.h"

// The two views of a catalog block must agree on where ids and dates are.
static_assert(offsetof(HFileInfo, ioDirID) == offsetof(DirInfo, ioDrDirID));
static_assert(offsetof(HFileInfo, ioFlCrDat) == offsetof(DirInfo, ioDrCrDat));
static_assert(offsetof(HFileInfo, ioFlMdDat) == offsetof(DirInfo, ioDrMdDat));
static_assert(offsetof(HFileInfo, ioFlParID) == offsetof(DirInfo, ioDrParID));
static_assert(offsetof(HFileInfo, ioFlAttrib) == offsetof(DirInfo, ioFlAttrib));
static_assert(offsetof(HFileInfo, ioFDirIndex) == offsetof(DirInfo, ioFDirIndex));
static_assert(sizeof(FInfo) == 16 && sizeof(DInfo) == 16 && sizeof(FXInfo) == 16 &&
              sizeof(DXInfo) == 16);
static_assert(sizeof(FSSpec) == 70 || sizeof(FSSpec) == 72, "FSSpec holds 70 bytes of data");

namespace {

constexpr SInt16 kMainVolumeRefNum = -100;
constexpr const char* kDefaultVolumeName = "Macintosh HD";
constexpr size_t kMaxNameLength = 31;      // names this File Manager makes
constexpr size_t kMaxKnownNameLength = 63; // names of existing items it accepts
constexpr SInt32 kFirstAssignedID = 16;
constexpr UInt32 kMacEpochOffset = 2082844800u;  // seconds from 1904 to 1970
constexpr UInt32 kRefMagic = 'TBfr';

const char* const kTypeAttr = "user.finder.type";
const char* const kCreatorAttr = "user.finder.creator";
const char* const kFlagsAttr = "user.finder.flags";

struct Volume {
  SInt16 vRefNum;
  std::string name;  // Mac Roman
  std::string root;  // POSIX directory, no trailing slash except "/"
  bool locked;
};

struct OpenFork {
  int fd;
  std::string path;
  SInt16 vRefNum;
  SInt32 parID;
  std::string macName;
  bool canWrite;
  bool shared;
  SInt64 mark;
  dev_t dev;
  ino_t ino;
  SInt32 fileID;
  // A resource fork (HOpenRF), kept in the file's AppleDouble companion.
  // dev and ino name the file itself, so that the fork counts as the
  // file's.  fd reads the companion, or /dev/null while the file has no
  // companion with a resource fork; the fork's data begin at forkBase and
  // its length is the companion's table field at forkLengthField (-1: no
  // companion yet, the fork is empty and a write makes one).
  bool resourceFork = false;
  SInt64 forkBase = 0;
  SInt64 forkLengthField = -1;
  // A data fork: the file's length as this process last learnt it, shared
  // by every open data path of the file (so a write through one is seen by
  // the others) and kept by every write and SetEOF made through them.
  // Positioning consults it and asks the kernel again only for a position
  // beyond it or counted from the end; the lengths reported (GetEOF and the
  // others) always come from the kernel and refresh it.
  std::shared_ptr<SInt64> knownLength;
};

struct State {
  std::vector<Volume> volumes;
  std::string folderRoot;  // empty: the default
  SInt16 nextVolumeRef = kMainVolumeRefNum - 1;

  // Catalog node ids (folders and files) of the items met so far.
  std::unordered_map<SInt32, std::string> idPath;
  std::map<std::pair<dev_t, ino_t>, SInt32> inodeID;
  SInt32 nextID = kFirstAssignedID;

  // Paths that FSRefs name, by index.
  std::vector<std::string> refPaths;
  std::unordered_map<std::string, UInt32> refIndex;

  std::map<SInt16, OpenFork> forks;
  SInt16 nextRefNum = 1;

  State() { ResetVolumes(); }
  void ResetVolumes() {
    volumes.clear();
    volumes.push_back({kMainVolumeRefNum, kDefaultVolumeName, "/", false});
    nextVolumeRef = kMainVolumeRefNum - 1;
    folderRoot.clear();
  }
};

State& S() {
  static State state;
  return state;
}

// ---------------------------------------------------------------------------
// Small helpers.

std::string PascalToString(ConstStr255Param p) {
  if (p == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

void StringToPascal(const std::string& s, StringPtr out, size_t capacity) {
  const size_t n = std::min(s.size(), capacity);
  out[0] = static_cast<unsigned char>(n);
  std::memcpy(out + 1, s.data(), n);
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

std::string ParentPath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsWithin(const std::string& path, const std::string& root) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

// Canonical form of a directory given by a test or the environment.
std::string CanonicalDir(const std::string& dir) {
  char* real = realpath(dir.c_str(), nullptr);
  std::string out = real != nullptr ? std::string(real) : dir;
  std::free(real);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Seconds since 1904 from a POSIX time, in local time (the classic calls)
// or in UTC (the catalog interface), clamped to what 32 bits hold.
UInt32 MacSeconds(SInt64 unixSeconds, bool local) {
  SInt64 s = unixSeconds + SInt64(kMacEpochOffset);
  if (local) {
    time_t t = static_cast<time_t>(unixSeconds);
    struct tm tmv;
    if (localtime_r(&t, &tmv) != nullptr) s += tmv.tm_gmtoff;
  }
  if (s < 0) return 0;
  if (s > SInt64(UINT32_MAX)) return UINT32_MAX;
  return static_cast<UInt32>(s);
}

UTCDateTime MacUTCDate(SInt64 unixSeconds) {
  SInt64 s = unixSeconds + SInt64(kMacEpochOffset);
  if (s < 0) s = 0;
  UTCDateTime d;
  d.highSeconds = static_cast<UInt16>((UInt64(s) >> 32) & 0xFFFF);
  d.lowSeconds = static_cast<UInt32>(UInt64(s) & 0xFFFFFFFFu);
  d.fraction = 0;
  return d;
}

SInt32 Clamp32(SInt64 v) {
  return v > SInt64(INT32_MAX) ? INT32_MAX : static_cast<SInt32>(v);
}

// What the stand-in knows of one item on disk.
struct NodeStat {
  struct stat st;
  SInt64 created;  // POSIX seconds (birth time where the file system has one)
  bool isDir() const { return S_ISDIR(st.st_mode); }
  // A locked file is one without write permission for its owner.
  bool locked() const { return !S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) == 0; }
};

int StatNode(const std::string& path, NodeStat* out) {
  struct statx sx;
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
    if (stat(path.c_str(), &out->st) != 0) return errno;
    out->created = (sx.stx_mask & STATX_BTIME) ? SInt64(sx.stx_btime.tv_sec)
                                               : SInt64(out->st.st_mtime);
    return 0;
  }
  if (errno != ENOSYS) return errno;
  if (stat(path.c_str(), &out->st) != 0) return errno;
  out->created = SInt64(out->st.st_mtime);
  return 0;
}

// ---------------------------------------------------------------------------
// Names: Mac Roman in the File Manager, UTF-8 on disk, '/' and ':' swapped.

OSErr MacNameToDisk(const std::string& macName, std::string* disk) {
  if (macName.empty() || macName.size() > kMaxKnownNameLength) return bdNamErr;
  std::string swapped = macName;
  for (char& c : swapped) {
    if (c == '\0' || c == ':') return bdNamErr;
    if (c == '/') c = ':';
  }
  *disk = macroman::ToUTF8(swapped);
  if (*disk == "." || *disk == "..") return bdNamErr;
  return noErr;
}

OSErr DiskNameToMac(const std::string& disk, std::string* macName) {
  std::string mac;
  if (!macroman::FromUTF8(disk, &mac)) return bdNamErr;
  for (char& c : mac) {
    if (c == ':') c = '/';
  }
  if (mac.empty() || mac.size() > kMaxKnownNameLength) return bdNamErr;
  *macName = std::move(mac);
  return noErr;
}

// ---------------------------------------------------------------------------
// Volumes.

Volume* VolumeByRef(SInt16 vRefNum) {
  for (Volume& v : S().volumes) {
    if (v.vRefNum == vRefNum) return &v;
  }
  return nullptr;
}

Volume* VolumeForPath(const std::string& path) {
  Volume* best = nullptr;
  for (Volume& v : S().volumes) {
    if (IsWithin(path, v.root) && (best == nullptr || v.root.size() > best->root.size())) best = &v;
  }
  return best;
}

Volume* VolumeByName(const std::string& macName) {
  for (Volume& v : S().volumes) {
    if (EqualIgnoringCase(v.name, macName)) return &v;
  }
  return nullptr;
}

std::string WorkingDirectory() {
  char* cwd = getcwd(nullptr, 0);
  std::string out = cwd != nullptr ? std::string(cwd) : std::string("/");
  std::free(cwd);
  return out;
}

// The default volume: the one holding the working directory, else the main one.
Volume* DefaultVolume() {
  Volume* v = VolumeForPath(WorkingDirectory());
  return v != nullptr ? v : &S().volumes.front();
}

bool VolumeWritable(const Volume& v) { return !v.locked; }

// ---------------------------------------------------------------------------
// Catalog node ids.

// The id of an existing item of volume v (2 for its root).  Ids follow the
// item (device and inode), so an item moved through this File Manager or
// behind its back keeps its id.
SInt32 NodeID(const Volume& v, const std::string& path, const struct stat& st) {
  if (path == v.root) return fsRtDirID;
  State& s = S();
  const auto key = std::make_pair(st.st_dev, st.st_ino);
  auto it = s.inodeID.find(key);
  if (it != s.inodeID.end()) {
    s.idPath[it->second] = path;
    return it->second;
  }
  const SInt32 id = s.nextID;
  if (s.nextID < INT32_MAX) ++s.nextID;
  s.inodeID[key] = id;
  s.idPath[id] = path;
  return id;
}

// The POSIX path of directory dirID of volume v.
OSErr DirectoryPath(const Volume& v, SInt32 dirID, std::string* path) {
  if (dirID == fsRtDirID) {
    *path = v.root;
    return noErr;
  }
  auto it = S().idPath.find(dirID);
  if (it == S().idPath.end()) return dirNFErr;
  struct stat st;
  if (stat(it->second.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !IsWithin(it->second, v.root))
    return dirNFErr;
  auto key = S().inodeID.find(std::make_pair(st.st_dev, st.st_ino));
  if (key == S().inodeID.end() || key->second != dirID) return dirNFErr;
  *path = it->second;
  return noErr;
}

// Rewrites every remembered path at or below `from` after a rename.
void RewritePaths(const std::string& from, const std::string& to) {
  auto rewrite = [&](std::string& p) {
    if (p == from) {
      p = to;
      return true;
    }
    if (p.size() > from.size() && p.compare(0, from.size(), from) == 0 && p[from.size()] == '/') {
      p = to + p.substr(from.size());
      return true;
    }
    return false;
  };
  State& s = S();
  for (auto& entry : s.idPath) rewrite(entry.second);
  bool refsChanged = false;
  for (std::string& p : s.refPaths) refsChanged |= rewrite(p);
  if (refsChanged) {
    s.refIndex.clear();
    for (UInt32 i = 0; i < s.refPaths.size(); ++i) s.refIndex[s.refPaths[i]] = i;
  }
  for (auto& entry : s.forks) rewrite(entry.second.path);
}

// ---------------------------------------------------------------------------
// Stand-in names.  An existing item whose name on disk the Mac character set
// cannot spell, or whose name is longer than a file specification holds, is
// named in the File Manager by a stand-in, as the system names such items:
// what its name spells in Mac Roman, cut short, then "#", the item's catalog
// id in hexadecimal, then the name's extension ("soleil  #1A.png"), at most
// 31 characters.  The stand-in finds the item again in its folder for as
// long as the id is the item's (the life of the process); on disk the item
// keeps its own name.  A new item is never made under a name the volume
// cannot spell.

// The Mac Roman of the characters of a name on disk that have one, in
// order, with ':' as '/' (as DiskNameToMac turns it).
std::string SpelledInMacRoman(const std::string& disk) {
  std::string out;
  for (size_t i = 0; i < disk.size();) {
    const unsigned char lead = static_cast<unsigned char>(disk[i]);
    size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (i + n > disk.size()) n = 1;
    std::string one;
    if (macroman::FromUTF8(std::string_view(disk).substr(i, n), &one)) out += one;
    i += n;
  }
  for (char& c : out) {
    if (c == ':') c = '/';
  }
  return out;
}

std::string StandInName(const std::string& disk, SInt32 id) {
  std::string stem = disk;
  std::string extension;
  const size_t dot = disk.rfind('.');
  if (dot != std::string::npos && dot > 0 && disk.size() - dot <= 6 &&
      macroman::FromUTF8(std::string_view(disk).substr(dot), &extension) && extension.find(':') == std::string::npos) {
    stem = disk.substr(0, dot);
  } else {
    extension.clear();
  }
  char number[16];
  std::snprintf(number, sizeof number, "#%X", unsigned(id));
  std::string name = SpelledInMacRoman(stem);
  const size_t room = kMaxNameLength - std::strlen(number) - extension.size();
  if (name.size() > room) name.resize(room);
  return name + number + extension;
}

// The Mac name of the existing item at `path` (of volume v): its own name
// where the Mac character set spells it, else its stand-in.
std::string MacNameOf(const Volume& v, const std::string& path, const struct stat& st) {
  std::string mac;
  if (DiskNameToMac(BaseName(path), &mac) == noErr) return mac;
  return StandInName(BaseName(path), NodeID(v, path, st));
}

// The name on disk of the item of `folder` that the stand-in `macName`
// names; false when it names none.
bool StandInItem(const std::string& folder, const std::string& macName, std::string* disk) {
  const size_t hash = macName.rfind('#');
  if (hash == std::string::npos) return false;
  UInt64 id = 0;
  size_t end = hash + 1;
  while (end < macName.size() && end - hash <= 8 && std::isxdigit(static_cast<unsigned char>(macName[end]))) {
    const char c = macName[end++];
    id = id * 16 + UInt64(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  if (end == hash + 1 || id > UInt64(INT32_MAX)) return false;
  State& s = S();
  const auto it = s.idPath.find(SInt32(id));
  if (it == s.idPath.end() || ParentPath(it->second) != folder) return false;
  const std::string path = it->second;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  const auto key = s.inodeID.find(std::make_pair(st.st_dev, st.st_ino));
  if (key == s.inodeID.end() || key->second != SInt32(id)) return false;
  std::string own;
  if (DiskNameToMac(BaseName(path), &own) == noErr) return false;
  if (StandInName(BaseName(path), SInt32(id)) != macName) return false;
  *disk = BaseName(path);
  return true;
}

// The name on disk of the Mac name `macName` in `folder`: the item a
// stand-in names, else the name's own spelling.
OSErr NameOnDisk(const std::string& folder, const std::string& macName, std::string* disk) {
  if (StandInItem(folder, macName, disk)) return noErr;
  return MacNameToDisk(macName, disk);
}

// ---------------------------------------------------------------------------
// Resolving a (volume, folder, name or colon path) to an item.

struct Item {
  Volume* vol = nullptr;
  SInt32 parID = 0;         // folder that holds the item (fsRtParID for a root)
  std::string macName;      // its name (the volume name for a root)
  std::string path;         // POSIX path
  bool exists = false;
  NodeStat node{};
  bool isRoot() const { return parID == fsRtParID; }
};

// Fills item for the existing directory at dirPath of volume vol.
OSErr DirectoryItem(Volume* vol, const std::string& dirPath, Item* item) {
  item->vol = vol;
  item->path = dirPath;
  const int err = StatNode(dirPath, &item->node);
  if (err != 0) return err == ENOENT ? dirNFErr : tbfiles::ErrnoToOSErr(err);
  if (!item->node.isDir()) return dirNFErr;
  item->exists = true;
  if (dirPath == vol->root) {
    item->parID = fsRtParID;
    item->macName = vol->name;
    return noErr;
  }
  const std::string parent = ParentPath(dirPath);
  struct stat pst;
  if (stat(parent.c_str(), &pst) != 0) return dirNFErr;
  item->parID = NodeID(*vol, parent, pst);
  item->macName = MacNameOf(*vol, dirPath, item->node.st);
  return noErr;
}

// Resolves name (a plain name, a partial path from the folder, or a full path
// beginning with a volume name) from volume vRefNum and folder dirID.
// Answers noErr for an existing item, fnfErr (item filled, exists false) when
// only the last name is missing, or the error that stops the walk.
OSErr Resolve(SInt16 vRefNum, SInt32 dirID, const std::string& name, Item* item) {
  *item = Item();
  Volume* vol = nullptr;
  std::string cur;
  std::string rest;
  const size_t firstColon = name.find(':');
  if (firstColon != std::string::npos && firstColon > 0) {
    vol = VolumeByName(name.substr(0, firstColon));
    if (vol == nullptr) return nsvErr;
    cur = vol->root;
    rest = name.substr(firstColon + 1);
  } else {
    vol = vRefNum == 0 ? DefaultVolume() : VolumeByRef(vRefNum);
    if (vol == nullptr) return nsvErr;
    if (dirID == fsRtParID) {
      // The only item in a root's parent is the root itself.
      if (firstColon == std::string::npos && EqualIgnoringCase(name, vol->name))
        return DirectoryItem(vol, vol->root, item);
      return dirNFErr;
    }
    if (dirID == 0) {
      cur = vol->root;
      if (vRefNum == 0) {
        const std::string cwd = WorkingDirectory();
        if (IsWithin(cwd, vol->root)) cur = cwd;
      }
    } else {
      const OSErr err = DirectoryPath(*vol, dirID, &cur);
      if (err != noErr) return err;
    }
    rest = firstColon == 0 ? name.substr(1) : name;
  }
  if (rest.empty()) return DirectoryItem(vol, cur, item);

  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t colon = rest.find(':', start);
    parts.push_back(rest.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i].empty()) {
      // An empty component steps up one folder, never above the root.
      if (cur == vol->root) return dirNFErr;
      cur = ParentPath(cur);
      continue;
    }
    std::string disk;
    OSErr err = NameOnDisk(cur, parts[i], &disk);
    if (err != noErr) return err;
    cur = JoinPath(cur, disk);
    struct stat st;
    if (stat(cur.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dirNFErr;
  }
  const std::string& last = parts.back();
  if (last.empty()) return DirectoryItem(vol, cur, item);

  std::string disk;
  OSErr err = NameOnDisk(cur, last, &disk);
  if (err != noErr) return err;
  struct stat parentStat;
  if (stat(cur.c_str(), &parentStat) != 0 || !S_ISDIR(parentStat.st_mode)) return dirNFErr;
  item->vol = vol;
  item->parID = NodeID(*vol, cur, parentStat);
  item->macName = last;
  item->path = JoinPath(cur, disk);
  const int serr = StatNode(item->path, &item->node);
  if (serr == 0) {
    item->exists = true;
    return noErr;
  }
  return serr == ENOENT ? fnfErr : tbfiles::ErrnoToOSErr(serr);
}

// Resolves the item an FSSpec names.  An FSSpec's name is one
// name, never a path.
OSErr ResolveSpec(const FSSpec* spec, Item* item) {
  if (spec == nullptr) return paramErr;
  if (spec->name[0] > kMaxKnownNameLength) return bdNamErr;
  const std::string name = PascalToString(spec->name);
  if (name.find(':') != std::string::npos) return bdNamErr;
  if (spec->vRefNum != 0 && VolumeByRef(spec->vRefNum) == nullptr) return nsvErr;
  return Resolve(spec->vRefNum, spec->parID, name, item);
}

// Resolves an FSSpec that must name an item inside its folder: an
// empty name (which stands for the folder itself) is refused, so that a
// create, delete or rename never falls on the folder.
OSErr ResolveNamedSpec(const FSSpec* spec, Item* item) {
  if (spec != nullptr && spec->name[0] == 0) return bdNamErr;
  return ResolveSpec(spec, item);
}

OSErr ResolveNamed(SInt16 vRefNum, SInt32 dirID, ConstStr255Param name, Item* item) {
  if (name == nullptr || name[0] == 0) return bdNamErr;
  return Resolve(vRefNum, dirID, PascalToString(name), item);
}

// Resolves an existing item and answers noErr, or the reason it is missing.
OSErr ResolveExisting(SInt16 vRefNum, SInt32 dirID, ConstStr255Param name, Item* item) {
  return Resolve(vRefNum, dirID, PascalToString(name), item);
}

SInt32 ItemID(const Item& item) { return NodeID(*item.vol, item.path, item.node.st); }

void FillSpec(const Item& item, FSSpec* spec) {
  spec->vRefNum = item.vol->vRefNum;
  spec->parID = item.parID;
  std::memset(spec->name, 0, sizeof(spec->name));
  StringToPascal(item.macName, spec->name, kMaxKnownNameLength);
}

bool IsCompanionName(const std::string& diskName) {
  return diskName.size() > 2 && diskName[0] == '.' && diskName[1] == '_';
}

// Entries of a directory that have Mac names, in byte order of their names.
// AppleDouble companions ("._name") belong to their files and are not
// entries of their own, as on a volume that keeps forks this way.
std::vector<std::string> ListDirectory(const std::string& dir, int* err) {
  std::vector<std::string> names;
  *err = 0;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    *err = errno;
    return names;
  }
  while (struct dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == ".." || IsCompanionName(n)) continue;
    names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// ---------------------------------------------------------------------------
// AppleDouble companions.  A file's resource fork and a copy of its Finder
// information live in "._name" beside the file "name" (the RFC 1740 layout,
// toolbox/AppleDouble.h), as on volumes that keep no forks.  A companion is
// outside data: one that does not hold together is never written over, its
// resource fork does not open (ioErr) and the Finder information comes
// from the extended attributes alone.

// A companion larger than this is never read whole.
constexpr SInt64 kMaxCompanionSize = SInt64(64) * 1024 * 1024;

std::string CompanionPath(const std::string& path) { return JoinPath(ParentPath(path), "._" + BaseName(path)); }

// Reads exactly `size` bytes at `offset`; false when fewer are there.
bool PreadAll(int fd, void* out, size_t size, SInt64 offset) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(fd, static_cast<char*>(out) + got, size - got, off_t(offset + SInt64(got)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += size_t(n);
  }
  return true;
}

bool PwriteAll(int fd, const void* in, size_t size, SInt64 offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, static_cast<const char*>(in) + done, size - done, off_t(offset + SInt64(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// What the table of a file's companion says.
struct Companion {
  bool exists = false;
  OSErr err = noErr;  // ioErr: the companion does not hold together
  SInt64 size = 0;
  std::vector<appledouble::EntryRef> entries;
  const appledouble::EntryRef* Find(UInt32 id) const {
    for (const appledouble::EntryRef& e : entries)
      if (e.id == id) return &e;
    return nullptr;
  }
  // The index of an entry in the table.
  SInt64 IndexOf(const appledouble::EntryRef* e) const { return e - entries.data(); }
  // The resource fork ends the file and no entry's data follow it, so that
  // it can grow in place.
  bool ForkIsLast() const {
    const appledouble::EntryRef* fork = Find(appledouble::kResourceForkID);
    if (fork == nullptr || SInt64(fork->offset) + fork->length != size) return false;
    for (const appledouble::EntryRef& e : entries)
      if (&e != fork && e.length > 0 && e.offset >= fork->offset) return false;
    return true;
  }
};

// Reads the table of the companion open on fd.
void ReadCompanionTable(int fd, Companion* c) {
  c->exists = true;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    c->err = ioErr;
    return;
  }
  c->size = SInt64(st.st_size);
  UInt8 header[appledouble::kHeaderSize];
  const size_t end = PreadAll(fd, header, sizeof header, 0) ? appledouble::TableEnd(header, sizeof header) : 0;
  std::vector<UInt8> table(end);
  if (end == 0 || !PreadAll(fd, table.data(), end, 0) ||
      appledouble::ParseTable(table.data(), end, UInt64(c->size), &c->entries) != noErr) {
    c->entries.clear();
    c->err = ioErr;
  }
}

// Opens the companion of the file at `path` (never through a symbolic
// link); -1 with errno ENOENT when there is none.
int OpenCompanion(const std::string& path, bool write) {
  return open(CompanionPath(path).c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW);
}

Companion ReadCompanion(const std::string& path) {
  Companion c;
  const int fd = OpenCompanion(path, false);
  if (fd < 0) {
    if (errno != ENOENT) {
      c.exists = true;
      c.err = ioErr;
    }
    return c;
  }
  ReadCompanionTable(fd, &c);
  close(fd);
  return c;
}

// The 32 bytes of Finder information of a companion that holds them.
bool ReadCompanionFinderInfo(const std::string& path, UInt8 out[appledouble::kFinderInfoSize]) {
  const int fd = OpenCompanion(path, false);
  if (fd < 0) return false;
  Companion c;
  ReadCompanionTable(fd, &c);
  const appledouble::EntryRef* info = c.err == noErr ? c.Find(appledouble::kFinderInfoID) : nullptr;
  bool ok = false;
  if (info != nullptr && info->length >= 16) {
    std::memset(out, 0, appledouble::kFinderInfoSize);
    ok = PreadAll(fd, out, std::min<size_t>(info->length, appledouble::kFinderInfoSize), info->offset);
  }
  close(fd);
  return ok;
}

// Writes a whole companion in place of the old one (or as a new one).
int ReplaceCompanion(const std::string& path, const std::vector<UInt8>& bytes) {
  const std::string target = CompanionPath(path);
  const std::string temp = target + ".new-" + std::to_string(getpid());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return errno;
  int err = PwriteAll(fd, bytes.data(), bytes.size(), 0) ? 0 : (errno != 0 ? errno : EIO);
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) unlink(temp.c_str());
  return err;
}

// Reads a whole companion that holds together.
OSErr LoadCompanion(const std::string& path, appledouble::File* file) {
  const int fd = OpenCompanion(path, false);
  if (fd < 0) return errno == ENOENT ? fnfErr : ioErr;
  struct stat st;
  OSErr err = noErr;
  std::vector<UInt8> bytes;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || SInt64(st.st_size) > kMaxCompanionSize) {
    err = ioErr;
  } else {
    bytes.resize(size_t(st.st_size));
    if (!bytes.empty() && !PreadAll(fd, bytes.data(), bytes.size(), 0)) err = ioErr;
  }
  close(fd);
  if (err == noErr && appledouble::Parse(bytes.data(), bytes.size(), file) != noErr) err = ioErr;
  return err;
}

// ---------------------------------------------------------------------------
// Finder information.  The extended attributes are where it is kept: every
// file this File Manager makes has them, and they travel with the file on
// any volume that has them.  A companion carries a copy (its Finder
// information entry, written whenever the Finder information is set), so
// that the file shows the same wherever the companion goes; a field whose
// attribute is missing (a file brought from a volume without attributes)
// is read from the companion.

bool ReadAttr(const std::string& path, const char* name, unsigned char* out, size_t size) {
  const ssize_t n = getxattr(path.c_str(), name, out, size);
  return n == static_cast<ssize_t>(size);
}

void ReadFinderInfo(const std::string& path, FInfo* info) {
  std::memset(info, 0, sizeof(*info));
  info->fdType = kUnknownType;
  info->fdCreator = kUnknownType;
  UInt8 companion[appledouble::kFinderInfoSize];
  const bool haveCompanion = ReadCompanionFinderInfo(path, companion);
  appledouble::FinderFields fields;
  if (haveCompanion) {
    fields = appledouble::ReadFinderFields(companion);
    info->fdType = fields.type;
    info->fdCreator = fields.creator;
    info->fdFlags = fields.flags;
    info->fdLocation.v = fields.v;
    info->fdLocation.h = fields.h;
    info->fdFldr = fields.folder;
  }
  unsigned char b[4];
  if (ReadAttr(path, kTypeAttr, b, 4)) info->fdType = bigendian::Get32(b);
  if (ReadAttr(path, kCreatorAttr, b, 4)) info->fdCreator = bigendian::Get32(b);
  if (ReadAttr(path, kFlagsAttr, b, 2)) info->fdFlags = bigendian::Get16(b);
}

// Stores one attribute; the neutral value (type or creator '????', flags 0)
// is stored as no attribute at all.
int WriteAttr(const std::string& path, const char* name, const unsigned char* bytes, size_t size,
              bool neutral) {
  if (neutral) {
    if (removexattr(path.c_str(), name) != 0 && errno != ENODATA && errno != ENOTSUP) return errno;
    return 0;
  }
  if (setxattr(path.c_str(), name, bytes, size, 0) != 0) return errno;
  return 0;
}

// The Finder information of a file as its companion's entry holds it.
appledouble::FinderFields FinderFieldsOf(const FInfo& info) {
  appledouble::FinderFields fields;
  fields.type = info.fdType;
  fields.creator = info.fdCreator;
  fields.flags = info.fdFlags;
  fields.v = info.fdLocation.v;
  fields.h = info.fdLocation.h;
  fields.folder = info.fdFldr;
  return fields;
}

// Copies the Finder information into the file's companion, when it has one
// that holds together; its other bytes stay.  Answers 0 or an errno value.
int MirrorFinderInfo(const std::string& path, const FInfo& info) {
  const int fd = OpenCompanion(path, true);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  Companion c;
  ReadCompanionTable(fd, &c);
  const appledouble::FinderFields fields = FinderFieldsOf(info);
  const appledouble::EntryRef* entry = c.err == noErr ? c.Find(appledouble::kFinderInfoID) : nullptr;
  if (c.err != noErr) {
    close(fd);
    return 0;  // a damaged companion is left as it is
  }
  if (entry != nullptr && entry->length >= 16) {
    UInt8 bytes[16];
    appledouble::WriteFinderFields(fields, bytes);
    const int err = PwriteAll(fd, bytes, sizeof bytes, entry->offset) ? 0 : (errno != 0 ? errno : EIO);
    close(fd);
    return err;
  }
  close(fd);
  // No entry of the Finder information (or a short one): the companion is
  // laid out again with a whole one.
  appledouble::File file;
  if (LoadCompanion(path, &file) != noErr) return 0;
  appledouble::Entry* e = file.Find(appledouble::kFinderInfoID);
  if (e == nullptr) {
    file.entries.insert(file.entries.begin(), appledouble::Entry{appledouble::kFinderInfoID, {}});
    e = &file.entries.front();
  }
  if (e->bytes.size() < appledouble::kFinderInfoSize) e->bytes.resize(appledouble::kFinderInfoSize, 0);
  appledouble::WriteFinderFields(fields, e->bytes.data());
  std::vector<UInt8> bytes;
  if (!appledouble::Serialize(file, &bytes)) return EFBIG;
  return ReplaceCompanion(path, bytes);
}

int WriteFinderInfo(const std::string& path, OSType type, OSType creator, UInt16 flags,
                    const FInfo* whole = nullptr) {
  UInt8 t[4], c[4], f[2];
  bigendian::Put32(t, type);
  bigendian::Put32(c, creator);
  bigendian::Put16(f, flags);
  int err = WriteAttr(path, kTypeAttr, t, 4, type == kUnknownType);
  if (err == 0) err = WriteAttr(path, kCreatorAttr, c, 4, creator == kUnknownType);
  if (err == 0) err = WriteAttr(path, kFlagsAttr, f, 2, flags == 0);
  FInfo info{};
  if (whole != nullptr) {
    info = *whole;
  } else {
    // The location and folder the companion holds stay.
    ReadFinderInfo(path, &info);
  }
  info.fdType = type;
  info.fdCreator = creator;
  info.fdFlags = flags;
  const int mirrored = MirrorFinderInfo(path, info);
  return err != 0 ? err : mirrored;
}

// The length of a file's resource fork as its companion gives it.
SInt64 ResourceForkLength(const std::string& path) {
  const Companion c = ReadCompanion(path);
  const appledouble::EntryRef* fork = c.err == noErr ? c.Find(appledouble::kResourceForkID) : nullptr;
  return fork != nullptr ? SInt64(fork->length) : 0;
}

// Makes the companion of the file at `path` ready to take its resource
// fork's bytes: created when missing (with the file's Finder information
// and an empty fork), laid out again when its fork does not end it.
// Answers the companion open for reading and writing, with where the fork
// begins and where its length is kept; a companion that does not hold
// together is never written over (ioErr).
OSErr PrepareForkForWriting(const std::string& path, int* fdOut, SInt64* base, SInt64* lengthField) {
  *fdOut = -1;
  int fd = OpenCompanion(path, true);
  if (fd < 0 && errno != ENOENT) return tbfiles::ErrnoToOSErr(errno);
  if (fd >= 0) {
    Companion c;
    ReadCompanionTable(fd, &c);
    if (c.err != noErr) {
      close(fd);
      return ioErr;
    }
    if (c.ForkIsLast()) {
      const appledouble::EntryRef* fork = c.Find(appledouble::kResourceForkID);
      *fdOut = fd;
      *base = fork->offset;
      *lengthField = SInt64(appledouble::kHeaderSize) + c.IndexOf(fork) * appledouble::kEntrySize + 8;
      return noErr;
    }
    close(fd);
  }
  appledouble::File file;
  const OSErr loaded = LoadCompanion(path, &file);
  if (loaded == fnfErr) {
    // A new companion: the Finder information the file has, an empty fork.
    FInfo info;
    ReadFinderInfo(path, &info);
    appledouble::Entry finder{appledouble::kFinderInfoID, std::vector<UInt8>(appledouble::kFinderInfoSize, 0)};
    appledouble::WriteFinderFields(FinderFieldsOf(info), finder.bytes.data());
    file.entries.push_back(std::move(finder));
  } else if (loaded != noErr) {
    return loaded;
  }
  if (file.Find(appledouble::kResourceForkID) == nullptr)
    file.entries.push_back(appledouble::Entry{appledouble::kResourceForkID, {}});
  std::vector<UInt8> bytes;
  appledouble::Layout layout;
  if (!appledouble::Serialize(file, &bytes, &layout)) return dskFulErr;
  const int err = ReplaceCompanion(path, bytes);
  if (err != 0) return tbfiles::ErrnoToOSErr(err);
  fd = OpenCompanion(path, true);
  if (fd < 0) return tbfiles::ErrnoToOSErr(errno);
  *fdOut = fd;
  *base = layout.resourceForkOffset;
  *lengthField = layout.resourceForkLengthField;
  return noErr;
}

// The companion goes where its file goes (renamed or exchanged) and with it
// when it is deleted; one left behind by a file that is gone is not taken
// over by a new file of that name.
void MoveCompanion(const std::string& from, const std::string& to) {
  if (rename(CompanionPath(from).c_str(), CompanionPath(to).c_str()) != 0 && errno == ENOENT)
    unlink(CompanionPath(to).c_str());
}

void RemoveCompanion(const std::string& path) { unlink(CompanionPath(path).c_str()); }

// ---------------------------------------------------------------------------
// Open forks.

OpenFork* ForkByRef(SInt16 refNum) {
  auto it = S().forks.find(refNum);
  return it == S().forks.end() ? nullptr : &it->second;
}

const OpenFork* FirstForkOf(const struct stat& st) {
  for (const auto& entry : S().forks) {
    if (entry.second.dev == st.st_dev && entry.second.ino == st.st_ino) return &entry.second;
  }
  return nullptr;
}

bool AllocateRefNum(SInt16* refNum) {
  State& s = S();
  for (int tries = 0; tries < 32767; ++tries) {
    const SInt16 candidate = s.nextRefNum;
    s.nextRefNum = s.nextRefNum == 32767 ? 1 : SInt16(s.nextRefNum + 1);
    if (s.forks.find(candidate) == s.forks.end()) {
      *refNum = candidate;
      return true;
    }
  }
  return false;
}

// Enters an open path on fd for the item and answers its number; closes fd
// when no number is free.  `opened` is the status of what fd reads (it
// tells the path's device and inode), `named` the one whose file id the
// path reports.
OSErr EnterFork(int fd, const struct stat& opened, const Item& item, const struct stat& named, bool canWrite,
                bool shared, bool resourceFork, SInt16* refNum) {
  SInt16 ref;
  if (!AllocateRefNum(&ref)) {
    close(fd);
    return tmfoErr;
  }
  OpenFork fork;
  fork.fd = fd;
  fork.path = item.path;
  fork.vRefNum = item.vol->vRefNum;
  fork.parID = item.parID;
  fork.macName = item.macName;
  fork.canWrite = canWrite;
  fork.shared = shared;
  fork.mark = 0;
  fork.dev = opened.st_dev;
  fork.ino = opened.st_ino;
  fork.fileID = NodeID(*item.vol, item.path, named);
  fork.resourceFork = resourceFork;
  if (!resourceFork) {
    for (const auto& entry : S().forks) {
      const OpenFork& other = entry.second;
      if (!other.resourceFork && other.dev == fork.dev && other.ino == fork.ino) {
        fork.knownLength = other.knownLength;
        break;
      }
    }
    if (fork.knownLength == nullptr) fork.knownLength = std::make_shared<SInt64>(0);
    // What the kernel said just now is the freshest length of the file.
    *fork.knownLength = SInt64(opened.st_size);
  }
  S().forks[ref] = fork;
  *refNum = ref;
  return noErr;
}

OSErr OpenDataFork(const Item& item, SInt8 permission, SInt16* refNum) {
  if (refNum == nullptr) return paramErr;
  if (!item.exists) return fnfErr;
  // Only plain files have data forks; opening a pipe or device could block.
  if (!S_ISREG(item.node.st.st_mode)) return notAFileErr;
  if (permission < fsCurPerm || permission > fsRdWrShPerm) return paramErr;

  bool wantWrite = permission != fsRdPerm;
  const bool mayFallBack = permission == fsCurPerm;
  const bool shared = permission == fsRdWrShPerm;
  if (wantWrite) {
    // Only one path at a time may write a file (shared paths excepted).
    SInt16 writerRef = 0;
    for (const auto& entry : S().forks) {
      const OpenFork& f = entry.second;
      if (!f.resourceFork && f.dev == item.node.st.st_dev && f.ino == item.node.st.st_ino && f.canWrite &&
          !(f.shared && shared)) {
        writerRef = entry.first;
        break;
      }
    }
    OSErr refusal = noErr;
    if (!VolumeWritable(*item.vol)) refusal = vLckdErr;
    else if (item.node.locked()) refusal = permErr;
    else if (writerRef != 0) refusal = opWrErr;
    if (refusal != noErr) {
      if (!mayFallBack) {
        // As on the platform, opWrErr hands back the path that writes the file.
        if (refusal == opWrErr) *refNum = writerRef;
        return refusal;
      }
      wantWrite = false;
    }
  }

  int fd = open(item.path.c_str(), (wantWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0 && wantWrite && mayFallBack && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    wantWrite = false;
    fd = open(item.path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) return tbfiles::ErrnoToOSErr(errno);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return notAFileErr;
  }
  return EnterFork(fd, st, item, st, wantWrite, shared, false, refNum);
}

SInt64 ForkLength(const OpenFork& f, OSErr* err) {
  if (f.resourceFork) {
    *err = noErr;
    if (f.forkLengthField < 0) return 0;
    UInt8 b[4];
    return PreadAll(f.fd, b, 4, f.forkLengthField) ? SInt64(bigendian::Get32(b)) : 0;
  }
  struct stat st;
  if (fstat(f.fd, &st) != 0) {
    *err = tbfiles::ErrnoToOSErr(errno);
    return 0;
  }
  *err = noErr;
  if (f.knownLength != nullptr) *f.knownLength = SInt64(st.st_size);
  return SInt64(st.st_size);
}

// The length a position is checked against: a data fork's known length,
// asked of the kernel again when `position` lies beyond it (the file may
// have grown by another process's hand); a resource fork's from its table.
SInt64 LengthForPosition(const OpenFork& f, SInt64 position, OSErr* err) {
  if (f.knownLength != nullptr && position <= *f.knownLength) {
    *err = noErr;
    return *f.knownLength;
  }
  return ForkLength(f, err);
}

// A resource fork about to take bytes: its companion made (or laid out
// again) so that the fork ends it.
OSErr MakeForkWritable(OpenFork& f) {
  if (f.forkLengthField >= 0) return noErr;
  int fd = -1;
  SInt64 base = 0, lengthField = -1;
  const OSErr err = PrepareForkForWriting(f.path, &fd, &base, &lengthField);
  if (err != noErr) return err;
  close(f.fd);
  f.fd = fd;
  f.forkBase = base;
  f.forkLengthField = lengthField;
  return noErr;
}

OSErr SetForkLength(OpenFork& f, SInt64 length) {
  UInt8 b[4];
  bigendian::Put32(b, UInt32(length));
  return PwriteAll(f.fd, b, 4, f.forkLengthField) ? noErr : tbfiles::ErrnoToOSErr(errno != 0 ? errno : EIO);
}

// ---------------------------------------------------------------------------
// Catalog answers.

UInt16 CountEntries(const std::string& dir) {
  int err;
  const size_t n = ListDirectory(dir, &err).size();
  return static_cast<UInt16>(std::min<size_t>(n, 0xFFFF));
}

void FillCatalogBlock(const Item& item, CInfoPBPtr pb) {
  const struct stat& st = item.node.st;
  SInt8 attrib = 0;
  if (item.node.isDir()) attrib |= kioFlAttribDirMask;
  if (item.node.locked()) attrib |= kioFlAttribLockedMask;
  const OpenFork* fork = item.node.isDir() ? nullptr : FirstForkOf(st);
  if (fork != nullptr) attrib = SInt8(UInt8(attrib) | kioFlAttribDataOpenMask | kioFlAttribFileOpenMask);
  pb->hFileInfo.ioResult = noErr;
  pb->hFileInfo.ioFlAttrib = attrib;
  pb->hFileInfo.ioACUser = 0;
  pb->hFileInfo.ioFRefNum = 0;
  if (fork != nullptr) {
    for (const auto& entry : S().forks)
      if (&entry.second == fork) pb->hFileInfo.ioFRefNum = entry.first;
  }
  if (item.node.isDir()) {
    DirInfo& d = pb->dirInfo;
    std::memset(&d.ioDrUsrWds, 0, sizeof(d.ioDrUsrWds));
    d.ioDrDirID = ItemID(item);
    d.ioDrNmFls = CountEntries(item.path);
    d.ioDrCrDat = MacSeconds(item.node.created, true);
    d.ioDrMdDat = MacSeconds(SInt64(st.st_mtime), true);
    d.ioDrBkDat = 0;
    std::memset(&d.ioDrFndrInfo, 0, sizeof(d.ioDrFndrInfo));
    d.ioDrParID = item.parID;
  } else {
    HFileInfo& f = pb->hFileInfo;
    ReadFinderInfo(item.path, &f.ioFlFndrInfo);
    f.ioDirID = ItemID(item);
    f.ioFlStBlk = 0;
    f.ioFlLgLen = Clamp32(SInt64(st.st_size));
    f.ioFlPyLen = Clamp32(SInt64(st.st_blocks) * 512);
    f.ioFlRStBlk = 0;
    f.ioFlRLgLen = Clamp32(ResourceForkLength(item.path));
    f.ioFlRPyLen = f.ioFlRLgLen;
    f.ioFlCrDat = MacSeconds(item.node.created, true);
    f.ioFlMdDat = MacSeconds(SInt64(st.st_mtime), true);
    f.ioFlBkDat = 0;
    std::memset(&f.ioFlXFndrInfo, 0, sizeof(f.ioFlXFndrInfo));
    f.ioFlParID = item.parID;
    f.ioFlClpSiz = 0;
  }
}

// The n-th entry (from 1) of a folder; folders too unless filesOnly.
OSErr NthEntry(SInt16 vRefNum, SInt32 dirID, SInt16 index, bool filesOnly, Item* item) {
  Item dir;
  OSErr err = Resolve(vRefNum, dirID, std::string(), &dir);
  if (err != noErr) return err;
  int lerr;
  const std::vector<std::string> names = ListDirectory(dir.path, &lerr);
  if (lerr != 0) return tbfiles::ErrnoToOSErr(lerr);
  SInt32 seen = 0;
  for (const std::string& disk : names) {
    const std::string path = JoinPath(dir.path, disk);
    NodeStat node;
    if (StatNode(path, &node) != 0) continue;
    if (filesOnly && node.isDir()) continue;
    if (++seen != index) continue;
    struct stat dst;
    if (stat(dir.path.c_str(), &dst) != 0) return dirNFErr;
    *item = Item();
    item->vol = dir.vol;
    item->parID = NodeID(*dir.vol, dir.path, dst);
    item->macName = MacNameOf(*dir.vol, path, node.st);
    item->path = path;
    item->exists = true;
    item->node = node;
    return noErr;
  }
  return fnfErr;
}

// Block and allocation sizes of a volume, scaled so the counts fit 16 bits.
void VolumeSizes(const Volume& v, UInt16* blocks, UInt16* freeBlocks, UInt32* blockSize,
                 bool* readOnly) {
  struct statvfs vfs;
  *blocks = 0;
  *freeBlocks = 0;
  *blockSize = 512;
  *readOnly = false;
  if (statvfs(v.root.c_str(), &vfs) != 0) return;
  const UInt64 unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  const UInt64 total = UInt64(vfs.f_blocks) * unit;
  const UInt64 avail = UInt64(vfs.f_bavail) * unit;
  UInt64 size = std::max<UInt64>(512, unit);
  while (total / size > 0xFFFF && size < (UInt64(1) << 31)) size *= 2;
  *blockSize = static_cast<UInt32>(size);
  *blocks = static_cast<UInt16>(std::min<UInt64>(total / size, 0xFFFF));
  *freeBlocks = static_cast<UInt16>(std::min<UInt64>(avail / size, *blocks));
  *readOnly = (vfs.f_flag & ST_RDONLY) != 0;
}

// ---------------------------------------------------------------------------
// FSRefs: an index into the table of paths.

void MakeRef(const std::string& path, FSRef* ref) {
  State& s = S();
  UInt32 index;
  auto it = s.refIndex.find(path);
  if (it != s.refIndex.end()) {
    index = it->second;
  } else {
    index = static_cast<UInt32>(s.refPaths.size());
    s.refPaths.push_back(path);
    s.refIndex[path] = index;
  }
  std::memset(ref, 0, sizeof(*ref));
  std::memcpy(ref->hidden, &kRefMagic, 4);
  std::memcpy(ref->hidden + 4, &index, 4);
}

OSErr RefPath(const FSRef* ref, std::string* path) {
  if (ref == nullptr) return paramErr;
  UInt32 magic, index;
  std::memcpy(&magic, ref->hidden, 4);
  std::memcpy(&index, ref->hidden + 4, 4);
  if (magic != kRefMagic || index >= S().refPaths.size()) return errFSBadFSRef;
  *path = S().refPaths[index];
  struct stat st;
  if (stat(path->c_str(), &st) != 0) return fnfErr;
  return noErr;
}

// Item for an existing POSIX path (absolute).
OSErr ItemForPath(const std::string& path, Item* item) {
  Volume* vol = VolumeForPath(path);
  if (vol == nullptr) return nsvErr;
  if (path == vol->root) return DirectoryItem(vol, path, item);
  *item = Item();
  const std::string parent = ParentPath(path);
  struct stat pst;
  if (stat(parent.c_str(), &pst) != 0 || !S_ISDIR(pst.st_mode)) return dirNFErr;
  item->vol = vol;
  item->parID = NodeID(*vol, parent, pst);
  item->path = path;
  // A missing item keeps its own name, which may be one the volume cannot
  // spell (no name at all then); an existing one has a Mac name, its own or
  // its stand-in.
  const OSErr nameErr = DiskNameToMac(BaseName(path), &item->macName);
  const int err = StatNode(path, &item->node);
  if (err != 0) return err == ENOENT ? fnfErr : tbfiles::ErrnoToOSErr(err);
  item->exists = true;
  if (nameErr != noErr) item->macName = MacNameOf(*vol, path, item->node.st);
  return noErr;
}

// Lexically absolute form of a POSIX path: relative paths start at the
// working directory; ".", ".." and repeated slashes are folded.
std::string AbsolutePath(const std::string& path) {
  const std::string full = (!path.empty() && path[0] == '/') ? path : JoinPath(WorkingDirectory(), path);
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= full.size()) {
    size_t slash = full.find('/', start);
    if (slash == std::string::npos) slash = full.size();
    const std::string part = full.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

}  // namespace

// ===========================================================================
// Errors.

OSErr tbfiles::ErrnoToOSErr(int err) {
  const auto tablesLock = tbfiles::internal::LockTables();
  switch (err) {
    case 0: return noErr;
    case ENOENT: return fnfErr;
    case ENOTDIR: case ELOOP: return dirNFErr;
    case EEXIST: return dupFNErr;
    case ENOTEMPTY: case EBUSY: case ETXTBSY: return fBsyErr;
    case EACCES: case EPERM: return afpAccessDenied;
    case EROFS: return wPrErr;
    case ENOSPC: case EDQUOT: case EFBIG: return dskFulErr;
    case EMFILE: case ENFILE: return tmfoErr;
    case ENAMETOOLONG: return bdNamErr;
    case EINVAL: return paramErr;
    case EBADF: return rfNumErr;
    case EISDIR: return notAFileErr;
    case ENOTSUP: return wrgVolTypErr;
    case ENOMEM: return -108;  // memFullErr
    case ENODEV: case ENXIO: return nsvErr;
    case EMLINK: return dirFulErr;
    case EXDEV: return badMovErr;
    default: return ioErr;
  }
}

OSErr tbfiles::SpecToPath(const FSSpec& spec, std::string* path) {
  const auto tablesLock = tbfiles::internal::LockTables();
  if (path == nullptr) return paramErr;
  Item item;
  const OSErr err = ResolveSpec(&spec, &item);
  if (err != noErr && err != fnfErr) return err;
  *path = item.path;
  return noErr;
}

OSErr tbfiles::PathToSpec(const std::string& path, FSSpec* spec) {
  const auto tablesLock = tbfiles::internal::LockTables();
  if (spec == nullptr || path.empty()) return paramErr;
  const std::string abs = AbsolutePath(path);
  Item item;
  OSErr err = ItemForPath(abs, &item);
  if (err == fnfErr && item.macName.empty()) err = bdNamErr;
  if (err != noErr && err != fnfErr) return err;
  FillSpec(item, spec);
  return err;
}

// ===========================================================================
// Specifications and references.

OSErr FSMakeFSSpec(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName, FSSpec* spec) {
  const auto tablesLock = tbfiles::internal::LockTables();
  if (spec == nullptr) return paramErr;
  Item item;
  const OSErr err = ResolveExisting(vRefNum, dirID, fileName, &item);
  if (err != noErr && err != fnfErr) return err;
  FillSpec(item, spec);
  return err;
}

OSErr FSpMakeFSRef(const FSSpec* source, FSRef* newRef) {
  const auto tablesLock = tbfiles::internal::LockTables();
  if (newRef == nullptr) return paramErr;
  Item item;
  const OSErr err = ResolveSpec(source, &item);
  if (err != noErr) return err;
  MakeRef(item.path, newRef);
  return noErr;
}

OSErr FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory) {
  const auto tablesLock = tbfiles::internal::LockTables();
  if (path == nullptr || ref == nullptr || path[0] == 0) return paramErr;
  const std::string abs = AbsolutePath(reinterpret_cast<const char*>(path));
  struct stat st;
  if (stat(abs.c_str(), &st) != 0) return tbfiles::ErrnoToOSErr(errno);
  if (VolumeForPath(abs) == nullptr) return nsvErr;
  MakeRef(abs, ref);
  if (isDirectory != nullptr) *isDirectory = S_ISDIR(st.st_mode) ? 1 : 0;
  return noErr;
}

OSErr FSRefMakePath(const FSRef* ref, UInt8* path, UInt32 maxPathSize) {
  const auto tablesLock = tbfiles::internal::LockTables();
  if (path == nullptr) return paramErr;
  std::string p;
  const OSErr err = RefPath(ref, &p);
  if (err != noErr) return err;
  if (p.size() + 1 > maxPathSize) return errFSBadBuffer;
  std::memcpy(path, p.c_str(), p.size() + 1);
  return noErr;
}

OSErr FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* info,
                       HFSUniStr255* outName, FSSpec* fsSpec, FSRef* parentRef) {
  const auto tablesLock = tbfiles::internal::LockTables();
  std::string path;
  OSErr err = RefPath(ref, &path);
  if (err != noErr) return err;
  Item item;
  err = ItemForPath(path, &item);
  if (err != noErr && err != bdNamErr) return err;
  if (!item.exists) return fnfErr;
  const bool nameOK = err == noErr;
  const struct stat& st = item.node.st;

  if (info != nullptr) {
    if (whichInfo & kFSCatInfoTextEncoding) info->textEncodingHint = 0;  // Mac Roman
    if (whichInfo & kFSCatInfoNodeFlags) {
      info->nodeFlags = 0;
      if (item.node.isDir()) info->nodeFlags |= kFSNodeIsDirectoryMask;
      if (item.node.locked()) info->nodeFlags |= kFSNodeLockedMask;
      if (!item.node.isDir() && FirstForkOf(st) != nullptr) info->nodeFlags |= kFSNodeIsOpenMask;
    }
    if (whichInfo & kFSCatInfoVolume) info->volume = item.vol->vRefNum;
    if (whichInfo & kFSCatInfoParentDirID) info->parentDirID = static_cast<UInt32>(item.parID);
    if (whichInfo & kFSCatInfoNodeID) info->nodeID = static_cast<UInt32>(ItemID(item));
    if (whichInfo & kFSCatInfoCreateDate) info->createDate = MacUTCDate(item.node.created);
    if (whichInfo & kFSCatInfoContentMod) info->contentModDate = MacUTCDate(SInt64(st.st_mtime));
    if (whichInfo & kFSCatInfoAttrMod) info->attributeModDate = MacUTCDate(SInt64(st.st_ctime));
    if (whichInfo & kFSCatInfoAccessDate) info->accessDate = MacUTCDate(SInt64(st.st_atime));
    if (whichInfo & kFSCatInfoBackupDate) info->backupDate = UTCDateTime{0, 0, 0};
    if (whichInfo & kFSCatInfoPermissions) {
      info->permissions[0] = st.st_uid;
      info->permissions[1] = st.st_gid;
      info->permissions[2] = st.st_mode;
      info->permissions[3] = 0;
    }
    if (whichInfo & kFSCatInfoFinderInfo) {
      std::memset(info->finderInfo, 0, sizeof(info->finderInfo));
      if (!item.node.isDir()) {
        // Laid out as an FInfo record, as callers read it.
        FInfo fi;
        ReadFinderInfo(item.path, &fi);
        std::memcpy(info->finderInfo, &fi, sizeof(fi));
      }
    }
    if (whichInfo & kFSCatInfoFinderXInfo) std::memset(info->extFinderInfo, 0, sizeof(info->extFinderInfo));
    if (whichInfo & kFSCatInfoValence) info->valence = item.node.isDir() ? CountEntries(item.path) : 0;
    if (whichInfo & kFSCatInfoDataSizes) {
      info->dataLogicalSize = item.node.isDir() ? 0 : UInt64(st.st_size);
      info->dataPhysicalSize = item.node.isDir() ? 0 : UInt64(st.st_blocks) * 512;
    }
    if (whichInfo & kFSCatInfoRsrcSizes) {
      info->rsrcLogicalSize = item.node.isDir() ? 0 : UInt64(ResourceForkLength(item.path));
      info->rsrcPhysicalSize = info->rsrcLogicalSize;
    }
    if (whichInfo & kFSCatInfoSharingFlags) info->sharingFlags = 0;
    if (whichInfo & kFSCatInfoUserPrivs) info->userPrivileges = 0;
  }
  if (outName != nullptr) {
    std::u16string name;
    if (item.isRoot()) {
      macroman::UTF8ToUTF16(macroman::ToUTF8(item.vol->name), &name, 255);
    } else {
      std::string disk = BaseName(item.path);
      for (char& c : disk) {
        if (c == ':') c = '/';
      }
      if (!macroman::UTF8ToUTF16(disk, &name, 255)) name.clear();
    }
    outName->length = static_cast<UInt16>(name.size());
    std::copy(name.begin(), name.end(), outName->unicode);
  }
  if (parentRef != nullptr) {
    if (item.isRoot()) std::memset(parentRef, 0, sizeof(*parentRef));
    else MakeRef(ParentPath(item.path), parentRef);
  }
  if (fsSpec != nullptr) {
    if (!nameOK) return bdNamErr;
    FillSpec(item, fsSpec);
  }
  return noErr;
}

// ===========================================================================
// Catalog, Finder and volume information.

OSErr PBGetCatInfoSync(CInfoPBPtr pb) {
  const auto tablesLock = tbfiles::internal::LockTables();
  if (pb == nullptr) return paramErr;
  HFileInfo& f = pb->hFileInfo;
  Item item;
  OSErr err;
  if (f.ioFDirIndex > 0) {
    err = NthEntry(f.ioVRefNum, f.ioDirID, f.ioFDirIndex, false, &item);
    if (err == noErr && f.ioNamePtr != nullptr) StringToPascal(item.macName, f.ioNamePtr, 255);
  } else if (f.ioFDirIndex < 0) {
    err = Resolve(f.ioVRefNum, f.ioDirID, std::string(), &item);
    if (err == noErr && f.ioNamePtr != nullptr) StringToPascal(item.macName, f.ioNamePtr, 255);
  } else {
    err = ResolveExisting(f.ioVRefNum, f.ioDirID, f.ioNamePtr, &item);
  }
  if (err == noErr) FillCatalogBlock(item, pb);
  f.ioResult = err;
  return err;
}

OSErr PBHGetFInfoSync(HParmBlkPtr pb) {
  const auto tablesLock = tbfiles::internal::LockTables();
  if (pb == nullptr) return paramErr;
  HFileParam& f = pb->fileParam;
  Item item;
  OSErr err;
  if (f.ioFDirIndex > 0) {
    err = NthEntry(f.ioVRefNum, f.ioDirID, f.ioFDirIndex, true, &item);
    if (err == noErr && f.ioNamePtr != nullptr) StringToPascal(item.macName, f.ioNamePtr, 255);
  } else {
    err = ResolveExisting(f.ioVRefNum, f.ioDirID, f.ioNamePtr, &item);
    if (err == noErr && item.node.isDir()) err = fnfErr;
  }
  if (err == noErr) {
    const struct stat& st = item.node.st;
    const OpenFork* fork = FirstForkOf(st);
    SInt8 attrib = item.node.locked() ? SInt8(kioFlAttribLockedMask) : SInt8(0);
    f.ioFRefNum = 0;
    if (fork != nullptr) {
      attrib = SInt8(UInt8(attrib) | kioFlAttribDataOpenMask | kioFlAttribFileOpenMask);
      for (const auto& entry : S().forks)
        if (&entry.second == fork) f.ioFRefNum = entry.first;
    }
    f.ioFlAttrib = attrib;
    f.ioFlVersNum = 0;
    ReadFinderInfo(item.path, &f.ioFlFndrInfo);
    f.ioDirID = ItemID(item);
    f.ioFlStBlk = 0;
    f.ioFlLgLen = Clamp32(SInt64(st.st_size));
    f.ioFlPyLen = Clamp32(SInt64(st.st_blocks) * 512);
    f.ioFlRStBlk = 0;
    f.ioFlRLgLen = Clamp32(ResourceForkLength(item.path));
    f.ioFlRPyLen = f.ioFlRLgLen;
    f.ioFlCrDat = MacSeconds(item.node.created, true);
    f.ioFlMdDat = MacSeconds(SInt64(st.st_mtime), true);
  }
  f.ioResult = err;
  return err;
}

OSErr PBHGetVInfoSync(HParmBlkPtr pb) {
  const auto tablesLock = tbfiles::internal::LockTables();
  if (pb == nullptr) return paramErr;
  HVolumeParam& v = pb->volumeParam;
  Volume* vol = nullptr;
  if (v.ioVolIndex > 0) {
    if (size_t(v.ioVolIndex) <= S().volumes.size()) vol = &S().volumes[size_t(v.ioVolIndex) - 1];
  } else if (v.ioVolIndex < 0 && v.ioNamePtr != nullptr && v.ioNamePtr[0] > 0) {
    std::string name = PascalToString(v.ioNamePtr);
    const size_t colon = name.find(':');
    if (colon != std::string::npos) name.resize(colon);
    vol = VolumeByName(name);
  } else {
    vol = v.ioVRefNum == 0 ? DefaultVolume() : VolumeByRef(v.ioVRefNum);
  }
  if (vol == nullptr) {
    v.ioResult = nsvErr;
    return nsvErr;
  }
  struct stat st;
  const bool rootOK = stat(vol->root.c_str(), &st) == 0;
  UInt16 blocks, freeBlocks;
  UInt32 blockSize;
  bool readOnly;
  VolumeSizes(*vol, &blocks, &freeBlocks, &blockSize, &readOnly);
  if (v.ioNamePtr != nullptr) StringToPascal(vol->name, v.ioNamePtr, 27);
  v.ioVRefNum = vol->vRefNum;
  v.ioVCrDate = rootOK ? MacSeconds(SInt64(st.st_ctime), true) : 0;
  v.ioVLsMod = rootOK ? MacSeconds(SInt64(st.st_mtime), true) : 0;
  v.ioVAtrb = SInt16((vol->locked ? kHFSVolumeSoftwareLockMask : 0) |
                     (readOnly ? kHFSVolumeHardwareLockMask : 0));
  v.ioVNmFls = 0;
  v.ioVBitMap = 0;
  v.ioAllocPtr = 0;
  v.ioVNmAlBlks = blocks;
  v.ioVAlBlkSiz = blockSize;
  v.ioVClpSiz = blockSize;
  v.ioAlBlSt = 0;
  v.ioVNxtCNID = static_cast<UInt32>(S().nextID);
  v.ioVFrBlk = freeBlocks;
  v.ioVSigWord = 0x482B;  // 'H+'
  v.ioVDrvInfo = 0;
  v.ioVDRefNum = 0;
  v.ioVFSID = 0;
  v.ioVBkUp = 0;
  v.ioVSeqNum = 0;
  v.ioVWrCnt = 0;
  v.ioVFilCnt = 0;
  v.ioVDirCnt = 0;
  std::memset(v.ioVFndrInfo, 0, sizeof(v.ioVFndrInfo));
  v.ioResult = noErr;
  return noErr;
}

OSErr PBGetFCBInfoSync(FCBPBPtr pb) {
  const auto tablesLock = tbfiles::internal::LockTables();
  if (pb == nullptr) return paramErr;
  const OpenFork* fork = nullptr;
  SInt16 refNum = 0;
  if (pb->ioFCBIndx > 0) {
    SInt32 seen = 0;
    for (const auto& entry : S().forks) {
      if (pb->ioVRefNum != 0 && entry.second.vRefNum != pb->ioVRefNum) continue;
      if (++seen == pb->ioFCBIndx) {
        fork = &entry.second;
        refNum = entry.first;
        break;
      }
    }
    if (fork == nullptr) {
      pb->ioResult = fnOpnErr;
      return fnOpnErr;
    }
  } else if (pb->ioFCBIndx == 0) {
    refNum = pb->ioRefNum;
    fork = ForkByRef(refNum);
    if (fork == nullptr) {
      pb->ioResult = rfNumErr;
      return rfNumErr;
    }
  } else {
    pb->ioResult = paramErr;
    return paramErr;
  }
  OSErr err;
  const SInt64 eof = ForkLength(*fork, &err);
  struct stat st;
  const SInt64 physical = fstat(fork->fd, &st) == 0 ? SInt64(st.st_blocks) * 512 : 0;
  pb->ioRefNum = refNum;
  if (pb->ioNamePtr != nullptr) StringToPascal(fork->macName, pb->ioNamePtr, 255);
  pb->ioFCBFlNm = fork->fileID;
  pb->ioFCBFlags = fork->canWrite ? kioFCBWriteMask : 0;
  pb->ioFCBStBlk = 0;
  pb->ioFCBEOF = Clamp32(eof);
  pb->ioFCBPLen = Clamp32(physical);
  pb->ioFCBCrPs = Clamp32(fork->mark);
  pb->ioFCBVRefNum = fork->vRefNum;
  pb->ioFCBClpSiz = 0;
  pb->ioFCBParID = fork->parID;
  pb->ioResult = noErr;
  return noErr;
}

OSErr HGetVol(StringPtr volName, SInt16* vRefNum, SInt32* dirID) {
  const auto tablesLock = tbfiles::internal::LockTables();
  Volume* vol = DefaultVolume();
  SInt32 id = fsRtDirID;
  const std::string cwd = WorkingDirectory();
  struct stat st;
  if (IsWithin(cwd, vol->root) && stat(cwd.c_str(), &st) == 0) id = NodeID(*vol, cwd, st);
  if (volName != nullptr) StringToPascal(vol->name, volName, 27);
  if (vRefNum != nullptr) *vRefNum = vol->vRefNum;
  if (dirID != nullptr) *dirID = id;
  return noErr;
}

OSErr HGetFInfo(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName, FInfo* fndrInfo) {
  const auto tablesLock = tbfiles::internal::LockTables();
  if (fndrInfo == nullptr) return paramErr;
  Item item;
  const OSErr err = ResolveExisting(vRefNum, dirID, fileName, &item);
  if (err != noErr) return err;
  if (item.node.isDir()) return fnfErr;
  ReadFinderInfo(item.path, fndrInfo);
  return noErr;
}

namespace {

OSErr SetFinderInfo(const Item& item, const FInfo* fndrInfo) {
  if (fndrInfo == nullptr) return paramErr;
  if (item.node.isDir()) return fnfErr;
  if (!VolumeWritable(*item.vol)) return vLckdErr;
  if (item.node.locked()) return fLckdErr;
  const int err =
      WriteFinderInfo(item.path, fndrInfo->fdType, fndrInfo->fdCreator, fndrInfo->fdFlags, fndrInfo);
  return tbfiles::ErrnoToOSErr(err);
}

OSErr SetLock(const FSSpec* spec, bool lock) {
  Item item;
  const OSErr err = ResolveSpec(spec, &item);
  if (err != noErr) return err;
  if (item.node.isDir()) return fnfErr;
  if (!VolumeWritable(*item.vol)) return vLckdErr;
  const mode_t mode = item.node.st.st_mode & 07777;
  const mode_t newMode = lock ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
  if (newMode != mode && chmod(item.path.c_str(), newMode) != 0) return tbfiles::ErrnoToOSErr(errno);
  return noErr;
}

}  // namespace

OSErr HSetFInfo(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName, const FInfo* fndrInfo) {
  const auto tablesLock = tbfiles::internal::LockTables();
  Item item;
  const OSErr err = ResolveExisting(vRefNum, dirID, fileName, &item);
  if (err != noErr) return err;
  return SetFinderInfo(item, fndrInfo);
}

OSErr FSpGetFInfo(const FSSpec* spec, FInfo* fndrInfo) {
  const auto tablesLock = tbfiles::internal::LockTables();
  if (fndrInfo == nullptr) return paramErr;
  Item item;
  const OSErr err = ResolveSpec(spec, &item);
  if (err != noErr) return err;
  if (item.node.isDir()) return fnfErr;
  ReadFinderInfo(item.path, fndrInfo);
  return noErr;
}

OSErr FSpSetFInfo(const FSSpec* spec, const FInfo* fndrInfo) {
  const auto tablesLock = tbfiles::internal::LockTables();
  Item item;
  const OSErr err = ResolveSpec(spec, &item);
  if (err != noErr) return err;
  return SetFinderInfo(item, fndrInfo);
}

OSErr FSpSetFLock(const FSSpec* spec) {
  const auto tablesLock = tbfiles::internal::LockTables();
  return SetLock(spec, true); }
OSErr FSpRstFLock(const FSSpec* spec) {
  const auto tablesLock = tbfiles::internal::LockTables();
  return SetLock(spec, false); }

// ===========================================================================
// Creating, deleting, renaming.

namespace {

// Checks that item names a new entry that this File Manager may make.
OSErr CheckNewItem(OSErr resolved, const Item& item) {
  if (resolved == noErr) return item.isRoot() || item.macName.empty() ? bdNamErr : dupFNErr;
  if (resolved != fnfErr) return resolved;
  if (item.macName.empty() || item.macName.size() > kMaxNameLength) return bdNamErr;
  if (!VolumeWritable(*item.vol)) return vLckdErr;
  return noErr;
}

OSErr CreateFile(const Item& item, OSErr resolved, OSType creator, OSType fileType) {
  const OSErr err = CheckNewItem(resolved, item);
  if (err != noErr) return err;
  const int fd = open(item.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return tbfiles::ErrnoToOSErr(errno);
  close(fd);
  // A companion left by an earlier file of this name is not the new file's.
  RemoveCompanion(item.path);
  // A file system without extended attributes still gets the file; its
  // type and creator then read as '????'.
  WriteFinderInfo(item.path, fileType, creator, 0);
  return noErr;
}

OSErr CreateDirectory(const Item& item, OSErr resolved, SInt32* createdDirID) {
  const OSErr err = CheckNewItem(resolved, item);
  if (err != noErr) return err;
  if (mkdir(item.path.c_str(), 0777) != 0) return tbfiles::ErrnoToOSErr(errno);
  struct stat st;
  if (stat(item.path.c_str(), &st) != 0) return tbfiles::ErrnoToOSErr(errno);
  const SInt32 id = NodeID(*item.vol, item.path, st);
  if (createdDirID != nullptr) *createdDirID = id;
  return noErr;
}

OSErr DeleteItem(const Item& item, OSErr resolved) {
  if (resolved != noErr) return resolved;
  if (item.isRoot()) return fBsyErr;
  if (!VolumeWritable(*item.vol)) return vLckdErr;
  if (item.node.isDir()) {
    if (rmdir(item.path.c_str()) != 0) return tbfiles::ErrnoToOSErr(errno);
    return noErr;
  }
  if (item.node.locked()) return fLckdErr;
  if (FirstForkOf(item.node.st) != nullptr) return fBsyErr;
  if (unlink(item.path.c_str()) != 0) return tbfiles::ErrnoToOSErr(errno);
  RemoveCompanion(item.path);
  return noErr;
}

}  // namespace

OSErr FSpCreate(const FSSpec* spec, OSType creator, OSType fileType, ScriptCode /*scriptTag*/) {
  const auto tablesLock = tbfiles::internal::LockTables();
  Item item;
  const OSErr resolved = ResolveNamedSpec(spec, &item);
  return CreateFile(item, resolved, creator, fileType);
}

OSErr HCreate(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName, OSType creator,
              OSType fileType) {
  const auto tablesLock = tbfiles::internal::LockTables();
  Item item;
  const OSErr resolved = ResolveNamed(vRefNum, dirID, fileName, &item);
  return CreateFile(item, resolved, creator, fileType);
}

OSErr FSpDirCreate(const FSSpec* spec, ScriptCode /*scriptTag*/, SInt32* createdDirID) {
  const auto tablesLock = tbfiles::internal::LockTables();
  Item item;
  const OSErr resolved = ResolveNamedSpec(spec, &item);
  return CreateDirectory(item, resolved, createdDirID);
}

OSErr DirCreate(SInt16 vRefNum, SInt32 parentDirID, ConstStr255Param directoryName,
                SInt32* createdDirID) {
  const auto tablesLock = tbfiles::internal::LockTables();
  Item item;
  const OSErr resolved = ResolveNamed(vRefNum, parentDirID, directoryName, &item);
  return CreateDirectory(item, resolved, createdDirID);
}

OSErr FSpDelete(const FSSpec* spec) {
  const auto tablesLock = tbfiles::internal::LockTables();
  Item item;
  const OSErr resolved = ResolveNamedSpec(spec, &item);
  return DeleteItem(item, resolved);
}

OSErr HDelete(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName) {
  const auto tablesLock = tbfiles::internal::LockTables();
  Item item;
  const OSErr resolved = ResolveNamed(vRefNum, dirID, fileName, &item);
  return DeleteItem(item, resolved);
}

OSErr FSpRename(const FSSpec* spec, ConstStr255Param newName) {
  const auto tablesLock = tbfiles::internal::LockTables();
  if (newName == nullptr) return paramErr;
  const std::string name = PascalToString(newName);
  if (name.empty() || name.size() > kMaxNameLength) return bdNamErr;
  std::string disk;
  OSErr err = MacNameToDisk(name, &disk);
  if (err != noErr) return err;
  Item item;
  err = ResolveNamedSpec(spec, &item);
  if (err != noErr) return err;
  if (item.isRoot()) return paramErr;
  if (!VolumeWritable(*item.vol)) return vLckdErr;
  if (item.node.locked()) return fLckdErr;
  const std::string target = JoinPath(ParentPath(item.path), disk);
  if (target == item.path) return noErr;
  struct stat st;
  if (lstat(target.c_str(), &st) == 0) return dupFNErr;
  // Never replace an existing entry, even one that appeared just now.
  if (renameat2(AT_FDCWD, item.path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return tbfiles::ErrnoToOSErr(errno);
    if (rename(item.path.c_str(), target.c_str()) != 0) return tbfiles::ErrnoToOSErr(errno);
  }
  if (!item.node.isDir()) MoveCompanion(item.path, target);
  RewritePaths(item.path, target);
  for (auto& entry : S().forks) {
    if (entry.second.dev == item.node.st.st_dev && entry.second.ino == item.node.st.st_ino)
      entry.second.macName = name;
  }
  return noErr;
}

OSErr tbfiles::ReplaceFile(const FSSpec* source, const FSSpec* target) {
  const auto tablesLock = tbfiles::internal::LockTables();
  if (source == nullptr || target == nullptr) return paramErr;
  Item from, to;
  OSErr err = ResolveNamedSpec(source, &from);
  if (err == noErr && !from.exists) err = fnfErr;
  if (err != noErr) return err;
  err = ResolveNamedSpec(target, &to);
  if (err != noErr && !(err == fnfErr && !to.path.empty())) return err;
  if (!S_ISREG(from.node.st.st_mode)) return notAFileErr;
  if (to.exists && !S_ISREG(to.node.st.st_mode)) return notAFileErr;
  if (from.vol != to.vol) return diffVolErr;
  if (!VolumeWritable(*from.vol)) return vLckdErr;
  if (from.path == to.path) return noErr;
  // The file that goes must be one that could be deleted.
  if (to.exists) {
    if (to.node.locked()) return fLckdErr;
    if (FirstForkOf(to.node.st) != nullptr) return fBsyErr;
  }
  if (rename(from.path.c_str(), to.path.c_str()) != 0) return tbfiles::ErrnoToOSErr(errno);
  // The source's companion takes the place of the target's; a target's
  // companion without one to replace it goes with its file.
  MoveCompanion(from.path, to.path);
  RewritePaths(from.path, to.path);
  for (auto& entry : S().forks) {
    if (entry.second.dev == from.node.st.st_dev && entry.second.ino == from.node.st.st_ino) {
      entry.second.macName = to.macName;
      entry.second.parID = to.parID;
    }
  }
  return noErr;
}

// ===========================================================================
// Data forks.

OSErr FSpOpenDF(const FSSpec* spec, SInt8 permission, SInt16* refNum) {
  const auto tablesLock = tbfiles::internal::LockTables();
  Item item;
  const OSErr err = ResolveSpec(spec, &item);
  if (err != noErr) return err;
  return OpenDataFork(item, permission, refNum);
}

OSErr HOpenDF(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName, SInt8 permission,
              SInt16* refNum) {
  const auto tablesLock = tbfiles::internal::LockTables();
  Item item;
  const OSErr err = ResolveExisting(vRefNum, dirID, fileName, &item);
  if (err != noErr) return err;
  return OpenDataFork(item, permission, refNum);
}

OSErr FSRead(SInt16 refNum, SInt32* count, void* buffPtr) {
  const auto tablesLock = tbfiles::internal::LockTables();
  OpenFork* f = ForkByRef(refNum);
  if (f == nullptr) return rfNumErr;
  if (count == nullptr || *count < 0) return paramErr;
  SInt32 wanted = *count;
  if (wanted == 0) return noErr;
  if (buffPtr == nullptr) return paramErr;
  SInt32 got = 0;
  OSErr err = noErr;
  // A resource fork ends where its companion's table says.
  bool shortFork = false;
  if (f->resourceFork) {
    const SInt64 left = std::max<SInt64>(0, ForkLength(*f, &err) - f->mark);
    if (left < wanted) {
      wanted = SInt32(left);
      shortFork = true;
    }
  }
  while (got < wanted) {
    const ssize_t n = pread(f->fd, static_cast<char*>(buffPtr) + got, size_t(wanted - got),
                            off_t(f->forkBase + f->mark + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      err = tbfiles::ErrnoToOSErr(errno);
      break;
    }
    if (n == 0) {
      err = eofErr;
      // The end of a data fork was met (it may have been cut by another
      // hand): its known length is learnt again.
      if (f->knownLength != nullptr) {
        OSErr lengthErr;
        ForkLength(*f, &lengthErr);
      }
      break;
    }
    got += SInt32(n);
  }
  if (shortFork && err == noErr) err = eofErr;
  f->mark += got;
  *count = got;
  return err;
}

OSErr FSWrite(SInt16 refNum, SInt32* count, const void* buffPtr) {
  const auto tablesLock = tbfiles::internal::LockTables();
  OpenFork* f = ForkByRef(refNum);
  if (f == nullptr) return rfNumErr;
  if (count == nullptr || *count < 0) return paramErr;
  const SInt32 wanted = *count;
  *count = 0;
  if (!f->canWrite) return wrPermErr;
  if (wanted == 0) return noErr;
  if (buffPtr == nullptr) return paramErr;
  // A data fork of this interface ends before 2 GB: its positions are 32 bits.
  if (SInt64(wanted) > SInt64(INT32_MAX) - f->mark) return dskFulErr;
  if (f->resourceFork) {
    const OSErr ready = MakeForkWritable(*f);
    if (ready != noErr) return ready;
    if (SInt64(wanted) > SInt64(INT32_MAX) - f->forkBase - f->mark) return dskFulErr;
  }
  SInt32 done = 0;
  OSErr err = noErr;
  while (done < wanted) {
    const ssize_t n = pwrite(f->fd, static_cast<const char*>(buffPtr) + done, size_t(wanted - done),
                             off_t(f->forkBase + f->mark + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      err = tbfiles::ErrnoToOSErr(errno);
      break;
    }
    done += SInt32(n);
  }
  f->mark += done;
  *count = done;
  if (f->knownLength != nullptr && f->mark > *f->knownLength) *f->knownLength = f->mark;
  if (f->resourceFork && done > 0) {
    OSErr lengthErr = noErr;
    if (f->mark > ForkLength(*f, &lengthErr)) {
      const OSErr stored = SetForkLength(*f, f->mark);
      if (err == noErr) err = stored;
    }
  }
  return err;
}

OSErr GetFPos(SInt16 refNum, SInt32* filePos) {
  const auto tablesLock = tbfiles::internal::LockTables();
  const OpenFork* f = ForkByRef(refNum);
  if (f == nullptr) return rfNumErr;
  if (filePos == nullptr) return paramErr;
  *filePos = Clamp32(f->mark);
  return noErr;
}

OSErr SetFPos(SInt16 refNum, SInt16 posMode, SInt32 posOff) {
  const auto tablesLock = tbfiles::internal::LockTables();
  OpenFork* f = ForkByRef(refNum);
  if (f == nullptr) return rfNumErr;
  OSErr err = noErr;
  SInt64 eof = 0;
  SInt64 target;
  switch (posMode) {
    case fsAtMark: target = f->mark; break;
    case fsFromStart: target = posOff; break;
    case fsFromLEOF:
      // Counted from the end: the end as it is now.
      eof = ForkLength(*f, &err);
      if (err != noErr) return err;
      target = eof + posOff;
      break;
    case fsFromMark: target = f->mark + posOff; break;
    default: return paramErr;
  }
  if (posMode != fsFromLEOF) {
    eof = LengthForPosition(*f, target, &err);
    if (err != noErr) return err;
  }
  if (target < 0) return posErr;
  if (target > eof) {
    f->mark = eof;
    return eofErr;
  }
  f->mark = target;
  return noErr;
}

OSErr GetEOF(SInt16 refNum, SInt32* logEOF) {
  const auto tablesLock = tbfiles::internal::LockTables();
  const OpenFork* f = ForkByRef(refNum);
  if (f == nullptr) return rfNumErr;
  if (logEOF == nullptr) return paramErr;
  OSErr err;
  const SInt64 eof = ForkLength(*f, &err);
  if (err != noErr) return err;
  *logEOF = Clamp32(eof);
  // A file longer than 32-bit positions reach cannot be described here.
  if (eof > SInt64(INT32_MAX)) return posErr;
  return noErr;
}

OSErr SetEOF(SInt16 refNum, SInt32 logEOF) {
  const auto tablesLock = tbfiles::internal::LockTables();
  OpenFork* f = ForkByRef(refNum);
  if (f == nullptr) return rfNumErr;
  if (!f->canWrite) return wrPermErr;
  if (logEOF < 0) return paramErr;
  if (f->resourceFork) {
    // An empty fork of a file without a companion needs none.
    if (logEOF == 0 && f->forkLengthField < 0) return noErr;
    const OSErr ready = MakeForkWritable(*f);
    if (ready != noErr) return ready;
    if (SInt64(logEOF) > SInt64(INT32_MAX) - f->forkBase) return dskFulErr;
  }
  if (ftruncate(f->fd, off_t(f->forkBase + logEOF)) != 0) return tbfiles::ErrnoToOSErr(errno);
  if (f->knownLength != nullptr) *f->knownLength = logEOF;
  if (f->resourceFork) {
    const OSErr stored = SetForkLength(*f, logEOF);
    if (stored != noErr) return stored;
  }
  if (f->mark > logEOF) f->mark = logEOF;
  return noErr;
}

OSErr tbfiles::ForkDescriptor(SInt16 refNum, int* fd) {
  const auto tablesLock = tbfiles::internal::LockTables();
  const OpenFork* f = ForkByRef(refNum);
  if (f == nullptr) return rfNumErr;
  if (fd == nullptr || f->resourceFork) return paramErr;
  *fd = f->fd;
  return noErr;
}

namespace {

// A transfer of an open fork at a position made through its mark (under the
// tables lock, which the caller holds): the mark is put back afterwards and
// *count takes the bytes moved (`moved`, which `transfer` updates).
template <typename Transfer>
OSErr AtPositionThroughMark(OpenFork& f, SInt64 position, SInt32* count, Transfer transfer, const SInt32& moved) {
  const SInt64 saved = f.mark;
  f.mark = position;
  const OSErr err = transfer();
  f.mark = saved;
  *count = moved;
  return err;
}

}  // namespace

OSErr tbfiles::ReadForkAt(SInt16 refNum, SInt64 position, SInt32* count, void* buffPtr) {
  if (count == nullptr || *count < 0) return paramErr;
  SInt32 wanted = *count;
  *count = 0;
  int fd = -1;
  {
    const auto tablesLock = tbfiles::internal::LockTables();
    OpenFork* f = ForkByRef(refNum);
    if (f == nullptr) return rfNumErr;
    if (position < 0) return posErr;
    if (wanted == 0) return noErr;
    if (buffPtr == nullptr) return paramErr;
    if (position > SInt64(INT32_MAX)) return eofErr;
    if (f->resourceFork) {
      // A resource fork's descriptor and extent change when it is first
      // written: its reads stay under the lock, through the mark.
      return AtPositionThroughMark(*f, position, count, [&] { return FSRead(refNum, &wanted, buffPtr); }, wanted);
    }
    // A data fork keeps its descriptor until it is closed.
    fd = f->fd;
  }
  SInt32 got = 0;
  OSErr err = noErr;
  while (got < wanted) {
    const ssize_t n = pread(fd, static_cast<char*>(buffPtr) + got, size_t(wanted - got), off_t(position + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      err = tbfiles::ErrnoToOSErr(errno);
      break;
    }
    if (n == 0) {
      err = eofErr;
      break;
    }
    got += SInt32(n);
  }
  *count = got;
  return err;
}

OSErr tbfiles::WriteForkAt(SInt16 refNum, SInt64 position, SInt32* count, const void* buffPtr) {
  if (count == nullptr || *count < 0) return paramErr;
  SInt32 wanted = *count;
  *count = 0;
  int fd = -1;
  std::shared_ptr<SInt64> knownLength;
  {
    const auto tablesLock = tbfiles::internal::LockTables();
    OpenFork* f = ForkByRef(refNum);
    if (f == nullptr) return rfNumErr;
    if (!f->canWrite) return wrPermErr;
    if (position < 0) return posErr;
    if (wanted == 0) return noErr;
    if (buffPtr == nullptr) return paramErr;
    if (SInt64(wanted) > SInt64(INT32_MAX) - position) return dskFulErr;
    if (f->resourceFork) {
      // A resource fork's descriptor, extent and stored length change as it
      // is written: its writes stay under the lock, through the mark.
      return AtPositionThroughMark(*f, position, count, [&] { return FSWrite(refNum, &wanted, buffPtr); }, wanted);
    }
    fd = f->fd;
    knownLength = f->knownLength;
  }
  SInt32 done = 0;
  OSErr err = noErr;
  while (done < wanted) {
    const ssize_t n = pwrite(fd, static_cast<const char*>(buffPtr) + done, size_t(wanted - done), off_t(position + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      err = tbfiles::ErrnoToOSErr(errno);
      break;
    }
    done += SInt32(n);
  }
  *count = done;
  if (done > 0 && knownLength != nullptr) {
    const auto tablesLock = tbfiles::internal::LockTables();
    if (position + done > *knownLength) *knownLength = position + done;
  }
  return err;
}

OSErr tbfiles::ZeroForkRange(SInt16 refNum, SInt64 position, SInt32 length) {
  if (length < 0) return paramErr;
  int fd = -1;
  {
    const auto tablesLock = tbfiles::internal::LockTables();
    OpenFork* f = ForkByRef(refNum);
    if (f == nullptr) return rfNumErr;
    if (!f->canWrite) return wrPermErr;
    if (position < 0) return posErr;
    if (length == 0) return noErr;
    OSErr lengthErr = noErr;
    const SInt64 end = LengthForPosition(*f, position + length, &lengthErr);
    if (lengthErr != noErr) return lengthErr;
    if (position + length > end) return eofErr;
    if (!f->resourceFork) fd = f->fd;
  }
#ifdef FALLOC_FL_PUNCH_HOLE
  if (fd >= 0) {
    int r;
    do {
      r = fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(position), off_t(length));
    } while (r != 0 && errno == EINTR);
    if (r == 0) return noErr;
  }
#endif
  // No holes here (the file system refused, whatever its reason): zeros are
  // written, and a real fault of the file shows in the writes.
  const SInt32 chunk = std::min<SInt32>(length, SInt32(1) << 20);
  std::vector<char> zeros(size_t(chunk), 0);
  for (SInt32 done = 0; done < length;) {
    SInt32 n = std::min(chunk, length - done);
    const OSErr err = tbfiles::WriteForkAt(refNum, position + done, &n, zeros.data());
    if (err != noErr) return err;
    done += n;
  }
  return noErr;
}

OSErr FSClose(SInt16 refNum) {
  const auto tablesLock = tbfiles::internal::LockTables();
  auto it = S().forks.find(refNum);
  if (it == S().forks.end()) return rfNumErr;
  const int fd = it->second.fd;
  S().forks.erase(it);
  if (close(fd) != 0 && errno != EINTR) return tbfiles::ErrnoToOSErr(errno);
  return noErr;
}

OSErr FlushVol(ConstStr63Param volName, SInt16 vRefNum) {
  const auto tablesLock = tbfiles::internal::LockTables();
  Volume* vol;
  if (volName != nullptr && volName[0] > 0) {
    std::string name = PascalToString(volName);
    const size_t colon = name.find(':');
    if (colon != std::string::npos) name.resize(colon);
    vol = VolumeByName(name);
  } else {
    vol = vRefNum == 0 ? DefaultVolume() : VolumeByRef(vRefNum);
  }
  if (vol == nullptr) return nsvErr;
  // Writes go straight to the kernel; flushing means committing the files
  // still open for writing on this volume to the disk.
  OSErr result = noErr;
  for (const auto& entry : S().forks) {
    if (entry.second.vRefNum == vol->vRefNum && entry.second.canWrite &&
        fdatasync(entry.second.fd) != 0 && result == noErr)
      result = tbfiles::ErrnoToOSErr(errno);
  }
  return result;
}

// ===========================================================================
// Configuration shared with the folder and test-knob sources.

// ---------------------------------------------------------------------------
// Resource forks, exchanging files, setting catalog information, volume
// parameters and the desktop database.

namespace {

// The desktop databases' applications, by volume (tbtest::AddDesktopApplication).
struct DesktopApplication {
  SInt16 vRefNum;
  OSType creator;
  SInt32 parID;
  std::string macName;
};
std::vector<DesktopApplication>& DesktopApplications() {
  static std::vector<DesktopApplication> apps;
  return apps;
}

// Unix seconds of a date in seconds since 1904, local time (the inverse of
// MacSeconds(..., true)).
SInt64 UnixSecondsOfLocal(UInt32 macSeconds) {
  SInt64 t = SInt64(macSeconds) - SInt64(kMacEpochOffset);
  time_t guess = static_cast<time_t>(t);
  struct tm tmv;
  if (localtime_r(&guess, &tmv) != nullptr) t -= tmv.tm_gmtoff;
  return t;
}

OSErr SetModified(const std::string& path, UInt32 macSeconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(UnixSecondsOfLocal(macSeconds));
  times[1].tv_nsec = 0;
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return tbfiles::ErrnoToOSErr(errno);
  return noErr;
}

}  // namespace

OSErr HOpenRF(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName, SInt8 permission, SInt16* refNum) {
  const auto tablesLock = tbfiles::internal::LockTables();
  if (refNum == nullptr) return paramErr;
  if (permission < fsCurPerm || permission > fsRdWrShPerm) return paramErr;
  Item item;
  const OSErr err = ResolveExisting(vRefNum, dirID, fileName, &item);
  if (err != noErr) return err;
  if (!S_ISREG(item.node.st.st_mode)) return notAFileErr;
  const bool shared = permission == fsRdWrShPerm;
  bool canWrite = permission != fsRdPerm;
  if (canWrite) {
    // One path at a time writes a fork (shared paths excepted).
    SInt16 writerRef = 0;
    for (const auto& entry : S().forks) {
      const OpenFork& f = entry.second;
      if (f.resourceFork && f.dev == item.node.st.st_dev && f.ino == item.node.st.st_ino && f.canWrite &&
          !(f.shared && shared))
        writerRef = entry.first;
    }
    OSErr refusal = noErr;
    if (!VolumeWritable(*item.vol)) refusal = vLckdErr;
    else if (item.node.locked()) refusal = permErr;
    else if (writerRef != 0) refusal = opWrErr;
    if (refusal != noErr) {
      if (permission != fsCurPerm) {
        if (refusal == opWrErr) *refNum = writerRef;
        return refusal;
      }
      canWrite = false;
    }
  }
  // The fork lives in the companion; without one (or without a fork in it)
  // the fork is empty and reads nothing until a write gives it a companion.
  int fd = -1;
  SInt64 base = 0, lengthField = -1;
  Companion c = ReadCompanion(item.path);
  if (c.exists && c.err != noErr) return c.err;
  const appledouble::EntryRef* fork = c.exists ? c.Find(appledouble::kResourceForkID) : nullptr;
  if (fork != nullptr && canWrite && !c.ForkIsLast()) {
    // The fork must end the companion to grow: laid out again now.
    const OSErr prepared = PrepareForkForWriting(item.path, &fd, &base, &lengthField);
    if (prepared != noErr) return prepared;
  } else if (fork != nullptr) {
    fd = OpenCompanion(item.path, canWrite);
    if (fd < 0 && canWrite && permission == fsCurPerm && (errno == EACCES || errno == EROFS || errno == EPERM)) {
      canWrite = false;
      fd = OpenCompanion(item.path, false);
    }
    if (fd < 0) return tbfiles::ErrnoToOSErr(errno);
    // The table read again through the path that stays open.
    Companion opened;
    ReadCompanionTable(fd, &opened);
    const appledouble::EntryRef* again = opened.err == noErr ? opened.Find(appledouble::kResourceForkID) : nullptr;
    if (again == nullptr || (canWrite && !opened.ForkIsLast())) {
      close(fd);
      return ioErr;
    }
    base = again->offset;
    lengthField = SInt64(appledouble::kHeaderSize) + opened.IndexOf(again) * appledouble::kEntrySize + 8;
  } else {
    fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return tbfiles::ErrnoToOSErr(errno);
  }
  const OSErr entered = EnterFork(fd, item.node.st, item, item.node.st, canWrite, shared, true, refNum);
  if (entered == noErr) {
    OpenFork* f = ForkByRef(*refNum);
    f->forkBase = base;
    f->forkLengthField = lengthField;
  }
  return entered;
}

OSErr FSpOpenRF(const FSSpec* spec, SInt8 permission, SInt16* refNum) {
  const auto tablesLock = tbfiles::internal::LockTables();
  if (spec == nullptr) return paramErr;
  return HOpenRF(spec->vRefNum, spec->parID, spec->name, permission, refNum);
}

OSErr FSpExchangeFiles(const FSSpec* source, const FSSpec* dest) {
  const auto tablesLock = tbfiles::internal::LockTables();
  if (source == nullptr || dest == nullptr) return paramErr;
  Item a, b;
  OSErr err = ResolveSpec(source, &a);
  if (err == noErr && !a.exists) err = fnfErr;
  if (err != noErr) return err;
  err = ResolveSpec(dest, &b);
  if (err == noErr && !b.exists) err = fnfErr;
  if (err != noErr) return err;
  if (!S_ISREG(a.node.st.st_mode) || !S_ISREG(b.node.st.st_mode)) return notAFileErr;
  if (a.vol != b.vol) return diffVolErr;
  if (!VolumeWritable(*a.vol)) return vLckdErr;
  if (a.path == b.path) return noErr;
  // The contents change places; names, Finder information and catalog ids
  // stay with the catalog entries; open paths follow the contents.
  FInfo infoA, infoB;
  ReadFinderInfo(a.path, &infoA);
  ReadFinderInfo(b.path, &infoB);
  if (renameat2(AT_FDCWD, a.path.c_str(), AT_FDCWD, b.path.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return tbfiles::ErrnoToOSErr(errno);
    // A file system without the exchange: through a third name.
    const std::string temp = a.path + ".exchange-" + std::to_string(getpid());
    if (rename(a.path.c_str(), temp.c_str()) != 0) return tbfiles::ErrnoToOSErr(errno);
    if (rename(b.path.c_str(), a.path.c_str()) != 0) {
      const int e = errno;
      rename(temp.c_str(), a.path.c_str());
      return tbfiles::ErrnoToOSErr(e);
    }
    if (rename(temp.c_str(), b.path.c_str()) != 0) return tbfiles::ErrnoToOSErr(errno);
  }
  // The resource forks are contents too: the companions change places, and
  // then take the Finder information of the names they now sit beside.
  const std::string companionA = CompanionPath(a.path), companionB = CompanionPath(b.path);
  if (renameat2(AT_FDCWD, companionA.c_str(), AT_FDCWD, companionB.c_str(), RENAME_EXCHANGE) != 0) {
    struct stat cst;
    const bool haveA = lstat(companionA.c_str(), &cst) == 0, haveB = lstat(companionB.c_str(), &cst) == 0;
    if (haveA && !haveB) {
      rename(companionA.c_str(), companionB.c_str());
    } else if (haveB && !haveA) {
      rename(companionB.c_str(), companionA.c_str());
    } else if (haveA && haveB) {
      const std::string temp = companionA + ".exchange-" + std::to_string(getpid());
      if (rename(companionA.c_str(), temp.c_str()) == 0) {
        rename(companionB.c_str(), companionA.c_str());
        rename(temp.c_str(), companionB.c_str());
      }
    }
  }
  WriteFinderInfo(a.path, infoA.fdType, infoA.fdCreator, infoA.fdFlags, &infoA);
  WriteFinderInfo(b.path, infoB.fdType, infoB.fdCreator, infoB.fdFlags, &infoB);
  State& s = S();
  const SInt32 idA = NodeID(*a.vol, a.path, a.node.st), idB = NodeID(*b.vol, b.path, b.node.st);
  s.inodeID[std::make_pair(a.node.st.st_dev, a.node.st.st_ino)] = idB;
  s.inodeID[std::make_pair(b.node.st.st_dev, b.node.st.st_ino)] = idA;
  // Open paths of either fork follow the contents (the companions moved with them).
  for (auto& entry : s.forks) {
    OpenFork& f = entry.second;
    if (f.dev == a.node.st.st_dev && f.ino == a.node.st.st_ino) {
      f.path = b.path;
      f.parID = b.parID;
      f.macName = b.macName;
      f.fileID = idB;
    } else if (f.dev == b.node.st.st_dev && f.ino == b.node.st.st_ino) {
      f.path = a.path;
      f.parID = a.parID;
      f.macName = a.macName;
      f.fileID = idA;
    }
  }
  return noErr;
}

OSErr PBSetCatInfoSync(CInfoPBPtr pb) {
  const auto tablesLock = tbfiles::internal::LockTables();
  if (pb == nullptr) return paramErr;
  HFileInfo& f = pb->hFileInfo;
  Item item;
  // A name names the item in folder ioDirID; no name, the folder itself.
  OSErr err = (f.ioNamePtr == nullptr || f.ioNamePtr[0] == 0)
                  ? Resolve(f.ioVRefNum, f.ioDirID, std::string(), &item)
                  : ResolveExisting(f.ioVRefNum, f.ioDirID, f.ioNamePtr, &item);
  if (err == noErr && !VolumeWritable(*item.vol)) err = vLckdErr;
  if (err == noErr) {
    if (item.node.isDir()) {
      err = SetModified(item.path, pb->dirInfo.ioDrMdDat);
    } else {
      const int e = WriteFinderInfo(item.path, f.ioFlFndrInfo.fdType, f.ioFlFndrInfo.fdCreator,
                                    f.ioFlFndrInfo.fdFlags, &f.ioFlFndrInfo);
      err = e != 0 ? tbfiles::ErrnoToOSErr(e) : SetModified(item.path, f.ioFlMdDat);
    }
  }
  f.ioResult = err;
  return err;
}

OSErr PBHGetVolParmsSync(HParmBlkPtr pb) {
  const auto tablesLock = tbfiles::internal::LockTables();
  if (pb == nullptr) return paramErr;
  IOParam& io = pb->ioParam;
  const Volume* vol = io.ioVRefNum == 0 ? DefaultVolume() : VolumeByRef(io.ioVRefNum);
  OSErr err = vol == nullptr ? nsvErr : noErr;
  if (err == noErr && (io.ioBuffer == nullptr || io.ioReqCount < 0)) err = paramErr;
  if (err == noErr) {
    // Version 2 of the answer: a local volume (no server), no attributes.
    GetVolParmsInfoBuffer answer{};
    answer.vMVersion = 2;
    answer.vMAttrib = 0;
    answer.vMLocalHand = nullptr;
    answer.vMServerAdr = 0;
    answer.vMVolumeGrade = 0;
    answer.vMForeignPrivID = 0;
    const size_t n = std::min(size_t(io.ioReqCount), sizeof answer);
    std::memcpy(io.ioBuffer, &answer, n);
    io.ioActCount = SInt32(n);
  }
  io.ioResult = err;
  return err;
}

OSErr PBDTGetPath(DTPBPtr pb) {
  const auto tablesLock = tbfiles::internal::LockTables();
  if (pb == nullptr) return paramErr;
  const Volume* vol = pb->ioVRefNum == 0 ? DefaultVolume() : VolumeByRef(pb->ioVRefNum);
  OSErr err = vol == nullptr ? nsvErr : noErr;
  // The desktop database of a volume is named by the volume's number.
  if (err == noErr) pb->ioDTRefNum = vol->vRefNum;
  pb->ioResult = err;
  return err;
}

OSErr PBDTGetAPPLSync(DTPBPtr pb) {
  const auto tablesLock = tbfiles::internal::LockTables();
  if (pb == nullptr) return paramErr;
  OSErr err = VolumeByRef(pb->ioDTRefNum) == nullptr ? rfNumErr : noErr;
  if (err == noErr) {
    // ioIndex 0 (or 1): the first application of the creator, 2 the second ...
    const SInt16 wanted = pb->ioIndex <= 1 ? 1 : pb->ioIndex;
    SInt16 seen = 0;
    err = afpItemNotFound;
    for (const DesktopApplication& app : DesktopApplications()) {
      if (app.vRefNum != pb->ioDTRefNum || app.creator != pb->ioFileCreator) continue;
      if (++seen < wanted) continue;
      pb->ioAPPLParID = app.parID;
      if (pb->ioNamePtr != nullptr) StringToPascal(app.macName, pb->ioNamePtr, 255);
      err = noErr;
      break;
    }
  }
  pb->ioResult = err;
  return err;
}

void tbtest::AddDesktopApplication(const FSSpec& application, OSType creator) {
  const auto tablesLock = tbfiles::internal::LockTables();
  DesktopApplications().push_back(
      DesktopApplication{application.vRefNum, creator, application.parID, PascalToString(application.name)});
}

void tbtest::ClearDesktopApplications() {
  const auto tablesLock = tbfiles::internal::LockTables();
  DesktopApplications().clear(); }

namespace tbfiles::internal {

std::unique_lock<std::recursive_mutex> LockTables() {
  static std::recursive_mutex tables;
  return std::unique_lock<std::recursive_mutex>(tables);
}

void ResetConfiguration() {
  const auto tablesLock = tbfiles::internal::LockTables();
  S().ResetVolumes(); }

void SetFolderRoot(const std::string& posixDir) {
  const auto tablesLock = tbfiles::internal::LockTables();
  S().folderRoot = posixDir.empty() ? std::string() : AbsolutePath(posixDir);
}

std::string FolderRoot() {
  const auto tablesLock = tbfiles::internal::LockTables();
  if (!S().folderRoot.empty()) return S().folderRoot;
  const char* tmp = std::getenv("TMPDIR");
  std::string base = (tmp != nullptr && tmp[0] == '/') ? std::string(tmp) : std::string("/tmp");
  base = CanonicalDir(base);
  return JoinPath(base, "kelvane-" + std::to_string(geteuid()));
}

void SetMainVolumeRoot(const std::string& posixDir) {
  const auto tablesLock = tbfiles::internal::LockTables();
  S().volumes.front().root = CanonicalDir(AbsolutePath(posixDir));
}

void SetMainVolumeName(const std::string& macRomanName) {
  const auto tablesLock = tbfiles::internal::LockTables();
  if (!macRomanName.empty() && macRomanName.size() <= 27 &&
      macRomanName.find(':') == std::string::npos)
    S().volumes.front().name = macRomanName;
}

SInt16 MapVolume(const std::string& macRomanName, const std::string& posixDir) {
  const auto tablesLock = tbfiles::internal::LockTables();
  if (macRomanName.empty() || macRomanName.size() > 27 ||
      macRomanName.find(':') != std::string::npos || VolumeByName(macRomanName) != nullptr)
    return 0;
  State& s = S();
  const SInt16 ref = s.nextVolumeRef;
  s.nextVolumeRef = SInt16(s.nextVolumeRef - 1);
  s.volumes.push_back({ref, macRomanName, CanonicalDir(AbsolutePath(posixDir)), false});
  return ref;
}

void SetVolumeLocked(SInt16 vRefNum, bool locked) {
  const auto tablesLock = tbfiles::internal::LockTables();
  Volume* v = VolumeByRef(vRefNum);
  if (v != nullptr) v->locked = locked;
}

bool IsVolumeRefNum(SInt16 vRefNum) {
  const auto tablesLock = tbfiles::internal::LockTables();
  return VolumeByRef(vRefNum) != nullptr; }

OSErr DirectoryID(const std::string& posixDir, SInt16* vRefNum, SInt32* dirID) {
  const auto tablesLock = tbfiles::internal::LockTables();
  const std::string abs = AbsolutePath(posixDir);
  Volume* vol = VolumeForPath(abs);
  if (vol == nullptr) return nsvErr;
  struct stat st;
  if (stat(abs.c_str(), &st) != 0) return tbfiles::ErrnoToOSErr(errno);
  if (!S_ISDIR(st.st_mode)) return dirNFErr;
  *vRefNum = vol->vRefNum;
  *dirID = NodeID(*vol, abs, st);
  return noErr;
}

}  // namespace tbfiles::internal

OSErr FSGetDataForkName(HFSUniStr255* dataForkName) {
  const auto tablesLock = tbfiles::internal::LockTables();
  if (dataForkName == nullptr) return paramErr;
  dataForkName->length = 0;
  return noErr;
}

OSErr FSGetResourceForkName(HFSUniStr255* resourceForkName) {
  const auto tablesLock = tbfiles::internal::LockTables();
  if (resourceForkName == nullptr) return paramErr;
  static const char kName[] = "RESOURCE_FORK";
  resourceForkName->length = UInt16(sizeof kName - 1);
  for (size_t i = 0; i + 1 < sizeof kName; ++i) resourceForkName->unicode[i] = UniChar(UInt8(kName[i]));
  return noErr;
}
