#include "photoshop/PSLayerAdjustments.h"

#include <algorithm>
#include <cmath>

#include "effects/DescriptorObj.h"
#include "foundation/CException.h"
#include "foundation/LStream.h"

namespace ps {

namespace {

// The root object of a fill block: descriptor version, then the object
// (class name, class identifier and items).  A descriptor that cannot be
// read (cut short, or holding a value of no descriptor type) gives null:
// the block's frame holds it, so the layer keeps its fill defaults and the
// rest of the document is read on.
std::unique_ptr<ReferenceObj> ReadFillDescriptor(LStream& in) {
  try {
    SInt32 version = 0;
    in >> version;
    return std::make_unique<ReferenceObj>(in);
  } catch (const CException&) {
    return nullptr;
  }
}

}  // namespace

void ReadGradientMap(LStream& in, PSGradientInfo& gradient, GradientFillSettings& settings) {
  SInt16 version = 0;
  unsigned char reverse = 0, dither = 0;
  SInt32 nameLength = 0;
  in >> version >> reverse >> dither >> nameLength;
  if (nameLength < 0 || SInt64(nameLength) * 2 > SInt64(in.GetLength()) - in.GetMarker())
    throw CLoggingException("PSGradientInfo::read", "gradient name of %d characters runs past the body",
                            int(nameLength));
  std::wstring name;
  name.reserve(size_t(nameLength));
  for (SInt32 i = 0; i < nameLength; ++i) {
    UInt16 unit = 0;
    in >> unit;
    name.push_back(wchar_t(unit));
  }
  SInt16 count = 0;
  in >> count;
  if (count > kMaxGradientStops)
    throw CLoggingException("PSGradientInfo::read", "%d colour stops", int(count));
  std::vector<GradientColourStop> colours(size_t(std::max<SInt16>(count, 0)));
  std::vector<SInt16> tails;
  for (GradientColourStop& s : colours) {
    SInt16 last = 0;
    in >> s.location >> s.midpoint;
    s.colour.read(in);
    in >> last;
    tails.push_back(last);
  }
  in >> count;
  if (count > kMaxGradientStops)
    throw CLoggingException("PSGradientInfo::read", "%d opacity stops", int(count));
  std::vector<GradientOpacityStop> opacities(size_t(std::max<SInt16>(count, 0)));
  for (GradientOpacityStop& s : opacities) {
    SInt16 opacity = 0;
    in >> s.location >> s.midpoint >> opacity;
    s.opacity = UInt16(opacity);
  }
  // Trailing values: four shorts (the second the interpolation), a long,
  // two shorts, a long and ten shorts.
  GradientFillSettings read;
  in >> read.trailingShorts[0] >> read.trailingShorts[1] >> read.trailingShorts[2] >> read.trailingShorts[3];
  in >> read.trailingLong1 >> read.trailingPair[0] >> read.trailingPair[1] >> read.trailingLong2;
  for (SInt16& v : read.trailingTen) in >> v;

  gradient.colourStops = std::move(colours);
  gradient.opacityStops = std::move(opacities);
  settings.version = version;
  settings.reverse = reverse != 0;
  settings.dither = dither != 0;
  settings.name = std::move(name);
  settings.interpolation = read.trailingShorts[1];
  settings.colourStopTails = std::move(tails);
  std::copy(std::begin(read.trailingShorts), std::end(read.trailingShorts), settings.trailingShorts);
  settings.trailingLong1 = read.trailingLong1;
  std::copy(std::begin(read.trailingPair), std::end(read.trailingPair), settings.trailingPair);
  settings.trailingLong2 = read.trailingLong2;
  std::copy(std::begin(read.trailingTen), std::end(read.trailingTen), settings.trailingTen);
}

void WriteGradientMap(LStream& out, const PSGradientInfo& gradient, const GradientFillSettings& settings) {
  out << settings.version << static_cast<unsigned char>(settings.reverse ? 1 : 0)
      << static_cast<unsigned char>(settings.dither ? 1 : 0) << SInt32(settings.name.size());
  for (wchar_t c : settings.name) out << UInt16(c);
  out << SInt16(gradient.colourStops.size());
  for (size_t i = 0; i < gradient.colourStops.size(); ++i) {
    const GradientColourStop& s = gradient.colourStops[i];
    out << s.location << s.midpoint;
    s.colour.write(out);
    out << (i < settings.colourStopTails.size() ? settings.colourStopTails[i] : SInt16(0));
  }
  out << SInt16(gradient.opacityStops.size());
  for (const GradientOpacityStop& s : gradient.opacityStops) out << s.location << s.midpoint << SInt16(s.opacity);
  for (SInt16 v : settings.trailingShorts) out << v;
  out << settings.trailingLong1 << settings.trailingPair[0] << settings.trailingPair[1] << settings.trailingLong2;
  for (SInt16 v : settings.trailingTen) out << v;
}

void ReadSolidColourObjectSetting(LStream& in, LayerAdjustments& settings) {
  std::unique_ptr<ReferenceObj> root = ReadFillDescriptor(in);
  if (!root) return;
  if (auto* colour = dynamic_cast<ColourDescriptorObj*>(root->findChildByKey('Clr ')))
    colour->GetInk(settings.solid, settings.solidName);
}

void ReadPatternObjectSetting(LStream& in, LayerAdjustments& settings) {
  std::unique_ptr<ReferenceObj> root = ReadFillDescriptor(in);
  if (!root) return;
  if (auto* pattern = dynamic_cast<PatternRefDescriptorObj*>(root->findChildByKey('Ptrn')))
    pattern->GetPatternNameAndID(settings.patternName, settings.patternID);
  if (const DescriptorObj* scale = root->findChildByKey('Scl ')) settings.patternScale = scale->GetDoubleValue();
}

void ReadGradientObjectSetting(LStream& in, LayerAdjustments& settings) {
  std::unique_ptr<ReferenceObj> root = ReadFillDescriptor(in);
  if (!root) return;
  GradientFillSettings& g = settings.gradientSettings;
  const DescriptorObj* angle = root->findChildByKey('Angl');
  g.angle = angle ? angle->GetDoubleValue() : 0.0;
  g.type = 'Lnr ';
  if (const DescriptorObj* type = root->findChildByKey('Type')) {
    if (auto* e = dynamic_cast<const EnumerationObj*>(type)) {
      if (e->GetEnumeration() != 0) g.type = e->GetEnumeration();
    } else if (auto* t = dynamic_cast<const GradientTypeEnumDescriptorObj*>(type->findChildByKey('GrdT'))) {
      g.type = t->GetMode();
    }
  }
  const DescriptorObj* dither = root->findChildByKey('Dthr');
  g.dither = dither ? dither->GetBoolValue() : false;
  const DescriptorObj* reverse = root->findChildByKey('Rvrs');
  g.reverse = reverse ? reverse->GetBoolValue() : false;
  const DescriptorObj* align = root->findChildByKey('Algn');
  g.align = align ? align->GetBoolValue() : true;
  const DescriptorObj* grad = root->findChildByKey('Grad');
  const DescriptorObj* list = grad ? grad->findChildByKey('Grdn') : nullptr;
  if (!list) return;
  if (const DescriptorObj* name = list->findChildByKey('Nm  ')) name->GetTextValue(g.name);
  const DescriptorObj* form = list->findChildByKey('GrdF');
  const auto* formEnum = dynamic_cast<const EnumerationObj*>(form);
  g.form = formEnum ? formEnum->GetEnumeration() : 'CstS';
  if (g.form == 'CstS') {
    // The interpolation is looked for among the form item's own items; an
    // enumerated form has none, so the full smoothness stands.
    const DescriptorObj* interpolation = form ? form->findChildByKey('Intr') : nullptr;
    double v = interpolation ? interpolation->GetDoubleValue() : 4096.0;
    if (!std::isfinite(v)) v = 4096.0;
    g.interpolation = SInt16(std::clamp(v, -32768.0, 32767.0));
  }
}

void ReadPhotoFilterBody(LStream& in, PhotoFilter& filter) {
  SInt16 mode = 0, densityHigh = 0, density = 0;
  SInt32 c0 = 0, c1 = 0, c2 = 0;
  unsigned char preserve = 0, pad = 0;
  in >> mode >> c0 >> c1 >> c2 >> densityHigh >> density >> preserve >> pad;
  filter.mode = mode;
  filter.x = c0;
  filter.y = c1;
  filter.z = c2;
  const SInt32 whole = SInt32((UInt32(UInt16(densityHigh)) << 16) | UInt32(UInt16(density)));
  filter.density = std::clamp<SInt32>(whole, 1, 100);
  filter.preserveLuminosity = preserve != 0 ? 1 : 0;
}

}  // namespace ps
