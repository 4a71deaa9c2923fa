// A pixel engine's tiles as OpenGL textures: one texture per tile, or one
// texture for the whole engine that receives every tile as a sub-image
// when the engine fits into the largest texture the image allows itself.
// The shared AGL context (OGLEnvironment.h) must be current.
#pragma once

#include <vector>

#include "display/OGLEnvironment.h"
#include "foundation/CMatrix.h"
#include "foundation/CRect.h"
#include "foundation/TUnknown.h"
#include "toolbox/OpenGL.h"

class CPixelEngine;
class CTile;

namespace display {

// Drawn with every texture of an image: back adorners before it, front
// adorners after it.
class IOpenGLAdorner : public IUnknown {
public:
  virtual bool IsBackAdorner() const = 0;
  virtual bool IsFrontAdorner() const = 0;
  virtual void DrawAdornment(const CRect& textureBounds, const CRect& imageBounds, const CMatrix& matrix) = 0;

protected:
  ~IOpenGLAdorner() = default;
};

// The buffer shared by every tile texture of an image, when the renderer
// takes texture ranges.
struct textureRangeInfo {
  SInt32 rowBytes = 0;
  SInt32 basebufferSize = 0;
  unsigned char* baseBuffer = nullptr;
};

class ITexture : public IUnknown {
public:
  virtual void GetBounds(CRect& r) const = 0;
  virtual GLuint GetTextureTag() const = 0;
  virtual TOGLError Draw(const CMatrix& matrix) const = 0;
  virtual TOGLError AddSubTile(const CTile* tile, const CPixelEngine* engine, SInt32 videoMemory) = 0;

protected:
  ~ITexture() = default;
};

class OGLTexture : public TUnknown<ITexture> {
public:
  OGLTexture(GLenum target, GLint wrap, bool rectangle, bool linear);
  ~OGLTexture() override;
  OGLTexture(const OGLTexture&) = delete;
  OGLTexture& operator=(const OGLTexture&) = delete;

  // Converts the tile into texels and uploads them.  With width and height
  // both given the texture covers (0, 0)-(width, height) and starts white.
  TOGLError Init(const CTile* tile, const CPixelEngine* engine, const textureRangeInfo& range,
                 bool keepClientBuffer, SInt32 videoMemory, SInt32 width, SInt32 height);

  void GetBounds(CRect& r) const override { r = mBounds; }
  GLuint GetTextureTag() const override { return mName; }
  TOGLError Draw(const CMatrix& matrix) const override;
  // Copies the tile into the texture at its place in the engine.
  TOGLError AddSubTile(const CTile* tile, const CPixelEngine* engine, SInt32 videoMemory) override;

  // Test access.
  SInt32 TextureWidth() const { return mTextureWidth; }
  SInt32 TextureHeight() const { return mTextureHeight; }
  float SExtent() const { return mSExtent; }
  float TExtent() const { return mTExtent; }
  SInt32 BufferRowBytes() const { return mBufferRowBytes; }
  const unsigned char* ClientBuffer() const { return mClientSideAGPBuffer; }
  float Priority() const { return mPriority; }

  // Raises a positive value to the next multiple of 32.
  void SetBufferRowBytes(SInt32 rowBytes);

private:
  void DeleteClientSideAGPBuffer();
  // Converts the tile into `dst` (row stride: the buffer row bytes).
  void Fill(const CTile* tile, const CPixelEngine* engine, unsigned char* dst, bool sixteen) const;
  GLenum PixelType(const CPixelEngine* engine, bool sixteen) const;

  static constexpr GLuint kNoName = 0x4E4F4E45;  // 'NONE'

  CRect mBounds;
  GLuint mName = kNoName;
  SInt32 mBufferRowBytes = 0;
  float mPriority = 0;
  float mSExtent = 0;
  float mTExtent = 0;
  GLint mWrap;
  unsigned char* mClientSideAGPBuffer = nullptr;
  SInt32 mClientBufferSize = 0;
  GLenum mTarget;
  bool mLinear;
  bool mRectangle;
  SInt32 mTextureWidth = 0;
  SInt32 mTextureHeight = 0;
};

TOGLError CreateTexture(GLenum target, GLint wrap, const CTile* tile, const CPixelEngine* engine,
                        const textureRangeInfo& range, bool clientStorage, bool rectangle, SInt32 videoMemory,
                        ITexture** out);
TOGLError CreateTextureForSubImaging(GLenum target, GLint wrap, const CTile* tile, const CPixelEngine* engine,
                                     const textureRangeInfo& range, bool clientStorage, bool rectangle,
                                     SInt32 width, SInt32 height, SInt32 videoMemory, ITexture** out);

class IOpenGLImage : public IUnknown {
public:
  virtual TOGLError SetDirty() = 0;
  virtual double GetScale() const = 0;
  virtual void SetScale(double scale) = 0;
  virtual SInt32 CachedTileCount() const = 0;
  virtual void DrawCachedTiles(const CMatrix& matrix) = 0;
  virtual TOGLError DrawTile(SInt32 index, const CMatrix& matrix) = 0;
  virtual bool GetAntialiasingState() const = 0;
  virtual void SetAntialiasingState(bool on) = 0;
  virtual const CPixelEngine* GetPixelEngine() const = 0;
  virtual TOGLError SetPixelEngine(const CPixelEngine* engine) = 0;
  virtual void GetBounds(CRect& r) const = 0;
  virtual SInt32 CountAdorners() const = 0;
  virtual void AddAdorner(IOpenGLAdorner* adorner) = 0;

protected:
  ~IOpenGLImage() = default;
};

class COpenGLImage : public TUnknown<IOpenGLImage> {
public:
  COpenGLImage() = default;
  ~COpenGLImage() override;
  COpenGLImage(const COpenGLImage&) = delete;
  COpenGLImage& operator=(const COpenGLImage&) = delete;

  void Init(const IOpenGLEnvironment* environment);

  TOGLError SetDirty() override;
  double GetScale() const override { return mScale; }
  void SetScale(double scale) override {
    if (scale != mScale) mScale = scale;
  }
  SInt32 CachedTileCount() const override { return SInt32(mTextures.size()); }
  void DrawCachedTiles(const CMatrix& matrix) override;
  TOGLError DrawTile(SInt32 index, const CMatrix& matrix) override;
  bool GetAntialiasingState() const override { return mAntialiasing; }
  void SetAntialiasingState(bool on) override { mAntialiasing = on; }
  const CPixelEngine* GetPixelEngine() const override { return mPixelEngine; }
  TOGLError SetPixelEngine(const CPixelEngine* engine) override;
  void GetBounds(CRect& r) const override;
  SInt32 CountAdorners() const override { return SInt32(mAdorners.size()); }
  void AddAdorner(IOpenGLAdorner* adorner) override;

  // Test access.
  bool SubImaging() const { return mSubImaging; }
  SInt32 SubImageWidth() const { return mSubImageWidth; }
  SInt32 SubImageHeight() const { return mSubImageHeight; }
  SInt32 SingleTextureLimit() const { return mSingleTextureLimit; }
  SInt32 VideoMemory() const { return mVideoMemory; }
  GLenum Target() const { return mTarget; }
  const std::vector<ITexture*>& Textures() const { return mTextures; }
  const textureRangeInfo& TextureRange() const { return mTextureRange; }

private:
  void ClearTextures();
  void FreeRange();
  void DrawTex(const ITexture* texture, const CRect& engineBounds, const CMatrix& matrix);

  const CPixelEngine* mPixelEngine = nullptr;
  CRect mEngineBounds;
  GLenum mTarget = GL_TEXTURE_2D;
  SInt32 mClientStorage = 1;
  GLint mWrap = GL_CLAMP;
  double mScale = 1.0;
  SInt32 mVideoMemory = 0;
  SInt32 mSingleTextureLimit = 0;
  bool mAntialiasing = false;
  bool mSubImaging = false;
  bool mTextureRangeAvailable = false;
  bool mRectangleTextures = false;
  SInt32 mSubImageWidth = 0;
  SInt32 mSubImageHeight = 0;
  std::vector<IOpenGLAdorner*> mAdorners;
  std::vector<ITexture*> mTextures;
  textureRangeInfo mTextureRange;
};

// A new image for the environment (the caller's reference).
COpenGLImage* CreateOpenGLImage(const IOpenGLEnvironment* environment);

}  // namespace display
