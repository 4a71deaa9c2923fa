/*
 * Defines the toolkit's fixed colour ids, 1 to 14, and gives an id its stream form, in which a
 * version number comes first so that a reader can refuse a newer layout.
 */
#include "foundation/TDynamicColorID.h"

#include "foundation/CException.h"
#include "foundation/LStream.h"

// Constant-initialised, so that other translation units may use them in
// their own static initialisers.
constinit const TDynamicColorID kYORMTextColorID(1);
constinit const TDynamicColorID kYORMLightColorID(2);
constinit const TDynamicColorID kYORMWindowColorID(3);
constinit const TDynamicColorID kYORMShadowColorID(4);
constinit const TDynamicColorID kYORMHiliteColorID(5);
constinit const TDynamicColorID kYORMHiliteTextColorID(6);
constinit const TDynamicColorID kYORMBackgroundColorID(7);
constinit const TDynamicColorID kYORMDisabledTextColorID(8);
constinit const TDynamicColorID kYORMControlHiliteColorID(9);
constinit const TDynamicColorID kYORMDockDarkShadowID(10);
constinit const TDynamicColorID kYORMDockLightShadowID(11);
constinit const TDynamicColorID kYORMDockActiveColorID(12);
constinit const TDynamicColorID kYORMDockInActiveColorID(13);
constinit const TDynamicColorID kYORMDockBackgroundColorID(14);

TDynamicColorID::~TDynamicColorID() = default;

void TDynamicColorID::read(LStream& in) {
  SInt32 version = 0;
  in >> version;
  // Throws before mID is touched, so a refused version leaves the object with its old id. Versions
  // below 1 are read like version 1.
  if (version > 1) throw CException("Unexpected version number -- TDynamicColorID::read()", 0);
  SInt32 id = -1;
  in >> id;
  mID = id;
}

void TDynamicColorID::write(LStream& out) const {
  // The order and the 32-bit widths must match what read() extracts.
  out << SInt32(1);
  out << mID;
}
