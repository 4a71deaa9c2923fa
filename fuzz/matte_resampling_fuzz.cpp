// CPrivateImageEngine::OutputTile over an engine built from the input: its
// mode and size, one image layer of fuzz-chosen bounds (inside, across or
// beyond the image) whose colour channels, matte and the engine's alpha
// channels take their samples from the input, a tile of fuzz-chosen
// bounds and layout (planar or interleaved, with room for the alpha
// channels or not) and fuzz-chosen scales (1/8 to 8 each way), on one
// thread or several.  A layer with a matte has its 8-bit colours resampled
// weighted by their opacity; the engine's twin, the same layer with a
// matte of 255 wherever the layer lies, must resample as the layer without
// a matte does: the same opacity everywhere, and the same colours wherever
// that opacity is full (and in the alpha channels everywhere).
//
// Input: a selector byte (bits 0 to 2 the mode: grey, RGB, CMYK, Lab, grey
// and RGB at 16 bits; bit 3 an interleaved tile; bit 4 several threads;
// bit 5 a tile without room for the alpha channels), the width and height
// (1 to 48), the layer's top, left (signed) and its width and height (1 to
// 48), the alpha channel count (0 to 2), the scales' numerators and
// denominators (1 to 8), the tile's top and left (signed, in output
// pixels), width and height (1 to 64), then the samples, repeated as far
// as the channels need.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "engine/CImageLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "engine/RenderThreads.h"
#include "foundation/CException.h"
#include "pixels/CTile.h"

namespace {

struct Mode {
  PixelMode mode;
  SInt32 planes;
  SInt32 sampleBytes;
};
constexpr Mode kModes[] = {{kImageModeGrayScale, 1, 1}, {kImageModeRGBColor, 3, 1}, {kImageModeCMYKColor, 4, 1},
                           {kImageModeLabColor, 3, 1},  {kImageModeGray16, 1, 2},   {kImageModeRGB48, 3, 2}};

SInt32 RowBytes16(SInt64 bytes) { return SInt32((bytes + 15) & ~SInt64(15)); }

// What one engine is built from.
struct Plan {
  Mode mode;
  SInt32 width, height;
  CRect layer;
  SInt32 alphas;
  const uint8_t* samples;
  size_t count;
};

// The samples of channel `c` (of `length` bytes): the input's, from an
// offset of its own.
std::vector<unsigned char> Samples(const Plan& p, SInt32 c, SInt64 length) {
  std::vector<unsigned char> out(size_t(std::max<SInt64>(length, 0)));
  for (size_t i = 0; i < out.size(); ++i) out[i] = p.samples[(i * 3 + size_t(c) * 131) % p.count];
  return out;
}

// An image layer that can give up the matte it is made with.
class ResampledLayer : public CImageLayer {
public:
  using CImageLayer::CImageLayer;
  void DropMatte() {
    const SInt32 key = GetMatteChannel();
    if (key == -1) return;
    SetMatteChannel(-1);
    Store()->DeleteChannel(key);
  }
};

// Builds the engine: matte 0 none, 1 from the input, 2 all 255.
void Build(CImageEngine& e, const Plan& p, int matte) {
  e.ChannelStore().Initialize();
  SPixelInfo s;
  s.mode = p.mode.mode;
  s.dpi = 72;
  s.bounds = CRect(0, 0, p.height, p.width);
  s.loPlane = 0;
  s.hiPlane = p.mode.planes - 1;
  s.colBytes = p.mode.sampleBytes;
  s.rowBytes = RowBytes16(SInt64(p.width) * p.mode.sampleBytes);
  s.planeBytes = s.rowBytes * p.height;
  s.whiteIsZero = p.mode.mode == kImageModeCMYKColor;
  e.CPixelEngine::Initialize(s, 0);
  auto* layer = new ResampledLayer(&e, p.layer, kNormalBlend, false);
  e.AddLayer(layer, -1);
  // An engine of 1 x 1 pixels is taken for one made by its constructor
  // alone, and its first layer gives it a description of its own (8-bit
  // CMYK of the layer's size); the layer's channels were made at the
  // description asked for, which the engine is given again.
  if (p.width == 1 && p.height == 1) e.CPixelEngine::Initialize(s, 0);
  kfuzz::Require(e.mode() == p.mode.mode && e.width() == p.width && e.height() == p.height,
                 "the engine lost its description");
  e.SetCurrentLayer(layer->GetLayerID());
  const SInt64 lw = SInt64(p.layer.Width()), lh = SInt64(p.layer.Height());
  for (SInt32 c = 0; c < layer->GetNumberOfPrimaryChannels(); ++c) {
    const std::vector<unsigned char> v = Samples(p, c, lw * lh * p.mode.sampleBytes);
    e.ChannelStore().WriteToChannel((*layer)[c], 0, SInt32(v.size()), v.data());
  }
  if (matte == 0) {
    layer->DropMatte();
    kfuzz::Require(layer->GetMatteChannel() == -1, "a layer kept its matte");
  } else {
    const SInt32 key = layer->MakeMatteChannel(255);
    kfuzz::Require(key != -1, "a layer without a matte");
    // The matte is a channel of the engine's depth.
    const std::vector<unsigned char> opaque(size_t(lw * lh * p.mode.sampleBytes), 255);
    e.ChannelStore().WriteToChannel(key, 0, SInt32(opaque.size()), opaque.data());
    if (matte == 1) {
      const std::vector<unsigned char> v = Samples(p, 7, lw * lh * p.mode.sampleBytes);
      e.ChannelStore().WriteToChannel(key, 0, SInt32(v.size()), v.data());
    }
  }
  for (SInt32 a = 0; a < p.alphas; ++a) {
    const SInt32 key = e.AddAlphaChannel();
    const std::vector<unsigned char> v = Samples(p, 11 + a, SInt64(p.width) * p.height * p.mode.sampleBytes);
    e.ChannelStore().WriteToChannel(key, 0, SInt32(v.size()), v.data());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  if (size < 16 || size > (1u << 16)) return 0;
  const uint8_t selector = data[0];
  Plan p;
  p.mode = kModes[(selector & 7) % 6];
  p.width = 1 + data[1] % 48;
  p.height = 1 + data[2] % 48;
  const SInt32 layerTop = int8_t(data[3]) % 24, layerLeft = int8_t(data[4]) % 24;
  p.layer = CRect(layerTop, layerLeft, layerTop + 1 + data[6] % 48, layerLeft + 1 + data[5] % 48);
  p.alphas = data[7] % 3;
  const double xScale = double(1 + data[8] % 8) / double(1 + data[9] % 8);
  const double yScale = double(1 + data[10] % 8) / double(1 + data[11] % 8);
  const SInt32 tileTop = int8_t(data[12]) % 32, tileLeft = int8_t(data[13]) % 32;
  const SInt32 tileWidth = 1 + data[14] % 64, tileHeight = 1 + data[15] % 64;
  p.samples = data + 16;
  p.count = size - 16;
  if (p.count == 0) return 0;
  const bool interleaved = (selector & 8) != 0;
  const SInt32 planes = p.mode.planes + ((selector & 0x20) ? 0 : p.alphas);

  SPixelInfo t;
  t.mode = p.mode.mode;
  t.dpi = 72;
  t.bounds = CRect(tileTop, tileLeft, tileTop + tileHeight, tileLeft + tileWidth);
  t.loPlane = 0;
  t.hiPlane = planes - 1;
  t.whiteIsZero = p.mode.mode == kImageModeCMYKColor;
  if (interleaved && planes > 1) {
    t.colBytes = planes * p.mode.sampleBytes;
    t.rowBytes = RowBytes16(SInt64(tileWidth) * t.colBytes);
    t.planeBytes = p.mode.sampleBytes;
  } else {
    t.colBytes = p.mode.sampleBytes;
    t.rowBytes = RowBytes16(SInt64(tileWidth) * p.mode.sampleBytes);
    t.planeBytes = t.rowBytes * tileHeight;
  }
  render::SetRenderThreads((selector & 0x10) ? 3 : 1);
  struct ThreadsBack {
    ~ThreadsBack() { render::SetRenderThreads(0); }
  } threadsBack;

  // The layer with a matte from the input.
  try {
    CImageEngine e;
    Build(e, p, 1);
    CTile tile(t, nullptr);
    e.OutputTile(tile, xScale, yScale);
    kfuzz::Require(tile.constOpacityMap() != nullptr, "no opacity from the layer's matte");
  } catch (const CException&) {
    return 0;
  }

  // The twins: no matte, and a matte of 255.
  std::unique_ptr<CTile> plain, opaque;
  try {
    for (int matte : {0, 2}) {
      CImageEngine e;
      Build(e, p, matte);
      auto tile = std::make_unique<CTile>(t, nullptr);
      std::memset(tile->buffer(), 0, size_t(tile->bytes()));
      e.OutputTile(*tile, xScale, yScale);
      (matte == 0 ? plain : opaque) = std::move(tile);
    }
  } catch (const CException&) {
    return 0;
  }
  const unsigned char* a = plain->constOpacityMap();
  const unsigned char* b = opaque->constOpacityMap();
  kfuzz::Require(a != nullptr && b != nullptr, "no opacity map");
  const SInt32 mapRowBytes = plain->getOpacityMapRowbytes();
  kfuzz::Require(mapRowBytes == opaque->getOpacityMapRowbytes(), "opacity maps of different layouts");
  for (SInt32 y = 0; y < tileHeight; ++y)
    for (SInt32 x = 0; x < tileWidth; ++x) {
      const unsigned char opacity = a[SInt64(y) * mapRowBytes + x];
      kfuzz::Require(opacity == b[SInt64(y) * mapRowBytes + x],
                     "a matte of 255 gives another opacity than the layer's bounds");
      for (SInt32 c = 0; c < planes; ++c) {
        if (c < p.mode.planes && opacity != 255) continue;
        const SInt64 at = SInt64(y) * t.rowBytes + SInt64(x) * t.colBytes + SInt64(c) * t.planeBytes;
        kfuzz::Require(std::memcmp(plain->buffer() + at, opaque->buffer() + at, size_t(p.mode.sampleBytes)) == 0,
                       "a matte of 255 resamples the colours otherwise than no matte");
      }
    }
  return 0;
}
