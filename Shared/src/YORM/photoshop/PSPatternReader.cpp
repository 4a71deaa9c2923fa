/*
 * Reads pattern records from a stream and hands each to a pattern store as a name, an id and a
 * tile of 8-bit planes. LoadPatterns walks the records and repositions the stream between them,
 * while ReadNextPattern parses one and decodes its packed rows through readPatternLine. Sizes
 * taken from the stream are checked against the record's end before the bytes they describe are
 * read, and a bad record ends in an exception. PShopPattern::read is a separate path that takes
 * only a record's header and name and then skips to its end.
 */
#include "photoshop/PSPatternReader.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "photoshop/CPatternContainer.h"
#include "pixels/CTile.h"

namespace ps {

bool readPatternLine(const unsigned char* begin, const unsigned char* end, unsigned char* row, SInt32 width) {
  SInt32 at = 0;
  bool sound = true;
  while (begin < end) {
    // The cast through SInt8 gives the control byte its sign: 0xFD becomes -3, a run of four.
    const SInt32 n = SInt32(SInt8(*begin++));
    if (n >= 0) {
      SInt32 count = n + 1;
      if (end - begin < count) {
        count = SInt32(end - begin);
        sound = false;
      }
      // begin moves on even when the row is full, so the next control byte is still found after an
      // overlong literal.
      for (SInt32 i = 0; i < count; ++i, ++begin)
        if (at < width) {
          row[at++] = *begin;
        } else {
          sound = false;
        }
    } else {
      if (begin >= end) return false;
      const unsigned char value = *begin++;
      for (SInt32 i = 0; i < 1 - n; ++i)
        if (at < width) {
          row[at++] = value;
        } else {
          sound = false;
        }
    }
  }
  return sound;
}

namespace {

struct ModeRow {
  PixelMode mode;
  SInt32 planes;
};

// The plane count sets both the tile's size and how many written channels are kept. Unsupported
// modes throw here, before any tile exists.
ModeRow ModeOfPattern(UInt32 mode) {
  switch (mode) {
    case 0: return {kImageModeBitmap, 1};
    case 1: return {kImageModeGrayScale, 1};
    case 2: throw CLoggingException("ReadNextPattern", "indexed color/greyscale in patterns not yet divined");
    case 3: return {kImageModeRGBColor, 3};
    case 4: return {kImageModeCMYKColor, 4};
    case 7: return {kImageModeMultichannel, 1};
    case 8: return {kImageModeMultitone, 1};
    case 9: return {kImageModeLabColor, 3};
    default: throw CLoggingException("ReadNextPattern", "unknown image mode in pattern");
  }
}

// Fails unless n more bytes lie within the record.
void Need(LStream& in, SInt64 n, SInt64 recordEnd) {
  // The sum is done in 64 bits so that a large n can't wrap and pass the test. Negative n is
  // refused, which also catches negative counts read from the stream.
  if (n < 0 || SInt64(in.GetMarker()) + n > recordEnd)
    throw CLoggingException("ReadNextPattern", "pattern record shorter than its contents");
}

}  // namespace

SInt32 ReadNextPattern(LStream& in, CPatternContainer& store) {
  SInt32 length = 0;
  in >> length;
  // The length excludes its own four bytes, so the end is measured from the position after it.
  const SInt64 recordEnd = SInt64(in.GetMarker()) + length;
  if (length < 0 || recordEnd > in.GetLength())
    throw CLoggingException("ReadNextPattern", "pattern record shorter than its contents");
  Need(in, 4 + 4 + 2 + 2 + 4, recordEnd);
  SInt32 version = 0;
  UInt32 imageMode = 0;
  SInt16 height = 0, width = 0;
  in >> version;
  if (version != 1) throw CLoggingException("ReadNextPattern", "pattern version [%d] not supported", int(version));
  in >> imageMode >> height >> width;
  const ModeRow mode = ModeOfPattern(imageMode);
  SInt32 nameLength = 0;
  in >> nameLength;
  // The extra byte is the id length that follows the name. A nameLength of -1 makes the sum -1,
  // which Need refuses.
  Need(in, SInt64(nameLength) * 2 + 1, recordEnd);
  std::wstring name;
  for (SInt32 i = 0; i < nameLength; ++i) {
    UInt16 unit = 0;
    in >> unit;
    // Zero units are dropped, so a terminator counted in nameLength doesn't end up in the name.
    if (unit) name.push_back(wchar_t(unit));
  }
  UInt8 idLength = 0;
  in >> idLength;
  Need(in, idLength + 4 + 4 + 16 + 4, recordEnd);
  std::string id(idLength, '\0');
  if (idLength) in.ReadData(id.data(), idLength);
  SInt32 arrayVersion = 0, arrayLength = 0, rect[4] = {0, 0, 0, 0}, channels = 0;
  in >> arrayVersion >> arrayLength >> rect[0] >> rect[1] >> rect[2] >> rect[3] >> channels;
  if (height < 0 || width < 0) throw CLoggingException("ReadNextPattern", "pattern record shorter than its contents");
  // Every pixel comes from the record's channel data: a raw row holds one
  // byte a pixel, a PackBits row at best 128 pixels in 2 bytes.  A pattern
  // larger than the rest of its record could fill is refused before its
  // tile is made.
  if (SInt64(width) * height > 64 * (recordEnd - SInt64(in.GetMarker())))
    throw CLoggingException("ReadNextPattern", "pattern record shorter than its contents");

  SPixelInfo s;
  s.dpi = 72;
  s.bounds = CRect(0, 0, height, width);
  s.mode = mode.mode;
  s.loPlane = 0;
  s.hiPlane = mode.planes - 1;
  s.colBytes = 1;
  // Rows are padded to a multiple of 16 bytes: a width of 100 gives 112. Rows must therefore be
  // addressed by rowBytes, not width.
  s.rowBytes = (SInt32(width) + 15) & ~15;
  s.planeBytes = s.rowBytes * height;
  s.whiteIsZero = false;
  auto tile = std::make_unique<CTile>(s, nullptr);
  // Cleared first because channels marked unwritten and rows that decode short leave their pixels
  // untouched; those then read as 0.
  std::memset(tile->buffer(), 0, size_t(s.planeBytes) * size_t(mode.planes));
  SInt32 plane = 0;
  std::vector<unsigned char> packed;
  std::vector<unsigned char> scratch(static_cast<size_t>(width));
  // A huge channel count can't run on: each pass consumes at least four bytes, so Need soon
  // refuses. A negative count reads no channels.
  for (SInt32 c = 0; c < channels; ++c) {
    Need(in, 4, recordEnd);
    SInt32 written = 0;
    in >> written;
    // An unwritten channel has no further fields and does not advance plane, so written channels
    // fill the planes in order without gaps.
    if (written == 0) continue;
    Need(in, 4 + 4 + 16 + 2 + 1, recordEnd);
    SInt32 channelLength = 0, depth = 0, r[4] = {0, 0, 0, 0};
    SInt16 depth2 = 0;
    UInt8 compression = 0;
    in >> channelLength >> depth >> r[0] >> r[1] >> r[2] >> r[3] >> depth2 >> compression;
    // Channels beyond the mode's planes are read into a scratch row and
    // dropped.
    const bool kept = plane < mode.planes;
    unsigned char* base = kept ? tile->buffer() + SInt64(plane) * s.planeBytes : nullptr;
    if (compression == 0) {
      Need(in, SInt64(width) * height, recordEnd);
      for (SInt32 y = 0; y < height; ++y)
        in.ReadData(kept ? base + SInt64(y) * s.rowBytes : scratch.data(), width);
    } else {
      Need(in, SInt64(height) * 2, recordEnd);
      // The packed lengths of all rows come first, ahead of any row data, so they are read in full
      // before decoding starts.
      std::vector<UInt16> counts(static_cast<size_t>(height));
      for (UInt16& n : counts) in >> n;
      for (SInt32 y = 0; y < height; ++y) {
        Need(in, counts[size_t(y)], recordEnd);
        packed.resize(counts[size_t(y)]);
        if (!packed.empty()) in.ReadData(packed.data(), SInt32(packed.size()));
        // A corrupt row keeps what was decoded. The next row still starts in the right place,
        // because the byte counts and not the decoder move the stream.
        readPatternLine(packed.data(), packed.data() + packed.size(),
                        kept ? base + SInt64(y) * s.rowBytes : scratch.data(), width);
      }
    }
    ++plane;
  }
  // Until this point the unique_ptr frees the tile if anything throws; release gives up that
  // ownership as the store is handed the pointer.
  store.StorePattern(name, id, tile.release());
  // A length of 10 answers 16: 14 bytes with the length field, rounded up. The stream itself is
  // not moved to that point; LoadPatterns does that.
  return SInt32((SInt64(length) + 4 + 3) & ~SInt64(3));
}

void LoadPatterns(LStream& in, SInt32 size, CPatternContainer& store) {
  const SInt32 start = in.GetMarker();
  SInt64 consumed = 0;
  // The answer is at least 4, so size shrinks on each pass and the loop ends.
  while (size > 4) {
    const SInt32 length = ReadNextPattern(in, store);
    consumed += length;
    size -= length;
    // Rounding can put the next start beyond the stream after an unpadded last record, so the walk
    // stops before seeking there.
    if (SInt64(start) + consumed > in.GetLength()) break;
    in.SetMarker(SInt32(start + consumed), LStream::kFromStart);
  }
}

}  // namespace ps

void PShopPattern::read(LStream& in) {
  const SInt64 start = in.GetMarker();
  SInt32 l = 0, v = 0, m = 0, f = 0, n = 0;
  in >> l >> v >> m >> f >> n;
  // Here the length counts from the record's start and includes its own field, unlike in
  // ReadNextPattern. The 20 bytes are the five values just read; the rest must hold two bytes per
  // name unit.
  if (l < 20 || n < 0 || SInt64(n) * 2 > SInt64(l) - 20 || start + l > in.GetLength())
    throw CLoggingException("read", "pattern record of %d bytes does not hold its header", int(l));
  std::wstring text;
  text.reserve(size_t(n));
  for (SInt32 i = 0; i < n; ++i) {
    UInt16 unit = 0;
    in >> unit;
    text.push_back(wchar_t(unit));
  }
  // Members are assigned only after the checks and the name have gone through, so a refused record
  // leaves the object as it was.
  length = l;
  version = v;
  mode = m;
  fourth = f;
  name = std::move(text);
  in.SetMarker(SInt32(start + l), LStream::kFromStart);
}
