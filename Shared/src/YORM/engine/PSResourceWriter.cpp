// The engine's image resources: the records of the resource writer, one
// writer per resource, and the engine's list of resources in the order
// Photoshop documents carry them.
#include "engine/PSResourceWriter.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/CIEPath.h"
#include "engine/CLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "foundation/Utilities.h"
#include "imagefiles/CImageFile.h"
#include "pixels/ColorTransform.h"
#include "pixels/DisplayInfo.h"
#include "pixels/Ink.h"

// ---- Records ----

halftoneScreen::halftoneScreen() : halftoneScreen(0x350000, 0x2D0000) {}

halftoneScreen::halftoneScreen(UInt32 frequency, UInt32 angle)
    : mFrequency(frequency), mFrequencyUnit(1), mAngle(angle), mShape(6), mMisc(0), mAccurate(0), mDefault(1) {}

halftoneScreen::~halftoneScreen() = default;

// Must take the fields in the order in which write puts them out, as the data carries no tags.
void halftoneScreen::read(LStream& in) {
  in >> mFrequency >> mFrequencyUnit >> mAngle >> mShape >> mMisc >> mAccurate >> mDefault;
}

// Writing field by field keeps compiler padding out of the record: 4 + 2 + 4 + 2 + 4 + 1 + 1 = 18
// bytes.
void halftoneScreen::write(LStream& out) const {
  out << mFrequency << mFrequencyUnit << mAngle << mShape << mMisc << mAccurate << mDefault;
}

HalfToneInfo::HalfToneInfo() : halftoneScreen(0x2F6666, 0x6C6666) {}

transferFunction::transferFunction() : mCurve(), mOverride(0) { SetNullCurve(); }

transferFunction::~transferFunction() = default;

void transferFunction::SetNullCurve() {
  mCurve[0] = 0;
  for (int i = 1; i < 12; ++i) mCurve[i] = -1;
  mCurve[12] = 1000;
  mOverride = 0;
}

void transferFunction::read(LStream& in) {
  for (SInt16& v : mCurve) in >> v;
  in >> mOverride;
}

void transferFunction::write(LStream& out) const {
  for (SInt16 v : mCurve) out << v;
  out << mOverride;
}

PSPrinterFlags::PSPrinterFlags() : mFlags() {}

PSPrinterFlags::~PSPrinterFlags() = default;

// The flags are single bytes, so they are moved as one raw block and byte order plays no part.
void PSPrinterFlags::read(LStream& in) { in.ReadData(mFlags, 8); }

void PSPrinterFlags::write(LStream& out) const { out.WriteData(mFlags, 8); }

printerFlags::printerFlags() : mVersion(1), mCenterCropMarks(0), mReserved(0), mBleedWidth(0), mBleedWidthScale(2) {}

printerFlags::~printerFlags() = default;

void printerFlags::read(LStream& in) { in >> mVersion >> mCenterCropMarks >> mReserved >> mBleedWidth >> mBleedWidthScale; }

void printerFlags::write(LStream& out) const {
  out << mVersion << mCenterCropMarks << mReserved << mBleedWidth << mBleedWidthScale;
}

// ---- Writers ----

namespace {

// A growing big-endian buffer for one resource's data.
class ResourceData {
public:
  // Byte order is fixed here once, so the writers can stream plain integers without swapping them.
  ResourceData() : mStream(LStream::kBigEndian) {}
  LStream& stream() { return mStream; }
  void Send(IPSResourceTransport& sink, SInt16 id, const std::string& name) {
    const SInt32 n = mStream.GetLength();
    // The pointer leads into the stream's own buffer, not to a copy, so it is meant for the
    // duration of the call only. An empty stream gives a null pointer with length 0, without
    // touching the handle.
    const char* data = n > 0 ? reinterpret_cast<const char*>(*mStream.GetSysHandle()) : nullptr;
    sink.AddPSResource(id, name, n, data);
  }

private:
  LHandleStream mStream;
};

// For versions other than 1 the resource goes out with an empty name and is known by its id alone.
std::string NameFor(TPhotoShopExportVersion version, const char* name) {
  return version == 1 ? std::string(name) : std::string();
}

// A Unicode string: 32-bit count, then 16-bit units.
void WriteUnicode(LStream& out, const std::string& text) {
  // The count is in 16-bit units, not bytes, and no terminator follows: "YORM" takes 4 + 4 * 2 =
  // 12 bytes, an empty text just the 4 of its count.
  out << SInt32(text.size());
  // Each byte widens to one unit, which suits the ASCII texts passed here; going through unsigned
  // char prevents sign extension.
  for (unsigned char c : text) out << UInt16(c);
}

}  // namespace

namespace psresources {

void WriteResolutionInfo(IPSResourceTransport& sink, UInt32, TPhotoShopExportVersion version, double dpi,
                         SInt32 widthUnit, SInt32 heightUnit) {
  // 16.16 fixed point, truncated; resolutions outside what the field holds
  // are clamped rather than wrapped.
  const double scaled = std::clamp(dpi * 65536.0, 0.0, 4294967295.0);
  // At 72 dpi this is 72 * 65536 = 0x480000; at 72.1 the product 4725145.6 is cut to 4725145. The
  // clamp has to come first, since converting a double that the integer type cannot hold is
  // undefined.
  const UInt32 fixed = UInt32(scaled);
  ResourceData d;
  // One resolution serves both directions; only the width and height units can differ. The units
  // are narrowed to 16 bits, giving 16 bytes in total.
  d.stream() << fixed << SInt16(1) << SInt16(widthUnit) << fixed << SInt16(1) << SInt16(heightUnit);
  d.Send(sink, 1005, NameFor(version, "Resolution"));
}

void WriteGlobalAngleInfo(IPSResourceTransport& sink, UInt32, TPhotoShopExportVersion version, SInt32 angle) {
  ResourceData d;
  d.stream() << angle;
  d.Send(sink, 1037, NameFor(version, "FX Global Lighting Angle"));
}

void WriteGlobalAltitudeInfo(IPSResourceTransport& sink, UInt32, TPhotoShopExportVersion version, SInt32 altitude) {
  if (version == 0) return;
  ResourceData d;
  d.stream() << altitude;
  // The name is passed directly, not through NameFor, so it does not depend on the version.
  d.Send(sink, 1049, "FX Global Altitude");
}

void WritePrintFlagsInfo(IPSResourceTransport& sink, UInt32, TPhotoShopExportVersion version) {
  ResourceData d;
  PSPrinterFlags().write(d.stream());
  // A ninth byte that PSPrinterFlags does not cover; the resource is 9 bytes long, all of them 0.
  d.stream() << UInt8(0);
  d.Send(sink, 1011, NameFor(version, "Print Flags"));
}

void WriteCopyrightFlag(IPSResourceTransport& sink, UInt32 flags, TPhotoShopExportVersion version) {
  // The option bit alone is not enough: version 0 leaves the resource out even when the bit is
  // set.
  if (!(flags & kPSResourceCopyright) || version == 0) return;
  ResourceData d;
  d.stream() << UInt8(0);
  d.Send(sink, 1034, NameFor(version, "Copyright Flag"));
}

void WriteJapanesePrintFlags(IPSResourceTransport& sink, UInt32, TPhotoShopExportVersion version) {
  ResourceData d;
  printerFlags().write(d.stream());
  d.Send(sink, 10000, NameFor(version, "Japanese Print Flags"));
}

void WriteColorHalftoneSettings(IPSResourceTransport& sink, UInt32, TPhotoShopExportVersion version) {
  ResourceData d;
  // Four screens of 18 bytes, 72 in all. The records carry no channel number, so their order is
  // what tells them apart. In 16.16 fixed point they are 47.4 at 108.4 degrees, 47.4 at 161.6, 50
  // at 90 and 53 at 45.
  HalfToneInfo().write(d.stream());
  HalfToneInfo(0x2F6666, 0xA1999A).write(d.stream());
  HalfToneInfo(0x320000, 0x5A0000).write(d.stream());
  HalfToneInfo(0x350000, 0x2D0000).write(d.stream());
  d.Send(sink, 1013, NameFor(version, "Color Halftone Settings"));
}

void WriteColorTransferSettings(IPSResourceTransport& sink, UInt32, TPhotoShopExportVersion version) {
  ResourceData d;
  // Four identical null curves of 28 bytes, 112 in all, whatever the number of primary channels.
  for (int i = 0; i < 4; ++i) TransferCurve().write(d.stream());
  d.Send(sink, 1016, NameFor(version, "Color Transfer Settings"));
}

void WriteOutGridsAndGuides(IPSResourceTransport& sink, UInt32 flags, TPhotoShopExportVersion version) {
  if (!(flags & kPSResourceGuides)) return;
  ResourceData d;
  d.stream() << SInt32(1) << SInt32(576) << SInt32(576) << SInt32(0);
  d.Send(sink, 1032, NameFor(version, "Guides"));
}

void WriteURLList(IPSResourceTransport& sink, UInt32 flags, TPhotoShopExportVersion version) {
  if (!(flags & kPSResourceURLList)) return;
  ResourceData d;
  d.stream() << SInt32(0);
  d.Send(sink, 1054, NameFor(version, "URL overrides"));
}

void WriteSlices(IPSResourceTransport& sink, UInt32 flags, TPhotoShopExportVersion version, const CRect& bounds) {
  if (!(flags & kPSResourceSlices)) return;
  const SInt32 top = tolong(bounds.top), left = tolong(bounds.left);
  const SInt32 bottom = tolong(bounds.bottom), right = tolong(bounds.right);
  ResourceData d;
  LStream& s = d.stream();
  // The outer box goes out as top, left, bottom, right, unlike the box of the slice further down.
  s << SInt32(6) << top << left << bottom << right;
  WriteUnicode(s, "YORM");
  s << SInt32(1);
  // The one slice: the whole image, type 1, no texts.
  s << SInt32(0) << SInt32(0) << SInt32(0);
  WriteUnicode(s, "");
  // After the type comes the slice's box, with its first two coordinates fixed at 0 and then right
  // before bottom. Swapping these two to match the outer box would exchange width and height.
  s << SInt32(1) << SInt32(0) << SInt32(0) << right << bottom;
  // Empty texts cannot be left out, since the fields are found by position alone; each takes the 4
  // bytes of its count. The whole resource comes to 105 bytes.
  for (int i = 0; i < 4; ++i) WriteUnicode(s, "");  // URL, target, message, alt tag
  s << UInt8(0);
  WriteUnicode(s, "");
  s << SInt32(0) << SInt32(0) << UInt8(0) << UInt8(0) << UInt8(0) << UInt8(0);
  d.Send(sink, 1050, NameFor(version, "Slices"));
}

void WriteProfile(IPSResourceTransport& sink, UInt32 flags, TPhotoShopExportVersion version,
                  const ColorTransform* transform) {
  // The null test must stand before HasProfile. A missing profile is no error; the resource is
  // just left out.
  if (!(flags & kPSResourceProfile) || !transform || !transform->HasProfile()) return;
  // The profile is already a finished run of bytes, so it goes to the sink directly, without
  // passing through a ResourceData.
  sink.AddPSResource(1039, NameFor(version, "ICC Profile"), transform->GetProfileSize(),
                     reinterpret_cast<const char*>(transform->GetProfile()));
}

void WriteLayerIDGeneratorBase(IPSResourceTransport& sink, UInt32, TPhotoShopExportVersion version, SInt32 base) {
  ResourceData d;
  d.stream() << base;
  d.Send(sink, 1044, NameFor(version, "Layer ID Generator Base"));
}

void WriteVersionCompatibilityInfo(IPSResourceTransport& sink, UInt32 flags, TPhotoShopExportVersion version) {
  if (!(flags & kPSResourceVersionInfo)) return;
  ResourceData d;
  LStream& s = d.stream();
  s << SInt32(1) << UInt8(1);
  WriteUnicode(s, "Adobe Photoshop");
  WriteUnicode(s, "Adobe Photoshop 6.0");
  s << SInt32(1);
  d.Send(sink, 1057, NameFor(version, "Version compatibility info"));
}

}  // namespace psresources

// ---- The engine's resources ----

namespace {

// The ink is followed by four bytes: 16-bit opacity, the low byte of the flags and a closing 0.
void WriteDisplayRecord(LStream& out, const DisplayInfo& info) {
  info.GetInk().write(out);
  out << SInt16(info.GetOpacity()) << UInt8(info.GetFlags() & 0xFF) << UInt8(0);
}

}  // namespace

// Calls the sink once per resource, so the order of the statements here is the order in the
// document. The flags and version are passed down, and the optional writers decide for themselves
// whether to send anything.
void CPrivateImageEngine::TransferResources(IPSResourceTransport* sinkPtr, bool transparency, UInt32 flags,
                                            TPhotoShopExportVersion version) const {
  if (!sinkPtr) throw CLoggingException("TransferResources", "no resource sink");
  IPSResourceTransport& sink = *sinkPtr;
  using namespace psresources;
  WriteResolutionInfo(sink, flags, version, dpi(), GetWidthUnit(), GetHeightUnit());
  WriteGlobalAngleInfo(sink, flags, version, GetGlobalAngle());
  WriteGlobalAltitudeInfo(sink, flags, version, GetGlobalAltitude());
  WritePrintFlagsInfo(sink, flags, version);
  WriteCopyrightFlag(sink, flags, version);
  WriteJapanesePrintFlags(sink, flags, version);
  const SInt32 primaries = primaryChannelCount();
  // Four-part settings are for images with several primary channels; a greyscale image gets the
  // single-record forms, 1012 and 1015, further down.
  if (primaries > 1) {
    WriteColorHalftoneSettings(sink, flags, version);
    WriteColorTransferSettings(sink, flags, version);
  }
  WriteOutGridsAndGuides(sink, flags, version);
  WriteURLList(sink, flags, version);
  WriteSlices(sink, flags, version, bounds());
  WriteProfile(sink, flags, version, GetCMM());
  // With three layers the base is 4.
  WriteLayerIDGeneratorBase(sink, flags, version, GetLayerCount() + 1);
  WriteVersionCompatibilityInfo(sink, flags, version);

  if (mode() == kImageModeGrayScale) {
    ResourceData screen;
    halftoneScreen().write(screen.stream());
    screen.Send(sink, 1012, std::string());
    ResourceData transfer;
    transferFunction().write(transfer.stream());
    transfer.Send(sink, 1015, std::string());
  }

  // Channel names and display records of the alpha channels (all channels
  // of a multitone image), the merged transparency first when asked for.
  const SInt32 channels = hiPlane() - loPlane() + 1;
  // Planes are counted with both ends included, so 0 to 3 makes 4 channels. An RGB image with one
  // alpha channel has 4 against 3 primaries and enters here, and the loop below then visits
  // channel 3 only.
  if (channels > primaries || mode() == kImageModeMultitone) {
    // The two lists run in parallel: the nth name belongs to the nth display record. Whatever adds
    // to one must add to the other in the same step.
    ResourceData names;
    ResourceData displays;
    auto addName = [&names](const std::string& name) {
      // A name is a length byte and then its characters. The wrapped length also limits the bytes
      // written, so the next name starts where a reader expects it; a name of 260 characters goes
      // out as its first 4.
      const size_t n = name.size() & 0xFF;
      names.stream() << UInt8(n);
      if (n) names.stream().WriteData(name.data(), SInt32(n));
    };
    if (transparency) {
      addName("Transparency");
      DisplayInfo info;
      info.ResetToDefault();
      WriteDisplayRecord(displays.stream(), info);
    }
    // A multitone image lists its channels from 0, others only those after the primaries.
    for (SInt32 i = mode() == kImageModeMultitone ? 0 : primaries; i < channels; ++i) {
      DisplayInfo info;
      std::string name;
      GetDisplayInfoFromChannelIndex(i, info, name);
      addName(name);
      WriteDisplayRecord(displays.stream(), info);
    }
    names.Send(sink, 1006, std::string());
    displays.Send(sink, 1007, std::string());
  } else if (transparency) {
    ResourceData names;
    // The 12 is the length of "Transparency" and must change together with the text. This branch
    // sends the name in two forms, with a length byte and as Unicode, but no display record.
    names.stream() << UInt8(12);
    names.stream().WriteData("Transparency", 12);
    names.Send(sink, 1006, std::string());
    ResourceData unicode;
    WriteUnicode(unicode.stream(), "Transparency");
    unicode.Send(sink, 1045, std::string());
  }

  if (!GetWhiteBackground()) {
    ResourceData colour;
    Ink(GetBackgroundColor()).write(colour.stream());
    colour.Send(sink, 1010, std::string());
  }

  const SInt32 layers = GetLayerCount();
  if (layers > 1) {
    SInt32 position = 0;
    // Finds the position of the current layer by its id. If no id matches, position runs to the
    // end of the list, and the test below then leaves the resource out.
    for (const CLayer* layer : mLayers) {
      if (layer->GetLayerID() == mCurrentLayer) break;
      ++position;
    }
    if (position < layers) {
      ResourceData state;
      state.stream() << SInt16(position);
      state.Send(sink, 1024, "Layer State");
    }
    ResourceData groups;
    // One 16-bit 0 for each layer, so three layers give 6 bytes.
    for (SInt32 i = 0; i < layers; ++i) groups.stream() << SInt16(0);
    groups.Send(sink, 1026, "Layer Groups");
  }

  TransferPathResources(sink, flags, version);
}

void CPrivateImageEngine::WritePSResources(CImageFile* file, bool transparency, UInt32 flags) const {
  CImageFileResourceTransport sink(file);
  // Version 1 is fixed here, so resources written to a file carry their names.
  TransferResources(&sink, transparency, flags, 1);
}

void CPrivateImageEngine::FlattenResources(LStream* stream, bool transparency, UInt32 flags,
                                           TPhotoShopExportVersion version) const {
  if (!stream) throw CLoggingException("FlattenResources", "no stream");
  // The total length must stand before the data but is known only once the resources are written,
  // so they are gathered in memory first. An exception on the way leaves the caller's stream
  // unwritten.
  LHandleStream buffer(LStream::kBigEndian);
  CStreamResourceTransport sink(&buffer);
  TransferResources(&sink, transparency, flags, version);
  const SInt32 n = buffer.GetLength();
  *stream << n;
  if (n > 0) stream->WriteData(*buffer.GetSysHandle(), n);
}
