/*
 * Keeps small constant tables of colours and finds a row by a straight scan. ColourBook turns a
 * book number into its table, FindInColourBook walks that table to its end row, and
 * ColourBookIsLab tells the caller how to read the four numbers found. Nothing here is written at
 * run time, so returned pointers stay good for the life of the code.
 */
#include "colour/ColourBooks.h"

#include <cstring>

namespace {

// Spaces are part of the key: "  100C" is found only with its two leading spaces. A new row goes
// before the all-zero one, which stops the scan.
const SColourBookEntry kPantoneSwopCoated[] = {
    {{0, 0, 0.51, 0}, {' ', ' ', '1', '0', '0', 'C', 0, 0}},
    {{0, 0, 1.0, 0.18}, {' ', ' ', '1', '0', '3', 'C', 0, 0}},
    {{0, 0, 0, 1.0}, {'P', 'R', 'O', 'B', 'K', 'C', 0, 0}},
    {{1.0, 0, 0, 0}, {'P', 'R', 'O', 'C', 'Y', 'C', 0, 0}},
    {{1.0, 0.72, 0, 0.06}, {'R', 'E', 'B', 'L', 'U', 'C', 0, 0}},
    {{0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}}};
// Holds just the end row, so each lookup in this book answers null.
const SColourBookEntry kPantoneSwopUnCoated[] = {{{0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}}};
const SColourBookEntry kPantoneProcess[] = {
    {{0, 0.05, 1.0, 0}, {'0', '0', '1', '0', '1', 'S', 0, 0}},
    {{0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}}};
const SColourBookEntry kPantonePastelCoated[] = {
    {{0.9344, -0.0502, 0.3117, 0}, {'1', '3', '1', 'P', 'C', 0, 0, 0}},
    {{0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}}};
const SColourBookEntry kANPA[] = {
    {{0.9725, -0.05, -0.05, 0}, {'7', '1', '-', '1', 'D', 0, 0, 0}},
    {{0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}}};
const SColourBookEntry kPantoneMetallicCoated[] = {
    {{0.4889, 0.0329, 0.2577, 0}, {'8', '7', '1', 'M', 'C', 0, 0, 0}},
    {{0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}}};
const SColourBookEntry kFolcoltone[] = {
    {{0.15, 0.30, 0.50, 0.25}, {'1', '0', '0', '0', ' ', ' ', 0, 0}},
    {{0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}}};
const SColourBookEntry kDIC[] = {
    {{0, 0.16, 0.17, 0}, {'1', ' ', ' ', ' ', ' ', ' ', 0, 0}},
    {{0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}}};
const SColourBookEntry kTruMatch[] = {
    {{0, 0.90, 0.40, 0.06}, {'1', '-', 'a', '1', ' ', ' ', 0, 0}},
    {{0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}}};

}  // namespace

const SColourBookEntry* ColourBook(SInt32 book) {
  switch (book) {
    case kBookPantoneSwopCoated: return kPantoneSwopCoated;
    case kBookPantoneSwopUnCoated: return kPantoneSwopUnCoated;
    case kBookPantoneProcess: return kPantoneProcess;
    case kBookPantonePastelCoated: return kPantonePastelCoated;
    case kBookANPA: return kANPA;
    case kBookPantoneMetallicCoated: return kPantoneMetallicCoated;
    case kBookFocoltone: return kFolcoltone;
    case kBookDIC: return kDIC;
    case kBookTruMatch: return kTruMatch;
    default: return nullptr;
  }
}

// Must agree with the tables: a Lab book left out here would have its numbers read as inks.
bool ColourBookIsLab(SInt32 book) {
  return book == kBookPantonePastelCoated || book == kBookANPA || book == kBookPantoneMetallicCoated;
}

const SColourBookEntry* FindInColourBook(SInt32 book, const unsigned char key[8]) {
  // An unknown book gives a null start, so the loop ends at once.
  for (const SColourBookEntry* e = ColourBook(book); e && e->key[0] != 0; ++e)
    if (std::memcmp(e->key, key, 6) == 0) return e;
  return nullptr;
}
