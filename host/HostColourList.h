// The host document's colour list as the module can change it: tests for
// multi-ink and spot colours, the inks of a multi-ink colour with their tint
// ramps, new colours made from colour-list entries, and the sorting of a
// block of colour-list entries by name.  Nothing in the module calls these;
// they complete the host colour services.
#pragma once

#include <vector>

#include "colour/HostColours.h"
#include "toolbox/MacTypes.h"
#include "toolbox/Quickdraw.h"

// A colour-list entry as the host lays it out (52 bytes).
struct tmpcelistelem {
  UInt8 id;               // 0: the colour's id (its low byte)
  UInt8 reserved1;        // 1
  RGBColor rgb;           // 2: 0 dark, 65535 full
  UInt16 cmyk[4];         // 8: ink amounts, 65535 full ink
  UInt8 reserved16[21];   // 16
  UInt8 process;          // 37: non-zero for a process colour, 0 for a spot colour
  UInt8 without101;       // 38: 0 when the colour has attribute 101
  UInt8 attribute104;     // 39: the value of attribute 104
  UInt8 reserved40[12];   // 40
};
static_assert(sizeof(tmpcelistelem) == 52, "a colour-list entry is 52 bytes");

// An entry of a sorted colour list (52 bytes); its name is the
// length-prefixed text at byte 50, which within the entry holds at most one
// character.
struct celistelem {
  UInt8 data[50];
  unsigned char name[2];
};
static_assert(sizeof(celistelem) == 52, "a colour-list entry is 52 bytes");

// True when the host reports the colour as mixed from inks.
bool IsMultiInk(SInt16 id);
// True when the host reports the colour as a spot colour.
bool IsSpotColor(SInt16 id);
// Appends the inks of a multi-ink colour in the host's order (none for a
// plain colour).
void GetColorsInInk(SInt16 id, std::vector<SMultiInkInfo>& inks);
// A new host colour from the entry, named `name` (length-prefixed); its id
// goes into the entry's first byte.  False when the host made no colour.
bool addcolor(tmpcelistelem* entry, const unsigned char* name);
// Sets the host colour `id` from the entry: name, spot and the two further
// attributes, and its components' values in their own models.  True.
bool yorm_setcolorbyid(SInt16 id, tmpcelistelem* entry, const unsigned char* name);
// Sorts a block of colour-list entries by name, case aside (an entry goes
// before the first that it does not exceed).  A block of no entries, or one
// that cannot be sorted for want of memory, is left as it is.
void sortcolorlist(celistelem** list);
