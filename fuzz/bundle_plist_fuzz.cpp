// A module bundle's Info.plist, as the host stand-in and the Core Foundation
// stand-in read it: the input becomes Contents/Info.plist of a bundle folder
// whose executable is missing.  The host names the executable from the
// plist (or from the folder) and refuses the bundle with HostError, never
// looking outside Contents/MacOS; CFBundleCreate reads the identifier and
// the executable, which must lie in the bundle's MacOS folder.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "hostapp/Host.h"
#include "toolbox/CoreFoundation.h"

namespace {

using hostapp::HostError;
using hostapp::QZHost;

// The path of a CFURL as text ("" for none).
std::string PathOf(CFURLRef url) {
  if (url == nullptr) return std::string();
  char buffer[4096];
  if (!CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(buffer), sizeof buffer))
    return std::string();
  return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  // A folder of its own for every input: bundles are kept per folder.
  static unsigned counter = 0;
  const std::string bundle = kfuzz::TempFolder() + "/Module" + std::to_string(++counter) + ".bundle";
  const std::string contents = bundle + "/Contents";
  std::filesystem::create_directories(contents + "/MacOS");
  {
    std::ofstream out(contents + "/Info.plist", std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    kfuzz::Require(bool(out), "could not write the Info.plist");
  }

  {
    QZHost host;
    try {
      host.LoadBundle(bundle);
      kfuzz::Require(false, "a bundle without its executable was loaded");
    } catch (const HostError& e) {
      // "no executable <contents>/MacOS/<name> in the bundle": the name is
      // one file name, never a path.
      const std::string what = e.what();
      if (what == "the bundle's Info.plist names an executable that is not a plain file name") {
        std::filesystem::remove_all(bundle);
        return 0;
      }
      const std::string head = "no executable " + contents + "/MacOS/";
      kfuzz::Require(what.compare(0, head.size(), head) == 0, "the host looked for the executable elsewhere");
      const std::string name = what.substr(head.size(), what.size() - head.size() - std::string(" in the bundle").size());
      kfuzz::Require(!name.empty() && name.find('/') == std::string::npos, "the executable's name is a path");
    }
  }

  CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(bundle.data()),
                                                         CFIndex(bundle.size()), true);
  kfuzz::Require(url != nullptr, "no URL for the bundle folder");
  CFBundleRef b = CFBundleCreate(nullptr, url);
  kfuzz::Require(b != nullptr, "no bundle for the bundle folder");
  if (CFStringRef id = CFBundleGetIdentifier(b)) (void)CFStringGetLength(id);
  if (CFURLRef exe = CFBundleCopyExecutableURL(b)) {
    const std::string path = PathOf(exe);
    const std::string folder = contents + "/MacOS/";
    kfuzz::Require(path.compare(0, folder.size(), folder) == 0 &&
                       path.find('/', folder.size()) == std::string::npos,
                   "the bundle's executable lies outside its MacOS folder");
    CFRelease(exe);
  }
  CFRelease(b);
  CFRelease(url);
  std::filesystem::remove_all(bundle);
  return 0;
}
