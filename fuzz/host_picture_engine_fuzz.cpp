// The module's picture pixel engine (CPagoraPicturePixelEngine) over a
// picture box of the host stand-in whose picture file is the input: the
// engine asks the host for the picture's state and information (the host's
// check of the file included), describes itself from the tags the host's
// TIFF reader gives and reads every tile in order, top to bottom, its
// 16-bit CMYK read at 8 bits when the input's size is odd.  A picture the
// engine does not read is answered with one of its codes; a tile the host
// cannot deliver ends in CException.  A tile read lies in the picture, the
// tiles follow each other down it, and a picture with transparency (its
// first extra sample marked as alpha) gives each tile that sample as its
// opacity, with associated colours divided out (none left where the
// picture is clear).  Pictures stating more than a million pixels are left
// out, so that an input of a few bytes cannot ask for hundreds of
// megabytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "foundation/CException.h"
#include "foundation/Utilities.h"
#include "host/QZSetup.h"
#include "host/pixels/CPagoraPicturePixelEngine.h"
#include "hostapp/Host.h"
#include "hostapp/PictureFile.h"
#include "pixels/CTile.h"

namespace {

constexpr UInt64 kFuzzPixels = UInt64(1) << 20;
constexpr SInt32 kEngineBox = 1;

// The host stand-in with one picture box, and the module's set-up over it:
// every group and library table handed to the module.
struct PictureHost {
  std::unique_ptr<hostapp::QZHost> host;
  qzsetuprec record{};
  std::string path;

  PictureHost() {
    host = std::make_unique<hostapp::QZHost>();
    path = kfuzz::TempFolder() + "/picture";
    hostapp::Document d;
    hostapp::Item item;
    item.id = kEngineBox;
    item.kind = hostapp::ItemKind::Picture;
    item.bounds = hostapp::RectD{10, 10, 110, 160};
    item.picture.file = path;
    d.AddItem(item, 1);
    host->AddDocument(std::move(d));
    record = host->SetupRecord();
    qzsetupptr = &record;
    kfuzz::Require(initsetuprecord(&record, 5, 182, 0x80B60000) == 0 && RequestHostFunctionGroups() == 0 &&
                       RequestHostLibraryTables() == 0,
                   "the host's groups are not given");
  }
};

// The picture's pixels as the host states them, when it can say.
UInt64 StatedPixels(const std::string& path) {
  try {
    const hostapp::PictureGeometry g = hostapp::ReadPictureGeometry(path);
    return UInt64(g.width) * g.height;
  } catch (const hostapp::PictureError&) {
    return 0;
  }
}

void CheckTransparency(const CPagoraPicturePixelEngine& engine, const CTile& tile) {
  const SInt32 plane = engine.TransparencyPlane();
  if (plane < 0) return;
  kfuzz::Require(plane < tile.planes() && tile.depth() == 8, "the transparency is no 8-bit plane of the tile");
  const unsigned char* map = tile.constOpacityMap();
  kfuzz::Require(map != nullptr, "a picture with transparency gave a tile without opacity");
  const SInt32 colours = std::min<SInt32>(engine.primaryChannelCount(), plane);
  for (SInt32 y = 0; y < tile.height(); ++y)
    for (SInt32 x = 0; x < tile.width(); ++x) {
      const unsigned char* pixel = tile.buffer() + SInt64(y) * tile.rowBytes() + SInt64(x) * tile.colBytes();
      const unsigned char alpha = pixel[SInt64(plane) * tile.planeBytes()];
      kfuzz::Require(map[SInt64(y) * tile.getOpacityMapRowbytes() + x] == alpha,
                     "the opacity is not the picture's alpha");
      if (engine.TransparencyIsAssociated() && alpha == 0)
        for (SInt32 c = 0; c < colours; ++c)
          kfuzz::Require(pixel[SInt64(c) * tile.planeBytes()] == 0, "colour left where the picture is clear");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  // One host for the whole run, never torn down (the stand-in's statics go
  // at exit in no order of ours).
  static PictureHost& picture = *new PictureHost;
  {
    std::ofstream out(picture.path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    kfuzz::Require(bool(out), "could not write the temporary file");
  }
  if (StatedPixels(picture.path) > kFuzzPixels) return 0;
  CPagoraPicturePixelEngine engine((size & 1) != 0);
  SInt32 answer = 0;
  try {
    answer = engine.Initialise(kEngineBox);
  } catch (const CException&) {
    return 0;
  }
  if (answer != CPagoraPicturePixelEngine::kNoError) {
    kfuzz::Require(answer > 0 && answer <= CPagoraPicturePixelEngine::kUnknownError, "an answer of no kind");
    kfuzz::Require(!engine.IsReading(), "the host's reading left open after a refusal");
    return 0;
  }
  kfuzz::Require(engine.width() >= 1 && engine.height() >= 1, "a picture without pixels");
  if (UInt64(engine.width()) * UInt64(engine.height()) > kFuzzPixels) return 0;
  try {
    const SInt32 count = engine.GetTileCount();
    SInt32 next = 0;
    for (SInt32 n = 0; n < count; ++n) {
      std::unique_ptr<CTile> tile = engine.GetTile(n);
      kfuzz::Require(tile != nullptr, "no tile");
      const SInt32 top = tolong(tile->bounds().top), left = tolong(tile->bounds().left);
      kfuzz::Require(top == next && left == 0 && tile->width() == engine.width(), "tiles out of step");
      next = top + tile->height();
      kfuzz::Require(next <= engine.height(), "a tile below the picture");
      CheckTransparency(engine, *tile);
    }
    kfuzz::Require(next == engine.height(), "tiles short of the picture");
  } catch (const CException&) {
    return 0;
  }
  return 0;
}
