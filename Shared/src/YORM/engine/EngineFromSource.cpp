// Making an engine, and new layers, from pixel sources.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channels/ie_debuggingException.h"
#include "engine/CImageLayer.h"
#include "colour/ColorTransforms.h"
#include "engine/CIEPath.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "foundation/Utilities.h"
#include "paths/CPath.h"
#include "photoshop/CLayeredImageFile.h"
#include "pixels/CTile.h"
#include "pixels/SChannelInfo.h"
#include "toolbox/Memory.h"

namespace {

// The planar form of a source's description, white-is-zero cleared.
SPixelInfo PlanarDescription(const CPixelEngine& source) {
  SPixelInfo s = source.info();
  if (s.mode == kImageModeSpotColor) {
    s.loPlane = 0;
    s.hiPlane = 4;
    s.colBytes = 1;
    s.rowBytes = calcRowBytes(source.width());
    s.planeBytes = SInt32(std::min<SInt64>(SInt64(s.rowBytes) * source.height(), INT32_MAX));
    s.mode = kImageModeCMYKColor;
  } else if (source.format() == CPixelInfo::kInterleaved) {
    const SInt32 sample = (source.depth() + 7) / 8;
    s.colBytes = sample;
    s.rowBytes = SInt32((SInt64(sample) * source.width() + 15) & ~SInt64(15));
    s.planeBytes = SInt32(std::min<SInt64>(SInt64(s.rowBytes) * source.height(), INT32_MAX));
  }
  s.whiteIsZero = false;
  return s;
}

// Whether adding `source` as a layer of `layerRect` to `engine` writes every
// byte of the layer's colour channels.
bool SourceCoversLayer(const CPixelEngine& engine, const CPixelEngine& source, bool transformed, SInt32 tileCount,
                       const CRect& layerRect) {
  // Every colour channel is written when the tiles arrive in the engine's own
  // mode with at least its colour planes (bitmap and spot tiles are stored
  // by other paths and keep the fill).
  const SInt32 P = engine.primaryChannelCount();
  const PixelMode mode = engine.mode();
  if (P <= 0 || mode == kImageModeBitmap || mode == kImageModeSpotColor || source.mode() != mode) return false;
  const SInt64 lw = tolong(layerRect.Width()), lh = tolong(layerRect.Height());
  if (lw <= 0 || lh <= 0) return false;
  // Rendered through the temporary engine, bands of full rows cover the
  // layer from top to bottom.
  if (transformed) return true;
  // Otherwise every tile must hold the colour planes, and the tiles, placed
  // as they will be stored, must lie inside the layer and add up to its
  // area without overlapping.  Overlap is ruled out for tiles in bands of
  // rows: sorted, the tiles of a band share its top and bottom and follow
  // one another left to right, and each band starts below the one before.
  // Any other arrangement keeps the fill.
  constexpr SInt32 kMostTilesChecked = 1 << 20;
  if (tileCount <= 0 || tileCount > kMostTilesChecked) return false;
  const CRect sourceBounds = source.bounds();
  struct Box {
    SInt64 top, left, bottom, right;
  };
  std::vector<Box> boxes;
  boxes.reserve(size_t(tileCount));
  SInt64 area = 0;
  for (SInt32 i = 0; i < tileCount; ++i) {
    CPixelInfo format;
    source.GetTileFormat(i, format);
    if (format.planes() < P) return false;
    CRect b = format.bounds();
    b.Offset(-sourceBounds.left, -sourceBounds.top);
    const Box box{tolong(b.top), tolong(b.left), tolong(b.bottom), tolong(b.right)};
    if (box.top < 0 || box.left < 0 || box.bottom > lh || box.right > lw) return false;
    if (box.bottom <= box.top || box.right <= box.left) continue;
    boxes.push_back(box);
    area += (box.bottom - box.top) * (box.right - box.left);
  }
  if (area != lw * lh) return false;
  std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
    return a.top != b.top ? a.top < b.top : (a.left != b.left ? a.left < b.left : a.bottom < b.bottom);
  });
  SInt64 bandTop = -1, bandBottom = 0, bandRight = 0;
  for (const Box& box : boxes) {
    if (box.top == bandTop && box.bottom == bandBottom) {
      if (box.left < bandRight) return false;
    } else {
      if (box.top < bandBottom) return false;
      bandTop = box.top;
      bandBottom = box.bottom;
    }
    bandRight = box.right;
  }
  return true;
}

// Gives the colour channels of `layer`, made without their fill for a
// source that was to cover them, the fill where no tile wrote: the rows from
// `rows` down (a band failed) or the tiles from `firstTile` on.
void FillUnwritten(CPrivateImageEngine& engine, CImageLayer& layer, bool transformed, const CRect& rows,
                   const CPixelEngine& source, SInt32 firstTile, SInt32 tileCount) noexcept {
  try {
    const UInt16 fill = engine.depth() == 16 ? 0xFFFF : 0xFF;
    const SInt32 P = std::min(engine.primaryChannelCount(), layer.Channels());
    auto fillRect = [&](const CRect& r) {
      privateRect pr;
      pr.top = tolong(r.top);
      pr.left = tolong(r.left);
      pr.bottom = tolong(r.bottom);
      pr.right = tolong(r.right);
      for (SInt32 p = 0; p < P; ++p) engine.ChannelStore().FillChannelRect(layer[p], pr, fill);
    };
    if (transformed) {
      if (!rows.IsEmpty()) fillRect(rows);
      return;
    }
    if (firstTile < 0) return;
    const CRect sourceBounds = source.bounds();
    for (SInt32 i = firstTile; i < tileCount; ++i) {
      CRect b = source.GetTileBounds(i);
      b.Offset(-sourceBounds.left, -sourceBounds.top);
      fillRect(b);
    }
  } catch (...) {
    // The first failure passes on; the channels keep their defined zeros.
  }
}

[[noreturn]] void ColouriseError(const char* message) { throw ie_debuggingException("AddLayer", message); }

// Rewrites the palette of a grey or indexed tile so that the grey levels of
// a grey source show in its channel colour.
void Colourise(const CPixelEngine& source, PixelMode engineMode, CTile& tile) {
  if (source.mode() != kImageModeGrayScale) return;
  if (engineMode != kImageModeRGBColor && engineMode != kImageModeCMYKColor) return;
  if (tile.mode() != kImageModeGrayScale && tile.mode() != kImageModeIndexedColor) return;
  if (source.GetChannelIDCount() < 1) return;
  const CColorInfo& colour = source.GetChannelColor(source.GetChannelID(0));
  const SPaletteInfo& pal = source;
  const SInt32 pm = pal.mType;
  auto p = [&](SInt32 k) { return SInt32(pal.mColorTable[0][k]); };
  auto rgbRows = [&](unsigned char r, unsigned char g, unsigned char b) {
    const SInt32 x[3] = {r, g, b};
    if (pm == 5) ColouriseError("does not support converting a pixelengine's cmyk palette to rgb");
    if (pm != 2 && pm != 3 && pm != 4) ColouriseError("does not support the pixelmode of this pixelengine");
    unsigned char table[3][256];
    for (SInt32 n = 0; n < 3; ++n)
      for (SInt32 i = 0; i < 256; ++i) {
        const SInt32 s = pm == 2 ? p(255 - i) : 255 - pal.mColorTable[n][i];
        table[n][i] = static_cast<unsigned char>(255 - s * (255 - x[n]) / 255);
      }
    for (SInt32 n = 0; n < 3; ++n) std::memcpy(tile.mColorTable[n], table[n], 256);
    tile.mType = 4;
  };
  if (colour.mode() == 0) {
    unsigned char r, g, b;
    colour.GetRGB(r, g, b);
    rgbRows(r, g, b);
  } else if (colour.mode() == 2) {
    if (tile.mode() == kImageModeIndexedColor) {
      LOGPROC("cannot fathom the colour mode");
      return;
    }
    if (engineMode == kImageModeCMYKColor) {
      if (pm == 3 || pm == 4) ColouriseError("does not support converting a pixelengine's rgb palette to cmyk");
      if (pm == 5) ColouriseError("does not support transferring a pixelengine's cmyk palette to cmyk");
      if (pm != 2) ColouriseError("does not support the pixelmode of this pixelengine");
      unsigned char c, m, y, k;
      colour.GetCMYK(c, m, y, k, true);
      const SInt32 x[4] = {c, m, y, k};
      for (SInt32 n = 0; n < 4; ++n)
        for (SInt32 i = 0; i < 256; ++i) tile.mColorTable[n][i] = static_cast<unsigned char>(255 - p(255 - i) * x[n] / 255);
      tile.mType = 5;
    } else {
      if (pm == 3 || pm == 4) ColouriseError("does not support converting a pixelengine's rgb palette to rgb");
      unsigned char r, g, b;
      colour.GetRGB(r, g, b);
      rgbRows(r, g, b);
    }
  } else {
    LOGPROC("this mode is unhandled here");
  }
}

// The most bytes of one source tile that the layer import holds at a time.
constexpr SInt64 kImportBandBytes = SInt64(8) << 20;

// While a source is copied into a layer, its tiles are row bands of at most
// kImportBandBytes: a source asked for tiles of the whole image (as the first
// layer's source is) would otherwise hand over the whole layer in one block,
// beside the channels it is copied into, and a composited source would make
// that block's scratch and opacity map as well.  The tiles are read one by
// one, so the import then holds one band at a time.  The source's own limit
// is put back when the import ends, also by an exception.
class ImportBands {
public:
  explicit ImportBands(const CPixelEngine& source) : mSource(source), mSaved(source.GetMaximumTileHeight()) {
    const SInt64 sample = std::max<SInt64>((source.depth() + 7) / 8, 1);
    const SInt64 planes = std::max<SInt64>(CPixelEngine::CountVisibleChannels(SInt32(source.visibleChannels())), 1);
    // A width limit of 1 or less leaves tiles as wide as the image.
    const SInt64 limit = source.GetMaximumTileWidth();
    const SInt64 width = std::max<SInt64>(limit > 1 ? std::min<SInt64>(source.width(), limit) : source.width(), 1);
    // The tile's planes and its opacity map, when it gets one.
    const SInt64 rowBytes = width * (sample * planes + 1);
    const SInt64 rows = std::max<SInt64>(kImportBandBytes / rowBytes, 1);
    if (rows < mSaved) {
      source.SetMaximumTileHeight(SInt32(rows));
      mChanged = true;
    }
  }
  ~ImportBands() {
    if (!mChanged) return;
    try {
      mSource.SetMaximumTileHeight(mSaved);
    } catch (...) {
      // The limit stays lowered: the source still serves every tile.
    }
  }
  ImportBands(const ImportBands&) = delete;
  ImportBands& operator=(const ImportBands&) = delete;

private:
  const CPixelEngine& mSource;
  SInt32 mSaved;
  bool mChanged = false;
};

// The share of [k, k + 1) that [start, start + length) covers.
double Covered(double k, double start, double length) {
  return std::clamp(std::min(k + 1.0, start + length) - std::max(k, start), 0.0, 1.0);
}

// A tile of a layer placed exactly (layer coordinates; the source starts
// `xPhase`, `yPhase` into the layer's first pixels and is `width` x
// `height` pixels): the opacity of each pixel the source's edges cross
// taken down to the share of the pixel the source covers.
void CoverEdges(CTile& tile, double xPhase, double yPhase, double width, double height) {
  unsigned char* opacity = tile.opacityMap();
  if (opacity == nullptr) opacity = tile.makeOpacityMap(true);
  if (opacity == nullptr) return;
  const SInt32 rowBytes = tile.getOpacityMapRowbytes();
  const CRect b = tile.bounds();
  const SInt32 w = tile.width(), h = tile.height();
  std::vector<double> across(size_t(std::max<SInt32>(w, 0)));
  bool partly = false;
  for (SInt32 x = 0; x < w; ++x) {
    across[size_t(x)] = Covered(b.left + x, xPhase, width);
    partly = partly || across[size_t(x)] < 1.0;
  }
  for (SInt32 y = 0; y < h; ++y) {
    const double down = Covered(b.top + y, yPhase, height);
    if (!partly && down >= 1.0) continue;
    unsigned char* row = opacity + SInt64(y) * rowBytes;
    for (SInt32 x = 0; x < w; ++x) {
      const double c = across[size_t(x)] * down;
      if (c < 1.0) row[x] = static_cast<unsigned char>(std::clamp(row[x] * c + 0.5, 0.0, 255.0));
    }
  }
}

}  // namespace

void CPrivateImageEngine::Initialise(const SPixelInfo& info, SInt32 memoryHint) {
  try {
    ScratchObj::Initialize();
    CPixelEngine::Initialize(info, memoryHint);
    LocalInit();
    SetPreviewCanvasSize(std::max<SInt32>(width(), 1), std::max<SInt32>(height(), 1));
  } catch (...) {
    Destroy();
    throw;
  }
}

void CPrivateImageEngine::Initialise(CPixelEngine* source, const CMatrix& matrix, imageengine::ProgressRate* rate) {
  (void)matrix;  // the first layer is always placed with the identity
  if (!source) throw CLoggingException("Initialise", "pixelEngine = NULL");
  try {
    ScratchObj::Initialize();
    const SPixelInfo description = PlanarDescription(*source);
    // Every plane of the source beyond its primaries is an alpha channel
    // (all the planes of a spot-colour source).
    const SInt32 alphas = (source->hiPlane() - source->loPlane() + 1) - source->primaryChannelCount();
    // The engine keeps at most 32 alpha channels: a source with more extra
    // planes is refused before anything is made.
    if (alphas > 32) {
      throw CLoggingException("Initialise", "source has %d extra planes; at most 32 alpha channels are kept",
                              int(alphas));
    }
    CPixelEngine::Initialize(description, SInt32(std::min<SInt64>(SInt64(MaxMem(nullptr)) / 8, INT32_MAX)));
    // A layered document brings its own layers: they are imported, and the
    // engine gets no layer of the source's composite.
    // When the import refuses the document (its layers cannot be rendered
    // and it holds no composite of its own), the source's pixels make the
    // one layer, as for any other source, rather than leaving an engine
    // without layers.
    if (source->SupportsMultipleLayers()) {
      if (auto* layered = dynamic_cast<CLayeredImageFile*>(source)) {
        ScratchObj::Initialize();
        SetMatrix(CMatrix());
        const SInt32 result = PrivateImportPhotoshopDocument(*layered, source->dpi(), false);
        if (result != 0) LOGPROC("ImportPhotoshopDocument returned error %d", int(result));
        if (result >= 0) return;
        ScratchObj::Initialize();
        CPixelEngine::Initialize(description, SInt32(std::min<SInt64>(SInt64(MaxMem(nullptr)) / 8, INT32_MAX)));
      }
    }
    source->SetMaximumTileWidth(width());
    source->SetMaximumTileHeight(height());
    CMatrix m;
    m.Scale(width(), height());
    SetMatrix(m);
    SetWhiteIsZero(false);
    SetPreviewCanvasSize(std::max<SInt32>(width(), 1), std::max<SInt32>(height(), 1));
    for (SInt32 i = 0; i < std::max<SInt32>(alphas, 0); ++i) {
      mAlphaKeys[i] = NewChannel(width(), height(), depth() == 16 ? 16 : 8, 0, 0,
                                 source->mode() == kImageModeMultichannel ? 1u : 0u, true, false);
      mAlphaCount = i + 1;
    }
    CMatrix identity;
    PrivateAddLayer(source, identity, 0, true, rate);
    // The source's clipping paths, named, as hidden paths of the engine.
    mPaths.current = -1;
    const SInt32 paths = source->GetClippingPathCount();
    for (SInt32 i = 0; i < paths; ++i) {
      std::string name;
      if (source->GetClippingPathName(i, name) != 0) {
        LOGPROC("GetClippingPathName failed for clipping path %d", int(i));
        continue;
      }
      const CPath* path = source->GetClippingPath(i);
      if (!path) continue;
      AddClippingPath(new CPath(*path), name);
    }
  } catch (...) {
    Destroy();
    throw;
  }
}

namespace {

// A copy of the source's record of plane k, or, where the source has none,
// a record of the plane's default name, black, opaque.
SChannelInfo* SourceRecord(const CPixelEngine& source, SInt32 k) {
  if (k < source.GetChannelIDCount()) return new SChannelInfo(*source.GetIndexedChanInfo(k));
  std::string name;
  GetDefaultChannelName(name, PixelMode(source.mode()), k);
  return new SChannelInfo(name.c_str(), CColorInfo(0), 1.0);
}

}  // namespace

void CPrivateImageEngine::AddSourceChannelRecords(const CPixelEngine& source, CLayer& layer) {
  const SInt32 planes = source.hiPlane() - source.loPlane() + 1;
  if (layer.GetLayerID() != BackgroundLayerID()) {
    // A layer above the background keeps the source's extra planes as its
    // own spot channels.
    for (SInt32 k = source.primaryChannelCount(); k < planes; ++k) layer.AddSpotChannelRecord(SourceRecord(source, k), -1);
    return;
  }
  if (source.mode() == kImageModeSpotColor) {
    // The engine's process channels, then each spot plane: a record of the
    // engine and a spot channel of the layer, which becomes a spot layer.
    for (SInt32 i = 0; i < primaryChannelCount(); ++i) {
      std::string name;
      GetDefaultChannelName(name, PixelMode(mode()), i);
      AddChannelRecord(new SChannelInfo(name.c_str(), CColorInfo(0), 1.0), -1);
    }
    for (SInt32 k = 0; k < planes; ++k) {
      AddChannelRecord(SourceRecord(source, k), -1);
      layer.AddSpotChannelRecord(SourceRecord(source, k), -1);
    }
    layer.SetIsSpotLayer();
    return;
  }
  if (source.GetChannelInfoCount() == 0) {
    for (SInt32 k = 0; k < planes; ++k) {
      std::string name;
      GetDefaultChannelName(name, PixelMode(source.mode()), k);
      AddChannelRecord(new SChannelInfo(name.c_str(), CColorInfo(0), 1.0), -1);
    }
    return;
  }
  for (SInt32 k = GetChannelIDCount(); k < planes; ++k) AddChannelRecord(SourceRecord(source, k), -1);
}

CLayerID CPrivateImageEngine::PrivateAddLayer(CPixelEngine* source, CMatrix& matrix, SInt32 blendMode,
                                              bool layerSource, imageengine::ProgressRate* rate, bool exact) {
  if (!source) throw CLoggingException("PrivateAddLayer", "pixelEngine = NULL");
  // 1. The progress procedure.
  bool (*proc)(SInt32, SInt32) = nullptr;
  bool rateProgress = false;
  if (rate) {
    if (rate->total == 0) {
      rate->total = 100;
      rate->start = 0;
      rate->end = 100;
    }
    if (rate->proc) {
      proc = rate->proc;
      rateProgress = true;
    }
  }
  if (!proc) proc = source->GetProgressProc() ? source->GetProgressProc() : GetProgressProc();
  // 2. The first layer gives a new engine its description.
  if (mLayers.empty()) {
    if (width() == 1 && height() == 1) {
      CPixelEngine::Initialize(PlanarDescription(*source), 0);
      CMatrix m;
      m.Scale(source->bounds().Width(), source->bounds().Height());
      SetMatrix(m);
      SetPreviewCanvasSize(std::max<SInt32>(width(), 1), std::max<SInt32>(height(), 1));
    }
    // The engine takes its colour transform from the source's; one that
    // cannot be made leaves the engine without.
    if (!GetCMM()) {
      try {
        ColorTransform* cmm = MakeCMM(source->GetCMM(), mode());
        if (cmm && !SetCMM(cmm)) cmm->Release();
      } catch (const std::exception& e) {
        LOGPROC("MakeCMM failed (%s)", e.what());
      } catch (...) {
        LOGPROC("MakeCMM failed");
      }
    }
    if (source->mode() == kImageModeIndexedColor) SetColorPalette(*source);
  }
  // 3. Placement: the matrix without translation, scaled by the ratio of
  // resolutions, gives the extent; its translation places it.
  const double scale = source->dpi() > 0 ? dpi() / source->dpi() : 1.0;
  CVectorMatrix linear(matrix);
  linear.tx = 0;
  linear.ty = 0;
  linear.Scale(scale);
  double w = source->width(), h = source->height();
  linear.Transform(w, h);
  w = std::fabs(w);
  h = std::fabs(h);
  const double top = tolong(matrix.ty), left = tolong(matrix.tx);
  CRect rect(top, left, top + tolong(h), left + tolong(w));
  // Placed exactly: the whole pixels the source reaches (an edge within a
  // thousandth of a pixel of a pixel's edge taken as on it: a page's
  // positions are kept to a few hundred-thousandths of a point), and how
  // far into its first pixels the source starts.
  double xPhase = 0.0, yPhase = 0.0;
  if (exact) {
    constexpr double kOnEdge = 1e-3;
    const double x0 = matrix.tx, y0 = matrix.ty;
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(w) || !std::isfinite(h) ||
        std::fabs(x0) + w > 1e9 || std::fabs(y0) + h > 1e9) {
      throw CLoggingException("PrivateAddLayer", "placement out of range");
    }
    const double l = std::floor(x0 + kOnEdge), t = std::floor(y0 + kOnEdge);
    const double r = std::max(l + 1.0, std::ceil(x0 + w - kOnEdge)), b = std::max(t + 1.0, std::ceil(y0 + h - kOnEdge));
    rect = CRect(t, l, b, r);
    xPhase = std::max(x0 - l, 0.0);
    yPhase = std::max(y0 - t, 0.0);
    if (xPhase < kOnEdge) xPhase = 0.0;
    if (yPhase < kOnEdge) yPhase = 0.0;
  }
  // A source whose linear part is not the identity is rendered at the
  // extent through a temporary engine, as is one placed a fraction of a
  // pixel on.
  const bool transformed = linear.a != 1.0 || linear.b != 0.0 || linear.c != 0.0 || linear.d != 1.0 ||
                           xPhase != 0.0 || yPhase != 0.0;
  std::optional<ImportBands> bands;
  if (!transformed) bands.emplace(*source);
  const SInt32 tileCount = transformed ? 0 : source->GetTileCount();
  // 4. The layer.  When the source's pixels will overwrite every byte of its
  // colour channels, they are not filled first.
  const bool covered = SourceCoversLayer(*this, *source, transformed, tileCount, rect);
  auto* layer = new CImageLayer(this, rect, blendMode, false, covered);
  AppendLayer(layer);
  mCurrentLayer = layer->GetLayerID();
  // 5. The channel descriptions of the source.
  if (layerSource) AddSourceChannelRecords(*source, *layer);
  std::unique_ptr<CImageEngine> temporary;
  // What a transformed source is resampled from: an engine whose image is
  // its one plain layer is resampled from that layer's channels as they
  // are (a copy of it in a temporary engine would hold the same pixels);
  // any other source is rendered into a temporary engine first.
  const CPrivateImageEngine* resampled = nullptr;
  CPixelEngine* input = source;
  if (transformed) {
    const auto* plain = dynamic_cast<const CPrivateImageEngine*>(source);
    if (plain != nullptr && plain != this && plain->ImageIsOnePlainLayer()) {
      resampled = plain;
    } else {
      if (rate && rateProgress) rate->total *= 2;
      temporary = std::make_unique<CImageEngine>();
      temporary->Initialise(source, matrix, rate);
      temporary->PrivateSetBackgroundTransparent(mBackgroundTransparent);
      temporary->SetUpdateScaledPreview(false);
      if (rate && rateProgress) {
        rate->start = rate->end;
        rate->end = rate->total;
      }
      resampled = temporary.get();
    }
  }
  // 8. and 9. The tiles, stored one by one into the new layer.
  SInt32 position = 0, total = 0, step = 1;
  auto report = [&]() {
    if (!proc) return;
    position += step;
    if (!rateProgress) proc = GetProgressProc() ? GetProgressProc() : source->GetProgressProc();
    if (proc && proc(position, total)) throw userCancelledException();
  };
  // What the tiles have not yet written when a tile fails or is cancelled:
  // rows from a band on, or the tiles from one on.
  CRect unwrittenFrom;
  SInt32 firstUnwrittenTile = -1;
  StartReceiveLayerData(input);
  try {
    if (transformed) {
      // Bands of full-width rows resampled from the temporary engine.
      const SInt32 lw = tolong(rect.Width()), lh = tolong(rect.Height());
      const SInt32 band = std::max<SInt32>(1, std::min<SInt32>(lh, 256));
      const SInt32 bands = (lh + band - 1) / band;
      position = rateProgress ? rate->start : 0;
      total = rateProgress ? rate->total : bands;
      step = rateProgress ? std::max<SInt32>((rate->end - rate->start) / std::max<SInt32>(bands, 1), 0) : 1;
      for (SInt32 y = 0; y < lh; y += band) {
        unwrittenFrom = CRect(y, 0, lh, lw);
        SPixelInfo s = resampled->info();
        s.bounds = CRect(y, 0, std::min(y + band, lh), lw);
        s.loPlane = 0;
        s.hiPlane = resampled->primaryChannelCount() + resampled->GetAlphaCount() - 1;
        s.colBytes = (resampled->depth() + 7) / 8;
        s.rowBytes = calcRowBytes(lw * s.colBytes);
        s.planeBytes = s.rowBytes * tolong(s.bounds.Height());
        CTile tile(s, nullptr);
        if (exact) {
          resampled->OutputTile(tile, w / double(resampled->width()), h / double(resampled->height()), xPhase,
                                yPhase);
          CoverEdges(tile, xPhase, yPhase, w, h);
        } else {
          resampled->OutputTile(tile, lw / double(resampled->width()), lh / double(resampled->height()));
        }
        report();
        SetTile(tile);
      }
    } else {
      const SInt32 count = tileCount;
      const CRect sourceBounds = input->bounds();
      position = rateProgress ? rate->start : 0;
      total = rateProgress ? rate->total : count;
      step = rateProgress ? (rate->end - rate->start) / std::max<SInt32>(count, 1) : 1;
      for (SInt32 i = 0; i < count; ++i) {
        firstUnwrittenTile = i;
        std::unique_ptr<CTile> tile = input->GetTile(i);
        if (!tile) continue;
        report();
        if (tile->whiteIsZero()) {
          CPixelEngine::invertBuffer(tile->buffer(), tile->bytes());
          tile->SetWhiteIsZero(false);
        }
        Colourise(*source, mode(), *tile);
        tile->offset(-sourceBounds.left, -sourceBounds.top);
        SetTile(*tile);
      }
    }
  } catch (...) {
    EndReceiveLayerData();
    // Colour channels made without their fill get it where no tile wrote,
    // so the layer left behind reads as it would have been made.
    if (covered) FillUnwritten(*this, *layer, transformed, unwrittenFrom, *input, firstUnwrittenTile, tileCount);
    throw;
  }
  EndReceiveLayerData();
  for (SInt32 i = 0; i < source->GetClippingPathCount(); ++i) layer->AppendClippingPath(source->GetClippingPath(i));
  if (rateProgress) {
    rate->start = rate->end;
    if (rate->end > position && rate->proc) rate->proc(rate->end, rate->total);
  }
  layer->GetDirtyRectangles();
  return mCurrentLayer;
}

CLayerID CImageEngine::AddLayer(CPixelEngine* source, CMatrix& matrix, SInt32 blendMode,
                                imageengine::ProgressRate* rate) {
  if (!source) throw CLoggingException("AddLayer", "pixelEngine = NULL");
  CEngineGuard guard(this);
  return PrivateAddLayer(source, matrix, blendMode, true, rate);
}

CLayerID CImageEngine::AddPlacedLayer(CPixelEngine* source, CMatrix& matrix, SInt32 blendMode,
                                      imageengine::ProgressRate* rate) {
  if (!source) throw CLoggingException("AddPlacedLayer", "pixelEngine = NULL");
  CEngineGuard guard(this);
  return PrivateAddLayer(source, matrix, blendMode, true, rate, true);
}

CLayerID CImageEngine::AddLayer(CPixelEngine* source, CMatrix& matrix, SInt32 blendMode, bool layerSource,
                                imageengine::ProgressRate* rate) {
  CEngineGuard guard(this);
  return PrivateAddLayer(source, matrix, blendMode, layerSource, rate);
}
