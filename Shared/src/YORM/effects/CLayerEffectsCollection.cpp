/*
 * Holds the effects of a layer and writes them in three forms. The read and write pair is the
 * collection's own record stream, ExportToPhotoShop writes the 'lrFX' block, and Exportlfx2 builds
 * a descriptor tree for 'lfx2' and writes it in one go. All of them look effects up by index or
 * signature, and AsLayerEffect passes only those with a record of their own. The 'lrFX' block has
 * a fixed set of records, so missing effects are replaced by default ones, while 'lfx2' simply
 * leaves them out.
 */
#include "effects/CLayerEffectsCollection.h"

#include <cmath>
#include <memory>
#include <vector>

#include "effects/DescriptorObj.h"
#include "foundation/CException.h"
#include "foundation/LStream.h"

using effectutil::TruncToSInt32;

CLayerEffectsCollection::CLayerEffectsCollection() = default;

// The bases are built in their default state and Copy then brings the contents over, as in the
// assignment operators, so a new member has to be handled in Copy.
CLayerEffectsCollection::CLayerEffectsCollection(const CLayerEffectsCollection& other)
    : EffectsSettings(), LStreamable() {
  Copy(other);
}

CLayerEffectsCollection& CLayerEffectsCollection::operator=(const CLayerEffectsCollection& other) {
  Copy(other);
  return *this;
}

CLayerEffectsCollection& CLayerEffectsCollection::operator=(const EffectsSettings& other) {
  Copy(other);
  return *this;
}

CLayerEffectsCollection& CLayerEffectsCollection::operator=(const IEffectsSettings& other) {
  Copy(other);
  return *this;
}

CLayerEffectsCollection::~CLayerEffectsCollection() = default;

void CLayerEffectsCollection::write(LStream& out) const {
  // Only effects that have a record of their own are counted and written.
  std::vector<const CLayerEffect*> effects;
  for (SInt32 i = 0; i < GetEffectCount(); ++i)
    if (const CLayerEffect* effect = AsLayerEffect(GetLayerEffectByIndex(i))) effects.push_back(effect);
  // The count precedes the records, which is why the effects are gathered first: it has to match
  // the number of records exactly, as read has no other end mark.
  out << SInt16(GetVersion()) << SInt16(effects.size());
  for (const CLayerEffect* effect : effects) {
    // The effect's own output follows directly and has to begin with its signature, because read
    // expects that right after '8BIM'.
    out << effectsig::k8BIM;
    effect->write(out);
  }
}

void CLayerEffectsCollection::read(LStream& in) {
  SInt16 version = 0, count = 0;
  in >> version >> count;
  // Version and effects are taken over as they are read. When a later record throws, those read
  // before it stay in the collection.
  SetVersion(version);
  // The count is stored in 16 bits and taken as unsigned: 40000 records arrive as -25536 and
  // become 40000 again here.
  const UInt16 records = UInt16(count);
  for (UInt16 i = 0; i < records; ++i) {
    UInt32 resource = 0, signature = 0;
    in >> resource >> signature;
    if (resource != effectsig::k8BIM) throw CLoggingException("read", "Effect signature != '8BIM'");
    // The signature is already consumed here, so the constructors read only what follows it. Kinds
    // that share a class get the signature passed to tell them apart.
    switch (signature) {
      case effectsig::kBevel: Adopt(new CBevelEffect(in)); break;
      case effectsig::kDropShadow:
      case effectsig::kInnerShadow: Adopt(new CShadowEffect(signature, in)); break;
      case effectsig::kOuterGlow:
      case effectsig::kInnerGlow: Adopt(new CGlowEffect(signature, in)); break;
      case effectsig::kColorFill: Adopt(new CColoriseEffect(in)); break;
      default: {
        // Common state and unknown kinds: skipped by their size, which must
        // hold the record's version and stay inside the stream.
        SInt32 size = 0;
        in >> size;
        const SInt32 start = in.GetMarker();
        const SInt32 left = in.GetLength() - start;
        // `size` counts from just behind the size field. The check comes before the version is
        // read and before the marker moves, and it refuses negative sizes as well. The common
        // state record of ExportToPhotoShop has size 7: 4 bytes of version are read, and the
        // marker is then set 7 bytes past `start`, over the other 3.
        if (size < 4 || size > left) {
          throw LStream::ReadDataException("Effect record size out of range.", size, left, 0);
        }
        SInt32 recordVersion = 0;
        in >> recordVersion;
        in.SetMarker(start + size, LStream::kFromStart);
        break;
      }
    }
  }
}

// Combines the identity tags of the enabled effects by OR, so two effects with the same tag count
// once; 0 means that none is enabled.
UInt32 CLayerEffectsCollection::GetEffectsUsage() const {
  UInt32 usage = 0;
  const SInt16 count = SInt16(GetEffectCount());
  for (SInt32 i = 0; i < count; ++i) {
    IEffect* e = GetLayerEffectByIndex(i);
    if (e && e->Enabled()) usage |= e->GetEffectIdentityTag();
  }
  return usage;
}

// Disabled effects count here too, unlike in GetEffectsUsage. The fraction is cut off only at the
// end, so a largest blur of 12.7 gives 12; an empty collection gives 0.
SInt32 CLayerEffectsCollection::GetMaximumEffectSize() const {
  double largest = 0.0;
  const SInt16 count = SInt16(GetEffectCount());
  for (SInt32 i = 0; i < count; ++i) {
    IEffect* e = GetLayerEffectByIndex(i);
    if (e && e->GetBlur() > largest) largest = e->GetBlur();
  }
  return TruncToSInt32(largest);
}

// ---------------------------------------------------------------------------
// 'lrFX'

void CLayerEffectsCollection::ExportToPhotoShop(LStream& out, SInt32 globalAngle,
                                                TPhotoShopExportVersion version) const {
  // Seven records are announced: the common state and the six kinds in `order`. Each of the six
  // must therefore produce a record, whether the collection holds it or not.
  out << SInt16(GetVersion()) << SInt16(7);
  // The size 7 covers what follows it: 4 bytes of version, 1 byte and a 2-byte zero. Changing a
  // field means changing the size with it.
  out << effectsig::k8BIM << effectsig::kCommonState << SInt32(7) << SInt32(0) << UInt8(1) << SInt16(0);
  const UInt32 order[] = {effectsig::kDropShadow, effectsig::kInnerShadow, effectsig::kOuterGlow,
                          effectsig::kInnerGlow,  effectsig::kBevel,       effectsig::kColorFill};
  for (UInt32 sig : order) {
    // A held effect is exported whether it is enabled or not.
    if (const CLayerEffect* held = AsLayerEffect(GetLayerEffectBySignature(sig))) {
      held->ExportToPhotoShop(out, version);
      continue;
    }
    std::unique_ptr<CLayerEffect, void (*)(CLayerEffect*)> made(nullptr, [](CLayerEffect* e) { e->Release(); });
    switch (sig) {
      case effectsig::kDropShadow: made.reset(new CShadowEffect(true, globalAngle)); break;
      case effectsig::kInnerShadow: made.reset(new CShadowEffect(false, globalAngle)); break;
      case effectsig::kOuterGlow: made.reset(new CGlowEffect(true)); break;
      case effectsig::kInnerGlow: made.reset(new CGlowEffect(false)); break;
      case effectsig::kBevel: made.reset(new CBevelEffect()); break;
      // Only the colour fill signature gets here; a kind added to `order` needs a case of its own
      // above.
      default: made.reset(new CColoriseEffect()); break;
    }
    made->ExportToPhotoShop(out, version);
  }
}

// ---------------------------------------------------------------------------
// 'lfx2'

namespace {

// The array type accepts only literals of four characters plus the ending null, so a code of the
// wrong length does not compile.
constexpr UInt32 Code(const char (&s)[5]) { return FourCharCode32(s); }

// The key written for a blend key: its own when it has an enumerator, else
// normal, the mode in which the renderer draws an unknown key.
UInt32 ExportableBlendKey(UInt32 key) { return Mode_DescriptorObj::HasEnumerator(key) ? key : Code("norm"); }

// RGB and CMYK inks as they are; any other class (grey, spot, Lab...) as its
// RGB equivalent through the colour value.
Ink ExportableInk(const Ink& ink) {
  if (ink.GetMode() == kDisplayRGBColorMode || ink.GetMode() == kDisplayCMYKColorMode) return ink;
  UInt16 r = 0, g = 0, b = 0;
  try {
    CColorInfo colour;
    colour.SetInk(ink);
    colour.GetRGB(r, g, b);
  } catch (const CException&) {
    // A colour that cannot be converted is written as black, so one bad ink does not stop the
    // export.
    r = g = b = 0;
  }
  return Ink(r, g, b, 0, kDisplayRGBColorMode);
}

// The effect's own angle is written only when it does not follow the global one; otherwise the
// global angle takes its place.
double AngleOf(bool useGlobal, SInt32 globalAngle, double ownAngle) {
  return useGlobal ? double(globalAngle) : ownAngle;
}

// Only the low 16 bits are used, read as a signed number: a stored 65506 (0xFFE2) gives -30, and
// 120 stays 120.
double OwnAngle(SInt32 stored) { return double(SInt16(UInt16(UInt32(stored) & 0xFFFF))); }

// A contour wins over the intensity, which is turned into a curve only when there is no contour.
DescriptorObj* ContourOrIntensity(const CLayerEffect& e, SInt32 intensity) {
  if (e.GetContour()) return EffectsSettings::GetContourLFX2Descriptor(e.GetContour());
  return EffectsSettings::GetContourLFX2DescriptorForIntensity(intensity);
}

void AddShadow(DescriptorObj& root, const CShadowEffect& s, SInt32 globalAngle, bool outer) {
  DescriptorObj* node = outer ? static_cast<DescriptorObj*>(new OuterShadowDescriptorObj())
                              : static_cast<DescriptorObj*>(new InnerShadowDescriptorObj());
  // The node is hung into the tree before it is filled, so the root already holds it if a later
  // step throws. The order of the addChild calls is the order of the keys in the tree; keep it
  // when adding one.
  root.addChild(node);
  Ink ink;
  s.GetBlendColor(ink);
  node->addChild(new EnableDescriptorObj(s.Enabled()));
  node->addChild(new Mode_DescriptorObj(ExportableBlendKey(s.GetBlendMode())));
  node->addChild(new ColourDescriptorObj(ExportableInk(ink)));
  node->addChild(new OpacityDescriptorObj(s.GetOpacity()));
  node->addChild(new UseGlobalAngleDescriptorObj(s.GetUseGlobalAngle()));
  node->addChild(new EffectAngleDescriptorObj(AngleOf(s.GetUseGlobalAngle(), globalAngle, OwnAngle(s.GetAngle()))));
  node->addChild(new DstnDescriptorObj(s.GetDistance()));
  node->addChild(new ChokeDescriptorObj(0.0));
  node->addChild(new BlurDescriptorObj(s.GetBlur()));
  node->addChild(new NoiseDescriptorObj(TruncToSInt32(s.GetNoisePercent())));
  node->addChild(new AntAliasDescriptorObj(s.GetAntiAliased()));
  node->addChild(ContourOrIntensity(s, s.GetIntensity()));
  // Only the outer shadow gets this key, as its last one.
  if (outer) node->addChild(new LayerConcealsDescriptorObj(s.GetOuterShadowKnocksOut()));
}

void AddGlow(DescriptorObj& root, const CGlowEffect& g, bool outer) {
  DescriptorObj* node = outer ? static_cast<DescriptorObj*>(new OuterGlowDescriptorObj())
                              : static_cast<DescriptorObj*>(new InnerGlowDescriptorObj());
  root.addChild(node);
  Ink ink;
  g.GetBlendColor(ink);
  node->addChild(new EnableDescriptorObj(g.Enabled()));
  node->addChild(new Mode_DescriptorObj(ExportableBlendKey(g.GetBlendMode())));
  node->addChild(new ColourDescriptorObj(ExportableInk(ink)));
  node->addChild(new OpacityDescriptorObj(g.GetOpacity()));
  node->addChild(new GlowTypeDescriptorObj(g.GetGlowTechnique()));
  node->addChild(new ChokeDescriptorObj(0.0));
  node->addChild(new BlurDescriptorObj(g.GetBlur()));
  // The jitter is held as a percent and written as it is.
  auto* jitter = new UnitFloatDescriptorObj(Code("ShdN"), Code("#Prc"), g.GetJitterPercent());
  // The two kinds of glow take the same two keys in opposite order: noise before jitter outside,
  // jitter before noise inside.
  if (outer) {
    node->addChild(new NoiseDescriptorObj(TruncToSInt32(g.GetNoisePercent())));
    node->addChild(jitter);
  } else {
    node->addChild(jitter);
    node->addChild(new NoiseDescriptorObj(TruncToSInt32(g.GetNoisePercent())));
  }
  node->addChild(new AntAliasDescriptorObj(g.GetAntiAliased()));
  // Only the inner glow has this key; an edge value other than 0 selects "SrcE".
  if (!outer) node->addChild(new GlowEdgeDescriptorObj(g.GetEdge() != 0 ? Code("SrcE") : Code("SrcC")));
  node->addChild(ContourOrIntensity(g, g.GetIntensity()));
  node->addChild(new InprDescriptorObj(1.0));
}

void AddBevel(DescriptorObj& root, const CBevelEffect& b, SInt32 globalAngle) {
  UInt32 style = 0;
  // The style is settled before the node is created, so an unknown one throws without leaving a
  // half-filled bevel in the tree.
  switch (b.GetStyle()) {
    case kOuterBevel: style = Code("OtrB"); break;
    case kInnerBevel: style = Code("InrB"); break;
    case kEmboss: style = Code("Embs"); break;
    case kPillowEmboss: style = Code("PlEb"); break;
    case kStrokeEmboss: style = Code("strk"); break;
    default: throw CException("Exportlfx2 this bevel style is not recognised", 0);
  }
  DescriptorObj* node = new BevelDescriptorObj();
  root.addChild(node);
  Ink highlight, shadow;
  b.GetBlendColor(highlight);
  b.GetShadowBlendColor(shadow);
  node->addChild(new EnableDescriptorObj(b.Enabled()));
  node->addChild(new HiMode_DescriptorObj(ExportableBlendKey(b.GetBlendMode())));
  node->addChild(new HiColourDescriptorObj(ExportableInk(highlight)));
  node->addChild(new HiOpacityDescriptorObj(b.GetOpacity()));
  node->addChild(new ShadowModeDescriptorObj(ExportableBlendKey(b.GetShadowBlendMode())));
  node->addChild(new ShadowColourDescriptorObj(ExportableInk(shadow)));
  node->addChild(new ShadowOpacityDescriptorObj(b.GetShadowOpacity()));
  node->addChild(new BevelTechniqueDescriptorObj(Code("SfBL")));
  node->addChild(new BevelStyleDescriptorObj(style));
  node->addChild(new UseGlobalAngleDescriptorObj(b.GetUseGlobalAngle()));
  node->addChild(new EffectAngleDescriptorObj(AngleOf(b.GetUseGlobalAngle(), globalAngle, double(b.GetAngle()))));
  node->addChild(new BevelAltitudeDescriptorObj(b.GetAltitude()));
  // The intensity is held in percent and written as a factor: 150 becomes 1.5.
  node->addChild(new BevelStrengthDescriptorObj(double(b.GetIntensity()) / 100.0));
  node->addChild(new BlurDescriptorObj(b.GetBlur()));
  node->addChild(new BevelInversionDescriptorKey(b.GetInverted() ? Code("Out ") : Code("In  ")));
  // Without a contour the bevel gets the plain linear curve; its intensity has gone into the
  // strength above instead of into a curve.
  node->addChild(EffectsSettings::GetContourLFX2Descriptor(b.GetContour()));
  node->addChild(new AAGlossDescriptorObj(false));
  node->addChild(new SftnDescriptorObj(0.0));
  node->addChild(new UseShapeDescriptorObj(false));
  node->addChild(new UseTextureDescriptorObj(false));
}

}  // namespace

// The caller receives ownership of the new node and passes it on to a parent with addChild. Until
// the return both nodes are held by unique_ptr, so an exception on the way frees them. Without a
// contour the result is the straight line from (0, 0) to (255, 255), which leaves levels
// unchanged.
DescriptorObj* EffectsSettings::GetContourLFX2Descriptor(const PSContour* contour) {
  auto node = std::make_unique<TrnSDescriptorObj>();
  auto curve = std::make_unique<CurveDescriptorObj>();
  if (contour) {
    std::wstring name;
    contour->GetName(name);
    node->addChild(new NameDescriptorObj(name));
    for (SInt32 i = 0; i < contour->CountPoints(); ++i) {
      const PSContourPoint& p = (*contour)[i];
      curve->addChild(new CurvePointDescriptorObj(double(p.GetX()), double(p.GetY())));
    }
  } else {
    node->addChild(new NameDescriptorObj(L"Linear"));
    curve->addChild(new CurvePointDescriptorObj(0.0, 0.0));
    curve->addChild(new CurvePointDescriptorObj(255.0, 255.0));
  }
  node->addChild(curve.release());
  return node.release();
}

DescriptorObj* EffectsSettings::GetContourLFX2DescriptorForIntensity(SInt32 intensity) {
  // A negative intensity (stored unchecked by the shadow) would divide by
  // zero or give a curve outside the levels; it stands for none.
  const double i = intensity < 0 ? 0.0 : double(intensity);
  // Equals 255 / (1 + i / 100), the input level at which the curve reaches full output. Intensity
  // 0 gives 255, the plain linear curve; 50 gives 170, and 100 gives 127.5, rounded to 128. The
  // higher the intensity, the steeper the line.
  const double r = std::round(255.0 * 225.0 / (i / 100.0 * 225.0 + 225.0));
  auto node = std::make_unique<TrnSDescriptorObj>();
  node->addChild(new NameDescriptorObj(L"Linear"));
  auto curve = std::make_unique<CurveDescriptorObj>();
  curve->addChild(new CurvePointDescriptorObj(0.0, 0.0));
  curve->addChild(new CurvePointDescriptorObj(r, 255.0));
  node->addChild(curve.release());
  return node.release();
}

void CLayerEffectsCollection::Exportlfx2(LStream& out, SInt32 globalAngle, TPhotoShopExportVersion,
                                         bool includeDisabled) const {
  // These two words go out before the tree is built, so an exception from AddBevel leaves them in
  // the stream.
  descriptorio::WriteUInt32(out, 0);
  descriptorio::WriteUInt32(out, 16);
  ReferenceObj root(Code("null"));
  root.addChild(new ScaleDescriptorObj(1.0, Code("#Prc")));
  root.addChild(new MasterFXDescriptorObj(true));
  // Gives null for an effect that is missing, or disabled while disabled ones are not wanted. The
  // dynamic_cast below passes null through, so a single test covers this and an effect of another
  // class.
  auto wanted = [&](UInt32 sig) -> const CLayerEffect* {
    const CLayerEffect* e = AsLayerEffect(GetLayerEffectBySignature(sig));
    return e && (includeDisabled || e->Enabled()) ? e : nullptr;
  };
  if (auto* s = dynamic_cast<const CShadowEffect*>(wanted(effectsig::kDropShadow))) AddShadow(root, *s, globalAngle, true);
  if (auto* s = dynamic_cast<const CShadowEffect*>(wanted(effectsig::kInnerShadow))) AddShadow(root, *s, globalAngle, false);
  if (auto* g = dynamic_cast<const CGlowEffect*>(wanted(effectsig::kOuterGlow))) AddGlow(root, *g, true);
  if (auto* g = dynamic_cast<const CGlowEffect*>(wanted(effectsig::kInnerGlow))) AddGlow(root, *g, false);
  if (auto* b = dynamic_cast<const CBevelEffect*>(wanted(effectsig::kBevel))) AddBevel(root, *b, globalAngle);
  // Nothing of the tree reaches the stream before this call, so every child has to be added above
  // it.
  root.write(out);
}
