/*
 * Supplies time, clock and random values that a caller can replace, and turns engine error codes
 * into text. The three value functions consult one shared set of hooks on each call, so a
 * replacement takes effect from the next call. A hook left null falls back to the C library on its
 * own, without affecting the other two.
 */
#include "engine/EngineIdentifiers.h"

#include <cstdlib>
#include <ctime>

namespace idsource {

namespace {

// Built on first use, so a call made during another file's static initialisation still finds it
// ready.
Source& Current() {
  static Source source;
  return source;
}

}  // namespace

UInt32 Time() {
  const Source& s = Current();
  return s.time ? s.time() : UInt32(std::time(nullptr));
}

// The fallback is processor time in CLOCKS_PER_SEC units, not wall time.
UInt32 Clock() {
  const Source& s = Current();
  return s.clock ? s.clock() : UInt32(std::clock());
}

// The fallback repeats its sequence from run to run unless srand has been called.
UInt32 Rand() {
  const Source& s = Current();
  return s.rand ? s.rand() : UInt32(std::rand());
}

// Replaces all three hooks together; one left null in the argument loses its earlier replacement.
void Set(const Source& source) { Current() = source; }
void Reset() { Current() = Source{}; }

}  // namespace idsource

void TImageEngineErrorToString(TImageEngineError code, std::string& text) {
  // Indexed by code value, so the order must match the enum's numbering.
  static const char* const kNames[] = {"kIENoError",
                                       "kIEBusy",
                                       "kIEIOError",
                                       "kIEBadParameter",
                                       "kIEUnknownLayer",
                                       "kIEEmptyChannel",
                                       "kIEUnknownChannel",
                                       "kIEUnsupportedMode",
                                       "kIEUnimplementedProc",
                                       "kIEInsufficientMemory",
                                       "kIEDataOffsetOutOfRange",
                                       "kIEInsufficientDiskSpace",
                                       "kIETagCheckOnBufferFailed",
                                       "kIEUnexpectedNilInternalObject",
                                       "kIEUnableToGetOuterShadowAngle",
                                       "kIEChannelCompressionTypeUnknown",
                                       "kIEUnableToGetOuterShadowDistance",
                                       "kIEUnableToGetOuterShadowIntensity",
                                       "kIEGetMatteAndMaskForNonImageLayer",
                                       "kIEIncomingDataOverflowsChannelSize",
                                       "kIEActivityUnsuitableForNonImageLayer",
                                       "kIEWidthRequestedGreaterThanChannelWidth",
                                       "kIEHeightRequestedGreaterThanChannelHeight"};
  const SInt32 n = SInt32(code);
  // The bound 22 is the last index of the table and must grow with it; 23 or -1 gives "Undefined
  // error".
  text = (n >= 0 && n <= 22) ? kNames[n] : "Undefined error";
}
