// Additional-layer-information blocks that carry a vector mask ('vmsk'),
// metadata ('shmd'), a reference point ('fxrp') and object-based effects
// ('lfx2'), and the text record of a type layer ('tySh').  Each reader
// takes a stream that holds the block's body (integers big-endian).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/CRect.h"
#include "foundation/LStreamable.h"
#include "foundation/TInterfacePtr.h"
#include "paths/TypeWarp.h"
#include "pixels/Ink.h"
#include "toolbox/MacTypes.h"

class CPath;
class DescriptorObj;
class LStream;

namespace ps {

// A 'vmsk' block of `length` bytes: version, flags, then Photoshop path
// records whose coordinates are fractions of the reference rectangle (the
// layer's rectangle, else its mask's, else the document's, as the caller
// chose).  Null when no record follows (length 8 or less).
CPath* ReadVectorMask(LStream& in, SInt32 length, const CRect& reference);

// A 'shmd' block: its items are read and passed over.
void ReadMetaData(LStream& in);

// An 'fxrp' block: the two doubles of the reference point.
void ReadReferencePoint(LStream& in, double& x, double& y);

// The common state of one object-based effect.
struct effectsBase {
  UInt32 flags = 0;  // bit 0: enabled
  UInt32 mode = 0;   // blend key
  void Enable() { flags |= 1; }
  void SetMode(UInt32 m) { mode = m; }
};
void ReadEffectsBase(effectsBase& base, const DescriptorObj* effect);

// An 'lfx2' block: the usage mask of its effects beyond those of 'lrFX':
// 0x100 a scale other than 100 %, 0x200 satin, 0x400 gradient overlay,
// 0x800 pattern overlay (each when enabled); 0 for a root other than
// 'null'.
UInt32 ReadLayerEffects2(LStream& in);

}  // namespace ps

// ---- type layers ('tySh') ---------------------------------------------------------

class LayerFaceInfo : public LStreamable {
public:
  void read(LStream& in) override;
  void write(LStream&) const override {}
  SInt16 mark = 0;
  SInt32 fontType = 0;
  std::string fontName;
  std::string familyName;
  std::string styleName;
  SInt16 script = 0;
  SInt32 designAxisCount = 0;
  std::vector<SInt32> designVector;
};

class LayerTextStyleInfo : public LStreamable {
public:
  explicit LayerTextStyleInfo(SInt16 version) : version(version) {}
  void read(LStream& in) override;
  void write(LStream&) const override {}
  SInt16 version;
  SInt16 mark = 0;
  SInt16 faceMark = 0;
  SInt32 size = 0, tracking = 0, kerning = 0, leading = 0, baseShift = 0;
  UInt8 autoKern = 0;
  UInt8 extra = 0;  // only in version 5 and earlier
  UInt8 rotate = 0;
};

struct LayerCharInfo {
  UInt16 character = 0;
  SInt16 styleIndex = 0;
};

struct LayerTextLineInfo {
  SInt32 characterCount = 0;
  SInt16 orientation = 0;
  SInt16 alignment = 0;
  std::vector<LayerCharInfo> characters;
};

// The text record of one type layer; never written back.
class TypeLayerInfo : public LStreamable {
public:
  TypeLayerInfo() = default;
  TypeLayerInfo(const TypeLayerInfo& other);
  TypeLayerInfo& operator=(const TypeLayerInfo&) = delete;
  ~TypeLayerInfo() override;
  void read(LStream& in) override;
  void write(LStream&) const override {}

  SInt16 version = 6;
  double transform[6] = {1, 0, 0, 1, 0, 0};
  SInt16 fontVersion = 6;
  SInt16 faceCount = 0;
  std::vector<std::unique_ptr<LayerFaceInfo>> faces;
  SInt16 styleCount = 0;
  std::vector<std::unique_ptr<LayerTextStyleInfo>> styles;
  SInt16 textType = 0;
  SInt32 scalingFactor = 0, characterCount = 0, horizontalPlacement = 0, verticalPlacement = 0, selectionStart = 0,
         selectionEnd = 0;
  SInt16 lineCount = 0;
  std::vector<std::unique_ptr<LayerTextLineInfo>> lines;
  Ink colour;
  UInt8 antiAlias = 0;
};

// The type tool object setting ('TySh'): version, transform, text version,
// the text descriptor (read and dropped) and, when bytes remain, the warp
// block, whose settings go into the held warp.
class TypeToolObjectSetting : public LStreamable {
public:
  TypeToolObjectSetting();
  // Installs the descriptor reader of the type warp when none is, then
  // reads.
  void read(LStream& in) override;
  // Version, the six doubles and the text version: 52 bytes.
  void write(LStream& out) const override;
  TypeWarp* GetWarp() const { return mWarp.get(); }
  void SetWarp(TypeWarp* warp);

  SInt16 version = 1;
  double transform[6] = {1, 0, 0, 1, 0, 0};
  SInt16 textVersion = 50;

private:
  TInterfacePtr<TypeWarp> mWarp;
};
