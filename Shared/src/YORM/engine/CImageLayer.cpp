/*
 * Implements the layer that owns pixels as a list of keys into the engine's channel store: colour
 * channels, an optional matte (the layer's transparency) and an optional user mask. The
 * constructors create the channels, the matte and mask methods resize, refill or combine them, and
 * DeleteChannels gives them back. Merge composes two layers into new channels and swaps the keys
 * in. Streaming saves keys, settings and flags, not samples, so a record read back relies on a
 * store that holds the same channels. A key of 0 or -1 means no channel, and without an engine
 * there is no store.
 */
#include "engine/CImageLayer.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "channels/EnginePixelInput.h"
#include "channels/SChannelCacheInfo.h"
#include "channels/MaskAdapters.h"
#include "effects/CLayerEffectsCollection.h"
#include "engine/CPrivateImageEngine.h"
#include "engine/MattePixelEngine.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "foundation/LStream.h"
#include "foundation/Utilities.h"

namespace {

// Rectangles hold fractional coordinates while channels have whole sizes: a layer 10.7 wide gets
// channels 10 wide.
SInt32 Trunc(double v) { return effectutil::TruncToSInt32(v); }

// Flag bits of the stream.
enum : UInt32 {
  // These values are part of the stored record: writedata() sets them and read() tests them, so a
  // bit must not be renumbered. A layer that is only visible with its mask linked stores 0x1 +
  // 0x100 = 0x101.
  kFlagVisible = 0x1,
  kFlagFurther = 0x2,
  kFlagAlias = 0x4,
  kFlagTypeLayer = 0x8,
  kFlagEffectsLayer = 0x10,
  kFlagAdjustment = 0x20,
  kFlagGrouped = 0x40,
  kFlagUserMaskShown = 0x80,
  kFlagUserMaskLinked = 0x100,
  kFlagTransparencyLocked = 0x200,
  kFlagInvertMask = 0x400,
  kFlagComposite = 0x800,
  kFlagDynamicFill = 0x1000,
  kFlagBlendClipped = 0x2000,
  kFlagBlendInterior = 0x4000,
  kFlagKnockOut = 0x8000,
  kFlagPositionLocked = 0x10000,
  kFlagCompositeLocked = 0x20000,
  kFlagSet = 0x40000,
};

}  // namespace

// ---- Construction ---------------------------------------------------------------

void CImageLayer::InitialiseImageLayer(bool adjustment) {
  // Unused slots hold -1, which the loops over the keys skip.
  std::fill(std::begin(mKeys), std::end(mKeys), -1);
  mAdjustment = adjustment;
  SetImageLayerFlag(true);
}

// Makes a layer with no engine and so no channels; NewLayerChannel() throws for it, while read()
// can still fill in its settings and keys.
CImageLayer::CImageLayer() : CLayer(nullptr) {
  InitialiseImageLayer(false);
  SetName("Layer 1");
}

CImageLayer::CImageLayer(CPrivateImageEngine* engine, bool adjustment) : CLayer(engine) {
  InitialiseImageLayer(adjustment);
  SetLayerType(kImageLayer);
  // Only an adjustment layer gets channels here, all of zero size. With 3 primary channels the
  // list becomes three colour keys, then the matte, then the user mask.
  if (!adjustment || !engine) return;
  try {
    mPrimaryCount = engine->primaryChannelCount();
    for (SInt32 i = 0; i < mPrimaryCount; ++i) NewLayerChannel(0, 0, 0, 0, 0, false);
    SetMatteChannel(NewLayerChannel(0, 0, 0, 0, 0, false));
    mMaskChannel = NewLayerChannel(0, 0, 0, 0, 0, false);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so channels already made
    // must be deleted here.
    DeleteChannels();
    throw;
  }
}

CImageLayer::CImageLayer(CPrivateImageEngine* engine, const CRect& bounds, SInt32 mode, bool adjustment,
                         bool colourWrittenByCaller)
    : CLayer(engine) {
  InitialiseImageLayer(adjustment);
  SetLayerType(kImageLayer);
  SetBounds(bounds);
  // The clip rectangle is relative to the layer, so it starts at 0, 0 and has the layer's height
  // and width (the order is top, left, bottom, right).
  SetClipRect(CRect(0, 0, bounds.Height(), bounds.Width()));
  SetMode(mode);
  SetVisible(true);
  if (!engine) return;
  const SInt32 w = Trunc(bounds.Width()), h = Trunc(bounds.Height());
  const SInt32 x = Trunc(bounds.left), y = Trunc(bounds.top);
  try {
    const SInt32 P = engine->primaryChannelCount();
    mPrimaryCount = P;
    const UInt32 colourFlags = colourWrittenByCaller ? UInt32(kNewChannelWrittenByCaller) : 0u;
    // An indexed layer made this way has one channel and no matte, so the methods that need a
    // matte refuse it or make one first.
    if (engine->mode() == kImageModeIndexedColor) {
      NewLayerChannel(w, h, x, y, colourFlags, true);
      return;
    }
    const bool bottom = engine->GetLayerCount() == 0;
    if (P == 0) {
      // Multichannel and spot engines: the bottom layer shows the engine's
      // own alpha channels; a layer above them makes its own matte and
      // leaves the engine's channels alone.
      if (bottom) {
        // One slot fewer than the limit, because the matte still has to be appended after the
        // adopted keys.
        const SInt32 n = std::min({engine->planes(), SInt32(kMaxChannels) - 1, engine->GetAlphaCount()});
        for (SInt32 i = 0; i < n; ++i) {
          const SInt32 key = engine->GetAlphaChannelKey(i);
          if (key == 0) throw CLoggingException("CImageLayer", "NewChannel returned bad channel key");
          AppendKey(key);
        }
      }
      SetMatteChannel(NewLayerChannel(w, h, x, y, bottom ? 5 : 1, true));
    } else {
      // With P = 3, the bottom layer makes 3 colour channels here and its matte separately with
      // flags 5; a higher layer makes 4 here and takes the last as its matte, with flags 1. Both
      // end up with 4 keys.
      const SInt32 n = std::min<SInt32>(bottom ? P : P + 1, kMaxChannels);
      // The colour channels come first; above the bottom the last of the n
      // channels is the matte, which is filled below and keeps its flags.
      for (SInt32 i = 0; i < n; ++i) NewLayerChannel(w, h, x, y, i < P ? (1u | colourFlags) : 1u, true);
      if (bottom) SetMatteChannel(NewLayerChannel(w, h, x, y, 5, true));
      else SetMatteChannel(mKeys[mChannelCount - 1]);
    }
    // The matte is a fresh channel holding the store's 0xFF fill: opaque
    // at every depth.  A 16-bit matte holds its opacity at full scale (an
    // 8-bit opacity v as v x 257, as the tiles a layer takes in are
    // stored), so 0xFFFF is opaque; 255 would be all but clear.
  } catch (...) {
    DeleteChannels();
    throw;
  }
}

// Builds a layer from a document's description: settings first, then empty channels of the
// described sizes. The pixels are not read here. Colour keys come first, then the matte, then the
// user mask, and hidden layers get their channels with the in-memory argument false.
CImageLayer::CImageLayer(CPrivateImageEngine* engine, const LayerInfo& info, bool adjustment) : CLayer(engine) {
  InitialiseImageLayer(adjustment);
  SetLayerType(kImageLayer);
  SetBounds(info.bounds);
  mMaskBounds = info.maskBounds;
  SetMode(info.blendMode);
  SetOpacity(info.opacity);
  SetFillOpacity(info.fillOpacity);
  SetVisible(info.visible);
  SetName(info.name);
  SetUnicodeName(info.unicodeName);
  mDocumentLayerID = info.documentLayerID;
  mKnockOut = info.knockOut;
  SetGroupWithPreviousState(info.groupedWithPrevious);
  SetSet(info.hiddenSet);
  SetEffectsLayer(info.effectsLayer);
  mTypeLayer = info.typeLayer;
  mDynamicFill = info.dynamicFill;
  mPositionLocked = info.positionLocked;
  mCompositeLocked = info.compositeLocked;
  mTransparencyLocked = info.transparencyLocked;
  mBlendClippedElements = info.blendClippedElements;
  mBlendInteriorElements = info.blendInteriorElements;
  mInvertMaskForBlending = info.invertMaskForBlending;
  mUserMaskShown = info.maskLinked;
  mUserMaskLinked = info.maskLinked;
  SetClipRect(CRect(0, 0, info.bounds.Height(), info.bounds.Width()));
  if (!engine) return;
  mPrimaryCount = engine->primaryChannelCount();
  // A hidden set keeps its settings but has no pixels, so it gets no channels.
  if (info.hiddenSet) return;
  const CRect& b = info.bounds;
  const SInt32 w = Trunc(b.Width()), h = Trunc(b.Height()), x = Trunc(b.left), y = Trunc(b.top);
  try {
    if (!adjustment) {
      // An indexed engine gets two channels here, while mPrimaryCount keeps the engine's own
      // count.
      const SInt32 colours = engine->mode() == kImageModeIndexedColor ? 2 : mPrimaryCount;
      for (SInt32 i = 0; i < colours; ++i) NewLayerChannel(w, h, x, y, 0, IsVisible());
    }
    if (info.hasTransparencyChannel) SetMatteChannel(NewLayerChannel(w, h, x, y, 1, IsVisible()));
    if (info.hasUserMask) {
      const SInt32 mw = Trunc(info.maskBounds.Width()), mh = Trunc(info.maskBounds.Height());
      // A mask rectangle with a negative side gets no channel and the mask is switched off; a
      // zero-sized one is accepted and gets a channel.
      if (mw >= 0 && mh >= 0) {
        mMaskChannel = NewLayerChannel(mw, mh, Trunc(info.maskBounds.left), Trunc(info.maskBounds.top), 1,
                                       IsVisible());
        mUserMaskShown = info.maskEnabled;
        mUserMaskLinked = info.maskLinked;
        mInvertMaskForBlending = info.invertMaskForBlending;
      } else {
        mUserMaskShown = false;
      }
    } else {
      // Without a mask there is nothing to show, and the linked flag takes true whatever the
      // description says.
      mUserMaskShown = false;
      mUserMaskLinked = true;
    }
  } catch (...) {
    DeleteChannels();
    throw;
  }
}

// DeleteChannels() asks the engine for its store and alpha keys, so an engine the layer still
// points to has to be alive at this point.
CImageLayer::~CImageLayer() { DeleteChannels(); }

ScratchObj* CImageLayer::Store() const { return Engine() ? &Engine()->ChannelStore() : nullptr; }

void CImageLayer::AppendKey(SInt32 key) {
  if (mChannelCount >= kMaxChannels) {
    throw CLoggingException("CImageLayer", "a layer holds at most %d channels", int(kMaxChannels));
  }
  mKeys[mChannelCount++] = key;
}

// Makes a channel at the engine's depth and records its key in the next free slot. The limit is
// tested before the store is asked, because a channel made for a full list would have no slot and
// nobody to delete it.
SInt32 CImageLayer::NewLayerChannel(SInt32 width, SInt32 height, SInt32 x, SInt32 y, UInt32 flags, bool inMemory) {
  ScratchObj* store = Store();
  if (!store) throw CLoggingException("CImageLayer", "layer has no engine");
  if (mChannelCount >= kMaxChannels) {
    throw CLoggingException("CImageLayer", "a layer holds at most %d channels", int(kMaxChannels));
  }
  const SInt32 key = store->NewChannel(width, height, Engine()->depth(), x, y, flags, inMemory, true);
  if (key == 0) throw CLoggingException("CImageLayer", "NewChannel returned bad channel key");
  AppendKey(key);
  return key;
}

void CImageLayer::DeleteChannels() {
  ScratchObj* store = Store();
  if (store) {
    // Keys adopted from the engine's own alpha channels stay the engine's.
    std::vector<SInt32> engineOwned;
    for (SInt32 i = 0; i < Engine()->GetAlphaCount(); ++i) engineOwned.push_back(Engine()->GetAlphaChannelKey(i));
    // Deletes the layer's channels from last to first, passing over empty slots and the keys
    // gathered above.
    for (SInt32 i = mChannelCount - 1; i >= 0; --i) {
      const SInt32 key = mKeys[i];
      if (key == 0 || key == -1) continue;
      if (std::find(engineOwned.begin(), engineOwned.end(), key) != engineOwned.end()) continue;
      store->DeleteChannel(key);
    }
  }
  // Clearing the list, the count and the matte and mask keys makes a second call harmless and
  // leaves no key that refers to a deleted channel.
  std::fill(std::begin(mKeys), std::end(mKeys), -1);
  mChannelCount = 0;
  SetMatteChannel(-1);
  mMaskChannel = -1;
}

// Moves the channels and settings of another layer into this one without copying pixels. A source
// that is not a pixel layer passes on just its CLayer part.
void CImageLayer::TransferOwnerShip(CLayer& from) {
  if (&from == this) return;
  CLayer::TransferOwnerShip(from);
  if (from.Type() != kImageLayer) return;
  auto* other = dynamic_cast<CImageLayer*>(&from);
  if (!other) return;
  mReserved = other->mReserved;
  mMaskChannel = other->mMaskChannel;
  mChannelCount = other->mChannelCount;
  mPrimaryCount = other->mPrimaryCount;
  mMaskBounds = other->mMaskBounds;
  mDocumentLayerID = other->mDocumentLayerID;
  mMaskDefaultColor = other->mMaskDefaultColor;
  mKnockOut = other->mKnockOut;
  mTypeLayer = other->mTypeLayer;
  mAdjustment = other->mAdjustment;
  mDynamicFill = other->mDynamicFill;
  mPositionLocked = other->mPositionLocked;
  mCompositeLocked = other->mCompositeLocked;
  mUserMaskShown = other->mUserMaskShown;
  mUserMaskLinked = other->mUserMaskLinked;
  mTransparencyLocked = other->mTransparencyLocked;
  mBlendClippedElements = other->mBlendClippedElements;
  mBlendInteriorElements = other->mBlendInteriorElements;
  mInvertMaskForBlending = other->mInvertMaskForBlending;
  std::copy(std::begin(other->mKeys), std::end(other->mKeys), std::begin(mKeys));
  // The keys now belong to this layer. Zeros in the source make its DeleteChannels() skip them, so
  // no channel is deleted twice.
  std::fill(std::begin(other->mKeys), std::end(other->mKeys), 0);
}

// ---- Channel accessors ------------------------------------------------------------

SInt32 CImageLayer::operator[](SInt32 index) const {
  if (index < 0 || index >= mChannelCount) {
    throw CLoggingException("operator[]", "idx (%d) out of range (%d)", int(index), int(mChannelCount));
  }
  return mKeys[index];
}

// Finds the n-th key that is neither matte nor mask, so the position of those two in the list does
// not matter. With keys 7, 9, 8 and matte 9, n = 1 gives 8 and n = 2 gives -1. The count is not
// limited to mPrimaryCount, so further channels can be reached as well.
SInt32 CImageLayer::GetPrimaryChannel(SInt32 n) const {
  const SInt32 matte = GetMatteChannel();
  SInt32 seen = 0;
  for (SInt32 i = 0; i < mChannelCount; ++i) {
    const SInt32 key = mKeys[i];
    if (key == matte || key == mMaskChannel) continue;
    if (seen == n) return key;
    ++seen;
  }
  return -1;
}

// Returns an existing matte untouched, and then ignores the value; only a newly made matte is
// filled with it.
SInt32 CImageLayer::MakeMatteChannel(UInt16 value) {
  if (GetMatteChannel() >= 0) return GetMatteChannel();
  const CRect b = Bounds();
  const SInt32 w = Trunc(b.Width()), h = Trunc(b.Height());
  const SInt32 key = NewLayerChannel(w, h, Trunc(b.left), Trunc(b.top), 1, IsVisible());
  SetMatteChannel(key);
  privateRect all;
  all.bottom = h;
  all.right = w;
  Store()->FillChannelRect(key, all, value);
  return key;
}

// Channel numbers are 0 up to mPrimaryCount - 1 for colours, -1 for the matte and -2 for the user
// mask. A number out of range and a channel the layer lacks give different errors, and the output
// pointer is nulled before either is returned.
TImageEngineError CImageLayer::GetChannelPixels(const CRect& area, SInt32 channel, LStream** out, SInt32 rowBytes,
                                                unsigned char flag) const {
  if (!out) return kIEBadParameter;
  *out = nullptr;
  if (channel >= mPrimaryCount || channel < -2) return kIEUnknownChannel;
  SInt32 key;
  if (channel == -2) key = mMaskChannel;
  else if (channel == -1) key = GetMatteChannel();
  else key = GetPrimaryChannel(channel);
  if (key == -1) return kIEEmptyChannel;
  if (!Engine()) return kIEUnexpectedNilInternalObject;
  return Engine()->GetChannelPixels(area, key, out, rowBytes, flag);
}

// ---- Matte and mask -----------------------------------------------------------------

TImageEngineError CImageLayer::AdaptLayerMask(PixelMode mode, TMaskAdapter adapter) {
  // The adapters work on colour and matte together, so a layer without a matte first gets an
  // opaque one. This happens before the mode is looked at, and so also when the mode is then
  // refused.
  const SInt32 matte = MakeMatteChannel(0xFFFF);
  ScratchObj& store = *Store();
  switch (mode) {
    case kImageModeGrayScale:
      AdaptGreyscaleMask(store, GetPrimaryChannel(0), matte, adapter);
      return kIENoError;
    case kImageModeRGBColor:
      AdaptRGBMask(store, GetPrimaryChannel(0), GetPrimaryChannel(1), GetPrimaryChannel(2), matte, adapter);
      return kIENoError;
    case kImageModeCMYKColor:
      AdaptCMYKMask(store, GetPrimaryChannel(0), GetPrimaryChannel(1), GetPrimaryChannel(2), GetPrimaryChannel(3),
                    matte, adapter);
      return kIENoError;
    default:
      LOGPROC("mode [%d] unsupported", int(mode));
      return kIEUnsupportedMode;
  }
}

// Clips the colour channels, and further ones if present, against the matte. The matte and the
// user mask are left out, since neither holds colour. Without a matte nothing happens.
void CImageLayer::ClipToMask() {
  const SInt32 matte = GetMatteChannel();
  if (matte == -1 || !Engine()) return;
  for (SInt32 i = mChannelCount - 1; i >= 0; --i) {
    const SInt32 key = mKeys[i];
    if (key == matte || key == mMaskChannel) continue;
    Store()->ClipChannel(key, matte, Engine()->whiteIsZero());
  }
}

void CImageLayer::SectMask(CPixelEngine* source) {
  const SInt32 matte = GetMatteChannel();
  if (matte == -1 || !source || !Engine()) return;
  const CRect b = Bounds();
  const CRect sb = source->bounds();
  // Places the source relative to the layer: a source at left 30 over a layer at left 10 gets x
  // origin 20. The caller's source keeps this new origin afterwards.
  source->origin(CPoint(sb.left - b.left, sb.top - b.top));
  CEnginePixelInput(*Engine()).SectChannel(matte, source, false);
}

// Gives the layer a user mask of its own size, reusing the present channel or making one, and
// moves the mask rectangle to the layer's bounds. A null source leaves a mask of zeros. Returns
// the mask's key.
SInt32 CImageLayer::ReplaceMask(const CPixelEngine* source) {
  const CRect b = Bounds();
  const SInt32 w = Trunc(b.Width()), h = Trunc(b.Height());
  if (mMaskChannel != -1) {
    Store()->SetChannelSize(mMaskChannel, w, h, 0, 0);
  } else {
    mMaskChannel = NewLayerChannel(w, h, Trunc(b.left), Trunc(b.top), 1, IsVisible());
  }
  privateRect all;
  all.bottom = h;
  all.right = w;
  Store()->FillChannelRect(mMaskChannel, all, 0);
  if (source) CEnginePixelInput(*Engine()).SetChannel(mMaskChannel, source, false);
  mMaskBounds = b;
  return mMaskChannel;
}

// Works like ReplaceMask() but on the matte, so a null source makes the layer fully transparent.
SInt32 CImageLayer::ReplaceMatte(const CPixelEngine* source) {
  const CRect b = Bounds();
  const SInt32 w = Trunc(b.Width()), h = Trunc(b.Height());
  SInt32 matte = GetMatteChannel();
  if (matte != -1) {
    Store()->SetChannelSize(matte, w, h, 0, 0);
  } else {
    matte = NewLayerChannel(w, h, Trunc(b.left), Trunc(b.top), 1, IsVisible());
    SetMatteChannel(matte);
  }
  privateRect all;
  all.bottom = h;
  all.right = w;
  Store()->FillChannelRect(matte, all, 0);
  // The matte heeds the source's polarity, which ReplaceMask() does not: the last argument is true
  // for a source whose white is not zero.
  if (source) CEnginePixelInput(*Engine()).SetChannel(matte, source, !source->whiteIsZero());
  return matte;
}

// Combines the source with the existing matte by the given operation. Unlike ReplaceMatte() it
// does not make a missing matte, but returns an error.
TImageEngineError CImageLayer::ApplyMaskToMatte(const CPixelEngine* source, TPixelBooleanOperation op) {
  const SInt32 matte = GetMatteChannel();
  if (matte == -1 || !Engine()) {
    LOGPROC("No alpha channel associated with this layer");
    return kIEUnknownChannel;
  }
  return TImageEngineError(CEnginePixelInput(*Engine()).ApplyMaskToChannel(matte, source, op));
}

TImageEngineError CImageLayer::ReplaceMatteIntersection(const CPixelEngine* source) {
  const SInt32 matte = GetMatteChannel();
  if (matte == -1 || !Engine()) return kIEUnknownChannel;
  const CRect b = Bounds();
  // The layer's left and top are passed along because the channel itself starts at 0, 0. The null
  // test only guards the polarity query; a null source is still handed on.
  return TImageEngineError(CEnginePixelInput(*Engine()).SetChannelIntersection(
      matte, Trunc(b.left), Trunc(b.top), source, source && !source->whiteIsZero()));
}

// Here the mask takes the size of the source, not that of the layer as in ReplaceMask().
SInt32 CImageLayer::ReplaceClippingMask(const CPixelEngine* source) {
  if (!source || source->mode() != kImageModeBitmap) {
    throw CLoggingException("ReplaceClippingMask", "currently works only on 1bit clipping planes");
  }
  const SInt32 w = Trunc(source->bounds().Width()), h = Trunc(source->bounds().Height());
  if (mMaskChannel != -1) {
    Store()->SetChannelSize(mMaskChannel, w, h, 0, 0);
  } else {
    // The mask is 8 bits deep whatever the engine's depth.
    const CRect b = Bounds();
    const SInt32 key = Store()->NewChannel(w, h, 8, Trunc(b.left), Trunc(b.top), 1, IsVisible(), true);
    if (key == 0) throw CLoggingException("CImageLayer", "NewChannel returned bad channel key");
    // The key is in no list yet, so if the list is full the new channel must be deleted here or
    // nothing would ever delete it.
    try {
      AppendKey(key);
    } catch (...) {
      Store()->DeleteChannel(key);
      throw;
    }
    mMaskChannel = key;
  }
  privateRect all;
  all.bottom = h;
  all.right = w;
  Store()->FillChannelRect(mMaskChannel, all, 0);
  CEnginePixelInput(*Engine()).SetChannel(mMaskChannel, source, false);
  return mMaskChannel;
}

// Returns a copy of the matte at the engine's depth, which the caller must delete. The result is
// null for a layer with no matte, no area or no engine.
CMattePixelEngine* CImageLayer::GetMatte() const {
  const SInt32 matte = GetMatteChannel();
  const CRect b = Bounds();
  if (matte == -1 || b.IsEmpty() || !Engine()) return nullptr;
  auto engine = std::make_unique<CMattePixelEngine>();
  // The copy stays in the unique_ptr until it is filled, so a failure on the way frees it.
  engine->Initialise(Trunc(b.Width()), Trunc(b.Height()), Engine()->depth());
  Store()->GetChannel(matte, engine.get());
  return engine.release();
}

// ---- Other operations ------------------------------------------------------------------

void CImageLayer::GetLayerInfo(LayerInfo& info) const {
  info.bounds = Bounds();
  info.blendMode = Mode();
  info.opacity = Opacity();
  info.hasTransparencyChannel = GetMatteChannel() != -1;
  info.hasUserMask = mMaskChannel != -1;
  info.visible = IsVisible();
  info.transparencyLocked = mTransparencyLocked;
  info.positionLocked = mPositionLocked;
  info.compositeLocked = mCompositeLocked;
  GetName(info.name);
  GetUnicodeName(info.unicodeName);
  info.alias = IsAlias();
  info.hiddenSet = IsSet();
  info.typeLayer = mTypeLayer;
  info.effectsLayer = IsEffectsLayer();
  info.adjustment = mAdjustment;
  info.dynamicFill = mDynamicFill;
  info.groupedWithPrevious = GetGroupWithPreviousState();
  info.maskEnabled = mUserMaskShown;
  info.maskLinked = mUserMaskLinked;
  info.invertMaskForBlending = mInvertMaskForBlending;
  info.knockOut = mKnockOut;
  info.blendClippedElements = mBlendClippedElements;
  info.blendInteriorElements = mBlendInteriorElements;
}

void CImageLayer::SetCanvasSize(SInt32 width, SInt32 height, char fill, TCanvasAnchor anchor) {
  ScratchObj* store = Store();
  if (store) {
    const SInt32 matte = GetMatteChannel();
    for (SInt32 i = 0; i < mChannelCount; ++i) {
      const SInt32 key = mKeys[i];
      if (key == 0 || key == -1) continue;
      // Area added to the matte is 0, so it is transparent whatever fill is asked for; the other
      // channels, the user mask included, take the fill.
      store->SetChannelSize(key, width, height, key == matte ? 0 : fill, anchor);
    }
  }
  CLayer::SetCanvasSize(width, height, fill, anchor);
}

// Crops or extends the layer to a rectangle in image coordinates, keeping the pixels where the old
// and new rectangles overlap. An empty rectangle, or one that does not touch the layer, returns
// false with nothing changed.
bool CImageLayer::SetBoundsInImage(const CRect& rect) {
  ScratchObj* store = Store();
  const CRect from = Bounds();
  const SInt32 top = Trunc(rect.top), left = Trunc(rect.left), bottom = Trunc(rect.bottom), right = Trunc(rect.right);
  if (!store || bottom <= top || right <= left) return false;
  const CRect to(top, left, bottom, right);
  CRect overlap;
  if (!from.Intersects(to, overlap)) return false;
  if (from == to) return true;
  const SInt32 matte = GetMatteChannel();
  for (SInt32 i = 0; i < mChannelCount; ++i) {
    const SInt32 key = mKeys[i];
    // The user mask has a rectangle of its own, which stays.
    if (key == 0 || key == -1 || key == mMaskChannel) continue;
    // New area gets 0 in the matte and 255 in the other channels, so it stays transparent.
    const SInt32 code = store->SetChannelSize(key, from, to, key == matte ? 0 : 255, nullptr);
    if (code != kIENoError)
      throw CLoggingException("SetBoundsInImage", "channel %d could not be resized (%d)", int(key), int(code));
  }
  MoveTo(left, top);
  // The base method is called directly, because this class's own SetCanvasSize() would resize all
  // the channels again, the user mask among them.
  CLayer::SetCanvasSize(right - left, bottom - top, 0, 0);
  return true;
}

void CImageLayer::Hide() {
  CLayer::Hide();
  ScratchObj* store = Store();
  if (!store) return;
  for (SInt32 i = 0; i < mChannelCount; ++i) {
    // Matches the constructors, which pass IsVisible() as the in-memory argument when they create
    // channels for a hidden layer.
    if (mKeys[i] != 0 && mKeys[i] != -1) store->VirtualiseChannel(mKeys[i]);
  }
}

namespace {

// Whether a layer's pixels can be combined with another's by plain
// arithmetic: an 8-bit pixel layer of the engine's colour channels, shown
// by its matte alone, in normal mode, with nothing that the renderer does
// to it beyond its opacity (no effects, user mask, blend-if ranges,
// clipping, fill opacity or spot channels).  The lower layer must also
// show at full opacity, for its own opacity would apply to the other
// layer's pixels once they are its own.
bool PlainlyMergeable(const CImageLayer& layer, bool lower) {
  CPrivateImageEngine* engine = layer.Engine();
  if (!engine || engine->depth() != 8) return false;
  const SInt32 primaries = engine->primaryChannelCount();
  const PixelMode mode = PixelMode(engine->mode());
  // Indexed samples are palette positions, and averaging them gives unrelated colours; bitmap
  // samples cannot hold blended values.
  if (primaries < 1 || mode == kImageModeIndexedColor || mode == kImageModeBitmap) return false;
  if (!layer.IsImageLayer() || layer.Type() != CLayer::kImageLayer || !layer.IsVisible()) return false;
  if (layer.IsAdjustmentLayer() || layer.IsDynamicFillLayer() || layer.IsAlias() || layer.IsSet() ||
      layer.IsSampleLayer() || layer.CountSpotChannels() != 0)
    return false;
  // Merge() runs over the engine's primary channels in both layers, so each layer must have
  // exactly that many, with valid keys.
  if (layer.GetNumberOfPrimaryChannels() != primaries) return false;
  for (SInt32 c = 0; c < primaries; ++c)
    if (layer.GetPrimaryChannel(c) <= 0) return false;
  if (layer.EffectSet() || !layer.GetLayerContentVisible() || layer.Mode() != kNormalBlend) return false;
  if (!layer.GetBlendingRange().ColourChannelsDefault() || !layer.GetBlendingRange().CompositeDefault()) return false;
  if (layer.GetGroupWithPreviousState() || layer.GetFillOpacity() != 255) return false;
  // A user mask that is present but switched off does not stand in the way.
  if (layer.GetMaskChannel() >= 0 && layer.UserMaskIsVisible()) return false;
  if (lower && layer.Opacity() < 1.0) return false;
  // The upper layer's vector masks would be lost with it.
  if (!lower && layer.GetClippingPathCount() != 0) return false;
  return true;
}

// A layer's opacity as the renderer takes it: 255 x opacity truncated.
UInt32 OpacityByte(double opacity) {
  // Written as a negated comparison so that a value that is not a number also gives 0. An opacity
  // of 0.5 gives 127.5, cut to 127.
  if (!(opacity > 0.0)) return 0;
  if (opacity >= 1.0) return 255;
  return UInt32(opacity * 255.0);
}

// One row of a channel over [left, right) in image columns: the channel's
// samples where the layer lies, `outside` elsewhere.
void ReadRow(const ScratchObj& store, SInt32 key, const CRect& layer, SInt32 y, SInt32 left, SInt32 right,
             unsigned char outside, std::vector<unsigned char>& row) {
  // The row starts out filled with `outside`, and only the overlap is overwritten. For a layer
  // over columns 10 to 20 and a request for 5 to 25, the row has 5 outside values, 10 samples and
  // 5 outside values.
  row.assign(size_t(right - left), outside);
  const SInt32 top = Trunc(layer.top), lLeft = Trunc(layer.left), lRight = Trunc(layer.right);
  if (y < top || y >= Trunc(layer.bottom)) return;
  const SInt32 from = std::max(left, lLeft), to = std::min(right, lRight);
  if (to <= from) return;
  // A layer without a matte is opaque over its whole rectangle.
  if (key < 0) {
    std::fill(row.begin() + (from - left), row.begin() + (to - left), static_cast<unsigned char>(255));
    return;
  }
  const SInt32 n = to - from;
  // Channel rows and columns count from the layer's own corner, so the image position is shifted
  // by its top and left.
  const CRect r(y - top, from - lLeft, y - top + 1, to - lLeft);
  const SInt32 code = store.GetChannelFromRect(row.data() + (from - left), n, r, n, key);
  if (code != kIENoError) throw CLoggingException("Merge", "channel %d could not be read (%d)", int(key), int(code));
}

}  // namespace

// Draws another layer of the same engine onto this one. False means nothing was changed, and a
// failure while the new channels are being filled also leaves the layer as it was. The upper layer
// keeps its channels and is not deleted; removing it is up to the caller.
bool CImageLayer::Merge(CLayer* other) {
  auto* upper = dynamic_cast<CImageLayer*>(other);
  CPrivateImageEngine* engine = Engine();
  if (!upper || upper == this || !engine || upper->Engine() != engine) return false;
  // A layer that cannot be combined exactly is refused, and nothing changes.
  if (!PlainlyMergeable(*this, true) || !PlainlyMergeable(*upper, false)) return false;
  const CRect old = Bounds();
  const CRect o = upper->Bounds();
  const bool oldEmpty = old.Width() <= 0 || old.Height() <= 0;
  const bool otherEmpty = o.Width() <= 0 || o.Height() <= 0;
  if (otherEmpty) return true;  // nothing of it shows
  const SInt32 matte = GetMatteChannel();
  // The new matte would need a free slot. This is tested now because AppendKey() would otherwise
  // throw after the colour channels had been swapped.
  if (matte < 0 && mChannelCount >= kMaxChannels) return false;
  // The result covers both layers: 0, 0, 10, 10 and 5, 5, 20, 20 give 0, 0, 20, 20. An empty lower
  // layer is left out, or its position would stretch the union.
  CRect u = oldEmpty ? o : CRect(std::min(old.top, o.top), std::min(old.left, o.left), std::max(old.bottom, o.bottom),
                                 std::max(old.right, o.right));
  const SInt32 top = Trunc(u.top), left = Trunc(u.left), bottom = Trunc(u.bottom), right = Trunc(u.right);
  u = CRect(top, left, bottom, right);
  const SInt32 uw = right - left, uh = bottom - top;
  ScratchObj& store = engine->ChannelStore();
  const SInt32 primaries = mPrimaryCount;

  // The combined pixels go into new channels of the union's size; the layer
  // takes them only when all are written.
  struct Fresh {
    ScratchObj& store;
    std::vector<SInt32> keys;
    // Deletes whatever the layer has not taken. A key handed over is set to 0 in this list, so
    // each new channel has one owner at any time.
    ~Fresh() {
      for (SInt32 k : keys)
        if (k != 0) store.DeleteChannel(k);
    }
  } fresh{store, {}};
  // One channel more than there are primaries; the last is the new matte.
  for (SInt32 c = 0; c <= primaries; ++c) {
    const SInt32 key = store.NewChannel(uw, uh, 8, left, top, 1, IsVisible(), true);
    if (key == 0) throw CLoggingException("Merge", "NewChannel returned bad channel key");
    fresh.keys.push_back(key);
  }

  // Over, with the lower layer's coverage a1 and the upper layer's a2
  // (its matte, times its opacity where the engine applies it):
  //   a = a1 + a2 - a1 a2 / 255,
  //   c = (c2 a2 255 + c1 a1 (255 - a2)) / (255 a), rounded.
  // Rendered over any background B, B (1 - a) + c a equals the two layers
  // rendered one after the other.  An engine that leaves the layer opacity
  // out of its blending shows the upper layer by its matte alone, and so
  // must the merged layer.
  const UInt32 opacity = engine->IsOpacityPrecalcedInAlphaBeforeBlending() ? OpacityByte(upper->Opacity()) : 255;
  const SInt32 upperMatte = upper->GetMatteChannel();
  std::vector<unsigned char> a1(static_cast<size_t>(uw)), a2(static_cast<size_t>(uw)), alpha(static_cast<size_t>(uw));
  std::vector<std::vector<unsigned char>> c1(static_cast<size_t>(primaries)), c2(static_cast<size_t>(primaries)),
      out(static_cast<size_t>(primaries));
  for (SInt32 y = top; y < bottom; ++y) {
    // Outside a layer its coverage reads as 0, so the colour value of 255 read there has no weight
    // in the result.
    ReadRow(store, matte, oldEmpty ? CRect() : old, y, left, right, 0, a1);
    ReadRow(store, upperMatte, o, y, left, right, 0, a2);
    for (SInt32 c = 0; c < primaries; ++c) {
      ReadRow(store, GetPrimaryChannel(c), oldEmpty ? CRect() : old, y, left, right, 255, c1[size_t(c)]);
      ReadRow(store, upper->GetPrimaryChannel(c), o, y, left, right, 255, c2[size_t(c)]);
      out[size_t(c)].resize(size_t(uw));
    }
    for (SInt32 x = 0; x < uw; ++x) {
      // These two steps divide by 255 with rounding but without a division. A matte of 200 at
      // opacity 128 gives t = 25728, then (25728 + 100) >> 8 = 100, where the exact value is
      // 100.4.
      const UInt32 t = UInt32(a2[size_t(x)]) * opacity + 128;
      const UInt32 m2 = (t + (t >> 8)) >> 8;
      const UInt32 m1 = a1[size_t(x)];
      // Adding 127 before dividing rounds the product: with m1 = m2 = 100 it is 10127 / 255 = 39,
      // so the coverage is 161.
      const UInt32 a = m1 + m2 - (m1 * m2 + 127) / 255;
      alpha[size_t(x)] = static_cast<unsigned char>(a);
      for (SInt32 c = 0; c < primaries; ++c) {
        const UInt32 v1 = c1[size_t(c)][size_t(x)], v2 = c2[size_t(c)][size_t(x)];
        UInt32 v = v1;
        // Where nothing covers the pixel the division would be by zero, so the lower colour is
        // kept.
        if (a > 0) {
          const UInt32 d = 255 * a;
          // For m1 = 255, m2 = 128, v1 = 0 and v2 = 255, a is 255 and the result 128. The sum
          // stays below 17 million, well within 32 bits.
          v = (v2 * m2 * 255 + v1 * m1 * (255 - m2) + d / 2) / d;
          // Rounding in the coverage can push the quotient past 255: m1 = 1, m2 = 128 and both
          // colours 255 give a = 128 and v = 256.
          if (v > 255) v = 255;
        }
        out[size_t(c)][size_t(x)] = static_cast<unsigned char>(v);
      }
    }
    const CRect row(y - top, 0, y - top + 1, uw);
    for (SInt32 c = 0; c <= primaries; ++c) {
      const unsigned char* data = c < primaries ? out[size_t(c)].data() : alpha.data();
      const SInt32 code = store.SetChannelFromRect(data, uw, uw, row, fresh.keys[size_t(c)], false);
      if (code != kIENoError) throw CLoggingException("Merge", "channel could not be written (%d)", int(code));
    }
  }

  // The layer takes the new channels; its old ones go.
  GetLockedChannelPointers(static_cast<unsigned char**>(nullptr));
  other->GetLockedChannelPointers(static_cast<const unsigned char**>(nullptr));
  SInt32 colour = 0;
  for (SInt32 i = 0; i < mChannelCount; ++i) {
    const SInt32 key = mKeys[i];
    // New colour keys go into the slots of the old ones, so the channel order and the place of the
    // user mask stay the same.
    if (key == matte || key == mMaskChannel || key == 0 || key == -1) continue;
    if (colour >= primaries) break;
    mKeys[i] = fresh.keys[size_t(colour)];
    fresh.keys[size_t(colour)] = 0;
    ++colour;
    store.DeleteChannel(key);
  }
  const SInt32 newMatte = fresh.keys[size_t(primaries)];
  fresh.keys[size_t(primaries)] = 0;
  if (matte >= 0) {
    for (SInt32 i = 0; i < mChannelCount; ++i)
      if (mKeys[i] == matte) mKeys[i] = newMatte;
    store.DeleteChannel(matte);
  } else {
    // There is room for this key, since a full list without a matte was refused at the start.
    AppendKey(newMatte);
  }
  SetMatteChannel(newMatte);
  SetBounds(u);
  // The preview still shows the pixels from before the merge.
  DropPreviewTile();
  ReleaseChannelPointers();
  other->ReleaseChannelPointers();
  return true;
}

void CImageLayer::Blend(SInt32 mode, const BlendInfo& source, const BlendInfo& destination, unsigned char* mask,
                        bool flag) const {
  BlendFunction(mode)(source, destination, mask, flag);
}

void CImageLayer::ExportInPhotoShopFormat(LStream& out) const { (void)out; }

// ---- Stream --------------------------------------------------------------------------

void CImageLayer::write(LStream& out) const { write(out, kTagIL01); }

// The kind tag comes first, but read() begins with the opacity, so whoever reads the record must
// take the tag off the stream beforehand.
void CImageLayer::write(LStream& out, UInt32 kind) const {
  out << kind;
  writedata(out);
}

// The order of the fields is the format, and read() takes them in the same order; a change on one
// side needs the same change on the other.
void CImageLayer::writedata(LStream& out) const {
  out << Opacity();
  out << mReserved;
  // These are plain store keys. They mean something only with a store in which the same keys name
  // the same channels.
  out << mMaskChannel;
  out << GetMatteChannel();
  out << mChannelCount;
  out << mPrimaryCount;
  Bounds().write(out);
  mMaskBounds.write(out);
  std::string name;
  GetName(name);
  out << name;
  std::wstring unicodeName;
  GetUnicodeName(unicodeName);
  out << unicodeName;
  GetClipRect()->write(out);
  out << mMaskDefaultColor;
  // Packs the yes/no settings into one word. The knock-out value is reduced to a single bit, so a
  // stored 2 comes back as 1.
  UInt32 flags = 0;
  auto set = [&](bool on, UInt32 bit) {
    if (on) flags |= bit;
  };
  set(IsVisible(), kFlagVisible);
  set(GetFurtherFlag(), kFlagFurther);
  set(IsAlias(), kFlagAlias);
  set(mTypeLayer, kFlagTypeLayer);
  set(IsEffectsLayer(), kFlagEffectsLayer);
  set(mAdjustment, kFlagAdjustment);
  set(GetGroupWithPreviousState(), kFlagGrouped);
  set(mUserMaskShown, kFlagUserMaskShown);
  set(mUserMaskLinked, kFlagUserMaskLinked);
  set(mTransparencyLocked, kFlagTransparencyLocked);
  set(mInvertMaskForBlending, kFlagInvertMask);
  set(IsComposite(), kFlagComposite);
  set(mDynamicFill, kFlagDynamicFill);
  set(mBlendClippedElements, kFlagBlendClipped);
  set(mBlendInteriorElements, kFlagBlendInterior);
  set(mKnockOut != 0, kFlagKnockOut);
  set(mPositionLocked, kFlagPositionLocked);
  set(mCompositeLocked, kFlagCompositeLocked);
  set(IsSet(), kFlagSet);
  out << flags;
  out << kTagBR01;
  GetBlendingRange().write(out);
  for (SInt32 i = 0; i < mChannelCount; ++i) out << mKeys[i];
  out << UInt32(Mode());
  if (const CLayerEffectsCollection* effects = EffectSet()) {
    out << kTagLYFX;
    effects->write(out);
  } else {
    out << SInt32(0);
  }
}

void CImageLayer::read(LStream& in) {
  // Everything is read into locals and checked before the layer changes.
  double opacity = 1.0;
  SInt32 reserved = 0, mask = -1, matte = -1, count = 0, primaries = 0;
  CRect bounds, maskBounds, clip;
  std::string name;
  std::wstring unicodeName;
  unsigned char maskDefault = 255;
  UInt32 flags = 0, marker = 0;
  in >> opacity >> reserved >> mask >> matte >> count >> primaries;
  bounds.read(in);
  maskBounds.read(in);
  in >> name >> unicodeName;
  clip.read(in);
  in >> maskDefault >> flags >> marker;
  if (marker != kTagBR01) throw CLoggingException("read", "blending control marker bad");
  // The unsigned comparison also catches negative counts, as -1 becomes 4294967295. It must come
  // before the key loop, which writes into an array of kMaxChannels entries.
  if (UInt32(count) > UInt32(kMaxChannels)) throw CLoggingException("read", "streaming in bad number of channels.");
  BlendingRange ranges;
  ranges.read(in);
  SInt32 keys[kMaxChannels];
  std::fill(std::begin(keys), std::end(keys), -1);
  for (SInt32 i = 0; i < count; ++i) in >> keys[i];
  UInt32 mode = 0, effectMarker = 0;
  in >> mode >> effectMarker;
  // The matte and mask must be absent (-1) or among the keys just read, since a key outside the
  // list would not be deleted with the layer.
  auto inList = [&](SInt32 key) { return key == -1 || std::find(keys, keys + count, key) != keys + count; };
  if (!inList(matte) || !inList(mask)) {
    throw CLoggingException("read", "matte or mask key not in the channel list");
  }
  if (primaries < 0 || primaries > count) throw CLoggingException("read", "streaming in bad number of channels.");
  std::unique_ptr<CLayerEffectsCollection> effects;
  // Any other marker means a layer without effects, and nothing more is read.
  if (effectMarker == kTagLYFX) {
    effects = std::make_unique<CLayerEffectsCollection>();
    effects->read(in);
  }

  // Commit.  Channels this layer held before and the stream does not name
  // are its own and go.
  if (ScratchObj* store = Store()) {
    for (SInt32 i = 0; i < mChannelCount; ++i) {
      const SInt32 key = mKeys[i];
      // A key found in both lists names a channel the layer goes on using, so it must survive.
      if (key == 0 || key == -1 || std::find(keys, keys + count, key) != keys + count) continue;
      store->DeleteChannel(key);
    }
  }
  // A stored opacity outside 0 ... 1 (or not a number) is brought back into it.
  if (std::isnan(opacity)) opacity = 1.0;
  SetOpacity(std::clamp(opacity, 0.0, 1.0));
  mReserved = reserved;
  mMaskChannel = mask;
  SetMatteChannel(matte);
  mChannelCount = count;
  mPrimaryCount = primaries;
  SetBounds(bounds);
  mMaskBounds = maskBounds;
  SetName(name);
  SetUnicodeName(unicodeName);
  SetClipRect(clip);
  mMaskDefaultColor = maskDefault;
  SetBlendingRange(ranges);
  std::copy(std::begin(keys), std::end(keys), std::begin(mKeys));
  // Modes above 26 become 0. As the value was read unsigned, a negative mode ends up there too.
  SetMode(SInt32(mode <= 26 ? mode : 0));
  // Ownership passes to the layer; the pointer is null when the stream held no effects.
  AdoptEffectSet(effects.release());
  SetVisible((flags & kFlagVisible) != 0);
  SetFurtherFlag((flags & kFlagFurther) != 0);
  SetAlias((flags & kFlagAlias) != 0);
  mTypeLayer = (flags & kFlagTypeLayer) != 0;
  SetEffectsLayer((flags & kFlagEffectsLayer) != 0);
  mAdjustment = (flags & kFlagAdjustment) != 0;
  SetGroupWithPreviousState((flags & kFlagGrouped) != 0);
  mUserMaskShown = (flags & kFlagUserMaskShown) != 0;
  mUserMaskLinked = (flags & kFlagUserMaskLinked) != 0;
  mTransparencyLocked = (flags & kFlagTransparencyLocked) != 0;
  mInvertMaskForBlending = (flags & kFlagInvertMask) != 0;
  SetComposite((flags & kFlagComposite) != 0);
  mDynamicFill = (flags & kFlagDynamicFill) != 0;
  mBlendClippedElements = (flags & kFlagBlendClipped) != 0;
  mBlendInteriorElements = (flags & kFlagBlendInterior) != 0;
  mKnockOut = (flags & kFlagKnockOut) != 0 ? 1 : 0;
  mPositionLocked = (flags & kFlagPositionLocked) != 0;
  mCompositeLocked = (flags & kFlagCompositeLocked) != 0;
  SetSet((flags & kFlagSet) != 0);
  DropPreviewTile();
}
