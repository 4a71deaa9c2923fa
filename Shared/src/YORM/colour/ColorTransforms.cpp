#include "colour/ColorTransforms.h"

#include <cstring>
#include <map>
#include <vector>

#include "colour/ColorDithers.h"
#include "colour/ColorSyncCMM.h"
#include "colour/ColourValueServices.h"
#include "colour/ICCProfile.h"
#include "colour/ProfileCatalog.h"
#include "colour/engine/ColorSyncMatching.h"
#include "colour/greyscaleCMM.h"
#include "pixels/ColorDither.h"

namespace {

// Transforms made from profile bytes, shared process-wide.  The 64-bit key
// only narrows the search: a transform is shared for the same mode and
// byte-identical profile bytes (or, without bytes, the same mode alone).
// The cache and the ColorSync transforms it holds live until the code
// that installed colour management shuts it down (a module bundle is
// unloaded long before the process ends); the map is made on demand and
// given back once that shut-down has emptied it, so that a transform
// released later still finds a cache to leave.
std::multimap<UInt64, ColorTransform*>*& CacheSlot() {
  static std::multimap<UInt64, ColorTransform*>* cache = nullptr;
  return cache;
}

std::multimap<UInt64, ColorTransform*>& Cache() {
  auto*& cache = CacheSlot();
  if (cache == nullptr) cache = new std::multimap<UInt64, ColorTransform*>;
  return *cache;
}

// Gives the map back when nothing is in it any longer.
void DropEmptyCache() {
  auto*& cache = CacheSlot();
  if (cache != nullptr && cache->empty()) {
    delete cache;
    cache = nullptr;
  }
}

UInt64 CacheKey(const void* bytes, SInt32 size) {
  UInt32 x = 0;
  const SInt32 n = size >> 3;
  if (bytes)
    for (SInt32 i = 0; i < 2 * n; ++i) {
      UInt32 w;
      std::memcpy(&w, static_cast<const unsigned char*>(bytes) + SInt64(i) * 4, 4);
      x ^= w;
    }
  return (UInt64(x) << 32) | UInt64(SInt64(size));
}

bool Matches(const ColorTransform* t, const void* bytes, SInt32 size, PixelMode mode) {
  if (t->GetInColorSpace() != mode) return false;
  if (!bytes || size <= 0) return !t->HasProfile();
  return t->HasProfile() && t->GetProfileSize() == size && std::memcmp(t->GetProfile(), bytes, size_t(size)) == 0;
}

ColorTransform* Share(const ColorTransform* from) {
  if (!from) return nullptr;
  auto* shared = const_cast<ColorTransform*>(from);
  shared->AddRef();
  return shared;
}

ColorTransform* FromProfile(const void* bytes, SInt32 size, PixelMode mode) {
  if (size < 0) size = 0;
  const UInt64 key = CacheKey(bytes, size);
  auto range = Cache().equal_range(key);
  for (auto it = range.first; it != range.second; ++it)
    if (Matches(it->second, bytes, size, mode)) {
      it->second->AddRef();
      return it->second;
    }
  if (mode == kImageModeGrayScale && bytes && size > 0) {
    // The caller holds the only reference; the transform leaves the cache
    // when it is destroyed.
    auto* t = new greyscaleCMM(bytes, size);
    Cache().emplace(key, t);
    return t;
  }
  if (!ColorSyncPresent()) return nullptr;
  ColorTransform* t = (bytes && size > 0) ? new ColorSyncCMM(bytes, size, mode) : new ColorSyncCMM(mode);
  // A transform whose colour world could not be made converts nothing: it
  // is neither cached nor handed out, so no image takes it as its colour
  // space (the same bytes are tried again on the next request).
  if (!t->Valid()) {
    t->Release();
    return nullptr;
  }
  // The cache keeps the reference of creation for the life of the process.
  Cache().emplace(key, t);
  t->AddRef();
  return t;
}

}  // namespace

void ForgetCachedTransform(const ColorTransform* t) {
  auto* cache = CacheSlot();
  if (cache == nullptr) return;
  for (auto it = cache->begin(); it != cache->end(); ++it)
    if (it->second == t) {
      cache->erase(it);
      return;
    }
}

SInt32 CachedTransformCount() {
  const auto* cache = CacheSlot();
  return cache != nullptr ? SInt32(cache->size()) : 0;
}

void ReleaseColourManagement() {
  // The cache gives back the references of creation it keeps for ColorSync
  // transforms; a grey transform holds none (its users keep it, and it
  // leaves the cache as it is destroyed).  The entries are taken out first:
  // a transform released for the last time looks for itself in the cache.
  std::vector<ColorTransform*> held;
  if (auto* cache = CacheSlot()) {
    for (auto it = cache->begin(); it != cache->end();) {
      if (dynamic_cast<greyscaleCMM*>(it->second) == nullptr) {
        held.push_back(it->second);
        it = cache->erase(it);
      } else {
        ++it;
      }
    }
  }
  for (ColorTransform* t : held) t->Release();
  DropEmptyCache();
  // The lists of installed profiles, read again by the next catalogue.
  for (CProfileModeCollection** list :
       {&CProfileCollection::gMonitorProfiles, &CProfileCollection::gGreyscaleProfiles,
        &CProfileCollection::gRGBProfiles, &CProfileCollection::gCMYKProfiles, &CProfileCollection::gLabProfiles}) {
    delete *list;
    *list = nullptr;
  }
}

void GetProfileDescription(const ColorTransform& t, std::string& text) {
  if (t.HasProfile())
    CIICProfileStream::GetProfileDescriptionFromBuffer(t.GetProfile(), t.GetProfileSize(), text);
  else
    text.clear();
}

ColorTransform* MakeCMM(PixelMode mode) {
  if (!ColorSyncPresent() || !ColorSyncVersionOK()) return nullptr;
  switch (mode) {
    case kImageModeGrayScale:
    case kImageModeRGBColor:
    case kImageModeCMYKColor:
    case kImageModeGray16:
    case kImageModeRGB48: return new ColorSyncCMM(mode);
    default: return nullptr;
  }
}

ColorTransform* MakeCMM(const ColorTransform* src, PixelMode mode) {
  const bool present = ColorSyncPresent();
  const bool versionOK = ColorSyncVersionOK();
  if (!src) return (mode == kImageModeCMYKColor && present && versionOK) ? new ColorSyncCMM(kImageModeCMYKColor) : nullptr;
  auto copy = [&]() -> ColorTransform* { return present ? new ColorSyncCMM(src) : nullptr; };
  auto refuse = [](const char* message) -> ColorTransform* { throw CException(message, -50); };
  switch (src->GetInColorSpace()) {
    case kImageModeBitmap: return refuse("Can't make a kImageModeBitmap profile. Something has gone wrong");
    case kImageModeIndexedColor:
      return refuse("Can't make a kImageModeIndexedColor profile. Something has gone wrong");
    case kImageModeGrayScale:
      switch (mode) {
        case kImageModeGrayScale: return new greyscaleCMM(*src);
        case kImageModeRGBColor:
          return refuse("Can't make a RGB profile from a greyscale ColorTransform. Something has gone wrong");
        case kImageModeCMYKColor:
          return refuse("Can't make a CMYK profile from a greyscale ColorTransform. Something has gone wrong");
        default: return refuse("MakeCMM sees a colourspace mismatch. Something has gone wrong");
      }
    case kImageModeRGBColor:
      switch (mode) {
        case kImageModeRGBColor:
        case kImageModeRGB48: return copy();
        case kImageModeGrayScale:
          return refuse("Can't make a greyscale profile from a RGB ColorTransform. Something has gone wrong");
        case kImageModeCMYKColor:
          return refuse("Can't make a CMYK profile from a RGB ColorTransform. Something has gone wrong");
        default: return refuse("MakeCMM sees a colourspace mismatch. Something is out of joint");
      }
    case kImageModeCMYKColor:
      switch (mode) {
        case kImageModeCMYKColor: return copy();
        case kImageModeRGBColor:
          return refuse("Can't make a RGB profile from a CMYK ColorTransform. Something has gone wrong");
        case kImageModeGrayScale:
          return refuse("Can't make a greyscale profile from a CMYK ColorTransform. Something has gone wrong");
        default: return refuse("MakeCMM sees a colourspace mismatch. Something is out of joint");
      }
    case kImageModeLabColor:
      switch (mode) {
        case kImageModeLabColor: return copy();
        case kImageModeRGBColor:
          return refuse("Can't make an RGB profile from a Lab ColorTransform. Something has gone wrong");
        case kImageModeCMYKColor:
          return refuse("Can't make a CMYK profile from a Lab ColorTransform. Something has gone wrong");
        case kImageModeGrayScale:
          return refuse("Can't make a greyscale profile from a Lab ColorTransform. Something has gone wrong");
        default: return refuse("MakeCMM sees a colourspace mismatch. Something is out of joint");
      }
    default: return refuse("MakeCMM does not support this colourspace.");
  }
}

ColorTransform* MakeCMM(PixelMode srcMode, const ColorTransform* srcT, PixelMode dstMode,
                        const ColorTransform* dstT) {
  if (srcMode == kImageModeBitmap || srcMode == kImageModeIndexedColor)
    throw CLoggingException("MakeCMM", "Colour space [%d] unsupported.", int(srcMode));
  if (srcMode == kImageModeSpotColor) throw CLoggingException("MakeCMM", "does not support spot colour.");
  if (!ColorSyncPresent()) return nullptr;
  return new ColorSyncCMM(srcMode, srcT, dstMode, dstT);
}

ColorTransform* MakeCMM(PixelMode srcMode, PixelMode dstMode) {
  if (!ColorSyncPresent()) return nullptr;
  return new ColorSyncCMM(srcMode, dstMode);
}

void InstallColourManagement() {
  InstallEngineMatching();
  const ColourManagementHooks hooks = {Share, FromProfile};
  SetColourManagementHooks(&hooks);
  SetDitherFactory(MakeColourDither);
  InstallColourValueServices();
}
