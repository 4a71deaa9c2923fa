// Core Foundation bundles: folders with an Info.plist, an executable and a
// resources folder; the main bundle, bundles found by identifier among those
// the process has open or loaded, resource lookup by name and extension, and
// the bundle's resource file opened through the Resource Manager.
#include <dirent.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "CFInternal.h"
#include "toolbox/Files.h"
#include "toolbox/InfoPlist.h"
#include "toolbox/Resources.h"

// Turns folders into bundle records and answers questions about them. BundleForFolder finds a
// folder in a registry keyed by path, or has NewBundle read its layout and Info.plist; the
// destructor takes the record out again. The registry holds plain pointers without a retain, so a
// record lives through its callers' references unless it is made immortal, as the main bundle and
// those of loaded executables are. The public calls that find or create records take one lock,
// which the helpers expect to be held already.
struct __CFBundle : cfimpl::Object {
  __CFBundle() : Object(cfimpl::kBundleTypeID) {}
  ~__CFBundle() override;

  std::string path;        // the bundle folder
  std::string resources;   // its resources folder ("" when it has none)
  std::string executable;  // path of the executable ("" when unknown)
  std::string executableName;
  // Owned by the bundle and released in its destructor; null when the plist gave no identifier.
  CFStringRef identifier = nullptr;
};

namespace {

// Live bundles by folder path, so that a folder has one bundle.
std::map<std::string, __CFBundle*>& Registry() {
  // Allocated once and never freed, so a bundle destroyed late in process exit still finds the
  // map.
  static auto* sRegistry = new std::map<std::string, __CFBundle*>;
  return *sRegistry;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a folder counts as one; a path that cannot be
  // examined gives false.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string StripExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  // "Foo.app" becomes "Foo", but ".hidden" stays whole because its only dot is the first
  // character.
  return (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "/usr" has the parent "/", and so has "/" itself, so climbing repeatedly stops at the root.
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes a bundle record for a folder (which must exist).
__CFBundle* NewBundle(const std::string& path) {
  auto* b = new __CFBundle;
  b->path = path;
  const std::string contents = path + "/Contents";
  // The Contents folder decides the layout. With it, the executable "tool" is looked for at
  // Contents/MacOS/tool; without it, directly in the bundle folder.
  const bool modern = IsDirectory(contents);
  const std::string base = modern ? contents : path;
  if (IsDirectory(base + "/Resources")) b->resources = base + "/Resources";
  std::string plist;
  std::string identifier;
  // A folder without a readable plist still becomes a bundle, only with no identifier and no
  // executable name.
  if (infoplist::ReadFile(base + "/Info.plist", &plist)) {
    if (infoplist::String(plist, "CFBundleIdentifier", &identifier))
      b->identifier = cfimpl::MakeStringFromUTF8(identifier);
    std::string exe;
    if (infoplist::String(plist, "CFBundleExecutable", &exe) && infoplist::IsPlainFileName(exe)) {
      // The name is kept even when no such file exists, because ResourceFilePath derives a
      // candidate from it.
      b->executableName = exe;
      const std::string candidate = base + (modern ? "/MacOS/" : "/") + exe;
      if (IsFile(candidate)) b->executable = candidate;
    }
  }
  return b;
}

// The bundle of a folder, made and registered when there is none yet
// (retained for the caller when `retain`).
__CFBundle* BundleForFolder(const std::string& path, bool retain) {
  auto& registry = Registry();
  auto it = registry.find(path);
  if (it != registry.end()) {
    if (retain) CFRetain(it->second);
    return it->second;
  }
  if (!IsDirectory(path)) return nullptr;
  // A new record starts with a retain count of 1, which already is the caller's reference, so
  // `retain` matters only for a record found in the registry.
  __CFBundle* b = NewBundle(path);
  registry[path] = b;
  return b;
}

std::mutex& Lock() {
  static std::mutex sLock;
  return sLock;
}

// Keeps, for the whole process, a bundle for every loaded executable that
// lies in a bundle's "Contents/MacOS" folder.
void KeepLoadedBundles() {
  std::vector<std::string> paths;
  // The callback only copies names; the file checks and the making of bundles wait until the walk
  // over the loaded objects has ended.
  dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t, void* data) -> int {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] == '/')
          static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
        return 0;
      },
      &paths);
  for (const std::string& exe : paths) {
    // For "/A/Foo.app/Contents/MacOS/foo" the two parents are the MacOS and Contents folders, and
    // the parent of the latter, "/A/Foo.app", is the bundle.
    const std::string macos = ParentOf(exe);
    if (BaseName(macos) != "MacOS") continue;
    const std::string contents = ParentOf(macos);
    if (BaseName(contents) != "Contents") continue;
    __CFBundle* b = BundleForFolder(ParentOf(contents), false);
    // Later scans meet the same bundles again, which is harmless because MakeImmortal ignores a
    // repeated call.
    if (b != nullptr) cfimpl::MakeImmortal(b);
  }
}

std::string ExecutablePath() {
  std::vector<char> buffer(4096);
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return std::string();
  // readlink writes no terminating zero, so the text is taken by its returned length.
  return std::string(buffer.data(), size_t(n));
}

bool HasExtension(const std::string& name, const std::string& ext) {
  // Something must stand before the dot: "a.rsrc" has the extension "rsrc", while ".rsrc" does
  // not.
  return name.size() > ext.size() + 1 && name.compare(name.size() - ext.size(), ext.size(), ext) == 0 &&
         name[name.size() - ext.size() - 1] == '.';
}

// The entries of a folder, sorted by their bytes.
std::vector<std::string> SortedEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (struct dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order; sorting makes "the first match" the same entry on each run.
  std::sort(names.begin(), names.end());
  return names;
}

// Path of the bundle's resource file (see CFBundleOpenBundleResourceMap), or "".
std::string ResourceFilePath(const __CFBundle* b) {
  if (b->resources.empty()) return std::string();
  std::vector<std::string> candidates;
  // For an executable "Foo" in "Bar.app" the order is Foo.rsrc, Bar.rsrc, then the first other
  // .rsrc file by name.
  if (!b->executableName.empty()) candidates.push_back(StripExtension(b->executableName) + ".rsrc");
  candidates.push_back(StripExtension(BaseName(b->path)) + ".rsrc");
  for (const std::string& name : candidates) {
    if (IsFile(b->resources + "/" + name)) return b->resources + "/" + name;
  }
  for (const std::string& name : SortedEntries(b->resources)) {
    if (HasExtension(name, "rsrc") && IsFile(b->resources + "/" + name))
      return b->resources + "/" + name;
  }
  return std::string();
}

}  // namespace

__CFBundle::~__CFBundle() {
  {
    auto& registry = Registry();
    auto it = registry.find(path);
    // Erases the entry only if it belongs to this record, so another bundle registered for the
    // path is left alone.
    if (it != registry.end() && it->second == this) registry.erase(it);
  }
  CFRelease(identifier);
}

CFTypeID CFBundleGetTypeID() { return cfimpl::kBundleTypeID; }

CFBundleRef CFBundleGetMainBundle() {
  std::lock_guard<std::mutex> guard(Lock());
  // Kept only once a bundle has been made, so a failed attempt is tried again on the next call.
  static __CFBundle* sMain = nullptr;
  if (sMain != nullptr) return sMain;
  const std::string exe = ExecutablePath();
  if (exe.empty()) return nullptr;
  std::string folder = ParentOf(exe);
  // An executable in Contents/MacOS belongs to the folder two levels further up; otherwise its own
  // folder is the bundle.
  if (BaseName(folder) == "MacOS" && BaseName(ParentOf(folder)) == "Contents")
    folder = ParentOf(ParentOf(folder));
  sMain = BundleForFolder(folder, false);
  if (sMain != nullptr) {
    // Callers get this pointer without a retain, and the static keeps it for good, so no release
    // may destroy it.
    cfimpl::MakeImmortal(sMain);
    // The running program is known even when the plist names no usable executable.
    if (sMain->executable.empty()) sMain->executable = exe;
  }
  return sMain;
}

CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID) {
  if (bundleID == nullptr) return nullptr;
  // Registers the main bundle so the search can find it. This has to come before the lock is
  // taken, because the call takes the same non-recursive mutex.
  CFBundleGetMainBundle();
  std::lock_guard<std::mutex> guard(Lock());
  // Scanned on each search, so that executables loaded since the last one are included.
  KeepLoadedBundles();
  for (const auto& entry : Registry()) {
    CFStringRef id = entry.second->identifier;
    // The result is not retained for the caller. The map is ordered by path, so of two bundles
    // with one identifier the lower path wins.
    if (id != nullptr && CFStringCompare(id, bundleID, 0) == kCFCompareEqualTo) return entry.second;
  }
  return nullptr;
}

CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL) {
  if (bundleURL == nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(Lock());
  // The caller owns one reference, whether the record is new or was already registered.
  return BundleForFolder(bundleURL->path, true);
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle) {
  return bundle ? cfimpl::MakeURL(bundle->path, true) : nullptr;
}

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle) { return bundle ? bundle->identifier : nullptr; }

CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle) {
  if (bundle == nullptr || bundle->resources.empty()) return nullptr;
  return cfimpl::MakeURL(bundle->resources, true);
}

CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle) {
  if (bundle == nullptr || bundle->executable.empty()) return nullptr;
  return cfimpl::MakeURL(bundle->executable, false);
}

CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName,
                                 CFStringRef resourceType, CFStringRef subDirName) {
  if (bundle == nullptr || bundle->resources.empty()) return nullptr;
  std::string folder = bundle->resources;
  if (subDirName != nullptr && CFStringGetLength(subDirName) > 0) {
    const std::string sub = cfimpl::StringToUTF8(subDirName);
    // The sub-folder must stay inside the resources folder.
    if (sub.find("..") != std::string::npos || sub[0] == '/') return nullptr;
    folder += "/" + sub;
  }
  const std::string name = resourceName ? cfimpl::StringToUTF8(resourceName) : std::string();
  std::string type = resourceType ? cfimpl::StringToUTF8(resourceType) : std::string();
  // Both "png" and ".png" are accepted as the type.
  if (!type.empty() && type[0] == '.') type.erase(0, 1);
  for (const std::string& entry : SortedEntries(folder)) {
    if (resourceName != nullptr) {
      // The name "icon" with type "png" must match the entry "icon.png" exactly, case included.
      // Without a name the first entry of the type is taken, and without either the first entry of
      // the folder.
      const std::string wanted = type.empty() ? name : name + "." + type;
      if (entry != wanted) continue;
    } else if (!type.empty() && !HasExtension(entry, type)) {
      continue;
    }
    const std::string full = folder + "/" + entry;
    return cfimpl::MakeURL(full, IsDirectory(full));
  }
  return nullptr;
}

CFBundleRefNum CFBundleOpenBundleResourceMap(CFBundleRef bundle) {
  if (bundle == nullptr) return kResFileNotOpened;
  const std::string file = ResourceFilePath(bundle);
  FSRef ref;
  if (file.empty() || FSPathMakeRef(reinterpret_cast<const UInt8*>(file.c_str()), &ref, nullptr) != noErr)
    return kResFileNotOpened;
  ResFileRefNum refNum = kResFileNotOpened;
  if (FSOpenResourceFile(&ref, 0, nullptr, fsRdPerm, &refNum) != noErr) return kResFileNotOpened;
  return refNum;
}

void CFBundleCloseBundleResourceMap(CFBundleRef bundle, CFBundleRefNum refNum) {
  // Zero and negative reference numbers are ignored and never reach CloseResFile.
  if (bundle == nullptr || refNum <= 0) return;
  CloseResFile(refNum);
}
