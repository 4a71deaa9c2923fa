// The layered image whose layers are page items of the host layout.
//
// For every page item added, the engine builds a content image (the item's
// colours, picture, text colours, frame and gap as layers of their own) and
// a matte (the host's own rendering of the item in black on white, and/or a
// mask of the box's shape), adds the content as a layer whose transparency
// is the matte, and records the pairing of layer and item in a
// CPageItemEntry.  The entries are kept in the host's stacking order, the
// layers are stacked to match, and the canvas is sized around the items
// with margins wide enough for their outer effects.
//
// Listeners hear kPageItemStepMessage (null parameter) after every build
// step and kPageItemGroupMessage (a CPageItem* of the group) when the
// building of a group begins.
#pragma once

#include <cmath>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/CPrivateImageEngine.h"
#include "engine/EngineIdentifiers.h"
#include "foundation/CRect.h"
#include "foundation/CRegion.h"
#include "foundation/LBroadcaster.h"
#include "hostapi/QZTypes.h"
#include "module/pageitems/CZVGMatrix.h"
#include "module/pageitems/ContentColors.h"
#include "pixels/CPixelInfo.h"
#include "pixels/PixelMode.h"
#include "toolbox/MacTypes.h"

class CEffectSettings;
class CFileSpec;
class CImageFile;
class CPageItemWatcher;
class CPagoraPicturePixelEngine;
class CPixelEngine;
class IGenericPageItem;
class IPicturePageItem;
class ZVGShape;
struct Picture;

// One page-item layer of a CPageItemImageEngine.
class CPageItemEntry {
public:
  // What is to be done to the layer at the next update.
  enum TUpdateType : SInt32 {
    kNoUpdate = 0,
    kCheckForChanges = 1,
    kRebuild = 2,
  };

  // Takes ownership of the watcher.
  CPageItemEntry(const CLayerID& layer, CPageItemWatcher* item);
  // Copies the layer id, the pending update, the real-data flag and where
  // the item's pixels begin in the layer, makes a deep copy of the effects
  // and a new watcher for the same box; members and layer bounds start
  // empty.
  CPageItemEntry(const CPageItemEntry& other);
  CPageItemEntry& operator=(const CPageItemEntry&) = delete;
  // Deletes the member watchers, the effects and the page-item watcher.
  virtual ~CPageItemEntry();

  const CLayerID& GetLayerID() const { return mLayerID; }
  CPageItemWatcher* GetPageItem() const { return mPageItem; }
  // A copy of the member list (the entry keeps owning the watchers).
  std::vector<CPageItemWatcher*> GetPageItems() const { return mPageItems; }
  // Appends a member watcher; the entry owns it.
  void AddPageItem(CPageItemWatcher* item);
  // Deletes and removes the first member of the box id; true when found.
  bool RemovePageItem(SInt32 boxID);

  // Deletes the previous effects and stores (owns) the new ones.
  void SetEffects(CEffectSettings* effects);
  CEffectSettings* GetEffects() const { return mEffects; }

  TUpdateType IsUpdatePending() const { return mPendingUpdate; }
  void SetPendingUpdate(TUpdateType update) { mPendingUpdate = update; }
  bool HasRealData() const { return mHasRealData; }
  void SetHasRealData(bool real) { mHasRealData = real; }
  const CRect& GetLayerBounds() const { return mLayerBounds; }
  void SetLayerBounds(const CRect& bounds) { mLayerBounds = bounds; }
  // Where the item's pixels lie in its layer, in the layer's own pixels:
  // the whole layer (an empty rectangle here) for a layer made or rebuilt
  // from the item; the item's place in the canvas while the layer, as the
  // bottom layer, is the canvas.
  const CRect& GetContentRect() const { return mContentRect; }
  void SetContentRect(const CRect& content) { mContentRect = content; }
  SInt32 GetContentLeft() const;
  SInt32 GetContentTop() const;

  // The item that stands for the entry in the page's stacking order: its
  // page item, or for a group with members the member that the page draws
  // on top (a group is one layer, placed where its topmost member lies).
  const IGenericPageItem* Representative() const;
  // True when this entry's representative item lies below the other's: it
  // comes before it in the host's chain of next boxes, or, for boxes off
  // that chain, among all the items of the spread.
  bool operator<(const CPageItemEntry& other) const;

private:
  friend class CPageItemImageEngine;

  CLayerID mLayerID;
  CEffectSettings* mEffects = nullptr;
  CPageItemWatcher* mPageItem = nullptr;
  CRect mLayerBounds;
  CRect mContentRect;
  std::vector<CPageItemWatcher*> mPageItems;
  TUpdateType mPendingUpdate = kNoUpdate;
  bool mHasRealData = true;
};

class CPageItemImageEngine : public CImageEngine, public LBroadcaster {
public:
  // Broadcast after every build step (null parameter).
  static constexpr SInt32 kPageItemStepMessage = 201000;
  // Broadcast when the building of a group begins (a CPageItem* parameter).
  static constexpr SInt32 kPageItemGroupMessage = 201001;

  // Tile cache on, chequerboard off with both colours white.
  CPageItemImageEngine();
  // Deletes every entry, then the members of both bases.
  ~CPageItemImageEngine() override;

  // ---- Settings ----
  const CRect& GetCanvasMargin() const { return mCanvasMargin; }
  void SetCanvasMargin(const CRect& margin) { mCanvasMargin = margin; }
  const std::string& GetProfileName() const { return mProfileName; }
  void SetProfileName(const std::string& name) { mProfileName = name; }
  SInt32 GetSpread() const { return mSpread; }
  // Stores the value truncated toward zero.
  void SetMinCanvasMargin(double margin);
  SInt32 GetMinCanvasMargin() const { return mMinCanvasMargin; }
  void SetAntiAliasScale(double scale) { mAntiAliasScale = scale; }
  double GetAntiAliasScale() const { return mAntiAliasScale; }
  void SetPreviewMode(bool preview) { mPreviewMode = preview; }
  bool GetPreviewMode() const { return mPreviewMode; }
  void SetGreekImages(bool greek) { mGreekImages = greek; }
  bool GetGreekImages() const { return mGreekImages; }
  void SetIncludeFrames(bool include) { mIncludeFrames = include; }
  bool GetIncludeFrames() const { return mIncludeFrames; }
  bool IsGroupBuilding() const { return mGroupBuilding; }
  // Pixels per point: the resolution divided by 72.
  double GetScale() const;
  // Progress messages one successful AddLayer(CPageItemWatcher*, ...) sends.
  SInt32 GetAddLayerTaskCount() const { return 4; }

  // ---- Entries and layer stack ----
  // Builds and adds the layer of one page item; takes ownership of the
  // watcher.  The progress rate is not used.  Answers the new layer, or an
  // invalid id when no layer was made (no exception leaves the call).
  CLayerID AddLayer(CPageItemWatcher* item, imageengine::ProgressRate* rate);
  // Rebuilds the content and matte of the layer that holds the box.
  bool ReplaceLayer(SInt32 boxID);
  // Removes the layer and entry that hold the box; nothing when none.
  void RemoveLayer(SInt32 boxID);

  // The layer additions and removal of the image engine, unchanged.
  void AddLayer(CLayer* layer, SInt32 position);
  CLayerID AddLayer(CPixelEngine* source, CMatrix& matrix, SInt32 blendMode, imageengine::ProgressRate* rate);
  CLayerID AddLayer(CPixelEngine* source, CMatrix& matrix, SInt32 blendMode, bool layerSource,
                    imageengine::ProgressRate* rate);
  void RemoveLayer(const CLayerID& id);

  CPageItemEntry* Find(const CLayerID& id) const;
  // The entry that holds a box: its own item, a member, or (for a group) a
  // member inside that group at any depth.  Null for 0 or none.
  CPageItemEntry* Find(SInt32 boxID) const;
  SInt32 GetEntryCount() const;
  CPageItemEntry* GetPageEntryByIndex(SInt32 index) const;
  // Records a layer (takes ownership of the watcher on success); null when
  // the id is invalid or the box id is 0 (the watcher then stays the
  // caller's).
  CPageItemEntry* AddPageEntry(const CLayerID& id, CPageItemWatcher* item);
  void Sort();
  static bool SortCallBack(const CPageItemEntry* a, const CPageItemEntry* b);
  // Moves the layers into the entries' order: the first entry at the
  // bottom, the last on top.
  void StackLayers();
  // A nested engine of one member's content image (the caller owns it).
  CPageItemImageEngine* MakePageItemImageEngine(CPageItemWatcher* item, CPixelEngine* content);

  // ---- Canvas ----
  // The item's clipping bounding box (points, spread coordinates) with its
  // edges moved out to the pixel grid of the spread at `scale` pixels a
  // point (the engine's by default): every item is drawn from a pixel
  // corner of that one grid, so that items lie in the canvas to the pixel,
  // and the composite's pixels are those of the page drawn at its
  // resolution.
  CRect GetItemPixelBox(const IGenericPageItem& item, double scale = 0) const;
  void CreatePixelInfo(const CRect& rect, SPixelInfo& info, PixelMode mode, double resolution) const;
  void CreatePixelInfo(const IGenericPageItem& item, SPixelInfo& info, PixelMode mode, double resolution) const;
  void OptimizeRectForAntiAliasScale(CRect& rect) const;
  CZVGMatrix GetImageTransform(const IGenericPageItem& item) const;
  CRect AdjustCanvas(double scale, bool dryRun);
  CRect AdjustCanvas(bool dryRun);
  void OptimizeCanvas();
  // The bottom layer follows the canvas: it is made the canvas's rectangle,
  // its pixels staying where they lie; a layer that was the canvas before
  // and is the bottom one no more is cut back to its item's pixels.
  void FitLayersToCanvas(SInt32 width, SInt32 height);

  // ---- Mattes ----
  // The item's matte.  Within a picture-reading scope it is made once per
  // item (and group building state) and each call answers a view of it:
  // the frame's share and the layer take the same matte.
  CPixelEngine* CreateImageMatte(const IGenericPageItem& item);
  CPixelEngine* MakeMatte(const IGenericPageItem& item, bool withBackground) const;
  CPixelEngine* GetBackGroundMatte(const IGenericPageItem& item, bool antiAliased, bool pictureShape,
                                   bool emptyClipFill, const CPoint* origin) const;
  CPixelEngine* GetZVGPreviewMatte(const IGenericPageItem& item) const;
  CRegion GetContentRegion(const IGenericPageItem& item, double scale, bool antiAliased, const CPoint* origin) const;
  // The region of the box's shape inset by `inset` points, in pixels at
  // `scale` from the corner of the item's pixel box (or from `origin`).
  CRegion GetInsetRegion(const IGenericPageItem& item, double scale, double inset, const CPoint* origin) const;
  double GetFrameInsetForMatte(const IGenericPageItem& item, bool antiAliased) const;
  CRect GetEffectsMargin(const CEffectSettings* settings) const;
  bool GetItemColor(const IGenericPageItem& item, SInt16& color, SInt32& shade) const;
  bool GetFrameColor(const IGenericPageItem& item, SInt16& color, SInt32& shade) const;
  bool GetBackGroundFrameColor(const IGenericPageItem& item, SInt16& color, SInt32& shade) const;
  bool PreserveSpaceForFrame(const IGenericPageItem& item) const;
  bool CanFloodFrameColor(const IGenericPageItem& item) const;

  // ---- Content image ----
  // The content image of an item (a nested CPageItemImageEngine for a
  // group); null when none.  realData is set true on entry and cleared when
  // a picture in it is not the picture's own full-resolution data.
  CImageEngine* CreateImage(const IGenericPageItem& item, bool& realData);

  // ---- Picture sources ----
  // The picture of a picture box in the engine's mode.  A picture read
  // from its file or by the host's picture reader, a greeked one and the
  // host's screen picture come in their own pixels, which the picture's
  // matrix places on the item's canvas.  An EPS picture that the raster
  // reader does not read comes as the host draws it over the picture's
  // extent on the item's content canvas at the engine's resolution,
  // already placed: `onCanvas` receives that rectangle in canvas pixels
  // (and is left alone for other pictures).  Without `onCanvas` such a
  // picture is not answered (null).
  CImageEngine* GetImage(const IGenericPageItem& item, bool& realData, CRect* onCanvas = nullptr);
  static CImageFile* GetImageFileObject(const CFileSpec& file);
  CImageEngine* MakeImageEngine(CPixelEngine* source);
  void AddProfile(CImageEngine* target);
  bool IsPictureLineArt(const IGenericPageItem& item) const;
  // Whether a picture box shows its picture as ink alone: a box without a
  // background whose picture is line art, or grey (unless pictures are
  // greeked).  Its content is then a flat layer of the picture's colour and
  // its matte carries the picture's ink, the darkness of its pixels, so that
  // what lies beneath shows through where the picture is light.
  bool ShowsPictureAsInk(const IGenericPageItem& item) const;
  ZVGShape* GetPictureShape(SInt32 boxID, bool frameOnly) const;
  // The shape of a picture from its clipping region: the region, or the
  // frame rectangle when there is none or it takes more than 100,000
  // bytes.
  static void SetPictureShape(ZVGShape& shape, RgnHandle region, const fixedrect& frame);
  static RgnHandle GetPictureRgn(Picture** picture);
  // While one lives, the host's screen picture of a box is taken and read
  // once however often the line-art test and the picture's shape ask for
  // it: the build of one item asks many times (every matte, every mask),
  // and each taking makes the host read the picture's file.  The readings
  // go with the outermost scope, so that the next build sees the picture
  // as it is then.
  class CPictureReadingScope {
  public:
    explicit CPictureReadingScope(const CPageItemImageEngine& engine);
    ~CPictureReadingScope();
    CPictureReadingScope(const CPictureReadingScope&) = delete;
    CPictureReadingScope& operator=(const CPictureReadingScope&) = delete;

  private:
    const CPageItemImageEngine& mEngine;
  };
  static Picture** GetBlendImage(SInt32 resourceFile, SInt32 resourceID);
  static void ReleaseBlendImage(Picture** picture);

  // The scale factors (pixels of the blend picture to points) and rotation
  // of a background blend of `angle` degrees over a box Q, for a blend
  // picture of bounds P.
  static void BlendScaleFactors(double angle, const CRect& q, const CRect& p, double& sx, double& sy,
                                double& rotation);

  // ---- Colours used by page items ----
  void GetContentColorsUsedByItem(const IGenericPageItem& item, TContentColors& colors) const;
  bool GetNextContentColor(TContentColors& colors, SInt16& color, SInt32& shade) const;
  // Marks for rebuilding every layer whose items use the host colour.
  void ColorChanged(SInt16 color);

private:
  // The item's matte, made anew (CreateImageMatte's work).
  CPixelEngine* MakeItemMatte(const IGenericPageItem& item);
  // The tile limit of every engine made here: max(272, round(dpi/72*272)).
  SInt32 TileLimit() const;
  // Removes every layer whose id is not among `before`.
  void RemoveLayersSince(const std::vector<CLayerID>& before);
  // The matte of a picture box that shows its picture as ink with the
  // picture's own pixels added; takes the preview matte over.  With
  // `transparency`, the matte of a picture box without a background: over
  // the picture's extent the picture's opacity as placed (its transparency,
  // and its edges where it is turned or enlarged) stands for the box's
  // shape, so that what the picture leaves clear is clear in the layer.  A
  // picture the host draws for the content takes the host's coverage of it
  // (PictureCoverage.h); one known by its screen picture alone keeps the
  // matte as it was.
  CPixelEngine* AddLineArtPixels(const IGenericPageItem& item, CPixelEngine* matte, bool transparency = false);
  // The host's drawing of the whole box, every colour of it black at full
  // strength (its background, frame, gap and text), pictures left out:
  // what the box covers of each pixel.
  CPixelEngine* GetItemCoverage(const IGenericPageItem& item) const;
  // The picture read from the host's picture reader as an image: the
  // picture's transparency (alpha samples its file marks so) is the layer's
  // own, and the engine's background is then transparent.
  CImageEngine* PictureReaderImage(CPagoraPicturePixelEngine& reader);
  // The pixels an inch of a picture's own points the host's picture reader
  // is asked for at least: twice those the engine draws it with (its
  // resolution times the most the picture's matrix enlarges it), so that
  // the engine's resampling makes the last reduction; 0 (the picture's own
  // pixels) for line art and for a picture with a second scale pair.
  double PictureResolutionWanted(const IGenericPageItem& item, const IPicturePageItem& picture) const;
  // A grey image whose ink is the opacity of `source` (taken over): black
  // where the picture is opaque, white where it is clear.
  CImageEngine* TransparencyAsInk(CImageEngine* source);
  void SetGroupBuilding(bool on) { mGroupBuilding = on; }
  // Steps of the content image (PageItemContent.cpp).
  struct ContentBuild;
  CImageEngine* CreateGroupImage(const IGenericPageItem& item, bool& realData);
  void AddBackgroundBlend(const IGenericPageItem& item, const SPixelInfo& info, std::unique_ptr<CImageEngine>& image);
  void AddPictureLayer(const IGenericPageItem& item, const SPixelInfo& info, CImageEngine* image, bool& realData);
  void AddFrameLayers(const IGenericPageItem& item, ContentBuild& build);
  // Steps of the picture sources (PictureSources.cpp).
  CImageEngine* ReadEPSPicture(const IGenericPageItem& item, const IPicturePageItem& picture, bool& realData);
  // The host's drawing of the picture over its extent on the item's
  // content canvas, at the engine's resolution, without the box's
  // background: its colours as the picture paints them, and (in a box with
  // a background) the host's coverage of it as their opacity; `onCanvas`
  // receives the extent in canvas pixels.  Null when the picture shows
  // nowhere on the canvas.
  CImageEngine* HostDrawnPicture(const IGenericPageItem& item, const IPicturePageItem& picture, CRect& onCanvas);
  // The image `source` (taken over) in another mode.  Its transparency
  // is kept with `keepTransparency`; else the picture is taken over white.
  CImageEngine* ConvertedImage(CImageEngine* source, PixelMode mode, SInt16 fillColour, bool keepTransparency = false);
  // The picture `source` (taken over) with each row made `stretch` rows
  // high, each kept whole: pixels higher or lower than they are wide made
  // square at the picture's horizontal resolution.
  CImageEngine* StretchedRows(CImageEngine* source, double stretch);
  // How many rows at the reader's resolution one of `reader`'s rows makes
  // in the picture's frame as the host measures it (the frame's height over
  // the reader's, against the same for the widths): 1 for pixels as high as
  // they are wide, other for a picture whose pixels are not (a fax's 204 x
  // 98 dpi), which the reader describes at one resolution.
  static double RowStretch(const IPicturePageItem& picture, const CPixelEngine& reader);
  // Whether that stretch is none.
  static bool RowsAreSquare(double stretch) { return std::abs(stretch - 1.0) <= 0.002; }
  CImageEngine* ColouriseImage(const IGenericPageItem& item, const IPicturePageItem& picture, CImageEngine* source);
  // What one reading of the host's screen picture of a box tells: whether
  // the host has one, whether its pixels are a bitmap (its mode), its
  // clipping region (none when it has none or cannot be read) and, for an
  // EPS picture, whether its raster is one bit deep.
  struct ScreenPictureReading {
    bool picture = false;
    bool bitmap = false;
    std::unique_ptr<CRegion> clip;
    bool epsAsked = false;
    bool epsLineArt = false;
  };
  // The reading of the box's screen picture: kept while a reading scope
  // lives, else made for the caller alone (`fresh`).
  const ScreenPictureReading& ReadScreenPicture(SInt32 boxID, ScreenPictureReading& fresh) const;

  CRect mCanvasMargin;
  std::string mProfileName;
  std::vector<CPageItemEntry*> mEntries;
  SInt32 mSpread = 0;
  SInt32 mMinCanvasMargin = 0;
  double mAntiAliasScale = 1.0;
  bool mPreviewMode = true;
  bool mGreekImages = false;
  bool mIncludeFrames = true;
  bool mGroupBuilding = false;
  // The screen pictures read in the reading scopes that live, by box.
  mutable std::map<SInt32, ScreenPictureReading> mScreenPictures;
  mutable SInt32 mReadingScopes = 0;
  // The items' mattes made in the reading scopes that live, by box and
  // whether a group was being built.
  mutable std::map<std::pair<SInt32, bool>, std::shared_ptr<const CPixelEngine>> mItemMattes;
};
