// The typed items of the action-descriptor tree: value items, blend modes,
// colours, objects, lists, items of a shape of their own, and the factory
// that makes them from item keys.
#include <cstring>
#include <memory>

#include "effects/DescriptorObj.h"
#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "foundation/MemoryServices.h"
#include "paths/TypeWarp.h"
#include "pixels/CColorInfo.h"

using namespace descriptorio;

namespace {

// Packs four characters big-endian, so Code("Md  ") is 0x4D642020. The array parameter takes a
// literal of exactly four characters plus its terminator, so short codes must be padded with
// spaces. Being constexpr, it can serve as a case label in the factory. The UInt8 casts keep a
// character above 127 from spreading its sign bit over the other bytes.
constexpr UInt32 Code(const char (&s)[5]) {
  return (UInt32(UInt8(s[0])) << 24) | (UInt32(UInt8(s[1])) << 16) | (UInt32(UInt8(s[2])) << 8) |
         UInt32(UInt8(s[3]));
}

void Tabs(FILE* file, SInt32 indent) {
  for (SInt32 i = 0; i < indent; ++i) std::fputc('\t', file);
}

// The reverse of Code: the highest byte comes out first, and the fifth byte terminates the text. A
// code of 0 gives an empty string when printed, because its first byte is already the terminator.
void CodeText(UInt32 code, char out[5]) {
  out[0] = char(code >> 24);
  out[1] = char(code >> 16);
  out[2] = char(code >> 8);
  out[3] = char(code);
  out[4] = 0;
}

}  // namespace

// ---- value items ---------------------------------------------------------------

#define KV_STREAM_CTOR(Name, KEY) \
  Name::Name(LStream& in) : ValDescriptorObj(in) { SetKey(KEY); }
// An item made with one value v, which `add` adds.
#define KV_VALUE_CTOR(Name, KEY, Type, add) \
  Name::Name(Type v) {                      \
    SetKey(KEY);                            \
    add;                                    \
  }
// An item read from a stream or made with one value, under one key.
#define KV_VALUE_ITEM(Name, KEY, Type, add) \
  KV_STREAM_CTOR(Name, KEY)                 \
  KV_VALUE_CTOR(Name, KEY, Type, add)
// For items that carry a string name, with or without a four-character key. With KEY 0 the name is
// what identifies the item.
#define KV_BLESSED_STREAM_CTOR(Name, KEY, NAME) \
  Name::Name(LStream& in) : ValDescriptorObj(in) { \
    SetKey(KEY);                                   \
    SetName(NAME);                                 \
  }

// The factory gets here through the name "antialiasGloss" in MakeByName. The key is set as well,
// so the item carries both identifiers whether it was read or made.
KV_BLESSED_STREAM_CTOR(AAGlossDescriptorObj, Code("AAgl"), "antialiasGloss")
AAGlossDescriptorObj::AAGlossDescriptorObj(bool v) {
  SetKey(Code("AAgl"));
  SetName("antialiasGloss");
  AddBoolValue(v);
}
// The factory has already consumed the item's identifier, so these constructors read what follows
// it and then put on the key of their class.
KV_STREAM_CTOR(AlignDescriptorObj, Code("Algn"))
KV_STREAM_CTOR(AngleDescriptorObj, Code("Angl"))
KV_VALUE_ITEM(AntAliasDescriptorObj, Code("AntA"), bool, AddBoolValue(v))
KV_VALUE_ITEM(BevelAltitudeDescriptorObj, Code("Lald"), double, AddAngleValue(v))
KV_VALUE_ITEM(BevelStrengthDescriptorObj, Code("srgR"), double, AddPercentageValue(v, kValueRangeFraction))
KV_STREAM_CTOR(BlackDescriptorObj, Code("Blck"))
KV_VALUE_ITEM(BlurDescriptorObj, Code("blur"), double, AddPixelValue(v))
KV_VALUE_ITEM(ChokeDescriptorObj, Code("Ckmt"), double, AddPixelValue(v))
KV_STREAM_CTOR(CntyDescriptorObj, Code("Cnty"))
KV_STREAM_CTOR(ColourStopsDescriptorObj, Code("Clrs"))
KV_STREAM_CTOR(CyanDescriptorObj, Code("Cyn "))
KV_STREAM_CTOR(DitherDescriptorObj, Code("Dthr"))
KV_STREAM_CTOR(DropShadowRefDescriptorObj, 0)
KV_VALUE_ITEM(DstnDescriptorObj, Code("Dstn"), double, AddPixelValue(v))
KV_VALUE_ITEM(EffectAngleDescriptorObj, Code("lagl"), double, AddAngleValue(v))
KV_STREAM_CTOR(FrFXDescriptorObj, 0)
KV_STREAM_CTOR(GradientFillRefDescriptorObj, Code("GrFl"))
KV_BLESSED_STREAM_CTOR(GradientListObj, 0, "GradientListObj")
KV_STREAM_CTOR(GryDescriptorObj, Code("Gry "))
KV_STREAM_CTOR(HilightColourDescriptorObj, Code("hglC"))
KV_STREAM_CTOR(HilightModeDescriptorObj, Code("hglM"))
KV_STREAM_CTOR(HilightOpacityDescriptorObj, Code("hglO"))
KV_VALUE_ITEM(HorizontalPointDescriptorObj, Code("Hrzn"), double, AddDoubleValue(v))
KV_VALUE_ITEM(IdentityDescriptorObj, Code("Idnt"), const std::string&, addChild(new TextObj(v)))
KV_STREAM_CTOR(InnerShadowRefDescriptorObj, Code("IrSh"))
KV_VALUE_ITEM(InprDescriptorObj, Code("Inpr"), double, AddPercentageValue(v, kValueRangeFraction))
KV_STREAM_CTOR(IntrDescriptorObj, Code("Intr"))
KV_VALUE_ITEM(InvertDescriptorObj, Code("InvT"), bool, AddBoolValue(v))
KV_STREAM_CTOR(InvertFlagDescriptorObj, Code("Invr"))
KV_VALUE_ITEM(JitterDescriptorObj, Code("ShdN"), double, AddPercentageValue(v, kValueRangeFraction))
KV_BLESSED_STREAM_CTOR(LayerConcealsDescriptorObj, 0, "layerConceals")
LayerConcealsDescriptorObj::LayerConcealsDescriptorObj(bool v) {
  // No key is set: the string name identifies this item, and it must stay equal to the one
  // MakeByName compares with, or a written item would not come back as this class.
  SetName("layerConceals");
  AddBoolValue(v);
}
KV_STREAM_CTOR(LocationDescriptorObj, Code("Lctn"))
KV_STREAM_CTOR(MagentaDescriptorObj, Code("Mgnt"))
KV_STREAM_CTOR(MaximumDescriptorObj, Code("Mxm "))
KV_STREAM_CTOR(MidPointDescriptorObj, Code("Mdpn"))
KV_STREAM_CTOR(MinimumDescriptorObj, Code("Mnm "))
KV_VALUE_ITEM(NameDescriptorObj, Code("Nm  "), const std::wstring&, addChild(new TextObj(v)))
KV_VALUE_ITEM(NoiseDescriptorObj, Code("Nose"), SInt32, AddPercentageValue(double(v), kValueRangePercent))
KV_STREAM_CTOR(OffsetDescriptorObj, 0)
KV_STREAM_CTOR(OrientationDescriptorObj, Code("Ornt"))
KV_STREAM_CTOR(OuterGlowRefDescriptorObj, Code("OrGl"))
KV_BLESSED_STREAM_CTOR(PatternFillDescriptorObj, Code("PatF"), "patternFill")
KV_STREAM_CTOR(PhaseDescriptorObj, 0)
KV_STREAM_CTOR(PntTDescriptorObj, Code("PntT"))
KV_STREAM_CTOR(RandomSeedDescriptorObj, Code("Rnds"))
KV_STREAM_CTOR(ReverseDescriptorObj, Code("Rvrs"))
KV_VALUE_ITEM(SftnDescriptorObj, Code("Sftn"), double, AddPixelValue(v))
KV_STREAM_CTOR(ShTrDescriptorObj, Code("ShTr"))
KV_STREAM_CTOR(SizeDescriptorObj, Code("Sz  "))
KV_STREAM_CTOR(SmoothnessDescriptorObj, Code("Smth"))
KV_STREAM_CTOR(SoFiRefDescriptorObj, Code("SoFi"))
KV_STREAM_CTOR(StyleDescriptorObj, Code("Styl"))
KV_STREAM_CTOR(TextDataDescriptorObj, Code("Txt "))
KV_STREAM_CTOR(TextGriddingDescriptorObj, Code("TGRD"))
KV_BLESSED_STREAM_CTOR(TextureDepthDescriptorObj, 0, "textureDepth")
KV_VALUE_ITEM(UseGlobalAngleDescriptorObj, Code("uglg"), bool, AddBoolValue(v))
KV_BLESSED_STREAM_CTOR(UseShapeDescriptorObj, 0, "useShape")
UseShapeDescriptorObj::UseShapeDescriptorObj(bool v) {
  SetName("useShape");
  AddBoolValue(v);
}
KV_BLESSED_STREAM_CTOR(UseTextureDescriptorObj, 0, "useTexture")
UseTextureDescriptorObj::UseTextureDescriptorObj(bool v) {
  SetName("useTexture");
  AddBoolValue(v);
}
KV_VALUE_ITEM(VerticalPointDescriptorObj, Code("Vrtc"), double, AddDoubleValue(v))
KV_STREAM_CTOR(WarpPerspectiveDescriptorObj, Code("wrpP"))
KV_STREAM_CTOR(WarpPerspectiveOtherDescriptorObj, Code("wrpO"))
KV_STREAM_CTOR(WarpValueDescriptorObj, Code("warv"))
KV_STREAM_CTOR(YellowDescriptorObj, Code("Ylw "))

KV_STREAM_CTOR(EnableDescriptorObj, Code("enab"))
EnableDescriptorObj::EnableDescriptorObj() { SetKey(Code("enab")); }
// Makes the flag with its value in place. The default constructor above makes the same item with
// its key and no value.
KV_VALUE_CTOR(EnableDescriptorObj, Code("enab"), bool, AddBoolValue(v))
KV_BLESSED_STREAM_CTOR(MasterFXDescriptorObj, Code("Mfxs"), "masterFXSwitch")
MasterFXDescriptorObj::MasterFXDescriptorObj() {
  SetKey(Code("Mfxs"));
  SetName("masterFXSwitch");
}
MasterFXDescriptorObj::MasterFXDescriptorObj(bool v) {
  SetKey(Code("Mfxs"));
  SetName("masterFXSwitch");
  AddBoolValue(v);
}
// The count is held as a signed long; the cast keeps the 32 bits as they are, so a value above
// 0x7FFFFFFF is held as a negative number.
KV_VALUE_CTOR(glwNDescriptorObj, Code("glwN"), UInt32, AddLongValue(SInt32(v)))

KV_STREAM_CTOR(OpacityDescriptorObj, Code("Opct"))
OpacityDescriptorObj::OpacityDescriptorObj(double fraction) {
  SetKey(Code("Opct"));
  AddPercentageValue(fraction, kValueRangeFraction);
}
OpacityDescriptorObj::OpacityDescriptorObj(SInt32 opacity) {
  // The low eight bits count and the rest is dropped: 255 gives 1.0, 128 gives about 0.502, 256
  // gives 0, and -1 gives 1.0.
  AddPercentageValue(double(UInt32(opacity) & 255) / 255.0, kValueRangeFraction);
  SetKey(Code("Opct"));
}
// The base constructor has already set 'Opct'. The derived body runs after it, so its key is the
// one that stays.
HiOpacityDescriptorObj::HiOpacityDescriptorObj(SInt32 opacity) : OpacityDescriptorObj(opacity) {
  SetKey(Code("hglO"));
}
// The value is read as for any opacity, and the key the base put on is then replaced, so that the
// item is known as the shadow's opacity.
ShadowOpacityDescriptorObj::ShadowOpacityDescriptorObj(LStream& in) : OpacityDescriptorObj(in) { SetKey(Code("sdwO")); }
ShadowOpacityDescriptorObj::ShadowOpacityDescriptorObj(SInt32 opacity) : OpacityDescriptorObj(opacity) {
  SetKey(Code("sdwO"));
}

KV_STREAM_CTOR(ScaleDescriptorObj, Code("Scl "))
ScaleDescriptorObj::ScaleDescriptorObj() { SetKey(Code("Scl ")); }
ScaleDescriptorObj::ScaleDescriptorObj(double fraction, UInt32 unit) {
  SetKey(Code("Scl "));
  // Percent is the one unit taken here. Another unit throws before a value is added, so that a
  // number in other units is not stored as a percentage.
  if (unit != Code("#Prc"))
    throw CLoggingException("ScaleDescriptorObj", "unsupported unitValueType %d", int(SInt32(unit)));
  AddPercentageValue(fraction, kValueRangeFraction);
}

// The general form for unit values without a class of their own: the caller picks both key and
// unit, and the value goes to UnitObj with kValueRangeNone, unlike the percentage items, which
// state a range.
UnitFloatDescriptorObj::UnitFloatDescriptorObj(UInt32 key, UInt32 unit, double value) {
  SetKey(key);
  addChild(new UnitObj(unit, value, kValueRangeNone));
}

// For enumerators given as a length and a four-character code. The length is consumed to keep the
// stream in step, and the next four bytes become the code, so eight bytes are taken in all.
#define KV_CODE_READER(Name, KEY)          \
  Name::Name(LStream& in) {                \
    SetKey(KEY);                           \
    ReadUInt32(in); /* the key length */   \
    mCode = ReadUInt32(in);                \
  }
// For 'Ornt' and "textGridding" the factory chooses these readers when the next long is 254 or
// less, which makes it an identifier length and not a type code.
KV_CODE_READER(AnntDescriptorObj, Code("Annt"))
KV_CODE_READER(OrientationEnumDescriptorObj, Code("Ornt"))
KV_CODE_READER(TextGriddingListDescriptorObj, Code("TGRD"))

KV_STREAM_CTOR(TrnsDescriptorObj, 0)
void TrnsDescriptorObj::write(LStream& out) const {
  // The identifier is written as a constant because the constructor leaves the item with key 0, so
  // GetKey could not supply it.
  WriteID(out, Code("Trns"));
  WriteUInt32(out, Code("Objc"));
  ValDescriptorObj::write(out);
}

// ---- blend modes ---------------------------------------------------------------

namespace {

// One row ties a blend key to the enumerator that stands for it in a descriptor. A row with code 0
// must have a string, since the lookup compares that string without testing it for null.
struct BlendEnumerator {
  UInt32 key;
  UInt32 code;         // four-character enumerator, or 0
  const char* string;  // string enumerator when code is 0
};

// Searched in both directions: by key when writing, by code or string when reading. Keys, codes
// and strings must therefore each stay unique, as the first match wins. For example 'mul ' is
// written as the code 'Mltp', and 'lddg' as the string "linearDodge".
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

// Returns a pointer into the static table, so there is nothing to free; null means that the key
// has no enumerator.
const BlendEnumerator* FindBlendEnumerator(UInt32 key) {
  for (const BlendEnumerator& e : kBlendEnumerators)
    if (e.key == key) return &e;
  return nullptr;
}

}  // namespace

Mode_DescriptorObj::Mode_DescriptorObj() = default;
// Holds the blend key itself as a long value, not its enumerator. The translation waits until
// write, so a key without an enumerator can be held but makes write throw.
Mode_DescriptorObj::Mode_DescriptorObj(UInt32 blendKey, UInt32 key) {
  SetKey(key);
  AddLongValue(SInt32(blendKey));
}
KV_STREAM_CTOR(Mode_DescriptorObj, Code("Md  "))

bool Mode_DescriptorObj::HasEnumerator(UInt32 blendKey) { return FindBlendEnumerator(blendKey) != nullptr; }

// A nonzero code decides alone and the string is then ignored; the string is compared when the
// code is 0. So ('Mltp', anything) gives 'mul ' and (0, "pinLight") gives 'pLit'. An unknown
// enumerator, or code 0 with a null string, gives 0.
UInt32 Mode_DescriptorObj::BlendKeyOfEnumerator(UInt32 code, const char* string) {
  for (const BlendEnumerator& e : kBlendEnumerators) {
    if (code != 0 && e.code == code) return e.key;
    if (code == 0 && e.code == 0 && string && std::strcmp(e.string, string) == 0) return e.key;
  }
  return 0;
}

// Gives the blend key whichever way the item came about. An item made from a key holds it as a
// long value; one read from a stream may hold an enumerated child of type 'BlnM', whose enumerator
// is translated back through the table.
UInt32 Mode_DescriptorObj::GetMode() const {
  const UInt32 mode = UInt32(GetLongValue());
  if (mode != 0) return mode;
  // Children of other types, and enumerated children of another enumeration, are passed over. The
  // first 'BlnM' child decides, even if its enumerator is unknown and yields 0.
  for (SInt32 i = 0; i < size(); ++i)
    if (auto* e = dynamic_cast<const EnumeratedObj*>(getChild(i)))
      if (e->GetKey() == Code("BlnM"))
        return BlendKeyOfEnumerator(e->GetValueNode().GetKey(), e->GetValueNode().GetName());
  return 0;
}

// Writes the item as an enumeration of type 'BlnM'. An item holding 'mul ' ends with the code
// 'Mltp'; one holding 'hMix' ends with the string "hardMix".
void Mode_DescriptorObj::write(LStream& out) const {
  // The lookup comes before the first byte is written, so a mode that cannot be converted throws
  // without leaving half an item in the output.
  const BlendEnumerator* e = FindBlendEnumerator(GetMode());
  if (!e) throw CLoggingException("write", "Mode_DescriptorObj::write cannot convert its own mode");
  DescriptorObj::write(out);
  WriteUInt32(out, Code("enum"));
  WriteID(out, Code("BlnM"));
  if (e->code != 0) {
    WriteID(out, e->code);
  } else {
    WriteStringID(out, e->string);
  }
}

void Mode_DescriptorObj::ExtraDump(FILE* file, SInt32 indent) const {
  char mode[5];
  // Prints the long value and does not go through GetMode, so a long value of 0 shows as empty
  // quotes.
  CodeText(UInt32(GetLongValue()), mode);
  Tabs(file, indent);
  std::fprintf(file, "Mode:\t['%s']\n", mode);
}

HiMode_DescriptorObj::HiMode_DescriptorObj(UInt32 blendKey) : Mode_DescriptorObj(blendKey, Code("hglM")) {}
ShadowModeDescriptorObj::ShadowModeDescriptorObj(UInt32 blendKey) : Mode_DescriptorObj(blendKey, Code("sdwM")) {}
// The reading, including the enumerated form, is left to the base. The base sets 'Md  ', which is
// then replaced by the shadow's key.
ShadowModeDescriptorObj::ShadowModeDescriptorObj(LStream& in) : Mode_DescriptorObj(in) { SetKey(Code("sdwM")); }
#define KV_MODE_STREAM_CTOR(Name, KEY) \
  Name::Name(LStream& in) : Mode_DescriptorObj(in) { SetKey(KEY); }
// These read their value exactly as a blend mode does and differ in the key alone.
// BevelModeDescriptorObj is what the factory makes from a 'bvlT' whose next long is not a type
// code; it then carries the key 'bvlM'.
KV_MODE_STREAM_CTOR(ClryDescriptorObj, Code("Clry"))
KV_MODE_STREAM_CTOR(FStlDescriptorObj, Code("FStl"))
KV_MODE_STREAM_CTOR(FrFlDescriptorObj, Code("FrFl"))
KV_MODE_STREAM_CTOR(BevelModeDescriptorObj, Code("bvlM"))

// Key readers: one key.  A code is stored as it stands; the string
// enumerators of the six modes without a code give their blend keys, so
// that what this system writes reads back.
#define KV_KEY_READER(Name, KEY)                                                        \
  Name::Name(LStream& in) {                                                             \
    SetKey(KEY);                                                                        \
    DescriptorObj key(in);                                                              \
    AddLongValue(SInt32(key.GetKey() != 0 ? key.GetKey()                                \
                                          : BlendKeyOfEnumerator(0, key.GetName())));   \
  }
KV_KEY_READER(GlowModeDescriptorObj, Code("BETE"))
KV_KEY_READER(BevelEdgeDescriptorObj, Code("BESs"))
KV_KEY_READER(BlendModeDescriptorObj, Code("BlnM"))

// ---- enumeration items -------------------------------------------------------

#define KV_ENUM_CTORS(Name, KEY, TYPE)                                   \
  Name::Name(UInt32 value) : EnumerationObj(TYPE, value) { SetKey(KEY); } \
  Name::Name(LStream& in) : EnumerationObj(in) { SetKey(KEY); }
KV_ENUM_CTORS(GlowEdgeDescriptorObj, Code("glwS"), Code("IGSr"))
KV_ENUM_CTORS(BevelInversionDescriptorKey, Code("bvlD"), Code("BESs"))
KV_ENUM_CTORS(BevelTechniqueDescriptorObj, Code("bvlT"), Code("bvlT"))
KV_ENUM_CTORS(GlowTypeDescriptorObj, Code("GlwT"), Code("BETE"))
BevelStyleDescriptorObj::BevelStyleDescriptorObj(UInt32 value) : EnumerationObj(Code("BESl"), value) {
  SetKey(Code("bvlS"));
  if (value == Code("strk")) SetName("strokeEmboss");
}
BevelStyleDescriptorObj::BevelStyleDescriptorObj(LStream& in) : EnumerationObj(in) { SetKey(Code("bvlS")); }
GradientFillEnumDescriptorObj::GradientFillEnumDescriptorObj(LStream& in) : EnumerationObj(in) {
  SetKey(Code("GrdF"));
}
TypeDescriptorObj::TypeDescriptorObj(LStream& in) : EnumerationObj(in) { SetKey(Code("Type")); }

// ---- colours -------------------------------------------------------------------

ChannelDescriptorObj::ChannelDescriptorObj(UInt32 code, double value) {
  // Red, green and blue are stored as given, on a scale of 0 to 255. The four ink channels tested
  // next are rescaled to percent, so callers pass 0 to 255 for them too: 255 becomes 100 and 51
  // becomes 20.
  SetKey(code);
  if (code == Code("Cyn ") || code == Code("Mgnt") || code == Code("Ylw ") || code == Code("Blck"))
    value = value * 100.0 / 255.0;
  AddDoubleValue(value);
}
// A value from a stream is taken as it stands, with no rescaling, since ink channels are already
// percentages there. The code is passed in because one class serves several channels.
ChannelDescriptorObj::ChannelDescriptorObj(UInt32 code, LStream& in) : ValDescriptorObj(in) { SetKey(code); }

namespace {
void ChannelName(const DescriptorObj& item, std::string& name) {
  switch (item.GetKey()) {
    // Both of these carry the name in their own text, while the channel codes below have a fixed
    // one. An unlisted code gives a placeholder text and not an error.
    case Code("Bk  "):
    case Code("Nm  "): item.GetTextValue(name); break;
    case Code("Rd  "): name = "Red"; break;
    case Code("Grn "): name = "Green"; break;
    case Code("Bl  "): name = "Blue"; break;
    case Code("Cyn "): name = "Cyan"; break;
    case Code("Mgnt"): name = "Magenta"; break;
    case Code("Ylw "): name = "Yellow"; break;
    case Code("Blck"): name = "Black"; break;
    default: name = "undefined channel type"; break;
  }
}

// A missing component counts as 0.0, so an incomplete colour still gives a usable value and
// callers need no null test.
double ChildValue(const DescriptorObj& object, UInt32 key) {
  const DescriptorObj* child = object.findChildByKey(key);
  return child ? child->GetDoubleValue() : 0.0;
}

// Leaves name untouched when the object has no 'Nm  ' item. A caller that wants an empty string in
// that case must clear it first, as GetInk does.
void ColourName(const DescriptorObj& object, std::string& name) {
  if (const DescriptorObj* child = object.findChildByKey(Code("Nm  "))) ChannelName(*child, name);
}

SInt32 ComponentByte(double v) {
  // The test is written as a negation so that NaN, which fails every comparison, also ends here.
  // Both limits must be applied before the cast, because converting a double outside the integer's
  // range is undefined. Within the limits the fraction is cut off: 127.9 gives 127.
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return SInt32(v);
}
}  // namespace

void ChannelDescriptorObj::GetName(std::string& name) const { ChannelName(*this, name); }

// A colour carries two identifiers: mItemKey says which item of the parent it is, such as 'sdwC',
// and the object's own key is its class. write puts out both. The class is 'Clr ' until a
// constructor that knows the components changes it.
ColourDescriptorObj::ColourDescriptorObj(UInt32 itemKey) : mItemKey(itemKey) { SetKey(Code("Clr ")); }
ColourDescriptorObj::ColourDescriptorObj(LStream& in, UInt32 itemKey) : ValDescriptorObj(in), mItemKey(itemKey) {
  SetKey(Code("Clr "));
}

// Builds the component items from the ink's own mode. RGB and CMYK inks are converted, the modes
// named further down throw, and an ink of a mode not listed gives a colour of class 'Clr ' without
// components.
ColourDescriptorObj::ColourDescriptorObj(const Ink& ink, UInt32 itemKey) : mItemKey(itemKey) {
  SetKey(Code("Clr "));
  // Ink components have 16 bits and the descriptor wants a byte scale, so the high byte is taken:
  // 0x80FF gives 128.
  auto high = [&](SInt32 i) { return double((UInt32(ink[i]) >> 8) & 255); };
  switch (ink.GetMode()) {
    case kDisplayRGBColorMode:
      addChild(new ChannelDescriptorObj(Code("Rd  "), high(0)));
      addChild(new ChannelDescriptorObj(Code("Grn "), high(1)));
      addChild(new ChannelDescriptorObj(Code("Bl  "), high(2)));
      SetKey(Code("RGBC"));
      return;
    case kDisplayCMYKColorMode:
      // The components are inverted on the way out, and ChannelDescriptorObj then turns the result
      // into percent. A high byte of 204 gives 255 - 204 = 51 and is stored as 20; a high byte of
      // 255 is stored as 0.
      addChild(new ChannelDescriptorObj(Code("Cyn "), 255.0 - high(0)));
      addChild(new ChannelDescriptorObj(Code("Mgnt"), 255.0 - high(1)));
      addChild(new ChannelDescriptorObj(Code("Ylw "), 255.0 - high(2)));
      addChild(new ChannelDescriptorObj(Code("Blck"), 255.0 - high(3)));
      SetKey(Code("CMYC"));
      return;
    default: break;
  }
  // What follows serves the error message: a known mode that has no conversion is named in the
  // exception. The new object is then destroyed together with the parts already built.
  const char* kind = nullptr;
  switch (ink.GetMode()) {
    case kDisplayHSBColorMode: kind = "HSB"; break;
    case kDisplayPantoneColorMode: kind = "Pantone"; break;
    case kDisplayFocoltoneColorMode: kind = "Focoltone"; break;
    case kDisplayTrumatchColorMode: kind = "TrueMatch"; break;
    case kDisplayToyo88ColorMode: kind = "Toyo88"; break;
    case kDisplayLabColorMode: kind = "LAB"; break;
    case kDisplayGreyColorMode: kind = "Grey"; break;
    case kDisplayWideCMYK: kind = "WideCMYK"; break;
    case kDisplayHKSColorMode: kind = "HKS"; break;
    case kDisplayDICColorMode: kind = "DIC"; break;
    case kDisplayTotalInkSpace: kind = "kDisplayTotalInkSpace"; break;
    case kDisplayMonitorRGBSpace: kind = "kDisplayMonitorRGBSpace"; break;
    case kDisplayDuotoneSpace: kind = "kDisplayDuotoneSpace"; break;
    case kDisplayOpacitySpace: kind = "kDisplayOpacitySpace"; break;
    case kDisplayANPA: kind = "kDisplayANPA"; break;
    case kDisplayPantonePastelCoated: kind = "kDisplayPantonePastelCoated"; break;
    case kDisplayPantoneMetalicCoated: kind = "kDisplayPantoneMetalicCoated"; break;
    default: return;  // no components
  }
  throw CLoggingException("ColourDescriptorObj", "does not support construction from %s ink", kind);
}

// The order is fixed by the object format: item identifier, type code, class name (empty), class
// identifier, item count, items. A reader takes them one after another, so no part may be left out
// or moved.
void ColourDescriptorObj::write(LStream& out) const {
  WriteID(out, mItemKey);
  WriteUInt32(out, Code("Objc"));
  WriteEmptyName(out);
  WriteID(out, GetKey());
  // The count must equal the number of items that WriteChildren puts out. Otherwise a reader would
  // stop too early or take the data after the object for another item.
  WriteUInt32(out, CountWritten());
  WriteChildren(out);
}

// Meant for a colour read from a stream, whose components lie in an 'RGBC' child. Without that
// child the ink keeps the value it came with and the name is empty, so the caller should set the
// ink to a default first.
void ColourDescriptorObj::GetInk(Ink& ink, std::string& name) const {
  name.clear();
  const DescriptorObj* rgb = findChildByKey(Code("RGBC"));
  if (!rgb) return;
  const UInt32 r = UInt32(ComponentByte(ChildValue(*rgb, Code("Rd  "))));
  const UInt32 g = UInt32(ComponentByte(ChildValue(*rgb, Code("Grn "))));
  const UInt32 b = UInt32(ComponentByte(ChildValue(*rgb, Code("Bl  "))));
  // Each byte is repeated in both halves of the 16-bit component, so that the ends of the scale
  // meet: 0 stays 0, 128 gives 0x8080 and 255 gives 0xFFFF. Taking the high byte later gives back
  // the same number.
  ink = Ink(UInt16((r << 8) | r), UInt16((g << 8) | g), UInt16((b << 8) | b), 0, kDisplayRGBColorMode);
  ColourName(*rgb, name);
}

// The highlight and shadow colours differ from a plain colour in the item key they are written
// under; the class and components come from the ink as before.
HiColourDescriptorObj::HiColourDescriptorObj(const Ink& ink) : ColourDescriptorObj(ink, Code("hglC")) {}
ShadowColourDescriptorObj::ShadowColourDescriptorObj(const Ink& ink) : ColourDescriptorObj(ink, Code("sdwC")) {}
ShadowColourDescriptorObj::ShadowColourDescriptorObj(LStream& in) : ColourDescriptorObj(in, Code("sdwC")) {}

RGBCDescriptorObj::RGBCDescriptorObj() { SetKey(Code("RGBC")); }
RGBCDescriptorObj::RGBCDescriptorObj(const Ink& ink) {
  SetKey(Code("RGBC"));
  unsigned char r = 0, g = 0, b = 0;
  // The components come from CColorInfo and not from the ink's own channels, so there is no switch
  // over the ink's mode here, unlike in ColourDescriptorObj.
  CColorInfo(ink).GetRGB(r, g, b);
  addChild(new ChannelDescriptorObj(Code("Rd  "), double(r)));
  addChild(new ChannelDescriptorObj(Code("Grn "), double(g)));
  addChild(new ChannelDescriptorObj(Code("Bl  "), double(b)));
}
RGBCDescriptorObj::RGBCDescriptorObj(LStream& in) : MiniListDescriptorObj(in) { SetKey(Code("RGBC")); }
double RGBCDescriptorObj::GetRedChannel() const { return ChildValue(*this, Code("Rd  ")); }
double RGBCDescriptorObj::GetGreenChannel() const { return ChildValue(*this, Code("Grn ")); }
double RGBCDescriptorObj::GetBlueChannel() const { return ChildValue(*this, Code("Bl  ")); }
void RGBCDescriptorObj::GetName(std::string& name) const { ColourName(*this, name); }

// ---- objects -------------------------------------------------------------------

EffectReferenceObj::EffectReferenceObj() = default;
EffectReferenceObj::EffectReferenceObj(LStream& in) : ReferenceObj(in) {}
// Reads the count and the items, without a type code, class name or class identifier before them.
// The stream must stand at the count, which is where the factory leaves it after taking the class
// identifier. The count is consumed before ReadItems starts, as it is one of its arguments.
void EffectReferenceObj::ReadObjectItems(LStream& in) { ReadItems(in, ReadSInt32(in), true); }
// Writes the effect as an item of its parent: the key as identifier, the type code, then the
// object itself. The same key is thus what the factory will dispatch on.
void EffectReferenceObj::write(LStream& out) const {
  WriteID(out, GetKey());
  WriteUInt32(out, Code("Objc"));
  ReferenceObj::write(out);
}

#define KV_EFFECT_CTORS(Name, KEY)                 \
  Name::Name() { SetKey(KEY); }                    \
  Name::Name(LStream& in) : EffectReferenceObj(in) { SetKey(KEY); }
// The keys must match the cases of MakeByCode that build these classes. The default constructors
// are needed there too: MakeEffectBody makes an empty effect first and then fills it through
// ReadObjectItems.
KV_EFFECT_CTORS(OuterShadowDescriptorObj, Code("DrSh"))
KV_EFFECT_CTORS(InnerShadowDescriptorObj, Code("IrSh"))
KV_EFFECT_CTORS(OuterGlowDescriptorObj, Code("OrGl"))
KV_EFFECT_CTORS(InnerGlowDescriptorObj, Code("IrGl"))

ObjectDescriptorObj::ObjectDescriptorObj(UInt32 itemKey, UInt32 classKey) : ReferenceObj(classKey), mItemKey(itemKey) {}
void ObjectDescriptorObj::write(LStream& out) const {
  // The item key and the class key are independent here. The class key went to ReferenceObj in the
  // constructor, while the item key is written in front of the object.
  WriteID(out, mItemKey);
  WriteUInt32(out, Code("Objc"));
  ReferenceObj::write(out);
}

BevelDescriptorObj::BevelDescriptorObj() { SetKey(Code("ebbl")); }
KV_STREAM_CTOR(BevelDescriptorObj, Code("ebbl"))
void BevelDescriptorObj::write(LStream& out) const {
  // The same code appears twice on purpose: here it is the item's identifier in its parent, and
  // after the empty name it is the class identifier of the object.
  WriteID(out, Code("ebbl"));
  WriteUInt32(out, Code("Objc"));
  WriteEmptyName(out);
  WriteID(out, Code("ebbl"));
  WriteUInt32(out, CountWritten());
  WriteChildren(out);
}

// For objects that the factory hands over with the type code still unread, since it has at most
// peeked at it. read consumes those four bytes before the object itself, so calling it with the
// stream already past the type code would put it out of step.
#define KV_TYPED_OBJECT_CTORS(Name, KEY)          \
  Name::Name(LStream& in) {                       \
    SetKey(KEY);                                  \
    Name::read(in);                               \
  }                                               \
  void Name::read(LStream& in) {                  \
    ReadUInt32(in); /* the type code ('Objc') */  \
    ReferenceObj::read(in);                       \
  }
KV_TYPED_OBJECT_CTORS(InnerGlowDescriptorRefObj, Code("IrGl"))
KV_TYPED_OBJECT_CTORS(SatinEffectRefDescriptorObj, Code("ChFX"))
KV_TYPED_OBJECT_CTORS(MpgSDescriptorObj, Code("MpgS"))
KV_TYPED_OBJECT_CTORS(TextCoordinatesDescriptorObj, Code("TxtC"))

TrnSDescriptorObj::TrnSDescriptorObj() : ReferenceObj(Code("ShpC")) {}
// The class key is 'ShpC' although the item is called 'TrnS'; write therefore puts 'TrnS' out as a
// constant identifier.
TrnSDescriptorObj::TrnSDescriptorObj(LStream& in) : ReferenceObj(Code("ShpC")) {
  ReadUInt32(in);  // the type code ('Objc')
  ReferenceObj::read(in);
}
void TrnSDescriptorObj::write(LStream& out) const {
  WriteID(out, Code("TrnS"));
  WriteUInt32(out, Code("Objc"));
  ReferenceObj::write(out);
}

CurvePointDescriptorObj::CurvePointDescriptorObj(double h, double v) : ReferenceObj(Code("CrPt")) { AddPoint(h, v); }
CurvePointDescriptorObj::CurvePointDescriptorObj(LStream& in) : ReferenceObj(in) { SetKey(Code("CrPt")); }
// Adds one horizontal and one vertical item. A point should get this call once, because a second
// call would add another pair beside the first and not replace it.
void CurvePointDescriptorObj::AddPoint(double h, double v) {
  addChild(new HorizontalPointDescriptorObj(h));
  addChild(new VerticalPointDescriptorObj(v));
}
// Starts with the type code and writes no identifier, unlike the object items above, because a
// point is an element of a curve's list and list elements have none.
void CurvePointDescriptorObj::write(LStream& out) const {
  WriteUInt32(out, Code("Objc"));
  ReferenceObj::write(out);
}

GradientDescriptorObj::GradientDescriptorObj(LStream& in) : ReferenceObj(Code("Grad")) { GradientDescriptorObj::read(in); }
void GradientDescriptorObj::read(LStream& in) {
  ReadUInt32(in);  // the type code ('Objc')
  // The length counts 16-bit units, not bytes.
  const SInt32 count = ReadSInt32(in);
  if (count < 0) throw CLoggingException("read", "gradient name of negative length %d", int(count));
  // The product is formed in 64 bits, since twice a large positive count would overflow 32. The
  // check comes before the loop so that a false length is rejected at once and not after a long
  // run of reads.
  in.CheckReadable(SInt64(count) * 2, "gradient name");
  // The class name's low bytes, at most 31 of them; the rest is read and
  // passed over.
  std::string name;
  for (SInt32 i = 0; i < count; ++i) {
    const UInt16 unit = ReadUInt16(in);
    if (SInt32(name.size()) < kNameCapacity - 1) name.push_back(char(unit & 0xFF));
  }
  // The whole array is cleared first, which leaves the copied text terminated: the loop above
  // keeps at most kNameCapacity - 1 bytes, so the last one stays 0.
  std::memset(mName, 0, sizeof(mName));
  std::memcpy(mName, name.data(), name.size());
  // The class identifier is consumed here, so MakeObject gets it as the key with the stream
  // standing just behind it, at the item count.
  DescriptorObj key(in);
  if (key.GetKey() == Code("Grdn")) {
    addChild(MakeObject(key, in));
    return;
  }
  // A gradient object of another class: its items as a plain object body,
  // under its class identifier, so that the reading stays in step.
  auto body = std::make_unique<MiniListDescriptorObj>(in);
  // The body was read without an identifier, so it now takes over the one read above. The cast
  // confines the assignment to the DescriptorObj part.
  static_cast<DescriptorObj&>(*body) = key;
  // Ownership passes to the parent here. Until this point the unique_ptr frees the body if
  // something throws.
  addChild(body.release());
}

PatternRefDescriptorObj::PatternRefDescriptorObj() : ReferenceObj(Code("Ptrn")) {}
PatternRefDescriptorObj::PatternRefDescriptorObj(LStream& in) : ReferenceObj(Code("Ptrn")) {
  PatternRefDescriptorObj::read(in);
}
// Expects the stream at the type code, with the identifier 'Ptrn' already taken. Three things
// follow: class name, class identifier and the object's items.
void PatternRefDescriptorObj::read(LStream& in) {
  ReadUInt32(in);  // the type code ('Objc')
  // The class name, as many units as its length says (editors write one
  // zero unit, other writers none), then the class identifier ('Ptrn'),
  // whose object the factory reads with its items.
  const SInt32 count = ReadSInt32(in);
  if (count < 0) throw CLoggingException("read", "pattern class name of negative length %d", int(count));
  // Checked before the loop, and with a 64-bit product, for the same reasons as the gradient name.
  in.CheckReadable(SInt64(count) * 2, "pattern class name");
  for (SInt32 i = 0; i < count; ++i) ReadUInt16(in);
  DescriptorObj key(in);
  // 'Ptrn' goes through the factory a second time here. The next long is now an item count, say 2,
  // and not a type code, so TypedUnsigned is false and a PatternDescriptorObj results instead of
  // another reference.
  addChild(MakeObject(key, in));
}
void PatternRefDescriptorObj::write(LStream& out) const {
  WriteID(out, Code("Ptrn"));
  ReferenceObj::write(out);
}
// Goes two levels down: the reference holds the 'Ptrn' object, and that holds the name and the
// identity. Both strings are cleared first, so whatever is missing comes back empty and not with
// the caller's old text.
void PatternRefDescriptorObj::GetPatternNameAndID(std::wstring& name, std::string& id) const {
  name.clear();
  id.clear();
  const DescriptorObj* pattern = findChildByKey(Code("Ptrn"));
  if (!pattern) return;
  if (const DescriptorObj* n = pattern->findChildByKey(Code("Nm  "))) n->GetTextValue(name);
  if (const DescriptorObj* i = pattern->findChildByKey(Code("Idnt"))) i->GetTextValue(id);
}

CurveDescriptorObj::CurveDescriptorObj() { SetKey(Code("Crv ")); }
CurveDescriptorObj::CurveDescriptorObj(LStream& in) {
  // A curve is preceded by a type code, which must be taken before the list is read. It is kept in
  // the object and not thrown away as in the object readers above.
  mTypeCode = ReadUInt32(in);
  VirtualListDescriptorObj::read(in);
  SetKey(Code("Crv "));
}
void CurveDescriptorObj::write(LStream& out) const { VirtualListDescriptorObj::write(out); }

#define KV_MINI_LIST_CTOR(Name, KEY) \
  Name::Name(LStream& in) : MiniListDescriptorObj(in) { SetKey(KEY); }
// These are object bodies: the class identifier has been consumed, and the count and items follow.
// Several are the short counterpart of a typed item, such as 'SoFi' and 'ChFX', and the factory
// picks between the two by looking at the next long.
KV_MINI_LIST_CTOR(ClrtDescriptorObj, Code("Clrt"))
KV_MINI_LIST_CTOR(FrFXListDescriptorObj, Code("FrFx"))
KV_MINI_LIST_CTOR(GradientFillDescriptorObj, Code("GrFl"))
KV_MINI_LIST_CTOR(GradientListDescriptorObj, Code("Grdn"))
KV_MINI_LIST_CTOR(HSBCDescriptorObj, Code("HSBC"))
KV_MINI_LIST_CTOR(PatternFillListDescriptorObj, 0)
KV_MINI_LIST_CTOR(PointDescriptorObj, 0)
KV_MINI_LIST_CTOR(SatinEffectDescriptorObj, Code("ChFX"))
KV_MINI_LIST_CTOR(ShpCDescriptorObj, Code("ShpC"))
KV_MINI_LIST_CTOR(SoFiDescriptorObj, Code("SoFi"))
KV_MINI_LIST_CTOR(TextlayerDescriptorObj, Code("TxLr"))
KV_MINI_LIST_CTOR(TrnSListDescriptorObj, 0)
KV_MINI_LIST_CTOR(WarpDescriptorObj, Code("warp"))
KV_MINI_LIST_CTOR(ebblListDescriptorObj, Code("ebLl"))
PatternDescriptorObj::PatternDescriptorObj() { SetKey(Code("Ptrn")); }
KV_MINI_LIST_CTOR(PatternDescriptorObj, Code("Ptrn"))

// ---- items with a shape of their own -------------------------------------------

WarpStyleDescriptorObj::WarpStyleDescriptorObj(LStream& in) {
  SetKey(Code("wars"));
  ReadUInt32(in);          // the type code ('enum')
  DescriptorObj type(in);  // the enumeration type, passed over
  // The value is the style's name; a value given as a code names no style.
  const SInt32 length = ReadSInt32(in);
  // Length 0 announces a four-byte code in place of a name. The code is read although it is not
  // used, so that the next item starts at the right place.
  if (length == 0) {
    ReadUInt32(in);
    return;
  }
  if (length < 0) throw CLoggingException("read", "warp style of negative length %d", int(length));
  in.CheckReadable(length, "warp style");
  std::string name(size_t(length), '\0');
  in.ReadData(name.data(), length);
  // The order of this table is the result: a style's number is its position plus one, so
  // "warpNone" is 1, "warpArc" is 2 and "warpTwist" is 16. ReadWarpDescriptor casts that number to
  // TWarpStyle, so entries must not be moved or inserted without changing the enumeration.
  static const char* const kStyles[] = {"warpNone",     "warpArc",        "warpArcUpper",   "warpArcLower",
                                        "warpArch",     "warpBulge",      "warpShellLower", "warpShellUpper",
                                        "warpFlag",     "warpWave",       "warpFish",       "warpRise",
                                        "warpFisheye",  "warpInflate",    "warpSqueeze",    "warpTwist"};
  // The comparison is exact, including case. A name that is not in the table leaves mWarpStyle at
  // its initial value.
  for (SInt32 i = 0; i < SInt32(sizeof(kStyles) / sizeof(kStyles[0])); ++i)
    if (name == kStyles[i]) mWarpStyle = i + 1;
}

WarpRotateDescriptorObj::WarpRotateDescriptorObj(LStream& in) {
  SetKey(Code("wrpR"));
  ReadUInt32(in);           // the type code ('enum')
  DescriptorObj type(in);   // the enumeration type, passed over
  DescriptorObj value(in);  // 'Hrzn' or 'Vrtc'; a name keeps the default
  // A key of 0 is the sign that the identifier was given as a string, the same test that
  // MakeObject uses.
  if (value.GetKey() != 0) mOrientation = value.GetKey();
}

GradientTypeEnumDescriptorObj::GradientTypeEnumDescriptorObj(LStream& in) {
  SetKey(Code("GrdT"));
  DescriptorObj key(in);
  mType = key;
}
void GradientTypeEnumDescriptorObj::ExtraDump(FILE* file, SInt32 indent) const {
  char mode[5];
  CodeText(GetMode(), mode);
  Tabs(file, indent);
  std::fprintf(file, "%s\n", mode);
}

// Keeps the block as raw bytes in a buffer owned by the object, without looking into it. mLength
// is set last, after the bytes have arrived, so a length is recorded only for a filled buffer.
EngineDataDescriptorObj::EngineDataDescriptorObj(LStream& in) {
  SetKey(Code("ENGN"));
  mDataType = ReadUInt32(in);
  const SInt32 length = ReadSInt32(in);
  // An empty or negative length leaves the object without a buffer, and nothing more is read.
  if (length <= 0) return;
  in.CheckReadable(length, "engine data");
  mData = reinterpret_cast<char*>(mem::alloc(length));
  try {
    in.ReadData(mData, length);
  } catch (...) {
    // A constructor that throws does not get its destructor run, so the buffer has to be released
    // here or it would leak.
    mem::free(mData);
    mData = nullptr;
    throw;
  }
  mLength = length;
}
// Copies the bytes into a buffer of its own. Sharing the pointer would make both destructors free
// the same memory.
EngineDataDescriptorObj::EngineDataDescriptorObj(const EngineDataDescriptorObj& other)
    : DescriptorObj(other), mDataType(other.mDataType), mLength(other.mLength) {
  if (other.mData && mLength > 0) {
    mData = reinterpret_cast<char*>(mem::alloc(mLength));
    std::memcpy(mData, other.mData, size_t(mLength));
  }
}
EngineDataDescriptorObj::~EngineDataDescriptorObj() { mem::free(mData); }

// ---- the factory ---------------------------------------------------------------

namespace {

// Returning the base pointer gives every reader the same type. The factory needs that for its
// conditional expressions, whose two branches build unrelated classes and would otherwise have no
// common type.
template <class T>
DescriptorObj* Make(LStream& in) {
  return new T(in);
}

// An effect object handed over by its class identifier: the stream stands
// at its item count.
template <class T>
DescriptorObj* MakeEffectBody(LStream& in) {
  // The unique_ptr frees the half-read effect if one of its items throws; release hands the
  // finished one to the caller.
  auto effect = std::make_unique<T>();
  effect->ReadObjectItems(in);
  return effect.release();
}

// Typed when the next long is above 254 (a type code rather than a length
// or count).
bool TypedSigned(LStream& in) { return SInt32(Peek4(in)) > 254; }
// Differs from TypedSigned for a long with the top bit set: 0x80000000 counts as typed here but is
// negative, and so untyped, there. For type codes such as 'Objc' (0x4F626A63) and for small counts
// both agree. The long is looked at, not consumed, so the chosen reader still finds it.
bool TypedUnsigned(LStream& in) { return Peek4(in) > 254u; }

// Expects the stream just behind the identifier and returns a new object that the caller owns.
// Where one code stands both for an item and for an object's class, the next long decides: 'Objc'
// means a typed item, while a 5 is the item count of a body.
DescriptorObj* MakeByCode(const DescriptorObj& key, LStream& in) {
  const UInt32 code = key.GetKey();
  switch (code) {
    case Code("Algn"): return Make<AlignDescriptorObj>(in);
    case Code("Angl"): return Make<AngleDescriptorObj>(in);
    case Code("Annt"): return Make<AnntDescriptorObj>(in);
    case Code("AntA"): return Make<AntAliasDescriptorObj>(in);
    case Code("BESs"): return Make<BevelEdgeDescriptorObj>(in);
    case Code("BETE"): return Make<GlowModeDescriptorObj>(in);
    // These channels share one class, so the code is handed on to become the item's key. The cyan,
    // magenta, yellow, black and grey channels have classes of their own.
    case Code("Bk  "):
    case Code("Bl  "):
    case Code("Brgh"):
    case Code("Grn "):
    case Code("H   "):
    case Code("Rd  "):
    case Code("Strt"): return new ChannelDescriptorObj(code, in);
    case Code("Blck"): return Make<BlackDescriptorObj>(in);
    case Code("BlnM"): return Make<BlendModeDescriptorObj>(in);
    case Code("ChFX"):
      // This code asks for 'Objc' itself and not for a long above 254, so any other value is read
      // as an object body.
      return Peek4(in) == Code("Objc") ? Make<SatinEffectRefDescriptorObj>(in) : Make<SatinEffectDescriptorObj>(in);
    case Code("Ckmt"): return Make<ChokeDescriptorObj>(in);
    case Code("Clr "): return new ColourDescriptorObj(in, Code("Clr "));
    case Code("Clrs"): return Make<ColourStopsDescriptorObj>(in);
    case Code("Clrt"): return Make<ClrtDescriptorObj>(in);
    case Code("Clry"): return Make<ClryDescriptorObj>(in);
    case Code("Cnty"): return Make<CntyDescriptorObj>(in);
    case Code("CrPt"): return Make<CurvePointDescriptorObj>(in);
    case Code("Crv "): return Make<CurveDescriptorObj>(in);
    case Code("Cyn "): return Make<CyanDescriptorObj>(in);
    case Code("DrSh"):
      // With 'Objc' next, the shadow is read as a typed item. With a small number next, that
      // number is the item count, and the effect is filled through ReadObjectItems.
      return TypedUnsigned(in) ? Make<DropShadowRefDescriptorObj>(in) : MakeEffectBody<OuterShadowDescriptorObj>(in);
    case Code("Dstn"): return Make<DstnDescriptorObj>(in);
    case Code("Dthr"): return Make<DitherDescriptorObj>(in);
    case Code("FStl"): return Make<FStlDescriptorObj>(in);
    case Code("FrFX"): return TypedSigned(in) ? Make<FrFXDescriptorObj>(in) : Make<FrFXListDescriptorObj>(in);
    case Code("FrFl"): return Make<FrFlDescriptorObj>(in);
    case Code("GlwT"): return Make<GlowTypeDescriptorObj>(in);
    case Code("GrFl"): return Make<Mode_DescriptorObj>(in);
    case Code("Grad"): return Make<GradientDescriptorObj>(in);
    case Code("GrdF"): return Make<GradientFillEnumDescriptorObj>(in);
    case Code("GrdL"): return Make<GradientListObj>(in);
    case Code("GrdT"): return Make<GradientTypeEnumDescriptorObj>(in);
    case Code("Grdn"): return Make<GradientListDescriptorObj>(in);
    case Code("Gry "): return Make<GryDescriptorObj>(in);
    case Code("HSBC"): return Make<HSBCDescriptorObj>(in);
    case Code("Hrzn"): return Make<HorizontalPointDescriptorObj>(in);
    case Code("Idnt"): return Make<IdentityDescriptorObj>(in);
    case Code("Inpr"): return Make<InprDescriptorObj>(in);
    case Code("Intr"): return Make<IntrDescriptorObj>(in);
    case Code("InvT"): return Make<InvertDescriptorObj>(in);
    case Code("Invr"): return Make<InvertFlagDescriptorObj>(in);
    case Code("IrGl"):
      return TypedSigned(in) ? Make<InnerGlowDescriptorRefObj>(in) : MakeEffectBody<InnerGlowDescriptorObj>(in);
    case Code("IrSh"):
      return TypedSigned(in) ? Make<InnerShadowRefDescriptorObj>(in) : MakeEffectBody<InnerShadowDescriptorObj>(in);
    case Code("Lald"): return Make<BevelAltitudeDescriptorObj>(in);
    case Code("Lctn"): return Make<LocationDescriptorObj>(in);
    case Code("Md  "): return Make<Mode_DescriptorObj>(in);
    case Code("Mdpn"): return Make<MidPointDescriptorObj>(in);
    case Code("Mgnt"): return Make<MagentaDescriptorObj>(in);
    case Code("Mnm "): return Make<MinimumDescriptorObj>(in);
    case Code("MpgS"): return Make<MpgSDescriptorObj>(in);
    case Code("Mxm "): return Make<MaximumDescriptorObj>(in);
    case Code("Nm  "): return Make<NameDescriptorObj>(in);
    case Code("Nose"): return Make<NoiseDescriptorObj>(in);
    case Code("Ofst"): return Make<OffsetDescriptorObj>(in);
    case Code("Opct"): return Make<OpacityDescriptorObj>(in);
    case Code("OrGl"):
      return TypedSigned(in) ? Make<OuterGlowRefDescriptorObj>(in) : MakeEffectBody<OuterGlowDescriptorObj>(in);
    case Code("Ornt"):
      return TypedUnsigned(in) ? Make<OrientationDescriptorObj>(in) : Make<OrientationEnumDescriptorObj>(in);
    case Code("Pnt "): return Make<PointDescriptorObj>(in);
    case Code("PntT"): return Make<PntTDescriptorObj>(in);
    case Code("Ptrn"):
      return TypedUnsigned(in) ? Make<PatternRefDescriptorObj>(in) : Make<PatternDescriptorObj>(in);
    case Code("RGBC"): return Make<RGBCDescriptorObj>(in);
    case Code("Rnds"): return Make<RandomSeedDescriptorObj>(in);
    case Code("Rvrs"): return Make<ReverseDescriptorObj>(in);
    case Code("Scl "): return Make<ScaleDescriptorObj>(in);
    case Code("Sftn"): return Make<SftnDescriptorObj>(in);
    case Code("ShTr"): return Make<ShTrDescriptorObj>(in);
    case Code("ShdN"): return Make<JitterDescriptorObj>(in);
    case Code("ShpC"): return Make<ShpCDescriptorObj>(in);
    case Code("Smth"): return Make<SmoothnessDescriptorObj>(in);
    case Code("SoFi"): return TypedSigned(in) ? Make<SoFiRefDescriptorObj>(in) : Make<SoFiDescriptorObj>(in);
    case Code("Styl"): return Make<StyleDescriptorObj>(in);
    case Code("Sz  "): return Make<SizeDescriptorObj>(in);
    case Code("TrnS"): return Make<TrnSDescriptorObj>(in);
    case Code("Trns"): return Make<TrnsDescriptorObj>(in);
    case Code("TxLr"): return Make<TextlayerDescriptorObj>(in);
    case Code("Txt "): return Make<TextDataDescriptorObj>(in);
    case Code("TxtC"): return Make<TextCoordinatesDescriptorObj>(in);
    case Code("Type"): return Make<TypeDescriptorObj>(in);
    case Code("Vrtc"): return Make<VerticalPointDescriptorObj>(in);
    case Code("Ylw "): return Make<YellowDescriptorObj>(in);
    case Code("blur"): return Make<BlurDescriptorObj>(in);
    case Code("bvlD"): return Make<BevelInversionDescriptorKey>(in);
    case Code("bvlS"): return Make<BevelStyleDescriptorObj>(in);
    case Code("bvlT"):
      // A type code leads to the enumeration item. A small number is the length of an identifier
      // and leads to the reader derived from the blend modes.
      return TypedUnsigned(in) ? Make<BevelTechniqueDescriptorObj>(in) : Make<BevelModeDescriptorObj>(in);
    case Code("ebbl"): return TypedUnsigned(in) ? Make<BevelDescriptorObj>(in) : Make<ebblListDescriptorObj>(in);
    case Code("enab"): return Make<EnableDescriptorObj>(in);
    case Code("hglC"): return Make<HilightColourDescriptorObj>(in);
    case Code("hglM"): return Make<HilightModeDescriptorObj>(in);
    case Code("hglO"): return Make<HilightOpacityDescriptorObj>(in);
    case Code("lagl"): return Make<EffectAngleDescriptorObj>(in);
    case Code("null"): return Make<RootDescriptorObj>(in);
    case Code("sdwC"): return Make<ShadowColourDescriptorObj>(in);
    case Code("sdwM"): return Make<ShadowModeDescriptorObj>(in);
    case Code("sdwO"): return Make<ShadowOpacityDescriptorObj>(in);
    case Code("srgR"): return Make<BevelStrengthDescriptorObj>(in);
    case Code("uglg"): return Make<UseGlobalAngleDescriptorObj>(in);
    case Code("warp"): return Make<WarpDescriptorObj>(in);
    // Descriptors describe their own items: one that no class claims is
    // read by its type and kept.
    default: return new KeptItemDescriptorObj(key, in);
  }
}

// For identifiers given as strings, compared exactly. Several of the classes put a four-character
// key on what they read, for example 'wars' for "warpStyle" and 'warv' for "warpValue", which is
// how ReadWarpDescriptor can look them up by code afterwards.
DescriptorObj* MakeByName(const DescriptorObj& key, LStream& in) {
  const std::string n = key.GetFullName();
  if (n == "masterFXSwitch") return Make<MasterFXDescriptorObj>(in);
  if (n == "layerConceals") return Make<LayerConcealsDescriptorObj>(in);
  if (n == "patternFill")
    return TypedSigned(in) ? Make<PatternFillDescriptorObj>(in) : Make<PatternFillListDescriptorObj>(in);
  if (n == "phase") return Make<PhaseDescriptorObj>(in);
  if (n == "antialiasGloss") return Make<AAGlossDescriptorObj>(in);
  if (n == "textGridding")
    return TypedUnsigned(in) ? Make<TextGriddingDescriptorObj>(in) : Make<TextGriddingListDescriptorObj>(in);
  if (n == "EngineData") return Make<EngineDataDescriptorObj>(in);
  if (n == "warp") return Make<WarpDescriptorObj>(in);
  if (n == "warpStyle") return Make<WarpStyleDescriptorObj>(in);
  if (n == "warpValue") return Make<WarpValueDescriptorObj>(in);
  if (n == "warpPerspective") return Make<WarpPerspectiveDescriptorObj>(in);
  if (n == "warpPerspectiveOther") return Make<WarpPerspectiveOtherDescriptorObj>(in);
  if (n == "warpRotate") return Make<WarpRotateDescriptorObj>(in);
  if (n == "useShape") return Make<UseShapeDescriptorObj>(in);
  if (n == "useTexture") return Make<UseTextureDescriptorObj>(in);
  if (n == "textureDepth") return Make<TextureDepthDescriptorObj>(in);
  if (n == "null") return Make<RootDescriptorObj>(in);
  // An unknown name is kept with its identifier, as an unknown code is, so one strange item does
  // not stop the reading of the rest.
  return new KeptItemDescriptorObj(key, in);
}

// Objects contain items that come from MakeObject again, so the depth of the call stack follows
// the data. This limit turns an excessive depth into an exception before the stack runs out.
constexpr SInt32 kMaxNesting = 100;
// Counted per thread, so that descriptors read at the same time on different threads do not use up
// each other's depth.
thread_local SInt32 sFactoryNesting = 0;

}  // namespace

// The entry point for every item read by identifier. The key must have been read and the stream
// must stand right behind it. The result is a new object owned by the caller, who normally passes
// it to addChild.
DescriptorObj* DescriptorObj::MakeObject(const DescriptorObj& key, LStream& in) {
  // Tested before the counter goes up, so a refused call leaves it unchanged. One hundred nested
  // calls are accepted and the next one throws.
  if (sFactoryNesting >= kMaxNesting) throw CLoggingException("MakeObject", "descriptor nested too deeply");
  // The counter goes down in a destructor so that it does so on an exception too. Otherwise each
  // failed read would leave it higher, and later descriptors on the thread would be refused at a
  // smaller depth.
  struct Depth {
    Depth() { ++sFactoryNesting; }
    ~Depth() { --sFactoryNesting; }
  } depth;
  // A key of 0 means that the identifier came as a string, so the name decides.
  if (key.GetKey() != 0) return MakeByCode(key, in);
  return MakeByName(key, in);
}

// ---- the warp reader -----------------------------------------------------------

WarpDescriptorValues ReadWarpDescriptor(LStream& in) {
  // The object: class name, class identifier ('warp', as a code or a name)
  // and items.
  Objc className;
  // The class name is not used, but it has to be read to reach the class identifier.
  className.read(in);
  DescriptorObj identifier(in);
  // The tree lives in this local object. The result takes plain values out of it, so nothing
  // returned points into the tree after it is gone.
  MiniListDescriptorObj root(in);
  WarpDescriptorValues values;
  // Set before the warp is looked for, so a caller can tell an empty object from one that has
  // items but no warp.
  values.hasChildren = root.size() > 0;
  // The warp's items are the object's own when its class is the warp, else
  // those of its 'warp' item.
  const bool isWarp = identifier.GetKey() == Code("warp") || std::strcmp(identifier.GetName(), "warp") == 0;
  const DescriptorObj* warp = isWarp ? &root : root.findChildByKey(Code("warp"));
  // Without a warp the values keep their defaults and hasWarp stays as it was initialised.
  if (!warp) return values;
  values.hasWarp = true;
  // dynamic_cast passes a null pointer through, so a missing item and an item of another class are
  // both skipped, and the default style stays.
  if (auto* style = dynamic_cast<const WarpStyleDescriptorObj*>(warp->findChildByKey(Code("wars"))))
    values.style = TWarpStyle(style->GetWarpStyle());
  // Each of the three numbers is independent: a missing one keeps its default while the others are
  // still taken.
  if (const DescriptorObj* v = warp->findChildByKey(Code("warv"))) values.bend = v->GetDoubleValue();
  if (const DescriptorObj* v = warp->findChildByKey(Code("wrpP"))) values.horizontal = v->GetDoubleValue();
  if (const DescriptorObj* v = warp->findChildByKey(Code("wrpO"))) values.vertical = v->GetDoubleValue();
  // The rotation is the code held by the item, 'Hrzn' or 'Vrtc' in the usual case, and not an
  // angle.
  if (auto* r = dynamic_cast<const WarpRotateDescriptorObj*>(warp->findChildByKey(Code("wrpR"))))
    values.rotation = r->GetOrientation();
  return values;
}
