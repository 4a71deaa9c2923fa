// A small scene for the effect burn-in tests: an RGB image over white with
// one layer (its colour, its matte and its effect set), and a renderer that
// draws it tile by tile the way the compositing loop orders the effects:
// outer shadow, outer glow and the under bevel into the tile, then inner
// glow, inner shadow and the over bevel into the layer's own pixels inside
// its coverage, then the layer over the tile through its coverage.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "effects/EffectsSettings.h"
#include "engine/EffectBurnInCore.h"
#include "foundation/CRect.h"

namespace burntest {

using Bytes = std::vector<unsigned char>;

// A planar tile of `channels` planes over (top, left)-(bottom, right), with
// its accumulated alpha, all rows `rowBytes` apart.
struct Tile {
  BlendBufferFields info;
  Bytes planes;
  Bytes alpha;
  Tile(SInt32 top, SInt32 left, SInt32 bottom, SInt32 right, SInt32 channels, unsigned char fill,
       unsigned char alphaFill = 0) {
    const SInt32 w = right - left, h = bottom - top;
    info.top = top;
    info.left = left;
    info.bottom = bottom;
    info.right = right;
    info.channels = channels;
    info.rowBytes = w;
    info.planeBytes = w * h;
    info.bytes = w * h * channels;
    planes.assign(size_t(w) * size_t(h) * size_t(channels), fill);
    alpha.assign(size_t(w) * size_t(h), alphaFill);
    info.buffer = planes.data();
    info.alpha = alpha.data();
    info.width = UInt16(w);
    info.height = UInt16(h);
  }
  SInt32 Width() const { return info.right - info.left; }
  SInt32 Height() const { return info.bottom - info.top; }
  unsigned char At(SInt32 plane, SInt32 x, SInt32 y) const {
    return planes[size_t(plane) * size_t(info.planeBytes) + size_t(y - info.top) * size_t(info.rowBytes) +
                  size_t(x - info.left)];
  }
};

// One layer: bounds in image pixels, a matte over them and a flat colour.
struct Layer {
  LongRect bounds;
  Bytes matte;  // (bounds width) x (bounds height)
  unsigned char colour[3] = {40, 90, 200};
  EffectsSettings effects;
  double opacity = 1.0;
  bool hasMatte = true;
  bool contentVisible = true;
  UInt32 decidedOpacity = 255;
  // Opacities the matte was read at, in call order.
  mutable std::vector<unsigned char> readOpacities;

  SInt32 Width() const { return bounds.right - bounds.left; }
  SInt32 Height() const { return bounds.bottom - bounds.top; }
  unsigned char MatteAt(SInt32 x, SInt32 y) const {
    if (x < bounds.left || x >= bounds.right || y < bounds.top || y >= bounds.bottom) return 0;
    return matte[size_t(y - bounds.top) * size_t(Width()) + size_t(x - bounds.left)];
  }

  effectburnin::EffectLayer View() const {
    effectburnin::EffectLayer l;
    l.effects = &effects;
    l.opacity = opacity;
    l.bounds = CRect(bounds.top, bounds.left, bounds.bottom, bounds.right);
    l.contentVisible = contentVisible;
    l.decidedOpacity = decidedOpacity;
    if (hasMatte) {
      l.readMatte = [this](unsigned char* buffer, SInt32 rowBytes, SInt32 x, SInt32 y, const CRect& rect,
                           unsigned char opacity) {
        readOpacities.push_back(opacity);
        const SInt32 top = SInt32(rect.top), left = SInt32(rect.left);
        for (SInt32 r = top; r < SInt32(rect.bottom); ++r)
          for (SInt32 c = left; c < SInt32(rect.right); ++c) {
            const SInt32 v = MatteAt(c + bounds.left, r + bounds.top);
            buffer[SInt64(y + r - top) * rowBytes + x + c - left] = static_cast<unsigned char>(v * opacity / 255);
          }
        return SInt32(0);
      };
    }
    return l;
  }
};

// A disc of radius `r` centred in the layer, with a soft one-pixel rim.
inline void DiscMatte(Layer& layer, double r) {
  layer.matte.assign(size_t(layer.Width()) * size_t(layer.Height()), 0);
  const double cx = layer.Width() / 2.0, cy = layer.Height() / 2.0;
  for (SInt32 y = 0; y < layer.Height(); ++y)
    for (SInt32 x = 0; x < layer.Width(); ++x) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      const double v = std::clamp((r - d + 0.5) * 255.0, 0.0, 255.0);
      layer.matte[size_t(y) * size_t(layer.Width()) + size_t(x)] = static_cast<unsigned char>(v);
    }
}

// Which steps the renderer runs.
struct Steps {
  bool outerShadow = false, outerGlow = false, underBevel = false;
  bool innerGlow = false, innerShadow = false, overBevel = false;
};

// Renders the image (width x height, RGB, white) with tiles of tw x th and
// answers its three planes, each width x height.
inline Bytes Render(const Layer& layer, const Steps& steps, SInt32 width, SInt32 height, SInt32 tw, SInt32 th,
                    const effectburnin::EffectEngine& engine) {
  Bytes image(size_t(width) * size_t(height) * 3, 255);
  const effectburnin::EffectLayer view = layer.View();
  const UInt32 opacityByte = UInt32(std::clamp(layer.opacity, 0.0, 1.0) * 255.0);
  for (SInt32 top = 0; top < height; top += th) {
    for (SInt32 left = 0; left < width; left += tw) {
      const SInt32 bottom = std::min(height, top + th), right = std::min(width, left + tw);
      // White and opaque below the layer.
      Tile tile(top, left, bottom, right, 3, 255, 255);
      // The layer's coverage over the tile clipped to the layer.
      const SInt32 ct = std::max(top, layer.bounds.top), cl = std::max(left, layer.bounds.left);
      const SInt32 cb = std::min(bottom, layer.bounds.bottom), cr = std::min(right, layer.bounds.right);
      const SInt32 cw = std::max(0, cr - cl), ch = std::max(0, cb - ct);
      const SInt32 maskRowBytes = std::max(1, cw);
      Bytes mask(size_t(maskRowBytes) * size_t(std::max(1, ch)), 0);
      for (SInt32 y = 0; y < ch; ++y)
        for (SInt32 x = 0; x < cw; ++x)
          mask[size_t(y) * size_t(maskRowBytes) + size_t(x)] = layer.MatteAt(cl + x, ct + y);

      if (steps.outerShadow)
        effectburnin::OuterShadow(engine, view, tile.info, tile.alpha.data(), mask.data(), maskRowBytes);
      if (steps.outerGlow)
        effectburnin::OuterGlow(engine, view, tile.info, tile.alpha.data(), mask.data(), maskRowBytes);
      if (steps.underBevel) effectburnin::UnderBevel(engine, view, tile.info, tile.alpha.data(), opacityByte);

      if (cw > 0 && ch > 0) {
        // The layer's own pixels over the clipped tile, rows cw apart.
        Tile own(ct, cl, cb, cr, 3, 0, 255);
        for (SInt32 p = 0; p < 3; ++p)
          std::fill(own.planes.begin() + p * own.info.planeBytes, own.planes.begin() + (p + 1) * own.info.planeBytes,
                    layer.colour[p]);
        if (steps.innerGlow)
          effectburnin::InnerGlow(engine, view, own.info, own.alpha.data(), mask.data(), maskRowBytes);
        if (steps.innerShadow)
          effectburnin::InnerShadow(engine, view, own.info, own.alpha.data(), mask.data(), maskRowBytes);
        if (steps.overBevel)
          effectburnin::OverBevel(engine, view, own.info, own.alpha.data(), opacityByte, mask.data(), maskRowBytes);
        // The layer over the tile: a plain mix by coverage x opacity.
        if (layer.contentVisible) {
          for (SInt32 y = 0; y < ch; ++y)
            for (SInt32 x = 0; x < cw; ++x) {
              const SInt32 a = SInt32(mask[size_t(y) * size_t(maskRowBytes) + size_t(x)]) * SInt32(opacityByte) / 255;
              for (SInt32 p = 0; p < 3; ++p) {
                unsigned char& d = tile.planes[size_t(p) * size_t(tile.info.planeBytes) +
                                               size_t(ct - top + y) * size_t(tile.info.rowBytes) +
                                               size_t(cl - left + x)];
                const SInt32 s = own.At(p, cl + x, ct + y);
                d = static_cast<unsigned char>((s * a + d * (255 - a) + 127) / 255);
              }
            }
        }
      }
      for (SInt32 p = 0; p < 3; ++p)
        for (SInt32 y = top; y < bottom; ++y)
          for (SInt32 x = left; x < right; ++x)
            image[size_t(p) * size_t(width) * size_t(height) + size_t(y) * size_t(width) + size_t(x)] =
                tile.At(p, x, y);
    }
  }
  return image;
}

}  // namespace burntest
