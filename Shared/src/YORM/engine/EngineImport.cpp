// Import of a layered document (a Photoshop document or the layer section
// of a layered TIFF) into the engine: layer by layer when the engine can
// render the layers, else as one composite layer made from the document's
// merged image; then the document-wide data (alpha channels, duotone
// record, channel records, clipping paths, working path, background
// colour, patterns, global light) and the document's colour transform.
#include <algorithm>
#include <cinttypes>
#include <memory>
#include <vector>

#include "channels/ProgressRate.h"
#include "effects/CLayerEffectsCollection.h"
#include "colour/ColorTransforms.h"
#include "engine/CAdjustmentLayer.h"
#include "engine/CFillLayer.h"
#include "engine/CIEPath.h"
#include "engine/CImageLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "foundation/Utilities.h"
#include "foundation/CUniString.h"
#include "foundation/LStream.h"
#include "foundation/MemoryServices.h"
#include "paths/CPath.h"
#include "photoshop/CLayeredImageFile.h"
#include "pixels/CTile.h"
#include "pixels/DuotoneInfo.h"
#include "pixels/SChannelInfo.h"
#include "toolbox/CoreFoundation.h"
#include "toolbox/Memory.h"

namespace {

// The layered file as the engine's image layers load their channels from it.
class DocumentChannels : public ILayeredDocumentSource {
public:
  explicit DocumentChannels(CLayeredImageFile& file) : mFile(file) {}
  SInt32 GetBitsPerSample() const override { return mFile.depth(); }
  bool GetCurrentLayerChannelData(LStream& out, SInt32 width, SInt32 height, SInt32 rowBytes, SInt32 channelIndex,
                                  ProgressRate& progress) const override {
    // A colour channel the document's layer does not carry (an adjustment
    // layer holds only its masks) is delivered as rows of 0.
    if (!mFile.GetCompositeMode() && channelIndex >= 0) {
      const CLayerInfo* layer = mFile.GetCurrentLayer();
      if (layer && !layer->FindChannel(channelIndex)) {
        if (height > 0 && rowBytes > 0) {
          const std::vector<unsigned char> zeros(static_cast<size_t>(rowBytes), 0);
          for (SInt32 y = 0; y < height; ++y) out.WriteData(zeros.data(), rowBytes);
        }
        return true;
      }
    }
    // The channel store takes the answer as a success flag; the file
    // answers whether the work was stopped.
    return !mFile.GetCurrentLayerChannelData(out, width, height, rowBytes, channelIndex, progress);
  }
  SInt32 GetLayerCount() const override { return mFile.GetLayerCount(); }
  unsigned char GetCurrentLayerMaskDefaultColor() const override {
    return mFile.GetLayerCount() > 0 ? mFile.GetCurrentLayerMaskDefaultColor() : 255;
  }

private:
  CLayeredImageFile& mFile;
};

// The engine layer of the kind a document layer asks for (the file's layer
// `index` is current), or null for a kind the engine does not make.  A
// shape layer takes the layer's vector mask as its path.
CImageLayer* MakeDocumentLayer(CPrivateImageEngine* engine, LayerInfo& info, CLayeredImageFile& file, SInt32 index) {
  const SInt32 type = file.GetAdjustmentLayerType(-1);
  if (info.adjustment) {
    switch (type) {
      case kHueSaturationAdjustment: return new CHueAdjustmentLayer(engine, info, file);
      case kLevelsAdjustment: return new CLevelAdjustmentLayer(engine, info, file);
      case kCurvesAdjustment: return new CCurveAdjustmentLayer(engine, info, file);
      case kInvertAdjustment: return new CInvertAdjustmentLayer(engine, info, file);
      case kPosterizeAdjustment: return new CPosterizeAdjustmentLayer(engine, info, file);
      case kThresholdAdjustment: return new CThreshholdAdjustmentLayer(engine, info, file);
      case kBrightnessContrastAdjustment: return new CBrightnessAdjustmentLayer(engine, info, file);
      case kChannelMixerAdjustment: return new CColourMixingAdjustmentLayer(engine, info, file);
      case kColourBalanceAdjustment: return new CColourBalanceAdjustmentLayer(engine, info, file);
      case kSelectiveColourAdjustment: return new CSelectiveColourAdjustmentLayer(engine, info, file);
      case kPhotoFilterAdjustment: return new CPhotoFilterAdjustmentLayer(engine, info, file);
      case kNotAdjustment: return nullptr;
      default: LOGPROC("This type of adjustment layer not handled here"); return nullptr;
    }
  }
  if (info.dynamicFill) {
    switch (type) {
      case kPatternFillAdjustment: return new CPatternAdjustmentLayer(engine, info, file);
      case kGradientFillAdjustment: return new CGradientAdjustmentLayer(engine, info, file);
      case kSolidColourFillAdjustment:
        if (file.GetLayerType(index) == FourCharCode32("shap")) {
          auto* layer = new CShapeLayer(engine, info, file);
          layer->BuildMatte();
          return layer;
        }
        return new CSolidColourLayer(engine, info, file, CAdjustmentLayer::kSCF1);
      default: return nullptr;
    }
  }
  return new CImageLayer(engine, info, false);
}

}  // namespace

bool CPrivateImageEngine::CanRenderPhotoshopDocument(const CLayeredImageFile& file, SInt32* reason) {
  auto answer = [reason](bool yes, SInt32 why) {
    if (reason) *reason = why;
    return yes;
  };
  const SInt32 mode = file.mode();
  const bool sixteen = file.depth() == 16;
  const bool several = file.GetLayerCount() > 1;
  switch (mode) {
    case kImageModeBitmap: return answer(false, 1);
    case kImageModeHSLColor:
    case kImageModeHSBColor:
    case kImageModeMultitone:
    case kImageModeLabColor: return answer(false, sixteen ? 256 : 1);
    case kImageModeCMYKColor:
      if (sixteen && several) return answer(false, 128);
      break;
    case kImageModeGray16:
      if (several) return answer(false, 2048);
      break;
    case kImageModeRGB48:
      if (several) return answer(false, 64);
      break;
    case kImageModeDefault:
      LOGPROC("kImageModeDefault not expected here");
      break;
    case kImageModeGrayScale:
    case kImageModeIndexedColor:
    case kImageModeRGBColor:
    case kImageModeMultichannel: break;
    case kImageModeHexachrome:
      LOGPROC("Hexachrome plates not handled");
      return answer(false, 0);
    case kImageModeSpotColor:
      LOGPROC("Spot colour image mode not handled here ");
      return answer(false, 0);
    default:
      LOGPROC("Unexpected mode not handled here");
      return answer(false, 0);
  }
  if (file.GetChannelCount() > 32) return answer(false, 512);
  if (file.GetBlendModeMapping() & 0xFF800000u) return answer(false, 8);
  if (file.HasLayerEffects() || file.HasDynamicFills()) {
    const UInt32 outside = file.GetEffectsMapping() & ~0x17u;
    if (outside) return answer(false, (outside & 0x20) ? 40 : 32);
    if (file.GetMaximumEffectSize() > 50) return answer(false, 1024);
    return answer(true, 0);
  }
  if (file.HasAdjustmentLayers()) return answer(false, 2);
  return answer(true, 0);
}

// The rate's procedure hears every row loaded; a stop it asks for throws
// userCancelledException, the layer keeping what was loaded.
CLayerID CPrivateImageEngine::PrivateAddCompositeLayer(CLayeredImageFile& file, CMatrix& matrix, SInt32 mode,
                                                       imageengine::ProgressRate* rate) {
  const double ratio = dpi() / file.dpi();
  const double tx = matrix.tx, ty = matrix.ty;
  matrix.tx = 0;
  matrix.ty = 0;
  matrix.Scale(ratio);
  double w = file.width(), h = file.height(), ox = 0, oy = 0;
  matrix.Transform(w, h);
  matrix.Transform(ox, oy);
  matrix.tx = tx;
  matrix.ty = ty;
  const SInt32 left = tolong(tx), top = tolong(ty);
  CRect rect(top, left, top + tolong(h - oy), left + tolong(w - ox));
  if (file.mode() == kImageModeIndexedColor) {
    SPaletteInfo palette;
    file.GetColorPalette(palette);
    SetColorPalette(palette);
  }
  auto* layer = new CImageLayer(this, rect, mode, false);
  AppendLayer(layer);
  layer->SetComposite();
  mCurrentLayer = layer->GetLayerID();
  DocumentChannels channels(file);
  // The rows of every channel count once against the rate's window.
  ProgressRate loading;
  if (rate) {
    if (rate->total == 0) {
      rate->total = SInt32(std::min<SInt64>(SInt64(height()) * std::max<SInt32>(planes(), 1), INT32_MAX));
      rate->start = 0;
      rate->end = rate->total;
    }
    loading.value = rate->total;
    loading.current = rate->start;
    loading.callback = rate->proc;
  }
  file.SetCompositeMode(true);
  bool stopped = false;
  try {
    stopped = layer->LoadChannelData(channels, loading);
    for (SInt32 i = 0; i < mAlphaCount && !stopped; ++i)
      stopped = !LoadChannelData(channels, mAlphaKeys[i], file.GetPrimaryChannelCount() + i, loading);
  } catch (...) {
    file.SetCompositeMode(false);
    throw;
  }
  file.SetCompositeMode(false);
  if (rate) rate->start = loading.current;
  // A stop asked for while the channels load ends the work; the layer keeps
  // what was loaded.
  if (stopped) throw userCancelledException();
  return layer->GetLayerID();
}

SInt32 CImageEngine::ImportPhotoshopDocument(CLayeredImageFile& file, double resolution, bool compositeOnly) {
  CEngineGuard guard(this);
  return PrivateImportPhotoshopDocument(file, resolution, compositeOnly);
}

SInt32 CPrivateImageEngine::PrivateImportPhotoshopDocument(CLayeredImageFile& file, double resolution,
                                                           bool compositeOnly) {
  const double scale = resolution / file.dpi();

  // The engine's previous content goes: its layers are released.
  ClearLayers();
  ClearAlphaChannels();
  ClearPaths();
  mNextLayerSerial = 0;
  mNextPathSerial = 0;
  mRotation = 0.0;
  ResetCurrentLayerID();

  // Which way: the layers, or the composite.
  SInt32 answer = 0;
  const bool composite = file.CompositeIsPresent();
  if (compositeOnly) {
    if (!composite) return -1;
    answer = 1;
  } else if (file.GetLayerCount() > 0 && file.ChannelOffsetsResult() != 0) {
    // Layers whose channel data could not all be found are not loaded.
    if (!composite) return -2;
    answer = 1;
  } else {
    SInt32 reason = 0;
    if (!CanRenderPhotoshopDocument(file, &reason)) {
      if (reason & 0x200) return -3;
      if (!composite) return -2;
      answer = (file.mode() == kImageModeCMYKColor && (file.GetAdjustmentMapping() & 0x18)) ? 2 : 1;
    }
  }

  // The engine's pixel description: the file's, planar, at the import's
  // resolution.
  SPixelInfo info = file.info();
  info.colBytes = std::max<SInt32>(file.depth() / 8, 1);
  info.whiteIsZero = false;
  if (scale != 1.0) {
    info.dpi = resolution;
    info.bounds.Scale(scale, scale);
    info.bounds.Round();
  }
  const SInt32 w = tolong(info.bounds.Width()), h = tolong(info.bounds.Height());
  info.rowBytes = SInt32((SInt64(w) * std::max<SInt32>(file.depth(), 1) + 7) / 8);
  info.planeBytes = SInt32(((SInt64(info.rowBytes) + 15) & ~SInt64(15)) * h);
  const PixelEngineProgressProc proc = GetProgressProc();
  Initialise(info, SInt32(std::min<SInt64>(SInt64(MaxMem(nullptr)) / 8, INT32_MAX)));
  SetProgressProc(proc);
  CMatrix m;
  m.Scale(width(), height());
  SetMatrix(m);
  // The disk cache is made room for one full-size channel.
  {
    const SInt64 channelBytes = ((SInt64(width()) * depth() + 7) / 8) * height();
    if (IsCacheBlessed()) {
      SetBlessedCacheStreamLength(UInt32(std::min<SInt64>(channelBytes, UINT32_MAX)));
    } else if (LStream* cache = GetStream()) {
      // Never shorter: the file keeps what it holds.
      if (channelBytes > cache->GetLength() && channelBytes <= INT32_MAX) cache->SetLength(SInt32(channelBytes));
    }
  }
  SetMaximumTileWidth(width());
  SetMaximumTileHeight(height());
  file.SetScalingFactor(scale);
  {
    ps::TUnitOfMeasurement widthUnit = 0, heightUnit = 0;
    file.GetWidthHeightMeasurementUnits(widthUnit, heightUnit);
    mWidthUnit = widthUnit;
    mHeightUnit = heightUnit;
  }
  ImportColourTransform(file);

  // Progress: the file's scan lines, plus the alpha rows.
  const SInt32 planesOfFile = file.planes();
  SInt64 maximum = proc ? SInt64(file.ProgressMax()) + (planesOfFile > file.GetPrimaryChannelCount() ? height() : 0) : 0;
  SInt64 current = 0;
  auto report = [&](SInt64 step) {
    current += step;
    return proc && proc(SInt32(std::min<SInt64>(current, INT32_MAX)), SInt32(std::min<SInt64>(maximum, INT32_MAX)));
  };

  bool alphasMade = false;
  const SInt32 alphas = planesOfFile - file.GetPrimaryChannelCount();
  if (file.GetLayerCount() == 0 || answer != 0) {
    for (SInt32 i = 0; i < std::min<SInt32>(alphas, 32); ++i) AddAlphaChannel();
    alphasMade = true;
    CMatrix identity;
    try {
      if (answer != 0) {
        imageengine::ProgressRate rate;
        rate.proc = proc;
        PrivateAddCompositeLayer(file, identity, 0, proc ? &rate : nullptr);
      } else {
        // A document without layers: its pixels through its tiles.
        PrivateAddLayer(&file, identity, 0, false, nullptr);
      }
    } catch (const userCancelledException&) {
      return -1;
    }
  } else {
    DocumentChannels channels(file);
    for (SInt32 i = 0; i < file.GetLayerCount(); ++i) {
      file.SetCurrentLayer(i);
      LayerInfo layerInfo;
      file.GetLayerInfo(layerInfo, i);
      std::unique_ptr<CImageLayer> made(MakeDocumentLayer(this, layerInfo, file, i));
      if (!made) continue;
      CImageLayer* layer = made.get();
      AppendLayer(layer);
      made.release();
      BlendingRange ranges;
      file.GetBlendingRanges(i, ranges);
      layer->SetBlendingRange(ranges);
      // The file hands each object over once (a shape layer has taken its
      // vector mask already); the layer adopts the effect set's reference.
      if (CLayerEffectsCollection* effects = file.GetLayerEffects(i)) {
        if (layerInfo.effectsLayer) layer->SetLayerEffects(effects);
        else effects->Release();
      }
      if (layerInfo.typeLayer) layer->SetTypeLayerInfo(file.GetTypeLayerInfo(i));
      {
        // The layer keeps a copy of the mask, in engine pixels.
        TInterfacePtr<CPath> mask(file.GetVectorMask(i));
        if (mask.get()) {
          if (scale != 1.0) mask->Scale(scale, scale);
          layer->AppendClippingPath(mask.get());
        }
      }
      mCurrentLayer = layer->GetLayerID();
      // Each channel reports its rows as it loads; the procedure can stop
      // the import in the middle of a layer.
      ProgressRate loading;
      loading.value = SInt32(std::min<SInt64>(maximum, INT32_MAX));
      loading.current = SInt32(std::min<SInt64>(current, INT32_MAX));
      loading.callback = proc;
      const bool stopped = layer->LoadChannelData(channels, loading);
      current = loading.current;
      if (stopped) return -1;
    }
  }

  // Channel records: the file's names, display colours and opacities; the
  // spot channels among the alpha channels are marked in the mask.
  ClearChannelInfo();
  mSpotChannelMask = 0;
  for (SInt32 k = 0; k < file.GetChannelCount(); ++k) {
    std::string name;
    file.GetResourceChannelName(k, name);
    CColorInfo colour;
    double opacity = 1.0;
    const bool spot = file.GetChannelDisplayColour(k, colour, opacity);
    auto record = std::make_unique<SChannelInfo>(spot);
    record->SetName(name);
    record->SetColor(colour);
    record->SetOpacity(opacity);
    CUniString unicode;
    file.GetChannelUnicodeName(k, unicode);
    const CFStringRef text = unicode;
    if (text) {
      const CFIndex length = CFStringGetLength(text);
      std::vector<UniChar> units(size_t(length > 0 ? length : 0));
      if (length > 0) CFStringGetCharacters(text, CFRangeMake(0, length), units.data());
      record->SetUnicodeName(units.data(), SInt32(units.size()));
    }
    AddChannelRecord(record.release(), -1);
    if (spot && k >= primaryChannelCount() && k < 32) mSpotChannelMask |= UInt32(1) << (31 - k);
  }

  // Duotone record, clipping paths.
  if (file.mode() == kImageModeMultitone) {
    std::unique_ptr<DuotoneInfo> duotone(file.ReleaseDuotoneInformation());
    if (duotone) SetDuotoneInfo(*duotone);
  }
  for (SInt32 u = 0; u < file.GetPathResourceCount(); ++u) {
    std::string name;
    if (file.GetLayeredClippingPathName(u, name) != 0) {
      LOGPROC("GetClippingPathName failed for path %" PRId32, u);
      continue;
    }
    CPath* path = file.ReleaseLayeredClippingPath(u);
    // The document's paths are in its own pixels; the engine's may be
    // another resolution's.
    if (path && scale != 1.0) path->Scale(scale, scale);
    AddClippingPath(path, name);
  }

  // Background colour and working path.
  {
    CColorInfo background;
    if (file.GetBackgroundColor(background)) PrivateSetBackgroundColor(background);
  }
  // (The file's resource paths arrive at its scaling factor already.)
  if (CPath* working = file.GetWorkingPath()) {
    auto record = std::make_unique<CIEPath>("Working Path", working, NewPathID(), false);
    AdoptWorkingPath(record.release());
  }

  // Alpha channels of a layered document, from its alpha tiles.
  if (!alphasMade && alphas > 0) {
    for (SInt32 i = 0; i < std::min<SInt32>(alphas, 32); ++i) AddAlphaChannel();
    const SInt32 tiles = file.GetAlphaTileCount();
    for (SInt32 t = 0; t < tiles; ++t) {
      std::unique_ptr<CTile> tile(file.GetAlphaTile(t));
      if (!tile) continue;
      for (SInt32 j = 0; j < mAlphaCount; ++j)
        SetChannelFromRect(tile->buffer() + SInt64(j) * tile->planeBytes(), tile->rowBytes(), tile->planeBytes(),
                           tile->bounds(), mAlphaKeys[j], false);
      if (report(height() / std::max<SInt32>(tiles, 1))) return -1;
    }
  }

  AppendPatterns(file);
  if (proc && current < maximum) proc(SInt32(std::min<SInt64>(maximum, INT32_MAX)), SInt32(std::min<SInt64>(maximum, INT32_MAX)));
  mGlobalAngle = file.GetGlobalAngle();
  mGlobalAltitude = file.GetGlobalAltitude();
  return answer;
}

void CPrivateImageEngine::ImportColourTransform(CLayeredImageFile& file) {
  // The engine's transform goes first; a transform that cannot be made
  // (or one of another mode, which the engine refuses) leaves the engine
  // without one and the import goes on.
  PrivateSetCMM(nullptr);
  try {
    ColorTransform* transform = nullptr;
    const SInt32 size = file.GetSizeOfICCProfile();
    if (size > 0) {
      // The profile's bytes are read no further than the resource holds.
      const SInt32 stored = std::min(size, file.GetResourceSize(1039));
      char* profile = file.detachresource(1039);
      if (profile) {
        try {
          if (stored > 0) transform = MakeCMM(profile, stored, PixelMode(mode()));
        } catch (...) {
          mem::free(profile);
          throw;
        }
        mem::free(profile);
      }
    } else if (file.GetCMM() && file.GetCMM()->HasProfile()) {
      transform = MakeCMM(static_cast<const ColorTransform*>(file.GetCMM()));
    } else {
      transform = MakeCMM(PixelMode(mode()));
    }
    if (transform && !PrivateSetCMM(transform)) transform->Release();
  } catch (const CException& e) {
    LOGPROC("MakeCMM failed (%s)", e.what());
  } catch (...) {
    LOGPROC("MakeCMM failed");
  }
}
