// The solid-colour, pattern and gradient fill settings of a layer written as
// the Photoshop additional-information blocks 'SoCo', 'PtFl' and 'GdFl'.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "adjustments/AdjustmentSettings.h"
#include "effects/DescriptorObj.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "photoshop/CLayeredImageFile.h"
#include "pixels/CColorInfo.h"
#include "pixels/Ink.h"

namespace {

constexpr UInt32 Code(const char (&s)[5]) {
  return (UInt32(UInt8(s[0])) << 24) | (UInt32(UInt8(s[1])) << 16) | (UInt32(UInt8(s[2])) << 8) | UInt32(UInt8(s[3]));
}

// '8BIM', the key, the body's length, then the body: descriptor version 16,
// the empty class name and the root.  The body is written first to a handle
// stream of the target's byte order to be measured.
void WriteFillBlock(LStream& out, UInt32 key, const RootDescriptorObj& root) {
  LHandleStream body(out.GetEndian());
  body << SInt32(16) << SInt32(1) << SInt16(0);
  root.write(body);
  const SInt32 length = body.GetLength();
  out << Code("8BIM") << key << length;
  if (length <= 0) return;
  std::vector<unsigned char> bytes(static_cast<size_t>(length));
  body.SetMarker(0, LStream::kFromStart);
  body.ReadData(bytes.data(), length);
  out.WriteData(bytes.data(), length);
}

// A descriptor written byte by byte, big-endian as descriptors are in every
// document: the gradient's items have no classes of their own to write them.
class DescriptorBytes {
public:
  const std::vector<unsigned char>& Bytes() const { return mBytes; }
  void Long(UInt32 v) {
    for (int shift = 24; shift >= 0; shift -= 8) mBytes.push_back(static_cast<unsigned char>(v >> shift));
  }
  void Double(double v) {
    UInt64 bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    Long(UInt32(bits >> 32));
    Long(UInt32(bits));
  }
  // A four-character key or class identifier (length 0, then the code).
  void Key(UInt32 code) {
    Long(0);
    Long(code);
  }
  // A Unicode string: its length in UTF-16 units, then the units.
  void Unicode(const std::wstring& text) {
    Long(UInt32(text.size()));
    for (wchar_t c : text) {
      mBytes.push_back(static_cast<unsigned char>((UInt32(c) >> 8) & 0xFF));
      mBytes.push_back(static_cast<unsigned char>(UInt32(c) & 0xFF));
    }
  }
  // An object's head: its class name, its class identifier, its item count.
  void Object(const std::wstring& name, UInt32 classID, UInt32 items) {
    Unicode(name);
    Key(classID);
    Long(items);
  }
  void DoubleItem(UInt32 key, double v) {
    Key(key);
    Long(Code("doub"));
    Double(v);
  }
  void UnitItem(UInt32 key, UInt32 unit, double v) {
    Key(key);
    Long(Code("UntF"));
    Long(unit);
    Double(v);
  }
  void LongItem(UInt32 key, SInt32 v) {
    Key(key);
    Long(Code("long"));
    Long(UInt32(v));
  }
  void BoolItem(UInt32 key, bool v) {
    Key(key);
    Long(Code("bool"));
    mBytes.push_back(v ? 1 : 0);
  }
  void EnumItem(UInt32 key, UInt32 type, UInt32 value) {
    Key(key);
    Long(Code("enum"));
    Key(type);
    Key(value);
  }
  // Text as editors store it: the characters and a terminating zero unit.
  void TextItem(UInt32 key, const std::wstring& text) {
    Key(key);
    Long(Code("TEXT"));
    Unicode(text + L'\0');
  }

private:
  std::vector<unsigned char> mBytes;
};

// An empty class name as editors write it: one zero unit.
const std::wstring kNoName(1, L'\0');

// The colour object of an ink in its own class.
void WriteColour(DescriptorBytes& d, const Ink& ink) {
  const double full = 65535.0;
  auto percent = [&](UInt16 v) { return (full - double(v)) / full * 100.0; };
  auto hundredths = [](UInt16 v) { return double(SInt16(v)) / 100.0; };
  switch (ink.GetMode()) {
    case kDisplayRGBColorMode:
      d.Object(kNoName, Code("RGBC"), 3);
      d.DoubleItem(Code("Rd  "), double(ink[0]) / 257.0);
      d.DoubleItem(Code("Grn "), double(ink[1]) / 257.0);
      d.DoubleItem(Code("Bl  "), double(ink[2]) / 257.0);
      return;
    case kDisplayCMYKColorMode:
      // Stored form: 65535 no ink, 0 full ink; the object holds percents
      // of ink.
      d.Object(kNoName, Code("CMYC"), 4);
      d.DoubleItem(Code("Cyn "), percent(ink[0]));
      d.DoubleItem(Code("Mgnt"), percent(ink[1]));
      d.DoubleItem(Code("Ylw "), percent(ink[2]));
      d.DoubleItem(Code("Blck"), percent(ink[3]));
      return;
    case kDisplayGreyColorMode:
      // The level (65535 white) as a percent of black.
      d.Object(kNoName, Code("Grsc"), 1);
      d.DoubleItem(Code("Gry "), percent(ink[0]));
      return;
    case kDisplayLabColorMode:
      // Lightness 0 to 10000, a and b in signed hundredths.
      d.Object(kNoName, Code("LbCl"), 3);
      d.DoubleItem(Code("Lmnc"), double(ink[0]) / 100.0);
      d.DoubleItem(Code("A   "), hundredths(ink[1]));
      d.DoubleItem(Code("B   "), hundredths(ink[2]));
      return;
    case kDisplayHSBColorMode:
      // Fractions times 65536.
      d.Object(kNoName, Code("HSBC"), 3);
      d.UnitItem(Code("H   "), Code("#Ang"), double(ink[0]) / 65536.0 * 360.0);
      d.DoubleItem(Code("Strt"), double(ink[1]) / 65536.0 * 100.0);
      d.DoubleItem(Code("Brgh"), double(ink[2]) / 65536.0 * 100.0);
      return;
    default:
      break;
  }
  // A spot ink goes as the RGB colour it shows; one that has none, black.
  UInt16 r = 0, g = 0, b = 0;
  try {
    CColorInfo(ink).GetRGB(r, g, b);
  } catch (const std::exception&) {
    r = g = b = 0;
  }
  d.Object(kNoName, Code("RGBC"), 3);
  d.DoubleItem(Code("Rd  "), double(r) / 257.0);
  d.DoubleItem(Code("Grn "), double(g) / 257.0);
  d.DoubleItem(Code("Bl  "), double(b) / 257.0);
}

UInt32 GradientTypeCode(SInt16 type) {
  switch (type) {
    case PSGradientInfo::kRadial: return Code("Rdl ");
    case PSGradientInfo::kAngle: return Code("Angl");
    case PSGradientInfo::kReflected: return Code("Rflc");
    case PSGradientInfo::kDiamond: return Code("Dmnd");
    default: return Code("Lnr ");
  }
}

}  // namespace

void CLayeredImageFile::ExportSolidColorToPhotoshop(LStream& out, const Ink& ink) {
  // The colour item knows RGB and CMYK classes: a grey ink (the default of
  // a new fill) goes as the RGB grey of the same level.
  const Ink colour = ink.GetMode() == kDisplayGreyColorMode
                         ? Ink(ink.mValues[0], ink.mValues[0], ink.mValues[0], 0, kDisplayRGBColorMode)
                         : ink;
  RootDescriptorObj root;
  root.addChild(new ColourDescriptorObj(colour, Code("Clr ")));
  WriteFillBlock(out, Code("SoCo"), root);
}

void CLayeredImageFile::ExportPatternToPhotoshop(LStream& out, const std::wstring& name, std::string id, double scale) {
  RootDescriptorObj root;
  if (scale != 0.0) root.addChild(new ScaleDescriptorObj(scale, Code("#Prc")));
  auto* pattern = new ObjectDescriptorObj(Code("Ptrn"), Code("Ptrn"));
  pattern->addChild(new NameDescriptorObj(name));
  pattern->addChild(new IdentityDescriptorObj(id));
  root.addChild(pattern);
  WriteFillBlock(out, Code("PtFl"), root);
}

void CLayeredImageFile::ExportGradientToPhotoshop(LStream& out, const PSGradientInfo& gradient) {
  DescriptorBytes d;
  d.Object(kNoName, Code("null"), 7);
  d.UnitItem(Code("Angl"), Code("#Ang"), std::isfinite(gradient.angle) ? gradient.angle : 0.0);
  d.EnumItem(Code("Type"), Code("GrdT"), GradientTypeCode(gradient.type));
  d.Key(Code("Grad"));
  d.Long(Code("Objc"));
  d.Object(L"Gradient", Code("Grdn"), 5);
  d.TextItem(Code("Nm  "), L"Custom");
  d.EnumItem(Code("GrdF"), Code("GrdF"), Code("CstS"));
  d.DoubleItem(Code("Intr"), 4096.0);
  d.Key(Code("Clrs"));
  d.Long(Code("VlLs"));
  d.Long(UInt32(gradient.colourStops.size()));
  for (const GradientColourStop& stop : gradient.colourStops) {
    d.Long(Code("Objc"));
    d.Object(kNoName, Code("Clrt"), 4);
    d.Key(Code("Clr "));
    d.Long(Code("Objc"));
    WriteColour(d, stop.colour);
    d.EnumItem(Code("Type"), Code("Clry"), Code("UsrS"));
    d.LongItem(Code("Lctn"), stop.location);
    d.LongItem(Code("Mdpn"), stop.midpoint);
  }
  d.Key(Code("Trns"));
  d.Long(Code("VlLs"));
  d.Long(UInt32(gradient.opacityStops.size()));
  for (const GradientOpacityStop& stop : gradient.opacityStops) {
    d.Long(Code("Objc"));
    d.Object(kNoName, Code("TrnS"), 3);
    d.UnitItem(Code("Opct"), Code("#Prc"), double(stop.opacity) / 255.0 * 100.0);
    d.LongItem(Code("Lctn"), stop.location);
    d.LongItem(Code("Mdpn"), stop.midpoint);
  }
  d.BoolItem(Code("Rvrs"), (gradient.flags & PSGradientInfo::kReverse) != 0);
  d.BoolItem(Code("Dthr"), (gradient.flags & PSGradientInfo::kDither) != 0);
  d.BoolItem(Code("Algn"), (gradient.flags & PSGradientInfo::kAlignWithLayer) != 0);
  d.UnitItem(Code("Scl "), Code("#Prc"), std::isfinite(gradient.scale) ? gradient.scale : 100.0);

  const std::vector<unsigned char>& body = d.Bytes();
  if (body.size() > size_t(INT32_MAX) - 8)
    throw CException("ExportGradientToPhotoshop: too many gradient stops to write", 0);
  const size_t n = 4 + body.size();
  const size_t padded = (n + 3) & ~size_t(3);
  out << Code("8BIM") << Code("GdFl") << SInt32(padded);
  out << SInt32(16);
  out.WriteData(body.data(), SInt32(body.size()));
  static const unsigned char zeros[4] = {0, 0, 0, 0};
  if (padded > n) out.WriteData(zeros, SInt32(padded - n));
}

namespace psfill {

void ExportSolidColorToPhotoshop(LStream& out, const Ink& ink) { CLayeredImageFile::ExportSolidColorToPhotoshop(out, ink); }

void ExportPatternToPhotoshop(LStream& out, const std::wstring& name, const std::string& id, double scale) {
  CLayeredImageFile::ExportPatternToPhotoshop(out, name, id, scale);
}

}  // namespace psfill
