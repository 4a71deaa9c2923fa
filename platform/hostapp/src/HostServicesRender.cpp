// Host services of rendering of a box's layout into images delivered tile by
// tile, and host pixel maps.
//
// A box's layout is rendered with the document renderer into a canvas of the
// size the module sets, at the canvas's scale and resolution, on the
// canvas's background colour, with only the box (and the members of a group)
// drawn.  The canvas lies on the spread at the origin the module gives (the
// box's own top-left otherwise) and may be asked for some of its rows only,
// so that a region rendered in bands stacks into exactly the pixels of one
// rendering.  The image is handed to the module as an image container whose
// pixels the module reads as full-width tiles of 32-bit pixels, top down.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>

#include "HostImages.h"
#include "HostState.h"
#include "RowRuns.h"
#include "hostapp/Render.h"

namespace hostapp {

namespace {

using namespace qzslot;

// Answers of these services: zero is success. The negative values tell bad arguments, a box
// without a document or a rendering that threw, and exhausted memory apart.
constexpr SInt32 kParamErr = -50;
constexpr SInt32 kNotFound = -1;
constexpr SInt32 kMemFullErr = -108;

bool Finite(double v) { return std::isfinite(v); }

// ---- settings ----------------------------------------------------------------------

SInt32 RetainInfo(QZHost& h, QZXImageInfoRef* info) {
  if (info == nullptr) return kParamErr;
  *info = NewImageInfo(h);
  return 0;
}

SInt32 ReleaseInfo(QZHost& h, QZXImageInfoRef info) { return ReleaseImageInfo(h, info) ? 0 : kParamErr; }

// The reference is the address of the canvas inside the settings record, not a separate
// allocation, so it must not be used after the record is released. The setters below find the
// canvas again through FindCanvas before they write to it.
SInt32 GetCanvas(QZHost& h, QZXImageInfoRef info, QZXCanvasRef* canvas) {
  QZXImageInfoRec* rec = FindImageInfo(h, info);
  if (rec == nullptr || canvas == nullptr) return kParamErr;
  *canvas = reinterpret_cast<QZXCanvasRef>(&rec->canvas);
  return 0;
}

SInt32 GetFlags(QZHost& h, QZXImageInfoRef info, QZXImageFlagsRef* flags) {
  QZXImageInfoRec* rec = FindImageInfo(h, info);
  if (rec == nullptr || flags == nullptr) return kParamErr;
  *flags = reinterpret_cast<QZXImageFlagsRef>(&rec->flags);
  return 0;
}

SInt32 SetImageKind(QZHost& h, QZXImageInfoRef info, UInt32 kind) {
  QZXImageInfoRec* rec = FindImageInfo(h, info);
  if (rec == nullptr) return kParamErr;
  rec->kind = kind;
  return 0;
}

// An origin may be negative, so just NaN and infinities are refused; they would otherwise run
// through the area computed in LayoutToImage.
SInt32 SetOrigin(QZHost& h, QZXCanvasRef canvas, double x, double y) {
  QZXCanvasRec* c = FindCanvas(h, canvas);
  if (c == nullptr || !Finite(x) || !Finite(y)) return kParamErr;
  // A flag of its own is needed because 0, 0 is a valid origin; while it is unset, LayoutToImage
  // starts at the box's top-left.
  c->originSet = true;
  c->originH = x;
  c->originV = y;
  return 0;
}

SInt32 SetRows(QZHost& h, QZXCanvasRef canvas, double first, double count) {
  QZXCanvasRec* c = FindCanvas(h, canvas);
  // The ranges are written negated so that NaN, for which each comparison is false, is refused as
  // well. The band is not measured against the canvas height here, since the height may be set
  // later; LayoutToImage does that.
  if (c == nullptr || !(first >= 0 && first <= 32767) || !(count >= 1 && count <= 32767)) return kParamErr;
  c->rowsSet = true;
  // Fractions are dropped: a first row of 10.9 and a count of 5.5 give the five rows 10 to 14.
  c->firstRow = std::floor(first);
  c->rowCount = std::floor(count);
  return 0;
}

// Canvas sizes are whole pixels of at most 32767.
SInt32 SetSize(QZHost& h, QZXCanvasRef canvas, double value, double QZXCanvasRec::*field) {
  QZXCanvasRec* c = FindCanvas(h, canvas);
  // Zero is accepted here, and 0.7 is stored as zero, but LayoutToImage refuses a canvas of less
  // than one pixel either way.
  if (c == nullptr || !(value >= 0 && value <= 32767)) return kParamErr;
  c->*field = std::floor(value);
  return 0;
}
SInt32 SetWidth(QZHost& h, QZXCanvasRef canvas, double v) { return SetSize(h, canvas, v, &QZXCanvasRec::width); }
SInt32 SetHeight(QZHost& h, QZXCanvasRef canvas, double v) { return SetSize(h, canvas, v, &QZXCanvasRec::height); }

// Shared by resolutions and scales. Their products divide the canvas size in LayoutToImage, so
// zero, negative values and NaN must not be stored. Unlike sizes, fractions are kept.
SInt32 SetPositive(QZHost& h, QZXCanvasRef canvas, double value, double QZXCanvasRec::*field) {
  QZXCanvasRec* c = FindCanvas(h, canvas);
  if (c == nullptr || !(value > 0 && value <= 72000)) return kParamErr;
  c->*field = value;
  return 0;
}
SInt32 SetHRes(QZHost& h, QZXCanvasRef canvas, double v) { return SetPositive(h, canvas, v, &QZXCanvasRec::hres); }
SInt32 SetVRes(QZHost& h, QZXCanvasRef canvas, double v) { return SetPositive(h, canvas, v, &QZXCanvasRec::vres); }
SInt32 SetHScale(QZHost& h, QZXCanvasRef canvas, double v) { return SetPositive(h, canvas, v, &QZXCanvasRec::hscale); }
SInt32 SetVScale(QZHost& h, QZXCanvasRef canvas, double v) { return SetPositive(h, canvas, v, &QZXCanvasRec::vscale); }

SInt32 SetBackColor(QZHost& h, QZXCanvasRef canvas, QZXColor colour) {
  QZXCanvasRec* c = FindCanvas(h, canvas);
  // BackgroundBytes takes space 0 as a single level and anything else as three components, so
  // other spaces have to be stopped here.
  if (c == nullptr || (colour.space != 0 && colour.space != 1)) return kParamErr;
  c->background = colour;
  return 0;
}

// The slot number is a template argument because the services share one signature and are not told
// which slot called them; each instance stores its value under its own number.
template <int Slot>
SInt32 SetFlag(QZHost& h, QZXImageFlagsRef flags, UInt8 value) {
  QZXImageFlagsRec* f = FindFlags(h, flags);
  if (f == nullptr) return kParamErr;
  f->values[Slot] = value;
  return 0;
}

SInt32 ClearFlags(QZHost& h, QZXImageFlagsRef flags) {
  QZXImageFlagsRec* f = FindFlags(h, flags);
  if (f == nullptr) return kParamErr;
  f->values.clear();
  return 0;
}

// ---- rendering ------------------------------------------------------------------------

UInt8 Channel(Fixed v) {
  // Clamping first keeps the product within 0 to 255, so the narrowing cannot wrap: 0.5 gives
  // 127.5, which rounds to 128, and 1.5 gives 255.
  const double d = std::clamp(FromFixed(v), 0.0, 1.0);
  return UInt8(std::lround(d * 255.0));
}

// The background as bytes A R G B.
void BackgroundBytes(const QZXColor& c, UInt8 out[4]) {
  out[0] = Channel(c.alpha);
  if (c.space == 0) {
    out[1] = out[2] = out[3] = Channel(c.level);
  } else {
    // The high byte of a 16-bit component is kept without rounding: 0x80FF gives 0x80.
    for (int i = 0; i < 3; ++i) out[1 + i] = UInt8(c.components[i] >> 8);
  }
}

// Opaque white is the one background the renderer is asked to lay down itself, which spares the
// pass of CompositeOver.
bool IsOpaqueWhite(const UInt8 bg[4]) { return bg[0] == 255 && bg[1] == 255 && bg[2] == 255 && bg[3] == 255; }

// Puts every pixel (not premultiplied A R G B) over the background, rows
// shared out among the rendering's threads.
void CompositeOver(PixelMap& map, const UInt8 bg[4], int threads) {
  const UInt32 ba = bg[0];
  // A run writes just its own rows, and a pixel's result depends on that pixel and the background
  // alone, so the split into runs does not change the image.
  ForRowRuns(map.height, threads, [&](SInt32 first, SInt32 count) {
    for (SInt32 y = first; y < first + count; ++y) {
      UInt8* row = map.bytes.data() + size_t(y) * size_t(map.rowBytes);
      for (SInt32 x = 0; x < map.width; ++x) {
        UInt8* p = row + 4 * size_t(x);
        const UInt32 a = p[0];
        // Out alpha = a + ba (1 - a), colours weighted likewise.
        const UInt32 outA255 = a * 255 + ba * (255 - a);  // scaled by 255
        // The sum is zero just when pixel and background are both fully clear. There is no colour
        // to weight then, and the division below would be by zero.
        if (outA255 == 0) {
          p[0] = p[1] = p[2] = p[3] = 0;
          continue;
        }
        for (int i = 1; i < 4; ++i) {
          // The sum is at most 255 * 255 * 255, which fits 32 bits, and adding half the divisor
          // rounds to nearest. For example, 200 at alpha 128 over opaque white: outA255 is 65025,
          // num is 14786175, and the result is 227.
          const UInt32 num = UInt32(p[i]) * a * 255 + UInt32(bg[i]) * ba * (255 - a);
          p[i] = UInt8(std::min<UInt32>(255, (num + outA255 / 2) / outA255));
        }
        // Takes the factor 255 out again, rounded: alpha 128 over a background alpha of 100 gives
        // 45340, which becomes 178.
        p[0] = UInt8((outA255 + 127) / 255);
      }
    }
  });
}

// Checks arguments, canvas and limits before the costly rendering, then renders, composites if
// needed and wraps the pixels in a container. The caller's reference is cleared ahead of the other
// checks, so a refused call does not leave an old image in it.
SInt32 LayoutToImage(QZHost& h, SInt32 box, QZXImageInfoRef info, QZImageRef* image) {
  if (image == nullptr) return kParamErr;
  *image = nullptr;
  QZXImageInfoRec* rec = FindImageInfo(h, info);
  if (rec == nullptr) return kParamErr;
  Item* item = nullptr;
  SInt16 docID = -1;
  Document* doc = DocOfItem(h, box, &item, &docID);
  if (doc == nullptr) return kNotFound;
  const QZXCanvasRec& c = rec->canvas;
  const SInt32 width = SInt32(c.width), height = SInt32(c.height);
  if (width < 1 || height < 1) return kParamErr;
  SInt32 firstRow = 0, rowCount = height;
  if (c.rowsSet) {
    firstRow = SInt32(c.firstRow);
    rowCount = SInt32(c.rowCount);
    // Both numbers are at most 32767, so the sum cannot overflow. A band may end exactly at the
    // canvas's end: of 100 rows, 40 from row 60 pass and 41 do not.
    if (firstRow + rowCount > height) return kParamErr;
  }
  const UInt64 limit = h.Options().renderPixelLimit;
  // The limit counts the pixels of the band, not of the whole canvas, and zero means no limit.
  // With a limit of 100000000, a canvas of 20000 by 20000 is refused in one piece but passes in
  // bands of 5000 rows. The product is taken in 64 bits so that it cannot wrap.
  if (limit != 0 && UInt64(width) * UInt64(rowCount) > limit) return h.Options().renderFailureAnswer;
  if (h.Options().failRenderingOfBox != 0 && box == h.Options().failRenderingOfBox) return h.Options().renderFailureAnswer;

  // Pixels per point in each direction.
  const double sx = c.hscale * c.hres / 72.0, sy = c.vscale * c.vres / 72.0;
  // Exceptions end in this function and become answers, since the module expects a result code.
  try {
    Renderer renderer(*doc);
    PointD origin{c.originH, c.originV};
    if (!c.originSet) {
      const RectD itemArea = renderer.ItemArea(box);
      origin = PointD{itemArea.left, itemArea.top};
    }
    // The area covers the full canvas height even when a band is asked for; the band goes to
    // RenderArea separately, so that all bands share one pixel grid. At 150 pixels per inch and
    // scale 1, sx is 2.0833 and 600 pixels span 288 points.
    const RectD area{origin.y, origin.x, origin.y + height / sy, origin.x + width / sx};
    UInt8 bg[4];
    BackgroundBytes(c.background, bg);
    RenderOptions options;
    options.whiteBackground = IsOpaqueWhite(bg);
    // The page's inks, on white, for the kinds that ask for them.
    if (rec->kind == kQZXImageKindCMYKInks || rec->kind == kQZXImageKindGreyInks) {
      options.inks = rec->kind == kQZXImageKindCMYKInks ? PageInks::kCMYK : PageInks::kGrey;
      // This also keeps CompositeOver from running below, so the module's background colour plays
      // no part in the ink kinds.
      options.whiteBackground = true;
    }
    // The coverage: the alpha of the drawing on a clear canvas.
    const bool coverage = rec->kind == kQZXImageKindCoverage;
    if (coverage) {
      // An opaque white background may have switched this on above. It has to be off again,
      // because on an opaque ground the alpha would no longer show what was drawn.
      options.whiteBackground = false;
      options.coverage = true;
    }
    options.drawPicture = [&h](SInt32 b) { return h.DrawsPicture(b); };
    const std::vector<SInt32> only{box};
    PixelMap map = renderer.RenderArea(doc->SpreadOf(box), area, width, height, options, firstRow, rowCount, &only);
    // Coverage must stay as drawn, and a white ground is already in the pixels; other backgrounds
    // are put under the drawing here.
    if (!coverage && !options.whiteBackground) {
      CompositeOver(map, bg, RenderingThreads(options.threads));
    }
    // A picture that fails does not fail the rendering: the error goes to the trace and the image
    // is still delivered.
    for (const auto& [path, message] : renderer.PictureErrors()) h.Trace().Add("host.picture(" + path + ") = " + message);
    *image = NewImage(h, std::move(map));
    if (QZImageContainerRec* made = FindImage(h, *image); made != nullptr)
      made->inks = options.inks == PageInks::kCMYK;
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, which would otherwise turn a lack of memory
    // into kNotFound.
    return kMemFullErr;
  } catch (const std::exception& e) {
    h.Trace().Add(std::string("host.render = ") + e.what());
    return kNotFound;
  }
  return *image != nullptr ? 0 : kMemFullErr;
}

// ---- host pixel maps ---------------------------------------------------------------

SavedPixMapHandle AllocPixMap(QZHost& h, SInt16 format, const Rect* bounds, SInt16, SInt32, SInt32, SInt16, SInt32) {
  // The format and the bounds alone decide the new map; the remaining arguments belong to the
  // slot's signature and are not read.
  if (bounds == nullptr) return nullptr;
  return NewSavedPixMap(h, format, *bounds);
}

SInt32 DisposePixMap(QZHost& h, SavedPixMapHandle pixmap) { return DisposeSavedPixMap(h, pixmap) ? 0 : kParamErr; }

// The lock is a flag and not a count, so one unlock undoes several locks. The answered pointer
// leads into the host's record and must not outlive it.
PixMapPtr LockPixMap(QZHost& h, SavedPixMapHandle pixmap, SInt32) {
  savedpixmap* rec = FindSavedPixMap(h, pixmap);
  if (rec == nullptr) return nullptr;
  rec->locked = 1;
  return &rec->pixmap;
}

SInt32 UnlockPixMap(QZHost& h, SavedPixMapHandle pixmap) {
  savedpixmap* rec = FindSavedPixMap(h, pixmap);
  if (rec == nullptr) return kParamErr;
  rec->locked = 0;
  return 0;
}

// ---- images and tiles --------------------------------------------------------------

SInt32 ReleaseContainer(QZHost& h, QZImageRef image) { return ReleaseImage(h, image) ? 0 : kParamErr; }

SInt32 ImageWidth(QZHost& h, QZImageRef image, UInt32* width) {
  QZImageContainerRec* rec = FindImage(h, image);
  if (rec == nullptr || width == nullptr) return kParamErr;
  *width = UInt32(rec->pixels.width);
  return 0;
}

SInt32 ImageHeight(QZHost& h, QZImageRef image, UInt32* height) {
  QZImageContainerRec* rec = FindImage(h, image);
  if (rec == nullptr || height == nullptr) return kParamErr;
  *height = UInt32(rec->pixels.height);
  return 0;
}

// Cuts the area into full-width strips of the host's tile height and calls proc for each before
// returning. An area of 100 rows with 32 rows per tile gives tiles 0 to 3 of 32, 32, 32 and 4
// rows.
SInt32 SetTileData(QZHost& h, QZImageRef image, double x, double y, double width, double height, VQTileProc proc,
                   void* refcon) {
  QZImageContainerRec* rec = FindImage(h, image);
  if (rec == nullptr || proc == nullptr) return kParamErr;
  const PixelMap& px = rec->pixels;
  if (!(x >= 0 && y >= 0 && width >= 0 && height >= 0)) return kParamErr;
  // The sums are checked before fractions are cut off. Cutting can only make each part smaller, so
  // the whole-pixel area stays inside the image too.
  if (!(x + width <= px.width && y + height <= px.height)) return kParamErr;
  const SInt32 left = SInt32(x), top = SInt32(y), w = SInt32(width), rowsAll = SInt32(height);
  // At least one row per tile, since a step of zero would keep the loop from advancing.
  const SInt32 perTile = std::max<SInt32>(1, h.Options().tileRows);
  const SInt32 limit = h.Options().tileDeliveryLimit;
  SInt32 index = 0;
  // One tile's memory serves every tile: each is written whole before it
  // is handed out.
  VQTile tile;
  for (SInt32 row = 0; row < rowsAll; row += perTile, ++index) {
    // A negative limit means none. A limit of 2 delivers tiles 0 and 1 and answers -1 when a third
    // is due; an area that needs no more than two still ends with 0.
    if (limit >= 0 && index >= limit) return -1;
    tile.width = w;
    tile.rows = std::min(perTile, rowsAll - row);
    tile.rowBytes = 4 * w;
    // A resize may move the bytes, so row addresses from one tile must not be used for the next.
    tile.bytes.resize(size_t(tile.rowBytes) * size_t(tile.rows));
    for (SInt32 r = 0; r < tile.rows; ++r) {
      UInt8* dst = tile.bytes.data() + size_t(r) * size_t(tile.rowBytes);
      // The decoding is addressed with the width of rec->pixels as its stride, so both must have
      // the same width.
      if (rec->picture) {
        // A picture file's container: its decoding's R G B A as they are.
        std::memcpy(dst, rec->picture->rgba.data() + (size_t(top + row + r) * size_t(px.width) + size_t(left)) * 4,
                    4 * size_t(w));
        continue;
      }
      const UInt8* src = px.Row(top + row + r) + 4 * size_t(left);
      // The four bytes are inks here and hold no alpha, so turning them would put each ink in
      // another's place.
      if (rec->inks) {
        // An area without columns has tiles without bytes.
        if (w > 0) std::memcpy(dst, src, 4 * size_t(w));
        continue;
      }
      for (SInt32 i = 0; i < w; ++i) {
        // A R G B to R G B A: each pixel's four bytes turned by one.
        UInt32 v;
        // Copied in and out with memcpy, because a byte buffer promises neither the alignment nor
        // the type of a 32-bit integer.
        std::memcpy(&v, src + 4 * size_t(i), 4);
        if constexpr (std::endian::native == std::endian::little) {
          // The bytes A R G B load as 0xBBGGRRAA here; turned right by 8 bits they are 0xAABBGGRR,
          // which is stored as R G B A.
          v = std::rotr(v, 8);
        } else {
          v = std::rotl(v, 8);
        }
        std::memcpy(dst + 4 * size_t(i), &v, 4);
      }
    }
    // The tile counts as live during the call of proc, which is what the tile services below test
    // before they answer. The module has to read the tile inside its proc.
    BeginTile(h, &tile);
    proc(&tile, UInt32(index), refcon);
    EndTile(h, &tile);
  }
  return 0;
}

SInt32 TileWidth(QZHost& h, VQTile* tile, UInt32* width) {
  if (!IsLiveTile(h, tile) || width == nullptr) return kParamErr;
  *width = UInt32(tile->width);
  return 0;
}

SInt32 TileHeight(QZHost& h, VQTile* tile, UInt32* height) {
  if (!IsLiveTile(h, tile) || height == nullptr) return kParamErr;
  *height = UInt32(tile->rows);
  return 0;
}

UInt8* TileRow(QZHost& h, VQTile* tile, UInt32 row) {
  // The answered address points into the tile's own bytes, which the next tile overwrites, so the
  // module must copy what it wants to keep.
  if (!IsLiveTile(h, tile) || row >= UInt32(tile->rows)) return nullptr;
  return tile->bytes.data() + size_t(row) * size_t(tile->rowBytes);
}

}  // namespace

// Ties each slot to its function at compile time. A new service of this file needs an entry here
// to be reachable through the table.
void AddRenderServices(ServiceTable& t) {
  t.Add<ltxic1_retaininfo, RetainInfo>();
  t.Add<ltxic2_releaseinfo, ReleaseInfo>();
  t.Add<ltxic3_getcanvas, GetCanvas>();
  t.Add<ltxic8_setimagekind, SetImageKind>();
  t.Add<ltxic9_getflags, GetFlags>();
  t.Add<ltxic12_setcanvasorigin, SetOrigin>();
  t.Add<ltxic14_setcanvasrows, SetRows>();
  t.Add<ltxic16_setcanvaswidth, SetWidth>();
  t.Add<ltxic18_setcanvasheight, SetHeight>();
  t.Add<ltxic20_sethres, SetHRes>();
  t.Add<ltxic22_setvres, SetVRes>();
  t.Add<ltxic24_sethscale, SetHScale>();
  t.Add<ltxic26_setvscale, SetVScale>();
  t.Add<ltxic30_setbackcolor, SetBackColor>();
  // The number given to SetFlag has to match the slot's, as it is the key under which the value is
  // stored.
  t.Add<ltxic38_setflag, SetFlag<38>>();
  t.Add<ltxic42_setflag, SetFlag<42>>();
  t.Add<ltxic46_setflag, SetFlag<46>>();
  t.Add<ltxic48_setflag, SetFlag<48>>();
  t.Add<ltxic62_setflag, SetFlag<62>>();
  t.Add<ltxic70_setflag, SetFlag<70>>();
  t.Add<ltxic77_clearflags, ClearFlags>();
  t.Add<ltxic79_setflag, SetFlag<79>>();
  t.Add<ltxic83_setflag, SetFlag<83>>();
  t.Add<picture92_layouttoimage, LayoutToImage>();
  t.Add<bitmap2_dispose, DisposePixMap>();
  t.Add<bitmap3_lock, LockPixMap>();
  t.Add<bitmap4_unlock, UnlockPixMap>();
  t.Add<bitmap9_allocpixmap, AllocPixMap>();
  t.Add<vqic1_release, ReleaseContainer>();
  t.Add<vqic3_width, ImageWidth>();
  t.Add<vqic4_height, ImageHeight>();
  t.Add<vqic10_settiledata, SetTileData>();
  t.Add<vqtile0_width, TileWidth>();
  t.Add<vqtile1_height, TileHeight>();
  t.Add<vqtile2_rowaddress, TileRow>();
}

}  // namespace hostapp
