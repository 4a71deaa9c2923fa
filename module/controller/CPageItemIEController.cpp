/*
 * Keeps one layered image per document window in step with the page items it was made from.
 * Engines sit in a map keyed by the front window, so nearly every method first fetches the engine
 * and falls back to a neutral value when there is none. Low-level setters change the engine and
 * store the setting on the page item; the public ones wrap them and broadcast a message when
 * something changed. Adding, removing and pending updates follow a fixed order: change layers,
 * sort, stack, fit the canvas, then announce. Saving hands the engine to the file writer, and
 * placing converts its pixel grid to page coordinates.
 */
#include "module/controller/CPageItemIEController.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>

#include "colour/ColorSyncCMM.h"
#include "colour/ProfileCatalog.h"
#include "effects/CLayerEffectsCollection.h"
#include "engine/EngineLayerSource.h"
#include "imagefiles/CPictFile.h"
#include "foundation/CFileServices.h"
#include "dialogs/CTrackerRef.h"
#include "dialogs/EventDispatcher.h"
#include "engine/CLayer.h"
#include "foundation/Alerts.h"
#include "foundation/CException.h"
#include "foundation/CFileSpec.h"
#include "foundation/DrawingGuards.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"
#include "host/QZCall.h"
#include "host/QZDocuments.h"
#include "host/QZEntry.h"
#include "host/QZGuards.h"
#include "host/QZHelpers.h"
#include "host/QZMenus.h"
#include "host/QZPages.h"
#include "host/QZPictures.h"
#include "host/qzObj.h"
#include "module/KelvaneObj.h"
#include "module/controller/CProgressBarObj.h"
#include "module/controller/CPixelEngineDrawer.h"
#include "module/controller/CTaskThermObj.h"
#include "module/controller/CompositeFile.h"
#include "module/pageitems/CPageItemImageEngine.h"
#include "module/pageitems/CPageItemWatcher.h"
#include "module/pageitems/IPicturePageItem.h"
#include "module/pageitems/ITextPageItem.h"
#include "module/styles/CEffectSettings.h"
#include "toolbox/Events.h"
#include "toolbox/Memory.h"
#include "toolbox/Menus.h"
#include "toolbox/OSUtils.h"

namespace {

// The layers of `ids` that `change` changed, in their order.
template <class Change>
std::vector<CLayerID> ChangedLayers(const std::vector<CLayerID>& ids, Change change) {
  // The callback runs once for every id and does the work itself, so this is more than a filter.
  // An id that occurs twice is normally listed once, because the second call finds the value
  // already set.
  std::vector<CLayerID> changed;
  for (const CLayerID& id : ids)
    if (change(id)) changed.push_back(id);
  return changed;
}

// Announces the changed layers, if any, under `message`, fitting the canvas
// first when asked; answers whether there were any.
bool AnnounceChanged(CPageItemIEController& controller, SInt32 message, std::vector<CLayerID>& changed,
                     bool adjustCanvas) {
  // The canvas is fitted before the message goes out, so listeners that ask for the margin or size
  // get the final one. The vector is passed by address and belongs to the caller, so a listener
  // has to copy what it wants to keep. Here it holds layer ids, while the kLayersAdded,
  // kLayersRemoved and kLayersChanged messages carry box ids.
  if (changed.empty()) return false;
  if (adjustCanvas) controller.AdjustCanvas();
  controller.BroadcastMessage(message, &changed);
  return true;
}

// The planar description of an empty image of one pixel.
SPixelInfo EmptyImageInfo(PixelMode mode, double dpi) {
  SPixelInfo s;
  s.dpi = dpi;
  s.bounds = CRect(0, 0, 1, 1);
  // At least one plane, even for a mode that reports no primaries. The plane range is inclusive:
  // three primaries give loPlane 0 and hiPlane 2.
  const SInt32 planes = std::max<SInt32>(getPrimaryCount(mode), 1);
  s.loPlane = 0;
  s.hiPlane = planes - 1;
  s.colBytes = (mode == kImageModeRGB48 || mode == kImageModeGray16) ? 2 : 1;
  s.rowBytes = calcRowBytes(s.colBytes);
  // The image is a single row high, so one plane takes exactly one row's bytes.
  s.planeBytes = s.rowBytes;
  s.mode = mode;
  s.whiteIsZero = mode == kImageModeCMYKColor;
  return s;
}

constexpr SInt32 kModuleStrings = 20000;
constexpr SInt32 kAddLayersText = 26;
constexpr SInt32 kAddLayerText = 27;
constexpr SInt32 kAddGroupText = 30;
// Names of the file formats in the save dialog.
constexpr SInt32 kTIFFFormatText = 6;
constexpr SInt32 kLayeredTIFFFormatText = 7;
constexpr SInt32 kScitexFormatText = 8;
constexpr SInt32 kJPEGLowText = 37;
constexpr SInt32 kJPEGMediumText = 38;
constexpr SInt32 kJPEGHighText = 39;
// Picture states that stop a save.
constexpr SInt16 kPictureStatesToCheck[] = {30001, 30002, 30003, 30006};
constexpr SInt16 kMissingPictureAlert = 28000;

const Preferences& Prefs() {
  // The defaults are static so that the returned reference stays valid when there is no module
  // object to ask.
  static const Preferences kDefaults;
  const KelvaneObj* obj = KelvaneObj::GetKelvaneObj();
  return obj != nullptr ? obj->GetPreferences() : kDefaults;
}

// Null without a module object: writes have no default object to go to, unlike the reads through
// Prefs().
Preferences* MutablePrefs() {
  KelvaneObj* obj = KelvaneObj::GetKelvaneObj();
  return obj != nullptr ? &obj->GetPreferences() : nullptr;
}

std::string ModuleString(SInt32 index) {
  // Answers an empty text when the host object does not exist, so callers need no check of their
  // own.
  return qzobj != nullptr ? qzobj->GetStringByIndex(kModuleStrings, index) : std::string();
}

}  // namespace

// ===========================================================================
// Construction and the image of the front window

CPageItemIEController::CPageItemIEController(bool previewMode) : mPreviewMode(previewMode) {
  // The drawer starts without an engine. SetImageEngine and DocumentChanged attach one later and
  // detach it again, so mPreviewDrawer can be used everywhere without a null test.
  mPreviewDrawer = new CPixelEngineDrawer(nullptr);
}

CPageItemIEController::~CPageItemIEController() {
  // The progress bar may hold a pointer to one of the engines, so it goes before they do.
  delete mProgressBar;
  mProgressBar = nullptr;
  // The engines of all windows are owned here, not just the front window's. Each one loses its
  // listener before it is deleted, so nothing it sends while being destroyed reaches a
  // half-destroyed controller.
  for (auto& [window, engine] : mImageEngines) {
    engine->RemoveListener(this);
    delete engine;
  }
  mImageEngines.clear();
  delete mPreviewDrawer;
  delete mEffectClipboard;
}

CPageItemImageEngine* CPageItemIEController::GetImageEngine() const {
  // The lookup is by the current document window at the moment of the call, so the answer changes
  // when another document comes to the front. It also changes when a layer is removed or added,
  // since the last removal deletes the engine and the first addition creates one. Fetch it again
  // after such calls instead of keeping the pointer.
  auto it = mImageEngines.find(qzutil::GetCurrentDocumentWindowPtr());
  return it == mImageEngines.end() ? nullptr : it->second;
}

void CPageItemIEController::SetImageEngine(CPageItemImageEngine* engine) {
  // With an engine this registers it for the front window, listens to it and shows it in the
  // preview. With null it undoes these three steps but does not delete the engine: ownership goes
  // back to the caller. Rebuild and Copy depend on this to keep the old image in reserve until the
  // new one is complete.
  const QZWindowRef window = qzutil::GetCurrentDocumentWindowPtr();
  if (engine != nullptr) {
    mImageEngines[window] = engine;
    engine->AddListener(this);
    mPreviewDrawer->AttachPixelEngine(engine);
    return;
  }
  auto it = mImageEngines.find(window);
  if (it == mImageEngines.end()) return;
  it->second->RemoveListener(this);
  mPreviewDrawer->AttachPixelEngine(nullptr);
  // Erased last, because the iterator is still needed to reach the engine in the lines above.
  mImageEngines.erase(it);
}

void CPageItemIEController::RemoveImageEngine() {
  CPageItemImageEngine* engine = GetImageEngine();
  if (engine == nullptr) return;
  // Everything that refers to the engine lets go of it first: the active layer ids, the progress
  // bar if it is attached to this engine, then the listener, the preview drawer and the map entry
  // through SetImageEngine. Deleting it comes after all of these. No message is sent; RemoveImage
  // and the layer removal methods do that.
  mActiveLayers.clear();
  if (mProgressBar != nullptr && mProgressBar->GetImageEngine() == engine) mProgressBar->AttachImageEngine(nullptr);
  SetImageEngine(nullptr);
  delete engine;
}

void CPageItemIEController::RemoveImage() {
  if (!HasImage()) return;
  RemoveImageEngine();
  BroadcastMessage(kImageRemoved, nullptr);
}

void CPageItemIEController::DocumentChanged() {
  // Sent even when the new front document has an image, so that listeners drop what they hold of
  // the previous window before kImageChanged makes them read the new one.
  BroadcastMessage(kImageRemoved, nullptr);
  if (CPageItemImageEngine* engine = GetImageEngine()) {
    mPreviewDrawer->AttachPixelEngine(engine);
    BroadcastMessage(kImageChanged, nullptr);
  } else {
    mPreviewDrawer->AttachPixelEngine(nullptr);
  }
}

void CPageItemIEController::StopPreviewDrawer() const { mPreviewDrawer->Stop(); }

void CPageItemIEController::ListenToMessage(SInt32 message, void* data) {
  if (message == CPageItemImageEngine::kPageItemStepMessage) {
    // The engine reports a finished step, which moves the bar one task on.
    NextProgressBarTask();
  } else if (message == CPageItemImageEngine::kPageItemGroupMessage && data != nullptr) {
    const IGenericPageItem* group = static_cast<const IGenericPageItem*>(data);
    // A group was budgeted as a single layer, but each box in it takes its own four tasks. A group
    // of three boxes asks for 12, which AddProgressBarTask turns into 11 more, since one is
    // already counted.
    const std::vector<SInt32> boxes = group->GetAllBoxesFromGroup(true, true, true);
    if (!boxes.empty()) AddProgressBarTask(SInt32(boxes.size()) * 4);
  }
}

// ===========================================================================
// Queries

SInt32 CPageItemIEController::GetWidth() const {
  const CPageItemImageEngine* e = GetImageEngine();
  return e != nullptr ? e->width() : 0;
}

SInt32 CPageItemIEController::GetHeight() const {
  const CPageItemImageEngine* e = GetImageEngine();
  return e != nullptr ? e->height() : 0;
}

double CPageItemIEController::GetDPI() const {
  const CPageItemImageEngine* e = GetImageEngine();
  // Without an image the resolution is 72 dpi, which makes the factors in ScaleEffects and
  // UnScaleEffects exactly 1.
  return e != nullptr ? e->dpi() : 72.0;
}

PixelMode CPageItemIEController::GetPixelMode() const {
  const CPageItemImageEngine* e = GetImageEngine();
  return e != nullptr ? e->mode() : kImageModeRGBColor;
}

std::string CPageItemIEController::GetProfileName() const {
  const CPageItemImageEngine* e = GetImageEngine();
  return e != nullptr ? e->GetProfileName() : std::string();
}

SInt32 CPageItemIEController::GetEntryCount() const {
  const CPageItemImageEngine* e = GetImageEngine();
  return e != nullptr ? e->GetEntryCount() : 0;
}

CPageItemEntry* CPageItemIEController::GetPageEntryByIndex(SInt32 index) const {
  const CPageItemImageEngine* e = GetImageEngine();
  return e != nullptr ? e->GetPageEntryByIndex(index) : nullptr;
}

SInt16 CPageItemIEController::GetSpread() const {
  const CPageItemImageEngine* e = GetImageEngine();
  // Zero stands both for no image and for an engine not bound to a spread; CanAddLayer accepts
  // items of every spread in that case.
  return e != nullptr ? SInt16(e->GetSpread()) : SInt16(0);
}

CLayerID CPageItemIEController::GetLayerID(SInt32 index) const {
  // An index out of range gives an invalid id instead of reaching the engine. Callers test it with
  // Valid().
  if (index < 0 || index >= GetEntryCount()) return CLayerID();
  const CPageItemEntry* entry = GetPageEntryByIndex(index);
  return entry != nullptr ? entry->GetLayerID() : CLayerID();
}

CLayerID CPageItemIEController::GetCurrentLayer() const {
  const CPageItemImageEngine* e = GetImageEngine();
  return e != nullptr ? e->GetCurrentLayer() : CLayerID();
}

void CPageItemIEController::SetCurrentLayer(const CLayerID& id) {
  if (CPageItemImageEngine* e = GetImageEngine()) e->SetCurrentLayer(id);
}

std::string CPageItemIEController::GetLayerName(const CLayerID& id) const {
  std::string name;
  if (const CPageItemImageEngine* e = GetImageEngine()) e->GetLayerName(id, name);
  return name;
}

void CPageItemIEController::SetLayerName(const CLayerID& id, const std::string& name) {
  CPageItemImageEngine* e = GetImageEngine();
  if (e == nullptr) return;
  // The name is changed in the engine first and then written to the page item, from which
  // ApplyStoredSettings reads it when the layer is built again. An entry without a page item keeps
  // the name in the engine alone.
  e->SetLayerName(id, name, true);
  const CPageItemEntry* entry = Find(id);
  if (entry == nullptr || entry->GetPageItem() == nullptr) return;
  CSavePort port;
  qzutil::SelectCurrentDocument();
  pageitemdata::WriteLayerName(entry->GetPageItem()->GetID(), name);
}

double CPageItemIEController::GetOpacity(const CLayerID& id) const {
  const CPageItemImageEngine* e = GetImageEngine();
  return e != nullptr ? e->GetLayerOpacity(id) : 1.0;
}

SInt32 CPageItemIEController::GetBlendMode(const CLayerID& id) const {
  const CPageItemImageEngine* e = GetImageEngine();
  return e != nullptr ? e->GetLayerBlendMode(id) : 0;
}

bool CPageItemIEController::GetVisibleState(const CLayerID& id) const {
  const CPageItemImageEngine* e = GetImageEngine();
  return e != nullptr && e->IsLayerVisible(id);
}

bool CPageItemIEController::GetContentVisibleState(const CLayerID& id) const {
  const CPageItemImageEngine* e = GetImageEngine();
  if (e == nullptr) return false;
  const CLayer* layer = e->ConstFindImageLayer(id);
  return layer != nullptr && layer->GetLayerContentVisible();
}

CEffectSettings* CPageItemIEController::GetEffects(const CLayerID& id) const {
  // The pointer refers to the entry's own settings and may be null. Copy the object before scaling
  // or changing it, as SetEffectToPageItem does, because SetEffectSettings compares new settings
  // with this one to detect a change.
  const CPageItemEntry* entry = Find(id);
  return entry != nullptr ? entry->GetEffects() : nullptr;
}

CPageItemEntry* CPageItemIEController::Find(const CLayerID& id) const {
  const CPageItemImageEngine* e = GetImageEngine();
  return e != nullptr ? e->Find(id) : nullptr;
}

CPageItemEntry* CPageItemIEController::Find(SInt32 boxID) const {
  const CPageItemImageEngine* e = GetImageEngine();
  return e != nullptr ? e->Find(boxID) : nullptr;
}

CLayerID CPageItemIEController::FindLayer(const CPoint& point) const {
  const CPageItemImageEngine* e = GetImageEngine();
  // The hit test goes by the layer's bounds alone: transparent pixels inside the bounds count as
  // hits, and hidden layers are not left out.
  if (e == nullptr) return CLayerID();
  // From the top of the layer stack down: of two layers over the point the
  // one the user sees wins.
  for (SInt32 i = e->GetLayerCount() - 1; i >= 0; --i) {
    const CLayerID id = e->GetLayerID(i);
    if (!id.Valid()) continue;
    if (e->GetLayerBounds(id).Contains(point)) return id;
  }
  return CLayerID();
}

CRect CPageItemIEController::GetPageBounds() const {
  // Selects the document and then does the work in PageBoundsInCurrentDocument. GetPlacement calls
  // that one directly and so expects its caller to have selected the document, as Place does.
  CSavePort port;
  qzutil::SelectCurrentDocument();
  return PageBoundsInCurrentDocument();
}

CRect CPageItemIEController::PageBoundsInCurrentDocument() const {
  CRect bounds;
  // Marks whether a box has been taken yet. The first one replaces the default rectangle instead
  // of being united with it, which would pull the bounds towards the origin.
  bool any = false;
  for (SInt32 i = 0; i < GetEntryCount(); ++i) {
    const CPageItemEntry* entry = GetPageEntryByIndex(i);
    if (entry == nullptr || entry->GetPageItem() == nullptr) continue;
    // As the image engine lays the item out: on its pixel grid.
    const CPageItemImageEngine* engine = GetImageEngine();
    const CRect r = engine != nullptr ? engine->GetItemPixelBox(*entry->GetPageItem())
                                      : entry->GetPageItem()->GetClippingBoundingBox(false);
    // Empty boxes have no area to place and would distort the union. In top, left, bottom, right
    // order, (10, 10, 50, 50) and (30, 40, 90, 80) give (10, 10, 90, 80).
    if (r.IsEmpty()) continue;
    if (!any) {
      bounds = r;
      any = true;
    } else {
      bounds = CRect(std::min(bounds.top, r.top), std::min(bounds.left, r.left), std::max(bounds.bottom, r.bottom),
                     std::max(bounds.right, r.right));
    }
  }
  return bounds;
}

CRect CPageItemIEController::GetCanvasMargin() const {
  const CPageItemImageEngine* e = GetImageEngine();
  return e != nullptr ? e->GetCanvasMargin() : CRect();
}

bool CPageItemIEController::SetCanvasMargin(const CRect& margin) {
  CPageItemImageEngine* e = GetImageEngine();
  if (e == nullptr) return false;
  // A reference into the engine, so it has to be compared before the new margin is set. The answer
  // tells the caller whether the margin changed.
  const CRect& now = e->GetCanvasMargin();
  if (now.top == margin.top && now.left == margin.left && now.bottom == margin.bottom && now.right == margin.right)
    return false;
  e->SetCanvasMargin(margin);
  return true;
}

double CPageItemIEController::GetMinCanvasMargin() const {
  const CPageItemImageEngine* e = GetImageEngine();
  return e != nullptr ? double(e->GetMinCanvasMargin()) : 0.0;
}

bool CPageItemIEController::SetMinCanvasMargin(double margin) {
  CPageItemImageEngine* e = GetImageEngine();
  if (e == nullptr) return false;
  // Unlike SetCanvasMargin this does not compare with the former value: true means there was an
  // image to set it on.
  e->SetMinCanvasMargin(margin);
  return true;
}

void CPageItemIEController::AdjustCanvas() {
  if (CPageItemImageEngine* e = GetImageEngine()) e->OptimizeCanvas();
}

bool CPageItemIEController::GetGreekImages() const {
  // The member is refreshed from the engine on each read and so keeps the last known state once
  // the image is gone. Copy reads it after detaching its engine, and AddLayer hands it to a newly
  // made engine.
  if (const CPageItemImageEngine* e = GetImageEngine()) mGreekImages = e->GetGreekImages();
  return mGreekImages;
}

void CPageItemIEController::SetGreekImages(bool greek) {
  mGreekImages = greek;
  if (CPageItemImageEngine* e = GetImageEngine()) e->SetGreekImages(greek);
}

void CPageItemIEController::Sort() {
  if (CPageItemImageEngine* e = GetImageEngine()) e->Sort();
}

void CPageItemIEController::StackLayers() {
  CPageItemImageEngine* e = GetImageEngine();
  if (e == nullptr) return;
  // The preview drawer is stopped before the layers it may be drawing are rearranged.
  // ReplaceLayer, RemoveLayer and AddLayer do the same before they touch the engine.
  StopPreviewDrawer();
  e->StackLayers();
}

void CPageItemIEController::RebuildLayerPreviews() {
  // Every layer's thumbnail is rendered again on its next draw; the preview
  // shows the new composite.
  CPageItemImageEngine* e = GetImageEngine();
  if (e == nullptr) return;
  e->RebuildLayerPreviews();
  mPreviewDrawer->SetDirty();
}

void CPageItemIEController::DrawLayerPreview(const CLayerID& id, OpaqueGrafPtr* port, const CRect& rect,
                                             const CRegion* clip) {
  CPageItemImageEngine* e = GetImageEngine();
  if (e == nullptr) return;
  e->DrawLayerPreview(id, port, rect, clip);
  // The message carries the address of a local integer, which is valid only while the broadcast
  // runs. The visibility messages pass a CLayerID instead, so a listener has to read the data by
  // message kind.
  SInt32 layer = id.Value();
  BroadcastMessage(kLayerPreviewDrawn, &layer);
}

void CPageItemIEController::ColorChanged(SInt16 colour) {
  if (CPageItemImageEngine* e = GetImageEngine()) e->ColorChanged(colour);
}

// ===========================================================================
// Layer attributes

bool CPageItemIEController::SetLayerOpacity(const CLayerID& id, double opacity) {
  // Changes one layer without a broadcast and answers whether the value was new. Rebuild, Copy and
  // ApplyStoredSettings use these quiet setters on many layers and announce once or leave that to
  // their caller; SetOpacity adds the message.
  CPageItemImageEngine* e = GetImageEngine();
  if (e == nullptr) return false;
  // Exactly equal values change nothing; an unordered comparison counts as a change.
  if (GetOpacity(id) == opacity) return false;
  e->SetLayerOpacity(id, opacity);
  // The engine holds the new value by now. SetLayerSettingToPageItem reads all settings back from
  // the engine, so calling it earlier would store the old opacity.
  if (const CPageItemEntry* entry = Find(id); entry != nullptr && entry->GetPageItem() != nullptr)
    SetLayerSettingToPageItem(entry->GetPageItem()->GetID());
  return true;
}

bool CPageItemIEController::SetLayerBlendMode(const CLayerID& id, SInt32 mode) {
  CPageItemImageEngine* e = GetImageEngine();
  // Reports false both without an image and for the mode already in use, so a false answer does
  // not mean failure.
  if (e == nullptr || GetBlendMode(id) == mode) return false;
  e->SetLayerBlendMode(id, mode);
  if (const CPageItemEntry* entry = Find(id); entry != nullptr && entry->GetPageItem() != nullptr)
    SetLayerSettingToPageItem(entry->GetPageItem()->GetID());
  return true;
}

bool CPageItemIEController::SetLayerVisibleState(const CLayerID& id, bool visible) {
  CPageItemImageEngine* e = GetImageEngine();
  if (e == nullptr || GetVisibleState(id) == visible) return false;
  // Unlike opacity and blend mode, visibility is not written to the page item here. It gets there
  // with the next setting that is stored, and ApplyStoredSettings does not apply it, so Rebuild
  // records and restores it itself.
  if (visible) e->ShowLayer(id);
  else e->HideLayer(id);
  return true;
}

bool CPageItemIEController::SetLayerContentVisibleState(const CLayerID& id, bool visible) {
  CPageItemImageEngine* e = GetImageEngine();
  if (e == nullptr || GetContentVisibleState(id) == visible) return false;
  // The content state lives on the layer object rather than behind an engine setter, so a missing
  // layer has to be caught here.
  CLayer* layer = e->FindImageLayer(id);
  if (layer == nullptr) return false;
  layer->SetOverEffectsVisible(visible);
  layer->SetLayerContentVisible(visible);
  // The two calls above bypass the engine, which therefore has to be told that the layer's area
  // needs drawing again.
  e->MarkAreaDirty(e->GetLayerBounds(id));
  if (const CPageItemEntry* entry = Find(id); entry != nullptr && entry->GetPageItem() != nullptr)
    SetLayerSettingToPageItem(entry->GetPageItem()->GetID());
  return true;
}

bool CPageItemIEController::SetOpacity(const CLayerID& id, double opacity) {
  // The single id goes through the same path as a list, so listeners of kOpacityOrBlendChanged
  // receive a vector in both cases. No image test is needed, since the setter answers false
  // without one.
  auto changed = ChangedLayers({id}, [&](const CLayerID& one) { return SetLayerOpacity(one, opacity); });
  return AnnounceChanged(*this, kOpacityOrBlendChanged, changed, false);
}

bool CPageItemIEController::SetOpacity(const std::vector<CLayerID>& ids, double opacity) {
  if (!HasImage()) return false;
  // All layers are changed first and announced in one message, with just the ids whose value was
  // different. Setting 0.5 on three layers of which one already has 0.5 announces two.
  auto changed = ChangedLayers(ids, [&](const CLayerID& id) { return SetLayerOpacity(id, opacity); });
  return AnnounceChanged(*this, kOpacityOrBlendChanged, changed, false);
}

bool CPageItemIEController::SetBlendMode(const CLayerID& id, SInt32 mode) {
  auto changed = ChangedLayers({id}, [&](const CLayerID& one) { return SetLayerBlendMode(one, mode); });
  return AnnounceChanged(*this, kOpacityOrBlendChanged, changed, false);
}

bool CPageItemIEController::SetBlendMode(const std::vector<CLayerID>& ids, SInt32 mode) {
  if (!HasImage()) return false;
  auto changed = ChangedLayers(ids, [&](const CLayerID& id) { return SetLayerBlendMode(id, mode); });
  return AnnounceChanged(*this, kOpacityOrBlendChanged, changed, false);
}

bool CPageItemIEController::SetVisibleState(const CLayerID& id, bool visible) {
  const bool changed = SetLayerVisibleState(id, visible);
  // The data is the caller's own id with its const cast away to fit the message's parameter.
  // Listeners must treat it as read-only and must not keep the address.
  if (changed) BroadcastMessage(kVisibilityChanged, const_cast<CLayerID*>(&id));
  return changed;
}

bool CPageItemIEController::SetContentVisibleState(const CLayerID& id, bool visible) {
  const bool changed = SetLayerContentVisibleState(id, visible);
  if (changed) BroadcastMessage(kContentVisibilityChanged, const_cast<CLayerID*>(&id));
  return changed;
}

// ===========================================================================
// Settings stored on page items

void CPageItemIEController::SetLayerSettingToPageItem(SInt32 box) const {
  // Writes blend mode, opacity and both visibility states together as one record, taken from the
  // engine's present values. A caller that changes one of them has to change the engine first, and
  // every write also replaces the other three stored values.
  CSavePort port;
  qzutil::SelectCurrentDocument();
  const CPageItemEntry* entry = Find(box);
  if (entry == nullptr || !entry->GetLayerID().Valid()) return;
  const CLayerID id = entry->GetLayerID();
  SLayerSettings s;
  s.blendMode = GetBlendMode(id);
  s.opacity = GetOpacity(id);
  s.visible = GetVisibleState(id);
  s.contentVisible = GetContentVisibleState(id);
  pageitemdata::WriteLayerSettings(box, s);
}

void CPageItemIEController::GetLayerSettingsFromPageItem(SInt32 box, SLayerSettings& settings) const {
  CSavePort port;
  qzutil::SelectCurrentDocument();
  // The box must already have an entry with a valid layer. Otherwise the settings are left as the
  // caller passed them, which is why ApplyStoredSettings runs after the engine has added the layer
  // and starts from a default-constructed object.
  const CPageItemEntry* entry = Find(box);
  if (entry == nullptr || !entry->GetLayerID().Valid()) return;
  pageitemdata::ReadLayerSettings(box, settings);
}

void CPageItemIEController::SetEffectToPageItem(SInt32 box) const {
  CSavePort port;
  qzutil::SelectCurrentDocument();
  const CPageItemEntry* entry = Find(box);
  if (entry == nullptr || !entry->GetLayerID().Valid()) return;
  // With no effect left the stored data is removed, so an old effect does not come back when the
  // layer is rebuilt.
  if (HasLayerEffect(entry->GetLayerID())) {
    // Works on a copy: the entry's settings stay at the image's resolution, and just the stored
    // ones are brought to 72 dpi.
    CEffectSettings copy(*entry->GetEffects());
    UnScaleEffects(&copy);
    pageitemdata::WriteEffects(box, copy);
  } else {
    pageitemdata::Remove(box, pageitemdata::kEffects);
  }
}

void CPageItemIEController::GetEffectFromPageItem(SInt32 box, CEffectSettings& settings) const {
  CSavePort port;
  qzutil::SelectCurrentDocument();
  const CPageItemEntry* entry = Find(box);
  // As with the layer settings, a box without a valid layer leaves the caller's settings
  // untouched.
  if (entry == nullptr || !entry->GetLayerID().Valid()) return;
  pageitemdata::ReadEffects(box, settings);
}

void CPageItemIEController::ScaleEffects(CEffectSettings* settings, double factor) const {
  pageitemdata::ScaleEffects(settings, factor);
}

void CPageItemIEController::ScaleEffects(CEffectSettings* settings) const {
  // From the stored 72 dpi to the image's resolution. At 300 dpi the factor is 300 / 72, about
  // 4.17.
  ScaleEffects(settings, GetDPI() / 72.0);
}

void CPageItemIEController::UnScaleEffects(CEffectSettings* settings) const {
  // The exact reverse of the method above: at 300 dpi the factor is 72 / 300 = 0.24. The two have
  // to stay paired, or effects would grow or shrink with every store and reload.
  ScaleEffects(settings, 72.0 / GetDPI());
}

void CPageItemIEController::SyncEffectColors(CEffectSettings* settings) const {
  pageitemdata::SyncEffectColors(settings, GetPixelMode());
}

// ===========================================================================
// Effects and the effect clipboard

bool CPageItemIEController::SetEffectSettings(const CLayerID& id, const CEffectSettings& settings) {
  // The common end of all effect changes: it updates the entry, gives the engine its own copy and
  // stores the result on the page item. It sends no message; the answer tells the caller whether
  // to list the layer as changed.
  CPageItemImageEngine* e = GetImageEngine();
  if (e == nullptr) return false;
  CPageItemEntry* entry = e->Find(id);
  if (entry == nullptr) return false;
  // Equality is expressed through the != operator. An entry without settings takes this branch's
  // other way, so the first settings always count as a change, even default ones.
  if (entry->GetEffects() != nullptr && !(*entry->GetEffects() != settings)) return false;
  CEffectSettings* copy = new CEffectSettings(settings);
  // The entry gets the new object and the engine a separate collection cloned from it, so neither
  // shares memory with the caller's settings.
  entry->SetEffects(copy);
  if (copy->GetLayerEffects() != nullptr)
    e->SetLayerEffects(id, new CLayerEffectsCollection(*copy->GetLayerEffects()));
  if (entry->GetPageItem() != nullptr) SetEffectToPageItem(entry->GetPageItem()->GetID());
  return true;
}

void CPageItemIEController::SetEffects(const CLayerID& id, const CEffectSettings& settings, bool adjustCanvas) {
  // Wrapped in a map of one so that the announcement and canvas logic exist once, in the overload
  // for maps.
  std::map<CLayerID, CEffectSettings> one;
  one.emplace(id, settings);
  SetEffects(one, adjustCanvas);
}

namespace {

// Announces the layers whose effects changed; with none changed, still fits
// the canvas when asked and announces a new image when its margin moved.
void AnnounceEffectsChanged(CPageItemIEController& controller, std::vector<CLayerID>& changed, bool adjustCanvas) {
  // Returns when the changes have been announced, or when there were none and no canvas fit was
  // asked for. What remains is the case of unchanged effects with a fit still wanted.
  if (AnnounceChanged(controller, CPageItemIEController::kEffectsChanged, changed, adjustCanvas) || !adjustCanvas) return;
  // GetCanvasMargin returns a copy, so this value survives AdjustCanvas and can be compared with
  // the margin afterwards.
  const CRect before = controller.GetCanvasMargin();
  controller.AdjustCanvas();
  const CRect after = controller.GetCanvasMargin();
  if (before.top != after.top || before.left != after.left || before.bottom != after.bottom ||
      before.right != after.right)
    controller.BroadcastMessage(CPageItemIEController::kImageChanged, nullptr);
}

}  // namespace

void CPageItemIEController::SetEffects(const std::map<CLayerID, CEffectSettings>& settings, bool adjustCanvas) {
  std::vector<CLayerID> changed;
  for (const auto& [id, s] : settings)
    if (SetEffectSettings(id, s)) changed.push_back(id);
  AnnounceEffectsChanged(*this, changed, adjustCanvas);
}

void CPageItemIEController::SetEffects(const CEffectSettings& settings, bool adjustCanvas) {
  // The same settings go to every active layer as they are, already at the image's resolution;
  // scaling is done by the paste methods before they get this far.
  auto changed = ChangedLayers(mActiveLayers, [&](const CLayerID& id) { return SetEffectSettings(id, settings); });
  AnnounceEffectsChanged(*this, changed, adjustCanvas);
}

CEffectSettings CPageItemIEController::GetEffects() const {
  // The first active layer speaks for the whole selection. With nothing selected, or a layer
  // without settings, the answer is a default object.
  if (!mActiveLayers.empty())
    if (const CEffectSettings* s = GetEffects(mActiveLayers.front())) return *s;
  return CEffectSettings();
}

bool CPageItemIEController::HasLayerEffect(const CLayerID& id) const {
  return pageitemdata::HasEffect(GetEffects(id));
}

void CPageItemIEController::CopyLayerEffect(const CLayerID& id) {
  const CEffectSettings* s = GetEffects(id);
  // A layer without settings leaves the clipboard as it was.
  if (s == nullptr) return;
  delete mEffectClipboard;
  mEffectClipboard = new CEffectSettings;
  *mEffectClipboard = *s;
  // The clipboard is kept at 72 dpi so that it can be pasted into an image of another resolution.
  // Copied at 300 dpi it is scaled by 0.24, and pasting at 150 dpi scales by about 2.083, together
  // 0.5, the ratio of the two resolutions.
  UnScaleEffects(mEffectClipboard);
}

void CPageItemIEController::CutLayerEffect(const CLayerID& id) {
  // The copy has to come first, since clearing replaces the settings it is made from.
  CopyLayerEffect(id);
  ClearLayerEffect(id);
}

void CPageItemIEController::PasteLayerEffect(const CLayerID& id) {
  if (mEffectClipboard == nullptr) return;
  // A copy is scaled, so the clipboard itself stays at 72 dpi and can be pasted again, also into
  // another image.
  CEffectSettings scaled(*mEffectClipboard);
  ScaleEffects(&scaled);
  auto changed = ChangedLayers({id}, [&](const CLayerID& one) { return SetEffectSettings(one, scaled); });
  AnnounceChanged(*this, kEffectsChanged, changed, true);
}

void CPageItemIEController::PasteLayerEffect() {
  if (mEffectClipboard == nullptr) return;
  CEffectSettings scaled(*mEffectClipboard);
  ScaleEffects(&scaled);
  auto changed = ChangedLayers(mActiveLayers, [&](const CLayerID& id) { return SetEffectSettings(id, scaled); });
  AnnounceChanged(*this, kEffectsChanged, changed, true);
}

void CPageItemIEController::ClearLayerEffect(const CLayerID& id) {
  // Clearing means setting default settings. A layer that already has them reports no change and
  // causes neither a message nor a canvas fit, and SetEffectToPageItem removes the stored effect
  // when none is left.
  auto changed = ChangedLayers({id}, [&](const CLayerID& one) { return SetEffectSettings(one, CEffectSettings()); });
  AnnounceChanged(*this, kEffectsChanged, changed, true);
}

void CPageItemIEController::ClearLayerEffect() {
  const CEffectSettings none;
  auto changed = ChangedLayers(mActiveLayers, [&](const CLayerID& id) { return SetEffectSettings(id, none); });
  AnnounceChanged(*this, kEffectsChanged, changed, true);
}

// ===========================================================================
// Pending updates and rebuilds

void CPageItemIEController::ResetUpdateDelay() { mUpdateTime = TickCount() + UInt32(Prefs().GetDelay()); }

void CPageItemIEController::SetPendingUpdates(bool pending) {
  // Setting the flag only raises entries that have none, so an entry already waiting for a full
  // rebuild is not reduced to a mere check. Clearing resets every entry whatever its state. The
  // delay is restarted even when there is no image.
  if (HasImage()) {
    for (SInt32 i = 0; i < GetEntryCount(); ++i) {
      CPageItemEntry* entry = GetPageEntryByIndex(i);
      if (entry == nullptr) continue;
      if (!pending) entry->SetPendingUpdate(CPageItemEntry::kNoUpdate);
      else if (entry->IsUpdatePending() == CPageItemEntry::kNoUpdate)
        entry->SetPendingUpdate(CPageItemEntry::kCheckForChanges);
    }
  }
  if (pending) ResetUpdateDelay();
}

CPageItemEntry* CPageItemIEController::AreUpdatesPending() const {
  // Returns the first waiting entry in index order. DoPendingUpdates calls it again after each
  // entry, so that loop ends only because it clears the flag of the entry it works on.
  for (SInt32 i = 0; i < GetEntryCount(); ++i) {
    CPageItemEntry* entry = GetPageEntryByIndex(i);
    if (entry != nullptr && entry->IsUpdatePending() != CPageItemEntry::kNoUpdate) return entry;
  }
  return nullptr;
}

bool CPageItemIEController::IsSystemMessagePending() const {
  // Tells DoPendingUpdates whether the user is doing something that should not wait for a rebuild.
  if (Button() || StillDown()) return true;
  // A menu the user holds open, with the button up or not.
  MenuTrackingData tracking{};
  if (GetMenuTrackingData(nullptr, &tracking) == noErr && tracking.menu != nullptr) return true;
  // Mouse-down, mouse-up, key-down, key-up and auto-key events.
  EventRecord event;
  // EventAvail only looks: the event stays in the queue for the host to handle. The mask 0x3E sets
  // bits 1 to 5, one for each of the five event kinds.
  return EventAvail(0x3E, &event);
}

void CPageItemIEController::ReplaceLayer(SInt32 box) {
  CPageItemImageEngine* e = GetImageEngine();
  if (e == nullptr) return;
  StopPreviewDrawer();
  // A layer that cannot be rebuilt is removed, with its own message and perhaps with the whole
  // image. Callers must look up the entry and the engine again after this call.
  if (!e->ReplaceLayer(box)) RemoveOneLayer(box);
}

void CPageItemIEController::DoPendingUpdates(bool respectDelay) {
  // Works through the waiting entries one at a time and compares each page item with what its
  // watcher last recorded. Each is removed, rebuilt or just noted as changed, and sorting,
  // stacking and messages follow once for all. With respectDelay the loop gives way to the user
  // and leaves the remaining flags set for the next call.
  CPageItemEntry* entry = AreUpdatesPending();
  if (entry == nullptr) {
    ResetUpdateDelay();
    return;
  }
  std::vector<SInt32> removed;
  std::vector<SInt32> changed;
  bool resort = false;
  {
    // Lives to the end of the inner block, so the controller's update covers the loop as well as
    // the sorting and the messages after it.
    CBusyTimeObj busy(this, GetImageEngine());
    while (entry != nullptr) {
      if (respectDelay) {
        // The waiting time is not over yet. The flags stay set, so the next call starts with the
        // same entry.
        if (TickCount() <= mUpdateTime) break;
        // Tested before each entry, so a long run of rebuilds can be interrupted between two
        // layers. The delay starts again from now.
        if (IsSystemMessagePending()) {
          ResetUpdateDelay();
          break;
        }
      }
      // Read before the next line clears it. Clearing early also means that a flag set again while
      // this entry is being handled is not lost.
      const bool forced = entry->IsUpdatePending() == CPageItemEntry::kRebuild;
      entry->SetPendingUpdate(CPageItemEntry::kNoUpdate);
      TPageItemChanges changes;
      CPageItemWatcher* w = entry->GetPageItem();
      if (w != nullptr) {
        // Kept as a number, because the watcher and its entry can disappear in the calls below
        // while the box id stays usable for lookups.
        const SInt32 id = w->GetID();
        bool handled = false;
        bool gone = false;
        // After this the entry and its watcher are gone, and the gone flag keeps the code below
        // from looking at them. The callback calls around the work let the controller report that
        // it is busy.
        auto remove = [&] {
          CBusyTimeObj::BusyTimeCallback(0, 0);
          RemoveLayer(id);
          CBusyTimeObj::BusyTimeCallback(0, 0);
          removed.push_back(id);
          gone = true;
        };
        // Rebuilds the layer's pixels. Sorting is only requested when the item's stacking order is
        // among the changes, since it is done once for all entries at the end.
        auto replace = [&] {
          CBusyTimeObj::BusyTimeCallback(0, 0);
          ReplaceLayer(id);
          CBusyTimeObj::BusyTimeCallback(0, 0);
          resort = resort || changes.test(CPageItemWatcher::kStackingOrder);
          changed.push_back(id);
          handled = true;
        };
        if (!w->IsValid()) {
          remove();
        } else if (forced || w->DidItemChange(&changes)) {
          // An item that moved to another spread leaves the image, because the layers of one image
          // share a spread. For a forced entry DidItemChange is not called, so its changes are
          // empty and it goes on to the rebuild.
          if (changes.test(CPageItemWatcher::kSpread)) {
            remove();
          } else if (forced) {
            replace();
          } else if (changes.count() == 1 && changes.test(CPageItemWatcher::kPosition)) {
            // A pure move keeps the layer's pixels: it is listed as changed, and the stacking and
            // canvas passes at the end do the rest. Moving and restacking together makes two
            // changes and so leads to a rebuild.
            changed.push_back(id);
            handled = true;
          } else if (changes.count() == 1 && changes.test(CPageItemWatcher::kStackingOrder)) {
            // Only the order changed, so a sort at the end replaces the rebuild.
            resort = true;
            changed.push_back(id);
            handled = true;
          } else {
            replace();
          }
        }
        // Group members, while the entry still exists.
        CPageItemEntry* still = gone ? nullptr : Find(id);
        // Looked up again by box id, because a failed rebuild removes the entry. For items without
        // members the list is empty and nothing more happens.
        if (still != nullptr) {
          const std::vector<CPageItemWatcher*> members = still->GetPageItems();
          const size_t n = members.size();
          if (n > 0) {
            // Index of the first member whose recorded information still has to be read again. It
            // is 0 when the group as a whole was handled, the index after the changed member when
            // one was found, and n when nothing is to be read.
            size_t start = n;
            if (handled) {
              start = 0;
            } else {
              for (size_t i = 0; i < n; ++i) {
                CBusyTimeObj::BusyTimeCallback(0, 0);
                TPageItemChanges memberChanges;
                if (!members[i]->IsValid()) {
                  // A member has been deleted from the page. Rebuilding the group's layer once
                  // covers all its members, so the search stops here, and a sort is requested.
                  CBusyTimeObj::BusyTimeCallback(0, 0);
                  ReplaceLayer(id);
                  CBusyTimeObj::BusyTimeCallback(0, 0);
                  changed.push_back(id);
                  resort = true;
                  start = i + 1;
                  break;
                }
                if (members[i]->DidItemChange(&memberChanges)) {
                  // The first changed member is enough for a rebuild of the whole layer. If it is
                  // the third of five, i is 2 and start becomes 3, so the last two only have their
                  // information read.
                  CBusyTimeObj::BusyTimeCallback(0, 0);
                  ReplaceLayer(id);
                  CBusyTimeObj::BusyTimeCallback(0, 0);
                  resort = resort || memberChanges.test(CPageItemWatcher::kStackingOrder);
                  changed.push_back(id);
                  start = i + 1;
                  break;
                }
                if (respectDelay && IsSystemMessagePending()) {
                  // The user acts in the middle of a group. The flag cleared above is set again so
                  // that a later call checks this entry from its first member, and start at n
                  // leaves the members' records as they are. The restarted delay then normally
                  // ends the outer loop at its next test.
                  ResetUpdateDelay();
                  still->SetPendingUpdate(CPageItemEntry::kCheckForChanges);
                  start = n;
                  break;
                }
              }
            }
            // The entry may have gone with a rebuild that failed.
            still = Find(id);
            if (still != nullptr) {
              // Fetched anew, since the rebuild may have changed the member list read earlier.
              const std::vector<CPageItemWatcher*> now = still->GetPageItems();
              for (size_t i = start; i < now.size(); ++i) {
                CBusyTimeObj::BusyTimeCallback(0, 0);
                // Brings the watcher's record up to date with the page, so that the next check
                // does not report the same change again.
                if (now[i]->IsValid()) now[i]->GetItemInfo();
              }
              for (size_t i = now.size(); i-- > 0;) {
                CBusyTimeObj::BusyTimeCallback(0, 0);
                // Watchers of deleted boxes leave the entry. The loop runs over its own copy of
                // the list, so removing a member does not shift the ones still to come.
                if (!now[i]->IsValid()) still->RemovePageItem(now[i]->GetID());
              }
            }
          }
        }
      }
      entry = AreUpdatesPending();
      if (entry == nullptr) ResetUpdateDelay();
    }
    // Removals are announced before changes, so listeners have dropped the missing boxes when they
    // receive the list of changed ones.
    if (!removed.empty()) {
      AdjustCanvas();
      BroadcastMessage(kLayersRemoved, &removed);
    }
    if (!changed.empty()) {
      // The order matters: stacking uses the sorted order, the canvas is fitted to the stacked
      // layers, and the thumbnails and the message come when the image is final.
      if (resort) Sort();
      StackLayers();
      AdjustCanvas();
      RebuildLayerPreviews();
      BroadcastMessage(kLayersChanged, &changed);
    }
  }
}

bool CPageItemIEController::Rebuild() {
  // Renders every layer anew in a fresh engine, and keeps the old engine until that has succeeded.
  // The answer is false only when the user cancelled, and then the old image is back in place.
  // Having no image, or losing it because all its boxes were deleted, counts as success.
  if (!HasImage()) return true;
  struct Recorded {
    double opacity;
    SInt32 mode;
    bool visible;
  };
  // Keyed by box id, so the layers are added again in that order and not in stacking order; the
  // Sort at the end puts them right.
  std::map<SInt32, Recorded> recorded;
  std::vector<SInt32> gone;
  for (SInt32 i = 0; i < GetEntryCount(); ++i) {
    const CPageItemEntry* entry = GetPageEntryByIndex(i);
    if (entry == nullptr || entry->GetPageItem() == nullptr) continue;
    const SInt32 box = entry->GetPageItem()->GetID();
    const CLayerID id = entry->GetLayerID();
    if (entry->GetPageItem()->IsValid())
      recorded[box] = Recorded{GetOpacity(id), GetBlendMode(id), GetVisibleState(id)};
    else
      gone.push_back(box);
  }
  RemoveMultipleLayers(gone);
  // Removing the deleted boxes may have removed the last layer and with it the engine, so the
  // image is tested a second time.
  if (!HasImage()) return true;
  mActiveLayers.clear();
  CPageItemImageEngine* old = GetImageEngine();
  // Detached but not deleted. GetImageEngine now answers null, which makes the first AddLayer
  // below create a new engine.
  SetImageEngine(nullptr);
  AddProgressBarTask(4 * SInt32(recorded.size()));
  for (const auto& [box, r] : recorded) {
    const CLayerID id = AddLayer(box);
    // A box that cannot be added is left out and the rebuild goes on, unlike in Copy, where it
    // fails the whole operation.
    if (!id.Valid()) continue;
    // AddLayer has already applied the stored settings. The recorded ones are put on top because
    // visibility is not taken from the page item.
    SetLayerOpacity(id, r.opacity);
    SetLayerBlendMode(id, r.mode);
    SetLayerVisibleState(id, r.visible);
  }
  if (ProgressBarCanceled()) {
    // Discards the partly built engine before the old one is registered again for the same window.
    RemoveImageEngine();
    if (old != nullptr) SetImageEngine(old);
    return false;
  }
  // From here on there is no way back to the former image.
  delete old;
  Sort();
  StackLayers();
  AdjustCanvas();
  BroadcastMessage(kImageChanged, nullptr);
  return true;
}

bool CPageItemIEController::Copy(const CPageItemIEController& source, bool visibleOnly, bool greekHiddenContent) {
  // Builds this controller's image from the same page items as the source's, with the source's
  // layer settings. Copying onto itself is refused, since the engine to read from would be
  // detached first. It answers false when a layer fails or the user cancels, and then the former
  // image is back. On success it announces nothing itself.
  if (&source == this) return false;
  struct Recorded {
    double opacity;
    SInt32 mode;
    bool visible;
    bool contentVisible;
  };
  std::map<SInt32, Recorded> recorded;
  for (SInt32 i = 0; i < source.GetEntryCount(); ++i) {
    const CPageItemEntry* entry = source.GetPageEntryByIndex(i);
    // Layers whose page item is missing or no longer valid cannot be rendered again and are left
    // out of the copy.
    if (entry == nullptr || entry->GetPageItem() == nullptr || !entry->GetPageItem()->IsValid()) continue;
    const CLayerID id = entry->GetLayerID();
    const bool visible = source.GetVisibleState(id);
    if (visibleOnly && !visible) continue;
    recorded[entry->GetPageItem()->GetID()] =
        Recorded{source.GetOpacity(id), source.GetBlendMode(id), visible, source.GetContentVisibleState(id)};
  }
  mActiveLayers.clear();
  CPageItemImageEngine* old = GetImageEngine();
  SetImageEngine(nullptr);
  // Remembered so that the changes made for single layers below can be undone after each of them.
  const bool greek = GetGreekImages();
  AddProgressBarTask(4 * SInt32(recorded.size()));
  bool failed = false;
  for (const auto& [box, r] : recorded) {
    // Set before AddLayer, because the first call creates the engine and hands it this value. Only
    // layers with hidden content are greeked, and only when asked.
    SetGreekImages(greekHiddenContent && !r.contentVisible);
    try {
      const CLayerID id = AddLayer(box);
      if (!id.Valid()) {
        // Saving a composite without this layer would be wrong: the copy fails.
        failed = true;
      } else {
        SetLayerOpacity(id, r.opacity);
        SetLayerBlendMode(id, r.mode);
        SetLayerVisibleState(id, r.visible);
        SetLayerContentVisibleState(id, r.contentVisible);
        // A layer whose settings did not all take is not the source's layer.
        if (GetOpacity(id) != r.opacity || GetBlendMode(id) != r.mode) failed = true;
      }
    } catch (...) {
      failed = true;
    }
    // Restored after success and failure alike, before the loop can be left.
    SetGreekImages(greek);
    if (failed) break;
  }
  if (ProgressBarCanceled() || failed) {
    // The partial image is thrown away and the former one registered again, so a failed copy
    // leaves the controller with the engine it had.
    RemoveImageEngine();
    if (old != nullptr) SetImageEngine(old);
    return false;
  }
  delete old;
  Sort();
  StackLayers();
  // Taken over before the canvas is fitted, so that the fit already runs with the source's minimum
  // margin.
  SetMinCanvasMargin(source.GetMinCanvasMargin());
  AdjustCanvas();
  return true;
}

void CPageItemIEController::SetProfile(const std::string& requested) {
  CPageItemImageEngine* e = GetImageEngine();
  if (e == nullptr) return;
  try {
    // A copy, because the catalogue lookups below may replace the name. What gets recorded is the
    // name of the profile found, which can differ from the requested one.
    std::string name = requested;
    CProfileCatalog catalog(GetPixelMode(), nullptr, false);
    char* bytes = nullptr;
    SInt32 size = 0;
    catalog.GetProfileByName(name, &bytes, size);
    if (bytes == nullptr) {
      // The requested profile is not in the catalogue: the default for this pixel mode takes its
      // place, and its name goes into the variable for the second lookup.
      catalog.GetDefaultProfile(name);
      catalog.GetProfileByName(name, &bytes, size);
    }
    if (bytes != nullptr && size > 0) {
      ColorTransform* transform = nullptr;
      try {
        transform = new ColorSyncCMM(bytes, size, GetPixelMode());
      } catch (...) {
        // The profile data belongs to this method, so it is freed here before the exception goes
        // on to the outer handler, past the normal release below.
        mem::free(bytes);
        throw;
      }
      // The name is recorded only if the engine accepted the transform, so the two stay in step. A
      // refused transform is released here, since the engine did not take it over.
      if (e->SetCMM(transform)) e->SetProfileName(name);
      else transform->Release();
    }
    if (bytes != nullptr) mem::free(bytes);
  } catch (...) {
    // The image keeps its former profile.
  }
}

// ===========================================================================
// Saving and placing

namespace {

// The image's layers as the layered TIFF writer takes them: only that
// type carries them.
std::unique_ptr<IPhotoshopLayerSource> LayerSourceOf(CPageItemImageEngine& image, UInt32 type) {
  if (type != compositefile::kLayeredTIFF) return nullptr;
  return std::make_unique<CEngineLayerSource>(image);
}

// The host's error alert for a code.  False when there is nothing the host
// can show: a code of 0, or a code the host has no alert for (it answers
// that it showed nothing); the caller then says what happened itself.
bool ShowHostErrorAlert(SInt32 code) {
  // The code is cut to 16 bits before both uses, so one such as 65536 counts as 0 and shows
  // nothing. The host answers 0 when it did show an alert.
  if (SInt16(code) == 0 || !QZHasService<qzslot::error14_showmessage>()) return false;
  return QZCall<qzslot::error14_showmessage>(SInt16(code)) == 0;
}

// Puts the engine's preview flag back when the scope ends, also when writing throws. The engine
// must not be null and must outlive the guard.
struct ScaledPreviewFlag {
  explicit ScaledPreviewFlag(CPageItemImageEngine* e) : engine(e), saved(e->GetUpdateScaledPreview()) {}
  ~ScaledPreviewFlag() { engine->SetUpdateScaledPreview(saved); }
  CPageItemImageEngine* engine;
  bool saved;
};

// The bytes of one band of the image as the file is written: the band's
// tile (its planes and opacity map) and the writer's copy of it are the
// largest blocks that writing holds, so bands of this size keep its memory
// the same at any resolution.
constexpr SInt64 kWriteBandBytes = SInt64(24) << 20;

// Writes the image in bands of at most kWriteBandBytes (and 64 rows at the
// least), for the time of one save.
struct WriteBands {
  explicit WriteBands(CPageItemImageEngine* e) : engine(e), saved(e->GetMaximumTileHeight()) {
    // Estimates one byte per sample and adds one plane for the opacity map. An image 5000 pixels
    // wide with 4 planes needs 5000 * 5 = 25000 bytes a row.
    const SInt64 rowBytes = SInt64(std::max<SInt32>(e->width(), 1)) * (SInt64(std::max<SInt32>(e->planes(), 1)) + 1);
    // With 25000 bytes a row, 25165824 / 25000 gives 1006 rows. At 500000 bytes a row the quotient
    // would be 50, and the lower limit of 64 applies.
    const SInt64 rows = std::max<SInt64>(64, kWriteBandBytes / rowBytes);
    // The limit is only ever lowered: a smaller height already set on the engine stays, and zero
    // or less is taken as no limit.
    if (saved <= 0 || rows < saved) e->SetMaximumTileHeight(SInt32(std::min<SInt64>(rows, INT32_MAX)));
  }
  ~WriteBands() { engine->SetMaximumTileHeight(saved); }
  CPageItemImageEngine* engine;
  SInt32 saved;
};

}  // namespace

void CPageItemIEController::ReportFailure(const std::string& where) {
  // Must be called from inside a catch block: the bare throw raises the current exception again so
  // that one set of handlers can sort it by type. With no exception being handled it would end the
  // program.
  try {
    throw;
  } catch (const CException& e) {
    // The host's own wording is preferred, and the exception's text is shown only when the host
    // displayed nothing.
    if (!ShowHostErrorAlert(e.error())) util::ErrorAlert(e.what());
  } catch (const userCancelledException&) {
    // The user knows: nothing to say.
  } catch (const std::exception& e) {
    util::ErrorAlert(e.what());
  } catch (...) {
    util::ErrorAlert("Unknown Exception Thrown - " + where + ".");
  }
}

bool CPageItemIEController::Save(const CFileSpec& spec, UInt32 type, const std::function<bool()>& keep) {
  CPageItemImageEngine* image = GetImageEngine();
  if (image == nullptr) return false;
  // Both guards are made outside the try block, so the engine's settings are restored after a
  // failure has been reported as well as after a normal save.
  ScaledPreviewFlag previewFlag(image);
  WriteBands bands(image);
  bool result = false;
  try {
    if (type == compositefile::kLayeredTIFF) image->SetUpdateScaledPreview(true);
    PixelEngineProgressProc progress = nullptr;
    if (mProgressBar != nullptr) {
      // The bar has to know the engine before the writer starts calling the progress function.
      // Without a bar the writer gets a null function.
      mProgressBar->AttachImageEngine(image);
      progress = &CProgressBarObj::ProgressBarCallback;
    }
    // Null for every type but the layered TIFF. The object lives until the writer has returned,
    // which is as long as the writer's plain pointer to it is needed.
    const std::unique_ptr<IPhotoshopLayerSource> layers = LayerSourceOf(*image, type);
    result = compositefile::Write(*image, layers.get(), spec, type, Prefs().GetEmbedProfile(), progress, keep);
  } catch (...) {
    // The host's alert for a CException's code (its own text where the host
    // has none); nothing for a cancelled save.
    ReportFailure("CPageItemIEController::Save()");
    result = false;
  }
  return result;
}

bool CPageItemIEController::SelectSaveLocation(std::string& name, const CPageItemIEController* other,
                                               CFileSpec& spec, UInt32* type) const {
  const Preferences& prefs = Prefs();
  const UInt32 creator = prefs.GetImageCreator();
  CFileServices files;
  files.AddFileFilter(compositefile::kTIFF, creator, ModuleString(kTIFFFormatText), "tif");
  files.AddFileFilter(compositefile::kScitexCT, creator, ModuleString(kScitexFormatText), "sct");
  files.AddFileFilter(compositefile::kLayeredTIFF, creator, ModuleString(kLayeredTIFFFormatText), "tif");
  // The three JPEG qualities are separate formats in the dialog and are offered only when the host
  // object reports its JPEG support.
  if (qzobj != nullptr && qzobj->HasZelvoJPEGQZ()) {
    files.AddFileFilter(compositefile::kJPEGLow, creator, ModuleString(kJPEGLowText), "jpg");
    files.AddFileFilter(compositefile::kJPEGMedium, creator, ModuleString(kJPEGMediumText), "jpg");
    files.AddFileFilter(compositefile::kJPEGHigh, creator, ModuleString(kJPEGHighText), "jpg");
  }
  // PICT is offered for RGB and grey images the picture writer can take.
  PixelMode mode = prefs.GetPixelMode();
  const CPageItemImageEngine* image = GetImageEngine();
  // Settled before the fallback to the other controller's image on the next line. That image is
  // therefore judged at this controller's output resolution, the one it would be saved at, and not
  // at its own.
  double r = image != nullptr ? image->dpi() : double(prefs.GetOutputResolution());
  if (image == nullptr && other != nullptr) image = other->GetImageEngine();
  if (image != nullptr) {
    SPixelInfo description = image->info();
    CRect b = image->bounds();
    b.Scale(r / 72.0, r / 72.0);
    description.bounds = b;
    mode = CPictFile::Preflight(description) == 0 ? description.mode : PixelMode(0);
  }
  if (mode == kImageModeRGBColor || mode == kImageModeGrayScale)
    files.AddFileFilter(compositefile::kPICT, creator, "PICT file", "pic");
  files.SetSelectedFileFormat(prefs.GetImageType());
  const bool confirmed = files.PutFile(spec, "", name);
  // Written only after confirmation, so a cancelled dialog leaves the caller's type unchanged.
  // Callers that do not need the format pass null.
  if (confirmed && type != nullptr) *type = files.GetSelectedFileFormat().mType;
  return confirmed;
}

bool CPageItemIEController::GetPlacement(Placement& placement) const {
  // Expects the current document to be selected already. The caller's placement is written only at
  // the end, so it keeps its value when there is no image.
  const CPageItemImageEngine* image = GetImageEngine();
  if (image == nullptr) return false;
  Placement p;
  // The image's pixel grid laid over the page where its layers lie: the
  // canvas pixel at which the layers' area begins (its margin, rounded as
  // the canvas rounds the layers' places) goes on the top-left corner of
  // the items' bounds.  Centring the item area on those bounds instead would
  // move the picture by half of any difference between the two sizes (the
  // canvas is a whole number of pixels) and by half of any unevenness of
  // the margins.
  const double scale = image->dpi() / 72.0;
  const double s = 1.0 / scale;
  const CRect margin = GetCanvasMargin();
  p.items = PageBoundsInCurrentDocument();
  p.margin = CRect(tolong(margin.top / scale * scale), tolong(margin.left / scale * scale),
                   tolong(margin.bottom / scale * scale), tolong(margin.right / scale * scale));
  // At 144 dpi s is 0.5. With a top margin of 4 pixels and the items starting at 100 points, the
  // picture starts at 98. An image 208 pixels high then ends at 98 + 104 = 202, leaving the same 2
  // points below items that end at 200.
  const double top = p.items.top - p.margin.top * s;
  const double left = p.items.left - p.margin.left * s;
  const CRect r(top, left, top + image->height() * s, left + image->width() * s);
  // Converts points to 16.16 fixed point and cuts off what is finer than 1/65536: 98.5 becomes
  // 6455296.
  auto fixed = [](double v) { return Fixed(SInt32(std::trunc(v * 65536.0))); };
  fixedrect& b = p.bounds;
  b.top = fixed(r.top);
  b.left = fixed(r.left);
  b.bottom = fixed(r.bottom);
  b.right = fixed(r.right);
  if (GetEntryCount() > 0) {
    fixedrect board{};
    if (qzutil::getpasteboardrect(&board)) {
      // A box may not reach beyond the pasteboard. When its left or top edge is cut, the picture
      // has to shift inside the box by the same amount to stay in place. A box starting at -20 on
      // a pasteboard starting at -10 begins at -10 with an offset of -10.
      if (b.left < board.left) {
        p.offset.x = double(SInt32(b.left) - SInt32(board.left)) / 65536.0;
        b.left = board.left;
      }
      if (b.top < board.top) {
        p.offset.y = double(SInt32(b.top) - SInt32(board.top)) / 65536.0;
        b.top = board.top;
      }
      // Cutting the right or bottom edge needs no offset, since the picture is positioned from the
      // top-left corner.
      if (b.right > board.right) b.right = board.right;
      if (b.bottom > board.bottom) b.bottom = board.bottom;
    }
    // The new box goes just above the topmost layer's item, so that the
    // boxes the page draws above the composited ones stay above it: for a
    // group the member the page draws on top.
    const CPageItemEntry* entry = GetPageEntryByIndex(GetEntryCount() - 1);
    if (entry != nullptr && entry->GetPageItem() != nullptr && entry->GetPageItem()->IsValid()) {
      CQZSavePageMode pageMode(GetSpread() <= 0);
      const IGenericPageItem* item = entry->Representative();
      p.reference = item->GetID();
      // An item anchored in text is placed relative to the text box that
      // holds it: the anchored item is not in the spread's stacking order.
      if (item->IsAnchored()) p.reference = QZCall<qzslot::anch1_textbox>(p.reference);
    }
  }
  placement = p;
  return true;
}

SInt16 CPageItemIEController::Place(const CFileSpec& spec) const {
  // Creates a picture box at the computed place, selects it and imports the saved file into it.
  // The answer is -1 when no box could be made, otherwise that of the import, where 0 is success.
  CSavePort port;
  qzutil::SelectCurrentDocument();
  if (GetImageEngine() == nullptr) return -1;
  BOX* record = newqzbox(4, 5, 0);
  if (record == nullptr) return -1;
  Placement where;
  // The result need not be tested: it is false only without an engine, which was ruled out above.
  GetPlacement(where);
  record->outline.bounds = where.bounds;
  SInt32 placed = 0;
  if (GetEntryCount() > 0) {
    CQZSavePageMode pageMode(GetSpread() <= 0);
    placed = qzinstallbox(record, GetSpread(), where.reference, 0);
  }
  // The record served just to describe the new box. It is released whether or not the installation
  // succeeded, before the first exit that depends on the result.
  disposeqzbox(record, 1);
  if (placed == 0) return -1;
  CPageItem box(placed);
  if (!box.IsValid()) return -1;
  // The import is given only the file, so the new box has to be the selected one for the picture
  // to land in it.
  box.Select();
  const SInt16 answer = qzutil::ImportTextPicture(spec);
  // The shift applies to the picture in the box, so it waits until the import has succeeded. It is
  // needed only when the pasteboard cut the box at the left or top.
  if (answer == 0 && (where.offset.x != 0 || where.offset.y != 0)) {
    if (std::unique_ptr<IPicturePageItem> picture = box.GetIPicturePageItem()) picture->SetOffset(where.offset, true);
  }
  return answer;
}

bool CPageItemIEController::CanPlaceImage() const {
  // An image whose layers are all hidden has nothing to show on the page, so at least one visible
  // layer is required.
  if (!HasImage()) return false;
  for (SInt32 i = 0; i < GetEntryCount(); ++i)
    if (GetVisibleState(GetLayerID(i))) return true;
  return false;
}

bool CPageItemIEController::CheckPictures(const std::function<bool(SInt32, SInt16)>& problem) {
  // Calls the callback for each picture box whose state is in kPictureStatesToCheck. The callback
  // answers false to stop, and the method returns true exactly when it was stopped, so true does
  // not simply mean that a problem exists.
  for (SInt32 i = 0; i < GetEntryCount(); ++i) {
    const CPageItemEntry* entry = GetPageEntryByIndex(i);
    if (entry == nullptr || entry->GetPageItem() == nullptr || !entry->GetPageItem()->IsValid()) continue;
    const CLayerID id = entry->GetLayerID();
    // Layers that are hidden, or whose content is hidden, do not show their pictures and are not
    // checked.
    if (!GetVisibleState(id) || !GetContentVisibleState(id)) continue;
    std::vector<SInt32> boxes;
    auto consider = [&](const CPageItemWatcher* w) {
      if (!w->IsValid() || !w->IsPicture()) return;
      std::unique_ptr<IPicturePageItem> picture = w->GetIPicturePageItem();
      if (picture && !picture->IsEmpty()) boxes.push_back(w->GetID());
    };
    // For a group the members are examined instead of the group item, as the pictures are in them.
    const std::vector<CPageItemWatcher*> members = entry->GetPageItems();
    if (!members.empty()) {
      for (const CPageItemWatcher* m : members) consider(m);
    } else {
      consider(entry->GetPageItem());
    }
    for (SInt32 box : boxes) {
      CFileSpec file;
      const SInt16 status = qzutil::getimagestatus(box, file, true);
      // States outside the list do not stop a save and are passed over without asking the
      // callback.
      if (std::find(std::begin(kPictureStatesToCheck), std::end(kPictureStatesToCheck), status) ==
          std::end(kPictureStatesToCheck))
        continue;
      if (!problem(box, status)) return true;
    }
  }
  return false;
}

SInt16 CPageItemIEController::VerifyPictures() {
  SInt16 found = 0;
  // The first picture with a problem ends the check.
  CheckPictures([&found](SInt32, SInt16 status) {
    found = status;
    return false;
  });
  // Without a problem no alert appears. Otherwise answer 1 lets the save go on and yields 0, while
  // another answer returns the state found, for example 30001, which tells the caller to stop.
  if (found == 0) return 0;
  const unsigned char empty[1] = {0};
  return qzutil::qzalert(kMissingPictureAlert, empty, empty, empty, empty) == 1 ? SInt16(0) : found;
}

std::vector<CPageItemIEController::PictureProblem> CPageItemIEController::FindPictureProblems() {
  std::vector<PictureProblem> problems;
  // The callback returns true every time, so the check runs over all pictures and collects every
  // problem instead of ending at the first.
  CheckPictures([&problems](SInt32 box, SInt16 status) {
    PictureProblem p{box, status, std::string()};
    // The file's name as the box's link records it, also when the file is
    // gone; else the name of the file the host finds for the picture.
    QZLinkRef link = 0;
    QZCall<qzslot::xio2_link>(box, &link, 1);
    if (link != 0) {
      QZLinkRecord record;
      // Cleared and given its size before the call, so that the host gets a defined record and
      // nothing is read from uninitialised memory.
      std::memset(&record, 0, sizeof record);
      record.size = SInt16(sizeof record);
      if (QZCall<qzslot::xio13_linkrecord>(link, &record) == 0 && record.kind == 1)
        p.name.assign(reinterpret_cast<const char*>(record.name + 1), record.name[0]);
      // The link is released whether or not its record could be read.
      QZCall<qzslot::xio3_release>(link);
    }
    // Reached when the box has no link, when the record could not be read or is of another kind,
    // or when the recorded name is empty.
    if (p.name.empty()) {
      CFileSpec file;
      try {
        if (qzutil::getimagespecfrombox(box, file)) p.name = file.GetFileName();
      } catch (const std::exception&) {
        // A picture whose file the system cannot describe: the box alone.
      }
    }
    problems.push_back(p);
    return true;
  });
  return problems;
}

// ===========================================================================
// Progress

void CPageItemIEController::StartProgressBar(const std::string& text, SInt32 tasks) {
  // A bar still open from an earlier operation is replaced. The new one starts without an engine;
  // AddLayer and Save attach theirs when they have one.
  delete mProgressBar;
  mProgressBar = new CProgressBarObj(60, nullptr, text);
  mProgressBar->GetThermObj()->SetNumberOfTasks(tasks);
}

void CPageItemIEController::SetProgressBarText(const std::string& text) {
  if (mProgressBar != nullptr) mProgressBar->GetThermObj()->SetText(0, text);
}

void CPageItemIEController::NextProgressBarTask() {
  // Without a bar this does nothing, so the layer code can count its steps whether or not progress
  // is shown.
  if (mProgressBar == nullptr) return;
  mProgressBar->GetThermObj()->NextTask();
  // The bar is drawn at the start of the new task, so that it moves with
  // the tasks and not only with the engine's reports within a task.
  mProgressBar->Progress(0, 1);
}

void CPageItemIEController::AddProgressBarTask(SInt32 tasks) {
  if (mProgressBar == nullptr) return;
  CTaskThermObj* therm = mProgressBar->GetThermObj();
  // The new tasks take the place of one already counted, hence the minus one. A bar started with 1
  // task that is told of 4 for a layer has 1 + 4 - 1 = 4.
  therm->SetNumberOfTasks(therm->GetNumberOfTasks() + tasks - 1);
}

void CPageItemIEController::EndProgressBar() {
  delete mProgressBar;
  mProgressBar = nullptr;
}

void CPageItemIEController::DisableCancel() {
  if (mProgressBar != nullptr) mProgressBar->GetThermObj()->EnableCancel(false);
}

bool CPageItemIEController::ProgressBarCanceled() const {
  // Without a bar there is nothing to cancel, so the answer is false and the work runs to its end.
  return mProgressBar != nullptr && mProgressBar->Canceled();
}

// ===========================================================================
// Dragging layers

bool CPageItemIEController::StartDragLayer(const CPoint& point) {
  // Left empty on every refusal. DragLayer and EndDragLayer go through this map, so after a
  // refused start they move nothing.
  mDragBounds.clear();
  CPageItemImageEngine* e = GetImageEngine();
  if (e == nullptr) return false;
  // With every layer selected there is nothing left to move them against, and the drag is refused.
  if (GetEntryCount() == SInt32(mActiveLayers.size())) return false;
  // The preview draws synchronously while the drag lasts; EndDragLayer switches it back.
  mPreviewDrawer->SetAsynchronousState(false);
  mDragOrigin = mDragPoint = point;
  for (const CLayerID& id : mActiveLayers) {
    const CPageItemEntry* entry = Find(id);
    if (entry == nullptr || entry->GetPageItem() == nullptr) continue;
    const CPageItemWatcher* item = entry->GetPageItem();
    // One item that is deleted, anchored in text or locked stops the drag of the whole selection,
    // so that the selected layers do not come apart.
    if (!item->IsValid() || item->IsAnchored() || item->IsLocked()) {
      SysBeep(1);
      mDragBounds.clear();
      return false;
    }
    // The position before the drag. DragLayer computes each step from it and EndDragLayer uses it
    // to put a layer back when the host refuses the move.
    mDragBounds[id] = e->GetLayerBounds(id);
  }
  return !mDragBounds.empty();
}

bool CPageItemIEController::DragLayer(const CPoint& point) {
  CPageItemImageEngine* e = GetImageEngine();
  if (e == nullptr) return false;
  mDragPoint = point;
  // Measured from the start of the drag and not from the last point, so the rounding to whole
  // pixels does not add up over many steps. A layer at 10 dragged from 100 to 107.6 goes to 17.6,
  // cut to 17.
  const double dx = point.x - mDragOrigin.x;
  const double dy = point.y - mDragOrigin.y;
  for (const auto& [id, bounds] : mDragBounds) {
    e->MoveLayerTo(id, SInt32(std::trunc(bounds.left + dx)), SInt32(std::trunc(bounds.top + dy)));
    mPreviewDrawer->SetDirty();
  }
  return !mDragBounds.empty();
}

bool CPageItemIEController::EndDragLayer() {
  const double dx = mDragPoint.x - mDragOrigin.x;
  const double dy = mDragPoint.y - mDragOrigin.y;
  bool result = false;
  SInt16 failure = 0;
  // A click without movement skips the page entirely and only resets the drag state.
  if (dx != 0 || dy != 0) {
    CSavePort port;
    qzutil::SelectCurrentDocument();
    CQZSaveSelection selection;
    // The drag is measured in image pixels, while the items are moved in points. At 144 dpi a drag
    // of 30 pixels moves the item by 15 points.
    const double toPoints = 72.0 / GetDPI();
    const double px = dx * toPoints;
    const double py = dy * toPoints;
    for (const auto& [id, bounds] : mDragBounds) {
      CPageItemEntry* entry = Find(id);
      if (entry == nullptr || entry->GetPageItem() == nullptr) continue;
      CPageItemWatcher* item = entry->GetPageItem();
      if (item->IsValid()) {
        item->Select();
        const SInt16 answer = item->Move(px, py, true);
        if (answer != 0) {
          if (CPageItemImageEngine* e = GetImageEngine())
            e->MoveLayerTo(id, SInt32(std::trunc(bounds.left)), SInt32(std::trunc(bounds.top)));
          failure = answer;
          break;
        }
        item->Select();
      }
      // The item's new position is a change the watcher has to take in. It is processed at once
      // and without the delay, so that image and page agree before the next layer is moved.
      entry->SetPendingUpdate(CPageItemEntry::kCheckForChanges);
      DoPendingUpdates(false);
      result = true;
    }
  }
  mDragBounds.clear();
  mDragOrigin = CPoint();
  mDragPoint = CPoint();
  mPreviewDrawer->SetAsynchronousState(true);
  if (failure != 0) {
    // The host's alert for the code; the move itself has already signalled
    // the host's error, so there is nothing to add when the host shows none.
    ShowHostErrorAlert(failure);
    return true;
  }
  return result;
}

// ===========================================================================
// Adding and removing layers

double CPageItemIEController::AntiAliasScale(bool antiAlias, double dpi) {
  // Written as a negated comparison so that a NaN resolution is caught together with zero and
  // negative ones.
  if (!antiAlias || !(dpi > 0)) return 1.0;
  // The factor falls as the resolution rises, held between 1.25 and 2. It is 1 +
  // kAntiAliasDPIFactor / dpi, so the upper limit applies up to a resolution equal to the constant
  // and the lower one from four times the constant.
  return std::clamp((dpi + kAntiAliasDPIFactor) / dpi, 1.25, 2.0);
}

void CPageItemIEController::SkipLayerTasks() {
  // Each layer is budgeted with four tasks. A box that is passed over uses them up here, so the
  // bar still reaches its end.
  for (int i = 0; i < 4; ++i) NextProgressBarTask();
}

CLayerID CPageItemIEController::AddLayer(SInt32 box) {
  // Adds the layer for one box, or for a group as a whole, and makes the engine when the window
  // has none. It does not sort, stack or announce the new layer, which is left to callers such as
  // AddOneLayer. The id stays invalid when nothing was added.
  CLayerID id;
  if (ProgressBarCanceled()) return id;
  if (box == 0) {
    SkipLayerTasks();
    return id;
  }
  std::unique_ptr<CPageItemWatcher> watcher = std::make_unique<CPageItemWatcher>(box);
  if (!watcher->IsValid()) {
    SkipLayerTasks();
    return id;
  }
  // A Bezier box still being drawn is passed over without moving the bar.
  if (watcher->IsIncompleteBezier()) return id;
  const bool isGroup = watcher->IsGroup();
  if (isGroup) {
    // Find can answer with an entry whose own item is another box, so the ids are compared. Only a
    // group that is a layer itself ends the call.
    if (CPageItemEntry* existing = Find(box);
        existing != nullptr && existing->GetPageItem() != nullptr && existing->GetPageItem()->GetID() == box)
      return id;
    // Boxes of this group that are already layers would appear twice, so their layers are
    // collected here and removed before the group is added.
    std::vector<SInt32> removal;
    for (SInt32 member : watcher->GetAllBoxesFromGroup(true, true, true)) {
      const CPageItemEntry* entry = Find(member);
      if (entry == nullptr || entry->GetPageItem() == nullptr) continue;
      const SInt32 itemID = entry->GetPageItem()->GetID();
      if (itemID == box) continue;
      // Several members can belong to the same existing layer, which is to be removed once.
      if (std::find(removal.begin(), removal.end(), itemID) != removal.end()) continue;
      // The group inherits the stored data of the first layer it absorbs; the others' is not
      // carried over.
      if (removal.empty()) pageitemdata::CarryToGroup(itemID, box);
      removal.push_back(itemID);
    }
    // This can remove the last layer and the engine with it, which is why the engine is fetched
    // only after this point.
    RemoveMultipleLayers(removal);
  } else {
    if (watcher->IsTableBox() || watcher->IsUserBox() || Find(box) != nullptr) {
      SkipLayerTasks();
      return id;
    }
  }
  // What was done before a failure below stays, but an image is never kept
  // without a layer.
  auto removeEmptyImage = [this] {
    if (CPageItemImageEngine* e = GetImageEngine(); e != nullptr && e->GetLayerCount() == 0) RemoveImageEngine();
  };
  try {
    StopPreviewDrawer();
    CPageItemImageEngine* engine = GetImageEngine();
    bool made = false;
    if (engine != nullptr) {
      // An image holds the items of one spread. A spread of 0 means that the engine is not tied to
      // one yet.
      if (engine->GetSpread() != 0 && SInt16(engine->GetSpread()) != qzutil::getspread(box)) return id;
    } else {
      const Preferences& prefs = Prefs();
      const double dpi = mPreviewMode ? prefs.GetPreviewResolution() : prefs.GetOutputResolution();
      engine = new CPageItemImageEngine;
      try {
        // An empty image of one pixel in the preferences' mode and
        // resolution: the first layer then gives the engine its own (planar)
        // description, and the canvas grows round the layers as they come.
        // One point would be several pixels above 72 dpi, and the engine
        // would keep the interleaved description its first layer cannot
        // replace.
        engine->Initialise(EmptyImageInfo(prefs.GetPixelMode(), dpi), 0);
        engine->SetOpacityPrecalcedInAlphaBeforeBlending(true);
      } catch (...) {
        // Nothing else knows the engine yet, so it has to be deleted here. After SetImageEngine it
        // belongs to the map, and the handlers at the end remove it through RemoveImageEngine.
        delete engine;
        throw;
      }
      SetImageEngine(engine);
      made = true;
      engine->SetPreviewMode(mPreviewMode);
      engine->SetGreekImages(mGreekImages);
      // The preview gets no margin of its own; an image made for output keeps at least one pixel
      // around its layers.
      if (!mPreviewMode) {
        engine->SetCanvasMargin(CRect(1, 1, 1, 1));
        engine->SetMinCanvasMargin(1);
      }
      engine->SetAntiAliasScale(AntiAliasScale(prefs.GetAntiAlias(), dpi));
      engine->SetIncludeFrames(prefs.GetIncludeFrames());
    }
    if (mProgressBar != nullptr) mProgressBar->AttachImageEngine(engine);
    // The watcher's ownership passes to the engine with this call, so it must not be used
    // afterwards.
    id = engine->AddLayer(watcher.release(), nullptr);
    if (id.Valid()) {
      ApplyStoredSettings(box, id, isGroup);
      // The profile is set once, with the first layer. SetProfile may have fallen back to the
      // default, so the name really in use is written back to the preferences.
      if (made) {
        SetProfile(Prefs().GetProfileName());
        if (Preferences* prefs = MutablePrefs()) prefs->SetProfileName(engine->GetProfileName());
      }
    } else if (engine->GetLayerCount() == 0) {
      RemoveImageEngine();
    }
  } catch (const userCancelledException&) {
    // The caller's next ProgressBarCanceled undoes the work.
    removeEmptyImage();
  } catch (const std::exception& e) {
    util::ErrorAlert(e.what());
    removeEmptyImage();
  } catch (...) {
    util::ErrorAlert("Unknown exception caught in CPageItemIEController::AddLayer.");
    removeEmptyImage();
  }
  // The id can be valid even after an exception: if the engine had added the layer before a later
  // step failed, the layer stays and is reported to the caller.
  return id;
}

void CPageItemIEController::ApplyStoredSettings(SInt32 box, const CLayerID& id, bool isGroup) {
  // The engine must already hold the layer, because the readers below look up the box's entry and
  // leave their argument alone without one.
  CPageItemImageEngine* engine = GetImageEngine();
  // Name: a group's is always the default; otherwise 'Xnam' (the default
  // when it is empty), else the other module's name, else the default.
  std::string name;
  bool found = false;
  if (!isGroup) {
    const bool hadXnam = pageitemdata::Has(box, pageitemdata::kLayerName);
    name = pageitemdata::ReadLayerName(box, found);
    // A stored but empty name counts as not found, so the layer gets the default name.
    if (hadXnam && name.empty()) found = false;
  }
  // The new layer is already counted, hence the minus one: the third layer gets number 2.
  if (isGroup || !found) name = pageitemdata::DefaultLayerName(isGroup, engine->GetLayerCount() - 1);
  engine->SetLayerName(id, name, true);
  // Effects: stored at 72 dpi, rendered at the image's resolution.
  CEffectSettings settings;
  GetEffectFromPageItem(box, settings);
  // Scaled before SetEffectSettings, which scales back to 72 dpi when it stores the effects on the
  // item again.
  ScaleEffects(&settings);
  SyncEffectColors(&settings);
  SetEffectSettings(id, settings);
  // Layer settings; a layer added from a page item is visible.
  SLayerSettings layer;
  // All settings are read before the first setter runs. Each setter that changes something writes
  // the engine's complete state back to the box, which would replace the stored values not yet
  // applied.
  GetLayerSettingsFromPageItem(box, layer);
  SetLayerOpacity(id, layer.opacity);
  SetLayerBlendMode(id, layer.blendMode);
  SetLayerContentVisibleState(id, layer.contentVisible);
}

CLayerID CPageItemIEController::AddOneLayer(SInt32 box) {
  AddProgressBarTask(4);
  // A single layer is not rolled back here, so the bar offers no cancelling while it is added.
  DisableCancel();
  const CLayerID id = AddLayer(box);
  if (id.Valid()) {
    Sort();
    StackLayers();
    AdjustCanvas();
    std::vector<SInt32> boxes{box};
    BroadcastMessage(kLayersAdded, &boxes);
  }
  return id;
}

void CPageItemIEController::AddMultipleLayers(const std::vector<SInt32>& boxes) {
  AddProgressBarTask(SInt32(boxes.size()) * 4);
  std::vector<SInt32> added;
  // From the last box to the first. Boxes that could not be added are left out of the list, so
  // only real layers are announced or undone.
  for (size_t i = boxes.size(); i-- > 0;)
    if (AddLayer(boxes[i]).Valid()) added.push_back(boxes[i]);
  if (!added.empty()) {
    if (ProgressBarCanceled()) {
      // Cancelled: the layers added so far are taken out again, the last one first, and no
      // kLayersAdded message is sent.
      for (size_t i = added.size(); i-- > 0;) RemoveLayer(added[i]);
    } else {
      Sort();
      StackLayers();
      AdjustCanvas();
      BroadcastMessage(kLayersAdded, &added);
    }
  }
  // Runs in every case and without the delay, so changes that were waiting are in the image when
  // the method returns.
  DoPendingUpdates(false);
}

void CPageItemIEController::AddLayer(const IGenericPageItem& item) {
  if (!item.IsValid()) return;
  std::vector<SInt32> boxes = item.GetAllBoxesFromGroup(true, true, true);
  // The visible boxes anchored in a text box's text become layers with it.
  const size_t own = boxes.size();
  for (size_t i = 0; i < own; ++i) {
    const CPageItem box(boxes[i]);
    if (!box.IsText()) continue;
    if (const std::unique_ptr<ITextPageItem> text = box.GetITextPageItem()) text->GetVisibleAnchoredBoxes(&boxes);
  }
  if (boxes.size() > 1) {
    StartProgressBar(ModuleString(kAddLayersText), 1);
    AddMultipleLayers(boxes);
  } else {
    StartProgressBar(ModuleString(kAddLayerText), 1);
    // Uses the item's own id and not the list, which may be empty.
    AddOneLayer(item.GetID());
  }
  EndProgressBar();
}

void CPageItemIEController::AddLayer() {
  const CPageItem item;
  CTrackerRef tracker;
  EventDispatcher::GetTrackerRef(tracker);
  // With the Option key down a group becomes one layer; otherwise each of its boxes becomes a
  // layer of its own.
  if (tracker.IsMacOptionKeyDown()) AddGroupLayer(item);
  else AddLayer(item);
}

void CPageItemIEController::AddGroupLayer(const IGenericPageItem& item) {
  if (!item.IsValid()) return;
  // A multiple selection is not a real group and has no single box that could carry the layer's
  // settings, so it is refused with a beep.
  if (!item.IsGroup() || item.IsMultiSelect()) {
    SysBeep(1);
    return;
  }
  StartProgressBar(ModuleString(kAddGroupText), 1);
  AddOneLayer(item.GetID());
  EndProgressBar();
}

bool CPageItemIEController::CanAddLayer(const IGenericPageItem& item) const {
  if (!item.IsValid() || item.IsTableBox() || item.IsUserBox()) return false;
  if (!HasImage()) return true;
  // The same spread rule that AddLayer applies, for use before an attempt is made.
  return GetSpread() == 0 || GetSpread() == item.GetSpread();
}

void CPageItemIEController::RemoveLayer(SInt32 box) {
  CPageItemImageEngine* e = GetImageEngine();
  if (e == nullptr) return;
  StopPreviewDrawer();
  e->RemoveLayer(box);
  // An image without layers is not kept. The engine may be gone after this call, so callers ask
  // HasImage() before they go on, and they also send the message, as none is sent here.
  if (e->GetLayerCount() == 0) RemoveImageEngine();
}

void CPageItemIEController::RemoveOneLayer(SInt32 box) {
  RemoveLayer(box);
  if (HasImage()) {
    AdjustCanvas();
    std::vector<SInt32> boxes{box};
    BroadcastMessage(kLayersRemoved, &boxes);
  } else {
    BroadcastMessage(kImageRemoved, nullptr);
  }
}

void CPageItemIEController::RemoveMultipleLayers(const std::vector<SInt32>& boxes) {
  if (boxes.empty()) return;
  // Every layer is removed first, so the canvas is fitted and the message sent once for the whole
  // list.
  for (size_t i = boxes.size(); i-- > 0;) RemoveLayer(boxes[i]);
  if (HasImage()) {
    AdjustCanvas();
    // The message takes a pointer to changeable data, so it gets a copy and the caller's list
    // stays as it was.
    std::vector<SInt32> copy = boxes;
    BroadcastMessage(kLayersRemoved, &copy);
    DoPendingUpdates(false);
  } else {
    BroadcastMessage(kImageRemoved, nullptr);
  }
}
