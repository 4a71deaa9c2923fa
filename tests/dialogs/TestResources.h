// Resource fixtures of the dialog tests: a text source under tests/data
// compiled with rezc into a resource file and opened as the current one.
#pragma once

#include <string>

#include "toolbox/MacTypes.h"

namespace dlgtest {

// Compiles tests/data/<relative> into a temporary resource file (once per
// source) and answers its path; fails the test on an error.
std::string CompiledResourceFile(const std::string& relative);

// Opens the compiled file and makes it current while it lives.
class OpenResources {
public:
  explicit OpenResources(const std::string& relative);
  ~OpenResources();
  OpenResources(const OpenResources&) = delete;
  OpenResources& operator=(const OpenResources&) = delete;
  SInt16 refNum() const { return mRef; }

private:
  SInt16 mRef = -1;
};

}  // namespace dlgtest
