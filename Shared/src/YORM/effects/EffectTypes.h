// Types shared by the layer-effect objects, the effect set and their
// Photoshop export: four-character codes, the blend-mode index, bevel styles
// and the export version.
#pragma once

#include "toolbox/MacTypes.h"

// A four-character code held so that its big-endian bytes spell it.
constexpr UInt32 FourCharCode32(const char (&s)[5]) {
  return (UInt32(UInt8(s[0])) << 24) | (UInt32(UInt8(s[1])) << 16) | (UInt32(UInt8(s[2])) << 8) |
         UInt32(UInt8(s[3]));
}

// A Photoshop blend key ('norm', 'mul ', ...), as kept in the effects.
typedef UInt32 TLayeredBlendMode;

// The blend-mode index of the renderer and of the effect set's callers.
enum TBlendMode : SInt32 {
  kNormalBlend = 0,
  kDarkenBlend = 1,
  kLightenBlend = 2,
  kHueBlend = 3,
  kSaturationBlend = 4,
  kColorBlend = 5,
  kLuminosityBlend = 6,
  kMultiplyBlend = 7,
  kScreenBlend = 8,
  kDissolveBlend = 9,
  kOverlayBlend = 10,
  kHardLightBlend = 11,
  kSoftLightBlend = 12,
  kColorDodgeBlend = 13,
  kColorBurnBlend = 14,
  kDifferenceBlend = 15,
  kExclusionBlend = 16,
  kLinearLightBlend = 21,
  kPinLightBlend = 22,
  kVividLightBlend = 23,
  kLinearBurnBlend = 24,
  kLinearDodgeBlend = 25,
  kHardMixBlend = 26
};

enum TBevelStyle : SInt32 {
  kOuterBevel = 1,
  kInnerBevel = 2,
  kEmboss = 3,
  kPillowEmboss = 4,
  kStrokeEmboss = 5
};

// 0 writes the short 'lrFX' records (record version 0); any other value the
// long ones (record version 2) that end with the second colours.
// (The same type as the channel store's Photoshop export.)
typedef SInt32 TPhotoShopExportVersion;
constexpr TPhotoShopExportVersion kPhotoShopExportVersion0 = 0;
constexpr TPhotoShopExportVersion kPhotoShopExportVersion1 = 1;

namespace effectsig {
constexpr UInt32 k8BIM = FourCharCode32("8BIM");
constexpr UInt32 kDropShadow = FourCharCode32("dsdw");
constexpr UInt32 kInnerShadow = FourCharCode32("isdw");
constexpr UInt32 kOuterGlow = FourCharCode32("oglw");
constexpr UInt32 kInnerGlow = FourCharCode32("iglw");
constexpr UInt32 kBevel = FourCharCode32("bevl");
constexpr UInt32 kColorFill = FourCharCode32("sofi");
constexpr UInt32 kCommonState = FourCharCode32("cmnS");
}  // namespace effectsig

namespace effectutil {
// Truncates toward zero into 32 bits; NaN gives 0 and values beyond the
// range give its ends, so stored doubles of any value convert safely.
SInt32 TruncToSInt32(double value);
// value + 0.5 rounded down (the rounding of written sizes and distances),
// saturated likewise.
SInt32 RoundHalfUpToSInt32(double value);
}  // namespace effectutil
