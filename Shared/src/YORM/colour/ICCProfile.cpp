/*
 * Turns the bytes of an ICC profile into element objects, and answers a few questions about a
 * profile without building them. Open leads to ReadHeader, which decodes the fixed header and
 * walks the tag table; ReadTag copies the bytes of a recognised tag into a stream of their own and
 * hands it to the matching element class, whose constructor parses it at once. The elements then
 * live in mElements, so GetProfileElement finds nothing until Open has run. Parsing depends on the
 * stream position: a reader must leave the marker where the next field begins. The static
 * functions of CIICProfileStream scan the caller's buffer through FindTag instead.
 */
#include "colour/ICCProfile.h"

#include <algorithm>
#include <cstring>

#include "foundation/CException.h"
#include "foundation/CFileSpec.h"
#include "foundation/LDataStream.h"
#include "foundation/LFileStream.h"
#include "foundation/LStream.h"
#include "foundation/Utilities.h"

namespace {

// Reads a signed number with 16 fraction bits: the stored 0x00018000 is 98304, and 98304 / 65536
// gives 1.5. A double holds every such value exactly.
double ReadFixed(LStream& in) {
  SInt32 v = 0;
  in >> v;
  return v / 65536.0;
}

// The cast drops the remainder towards zero, so 0.9642 becomes 63189 (from 63189.8). A value that
// came from ReadFixed goes back to the same 32 bits.
void WriteFixed(LStream& out, double v) { out << SInt32(v * 65536.0); }

// Skips the type signature and the reserved word of a tag.
UInt32 ReadTypeHeader(LStream& in) {
  UInt32 type = 0, reserved = 0;
  in >> type >> reserved;
  return type;
}

// A text of `count` bytes, up to the first zero byte; the count is checked
// against the bytes that remain before anything is allocated.
std::string ReadText(LStream& in, SInt32 count) {
  if (count <= 0) return std::string();
  in.CheckReadable(count, "ICC text");
  std::string text(size_t(count), '\0');
  in.ReadData(text.data(), count);
  // The stream has moved past all `count` bytes even when the text is shorter: six bytes holding
  // "Acme" and two zeros give four characters. Bytes without a zero are fine too, because c_str()
  // supplies the terminator that strlen needs.
  text.resize(std::strlen(text.c_str()));
  return text;
}

// The text of a text-description record ('desc' type) or, for other types,
// the bytes that follow the type header as one text.
std::string ReadDescriptionRecord(LStream& in) {
  const UInt32 type = ReadTypeHeader(in);
  if (type == 'desc') {
    SInt32 count = 0;
    in >> count;
    std::string text = ReadText(in, count);
    // Skip the Unicode and ScriptCode parts so that the next record follows.
    UInt32 language = 0;
    SInt32 unicodeCount = 0;
    in >> language >> unicodeCount;
    if (unicodeCount > 0) {
      // The product is formed in 64 bits so that a huge count cannot wrap and pass the check. Once
      // it has passed, the 32-bit product in the next statement fits.
      in.CheckReadable(SInt64(unicodeCount) * 2, "ICC description");
      in.SetMarker(unicodeCount * 2, LStream::kFromMarker);
    }
    UInt16 scriptCode = 0;
    UInt8 scriptCount = 0;
    in >> scriptCode >> scriptCount;
    // The ScriptCode text fills a fixed field of 67 bytes whatever scriptCount says, so the whole
    // field is skipped.
    in.CheckReadable(67, "ICC description");
    in.SetMarker(67, LStream::kFromMarker);
    return text;
  }
  if (type == 'mluc') {
    // Records of (language, country, length, offset from the tag's start);
    // the record ends after the furthest string.  The first string, narrowed
    // to ASCII, is the text.
    const SInt32 start = in.GetMarker() - 8;
    UInt32 records = 0, recordSize = 0;
    in >> records >> recordSize;
    if (recordSize != 12) throw CException("mluc record size", -1);
    in.CheckReadable(SInt64(records) * 12, "ICC description");
    // The strings cannot end before the record table does: 8 bytes of type header, 4 of record
    // count and 4 of record size make 16, then 12 for each record. One record with length 10 and
    // offset 28 moves `end` from 28 to 38.
    UInt64 end = 16 + UInt64(records) * 12;
    UInt32 firstLength = 0, firstOffset = 0;
    for (UInt32 i = 0; i < records; ++i) {
      UInt16 lang = 0, country = 0;
      UInt32 length = 0, offset = 0;
      in >> lang >> country >> length >> offset;
      if (i == 0) firstLength = length, firstOffset = offset;
      end = std::max<UInt64>(end, UInt64(offset) + length);
    }
    // This check covers every string, the first included, so the reads below stay inside the
    // stream. Offsets count from `start`, the position of the type signature, not from the start
    // of the stream.
    if (UInt64(start) + end > UInt64(in.GetLength())) throw CException("mluc strings outside the tag", -1);
    std::string text;
    if (records > 0) {
      in.SetMarker(SInt32(start + SInt64(firstOffset)), LStream::kFromStart);
      // The length is in bytes and a character takes two. Testing i + 1 drops an odd last byte and
      // copes with length 0: length 10 gives five characters, length 5 gives two.
      for (UInt32 i = 0; i + 1 < firstLength; i += 2) {
        UInt16 c = 0;
        in >> c;
        text.push_back(c < 128 ? char(c) : '?');
      }
    }
    // The strings may lie in any order, so the marker goes to the furthest end seen, not to the
    // end of the first string. SICCDescription::read relies on this to find its second record.
    in.SetMarker(SInt32(start + SInt64(end)), LStream::kFromStart);
    return text;
  }
  // Any other type gives an empty text, and only its 8 header bytes have been consumed.
  return std::string();
}

}  // namespace

void XYZNumber::read(LStream& in) {
  X = ReadFixed(in);
  Y = ReadFixed(in);
  Z = ReadFixed(in);
}

void XYZNumber::write(LStream& out) const {
  WriteFixed(out, X);
  WriteFixed(out, Y);
  WriteFixed(out, Z);
}

// Parsing happens in the constructor. A virtual call made there binds to this class's own read,
// and an exception from the stream means that no element comes into being. The other element
// classes that read in their constructors work the same way.
XYZElement::XYZElement(icTagSignature tag, LStream& in) : ICCProfileElement(tag) { read(in); }
void XYZElement::read(LStream& in) {
  ReadTypeHeader(in);
  mValue.read(in);
}
void XYZElement::write(LStream& out) const { mValue.write(out); }

ViewingConditions::ViewingConditions(icTagSignature tag, LStream& in) : ICCProfileElement(tag) { read(in); }
void ViewingConditions::read(LStream& in) {
  ReadTypeHeader(in);
  mIlluminant.read(in);
  mSurround.read(in);
  in >> mIlluminantType;
}
void ViewingConditions::write(LStream& out) const {
  mIlluminant.write(out);
  mSurround.write(out);
  out << mIlluminantType;
}

ProfileDescription::ProfileDescription(icTagSignature tag, LStream& in) : ICCProfileElement(tag) { read(in); }
void ProfileDescription::read(LStream& in) {
  ReadTypeHeader(in);
  SInt32 count = 0;
  in >> count;
  mText = ReadText(in, count);
}
void ProfileDescription::write(LStream& out) const {
  out << UInt32('desc') << UInt32(0) << SInt32(mText.size());
  out.WriteData(mText.data(), SInt32(mText.size()));
}

// The value after the type header is kept as a plain 32-bit number; no check is made that it is a
// known signature.
ICMSignature::ICMSignature(icTagSignature tag, LStream& in) : ICCProfileElement(tag) { read(in); }
void ICMSignature::read(LStream& in) {
  ReadTypeHeader(in);
  in >> mSignature;
}
void ICMSignature::write(LStream& out) const { out << mSignature; }

ICMCurve::ICMCurve(icTagSignature tag, LStream& in) : ICCProfileElement(tag) { read(in); }
void ICMCurve::read(LStream& in) {
  const UInt32 type = ReadTypeHeader(in);
  // A tag of another type is logged rather than refused. mEntries then stays empty in a new
  // object, just as it does for a curve with a count of zero, so a caller cannot tell the two
  // apart from the entries.
  if (type != 'curv') {
    LOGPROC("read signature check failed. Signature found is \"%c%c%c%c\"", char(type >> 24), char(type >> 16),
            char(type >> 8), char(type));
    return;
  }
  UInt32 count = 0;
  in >> count;
  // The count is unsigned and widened before doubling, so 0x80000000 is checked as 4 GB instead of
  // wrapping to 0. The check must come before the allocation below.
  in.CheckReadable(SInt64(count) * 2, "ICMCurve::read");
  mEntries.assign(count, 0);
  for (UInt16& e : mEntries) in >> e;
}
void ICMCurve::write(LStream& out) const {
  for (UInt16 e : mEntries) out << e;
}

CRDElement::CRDElement(icTagSignature tag, LStream& in) : ICCProfileElement(tag) { read(in); }
void CRDElement::read(LStream& in) {
  ReadTypeHeader(in);
  // The order of this array is the order of the texts in the tag, and write must use the same one.
  std::string* texts[5] = {&mProductName, &mCRDNames[0], &mCRDNames[1], &mCRDNames[2], &mCRDNames[3]};
  for (std::string* t : texts) {
    SInt32 count = 0;
    in >> count;
    *t = ReadText(in, count);
  }
}
void CRDElement::write(LStream& out) const {
  const std::string* texts[5] = {&mProductName, &mCRDNames[0], &mCRDNames[1], &mCRDNames[2], &mCRDNames[3]};
  for (const std::string* t : texts) {
    // The count includes the terminating zero, which c_str() guarantees is there to write. An
    // empty text therefore goes out as count 1 and one zero byte, and ReadText strips the zero
    // again.
    out << SInt32(t->size() + 1);
    out.WriteData(t->c_str(), SInt32(t->size() + 1));
  }
}

// Takes nothing from the stream: the tables and the text stay empty, and the element only shows
// that the tag is present.
UnderColourRemovalBlackGeneration::UnderColourRemovalBlackGeneration(icTagSignature tag, LStream&)
    : ICCProfileElement(tag) {}

// The frequency comes before the angle in the data, the reverse of the order in which the fields
// are declared. One record takes 12 bytes, the figure that icmScreening::read uses for its size
// check.
void screenData::read(LStream& in) {
  mFrequency = ReadFixed(in);
  mAngle = ReadFixed(in);
  in >> mSpotShape;
}
void screenData::write(LStream& out) const {
  WriteFixed(out, mFrequency);
  WriteFixed(out, mAngle);
  out << mSpotShape;
}

icmScreening::icmScreening(icTagSignature tag, LStream& in) : ICCProfileElement(tag) { read(in); }
void icmScreening::read(LStream& in) {
  ReadTypeHeader(in);
  SInt32 count = 0;
  in >> mFlags >> count;
  // Clearing first means that a second read with a count of zero or less leaves no channels from
  // the earlier one.
  mChannels.clear();
  if (count <= 0) return;
  in.CheckReadable(SInt64(count) * 12, "icmScreening::read");
  mChannels.resize(size_t(count));
  for (screenData& s : mChannels) s.read(in);
}
void icmScreening::write(LStream& out) const {
  out << mFlags << SInt32(mChannels.size());
  for (const screenData& s : mChannels) s.write(out);
}

// Five 32-bit numbers, then two description records of variable length. The second record is found
// only because ReadDescriptionRecord leaves the marker at the end of the first.
void SICCDescription::read(LStream& in) {
  in >> mManufacturer >> mModel >> mAttributes[0] >> mAttributes[1] >> mTechnology;
  mManufacturerText = ReadDescriptionRecord(in);
  mModelText = ReadDescriptionRecord(in);
}
void SICCDescription::write(LStream& out) const {
  out << mManufacturer << mModel << mAttributes[0] << mAttributes[1] << mTechnology;
  out << mManufacturerText << mModelText;
}

profileSequencesDescriptor::profileSequencesDescriptor(icTagSignature tag, LStream& in) : ICCProfileElement(tag) {
  read(in);
}
void profileSequencesDescriptor::read(LStream& in) {
  ReadTypeHeader(in);
  SInt32 count = 0;
  in >> count;
  mEntries.clear();
  if (count <= 0) return;
  // Each entry is at least its five numbers: refuse counts the tag cannot hold.
  in.CheckReadable(SInt64(count) * 20, "profileSequencesDescriptor::read");
  mEntries.resize(size_t(count));
  for (SICCDescription& d : mEntries) d.read(in);
}
void profileSequencesDescriptor::write(LStream& out) const {
  out << SInt32(mEntries.size());
  for (const SICCDescription& d : mEntries) d.write(out);
}

ICCLUT::ICCLUT(icTagSignature tag, LStream& in) : ICCProfileElement(tag) { read(in); }
// Fills the fixed part of the tag, and for 'mft2' the 16-bit tables as well. It needs a stream
// that begins at the tag itself, as ReadTag provides, because it seeks to an absolute position.
void ICCLUT::read(LStream& in) {
  const UInt32 type = ReadTypeHeader(in);
  UInt8 pad[4];
  // Three single-byte counts and a padding byte, read only to reach the matrix.
  in.ReadData(pad, 4);
  for (SInt32& m : mMatrix) in >> m;
  if (type == 'mft1') {
    // An 'mft1' tag stores no entry counts, since its tables have 256 entries by definition. The
    // raw table vectors stay empty for this type.
    mInputEntries = mOutputEntries = 256;
    return;
  }
  // 8 bytes of type header, 4 of counts and padding and 36 of matrix put the entry counts at byte
  // 48.
  in.SetMarker(48, LStream::kFromStart);
  in >> mInputEntries >> mOutputEntries;
  if (type != 'mft2') return;
  // The counts are signed 16-bit numbers, so a stored 0xFFFF arrives as -1. Taking it as no
  // entries keeps it from becoming an enormous size_t below.
  const SInt32 inCount = mInputEntries > 0 ? mInputEntries : 0;
  const SInt32 outCount = mOutputEntries > 0 ? mOutputEntries : 0;
  in.CheckReadable(SInt64(inCount + outCount) * 2, "ICCLUT::read");
  mInputTable.assign(size_t(inCount), 0);
  mOutputTable.assign(size_t(outCount), 0);
  for (UInt16& e : mInputTable) in >> e;
  for (UInt16& e : mOutputTable) in >> e;
}

ICCProfile::~ICCProfile() = default;

// The map keeps ownership. The pointer is good until the profile is destroyed or ReadTag stores
// another element under the same tag.
ICCProfileElement* ICCProfile::GetProfileElement(icTagSignature tag) const {
  auto it = mElements.find(tag);
  return it == mElements.end() ? nullptr : it->second.get();
}

bool ICCProfile::GetProfileDescription(std::string& text) const {
  // dynamic_cast passes a null pointer through, so a missing tag and an element of another class
  // both end in the false branch.
  const auto* desc = dynamic_cast<const ProfileDescription*>(GetProfileElement('desc'));
  if (!desc) {
    text.clear();
    return false;
  }
  text = desc->mText;
  return true;
}

ICCLutObj::ICCLutObj(ICCProfileElement*, icColorSpaceSignature, icColorSpaceSignature, const XYZElement*,
                     const XYZElement*, icRenderingIntent, icmLookupFunc) {}

ICCLutObj* ICCProfile::GetInputLookUpObject(icRenderingIntent, const XYZElement*, const XYZElement*, icmLookupFunc,
                                            icmLookupOrder) const {
  return nullptr;
}
ICCLutObj* ICCProfile::GetOutputLookUpObject(icRenderingIntent, const XYZElement*, const XYZElement*,
                                             icmLookupFunc) const {
  return nullptr;
}
ICCLutObj* ICCProfile::GetSigLinkLookUpObject(icRenderingIntent, const XYZElement*, const XYZElement*,
                                              icmLookupFunc) const {
  return nullptr;
}
ICCLutObj* ICCProfile::GetSigAbstractLookUpObject(icRenderingIntent, const XYZElement*, const XYZElement*,
                                                  icmLookupFunc) const {
  return nullptr;
}
ICCLutObj* ICCProfile::GetSigColorSpaceLookUpObject(icRenderingIntent, const XYZElement*, const XYZElement*,
                                                    icmLookupFunc) const {
  return nullptr;
}
ICCLutObj* ICCProfile::GetSigNamedColorLookUpObject(icRenderingIntent, const XYZElement*, const XYZElement*,
                                                    icmLookupFunc) const {
  return nullptr;
}

// Callers must be ready for two outcomes: null for the classes listed, an exception for any other
// value.
ICCLutObj* ICCProfile::GetLookUpObject(icRenderingIntent, icmLookupFunc, icmLookupOrder) const {
  switch (mProfileClass) {
    case 'scnr':
    case 'mntr':
    case 'prtr':
    case 'link':
    case 'spac':
    case 'abst':
    case 'nmcl': return nullptr;
    default: throw CLoggingException("GetLookUpObject", "Unknown profile class");
  }
}

// Only sets up the source. The header stays zero and no element exists until Open is called.
CIICProfileStream::CIICProfileStream(void* bytes, SInt32 length)
    : mSrcStream(std::make_unique<LDataStream>(bytes, length, LStream::kBigEndian)) {}

CIICProfileStream::CIICProfileStream(const CFileSpec& spec) {
  auto file = std::make_unique<LFileStream>(spec, LStream::kBigEndian);
  file->Open(0);
  mSrcStream = std::move(file);
}

CIICProfileStream::~CIICProfileStream() {
  // The elements go with the base; the stream (and its file) first.
  mSrcStream.reset();
}

void CIICProfileStream::Open() { ReadHeader(); }

void CIICProfileStream::ReadHeader() {
  if (!mSrcStream) throw CException("CIICProfileStream::ReadHeader mSrcStream not instantiated", -1);
  LStream& in = *mSrcStream;
  // Rewinding lets Open start from the beginning wherever the marker was left.
  in.SetMarker(0, LStream::kFromStart);
  unsigned char raw[128];
  in.ReadData(raw, 128);
  // The header is decoded from its own copy, so the source stays at byte 128, where the tag count
  // follows. The fields end at byte 84, and the other 44 bytes are not decoded.
  LDataStream h(raw, 128, LStream::kBigEndian);
  UInt32 signature = 0;
  h >> mHeader.size >> mHeader.cmmType >> mHeader.version >> mHeader.profileClass >> mHeader.colorSpace >>
      mHeader.pcs;
  for (UInt16& d : mHeader.date) h >> d;
  // The profile file signature goes to a local just to keep the following fields in step.
  h >> signature >> mHeader.platform >> mHeader.flags >> mHeader.manufacturer >> mHeader.model >>
      mHeader.attributes[0] >> mHeader.attributes[1] >> mHeader.renderingIntent;
  for (SInt32& v : mHeader.illuminant) h >> v;
  h >> mHeader.creator;
  SInt32 count = 0;
  in >> count;
  // Ends at the stated count or at the end of the stream, whichever comes first; a zero or
  // negative count reads no tags.
  while (count > 0 && !in.AtEnd()) {
    UInt32 tag = 0, offset = 0, size = 0;
    in >> tag >> offset >> size;
    ReadTag(tag, offset, size);
    --count;
  }
}

// Reads one tag and leaves the marker where it found it, which ReadHeader needs to go on to the
// next table entry. The bounds are checked for unknown tags too, with a 64-bit sum so that a large
// offset plus a size cannot wrap.
void CIICProfileStream::ReadTag(icTagSignature tag, UInt32 offset, UInt32 size) {
  LStream& in = *mSrcStream;
  // The tag must lie within the profile before anything is allocated.
  if (UInt64(offset) + UInt64(size) > UInt64(UInt32(in.GetLength())))
    throw CException("CIICProfileStream::ReadTag tag lies outside the profile", -1);
  // Drops unknown tags before any bytes are copied. Keep this list in step with the switch below:
  // a tag added only here would fall to the default there and be parsed as an ICCLUT.
  switch (tag) {
    case 'wtpt': case 'bkpt': case 'lumi': case 'rXYZ': case 'gXYZ': case 'bXYZ':
    case 'rTRC': case 'gTRC': case 'bTRC': case 'kTRC': case 'desc':
    case 'A2B0': case 'A2B1': case 'A2B2': case 'B2A0': case 'B2A1': case 'B2A2':
    case 'pre0': case 'pre1': case 'pre2': case 'gamt': case 'crdi': case 'pseq':
    case 'scrn': case 'tech': case 'bfd ': case 'view': break;
    default: return;
  }
  const SInt32 marker = in.GetMarker();
  std::vector<unsigned char> bytes(size);
  in.SetMarker(SInt32(offset), LStream::kFromStart);
  if (size > 0) in.ReadData(bytes.data(), SInt32(size));
  in.SetMarker(marker, LStream::kFromStart);
  // A stream over just this tag's bytes makes positions count from the tag's start and keeps a
  // parser from running into a neighbouring tag. The buffer is local, so an element must not hold
  // on to the stream.
  LDataStream s(bytes.data(), SInt32(size), LStream::kBigEndian);
  std::unique_ptr<ICCProfileElement> e;
  switch (tag) {
    case 'wtpt': case 'bkpt': case 'lumi': case 'rXYZ': case 'gXYZ': case 'bXYZ':
      e = std::make_unique<XYZElement>(tag, s);
      break;
    case 'rTRC': case 'gTRC': case 'bTRC': case 'kTRC': e = std::make_unique<ICMCurve>(tag, s); break;
    case 'desc': e = std::make_unique<ProfileDescription>(tag, s); break;
    case 'crdi': e = std::make_unique<CRDElement>(tag, s); break;
    case 'pseq': e = std::make_unique<profileSequencesDescriptor>(tag, s); break;
    case 'scrn': e = std::make_unique<icmScreening>(tag, s); break;
    case 'tech': e = std::make_unique<ICMSignature>(tag, s); break;
    case 'bfd ': e = std::make_unique<UnderColourRemovalBlackGeneration>(tag, s); break;
    case 'view': e = std::make_unique<ViewingConditions>(tag, s); break;
    default: e = std::make_unique<ICCLUT>(tag, s); break;
  }
  // When a tag appears twice in the table, the later element replaces and frees the earlier one.
  mElements[tag] = std::move(e);
}

namespace {
// Walks the tag table of a profile in memory; answers the entry's offset
// and size for `tag`.
bool FindTag(const void* bytes, SInt32 length, icTagSignature tag, UInt32* offset, UInt32* size) {
  // 128 bytes of header and 4 of tag count are the least that can be searched.
  if (!bytes || length < 132) return false;
  // The cast only satisfies the stream's constructor; this function does nothing but read.
  LDataStream in(const_cast<void*>(bytes), length, LStream::kBigEndian);
  in.SetMarker(128, LStream::kFromStart);
  SInt32 count = 0;
  in >> count;
  // Asks for a whole 12-byte entry, so a table cut short ends the search instead of causing a read
  // past the end.
  while (count > 0 && in.GetLength() - in.GetMarker() >= 12) {
    UInt32 sig = 0, off = 0, sz = 0;
    in >> sig >> off >> sz;
    // The first match wins. Offset and size are handed out as stored, so a caller that follows
    // them must check them against the buffer.
    if (sig == tag) {
      if (offset) *offset = off;
      if (size) *size = sz;
      return true;
    }
    --count;
  }
  return false;
}
}  // namespace

bool CIICProfileStream::DoesProfileHaveThisTag(const void* bytes, SInt32 length, icTagSignature tag) {
  return FindTag(bytes, length, tag, nullptr, nullptr);
}

bool CIICProfileStream::HasBToA0Tag(const void* bytes, SInt32 length) {
  return DoesProfileHaveThisTag(bytes, length, 'B2A0');
}

void CIICProfileStream::GetProfileDescriptionFromBuffer(const void* bytes, SInt32 length, std::string& text) {
  text.clear();
  UInt32 offset = 0, size = 0;
  if (!FindTag(bytes, length, 'desc', &offset, &size)) return;
  // 8 bytes of type header and 4 of text length come before the text. With length 200 and offset
  // 188, start is 200: the length bytes 196 to 199 can still be read, and the text is empty.
  const UInt64 start = UInt64(offset) + 12;
  if (start > UInt64(length)) return;
  const unsigned char* b = static_cast<const unsigned char*>(bytes);
  // Put together byte by byte because the tag may lie at any address and the host's byte order may
  // differ.
  const UInt32 count = (UInt32(b[offset + 8]) << 24) | (UInt32(b[offset + 9]) << 16) |
                       (UInt32(b[offset + 10]) << 8) | UInt32(b[offset + 11]);
  // Stops at the stated count, the end of the buffer or the first zero byte, whichever comes
  // first, so an overlong count does no harm.
  for (UInt64 i = 0; i < count && start + i < UInt64(length) && b[start + i] != 0; ++i)
    text.push_back(char(b[start + i]));
}
