/*
 * Keeps patterns by id and converts them between two forms: the engine's own stream format, which
 * can be written and read back, and the Photoshop 'Patt' block, which is only written here. The
 * container writes a header and then lets each CPattern write itself. Lengths in the Photoshop
 * form are not known in advance, so LengthField reserves them and patches them afterwards, which
 * needs a stream whose marker can be moved back.
 */
#include "photoshop/CPatternContainer.h"

#include <vector>

#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "pixels/CTile.h"
#include "pixels/PixelKernels.h"
#include "toolbox/PackBits.h"

namespace {

constexpr UInt32 kPatternObjectVersion = 'PTO1';
constexpr UInt32 kPatternObjectTileMarker = 'PTIL';
constexpr UInt32 kPatternObjectTilePresent = 'PTYS';
constexpr UInt32 kPatternObjectTileNotPresent = 'PTNO';
constexpr UInt32 kPatternContainerVersion = 'PTZ1';

// The mode of a Photoshop pattern record for a tile's mode, or -1.
SInt32 PhotoshopMode(PixelMode mode) {
  // Modes that are not listed give -1, which makes ExportToPhotoShop throw before it writes a byte
  // of the record.
  switch (mode) {
    case kImageModeGrayScale: return 1;
    case kImageModeIndexedColor: return 2;
    case kImageModeRGBColor: return 3;
    case kImageModeCMYKColor: return 4;
    case kImageModeMultichannel: return 7;
    case kImageModeMultitone: return 8;
    case kImageModeLabColor: return 9;
    default: return -1;
  }
}

// Channels a record of the mode carries.
SInt32 RecordChannels(const CTile& tile) {
  // A multichannel tile carries as many channels as it has planes. Grey, indexed and multitone
  // tiles fall to the default of one.
  switch (tile.mode()) {
    case kImageModeRGBColor: case kImageModeLabColor: return 3;
    case kImageModeCMYKColor: return 4;
    case kImageModeMultichannel: return tile.planes();
    default: return 1;
  }
}

// A length field written as 0 and patched once the bytes after it are
// known; the stream is left where it was.
class LengthField {
public:
  // The position is taken before the zero is written, so mAt points at the field itself. There is
  // no patching destructor: a field that is never patched stays 0.
  explicit LengthField(LStream& s) : mStream(s), mAt(s.GetMarker()) { s << UInt32(0); }
  // The bytes written after the field so far.
  SInt32 Extent() const { return mStream.GetMarker() - (mAt + 4); }
  // The marker must stand at the end of the measured data when Patch() is called without an
  // argument, since Extent works from it. With the field at 100 and the marker at 150, 46 is
  // stored.
  void Patch(SInt32 extent) {
    const SInt32 end = mStream.GetMarker();
    mStream.SetMarker(mAt, LStream::kFromStart);
    mStream << UInt32(extent);
    mStream.SetMarker(end, LStream::kFromStart);
  }
  void Patch() { Patch(Extent()); }

private:
  LStream& mStream;
  SInt32 mAt;
};

}  // namespace

// ---- CPattern ----

CPattern::CPattern() = default;

// Takes ownership of the tile, which may be null.
CPattern::CPattern(const std::wstring& name, const std::string& id, CTile* tile)
    : mID(id), mName(name), mTile(tile) {}

CPattern::CPattern(const CPattern& other) : LStreamable(other), mID(other.mID), mName(other.mName) {
  // The copy owns its own tile with the same pixels (the tile's copying
  // constructor leaves the pixels behind, its assignment takes them).
  if (other.mTile) {
    mTile = std::make_unique<CTile>();
    *mTile = *other.mTile;
  }
}

CPattern::~CPattern() = default;

// The order here must match read: version, id, name, tile marker, then a flag telling whether tile
// data follows.
void CPattern::write(LStream& out) const {
  out << kPatternObjectVersion << mID << mName << kPatternObjectTileMarker;
  if (mTile) {
    out << kPatternObjectTilePresent;
    mTile->write(out);
  } else {
    out << kPatternObjectTileNotPresent;
  }
}

void CPattern::read(LStream& in) {
  // The old tile goes first, so a stream marked as having no tile leaves none behind. A throw
  // further down leaves the pattern partly replaced.
  mTile.reset();
  UInt32 version = 0;
  in >> version;
  if (version != kPatternObjectVersion)
    throw CLoggingException("read", "patternObjectVersion != kPatternObjectVersion");
  in >> mID >> mName;
  UInt32 marker = 0;
  in >> marker;
  if (marker != kPatternObjectTileMarker)
    throw CLoggingException("read", "patternObjectTileFlag != kPatternObjectTileMarker");
  UInt32 flag = 0;
  in >> flag;
  if (flag == kPatternObjectTilePresent) {
    mTile = std::make_unique<CTile>();
    mTile->read(in);
  } else if (flag != kPatternObjectTileNotPresent) {
    throw CLoggingException("read", "kPatternObjectTileNotPresent != patternObjectTileFlag");
  }
}

void CPattern::ExportToPhotoShop(LStream& out) const {
  // The checks come before the first write, so a refused pattern adds nothing to the stream.
  if (!mTile) throw CLoggingException("ExportToPhotoShop", "pattern without a tile");
  const CTile& tile = *mTile;
  const SInt32 mode = PhotoshopMode(tile.mode());
  if (mode < 0) throw CLoggingException("ExportToPhotoShop", "This mode not yet supported.");
  const SInt32 width = tile.width(), height = tile.height();
  // Sizes are 16-bit fields of the record.
  if (width < 1 || height < 1 || width > 32767 || height > 32767)
    throw CLoggingException("ExportToPhotoShop", "pattern of %d x %d cannot be written", int(width), int(height));
  const SInt32 channels = RecordChannels(tile);
  // The record takes its channels from the tile's planes: a tile of fewer
  // planes than its mode names (read from a damaged stream) is refused.
  if (tile.planes() < channels)
    throw CLoggingException("ExportToPhotoShop", "pattern of %d planes cannot be written as %d channels",
                            int(tile.planes()), int(channels));

  // Three length fields nest from here on: the record, the channel list inside it, and each
  // channel inside the list.
  LengthField record(out);
  out << SInt32(1) << mode << SInt16(height) << SInt16(width);
  // The name's length counts characters, not bytes; each one follows as 16 bits, with no closing
  // zero.
  out << SInt32(mName.size());
  for (wchar_t c : mName) out << UInt16(UInt32(c));
  const size_t idLength = mID.size() % 256;
  out << UInt8(idLength);
  if (idLength) out.WriteData(mID.data(), SInt32(idLength));
  if (tile.mode() == kImageModeIndexedColor && tile.mType == kImageModeRGBColor)
    for (SInt32 i = 0; i < 256; ++i) out << tile.mColorTable[0][i] << tile.mColorTable[1][i] << tile.mColorTable[2][i];

  out << SInt32(3);
  LengthField list(out);
  out << SInt32(0) << SInt32(0) << SInt32(height) << SInt32(width) << SInt32(24);
  const bool wide = tile.depth() == 16;
  std::vector<UInt8> row(static_cast<size_t>(width));
  // The buffer is sized for the worst case of packing. Even a row of 32767 bytes grows by only
  // 256, to 33023, so its packed size still fits the 16-bit row counts.
  std::vector<UInt8> packed(packbits::MaxPackedSize(static_cast<size_t>(width)));
  std::vector<UInt16> counts(static_cast<size_t>(height));
  for (SInt32 slot = 0; slot < 24; ++slot) {
    const bool written = slot < channels;
    // All 24 slots are present in the list: a used one starts with 1 and its data, an unused one
    // is a single 0. An RGB tile thus gives three channels and 21 zeros.
    out << SInt32(written ? 1 : 0);
    if (!written) continue;
    LengthField channel(out);
    out << SInt32(8) << SInt32(0) << SInt32(0) << SInt32(height) << SInt32(width) << SInt16(8) << UInt8(1);
    const SInt32 countsAt = out.GetMarker();
    // The row counts stand before the packed rows but are known only after packing, so zeros hold
    // their place.
    for (SInt32 y = 0; y < height; ++y) out << UInt16(0);
    for (SInt32 y = 0; y < height; ++y) {
      // Plane `slot` of row y, sample by sample wherever the tile keeps it;
      // 16-bit samples give their high byte.
      const unsigned char* src = tile.buffer() + SInt64(slot) * tile.planeBytes() + SInt64(y) * tile.rowBytes();
      for (SInt32 x = 0; x < width; ++x) {
        const unsigned char* s = src + SInt64(x) * tile.colBytes();
        row[size_t(x)] = wide ? UInt8(pixelkernels::Load16(s) >> 8) : s[0];
      }
      const size_t n = packbits::Pack(row.data(), row.size(), packed.data());
      counts[size_t(y)] = UInt16(n);
      out.WriteData(packed.data(), SInt32(n));
    }
    const SInt32 end = out.GetMarker();
    out.SetMarker(countsAt, LStream::kFromStart);
    for (UInt16 c : counts) out << c;
    // The marker must be back at the end before the channel is patched, or its length would stop
    // after the row counts. Two rows packed to 5 and 7 bytes give 23 + 4 + 12 = 39.
    out.SetMarker(end, LStream::kFromStart);
    channel.Patch();
  }
  out << SInt32(0) << SInt32(0);
  list.Patch();
  // Taken before the padding, so the record's own length leaves it out, while the enclosing
  // block's length takes it in. An extent of 10 is followed by 2 zeros, one of 12 by none.
  const SInt32 extent = record.Extent();
  record.Patch();
  for (SInt32 pad = (4 - extent % 4) % 4; pad > 0; --pad) out << UInt8(0);
}

// ---- CPatternContainer ----

CPatternContainer::CPatternContainer() = default;
CPatternContainer::~CPatternContainer() = default;

void CPatternContainer::StorePattern(const std::wstring& name, const std::string& id, CTile* tile) {
  // A pattern already stored under this id is destroyed and replaced, so pointers to it from the
  // find methods become invalid.
  mPatterns[id] = std::make_unique<CPattern>(name, id, tile);
}

CPattern* CPatternContainer::FindPatternByID(const std::string& id) const {
  // The container keeps ownership of the pattern it returns.
  const auto it = mPatterns.find(id);
  return it == mPatterns.end() ? nullptr : it->second.get();
}

// Names need not be unique: the first match in the container's order is returned. This walks the
// patterns one by one, unlike the lookup by id.
CPattern* CPatternContainer::FindPatternByName(const std::wstring& name) const {
  for (const auto& [id, pattern] : mPatterns) {
    std::wstring n;
    pattern->GetName(n);
    if (n == name) return pattern.get();
  }
  return nullptr;
}

void CPatternContainer::ClearPattern(const std::string& id) { mPatterns.erase(id); }

void CPatternContainer::ClearPatterns() { mPatterns.clear(); }

void CPatternContainer::AppendPatterns(CPatternContainer& other) {
  // On a shared id the pattern already here wins, and the other container's one is destroyed by
  // the clear below. The rest move over without copying their tiles.
  for (auto& [id, pattern] : other.mPatterns)
    if (!mPatterns.count(id)) mPatterns.emplace(id, std::move(pattern));
  other.mPatterns.clear();
}

void CPatternContainer::WritePatterns(LStream& out) const {
  out << kPatternContainerVersion << SInt32(mPatterns.size());
  for (const auto& entry : mPatterns) entry.second->write(out);
}

void CPatternContainer::ReadPatterns(LStream& in) {
  UInt32 version = 0;
  in >> version;
  if (version != kPatternContainerVersion) throw CLoggingException("ReadPatterns", "container version not supported");
  // The old patterns are dropped only once the version has been accepted. A failure after this
  // point leaves those read so far.
  ClearPatterns();
  SInt32 count = 0;
  in >> count;
  for (; count > 0; --count) {
    auto pattern = std::make_unique<CPattern>();
    pattern->read(in);
    std::string id;
    pattern->GetID(id);
    // Unlike StorePattern, which replaces, a repeated id in a stream counts as an error.
    if (mPatterns.count(id)) throw CLoggingException("ReadPatterns", "duplicate pattern id [%s]", id.c_str());
    mPatterns.emplace(id, std::move(pattern));
  }
}

void CPatternContainer::ExportPatternsToPhotoshop(LStream& out) const {
  out << UInt32('8BIM') << UInt32('Patt');
  LengthField block(out);
  if (mPatterns.empty()) {
    out << UInt32(0);
    return;
  }
  // A pattern without a tile has no record to give.
  for (const auto& entry : mPatterns)
    if (entry.second->GetTile()) entry.second->ExportToPhotoShop(out);
  block.Patch();
}
