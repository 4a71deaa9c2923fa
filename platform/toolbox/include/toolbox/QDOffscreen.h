// Off-screen graphics worlds of the QuickDraw stand-in: a port with its own
// pixel map (1, 2, 4, 8, 16 or 32 bits), colour table and device.
#pragma once

#include "toolbox/Quickdraw.h"

typedef UInt32 GWorldFlags;
inline constexpr GWorldFlags pixPurge = 1u << 0;
inline constexpr GWorldFlags noNewDevice = 1u << 1;
inline constexpr GWorldFlags useTempMem = 1u << 2;
inline constexpr GWorldFlags keepLocal = 1u << 3;
inline constexpr GWorldFlags useDistantHdwrMem = 1u << 4;
inline constexpr GWorldFlags useLocalHdwrMem = 1u << 5;
inline constexpr GWorldFlags pixelsPurgeable = 1u << 6;
inline constexpr GWorldFlags pixelsLocked = 1u << 7;
inline constexpr GWorldFlags kNativeEndianPixMap = 1u << 8;   // 32-bit 'BGRA' / 16-bit 'L555' pixels
inline constexpr GWorldFlags kAllocDirectDrawSurface = 1u << 14;
inline constexpr GWorldFlags mapPix = 1u << 16;
inline constexpr GWorldFlags newDepth = 1u << 17;
inline constexpr GWorldFlags alignPix = 1u << 18;
inline constexpr GWorldFlags newRowBytes = 1u << 19;
inline constexpr GWorldFlags reallocPix = 1u << 20;
inline constexpr GWorldFlags clipPix = 1u << 28;
inline constexpr GWorldFlags stretchPix = 1u << 29;
inline constexpr GWorldFlags ditherPix = 1u << 30;
inline constexpr GWorldFlags gwFlagErr = 1u << 31;

// Makes a graphics world of `pixelDepth` bits (0: the depth of the deepest
// device under boundsRect, here the virtual screen's) whose port rectangle
// and pixel bounds are boundsRect.  Indexed worlds take cTable (copied) or
// the system table of their depth.  Pixel memory comes from temporary
// memory with useTempMem; the pixels start white (all indices 0, or white
// direct pixels).  Answers noErr or the error (memFullErr, cDepthErr,
// qdParamErr) and leaves *offscreenGWorld null on failure.
QDErr NewGWorld(GWorldPtr* offscreenGWorld, SInt16 pixelDepth, const Rect* boundsRect,
                CTabHandle cTable, GDHandle aGDevice, GWorldFlags flags);
// The same over caller-owned pixel memory (not freed by DisposeGWorld).
// pixelFormat is a depth (1 ... 32) or a k...PixelFormat code.
QDErr NewGWorldFromPtr(GWorldPtr* offscreenGWorld, UInt32 pixelFormat, const Rect* boundsRect,
                       CTabHandle cTable, GDHandle aGDevice, GWorldFlags flags, Ptr newBuffer,
                       SInt32 rowBytes);
// Changes a world's depth, bounds or table; with clipPix/stretchPix the old
// pixels are copied into the new ones (clipped or scaled).  Answers the
// flags (gwFlagErr on failure, with QDError telling why).
GWorldFlags UpdateGWorld(GWorldPtr* offscreenGWorld, SInt16 pixelDepth, const Rect* boundsRect,
                         CTabHandle cTable, GDHandle aGDevice, GWorldFlags flags);
void DisposeGWorld(GWorldPtr offscreenWorld);
void GetGWorld(CGrafPtr* port, GDHandle* gdh);
void SetGWorld(CGrafPtr port, GDHandle gdh);
PixMapHandle GetGWorldPixMap(GWorldPtr offscreenGWorld);
GDHandle GetGWorldDevice(GWorldPtr offscreenGWorld);
Boolean LockPixels(PixMapHandle pm);
void UnlockPixels(PixMapHandle pm);
GWorldFlags GetPixelsState(PixMapHandle pm);
void SetPixelsState(PixMapHandle pm, GWorldFlags state);
Boolean PixMap32Bit(PixMapHandle pmHandle);
Ptr GetPixBaseAddr(PixMapHandle pm);
void AllowPurgePixels(PixMapHandle pm);
void NoPurgePixels(PixMapHandle pm);
