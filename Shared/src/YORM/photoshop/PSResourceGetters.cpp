// The image-resource getters of the layered file: each forwards to the
// getters over the file's resource store.
#include "photoshop/CLayeredImageFile.h"

// Collects the document facts that ps::ResourceGetters is given beside the store. Each getter
// below builds it anew through KV_GETTER, so a change of mode, size or scaling shows in the next
// call and there is no cached copy to refresh.
ps::ResourceContext CLayeredImageFile::GetResourceContext() const {
  ps::ResourceContext c;
  c.primaryChannels = GetPrimaryChannelCount();
  c.matteNamed = MatteNamed();
  c.mode = mode();
  c.whiteIsZero = whiteIsZero();
  // The tone count is asked for only in multitone mode; in the other modes the getters see 0.
  c.multitoneTones = mode() == kImageModeMultitone ? GetMultitoneToneCount() : 0;
  c.width = width();
  c.height = height();
  c.scaling = GetScalingFactor();
  return c;
}

namespace {
// The store of a file that the getters only read.
ps::ImageFileResources StoreOf(const CLayeredImageFile& file) {
  // The store is constructed over a non-const file, while most getters here are const. The cast
  // bridges the two, and stays sound only while the calls made through the store leave the file
  // unchanged.
  return ps::ImageFileResources(const_cast<CLayeredImageFile&>(file));
}
}  // namespace

// Expands to a whole method body, return included, so nothing may follow it. The store is a named
// local because ResourceGetters takes it by name and it has to last through the call; both are
// gone once the getter returns. In void methods it returns a void expression, which C++ allows.
// Commas inside the call's own parentheses do not split the macro argument.
#define KV_GETTER(call)                                         \
  ps::ImageFileResources store = StoreOf(*this);                \
  return ps::ResourceGetters(store, GetResourceContext()).call;

double CLayeredImageFile::GetResolution() const { KV_GETTER(GetResolution()) }
void CLayeredImageFile::GetWidthHeightMeasurementUnits(ps::TUnitOfMeasurement& w, ps::TUnitOfMeasurement& h) {
  KV_GETTER(GetWidthHeightMeasurementUnits(w, h))
}
SInt32 CLayeredImageFile::GetGlobalAngle() const { KV_GETTER(GetGlobalAngle()) }
SInt32 CLayeredImageFile::GetGlobalAltitude() const { KV_GETTER(GetGlobalAltitude()) }
SInt32 CLayeredImageFile::GetColorSamplerCount() const { KV_GETTER(GetColorSamplerCount()) }
void CLayeredImageFile::GetWorkflowURL(std::wstring& url) const { KV_GETTER(GetWorkflowURL(url)) }
bool CLayeredImageFile::GetCaption(std::string& caption) const { KV_GETTER(GetCaption(caption)) }
SInt32 CLayeredImageFile::GetBackgroundColor(CColorInfo& colour) const { KV_GETTER(GetBackgroundColor(colour)) }
SInt32 CLayeredImageFile::GetSizeOfICCProfile() const { KV_GETTER(GetSizeOfICCProfile()) }
bool CLayeredImageFile::GetICCProfile(unsigned char** data, SInt32& size) const {
  KV_GETTER(GetICCProfile(data, size))
}
SInt32 CLayeredImageFile::GetSliceCount() const { KV_GETTER(GetSliceCount()) }
void CLayeredImageFile::GetSliceResName(std::wstring& name) const { KV_GETTER(GetSliceResName(name)) }
bool CLayeredImageFile::GetSliceByIndex(Slice& slice, SInt32 index) const { KV_GETTER(GetSliceByIndex(slice, index)) }
GuideInfoObj* CLayeredImageFile::GetGridAndGuidesInfo() const { KV_GETTER(GetGridAndGuidesInfo()) }
SInt32 CLayeredImageFile::GetTotalClippingPathCount() const { KV_GETTER(GetTotalClippingPathCount()) }
SInt32 CLayeredImageFile::GetClippingPathName(SInt32 index, std::string& name) const {
  KV_GETTER(GetClippingPathName(index, name))
}
CPath* CLayeredImageFile::ReleaseClippingPath(SInt32 index) const { KV_GETTER(ReleaseClippingPath(index)) }
CPath* CLayeredImageFile::GetWorkingPath() const { KV_GETTER(GetWorkingPath()) }
void CLayeredImageFile::GetNameOfCurrentClippingPath(std::string& name) const {
  KV_GETTER(GetNameOfCurrentClippingPath(name))
}
// The forwarded name differs here: the target is GetChannelName, not GetResourceChannelName.
void CLayeredImageFile::GetResourceChannelName(SInt32 index, std::string& name) const {
  KV_GETTER(GetChannelName(index, name))
}
void CLayeredImageFile::GetChannelUnicodeName(SInt32 index, CUniString& name) const {
  KV_GETTER(GetChannelUnicodeName(index, name))
}
bool CLayeredImageFile::GetChannelDisplayColour(SInt32 index, CColorInfo& colour, double& opacity) const {
  KV_GETTER(GetChannelDisplayColour(index, colour, opacity))
}
