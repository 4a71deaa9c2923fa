// Host services of the host's TIFF reader.

#include <algorithm>
#include <cctype>
#include <cstring>

#include "HostState.h"
#include "toolbox/Memory.h"

namespace hostapp {

Handle NewPictureInfo(QZHost&, const Document& doc, const Picture& picture) {
  Handle h = NewHandleClear(64);
  if (h == nullptr) return nullptr;
  std::string ext = doc.ResolvePicturePath(picture.file);
  const size_t dot = ext.rfind('.');
  ext = dot == std::string::npos ? std::string() : ext.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  const char* type = "????";
  if (ext == "tif" || ext == "tiff") type = "TIFF";
  else if (ext == "bmp") type = "BMP";
  else if (ext == "pdf") type = "PDF ";
  else if (ext == "pict" || ext == "pct") type = "PICT";
  else if (ext == "eps") type = "EPSF";
  else if (ext == "jpg" || ext == "jpeg") type = "JPEG";
  std::memcpy(*h, type, std::min<size_t>(4, std::strlen(type)));
  std::memcpy(*h + 32, picture.imageKind == 2 ? "ZGRY" : "ZRGB", 4);
  return h;
}

void AddTIFFServices(ServiceTable&) {}

}  // namespace hostapp
