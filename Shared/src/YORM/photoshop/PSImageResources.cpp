/*
 * Moves the '8BIM' blocks of a stream or a resource file into an IResourceStore and interprets
 * single stored resources by their fixed ids. ReadResources takes either the fork route or the
 * stream route, and on the latter ReadNextResource consumes one block per call, the stream's
 * marker being the only loop state. The getters run later against the filled store: they fetch a
 * fresh copy of the bytes per call, usually held in a ResourceBytes, and bound their reads by its
 * length. Channel getters also depend on the ResourceContext, which decides whether an index means
 * a primary channel or an entry in a resource.
 */
#include "photoshop/PSImageResources.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "foundation/CException.h"
#include "foundation/LDataStream.h"
#include "foundation/LStream.h"
#include "foundation/MemoryServices.h"
#include "foundation/auto_data.h"
#include "imagefiles/CImageFile.h"
#include "imagefiles/PSLayerSource.h"
#include "paths/CPath.h"
#include "photoshop/PSResourceRecords.h"
#include "pixels/CColorInfo.h"
#include "pixels/Ink.h"
#include "toolbox/Memory.h"
#include "toolbox/Resources.h"

namespace ps {

// ---- the store of an image file ----------------------------------------------

bool ImageFileResources::ResourceExists(SInt16 id) const { return mFile.ResourceExists(id); }
void ImageFileResources::NewResource(SInt16 id, const std::string& name, SInt32 size, char* data) {
  mFile.NewResource(id, name, size, data, false);
}
char* ImageFileResources::GetResource(UInt32 id, SInt32& length) const { return mFile.GetResource(id, length); }
bool ImageFileResources::GetResourceName(SInt16 id, std::string& name) const {
  return mFile.GetResourceName(id, name);
}
SInt32 ImageFileResources::GetPathResourceCount() const { return mFile.GetPathResourceCount(); }

// ---- reading a list ----------------------------------------------------------

namespace {

// Puts the stream's byte order back on any exit, including a throw from a block read, because the
// stream belongs to the caller and may be in use with another order.
class EndianSaver {
public:
  explicit EndianSaver(LStream& s) : mStream(s), mEndian(s.GetEndian()) {}
  ~EndianSaver() { mStream.SetEndian(mEndian); }
  EndianSaver(const EndianSaver&) = delete;
  EndianSaver& operator=(const EndianSaver&) = delete;

private:
  LStream& mStream;
  LStream::Endian mEndian;
};

}  // namespace

// Leaves the marker at the start of the next block when it returns, which is what the calling
// loops rely on; they ignore the returned byte count. Failures while reading the fields before the
// data are not caught here and reach the caller.
SInt32 ReadNextResource(LStream& stream, IResourceStore& store) {
  UInt32 signature = 0;
  SInt16 id = 0;
  UInt8 nameLength = 0;
  stream >> signature >> id >> nameLength;
  // Length byte and name together take an even number of bytes.
  const SInt32 nameField = (SInt32(nameLength) + 2) & ~1;
  std::string name(nameLength, '\0');
  // The stored name length decides the padding: length 4 gives a field of 6 (length byte, 4
  // characters, 1 pad byte, skipped below), length 3 gives 4 with no pad, and length 0 gives 2, so
  // one pad byte still follows.
  if (nameLength) stream.ReadData(name.data(), nameLength);
  if (nameField - 1 > nameLength) stream.SetMarker(1, LStream::kFromMarker);
  SInt32 size = 0;
  stream >> size;
  const SInt32 header = 4 + 2 + nameField + 4;
  // A size of 5 occupies 6 bytes. The addition is done unsigned so that the largest positive size
  // does not overflow; it turns negative on conversion and leaves through the next test, like a
  // size of 0.
  const SInt32 padded = size > 0 ? SInt32((UInt32(size) + 1) & ~UInt32(1)) : 0;
  if (padded <= 0) return header;
  // Remembered before any data is read, so the handler below can find the next block however far
  // the read got.
  const SInt32 dataStart = stream.GetMarker();
  char* data = nullptr;
  try {
    stream.CheckReadable(padded, "resource data");
    data = reinterpret_cast<char*>(mem::alloc(padded));
    stream.ReadData(data, padded);
    if (store.ResourceExists(id)) {
      // The first block of an id stays; the report goes only to the log.
      try {
        throw CLoggingException("ReadNextResource", "found non-unique resource ID");
      } catch (const CLoggingException&) {
      }
      mem::free(data);
    } else {
      // Ownership passes to the store with the call. Clearing data first keeps the handler from
      // freeing the same bytes a second time if NewResource throws.
      char* owned = data;
      data = nullptr;
      // The store gets the unpadded size, although the buffer holds the pad byte as well.
      store.NewResource(id, name, size, owned);
    }
  } catch (...) {
    mem::free(data);
    // Passed over: the next block starts after this one's padded data.
    // Positioning beyond the end fails and reaches the caller.
    if (SInt64(dataStart) + padded > stream.GetLength())
      throw CLoggingException("ReadNextResource", "resource data runs past the end of the list");
    stream.SetMarker(dataStart + padded, LStream::kFromStart);
  }
  return header + padded;
}

namespace {

// Copies the '8BIM' resources of the current resource file only, since the Count1 and Get1 calls
// of the Resource Manager do not search the other open files. As in the stream route, an id
// already stored wins over a later one; unlike there, an empty resource is stored too.
void ReadForkResources(IResourceStore& store) {
  const ResourceCount count = Count1Resources('8BIM');
  // Resource Manager indexes start at 1, so the loop includes count.
  for (ResourceCount i = 1; i <= count; ++i) {
    Handle h = Get1IndResource('8BIM', i);
    if (!h) continue;
    ResID id = 0;
    ResType type = 0;
    Str255 name = {0};
    GetResInfo(h, &id, &type, name);
    if (!store.ResourceExists(id)) {
      const SInt32 size = SInt32(GetHandleSize(h));
      char* data = reinterpret_cast<char*>(mem::alloc(size > 0 ? size : 0));
      if (size > 0 && *h) std::memcpy(data, *h, size_t(size));
      // The name is a Pascal string: its length is in name[0] and its characters start at name +
      // 1. The store takes over data, so only the handle is released here.
      store.NewResource(id, std::string(reinterpret_cast<const char*>(name + 1), name[0]), size, data);
    }
    ReleaseResource(h);
  }
}

// Works on markers relative to the list's own stream, so end is the list length. It ends normally
// only when the marker reaches or passes end.
void ParseList(LStream& list, SInt64 end, IResourceStore& store) {
  while (SInt64(list.GetMarker()) < end) {
    if (end - list.GetMarker() < 8) throw CLoggingException("ReadResources", "Bad resource length reading PS resource tag");
    ReadNextResource(list, store);
  }
}

}  // namespace

void ReadResources(LStream& stream, UInt32 offset, SInt32 length, IResourceStore& store) {
  if (length <= 0) {
    ReadForkResources(store);
    return;
  }
  // Declared outside the try block, so the marker is restored on success as well as when an
  // exception leaves the function.
  LStreamMarkSaver marker(&stream);
  try {
    stream.SetMarker(SInt32(offset), LStream::kFromStart);
    stream.CheckReadable(length, "resource list");
    // The nothrow form turns a failed allocation into a null pointer, which selects the slower
    // parse in place instead of ending the import.
    std::unique_ptr<char[]> block(new (std::nothrow) char[size_t(length)]);
    if (block) {
      stream.ReadData(block.get(), length);
      LDataStream list(block.get(), length, LStream::kBigEndian);
      ParseList(list, length, store);
    } else {
      // No room for the list: it is parsed where it stands.
      EndianSaver endian(stream);
      stream.SetEndian(LStream::kBigEndian);
      // Markers here count from the start of the whole stream, so the end is offset plus length,
      // in 64 bits to avoid overflow: offset 100 and length 50 end at 150. A rest of fewer than 8
      // bytes ends this loop quietly, where ParseList throws.
      const SInt64 end = SInt64(offset) + length;
      while (SInt64(stream.GetMarker()) < end && end - stream.GetMarker() >= 8) ReadNextResource(stream, store);
    }
  } catch (const CException& e) {
    // Derived exceptions leave as a plain CException with the same text and error code. Other
    // types, such as std::bad_alloc, pass through unchanged.
    throw CException(e.what(), e.error());
  }
}

// ---- getters -------------------------------------------------------------------

namespace {

// A resource's bytes, freed with the object.
class ResourceBytes {
public:
  ResourceBytes(const IResourceStore& store, UInt32 id) : mData(store.GetResource(id, mLength)) {}
  ~ResourceBytes() { mem::free(mData); }
  ResourceBytes(const ResourceBytes&) = delete;
  ResourceBytes& operator=(const ResourceBytes&) = delete;
  bool present() const { return mData != nullptr; }
  const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(mData); }
  // Answers 0 for an absent resource, so a single length test in a getter covers both absent and
  // too short.
  SInt32 length() const { return mData ? mLength : 0; }
  // A big-endian stream over the bytes.
  LDataStream stream() const { return LDataStream(mData, length(), LStream::kBigEndian); }
  // Decodes a big-endian 32-bit value at a byte offset and gives 0 when four bytes do not fit
  // there. Callers that need to tell a stored 0 from missing data must check length() themselves.
  SInt32 Long(SInt32 at) const {
    if (at < 0 || length() - at < 4) return 0;
    const unsigned char* b = bytes() + at;
    return SInt32((UInt32(b[0]) << 24) | (UInt32(b[1]) << 16) | (UInt32(b[2]) << 8) | UInt32(b[3]));
  }

private:
  // Must stay declared before mData. Members are initialised in declaration order, and GetResource
  // writes the length while mData is being initialised; the other way round, the 0 here would
  // overwrite it.
  SInt32 mLength = 0;
  char* mData;
};

}  // namespace

double ResourceGetters::GetResolution() const {
  ResourceBytes r(mStore, 1005);
  if (!r.present() || r.length() < 4) return 72.0;
  // The value is 16.16 fixed point: 0x00480000 is 4718592, and divided by 65536 that is 72.0.
  return double(r.Long(0)) / 65536.0;
}

void ResourceGetters::GetWidthHeightMeasurementUnits(TUnitOfMeasurement& width, TUnitOfMeasurement& height) const {
  width = height = 0;
  ResourceBytes r(mStore, 1005);
  // The second unit occupies bytes 14 and 15, so 16 bytes are needed before either is read; a
  // shorter resource leaves both units at 0.
  if (r.length() < 16) return;
  auto unit = [&](SInt32 at) {
    const SInt16 code = SInt16((UInt32(r.bytes()[at]) << 8) | r.bytes()[at + 1]);
    // Codes outside 0 to 5 become 0, so callers never receive an unknown unit.
    return TUnitOfMeasurement(code >= 0 && code <= 5 ? code : 0);
  };
  width = unit(6);
  height = unit(14);
}

SInt32 ResourceGetters::GetGlobalAngle() const {
  ResourceBytes r(mStore, 1037);
  return r.length() >= 4 ? r.Long(0) : 135;
}

SInt32 ResourceGetters::GetGlobalAltitude() const {
  ResourceBytes r(mStore, 1049);
  return r.length() >= 4 ? r.Long(0) : 30;
}

SInt32 ResourceGetters::GetColorSamplerCount() const {
  ResourceBytes r(mStore, 1038);
  // The count follows the first four bytes. Long answers 0 when the resource is absent or shorter
  // than 8 bytes.
  return r.Long(4);
}

void ResourceGetters::GetWorkflowURL(std::wstring& url) const {
  ResourceBytes r(mStore, 1051);
  if (!r.present()) {
    url.clear();
    return;
  }
  const SInt32 count = r.Long(0);
  // Bounded by the stored count and by the bytes present: a count of 10 in a 12-byte resource
  // yields 4 characters, since the fifth would end at byte 14. Each 16-bit unit becomes one
  // wchar_t; surrogate pairs are not combined.
  for (SInt32 i = 0; i < count && 4 + 2 * SInt64(i) + 2 <= r.length(); ++i) {
    const unsigned char* u = r.bytes() + 4 + 2 * i;
    url.push_back(wchar_t((UInt32(u[0]) << 8) | u[1]));
  }
}

bool ResourceGetters::GetCaption(std::string& caption) const {
  caption.clear();
  ResourceBytes r(mStore, 1008);
  if (!r.present()) return false;
  // The bytes are passed on as stored, without conversion from their encoding.
  caption.assign(reinterpret_cast<const char*>(r.bytes()), size_t(r.length()));
  return true;
}

SInt32 ResourceGetters::GetBackgroundColor(CColorInfo& colour) const {
  ResourceBytes r(mStore, 1010);
  if (r.length() < 10) return 0;
  LDataStream s = r.stream();
  Ink ink;
  ink.read(s);
  // A colour space the system does not know leaves the colour as it was.
  try {
    // The ink is tried on a temporary, so a throw from SetInk cannot leave the caller's colour
    // half changed. The read of the ink stands outside this try, and its exceptions reach the
    // caller.
    CColorInfo read;
    read.SetInk(ink);
    colour = read;
  } catch (const CException&) {
    return 0;
  }
  return 1;
}

SInt32 ResourceGetters::GetSizeOfICCProfile() const {
  ResourceBytes r(mStore, 1039);
  return r.length();
}

// Hands the store's copy to the caller, who must release it with mem::free. That is why
// ResourceBytes, which would free it on return, is not used here.
bool ResourceGetters::GetICCProfile(unsigned char** data, SInt32& size) const {
  SInt32 length = 0;
  char* bytes = mStore.GetResource(1039, length);
  if (!bytes) {
    *data = nullptr;
    size = 0;
    return false;
  }
  *data = reinterpret_cast<unsigned char*>(bytes);
  size = length;
  return true;
}

namespace {
// The slices resource up to its slices: answers the count (0 when absent).
SInt32 ReadSlicesHead(LStream& s, std::wstring& groupName) {
  // Version and rectangle are read only to move past them. On return the stream stands at the
  // first slice, which GetSliceByIndex relies on.
  SInt32 version = 0, top = 0, left = 0, bottom = 0, right = 0, count = 0;
  s >> version >> top >> left >> bottom >> right;
  psrecords::ReadUnicodeString(s, groupName);
  s >> count;
  return count;
}
}  // namespace

SInt32 ResourceGetters::GetSliceCount() const {
  ResourceBytes r(mStore, 1050);
  if (!r.present()) return 0;
  LDataStream s = r.stream();
  std::wstring group;
  try {
    return ReadSlicesHead(s, group);
  } catch (const CException&) {
    return 0;
  }
}

void ResourceGetters::GetSliceResName(std::wstring& name) const {
  name.clear();
  ResourceBytes r(mStore, 1050);
  if (!r.present()) return;
  LDataStream s = r.stream();
  try {
    ReadSlicesHead(s, name);
  } catch (const CException&) {
    // The group name may already be filled when the count after it fails to read, so it is emptied
    // again.
    name.clear();
  }
}

bool ResourceGetters::GetSliceByIndex(Slice& slice, SInt32 index) const {
  ResourceBytes r(mStore, 1050);
  if (!r.present()) return false;
  LDataStream s = r.stream();
  try {
    std::wstring group;
    const SInt32 count = ReadSlicesHead(s, group);
    if (index < 0 || index >= count) return false;
    Slice current;
    // No offsets to the slices are used, so the ones before the wanted one must be read to reach
    // it: index 2 takes three reads.
    for (SInt32 i = 0; i <= index; ++i) current.read(s);
    // Assigned only after all the reads succeeded, so a failure leaves the caller's slice
    // untouched.
    slice = current;
    return true;
  } catch (const CException&) {
    return false;
  }
}

// The caller owns the returned object; null means the resource is absent. Unlike the slice
// getters, a failing read is not caught here, and the unique_ptr frees the object on the way out.
GuideInfoObj* ResourceGetters::GetGridAndGuidesInfo() const {
  ResourceBytes r(mStore, 1032);
  if (!r.present()) return nullptr;
  LDataStream s = r.stream();
  auto info = std::make_unique<GuideInfoObj>();
  info->read(s);
  return info.release();
}

SInt32 ResourceGetters::GetTotalClippingPathCount() const {
  ResourceBytes work(mStore, 1025);
  return mStore.GetPathResourceCount() + (work.present() ? 1 : 0);
}

// Index 0 to 998 maps to ids 2000 to 2998. Id 2999 is kept out because it holds the name of the
// current clipping path, read by GetNameOfCurrentClippingPath.
SInt32 ResourceGetters::GetClippingPathName(SInt32 index, std::string& name) const {
  name.clear();
  if (index < 0 || index > 998) return 0;
  const SInt16 id = SInt16(2000 + index);
  try {
    mStore.GetResourceName(id, name);
  } catch (const std::bad_alloc&) {
    SInt32 size = 0;
    // Fetched only to learn its size and freed at once. Four times that size is then requested
    // from the purge, 4000 bytes for a resource of 1000, before a single retry whose failure
    // reaches the caller.
    mem::free(mStore.GetResource(UInt32(id), size));
    CallImageEngineToPurgeMemory(4 * size);
    name.clear();
    mStore.GetResourceName(id, name);
  }
  return 0;
}

// Answers a new path that the caller owns; it is empty when the resource is absent or has no
// bytes. When memory runs out it purges and tries once more, as GetClippingPathName does.
CPath* ResourceGetters::ReadPath(UInt32 id) const {
  auto attempt = [&]() {
    auto path = std::make_unique<CPath>();
    ResourceBytes r(mStore, id);
    // The path is read against the scaled image size, truncated to whole pixels: width 1001 at
    // scaling 0.5 gives 500.
    if (r.length() > 0)
      path->ReadPShopPath(r.bytes(), r.length(), SInt32(double(mContext.width) * mContext.scaling),
                          SInt32(double(mContext.height) * mContext.scaling));
    return path.release();
  };
  try {
    return attempt();
  } catch (const std::bad_alloc&) {
    SInt32 size = 0;
    mem::free(mStore.GetResource(id, size));
    CallImageEngineToPurgeMemory(4 * size);
    return attempt();
  }
}

// An index out of range gives an empty path, not null, matching what ReadPath gives for an absent
// resource.
CPath* ResourceGetters::ReleaseClippingPath(SInt32 index) const {
  if (index < 0 || index > 998) return new CPath();
  return ReadPath(UInt32(2000 + index));
}

CPath* ResourceGetters::GetWorkingPath() const {
  {
    // This copy serves only to tell an absent working path, answered with null, from an empty one.
    // The inner scope frees it before ReadPath fetches its own.
    ResourceBytes r(mStore, 1025);
    if (!r.present()) return nullptr;
  }
  return ReadPath(1025);
}

void ResourceGetters::GetNameOfCurrentClippingPath(std::string& name) const {
  name.clear();
  ResourceBytes r(mStore, 2999);
  if (r.length() < 1) return;
  const SInt32 n = r.bytes()[0];
  // The length byte is limited to the bytes that follow it: a length of 20 in an 11-byte resource
  // keeps 10 characters.
  const SInt32 kept = n < r.length() - 1 ? n : r.length() - 1;
  name.assign(reinterpret_cast<const char*>(r.bytes() + 1), size_t(kept));
}

bool ResourceGetters::PrimaryName(SInt32 index, std::string& name) const {
  static const char* const kRGB[] = {"Red", "Green", "Blue"};
  static const char* const kCMYK[] = {"Cyan", "Magenta", "Yellow", "Black"};
  static const char* const kHSL[] = {"Hue", "Saturation", "Lightness"};
  static const char* const kHSB[] = {"Hue", "Saturation", "Brightness"};
  static const char* const kLab[] = {"Luminance", "a-chrominance", "b-chrominance"};
  static const char* const kTones[] = {"Zerotone", "Monotone", "Duotone", "Tritone", "Quadtone"};
  // Answers true even for an index past the table, in which case the name stays as it was; false
  // is reserved for modes without names.
  auto pick = [&](const char* const* names, SInt32 count) {
    if (index < count) name = names[index];
    return true;
  };
  switch (mContext.mode) {
    case kImageModeBitmap:
    case kImageModeGrayScale:
    case kImageModeGray16: name = "Black"; return true;
    case kImageModeIndexedColor: name = "Indexed"; return true;
    case kImageModeRGBColor:
    case kImageModeRGB48: return pick(kRGB, 3);
    case kImageModeCMYKColor: return pick(kCMYK, 4);
    case kImageModeHSLColor: return pick(kHSL, 3);
    case kImageModeHSBColor: return pick(kHSB, 3);
    case kImageModeLabColor: return pick(kLab, 3);
    case kImageModeMultitone:
      name = mContext.multitoneTones >= 0 && mContext.multitoneTones <= 4 ? kTones[mContext.multitoneTones]
                                                                          : "WhateverYouLiketone";
      return true;
    default: return false;
  }
}

// Turns a channel index into an entry number of the alpha resources. With 3 primary channels,
// index 4 gives entry 1, or entry 2 when matteNamed is set, because the transparency channel then
// takes up the first entry. An index below primaryChannels arrives only from the name getters in
// multichannel mode.
SInt32 ResourceGetters::AlphaIndex(SInt32 index) const {
  const SInt32 alpha = index < mContext.primaryChannels ? index : index - mContext.primaryChannels;
  return alpha + (mContext.matteNamed ? 1 : 0);
}

void ResourceGetters::GetChannelName(SInt32 index, std::string& name) const {
  if (index < 0) throw CLoggingException("GetChannelName", "index out of range");
  if (index < mContext.primaryChannels && mContext.mode != kImageModeMultichannel) {
    PrimaryName(index, name);
    return;
  }
  name.clear();
  ResourceBytes r(mStore, 1006);
  if (!r.present()) {
    name = "Alpha " + std::to_string(index - mContext.primaryChannels + 1);
    if (name.size() > 31) name.resize(31);
    return;
  }
  const SInt32 wanted = AlphaIndex(index);
  SInt32 at = 0;
  // Names lie back to back as Pascal strings without padding, so the walk adds 1 plus the length
  // per entry: after a 3-character name at 0 the next starts at 4. If the list ends early or the
  // wanted name overruns it, the name stays empty.
  for (SInt32 entry = 0; at < r.length(); ++entry) {
    const SInt32 n = r.bytes()[at];
    if (entry == wanted) {
      if (at + 1 + n <= r.length()) name.assign(reinterpret_cast<const char*>(r.bytes() + at + 1), size_t(n));
      return;
    }
    at += 1 + n;
  }
}

void ResourceGetters::GetChannelUnicodeName(SInt32 index, CUniString& name) const {
  if (index < 0) throw CLoggingException("GetChannelUnicodeName", "index out of range");
  std::string text;
  if (index < mContext.primaryChannels && mContext.mode != kImageModeMultichannel) {
    if (PrimaryName(index, text)) name = CUniString(text, CUniString::kEncodingMacintosh);
    return;
  }
  ResourceBytes r(mStore, 1045);
  if (!r.present()) {
    // Without the Unicode list, the 8-bit name is used, including its "Alpha" default, and
    // converted from the Macintosh encoding.
    GetChannelName(index, text);
    name = CUniString(text, CUniString::kEncodingMacintosh);
    return;
  }
  const SInt32 wanted = AlphaIndex(index);
  SInt32 at = 0;
  // An entry is a 32-bit count of 16-bit units followed by the units, so a count of 5 takes 14
  // bytes. When the walk ends without reaching the wanted entry, name keeps its previous value.
  for (SInt32 entry = 0; r.length() - at >= 4; ++entry) {
    const SInt32 count = r.Long(at);
    if (count < 0 || count >= 1025) return;  // an illegal or excessive size ends the walk
    at += 4;
    if (entry == wanted) {
      if (SInt64(at) + 2 * SInt64(count) > r.length()) return;
      std::vector<unsigned short> units(static_cast<size_t>(count));
      for (SInt32 i = 0; i < count; ++i)
        units[size_t(i)] = UInt16((UInt32(r.bytes()[at + 2 * i]) << 8) | r.bytes()[at + 2 * i + 1]);
      name = CUniString(units.data(), count);
      return;
    }
    at += 2 * count;
  }
}

bool ResourceGetters::GetChannelDisplayColour(SInt32 index, CColorInfo& colour, double& opacity) const {
  if (index < mContext.primaryChannels) {
    // Primary channels are fully opaque and answer false. Their colours are derived from mode and
    // index alone, without consulting the store.
    opacity = 1.0;
    switch (mContext.mode) {
      case kImageModeRGBColor:
      case kImageModeRGB48:
      case kImageModeHSLColor:
      case kImageModeHSBColor:
      case kImageModeLabColor:
        // The three channels of these modes are shown as full red, green and blue, also for HSL,
        // HSB and Lab.
        if (index >= 0 && index < 3)
          colour.SetInk(Ink(index == 0 ? 0xFFFF : 0, index == 1 ? 0xFFFF : 0, index == 2 ? 0xFFFF : 0, 0,
                            kDisplayRGBColorMode));
        break;
      case kImageModeBitmap:
      case kImageModeGrayScale:
      case kImageModeIndexedColor:
      case kImageModeMultitone:
      case kImageModeGray16: colour.SetGrey(mContext.whiteIsZero ? 255 : 0); break;
      case kImageModeCMYKColor:
        if (index >= 0 && index < 4)
          colour.SetInk(Ink(index == 0 ? 0xFFFF : 0, index == 1 ? 0xFFFF : 0, index == 2 ? 0xFFFF : 0,
                            index == 3 ? 0xFFFF : 0, kDisplayCMYKColorMode));
        break;
      default: break;
    }
    return false;
  }
  ResourceBytes r(mStore, 1007);
  if (!r.present()) return false;
  const SInt32 record = AlphaIndex(index);
  // Records are 14 bytes long: record 2 spans bytes 28 to 41 and needs a length of 42. The product
  // is formed in 64 bits so that a large index cannot overflow past the test.
  if (SInt64(record) * 14 + 14 > r.length())
    throw CLoggingException("GetChannelDisplayColour",
                            "Insufficient data in channel info resource for target zero-based channel index(%d)",
                            int(record));
  LDataStream s = r.stream();
  s.SetMarker(record * 14, LStream::kFromStart);
  Ink ink;
  ink.read(s);
  SInt16 percent = 0;
  UInt8 kind = 0;
  s >> percent >> kind;
  colour.SetInk(ink);
  opacity = double(percent) / 100.0;
  // Only the bit of value 2 decides: kinds 2 and 3 answer true, 0 and 1 false.
  return (kind & 2) != 0;
}

}  // namespace ps
