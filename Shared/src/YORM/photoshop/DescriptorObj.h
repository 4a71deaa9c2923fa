// The action-descriptor nodes of Photoshop data, as far as the layer-effect
// export writes them.  Every node writes itself big-endian (whatever the
// stream's byte order): a four-character key or class as a 32-bit 0 and the
// four characters, a string key as its 32-bit length and its characters.
// A node owns its children and writes them in order, depth first.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pixels/Ink.h"
#include "toolbox/MacTypes.h"

class LStream;

class DescriptorObj {
public:
  // A node under a four-character key (0: no key, as for the root and the
  // elements of a list) or under a string key.
  explicit DescriptorObj(UInt32 key = 0);
  explicit DescriptorObj(const std::string& stringKey);
  virtual ~DescriptorObj();
  DescriptorObj(const DescriptorObj&) = delete;
  DescriptorObj& operator=(const DescriptorObj&) = delete;

  // Appends an owned child.
  void addChild(DescriptorObj* child);
  SInt32 CountChildren() const { return SInt32(mChildren.size()); }
  DescriptorObj* GetChild(SInt32 index) const;

  UInt32 GetKey() const { return mKey; }
  const std::string& GetStringKey() const { return mStringKey; }

  virtual void write(LStream& out) const;

protected:
  void WriteKey(LStream& out) const;
  void WriteChildren(LStream& out) const;

  UInt32 mKey;
  std::string mStringKey;
  std::vector<std::unique_ptr<DescriptorObj>> mChildren;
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
}  // namespace descriptorio

// A descriptor: empty name, class, child count and children (no key).
class ReferenceObj : public DescriptorObj {
public:
  explicit ReferenceObj(UInt32 classKey);
  void write(LStream& out) const override;
  UInt32 GetClass() const { return mClass; }

protected:
  // The descriptor body: name, class, count and children.
  void WriteBody(LStream& out) const;
  UInt32 mClass;
};

// A keyed 'Objc' item whose descriptor has the class `classKey`.
class ObjectDescriptorObj : public ReferenceObj {
public:
  ObjectDescriptorObj(UInt32 key, UInt32 classKey);
  void write(LStream& out) const override;
};

class OuterShadowDescriptorObj : public ObjectDescriptorObj {
public:
  OuterShadowDescriptorObj();
};
class InnerShadowDescriptorObj : public ObjectDescriptorObj {
public:
  InnerShadowDescriptorObj();
};
class OuterGlowDescriptorObj : public ObjectDescriptorObj {
public:
  OuterGlowDescriptorObj();
};
class InnerGlowDescriptorObj : public ObjectDescriptorObj {
public:
  InnerGlowDescriptorObj();
};
class BevelDescriptorObj : public ObjectDescriptorObj {
public:
  BevelDescriptorObj();
};
// The contour of an effect: class 'ShpC' under 'TrnS'.
class TrnSDescriptorObj : public ObjectDescriptorObj {
public:
  TrnSDescriptorObj();
};

// 'bool' items.
class BoolDescriptorObj : public DescriptorObj {
public:
  BoolDescriptorObj(UInt32 key, bool value);
  BoolDescriptorObj(const std::string& key, bool value);
  void write(LStream& out) const override;
  bool GetValue() const { return mValue; }

private:
  bool mValue;
};
class MasterFXDescriptorObj : public BoolDescriptorObj {
public:
  explicit MasterFXDescriptorObj(bool v);
};
class EnableDescriptorObj : public BoolDescriptorObj {
public:
  explicit EnableDescriptorObj(bool v);
};
class UseGlobalAngleDescriptorObj : public BoolDescriptorObj {
public:
  explicit UseGlobalAngleDescriptorObj(bool v);
};
class AntAliasDescriptorObj : public BoolDescriptorObj {
public:
  explicit AntAliasDescriptorObj(bool v);
};
class LayerConcealsDescriptorObj : public BoolDescriptorObj {
public:
  explicit LayerConcealsDescriptorObj(bool v);
};
class AAGlossDescriptorObj : public BoolDescriptorObj {
public:
  explicit AAGlossDescriptorObj(bool v);
};
class UseShapeDescriptorObj : public BoolDescriptorObj {
public:
  explicit UseShapeDescriptorObj(bool v);
};
class UseTextureDescriptorObj : public BoolDescriptorObj {
public:
  explicit UseTextureDescriptorObj(bool v);
};

// 'UntF' items: a unit and a double.
class UnitFloatDescriptorObj : public DescriptorObj {
public:
  UnitFloatDescriptorObj(UInt32 key, UInt32 unit, double value);
  void write(LStream& out) const override;
  UInt32 GetUnit() const { return mUnit; }
  double GetValue() const { return mValue; }

private:
  UInt32 mUnit;
  double mValue;
};
// 'Scl ' in percent: only the unit '#Prc' is supported (any other throws
// CLoggingException "unsupported unitValueType <n>"); writes value x 100.
class ScaleDescriptorObj : public UnitFloatDescriptorObj {
public:
  ScaleDescriptorObj(double fraction, UInt32 unit);
};
// Opacities: (raw & 255) / 255 x 100 percent.
class OpacityDescriptorObj : public UnitFloatDescriptorObj {
public:
  explicit OpacityDescriptorObj(SInt32 raw, UInt32 key = 'Opct');
};
class HiOpacityDescriptorObj : public OpacityDescriptorObj {
public:
  explicit HiOpacityDescriptorObj(SInt32 raw);
};
class ShadowOpacityDescriptorObj : public OpacityDescriptorObj {
public:
  explicit ShadowOpacityDescriptorObj(SInt32 raw);
};
// Angles in degrees; above 180 the angle has 360 taken off.
class EffectAngleDescriptorObj : public UnitFloatDescriptorObj {
public:
  explicit EffectAngleDescriptorObj(double angle, UInt32 key = 'lagl');
};
class BevelAltitudeDescriptorObj : public EffectAngleDescriptorObj {
public:
  explicit BevelAltitudeDescriptorObj(double angle);
};
// Pixel values.
class DstnDescriptorObj : public UnitFloatDescriptorObj {
public:
  explicit DstnDescriptorObj(double v);
};
class ChokeDescriptorObj : public UnitFloatDescriptorObj {
public:
  explicit ChokeDescriptorObj(double v);
};
class BlurDescriptorObj : public UnitFloatDescriptorObj {
public:
  explicit BlurDescriptorObj(double v);
};
class SftnDescriptorObj : public UnitFloatDescriptorObj {
public:
  explicit SftnDescriptorObj(double v);
};
// A whole percent, written unchanged.
class NoiseDescriptorObj : public UnitFloatDescriptorObj {
public:
  explicit NoiseDescriptorObj(SInt32 percent);
};
// Fractions written as percents (x 100).
class JitterDescriptorObj : public UnitFloatDescriptorObj {
public:
  explicit JitterDescriptorObj(double fraction);
};
class InprDescriptorObj : public UnitFloatDescriptorObj {
public:
  explicit InprDescriptorObj(double fraction);
};
class BevelStrengthDescriptorObj : public UnitFloatDescriptorObj {
public:
  explicit BevelStrengthDescriptorObj(double fraction);
};

// 'doub' items.
class DoubleDescriptorObj : public DescriptorObj {
public:
  DoubleDescriptorObj(UInt32 key, double value);
  void write(LStream& out) const override;
  double GetValue() const { return mValue; }

private:
  double mValue;
};

// 'enum' items: type and enumerator (four characters, or a string).
class EnumDescriptorObj : public DescriptorObj {
public:
  EnumDescriptorObj(UInt32 key, UInt32 type, UInt32 value);
  EnumDescriptorObj(UInt32 key, UInt32 type, const std::string& value);
  void write(LStream& out) const override;

protected:
  UInt32 mType;
  UInt32 mValue;
  std::string mStringValue;
};
// The blend mode of an effect under 'Md  ' (or 'hglM', 'sdwM'): type 'BlnM'
// and the enumerator of the blend key.  The keys of linear light, pin
// light, vivid light, linear burn, linear dodge and hard mix, which have no
// four-character enumerator, are written as the string enumerators
// "linearLight", "pinLight", "vividLight", "linearBurn", "linearDodge" and
// "hardMix"; any other unknown key throws CLoggingException "write" /
// "Mode_DescriptorObj::write cannot convert its own mode".
class Mode_DescriptorObj : public DescriptorObj {
public:
  explicit Mode_DescriptorObj(UInt32 blendKey, UInt32 key = 'Md  ');
  void write(LStream& out) const override;
  // True when the key has an enumerator (four characters or a string).
  static bool HasEnumerator(UInt32 blendKey);

private:
  UInt32 mBlendKey;
};
class HiMode_DescriptorObj : public Mode_DescriptorObj {
public:
  explicit HiMode_DescriptorObj(UInt32 blendKey);
};
class ShadowModeDescriptorObj : public Mode_DescriptorObj {
public:
  explicit ShadowModeDescriptorObj(UInt32 blendKey);
};
class GlowTypeDescriptorObj : public EnumDescriptorObj {
public:
  explicit GlowTypeDescriptorObj(UInt32 technique);
};
class GlowEdgeDescriptorObj : public EnumDescriptorObj {
public:
  explicit GlowEdgeDescriptorObj(UInt32 source);
};
class BevelTechniqueDescriptorObj : public EnumDescriptorObj {
public:
  explicit BevelTechniqueDescriptorObj(UInt32 technique);
};
// 'strk' is written as the string "strokeEmboss".
class BevelStyleDescriptorObj : public EnumDescriptorObj {
public:
  explicit BevelStyleDescriptorObj(UInt32 style);
};
class BevelInversionDescriptorKey : public EnumDescriptorObj {
public:
  explicit BevelInversionDescriptorKey(UInt32 direction);
};

// 'TEXT' under 'Nm  ': count including one terminating zero, UTF-16 units.
class NameDescriptorObj : public DescriptorObj {
public:
  explicit NameDescriptorObj(const std::wstring& name);
  void write(LStream& out) const override;

private:
  std::wstring mName;
};

// A colour under its key: class 'RGBC' (high bytes of the components) for
// an RGB ink, 'CMYC' ((255 - high byte) x 100 / 255) for a CMYK ink; other
// classes throw CLoggingException "ColourDescriptorObj" / "does not support
// construction from <kind> ink".
class ColourDescriptorObj : public DescriptorObj {
public:
  ColourDescriptorObj(const Ink& ink, UInt32 key = 'Clr ');
  void write(LStream& out) const override;

private:
  UInt32 mClass;
};
class HiColourDescriptorObj : public ColourDescriptorObj {
public:
  explicit HiColourDescriptorObj(const Ink& ink);
};
class ShadowColourDescriptorObj : public ColourDescriptorObj {
public:
  explicit ShadowColourDescriptorObj(const Ink& ink);
};

// 'Crv ' 'VlLs': a count and each element (its type and value).
class CurveDescriptorObj : public DescriptorObj {
public:
  CurveDescriptorObj();
  void write(LStream& out) const override;
};
// A list element: 'Objc' and a 'CrPt' descriptor with 'Hrzn' and 'Vrtc'.
class CurvePointDescriptorObj : public ReferenceObj {
public:
  CurvePointDescriptorObj(double x, double y);
  void write(LStream& out) const override;
};
