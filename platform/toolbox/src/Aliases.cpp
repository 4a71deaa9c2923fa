// Alias Manager stand-in: the manager is absent, so nothing is made or
// resolved (see toolbox/Aliases.h).

#include "toolbox/Aliases.h"

#include "toolbox/Memory.h"

#include <filesystem>
#include <fstream>
#include <string>

// Clears the result before failing, so a caller that ignores the error is left with null, not an
// uninitialised handle.
OSErr NewAlias(const FSSpec* /*fromFile*/, const FSSpec* /*target*/, AliasHandle* alias) {
  if (alias != nullptr) *alias = nullptr;
  return unimpErr;
}

OSErr ResolveAlias(const FSSpec* /*fromFile*/, AliasHandle /*alias*/, FSSpec* /*target*/,
                   Boolean* /*wasChanged*/) {
  return unimpErr;
}

// A null or no longer valid handle counts as size 0, so callers need no check of their own.
Size GetAliasSize(AliasHandle alias) {
  const Handle h = reinterpret_cast<Handle>(alias);
  if (h == nullptr || !IsHandleValid(h)) return 0;
  return GetHandleSize(h);
}

namespace {

// The most bytes of an alias file's path, and the longest chain followed.
constexpr size_t kMaxAliasPath = 4096;
constexpr int kMaxAliasChain = 16;

// A file whose Finder info can't be read counts as no alias, which ends the loop in
// ResolveAliasFile and leaves its existence test to decide.
bool IsAliasFile(const FSSpec& spec) {
  FInfo info{};
  return FSpGetFInfo(&spec, &info) == noErr && (info.fdFlags & kIsAlias) != 0;
}

// The target of one alias file.
OSErr Follow(const FSSpec& alias, FSSpec* target) {
  std::string path;
  if (tbfiles::SpecToPath(alias, &path) != noErr) return fnfErr;
  std::ifstream in(path, std::ios::binary);
  if (!in) return fnfErr;
  // One byte over the limit is asked for, so a path of 4096 bytes passes while a longer file shows
  // up as 4097 and is refused, not cut short.
  std::string text(kMaxAliasPath + 1, '\0');
  in.read(text.data(), std::streamsize(text.size()));
  text.resize(size_t(in.gcount()));
  if (text.empty() || text.size() > kMaxAliasPath) return fnfErr;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty() || text.find('\0') != std::string::npos) return fnfErr;
  std::filesystem::path to(text);
  // A relative target is taken from the alias's own folder, not the working directory: "../c" in
  // an alias inside /a/b becomes /a/c.
  if (to.is_relative()) to = std::filesystem::path(path).parent_path() / to;
  std::error_code error;
  if (!std::filesystem::exists(to, error)) return fnfErr;
  return tbfiles::PathToSpec(to.lexically_normal().string(), target) == noErr ? noErr : fnfErr;
}

}  // namespace

// Works on a copy, so theSpec keeps its old value unless the whole resolution succeeds.
OSErr ResolveAliasFile(FSSpec* theSpec, Boolean resolveAliasChains, Boolean* targetIsFolder, Boolean* wasAliased) {
  if (theSpec == nullptr) return paramErr;
  if (wasAliased != nullptr) *wasAliased = false;
  FSSpec current = *theSpec;
  bool aliased = false;
  for (int step = 0; IsAliasFile(current); ++step) {
    // Steps 0 to 15 follow sixteen links; a seventeenth alias in a row fails.
    if (step >= kMaxAliasChain) return fnfErr;  // a circle, or too long a chain
    FSSpec next{};
    const OSErr err = Follow(current, &next);
    if (err != noErr) return err;
    current = next;
    aliased = true;
    if (!resolveAliasChains) break;
  }
  std::string path;
  if (tbfiles::SpecToPath(current, &path) != noErr) return fnfErr;
  std::error_code error;
  const bool folder = std::filesystem::is_directory(path, error);
  if (!folder && !std::filesystem::exists(path, error)) return fnfErr;
  *theSpec = current;
  if (targetIsFolder != nullptr) *targetIsFolder = folder;
  if (wasAliased != nullptr) *wasAliased = aliased;
  return noErr;
}
