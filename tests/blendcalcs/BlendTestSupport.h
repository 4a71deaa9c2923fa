// Small planar tiles and the record pairs the layer kernels take.
#pragma once

#include <cstdint>
#include <vector>

#include "BlendCalcs/BlendCalcs.h"

namespace blendtest {

// A planar 8-bit buffer with its own row and plane strides; its first
// sample lies lead bytes into the storage (odd leads put the pixels at odd
// addresses), and the bytes around the planes belong to no pixel.
struct Planes {
  int32_t width = 0, height = 0, channels = 0, rowBytes = 0, planeBytes = 0, lead = 0;
  std::vector<uint8_t> data;
  Planes() = default;
  Planes(int32_t w, int32_t h, int32_t c, int32_t rowPad = 0, int32_t planePad = 0, int32_t leadBytes = 0)
      : width(w), height(h), channels(c), rowBytes(w + rowPad), planeBytes((w + rowPad) * h + planePad),
        lead(leadBytes),
        data(static_cast<size_t>(leadBytes) + static_cast<size_t>(planeBytes) * static_cast<size_t>(c > 0 ? c : 1) +
                 16,
             0) {}
  uint8_t& at(int32_t x, int32_t y, int32_t c) {
    return data[static_cast<size_t>(lead + c * planeBytes + y * rowBytes + x)];
  }
  uint8_t* base() { return data.data() + lead; }
};

// Where the first pixel of each buffer of a layer case lies in its storage.
struct Leads {
  int32_t source = 0, destination = 0, mask = 0, alpha = 0;
};

// A layer blend: source and destination planes, the mask and the
// accumulated alpha (both at the destination's row bytes), and the records.
struct LayerCase {
  Planes src, dst;
  std::vector<uint8_t> mask, alpha;
  int32_t maskLead = 0, alphaLead = 0;
  BlendInfo s, d;
  LayerCase(int32_t w, int32_t h, int32_t c, int32_t srcPad = 0, int32_t dstPad = 0, Leads leads = Leads())
      : src(w, h, c, srcPad, 0, leads.source), dst(w, h, c, dstPad, 0, leads.destination),
        mask(static_cast<size_t>(leads.mask + dst.rowBytes * h), 0),
        alpha(static_cast<size_t>(leads.alpha + dst.rowBytes * h), 255), maskLead(leads.mask),
        alphaLead(leads.alpha) {}
  uint8_t& m(int32_t x, int32_t y) { return mask[static_cast<size_t>(maskLead + y * dst.rowBytes + x)]; }
  uint8_t& a(int32_t x, int32_t y) { return alpha[static_cast<size_t>(alphaLead + y * dst.rowBytes + x)]; }
  // Fills the records; call after the buffers are final.
  void Bind(PixelMode mode = kImageModeGrayScale, SInt32 opacity = 255) {
    s = BlendInfo();
    d = BlendInfo();
    for (BlendInfo* r : {&s, &d}) {
      r->top = 0;
      r->left = 0;
      r->bottom = src.height;
      r->right = src.width;
      r->width = static_cast<UInt16>(src.width);
      r->height = static_cast<UInt16>(src.height);
      r->channels = src.channels;
      r->mode = mode;
      r->alpha = alpha.data() + alphaLead;
      r->alphaBounds = CRect(0, 0, src.height, src.width);
      r->alphaRowBytes = dst.rowBytes;
      r->opacity = opacity;
      r->visibleChannels = 0xFFFFFFFFu;
      r->blankValue = mode == kImageModeCMYKColor ? 255 : 0;
    }
    s.buffer = src.base();
    s.rowBytes = src.rowBytes;
    s.planeBytes = src.planeBytes;
    d.buffer = dst.base();
    d.rowBytes = dst.rowBytes;
    d.planeBytes = dst.planeBytes;
  }
  void Run(LayerBlendProc proc, bool update) { proc(s, d, mask.data() + maskLead, update); }
};

// An effect-colour or inner-effect call over planar data.
struct EffectCase {
  Planes dst;
  std::vector<uint8_t> matte, mask, alpha, colour;
  int32_t matteRowBytes, maskRowBytes;
  EffectCase(int32_t w, int32_t h, int32_t c, int32_t pad = 0)
      : dst(w, h, c, pad), matte(static_cast<size_t>((w + 3) * h), 0), mask(static_cast<size_t>((w + 5) * h), 0),
        alpha(static_cast<size_t>(dst.rowBytes * h), 255), colour(static_cast<size_t>(c > 0 ? c : 1) + 4, 0),
        matteRowBytes(w + 3), maskRowBytes(w + 5) {}
  uint8_t& mt(int32_t x, int32_t y) { return matte[static_cast<size_t>(y * matteRowBytes + x)]; }
  uint8_t& mk(int32_t x, int32_t y) { return mask[static_cast<size_t>(y * maskRowBytes + x)]; }
  uint8_t& a(int32_t x, int32_t y) { return alpha[static_cast<size_t>(y * dst.rowBytes + x)]; }
  void Run(EffectBlendProc proc, SInt32 opacity, UInt32 flags, bool withMatte = true) {
    proc(dst.width, dst.height, withMatte ? matte.data() : nullptr, withMatte ? matteRowBytes : 0, dst.base(),
         dst.rowBytes, dst.planeBytes, opacity, dst.channels, colour.data(), alpha.data(), mask.data(), maskRowBytes,
         flags);
  }
  void RunInner(InnerEffectBlendProc proc, SInt32 opacity, bool invert) {
    proc(dst.width, dst.height, matte.data(), matteRowBytes, dst.base(), dst.rowBytes, dst.planeBytes, opacity,
         dst.channels, colour.data(), alpha.data(), mask.data(), maskRowBytes, invert);
  }
};

}  // namespace blendtest
