/*
 * Registers a function that writes a pixel engine to a TIFF file, with its opacity map as the
 * alpha channel.
 */
#include "imagefiles/TIFFTileDump.h"

#include "imagefiles/CTIFFImageFile.h"
#include "pixels/CTilePixelEngine.h"

namespace {

void WriteEngineAsTIFF(const FSSpec& file, const CPixelEngine& engine) {
  CTIFFImageFile tiff{CFileSpec(file)};
  tiff.UseOpacityMapAsAlphaChannel();
  tiff.Create(engine);
  tiff.Close();
}

}  // namespace

void InstallTIFFTileDumpWriter() { SetTileDumpWriter(&WriteEngineAsTIFF); }
