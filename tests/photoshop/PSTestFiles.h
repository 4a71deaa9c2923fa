// Files of the Photoshop tests: a file specification for a path, and the
// JSON a python3 script of the tests prints.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "common/OutsideTools.h"
#include "engine/CPrivateImageEngine.h"
#include "engine/EngineLayerSource.h"
#include "foundation/CFileSpec.h"
#include "foundation/LStream.h"
#include "photoshop/CPS6TIFFImageFile.h"
#include "toolbox/Files.h"

namespace pstest {

inline CFileSpec SpecOfPath(const std::string& path) {
  FSSpec spec;
  tbfiles::PathToSpec(path, &spec);
  return CFileSpec(spec);
}

// What `script` (a python3 script run with the system's python) prints for
// `args`, as JSON; the test fails, and the answer is null, when the script
// fails or prints nothing.
inline nlohmann::json ScriptJSON(const std::string& script, const std::string& args) {
  int status = 0;
  const std::string text =
      testsupport::RunCapture(testsupport::SystemPython() + " " + script + " " + args + " 2>&1", &status);
  EXPECT_EQ(status, 0) << args << ": " << text;
  if (status != 0 || text.empty()) return nlohmann::json();
  return nlohmann::json::parse(text);
}

// Writes the engine's layers as a layered TIFF at `path` in `order`.
inline void WriteLayeredTIFF(CPrivateImageEngine& engine, const std::string& path, LStream::Endian order) {
  CEngineLayerSource layers(engine);
  CPS6TIFFImageFile out(SpecOfPath(path), &layers);
  out.SetEndian(order);
  out.Create(engine);
  out.Close();
}

}  // namespace pstest
