// The adjustment and fill settings one layer record carries: the records of
// the levels, curves, mixer, colour-balance, selective-colour, hue and
// photo-filter adjustments and the solid-colour, pattern and gradient fill
// settings, read from the layer's additional-information blocks.  The
// records are the image engine's own (its adjustment and fill layers keep
// the same forms), so that the engine's import can copy them as they are.
//
// Every reader takes a stream that covers exactly the block's body, in the
// byte order of the document; a body shorter than its reader needs fails in
// the stream.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "adjustments/AdjustmentSettings.h"
#include "adjustments/HueSaturation.h"
#include "effects/CLayerEffectsCollection.h"
#include "foundation/TInterfacePtr.h"
#include "paths/CPath.h"
#include "photoshop/PSLayerBlocks.h"
#include "pixels/Ink.h"
#include "toolbox/MacTypes.h"

class LStream;

namespace ps {

// What a gradient fill's descriptor ('GdFl') says beyond the stops, and the
// header fields of a gradient-map body ('grdm') the engine's gradient record
// has no room for.
struct GradientFillSettings {
  double angle = 0.0;
  UInt32 type = 0x4C6E7220;  // 'Lnr '
  UInt32 form = 0x43737453;  // 'CstS'
  bool align = true;
  bool dither = false;
  bool reverse = false;
  SInt16 version = 1;
  SInt16 interpolation = 0;
  std::wstring name;
  // What a 'grdm' body carries beside the stops and the engine's record
  // does not: the short after each colour stop's ink and the trailing
  // values (four shorts, the second the interpolation; a long; two shorts;
  // a long; ten shorts), kept so that the body can be written back.
  std::vector<SInt16> colourStopTails;
  SInt16 trailingShorts[4] = {0, 0, 0, 0};
  SInt32 trailingLong1 = 0;
  SInt16 trailingPair[2] = {0, 0};
  SInt32 trailingLong2 = 0;
  SInt16 trailingTen[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
};

// The largest number of gradient stops of either kind a 'grdm' body may
// announce; more is refused as malformed (the engine's record holds as many).
constexpr SInt32 kMaxGradientStops = PSGradientInfo::kMaxStops;

// Reads a 'grdm' body: version, reverse, dither, name (length and UTF-16
// units), colour stops (count, then location, midpoint, ink and a short
// each), opacity stops (count, then location, midpoint, opacity) and the
// 40 bytes of trailing values.  The stops go into `gradient`, the header
// fields into `settings`.  A name longer than the stream, or more than
// kMaxGradientStops stops, throws CLoggingException "PSGradientInfo::read".
void ReadGradientMap(LStream& in, PSGradientInfo& gradient, GradientFillSettings& settings);
// Writes a 'grdm' body in the layout ReadGradientMap reads: the header
// fields and trailing values from `settings`, the stops (their counts as
// shorts) from `gradient`.
void WriteGradientMap(LStream& out, const PSGradientInfo& gradient, const GradientFillSettings& settings);

// The settings records of one layer, at their defaults until a block sets
// them, and the objects the layer's blocks make: its effect set ('lrFX'),
// type record ('tySh'), vector mask ('vmsk') and reference point ('fxrp').
struct LayerAdjustments {
  explicit LayerAdjustments(SInt32 documentMode) : mixer(documentMode) {}

  CurveMap curves;
  mixingValues mixer;
  SInt32 levelsCount = 0;
  std::unique_ptr<levelRecordArray> levels;
  std::unique_ptr<selectiveColour> selective;
  CHueSettings hue;
  ColourBalance balance;
  PSGradientInfo gradient;
  GradientFillSettings gradientSettings;
  TInterfacePtr<PhotoFilter> photoFilter;
  Ink solid;
  std::string solidName;
  std::wstring patternName;
  std::string patternID;
  double patternScale = 1.0;

  TInterfacePtr<CLayerEffectsCollection> effects;
  std::unique_ptr<TypeLayerInfo> typeInfo;
  TInterfacePtr<CPath> vectorMask;
  TInterfacePtr<TypeWarp> typeWarp;
  double referenceX = 0.0;
  double referenceY = 0.0;
};

// The descriptor bodies of the fill blocks: descriptor version, class name
// (length and units), then the root object's items.  Items the readers do
// not name are passed over; a fill block without them keeps the defaults,
// and so does one whose descriptor cannot be read.
void ReadSolidColourObjectSetting(LStream& in, LayerAdjustments& settings);
void ReadPatternObjectSetting(LStream& in, LayerAdjustments& settings);
void ReadGradientObjectSetting(LStream& in, LayerAdjustments& settings);

// A 'phfl' body (20 bytes) into `filter`: mode, three colour components,
// density (two halves), preserve-luminosity byte and a pad byte.  The
// density is kept within 1 to 100, the range the engine's tables take.
void ReadPhotoFilterBody(LStream& in, PhotoFilter& filter);

}  // namespace ps
