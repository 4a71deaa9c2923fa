// Typed descriptors of the host services of the host's TIFF reader
// (included by QZSlots.h after its macros).
//
// The reader works on one picture at a time: gettiffinfo opens the TIFF
// information of the picture of a box, gettifftag answers its tags, and
// tiffread_begin / tiffread_read / tiffread_end deliver its scan lines from
// top to bottom.  Every call after gettiffinfo concerns the picture of the
// box given to it; a new gettiffinfo ends what an earlier one opened.
#pragma once

#include "toolbox/MacTypes.h"

// The value of a TIFF tag: a number, or (when the tag holds several values)
// a new handle of them, one 32-bit entry each, that the caller owns.  Exactly
// one of the two is set; the flag gettifftag writes tells which.  Rational
// values (resolutions) come as 16.16 fixed point.
struct QZTIFFTagValue {
  SInt32 value;
  Handle handle;
};

// The read request of tiffread_begin: cleared to zero by the caller, then the
// fields below set.  172 bytes; the offsets are the host's.
struct s_tiffreadreq {
  Fixed hres;                  // @0: horizontal resolution (tag 282), 72.0 without one
  Fixed vres;                  // @4: vertical resolution (tag 283), else the horizontal
  SInt32 version;              // @8: 1
  char compression[4];         // @12: "PNON": lines delivered uncompressed
  UInt32 colorspace;           // @16: the picture's colour space as the host reports it
  SInt32 width;                // @20: pixels per line (tag 256)
  SInt32 height;               // @24: lines (tag 257)
  char colormodel[4];          // @28: "ZGRY", "ZRGB", "ZCMK" or "ZLAB"
  UInt8 bitspersample;         // @32: bits of each delivered sample: 8 or 16
  UInt8 samplesperpixel;       // @33: colour samples per pixel (tag 277)
  UInt8 extrasamples;          // @34: extra samples per pixel (tag 338)
  UInt8 sequential;            // @35: 1: lines are read once, top to bottom
  UInt8 reserved36[6];         // @36
  UInt8 invert;                // @42: grey pictures: 1 delivers black as 0, 0 white as 0
  UInt8 reserved43;            // @43
  UInt8 reserved44[16];        // @44
  SInt32 reserved60;           // @60
  UInt8 reserved64[48];        // @64
  UInt8 reserved112;           // @112
  UInt8 reserved113;           // @113
  SInt16 reserved114;          // @114
  SInt16 reserved116;          // @116
  UInt8 reserved118[2];        // @118
  SInt32 residualsize;         // @120: bytes the caller takes per read (0: one line)
  UInt8 wholelines;            // @124: 1
  UInt8 reserved125[47];       // @125
};
static_assert(sizeof(s_tiffreadreq) == 172, "the host's request is 172 bytes");

// The read record of tiffread_read, cleared by the caller before each read.
// After a read that answers 0 it holds the delivered lines: `scanlines`
// lines one after the other in `pixhndl`, each as long as the line length
// of the request (see tiffread_begin).  The handle is the host's: it stays
// valid until the next read or tiffread_end, and the caller never disposes
// of it.
struct s_tiffreadbuf {
  SInt32 firstline;            // @0: index of the first delivered line
  UInt8 reserved4[24];         // @4
  Handle pixhndl;              // @28: the lines
  SInt32 scanlines;            // @32: how many
  UInt8 reserved36[16];        // @36
};

namespace qzslot {

// ---- the host's TIFF reader (tiff) ------------------------------------------
// Opens the TIFF information of the picture of `box` (the other four
// arguments are 0): of a TIFF file, or of a picture the host decodes itself
// (a Photoshop document's composite, a Scitex CT file, a JPEG or PNG
// picture), described as the TIFF it would be.  0 when open; 68 when the
// picture's file is not one the host reads this way (a Windows bitmap, a
// PICT, an EPS file) or cannot be read; -50 when `box` is no picture box
// of an open document; -43 when the picture has no file or its file cannot
// be found; -108 when memory is short.  Nothing stays open after a
// non-zero answer.
QZ_SLOT(tiff1_info, tiff, 1, SInt16(SInt32 box, SInt32 zero1, SInt32 zero2, SInt32 zero3, SInt32 zero4))
// A tag of the open picture: 1 when the tag is present (the value written,
// *isHandle set when it came as a handle), 0 when it is absent or nothing
// is open.  Served tags: 256 width, 257 height, 258 bits per sample (a
// handle when there are several samples), 262 photometric interpretation,
// 277 samples per pixel (the colour samples: extra samples are counted by
// tag 338, not here), 282 and 283 resolutions (16.16), 284 planar
// configuration, 296 resolution unit, 338 extra samples (always a handle of
// the extra samples' kinds).  Palette pictures are served as 8-bit RGB.
QZ_SLOT(tiff2_tag, tiff, 2, SInt32(SInt32 tag, UInt8* isHandle, QZTIFFTagValue* value))
// Starts delivering the open picture's lines as the request asks; 0 on
// success, -50 for a request that does not describe the open picture
// (width, height, samples, extra samples, 8 or 16 bits), -1 when nothing is
// open, -36 when the picture's planes cannot be opened, -108 when memory is
// short.  Lines: interleaved pictures deliver one line per row holding every
// sample of its pixels; planar pictures deliver, for each row, one line per
// sample in sample order.  A line is width x samples-in-the-line x bits / 8
// bytes (rounded up), where bits is the larger of the file's bits per sample
// and the requested: samples converted to fewer bits keep the line length
// the file gave them and stand at the start of the line.  Samples of 16 bits
// are in the machine's byte order.
QZ_SLOT(tiff3_readbegin, tiff, 3, SInt16(s_tiffreadreq* request))
// Delivers the next lines: as many whole lines as fit in the request's
// residual size, at least one; 0 with no line left at the end of the
// picture.  Non-zero when the picture's data cannot be read (-36; every
// later read then answers so too), no reading was started (-1), or memory is
// short for the lines (-108; the same lines can be asked for again).  A box
// removed from its document ends what was open for its picture.
QZ_SLOT(tiff4_read, tiff, 4, SInt16(s_tiffreadbuf* record))
// Ends the reading and closes the TIFF information.
QZ_SLOT(tiff5_readend, tiff, 5, SInt32())

}  // namespace qzslot
