// Running the outside judges of the blend tests: the numpy models and
// ImageMagick.  In CI (CI=true) a missing tool fails the test.
#pragma once

#include <gtest/gtest.h>

#include "common/OutsideTools.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace blendtest {

inline const char* Python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

inline bool HaveNumpy() {
  const std::string cmd = std::string(Python()) + " -c 'import numpy' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

inline const char* Convert() {
  return access("/usr/bin/convert-im6.q16", X_OK) == 0 ? "/usr/bin/convert-im6.q16" : "convert";
}

inline bool HaveConvert() {
  const std::string cmd = std::string(Convert()) + " -version >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// The float64 values the model script writes for a mode and masks.
inline std::vector<double> RunModel(const std::string& mode, const std::vector<int>& masks) {
  std::string cmd = std::string(Python()) + " " KELVANE_BLEND_SCRIPTS "/blend_model.py " + mode;
  for (int m : masks) cmd += " " + std::to_string(m);
  std::vector<double> out(static_cast<size_t>(65536) * masks.size());
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  const size_t n = std::fread(out.data(), sizeof(double), out.size(), p);
  const int rc = pclose(p);
  if (n != out.size() || rc != 0) return {};
  return out;
}

}  // namespace blendtest
