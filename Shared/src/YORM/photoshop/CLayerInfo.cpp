/*
 * Parses one layer record of a Photoshop document and later loads the pixel data of its channels.
 * Initialise reads the fixed fields, mask data, blending ranges, name and tagged blocks in stream
 * order, and hands each block to ReadBlock, which fills either plain members or the shared
 * mAdjustments record. The getters copy or lend what was found there, and the Release methods give
 * objects away. Channel data lies elsewhere in the stream, so ReadChannelOffsets has to run over
 * the channels Initialise created before GetChannelData or GetUserMask can read rows.
 */
#include "photoshop/CLayerInfo.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "channels/ProgressRate.h"
#include "foundation/CException.h"
#include "foundation/LDataStream.h"
#include "foundation/LStream.h"
#include "foundation/Utilities.h"
#include "photoshop/CLayeredImageFile.h"
#include "photoshop/PSLayerAdjustments.h"
#include "photoshop/PSPatternReader.h"
#include "photoshop/PSResourceRecords.h"

namespace {

// Drops the fraction of a side and holds it to the SInt32 range: 12.9 gives 12, a negative side
// gives 0. The negated test also sends NaN to 0, which a plain v <= 0 would let through to the
// cast.
SInt32 TruncSide(double v) {
  if (!(v > 0)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  return SInt32(v);
}

// Adjustment usage bits (TAdjustmentMapping).
enum : UInt32 {
  // Each kind has a bit of its own, so several can be combined in one mask.
  kUsageLevels = 1,
  kUsageCurves = 2,
  kUsageBrightness = 4,
  kUsageColourBalance = 8,
  kUsageHue = 16,
  kUsageSelective = 32,
  kUsageThreshold = 64,
  kUsageInvert = 128,
  kUsagePosterize = 256,
  kUsageMixer = 512,
};

}  // namespace

// ---------------------------------------------------------------------------
// Mask data

void LayerMaskInfo::Load(LStream& in, SInt32 length) {
  // A record this short is left unread, and the stream does not move.
  if (length <= 15) return;
  const SInt32 start = in.GetMarker();
  SInt32 r[4];
  in >> r[0] >> r[1] >> r[2] >> r[3];
  mBounds = CRect(r[0], r[1], r[2], r[3]);
  in >> mDefaultColor >> mFlags;
  // 36 bytes are the 16 of the bounds, two single bytes, two more single bytes and the 16 of the
  // enclosing rectangle. Shorter records leave the last two groups as they were.
  if (length >= 36) {
    in >> mRealFlags >> mRealBackground;
    in >> r[0] >> r[1] >> r[2] >> r[3];
    mEnclosing = CRect(r[0], r[1], r[2], r[3]);
  }
  // Goes to the stated end whatever was read. A 20-byte record has only 18 bytes taken above, so
  // without this the next field would start two bytes early.
  in.SetMarker(start + length, LStream::kFromStart);
}

// ---------------------------------------------------------------------------
// The layer record

CLayerInfo::CLayerInfo(SInt32 depth)
    : mDepth(depth), mAdjustments(std::make_unique<ps::LayerAdjustments>(SInt32(kImageModeRGBColor))) {}

CLayerInfo::~CLayerInfo() = default;

// Usage bits accumulate and the largest size only grows over repeated calls, while the effects
// flag is that of the last call.
void CLayerInfo::SetEffectsSummary(bool effectsLayer, UInt32 usage, SInt32 largestSize) {
  mEffectsLayer = effectsLayer;
  mEffectsUsage |= usage;
  mLargestEffectSize = std::max(mLargestEffectSize, largestSize);
}

// The pointer is lent and points into mBlocks. Null means the key was absent or its block had no
// body, since Initialise stores only blocks with a length above zero.
const std::vector<unsigned char>* CLayerInfo::GetBlock(UInt32 key) const {
  auto it = mBlocks.find(key);
  return it == mBlocks.end() ? nullptr : &it->second;
}

// Marks the layer as an adjustment layer of the given kind. A usage of 0, as the photo filter
// passes, sets the layer's own fields without telling the file.
void CLayerInfo::SetAdjustment(CLayeredImageFile* file, SInt32 kind, UInt32 usage) {
  mAdjustmentKind = kind;
  mAdjustmentLayer = true;
  if (usage) file->MapAdjustmentLayer(usage);
}

// Reads the record from the file's source stream, which must stand at its first byte. Every
// section is measured against the extra length, and any mismatch throws, because a wrong length
// would make all later fields nonsense.
void CLayerInfo::Initialise(CLayeredImageFile* file) {
  LStream& s = *file->GetSourceStream();
  try {
    SInt32 top = 0, left = 0, bottom = 0, right = 0;
    s >> top >> left >> bottom >> right;
    mBounds = CRect(top, left, bottom, right);
    SInt16 channels = 0;
    s >> channels;
    for (SInt32 i = 0; i < channels; ++i) {
      SInt16 id = 0;
      SInt32 length = 0;
      s >> id >> length;
      // Every channel starts with the layer's size. The mask channels are given their own size
      // once the mask data is known.
      mChannels.push_back(std::make_unique<channelInfo>(id, length, mBounds.Width(), mBounds.Height()));
    }
    UInt32 signature = 0;
    SInt32 extraLength = 0;
    unsigned char filler = 0;
    s >> signature >> mBlendKey >> mOpacity >> mClipping >> mFlags >> filler >> extraLength;
    file->MapLayerBlendModeUsage(mBlendKey);
    // The bit means hidden, so the visible flag is its inverse.
    mVisible = (mFlags & 0x02) == 0;
    mTransparencyProtected = (mFlags & 0x01) != 0;
    // Both bits must be set; 0x10 without 0x08 does not count.
    mPixelDataIrrelevant = (mFlags & 0x18) == 0x18;

    if (extraLength > 0) {
      // Added in 64 bits so that a huge length cannot wrap around and pass the check against the
      // stream's length.
      const SInt64 end = SInt64(s.GetMarker()) + extraLength;
      if (end > s.GetLength()) throw CLoggingException("Initialise", "layer reading out of sync for this image.");
      // Bytes of the extra data not yet accounted for. Each section subtracts its body and its own
      // length field: 100 extra bytes with a 20-byte mask leave 76.
      SInt64 remaining = extraLength;
      SInt32 maskLength = 0;
      s >> maskLength;
      // Zero means no mask and 20 is the shortest record accepted; 1 to 19 and negative lengths
      // throw below.
      if (maskLength >= 20) {
        if (maskLength > remaining - 4)
          throw CLoggingException("Initialise", "strange layer mask length (%" PRId32 ")", maskLength);
        mMask.Load(s, maskLength);
        for (auto it = mChannels.rbegin(); it != mChannels.rend(); ++it) {
          // A mask has its own rectangle, so its rows differ in number and width from the layer's.
          // Inverted rectangles count as zero.
          if ((*it)->IsUserMask()) (*it)->SetDimensions(std::max(0.0, mMask.Width()), std::max(0.0, mMask.Height()));
          if ((*it)->IsClippingMask())
            (*it)->SetDimensions(std::max(0.0, mMask.EnclosingWidth()), std::max(0.0, mMask.EnclosingHeight()));
        }
      } else if (maskLength != 0) {
        throw CLoggingException("Initialise", "strange layer mask length (%" PRId32 ")", maskLength);
      }
      remaining -= SInt64(maskLength) + 4;
      if (remaining > 0) {
        SInt32 rangesLength = 0;
        s >> rangesLength;
        remaining -= SInt64(rangesLength) + 4;
        // The sign needs its own test: a negative length would have enlarged remaining instead of
        // using it up.
        if (rangesLength < 0 || remaining < 0)
          throw CLoggingException("Initialise", "layer reading out of sync for this image.");
        if (rangesLength > 0) {
          if (rangesLength > 100)
            throw CLoggingException("Initialise",
                                    "length of layer blending ranges preposterous... reading is out of sync");
          const SInt32 at = s.GetMarker();
          // The first pair is the composite range and the rest belong to channels: 40 bytes give
          // the composite and (40 - 8) / 8 = 4 channel ranges.
          if (rangesLength >= 8) {
            blendRange r;
            s.ReadData(r.source, 4);
            s.ReadData(r.destination, 4);
            mBlendRanges = std::make_unique<CLayerBlendRanges>(r);
            for (SInt32 i = 0; i < (rangesLength - 8) / 8; ++i) {
              s.ReadData(r.source, 4);
              s.ReadData(r.destination, 4);
              mBlendRanges->AppendBlendRange(r);
            }
          }
          // A length that is no multiple of 8 leaves bytes no range takes.
          s.SetMarker(at + rangesLength, LStream::kFromStart);
        }
        if (remaining > 0) {
          unsigned char n = 0;
          s >> n;
          // The count byte and the name together are padded to a multiple of four. For n = 5 the
          // field is 8 bytes, 7 of them after the count; for n = 3 it is 4, and an empty name
          // still takes 4.
          const SInt32 field = (SInt32(n) + 4) & ~3;
          std::string name(size_t(field - 1), '\0');
          s.ReadData(name.data(), field - 1);
          // Cuts the padding bytes off again.
          name.resize(n);
          mName = name;
          remaining -= field;
          while (remaining > 0) {
            UInt32 sig = 0, key = 0;
            SInt32 length = 0;
            s >> sig;
            if (sig != '8BIM') throw CLoggingException("Initialise", "Adjustment layer signature bad");
            s >> key >> length;
            // The signature, key and length of the block header, four bytes each.
            remaining -= 12;
            if (length > 0) {
              if (SInt64(length) > remaining)
                throw CLoggingException("Initialise", "layer reading out of sync for this image.");
              remaining -= length;
              std::vector<unsigned char> body(static_cast<size_t>(length));
              s.ReadData(body.data(), length);
              // The block is parsed from its own copy, so a reader that stops early cannot shift
              // the position at which the next block starts.
              LDataStream stream(body.data(), length, s.GetEndian());
              ReadBlock(file, key, length, &stream);
              // Moved only after parsing, because the stream above reads from this buffer. A
              // repeated key replaces the earlier bytes.
              mBlocks[key] = std::move(body);
            } else {
              ReadBlock(file, key, length, nullptr);
            }
          }
        }
      }
      // Skips whatever the sections left, so the stream stands at the end of this record. The cast
      // holds because end was checked against the stream's length.
      s.SetMarker(SInt32(end), LStream::kFromStart);
    }
    // An adjustment layer may have no area of its own; it then takes the right and bottom edges of
    // its mask. Top and left stay as the record gave them.
    if (mAdjustmentLayer && mBounds.IsEmpty() && !mMask.IsEmpty()) {
      mBounds.right = mMask.Right();
      mBounds.bottom = mMask.Bottom();
    }
  } catch (...) {
    // Only the blending ranges are dropped; channels, name and blocks read so far remain in the
    // object.
    mBlendRanges.reset();
    throw;
  }
}

// Works in two passes over the key. The first switch handles keys that act without a body or test
// for it themselves, and returns; the second is reached only with a body. The length is the body's
// size in bytes, which several cases need to know how many entries to read.
void CLayerInfo::ReadBlock(CLayeredImageFile* file, UInt32 key, SInt32 length, LStream* body) {
  // Keys whose body carries what they set: without a body nothing is done.
  // Fill blocks make a fill layer even when empty; their settings are read
  // only from a body.
  ps::LayerAdjustments& a = *mAdjustments;
  switch (key) {
    // The key alone switches the inversion on; a body is not looked at.
    case 'nvrt': SetAdjustment(file, 5, kUsageInvert); return;
    case 'SoCo':
      mAdjustmentKind = 14;
      mDynamicFill = true;
      if (body) ps::ReadSolidColourObjectSetting(*body, a);
      return;
    case 'PtFl':
      mAdjustmentKind = 12;
      mDynamicFill = true;
      if (body) ps::ReadPatternObjectSetting(*body, a);
      return;
    case 'GdFl':
      mAdjustmentKind = 13;
      mDynamicFill = true;
      if (body) ps::ReadGradientObjectSetting(*body, a);
      return;
    case 'phfl':
      if (body) {
        ReadPhotoFilter(*body);
        SetAdjustment(file, 15, 0);
      }
      return;
    // Gives the same kind as 'GdFl', but only when there is a body.
    case 'grdm':
      if (body) {
        ps::ReadGradientMap(*body, a.gradient, a.gradientSettings);
        mAdjustmentKind = 13;
        mDynamicFill = true;
      }
      return;
    default: break;
  }
  if (!body) return;
  LStream& b = *body;
  switch (key) {
    case 'luni': {
      SInt32 n = 0;
      b >> n;
      // A count that is negative or larger than the body is replaced by what fits after the 4-byte
      // count: a 20-byte body holds at most 8 units, so a count of 12 becomes 8.
      if (n < 0 || SInt64(n) * 2 > SInt64(length) - 4) n = (length - 4) / 2;
      for (SInt32 i = 0; i < n; ++i) {
        UInt16 unit = 0;
        b >> unit;
        // Units are stored one by one, so a surrogate pair stays two elements.
        mUnicodeName.push_back(wchar_t(unit));
      }
      break;
    }
    case 'lnsr':
      if (length >= 4) b >> mNameSourceKey;
      break;
    case 'lyid': b >> mLayerID; break;
    case 'lclr': b >> mSheetColour[0] >> mSheetColour[1] >> mSheetColour[2] >> mSheetColour[3]; break;
    case 'lspf': {
      UInt32 v = 0;
      b >> v;
      mTransparencyProtected = (v & 1) != 0;
      mCompositeProtected = (v & 2) != 0;
      mPositionProtected = (v & 4) != 0;
      break;
    }
    case 'lsct': {
      b >> mDividerType;
      if (length > 12) {
        UInt32 sig = 0;
        b >> sig;
        if (sig != '8BIM') throw CLoggingException("Initialise", "error reading section divider information");
        b >> mDividerBlendKey;
      }
      break;
    }
    case 'iOpa': b >> mFillOpacity; break;
    case 'clbl': {
      UInt32 v = 0;
      b >> v;
      // The flag is the first byte of the body, but four are read as one number. For the bytes 01
      // 00 00 00 it lands in the top byte of a big-endian read and in the low byte otherwise.
      mBlendClippedElements = (b.GetEndian() == LStream::kBigEndian ? (v >> 24) : (v & 0xFF)) != 0;
      break;
    }
    case 'infx': {
      unsigned char v = 0;
      b >> v;
      mBlendInteriorElements = v != 0;
      break;
    }
    case 'knko': b >> mKnockout; break;
    case 'brst':
      // The list has no count of its own; its size follows from the block length, four bytes per
      // entry.
      for (SInt32 i = 0; i < length / 4; ++i) {
        SInt32 c = 0;
        b >> c;
        mRestrictedChannels.push_back(c);
      }
      break;
    case 'ffxi': b >> mForeignEffectID; break;
    case 'lrFX': {
      TInterfacePtr<CLayerEffectsCollection> set(new CLayerEffectsCollection());
      set->read(b);
      // The summary is taken before the move, which leaves set empty.
      SetEffectsSummary(!set->AllOff(), set->GetEffectsUsage(), set->GetMaximumEffectSize());
      a.effects = std::move(set);
      break;
    }
    case 'tySh': {
      auto record = std::make_unique<TypeLayerInfo>();
      // The record is read completely before it replaces the one in mAdjustments, so a throw
      // leaves the earlier one in place.
      record->read(b);
      a.typeInfo = std::move(record);
      mHasTypeRecord = true;
      break;
    }
    case 'vmsk': ReadVectorMask(b, length, file->GetDocumentBounds()); break;
    case 'shmd': ReadMetaData(b); break;
    case 'Anno': ReadAnnotations(b); break;
    case 'fxrp': ReadReferencePoint(b); break;
    case 'Patt': ReadPatterns(b); break;
    case 'levl': {
      auto record = std::make_unique<levelRecordArray>();
      record->read(b);
      a.levels = std::move(record);
      // Two bytes come before the records, and each record takes ten: a body of 292 bytes gives
      // 29.
      a.levelsCount = (length - 2) / 10;
      SetAdjustment(file, 3, kUsageLevels);
      break;
    }
    case 'curv': {
      CurveMap curves;
      curves.read(b);
      a.curves = curves;
      SetAdjustment(file, 4, kUsageCurves);
      break;
    }
    case 'brit':
      b >> mBrightness >> mContrast;
      SetAdjustment(file, 8, kUsageBrightness);
      break;
    case 'blnc':
      a.balance.read(b);
      SetAdjustment(file, 10, kUsageColourBalance);
      break;
    case 'hue ':
    case 'hue2':
      a.hue.ReadPhotoshopSettings(b);
      SetAdjustment(file, 2, kUsageHue);
      break;
    case 'selc': {
      // A second block replaces the first record.
      auto record = std::make_unique<selectiveColour>();
      record->read(b);
      a.selective = std::move(record);
      SetAdjustment(file, 11, kUsageSelective);
      break;
    }
    case 'thrs':
      b >> mThreshold;
      SetAdjustment(file, 7, kUsageThreshold);
      break;
    case 'post':
      b >> mPosterizeLevel;
      SetAdjustment(file, 6, kUsagePosterize);
      break;
    case 'mixr':
      // Set first so that the document's mode is in place while the mixer is read.
      a.mixer.mode = file->GetDocumentMode();
      a.mixer.read(b);
      SetAdjustment(file, 9, kUsageMixer);
      break;
    // Nothing is set for these keys or for unknown ones. Initialise still stores their bytes, so
    // GetBlock can answer them.
    case 'lmgm':
    case 'lyvr':
    case 'PlLd':
    case 'shpa':
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Adjustment and fill settings

void CLayerInfo::GetHueSaturationSettings(CHueSettings& hue) const { hue = mAdjustments->hue; }
void CLayerInfo::GetMixingValues(mixingValues& values) const { values = mAdjustments->mixer; }
void CLayerInfo::GetColourBalance(ColourBalance& balance) const {
  // The target keeps its own pad byte.
  const unsigned char pad = balance.pad;
  balance = mAdjustments->balance;
  balance.pad = pad;
}
void CLayerInfo::GetGradientInfo(PSGradientInfo& gradient) const { gradient = mAdjustments->gradient; }
const ps::GradientFillSettings& CLayerInfo::GetGradientFillSettings() const { return mAdjustments->gradientSettings; }
void CLayerInfo::GetAdjustmentCurves(CurveMap& curves) const { curves = mAdjustments->curves; }
void CLayerInfo::GetSolidLayerInk(Ink& ink) const { ink = mAdjustments->solid; }
void CLayerInfo::GetPatternNameAndID(std::wstring& name, std::string& id) const {
  name = mAdjustments->patternName;
  id = mAdjustments->patternID;
}
double CLayerInfo::GetPatternScale() const { return mAdjustments->patternScale; }

bool CLayerInfo::GetLevelRecord(levelRecordArray* out) const {
  // On false the target is untouched, so a caller must not take its contents for the layer's
  // levels.
  if (!mAdjustments->levels || !out) return false;
  *out = *mAdjustments->levels;
  return true;
}

SInt32 CLayerInfo::GetLevelsCount() const { return mAdjustments->levelsCount; }

bool CLayerInfo::GetSelectiveColours(selectiveColour& out) const {
  if (!mAdjustments->selective) return false;
  out = *mAdjustments->selective;
  return true;
}

void CLayerInfo::ReadPhotoFilter(LStream& in) {
  // A further 'phfl' block is read into the same object, so a pointer from GetPhotoFilterRecord
  // keeps pointing at the current filter.
  if (!mAdjustments->photoFilter.get()) mAdjustments->photoFilter.reset(new PhotoFilter());
  ps::ReadPhotoFilterBody(in, *mAdjustments->photoFilter);
}

// Lent, not given away; null until a photo filter has been read.
PhotoFilter* CLayerInfo::GetPhotoFilterRecord() const { return mAdjustments->photoFilter.get(); }

// ---------------------------------------------------------------------------
// Objects the blocks make

void CLayerInfo::ReadVectorMask(LStream& in, SInt32 length, const CRect& documentBounds) {
  // The reference rectangle is the layer's bounds, or the mask's when the layer is empty, or the
  // document's when both are. The layer and mask bounds are already known, since Initialise reads
  // them before the blocks.
  CRect reference = documentBounds;
  if (!mBounds.IsEmpty()) reference = mBounds;
  else if (!mMask.IsEmpty()) reference = mMask.GetBounds();
  CPath* path = ps::ReadVectorMask(in, length, reference);
  // Without a path the mask read earlier is kept.
  if (path) mAdjustments->vectorMask.reset(path);
}

void CLayerInfo::ReadMetaData(LStream& in) { ps::ReadMetaData(in); }

// The leading :: selects the free function; without it the name would find this method and call
// itself without end.
void CLayerInfo::ReadAnnotations(LStream& in) { ::ReadAnnotations(in); }

void CLayerInfo::ReadReferencePoint(LStream& in) {
  double x = 0, y = 0;
  ps::ReadReferencePoint(in, x, y);
  mAdjustments->referenceX = x;
  mAdjustments->referenceY = y;
}

void CLayerInfo::GetReferencePoint(double& x, double& y) const {
  x = mAdjustments->referenceX;
  y = mAdjustments->referenceY;
}

UInt32 CLayerInfo::ReadLayerEffects2(LStream& in) { return ps::ReadLayerEffects2(in); }

// The data starts with the byte length of all patterns, and a pattern's size is known only after
// reading it.
void CLayerInfo::ReadPatterns(LStream& in) {
  SInt32 total = 0;
  in >> total;
  SInt64 remaining = total;
  // Eight or fewer bytes left over end the loop and are not read as a pattern.
  while (remaining > 8) {
    const SInt64 start = in.GetMarker();
    PShopPattern pattern;
    pattern.read(in);
    // Subtracts what the pattern really took, measured by the stream position before and after.
    remaining -= SInt64(in.GetMarker()) - start;
  }
}

void CLayerInfo::ReadTypeToolObjectSetting(LStream& in) {
  TypeToolObjectSetting setting;
  setting.read(in);
  if (TypeWarp* warp = setting.GetWarp()) {
    // The setting gives up its own hold on the warp when it goes out of scope, so the layer needs
    // a reference of its own.
    warp->AddRef();
    mAdjustments->typeWarp.reset(warp);
  }
}

TypeWarp* CLayerInfo::GetTypeWarp() const { return mAdjustments->typeWarp.get(); }

// The three Release methods pass ownership to the caller. Afterwards the matching getters below
// answer null.
CPath* CLayerInfo::ReleaseVectorMask() { return mAdjustments->vectorMask.release(); }
CLayerEffectsCollection* CLayerInfo::ReleaseLayerEffects() { return mAdjustments->effects.release(); }
TypeLayerInfo* CLayerInfo::ReleaseTypeLayerInfo() { return mAdjustments->typeInfo.release(); }
const CPath* CLayerInfo::GetVectorMask() const { return mAdjustments->vectorMask.get(); }
const CLayerEffectsCollection* CLayerInfo::GetLayerEffects() const { return mAdjustments->effects.get(); }
const TypeLayerInfo* CLayerInfo::GetTypeLayerInfo() const { return mAdjustments->typeInfo.get(); }

// The ids -1, -2 and -3 stand for transparency, user mask and clipping mask.
bool CLayerInfo::HasTransparencyChannel() const { return FindChannel(-1) != nullptr; }
bool CLayerInfo::HasUserTransparencyMask() const { return FindChannel(-2) != nullptr; }
bool CLayerInfo::HasClippingMask() const { return FindChannel(-3) != nullptr; }

// The first channel with the id wins. The pointer is lent and stays owned by mChannels.
channelInfo* CLayerInfo::FindChannel(SInt32 id) const {
  for (const auto& c : mChannels)
    if (c->GetPhotoshopChannelID() == id) return c.get();
  return nullptr;
}

// Adds up the rows of all channels, each with the height that applies to it. A layer 100 high with
// four ordinary channels and a user mask 40 high gives 440. The sum is kept in 64 bits and capped
// only at the end.
SInt32 CLayerInfo::GetScanlineCount() const {
  SInt64 n = 0;
  for (const auto& c : mChannels) {
    if (c->IsUserMask()) n += TruncSide(mMask.Height());
    else if (c->IsClippingMask()) n += c->GetHeight();
    else n += TruncSide(mBounds.Height());
  }
  return SInt32(std::min<SInt64>(n, 0x7FFFFFFF));
}

// Without ranges in the record the caller's object is reset to a default one, so nothing from an
// earlier layer remains.
void CLayerInfo::GetBlendingRanges(BlendingRange& ranges) const {
  if (!mBlendRanges) {
    ranges = BlendingRange();
    return;
  }
  auto set = [](BlendChan& c, const blendRange& r) {
    c.source.blackLow = r.source[0];
    c.source.blackHigh = r.source[1];
    c.source.whiteLow = r.source[2];
    c.source.whiteHigh = r.source[3];
    c.destination.blackLow = r.destination[0];
    c.destination.blackHigh = r.destination[1];
    c.destination.whiteLow = r.destination[2];
    c.destination.whiteHigh = r.destination[3];
  };
  set(ranges.channels[BlendingRange::kComposite], mBlendRanges->mComposite);
  // Four channel ranges at most are used, though the record may hold more. Range i goes to slot i
  // + 1.
  const size_t n = std::min<size_t>(mBlendRanges->mChannels.size(), 4);
  for (size_t i = 0; i < n; ++i) set(ranges.channels[i + 1], mBlendRanges->mChannels[i]);
  // Both calls come last because they work from the ranges set above.
  ranges.UpdateDefaults();
  ranges.BuildLookUpTables();
}

// Walks the channels in record order, starting with the stream at the first channel's data.
// Answers 0 on success, 3 when a channel's offsets cannot be read and 10 when its data cannot be
// skipped. It stops at the first failure, since the start of each channel depends on the one
// before.
SInt32 CLayerInfo::ReadChannelOffsets(LStream& s) {
  for (const auto& c : mChannels) {
    CRect rect = mBounds;
    if (c->IsUserMask()) rect = mMask.GetBounds();
    else if (c->IsClippingMask()) rect = CRect(0, 0, c->GetHeight(), c->GetWidth());
    try {
      c->ReadChannelOffsets(s, rect, mDepth);
    } catch (const CException& e) {
      // A clipping mask's failure goes on to the caller as an exception; other channels turn it
      // into a logged code.
      if (c->IsClippingMask()) throw;
      LOGPROC("ReadChannelOffsets failure @ layer '%s'. PS chan id[%d]. Error [%s].",
              mName.empty() ? "Background" : mName.c_str(), int(c->GetPhotoshopChannelID()), e.what());
      return 3;
    }
    if (c->GetDataSetSize() != 0) {
      try {
        // Steps over the channel's data, relative to the current position, to reach the next
        // channel.
        s.SetMarker(c->GetDataSetSize(), LStream::kFromMarker);
      } catch (const CException& e) {
        LOGPROC("dataSetSize too large for source stream. @ layer '%s'. Error [%s].",
                mName.empty() ? "Background" : mName.c_str(), e.what());
        return 10;
      }
    }
  }
  return 0;
}

// Writes the top left width by height area of one channel to out. True means that the progress
// callback asked to stop; a missing channel throws.
bool CLayerInfo::GetChannelData(const CLayeredImageFile* file, LStream& out, SInt32 width, SInt32 height,
                                SInt32 rowBytes, SInt32 channelId, ProgressRate& progress) const {
  channelInfo* c = FindChannel(channelId);
  if (!c) throw CLoggingException("GetChannelData", "no such channel");
  c->ReadRect(file, out, -1, CRect(0, 0, height, width), rowBytes, height);
  // The callback's answer is the caller's to honour: true stops the load
  // (the channel's rows are all written; the channels after it are not).
  if (progress.callback) {
    // Progress counts in rows and advances by the channel's own height, not by the height asked
    // for.
    progress.current += c->GetHeight();
    return progress.callback(progress.current, progress.value);
  }
  return false;
}

// This form leaves the buffer untouched; the one below loads the mask.
bool CLayerInfo::GetUserMask(const CLayeredImageFile*, unsigned char*, SInt32, SInt32) const { return false; }

unsigned char CLayerInfo::GetUserMask(const CLayeredImageFile* file, LStream& out, SInt32 position, SInt32 width,
                                      SInt32 height) const {
  channelInfo* c = FindChannel(-2);
  if (!c) throw CLoggingException("GetUserMask", "no user mask found");
  // The width doubles as the row size, so rows are written without padding.
  c->ReadRect(file, out, position, CRect(0, 0, height, width), width, height);
  // The answer is the mask's default value, not a success flag.
  return mMask.GetDefaultColor();
}
