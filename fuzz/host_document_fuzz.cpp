// hostapp::ParseDocument: the host stand-in's documents as JSON text.  Text
// the reader refuses ends in DocumentError; a document it accepts is
// written again, and what is written reads back and writes the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzSupport.h"
#include "hostapp/Document.h"
#include "hostapp/DocumentFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string path = kfuzz::TempFolder() + "/document.json";
  std::string written;
  try {
    const hostapp::Document doc = hostapp::ParseDocument(text, path);
    written = hostapp::FormatDocument(doc);
  } catch (const hostapp::DocumentError&) {
    return 0;
  }
  std::string again;
  try {
    again = hostapp::FormatDocument(hostapp::ParseDocument(written, path));
  } catch (const hostapp::DocumentError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    kfuzz::Require(false, "a written document does not read back");
  }
  kfuzz::Require(again == written, "a written document reads back differently");
  return 0;
}
