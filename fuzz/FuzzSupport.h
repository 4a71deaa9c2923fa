// Helpers shared by the fuzz targets: one-time set-up of the Toolbox
// stand-in, a private temporary folder for readers that take files, and the
// check that turns a broken invariant into a crash the fuzzer reports.
//
// A target feeds its input to one reader of outside data.  Input that the
// reader refuses must end in the reader's documented error or in one of the
// system's own exceptions (CException and what derives from it); anything
// else (a crash, a sanitizer report, a leak, a foreign exception, a broken
// round trip) is a finding.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "toolbox/Files.h"
#include "toolbox/testing.h"

namespace kfuzz {

// Aborts with a message when an invariant that must hold for every input
// does not.
inline void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
  }
}

// Puts the stand-in into a quiet, known state once per process: knobs at
// their defaults, the system log captured instead of sent to syslog (failed
// reads log their exceptions).
inline void Setup() {
  static const bool done = [] {
    tbtest::Reset();
    tbtest::CaptureSystemLog(true);
    return true;
  }();
  (void)done;
}

// Call at the start of every input: drops what the previous input logged.
inline void BeginInput() {
  Setup();
  tbtest::ClearCapturedLog();
}

// A folder of this process's own under the system's temporary folder,
// removed when the process exits normally.
inline const std::string& TempFolder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvane-fuzz-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    Require(mkdtemp(buffer.data()) != nullptr, "could not make a temporary folder");
    std::string made(buffer.data());
    static const std::string forCleanUp = made;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(forCleanUp, ec);
    });
    return made;
  }();
  return folder;
}

// Writes the bytes to `name` in the temporary folder (replacing what was
// there) and answers the file's FSSpec.
inline FSSpec WriteTempFile(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = TempFolder() + "/" + name;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    Require(bool(out), "could not write the temporary file");
  }
  FSSpec spec;
  Require(tbfiles::PathToSpec(path, &spec) == noErr, "no FSSpec for the temporary file");
  return spec;
}

// Removes `name` from the temporary folder, if it is there.
inline void RemoveTempFile(const std::string& name) {
  std::error_code ec;
  std::filesystem::remove(TempFolder() + "/" + name, ec);
}

}  // namespace kfuzz
