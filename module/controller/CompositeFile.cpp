#include "module/controller/CompositeFile.h"

#include <sys/stat.h>

#include <string>

#include "foundation/CException.h"
#include "foundation/CFileSpec.h"
#include "imagefiles/CJPEGImageFile.h"
#include "imagefiles/CPictFile.h"
#include "imagefiles/CScitexImageFile.h"
#include "photoshop/CPS6TIFFImageFile.h"
#include "photoshop/CTIFFImageFile.h"
#include "toolbox/Files.h"

namespace compositefile {

bool JPEGQuality(UInt32 type, double& quality) {
  switch (type) {
    case kJPEG: quality = 0.75; return true;
    case kJPEGHigh: quality = 1.0; return true;
    case kJPEGMedium: quality = 0.5; return true;
    case kJPEGLow: quality = 0.1; return true;
    default: return false;
  }
}

std::string SuffixFor(UInt32 type) {
  double quality = 0;
  if (type == kTIFF || type == kLayeredTIFF) return ".tif";
  if (JPEGQuality(type, quality)) return ".jpg";
  if (type == kScitexCT) return ".sct";
  return std::string();
}

OSType FinderTypeFor(UInt32 type) { return TSysType(type == kLayeredTIFF ? kTIFF : type); }

std::string GeneratedName(std::string& base, const std::string& number, const std::string& suffix, size_t limit) {
  while (base.size() + number.size() + suffix.size() > limit && !base.empty()) base.pop_back();
  return base + number + suffix;
}

std::unique_ptr<CImageFile> MakeImageFile(const CFileSpec& spec, UInt32 type, IPhotoshopLayerSource* layers) {
  double quality = 0;
  if (type == kLayeredTIFF) {
    if (layers == nullptr) return nullptr;
    return std::make_unique<CPS6TIFFImageFile>(spec, layers);
  }
  if (JPEGQuality(type, quality)) return std::make_unique<CJPEGImageFile>(spec, quality);
  if (type == kScitexCT) return std::make_unique<CScitexCTImageFile>(spec);
  if (type == kPICT) return std::make_unique<CPictFile>(spec);
  return std::make_unique<CTIFFImageFile>(spec);
}

namespace {

// Removes a temporary file (with its companion); nothing when it is not
// there.
void RemoveTemporary(const CFileSpec& temp) noexcept {
  // The File Manager removes the file's companion with it.
  const FSSpec& fs = temp;
  (void)FSpDelete(&fs);
}

// Whether anything has the name: a file, a folder, or a link, one that
// leads nowhere included (the file could not be made there).
bool NameTaken(const CFileSpec& spec) {
  if (spec.Exists()) return true;
  std::string path;
  if (tbfiles::SpecToPath(spec, &path) != noErr || path.empty()) return false;
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The temporary file beside the target: its name with a leading "~" and a
// number, cut to what a file specification can hold.
CFileSpec TemporaryBeside(const CFileSpec& target) {
  const std::string name = target.GetFileName();
  for (int n = 0; n < 100; ++n) {
    std::string temp(1, '~');
    temp += std::to_string(n);
    temp += '-';
    temp += name;
    if (temp.size() > 31) temp.resize(31);
    CFileSpec spec(target);
    spec.SetFileName(temp);
    if (!NameTaken(spec)) return spec;
  }
  throw CException("No temporary name is free beside the file.", dupFNErr);
}

// Moves the finished temporary file over the target; on failure the
// temporary file is removed and a CException carries the File Manager's
// code.
void MoveOver(const CFileSpec& temp, const CFileSpec& target) {
  const FSSpec& from = temp;
  const FSSpec& to = target;
  const OSErr err = tbfiles::ReplaceFile(&from, &to);
  if (err == noErr) return;
  RemoveTemporary(temp);
  throw CException("The image file could not take the place of the file that was there.", err);
}

}  // namespace

void CheckTarget(const CFileSpec& spec) {
  std::string targetPath;
  if (tbfiles::SpecToPath(spec, &targetPath) != noErr || targetPath.empty())
    throw CException("The folder of the image file does not exist.", dirNFErr);
  // A folder at the file's place is never replaced by the file.
  if (spec.Exists() && spec.IsDirectory()) throw CException("A folder is at the image file's place.", notAFileErr);
}

bool Write(const CPixelEngine& image, IPhotoshopLayerSource* layers, const CFileSpec& spec, UInt32 type,
           bool embedProfiles, PixelEngineProgressProc progress, const std::function<bool()>& keep) {
  CheckTarget(spec);
  const CFileSpec temp = TemporaryBeside(spec);
  std::unique_ptr<CImageFile> file = MakeImageFile(temp, type, layers);
  if (!file) return false;
  try {
    if (progress != nullptr) file->SetProgressProc(progress);
    file->SetEmbedProfiles(embedProfiles);
    file->Create(image);
    file->Close();
    file.reset();
  } catch (...) {
    file.reset();
    RemoveTemporary(temp);
    throw;
  }
  if (keep && !keep()) {
    RemoveTemporary(temp);
    return false;
  }
  MoveOver(temp, spec);
  return true;
}

}  // namespace compositefile
