// Operating-system utilities of the Toolbox stand-in: the tick clock, dates,
// beeps, Gestalt, processor features, the Thread Manager's critical sections
// and yields, and the system log.
#pragma once

#include "toolbox/MacTypes.h"

// Ticks since start-up, 60 per second.
UInt32 TickCount();
// Waits `numTicks` ticks; answers the tick count at the end in *finalTicks.
void Delay(UInt32 numTicks, UInt32* finalTicks);
// Seconds since midnight, 1 January 1904, local time.
void GetDateTime(UInt32* secs);
// Calendar time in whole seconds since 1970, as the C library's time()
// answers it.  While the tick clock is virtual it moves with that clock, so
// code that counts seconds (type-ahead pauses) follows a test's clock.
SInt64 CalendarTime();
void SysBeep(SInt16 duration);

// A short description of a result code of the File Manager or the Memory
// Manager ("disk full" for dskFulErr), as the system's debugging services
// give it; an empty string for a code it does not know.
const char* GetMacOSStatusCommentString(OSStatus err);

// Gestalt answers the selectors the module asks about, as a Mac OS X 10.4
// system would ('sysv' 0x1049, 'bbox' 0, 'apvr' 0x0114, 'ppcf' without the
// vector unit, ColorSync 4.0 present, virtual memory and the Thread Manager
// present); 'alis' and any other selector answer gestaltUndefSelectorErr.
// Tests may override single answers (tbtest::SetGestaltAnswer).
enum { gestaltUndefSelectorErr = -5551 };
enum : OSType {
  gestaltSystemVersion = 'sysv',
  gestaltCarbonVersion = 'cbon',
  gestaltBugFixAttrsThree = 'bbox',  // bit 0 set inside the compatibility environment
  gestaltAppearanceVersion = 'apvr',
  gestaltAliasMgrAttr = 'alis',
  gestaltPowerPCProcessorFeatures = 'ppcf',
  gestaltColorMatchingAttr = 'cmta',
  gestaltColorMatchingVersion = 'cmtc',
  gestaltVMAttr = 'vm  ',
  gestaltThreadMgrAttr = 'thds',
};
enum { gestaltPowerPCHasVectorInstructions = 4 };
OSErr Gestalt(OSType selector, SInt32* response);

// Processor features by name; "hw.optional.sse3" answers whether the
// processor has SSE3.  Answers 0 on success, -1 for an unknown name.
int sysctlbyname(const char* name, void* oldp, size_t* oldlenp, void* newp, size_t newlen);

// Thread Manager: one thread runs, so critical sections only nest and
// yields only count (and run the test hook).
typedef UInt32 ThreadID;
enum : ThreadID { kNoThreadID = 0, kCurrentThreadID = 1, kApplicationThreadID = 2 };
enum { threadProtocolErr = -619 };
OSErr ThreadBeginCritical();
// Leaving a section that was never entered answers threadProtocolErr.
OSErr ThreadEndCritical();
OSErr YieldToAnyThread();
// Depth of nested critical sections (for tests and assertions).
SInt32 ThreadCriticalDepth();

// Writes one line to the system log at the given priority (the values of
// <syslog.h>: 3 is error).  The text is never used as a format.
void SystemLog(int priority, const char* text);
