// The optional services that every pixel engine carries: a tile cache for
// drawn tiles, the chequerboard that shows transparency, a description of
// the processor's vector units and the spot-ink gamma from which spot
// channels get their display tables.
//
// Each service is a small reference-counted record that carries its own
// table of functions (so that code of any subsystem can call it without
// knowing the engine's class), found in the engine's service list by a
// numeric identifier of type double.  Records are allocated with mem::alloc
// and freed by their release function when the count reaches 0.
#pragma once

#include "toolbox/MacTypes.h"

// Service identifiers, matched exactly.
constexpr double kTileCacheServiceID = 1234567860.0987654;
constexpr double kChequerBoardServiceID = 1234567870.0987654;
constexpr double kEnvironmentServiceID = 1234567880.0987654;
constexpr double kSpotGammaServiceID = 1234567890.0987654;

// The header of every service record.
struct CUnknown {
  // Sets *out to null and answers -1 for every id: services answer no
  // further interfaces.
  SInt32 (*queryInterface)(CUnknown* object, double id, void** out);
  // Adds 1 and answers the new count.
  SInt32 (*addRef)(CUnknown* object);
  // Subtracts 1; at 0 frees what the record owns and the record itself.
  // Answers the new count.
  SInt32 (*release)(CUnknown* object);
  SInt32 refCount;
};

// Spot gamma: entry i of the table is the light that ink of density i / 255
// lets through, in 1.15 fixed point, for the record's gamma.
struct SpotGammaObject {
  CUnknown header;
  // Rebuilds the table from the gamma (SpotBuildGamma).
  void (*buildGamma)(SpotGammaObject* object);
  UInt16* gammaTable;  // 256 entries, owned
  double gamma;        // 1.1 when created
};

// What the processor offers for vector code.
struct EnvironmentObject {
  CUnknown header;
  bool hasAltivec;
  SInt32 sseLevel;  // 0 or 3
};

// The chequerboard behind transparent pixels.
struct ChequerBoardObject {
  CUnknown header;
  SInt32 size;                 // 8
  bool on;                     // false
  unsigned char colour[3];     // 204, 204, 204
  unsigned char altColour[3];  // 255, 255, 255
};

// Makers: a new record with one reference (the caller's).  They allocate
// with mem::alloc, which throws when no memory is left.
EnvironmentObject* CreateEnvironmentObject();
ChequerBoardObject* CreateChequerBoardObject();
SpotGammaObject* CreateSpotGammaObject();

// Fills a spot gamma table: entry i = truncate(32768 * (i / 255)^gamma +
// 0.5), and builds the module-wide two-byte gamma table when it is missing.
void SpotBuildGamma(SpotGammaObject* object);

// The module-wide 4096-entry table (entry i = tolong(32768 * (i / 4096)^1.51
// + 0.5)), built by the first SpotBuildGamma; null before that and after
// FreeTwoByteGammaTable.
const UInt16* GetTwoByteGammaTable();
// Frees the table; answers the bytes given back (4096) or 0 when there was none.
SInt32 FreeTwoByteGammaTable();
