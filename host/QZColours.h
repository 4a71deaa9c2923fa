// The host's colours as the module names them: colour ids of the current
// document by name and by their place in the list of valid colours, their
// names, their RGB and CMYK values, and the colours named by the PostScript
// comments of the current output.  A null colour database stands for the
// current document's colours.  Nothing here throws: unknown names and ids
// answer false, the end of a list false or a negative id.
#pragma once

#include <string>
#include <vector>

#include "hostapi/QZTypes.h"
#include "toolbox/MacTypes.h"

// Four 16-bit ink values: cyan, magenta, yellow, black; 0xFFFF is full ink.
struct CMYKC {
  UInt16 cyan;
  UInt16 magenta;
  UInt16 yellow;
  UInt16 black;
};

namespace qzutil {

// The host's colour id for none, and for the end of a colour list.
constexpr SInt16 kNoColorID = -4;

// The id of a named colour; false (and *id untouched) when none has the name.
bool getcolorid(const unsigned char* name, SInt16* id);
bool GetColorID(const std::string& name, SInt16* id);
// The name of a colour as a length-prefixed text (256 bytes); false when the
// host wrote none.
bool getcolornamefromid(SInt16 id, unsigned char* name);
// The same as a string; empty when the host knows no name.
std::string GetColorNameFromColorID(SInt16 id);
// The index-th named colour (from 0) of the host's full colour list.
bool getcolorid(SInt16 index, SInt16* id);

// The valid colours: those the host lists for use that are neither the
// registration colour, nor unnamed, nor gone from the list.  First, and the
// next after `after`; negative at the end.
SInt16 GetFirstValidColor(colordbrec** db);
SInt16 GetNextValidColor(colordbrec** db, SInt16 after);
// The name of the index-th named valid colour; false past the end.
bool getcolornamefromindex(SInt16 index, unsigned char* name);
// The place of a named colour among the named valid colours.
bool getcolorindex(const unsigned char* name, SInt16* index);
bool GetColorIndex(const std::string& name, SInt16* index);

// The colour at full shade.
bool getrgbfromcolor(SInt16 id, RGBColor* rgb);
// The colour's CMYK; white (0), black (1), cyan (5), magenta (6), yellow (7)
// and registration (8) are answered without asking the host.
bool getcmykfromcolor(SInt16 id, CMYKC* cmyk);

// Appends the ids of the colours the PostScript comments of the current
// output name: the process colours of its process-colour line (Cyan,
// Magenta, Yellow, Black), then the custom colours the host knows by name.
void SetColorIDsFromPSComments(std::vector<SInt16>& ids);

}  // namespace qzutil
