// The page-item image controller: the one object through which the main
// object and the effects user interface work with the layered image built
// from page items.  It keeps one page-item image engine per document
// window (the front window's is the current image), the layers the user has
// chosen, the effect clipboard, the deadline of automatic updates, the
// progress bar and the state of a layer drag, keeps the layers in step with
// the layout and with the settings stored on the items, and tells its
// listeners of every change.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/EngineIdentifiers.h"
#include "foundation/CPoint.h"
#include "foundation/CRect.h"
#include "foundation/LBroadcaster.h"
#include "foundation/LListener.h"
#include "hostapi/QZTypes.h"
#include "module/controller/PageItemData.h"
#include "pixels/PixelMode.h"
#include "toolbox/MacTypes.h"

class CEffectSettings;
class CFileSpec;
class CPageItemEntry;
class CPageItemImageEngine;
class CPixelEngineDrawer;
class CProgressBarObj;
class CRegion;
class IGenericPageItem;
struct OpaqueGrafPtr;

class CPageItemIEController : public LBroadcaster, public LListener {
public:
  // Broadcast messages.
  enum : SInt32 {
    kLayersAdded = 101000,
    kLayersRemoved = 101001,
    kLayersChanged = 101002,
    kOpacityOrBlendChanged = 101004,
    kEffectsChanged = 101005,
    kVisibilityChanged = 101006,
    kContentVisibilityChanged = 101007,
    kImageChanged = 101008,
    kImageRemoved = 101009,
    kUpdateBegins = 101010,
    kUpdateGoesOn = 101011,
    kUpdateEnds = 101012,
    kEditingEffectsBegins = 101013,
    kEditingEffectsEnds = 101014,
    kLayerPreviewDrawn = 101015,
  };
  // The anti-alias scale: (dpi + this) / dpi, limited to 1.25 .. 2.0.
  static constexpr double kAntiAliasDPIFactor = 72.0;

  // New engines are built at the preview resolution when `previewMode`,
  // at the output resolution otherwise.
  explicit CPageItemIEController(bool previewMode);
  ~CPageItemIEController() override;
  CPageItemIEController(const CPageItemIEController&) = delete;
  CPageItemIEController& operator=(const CPageItemIEController&) = delete;

  // ---- the image of the front window ----
  CPageItemImageEngine* GetImageEngine() const;
  bool HasImage() const { return GetImageEngine() != nullptr; }
  virtual void SetImageEngine(CPageItemImageEngine* engine);
  virtual void RemoveImageEngine();
  virtual void RemoveImage();
  virtual void DocumentChanged();
  virtual CPixelEngineDrawer* GetPreviewDrawer() const { return mPreviewDrawer; }
  virtual void StopPreviewDrawer() const;
  void ListenToMessage(SInt32 message, void* data) override;
  virtual void RemoveListener(LListener* listener) { LBroadcaster::RemoveListener(listener); }

  // ---- queries (defaults without an image) ----
  virtual SInt32 GetWidth() const;
  virtual SInt32 GetHeight() const;
  virtual double GetDPI() const;
  virtual PixelMode GetPixelMode() const;
  virtual std::string GetProfileName() const;
  virtual SInt32 GetEntryCount() const;
  virtual CPageItemEntry* GetPageEntryByIndex(SInt32 index) const;
  virtual SInt16 GetSpread() const;
  virtual CLayerID GetLayerID(SInt32 index) const;
  virtual CLayerID GetCurrentLayer() const;
  virtual void SetCurrentLayer(const CLayerID& id);
  virtual std::string GetLayerName(const CLayerID& id) const;
  virtual void SetLayerName(const CLayerID& id, const std::string& name);
  virtual double GetOpacity(const CLayerID& id) const;
  virtual SInt32 GetBlendMode(const CLayerID& id) const;
  virtual bool GetVisibleState(const CLayerID& id) const;
  virtual bool GetContentVisibleState(const CLayerID& id) const;
  virtual CEffectSettings* GetEffects(const CLayerID& id) const;
  virtual CPageItemEntry* Find(const CLayerID& id) const;
  virtual CPageItemEntry* Find(SInt32 boxID) const;
  virtual CLayerID FindLayer(const CPoint& point) const;
  virtual CRect GetPageBounds() const;
  virtual CRect GetCanvasMargin() const;
  virtual bool SetCanvasMargin(const CRect& margin);
  virtual double GetMinCanvasMargin() const;
  virtual bool SetMinCanvasMargin(double margin);
  virtual void AdjustCanvas();
  bool GetGreekImages() const;
  void SetGreekImages(bool greek);
  virtual std::vector<CLayerID> GetActiveLayers() const { return mActiveLayers; }
  virtual void SetActiveLayers(const std::vector<CLayerID>& layers) { mActiveLayers = layers; }
  virtual void Sort();
  virtual void StackLayers();
  virtual void RebuildLayerPreviews();
  // Draws a layer's thumbnail into a rectangle of a port and tells the
  // listeners (kLayerPreviewDrawn, with the layer id's value).
  virtual void DrawLayerPreview(const CLayerID& id, OpaqueGrafPtr* port, const CRect& rect, const CRegion* clip);
  virtual void ColorChanged(SInt16 colour);

  // ---- layer attributes ----
  virtual bool SetOpacity(const CLayerID& id, double opacity);
  virtual bool SetOpacity(const std::vector<CLayerID>& ids, double opacity);
  virtual bool SetBlendMode(const CLayerID& id, SInt32 mode);
  virtual bool SetBlendMode(const std::vector<CLayerID>& ids, SInt32 mode);
  virtual bool SetVisibleState(const CLayerID& id, bool visible);
  virtual bool SetContentVisibleState(const CLayerID& id, bool visible);

  // ---- settings stored on page items ----
  virtual void SetLayerSettingToPageItem(SInt32 box) const;
  virtual void GetLayerSettingsFromPageItem(SInt32 box, SLayerSettings& settings) const;
  virtual void SetEffectToPageItem(SInt32 box) const;
  virtual void GetEffectFromPageItem(SInt32 box, CEffectSettings& settings) const;
  virtual void ScaleEffects(CEffectSettings* settings) const;
  virtual void ScaleEffects(CEffectSettings* settings, double factor) const;
  virtual void UnScaleEffects(CEffectSettings* settings) const;
  virtual void SyncEffectColors(CEffectSettings* settings) const;

  // ---- effects and the effect clipboard ----
  virtual bool SetEffectSettings(const CLayerID& id, const CEffectSettings& settings);
  virtual void SetEffects(const CLayerID& id, const CEffectSettings& settings, bool adjustCanvas);
  virtual void SetEffects(const std::map<CLayerID, CEffectSettings>& settings, bool adjustCanvas);
  virtual void SetEffects(const CEffectSettings& settings, bool adjustCanvas);
  virtual CEffectSettings GetEffects() const;
  virtual bool HasLayerEffect(const CLayerID& id) const;
  virtual bool CanPasteLayerEffect() const { return mEffectClipboard != nullptr; }
  virtual void CopyLayerEffect(const CLayerID& id);
  virtual void CutLayerEffect(const CLayerID& id);
  virtual void PasteLayerEffect(const CLayerID& id);
  virtual void PasteLayerEffect();
  virtual void ClearLayerEffect(const CLayerID& id);
  virtual void ClearLayerEffect();
  void BeginEditingEffects() { BroadcastMessage(kEditingEffectsBegins, nullptr); }
  void EndEditingEffects() { BroadcastMessage(kEditingEffectsEnds, nullptr); }
  const CEffectSettings* GetEffectClipboard() const { return mEffectClipboard; }

  // ---- pending updates and rebuilds ----
  virtual void ResetUpdateDelay();
  UInt32 GetUpdateTime() const { return mUpdateTime; }
  virtual void SetPendingUpdates(bool pending);
  virtual CPageItemEntry* AreUpdatesPending() const;
  virtual bool IsSystemMessagePending() const;
  virtual void DoPendingUpdates(bool respectDelay);
  virtual void ReplaceLayer(SInt32 box);
  virtual bool Rebuild();
  virtual bool Copy(const CPageItemIEController& source, bool visibleOnly, bool greekHiddenContent);
  virtual void SetProfile(const std::string& name);

  // ---- saving and placing ----
  // Writes the image to `spec` in the format of `type` (through a temporary
  // file beside it, moved into place when complete).  When `keep` is given
  // it is asked once the temporary file is complete: false removes it and
  // leaves `spec` as it was (the answer is then false).
  virtual bool Save(const CFileSpec& spec, UInt32 type, const std::function<bool()>& keep = {});
  virtual SInt16 Place(const CFileSpec& spec) const;
  // Where Place lays the image on its spread, worked out in the current
  // document: the picture box (its rectangle cut to the pasteboard, the
  // picture's offset by the cut), the item it goes just above, and what
  // the rectangle is made of.
  struct Placement {
    fixedrect bounds{};  // the picture box (points, 16.16, as the box record holds it)
    CPoint offset;       // the picture in the box (points; 0 or negative where cut)
    SInt32 reference = 0;  // the item the box goes just above; 0: none
    CRect items;         // GetPageBounds (points)
    CRect margin;        // the canvas margin as the picture's grid takes it (whole pixels)
  };
  // False without an image (nothing to place).  Place places by it, and a
  // host that places the image itself places it there too.
  bool GetPlacement(Placement& placement) const;
  // Shows the save dialog with the file types offered for the image (this
  // controller's, or `other`'s when this one has none), `name` as the
  // default name and the preferences' type preselected.  Answers whether
  // the user confirmed; then `spec` is the chosen file and `*type` (when
  // given) the chosen type code.
  virtual bool SelectSaveLocation(std::string& name, const CPageItemIEController* other, CFileSpec& spec,
                                  UInt32* type) const;
  virtual bool CanPlaceImage() const;
  virtual SInt16 VerifyPictures();
  // A picture of a visible layer that the host reports missing (30001),
  // modified (30002), of a type it does not read (30003) or in a state it
  // cannot tell (30006): the box, that status and the file's name as the
  // box's link gives it (empty when there is none).
  struct PictureProblem {
    SInt32 box;
    SInt16 status;
    std::string name;
  };
  // Every such picture, in entry order: the pictures VerifyPictures checks.
  std::vector<PictureProblem> FindPictureProblems();
  // Inside a catch clause: reports the exception being handled as Save
  // does (the host's alert for a CException's code, else its text; nothing
  // for a cancelled work; "Unknown Exception Thrown - <where>." for the rest).
  static void ReportFailure(const std::string& where);

  // ---- progress ----
  virtual void StartProgressBar(const std::string& text, SInt32 tasks);
  virtual void SetProgressBarText(const std::string& text);
  virtual void NextProgressBarTask();
  virtual void AddProgressBarTask(SInt32 tasks);
  virtual void EndProgressBar();
  virtual void DisableCancel();
  virtual bool ProgressBarCanceled() const;
  CProgressBarObj* GetProgressBar() const { return mProgressBar; }
  void BeginUpdate() { BroadcastMessage(kUpdateBegins, nullptr); }
  void Updating() { BroadcastMessage(kUpdateGoesOn, nullptr); }
  void EndUpdate() { BroadcastMessage(kUpdateEnds, nullptr); }

  // ---- dragging layers ----
  virtual bool StartDragLayer(const CPoint& point);
  virtual bool DragLayer(const CPoint& point);
  virtual bool EndDragLayer();

  // ---- adding and removing layers ----
  // The current box: with the Option key held as one layer of its group,
  // otherwise a layer for each of its boxes.
  virtual void AddLayer();
  virtual CLayerID AddLayer(SInt32 box);
  virtual CLayerID AddOneLayer(SInt32 box);
  virtual void AddMultipleLayers(const std::vector<SInt32>& boxes);
  virtual void AddLayer(const IGenericPageItem& item);
  virtual void AddGroupLayer(const IGenericPageItem& item);
  virtual bool CanAddLayer(const IGenericPageItem& item) const;
  virtual void RemoveLayer(SInt32 box);
  virtual void RemoveOneLayer(SInt32 box);
  virtual void RemoveMultipleLayers(const std::vector<SInt32>& boxes);

  // The anti-alias scale of an engine at `dpi`.
  static double AntiAliasScale(bool antiAlias, double dpi);

protected:
  virtual bool SetLayerOpacity(const CLayerID& id, double opacity);
  virtual bool SetLayerBlendMode(const CLayerID& id, SInt32 mode);
  virtual bool SetLayerVisibleState(const CLayerID& id, bool visible);
  virtual bool SetLayerContentVisibleState(const CLayerID& id, bool visible);

private:
  // Name, effects and settings a new layer takes from its page item.
  void ApplyStoredSettings(SInt32 box, const CLayerID& id, bool isGroup);
  // Advances the progress bar by one layer's tasks.
  void SkipLayerTasks();
  // GetPageBounds in the document that is current now.
  CRect PageBoundsInCurrentDocument() const;
  // Calls `problem` with the box and status of each picture of the visible
  // layers whose status is a problem, until it answers false; answers
  // whether it was stopped.
  bool CheckPictures(const std::function<bool(SInt32, SInt16)>& problem);

  std::map<CLayerID, CRect> mDragBounds;
  CProgressBarObj* mProgressBar = nullptr;
  std::vector<CLayerID> mActiveLayers;
  CPoint mDragPoint;
  CPoint mDragOrigin;
  CPixelEngineDrawer* mPreviewDrawer = nullptr;
  CEffectSettings* mEffectClipboard = nullptr;
  UInt32 mUpdateTime = 0;
  std::map<QZWindowRef, CPageItemImageEngine*> mImageEngines;
  bool mPreviewMode;
  mutable bool mGreekImages = false;
};
