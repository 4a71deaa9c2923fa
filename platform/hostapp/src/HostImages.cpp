#include "HostImages.h"

#include <map>
#include <memory>

namespace hostapp {

namespace {
// Images by the host they belong to (one host is active at a time).
std::map<QZHost*, std::map<QZImageRef, std::unique_ptr<QZImageContainerRec>>>& Images() {
  static std::map<QZHost*, std::map<QZImageRef, std::unique_ptr<QZImageContainerRec>>> images;
  return images;
}
}  // namespace

QZImageRef NewImage(QZHost& host, PixelMap pixels) {
  auto image = std::make_unique<QZImageContainerRec>();
  image->pixels = std::move(pixels);
  QZImageRef ref = image.get();
  Images()[&host][ref] = std::move(image);
  return ref;
}

QZImageContainerRec* FindImage(QZHost& host, QZImageRef ref) {
  auto h = Images().find(&host);
  if (h == Images().end()) return nullptr;
  auto it = h->second.find(ref);
  return it == h->second.end() ? nullptr : it->second.get();
}

bool ReleaseImage(QZHost& host, QZImageRef ref) {
  QZImageContainerRec* image = FindImage(host, ref);
  if (image == nullptr) return false;
  if (--image->references <= 0) Images()[&host].erase(ref);
  return true;
}

void ForgetImages(QZHost& host) { Images().erase(&host); }

}  // namespace hostapp
