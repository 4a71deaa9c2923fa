// Basic types of the Toolbox stand-in: integer widths, result codes, fixed
// point numbers, four-character codes, Pascal strings, points, rectangles
// and colours.  Every "long" of the platform is 32 bits here.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int8_t   SInt8;
typedef uint8_t  UInt8;
typedef int16_t  SInt16;
typedef uint16_t UInt16;
typedef int32_t  SInt32;
typedef uint32_t UInt32;
typedef int64_t  SInt64;
typedef uint64_t UInt64;

typedef SInt16 OSErr;
typedef SInt32 OSStatus;
typedef UInt8  Boolean;
typedef UInt32 ByteCount;
typedef UInt32 ItemCount;
typedef SInt32 Size;
typedef UInt32 OptionBits;

typedef SInt32 Fixed;
typedef SInt32 Fract;
typedef Fixed* FixedPtr;

typedef UInt32 FourCharCode;
typedef FourCharCode OSType;
typedef FourCharCode ResType;
typedef OSType* OSTypePtr;

typedef char*  Ptr;
typedef Ptr*   Handle;
typedef SInt32 (*ProcPtr)();

typedef unsigned char Str255[256];
typedef unsigned char Str63[64];
typedef unsigned char Str32[33];
typedef unsigned char Str31[32];
typedef unsigned char Str27[28];
typedef unsigned char Str15[16];
typedef unsigned char* StringPtr;
typedef StringPtr* StringHandle;
typedef const unsigned char* ConstStringPtr;
typedef const unsigned char* ConstStr255Param;
typedef const unsigned char* ConstStr63Param;
typedef const unsigned char* ConstStr31Param;

typedef UInt16 UniChar;
typedef UInt32 UnicodeScalarValue;
typedef SInt16 ScriptCode;
typedef SInt16 LangCode;
typedef SInt16 RegionCode;
typedef UInt32 TextEncoding;

constexpr OSErr noErr = 0;
enum { kNilOptions = 0 };
enum { kVariableLengthArray = 1 };
// Four-character codes are written as character constants, 'TEXT': the
// first character lands in the most significant byte.
static_assert('TEXT' == 0x54455854, "a four-character code keeps its first character in the high byte");
// '????' written in hex: as a character constant it would end in a trigraph.
enum : UInt32 { kUnknownType = 0x3F3F3F3F };

struct Point {
  SInt16 v;
  SInt16 h;
};
typedef Point* PointPtr;

struct Rect {
  SInt16 top;
  SInt16 left;
  SInt16 bottom;
  SInt16 right;
};
typedef Rect* RectPtr;

struct FixedPoint {
  Fixed x;
  Fixed y;
};

struct FixedRect {
  Fixed left;
  Fixed top;
  Fixed right;
  Fixed bottom;
};

struct RGBColor {
  UInt16 red;
  UInt16 green;
  UInt16 blue;
};

// Four-character code from a literal: FOUR_CHAR_CODE('TEXT') is the code
// whose most significant byte is 'T'.
constexpr FourCharCode FOUR_CHAR_CODE(UInt32 x) { return x; }

// 16.16 fixed-point arithmetic.
enum : SInt32 { fixed1 = 0x00010000, fract1 = 0x40000000, positiveInfinity = 0x7FFFFFFF,
                negativeInfinity = SInt32(0x80000000u) };

Fixed FixMul(Fixed a, Fixed b);
Fixed FixDiv(Fixed a, Fixed b);
Fixed FixRatio(SInt16 numer, SInt16 denom);
SInt16 FixRound(Fixed x);
double Fix2X(Fixed x);
Fixed X2Fix(double x);
Fixed Long2Fix(SInt32 x);
SInt32 Fix2Long(Fixed x);
Fract FracMul(Fract a, Fract b);
Fract FracDiv(Fract a, Fract b);
double Frac2X(Fract x);
Fract X2Frac(double x);
