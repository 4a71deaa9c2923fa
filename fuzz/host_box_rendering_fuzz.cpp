// The host's box rendering as the module asks for it (host/pixels/
// HostBoxRendering): one box of the host stand-in, of fuzz-chosen shape
// and colour, rendered over a fuzz-chosen page region at a fuzz-chosen
// scale, with or without a pixel rectangle, by MakeBoxPreview, by the
// banded rendering (CreateBandedPixMapEngine, anti-aliased or not), by the
// region engine that renders in pieces (CHostRegionPixelEngine, grey or
// RGB, anti-aliased or not) or by the inks engine (CHostInksPixelEngine,
// CMYK or grey).  The host's answers are the input's too: its limits on a
// rendering's and a pixel map's size, the rows of its tiles, a delivery
// that stops part-way, and, through the module's own table of the
// graphics library, images and tiles that answer smaller sizes or fewer
// rows than they hold, more rows than they hold (their rows beyond answer
// no address), no row address or an error.  A rendering is answered
// whole or not at all: a preview's pixel map and an engine have the size
// asked for, an engine's tiles are read, and every settings object, image
// and pixel map the module was given goes back to the host.
//
// Input: a selector byte (bits 0 and 1 the kind of rendering; bit 2 a
// pixel rectangle (the preview and the banded rendering), a grey region
// engine or a CMYK inks engine; bit 3
// anti-aliasing; bit 4 an oval box; bit 5 the graphics library's answers
// taken from the input), the region's top and left (signed points from the
// box's) and its height and width (1 to 64 points), the scale (1/8 to 4
// pixels a point), the pixel rectangle's width and height, the
// anti-aliasing factor (1 to 4), the host's limits and tile rows (two
// bytes), the box's colour, then the library's answers, one byte a call.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "foundation/CException.h"
#include "host/QZCall.h"
#include "host/QZSetup.h"
#include "host/pixels/HostBoxRendering.h"
#include "hostapp/Host.h"
#include "pixels/CTile.h"

namespace {

constexpr SInt32 kBox = 1;

// The library's answers the module sees: the input's bytes, one a call.
struct Answers {
  const uint8_t* next = nullptr;
  const uint8_t* end = nullptr;
  // The next byte's lie (0: the host's own answer).
  int Lie() {
    if (next == nullptr || next >= end) return 0;
    return *next++ % 8;
  }
};
Answers gAnswers;

template <class S>
typename S::Proc& Original() {
  static typename S::Proc proc = nullptr;
  return proc;
}

template <class S>
void Install(typename S::Proc proc) {
  QZHostProc* entry = QZLibraryEntryAddress(S::table, S::slot);
  kfuzz::Require(entry != nullptr && *entry != nullptr, "no library entry to take over");
  Original<S>() = reinterpret_cast<typename S::Proc>(*entry);
  *entry = reinterpret_cast<QZHostProc>(proc);
}

SInt32 ImageWidth(QZImageRef image, UInt32* width) {
  const int lie = gAnswers.Lie();
  if (lie == 7) return -1;
  const SInt32 err = Original<qzslot::vqic3_width>()(image, width);
  if (lie == 1 && err == 0 && *width > 0) --*width;
  return err;
}

SInt32 ImageHeight(QZImageRef image, UInt32* height) {
  const int lie = gAnswers.Lie();
  const SInt32 err = Original<qzslot::vqic4_height>()(image, height);
  if (lie == 1 && err == 0 && *height > 0) --*height;
  return err;
}

SInt32 TileWidth(VQTile* tile, UInt32* width) {
  const int lie = gAnswers.Lie();
  if (lie == 6) return -1;
  const SInt32 err = Original<qzslot::vqtile0_width>()(tile, width);
  if (lie == 2 && err == 0 && *width > 0) --*width;
  return err;
}

SInt32 TileHeight(VQTile* tile, UInt32* height) {
  const int lie = gAnswers.Lie();
  if (lie == 6) return -1;
  const SInt32 err = Original<qzslot::vqtile1_height>()(tile, height);
  if (err == 0 && lie == 3) *height += 5;
  if (err == 0 && lie == 4) *height /= 2;
  return err;
}

UInt8* RowAddress(VQTile* tile, UInt32 row) {
  if (gAnswers.Lie() == 5) return nullptr;
  return Original<qzslot::vqtile2_rowaddress>()(tile, row);
}

// The host stand-in with one document of one box, the module's set-up over
// it and the library entries taken over.
struct RenderingHost {
  std::unique_ptr<hostapp::QZHost> host;
  qzsetuprec record{};

  RenderingHost() {
    host = std::make_unique<hostapp::QZHost>();
    hostapp::Document d;
    d.pageWidth = 300;
    d.pageHeight = 200;
    hostapp::Item box;
    box.id = kBox;
    box.kind = hostapp::ItemKind::Picture;
    box.bounds = hostapp::RectD{40, 50, 100, 150};
    d.AddItem(box, 1);
    host->AddDocument(std::move(d));
    record = host->SetupRecord();
    qzsetupptr = &record;
    kfuzz::Require(initsetuprecord(&record, 5, 182, 0x80B60000) == 0 && RequestHostFunctionGroups() == 0 &&
                       RequestHostLibraryTables() == 0,
                   "the host's groups are not given");
    Install<qzslot::vqic3_width>(&ImageWidth);
    Install<qzslot::vqic4_height>(&ImageHeight);
    Install<qzslot::vqtile0_width>(&TileWidth);
    Install<qzslot::vqtile1_height>(&TileHeight);
    Install<qzslot::vqtile2_rowaddress>(&RowAddress);
    host->Trace().Enable(true);
  }

  size_t Count(const std::string& service) { return host->Trace().Matching(service + "(").size(); }
  // Every settings object, image and pixel map given out went back.
  void CheckEverythingReleased() {
    size_t failed = 0, made = 0;
    for (const std::string& line : host->Trace().Matching("picture.92("))
      if (line.size() < 4 || line.compare(line.size() - 4, 4, " = 0") != 0) ++failed;
    for (const std::string& line : host->Trace().Matching("bitmap.9("))
      if (line.find("= null") == std::string::npos) ++made;
    kfuzz::Require(Count("ltxic.1") == Count("ltxic.2"), "rendering settings not released");
    kfuzz::Require(Count("picture.92") - failed == Count("imagecontainer.1"), "a rendering not released");
    kfuzz::Require(made == Count("bitmap.2"), "a host pixel map not disposed of");
  }
};

Fixed Points(double p) { return Fixed(p * 65536.0); }

void ReadEvery(const CPixelEngine& engine) {
  const SInt32 count = engine.GetTileCount();
  kfuzz::Require(count >= 1, "an engine without tiles");
  for (SInt32 n = 0; n < count; ++n) kfuzz::Require(engine.GetTile(n) != nullptr, "no tile");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  if (size < 13 || size > 4096) return 0;
  // One host for the whole run, never torn down (the stand-in's statics go
  // at exit in no order of ours).
  static RenderingHost& rendering = *new RenderingHost;
  hostapp::QZHost& host = *rendering.host;
  const uint8_t selector = data[0];

  // The box of this input, in the host's one document.
  hostapp::Item& box = host.CurrentDocument()->items.at(kBox);
  box.shape = (selector & 0x10) ? hostapp::Shape::Oval : hostapp::Shape::Rectangle;
  static const SInt16 kColours[] = {hostapp::kColorNone, hostapp::kColorWhite, hostapp::kColorBlack,
                                    hostapp::kColorCyan, hostapp::kColorMagenta, hostapp::kColorYellow};
  box.background = hostapp::Paint{kColours[data[12] % 6], 0.25 + (data[12] >> 4) / 20.0};
  box.frame.width = (data[12] & 8) ? 2 : 0;

  const double top = 40 + int8_t(data[1]) % 48, left = 50 + int8_t(data[2]) % 48;
  const double height = 1 + data[3] % 64, width = 1 + data[4] % 64;
  const fixedrect region{Points(top), Points(left), Points(top + height), Points(left + width)};
  const Fixed scale = Fixed(1 + data[5] % 32) << 13;
  const Rect pixels{0, 0, SInt16(data[7]), SInt16(data[6])};
  const bool givePixels = (selector & 4) != 0;
  const bool antiAlias = (selector & 8) != 0;
  const double factor = 1 + data[8] % 4;
  hostapp::HostOptions& options = host.Options();
  options.pixmapPixelLimit = UInt64(data[9] & 0x0F) * 700;
  options.tileRows = 1 + (data[9] >> 4) * 3;
  options.renderPixelLimit = (data[10] & 0x80) ? UInt64(data[10] & 0x7F) * 400 : 0;
  options.tileDeliveryLimit = (data[10] & 0x40) ? SInt32(data[11] % 8) : -1;
  if (selector & 0x20) {
    gAnswers.next = data + 13;
    gAnswers.end = data + size;
  } else {
    gAnswers = Answers();
  }
  host.Trace().Clear();

  SInt32 canvasWidth = 0, canvasHeight = 0;
  // The region engines take the canvas of the region at the scale.
  const bool pixelRect = givePixels && (selector & 3) < 2;
  const bool sized = RenderedCanvasSize(&region, scale, pixelRect ? &pixels : nullptr, &canvasWidth, &canvasHeight);
  try {
    switch (selector & 3) {
      case 0: {
        SavedPixMapHandle pm = MakeBoxPreview(kBox, &region, scale, givePixels ? &pixels : nullptr, 0, 0x1208);
        if (pm != nullptr) {
          kfuzz::Require(sized, "a preview of no size");
          const PixMap& m = (*pm)->pixmap;
          kfuzz::Require(m.pixelSize == 32 && m.bounds.bottom - m.bounds.top == canvasHeight &&
                             m.bounds.right - m.bounds.left == canvasWidth,
                         "a preview of another size than asked for");
          DisposeSavedPixMap(pm);
        }
        break;
      }
      case 1: {
        std::unique_ptr<CMacPixMapEngine> engine =
            CreateBandedPixMapEngine(kBox, &region, scale, givePixels ? &pixels : nullptr, 0, 0x1060, 0,
                                     kImageModeRGBColor, antiAlias, factor, nullptr, true);
        if (engine) {
          kfuzz::Require(sized, "a banded rendering of no size");
          if (!antiAlias)
            kfuzz::Require(engine->width() == canvasWidth && engine->height() == canvasHeight,
                           "a banded rendering of another size than asked for");
          ReadEvery(*engine);
        }
        break;
      }
      case 2: {
        if (!sized) break;
        CHostRegionPixelEngine engine(kBox, region, scale, canvasWidth, canvasHeight, antiAlias, factor,
                                      givePixels);
        const SInt32 w = antiAlias ? SInt32(std::floor(canvasWidth * (1.0 / factor))) : canvasWidth;
        const SInt32 h = antiAlias ? SInt32(std::floor(canvasHeight * (1.0 / factor))) : canvasHeight;
        kfuzz::Require(engine.width() == w && engine.height() == h, "a region engine of another size");
        ReadEvery(engine);
        break;
      }
      default: {
        if (!sized) break;
        CHostInksPixelEngine engine(kBox, region, scale, canvasWidth, canvasHeight,
                                    givePixels ? kImageModeCMYKColor : kImageModeGrayScale);
        kfuzz::Require(engine.width() == canvasWidth && engine.height() == canvasHeight,
                       "an inks engine of another size");
        ReadEvery(engine);
        break;
      }
    }
  } catch (const CException&) {
  }
  gAnswers = Answers();
  rendering.CheckEverythingReleased();
  return 0;
}
