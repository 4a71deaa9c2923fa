/*
 * Holds the state that transforms share, an owned copy of the profile bytes plus flags and two
 * colour spaces, and makes transforms from profile bytes through a replaceable pair of factories.
 * The other constructors run the default one first, so the members are set before a profile is
 * copied in or an old one freed. Sharing an existing transform bypasses the factories and adds a
 * reference.
 */
#include "pixels/ColorTransform.h"

#include <cstring>

#include "foundation/MemoryServices.h"

namespace {

ColorTransform* CopyWithoutColourManagement(const ColorTransform* from) {
  if (!from) return nullptr;
  return new CProfileOnlyTransform(from->GetProfile(), from->HasProfile() ? from->GetProfileSize() : 0,
                                   from->GetInColorSpace());
}

ColorTransform* FromProfileWithoutColourManagement(const void* profile, SInt32 size, PixelMode mode) {
  if (!profile || size <= 0) return nullptr;
  return new CProfileOnlyTransform(profile, size, mode);
}

ColourManagementHooks gHooks = {CopyWithoutColourManagement, FromProfileWithoutColourManagement};

}  // namespace

ColorTransform::ColorTransform()
    : mProfile(nullptr), mFlags(0), mProfileSize(0), mInColorSpace(kImageModeDefault),
      mOutColorSpace(kImageModeDefault) {}

ColorTransform::ColorTransform(PixelMode mode) : ColorTransform() { mInColorSpace = mode; }

ColorTransform::ColorTransform(const void* profile, SInt32 size, PixelMode mode) : ColorTransform() {
  mInColorSpace = mode;
  CopyProfile(profile, size);
}

ColorTransform::ColorTransform(const ColorTransform& other) : ColorTransform() {
  ColorTransform::operator=(other);
}

ColorTransform& ColorTransform::operator=(const ColorTransform& other) {
  // Without this test a self-assignment would free the very bytes it is about to copy.
  if (this == &other) return *this;
  FreeProfile();
  if (other.HasProfile()) CopyProfile(other.mProfile, other.mProfileSize);
  mFlags = other.mFlags;
  mInColorSpace = other.mInColorSpace;
  mOutColorSpace = other.mOutColorSpace;
  return *this;
}

ColorTransform::~ColorTransform() { FreeProfile(); }

const UInt16* ColorTransform::GetGreyResponseCurve(SInt32& count) const {
  count = 0;
  return nullptr;
}

void ColorTransform::FreeProfile() {
  mem::free(mProfile);
  mProfile = nullptr;
  mProfileSize = 0;
}

void ColorTransform::CopyProfile(const void* profile, SInt32 size) {
  // An old profile is not freed here, so a caller holding one must call FreeProfile first; with no
  // bytes the members stay as they are.
  if (!profile || size <= 0) return;
  unsigned char* copy = mem::alloc(size);
  std::memcpy(copy, profile, size_t(size));
  mProfile = copy;
  mProfileSize = size;
}

void SetColourManagementHooks(const ColourManagementHooks* hooks) {
  if (hooks && hooks->copy && hooks->fromProfile) {
    gHooks = *hooks;
  } else {
    gHooks = {CopyWithoutColourManagement, FromProfileWithoutColourManagement};
  }
}

ColorTransform* MakeCMM(const ColorTransform* from) {
  if (!from) return nullptr;
  auto* shared = const_cast<ColorTransform*>(from);
  shared->AddRef();
  return shared;
}

ColorTransform* MakeCMM(const void* profile, SInt32 size, PixelMode mode) {
  return gHooks.fromProfile(profile, size, mode);
}
