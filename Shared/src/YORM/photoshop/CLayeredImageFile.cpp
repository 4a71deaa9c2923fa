/*
 * Holds the layer records of a Photoshop file, reads them from the source stream and answers
 * questions about them. ReadLayerInfo appends records and merges what they report into file-wide
 * summaries, which stay until DropLayers resets them together with the list. Lookups go through
 * GetLayer, where index -1 means the current layer, so SetCurrentLayer decides what the calls
 * without an index work on. Pixel requests are passed to the record along with this file. The
 * scaling factor is applied here to reported rectangles and tile counts; the records keep their
 * stored coordinates.
 */
#include "photoshop/CLayeredImageFile.h"

#include <algorithm>
#include <cinttypes>

#include "channels/ProgressRate.h"
#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "foundation/Utilities.h"
#include "photoshop/PSPatternReader.h"
#include "pixels/CTile.h"
#include "toolbox/Memory.h"

// An unknown key gives 0, the same answer as 'norm', so a caller cannot tell the two apart. The
// numbers are not the bit positions of BlendModeUsageBit: 'diff' is mode 15 here but bit 13 there.
SInt32 BlendModeOfLayerKey(UInt32 key) {
  switch (key) {
    case 'norm': return 0;
    case 'dark': return 1;
    case 'lite': return 2;
    case 'hue ': return 3;
    case 'sat ': return 4;
    case 'colr': return 5;
    case 'lum ': return 6;
    case 'mul ': return 7;
    case 'scrn': return 8;
    case 'diss': return 9;
    case 'over': return 10;
    case 'hLit': return 11;
    case 'sLit': return 12;
    case 'div ': return 13;
    case 'idiv': return 14;
    case 'diff': return 15;
    case 'smud': return 16;
    case 'lLit': return 21;
    case 'pLit': return 22;
    case 'vLit': return 23;
    case 'lbrn': return 24;
    case 'lddg': return 25;
    case 'hMix': return 26;
    default: return 0;
  }
}

// The bit is the key's place in the table, so reordering the table changes the meaning of every
// stored mapping. The 23 keys take bits 0 to 22, which leaves bit 31 free to mark a key outside
// the table.
UInt32 BlendModeUsageBit(UInt32 key) {
  static const UInt32 kKeys[] = {'norm', 'dark', 'lite', 'hue ', 'sat ', 'colr', 'lum ', 'mul ',
                                 'scrn', 'diss', 'over', 'hLit', 'sLit', 'diff', 'smud', 'div ',
                                 'idiv', 'lLit', 'pLit', 'vLit', 'lbrn', 'lddg', 'hMix'};
  for (UInt32 i = 0; i < sizeof(kKeys) / sizeof(kKeys[0]); ++i)
    if (kKeys[i] == key) return 1u << i;
  return 0x80000000u;
}

CLayeredImageFile::CLayeredImageFile() = default;
CLayeredImageFile::CLayeredImageFile(const CFileSpec& spec) : CImageFile(spec) {}
CLayeredImageFile::CLayeredImageFile(LStream* stream) : CImageFile(stream) {}

// A destructor is noexcept by default, so an exception leaving clear() would end the program; it
// is swallowed here.
CLayeredImageFile::~CLayeredImageFile() {
  try {
    clear();
  } catch (...) {
  }
}

// Popping from the back destroys the records last to first, an order that vector::clear() does not
// promise.
void CLayeredImageFile::clear() {
  while (!mLayers.empty()) mLayers.pop_back();
  DropLayers();
  ClearResources();
  ClearPatterns();
}

// The mappings and the largest effect size are only ever merged into, never recomputed, so they
// must be reset with the layers or the next read would still show those of the dropped ones.
void CLayeredImageFile::DropLayers() {
  mLayers.clear();
  mCurrentLayer = 0;
  mDynamicFills = false;
  mAdjustmentMapping = 0;
  mBlendModeMapping = 0;
  mEffectsMapping = 0;
  mMaximumEffectSize = 0;
  mChannelOffsetsResult = 0;
}

// An unknown key is not an error: it is logged and recorded as bit 31.
void CLayeredImageFile::MapLayerBlendModeUsage(UInt32 key) {
  const UInt32 bit = BlendModeUsageBit(key);
  if (bit == 0x80000000u) LOGPROC("Mode [0x%X] not handled", unsigned(key));
  mBlendModeMapping |= bit;
}

void CLayeredImageFile::MapLayerEffects(UInt32 usage, SInt32 largestSize) {
  mEffectsMapping |= usage;
  mMaximumEffectSize = std::max(mMaximumEffectSize, largestSize);
}

// A length or count below 1 reads nothing. Reading takes two loops because the channel data of all
// layers lies after the last record, in record order.
void CLayeredImageFile::ReadLayerInfo(SInt32 length, SInt32 count, SInt32 depth) {
  if (length < 1 || count < 1) return;
  LStream* s = GetSourceStream();
  if (!s) return;
  LStreamMarkSaver saver(s);
  // Layers from an earlier call stay in the list, and their offsets must not be read again. With 3
  // layers held and a count of 2, the second loop visits indices 3 and 4 only.
  const size_t firstOfPass = mLayers.size();
  for (SInt32 i = 0; i < count; ++i) {
    auto record = std::make_unique<CLayerInfo>(depth);
    record->Initialise(this);
    if (record->IsEffectsLayer()) MapLayerEffects(record->GetEffectsUsage(), record->GetMaximumEffectSize());
    if (record->IsDynamicFillLayer()) mDynamicFills = true;
    // A record joins the list only once Initialise has returned, so an exception leaves no
    // half-read layer behind, though the layers before it remain.
    mLayers.push_back(std::move(record));
  }
  // The channel data follows the records of this pass; only they own it.
  for (size_t i = firstOfPass; i < mLayers.size(); ++i) {
    // Each call must leave the stream at the next layer's data. After a failure that place is
    // unknown, so the loop stops; the layers stay listed and the result is kept until DropLayers,
    // even if a later pass succeeds.
    const SInt32 result = mLayers[i]->ReadChannelOffsets(*s);
    if (result != 0) {
      LOGPROC("ReadChannelOffsets returned %" PRId32, result);
      mChannelOffsetsResult = result;
      break;
    }
  }
}

void CLayeredImageFile::LoadPatterns(LStream& stream, SInt32 length) { ps::LoadPatterns(stream, length, *this); }

// Only the two-byte count is taken from `stream`, hence length - 2. The records are read from
// GetSourceStream(), so both must stand at the same position.
void CLayeredImageFile::Load16BitLayerInfo(LStream& stream, SInt32 length) {
  LStreamMarkSaver saver(&stream);
  SInt16 count = 0;
  stream >> count;
  ReadLayerInfo(length - 2, count, 16);
}

// The mask is read into a local and dropped; the call serves to move the stream past it.
void CLayeredImageFile::LoadLayerMask(LStream& stream, SInt32 length) {
  LayerMaskInfo mask;
  mask.Load(stream, length);
}

// Unlike GetLayer, this refuses -1.
void CLayeredImageFile::SetCurrentLayer(SInt32 index) {
  if (index < 0 || index >= GetLayerCount())
    throw CLoggingException("SetCurrentLayer", "index [%" PRId32 "] out of range", index);
  mCurrentLayer = index;
}

// Answers null when the index is out of range, and also for -1 in a file without layers, since the
// current index is then 0 and the count 0. The file keeps ownership; the pointer dies with clear()
// or DropLayers().
CLayerInfo* CLayeredImageFile::GetLayer(SInt32 index) const {
  if (index == -1) index = mCurrentLayer;
  if (index < 0 || index >= GetLayerCount()) return nullptr;
  return mLayers[size_t(index)].get();
}

CLayerInfo* CLayeredImageFile::GetCurrentLayer() const {
  CLayerInfo* layer = GetLayer(-1);
  if (!layer) throw CLoggingException("GetCurrentLayer", "Could not find current layer");
  return layer;
}

unsigned char CLayeredImageFile::GetCurrentLayerMaskDefaultColor() const {
  return GetCurrentLayer()->GetMaskDefaultColor();
}

void CLayeredImageFile::GetLayerInfo(LayerInfo& info, SInt32 index) const {
  const CLayerInfo* layer = GetLayer(index);
  if (!layer) throw CLoggingException("GetLayerInfo", "Could not find current layer");
  // At a factor of 1.0 the rectangle is passed on exactly as stored, without rounding.
  const double f = mScalingFactor;
  auto scaled = [f](CRect r) {
    if (f != 1.0) {
      r.Scale(f, f);
      r.Round();
    }
    return r;
  };
  info.hasTransparencyChannel = layer->HasTransparencyChannel();
  info.invertMaskForBlending = layer->InvertLayerMaskForBlending();
  info.hasUserMask = layer->HasUserTransparencyMask();
  // Without a user mask, maskBounds is not written, so a reused `info` still holds its former
  // value.
  if (info.hasUserMask) {
    info.maskBounds = scaled(layer->GetLayerMaskBounds());
    info.maskEnabled = layer->LayerMaskIsEnabled();
    info.maskLinked = layer->LayerMaskIsLinked();
  } else {
    info.maskEnabled = false;
    info.maskLinked = false;
  }
  info.groupedWithPrevious = layer->IsGroupedWithPrevious();
  info.bounds = scaled(layer->GetBounds());
  // Opacity becomes a fraction, 128 giving about 0.502, while fillOpacity below stays in 0 to 255.
  info.opacity = layer->GetOpacity() / 255.0;
  info.alias = false;
  info.hiddenSet = layer->IsHiddenSetLayer();
  info.visible = layer->IsVisible();
  info.transparencyLocked = layer->IsTransparencyProtected();
  info.positionLocked = layer->IsPositionProtected();
  info.compositeLocked = layer->IsCompositeProtected();
  info.typeLayer = layer->HasTypeRecord();
  info.effectsLayer = layer->IsEffectsLayer();
  info.adjustment = layer->IsAdjustmentLayer();
  info.dynamicFill = layer->IsDynamicFillLayer();
  info.documentLayerID = layer->GetLayerID();
  info.knockOut = layer->GetKnockout();
  info.maskDefaultColor = layer->GetMaskDefaultColor();
  info.blendClippedElements = layer->GetBlendClippedElements();
  info.blendInteriorElements = layer->GetBlendInteriorElements();
  info.fillOpacity = layer->GetFillOpacity();
  UInt32 mask = 0xFFFFFFFFu;
  // Each listed channel clears its bit: channels 0 and 2 leave 0xFFFFFFFA. The & 31 keeps the
  // shift below 32, beyond which it would be undefined.
  for (SInt32 n : layer->GetRestrictedChannels()) mask &= ~(1u << (UInt32(n) & 31u));
  info.absentChannels = mask;
  layer->GetName(info.name);
  layer->GetUnicodeName(info.unicodeName);
  info.blendMode = BlendModeOfLayerKey(layer->GetBlendKey());
}

// The sum is made in 64 bits and capped at the largest SInt32. Without layers it is rows times
// planes: 100 rows of 3 planes give 300.
SInt32 CLayeredImageFile::ProgressMax() const {
  if (mLayers.empty()) return SInt32(std::min<SInt64>(SInt64(height()) * planes(), 0x7FFFFFFF));
  SInt64 n = 0;
  for (const auto& l : mLayers) n += l->GetScanlineCount();
  return SInt32(std::min<SInt64>(n, 0x7FFFFFFF));
}

// The answer for a missing layer is also the initial value in a record, so the two cases look
// alike.
UInt32 CLayeredImageFile::GetLayerType(SInt32 index) const {
  const CLayerInfo* layer = GetLayer(index);
  return layer ? layer->GetLayerType() : 0x3F3F3F3Fu;
}

// These bounds are unscaled, unlike those from GetLayerInfo.
void CLayeredImageFile::GetLayerBounds(CRect& bounds, SInt32 index) const {
  const CLayerInfo* layer = GetLayer(index);
  bounds = layer ? layer->GetBounds() : CRect(0, 0, 0, 0);
}

// Bit 0x10 selects effects layers, 0x04 or 0x08 fill layers, 0x02 adjustment layers and 0x01
// layers that are none of these. A layer matching several bits counts once: mask 0x12 adds 1 for
// an adjustment layer with effects.
SInt32 CLayeredImageFile::CountLayersOfType(UInt32 mask) const {
  SInt32 n = 0;
  for (const auto& l : mLayers) {
    const bool fill = l->IsDynamicFillLayer(), adj = l->IsAdjustmentLayer(), fx = l->IsEffectsLayer();
    if (((mask & 0x10) && fx) || ((mask & 0x0C) && fill) || ((mask & 0x02) && adj) ||
        ((mask & 0x01) && !fill && !adj && !fx))
      ++n;
  }
  return n;
}

void CLayeredImageFile::GetBlendingRanges(SInt32 index, BlendingRange& ranges) const {
  const CLayerInfo* layer = GetLayer(index);
  if (!layer) throw CLoggingException("GetBlendingRanges", "layer index out of range");
  layer->GetBlendingRanges(ranges);
}

bool CLayeredImageFile::GetCurrentLayerChannelData(LStream& out, SInt32 width, SInt32 height, SInt32 rowBytes,
                                                   SInt32 channel, ProgressRate& progress) const {
  return GetCurrentLayer()->GetChannelData(this, out, width, height, rowBytes, channel, progress);
}

void CLayeredImageFile::GetCurrentLayerTile(CTile& tile) const { GetCurrentLayer()->GetTile(this, &tile); }

// Without a current layer this returns quietly and leaves `dst` untouched, where the channel and
// tile calls above throw.
void CLayeredImageFile::ReadCurrentLayer(char* dst, SInt32 rowBytes, SInt32 firstRow, SInt32 endRow,
                                         SInt32 firstPlane, SInt32 lastPlane) const {
  const CLayerInfo* layer = GetLayer(-1);
  if (!layer) return;
  layer->ReadLines(this, dst, rowBytes, firstRow, endRow, firstPlane, lastPlane);
}

unsigned char CLayeredImageFile::GetUserMask(LStream& out, SInt32 position, SInt32 width, SInt32 height) const {
  const CLayerInfo* layer = GetLayer(-1);
  if (!layer) throw CLoggingException("GetUserMask", "could not find specified layer");
  return layer->GetUserMask(this, out, position, width, height);
}

bool CLayeredImageFile::GetUserMask(unsigned char* dst, SInt32 width, SInt32 height, SInt32 index) const {
  const CLayerInfo* layer = GetLayer(index);
  if (!layer) return false;
  return layer->GetUserMask(this, dst, width, height);
}

bool CLayeredImageFile::GetUserMask(char** handle, SInt32 width, SInt32 height) const {
  if (!handle) throw CLoggingException("GetUserMask", "parameter error");
  if (width < 1 || height < 1) return false;
  const SignedByte state = HGetState(handle);
  // Locking keeps the block from moving while the raw pointer *handle is in use. Restore puts the
  // caller's handle state back on every way out, exceptions included.
  HLock(handle);
  struct Restore {
    char** h;
    SignedByte state;
    ~Restore() { HSetState(h, state); }
  } restore{handle, state};
  return GetUserMask(reinterpret_cast<unsigned char*>(*handle), width, height, -1);
}

SInt32 CLayeredImageFile::GetAlphaTileCount() const {
  const SInt32 a = planes() - GetPrimaryChannelCount();
  if (a <= 0 || mLayers.empty()) return 0;
  SPixelInfo s = info();
  // Describes just the planes beyond the primary ones: 5 planes with 3 primary give a = 2 and
  // hiPlane = loPlane + 1.
  s.hiPlane = s.loPlane + a - 1;
  s.bounds.Scale(mScalingFactor, mScalingFactor);
  s.bounds.Round();
  const SInt32 w = tolong(s.bounds.Width()), h = tolong(s.bounds.Height());
  s.rowBytes = w * s.colBytes;
  s.planeBytes = s.rowBytes * h;
  CPixelInfo described;
  SetCPixelInfo(described, s);
  return CPixelEngine::GetTileCount(described);
}

SInt32 CLayeredImageFile::GetCompositeTileCount() const {
  if (mScalingFactor == 1.0) return CImageStream::GetTileCount();
  SPixelInfo s = info();
  const double w = s.bounds.Width() * mScalingFactor, h = s.bounds.Height() * mScalingFactor;
  // Only the size is scaled; left and top stay where they are, and the far edges are recomputed
  // from them.
  s.bounds.right = double(tolong(s.bounds.left + w));
  s.bounds.bottom = double(tolong(s.bounds.top + h));
  const SInt32 width = tolong(s.bounds.Width()), height = tolong(s.bounds.Height());
  if (width < 1 || height < 1) return 0;
  const SInt32 depth = s.colBytes * 8;
  // The bits are counted in 64 bits and rounded up to whole bytes: 101 pixels of 16 bits give 202.
  s.rowBytes = SInt32((SInt64(width) * depth + 7) / 8);
  s.planeBytes = s.rowBytes * height;
  CPixelInfo described;
  SetCPixelInfo(described, s);
  return CPixelEngine::GetTileCount(described);
}

// Composite mode is a state of the file that GetTile must find switched on. The guard ends it at
// false even if GetTile throws, whatever the mode was before.
std::unique_ptr<CTile> CLayeredImageFile::GetCompositeTile(SInt32 index) const {
  struct CompositeOn {
    const CLayeredImageFile& file;
    explicit CompositeOn(const CLayeredImageFile& f) : file(f) { file.SetCompositeMode(true); }
    ~CompositeOn() { file.SetCompositeMode(false); }
  } on(*this);
  return CPixelEngine::GetTile(index);
}

// Until bounds have been set, the image's own size stands in, with its origin at (0, 0).
CRect CLayeredImageFile::GetDocumentBounds() const {
  if (mHasDocumentBounds) return mDocumentBounds;
  return CRect(0, 0, height(), width());
}
