// Two special layers.  An alias layer shows another layer of the same
// engine at an offset with its own blend mode, answering channel queries
// with the source's channels (it owns none).  A sampler layer collects
// 256-bin histograms of the composite beneath it, channel by channel, and
// statistics of them.
#pragma once

#include "engine/CImageLayer.h"
#include "foundation/CPoint.h"

class CAliasImageLayer : public CImageLayer {
public:
  static constexpr UInt32 kALS1 = FourCharCode32("ALS1");
  // An alias of `source` (may be null: an alias of nothing answers -1, 0
  // and empty rectangles) at the offset, with the mode; bounds and opacity
  // are the source's at construction.
  CAliasImageLayer(CPrivateImageEngine* engine, const CLayer* source, const CPoint& offset, const CRect& area,
                   SInt32 mode);
  ~CAliasImageLayer() override;

  CLayerID TargetLayerID() const override;
  const CLayer* Source() const { return mSource; }
  const CPoint& Offset() const { return mOffset; }
  // The source's current bounds moved by the offset.
  CRect Bounds() const override;
  void Move(SInt32 dx, SInt32 dy);
  void MoveTo(SInt32 x, SInt32 y);
  void Scale(double, double, imageengine::ProgressRate*) override {}

  SInt32 GetMatteChannel() const override;
  SInt32 GetMaskChannel() const override;
  CRect GetMaskChannelBounds() const override;
  SInt32 Channels() const override;
  SInt32 GetPrimaryChannel(SInt32 n) const override;
  SInt32 GetNumberOfPrimaryChannels() const override;
  SInt32 operator[](SInt32 index) const override;
  SInt32 GetMatteIndex() const override { return mMatteIndex; }

  // The alias is saved under its own kind: 'ALS1', the position of its
  // source in the engine's stack (from the bottom; -1 for none), the offset,
  // the area, blend mode, opacity, visibility and name.  Reading (after the
  // kind code) keeps the position until the engine resolves it with
  // ResolveSource once every layer is read.
  void write(LStream& out) const override;
  void read(LStream& in) override;
  SInt32 PendingSourcePosition() const { return mPendingPosition; }
  // Takes the source found at the pending position (null for none).
  void ResolveSource(const CLayer* source);

private:
  void TakeFromSource();
  const CImageLayer* SourceImage() const;

  CPoint mOffset;
  const CLayer* mSource;
  SInt32 mMatteIndex = -1;
  SInt32 mPendingPosition = -1;
};

class CLayerSampler : public CLayer {
public:
  // A sampler of an image of the mode (channels: 1 grey and multitone, 3
  // RGB and Lab, 4 CMYK).
  CLayerSampler(CPrivateImageEngine* engine, PixelMode mode);
  ~CLayerSampler() override;

  // Adds the samples of the intersection of the two rectangles: `data`
  // planar (rows of the data width, planes of width x height), `mask` one
  // row per intersection row from its own start, rows of the mask width.
  void UpdateSamples(const unsigned char* data, const CRect& dataBounds, const unsigned char* mask,
                     const CRect& maskBounds);
  // Mean bin count, 16.16 standard deviation, largest and smallest non-zero
  // count per channel; CLoggingException "AnalyseData" ("does NOT handle
  // this sort of mode") for other modes.
  void AnalyseData();
  // Channel c when bit 31 - c of the mask is set: 256 counts (normalised by
  // largest - smallest when asked).
  void GetSamples(SInt32 channelMask, SInt32* out, bool normalise) const;
  void GetMaximaAndMimima(SInt32* largest, SInt32* smallest) const;
  SInt32 Mean(SInt32 c) const { return mMean[c]; }
  SInt32 StandardDeviation(SInt32 c) const { return mDeviation[c]; }
  const SInt32* Histogram(SInt32 c) const { return mHistograms[c]; }

  void Scale(double, double, imageengine::ProgressRate*) override {}
  void CalcRangesInMask(const BlendInfo&, const BlendInfo&, unsigned char*) const override {}
  void Blend(SInt32, const BlendInfo&, const BlendInfo&, unsigned char*, bool) const override {}
  SInt32 ExportToPhotoShop(LStream&, SInt32, TPhotoShopExportVersion, bool) const override { return -1; }

private:
  PixelMode mMode;
  SInt32 mMean[4] = {};
  SInt32 mDeviation[4] = {};
  SInt32 mLargest[4] = {};
  SInt32 mSmallest[4] = {};
  SInt32 mHistograms[4][256] = {};
};

// trunc(sqrt((n Q - S^2) / (n (n - 1))) x 65536), S and Q the sum and the
// sum of squares in 64 bits; 0 for n of 1 or less.
SInt32 CalcFixedStandardDeviation(const SInt32* values, SInt32 n);
