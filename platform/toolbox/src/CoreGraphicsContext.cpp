// Core Graphics stand-in: bitmap contexts and contexts on QuickDraw ports,
// drawing through pixman.

#include <pixman.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "CoreGraphicsInternal.h"
#include "toolbox/Files.h"
#include "toolbox/QDOffscreen.h"

namespace {

// A pixel rectangle, rows from the top of the context, right and bottom
// exclusive.
struct PixelRect {
  SInt32 left = 0, top = 0, right = 0, bottom = 0;
  // A rectangle with crossed edges counts as empty too, so an intersection of disjoint rectangles
  // is recognised without a separate test.
  bool empty() const { return right <= left || bottom <= top; }
  PixelRect operator&(const PixelRect& o) const {
    PixelRect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
                std::min(bottom, o.bottom)};
    // Any empty result becomes the zero rectangle, so further intersections start from ordinary
    // values instead of crossed edges.
    if (r.empty()) r = PixelRect{};
    return r;
  }
};

// The part of a context that save and restore copy as a whole. The clip is in context pixels, rows
// from the top, before the origin offset into the target is added.
struct GState {
  PixelRect clip;
  CGFloat alpha = 1.0;
};

// Rounds to the nearest pixel edge with halves going up: 2.5 gives 3 and -2.5 gives -2. The limits
// are applied first because converting an out-of-range floating value to an integer is undefined;
// the negated comparison also sends NaN to the lower limit.
SInt32 RoundToPixel(CGFloat v) {
  if (!(v > -1e9)) return -1000000000;
  if (!(v < 1e9)) return 1000000000;
  return SInt32(std::floor(v + 0.5));
}

}  // namespace

struct CGContext {
  // Starts at one, the reference handed to whoever created the context.
  std::atomic<SInt32> refs{1};
  pixman_image_t* target = nullptr;  // the whole pixel memory
  // Borrowed pixel memory: releasing the context does not free it, so it must outlive the context.
  void* data = nullptr;
  size_t bytesPerRow = 0;
  SInt32 width = 0;   // the context's extent
  SInt32 height = 0;
  // Clip and drawing rectangles stay in context pixels; the origin is added only when coordinates
  // are passed to pixman. It is negative when the port begins left of or above the pixel map.
  SInt32 originX = 0; // the context's top-left pixel in the target
  SInt32 originY = 0;
  bool hasAlpha = false;
  GState state;
  std::vector<GState> saved;

  // A rectangle in the context's coordinates (origin bottom left) as pixels
  // of the context, rows from the top.
  PixelRect ToPixels(const CGRect& r) const {
    CGFloat x0 = r.origin.x, x1 = r.origin.x + r.size.width;
    CGFloat y0 = r.origin.y, y1 = r.origin.y + r.size.height;
    // A negative width or height describes the same area from the opposite corner, so the edges
    // are put in order first.
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    // The vertical flip makes the upper edge y1 the top row. In a context 100 high, a rectangle at
    // y 10 with height 20 has edges 10 and 30 and covers rows 70 up to 90.
    PixelRect p{RoundToPixel(x0), RoundToPixel(CGFloat(height) - y1), RoundToPixel(x1),
                RoundToPixel(CGFloat(height) - y0)};
    if (p.empty()) p = PixelRect{};
    return p;
  }
};

namespace {

CGContextRef NewContext(void* data, SInt32 memWidth, SInt32 memHeight, size_t rowBytes,
                        pixman_format_code_t format, bool hasAlpha) {
  pixman_image_t* target =
      pixman_image_create_bits(format, memWidth, memHeight, static_cast<uint32_t*>(data), int(rowBytes));
  if (target == nullptr) return nullptr;
  auto* context = new (std::nothrow) CGContext;
  if (context == nullptr) {
    // No context exists yet to own the image, so it has to be dropped here.
    pixman_image_unref(target);
    return nullptr;
  }
  context->target = target;
  context->data = data;
  context->bytesPerRow = rowBytes;
  context->width = memWidth;
  context->height = memHeight;
  context->hasAlpha = hasAlpha;
  context->state.clip = PixelRect{0, 0, memWidth, memHeight};
  return context;
}

// pixman's names count the bits of a 32-bit word from the top: on this
// little-endian machine the bytes X, R, G, B in memory are b8g8r8x8.
bool FormatFor(bool alphaFirst, bool skip, bool little, pixman_format_code_t* format) {
  if (!alphaFirst) return false;
  if (little) {
    *format = skip ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8;
  } else {
    *format = skip ? PIXMAN_b8g8r8x8 : PIXMAN_b8g8r8a8;
  }
  return true;
}

}  // namespace

CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo) {
  if (data == nullptr || space == nullptr || bitsPerComponent != 8) return nullptr;
  if (CGColorSpaceGetModel(space) != kCGColorSpaceModelRGB) return nullptr;
  // Zero is refused before the division by height below, and the upper limit keeps every pixel
  // position within the 16-bit coordinates of the box CGContextClearRect fills.
  if (width == 0 || height == 0 || width > 32767 || height > 32767) return nullptr;
  // Rows must be whole 32-bit words, as pixman addresses them. Dividing the limit by height bounds
  // the total size without a multiplication that could overflow.
  if (bytesPerRow < width * 4 || bytesPerRow % 4 != 0 || bytesPerRow > size_t(INT32_MAX) / height)
    return nullptr;
  const auto alpha = CGImageAlphaInfo(bitmapInfo & kCGBitmapAlphaInfoMask);
  const UInt32 order = bitmapInfo & kCGBitmapByteOrderMask;
  if (order != kCGBitmapByteOrderDefault && order != kCGBitmapByteOrder32Little &&
      order != kCGBitmapByteOrder32Big)
    return nullptr;
  pixman_format_code_t format;
  const bool skip = alpha == kCGImageAlphaNoneSkipFirst;
  if (!skip && alpha != kCGImageAlphaPremultipliedFirst) return nullptr;
  // The default byte order takes the same path as big-endian order: only an explicit 32-bit
  // little-endian request selects the other formats.
  if (!FormatFor(true, skip, order == kCGBitmapByteOrder32Little, &format)) return nullptr;
  return NewContext(data, SInt32(width), SInt32(height), bytesPerRow, format, !skip);
}

void* CGBitmapContextGetData(CGContextRef context) { return context ? context->data : nullptr; }
size_t CGBitmapContextGetWidth(CGContextRef context) { return context ? size_t(context->width) : 0; }
size_t CGBitmapContextGetHeight(CGContextRef context) { return context ? size_t(context->height) : 0; }
size_t CGBitmapContextGetBytesPerRow(CGContextRef context) { return context ? context->bytesPerRow : 0; }

OSStatus CreateCGContextForPort(CGrafPtr inPort, CGContextRef* outContext) {
  if (outContext == nullptr) return paramErr;
  *outContext = nullptr;
  if (inPort == nullptr) return paramErr;
  PixMapHandle pm = GetPortPixMap(inPort);
  if (pm == nullptr || *pm == nullptr) return -1;
  const PixMap& map = **pm;
  if (map.pixelSize != 32 || map.baseAddr == nullptr) return -1;
  // The upper bits of a pixel map's rowBytes hold flags, which must be masked off before it serves
  // as a stride.
  const size_t rowBytes = size_t(map.rowBytes & kRowBytesMask);
  const SInt32 memWidth = map.bounds.right - map.bounds.left;
  const SInt32 memHeight = map.bounds.bottom - map.bounds.top;
  if (memWidth <= 0 || memHeight <= 0 || rowBytes < size_t(memWidth) * 4 || rowBytes % 4 != 0) return -1;
  pixman_format_code_t format;
  FormatFor(true, true, map.pixelFormat == k32BGRAPixelFormat, &format);
  CGContextRef context = NewContext(map.baseAddr, memWidth, memHeight, rowBytes, format, false);
  if (context == nullptr) return -1;
  // The context spans the port rectangle; its pixels outside the pixel map
  // are clipped away.
  Rect port;
  GetPortBounds(inPort, &port);
  // NewContext sized the context to the whole pixel map; from here on the extent, origin and clip
  // are replaced by those of the port.
  context->width = std::max(0, port.right - port.left);
  context->height = std::max(0, port.bottom - port.top);
  context->originX = port.left - map.bounds.left;
  context->originY = port.top - map.bounds.top;
  // The pixel map's rectangle seen from the context. With a port starting 20 pixels left of a
  // 640-wide map, originX is -20 and memory spans columns 20 to 660, so the port's first 20
  // columns are clipped.
  const PixelRect memory{-context->originX, -context->originY, memWidth - context->originX,
                         memHeight - context->originY};
  context->state.clip = PixelRect{0, 0, context->width, context->height} & memory;
  *outContext = context;
  return noErr;
}

CGContextRef CGContextRetain(CGContextRef context) {
  if (context != nullptr) context->refs.fetch_add(1);
  return context;
}

void CGContextRelease(CGContextRef context) {
  // fetch_sub returns the count before the decrement, so 1 means this call gave up the last
  // reference.
  if (context == nullptr || context->refs.fetch_sub(1) != 1) return;
  pixman_image_unref(context->target);
  delete context;
}

void CGContextSaveGState(CGContextRef context) {
  if (context != nullptr) context->saved.push_back(context->state);
}

void CGContextRestoreGState(CGContextRef context) {
  // A restore without a matching save leaves the state as it is.
  if (context == nullptr || context->saved.empty()) return;
  context->state = context->saved.back();
  context->saved.pop_back();
}

void CGContextClipToRect(CGContextRef context, CGRect rect) {
  if (context == nullptr) return;
  // Clipping can only shrink the area; a larger one comes back only through
  // CGContextRestoreGState.
  context->state.clip = context->state.clip & context->ToPixels(rect);
}

void CGContextClearRect(CGContextRef context, CGRect rect) {
  if (context == nullptr) return;
  const PixelRect r = context->ToPixels(rect) & context->state.clip;
  if (r.empty()) return;
  const pixman_color_t clear{0, 0, 0, 0};
  const pixman_rectangle16_t box{int16_t(r.left + context->originX), int16_t(r.top + context->originY),
                                 uint16_t(r.right - r.left), uint16_t(r.bottom - r.top)};
  // The SRC operator stores the zero pixels outright; blending a transparent colour with OVER
  // would change nothing.
  pixman_image_fill_rectangles(PIXMAN_OP_SRC, context->target, &clear, 1, &box);
}

void CGContextSetAlpha(CGContextRef context, CGFloat alpha) {
  if (context == nullptr) return;
  if (!(alpha >= 0)) alpha = 0;  // NaN too
  context->state.alpha = std::min<CGFloat>(alpha, 1.0);
}

void CGContextDrawImage(CGContextRef context, CGRect rect, CGImageRef image) {
  if (context == nullptr || image == nullptr) return;
  // The unclipped rectangle is kept beside the clipped one, because the scale and the offset into
  // the image are both measured from it.
  const PixelRect dest = context->ToPixels(rect);
  const PixelRect r = dest & context->state.clip;
  if (r.empty() || context->state.alpha <= 0) return;
  const SInt32 w = SInt32(CGImageGetWidth(image));
  const SInt32 h = SInt32(CGImageGetHeight(image));
  // Opaque 8-bit RGB whose bytes lie in memory is turned into the words
  // pixman reads by a loop of its own; every other image takes the general
  // decode.  Both give the same words, so the drawing is the same.
  std::vector<UInt32> argb;
  // Both buffers are declared outside the branches because pixman refers to the caller's pixels
  // without copying them: they must live until the source image is released.
  std::unique_ptr<UInt32[]> direct;
  pixman_image_t* source = nullptr;
  tbcg::DirectLayout layout;
  size_t rowBytes = 0;
  if (tbcg::DirectPixels(image, layout, rowBytes) != nullptr) {
    direct.reset(new (std::nothrow) UInt32[size_t(w) * size_t(h)]);
    if (!direct || !tbcg::DecodeDirectARGB(image, direct.get())) return;
    source = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, direct.get(), w * 4);
  } else {
    if (!tbcg::DecodeARGB(image, argb)) return;
    source = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, argb.data(), w * 4);
  }
  if (source == nullptr) return;
  const SInt32 dw = dest.right - dest.left;
  const SInt32 dh = dest.bottom - dest.top;
  const bool scaled = dw != w || dh != h;
  if (scaled) {
    // Destination pixels map back into the image by the ratio of sizes.
    pixman_transform_t transform;
    // The transform runs from destination to source, so an image 100 wide drawn 200 wide gets a
    // factor of 0.5. The divisors cannot be zero, since an empty destination has already returned.
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(double(w) / dw),
                                pixman_double_to_fixed(double(h) / dh));
    pixman_image_set_transform(source, &transform);
    pixman_image_set_filter(source,
                            CGImageGetShouldInterpolate(image) ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST,
                            nullptr, 0);
    // Filtering near the border can sample outside the image; repeating the edge pixels keeps
    // transparent black from blending into the margins.
    pixman_image_set_repeat(source, PIXMAN_REPEAT_PAD);
  }
  pixman_image_t* mask = nullptr;
  // The context's alpha is applied as a uniform mask that multiplies the source; 0.5 becomes 32768
  // of 65535. Full alpha needs no mask.
  if (context->state.alpha < 1.0) {
    const pixman_color_t a{0, 0, 0, uint16_t(std::lround(context->state.alpha * 65535.0))};
    mask = pixman_image_create_solid_fill(&a);
  }
  // The source offset skips what the clip cut off at the left and top: a destination starting at
  // -10 with a clip at 0 begins at 10. It is counted in destination pixels, as pixman applies the
  // scale afterwards.
  pixman_image_composite32(PIXMAN_OP_OVER, source, mask, context->target, r.left - dest.left,
                           r.top - dest.top, 0, 0, r.left + context->originX, r.top + context->originY,
                           r.right - r.left, r.bottom - r.top);
  if (mask != nullptr) pixman_image_unref(mask);
  pixman_image_unref(source);
}

// Drawing calls write to the target memory before they return, so neither flushing nor
// synchronizing has pending work.
void CGContextFlush(CGContextRef /*context*/) {}
void CGContextSynchronize(CGContextRef /*context*/) {}
