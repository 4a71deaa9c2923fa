/*
 * Turns resource bytes into records and, for some of them, back again. Each read takes its fields
 * from the stream in the exact order in which the matching write puts them, so a field added or
 * moved in one has to change in the other. Bad counts and lengths throw CLoggingException, which
 * can leave a record partly filled. The nested readers rely on the stream's position: a record
 * begins where the previous one ended, and ReadAnnotations alone moves the marker itself.
 * IPTCCaption differs, as it parses a plain byte buffer and stops quietly at the first malformed
 * dataset.
 */
#include "photoshop/PSResourceRecords.h"

#include "foundation/CException.h"
#include "foundation/LStream.h"

namespace psrecords {

void ReadUnicodeString(LStream& in, std::wstring& text) {
  SInt32 count = 0;
  in >> count;
  // Must come before the conversions to size_t, where a negative count would become a huge one.
  if (count < 0) throw CLoggingException("read", "Unicode string of negative length %d", int(count));
  // The byte count is formed in 64 bits, as doubling a count above 1073741823 would overflow 32.
  in.CheckReadable(SInt64(count) * 2, "Unicode string");
  text.clear();
  text.reserve(size_t(count));
  for (SInt32 i = 0; i < count; ++i) {
    UInt16 unit = 0;
    in >> unit;
    // Units are not combined: a surrogate pair stays two elements, so the text's size equals the
    // stored count and can be written back as it is.
    text.push_back(wchar_t(unit));
  }
}

void WriteUnicodeString(LStream& out, const std::wstring& text) {
  out << SInt32(text.size());
  // One 16-bit unit per element, whatever the width of wchar_t, to agree with the count just
  // written.
  for (wchar_t c : text) out << UInt16(UInt32(c) & 0xFFFF);
}

}  // namespace psrecords

using psrecords::ReadUnicodeString;
using psrecords::WriteUnicodeString;

void Slice::read(LStream& in) {
  in >> id >> groupID >> origin;
  ReadUnicodeString(in, name);
  in >> type >> left >> top >> right >> bottom;
  ReadUnicodeString(in, url);
  ReadUnicodeString(in, target);
  ReadUnicodeString(in, message);
  ReadUnicodeString(in, altTag);
  in >> cellTextIsHTML;
  ReadUnicodeString(in, cellText);
  in >> horizontalAlignment >> verticalAlignment >> alpha >> red >> green >> blue;
}

void Slice::write(LStream& out) const {
  out << id << groupID << origin;
  WriteUnicodeString(out, name);
  out << type << left << top << right << bottom;
  WriteUnicodeString(out, url);
  WriteUnicodeString(out, target);
  WriteUnicodeString(out, message);
  WriteUnicodeString(out, altTag);
  out << cellTextIsHTML;
  WriteUnicodeString(out, cellText);
  out << horizontalAlignment << verticalAlignment << alpha << red << green << blue;
}

void GuideBlock::read(LStream& in) { in >> location >> direction; }
void GuideBlock::write(LStream& out) const { out << location << direction; }

void GuideInfoObj::read(LStream& in) {
  in >> version >> horizontalCycle >> verticalCycle >> guideCount;
  if (guideCount < 0) throw CLoggingException("read", "negative guide count %d", int(guideCount));
  // A guide takes 5 bytes, 4 of location and 1 of direction, so 3 guides need 15.
  in.CheckReadable(SInt64(guideCount) * 5, "guides");
  guides.clear();
  guides.reserve(size_t(guideCount));
  for (SInt32 i = 0; i < guideCount; ++i) {
    GuideBlock g;
    g.read(in);
    guides.push_back(g);
  }
}

void GuideInfoObj::write(LStream& out) const {
  // The count comes from guideCount, not from the vector: code that changes guides has to keep the
  // two equal, or a reader will lose its place.
  out << version << horizontalCycle << verticalCycle << guideCount;
  for (const GuideBlock& g : guides) g.write(out);
}

namespace {
// A length byte n and n bytes padded to an even count; the n bytes kept.
void ReadPaddedString(LStream& in, std::string& text) {
  UInt8 n = 0;
  in >> n;
  // Rounds up to even: 5 gives 6, while 4 and 0 stay. The length byte itself is not part of the
  // padded count.
  const SInt32 padded = (SInt32(n) + 1) & ~1;
  in.CheckReadable(padded, "annotation string");
  std::string bytes(size_t(padded), '\0');
  if (padded > 0) in.ReadData(bytes.data(), padded);
  // Takes n bytes only, dropping the pad byte but keeping any zero bytes within the text.
  text.assign(bytes.data(), n);
}
}  // namespace

void Annotation::read(LStream& in) {
  in >> recordLength >> type >> open >> flags >> optionalBlocks;
  for (SInt32& v : iconRect) in >> v;
  for (SInt32& v : popupRect) in >> v;
  colour.read(in);
  ReadPaddedString(in, author);
  ReadPaddedString(in, name);
  in >> value1 >> value2;
  SInt32 length = 0;
  in >> length;
  if (length < 0) throw CLoggingException("read", "annotation data of negative length %d", int(length));
  in.CheckReadable(length, "annotation data");
  data.assign(size_t(length), '\0');
  if (length > 0) in.ReadData(data.data(), length);
}

void ReadAnnotations(LStream& in) {
  SInt32 length = 0;
  SInt16 major = 0, minor = 0;
  SInt32 count = 0;
  in >> length >> major >> minor >> count;
  const SInt32 start = in.GetMarker();
  // Summed in 64 bits so that a large length cannot wrap and slip past the check below.
  const SInt64 end = SInt64(start) + length;
  if (length < 0 || end > in.GetLength()) throw CLoggingException("ReadAnnotations", "annotation block runs past its data");
  try {
    // Whichever runs out first, the count or the block, ends the loop; a count of zero or less
    // reads nothing.
    for (SInt32 i = 0; i < count && in.GetMarker() < end; ++i) Annotation a(in);
  } catch (...) {
    in.SetMarker(SInt32(end), LStream::kFromStart);
    throw;
  }
  in.SetMarker(SInt32(end), LStream::kFromStart);
}

void Action::read(LStream& in) {
  in >> index >> shiftKey >> commandKey >> colourIndex;
  ReadUnicodeString(in, name);
  in >> expanded >> eventCount;
}

void Action::write(LStream& out) const {
  out << index << shiftKey << commandKey << colourIndex;
  WriteUnicodeString(out, name);
  out << expanded << eventCount;
}

void ActionSet::read(LStream& in) {
  in >> version;
  if (version != 16) throw CLoggingException("read", "does not recognise this version of an action set");
  ReadUnicodeString(in, name);
  UInt32 count = 0;
  in >> expanded >> count;
  // The count is unsigned, so a negative one in the data appears as a huge value and fails this
  // same test.
  if (count > 2000) throw CLoggingException("read", "suspect amount of children [%d] in this action set", int(SInt32(count)));
  for (UInt32 i = 0; i < count; ++i) actions.emplace_back(in);
}

IPTCCaption::IPTCCaption(const unsigned char* data, SInt32 length) {
  SInt32 at = 0;
  while (data && at < length) {
    // A dataset has a 5-byte head: the marker 0x1C, record number, dataset number and a two-byte
    // size. Anything else, or a shorter rest, ends the parse with the datasets found so far kept.
    if (data[at] != 0x1C || length - at < 5) break;
    // Record 2, dataset 5 gives 2 x 256 + 5 = 517.
    const UInt16 key = UInt16((UInt32(data[at + 1]) << 8) | data[at + 2]);
    const SInt32 size = (SInt32(data[at + 3]) << 8) | data[at + 4];
    if (size > length - at - 5) break;
    // A key that occurs again replaces the earlier string.
    SetStringByKey(key, std::string(reinterpret_cast<const char*>(data + at + 5), size_t(size)));
    at += 5 + size;
  }
}

void IPTCCaption::GetStringByKey(UInt16 key, std::string& text) const {
  auto it = mStrings.find(key);
  if (it == mStrings.end()) {
    // Clears the caller's old text, so an absent key looks the same as an empty string.
    text.clear();
  } else {
    text = it->second;
  }
}

void IPTCCaption::SetStringByKey(UInt16 key, const std::string& text) { mStrings[key] = text; }

void MetaDataHeader::read(LStream& in) { in >> signature >> key >> copyOnDuplication >> dataLength; }
void MetaDataHeader::write(LStream& out) const { out << signature << key << copyOnDuplication << dataLength; }
