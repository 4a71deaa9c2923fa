// The Event Manager's state queries: the keyboard map, the mouse button and
// whether events are waiting.  The window server is headless: the keys and
// the button are what the program (or a test, through toolbox/testing.h)
// says they are; no key is down and the button is up unless told.
#pragma once

#include "toolbox/MacTypes.h"

// 128 keys, one bit each: key code k is bit (k mod 8) of byte k / 8.
typedef UInt32 KeyMap[4];

// Event kinds and their mask bits (1 << kind).
enum : SInt16 {
  nullEvent = 0,
  mouseDown = 1,
  mouseUp = 2,
  keyDown = 3,
  keyUp = 4,
  autoKey = 5,
};

struct EventRecord {
  UInt16 what;
  UInt32 message;
  UInt32 when;
  Point where;
  UInt16 modifiers;
};

void GetKeys(KeyMap keys);
// Whether key code `code` is down in the map.
inline bool IsKeyDown(const KeyMap keys, UInt16 code) {
  if (code >= 128) return false;
  const UInt8* bytes = reinterpret_cast<const UInt8*>(keys);
  return ((bytes[code >> 3] >> (code & 7)) & 1) != 0;
}
Boolean Button();
Boolean StillDown();
// Whether an event of a kind in `mask` is waiting; the first such event is
// copied to *event (not removed).
Boolean EventAvail(UInt16 mask, EventRecord* event);
