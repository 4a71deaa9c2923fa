// The data lengths of picture opcodes, as documented for version 2
// pictures: what a reader skips for an opcode it does not draw, and what it
// checks before it reads one it does.

#include "toolbox/QDPictures.h"

namespace qdpict {

// Maps an opcode to a kind of length and a fixed byte count, without reading any picture data.
// Named opcodes are answered first by the switch; the rest fall through to range tests, which run
// from low to high. For kinds other than fixed and text the number is 0, because the length stands
// in the data itself. Player::SkipUnknown turns the answer into a skip.
OpcodeLength LengthOf(UInt16 op) {
  using K = LengthKind;
  switch (op) {
    case kOpNop: return {K::kFixed, 0};
    case kOpClip: return {K::kRegion, 0};
    case kOpBkPat: return {K::kFixed, 8};
    case kOpTxFont: return {K::kFixed, 2};
    case kOpTxFace: return {K::kFixed, 1};
    case kOpTxMode: return {K::kFixed, 2};
    case kOpSpExtra: return {K::kFixed, 4};
    case kOpPnSize: return {K::kFixed, 4};
    case kOpPnMode: return {K::kFixed, 2};
    case kOpPnPat: return {K::kFixed, 8};
    case kOpFillPat: return {K::kFixed, 8};
    case kOpOvSize: return {K::kFixed, 4};
    case kOpOrigin: return {K::kFixed, 4};
    case kOpTxSize: return {K::kFixed, 2};
    case kOpFgColor: return {K::kFixed, 4};
    case kOpBkColor: return {K::kFixed, 4};
    case kOpTxRatio: return {K::kFixed, 8};
    case kOpVersion: return {K::kFixed, 1};
    case kOpBkPixPat:
    case kOpPnPixPat:
    case kOpFillPixPat: return {K::kPixPat, 0};
    case kOpPnLocHFrac: return {K::kFixed, 2};
    case kOpChExtra: return {K::kFixed, 2};
    case kOpRGBFgCol:
    case kOpRGBBkCol:
    case kOpHiliteColor:
    case kOpOpColor: return {K::kFixed, 6};
    case kOpHiliteMode:
    case kOpDefHilite: return {K::kFixed, 0};
    case kOpLine: return {K::kFixed, 8};
    case kOpLineFrom: return {K::kFixed, 4};
    case kOpShortLine: return {K::kFixed, 6};
    case kOpShortLineFrom: return {K::kFixed, 2};
    // For text the number is what precedes the count byte: 4 for a point, 1 for one offset, 2 for
    // both.
    case kOpLongText: return {K::kText, 4};
    case kOpDHText:
    case kOpDVText: return {K::kText, 1};
    case kOpDHDVText: return {K::kText, 2};
    case kOpFontName: return {K::kFontName, 0};
    case kOpLineJustify:
    case kOpGlyphState: return {K::kWordLength, 0};
    case kOpShortComment: return {K::kFixed, 2};
    case kOpLongComment: return {K::kLongComment, 0};
    case kOpEndPic: return {K::kEnd, 0};
    case kOpHeader: return {K::kFixed, 24};
    default: break;
  }
  if (op <= 0x00FF) {
    const UInt16 lo = op;
    if (lo >= 0x0017 && lo <= 0x0019) return {K::kFixed, 0};
    if (lo >= 0x0024 && lo <= 0x0027) return {K::kWordLength, 0};
    if (lo == 0x002F) return {K::kWordLength, 0};
    // Rectangle shapes and their reserved neighbours.
    if (lo >= 0x0030 && lo <= 0x005F) return {K::kFixed, (lo & 0x0F) < 8 ? 8u : 0u};
    // Arcs: rectangle and two angles; the "same" forms only the angles.
    if (lo >= 0x0060 && lo <= 0x006F) return {K::kFixed, (lo & 0x0F) < 8 ? 12u : 4u};
    // The lower eight opcodes carry a polygon; the "same" forms from 8 up carry nothing.
    if (lo >= 0x0070 && lo <= 0x007F) return (lo & 0x0F) < 8 ? OpcodeLength{K::kPolygon, 0} : OpcodeLength{K::kFixed, 0};
    if (lo >= 0x0080 && lo <= 0x008F) return (lo & 0x0F) < 8 ? OpcodeLength{K::kRegion, 0} : OpcodeLength{K::kFixed, 0};
    if (lo == kOpBitsRect || lo == kOpBitsRgn || (lo >= kOpPackBitsRect && lo <= kOpDirectBitsRgn))
      return {K::kBits, 0};
    if (lo >= 0x0092 && lo <= 0x0097) return {K::kWordLength, 0};
    if (lo >= 0x009C && lo <= 0x009F) return {K::kWordLength, 0};
    if (lo >= 0x00A2 && lo <= 0x00AF) return {K::kWordLength, 0};
    if (lo >= 0x00B0 && lo <= 0x00CF) return {K::kFixed, 0};
    // Whatever the tests above have not claimed carries a 4-byte length.
    return {K::kLongLength, 0};  // 0x00D0 ... 0x00FE
  }
  // The high byte gives the length in words: 0x0200 has 4 bytes of data, and 0x7FFF has 0x7F * 2 =
  // 254.
  if (op <= 0x7FFF) return {K::kFixed, UInt32(op >> 8) * 2};  // 0x0100 ... 0x7FFF
  if (op <= 0x80FF) return {K::kFixed, 0};
  return {K::kLongLength, 0};  // 0x8100 ... 0xFFFF, QuickTime included
}

}  // namespace qdpict
