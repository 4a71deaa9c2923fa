#include "toolbox/Events.h"

#include <cstring>

#include "toolbox/testing.h"

namespace {

struct EventKnobs {
  UInt8 keys[16] = {};
  bool button = false;
  UInt16 waiting = 0;  // mask of event kinds waiting
};

EventKnobs& Knobs() {
  static EventKnobs knobs;
  return knobs;
}

}  // namespace

void GetKeys(KeyMap keys) {
  if (keys != nullptr) std::memcpy(keys, Knobs().keys, sizeof(Knobs().keys));
}

Boolean Button() { return Knobs().button; }
Boolean StillDown() { return Knobs().button; }

Boolean EventAvail(UInt16 mask, EventRecord* event) {
  const UInt16 hit = UInt16(mask & Knobs().waiting);
  if (event != nullptr) std::memset(event, 0, sizeof(*event));
  if (hit == 0) return false;
  UInt16 kind = 0;
  while (((hit >> kind) & 1) == 0) ++kind;
  if (event != nullptr) event->what = kind;
  return true;
}

namespace tbtest {

void SetKeyDown(UInt16 code, bool down) {
  if (code >= 128) return;
  UInt8& byte = Knobs().keys[code >> 3];
  const UInt8 bit = UInt8(1u << (code & 7));
  byte = down ? UInt8(byte | bit) : UInt8(byte & ~bit);
}

void SetMouseButton(bool down) { Knobs().button = down; }

void SetWaitingEvents(UInt16 mask) { Knobs().waiting = mask; }

void ResetEventKnobs() { Knobs() = EventKnobs{}; }

}  // namespace tbtest
