// The one clock of the stand-in, shared by TickCount, event times and the
// event loop's timers.
//
// It counts "clock units" of 1/60000 s: a tick is 1000 units and a
// millisecond 60, so the event loop's short waits (0.001 s) and the tick
// counter agree exactly.  Once a test or a scripted session switches it to
// virtual time it moves only when the program waits (Delay, a
// RunCurrentEventLoop timeout, a WaitNextEvent sleep, a script's wait);
// until then it follows the real clock and waits really sleep.
#pragma once

#include <cstdint>

namespace tbclock {

constexpr uint64_t kUnitsPerSecond = 60000;
constexpr uint64_t kUnitsPerTick = 1000;

bool IsVirtual();
// Clock units since start-up (real or virtual).
uint64_t Now();
// Waits `units`: the virtual clock moves on by them; the real one sleeps.
void Wait(uint64_t units);

}  // namespace tbclock
