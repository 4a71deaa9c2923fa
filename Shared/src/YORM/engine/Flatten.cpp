// Operations that read the composite of the layer stack rather than change
// its structure: flattening a range of layers into one, letting a sampler
// layer see the composite, the histogram of the composite, and the palette
// entries an indexed image really uses.
#include "engine/Flatten.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "channels/ie_debuggingException.h"
#include "engine/CImageLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "engine/MattePixelEngine.h"
#include "engine/RenderThreads.h"
#include "foundation/CException.h"
#include "foundation/Utilities.h"
#include "pixels/CPaletteInfo.h"
#include "pixels/CTile.h"

namespace {

// Why no temporary file could be opened, for the debug log.
void LogTempFileFailure(int error) {
  switch (error) {
    case EACCES: LOGPROC("Search  permission  denied  for directory in file's path prefix."); break;
    case EEXIST: LOGPROC("Unable to generate a unique filename."); break;
    case ENFILE: LOGPROC("Too many files open in system."); break;
    case EMFILE: LOGPROC("Too many file descriptors in use by process."); break;
    case EROFS: LOGPROC("Read-only filesystem."); break;
    default: LOGPROC("Unhandled error calling tmpFile(%d)", error); break;
  }
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

// Shows again, when it ends, every layer that a flatten hid.
class HiddenLayers {
public:
  HiddenLayers() = default;
  HiddenLayers(const HiddenLayers&) = delete;
  HiddenLayers& operator=(const HiddenLayers&) = delete;
  ~HiddenLayers() { Restore(); }
  void Hide(CLayer* layer) {
    layer->Hide();
    mHidden.push_back(layer);
  }
  void Restore() {
    for (CLayer* layer : mHidden) layer->Show();
    mHidden.clear();
  }

private:
  std::vector<CLayer*> mHidden;
};

// Writes `count` bytes or fails the flatten.
void WriteAll(std::FILE* f, const void* data, size_t count) {
  if (count == 0) return;
  if (std::fwrite(data, 1, count, f) != count) {
    const int error = errno;
    LOGPROC("fwrite[A] failed. Error %d", error);
    throw CException("fwrite[A] failed", -1);
  }
}

}  // namespace

// ---- Flatten ----------------------------------------------------------------------------

TImageEngineError CPrivateImageEngine::PrivateFlatten(CLayerID& result, SInt32 first, SInt32 last) {
  const SInt32 count = GetLayerCount();
  if (first == last) {
    if (first == -1) {
      first = 0;
      last = count - 1;
    } else if (first < 0 || first >= count) {
      return kIEUnknownLayer;
    } else {
      result = GetLayerID(first);
      return kIENoError;
    }
  } else if (first < 0) {
    return kIEBadParameter;
  }
  if (first >= count || last < 0 || last >= count) return kIEBadParameter;
  if (first == last) {
    result = GetLayerID(first);
    return kIENoError;
  }
  if (first > last) return kIEBadParameter;

  // Only the layers of the range take part in the composite.
  HiddenLayers hidden;
  {
    SInt32 index = 0;
    for (CLayer* layer : mLayers) {
      if ((index < first || index > last) && layer->IsVisible()) hidden.Hide(layer);
      ++index;
    }
  }

  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::tmpfile());
  if (!file) {
    LogTempFileFailure(errno);
    return kIEIOError;
  }

  // The composite, one line at a time from the top: each line's planes,
  // then one row of its opacity, every row `rowBytes` long.
  SPixelInfo line = info();
  const CRect image = bounds();
  const SInt32 lines = SInt32(image.Height());
  const SInt32 planes = line.hiPlane - line.loPlane + 1;
  const SInt32 rowBytes = line.rowBytes;
  if (planes < 1 || rowBytes < 1 || lines < 1) return kIEBadParameter;
  line.bounds = CRect(image.top, image.left, image.top + 1, image.right);
  line.planeBytes = rowBytes;
  try {
    CTile tile(line, nullptr);
    std::vector<unsigned char> opacityRow(static_cast<size_t>(rowBytes));
    for (SInt32 y = 0; y < lines; ++y) {
      GetTile(&tile);
      WriteAll(file.get(), tile.buffer(), size_t(tile.bytes()));
      const unsigned char* map = tile.makeOpacityMap(false);
      const SInt32 mapBytes = std::min<SInt32>(tile.getOpacityMapRowbytes(), rowBytes);
      std::fill(opacityRow.begin(), opacityRow.end(), 0);
      if (map && mapBytes > 0) std::memcpy(opacityRow.data(), map, size_t(mapBytes));
      WriteAll(file.get(), opacityRow.data(), opacityRow.size());
      tile.offset(0, 1);
    }
    if (std::fflush(file.get()) != 0) throw CException("fflush failed", -1);
  } catch (const std::exception& e) {
    LOGPROC("%s", e.what());
    throw;
  }
  hidden.Restore();

  // The file must hold every line before anything of the stack changes.
  const SInt64 record = SInt64(planes + 1) * rowBytes;
  SPixelInfo fileLayout = info();
  CLayerPixelLineReplacer replacer(fileLayout, info(), file.get());
  if (replacer.FileLength() != record * lines) {
    LOGPROC("flatten file holds %" PRId64 " bytes", replacer.FileLength());
    return kIEIOError;
  }
  replacer.SetMaximumTileWidth(width());

  const CLayerID target = GetLayerID(first);
  CLayer* layer = FindLayer(target);
  if (!layer) return kIEUnknownLayer;
  // A failure or a stop while the pixels are replaced leaves the layer as
  // it was and deletes nothing.
  const TImageEngineError replaced = layer->ReplacePixels(&replacer, 0, TCanvasAnchor(0));
  if (replaced != kIENoError) return replaced;
  // The composite covers the image: the layer lies where the image does,
  // wherever it lay before.
  if (layer->Bounds() != image) layer->MoveTo(tolong(image.left), tolong(image.top));
  // The new pixels already hold what the layer's own opacity, mode, blend-if
  // ranges, effects and user mask did to the composite: the layer shows them
  // plainly, so that the composite stays what it was.
  layer->SetOpacity(1.0);
  layer->SetFillOpacity(255);
  layer->SetMode(kNormalBlend);
  layer->SetBlendingRange(BlendingRange());
  layer->SetLayerEffects(nullptr);
  if (auto* image = dynamic_cast<CImageLayer*>(layer)) image->ShowUserMask(false);

  // Only now the layers that were combined go.
  for (SInt32 i = last; i > first; --i) PrivateDeleteLayer(GetLayerID(i));
  result = target;
  MarkAreaDirty(bounds());
  return kIENoError;
}

TImageEngineError CImageEngine::Flatten(CLayerID& result, SInt32 first, SInt32 last) {
  CEngineGuard guard(this);
  return PrivateFlatten(result, first, last);
}

// ---- Sampling ---------------------------------------------------------------------------

void CPrivateImageEngine::PrivateSampleImage(const CLayerID& at, CLayer* sampler) {
  if (!sampler || !InsertLayer(at, sampler)) return;
  struct TakeOut {
    CPrivateImageEngine* engine;
    CLayer* layer;
    ~TakeOut() { engine->RemoveLayer(layer); }
  } takeOut{this, sampler};
  // The sampler is shown each block whole, in order, on this thread.
  const render::WholeTiles whole;

  const SInt32 kBlock = 256;
  const CRect image = bounds();
  const SInt32 w = SInt32(image.Width()), h = SInt32(image.Height());
  if (w <= 0 || h <= 0) return;
  const SInt32 across = (w + kBlock - 1) / kBlock, down = (h + kBlock - 1) / kBlock;
  const SInt32 total = across * down;
  SInt32 done = 0;
  for (SInt32 by = 0; by < down; ++by) {
    for (SInt32 bx = 0; bx < across; ++bx) {
      const SInt32 top = by * kBlock, left = bx * kBlock;
      const SInt32 rows = std::min(kBlock, h - top), cols = std::min(kBlock, w - left);
      SPixelInfo block = info();
      block.bounds = CRect(image.top + top, image.left + left, image.top + top + rows, image.left + left + cols);
      block.rowBytes = ((cols * (depth() == 16 ? 2 : 1)) + 15) & ~15;
      block.planeBytes = block.rowBytes * rows;
      CTile tile(block, nullptr);
      RenderRegion(tile, 0, 0, rows, cols);
      if (CallProgress(++done, total)) return;
    }
  }
}

void CImageEngine::SampleImage(const CLayerID& at, CLayer* sampler) { PrivateSampleImage(at, sampler); }

// ---- Histogram --------------------------------------------------------------------------

HistogramInfo* CPrivateImageEngine::Histogram() const {
  const SInt32 d = depth();
  if (d != 1 && d != 8 && d != 16) throw ie_debuggingException("CPrivateImageEngine::Histogram", "unknown depth");
  auto histogram = std::make_unique<HistogramInfo>();
  const SInt32 planes = info().hiPlane - info().loPlane + 1;
  for (SInt32 p = 0; p < planes; ++p)
    histogram->channels.emplace_back(p < GetChannelIDCount() ? GetChannelID(p) : ChannelID());
  if (d == 1) return histogram.release();

  const SInt32 tiles = GetTileCount();
  for (SInt32 n = tiles - 1; n >= 0; --n) {
    std::unique_ptr<CTile> tile = GetTile(n, SInt32(visibleChannels()));
    if (!tile || !tile->buffer()) continue;
    const SInt32 tw = tile->width(), th = tile->height();
    const SInt32 tp = std::min<SInt32>(tile->planes(), planes);
    const SInt32 step = d == 16 ? 2 : 1;
    if (SInt64(tw) * step > tile->rowBytes()) continue;
    for (SInt32 p = 0; p < tp; ++p) {
      SInt32* counts = histogram->channels[size_t(p)].mCounts;
      const unsigned char* plane = tile->buffer() + SInt64(p) * tile->planeBytes();
      for (SInt32 y = 0; y < th; ++y) {
        const unsigned char* row = plane + SInt64(y) * tile->rowBytes();
        if (d == 8) {
          for (SInt32 x = 0; x < tw; ++x) ++counts[row[x]];
        } else {
          // Samples lie in host order: count the high-order byte.
          for (SInt32 x = 0; x < tw; ++x) {
            UInt16 v;
            std::memcpy(&v, row + 2 * x, 2);
            ++counts[v >> 8];
          }
        }
      }
    }
  }
  return histogram.release();
}

// ---- The palette in use -----------------------------------------------------------------

SInt32 CPrivateImageEngine::GetAccuratePalette(SPaletteInfo& palette) const {
  if (mode() != kImageModeIndexedColor)
    throw CLoggingException("GetAccuratePalette", "Call ONLY for indexed colour mode");
  if (mLayers.empty())
    throw CLoggingException("GetAccuratePalette", "Called when no information (layer) in ImageEngine");
  const CLayer* bottom = mLayers.front();
  if (!bottom->IsImageLayer() || bottom->Channels() < 1) return 0;
  GetColorPalette(palette);
  for (SInt32 i = 0; i < 256; ++i) palette.SetIndexValid(static_cast<unsigned char>(i), false);
  const ChannelHistogram* histogram = GetChannelHistogram((*bottom)[0]);
  if (!histogram) return 0;
  SInt32 valid = 0;
  for (SInt32 i = 0; i < 256; ++i) {
    if (histogram->mCounts[i] != 0) {
      palette.SetIndexValid(static_cast<unsigned char>(i), true);
      ++valid;
    }
  }
  return valid;
}
