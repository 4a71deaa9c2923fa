// Installs the TIFF writer as the pixel engines' tile-dump writer, so that
// DumpTile writes tiles (with their opacity maps as alpha) as TIFF files.
#pragma once

void InstallTIFFTileDumpWriter();
