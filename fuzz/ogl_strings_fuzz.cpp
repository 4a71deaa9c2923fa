// What the OpenGL implementation says of itself, read by the OpenGL
// environment: a version string (its short form and version code) and an
// extension string (capability bits).  The first byte chooses which.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "display/OGLEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    const std::string shortVersion = display::ShortVersion(text.c_str());
    kfuzz::Require(shortVersion.size() <= text.size(), "a short version longer than the version");
    kfuzz::Require(shortVersion.find_first_not_of("0123456789.") == std::string::npos,
                   "a short version with other characters than digits and dots");
    const SInt32 code = display::VersionCode(shortVersion);
    kfuzz::Require(code >= 1000 && code <= 1060 && code % 10 == 0, "a version code outside 1000 to 1060");
  } else {
    const display::OGLCapabilities bits = display::ParseExtensionStrings(text.c_str(), data[0] >> 1);
    // Only known names, the version bit and the edge-clamp text set bits.
    kfuzz::Require(!bits.test(0) && !bits.test(12) && bits.count() <= 111 && !bits.test(111),
                   "a capability bit no extension name sets");
    (void)display::hashie(text.c_str());
  }
  return 0;
}
