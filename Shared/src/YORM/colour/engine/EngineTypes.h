// Basic types of the profile-based colour transform engine: ICC signatures,
// the float triple vec3, the tag-object interface and the XYZ and text tags.
#pragma once

#include <string>

#include "foundation/TUnknown.h"
#include "toolbox/MacTypes.h"

// Four-character codes with the first character in the high byte.
constexpr UInt32 EngineSig(const char (&c)[5]) {
  return (UInt32(UInt8(c[0])) << 24) | (UInt32(UInt8(c[1])) << 16) | (UInt32(UInt8(c[2])) << 8) |
         UInt32(UInt8(c[3]));
}

using icTagSignature = UInt32;
using icColorSpaceSignature = UInt32;
using icTagTypeSignature = UInt32;
using icProfileClassSignature = UInt32;

// Rendering intents as stored in a profile header.
enum icRenderingIntent : SInt32 {
  icPerceptual = 0,
  icRelativeColorimetric = 1,
  icSaturation = 2,
  icAbsoluteColorimetric = 3
};

// How a profile's connection-space values are to be read; 0 marks a device link.
enum TConnexionSpacePhase : SInt32 {
  kPhaseDeviceLink = 0,
  kPhaseXYZRel = 1,
  kPhaseLabRel = 2,
  kPhaseXYZAbs = 3,
  kPhaseLabAbs = 4
};

enum TUsedDirection : SInt32 { kUsedAsInput = 0, kUsedAsOutput = 1, kUsedAsPreview = 2 };

// The interface of every tag object read from a profile.
class IColorProfileTag : public IUnknown {
public:
  IColorProfileTag() = default;
  explicit IColorProfileTag(UInt32 tag) : mTag(tag) {}
  IColorProfileTag(const IColorProfileTag&) = default;
  IColorProfileTag& operator=(const IColorProfileTag& other) {
    mTag = other.mTag;
    return *this;
  }
  UInt32 GetTag() const { return mTag; }
  void SetTag(UInt32 tag) { mTag = tag; }
  virtual ~IColorProfileTag() = default;

private:
  UInt32 mTag = 0;
};

// Three floats; from 16-bit values each is value / 65535.
struct vec3 {
  float x = 0, y = 0, z = 0;
  vec3() = default;
  vec3(float a, float b, float c) : x(a), y(b), z(c) {}
  vec3(UInt16 a, UInt16 b, UInt16 c)
      : x(float(a) * 1.5259022e-05f), y(float(b) * 1.5259022e-05f), z(float(c) * 1.5259022e-05f) {}
  float X() const { return x; }
  float Y() const { return y; }
  float Z() const { return z; }
  vec3 operator*(const vec3& o) const { return vec3(x * o.x, y * o.y, z * o.z); }
  vec3 operator/(const vec3& o) const { return vec3(x / o.x, y / o.y, z / o.z); }
  vec3& operator/=(const vec3& o) {
    x /= o.x;
    y /= o.y;
    z /= o.z;
    return *this;
  }
};

// An XYZ triple that is also a tag object; by default the D50 white.
class cmsCIEXYZ : public vec3, public TUnknown<IColorProfileTag> {
public:
  cmsCIEXYZ() : vec3(0.964294f, 1.0f, 0.825104f) {}
  cmsCIEXYZ(float X, float Y, float Z, UInt32 tag) : vec3(X, Y, Z) { SetTag(tag); }
  cmsCIEXYZ(const cmsCIEXYZ& o) : vec3(o), TUnknown<IColorProfileTag>() { SetTag(o.GetTag()); }
  cmsCIEXYZ& operator=(const cmsCIEXYZ& o) {
    vec3::operator=(o);
    SetTag(o.GetTag());
    return *this;
  }
};

// A text tag: any bytes.
class ProfileAsciiObj : public TUnknown<IColorProfileTag> {
public:
  ProfileAsciiObj(const char* text, SInt32 length, UInt32 tag) : mText(text, size_t(length)) { SetTag(tag); }
  void GetString(std::string& out) const { out = mText; }

private:
  std::string mText;
};
