// Helpers of the layer-effect tests: byte access to streams, big-endian
// readers written independently of the code under test, and the outside
// Python tools.
#pragma once

#include <gtest/gtest.h>

#include "common/OutsideTools.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/LHandleStream.h"
#include "foundation/LStream.h"
#include "toolbox/Memory.h"

namespace fxtest {

using ::testsupport::InCI;
using ::testsupport::SystemPython;

using Bytes = std::vector<unsigned char>;

// A four-character code from its text, written out independently.
inline UInt32 Code(const char* s) {
  return (UInt32(UInt8(s[0])) << 24) | (UInt32(UInt8(s[1])) << 16) | (UInt32(UInt8(s[2])) << 8) | UInt32(UInt8(s[3]));
}

inline Bytes StreamBytes(LHandleStream& s) {
  Handle h = s.GetSysHandle();
  const SInt32 n = s.GetLength();
  if (!h || n <= 0) return {};
  const auto* p = reinterpret_cast<const unsigned char*>(*h);
  return Bytes(p, p + n);
}

// A big-endian stream holding the bytes, marker 0.
inline void Fill(LHandleStream& s, const Bytes& bytes) {
  if (!bytes.empty()) s.WriteData(bytes.data(), SInt32(bytes.size()));
  s.SetMarker(0, LStream::kFromStart);
}

inline UInt32 BE32(const Bytes& b, size_t at) {
  return (UInt32(b.at(at)) << 24) | (UInt32(b.at(at + 1)) << 16) | (UInt32(b.at(at + 2)) << 8) | UInt32(b.at(at + 3));
}
inline UInt16 BE16(const Bytes& b, size_t at) { return UInt16((b.at(at) << 8) | b.at(at + 1)); }
inline double BEDouble(const Bytes& b, size_t at) {
  UInt64 bits = (UInt64(BE32(b, at)) << 32) | BE32(b, at + 4);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

inline void Put32(Bytes& b, UInt32 v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(UInt8(v >> s));
}
inline void Put16(Bytes& b, UInt16 v) {
  b.push_back(UInt8(v >> 8));
  b.push_back(UInt8(v));
}
inline void PutCode(Bytes& b, const char* code) { b.insert(b.end(), code, code + 4); }

// Offset of the first occurrence of `needle`, or npos.
inline size_t Find(const Bytes& hay, const Bytes& needle, size_t from = 0) {
  if (needle.empty() || hay.size() < needle.size()) return std::string::npos;
  for (size_t i = from; i + needle.size() <= hay.size(); ++i)
    if (std::memcmp(hay.data() + i, needle.data(), needle.size()) == 0) return i;
  return std::string::npos;
}
inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// True when the system's Python can import every module named.
inline bool HavePythonModules(const std::string& modules) {
  const std::string python = SystemPython();
  if (python.empty()) return false;
  const std::string command = python + " -c 'import " + modules + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Runs a Python script file with arguments; answers its standard output.
inline std::string RunPython(const std::string& scriptPath, const std::string& args) {
  const std::string command = SystemPython() + " " + scriptPath + " " + args + " 2>&1";
  std::string result;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) result.append(buffer, n);
    pclose(p);
  }
  return result;
}

}  // namespace fxtest

// Outside tools are required in CI: there a missing one fails the test; on
// a developer's machine it skips it.
#define FXTEST_REQUIRE_PYTHON(modules)                                                        \
  do {                                                                                        \
    if (!fxtest::HavePythonModules(modules)) {                                                \
      if (fxtest::InCI()) FAIL() << "python3 with " << (modules) << " is required in CI";     \
      GTEST_SKIP() << "python3 with " << (modules) << " is not installed";                    \
    }                                                                                         \
  } while (0)
