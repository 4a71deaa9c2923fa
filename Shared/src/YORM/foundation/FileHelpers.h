// Helpers that act on files named by a CFileSpec: deletion, and the
// existence and lock tests used when the composite image is saved and when
// the preferred image folder is tested.  They answer the File Manager's
// result or a truth value and throw nothing.
#pragma once

#include "foundation/CFileSpec.h"
#include "toolbox/MacTypes.h"

namespace util {

// Deletes the file; the File Manager's result (0 on success).
OSErr DeleteFile(const CFileSpec& file);
// The item exists and is a folder.
bool FolderExists(const CFileSpec& folder);
// True when the item's volume is locked (by software or hardware), or else
// when the item itself is locked; false when it cannot be asked, also when
// the item does not exist.
bool FileIsLocked(const CFileSpec& file);

}  // namespace util
