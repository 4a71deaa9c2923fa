// Alias Manager stand-in.  The Alias Manager is absent on this system
// (Gestalt 'alis' answers gestaltUndefSelectorErr): no alias record can be
// made or resolved, so a stored file reference falls back on its path.  The
// calls exist for code that asks Gestalt first, or that a test runs with the
// selector forced present; they answer unimpErr.
#pragma once

#include "toolbox/Files.h"
#include "toolbox/MacTypes.h"

constexpr OSErr unimpErr = -4;  // the routine is not implemented

struct AliasRecord {
  OSType userType;
  UInt16 aliasSize;
};
typedef AliasRecord* AliasPtr;
typedef AliasPtr* AliasHandle;

enum { gestaltAliasMgrPresent = 0 };  // bit of the 'alis' answer

// Answers unimpErr and sets *alias to null.
OSErr NewAlias(const FSSpec* fromFile, const FSSpec* target, AliasHandle* alias);
// Answers unimpErr; *target and *wasChanged are left alone.
OSErr ResolveAlias(const FSSpec* fromFile, AliasHandle alias, FSSpec* target, Boolean* wasChanged);
// The size of an alias record: its whole handle here (0 for null or a
// handle that is not a live one).
Size GetAliasSize(AliasHandle alias);

// Alias files.  An alias file is a file whose Finder flags carry kIsAlias;
// on this system its data fork holds the POSIX path of its target (a
// relative path counts from the alias file's folder).  When `theSpec` names
// such a file it is replaced by its target (with resolveAliasChains, the
// final target of a chain of aliases, at most 16 steps), *wasAliased tells
// whether it was an alias and *targetIsFolder whether the target is a
// folder.  Answers fnfErr when a target is missing, and for a chain that
// runs in a circle or longer than 16 steps; paramErr for a null spec.
OSErr ResolveAliasFile(FSSpec* theSpec, Boolean resolveAliasChains, Boolean* targetIsFolder, Boolean* wasAliased);
