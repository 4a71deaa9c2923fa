// The OpenGL path's result codes and the parts of the OpenGL environment
// that read what the implementation says of itself: error mapping, the
// version code, the extension names as capability bits and their hash keys.
#pragma once

#include <bitset>
#include <string>

#include "foundation/TUnknown.h"
#include "toolbox/AGL.h"
#include "toolbox/MacTypes.h"

struct OpaqueWindowPtr;

namespace display {

enum TOGLError : SInt32 {
  kOGL_NoError = 0,
  kOGL_InvalidValue = 1,
  kOGL_StackOverflow = 2,
  kOGL_NilParamError = 3,
  kOGL_InvalidWindow = 4,
  kOGL_StackUnderflow = 5,
  kOGL_OGLOutOfMemory = 6,
  kOGL_InvalidPointer = 7,
  kOGL_UndefinedError = 8,
  kOGL_InvalidContext = 9,
  kOGL_InvalidDrawable = 10,
  kOGL_InvalidEnumerant = 11,
  kOGL_InvalidOperation = 12,
  kOGL_AGLViewPortFailed = 13,
  kOGL_InvalidCodeModule = 14,
  kOGL_InvalidPixelFormat = 15,
  kOGL_InvalidRendererInfo = 16,
  kOGL_UnexpectedNilObject = 17,
  kOGL_InvalidContextState = 18,
  kOGL_InvalidShareContext = 19,
  kOGL_InvalidGraphicsDevice = 20,
  kOGL_MemoryAllocationFailure = 21,
  kOGL_InvalidRendererProperty = 22,
  kOGL_InvalidNumericalValue = 23,
  kOGL_CouldNotAddChildToModel = 24,
  kOGL_InvalidOffscreenDrawable = 25,
  kOGL_InvalidFullscreenDrawable = 26,
  kOGL_CouldNotSetCurrentContext = 27,
  kOGL_InvalidPixelFormatAttribute = 28,
  kOGL_MaximumLightsAlreadyReached = 29,
  kOGL_CouldNotGetEnvironmentString = 30,
  kOGL_InsufficientMemoryToCreateImageBuffer = 31,
};

// The enumerator's name, or "unenumerated error".
void TOGLErrorToString(TOGLError error, std::string& text);

// OpenGL and AGL error codes as TOGLError (anything unknown: 8).
TOGLError MapGLError(UInt32 glError);
TOGLError MapAGLError(UInt32 aglError);
// glGetError and aglGetError mapped.
TOGLError GetGLError();
TOGLError RecordError();

// The hash key of an extension name.
double hashie(const char* name);

// The leading digits and dots of a GL_VERSION string.
std::string ShortVersion(const char* glVersion);
// 1000 + 10 x minor for versions 1.0 to 1.5, 1060 for anything later or
// unreadable; read as numbers, so that "2.1.0" is not taken for 1.0.
SInt32 VersionCode(const std::string& shortVersion);

// Capability bits from an extension string and the version code: bit 2
// for versions after 1.1, bit 3 when "GL_SGIS_texture_edge_clamp" occurs,
// and the bit of every known name (the last name too, with no separator
// after it).
typedef std::bitset<128> OGLCapabilities;
OGLCapabilities ParseExtensionStrings(const char* extensions, SInt32 versionCode);
// The bit of a known extension name, or -1.
SInt32 ExtensionBit(const char* name);


// ---------------------------------------------------------------------------
// The environment a drawer draws through: the one AGL context of the module,
// bound to the drawer's window, and what the renderer and the OpenGL
// implementation can do.

class IOpenGLEnvironment : public IUnknown {
public:
  virtual TOGLError Initialize() = 0;
  virtual OpaqueWindowPtr* GetWindow() const = 0;
  virtual TOGLError SetWindow(OpaqueWindowPtr* window) = 0;
  // Every capability bit (see ExtensionBit; bit 0: an accelerated renderer).
  virtual OGLCapabilities Capabilities() const = 0;
  virtual TOGLError SwapBuffers() = 0;
  virtual TOGLError Activate() = 0;
  virtual SInt32 GetEdgeClampParameter() const = 0;
  virtual SInt32 GetMaximumTextureDimension() const = 0;
  virtual TOGLError SetViewPortRect(SInt32 x, SInt32 y, SInt32 width, SInt32 height) = 0;
  virtual SInt32 HardwareVideoMemory() const = 0;
  virtual SInt32 HardwareRendererAuxBufferCount() const = 0;
  virtual SInt32 SoftwareRendererAuxBufferCount() const = 0;
  virtual TOGLError SetSyncWithVBL(bool on) = 0;
  virtual bool GetSyncWithVBL() const = 0;
  virtual SInt32 GetSwapInterval() const = 0;

  bool Has(SInt32 bit) const { return Capabilities().test(size_t(bit)); }
  bool CanAccelerate() const { return Has(0); }
  bool HasApplePackedPixels() const { return Has(1); }
  bool HasAppleClientStorage() const { return Has(4); }
  bool HasVertexArrays() const { return Has(5); }
  bool HasPolygonOffsets() const { return Has(6); }
  bool HasBlendLogic() const { return Has(7); }
  bool HasTextureRectangleExtension() const { return Has(8); }
  bool HasTextureExtensions() const { return Has(9); }
  bool HasTextureCopying() const { return Has(10); }
  bool HasSubTextures() const { return Has(11); }
  bool HasTextureObjects() const { return Has(12); }
  bool Has3DTextures() const { return Has(13); }
  bool HasBGRA() const { return Has(14); }
  bool HasPackedPixels() const { return Has(15); }
  bool HasNormalRescaling() const { return Has(16); }
  bool HasSeparateSpecularColor() const { return Has(17); }
  bool HasSGISTextureEdgeClamp() const { return Has(18); }
  bool HasLOD() const { return Has(19); }
  bool HasDrawRangeElements() const { return Has(20); }
  bool HasSGIColorTable() const { return Has(21); }
  bool HasEXTColorTable() const { return Has(22); }
  bool HasConvolution() const { return Has(23); }
  bool HasConvolutionBorderModes() const { return Has(24); }
  bool HasSGIColorMatrix() const { return Has(25); }
  bool HasHistogram() const { return Has(26); }
  bool HasBlendColor() const { return Has(27); }
  bool HasBlendMinMax() const { return Has(28); }
  bool HasBlendSubtract() const { return Has(29); }
  bool HasTextureCompression() const { return Has(30); }
  bool HasTextureCubeMap() const { return Has(31); }
  bool HasMultiSamplng() const { return Has(32); }
  bool HasMultiTexturing() const { return Has(33); }
  bool HasTextureEnvAdd() const { return Has(34); }
  bool HasTextureEnvCombine() const { return Has(35); }
  bool HasTextureEnvDot3() const { return Has(36); }
  bool HasTextureBorderClamp() const { return Has(37); }
  bool HasTransposeMatrix() const { return Has(38); }
  bool HasARBVertexProgram() const { return Has(39); }
  bool HasARBVertexBlendProgram() const { return Has(40); }
  bool HasAppleFenceProgram() const { return Has(41); }
  bool HasClipVolumeProgram() const { return Has(42); }
  bool HasBGRAProgram() const { return Has(43); }
  bool HasABGRProgram() const { return Has(44); }
  bool HasARBWindowPos() const { return Has(45); }
  bool HasRescaleNormal() const { return Has(46); }
  bool HasARBImaging() const { return Has(47); }
  bool HasFogCoordinates() const { return Has(48); }
  bool HasMultiDrawArrays() const { return Has(49); }
  bool HasAppleElementArray() const { return Has(50); }
  bool HasApplePackedPixelsArray() const { return Has(51); }
  bool HasNVFogDistance() const { return Has(52); }
  bool HasAPPLE_ycbcr_422() const { return Has(53); }
  bool HasNV_blend_square() const { return Has(54); }
  bool HasTransformHint() const { return Has(55); }
  bool HasStencilWrap() const { return Has(56); }
  bool HasAppleSpecularVectorWrap() const { return Has(57); }
  bool HasAppleVertexArrayObjWrap() const { return Has(58); }
  bool HasNV_texgen_reflection() const { return Has(59); }
  bool HasIBM_rasterpos_clip() const { return Has(60); }
  bool HasSecondary_color() const { return Has(61); }
  bool HasTexture_env_add() const { return Has(62); }
  bool HasAPPLE_texture_range() const { return Has(63); }
  bool Haspaletted_texture() const { return Has(64); }
  bool HasSGIS_generate_mipmap() const { return Has(65); }
  bool HasAppleFlushRenderer() const { return Has(79); }
  bool HasApplePBuffer() const { return Has(80); }
  bool HasAppleFloatPixels() const { return Has(81); }
  bool HasARBDepthTexture() const { return Has(82); }
  bool HasARBFragmentProgram() const { return Has(83); }
  bool HasARBShadow() const { return Has(84); }
  bool HasARBShadowAmbient() const { return Has(85); }
  bool HasARBTextureBorderClamp() const { return Has(86); }
  bool HasARBTextureEnvCrossbar() const { return Has(87); }
  bool HasATIBlendEquationSeparate() const { return Has(88); }
  bool HasATIBlendWeightedMinMax() const { return Has(89); }
  bool HasATITextFragmentShader() const { return Has(90); }
  bool HasATITextureMirrorOnce() const { return Has(91); }
  bool HasATISeparateStencil() const { return Has(92); }
  bool HasEXTBlendFuncSeparate() const { return Has(93); }

protected:
  ~IOpenGLEnvironment() = default;
};

class MOpenGLEnvironment : public TUnknown<IOpenGLEnvironment> {
public:
  MOpenGLEnvironment() = default;
  ~MOpenGLEnvironment() override;
  MOpenGLEnvironment(const MOpenGLEnvironment&) = delete;
  MOpenGLEnvironment& operator=(const MOpenGLEnvironment&) = delete;

  TOGLError Initialize() override;
  OpaqueWindowPtr* GetWindow() const override { return mWindow; }
  TOGLError SetWindow(OpaqueWindowPtr* window) override;
  OGLCapabilities Capabilities() const override { return mCapabilities; }
  TOGLError SwapBuffers() override;
  TOGLError Activate() override;
  SInt32 GetEdgeClampParameter() const override { return mEdgeClamp; }
  SInt32 GetMaximumTextureDimension() const override;
  TOGLError SetViewPortRect(SInt32 x, SInt32 y, SInt32 width, SInt32 height) override;
  SInt32 HardwareVideoMemory() const override { return mVideoMemory; }
  SInt32 HardwareRendererAuxBufferCount() const override { return mHardwareAux; }
  SInt32 SoftwareRendererAuxBufferCount() const override { return mSoftwareAux; }
  TOGLError SetSyncWithVBL(bool on) override;
  bool GetSyncWithVBL() const override { return mSyncWithVBL != 0; }
  SInt32 GetSwapInterval() const override;

  SInt32 GetMaximumTextureSize() const { return mMaxTextureSize; }
  SInt32 GetMaximumRectangleTextureSize() const { return mMaxRectangleTextureSize; }

  // Reads the version, the texture limits and the extensions of the
  // shared context.
  TOGLError ExamineOGLExtensions();
  // The leading digits and dots of the context's GL_VERSION.
  TOGLError GetShortVersionString(std::string& version) const;

  // The renderers of every graphics device: video memory (bytes) and the
  // auxiliary buffer counts of the accelerated renderer and of a software
  // one; the last renderer of a kind wins.
  static TOGLError ExamineHardwareEnvironment(SInt32& videoMemory, SInt32& hardwareAux, SInt32& softwareAux,
                                              bool& accelerated);
  // Creates the shared context (nothing when it exists), its pixel format
  // chosen by the video memory in MB.
  static TOGLError StartUp(SInt32 videoMemoryMB);
  static TOGLError ShutDown();
  static bool Running() { return gAGLContext != nullptr; }
  static AGLContext Context() { return gAGLContext; }

private:
  void UpdateClampParameter();

  static AGLContext gAGLContext;

  OpaqueWindowPtr* mWindow = nullptr;
  SInt32 mSyncWithVBL = 1;
  SInt32 mEdgeClamp = GL_CLAMP;
  SInt32 mVideoMemory = 0;
  SInt32 mHardwareAux = 0;
  SInt32 mSoftwareAux = 0;
  SInt32 mMaxTextureSize = 0;
  SInt32 mMaxRectangleTextureSize = 0;
  OGLCapabilities mCapabilities;
};

// Creates the shared context from a survey of the renderers, at start-up.
// Its answer means nothing to its caller.
TOGLError StartUpOGL();
TOGLError ShutDownOGL();
bool OpenGLRunning();
// A new environment (the caller's reference), or null and the error.
TOGLError CreateOGLEnvironment(IOpenGLEnvironment** out);

// Loggers of the OpenGL path: they write nothing.
void LogOGLError(const char* where, TOGLError error);
void LogRoutineFailure(const char* where, const char* what);
void LogRoutineFailure(const char* where, const char* what, TOGLError error);
TOGLError LogOGLBlindError(const char* where);

}  // namespace display
