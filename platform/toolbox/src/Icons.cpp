// Colour and black-and-white icons: read with the checked readers, drawn
// pixel by pixel (icons are small) through QuickDraw.
#include "toolbox/Icons.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>

#include "toolbox/Memory.h"
#include "toolbox/ResourceTemplates.h"
#include "toolbox/Resources.h"

namespace {

// Decoded icons by handle. GetCIcon adds an entry, PlotCIcon draws from it rather than from the
// CIcon record, and DisposeCIcon uses it to recognise its own handles. The map is not deleted, so
// it lasts until the process ends.
std::map<CIconHandle, restmpl::ColorIconTemplate>& Decoded() {
  static auto* m = new std::map<CIconHandle, restmpl::ColorIconTemplate>;
  return *m;
}

}  // namespace

// Builds a new record from the resource's data, so the caller owns the result and frees it with
// DisposeCIcon while the resource stays loaded. A missing or unreadable resource, or no memory,
// gives null.
CIconHandle GetCIcon(SInt16 iconID) {
  Handle h = GetResource('cicn', iconID);
  if (!h || !*h) return nullptr;
  restmpl::ColorIconTemplate t;
  if (!restmpl::ParseCicn(reinterpret_cast<const UInt8*>(*h), size_t(GetHandleSize(h)), &t)) return nullptr;
  // The mask's bits follow the record (iconMaskData), rows of whole 16-bit
  // words, as in the resource; a caller points iconMask.baseAddr at them
  // with the handle locked to read the mask as a bitmap.
  const SInt16 maskRowBytes = SInt16(((SInt32(t.width) + 15) / 16) * 2);
  // A width of 20 gives 4 row bytes, so a height of 20 needs 80 bytes.
  const size_t maskBytes = size_t(maskRowBytes) * size_t(t.height);
  // The one-bit image's rows follow the mask's, with the same row bytes.
  const size_t imageBytes = t.bw.empty() ? 0 : maskBytes;
  Handle record = NewHandleClear(Size(offsetof(CIcon, iconMaskData) + std::max<size_t>(maskBytes + imageBytes, 2)));
  if (!record) return nullptr;
  CIcon* ci = reinterpret_cast<CIcon*>(*record);
  // Rect fields run top, left, bottom, right, so the height comes before the width.
  const Rect bounds{0, 0, t.height, t.width};
  ci->iconPMap.bounds = bounds;
  ci->iconPMap.pixelSize = t.pixelSize;
  ci->iconMask.bounds = bounds;
  ci->iconMask.rowBytes = maskRowBytes;
  ci->iconMask.baseAddr = nullptr;
  UInt8* maskBits = reinterpret_cast<UInt8*>(ci->iconMaskData);
  // The leftmost pixel is the top bit: x = 10 sets 0x20 in byte 1 of its row. The record starts
  // cleared, so only set bits are written.
  for (SInt32 y = 0; y < t.height; ++y)
    for (SInt32 x = 0; x < t.width; ++x)
      if (t.mask[size_t(y) * size_t(t.width) + size_t(x)])
        maskBits[size_t(y) * size_t(maskRowBytes) + size_t(x / 8)] |= UInt8(0x80 >> (x % 8));
  ci->iconBMap.bounds = t.bw.empty() ? Rect{0, 0, 0, 0} : bounds;
  ci->iconBMap.rowBytes = t.bw.empty() ? SInt16(0) : maskRowBytes;
  // The imageBytes test keeps the loop from indexing t.bw when it is empty.
  for (SInt32 y = 0; y < t.height && imageBytes > 0; ++y)
    for (SInt32 x = 0; x < t.width; ++x)
      if (t.bw[size_t(y) * size_t(t.width) + size_t(x)])
        maskBits[maskBytes + size_t(y) * size_t(maskRowBytes) + size_t(x / 8)] |= UInt8(0x80 >> (x % 8));
  CIconHandle icon = reinterpret_cast<CIconHandle>(record);
  // The move comes last because the loops above still read t.
  Decoded()[icon] = std::move(t);
  return icon;
}

void DisposeCIcon(CIconHandle theIcon) {
  if (!theIcon) return;
  // An unknown or already disposed handle is not in the map, so a second call does nothing.
  if (Decoded().erase(theIcon) == 0) return;  // not one of ours
  DisposeHandle(reinterpret_cast<Handle>(theIcon));
}

// Scales by picking the nearest source pixel towards the top left, and draws in the current port.
void PlotCIcon(const Rect* theRect, CIconHandle theIcon) {
  auto it = Decoded().find(theIcon);
  if (!theRect || it == Decoded().end()) return;
  const restmpl::ColorIconTemplate& t = it->second;
  const SInt32 w = SInt32(theRect->right) - theRect->left, h = SInt32(theRect->bottom) - theRect->top;
  // Also keeps w and h from being zero in the divisions below.
  if (w <= 0 || h <= 0) return;
  for (SInt32 y = 0; y < h; ++y)
    for (SInt32 x = 0; x < w; ++x) {
      // A 32-pixel icon in a 16-pixel rectangle reads column 10 for x = 5.
      const size_t sx = size_t(x * t.width / w), sy = size_t(y * t.height / h);
      const size_t i = sy * size_t(t.width) + sx;
      // Pixels outside the mask leave what is already drawn there.
      if (!t.mask[i]) continue;
      SetCPixel(SInt16(theRect->left + x), SInt16(theRect->top + y), &t.colors[t.indices[i]]);
    }
}

// Parsing is only a check here: the handle returned is the resource itself, so callers must not
// dispose it.
Handle GetIcon(SInt16 iconID) {
  Handle h = GetResource('ICON', iconID);
  restmpl::IconBits bits;
  if (!h || !*h || !restmpl::ParseICON(reinterpret_cast<const UInt8*>(*h), size_t(GetHandleSize(h)), &bits))
    return nullptr;
  return h;
}

// Accepts any handle with ICON data, so the bits are parsed on each call. Set bits take the
// foreground colour and clear bits leave the background alone.
void PlotIcon(const Rect* theRect, Handle theIcon) {
  restmpl::IconBits bits;
  if (!theRect || !theIcon || !*theIcon ||
      !restmpl::ParseICON(reinterpret_cast<const UInt8*>(*theIcon), size_t(GetHandleSize(theIcon)), &bits))
    return;
  RGBColor fore;
  GetForeColor(&fore);
  const SInt32 w = SInt32(theRect->right) - theRect->left, h = SInt32(theRect->bottom) - theRect->top;
  if (w <= 0 || h <= 0) return;
  for (SInt32 y = 0; y < h; ++y)
    for (SInt32 x = 0; x < w; ++x) {
      const SInt32 sx = x * 32 / w, sy = y * 32 / h;
      // Each row is 4 bytes with the leftmost pixel in the top bit: sx 10, sy 1 reads bit 5 of
      // byte 5.
      if ((bits.bits[sy * 4 + sx / 8] >> (7 - sx % 8)) & 1)
        SetCPixel(SInt16(theRect->left + x), SInt16(theRect->top + y), &fore);
    }
}
