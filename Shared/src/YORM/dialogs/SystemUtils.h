// Start-up feature tests, an index-based quicksort and small wrappers over
// the Event, Process, Scrap, Script and File Managers.
#pragma once

#include "toolbox/AppleEvents.h"
#include "toolbox/Files.h"
#include "toolbox/MacTypes.h"

// Feature flags, set by StandardGestaltInit (false until then).
extern bool gHasSystem7;
extern bool gHasQuickDrawGX;

void StandardInit();
void StandardGestaltInit();
void TestForAppearanceManager(bool& present, bool& compatible);
SInt32 GetAppearanceMgrVersion();

// Sorts the elements first..last (inclusive) that the caller keeps,
// addressed by index: less(i, j) answers whether element i comes strictly
// before element j, swap(i, j) exchanges them.  Not stable.
void QuickSort(SInt32 first, SInt32 last, bool (*less)(SInt32, SInt32), void (*swap)(SInt32, SInt32));

// Waits for an event of the mask, takes it from the queue and drops it.
bool WaitForSomething(short mask);
void GetSystemFont(short* family, short* size);
// Pins *value into low..high; answers whether it changed.
bool PinValue(short low, short* value, short high);
// Waits `seconds` seconds (in ticks of the event clock).
void sleep(short seconds);
OSErr FindProcess(OSType type, OSType creator, ProcessSerialNumber* psn);
OSStatus SaveToClipboard(Handle data, OSType flavor);
// Writes the bytes of resource (type, id) of file refNum (0: the current
// chain) into the data fork of `file`, which then holds exactly them.
OSErr ResourceToDataFork(OSType type, short refNum, short id, const FSSpec& file);
OSErr ClearDataFork(const FSSpec& file);

short GetApplicationFontID();
short GetApplicationFontSize();
short GetApplicationSmallFontSize();
short GetSystemFontID();
short GetSystemFontSize();
char GetApplicationCheckMark();
