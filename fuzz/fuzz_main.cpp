// The libFuzzer program of the clang tree, kelvane_fuzz: every fuzz target
// linked into one program (each target's entry renamed kfuzz_<name> by the
// wrapper the build writes for it), so that the tree compiles the targets in
// batches and links one program instead of one per target.
//
// The target to fuzz is chosen by the name the program is run under: the
// file name of argv[0], <name>_fuzz, selects fuzz/<name>_fuzz.cpp.  The
// build makes a symbolic link <name>_fuzz to this program for every target,
// so build/clang/fuzz/tile_fuzz fuzzes tile.  libFuzzer starts its own
// children (-fork, -jobs, -merge) by argv[0] again, so they keep the target.
// Under any other name the program says how to choose and exits with
// status 2, before the fuzzer starts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz_suppressions.h"
#include "replay_targets.h"

namespace {

ReplayEntry gEntry = nullptr;

constexpr std::string_view kSuffix = "_fuzz";

// The file name of a path: what follows its last slash.
std::string_view FileName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The target a program name selects: <name>_fuzz for a target <name>.
ReplayEntry EntryNamed(std::string_view program) {
  if (program.size() <= kSuffix.size() || program.substr(program.size() - kSuffix.size()) != kSuffix) {
    return nullptr;
  }
  const std::string_view name = program.substr(0, program.size() - kSuffix.size());
  for (const ReplayTarget& target : kReplayTargets) {
    if (name == target.name) return target.entry;
  }
  return nullptr;
}

[[noreturn]] void Usage(std::string_view program) {
  std::fprintf(stderr,
               "%.*s: this name selects no fuzz target.  The program holds every fuzz target and runs "
               "the one its name selects: run it as <name>_fuzz, through the symbolic link of that name "
               "next to it (the build makes one for every target, for example build/clang/fuzz/tile_fuzz) "
               "or one made elsewhere.\nThe targets:",
               static_cast<int>(program.size()), program.data());
  for (const ReplayTarget& target : kReplayTargets) std::fprintf(stderr, " %s", target.name);
  std::fprintf(stderr, "\n");
  std::exit(2);
}

}  // namespace

// The font and graphics libraries keep process-wide caches that they never
// hand back, made by the host's first drawing (host_box_rendering draws
// boxes with them): not leaks of ours.  The suppressions are the tests'
// (tests/lsan.supp), which the replay program's tests take from the file.
extern "C" const char* __lsan_default_suppressions() { return kLeakSuppressions; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const std::string_view program = FileName(*argc > 0 && (*argv)[0] ? (*argv)[0] : "");
  gEntry = EntryNamed(program);
  if (!gEntry) Usage(program);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return gEntry(data, size);
}
