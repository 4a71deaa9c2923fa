// Whole-image operations of the engine: changing the image's mode between
// greyscale, RGB and CMYK, and scaling the whole image.  The layers convert
// and scale their own pixels; the engine rebuilds its channel records, its
// pixel description and its matrix.
#include <cmath>
#include <memory>
#include <string>

#include "channels/ie_debuggingException.h"
#include "engine/CImageLayer.h"
#include "engine/CIEPath.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "foundation/Utilities.h"
#include "pixels/SChannelInfo.h"

namespace {

SInt32 Round16(SInt64 n) { return SInt32((n + 15) & ~SInt64(15)); }

}  // namespace

void CPrivateImageEngine::mode(PixelMode to) {
  const PixelMode from = mode();
  if (from == to) return;
  switch (to) {
    case kImageModeRGBColor:
      if (from != kImageModeGrayScale && from != kImageModeCMYKColor)
        throw CLoggingException("mode", "Currently we only support greyscale ->RGB and CMYK->RGB mode switches");
      break;
    case kImageModeCMYKColor:
      if (from != kImageModeGrayScale && from != kImageModeRGBColor)
        throw CLoggingException("mode", "Currently we only support greyscale ->CMYK or rgb->CMYK mode switches");
      break;
    case kImageModeGrayScale:
      if (from != kImageModeRGBColor && from != kImageModeCMYKColor)
        throw CLoggingException("mode", "Currently we only support RGB ->greyscale and CMYK->greyscale mode switches");
      break;
    default:
      throw CLoggingException("mode", "Currently we only support greyscale -->CMYK mode switches");
  }
  // Every layer converts its own pixels before the engine's records change.
  if (!mLayers.empty()) SwitchLayersMode(from, to);

  SPixelInfo s = info();
  const SInt32 w = width(), h = height();
  const SInt32 sampleBytes = depth() / 8 > 0 ? depth() / 8 : 1;
  if (to == kImageModeRGBColor) {
    ClearChannelInfo();
    std::string name;
    const CColorInfo colours[3] = {CColorInfo(255, 0, 0), CColorInfo(0, 255, 0), CColorInfo(0, 0, 255)};
    for (SInt32 c = 0; c < 3; ++c) {
      GetDefaultChannelName(name, to, c);
      AddChannelRecord(name, colours[c], 1.0, false, -1);
    }
    s.hiPlane += from == kImageModeGrayScale ? 2 : -1;
    s.colBytes = 1;
    s.rowBytes = Round16(SInt64(w) * sampleBytes);
    s.planeBytes = s.rowBytes * h;
  } else if (to == kImageModeCMYKColor && from == kImageModeGrayScale) {
    for (SInt32 c = 1; c <= 3; ++c) {
      auto record = std::make_unique<SChannelInfo>(ChannelID(NextChannelID()), to, c);
      InsertChannel(record.get(), c);
      record.release();
    }
    // Planar, like every other switch: an interleaved description would send
    // the tile driver down its copying road, which shows the bottom layer's
    // channels alone, without the other layers, effects or masks.
    s.hiPlane += 3;
    s.colBytes = sampleBytes;
    s.rowBytes = Round16(SInt64(w) * sampleBytes);
    s.planeBytes = s.rowBytes * h;
  } else {
    ClearChannelInfo();
    std::string name;
    if (to == kImageModeCMYKColor) {
      const CColorInfo inks[4] = {CColorInfo(255, 0, 0, 0, false), CColorInfo(0, 255, 0, 0, false),
                                  CColorInfo(0, 0, 255, 0, false), CColorInfo(0, 0, 0, 255, false)};
      for (SInt32 c = 0; c < 4; ++c) {
        GetDefaultChannelName(name, to, c);
        AddChannelRecord(name, inks[c], 1.0, false, -1);
      }
      s.hiPlane += 1;
    } else {
      GetDefaultChannelName(name, to, 0);
      AddChannelRecord(name, CColorInfo(static_cast<unsigned char>(1)), 1.0, false, -1);
      s.hiPlane -= from == kImageModeRGBColor ? 2 : 3;
    }
    // A planar layout whose planes do not overlap.
    s.colBytes = 1;
    s.rowBytes = Round16(SInt64(w) * sampleBytes);
    s.planeBytes = s.rowBytes * h;
  }
  s.mode = to;
  CPixelInfo::operator()(s);
  // Colours measured for the old mode no longer describe the pixels.
  SetCMM(nullptr);
}

void CPrivateImageEngine::scale(double xScale, double yScale) {
  if (xScale == 1.0 && yScale == 1.0) return;
  if (xScale != 1.0 && !(xScale > 0.0)) throw ie_debuggingException("CPrivateImageEngine::scale", "Illegal xscale value");
  if (!(yScale > 0.0)) throw ie_debuggingException("CPrivateImageEngine::scale", "Illegal yscale value");
  CRect b = bounds();
  b.Scale(xScale, yScale);
  b.Round();
  const SInt64 nw = SInt64(b.Width()), nh = SInt64(b.Height());
  if (nw < 1 || nh < 1 || nw > 1000000 || nh > 1000000)
    throw ie_debuggingException("CPrivateImageEngine::scale", "scaled image size out of range");
  if (!mLayers.empty()) ScaleLayers(xScale, yScale);
  // The paths keep to the pixels they outline.
  for (CIEPath* path : mPaths.clipping)
    if (path) path->Scale(xScale, yScale);
  if (mPaths.working) mPaths.working->Scale(xScale, yScale);

  SPixelInfo s = info();
  s.bounds = b;
  const SInt64 lineBytes = (nw * depth() + 7) / 8;
  if (format() == CPixelInfo::kInterleaved) {
    s.rowBytes = Round16(lineBytes * planes());
  } else {
    s.rowBytes = Round16(lineBytes);
    s.planeBytes = SInt32(std::min<SInt64>(SInt64(s.rowBytes) * nh, INT32_MAX));
  }
  s.whiteIsZero = false;
  CPixelInfo::operator()(s);
  CMatrix m;
  m.ResetToIdentity();
  m.Scale(double(nw), double(nh));
  SetMatrix(m);
}

void CPrivateImageEngine::SwitchLayersMode(PixelMode from, PixelMode to) {
  for (CLayer* layer : mLayers) layer->ModeSwitch(from, to);
}

void CPrivateImageEngine::ScaleLayers(double xScale, double yScale) {
  // With a progress procedure the layers share one rate of four steps per
  // layer, each layer reporting in its own four; without one they scale
  // without a rate.
  const PixelEngineProgressProc proc = GetProgressProc();
  if (!proc) {
    for (CLayer* layer : mLayers) layer->Scale(xScale, yScale, nullptr);
    return;
  }
  imageengine::ProgressRate rate;
  rate.total = SInt32(mLayers.size()) * 4;
  rate.proc = proc;
  for (CLayer* layer : mLayers) {
    rate.end = rate.start + 4;
    layer->Scale(xScale, yScale, &rate);
    rate.start = rate.end;
  }
}
