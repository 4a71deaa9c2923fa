// The root of every reference-counted interface.  Objects are found by
// interface identifier (QueryInterface), kept alive by AddRef and let go by
// Release; the last Release deletes the object.  Everything runs on one
// thread, so counts are plain integers.
#pragma once

#include "foundation/GUID.h"
#include "toolbox/MacTypes.h"

// Answer of QueryInterface when the object holds nothing under an identifier.
enum { kInterfaceNotFoundErr = -1004 };

class IUnknown {
public:
  // Sets *out to the object registered for `id` (or null) and answers 0 when
  // one was found, kInterfaceNotFoundErr otherwise.  No reference is added.
  virtual SInt32 QueryInterface(const GUID& id, void** out) = 0;
  // Adds one to the count; answers the new count.
  virtual SInt32 AddRef() = 0;
  // Takes one from the count and deletes the object at 0; answers the new
  // count (0 when the object is gone).
  virtual SInt32 Release() = 0;

protected:
  // Objects go through Release, never through a delete of the interface.
  ~IUnknown() = default;
};
