/*
 * Holds the state that layer kinds have in common: bounds, opacity, blend mode, clipping paths,
 * spot channels, keyed data and an owned effect set. Operations that need pixels either throw here
 * or do nothing, and derived kinds such as the image layer override them. A cached preview tile is
 * shared by many setters, which drop it when a change makes it stale. Effect accessors forward to
 * the effect set and answer a fixed fallback when there is none. Spot channels live in the
 * engine's channel store under keys, so the engine must still be there when they are cleared.
 * TransferOwnerShip moves owned objects to another layer and empties the donor's pointers so that
 * nothing is released twice.
 */
#include "engine/CLayer.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "effects/CLayerEffectsCollection.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "foundation/CMatrix.h"
#include "foundation/CUniString.h"
#include "foundation/LStream.h"
#include "foundation/Utilities.h"
#include "foundation/MemoryServices.h"
#include "paths/CPath.h"
#include "pixels/CColorInfo.h"
#include "pixels/CTile.h"
#include "pixels/Ink.h"
#include "pixels/LongRect.h"
#include "pixels/SChannelInfo.h"
#include "toolbox/CoreFoundation.h"

// ---- Blend procedures ---------------------------------------------------------

void DefaultBlendProcs(LayerBlendProcs& procs, bool hasVectorUnit, SInt32 depth) {
  (void)hasVectorUnit;
  // Start from a fresh table. Slots not filled below are answered by the fallbacks in
  // BlendFunction and EffectBlendFunction, so an empty slot means normal blending.
  procs = LayerBlendProcs();
  // At 16 bits just slot 0 is filled. Mode 7 (multiply), for example, finds an empty slot and
  // BlendFunction answers normal16 for it.
  if (depth == 16) {
    procs.layer[0] = blendmodes::normal16;
    return;
  }
  for (SInt32 mode = 0; mode < LayerBlendProcs::kModes; ++mode) procs.layer[mode] = LayerBlendProcFor(mode);
  // Slot 20 is emptied after the loop has filled it, so this line must stay behind the loop.
  // BlendFunction then answers normal for mode 20.
  procs.layer[20] = nullptr;
  for (SInt32 mode = 0; mode < LayerBlendProcs::kModes; ++mode) {
    // Modes 17 to 20 get no effect procedure, and EffectBlendFunction falls back to normal for
    // them. Of the others, darken and multiply have their own procedures and the rest share
    // normal.
    if (mode >= 17 && mode <= 20) continue;
    procs.effect[mode] = mode == kDarkenBlend     ? &fxblendmodes::darken
                         : mode == kMultiplyBlend ? &fxblendmodes::multiply
                                                  : &fxblendmodes::normal;
  }
}

namespace {

// One row of the table that pairs a blend mode number with its four-character document key.
struct KeyOfMode {
  SInt32 mode;
  UInt32 key;
};

// Searched in both directions, so each mode and each key may appear just once, or a mode would not
// survive being written and read back. Keys shorter than four letters are padded with a space.
// Modes 17 to 20 have no row.
constexpr KeyOfMode kBlendKeys[] = {
    {0, FourCharCode32("norm")},  {1, FourCharCode32("dark")},  {2, FourCharCode32("lite")},
    {3, FourCharCode32("hue ")},  {4, FourCharCode32("sat ")},  {5, FourCharCode32("colr")},
    {6, FourCharCode32("lum ")},  {7, FourCharCode32("mul ")},  {8, FourCharCode32("scrn")},
    {9, FourCharCode32("diss")},  {10, FourCharCode32("over")}, {11, FourCharCode32("hLit")},
    {12, FourCharCode32("sLit")}, {13, FourCharCode32("div ")}, {14, FourCharCode32("idiv")},
    {15, FourCharCode32("diff")}, {16, FourCharCode32("smud")}, {21, FourCharCode32("lLit")},
    {22, FourCharCode32("pLit")}, {23, FourCharCode32("vLit")}, {24, FourCharCode32("lbrn")},
    {25, FourCharCode32("lddg")}, {26, FourCharCode32("hMix")},
};

// trunc(blur + 0.5), at least 2; 2 when the blur cannot be read.
SInt32 EffectMargin(bool read, double blur) {
  if (!read) return 2;
  // Rounds to the nearest whole pixel: a blur of 7.6 gives 8, while 0.4 gives 0 and is raised to
  // 2.
  const SInt32 m = effectutil::TruncToSInt32(blur + 0.5);
  return m < 2 ? 2 : m;
}

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3, and opposite shadow offsets have
// the same length. A NaN fails the comparison with 0, hence the separate test that sends it down
// the first branch.
SInt32 RoundHalfAway(double x) {
  if (x >= 0 || std::isnan(x)) return effectutil::TruncToSInt32(x + 0.5);
  return effectutil::TruncToSInt32(x - 0.5);
}

}  // namespace

// Linear search by mode. A mode without a row does not survive a round trip: 18 goes out as 'norm'
// and is read back as 0.
TLayeredBlendMode PhotoshopBlendKey(SInt32 mode) {
  for (const auto& k : kBlendKeys)
    if (k.mode == mode) return k.key;
  // Modes without a key of their own (17 to 20, and anything unknown) go
  // out as normal: a zero key is no blend mode that readers of the record
  // know, and they refuse the whole layer for it.
  LOGPROC("unknown blend mode");
  return FourCharCode32("norm");
}

// The reverse search. An unknown key becomes normal without an error, so a document with an
// unfamiliar mode can still be loaded.
SInt32 BlendModeFromPhotoshopKey(TLayeredBlendMode key) {
  for (const auto& k : kBlendKeys)
    if (k.key == key) return k.mode;
  return kNormalBlend;
}

// ---- Construction -------------------------------------------------------------

CLayer::CLayer(CPrivateImageEngine* engine) : mEngine(engine) {
  // The engine hands out the layer ID and sets the depth, and the depth in turn selects the blend
  // table. Without an engine the ID and depth keep their initial values and the 8-bit table is
  // used.
  if (engine) {
    mID = engine->NewLayerID();
    mDepth = engine->depth();
    DefaultBlendProcs(mBlendProcs, engine->HasAltivec(), mDepth);
  } else {
    DefaultBlendProcs(mBlendProcs, false, 8);
  }
}

// The spot channels go first, while mEngine can still reach the store that holds them. Clearing
// the clipping paths also drops the preview tile. The effect set is given up with Release, whereas
// the type info and the tile are deleted outright because the layer is their sole owner.
CLayer::~CLayer() {
  ClearSpotInfo();
  ClearClippingPaths();
  if (mEffects) mEffects->Release();
  mEffects = nullptr;
  delete mTypeLayerInfo;
  delete mPreviewTile;
}

// The base has no stream form. Kinds that can be stored, such as the image layer, override both
// read and write.
void CLayer::read(LStream& in) { (void)in; }

void CLayer::write(LStream& out) const { (void)out; }

// ---- Base versions of the virtual operations ------------------------------------

void CLayer::GetLayerInfo(LayerInfo& info) const {
  // Copies the common attributes into the caller's record, where a derived kind can add its own.
  info.bounds = mBounds;
  info.blendMode = mBlendMode;
  info.opacity = mOpacity;
  info.fillOpacity = mFillOpacity;
  info.visible = mVisible;
  info.name = mName;
  info.unicodeName = mUnicodeName;
  info.hiddenSet = mSet;
  info.alias = mAlias;
  info.effectsLayer = mEffectsLayer;
  info.groupedWithPrevious = mGroupedWithPrevious;
  // These flags describe channels, masks and locks that the base does not have. They are cleared
  // explicitly so that a reused record does not carry values over from another layer.
  info.hasTransparencyChannel = false;
  info.hasUserMask = false;
  info.transparencyLocked = false;
  info.typeLayer = false;
  info.adjustment = false;
  info.maskEnabled = false;
  info.maskLinked = false;
  info.invertMaskForBlending = false;
}

void CLayer::Rotate(T90Rotation rotation) {
  (void)rotation;
  // Throws instead of doing nothing, so a layer kind that lacks its own version fails loudly and
  // does not stay silently unrotated. The second Rotate and Merge do the same.
  throw CException("You should override CLayer::Rotate(T90Rotation)!!!", 0);
}

void CLayer::Rotate(SInt32 cx, SInt32 cy, double degrees) {
  (void)cx;
  (void)cy;
  (void)degrees;
  throw CException("You should override CLayer::Rotate!!!", 0);
}

bool CLayer::Merge(CLayer* other) {
  (void)other;
  throw CException("Ahem. You should probably override CLayer::Merge!!!", 0);
}

// Applies one matrix to everything that has a position: bounds, clip rectangle, clipping paths and
// spot channels. Both rectangles are rounded afterwards, since a rotation or a scale can leave
// fractional edges.
void CLayer::Transform(const CMatrix& m) {
  m.Transform(mBounds);
  mBounds.Round();
  m.Transform(mClipRect);
  mClipRect.Round();
  for (CPath* p : mClippingPaths) p->Transform(m);
  if (mEngine) {
    // A key of -1 marks a record without a channel, as TransferOwnerShip leaves behind in the
    // donor, so it must not reach the store.
    for (const TSpotInfo& s : mSpots)
      if (s.key != -1) mEngine->ChannelStore().TransformChannel(s.key, m);
  }
}

void CLayer::ModeSwitch(PixelMode from, PixelMode to) {
  (void)from;
  (void)to;
  // There are no pixels to convert at this level, but the cached preview belongs to the former
  // mode and has to go.
  DropPreviewTile();
}

TImageEngineError CLayer::ReplacePixels(const CPixelEngine* source, SInt32 adapter, TCanvasAnchor anchor) {
  (void)source;
  (void)adapter;
  (void)anchor;
  // Reports success although nothing was replaced. Callers can't tell from the result whether the
  // layer kind holds pixels.
  return kIENoError;
}

void CLayer::SetCanvasSize(SInt32 width, SInt32 height, char fill, TCanvasAnchor anchor) {
  (void)fill;
  (void)anchor;
  // The top left corner stays put whatever the anchor: with left at 10 and a width of 200, right
  // becomes 210. Fill and anchor matter just to kinds with pixels.
  mBounds.right = mBounds.left + width;
  mBounds.bottom = mBounds.top + height;
  DropPreviewTile();
}

void CLayer::ExportChannelsToPhotoShop(LStream& out, SInt32 index, TPhotoShopExportVersion version) const {
  (void)out;
  (void)index;
  (void)version;
}

SInt32 CLayer::GetSpotChannelID(SInt32 index) const {
  // An index out of range throws here, whereas GetSpotChannel answers null for it. Use that one to
  // probe.
  if (index < 0 || index >= SInt32(mSpots.size())) {
    throw CLoggingException("GetSpotChannelID", "zeroBasedIndex[%d] range check error (range= [0:%d])", int(index),
                            int(mSpots.size()));
  }
  return mSpots[size_t(index)].key;
}

SInt32 CLayer::GetSpotChannelID(const std::string& name) const {
  // The first record with the name wins when names repeat, and records without info are skipped.
  // The answer -1 means not found and is not a key that may be given to the store.
  for (const TSpotInfo& s : mSpots)
    if (s.info && s.info->GetNameString() == name) return s.key;
  return -1;
}

SInt32 CLayer::operator[](SInt32 index) const {
  // The base has no channel list, so whatever index is asked for is an error.
  throw CLoggingException("operator[]", "idx (%d) out of range (%d)", int(index), int(Channels()));
}

SInt32 CLayer::MakeMatteChannel(UInt16 fill) {
  (void)fill;
  // Throws because a caller would go on to use the returned key as a real channel.
  throw CLoggingException("MakeMatteChannel", "this layer holds no pixels");
}

// ---- Attributes -----------------------------------------------------------------

void CLayer::Move(SInt32 dx, SInt32 dy) {
  mBounds.Offset(dx, dy);
  DropPreviewTile();
}

void CLayer::MoveTo(SInt32 x, SInt32 y) {
  // Right and bottom are computed first because they need the old left and top. With left 10,
  // right 110 and x 30, right becomes 130 and the width stays 100.
  mBounds.right = mBounds.right + x - mBounds.left;
  mBounds.bottom = mBounds.bottom + y - mBounds.top;
  mBounds.left = x;
  mBounds.top = y;
  DropPreviewTile();
}

void CLayer::SetOpacity(double value) {
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too. A
  // value outside 0 to 1 is ignored, not clamped, and the former opacity stays.
  if (!(value >= 0.0 && value <= 1.0)) return;
  // Setting the value the layer already has keeps the preview tile, which saves a needless redraw.
  if (value != mOpacity) {
    mOpacity = value;
    DropPreviewTile();
  }
}

void CLayer::SetFillOpacity(unsigned char value) {
  if (value != mFillOpacity) {
    mFillOpacity = value;
    DropPreviewTile();
  }
}

void CLayer::SetFillOpacityPercentage(double p) {
  // The argument is a fraction from 0 to 1, not a number up to 100. It is clamped and then
  // truncated: 0.5 gives 127.5 and is stored as 127. NaN is caught before the conversion and
  // counts as 0.
  unsigned char value;
  if (p < 0) value = 0;
  else if (p > 1) value = 255;
  else if (std::isnan(p)) value = 0;
  else value = static_cast<unsigned char>(effectutil::TruncToSInt32(p * 255.0));
  // Going through SetFillOpacity means that the tile is dropped just when the stored byte really
  // changes.
  SetFillOpacity(value);
}

// A mode outside 0 to 26 is stored as normal, so mBlendMode stays a valid index for the blend
// table.
void CLayer::SetMode(SInt32 mode) { mBlendMode = (mode >= 0 && mode <= 26) ? mode : SInt32(kNormalBlend); }

LayerBlendProc CLayer::BlendFunction(SInt32 mode) const {
  // -1 stands for the layer's own mode; other values ask for a particular one.
  if (mode == -1) mode = mBlendMode;
  // The fallback has to match the pixel depth, as the 8-bit and 16-bit procedures read their rows
  // differently.
  LayerBlendProc normal = mDepth == 16 ? &blendmodes::normal16 : &blendmodes::normal;
  if (mode >= 0 && mode < LayerBlendProcs::kModes) {
    LayerBlendProc p = mBlendProcs.layer[mode];
    return p ? p : normal;
  }
  // Effect slots hold procedures of another form; they are answered by
  // EffectBlendFunction.  Any other slot falls back to normal.
  return normal;
}

EffectBlendProc CLayer::EffectBlendFunction(SInt32 slot) const {
  // Effect slots are numbered after the layer modes, so slot kModes + 7 is the effect form of mode
  // 7. A slot below kModes gives a negative mode and is answered with normal.
  const SInt32 mode = slot - LayerBlendProcs::kModes;
  if (mode >= 0 && mode < LayerBlendProcs::kModes && mBlendProcs.effect[mode]) return mBlendProcs.effect[mode];
  return &fxblendmodes::normal;
}

void CLayer::BlendWithRanges(SInt32 mode, const BlendInfo& source, const BlendInfo& destination, unsigned char* mask,
                             bool flag) const {
  // The ranges have to be worked into the mask before the blend, because Blend takes its coverage
  // from that same mask. Swapping the two calls would leave the blend-if ranges without effect.
  CalcRangesInMask(source, destination, mask);
  Blend(mode, source, destination, mask, flag);
}

void CLayer::SetUnicodeName(const CUniString& name) {
  std::wstring text;
  CFStringRef s = name;
  // A null or empty string falls through and clears the stored name.
  if (s) {
    const CFIndex n = CFStringGetLength(s);
    if (n > 0) {
      std::vector<UniChar> units(static_cast<size_t>(n));
      CFStringGetCharacters(s, CFRangeMake(0, n), units.data());
      // Copies UTF-16 units one by one without joining surrogate pairs, so a character outside the
      // basic plane takes two elements even where wchar_t has 32 bits.
      for (UniChar u : units) text.push_back(wchar_t(u));
    }
  }
  mUnicodeName = text;
}

void CLayer::SetUnicodeName(const std::string& text) {
  // Converts the 8-bit text with the default encoding and lets the other overload store it.
  SetUnicodeName(CUniString(text, CUniString::kEncodingDefault));
}

bool CLayer::SetVisibilityBit(UInt32 bit, bool on) {
  // Reads the present state of the bit so that an unchanged setting returns early and keeps the
  // tile. The result is the requested state, not the former one.
  const bool now = (mEffectVisibility & bit) != 0;
  if (now == on) return on;
  DropPreviewTile();
  if (on) mEffectVisibility |= bit;
  else mEffectVisibility &= ~bit;
  return on;
}

void CLayer::SetLayerEffects(CLayerEffectsCollection* set) {
  // The layer takes over the caller's hold on the set, and null removes the effects. The old set
  // is compared before it is released, since the comparison still reads it.
  CLayerEffectsCollection* old = mEffects;
  bool equal = false;
  // Compares just the settings part of the two collections. A different set with equal settings is
  // installed, but the preview stays because it would look the same.
  if (old && set) equal = static_cast<const EffectsSettings&>(*old) == static_cast<const EffectsSettings&>(*set);
  mEffects = set;
  // The test guards against releasing the set that has just been installed when the caller passes
  // the one already held.
  if (old && old != set) old->Release();
  if (!equal) DropPreviewTile();
}

void CLayer::AdoptEffectSet(CLayerEffectsCollection* set) {
  // Takes over a set as SetLayerEffects does, but compares nothing and leaves the preview tile as
  // it is.
  if (mEffects && mEffects != set) mEffects->Release();
  mEffects = set;
}

CLayerEffectsCollection* CLayer::GetLayerEffects() const {
  // Answers a new object that the caller must release, not the layer's own set. Null means that
  // the layer has no effects.
  return mEffects ? new CLayerEffectsCollection(*mEffects) : nullptr;
}

void CLayer::SetTypeLayerInfo(TypeLayerInfo* info) {
  // The layer owns the info and deletes the former one. Passing the same pointer again must not
  // free it, but it still drops the tile, as the info may have been changed in place.
  if (info != mTypeLayerInfo) delete mTypeLayerInfo;
  mTypeLayerInfo = info;
  DropPreviewTile();
}

void CLayer::SetPreviewTile(CTile* tile) {
  // Takes ownership of the tile; the test keeps a tile that is set twice from being deleted while
  // in use.
  if (tile != mPreviewTile) delete mPreviewTile;
  mPreviewTile = tile;
}

// ---- Clipping paths ---------------------------------------------------------------

void CLayer::AppendClippingPath(const CPath* path) {
  if (!path) return;
  // The layer keeps its own copy, so the caller's path stays the caller's.
  mClippingPaths.push_back(new CPath(*path));
  // The first path added becomes the current one. Later additions leave the choice alone.
  if (mCurrentClippingPath == -1) mCurrentClippingPath = 0;
}

void CLayer::ClearClippingPaths() {
  // The list is swapped out first, so the member is already empty while the paths are released and
  // no released pointer can be reached through the layer.
  std::vector<CPath*> paths;
  paths.swap(mClippingPaths);
  for (CPath* p : paths) p->Release();
  DropPreviewTile();
  mCurrentClippingPath = -1;
}

void CLayer::TransferClippingPaths(CLayer& from) {
  // Without this test the call would clear the very list it is about to copy.
  if (&from == this) return;
  ClearClippingPaths();
  // The index is taken over before the paths are copied and is then repaired below to fit the
  // copied list. The donor keeps its own paths; TransferOwnerShip clears them itself.
  mCurrentClippingPath = from.mCurrentClippingPath;
  for (const CPath* p : from.mClippingPaths) mClippingPaths.push_back(new CPath(*p));
  if (mCurrentClippingPath == -1 && !mClippingPaths.empty()) mCurrentClippingPath = 0;
  // An index past the end falls back to the first path, or to -1 when there is none: 2 with two
  // paths becomes 0.
  if (mCurrentClippingPath >= SInt32(mClippingPaths.size())) mCurrentClippingPath = mClippingPaths.empty() ? -1 : 0;
}

CPath* CLayer::GetClippingPath(SInt32 index) const {
  // With no current path the index is -1, which lands here and gives null. The returned path still
  // belongs to the layer and must not be released by the caller.
  if (index < 0 || index >= SInt32(mClippingPaths.size())) return nullptr;
  return mClippingPaths[size_t(index)];
}

CPath* CLayer::GetCurrentClippingPath() const { return GetClippingPath(mCurrentClippingPath); }

void CLayer::SetCurrentClippingPath(SInt32 index) {
  // An invalid index is ignored and the former choice stays, so this call cannot be used to
  // deselect.
  if (index >= 0 && index < SInt32(mClippingPaths.size())) mCurrentClippingPath = index;
}

// ---- Spot channels ------------------------------------------------------------------

void CLayer::AddSpotChannelRecord(SChannelInfo* info, SInt32 position) {
  // Checked before anything is made, so after this throw the caller still owns the info.
  if (!mEngine) throw CLoggingException("AddSpotChannelRecord", "layer has no engine");
  // The new channel gets the layer's present size and position, so the bounds should be set before
  // spot channels are added.
  const SInt32 key = mEngine->ChannelStore().NewChannel(
      effectutil::TruncToSInt32(mBounds.Width()), effectutil::TruncToSInt32(mBounds.Height()), 8,
      effectutil::TruncToSInt32(mBounds.left), effectutil::TruncToSInt32(mBounds.top), 0, true, true);
  // The info carries the store key as its ID, which ties it to the channel. From here on the
  // record owns the info, and ClearSpotInfo deletes it.
  if (info) info->SetID(ChannelID(key));
  TSpotInfo spot;
  spot.info = info;
  spot.key = key;
  // Compared as unsigned, so a negative position other than -1 turns into a huge number and
  // appends too: -5 becomes 4294967291.
  if (position == -1 || UInt32(position) >= UInt32(mSpots.size())) {
    mSpots.push_back(spot);
  } else {
    mSpots.insert(mSpots.begin() + position, spot);
  }
}

SChannelInfo* CLayer::GetSpotChannel(SInt32 index) const {
  // Answers null for a bad index. The info returned stays owned by the layer.
  if (index < 0 || index >= SInt32(mSpots.size())) return nullptr;
  return mSpots[size_t(index)].info;
}

TImageEngineError CLayer::GetSpotChannelPixels(const CRect& area, const std::string& name, LStream** out,
                                               SInt32 rowBytes, unsigned char flag) {
  // The caller's pointer is set to null before the lookup, so the early error returns below leave
  // no stale stream in it.
  if (!out) return kIEBadParameter;
  *out = nullptr;
  const SInt32 key = GetSpotChannelID(name);
  // An unknown name is reported as an empty channel, ahead of the test for a missing engine.
  if (key == -1) return kIEEmptyChannel;
  if (!mEngine) return kIEUnexpectedNilInternalObject;
  return mEngine->GetChannelPixels(area, key, out, rowBytes, flag);
}

void CLayer::ClearSpotInfo() {
  // As with the clipping paths, the list is emptied before its contents are destroyed.
  std::vector<TSpotInfo> spots;
  spots.swap(mSpots);
  for (TSpotInfo& s : spots) {
    delete s.info;
    // Deletes the pixels in the store as well as the record. Records handed to another layer hold
    // a null info and key -1, so nothing is freed for them.
    if (s.key != -1 && mEngine) mEngine->ChannelStore().DeleteChannel(s.key);
  }
}

// ---- Keyed data ---------------------------------------------------------------------

void CLayer::SetLayerData(UInt32 key, LStream& stream) {
  const SInt32 n = stream.GetLength();
  // An empty stream means removal, so the map holds no entries of zero length.
  if (n <= 0) {
    RemoveLayerData(key);
    return;
  }
  LStreamMarkSaver keep(&stream);
  // The whole stream is stored from its start, wherever its marker stood on entry.
  stream.SetMarker(0, LStream::kFromStart);
  unsigned char* buffer = mem::alloc(n);
  try {
    stream.ReadData(buffer, n);
    // The length is given explicitly because the data is binary and may contain zero bytes. An
    // earlier value under the same key is replaced.
    mLayerData[key] = std::string(reinterpret_cast<const char*>(buffer), size_t(n));
  } catch (...) {
    // The buffer is not owned by an object, so it has to be freed by hand both here and on the
    // normal path.
    mem::free(buffer);
    throw;
  }
  mem::free(buffer);
}

bool CLayer::GetLayerData(UInt32 key, LStream& stream) const {
  const auto it = mLayerData.find(key);
  // False leaves the stream untouched.
  if (it == mLayerData.end()) return false;
  const SInt32 at = stream.GetMarker();
  stream.WriteData(it->second.data(), SInt32(it->second.size()));
  // The marker goes back to where the data begins, so the caller can read it at once: 12 bytes
  // written at 40 leave the marker at 40, not 52.
  stream.SetMarker(at, LStream::kFromStart);
  return true;
}

// ---- Dirty marking ------------------------------------------------------------------

void CLayer::GetDirtyRectangles() const {
  if (!mEngine) return;
  CRect area = Bounds();
  // A layer without an area of its own, such as one that acts on the whole image, dirties the full
  // engine bounds.
  if (area.IsEmpty()) area = mEngine->bounds();
  mEngine->MarkAreaDirty(area);
  const SInt32 top = effectutil::TruncToSInt32(area.top), left = effectutil::TruncToSInt32(area.left);
  const SInt32 bottom = effectutil::TruncToSInt32(area.bottom), right = effectutil::TruncToSInt32(area.right);
  auto mark = [&](SInt32 t, SInt32 l, SInt32 b, SInt32 r) { mEngine->MarkAreaDirty(LongRect(t, l, b, r)); };

  // Marks the area shifted by the shadow offset and widened by its blur, once for each shadow
  // kind. A shadow that is off or cannot be read adds nothing.
  auto shadow = [&](bool inner) {
    bool on = false;
    if (!(inner ? IsInnerShadowEnabled(on) : IsOuterShadowEnabled(on)) || !on) return;
    double angle = 0;
    bool global = false;
    // The shared angle of the engine is used when the flag can be read and is set. Otherwise the
    // shadow needs its own angle, and failing to read that throws; areas marked earlier stay
    // marked.
    if ((inner ? DoesInnerShadowUseGlobalAngle(global) : DoesOuterShadowUseGlobalAngle(global)) && global) {
      angle = mEngine->GetGlobalAngle();
    } else if (!(inner ? GetInnerShadowAngle(angle) : GetOuterShadowAngle(angle))) {
      throw CLoggingException("GetDirtyRectangles", inner ? "unable to get inner shadow angle"
                                                          : "unable to get outer shadow angle");
    }
    double distance = 0;
    if (!(inner ? GetInnerShadowDistance(distance) : GetOuterShadowDistance(distance))) {
      throw CLoggingException("GetDirtyRectangles", inner ? "unable to get inner shadow distance"
                                                          : "unable to get outer shadow distance");
    }
    // Degrees to radians, the factor being pi / 180.
    const double r = angle * 0.017453292519943295;
    // The angle points to the light, so the shadow falls the opposite way, and y grows downwards.
    // At 120 degrees and distance 10 the cosine part is -5 and the sine part 8.66, giving dx 5 and
    // dy 9.
    const SInt32 dx = -RoundHalfAway(std::cos(r) * distance);
    const SInt32 dy = RoundHalfAway(std::sin(r) * distance);
    double blur = 0;
    const bool blurRead = inner ? GetInnerShadowBlur(blur) : GetOuterShadowBlur(blur);
    const SInt32 m = EffectMargin(blurRead, blur);
    // With dx 5, dy 9 and a margin of 5, the rectangle runs from top + 4 and left + 0 to bottom +
    // 14 and right + 10.
    mark(top + dy - m, left + dx - m, bottom + dy + m, right + dx + m);
  };
  shadow(false);
  shadow(true);

  // Glows and bevels have no offset, so the area simply grows by the margin on all four sides.
  auto grow = [&](bool enabledRead, bool on, bool blurRead, double blur) {
    if (!enabledRead || !on) return;
    const SInt32 m = EffectMargin(blurRead, blur);
    mark(top - m, left - m, bottom + m, right + m);
  };
  bool on = false;
  double blur = 0;
  {
    const bool e = IsInnerGlowEnabled(on);
    const bool b = GetInnerGlowBlur(blur);
    grow(e, on, b, blur);
  }
  // Both variables are reset so that a failed read cannot pick up the state or blur of the
  // previous effect.
  on = false;
  blur = 0;
  {
    const bool e = IsOuterGlowEnabled(on);
    const bool b = GetOuterGlowBlur(blur);
    grow(e, on, b, blur);
  }
  on = false;
  blur = 0;
  {
    const bool e = IsBevelEnabled(on);
    const bool b = GetBevelBlur(blur);
    grow(e, on, b, blur);
  }
}

// ---- Ownership transfer ---------------------------------------------------------------

void CLayer::TransferOwnerShip(CLayer& from) {
  // Transferring to itself would null the layer's own effects and type info further down, so it is
  // a no-op.
  if (&from == this) return;
  mBounds = from.mBounds;
  mClipRect = from.mBounds;
  mName = from.mName;
  mUnicodeName = from.mUnicodeName;
  mVisible = from.mVisible;
  mFurtherFlag = from.mFurtherFlag;
  mGroupedWithPrevious = from.mGroupedWithPrevious;
  mOpacity = from.mOpacity;
  mFillOpacity = from.mFillOpacity;
  mSelected = from.mSelected;
  mBlendMode = from.mBlendMode;

  // The old set is released unless both layers hold the same one. The donor's pointer is then
  // cleared, so its destructor does not release what this layer now owns.
  if (mEffects && mEffects != from.mEffects) mEffects->Release();
  mEffects = from.mEffects;
  from.mEffects = nullptr;
  if (mTypeLayerInfo != from.mTypeLayerInfo) delete mTypeLayerInfo;
  mTypeLayerInfo = from.mTypeLayerInfo;
  from.mTypeLayerInfo = nullptr;

  // The cached tile moves before the donor's paths are cleared (clearing
  // them drops a tile); it shows the same layer.
  CTile* tile = from.mPreviewTile;
  from.mPreviewTile = nullptr;
  // The paths are copied and the donor's originals released afterwards. The call also drops this
  // layer's old tile, which is why the donor's tile is installed later.
  TransferClippingPaths(from);
  from.ClearClippingPaths();

  mBlendingRanges = from.mBlendingRanges;
  mBlendProcs = from.mBlendProcs;
  mDepth = from.mDepth;
  mMatteChannel = from.mMatteChannel;
  mEffectVisibility = from.mEffectVisibility;

  if (mPreviewTile != tile) delete mPreviewTile;
  mPreviewTile = tile;
  mEngine = from.mEngine;
  mID = from.mID;

  ClearSpotInfo();
  mSpots = from.mSpots;
  // The donor keeps its records, but emptied: no info and key -1. Its own ClearSpotInfo then
  // deletes neither the info nor the channels that this layer now refers to.
  for (TSpotInfo& s : from.mSpots) {
    s.info = nullptr;
    s.key = -1;
  }
  // Keyed data is copied, not moved, so the donor still has its own.
  mLayerData = from.mLayerData;
}

// ---- Effect parameters ------------------------------------------------------------------
//
// Every accessor answers false without an effect set.  Setters keep the
// preview tile in step with the change:
//  - kept: the value is forwarded and the tile stays;
//  - dropped on success: the tile goes when the set accepts the value;
//  - compared: an equal current value answers true and changes nothing,
//    otherwise the tile goes before the value is forwarded;
//  - always dropped: the tile goes, then the value is forwarded.

#define LAYER_EFFECT_GETTER(Name, Type) \
  bool CLayer::Name(Type value) const { return mEffects ? mEffects->Name(value) : false; }

// Used for the generated setters of the inner shadow, the glows, the bevel and the colour fill,
// and for the knock-out and noise of the outer shadow.
#define LAYER_EFFECT_SETTER_KEPT(Name, Type) \
  bool CLayer::Name(Type value) { return mEffects ? mEffects->Name(value) : false; }

// A value that the set refuses leaves the tile in place, since the picture has not changed.
#define LAYER_EFFECT_SETTER_DROPPED(Name, Type) \
  bool CLayer::Name(Type value) {               \
    if (!mEffects) return false;                \
    const bool ok = mEffects->Name(value);      \
    if (ok) DropPreviewTile();                  \
    return ok;                                  \
  }

// The current value is compared when it can be read; an unreadable value
// counts as a change, except for the rows whose failed read is the answer.
#define LAYER_EFFECT_SETTER_COMPARED(Name, Getter, Type, ValueType, FailedReadAnswers) \
  bool CLayer::Name(Type value) {                                                       \
    if (!mEffects) return false;                                                        \
    ValueType current{};                                                                \
    const bool read = mEffects->Getter(current);                                        \
    if (!read && (FailedReadAnswers)) return false;                                     \
    if (read && current == value) return true;                                          \
    DropPreviewTile();                                                                  \
    return mEffects->Name(value);                                                       \
  }

// Outer shadow.
LAYER_EFFECT_GETTER(IsOuterShadowEnabled, bool&)
LAYER_EFFECT_SETTER_COMPARED(EnableOuterShadow, IsOuterShadowEnabled, bool, bool, true)
LAYER_EFFECT_GETTER(GetOuterShadowBlendMode, TBlendMode&)
LAYER_EFFECT_SETTER_COMPARED(SetOuterShadowBlendMode, GetOuterShadowBlendMode, TBlendMode, TBlendMode, false)
LAYER_EFFECT_GETTER(GetOuterShadowBlendColor, Ink&)
bool CLayer::SetOuterShadowBlendColor(const Ink& ink) {
  // The compared form written out by hand, because the ink is passed by reference and tested with
  // its != operator. A colour that cannot be read answers false, as in EnableOuterShadow.
  if (!mEffects) return false;
  Ink current;
  if (!mEffects->GetOuterShadowBlendColor(current)) return false;
  if (!(current != ink)) return true;
  DropPreviewTile();
  return mEffects->SetOuterShadowBlendColor(ink);
}
LAYER_EFFECT_GETTER(GetOuterShadowOpacity, SInt32&)
LAYER_EFFECT_SETTER_COMPARED(SetOuterShadowOpacity, GetOuterShadowOpacity, SInt32, SInt32, false)
LAYER_EFFECT_GETTER(GetOuterShadowAngle, double&)
bool CLayer::SetOuterShadowAngle(SInt32 angle) {
  // Takes whole degrees and widens them for the set, which works in double. This is the form that
  // drops the tile on success.
  if (!mEffects) return false;
  const bool ok = mEffects->SetOuterShadowAngle(double(angle));
  if (ok) DropPreviewTile();
  return ok;
}
LAYER_EFFECT_GETTER(DoesOuterShadowUseGlobalAngle, bool&)
LAYER_EFFECT_SETTER_DROPPED(SetOuterShadowUsersGlobalAngle, bool)
LAYER_EFFECT_GETTER(GetOuterShadowDistance, double&)
LAYER_EFFECT_SETTER_COMPARED(SetOuterShadowDistance, GetOuterShadowDistance, double, double, false)
LAYER_EFFECT_GETTER(GetOuterShadowBlur, double&)
LAYER_EFFECT_SETTER_DROPPED(SetOuterShadowBlur, double)
LAYER_EFFECT_GETTER(GetOuterShadowIntensity, SInt32&)
LAYER_EFFECT_SETTER_COMPARED(SetOuterShadowIntensity, GetOuterShadowIntensity, SInt32, SInt32, false)
LAYER_EFFECT_GETTER(GetOuterShadowContour, const PSContour**)
bool CLayer::SetOuterShadowContour(const PSContour* contour) {
  if (!mEffects) return false;
  // Always dropped: the contour comes as a pointer, and no comparison with the current one is
  // made.
  DropPreviewTile();
  return mEffects->SetOuterShadowContour(contour);
}
LAYER_EFFECT_GETTER(GetOuterShadowKnocksOut, bool&)
LAYER_EFFECT_SETTER_KEPT(SetOuterShadowKnocksOut, bool)
LAYER_EFFECT_GETTER(GetOuterShadowNoise, SInt32&)
LAYER_EFFECT_SETTER_KEPT(SetOuterShadowNoise, SInt32)

// Inner shadow.
LAYER_EFFECT_GETTER(IsInnerShadowEnabled, bool&)
LAYER_EFFECT_SETTER_KEPT(EnableInnerShadow, bool)
LAYER_EFFECT_GETTER(GetInnerShadowBlendMode, TBlendMode&)
LAYER_EFFECT_SETTER_KEPT(SetInnerShadowBlendMode, TBlendMode)
LAYER_EFFECT_GETTER(GetInnerShadowBlendColor, Ink&)
LAYER_EFFECT_SETTER_KEPT(SetInnerShadowBlendColor, const Ink&)
LAYER_EFFECT_GETTER(GetInnerShadowOpacity, SInt32&)
LAYER_EFFECT_SETTER_KEPT(SetInnerShadowOpacity, SInt32)
LAYER_EFFECT_GETTER(GetInnerShadowAngle, double&)
bool CLayer::SetInnerShadowAngle(SInt32 angle) { return mEffects ? mEffects->SetInnerShadowAngle(double(angle)) : false; }
LAYER_EFFECT_GETTER(DoesInnerShadowUseGlobalAngle, bool&)
LAYER_EFFECT_SETTER_KEPT(SetInnerShadowUsersGlobalAngle, bool)
LAYER_EFFECT_GETTER(GetInnerShadowDistance, double&)
LAYER_EFFECT_SETTER_KEPT(SetInnerShadowDistance, double)
LAYER_EFFECT_GETTER(GetInnerShadowBlur, double&)
LAYER_EFFECT_SETTER_KEPT(SetInnerShadowBlur, double)
LAYER_EFFECT_GETTER(GetInnerShadowIntensity, SInt32&)
bool CLayer::SetInnerShadowIntensity(SInt32& intensity) const {
  // The method can be const because it changes the set that mEffects points to and not the layer's
  // own members.
  return mEffects ? mEffects->SetInnerShadowIntensity(intensity) : false;
}
LAYER_EFFECT_GETTER(GetInnerShadowContour, const PSContour**)
LAYER_EFFECT_SETTER_KEPT(SetInnerShadowContour, const PSContour*)
LAYER_EFFECT_GETTER(GetInnerShadowNoise, SInt32&)
LAYER_EFFECT_SETTER_KEPT(SetInnerShadowNoise, SInt32)

// Outer glow.
LAYER_EFFECT_GETTER(IsOuterGlowEnabled, bool&)
LAYER_EFFECT_SETTER_KEPT(EnableOuterGlow, bool)
LAYER_EFFECT_GETTER(GetOuterGlowBlendMode, TBlendMode&)
LAYER_EFFECT_SETTER_KEPT(SetOuterGlowBlendMode, TBlendMode)
LAYER_EFFECT_GETTER(GetOuterGlowBlendColor, Ink&)
LAYER_EFFECT_SETTER_KEPT(SetOuterGlowBlendColor, const Ink&)
LAYER_EFFECT_GETTER(GetOuterGlowOpacity, SInt32&)
LAYER_EFFECT_SETTER_KEPT(SetOuterGlowOpacity, SInt32)
LAYER_EFFECT_GETTER(GetOuterGlowBlur, double&)
LAYER_EFFECT_SETTER_KEPT(SetOuterGlowBlur, double)
LAYER_EFFECT_GETTER(GetOuterGlowIntensity, SInt32&)
LAYER_EFFECT_SETTER_KEPT(SetOuterGlowIntensity, SInt32)
LAYER_EFFECT_GETTER(GetOuterGlowContour, const PSContour**)
LAYER_EFFECT_SETTER_KEPT(SetOuterGlowContour, const PSContour*)
LAYER_EFFECT_GETTER(GetOuterGlowNoise, SInt32&)
LAYER_EFFECT_SETTER_KEPT(SetOuterGlowNoise, SInt32)

// Inner glow.
LAYER_EFFECT_GETTER(IsInnerGlowEnabled, bool&)
LAYER_EFFECT_SETTER_KEPT(EnableInnerGlow, bool)
LAYER_EFFECT_GETTER(GetInnerGlowBlendMode, TBlendMode&)
LAYER_EFFECT_SETTER_KEPT(SetInnerGlowBlendMode, TBlendMode)
LAYER_EFFECT_GETTER(GetInnerGlowBlendColor, Ink&)
LAYER_EFFECT_SETTER_KEPT(SetInnerGlowBlendColor, const Ink&)
LAYER_EFFECT_GETTER(GetInnerGlowOpacity, SInt32&)
LAYER_EFFECT_SETTER_KEPT(SetInnerGlowOpacity, SInt32)
LAYER_EFFECT_GETTER(GetInnerGlowBlur, double&)
LAYER_EFFECT_SETTER_KEPT(SetInnerGlowBlur, double)
LAYER_EFFECT_GETTER(GetInnerGlowIntensity, SInt32&)
LAYER_EFFECT_SETTER_KEPT(SetInnerGlowIntensity, SInt32)
LAYER_EFFECT_GETTER(GetInnerGlowEdge, bool&)
LAYER_EFFECT_SETTER_KEPT(SetInnerGlowEdge, bool)
LAYER_EFFECT_GETTER(GetInnerGlowContour, const PSContour**)
LAYER_EFFECT_SETTER_KEPT(SetInnerGlowContour, const PSContour*)
LAYER_EFFECT_GETTER(GetInnerGlowNoise, SInt32&)
LAYER_EFFECT_SETTER_KEPT(SetInnerGlowNoise, SInt32)

// Bevel and emboss.
LAYER_EFFECT_GETTER(IsBevelEnabled, bool&)
LAYER_EFFECT_SETTER_KEPT(EnableBevel, bool)
LAYER_EFFECT_GETTER(GetBevelHilightBlendMode, TBlendMode&)
LAYER_EFFECT_SETTER_KEPT(SetBevelHilightBlendMode, TBlendMode)
LAYER_EFFECT_GETTER(GetBevelHilightBlendColor, Ink&)
LAYER_EFFECT_SETTER_KEPT(SetBevelHilightBlendColor, const Ink&)
LAYER_EFFECT_GETTER(GetBevelHilightOpacity, SInt32&)
LAYER_EFFECT_SETTER_KEPT(SetBevelHilightOpacity, SInt32)
LAYER_EFFECT_GETTER(GetBevelShadowBlendMode, TBlendMode&)
LAYER_EFFECT_SETTER_KEPT(SetBevelShadowBlendMode, TBlendMode)
LAYER_EFFECT_GETTER(GetBevelShadowBlendColor, Ink&)
LAYER_EFFECT_SETTER_KEPT(SetBevelShadowBlendColor, const Ink&)
LAYER_EFFECT_GETTER(GetBevelShadowOpacity, SInt32&)
LAYER_EFFECT_SETTER_KEPT(SetBevelShadowOpacity, SInt32)
LAYER_EFFECT_GETTER(GetBevelAngle, double&)
bool CLayer::SetBevelAngle(SInt32 angle) { return mEffects ? mEffects->SetBevelAngle(double(angle)) : false; }
LAYER_EFFECT_GETTER(DoesBevelUseGlobalAngle, bool&)
LAYER_EFFECT_SETTER_KEPT(SetBevelUsesGlobalAngle, bool)
LAYER_EFFECT_GETTER(GetBevelDepth, SInt32&)
LAYER_EFFECT_SETTER_KEPT(SetBevelDepth, SInt32)
LAYER_EFFECT_GETTER(GetBevelBlur, double&)
LAYER_EFFECT_SETTER_KEPT(SetBevelBlur, double)
LAYER_EFFECT_GETTER(GetBevelStyle, TBevelStyle&)
LAYER_EFFECT_SETTER_KEPT(SetBevelStyle, TBevelStyle)
LAYER_EFFECT_GETTER(IsBevelInverted, bool&)
LAYER_EFFECT_SETTER_KEPT(InvertBevel, bool)
LAYER_EFFECT_GETTER(GetBevelContour, const PSContour**)
LAYER_EFFECT_SETTER_KEPT(SetBevelContour, const PSContour*)

// Colour fill.
LAYER_EFFECT_GETTER(IsColorFillEnabled, bool&)
LAYER_EFFECT_SETTER_KEPT(EnableColorFill, bool)
LAYER_EFFECT_GETTER(GetColorFillBlendMode, TBlendMode&)
LAYER_EFFECT_SETTER_KEPT(SetColorFillBlendMode, TBlendMode)
LAYER_EFFECT_GETTER(GetColorFillBlendColor, Ink&)
LAYER_EFFECT_SETTER_KEPT(SetColorFillBlendColor, const Ink&)
LAYER_EFFECT_GETTER(GetColorFillOpacity, SInt32&)
LAYER_EFFECT_SETTER_KEPT(SetColorFillOpacity, SInt32)

// The colour forms read and write the ink.
#define LAYER_EFFECT_COLOUR_FORMS(GetName, SetName)                  \
  bool CLayer::GetName(CColorInfo& colour) const {                   \
    Ink ink;                                                         \
    const bool ok = GetName(ink);                                    \
    if (ok) colour = effectcolour::ColorInfoFromInk(ink);            \
    return ok;                                                       \
  }                                                                  \
  bool CLayer::SetName(const CColorInfo& colour) {                   \
    return SetName(effectcolour::InkFromColorInfo(colour));          \
  }

LAYER_EFFECT_COLOUR_FORMS(GetOuterShadowBlendColor, SetOuterShadowBlendColor)
LAYER_EFFECT_COLOUR_FORMS(GetInnerShadowBlendColor, SetInnerShadowBlendColor)
LAYER_EFFECT_COLOUR_FORMS(GetOuterGlowBlendColor, SetOuterGlowBlendColor)
LAYER_EFFECT_COLOUR_FORMS(GetInnerGlowBlendColor, SetInnerGlowBlendColor)
LAYER_EFFECT_COLOUR_FORMS(GetBevelHilightBlendColor, SetBevelHilightBlendColor)
LAYER_EFFECT_COLOUR_FORMS(GetBevelShadowBlendColor, SetBevelShadowBlendColor)
LAYER_EFFECT_COLOUR_FORMS(GetColorFillBlendColor, SetColorFillBlendColor)

unsigned char CLayer::GetRawOuterShadowOpacity() const { return mEffects ? mEffects->GetRawOuterShadowOpacity() : 255; }
// The raw readers return the byte itself and have no way to report failure. A layer without
// effects therefore answers 255, the top of the byte range, where the other getters would answer
// false.
unsigned char CLayer::GetRawInnerShadowOpacity() const { return mEffects ? mEffects->GetRawInnerShadowOpacity() : 255; }
unsigned char CLayer::GetRawOuterGlowOpacity() const { return mEffects ? mEffects->GetRawOuterGlowOpacity() : 255; }
unsigned char CLayer::GetRawInnerGlowOpacity() const { return mEffects ? mEffects->GetRawInnerGlowOpacity() : 255; }
unsigned char CLayer::GetRawBevelHilightOpacity() const {
  return mEffects ? mEffects->GetRawBevelHilightOpacity() : 255;
}
unsigned char CLayer::GetRawBevelShadowOpacity() const {
  return mEffects ? mEffects->GetRawBevelShadowOpacity() : 255;
}
