// Action descriptors: the self-describing trees of keyed, typed values in
// which Photoshop keeps object-based layer data (effects in object form,
// type and warp settings, fill layers, contours).
//
// Every node is a DescriptorObj holding an ordered list of owned children
// (a slot may be empty), a four-character key and a string key of at most 31
// characters.  Readers hand each item key to the factory MakeObject, which
// builds the typed node for it and lets that node read the rest of the item;
// writers build trees from the typed constructors and stream them out.
// Descriptor data is big-endian: nodes read and write it big-endian whatever
// the stream's own byte order.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/LStreamable.h"
#include "pixels/Ink.h"
#include "toolbox/MacTypes.h"

class LStream;
class ValDescriptorObj;

// How UnitObj and the add operations take a value: 1 is a fraction stored
// as a percentage (x 100); the others store the value as given.
enum TValueRangeType : SInt32 {
  kValueRangeNone = 0,
  kValueRangeFraction = 1,
  kValueRangePercent = 2,
  kValueRangeAngle = 3,
};

namespace descriptorio {
// Big-endian primitives of descriptor data.
void WriteUInt32(LStream& out, UInt32 v);
void WriteUInt16(LStream& out, UInt16 v);
void WriteByte(LStream& out, UInt8 v);
void WriteDouble(LStream& out, double v);
// A four-character code as 32-bit 0 and the code.
void WriteID(LStream& out, UInt32 code);
// A string identifier as its 32-bit length and its characters.
void WriteStringID(LStream& out, const std::string& id);
// An empty Unicode name: count 1 and one zero character.
void WriteEmptyName(LStream& out);
UInt32 ReadUInt32(LStream& in);
SInt32 ReadSInt32(LStream& in);
UInt16 ReadUInt16(LStream& in);
double ReadDouble(LStream& in);
}  // namespace descriptorio

// The next four bytes of the stream as a big-endian number; the marker
// does not move.
UInt32 Peek4(LStream& in);

class DescriptorObj : public LStreamable {
public:
  static constexpr SInt32 kNameCapacity = 32;  // 31 characters and a NUL

  DescriptorObj();
  explicit DescriptorObj(UInt32 key);
  // Reads one key: its length, then a four-character code (length 0) or
  // the name's bytes.  A name longer than the buffer keeps its first 31
  // characters there and is kept whole for writing.
  explicit DescriptorObj(LStream& in);
  // Deep copy: children through their SpawnSelf, then key and name.
  DescriptorObj(const DescriptorObj& other);
  // Takes the other node's key and name; the children stay as they are.
  DescriptorObj& operator=(const DescriptorObj& other);
  ~DescriptorObj() override;

  void read(LStream& in) override;
  // The node's identity: its name (length and bytes, the whole name when
  // it was read longer than the buffer) when it has one, else 0 and its key.
  void write(LStream& out) const override;
  virtual void Dump(FILE* file, SInt32 indent) const;
  virtual DescriptorObj* SpawnSelf() const;
  virtual void ExtraDump(FILE* file, SInt32 indent) const;

  UInt32 GetKey() const { return mKey; }
  void SetKey(UInt32 key) { mKey = key; }
  const char* GetName() const { return mName; }
  // The name as read, whole (GetName keeps at most 31 characters, up to a
  // NUL).
  std::string GetFullName() const { return mLongName.empty() ? std::string(mName) : mLongName; }
  // Keeps at most 31 characters.
  void SetName(const char* name);
  SInt32 size() const { return SInt32(mChildren.size()); }
  // The slot at the index: null for an empty slot or an index out of range.
  DescriptorObj* getChild(SInt32 index) const;
  DescriptorObj* findChildByKey(UInt32 key) const;
  DescriptorObj* findChildByName(const char* name) const;
  // Appends the node (null gives an empty slot); the parent owns it.
  // Answers its index.
  SInt32 addChild(DescriptorObj* child);
  // Reads one typed value (type code and data) and appends its value
  // object; a type that is no descriptor type throws CLoggingException.
  void ReadEnumeration(LStream& in);
  // The factory: the typed node for the item whose key was just read into
  // `key`, reading the rest of the item.  An item whose key no class claims
  // (a four-character code or a string) is read by its type and kept whole
  // (KeptItemDescriptorObj).
  static DescriptorObj* MakeObject(const DescriptorObj& key, LStream& in);
  // Reads a key, makes its object and appends it.
  void Enumerate(LStream& in);

  // Typed getters over the direct children (see ValDescriptorObj).
  double GetDoubleValue() const;
  SInt32 GetLongValue() const;
  bool GetBoolValue() const;
  void GetTextValue(std::wstring& text) const;
  void GetTextValue(std::string& text) const;

  // Former names of size() and getChild().
  SInt32 CountChildren() const { return size(); }
  DescriptorObj* GetChild(SInt32 index) const { return getChild(index); }

protected:
  void WriteKey(LStream& out) const { DescriptorObj::write(out); }
  // Non-empty children in order.
  void WriteChildren(LStream& out) const;
  // The number of non-empty children (what a writer counts).
  UInt32 CountWritten() const;
  void ReadItems(LStream& in, SInt32 count, bool keepEmpty);
  void DumpIndent(FILE* file, SInt32 indent) const;

  std::vector<std::unique_ptr<DescriptorObj>> mChildren;
  UInt32 mKey = 0;
  char mName[kNameCapacity] = {};
  // The whole name when the one read was longer than the buffer, else empty.
  std::string mLongName;
};

// ---- value objects ---------------------------------------------------------

class BoolObj : public DescriptorObj {
public:
  explicit BoolObj(bool value);
  explicit BoolObj(LStream& in);
  void write(LStream& out) const override;
  DescriptorObj* SpawnSelf() const override { return new BoolObj(*this); }
  bool GetValue() const { return mValue != 0; }

private:
  UInt8 mValue = 0;
};

class LongObj : public DescriptorObj {
public:
  explicit LongObj(SInt32 value);
  explicit LongObj(LStream& in);
  void write(LStream& out) const override;
  void ExtraDump(FILE* file, SInt32 indent) const override;
  DescriptorObj* SpawnSelf() const override { return new LongObj(*this); }
  SInt32 GetValue() const { return mValue; }
  void SetValue(SInt32 v) { mValue = v; }

private:
  SInt32 mValue = 0;
};

class DoubleObj : public DescriptorObj {
public:
  explicit DoubleObj(double value);
  explicit DoubleObj(LStream& in);
  void write(LStream& out) const override;
  DescriptorObj* SpawnSelf() const override { return new DoubleObj(*this); }
  double GetValue() const { return mValue; }
  void SetValue(double v) { mValue = v; }

private:
  double mValue = 0.0;
};

class UnitObj : public DescriptorObj {
public:
  UnitObj();
  UnitObj(UInt32 unit, double value, TValueRangeType range);
  explicit UnitObj(LStream& in);
  void write(LStream& out) const override;
  void ExtraDump(FILE* file, SInt32 indent) const override;
  DescriptorObj* SpawnSelf() const override { return new UnitObj(*this); }
  // Stores the value (x 100 for a fraction in percent); the unit stays.
  void SetUnitValue(UInt32 unit, double value, TValueRangeType range);
  UInt32 GetUnit() const { return mUnit; }
  double GetValue() const { return mValue; }
  // 0 for an angle, else the value / 100.
  double GetAbsoluteValue() const;

private:
  UInt32 mUnit = 0;
  double mValue = 0.0;
};

class TextObj : public DescriptorObj {
public:
  explicit TextObj(const std::wstring& text);
  // One character per byte, widened as a signed byte.
  explicit TextObj(const std::string& text);
  explicit TextObj(LStream& in);
  void write(LStream& out) const override;
  DescriptorObj* SpawnSelf() const override { return new TextObj(*this); }
  void GetString(std::wstring& text) const { text = mText; }
  // Appends the low byte of every character.
  void GetString(std::string& text) const;

private:
  std::wstring mText;
};

// An 'enum' value: the type as the node's key or name, the value in an
// owned node.
class EnumeratedObj : public DescriptorObj {
public:
  explicit EnumeratedObj(LStream& in);
  EnumeratedObj(const EnumeratedObj& other);
  void write(LStream& out) const override;
  void Dump(FILE* file, SInt32 indent) const override;
  DescriptorObj* SpawnSelf() const override { return new EnumeratedObj(*this); }
  const DescriptorObj& GetValueNode() const { return *mValue; }
  static EnumeratedObj* MakeObject(const EnumeratedObj& key, LStream& in);

private:
  std::unique_ptr<DescriptorObj> mValue;
};

// One value of any descriptor type kept as its bytes: the node's key is
// the type code, and the data follows it unchanged when written.  Values
// of the types no value object reads ('comp', 'tdta', 'obj ', 'GlbO', ...)
// are kept so, and so is the value of an item whose key no class claims.
// Reading walks the data by the descriptor layout, so that it ends where
// the value ends; a type that is none of the layout's throws
// CLoggingException "MakeObject".
class RawValueObj : public DescriptorObj {
public:
  // Reads the data of a value of the type (its type code already read).
  RawValueObj(UInt32 type, LStream& in);
  // The type code, then the data.
  void write(LStream& out) const override;
  void ExtraDump(FILE* file, SInt32 indent) const override;
  DescriptorObj* SpawnSelf() const override { return new RawValueObj(*this); }
  UInt32 GetType() const { return mKey; }
  const std::vector<UInt8>& GetData() const { return mData; }
  // True for the type codes of the descriptor layout.
  static bool IsDescriptorType(UInt32 type);

private:
  std::vector<UInt8> mData;
};

// An item whose key no class claims: its key, and its value kept whole as
// one RawValueObj child.  Written back it gives the bytes it was read from.
class KeptItemDescriptorObj : public DescriptorObj {
public:
  // The key was read into `key`; reads the type code and the value.
  KeptItemDescriptorObj(const DescriptorObj& key, LStream& in);
  // The identity, then the value (type code and data).
  void write(LStream& out) const override;
  DescriptorObj* SpawnSelf() const override { return new KeptItemDescriptorObj(*this); }
  // The kept value, or null.
  const RawValueObj* GetValue() const;
};

// The Unicode class name of an object.
class Objc : public LStreamable {
public:
  Objc() = default;
  void read(LStream& in) override;
  void write(LStream& out) const override;
  const std::wstring& GetName() const { return mName; }
  void SetName(const std::wstring& name) { mName = name; }

private:
  std::wstring mName;
};

// An empty streamable.
class Descriptor : public LStreamable {
public:
  void read(LStream&) override {}
  void write(LStream&) const override {}
};

// ---- containers ------------------------------------------------------------

// An item holding typed value objects as its children.
class ValDescriptorObj : public DescriptorObj {
public:
  ValDescriptorObj();
  explicit ValDescriptorObj(LStream& in);
  explicit ValDescriptorObj(double value);
  explicit ValDescriptorObj(const std::string& text);
  explicit ValDescriptorObj(const std::wstring& text);
  void read(LStream& in) override;
  // Identity, then the children; without children a 'doub' 0.0.
  void write(LStream& out) const override;
  void ExtraDump(FILE* file, SInt32 indent) const override;
  DescriptorObj* SpawnSelf() const override { return new ValDescriptorObj(*this); }

  void AddDoubleValue(double v);
  void AddLongValue(SInt32 v);
  void AddBoolValue(bool v);
  // Degrees; above 180 the angle has 360 taken off.
  void AddAngleValue(double degrees);
  void AddPixelValue(double pixels);
  void AddPercentageValue(double value, TValueRangeType range);

protected:
  void AddUnitValue(UInt32 unit, double value, TValueRangeType range);
};

// An enumeration stored as two codes; a value written as a string is kept
// in the name buffer.
class EnumerationObj : public DescriptorObj {
public:
  EnumerationObj(UInt32 type, UInt32 enumeration);
  explicit EnumerationObj(LStream& in);
  void write(LStream& out) const override;
  UInt32 GetType() const { return mType; }
  UInt32 GetEnumeration() const { return mEnumeration; }
  // The value when it was given as a string ("" otherwise).
  const char* GetStringEnumeration() const { return mName; }

protected:
  UInt32 mType = 0;
  UInt32 mEnumeration = 0;
};

// An object: class name, class identifier (the key) and items.
class ReferenceObj : public DescriptorObj {
public:
  ReferenceObj();
  explicit ReferenceObj(UInt32 code);
  explicit ReferenceObj(LStream& in);
  // A copy is empty: no children, key 0, no names.
  ReferenceObj(const ReferenceObj& other);
  void read(LStream& in) override;
  // Class name, 0 and the key (the class identifier), the item count and
  // the items.
  void write(LStream& out) const override;
  DescriptorObj* SpawnSelf() const override { return new ReferenceObj(*this); }
  const Objc& GetClassName() const { return mClassName; }
  UInt32 GetClass() const { return mKey; }

protected:
  void WriteBody(LStream& out) const { ReferenceObj::write(out); }
  Objc mClassName;
};

// An object body without a class name: item count and items.
class MiniListDescriptorObj : public DescriptorObj {
public:
  MiniListDescriptorObj();
  explicit MiniListDescriptorObj(LStream& in);
  void read(LStream& in) override;
  void write(LStream& out) const override;
  DescriptorObj* SpawnSelf() const override { return new MiniListDescriptorObj(*this); }
};

// A 'VlLs' list: its children are value objects without keys.
class VirtualListDescriptorObj : public DescriptorObj {
public:
  VirtualListDescriptorObj();
  explicit VirtualListDescriptorObj(LStream& in);
  void read(LStream& in) override;
  void write(LStream& out) const override;
  DescriptorObj* SpawnSelf() const override { return new VirtualListDescriptorObj(*this); }
};

// The root object ('null') without a class name; items the factory does not
// know are left out.
class RootDescriptorObj : public DescriptorObj {
public:
  RootDescriptorObj();
  explicit RootDescriptorObj(LStream& in);
  void read(LStream& in) override;
  void write(LStream& out) const override;
  DescriptorObj* SpawnSelf() const override { return new RootDescriptorObj(*this); }
};

// A root object with a class name and its own key.
class RootObjc : public DescriptorObj {
public:
  RootObjc();
  explicit RootObjc(LStream& in);
  void read(LStream& in) override;
  void write(LStream& out) const override;

private:
  Objc mClassName;
};

// ---- helpers for the typed items ----------------------------------------

// Declares a value item: stream constructor, copy and SpawnSelf.
#define KV_DECLARE_VALUE_ITEM_BODY(Name)                                 \
 public:                                                                 \
  explicit Name(LStream& in);                                            \
  Name(const Name&) = default;                                           \
  DescriptorObj* SpawnSelf() const override { return new Name(*this); }

#define KV_VALUE_ITEM(Name) \
  class Name : public ValDescriptorObj { KV_DECLARE_VALUE_ITEM_BODY(Name) };
#define KV_VALUE_ITEM_WITH(Name, Arg) \
  class Name : public ValDescriptorObj { KV_DECLARE_VALUE_ITEM_BODY(Name) explicit Name(Arg v); };

KV_VALUE_ITEM_WITH(AAGlossDescriptorObj, bool)
KV_VALUE_ITEM(AlignDescriptorObj)
KV_VALUE_ITEM(AngleDescriptorObj)
KV_VALUE_ITEM_WITH(AntAliasDescriptorObj, bool)
KV_VALUE_ITEM_WITH(BevelAltitudeDescriptorObj, double)
KV_VALUE_ITEM_WITH(BevelStrengthDescriptorObj, double)
KV_VALUE_ITEM(BlackDescriptorObj)
KV_VALUE_ITEM_WITH(BlurDescriptorObj, double)
KV_VALUE_ITEM_WITH(ChokeDescriptorObj, double)
KV_VALUE_ITEM(CntyDescriptorObj)
KV_VALUE_ITEM(ColourStopsDescriptorObj)
KV_VALUE_ITEM(CyanDescriptorObj)
KV_VALUE_ITEM(DitherDescriptorObj)
KV_VALUE_ITEM(DropShadowRefDescriptorObj)
KV_VALUE_ITEM_WITH(DstnDescriptorObj, double)
KV_VALUE_ITEM_WITH(EffectAngleDescriptorObj, double)
KV_VALUE_ITEM(FrFXDescriptorObj)
KV_VALUE_ITEM(GradientFillRefDescriptorObj)
KV_VALUE_ITEM(GradientListObj)
KV_VALUE_ITEM(GryDescriptorObj)
KV_VALUE_ITEM(HilightColourDescriptorObj)
KV_VALUE_ITEM(HilightModeDescriptorObj)
KV_VALUE_ITEM(HilightOpacityDescriptorObj)
KV_VALUE_ITEM_WITH(HorizontalPointDescriptorObj, double)
KV_VALUE_ITEM_WITH(IdentityDescriptorObj, const std::string&)
KV_VALUE_ITEM(InnerShadowRefDescriptorObj)
KV_VALUE_ITEM_WITH(InprDescriptorObj, double)
KV_VALUE_ITEM(IntrDescriptorObj)
KV_VALUE_ITEM_WITH(InvertDescriptorObj, bool)
KV_VALUE_ITEM(InvertFlagDescriptorObj)
KV_VALUE_ITEM_WITH(JitterDescriptorObj, double)
KV_VALUE_ITEM_WITH(LayerConcealsDescriptorObj, bool)
KV_VALUE_ITEM(LocationDescriptorObj)
KV_VALUE_ITEM(MagentaDescriptorObj)
KV_VALUE_ITEM(MaximumDescriptorObj)
KV_VALUE_ITEM(MidPointDescriptorObj)
KV_VALUE_ITEM(MinimumDescriptorObj)
KV_VALUE_ITEM_WITH(NameDescriptorObj, const std::wstring&)
KV_VALUE_ITEM_WITH(NoiseDescriptorObj, SInt32)
KV_VALUE_ITEM(OffsetDescriptorObj)
KV_VALUE_ITEM(OrientationDescriptorObj)
KV_VALUE_ITEM(OuterGlowRefDescriptorObj)
KV_VALUE_ITEM(PatternFillDescriptorObj)
KV_VALUE_ITEM(PhaseDescriptorObj)
KV_VALUE_ITEM(PntTDescriptorObj)
KV_VALUE_ITEM(RandomSeedDescriptorObj)
KV_VALUE_ITEM(ReverseDescriptorObj)
KV_VALUE_ITEM_WITH(SftnDescriptorObj, double)
KV_VALUE_ITEM(ShTrDescriptorObj)
KV_VALUE_ITEM(SizeDescriptorObj)
KV_VALUE_ITEM(SmoothnessDescriptorObj)
KV_VALUE_ITEM(SoFiRefDescriptorObj)
KV_VALUE_ITEM(StyleDescriptorObj)
KV_VALUE_ITEM(TextDataDescriptorObj)
KV_VALUE_ITEM(TextGriddingDescriptorObj)
KV_VALUE_ITEM(TextureDepthDescriptorObj)
KV_VALUE_ITEM_WITH(UseGlobalAngleDescriptorObj, bool)
KV_VALUE_ITEM_WITH(UseShapeDescriptorObj, bool)
KV_VALUE_ITEM_WITH(UseTextureDescriptorObj, bool)
KV_VALUE_ITEM_WITH(VerticalPointDescriptorObj, double)
KV_VALUE_ITEM(WarpPerspectiveDescriptorObj)
KV_VALUE_ITEM(WarpPerspectiveOtherDescriptorObj)
KV_VALUE_ITEM(WarpValueDescriptorObj)
KV_VALUE_ITEM(YellowDescriptorObj)

class EnableDescriptorObj : public ValDescriptorObj {
  KV_DECLARE_VALUE_ITEM_BODY(EnableDescriptorObj)
  EnableDescriptorObj();
  explicit EnableDescriptorObj(bool v);
};
class MasterFXDescriptorObj : public ValDescriptorObj {
  KV_DECLARE_VALUE_ITEM_BODY(MasterFXDescriptorObj)
  MasterFXDescriptorObj();
  explicit MasterFXDescriptorObj(bool v);
};
class glwNDescriptorObj : public ValDescriptorObj {
public:
  explicit glwNDescriptorObj(UInt32 v);
  DescriptorObj* SpawnSelf() const override { return new glwNDescriptorObj(*this); }
};

// Opacities: an 8-bit opacity (its low 8 bits) or a fraction, in percent.
class OpacityDescriptorObj : public ValDescriptorObj {
  KV_DECLARE_VALUE_ITEM_BODY(OpacityDescriptorObj)
  explicit OpacityDescriptorObj(double fraction);
  explicit OpacityDescriptorObj(SInt32 opacity);
};
class HiOpacityDescriptorObj : public OpacityDescriptorObj {
public:
  explicit HiOpacityDescriptorObj(SInt32 opacity);
  DescriptorObj* SpawnSelf() const override { return new HiOpacityDescriptorObj(*this); }
};
class ShadowOpacityDescriptorObj : public OpacityDescriptorObj {
  KV_DECLARE_VALUE_ITEM_BODY(ShadowOpacityDescriptorObj)
  explicit ShadowOpacityDescriptorObj(SInt32 opacity);
};

// 'Scl ': only the unit '#Prc' is supported; any other throws
// CLoggingException "unsupported unitValueType <n>".
class ScaleDescriptorObj : public ValDescriptorObj {
  KV_DECLARE_VALUE_ITEM_BODY(ScaleDescriptorObj)
  ScaleDescriptorObj();
  ScaleDescriptorObj(double fraction, UInt32 unit);
};

// A 'UntF' item under any key (the value stored as given).
class UnitFloatDescriptorObj : public ValDescriptorObj {
public:
  UnitFloatDescriptorObj(UInt32 key, UInt32 unit, double value);
  DescriptorObj* SpawnSelf() const override { return new UnitFloatDescriptorObj(*this); }
};

// Items whose value is a code read as (key length, code); they hold no
// value child.
#define KV_CODE_ITEM(Name)                                              \
  class Name : public ValDescriptorObj {                                \
    KV_DECLARE_VALUE_ITEM_BODY(Name)                                    \
    UInt32 GetCode() const { return mCode; }                            \
                                                                        \
  private:                                                              \
    UInt32 mCode = 0;                                                   \
  };
KV_CODE_ITEM(AnntDescriptorObj)
KV_CODE_ITEM(OrientationEnumDescriptorObj)
KV_CODE_ITEM(TextGriddingListDescriptorObj)

// 'Trns': identity, 'Objc', then the item's own write.
class TrnsDescriptorObj : public ValDescriptorObj {
  KV_DECLARE_VALUE_ITEM_BODY(TrnsDescriptorObj)
  void write(LStream& out) const override;
};

// ---- blend modes -----------------------------------------------------------

// A blend-mode item: the mode is a 'long' child holding a layer blend key
// ('norm', 'mul ', ...); written as the descriptor enumeration of type
// 'BlnM'.  The keys of linear light, pin light, vivid light, linear burn,
// linear dodge and hard mix, which have no four-character enumerator, are
// written as the string enumerators "linearLight", "pinLight", "vividLight",
// "linearBurn", "linearDodge" and "hardMix"; any other key throws
// CLoggingException "write" / "Mode_DescriptorObj::write cannot convert its
// own mode" before anything is written.
class Mode_DescriptorObj : public ValDescriptorObj {
  KV_DECLARE_VALUE_ITEM_BODY(Mode_DescriptorObj)
  Mode_DescriptorObj();
  explicit Mode_DescriptorObj(UInt32 blendKey, UInt32 key = 0x4D642020 /* 'Md  ' */);
  void write(LStream& out) const override;
  void ExtraDump(FILE* file, SInt32 indent) const override;
  // The blend key: of a built item its 'long' value; of an item read from
  // data, the layer blend key of its 'BlnM' enumeration (0 when unknown).
  UInt32 GetMode() const;
  void DumpToImportLog() const {}
  // True when the key has an enumerator (four characters or a string).
  static bool HasEnumerator(UInt32 blendKey);
  // The layer blend key of a descriptor enumerator (code, or string when
  // the code is 0); 0 when there is none.
  static UInt32 BlendKeyOfEnumerator(UInt32 code, const char* string);
};
#define KV_MODE_ITEM(Name)                                              \
  class Name : public Mode_DescriptorObj {                              \
    KV_DECLARE_VALUE_ITEM_BODY(Name)                                    \
  };
class HiMode_DescriptorObj : public Mode_DescriptorObj {
public:
  explicit HiMode_DescriptorObj(UInt32 blendKey);
  DescriptorObj* SpawnSelf() const override { return new HiMode_DescriptorObj(*this); }
};
class ShadowModeDescriptorObj : public Mode_DescriptorObj {
  KV_DECLARE_VALUE_ITEM_BODY(ShadowModeDescriptorObj)
  explicit ShadowModeDescriptorObj(UInt32 blendKey);
};
KV_MODE_ITEM(ClryDescriptorObj)
KV_MODE_ITEM(FStlDescriptorObj)
KV_MODE_ITEM(FrFlDescriptorObj)
KV_MODE_ITEM(BevelModeDescriptorObj)
// Key readers: one key whose code (or, for the six string enumerators,
// their blend key) is stored as the mode.
KV_MODE_ITEM(GlowModeDescriptorObj)
KV_MODE_ITEM(BevelEdgeDescriptorObj)
KV_MODE_ITEM(BlendModeDescriptorObj)

// ---- enumeration items ---------------------------------------------------

#define KV_ENUM_ITEM(Name)                                              \
  class Name : public EnumerationObj {                                  \
  public:                                                               \
    explicit Name(UInt32 value);                                        \
    explicit Name(LStream& in);                                         \
    DescriptorObj* SpawnSelf() const override { return new Name(*this); } \
  };
KV_ENUM_ITEM(GlowEdgeDescriptorObj)
KV_ENUM_ITEM(BevelInversionDescriptorKey)
KV_ENUM_ITEM(BevelTechniqueDescriptorObj)
KV_ENUM_ITEM(GlowTypeDescriptorObj)
// 'strk' is written as the string "strokeEmboss".
KV_ENUM_ITEM(BevelStyleDescriptorObj)
class GradientFillEnumDescriptorObj : public EnumerationObj {
public:
  explicit GradientFillEnumDescriptorObj(LStream& in);
  DescriptorObj* SpawnSelf() const override { return new GradientFillEnumDescriptorObj(*this); }
};
class TypeDescriptorObj : public EnumerationObj {
public:
  explicit TypeDescriptorObj(LStream& in);
  DescriptorObj* SpawnSelf() const override { return new TypeDescriptorObj(*this); }
};

// ---- colours -----------------------------------------------------------------

// One colour component; key = the component's code.  Cyan, magenta, yellow
// and black values are stored as value x 100 / 255.
class ChannelDescriptorObj : public ValDescriptorObj {
public:
  ChannelDescriptorObj(UInt32 code, double value);
  ChannelDescriptorObj(UInt32 code, LStream& in);
  DescriptorObj* SpawnSelf() const override { return new ChannelDescriptorObj(*this); }
  void GetName(std::string& name) const;
};

// A colour item: the item key is written before the colour object, whose
// class identifier is this node's key ('Clr ' until built from an ink, then
// 'RGBC' or 'CMYC').
class ColourDescriptorObj : public ValDescriptorObj {
public:
  explicit ColourDescriptorObj(UInt32 itemKey);
  ColourDescriptorObj(LStream& in, UInt32 itemKey);
  ColourDescriptorObj(const Ink& ink, UInt32 itemKey = 0x436C7220 /* 'Clr ' */);
  DescriptorObj* SpawnSelf() const override { return new ColourDescriptorObj(*this); }
  void write(LStream& out) const override;
  // The RGB colour of a colour read from data (an 'RGBC' object) and its
  // name; any other colour leaves the ink unchanged.
  void GetInk(Ink& ink, std::string& name) const;
  UInt32 GetItemKey() const { return mItemKey; }

protected:
  UInt32 mItemKey = 0;
};
class HiColourDescriptorObj : public ColourDescriptorObj {
public:
  explicit HiColourDescriptorObj(const Ink& ink);
  DescriptorObj* SpawnSelf() const override { return new HiColourDescriptorObj(*this); }
};
class ShadowColourDescriptorObj : public ColourDescriptorObj {
public:
  explicit ShadowColourDescriptorObj(const Ink& ink);
  explicit ShadowColourDescriptorObj(LStream& in);
  DescriptorObj* SpawnSelf() const override { return new ShadowColourDescriptorObj(*this); }
};

class RGBCDescriptorObj : public MiniListDescriptorObj {
public:
  RGBCDescriptorObj();
  explicit RGBCDescriptorObj(const Ink& ink);
  explicit RGBCDescriptorObj(LStream& in);
  DescriptorObj* SpawnSelf() const override { return new RGBCDescriptorObj(*this); }
  double GetRedChannel() const;
  double GetGreenChannel() const;
  double GetBlueChannel() const;
  void GetName(std::string& name) const;
};

// ---- objects -------------------------------------------------------------

// An effect object: written as its key, 'Objc' and the object.
class EffectReferenceObj : public ReferenceObj {
public:
  EffectReferenceObj();
  explicit EffectReferenceObj(LStream& in);
  void write(LStream& out) const override;
  // The object's item count and items, for an object whose class name and
  // class identifier were read by the caller.
  void ReadObjectItems(LStream& in);
};
#define KV_EFFECT_OBJECT(Name)                                          \
  class Name : public EffectReferenceObj {                              \
  public:                                                               \
    Name();                                                             \
    explicit Name(LStream& in);                                         \
    DescriptorObj* SpawnSelf() const override { return new Name(*this); } \
  };
KV_EFFECT_OBJECT(OuterShadowDescriptorObj)
KV_EFFECT_OBJECT(InnerShadowDescriptorObj)
KV_EFFECT_OBJECT(OuterGlowDescriptorObj)
KV_EFFECT_OBJECT(InnerGlowDescriptorObj)

// An object item under any item key, with its own class identifier:
// written as the item key, 'Objc' and the object.
class ObjectDescriptorObj : public ReferenceObj {
public:
  ObjectDescriptorObj(UInt32 itemKey, UInt32 classKey);
  void write(LStream& out) const override;
  DescriptorObj* SpawnSelf() const override { return new ObjectDescriptorObj(*this); }

private:
  UInt32 mItemKey;
};

// The bevel: a value item whose object arrives as a ReferenceObj child.
class BevelDescriptorObj : public ValDescriptorObj {
  KV_DECLARE_VALUE_ITEM_BODY(BevelDescriptorObj)
  BevelDescriptorObj();
  void write(LStream& out) const override;
};

// Objects read as a type code, then the object; the class identifier read
// becomes the key.
#define KV_TYPED_OBJECT(Name)                                           \
  class Name : public ReferenceObj {                                    \
  public:                                                               \
    explicit Name(LStream& in);                                         \
    void read(LStream& in) override;                                    \
    DescriptorObj* SpawnSelf() const override { return new Name(*this); } \
  };
KV_TYPED_OBJECT(InnerGlowDescriptorRefObj)
KV_TYPED_OBJECT(SatinEffectRefDescriptorObj)
KV_TYPED_OBJECT(MpgSDescriptorObj)
KV_TYPED_OBJECT(TextCoordinatesDescriptorObj)

// A contour: 'TrnS', 'Objc' and an object of class 'ShpC'.
class TrnSDescriptorObj : public ReferenceObj {
public:
  TrnSDescriptorObj();
  explicit TrnSDescriptorObj(LStream& in);
  void write(LStream& out) const override;
  DescriptorObj* SpawnSelf() const override { return new TrnSDescriptorObj(*this); }
};

// A list entry: 'Objc' and a 'CrPt' object with 'Hrzn' and 'Vrtc'.
class CurvePointDescriptorObj : public ReferenceObj {
public:
  CurvePointDescriptorObj(double h, double v);
  explicit CurvePointDescriptorObj(LStream& in);
  void AddPoint(double h, double v);
  void write(LStream& out) const override;
  DescriptorObj* SpawnSelf() const override { return new CurvePointDescriptorObj(*this); }
};

class GradientDescriptorObj : public ReferenceObj {
public:
  explicit GradientDescriptorObj(LStream& in);
  void read(LStream& in) override;
  DescriptorObj* SpawnSelf() const override { return new GradientDescriptorObj(*this); }
};

class PatternRefDescriptorObj : public ReferenceObj {
public:
  PatternRefDescriptorObj();
  explicit PatternRefDescriptorObj(LStream& in);
  void read(LStream& in) override;
  void write(LStream& out) const override;
  DescriptorObj* SpawnSelf() const override { return new PatternRefDescriptorObj(*this); }
  void GetPatternNameAndID(std::wstring& name, std::string& id) const;
};

// 'Crv ': a 'VlLs' list of curve points.
class CurveDescriptorObj : public VirtualListDescriptorObj {
public:
  CurveDescriptorObj();
  explicit CurveDescriptorObj(LStream& in);
  void write(LStream& out) const override;
  DescriptorObj* SpawnSelf() const override { return new CurveDescriptorObj(*this); }
  // The type code read before the list ('VlLs' in Photoshop data).
  UInt32 GetTypeCode() const { return mTypeCode; }

private:
  UInt32 mTypeCode = 0;
};

#define KV_MINI_LIST(Name)                                              \
  class Name : public MiniListDescriptorObj {                           \
  public:                                                               \
    explicit Name(LStream& in);                                         \
    DescriptorObj* SpawnSelf() const override { return new Name(*this); } \
  };
KV_MINI_LIST(ClrtDescriptorObj)
KV_MINI_LIST(FrFXListDescriptorObj)
KV_MINI_LIST(GradientFillDescriptorObj)
KV_MINI_LIST(GradientListDescriptorObj)
KV_MINI_LIST(HSBCDescriptorObj)
KV_MINI_LIST(PatternFillListDescriptorObj)
KV_MINI_LIST(PointDescriptorObj)
KV_MINI_LIST(SatinEffectDescriptorObj)
KV_MINI_LIST(ShpCDescriptorObj)
KV_MINI_LIST(SoFiDescriptorObj)
KV_MINI_LIST(TextlayerDescriptorObj)
KV_MINI_LIST(TrnSListDescriptorObj)
KV_MINI_LIST(WarpDescriptorObj)
KV_MINI_LIST(ebblListDescriptorObj)
class PatternDescriptorObj : public MiniListDescriptorObj {
public:
  PatternDescriptorObj();
  explicit PatternDescriptorObj(LStream& in);
  DescriptorObj* SpawnSelf() const override { return new PatternDescriptorObj(*this); }
};

// ---- items with a shape of their own -------------------------------------

class WarpStyleDescriptorObj : public DescriptorObj {
public:
  explicit WarpStyleDescriptorObj(LStream& in);
  DescriptorObj* SpawnSelf() const override { return new WarpStyleDescriptorObj(*this); }
  SInt32 GetWarpStyle() const { return mWarpStyle; }

private:
  SInt32 mWarpStyle = 0;
};

class WarpRotateDescriptorObj : public DescriptorObj {
public:
  explicit WarpRotateDescriptorObj(LStream& in);
  DescriptorObj* SpawnSelf() const override { return new WarpRotateDescriptorObj(*this); }
  UInt32 GetOrientation() const { return mOrientation; }

private:
  UInt32 mOrientation = 0x48727A6E;  // 'Hrzn'
};

class GradientTypeEnumDescriptorObj : public DescriptorObj {
public:
  explicit GradientTypeEnumDescriptorObj(LStream& in);
  DescriptorObj* SpawnSelf() const override { return new GradientTypeEnumDescriptorObj(*this); }
  void ExtraDump(FILE* file, SInt32 indent) const override;
  UInt32 GetMode() const { return mType.GetKey(); }

private:
  DescriptorObj mType;
};

// The text engine's raw data: a type code, a length and that many bytes.
class EngineDataDescriptorObj : public DescriptorObj {
public:
  explicit EngineDataDescriptorObj(LStream& in);
  EngineDataDescriptorObj(const EngineDataDescriptorObj& other);
  EngineDataDescriptorObj& operator=(const EngineDataDescriptorObj&) = delete;
  ~EngineDataDescriptorObj() override;
  DescriptorObj* SpawnSelf() const override { return new EngineDataDescriptorObj(*this); }
  UInt32 GetDataType() const { return mDataType; }
  SInt32 GetLength() const { return mLength; }
  const char* GetData() const { return mData; }

private:
  UInt32 mDataType = 0x74647461;  // 'tdta'
  SInt32 mLength = 0;
  char* mData = nullptr;
};

// Reads a warp descriptor (an object: class name, class identifier, items)
// and answers what its 'warp' item holds; the reader the type warp uses.
struct WarpDescriptorValues;
WarpDescriptorValues ReadWarpDescriptor(LStream& in);

// The declaration helpers stay private to this header.
#undef KV_CODE_ITEM
#undef KV_DECLARE_VALUE_ITEM_BODY
#undef KV_EFFECT_OBJECT
#undef KV_ENUM_ITEM
#undef KV_MINI_LIST
#undef KV_MODE_ITEM
#undef KV_TYPED_OBJECT
#undef KV_VALUE_ITEM
#undef KV_VALUE_ITEM_WITH
