// The layer records and channel data of a Photoshop layer section (the
// 'Layr' data of tag 37724 after its layer count).  Input: a selector byte
// (bit 0: little-endian; bits 1 and 2: scaling factor 1, 0.5, 2 or 0.3),
// the signed 16-bit layer count in the chosen byte order, then the section.
// Every channel of every layer read is then decoded into a stream and every
// layer's first tile into memory; every adjustment and fill getter is asked
// of every layer and the effect set, type record and vector mask are taken
// over; each ends with data or one of the system's own exceptions.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "channels/ProgressRate.h"
#include "foundation/CException.h"
#include "foundation/LDataStream.h"
#include "foundation/LHandleStream.h"
#include "photoshop/CLayeredImageFile.h"
#include "photoshop/PSLayerAdjustments.h"
#include "pixels/CTile.h"

namespace {

class SectionFile : public CLayeredImageFile {
public:
  explicit SectionFile(LStream* s) : CLayeredImageFile(s) {}
  void ReadHeader(SPixelInfo&) override {}
  void WriteHeader() override {}
  void WriteTrailer() override {}
  void ReadLines(char*, SInt32, SInt32, SInt32) const override {}
  void ReadLines(char*, SInt32, SInt32, SInt32, SInt32, SInt32) const override {}
  void WriteLines(char*, SInt32, SInt32, SInt32) override {}
  void WriteLines(char*, SInt32, SInt32, SInt32, SInt32, SInt32) override {}
};

constexpr SInt64 kSectionMaxPixels = SInt64(1) << 20;

// Every getter of a layer's settings, and its objects taken over.
void AskSettings(CLayeredImageFile& file, SInt32 i) {
  const SInt32 kind = file.GetAdjustmentLayerType(i);
  kfuzz::Require(kind == 0 || (kind >= 2 && kind <= 15), "an adjustment kind outside the table");
  CurveMap curves;
  file.GetAdjustmentCurves(curves, i);
  {
    LHandleStream written(LStream::kBigEndian);
    curves.write(written);
  }
  levelRecordArray levels;
  if (file.GetLevelRecord(&levels, i)) {
    unsigned char in[27][256], out[27][256];
    levels.BuildLookUpTables(in, out);
  }
  SInt16 brightness = 0, contrast = 0;
  file.GetBrightnessContrast(brightness, contrast, i);
  kfuzz::Require(file.GetThreshhold(i) >= 0 && file.GetThreshhold(i) <= 255, "a threshold beyond a byte");
  (void)file.GetPosterisationLevel(i);
  mixingValues mixer;
  file.GetMixingValues(mixer, i);
  ColourBalance balance;
  file.GetColourBalance(balance, i);
  selectiveColour selective;
  file.GetSelectiveColours(selective, i);
  CHueSettings hue;
  file.GetHueSaturationSettings(hue, i);
  if (PhotoFilter* filter = file.GetPhotoFilterRecord(i)) {
    (void)filter->GetVal(0);
    kfuzz::Require(filter->density >= 1 && filter->density <= 100, "a photo-filter density out of range");
  }
  Ink ink;
  file.GetSolidLayerInk(ink, i);
  std::wstring name;
  std::string id;
  file.GetPatternNameAndID(name, id, i);
  double scale = 0;
  file.GetPatternScale(scale, i);
  PSGradientInfo gradient;
  file.GetGradientInfo(gradient, i);
  kfuzz::Require(gradient.colourStops.size() <= size_t(ps::kMaxGradientStops) &&
                     gradient.opacityStops.size() <= size_t(ps::kMaxGradientStops),
                 "more gradient stops than a gradient holds");
  // The gradient map writes back and reads back alike.
  LHandleStream map(LStream::kBigEndian);
  const ps::GradientFillSettings& settings = file.GetLayer(i)->GetGradientFillSettings();
  ps::WriteGradientMap(map, gradient, settings);
  map.SetMarker(0, LStream::kFromStart);
  PSGradientInfo again;
  ps::GradientFillSettings againSettings;
  ps::ReadGradientMap(map, again, againSettings);
  kfuzz::Require(again.colourStops.size() == gradient.colourStops.size() &&
                     again.opacityStops.size() == gradient.opacityStops.size() && againSettings.name == settings.name,
                 "a gradient map reads back otherwise");
  if (CLayerEffectsCollection* set = file.GetLayerEffects(i)) set->Release();
  kfuzz::Require(file.GetLayerEffects(i) == nullptr, "an effect set handed over twice");
  std::unique_ptr<TypeLayerInfo> type(file.GetTypeLayerInfo(i));
  kfuzz::Require(file.GetTypeLayerInfo(i) == nullptr, "a type record handed over twice");
  if (CPath* mask = file.GetVectorMask(i)) {
    CRect bounds;
    mask->Bounds(bounds);
    mask->Release();
  }
  kfuzz::Require(file.GetVectorMask(i) == nullptr, "a vector mask handed over twice");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  if (size < 3 || size > 0x100000) return 0;
  const bool little = (data[0] & 1) != 0;
  static const double kFactors[] = {1.0, 0.5, 2.0, 0.3};
  const double factor = kFactors[(data[0] >> 1) & 3];
  const SInt16 count = SInt16(little ? (data[1] | (data[2] << 8)) : ((data[1] << 8) | data[2]));
  std::vector<uint8_t> bytes(data + 3, data + size);
  bytes.push_back(0);
  LDataStream stream(bytes.data(), SInt32(size - 3), little ? LStream::kLittleEndian : LStream::kBigEndian);
  SectionFile file(&stream);
  file.SetScalingFactor(factor);
  try {
    file.ReadLayerInfo(SInt32(size - 3), count, 8);
  } catch (const CException&) {
  }
  kfuzz::Require(stream.GetMarker() == 0, "the section's reader moved the stream");
  kfuzz::Require(file.GetLayerCount() <= (count > 0 ? count : 0), "more layers than the count");
  for (SInt32 i = 0; i < file.GetLayerCount(); ++i) {
    file.SetCurrentLayer(i);
    const CLayerInfo* layer = file.GetCurrentLayer();
    LayerInfo info;
    file.GetLayerInfo(info, i);
    BlendingRange ranges;
    file.GetBlendingRanges(i, ranges);
    AskSettings(file, i);
    for (SInt32 c = 0; c < layer->GetChannelCount(); ++c) {
      const channelInfo* ch = layer->GetChannel(c);
      const double dw = ch->GetWidth() * factor, dh = ch->GetHeight() * factor;
      if (dw < 1 || dh < 1 || dw * dh > double(kSectionMaxPixels)) continue;
      const SInt32 w = SInt32(dw), h = SInt32(dh);
      LHandleStream out(LStream::kBigEndian);
      ProgressRate rate;
      try {
        const SInt32 rowBytes = w * 2;
        file.GetCurrentLayerChannelData(out, w, h, rowBytes, ch->GetPhotoshopChannelID(), rate);
        kfuzz::Require(out.GetLength() == 0 || SInt64(out.GetLength()) == SInt64(rowBytes) * h,
                       "a channel wrote other than its rows");
      } catch (const CException&) {
      }
    }
    // Bounds come from the file and may lie beyond 32 bits: clamp before
    // converting.
    const SInt32 w = SInt32(std::clamp(info.bounds.Width(), 0.0, 64.0)),
                 h = SInt32(std::clamp(info.bounds.Height(), 0.0, 64.0));
    if (w < 1 || h < 1) continue;
    for (SInt32 interleaved = 0; interleaved < 2; ++interleaved) {
      SPixelInfo s;
      s.dpi = 72;
      s.bounds = CRect(0, 0, h, w);
      s.mode = kImageModeRGBColor;
      s.loPlane = 0;
      s.hiPlane = 3;
      s.colBytes = interleaved ? 4 : 1;
      s.rowBytes = interleaved ? w * 4 : w;
      s.planeBytes = interleaved ? 1 : ((w + 15) & ~15) * h;
      CTile tile(s, nullptr);
      try {
        file.GetCurrentLayerTile(tile);
      } catch (const CException&) {
      }
    }
  }
  return 0;
}
