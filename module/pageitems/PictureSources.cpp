// Picture sources of page items: the picture of a picture box as an image
// engine (read at full resolution, rendered by the host, or greeked), the
// engines made with the page-item engine's settings and colour profile, the
// blend pictures of box backgrounds, and the shape and line-art tests of a
// box's picture.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>

#include "colour/ColorTransforms.h"
#include "colour/HostColours.h"
#include "colour/ProfileCatalog.h"
#include "engine/EngineIdentifiers.h"
#include "eps/CPSEPSFImageFile.h"
#include "foundation/CException.h"
#include "foundation/CFileSpec.h"
#include "foundation/CMatrix.h"
#include "foundation/DrawingGuards.h"
#include "foundation/LDataStream.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"
#include "host/QZBoxRecord.h"
#include "host/QZCall.h"
#include "host/QZGeometry.h"
#include "host/QZColourTables.h"
#include "host/QZColours.h"
#include "host/QZDocuments.h"
#include "host/QZHelpers.h"
#include "host/QZPictures.h"
#include "host/ZVGShape.h"
#include "host/pixels/CPagoraPicturePixelEngine.h"
#include "host/pixels/CZVGPixelEngine.h"
#include "host/pixels/HostBoxRendering.h"
#include "imagefiles/CBMPImageFile.h"
#include "imagefiles/CJPEGImageFile.h"
#include "imagefiles/CPictFile.h"
#include "imagefiles/CScitexImageFile.h"
#include "photoshop/CTIFFImageFile.h"
#include "module/KelvaneObj.h"
#include "module/pageitems/CPageItemImageEngine.h"
#include "module/pageitems/CZVGPageItem.h"
#include "module/pageitems/IPicturePageItem.h"
#include "module/pageitems/PictureCoverage.h"
#include "pixels/CXFormPixelEngine.h"
#include "pixels/ColorTransform.h"
#include "pixels/CRasterPixelEngine.h"
#include "toolbox/Memory.h"
#include "toolbox/Resources.h"

namespace {

constexpr UInt32 kTypeTIFF = 'TIFF';
constexpr UInt32 kTypeEPSF = 'EPSF';
constexpr UInt32 kTypeEPSP = 'EPSP';
constexpr UInt32 kTypeSCT = '..CT';
constexpr UInt32 kTypePICT = 'PICT';
constexpr UInt32 kTypeJPEG = 'JPEG';
constexpr UInt32 kTypeBMP = 'BMP ';
constexpr UInt32 kTypeTEXT = 'TEXT';

// Host colour 1 at a quarter shade stands in for a greeked picture.
constexpr SInt16 kGreekColour = 1;
constexpr double kGreekShade = 0.25;

// A region larger than this is replaced by the picture's frame.
constexpr SInt32 kMaxPictureRegionBytes = 100000;

// Whether an EPS file holds raster data that the module reads itself; EPS
// pictures without it are rendered by the host.
bool IsEPSFRasterFile(const CFileSpec& spec, bool& raster) {
  return CPSEPSFImageFile::IsEPSFRasterFile(spec, raster) == 0;
}

// Restores the host's print-info flags when it goes.
class CSavePrintInfo {
public:
  explicit CSavePrintInfo(UInt16 flags) {
    qzget_printinfo(&mSaved);
    qzset_printinfo(flags);
  }
  ~CSavePrintInfo() { qzset_printinfo(mSaved); }
  CSavePrintInfo(const CSavePrintInfo&) = delete;
  CSavePrintInfo& operator=(const CSavePrintInfo&) = delete;

private:
  UInt16 mSaved = 0;
};

// The engine's bounds in points.
CRect PointBounds(const CPixelEngine& e) {
  CRect r = e.bounds();
  const double k = e.dpi() > 0 ? 72.0 / e.dpi() : 1.0;
  r.Scale(k, k);
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// Engines with the page-item engine's settings

CImageEngine* CPageItemImageEngine::MakeImageEngine(CPixelEngine* source) {
  if (source == nullptr) return nullptr;
  if (GetProgressProc() != nullptr) source->SetProgressProc(GetProgressProc());
  auto engine = std::make_unique<CImageEngine>();
  CMatrix identity;
  engine->Initialise(source, identity, nullptr);
  AddProfile(engine.get());
  engine->SetProgressProc(GetProgressProc());
  engine->SetChequerboardOn(false);
  engine->SetCheckerboardColor(255, 255, 255);
  engine->SetAltCheckerboardColor(255, 255, 255);
  engine->SetTileCaching(true);
  engine->SetMaximumTileWidth(TileLimit());
  engine->SetMaximumTileHeight(TileLimit());
  engine->SetUpdateScaledPreview(false);
  return engine.release();
}

void CPageItemImageEngine::AddProfile(CImageEngine* target) {
  if (target == nullptr) return;
  if (ColorTransform* own = GetCMM(); own != nullptr && mode() == target->mode()) {
    ColorTransform* copy = nullptr;
    try {
      copy = MakeCMM(own);
    } catch (const CException&) {
      copy = nullptr;
    }
    if (copy != nullptr) {
      if (!target->SetCMM(copy)) copy->Release();
      return;
    }
  }
  try {
    CProfileCatalog catalogue(target->mode(), nullptr, false);
    std::string name;
    if (KelvaneObj* obj = KelvaneObj::GetKelvaneObj()) name = obj->GetPreferences().GetProfileName();
    char* bytes = nullptr;
    SInt32 size = 0;
    if (!name.empty()) catalogue.GetProfileByName(name, &bytes, size);
    if (bytes == nullptr) {
      std::string fallback;
      catalogue.GetDefaultProfile(fallback);
      if (!fallback.empty()) catalogue.GetProfileByName(fallback, &bytes, size);
    }
    if (bytes != nullptr && size > 0) {
      ColorTransform* t = MakeCMM(bytes, size, target->mode());
      if (t != nullptr && !target->SetCMM(t)) t->Release();
    }
    if (bytes != nullptr) mem::free(bytes);
  } catch (const CProfileModeException&) {
    // A mode without profiles: the engine goes without a transform.
  }
}

// ---------------------------------------------------------------------------
// The picture of a picture box

CImageEngine* CPageItemImageEngine::GetImage(const IGenericPageItem& item, bool& realData, CRect* onCanvas) {
  std::unique_ptr<IPicturePageItem> picture = item.GetIPicturePageItem();
  if (picture == nullptr) return nullptr;
  const CRect bounds = picture->GetBoundingBox(false);
  if (bounds.Width() == 0 || bounds.Height() == 0) return nullptr;
  const PixelMode engineMode = mode();
  std::unique_ptr<CImageEngine> image;
  if (GetGreekImages()) {
    realData = false;
    SPixelInfo info;
    CreatePixelInfo(bounds, info, kImageModeDefault, 0);
    CColorInfo grey;
    GetColorInfo(kGreekColour, kGreekShade, &grey, engineMode);
    CRasterPixelEngine flat(info, grey);
    image.reset(MakeImageEngine(&flat));
  } else {
    // An EPS picture that the raster reader does not read - one without
    // raster data, a DCS file, or raster data in a form the reader refuses,
    // when the file is opened or only when its tiles are read - is drawn by
    // the host at the engine's resolution, never taken from the host's
    // screen picture, which holds it at 72 dpi.  So is a picture of another
    // kind whose pixels the host's picture reader does not serve (32-bit or
    // floating-point samples, 16-bit Lab), does not describe (pixels not as
    // high as they are wide) or the engine does not convert (Lab).
    bool hostDraws = false;
    if (!GetPreviewMode()) {
      try {
        const UInt32 type = picture->GetImageType();
        if (type == kTypeEPSF || type == kTypeEPSP) {
          hostDraws = true;
          image.reset(ReadEPSPicture(item, *picture, realData));
          // A grey picture's raster data in colour is taken as grey, as the
          // host's picture reader's is.
          if (image != nullptr && picture->IsGrayImage() && image->mode() != kImageModeGrayScale)
            image.reset(ConvertedImage(image.release(), kImageModeGrayScale, 1));
        } else if (type != kTypePICT) {
          hostDraws = true;
          CSavePrintInfo printInfo(3);
          try {
            auto reader = std::make_unique<CPagoraPicturePixelEngine>(true);
            reader->SetProgressProc(GetProgressProc());
            reader->SetResolutionWanted(PictureResolutionWanted(item, *picture));
            // Lab pixels are left to the host's drawing too (the colour
            // engine's transforms do not take planar Lab), and so are pixels
            // higher or lower than they are wide (a fax's 204 x 98 dpi), which
            // the reader describes at one resolution.
            if (reader->Initialise(item.GetID()) == 0 && reader->mode() != kImageModeLabColor &&
                RowsAreSquare(RowStretch(*picture, *reader))) {
              image.reset(PictureReaderImage(*reader));
              if (image != nullptr && picture->IsGrayImage() && image->mode() != kImageModeGrayScale)
                image.reset(ConvertedImage(image.release(), kImageModeGrayScale, 1));
              realData = true;
            }
          } catch (...) {
            // The image stays as it was.
          }
        }
      } catch (...) {
        image.reset();
      }
    }
    if (image == nullptr && hostDraws) {
      // Only a caller that places pictures on the canvas can take it.
      if (onCanvas == nullptr) return nullptr;
      image.reset(HostDrawnPicture(item, *picture, *onCanvas));
      // The host's drawing at the engine's resolution is all a picture of
      // this kind has at that resolution: made again, it would be the same.
      if (image != nullptr) realData = true;
    } else if (image == nullptr) {
      CSavePort port;
      std::unique_ptr<CPagoraPicPixelEngine> screen = CreatePixelEngine(item.GetID());
      if (screen != nullptr && screen->primaryChannelCount() > 0) {
        realData = false;
        image.reset(MakeImageEngine(screen.get()));
      }
    }
  }
  const bool inked = image != nullptr && !GetGreekImages() && (picture->IsGrayImage() || IsPictureLineArt(item));
  // The ink of a grey picture with transparency is its darkness where it
  // is opaque: the picture is taken over white first.
  if (inked && image->GetBackgroundTransparent())
    image.reset(ConvertedImage(image.release(), kImageModeGrayScale, 0));
  // A grey picture of 16 bits a sample is colourised as one of 8 bits.
  if (inked && image->mode() == kImageModeGray16)
    image.reset(ConvertedImage(image.release(), kImageModeGrayScale, 1));
  if (inked && image->mode() == kImageModeGrayScale) image.reset(ColouriseImage(item, *picture, image.release()));
  // An indexed picture becomes grey or inks by way of its palette's
  // colours: the engine's direct switch from colour indexes takes the
  // darkest of the three components for grey and puts the components
  // themselves in the ink planes.
  if (image != nullptr && image->mode() == kImageModeIndexedColor && engineMode != kImageModeIndexedColor &&
      engineMode != kImageModeRGBColor)
    image.reset(ConvertedImage(image.release(), kImageModeRGBColor, 0, true));
  if (image != nullptr && image->mode() != engineMode)
    image.reset(ConvertedImage(image.release(), engineMode, 0, true));
  return image.release();
}

double CPageItemImageEngine::PictureResolutionWanted(const IGenericPageItem& item,
                                                     const IPicturePageItem& picture) const {
  // Line art keeps every pixel (its edges stay hard); a picture with a
  // second scale pair is placed by it too, and is read as it is.
  const CPoint aux = picture.GetAuxScale();
  if (aux.x != 1.0 || aux.y != 1.0 || IsPictureLineArt(item)) return 0;
  // The most the picture's matrix enlarges a length of its points (its
  // largest singular value), at the engine's resolution; twice that, so
  // that the last reduction of a picture read smaller is still the engine's
  // own resampling, with its filter, as for a picture read whole.
  const CVectorMatrix t(GetImageTransform(item));
  const double p = (t.a * t.a + t.b * t.b + t.c * t.c + t.d * t.d) / 2;
  const double q = std::hypot((t.a * t.a + t.b * t.b - t.c * t.c - t.d * t.d) / 2, t.a * t.c + t.b * t.d);
  const double most = std::sqrt(p + q);
  if (!std::isfinite(most) || !(most > 0) || !(dpi() > 0)) return 0;
  return 2 * most * dpi();
}

CImageEngine* CPageItemImageEngine::PictureReaderImage(CPagoraPicturePixelEngine& reader) {
  std::unique_ptr<CImageEngine> image(MakeImageEngine(&reader));
  if (image != nullptr && reader.TransparencyPlane() >= 0) image->SetBackgroundTransparent(true);
  return image.release();
}

CImageEngine* CPageItemImageEngine::TransparencyAsInk(CImageEngine* source) {
  std::unique_ptr<CImageEngine> image(source);
  SPixelInfo info;
  CreatePixelInfo(PointBounds(*image), info, kImageModeGrayScale, image->dpi());
  CColorInfo white;
  GetColorInfo(SInt16(0), 1.0, &white, kImageModeGrayScale);
  CRasterPixelEngine flat(info, white);
  std::unique_ptr<CImageEngine> target(MakeImageEngine(&flat));
  if (target == nullptr) return nullptr;
  // The picture over white, its colour made black: what shows is black by
  // the picture's opacity.
  CMatrix identity;
  const CLayerID layer = target->AddLayer(image.get(), identity, 0, nullptr);
  if (!layer.Valid()) return nullptr;
  unsigned char black[256] = {0};
  target->ApplyCurveToChannel(layer, 0, &black, false);
  return target.release();
}

CImageEngine* CPageItemImageEngine::HostDrawnPicture(const IGenericPageItem& item, const IPicturePageItem& picture,
                                                     CRect& onCanvas) {
  HostPictureRegion where;
  if (!GetHostPictureRegion(*this, item, picture, where)) return nullptr;
  const SInt32 width = tolong(where.pixels.Width()), height = tolong(where.pixels.Height());
  Rect pixels{0, 0, SInt16(height), SInt16(width)};
  // An EPS picture in a CMYK or grey engine is drawn in the engine's inks,
  // so that the inks the file paints with are the inks the image holds,
  // never its colours matched back to inks.  Any other is drawn as the page
  // shows it, in colour (grey for a grey engine), one sample a pixel: the
  // host's own resampling of the picture is what the page shows.
  const UInt32 type = picture.GetImageType();
  const bool inks =
      (type == kTypeEPSF || type == kTypeEPSP) && (mode() == kImageModeCMYKColor || mode() == kImageModeGrayScale);
  const PixelMode drawn = mode() == kImageModeGrayScale ? kImageModeGrayScale : kImageModeRGBColor;
  std::unique_ptr<CPixelEngine> drawing;
  std::shared_ptr<const CHostCoveragePixelEngine> coverage;
  {
    CSavePort port;
    qzutil::SelectCurrentDocument();
    // The picture is drawn without the box's background, which is a layer
    // of its own beneath the picture: the drawing and its coverage are the
    // picture's (and, where it lies over them, the frame's), so that the
    // picture lies over the background by what it paints, as on the page,
    // and the background keeps its own colour (its inks in a CMYK image,
    // never the host's colour of it matched back to inks).
    CPictureBackgroundLeftOut background(item);
    if (inks) {
      drawing = std::make_unique<CHostInksPixelEngine>(item.GetID(), where.area, where.scale, width, height, mode());
    } else {
      std::unique_ptr<CPageToPictPixelEngine> host =
          CreatePixelEngine(item.GetID(), &where.area, where.scale, &pixels, 0, drawn, 1.0, 0, nullptr);
      if (host == nullptr || host->width() < 1 || host->height() < 1 || host->primaryChannelCount() < 1)
        return nullptr;
      drawing = std::move(host);
    }
    coverage = std::make_shared<CHostCoveragePixelEngine>(item.GetID(), where.area, where.scale, width, height);
  }
  // The drawing is over white: its colours are made those the picture
  // paints with, and what the host says the box paints of each pixel is the
  // picture's opacity (what the picture leaves unpainted is clear, white it
  // paints is white).  In a box with a background it is the opacity of the
  // picture's layer over the background; in a box without one the layer is
  // the picture's colours whole, opaque, and the box's matte carries the
  // same coverage (as for every picture there).  Its pixels are the
  // engine's: the layer takes them without resampling.
  drawing->dpi(dpi());
  const bool opacity = !item.IsTransparent();
  auto straight = std::make_unique<CStraightDrawingPixelEngine>(drawing.release(), std::move(coverage), opacity);
  std::unique_ptr<CImageEngine> image(MakeImageEngine(straight.get()));
  if (image == nullptr) return nullptr;
  if (opacity) image->SetBackgroundTransparent(true);
  onCanvas = where.pixels;
  return image.release();
}

double CPageItemImageEngine::RowStretch(const IPicturePageItem& picture, const CPixelEngine& reader) {
  const CRect frame = picture.GetBoundingBox(false);
  const double dpi = reader.dpi();
  if (!(dpi > 0) || reader.width() < 1 || reader.height() < 1 || !(frame.Width() > 0) || !(frame.Height() > 0))
    return 1.0;
  const double across = frame.Width() / (reader.width() * 72.0 / dpi);
  const double down = frame.Height() / (reader.height() * 72.0 / dpi);
  const double stretch = down / across;
  return std::isfinite(stretch) && stretch > 0 ? stretch : 1.0;
}

CImageEngine* CPageItemImageEngine::StretchedRows(CImageEngine* source, double stretch) {
  std::unique_ptr<CImageEngine> image(source);
  if (!(stretch > 0) || !std::isfinite(stretch) || double(image->height()) * stretch > 32767) return nullptr;
  CVectorMatrix rows;
  rows.Scale(1.0, stretch);
  CColorInfo white;
  GetColorInfo(SInt16(0), 1.0, &white, image->mode());
  const double resolution = image->dpi();
  auto view = std::make_unique<CXFormPixelEngine>(image.release(), rows, white, true, false, kXFormNearestNeighbour);
  view->dpi(resolution);
  return MakeImageEngine(view.get());
}

CImageEngine* CPageItemImageEngine::ConvertedImage(CImageEngine* source, PixelMode mode, SInt16 fillColour,
                                                   bool keepTransparency) {
  std::unique_ptr<CImageEngine> image(source);
  SPixelInfo info;
  CreatePixelInfo(PointBounds(*image), info, mode, image->dpi());
  CColorInfo fill;
  GetColorInfo(fillColour, 1.0, &fill, mode);
  CRasterPixelEngine flat(info, fill);
  std::unique_ptr<CImageEngine> target(MakeImageEngine(&flat));
  if (target == nullptr) return image.release();
  const CLayerID first = target->GetLayerID(0);
  CMatrix identity;
  target->AddLayer(image.get(), identity, 0, nullptr);
  target->RemoveLayer(first);
  if (keepTransparency && image->GetBackgroundTransparent()) target->SetBackgroundTransparent(true);
  return target.release();
}

CImageEngine* CPageItemImageEngine::ColouriseImage(const IGenericPageItem& item, const IPicturePageItem& picture,
                                                   CImageEngine* source) {
  std::unique_ptr<CImageEngine> image(source);
  const CLayerID layer = image->GetCurrentLayer();
  Handle curve = nullptr;
  bool negative = false;
  qzutil::GetPictureContrast(item.GetID(), &curve, &negative);
  unsigned char table[256];
  if (curve != nullptr) {
    if (GetHandleSize(curve) >= 256) {
      const unsigned char* c = reinterpret_cast<const unsigned char*>(*curve);
      for (int k = 0; k < 256; ++k) table[k] = negative ? c[255 - k] : c[k];
      image->ApplyCurveToChannel(layer, 0, &table, true);
    }
    DisposeHandle(curve);
  } else if (negative) {
    for (int k = 0; k < 256; ++k) table[k] = static_cast<unsigned char>(255 - k);
    image->ApplyCurveToChannel(layer, 0, &table, true);
  }
  SInt16 id = 1;
  qzutil::GetColorID(picture.GetColor(), &id);
  CColorInfo foreground;
  GetColorInfo(id, SInt32(picture.GetShade() * 65536.0) / 65536.0, &foreground, mode());
  // A picture without a background colour (none) has its ink over
  // nothing: the image's background is clear, not the picture's colour.
  const bool clear = !qzutil::GetColorID(picture.GetBackgroundColor(), &id);
  CColorInfo background;
  GetColorInfo(id, picture.GetBackgroundShade(), &background, mode());
  // The picture's ink is the matte (the matte takes white-is-zero samples
  // of its source): where the picture is dark the layer of the picture's
  // colour shows, where it is light the background colour behind it.
  SPixelInfo info;
  CreatePixelInfo(PointBounds(*image), info, kImageModeDefault, image->dpi());
  CRasterPixelEngine flat(info, foreground);
  std::unique_ptr<CImageEngine> target(MakeImageEngine(&flat));
  if (target != nullptr && target->GetCurrentLayer().Valid()) {
    target->ReplaceMatte(target->GetCurrentLayer(), image.get());
    image = std::move(target);
  }
  image->SetBackgroundColor(background);
  if (clear) image->SetBackgroundTransparent(true);
  return image.release();
}

CImageEngine* CPageItemImageEngine::ReadEPSPicture(const IGenericPageItem& item, const IPicturePageItem& picture,
                                                   bool& realData) {
  std::vector<UInt8> info(size_t(kQZEPSInfoSize), 0);
  CFileSpec spec;
  bool open = false;
  if (qzutil::GetEPSInfo(item.GetID(), info.data(), SInt32(info.size())) != 0) {
    if (!picture.GetFileSpec(spec)) return nullptr;
    bool raster = false;
    if (!IsEPSFRasterFile(spec, raster) || !raster) return nullptr;
    open = true;
  } else if ((info[0] & 0xC0) != 0) {
    return nullptr;
  } else if ((info[586] | info[587] | info[588] | info[589]) != 0) {
    if (!picture.GetFileSpec(spec)) return nullptr;
    open = true;
  } else {
    if (!picture.GetFileSpec(spec)) return nullptr;
    bool raster = false;
    if (!IsEPSFRasterFile(spec, raster) || !raster) return nullptr;
    open = true;
  }
  if (!open) return nullptr;
  try {
    std::unique_ptr<CImageFile> file(GetImageFileObject(spec));
    if (file == nullptr) return nullptr;
    file->Open();
    file->SetProgressProc(GetProgressProc());
    std::unique_ptr<CImageEngine> image(MakeImageEngine(file.get()));
    realData = true;
    return image.release();
  } catch (...) {
    return nullptr;
  }
}

CImageFile* CPageItemImageEngine::GetImageFileObject(const CFileSpec& file) {
  UInt32 type = 0;
  if (file.GetFileType(type) != 0) return nullptr;
  if (type == 0 || type == 0x3F3F3F3Fu) {
    std::string suffix = file.GetFileExtension();
    for (char& c : suffix) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (!suffix.empty() && suffix[0] != '.') suffix.insert(suffix.begin(), '.');
    if (suffix == ".TIF" || suffix == ".TIFF")
      type = kTypeTIFF;
    else if (suffix == ".EPS")
      type = kTypeEPSF;
    else if (suffix == ".SCT")
      type = kTypeSCT;
    else if (suffix == ".PCT" || suffix == ".PICT")
      type = kTypePICT;
    else if (suffix == ".JPG" || suffix == ".JPEG")
      type = kTypeJPEG;
    else if (suffix == ".BMP")
      type = kTypeBMP;
    else
      type = 0;
  }
  switch (type) {
    case kTypeTIFF: return new CTIFFImageFile(file);
    case kTypeSCT: return new CScitexCTImageFile(file);
    case kTypePICT: return new CPictFile(file);
    case kTypeJPEG: return new CJPEGImageFile(file, 1.0);
    case kTypeBMP: return new CBMPImageFile(file);
    case kTypeEPSF:
    case kTypeEPSP: return new CPSEPSFImageFile(file);
    case kTypeTEXT: return CPSEPSFImageFile::IsEPSFFile(file) ? new CPSEPSFImageFile(file) : nullptr;
    default: return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Tests and shapes of a box's picture

CPageItemImageEngine::CPictureReadingScope::CPictureReadingScope(const CPageItemImageEngine& engine)
    : mEngine(engine) {
  ++mEngine.mReadingScopes;
}

CPageItemImageEngine::CPictureReadingScope::~CPictureReadingScope() {
  if (--mEngine.mReadingScopes == 0) {
    mEngine.mScreenPictures.clear();
    mEngine.mItemMattes.clear();
  }
}

const CPageItemImageEngine::ScreenPictureReading& CPageItemImageEngine::ReadScreenPicture(
    SInt32 boxID, ScreenPictureReading& fresh) const {
  if (mReadingScopes > 0) {
    const auto kept = mScreenPictures.find(boxID);
    if (kept != mScreenPictures.end()) return kept->second;
  }
  ScreenPictureReading reading;
  PicHandle pic = nullptr;
  qzutil::GetPicHandleFromBox(boxID, &pic);
  if (pic != nullptr) {
    reading.picture = true;
    // The picture read as a PICT: its mode, and its clipping region (an
    // empty one is none).  A picture that cannot be read is no bitmap and
    // has no region.
    HLock(reinterpret_cast<Handle>(pic));
    try {
      LDataStream stream(*pic, SInt32(GetHandleSize(reinterpret_cast<Handle>(pic))), LStream::kBigEndian);
      CPictFile file(&stream);
      file.Open();
      reading.bitmap = file.mode() == kImageModeBitmap;
      const CRegion& clip = file.GetClippingRegion();
      if (!clip.IsEmpty()) reading.clip = std::make_unique<CRegion>(clip);
      file.Close();
    } catch (...) {
      reading.bitmap = false;
      reading.clip.reset();
    }
    HUnlock(reinterpret_cast<Handle>(pic));
    KillPicture(pic);
  }
  if (mReadingScopes == 0) {
    fresh = std::move(reading);
    return fresh;
  }
  return mScreenPictures[boxID] = std::move(reading);
}

bool CPageItemImageEngine::IsPictureLineArt(const IGenericPageItem& item) const {
  if (!item.IsPicture()) return false;
  UInt8 kind = 0;
  {
    CQZBoxRecord record(item.GetID());
    if (record.ReadAnswer() == 0) return false;
    kind = record->imagekind;
  }
  if (kind != 0) return kind == kQZImageLineArt;
  ScreenPictureReading fresh;
  const ScreenPictureReading& reading = ReadScreenPicture(item.GetID(), fresh);
  if (!reading.picture) return false;
  std::unique_ptr<IPicturePageItem> picture = item.GetIPicturePageItem();
  const UInt32 type = picture ? picture->GetImageType() : 0;
  if (type != kTypeEPSF && type != kTypeEPSP) return reading.bitmap;
  // An EPS picture is line art when its raster cue says one bit per sample.
  if (reading.epsAsked) return reading.epsLineArt;
  CFileSpec spec;
  const bool lineArt = picture && picture->GetFileSpec(spec) && CPSEPSFImageFile::GetEPSFContentType(spec) == 1;
  if (&reading != &fresh) {
    ScreenPictureReading& kept = mScreenPictures[item.GetID()];
    kept.epsAsked = true;
    kept.epsLineArt = lineArt;
  }
  return lineArt;
}

bool CPageItemImageEngine::ShowsPictureAsInk(const IGenericPageItem& item) const {
  if (!item.IsPicture() || !item.IsTransparent()) return false;
  if (IsPictureLineArt(item)) return true;
  if (GetGreekImages()) return false;
  std::unique_ptr<IPicturePageItem> picture = item.GetIPicturePageItem();
  return picture != nullptr && picture->IsGrayImage();
}

RgnHandle CPageItemImageEngine::GetPictureRgn(Picture** picture) {
  if (picture == nullptr) return nullptr;
  RgnHandle result = nullptr;
  HLock(reinterpret_cast<Handle>(picture));
  try {
    LDataStream stream(*picture, SInt32(GetHandleSize(reinterpret_cast<Handle>(picture))), LStream::kBigEndian);
    CPictFile file(&stream);
    file.Open();
    const CRegion& clip = file.GetClippingRegion();
    if (!clip.IsEmpty()) {
      result = NewRgn();
      CopyRgn(static_cast<RgnHandle>(clip), result);
    }
    file.Close();
  } catch (...) {
    if (result != nullptr) DisposeRgn(result);
    result = nullptr;
  }
  HUnlock(reinterpret_cast<Handle>(picture));
  return result;
}

void CPageItemImageEngine::SetPictureShape(ZVGShape& shape, RgnHandle region, const fixedrect& frame) {
  if (region == nullptr) {
    shape = frame;
    return;
  }
  // A region of that many bytes is not worth its outline: the frame serves.
  const Size bytes = GetHandleSize(reinterpret_cast<Handle>(region));
  if (bytes > kMaxPictureRegionBytes)
    shape = frame;
  else
    shape = CRegion(region);
}

ZVGShape* CPageItemImageEngine::GetPictureShape(SInt32 boxID, bool frameOnly) const {
  // Line art, and a picture shown as ink alone, has no shape of its own:
  // its matte is its pixels.
  {
    const CPageItem item(boxID);
    if (IsPictureLineArt(item) || ShowsPictureAsInk(item)) return nullptr;
  }
  ScreenPictureReading fresh;
  const ScreenPictureReading& reading = ReadScreenPicture(boxID, fresh);
  if (!reading.picture) return nullptr;
  std::unique_ptr<ZVGShape> shape;
  try {
    CQZBoxRecord record(boxID);
    // The picture's frame: its stored frame when the record carries the
    // picture's information (its bounds from byte 10), else the host's fixed
    // rectangle of the record's picture rectangle.  The frame is the
    // picture's own, at 100 %: the picture's matrix, which places the shape
    // in the box, holds the picture's scale.
    fixedrect frame{};
    const Handle info = record->info;
    const bool hasInfo = info != nullptr && *info != nullptr && GetHandleSize(info) >= 10 + Size(sizeof(fixedrect));
    UInt32 type = kTypePICT;
    if (hasInfo) {
      const UInt8* p = reinterpret_cast<const UInt8*>(*info);
      type = (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | UInt32(p[3]);
      fixedrect stored{};
      std::memcpy(&stored, p + 10, sizeof stored);
      frame.bottom = Fixed(SInt64(stored.bottom) - SInt64(stored.top));
      frame.right = Fixed(SInt64(stored.right) - SInt64(stored.left));
    } else {
      const Rect bounds = record->picture.bounds;
      QZCall<qzslot::fixedrect9_fromxrect>(&bounds, &frame);
    }
    // The picture's own clipping region: for PICT pictures, pictures
    // without information, and EPS pictures that are no DCS files.
    bool withRegion = !frameOnly && (!hasInfo || type == kTypePICT);
    if (!frameOnly && !withRegion && (type == kTypeEPSF || type == kTypeEPSP)) {
      std::vector<UInt8> eps(size_t(kQZEPSInfoSize), 0);
      withRegion = qzutil::GetEPSInfo(boxID, eps.data(), kQZEPSInfoSize) != 0 || (eps[0] & 0xC0) == 0;
    }
    RgnHandle rgn = nullptr;
    if (withRegion && reading.clip != nullptr) {
      rgn = NewRgn();
      CopyRgn(static_cast<RgnHandle>(*reading.clip), rgn);
    }
    shape = std::make_unique<ZVGShape>();
    SetPictureShape(*shape, rgn, frame);
    if (rgn != nullptr) DisposeRgn(rgn);
    if (frame.top != 0 || frame.left != 0) shape->Offset(-frame.left, -frame.top);
  } catch (...) {
  }
  return shape.release();
}

Picture** CPageItemImageEngine::GetBlendImage(SInt32 resourceFile, SInt32 resourceID) {
  if (resourceID < -32768 || resourceID > 32767 || resourceFile < -32768 || resourceFile > 32767) return nullptr;
  CSaveResFile save(static_cast<short>(resourceFile));
  return reinterpret_cast<Picture**>(Get1Resource('PICT', static_cast<ResID>(resourceID)));
}

void CPageItemImageEngine::ReleaseBlendImage(Picture** picture) {
  if (picture != nullptr) ReleaseResource(reinterpret_cast<Handle>(picture));
}
