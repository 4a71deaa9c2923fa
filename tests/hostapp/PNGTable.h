// PNG files of every colour type, depth and interlacing, with and without
// colour chunks, written by tests/hostapp/png_table.py (numpy makes the
// samples, the script lays out the chunks), each with the RGBA the script
// works out by hand from the samples it stored.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "OutsidePictures.h"

namespace pngtable {

inline std::string Script() { return std::string(EXAMPLES_DIR) + "/../tests/hostapp/png_table.py"; }

// Whether the system's Python imports `module` (numpy, which the script
// needs; PIL).
inline bool HavePythonModule(const std::string& module) {
  const std::string python = testsupport::SystemPython();
  if (python.empty()) return false;
  int status = 0;
  testsupport::RunCapture(python + " -c " + outside::Quote("import " + module) + " > /dev/null 2>&1", &status);
  return status == 0;
}

// Writes folder/NAME.png and folder/NAME.rgba for every spec
// ("NAME,KIND,DEPTH,INTERLACE,CHUNKS": see the script); `said` receives
// what the script wrote when it failed.
inline bool Write(const std::string& folder, const std::vector<std::string>& specs, std::string* said) {
  std::string command = testsupport::SystemPython() + " " + outside::Quote(Script()) + " " + outside::Quote(folder);
  for (const std::string& spec : specs) command += " " + outside::Quote(spec);
  int status = 0;
  *said = testsupport::RunCapture(command + " 2>&1", &status);
  return status == 0;
}

// The name of a spec (its first field).
inline std::string Name(const std::string& spec) { return spec.substr(0, spec.find(',')); }

// The script's RGBA of the picture `name`, `width` x `height`.
inline bool ByHand(const std::string& folder, const std::string& name, UInt32 width, UInt32 height, outside::Raw* out) {
  const std::string bytes = outside::ReadAll(folder + "/" + name + ".rgba");
  out->width = width;
  out->height = height;
  out->channels = 4;
  out->bytes.assign(bytes.begin(), bytes.end());
  return out->bytes.size() == size_t(width) * height * 4;
}

}  // namespace pngtable
