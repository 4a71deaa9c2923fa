#include "engine/PSLayerSettings.h"

#include <algorithm>

#include "foundation/CException.h"
#include "foundation/LDataStream.h"
#include "foundation/Utilities.h"
#include "photoshop/CLayeredImageFile.h"
#include "paths/CPath.h"
#include "photoshop/DescriptorObj.h"
#include "photoshop/PSLayerBlocks.h"

namespace ps {

namespace {

constexpr UInt32 Code(const char (&s)[5]) {
  return (UInt32(UInt8(s[0])) << 24) | (UInt32(UInt8(s[1])) << 16) | (UInt32(UInt8(s[2])) << 8) |
         UInt32(UInt8(s[3]));
}

// The root object of a fill block's descriptor: version (16), then the
// object (class name, class identifier, items).
std::unique_ptr<ReferenceObj> ReadFillDescriptor(LStream& in) {
  SInt32 version = 0;
  in >> version;
  return std::make_unique<ReferenceObj>(in);
}

}  // namespace

LayerSettings::LayerSettings(PixelMode documentMode) : mixer(SInt32(documentMode)) {}

void LayerSettings::ReadBlock(UInt32 key, const unsigned char* body, SInt32 length) {
  if (length < 0) length = 0;
  LDataStream in(const_cast<unsigned char*>(body), length, LStream::kBigEndian);
  switch (key) {
    case Code("brit"):
      in >> brightness >> contrast;
      kind = 8;
      break;
    case Code("thrs"): {
      UInt16 level = 0;
      in >> level;
      threshold = UInt8(level & 0xFF);
      kind = 7;
      break;
    }
    case Code("post"):
      in >> posterize;
      kind = 6;
      break;
    case Code("nvrt"): kind = 5; break;
    case Code("levl"): {
      auto record = std::make_unique<levelRecordArray>();
      record->read(in);
      levels = std::move(record);
      kind = 3;
      break;
    }
    case Code("curv"): {
      auto record = std::make_unique<CurveMap>();
      record->read(in);
      curves = std::move(record);
      kind = 4;
      break;
    }
    case Code("mixr"):
      mixer.read(in);
      kind = 9;
      break;
    case Code("blnc"): {
      auto record = std::make_unique<ColourBalance>();
      record->read(in);
      balance = std::move(record);
      kind = 10;
      break;
    }
    case Code("selc"): {
      auto record = std::make_unique<selectiveColour>();
      record->read(in);
      selective = std::move(record);  // a second block replaces the first
      kind = 11;
      break;
    }
    case Code("hue "):
    case Code("hue2"):
      hue.ReadPhotoshopSettings(in);
      kind = 2;
      break;
    case Code("phfl"):
      if (length == 0) break;  // an empty block makes no photo filter
      if (!photoFilter.get()) photoFilter.reset(new PhotoFilter());
      photoFilter->read(in);
      kind = 15;
      break;
    case Code("SoCo"):
      kind = 14;
      hasSolid = true;
      if (length > 0) {
        std::unique_ptr<ReferenceObj> root = ReadFillDescriptor(in);
        if (auto* colour = dynamic_cast<ColourDescriptorObj*>(root->findChildByKey(Code("Clr ")))) {
          std::string name;
          colour->GetInk(solid, name);
        }
      }
      break;
    case Code("PtFl"):
      kind = 12;
      hasPattern = true;
      if (length > 0) {
        std::unique_ptr<ReferenceObj> root = ReadFillDescriptor(in);
        if (auto* pattern = dynamic_cast<PatternRefDescriptorObj*>(root->findChildByKey(Code("Ptrn"))))
          pattern->GetPatternNameAndID(patternName, patternID);
        if (const DescriptorObj* scale = root->findChildByKey(Code("Scl "))) patternScale = scale->GetDoubleValue();
      }
      break;
    case Code("GdFl"): kind = 13; break;
    case Code("grdm"):
      if (length > 0) {
        auto record = std::make_unique<PSGradientInfo>();
        ReadGradientMap(in, length, *record);
        gradient = std::move(record);
        kind = 13;
      }
      break;
    default: break;
  }
}

CPath* ReadLayerVectorMask(const CLayeredImageFile& file, SInt32 index) {
  const CLayerInfo* record = file.GetLayer(index);
  if (!record) return nullptr;
  const std::vector<unsigned char>* body = record->GetBlock(Code("vmsk"));
  if (!body || body->size() <= 8 || body->size() > size_t(INT32_MAX)) return nullptr;
  CRect reference = record->GetBounds();
  if (reference.IsEmpty()) reference = record->GetLayerMaskBounds();
  if (reference.IsEmpty()) reference = CRect(0, 0, file.height(), file.width());
  std::vector<unsigned char> copy(*body);
  LDataStream in(copy.data(), SInt32(copy.size()), LStream::kBigEndian);
  try {
    return ps::ReadVectorMask(in, SInt32(copy.size()), reference);
  } catch (const std::exception& e) {
    LOGPROC("vector mask not read (%s)", e.what());
    return nullptr;
  }
}

TypeLayerInfo* ReadLayerTypeInfo(const CLayeredImageFile& file, SInt32 index) {
  const CLayerInfo* record = file.GetLayer(index);
  if (!record) return nullptr;
  const std::vector<unsigned char>* body = record->GetBlock(Code("tySh"));
  if (!body || body->empty() || body->size() > size_t(INT32_MAX)) return nullptr;
  std::vector<unsigned char> copy(*body);
  LDataStream in(copy.data(), SInt32(copy.size()), LStream::kBigEndian);
  auto info = std::make_unique<TypeLayerInfo>();
  try {
    info->read(in);
  } catch (const std::exception& e) {
    LOGPROC("type record not read (%s)", e.what());
    return nullptr;
  }
  return info.release();
}

void ReadGradientMap(LStream& in, SInt32 length, PSGradientInfo& gradient) {
  SInt16 version = 0;
  unsigned char reverse = 0, dither = 0;
  SInt32 nameLength = 0;
  in >> version >> reverse >> dither >> nameLength;
  // The name's UTF-16 units are passed over: the engine's gradient has no
  // name.  Its length is checked against the block first.
  const SInt64 left = SInt64(length) - in.GetMarker();
  if (nameLength < 0 || SInt64(nameLength) * 2 > left)
    throw CLoggingException("ReadGradientMap", "gradient name length %d beyond the block", int(nameLength));
  in.SetMarker(in.GetMarker() + nameLength * 2, LStream::kFromStart);
  std::vector<GradientColourStop> colours;
  SInt16 count = 0;
  in >> count;
  for (SInt32 i = 0; i < count; ++i) {
    GradientColourStop stop;
    SInt16 last = 0;
    in >> stop.location >> stop.midpoint;
    stop.colour.read(in);
    in >> last;
    if (i < PSGradientInfo::kMaxStops) colours.push_back(stop);
  }
  std::vector<GradientOpacityStop> opacities;
  in >> count;
  for (SInt32 i = 0; i < count; ++i) {
    GradientOpacityStop stop;
    SInt16 opacity = 0;
    in >> stop.location >> stop.midpoint >> opacity;
    stop.opacity = UInt16(opacity);
    if (i < PSGradientInfo::kMaxStops) opacities.push_back(stop);
  }
  gradient.colourStops = std::move(colours);
  gradient.opacityStops = std::move(opacities);
}

std::unique_ptr<LayerSettings> ReadLayerSettings(const CLayerInfo& record, PixelMode documentMode) {
  auto settings = std::make_unique<LayerSettings>(documentMode);
  // 'hue ' before 'hue2', so that the newer form wins when both are there.
  static constexpr UInt32 kKeys[] = {Code("brit"), Code("thrs"), Code("post"), Code("nvrt"), Code("levl"),
                                     Code("curv"), Code("mixr"), Code("blnc"), Code("selc"), Code("hue "),
                                     Code("hue2"), Code("phfl"), Code("SoCo"), Code("PtFl"), Code("GdFl"),
                                     Code("grdm")};
  for (UInt32 key : kKeys) {
    const std::vector<unsigned char>* body = record.GetBlock(key);
    if (!body || body->empty()) continue;
    try {
      settings->ReadBlock(key, body->data(), SInt32(std::min<size_t>(body->size(), INT32_MAX)));
    } catch (const std::exception& e) {
      // The record was accepted when the document was read; a settings body
      // that cannot be followed leaves the defaults of its kind.
      LOGPROC("settings block not read (%s)", e.what());
    }
  }
  settings->kind = record.GetAdjustmentType();
  return settings;
}

LayerSettingsList::LayerSettingsList(const CLayeredImageFile& file)
    : mMode(PixelMode(file.mode())), mFile(&file) {}

void LayerSettingsList::AddLayer(const std::vector<LayerBlock>& blocks) {
  auto layer = std::make_unique<LayerSettings>(mMode);
  for (const LayerBlock& b : blocks) layer->ReadBlock(b.key, b.body.data(), SInt32(b.body.size()));
  mLayers.push_back(std::move(layer));
}

const LayerSettings* LayerSettingsList::Layer(SInt32 index) const {
  if (mFile) {
    if (index == -1) index = mFile->GetCurrentLayerIndex();
    const CLayerInfo* record = mFile->GetLayer(index);
    if (index < 0 || !record) return nullptr;
    auto it = mRead.find(index);
    if (it == mRead.end()) it = mRead.emplace(index, ReadLayerSettings(*record, mMode)).first;
    return it->second.get();
  }
  if (index == -1) index = mCurrent;
  if (index < 0 || index >= CountLayers()) return nullptr;
  return mLayers[size_t(index)].get();
}

SInt32 LayerSettingsList::GetAdjustmentLayerType(SInt32 index) const {
  const LayerSettings* l = Layer(index);
  return l ? l->kind : 0;
}

void LayerSettingsList::GetAdjustmentCurves(CurveMap& curves, SInt32 index) const {
  const LayerSettings* l = Layer(index);
  if (!l) return;
  curves = l->curves ? *l->curves : CurveMap();
}

bool LayerSettingsList::GetLevelRecord(levelRecordArray* levels, SInt32 index) const {
  const LayerSettings* l = Layer(index);
  if (!l || !l->levels || !levels) return false;
  *levels = *l->levels;
  return true;
}

void LayerSettingsList::GetBrightnessContrast(SInt16& brightness, SInt16& contrast, SInt32 index) const {
  const LayerSettings* l = Layer(index);
  brightness = l ? l->brightness : 0;
  contrast = l ? l->contrast : 0;
}

SInt32 LayerSettingsList::GetThreshhold(SInt32 index) const {
  const LayerSettings* l = Layer(index);
  return l ? l->threshold : 0;
}

SInt32 LayerSettingsList::GetPosterisationLevel(SInt32 index) const {
  const LayerSettings* l = Layer(index);
  return l ? l->posterize : 255;
}

void LayerSettingsList::GetMixingValues(mixingValues& values, SInt32 index) const {
  const LayerSettings* l = Layer(index);
  if (!l) throw CLoggingException("GetMixingValues", "unknown layer id");
  values = l->mixer;
}

bool LayerSettingsList::GetColourBalance(ColourBalance& balance, SInt32 index) const {
  const LayerSettings* l = Layer(index);
  if (!l) return false;
  const unsigned char pad = balance.pad;  // assignment keeps the target's pad
  balance = l->balance ? *l->balance : ColourBalance();
  balance.pad = pad;
  return true;
}

bool LayerSettingsList::GetSelectiveColours(selectiveColour& selective, SInt32 index) const {
  const LayerSettings* l = Layer(index);
  if (!l || !l->selective) return false;
  selective = *l->selective;
  return true;
}

void LayerSettingsList::GetHueSaturationSettings(CHueSettings& hue, SInt32 index) const {
  const LayerSettings* l = Layer(index);
  if (!l) throw CLoggingException("GetHueSaturationSettings", "called with invalid index to layer");
  hue = l->hue;
}

PhotoFilter* LayerSettingsList::GetPhotoFilterRecord(SInt32 index) const {
  const LayerSettings* l = Layer(index);
  return l ? l->photoFilter.get() : nullptr;
}

bool LayerSettingsList::GetSolidLayerInk(Ink& ink, SInt32 index) const {
  const LayerSettings* l = Layer(index);
  if (!l) return false;
  ink = l->solid;
  return true;
}

bool LayerSettingsList::GetPatternNameAndID(std::wstring& name, std::string& id, SInt32 index) const {
  const LayerSettings* l = Layer(index);
  if (!l) {
    name.clear();
    id.clear();
    return false;
  }
  name = l->patternName;
  id = l->patternID;
  return true;
}

bool LayerSettingsList::GetPatternScale(double& scale, SInt32 index) const {
  const LayerSettings* l = Layer(index);
  if (!l) {
    scale = 1.0;
    return false;
  }
  scale = l->patternScale;
  return true;
}

bool LayerSettingsList::GetGradientInfo(PSGradientInfo& gradient, SInt32 index) const {
  const LayerSettings* l = Layer(index);
  if (!l) return false;
  if (l->gradient) gradient = *l->gradient;
  return true;
}

}  // namespace ps
