// Writing the composite image as a file: the image-file code of the
// preferences chooses the format (TIFF, layered TIFF, JPEG in four
// qualities, PICT, Scitex CT), the name suffix of generated names and the
// Finder type.  The file is written beside its target under a temporary
// name and renamed over the target only when it is complete, so a failed
// save leaves whatever was there before.
//
// Image-file codes are the integers whose bytes in memory spell the four
// characters (TSysType of the code), as the preferences keep them.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/Utilities.h"
#include "pixels/CPixelEngine.h"
#include "toolbox/MacTypes.h"

class CFileSpec;
class CImageFile;
class IPhotoshopLayerSource;

namespace compositefile {

constexpr UInt32 kTIFF = TSysType(UInt32('TIFF'));
constexpr UInt32 kLayeredTIFF = TSysType(UInt32('TIF2'));
constexpr UInt32 kJPEG = TSysType(UInt32('JPEG'));
constexpr UInt32 kJPEGHigh = TSysType(UInt32('JPGH'));
constexpr UInt32 kJPEGMedium = TSysType(UInt32('JPGM'));
constexpr UInt32 kJPEGLow = TSysType(UInt32('JPGL'));
constexpr UInt32 kScitexCT = TSysType(UInt32('..CT'));
constexpr UInt32 kPICT = TSysType(UInt32('PICT'));

// The JPEG quality of a JPEG code (0.75, 1.0, 0.5, 0.1); false for others.
bool JPEGQuality(UInt32 type, double& quality);
// ".tif", ".jpg", ".sct", or "" (PICT and unknown codes).
std::string SuffixFor(UInt32 type);
// The Finder type a saved file gets: the code, but plain TIFF for a
// layered TIFF (as an OSType, first character most significant).
OSType FinderTypeFor(UInt32 type);

// A file name of base, number and suffix at most `limit` bytes: the last
// bytes of `base` are dropped as needed (and stay dropped for the caller).
std::string GeneratedName(std::string& base, const std::string& number, const std::string& suffix,
                          size_t limit = 255);

// The file object for the code; `layers` is the image's layer source,
// required for the layered TIFF (without one there is no file object).
std::unique_ptr<CImageFile> MakeImageFile(const CFileSpec& spec, UInt32 type, IPhotoshopLayerSource* layers);

// Writes `image` in the format of `type` to a temporary file in the target's
// folder and moves it over `spec` when it is complete (the file's
// AppleDouble companion with it), unless `keep`, when given, answers false
// once the file is complete: the temporary file is then removed and the
// answer is false.  Throws on failure (notAFileErr when a folder is at the
// file's place); the target is then unchanged and the temporary file gone.
// Answers false (writing nothing) when the code has no file object.  The
// temporary file is "~0-name" beside the target, or "~1-name" and on when
// that name is taken.
// Throws a CException unless `spec` names a place a file can be written
// to: its folder exists (dirNFErr) and no folder is there (notAFileErr).
void CheckTarget(const CFileSpec& spec);

bool Write(const CPixelEngine& image, IPhotoshopLayerSource* layers, const CFileSpec& spec, UInt32 type,
           bool embedProfiles, PixelEngineProgressProc progress, const std::function<bool()>& keep = {});

}  // namespace compositefile
