// The transform of grey images: it keeps the profile bytes and the grey
// response curve of a grey profile, but converts without colour
// management, spreading each 8-bit grey value of a single source plane
// into the target layout by fixed rules.
#pragma once

#include <vector>

#include "pixels/ColorTransform.h"

class greyscaleCMM : public ColorTransform {
public:
  // Parses the profile; its 'kTRC' curve becomes the response curve.
  // Profile parsing errors pass to the caller.
  greyscaleCMM(const void* bytes, SInt32 size);
  explicit greyscaleCMM(const ColorTransform& other);
  greyscaleCMM(const greyscaleCMM& other) : greyscaleCMM(static_cast<const ColorTransform&>(other)) {}
  ~greyscaleCMM() override;

  // Takes the other's curve (an identity curve of 256 entries when a grey
  // transform has none); a transform of another space leaves no curve.
  greyscaleCMM& operator=(const ColorTransform& other) override;
  bool Valid() const override { return !mResponseCurve.empty(); }
  SInt32 Convert(const ColorXFormParamBlock& srcInfo, ColorXFormParamBlock& dstInfo) const override;
  const UInt16* GetGreyResponseCurve(SInt32& count) const override;

  // Grey through the curve into 32-bit words v * 0x010101.
  void convertToRGBInterleaved(SInt32 width, SInt32 height, const unsigned char* src, SInt32 srcRowBytes,
                               SInt32 srcColBytes, unsigned char* dst, SInt32 dstRowBytes) const;
  // Plane to plane: a grey plane needs no conversion here, so nothing is written.
  void planarToPlanar(const ColorXFormParamBlock&, ColorXFormParamBlock&) const {}

private:
  std::vector<UInt16> mResponseCurve;
};
