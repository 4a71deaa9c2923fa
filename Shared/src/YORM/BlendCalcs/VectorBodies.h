// The wide bodies of the layer kernels of normal, darken, lighten and the
// modes whose per-channel rules are integer formulas, and the choice
// between them and the SSE2 bodies.
//
// A wide body works on whole blocks of sixteen pixels with 256-bit AVX2
// registers (sixteen 16-bit lanes, one block per register and channel) and
// gives exactly the bytes of the SSE2 body it stands in for.  It lives in
// its own translation unit, compiled for AVX2, and is reached only through
// the functions of the namespace wide below, which the caller calls only
// where UseWideBodies() answers true; no code built for AVX2 can be picked
// up by a caller on a processor without it.
#pragma once

#include <cstdint>

namespace blendcalc {

// The vector unit the layer kernels with wide bodies use.
enum class VectorUnit { kSSE2, kAVX2 };

// The best unit this processor and build offer: AVX2 where the processor
// has AVX2 and FMA and the wide bodies are built in.
VectorUnit SupportedVectorUnit();
// The unit in use.  It starts as the supported one, or SSE2 when the
// environment variable KELVANE_BLEND_VECTOR is "sse2".
VectorUnit ActiveVectorUnit();
// Selects the unit in use (tests and benchmarks compare both bodies);
// AVX2 is refused where it is not supported.  Answers the unit now in use.
VectorUnit SelectVectorUnit(VectorUnit unit);
inline bool UseWideBodies() { return ActiveVectorUnit() == VectorUnit::kAVX2; }

namespace wide {

// The planes of a layer blend limited to whole blocks: width is a multiple
// of 16.  The mask and the alpha lie at the destination's row bytes.
struct Rows {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
  const unsigned char* source = nullptr;
  unsigned char* destination = nullptr;
  const unsigned char* mask = nullptr;
  unsigned char* alpha = nullptr;
  int32_t sourceRowBytes = 0;
  int32_t destinationRowBytes = 0;
  int32_t sourcePlaneBytes = 0;
  int32_t destinationPlaneBytes = 0;
  // Read by overlay, hard light and soft light: the layer's opacity (0 to
  // 255); by overlay and soft light: the composite's visible channels (bit
  // 31 - c for channel c) and the value a hidden channel blends.
  int32_t opacity = 255;
  uint32_t visibleChannels = 0xFFFFFFFFu;
  int32_t blankValue = 0;
};

enum Choice { kNormal, kDarken, kLighten };
// How a quotient by 255 is taken: rounded to nearest, truncated, or (the
// alpha gain of the four-channel normal kernel without the update flag)
// rounded for the first two pixels of each group of four columns and
// truncated for the other two.
enum Division { kRounded, kTruncated, kRoundedTwoOfFour };

// The body of the sixteen-pixel kernels: rounded alpha gain, rounded
// premultiply, the rounded signed step towards the choice, every pixel
// written (a pixel whose mask is 0 receives the round trip B[t][a]).
void SixteenBody(Choice choice, bool storeAlpha, const Rows& rows);

// The runs of normal in the general loop and its specialised kernels:
// the alpha gain and the premultiply divided as given, the rounded step
// towards the source; pixels whose mask is 0 are left alone.
void NormalRuns(Division gain, Division premultiply, bool storeAlpha, const Rows& rows);

// The runs of the general loop of darken or lighten: truncated gain,
// truncated premultiply, the truncated step towards the source where the
// source wins; pixels whose mask is 0 are left alone.
void DarkenOrLightenRuns(bool lighten, bool storeAlpha, const Rows& rows);

// The runs of the general loops of multiply, screen, difference,
// exclusion, add, subtract, linear burn, linear dodge, pin light, hard mix,
// linear light, vivid light, overlay, hard light, soft light, colour burn
// and colour dodge, each with its own roundings; pixels whose mask (for
// overlay and soft light: whose coverage with the opacity) is 0 are left
// alone.
enum Mode {
  kMultiply,
  kScreen,
  kDifference,
  kExclusion,
  kAdd,
  kSubtract,
  kLinearBurn,
  kLinearDodge,
  kPinLight,
  kHardMix,
  kLinearLight,           // the rounded form of one, three and four channels
  kLinearLightTruncated,  // the truncated form of other channel counts
  kOverlay,               // its update-flag form with storeAlpha
  kHardLight,             // its update-flag form with storeAlpha
  kColorBurn,             // its update-flag form with storeAlpha
  kColorDodge,            // of RGB and grey layers
  kColorDodgeCMYK,        // its update-flag form with storeAlpha
  kVividLight,
  kSoftLight,             // its update-flag form with storeAlpha
};
void ModeRuns(Mode mode, bool storeAlpha, const Rows& rows);

// Hue (selector 0), saturation (1), luminosity (2) or colour (3) over
// whole blocks of three RGB planes, with the update flag's alpha gain and
// turn back where the mode has them; pixels whose mask is 0 are left alone.
void HSLCRuns(int32_t selector, bool update, const Rows& rows);

// The conversions of one row between CMYK and RGB planes around the
// component modes, over whole blocks: RGB = rounded(C K / 255) and so on;
// back, where the mask is not 0, K = max(R, G, B) and C = min(255, (255 R
// + K / 2) / K) truncated and so on (255 where K is 0).
void CMYKRowToRGB(const unsigned char* cmyk, int32_t cmykPlaneBytes, unsigned char* rgb, int32_t rgbPlaneBytes,
                  int32_t width);
void RGBRowToCMYK(const unsigned char* rgb, int32_t rgbPlaneBytes, unsigned char* cmyk, int32_t cmykPlaneBytes,
                  const unsigned char* mask, int32_t width);

// Dissolve over whole blocks: where the pattern takes a pixel whose mask is
// not 0, the source replaces it and its alpha becomes 255.  table is the
// 16,384-byte pattern table; column 0 and row 0 of the rows lie at the
// absolute position (left, top).
void DissolveRows(const Rows& rows, const signed char* table, int32_t left, int32_t top);

// A result r under the new alpha a, for 16 pairs, computed on the lanes as
// the bodies compute it: conversion 0 is the black table B[r][a], 1 the
// white table W[r][a], 2 the truncated quotient min(255, 255 r / a), all
// three 0 where a is 0; 3 the truncated quotient from white, 255 -
// min(255, 255 (255 - r) / a), 255 where a is 0.
void ConversionLanes(int32_t conversion, const unsigned char* r, const unsigned char* a, unsigned char* out);

}  // namespace wide
}  // namespace blendcalc
