/*
 * Turns a layer's tagged blocks into typed settings and hands them out by layer position. AddLayer
 * runs a new LayerSettings over the blocks in order; ReadBlock picks a reader by key, fills the
 * matching member and sets kind, while members filled by earlier blocks stay. The getters look a
 * layer up through Layer, which resolves -1 to the current layer and gives null outside the list.
 * Each getter then has its own answer for a missing layer: a default, false, an untouched output
 * or an exception.
 */
#include "engine/PSLayerSettings.h"

#include "foundation/CException.h"
#include "foundation/LDataStream.h"
#include "photoshop/DescriptorObj.h"

namespace ps {

namespace {

// Packs four characters with the first in the top byte, so "brit" becomes 0x62726974 and can serve
// as a case label. The array bound of 5 admits only four-character literals, which is why "hue "
// needs its trailing space.
constexpr UInt32 Code(const char (&s)[5]) {
  return (UInt32(UInt8(s[0])) << 24) | (UInt32(UInt8(s[1])) << 16) | (UInt32(UInt8(s[2])) << 8) |
         UInt32(UInt8(s[3]));
}

// The root object of a fill block's descriptor: version (16), then the
// object (class name, class identifier, items).
std::unique_ptr<ReferenceObj> ReadFillDescriptor(LStream& in) {
  // The version is read only to bring the stream to the object; its value is not checked.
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
      // Set after the reading, so if the stream throws, kind keeps its earlier value.
      kind = 8;
      break;
    case Code("thrs"): {
      UInt16 level = 0;
      in >> level;
      // Only the low byte of the 16-bit level is kept: 128 stays 128, 256 would give 0.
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
      // The record is filled aside and moved in once complete, so a body that is too short leaves
      // the earlier levels in place. The other records held by unique_ptr follow the same pattern.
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
      // A second block is read into the filter that the first one made.
      if (!photoFilter.get()) photoFilter.reset(new PhotoFilter());
      photoFilter->read(in);
      kind = 15;
      break;
    case Code("SoCo"):
      // Kind and flag are set before the body is looked at, so an empty block still makes a solid
      // fill, with the default ink.
      kind = 14;
      hasSolid = true;
      if (length > 0) {
        std::unique_ptr<ReferenceObj> root = ReadFillDescriptor(in);
        // The cast gives null both for a missing child and for one of another class; either way
        // the ink stays as it was.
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
        // Without this item the scale stays at its initial 1.0.
        if (const DescriptorObj* scale = root->findChildByKey(Code("Scl "))) patternScale = scale->GetDoubleValue();
      }
      break;
    case Code("GdFl"):
    case Code("grdm"):
      // Nothing of a gradient's body is read here. An empty "GdFl" still sets the kind, an empty
      // "grdm" does not.
      if (key == Code("GdFl") || length > 0) kind = 13;
      break;
    default: break;
  }
}

void LayerSettingsList::AddLayer(const std::vector<LayerBlock>& blocks) {
  auto layer = std::make_unique<LayerSettings>(mMode);
  for (const LayerBlock& b : blocks) layer->ReadBlock(b.key, b.body.data(), SInt32(b.body.size()));
  // Appended only after its blocks are read, so an exception from ReadBlock leaves the list
  // unchanged.
  mLayers.push_back(std::move(layer));
}

const LayerSettings* LayerSettingsList::Layer(SInt32 index) const {
  if (index == -1) index = mCurrent;
  // The range test comes after the -1 lookup, so a current index that is out of range also gives
  // null.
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
  // A layer without curves resets the caller's map to the default; a missing layer leaves it
  // untouched.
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
  // The 255 is for a missing layer; a layer without a "post" block gives its initial 0.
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
  // Without a balance block the caller gets a default record and still true: the result says only
  // that the layer exists.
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
  // True does not mean that the layer is a solid fill; without a "SoCo" block the ink is the
  // default one.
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

}  // namespace ps
