// The import of a Photoshop document into the image engine: every layer
// made as the engine layer of its kind from the document's settings (the
// adjustment, fill and shape constructors), with its effects, type record,
// vector mask and channels; then the channel records, paths, background
// colour, light and colour transform.  Input: a document.  It is imported
// layer by layer at its own resolution, at half of it, and as its
// composite; each ends with an answer or one of the system's own
// exceptions, and the engine never holds more layers than the document.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "foundation/LDataStream.h"
#include "photoshop/CPhotoshopImageFile.h"

namespace {
constexpr SInt64 kImportMaxPixels = SInt64(1) << 16;
constexpr SInt32 kMaxLayers = 64;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  if (size < 1 || size > 0x100000) return 0;
  const struct {
    double scale;
    bool compositeOnly;
  } ways[] = {{1.0, false}, {0.5, false}, {1.0, true}};
  for (const auto& way : ways) {
    std::vector<uint8_t> bytes(data, data + size);
    LDataStream stream(bytes.data(), SInt32(size), LStream::kBigEndian);
    std::unique_ptr<CPhotoshopImageFile> file;
    try {
      file = std::make_unique<CPhotoshopImageFile>(stream);
    } catch (const CException&) {
      return 0;
    }
    if (SInt64(file->width()) * file->height() * file->planes() > kImportMaxPixels) return 0;
    if (file->GetLayerCount() > kMaxLayers) return 0;
    const SInt32 layers = file->GetLayerCount();
    try {
      CImageEngine engine;
      const SInt32 answer = engine.ImportPhotoshopDocument(*file, file->dpi() * way.scale, way.compositeOnly);
      kfuzz::Require(answer >= -3 && answer <= 2, "an import answer outside -3 to 2");
      kfuzz::Require(engine.GetLayerCount() <= (layers > 0 ? layers : 1), "more engine layers than document layers");
    } catch (const CException&) {
    }
  }
  return 0;
}
