// The effect set made storable: the layer-effect block (16-bit version,
// 16-bit count, then per effect '8BIM' and the effect's own record), and the
// set's Photoshop export as 'lrFX' and 'lfx2' data.
#pragma once

#include "effects/EffectsSettings.h"
#include "foundation/LStreamable.h"

class CLayerEffectsCollection : public EffectsSettings, public LStreamable {
public:
  CLayerEffectsCollection();
  CLayerEffectsCollection(const CLayerEffectsCollection& other);
  CLayerEffectsCollection& operator=(const CLayerEffectsCollection& other);
  CLayerEffectsCollection& operator=(const EffectsSettings& other);
  CLayerEffectsCollection& operator=(const IEffectsSettings& other);
  ~CLayerEffectsCollection() override;

  // Writes the block at the marker.
  void write(LStream& out) const override;
  // Reads a block into the set (kinds in the block replace the ones held,
  // others stay).  Records other than the six kinds are skipped by their
  // size; a record that does not start with '8BIM' throws CLoggingException
  // "read" / "Effect signature != '8BIM'".  Every record size is checked
  // against the bytes left and every body is read inside its record.
  void read(LStream& in) override;

  // OR of the identity tags of the enabled effects.
  UInt32 GetEffectsUsage() const;
  // The largest blur of all effects, truncated; 0 for an empty set.
  SInt32 GetMaximumEffectSize() const;

  // The 'lrFX' data: version, count 7, the fixed common-state record and one
  // record per kind in the order dsdw, isdw, oglw, iglw, bevl, sofi (a
  // disabled default for a kind the set lacks).
  void ExportToPhotoShop(LStream& out, SInt32 globalAngle, TPhotoShopExportVersion version) const;
  // The 'lfx2' data: 0, 16 and the root descriptor with the shadows, glows
  // and bevel (the enabled ones, or all when includeDisabled).
  void Exportlfx2(LStream& out, SInt32 globalAngle, TPhotoShopExportVersion version,
                  bool includeDisabled) const;
};
