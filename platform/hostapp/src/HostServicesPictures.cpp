// Host services of fixed-point geometry, box geometry and pictures in boxes:
// fixed-point rectangles, polygons and the transforms the host keeps for a
// box, bounding boxes of items, the state, file, type, colour space and
// pixels of a box's picture, QuickDraw pictures of image containers, the
// link of a picture to its file, and the import of a picture file into the
// current box.
//
// Page coordinates of the host.  The bounding boxes of box slot 64 and the
// transforms of the geometry group work in the host's page coordinates,
// which lie one point right of and one point below the spread coordinates
// of the box record's edges (a point at (x, y) on the spread is at
// (x + 1, y + 1) on the page); the module moves between the two by one
// point where it uses them.

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <tiffio.h>

#include "HostImages.h"
#include "HostState.h"
#include "PictureInternal.h"
#include "hostapp/PictureFile.h"
#include "toolbox/Files.h"
#include "toolbox/Memory.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/QDPictures.h"
#include "toolbox/Quickdraw.h"

namespace hostapp {

namespace {

constexpr SInt32 kParamErr = -50;
constexpr SInt32 kNotFound = -1;
constexpr SInt32 kMemFull = -108;
constexpr double kPageShift = 1.0;
constexpr double kDegrees = 3.14159265358979323846 / 180.0;

// Kinds of the references the host gives out (RefKey::kind): picture views
// as the item services give them out, and links of pictures to their files.
constexpr int kPictureViewKind = 8;
constexpr int kLinkKind = 9;

// The host's answers of the picture-state service.
enum : SInt16 {
  kStateCurrent = 0,
  kStateMissing = 1,
  kStateWrongType = 6,
  kStateUnreadable = 8,  // a known type the host cannot read (cut short, garbled)
};

Fixed AddFixed(Fixed a, Fixed b) { return Fixed(UInt32(a) + UInt32(b)); }


// ---- pictures of the model ------------------------------------------------------

struct PictureRef {
  Document* doc = nullptr;
  Item* item = nullptr;
  SInt16 docID = -1;
  std::string path;   // the picture file's POSIX path
};

// The picture box of a box id, with the path of its picture; false for an
// unknown box, a box that is not a picture box or one without a picture.
bool PictureOfBox(QZHost& h, SInt32 box, PictureRef* out) {
  Item* item = nullptr;
  SInt16 id = -1;
  Document* d = DocOfItem(h, box, &item, &id);
  if (d == nullptr || item->kind != ItemKind::Picture || item->picture.file.empty()) return false;
  *out = PictureRef{d, item, id, d->ResolvePicturePath(item->picture.file)};
  return true;
}

// The same through a reference of the given kind (a picture view or a link).
bool PictureOfRef(QZHost& h, SInt32 ref, int kind, PictureRef* out) {
  const RefKey* key = h.state().FindRef(ref);
  if (key == nullptr || key->kind != kind) return false;
  Document* d = h.DocumentByID(key->doc);
  if (d == nullptr) return false;
  Item* item = d->FindItem(key->item);
  if (item == nullptr || item->kind != ItemKind::Picture || item->picture.file.empty()) return false;
  *out = PictureRef{d, item, key->doc, d->ResolvePicturePath(item->picture.file)};
  return true;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The first bytes of a file (fewer when it is shorter).
std::vector<UInt8> FileHead(const std::string& path, size_t count) {
  std::vector<UInt8> head(count);
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return {};
  head.resize(std::fread(head.data(), 1, count, f));
  std::fclose(f);
  return head;
}

// The type of a picture file, from its first bytes or, for pictures that
// have no signature, its extension; '????' for a type the host does not know.
UInt32 FileTypeOf(const std::string& path) {
  const std::vector<UInt8> m = FileHead(path, 8);
  auto starts = [&](std::initializer_list<int> bytes) {
    if (m.size() < bytes.size()) return false;
    size_t i = 0;
    for (int b : bytes)
      if (m[i++] != UInt8(b)) return false;
    return true;
  };
  if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42})) return UInt32('TIFF');
  if (starts({0xFF, 0xD8, 0xFF})) return UInt32('JPEG');
  if (starts({0x89, 'P', 'N', 'G'})) return UInt32('PNGf');
  if (starts({'B', 'M'})) return UInt32('BMPf');
  if (starts({'%', 'P', 'D', 'F'})) return UInt32('PDF ');
  if (starts({'%', '!', 'P', 'S'}) || starts({0xC5, 0xD0, 0xD3, 0xC6})) return UInt32('EPSF');
  // The formats recognised further into the file, or by their name.
  switch (PictureFormatOf(path)) {
    case PictureFormat::kPhotoshop: return UInt32('8BPS');
    case PictureFormat::kScitexCT: return UInt32('..CT');
    case PictureFormat::kPICT: return UInt32('PICT');
    case PictureFormat::kEPS: return UInt32('EPSF');
    default: return kUnknownType;
  }
}

// ICC colour-space signatures of a picture file: from the photometric tag of
// a TIFF, the colour type of a PNG, the component count of a JPEG frame;
// 'RGB ' for everything else.
UInt32 ColourSpaceOf(const std::string& path, const Picture& picture) {
  const UInt32 rgb = UInt32('RGB '), grey = UInt32('GRAY'), cmyk = UInt32('CMYK'), lab = UInt32('Lab ');
  const UInt32 type = FileTypeOf(path);
  if (type == UInt32('TIFF')) {
    // libtiff reports through process-wide handlers: quiet while the tag is
    // read, and as they were afterwards.
    const TIFFErrorHandler error = TIFFSetErrorHandler(nullptr);
    const TIFFErrorHandler warning = TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    TIFFSetErrorHandler(error);
    TIFFSetWarningHandler(warning);
    if (tif == nullptr) return rgb;
    uint16_t photometric = PHOTOMETRIC_RGB;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFClose(tif);
    switch (photometric) {
      case PHOTOMETRIC_MINISWHITE:
      case PHOTOMETRIC_MINISBLACK: return grey;
      case PHOTOMETRIC_SEPARATED: return cmyk;
      case PHOTOMETRIC_CIELAB: return lab;
      default: return rgb;
    }
  }
  if (type == UInt32('PNGf')) {
    // IHDR follows the 8-byte signature: length, type, width, height, bit
    // depth, then the colour type at byte 25.
    const std::vector<UInt8> head = FileHead(path, 26);
    if (head.size() == 26 && std::memcmp(&head[12], "IHDR", 4) == 0)
      return (head[25] == 0 || head[25] == 4) ? grey : rgb;
    return rgb;
  }
  if (type == UInt32('JPEG')) {
    // The first start-of-frame marker names the number of components.
    const std::vector<UInt8> data = FileHead(path, 65536);
    size_t i = 2;
    while (i + 4 <= data.size()) {
      if (data[i] != 0xFF) break;
      const UInt8 marker = data[i + 1];
      if (marker == 0xFF) {
        ++i;
        continue;
      }
      const size_t length = (size_t(data[i + 2]) << 8) | data[i + 3];
      const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (sof) {
        if (i + 9 < data.size() && length >= 8) {
          const UInt8 components = data[i + 9];
          return components == 1 ? grey : components == 4 ? cmyk : rgb;
        }
        break;
      }
      if (length < 2) break;
      i += 2 + length;
    }
    return rgb;
  }
  if (const UInt32 decoded = HeaderColourSpace(path)) return decoded;
  return picture.imageKind == 2 || picture.imageKind == 1 ? grey : rgb;
}

// ---- fixed-point rectangles ---------------------------------------------------------

SInt32 SetFRect(QZHost&, fixedrect* r, Fixed left, Fixed top, Fixed right, Fixed bottom) {
  if (r == nullptr) return kParamErr;
  *r = fixedrect{top, left, bottom, right};
  return 0;
}

SInt32 OffsetFRect(QZHost&, fixedrect* r, Fixed dh, Fixed dv) {
  if (r == nullptr) return kParamErr;
  r->top = AddFixed(r->top, dv);
  r->bottom = AddFixed(r->bottom, dv);
  r->left = AddFixed(r->left, dh);
  r->right = AddFixed(r->right, dh);
  return 0;
}

SInt32 SectFRect(QZHost&, const fixedrect* a, const fixedrect* b, fixedrect* out) {
  if (a == nullptr || b == nullptr) return 0;
  fixedrect s{std::max(a->top, b->top), std::max(a->left, b->left), std::min(a->bottom, b->bottom),
              std::min(a->right, b->right)};
  const bool meet = s.bottom > s.top && s.right > s.left;
  if (!meet) s = fixedrect{0, 0, 0, 0};
  if (out != nullptr) *out = s;
  return meet ? 1 : 0;
}

SInt16 FixedEdge(Fixed f) {
  // Truncated toward zero (the integer division does), kept in 16 bits.
  return SInt16(std::clamp<SInt32>(f / 65536, -32768, 32767));
}

SInt32 FRectToRect(QZHost&, const fixedrect* f, Rect* r) {
  if (f == nullptr || r == nullptr) return kParamErr;
  *r = Rect{FixedEdge(f->top), FixedEdge(f->left), FixedEdge(f->bottom), FixedEdge(f->right)};
  return 0;
}

SInt32 RectToFRect(QZHost&, const Rect* r, fixedrect* f) {
  if (f == nullptr || r == nullptr) return kParamErr;
  *f = fixedrect{Fixed(UInt32(SInt32(r->top)) << 16), Fixed(UInt32(SInt32(r->left)) << 16),
                 Fixed(UInt32(SInt32(r->bottom)) << 16), Fixed(UInt32(SInt32(r->right)) << 16)};
  return 0;
}

SInt32 ScaleFRect(QZHost&, fixedrect* r, Fixed scale) {
  if (r == nullptr) return kParamErr;
  r->top = FixMul(r->top, scale);
  r->left = FixMul(r->left, scale);
  r->bottom = FixMul(r->bottom, scale);
  r->right = FixMul(r->right, scale);
  return 0;
}

// ---- polygons --------------------------------------------------------------------------

// The number of points of a polygon handle the host made, or -1 when the
// handle does not hold one.
SInt64 PolygonPointCount(fixedpolygon** poly) {
  Handle h = reinterpret_cast<Handle>(poly);
  if (h == nullptr || !IsHandleValid(h) || *h == nullptr) return -1;
  const Size size = GetHandleSize(h);
  if (size < Size(kQZPolygonHeader) || (size - Size(kQZPolygonHeader)) % Size(sizeof(fixedpoint)) != 0) return -1;
  return (size - Size(kQZPolygonHeader)) / Size(sizeof(fixedpoint));
}

fixedpoint PolygonPoint(fixedpolygon** poly, SInt64 i) {
  fixedpoint p;
  std::memcpy(&p, reinterpret_cast<const char*>(*poly) + kQZPolygonHeader + size_t(i) * sizeof p, sizeof p);
  return p;
}

void SetPolygonPoint(fixedpolygon** poly, SInt64 i, const fixedpoint& p) {
  std::memcpy(reinterpret_cast<char*>(*poly) + kQZPolygonHeader + size_t(i) * sizeof p, &p, sizeof p);
}

void UpdatePolygonBounds(fixedpolygon** poly, SInt64 count) {
  fixedrect b{0, 0, 0, 0};
  for (SInt64 i = 0; i < count; ++i) {
    const fixedpoint p = PolygonPoint(poly, i);
    if (i == 0) {
      b = fixedrect{p.v, p.h, p.v, p.h};
    } else {
      b.top = std::min(b.top, p.v);
      b.left = std::min(b.left, p.h);
      b.bottom = std::max(b.bottom, p.v);
      b.right = std::max(b.right, p.h);
    }
  }
  QZSetPolygonBounds(*poly, b);
}

SInt32 OffsetPoly(QZHost&, fixedpolygon** poly, Fixed dh, Fixed dv) {
  const SInt64 n = PolygonPointCount(poly);
  if (n < 0) return kParamErr;
  for (SInt64 i = 0; i < n; ++i) {
    const fixedpoint p = PolygonPoint(poly, i);
    SetPolygonPoint(poly, i, fixedpoint{AddFixed(p.v, dv), AddFixed(p.h, dh)});
  }
  fixedrect b = QZPolygonBounds(*poly);
  b = fixedrect{AddFixed(b.top, dv), AddFixed(b.left, dh), AddFixed(b.bottom, dv), AddFixed(b.right, dh)};
  QZSetPolygonBounds(*poly, b);
  return 0;
}

PointD Map(const xform& m, PointD p) {
  return PointD{FromFixed(m.a) * p.x + FromFixed(m.c) * p.y + FromFixed(m.h),
                FromFixed(m.b) * p.x + FromFixed(m.d) * p.y + FromFixed(m.v)};
}

SInt32 MapPoly(QZHost&, fixedpolygon** poly, const xform* m) {
  const SInt64 n = PolygonPointCount(poly);
  if (n < 0 || m == nullptr) return kParamErr;
  for (SInt64 i = 0; i < n; ++i) {
    const fixedpoint p = PolygonPoint(poly, i);
    const PointD q = Map(*m, PointD{FromFixed(p.h), FromFixed(p.v)});
    SetPolygonPoint(poly, i, fixedpoint{ToFixed(q.y), ToFixed(q.x)});
  }
  UpdatePolygonBounds(poly, n);
  return 0;
}

fixedpolygon** RectPoly(QZHost&, Fixed top, Fixed left, Fixed bottom, Fixed right, const xform* m) {
  const PointD corner{FromFixed(left), FromFixed(top)};
  const PointD corners[5] = {{FromFixed(left), FromFixed(top)},
                             {FromFixed(right), FromFixed(top)},
                             {FromFixed(right), FromFixed(bottom)},
                             {FromFixed(left), FromFixed(bottom)},
                             {FromFixed(left), FromFixed(top)}};
  const Size size = Size(kQZPolygonHeader + 5 * sizeof(fixedpoint));
  Handle h = NewHandleClear(size);
  if (h == nullptr) return nullptr;
  fixedpolygon** poly = reinterpret_cast<fixedpolygon**>(h);
  const SInt16 polySize = SInt16(size);
  std::memcpy(*h, &polySize, sizeof polySize);
  for (int i = 0; i < 5; ++i) {
    // The linear part of the transform acts about the rectangle's corner.
    PointD p = corners[i];
    if (m != nullptr) {
      const double dx = p.x - corner.x, dy = p.y - corner.y;
      p = PointD{corner.x + FromFixed(m->a) * dx + FromFixed(m->c) * dy,
                 corner.y + FromFixed(m->b) * dx + FromFixed(m->d) * dy};
    }
    SetPolygonPoint(poly, i, fixedpoint{ToFixed(p.y), ToFixed(p.x)});
  }
  UpdatePolygonBounds(poly, 5);
  return poly;
}

SInt32 MapPoint(QZHost&, const fixedpoint* in, const xform* m, fixedpoint* out) {
  if (in == nullptr || m == nullptr || out == nullptr) return kParamErr;
  const PointD q = Map(*m, PointD{FromFixed(in->h), FromFixed(in->v)});
  *out = fixedpoint{ToFixed(q.y), ToFixed(q.x)};
  return 0;
}

// ---- transforms the host keeps for a box ---------------------------------------------

enum { kBoxTransform = 0, kBoxMatrix = 1, kPictureTransform = 2, kPictureMatrix = 3 };

// The transforms handed out, by host, box and kind: each stays where it is
// until the next request of the same kind for the same box.
std::map<std::tuple<const QZHost*, SInt32, int>, xform>& Transforms() {
  static std::map<std::tuple<const QZHost*, SInt32, int>, xform> transforms;
  return transforms;
}

// A map of spread coordinates as the same map in page coordinates.
Affine OnPage(const Affine& m) {
  return Affine{1, 0, 0, 1, -kPageShift, -kPageShift}.Then(m).Then(Affine{1, 0, 0, 1, kPageShift, kPageShift});
}

xform* Keep(QZHost& h, SInt32 box, int kind, const Affine& m) {
  xform& x = Transforms()[std::make_tuple(&h, box, kind)];
  x = xform{kQZXformGeneral, ToFixed(m.a), ToFixed(m.b), ToFixed(m.c), ToFixed(m.d), ToFixed(m.tx), ToFixed(m.ty)};
  return &x;
}

xform* BoxTransform(QZHost& h, SInt32 box, int kind) {
  Item* item = nullptr;
  if (DocOfItem(h, box, &item) == nullptr) return nullptr;
  return Keep(h, box, kind, OnPage(ItemMatrix(*item)));
}

xform* BoxXform(QZHost& h, SInt32 box) { return BoxTransform(h, box, kBoxTransform); }
xform* BoxMatrix(QZHost& h, SInt32 box) { return BoxTransform(h, box, kBoxMatrix); }

// Picture space (points of the scaled picture, its top-left corner at the
// origin) to the page before the box's own transform: skewed, rotated
// counter-clockwise, and placed at the box's corner plus the picture's
// offset, as the host draws it.
xform* PictureXform(QZHost& h, SInt32 box) {
  Item* item = nullptr;
  if (DocOfItem(h, box, &item) == nullptr) return nullptr;
  const Picture& pic = item->picture;
  Affine m;
  if (pic.skew != 0) m = m.Then(Affine{1, 0, -std::tan(std::clamp(pic.skew, -75.0, 75.0) * kDegrees), 1, 0, 0});
  if (pic.angle != 0) {
    const double r = pic.angle * kDegrees;
    m = m.Then(Affine{std::cos(r), -std::sin(r), std::sin(r), std::cos(r), 0, 0});
  }
  m = m.Then(Affine{1, 0, 0, 1, item->bounds.left + pic.offsetX, item->bounds.top + pic.offsetY});
  // From picture space straight onto the page.
  m = m.Then(Affine{1, 0, 0, 1, kPageShift, kPageShift});
  return Keep(h, box, kPictureTransform, m);
}

// The picture's matrix: the picture at 100 % onto the page exactly as the
// host draws it (HostImages.h), box transform included.
xform* PictureMatrix(QZHost& h, SInt32 box) {
  Item* item = nullptr;
  if (DocOfItem(h, box, &item) == nullptr) return nullptr;
  return Keep(h, box, kPictureMatrix, PictureToSpread(*item).Then(Affine{1, 0, 0, 1, kPageShift, kPageShift}));
}

// ---- boxes ---------------------------------------------------------------------------------

SInt32 BoundingBox(QZHost& h, SInt32 box, fixedrect* r, UInt8, SInt16) {
  if (r == nullptr) return kParamErr;
  Item* item = nullptr;
  Document* d = DocOfItem(h, box, &item);
  if (d == nullptr) return kNotFound;
  // Frames lie inside the outline, so the outline's bounds as drawn are the
  // item's whatever the mode.
  const RectD b = d->VisualBounds(box);
  *r = fixedrect{ToFixed(b.top + kPageShift), ToFixed(b.left + kPageShift), ToFixed(b.bottom + kPageShift),
                 ToFixed(b.right + kPageShift)};
  return 0;
}

// ---- pictures --------------------------------------------------------------------------------

SInt16 PictureState(QZHost& h, SInt32 box, UInt8) {
  PictureRef p;
  if (!PictureOfBox(h, box, &p)) return SInt16(kNotFound);
  if (!FileExists(p.path)) return kStateMissing;
  if (p.item->picture.status != 0) return SInt16(p.item->picture.status);
  if (FileTypeOf(p.path) == kUnknownType) return kStateWrongType;
  const PictureProblem problem = CheckPictureFile(p.path);
  if (problem.kind == PictureProblem::kNone) return kStateCurrent;
  h.Trace().Add("host.picture(" + p.path + ") = " + problem.text);
  if (problem.kind == PictureProblem::kFile) return kStateUnreadable;
  // The file may be sound, but the host has nothing to draw it with: it
  // says why in an alert of its own (once), and answers the picture as one
  // of a type it cannot read, never as a damaged file.
  std::vector<HostAlert>& alerts = h.state().alerts;
  if (std::none_of(alerts.begin(), alerts.end(), [&](const HostAlert& a) { return a.text == problem.text; }))
    alerts.push_back(HostAlert{0, problem.text});
  return kStateWrongType;
}

SInt32 ColourSpace(QZHost& h, PictureViewRef view, UInt32* space) {
  if (space == nullptr) return kParamErr;
  PictureRef p;
  if (!PictureOfRef(h, view, kPictureViewKind, &p)) return kNotFound;
  if (!FileExists(p.path)) return SInt32(fnfErr);
  *space = ColourSpaceOf(p.path, p.item->picture);
  return 0;
}

// The picture as the host shows it on screen: its frame (its size in
// points) of pixels, each the pixel of the picture that playing back the
// QuickDraw picture of the whole picture draws there (the picture recorded
// in strips of at most 4080 pixels, each copied onto its part of the frame,
// the nearest pixel taken).  Null when it cannot be made.
std::shared_ptr<const PictureImage> ScreenImage(const PictureImage& image) {
  if (image.width < 1 || image.height < 1 || image.width > 32767 || image.height > 32767 ||
      image.rgba.size() != size_t(image.width) * image.height * 4)
    return nullptr;
  const auto points = [](UInt32 count, double dpi) {
    const double v = dpi > 0 ? count * 72.0 / dpi : count;
    return SInt16(std::clamp<double>(std::lround(v), 1, 32767));
  };
  const Rect source{0, 0, SInt16(image.height), SInt16(image.width)};
  const Rect frame{0, 0, points(image.height, image.ydpi), points(image.width, image.xdpi)};
  auto screen = std::make_shared<PictureImage>();
  screen->width = UInt32(frame.right);
  screen->height = UInt32(frame.bottom);
  screen->xdpi = screen->ydpi = 72;
  screen->format = image.format;
  screen->rgba.assign(size_t(screen->width) * screen->height * 4, 0);
  GWorldPtr from = nullptr, to = nullptr;
  if (NewGWorldFromPtr(&from, k32RGBAPixelFormat, &source, nullptr, nullptr, 0,
                       reinterpret_cast<Ptr>(const_cast<UInt8*>(image.rgba.data())), SInt32(image.width) * 4) != noErr ||
      from == nullptr)
    return nullptr;
  if (NewGWorldFromPtr(&to, k32RGBAPixelFormat, &frame, nullptr, nullptr, 0, reinterpret_cast<Ptr>(screen->rgba.data()),
                       SInt32(screen->width) * 4) != noErr ||
      to == nullptr) {
    DisposeGWorld(from);
    return nullptr;
  }
  CGrafPtr savedPort = nullptr;
  GDHandle savedDevice = nullptr;
  GetGWorld(&savedPort, &savedDevice);
  SetGWorld(to, nullptr);
  constexpr SInt32 kStripWidth = 4080;
  for (SInt32 x0 = 0; x0 < SInt32(image.width); x0 += kStripWidth) {
    Rect part = source;
    part.left = SInt16(x0);
    part.right = SInt16(std::min<SInt32>(SInt32(image.width), x0 + kStripWidth));
    Rect onFrame = part;
    MapRect(&onFrame, &source, &frame);
    CopyBits(GetPortBitMapForCopyBits(from), GetPortBitMapForCopyBits(to), &part, &onFrame, srcCopy, nullptr);
  }
  SetGWorld(savedPort, savedDevice);
  DisposeGWorld(to);
  DisposeGWorld(from);
  return screen;
}

SInt32 Container(QZHost& h, PictureViewRef view, QZImageRef* container) {
  if (container == nullptr) return kParamErr;
  *container = nullptr;
  PictureRef p;
  if (!PictureOfRef(h, view, kPictureViewKind, &p)) return kNotFound;
  if (!FileExists(p.path)) return SInt32(fnfErr);
  // The picture as the host decoded it for all its readers (once).
  std::shared_ptr<const PictureImage> decoded;
  try {
    decoded = picture::CheckedImage(p.path);
  } catch (const PictureError& e) {
    h.Trace().Add("host.picture(" + p.path + ") = " + e.what());
    return kNotFound;
  }
  const PictureImage& image = *decoded;
  if (image.width > 32767 || image.height > 32767 || image.rgba.size() != size_t(image.width) * image.height * 4)
    return kParamErr;
  // The container holds the decoding itself, not a copy of its pixels.
  PixelMap pixels;
  pixels.width = SInt32(image.width);
  pixels.height = SInt32(image.height);
  pixels.rowBytes = pixels.width * 4;
  *container = NewImage(h, std::move(pixels));
  if (*container == nullptr) return kMemFull;
  QZImageContainerRec* made = FindImage(h, *container);
  made->hres = image.xdpi;
  made->vres = image.ydpi;
  made->picture = std::move(decoded);
  // A colour picture whose kind the host reports is taken by the module
  // for its screen picture alone: its QuickDraw picture holds it as the
  // screen shows it, not its every pixel.
  made->screenPicture = RecordedPictureKind(p.path, p.item->picture) == kPictureKindColourKnown;
  return 0;
}

SInt32 FileType(QZHost& h, PictureViewRef view, UInt32* type) {
  if (type == nullptr) return kParamErr;
  PictureRef p;
  if (!PictureOfRef(h, view, kPictureViewKind, &p)) return kNotFound;
  if (!FileExists(p.path)) return SInt32(fnfErr);
  *type = FileTypeOf(p.path);
  return 0;
}

SInt32 PictureFileRef(QZHost& h, PictureViewRef view, QZFileRef* file) {
  if (file == nullptr) return kParamErr;
  PictureRef p;
  if (!PictureOfRef(h, view, kPictureViewKind, &p)) return kNotFound;
  FSSpec spec;
  std::memset(&spec, 0, sizeof spec);
  const OSErr err = tbfiles::PathToSpec(p.path, &spec);
  // A missing file still has a specification when its folder is there.
  if (err != noErr && err != fnfErr) return err;
  QZHost::State& s = h.state();
  if (s.fileRefs.size() >= 4096) return kMemFull;  // a module that never releases
  const QZFileRef ref = s.nextFileRef++;
  s.fileRefs[ref] = spec;
  *file = ref;
  return 0;
}

// A version 2 picture of an image container's pixels, as the host shows a
// picture on screen: its frame is the picture's size in points, the pixels
// recorded as they are and drawn onto the frame (at 72 dpi, so a picture
// of a higher resolution is shown with fewer pixels).  The pixels are
// copied into a port of the frame's size while the picture records it.
SInt32 ContainerPicture(QZHost& h, QZImageRef ref, PicHandle* pic) {
  if (pic == nullptr) return kParamErr;
  QZImageContainerRec* image = FindImage(h, ref);
  if (image == nullptr) return kNotFound;
  if (image->screenPicture && image->picture && !image->screen) image->screen = ScreenImage(*image->picture);
  // What is recorded: the picture as the screen shows it (already the
  // frame's size, at 72 dpi), or the container's every pixel (a picture
  // file's are its decoding's, bytes R G B A).
  PixelMap shown;
  const PictureImage* file = image->screen ? image->screen.get() : image->picture.get();
  double hres = image->hres, vres = image->vres;
  if (image->screen) {
    shown.width = SInt32(image->screen->width);
    shown.height = SInt32(image->screen->height);
    shown.rowBytes = shown.width * 4;
    hres = vres = 72;
  }
  const PixelMap& pixels = image->screen ? shown : image->pixels;
  const std::vector<UInt8>& bytes = file != nullptr ? file->rgba : pixels.bytes;
  if (pixels.width <= 0 || pixels.height <= 0 || pixels.width > 32767 || pixels.height > 32767 ||
      pixels.rowBytes < pixels.width * 4 || bytes.size() < size_t(pixels.rowBytes) * size_t(pixels.height))
    return kParamErr;
  const Rect source{0, 0, SInt16(pixels.height), SInt16(pixels.width)};
  auto points = [](SInt32 count, double dpi) {
    const double v = dpi > 0 ? count * 72.0 / dpi : count;
    return SInt16(std::clamp<double>(std::lround(v), 1, 32767));
  };
  const Rect frame{0, 0, points(pixels.height, vres), points(pixels.width, hres)};
  GWorldPtr from = nullptr, port = nullptr;
  if (NewGWorldFromPtr(&from, file != nullptr ? UInt32(k32RGBAPixelFormat) : UInt32(32), &source, nullptr, nullptr, 0,
                       reinterpret_cast<Ptr>(const_cast<UInt8*>(bytes.data())), pixels.rowBytes) != noErr ||
      from == nullptr)
    return kMemFull;
  if (NewGWorld(&port, 32, &frame, nullptr, nullptr, 0) != noErr || port == nullptr) {
    DisposeGWorld(from);
    return kMemFull;
  }
  CGrafPtr savedPort = nullptr;
  GDHandle savedDevice = nullptr;
  GetGWorld(&savedPort, &savedDevice);
  SetGWorld(port, nullptr);
  PicHandle made = OpenPicture(&frame);
  SInt32 answer = 0;
  if (made == nullptr) {
    answer = kMemFull;
  } else {
    // Room for the recorded pixels is made at once (their rows packed are
    // at most a little more than their three colour bytes a pixel): the
    // picture is not grown, and copied, a little at a time as it is
    // recorded.  Untouched room costs nothing; the picture keeps its size.
    const Handle recording = reinterpret_cast<Handle>(made);
    const Size started = GetHandleSize(recording);
    const UInt64 rowBytes = UInt64(pixels.width) * 3;
    const UInt64 room = UInt64(started) + UInt64(pixels.height) * (rowBytes + rowBytes / 128 + 8) +
                        UInt64(pixels.width / 4000 + 1) * 256;
    if (room < UInt64(1) << 30) {
      SetHandleSize(recording, Size(room));
      if (MemError() == noErr) SetHandleSize(recording, started);
    }
    CopyBits(GetPortBitMapForCopyBits(from), GetPortBitMapForCopyBits(port), &source, &frame, srcCopy, nullptr);
    ClosePicture();
    if (QDError() != noErr) {
      KillPicture(made);
      made = nullptr;
      answer = kMemFull;
    }
  }
  SetGWorld(savedPort, savedDevice);
  DisposeGWorld(port);
  DisposeGWorld(from);
  *pic = made;
  return answer;
}

// ---- links and import -----------------------------------------------------------------------

SInt32 Link(QZHost& h, SInt32 box, QZLinkRef* link, SInt32) {
  if (link == nullptr) return kParamErr;
  *link = 0;
  PictureRef p;
  if (!PictureOfBox(h, box, &p)) return kNotFound;
  FSSpec spec;
  const OSErr err = tbfiles::PathToSpec(p.path, &spec);
  // Without the file's folder there is nothing to link to.
  if (err != noErr && err != fnfErr) return err;
  *link = h.state().RefFor(RefKey{p.docID, kLinkKind, box});
  return 0;
}

SInt32 ReleaseLink(QZHost& h, QZLinkRef link) {
  const RefKey* key = h.state().FindRef(link);
  return (key != nullptr && key->kind == kLinkKind) ? 0 : kParamErr;
}

SInt32 LinkRecord(QZHost& h, QZLinkRef link, QZLinkRecord* record) {
  if (record == nullptr || record->size != SInt16(sizeof(QZLinkRecord))) return kParamErr;
  PictureRef p;
  if (!PictureOfRef(h, link, kLinkKind, &p)) return kNotFound;
  FSSpec spec;
  const OSErr err = tbfiles::PathToSpec(p.path, &spec);
  if (err != noErr && err != fnfErr) return err;
  std::memset(reinterpret_cast<char*>(record) + sizeof(SInt16), 0, sizeof(QZLinkRecord) - sizeof(SInt16));
  record->kind = 1;
  std::memcpy(record->name, spec.name, size_t(spec.name[0]) + 1);
  record->directory = spec.parID;
  record->volume = spec.vRefNum;
  return 0;
}

// Imports the picture file a request names into the current picture box: the
// box shows the new picture at 100 %, at its corner, with the picture
// settings a new picture has.
SInt16 Import(QZHost& h, Handle request, SInt32) {
  if (request == nullptr || !IsHandleValid(request) || *request == nullptr) return SInt16(kParamErr);
  const Size size = GetHandleSize(request);
  if (size < Size(sizeof(QZImportRequest) + 1)) return SInt16(kParamErr);
  QZImportRequest head;
  std::memcpy(&head, *request, sizeof head);
  const UInt8* path = reinterpret_cast<const UInt8*>(*request) + sizeof head;
  if (head.kind != 1 || Size(sizeof head) + 1 + path[0] > size || path[0] == 0) return SInt16(kParamErr);
  Str255 name;
  std::memcpy(name, path, size_t(path[0]) + 1);
  FSSpec spec;
  OSErr err = FSMakeFSSpec(head.volume, head.directory, name, &spec);
  if (err != noErr) return err;
  std::string posix;
  err = tbfiles::SpecToPath(spec, &posix);
  if (err != noErr) return err;
  if (!FileExists(posix)) return SInt16(fnfErr);
  if (FileTypeOf(posix) == kUnknownType) return SInt16(kNotFound);
  Document* d = h.CurrentDocument();
  if (d == nullptr || d->selection.size() != 1) return SInt16(kNotFound);
  Item* item = d->FindItem(d->selection[0]);
  if (item == nullptr || item->kind != ItemKind::Picture) return SInt16(kNotFound);
  Picture fresh;
  fresh.file = posix;
  item->picture = fresh;
  d->MarkChanged(3);
  return 0;
}

}  // namespace

UInt32 PictureColourSpace(const std::string& path, const Picture& picture) { return ColourSpaceOf(path, picture); }

UInt8 RecordedPictureKind(const std::string& path, const Picture& picture) {
  if (picture.imageKind != 0) return picture.imageKind;
  // A picture the host decodes itself with a pixel of colour (not grey) is
  // no line art, whatever else it holds; a picture of greys alone may be
  // (its QuickDraw picture tells).  PICT and EPS pictures keep their kind:
  // their QuickDraw picture's region is their shape.
  switch (PictureFormatOf(path)) {
    case PictureFormat::kJPEG:
    case PictureFormat::kPNG:
    case PictureFormat::kTIFF:
    case PictureFormat::kBMP:
    case PictureFormat::kPhotoshop:
    case PictureFormat::kScitexCT:
      return picture::HasColourPixels(path) ? kPictureKindColourKnown : picture.imageKind;
    default: return picture.imageKind;
  }
}

void AddPicturesServices(ServiceTable& t) {
  using namespace qzslot;
  t.Add<fixedrect1_set, SetFRect>();
  t.Add<fixedrect3_offset, OffsetFRect>();
  t.Add<fixedrect7_intersect, SectFRect>();
  t.Add<fixedrect8_toxrect, FRectToRect>();
  t.Add<fixedrect9_fromxrect, RectToFRect>();
  t.Add<fixedrect10_scale, ScaleFRect>();
  t.Add<geometry5_offsetpoly, OffsetPoly>();
  t.Add<geometry8_mappoly, MapPoly>();
  t.Add<geometry9_rectpoly, RectPoly>();
  t.Add<geometry12_boxxform, BoxXform>();
  t.Add<geometry13_boxmatrix, BoxMatrix>();
  t.Add<geometry17_picturexform, PictureXform>();
  t.Add<geometry18_picturematrix, PictureMatrix>();
  t.Add<geometry23_mappoint, MapPoint>();
  t.Add<box64_bbox, BoundingBox>();
  t.Add<picture6_status, PictureState>();
  t.Add<picture102_colorspace, ColourSpace>();
  t.Add<picture131_container, Container>();
  t.Add<picture133_filetype, FileType>();
  t.Add<picture136_fileref, PictureFileRef>();
  t.Add<xvr8_picture, ContainerPicture>();
  t.Add<xio2_link, Link>();
  t.Add<xio3_release, ReleaseLink>();
  t.Add<xio13_linkrecord, LinkRecord>();
  t.Add<filter9_import, Import>();
}

}  // namespace hostapp
