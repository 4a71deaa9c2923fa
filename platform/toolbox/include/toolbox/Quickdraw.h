// QuickDraw stand-in: a software implementation of the parts of QuickDraw
// the module draws with.  Ports, pixel maps of 1, 2, 4, 8, 16 and 32 bits
// with colour tables, regions, pens and patterns, shapes (rectangles, ovals,
// round rectangles, arcs, polygons, regions), CopyBits and its masked
// relatives, a virtual screen device, and the hook through which pictures
// record what is drawn.
//
// Coordinates are the port's local coordinates.  A port's pixel map bounds
// say where its pixels lie in those coordinates: the pixel at local (h, v)
// is in row v - bounds.top, column h - bounds.left of the pixel memory.
//
// Pixel memory byte order follows the classic big-endian layout: 32-bit
// pixels are the bytes alpha (unused), red, green, blue; 16-bit pixels are
// big-endian x-5-5-5 words.  A pixel map whose pixelFormat is 'BGRA' (or
// 'L555' at 16 bits) holds little-endian pixels instead; NewGWorld makes
// such maps when asked for kNativeEndianPixMap.
//
// Regions.  A RgnHandle is a real Memory Manager handle (so GetHandleSize,
// HandToHand and DisposeHandle work on it) whose block is the classic region
// record in host byte order:
//
//   UInt16 rgnSize   the block's size in bytes (10 for a rectangle; regions
//                    of more than 32767 bytes store 0x7FFF here and the
//                    handle's size is authoritative)
//   Rect   rgnBBox   the bounding box (all zero for the empty region)
//   then, for a region that is not a rectangle, the scan lines: each is
//   SInt16 v followed by the ascending h coordinates at which the inside
//   changes from row v-1 to row v (an even number of them), ended by 0x7FFF;
//   the list of scan lines is ended by one more 0x7FFF.
//
// Any handle holding that form (for example one read from a picture and
// brought into host byte order) is accepted by every region call; a block
// that does not hold a well-formed region behaves as the empty region.
// RgnToHandle and HandleToRgn convert to and from the same form in
// big-endian bytes, as pictures store it.
#pragma once

#include "toolbox/MacTypes.h"

// ---------------------------------------------------------------------------
// Result codes (QDError and friends)

enum {
  qdParamErr = -50,              // same value as the system's paramErr
  updPixMemErr = -125,           // insufficient memory to update a pixel map
  noMemForPictPlaybackErr = -145,
  rgnOverflowErr = -147,         // region accumulation failed
  pixMapTooDeepErr = -148,       // pixel map is deeper than the call allows
  insufficientStackErr = -149,
  nsStackErr = -150,
  cMatchErr = -150,              // colour matching failed
  cTempMemErr = -151,            // failed to allocate memory for a temporary structure
  cNoMemErr = -152,              // failed to allocate memory for a structure
  cRangeErr = -153,              // range error on a colour table request
  cProtectErr = -154,            // colour table entry protection violation
  cDevErr = -155,                // invalid type for a graphics device
  cResErr = -156,                // invalid resolution for MakeITable
  cDepthErr = -157,              // invalid pixel depth
  rgnTooBigErr = -500,           // region too big for the classic form
};
typedef SInt16 QDErr;

// ---------------------------------------------------------------------------
// Patterns, bitmaps, colour tables, pixel maps, devices

struct Pattern {
  UInt8 pat[8];
};
typedef const Pattern* ConstPatternParam;
typedef Pattern* PatPtr;
typedef PatPtr* PatHandle;

struct BitMap {
  Ptr baseAddr;
  SInt16 rowBytes;  // bit 15 set: the record is the start of a PixMap
  Rect bounds;
};
typedef BitMap* BitMapPtr;
typedef BitMapPtr* BitMapHandle;

struct ColorSpec {
  SInt16 value;  // index value (or reserved bits in device tables)
  RGBColor rgb;
};
typedef ColorSpec* ColorSpecPtr;
typedef ColorSpec CSpecArray[1];

struct ColorTable {
  SInt32 ctSeed;           // unique identifier of the table's contents
  SInt16 ctFlags;          // 0x8000: device table (entries by position, value ignored)
  SInt16 ctSize;           // number of entries minus one
  CSpecArray ctTable;      // ctSize + 1 entries follow
};
typedef ColorTable* CTabPtr;
typedef CTabPtr* CTabHandle;

// Byte size of a colour table block with `entries` entries.
constexpr Size ColorTableSize(SInt32 entries) {
  return Size(offsetof(ColorTable, ctTable) + sizeof(ColorSpec) * (entries > 0 ? entries : 1));
}

// Pixel types and formats.
enum { RGBDirect = 16 };   // pixelType of direct (16 and 32-bit) maps; 0 is indexed
enum { baseAddr32 = 4 };   // pmVersion flag kept for old callers
enum : OSType {
  k1MonochromePixelFormat = 0x00000001,
  k2IndexedPixelFormat = 0x00000002,
  k4IndexedPixelFormat = 0x00000004,
  k8IndexedPixelFormat = 0x00000008,
  k16BE555PixelFormat = 0x00000010,
  k24RGBPixelFormat = 0x00000018,
  k32ARGBPixelFormat = 0x00000020,
  k1IndexedGrayPixelFormat = 0x00000021,
  k2IndexedGrayPixelFormat = 0x00000022,
  k4IndexedGrayPixelFormat = 0x00000024,
  k8IndexedGrayPixelFormat = 0x00000028,
  k16LE555PixelFormat = 'L555',
  k16LE5551PixelFormat = 'L551',
  k16BE565PixelFormat = 'B565',
  k16LE565PixelFormat = 'L565',
  k32BGRAPixelFormat = 'BGRA',
  k32ABGRPixelFormat = 'ABGR',
  k32RGBAPixelFormat = 'RGBA',
};

struct PixMap {
  Ptr baseAddr;
  SInt16 rowBytes;   // bytes per row in the low 14 bits; 0x8000 marks a PixMap
  Rect bounds;
  SInt16 pmVersion;
  SInt16 packType;
  SInt32 packSize;
  Fixed hRes;        // horizontal resolution, 16.16 dpi (72 dpi = 0x00480000)
  Fixed vRes;
  SInt16 pixelType;  // 0 indexed, RGBDirect (16) direct
  SInt16 pixelSize;  // bits per pixel: 1, 2, 4, 8, 16 or 32
  SInt16 cmpCount;   // components per pixel: 1 indexed, 3 direct
  SInt16 cmpSize;    // bits per component: pixelSize indexed, 5 or 8 direct
  union {
    OSType pixelFormat;  // 0 or one of the k...PixelFormat codes
    UInt32 planeBytes;   // the field's older name
  };
  CTabHandle pmTable;    // colour table (indexed maps; direct maps carry a dummy)
  union {
    void* pmExt;
    SInt32 pmReserved;
  };
};
typedef PixMap* PixMapPtr;
typedef PixMapPtr* PixMapHandle;

// Masks of the rowBytes field.
inline constexpr UInt16 kPixMapRowBytesFlag = 0x8000;
inline constexpr UInt16 kRowBytesMask = 0x3FFF;

struct GDevice {
  SInt16 gdRefNum;
  SInt16 gdID;
  SInt16 gdType;          // clutType 0, fixedType 1, directType 2
  Handle gdITable;        // inverse table (not used by the stand-in)
  SInt16 gdResPref;
  void* gdSearchProc;
  void* gdCompProc;
  SInt16 gdFlags;         // bit 15 (mainScreen), bit 0 (gdDevType: colour)...
  PixMapHandle gdPMap;    // the device's pixel map
  SInt32 gdRefCon;
  GDevice** gdNextGD;     // next device in the device list
  Rect gdRect;            // the device's rectangle in global coordinates
  SInt32 gdMode;
  SInt16 gdCCBytes;
  SInt16 gdCCDepth;
  Handle gdCCXData;
  Handle gdCCXMask;
  Handle gdExt;
};
typedef GDevice* GDPtr;
typedef GDPtr* GDHandle;
enum { clutType = 0, fixedType = 1, directType = 2 };
// Bit numbers of gdFlags.
enum { gdDevType = 0, burstDevice = 7, ext32Device = 8, ramInit = 10, mainScreen = 11,
       allInit = 12, screenDevice = 13, noDriver = 14, screenActive = 15 };
// DeviceLoop / TestDeviceAttribute share these.
Boolean TestDeviceAttribute(GDHandle gdh, SInt16 attribute);

// ---------------------------------------------------------------------------
// Regions and polygons

struct MacRegion {
  UInt16 rgnSize;
  Rect rgnBBox;
};
typedef MacRegion* RgnPtr;
struct OpaqueRgnHandle;              // the block of a region handle (see above)
typedef OpaqueRgnHandle* RgnHandle;  // a Handle in disguise

struct Polygon {
  SInt16 polySize;    // byte size of the record (10 + 4 × number of points)
  Rect polyBBox;
  Point polyPoints[1];
};
typedef Polygon* PolyPtr;
typedef PolyPtr* PolyHandle;

// ---------------------------------------------------------------------------
// Pens, text fields, verbs, modes, colours

struct PenState {
  Point pnLoc;
  Point pnSize;
  SInt16 pnMode;
  Pattern pnPat;
};

struct FontInfo {
  SInt16 ascent;
  SInt16 descent;
  SInt16 widMax;
  SInt16 leading;
};

typedef unsigned char Style;
typedef SInt16 StyleParameter;
typedef StyleParameter StyleField;

// What a shape call does with its shape (what the picture recorder is told).
typedef SInt8 GrafVerb;
enum : SInt8 {
  kQDGrafVerbFrame = 0,
  kQDGrafVerbPaint = 1,
  kQDGrafVerbErase = 2,
  kQDGrafVerbInvert = 3,
  kQDGrafVerbFill = 4,
};

// Transfer modes.
enum : SInt16 {
  srcCopy = 0,
  srcOr = 1,
  srcXor = 2,
  srcBic = 3,
  notSrcCopy = 4,
  notSrcOr = 5,
  notSrcXor = 6,
  notSrcBic = 7,
  patCopy = 8,
  patOr = 9,
  patXor = 10,
  patBic = 11,
  notPatCopy = 12,
  notPatOr = 13,
  notPatXor = 14,
  notPatBic = 15,
  blend = 32,
  addPin = 33,
  addOver = 34,
  subPin = 35,
  transparent = 36,
  addMax = 37,
  adMax = 37,
  subOver = 38,
  adMin = 39,
  grayishTextOr = 49,
  hilite = 50,
  hilitetransfermode = 50,
  ditherCopy = 64,  // copies as srcCopy: no depth reduction here needs dithering to look right
};

// The eight classic colours of ForeColor and BackColor.
enum : SInt32 {
  whiteColor = 30,
  blackColor = 33,
  yellowColor = 69,
  magentaColor = 137,
  redColor = 205,
  cyanColor = 273,
  greenColor = 341,
  blueColor = 409,
};

// ---------------------------------------------------------------------------
// Graphics ports

struct QDPictureRecorder;
struct QDRegionRecorder;  // private to the stand-in: the accumulator of OpenRgn

// The colour graphics port.  Ports of windows extend this record.
struct OpaqueGrafPtr {
  GDHandle device;            // the device the port draws for
  PixMapHandle portPixMap;    // where the port's pixels are
  SInt16 portVersion;         // 0xC000 for colour ports
  Handle grafVars;
  SInt16 chExtra;             // extra width added to every character
  SInt16 pnLocHFrac;
  Rect portRect;
  RgnHandle visRgn;
  RgnHandle clipRgn;
  Pattern bkPat;              // background pattern (EraseRect, ScrollRect)
  RGBColor rgbFgColor;
  RGBColor rgbBkColor;
  Point pnLoc;
  Point pnSize;
  SInt16 pnMode;
  Pattern pnPat;
  Pattern fillPat;            // pattern of the last Fill call (read by the recorder)
  SInt16 pnVis;               // < 0: the pen is hidden, shapes and lines draw nothing
  SInt16 txFont;
  StyleField txFace;
  SInt16 txMode;
  SInt16 txSize;
  Fixed spExtra;
  SInt32 fgColor;             // classic colour of ForeColor, or the pixel value
  SInt32 bkColor;
  SInt16 colrBit;
  SInt16 patStretch;
  Handle picSave;             // the open picture, if any (owned by the picture code)
  QDRegionRecorder* rgnSave;  // the open region, if any
  PolyHandle polySave;        // the open polygon, if any
  void* grafProcs;
  QDPictureRecorder* picRecorder;  // told of every drawing call while a picture is open
  RGBColor rgbOpColor;        // OpColor: weights of blend, limits of addPin/subPin
  RGBColor rgbHiliteColor;    // colour of the hilite mode
  Point globalOrigin;         // global position of the pixel map's top-left pixel
                              // (0, 0 for off-screen worlds; set by the window server)
  UInt32 portKind;            // kQDPortKind...
  UInt32 portFlags;           // kQDPortFlag...
  void* portRefCon;           // free for the owner of the port (the window server)
  GDHandle gworldDevice;      // a GWorld's own device (or null)
  UInt32 portTextFlags;       // QDSwapPortTextFlags
};
typedef OpaqueGrafPtr GrafPort;
typedef OpaqueGrafPtr CGrafPort;
typedef OpaqueGrafPtr* GrafPtr;
typedef GrafPtr CGrafPtr;
typedef CGrafPtr GWorldPtr;

inline constexpr UInt32 kQDPortKindPort = 0;
inline constexpr UInt32 kQDPortKindGWorld = 1;
inline constexpr UInt32 kQDPortKindWindow = 2;
// portFlags: the pixels came from temporary memory, belong to the caller;
// the port owns its pixel map record.
inline constexpr UInt32 kQDPortFlagTempPixels = 1;
inline constexpr UInt32 kQDPortFlagForeignPixels = 2;
inline constexpr UInt32 kQDPortFlagOwnPixMap = 8;

// The recorder of an open picture.  Every drawing call of a port whose
// picRecorder is set tells the recorder first (with the port, so that the
// recorder can compare the port's pen, colours, clip, pattern and text
// state with what it last recorded) and then draws as usual: while the pen
// is hidden (as OpenPicture hides it) shapes, lines and text draw nothing;
// CopyBits always draws, clipped.  The shapes are in local coordinates.
// For kQDGrafVerbFill the port's fillPat holds the pattern.  Lines and
// frames that go into an open region (OpenRgn), and lines that go into an
// open polygon (OpenPoly), build that region or polygon and are not told.
// Text is told by the text calls (QDText).  CopyBits tells OnBits when its
// destination is the port's pixel map; CopyMask and CopyDeepMask tell
// nothing (pictures have no opcode for them).
struct QDPictureRecorder {
  virtual ~QDPictureRecorder();
  // A pen line from `from` to `to` (LineTo and Line; FramePoly reports
  // OnPoly instead of its lines).
  virtual void OnLine(GrafPtr port, Point from, Point to) = 0;
  virtual void OnRect(GrafPtr port, GrafVerb verb, const Rect& r) = 0;
  virtual void OnRRect(GrafPtr port, GrafVerb verb, const Rect& r, SInt16 ovalWidth,
                       SInt16 ovalHeight) = 0;
  virtual void OnOval(GrafPtr port, GrafVerb verb, const Rect& r) = 0;
  virtual void OnArc(GrafPtr port, GrafVerb verb, const Rect& r, SInt16 startAngle,
                     SInt16 arcAngle) = 0;
  virtual void OnPoly(GrafPtr port, GrafVerb verb, PolyHandle poly) = 0;
  virtual void OnRgn(GrafPtr port, GrafVerb verb, RgnHandle rgn) = 0;
  // CopyBits into the port (srcBits is a BitMap, or a PixMap when its
  // rowBytes has bit 15 set).  maskRgn may be null.
  virtual void OnBits(GrafPtr port, const BitMap* srcBits, const Rect& srcRect,
                      const Rect& dstRect, SInt16 mode, RgnHandle maskRgn) = 0;
  // PicComment; data may be null.
  virtual void OnComment(GrafPtr port, SInt16 kind, SInt16 dataSize, Handle data) = 0;
  // Text drawn at the pen location (DrawText, DrawString, DrawChar).
  virtual void OnText(GrafPtr port, Point pen, const char* text, SInt16 byteCount) = 0;
  // Notices of state changes (the recorder may also compare at each call).
  virtual void OnClipChange(GrafPtr /*port*/) {}
  virtual void OnPenChange(GrafPtr /*port*/) {}
  virtual void OnColorChange(GrafPtr /*port*/) {}
  virtual void OnOriginChange(GrafPtr /*port*/, SInt16 /*dh*/, SInt16 /*dv*/) {}
};

// ---------------------------------------------------------------------------
// Ports

void GetPort(GrafPtr* port);
void SetPort(GrafPtr port);
Boolean QDSwapPort(CGrafPtr inNewPort, CGrafPtr* outOldPort);
CGrafPtr GetQDGlobalsThePort();
// A new colour port on the main device: pixel map of the device, port
// rectangle the device's rectangle; and its disposal.
CGrafPtr CreateNewPort();
void DisposePort(CGrafPtr port);
// Classic in-place initialisation of a port record (the window server uses
// these for windows): OpenCPort makes the regions and a pixel map that
// shares the main device's pixels; CloseCPort frees what OpenCPort made.
void OpenCPort(CGrafPtr port);
void InitCPort(CGrafPtr port);
void CloseCPort(CGrafPtr port);
void SetPortBits(const BitMap* bm);
void PortSize(SInt16 width, SInt16 height);
void MovePortTo(SInt16 leftGlobal, SInt16 topGlobal);
void SetOrigin(SInt16 h, SInt16 v);
void GetClip(RgnHandle rgn);
void SetClip(RgnHandle rgn);
void ClipRect(const Rect* r);
void LocalToGlobal(Point* pt);
void GlobalToLocal(Point* pt);

// Port accessors.
PixMapHandle GetPortPixMap(CGrafPtr port);
const BitMap* GetPortBitMapForCopyBits(CGrafPtr port);
Rect* GetPortBounds(CGrafPtr port, Rect* rect);
void SetPortBounds(CGrafPtr port, const Rect* rect);
RgnHandle GetPortVisibleRegion(CGrafPtr port, RgnHandle visRgn);
void SetPortVisibleRegion(CGrafPtr port, RgnHandle visRgn);
RgnHandle GetPortClipRegion(CGrafPtr port, RgnHandle clipRgn);
void SetPortClipRegion(CGrafPtr port, RgnHandle clipRgn);
RGBColor* GetPortForeColor(CGrafPtr port, RGBColor* foreColor);
RGBColor* GetPortBackColor(CGrafPtr port, RGBColor* backColor);
RGBColor* GetPortOpColor(CGrafPtr port, RGBColor* opColor);
RGBColor* GetPortHiliteColor(CGrafPtr port, RGBColor* hiliteColor);
Pattern* GetPortBackPat(CGrafPtr port, Pattern* pat);
Point* GetPortPenSize(CGrafPtr port, Point* penSize);
void SetPortPenSize(CGrafPtr port, Point penSize);
SInt32 GetPortPenMode(CGrafPtr port);
void SetPortPenMode(CGrafPtr port, SInt32 penMode);
Point* GetPortPenLocation(CGrafPtr port, Point* penLocation);
SInt16 GetPortPenVisibility(CGrafPtr port);
SInt16 GetPortTextFont(CGrafPtr port);
Style GetPortTextFace(CGrafPtr port);
SInt16 GetPortTextMode(CGrafPtr port);
SInt16 GetPortTextSize(CGrafPtr port);
SInt16 GetPortChExtra(CGrafPtr port);
Fixed GetPortSpExtra(CGrafPtr port);
void SetPortTextFont(CGrafPtr port, SInt16 txFont);
void SetPortTextFace(CGrafPtr port, StyleParameter face);
void SetPortTextMode(CGrafPtr port, SInt16 mode);
void SetPortTextSize(CGrafPtr port, SInt16 txSize);
SInt16 GetPixDepth(PixMapHandle pixMap);
Ptr GetPixBaseAddr(PixMapHandle pm);
SInt32 GetPixRowBytes(PixMapHandle pm);
Rect* GetPixBounds(PixMapHandle pm, Rect* bounds);
Boolean IsPortOffscreen(CGrafPtr port);
Boolean IsPortColor(CGrafPtr port);
// True for a port that is open: the screen's port, a window's port while
// the window exists, a CreateNewPort port until DisposePort, an OpenCPort
// record until CloseCPort, a graphics world until DisposeGWorld.  A pointer
// to a record that was closed or freed answers false (it is not read).
Boolean IsValidPort(CGrafPtr port);
Boolean IsPortRegionBeingDefined(CGrafPtr port);
Boolean IsPortPictureBeingDefined(CGrafPtr port);
Boolean IsPortPolyBeingDefined(CGrafPtr port);

// QuickDraw globals of Carbon.
Pattern* GetQDGlobalsBlack(Pattern* black);
Pattern* GetQDGlobalsWhite(Pattern* white);
Pattern* GetQDGlobalsGray(Pattern* gray);
Pattern* GetQDGlobalsLightGray(Pattern* lightGray);
Pattern* GetQDGlobalsDarkGray(Pattern* darkGray);
BitMap* GetQDGlobalsScreenBits(BitMap* screenBits);  // bounds of the main screen only
// Pattern `index` (1 based) of a pattern list; list 0 is the system list of
// 38 patterns (1 black, 2 dark grey, 3 grey, 4 light grey, 5 sparse dots,
// then stripes, grids and dots).  Other lists and indices leave *thePat
// unchanged.
enum { sysPatListID = 0 };
void GetIndPattern(Pattern* thePat, SInt16 patternListID, SInt16 index);
SInt32 GetQDGlobalsRandomSeed();
void SetQDGlobalsRandomSeed(SInt32 randomSeed);
SInt16 Random();

// The highlight mode of the system.  Clearing bit 7 of it (pHiliteBit 0 in
// BitClr numbering; LMSetHiliteMode(0) does it) makes the next inversion
// (InvertRect and friends) swap the background and the port's highlight
// colour instead of inverting; the bit is set again after that call.  New
// ports take the system highlight colour (LMGetHiliteRGB, Appearance.h).
UInt8 LMGetHiliteMode();
void LMSetHiliteMode(UInt8 value);
enum { pHiliteBit = 0 };

// Text rendering flags of a port (kept, not otherwise used here).
enum : UInt32 { kQDUseTrueTypeScalerGlyphs = 1u << 0, kQDUseCGTextRendering = 1u << 1,
                kQDUseCGTextMetrics = 1u << 2 };
UInt32 QDSwapPortTextFlags(CGrafPtr port, UInt32 newFlags);
UInt32 QDSwapTextFlags(UInt32 newFlags);

// Result of the last QuickDraw call that reports one.
QDErr QDError();
// Flushes a port's drawing to the screen.  Drawing here is immediate, so
// this only counts the calls (QDFlushCount, for tests).
void QDFlushPortBuffer(CGrafPtr port, RgnHandle region);
SInt32 QDFlushCount();  // not classic

// ---------------------------------------------------------------------------
// Pen, patterns, colours

void HidePen();
void ShowPen();
void GetPen(Point* pt);
void GetPenState(PenState* pnState);
void SetPenState(const PenState* pnState);
void PenSize(SInt16 width, SInt16 height);
void PenMode(SInt16 mode);
void PenPat(const Pattern* pat);
void PenNormal();
void BackPat(const Pattern* pat);
void MoveTo(SInt16 h, SInt16 v);
void Move(SInt16 dh, SInt16 dv);
void LineTo(SInt16 h, SInt16 v);
void Line(SInt16 dh, SInt16 dv);

void ForeColor(SInt32 color);
void BackColor(SInt32 color);
void RGBForeColor(const RGBColor* color);
void RGBBackColor(const RGBColor* color);
void GetForeColor(RGBColor* color);
void GetBackColor(RGBColor* color);
void OpColor(const RGBColor* color);
void HiliteColor(const RGBColor* color);
void GetCPixel(SInt16 h, SInt16 v, RGBColor* cPix);
void SetCPixel(SInt16 h, SInt16 v, const RGBColor* cPix);
Boolean GetPixel(SInt16 h, SInt16 v);  // true when the pixel is not white (index != 0)

// ---------------------------------------------------------------------------
// Rectangle and point helpers

void SetRect(Rect* r, SInt16 left, SInt16 top, SInt16 right, SInt16 bottom);
void OffsetRect(Rect* r, SInt16 dh, SInt16 dv);
void InsetRect(Rect* r, SInt16 dh, SInt16 dv);
Boolean SectRect(const Rect* src1, const Rect* src2, Rect* dstRect);
void UnionRect(const Rect* src1, const Rect* src2, Rect* dstRect);
Boolean EqualRect(const Rect* rect1, const Rect* rect2);
Boolean EmptyRect(const Rect* r);
Boolean PtInRect(Point pt, const Rect* r);
void Pt2Rect(Point pt1, Point pt2, Rect* dstRect);
void PtToAngle(const Rect* r, Point pt, SInt16* angle);
void SetPt(Point* pt, SInt16 h, SInt16 v);
Boolean EqualPt(Point pt1, Point pt2);
void AddPt(Point src, Point* dst);
void SubPt(Point src, Point* dst);
void MapPt(Point* pt, const Rect* srcRect, const Rect* dstRect);
void MapRect(Rect* r, const Rect* srcRect, const Rect* dstRect);
void ScalePt(Point* pt, const Rect* srcRect, const Rect* dstRect);

// ---------------------------------------------------------------------------
// Regions

RgnHandle NewRgn();
void DisposeRgn(RgnHandle rgn);
void CopyRgn(RgnHandle srcRgn, RgnHandle dstRgn);
void SetEmptyRgn(RgnHandle rgn);
void SetRectRgn(RgnHandle rgn, SInt16 left, SInt16 top, SInt16 right, SInt16 bottom);
void RectRgn(RgnHandle rgn, const Rect* r);
void OpenRgn();
void CloseRgn(RgnHandle dstRgn);
void OffsetRgn(RgnHandle rgn, SInt16 dh, SInt16 dv);
void InsetRgn(RgnHandle rgn, SInt16 dh, SInt16 dv);
void SectRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn);
void UnionRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn);
void DiffRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn);
void XorRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn);
Boolean RectInRgn(const Rect* r, RgnHandle rgn);
Boolean PtInRgn(Point pt, RgnHandle rgn);
Boolean EqualRgn(RgnHandle rgnA, RgnHandle rgnB);
Boolean EmptyRgn(RgnHandle rgn);
void MapRgn(RgnHandle rgn, const Rect* srcRect, const Rect* dstRect);
Rect* GetRegionBounds(RgnHandle region, Rect* bounds);
Boolean IsRegionRectangular(RgnHandle region);
OSStatus BitMapToRegion(RgnHandle region, const BitMap* bMap);
// Flattens a region into `flattenedRgnDataHdl` (resized) in the classic
// big-endian form that pictures carry; rgnTooBigErr above 32767 bytes.
OSStatus RgnToHandle(RgnHandle region, Handle flattenedRgnDataHdl);
// Reads the classic big-endian form (checked; a malformed block answers
// qdParamErr and leaves the region empty).
OSStatus HandleToRgn(Handle oldRegion, RgnHandle region);
// The rectangles of a region, top to bottom, left to right (as Carbon's
// QDRegionToRects with kQDParseRegionFromTopLeft); the callback answers
// non-zero to stop.
enum { kQDRegionToRectsMsgInit = 1, kQDRegionToRectsMsgParse = 2, kQDRegionToRectsMsgTerminate = 3 };
enum { kQDParseRegionFromTop = 0, kQDParseRegionFromLeft = 0, kQDParseRegionFromTopLeft = 0 };
typedef OSStatus (*RegionToRectsUPP)(UInt16 message, RgnHandle rgn, const Rect* rect, void* refCon);
OSStatus QDRegionToRects(RgnHandle rgn, SInt32 dir, RegionToRectsUPP proc, void* userData);

// ---------------------------------------------------------------------------
// Shapes

void FrameRect(const Rect* r);
void PaintRect(const Rect* r);
void EraseRect(const Rect* r);
void InvertRect(const Rect* r);
void FillRect(const Rect* r, const Pattern* pat);
void FrameOval(const Rect* r);
void PaintOval(const Rect* r);
void EraseOval(const Rect* r);
void InvertOval(const Rect* r);
void FillOval(const Rect* r, const Pattern* pat);
void FrameRoundRect(const Rect* r, SInt16 ovalWidth, SInt16 ovalHeight);
void PaintRoundRect(const Rect* r, SInt16 ovalWidth, SInt16 ovalHeight);
void EraseRoundRect(const Rect* r, SInt16 ovalWidth, SInt16 ovalHeight);
void InvertRoundRect(const Rect* r, SInt16 ovalWidth, SInt16 ovalHeight);
void FillRoundRect(const Rect* r, SInt16 ovalWidth, SInt16 ovalHeight, const Pattern* pat);
// Angles in degrees clockwise from 12 o'clock; negative arcAngle runs anticlockwise.
void FrameArc(const Rect* r, SInt16 startAngle, SInt16 arcAngle);
void PaintArc(const Rect* r, SInt16 startAngle, SInt16 arcAngle);
void EraseArc(const Rect* r, SInt16 startAngle, SInt16 arcAngle);
void InvertArc(const Rect* r, SInt16 startAngle, SInt16 arcAngle);
void FillArc(const Rect* r, SInt16 startAngle, SInt16 arcAngle, const Pattern* pat);
void FrameRgn(RgnHandle rgn);
void PaintRgn(RgnHandle rgn);
void EraseRgn(RgnHandle rgn);
void InvertRgn(RgnHandle rgn);
void FillRgn(RgnHandle rgn, const Pattern* pat);
PolyHandle OpenPoly();
void ClosePoly();
void KillPoly(PolyHandle poly);
void OffsetPoly(PolyHandle poly, SInt16 dh, SInt16 dv);
void MapPoly(PolyHandle poly, const Rect* srcRect, const Rect* dstRect);
void FramePoly(PolyHandle poly);
void PaintPoly(PolyHandle poly);
void ErasePoly(PolyHandle poly);
void InvertPoly(PolyHandle poly);
void FillPoly(PolyHandle poly, const Pattern* pat);
// Scrolls the bits of r (within the clip) by (dh, dv), erases the vacated
// area with the background and answers it in updateRgn (may be null).
void ScrollRect(const Rect* r, SInt16 dh, SInt16 dv, RgnHandle updateRgn);

// ---------------------------------------------------------------------------
// Bit transfer

// Copies srcRect of srcBits onto dstRect of dstBits, scaling when the
// rectangles differ in size, converting depth and colours, in the given
// transfer mode, clipped to maskRgn (in destination coordinates, may be
// null), to the destination's bounds and, when dstBits is the current
// port's pixel map, to the port's clip and visible regions.
void CopyBits(const BitMap* srcBits, const BitMap* dstBits, const Rect* srcRect,
              const Rect* dstRect, SInt16 mode, RgnHandle maskRgn);
// Copies through a mask: 1-bit masks select pixels; deeper masks blend
// (white keeps the destination, black takes the source).
void CopyMask(const BitMap* srcBits, const BitMap* maskBits, const BitMap* dstBits,
              const Rect* srcRect, const Rect* maskRect, const Rect* dstRect);
void CopyDeepMask(const BitMap* srcBits, const BitMap* maskBits, const BitMap* dstBits,
                  const Rect* srcRect, const Rect* maskRect, const Rect* dstRect, SInt16 mode,
                  RgnHandle maskRgn);
// Where `mode` blends or pins, the current port's OpColor is used.
// The standard bits procedure: CopyBits into the current port.
void StdBits(const BitMap* srcBits, const Rect* srcRect, const Rect* dstRect, SInt16 mode,
             RgnHandle maskRgn);

// ---------------------------------------------------------------------------
// Pixel maps and colour tables

PixMapHandle NewPixMap();
void DisposePixMap(PixMapHandle pm);
void CopyPixMap(PixMapHandle srcPM, PixMapHandle dstPM);
// The system colour tables: 1, 2, 4, 8 (standard colour), 33, 34, 36, 40
// (grey ramps of 1, 2, 4, 8 bits, white first), 16 and 32 (dummy tables of
// direct maps).  Answers a new handle owned by the caller, or null.
CTabHandle GetCTable(SInt16 ctID);
void DisposeCTable(CTabHandle cTable);
SInt32 GetCTSeed();
void CTabChanged(CTabHandle ctab);
// Index of the entry of the current device's (or port's) table nearest to
// the colour; and the colour of an index.
SInt32 Color2Index(const RGBColor* myColor);
void Index2Color(SInt32 index, RGBColor* aColor);
void InvertColor(RGBColor* myColor);
Boolean RealColor(const RGBColor* color);

// ---------------------------------------------------------------------------
// Devices (a virtual screen)

GDHandle GetMainDevice();
GDHandle GetDeviceList();
GDHandle GetNextDevice(GDHandle curDevice);
GDHandle GetGDevice();
void SetGDevice(GDHandle gd);
GDHandle GetMaxDevice(const Rect* globalRect);
PixMapHandle GetGDevicePixMap(GDHandle gdh);
// Stand-in configuration of the virtual screen (default 1024 × 768 at 32
// bits).  Changing it while ports use the old screen is not allowed.
void QDSetVirtualScreen(SInt16 width, SInt16 height, SInt16 depth);

// ---------------------------------------------------------------------------
// Helpers shared by the QuickDraw sources (shapes, text, pictures):
// drawing a region's pixels in a port with the port's clip and a pattern
// and mode, as every shape call does.
namespace qd {
// Paints `shape` (local coordinates) into `port` with `pat` in pattern
// mode `mode` (patCopy ... notPatBic, or blend / addPin / hilite ...) and
// the port's colours, clipped to the port's visible and clip regions and
// its pixel map's bounds.  Does not consult the pen visibility or the
// recorder.
void PaintShape(GrafPtr port, RgnHandle shape, const Pattern& pat, SInt16 mode);
// Inverts the pixels of `shape` in `port` (clipped).
void InvertShape(GrafPtr port, RgnHandle shape);
// Answers the port's drawing clip (visible ∩ clip ∩ pixel map bounds) in a
// new region the caller disposes of.
RgnHandle NewDrawingClip(GrafPtr port);
// The classic outline of a pen line from `from` to `to` with pen size
// `penSize` (the rectangle dragged along the line, both ends included).
RgnHandle NewLineShape(Point from, Point to, Point penSize);
// Adds a line from `from` to `to` to the open region of `port` (OpenRgn), if any.
void RecordRegionLine(GrafPtr port, Point from, Point to);
}  // namespace qd

#include "toolbox/QDOffscreen.h"

#if defined(__has_include)
#if __has_include("toolbox/QDText.h")
#include "toolbox/QDText.h"
#endif
#if __has_include("toolbox/QDPictures.h")
#include "toolbox/QDPictures.h"
#endif
#endif
