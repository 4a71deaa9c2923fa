// CLayerEffectsCollection::read: the layer-effect block of the engine
// stream and of the module's effect settings, which also reads the 'lrFX'
// data of Photoshop layers.  A block that was read is written; the written
// block must read back and write the same bytes.  Selector bit 1 also
// exports the set as 'lrFX' data (bit 2: export version 0), which the block
// reader must take back whole, and as 'lfx2' data.
#include <cstddef>
#include <cstdint>

#include "FuzzStreams.h"
#include "effects/CLayerEffectsCollection.h"
#include "foundation/CException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  CLayerEffectsCollection set;
  try {
    set.read(input.Stream());
  } catch (const CException&) {
    return 0;
  }
  kfuzz::Require(set.GetEffectCount() <= 6, "more effects than kinds");
  kfuzz::Require(input.Stream().GetMarker() <= input.Stream().GetLength(), "marker beyond the block");
  const std::vector<uint8_t> written = kfuzz::Written(set, input.Endian());
  CLayerEffectsCollection again;
  kfuzz::ReadBack(again, written, input.Endian());
  kfuzz::Require(again.GetEffectCount() == set.GetEffectCount(), "a written block reads back other kinds");
  kfuzz::Require(kfuzz::Written(again, input.Endian()) == written, "a written block reads back differently");
  (void)set.GetEffectsUsage();
  (void)set.GetMaximumEffectSize();

  if (input.Selector() & 2) {
    const TPhotoShopExportVersion version =
        (input.Selector() & 4) ? kPhotoShopExportVersion0 : kPhotoShopExportVersion1;
    LHandleStream lrfx(LStream::kBigEndian);
    set.ExportToPhotoShop(lrfx, 120, version);
    std::vector<uint8_t> bytes = kfuzz::StreamBytes(lrfx);
    CLayerEffectsCollection imported;
    try {
      kfuzz::ReadBack(imported, bytes, LStream::kBigEndian);
    } catch (const CException&) {
      kfuzz::Require(false, "our own 'lrFX' data does not read back");
    }
    kfuzz::Require(imported.GetEffectCount() == 6, "our own 'lrFX' data reads back without every kind");
    LHandleStream lfx2(LStream::kBigEndian);
    try {
      set.Exportlfx2(lfx2, 120, version, (input.Selector() & 8) != 0);
    } catch (const CException&) {
      // A bevel style outside 1 to 5 cannot be named in 'lfx2' data.
    }
  }
  return 0;
}
