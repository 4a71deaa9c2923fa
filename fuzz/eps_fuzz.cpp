// EPS files: the input is a whole file, written to a temporary file, probed
// by the detection tests, opened through CPSEPSFImageFile (the header scan
// with its previews and resources), and a few full-width bands and the
// preview engines are read.  The PostScript converter is switched off, so
// a thumbnail request ends in the fall-backs without running anything.
// Refusals must be the system's own exceptions.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "eps/CPSEPSFImageFile.h"
#include "foundation/CException.h"
#include "foundation/CFileSpec.h"
#include "pixels/CEncapsulatedPixelEngine.h"
#include "pixels/CTile.h"
#include "toolbox/testing_cg.h"

namespace {

void ReadSomeTiles(const CPixelEngine& engine) {
  if (SInt64(engine.width()) * engine.height() * engine.planes() > 16 * 1024 * 1024) return;
  engine.SetMaximumTileHeight(16);
  const SInt32 tiles = engine.GetTileCount();
  for (SInt32 n = 0; n < tiles && n < 4; ++n) {
    try {
      std::unique_ptr<CTile> tile = engine.GetTile(n);
    } catch (const CException&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  if (size > 0x400000) return 0;
  tbtest::SetPSConverterProgram("/nonexistent/ghostscript");
  const FSSpec spec = kfuzz::WriteTempFile("input.eps", data, size);
  {
    const CFileSpec file(spec);
    bool raster = false;
    CPSEPSFImageFile::IsEPSFRasterFile(file, raster);
    CPSEPSFImageFile::GetEPSFContentType(file);
    CPSEPSFImageFile::IsEPSFFile(file);
    CEPSFImageFile::IsPhotoshopEPSF(file);
    CPSEPSFImageFile eps(file);
    bool opened = false;
    try {
      eps.Open();
      opened = true;
    } catch (const CException&) {
    }
    if (opened) {
      ReadSomeTiles(eps);
      if (const CPixelEngine* preview = eps.GetPreviewEngine()) ReadSomeTiles(*preview);
      for (SInt32 i = 0; i < eps.GetClippingPathCount(); ++i) eps.GetClippingPath(i);
      std::string text;
      eps.GetPostScriptData(text);
      CEncapsulatedPixelEngine* thumbnail = nullptr;
      try {
        eps.GetThumbnail(16, 16, &thumbnail);
      } catch (const CException&) {
      }
      delete thumbnail;
    }
  }
  kfuzz::RemoveTempFile("input.eps");
  return 0;
}
