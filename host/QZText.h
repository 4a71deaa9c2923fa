// What the module needs of the host's text: the part of a story a text box
// shows, the text insets and vertical alignment of a text box, whether a
// story is locked, text taken from a story or from a host string object, and
// measurements written as text in the user's units.  Boxes that are not text
// boxes, and failures of the host's string services, give neutral answers;
// nothing here throws.
#pragma once

#include <string>

#include "foundation/UString.h"
#include "hostapi/QZTypes.h"
#include "toolbox/MacTypes.h"

// A string object of the host's string library.
typedef QZStringRef ZVStringRef;

namespace qzutil {

// Units of measurement the host writes measurements in.
constexpr SInt16 kHorizontalMeasureUnit = 115;
constexpr SInt16 kVerticalMeasureUnit = 116;

// The story range [*start, *end) the box shows; both 0 for a box that is not
// a text box.
void gettextrangeinbox(SInt32 box, SInt32* start, SInt32* end);
// The box's text insets in fixedrect order (top, left, bottom, right), when
// `insets` is given; answers whether the box's shape code is 5.
bool gettextboxinsets(SInt32 box, fixedrect* insets);
// Stores the four insets and whether they differ; the record is written
// back with redraw.
void settextboxinsets(SInt32 box, fixedrect* insets);
// The vertical alignment of a text box; -1 for any other box.
SInt16 getvtextalignment(SInt32 box);
// Sets it (low byte of `alignment`); false for a box that is not a text box.
bool setvtextalignment(SInt32 box, SInt16 alignment, bool redraw);
// Whether the box is a text box of the current document whose document or
// story is locked.
bool myIsStoryLocked(SInt32 box);
// `length` characters of a story from `offset` into text; the host's answer.
SInt32 xegetstring(Handle story, SInt32 offset, SInt32 length, std::string& text);
// The characters of a host string in the system's single-byte encoding;
// empty on any failure.
std::string GetStringFromZVString(ZVStringRef s);
// A measurement as length-prefixed text (`text` holds 256 bytes) with every
// non-breaking space (202) made an ordinary space; answers the last
// character read (0 for an empty text).
unsigned char value2strbuf(SInt16 unit, SInt32 value, unsigned char* text);
// "width x height" in the horizontal and vertical units, length-prefixed.
void DimensionsToString(SInt32 width, SInt32 height, unsigned char* text);
std::string DimensionsToString(SInt32 width, SInt32 height);
// Adds a PostScript text to the current output; the host's answer.
SInt32 postsendstring(const UString& s);

}  // namespace qzutil
