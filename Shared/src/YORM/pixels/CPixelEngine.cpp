// CPixelEngine: construction, channel records, services and settings.  The
// tiling is in CPixelEngineTiling.cpp, the stream in CPixelEngineStream.cpp,
// the display compositing in DisplayCompositing.cpp and the overlay of
// extra channels in AlphaOverlay.cpp.
#include "pixels/CPixelEngine.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "foundation/CException.h"
#include "foundation/CUniString.h"
#include "foundation/CriticalState.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"
#include "pixels/CTileCache.h"
#include "pixels/ColorDither.h"
#include "pixels/ColorTransform.h"
#include "pixels/DisplayInfo.h"
#include "pixels/DuotoneInfo.h"
#include "toolbox/CoreFoundation.h"
#include "toolbox/Memory.h"
#include "toolbox/OSUtils.h"

namespace {

// Shared by all engines of the program and empty until the Set functions below fill them, so the
// pointers are tested before use.
PixelEngineDrawingHooks gDrawingHooks = {nullptr, nullptr, nullptr};
PixelEnginePictureHooks gPictureHooks = {nullptr, nullptr, nullptr};

// The ink of a colour for an engine's mode: CMYK modes take the colour's
// stored CMYK, the others its RGB.
Ink InkForMode(const CColorInfo& colour, PixelMode mode) {
  if (mode == kImageModeCMYKColor || mode == kImageModeMultichannel || mode == kImageModeMultitone) {
    UInt16 c = 0, m = 0, y = 0, k = 0;
    colour.GetCMYK(c, m, y, k, false);
    return Ink(c, m, y, k, kDisplayCMYKColorMode);
  }
  UInt16 r = 0, g = 0, b = 0;
  colour.GetRGB(r, g, b);
  return Ink(r, g, b, 0, kDisplayRGBColorMode);
}

}  // namespace

// ---- Construction ----

CPixelEngine::CPixelEngine()
    : CPixelInfo(), CPaletteInfo(), COwnedObject(), CAdornerListManager(), mExportInfo(),
      mOutMinTileWidth(0), mOutMaxTileWidth(0), mExportTileCount(0), mMemoryAllowance(0),
      mChannelIDCounter(0), mVisibleClippingPath(nullptr), mMatrix(), mScaledBounds(), mCMM(nullptr),
      mDuotoneInfo(), mDrawing(false), mProgressTicks(0), mProgressProc(nullptr),
      mDitherType(kCubeDither), mChannelsColourised(false), mSupportsMultipleLayers(false),
      mReplaceWhite(true), mServices(nullptr), mServiceCount(0), mThreadTileCount(),
      mExportTileWidth(0), mExportTileHeight(0), mOutMinTileHeight(0), mOutMaxTileHeight(0),
      mTransferCurve(nullptr) {
  // The engine describes no image yet: no primary channel.
  SetPrimaryChannelCount(0);
  // An eighth of the largest free block: 80 MB reported gives an allowance of 10 MB.
  mMemoryAllowance = MaxMem(nullptr) / 8;
  mOutMinTileWidth = mOutMaxTileWidth = width();
  mOutMinTileHeight = mOutMaxTileHeight = height();
  mProgressTicks = TickCount();
  InitAggregator();
  try {
    InitializeEnvironment();
    InitializeChequerBoard();
    InitializeSpotGammaObject();
    InitializeTileCacheObject();
  } catch (...) {
    // The destructor is not run when a constructor throws, so the services aggregated so far must
    // be released here.
    DestroyAggregator();
    throw;
  }
}

CPixelEngine::CPixelEngine(const SPixelInfo& s, SInt32 memoryAllowance)
    : CPixelInfo(s), CPaletteInfo(), COwnedObject(), CAdornerListManager(), mExportInfo(),
      mOutMinTileWidth(1), mOutMaxTileWidth(1), mExportTileCount(0), mMemoryAllowance(0),
      mChannelIDCounter(0), mVisibleClippingPath(nullptr), mMatrix(), mScaledBounds(), mCMM(nullptr),
      mDuotoneInfo(), mDrawing(false), mProgressTicks(0), mProgressProc(nullptr),
      mDitherType(kCubeDither), mChannelsColourised(false), mSupportsMultipleLayers(false),
      mReplaceWhite(true), mServices(nullptr), mServiceCount(0), mThreadTileCount(),
      mExportTileWidth(0), mExportTileHeight(0), mOutMinTileHeight(1), mOutMaxTileHeight(1),
      mTransferCurve(nullptr) {
  InitAggregator();
  try {
    Initialize(s, memoryAllowance);
  } catch (...) {
    DestroyAggregator();
    throw;
  }
}

// Takes over the image description, memory allowance, matrix, palette, white setting, colour
// transform and channel records. Tile limits, duotone information, transfer curve and progress
// procedure start at their defaults, and the services are created afresh.
CPixelEngine::CPixelEngine(const CPixelEngine& source)
    : CPixelInfo(), CPaletteInfo(), COwnedObject(), CAdornerListManager(), mExportInfo(),
      mOutMinTileWidth(1), mOutMaxTileWidth(1), mExportTileCount(0), mMemoryAllowance(0),
      mChannelIDCounter(0), mVisibleClippingPath(nullptr), mMatrix(), mScaledBounds(), mCMM(nullptr),
      mDuotoneInfo(), mDrawing(false), mProgressTicks(0), mProgressProc(nullptr),
      mDitherType(kCubeDither), mChannelsColourised(false), mSupportsMultipleLayers(false),
      mReplaceWhite(true), mServices(nullptr), mServiceCount(0), mThreadTileCount(),
      mExportTileWidth(0), mExportTileHeight(0), mOutMinTileHeight(1), mOutMaxTileHeight(1),
      mTransferCurve(nullptr) {
  InitAggregator();
  try {
    // Must come first: it clears the transform and resets the white setting that are copied below.
    Initialize(source.info(), source.mMemoryAllowance);
    mMatrix = source.mMatrix;
    CPaletteInfo::operator=(source);
    mReplaceWhite = source.mReplaceWhite;
    if (source.mCMM) mCMM = MakeCMM(source.mCMM);
    for (SInt32 i = 0; i < source.GetChannelInfoCount(); ++i) {
      const SChannelInfo* record = source.GetIndexedChanInfo(i);
      if (!record) continue;
      // Position -1 appends, which keeps the source's order. The copy gets an id drawn anew, so
      // ids of the source must not be used on this engine.
      AddChannelRecord(new SChannelInfo(*record), -1);
    }
  } catch (...) {
    // By now a transform and channel records may be held too, so the full release is needed, not
    // just that of the services.
    ReleaseEverything();
    throw;
  }
}

CPixelEngine::~CPixelEngine() { ReleaseEverything(); }

// Serves the destructor and the copy constructor when it fails. The services go last because
// turning tile caching off still looks up the tile cache among them.
void CPixelEngine::ReleaseEverything() {
  // Every step runs even when one before it fails: an engine that is going
  // must give back everything it holds.
  try {
    mem::free(mTransferCurve);
    mTransferCurve = nullptr;
  } catch (...) {
  }
  try {
    if (mCMM) mCMM->Release();
    mCMM = nullptr;
  } catch (...) {
  }
  try {
    ClearChannelInfo();
  } catch (...) {
  }
  mDuotoneInfo.reset();
  try {
    // The qualified name calls this class's own version without virtual dispatch, whatever the
    // engine was derived into.
    CPixelEngine::SetTileCaching(false);
  } catch (...) {
  }
  try {
    DestroyAggregator();
  } catch (...) {
  }
}

// Brings the settings to their start values and gives back the transform, the duotone information
// and the transfer curve. Channel records, palette and matrix are left as they are; a caller that
// wants them gone must clear them itself.
void CPixelEngine::ResetSettings(SInt32 memoryAllowance) {
  mThreadTileCount.SetValue(0);
  mExportTileCount = 0;
  mExportTileWidth = 0;
  mExportTileHeight = 0;
  mMemoryAllowance = memoryAllowance;
  mOutMinTileWidth = mOutMaxTileWidth = 1;
  mOutMinTileHeight = mOutMaxTileHeight = 1;
  if (mCMM) mCMM->Release();
  mCMM = nullptr;
  mDuotoneInfo.reset();
  mProgressProc = nullptr;
  mem::free(mTransferCurve);
  mTransferCurve = nullptr;
  mVisibleClippingPath = nullptr;
  mProgressTicks = TickCount();
  mChannelIDCounter = 0;
  mDrawing = false;
  mChannelsColourised = false;
  mDitherType = kCubeDither;
  mSupportsMultipleLayers = false;
  mReplaceWhite = true;
}

// Can run on an engine that is already set up, as CPicturePixelEngine does after the default
// constructor. Aggregate then replaces each service under its id and releases the old one, so
// chequerboard, gamma and tile cache settings held in the services do not carry over.
void CPixelEngine::Initialize(const SPixelInfo& s, SInt32 memoryAllowance) {
  CPixelInfo::Initialize(s);
  mExportInfo.Initialize(s);
  ResetSettings(memoryAllowance);
  InitializeEnvironment();
  InitializeChequerBoard();
  InitializeSpotGammaObject();
  InitializeTileCacheObject();
}

// ---- Drawing through the screen drawing ----

void CPixelEngine::SetDrawingHooks(const PixelEngineDrawingHooks* hooks) {
  // Null takes the hooks out again, after which the drawing calls log a line and draw nothing.
  gDrawingHooks = hooks ? *hooks : PixelEngineDrawingHooks{nullptr, nullptr, nullptr};
}

void CPixelEngine::SetPictureHooks(const PixelEnginePictureHooks* hooks) {
  gPictureHooks = hooks ? *hooks : PixelEnginePictureHooks{nullptr, nullptr, nullptr};
}

const PixelEnginePictureHooks* CPixelEngine::GetPictureHooks() {
  // A set with one of the three functions missing counts as not installed, so a caller can use
  // them all without further tests.
  if (!gPictureHooks.pictureBytes || !gPictureHooks.writePICTHeader || !gPictureHooks.writePICTTile) return nullptr;
  // This points to the shared record, which a later SetPictureHooks overwrites. A caller that
  // needs one writer throughout must copy it, as CPicturePixelEngine does.
  return &gPictureHooks;
}

char** CPixelEngine::GetPicture(SInt16 transferMode, char** picture, TPreferredDepth depth,
                                CRegion* maskRegion) {
  // An engine that holds a picture of its own overrides this method; here the request goes to the
  // installed drawing code, and without it the answer is null.
  if (!gDrawingHooks.getPicture) {
    LOGPROC("GetPicture: no picture writer installed");
    return nullptr;
  }
  return gDrawingHooks.getPicture(*this, transferMode, picture, depth, maskRegion);
}

void CPixelEngine::Draw(OpaqueGrafPtr* port, const CRect& destination, const CRegion* clip) {
  if (!gDrawingHooks.draw) {
    LOGPROC("Draw: no screen drawing installed");
    return;
  }
  gDrawingHooks.draw(*this, port, destination, clip);
}

void CPixelEngine::DrawTile(OpaqueGrafPtr* port, const CTile* tile, const CRect& destination,
                            SInt16 transferMode, bool singleAsGrey, UInt32 options) const {
  if (!tile) return;
  if (!gDrawingHooks.drawTile) {
    LOGPROC("DrawTile: no screen drawing installed");
    return;
  }
  gDrawingHooks.drawTile(*this, port, tile, destination, transferMode, singleAsGrey, options);
}

// ---- Channel records ----

SInt32 CPixelEngine::NextChannelID() {
  // The parts are mixed as unsigned values, where overflow wraps instead of being undefined. Time
  // 16, clock 3 and sum 5 give 16 ^ 3 ^ 5 = 22. The result can repeat an id in use, so
  // AddChannelRecord checks it.
  const UInt32 t = UInt32(std::time(nullptr));
  const UInt32 c = UInt32(std::clock());
  const UInt32 r = UInt32(mChannelIDCounter) + UInt32(std::rand());
  // Moves on with each draw, so that a redraw within the same clock tick does not rest on rand
  // alone.
  mChannelIDCounter = SInt32(UInt32(mChannelIDCounter) + 1u);
  return SInt32(t ^ c ^ r);
}

// Answers null for an unknown id. The pointer is borrowed: the map owns the record, which ends
// when ClearChannelInfo or ClearAlphaChannels removes it.
SChannelInfo* CPixelEngine::FindChannel(const ChannelID& id) const {
  const auto it = mChannelInfo.find(id.value());
  return it == mChannelInfo.end() ? nullptr : it->second.get();
}

// The function name passed in is that of the public method, so the exception names the call that
// failed and not this helper.
SChannelInfo* CPixelEngine::RequireChannel(const ChannelID& id, const char* function,
                                           const char* message) const {
  SChannelInfo* record = FindChannel(id);
  if (!record) throw CLoggingException(function, "%s", message);
  return record;
}

SChannelInfo* CPixelEngine::ChannelAtPosition(SInt32 index) const {
  // Unlike GetChannelID, a position outside the order gives null here and does not throw.
  if (index < 0 || index >= GetChannelIDCount()) return nullptr;
  return FindChannel(ChannelID(mChannelOrder[size_t(index)]));
}

// mChannelOrder holds the ids by position and mChannelInfo owns the records by id; an id must be
// in both or in neither. The record is adopted on success only, so after an exception it still
// belongs to the caller.
void CPixelEngine::InsertChannel(SChannelInfo* record, SInt32 position) {
  if (!record) return;
  const SInt32 id = record->GetID().value();
  // Two records under one id would break the pairing of order and map.
  if (mChannelInfo.count(id)) {
    throw CLoggingException("InsertChannel", "channel ID %" PRId32 " already in use", id);
  }
  // With the order 7, 9, inserting id 4 at position 1 gives 7, 4, 9; position -1 or 2 puts it at
  // the end.
  if (position >= 0 && position < GetChannelIDCount()) {
    mChannelOrder.insert(mChannelOrder.begin() + position, id);
  } else {
    mChannelOrder.push_back(id);
  }
  try {
    // The slot is made first: the record is adopted only once nothing
    // can fail, so that a failure leaves it to the caller.
    mChannelInfo[id].reset(record);
  } catch (...) {
    // Takes back the id entered above, so that order and map agree again.
    mChannelOrder.erase(std::find(mChannelOrder.begin(), mChannelOrder.end(), id));
    throw;
  }
}

// Owns the record from the call on: it ends up in the map or, on failure, is deleted here. Callers
// must not touch it after an exception.
void CPixelEngine::AddChannelRecord(SChannelInfo* record, SInt32 position) {
  if (!record) return;
  try {
    if (record->IsSpot()) record->BuildRGBSpotGamma(GetSpotGamma());
    // A drawn id that is taken (or the "no channel" value) is drawn again,
    // so that every record keeps an id of its own.
    SInt32 id = NextChannelID();
    while (id == -1 || mChannelInfo.count(id)) id = NextChannelID();
    // The id must be in the record before InsertChannel, which reads it from there as the key.
    record->SetID(ChannelID(id));
    InsertChannel(record, position);
  } catch (...) {
    delete record;
    throw;
  }
}

void CPixelEngine::AddChannelRecord(const std::string& name, const CColorInfo& colour, double opacity,
                                    bool spot, SInt32 position) {
  SChannelInfo* record = new SChannelInfo(name.c_str(), colour, opacity);
  // Must precede the call below, which builds gamma tables for spot records only.
  record->SetSpot(spot);
  AddChannelRecord(record, position);
}

void CPixelEngine::AddChannelRecord(LStream& in) {
  // The smart pointer frees the record if reading throws; release then passes it to a function
  // that deletes it on failure. Whatever id the record has after reading is replaced by a fresh
  // one.
  std::unique_ptr<SChannelInfo> record(new SChannelInfo());
  record->read(in);
  AddChannelRecord(record.release(), -1);
}

void CPixelEngine::ClearChannelInfo() {
  // The map is swapped into a local first, so the engine already shows no channels while the
  // records are destroyed at the end of the function.
  std::map<SInt32, std::unique_ptr<SChannelInfo>> held;
  held.swap(mChannelInfo);
  mChannelOrder.clear();
}

// Goes by the spot flag: records without it stay and keep their order among themselves.
void CPixelEngine::ClearAlphaChannels() {
  for (auto it = mChannelInfo.begin(); it != mChannelInfo.end();) {
    if (it->second->IsSpot()) {
      // Copied before the erase, which destroys the map entry it is read from. The erase then
      // yields the next entry to look at.
      const SInt32 id = it->first;
      it = mChannelInfo.erase(it);
      mChannelOrder.erase(std::remove(mChannelOrder.begin(), mChannelOrder.end(), id),
                          mChannelOrder.end());
    } else {
      ++it;
    }
  }
}

ChannelID CPixelEngine::GetChannelID(SInt32 index) const {
  if (index < 0 || index >= GetChannelIDCount()) {
    throw CLoggingException("GetChannelID", "index (%" PRId32 ") out of range. Channel count = [%" PRId32 "]",
                            index, GetChannelIDCount());
  }
  return ChannelID(mChannelOrder[size_t(index)]);
}

// Does not answer null: a position out of range and an id without a record both end in an
// exception.
SChannelInfo* CPixelEngine::GetIndexedChanInfo(SInt32 index) const {
  try {
    SChannelInfo* record = FindChannel(GetChannelID(index));
    if (!record) throw CException("unknown channel ID", 0);
    return record;
  } catch (const CException& e) {
    // Thrown anew with the same text, so that the function named is this one and not the helper.
    throw CLoggingException("GetIndexedChanInfo", "%s", e.what());
  }
}

bool CPixelEngine::GetChannelSpot(const ChannelID& id) const {
  return RequireChannel(id, "GetChannelSpot")->IsSpot();
}

void CPixelEngine::GetChannelName(const ChannelID& id, std::string& name) const {
  name = RequireChannel(id, "GetChannelName")->GetNameString();
}

void CPixelEngine::GetChannelUnicodeName(const ChannelID& id, CUniString& name) const {
  const SChannelInfo* record = RequireChannel(id, "GetChannelUnicodeName");
  std::wstring wide;
  record->GetUnicodeName(wide);
  // An empty name leaves the caller's string as it was, so a caller that must tell the two apart
  // has to clear it beforehand.
  if (wide.empty()) return;
  std::vector<unsigned short> units(wide.size());
  // Each wide character gives one 16-bit unit, formed from its low 16 bits.
  for (size_t i = 0; i < wide.size(); ++i) units[i] = static_cast<unsigned short>(UInt32(wide[i]) & 0xFFFF);
  name = CUniString(units.data(), SInt32(units.size()));
}

void CPixelEngine::SetChannelUnicodeName(const ChannelID& id, const CUniString& name) {
  SChannelInfo* record = RequireChannel(id, "SetChannelUnicodeName");
  const CFStringRef string = name;
  // A null string reference is stored as an empty name, not refused.
  if (!string) {
    record->SetUnicodeName(std::wstring());
    return;
  }
  const CFIndex length = CFStringGetLength(string);
  // The length counts UTF-16 units, and the guard keeps a negative one from turning into a huge
  // vector size.
  std::vector<UniChar> units(size_t(length > 0 ? length : 0));
  if (length > 0) CFStringGetCharacters(string, CFRangeMake(0, length), units.data());
  record->SetUnicodeName(units.data(), SInt32(units.size()));
}

// The reference is good no longer than the channel's record, so copy the colour if channels may be
// removed meanwhile.
const CColorInfo& CPixelEngine::GetChannelColor(const ChannelID& id) const {
  return RequireChannel(id, "GetChannelColor")->GetColor();
}

double CPixelEngine::GetChannelOpacity(const ChannelID& id) const {
  return RequireChannel(id, "GetChannelOpacity")->Opacity();
}

const unsigned char* CPixelEngine::GetAlphaChannelCurve(const ChannelID& id) const {
  return RequireChannel(id, "GetAlphaChannelCurve", "knows not this channelID")->GetCurve();
}

bool CPixelEngine::SetAlphaChannelCurve(const ChannelID& id, const unsigned char (*curve)[256]) {
  SChannelInfo* record = RequireChannel(id, "SetAlphaChannelCurve", "knows not this channelID");
  // Null drops the curve and answers false, so false alone does not tell that a curve was refused.
  if (!curve) {
    record->InvalCurve();
    return false;
  }
  return record->SetCurve(curve);
}

void CPixelEngine::SetChannelName(const ChannelID& id, const std::string& name) {
  RequireChannel(id, "SetChannelName")->SetName(name);
}

void CPixelEngine::SetChannelColor(const ChannelID& id, const CColorInfo& colour) {
  SChannelInfo* record = RequireChannel(id, "SetChannelColor");
  record->SetColor(colour);
  // The spot gamma table is built from the record after the new colour is in place; built earlier,
  // it would belong to the old colour. SetChannelOpacity keeps the same order.
  if (record->IsSpot()) record->BuildRGBSpotGamma(GetSpotGamma());
}

void CPixelEngine::SetChannelOpacity(const ChannelID& id, double opacity) {
  SChannelInfo* record = RequireChannel(id, "SetChannelOpacity");
  record->SetOpacity(opacity);
  if (record->IsSpot()) record->BuildRGBSpotGamma(GetSpotGamma());
}

void CPixelEngine::SetChannelSpot(const ChannelID& id, bool spot) {
  SChannelInfo* record = RequireChannel(id, "SetChannelSpot");
  record->SetSpot(spot);
  // A record that becomes a spot gets its table at once, and one that stops being a spot gives it
  // up, so the flag and the table go together.
  if (spot) {
    record->BuildRGBSpotGamma(GetSpotGamma());
  } else {
    record->RemoveSpotGamma();
  }
}

// Position 0 is the highest bit of the mask: position 3 sets 0x80000000 >> 3 = 0x10000000. An id
// that is not in the order is ignored; for a known one the tile cache is cleared even if its bit
// was set already.
void CPixelEngine::ShowChannel(const ChannelID& id) {
  const auto it = std::find(mChannelOrder.begin(), mChannelOrder.end(), id.value());
  if (it == mChannelOrder.end()) return;
  const SInt32 position = SInt32(it - mChannelOrder.begin());
  // The mask covers the first 32 positions of the order only.
  if (position < 32) SetVisibleChannels(visibleChannels() | (0x80000000u >> position));
  ClearTileCache();
}

void CPixelEngine::HideChannel(const ChannelID& id) {
  const auto it = std::find(mChannelOrder.begin(), mChannelOrder.end(), id.value());
  if (it == mChannelOrder.end()) return;
  const SInt32 position = SInt32(it - mChannelOrder.begin());
  // With the mask 0xE0000000, hiding position 0 leaves 0x60000000. A shift by 32 or more would be
  // undefined, hence the test.
  if (position < 32) SetVisibleChannels(visibleChannels() & ~(0x80000000u >> position));
  ClearTileCache();
}

void CPixelEngine::ShowAlphaChannels() {
  // The map runs by id, not by position; ShowChannel looks up the position itself. It changes
  // neither map nor order, so the loop stays valid.
  for (const auto& entry : mChannelInfo) {
    if (entry.second->IsSpot()) ShowChannel(ChannelID(entry.first));
  }
}

void CPixelEngine::HideAlphaChannels() {
  for (const auto& entry : mChannelInfo) {
    if (entry.second->IsSpot()) HideChannel(ChannelID(entry.first));
  }
}

void CPixelEngine::GetDisplayInfoFromChannelIndex(SInt32 index, DisplayInfo& info,
                                                  std::string& name) const {
  try {
    // The name is written before info is reset, so a later failure can leave the caller with a new
    // name. The reset precedes the ink, spot flag and opacity because it would otherwise wipe them
    // out.
    const ChannelID id = GetChannelID(index);
    const CColorInfo colour = GetChannelColor(id);
    GetChannelName(id, name);
    info.ResetToDefault();
    info.GetInk() = InkForMode(colour, mode());
    if (GetChannelSpot(id)) info.SetSpot(true);
    // Whole percent, kept in one unsigned byte as the record stores it.
    const double percent = GetChannelOpacity(id) * 100.0;
    // The range test is needed because converting a double that a 64-bit integer cannot hold is
    // undefined. NaN fails it too and gives 0.
    const SInt64 whole = (percent > -1e15 && percent < 1e15) ? SInt64(percent) : 0;
    // Fractions are cut off: opacity 0.759 is stored as 75. Values above 255 wrap, so 300 percent
    // becomes 44.
    info.SetOpacity(static_cast<unsigned char>(UInt64(whole) & 0xFF));
  } catch (const CException& e) {
    // With no channels, no position can be in range, so that case gets a message of its own.
    if (mChannelOrder.empty()) {
      throw CLoggingException("GetDisplayInfoFromChannelIndex", "%s",
                              "GetDisplayInfoFromChannelIndex -no channels in this ImageEngine when "
                              "trying to write out alpha info");
    }
    throw CLoggingException("GetDisplayInfoFromChannelIndex",
                            "GetDisplayInfoFromChannelIndex caught exception writing out channels to "
                            "resources: %s",
                            e.what());
  } catch (...) {
    throw CLoggingException("GetDisplayInfoFromChannelIndex", "%s",
                            "unspecified error writing channels out to resources");
  }
}

// ---- Services ----

void CPixelEngine::InitAggregator() {
  // For a list that holds nothing yet: the pointer is overwritten without releasing services,
  // which is the work of DestroyAggregator.
  mServices = nullptr;
  mServiceCount = 0;
}

// The object comes without an added reference and is valid while the list holds it. Ids are
// compared as exact doubles, so a lookup must use the same constant that the service was added
// with.
CUnknown* CPixelEngine::QueryInterface(double id) const {
  for (SInt32 i = 0; i < mServiceCount; ++i) {
    if (mServices[i].id == id) return mServices[i].object;
  }
  return nullptr;
}

// The list adds a reference of its own and the caller keeps the one it has. An id has one entry: a
// known id gets its object replaced, a new one lengthens the list.
void CPixelEngine::Aggregate(double id, CUnknown* object) {
  if (!object) return;
  for (SInt32 i = 0; i < mServiceCount; ++i) {
    if (mServices[i].id == id) {
      // The new one gains its reference first, so that aggregating the same
      // object again keeps it alive.
      object->addRef(object);
      CUnknown* old = mServices[i].object;
      mServices[i].object = object;
      if (old) old->release(old);
      return;
    }
  }
  // A list that cannot grow stays as it is and the service is dropped.
  ServiceEntry* grown = nullptr;
  try {
    // With entries of 16 bytes, adding a third asks for 48 bytes in place of 32.
    const SInt32 newSize = SInt32(sizeof(ServiceEntry)) * (mServiceCount + 1);
    if (mServices) {
      grown = static_cast<ServiceEntry*>(
          mem::realloc(SInt32(sizeof(ServiceEntry)) * mServiceCount, newSize, mServices));
    } else {
      grown = reinterpret_cast<ServiceEntry*>(mem::alloc(newSize));
    }
  } catch (const CException&) {
    LOGPROC("Aggregate: service list could not grow");
    return;
  }
  if (!grown) return;
  // Reached only once the memory is there, so a failed growth leaves the old list, its count and
  // the object's references unchanged.
  mServices = grown;
  mServices[mServiceCount].id = id;
  mServices[mServiceCount].object = object;
  ++mServiceCount;
  object->addRef(object);
}

void CPixelEngine::DestroyAggregator() {
  // The members are emptied before a service is released, so a release that calls back into the
  // engine finds no services instead of a list half gone.
  ServiceEntry* services = mServices;
  const SInt32 count = mServiceCount;
  mServices = nullptr;
  mServiceCount = 0;
  for (SInt32 i = 0; i < count; ++i) {
    if (services[i].object) services[i].object->release(services[i].object);
  }
  mem::free(services);
}

namespace {

// Creates a service, hands it to the list and drops the creator's reference.
template <class T>
void AggregateNew(CPixelEngine& engine, double id, T* record) {
  // The list stores the record by its header, and the typed accessors below cast that pointer
  // back. This works only while the header is the first member of the record.
  CUnknown* object = &record->header;
  engine.Aggregate(id, object);
  // The list has added its own reference by now and alone keeps the service. If it could not grow,
  // the service is simply absent and its accessor answers null, which is why the methods below
  // test for it.
  object->release(object);
}

}  // namespace

void CPixelEngine::InitializeEnvironment() {
  AggregateNew(*this, kEnvironmentServiceID, CreateEnvironmentObject());
}

void CPixelEngine::InitializeChequerBoard() {
  AggregateNew(*this, kChequerBoardServiceID, CreateChequerBoardObject());
}

void CPixelEngine::InitializeSpotGammaObject() {
  AggregateNew(*this, kSpotGammaServiceID, CreateSpotGammaObject());
}

void CPixelEngine::InitializeTileCacheObject() {
  AggregateNew(*this, kTileCacheServiceID, CreateTileCacheObject());
}

TileCacheObject* CPixelEngine::TileCache() const {
  return reinterpret_cast<TileCacheObject*>(QueryInterface(kTileCacheServiceID));
}

ChequerBoardObject* CPixelEngine::ChequerBoard() const {
  return reinterpret_cast<ChequerBoardObject*>(QueryInterface(kChequerBoardServiceID));
}

SpotGammaObject* CPixelEngine::SpotGamma() const {
  return reinterpret_cast<SpotGammaObject*>(QueryInterface(kSpotGammaServiceID));
}

EnvironmentObject* CPixelEngine::Environment() const {
  return reinterpret_cast<EnvironmentObject*>(QueryInterface(kEnvironmentServiceID));
}

bool CPixelEngine::GetTileCaching() const {
  const TileCacheObject* cache = TileCache();
  return cache ? cache->enabled : false;
}

void CPixelEngine::SetTileCaching(bool on) {
  // A service is a record with function pointers, so the object has to be passed to its own
  // function as the first argument.
  if (TileCacheObject* cache = TileCache()) cache->setTileCaching(cache, on);
}

void CPixelEngine::ClearTileCache() {
  if (TileCacheObject* cache = TileCache()) cache->clearTileCache(cache);
}

void CPixelEngine::PurgeTileCache() {
  if (TileCacheObject* cache = TileCache()) cache->purgeTileCache(cache);
}

void CPixelEngine::LockTileCache() {
  if (TileCacheObject* cache = TileCache()) cache->lockTileCache(cache);
}

void CPixelEngine::UnlockTileCache() {
  if (TileCacheObject* cache = TileCache()) cache->unlockTileCache(cache);
}

bool CPixelEngine::IsTileCacheLocked() const {
  const TileCacheObject* cache = TileCache();
  return cache ? cache->locked : false;
}

void CPixelEngine::ReplenishCache(const LongRect& r, IPlatformBitMap* bitmap) const {
  TileCacheObject* cache = TileCache();
  // A cache that is switched off takes in no tiles; SetDirtyCache and the size query pass it by in
  // the same way.
  if (cache && cache->enabled) cache->addTile(cache, &r, bitmap);
}

void CPixelEngine::SetDirtyCache(const LongRect& r) {
  TileCacheObject* cache = TileCache();
  if (cache && cache->enabled) cache->setDirty(cache, &r);
}

void CPixelEngine::SetDirtyCache(const CRect& r) {
  // The sides go in the order top, left, bottom, right, each converted to a long integer.
  SetDirtyCache(LongRect(tolong(r.top), tolong(r.left), tolong(r.bottom), tolong(r.right)));
}

SInt32 CPixelEngine::GetApproxCacheMemorySize() const {
  TileCacheObject* cache = TileCache();
  return (cache && cache->enabled) ? cache->getApproxCacheMemorySize(cache) : 0;
}

bool CPixelEngine::GetChequerboardOn() const {
  const ChequerBoardObject* board = ChequerBoard();
  return board ? board->on : false;
}

void CPixelEngine::SetChequerboardOn(bool on) {
  if (ChequerBoardObject* board = ChequerBoard()) board->on = on;
}

SInt32 CPixelEngine::GetCheckerboardSize() const {
  const ChequerBoardObject* board = ChequerBoard();
  // Without the service the size reads as 8 and both colours as white, while the setters do
  // nothing.
  return board ? board->size : 8;
}

void CPixelEngine::SetCheckerboardSize(SInt32 size) {
  if (ChequerBoardObject* board = ChequerBoard()) board->size = size;
}

void CPixelEngine::GetCheckerboardColor(unsigned char& r, unsigned char& g, unsigned char& b) const {
  const ChequerBoardObject* board = ChequerBoard();
  r = board ? board->colour[0] : 255;
  g = board ? board->colour[1] : 255;
  b = board ? board->colour[2] : 255;
}

void CPixelEngine::SetCheckerboardColor(unsigned char r, unsigned char g, unsigned char b) {
  if (ChequerBoardObject* board = ChequerBoard()) {
    board->colour[0] = r;
    board->colour[1] = g;
    board->colour[2] = b;
  }
}

void CPixelEngine::GetAltCheckerboardColor(unsigned char& r, unsigned char& g, unsigned char& b) const {
  const ChequerBoardObject* board = ChequerBoard();
  r = board ? board->altColour[0] : 255;
  g = board ? board->altColour[1] : 255;
  b = board ? board->altColour[2] : 255;
}

void CPixelEngine::SetAltCheckerboardColor(unsigned char r, unsigned char g, unsigned char b) {
  if (ChequerBoardObject* board = ChequerBoard()) {
    board->altColour[0] = r;
    board->altColour[1] = g;
    board->altColour[2] = b;
  }
}

bool CPixelEngine::HasAltivec() const {
  const EnvironmentObject* environment = Environment();
  return environment ? environment->hasAltivec : false;
}

SInt32 CPixelEngine::GetSSELevel() const {
  const EnvironmentObject* environment = Environment();
  return environment ? environment->sseLevel : 0;
}

const UInt16* CPixelEngine::GetSpotGamma() const {
  const SpotGammaObject* spot = SpotGamma();
  // The table belongs to the service, so the caller must not free it and should fetch it again
  // after the services are set up anew.
  return spot ? spot->gammaTable : nullptr;
}

void CPixelEngine::SetSpotGammaValue(double gamma) {
  SpotGammaObject* spot = SpotGamma();
  if (!spot) return;
  // A NaN on either side never compares equal, so it always rebuilds.
  if (spot->gamma == gamma) return;
  // Stored before the rebuild, since buildGamma receives only the object and no separate value.
  spot->gamma = gamma;
  spot->buildGamma(spot);
}

// The argument is not used; the result is what freeing the two-byte gamma table reports.
SInt32 CPixelEngine::PurgeGlobals(SInt32) { return FreeTwoByteGammaTable(); }

// ---- Settings ----

bool CPixelEngine::SetCMM(ColorTransform* transform) {
  if (!transform) {
    if (mCMM) mCMM->Release();
    mCMM = nullptr;
    return true;
  }
  // The transform must take its input in this engine's mode. On true the engine holds it and
  // releases it later; on false it stays with the caller and the previous one remains in use.
  if (transform->GetInColorSpace() != mode()) return false;
  if (mCMM) mCMM->Release();
  mCMM = transform;
  return true;
}

// Gives the transform up without calling Release: the reference passes to the caller, who must
// release it, and the engine has none afterwards.
ColorTransform* CPixelEngine::ReleaseCMM() {
  ColorTransform* transform = mCMM;
  mCMM = nullptr;
  return transform;
}

void CPixelEngine::SetProgressProc(PixelEngineProgressProc proc) {
  CriticalState critical;
  mProgressProc = proc;
}

bool CPixelEngine::CallProgress(SInt32 current, SInt32 total) {
  // Without a procedure the answer is false, the same as a procedure that returns false.
  return mProgressProc ? mProgressProc(current, total) : false;
}

// A tick is about a sixtieth of a second, so the mark lies 45 / 60 = 0.75 seconds ahead.
void CPixelEngine::ResetProgressTicks() { mProgressTicks = TickCount() + 45; }

std::unique_ptr<ColorDither> CPixelEngine::NewDitherObject() const {
  // The caller owns the new object. It is made for the dither type of this moment, so a later
  // change of the type calls for a new one.
  return std::unique_ptr<ColorDither>(MakeDitherObject(mDitherType));
}

SInt32 CPixelEngine::GetMultitoneToneCount() const { return mDuotoneInfo ? mDuotoneInfo->GetInkCount() : 0; }

void CPixelEngine::SetDuotoneInfo(const DuotoneInfo& info) {
  // Overwrites an existing record only; an engine without one is left unchanged.
  if (mDuotoneInfo) *mDuotoneInfo = info;
}

// This class offers no paths: the index is ignored and the answer is null, and the matching name
// query gives an empty name.
CPath* CPixelEngine::GetClippingPath(SInt32) const { return nullptr; }

CPath* CPixelEngine::ReleaseClippingPath(SInt32) const { return nullptr; }

void CPixelEngine::GetNameOfCurrentClippingPath(std::string& name) const {
  // Cleared first, so that without a path the name is empty and not left over from the caller.
  // Otherwise the path at index 0 counts as the current one.
  name.clear();
  if (GetClippingPathCount() != 0) GetClippingPathName(0, name);
}

void CPixelEngine::SetClippingPathName(SInt32, std::string&) {}

SInt32 CPixelEngine::GetClippingPathName(SInt32, std::string& name) const {
  name.clear();
  return 0;
}

void CPixelEngine::Click(CPoint&) {}
