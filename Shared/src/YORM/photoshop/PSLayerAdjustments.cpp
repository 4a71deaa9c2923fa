#include "photoshop/PSLayerAdjustments.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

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

// The number an item holds as the document wrote it (a double, a long, or a
// unit value in its own unit, an angle in degrees and a percent as a
// percent), also when the item is kept whole because no class claims its
// key.  False when it holds none.
bool ItemNumber(const DescriptorObj* item, double& out) {
  if (item == nullptr) return false;
  if (const auto* kept = dynamic_cast<const KeptItemDescriptorObj*>(item)) {
    const RawValueObj* value = kept->GetValue();
    if (value == nullptr) return false;
    const std::vector<UInt8>& b = value->GetData();
    auto big = [&](size_t at, size_t n) {
      UInt64 v = 0;
      for (size_t i = 0; i < n; ++i) v = (v << 8) | b[at + i];
      return v;
    };
    auto real = [&](size_t at) {
      const UInt64 bits = big(at, 8);
      double d = 0;
      std::memcpy(&d, &bits, sizeof d);
      return d;
    };
    switch (value->GetType()) {
      case 'doub':
        if (b.size() < 8) return false;
        out = real(0);
        return true;
      case 'UntF':
        if (b.size() < 12) return false;
        out = real(4);
        return true;
      case 'long':
        if (b.size() < 4) return false;
        out = double(SInt32(UInt32(big(0, 4))));
        return true;
      default:
        return false;
    }
  }
  for (SInt32 i = 0; i < item->size(); ++i) {
    const DescriptorObj* child = item->getChild(i);
    if (const auto* d = dynamic_cast<const DoubleObj*>(child)) {
      out = d->GetValue();
      return true;
    }
    if (const auto* l = dynamic_cast<const LongObj*>(child)) {
      out = double(l->GetValue());
      return true;
    }
    if (const auto* u = dynamic_cast<const UnitObj*>(child)) {
      out = u->GetValue();
      return true;
    }
  }
  return false;
}

// The number of the item under `key` within `object`, or `fallback`; a
// value that is not finite counts as none.
double NumberOf(const DescriptorObj* object, UInt32 key, double fallback) {
  double v = 0;
  if (object == nullptr || !ItemNumber(object->findChildByKey(key), v) || !std::isfinite(v)) return fallback;
  return v;
}

UInt16 Sixteen(double fraction) { return UInt16(std::lround(std::clamp(fraction, 0.0, 1.0) * 65535.0)); }

// The ink of a stop's colour object, by its class.  The ink keeps the class
// (RGB, CMYK, grey, Lab, HSB) in the engine's ink forms; a colour of a book
// carries no components and is taken as black.
Ink StopInk(const DescriptorObj* colour) {
  const Ink black(0, 0, 0, 0, kDisplayRGBColorMode);
  if (colour == nullptr) return black;
  switch (colour->GetKey()) {
    case 'RGBC':
      return Ink(Sixteen(NumberOf(colour, 'Rd  ', 0) / 255.0), Sixteen(NumberOf(colour, 'Grn ', 0) / 255.0),
                 Sixteen(NumberOf(colour, 'Bl  ', 0) / 255.0), 0, kDisplayRGBColorMode);
    case 'CMYC': {
      // Percents of ink; the ink keeps 65535 for none.
      auto stored = [&](UInt32 key) { return Sixteen(1.0 - NumberOf(colour, key, 0) / 100.0); };
      return Ink(stored('Cyn '), stored('Mgnt'), stored('Ylw '), stored('Blck'), kDisplayCMYKColorMode);
    }
    case 'Grsc':
      return Ink(Sixteen(1.0 - NumberOf(colour, 'Gry ', 0) / 100.0), 0, 0, 0, kDisplayGreyColorMode);
    case 'LbCl': {
      auto hundredths = [&](UInt32 key, double lo, double hi) {
        return UInt16(SInt16(std::lround(std::clamp(NumberOf(colour, key, 0), lo, hi) * 100.0)));
      };
      return Ink(hundredths('Lmnc', 0.0, 100.0), hundredths('A   ', -128.0, 127.0), hundredths('B   ', -128.0, 127.0),
                 0, kDisplayLabColorMode);
    }
    case 'HSBC': {
      auto fraction = [](double f) { return UInt16(std::lround(std::clamp(f, 0.0, 65535.0 / 65536.0) * 65536.0)); };
      double hue = std::fmod(NumberOf(colour, 'H   ', 0), 360.0);
      if (hue < 0) hue += 360.0;
      return Ink(fraction(hue / 360.0), fraction(NumberOf(colour, 'Strt', 0) / 100.0),
                 fraction(NumberOf(colour, 'Brgh', 0) / 100.0), 0, kDisplayHSBColorMode);
    }
    default:
      return black;
  }
}

// The entries of a list item ('Clrs', 'Trns'): the list is its first child.
const DescriptorObj* ListOf(const DescriptorObj* item) {
  if (item == nullptr || item->size() < 1) return nullptr;
  return dynamic_cast<const VirtualListDescriptorObj*>(item->getChild(0));
}

SInt32 StopLong(const DescriptorObj* stop, UInt32 key, double fallback, double lo, double hi) {
  return SInt32(std::lround(std::clamp(NumberOf(stop, key, fallback), lo, hi)));
}

// The stops of the gradient object ('Grdn'), into the engine's record.  A
// list that is absent leaves the record's stops of that kind as they were;
// past the record's limit of stops the rest are not taken.
void ReadGradientStops(const DescriptorObj& list, PSGradientInfo& gradient) {
  if (const DescriptorObj* colours = ListOf(list.findChildByKey('Clrs'))) {
    std::vector<GradientColourStop> stops;
    for (SInt32 i = 0; i < colours->size() && SInt32(stops.size()) < kMaxGradientStops; ++i) {
      const DescriptorObj* entry = colours->getChild(i);
      if (entry == nullptr) continue;
      GradientColourStop stop;
      stop.location = StopLong(entry, 'Lctn', 0, 0, 4096);
      stop.midpoint = StopLong(entry, 'Mdpn', 50, 0, 100);
      const DescriptorObj* colour = entry->findChildByKey('Clr ');
      stop.colour = StopInk(colour && colour->size() > 0 ? colour->getChild(0) : nullptr);
      stops.push_back(stop);
    }
    gradient.colourStops = std::move(stops);
  }
  // The opacity stops' item is made without its key (it writes 'Trns' by
  // itself): it is found by its class.
  const DescriptorObj* trns = nullptr;
  for (SInt32 i = 0; i < list.size() && trns == nullptr; ++i)
    trns = dynamic_cast<const TrnsDescriptorObj*>(list.getChild(i));
  if (const DescriptorObj* opacities = ListOf(trns)) {
    std::vector<GradientOpacityStop> stops;
    for (SInt32 i = 0; i < opacities->size() && SInt32(stops.size()) < kMaxGradientStops; ++i) {
      const DescriptorObj* entry = opacities->getChild(i);
      if (entry == nullptr) continue;
      GradientOpacityStop stop;
      stop.location = StopLong(entry, 'Lctn', 0, 0, 4096);
      stop.midpoint = StopLong(entry, 'Mdpn', 50, 0, 100);
      stop.opacity = UInt16(std::lround(std::clamp(NumberOf(entry, 'Opct', 100.0), 0.0, 100.0) * 255.0 / 100.0));
      stops.push_back(stop);
    }
    gradient.opacityStops = std::move(stops);
  }
}

SInt16 GradientTypeIndex(UInt32 code) {
  switch (code) {
    case 'Rdl ': return PSGradientInfo::kRadial;
    case 'Angl': return PSGradientInfo::kAngle;
    case 'Rflc': return PSGradientInfo::kReflected;
    case 'Dmnd': return PSGradientInfo::kDiamond;
    default: return PSGradientInfo::kLinear;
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
  // The angle in the degrees it is written in.
  g.angle = NumberOf(root.get(), 'Angl', 0.0);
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
  // The engine's record of the layer holds the same gradient: its type,
  // angle, scale and flags, and below its stops.
  PSGradientInfo& record = settings.gradient;
  record.type = GradientTypeIndex(g.type);
  record.angle = g.angle;
  record.scale = NumberOf(root.get(), 'Scl ', 100.0);
  record.flags = (g.reverse ? PSGradientInfo::kReverse : 0u) | (g.dither ? PSGradientInfo::kDither : 0u) |
                 (g.align ? PSGradientInfo::kAlignWithLayer : 0u);
  const DescriptorObj* grad = root->findChildByKey('Grad');
  const DescriptorObj* list = grad ? grad->findChildByKey('Grdn') : nullptr;
  if (!list) return;
  ReadGradientStops(*list, record);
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
