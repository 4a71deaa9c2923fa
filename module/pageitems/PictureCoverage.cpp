#include "module/pageitems/PictureCoverage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/CException.h"
#include "foundation/CMatrix.h"
#include "foundation/DrawingGuards.h"
#include "foundation/Utilities.h"
#include "host/QZCall.h"
#include "host/QZDocuments.h"
#include "host/QZGeometry.h"
#include "host/QZHelpers.h"
#include "hostapi/QZSlots.h"
#include "module/pageitems/CPageItemImageEngine.h"
#include "module/pageitems/CZVGPageItem.h"
#include "module/pageitems/IPicturePageItem.h"
#include "pixels/CRasterPixelEngine.h"
#include "pixels/CTile.h"

namespace {

// The canvas background the module gives the host: opaque white (the
// coverage does not depend on it).
constexpr QZXColor kCoverageCanvas{0x10000, 0x10000, 0, 0, {0, 0, 0}, 0};
// The bytes of pixels one band of a coverage rendering takes from the host.
constexpr SInt64 kCoverageBandBytes = SInt64(16) << 20;
// The most samples a coverage keeps.
constexpr SInt64 kCoverageMostBytes = SInt64(1) << 30;

// Releases what a rendering retained, on every way out.
struct CoverageInfoScope {
  QZXImageInfoRef info = nullptr;
  ~CoverageInfoScope() {
    if (info != nullptr) QZCall<qzslot::ltxic2_releaseinfo>(info);
  }
};
struct CoverageImageScope {
  QZImageRef image = nullptr;
  ~CoverageImageScope() {
    if (image != nullptr) QZCall<qzslot::vqic1_release>(image);
  }
};

// The rows of a coverage band as the host delivers them: each tile's
// pixels are R G B A bytes, the coverage in the first three.
struct CoverageRowsReceiver {
  unsigned char* out = nullptr;  // the band's first sample
  SInt32 width = 0;              // samples a row
  SInt32 rows = 0;               // rows of the band
  SInt32 row = 0;                // the next row to fill
  bool broken = false;

  static void Receive(VQTile* tile, UInt32, void* refcon) {
    auto* self = static_cast<CoverageRowsReceiver*>(refcon);
    if (self != nullptr) self->Take(tile);
  }

  void Take(VQTile* tile) {
    UInt32 tileWidth = 0, tileHeight = 0;
    if (QZCall<qzslot::vqtile0_width>(tile, &tileWidth) != 0 ||
        QZCall<qzslot::vqtile1_height>(tile, &tileHeight) != 0 || SInt64(tileWidth) < width) {
      broken = true;
      return;
    }
    for (UInt32 r = 0; r < tileHeight && row < rows; ++r, ++row) {
      const UInt8* source = QZCall<qzslot::vqtile2_rowaddress>(tile, r);
      if (source == nullptr) {
        broken = true;
        return;
      }
      unsigned char* d = out + SInt64(row) * width;
      for (SInt32 x = 0; x < width; ++x) d[x] = source[4 * SInt64(x)];
    }
  }
};

// Rows [first, first + count) of the coverage of a canvas width x height
// pixels at the region's top-left, into `out` (count rows of width
// samples).  False when the host does not render or deliver them whole.
bool RenderCoverageRows(SInt32 box, const fixedrect& region, Fixed scale, SInt32 width, SInt32 height, SInt32 first,
                        SInt32 count, unsigned char* out) {
  CoverageInfoScope settings;
  if (QZCall<qzslot::ltxic1_retaininfo>(&settings.info) != 0 || settings.info == nullptr) return false;
  QZXCanvasRef canvas = nullptr;
  if (QZCall<qzslot::ltxic3_getcanvas>(settings.info, &canvas) != 0 || canvas == nullptr) return false;
  // The settings of every rendering the module asks for, so that the
  // coverage is made as the drawing it goes with is.
  QZXImageFlagsRef flags = nullptr;
  if (QZCall<qzslot::ltxic9_getflags>(settings.info, &flags) != 0 || flags == nullptr) return false;
  if (QZCall<qzslot::ltxic77_clearflags>(flags) != 0) return false;
  QZCall<qzslot::ltxic62_setflag>(flags, UInt8(1));
  QZCall<qzslot::ltxic79_setflag>(flags, UInt8(1));
  QZCall<qzslot::ltxic83_setflag>(flags, UInt8(1));
  QZCall<qzslot::ltxic48_setflag>(flags, UInt8(1));
  QZCall<qzslot::ltxic42_setflag>(flags, UInt8(0));
  QZCall<qzslot::ltxic46_setflag>(flags, UInt8(0));
  QZCall<qzslot::ltxic38_setflag>(flags, UInt8(0));
  QZCall<qzslot::ltxic70_setflag>(flags, UInt8(1));
  QZCall<qzslot::ltxic30_setbackcolor>(canvas, kCoverageCanvas);
  QZCall<qzslot::ltxic16_setcanvaswidth>(canvas, double(width));
  QZCall<qzslot::ltxic18_setcanvasheight>(canvas, double(height));
  QZCall<qzslot::ltxic12_setcanvasorigin>(canvas, Fix2X(region.left), Fix2X(region.top));
  QZCall<qzslot::ltxic14_setcanvasrows>(canvas, double(first), double(count));
  QZCall<qzslot::ltxic8_setimagekind>(settings.info, kQZXImageKindCoverage);
  QZCall<qzslot::ltxic20_sethres>(canvas, 72.0);
  QZCall<qzslot::ltxic22_setvres>(canvas, 72.0);
  QZCall<qzslot::ltxic24_sethscale>(canvas, Fix2X(scale));
  QZCall<qzslot::ltxic26_setvscale>(canvas, Fix2X(scale));
  CoverageImageScope rendering;
  if (QZCall<qzslot::picture92_layouttoimage>(box, settings.info, &rendering.image) != 0 || rendering.image == nullptr)
    return false;
  UInt32 imageWidth = 0, imageHeight = 0;
  QZCall<qzslot::vqic3_width>(rendering.image, &imageWidth);
  QZCall<qzslot::vqic4_height>(rendering.image, &imageHeight);
  if (SInt64(imageWidth) < width || SInt64(imageHeight) < count) return false;
  CoverageRowsReceiver receiver;
  receiver.out = out;
  receiver.width = width;
  receiver.rows = count;
  const SInt32 err = QZCall<qzslot::vqic10_settiledata>(rendering.image, 0.0, 0.0, double(width), double(count),
                                                &CoverageRowsReceiver::Receive, static_cast<void*>(&receiver));
  return err == 0 && !receiver.broken && receiver.row == count;
}

// How many colour planes of a tile of `mode` carry ink: none for modes whose
// samples are no inks or lightnesses of their own (Lab, indexed, ...).
SInt32 CoverageInkPlanes(PixelMode mode) {
  switch (mode) {
    case kImageModeGrayScale: return 1;
    case kImageModeRGBColor: return 3;
    case kImageModeCMYKColor: return 4;
    default: return 0;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The coverage

CHostCoveragePixelEngine::CHostCoveragePixelEngine(SInt32 box, const fixedrect& region, Fixed scale, SInt32 width,
                                                   SInt32 height)
    : CPixelEngine() {
  if (width < 1 || height < 1 || width > 32767 || height > 32767 || SInt64(width) * height > kCoverageMostBytes ||
      !(scale > 0)) {
    throw CException("CHostCoveragePixelEngine: region out of range", paramErr);
  }
  mSamples.resize(size_t(SInt64(width) * height));
  const SInt32 bandRows = SInt32(std::clamp<SInt64>(kCoverageBandBytes / (SInt64(width) * 4), 1, height));
  for (SInt32 first = 0; first < height; first += bandRows) {
    const SInt32 rows = std::min(bandRows, height - first);
    if (!RenderCoverageRows(box, region, scale, width, height, first, rows,
                            mSamples.data() + SInt64(first) * width)) {
      throw CLoggingException("CHostCoveragePixelEngine", "the host did not render the coverage of box 0x%X.",
                              unsigned(box));
    }
  }
  SPixelInfo d;
  d.dpi = 72.0;
  d.bounds = CRect(0, 0, height, width);
  d.loPlane = 0;
  d.hiPlane = 0;
  d.colBytes = 1;
  d.rowBytes = (width + 15) & ~15;
  d.planeBytes = d.rowBytes * height;
  d.mode = kImageModeGrayScale;
  // A matte: the coverage is black.
  d.whiteIsZero = true;
  Initialize(d, 0);
  SetMatrix(CMatrix(width, 0, 0, height, 0, 0));
  SetMaximumTileHeight(height);
}

UInt8 CHostCoveragePixelEngine::CoverageAt(SInt32 x, SInt32 y) const {
  const SInt32 w = width(), h = height();
  if (x < 0 || y < 0 || x >= w || y >= h) return 0;
  return mSamples[size_t(SInt64(y) * w + x)];
}

void CHostCoveragePixelEngine::GetTile(CTile* tile) const {
  if (tile == nullptr || tile->buffer() == nullptr || tile->depth() != 8) return;
  const CRect eb = bounds(), tb = tile->bounds();
  const SInt32 W = width(), H = height();
  const SInt32 left = tolong(tb.left - eb.left), top = tolong(tb.top - eb.top);
  const bool complement = !tile->whiteIsZero();
  const unsigned char none = complement ? 255 : 0;
  const SInt64 rowBytes = tile->rowBytes(), col = tile->colBytes(), room = tile->bytes();
  const SInt32 w = tile->width();
  // The tile's columns that lie over the rendering.
  const SInt32 from = std::clamp(-left, 0, std::max(w, 0)), to = std::clamp(W - left, from, std::max(w, 0));
  unsigned char* dst = tile->buffer();
  for (SInt32 r = 0; r < tile->height(); ++r) {
    const SInt64 start = SInt64(r) * rowBytes;
    if (start < 0 || w < 1) continue;
    // Samples of the row that lie in the buffer: a row is cut short at its
    // end, never beyond.
    const SInt64 fit = col > 0 ? std::min<SInt64>(w, (room - start + col - 1) / col) : 0;
    if (fit < 1) continue;
    unsigned char* out = dst + start;
    const SInt32 y = top + r;
    const SInt32 a = SInt32(std::min<SInt64>(from, fit)), b = SInt32(std::min<SInt64>(to, fit));
    const bool rowIn = y >= 0 && y < H;
    for (SInt32 i = 0; i < (rowIn ? a : SInt32(fit)); ++i) out[SInt64(i) * col] = none;
    if (!rowIn) continue;
    const unsigned char* row = mSamples.data() + SInt64(y) * W;
    if (col == 1 && !complement) {
      if (b > a) std::memcpy(out + a, row + (left + a), size_t(b - a));
    } else {
      for (SInt32 i = a; i < b; ++i) {
        const unsigned char c = row[left + i];
        out[SInt64(i) * col] = complement ? static_cast<unsigned char>(255 - c) : c;
      }
    }
    for (SInt32 i = b; i < fit; ++i) out[SInt64(i) * col] = none;
  }
}

// ---------------------------------------------------------------------------
// The drawing made straight

CStraightDrawingPixelEngine::CStraightDrawingPixelEngine(CPixelEngine* drawing,
                                                         std::shared_ptr<const CHostCoveragePixelEngine> coverage,
                                                         bool opacity)
    : mDrawing(drawing), mCoverage(std::move(coverage)), mOpacity(opacity) {
  if (mDrawing == nullptr || mCoverage == nullptr || mDrawing->width() != mCoverage->width() ||
      mDrawing->height() != mCoverage->height()) {
    throw CException("CStraightDrawingPixelEngine: the drawing and its coverage differ", paramErr);
  }
  TakeOverDescription(*this, *mDrawing);
}

CStraightDrawingPixelEngine::~CStraightDrawingPixelEngine() = default;

void CStraightDrawingPixelEngine::origin(const CPoint& p) {
  CPixelEngine::origin(p);
  mDrawing->origin(p);
}

void CStraightDrawingPixelEngine::GetTile(CTile* tile) const {
  if (tile == nullptr) return;
  CPixelEngine::GetTile(mDrawing.get(), tile);
  if (tile->buffer() == nullptr) return;
  const CRect eb = mDrawing->bounds(), tb = tile->bounds();
  const SInt32 left = tolong(tb.left - eb.left), top = tolong(tb.top - eb.top);
  const SInt32 w = tile->width(), h = tile->height();
  if (mOpacity) {
    unsigned char* map = tile->makeOpacityMap(true);
    const SInt64 mapRow = tile->getOpacityMapRowbytes();
    for (SInt32 r = 0; r < h; ++r)
      for (SInt32 i = 0; i < w; ++i) map[SInt64(r) * mapRow + i] = mCoverage->CoverageAt(left + i, top + r);
  }
  if (tile->depth() != 8) return;
  const SInt32 inks =
      std::min<SInt32>(CoverageInkPlanes(PixelMode(tile->mode())), tile->hiPlane() - tile->loPlane() + 1);
  // Samples are inks where white is zero, their complement otherwise.
  const bool wiz = tile->whiteIsZero();
  const SInt64 rowBytes = tile->rowBytes(), col = tile->colBytes(), plane = tile->planeBytes(), room = tile->bytes();
  unsigned char* dst = tile->buffer();
  for (SInt32 r = 0; r < h; ++r)
    for (SInt32 i = 0; i < w; ++i) {
      const UInt32 c = mCoverage->CoverageAt(left + i, top + r);
      if (c == 255) continue;
      for (SInt32 p = 0; p < inks; ++p) {
        const SInt64 at = SInt64(r) * rowBytes + SInt64(p) * plane + SInt64(i) * col;
        if (at < 0 || at >= room) continue;
        // The drawing over white is the colour's ink times the coverage:
        // divided by it again (no ink where nothing is painted).
        const UInt32 ink = wiz ? dst[at] : 255u - dst[at];
        const UInt32 straight = c == 0 ? 0 : std::min<UInt32>(255, (ink * 255 + c / 2) / c);
        dst[at] = static_cast<unsigned char>(wiz ? straight : 255 - straight);
      }
    }
}

// ---------------------------------------------------------------------------
// Where the host draws a picture, and its coverage there

bool GetHostPictureRegion(const CPageItemImageEngine& engine, const IGenericPageItem& item,
                          const IPicturePageItem& picture, HostPictureRegion& out) {
  const double s = engine.GetScale();
  if (!(s > 0)) return false;
  // The item's content canvas: its clipping box at the engine's scale, the
  // box's top-left corner at pixel (0, 0) (as the content image and the
  // preview matte lie).
  const CRect clip = engine.GetItemPixelBox(item);
  SPixelInfo canvas;
  engine.CreatePixelInfo(item, canvas, kImageModeDefault, 0);
  // The picture's extent on the canvas: its frame at 100 % placed by the
  // picture's matrix, in whole pixels, within the canvas.
  const CRect frame = picture.GetBoundingBox(false);
  CRect extent(0, 0, frame.Height(), frame.Width());
  CVectorMatrix(engine.GetImageTransform(item)).Transform(extent);
  extent.Scale(s, s);
  const double top = std::clamp(std::floor(extent.top), 0.0, double(canvas.height()));
  const double left = std::clamp(std::floor(extent.left), 0.0, double(canvas.width()));
  const double bottom = std::clamp(std::ceil(extent.bottom), 0.0, double(canvas.height()));
  const double right = std::clamp(std::ceil(extent.right), 0.0, double(canvas.width()));
  if (!(bottom > top) || !(right > left)) return false;
  if (bottom - top > 32767 || right - left > 32767)
    throw CException("The picture is too large to be drawn at this resolution", paramErr);
  // The host renders a page region from its top-left corner: the region of
  // those pixels, whose corner is the canvas's corner moved by them.
  const CRect region(clip.top + top / s, clip.left + left / s, clip.top + bottom / s, clip.left + right / s);
  qzutil::qz_rect2frect(region, &out.area);
  out.pixels = CRect(top, left, bottom, right);
  out.scale = Fixed(std::clamp(s * 65536.0, -2147483648.0, 2147483647.0));
  return true;
}

CPixelEngine* HostPictureCoverage(const CPageItemImageEngine& engine, const IGenericPageItem& item,
                                  const IPicturePageItem& picture) {
  HostPictureRegion where;
  if (!GetHostPictureRegion(engine, item, picture, where)) return nullptr;
  std::unique_ptr<CHostCoveragePixelEngine> coverage;
  {
    CSavePort port;
    qzutil::SelectCurrentDocument();
    CPictureBackgroundLeftOut background(item);
    coverage = std::make_unique<CHostCoveragePixelEngine>(item.GetID(), where.area, where.scale,
                                                          tolong(where.pixels.Width()), tolong(where.pixels.Height()));
  }
  coverage->origin(CPoint(where.pixels.left, where.pixels.top));
  return coverage.release();
}

CPixelEngine* HostCanvasCoverage(const CPageItemImageEngine& engine, const IGenericPageItem& item) {
  const double s = engine.GetScale();
  if (!(s > 0)) return nullptr;
  const CRect clip = engine.GetItemPixelBox(item);
  SPixelInfo canvas;
  engine.CreatePixelInfo(item, canvas, kImageModeDefault, 0);
  const SInt32 width = canvas.width(), height = canvas.height();
  if (width < 1 || height < 1) return nullptr;
  const CRect region(clip.top, clip.left, clip.top + height / s, clip.left + width / s);
  fixedrect area{};
  qzutil::qz_rect2frect(region, &area);
  const Fixed scale = Fixed(std::clamp(s * 65536.0, -2147483648.0, 2147483647.0));
  std::unique_ptr<CHostCoveragePixelEngine> coverage;
  {
    CSavePort port;
    qzutil::SelectCurrentDocument();
    coverage = std::make_unique<CHostCoveragePixelEngine>(item.GetID(), area, scale, width, height);
  }
  coverage->origin(CPoint(0, 0));
  return coverage.release();
}

// ---------------------------------------------------------------------------

CPictureBackgroundGiven::CPictureBackgroundGiven(const IGenericPageItem& item) : mBox(item.GetID()) {
  const CPageItem box(mBox);
  if (!box.IsValid() || box.IsLine() || !box.IsTransparent()) return;
  box.SetColorNone(false, false);
  // Whatever the write answered, a box given a background loses it again.
  mOn = !box.IsTransparent();
}

CPictureBackgroundGiven::~CPictureBackgroundGiven() {
  if (mOn) CPageItem(mBox).SetColorNone(true, false);
}

// ---------------------------------------------------------------------------

CPictureBackgroundLeftOut::CPictureBackgroundLeftOut(const IGenericPageItem& item) : mBox(item.GetID()) {
  const CPageItem box(mBox);
  if (!box.IsValid() || box.IsLine() || box.IsTransparent()) return;
  box.SetColorNone(true, false);
  // Whatever the write answered, a box left without its background gets it
  // back.
  mOn = box.IsTransparent();
}

CPictureBackgroundLeftOut::~CPictureBackgroundLeftOut() {
  if (mOn) CPageItem(mBox).SetColorNone(false, false);
}
