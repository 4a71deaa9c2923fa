// The host's colour tables as the module uses them to have the host render
// in chosen colours: the current document's table, copies of it and the
// restoring of colours from them, enumeration, attributes, ink kinds, a
// colour's model and value, and the making of a colour value from 16-bit
// components.  Also the EPS information and contrast curve of a picture.
// The text of a box: its visible anchored boxes, and the shades of its
// characters and paragraph rules.  Nothing here throws; a missing host service answers the neutral value.
#pragma once

#include <vector>

#include "hostapi/QZSlots.h"
#include "toolbox/MacTypes.h"

namespace qzutil {

// The current document's colour table (null without a document).
colordbrec** GetCurrentColorTable();
// A copy of a table (null: the current document's), owned by the caller and
// disposed of with DisposeColorTable; null on failure.
colordbrec** CopyColorTable(colordbrec** table);
void DisposeColorTable(colordbrec** table);
// Enumeration of a table for a selector; kNoColorID (-4) at the end.
SInt16 FirstTableColor(colordbrec** table, SInt16 selector);
SInt16 NextTableColor(colordbrec** table, SInt16 selector, SInt16 after);
// Whether the current document's colour has the attribute.
bool ColorHasAttribute(SInt16 id, SInt32 attribute);
// Copies a colour's definition from one table into another; 0 on success.
SInt32 CopyTableColor(colordbrec** from, colordbrec** to, SInt16 id);
// The colour's ink kind (kQZInkKindSingle, kQZInkKindMulti; 0 unknown),
// and setting it.
SInt32 GetColorInkKind(SInt16 id);
SInt32 SetColorInkKind(SInt16 id, SInt32 kind);
// A colour's model and value of component 1; 0 on success.
SInt32 GetColorModelValue(SInt16 id, UInt32& model, QZColourValues& value);
SInt32 SetColorModelValue(SInt16 id, UInt32 model, const QZColourValues& value);
// A colour value of a model from 16-bit components; 0 on success.
SInt32 MakeColorValue(UInt32 model, const UInt16* components, QZColourValues& value);

// The EPS information of a box's picture (request 8) into `info` of
// `size` bytes; 0 on success, a host error otherwise.
SInt32 GetEPSInfo(SInt32 box, UInt8* info, SInt32 size);
// The contrast curve of a box's picture: a new 256-byte handle or null
// (*curve, disposed of by the caller) and the negative flag; 0 on success.
SInt32 GetPictureContrast(SInt32 box, Handle* curve, bool* negative);

// The ids of the visible boxes anchored in the text a box shows.
std::vector<SInt32> GetVisibleAnchoredBoxes(SInt32 box);
// The shade of the characters [start, end) of the text a box shows, and of
// the rules above (which 0) or below (which 1) its paragraphs there; 0 on
// success.
SInt32 SetTextRangeShade(SInt32 box, SInt32 start, SInt32 end, double shade);
SInt32 SetRuleRangeShade(SInt32 box, SInt32 start, SInt32 end, SInt16 which, double shade);

}  // namespace qzutil
