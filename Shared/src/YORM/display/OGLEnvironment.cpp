/*
 * Translates OpenGL and AGL errors into one set of codes, reads the implementation's abilities
 * from its version and extension strings, and manages the single AGL context that environments
 * share. Initialize surveys the renderers, creates the context if there is none, with a pixel
 * format chosen by video memory, and then queries limits and capability bits from it. SetWindow
 * attaches that context to a window's port, so the drawable belongs to whichever environment bound
 * a window last. The context outlives the environments; after ShutDown the next SetWindow tries to
 * make a new one.
 */
#include "display/OGLEnvironment.h"

#include <cstring>
#include <map>

#include "foundation/Utilities.h"
#include "toolbox/AGL.h"
#include "toolbox/OpenGL.h"

namespace display {

namespace {

// Indexed by the TOGLError value, so the order must follow the enum; a name out of place makes
// later codes print wrongly.
const char* const kErrorNames[] = {
    "kOGL_NoError", "kOGL_InvalidValue", "kOGL_StackOverflow", "kOGL_NilParamError", "kOGL_InvalidWindow",
    "kOGL_StackUnderflow", "kOGL_OGLOutOfMemory", "kOGL_InvalidPointer", "kOGL_UndefinedError",
    "kOGL_InvalidContext", "kOGL_InvalidDrawable", "kOGL_InvalidEnumerant", "kOGL_InvalidOperation",
    "kOGL_AGLViewPortFailed", "kOGL_InvalidCodeModule", "kOGL_InvalidPixelFormat", "kOGL_InvalidRendererInfo",
    "kOGL_UnexpectedNilObject", "kOGL_InvalidContextState", "kOGL_InvalidShareContext",
    "kOGL_InvalidGraphicsDevice", "kOGL_MemoryAllocationFailure", "kOGL_InvalidRendererProperty",
    "kOGL_InvalidNumericalValue", "kOGL_CouldNotAddChildToModel", "kOGL_InvalidOffscreenDrawable",
    "kOGL_InvalidFullscreenDrawable", "kOGL_CouldNotSetCurrentContext", "kOGL_InvalidPixelFormatAttribute",
    "kOGL_MaximumLightsAlreadyReached", "kOGL_CouldNotGetEnvironmentString",
    "kOGL_InsufficientMemoryToCreateImageBuffer"};

struct Capability {
  const char* name;
  // A position in OGLCapabilities, so it must stay below 128; bitset::set throws for a larger one.
  SInt32 bit;
};

// The known extension names and their capability bits.
const Capability kCapabilities[] = {
    {"GL_APPLE_packed_pixel", 1},
    {"GL_SGIS_texture_edge_clamp", 3},
    {"GL_APPLE_client_storage", 4},
    {"GL_EXT_vertex_array", 5},
    {"GL_EXT_polygon_offset", 6},
    {"GL_EXT_blend_logic_op", 7},
    {"GL_EXT_texture_rectangle", 8},
    {"GL_EXT_texture", 9},
    {"GL_EXT_copy_texture", 10},
    {"GL_EXT_subtexture", 11},
    {"GL_EXT_separate_specular_color", 17},
    {"GL_SGIS_texture_lod", 19},
    {"GL_EXT_draw_range_elements", 20},
    {"GL_SGI_color_table", 21},
    {"GL_EXT_color_subtable", 22},
    {"GL_EXT_convolution", 23},
    {"GL_HP_convolution_border_modes", 24},
    {"GL_SGI_color_matrix", 25},
    {"GL_EXT_histogram", 26},
    {"GL_EXT_blend_color", 27},
    {"GL_EXT_blend_minmax", 28},
    {"GL_EXT_blend_subtract", 29},
    {"GL_ARB_texture_compression", 30},
    {"GL_ARB_texture_cube_map", 31},
    {"GL_ARB_multisample", 32},
    {"GL_ARB_multitexture", 33},
    {"GL_ARB_texture_env_add", 34},
    {"GL_ARB_texture_env_combine", 35},
    {"GL_ARB_texture_env_dot3", 36},
    {"GL_ARB_transpose_matrix", 38},
    {"GL_ARB_vertex_program", 39},
    {"GL_ARB_vertex_blend", 40},
    {"GL_APPLE_fence", 41},
    {"GL_EXT_clip_volume_hint", 42},
    {"GL_EXT_bgra", 43},
    {"GL_EXT_abgr", 44},
    {"GL_ARB_window_pos", 45},
    {"GL_EXT_rescale_normal", 46},
    {"GL_ARB_imaging", 47},
    {"GL_EXT_fog_coord", 48},
    {"GL_EXT_multi_draw_arrays", 49},
    {"GL_APPLE_element_array", 50},
    {"GL_APPLE_packed_pixels", 51},
    {"GL_NV_fog_distance", 52},
    {"GL_APPLE_ycbcr_422", 53},
    {"GL_NV_blend_square", 54},
    {"GL_APPLE_transform_hint", 55},
    {"GL_EXT_stencil_wrap", 56},
    {"GL_APPLE_specular_vector", 57},
    {"GL_APPLE_vertex_array_object", 58},
    {"GL_NV_texgen_reflection", 59},
    {"GL_IBM_rasterpos_clip", 60},
    {"GL_EXT_secondary_color", 61},
    {"GL_EXT_texture_env_add", 62},
    {"GL_APPLE_texture_range", 63},
    {"GL_EXT_paletted_texture", 64},
    {"GL_SGIS_generate_mipmap", 65},
    {"GL_ARB_point_parameters", 66},
    {"GL_EXT_texture_lod_bias", 67},
    {"GL_NV_register_combiners", 68},
    {"GL_NV_light_max_exponent", 69},
    {"GL_APPLE_vertex_array_range", 70},
    {"GL_ATI_texture_env_combine3", 71},
    {"GL_APPLE_vertex_program_evaluators", 72},
    {"GL_EXT_compiled_vertex_array", 73},
    {"GL_NV_multisample_filter_hint", 74},
    {"GL_EXT_shared_texture_palette", 75},
    {"GL_ARB_texture_mirrored_repeat", 76},
    {"GL_EXT_texture_compression_s3tc", 77},
    {"GL_EXT_texture_filter_anisotropic", 78},
    {"GL_APPLE_flush_render", 79},
    {"GL_APPLE_pixel_buffer", 80},
    {"GL_APPLE_float_pixels", 81},
    {"GL_ARB_depth_texture", 82},
    {"GL_ARB_fragment_program", 83},
    {"GL_ARB_shadow", 84},
    {"GL_ARB_shadow_ambient", 85},
    {"GL_ARB_texture_border_clamp", 86},
    {"GL_ARB_texture_env_crossbar", 87},
    {"GL_ATI_blend_equation_separate", 88},
    {"GL_ATI_blend_weighted_minmax", 89},
    {"GL_ATI_text_fragment_shader", 90},
    {"GL_ATI_texture_mirror_once", 91},
    {"GL_ATI_separate_stencil", 92},
    {"GL_EXT_blend_func_separate", 93},
    {"GL_ARB_shader_objects", 94},
    {"GL_ARB_vertex_shader", 95},
    {"GL_ARB_fragment_shader", 96},
    {"GL_ARB_point_sprite", 97},
    {"GL_ARB_vertex_buffer_object", 98},
    {"GL_EXT_blend_equation_separate", 99},
    {"GL_ARB_occlusion_query", 100},
    {"GL_EXT_texture_mirror_clamp", 101},
    {"GL_EXT_shadow_funcs", 102},
    {"GL_NV_register_combiners2", 103},
    {"GL_NV_texture_shader", 104},
    {"GL_NV_texture_shader2", 105},
    {"GL_NV_depth_clamp", 106},
    {"GL_EXT_stencil_two_side", 107},
    {"GL_NV_point_sprite", 108},
    {"GL_NV_texture_shader3", 109},
    {"GL_ATI_array_rev_comps_in_4_bytes", 110}
};

}  // namespace

void TOGLErrorToString(TOGLError error, std::string& text) {
  const SInt32 n = SInt32(sizeof kErrorNames / sizeof kErrorNames[0]);
  text = (error >= 0 && error < n) ? kErrorNames[error] : "unenumerated error";
}

TOGLError MapGLError(UInt32 e) {
  // The cases are the standard glGetError values; 0x502, for instance, becomes
  // kOGL_InvalidOperation.
  switch (e) {
    case 0: return kOGL_NoError;
    case 0x500: return kOGL_InvalidEnumerant;
    case 0x501: return kOGL_InvalidValue;
    case 0x502: return kOGL_InvalidOperation;
    case 0x503: return kOGL_StackOverflow;
    case 0x504: return kOGL_StackUnderflow;
    case 0x505: return kOGL_OGLOutOfMemory;
    default: return kOGL_UndefinedError;
  }
}

TOGLError MapAGLError(UInt32 e) {
  static const TOGLError kMap[] = {
      kOGL_InvalidPixelFormatAttribute, kOGL_InvalidRendererProperty, kOGL_InvalidPixelFormat,
      kOGL_InvalidRendererInfo,         kOGL_InvalidContext,          kOGL_InvalidDrawable,
      kOGL_InvalidGraphicsDevice,       kOGL_InvalidContextState,     kOGL_InvalidNumericalValue,
      kOGL_InvalidShareContext,         kOGL_InvalidEnumerant,        kOGL_InvalidOffscreenDrawable,
      kOGL_InvalidFullscreenDrawable,   kOGL_InvalidWindow,           kOGL_InvalidPointer,
      kOGL_InvalidCodeModule,           kOGL_MemoryAllocationFailure};
  if (e == 0) return kOGL_NoError;
  // AGL numbers its errors consecutively from 10000, so the position in the table is the code less
  // 10000: 10004 gives entry 4, kOGL_InvalidContext. The order and the 17 entries must match this
  // range.
  if (e >= 10000 && e <= 10016) return kMap[e - 10000];
  return kOGL_UndefinedError;
}

TOGLError GetGLError() { return MapGLError(UInt32(glGetError())); }

// Reading the AGL error also clears it, so this must directly follow the call it is asked about.
TOGLError RecordError() { return MapAGLError(UInt32(aglGetError())); }

// Skips the first three characters, GL_ in the known names, then alternately multiplies by 32 and
// adds, or divides. For GL_AB, A counts 1 and B counts 2: 1, then 1 / 2 = 0.5, and the result is
// 0.5 * 32 + 6 = 22. Null gives 0.
double hashie(const char* name) {
  if (!name) return 0;
  const size_t length = std::strlen(name);
  double h = 0;
  size_t k = 1;
  for (size_t i = 3; i < length; ++i, ++k) {
    // The remainder makes a letter the same in either case, and also the digit 1 the same as Q
    // (17), so different names can share a key.
    const double v = double(static_cast<unsigned char>(name[i]) % 32);
    if (k & 1) {
      h = h * 32 + v;
    } else {
      // A character whose code is a multiple of 32 would divide by zero:
      // it counts as 32 instead.
      h = h / (v == 0 ? 32 : v);
    }
  }
  return h * 32 + double(length + 1);
}

std::string ShortVersion(const char* glVersion) {
  std::string s;
  // Null gives an empty string, which VersionCode then answers with 1060.
  if (!glVersion) {
    LOGPROC("glGetString returned nil");
    return s;
  }
  for (const char* p = glVersion; *p && ((*p >= '0' && *p <= '9') || *p == '.'); ++p) s += *p;
  return s;
}

// 1.4.2 gives 1000 + 10 * 4 = 1040; the third number is not read. 1.12 gives 1060, because its
// minor number is above 5.
SInt32 VersionCode(const std::string& shortVersion) {
  // Major and minor numbers, each read up to a few digits.
  SInt32 numbers[2] = {-1, -1};
  size_t i = 0;
  for (SInt32 part = 0; part < 2; ++part) {
    SInt32 value = -1;
    while (i < shortVersion.size() && shortVersion[i] >= '0' && shortVersion[i] <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (shortVersion[i] - '0');
      // Stopping past 100000 keeps a long run of digits from overflowing SInt32; such a value ends
      // as 1060.
      if (value > 100000) break;
      ++i;
    }
    numbers[part] = value;
    if (i >= shortVersion.size() || shortVersion[i] != '.') break;
    ++i;
  }
  if (numbers[0] == 1 && numbers[1] >= 0 && numbers[1] <= 5) return 1000 + 10 * numbers[1];
  // A bare 1, or a 1 and a dot with no digits after it, counts as 1.0.
  if (numbers[0] == 1 && numbers[1] < 0) return 1000;
  return 1060;
}

// Compares the whole name, with case, unlike the hash key, which is why ParseExtensionStrings uses
// it to confirm a match.
SInt32 ExtensionBit(const char* name) {
  for (const Capability& c : kCapabilities) {
    if (std::strcmp(c.name, name) == 0) return c.bit;
  }
  return -1;
}

OGLCapabilities ParseExtensionStrings(const char* extensions, SInt32 versionCode) {
  OGLCapabilities bits;
  // True from 1020, version 1.2, where edge clamping became part of OpenGL itself;
  // UpdateClampParameter relies on this bit.
  if (versionCode > 1019) bits.set(2);
  if (!extensions) return bits;
  if (std::strstr(extensions, "GL_SGIS_texture_edge_clamp")) bits.set(3);
  std::map<double, SInt32> table;
  for (const Capability& c : kCapabilities) {
    // emplace keeps the first entry of a key, so a later name that clashes is logged here and not
    // recognized below.
    if (!table.emplace(hashie(c.name), c.bit).second) LOGPROC("hash clash![%s].", c.name);
  }
  std::string name;
  auto lookUp = [&] {
    if (name.empty()) return;
    const auto it = table.find(hashie(name.c_str()));
    // The key is checked against the name itself, so that two names of one
    // key cannot set each other's bit.
    if (it != table.end() && ExtensionBit(name.c_str()) == it->second) {
      bits.set(size_t(it->second));
    } else {
      LOGPROC("%s not found in hash table", name.c_str());
    }
    name.clear();
  };
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(extensions); *p; ++p) {
    // Spaces, control characters and bytes above 127 end a name.
    if (*p >= 33 && *p <= 127) {
      // A name that would pass 255 characters ends the scan with the bits found so far; that name
      // and the rest are not looked up.
      if (name.size() >= 255) return bits;
      name += char(*p);
    } else {
      lookUp();
    }
  }
  lookUp();  // the last name, with no separator after it
  return bits;
}

}  // namespace display

// ---------------------------------------------------------------------------
// The environment.

#include "toolbox/MacWindows.h"

namespace display {

// Null before StartUp succeeds and after ShutDown, which is how Running and the methods below tell
// whether there is a context.
AGLContext MOpenGLEnvironment::gAGLContext = nullptr;

void LogOGLError(const char* /*where*/, TOGLError /*error*/) {}
void LogRoutineFailure(const char* /*where*/, const char* /*what*/) {}
void LogRoutineFailure(const char* /*where*/, const char* /*what*/, TOGLError /*error*/) {}
// Writes nothing, but reading the error clears it for the next call.
TOGLError LogOGLBlindError(const char* /*where*/) { return RecordError(); }

MOpenGLEnvironment::~MOpenGLEnvironment() {
  // The context stays for the next drawer; only this drawer's window is let go.
  if (gAGLContext) aglSetDrawable(gAGLContext, nullptr);
}

TOGLError MOpenGLEnvironment::ExamineHardwareEnvironment(SInt32& videoMemory, SInt32& hardwareAux,
                                                         SInt32& softwareAux, bool& accelerated) {
  // Only accelerated is reset; the counts keep the caller's values when no renderer of their kind
  // answers.
  accelerated = false;
  TOGLError result = kOGL_NoError;
  for (GDHandle device = GetDeviceList(); device; device = GetNextDevice(device)) {
    AGLRendererInfo head = aglQueryRendererInfo(&device, 1);
    if (const TOGLError e = RecordError()) return e;
    // A survey that answers an endless list is read up to a bound.
    SInt32 guard = 0;
    for (AGLRendererInfo info = head; info && guard < 256; info = aglNextRendererInfo(info), ++guard) {
      GLint value = 0;
      aglDescribeRenderer(info, AGL_ACCELERATED, &value);
      result = RecordError();
      // A renderer that cannot be described is passed over, yet its error is the answer if it is
      // the last one looked at.
      if (result != kOGL_NoError) continue;
      if (value) {
        accelerated = true;
        GLint aux = 0;
        if (aglDescribeRenderer(info, AGL_MAX_AUX_BUFFERS, &aux)) hardwareAux = aux;
        (void)RecordError();
        // The error of the auxiliary count was dropped above so that the check below concerns
        // video memory only.
        GLint memory = 0;
        aglDescribeRenderer(info, AGL_VIDEO_MEMORY, &memory);
        result = RecordError();
        if (result == kOGL_NoError) videoMemory = memory;
      } else {
        GLint aux = 0;
        aglDescribeRenderer(info, AGL_MAX_AUX_BUFFERS, &aux);
        result = RecordError();
        if (result == kOGL_NoError) softwareAux = aux;
      }
    }
    aglDestroyRendererInfo(head);
  }
  return result;
}

TOGLError MOpenGLEnvironment::StartUp(SInt32 videoMemoryMB) {
  if (gAGLContext) return kOGL_NoError;
  const GLint large[] = {AGL_RGBA, AGL_DOUBLEBUFFER, AGL_DEPTH_SIZE, 8, AGL_AUX_BUFFERS, 1, AGL_NONE};
  const GLint small[] = {AGL_RGBA, AGL_DOUBLEBUFFER, AGL_DEPTH_SIZE, 8, AGL_PIXEL_SIZE, 16, AGL_NONE};
  const GLint fallback[] = {AGL_RGBA, AGL_DOUBLEBUFFER, AGL_DEPTH_SIZE, 8, AGL_NONE};
  // Above 8 MB an auxiliary buffer is requested, otherwise 16-bit pixels; at exactly 8 the small
  // list is used.
  AGLPixelFormat format = aglChoosePixelFormat(nullptr, 0, videoMemoryMB > 8 ? large : small);
  // If that is refused, the fallback asks for neither extra.
  if (!format) format = aglChoosePixelFormat(nullptr, 0, fallback);
  if (!format) return RecordError();
  TOGLError result = kOGL_NoError;
  gAGLContext = aglCreateContext(format, nullptr);
  if (gAGLContext) {
    if (!aglSetCurrentContext(gAGLContext)) result = kOGL_CouldNotSetCurrentContext;
  } else {
    result = RecordError();
  }
  // The format is needed only to create the context, so it is destroyed whether that worked or
  // not.
  aglDestroyPixelFormat(format);
  return result;
}

TOGLError MOpenGLEnvironment::ShutDown() {
  if (gAGLContext) aglDestroyContext(gAGLContext);
  // Clearing the pointer lets StartUp create a context again.
  gAGLContext = nullptr;
  return kOGL_NoError;
}

TOGLError MOpenGLEnvironment::Initialize() {
  bool accelerated = false;
  if (const TOGLError e = ExamineHardwareEnvironment(mVideoMemory, mHardwareAux, mSoftwareAux, accelerated))
    return e;
  if (accelerated) mCapabilities.set(0);
  // Bytes to MB: 16777216 >> 20 is 16, enough for the larger format.
  if (const TOGLError e = StartUp(mVideoMemory >> 20)) return e;
  return ExamineOGLExtensions();
}

TOGLError MOpenGLEnvironment::GetShortVersionString(std::string& version) const {
  if (!gAGLContext) return kOGL_InvalidContext;
  version = ShortVersion(reinterpret_cast<const char*>(glGetString(GL_VERSION)));
  return kOGL_NoError;
}

TOGLError MOpenGLEnvironment::ExamineOGLExtensions() {
  if (!gAGLContext) {
    LOGPROC("Called when no context set up");
    return kOGL_InvalidContext;
  }
  // glGetString and glGetIntegerv answer for the current context, so the shared one is made
  // current first.
  aglSetCurrentContext(gAGLContext);
  std::string version;
  GetShortVersionString(version);
  const SInt32 code = VersionCode(version);
  const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (!extensions) return kOGL_CouldNotGetEnvironmentString;
  // The limit is asked for only when the extension exists, since its enumerant is unknown to
  // OpenGL otherwise.
  if (std::strstr(extensions, "GL_EXT_texture_rectangle")) {
    GLint size = 0;
    glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE_EXT, &size);
    mMaxRectangleTextureSize = size;
  }
  // Merged rather than assigned, so that bit 0 set by Initialize survives.
  mCapabilities |= ParseExtensionStrings(extensions, code);
  GLint size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  mMaxTextureSize = size;
  UpdateClampParameter();
  return kOGL_NoError;
}

void MOpenGLEnvironment::UpdateClampParameter() {
  // GL_CLAMP can mix the border colour into a texture's edge, so it is used only where edge
  // clamping is lacking.
  mEdgeClamp = (mCapabilities.test(2) || mCapabilities.test(3)) ? GL_CLAMP_TO_EDGE : GL_CLAMP;
}

SInt32 MOpenGLEnvironment::GetMaximumTextureDimension() const {
  return HasTextureRectangleExtension() ? mMaxRectangleTextureSize : mMaxTextureSize;
}

TOGLError MOpenGLEnvironment::SetWindow(OpaqueWindowPtr* window) {
  if (!gAGLContext) {
    const TOGLError e = Initialize();
    // The context is tested, not the error: if it was created but a later query failed, the window
    // is still bound.
    if (!gAGLContext) {
      mWindow = window;
      return e;
    }
  }
  TOGLError result = kOGL_NoError;
  CGrafPtr port = window ? GetWindowPort(window) : nullptr;
  AGLDrawable current = aglGetDrawable(gAGLContext);
  if (current != port) {
    bool ok = true;
    if (!port && current) {
      // Let go of the old port with nothing of it visible, so that nothing
      // reaches its pixels on the way.
      RgnHandle saved = NewRgn();
      RgnHandle empty = NewRgn();
      GetPortVisibleRegion(current, saved);
      SetPortVisibleRegion(current, empty);
      ok = aglSetDrawable(gAGLContext, nullptr);
      // The window's own visible region is put back only after the context has been told to let
      // go.
      SetPortVisibleRegion(current, saved);
      DisposeRgn(saved);
      DisposeRgn(empty);
    } else {
      ok = aglSetDrawable(gAGLContext, port);
    }
    if (!ok) result = RecordError();
  }
  // Remembered even when attaching failed, so GetWindow gives the requested window and the caller
  // must look at the result.
  mWindow = window;
  return result;
}

TOGLError MOpenGLEnvironment::Activate() {
  if (!gAGLContext) return kOGL_InvalidContext;
  aglSetCurrentContext(gAGLContext);
  // Makes AGL take up a changed window position or size.
  aglUpdateContext(gAGLContext);
  return kOGL_NoError;
}

TOGLError MOpenGLEnvironment::SwapBuffers() {
  if (!gAGLContext) return kOGL_InvalidContext;
  aglSwapBuffers(gAGLContext);
  return kOGL_NoError;
}

TOGLError MOpenGLEnvironment::SetViewPortRect(SInt32 x, SInt32 y, SInt32 width, SInt32 height) {
  // No context counts as success here, unlike in Activate and SwapBuffers.
  if (!gAGLContext) return kOGL_NoError;
  aglEnable(gAGLContext, AGL_BUFFER_RECT);
  const GLint rect[4] = {x, y, width, height};
  if (!aglSetInteger(gAGLContext, AGL_BUFFER_RECT, rect)) {
    (void)aglGetError();
    // The error was read and dropped so that a later RecordError does not report it.
    return kOGL_AGLViewPortFailed;
  }
  return kOGL_NoError;
}

TOGLError MOpenGLEnvironment::SetSyncWithVBL(bool on) {
  if (!gAGLContext) return kOGL_InvalidContext;
  if (mSyncWithVBL == SInt32(on)) return kOGL_NoError;
  mSyncWithVBL = on ? 1 : 0;
  const GLint value = mSyncWithVBL;
  // Interval 1 waits for the vertical retrace before a swap; 0 swaps without waiting.
  aglSetInteger(gAGLContext, AGL_SWAP_INTERVAL, &value);
  return RecordError();
}

// Asks the context instead of mSyncWithVBL; 0 can mean no waiting, no context or a failed query.
SInt32 MOpenGLEnvironment::GetSwapInterval() const {
  if (!gAGLContext) return 0;
  GLint value = 0;
  if (!aglGetInteger(gAGLContext, AGL_SWAP_INTERVAL, &value)) {
    (void)aglGetError();
    return 0;
  }
  return value;
}

// Uses only the video memory from the survey. An environment initialized later finds this context
// and does not create another.
TOGLError StartUpOGL() {
  SInt32 videoMemory = 0, hardwareAux = 0, softwareAux = 0;
  bool accelerated = false;
  const TOGLError e =
      MOpenGLEnvironment::ExamineHardwareEnvironment(videoMemory, hardwareAux, softwareAux, accelerated);
  if (e != kOGL_NoError) return e;
  return MOpenGLEnvironment::StartUp(videoMemory >> 20);
}

TOGLError ShutDownOGL() { return MOpenGLEnvironment::ShutDown(); }

bool OpenGLRunning() { return MOpenGLEnvironment::Running(); }

TOGLError CreateOGLEnvironment(IOpenGLEnvironment** out) {
  if (!out) return kOGL_NilParamError;
  *out = nullptr;
  MOpenGLEnvironment* environment = new MOpenGLEnvironment();
  const TOGLError e = environment->Initialize();
  if (e != kOGL_NoError) {
    // Gives up the reference held here, while a context that was already created stays for later
    // use.
    environment->Release();
    return e;
  }
  *out = environment;
  return kOGL_NoError;
}

}  // namespace display
