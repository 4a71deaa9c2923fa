/*
 * Works out where a picture lands on the spread, and keeps the rendering objects a host has given
 * out. Each host has one record of its images, settings, tiles and pixel maps, made when the first
 * object is added. A reference is looked up in that record before anything behind it is used, so
 * one that is unknown or already released gives null or false. ForgetImages drops the whole
 * record.
 */
#include "HostImages.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "toolbox/Memory.h"
#include "toolbox/Quickdraw.h"

namespace hostapp {

Affine PictureToSpread(const Item& item) {
  constexpr double kDegrees = 3.14159265358979323846 / 180.0;
  const Picture& pic = item.picture;
  // The order of the steps matters: scale, skew and rotation act about the picture's own origin,
  // and only then is the picture moved to the box.
  Affine m{pic.scaleX, 0, 0, pic.scaleY, 0, 0};
  // Positive skew leans the picture's top to the right (y grows downwards).
  if (pic.skew != 0) m = m.Then(Affine{1, 0, -std::tan(std::clamp(pic.skew, -75.0, 75.0) * kDegrees), 1, 0, 0});
  if (pic.angle != 0) {
    // Counter-clockwise on a page whose y axis points down.
    const double r = pic.angle * kDegrees;
    // At 90 degrees the point (1, 0) goes to (0, -1), which is up on the page.
    m = m.Then(Affine{std::cos(r), -std::sin(r), std::sin(r), std::cos(r), 0, 0});
  }
  // The offset is added after scaling and rotation, so it counts in the units of the box's bounds
  // and is not scaled with the picture.
  m = m.Then(Affine{1, 0, 0, 1, item.bounds.left + pic.offsetX, item.bounds.top + pic.offsetY});
  return m.Then(ItemMatrix(item));
}

namespace {

// What a pixel map's record points at. Both must live as long as the handle, whose PixMap holds
// bare pointers to them.
struct SavedPixMapEntry {
  std::vector<UInt8> pixels;
  CTabHandle table = nullptr;
};

// What a host keeps of the rendering objects it gave out.
struct RenderObjects {
  // The key is the address of the object the value owns. The objects are allocated singly, so
  // their addresses stay the same as the map grows.
  std::map<QZImageRef, std::unique_ptr<QZImageContainerRec>> images;
  std::map<QZXImageInfoRef, std::unique_ptr<QZXImageInfoRec>> infos;
  // Tiles are only noted here; they belong to whoever runs the callback.
  std::set<const VQTile*> tiles;
  std::map<Handle, SavedPixMapEntry> pixmaps;
};

// The objects by the host they belong to (one host is active at a time).
std::map<QZHost*, RenderObjects>& All() {
  static std::map<QZHost*, RenderObjects> all;
  return all;
}

// Looks without adding: a host that has given out nothing gets null, where All()[&host] would make
// an empty record for it.
RenderObjects* Find(QZHost& host) {
  auto it = All().find(&host);
  return it == All().end() ? nullptr : &it->second;
}

// Frees the toolbox's part only. The pixels go when the caller erases the entry, which must
// follow, as the handle is dead from here on.
void DisposeEntry(Handle handle, SavedPixMapEntry& entry) {
  if (entry.table) DisposeCTable(entry.table);
  entry.table = nullptr;
  DisposeHandle(handle);
}

}  // namespace

QZImageRef NewImage(QZHost& host, PixelMap pixels) {
  auto image = std::make_unique<QZImageContainerRec>();
  image->pixels = std::move(pixels);
  // Taken before the move, which leaves `image` empty.
  QZImageRef ref = image.get();
  All()[&host].images[ref] = std::move(image);
  return ref;
}

QZImageContainerRec* FindImage(QZHost& host, QZImageRef ref) {
  RenderObjects* objects = Find(host);
  if (objects == nullptr) return nullptr;
  auto it = objects->images.find(ref);
  return it == objects->images.end() ? nullptr : it->second.get();
}

bool ReleaseImage(QZHost& host, QZImageRef ref) {
  QZImageContainerRec* image = FindImage(host, ref);
  if (image == nullptr) return false;
  // An image starts with one reference, so unless more were added the first release erases it and
  // a second one returns false.
  if (--image->references <= 0) All()[&host].images.erase(ref);
  return true;
}

SInt32 LiveImageCount(QZHost& host) {
  RenderObjects* objects = Find(host);
  return objects ? SInt32(objects->images.size()) : 0;
}

void ForgetImages(QZHost& host) {
  if (RenderObjects* objects = Find(host)) {
    // Colour tables and handles have no destructor to free them, so they are disposed of by hand
    // before the record goes.
    for (auto& [handle, entry] : objects->pixmaps) DisposeEntry(handle, entry);
  }
  All().erase(&host);
}

// ---- rendering settings ----------------------------------------------------------

QZXImageInfoRef NewImageInfo(QZHost& host) {
  auto info = std::make_unique<QZXImageInfoRec>();
  QZXImageInfoRef ref = info.get();
  All()[&host].infos[ref] = std::move(info);
  return ref;
}

QZXImageInfoRec* FindImageInfo(QZHost& host, QZXImageInfoRef ref) {
  RenderObjects* objects = Find(host);
  if (objects == nullptr) return nullptr;
  auto it = objects->infos.find(ref);
  return it == objects->infos.end() ? nullptr : it->second.get();
}

bool ReleaseImageInfo(QZHost& host, QZXImageInfoRef ref) {
  RenderObjects* objects = Find(host);
  return objects != nullptr && objects->infos.erase(ref) == 1;
}

QZXCanvasRec* FindCanvas(QZHost& host, QZXCanvasRef ref) {
  RenderObjects* objects = Find(host);
  if (objects == nullptr || ref == nullptr) return nullptr;
  for (auto& [key, info] : objects->infos) {
    // A canvas reference is the address of the canvas inside its settings object, so it is found
    // by comparing addresses and ends with that object. Flags work the same way below.
    if (reinterpret_cast<QZXCanvasRef>(&info->canvas) == ref) return &info->canvas;
  }
  return nullptr;
}

QZXImageFlagsRec* FindFlags(QZHost& host, QZXImageFlagsRef ref) {
  RenderObjects* objects = Find(host);
  if (objects == nullptr || ref == nullptr) return nullptr;
  for (auto& [key, info] : objects->infos) {
    if (reinterpret_cast<QZXImageFlagsRef>(&info->flags) == ref) return &info->flags;
  }
  return nullptr;
}

SInt32 LiveImageInfoCount(QZHost& host) {
  RenderObjects* objects = Find(host);
  return objects ? SInt32(objects->infos.size()) : 0;
}

// ---- tiles ---------------------------------------------------------------------------

void BeginTile(QZHost& host, VQTile* tile) { All()[&host].tiles.insert(tile); }

void EndTile(QZHost& host, VQTile* tile) {
  // Uses Find so that ending a tile never makes a record for a host.
  if (RenderObjects* objects = Find(host)) objects->tiles.erase(tile);
}

bool IsLiveTile(QZHost& host, const VQTile* tile) {
  RenderObjects* objects = Find(host);
  return objects != nullptr && tile != nullptr && objects->tiles.count(tile) == 1;
}

// ---- host pixel maps -----------------------------------------------------------------

SavedPixMapHandle NewSavedPixMap(QZHost& host, SInt16 format, const Rect& bounds) {
  const SInt32 width = SInt32(bounds.right) - bounds.left;
  const SInt32 height = SInt32(bounds.bottom) - bounds.top;
  // A rectangle with swapped or equal edges ends here, so the sizes below are positive.
  if (width < 1 || height < 1) return nullptr;
  SInt16 depth = 0;
  SInt16 tableID = 0;
  switch (format) {
    case kQZPixMapDirect32: depth = 32; tableID = 32; break;
    case kQZPixMapGrey8: depth = 8; tableID = 40; break;
    case kQZPixMapIndexed8: depth = 8; tableID = 8; break;
    case kQZPixMapBitmap1: depth = 1; tableID = 1; break;
    default: return nullptr;
  }
  // Rows on 4-byte boundaries, within the 14 bits QuickDraw keeps for them.
  const SInt64 rowBytes = ((SInt64(width) * depth + 31) / 32) * 4;
  // A 1-bit row 33 pixels wide takes (33 + 31) / 32 = 2 words, or 8 bytes. At 32 bits a width of
  // 4095 gives 16380 and fits; 4096 gives 16384 and is refused.
  if (rowBytes > kRowBytesMask) return nullptr;
  const UInt64 limit = host.Options().pixmapPixelLimit;
  // A limit of 0 means none. The product is taken in 64 bits so that it cannot overflow.
  if (limit != 0 && UInt64(width) * UInt64(height) > limit) return nullptr;

  SavedPixMapEntry entry;
  try {
    entry.pixels.assign(size_t(rowBytes) * size_t(height), 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  entry.table = GetCTable(tableID);
  if (entry.table == nullptr) return nullptr;
  Handle handle = NewHandleClear(Size(sizeof(savedpixmap)));
  if (handle == nullptr) {
    // The entry does not free its table by itself, so this exit has to.
    DisposeCTable(entry.table);
    return nullptr;
  }
  savedpixmap* record = reinterpret_cast<savedpixmap*>(*handle);
  PixMap& pm = record->pixmap;
  // Moving the entry into the map below hands over the vector's buffer without copying it, so this
  // address stays good.
  pm.baseAddr = reinterpret_cast<Ptr>(entry.pixels.data());
  pm.rowBytes = SInt16(UInt16(rowBytes) | kPixMapRowBytesFlag);
  pm.bounds = bounds;
  // Resolutions are 16.16 fixed-point numbers, hence the shift.
  pm.hRes = pm.vRes = 72 << 16;
  pm.pixelType = depth == 32 ? RGBDirect : 0;
  pm.pixelSize = depth;
  // A direct pixel has three components of 8 bits in its 32; the others hold a single table index
  // as wide as the pixel.
  pm.cmpCount = depth == 32 ? 3 : 1;
  pm.cmpSize = depth == 32 ? 8 : depth;
  pm.pixelFormat = depth == 32 ? OSType(k32ARGBPixelFormat) : OSType(depth);
  pm.pmTable = entry.table;
  record->locked = 0;
  All()[&host].pixmaps.emplace(handle, std::move(entry));
  return reinterpret_cast<SavedPixMapHandle>(handle);
}

savedpixmap* FindSavedPixMap(QZHost& host, SavedPixMapHandle handle) {
  RenderObjects* objects = Find(host);
  if (objects == nullptr || handle == nullptr) return nullptr;
  auto it = objects->pixmaps.find(reinterpret_cast<Handle>(handle));
  if (it == objects->pixmaps.end()) return nullptr;
  // The handle is followed only once it is known to be live.
  return *handle;
}

bool DisposeSavedPixMap(QZHost& host, SavedPixMapHandle handle) {
  RenderObjects* objects = Find(host);
  if (objects == nullptr || handle == nullptr) return false;
  auto it = objects->pixmaps.find(reinterpret_cast<Handle>(handle));
  if (it == objects->pixmaps.end()) return false;
  // Must come before the erase, which destroys the entry this reads.
  DisposeEntry(it->first, it->second);
  objects->pixmaps.erase(it);
  return true;
}

SInt32 LiveSavedPixMapCount(QZHost& host) {
  RenderObjects* objects = Find(host);
  return objects ? SInt32(objects->pixmaps.size()) : 0;
}

}  // namespace hostapp
