/*
 * Asks Gestalt which system features are present, sorts elements held by the caller, and wraps
 * toolbox calls for events, processes, the clipboard, data forks and script fonts. The two flags
 * stay false until StandardGestaltInit has run, so that call must come before code that reads
 * them. QuickSort splits long ranges and hands short ones to SelectionSort; both reach the
 * elements only through the less and swap callbacks. The functions that write out a handle lock it
 * for the write and then put its earlier state back.
 */
#include "dialogs/SystemUtils.h"

#include <cstring>

#include "foundation/DrawingGuards.h"
#include "toolbox/Appearance.h"
#include "toolbox/Events.h"
#include "toolbox/Memory.h"
#include "toolbox/OSUtils.h"
#include "toolbox/Resources.h"
#include "toolbox/Scrap.h"
#include "toolbox/TextUtils.h"

bool gHasSystem7 = false;
bool gHasQuickDrawGX = false;

void StandardInit() { InitCursor(); }

void StandardGestaltInit() {
  SInt32 answer = 0;
  // The low 16 bits hold the version in binary-coded decimal, so system 7.5.3 answers 0x0753 and
  // passes. A failed query gives false.
  gHasSystem7 = Gestalt('sysv', &answer) == noErr && (UInt32(answer) & 0xFFFFu) >= 0x0700u;
  // Unlike the flag above, this one keeps its earlier value when the query fails.
  if (Gestalt('qdgx', &answer) == noErr) gHasQuickDrawGX = answer != 0;
}

void TestForAppearanceManager(bool& present, bool& compatible) {
  present = false;
  compatible = false;
  SInt32 answer = 0;
  if (Gestalt('appr', &answer) != noErr) return;
  // Bit 0 tells presence and bit 1 compatibility mode: an answer of 3 sets both, an answer of 1
  // only the first.
  present = (answer & 1) != 0;
  compatible = (answer & 2) != 0;
}

SInt32 GetAppearanceMgrVersion() {
  bool present = false, compatible = false;
  TestForAppearanceManager(present, compatible);
  if (!present) return 0;
  SInt32 version = 0;
  // A manager that is present but does not answer 'apvr' also gives 0, so 0 alone does not prove
  // it absent.
  if (Gestalt('apvr', &version) != noErr) return 0;
  return version;
}

// ---------------------------------------------------------------------------

namespace {

// Makes at most one swap for each position, which suits short ranges whose elements are costly to
// move. Both bounds are inclusive.
void SelectionSort(SInt32 first, SInt32 last, bool (*less)(SInt32, SInt32), void (*swap)(SInt32, SInt32)) {
  for (SInt32 p = first; p < last; ++p) {
    SInt32 smallest = p;
    for (SInt32 k = p + 1; k <= last; ++k)
      if (less(k, smallest)) smallest = k;
    if (smallest != p) swap(p, smallest);
  }
}

}  // namespace

void QuickSort(SInt32 first, SInt32 last, bool (*less)(SInt32, SInt32), void (*swap)(SInt32, SInt32)) {
  // Ranges of 15 elements or fewer leave the loop for SelectionSort. The 64-bit difference cannot
  // overflow for distant bounds.
  while (int64_t(last) - first > 14) {
    const SInt32 mid = SInt32((int64_t(first) + last) / 2);
    SInt32 pivot;
    // Takes the median of the first, middle and last elements, so input that is already sorted
    // still splits evenly.
    if (less(first, mid))
      pivot = less(mid, last) ? mid : (less(first, last) ? last : first);
    else
      pivot = less(first, last) ? first : (less(mid, last) ? last : mid);
    SInt32 i = first, j = last;
    while (j >= i) {
      while (i < last && less(i, pivot)) ++i;
      while (j > first && less(pivot, j)) --j;
      if (j < i) break;
      if (i < j) {
        swap(i, j);
        // The pivot is an index, not a copy, so it must follow its element: with pivot 7, swapping
        // 3 and 7 makes it 3.
        if (pivot == i)
          pivot = j;
        else if (pivot == j)
          pivot = i;
      }
      ++i;
      --j;
    }
    while (i < last && !less(pivot, i)) ++i;
    while (j > first && !less(j, pivot)) --j;
    // Recurses into the shorter part and loops on the longer, which keeps the stack depth
    // logarithmic even for uneven splits.
    if (int64_t(j) - first < int64_t(last) - i) {
      QuickSort(first, j, less, swap);
      first = i;
    } else {
      QuickSort(i, last, less, swap);
      last = j;
    }
  }
  if (last > first) SelectionSort(first, last, less, swap);
}

// ---------------------------------------------------------------------------

bool WaitForSomething(short mask) {
  EventRecord event;
  // Each call waits at most 30 ticks, half a second, and the loop then asks again; there is no
  // overall time limit.
  while (!WaitNextEvent(EventMask(mask), &event, 30, nullptr)) {
  }
  return true;
}

void GetSystemFont(short* family, short* size) {
  *family = LMGetSysFontFam();
  *size = LMGetSysFontSize();
}

bool PinValue(short low, short* value, short high) {
  if (*value < low) {
    *value = low;
    return true;
  }
  if (*value > high) {
    *value = high;
    return true;
  }
  return false;
}

void sleep(short seconds) {
  UInt32 ticks = 0;
  Delay(UInt32(SInt32(seconds) * 60), &ticks);
}

OSErr FindProcess(OSType type, OSType creator, ProcessSerialNumber* psn) {
  // Starting from kNoProcess makes the first GetNextProcess call answer the first process in the
  // list.
  ProcessSerialNumber current{0, kNoProcess};
  for (;;) {
    OSErr err = GetNextProcess(&current);
    // The end of the list also arrives here as an error, so a search without a match returns that
    // code and leaves *psn unchanged.
    if (err != noErr) return err;
    ProcessInfoRec info;
    // Zeroing leaves the name and file pointers null, which tells the Process Manager not to fill
    // them in.
    std::memset(&info, 0, sizeof info);
    info.processInfoLength = 60;
    err = GetProcessInformation(&current, &info);
    if (err != noErr) return err;
    if (info.processType == type && info.processSignature == creator) {
      *psn = current;
      return noErr;
    }
  }
}

OSStatus SaveToClipboard(Handle data, OSType flavor) {
  if (data == nullptr || *data == nullptr) return paramErr;
  ScrapRef scrap = nullptr;
  // Clearing comes first, so the old contents are gone even if the write below fails.
  OSStatus err = GetScrapByName(kScrapClipboardScrap, kScrapClearNamedScrap, &scrap);
  if (err != noErr) return err;
  const SInt8 state = HGetState(data);
  HLock(data);
  err = PutScrapFlavor(scrap, flavor, kScrapFlavorMaskNone, GetHandleSize(data), *data);
  HSetState(data, state);
  return err;
}

OSErr ResourceToDataFork(OSType type, short refNum, short id, const FSSpec& file) {
  Handle resource = nullptr;
  {
    // The current resource file is put back before either outcome is handled, so the caller's
    // resource chain is the same afterwards.
    const SInt16 previous = CurResFile();
    if (refNum != 0) UseResFile(refNum);
    resource = GetResource(type, id);
    const OSErr loadErr = ResError();
    UseResFile(previous);
    // GetResource can answer null while ResError reports noErr; that case becomes resNotFound.
    if (resource == nullptr) return loadErr != noErr ? loadErr : OSErr(resNotFound);
  }
  SInt16 fork = 0;
  OSErr err = FSpOpenDF(&file, fsRdWrPerm, &fork);
  if (err == noErr) {
    const SInt8 state = HGetState(resource);
    HLock(resource);
    SInt32 count = GetHandleSize(resource);
    err = FSWrite(fork, &count, *resource);
    HSetState(resource, state);
    // The fork ends where the resource's bytes end: nothing of an older,
    // longer content stays behind them.
    if (err == noErr) err = SetEOF(fork, count);
    // The fork is closed even after a failed write, and the first error is the one returned.
    const OSErr closeErr = FSClose(fork);
    if (err == noErr) err = closeErr;
  }
  ReleaseResource(resource);
  return err;
}

OSErr ClearDataFork(const FSSpec& file) {
  SInt16 fork = 0;
  const OSErr err = FSpOpenDF(&file, fsRdWrPerm, &fork);
  if (err != noErr) return err;
  SetEOF(fork, 0);
  FSClose(fork);
  return noErr;
}

short GetApplicationFontID() { return short(GetScriptVariable(smCurrentScript, smScriptAppFond)); }
short GetApplicationFontSize() { return short(GetScriptVariable(smCurrentScript, smScriptAppFondSize)); }
short GetApplicationSmallFontSize() { return short(GetScriptVariable(smCurrentScript, smScriptSmallFondSize)); }
short GetSystemFontID() { return short(GetScriptVariable(smCurrentScript, smScriptSysFond)); }
short GetSystemFontSize() { return short(GetScriptVariable(smCurrentScript, smScriptSysFondSize)); }

char GetApplicationCheckMark() { return GetApplicationFontID() == 3 ? char(0xC3) : char(0x12); }
