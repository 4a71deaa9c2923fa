// The single-tile fetch and the rendering of an image whose matrix rotates
// or skews it: each scan line of the tile is filled between the sides of
// the transformed image, every pixel found by mapping back into the unit
// square (or, when the matrix cannot be inverted, forward from it).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>

#include "channels/ie_debuggingException.h"
#include "engine/CPrivateImageEngine.h"
#include "engine/LayerFacts.h"
#include "foundation/CException.h"
#include "foundation/CMatrix.h"
#include "foundation/Utilities.h"
#include "pixels/CTile.h"

namespace {

// Where the horizontal line at y meets the outline of the unit square
// under the matrix: the smallest and largest x.  False when it misses.
bool SpanAt(const double (&xs)[4], const double (&ys)[4], double y, double& xl, double& xr) {
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    const double y0 = ys[i], y1 = ys[j];
    if ((y < std::min(y0, y1)) || (y > std::max(y0, y1))) continue;
    double x;
    if (y1 == y0) {
      for (double xe : {xs[i], xs[j]}) {
        xl = any ? std::min(xl, xe) : xe;
        xr = any ? std::max(xr, xe) : xe;
        any = true;
      }
      continue;
    }
    x = xs[i] + (y - y0) * (xs[j] - xs[i]) / (y1 - y0);
    xl = any ? std::min(xl, x) : x;
    xr = any ? std::max(xr, x) : x;
    any = true;
  }
  return any;
}

}  // namespace

std::unique_ptr<CTile> CPrivateImageEngine::GetTile(SInt32 n, SInt32 mask) const {
  CPixelInfo format;
  GetTileFormat(n, format);
  if (UInt32(mask) != visibleChannels()) BuildTileFormat(format, mask);
  std::unique_ptr<CTile> tile(new CTile(format.info(), nullptr));
  tile->SetVisibleChannels(format.visibleChannels());
  // Tiles that the tile driver renders feed the scaled preview there; the
  // others (an engine without layers, the transformed fill) feed it here.
  auto feedPreview = [this](const CTile& t) {
    if (!GetUpdateScaledPreview() || GetPreviewCanvasWidth() < 1 || GetPreviewCanvasHeight() < 1) return;
    try {
      UpdateScaledPreview(&t);
    } catch (const std::exception& e) {
      LOGPROC("%s", e.what());
    } catch (...) {
      LOGPROC("undetermined exception");
    }
  };
  if (GetLayerCount() == 0) {
    std::memset(tile->buffer(), 255, size_t(tile->bytes()));
    feedPreview(*tile);
    return tile;
  }
  // A partly rendered tile is never handed out: every failure reaches the
  // caller, as a CLoggingException naming the fetch.
  try {
    const CMatrix& m = GetMatrix();
    double x00 = 0, y00 = 0, x10 = 1, y10 = 0, x01 = 0, y01 = 1;
    m.Transform(x00, y00);
    m.Transform(x10, y10);
    m.Transform(x01, y01);
    if (y10 == y00 && x01 == x00) {
      GetTile(tile.get());
    } else {
      CMatrix copy = m;
      if (copy.Invert())
        TransformPixWorldWithGoodInversion(copy, tile.get());
      else {
        CMatrix forward = m;
        TransformPixWorldWithBadInversion(forward, tile.get());
      }
      feedPreview(*tile);
    }
  } catch (const std::bad_alloc&) {
    throw CLoggingException("GetTile", "mem failure");
  } catch (const CException& e) {
    throw CLoggingException("GetTile", "%s", e.what());
  } catch (const std::exception& e) {
    throw CLoggingException("GetTile", "%s", e.what());
  } catch (...) {
    throw CLoggingException("GetTile", "undetermined exception");
  }
  return tile;
}

namespace {

// Writes the channels of the image at (col, row) into the tile's pixel at
// column c of the row starting at `line` (a planar tile gets one byte per
// plane, an interleaved one its bytes side by side).
struct PixelWriter {
  const CPrivateImageEngine& engine;
  const CTile& tile;
  const CLayer* layer;
  const char* where;

  void operator()(unsigned char* line, SInt32 c, SInt32 col, SInt32 row) const {
    const CRect lb = layer->Bounds();
    const SInt32 lx = col - SInt32(lb.left), ly = row - SInt32(lb.top);
    auto channel = [&](SInt32 i) -> unsigned char {
      if (i >= layer->Channels()) return 0;
      return engine.ScratchObj::GetChannelByte((*layer)[i], lx, ly);
    };
    const bool planar = tile.format() != CPixelInfo::kInterleaved;
    switch (engine.mode()) {
      case kImageModeBitmap: {
        unsigned char& byte = line[c >> 3];
        const unsigned char bit = static_cast<unsigned char>(0x80u >> (c & 7));
        if (channel(0) & 1)
          byte |= bit;
        else
          byte &= static_cast<unsigned char>(~bit);
        break;
      }
      case kImageModeGrayScale:
      case kImageModeIndexedColor:
        line[c] = channel(0);
        break;
      case kImageModeRGBColor:
      case kImageModeHSLColor:
      case kImageModeHSBColor:
      case kImageModeLabColor:
      case kImageModeCMYKColor: {
        const SInt32 n = engine.mode() == kImageModeCMYKColor ? 4 : 3;
        for (SInt32 i = 0; i < n; ++i) {
          if (planar) {
            if (i < tile.planes()) line[SInt64(i) * tile.planeBytes() + c] = channel(i);
          } else {
            const SInt32 step = engine.mode() == kImageModeCMYKColor ? 4 : tile.colBytes();
            if (i < step) line[SInt64(c) * step + i] = channel(i);
          }
        }
        break;
      }
      default:
        throw ie_debuggingException(where, "mode not supported");
    }
  }
};

}  // namespace

void CPrivateImageEngine::TransformPixWorldWithGoodInversion(CMatrix& inverse, CTile* tile) const {
  const CLayer* layer = Layers().empty() ? nullptr : Layers().front();
  const SInt32 m = mode();
  if (m < kImageModeBitmap || (m > kImageModeHSBColor && m != kImageModeLabColor))
    throw ie_debuggingException("TransformPixWorldWithGoodInversion", "mode not supported");
  if (!layer || !tile || !tile->buffer()) return;
  const PixelWriter write{*this, *tile, layer, "TransformPixWorldWithGoodInversion"};
  double xs[4] = {0, 1, 1, 0}, ys[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) GetMatrix().Transform(xs[i], ys[i]);
  const CRect b = tile->bounds();
  const SInt32 W = width(), H = height();
  unsigned char* line = tile->buffer();
  const SInt32 tileLeft = SInt32(b.left), tileRight = SInt32(b.right);
  const SInt32 bottom = SInt32(b.bottom);
  for (SInt32 y = bottom, r = 0; y > b.top && r < tile->height(); --y, ++r, line += tile->rowBytes()) {
    double xl, xr;
    if (!SpanAt(xs, ys, double(y), xl, xr)) continue;
    xr += 0.5;
    if (xr - xl < 1.0) continue;
    SInt32 first = SInt32(xl + 0.5);
    if (first < tileLeft) first = tileLeft;
    SInt32 end = SInt32(xr);
    if (end > tileRight) end = tileRight;
    for (SInt32 x = first; x < end; ++x) {
      double u = x, v = y;
      inverse.Transform(u, v);
      if (!(u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0)) continue;
      // u = 1 (or v = 0) lies one past the last column (row): clamp.
      const SInt32 col = std::min<SInt32>(SInt32(u * W + 0.5), W - 1);
      const SInt32 row = std::clamp<SInt32>(SInt32(H - 1 - v * H + 0.5), 0, H - 1);
      write(line, x - tileLeft, col, row);
    }
  }
}

void CPrivateImageEngine::TransformPixWorldWithBadInversion(CMatrix& matrix, CTile* tile) const {
  const CLayer* layer = Layers().empty() ? nullptr : Layers().front();
  const SInt32 m = mode();
  if (m < kImageModeBitmap || (m > kImageModeHSBColor && m != kImageModeLabColor))
    throw ie_debuggingException("TransformPixWorldWithBadInversion", "mode not supported");
  if (!tile) return;
  if ((m == kImageModeRGBColor || m == kImageModeHSLColor || m == kImageModeHSBColor || m == kImageModeLabColor) &&
      tile->format() != CPixelInfo::kInterleaved)
    throw ie_debuggingException("TransformPixWorldWithBadInversion", "planar format not supported for RGB model");
  if (!layer || !tile->buffer()) return;
  const PixelWriter write{*this, *tile, layer, "TransformPixWorldWithBadInversion"};
  double xs[4] = {0, 1, 1, 0}, ys[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) matrix.Transform(xs[i], ys[i]);
  const CRect b = tile->bounds();
  const CRect e = bounds();
  const SInt32 W = width(), H = height();
  unsigned char* line = tile->buffer();
  double v = (b.top - e.top) / double(H);
  for (SInt32 y = SInt32(b.bottom), r = 0; y > b.top && r < tile->height();
       --y, ++r, line += tile->rowBytes(), v += 1.0 / H) {
    double xl, xr;
    if (!SpanAt(xs, ys, double(y), xl, xr)) continue;
    xr += 0.5;
    if (xr - xl < 1.0) continue;
    SInt32 first = std::max<SInt32>(SInt32(xl + 0.5), SInt32(b.left));
    const SInt32 end = std::min<SInt32>(SInt32(xr), SInt32(b.right));
    double u = (first - e.left) / double(W);
    for (SInt32 x = first; x < end; ++x, u += 1.0 / W) {
      double pu = u, pv = v;
      matrix.Transform(pu, pv);
      const SInt32 col = SInt32(pu + 0.5 - e.left), row = SInt32(pv + 0.5 - e.top);
      if (col < 0 || row < 0 || col >= W || row >= H) continue;
      write(line, x - SInt32(b.left), col, row);
    }
  }
}
