/*
 * Reads, writes and exports the binary records of layer effects, and creates effects by signature.
 * CLayerEffect supplies the shared state and the framing of a record, and each kind adds its
 * fields in a fixed order. In the kinds' read(), the stream must already stand after the
 * signature: the body is copied into a buffer, parsed into locals and stored in the members only
 * at the end. write() produces the matching record with its signature and size, while
 * ExportToPhotoShop produces a fixed-size record whose layout depends on the export version. The
 * blend-key table at the end translates between stored keys and TBlendMode in both directions.
 */
#include "effects/LayerEffects.h"

#include <cinttypes>
#include <cmath>
#include <vector>

#include "foundation/CException.h"
#include "foundation/LDataStream.h"
#include "foundation/LStream.h"
#include "foundation/Utilities.h"

namespace effectutil {

// Converting a double outside the integer's range is undefined in C++, so the limits are tested
// before the cast. 3e9 gives 2147483647, and -7.9 gives -7.
SInt32 TruncToSInt32(double value) {
  // Must come first: a NaN fails both comparisons below and would reach the cast.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  // Spelled as a subtraction because 2147483648 does not fit a 32-bit int before the minus sign is
  // applied.
  if (value <= -2147483648.0) return SInt32(-2147483647 - 1);
  return SInt32(value);
}

// floor rather than truncation, so that a negative whole value (a distance
// read from a file) is written back unchanged; for other values it is the
// same as truncating value + 0.5.
SInt32 RoundHalfUpToSInt32(double value) { return TruncToSInt32(std::floor(value + 0.5)); }

}  // namespace effectutil

using effectutil::RoundHalfUpToSInt32;
using effectutil::TruncToSInt32;

namespace {

// Keys are exactly four characters, so shorter ones are filled out with a space, which is part of
// the key.
constexpr UInt32 kMultiplyKey = FourCharCode32("mul ");
constexpr UInt32 kNormalKey = FourCharCode32("norm");
constexpr UInt32 kScreenKey = FourCharCode32("scrn");

// Record version and size of an 'lrFX' record.
SInt32 ExportRecordVersion(TPhotoShopExportVersion version) { return version == 0 ? 0 : 2; }

// A shadow or bevel angle as the 'lrFX' records and the bevel's own record
// carry it: the remainder by 360, with 181 to 359 made negative.
SInt16 ReducedAngle(SInt32 angle) {
  // The remainder keeps the sign of the angle, so -30 stays -30. 270 becomes -90, 540 becomes 180,
  // and 180 itself is left positive. The result lies between -359 and 180 and fits 16 bits.
  SInt32 r = angle % 360;
  if (r >= 181) r -= 360;
  return SInt16(r);
}

}  // namespace

// ---------------------------------------------------------------------------

effectColourSpace::~effectColourSpace() = default;

// The colour comes before the signature and key here. Bevel and colour-fill records put the keys
// first, so they read the parts one by one instead of calling this.
void effectColourSpace::read(LStream& in) {
  mColour.read(in);
  in >> mSignature >> mKey;
}

// Must keep the order of read(), since nothing in the bytes marks where one part ends.
void effectColourSpace::write(LStream& out) const {
  mColour.write(out);
  out << mSignature << mKey;
}

// ---------------------------------------------------------------------------

CLayerEffect::CLayerEffect(UInt32 signature)
    : mRecordSize(28),
      mVersion(1),
      mSignature(signature),
      mEnabled(false),
      mOpacity(192),
      mUseGlobalAngle(true),
      mAntiAliased(false),
      mBlur(5.0) {}

// Written by hand because the contour is held by a unique pointer and has to be cloned. A field
// added to the class must be added to this list too; otherwise a copy silently gets that field's
// default.
CLayerEffect::CLayerEffect(const CLayerEffect& other)
    : TUnknown<IEffect>(other),
      LStreamable(other),
      mRecordSize(other.mRecordSize),
      mVersion(other.mVersion),
      mSignature(other.mSignature),
      mBlend(other.mBlend),
      mContour(other.mContour ? std::make_unique<PSContour>(*other.mContour) : nullptr),
      mEnabled(other.mEnabled),
      mOpacity(other.mOpacity),
      mUseGlobalAngle(other.mUseGlobalAngle),
      mSecondColor(other.mSecondColor),
      mAntiAliased(other.mAntiAliased),
      mBlur(other.mBlur) {}

CLayerEffect::~CLayerEffect() = default;

// The bare header in the order version, size, signature. The kinds below replace it with records
// that start with signature and size, so the two layouts cannot be exchanged.
void CLayerEffect::read(LStream& in) { in >> mVersion >> mRecordSize >> mSignature; }

void CLayerEffect::write(LStream& out) const { out << mVersion << mRecordSize << mSignature; }

// Throws before storing, so a refused value leaves the old blur in place. The kinds' read()
// methods rely on this and call it ahead of their other assignments.
void CLayerEffect::SetBlur(double blur) {
  // A value that is not a number is refused with the others: it could be
  // neither compared nor written.
  if (!(blur <= 250.0)) {
    // The message prints a whole number; truncation also makes this printable for NaN, shown as 0,
    // and for huge values.
    throw CLoggingException("SetBlur", "blur (%" PRId32 ") out of range", TruncToSInt32(blur));
  }
  mBlur = blur;
}

// Both colours are set together, so a version 2 record, which carries the second one as well, does
// not keep a stale colour beside the new one.
void CLayerEffect::SetBlendColor(const Ink& ink) {
  mBlend.mColour = ink;
  mSecondColor = ink;
}

void CLayerEffect::SetContour(const PSContour* contour) {
  mContour.reset();
  // The effect owns its copy and the caller keeps the argument; null leaves the effect without a
  // contour.
  if (contour) mContour = std::make_unique<PSContour>(*contour);
}

// The result tells whether the value changed, not whether the call succeeded: setting true twice
// returns true, then false if the flag was off at first.
bool CLayerEffect::SetAntiAliased(bool on) {
  const bool changed = mAntiAliased != on;
  mAntiAliased = on;
  return changed;
}

// Writes nothing, so a kind that does not override it adds no record to the export.
void CLayerEffect::ExportToPhotoShop(LStream&, TPhotoShopExportVersion) const {}

UInt16 CLayerEffect::WrittenBlur() const {
  // A negative blur (SetBlur has no lower bound) is written as 0 so that the
  // record reads back.
  const SInt32 v = RoundHalfUpToSInt32(mBlur);
  // 5.4 is written as 5, 5.5 as 6 and -3 as 0. SetBlur's limit of 250 keeps values far below what
  // 16 bits can hold.
  return v <= 0 ? UInt16(0) : UInt16(UInt32(v) & 0xFFFF);
}

// Expects the stream at the size field, just after the signature. It copies the body into `bytes`,
// so that parsing cannot run on into the next record, and returns the stream position where the
// record ends, which the caller passes to EndRecordRead.
SInt32 CLayerEffect::BeginRecordRead(LStream& in, std::vector<char>& bytes) {
  SInt32 size = 0;
  in >> size;
  const SInt32 start = in.GetMarker();
  const SInt32 left = in.GetLength() - start;
  // Checked before the buffer is sized, so a negative or oversized length never turns into an
  // allocation. Four bytes is the least because the body of each kind begins with a 32-bit
  // version.
  if (size < 4 || size > left) {
    throw LStream::ReadDataException("Effect record size out of range.", size, left, 0);
  }
  // Kept because colour-fill and common-state records are written back padded to this size.
  mRecordSize = size;
  bytes.assign(size_t(size), 0);
  in.ReadData(bytes.data(), size);
  return start + size;
}

// Positions by the declared size, not by how much was parsed, so bytes that a kind does not use
// are skipped and the next record is found.
void CLayerEffect::EndRecordRead(LStream& in, SInt32 end) { in.SetMarker(end, LStream::kFromStart); }

// The length is not yet known, so a zero holds its place until EndRecordWrite fills it in. The
// returned position is that of the body, right after the size field.
SInt32 CLayerEffect::BeginRecordWrite(LStream& out) const {
  out << mSignature << SInt32(0);
  return out.GetMarker();
}

// Goes back to the four bytes before the body, stores the length there and returns to the end.
// With a body from 108 to 149, it writes 41 at 104. Without the last move, the next record would
// overwrite this one.
void CLayerEffect::EndRecordWrite(LStream& out, SInt32 bodyStart) {
  const SInt32 end = out.GetMarker();
  out.SetMarker(bodyStart - 4, LStream::kFromStart);
  out << SInt32(end - bodyStart);
  out.SetMarker(end, LStream::kFromStart);
}

// Exported records have sizes known beforehand, so the size is written at once and needs no later
// patch. EndExport must be given the same size.
SInt32 CLayerEffect::BeginExport(LStream& out, SInt32 size) const {
  out << effectsig::k8BIM << mSignature << size;
  return out.GetMarker();
}

// Fills a body shorter than the announced size with zeros and leaves the stream exactly at the
// announced end, so the size field stays true for whoever walks the records.
void CLayerEffect::EndExport(LStream& out, SInt32 bodyStart, SInt32 size) {
  const SInt32 end = bodyStart + size;
  if (out.GetMarker() < end) {
    const std::vector<char> zeros(size_t(end - out.GetMarker()), 0);
    out.WriteData(zeros.data(), SInt32(zeros.size()));
  }
  out.SetMarker(end, LStream::kFromStart);
}

// ---------------------------------------------------------------------------
// Shadows

CShadowEffect::CShadowEffect(SInt32 angle, SInt32 intensity, double distance, bool outer)
    : CLayerEffect(outer ? effectsig::kDropShadow : effectsig::kInnerShadow),
      mAngle(angle),
      mIntensity(intensity),
      mDistance(distance) {
  // Shadows start out with multiply instead of the key that effectColourSpace sets by itself.
  mBlend.mKey = kMultiplyKey;
}

CShadowEffect::CShadowEffect(bool outer, SInt32 angle)
    : CLayerEffect(outer ? effectsig::kDropShadow : effectsig::kInnerShadow),
      mAngle(angle),
      mIntensity(0),
      mDistance(5.0) {
  mBlend.mKey = kMultiplyKey;
  // 41 is the size of a version 0 shadow body, which has no second colour. write() measures the
  // body itself, so this number does not affect what it writes.
  mRecordSize = 41;
  mVersion = 0;
}

CShadowEffect::CShadowEffect() : CShadowEffect(true, 135) {}

// The caller has already taken the signature from the stream to choose the class. If read()
// throws, the constructor fails and no half-read effect exists.
CShadowEffect::CShadowEffect(UInt32 signature, LStream& in)
    : CLayerEffect(signature), mAngle(135), mIntensity(0), mDistance(5.0) {
  read(in);
}

void CShadowEffect::SetNoisePercent(double percent) {
  mNoisePercent = percent < 0.0 ? 0.0 : percent > 100.0 ? 100.0 : percent;
  // NaN fails both comparisons above and would be stored as it is, so it is replaced by 0
  // afterwards.
  if (std::isnan(percent)) mNoisePercent = 0.0;
}

bool CShadowEffect::SetOuterShadowKnocksOut(bool on) {
  const bool changed = mKnocksOut != on;
  mKnocksOut = on;
  return changed;
}

// The parsed values go into locals first, so a body that ends early cannot leave the effect with a
// mix of old and new fields.
void CShadowEffect::read(LStream& in) {
  std::vector<char> bytes;
  const SInt32 end = BeginRecordRead(in, bytes);
  // The buffer stream must take over the byte order of the outer stream, or the numbers would be
  // read swapped.
  LDataStream body(bytes.data(), SInt32(bytes.size()), in.GetEndian());
  SInt32 version = 0, intensity = 0, angle = 0, distance = 0;
  UInt16 blur = 0;
  SInt16 zero = 0;
  body >> version >> blur >> intensity >> angle >> distance >> zero;
  effectColourSpace blend;
  blend.read(body);
  bool enabled = false, useGlobal = false;
  UInt8 opacity = 0;
  body >> enabled >> useGlobal >> opacity;
  // Starts from the current second colour, so a version 0 or 1 record, which has none, leaves it
  // unchanged.
  Ink second = mSecondColor;
  if (version > 1) second.read(body);
  // The knock-out byte follows only in this system's own drop-shadow
  // records; 'lrFX' records (41 or 51 bytes) end before it.
  bool knocksOut = false;
  if (mSignature == effectsig::kDropShadow && !body.AtEnd()) body >> knocksOut;
  // Called first among the assignments because it can throw: the record's 16 bits can hold up to
  // 65535, well above the limit of 250.
  SetBlur(double(blur));
  mVersion = version;
  mIntensity = intensity;
  mAngle = angle;
  mDistance = double(distance);
  mBlend = blend;
  mEnabled = enabled;
  mUseGlobalAngle = useGlobal;
  mOpacity = opacity;
  mSecondColor = second;
  mKnocksOut = knocksOut;
  EndRecordRead(in, end);
}

// Has to match read() field by field. The second colour depends on mVersion, which is written at
// the start of the body, so the reader takes the same branch.
void CShadowEffect::write(LStream& out) const {
  const SInt32 start = BeginRecordWrite(out);
  out << mVersion << WrittenBlur() << mIntensity << mAngle << RoundHalfUpToSInt32(mDistance) << SInt16(0);
  mBlend.write(out);
  out << mEnabled << mUseGlobalAngle << mOpacity;
  if (mVersion > 1) mSecondColor.write(out);
  // Makes a version 0 drop-shadow body 42 bytes instead of 41; read() recognises the extra byte by
  // not yet being at the end.
  if (mSignature == effectsig::kDropShadow) out << UInt8(mKnocksOut ? 1 : 0);
  EndRecordWrite(out, start);
}

void CShadowEffect::ExportToPhotoShop(LStream& out, TPhotoShopExportVersion version) const {
  const SInt32 recordVersion = ExportRecordVersion(version);
  // Version, blur, intensity, angle, distance and the zero take 20 bytes, the colour 10, the two
  // keys 8 and the three flags 3: 41 in all. Version 2 adds a second colour of 10 bytes.
  const SInt32 size = recordVersion == 0 ? 41 : 51;
  const SInt32 start = BeginExport(out, size);
  // Export limits the blur to 50, though the effect may hold up to 250; a blur of 120 is exported
  // as 50 and stays 120 in the effect.
  const UInt16 blur = WrittenBlur() > 50 ? UInt16(50) : WrittenBlur();
  // The reduced angle passes through 16 unsigned bits, so the upper half of the 32-bit field is
  // zero: 270 reduces to -90 and is written as 65446.
  const UInt32 angle = UInt32(UInt16(ReducedAngle(mAngle)));
  out << recordVersion << blur << mIntensity << angle << RoundHalfUpToSInt32(mDistance) << SInt16(0);
  mBlend.mColour.write(out);
  out << mBlend.mSignature << mBlend.mKey << mEnabled << mUseGlobalAngle << mOpacity;
  // Chosen by the version being exported, not by mVersion, so the effect's own record version has
  // no influence on the export.
  if (recordVersion == 2) mSecondColor.write(out);
  EndExport(out, start, size);
}

// ---------------------------------------------------------------------------
// Glows

CGlowEffect::CGlowEffect(SInt32 intensity, bool edge, bool outer)
    : CLayerEffect(outer ? effectsig::kOuterGlow : effectsig::kInnerGlow),
      mEdge(edge ? 1 : 0),
      mIntensity(intensity) {
  // The inner glow's record has one more byte, for the edge. These are the sizes that export uses
  // for version 2.
  mRecordSize = outer ? 42 : 43;
}

CGlowEffect::CGlowEffect(bool outer) : CGlowEffect(0, false, outer) {}

CGlowEffect::CGlowEffect() : CGlowEffect(true) {}

// The signature decides whether read() expects the edge byte, so it has to be the one found in the
// stream.
CGlowEffect::CGlowEffect(UInt32 signature, LStream& in) : CLayerEffect(signature) { read(in); }

// Combines 2 with one further bit chosen by the technique: 18 for "SfBL", 34 for "PrBL", and 66
// for anything else.
UInt32 CGlowEffect::GetEffectIdentityTag() const {
  if (mTechnique == FourCharCode32("SfBL")) return 2 | 16;
  if (mTechnique == FourCharCode32("PrBL")) return 2 | 32;
  return 2 | 64;
}

void CGlowEffect::SetIntensity(SInt32 i) { mIntensity = i < 0 ? 0 : i > 600 ? 600 : i; }

namespace {
double ClampPercent(double p) {
  // NaN is tested explicitly because it is neither below 0 nor above 100 and would otherwise be
  // returned unchanged.
  if (std::isnan(p) || p < 0.0) return 0.0;
  return p > 100.0 ? 100.0 : p;
}
}  // namespace

void CGlowEffect::SetNoisePercent(double percent) { mNoisePercent = ClampPercent(percent); }
void CGlowEffect::SetJitterPercent(double percent) { mJitterPercent = ClampPercent(percent); }

// Follows the same plan as the shadow's read(), with neither angle, distance nor global-angle flag
// in the layout.
void CGlowEffect::read(LStream& in) {
  std::vector<char> bytes;
  const SInt32 end = BeginRecordRead(in, bytes);
  LDataStream body(bytes.data(), SInt32(bytes.size()), in.GetEndian());
  SInt32 version = 0, intensity = 0;
  UInt16 blur = 0;
  SInt16 zero = 0;
  body >> version >> blur >> intensity >> zero;
  effectColourSpace blend;
  blend.read(body);
  bool enabled = false;
  UInt8 opacity = 0, edge = mEdge;
  body >> enabled >> opacity;
  // An outer glow has no such byte; reading one would shift the second colour by a byte. `edge`
  // starts from the member, so the outer glow keeps its value.
  if (mSignature == effectsig::kInnerGlow) body >> edge;
  Ink second = mSecondColor;
  if (version > 1) second.read(body);
  SetBlur(double(blur));
  mVersion = version;
  mIntensity = intensity;
  mBlend = blend;
  mEnabled = enabled;
  mOpacity = opacity;
  mEdge = edge;
  mSecondColor = second;
  EndRecordRead(in, end);
}

void CGlowEffect::write(LStream& out) const {
  const SInt32 start = BeginRecordWrite(out);
  out << mVersion << WrittenBlur() << mIntensity << SInt16(0);
  mBlend.write(out);
  out << mEnabled << mOpacity;
  if (mSignature == effectsig::kInnerGlow) out << mEdge;
  if (mVersion > 1) mSecondColor.write(out);
  EndRecordWrite(out, start);
}

void CGlowEffect::ExportToPhotoShop(LStream& out, TPhotoShopExportVersion version) const {
  const SInt32 recordVersion = ExportRecordVersion(version);
  const bool inner = mSignature == effectsig::kInnerGlow;
  // Gives 32 or 33 bytes for version 0 and 42 or 43 for version 2, the odd sizes being the inner
  // glow's.
  const SInt32 size = (recordVersion == 0 ? 32 : 42) + (inner ? 1 : 0);
  const SInt32 start = BeginExport(out, size);
  const UInt16 blur = WrittenBlur() > 50 ? UInt16(50) : WrittenBlur();
  out << recordVersion << blur << mIntensity << SInt16(0);
  mBlend.mColour.write(out);
  out << mBlend.mSignature << mBlend.mKey << mEnabled << mOpacity;
  // Exports only the lowest bit, whereas write() stores the whole byte: an edge value of 3 is
  // exported as 1 but written as 3.
  if (inner) out << UInt8((mEdge & 1) ? 1 : 0);
  if (recordVersion == 2) mSecondColor.write(out);
  EndExport(out, start, size);
}

// ---------------------------------------------------------------------------
// Bevel and emboss

CBevelEffect::CBevelEffect() : CLayerEffect(effectsig::kBevel) {
  mRecordSize = 58;
  mVersion = 0;
  mBlend.mKey = kScreenKey;
  // The highlight starts white and screened, the shadow black and multiplied.
  mBlend.mColour = Ink(65535, 65535, 65535, 0, kDisplayRGBColorMode);
  mShadowBlend.mKey = kMultiplyKey;
  mShadowBlend.mColour = Ink(0, 0, 0, 0, kDisplayRGBColorMode);
}

CBevelEffect::CBevelEffect(LStream& in) : CLayerEffect(effectsig::kBevel) {
  mRecordSize = 58;
  mVersion = 0;
  read(in);
}

// Keeps both shadow colours equal, as SetBlendColor does for the highlight.
void CBevelEffect::SetShadowBlendColor(const Ink& ink) {
  mShadowBlend.mColour = ink;
  mShadowSecondColor = ink;
}

void CBevelEffect::SetAngle(SInt32 angle) {
  SInt32 r = angle % 360;
  // The remainder of a negative angle is negative, so a turn is added: -30 gives 330, and 725
  // gives 5.
  if (r < 0) r += 360;
  mAngle = SInt16(r);
}

void CBevelEffect::SetAltitude(double altitude) {
  // fmod keeps the sign like the integer remainder does, and the fraction is dropped at the end:
  // -90.5 becomes 269.5 and is stored as 269.
  double r = std::fmod(altitude, 360.0);
  if (r < 0) r += 360.0;
  mAltitude = SInt16(TruncToSInt32(r));
}

// 330 held in the effect is written as -30, which is the same direction.
SInt16 CBevelEffect::WrittenAngle() const { return ReducedAngle(mAngle); }

void CBevelEffect::read(LStream& in) {
  std::vector<char> bytes;
  const SInt32 end = BeginRecordRead(in, bytes);
  LDataStream body(bytes.data(), SInt32(bytes.size()), in.GetEndian());
  SInt32 version = 0, depth = 0;
  SInt16 angle = 0, zero = 0;
  UInt16 blur = 0;
  body >> version >> angle >> depth >> zero >> blur >> zero;
  effectColourSpace highlight = mBlend, shadow = mShadowBlend;
  // Both pairs of keys come before both colours, so the two blends are filled in turns rather than
  // one after the other.
  body >> highlight.mSignature >> highlight.mKey >> shadow.mSignature >> shadow.mKey;
  highlight.mColour.read(body);
  shadow.mColour.read(body);
  // Read as a signed byte, so a stored 255 becomes -1; write() masks to the low byte and yields
  // 255 again.
  SInt8 style = 0;
  UInt8 hiOpacity = 0, shOpacity = 0;
  bool enabled = false, useGlobal = false, inverted = false;
  body >> style >> hiOpacity >> shOpacity >> enabled >> useGlobal >> inverted;
  Ink second = mSecondColor, shadowSecond = mShadowSecondColor;
  // Two further colours, one for the highlight and one for the shadow, and both are present or
  // absent together.
  if (version > 1) {
    second.read(body);
    shadowSecond.read(body);
  }
  SetBlur(double(blur));
  mVersion = version;
  mAngle = angle;
  mIntensity = depth;
  mBlend = highlight;
  mShadowBlend = shadow;
  mStyle = TBevelStyle(SInt32(style));
  mOpacity = hiOpacity;
  mShadowOpacity = shOpacity;
  mEnabled = enabled;
  mUseGlobalAngle = useGlobal;
  mInverted = inverted;
  mSecondColor = second;
  mShadowSecondColor = shadowSecond;
  EndRecordRead(in, end);
}

void CBevelEffect::write(LStream& out) const {
  const SInt32 start = BeginRecordWrite(out);
  out << mVersion << WrittenAngle() << mIntensity << SInt16(0) << WrittenBlur() << SInt16(0);
  out << mBlend.mSignature << mBlend.mKey << mShadowBlend.mSignature << mShadowBlend.mKey;
  mBlend.mColour.write(out);
  mShadowBlend.mColour.write(out);
  out << UInt8(UInt32(mStyle) & 0xFF) << mOpacity << mShadowOpacity << mEnabled << mUseGlobalAngle << mInverted;
  if (mVersion > 1) {
    mSecondColor.write(out);
    mShadowSecondColor.write(out);
  }
  EndRecordWrite(out, start);
}

void CBevelEffect::ExportToPhotoShop(LStream& out, TPhotoShopExportVersion version) const {
  const SInt32 recordVersion = ExportRecordVersion(version);
  // The 20 bytes between the sizes are the two second colours of 10 bytes each.
  const SInt32 size = recordVersion == 0 ? 58 : 78;
  const SInt32 start = BeginExport(out, size);
  const UInt16 blur = WrittenBlur() > 50 ? UInt16(50) : WrittenBlur();
  // Caps the depth at 20 for export; smaller values pass unchanged, and the effect's own record
  // keeps the full depth.
  const SInt32 depth = mIntensity < 20 ? mIntensity : 20;
  out << recordVersion << WrittenAngle() << depth << SInt16(0) << blur << SInt16(0);
  out << mBlend.mSignature << mBlend.mKey << mShadowBlend.mSignature << mShadowBlend.mKey;
  mBlend.mColour.write(out);
  mShadowBlend.mColour.write(out);
  out << UInt8(UInt32(mStyle) & 0xFF) << mOpacity << mShadowOpacity << mEnabled << mUseGlobalAngle << mInverted;
  if (recordVersion == 2) {
    mSecondColor.write(out);
    mShadowSecondColor.write(out);
  }
  EndExport(out, start, size);
}

// ---------------------------------------------------------------------------
// Colour fill and common state: their records carry a size of their own,
// and the body is padded to it.

namespace {

// Writes the size field, the body (by `body`) and the padding; the size
// written is the larger of the recorded size and the body, made even, so
// the record always reads back whole.
template <class Body>
void WritePaddedRecord(LStream& out, UInt32 signature, SInt32 recordSize, Body body) {
  out << signature;
  // Remembers where the size stands, as it can only be corrected after the body has been written.
  const SInt32 sizeAt = out.GetMarker();
  out << recordSize;
  const SInt32 start = out.GetMarker();
  body();
  const SInt32 written = out.GetMarker() - start;
  // A version 1 colour fill has a body of 24 bytes; with the default record size of 28, four zeros
  // follow. A version 2 body of 34 bytes exceeds 28, so 34 is used. An odd result such as 33 is
  // raised to 34.
  SInt32 size = recordSize > written ? recordSize : written;
  if (size & 1) ++size;
  if (out.GetMarker() < start + size) {
    const std::vector<char> zeros(size_t(start + size - out.GetMarker()), 0);
    out.WriteData(zeros.data(), SInt32(zeros.size()));
  }
  // Patches the size field only when the recorded size was not enough or was odd; the last move
  // then puts the stream back behind the padding.
  if (size != recordSize) {
    out.SetMarker(sizeAt, LStream::kFromStart);
    out << size;
  }
  out.SetMarker(start + size, LStream::kFromStart);
}

}  // namespace

CColoriseEffect::CColoriseEffect() : CLayerEffect(effectsig::kColorFill) {}

CColoriseEffect::CColoriseEffect(LStream& in) : CLayerEffect(effectsig::kColorFill) { read(in); }

// The field order differs from the shadows': keys before the colour, and opacity before the
// enabled flag. Any zero padding after the parsed fields is skipped by EndRecordRead.
void CColoriseEffect::read(LStream& in) {
  std::vector<char> bytes;
  const SInt32 end = BeginRecordRead(in, bytes);
  LDataStream body(bytes.data(), SInt32(bytes.size()), in.GetEndian());
  SInt32 version = 0;
  body >> version;
  effectColourSpace blend;
  body >> blend.mSignature >> blend.mKey;
  blend.mColour.read(body);
  UInt8 opacity = 0;
  bool enabled = false;
  body >> opacity >> enabled;
  Ink second = mSecondColor;
  if (version > 1) second.read(body);
  mVersion = version;
  mBlend = blend;
  mOpacity = opacity;
  mEnabled = enabled;
  mSecondColor = second;
  EndRecordRead(in, end);
}

void CColoriseEffect::write(LStream& out) const {
  // The recorded size comes from the last read, or is 28 for a new effect. The lambda runs inside
  // the call, so capturing by reference is enough.
  WritePaddedRecord(out, mSignature, mRecordSize, [&] {
    out << mVersion << mBlend.mSignature << mBlend.mKey;
    mBlend.mColour.write(out);
    out << mOpacity << mEnabled;
    if (mVersion > 1) mSecondColor.write(out);
  });
}

void CColoriseEffect::ExportToPhotoShop(LStream& out, TPhotoShopExportVersion version) const {
  const SInt32 recordVersion = ExportRecordVersion(version);
  // Four bytes of version, 8 of keys, 10 of colour and 2 of opacity and flag make 24; version 2
  // adds the second colour.
  const SInt32 size = recordVersion == 0 ? 24 : 34;
  const SInt32 start = BeginExport(out, size);
  out << recordVersion << mBlend.mSignature << mBlend.mKey;
  mBlend.mColour.write(out);
  out << mOpacity << mEnabled;
  if (recordVersion == 2) mSecondColor.write(out);
  EndExport(out, start, size);
}

CCommonStateEffect::CCommonStateEffect() : CLayerEffect(effectsig::kCommonState) {}

// Takes over mOwnField alone. The base is built anew, so the copy starts with the default version
// and disabled, whatever the source holds.
CCommonStateEffect::CCommonStateEffect(const CCommonStateEffect& other)
    : CLayerEffect(effectsig::kCommonState), mOwnField(other.mOwnField) {}

void CCommonStateEffect::read(LStream& in) {
  std::vector<char> bytes;
  const SInt32 end = BeginRecordRead(in, bytes);
  LDataStream body(bytes.data(), SInt32(bytes.size()), in.GetEndian());
  SInt32 version = 0;
  bool enabled = false;
  body >> version >> enabled;
  mVersion = version;
  mEnabled = enabled;
  EndRecordRead(in, end);
}

void CCommonStateEffect::write(LStream& out) const {
  // The body is 5 bytes, so with the default size of 28 another 23 zeros follow.
  WritePaddedRecord(out, mSignature, mRecordSize, [&] { out << mVersion << mEnabled; });
}

// ---------------------------------------------------------------------------

IEffect* SpawnLayerEffect(UInt32 signature) {
  CLayerEffect* effect = nullptr;
  switch (signature) {
    case effectsig::kDropShadow: effect = new CShadowEffect(135, 0, 5.0, true); break;
    case effectsig::kInnerShadow: effect = new CShadowEffect(135, 0, 5.0, false); break;
    case effectsig::kOuterGlow: effect = new CGlowEffect(0, false, true); break;
    case effectsig::kInnerGlow: effect = new CGlowEffect(0, false, false); break;
    case effectsig::kBevel: effect = new CBevelEffect(); break;
    case effectsig::kColorFill: effect = new CColoriseEffect(); break;
    case effectsig::kCommonState: effect = new CCommonStateEffect(); break;
    // An unknown signature yields null, so the result must be checked before use.
    default: return nullptr;
  }
  // The constructors leave an effect disabled and following the global angle. A spawned one is
  // switched on and uses its own angle, whatever its kind.
  effect->Enable(true);
  effect->SetUseGlobalAngle(false);
  return effect;
}

namespace {

struct BlendKeyEntry {
  UInt32 key;
  TBlendMode mode;
};

// Each key and each mode appears once, so a listed pair converts both ways without loss. A new row
// must keep that up, since both searches stop at the first match.
const BlendKeyEntry kBlendKeys[] = {
    {FourCharCode32("norm"), kNormalBlend},      {FourCharCode32("dark"), kDarkenBlend},
    {FourCharCode32("lite"), kLightenBlend},     {FourCharCode32("hue "), kHueBlend},
    {FourCharCode32("sat "), kSaturationBlend},  {FourCharCode32("colr"), kColorBlend},
    {FourCharCode32("lum "), kLuminosityBlend},  {FourCharCode32("mul "), kMultiplyBlend},
    {FourCharCode32("scrn"), kScreenBlend},      {FourCharCode32("diss"), kDissolveBlend},
    {FourCharCode32("over"), kOverlayBlend},     {FourCharCode32("hLit"), kHardLightBlend},
    {FourCharCode32("sLit"), kSoftLightBlend},   {FourCharCode32("div "), kColorDodgeBlend},
    {FourCharCode32("idiv"), kColorBurnBlend},   {FourCharCode32("diff"), kDifferenceBlend},
    {FourCharCode32("smud"), kExclusionBlend},   {FourCharCode32("lLit"), kLinearLightBlend},
    {FourCharCode32("pLit"), kPinLightBlend},    {FourCharCode32("vLit"), kVividLightBlend},
    {FourCharCode32("lbrn"), kLinearBurnBlend},  {FourCharCode32("lddg"), kLinearDodgeBlend},
};

}  // namespace

TBlendMode PhotoshopBlendModeToTBlendMode(TLayeredBlendMode key) {
  for (const BlendKeyEntry& e : kBlendKeys)
    if (e.key == key) return e.mode;
  // An unlisted key is logged and treated as normal; the caller gets no other sign, and converting
  // back gives "norm" rather than the original key.
  LOGPROC("Unhandled blend mode %" PRIu32, key);
  return kNormalBlend;
}

TLayeredBlendMode TBlendModeToPhotoshopBlendMode(TBlendMode mode) {
  for (const BlendKeyEntry& e : kBlendKeys)
    if (e.mode == mode) return e.key;
  // The reverse direction falls back in the same way, to the key for normal.
  LOGPROC("Unhandled index %" PRId32, SInt32(mode));
  return kNormalKey;
}

// Gives null for a null pointer and for an IEffect that is not a CLayerEffect, so callers have to
// test the result. No reference is added.
CLayerEffect* AsLayerEffect(IEffect* effect) { return dynamic_cast<CLayerEffect*>(effect); }
const CLayerEffect* AsLayerEffect(const IEffect* effect) { return dynamic_cast<const CLayerEffect*>(effect); }
