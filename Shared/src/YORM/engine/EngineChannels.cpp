// The engine's operations on whole channels of its store: alpha-channel
// curves, the disk-cache file, spot channels by name, Photoshop channel
// export, inversion, shading, curves, fills, copies and channels rebuilt
// from paths.
#include <algorithm>
#include <cstring>

#include "engine/CImageLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "foundation/Utilities.h"

namespace {
SInt32 Trunc(double v) { return effectutil::TruncToSInt32(v); }
}  // namespace

// Gives the store key for a layer's channel: index -2 means the matte, any other index goes to the
// layer unchecked. 0 means no such layer and -1 a layer that is not an image layer. Callers that
// want to report an unknown layer must look it up themselves first, as InvertChannel and
// FillChannel do.
SInt32 CPrivateImageEngine::LayerChannelKey(const CLayerID& layer, SInt32 index) const {
  CLayer* found = FindLayer(layer);
  if (!found) return 0;
  if (!found->IsImageLayer()) return -1;
  if (index == -2) return found->GetMatteChannel();
  return (*found)[index];
}

bool CPrivateImageEngine::SetAlphaChannelCurve(const ChannelID& id, const unsigned char (*curve)[256]) {
  CPixelEngine::SetAlphaChannelCurve(id, curve);
  SInt32 position = -1;
  for (SInt32 i = 0; i < GetChannelInfoCount(); ++i) {
    if (GetChannelID(i) == id) {
      position = i;
      break;
    }
  }
  if (position < 0) throw CLoggingException("SetAlphaChannelCurve", "Cannot find an index for this channelID");
  // The channel list holds the primaries first and the alphas after them. With three primaries,
  // position 4 is alpha 1 and uses mAlphaKeys[1], while position 2 gives -1 and throws.
  const SInt32 alpha = position - primaryChannelCount();
  if (alpha < 0 || alpha >= mAlphaCount) {
    throw CLoggingException("SetAlphaChannelCurve", "attempted to set curve to non-alpha channel");
  }
  AttachCurveToChannel(mAlphaKeys[alpha], curve);
  SetPreviewCompositeDirty();
  return true;
}

bool CImageEngine::SetAlphaChannelCurve(const ChannelID& id, const unsigned char (*curve)[256]) {
  CEngineGuard guard(this);
  return CPrivateImageEngine::SetAlphaChannelCurve(id, curve);
}

void CPrivateImageEngine::Initialise(const CFileSpec& spec) {
  try {
    ScratchObj::Initialize(spec);
    LHandleStream block(LStream::kBigEndian);
    // Without a stored header this returns quietly: the scratch file is set up, but the engine is
    // not flagged as fetched and nothing is read into it.
    if (!GetHeader(block)) return;
    block.SetMarker(0, LStream::kFromStart);
    UInt32 marker = 0;
    // A block shorter than four bytes leaves the marker at 0, which fails the comparison below and
    // so is refused like a wrong marker. Reading the marker also moves the stream to where the
    // saved engine begins.
    if (block.GetLength() >= 4) block >> marker;
    if (marker != FourCharCode32("CBZA")) throw CLoggingException("Initialise", "Bad header marker");
    SetFetchedFromCache(true);
    // The engine saved with Save follows the marker.
    read(block);
  } catch (...) {
    // An engine that failed to load must not stay registered, so it is taken out before the same
    // exception goes on to the caller.
    DeRegisterImageEngine(this);
    throw;
  }
}

TImageEngineError CPrivateImageEngine::GetLayerSpotChannelPixels(const CLayerID& id, const CRect& rect,
                                                                 const std::string& name, LStream** out,
                                                                 SInt32 rowBytes, unsigned char option) const {
  if (out) *out = nullptr;
  CLayer* layer = FindLayer(id);
  if (!layer) return kIEUnknownLayer;
  if (!layer->IsImageLayer()) return kIEActivityUnsuitableForNonImageLayer;
  // Only the background layer's spot channels are kept as the engine's alpha channels; any other
  // layer searches its own.
  if (!IsBackgroundLayer(*layer)) return layer->GetSpotChannelPixels(rect, name, out, rowBytes, option);
  const SInt32 primaries = primaryChannelCount();
  // The names are indexed over the whole channel list, the keys over the alphas alone: with four
  // primaries, i = 5 reads mAlphaKeys[1]. The second bound stops the loop when fewer channels are
  // listed than there are alphas. With duplicate names the first one wins.
  for (SInt32 i = primaries; i < primaries + mAlphaCount && i < GetChannelInfoCount(); ++i) {
    std::string channelName;
    GetChannelName(GetChannelID(i), channelName);
    if (channelName == name) return GetChannelPixels(rect, mAlphaKeys[i - primaries], out, rowBytes, option);
  }
  return kIEUnknownChannel;
}

SInt32 CPrivateImageEngine::ExportChannelToPhotoShop(SInt32 key, LStream& out, TPhotoShopExportVersion version) const {
  return ScratchObj::ExportChannelToPhotoShop(key, out, version);
}

void CPrivateImageEngine::invert() {
  switch (mode()) {
    case kImageModeBitmap:
    case kImageModeGray16:
      InvertScratch(0, 0);
      break;
    case kImageModeGrayScale:
    case kImageModeIndexedColor:
      // Only the colour tables: the palette's type, validity and
      // transparency index stay as they are.
      CPixelEngine::invertBuffer(mColorTable, SInt32(sizeof mColorTable));
      break;
    case kImageModeRGBColor:
    case kImageModeHSLColor:
    case kImageModeHSBColor:
    case kImageModeLabColor:
    case kImageModeRGB48:
      // The arguments are the first and last channel, both included, so 0 to 2 covers three
      // channels. Modes not listed are left as they are.
      InvertScratch(0, 2);
      break;
    case kImageModeCMYKColor:
      InvertScratch(0, 3);
      break;
    case kImageModeMultichannel:
      InvertScratch(0, colBytes() - 1);
      break;
    case kImageModeMultitone:
      InvertScratch(0, 1);
      break;
    default:
      break;
  }
}

void CPrivateImageEngine::InvertLayer(const CLayerID& id) {
  CLayer* layer = FindLayer(id);
  if (!layer || !layer->IsImageLayer()) return;
  // Only the primaries are inverted; the matte and spot channels keep their values, so the layer's
  // shape stays the same.
  for (SInt32 i = primaryChannelCount() - 1; i >= 0; --i) ScratchObj::InvertChannel(layer->GetPrimaryChannel(i));
  SetPreviewCompositeDirty();
  if (layer->IsVisible()) layer->GetDirtyRectangles();
}

TImageEngineError CPrivateImageEngine::InvertChannel(const CLayerID& id, SInt32 index) const {
  // Checked here because the key alone would not give the caller the code for an unknown layer.
  if (!FindLayer(id)) return kIEUnknownLayer;
  return TImageEngineError(ScratchObj::InvertChannel(LayerChannelKey(id, index)));
}

SInt32 CPrivateImageEngine::ShadeChannel(const CLayerID& id, SInt32 index, double shade) const {
  return ScratchObj::ShadeChannel(LayerChannelKey(id, index), shade);
}

// Takes a store key directly, where ShadeChannel finds the key from a layer and an index.
SInt32 CPrivateImageEngine::ApplyChannelShade(SInt32 key, double shade) const {
  return ScratchObj::ShadeChannel(key, shade);
}

void CPrivateImageEngine::ApplyCurveToChannel(const CLayerID& id, SInt32 index, unsigned char (*curve)[256],
                                              bool inverted) {
  if (!curve) return;
  const SInt32 key = LayerChannelKey(id, index);
  if (inverted) {
    unsigned char table[256];
    // Turns the curve round for samples that are stored inverted: invert, apply, invert back. If
    // the curve takes 200 to 220, entry 55 becomes 255 - 220 = 35. A straight curve stays as it
    // is. The caller's table is only read.
    for (SInt32 k = 0; k < 256; ++k) table[k] = static_cast<unsigned char>(255 - (*curve)[255 - k]);
    ApplyCurveToScratchChannel(key, &table);
  } else {
    ApplyCurveToScratchChannel(key, curve);
  }
}

void CImageEngine::ApplyCurveToChannel(const CLayerID& id, SInt32 index, unsigned char (*curve)[256], bool inverted) {
  CEngineGuard guard(this);
  CPrivateImageEngine::ApplyCurveToChannel(id, index, curve, inverted);
}

TImageEngineError CPrivateImageEngine::FillChannel(const CLayerID& id, SInt32 index, UInt16 value) const {
  CLayer* layer = FindLayer(id);
  if (!layer) return kIEUnknownLayer;
  // The rectangle is in the channel's own pixels: the layer's extent, wherever
  // the layer lies in the image.
  const CRect b = layer->Bounds();
  privateRect r;
  // Each edge is cut to a whole pixel before subtracting. With top 10.6 and bottom 20.4 the height
  // is 20 - 10 = 10, while cutting the difference of 9.8 would give 9 and leave a row unfilled.
  r.bottom = Trunc(b.bottom) - Trunc(b.top);
  r.right = Trunc(b.right) - Trunc(b.left);
  return TImageEngineError(FillChannelRect(LayerChannelKey(id, index), r, value));
}

SInt32 CPrivateImageEngine::CopyChannel(const CLayerID& fromLayer, SInt32 fromIndex, const CLayerID& toLayer,
                                        SInt32 toIndex) const {
  // Each end is resolved on its own, so the channels may belong to different layers or the same
  // one. DupeChannel below does the same copy from two keys.
  return ScratchObj::CopyChannel(LayerChannelKey(fromLayer, fromIndex), LayerChannelKey(toLayer, toIndex));
}

SInt32 CPrivateImageEngine::DupeChannel(SInt32 from, SInt32 to) const { return ScratchObj::CopyChannel(from, to); }

void CPrivateImageEngine::RebuildChannelFromPath(SInt32 key, CPath* path) { RecreateChannelFromPath(key, path); }

void CImageEngine::RebuildChannelFromPath(SInt32 key, CPath* path) {
  CEngineGuard guard(this);
  // Names the base class, since an unqualified call would come back to this method.
  CPrivateImageEngine::RebuildChannelFromPath(key, path);
}
