// Identifiers of the image engine: layer ids, path ids and image-settings
// ids; the one source of time, processor clock and random numbers they are
// made from (replaceable, so that ids can be reproduced); the names of the
// engine's result codes.  (The exception of a cancelled operation comes
// with the result codes, from channels/TImageEngineError.h.)
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "channels/TImageEngineError.h"
#include "toolbox/MacTypes.h"

class CLayerID {
public:
  CLayerID() : mID(-1) {}
  explicit CLayerID(SInt32 id) : mID(id) {}
  bool Valid() const { return mID != -1; }
  SInt32 Value() const { return mID; }
  operator SInt32() const { return mID; }
  bool operator==(const CLayerID& other) const { return mID == other.mID; }
  bool operator!=(const CLayerID& other) const { return mID != other.mID; }
  bool operator<(const CLayerID& other) const { return mID < other.mID; }

private:
  SInt32 mID;
};

class PathID {
public:
  PathID() : mID(-1) {}
  explicit PathID(SInt32 id) : mID(id) {}
  SInt32 Value() const { return mID; }
  bool operator==(const PathID& other) const { return mID == other.mID; }
  bool operator!=(const PathID& other) const { return mID != other.mID; }

private:
  SInt32 mID;
};

// 64 bits held as two 32-bit halves, low then high; all ones when unset.
struct ImageSettingsID {
  ImageSettingsID() : low(0xFFFFFFFFu), high(0xFFFFFFFFu) {}
  explicit ImageSettingsID(UInt64 v) : low(UInt32(v)), high(UInt32(v >> 32)) {}
  UInt64 Value() const { return (UInt64(high) << 32) | low; }
  bool operator==(const ImageSettingsID& o) const { return low == o.low && high == o.high; }
  UInt32 low;
  UInt32 high;
};

// The time (seconds), processor clock and random numbers ids are made of.
// By default the C library's time(), clock() and rand(); tests replace them.
namespace idsource {

struct Source {
  std::function<UInt32()> time;
  std::function<UInt32()> clock;
  std::function<UInt32()> rand;
};

UInt32 Time();
UInt32 Clock();
UInt32 Rand();
// Replaces the source (an empty function keeps the library's); Reset goes
// back to the library.
void Set(const Source& source);
void Reset();

// A layer or path id from a serial: the serial ORed into the upper 24 bits
// of time XOR clock.
inline UInt32 Compose(UInt32 serial) { return serial | ((Time() ^ Clock()) & 0xFFFFFF00u); }

}  // namespace idsource

// "kIENoError" ... "kIEHeightRequestedGreaterThanChannelHeight" for 0 to 22,
// "Undefined error" for anything else.
void TImageEngineErrorToString(TImageEngineError code, std::string& text);
