/*
 * Makes the reference-counted service records and fills the gamma tables. NewRecord gives each
 * record zeroed memory, the common header functions and one reference; the makers then set their
 * own fields, and the spot gamma maker replaces release with one that frees its table too.
 * Building a spot table also builds the module-wide two-byte table if it is missing, and that one
 * belongs to no record and stays until FreeTwoByteGammaTable.
 */
#include "pixels/EngineServices.h"

#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"
#include "toolbox/OSUtils.h"

namespace {

// The module-wide two-byte gamma table (4096 entries).
UInt16* gTwoByteGammaTable = nullptr;

SInt32 ServiceQueryInterface(CUnknown*, double, void** out) {
  if (out) *out = nullptr;
  return -1;
}

SInt32 ServiceAddRef(CUnknown* object) { return ++object->refCount; }

// Release of a record that owns nothing but itself.
template <class T>
SInt32 ReleaseRecord(CUnknown* object) {
  const SInt32 count = --object->refCount;
  if (count == 0) {
    // The cast relies on the header being the first member of T, so that both share one address.
    T* record = reinterpret_cast<T*>(object);
    record->~T();
    mem::free(record);
  }
  return count;
}

SInt32 ReleaseSpotGamma(CUnknown* object) {
  const SInt32 count = --object->refCount;
  if (count == 0) {
    SpotGammaObject* record = reinterpret_cast<SpotGammaObject*>(object);
    // The table goes first, because its pointer is read from the record that the next lines
    // destroy.
    mem::free(record->gammaTable);
    record->~SpotGammaObject();
    mem::free(record);
  }
  return count;
}

// A zeroed record of type T in memory from mem::alloc.
template <class T>
T* NewRecord() {
  static_assert(std::is_trivially_destructible_v<T>, "service records are plain");
  unsigned char* memory = mem::alloc(SInt32(sizeof(T)));
  std::memset(memory, 0, sizeof(T));
  T* record = new (memory) T();
  record->header.queryInterface = ServiceQueryInterface;
  record->header.addRef = ServiceAddRef;
  record->header.release = ReleaseRecord<T>;
  record->header.refCount = 1;
  return record;
}

void BuildTwoByteGammaTable() {
  if (gTwoByteGammaTable) return;
  UInt16* table = reinterpret_cast<UInt16*>(mem::alloc(8192));
  for (SInt32 i = 4095; i >= 0; --i) {
    // The factor is 1 / 4096, so the last entry, 4095, stops one step short of full scale.
    table[i] = UInt16(tolong(std::pow(i * 0.000244140625, 1.51) * 32768.0 + 0.5));
  }
  // Set only once the table is full: if the allocation throws, the pointer stays null and a later
  // call tries again.
  gTwoByteGammaTable = table;
}

}  // namespace

EnvironmentObject* CreateEnvironmentObject() {
  EnvironmentObject* record = NewRecord<EnvironmentObject>();
  SInt32 features = 0;
  record->hasAltivec = Gestalt(gestaltPowerPCProcessorFeatures, &features) == noErr &&
                       (features & (1 << gestaltPowerPCHasVectorInstructions)) != 0;
  SInt32 sse3 = 0;
  size_t length = sizeof(sse3);
  record->sseLevel = 0;
  // A failed query, as on a system that does not know the name, leaves the level at 0; the length
  // test makes sure that a whole 32-bit value was written.
  if (sysctlbyname("hw.optional.sse3", &sse3, &length, nullptr, 0) == 0 && length == 4 && sse3 != 0) {
    record->sseLevel = 3;
  }
  return record;
}

ChequerBoardObject* CreateChequerBoardObject() {
  ChequerBoardObject* record = NewRecord<ChequerBoardObject>();
  record->size = 8;
  record->on = false;
  record->colour[0] = record->colour[1] = record->colour[2] = 204;
  record->altColour[0] = record->altColour[1] = record->altColour[2] = 255;
  return record;
}

SpotGammaObject* CreateSpotGammaObject() {
  // The table first, so that a failed allocation leaves nothing behind.
  UInt16* table = reinterpret_cast<UInt16*>(mem::alloc(256 * sizeof(UInt16)));
  SpotGammaObject* record = nullptr;
  try {
    record = NewRecord<SpotGammaObject>();
  } catch (...) {
    mem::free(table);
    throw;
  }
  // Replaced before SpotBuildGamma can throw, so that the release in the handler below takes the
  // count from 1 to 0 and frees the table along with the record.
  record->header.release = ReleaseSpotGamma;
  record->buildGamma = SpotBuildGamma;
  record->gammaTable = table;
  record->gamma = 1.1;
  try {
    SpotBuildGamma(record);
  } catch (...) {
    record->header.release(&record->header);
    throw;
  }
  return record;
}

void SpotBuildGamma(SpotGammaObject* object) {
  if (!object || !object->gammaTable) return;
  for (SInt32 i = 255; i >= 0; --i) {
    // With gamma 1.1, entry 255 is 32768.5 cut to 32768, full light in 1.15 fixed point, and entry
    // 0 is 0.5 cut to 0.
    const double v = 32768.0 * std::pow(i / 255.0, object->gamma) + 0.5;
    // A gamma that is not a number or sends the curve out of range gives the
    // nearest representable entry instead of an undefined conversion.
    object->gammaTable[i] = (v >= 0.0 && v < 65536.0) ? UInt16(v) : (v >= 65536.0 ? 65535 : 0);
  }
  BuildTwoByteGammaTable();
}

const UInt16* GetTwoByteGammaTable() { return gTwoByteGammaTable; }

SInt32 FreeTwoByteGammaTable() {
  if (!gTwoByteGammaTable) return 0;
  mem::free(gTwoByteGammaTable);
  // Null lets the next SpotBuildGamma build the table anew; pointers that GetTwoByteGammaTable
  // gave out earlier are no longer valid.
  gTwoByteGammaTable = nullptr;
  return 4096;
}
