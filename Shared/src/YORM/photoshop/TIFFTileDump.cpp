/*
 * Writes a pixel engine's picture to a TIFF file, through a function that the installer registers
 * with SetTileDumpWriter.
 */
#include "photoshop/TIFFTileDump.h"

#include "photoshop/CTIFFImageFile.h"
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
