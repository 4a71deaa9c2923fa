// Core Graphics stand-in: images over data providers (direct or sequential),
// device grey, RGB and CMYK colour spaces and indexed spaces over them,
// bitmap contexts over caller memory, contexts on a QuickDraw port, and the
// drawing calls the toolkit makes (clear, clip to a rectangle, global alpha,
// draw an image, flush).
//
// An image keeps the parameters it was made with and pulls its bytes through
// its provider each time it is drawn (a sequential provider is rewound
// first).  Drawing converts the image to premultiplied 8-bit ARGB and
// composites it with pixman over the destination; pixman's b8g8r8x8 format
// reads the X, R, G, B bytes of the display layout (QuickDraw's 32-bit pixel
// maps) as they lie in memory.
//
// Coordinates are Core Graphics': the origin at the bottom left of the
// context, y growing upwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolbox/MacTypes.h"
#include "toolbox/Quickdraw.h"

typedef double CGFloat;

struct CGPoint {
  CGFloat x;
  CGFloat y;
};
struct CGSize {
  CGFloat width;
  CGFloat height;
};
struct CGRect {
  CGPoint origin;
  CGSize size;
};

inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
  return CGRect{{x, y}, {width, height}};
}
inline CGPoint CGPointMake(CGFloat x, CGFloat y) { return CGPoint{x, y}; }
inline CGSize CGSizeMake(CGFloat width, CGFloat height) { return CGSize{width, height}; }

struct CGImage;
struct CGDataProvider;
struct CGColorSpace;
struct CGContext;
typedef CGImage* CGImageRef;
typedef CGDataProvider* CGDataProviderRef;
typedef CGColorSpace* CGColorSpaceRef;
typedef CGContext* CGContextRef;

// Where the alpha of a pixel is, and whether the colour is premultiplied.
enum CGImageAlphaInfo : UInt32 {
  kCGImageAlphaNone = 0,
  kCGImageAlphaPremultipliedLast = 1,
  kCGImageAlphaPremultipliedFirst = 2,
  kCGImageAlphaLast = 3,
  kCGImageAlphaFirst = 4,
  kCGImageAlphaNoneSkipLast = 5,
  kCGImageAlphaNoneSkipFirst = 6,
  kCGImageAlphaOnly = 7,
};
typedef UInt32 CGBitmapInfo;
constexpr CGBitmapInfo kCGBitmapAlphaInfoMask = 0x1F;
constexpr CGBitmapInfo kCGBitmapByteOrderMask = 0x7000;
constexpr CGBitmapInfo kCGBitmapByteOrderDefault = 0;
constexpr CGBitmapInfo kCGBitmapByteOrder16Little = 0x1000;
constexpr CGBitmapInfo kCGBitmapByteOrder32Little = 0x2000;
constexpr CGBitmapInfo kCGBitmapByteOrder16Big = 0x3000;
constexpr CGBitmapInfo kCGBitmapByteOrder32Big = 0x4000;

enum CGColorRenderingIntent : SInt32 {
  kCGRenderingIntentDefault = 0,
  kCGRenderingIntentAbsoluteColorimetric = 1,
  kCGRenderingIntentRelativeColorimetric = 2,
  kCGRenderingIntentPerceptual = 3,
  kCGRenderingIntentSaturation = 4,
};

enum CGColorSpaceModel : SInt32 {
  kCGColorSpaceModelUnknown = -1,
  kCGColorSpaceModelMonochrome = 0,
  kCGColorSpaceModelRGB = 1,
  kCGColorSpaceModelCMYK = 2,
  kCGColorSpaceModelIndexed = 5,
};

// ---------------------------------------------------------------------------
// Data providers.

// A sequential provider: getBytes copies up to `count` bytes into `buffer`
// and answers how many it gave; skipBytes passes over `count`; rewind goes
// back to the first byte; releaseProvider is called when the provider goes.
struct CGDataProviderCallbacks {
  size_t (*getBytes)(void* info, void* buffer, size_t count);
  void (*skipBytes)(void* info, size_t count);
  void (*rewind)(void* info);
  void (*releaseProvider)(void* info);
};
typedef void (*CGDataProviderReleaseDataCallback)(void* info, const void* data, size_t size);

// Null when a callback of the record is missing (releaseProvider may be null).
CGDataProviderRef CGDataProviderCreate(void* info, const CGDataProviderCallbacks* callbacks);
// A direct provider over `size` bytes at `data` (not copied); `release` (may
// be null) is called with them when the provider goes.
CGDataProviderRef CGDataProviderCreateWithData(void* info, const void* data, size_t size,
                                               CGDataProviderReleaseDataCallback release);
CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider);
void CGDataProviderRelease(CGDataProviderRef provider);

// Data consumers: putBytes takes `count` bytes and answers how many it
// took; releaseConsumer is called when the consumer goes.
struct CGDataConsumer;
typedef CGDataConsumer* CGDataConsumerRef;
struct CGDataConsumerCallbacks {
  size_t (*putBytes)(void* info, const void* buffer, size_t count);
  void (*releaseConsumer)(void* info);
};
// Null when putBytes is missing (releaseConsumer may be null).
CGDataConsumerRef CGDataConsumerCreate(void* info, const CGDataConsumerCallbacks* callbacks);
CGDataConsumerRef CGDataConsumerRetain(CGDataConsumerRef consumer);
void CGDataConsumerRelease(CGDataConsumerRef consumer);

// ---------------------------------------------------------------------------
// Colour spaces.

CGColorSpaceRef CGColorSpaceCreateDeviceGray();
CGColorSpaceRef CGColorSpaceCreateDeviceRGB();
CGColorSpaceRef CGColorSpaceCreateDeviceCMYK();
// An indexed space of lastIndex + 1 entries (at most 256), each of the base
// space's component count in bytes, copied from colorTable.  Null for a base
// that is itself indexed, a lastIndex above 255 or a missing table.
CGColorSpaceRef CGColorSpaceCreateIndexed(CGColorSpaceRef baseSpace, size_t lastIndex,
                                          const unsigned char* colorTable);
CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space);
void CGColorSpaceRelease(CGColorSpaceRef space);
// Components of a colour of the space (1 for an indexed space).
size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space);
CGColorSpaceModel CGColorSpaceGetModel(CGColorSpaceRef space);
CGColorSpaceRef CGColorSpaceGetBaseColorSpace(CGColorSpaceRef space);
size_t CGColorSpaceGetColorTableCount(CGColorSpaceRef space);

// ---------------------------------------------------------------------------
// Images.

// Null when the parameters do not describe an image this stand-in can read:
// bits per component 1, 2, 4, 8 or 16 (1 to 8 for indexed spaces, 8 or 16
// with alpha); bits per pixel a multiple of the bits per component covering
// the colour components and the alpha the alpha info names; bytes per row
// enough for a row; a size of at least 1 x 1 whose bytes fit in 2^31; a
// colour space and a provider.  The image retains the space and provider.
CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                         size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo,
                         CGDataProviderRef provider, const CGFloat* decode, bool shouldInterpolate,
                         CGColorRenderingIntent intent);
CGImageRef CGImageRetain(CGImageRef image);
void CGImageRelease(CGImageRef image);
size_t CGImageGetWidth(CGImageRef image);
size_t CGImageGetHeight(CGImageRef image);
size_t CGImageGetBitsPerComponent(CGImageRef image);
size_t CGImageGetBitsPerPixel(CGImageRef image);
size_t CGImageGetBytesPerRow(CGImageRef image);
CGColorSpaceRef CGImageGetColorSpace(CGImageRef image);
CGImageAlphaInfo CGImageGetAlphaInfo(CGImageRef image);
CGBitmapInfo CGImageGetBitmapInfo(CGImageRef image);
CGDataProviderRef CGImageGetDataProvider(CGImageRef image);
bool CGImageGetShouldInterpolate(CGImageRef image);
CGColorRenderingIntent CGImageGetRenderingIntent(CGImageRef image);

// ---------------------------------------------------------------------------
// Contexts.

// A context drawing into caller memory.  Supported: 8 bits per component,
// device RGB at 32 bits per pixel with the alpha info kCGImageAlphaNoneSkipFirst
// (bytes X, R, G, B), kCGImageAlphaPremultipliedFirst (A, R, G, B) or the same
// with kCGBitmapByteOrder32Little (B, G, R, X / B, G, R, A).  Null otherwise,
// or when data is null or the row bytes are too small.
CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo);
void* CGBitmapContextGetData(CGContextRef context);
size_t CGBitmapContextGetWidth(CGContextRef context);
size_t CGBitmapContextGetHeight(CGContextRef context);
size_t CGBitmapContextGetBytesPerRow(CGContextRef context);

// A context over a QuickDraw port's pixel map (32-bit maps, either byte
// order).  The context covers the port's bounds; its origin is the bottom
// left of the port rectangle.  paramErr for a null port or answer pointer,
// -1 (with *contextPtr null) for a port whose pixels it cannot draw into.
OSStatus CreateCGContextForPort(CGrafPtr inPort, CGContextRef* outContext);

CGContextRef CGContextRetain(CGContextRef context);
void CGContextRelease(CGContextRef context);
void CGContextSaveGState(CGContextRef context);
void CGContextRestoreGState(CGContextRef context);
// Intersects the clip with the rectangle (pixels whose centres lie inside).
void CGContextClipToRect(CGContextRef context, CGRect rect);
// Sets the pixels of the rectangle (within the clip) to transparent black;
// in a context without alpha, to black.
void CGContextClearRect(CGContextRef context, CGRect rect);
// The global alpha applied to what is drawn next, clamped to 0 ... 1.
void CGContextSetAlpha(CGContextRef context, CGFloat alpha);
// Draws the image scaled into the rectangle (within the clip): nearest
// neighbour, or bilinear when the image asks for interpolation and the
// rectangle is not the image's size.
void CGContextDrawImage(CGContextRef context, CGRect rect, CGImageRef image);
void CGContextFlush(CGContextRef context);
void CGContextSynchronize(CGContextRef context);

// ---------------------------------------------------------------------------
// PDF documents (read with poppler, pages drawn through cairo).

struct CGPDFDocument;
struct CGPDFPage;
typedef CGPDFDocument* CGPDFDocumentRef;
typedef CGPDFPage* CGPDFPageRef;
enum CGPDFBox : SInt32 { kCGPDFMediaBox = 0, kCGPDFCropBox = 1, kCGPDFBleedBox = 2, kCGPDFTrimBox = 3, kCGPDFArtBox = 4 };

// Reads the whole PDF from the provider (a sequential one from its start);
// null when it is not a PDF poppler can open.
CGPDFDocumentRef CGPDFDocumentCreateWithProvider(CGDataProviderRef provider);
CGPDFDocumentRef CGPDFDocumentRetain(CGPDFDocumentRef document);
void CGPDFDocumentRelease(CGPDFDocumentRef document);
size_t CGPDFDocumentGetNumberOfPages(CGPDFDocumentRef document);
// Page 1 is the first; null out of range.  The document owns its pages.
CGPDFPageRef CGPDFDocumentGetPage(CGPDFDocumentRef document, size_t pageNumber);
// The page's box in points, origin 0, 0 (every box answers the page's size).
CGRect CGPDFPageGetBoxRect(CGPDFPageRef page, CGPDFBox box);
// Draws the page at one pixel per point, its bottom left at the context's
// origin, over what the context holds (bitmap contexts only).
void CGContextDrawPDFPage(CGContextRef context, CGPDFPageRef page);

