// The host stand-in's own readings of an EPS file, done before (and after)
// Ghostscript draws it: whether the raster data of an "%ImageData" comment
// hold the rows it promises, whether the data blocks ("%%BeginData:",
// "%%BeginBinary:") hold what their counts promise, and whether a file that
// declares itself conforming ends with its "%%EOF" line.  Each answers a
// text that names the file, or nothing; none reads outside the file's
// PostScript section (after a DOS EPS header, the section it points to).
#include <cstddef>
#include <cstdint>
#include <string>

#include "../platform/hostapp/src/PictureInternal.h"
#include "FuzzSupport.h"

namespace {

// A text that is empty or about the file.
bool AboutTheFile(const std::string& text, const std::string& path) {
  return text.empty() || text.rfind(path + ": ", 0) == 0 || text == "cannot open " + path ||
         text == "cannot read " + path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  (void)kfuzz::WriteTempFile("picture.eps", data, size);
  const std::string path = kfuzz::TempFolder() + "/picture.eps";
  kfuzz::Require(AboutTheFile(hostapp::picture::EPSRasterDataProblem(path), path),
                 "a raster-data answer that does not name the file");
  kfuzz::Require(AboutTheFile(hostapp::picture::EPSDataBlockProblem(path), path),
                 "a data-block answer that does not name the file");
  const std::string note = hostapp::picture::EPSEndNote(path);
  kfuzz::Require(AboutTheFile(note, path), "an end note that does not name the file");
  // Only a file that says it is a conforming EPS file gets a note.
  const bool dos = size >= 4 && data[0] == 0xC5 && data[1] == 0xD0 && data[2] == 0xD3 && data[3] == 0xC6;
  kfuzz::Require(note.empty() || dos || std::string(reinterpret_cast<const char*>(data), size).rfind("%!PS-Adobe-", 0) == 0,
                 "an end note for a file that does not declare itself EPS");
  return 0;
}
