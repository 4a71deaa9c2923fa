// The readers of a layer's additional-information blocks, chosen by the
// selector's bits 1 to 3: the adjustment and fill settings (the first four
// bytes are the block key) with every layer getter, a pattern block, a
// vector mask, metadata, object-effect usage, a type record and a type tool
// object setting.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzStreams.h"
#include "engine/PSLayerSettings.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "paths/CPath.h"
#include "photoshop/CPatternContainer.h"
#include "photoshop/PSLayerBlocks.h"
#include "photoshop/PSPatternReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  LStream& in = input.Stream();
  in.SetEndian(LStream::kBigEndian);
  const std::vector<uint8_t>& bytes = input.Bytes();
  try {
    switch ((input.Selector() >> 1) & 7) {
      case 0: {
        if (bytes.size() < 4) return 0;
        ps::LayerBlock block;
        block.key = (UInt32(bytes[0]) << 24) | (UInt32(bytes[1]) << 16) | (UInt32(bytes[2]) << 8) | bytes[3];
        block.body.assign(bytes.begin() + 4, bytes.end());
        ps::LayerSettingsList list;
        try {
          list.AddLayer({block});
        } catch (const CException&) {
          return 0;
        }
        CurveMap curves;
        list.GetAdjustmentCurves(curves, 0);
        {
          // What a curves record writes, it reads back to the same bytes.
          LHandleStream first(LStream::kBigEndian);
          curves.write(first);
          const std::vector<uint8_t> once = kfuzz::StreamBytes(first);
          CurveMap again;
          first.SetMarker(0, LStream::kFromStart);
          again.read(first);
          LHandleStream second(LStream::kBigEndian);
          again.write(second);
          kfuzz::Require(kfuzz::StreamBytes(second) == once, "a curves record that does not read back");
        }
        levelRecordArray levels;
        if (list.GetLevelRecord(&levels, 0)) {
          unsigned char inTables[27][256], outTables[27][256];
          levels.BuildLookUpTables(inTables, outTables);
        }
        mixingValues mixer;
        list.GetMixingValues(mixer, 0);
        ColourBalance balance;
        list.GetColourBalance(balance, 0);
        selectiveColour selective;
        list.GetSelectiveColours(selective, 0);
        CHueSettings hue;
        list.GetHueSaturationSettings(hue, 0);
        if (PhotoFilter* f = list.GetPhotoFilterRecord(0)) (void)f->GetVal(2);
        Ink ink;
        list.GetSolidLayerInk(ink, 0);
        std::wstring name;
        std::string id;
        list.GetPatternNameAndID(name, id, 0);
        double scale = 0;
        list.GetPatternScale(scale, 0);
        kfuzz::Require(list.GetThreshhold(0) <= 255, "a threshold beyond a byte");
        break;
      }
      case 1: {
        CPatternContainer store;
        ps::LoadPatterns(in, SInt32(bytes.size()), store);
        break;
      }
      case 2: {
        std::unique_ptr<CPath> mask(ps::ReadVectorMask(in, SInt32(bytes.size()), CRect(0, 0, 40, 60)));
        break;
      }
      case 3: ps::ReadMetaData(in); break;
      case 4: (void)ps::ReadLayerEffects2(in); break;
      case 5: {
        TypeLayerInfo info;
        info.read(in);
        TypeLayerInfo copy(info);
        kfuzz::Require(copy.faces.size() == info.faces.size(), "a type record copies differently");
        break;
      }
      default: {
        TypeToolObjectSetting setting;
        setting.read(in);
        break;
      }
    }
  } catch (const CException&) {
  }
  return 0;
}
