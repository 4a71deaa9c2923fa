// The image-resource list: ps::ReadResources into a store, then every
// getter over what was stored, for a mode and matte flag chosen by the
// selector (bits 1 to 4: mode, bit 5: matte named).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FuzzStreams.h"
#include "foundation/CException.h"
#include "foundation/MemoryServices.h"
#include "paths/CPath.h"
#include "photoshop/PSImageResources.h"
#include "photoshop/PSResourceRecords.h"
#include "pixels/CColorInfo.h"

namespace {

// Holds each stored resource as a name and a byte vector under its signed 16-bit id, and checks
// the reader's side of the contract: a size above zero, and no id twice.
class MapStore : public ps::IResourceStore {
public:
  bool ResourceExists(SInt16 id) const override { return mMap.count(id) != 0; }
  void NewResource(SInt16 id, const std::string& name, SInt32 size, char* data) override {
    kfuzz::Require(size > 0, "an empty resource stored");
    kfuzz::Require(!ResourceExists(id), "a resource id stored twice");
    mMap[id] = {name, std::vector<char>(data, data + size)};
    // The store owns the buffer it is handed: the bytes are copied into the map first, then the
    // buffer goes back through mem::free, so the reader must not touch it afterwards.
    mem::free(data);
  }
  // Hands out a fresh mem::alloc copy that the caller must free. An absent id gives null and a
  // length of 0. The id is cut to 16 signed bits, so 0xFFFF looks up -1.
  char* GetResource(UInt32 id, SInt32& length) const override {
    auto it = mMap.find(SInt16(id));
    length = 0;
    if (it == mMap.end()) return nullptr;
    length = SInt32(it->second.second.size());
    char* copy = reinterpret_cast<char*>(mem::alloc(length));
    std::memcpy(copy, it->second.second.data(), size_t(length));
    return copy;
  }
  bool GetResourceName(SInt16 id, std::string& name) const override {
    auto it = mMap.find(id);
    if (it == mMap.end()) return false;
    name = it->second.first;
    return true;
  }
  SInt32 GetPathResourceCount() const override {
    SInt32 n = 0;
    for (const auto& e : mMap) n += (e.first >= 2000 && e.first <= 2998) ? 1 : 0;
    return n;
  }

private:
  std::map<SInt16, std::pair<std::string, std::vector<char>>> mMap;
};

// Swallows CException alone; anything else thrown still ends the run. Getters called outside Try
// are therefore held to not throwing at all.
template <class F>
void Try(F f) {
  try {
    f();
  } catch (const CException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  MapStore store;
  // A refusal part of the way through leaves the resources stored so far, and the getters below
  // run over that partial list.
  Try([&] { ps::ReadResources(input.Stream(), 0, SInt32(input.Bytes().size()), store); });
  kfuzz::Require(input.Stream().GetMarker() == 0, "the list's stream marker moved");
  ps::ResourceContext c;
  // Selector 0x2A, for example, gives mode (0x2A >> 1) & 15 = 5 and, through bit 5, a named matte.
  c.mode = PixelMode((input.Selector() >> 1) & 15);
  c.matteNamed = (input.Selector() & 32) != 0;
  c.primaryChannels = c.mode == kImageModeCMYKColor ? 4 : 3;
  c.multitoneTones = 2;
  c.width = 64;
  c.height = 48;
  ps::ResourceGetters get(store, c);
  (void)get.GetResolution();
  ps::TUnitOfMeasurement w = 0, h = 0;
  get.GetWidthHeightMeasurementUnits(w, h);
  (void)get.GetGlobalAngle();
  (void)get.GetGlobalAltitude();
  (void)get.GetColorSamplerCount();
  std::wstring wide;
  get.GetWorkflowURL(wide);
  std::string text;
  get.GetCaption(text);
  CColorInfo colour;
  get.GetBackgroundColor(colour);
  unsigned char* icc = nullptr;
  SInt32 iccSize = 0;
  if (get.GetICCProfile(&icc, iccSize)) mem::free(icc);
  // iccSize stays 0 when no profile is handed out, so the two getters must agree in that case too.
  kfuzz::Require(iccSize == get.GetSizeOfICCProfile(), "profile sizes differ");
  const SInt32 slices = get.GetSliceCount();
  get.GetSliceResName(wide);
  // The count comes from the input, so the walk stops at 8 slices to bound the work.
  for (SInt32 i = 0; i < slices && i < 8; ++i) {
    Slice s;
    get.GetSliceByIndex(s, i);
  }
  Try([&] { std::unique_ptr<GuideInfoObj> g(get.GetGridAndGuidesInfo()); });
  const SInt32 paths = get.GetTotalClippingPathCount();
  for (SInt32 i = 0; i < paths && i < 4; ++i) {
    get.GetClippingPathName(i, text);
    Try([&] { std::unique_ptr<CPath> p(get.ReleaseClippingPath(i)); });
  }
  Try([&] { std::unique_ptr<CPath> p(get.GetWorkingPath()); });
  get.GetNameOfCurrentClippingPath(text);
  for (SInt32 i = 0; i < 8; ++i) {
    get.GetChannelName(i, text);
    kfuzz::Require(text.size() <= 255, "a channel name longer than a Pascal string");
    CUniString u;
    get.GetChannelUnicodeName(i, u);
    double opacity = 0;
    Try([&] { get.GetChannelDisplayColour(i, colour, opacity); });
  }
  return 0;
}
