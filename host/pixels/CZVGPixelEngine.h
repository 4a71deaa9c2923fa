// The host box adapters: pixel engines over material the host keeps for a
// box.  CZVGPixelEngine is their base: it holds the host's record of the
// box and presents the description of an inner engine as its own.
//
// - CPagoraPicPixelEngine: the QuickDraw picture the host shows for a
//   picture box (made by CreatePixelEngine(box)).
// - CPageToPictPixelEngine: a page region as the host renders it through a
//   box, at a scale, pixel mode and supersampling factor (made by
//   CreatePixelEngine(box, area, scale, pixels, ...)).
//
// The engines read only; the pixel work is done by an inner engine that
// their platform halves (MPagoraPicPixelEngine, MPageToPictPixelEngine)
// make and own.
#pragma once

#include <memory>

#include "hostapi/QZTypes.h"
#include "pixels/CPixelEngine.h"
#include "pixels/PixelMode.h"
#include "toolbox/MacTypes.h"
#include "toolbox/QDPictures.h"
#include "toolbox/Quickdraw.h"

class CTile;

class CZVGPixelEngine : public CPixelEngine {
public:
  CZVGPixelEngine();
  // Releases the box record (box group release, then its memory).
  ~CZVGPixelEngine() override;
  CZVGPixelEngine(const CZVGPixelEngine&) = delete;
  CZVGPixelEngine& operator=(const CZVGPixelEngine&) = delete;

  using CPixelEngine::GetTile;

  // Takes over `source`'s description (TakeOverDescription): its mode,
  // size, resolution, strides, channel records and palette.  The source
  // stays the caller's.  A null source changes nothing.
  void Init(const CPixelEngine* source);

  // The box record read by the adapter, or null.
  const BOX* GetBoxRecord() const { return mBoxRecord; }

protected:
  // Reads a new record of `box` that the engine owns (a record it
  // allocates, filled by the box group's record read); an earlier record is
  // released first.  False, and no record, when the host has none.
  bool ReadBoxRecord(SInt32 box);
  void ReleaseBoxRecord();

  BOX* mBoxRecord;
};

// ---------------------------------------------------------------------------

class CPagoraPicPixelEngine : public CZVGPixelEngine {
public:
  CPagoraPicPixelEngine();
  // Disposes of the picture, then the box record goes.
  ~CPagoraPicPixelEngine() override;

  using CZVGPixelEngine::Init;
  // Reads the box record and the picture the host shows for the box; when
  // both exist, answers InitFromPictureFile(); otherwise 0 and the engine
  // keeps the description of an empty engine.
  SInt32 Init(SInt32 box);

  // Read-only.
  void SetTileContent(CTile&) override {}

  // Draws the picture into the inner engine and takes over its description.
  virtual SInt32 InitFromPictureFile() = 0;

  // Queries on the kept box record; false (0 for the shade) without one.
  bool IsLineArt() const;
  bool IsUnknownPicType() const;
  bool IsNoneColor() const;
  bool BoxColorIsWhite() const;
  Fixed GetBoxShade() const;
  // The picture, or null.
  PicHandle GetDataHandle() const { return mPicture; }
  // The box colour at the box shade as the host gives it; white when there
  // is no record.
  void GetBackgroundColor(RGBColor& colour) const;

protected:
  PicHandle mPicture;
};

// ---------------------------------------------------------------------------

class CPageToPictPixelEngine : public CZVGPixelEngine {
public:
  CPageToPictPixelEngine() = default;
  ~CPageToPictPixelEngine() override = default;

  // Host pixel-map formats by pixel mode.
  static constexpr SInt16 kFormatBitmap = 0x1081;
  static constexpr SInt16 kFormatGrey = 0x1208;
  static constexpr SInt16 kFormatIndexed = 0x1088;
  static constexpr SInt16 kFormatRGB = 0x1060;
  // Render flags the adapter sets: colour renderings, and supersampling.
  static constexpr SInt32 kRenderFlagColour = 0x1;
  static constexpr SInt32 kRenderFlagAntiAlias = 0x10000;

  using CZVGPixelEngine::Init;
  // Chooses the host rendering for `mode` (bitmap, grey, indexed or RGB;
  // other modes throw CLoggingException "Init" / "mode unsupported."),
  // enlarges the pixel rectangle (a copy) and the scale by `antiAlias` when
  // supersampling (grey and RGB with antiAlias above 1.0), and answers
  // InitializeInternally.  `area` is the page region in 16.16 points,
  // `scale` pixels per point in 16.16, `pixels` the pixel rectangle of the
  // result or null, `curve` a 256-byte transfer curve or null.
  virtual SInt32 Init(SInt32 box, fixedrect* area, SInt32 scale, Rect* pixels, SInt32 flags, PixelMode mode,
                      double antiAlias, SInt32 reserved, const unsigned char* curve);

  virtual SInt32 InitializeInternally(SInt32 box, fixedrect* area, Fixed scale, SInt32 flags, PixelMode mode,
                                      double factor, SInt32 reserved, SInt16 pixelFormat, Rect* pixelRect,
                                      bool antiAlias, const unsigned char* curve, bool curveAsIs) = 0;
};

// ---------------------------------------------------------------------------
// Factories; the caller owns the engine.  An exception from the engine's
// Init deletes it and passes on.

// The host's picture of a picture box.  Always an engine: one without a
// record or a picture has the empty description of a new CPixelEngine.
std::unique_ptr<CPagoraPicPixelEngine> CreatePixelEngine(SInt32 box);
// A page region rendered by the host (arguments as CPageToPictPixelEngine::Init).
std::unique_ptr<CPageToPictPixelEngine> CreatePixelEngine(SInt32 box, fixedrect* area, SInt32 scale, Rect* pixels,
                                                          SInt32 flags, PixelMode mode, double antiAlias,
                                                          SInt32 reserved, const unsigned char* curve);
