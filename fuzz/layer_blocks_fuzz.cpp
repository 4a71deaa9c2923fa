// The readers of a layer's additional-information blocks, chosen by the
// selector's bits 1 to 3.  Case 0: the first four bytes are a block key and
// the rest its body; the block is framed in a one-layer record (in the byte
// order of the selector's bit 0) that a layered file reads, and every
// adjustment and fill getter is asked of that layer.  The other cases feed
// the stream (big-endian) to a pattern block, a vector mask, metadata,
// object-effect usage, a type record and a type tool object setting.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzStreams.h"
#include "adjustments/AdjustmentSettings.h"
#include "adjustments/HueSaturation.h"
#include "foundation/CException.h"
#include "foundation/LDataStream.h"
#include "foundation/LHandleStream.h"
#include "paths/CPath.h"
#include "photoshop/CLayeredImageFile.h"
#include "photoshop/CPatternContainer.h"
#include "photoshop/PSLayerAdjustments.h"
#include "photoshop/PSLayerBlocks.h"
#include "photoshop/PSPatternReader.h"
#include "pixels/Ink.h"

namespace {

class RecordFile : public CLayeredImageFile {
public:
  explicit RecordFile(LStream* s) : CLayeredImageFile(s) {}
  void ReadHeader(SPixelInfo&) override {}
  void WriteHeader() override {}
  void WriteTrailer() override {}
  void ReadLines(char*, SInt32, SInt32, SInt32) const override {}
  void ReadLines(char*, SInt32, SInt32, SInt32, SInt32, SInt32) const override {}
  void WriteLines(char*, SInt32, SInt32, SInt32) override {}
  void WriteLines(char*, SInt32, SInt32, SInt32, SInt32, SInt32) override {}
};

// One layer record of 0 x 0 without channels, blend 'norm', without mask
// data or blending ranges, with an empty name, then the block: '8BIM', key,
// length and body.
std::vector<uint8_t> FramedRecord(UInt32 key, const uint8_t* body, SInt32 length, LStream::Endian endian) {
  LHandleStream out(endian);
  const SInt32 extra = 4 + 4 + 4 + 12 + length;
  out << SInt32(0) << SInt32(0) << SInt32(0) << SInt32(0) << SInt16(0);
  out << UInt32('8BIM') << UInt32('norm') << UInt8(255) << UInt8(0) << UInt8(0) << UInt8(0) << extra;
  out << SInt32(0) << SInt32(0) << UInt32(0);
  out << UInt32('8BIM') << key << length;
  if (length > 0) out.WriteData(body, length);
  return kfuzz::StreamBytes(out);
}

// The block read through a layer record, then every getter of its layer.
void ReadThroughRecord(const std::vector<uint8_t>& bytes, LStream::Endian endian) {
  if (bytes.size() < 4 || bytes.size() > 0x100000) return;
  const UInt32 key = (UInt32(bytes[0]) << 24) | (UInt32(bytes[1]) << 16) | (UInt32(bytes[2]) << 8) | bytes[3];
  std::vector<uint8_t> record = FramedRecord(key, bytes.data() + 4, SInt32(bytes.size() - 4), endian);
  LDataStream source(record.data(), SInt32(record.size()), endian);
  RecordFile file(&source);
  try {
    file.ReadLayerInfo(SInt32(record.size()), 1, 8);
  } catch (const CException&) {
    kfuzz::Require(file.GetLayerCount() == 0, "a record that failed is kept");
    return;
  }
  kfuzz::Require(file.GetLayerCount() == 1, "the record was not read");
  const SInt32 kind = file.GetAdjustmentLayerType(0);
  kfuzz::Require(kind == 0 || (kind >= 2 && kind <= 15), "an adjustment kind outside the table");
  CurveMap curves;
  file.GetAdjustmentCurves(curves, 0);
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
  if (file.GetLevelRecord(&levels, 0)) {
    unsigned char inTables[27][256], outTables[27][256];
    levels.BuildLookUpTables(inTables, outTables);
  }
  SInt16 brightness = 0, contrast = 0;
  file.GetBrightnessContrast(brightness, contrast, 0);
  (void)file.GetPosterisationLevel(0);
  mixingValues mixer;
  file.GetMixingValues(mixer, 0);
  ColourBalance balance;
  file.GetColourBalance(balance, 0);
  selectiveColour selective;
  file.GetSelectiveColours(selective, 0);
  CHueSettings hue;
  file.GetHueSaturationSettings(hue, 0);
  if (PhotoFilter* f = file.GetPhotoFilterRecord(0)) {
    (void)f->GetVal(2);
    kfuzz::Require(f->density >= 1 && f->density <= 100, "a photo-filter density out of range");
  }
  Ink ink;
  file.GetSolidLayerInk(ink, 0);
  std::wstring name;
  std::string id;
  file.GetPatternNameAndID(name, id, 0);
  double scale = 0;
  file.GetPatternScale(scale, 0);
  PSGradientInfo gradient;
  file.GetGradientInfo(gradient, 0);
  kfuzz::Require(gradient.colourStops.size() <= size_t(ps::kMaxGradientStops) &&
                     gradient.opacityStops.size() <= size_t(ps::kMaxGradientStops),
                 "more gradient stops than a gradient holds");
  kfuzz::Require(file.GetThreshhold(0) >= 0 && file.GetThreshhold(0) <= 255, "a threshold beyond a byte");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  LStream& in = input.Stream();
  in.SetEndian(LStream::kBigEndian);
  const std::vector<uint8_t>& bytes = input.Bytes();
  try {
    switch ((input.Selector() >> 1) & 7) {
      case 0:
        ReadThroughRecord(bytes, (input.Selector() & 1) ? LStream::kLittleEndian : LStream::kBigEndian);
        break;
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
