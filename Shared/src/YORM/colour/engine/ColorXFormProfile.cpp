/*
 * Parses an ICC profile into reference-counted tags and answers questions about it.
 * CreateColorXFormProfile runs Initialise, which takes the header fields, walks the tag directory
 * and stores the lookup tables, curves and XYZ values it recognises in mTags. The getters find
 * those objects by signature and check their type, and the matrix builders and intent tests work
 * on top of them. Tag readers jump about in the same stream as the directory loop, so each has to
 * leave the marker where it found it. Stored tags belong to the profile and go when it is
 * destroyed.
 */
#include "colour/engine/ColorXFormProfile.h"

#include <cinttypes>

#include <memory>

#include "foundation/LDataStream.h"
#include "foundation/LStream.h"

namespace {
// Indexed by rendering intent. The fourth, absolute colorimetric, shares the table of relative
// colorimetric because ICC profiles have no separate table for it.
constexpr icTagSignature kInputTags[4] = {EngineSig("A2B0"), EngineSig("A2B1"), EngineSig("A2B2"), EngineSig("A2B1")};
constexpr icTagSignature kOutputTags[4] = {EngineSig("B2A0"), EngineSig("B2A1"), EngineSig("B2A2"),
                                           EngineSig("B2A1")};
constexpr icTagSignature kPreviewTags[4] = {EngineSig("pre0"), EngineSig("pre1"), EngineSig("pre2"),
                                            EngineSig("pre1")};

// Takes the highest byte first, so 0x52474220 becomes "RGB ".
std::string FourChars(UInt32 v) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char((v >> (24 - 8 * i)) & 0xFF);
  return s;
}

enum class TagKind { kNone, kLUT, kCurve, kXYZ };

// Decides which tags Initialise reads and with which reader. A signature added here also needs a
// getter that expects the matching type.
TagKind KindOf(icTagSignature sig) {
  switch (sig) {
    case EngineSig("A2B0"): case EngineSig("A2B1"): case EngineSig("A2B2"):
    case EngineSig("B2A0"): case EngineSig("B2A1"): case EngineSig("B2A2"):
    case EngineSig("gamt"):
      return TagKind::kLUT;
    case EngineSig("rTRC"): case EngineSig("gTRC"): case EngineSig("bTRC"): case EngineSig("kTRC"):
      return TagKind::kCurve;
    case EngineSig("rXYZ"): case EngineSig("gXYZ"): case EngineSig("bXYZ"): case EngineSig("wtpt"):
    case EngineSig("bkpt"):
      return TagKind::kXYZ;
    default:
      return TagKind::kNone;
  }
}

// Whether the table at `offset` is an 8-bit one ('mft1').
bool IsLut8(LStream& stream, UInt32 offset) {
  // Initialise goes on reading the directory at the stream's marker, so the jump to the tag must
  // be undone on return.
  LStreamMarkSaver saver(&stream);
  stream.SetMarker(SInt32(offset), LStream::kFromStart);
  UInt32 type;
  stream >> type;
  return type == EngineSig("mft1");
}

// An intent outside 0 to 3 gives 0, which IsIntentSupported takes as having no tag.
icTagSignature Row(const icTagSignature (&row)[4], SInt32 intent) {
  return (intent >= 0 && intent < 4) ? row[intent] : 0;
}
}  // namespace

icTagSignature InputTagForIntent(SInt32 intent) { return Row(kInputTags, intent); }
icTagSignature OutputTagForIntent(SInt32 intent) { return Row(kOutputTags, intent); }
icTagSignature PreviewTagForIntent(SInt32 intent) { return Row(kPreviewTags, intent); }

// Translates the five-bit colour space code of a pixel format word. An unknown code gives
// 0xFFFFFFFF, which matches none of the signatures above.
icColorSpaceSignature GetICCColorSpaceFromPrivateNotation(SInt32 notation) {
  switch (notation) {
    case 3: return EngineSig("GRAY");
    case 4: return EngineSig("RGB ");
    case 5: return EngineSig("CMY ");
    case 6: return EngineSig("CMYK");
    case 7: return EngineSig("YCbr");
    case 8: return EngineSig("Luv ");
    case 9: return EngineSig("XYZ ");
    case 10: return EngineSig("Lab ");
    case 11: return EngineSig("LuvK");
    case 12: return EngineSig("HSV ");
    case 13: return EngineSig("HLS ");
    case 14: return EngineSig("Yxy ");
    default: return 0xFFFFFFFFu;
  }
}

// Always throws. A is the space the format asks for and B the profile's own; a null profile is
// reported as signature 0.
void ThrowProperColorSpaceError(const ColorXFormProfile* profile, UInt32 formatWord) {
  const UInt32 a = GetICCColorSpaceFromPrivateNotation(SInt32((formatWord >> 16) & 0x1F));
  const UInt32 b = profile ? profile->GetColorSpace() : 0;
  throw CMismatchedColorSpaceException("Colour space mismatch A:[" + FourChars(a) + "}, B:[" + FourChars(b) + "]");
}

// These defaults describe an RGB display profile with XYZ as connection space, and remain in force
// if Initialise finds no valid header.
ColorXFormProfile::ColorXFormProfile()
    : mConnectionSpace(EngineSig("XYZ ")),
      mColorSpace(EngineSig("RGB ")),
      mDeviceClass(EngineSig("mntr")),
      mIntent(icPerceptual) {}

ColorXFormProfile::~ColorXFormProfile() { ClearTags(); }

// Gives up the reference held for each tag, so pointers handed out by GetGamma and GetLUT must not
// be used afterwards unless the caller holds a reference.
void ColorXFormProfile::ClearTags() {
  for (auto& entry : mTags) entry.second->Release();
  mTags.clear();
}

// Takes over the caller's reference. If a signature occurs twice in a directory, the later tag
// wins and the earlier one is released.
void ColorXFormProfile::StoreTag(icTagSignature sig, IColorProfileTag* tag) {
  auto it = mTags.find(sig);
  if (it != mTags.end()) {
    it->second->Release();
    it->second = tag;
  } else {
    mTags.emplace(sig, tag);
  }
}

// ICC data is big-endian, so the byte order is set before any number is read through the stream.
// The header is fetched as raw bytes and decoded by offset.
void ColorXFormProfile::Initialise(LStream* stream) {
  stream->SetEndian(LStream::kBigEndian);
  stream->SetMarker(0, LStream::kFromStart);
  unsigned char header[128];
  stream->ReadData(header, 128);
  auto be32 = [&header](int o) {
    return (UInt32(header[o]) << 24) | (UInt32(header[o + 1]) << 16) | (UInt32(header[o + 2]) << 8) |
           UInt32(header[o + 3]);
  };
  // Without the 'acsp' signature the method returns quietly: no exception is thrown, no tag is
  // read and the header fields keep their values. A caller cannot tell this from success by the
  // return alone.
  if (be32(36) != EngineSig("acsp")) return;
  mDeviceClass = be32(12);
  mColorSpace = be32(16);
  mConnectionSpace = be32(20);
  mIntent = icRenderingIntent(SInt32(be32(64)));
  // The illuminant is stored as signed 16.16 fixed point: 0x0000F6D6 is 63190 / 65536, about
  // 0.9642. The cast to SInt32 comes first so that negative values keep their sign.
  mIlluminant.reset(new cmsCIEXYZ(float(double(SInt32(be32(68))) / 65536.0),
                                  float(double(SInt32(be32(72))) / 65536.0),
                                  float(double(SInt32(be32(76))) / 65536.0), 0));
  UInt32 count;
  *stream >> count;
  // Each entry takes 12 bytes: a count beyond the bytes there is refused
  // before the loop runs.
  stream->CheckReadable(SInt64(count) * 12, "ColorXFormProfile::Initialise");
  const SInt64 length = stream->GetLength();
  for (UInt32 n = 0; n < count; ++n) {
    UInt32 sig, offset, size;
    *stream >> sig >> offset >> size;
    const TagKind kind = KindOf(sig);
    // Skipped before the range check, so a bad offset in a tag the engine does not use does not
    // reject the profile.
    if (kind == TagKind::kNone) continue;
    // Every tag read lies inside the profile.
    if (SInt64(offset) + SInt64(size) > length || offset < 128)
      throw CLoggingException("Initialise", "tag [0x%X] at %u, %u bytes lies outside the profile of %" PRId64 " bytes",
                              unsigned(sig), unsigned(offset), unsigned(size), static_cast<int64_t>(length));
    switch (kind) {
      case TagKind::kLUT: {
        ColorXFormLUT* lut = ReadLookUpTable(SInt32(offset), *stream, SInt32(size));
        // An 8-bit table spans the 8-bit Lab encoding (255 for L 100) on
        // its Lab sides, where the engine's 16-bit Lab puts L 100 at
        // 0xFF00: such a side is stretched on the way in and shrunk on the
        // way out.
        if (IsLut8(*stream, offset)) {
          // True for tables that start from the connection space: the B2A tags, recognised by
          // their first two characters, and the gamut tag. The other tables start from the device
          // space.
          const bool fromPCS = (sig >> 16) == ((UInt32('B') << 8) | '2') || sig == EngineSig("gamt");
          const UInt32 lab = EngineSig("Lab ");
          // In an RGB profile with a Lab connection space, B2A0 gets only the input scaling and
          // A2B0 only the output scaling.
          lut->SetLabInput8((fromPCS ? mConnectionSpace : mColorSpace) == lab);
          // The gamut table answers whether a colour is in gamut, so its result is never treated
          // as Lab.
          lut->SetLabOutput8(sig != EngineSig("gamt") && (fromPCS ? mColorSpace : mConnectionSpace) == lab);
        }
        StoreTag(sig, lut);
        break;
      }
      case TagKind::kCurve:
        try {
          // Type, reserved word and entry count take four bytes each, 12 in all.
          if (size < 12) throw CException("curve tag shorter than 12 bytes", 0);
          LStreamMarkSaver saver(stream);
          stream->SetMarker(SInt32(offset) + 8, LStream::kFromStart);
          UInt32 entries;
          *stream >> entries;
          // Counts 0 and 1 have meanings of their own in ReadICCGamma, so only real tables are
          // measured here: 256 entries need 256 * 2 + 12 = 524 bytes.
          if (entries > 1 && SInt64(entries) * 2 + 12 > SInt64(size))
            throw CException("curve entries beyond the tag's bytes", 0);
          StoreTag(sig, ReadICCGamma(SInt32(offset), *stream));
        } catch (const CException& e) {
          // Thrown again with the signature added, so the message tells which curve failed.
          throw CLoggingException("Initialise", "Error \"%s\" reading tag [0x%X]", e.what(), unsigned(sig));
        }
        break;
      case TagKind::kXYZ:
        // Eight bytes of type and reserved word plus three four-byte numbers make 20.
        if (size < 20) throw CLoggingException("Initialise", "XYZ tag [0x%X] shorter than 20 bytes", unsigned(sig));
        StoreTag(sig, ReadICCXYZ(SInt32(offset), *stream));
        break;
      case TagKind::kNone:
        break;
    }
  }
}

// Returns a new object whose reference goes to the caller; Initialise passes it on to StoreTag.
cmsCIEXYZ* ColorXFormProfile::ReadICCXYZ(SInt32 offset, LStream& stream) {
  LStreamMarkSaver saver(&stream);
  stream.SetMarker(offset, LStream::kFromStart);
  UInt32 type, reserved;
  stream >> type >> reserved;
  if (type != EngineSig("XYZ ") && type != 0x07C3B10Cu)
    throw CLoggingException("ReadICCXYZ", "Bad tag signature 0x%X found.", unsigned(type));
  SInt32 x, y, z;
  stream >> x >> y >> z;
  // Signed 16.16 fixed point, so 0x00010000 becomes 1.0.
  return new cmsCIEXYZ(float(double(x) / 65536.0), float(double(y) / 65536.0), float(double(z) / 65536.0), type);
}

// The entry count selects the form: 0 is the identity, 1 a single gamma exponent, and more a
// sampled curve.
CMSGammaTable* ColorXFormProfile::ReadICCGamma(SInt32 offset, LStream& stream) {
  LStreamMarkSaver saver(&stream);
  stream.SetMarker(offset, LStream::kFromStart);
  UInt32 type, reserved;
  stream >> type >> reserved;
  if (type == EngineSig("data"))
    throw CLoggingException("ReadICCGamma", "cannot read gamma tables of type icSigDataType");
  if (type != EngineSig("curv"))
    throw CLoggingException("ReadICCGamma", "cannot read gamma tables of type 0x%X", unsigned(type));
  UInt32 n;
  stream >> n;
  // Two entries, 0 and 65535, are enough, since interpolating between them gives the identity.
  if (n == 0) {
    auto* table = new CMSGammaTable(2, type);
    table->SetValue(0, 0);
    table->SetValue(1, 65535);
    return table;
  }
  // The one entry is an exponent in 8.8 fixed point: 0x0233 is 563 / 256, about 2.2. It is
  // expanded to a table of 256 entries.
  if (n == 1) {
    UInt16 g;
    stream >> g;
    return new CMSGammaTable(256, Convert8Fixed8(g), type);
  }
  // Confirms that the samples are there before a table of that size is made.
  stream.CheckReadable(SInt64(n) * 2, "ReadICCGamma");
  if (n > 0x7FFFFFFFu) throw CLoggingException("ReadICCGamma", "curve of %u entries", unsigned(n));
  return new CMSGammaTable(SInt32(n), stream, type);
}

// A 'desc' tag states its text length, while a 'text' tag runs to its end, hence the size less the
// eight bytes of type and reserved word.
ProfileAsciiObj* ColorXFormProfile::ReadICCAscii(SInt32 offset, SInt32 size, LStream& stream) {
  LStreamMarkSaver saver(&stream);
  stream.SetMarker(offset, LStream::kFromStart);
  UInt32 type, reserved;
  stream >> type >> reserved;
  SInt64 n;
  if (type == EngineSig("desc")) {
    UInt32 len;
    stream >> len;
    n = len;
  } else if (type == EngineSig("text")) {
    n = SInt64(size) - 8;
  } else {
    throw CLoggingException("ReadICCAscii", "Bad tag signature %x found.", unsigned(type));
  }
  // A 'text' tag shorter than eight bytes gives a negative length and is read as empty text.
  if (n < 0) n = 0;
  stream.CheckReadable(n, "ReadICCAscii");
  std::string text(size_t(n), '\0');
  if (n > 0) stream.ReadData(text.data(), SInt32(n));
  return new ProfileAsciiObj(text.data(), SInt32(n), type);
}

ColorXFormLUT* ColorXFormProfile::ReadLookUpTable(SInt32 offset, LStream& stream, SInt32 size) const {
  LStreamMarkSaver saver(&stream);
  stream.SetMarker(offset, LStream::kFromStart);
  UInt32 type, reserved;
  stream >> type >> reserved;
  // A negative size means that the tag's extent is unknown, so the table may reach to the end of
  // the stream.
  const SInt64 end = size < 0 ? SInt64(stream.GetLength()) : SInt64(offset) + size;
  // Releases the half-read table if a reader throws. The deleter calls Release and not delete
  // because tags are reference-counted; on success lut.release() hands the reference to the
  // caller.
  std::unique_ptr<ColorXFormLUT, void (*)(ColorXFormLUT*)> lut(new ColorXFormLUT,
                                                               [](ColorXFormLUT* p) { p->Release(); });
  if (type == EngineSig("mft1"))
    lut->ReadLUT8(stream, end);
  else if (type == EngineSig("mft2"))
    lut->ReadLUT16(stream, end);
  else
    throw CLoggingException("ReadLookUpTable", "bad ColorXFormLUT tag");
  return lut.release();
}

void ColorXFormProfile::GetIluminant(cmsCIEXYZ& out) const {
  if (mIlluminant.get())
    out = *mIlluminant;
  else
    out = cmsCIEXYZ();
}

// A missing tag and one of another type look the same to the caller: both give a default value
// here, and zeros in GetBlackPoint.
void ColorXFormProfile::GetWhitePoint(cmsCIEXYZ& out) const {
  if (GetXYZ(EngineSig("wtpt"), out) != 0) out = cmsCIEXYZ();
}

void ColorXFormProfile::GetBlackPoint(cmsCIEXYZ& out) const {
  if (GetXYZ(EngineSig("bkpt"), out) != 0) out = cmsCIEXYZ(0, 0, 0, 0);
}

// Returns 0 on success and 2 if the tag is missing or holds another type; out is then left
// untouched.
SInt32 ColorXFormProfile::GetXYZ(icTagSignature sig, cmsCIEXYZ& out) const {
  auto it = mTags.find(sig);
  if (it == mTags.end()) return 2;
  auto* xyz = dynamic_cast<cmsCIEXYZ*>(it->second);
  if (!xyz) return 2;
  out = *xyz;
  return 0;
}

// The pointer is borrowed: the profile keeps its reference, and the object may go when the tag is
// replaced or cleared. Null means that the tag is missing or is not a curve.
CMSGammaTable* ColorXFormProfile::GetGamma(icTagSignature sig) const {
  auto it = mTags.find(sig);
  return it == mTags.end() ? nullptr : dynamic_cast<CMSGammaTable*>(it->second);
}

ColorXFormLUT* ColorXFormProfile::GetLUT(icTagSignature sig) const {
  auto it = mTags.find(sig);
  return it == mTags.end() ? nullptr : dynamic_cast<ColorXFormLUT*>(it->second);
}

void ColorXFormProfile::GetProductName(std::string& out) const {
  out.clear();
  // Tried in this order. The first signature present ends the search even if its object is not
  // text, and out then stays empty.
  for (icTagSignature sig : {EngineSig("dmnd"), EngineSig("dmdd")}) {
    auto it = mTags.find(sig);
    if (it == mTags.end()) continue;
    if (auto* text = dynamic_cast<ProfileAsciiObj*>(it->second)) text->GetString(out);
    return;
  }
}

// Every connection space other than Lab counts as XYZ, and every intent other than absolute
// colorimetric as relative.
TConnexionSpacePhase ColorXFormProfile::GetPhase() const {
  if (mConnectionSpace == EngineSig("Lab ")) return mIntent == icAbsoluteColorimetric ? kPhaseLabAbs : kPhaseLabRel;
  return mIntent == icAbsoluteColorimetric ? kPhaseXYZAbs : kPhaseXYZRel;
}

bool ColorXFormProfile::IsIntentSupported(icRenderingIntent intent, TUsedDirection direction) const {
  icTagSignature tag;
  switch (direction) {
    case kUsedAsInput: tag = InputTagForIntent(intent); break;
    case kUsedAsOutput: tag = OutputTagForIntent(intent); break;
    case kUsedAsPreview: tag = PreviewTagForIntent(intent); break;
    default: throw CLoggingException("IsIntentSupported", "Unexpected direction");
  }
  // For device links the tables are not consulted, so only the intent in the header counts. Other
  // profiles support an intent if they have its table or if the header names it.
  if (mDeviceClass != EngineSig("link") && tag != 0 && IsTag(tag)) return true;
  return intent == mIntent;
}

bool ColorXFormProfile::IsProperColorSpace(UInt32 formatWord) const {
  const SInt32 notation = SInt32((formatWord >> 16) & 0x1F);
  // Code 0 leaves the colour space open, so it fits any profile. Otherwise a word such as
  // 0x00060000 carries code 6 and needs a CMYK profile.
  if (notation == 0) return true;
  return GetICCColorSpaceFromPrivateNotation(notation) == mColorSpace;
}

// The colorants become the columns, so device white (1, 1, 1) maps to the sum of the three. The
// matrix is written only when all three tags are found; otherwise the status is 2.
SInt32 ColorXFormProfile::GetICCMatrixRGB2XYZ(CColorMatrix* out) const {
  cmsCIEXYZ r, g, b;
  if (GetXYZ(EngineSig("rXYZ"), r) != 0) return 2;
  if (GetXYZ(EngineSig("gXYZ"), g) != 0) return 2;
  if (GetXYZ(EngineSig("bXYZ"), b) != 0) return 2;
  *out = CColorMatrix(r.x, g.x, b.x, r.y, g.y, b.y, r.z, g.z, b.z);
  return 0;
}

SInt32 ColorXFormProfile::CreateGreyMatrix(SInt32 direction, ColourMatrixHandler** out) const {
  *out = nullptr;
  const CMSGammaTable* k = GetGamma(EngineSig("kTRC"));
  // No grey curve is not an error: the status is 0 while *out stays null, so callers must check
  // the pointer as well.
  if (k == nullptr) return 0;
  if (direction & ColourMatrixHandler::kOutput) {
    // Device grey from the connection space's Y: every channel takes Y and
    // maps it through the inverted grey curve.
    std::unique_ptr<CMSGammaTable, void (*)(CMSGammaTable*)> rev(k->ReverseGamma(4096),
                                                                [](CMSGammaTable* p) { p->Release(); });
    const CColorMatrix pickY(0, 1, 0, 0, 1, 0, 0, 1, 0);
    return CreateMatrixHandler(&pickY, rev.get(), rev.get(), rev.get(), UInt32(direction), out);
  }
  cmsCIEXYZ w;
  GetIluminant(w);
  // Turns an illuminant component into 16.16 fixed point, rounded: 0.9642 becomes 63190 and 1.0
  // becomes 65536.
  auto scale = [](float c) { return SInt32(c * 65536.0 + 0.5); };
  auto release = [](CMSGammaTable* p) { p->Release(); };
  // Makes one curve for each of X, Y and Z from the same grey curve, each with its illuminant
  // component as factor, so that greys keep the illuminant's proportions. The temporaries are
  // released on return.
  std::unique_ptr<CMSGammaTable, decltype(release)> cx(new CMSGammaTable(*k, scale(w.x)), release);
  std::unique_ptr<CMSGammaTable, decltype(release)> cy(new CMSGammaTable(*k, scale(w.y)), release);
  std::unique_ptr<CMSGammaTable, decltype(release)> cz(new CMSGammaTable(*k, scale(w.z)), release);
  return CreateGreyscaleMatrixHandler(cx.get(), cy.get(), cz.get(), UInt32(direction), out);
}

// A negative size is treated as an empty buffer. The const_cast is there because the stream takes
// a non-const pointer; nothing here writes to the bytes.
extern "C" ColorXFormProfile* CreateColorXFormProfile(const void* bytes, SInt32 size) {
  LDataStream stream(const_cast<void*>(bytes), size < 0 ? 0 : size, LStream::kBigEndian);
  auto* profile = new ColorXFormProfile;
  try {
    profile->Initialise(&stream);
  } catch (...) {
    // Frees the profile and the tags stored so far, then passes the exception on to the caller.
    delete profile;
    throw;
  }
  return profile;
}

// Counterpart of CreateColorXFormProfile, whose caller owns the result. A null pointer is
// accepted, since deleting null does nothing.
extern "C" void DestroyProfile(ColorXFormProfile* profile) { delete profile; }
