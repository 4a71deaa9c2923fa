// What a page item keeps of its layer in the host document: per-box data
// blocks for the layer settings ('LAYR', older 'BLND'), the layer name
// ('Xnam', and a name block another module writes), and the effect settings
// ('EFXS', older ' FXS' and 'EFCT'), with the conversions of the older forms,
// the scaling of effect sizes between 72 dpi and an image's resolution, and
// the matching of effect colours to the document's colours.
//
// Every block is big-endian.  The codes are the integers whose bytes in
// memory spell the four characters on this little-endian platform.
#pragma once

#include <string>

#include "pixels/PixelMode.h"
#include "toolbox/MacTypes.h"

class CEffectSettings;

// The settings of a layer as 'LAYR' stores them.
struct SLayerSettings {
  double opacity = 1.0;
  SInt32 blendMode = 0;
  bool visible = true;
  bool contentVisible = true;
};

namespace pageitemdata {

constexpr UInt32 kLayerSettings = 0x5259414C;     // 'LAYR'
constexpr UInt32 kOldLayerSettings = 0x444E4C42;  // 'BLND'
constexpr UInt32 kLayerName = 0x6D616E58;         // 'Xnam'
constexpr UInt32 kForeignLayerName = 0x5841456E;  // read, never written
constexpr UInt32 kEffects = 0x53584645;           // 'EFXS'
constexpr UInt32 kOlderEffects = 0x53584620;      // ' FXS'
constexpr UInt32 kOldestEffects = 0x54434645;     // 'EFCT'

// The byte sizes of the two layer-settings forms.
constexpr SInt32 kLayerSettingsSize = 14;
constexpr SInt32 kOldLayerSettingsSize = 12;

// The largest blur an effect is rendered with; stored sizes may be larger.
constexpr double kMaxRenderedBlur = 250.0;

// Whether the box holds a block of that code.
bool Has(SInt32 box, UInt32 code);
// Removes the block; the document's changed state is left alone.
void Remove(SInt32 box, UInt32 code);

// Writes 'LAYR' and marks the document changed.  Stream and host failures
// pass to the caller.
void WriteLayerSettings(SInt32 box, const SLayerSettings& settings);
// Fills `settings` from 'BLND' (which is then removed; both visibility flags
// true), else from 'LAYR', else with the defaults.  A block too short for
// its form throws the stream's exception.
void ReadLayerSettings(SInt32 box, SLayerSettings& settings);

// Writes the settings (sizes at 72 dpi) as 'EFXS' and marks the document
// changed; answers whether the block was stored.  Every failure is
// swallowed and leaves the box's former block.
bool WriteEffects(SInt32 box, const CEffectSettings& settingsAt72);
// Fills `settings` from the box at 72 dpi: from 'EFCT' (old form), else
// ' FXS', else 'EFXS'; untouched when there is none.  The two older blocks
// are converted: 'EFXS' is written first and the older block is removed
// only once that write succeeded (the document is then marked changed).
// A damaged 'EFXS' or ' FXS' throws the stream's exception.
void ReadEffects(SInt32 box, CEffectSettings& settings);

// The stored layer name.  'Xnam' when present (a damaged one is removed,
// the document marked changed, and what was read before the damage kept);
// else the other module's block, its bytes cut at 255; `found` tells
// whether either block was there.
std::string ReadLayerName(SInt32 box, bool& found);
// Writes 'Xnam' and marks the document changed; failures are swallowed.
void WriteLayerName(SInt32 box, const std::string& name);

// Copies the layer data of a group member to its group box: 'LAYR'; then
// 'EFXS' (removing the member's older blocks), else ' FXS' (removing the
// member's 'EFCT'), else 'EFCT'.  The document is not marked changed.
void CarryToGroup(SInt32 member, SInt32 group);

// Multiplies the sizes of the enabled effects by `factor`: blurs of the
// five effects and the distances of the two shadows.  The record keeps the
// exact product, so that scaling back gives the stored size again; the
// effect set it holds limits each blur to kMaxRenderedBlur for rendering.
// Nothing for a factor of exactly 1, no effect set, or every effect off.
void ScaleEffects(CEffectSettings* settings, double factor);

// Gives each enabled effect the colour of the document's colour of the name
// the record keeps for it, in `mode`; a name the document lacks keeps the
// effect's colour, converted to `mode`.
void SyncEffectColors(CEffectSettings* settings, PixelMode mode);

// Whether the record has an effect set in which some effect is on.
bool HasEffect(const CEffectSettings* settings);

// The default name of a layer: localized string 20000 #28 (#29 for a
// group) and the number n formatted by the host.
std::string DefaultLayerName(bool group, SInt32 n);

}  // namespace pageitemdata
