// Fill layers (solid colour, pattern, gradient), the shape layer (a solid
// colour fill with a vector path) and the photo-filter adjustment.  They
// share the adjustment layers' stream record and export, and like them they
// change no pixels of the composite.
#pragma once

#include <memory>
#include <string>

#include "engine/CAdjustmentLayer.h"
#include "pixels/LongRect.h"
#include "pixels/PixelMode.h"
#include "foundation/TInterfacePtr.h"
#include "pixels/Ink.h"

class CPath;
class CTile;

class CSolidColourLayer : public CAdjustmentLayer {
public:
  CSolidColourLayer(CPrivateImageEngine* engine, UInt32 kind);
  // The ink of the file's current layer (the default ink without one).
  CSolidColourLayer(CPrivateImageEngine* engine, LayerInfo& info, const CLayeredImageFile& file, UInt32 kind);
  ~CSolidColourLayer() override;
  void GetInk(Ink& out) const { out = mInk; }
  // True when the ink differs from the current one (and is taken).
  bool SetInk(const Ink& ink);
  void read(LStream& in) override;
  void write(LStream& out) const override;
  // The 'SoCo' block.
  void ExportInPhotoShopFormat(LStream& out) const override;

private:
  Ink mInk;
};

class CShapeLayer : public CSolidColourLayer {
public:
  static constexpr UInt32 kSPTH = FourCharCode32("SPTH");
  static constexpr UInt32 knPTH = FourCharCode32("nPTH");
  // No path, adjustment flag off, user mask shown.
  explicit CShapeLayer(CPrivateImageEngine* engine);
  // The ink and the vector mask of the file's current layer as its path;
  // adjustment flag off, user mask shown, mask bounds the layer rectangle.
  CShapeLayer(CPrivateImageEngine* engine, LayerInfo& info, CLayeredImageFile& file);
  ~CShapeLayer() override;
  // Adopts the path (one reference), releasing the one held before.
  void SetPath(CPath* path);
  const CPath* GetPath() const { return mPath.get(); }
  void BuildMatte() {}
  // The solid-colour record, then 'SPTH' and the path's stream or 'nPTH'.
  // Reading any other marker throws CException (the record cannot be
  // followed past it); afterwards the mask bounds are the layer rectangle.
  void read(LStream& in) override;
  void write(LStream& out) const override;

private:
  TInterfacePtr<CPath> mPath;
};

class CPatternAdjustmentLayer : public CAdjustmentLayer {
public:
  static constexpr UInt32 kPtnTag = FourCharCode32("Ptn?");
  explicit CPatternAdjustmentLayer(CPrivateImageEngine* engine);
  // Name, id and scale of the file's current layer; at a scale other than
  // 1 the scaled tile is made from the file's own pattern of that id.
  CPatternAdjustmentLayer(CPrivateImageEngine* engine, LayerInfo& info, const CLayeredImageFile& file);
  ~CPatternAdjustmentLayer() override;
  void GetPatternInfo(PSPatternInfo& out) const { out = mInfo; }
  void SetPatternInfo(const PSPatternInfo& info) { mInfo = info; }
  void SetPattern(const std::wstring& name, const std::string& id) {
    mName = name;
    mID = id;
  }
  const std::string& GetPatternID() const { return mID; }
  const std::wstring& GetPatternName() const { return mName; }
  double GetScale() const { return mScale; }
  // Refuses (false) scales below 0.1, above 10, not a number, or equal to
  // the current one.  Otherwise the scaled tile is remade from the engine's
  // pattern of the layer's id (none at scale 1.0 or without that pattern).
  bool SetScale(double scale);
  const CTile* GetScaledTile() const { return mScaledTile.get(); }
  // The adjustment record, 'Ptn?', the info, id, name and scale.  A wrong
  // tag throws CLoggingException "read" ("sanity check failed"); a scale
  // outside 0.1 to 10 (or not a number) is read as 1.
  void read(LStream& in) override;
  void write(LStream& out) const override;
  // The 'PtFl' block.
  void ExportInPhotoShopFormat(LStream& out) const override;

  // Tiles the pattern over `area` (top, left, bottom, right) into planar
  // destination rows: one plane per primary channel of the destination's
  // mode, planes planeBytes apart, rows rowBytes apart.  The pattern's row
  // and column start at the area's top and left modulo its height and width
  // and wrap round.  Only a pattern of the destination's mode is copied (RGB,
  // CMYK or grey); other known modes are passed over, and a grey
  // destination refuses the rest with CLoggingException "CopyPatternTile"
  // ("Pattern mode not handled").  Other destination modes copy nothing.
  static void CopyPatternTile(const LongRect& area, unsigned char* destination, SInt32 rowBytes, SInt32 planeBytes,
                              const unsigned char* unused, const CTile* patternTile, PixelMode destinationMode);
  static void CopyRGBPatternToRGB(const LongRect& area, unsigned char* destination, SInt32 rowBytes,
                                  SInt32 planeBytes, const CTile& patternTile);
  static void CopyCMYKPatternToCMYK(const LongRect& area, unsigned char* destination, SInt32 rowBytes,
                                    SInt32 planeBytes, const CTile& patternTile);
  static void CopyGSPatternToGS(const LongRect& area, unsigned char* destination, SInt32 rowBytes, SInt32 planeBytes,
                                const CTile& patternTile);

private:
  PSPatternInfo mInfo;
  std::string mID;
  std::wstring mName;
  double mScale = 1.0;
  std::unique_ptr<CTile> mScaledTile;
};

class CGradientAdjustmentLayer : public CAdjustmentLayer {
public:
  explicit CGradientAdjustmentLayer(CPrivateImageEngine* engine);
  // The gradient of the file's current layer (its stops, type, angle, scale
  // and flags as the document's settings give them); the adjustment type and
  // the dynamic-fill flag stay as the document gives them.
  CGradientAdjustmentLayer(CPrivateImageEngine* engine, LayerInfo& info, const CLayeredImageFile& file);
  ~CGradientAdjustmentLayer() override;
  void GetGradientInfo(PSGradientInfo& out) const { out = mGradient; }
  // Settings that differ from the layer's drop the descriptor the layer was
  // read with, which describes the old gradient; the same settings keep it.
  void SetGradientInfo(const PSGradientInfo& gradient) {
    if (gradient == mGradient) return;
    mGradient = gradient;
    ForgetDocumentBlock();
  }
  void read(LStream& in) override;
  void write(LStream& out) const override;
  // The descriptor the layer was read with while its settings are those it
  // was read with; otherwise a 'GdFl' made from the layer's gradient.
  void ExportInPhotoShopFormat(LStream& out) const override;

private:
  PSGradientInfo mGradient;
};

class CPhotoFilterAdjustmentLayer : public CAdjustmentLayer {
public:
  explicit CPhotoFilterAdjustmentLayer(CPrivateImageEngine* engine);
  // Shares the photo filter of the file's current layer.  A null engine or
  // a layer without a record throws CLoggingException
  // "CPhotoFilterAdjustmentLayer".
  CPhotoFilterAdjustmentLayer(CPrivateImageEngine* engine, LayerInfo& info, const CLayeredImageFile& file);
  ~CPhotoFilterAdjustmentLayer() override;
  // Shares the record (adds a reference); null drops it.
  void SetPhotoFilter(PhotoFilter* filter);
  const PhotoFilter* GetPhotoFilter() const { return mFilter.get(); }
  // Without a record: CLoggingException "write" ("mPhotoFilter == NULL").
  void write(LStream& out) const override;
  // Makes a default record when there is none, then reads it; failures of
  // the record come out as CLoggingException "read" ("exception:-<text>").
  void read(LStream& in) override;
  // '8BIM' 'phfl' 20 and the record; without one CLoggingException
  // "ExportInPhotoShopFormat" ("mPhotoFilter == NULL").
  void ExportInPhotoShopFormat(LStream& out) const override;

private:
  TInterfacePtr<PhotoFilter> mFilter;
};
