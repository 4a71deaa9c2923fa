// Knobs that tests use to drive the Toolbox stand-in: allocation failures,
// memory figures, the tick clock, beeps and the system log.  Every fixture
// that touches one of them calls tbtest::Reset() in its set-up.
#pragma once

#include <string>
#include <vector>

#include "toolbox/MacTypes.h"
#include "toolbox/testing_cf.h"
#include "toolbox/testing_events.h"
// Core Graphics and AGL knobs.
#include "toolbox/testing_cg.h"
#include "toolbox/testing_files.h"
#include "toolbox/testing_nav.h"

struct Rect;

namespace tbtest {

// Puts every knob back to its default: no injected failures, real memory
// figures, the real clock, beep count zero, the captured log empty, the
// stand-in's own Gestalt answers, MemError noErr.  Live handles stay.
void Reset();
// The parts of Reset() for the Memory Manager and the operating-system
// utilities (Reset() calls them with ResetFileKnobs()).
void ResetMemoryKnobs();
void ResetOSKnobs();  // also calls ResetThreadKnobs()
void ResetThreadKnobs();

// Allocation failures.  The n-th allocation from now (1 = the next one)
// fails; 0 turns it off.  Counts handles, pointers, temporary handles and
// aligned blocks alike, and every call that grows a block (SetHandleSize,
// SetPtrSize, ReallocateHandle, HandAndHand, PtrAndHand, PtrToXHand and
// Munger when they need more room); shrinking and moving are not counted.
// A failed allocation answers memFullErr (MemError) or null.
void FailNthAllocation(SInt32 n);
// Every allocation from now on fails (until Reset or FailAllAllocations(false)).
void FailAllAllocations(bool fail);
// Allocations of more than `bytes` fail; negative turns it off.
void FailAllocationsOver(SInt64 bytes);
// Temporary-memory allocations (TempNewHandle) fail while this is on.
void FailTempAllocations(bool fail);
// How many allocations were asked for since the last Reset.
SInt64 AllocationCount();

// Memory figures answered by MaxBlock, MaxMem, FreeMem and TempMaxMem /
// TempFreeMem; negative answers the stand-in's default figure.
void SetMaxBlock(SInt32 bytes);
void SetMaxMem(SInt32 bytes);
void SetFreeMem(SInt32 bytes);
void SetTempMaxMem(SInt32 bytes);
// Number of PurgeMem/CompactMem calls since the last Reset.
SInt32 PurgeMemCount();
// What MPIsFullyInitialized answers (true by default).
void SetMPFullyInitialized(bool initialized);
// Number of handles that exist (made and not yet disposed of); lets a test
// show that a path disposes of what it made.
SInt32 LiveHandleCount();

// The tick clock (60 per second).  Once set, TickCount answers the set value
// and Delay advances it instead of sleeping.
void SetTicks(UInt32 ticks);
void StepTicks(UInt32 ticks);
void UseRealClock();

// Beeps from SysBeep.
SInt32 BeepCount();

// Gestalt: answer `response` with noErr for `selector`, or fail it with
// `err` (for instance gestaltUndefSelectorErr), in place of the stand-in's
// own answer until Reset.
void SetGestaltAnswer(OSType selector, SInt32 response);
void SetGestaltError(OSType selector, OSErr err);

// What sysctlbyname("hw.optional.sse3") answers: 0 or 1; negative answers
// what the processor reports (the default).
void SetHasSSE3(SInt32 answer);

// Lines written through syslog, with their priority.
struct LogLine {
  int priority;
  std::string text;
};
void CaptureSystemLog(bool capture);
const std::vector<LogLine>& CapturedLog();
void ClearCapturedLog();

// The folder that ColorSync searches for profiles (recursively) in place of
// the system's and the user's profile folders; its default profiles are then
// looked up under it at the same relative paths (sRGB.icc,
// ghostscript/default_cmyk.icc, ...).  Empty: the system's folders.
void SetColorProfileRoot(const std::string& posixDir);
// The profile files ColorSync has opened and read so far (a running count).
SInt32 ColorProfileFilesRead();

// Yields counted by YieldToAnyThread.
SInt32 YieldCount();

// Hook that a yield runs (lets tests release an owned object from "another
// thread" while the owner waits).  Null turns it off.
void SetYieldHook(void (*hook)(void* context), void* context);

// The event stand-ins (see also toolbox/testing_events.h): Reset() calls
// these.  The Carbon part removes every timer and handler; the Apple event
// part every handler and queued event, and puts the own process in front.
void ResetCarbonKnobs();
void ResetAppleEventKnobs();
void SetProcessInFront(bool inFront);
void SetProcessSignature(OSType signature);

// Screens: a dock strip of `pixels` at the bottom of the main screen that
// windows are not positioned over; screens besides the main one (global
// rectangles; devices without pixels, for positioning), replacing those set
// before.  The main screen's size is QDSetVirtualScreen's.
void SetDockHeight(SInt16 pixels);
void SetExtraScreens(const std::vector<Rect>& screens);
void ResetWindowKnobs();

// The font number `fontID` answers metrics without height (ascent, descent
// and leading 0; its glyphs still have their widths), as a damaged font
// would; until Reset or ResetFontKnobs.
void SetFontWithoutHeight(SInt16 fontID);
void ResetFontKnobs();

// Forgets a request that the work end (TBRequestEnd); Reset() calls it.
void ClearEndRequest();

// A key of the keyboard the Event Manager reports (key code 0 to 127) held
// or released.
void SetKeyDown(UInt16 code, bool down);

}  // namespace tbtest
