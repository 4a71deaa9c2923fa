// The outside reader of a file's AppleDouble companion and its resource
// fork (tests/toolbox/forks.py, Python's struct and nothing of ours), for the
// tests of writers that store Finder previews and icons.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/OutsideTools.h"

namespace forks_test {

// The companion "._name" of the file at `path`, as forks.py reads it:
// entries, Finder information, fork bytes and resources.  A null value when
// the script fails (the failure is reported).
inline nlohmann::json ReadCompanion(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string companion = path.substr(0, slash + 1) + "._" + path.substr(slash + 1);
  std::string text;
  if (!testsupport::RunPython("import runpy,sys;sys.argv=sys.argv[1:];runpy.run_path(sys.argv[0],run_name='__main__')",
                              {KELVANE_FORKS_SCRIPT, "read", companion}, &text)) {
    ADD_FAILURE() << "forks.py could not read " << companion << ": " << text;
    return nlohmann::json();
  }
  return nlohmann::json::parse(text);
}

// Writes a companion from a spec of forks.py's "make" command.
inline bool MakeCompanion(const std::string& path, const std::string& spec) {
  const size_t slash = path.rfind('/');
  const std::string companion = path.substr(0, slash + 1) + "._" + path.substr(slash + 1);
  std::string text;
  if (!testsupport::RunPython("import runpy,sys;sys.argv=sys.argv[1:];runpy.run_path(sys.argv[0],run_name='__main__')",
                              {KELVANE_FORKS_SCRIPT, "make", companion, spec}, &text)) {
    ADD_FAILURE() << "forks.py could not make " << companion << ": " << text;
    return false;
  }
  return true;
}

// The resource of that type and id among a companion's resources, or null.
inline nlohmann::json Resource(const nlohmann::json& companion, const std::string& type, int id) {
  if (!companion.is_object() || !companion.contains("resources") || companion["resources"].is_null())
    return nlohmann::json();
  for (const auto& r : companion["resources"]["resources"])
    if (r["type"] == type && r["id"] == id) return r;
  return nlohmann::json();
}

inline std::vector<unsigned char> FromHex(const std::string& hex) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace forks_test
