// CPixelEngine: the abstract tiled pixel source of the system.  Every image,
// layer stack, image file, matte and effect result is read through it: a
// consumer asks how many tiles the image has (GetTileCount), asks for the
// bounds or the whole of tile n, and the engine fills a CTile.  A concrete
// engine supplies two operations only: GetTile(CTile*), which fills a tile
// whose bounds and format are already set, and SetTileContent(CTile&), which
// stores one.  Everything else has a default here: the tiling under the
// memory the system has left, transfer curves and sample polarity, the
// channel records (primary, alpha and spot channels) with their order and
// the visible-channel mask, the engine's stream, its services (tile cache,
// chequerboard, processor environment, spot gamma), the composition of
// tiles for display and the overlay of extra channels.
//
// Engines that override GetTile(CTile*) hide the other GetTile overloads;
// such a class says `using CPixelEngine::GetTile;` to keep them visible.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CMatrix.h"
#include "foundation/COwnedObject.h"
#include "foundation/CRect.h"
#include "foundation/protectedValue.h"
#include "pixels/AlphaOverlay.h"
#include "pixels/CPaletteInfo.h"
#include "pixels/CPixelEngineAdorner.h"
#include "pixels/CPixelInfo.h"
#include "pixels/EngineServices.h"
#include "pixels/LongRect.h"
#include "pixels/SChannelInfo.h"
#include "toolbox/MacTypes.h"

class CColorInfo;
struct TileCacheObject;
class CPath;
class CPoint;
class CRegion;
class CTile;
class CUniString;
class ColorDither;
class ColorTransform;
class DisplayInfo;
class DuotoneInfo;
class IPlatformBitMap;
class LStream;
struct OpaqueGrafPtr;

// Requested bits per pixel of a picture of an engine: 4, 8, 16 or 32.
enum TPreferredDepth : SInt32 {
  kPreferredDepth4 = 4,
  kPreferredDepth8 = 8,
  kPreferredDepth16 = 16,
  kPreferredDepth32 = 32
};

// Progress callback of long engine operations: answers true to stop.
typedef bool (*PixelEngineProgressProc)(SInt32 current, SInt32 total);

class CPixelEngine;
class PICTParamBlock;

// The drawing and picture output of engines belongs to the screen drawing;
// it installs its implementations of the two drawing operations here.
struct PixelEngineDrawingHooks {
  char** (*getPicture)(CPixelEngine& engine, SInt16 transferMode, char** picture,
                       TPreferredDepth depth, CRegion* maskRegion);
  void (*draw)(CPixelEngine& engine, OpaqueGrafPtr* port, const CRect& destination,
               const CRegion* clip);
  // One ready tile of the engine into a port's rectangle.
  void (*drawTile)(const CPixelEngine& engine, OpaqueGrafPtr* port, const CTile* tile,
                   const CRect& destination, SInt16 transferMode, bool singleAsGrey, UInt32 options);
};

// The screen drawing's picture writer for pictures built a tile at a time
// in a buffer (the picture pixel engine), installed beside the drawing
// hooks.  pictureBytes answers the worst-case bytes of a picture of the
// whole engine at `depth` bits.  writePICTHeader writes the header at the
// block's write position and answers the new position, or null when the
// buffer is too short (nothing counts as written then).  writePICTTile
// appends the rows of the block's full-width tile, advances the write
// position and answers 0; when the buffer has less room than the tile may
// take it writes nothing (the tile is not touched) and answers the bytes
// of room it needs.
struct PixelEnginePictureHooks {
  SInt32 (*pictureBytes)(const CPixelEngine& engine, SInt32 depth);
  unsigned char* (*writePICTHeader)(const CPixelEngine& engine, PICTParamBlock& block);
  SInt32 (*writePICTTile)(const CPixelEngine& engine, PICTParamBlock& block);
};

class CPixelEngine : public CPixelInfo,
                     public CPaletteInfo,
                     public COwnedObject,
                     public CAdornerListManager {
public:
  // Tags of the engine stream.
  static constexpr UInt32 kStreamTagPE01 = 'PE01';
  static constexpr UInt32 kStreamTagPE02 = 'PE02';
  static constexpr UInt32 kChannelListTag = 'CV01';
  static constexpr UInt32 kProfileTag = 'CPRF';
  static constexpr UInt32 kDuotoneTag = 'DU01';
  static constexpr UInt32 kChequerboardTag = 'CHQR';

  // An empty engine: the 1 x 1 grey description with no primary channel, a
  // new palette, identity matrix, memory allowance MaxMem / 8, tile limits
  // the image width and height, dither kind 2, replace white on, the four
  // services aggregated.
  CPixelEngine();
  // The description and allowance through Initialize.
  CPixelEngine(const SPixelInfo& s, SInt32 memoryAllowance);
  // Description, allowance, matrix, palette, replace-white flag, an
  // equivalent colour transform and copies of the channel records (in the
  // source's order, under new ids).  Curves, duotone information, limits,
  // progress procedure and flags are not copied.
  CPixelEngine(const CPixelEngine& source);
  // Engines are not copied by assignment.
  CPixelEngine& operator=(const CPixelEngine&) = delete;
  ~CPixelEngine() override;

  // ---- Virtual operations, in slot order ----

  // The 'PE02' stream (reads 'PE01' too).
  void read(LStream& in) override;
  void write(LStream& out) const override;

  // Tile-size limits (a value below 1 is refused with CLoggingException).
  virtual void SetMinimumTileWidth(SInt32 width) const;
  virtual void SetMinimumTileHeight(SInt32 height) const;
  virtual void SetMaximumTileWidth(SInt32 width) const;
  virtual void SetMaximumTileHeight(SInt32 height) const;

  // Re-describes the engine; channel records stay, settings are reset and
  // the services made anew.
  virtual void Initialize(const SPixelInfo& s, SInt32 memoryAllowance);

  // Drawing through the screen drawing's hooks: no picture (null) and no
  // drawing while none are installed.
  virtual char** GetPicture(SInt16 transferMode, char** picture, TPreferredDepth depth,
                            CRegion* maskRegion);
  virtual void Draw(OpaqueGrafPtr* port, const CRect& destination, const CRegion* clip);
  // Draws one tile described like the engine's output (a preview, say) into
  // the destination rectangle of a port.
  void DrawTile(OpaqueGrafPtr* port, const CTile* tile, const CRect& destination, SInt16 transferMode,
                bool singleAsGrey, UInt32 options) const;

  // Channel records.
  virtual ChannelID GetChannelID(SInt32 index) const;
  virtual SInt32 GetChannelInfoCount() const { return SInt32(mChannelInfo.size()); }
  virtual bool GetChannelSpot(const ChannelID& id) const;
  virtual void GetChannelName(const ChannelID& id, std::string& name) const;
  virtual void GetChannelUnicodeName(const ChannelID& id, CUniString& name) const;
  virtual void SetChannelUnicodeName(const ChannelID& id, const CUniString& name);
  virtual const CColorInfo& GetChannelColor(const ChannelID& id) const;
  virtual void GetDisplayInfoFromChannelIndex(SInt32 index, DisplayInfo& info,
                                              std::string& name) const;

  // The spot gamma table of the spot-gamma service (256 entries), or null.
  virtual const UInt16* GetSpotGamma() const;

  // Colour transform: held with one reference.
  virtual ColorTransform* GetCMM() const { return mCMM; }
  // Null drops the current transform (true).  A transform whose input colour
  // space is not the engine's mode is refused (false, nothing changes);
  // otherwise the engine adopts the caller's reference (true).
  virtual bool SetCMM(ColorTransform* transform);

  // Clipping paths: none in the base engine.
  virtual CPath* GetClippingPath(SInt32 index) const;
  virtual SInt32 GetClippingPathCount() const { return 0; }
  virtual void GetNameOfCurrentClippingPath(std::string& name) const;
  virtual void SetClippingPathName(SInt32 index, std::string& name);
  // The name of a clipping path: 0 with the name, an error code otherwise.
  virtual SInt32 GetClippingPathName(SInt32 index, std::string& name) const;

  // Null removes the curve; otherwise the 256 bytes are held as they are
  // (asIs) or complemented.
  virtual void SetTransferCurves(const unsigned char (*curve)[256], bool asIs);
  virtual void Click(CPoint& where);
  // Assigns to the engine's duotone information when it has one.
  virtual void SetDuotoneInfo(const DuotoneInfo& info);
  virtual void SetTileCaching(bool on);

  // Tiling.
  virtual SInt32 GetTileCount() const;
  virtual SInt32 GetTileCount(SInt32 mask) const;
  // Fills a tile whose bounds and format are set.
  virtual void GetTile(CTile* tile) const = 0;
  // A new display tile for a tile of this engine; null for multitone and
  // unsupported modes.
  virtual std::unique_ptr<CTile> CompositeTile(CTile* tile, SInt32 mask, bool cmyk) const;
  // No tile in the base engine.
  virtual std::unique_ptr<CTile> GetTile(const SPixelInfo& info) const;
  // Stores a tile.
  virtual void SetTileContent(CTile& tile) = 0;
  virtual CRect GetTileBounds(SInt32 n) const;
  virtual SInt32 GetTileCount(const CPixelInfo& info) const;

  virtual void ClearTileCache();
  // Hands a drawn tile's bitmap to the tile cache while caching is on.
  virtual void ReplenishCache(const LongRect& r, IPlatformBitMap* bitmap) const;
  virtual CPath* ReleaseClippingPath(SInt32 index) const;
  virtual bool SetAlphaChannelCurve(const ChannelID& id, const unsigned char (*curve)[256]);
  // Removes every spot record.
  virtual void ClearAlphaChannels();
  // Calls the progress procedure; false without one, true asks to stop.
  virtual bool CallProgress(SInt32 current, SInt32 total);
  // The record at a position of the channel order.  An index outside the
  // order or an id without a record throws CLoggingException
  // "GetIndexedChanInfo".
  virtual SChannelInfo* GetIndexedChanInfo(SInt32 index) const;

  // ---- Tiling (non-virtual) ----

  // Recomputes the scaled bounds (the unit square through the matrix) and
  // answers them.
  CRect CalcBounds() const;
  void SetMatrix(const CMatrix& matrix);
  void GetMatrix(CMatrix& matrix) const { matrix = mMatrix; }
  const CMatrix& GetMatrix() const { return mMatrix; }
  const CRect& GetScaledBounds() const { return mScaledBounds; }
  static SInt32 CountVisibleChannels(SInt32 mask);
  // Pixel format of tile n of the current tiling.
  void GetTileFormat(SInt32 n, CPixelInfo& out) const;
  // Restricts a format to the channels of a mask.
  void BuildTileFormat(CPixelInfo& info, SInt32 mask) const;
  // Tile n filled for the channels of mask (the caller owns it); the
  // engine's transfer curve is applied.
  std::unique_ptr<CTile> GetTile(SInt32 n, SInt32 mask) const;
  std::unique_ptr<CTile> GetTile(SInt32 n) const;
  // Tile n converted to RGB (the only mode served).
  std::unique_ptr<CTile> GetTile(SInt32 n, PixelMode mode) const;
  static std::unique_ptr<CTile> GetTile(const CPixelEngine* engine, SInt32 n);
  // engine->GetTile(tile), then the engine's transfer curve.
  static void GetTile(const CPixelEngine* engine, CTile* tile);
  // Matches the tile's polarity to the engine's, then SetTileContent.
  void SetTile(CTile& tile);
  static void SetTile(CPixelEngine* engine, CTile& tile);
  static SInt32 GetTileCount(const CPixelEngine* engine) { return engine->GetTileCount(); }
  // Each of n bytes becomes 255 minus itself; nothing for n <= 0.
  static void invertBuffer(void* bytes, SInt32 n);
  // Each of n bytes b becomes curve[b], or 255 - curve[b] when whiteIsZero.
  static void ApplyTransferCurves(const unsigned char* curve, unsigned char* buffer, SInt32 n,
                                  bool whiteIsZero);
  bool GetTransferCurves(unsigned char (&curve)[256]) const;
  const unsigned char* GetTransferCurves() const { return mTransferCurve; }
  void SetExportTileWidth(SInt32 width) const;
  void SetExportTileHeight(SInt32 height) const;
  void ScaleResolution(double factor);

  SInt32 GetMinimumTileWidth() const { return mOutMinTileWidth; }
  SInt32 GetMaximumTileWidth() const { return mOutMaxTileWidth; }
  SInt32 GetMinimumTileHeight() const { return mOutMinTileHeight; }
  SInt32 GetMaximumTileHeight() const { return mOutMaxTileHeight; }
  SInt32 GetExportTileWidth() const { return mExportTileWidth; }
  SInt32 GetExportTileHeight() const { return mExportTileHeight; }
  SInt32 GetExportTileCount() const { return mExportTileCount; }
  // The given engine's export values.
  SInt32 GetExportTileCount(const CPixelEngine* engine) const { return engine->mExportTileCount; }
  SInt32 GetExportTileWidth(const CPixelEngine* engine) const { return engine->mExportTileWidth; }
  SInt32 GetExportTileHeight(const CPixelEngine* engine) const { return engine->mExportTileHeight; }
  const CPixelInfo& GetExportInfo() const { return mExportInfo; }
  SInt32 GetMemoryAllowance() const { return mMemoryAllowance; }

  // ---- Channel records (non-virtual) ----

  // time ^ clock ^ (counter + rand()), the counter then incremented.
  SInt32 NextChannelID();
  // Stores a record under its own id before `position` (appends when the
  // position is outside the order).  The engine owns it.
  void InsertChannel(SChannelInfo* record, SInt32 position);
  // Spot records get their solidity tables; the record gets a new id.
  void AddChannelRecord(SChannelInfo* record, SInt32 position);
  void AddChannelRecord(const std::string& name, const CColorInfo& colour, double opacity, bool spot,
                        SInt32 position);
  // Reads one record and appends it.
  void AddChannelRecord(LStream& in);
  void ClearChannelInfo();
  SInt32 GetChannelIDCount() const { return SInt32(mChannelOrder.size()); }
  double GetChannelOpacity(const ChannelID& id) const;
  const unsigned char* GetAlphaChannelCurve(const ChannelID& id) const;
  void SetChannelName(const ChannelID& id, const std::string& name);
  void SetChannelColor(const ChannelID& id, const CColorInfo& colour);
  void SetChannelOpacity(const ChannelID& id, double opacity);
  void SetChannelSpot(const ChannelID& id, bool spot);
  void ShowChannel(const ChannelID& id);
  void HideChannel(const ChannelID& id);
  void ShowAlphaChannels();
  void HideAlphaChannels();

  // ---- Services ----

  void InitAggregator();
  // The service with exactly this id, or null.
  CUnknown* QueryInterface(double id) const;
  // Stores a service under an id (releasing one stored there) and adds a
  // reference; null is ignored.
  void Aggregate(double id, CUnknown* object);
  void DestroyAggregator();
  SInt32 GetServiceCount() const { return mServiceCount; }
  void InitializeEnvironment();
  void InitializeChequerBoard();
  void InitializeSpotGammaObject();
  void InitializeTileCacheObject();

  bool GetTileCaching() const;
  void PurgeTileCache();
  void LockTileCache();
  void UnlockTileCache();
  bool IsTileCacheLocked() const;
  void SetDirtyCache(const LongRect& r);
  void SetDirtyCache(const CRect& r);
  SInt32 GetApproxCacheMemorySize() const;
  bool GetChequerboardOn() const;
  void SetChequerboardOn(bool on);
  SInt32 GetCheckerboardSize() const;
  void SetCheckerboardSize(SInt32 size);
  void GetCheckerboardColor(unsigned char& r, unsigned char& g, unsigned char& b) const;
  void SetCheckerboardColor(unsigned char r, unsigned char g, unsigned char b);
  void GetAltCheckerboardColor(unsigned char& r, unsigned char& g, unsigned char& b) const;
  void SetAltCheckerboardColor(unsigned char r, unsigned char g, unsigned char b);
  bool HasAltivec() const;
  SInt32 GetSSELevel() const;
  void SetSpotGammaValue(double gamma);
  // Frees the module-wide two-byte gamma table: 4096 when there was one, else 0.
  static SInt32 PurgeGlobals(SInt32 bytes);

  // ---- Settings ----

  // Hands the colour transform's reference to the caller.
  ColorTransform* ReleaseCMM();
  void SetProgressProc(PixelEngineProgressProc proc);
  PixelEngineProgressProc GetProgressProc() const { return mProgressProc; }
  void ResetProgressTicks();
  // A new dither object of the engine's dither kind, or null.
  std::unique_ptr<ColorDither> NewDitherObject() const;
  bool GetChannelColorizedState() const { return mChannelsColourised; }
  bool SupportsMultipleLayers() const { return mSupportsMultipleLayers; }
  void SetSupportsMultipleLayers() { mSupportsMultipleLayers = true; }
  SInt32 GetMultitoneToneCount() const;
  void SetCPixelInfo(CPixelInfo& info, const SPixelInfo& s) const { info.Initialize(s); }
  // Stops tile-by-tile drawing: the threaded tile count becomes 0.
  void KillThreadTileCount() const { mThreadTileCount.SetValue(0); }
  SInt32 GetThreadTileCount() const { return mThreadTileCount.GetValue(); }
  static void SetDrawingHooks(const PixelEngineDrawingHooks* hooks);
  // The picture hooks: null removes them.  GetPictureHooks answers null
  // unless all three are installed.
  static void SetPictureHooks(const PixelEnginePictureHooks* hooks);
  static const PixelEnginePictureHooks* GetPictureHooks();

  // ---- Display compositing ----

  // Shows a tile's opacity map against the chequerboard (when on) or white
  // (when replace white is on).
  void BlendOpacityMap(CTile& tile) const;
  void BlendBackground(CTile& tile) const;
  void ReplaceWhite(CTile& tile) const;
  // Lab or CMYK planes to planar RGB (three planes of outRowBytes x height).
  void ConvertLabTile2PlanarRGB(unsigned char* out, CTile* tile, UInt32 flags) const;
  void ConvertCMYKTile2PlanarRGB(unsigned char* out, CTile* tile, SInt32 outRowBytes,
                                 UInt32 flags) const;
  void CMYK2PlanarRGB(unsigned char* out, CTile* tile, SInt32 outRowBytes, UInt32 flags) const;
  std::unique_ptr<CTile> CompositeGreyscaleTile(CTile* tile, SInt32 mask, bool asCMYK) const;
  std::unique_ptr<CTile> CompositeIndexedTile(CTile* tile, SInt32 mask) const;
  std::unique_ptr<CTile> ConvertIndexedTileToRGBInterleaved(CTile* tile, SInt32 mask) const;
  std::unique_ptr<CTile> CompositeRGBTile(CTile* tile, SInt32 mask) const;
  std::unique_ptr<CTile> CompositeCMYKTile(CTile* tile, SInt32 mask, bool invert) const;
  std::unique_ptr<CTile> CompositeLabTile(CTile* tile, SInt32 mask) const;
  std::unique_ptr<CTile> CompositeMultichannelTile(CTile* tile, SInt32 mask) const;
  std::unique_ptr<CTile> GetCompositeTile(SInt32 n, SInt32 mask, bool cmyk) const;
  std::unique_ptr<CTile> ConvertMultiChannelTileToCMYK(CTile* tile, SInt32 mask) const;
  std::unique_ptr<CTile> ConvertMultitoneTileToCMYK(CTile* tile, SInt32 mask) const;
  // Derives the display colours of the duotone inks; answers the ink count.
  SInt32 Duotone2RGB32(unsigned char* source, unsigned char* destination, SInt32 width,
                       SInt32 height) const;

  // ---- Overlay of extra channels ----

  void BlendAlphas(SInt32 mask, const unsigned char* src, SInt32 width, SInt32 height,
                   unsigned char* dst, SInt32 srcRowBytes, SInt32 dstRowBytes, SInt32 srcPlaneBytes,
                   SInt32 srcColBytes, SInt32 dstColBytes, SInt32 firstAlpha, bool grey,
                   SInt32 srcDepth, SInt32 dstBitsPerChannel, TAlphaBlendChannelLayout layout,
                   ColorDither* dither) const;
  void SingleAlpha(SInt32 mask, const unsigned char* src, SInt32 width, SInt32 height,
                   unsigned char* dst, SInt32 srcRowBytes, SInt32 dstRowBytes, SInt32 srcPlaneBytes,
                   SInt32 firstIndex, SInt32 srcDepth, bool grey,
                   TAlphaBlendChannelLayout layout) const;

protected:
  // Sets the description of the last tiling request (the tiles GetTile
  // delivers) without touching the tiling itself.
  void SetExportInfo(const CPixelInfo& info) const { mExportInfo.Initialize(info.info()); }
  // The record of an id, or null.
  SChannelInfo* FindChannel(const ChannelID& id) const;
  // The record of an id; CLoggingException(function, message) when absent.
  SChannelInfo* RequireChannel(const ChannelID& id, const char* function,
                               const char* message = "unknown channel ID") const;
  // The record at a position of the order, or null (never throws).
  SChannelInfo* ChannelAtPosition(SInt32 index) const;
  // The aggregated service records.
  TileCacheObject* TileCache() const;
  ChequerBoardObject* ChequerBoard() const;
  SpotGammaObject* SpotGamma() const;
  EnvironmentObject* Environment() const;
  // Builds the channel look of a record for a destination layout.
  AlphaChannelLook MakeLook(const SChannelInfo& record, TAlphaBlendChannelLayout layout) const;

  // Second pixel description: the format of the last tiling request.
  mutable CPixelInfo mExportInfo;
  std::map<SInt32, std::unique_ptr<SChannelInfo>> mChannelInfo;
  std::vector<SInt32> mChannelOrder;
  mutable SInt32 mOutMinTileWidth;
  mutable SInt32 mOutMaxTileWidth;
  mutable SInt32 mExportTileCount;
  SInt32 mMemoryAllowance;
  SInt32 mChannelIDCounter;
  CPath* mVisibleClippingPath;
  CMatrix mMatrix;
  mutable CRect mScaledBounds;
  ColorTransform* mCMM;
  std::unique_ptr<DuotoneInfo> mDuotoneInfo;
  bool mDrawing;
  UInt32 mProgressTicks;
  PixelEngineProgressProc mProgressProc;
  SInt32 mDitherType;
  bool mChannelsColourised;
  bool mSupportsMultipleLayers;
  bool mReplaceWhite;
  // The service list: mServiceCount entries of (id, record).
  struct ServiceEntry {
    double id;
    CUnknown* object;
  };
  ServiceEntry* mServices;
  SInt32 mServiceCount;
  mutable protectedValue mThreadTileCount;
  mutable SInt32 mExportTileWidth;
  mutable SInt32 mExportTileHeight;
  mutable SInt32 mOutMinTileHeight;
  mutable SInt32 mOutMaxTileHeight;
  unsigned char* mTransferCurve;

private:
  void ResetSettings(SInt32 memoryAllowance);
  void ReleaseEverything();
};

// While it lives, an engine hands out tiles of at most `rows` rows (when its
// own limit allows more); its own limit is put back at the end of the scope.
class ScopedMaximumTileHeight {
public:
  ScopedMaximumTileHeight(const CPixelEngine& engine, SInt32 rows)
      : mEngine(engine), mOwn(engine.GetMaximumTileHeight()),
        mActive(rows >= 1 && engine.height() > rows && (mOwn <= 0 || mOwn > rows)) {
    if (mActive) mEngine.SetMaximumTileHeight(rows);
  }
  ~ScopedMaximumTileHeight() {
    if (mActive) mEngine.SetMaximumTileHeight(mOwn);
  }
  ScopedMaximumTileHeight(const ScopedMaximumTileHeight&) = delete;
  ScopedMaximumTileHeight& operator=(const ScopedMaximumTileHeight&) = delete;

private:
  const CPixelEngine& mEngine;
  SInt32 mOwn;
  bool mActive;
};

