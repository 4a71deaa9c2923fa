/*
 * Provides a layer that mirrors another layer at an offset and a layer that gathers histograms of
 * image samples. The alias keeps a plain pointer to its source: bounds and channel queries ask the
 * source at call time, while opacity and matte index are copied in when the source is set. A saved
 * alias refers to its source by stack position, so loading takes two steps, read and then
 * ResolveSource. The sampler works in order: UpdateSamples adds counts, AnalyseData derives
 * statistics from them, and the getters hand both out. Normalised samples need AnalyseData to have
 * run first.
 */
#include "engine/CAliasLayer.h"

#include <algorithm>
#include <cmath>

#include "engine/CAdjustmentLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "foundation/Utilities.h"

// ---- Alias ---------------------------------------------------------------------------

CAliasImageLayer::CAliasImageLayer(CPrivateImageEngine* engine, const CLayer* source, const CPoint& offset,
                                   const CRect& area, SInt32 mode)
    : CImageLayer(engine, false), mOffset(offset), mSource(source) {
  // The offset and source are already set by the initialiser list, which TakeFromSource at the end
  // depends on. The source is not owned: nothing here deletes it, so it must outlive the alias or
  // be replaced through ResolveSource.
  SetVisible(true);
  SetMode(mode);
  SetClipRect(area);
  SetAlias(true);
  SetMaskDefaultColor(0);
  SetFurtherFlag(false);
  TakeFromSource();
}

CAliasImageLayer::~CAliasImageLayer() = default;

void CAliasImageLayer::TakeFromSource() {
  if (!mSource) {
    mMatteIndex = -1;
    return;
  }
  // These are the source's own bounds, without the offset. Bounds() sets the moved rectangle when
  // it is next called.
  CRect b = mSource->Bounds();
  SetBounds(b);
  SetOpacity(mSource->Opacity());
  const CImageLayer* image = SourceImage();
  // The index directly after the primary channels, so 3 for a source with three of them. It is a
  // copy and changes only when this method runs again.
  mMatteIndex = image ? image->GetNumberOfPrimaryChannels() : -1;
}

// A pixel layer: adjustment and fill layers (image layers by class) hold
// settings, not pixels, and show no channels through an alias.
const CImageLayer* CAliasImageLayer::SourceImage() const {
  if (!mSource || !mSource->IsImageLayer() || dynamic_cast<const CAdjustmentLayer*>(mSource)) return nullptr;
  return dynamic_cast<const CImageLayer*>(mSource);
}

CLayerID CAliasImageLayer::TargetLayerID() const { return mSource ? mSource->GetLayerID() : CLayerID(); }

CRect CAliasImageLayer::Bounds() const {
  CRect b = mSource ? mSource->Bounds() : CRect();
  b.Offset(mOffset.x, mOffset.y);
  // Passes the moved rectangle to the base class as well, which is why a const query casts
  // constness away. Move and MoveTo change only the offset, so the base's rectangle follows at the
  // next call of this method.
  const_cast<CAliasImageLayer*>(this)->SetBounds(b);
  return b;
}

void CAliasImageLayer::Move(SInt32 dx, SInt32 dy) {
  mOffset.x += dx;
  mOffset.y += dy;
}

void CAliasImageLayer::MoveTo(SInt32 x, SInt32 y) {
  mOffset.x = x;
  mOffset.y = y;
}

// Like the channel queries below, this looks the source up on each call, so a change to the
// source's channels shows at once. With no pixel source the indices are -1 and the counts 0.
SInt32 CAliasImageLayer::GetMatteChannel() const {
  const CImageLayer* s = SourceImage();
  return s ? s->GetMatteChannel() : -1;
}
SInt32 CAliasImageLayer::GetMaskChannel() const {
  const CImageLayer* s = SourceImage();
  return s ? s->GetMaskChannel() : -1;
}
CRect CAliasImageLayer::GetMaskChannelBounds() const {
  const CImageLayer* s = SourceImage();
  return s ? s->GetMaskChannelBounds() : CRect(0, 0, 0, 0);
}
SInt32 CAliasImageLayer::Channels() const {
  const CImageLayer* s = SourceImage();
  return s ? s->Channels() : 0;
}
SInt32 CAliasImageLayer::GetPrimaryChannel(SInt32 n) const {
  const CImageLayer* s = SourceImage();
  return s ? s->GetPrimaryChannel(n) : -1;
}
SInt32 CAliasImageLayer::GetNumberOfPrimaryChannels() const {
  const CImageLayer* s = SourceImage();
  return s ? s->GetNumberOfPrimaryChannels() : 0;
}
SInt32 CAliasImageLayer::operator[](SInt32 index) const {
  const CImageLayer* s = SourceImage();
  return s ? (*s)[index] : -1;
}

void CAliasImageLayer::write(LStream& out) const {
  // Stays -1 when there is no source, no engine, or the source is not in the engine's stack. A
  // pointer would mean nothing in a later session, so the position is saved instead.
  SInt32 position = -1;
  if (mSource && Engine()) {
    SInt32 i = 0;
    for (const CLayer* layer : Engine()->Layers()) {
      if (layer == mSource) {
        position = i;
        break;
      }
      ++i;
    }
  }
  // The order of fields from here on must match read(), which starts after the kind code.
  out << kALS1 << position << mOffset.x << mOffset.y;
  GetClipRect()->write(out);
  std::string name;
  GetName(name);
  out << Mode() << Opacity() << IsVisible() << name;
}

void CAliasImageLayer::read(LStream& in) {
  SInt32 position = -1, mode = 0;
  double x = 0, y = 0, opacity = 1.0;
  CRect area;
  bool visible = true;
  std::string name;
  in >> position >> x >> y;
  area.read(in);
  in >> mode >> opacity >> visible >> name;
  // Checked before any member is changed, so a refused offset leaves the alias as it was. The
  // finite test also catches NaN, which would pass the size comparisons.
  if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e9 || std::fabs(y) > 1e9)
    throw CException("alias layer offset out of range", 0);
  mPendingPosition = position;
  mOffset = CPoint(x, y);
  SetClipRect(area);
  // A mode outside 0 to 26 falls back to 0 instead of failing the load.
  SetMode(mode >= 0 && mode <= 26 ? mode : 0);
  // NaN is tested first because clamp would hand it back unchanged.
  SetOpacity(std::isnan(opacity) ? 1.0 : std::clamp(opacity, 0.0, 1.0));
  SetVisible(visible);
  SetName(name);
}

void CAliasImageLayer::ResolveSource(const CLayer* source) {
  // TakeFromSource overwrites the opacity with the source's. The alias's own value, as loaded by
  // read(), is kept aside and put back.
  const double opacity = Opacity();
  mSource = source;
  TakeFromSource();
  SetOpacity(opacity);
}

// ---- Sampler -------------------------------------------------------------------------

CLayerSampler::CLayerSampler(CPrivateImageEngine* engine, PixelMode mode) : CLayer(engine), mMode(mode) {
  // The compositing loop hands the composite beneath to a sampling layer.
  SetSampleLayer(true);
}

CLayerSampler::~CLayerSampler() = default;

namespace {
SInt32 SampledChannels(PixelMode mode) {
  switch (mode) {
    case kImageModeRGBColor:
    case kImageModeLabColor: return 3;
    case kImageModeCMYKColor: return 4;
    // Other modes are counted as one channel here, but AnalyseData throws for those it does not
    // list.
    default: return 1;
  }
}
}  // namespace

void CLayerSampler::UpdateSamples(const unsigned char* data, const CRect& dataBounds, const unsigned char* mask,
                                  const CRect& maskBounds) {
  if (!data || !mask) return;
  const SInt32 dTop = tolong(dataBounds.top), dLeft = tolong(dataBounds.left);
  const SInt32 dBottom = tolong(dataBounds.bottom), dRight = tolong(dataBounds.right);
  const SInt32 mLeft = tolong(maskBounds.left), mRight = tolong(maskBounds.right);
  const SInt32 top = std::max(dTop, tolong(maskBounds.top)), bottom = std::min(dBottom, tolong(maskBounds.bottom));
  const SInt32 left = std::max(dLeft, mLeft), right = std::min(dRight, mRight);
  // Rectangles that do not overlap add nothing. Past this point both loops have at least one step.
  if (top >= bottom || left >= right) return;
  const SInt64 rowBytes = SInt64(dRight) - dLeft;
  const SInt64 planeBytes = rowBytes * (SInt64(dBottom) - dTop);
  const SInt64 maskRow = SInt64(mRight) - mLeft;
  const SInt32 channels = SampledChannels(mMode);
  for (SInt32 r = 0; r < bottom - top; ++r) {
    const unsigned char* m = mask + r * maskRow;
    // Offset in a plane of the first sample of this row. With data 10 wide starting at (0, 0) and
    // an intersection starting at row 2, column 3, row r = 1 begins at (2 - 0 + 1) * 10 + 3 = 33.
    // Channel k adds k whole planes to that.
    const SInt64 rowStart = (SInt64(top) - dTop + r) * rowBytes + (SInt64(left) - dLeft);
    for (SInt32 c = 0; c < right - left; ++c) {
      // The mask is a yes or no test: any non-zero value counts the pixel once, without weighting.
      // Counts add up over calls, as nothing here clears the histograms.
      if (m[c] == 0) continue;
      for (SInt32 k = 0; k < channels; ++k) ++mHistograms[k][data[k * planeBytes + rowStart + c]];
    }
  }
}

SInt32 CalcFixedStandardDeviation(const SInt32* values, SInt32 n) {
  if (n <= 1) return 0;
  SInt64 S = 0, Q = 0;
  for (SInt32 i = 0; i < n; ++i) {
    S += values[i];
    Q += SInt64(values[i]) * values[i];
  }
  // For the values 1 and 3, S is 4 and Q is 10, giving 2 * 10 - 16 = 4. Divided by 2 * 1 that is
  // 2, and sqrt(2) * 65536 truncates to 92681. The division is in integers, so a variance below 1
  // gives 0.
  const SInt64 numerator = SInt64(n) * Q - S * S;
  const SInt64 quotient = numerator / SInt64(SInt32(n * (n - 1)));
  return SInt32(std::trunc(std::sqrt(double(std::max<SInt64>(quotient, 0))) * 65536.0));
}

void CLayerSampler::AnalyseData() {
  SInt32 channels;
  switch (mMode) {
    case kImageModeGrayScale:
    case kImageModeMultitone: channels = 1; break;
    case kImageModeRGBColor:
    case kImageModeLabColor: channels = 3; break;
    case kImageModeCMYKColor: channels = 4; break;
    // Thrown before any statistic is written, so earlier results stay.
    default: throw CLoggingException("AnalyseData", "does NOT handle this sort of mode");
  }
  for (SInt32 c = 0; c < channels; ++c) {
    SInt64 total = 0;
    SInt32 largest = 0, smallest = 0;
    for (SInt32 v : mHistograms[c]) {
      total += v;
      largest = std::max(largest, v);
      // Zero doubles as "none found yet", so empty bins are skipped and the result is 0 only for a
      // histogram without samples.
      if (v != 0 && (smallest == 0 || v < smallest)) smallest = v;
    }
    // Shifting by 8 divides by the 256 bins. This is the mean count per bin, not the mean sample
    // value: 2560 samples give 10.
    mMean[c] = SInt32(UInt32(UInt64(total >> 8)));
    mLargest[c] = largest;
    mSmallest[c] = smallest;
    mDeviation[c] = CalcFixedStandardDeviation(mHistograms[c], 256);
  }
}

void CLayerSampler::GetSamples(SInt32 channelMask, SInt32* out, bool normalise) const {
  for (SInt32 c = 0; c < 4; ++c) {
    // Skipped channels take no room in the output. A mask of 0xC0000000 picks channels 0 and 1 and
    // fills 512 values, so the caller provides 256 for each set bit among the top four.
    if ((UInt32(channelMask) & (UInt32(1) << (31 - c))) == 0) continue;
    // With largest 300 and smallest 100 the range is 200, so a count of 100 becomes 32768 and one
    // of 300 becomes 98304. Values can therefore exceed 65536. A range of 0 gives all zeros
    // instead of dividing by it.
    const SInt64 range = SInt64(mLargest[c]) - mSmallest[c];
    for (SInt32 i = 0; i < 256; ++i) {
      if (!normalise) out[i] = mHistograms[c][i];
      else out[i] = range >= 1 ? SInt32((SInt64(mHistograms[c][i]) * 65536) / range) : 0;
    }
    out += 256;
  }
}

void CLayerSampler::GetMaximaAndMimima(SInt32* largest, SInt32* smallest) const {
  // Either array may be null to leave it out; one that is given receives four entries, whatever
  // the number of channels in the mode.
  for (SInt32 c = 0; c < 4; ++c) {
    if (largest) largest[c] = mLargest[c];
    if (smallest) smallest[c] = mSmallest[c];
  }
}
