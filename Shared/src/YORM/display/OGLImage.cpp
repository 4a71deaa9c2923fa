/*
 * Converts a pixel engine's tiles into texels, uploads them as OpenGL textures and draws them
 * between back and front adorners. SetPixelEngine picks the layout: one texture for the whole
 * engine, or one per tile, if possible with all their texels in a common buffer. DrawTile then
 * fetches the tiles not cached yet, and Init or AddSubTile runs each through Fill into client
 * memory and hands it to GL; DrawCachedTiles repeats the drawing without converting anything. The
 * length of mTextures is the number of tiles done, so a tile merged into the first texture still
 * adds a null entry.
 */
#include "display/OGLImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "display/OGLTexels.h"
#include "foundation/CException.h"
#include "foundation/Utilities.h"
#include "pixels/CPixelEngine.h"
#include "pixels/CTile.h"
#include "pixels/ColorTransform.h"

namespace display {

namespace {

// Bytes of one texel: 32-bit texels above 8 MB of video memory, 16-bit ones
// with less.
inline SInt32 TexelSize(SInt32 videoMemory) { return videoMemory > 8 ? 4 : 2; }

// The result only describes the source to the colour transform. Modes other than the four listed
// give kUndefinedPacking, and if Convert then returns nonzero, Fill uses the built-in conversion.
ColorXFormPacking SourcePacking(const CTile* tile) {
  switch (tile->mode()) {
    case kImageModeRGBColor: return kRGBPlanarPacking;
    case kImageModeCMYKColor: return kCMYKPlanarPacking;
    case kImageModeGrayScale: return kPlanarPacking;
    case kImageModeLabColor: return kLabPlanarPacking;
    default: return kUndefinedPacking;
  }
}

// Reports an exception of a conversion the way the OpenGL path reports
// everything: to loggers that write nothing.
void ReportException(const char* where) {
  // The bare throw rethrows the exception being handled, so this may only be called from inside a
  // catch block; with no exception active it would end the program.
  try {
    throw;
  } catch (const std::exception& e) {
    LogRoutineFailure(where, e.what());
  } catch (...) {
    LogOGLError(where, kOGL_UndefinedError);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// OGLTexture

OGLTexture::OGLTexture(GLenum target, GLint wrap, bool rectangle, bool linear)
    : mWrap(wrap), mTarget(target), mLinear(linear), mRectangle(rectangle) {
  // The name stays 0 when GL generates none; mName then keeps kNoName, which tells the destructor
  // that there is nothing to delete.
  GLuint name = 0;
  glGenTextures(1, &name);
  if (name != 0) mName = name;
}

OGLTexture::~OGLTexture() {
  if (mName != kNoName) glDeleteTextures(1, &mName);
  DeleteClientSideAGPBuffer();
}

void OGLTexture::DeleteClientSideAGPBuffer() {
  // free accepts null, so repeated calls do no harm. Pointer and size are cleared together because
  // AddSubTile takes a null pointer to mean there is no buffer to write into, and otherwise checks
  // against the size.
  std::free(mClientSideAGPBuffer);
  mClientSideAGPBuffer = nullptr;
  mClientBufferSize = 0;
}

void OGLTexture::SetBufferRowBytes(SInt32 rowBytes) {
  if (rowBytes <= 0) return;
  // 0x7FFFFFE0 is the largest multiple of 32 in 32 signed bits, so adding 31 below cannot
  // overflow. As an example, 100 becomes 131 and, with the low five bits cleared, 128.
  if (rowBytes > 0x7FFFFFE0) rowBytes = 0x7FFFFFE0;
  mBufferRowBytes = (rowBytes + 31) & ~31;
}

namespace {

// The engine's transform when it can convert (one without a colour world
// only carries its profile); texels then come in the transform's order.
ColorTransform* TexelCMM(const CPixelEngine* engine) {
  ColorTransform* cmm = engine ? engine->GetCMM() : nullptr;
  return cmm && cmm->Valid() ? cmm : nullptr;
}

}  // namespace

// Has to name the byte order Fill leaves behind, so both ask TexelCMM the same question. With
// GL_BGRA on a little-endian host, 8_8_8_8 reads the bytes A, R, G, B, the transform's order,
// while the _REV form reads a host word 0xAARRGGBB, the built-in conversion's order.
GLenum OGLTexture::PixelType(const CPixelEngine* engine, bool sixteen) const {
  if (sixteen) return GL_UNSIGNED_SHORT_1_5_5_5_REV;
  return TexelCMM(engine) ? GL_UNSIGNED_INT_8_8_8_8 : GL_UNSIGNED_INT_8_8_8_8_REV;
}

// Writes the tile's rows mBufferRowBytes apart, so Init must have set that stride first. dst is
// the place of the tile's first texel, which may lie in the middle of a larger buffer.
void OGLTexture::Fill(const CTile* tile, const CPixelEngine* engine, unsigned char* dst, bool sixteen) const {
  if (ColorTransform* cmm = TexelCMM(engine)) {
    ColorXFormParamBlock src;
    src.buffer = tile->buffer();
    src.width = SInt32(tile->bounds().Width());
    src.height = tile->height();
    src.rowBytes = tile->rowBytes();
    src.colBytes = tile->colBytes();
    src.planeBytes = tile->planeBytes();
    src.packing = SourcePacking(tile);
    src.whiteIsZero = tile->whiteIsZero();
    ColorXFormParamBlock out;
    out.buffer = dst;
    out.width = src.width;
    out.height = src.height;
    out.rowBytes = mBufferRowBytes;
    out.colBytes = 4;
    out.planeBytes = 1;
    out.packing = sixteen ? kRGBInterleaved5 : kARGBInterleaved;
    // Zero means success. After a failure the built-in conversion overwrites the texels, but
    // PixelType still goes by the presence of the transform, so the loop below has to bring them
    // into the transform's order.
    const bool converted = cmm->Convert(src, out) == 0;
    if (!converted) FlattenTileToAGPBuffer(dst, mBufferRowBytes, tile, sixteen);
    // The transform writes 5-5-5 texels big-endian, and the built-in
    // conversion 32-bit texels in host order: each is turned into the order
    // the texture's pixel type reads.
    if (converted == sixteen) {
      for (SInt32 y = 0; y < src.height; ++y) {
        unsigned char* row = dst + SInt64(y) * mBufferRowBytes;
        if (sixteen) {
          for (SInt32 x = 0; x < src.width; ++x) {
            // The bytes 7C 00 give the value 0x7C00, which memcpy stores back in host order; on a
            // big-endian host the row stays as it was.
            const UInt16 big = UInt16((row[2 * x] << 8) | row[2 * x + 1]);
            std::memcpy(row + 2 * SInt64(x), &big, 2);
          }
        } else {
          for (SInt32 x = 0; x < src.width; ++x) {
            UInt32 host;
            std::memcpy(&host, row + 4 * SInt64(x), 4);
            // Shifting works on the value and not on its memory layout, so 0x00FF8040 becomes the
            // bytes 00 FF 80 40 on any host.
            const unsigned char xrgb[4] = {UInt8(host >> 24), UInt8(host >> 16), UInt8(host >> 8), UInt8(host)};
            std::memcpy(row + 4 * SInt64(x), xrgb, 4);
          }
        }
      }
    }
  } else {
    FlattenTileToAGPBuffer(dst, mBufferRowBytes, tile, sixteen);
  }
}

// The steps build on each other: sizes, then the row stride, then the buffer, then conversion and
// upload. Width and height of 0 take the size from the tile; both nonzero describe a shared
// texture of which this tile is only the first part.
TOGLError OGLTexture::Init(const CTile* tile, const CPixelEngine* engine, const textureRangeInfo& range,
                           bool keepClientBuffer, SInt32 videoMemory, SInt32 width, SInt32 height) {
  if (!tile) return kOGL_NilParamError;
  const CRect b = tile->bounds();
  const double w = b.Width();
  const SInt32 h = tolong(b.Height());
  const bool prefill = width != 0 && height != 0;
  double sw = w, sh = h;
  if (prefill) {
    mBounds = CRect(0, 0, height, width);
    sw = width;
    sh = height;
  } else {
    mBounds = b;
    if (width != 0) sw = width;
    if (height != 0) sh = height;
  }
  // Written as a negated "all hold" so that a NaN size, for which every comparison is false, is
  // refused too. The range also keeps the casts to SInt32 below defined.
  if (!(sw >= 1 && sh >= 1 && sw <= 65536 && sh <= 65536)) return kOGL_InvalidValue;
  // Rectangle textures are addressed in texels, so for them these values are final. For other
  // targets they are replaced below by fractions: 100 pixels in a texture 128 wide give 0.78125.
  mSExtent = float(sw);
  mTExtent = float(sh);
  SInt32 tw = SInt32(sw);
  SInt32 th = SInt32(sh);
  // The tile's own pixels must fit into the texture's rows.
  tw = std::max(tw, tile->width());
  th = std::max(th, h);
  if (!mRectangle) {
    // The smallest power of two that holds the size.
    tw = GetClosestPowerOf2(tw);
    th = GetClosestPowerOf2(th);
  }
  mTextureWidth = tw;
  mTextureHeight = th;

  glBindTexture(mTarget, mName);
  // mPriority starts at 0, the lowest, so a texture that keeps its client buffer is an early
  // candidate to leave video memory; one without that buffer asks for the highest priority.
  if (!keepClientBuffer) mPriority = 1.0f;
  glTexParameteri(mTarget, GL_TEXTURE_STORAGE_HINT_APPLE, GL_STORAGE_CACHED_APPLE);
  glTexParameterf(mTarget, GL_TEXTURE_PRIORITY, mPriority);
  // Only level 0 is uploaded, and the default minifying filter of a 2D texture expects mipmaps;
  // without this setting the texture would be incomplete.
  glTexParameteri(mTarget, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(mTarget, GL_TEXTURE_MAG_FILTER, mLinear ? GL_LINEAR : GL_NEAREST);
  glTexParameteri(mTarget, GL_TEXTURE_WRAP_S, mWrap);
  glTexParameteri(mTarget, GL_TEXTURE_WRAP_T, mWrap);

  const SInt32 texel = TexelSize(videoMemory);
  const bool sixteen = texel == 2;
  if (!range.baseBuffer) {
    // 16 texels of 2 bytes and 8 texels of 4 bytes both make 32 bytes, so a width in whole groups
    // needs no further rounding of the row bytes. At 4 bytes a texel, a width of 100 becomes 104
    // and the row 416 bytes.
    const SInt32 group = sixteen ? 16 : 8;
    tw = (tw + group - 1) / group * group;
    mTextureWidth = tw;
    SetBufferRowBytes(tw * texel);
  } else {
    mBufferRowBytes = range.rowBytes;
  }
  if (!mRectangle) {
    // Texture coordinates of the pixels' right and bottom edges, over the
    // texture's final size (a narrow texture is widened to whole groups).
    mSExtent = float(sw / double(tw));
    mTExtent = float(sh / double(th));
  }
  if (mBufferRowBytes <= 0) return kOGL_InvalidValue;
  // GL counts the row length in texels, not bytes: 416 bytes of 4-byte texels are 104.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, mBufferRowBytes / texel);

  unsigned char* destination = nullptr;
  const SInt64 bufferSize = SInt64(mBufferRowBytes) * (SInt64(th) + 1);
  if (range.baseBuffer) {
    // Texels in the shared buffer belong to the image, so the texture keeps no buffer of its own.
    DeleteClientSideAGPBuffer();
    const SInt64 top = tolong(b.top), left = tolong(b.left);
    // Columns are 4 bytes apart whatever the texel size, matching the rows SetPixelEngine lays
    // out. Tiles of 16-bit texels thus leave gaps but do not overlap.
    const SInt64 offset = SInt64(range.rowBytes) * top + left * 4;
    // A tile outside the shared buffer is refused rather than written past
    // its end.
    if (top < 0 || left < 0 || left * 4 + SInt64(tw) * texel > range.rowBytes ||
        offset + bufferSize > SInt64(range.basebufferSize)) {
      LOGPROC("(finalClientSideBuffer + bufferSize) > (textureRange.baseBuffer + textureRange.basebufferSize)");
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      return kOGL_InsufficientMemoryToCreateImageBuffer;
    }
    destination = range.baseBuffer + offset;
  } else {
    if (bufferSize > 0x7FFFFFFF) return kOGL_InsufficientMemoryToCreateImageBuffer;
    // The result goes into a separate pointer because a failed realloc leaves the old block
    // allocated; the member still owns it and the destructor frees it.
    void* p = std::realloc(mClientSideAGPBuffer, size_t(bufferSize));
    if (!p) {
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      return kOGL_InsufficientMemoryToCreateImageBuffer;
    }
    mClientSideAGPBuffer = static_cast<unsigned char*>(p);
    mClientBufferSize = SInt32(bufferSize);
    // All bits set is opaque white in both texel sizes and in either byte order, so the parts no
    // tile has reached yet show as white.
    if (prefill) std::memset(mClientSideAGPBuffer, 0xFF, size_t(bufferSize));
    destination = mClientSideAGPBuffer;
  }

  try {
    Fill(tile, engine, destination, sixteen);
  } catch (...) {
    ReportException("OGLTexture::Init");
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return kOGL_NoError;
  }
  // With client storage switched on, GL may go on reading from this memory instead of copying it.
  // The buffer may therefore be freed below only when the caller did not ask to keep it.
  glTexImage2D(mTarget, 0, GL_RGBA, tw, th, 0, GL_BGRA, PixelType(engine, sixteen), destination);
  const TOGLError result = GetGLError();
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (result != kOGL_NoError) {
    LogOGLError("OGLTexture::Init", result);
    if (result == kOGL_InvalidValue)
      LOGPROC("glTexImage2D failed. powerOf2Width [%d],powerOf2Height[%d]", int(tw), int(th));
    DeleteClientSideAGPBuffer();
  } else if (!keepClientBuffer) {
    DeleteClientSideAGPBuffer();
  }
  return result;
}

// Every path returns kOGL_NoError, refused tiles and GL errors included, so DrawTile counts the
// tile as done and does not ask for it again; problems appear only in the log.
TOGLError OGLTexture::AddSubTile(const CTile* tile, const CPixelEngine* engine, SInt32 videoMemory) {
  if (!tile) return kOGL_NoError;
  if (!mClientSideAGPBuffer) {
    if (!(engine && engine->GetCMM())) LOGPROC("expected mClientSideAGPBuffer");
    return kOGL_NoError;
  }
  const CRect b = tile->bounds();
  // Tile bounds are in engine coordinates while the texture starts at 0, so the engine's origin is
  // subtracted. With the engine's left at 100, a tile at 356 lands in column 256, which is 1024
  // bytes into the row at 4 bytes a texel.
  const CRect origin = engine ? engine->bounds() : CRect();
  const SInt64 left = tolong(b.left - origin.left), top = tolong(b.top - origin.top);
  const SInt32 w = tolong(b.Width()), h = tolong(b.Height());
  const SInt32 texel = TexelSize(videoMemory);
  // The tile must lie within the texture's buffer: nothing is written past
  // a row's end or the buffer's.
  if (left < 0 || top < 0 || w <= 0 || h <= 0 || (left + w) * texel > mBufferRowBytes ||
      (top + h) * SInt64(mBufferRowBytes) > mClientBufferSize || left + w > mTextureWidth ||
      top + h > mTextureHeight) {
    LOGPROC("tile outside the texture");
    return kOGL_NoError;
  }
  unsigned char* destination = mClientSideAGPBuffer + top * mBufferRowBytes + left * texel;
  try {
    Fill(tile, engine, destination, texel == 2);
  } catch (...) {
    ReportException("OGLTexture::AddSubTile");
    return kOGL_NoError;
  }
  glBindTexture(mTarget, mName);
  // The source rows are those of the whole texture's buffer, so the row length is its stride and
  // not the tile's width; with the tile's width GL would read the second row from the wrong place.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, mBufferRowBytes / texel);
  glTexParameteri(mTarget, GL_TEXTURE_STORAGE_HINT_APPLE, GL_STORAGE_CACHED_APPLE);
  glTexSubImage2D(mTarget, 0, GLint(left), GLint(top), w, h, GL_BGRA, PixelType(engine, texel == 2), destination);
  const TOGLError e = GetGLError();
  if (e != kOGL_NoError) LogOGLError("OGLTexture::AddSubTile", e);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  return kOGL_NoError;
}

// The caller must have enabled the texture target, as DrawTile and DrawCachedTiles do. The strip
// runs top left, top right, bottom left, bottom right, giving two triangles with a common
// diagonal. The extents stop at the last real pixel, so the padding of an enlarged texture is not
// shown.
TOGLError OGLTexture::Draw(const CMatrix& matrix) const {
  glBindTexture(mTarget, mName);
  CRect r = mBounds;
  matrix.Transform(r);
  glBegin(GL_TRIANGLE_STRIP);
  glTexCoord2f(0, 0);
  glVertex2d(r.left, r.top);
  glTexCoord2f(mSExtent, 0);
  glVertex2d(r.right, r.top);
  glTexCoord2f(0, mTExtent);
  glVertex2d(r.left, r.bottom);
  glTexCoord2f(mSExtent, mTExtent);
  glVertex2d(r.right, r.bottom);
  glEnd();
  return kOGL_NoError;
}

namespace {

TOGLError MakeTexture(const char* where, GLenum target, GLint wrap, const CTile* tile, const CPixelEngine* engine,
                      const textureRangeInfo& range, bool keepBuffer, bool rectangle, SInt32 width, SInt32 height,
                      SInt32 videoMemory, ITexture** out) {
  if (!out) return kOGL_NilParamError;
  *out = nullptr;
  OGLTexture* texture = new (std::nothrow) OGLTexture(target, wrap, rectangle, false);
  // Running out of memory here yields kOGL_NoError with a null texture, so callers have to test
  // the pointer as well as the result.
  if (!texture) {
    LOGPROC("new OGLTexture failed");
    return kOGL_NoError;
  }
  const TOGLError e = texture->Init(tile, engine, range, keepBuffer, videoMemory, width, height);
  if (e != kOGL_NoError) {
    LogOGLError(where, e);
    // Gives up the reference taken at creation, so that no half-built texture reaches the caller;
    // *out stays null.
    texture->Release();
    return e;
  }
  *out = texture;
  return kOGL_NoError;
}

}  // namespace

TOGLError CreateTexture(GLenum target, GLint wrap, const CTile* tile, const CPixelEngine* engine,
                        const textureRangeInfo& range, bool clientStorage, bool rectangle, SInt32 videoMemory,
                        ITexture** out) {
  // The two zeros make Init take bounds and size from the tile itself.
  return MakeTexture("CreateTexture", target, wrap, tile, engine, range, clientStorage, rectangle, 0, 0,
                     videoMemory, out);
}

TOGLError CreateTextureForSubImaging(GLenum target, GLint wrap, const CTile* tile, const CPixelEngine* engine,
                                     const textureRangeInfo& range, bool /*clientStorage*/, bool rectangle,
                                     SInt32 width, SInt32 height, SInt32 videoMemory, ITexture** out) {
  // The single texture keeps its buffer whatever the client storage: the
  // later tiles are written into it as sub-images.
  return MakeTexture("CreateTextureForSubImaging", target, wrap, tile, engine, range, true, rectangle, width,
                     height, videoMemory, out);
}

// ---------------------------------------------------------------------------
// COpenGLImage

COpenGLImage* CreateOpenGLImage(const IOpenGLEnvironment* environment) {
  COpenGLImage* image = new COpenGLImage();
  image->Init(environment);
  return image;
}

void COpenGLImage::Init(const IOpenGLEnvironment* environment) {
  // Without an environment the defaults stand, among them a single-texture limit of 0, under which
  // an engine with any area is not sub-imaged.
  if (!environment) return;
  mRectangleTextures = environment->HasTextureRectangleExtension();
  mTarget = mRectangleTextures ? GL_TEXTURE_RECTANGLE_EXT : GL_TEXTURE_2D;
  // Bytes to megabytes, the unit the limit below and TexelSize work in.
  mVideoMemory = environment->HardwareVideoMemory() >> 20;
  mSingleTextureLimit = environment->GetMaximumTextureDimension();
  // Less video memory, smaller single textures: 32 MB halves the limit,
  // 16 MB quarters it; below 1 MB counts as 1 MB.
  const SInt32 d = 64 / std::max<SInt32>(mVideoMemory, 1);
  if (d > 1) mSingleTextureLimit /= d;
  mClientStorage = environment->HasAppleClientStorage() ? 1 : 0;
  mTextureRangeAvailable = environment->HasAPPLE_texture_range();
  // This is state of the GL context, not of one texture, so it affects later uploads until the
  // destructor sets it back to 0.
  glPixelStorei(GL_UNPACK_CLIENT_STORAGE_APPLE, mClientStorage);
}

COpenGLImage::~COpenGLImage() {
  ClearTextures();
  // Balances the AddRef in AddAdorner.
  for (IOpenGLAdorner* a : mAdorners) a->Release();
  mAdorners.clear();
  FreeRange();
  glPixelStorei(GL_UNPACK_CLIENT_STORAGE_APPLE, 0);
}

void COpenGLImage::ClearTextures() {
  // Null entries stand for tiles that were merged into the first texture.
  for (ITexture* t : mTextures)
    if (t) t->Release();
  mTextures.clear();
}

void COpenGLImage::FreeRange() {
  if (mTextureRange.baseBuffer) {
    // GL is told to forget the range before its memory goes back to the heap.
    glTextureRangeAPPLE(mTarget, 0, nullptr);
    std::free(mTextureRange.baseBuffer);
  }
  mTextureRange = textureRangeInfo();
}

// Empties the cache only: engine, layout and shared buffer stay, and since the cached count is now
// 0, the next DrawTile converts again from tile 0.
TOGLError COpenGLImage::SetDirty() {
  try {
    ClearTextures();
  } catch (const std::exception& e) {
    LogRoutineFailure("COpenGLImage::SetDirty", e.what());
    return kOGL_UndefinedError;
  }
  return kOGL_NoError;
}

void COpenGLImage::GetBounds(CRect& r) const { r = mPixelEngine ? mPixelEngine->bounds() : CRect(); }

void COpenGLImage::AddAdorner(IOpenGLAdorner* adorner) {
  if (!adorner) return;
  // The reference is taken after push_back, so if that throws, none is leaked. An adorner added
  // twice is drawn twice and released twice.
  mAdorners.push_back(adorner);
  adorner->AddRef();
}

// The engine is kept as a plain pointer without a reference, so it must live as long as this image
// uses it. If neither the engine nor its bounds changed, the cached textures survive; otherwise
// everything is dropped and the layout chosen anew.
TOGLError COpenGLImage::SetPixelEngine(const CPixelEngine* engine) {
  if (!PixelEnginesDiffer(mPixelEngine, engine) && (!mPixelEngine || mPixelEngine->bounds() == mEngineBounds)) {
    mPixelEngine = engine;
    return kOGL_NoError;
  }
  mPixelEngine = engine;
  FreeRange();
  ClearTextures();
  mSubImaging = false;
  mSubImageWidth = mSubImageHeight = 0;
  if (engine) {
    mEngineBounds = engine->bounds();
    const SInt32 W = tolong(mEngineBounds.Width()), H = tolong(mEngineBounds.Height());
    SInt32 m = std::max(W, H);
    if (!mRectangleTextures) m = GetClosestPowerOf2(m);
    // The size is compared after rounding to a power of two. With a limit of 2048, an engine of
    // 1500 by 900 fits: as a rectangle texture it keeps that size, otherwise it gets 2048 by 2048.
    // A width of 2100 would round to 4096 and be split into one texture per tile.
    if (m <= mSingleTextureLimit) {
      mSubImaging = true;
      mSubImageWidth = mRectangleTextures ? W : m;
      mSubImageHeight = mRectangleTextures ? H : m;
    } else if (mTextureRangeAvailable && mRectangleTextures && W > 0 && H > 0) {
      // Rows of 4-byte texels rounded up to 32 bytes: a width of 1001 needs 4004 bytes and gets
      // 4032.
      const SInt64 rowBytes = (SInt64(W) * 4 + 31) / 32 * 32;
      // Init claims one row more than a texture's height, counted from the tile's left offset,
      // which can reach into yet another row. Two spare rows therefore let a tile at the bottom
      // right pass Init's bounds check.
      const SInt64 size = rowBytes * (SInt64(H) + 2);
      void* buffer = size <= 0x7FFFFFFF ? std::malloc(size_t(size)) : nullptr;
      if (!buffer) {
        // The range stays empty in this case, and Init then gives each texture a buffer of its
        // own.
        LOGPROC("Cannot create an imagebase of %lld bytes (0x%X bytes)", static_cast<long long>(size), unsigned(size));
      } else {
        mTextureRange.rowBytes = SInt32(rowBytes);
        mTextureRange.basebufferSize = SInt32(size);
        mTextureRange.baseBuffer = static_cast<unsigned char*>(buffer);
        glTextureRangeAPPLE(mTarget, GLsizei(size), buffer);
      }
    }
  } else {
    mEngineBounds = CRect();
  }
  return kOGL_NoError;
}

// A null texture is skipped together with its adorners. An adorner that reports both sides is
// called twice, once before and once after the texture.
void COpenGLImage::DrawTex(const ITexture* texture, const CRect& engineBounds, const CMatrix& matrix) {
  if (!texture) return;
  CRect bounds;
  texture->GetBounds(bounds);
  for (IOpenGLAdorner* a : mAdorners)
    if (a->IsBackAdorner()) a->DrawAdornment(bounds, engineBounds, matrix);
  texture->Draw(matrix);
  for (IOpenGLAdorner* a : mAdorners)
    if (a->IsFrontAdorner()) a->DrawAdornment(bounds, engineBounds, matrix);
}

// Converts and draws the tiles from the cached count up to and including index. Tiles cached
// earlier are not drawn here; that is the work of DrawCachedTiles.
TOGLError COpenGLImage::DrawTile(SInt32 index, const CMatrix& matrix) {
  TOGLError result = kOGL_NoError;
  if (!mPixelEngine) return result;
  glEnable(mTarget);
  try {
    // Bounds that changed since SetPixelEngine make the chosen layout and the cached texels
    // outdated, so the engine is set afresh before the cached count is read.
    if (mPixelEngine->bounds() != mEngineBounds) {
      const CPixelEngine* engine = mPixelEngine;
      mPixelEngine = nullptr;
      SetPixelEngine(engine);
    }
    const SInt32 W = tolong(mPixelEngine->bounds().Width()), H = tolong(mPixelEngine->bounds().Height());
    const bool keep = mClientStorage != 0;
    // The engine lays its tiles out when asked for their count; no index
    // beyond it is asked for.
    const SInt32 last = std::min(index, CPixelEngine::GetTileCount(mPixelEngine) - 1);
    for (SInt32 i = CachedTileCount(); i <= last; ++i) {
      std::unique_ptr<CTile> tile = CPixelEngine::GetTile(mPixelEngine, i);
      if (!tile) {
        LOGPROC("Could not get the tile");
        break;
      }
      ITexture* texture = nullptr;
      if (mSubImaging && mTextures.empty()) {
        // Init writes this tile at the top left of the new buffer, so tile 0 has to be the one at
        // the engine's origin; later tiles are placed by their bounds.
        result = CreateTextureForSubImaging(mTarget, mWrap, tile.get(), mPixelEngine, mTextureRange, keep,
                                            mRectangleTextures, std::max(W, mSubImageWidth),
                                            std::max(H, mSubImageHeight), mVideoMemory, &texture);
        if (result == kOGL_NoError && texture) {
          mTextures.push_back(texture);
          DrawTex(texture, mPixelEngine->bounds(), matrix);
        } else {
          LogOGLError("COpenGLImage::DrawTile", result);
        }
      } else if (mSubImaging) {
        ITexture* first = mTextures.front();
        result = first ? first->AddSubTile(tile.get(), mPixelEngine, mVideoMemory) : kOGL_UnexpectedNilObject;
        if (result == kOGL_NoError) {
          // The null entry keeps the cached count in step with the tile index. The whole shared
          // texture is then drawn again, adorners included, for each tile that joins it.
          mTextures.push_back(nullptr);
          DrawTex(first, mPixelEngine->bounds(), matrix);
        } else {
          LogOGLError("COpenGLImage::DrawTile", result);
        }
      } else {
        // Computed in double because the product of two 32-bit sizes can overflow. An oversized
        // tile only causes a warning; its texture is attempted all the same.
        const double area = double(tile->width()) * double(tile->height());
        const double limitArea = double(mSingleTextureLimit) * double(mSingleTextureLimit);
        if (limitArea <= area)
          LOGPROC("warning:Texture should be subtiled. tileArea[%f] >= maxSingleTextureArea[%f]. D = %g.", area,
                  limitArea, area - limitArea);
        result = CreateTexture(mTarget, mWrap, tile.get(), mPixelEngine, mTextureRange, keep, mRectangleTextures,
                               mVideoMemory, &texture);
        if (result == kOGL_NoError && texture) {
          mTextures.push_back(texture);
          DrawTex(texture, mPixelEngine->bounds(), matrix);
        } else {
          LOGPROC("CreateTexture failed!");
          LogOGLError("COpenGLImage::DrawTile", result);
        }
      }
    }
  } catch (const std::exception& e) {
    LogRoutineFailure("COpenGLImage::DrawTile", e.what());
  }
  // Stands after the try block so that the target is also disabled when a standard exception was
  // caught.
  glDisable(mTarget);
  return result;
}

void COpenGLImage::DrawCachedTiles(const CMatrix& matrix) {
  if (!mPixelEngine) {
    LOGPROC("Called when mPixelEngine == nil");
    return;
  }
  glEnable(mTarget);
  const CRect bounds = mPixelEngine->bounds();
  // With a single shared texture only the first entry draws, and it shows every tile written into
  // it so far.
  for (ITexture* t : mTextures) DrawTex(t, bounds, matrix);
  glDisable(mTarget);
}

}  // namespace display
