// The mouse cursor by number: 0 is the arrow, 1 to 4 (and negative ids) are
// the system's cursors, larger ids are cursors among the module's own
// resources, chosen for the session's language.
#pragma once

#include "toolbox/MacTypes.h"

class UCursor {
public:
  // id 0: the arrow.  1 to 4 or negative: the 'CURS' resource of that id
  // from the system resource map (1 I-beam, 2 cross, 4 watch), if there is
  // one.  Larger: the module's localised 'CURS' resource of that id in black
  // and white, else its 'crsr' resource as a colour cursor; if neither
  // exists nothing changes.  The current resource file is the same after.
  static void SetCursor(SInt32 id);
  static void SetArrow() { SetCursor(0); }
  static void SetIBeam() { SetCursor(1); }
  static void SetCross() { SetCursor(2); }
  static void SetWatch() { SetCursor(4); }

  // The lookup of a localised resource among the module's resource files:
  // answers the reference number of the file that holds (type, id), or 0,
  // and may replace id by the localised id.  The toolkit's resource
  // utilities, which know the session's language, install it; until then
  // cursors above 4 are not found.
  typedef SInt16 (*LocalizedResourceFinder)(UInt32 type, SInt32& id);
  static void SetLocalizedResourceFinder(LocalizedResourceFinder finder);

private:
  static inline LocalizedResourceFinder sFinder = nullptr;
};
