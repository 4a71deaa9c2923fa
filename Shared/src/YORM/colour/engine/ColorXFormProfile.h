// An ICC profile as the engine reads it: the header fields it needs and a map
// from tag signature to tag object (curves, lookup tables, XYZ triples).
#pragma once

#include <map>
#include <string>

#include "colour/engine/ColorXFormLUT.h"
#include "foundation/CException.h"
#include "foundation/TInterfacePtr.h"

// A forward declaration is enough here because CreateGreyMatrix only handles a
// ColourMatrixHandler**; code that uses the object itself needs the full type.
class ColourMatrixHandler;

// A pixel format's colour space does not match a profile's.
class CMismatchedColorSpaceException : public CException {
public:
  explicit CMismatchedColorSpaceException(const std::string& text) : CException(text, 0) {}
};

// Copying is deleted because mTags holds raw pointers: a memberwise copy would leave two profiles
// holding the same tag objects.
class ColorXFormProfile {
public:
  ColorXFormProfile();
  ~ColorXFormProfile();
  ColorXFormProfile(const ColorXFormProfile&) = delete;
  ColorXFormProfile& operator=(const ColorXFormProfile&) = delete;

  void Initialise(LStream* stream);

  static cmsCIEXYZ* ReadICCXYZ(SInt32 offset, LStream& stream);
  static CMSGammaTable* ReadICCGamma(SInt32 offset, LStream& stream);
  static ProfileAsciiObj* ReadICCAscii(SInt32 offset, SInt32 size, LStream& stream);
  // `size` bounds the table to its tag's bytes.
  ColorXFormLUT* ReadLookUpTable(SInt32 offset, LStream& stream, SInt32 size = -1) const;

  UInt32 GetDeviceClass() const { return mDeviceClass; }
  icColorSpaceSignature GetColorSpace() const { return mColorSpace; }
  icColorSpaceSignature GetConnectionSpace() const { return mConnectionSpace; }
  icRenderingIntent GetRenderingIntent() const { return mIntent; }
  void GetIluminant(cmsCIEXYZ& out) const;
  void GetWhitePoint(cmsCIEXYZ& out) const;
  void GetBlackPoint(cmsCIEXYZ& out) const;
  SInt32 GetXYZ(icTagSignature sig, cmsCIEXYZ& out) const;
  CMSGammaTable* GetGamma(icTagSignature sig) const;
  ColorXFormLUT* GetLUT(icTagSignature sig) const;
  // An absent signature gives the map's end iterator. The map is private and has no accessor for
  // its end, so outside code should call IsTag first and dereference only when that returns true.
  std::map<icTagSignature, IColorProfileTag*>::const_iterator SearchTag(icTagSignature sig) const {
    return mTags.find(sig);
  }
  bool IsTag(icTagSignature sig) const { return mTags.find(sig) != mTags.end(); }
  void GetProductName(std::string& out) const;
  TConnexionSpacePhase GetPhase() const;
  bool IsIntentSupported(icRenderingIntent intent, TUsedDirection direction) const;
  bool IsProperColorSpace(UInt32 formatWord) const;
  SInt32 GetICCMatrixRGB2XYZ(CColorMatrix* out) const;
  SInt32 CreateGreyMatrix(SInt32 direction, ColourMatrixHandler** out) const;
  void ClearTags();
  size_t TagCount() const { return mTags.size(); }

private:
  void StoreTag(icTagSignature sig, IColorProfileTag* tag);

  // Keys are unique, so a signature has at most one object. The pointers have the base interface
  // type, so a reader must know which concrete tag a signature stands for before using its data.
  std::map<icTagSignature, IColorProfileTag*> mTags;
  TInterfacePtr<cmsCIEXYZ> mIlluminant;
  // This field and the three after it have no initialiser here, so they must be set before the
  // getters that return them are used.
  icColorSpaceSignature mConnectionSpace;
  icColorSpaceSignature mColorSpace;
  UInt32 mDeviceClass;
  icRenderingIntent mIntent;
};

// Tag signatures by rendering intent.
icTagSignature InputTagForIntent(SInt32 intent);
icTagSignature OutputTagForIntent(SInt32 intent);
icTagSignature PreviewTagForIntent(SInt32 intent);

icColorSpaceSignature GetICCColorSpaceFromPrivateNotation(SInt32 notation);
// Because of noreturn, a function returning a value may end with this call. The body must leave by
// throwing, since returning would be undefined behaviour.
[[noreturn]] void ThrowProperColorSpaceError(const ColorXFormProfile* profile, UInt32 formatWord);

extern "C" {
// C linkage leaves these two names unmangled, so neither can be overloaded.
ColorXFormProfile* CreateColorXFormProfile(const void* bytes, SInt32 size);
void DestroyProfile(ColorXFormProfile* profile);
}
