/*
 * Builds a tree of keyed, typed values that describe layer effects and writes it to a stream as
 * big-endian binary. Each object's write() puts out its key, a four-character type code and its
 * value, through the descriptorio helpers. Containers own their children and write a count before
 * them, so the bytes follow the order in which children were added. Most classes only fix a key, a
 * class or a unit and convert their argument in the constructor; the writing is left to a few base
 * classes. Ink and scale unit are checked on construction, a blend mode only when written.
 */
#include "photoshop/DescriptorObj.h"

#include <cinttypes>
#include <cstring>

#include "foundation/CException.h"
#include "foundation/LStream.h"

namespace {

// Packs four characters with the first in the top byte: "Objc" gives 0x4F626A63. The array type
// accepts only literals of exactly four characters, so shorter codes are padded with spaces, as in
// "Nm  ". The UInt8 casts keep a negative char from spreading its sign over the other bytes.
constexpr UInt32 Code(const char (&s)[5]) {
  return (UInt32(UInt8(s[0])) << 24) | (UInt32(UInt8(s[1])) << 16) | (UInt32(UInt8(s[2])) << 8) |
         UInt32(UInt8(s[3]));
}

}  // namespace

namespace descriptorio {

// The bytes are laid out by shifting, high byte first, so the output is the same on any processor.
void WriteUInt32(LStream& out, UInt32 v) {
  const UInt8 b[4] = {UInt8(v >> 24), UInt8(v >> 16), UInt8(v >> 8), UInt8(v)};
  out.WriteData(b, 4);
}

void WriteUInt16(LStream& out, UInt16 v) {
  const UInt8 b[2] = {UInt8(v >> 8), UInt8(v)};
  out.WriteData(b, 2);
}

void WriteByte(LStream& out, UInt8 v) { out.WriteData(&v, 1); }

// Copies the bit pattern into an integer and writes its high half first; 1.0 comes out as 3F F0
// followed by six zero bytes.
void WriteDouble(LStream& out, double v) {
  UInt64 bits = 0;
  std::memcpy(&bits, &v, 8);
  WriteUInt32(out, UInt32(bits >> 32));
  WriteUInt32(out, UInt32(bits));
}

// The zero stands where WriteStringID puts a length, and tells a reader that a four-character code
// follows instead of a counted string.
void WriteID(LStream& out, UInt32 code) {
  WriteUInt32(out, 0);
  WriteUInt32(out, code);
}

// Writes the byte count and then the bare characters, without terminator or padding: "useShape" is
// 8 and eight bytes. An empty id would leave just a zero, the start of a WriteID without its code,
// so callers in this code test for empty first or pass fixed text.
void WriteStringID(LStream& out, const std::string& id) {
  WriteUInt32(out, UInt32(id.size()));
  if (!id.empty()) out.WriteData(id.data(), SInt32(id.size()));
}

// A text of one UTF-16 unit, the terminator itself: the count is 1, not 0, because it includes the
// terminating zero.
void WriteEmptyName(LStream& out) {
  WriteUInt32(out, 1);
  WriteUInt16(out, 0);
}

}  // namespace descriptorio

using namespace descriptorio;

// ---------------------------------------------------------------------------

DescriptorObj::DescriptorObj(UInt32 key) : mKey(key) {}
DescriptorObj::DescriptorObj(const std::string& stringKey) : mKey(0), mStringKey(stringKey) {}
DescriptorObj::~DescriptorObj() = default;

// Takes ownership of the child, so callers hand over a fresh object and don't delete it. Null is
// dropped here, which keeps the written counts right and lets WriteChildren call each entry
// unchecked.
void DescriptorObj::addChild(DescriptorObj* child) {
  if (child) mChildren.emplace_back(child);
}

// An index out of range answers null. The pointer returned still belongs to this object.
DescriptorObj* DescriptorObj::GetChild(SInt32 index) const {
  if (index < 0 || index >= CountChildren()) return nullptr;
  return mChildren[size_t(index)].get();
}

// A string key wins over a code. With neither, nothing is written, which is what an unkeyed item
// needs.
void DescriptorObj::WriteKey(LStream& out) const {
  if (!mStringKey.empty()) {
    WriteStringID(out, mStringKey);
  } else if (mKey != 0) {
    WriteID(out, mKey);
  }
}

// Writes no count; a container whose format has one must write it first.
void DescriptorObj::WriteChildren(LStream& out) const {
  for (const auto& child : mChildren) child->write(out);
}

void DescriptorObj::write(LStream& out) const {
  WriteKey(out);
  WriteChildren(out);
}

// ---------------------------------------------------------------------------

ReferenceObj::ReferenceObj(UInt32 classKey) : DescriptorObj(UInt32(0)), mClass(classKey) {}

// The order is fixed: empty name, class, number of children, children. The count is that of direct
// children only, since nested containers write their own.
void ReferenceObj::WriteBody(LStream& out) const {
  WriteEmptyName(out);
  WriteID(out, mClass);
  WriteUInt32(out, UInt32(mChildren.size()));
  WriteChildren(out);
}

// Writes neither key nor type code, even if mKey is set; derived classes that need them add them
// before WriteBody.
void ReferenceObj::write(LStream& out) const { WriteBody(out); }

// The base constructor starts with key 0, so the key is set afterwards.
ObjectDescriptorObj::ObjectDescriptorObj(UInt32 key, UInt32 classKey) : ReferenceObj(classKey) { mKey = key; }

void ObjectDescriptorObj::write(LStream& out) const {
  WriteKey(out);
  WriteUInt32(out, Code("Objc"));
  WriteBody(out);
}

OuterShadowDescriptorObj::OuterShadowDescriptorObj() : ObjectDescriptorObj(Code("DrSh"), Code("DrSh")) {}
InnerShadowDescriptorObj::InnerShadowDescriptorObj() : ObjectDescriptorObj(Code("IrSh"), Code("IrSh")) {}
OuterGlowDescriptorObj::OuterGlowDescriptorObj() : ObjectDescriptorObj(Code("OrGl"), Code("OrGl")) {}
InnerGlowDescriptorObj::InnerGlowDescriptorObj() : ObjectDescriptorObj(Code("IrGl"), Code("IrGl")) {}
BevelDescriptorObj::BevelDescriptorObj() : ObjectDescriptorObj(Code("ebbl"), Code("ebbl")) {}
// The one effect here whose key differs from its class: key TrnS, class ShpC.
TrnSDescriptorObj::TrnSDescriptorObj() : ObjectDescriptorObj(Code("TrnS"), Code("ShpC")) {}

// ---------------------------------------------------------------------------

BoolDescriptorObj::BoolDescriptorObj(UInt32 key, bool value) : DescriptorObj(key), mValue(value) {}
BoolDescriptorObj::BoolDescriptorObj(const std::string& key, bool value) : DescriptorObj(key), mValue(value) {}

// The value takes a single byte with no padding, so whatever follows may start at an odd position.
void BoolDescriptorObj::write(LStream& out) const {
  WriteKey(out);
  WriteUInt32(out, Code("bool"));
  WriteByte(out, mValue ? 1 : 0);
}

MasterFXDescriptorObj::MasterFXDescriptorObj(bool v) : BoolDescriptorObj(std::string("masterFXSwitch"), v) {}
EnableDescriptorObj::EnableDescriptorObj(bool v) : BoolDescriptorObj(Code("enab"), v) {}
UseGlobalAngleDescriptorObj::UseGlobalAngleDescriptorObj(bool v) : BoolDescriptorObj(Code("uglg"), v) {}
AntAliasDescriptorObj::AntAliasDescriptorObj(bool v) : BoolDescriptorObj(Code("AntA"), v) {}
LayerConcealsDescriptorObj::LayerConcealsDescriptorObj(bool v)
    : BoolDescriptorObj(std::string("layerConceals"), v) {}
AAGlossDescriptorObj::AAGlossDescriptorObj(bool v) : BoolDescriptorObj(std::string("antialiasGloss"), v) {}
UseShapeDescriptorObj::UseShapeDescriptorObj(bool v) : BoolDescriptorObj(std::string("useShape"), v) {}
UseTextureDescriptorObj::UseTextureDescriptorObj(bool v) : BoolDescriptorObj(std::string("useTexture"), v) {}

// ---------------------------------------------------------------------------

UnitFloatDescriptorObj::UnitFloatDescriptorObj(UInt32 key, UInt32 unit, double value)
    : DescriptorObj(key), mUnit(unit), mValue(value) {}

// The value is written as it stands and must already be in mUnit; the derived constructors do the
// scaling.
void UnitFloatDescriptorObj::write(LStream& out) const {
  WriteKey(out);
  WriteUInt32(out, Code("UntF"));
  WriteUInt32(out, mUnit);
  WriteDouble(out, mValue);
}

namespace {
// Runs while the base class arguments are evaluated, so a wrong unit throws before any part of the
// object exists.
UInt32 CheckedPercentUnit(UInt32 unit) {
  if (unit != Code("#Prc")) throw CLoggingException("ScaleDescriptorObj", "unsupported unitValueType %" PRId32,
                                                    SInt32(unit));
  return unit;
}
// Folds 0..360 into -180..180 by taking off one turn: 270 becomes -90, while 180 stays. Smaller
// and negative angles pass unchanged.
double AngleForDescriptor(double angle) { return angle > 180.0 ? angle - 360.0 : angle; }
}  // namespace

ScaleDescriptorObj::ScaleDescriptorObj(double fraction, UInt32 unit)
    : UnitFloatDescriptorObj(Code("Scl "), CheckedPercentUnit(unit), fraction * 100.0) {}
// Only the low byte of raw counts, scaled from 0..255 to percent: 255 gives 100, 51 gives 20, and
// 256 wraps to 0.
OpacityDescriptorObj::OpacityDescriptorObj(SInt32 raw, UInt32 key)
    : UnitFloatDescriptorObj(key, Code("#Prc"), double(raw & 255) / 255.0 * 100.0) {}
HiOpacityDescriptorObj::HiOpacityDescriptorObj(SInt32 raw) : OpacityDescriptorObj(raw, Code("hglO")) {}
ShadowOpacityDescriptorObj::ShadowOpacityDescriptorObj(SInt32 raw) : OpacityDescriptorObj(raw, Code("sdwO")) {}
EffectAngleDescriptorObj::EffectAngleDescriptorObj(double angle, UInt32 key)
    : UnitFloatDescriptorObj(key, Code("#Ang"), AngleForDescriptor(angle)) {}
BevelAltitudeDescriptorObj::BevelAltitudeDescriptorObj(double angle) : EffectAngleDescriptorObj(angle, Code("Lald")) {}
DstnDescriptorObj::DstnDescriptorObj(double v) : UnitFloatDescriptorObj(Code("Dstn"), Code("#Pxl"), v) {}
ChokeDescriptorObj::ChokeDescriptorObj(double v) : UnitFloatDescriptorObj(Code("Ckmt"), Code("#Pxl"), v) {}
BlurDescriptorObj::BlurDescriptorObj(double v) : UnitFloatDescriptorObj(Code("blur"), Code("#Pxl"), v) {}
SftnDescriptorObj::SftnDescriptorObj(double v) : UnitFloatDescriptorObj(Code("Sftn"), Code("#Pxl"), v) {}
// Takes a whole percentage and doesn't scale it, unlike the constructors below, which take a
// fraction and multiply by 100.
NoiseDescriptorObj::NoiseDescriptorObj(SInt32 percent)
    : UnitFloatDescriptorObj(Code("Nose"), Code("#Prc"), double(percent)) {}
JitterDescriptorObj::JitterDescriptorObj(double fraction)
    : UnitFloatDescriptorObj(Code("ShdN"), Code("#Prc"), fraction * 100.0) {}
InprDescriptorObj::InprDescriptorObj(double fraction)
    : UnitFloatDescriptorObj(Code("Inpr"), Code("#Prc"), fraction * 100.0) {}
BevelStrengthDescriptorObj::BevelStrengthDescriptorObj(double fraction)
    : UnitFloatDescriptorObj(Code("srgR"), Code("#Prc"), fraction * 100.0) {}

// ---------------------------------------------------------------------------

DoubleDescriptorObj::DoubleDescriptorObj(UInt32 key, double value) : DescriptorObj(key), mValue(value) {}

void DoubleDescriptorObj::write(LStream& out) const {
  WriteKey(out);
  WriteUInt32(out, Code("doub"));
  WriteDouble(out, mValue);
}

// ---------------------------------------------------------------------------

EnumDescriptorObj::EnumDescriptorObj(UInt32 key, UInt32 type, UInt32 value)
    : DescriptorObj(key), mType(type), mValue(value) {}
EnumDescriptorObj::EnumDescriptorObj(UInt32 key, UInt32 type, const std::string& value)
    : DescriptorObj(key), mType(type), mValue(0), mStringValue(value) {}

// The type is written as a code in either case; only the value may be a string, and a non-empty
// string takes precedence over mValue.
void EnumDescriptorObj::write(LStream& out) const {
  WriteKey(out);
  WriteUInt32(out, Code("enum"));
  WriteID(out, mType);
  if (!mStringValue.empty()) {
    WriteStringID(out, mStringValue);
  } else {
    WriteID(out, mValue);
  }
}

GlowTypeDescriptorObj::GlowTypeDescriptorObj(UInt32 technique)
    : EnumDescriptorObj(Code("GlwT"), Code("BETE"), technique) {}
GlowEdgeDescriptorObj::GlowEdgeDescriptorObj(UInt32 source) : EnumDescriptorObj(Code("glwS"), Code("IGSr"), source) {}
BevelTechniqueDescriptorObj::BevelTechniqueDescriptorObj(UInt32 technique)
    : EnumDescriptorObj(Code("bvlT"), Code("bvlT"), technique) {}
BevelStyleDescriptorObj::BevelStyleDescriptorObj(UInt32 style)
    : EnumDescriptorObj(Code("bvlS"), Code("BESl"), style) {
  // This style is written by name: setting the string makes write() pass over the code kept in
  // mValue.
  if (style == Code("strk")) mStringValue = "strokeEmboss";
}
BevelInversionDescriptorKey::BevelInversionDescriptorKey(UInt32 direction)
    : EnumDescriptorObj(Code("bvlD"), Code("BESs"), direction) {}

// ---------------------------------------------------------------------------

namespace {

struct BlendEnumerator {
  UInt32 key;
  UInt32 code;         // four-character enumerator, or 0
  const char* string;  // string enumerator when code is 0
};

// Maps blend keys to written enumerators. An entry with code 0 must have a string, because write()
// then builds a std::string from it. HasEnumerator and write() both look here, so a new mode needs
// only a new entry.
const BlendEnumerator kBlendEnumerators[] = {
    {Code("norm"), Code("Nrml"), nullptr}, {Code("dark"), Code("Drkn"), nullptr},
    {Code("lite"), Code("Lghn"), nullptr}, {Code("hue "), Code("H   "), nullptr},
    {Code("sat "), Code("Strt"), nullptr}, {Code("colr"), Code("Clr "), nullptr},
    {Code("lum "), Code("Lmns"), nullptr}, {Code("mul "), Code("Mltp"), nullptr},
    {Code("scrn"), Code("Scrn"), nullptr}, {Code("diss"), Code("Dslv"), nullptr},
    {Code("over"), Code("Ovrl"), nullptr}, {Code("hLit"), Code("HrdL"), nullptr},
    {Code("sLit"), Code("SftL"), nullptr}, {Code("diff"), Code("Dfrn"), nullptr},
    {Code("smud"), Code("Xclu"), nullptr}, {Code("div "), Code("CDdg"), nullptr},
    {Code("idiv"), Code("CBrn"), nullptr}, {Code("lLit"), 0, "linearLight"},
    {Code("pLit"), 0, "pinLight"},         {Code("vLit"), 0, "vividLight"},
    {Code("lbrn"), 0, "linearBurn"},       {Code("lddg"), 0, "linearDodge"},
    {Code("hMix"), 0, "hardMix"},
};

const BlendEnumerator* FindBlendEnumerator(UInt32 key) {
  for (const BlendEnumerator& e : kBlendEnumerators)
    if (e.key == key) return &e;
  return nullptr;
}

}  // namespace

Mode_DescriptorObj::Mode_DescriptorObj(UInt32 blendKey, UInt32 key) : DescriptorObj(key), mBlendKey(blendKey) {}
HiMode_DescriptorObj::HiMode_DescriptorObj(UInt32 blendKey) : Mode_DescriptorObj(blendKey, Code("hglM")) {}
ShadowModeDescriptorObj::ShadowModeDescriptorObj(UInt32 blendKey) : Mode_DescriptorObj(blendKey, Code("sdwM")) {}

// Lets a caller find out beforehand whether write() would throw for this key.
bool Mode_DescriptorObj::HasEnumerator(UInt32 blendKey) { return FindBlendEnumerator(blendKey) != nullptr; }

void Mode_DescriptorObj::write(LStream& out) const {
  const BlendEnumerator* e = FindBlendEnumerator(mBlendKey);
  // Checked before the first byte of this item goes out; what its parent has already written stays
  // in the stream.
  if (!e) throw CLoggingException("write", "Mode_DescriptorObj::write cannot convert its own mode");
  WriteKey(out);
  WriteUInt32(out, Code("enum"));
  WriteID(out, Code("BlnM"));
  if (e->code != 0) {
    WriteID(out, e->code);
  } else {
    WriteStringID(out, e->string);
  }
}

// ---------------------------------------------------------------------------

NameDescriptorObj::NameDescriptorObj(const std::wstring& name) : DescriptorObj(Code("Nm  ")), mName(name) {}

void NameDescriptorObj::write(LStream& out) const {
  WriteKey(out);
  WriteUInt32(out, Code("TEXT"));
  // The count includes the terminator: a three-letter name writes 4, then three units and a zero.
  WriteUInt32(out, UInt32(mName.size() + 1));
  // Each character keeps its low 16 bits (one UTF-16 code unit).
  for (wchar_t c : mName) WriteUInt16(out, UInt16(UInt32(c) & 0xFFFF));
  WriteUInt16(out, 0);
}

// ---------------------------------------------------------------------------

namespace {

// Serves only the error text below; RGB and CMYK are absent because the constructor accepts them.
const char* InkKindName(SInt32 mode) {
  switch (mode) {
    case kDisplayHSBColorMode: return "HSB";
    case kDisplayPantoneColorMode: return "Pantone";
    case kDisplayFocoltoneColorMode: return "Focoltone";
    case kDisplayTrumatchColorMode: return "TrueMatch";
    case kDisplayToyo88ColorMode: return "Toyo88";
    case kDisplayLabColorMode: return "Lab";
    case kDisplayGreyColorMode: return "Grey";
    case kDisplayWideCMYK: return "wide CMYK";
    case kDisplayHKSColorMode: return "HKS";
    case kDisplayDICColorMode: return "DIC";
    default: return "unknown";
  }
}

}  // namespace

// Uses the high byte of each ink component. RGB is stored as 0..255, while CMYK is inverted into
// percent: 255 gives 0, 51 gives 80 and 0 gives 100. Other ink modes throw, so a finished object
// has its class and its children set.
ColourDescriptorObj::ColourDescriptorObj(const Ink& ink, UInt32 key) : DescriptorObj(key), mClass(0) {
  auto high = [&](SInt32 i) { return double(ink[i] >> 8); };
  if (ink.GetMode() == kDisplayRGBColorMode) {
    mClass = Code("RGBC");
    addChild(new DoubleDescriptorObj(Code("Rd  "), high(0)));
    addChild(new DoubleDescriptorObj(Code("Grn "), high(1)));
    addChild(new DoubleDescriptorObj(Code("Bl  "), high(2)));
  } else if (ink.GetMode() == kDisplayCMYKColorMode) {
    mClass = Code("CMYC");
    addChild(new DoubleDescriptorObj(Code("Cyn "), (255.0 - high(0)) * 100.0 / 255.0));
    addChild(new DoubleDescriptorObj(Code("Mgnt"), (255.0 - high(1)) * 100.0 / 255.0));
    addChild(new DoubleDescriptorObj(Code("Ylw "), (255.0 - high(2)) * 100.0 / 255.0));
    addChild(new DoubleDescriptorObj(Code("Blck"), (255.0 - high(3)) * 100.0 / 255.0));
  } else {
    throw CLoggingException("ColourDescriptorObj", "does not support construction from %s ink",
                            InkKindName(ink.GetMode()));
  }
}

// The same layout as ObjectDescriptorObj, but with the class chosen from the ink's mode.
void ColourDescriptorObj::write(LStream& out) const {
  WriteKey(out);
  WriteUInt32(out, Code("Objc"));
  WriteEmptyName(out);
  WriteID(out, mClass);
  WriteUInt32(out, UInt32(mChildren.size()));
  WriteChildren(out);
}

HiColourDescriptorObj::HiColourDescriptorObj(const Ink& ink) : ColourDescriptorObj(ink, Code("hglC")) {}
ShadowColourDescriptorObj::ShadowColourDescriptorObj(const Ink& ink) : ColourDescriptorObj(ink, Code("sdwC")) {}

// ---------------------------------------------------------------------------

CurveDescriptorObj::CurveDescriptorObj() : DescriptorObj(Code("Crv ")) {}

// A list has a count but no name or class, and its items carry no keys of their own.
void CurveDescriptorObj::write(LStream& out) const {
  WriteKey(out);
  WriteUInt32(out, Code("VlLs"));
  WriteUInt32(out, UInt32(mChildren.size()));
  WriteChildren(out);
}

CurvePointDescriptorObj::CurvePointDescriptorObj(double x, double y) : ReferenceObj(Code("CrPt")) {
  addChild(new DoubleDescriptorObj(Code("Hrzn"), x));
  addChild(new DoubleDescriptorObj(Code("Vrtc"), y));
}

// Leaves out the key because points are items of a list, but keeps the type code, which the list
// needs in front of each item.
void CurvePointDescriptorObj::write(LStream& out) const {
  WriteUInt32(out, Code("Objc"));
  WriteBody(out);
}
