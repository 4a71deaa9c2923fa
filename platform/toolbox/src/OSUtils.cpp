// Operating-system utilities of the Toolbox stand-in: the tick clock, the
// date, beeps, Gestalt and the processor-feature query.  The Thread
// Manager is in Threads.cpp.
#include "toolbox/OSUtils.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>

#include "toolbox/testing.h"
#include "ClockInternal.h"

namespace {

struct OSKnobs {
  bool fakeClock = false;
  uint64_t units = 0;  // virtual time in clock units (1/60000 s)
  SInt32 beeps = 0;
  SInt32 sse3 = -1;
  std::map<OSType, std::pair<OSErr, SInt32>> gestalt;  // overrides: error, response
};

OSKnobs& Knobs() {
  static OSKnobs knobs;
  return knobs;
}

using Clock = std::chrono::steady_clock;

// Start-up is when the library first asks the clock.
Clock::time_point StartUp() {
  static const Clock::time_point start = Clock::now();
  return start;
}

// Ticks of the real clock: whole sixtieths of a second since start-up,
// wrapping as the platform's 32-bit counter does.
UInt32 RealTicks() {
  auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - StartUp()).count();
  return UInt32(uint64_t(elapsed) * 60u / 1000000u);
}

uint64_t RealUnits() {
  auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - StartUp()).count();
  return uint64_t(elapsed) * 6u / 100u;
}

// Seconds from 1 January 1904 to 1 January 1970.
constexpr uint32_t kSecondsFrom1904To1970 = 2082844800u;

// Answers of the stand-in's Gestalt: a Mac OS X 10.4.9 system with Carbon,
// the Appearance Manager, ColorSync 4, virtual memory and the Thread Manager.
// The Alias Manager selector is absent; the processor has no vector unit.
bool OwnGestalt(OSType selector, SInt32* response) {
  switch (selector) {
    case gestaltSystemVersion: *response = 0x1049; return true;
    case gestaltCarbonVersion: *response = 0x0170; return true;
    // Bit 0 set would mean "running in the compatibility environment".
    case gestaltBugFixAttrsThree: *response = 0; return true;
    case gestaltAppearanceVersion: *response = 0x0114; return true;
    case gestaltPowerPCProcessorFeatures: *response = 0; return true;
    // Bit 0: ColorSync present; bit 1: its library loaded.
    case gestaltColorMatchingAttr: *response = 0x3; return true;
    case gestaltColorMatchingVersion: *response = 0x0400; return true;
    // Bit 0: virtual memory present.
    case gestaltVMAttr: *response = 0x1; return true;
    // Bit 0: Thread Manager present; bit 1: specific-thread matching.
    case gestaltThreadMgrAttr: *response = 0x3; return true;
    // Bit 0: Drag Manager present.
    case 'drag': *response = 0x1; return true;
    default: return false;
  }
}

bool ProcessorHasSSE3() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse3");
#else
  return false;
#endif
}

}  // namespace

// The 32-bit counter wraps, as on the platform.
UInt32 TickCount() {
  return Knobs().fakeClock ? UInt32(Knobs().units / tbclock::kUnitsPerTick) : RealTicks();
}

namespace tbclock {

bool IsVirtual() { return Knobs().fakeClock; }

uint64_t Now() { return Knobs().fakeClock ? Knobs().units : RealUnits(); }

void Wait(uint64_t units) {
  if (Knobs().fakeClock) {
    Knobs().units += units;
  } else if (units > 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(units * 100u / 6u));
  }
}

}  // namespace tbclock

void Delay(UInt32 numTicks, UInt32* finalTicks) {
  if (Knobs().fakeClock) {
    Knobs().units += uint64_t(numTicks) * tbclock::kUnitsPerTick;
  } else if (numTicks > 0) {
    const UInt32 start = RealTicks();
    // Sleep for the ticks asked, then until the counter has moved on by them.
    std::this_thread::sleep_for(std::chrono::microseconds(uint64_t(numTicks) * 1000000u / 60u));
    while (UInt32(RealTicks() - start) < numTicks) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (finalTicks) *finalTicks = TickCount();
}

void GetDateTime(UInt32* secs) {
  if (!secs) return;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Local time, counted in 32 bits from 1904 (it wraps in 2040, as the
  // platform's does).
  uint32_t value = uint32_t(uint64_t(int64_t(now) + local.tm_gmtoff)) + kSecondsFrom1904To1970;
  *secs = value;
}

SInt64 CalendarTime() {
  if (!Knobs().fakeClock) return SInt64(std::time(nullptr));
  // The real calendar second the virtual clock was first read in, moved on
  // by the virtual seconds since its start; whole seconds fall where the
  // virtual clock crosses them.
  static const SInt64 base = SInt64(std::time(nullptr));
  return base + SInt64(Knobs().units / tbclock::kUnitsPerSecond);
}

void SysBeep(SInt16 duration) {
  (void)duration;
  ++Knobs().beeps;
}

const char* GetMacOSStatusCommentString(OSStatus err) {
  switch (err) {
    case -33: return "directory full";
    case -34: return "disk full";
    case -35: return "no such volume";
    case -36: return "I/O error";
    case -37: return "bad file or volume name";
    case -38: return "file not open";
    case -39: return "end of file";
    case -40: return "position before the start of the file";
    case -41: return "memory full or file too large";
    case -42: return "too many files open";
    case -43: return "file not found";
    case -44: return "disk is write-protected";
    case -45: return "file is locked";
    case -46: return "volume is locked";
    case -47: return "file is busy";
    case -48: return "a file of that name already exists";
    case -49: return "file already open for writing";
    case -50: return "error in a parameter";
    case -51: return "bad file reference";
    case -53: return "volume not on line";
    case -54: return "permission denied";
    case -61: return "file opened read-only";
    case -108: return "not enough memory";
    case -120: return "folder not found";
    case -128: return "cancelled by the user";
    case -1302: return "a folder is where a file was expected";
    case -1303: return "files on different volumes";
    case -5000: return "access denied";
    default: return "";
  }
}

OSErr Gestalt(OSType selector, SInt32* response) {
  SInt32 answer = 0;
  auto it = Knobs().gestalt.find(selector);
  if (it != Knobs().gestalt.end()) {
    if (it->second.first != noErr) return it->second.first;
    answer = it->second.second;
  } else if (!OwnGestalt(selector, &answer)) {
    return gestaltUndefSelectorErr;
  }
  if (response) *response = answer;
  return noErr;
}

int sysctlbyname(const char* name, void* oldp, size_t* oldlenp, void* newp, size_t newlen) {
  (void)newlen;
  if (!name || std::strcmp(name, "hw.optional.sse3") != 0) {
    errno = ENOENT;
    return -1;
  }
  if (newp) {
    errno = EPERM;
    return -1;
  }
  if (!oldlenp) {
    errno = EINVAL;
    return -1;
  }
  const SInt32 value = Knobs().sse3 >= 0 ? Knobs().sse3 : (ProcessorHasSSE3() ? 1 : 0);
  if (oldp) {
    if (*oldlenp < sizeof(SInt32)) {
      errno = ENOMEM;
      return -1;
    }
    std::memcpy(oldp, &value, sizeof value);
  }
  *oldlenp = sizeof(SInt32);
  return 0;
}

// ---------------------------------------------------------------------------
// Test knobs.

namespace tbtest {

void ResetOSKnobs() {
  Knobs() = OSKnobs{};
  ResetThreadKnobs();
}

void SetTicks(UInt32 ticks) {
  Knobs().fakeClock = true;
  Knobs().units = uint64_t(ticks) * tbclock::kUnitsPerTick;
}

// Stepping the real clock first freezes it at its present value.
void StepTicks(UInt32 ticks) {
  if (!Knobs().fakeClock) SetTicks(RealTicks());
  Knobs().units += uint64_t(ticks) * tbclock::kUnitsPerTick;
}

void UseRealClock() { Knobs().fakeClock = false; }

SInt32 BeepCount() { return Knobs().beeps; }

void SetGestaltAnswer(OSType selector, SInt32 response) { Knobs().gestalt[selector] = {noErr, response}; }

void SetGestaltError(OSType selector, OSErr err) {
  Knobs().gestalt[selector] = {err == noErr ? OSErr(gestaltUndefSelectorErr) : err, 0};
}

void SetHasSSE3(SInt32 answer) { Knobs().sse3 = answer < 0 ? -1 : (answer ? 1 : 0); }

}  // namespace tbtest
