// The colour books of the outside colour systems: entries of four numbers
// (C, M, Y, K ink fractions, or L, a, b and 0) and an eight-byte key, of
// which lookups compare the first six bytes.  The full books are the
// makers' data, which this system does not ship: the books hold the rows
// their layout is known by, and every other key is not found.
#pragma once

#include "pixels/CColorInfo.h"
#include "toolbox/MacTypes.h"

struct SColourBookEntry {
  double numbers[4];
  char key[8];
};


// The book's entries, ended by an entry whose first key byte is 0.
const SColourBookEntry* ColourBook(SInt32 book);
// Whether the book holds its numbers as Lab (else CMYK ink fractions).
bool ColourBookIsLab(SInt32 book);
// The first entry whose first six key bytes equal the key's, or null.
const SColourBookEntry* FindInColourBook(SInt32 book, const unsigned char key[8]);
