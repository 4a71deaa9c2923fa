#include "engine/CPrivateImageEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <map>
#include <vector>

#include "channels/EnginePixelInput.h"
#include "colour/ColorTransforms.h"
#include "engine/CImageLayer.h"
#include "engine/ModeSwitch.h"
#include "engine/RenderThreads.h"
#include "foundation/CException.h"
#include "foundation/MemoryServices.h"
#include "pixels/CTile.h"
#include "foundation/PurgeRegistry.h"
#include "foundation/Utilities.h"
#include "foundation/temp_data.h"
#include "pixels/ColorTransform.h"
#include "toolbox/OSUtils.h"

namespace {

std::set<CPrivateImageEngine*>& Registry() {
  static std::set<CPrivateImageEngine*> engines;
  return engines;
}

SInt32 EnginePurgeProc(SInt32 bytes, bool inHeap) { return CPrivateImageEngine::PurgeMemory(bytes, inHeap); }

// a - b and a + b in 32 bits without relying on signed overflow.
inline SInt32 Sub32(SInt32 a, SInt32 b) { return SInt32(UInt32(a) - UInt32(b)); }

}  // namespace

CPrivateImageEngine::CPrivateImageEngine()
    : CPixelEngine(), ScratchObj(true), mLayers(), mLayerMap(), mCurrentLayer(), mAlphaCount(0), mAlphaKeys{},
      mNextLayerSerial(0), mNextPathSerial(0), mGlobalAngle(135), mGlobalAltitude(30), mRotation(0.0),
      mImageSettingsID(), mFilterSupport(2.0), mFilter(outputresampling::Mitchell_filter), mInterpolationMethod(0),
      mBackgroundColor(), mWhiteBackground(true), mBackgroundTransparent(false), mOpacityFlags(0), mWidthUnit(3),
      mHeightUnit(3), mMaxBlurMargin(0), mPreviewRecacheTolerance(10), mEffectsOn(true), mUpdateScaledPreview(true),
      mMatchPreviewDimensions(false), mReceiveTransform(nullptr), mDirtyMarks(0) {
  SetInterpolationMethod(0);
  RegisterImageEngine(this);
  mMaxBlurMargin = 0;
  RefreshInverseVariables();
}

CPrivateImageEngine::~CPrivateImageEngine() {
  try {
    Destroy();
  } catch (const CException& e) {
    LOGPROC("failed. %s", e.what());
  } catch (...) {
    LOGPROC("failed.");
  }
}

void CPrivateImageEngine::Destroy() {
  DeRegisterImageEngine(this);
  ClearLayers();
  ClearPaths();
  EndReceiveLayerData();
}

// ---- Identifiers ----

CLayerID CPrivateImageEngine::NewLayerID() {
  for (;;) {
    const UInt32 serial = UInt32(mNextLayerSerial);
    mNextLayerSerial = SInt32(serial + 1u);
    const CLayerID id(SInt32(idsource::Compose(serial)));
    // An id in use (the serial wrapped round within one time reading) or
    // the invalid id is passed over.
    if (id.Valid() && mLayerMap.count(id) == 0) return id;
  }
}

PathID CPrivateImageEngine::NewPathID() {
  for (;;) {
    const UInt32 serial = UInt32(mNextPathSerial);
    mNextPathSerial = SInt32(serial + 1u);
    const PathID id(SInt32(idsource::Compose(serial)));
    // The "none" id and an id of a path record already held are passed over.
    if (id != PathID() && !PathIDInUse(id)) return id;
  }
}

ImageSettingsID CPrivateImageEngine::NewImageSettingID() const {
  const UInt32 high = (idsource::Rand() << 16) ^ idsource::Clock();
  return ImageSettingsID((UInt64(high) << 32) | idsource::Time());
}

// ---- Settings ----

void CPrivateImageEngine::PrivateSetBackgroundColor(const CColorInfo& colour) {
  mBackgroundColor = colour;
  mWhiteBackground = false;
}

bool CPrivateImageEngine::PrivateSetOpacityPrecalcedInAlphaBeforeBlending(bool on) {
  const UInt32 before = mOpacityFlags;
  mOpacityFlags = on ? (mOpacityFlags | 1u) : (mOpacityFlags & ~1u);
  return before != mOpacityFlags;
}

bool CPrivateImageEngine::PrivateSetApplyOpacityToAccumulatedAlpha(bool on) {
  const UInt32 before = mOpacityFlags;
  mOpacityFlags = on ? (mOpacityFlags | 2u) : (mOpacityFlags & ~2u);
  return before != mOpacityFlags;
}

bool CPrivateImageEngine::ImageIsOnePlainLayer() const {
  if (mLayers.size() != 1 || mAlphaCount != 0 || mBackgroundTransparent || mInterpolationMethod != 0 ||
      mode() == kImageModeIndexedColor)
    return false;
  const auto* layer = dynamic_cast<const CImageLayer*>(mLayers.front());
  if (layer == nullptr || layer->GetLayerID() != mCurrentLayer || !layer->IsImageLayer() || layer->IsAlias() ||
      layer->IsAdjustmentLayer() || layer->IsDynamicFillLayer() || !layer->IsVisible() ||
      !layer->GetLayerContentVisible())
    return false;
  if (layer->Mode() != kNormalBlend || layer->Opacity() != 1.0 || layer->GetFillOpacity() != 255) return false;
  if (layer->GetMatteChannel() != -1 || layer->GetMaskChannel() != -1 || layer->EffectSet() != nullptr) return false;
  return layer->Bounds() == bounds();
}

void CPrivateImageEngine::SetInterpolationMethod(SInt32 method) {
  mInterpolationMethod = method;
  outputresampling::SelectFilter(method, mFilter, mFilterSupport);
}

void CPrivateImageEngine::StartReceiveLayerData(const CPixelEngine* source) {
  EndReceiveLayerData();
  if (!source) return;
  const PixelMode in = source->mode();
  const PixelMode out = mode();
  if (in == out || in == kImageModeBitmap || in == kImageModeIndexedColor || in == kImageModeSpotColor) return;
  ColorTransform* transform = nullptr;
  try {
    transform = MakeCMM(in, source->GetCMM(), out, GetCMM());
  } catch (const std::exception& e) {
    LOGPROC("MakeCMM failed (%s)", e.what());
    transform = nullptr;
  } catch (...) {
    LOGPROC("MakeCMM failed");
    transform = nullptr;
  }
  // A transform that cannot convert (no colour world could be made) would
  // leave the converted tiles unwritten: the mode switch then converts with
  // its own formulas instead.
  if (transform && !transform->Valid()) {
    LOGPROC("MakeCMM gave a transform that cannot convert");
    transform->Release();
    transform = nullptr;
  }
  mReceiveTransform = transform;
}

void CPrivateImageEngine::EndReceiveLayerData() {
  if (mReceiveTransform) mReceiveTransform->Release();
  mReceiveTransform = nullptr;
}

SInt32 CPrivateImageEngine::GetAlphaChannelKey(SInt32 n) const {
  if (n < 0 || n >= mAlphaCount) {
    throw CLoggingException("GetAlphaChannelKey", "idx (%d) out of range (%d)", int(n), int(mAlphaCount));
  }
  return mAlphaKeys[n];
}

void CPrivateImageEngine::ClearAlphaChannels() {
  for (SInt32 i = 0; i < mAlphaCount; ++i) {
    if (HasChannel(mAlphaKeys[i])) DeleteChannel(mAlphaKeys[i]);
  }
  mAlphaCount = 0;
  std::fill(std::begin(mAlphaKeys), std::end(mAlphaKeys), 0);
  CPixelEngine::ClearAlphaChannels();
}

void CPrivateImageEngine::SwitchOut() {
  for (CPrivateImageEngine* engine : Registry()) {
    engine->PurgeSystemHandles();
    engine->ClearTileCache();
  }
}

void CPrivateImageEngine::SwitchIn() {}

SInt32 CPrivateImageEngine::MemHeldInHeap() {
  SInt64 total = 0;
  for (const CPrivateImageEngine* engine : Registry()) {
    total += SInt64(engine->BytesInHeap()) + engine->GetApproxCacheMemorySize();
  }
  return SInt32(std::min<SInt64>(total, INT32_MAX));
}

// ---- The stack ----

void CPrivateImageEngine::MarkAreaDirty(const CRect& area) {
  ++mDirtyMarks;
  if (area.Width() > 0 && area.Height() > 0) SetDirtyCache(area);
}

CLayer* CPrivateImageEngine::FindLayer(const CLayerID& id) const {
  const auto it = mLayerMap.find(id);
  return it == mLayerMap.end() ? nullptr : it->second;
}

void CPrivateImageEngine::SetCurrentLayer(const CLayerID& id) { mCurrentLayer = id; }

CPrivateImageEngine::LayerList::iterator CPrivateImageEngine::Position(const CLayerID& id) {
  return std::find_if(mLayers.begin(), mLayers.end(), [&](CLayer* l) { return l->GetLayerID() == id; });
}

void CPrivateImageEngine::MoveBefore(LayerList::iterator what, LayerList::iterator where) {
  if (what == where) return;
  mLayers.splice(where, mLayers, what);
}

void CPrivateImageEngine::AppendLayer(CLayer* layer) {
  mLayers.push_back(layer);
  mLayerMap[layer->GetLayerID()] = layer;
}

bool CPrivateImageEngine::InsertLayer(const CLayerID& at, CLayer* layer) {
  const auto it = Position(at);
  if (it == mLayers.end()) return false;
  mLayers.insert(it, layer);
  mLayerMap[layer->GetLayerID()] = layer;
  return true;
}

TImageEngineError CPrivateImageEngine::InsertDefaultLayer(const CLayerID& after, CLayer* layer) {
  auto it = Position(after);
  if (it == mLayers.end()) return kIEUnknownLayer;
  mLayers.insert(std::next(it), layer);
  mLayerMap[layer->GetLayerID()] = layer;
  return kIENoError;
}

void CPrivateImageEngine::PrivateAddLayer(CLayer* layer, SInt32 position) {
  if (!layer) return;
  if (mLayers.empty() && width() == 1 && height() == 1) {
    const CRect b = layer->Bounds();
    if (!(b.Width() > 0) || !(b.Height() > 0)) {
      throw CLoggingException("PrivateAddLayer", "Cannot add an empty layer as the first layer in a CImageEngine");
    }
    if (layer->Type() == CLayer::kImageLayer) {
      SPixelInfo s;
      s.dpi = 72.0;
      s.bounds = b;
      s.loPlane = 0;
      s.hiPlane = 3;
      s.colBytes = 1;
      const SInt32 w = tolong(b.Width()), h = tolong(b.Height());
      s.rowBytes = SInt32((SInt64(w) + 15) & ~SInt64(15));
      s.planeBytes = SInt32(std::min<SInt64>(SInt64(s.rowBytes) * h, INT32_MAX));
      s.mode = kImageModeCMYKColor;
      s.whiteIsZero = false;
      CPixelEngine::Initialize(s, 0);
      CMatrix m = GetMatrix();
      m.Scale(w, h);
      SetMatrix(m);
      SetPreviewCanvasSize(std::max<SInt32>(w, 1), std::max<SInt32>(h, 1));
    }
  }
  const SInt32 count = SInt32(mLayers.size());
  if (position < 0 || position >= count) {
    mLayers.push_back(layer);
  } else {
    mLayers.insert(std::next(mLayers.begin(), position), layer);
  }
  mLayerMap[layer->GetLayerID()] = layer;
  layer->GetDirtyRectangles();
}

void CPrivateImageEngine::PrivateSubstituteLayer(const CLayerID& id, CLayer* newLayer) {
  if (!newLayer) {
    LOGPROC("newLayer == NULL");
    return;
  }
  const auto it = Position(id);
  if (it == mLayers.end()) return;
  CLayer* old = *it;
  newLayer->TransferOwnerShip(*old);
  if (mLayerMap.erase(id) == 0) LOGPROC("mLayerMap could not reconcile this layer.");
  mLayerMap[newLayer->GetLayerID()] = newLayer;
  *it = newLayer;
  old->Release();
}

void CPrivateImageEngine::RemoveLayer(CLayer* layer) {
  if (!layer) return;
  mLayerMap.erase(layer->GetLayerID());
  mLayers.remove(layer);
}

bool CPrivateImageEngine::PrivateDeleteLayer(const CLayerID& id) {
  CLayer* layer = FindLayer(id);
  if (!layer) return false;
  RemoveLayer(layer);
  if (mCurrentLayer == id) mCurrentLayer = BackgroundLayerID();
  // Alias layers showing the deleted layer go with it: out of the list and
  // the map, their reference released, so that none is left pointing at a
  // layer that no longer exists.
  for (auto it = mLayers.begin(); it != mLayers.end();) {
    CLayer* alias = *it;
    if (alias->TargetLayerID() == id) {
      alias->GetDirtyRectangles();
      it = mLayers.erase(it);
      mLayerMap.erase(alias->GetLayerID());
      if (mCurrentLayer == alias->GetLayerID()) mCurrentLayer = BackgroundLayerID();
      alias->Release();
    } else {
      ++it;
    }
  }
  if (mLayers.empty()) {
    layer->Release();
    mCurrentLayer = CLayerID();
    ClearPaths();
    ClearChannels();
    mAlphaCount = 0;
    ClearChannelHistogramCache();
  } else {
    layer->GetDirtyRectangles();
    layer->Release();
  }
  return true;
}

void CPrivateImageEngine::PrivateMoveLayerToTop(const CLayerID& id) {
  const auto it = Position(id);
  if (it == mLayers.end()) return;
  (*it)->GetDirtyRectangles();
  MoveBefore(it, mLayers.end());
}

void CPrivateImageEngine::PrivateMoveLayerToBottom(const CLayerID& id) {
  const auto it = Position(id);
  if (it == mLayers.end()) return;
  (*it)->GetDirtyRectangles();
  MoveBefore(it, mLayers.begin());
}

bool CPrivateImageEngine::PrivateMoveLayerAfter(const CLayerID& id, const CLayerID& target) {
  const auto what = Position(id);
  const auto where = Position(target);
  if (what == mLayers.end() || where == mLayers.end()) return false;
  if (what == where) return true;
  if (std::next(where) == mLayers.end()) {
    PrivateMoveLayerToTop(id);
    return true;
  }
  (*what)->GetDirtyRectangles();
  MoveBefore(what, std::next(where));
  return true;
}

bool CPrivateImageEngine::PrivateMoveLayerBefore(const CLayerID& id, const CLayerID& target) {
  const auto what = Position(id);
  const auto where = Position(target);
  if (what != mLayers.end() && where != mLayers.end() && what != where) {
    (*what)->GetDirtyRectangles();
    MoveBefore(what, where);
  }
  return false;
}

bool CPrivateImageEngine::PrivateSetLayerPosition(const CLayerID& id, SInt32 index) {
  if (index < 0) return false;
  if (index >= SInt32(mLayers.size())) {
    PrivateMoveLayerToTop(id);
    return true;
  }
  const auto what = Position(id);
  if (what == mLayers.end()) return true;
  const auto where = std::next(mLayers.begin(), index);
  if (what == where) return true;
  (*what)->GetDirtyRectangles();
  MoveBefore(what, where);
  return true;
}

SInt32 CPrivateImageEngine::MergeLayers(const CLayerID& from, const CLayerID& to) {
  auto it = Position(from);
  if (it == mLayers.end()) return 0;
  CLayer* target = *it;
  std::vector<CLayerID> combined;
  // Visible layers are combined while the target takes them; the walk ends
  // at the first it refuses, for a layer combined past it would move below
  // it.  A layer clipped to a combined one keeps its base: the walk ends
  // there too.  Hidden layers show nothing and stay as they are.
  for (++it; it != mLayers.end(); ++it) {
    CLayer* layer = *it;
    if (layer->IsVisible()) {
      const auto next = std::next(it);
      if (next != mLayers.end() && (*next)->GetGroupWithPreviousState()) break;
      if (!target->Merge(layer)) break;
      combined.push_back(layer->GetLayerID());
    }
    if (layer->GetLayerID() == to) break;
  }
  for (const CLayerID& id : combined) PrivateRemoveLayer(id);
  if (!combined.empty()) target->GetDirtyRectangles();
  return SInt32(combined.size());
}

void CPrivateImageEngine::Hit(const CPoint& point, std::vector<CLayerID>& ids, UInt32 flags) const {
  ids.clear();
  const CRect b = bounds();
  if (!(point.x >= b.left && point.x < b.right && point.y >= b.top && point.y < b.bottom)) return;
  if (!(flags & 1u)) return;
  for (auto it = mLayers.rbegin(); it != mLayers.rend(); ++it) {
    const CRect lb = (*it)->Bounds();
    if ((*it)->IsVisible() && point.x >= lb.left && point.x < lb.right && point.y >= lb.top && point.y < lb.bottom) {
      ids.push_back((*it)->GetLayerID());
    }
  }
}

void CPrivateImageEngine::GetArrayOfSelectedLayers(std::vector<CLayerID>& ids, bool bottomFirst) const {
  ids.clear();
  for (CLayer* l : mLayers)
    if (l->IsSelected()) ids.push_back(l->GetLayerID());
  if (!bottomFirst) std::reverse(ids.begin(), ids.end());
}

void CPrivateImageEngine::ClearLayers() {
  LayerList layers;
  layers.swap(mLayers);
  mLayerMap.clear();
  for (CLayer* l : layers) l->Release();
}

// ---- Registry and purge ----

void CPrivateImageEngine::RegisterImageEngine(CPrivateImageEngine* engine) {
  if (!engine) {
    SystemLog(3, "RegisterImageEngine called with NULL param");
    return;
  }
  if (Registry().empty() && !CPurgeRegistry::IsRegistered(EnginePurgeProc)) CPurgeRegistry::Register(EnginePurgeProc);
  Registry().insert(engine);
  std::srand(unsigned(UInt32(idsource::Clock()) ^ idsource::Rand()));
}

void CPrivateImageEngine::DeRegisterImageEngine(CPrivateImageEngine* engine) {
  Registry().erase(engine);
  if (Registry().empty()) {
    CPurgeRegistry::Unregister(EnginePurgeProc);
    CPixelEngine::PurgeGlobals(0x7FFFFFFF);
  }
}

bool CPrivateImageEngine::IsRegistered(const CPrivateImageEngine* engine) {
  return Registry().count(const_cast<CPrivateImageEngine*>(engine)) != 0;
}

SInt32 CPrivateImageEngine::RegisteredCount() { return SInt32(Registry().size()); }

SInt32 CPrivateImageEngine::PurgeMemory(SInt32 bytesNeeded, bool heapOnly) {
  SInt32 remaining = Sub32(bytesNeeded, CPixelEngine::PurgeGlobals(bytesNeeded));
  const SInt32 start = remaining;
  SInt32 last = remaining;
  for (;;) {
    std::multimap<SInt64, CPrivateImageEngine*> ranked;
    for (CPrivateImageEngine* e : Registry()) {
      const SInt64 held =
          SInt64(heapOnly ? e->BytesInHeap() : e->BytesInMemory()) + SInt64(e->GetApproxCacheMemorySize());
      if (held <= 0) continue;
      if (SInt64(remaining) <= held && held < SInt64(remaining) + 8192) {
        remaining = Sub32(remaining, e->Purge(remaining, heapOnly));
        if (remaining <= 0) return Sub32(start, remaining);
      } else {
        const SInt64 distance = held > remaining ? held - remaining : SInt64(remaining) - held;
        ranked.emplace(distance, e);
      }
    }
    if (ranked.empty()) break;
    for (const auto& [distance, e] : ranked) {
      (void)distance;
      const SInt32 purged = e->Purge(remaining, heapOnly);
      const SInt32 cache = e->GetApproxCacheMemorySize();
      e->ClearTileCache();
      const SInt64 freed = SInt64(purged) + cache;
      if (freed > 0) {
        remaining = SInt32(std::max<SInt64>(SInt64(remaining) - freed, INT32_MIN));
        break;
      }
    }
    if (ranked.size() == 1) break;
    if (remaining < last) {
      last = remaining;
    } else {
      break;
    }
  }
  return Sub32(start, remaining);
}

// ---- Pixels ----

std::unique_ptr<CTile> CPrivateImageEngine::ModeSwitch(const CTile& tile, const CColorInfo* colour) const {
  const modeswitch::EngineTarget target{mode(), depth(), primaryChannelCount(), mReceiveTransform, this};
  return modeswitch::ModeSwitch(tile, target, colour);
}

SInt32 CPrivateImageEngine::AddAlphaChannel() {
  if (mAlphaCount >= 32) throw CLoggingException("AddAlphaChannel", "no more than 32 alpha channels");
  const SInt32 key = NewChannel(width(), height(), depth() == 16 ? 16 : 8, 0, 0, 0, true, false);
  mAlphaKeys[mAlphaCount++] = key;
  return key;
}

void CPrivateImageEngine::SetTileContent(CTile& tile) { CEnginePixelInput(*this).SetTileContent(tile); }

namespace {

// A buffer from mem::alloc, freed on every exit; cleared unless every byte
// that is read will have been written first.
struct Buffer {
  explicit Buffer(SInt64 bytes, bool clear = true) {
    if (bytes > INT32_MAX - 16) throw CLoggingException("OutputTile", "buffer of %lld bytes too large", (long long)bytes);
    p = mem::alloc(SInt32(std::max<SInt64>(bytes, 1)));
    if (clear) std::memset(p, 0, size_t(std::max<SInt64>(bytes, 1)));
  }
  ~Buffer() { mem::free(p); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  unsigned char* p;
};

// The vertical pass of 8-bit samples exactly as
// outputresampling::ScaleYDirection makes it (each output sample the sum,
// in the order of its contributions, of the source samples times their
// weights, rounded to the nearest within 0 to 255), the contributions taken
// one after the other along a whole row, so that a row's sums are made
// together rather than one sample's at a time.
void ScaleYRows8(const outputresampling::pixelWeights* weights, unsigned char* dst, SInt32 width, SInt32 outRows,
                 const unsigned char* src, SInt32 srcRowBytes, SInt32 columnStep, SInt32 dstRowBytes) {
  if (width <= 0) return;
  std::vector<double> sums(static_cast<size_t>(width));
  for (SInt32 r = 0; r < outRows; ++r) {
    // The first product is the sum so far (0 plus it is it, a zero's sign
    // aside, which the rounding does not see).
    bool first = true;
    for (const outputresampling::pixelContribution& k : weights[r].contributions) {
      const unsigned char* row = src + SInt64(k.index) * srcRowBytes;
      const double weight = k.weight;
      double* sum = sums.data();
      if (first) {
        for (SInt32 c = 0; c < width; ++c) sum[c] = double(row[SInt64(c) * columnStep]) * weight;
      } else if (columnStep == 1) {
        for (SInt32 c = 0; c < width; ++c) sum[c] += double(row[c]) * weight;
      } else {
        for (SInt32 c = 0; c < width; ++c) sum[c] += double(row[SInt64(c) * columnStep]) * weight;
      }
      first = false;
    }
    if (first) std::fill(sums.begin(), sums.end(), 0.0);
    unsigned char* d = dst + SInt64(r) * dstRowBytes;
    for (SInt32 c = 0; c < width; ++c) {
      const double sum = sums[size_t(c)];
      d[SInt64(c) * columnStep] = sum >= 254.5 ? 255 : sum <= 0.0 ? 0 : static_cast<unsigned char>(SInt32(sum + 0.5));
    }
  }
}

// Whether n bytes are all 255.
bool AllOpaque(const unsigned char* p, SInt64 n) {
  SInt64 i = 0;
  for (; i + 8 <= n; i += 8) {
    UInt64 w;
    std::memcpy(&w, p + i, 8);
    if (w != ~UInt64(0)) return false;
  }
  for (; i < n; ++i)
    if (p[i] != 255) return false;
  return true;
}

}  // namespace

void CPrivateImageEngine::OutputTile(CTile& tile, double xScale, double yScale, double xPhase, double yPhase) const {
  using namespace outputresampling;
  if (!(xScale > 0.0) || !(yScale > 0.0)) return;
  if (!std::isfinite(xPhase) || !std::isfinite(yPhase)) return;
  if (mode() == kImageModeIndexedColor) {
    OutputIndexedTile(tile, xScale, yScale);
    return;
  }
  const auto* layer = dynamic_cast<const CImageLayer*>(FindLayer(mCurrentLayer));
  // An adjustment layer has no pixels to resample: the tile stays as it is.
  if (!layer || layer->IsAdjustmentLayer()) return;
  const SInt32 outWidth = tile.width(), outHeight = tile.height();
  const SInt32 primaries = primaryChannelCount();
  const SInt32 alphas = std::max<SInt32>(std::min(mAlphaCount, tile.planes() - primaries), 0);
  const SInt32 planes = std::min(tile.planes(), primaries + alphas);
  unsigned char* opacity = tile.makeOpacityMap(false);
  const SInt32 opacityRowBytes = tile.getOpacityMapRowbytes();
  // Samples lie along a row at the tile's column step: one plane's sample
  // after another in an interleaved tile, planes apart in a planar one.
  const SInt32 columnStep = tile.colBytes();
  const bool interleaved = tile.format() == CPixelInfo::kInterleaved;
  const double xSupport = xScale < 1.0 ? mFilterSupport / xScale : mFilterSupport;
  const double ySupport = yScale < 1.0 ? mFilterSupport / yScale : mFilterSupport;
  // The image's pixels lie `xPhase`, `yPhase` output pixels on from the
  // output's: output pixel k of the tile is centred on source position
  // (left + k + 0.5 - xPhase) / xScale - 0.5.
  const CRect tileBounds = tile.bounds();
  const double firstColumn = tileBounds.left - xPhase, firstRow = tileBounds.top - yPhase;
  const CRect shifted(firstRow, firstColumn, tileBounds.bottom - yPhase, tileBounds.right - xPhase);
  const bool phased = xPhase != 0.0 || yPhase != 0.0;
  CRect area;
  CPoint origin;
  outputresampling::CalcSrcImageArea(xSupport, ySupport, xScale, yScale, phased ? shifted : tileBounds, width(),
                                     height(), area, origin);
  const SInt32 areaLeft = tolong(area.left), areaTop = tolong(area.top);
  const SInt32 areaWidth = tolong(area.Width()), areaHeight = tolong(area.Height());
  const SInt32 srcRowBytes = (areaWidth * depth() + 7) / 8;
  // The layer's matte is read at its own depth (the engine's, for a layer
  // made in it): a 16-bit sample's high-order byte is its opacity.
  const SInt32 layerMatte = layer->GetMatteChannel();
  const bool wideMatte = layerMatte != -1 && GetChannelDepth(layerMatte) == 16;
  const SInt32 matteRowBytes = wideMatte ? 2 * areaWidth : areaWidth;
  // One row of the scratch buffer holds a row of any channel read: the
  // colour and alpha channels at the engine's depth, the matte at its own,
  // and the matte's 8-bit opacities made from it.
  const SInt32 scratchRowBytes = std::max(srcRowBytes, matteRowBytes);
  std::vector<pixelWeights> columns;
  try {
    columns = MakeWeightTable(outWidth, firstColumn, xScale, mFilter, mFilterSupport, areaLeft, areaLeft + areaWidth);
  } catch (const std::bad_alloc& e) {
    throw CLoggingException("OutputTile", "no mem for pixelWeights(outWidth = %d) (%lld bytes required).\"%s\"",
                            int(outWidth), (long long)(SInt64(outWidth) * 8), e.what());
  }

  // Destination of the horizontal pass: the tile itself when there is no
  // vertical scaling and every row of the tile lies in the area, else an
  // intermediate buffer over the area's rows laid out as the tile is (all
  // planes in one row for an interleaved tile).  Without vertical scaling
  // tile row r shows area row `shift` + r; a tile reaching above or below
  // the image takes the area's first or last row for its rows beyond it
  // (through a table of single rows), as the weight tables take the
  // nearest edge for any index beyond the area.
  const SInt32 shift = tolong(tile.bounds().top) - areaTop;
  const bool direct = yScale == 1.0 && yPhase == 0.0 && shift >= 0 && SInt64(shift) + outHeight <= areaHeight;
  const SInt64 midRowBytes = SInt64(outWidth) * columnStep;
  const SInt64 midPlaneStep = interleaved ? tile.planeBytes() : midRowBytes * areaHeight;
  // The horizontal pass writes every sample of every area row that the
  // vertical pass reads, so the intermediate buffers are not cleared.
  std::unique_ptr<Buffer> mid, midOpacity;
  if (!direct) {
    mid = std::make_unique<Buffer>(interleaved ? midRowBytes * areaHeight
                                               : midPlaneStep * std::max<SInt32>(planes, 1),
                                   false);
    midOpacity = std::make_unique<Buffer>(SInt64(outWidth) * areaHeight, false);
  }
  // Rows of the area that the pass reads: all of them, or (direct) those
  // of the tile.
  const SInt32 firstAreaRow = direct ? shift : 0;
  const SInt32 rows = direct ? outHeight : areaHeight;
  if (rows <= 0 || outWidth <= 0 || outHeight <= 0) return;

  // The scratch buffer holds the rows of one channel: all of them when it
  // can be had, else bands of fewer rows (halved until a buffer is found).
  SInt32 bandRows = rows;
  std::unique_ptr<temp_data<unsigned char>> scratch;
  for (;;) {
    std::exception_ptr failure;
    try {
      scratch =
          std::make_unique<temp_data<unsigned char>>(SInt32(std::max<SInt64>(SInt64(bandRows) * scratchRowBytes, 1)));
      break;
    } catch (const std::bad_alloc&) {
      failure = std::current_exception();
    } catch (const CException&) {
      failure = std::current_exception();
    }
    if (bandRows <= 1) std::rethrow_exception(failure);
    bandRows = (bandRows + 1) / 2;
  }
  const SInt64 scratchBytes = SInt64(bandRows) * scratchRowBytes;

  // Reads area rows [row, row + count) of a channel into the scratch buffer
  // at `rowBytes` (channel coordinates are the layer's for layer channels,
  // the engine's for alpha channels; what the layer does not cover stays 0).
  const CRect layerBounds = layer->Bounds();
  auto read = [&](SInt32 key, bool layerChannel, SInt32 bits, SInt32 rowBytes, SInt32 row, SInt32 count) {
    std::memset(scratch->get(), 0, size_t(scratchBytes));
    CRect r(area.top + row, area.left, area.top + row + count, area.right);
    if (layerChannel) {
      r = CRect(r.top - layerBounds.top, r.left - layerBounds.left, r.bottom - layerBounds.top,
                r.right - layerBounds.left);
      const CRect clip(std::max(r.top, 0.0), std::max(r.left, 0.0), std::min(r.bottom, layerBounds.Height()),
                       std::min(r.right, layerBounds.Width()));
      if (!(clip.Width() > 0) || !(clip.Height() > 0)) return;
      const SInt64 offset =
          SInt64(tolong(clip.top - r.top)) * rowBytes + (SInt64(tolong(clip.left - r.left)) * bits) / 8;
      GetChannelFromRect(scratch->get() + offset, SInt32(scratchBytes - offset), clip, rowBytes, key);
      return;
    }
    GetChannelFromRect(scratch->get(), SInt32(scratchBytes), r, rowBytes, key);
  };
  // Each row of a pass is made from its own source row (horizontal) or
  // from the intermediate rows (vertical) alone, so a pass is shared out
  // among the renderer's threads as runs of rows.
  const SInt32 threads = render::RenderThreads();
  auto runRows = [threads](SInt32 total) { return std::max<SInt32>(8, (total + 4 * threads - 1) / (4 * threads)); };
  auto byRows = [&](SInt32 total, const auto& pass) {
    const SInt32 run = runRows(total);
    render::ParallelFor((total + run - 1) / run, [&](SInt32 i) {
      const SInt32 first = i * run;
      pass(first, std::min(run, total - first));
    });
  };
  unsigned char* tileBuffer = tile.buffer();
  for (SInt32 band = 0; band < rows; band += bandRows) {
    const SInt32 count = std::min(bandRows, rows - band);
    const SInt32 row = firstAreaRow + band;
    for (SInt32 p = 0; p < planes; ++p) {
      const bool isAlpha = p >= primaries;
      const SInt32 key = isAlpha ? mAlphaKeys[p - primaries] : (*layer)[p];
      read(key, !isAlpha, depth(), srcRowBytes, row, count);
      unsigned char* dst = direct ? tileBuffer + SInt64(p) * tile.planeBytes() + SInt64(band) * tile.rowBytes()
                                  : mid->p + SInt64(p) * midPlaneStep + SInt64(band) * midRowBytes;
      const SInt32 dstRowBytes = direct ? tile.rowBytes() : SInt32(midRowBytes);
      byRows(count, [&](SInt32 first, SInt32 n) {
        const unsigned char* in = scratch->get() + SInt64(first) * srcRowBytes;
        unsigned char* out = dst + SInt64(first) * dstRowBytes;
        if (isAlpha || depth() == 16) {
          // Alpha planes, and colour planes of 16 bits, keep all their bits.
          ScaleXPlain(columns.data(), outWidth, n, in, srcRowBytes, out, dstRowBytes, columnStep, depth());
        } else {
          ScaleXDirection(columns.data(), outWidth, n, in, out, columnStep, srcRowBytes, dstRowBytes);
        }
      });
    }
    // The transparency, from the layer's matte (opaque where it has none).
    const SInt32 matte = layerMatte;
    if (matte == -1) {
      std::memset(scratch->get(), 0, size_t(scratchBytes));
      // Opaque inside the layer, transparent outside it.
      for (SInt32 y = 0; y < count; ++y)
        for (SInt32 x = 0; x < areaWidth; ++x) {
          const double ix = areaLeft + x, iy = areaTop + row + y;
          if (ix >= layerBounds.left && ix < layerBounds.right && iy >= layerBounds.top && iy < layerBounds.bottom)
            scratch->get()[SInt64(y) * areaWidth + x] = 255;
        }
    } else {
      // A 16-bit sample gives its high-order byte as the opacity.  The
      // rows of bytes are made in place, each one no further on than the
      // samples it comes from.
      read(matte, true, wideMatte ? 16 : 8, matteRowBytes, row, count);
      if (wideMatte) {
        unsigned char* s = scratch->get();
        for (SInt32 y = 0; y < count; ++y)
          for (SInt32 x = 0; x < areaWidth; ++x) {
            UInt16 sample;
            std::memcpy(&sample, s + SInt64(y) * matteRowBytes + SInt64(x) * 2, 2);
            s[SInt64(y) * areaWidth + x] = static_cast<unsigned char>(sample >> 8);
          }
      }
    }
    unsigned char* dst = direct ? opacity + SInt64(band) * opacityRowBytes : midOpacity->p + SInt64(band) * outWidth;
    const SInt32 dstRowBytes = direct ? opacityRowBytes : outWidth;
    byRows(count, [&](SInt32 first, SInt32 n) {
      ScaleXPlain(columns.data(), outWidth, n, scratch->get() + SInt64(first) * areaWidth, areaWidth,
                  dst + SInt64(first) * dstRowBytes, dstRowBytes, 1, 8);
    });
  }
  std::vector<pixelWeights> rowTable;
  if (!direct) {
    try {
      if (yScale == 1.0 && yPhase == 0.0) {
        // Each tile row the area row it lies on, or the nearest.
        rowTable.resize(size_t(outHeight));
        for (SInt32 r = 0; r < outHeight; ++r)
          rowTable[size_t(r)].contributions.push_back(
              pixelContribution{SInt32(std::clamp<SInt64>(SInt64(shift) + r, 0, areaHeight - 1)), 1.0});
      } else {
        rowTable = MakeWeightTable(outHeight, firstRow, yScale, mFilter, mFilterSupport, areaTop, areaTop + areaHeight);
      }
    } catch (const std::bad_alloc& e) {
      throw CLoggingException("OutputTile", "\"%s\" for Y axis pixelWeights (%lld bytes required)", e.what(),
                              (long long)(SInt64(outHeight) * 8));
    }
  }
  // The colours of a layer with a matte are resampled again weighted by
  // their opacity where the matte is not opaque (see WeightByMatte).
  const auto weigh = [&]() {
    if (layerMatte == -1 || depth() != 8 || wideMatte) return;
    WeightByMatte(tile, *layer, layerMatte, columns, rowTable, direct ? firstAreaRow : 0, direct ? rows : outHeight,
                  area);
  };
  if (direct) {
    weigh();
    return;
  }
  // Every output row of every plane (and of the transparency) is made from
  // the intermediate rows alone: the vertical pass is shared out among the
  // renderer's threads by planes and runs of rows.
  const SInt32 chunkRows = runRows(outHeight);
  const SInt32 chunks = (outHeight + chunkRows - 1) / chunkRows;
  render::ParallelFor((planes + 1) * chunks, [&](SInt32 i) {
    const SInt32 p = i / chunks, first = (i % chunks) * chunkRows;
    const SInt32 count = std::min(chunkRows, outHeight - first);
    const pixelWeights* weights = rowTable.data() + first;
    if (p == planes) {
      ScaleYRows8(weights, opacity + SInt64(first) * opacityRowBytes, outWidth, count, midOpacity->p, outWidth,
                      1, opacityRowBytes);
      return;
    }
    unsigned char* dst = tileBuffer + SInt64(p) * tile.planeBytes() + SInt64(first) * tile.rowBytes();
    const unsigned char* src = mid->p + SInt64(p) * midPlaneStep;
    if (depth() == 16) {
      ScaleYDirection16(weights, dst, outWidth, count, src, SInt32(midRowBytes), columnStep, tile.rowBytes());
    } else {
      ScaleYRows8(weights, dst, outWidth, count, src, SInt32(midRowBytes), columnStep, tile.rowBytes());
    }
  });
  weigh();
}

void CPrivateImageEngine::WeightByMatte(CTile& tile, const CImageLayer& layer, SInt32 matteKey,
                                        const std::vector<outputresampling::pixelWeights>& columns,
                                        const std::vector<outputresampling::pixelWeights>& rowTable,
                                        SInt32 firstRow, SInt32 outRows, const CRect& area) const {
  using namespace outputresampling;
  // The 8-bit colours of a layer with a matte, resampled weighted by their
  // opacity, so that the colour of a clear pixel, which shows nowhere, does
  // not bleed into its neighbours: each output colour is the sum of its
  // sources' colours times their weights and opacities, divided by the sum
  // of the weights times the opacities, worked out in floating point (the
  // colour of a nearly clear pixel keeps all its bits).  Where no source
  // under the filter has any opacity, where every source is opaque, and
  // where the output's opacity (already in the tile's opacity map) is full,
  // the plain resampling the tile already holds stands: what a clear part
  // holds (a fill colour, the colours a file keeps under its transparency)
  // is kept, and an opaque pixel has the colour it would have without a
  // matte (a clear source whose weight leaves the opacity full moves the
  // colour by about a level at most).  Runs of output rows are made one
  // after another from the area rows they reach (`rowTable`, or with no
  // table the output rows are the area rows from `firstRow`), so that the
  // memory it takes stays small whatever the reduction.
  const SInt32 outWidth = tile.width();
  const SInt32 colours = std::min(primaryChannelCount(), tile.planes());
  const SInt32 areaWidth = tolong(area.Width());
  if (colours <= 0 || outWidth <= 0 || outRows <= 0 || areaWidth <= 0) return;
  const bool direct = rowTable.empty();
  const CRect layerBounds = layer.Bounds();
  const SInt32 columnStep = tile.colBytes();
  unsigned char* tileBuffer = tile.buffer();
  const unsigned char* opacity = tile.constOpacityMap();
  const SInt32 opacityRowBytes = tile.getOpacityMapRowbytes();
  if (!opacity) return;
  constexpr SInt32 kRun = 16;
  const SInt32 runs = (outRows + kRun - 1) / kRun;
  render::ParallelFor(runs, [&](SInt32 run) {
    const SInt32 y0 = run * kRun, y1 = std::min(outRows, y0 + kRun);
    // The area rows [lo, hi] the run reaches.
    SInt32 lo = INT32_MAX, hi = -1;
    for (SInt32 y = y0; y < y1; ++y) {
      if (direct) {
        lo = std::min(lo, firstRow + y);
        hi = std::max(hi, firstRow + y);
        continue;
      }
      for (const pixelContribution& k : rowTable[size_t(y)].contributions) {
        lo = std::min(lo, k.index);
        hi = std::max(hi, k.index);
      }
    }
    if (hi < lo) return;
    const SInt32 n = hi - lo + 1;
    // Rows [lo, lo + n) of the area from a layer channel (8 bits); what the
    // layer does not cover stays 0.
    const auto readRows = [&](SInt32 key, std::vector<unsigned char>& out) {
      out.assign(size_t(n) * size_t(areaWidth), 0);
      CRect r(area.top + lo - layerBounds.top, area.left - layerBounds.left, area.top + lo + n - layerBounds.top,
              area.right - layerBounds.left);
      const CRect clip(std::max(r.top, 0.0), std::max(r.left, 0.0), std::min(r.bottom, layerBounds.Height()),
                       std::min(r.right, layerBounds.Width()));
      if (!(clip.Width() > 0) || !(clip.Height() > 0)) return;
      const SInt64 offset = SInt64(tolong(clip.top - r.top)) * areaWidth + tolong(clip.left - r.left);
      GetChannelFromRect(out.data() + offset, SInt32(SInt64(out.size()) - offset), clip, areaWidth, key);
    };
    std::vector<unsigned char> m, c;
    readRows(matteKey, m);
    if (AllOpaque(m.data(), SInt64(m.size()))) return;
    // Horizontal sums: the opacity's, and each colour's weighted by it.
    std::vector<double> a(static_cast<size_t>(n) * size_t(outWidth)), w(static_cast<size_t>(colours) * a.size());
    for (SInt32 r = 0; r < n; ++r) {
      const unsigned char* mr = m.data() + size_t(r) * size_t(areaWidth);
      double* ar = a.data() + size_t(r) * size_t(outWidth);
      for (SInt32 x = 0; x < outWidth; ++x) {
        double sum = 0.0;
        for (const pixelContribution& k : columns[size_t(x)].contributions) sum += k.weight * mr[k.index];
        ar[x] = sum;
      }
    }
    for (SInt32 p = 0; p < colours; ++p) {
      readRows(layer[p], c);
      for (SInt32 r = 0; r < n; ++r) {
        const unsigned char* mr = m.data() + size_t(r) * size_t(areaWidth);
        const unsigned char* cr = c.data() + size_t(r) * size_t(areaWidth);
        double* wr = w.data() + (size_t(p) * size_t(n) + size_t(r)) * size_t(outWidth);
        for (SInt32 x = 0; x < outWidth; ++x) {
          double sum = 0.0;
          for (const pixelContribution& k : columns[size_t(x)].contributions)
            sum += k.weight * double(mr[k.index]) * cr[k.index];
          wr[x] = sum;
        }
      }
    }
    // Vertical sums, and the colours they give.
    std::vector<double> ay(static_cast<size_t>(outWidth)), wy(static_cast<size_t>(colours) * size_t(outWidth));
    for (SInt32 y = y0; y < y1; ++y) {
      std::fill(ay.begin(), ay.end(), 0.0);
      std::fill(wy.begin(), wy.end(), 0.0);
      const auto add = [&](SInt32 index, double weight) {
        const size_t r = size_t(index - lo);
        const double* ar = a.data() + r * size_t(outWidth);
        for (SInt32 x = 0; x < outWidth; ++x) ay[size_t(x)] += weight * ar[x];
        for (SInt32 p = 0; p < colours; ++p) {
          const double* wr = w.data() + (size_t(p) * size_t(n) + r) * size_t(outWidth);
          double* wo = wy.data() + size_t(p) * size_t(outWidth);
          for (SInt32 x = 0; x < outWidth; ++x) wo[x] += weight * wr[x];
        }
      };
      if (direct) {
        add(firstRow + y, 1.0);
      } else {
        for (const pixelContribution& k : rowTable[size_t(y)].contributions) add(k.index, k.weight);
      }
      const unsigned char* shown = opacity + SInt64(y) * opacityRowBytes;
      for (SInt32 p = 0; p < colours; ++p) {
        unsigned char* v = tileBuffer + SInt64(p) * tile.planeBytes() + SInt64(y) * tile.rowBytes();
        const double* wo = wy.data() + size_t(p) * size_t(outWidth);
        for (SInt32 x = 0; x < outWidth; ++x) {
          // Fully opaque or fully clear under the filter, or shown opaque:
          // the plain value.
          if (!(ay[size_t(x)] > 0.0) || ay[size_t(x)] >= 255.0 - 1e-9 || shown[x] == 255) continue;
          v[SInt64(x) * columnStep] = UInt8(std::clamp(wo[x] / ay[size_t(x)] + 0.5, 0.0, 255.0));
        }
      }
    }
  });
}

void CPrivateImageEngine::OutputIndexedTile(CTile& tile, double xScale, double yScale) const {
  if (mLayers.empty()) return;
  const auto* layer = dynamic_cast<const CImageLayer*>(mLayers.back());
  if (!layer) return;
  CRect r = tile.bounds();
  r.Scale(1.0 / xScale, 1.0 / yScale);
  r.Round();
  const CRect b = bounds();
  const CRect clip(std::max(r.top, b.top), std::max(r.left, b.left), std::min(r.bottom, b.bottom),
                   std::min(r.right, b.right));
  if (!(clip.Width() > 0) || !(clip.Height() > 0)) return;
  const SInt32 w = tolong(clip.Width()), h = tolong(clip.Height());
  const SInt32 tw = tile.width(), th = tile.height();
  if (tw <= 0 || th <= 0) return;
  Buffer scratch(SInt64(w) * h);
  const SInt32 xStep = SInt32((SInt64(w) * 65536) / tw), yStep = SInt32((SInt64(h) * 65536) / th);
  // Each output pixel takes the source pixel under its centre.
  auto sample = [&](unsigned char* plane) {
    SInt64 ay = yStep / 2;
    for (SInt32 y = 0; y < th; ++y, ay += yStep) {
      const SInt64 sy = std::min<SInt64>(ay >> 16, h - 1);
      SInt64 ax = xStep / 2;
      for (SInt32 x = 0; x < tw; ++x, ax += xStep) {
        const SInt64 sx = std::min<SInt64>(ax >> 16, w - 1);
        plane[SInt64(y) * tile.rowBytes() + SInt64(x) * tile.colBytes()] = scratch.p[sy * w + sx];
      }
    }
  };
  GetChannelFromRect(scratch.p, w * h, clip, w, (*layer)[0]);
  sample(tile.buffer());
  const SInt32 n = std::max<SInt32>(std::min(mAlphaCount, tile.hiPlane() - tile.loPlane()), 0);
  for (SInt32 k = 0; k < n; ++k) {
    GetChannelFromRect(scratch.p, w * h, clip, w, mAlphaKeys[k]);
    sample(tile.buffer() + SInt64(k + 1) * tile.planeBytes());
  }
}

// ---- Guards ----

CEngineGuard::CEngineGuard(CPixelEngine* engine) {
  const bool alreadyOurs = engine && engine->Locked() && engine->GetOwner() == kOwnerSelf;
  if (!alreadyOurs) mClaim.emplace(engine);
  mCritical.emplace();
}

void CImageEngine::AddLayer(CLayer* layer, SInt32 position) {
  CEngineGuard guard(this);
  PrivateAddLayer(layer, position);
}

bool CImageEngine::DeleteLayer(const CLayerID& id) {
  CEngineGuard guard(this);
  return PrivateDeleteLayer(id);
}

void CImageEngine::RemoveLayer(const CLayerID& id) {
  CEngineGuard guard(this);
  PrivateRemoveLayer(id);
}

void CImageEngine::MoveLayerToTop(const CLayerID& id) {
  CEngineGuard guard(this);
  PrivateMoveLayerToTop(id);
}

void CImageEngine::MoveLayerToBottom(const CLayerID& id) {
  CEngineGuard guard(this);
  PrivateMoveLayerToBottom(id);
}

bool CImageEngine::MoveLayerAfter(const CLayerID& id, const CLayerID& target) {
  CEngineGuard guard(this);
  return PrivateMoveLayerAfter(id, target);
}

bool CImageEngine::MoveLayerBefore(const CLayerID& id, const CLayerID& target) {
  CEngineGuard guard(this);
  return PrivateMoveLayerBefore(id, target);
}

bool CImageEngine::SetLayerPosition(const CLayerID& id, SInt32 index) {
  CEngineGuard guard(this);
  return PrivateSetLayerPosition(id, index);
}

void CImageEngine::SetCurrentLayer(const CLayerID& id) {
  CEngineGuard guard(this);
  CPrivateImageEngine::SetCurrentLayer(id);
}

void CImageEngine::SetUpdateScaledPreview(bool update) {
  CEngineGuard guard(this);
  CPrivateImageEngine::SetUpdateScaledPreview(update);
}
