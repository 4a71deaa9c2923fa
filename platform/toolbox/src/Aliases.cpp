// Alias Manager stand-in: the manager is absent, so nothing is made or
// resolved (see toolbox/Aliases.h).

#include "toolbox/Aliases.h"

#include "toolbox/Memory.h"

OSErr NewAlias(const FSSpec* /*fromFile*/, const FSSpec* /*target*/, AliasHandle* alias) {
  if (alias != nullptr) *alias = nullptr;
  return unimpErr;
}

OSErr ResolveAlias(const FSSpec* /*fromFile*/, AliasHandle /*alias*/, FSSpec* /*target*/,
                   Boolean* /*wasChanged*/) {
  return unimpErr;
}

Size GetAliasSize(AliasHandle alias) {
  const Handle h = reinterpret_cast<Handle>(alias);
  if (h == nullptr || !IsHandleValid(h)) return 0;
  return GetHandleSize(h);
}
