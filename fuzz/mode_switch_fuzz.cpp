// CModeSwitchPixelEngine: an RGB engine of fuzz-chosen size and layout
// (planar or interleaved, with up to three extra planes and an opacity
// map) presented as a grey one, its tiles asked for in bands of a
// fuzz-chosen height, and as one rectangle of fuzz-chosen bounds (inside,
// across or beyond the image, with white as zero or not).  Every grey
// sample inside the image must be the luminance of the source's colour
// (4915, 9667 and 1802 out of 16384, rounded; its complement where white is
// zero), every extra plane the source's, and the opacity the source's.
// Switches to another mode, and of a source that is not RGB, are refused
// with CException.
//
// Input: a selector byte (bit 0 an interleaved source, bits 1 and 2 the
// extra planes, bit 3 an opacity map, bit 4 white as zero for the
// rectangle, bit 5 a switch to another mode asked, bit 6 a grey source),
// the width and height (1 to 64), the band height (0: the engine's own),
// the rectangle's top, left, bottom and right (signed, around the image),
// then the samples, repeated as far as the image needs.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "foundation/CException.h"
#include "foundation/Utilities.h"
#include "pixels/CModeSwitchPixelEngine.h"
#include "pixels/CPixelEngine.h"
#include "pixels/CTile.h"
#include "pixels/EngineAdapterSupport.h"

namespace {

// A source engine whose samples come from the input: sample p of pixel
// (x, y) is Sample(x, y, p), the opacity Opacity(x, y).
class ModeSwitchSource : public CPixelEngine {
public:
  ModeSwitchSource(const SPixelInfo& s, const uint8_t* samples, size_t count, bool opacity)
      : mSamples(samples), mCount(count), mOpacity(opacity) {
    Initialize(s, 0);
    mMatrix.ResetToIdentity();
    mMatrix.Scale(width(), height());
    CalcBounds();
  }
  using CPixelEngine::GetTile;
  uint8_t Sample(SInt32 x, SInt32 y, SInt32 p) const {
    return mSamples[(size_t(y) * size_t(width()) * 7 + size_t(x) * 7 + size_t(p)) % mCount];
  }
  uint8_t Opacity(SInt32 x, SInt32 y) const { return uint8_t(Sample(x, y, 6) ^ 0x5A); }
  bool HasOpacity() const { return mOpacity; }

  void GetTile(CTile* tile) const override {
    if (!tile || !tile->buffer()) return;
    const SInt32 left = tolong(tile->bounds().left), top = tolong(tile->bounds().top);
    unsigned char* map = mOpacity ? tile->makeOpacityMap(true) : nullptr;
    for (SInt32 y = 0; y < tile->height(); ++y)
      for (SInt32 x = 0; x < tile->width(); ++x) {
        const SInt32 ix = left + x, iy = top + y;
        if (ix < 0 || iy < 0 || ix >= width() || iy >= height()) continue;
        for (SInt32 p = 0; p < tile->planes(); ++p)
          tile->buffer()[SInt64(y) * tile->rowBytes() + SInt64(x) * tile->colBytes() + SInt64(p) * tile->planeBytes()] =
              Sample(ix, iy, p);
        if (map) map[SInt64(y) * tile->getOpacityMapRowbytes() + x] = Opacity(ix, iy);
      }
  }
  void SetTileContent(CTile&) override {}

private:
  const uint8_t* mSamples;
  size_t mCount;
  bool mOpacity;
};

uint8_t Luminance(uint8_t r, uint8_t g, uint8_t b) {
  return uint8_t((4915u * r + 9667u * g + 1802u * b + 8192u) >> 14);
}

// Checks a grey tile of the engine against its source.
void CheckTile(const CTile& tile, const ModeSwitchSource& source) {
  const SInt32 left = tolong(tile.bounds().left), top = tolong(tile.bounds().top);
  const unsigned char* map = tile.constOpacityMap();
  if (source.HasOpacity()) kfuzz::Require(map != nullptr, "the source's opacity was not carried over");
  for (SInt32 y = 0; y < tile.height(); ++y)
    for (SInt32 x = 0; x < tile.width(); ++x) {
      const SInt32 ix = left + x, iy = top + y;
      if (ix < 0 || iy < 0 || ix >= source.width() || iy >= source.height()) continue;
      const unsigned char* at = tile.buffer() + SInt64(y) * tile.rowBytes() + SInt64(x) * tile.colBytes();
      uint8_t grey = Luminance(source.Sample(ix, iy, 0), source.Sample(ix, iy, 1), source.Sample(ix, iy, 2));
      if (tile.whiteIsZero()) grey = uint8_t(255 - grey);
      kfuzz::Require(at[0] == grey, "a grey sample is not the source colour's luminance");
      for (SInt32 p = 1; p < tile.planes(); ++p)
        kfuzz::Require(at[SInt64(p) * tile.planeBytes()] == source.Sample(ix, iy, p + 2),
                       "an extra plane is not the source's");
      if (source.HasOpacity())
        kfuzz::Require(map[SInt64(y) * tile.getOpacityMapRowbytes() + x] == source.Opacity(ix, iy),
                       "the opacity is not the source's");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  if (size < 9 || size > (1u << 16)) return 0;
  const uint8_t selector = data[0];
  const SInt32 w = 1 + data[1] % 64, h = 1 + data[2] % 64;
  const SInt32 band = data[3] % 32;
  const SInt32 top = int8_t(data[4]) % 80, left = int8_t(data[5]) % 80;
  const SInt32 bottom = top + 1 + data[6] % 80, right = left + 1 + data[7] % 80;
  const uint8_t* samples = data + 8;
  const size_t count = size - 8;

  const bool interleaved = (selector & 1) != 0;
  const SInt32 planes = 3 + ((selector >> 1) & 3);
  SPixelInfo s;
  s.mode = (selector & 0x40) ? kImageModeGrayScale : kImageModeRGBColor;
  s.dpi = 72;
  s.bounds = CRect(0, 0, h, w);
  s.loPlane = 0;
  s.hiPlane = (selector & 0x40) ? 0 : planes - 1;
  const SInt32 stored = s.hiPlane + 1;
  if (interleaved && stored > 1) {
    s.colBytes = stored;
    s.rowBytes = (w * stored + 15) & ~15;
    s.planeBytes = 1;
  } else {
    s.colBytes = 1;
    s.rowBytes = (w + 15) & ~15;
    s.planeBytes = s.rowBytes * h;
  }
  s.whiteIsZero = false;
  auto source = std::make_unique<ModeSwitchSource>(s, samples, count, (selector & 8) != 0);
  const ModeSwitchSource& view = *source;
  std::unique_ptr<CModeSwitchPixelEngine> engine;
  const PixelMode asked = (selector & 0x20) ? kImageModeRGBColor : kImageModeGrayScale;
  try {
    engine = std::make_unique<CModeSwitchPixelEngine>(source.get(), asked);
  } catch (const CException&) {
    // Refused: the source stays ours.
    kfuzz::Require(asked != kImageModeGrayScale || s.mode != kImageModeRGBColor, "a grey switch of RGB was refused");
    return 0;
  }
  kfuzz::Require(asked == kImageModeGrayScale && s.mode == kImageModeRGBColor, "an unsupported switch was made");
  source.release();  // the engine owns it
  kfuzz::Require(engine->width() == w && engine->height() == h, "the grey engine is not the source's size");
  kfuzz::Require(engine->planes() == planes - 2, "the grey engine does not keep the extra planes");

  try {
    if (band > 0) engine->SetMaximumTileHeight(band);
    const SInt32 tiles = engine->GetTileCount();
    kfuzz::Require(tiles >= 1 && tiles <= h, "more bands than rows");
    for (SInt32 n = 0; n < tiles; ++n) {
      std::unique_ptr<CTile> tile = engine->GetTile(n);
      kfuzz::Require(tile != nullptr, "no band");
      CheckTile(*tile, view);
    }
    SPixelInfo r = pixadapt::TileInfoOver(*engine, CRect(top, left, bottom, right));
    r.whiteIsZero = (selector & 0x10) != 0;
    CTile rectangle(r, nullptr);
    std::memset(rectangle.buffer(), 0xA5, size_t(rectangle.bytes()));
    CPixelEngine::GetTile(engine.get(), &rectangle);
    CheckTile(rectangle, view);
  } catch (const CException&) {
    return 0;
  }
  return 0;
}
