// The resource compiler's pictures: PNG data in a temporary file, compiled
// as a colour icon, an icon, a cursor and a colour cursor.  Each is either
// refused with a message or compiled into a resource that the toolbox's
// reader of its type takes, with the picture's size.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "RezCompiler.h"
#include "toolbox/ResourceTemplates.h"

namespace {

// Compiles one resource of the picture; its data, or empty when refused.
std::vector<UInt8> Compile(const std::string& body) {
  rezc::Compiler compiler;
  if (!compiler.AddSource("resource " + body, "fuzz.r")) {
    kfuzz::Require(!compiler.Errors().empty(), "a refused picture without a message");
    return {};
  }
  kfuzz::Require(compiler.Resources().size() == 1, "one resource compiled");
  return compiler.Resources()[0].data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = kfuzz::TempFolder() + "/picture.png";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    kfuzz::Require(bool(out), "could not write the temporary file");
  }
  const std::string name = std::string("\"") + path + "\"";

  std::vector<UInt8> bytes = Compile("'cicn' 1 { coloricon " + name + " }");
  if (!bytes.empty()) {
    restmpl::ColorIconTemplate icon;
    kfuzz::Require(restmpl::ParseCicn(bytes.data(), bytes.size(), &icon), "a compiled colour icon does not read");
    kfuzz::Require(icon.width >= 1 && icon.width <= 256 && icon.height >= 1 && icon.height <= 256,
                   "a colour icon of another size");
    kfuzz::Require(icon.indices.size() == size_t(icon.width) * size_t(icon.height), "pixels missing");
  }
  bytes = Compile("'ICON' 1 { icon " + name + " }");
  if (!bytes.empty()) {
    restmpl::IconBits bits;
    kfuzz::Require(bytes.size() == 128 && restmpl::ParseICON(bytes.data(), bytes.size(), &bits),
                   "a compiled icon does not read");
  }
  bytes = Compile("'CURS' 1 { cursor " + name + " hotspot 3, 4 }");
  if (!bytes.empty()) {
    restmpl::CursorBits bits;
    kfuzz::Require(bytes.size() == 68 && restmpl::ParseCURS(bytes.data(), bytes.size(), &bits) &&
                       bits.hotSpot.v == 3 && bits.hotSpot.h == 4,
                   "a compiled cursor does not read");
  }
  bytes = Compile("'crsr' 1 { colorcursor " + name + " hotspot 0, 15 }");
  if (!bytes.empty()) {
    restmpl::ColorCursorTemplate cursor;
    kfuzz::Require(restmpl::ParseCrsr(bytes.data(), bytes.size(), &cursor) && cursor.hasColor,
                   "a compiled colour cursor does not read with its colours");
  }
  kfuzz::RemoveTempFile("picture.png");
  return 0;
}
