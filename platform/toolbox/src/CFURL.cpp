// Core Foundation file URLs: absolute POSIX paths with a directory flag,
// converted to and from POSIX and HFS path strings and File Manager
// references.
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "CFInternal.h"
#include "toolbox/Files.h"
#include "toolbox/MacRoman.h"

// Keeps a file URL as one normalised absolute POSIX path plus a directory flag, and translates it
// at the edges. Incoming POSIX strings, HFS strings and file references are brought to that path
// first, and MakeURL then allocates the object. The path has no trailing slash except for the root
// itself, and the component functions depend on this when they cut or join at the last slash. HFS
// conversions in either direction list the mounted volumes afresh on each call, so their result
// follows what is mounted at that moment.
__CFURL::~__CFURL() = default;

namespace {

// Empty parts are kept: "/a/" gives "", "a" and "". The caller must drop them.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// Makes an absolute path from a POSIX path: relative paths start at the
// working directory; empty and "." components go, ".." steps up (never above
// the root).  Answers "" when the working directory is unknown.
std::string NormalisePosix(const std::string& raw) {
  std::string full = raw;
  if (full.empty() || full[0] != '/') {
    std::vector<char> cwd(4096);
    if (getcwd(cwd.data(), cwd.size()) == nullptr) return std::string();
    full = std::string(cwd.data()) + "/" + raw;
  }
  // Works on the text alone, so symbolic links are not resolved: "/a/./b//../c/" keeps a, pushes
  // and pops b, then pushes c, giving "/a/c".
  std::vector<std::string> kept;
  for (const std::string& part : SplitPath(full)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  std::string out;
  for (const std::string& part : kept) out += "/" + part;
  return out.empty() ? std::string("/") : out;
}

// The volumes of the File Manager: Mac Roman name and POSIX root.
struct VolumeRoot {
  std::string macName;
  std::string root;
};

std::vector<VolumeRoot> Volumes() {
  std::vector<VolumeRoot> volumes;
  // Volume indexes start at 1, and the first failing index ends the list. A volume whose root
  // folder can't be turned into a path is left out without stopping the walk.
  for (SInt16 index = 1; index < 1000; ++index) {
    HParamBlockRec pb;
    std::memset(&pb, 0, sizeof(pb));
    Str255 name = {0};
    pb.volumeParam.ioNamePtr = name;
    pb.volumeParam.ioVolIndex = index;
    if (PBHGetVInfoSync(&pb) != noErr) break;
    FSSpec rootSpec;
    const unsigned char emptyName[1] = {0};
    if (FSMakeFSSpec(pb.volumeParam.ioVRefNum, fsRtDirID, emptyName, &rootSpec) != noErr) continue;
    std::string root;
    if (tbfiles::SpecToPath(rootSpec, &root) != noErr) continue;
    // The name is a Pascal string: its length is in byte 0 and the characters follow. The root is
    // normalised so that it compares directly with URL paths.
    volumes.push_back({std::string(reinterpret_cast<const char*>(name + 1), name[0]),
                       NormalisePosix(root)});
  }
  return volumes;
}

bool IsWithin(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  // The slash test stops a partial name from matching: "/Volumes/AB" does not lie within
  // "/Volumes/A".
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

// "Vol:a:b" to a POSIX path; "" when the path is partial, the volume unknown
// or a name not Mac Roman.
std::string HFSToPosix(const std::string& utf8) {
  // A name without a colon, or a leading colon, is a partial path.
  const size_t colon = utf8.find(':');
  if (colon == std::string::npos || colon == 0) return std::string();
  std::string volumeName;
  if (!macroman::FromUTF8(utf8.substr(0, colon), &volumeName)) return std::string();
  std::string root;
  for (const VolumeRoot& v : Volumes()) {
    // Both names are Mac Roman here, so equal lengths are compared byte for byte, ignoring case.
    // The first match wins when two volumes share a name.
    if (v.macName.size() == volumeName.size() &&
        strncasecmp(v.macName.c_str(), volumeName.c_str(), volumeName.size()) == 0) {
      root = v.root;
      break;
    }
  }
  if (root.empty()) return std::string();
  std::vector<std::string> parts;
  {
    std::string rest = utf8.substr(colon + 1);
    // One trailing colon only marks a folder, so "Vol:a:" equals "Vol:a". Without this it would
    // read as an empty name and step up.
    if (!rest.empty() && rest.back() == ':') rest.pop_back();
    size_t start = 0;
    // The bound includes the end of the string so that a final empty name still counts: "Vol:a::"
    // loses one colon, then reads "a" and "", which leads back to the volume root.
    while (!rest.empty() && start <= rest.size()) {
      size_t next = rest.find(':', start);
      if (next == std::string::npos) next = rest.size();
      std::string name = rest.substr(start, next - start);
      if (name.empty()) {
        // An empty name between colons steps up one folder.
        if (!parts.empty()) parts.pop_back();
      } else {
        // A '/' in a Mac name is a ':' on disk.
        for (char& c : name)
          if (c == '/') c = ':';
        // These are ordinary names in an HFS path but would navigate in a POSIX one, and the
        // result is not normalised again.
        if (name == "." || name == "..") return std::string();
        parts.push_back(name);
      }
      start = next + 1;
    }
  }
  // The root "/" becomes an empty prefix, so that joining does not produce "//a".
  std::string path = root == "/" ? std::string() : root;
  for (const std::string& part : parts) path += "/" + part;
  return path.empty() ? std::string("/") : path;
}

// A POSIX path to "Vol:a:b"; "" when it lies on no volume.
std::string PosixToHFS(const std::string& path) {
  const VolumeRoot* best = nullptr;
  const std::vector<VolumeRoot> volumes = Volumes();
  for (const VolumeRoot& v : volumes) {
    // The longest matching root wins, because "/" contains every path: with roots "/" and
    // "/Volumes/Data", the path "/Volumes/Data/x" becomes "Data:x".
    if (IsWithin(path, v.root) && (best == nullptr || v.root.size() > best->root.size())) best = &v;
  }
  if (best == nullptr) return std::string();
  std::string hfs = macroman::ToUTF8(best->macName) + ":";
  // Must come before the cut below, which skips the slash after the root and would start past the
  // end of the string.
  if (path == best->root) return hfs;
  std::string rest = best->root == "/" ? path.substr(1) : path.substr(best->root.size() + 1);
  // Swaps both characters in a single pass, since two successive replacements would merge them:
  // "a:b/c" becomes "a/b:c".
  for (char& c : rest) {
    if (c == ':') c = '/';
    else if (c == '/') c = ':';
  }
  return hfs + rest;
}

}  // namespace

namespace cfimpl {

// Stores the path unchanged, so callers must pass it already normalised. The root is a directory
// whatever the caller says.
CFURLRef MakeURL(const std::string& path, bool isDirectory) {
  auto* url = new __CFURL;
  url->path = path;
  url->isDirectory = isDirectory || path == "/";
  return url;
}

}  // namespace cfimpl

CFTypeID CFURLGetTypeID() { return cfimpl::kURLTypeID; }

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle pathStyle,
                                       Boolean isDirectory) {
  if (filePath == nullptr || filePath->units.empty()) return nullptr;
  const std::string utf8 = cfimpl::StringToUTF8(filePath);
  // An embedded zero would cut the path short wherever it is later passed on as a C string.
  if (utf8.find('\0') != std::string::npos) return nullptr;
  std::string posix;
  if (pathStyle == kCFURLPOSIXPathStyle) {
    posix = NormalisePosix(utf8);
  } else if (pathStyle == kCFURLHFSPathStyle) {
    posix = HFSToPosix(utf8);
  } else {
    return nullptr;
  }
  if (posix.empty()) return nullptr;
  // The flag is the caller's word; neither the disk nor a trailing slash is consulted.
  return cfimpl::MakeURL(posix, isDirectory);
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer, CFIndex bufLen,
                                                 Boolean isDirectory) {
  if (buffer == nullptr || bufLen <= 0) return nullptr;
  std::string raw(reinterpret_cast<const char*>(buffer), size_t(bufLen));
  // The buffer needs no terminator, but a zero within bufLen ends the path early.
  const size_t zero = raw.find('\0');
  if (zero != std::string::npos) raw.resize(zero);
  if (raw.empty()) return nullptr;
  const std::string posix = NormalisePosix(raw);
  if (posix.empty()) return nullptr;
  return cfimpl::MakeURL(posix, isDirectory);
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex maxBufLen) {
  if (url == nullptr || buffer == nullptr || maxBufLen <= 0) return false;
  // The terminating zero needs room too: "/tmp" takes 5 bytes. On failure the buffer is left
  // untouched.
  if (url->path.size() + 1 > size_t(maxBufLen)) return false;
  std::memcpy(buffer, url->path.c_str(), url->path.size() + 1);
  return true;
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle) {
  if (anURL == nullptr) return nullptr;
  if (pathStyle == kCFURLPOSIXPathStyle) return cfimpl::MakeStringFromUTF8(anURL->path);
  if (pathStyle == kCFURLHFSPathStyle) {
    const std::string hfs = PosixToHFS(anURL->path);
    return hfs.empty() ? nullptr : cfimpl::MakeStringFromUTF8(hfs);
  }
  return nullptr;
}

CFURLRef CFURLCreateFromFSRef(CFAllocatorRef, const FSRef* fsRef) {
  if (fsRef == nullptr) return nullptr;
  std::vector<UInt8> path(4096);
  OSErr err = FSRefMakePath(fsRef, path.data(), UInt32(path.size()));
  // Only a buffer that is too small earns a second, larger try; other errors end in null.
  if (err == errFSBadBuffer) {
    path.resize(65536);
    err = FSRefMakePath(fsRef, path.data(), UInt32(path.size()));
  }
  if (err != noErr) return nullptr;
  Boolean isDirectory = false;
  FSRef check;
  // Converted back to a reference only to learn whether it is a directory; the new reference
  // itself is dropped.
  if (FSPathMakeRef(path.data(), &check, &isDirectory) != noErr) return nullptr;
  return cfimpl::MakeURL(NormalisePosix(reinterpret_cast<const char*>(path.data())), isDirectory);
}

Boolean CFURLGetFSRef(CFURLRef url, FSRef* fsRef) {
  if (url == nullptr || fsRef == nullptr) return false;
  return FSPathMakeRef(reinterpret_cast<const UInt8*>(url->path.c_str()), fsRef, nullptr) == noErr;
}

CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef url) {
  if (url == nullptr) return nullptr;
  if (url->path == "/") return cfimpl::MakeURL("/", true);
  const size_t slash = url->path.rfind('/');
  // "/a/b" gives "/a", while "/a" has its slash at 0 and gives "/" instead of an empty path. A
  // parent is always flagged as a directory.
  return cfimpl::MakeURL(slash == 0 ? std::string("/") : url->path.substr(0, slash), true);
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url, CFStringRef pathComponent,
                                               Boolean isDirectory) {
  if (url == nullptr || pathComponent == nullptr) return nullptr;
  const std::string name = cfimpl::StringToUTF8(pathComponent);
  // Accepting only a single plain name keeps the joined path normalised without another pass.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return nullptr;
  return cfimpl::MakeURL(url->path == "/" ? "/" + name : url->path + "/" + name, isDirectory);
}

CFStringRef CFURLCopyLastPathComponent(CFURLRef url) {
  if (url == nullptr) return nullptr;
  if (url->path == "/") return cfimpl::MakeStringFromUTF8("/");
  return cfimpl::MakeStringFromUTF8(url->path.substr(url->path.rfind('/') + 1));
}

CFStringRef CFURLCopyPathExtension(CFURLRef url) {
  if (url == nullptr || url->path == "/") return nullptr;
  const std::string name = url->path.substr(url->path.rfind('/') + 1);
  const size_t dot = name.rfind('.');
  // "a.tar.gz" gives "gz"; "name", ".profile" and "name." have no extension.
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return nullptr;
  return cfimpl::MakeStringFromUTF8(name.substr(dot + 1));
}

Boolean CFURLHasDirectoryPath(CFURLRef anURL) { return anURL != nullptr && anURL->isDirectory; }
