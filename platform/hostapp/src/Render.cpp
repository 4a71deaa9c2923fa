#include "hostapp/Render.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <png.h>

#include "HostImages.h"
#include "PictureColour.h"
#include "PictureSampling.h"
#include "RowRuns.h"

namespace hostapp {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr SInt32 kMaxSide = 32767;
// Picture kinds a document keeps (Picture::imageKind) that are drawn as ink.
constexpr UInt8 kPictureLineArt = 1;
constexpr UInt8 kPictureGrey = 2;

struct RGBA {
  double r = 0, g = 0, b = 0, a = 0;
};

// A colour of the list at a shade: the shade mixes the colour with white.
bool PaintColour(const Document& doc, const Paint& paint, RGBA* out) {
  if (paint.color == kColorNone) return false;
  const Colour* c = doc.FindColour(paint.color);
  if (c == nullptr) return false;
  const double s = std::clamp(paint.shade, 0.0, 1.0);
  out->r = 1 - s * (1 - c->rgb[0] / 65535.0);
  out->g = 1 - s * (1 - c->rgb[1] / 65535.0);
  out->b = 1 - s * (1 - c->rgb[2] / 65535.0);
  out->a = 1;
  return true;
}

void SetSource(cairo_t* cr, const RGBA& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void ShapePath(cairo_t* cr, const Item& item) {
  const RectD& b = item.bounds;
  cairo_new_path(cr);
  switch (item.shape) {
    case Shape::Rectangle:
      cairo_rectangle(cr, b.left, b.top, b.Width(), b.Height());
      break;
    case Shape::Rounded: {
      const double r = std::clamp(item.cornerRadius, 0.0, std::min(b.Width(), b.Height()) / 2);
      cairo_new_sub_path(cr);
      cairo_arc(cr, b.right - r, b.top + r, r, -kPi / 2, 0);
      cairo_arc(cr, b.right - r, b.bottom - r, r, 0, kPi / 2);
      cairo_arc(cr, b.left + r, b.bottom - r, r, kPi / 2, kPi);
      cairo_arc(cr, b.left + r, b.top + r, r, kPi, 3 * kPi / 2);
      cairo_close_path(cr);
      break;
    }
    case Shape::Oval: {
      // An oval of no width or height has no inside; scaling by zero would
      // leave cairo unable to draw anything more.
      if (!(b.Width() != 0 && b.Height() != 0)) break;
      cairo_save(cr);
      cairo_translate(cr, (b.left + b.right) / 2, (b.top + b.bottom) / 2);
      cairo_scale(cr, b.Width() / 2, b.Height() / 2);
      cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
      cairo_restore(cr);
      cairo_close_path(cr);
      break;
    }
    case Shape::Polygon:
    case Shape::Bezier: {
      const auto& pts = item.points;
      if (pts.empty()) break;
      cairo_move_to(cr, pts[0].anchor.x, pts[0].anchor.y);
      for (size_t i = 1; i <= pts.size(); ++i) {
        const PathPoint& p = pts[i - 1];
        const PathPoint& q = pts[i % pts.size()];
        if (item.shape == Shape::Polygon) cairo_line_to(cr, q.anchor.x, q.anchor.y);
        else cairo_curve_to(cr, p.out.x, p.out.y, q.in.x, q.in.y, q.anchor.x, q.anchor.y);
      }
      cairo_close_path(cr);
      break;
    }
    case Shape::Line:
      cairo_move_to(cr, item.start.x, item.start.y);
      cairo_line_to(cr, item.end.x, item.end.y);
      break;
    case Shape::BezierLine: {
      const auto& pts = item.points;
      if (pts.size() < 2) {
        cairo_move_to(cr, item.start.x, item.start.y);
        cairo_line_to(cr, item.end.x, item.end.y);
        break;
      }
      cairo_move_to(cr, pts[0].anchor.x, pts[0].anchor.y);
      for (size_t i = 1; i < pts.size(); ++i)
        cairo_curve_to(cr, pts[i - 1].out.x, pts[i - 1].out.y, pts[i].in.x, pts[i].in.y, pts[i].anchor.x,
                       pts[i].anchor.y);
      break;
    }
  }
}

void ApplyMatrix(cairo_t* cr, const Affine& m) {
  cairo_matrix_t cm;
  cairo_matrix_init(&cm, m.a, m.b, m.c, m.d, m.tx, m.ty);
  cairo_transform(cr, &cm);
}

// A UTF-16 text as UTF-8 with the byte offset of every unit (and of the end).
struct Utf8Text {
  std::string bytes;
  std::vector<int> offsets;
};

Utf8Text ToUtf8(const std::u16string& text, SInt32 first, SInt32 end) {
  Utf8Text out;
  out.offsets.reserve(size_t(end - first) + 1);
  for (SInt32 i = first; i < end; ++i) {
    out.offsets.push_back(int(out.bytes.size()));
    UInt32 c = text[size_t(i)];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < end && text[size_t(i + 1)] >= 0xDC00 && text[size_t(i + 1)] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[size_t(i + 1)] - 0xDC00);
      // The low surrogate shares the character's bytes.
      out.offsets.push_back(int(out.bytes.size()));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    // Paragraph ends of the host's text are carriage returns.
    if (c == '\r') c = '\n';
    if (c < 0x80) {
      out.bytes.push_back(char(c));
    } else if (c < 0x800) {
      out.bytes.push_back(char(0xC0 | (c >> 6)));
      out.bytes.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.bytes.push_back(char(0xE0 | (c >> 12)));
      out.bytes.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.bytes.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.bytes.push_back(char(0xF0 | (c >> 18)));
      out.bytes.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out.bytes.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.bytes.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  out.offsets.push_back(int(out.bytes.size()));
  return out;
}

// The unit index (relative to the text's first unit) of a byte offset.
SInt32 UnitOfByte(const Utf8Text& t, int byte) {
  auto it = std::lower_bound(t.offsets.begin(), t.offsets.end(), byte);
  return SInt32(it - t.offsets.begin());
}

void ConfigureContext(PangoContext* ctx) {
  // Text is measured in points, unhinted, so line breaks do not depend on
  // the scale of the rendering.
  pango_cairo_context_set_resolution(ctx, 72);
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(ctx, fo);
  cairo_font_options_destroy(fo);
}

// A layout of story text [first, end) at a width, with the story's runs.
PangoLayout* MakeLayout(PangoContext* ctx, const Document& doc, const Story& story, SInt32 first, SInt32 end,
                        double width, Utf8Text* utf8) {
  *utf8 = ToUtf8(story.text, first, end);
  PangoLayout* layout = pango_layout_new(ctx);
  pango_layout_set_text(layout, utf8->bytes.data(), int(utf8->bytes.size()));
  pango_layout_set_width(layout, int(std::max(1.0, width) * PANGO_SCALE));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  PangoAttrList* attrs = pango_attr_list_new();
  SInt32 pos = 0;
  for (const StyleRun& run : story.runs) {
    const SInt32 rs = std::max(pos, first), re = std::min(pos + run.length, end);
    pos += run.length;
    if (rs >= re) continue;
    const guint bs = guint(utf8->offsets[size_t(rs - first)]), be = guint(utf8->offsets[size_t(re - first)]);
    PangoFontDescription* fd = pango_font_description_new();
    pango_font_description_set_family(fd, run.font.c_str());
    pango_font_description_set_size(fd, int(run.size * PANGO_SCALE));
    if (run.face & 0x0001) pango_font_description_set_weight(fd, PANGO_WEIGHT_BOLD);
    if (run.face & 0x0002) pango_font_description_set_style(fd, PANGO_STYLE_ITALIC);
    PangoAttribute* a = pango_attr_font_desc_new(fd);
    pango_font_description_free(fd);
    a->start_index = bs;
    a->end_index = be;
    pango_attr_list_insert(attrs, a);
    RGBA c;
    if (PaintColour(doc, run.paint, &c)) {
      a = pango_attr_foreground_new(guint16(c.r * 65535 + 0.5), guint16(c.g * 65535 + 0.5), guint16(c.b * 65535 + 0.5));
    } else {
      a = pango_attr_foreground_alpha_new(1);
    }
    a->start_index = bs;
    a->end_index = be;
    pango_attr_list_insert(attrs, a);
    if (run.face & 0x0004) {
      a = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
      a->start_index = bs;
      a->end_index = be;
      pango_attr_list_insert(attrs, a);
    }
  }
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
  return layout;
}

void InnerBox(const Item& box, double* x, double* y, double* w, double* h) {
  *x = box.bounds.left + box.text.insets[1];
  *y = box.bounds.top + box.text.insets[0];
  *w = box.bounds.Width() - box.text.insets[1] - box.text.insets[3];
  *h = box.bounds.Height() - box.text.insets[0] - box.text.insets[2];
}

}  // namespace

UInt32 PixelMap::ARGB(SInt32 x, SInt32 y) const {
  const UInt8* p = Pixel(x, y);
  return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3];
}

bool WritePNG(const PixelMap& map, const std::string& path) {
  if (map.width <= 0 || map.height <= 0) return false;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(map.width);
  image.height = png_uint_32(map.height);
  image.format = PNG_FORMAT_ARGB;
  return png_image_write_to_file(&image, path.c_str(), 0, map.bytes.data(), map.rowBytes, nullptr) != 0;
}

PixelMap StackBands(const std::vector<PixelMap>& bands) {
  PixelMap out;
  for (const PixelMap& b : bands) {
    if (out.width == 0) {
      out.width = b.width;
      out.rowBytes = b.rowBytes;
    }
    if (b.width != out.width || b.rowBytes != out.rowBytes) throw DocumentError("bands of different widths");
    out.bytes.insert(out.bytes.end(), b.bytes.begin(), b.bytes.end());
    out.height += b.height;
  }
  return out;
}


struct Renderer::Impl {
  struct Pic {
    cairo_surface_t* surface = nullptr;
    double xdpi = 72, ydpi = 72;
  };
  // By path and the resolution the drawing shows them at.
  std::map<std::pair<std::string, double>, Pic> pictures;
  // Grey and line-art pictures as their ink in a colour, by file, the
  // resolution of the drawing of it and the colour's 8-bit R, G, B.
  std::map<std::tuple<std::string, double, UInt32>, cairo_surface_t*> inks;
  std::map<SInt32, std::vector<TextSpan>> flows;
  PangoContext* measure = nullptr;
  // The rendering under way: the map from spread points to pixels of the
  // whole rendering, and the rows of it the current band holds.
  Affine base;
  SInt32 bandTop = 0;
  SInt32 bandRows = 0;
  SInt32 width = 0;
  // Threads of the rendering's pixel loops.
  int threads = 1;
  // A rendering in inks (RenderInks): the pass under way, in which EPS
  // pictures are drawn black or white; in the white pass, the pictures'
  // own inks at each pixel of the band (four bytes a pixel) and where they
  // lie.  EPS drawings in inks by path, resolution and inks: four bytes a
  // pixel, empty where Ghostscript could not draw the file so.
  enum class InkPass { kNone, kBlack, kWhite };
  InkPass inkPass = InkPass::kNone;
  PageInks pageInks = PageInks::kColour;
  std::vector<UInt8> inkLayer;
  std::vector<UInt8> inkHeld;
  struct InkDrawing {
    UInt32 width = 0, height = 0;
    std::vector<UInt8> bytes;
  };
  std::map<std::tuple<std::string, double, int>, InkDrawing> inkDrawings;
  // Pictures and inks averaged over blocks of pixels for strong reductions.
  ReducedPictures reduced;

  ~Impl() {
    for (auto& entry : pictures)
      if (entry.second.surface) cairo_surface_destroy(entry.second.surface);
    for (auto& entry : inks)
      if (entry.second) cairo_surface_destroy(entry.second);
    if (measure) g_object_unref(measure);
  }
};

// The measuring context is made when text is first flowed: a page without
// text never starts the font libraries.
Renderer::Renderer(const Document& doc) : mDoc(doc), mImpl(std::make_unique<Impl>()) {}

Renderer::~Renderer() {
  mImpl.reset();
}

RectD Renderer::ItemArea(SInt32 id) const {
  if (mDoc.FindItem(id) == nullptr) throw DocumentError("no item " + std::to_string(id));
  return mDoc.VisualBounds(id);
}

void Renderer::ItemPixelSize(SInt32 id, double scale, SInt32* width, SInt32* height) const {
  const RectD area = ItemArea(id);
  if (!(scale > 0 && scale <= 100)) throw DocumentError("scale out of range");
  const double w = std::ceil(area.Width() * scale - 1e-9), h = std::ceil(area.Height() * scale - 1e-9);
  if (!(w >= 1) || !(h >= 1)) throw DocumentError("item " + std::to_string(id) + " covers no pixels");
  if (w > kMaxSide || h > kMaxSide) throw DocumentError("rendering larger than 32767 pixels");
  *width = SInt32(w);
  *height = SInt32(h);
}

std::vector<Renderer::TextSpan> Renderer::FlowStory(SInt32 storyID) {
  auto cached = mImpl->flows.find(storyID);
  if (cached != mImpl->flows.end()) return cached->second;
  std::vector<TextSpan> spans;
  const Story* story = mDoc.FindStory(storyID);
  if (story == nullptr) return spans;
  const SInt32 length = SInt32(story->text.size());
  SInt32 pos = 0;
  if (mImpl->measure == nullptr) {
    mImpl->measure = pango_font_map_create_context(pango_cairo_font_map_get_default());
    ConfigureContext(mImpl->measure);
  }
  for (SInt32 boxID : story->boxes) {
    TextSpan span{boxID, pos, pos};
    const Item* box = mDoc.FindItem(boxID);
    double x, y, w, h;
    if (box != nullptr && pos < length) {
      InnerBox(*box, &x, &y, &w, &h);
      if (w > 0 && h > 0) {
        Utf8Text utf8;
        PangoLayout* layout = MakeLayout(mImpl->measure, mDoc, *story, pos, length, w, &utf8);
        PangoLayoutIter* it = pango_layout_get_iter(layout);
        int fitBytes = 0;
        bool all = true;
        do {
          PangoRectangle logical;
          pango_layout_iter_get_line_extents(it, nullptr, &logical);
          const double bottom = double(logical.y + logical.height) / PANGO_SCALE;
          PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
          if (bottom > h + 1e-6) {
            all = false;
            break;
          }
          fitBytes = line->start_index + line->length;
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        g_object_unref(layout);
        // Include the line break that ends the last line that fits.
        SInt32 fit = all ? length - pos : UnitOfByte(utf8, fitBytes);
        while (!all && pos + fit < length && (story->text[size_t(pos + fit)] == '\r' || story->text[size_t(pos + fit)] == '\n'))
          ++fit;
        span.end = pos + fit;
      }
    }
    pos = span.end;
    spans.push_back(span);
  }
  mImpl->flows[storyID] = spans;
  return spans;
}


// Draws one item (and, for a group, its members) in spread coordinates.
static void DrawItem(cairo_t* cr, const Document& doc, Renderer& renderer, Renderer::Impl& impl,
                     const RenderOptions& options, std::map<std::string, std::string>& errors, SInt32 id,
                     int depth);

static cairo_surface_t* PictureSurface(Renderer::Impl& impl, const std::string& path, double resolution,
                                       double* xdpi, double* ydpi, std::map<std::string, std::string>& errors) {
  auto it = impl.pictures.find({path, resolution});
  if (it == impl.pictures.end()) {
    Renderer::Impl::Pic pic;
    try {
      // A CMYK picture is drawn in the colours its inks have through the
      // system's profiles; every other picture as its file decodes.
      const PictureImage img = ReadPictureAsShown(path, resolution);
      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(img.width), int(img.height));
      if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        throw PictureError(path + ": no memory for the picture");
      }
      cairo_surface_flush(s);
      unsigned char* data = cairo_image_surface_get_data(s);
      const int stride = cairo_image_surface_get_stride(s);
      for (UInt32 y = 0; y < img.height; ++y) {
        UInt32* row = reinterpret_cast<UInt32*>(data + size_t(y) * size_t(stride));
        const UInt8* in = &img.rgba[size_t(y) * img.width * 4];
        for (UInt32 x = 0; x < img.width; ++x) {
          const UInt32 a = in[4 * x + 3];
          const UInt32 r = (in[4 * x] * a + 127) / 255, g = (in[4 * x + 1] * a + 127) / 255,
                       b = (in[4 * x + 2] * a + 127) / 255;
          row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
      }
      cairo_surface_mark_dirty(s);
      pic.surface = s;
      pic.xdpi = img.xdpi;
      pic.ydpi = img.ydpi;
    } catch (const PictureError& e) {
      errors[path] = e.what();
    }
    it = impl.pictures.emplace(std::make_pair(path, resolution), pic).first;
  }
  *xdpi = it->second.xdpi;
  *ydpi = it->second.ydpi;
  return it->second.surface;
}

// A grey or line-art picture shows its ink - the darkness of each pixel,
// 255 less its grey - in the picture's colour and shade; where it is light
// what lies beneath shows: the box's background, or, in a box without one,
// whatever is under the box.  The surface of that ink, premultiplied, from
// the picture's own (premultiplied) surface: a pixel of grey g and alpha a
// has ink of coverage a - g * a / 255, the premultiplied grey taken from
// the pixel's red, green and blue by their luma weights.
static cairo_surface_t* InkSurface(Renderer::Impl& impl, const std::string& path, double resolution,
                                   cairo_surface_t* picture, const RGBA& ink) {
  const auto byte = [](double v) { return UInt32(std::clamp(v * 255.0 + 0.5, 0.0, 255.0)); };
  const UInt32 r = byte(ink.r), g = byte(ink.g), b = byte(ink.b);
  const std::tuple<std::string, double, UInt32> key{path, resolution, (r << 16) | (g << 8) | b};
  auto it = impl.inks.find(key);
  if (it != impl.inks.end()) return it->second;
  const int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(picture);
  cairo_surface_flush(s);
  const unsigned char* in = cairo_image_surface_get_data(picture);
  unsigned char* out = cairo_image_surface_get_data(s);
  const int inStride = cairo_image_surface_get_stride(picture), outStride = cairo_image_surface_get_stride(s);
  ForRowRuns(h, impl.threads, [&](SInt32 firstRow, SInt32 rowCount) {
    for (SInt32 y = firstRow; y < firstRow + rowCount; ++y) {
      const UInt32* src = reinterpret_cast<const UInt32*>(in + size_t(y) * size_t(inStride));
      UInt32* dst = reinterpret_cast<UInt32*>(out + size_t(y) * size_t(outStride));
      for (int x = 0; x < w; ++x) {
        const UInt32 p = src[x];
        const UInt32 a = p >> 24;
        // Grey weights 0.299, 0.587 and 0.114 out of 1000, to the nearest.
        const UInt32 grey = (299 * ((p >> 16) & 255) + 587 * ((p >> 8) & 255) + 114 * (p & 255) + 500) / 1000;
        const UInt32 k = a > grey ? a - grey : 0;
        dst[x] = (k << 24) | (((r * k + 127) / 255) << 16) | (((g * k + 127) / 255) << 8) | ((b * k + 127) / 255);
      }
    }
  });
  cairo_surface_mark_dirty(s);
  impl.inks.emplace(key, s);
  return s;
}

// An EPS picture as Ghostscript draws it in the rendering's inks, at the
// resolution its colour drawing was made at; null when it is no EPS file
// or cannot be drawn so (the picture then keeps its colour drawing).
static const Renderer::Impl::InkDrawing* InkPictureDrawing(Renderer::Impl& impl, const std::string& path,
                                                          double resolution) {
  const SampleModel model = impl.pageInks == PageInks::kCMYK ? SampleModel::kCMYK : SampleModel::kGrey;
  const std::tuple<std::string, double, int> key{path, resolution, int(model)};
  auto it = impl.inkDrawings.find(key);
  if (it == impl.inkDrawings.end()) {
    Renderer::Impl::InkDrawing drawing;
    try {
      if (PictureFormatOf(path) == PictureFormat::kEPS) {
        PictureImage img = ReadEPSInks(path, resolution, model);
        if (img.rgba.size() == size_t(img.width) * img.height * 4) {
          drawing.width = img.width;
          drawing.height = img.height;
          drawing.bytes = std::move(img.rgba);
        }
      }
    } catch (const PictureError&) {
      // Drawn in colour only.
    }
    it = impl.inkDrawings.emplace(key, std::move(drawing)).first;
  }
  return it->second.bytes.empty() ? nullptr : &it->second;
}

// The current path flattened into polygons in device space (pixels of the
// surface), one a subpath; a subpath left open is closed, as a fill or a
// clip closes it.
static std::vector<std::vector<PointD>> DevicePolygons(cairo_t* cr) {
  std::vector<std::vector<PointD>> polygons;
  cairo_path_t* path = cairo_copy_path_flat(cr);
  if (path == nullptr) return polygons;
  if (path->status == CAIRO_STATUS_SUCCESS) {
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
      const cairo_path_data_t& d = path->data[i];
      if (d.header.type == CAIRO_PATH_MOVE_TO) polygons.emplace_back();
      if (d.header.type != CAIRO_PATH_MOVE_TO && d.header.type != CAIRO_PATH_LINE_TO) continue;
      if (polygons.empty()) polygons.emplace_back();
      double x = path->data[i + 1].point.x, y = path->data[i + 1].point.y;
      cairo_user_to_device(cr, &x, &y);
      polygons.back().push_back(PointD{x, y});
    }
  }
  cairo_path_destroy(path);
  return polygons;
}

// A polygon cut to a convex one (Sutherland and Hodgman's clipping, one
// edge of `convex` after another).  Inside each edge's half-plane the cut
// polygon winds round every point as the polygon did, and round no point
// outside `convex`: filled with the nonzero rule, it covers exactly what
// both cover.
static std::vector<PointD> ClipToConvex(std::vector<PointD> polygon, const std::vector<PointD>& convex) {
  const size_t n = convex.size();
  double area = 0;
  for (size_t k = 0; k < n; ++k) {
    const PointD& a = convex[k];
    const PointD& b = convex[(k + 1) % n];
    area += a.x * b.y - b.x * a.y;
  }
  if (area == 0) return {};
  const double orientation = area > 0 ? 1 : -1;
  for (size_t k = 0; k < n && !polygon.empty(); ++k) {
    const PointD a = convex[k], b = convex[(k + 1) % n];
    const auto side = [&](const PointD& p) { return orientation * ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)); };
    std::vector<PointD> kept;
    for (size_t m = 0; m < polygon.size(); ++m) {
      const PointD p = polygon[m], q = polygon[(m + 1) % polygon.size()];
      const double sp = side(p), sq = side(q);
      if (sp >= 0) kept.push_back(p);
      if ((sp >= 0) != (sq >= 0)) {
        const double t = sp / (sp - sq);
        kept.push_back(PointD{p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
      }
    }
    polygon = std::move(kept);
  }
  return polygon;
}

static void DrawPicture(cairo_t* cr, const Document& doc, Renderer::Impl& impl, const Item& item,
                        std::map<std::string, std::string>& errors) {
  const Picture& pic = item.picture;
  if (pic.file.empty()) return;
  if (pic.greeked) {
    cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
    cairo_paint(cr);
    return;
  }
  double xdpi = 72, ydpi = 72;
  const std::string path = doc.ResolvePicturePath(pic.file);
  // The pixels an inch of the picture's points the drawing shows it at (a
  // picture the host draws itself, PostScript, is drawn at that
  // resolution), rounded to a whole number so that one drawing serves
  // boxes of nearly the same scale.
  const Affine shown = PictureToSpread(item).Then(impl.base);
  const double resolution = std::round(72.0 * std::sqrt(std::fabs(shown.a * shown.d - shown.b * shown.c)));
  cairo_surface_t* surface = PictureSurface(impl, path, resolution, &xdpi, &ydpi, errors);
  if (surface == nullptr) {
    // A picture that cannot be read shows as a grey box with a cross.
    cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, item.bounds.left, item.bounds.top);
    cairo_line_to(cr, item.bounds.right, item.bounds.bottom);
    cairo_move_to(cr, item.bounds.right, item.bounds.top);
    cairo_line_to(cr, item.bounds.left, item.bounds.bottom);
    cairo_stroke(cr);
    return;
  }
  if (pic.imageKind == kPictureLineArt || pic.imageKind == kPictureGrey) {
    // The picture's colour at its shade; in place of a colour the document
    // does not list (none), colour 1, the list's black.
    RGBA ink;
    if (!PaintColour(doc, pic.paint, &ink) && !PaintColour(doc, Paint{kColorBlack, pic.paint.shade}, &ink)) {
      const double grey = 1 - std::clamp(pic.paint.shade, 0.0, 1.0);
      ink = RGBA{grey, grey, grey, 1};
    }
    surface = InkSurface(impl, path, resolution, surface, ink);
    if (surface == nullptr) return;
  }
  // In a rendering in inks, an EPS picture drawn in colour is drawn black
  // or white by the pass, and in the white pass its inks are kept.
  const Renderer::Impl::InkDrawing* inks = nullptr;
  if (impl.inkPass != Renderer::Impl::InkPass::kNone && pic.imageKind != kPictureLineArt &&
      pic.imageKind != kPictureGrey) {
    inks = InkPictureDrawing(impl, path, resolution);
    if (inks != nullptr && (int(inks->width) != cairo_image_surface_get_width(surface) ||
                            int(inks->height) != cairo_image_surface_get_height(surface)))
      inks = nullptr;
  }
  const bool keepInks = inks != nullptr && impl.inkPass == Renderer::Impl::InkPass::kWhite;
  // The picture is resampled here, pixel by pixel, from the map between its
  // pixels and the pixels of the whole rendering.  That map does not depend
  // on the band, so a band holds exactly the rows of the whole rendering.
  // Pixels of the picture are points at its resolution; the placement is
  // the one the host hands to modules as the picture's matrix.
  const Affine full =
      Affine{72.0 / xdpi, 0, 0, 72.0 / ydpi, 0, 0}.Then(PictureToSpread(item)).Then(impl.base);
  const double det = full.a * full.d - full.b * full.c;
  if (!(std::fabs(det) > 1e-12)) return;
  const Affine inv{full.d / det, -full.b / det, -full.c / det, full.a / det,
                   (full.c * full.ty - full.d * full.tx) / det, (full.b * full.tx - full.a * full.ty) / det};
  const int iw = cairo_image_surface_get_width(surface), ih = cairo_image_surface_get_height(surface);
  // Pixels of the whole rendering the picture reaches, within the band.
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (const PointD& c : {PointD{0, 0}, PointD{double(iw), 0}, PointD{0, double(ih)}, PointD{double(iw), double(ih)}}) {
    const PointD d = full.Apply(c);
    x0 = std::min(x0, d.x);
    y0 = std::min(y0, d.y);
    x1 = std::max(x1, d.x);
    y1 = std::max(y1, d.y);
  }
  const SInt32 left = SInt32(std::clamp(std::floor(x0) - 1, 0.0, double(impl.width)));
  const SInt32 right = SInt32(std::clamp(std::ceil(x1) + 1, 0.0, double(impl.width)));
  const SInt32 top = SInt32(std::clamp(std::floor(y0) - 1, double(impl.bandTop), double(impl.bandTop + impl.bandRows)));
  const SInt32 bottom = SInt32(std::clamp(std::ceil(y1) + 1, double(impl.bandTop), double(impl.bandTop + impl.bandRows)));
  if (right <= left || bottom <= top) return;
  cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, right - left, bottom - top);
  if (cairo_surface_status(layer) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(layer);
    return;
  }
  cairo_surface_flush(surface);
  const PicturePixels pixels{cairo_image_surface_get_data(surface), size_t(cairo_image_surface_get_stride(surface)),
                             iw, ih};
  unsigned char* dst = cairo_image_surface_get_data(layer);
  const int dstStride = cairo_image_surface_get_stride(layer);
  // The picture's filter as the module has it.  The ink of a line-art or
  // grey picture in a box without a background, where what lies beneath
  // shows through its light parts, is taken from the nearest pixel (line
  // art keeps its hard edges) or bilinearly (grey); every other picture,
  // and line art or grey over its box's background, is resampled with the
  // cubic.
  const bool overBackground = item.background.color != kColorNone;
  PictureFilter filter = PictureFilter::kMitchell;
  if (!overBackground && pic.imageKind == kPictureLineArt) filter = PictureFilter::kNearest;
  if (!overBackground && pic.imageKind == kPictureGrey) filter = PictureFilter::kBilinear;
  ResamplePicture(pixels, inv, filter, left, top, right, bottom, dst, size_t(dstStride), impl.threads, impl.reduced);
  // The inks of an EPS picture with the same weights, as they are.
  std::vector<UInt8> inkPixels;
  if (keepInks) {
    inkPixels.resize(size_t(right - left) * size_t(bottom - top) * 4);
    const PicturePixels inkPicture{inks->bytes.data(), size_t(inks->width) * 4, int(inks->width), int(inks->height)};
    ResamplePicture(inkPicture, inv, filter, left, top, right, bottom, inkPixels.data(), size_t(right - left) * 4,
                    impl.threads, impl.reduced);
  }
  // Half the extent of a pixel of the drawing across and down the picture,
  // in the picture's pixels.
  const double halfX = std::max(0.5 * (std::fabs(inv.a) + std::fabs(inv.c)), 1e-9);
  const double halfY = std::max(0.5 * (std::fabs(inv.b) + std::fabs(inv.d)), 1e-9);
  // Each row of the layer is made from the picture alone.
  ForRowRuns(bottom - top, impl.threads, [&](SInt32 firstRow, SInt32 rowCount) {
    for (SInt32 y = top + firstRow; y < top + firstRow + rowCount; ++y) {
      UInt32* row = reinterpret_cast<UInt32*>(dst + size_t(y - top) * size_t(dstStride));
      for (SInt32 x = left; x < right; ++x) {
        // A pixel of the drawing that the picture does not reach is clear;
        // where the picture's edge crosses the pixel, the share it covers
        // is the clip's (below).
        const PointD p = inv.Apply(PointD{x + 0.5, y + 0.5});
        const double across = std::min(p.x + halfX, double(iw)) - std::max(p.x - halfX, 0.0);
        const double down = std::min(p.y + halfY, double(ih)) - std::max(p.y - halfY, 0.0);
        if (!(across > 0 && down > 0)) {
          row[x - left] = 0;
          continue;
        }
        if (inks != nullptr) {
          // Black or white, of the picture's coverage.
          const UInt32 a = row[x - left] >> 24;
          row[x - left] = impl.inkPass == Renderer::Impl::InkPass::kBlack ? (a << 24) : a * 0x01010101u;
        }
        if (keepInks) {
          const size_t pixel = size_t(std::max(y - impl.bandTop, 0)) * size_t(impl.width) + size_t(x);
          if (y >= impl.bandTop && y < impl.bandTop + impl.bandRows && pixel < impl.inkHeld.size()) {
            const UInt8* k = &inkPixels[(size_t(y - top) * size_t(right - left) + size_t(x - left)) * 4];
            std::copy(k, k + 4, &impl.inkLayer[pixel * 4]);
            impl.inkHeld[pixel] = 1;
          }
        }
      }
    }
  });
  cairo_surface_mark_dirty(layer);
  // Painted in the band's own pixels as one fill, in place of the box's
  // clip: the box's outline cut to the picture's edges.  A pixel that the
  // box's edge, the picture's or both cross is covered once by the share
  // of it inside both, never by the product of two coverages (the
  // picture's edge and the box's edge lie on one another where a picture
  // fills its box), and as the box's background is where the picture
  // fills its box.
  const PointD corners[4] = {full.Apply(PointD{0, 0}), full.Apply(PointD{double(iw), 0}),
                             full.Apply(PointD{double(iw), double(ih)}), full.Apply(PointD{0, double(ih)})};
  std::vector<PointD> picture;
  for (const PointD& c : corners) picture.push_back(PointD{c.x, c.y - impl.bandTop});
  cairo_save(cr);
  ShapePath(cr, item);
  std::vector<std::vector<PointD>> outline = DevicePolygons(cr);
  cairo_new_path(cr);
  cairo_identity_matrix(cr);
  cairo_reset_clip(cr);
  for (std::vector<PointD>& polygon : outline) {
    polygon = ClipToConvex(polygon, picture);
    if (polygon.size() < 3) continue;
    cairo_move_to(cr, polygon[0].x, polygon[0].y);
    for (size_t k = 1; k < polygon.size(); ++k) cairo_line_to(cr, polygon[k].x, polygon[k].y);
    cairo_close_path(cr);
  }
  cairo_set_source_surface(cr, layer, left, top - impl.bandTop);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_surface_destroy(layer);
}

namespace {

// Glyphs are drawn as their outlines filled where the layout puts them,
// never as cairo's glyph images, which it sets at whole pixels: a line of
// text then lies where its baseline falls whatever pixel the drawing starts
// at, so that a box drawn from its own corner (as the module has it drawn)
// shows its lines where the page shows them.  FreeType makes no font of
// more than 65535 pixels, so the outlines of glyphs larger than this are
// taken at this size and scaled up: their points are exact to 1/64 of a
// pixel there, about two millionths of the glyph's size.
constexpr double kTextOutlinePixels = 8192;

// The largest factor by which a transform stretches a length.
double TextStretchOf(const cairo_matrix_t& m) {
  const double p = (m.xx * m.xx + m.yx * m.yx + m.xy * m.xy + m.yy * m.yy) / 2;
  const double det = m.xx * m.yy - m.xy * m.yx;
  return std::sqrt(p + std::sqrt(std::max(0.0, p * p - det * det)));
}

// The largest font size of the story's runs in [first, end), points.
double LargestTextSize(const Story& story, SInt32 first, SInt32 end) {
  double largest = 0;
  SInt32 pos = 0;
  for (const StyleRun& run : story.runs) {
    if (std::max(pos, first) < std::min(pos + run.length, end)) largest = std::max(largest, run.size);
    pos += run.length;
  }
  return largest;
}

struct TextGObjectRelease {
  void operator()(void* p) const { g_object_unref(p); }
};
struct TextLayoutIterRelease {
  void operator()(PangoLayoutIter* it) const { pango_layout_iter_free(it); }
};
struct TextPathRelease {
  void operator()(cairo_path_t* p) const { cairo_path_destroy(p); }
};

// Draws the layout with its top-left at (x, y) glyph run by glyph run, each
// run's outline taken under the drawing's transform (scaled down to a size
// FreeType can make for the largest glyphs), then filled under the
// drawing's own transform in the run's colour; underlined runs get their
// line as pango draws it.
void DrawLayoutAsOutlines(cairo_t* cr, PangoLayout* layout, double x, double y, double stretch, double largest) {
  cairo_matrix_t full;
  cairo_get_matrix(cr, &full);
  cairo_matrix_t reduced = full;
  const double r = largest * stretch > kTextOutlinePixels ? kTextOutlinePixels / (largest * stretch) : 1.0;
  cairo_matrix_scale(&reduced, r, r);
  std::unique_ptr<PangoLayoutIter, TextLayoutIterRelease> it(pango_layout_get_iter(layout));
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it.get());
    if (run == nullptr) continue;  // the end of a line
    PangoRectangle logical;
    pango_layout_iter_get_run_extents(it.get(), nullptr, &logical);
    const double rx = x + double(logical.x) / PANGO_SCALE;
    const double baseline = y + double(pango_layout_iter_get_baseline(it.get())) / PANGO_SCALE;
    // The run's colour and underline, as the layout's attributes gave them.
    bool coloured = false, transparent = false, underline = false;
    double red = 0, green = 0, blue = 0;
    for (GSList* a = run->item->analysis.extra_attrs; a != nullptr; a = a->next) {
      const PangoAttribute* attr = static_cast<const PangoAttribute*>(a->data);
      if (attr->klass->type == PANGO_ATTR_FOREGROUND) {
        const PangoColor& c = reinterpret_cast<const PangoAttrColor*>(attr)->color;
        red = c.red / 65535.0;
        green = c.green / 65535.0;
        blue = c.blue / 65535.0;
        coloured = true;
      } else if (attr->klass->type == PANGO_ATTR_FOREGROUND_ALPHA) {
        transparent = reinterpret_cast<const PangoAttrInt*>(attr)->value < 256;
      } else if (attr->klass->type == PANGO_ATTR_UNDERLINE) {
        underline = reinterpret_cast<const PangoAttrInt*>(attr)->value != PANGO_UNDERLINE_NONE;
      }
    }
    if (transparent) continue;
    if (run->item->analysis.font == nullptr) throw DocumentError("no font for its characters");
    cairo_save(cr);
    cairo_set_matrix(cr, &reduced);
    cairo_new_path(cr);
    cairo_move_to(cr, rx, baseline);
    pango_cairo_glyph_string_path(cr, run->item->analysis.font, run->glyphs);
    std::unique_ptr<cairo_path_t, TextPathRelease> outline(cairo_copy_path(cr));
    cairo_set_matrix(cr, &full);
    cairo_new_path(cr);
    if (outline->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, outline.get());
    if (underline) {
      PangoFontMetrics* metrics = pango_font_get_metrics(run->item->analysis.font, nullptr);
      const double position = double(pango_font_metrics_get_underline_position(metrics)) / PANGO_SCALE;
      const double thickness = double(pango_font_metrics_get_underline_thickness(metrics)) / PANGO_SCALE;
      pango_font_metrics_unref(metrics);
      cairo_rectangle(cr, rx, baseline - position, double(logical.width) / PANGO_SCALE, thickness);
    }
    if (coloured) cairo_set_source_rgb(cr, red, green, blue);
    cairo_fill(cr);
    cairo_restore(cr);
    if (outline->status != CAIRO_STATUS_SUCCESS) throw DocumentError(cairo_status_to_string(outline->status));
  } while (pango_layout_iter_next_run(it.get()));
}

}  // namespace

// Draws the part of the box's story that flows into it.  The text is laid
// out in points whatever the scale of the drawing, as the flow was
// measured; a failure of cairo or of the fonts is an error, never text left
// out.
static void DrawText(cairo_t* cr, const Document& doc, Renderer& renderer, const Item& box) {
  const Story* story = doc.FindStory(box.text.story);
  if (story == nullptr) return;
  SInt32 first = 0, end = 0;
  bool found = false;
  for (const Renderer::TextSpan& span : renderer.FlowStory(story->id)) {
    if (span.box == box.id) {
      first = span.first;
      end = span.end;
      found = true;
    }
  }
  if (!found || first >= end) return;
  double x, y, w, h;
  InnerBox(box, &x, &y, &w, &h);
  if (w <= 0 || h <= 0) return;
  std::unique_ptr<PangoContext, TextGObjectRelease> ctx(pango_cairo_create_context(cr));
  ConfigureContext(ctx.get());
  // Fonts are made for the layout in points: pango would otherwise make
  // them for the drawing's scale twice over, which FreeType refuses from a
  // few thousand dpi on.  Cairo draws the glyphs at the drawing's scale.
  pango_context_set_matrix(ctx.get(), nullptr);
  Utf8Text utf8;
  std::unique_ptr<PangoLayout, TextGObjectRelease> layout(MakeLayout(ctx.get(), doc, *story, first, end, w, &utf8));
  PangoRectangle logical;
  pango_layout_get_extents(layout.get(), nullptr, &logical);
  const double textHeight = double(logical.height) / PANGO_SCALE;
  double top = y;
  if (box.text.valign == 1) top += std::max(0.0, (h - textHeight) / 2);
  else if (box.text.valign == 2) top += std::max(0.0, h - textHeight);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const double stretch = TextStretchOf(m);
  const double largest = LargestTextSize(*story, first, end);
  cairo_save(cr);
  try {
    DrawLayoutAsOutlines(cr, layout.get(), x, top, stretch, largest);
  } catch (const DocumentError& e) {
    cairo_restore(cr);
    throw DocumentError("the text of box " + std::to_string(box.id) + " cannot be drawn: " + e.what());
  }
  cairo_restore(cr);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
    throw DocumentError("the text of box " + std::to_string(box.id) +
                        " cannot be drawn: " + cairo_status_to_string(cairo_status(cr)));
}

static void DrawItem(cairo_t* cr, const Document& doc, Renderer& renderer, Renderer::Impl& impl,
                     const RenderOptions& options, std::map<std::string, std::string>& errors, SInt32 id,
                     int depth) {
  const Item* item = doc.FindItem(id);
  if (item == nullptr || depth > 64) return;
  if (item->kind == ItemKind::Group) {
    // Members in the stacking order of their spread.
    const Spread* spread = doc.SpreadAt(doc.SpreadOf(id));
    std::vector<SInt32> order = spread ? spread->items : std::vector<SInt32>{};
    const std::set<SInt32> members(item->members.begin(), item->members.end());
    for (SInt32 m : order)
      if (members.count(m)) DrawItem(cr, doc, renderer, impl, options, errors, m, depth + 1);
    return;
  }
  RGBA colour;
  if (item->kind == ItemKind::Line) {
    if (!PaintColour(doc, item->frame.paint, &colour)) return;
    cairo_save(cr);
    ShapePath(cr, *item);
    cairo_set_line_width(cr, std::max(item->frame.width, 0.25));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    SetSource(cr, colour);
    cairo_stroke(cr);
    cairo_restore(cr);
    return;
  }
  cairo_save(cr);
  ApplyMatrix(cr, ItemMatrix(*item));
  ShapePath(cr, *item);
  if (PaintColour(doc, item->background, &colour)) {
    SetSource(cr, colour);
    cairo_fill_preserve(cr);
  }
  cairo_clip(cr);
  if (item->kind == ItemKind::Picture) {
    // The host asks the module before each picture; what the module does
    // meanwhile may change the document, so the item is looked up again.
    const bool draw = !options.drawPicture || options.drawPicture(id);
    item = doc.FindItem(id);
    if (item == nullptr) {
      cairo_restore(cr);
      return;
    }
    if (draw) DrawPicture(cr, doc, impl, *item, errors);
  }
  if (item->kind == ItemKind::Text) DrawText(cr, doc, renderer, *item);
  // The frame lies inside the outline: a stroke of twice its width, clipped.
  if (item->frame.width > 0 && PaintColour(doc, item->frame.paint, &colour)) {
    ShapePath(cr, *item);
    cairo_set_line_width(cr, 2 * item->frame.width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    SetSource(cr, colour);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

namespace {

// Pixels of a cairo surface as a pixel map of A, R, G, B bytes, alpha
// straight; with `coverage` each pixel 255, then its alpha three times.
PixelMap FromSurface(cairo_surface_t* s, int threads, bool coverage) {
  cairo_surface_flush(s);
  PixelMap map;
  map.width = cairo_image_surface_get_width(s);
  map.height = cairo_image_surface_get_height(s);
  map.rowBytes = map.width * 4;
  map.bytes.resize(size_t(map.rowBytes) * size_t(map.height));
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  ForRowRuns(map.height, threads, [&](SInt32 first, SInt32 count) {
    for (SInt32 y = first; y < first + count; ++y) {
      const UInt32* row = reinterpret_cast<const UInt32*>(data + size_t(y) * size_t(stride));
      UInt8* out = &map.bytes[size_t(y) * size_t(map.rowBytes)];
      if (coverage) {
        // Bytes 255, a, a, a of each word, in a pass the compiler runs in
        // vectors.
        for (SInt32 x = 0; x < map.width; ++x) {
          const UInt32 a = row[x] >> 24;
          const UInt8 v[4] = {255, UInt8(a), UInt8(a), UInt8(a)};
          std::memcpy(out + 4 * size_t(x), v, 4);
        }
        continue;
      }
      // A row without partly covered pixels (the usual row of a drawing on
      // white) has nothing to divide: each word's bytes from the most
      // significant, in passes the compiler runs in vectors.
      UInt32 partial = 0;
      for (SInt32 x = 0; x < map.width; ++x) partial |= UInt32((row[x] >> 24) - 1u < 254u);
      if (partial == 0 && std::endian::native == std::endian::little) {
        for (SInt32 x = 0; x < map.width; ++x) {
          const UInt32 v = __builtin_bswap32(row[x]);
          std::memcpy(out + 4 * size_t(x), &v, 4);
        }
        continue;
      }
      for (SInt32 x = 0; x < map.width; ++x) {
        const UInt32 v = row[x];
        const UInt32 a = v >> 24;
        UInt32 r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
        if (a != 0 && a != 255) {
          r = std::min<UInt32>(255, (r * 255 + a / 2) / a);
          g = std::min<UInt32>(255, (g * 255 + a / 2) / a);
          b = std::min<UInt32>(255, (b * 255 + a / 2) / a);
        }
        out[4 * x] = UInt8(a);
        out[4 * x + 1] = UInt8(r);
        out[4 * x + 2] = UInt8(g);
        out[4 * x + 3] = UInt8(b);
      }
    }
  });
  return map;
}

}  // namespace

PixelMap Renderer::RenderArea(int spreadNumber, const RectD& area, SInt32 width, SInt32 height,
                              const RenderOptions& options, SInt32 firstRow, SInt32 rowCount,
                              const std::vector<SInt32>* only) {
  const Spread* spread = mDoc.SpreadAt(spreadNumber);
  if (spread == nullptr) throw DocumentError("no spread " + std::to_string(spreadNumber));
  if (area.Empty()) throw DocumentError("empty area");
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
    throw DocumentError("pixel size out of range");
  if (rowCount < 0) rowCount = height - firstRow;
  if (firstRow < 0 || rowCount < 1 || firstRow + rowCount > height) throw DocumentError("rows outside the rendering");
  if (UInt64(width) * UInt64(rowCount) * 4 > kMaxRenderBytes) throw DocumentError("rendering too large; render it in bands");
  if (options.inks != PageInks::kColour && mImpl->inkPass == Impl::InkPass::kNone)
    return RenderInks(spreadNumber, area, width, height, options, firstRow, rowCount, only);

  // The surface's pixels are ours: a single box on white starts as opaque
  // white in one pass (cairo's own surface would be cleared first and then
  // painted), anything else as transparent.
  const bool whiteAll = options.whiteBackground && only != nullptr;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
  if (stride <= 0) throw DocumentError("pixel size out of range");
  std::unique_ptr<unsigned char, void (*)(void*)> pixels(
      static_cast<unsigned char*>(std::malloc(size_t(stride) * size_t(rowCount))), std::free);
  if (!pixels) throw DocumentError("no memory for the rendering");
  ForRowRuns(rowCount, RenderingThreads(options.threads), [&](SInt32 first, SInt32 count) {
    std::memset(pixels.get() + size_t(first) * size_t(stride), whiteAll ? 0xFF : 0x00, size_t(stride) * size_t(count));
  });
  std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surfaceOwner(
      cairo_image_surface_create_for_data(pixels.get(), CAIRO_FORMAT_ARGB32, width, rowCount, stride),
      cairo_surface_destroy);
  cairo_surface_t* surface = surfaceOwner.get();
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) throw DocumentError("no memory for the rendering");
  std::unique_ptr<cairo_t, void (*)(cairo_t*)> crOwner(cairo_create(surface), cairo_destroy);
  cairo_t* cr = crOwner.get();
  // The band sits at its own offset in the whole rendering.
  cairo_translate(cr, 0, -firstRow);
  cairo_scale(cr, width / area.Width(), height / area.Height());
  cairo_translate(cr, -area.left, -area.top);
  mImpl->base = Affine{1, 0, 0, 1, -area.left, -area.top}.Then(
      Affine{width / area.Width(), 0, 0, height / area.Height(), 0, 0});
  mImpl->bandTop = firstRow;
  mImpl->bandRows = rowCount;
  mImpl->width = width;
  mImpl->threads = RenderingThreads(options.threads);
  if (options.whiteBackground) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    if (only != nullptr) {
      // White already.
    } else {
      for (size_t p = 0; p < spread->pages.size(); ++p)
        cairo_rectangle(cr, double(p) * mDoc.pageWidth, 0, mDoc.pageWidth, mDoc.pageHeight);
      cairo_fill(cr);
    }
  }
  if (only != nullptr) {
    const std::vector<SInt32> items = *only;
    for (SInt32 id : items) DrawItem(cr, mDoc, *this, *mImpl, options, mPictureErrors, id, 0);
  } else {
    // Members of groups are items of the spread themselves.  A copy of the
    // list: the module may change the document while pictures are drawn.
    const std::vector<SInt32> items = spread->items;
    for (SInt32 id : items) {
      const Item* item = mDoc.FindItem(id);
      if (item != nullptr && item->kind != ItemKind::Group)
        DrawItem(cr, mDoc, *this, *mImpl, options, mPictureErrors, id, 0);
    }
  }
  // A drawing that cairo could not finish is an error, never a rendering
  // with something left out.
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
    throw DocumentError(std::string("the rendering failed: ") + cairo_status_to_string(cairo_status(cr)));
  crOwner.reset();
  cairo_surface_flush(surface);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
    throw DocumentError(std::string("the rendering failed: ") + cairo_status_to_string(cairo_surface_status(surface)));
  return FromSurface(surface, mImpl->threads, options.coverage);
}

PixelMap Renderer::RenderInks(int spreadNumber, const RectD& area, SInt32 width, SInt32 height,
                              const RenderOptions& options, SInt32 firstRow, SInt32 rowCount,
                              const std::vector<SInt32>* only) {
  Impl& impl = *mImpl;
  RenderOptions colour = options;
  colour.inks = PageInks::kColour;
  // The module is asked once for each picture, whatever the passes.
  std::map<SInt32, bool> answers;
  if (options.drawPicture) {
    colour.drawPicture = [&answers, &options](SInt32 box) {
      const auto known = answers.find(box);
      if (known != answers.end()) return known->second;
      const bool draw = options.drawPicture(box);
      answers[box] = draw;
      return draw;
    };
  }
  // Two renderings in colour, the inks of the EPS pictures and the result
  // are held together: a rendering in inks takes a quarter of the pixels
  // of one in colour.
  if (UInt64(width) * UInt64(rowCount) * 4 > kMaxRenderBytes / 4)
    throw DocumentError("rendering in inks too large; render it in bands");
  const size_t count = size_t(width) * size_t(rowCount);
  struct PassScope {
    Impl& impl;
    ~PassScope() {
      impl.inkPass = Impl::InkPass::kNone;
      impl.pageInks = PageInks::kColour;
      impl.inkLayer.clear();
      impl.inkHeld.clear();
    }
  } scope{impl};
  impl.pageInks = options.inks;
  impl.inkLayer.assign(count * 4, 0);
  impl.inkHeld.assign(count, 0);
  impl.inkPass = Impl::InkPass::kBlack;
  const PixelMap dark = RenderArea(spreadNumber, area, width, height, colour, firstRow, rowCount, only);
  impl.inkPass = Impl::InkPass::kWhite;
  const PixelMap light = RenderArea(spreadNumber, area, width, height, colour, firstRow, rowCount, only);
  // Each pixel on white; the share w of the EPS pictures is what drawing
  // them white rather than black adds, and the rest of the pixel is the
  // colour the other items give it: dark = (1 - w) * rest.
  const auto onWhite = [](const UInt8* p, int i) {
    const UInt32 a = p[0];
    return double(p[i]) * a / 255.0 + (255.0 - a);
  };
  PixelMap out;
  out.width = width;
  out.height = rowCount;
  out.rowBytes = width * 4;
  out.bytes.resize(count * 4);
  // Rows taken some at a time, so that the colours matched to inks at once
  // take a bounded room.
  const SInt32 chunkRows = std::max<SInt32>(1, SInt32((size_t(1) << 20) / size_t(width)));
  std::vector<double> share;
  std::vector<UInt8> rest, restInks;
  for (SInt32 first = 0; first < rowCount; first += chunkRows) {
    const SInt32 rows = std::min(chunkRows, rowCount - first);
    const size_t base = size_t(first) * size_t(width), n = size_t(rows) * size_t(width);
    share.assign(n, 0.0);
    rest.resize(n * 3);
    for (SInt32 y = first; y < first + rows; ++y)
      for (SInt32 x = 0; x < width; ++x) {
        const size_t pixel = size_t(y) * size_t(width) + size_t(x), at = pixel - base;
        const UInt8 *d = dark.Pixel(x, y), *l = light.Pixel(x, y);
        double w = 0;
        if (impl.inkHeld[pixel] != 0) {
          for (int i = 1; i < 4; ++i) w += onWhite(l, i) - onWhite(d, i);
          w = std::clamp(w / (3 * 255.0), 0.0, 1.0);
        }
        share[at] = w;
        for (int i = 1; i < 4; ++i) {
          const double v = w < 1 ? onWhite(d, i) / (1 - w) : 255.0;
          rest[at * 3 + size_t(i - 1)] = UInt8(std::clamp(v + 0.5, 0.0, 255.0));
        }
      }
    if (options.inks == PageInks::kCMYK) {
      restInks.resize(n * 4);
      ColoursAsInks(rest.data(), restInks.data(), n);
      for (size_t at = 0; at < n; ++at) {
        const double w = share[at];
        for (size_t b = 0; b < 4; ++b) {
          const double v = w * impl.inkLayer[(base + at) * 4 + b] + (1 - w) * restInks[at * 4 + b];
          out.bytes[(base + at) * 4 + b] = UInt8(std::clamp(v + 0.5, 0.0, 255.0));
        }
      }
    } else {
      for (size_t at = 0; at < n; ++at) {
        const double w = share[at];
        // Grey weights 0.299, 0.587 and 0.114 for the rest's colour.
        const UInt8* c = &rest[at * 3];
        const double grey = (299.0 * c[0] + 587.0 * c[1] + 114.0 * c[2]) / 1000.0;
        const UInt8 v =
            UInt8(std::clamp(w * impl.inkLayer[(base + at) * 4] + (1 - w) * grey + 0.5, 0.0, 255.0));
        UInt8* o = &out.bytes[(base + at) * 4];
        o[0] = 255;
        o[1] = o[2] = o[3] = v;
      }
    }
  }
  return out;
}

PixelMap Renderer::RenderItem(SInt32 id, double scale, const RenderOptions& options, SInt32 firstRow,
                              SInt32 rowCount) {
  SInt32 width = 0, height = 0;
  ItemPixelSize(id, scale, &width, &height);
  const RectD bounds = ItemArea(id);
  // The area exactly as many points as the pixels cover, so one pixel is
  // 1/scale points in both directions.
  const RectD area{bounds.top, bounds.left, bounds.top + height / scale, bounds.left + width / scale};
  const std::vector<SInt32> only{id};
  return RenderArea(mDoc.SpreadOf(id), area, width, height, options, firstRow, rowCount, &only);
}

PixelMap Renderer::RenderItemBanded(SInt32 id, double scale, int bands, const RenderOptions& options,
                                    const std::function<void(int, int)>& progress) {
  SInt32 width = 0, height = 0;
  ItemPixelSize(id, scale, &width, &height);
  bands = std::clamp(bands, 1, int(height));
  const SInt32 bandHeight = height / bands;
  std::vector<PixelMap> parts;
  for (int b = 0; b < bands; ++b) {
    const SInt32 first = b * bandHeight;
    // The rows left over when the height is not a multiple of the band
    // count go to the last band.
    const SInt32 rows = (b + 1 == bands) ? height - first : bandHeight;
    parts.push_back(RenderItem(id, scale, options, first, rows));
    if (progress) progress(b + 1, bands);
  }
  return StackBands(parts);
}

}  // namespace hostapp
