// The Photoshop pattern block ('Patt'): pattern records read into a
// pattern store, and the PackBits rows of their channels.
#pragma once

#include <string>

#include "foundation/LStreamable.h"
#include "toolbox/MacTypes.h"

class CPatternContainer;
class LStream;

// The header of one pattern record of a layer's own 'Patt' block: its
// length, version, image mode and a fourth value, and the pattern's name.
// Reading leaves the stream at the record's start plus its length; a
// record shorter than its header (20 bytes and the name) or reaching past
// the stream is refused (CLoggingException "read"), so that a walk over
// records always moves forward.  Nothing is written.
class PShopPattern : public LStreamable {
public:
  PShopPattern() = default;
  PShopPattern(const PShopPattern&) = default;
  void read(LStream& in) override;
  void write(LStream&) const override {}

  SInt32 length = 0;
  SInt32 version = 0;
  SInt32 mode = 0;
  SInt32 fourth = 0;
  std::wstring name;
};

namespace ps {

// Decodes one PackBits row from begin up to end into row: a control byte n
// (signed); 0 to 127: n + 1 literal bytes; -128 to -1: the next byte 1 - n
// times.  Never writes more than `width` bytes: a longer run or literal is
// cut there.  Answers false when the row was corrupt (cut, or a literal
// running past the data).
bool readPatternLine(const unsigned char* begin, const unsigned char* end, unsigned char* row, SInt32 width);

// Reads one pattern record at the stream's position into the store and
// answers the record's length plus 4, rounded up to a multiple of 4.
// Refused with CLoggingException "ReadNextPattern": a version other than 1
// ("pattern version [n] not supported"), modes 2 ("indexed color/greyscale
// in patterns not yet divined"), 5, 6 and beyond 9 ("unknown image mode in
// pattern"), and a record whose fields run past its length or the stream
// ("pattern record shorter than its contents").  Channels beyond the mode's
// planes are passed over.
SInt32 ReadNextPattern(LStream& stream, CPatternContainer& store);

// Reads pattern records from the stream's position while more than 4 bytes
// of `size` remain; each record starts where the lengths answered so far
// put it.
void LoadPatterns(LStream& stream, SInt32 size, CPatternContainer& store);

}  // namespace ps
