// Action descriptors: bytes written by the typed constructors (worked out by
// hand from the descriptor format), the factory's choices, the typed
// getters, refusals of bad data, and trees exchanged with python3-psd-tools.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "ByteWriter.h"
#include "common/OutsideTools.h"
#include "effects/DescriptorObj.h"
#include "foundation/CException.h"
#include "paths/TypeWarp.h"

namespace descriptor_test {

using namespace psbytes;

namespace {

// Serialises a node into a fresh big-endian stream and returns the stream's bytes, so a test can
// compare them with a ByteWriter sequence spelled out in file order.
Bytes Written(const DescriptorObj& node) {
  LHandleStream s(LStream::kBigEndian);
  node.write(s);
  return StreamBytes(s);
}

// The factory's node for an item whose key and value are the bytes.
std::unique_ptr<DescriptorObj> Make(const Bytes& bytes, SInt32* rest = nullptr) {
  // The key has to be read first: it moves the marker past the code or name, and MakeObject goes
  // on from there in the same stream, using what follows the key to choose the class.
  Input in(bytes);
  DescriptorObj key(in.stream);
  std::unique_ptr<DescriptorObj> node(DescriptorObj::MakeObject(key, in.stream));
  // The remainder is the stream's length less the marker, so 0 means the item was read to its end.
  // It is set after MakeObject returns, so a call that throws leaves the caller's value as it was.
  if (rest) *rest = in.stream.GetLength() - in.stream.GetMarker();
  return node;
}

// The four-character code of the first four characters of a text.
UInt32 DescriptorTestCode(const std::string& s) {
  // Shifts the characters in from the left, first character highest, and fills a short text with
  // spaces: "doub" gives 0x646F7562. The cast through UInt8 keeps a character above 7F from
  // spreading its sign bit over the higher bytes.
  UInt32 v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | UInt32(UInt8(i < s.size() ? s[i] : ' '));
  return v;
}

// Finds the first direct child that is a unit value, or null. An empty slot passes through the
// dynamic_cast as null and is skipped. The pointer belongs to the item, so when the item is a
// temporary it may be used only within the same full expression.
const UnitObj* UnitOf(const DescriptorObj& item) {
  for (SInt32 i = 0; i < item.size(); ++i)
    if (auto* u = dynamic_cast<const UnitObj*>(item.getChild(i))) return u;
  return nullptr;
}

TEST(DescriptorWrite, EffectObjectsCurvePointsAndSwitches) {
  // Spelled out without the Key and EmptyClass helpers: a zero length and the code form the item
  // key, then come the type, a class name of one unit (its final 0), the class code again as
  // length and code, and an item count of 0.
  EXPECT_EQ(Written(OuterShadowDescriptorObj()),
            ByteWriter().U32(0).C("DrSh").C("Objc").U32(1).U16(0).U32(0).C("DrSh").U32(0).b);
  // An item known by a string key writes the name's length and characters where a coded key writes
  // 0 and four characters.
  EXPECT_EQ(Written(MasterFXDescriptorObj(true)), ByteWriter().Name("masterFXSwitch").C("bool").U8(1).b);
  // A curve point stands in a list, so it has no item key and starts with its type code. Its two
  // coordinates are keyed items of type 'doub', even though whole numbers were passed in.
  EXPECT_EQ(Written(CurvePointDescriptorObj(0, 255)), ByteWriter()
                                                          .C("Objc")
                                                          .U32(1)
                                                          .U16(0)
                                                          .U32(0)
                                                          .C("CrPt")
                                                          .U32(2)
                                                          .Key("Hrzn")
                                                          .C("doub")
                                                          .D(0.0)
                                                          .Key("Vrtc")
                                                          .C("doub")
                                                          .D(255.0)
                                                          .b);
  // A contour as the effects export makes it.
  TrnSDescriptorObj contour;
  // The nodes are created with new and handed to their parents by addChild; the test keeps raw
  // pointers just to go on filling them and deletes none of them.
  contour.addChild(new NameDescriptorObj(L"Lin"));
  auto* curve = new CurveDescriptorObj();
  curve->addChild(new CurvePointDescriptorObj(1, 2));
  contour.addChild(curve);
  ByteWriter expect;
  // The item key 'TrnS' and the class of the object under it, 'ShpC', are different codes, and
  // both are written. The count of 2 covers the name and the curve.
  expect.Key("TrnS").C("Objc").EmptyClass().Key("ShpC").U32(2);
  // "Lin" has three characters, but its count is 4 because the final 0 unit is counted as well.
  expect.Key("Nm  ").C("TEXT").U32(4).U16('L').U16('i').U16('n').U16(0);
  expect.Key("Crv ").C("VlLs").U32(1);
  expect.C("Objc").EmptyClass().Key("CrPt").U32(2).Key("Hrzn").C("doub").D(1).Key("Vrtc").C("doub").D(2);
  EXPECT_EQ(Written(contour), expect.b);
  // A value item without a value writes a 'doub' 0.
  EXPECT_EQ(Written(EnableDescriptorObj()), ByteWriter().Key("enab").C("doub").D(0.0).b);
}

TEST(DescriptorWrite, BlendModes) {
  EXPECT_EQ(Written(Mode_DescriptorObj(FourCC("mul "))),
            ByteWriter().Key("Md  ").C("enum").Key("BlnM").Key("Mltp").b);
  // A mode has two codings: the node is built from and answers with 'mul ', while the descriptor
  // bytes hold the enumerator 'Mltp'. Callers of GetMode see the first one.
  EXPECT_EQ(Mode_DescriptorObj(FourCC("mul ")).GetMode(), FourCC("mul "));
  // Modes without a four-character enumerator are written as strings.
  const struct {
    const char* key;
    const char* name;
  } strings[] = {{"lLit", "linearLight"}, {"pLit", "pinLight"},       {"vLit", "vividLight"},
                 {"lbrn", "linearBurn"},  {"lddg", "linearDodge"}, {"hMix", "hardMix"}};
  for (const auto& s : strings) {
    // Builds the code at run time from the table's text, first character highest: "lLit" becomes
    // 0x6C4C6974.
    const UInt32 key = (UInt32(UInt8(s.key[0])) << 24) | (UInt32(UInt8(s.key[1])) << 16) |
                       (UInt32(UInt8(s.key[2])) << 8) | UInt32(UInt8(s.key[3]));
    const Bytes bytes = Written(ShadowModeDescriptorObj(key));
    EXPECT_EQ(bytes, ByteWriter().Key("sdwM").C("enum").Key("BlnM").Name(s.name).b) << s.name;
    // Read back, the item gives its mode again.
    std::unique_ptr<DescriptorObj> read(Make(bytes));
    // The item was written under 'sdwM' by ShadowModeDescriptorObj; the cast shows that what the
    // factory returns for that key can still be used as a Mode_DescriptorObj. ASSERT stops here on
    // null because the next line dereferences it.
    auto* mode = dynamic_cast<Mode_DescriptorObj*>(read.get());
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->GetMode(), key) << s.name;
    // A key reader holding the string keeps the mode too.
    std::unique_ptr<DescriptorObj> keyed(Make(ByteWriter().Key("BlnM").Name(s.name).b));
    // Here 'BlnM' is itself the item key and the string follows at once, with no 'enum' type code
    // between them. The cast to a reference throws std::bad_cast if the factory chose another
    // class.
    EXPECT_EQ(dynamic_cast<Mode_DescriptorObj&>(*keyed).GetMode(), key);
  }
  // The stream is declared outside the try block so that its length can still be looked at after
  // the exception.
  LHandleStream out(LStream::kBigEndian);
  try {
    Mode_DescriptorObj(0).write(out);
    ADD_FAILURE() << "no exception";
  } catch (const CLoggingException& e) {
    EXPECT_STREQ(e.what(), "write:Mode_DescriptorObj::write cannot convert its own mode");
  }
  // The refusal comes before the first byte, key included, so a mode that cannot be converted
  // leaves no half-written item in the stream.
  EXPECT_EQ(out.GetLength(), 0);
}

TEST(DescriptorWrite, UnitValuesAndTheirConversions) {
  ValDescriptorObj angle;
  angle.AddAngleValue(270);
  ASSERT_NE(UnitOf(angle), nullptr);
  // Angles above 180 are brought down by a full turn: 270 - 360 = -90, and further down 200 - 360
  // = -160. The boundary itself stays, so 180 is stored as 180.
  EXPECT_EQ(UnitOf(angle)->GetValue(), -90.0);
  EXPECT_EQ(UnitOf(angle)->GetUnit(), FourCC("#Ang"));
  angle.AddAngleValue(180);  // changes the value in place
  EXPECT_EQ(angle.size(), 1);
  EXPECT_EQ(UnitOf(angle)->GetValue(), 180.0);
  EXPECT_EQ(UnitOf(EffectAngleDescriptorObj(200.0))->GetValue(), -160.0);
  // An altitude of 30 lies within the range and is stored unchanged.
  EXPECT_EQ(UnitOf(BevelAltitudeDescriptorObj(30.0))->GetValue(), 30.0);

  // The argument's type selects the scale: an integer counts in 255ths and a double is a fraction.
  // So 255 gives 100 percent, 128 gives 128 / 255 x 100, about 50.2, and 0.75 gives 75. The
  // integer 256 gives 0, not a value above 100. Each value is copied out as a double while the
  // temporary item that owns the UnitObj still lives.
  const struct {
    double value;
    double percent;
  } opacities[] = {{double(UnitOf(OpacityDescriptorObj(SInt32(255)))->GetValue()), 100.0},
                   {double(UnitOf(OpacityDescriptorObj(SInt32(256)))->GetValue()), 0.0},
                   {double(UnitOf(OpacityDescriptorObj(0.75))->GetValue()), 75.0},
                   {double(UnitOf(OpacityDescriptorObj(SInt32(128)))->GetValue()), 128.0 / 255.0 * 100.0}};
  for (const auto& o : opacities) EXPECT_DOUBLE_EQ(o.value, o.percent);
  EXPECT_EQ(Written(OpacityDescriptorObj(SInt32(255))), ByteWriter().Key("Opct").C("UntF").C("#Prc").D(100.0).b);
  // Reading turns the stored percentage back into a fraction, so the 100.0 in the bytes comes out
  // as 1.0.
  EXPECT_DOUBLE_EQ(OpacityDescriptorObj(SInt32(255)).GetDoubleValue(), 1.0);

  // Noise is given in whole percent: 25 is stored as 25.0 and read as 0.25. Below, the value 0.5
  // comes with kValueRangeFraction and is multiplied by 100 before it is stored, so both ways in
  // end at the same percent unit.
  NoiseDescriptorObj noise(25);
  EXPECT_EQ(UnitOf(noise)->GetValue(), 25.0);
  EXPECT_DOUBLE_EQ(noise.GetDoubleValue(), 0.25);
  ValDescriptorObj half;
  half.AddPercentageValue(0.5, kValueRangeFraction);
  EXPECT_EQ(UnitOf(half)->GetValue(), 50.0);
  EXPECT_DOUBLE_EQ(half.GetDoubleValue(), 0.5);
  EXPECT_DOUBLE_EQ(BlurDescriptorObj(12).GetDoubleValue(), 0.12);
  EXPECT_EQ(EffectAngleDescriptorObj(45).GetDoubleValue(), 0.0);  // angles have no absolute value

  try {
    // The constructor itself refuses the unit, so making a temporary is enough to cause the
    // exception.
    ScaleDescriptorObj(1.0, FourCC("#Pxl"));
    ADD_FAILURE() << "no exception";
  } catch (const CLoggingException& e) {
    // The message prints the unit code as a decimal number: '#Pxl' is 0x2350786C, which is
    // 592476268.
    EXPECT_STREQ(e.what(), "ScaleDescriptorObj:unsupported unitValueType 592476268");
  }
  EXPECT_EQ(UnitOf(ScaleDescriptorObj(1.0, FourCC("#Prc")))->GetValue(), 100.0);
}

TEST(DescriptorWrite, EnumerationsColoursAndTexts) {
  // 'strk' is written as the string "strokeEmboss", whereas 'InrB' goes out unchanged as a
  // four-character enumerator. The enumeration's type, 'BESl', is a code in both cases.
  EXPECT_EQ(Written(BevelStyleDescriptorObj(FourCC("strk"))),
            ByteWriter().Key("bvlS").C("enum").Key("BESl").Name("strokeEmboss").b);
  EXPECT_EQ(Written(BevelStyleDescriptorObj(FourCC("InrB"))),
            ByteWriter().Key("bvlS").C("enum").Key("BESl").Key("InrB").b);

  // CMYK: (255 - high byte) x 100 / 255 percent.
  ColourDescriptorObj cmyk(Ink(0, 32768, 65535, 0, kDisplayCMYKColorMode));
  // Ink 0 is full coverage and 65535 is none. For 32768 the high byte is 128, which gives (255 -
  // 128) x 100 / 255, about 49.8. The comparison is by bytes, so the expected double must be equal
  // to its last bit, and the expression here multiplies before it divides.
  EXPECT_EQ(Written(cmyk), ByteWriter()
                               .Key("Clr ")
                               .C("Objc")
                               .EmptyClass()
                               .Key("CMYC")
                               .U32(4)
                               .Key("Cyn ")
                               .C("doub")
                               .D(100.0)
                               .Key("Mgnt")
                               .C("doub")
                               .D(127.0 * 100.0 / 255.0)
                               .Key("Ylw ")
                               .C("doub")
                               .D(0.0)
                               .Key("Blck")
                               .C("doub")
                               .D(100.0)
                               .b);
  // RGB: the high byte only; read back, the byte is repeated in both.
  const Bytes rgb = Written(ColourDescriptorObj(Ink(18 * 256 + 255, 0, 65535, 0, kDisplayRGBColorMode)));
  // The first component is 0x12FF: its high byte 18 is written and the low byte 255 is lost.
  // Reading therefore cannot restore the original ink, as the values below show.
  EXPECT_EQ(rgb, ByteWriter()
                     .Key("Clr ")
                     .C("Objc")
                     .EmptyClass()
                     .Key("RGBC")
                     .U32(3)
                     .Key("Rd  ")
                     .C("doub")
                     .D(18)
                     .Key("Grn ")
                     .C("doub")
                     .D(0)
                     .Key("Bl  ")
                     .C("doub")
                     .D(255)
                     .b);
  std::unique_ptr<DescriptorObj> colour(Make(rgb));
  auto* read = dynamic_cast<ColourDescriptorObj*>(colour.get());
  ASSERT_NE(read, nullptr);
  // The ink starts in another mode with non-zero components, and the name with a text, so that
  // everything GetInk is expected to set is seen to change.
  Ink ink(1, 1, 1, 1, kDisplayCMYKColorMode);
  std::string name = "old";
  read->GetInk(ink, name);
  EXPECT_EQ(ink.GetMode(), kDisplayRGBColorMode);
  // The byte 18 (0x12) is repeated as 0x1212, which is 18 x 257 = 4626. This maps 255 to exactly
  // 65535, so full intensity survives the trip.
  EXPECT_EQ(ink[0], 18 * 257);
  EXPECT_EQ(ink[1], 0);
  EXPECT_EQ(ink[2], 65535);
  // A plain RGB colour carries no name, and the old one is cleared instead of being left standing.
  EXPECT_EQ(name, "");
  // A CMYK colour object leaves the ink alone.
  std::unique_ptr<DescriptorObj> c2(Make(Written(cmyk)));
  Ink kept(5, 6, 7, 8, kDisplayCMYKColorMode);
  dynamic_cast<ColourDescriptorObj&>(*c2).GetInk(kept, name);
  EXPECT_EQ(kept[0], 5);
  EXPECT_EQ(kept.GetMode(), kDisplayCMYKColorMode);

  try {
    ColourDescriptorObj lab(Ink(1, 2, 3, 4, kDisplayLabColorMode));
    ADD_FAILURE() << "no exception";
  } catch (const CLoggingException& e) {
    EXPECT_STREQ(e.what(), "ColourDescriptorObj:does not support construction from LAB ink");
  }

  // Text: the count includes the final 0 unit; a byte above 7F widens as
  // a signed byte.
  EXPECT_EQ(Written(IdentityDescriptorObj(std::string("a\xE9"))),
            ByteWriter().Key("Idnt").C("TEXT").U32(3).U16('a').U16(0xFFE9).U16(0).b);
  // The count of 5 covers 'a', an embedded 0, 'b', 'c' and the final 0.
  const Bytes text = ByteWriter().Key("Nm  ").C("TEXT").U32(5).U16('a').U16(0).U16('b').U16('c').U16(0).b;
  std::unique_ptr<DescriptorObj> t(Make(text));
  std::wstring w;
  t->GetTextValue(w);
  EXPECT_EQ(w, L"abc");  // embedded 0 units are dropped
  // Writing starts from the cleaned text, so the count drops from 5 to 4 (three characters and the
  // final 0). A text read into its own class is thus not written back byte for byte when it held
  // embedded 0 units, unlike one held in a KeptItemDescriptorObj.
  EXPECT_EQ(Written(*t), ByteWriter().Key("Nm  ").C("TEXT").U32(4).U16('a').U16('b').U16('c').U16(0).b);
}

TEST(DescriptorRead, TheFactoryChoosesByKeyAndByWhatFollows) {
  // (0, 'Clr ') is a code; (4, "Clr ") a name that matches no string key,
  // so its item is kept as it stands.
  std::unique_ptr<DescriptorObj> colour(
      Make(ByteWriter().Key("Clr ").C("Objc").EmptyClass().Key("RGBC").U32(0).b));
  EXPECT_NE(dynamic_cast<ColourDescriptorObj*>(colour.get()), nullptr);
  const Bytes named = ByteWriter().Name("Clr ").C("Objc").EmptyClass().Key("RGBC").U32(0).b;
  std::unique_ptr<DescriptorObj> kept(Make(named));
  ASSERT_NE(dynamic_cast<KeptItemDescriptorObj*>(kept.get()), nullptr);
  // The text is the same as the code's, but it was stored as a name; writing the item back must
  // keep that form, or the bytes would differ.
  EXPECT_STREQ(kept->GetName(), "Clr ");
  EXPECT_EQ(Written(*kept), named);

  // A drop shadow item (type code first) and the same object handed over
  // by its class identifier (item count first).
  const Bytes items = ByteWriter().U32(1).Key("enab").C("bool").U8(1).b;
  std::unique_ptr<DescriptorObj> ref(
      Make(ByteWriter().Key("DrSh").C("Objc").EmptyClass().Key("DrSh").Append(items).b));
  ASSERT_NE(dynamic_cast<DropShadowRefDescriptorObj*>(ref.get()), nullptr);
  // The reference node itself has key 0; the code 'DrSh' sits on the object inside it. Code that
  // looks for the shadow by key has to go through the reference's child.
  EXPECT_EQ(ref->GetKey(), 0u);
  ASSERT_EQ(ref->size(), 1);
  EXPECT_EQ(ref->getChild(0)->GetKey(), FourCC("DrSh"));
  EXPECT_TRUE(ref->getChild(0)->findChildByKey(FourCC("enab"))->GetBoolValue());
  Input in(ByteWriter().EmptyClass().Key("DrSh").Append(items).b);
  Objc className;
  // A bare object begins with its class name, which must be consumed before the class code can be
  // read as a key. After that code the stream holds an item count instead of 'Objc', and from this
  // the factory makes the shadow object itself, without a reference around it.
  className.read(in.stream);
  DescriptorObj key(in.stream);
  std::unique_ptr<DescriptorObj> shadow(DescriptorObj::MakeObject(key, in.stream));
  ASSERT_NE(dynamic_cast<OuterShadowDescriptorObj*>(shadow.get()), nullptr);
  EXPECT_EQ(shadow->GetKey(), FourCC("DrSh"));
  EXPECT_TRUE(shadow->findChildByKey(FourCC("enab"))->GetBoolValue());

  // A code no class claims: the item is read by its type and kept.
  SInt32 rest = -1;
  // The remainder starts at -1, a value no finished read can leave, so the 0 expected below proves
  // that the item was consumed and the variable set.
  std::unique_ptr<DescriptorObj> unknown(Make(ByteWriter().Key("Zzzz").C("long").U32(7).b, &rest));
  ASSERT_NE(dynamic_cast<KeptItemDescriptorObj*>(unknown.get()), nullptr);
  EXPECT_EQ(unknown->GetKey(), FourCC("Zzzz"));
  EXPECT_EQ(rest, 0);

  // A root keeps both, and the items after them stay in step.
  Input root(ByteWriter()
                 .U32(3)
                 .Key("Rnds").C("long").U32(9)
                 .Key("Zzzz").C("long").U32(7)
                 .Key("Dthr").C("bool").U8(1)
                 .b);
  // The root reader expects the item count at once, with no class name or code before it. If the
  // unknown middle item were read too short or too long, the key after it would be taken from the
  // wrong place.
  RootDescriptorObj r(root.stream);
  EXPECT_EQ(r.size(), 3);
  EXPECT_EQ(r.findChildByKey(FourCC("Rnds"))->GetLongValue(), 9);
  EXPECT_NE(r.findChildByKey(FourCC("Zzzz")), nullptr);
  EXPECT_TRUE(r.findChildByKey(FourCC("Dthr"))->GetBoolValue());
  EXPECT_EQ(root.stream.GetMarker(), root.stream.GetLength());
  // The output is not the same as the input: the root writes its own key 'null' as 0 and four
  // characters, which adds eight bytes before the count.
  EXPECT_EQ(Written(r), ByteWriter()
                            .Key("null").U32(3)
                            .Key("Rnds").C("long").U32(9)
                            .Key("Zzzz").C("long").U32(7)
                            .Key("Dthr").C("bool").U8(1)
                            .b);

  // An object item without items.
  Input empty(ByteWriter().EmptyClass().Key("Objc").U32(0).b);
  // This constructor reads class name, class code and count. With a count of 0, searching gives
  // null and reading a number gives 0.0; neither throws.
  ReferenceObj none(empty.stream);
  EXPECT_EQ(none.size(), 0);
  EXPECT_EQ(none.findChildByKey(FourCC("Opct")), nullptr);
  EXPECT_EQ(none.GetDoubleValue(), 0.0);
}

TEST(DescriptorRead, TypedGetters) {
  // Builds a value item that holds the given nodes in order, null pointers included, so the
  // getters can be tried without going through a stream.
  auto item = [](std::initializer_list<DescriptorObj*> values) {
    auto v = std::make_unique<ValDescriptorObj>();
    for (DescriptorObj* d : values) v->addChild(d);
    return v;
  };
  // For an integer the LongObj wins over the DoubleObj wherever it stands: both orders answer 7,
  // not the 2 that 2.6 would give.
  EXPECT_EQ(item({new DoubleObj(2.6), new LongObj(7)})->GetLongValue(), 7);
  EXPECT_EQ(item({new LongObj(7), new DoubleObj(2.6)})->GetLongValue(), 7);
  // A lone double is cut towards zero, so -0.7 gives 0 and not -1. NaN gives 0, and 1e300 stops at
  // the largest 32-bit value; both must be dealt with before the cast, since converting a double
  // that does not fit into an integer is undefined in C++.
  EXPECT_EQ(item({new DoubleObj(-0.7)})->GetLongValue(), 0);
  EXPECT_EQ(item({new DoubleObj(NAN)})->GetLongValue(), 0);
  EXPECT_EQ(item({new DoubleObj(1e300)})->GetLongValue(), 2147483647);
  EXPECT_FALSE(item({new DoubleObj(0.0)})->GetBoolValue());
  // The truth value is taken from the double itself. Going through the integer would turn 0.6 into
  // 0 and so into false. NaN counts as true, in keeping with NaN being unequal to 0.
  EXPECT_TRUE(item({new DoubleObj(0.6)})->GetBoolValue());
  EXPECT_TRUE(item({new UnitObj(FourCC("#Pxl"), NAN, kValueRangeNone)})->GetBoolValue());
  // For a double the later value wins, whether it is a long or a double: 3 then 4 gives 4.0, and 3
  // then 0.5 gives 0.5. This differs from GetLongValue, where the type of the value decides.
  EXPECT_EQ(item({new LongObj(3), new LongObj(4)})->GetDoubleValue(), 4.0);
  EXPECT_EQ(item({new LongObj(3), new DoubleObj(0.5)})->GetDoubleValue(), 0.5);
  // Slots left empty by the factory are passed over everywhere.
  auto holes = item({nullptr, new LongObj(5), nullptr});
  EXPECT_EQ(holes->size(), 3);
  EXPECT_EQ(holes->getChild(0), nullptr);
  EXPECT_EQ(holes->GetLongValue(), 5);
  // The two zero words are the item's own key (length 0, code 0). Nothing stands between them and
  // 'long' or after the 5, so an empty slot leaves no trace in the output, though it still counts
  // in size() and in a copy.
  EXPECT_EQ(Written(*holes), ByteWriter().U32(0).U32(0).C("long").U32(5).b);
  std::unique_ptr<DescriptorObj> copy(holes->SpawnSelf());
  EXPECT_EQ(copy->size(), 3);
  EXPECT_EQ(copy->GetLongValue(), 5);
  // An object given where a value is looked up answers nothing from it.
  auto object = item({new ReferenceObj(FourCC("doub"))});
  EXPECT_EQ(object->GetDoubleValue(), 0.0);
}

TEST(DescriptorRead, NamesAndKeysAreBounded) {
  // A key name over 31 characters keeps 31; the rest is consumed.
  const std::string longName(40, 'k');
  Input in(ByteWriter().Name(longName).C("long").b);
  DescriptorObj key(in.stream);
  EXPECT_EQ(std::string(key.GetName()), longName.substr(0, 31));
  // The marker stands after the 4-byte length and all 40 characters, so the type code that follows
  // is still read from the right place although 9 characters were dropped.
  EXPECT_EQ(in.stream.GetMarker(), 44);
  // A length beyond the data, or negative, is refused.
  Input past(ByteWriter().U32(1000).Raw("abc").b);
  EXPECT_THROW(DescriptorObj{past.stream}, CException);
  // Read as a signed number, 0xFFFFFFF0 is -16.
  Input negative(ByteWriter().U32(0xFFFFFFF0).b);
  EXPECT_THROW(DescriptorObj{negative.stream}, CException);
  // A text count beyond the data fails before anything is set aside.
  EXPECT_THROW(Make(ByteWriter().Key("Nm  ").C("TEXT").U32(0x7FFFFFFF).U16('a').b), CException);
  // A class name ends at its first 0 unit: the rest stays in the stream.
  Input cls(ByteWriter().U32(3).U16('a').U16(0).U16('z').b);
  Objc name;
  name.read(cls.stream);
  EXPECT_EQ(name.GetName(), L"a");
  // Four bytes of count and two units of two bytes make 8. The count said three units, but reading
  // stopped at the 0, so 'z' is still unread.
  EXPECT_EQ(cls.stream.GetMarker(), 8);
  // A gradient class name over 31 units.
  ByteWriter g;
  // The class name has 40 units. The gradient item shows it through GetName cut to 31 characters,
  // and the object of class 'Grdn' becomes its child; finding that key below shows that the
  // dropped units were consumed too.
  g.Key("Grad").C("Objc").U32(40);
  for (int i = 0; i < 40; ++i) g.U16('g');
  g.Key("Grdn").U32(0);
  std::unique_ptr<DescriptorObj> grad(Make(g.b));
  EXPECT_EQ(std::string(grad->GetName()), std::string(31, 'g'));
  ASSERT_EQ(grad->size(), 1);
  EXPECT_EQ(grad->getChild(0)->GetKey(), FourCC("Grdn"));
}

TEST(DescriptorRead, BadStreamsEndInExceptions) {
  // Truncated inside an object item: the object's reader reports it as a
  // plain exception of the family.
  const Bytes whole = ByteWriter().EmptyClass().Key("null").U32(2).Key("Rnds").C("long").U32(9).Key("Opct").b;
  // The count promises two items, but the data stops right after the second key, so its type code
  // is missing.
  Input cut(whole);
  EXPECT_THROW(ReferenceObj{cut.stream}, CException);
  // Objects nested beyond any real document are refused.
  ByteWriter deep;
  // Every object here holds one item, which is the next object, so 5000 turns of the loop give
  // that many levels. Depth has to be limited because a short run of bytes per level is enough to
  // go one deeper.
  deep.EmptyClass().Key("null").U32(1);
  for (int i = 0; i < 5000; ++i) deep.Key("Algn").C("Objc").EmptyClass().Key("null").U32(1);
  Input nested(deep.b);
  EXPECT_THROW(ReferenceObj{nested.stream}, CException);
  // A huge item count in a short stream ends at the stream's end.
  Input count(ByteWriter().EmptyClass().Key("null").U32(0x7FFFFFFF).Key("Rnds").C("long").U32(1).b);
  EXPECT_THROW(ReferenceObj{count.stream}, CException);
  // A type that is none of the descriptor layout's is refused: nothing
  // would say where its data ends.
  for (const Bytes& bad : {ByteWriter().C("Zzzz").U32(1).b, ByteWriter().U32(3).U32(1).b}) {
    Input unknown(bad);
    try {
      ValDescriptorObj v(unknown.stream);
      ADD_FAILURE() << "no exception";
    } catch (const CLoggingException& e) {
      // rfind with position 0 tests for a beginning, so the rest of the message may vary without
      // breaking the test.
      EXPECT_EQ(std::string(e.what()).rfind("MakeObject:descriptor value of unknown type", 0), 0u) << e.what();
    }
  }
  // Keeping unclaimed items depends on knowing the length of their data, so an unknown type is
  // refused under an unclaimed key as well, and also inside a list under a named key.
  EXPECT_THROW(Make(ByteWriter().Key("Zzzz").C("Zzzz").U32(1).b), CLoggingException);
  EXPECT_THROW(Make(ByteWriter().Name("someKey").C("VlLs").U32(1).C("Zzzz").b), CLoggingException);
  // A kept value whose lengths run past the data, or are negative, ends in
  // an exception before anything is set aside for it.
  for (const Bytes& bad : {
           // Several counts are chosen to overflow 32-bit sums. 0x7FFFFFF0 added to the 16 bytes
           // already read is 0x80000000; 0x40000000 units of two bytes are also 0x80000000;
           // 0x20000000 doubles of eight bytes wrap round to 0. A bounds check must therefore not
           // be made on the overflowed result. 0xFFFFFFFB is a length of -5.
           ByteWriter().Key("Zzzz").C("tdta").U32(0x7FFFFFF0).U32(1).b,
           ByteWriter().Key("Zzzz").C("tdta").U32(0xFFFFFFFB).b,
           ByteWriter().Key("Zzzz").C("TEXT").U32(0x40000000).U16('a').b,
           ByteWriter().Key("Zzzz").C("UnFl").C("#Pxl").U32(0x20000000).D(1.0).b,
           ByteWriter().Key("Zzzz").C("VlLs").U32(0x7FFFFFFF).C("long").U32(1).b,
           ByteWriter().Key("Zzzz").C("Objc").EmptyClass().U32(0x7FFFFFFF).Raw("x").U32(0).b,
           ByteWriter().Key("Zzzz").C("enum").U32(0xFFFFFFFF).U32(0).b,
       }) {
    EXPECT_THROW(Make(bad), CException);
  }
  // Kept objects nested beyond any real document are refused too.
  ByteWriter deepKept;
  deepKept.Key("Zzzz");
  // Each turn adds the value for the key before it: an object with one item, ending with that
  // item's key, which the next turn supplies with a value.
  for (int i = 0; i < 5000; ++i) deepKept.C("Objc").EmptyClass().Key("Zzob").U32(1).Key("Zzzz");
  EXPECT_THROW(Make(deepKept.b), CException);
}

// Every value type of the descriptor layout, under a key no class claims,
// given as a code and as a name: the item is read to its end and written
// back as it was.  Bytes written by hand from the public layout.
TEST(DescriptorRead, ItemsNoClassClaimsAreKeptWhole) {
  // Each entry pairs a type code with just the bytes that follow it. The key is left out because
  // the loop below puts four kinds of key before the same value, and the type code is compared
  // apart from the data.
  const struct {
    const char* type;
    Bytes data;
  } values[] = {
      {"Objc", ByteWriter().U32(2).U16('n').U16(0).Key("Zzob").U32(2).Key("Rnds").C("long").U32(4)
                   .Name("newKey").C("doub").D(0.5).b},
      {"GlbO", ByteWriter().EmptyClass().Name("globalClass").U32(1).Key("Zzzy").C("bool").U8(1).b},
      {"ObAr", ByteWriter().U32(2).U32(0).Key("Pnt ").U32(1).Key("Hrzn").C("UnFl").C("#Pxl").U32(2).D(1.0).D(2.0).b},
      {"VlLs", ByteWriter().U32(3).C("long").U32(1).C("TEXT").U32(2).U16('x').U16(0).C("comp").U32(0).U32(9).b},
      {"obj ", ByteWriter().U32(7)
                   .C("prop").EmptyClass().Key("Lyr ").Key("Nm  ")
                   .C("Clss").EmptyClass().Key("Lyr ")
                   .C("Enmr").EmptyClass().Key("Lyr ").Key("Ordn").Key("Trgt")
                   .C("rele").EmptyClass().Key("Lyr ").U32(3)
                   .C("Idnt").U32(5)
                   .C("indx").U32(2)
                   .C("name").EmptyClass().Key("Lyr ").U32(2).U16('b').U16('g').b},
      {"doub", ByteWriter().D(-1.25).b},
      {"comp", ByteWriter().U32(0xFFFFFF00).U32(0).b},
      {"UntF", ByteWriter().C("#Pxl").D(12.0).b},
      {"UnFl", ByteWriter().C("#Pxl").U32(3).D(1.0).D(2.5).D(-3.0).b},
      {"UnFl", ByteWriter().C("#Ang").U32(0).b},
      {"TEXT", ByteWriter().U32(3).U16('a').U16(0).U16('b').b},
      {"enum", ByteWriter().Name("gradientInterpolationMethodType").Key("Perc").b},
      {"long", ByteWriter().U32(0xFFFFFFFE).b},
      {"bool", ByteWriter().U8(2).b},
      {"type", ByteWriter().EmptyClass().Key("Lyr ").b},
      {"GlbC", ByteWriter().U32(1).U16('L').Name("layerClass").b},
      {"alis", ByteWriter().U32(5).Raw("alias").b},
      {"tdta", ByteWriter().U32(4).U8(0).U8(1).U8(2).U8(3).b},
      {"tdta", ByteWriter().U32(0).b},
      {"Pth ", ByteWriter().U32(3).Raw("abc").b},
  };
  // At 33 characters this is two longer than the 31 that GetName can return, so the short and the
  // full form of the name differ.
  const std::string longKey = "aKeyLongerThanThirtyOneCharacters";
  // The length is passed explicitly because a std::string made from the bare literal would end at
  // the embedded 0 and hold just "warp".
  const std::string nulKey("warp\0Style", 10);
  for (const auto& v : values) {
    for (int keyKind = 0; keyKind < 4; ++keyKind) {
      SCOPED_TRACE(std::string(v.type) + " key kind " + std::to_string(keyKind));
      ByteWriter item;
      if (keyKind == 0) item.Key("Zzzz");
      if (keyKind == 1) item.Name("gradientsInterpolationMethod");
      if (keyKind == 2) item.Name(longKey);
      if (keyKind == 3) item.Name(nulKey);
      item.U32(DescriptorTestCode(v.type)).Append(v.data);
      // A sentinel after the item shows where the reading ended.
      Bytes stream = item.b;
      // The sentinel goes into a copy of the bytes, so item.b stays usable as the expected output.
      // A reader that stops early or runs on leaves something other than 4 bytes.
      stream.insert(stream.end(), {0xDE, 0xAD, 0xBE, 0xEF});
      SInt32 rest = -1;
      std::unique_ptr<DescriptorObj> node(Make(stream, &rest));
      auto* kept = dynamic_cast<KeptItemDescriptorObj*>(node.get());
      ASSERT_NE(kept, nullptr);
      EXPECT_EQ(rest, 4);
      ASSERT_NE(kept->GetValue(), nullptr);
      EXPECT_EQ(kept->GetValue()->GetType(), DescriptorTestCode(v.type));
      // The value's data starts after the type code, which GetType returns separately, and is held
      // exactly as it stood in the stream, embedded zeros and signs included.
      EXPECT_EQ(kept->GetValue()->GetData(), v.data);
      // With the long key and the one with an embedded 0, this holds only if the complete name is
      // written and not the shortened text that GetName returns.
      EXPECT_EQ(Written(*kept), item.b);
      // A copy writes the same.
      std::unique_ptr<DescriptorObj> copy(kept->SpawnSelf());
      EXPECT_EQ(Written(*copy), item.b);
      if (keyKind == 2) {
        EXPECT_EQ(std::string(kept->GetName()), longKey.substr(0, 31));
        EXPECT_EQ(kept->GetFullName(), longKey);
      }
      if (keyKind == 3) {
        // GetName returns a C string, so comparing it ends at the embedded 0; the five characters
        // after that 0 are not seen this way, though the write above shows that they are kept.
        EXPECT_STREQ(kept->GetName(), "warp");
      }
    }
  }
  // A known item whose value is of a type no value object reads keeps that
  // value among its children and reads on in step.
  Input known(ByteWriter()
                  .U32(2)
                  .Key("Mnm ").C("VlLs").U32(2).C("comp").U32(0).U32(7).C("obj ").U32(1).C("Idnt").U32(4)
                  .Key("Rnds").C("long").U32(3)
                  .b);
  RootDescriptorObj root(known.stream);
  EXPECT_EQ(known.stream.GetMarker(), known.stream.GetLength());
  ASSERT_EQ(root.size(), 2);
  // The item found by its key holds one value, the list, and the list's elements are children of
  // that value. Hence the step through getChild(0) before counting them.
  const DescriptorObj* list = root.findChildByKey(FourCC("Mnm "))->getChild(0);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 2);
  // The compound value has no reader of its own and stays in its place as a RawValueObj, so the
  // positions of the list's elements match the file.
  auto* comp = dynamic_cast<const RawValueObj*>(list->getChild(0));
  ASSERT_NE(comp, nullptr);
  EXPECT_EQ(comp->GetType(), FourCC("comp"));
  EXPECT_EQ(comp->GetData(), ByteWriter().U32(0).U32(7).b);
  EXPECT_EQ(root.findChildByKey(FourCC("Rnds"))->GetLongValue(), 3);
}

TEST(DescriptorRead, ItemsOfTheirOwnShape) {
  auto style = [](const std::string& name) {
    std::unique_ptr<DescriptorObj> d(Make(ByteWriter().Name("warpStyle").C("enum").Name("warpStyle").Name(name).b));
    return dynamic_cast<WarpStyleDescriptorObj&>(*d).GetWarpStyle();
  };
  // The style string is turned into a number by an exact match: "warpTwist" is 16, while the same
  // word with a capital W is unknown and gives 0.
  EXPECT_EQ(style("warpTwist"), 16);
  EXPECT_EQ(style("warpArc"), 2);
  EXPECT_EQ(style("warpTWist"), 0);
  // A style given as a code names no style and reads only the code.
  SInt32 rest = -1;
  std::unique_ptr<DescriptorObj> coded(
      Make(ByteWriter().Name("warpStyle").C("enum").Key("warp").Key("wArc").b, &rest));
  // The style falls back to 0, yet both codes after 'enum' are consumed, so a following item would
  // still be read correctly.
  EXPECT_EQ(dynamic_cast<WarpStyleDescriptorObj&>(*coded).GetWarpStyle(), 0);
  EXPECT_EQ(rest, 0);

  std::unique_ptr<DescriptorObj> rot(Make(ByteWriter().Name("warpRotate").C("enum").Key("Ornt").Key("Vrtc").b));
  EXPECT_EQ(dynamic_cast<WarpRotateDescriptorObj&>(*rot).GetOrientation(), FourCC("Vrtc"));

  std::unique_ptr<DescriptorObj> engine(Make(ByteWriter().Name("EngineData").C("tdta").U32(3).Raw("xyz").b));
  auto& e = dynamic_cast<EngineDataDescriptorObj&>(*engine);
  ASSERT_EQ(e.GetLength(), 3);
  // The data carries its own length and is not promised a final 0, so the string is built from
  // pointer and count.
  EXPECT_EQ(std::string(e.GetData(), 3), "xyz");
  std::unique_ptr<DescriptorObj> copy(e.SpawnSelf());
  EXPECT_EQ(std::string(dynamic_cast<EngineDataDescriptorObj&>(*copy).GetData(), 3), "xyz");
  // A length of 0 or below makes an empty item here instead of an exception, which is unlike a
  // 'tdta' value under an unclaimed key, where -5 is refused. The word after the length is not
  // touched, so four bytes remain.
  for (UInt32 length : {0u, 0xFFFFFFFBu}) {  // 0 and -5
    SInt32 left = -1;
    std::unique_ptr<DescriptorObj> none(Make(ByteWriter().Name("EngineData").C("tdta").U32(length).U32(1).b, &left));
    EXPECT_EQ(dynamic_cast<EngineDataDescriptorObj&>(*none).GetLength(), 0);
    EXPECT_EQ(left, 4);
  }
  EXPECT_THROW(Make(ByteWriter().Name("EngineData").C("tdta").U32(0x7FFFFFF0).U32(1).b), CException);

  // This item has no 'enum' type code: the enumerator follows the item key directly.
  std::unique_ptr<DescriptorObj> type(Make(ByteWriter().Key("GrdT").Key("Lnr ").b));
  EXPECT_EQ(dynamic_cast<GradientTypeEnumDescriptorObj&>(*type).GetMode(), FourCC("Lnr "));

  // A pattern reference: name and id; without 'Ptrn' both stay empty.
  ByteWriter p;
  // 'Ptrn' appears twice, first as the item key and then as the class of the object. The factory
  // hands back a PatternRefDescriptorObj, from which both texts are fetched in one call.
  p.Key("Ptrn").C("Objc").EmptyClass().Key("Ptrn").U32(2);
  p.Key("Nm  ").C("TEXT").U32(3).U16('P').U16('1').U16(0);
  p.Key("Idnt").C("TEXT").U32(3).U16('i').U16('d').U16(0);
  std::unique_ptr<DescriptorObj> pat(Make(p.b));
  std::wstring name = L"x";
  std::string id = "y";
  dynamic_cast<PatternRefDescriptorObj&>(*pat).GetPatternNameAndID(name, id);
  EXPECT_EQ(name, L"P1");
  EXPECT_EQ(id, "id");
  PatternRefDescriptorObj empty;
  // Both variables still hold "P1" and "id" from the call before, so the empty results prove that
  // they are cleared when there is no pattern.
  empty.GetPatternNameAndID(name, id);
  EXPECT_EQ(name, L"");
  EXPECT_EQ(id, "");

  // A string-valued enumeration reads as a string.
  std::unique_ptr<DescriptorObj> bevel(Make(ByteWriter().Key("bvlS").C("enum").Key("BESl").Name("strokeEmboss").b));
  auto& b = dynamic_cast<BevelStyleDescriptorObj&>(*bevel);
  // The value was written as a name and is asked for as a string; writing the item again must
  // choose the string form once more.
  EXPECT_STREQ(b.GetStringEnumeration(), "strokeEmboss");
  EXPECT_EQ(Written(b), ByteWriter().Key("bvlS").C("enum").Key("BESl").Name("strokeEmboss").b);
}

TEST(DescriptorDump, KeyLinesAndIndents) {
  char* text = nullptr;
  size_t length = 0;
  // open_memstream allocates the buffer and sets text and length when the stream is flushed or
  // closed. So the file is closed first, the text is copied next, and the buffer is released with
  // free last.
  FILE* f = open_memstream(&text, &length);
  ASSERT_NE(f, nullptr);
  OuterShadowDescriptorObj shadow;
  shadow.addChild(new EnableDescriptorObj(true));
  shadow.addChild(new NoiseDescriptorObj(3));
  shadow.addChild(new ValDescriptorObj());
  shadow.Dump(f, 2);
  std::fclose(f);
  const std::string dump(text, length);
  std::free(text);
  // The argument 2 is the starting depth in tabs, and each level of children adds one: the shadow
  // has two, its items three, and the unit value inside the noise item four. A key without a name
  // shows empty quotes.
  EXPECT_EQ(dump.rfind("\t\tKey:\t[DrSh].Name[\"\"]. Children:\t[3]\n", 0), 0u) << dump;
  EXPECT_NE(dump.find("\t\t\tKey:\t[enab].Name[\"\"]. Children:\t[1]\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\t\t\t\tUnit = [#Prc:][3.000000]\n"), std::string::npos) << dump;
  // An item without a value is reported by its own words in the dump.
  EXPECT_NE(dump.find("empty ValDescriptorObj"), std::string::npos) << dump;
}

// ---- python3-psd-tools -------------------------------------------------------

std::string TempPath(const char* stem) {
  // mkstemp replaces the six X characters in place and creates the file, which reserves the name;
  // therefore the path must be a writable array. The descriptor is closed at once because the path
  // is opened again by name, and the caller removes the file.
  char path[64];
  std::snprintf(path, sizeof path, "/tmp/kvdesc-%s-XXXXXX", stem);
  const int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  return path;
}

// istreambuf_iterator delivers the raw bytes without skipping white space. A file that cannot be
// opened gives an empty result, which the callers test with ASSERT_FALSE.
Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The script writes the tree called for by its name into a temporary file, which is read before it
// is removed. Its path macro must expand to a string literal, because it is joined to the literals
// on both sides.
Bytes PsdToolsWrites(const char* which) {
  const std::string path = TempPath("in");
  int status = 0;
  const std::string out = testsupport::RunCapture(
      testsupport::SystemPython() + " " KELVANE_DESCRIPTOR_SCRIPT " write " + which + " " + path, &status);
  EXPECT_EQ(status, 0) << out;
  Bytes b = ReadFile(path);
  std::remove(path.c_str());
  return b;
}

nlohmann::json PsdToolsReads(const Bytes& bytes) {
  const std::string path = TempPath("out");
  // The stream is a temporary, destroyed at the end of this statement, which flushes and closes
  // the file. The script started below would otherwise be able to find it incomplete.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  int status = 0;
  const std::string out =
      testsupport::RunCapture(testsupport::SystemPython() + " " KELVANE_DESCRIPTOR_SCRIPT " read " + path, &status);
  std::remove(path.c_str());
  // The script's exit status is tested before its output is parsed, so a failed run shows its
  // text; parse then throws if that text is not JSON.
  EXPECT_EQ(status, 0) << out;
  return nlohmann::json::parse(out);
}

// An item is an array of key, type and value, which is why callers take index 2. Returns the first
// match or null; the pointer leads into the given object, so that object must outlive it.
const nlohmann::json* Item(const nlohmann::json& object, const std::string& key) {
  for (const auto& item : object["items"])
    if (item[0] == key) return &item;
  return nullptr;
}

TEST(DescriptorPsdTools, TreesWrittenByPsdToolsReadBack) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  const Bytes bytes = PsdToolsWrites("EFFECT");
  ASSERT_FALSE(bytes.empty());
  Input in(bytes);
  ReferenceObj root(in.stream);
  EXPECT_EQ(in.stream.GetMarker(), in.stream.GetLength());
  EXPECT_EQ(root.GetKey(), FourCC("null"));
  ASSERT_EQ(root.size(), 3);
  EXPECT_NE(dynamic_cast<ScaleDescriptorObj*>(root.getChild(0)), nullptr);
  // The scale was stored as 100 percent and is read as a fraction.
  EXPECT_DOUBLE_EQ(root.getChild(0)->GetDoubleValue(), 1.0);
  auto* master = dynamic_cast<MasterFXDescriptorObj*>(root.findChildByName("masterFXSwitch"));
  ASSERT_NE(master, nullptr);
  EXPECT_TRUE(master->GetBoolValue());

  // Taken by position, because the reference node's own key is 0 and 'DrSh' is the key of the
  // object inside.
  auto* ref = dynamic_cast<DropShadowRefDescriptorObj*>(root.getChild(2));
  ASSERT_NE(ref, nullptr);
  const DescriptorObj* shadow = ref->getChild(0);
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(shadow->GetKey(), FourCC("DrSh"));
  EXPECT_EQ(shadow->size(), 8);
  EXPECT_TRUE(dynamic_cast<EnableDescriptorObj&>(*shadow->findChildByKey(FourCC("enab"))).GetBoolValue());
  EXPECT_EQ(dynamic_cast<Mode_DescriptorObj&>(*shadow->findChildByKey(FourCC("Md  "))).GetMode(), FourCC("mul "));
  Ink ink;
  std::string name;
  dynamic_cast<ColourDescriptorObj&>(*shadow->findChildByKey(FourCC("Clr "))).GetInk(ink, name);
  // Each component was a whole number from 0 to 255 and is spread over both bytes: 10 becomes
  // 2570, and 255 becomes 65535.
  EXPECT_EQ(ink[0], 10 * 257);
  EXPECT_EQ(ink[1], 20 * 257);
  EXPECT_EQ(ink[2], 255 * 257);
  EXPECT_DOUBLE_EQ(shadow->findChildByKey(FourCC("Opct"))->GetDoubleValue(), 0.75);
  const UnitObj* angle = UnitOf(*shadow->findChildByKey(FourCC("lagl")));
  ASSERT_NE(angle, nullptr);
  EXPECT_EQ(angle->GetUnit(), FourCC("#Ang"));
  EXPECT_EQ(angle->GetValue(), -90.0);
  EXPECT_EQ(UnitOf(*shadow->findChildByKey(FourCC("Dstn")))->GetValue(), 5.0);
  auto* contour = dynamic_cast<TrnSDescriptorObj*>(shadow->findChildByKey(FourCC("ShpC")));
  ASSERT_NE(contour, nullptr);
  std::wstring contourName;
  contour->findChildByKey(FourCC("Nm  "))->GetTextValue(contourName);
  EXPECT_EQ(contourName, L"Cone");
  auto* curve = dynamic_cast<CurveDescriptorObj*>(contour->findChildByKey(FourCC("Crv ")));
  ASSERT_NE(curve, nullptr);
  // The points are direct children of the curve node, with no list node between them, unlike the
  // 'Mnm ' item above or the colour stops below, where getChild(0) gives the list.
  ASSERT_EQ(curve->size(), 3);
  EXPECT_EQ(curve->getChild(1)->GetKey(), FourCC("CrPt"));
  EXPECT_EQ(curve->getChild(1)->findChildByKey(FourCC("Hrzn"))->GetDoubleValue(), 128.0);
  EXPECT_EQ(curve->getChild(1)->findChildByKey(FourCC("Vrtc"))->GetDoubleValue(), 64.0);
  // This item has a string key and is looked up by name, not by code.
  auto* conceals = shadow->findChildByName("layerConceals");
  ASSERT_NE(conceals, nullptr);
  EXPECT_FALSE(conceals->GetBoolValue());
}

TEST(DescriptorPsdTools, WarpWrittenByPsdToolsGivesItsSettings) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  const Bytes bytes = PsdToolsWrites("WARP");
  ASSERT_FALSE(bytes.empty());
  Input in(bytes);
  const WarpDescriptorValues v = ReadWarpDescriptor(in.stream);
  EXPECT_TRUE(v.hasChildren);
  EXPECT_TRUE(v.hasWarp);
  // Each setting may be absent, so the test stops here unless they are all present; the lines
  // below dereference them.
  ASSERT_TRUE(v.style && v.bend && v.horizontal && v.vertical && v.rotation);
  // 2 is the number given to "warpArc", as in ItemsOfTheirOwnShape.
  EXPECT_EQ(*v.style, 2);
  EXPECT_EQ(*v.bend, 12.5);
  EXPECT_EQ(*v.horizontal, 3.0);
  EXPECT_EQ(*v.vertical, -4.0);
  EXPECT_EQ(*v.rotation, FourCC("Vrtc"));
}

// Every value type psd-tools writes, each under a key no class claims (as
// a code or a name, one longer than the name buffer): the whole tree is
// read to its end and written back byte for byte.
TEST(DescriptorPsdTools, ItemsOfEveryTypeAreKeptAndWrittenBackUnchanged) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  const Bytes bytes = PsdToolsWrites("KINDS");
  ASSERT_FALSE(bytes.empty());
  // The same bytes are also read by psd-tools, whose tree tells which key and type to expect at
  // each position, so the expected values do not come from the reader under test.
  const nlohmann::json j = PsdToolsReads(bytes);
  Input in(bytes);
  ReferenceObj root(in.stream);
  EXPECT_EQ(in.stream.GetMarker(), in.stream.GetLength());
  ASSERT_EQ(size_t(root.size()), j["tree"]["items"].size());
  for (SInt32 i = 0; i < root.size(); ++i) {
    auto* kept = dynamic_cast<const KeptItemDescriptorObj*>(root.getChild(i));
    ASSERT_NE(kept, nullptr) << i;
    const nlohmann::json& item = j["tree"]["items"][size_t(i)];
    // Compared with the full name, since GetName would return a long key cut to 31 characters.
    EXPECT_EQ(kept->GetFullName(), item[0].get<std::string>()) << i;
    const std::string type = item[1].get<std::string>();
    EXPECT_EQ(kept->GetValue()->GetType(), DescriptorTestCode(type)) << i;
  }
  EXPECT_EQ(Written(root), bytes);
}

// A gradient fill as a current editor stores it: the string-keyed
// interpolation method, stops of Lab and book colours and an offset object
// are kept, and the items the fill reader looks for read as psd-tools reads
// them.
TEST(DescriptorPsdTools, ACurrentGradientFillReadsToItsEnd) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  const Bytes bytes = PsdToolsWrites("GRADIENT");
  ASSERT_FALSE(bytes.empty());
  // The subtree is copied, because the document returned by the call is gone at the end of the
  // statement; m, g and want below are references into this copy.
  const nlohmann::json tree = PsdToolsReads(bytes)["tree"];
  Input in(bytes);
  ReferenceObj root(in.stream);
  EXPECT_EQ(in.stream.GetMarker(), in.stream.GetLength());
  ASSERT_EQ(size_t(root.size()), tree["items"].size());
  auto* method = dynamic_cast<KeptItemDescriptorObj*>(root.findChildByName("gradientsInterpolationMethod"));
  ASSERT_NE(method, nullptr);
  // Index 2 is the item's value, here the enumeration's type and its value. The type's name is
  // taken from psd-tools' reading and put back into the expected bytes.
  const nlohmann::json& m = (*Item(tree, "gradientsInterpolationMethod"))[2];
  EXPECT_EQ(Written(*method), ByteWriter()
                                  .Name("gradientsInterpolationMethod")
                                  .C("enum")
                                  .Name(m[0].get<std::string>())
                                  .Key("Perc")
                                  .b);
  auto* type = dynamic_cast<TypeDescriptorObj*>(root.findChildByKey(FourCC("Type")));
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->GetEnumeration(), FourCC("Rdl "));
  const nlohmann::json& g = (*Item(tree, "Grad"))[2];
  const DescriptorObj* grad = root.findChildByKey(FourCC("Grad"));
  ASSERT_NE(grad, nullptr);
  const DescriptorObj* list = grad->findChildByKey(FourCC("Grdn"));
  ASSERT_NE(list, nullptr);
  std::wstring name;
  list->findChildByKey(FourCC("Nm  "))->GetTextValue(name);
  EXPECT_EQ(name, L"Dusk");
  // The fill kind is found under its key as an EnumerationObj, so its code is asked of the item
  // directly.
  EXPECT_EQ(dynamic_cast<const EnumerationObj&>(*list->findChildByKey(FourCC("GrdF"))).GetEnumeration(),
            FourCC("CstS"));
  // The three colour stops, each with its location; the Lab colour's
  // components are kept items.
  const DescriptorObj* stops = list->findChildByKey(FourCC("Clrs"))->getChild(0);
  ASSERT_NE(stops, nullptr);
  const nlohmann::json& want = (*Item(g, "Clrs"))[2];
  ASSERT_EQ(size_t(stops->size()), want.size());
  // List elements have no key, so psd-tools gives them as pairs of type and value: the object of a
  // stop is at index 1, while the value of an item such as "Lctn" is at index 2.
  for (SInt32 i = 0; i < stops->size(); ++i)
    EXPECT_EQ(stops->getChild(i)->findChildByKey(FourCC("Lctn"))->GetLongValue(),
              (*Item(want[size_t(i)][1], "Lctn"))[2].get<int>())
        << i;
  // The colour item of the second stop wraps the actual colour object, whose key is the class
  // code. 'LbCl' itself is made into a node with searchable items, while its component 'Lmnc' is a
  // KeptItemDescriptorObj.
  const DescriptorObj* lab = stops->getChild(1)->findChildByKey(FourCC("Clr "))->getChild(0);
  ASSERT_NE(lab, nullptr);
  EXPECT_EQ(lab->GetKey(), FourCC("LbCl"));
  EXPECT_NE(dynamic_cast<const KeptItemDescriptorObj*>(lab->findChildByKey(FourCC("Lmnc"))), nullptr);
  EXPECT_TRUE(root.findChildByKey(FourCC("Dthr"))->GetBoolValue());
  EXPECT_FALSE(root.findChildByKey(FourCC("Algn"))->GetBoolValue());
}

TEST(DescriptorPsdTools, PsdToolsReadsOurTrees) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  // The tree is built through the constructors alone, so this tests the writing side against
  // another reader.
  ReferenceObj root(FourCC("null"));
  root.addChild(new ScaleDescriptorObj(1.0, FourCC("#Prc")));
  root.addChild(new MasterFXDescriptorObj(true));
  auto* shadow = new OuterShadowDescriptorObj();
  shadow->addChild(new EnableDescriptorObj(true));
  shadow->addChild(new Mode_DescriptorObj(FourCC("lLit")));
  // The high bytes 0x12, 0x34 and 0xFF are expected back as 18, 52 and 255.
  shadow->addChild(new ColourDescriptorObj(Ink(0x1200, 0x3400, 0xFF00, 0, kDisplayRGBColorMode)));
  shadow->addChild(new OpacityDescriptorObj(SInt32(255)));
  shadow->addChild(new EffectAngleDescriptorObj(270));
  shadow->addChild(new NoiseDescriptorObj(12));
  shadow->addChild(new LayerConcealsDescriptorObj(true));
  auto* contour = new TrnSDescriptorObj();
  contour->addChild(new NameDescriptorObj(L"Linear"));
  auto* curve = new CurveDescriptorObj();
  curve->addChild(new CurvePointDescriptorObj(0, 0));
  curve->addChild(new CurvePointDescriptorObj(255, 128));
  contour->addChild(curve);
  shadow->addChild(contour);
  shadow->addChild(new BevelStyleDescriptorObj(FourCC("strk")));
  root.addChild(shadow);
  const nlohmann::json j = PsdToolsReads(Written(root));
  // No bytes may be left over after the tree; a wrong count or length could otherwise pass
  // unnoticed when the items before it read well.
  EXPECT_EQ(j["rest"], 0);
  const nlohmann::json& tree = j["tree"];
  EXPECT_EQ(tree["class"], "null");
  // The number of items is asserted with the whole tree as the message, since the lines below
  // dereference what Item returns and would fail on null without saying what was read.
  ASSERT_EQ(tree["items"].size(), 3u) << tree.dump();
  EXPECT_EQ(*Item(tree, "Scl "), nlohmann::json::parse(R"(["Scl ", "UntF", ["#Prc", 100.0]])"));
  EXPECT_EQ(*Item(tree, "masterFXSwitch"), nlohmann::json::parse(R"(["masterFXSwitch", "bool", true])"));
  // The shadow was added to the root directly, without a reference node, and still comes out as an
  // item with key and class 'DrSh'.
  const nlohmann::json& d = (*Item(tree, "DrSh"))[2];
  EXPECT_EQ(d["class"], "DrSh");
  EXPECT_EQ(*Item(d, "Md  "), nlohmann::json::parse(R"(["Md  ", "enum", ["BlnM", "linearLight"]])"));
  EXPECT_EQ((*Item(d, "Clr "))[2]["class"], "RGBC");
  EXPECT_EQ((*Item(d, "Clr "))[2]["items"],
            nlohmann::json::parse(R"([["Rd  ", "doub", 18.0], ["Grn ", "doub", 52.0], ["Bl  ", "doub", 255.0]])"));
  EXPECT_EQ((*Item(d, "Opct"))[2], nlohmann::json::parse(R"(["#Prc", 100.0])"));
  // The 270 degrees passed in were brought into range before writing, so the other reader sees
  // -90.
  EXPECT_EQ((*Item(d, "lagl"))[2], nlohmann::json::parse(R"(["#Ang", -90.0])"));
  EXPECT_EQ((*Item(d, "Nose"))[2], nlohmann::json::parse(R"(["#Prc", 12.0])"));
  EXPECT_EQ(*Item(d, "layerConceals"), nlohmann::json::parse(R"(["layerConceals", "bool", true])"));
  EXPECT_EQ(*Item(d, "bvlS"), nlohmann::json::parse(R"(["bvlS", "enum", ["BESl", "strokeEmboss"]])"));
  const nlohmann::json& c = (*Item(d, "TrnS"))[2];
  EXPECT_EQ(c["class"], "ShpC");
  // Our texts count their final 0 unit, which psd-tools keeps in the string.
  EXPECT_EQ(*Item(c, "Nm  "), nlohmann::json::parse(R"(["Nm  ", "TEXT", "Linear\u0000"])"));
  const nlohmann::json& points = (*Item(c, "Crv "))[2];
  ASSERT_EQ(points.size(), 2u);
  // points[1] is the second point and its index 1 the object, as list elements are pairs of type
  // and value. The coordinates 255 and 128 are stored as they were given, without scaling.
  EXPECT_EQ(points[1][1]["class"], "CrPt");
  EXPECT_EQ(points[1][1]["items"],
            nlohmann::json::parse(R"([["Hrzn", "doub", 255.0], ["Vrtc", "doub", 128.0]])"));
}

}  // namespace

}  // namespace descriptor_test
