// An image layer written in the layer-and-mask form of layered Photoshop
// documents: its layer record (with the channel-information array reserved
// and filled in later), and its channel data with the lengths patched into
// the record.  The effect bodies come from the layer's effect set, the
// compressed channel data from the engine's channel store.
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "channels/ScratchObj.h"
#include "effects/CLayerEffectsCollection.h"
#include "effects/EffectTypes.h"
#include "engine/CImageLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "foundation/CUniString.h"
#include "foundation/LHandleStream.h"
#include "foundation/LStream.h"
#include "foundation/Utilities.h"
#include "toolbox/CoreFoundation.h"

namespace {

constexpr UInt32 k8BIM = FourCharCode32("8BIM");

// The longest 8-bit name the record's length byte can count.
constexpr size_t kMaxRecordName = 255;

// The bytes written so far to a memory stream, as a vector.
std::vector<unsigned char> BytesOf(const LHandleStream& s) {
  const SInt32 n = s.GetLength();
  std::vector<unsigned char> out(static_cast<size_t>(n > 0 ? n : 0));
  Handle h = s.GetSysHandle();
  if (!out.empty() && h && *h) std::memcpy(out.data(), *h, out.size());
  return out;
}

// '8BIM', the key, the length padded up to a multiple of 4 and the body
// with its padding; an empty body writes nothing.
void WritePaddedBlock(LStream& out, UInt32 key, const std::vector<unsigned char>& body) {
  if (body.empty()) return;
  const size_t n = body.size();
  const size_t m = (n + 3) & ~size_t(3);
  out << k8BIM << key << SInt32(m);
  out.WriteData(body.data(), SInt32(n));
  static const unsigned char zeros[4] = {0, 0, 0, 0};
  if (m > n) out.WriteData(zeros, SInt32(m - n));
}

// A block of four bytes: '8BIM', the key, 4 and the value.
void WriteSmallBlock(LStream& out, UInt32 key, UInt32 value) { out << k8BIM << key << SInt32(4) << value; }

SInt32 Trunc(double v) { return effectutil::TruncToSInt32(v); }

// The message of a failure caught while an effect set writes.
std::string DescribeFailure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return std::string("exception \"") + e.what() + "\"";
  } catch (...) {
    return "undefined exception";
  }
}

SInt32 GlobalAngleOf(const CPrivateImageEngine* engine) { return engine ? engine->GetGlobalAngle() : 135; }

}  // namespace

// ---- Effect bodies ------------------------------------------------------------------

void CImageLayer::Exportlfx2(LStream& out, TPhotoShopExportVersion version, bool flag) const {
  const CLayerEffectsCollection* set = EffectSet();
  if (!set) return;
  const SInt32 marker = out.GetMarker();
  std::exception_ptr failure;
  try {
    set->Exportlfx2(out, GlobalAngleOf(Engine()), version, flag);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    out.SetMarker(marker, LStream::kFromStart);
    const std::string text = DescribeFailure(failure);
    throw CLoggingException("Exportlfx2", "%s", text.c_str());
  }
}

void CImageLayer::ExportLayerEffects(LStream& out, TPhotoShopExportVersion version) const {
  const CLayerEffectsCollection* set = EffectSet();
  if (set) set->ExportToPhotoShop(out, GlobalAngleOf(Engine()), version);
}

// ---- Unicode name --------------------------------------------------------------------

std::wstring CImageLayer::ExportUnicodeName(SInt32 index) const {
  std::wstring text;
  GetUnicodeName(text);
  if (!text.empty()) return text;
  std::string name;
  GetName(name);
  if (!name.empty()) {
    // Every byte has a character in Mac OS Roman, so the whole name converts.
    CUniString converted(name, CUniString::kEncodingMacintosh);
    CFStringRef s = converted;
    if (s) {
      const CFIndex n = CFStringGetLength(s);
      if (n > 0) {
        std::vector<UniChar> units(static_cast<size_t>(n));
        CFStringGetCharacters(s, CFRangeMake(0, n), units.data());
        for (UniChar u : units) text.push_back(wchar_t(u));
      }
    }
    return text;
  }
  if (index == 0) text = L"Background";
  return text;
}

void CImageLayer::WriteUnicodeName(LStream& out, SInt32 index) const {
  std::wstring text = ExportUnicodeName(index);
  const SInt32 c = SInt32(std::min<size_t>(text.size(), size_t(0x3FFFFFF0)));
  text.resize(size_t(c));
  if (c & 1) text.push_back(L'\0');
  out << k8BIM << FourCharCode32("luni") << SInt32(4 + 2 * c + ((c & 1) ? 2 : 0)) << c;
  for (wchar_t ch : text) out << UInt16(UInt32(ch) & 0xFFFFu);
}

// ---- The layer record -----------------------------------------------------------------

SInt32 CImageLayer::ExportToPhotoShop(LStream& out, SInt32 index, TPhotoShopExportVersion version, bool flag) const {
  const SInt32 id = mDocumentLayerID > -1 ? mDocumentLayerID : SInt32(UInt32(index) + 1u);
  const bool bottom = index == 0;
  const SInt32 matte = GetMatteChannel();
  const bool hasMatte = matte != -1;

  // The rectangle of the record is the one the channel data is written for:
  // the layer's own place with the size its colour and transparency
  // channels are stored at.  A kind that answers another rectangle for its
  // bounds (an adjustment or fill layer answers its mask's) still writes
  // those channels whole, and a reader decodes them by the record.
  const SInt32 mask = GetMaskChannel();
  const ScratchObj* store = Store();
  const CRect own = CLayer::Bounds();
  SInt32 width = Trunc(own.Width()), height = Trunc(own.Height());
  bool sized = false;
  for (SInt32 i = 0; i < mChannelCount; ++i) {
    const SInt32 key = mKeys[i];
    if ((mask != -1 && key == mask && key != matte) || !store || !store->HasChannel(key)) continue;
    const SInt32 w = store->GetChannelWidth(key), h = store->GetChannelHeight(key);
    if (!sized) {
      width = w;
      height = h;
      sized = true;
    } else if (w != width || h != height) {
      throw CLoggingException("ExportToPhotoShop", "the layer's channels are of %d x %d and %d x %d pixels",
                              int(width), int(height), int(w), int(h));
    }
  }
  const SInt32 top = Trunc(own.top), left = Trunc(own.left);
  out << top << left << SInt32(SInt64(top) + height) << SInt32(SInt64(left) + width);
  out << SInt16(mChannelCount);

  // The channel-information array: reserved now, filled by the channel export.
  const SInt32 info = out.GetMarker();
  out.SetLength(info + 6 * mChannelCount);
  out.SetMarker(0, LStream::kFromEnd);

  out << k8BIM << UInt32(PhotoshopBlendKey(Mode()));
  double opacity = Opacity();
  if (!(opacity >= 0.0)) opacity = 0.0;
  if (opacity > 1.0) opacity = 1.0;
  out << static_cast<unsigned char>(Trunc(opacity * 255.0));
  out << static_cast<unsigned char>(GetGroupWithPreviousState() ? 1 : 0);
  out << static_cast<unsigned char>((bottom ? 0x29 : 0) | (IsVisible() ? 0 : 0x02));
  out << static_cast<unsigned char>(0);

  LHandleStream extra(out.GetEndian());

  // Layer mask data: the mask's place, with the size its channel is stored
  // at (the size of the data written for it).
  bool hasMask = false;
  for (SInt32 i = 0; i < mChannelCount; ++i)
    if (mask != -1 && mKeys[i] == mask) hasMask = true;
  if (hasMask) {
    const CRect m = GetMaskChannelBounds();
    const SInt32 mt = Trunc(m.top), ml = Trunc(m.left);
    SInt32 mw = Trunc(m.Width()), mh = Trunc(m.Height());
    if (store && store->HasChannel(mask)) {
      mw = store->GetChannelWidth(mask);
      mh = store->GetChannelHeight(mask);
    }
    extra << SInt32(20) << mt << ml << SInt32(SInt64(mt) + mh) << SInt32(SInt64(ml) + mw);
    extra << GetMaskDefaultColor();
    unsigned char maskFlags = 0;
    if (!IsUserMaskLinkedToLayer()) maskFlags |= 1;
    if (!UserMaskIsVisible()) maskFlags |= 2;
    if (InvertLayerMaskForBlending()) maskFlags |= 4;
    extra << maskFlags << SInt16(0);
  } else {
    extra << SInt32(0);
  }

  // Blending ranges, their length patched in afterwards.
  const SInt32 rangesAt = extra.GetMarker();
  extra << SInt32(0);
  GetBlendingRange().write(extra);
  const SInt32 rangesEnd = extra.GetMarker();
  extra.SetMarker(rangesAt, LStream::kFromStart);
  extra << SInt32(rangesEnd - rangesAt - 4);
  extra.SetMarker(rangesEnd, LStream::kFromStart);

  // The 8-bit name: a length byte, at most 255 bytes, padded to a multiple
  // of 4 with the length byte.
  std::string name;
  GetName(name);
  if (name.size() > kMaxRecordName) name.resize(kMaxRecordName);
  if (!name.empty()) {
    const size_t n = name.size();
    const size_t total = (n + 4) & ~size_t(3);
    extra << static_cast<unsigned char>(n);
    extra.WriteData(name.data(), SInt32(n));
    for (size_t i = 1 + n; i < total; ++i) extra << static_cast<unsigned char>(0);
  } else if (bottom) {
    extra << static_cast<unsigned char>(10);
    extra.WriteData("Background", 10);
    extra << static_cast<unsigned char>(0);
  } else {
    extra << SInt32(0);
  }

  if (IsAdjustmentLayer()) ExportInPhotoShopFormat(extra);

  // Effects and the Unicode name, as the version asks.
  auto lfx2 = [&] {
    LHandleStream body(out.GetEndian());
    try {
      Exportlfx2(body, version, flag);
    } catch (const std::exception& e) {
      // A set the new-style writer cannot describe (an unknown bevel style)
      // goes without this block: 'lrFX' still carries its effects.
      LOGPROC("%s", e.what());
      return;
    }
    WritePaddedBlock(extra, FourCharCode32("lfx2"), BytesOf(body));
  };
  auto lrfx = [&] {
    LHandleStream body(out.GetEndian());
    ExportLayerEffects(body, version);
    WritePaddedBlock(extra, FourCharCode32("lrFX"), BytesOf(body));
  };
  if (version == 0) {
    WriteUnicodeName(extra, index);
    lrfx();
  } else if (version == 1) {
    lfx2();
    lrfx();
    WriteUnicodeName(extra, index);
  } else if (version > 1) {
    lfx2();
    lrfx();
  } else {
    lrfx();
  }

  // Name source, id, the blending flags, protection, sheet colour and the
  // reference point.
  UInt32 source = FourCharCode32("layr");
  if (bottom) source = hasMatte ? FourCharCode32("layr") : FourCharCode32("bgnd");
  else if (IsAdjustmentLayer()) source = FourCharCode32("cont");
  WriteSmallBlock(extra, FourCharCode32("lnsr"), source);
  if (id >= 0) WriteSmallBlock(extra, FourCharCode32("lyid"), UInt32(id));
  WriteSmallBlock(extra, FourCharCode32("clbl"), GetBlendClippingElements() ? 0x01000000u : 0u);
  WriteSmallBlock(extra, FourCharCode32("infx"), GetBlendInteriorElements() ? 0x01000000u : 0u);
  WriteSmallBlock(extra, FourCharCode32("knko"), GetKnockOut() != 0 ? 0x01000000u : 0u);
  const bool lockedBackground = bottom && !hasMatte;
  UInt32 protection = 0;
  if (IsTransparencyLocked() || lockedBackground) protection |= 1;
  if (IsCompositeLocked()) protection |= 2;
  if (IsPositionLocked() || lockedBackground) protection |= 4;
  WriteSmallBlock(extra, FourCharCode32("lspf"), protection);
  extra << k8BIM << FourCharCode32("lclr") << SInt32(8) << UInt16(0) << UInt16(0) << UInt16(0) << UInt16(0);
  extra << k8BIM << FourCharCode32("fxrp") << SInt32(16) << UInt32(0) << UInt32(0) << UInt32(0) << UInt32(0);

  const std::vector<unsigned char> bytes = BytesOf(extra);
  out << SInt32(bytes.size());
  if (!bytes.empty()) out.WriteData(bytes.data(), SInt32(bytes.size()));
  return info;
}

// ---- The channel data -----------------------------------------------------------------

void CImageLayer::ExportChannelsToPhotoShop(LStream& out, SInt32 infoPosition, TPhotoShopExportVersion version) const {
  CPrivateImageEngine* engine = Engine();
  if (!engine) throw CLoggingException("ExportChannelsToPhotoShop", "layer without an image engine");
  const SInt32 matte = GetMatteChannel();
  const SInt32 mask = GetMaskChannel();

  struct Entry {
    SInt16 id;
    SInt32 key;
    SInt32 length = 0;
  };
  std::vector<Entry> entries;
  for (SInt32 i = 0; i < mChannelCount; ++i)
    if (matte != -1 && mKeys[i] == matte) entries.push_back({-1, matte});
  SInt16 colour = 0;
  for (SInt32 i = 0; i < mChannelCount; ++i) {
    const SInt32 key = mKeys[i];
    if ((matte != -1 && key == matte) || (mask != -1 && key == mask)) continue;
    entries.push_back({colour++, key});
  }
  for (SInt32 i = 0; i < mChannelCount; ++i)
    if (mask != -1 && mKeys[i] == mask && matte != mask) entries.push_back({-2, mask});

  for (Entry& e : entries) e.length = engine->ExportChannelToPhotoShop(e.key, out, version);

  out.SetMarker(infoPosition, LStream::kFromStart);
  for (const Entry& e : entries) out << e.id << e.length;
  out.SetMarker(0, LStream::kFromEnd);
}
