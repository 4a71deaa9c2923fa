// The solid-colour and pattern fill settings of a layer written as the
// Photoshop additional-information blocks 'SoCo' and 'PtFl'.
#include <vector>

#include "effects/DescriptorObj.h"
#include "foundation/LHandleStream.h"
#include "photoshop/CLayeredImageFile.h"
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

namespace psfill {

void ExportSolidColorToPhotoshop(LStream& out, const Ink& ink) { CLayeredImageFile::ExportSolidColorToPhotoshop(out, ink); }

void ExportPatternToPhotoshop(LStream& out, const std::wstring& name, const std::string& id, double scale) {
  CLayeredImageFile::ExportPatternToPhotoshop(out, name, id, scale);
}

}  // namespace psfill
