// QuickDraw pictures of the Toolbox stand-in: recording what a port draws
// as a version 2 picture, playing pictures back scaled into a rectangle,
// and the Picture Utilities' questions about a picture.
//
// A PicHandle is a Memory Manager handle holding the picture's bytes
// exactly as a 'PICT' resource or file (after its 512-byte preamble)
// holds them: big-endian, picture size word, frame, then opcodes.  Since
// the bytes are big-endian, read the frame with QDGetPictureBounds rather
// than through the Picture record's fields.
//
// Pictures handed to DrawPicture and GetPictInfo are outside data: every
// length, count and size in them is checked against the handle's size, and
// a truncated or malformed picture stops cleanly (what was drawn before the
// fault stays drawn) with pictureDataErr from QDError or GetPictInfo.
#pragma once

#include <cstddef>

#include "toolbox/Quickdraw.h"

struct Picture {
  SInt16 picSize;  // low 16 bits of the byte size (big-endian in the handle)
  Rect picFrame;   // big-endian in the handle: use QDGetPictureBounds
};
typedef Picture* PicPtr;
typedef PicPtr* PicHandle;

enum {
  pictureDataErr = -11005,   // the picture's data is truncated or malformed
  pictInfoVersionErr = -11000,
  pictInfoIDErr = -11001,
  pictInfoVerbErr = -11002,
  cantLoadPickMethodErr = -11003,
  colorsRequestedErr = -11004,
};

// Starts recording the current port's drawing into a new picture whose
// frame is picFrame (a version 2 picture at 72 dpi).  Hides the pen, as
// QuickDraw does, so that nothing is drawn while recording; ClosePicture
// shows it again.  Answers null (QDError memFullErr) when no memory, or
// when a picture is already open in this port.
PicHandle OpenPicture(const Rect* picFrame);
// Ends the recording of the current port's picture: writes the end opcode
// and the size word.  When the picture could not grow during recording the
// handle holds an empty picture of the frame and QDError answers
// memFullErr.
void ClosePicture();
// Records a picture comment (PicComment) into the open picture, if any.
void PicComment(SInt16 kind, SInt16 dataSize, Handle dataHandle);
// Plays a picture into the current port, its frame mapped onto dstRect.
// QDError answers noErr, pictureDataErr (bad data) or
// noMemForPictPlaybackErr.
void DrawPicture(PicHandle myPicture, const Rect* dstRect);
void KillPicture(PicHandle myPicture);
// The picture's frame (from its header), or an empty rectangle for a
// handle too short to hold one.
Rect* QDGetPictureBounds(PicHandle picH, Rect* outRect);

// ---------------------------------------------------------------------------
// Picture Utilities

// The Palette Manager is not part of the stand-in; GetPictInfo never makes
// a palette.
struct Palette;
typedef Palette** PaletteHandle;

struct CommentSpec {
  SInt16 count;
  SInt16 ID;
};
typedef CommentSpec* CommentSpecPtr;
typedef CommentSpecPtr* CommentSpecHandle;

struct FontSpec {
  SInt16 pictFontID;
  SInt16 sysFontID;
  SInt32 size[4];
  SInt16 style;
  SInt32 nameOffset;
};
typedef FontSpec* FontSpecPtr;
typedef FontSpecPtr* FontSpecHandle;

struct PictInfo {
  SInt16 version;          // 1 or 2
  SInt32 uniqueColors;     // distinct colours met (drawing colours, tables, pixels)
  PaletteHandle thePalette;
  CTabHandle theColorTable;  // with returnColorTable: owned by the caller
  Fixed hRes;              // resolution of the header (72 dpi without one)
  Fixed vRes;
  SInt16 depth;            // deepest pixel data (1 when there is none)
  Rect sourceRect;         // the frame; with an extended header, its source rectangle
  SInt32 textCount;
  SInt32 lineCount;
  SInt32 rectCount;
  SInt32 rRectCount;
  SInt32 ovalCount;
  SInt32 arcCount;
  SInt32 polyCount;
  SInt32 regionCount;
  SInt32 bitMapCount;
  SInt32 pixMapCount;
  SInt32 commentCount;
  SInt32 uniqueComments;
  CommentSpecHandle commentHandle;
  SInt32 uniqueFonts;
  FontSpecHandle fontHandle;
  Handle fontNamesHandle;
  SInt32 reserved1;
  SInt32 reserved2;
};
typedef PictInfo* PictInfoPtr;

// Verbs of GetPictInfo.
enum {
  returnColorTable = 0x0001,
  returnPalette = 0x0002,
  recordComments = 0x0004,
  recordFontInfo = 0x0008,
  suppressBlackAndWhite = 0x0010,
};
// Colour pick methods.
enum { systemMethod = 0, popularMethod = 1, medianMethod = 2 };

// Scans a picture without drawing it and fills *thePictInfo.  With
// returnColorTable the table holds up to colorsRequested (1 to 256) of the
// picture's colours, the most used first.  returnPalette answers
// pictInfoVerbErr (there is no Palette Manager).  A malformed picture
// answers pictureDataErr.
OSErr GetPictInfo(PicHandle thePictHandle, PictInfo* thePictInfo, SInt16 verb,
                  SInt16 colorsRequested, SInt16 colorPickMethod, SInt16 version);

// ---------------------------------------------------------------------------
// Opcode lengths, shared by the player and by readers of picture files.
namespace qdpict {

enum : UInt16 {
  kOpNop = 0x0000,
  kOpClip = 0x0001,
  kOpBkPat = 0x0002,
  kOpTxFont = 0x0003,
  kOpTxFace = 0x0004,
  kOpTxMode = 0x0005,
  kOpSpExtra = 0x0006,
  kOpPnSize = 0x0007,
  kOpPnMode = 0x0008,
  kOpPnPat = 0x0009,
  kOpFillPat = 0x000A,
  kOpOvSize = 0x000B,
  kOpOrigin = 0x000C,
  kOpTxSize = 0x000D,
  kOpFgColor = 0x000E,
  kOpBkColor = 0x000F,
  kOpTxRatio = 0x0010,
  kOpVersion = 0x0011,
  kOpBkPixPat = 0x0012,
  kOpPnPixPat = 0x0013,
  kOpFillPixPat = 0x0014,
  kOpPnLocHFrac = 0x0015,
  kOpChExtra = 0x0016,
  kOpRGBFgCol = 0x001A,
  kOpRGBBkCol = 0x001B,
  kOpHiliteMode = 0x001C,
  kOpHiliteColor = 0x001D,
  kOpDefHilite = 0x001E,
  kOpOpColor = 0x001F,
  kOpLine = 0x0020,
  kOpLineFrom = 0x0021,
  kOpShortLine = 0x0022,
  kOpShortLineFrom = 0x0023,
  kOpLongText = 0x0028,
  kOpDHText = 0x0029,
  kOpDVText = 0x002A,
  kOpDHDVText = 0x002B,
  kOpFontName = 0x002C,
  kOpLineJustify = 0x002D,
  kOpGlyphState = 0x002E,
  kOpFrameRect = 0x0030,       // + verb (frame, paint, erase, invert, fill)
  kOpFrameSameRect = 0x0038,
  kOpFrameRRect = 0x0040,
  kOpFrameSameRRect = 0x0048,
  kOpFrameOval = 0x0050,
  kOpFrameSameOval = 0x0058,
  kOpFrameArc = 0x0060,
  kOpFrameSameArc = 0x0068,
  kOpFramePoly = 0x0070,
  kOpFrameSamePoly = 0x0078,
  kOpFrameRgn = 0x0080,
  kOpFrameSameRgn = 0x0088,
  kOpBitsRect = 0x0090,
  kOpBitsRgn = 0x0091,
  kOpPackBitsRect = 0x0098,
  kOpPackBitsRgn = 0x0099,
  kOpDirectBitsRect = 0x009A,
  kOpDirectBitsRgn = 0x009B,
  kOpShortComment = 0x00A0,
  kOpLongComment = 0x00A1,
  kOpEndPic = 0x00FF,
  kOpVersion2 = 0x02FF,
  kOpHeader = 0x0C00,
  kOpCompressedQuickTime = 0x8200,
  kOpUncompressedQuickTime = 0x8201,
};

// How the length of an opcode's data is found.
enum class LengthKind {
  kFixed,        // `fixed` bytes
  kWordLength,   // a 16-bit length, then that many bytes (2 + n)
  kLongLength,   // a 32-bit length, then that many bytes (4 + n)
  kRegion,       // a region: its 16-bit size word counts itself
  kPolygon,      // a polygon: its 16-bit size word counts itself
  kText,         // one of the text opcodes (count byte after fixed bytes)
  kLongComment,  // kind, 16-bit size, data
  kFontName,     // 16-bit data length, then that many bytes
  kPixPat,       // a pixel pattern (see the player)
  kBits,         // one of the six bits opcodes (see the player)
  kEnd,          // end of picture
};

struct OpcodeLength {
  LengthKind kind;
  UInt32 fixed;  // bytes for kFixed; bytes before the count byte for kText
};

// The documented data length of every opcode of a version 2 picture
// (version 1 pictures use the same lengths for their one-byte opcodes).
OpcodeLength LengthOf(UInt16 opcode);

}  // namespace qdpict
