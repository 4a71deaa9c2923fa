// The page-item image engine: its entries, the building of one layer per
// page item, and the layer stack kept in the host's stacking order.

#include "module/pageitems/CPageItemImageEngine.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "effects/CLayerEffectsCollection.h"
#include "foundation/CMatrix.h"
#include "foundation/DrawingGuards.h"
#include "foundation/Utilities.h"
#include "host/QZCall.h"
#include "host/QZDocuments.h"
#include "host/QZGuards.h"
#include "host/QZHelpers.h"
#include "host/QZPages.h"
#include "module/pageitems/CPageItemWatcher.h"
#include "module/styles/CEffectSettings.h"

// ---------------------------------------------------------------------------
// CPageItemEntry

CPageItemEntry::CPageItemEntry(const CLayerID& layer, CPageItemWatcher* item) : mLayerID(layer), mPageItem(item) {}

CPageItemEntry::CPageItemEntry(const CPageItemEntry& other)
    : mLayerID(other.mLayerID),
      mContentRect(other.mContentRect),
      mPendingUpdate(other.mPendingUpdate),
      mHasRealData(other.mHasRealData) {
  std::unique_ptr<CEffectSettings> effects;
  if (other.mEffects != nullptr) effects = std::make_unique<CEffectSettings>(*other.mEffects);
  if (other.mPageItem != nullptr) mPageItem = new CPageItemWatcher(other.mPageItem->GetID());
  mEffects = effects.release();
}

CPageItemEntry::~CPageItemEntry() {
  for (CPageItemWatcher* member : mPageItems) delete member;
  delete mEffects;
  delete mPageItem;
}

SInt32 CPageItemEntry::GetContentLeft() const { return tolong(mContentRect.left); }

SInt32 CPageItemEntry::GetContentTop() const { return tolong(mContentRect.top); }

void CPageItemEntry::AddPageItem(CPageItemWatcher* item) {
  if (item != nullptr) mPageItems.push_back(item);
}

bool CPageItemEntry::RemovePageItem(SInt32 boxID) {
  for (auto it = mPageItems.begin(); it != mPageItems.end(); ++it) {
    if ((*it)->GetID() == boxID) {
      delete *it;
      mPageItems.erase(it);
      return true;
    }
  }
  return false;
}

void CPageItemEntry::SetEffects(CEffectSettings* effects) {
  if (effects == mEffects) return;
  delete mEffects;
  mEffects = effects;
}

namespace {

// The places of the wanted boxes among all the items of a spread, group
// members included, counted from 1 at the bottom: the order the page draws
// them in.  One walk up the spread; a box the walk does not meet (one that
// went away, an anchored box, which lies in its text and not in the
// spread's stacking) has no place.
std::map<SInt32, SInt32> PlacesAmongAllItems(SInt16 spread, const std::set<SInt32>& wanted) {
  std::map<SInt32, SInt32> places;
  CSavePort port;
  CQZSaveCurDoc document;
  if (wanted.empty() || spread == 0 || qzutil::mysetcurdoc() < 0) return places;
  std::set<SInt32> seen;
  SInt32 place = 0;
  for (SInt32 item = firstbox(spread, 1); item != 0 && seen.insert(item).second;
       item = QZCall<qzslot::box8_nextbox>(item, SInt16(1))) {
    ++place;
    if (wanted.count(item) != 0) places[item] = place;
  }
  return places;
}

}  // namespace

const IGenericPageItem* CPageItemEntry::Representative() const {
  if (mPageItem == nullptr || !mPageItem->IsGroup() || mPageItems.empty()) return mPageItem;
  // A group is one layer: it goes where the page draws its topmost member,
  // so that no member is hidden under a box that the page draws below it.
  std::set<SInt32> members;
  SInt16 spread = 0;
  for (const CPageItemWatcher* member : mPageItems) {
    if (!member->IsValid()) continue;
    members.insert(member->GetID());
    if (spread == 0) spread = member->GetSpread();
  }
  const std::map<SInt32, SInt32> places = PlacesAmongAllItems(spread, members);
  const IGenericPageItem* top = nullptr;
  SInt32 topPlace = 0;
  for (const CPageItemWatcher* member : mPageItems) {
    const auto at = places.find(member->GetID());
    if (at != places.end() && at->second > topPlace) {
      top = member;
      topPlace = at->second;
    }
  }
  // Members that the page does not stack (none left on the spread): the
  // first box of the group's order.
  return top != nullptr ? top : mPageItems.back();
}

bool CPageItemEntry::operator<(const CPageItemEntry& other) const {
  const IGenericPageItem* a = Representative();
  const IGenericPageItem* b = other.Representative();
  if (a == nullptr || b == nullptr) return false;
  if (*a < *b) return true;
  if (*b < *a) return false;
  // Two boxes off the host's chain of next boxes (members of groups, which
  // its walk passes over; or a member and a box below it) are ordered by
  // their places among all the items of the spread, which is the order the
  // page draws them in.
  if (a->IsValid() && b->IsValid() && a->GetSpread() == b->GetSpread()) {
    const std::map<SInt32, SInt32> places = PlacesAmongAllItems(a->GetSpread(), {a->GetID(), b->GetID()});
    const auto pa = places.find(a->GetID()), pb = places.find(b->GetID());
    if (pa != places.end() && pb != places.end()) return pa->second < pb->second;
  }
  // Neither placed (an item that the spread does not stack): the entries'
  // own items decide.
  if ((a != mPageItem || b != other.mPageItem) && mPageItem != nullptr && other.mPageItem != nullptr)
    return *mPageItem < *other.mPageItem;
  return false;
}

// ---------------------------------------------------------------------------
// CPageItemImageEngine: construction and settings

CPageItemImageEngine::CPageItemImageEngine() {
  SetTileCaching(true);
  SetChequerboardOn(false);
  SetCheckerboardColor(255, 255, 255);
  SetAltCheckerboardColor(255, 255, 255);
}

CPageItemImageEngine::~CPageItemImageEngine() {
  for (CPageItemEntry* entry : mEntries) delete entry;
  mEntries.clear();
}

void CPageItemImageEngine::SetMinCanvasMargin(double margin) {
  // Truncated toward zero; values beyond 32 bits are held at the limits.
  if (margin != margin) margin = 0;
  margin = std::clamp(margin, -2147483648.0, 2147483647.0);
  mMinCanvasMargin = static_cast<SInt32>(margin);
}

double CPageItemImageEngine::GetScale() const { return dpi() / 72.0; }

SInt32 CPageItemImageEngine::TileLimit() const { return std::max<SInt32>(272, tolong(dpi() / 72.0 * 272.0)); }

// ---------------------------------------------------------------------------
// Layers of page items

CLayerID CPageItemImageEngine::AddLayer(CPageItemWatcher* item, imageengine::ProgressRate*) {
  std::unique_ptr<CPageItemWatcher> watcher(item);
  CLayerID layer;
  if (watcher == nullptr) return layer;
  bool realData = false;
  std::unique_ptr<CImageEngine> content;
  std::unique_ptr<CPixelEngine> matte;
  // The layers before the build: whatever the build added is taken out
  // again when it fails, also a layer the image engine made before it
  // raised.
  std::vector<CLayerID> before;
  for (SInt32 i = 0; i < GetLayerCount(); ++i) before.push_back(GetLayerID(i));
  try {
    const CPictureReadingScope readings(*this);
    content.reset(CreateImage(*watcher, realData));
    BroadcastMessage(kPageItemStepMessage, nullptr);
    if (content != nullptr) matte.reset(CreateImageMatte(*watcher));
    BroadcastMessage(kPageItemStepMessage, nullptr);
    if (content != nullptr && matte != nullptr) {
      CMatrix identity;
      layer = CImageEngine::AddLayer(content.get(), identity, 0, nullptr);
    }
    BroadcastMessage(kPageItemStepMessage, nullptr);
    if (layer.Valid()) {
      if (GetLayerCount() == 1) {
        mSpread = qzutil::getspread(watcher->GetID());
        SetMaximumTileWidth(TileLimit());
        SetMaximumTileHeight(TileLimit());
      }
      ReplaceMatte(layer, matte.get());
    }
    BroadcastMessage(kPageItemStepMessage, nullptr);
  } catch (...) {
    // A layer already in the stack would stay there without an entry: it is
    // taken out again, so a failed build leaves the composite as it was.
    layer = CLayerID();
    RemoveLayersSince(before);
  }
  if (layer.Valid()) {
    CPageItemEntry* entry = AddPageEntry(layer, watcher.get());
    if (entry != nullptr) {
      watcher.release();
      entry->SetHasRealData(realData);
    } else {
      // An item that cannot be recorded (box id 0) keeps no layer either.
      CImageEngine::RemoveLayer(layer);
      layer = CLayerID();
    }
  }
  return layer;
}

void CPageItemImageEngine::RemoveLayersSince(const std::vector<CLayerID>& before) {
  std::vector<CLayerID> added;
  for (SInt32 i = 0; i < GetLayerCount(); ++i) {
    const CLayerID id = GetLayerID(i);
    if (std::find(before.begin(), before.end(), id) == before.end()) added.push_back(id);
  }
  for (const CLayerID& id : added) {
    try {
      CImageEngine::RemoveLayer(id);
    } catch (...) {
      // Nothing more can be done for a layer the engine cannot remove.
    }
  }
}

bool CPageItemImageEngine::ReplaceLayer(SInt32 boxID) {
  CPageItemEntry* entry = Find(boxID);
  if (entry == nullptr) return false;
  try {
    bool realData = false;
    CPageItem item(boxID);
    const CPictureReadingScope readings(*this);
    std::unique_ptr<CImageEngine> content(CreateImage(item, realData));
    BroadcastMessage(kPageItemStepMessage, nullptr);
    std::unique_ptr<CPixelEngine> matte(content != nullptr ? CreateImageMatte(item) : nullptr);
    BroadcastMessage(kPageItemStepMessage, nullptr);
    if (content == nullptr || matte == nullptr) return false;
    entry->SetHasRealData(realData);
    // The new pixels begin at the layer's corner, whatever the layer held.
    if (ReplaceLayerPixels(entry->GetLayerID(), content.get(), TMaskAdapter(0), TCanvasAnchor(4)) == kIENoError)
      entry->SetContentRect(CRect());
    BroadcastMessage(kPageItemStepMessage, nullptr);
    ReplaceMatte(entry->GetLayerID(), matte.get());
    BroadcastMessage(kPageItemStepMessage, nullptr);
    return true;
  } catch (...) {
    return false;
  }
}

void CPageItemImageEngine::RemoveLayer(SInt32 boxID) {
  CPageItemEntry* entry = Find(boxID);
  if (entry == nullptr) return;
  const CLayerID layer = entry->GetLayerID();
  RemoveLayer(layer);
  for (auto it = mEntries.begin(); it != mEntries.end(); ++it) {
    if ((*it)->GetLayerID() == layer) {
      delete *it;
      mEntries.erase(it);
      break;
    }
  }
}

void CPageItemImageEngine::AddLayer(CLayer* layer, SInt32 position) { CImageEngine::AddLayer(layer, position); }

CLayerID CPageItemImageEngine::AddLayer(CPixelEngine* source, CMatrix& matrix, SInt32 blendMode,
                                        imageengine::ProgressRate* rate) {
  return CImageEngine::AddLayer(source, matrix, blendMode, rate);
}

CLayerID CPageItemImageEngine::AddLayer(CPixelEngine* source, CMatrix& matrix, SInt32 blendMode, bool layerSource,
                                        imageengine::ProgressRate* rate) {
  return CImageEngine::AddLayer(source, matrix, blendMode, layerSource, rate);
}

void CPageItemImageEngine::RemoveLayer(const CLayerID& id) { CImageEngine::RemoveLayer(id); }

// ---------------------------------------------------------------------------
// Entries

CPageItemEntry* CPageItemImageEngine::Find(const CLayerID& id) const {
  if (!id.Valid()) return nullptr;
  for (CPageItemEntry* entry : mEntries)
    if (entry->GetLayerID() == id) return entry;
  return nullptr;
}

CPageItemEntry* CPageItemImageEngine::Find(SInt32 boxID) const {
  if (boxID == 0) return nullptr;
  const bool soughtIsGroup = CPageItem(boxID).IsGroup();
  for (CPageItemEntry* entry : mEntries) {
    if (entry->GetPageItem() != nullptr && entry->GetPageItem()->GetID() == boxID) return entry;
    const std::vector<CPageItemWatcher*> members = entry->GetPageItems();
    for (const CPageItemWatcher* member : members)
      if (member->GetID() == boxID) return entry;
    if (!soughtIsGroup) continue;
    for (const CPageItemWatcher* member : members) {
      // The chain of containing groups; bounded so that a faulty chain
      // that loops cannot hang the search.
      SInt32 group = member->IsPartOfGroup();
      for (int depth = 0; group != 0 && depth < 256; ++depth) {
        if (group == boxID) return entry;
        group = CPageItem(group).IsPartOfGroup();
      }
    }
  }
  return nullptr;
}

SInt32 CPageItemImageEngine::GetEntryCount() const { return SInt32(mEntries.size()); }

CPageItemEntry* CPageItemImageEngine::GetPageEntryByIndex(SInt32 index) const {
  if (index < 0 || index >= GetEntryCount()) return nullptr;
  return mEntries[size_t(index)];
}

CPageItemEntry* CPageItemImageEngine::AddPageEntry(const CLayerID& id, CPageItemWatcher* item) {
  if (!id.Valid() || item == nullptr || item->GetID() == 0) return nullptr;
  // Everything that can fail is made before the entry takes the watcher,
  // so that a failure leaves the watcher with the caller.
  auto settings = std::make_unique<CEffectSettings>();
  if (CLayerEffectsCollection* held = GetLayerEffects(id); held != nullptr) {
    // The engine answers a copy with one reference, which is ours.
    std::unique_ptr<CLayerEffectsCollection, void (*)(CLayerEffectsCollection*)> owned(
        held, [](CLayerEffectsCollection* c) { c->Release(); });
    settings->SetLayerEffects(*held);
  } else {
    std::unique_ptr<CLayerEffectsCollection, void (*)(CLayerEffectsCollection*)> empty(
        new CLayerEffectsCollection(), [](CLayerEffectsCollection* c) { c->Release(); });
    settings->SetLayerEffects(*empty);
  }
  std::vector<std::unique_ptr<CPageItemWatcher>> members;
  if (item->IsGroup()) {
    const std::vector<SInt32> boxes = item->GetAllBoxesFromGroup(true, true, true);
    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) members.push_back(std::make_unique<CPageItemWatcher>(*it));
  }
  mEntries.reserve(mEntries.size() + 1);
  auto entry = std::make_unique<CPageItemEntry>(id, nullptr);
  entry->mPageItems.reserve(members.size());
  entry->SetEffects(settings.release());
  for (auto& member : members) entry->AddPageItem(member.release());
  entry->mPageItem = item;
  mEntries.push_back(entry.get());
  return entry.release();
}

bool CPageItemImageEngine::SortCallBack(const CPageItemEntry* a, const CPageItemEntry* b) { return *a < *b; }

void CPageItemImageEngine::Sort() {
  // The chain order is a strict order on valid items; entries whose items
  // went away compare unordered with every other, so a sort that needs a
  // strict weak order could misbehave: a stable insertion sort with the same
  // comparison keeps every outcome well defined.
  for (size_t i = 1; i < mEntries.size(); ++i) {
    CPageItemEntry* moving = mEntries[i];
    size_t j = i;
    while (j > 0 && SortCallBack(moving, mEntries[j - 1])) {
      mEntries[j] = mEntries[j - 1];
      --j;
    }
    mEntries[j] = moving;
  }
}

void CPageItemImageEngine::StackLayers() {
  // The entries run up the stacking order after Sort (the host's chain of
  // next boxes leads upward): from the last to the first, each layer goes
  // to the bottom, so that the first entry's layer ends at the bottom and
  // the layers stack as the page draws their items.
  for (auto it = mEntries.rbegin(); it != mEntries.rend(); ++it) MoveLayerToBottom((*it)->GetLayerID());
}

CPageItemImageEngine* CPageItemImageEngine::MakePageItemImageEngine(CPageItemWatcher* item, CPixelEngine* content) {
  // The watcher is this call's until an entry holds it, also when a step
  // below fails.
  std::unique_ptr<CPageItemWatcher> watcher(item);
  if (GetProgressProc() != nullptr && content != nullptr) content->SetProgressProc(GetProgressProc());
  auto nested = std::make_unique<CPageItemImageEngine>();
  CMatrix identity;
  nested->Initialise(content, identity, nullptr);
  if (nested->AddPageEntry(nested->GetCurrentLayer(), watcher.get()) != nullptr) watcher.release();
  AddProfile(nested.get());
  nested->SetProgressProc(GetProgressProc());
  nested->SetChequerboardOn(false);
  nested->SetCheckerboardColor(255, 255, 255);
  nested->SetAltCheckerboardColor(255, 255, 255);
  nested->SetTileCaching(true);
  nested->SetMaximumTileWidth(TileLimit());
  nested->SetMaximumTileHeight(TileLimit());
  nested->SetUpdateScaledPreview(false);
  return nested.release();
}

// ---------------------------------------------------------------------------
// Colours used by page items

void CPageItemImageEngine::GetContentColorsUsedByItem(const IGenericPageItem& item, TContentColors& colors) const {
  ::GetContentColorsUsedByItem(item, colors);
}

bool CPageItemImageEngine::GetNextContentColor(TContentColors& colors, SInt16& color, SInt32& shade) const {
  return ::GetNextContentColor(colors, color, shade);
}

void CPageItemImageEngine::ColorChanged(SInt16 color) {
  for (SInt32 i = 0; i < GetEntryCount(); ++i) {
    CPageItemEntry* entry = GetPageEntryByIndex(i);
    if (entry->IsUpdatePending() == CPageItemEntry::kRebuild) continue;
    std::vector<const IGenericPageItem*> items;
    for (const CPageItemWatcher* member : entry->GetPageItems()) items.push_back(member);
    if (entry->GetPageItem() != nullptr) items.push_back(entry->GetPageItem());
    bool matched = false;
    for (const IGenericPageItem* item : items) {
      if (!item->IsValid()) continue;
      TContentColors colors;
      GetContentColorsUsedByItem(*item, colors);
      SInt16 id = 0;
      SInt32 shade = 0;
      while (!matched && GetNextContentColor(colors, id, shade)) matched = (id == color);
      if (!matched) {
        SInt16 c = 0;
        SInt32 s = 0;
        // Background, frame and gap each count; shades play no part.
        matched = (GetItemColor(*item, c, s) && c == color) || (GetFrameColor(*item, c, s) && c == color) ||
                  (GetBackGroundFrameColor(*item, c, s) && c == color);
      }
      if (matched) break;
    }
    if (matched) entry->SetPendingUpdate(CPageItemEntry::kRebuild);
  }
}
