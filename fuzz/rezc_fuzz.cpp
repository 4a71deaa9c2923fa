// The resource compiler's reader of resource descriptions: a text is either
// compiled (into no more data than a resource file can hold) or refused with
// at least one message; a compiled text is written
// as a resource file (or refused with a message) that the format module
// reads back holding exactly the compiled resources.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "RezCompiler.h"
#include "toolbox/ResourceFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rezc::Compiler compiler;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!compiler.AddSource(text, "fuzz.r")) {
    kfuzz::Require(!compiler.Errors().empty(), "a refused text without a message");
    return 0;
  }
  kfuzz::Require(compiler.Errors().empty(), "a compiled text with messages");
  // A text whose data cannot fit any resource file is refused as it is
  // compiled, before more memory than one file can hold is taken: data
  // blocks start below 16 MB and one block holds at most 16 MB.
  constexpr size_t kMaxFileData = size_t(32) * 1024 * 1024;
  size_t held = 0;
  for (const rezc::CompiledResource& r : compiler.Resources()) held += r.data.size();
  kfuzz::Require(held <= kMaxFileData, "compiled more data than a resource file can hold");

  std::vector<UInt8> file;
  if (!compiler.Write(&file)) {
    kfuzz::Require(!compiler.Errors().empty(), "a refused file without a message");
    return 0;
  }
  resfmt::Image image;
  kfuzz::Require(resfmt::Parse(file.data(), file.size(), &image) == noErr, "a compiled file does not parse");

  size_t total = 0;
  for (const resfmt::Type& t : image.types) total += t.resources.size();
  kfuzz::Require(total == compiler.Resources().size(), "the file holds another number of resources");
  for (const rezc::CompiledResource& r : compiler.Resources()) {
    const resfmt::Resource* found = nullptr;
    for (const resfmt::Type& t : image.types)
      if (t.type == r.type)
        for (const resfmt::Resource& res : t.resources)
          if (res.id == r.id) found = &res;
    kfuzz::Require(found != nullptr, "a compiled resource is missing from the file");
    kfuzz::Require(found->size == r.data.size() &&
                       (r.data.empty() || std::memcmp(found->data, r.data.data(), r.data.size()) == 0),
                   "a compiled resource's data differs in the file");
    kfuzz::Require(found->hasName == r.hasName && found->name == r.name, "a compiled resource's name differs");
    kfuzz::Require(found->attributes == r.attributes, "a compiled resource's attributes differ");
  }
  return 0;
}
