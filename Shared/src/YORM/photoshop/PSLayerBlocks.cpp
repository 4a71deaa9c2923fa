/*
 * Parses Photoshop layer blocks by moving one stream marker forward, so fields must be read in
 * stored order and a wrong size in one shifts all that follow. The functions in the namespace
 * return a path, a point or a usage mask, or just step over their items; the effect readers first
 * build a descriptor tree and then look up keys in it. The type classes fill their own members,
 * the layer record reading its faces, styles and lines through nested records. Counts and lengths
 * that size a buffer or a skip are mostly checked against the stream beforehand.
 */
#include "photoshop/PSLayerBlocks.h"

#include <cmath>
#include <vector>

#include "effects/DescriptorObj.h"
#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "paths/CPath.h"
#include "photoshop/PSResourceRecords.h"

namespace ps {

namespace {
// Packs four characters with the first in the highest byte, so "enab" gives 0x656E6162. The array
// type admits only four characters and their terminator, and the UInt8 casts keep a negative char
// from spreading its sign over the other bytes.
constexpr UInt32 Code(const char (&s)[5]) {
  return (UInt32(UInt8(s[0])) << 24) | (UInt32(UInt8(s[1])) << 16) | (UInt32(UInt8(s[2])) << 8) |
         UInt32(UInt8(s[3]));
}

// A side of the rectangle a vector mask is scaled to, in whole pixels: a
// layer's bounds can span up to twice the 32-bit range, so the side is held
// to what the path reader takes (and a side that is no number to 0).
SInt32 ReferenceSide(double side) {
  // Written as a negation so that NaN, which fails every comparison, gives 0 along with zero and
  // negative sides.
  if (!(side > 0)) return 0;
  if (side >= 2147483647.0) return 2147483647;
  return SInt32(side);
}
}  // namespace

CPath* ReadVectorMask(LStream& in, SInt32 length, const CRect& reference) {
  UInt32 version = 0, flags = 0;
  in >> version >> flags;
  // Version and flags took 8 bytes, so a length of 60 leaves 52 for the records.
  const SInt32 n = length - 8;
  if (n <= 0) return nullptr;
  in.CheckReadable(n, "vector mask");
  std::vector<unsigned char> records(static_cast<size_t>(n));
  in.ReadData(records.data(), n);
  // The unique_ptr frees the path if parsing throws; after release the caller owns it.
  auto path = std::make_unique<CPath>();
  path->ReadPShopPath(records.data(), n, ReferenceSide(reference.Width()), ReferenceSide(reference.Height()));
  return path.release();
}

void ReadMetaData(LStream& in) {
  SInt32 count = 0;
  in >> count;
  for (SInt32 i = 0; i < count; ++i) {
    MetaDataHeader header;
    header.read(in);
    // A negative length would move the marker backwards, so it is refused before the skip.
    if (header.dataLength < 0) throw CLoggingException("ReadMetaData", "metadata item of negative length");
    in.CheckReadable(header.dataLength, "metadata item");
    in.SetMarker(header.dataLength, LStream::kFromMarker);
  }
}

void ReadReferencePoint(LStream& in, double& x, double& y) { in >> x >> y; }

// Only adds to what the base holds: a null effect, a missing item or a false 'enab' leaves the
// flags and mode as they were.
void ReadEffectsBase(effectsBase& base, const DescriptorObj* effect) {
  if (!effect) return;
  if (const DescriptorObj* enable = effect->findChildByKey(Code("enab")))
    if (enable->GetBoolValue()) base.Enable();
  if (auto* mode = dynamic_cast<const Mode_DescriptorObj*>(effect->findChildByKey(Code("BlnM"))))
    base.SetMode(mode->GetMode());
}

namespace {
// Whether an effect item is enabled: its 'enab' among its own items, or,
// for an item that holds its object as a value, among that object's.
bool Enabled(const DescriptorObj* item) {
  if (!item) return false;
  // The item's own flag decides when present, even if false. Otherwise the first held object that
  // has a flag decides, and an item with none counts as disabled.
  if (const DescriptorObj* enable = item->findChildByKey(Code("enab"))) return enable->GetBoolValue();
  for (SInt32 i = 0; i < item->size(); ++i)
    if (auto* object = dynamic_cast<const ReferenceObj*>(item->getChild(i)))
      if (const DescriptorObj* enable = object->findChildByKey(Code("enab"))) return enable->GetBoolValue();
  return false;
}
}  // namespace

UInt32 ReadLayerEffects2(LStream& in) {
  UInt32 effectsVersion = 0, descriptorVersion = 0;
  SInt32 nameLength = 0;
  UInt16 name = 0;
  in >> effectsVersion >> descriptorVersion >> nameLength >> name;
  // The key must be read first, since it tells MakeObject which kind of object to build from the
  // bytes that follow.
  DescriptorObj key(in);
  std::unique_ptr<DescriptorObj> root(DescriptorObj::MakeObject(key, in));
  if (!root || root->GetKey() != Code("null")) return 0;
  UInt32 usage = 0;
  if (const DescriptorObj* scale = root->findChildByKey(Code("Scl "))) {
    const double v = scale->GetDoubleValue();
    if (!(v == 1.0)) usage = 0x100;
  }
  effectsBase shadow;
  ReadEffectsBase(shadow, root->findChildByKey(Code("DrSh")));
  // Each bit is added at most once, so the sums act as a bitwise or: a changed scale with satin
  // and pattern overlay gives 0x100 + 0x200 + 0x800 = 0xB00.
  if (Enabled(root->findChildByKey(Code("ChFX")))) usage += 0x200;
  if (Enabled(root->findChildByKey(Code("GrFl")))) usage += 0x400;
  if (Enabled(root->findChildByKey(Code("PatF")))) usage += 0x800;
  return usage;
}

}  // namespace ps

// ---- type layers -------------------------------------------------------------------

namespace {
// One length byte, then that many characters, at most 255, with no terminator or padding. The text
// is appended, so the caller passes an empty string.
void ReadShortString(LStream& in, std::string& text) {
  UInt8 n = 0;
  in >> n;
  std::string bytes(n, '\0');
  if (n) in.ReadData(bytes.data(), n);
  text += bytes;
}
}  // namespace

void LayerFaceInfo::read(LStream& in) {
  in >> mark >> fontType;
  ReadShortString(in, fontName);
  ReadShortString(in, familyName);
  ReadShortString(in, styleName);
  in >> script >> designAxisCount;
  // The product is taken in 64 bits because a count of 0x40000000 times 4 would overflow 32. A
  // negative count reads no axes.
  if (designAxisCount > 0) in.CheckReadable(SInt64(designAxisCount) * 4, "design vector");
  for (SInt32 i = 0; i < designAxisCount; ++i) {
    SInt32 v = 0;
    in >> v;
    designVector.push_back(v);
  }
}

void LayerTextStyleInfo::read(LStream& in) {
  in >> mark >> faceMark >> size >> tracking >> kerning >> leading >> baseShift >> autoKern;
  if (version <= 5) in >> extra;
  in >> rotate;
}

TypeLayerInfo::TypeLayerInfo(const TypeLayerInfo& other)
    : LStreamable(other),
      version(other.version),
      fontVersion(other.fontVersion),
      faceCount(other.faceCount),
      styleCount(other.styleCount),
      textType(other.textType),
      scalingFactor(other.scalingFactor),
      characterCount(other.characterCount),
      horizontalPlacement(other.horizontalPlacement),
      verticalPlacement(other.verticalPlacement),
      selectionStart(other.selectionStart),
      selectionEnd(other.selectionEnd),
      lineCount(other.lineCount),
      colour(other.colour),
      antiAlias(other.antiAlias) {
  for (SInt32 i = 0; i < 6; ++i) transform[i] = other.transform[i];
  // The vectors hold unique_ptrs, which cannot be copied, so each record is cloned and the two
  // objects share none.
  for (const auto& f : other.faces) faces.push_back(std::make_unique<LayerFaceInfo>(*f));
  for (const auto& s : other.styles) styles.push_back(std::make_unique<LayerTextStyleInfo>(*s));
  for (const auto& l : other.lines) lines.push_back(std::make_unique<LayerTextLineInfo>(*l));
}

TypeLayerInfo::~TypeLayerInfo() = default;

void TypeLayerInfo::read(LStream& in) {
  in >> version;
  for (double& d : transform) in >> d;
  in >> fontVersion >> faceCount;
  for (SInt32 i = 0; i < faceCount; ++i) {
    auto face = std::make_unique<LayerFaceInfo>();
    face->read(in);
    faces.push_back(std::move(face));
  }
  in >> styleCount;
  for (SInt32 i = 0; i < styleCount; ++i) {
    // The style needs the font version read above: at 5 or below it takes one more byte before its
    // rotate flag.
    auto style = std::make_unique<LayerTextStyleInfo>(fontVersion);
    style->read(in);
    styles.push_back(std::move(style));
  }
  in >> textType >> scalingFactor >> characterCount >> horizontalPlacement >> verticalPlacement >> selectionStart >>
      selectionEnd >> lineCount;
  for (SInt32 i = 0; i < lineCount; ++i) {
    auto line = std::make_unique<LayerTextLineInfo>();
    in >> line->characterCount >> line->orientation >> line->alignment;
    // Each character takes 4 bytes, a 16-bit code and a 16-bit style index. Checking them together
    // stops an oversized count before the list grows.
    if (line->characterCount > 0) in.CheckReadable(SInt64(line->characterCount) * 4, "type line");
    for (SInt32 c = 0; c < line->characterCount; ++c) {
      LayerCharInfo ch;
      in >> ch.character >> ch.styleIndex;
      line->characters.push_back(ch);
    }
    lines.push_back(std::move(line));
  }
  colour.read(in);
  in >> antiAlias;
}

TypeToolObjectSetting::TypeToolObjectSetting() { mWarp.reset(new TypeWarp()); }

void TypeToolObjectSetting::SetWarp(TypeWarp* warp) {
  // The reference is added before the reset, so that passing the warp already held cannot drop its
  // last reference in between.
  if (warp) warp->AddRef();
  mWarp.reset(warp);
}

void TypeToolObjectSetting::read(LStream& in) {
  in >> version;
  for (double& d : transform) in >> d;
  SInt32 descriptorVersion = 0;
  in >> textVersion >> descriptorVersion;
  { ReferenceObj text(in); }
  // Constructing the text object moved the marker past its descriptor. A body that ends here has
  // no warp block, and the held warp stays unchanged.
  if (in.GetMarker() >= in.GetLength()) return;
  // The warp block reads its descriptor through the descriptor model.
  WarpReferenceObj::SetDescriptorReader(ReadWarpDescriptor);
  WarpReferenceObj warp;
  // Must come before the read, which puts the settings into this warp.
  warp.SetWarp(mWarp.get());
  warp.read(in);
}

// Leaves out the descriptor version, text descriptor and warp: 2 + 6 x 8 + 2 = 52 bytes.
void TypeToolObjectSetting::write(LStream& out) const {
  out << version;
  for (double d : transform) out << d;
  out << textVersion;
}
