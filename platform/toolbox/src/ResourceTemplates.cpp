// Readers of the user-interface resources.  Every read goes through a
// cursor that knows the resource's end, so a short or lying resource is
// refused instead of being read past.
#include "toolbox/ResourceTemplates.h"

#include <algorithm>
#include <cstring>

namespace restmpl {
namespace {

// Numbers are put together byte by byte, high byte first, so neither the host's byte order nor
// alignment matters. A single read that does not fit returns false and moves nothing. RectOf and
// PString are chains of reads and may stop partway, so a caller gives up on the cursor after a
// failure.
class Cursor {
 public:
  // A null pointer counts as an empty resource whatever the size says, so a read of one byte or
  // more fails before touching it.
  Cursor(const UInt8* data, size_t size) : mData(data), mSize(data ? size : 0) {}

  // Compares by subtraction because mAt + n could wrap for a huge n; the first test keeps the
  // subtraction from going below zero.
  bool Has(size_t n) const { return mAt <= mSize && mSize - mAt >= n; }
  size_t At() const { return mAt; }
  size_t Left() const { return mAt <= mSize ? mSize - mAt : 0; }

  bool U8(UInt8* v) {
    if (!Has(1)) return false;
    *v = mData[mAt++];
    return true;
  }
  bool U16(UInt16* v) {
    if (!Has(2)) return false;
    *v = UInt16((UInt16(mData[mAt]) << 8) | mData[mAt + 1]);
    mAt += 2;
    return true;
  }
  bool S16(SInt16* v) {
    UInt16 u;
    if (!U16(&u)) return false;
    *v = SInt16(u);
    return true;
  }
  bool U32(UInt32* v) {
    if (!Has(4)) return false;
    *v = (UInt32(mData[mAt]) << 24) | (UInt32(mData[mAt + 1]) << 16) | (UInt32(mData[mAt + 2]) << 8) |
         UInt32(mData[mAt + 3]);
    mAt += 4;
    return true;
  }
  bool S32(SInt32* v) {
    UInt32 u;
    if (!U32(&u)) return false;
    *v = SInt32(u);
    return true;
  }
  bool RectOf(Rect* r) { return S16(&r->top) && S16(&r->left) && S16(&r->bottom) && S16(&r->right); }
  bool Bytes(size_t n, std::string* out) {
    if (!Has(n)) return false;
    out->assign(reinterpret_cast<const char*>(mData + mAt), n);
    mAt += n;
    return true;
  }
  bool PString(std::string* out) {
    UInt8 n;
    return U8(&n) && Bytes(n, out);
  }
  bool Skip(size_t n) {
    if (!Has(n)) return false;
    mAt += n;
    return true;
  }
  // Moves to an absolute offset inside the resource.
  bool Seek(size_t offset) {
    // An offset equal to the size is accepted and stands at the end, where the next read fails.
    if (offset > mSize) return false;
    mAt = offset;
    return true;
  }
  // Up to the next even offset (when there is a byte to skip).
  void AlignWord() {
    // Even is counted from the start of the resource, not from the memory address. At the end the
    // cursor stays put and nothing fails, so a missing last pad byte is tolerated.
    if ((mAt & 1) && mAt < mSize) ++mAt;
  }
  // Checks nothing itself: a caller asks Has for the whole run of bytes before reading through
  // this pointer.
  const UInt8* Here() const { return mData + mAt; }

 private:
  const UInt8* mData;
  size_t mSize;
  size_t mAt = 0;
};

// Bit `i` of a row of bits, leftmost pixel in the high bit of the first
// byte.
UInt8 BitAt(const UInt8* row, size_t i) { return UInt8((row[i >> 3] >> (7 - (i & 7))) & 1); }

// Depth must be 1, 2, 4 or 8, so that a pixel never straddles two bytes. At depth 2, pixel 5
// starts at bit 10: byte 1, shift 8 - 2 - 2 = 4, mask 3.
UInt8 PixelAt(const UInt8* row, size_t i, SInt16 depth) {
  const size_t bit = i * size_t(depth);
  const UInt8 byte = row[bit >> 3];
  const unsigned shift = unsigned(8 - depth - int(bit & 7));
  return UInt8((byte >> shift) & ((1u << depth) - 1u));
}

// Has to pass before PixelAt or ReadColorTable is given a depth, since both shift by it.
bool ValidDepth(SInt16 d) { return d == 1 || d == 2 || d == 4 || d == 8; }

// Also keeps the later narrowing of width and height to SInt16 lossless, and holds an icon to 1024
// * 1024 pixels.
constexpr SInt16 kMaxIconSide = 1024;

// A pixel map record of a resource (50 bytes); pmTable is an offset in
// colour cursors.
struct PixMapFields {
  // Kept as stored; the parsers mask off the top two bits before using it as a length.
  UInt16 rowBytes = 0;
  Rect bounds{};
  SInt16 pixelType = 0, pixelSize = 0, cmpCount = 0, cmpSize = 0;
  UInt32 pmTable = 0;
};

// Checks only that the record fits. The bounds, depth and row bytes are still unproven when this
// returns true, and the callers test them.
bool ReadPixMap(Cursor& c, PixMapFields* pm) {
  UInt32 baseAddr, packSize, hRes, vRes, planeBytes, reserved;
  SInt16 version, packType;
  return c.U32(&baseAddr) && c.U16(&pm->rowBytes) && c.RectOf(&pm->bounds) && c.S16(&version) &&
         c.S16(&packType) && c.U32(&packSize) && c.U32(&hRes) && c.U32(&vRes) &&
         c.S16(&pm->pixelType) && c.S16(&pm->pixelSize) && c.S16(&pm->cmpCount) &&
         c.S16(&pm->cmpSize) && c.U32(&planeBytes) && c.U32(&pm->pmTable) && c.U32(&reserved);
}

// A colour table at the cursor: seed, flags, size (entries - 1) and the
// entries.  Entries are placed by their value field unless the table is a
// device table (flags bit 15), where they go in order.  Values outside the
// table's depth are refused.
bool ReadColorTable(Cursor& c, SInt16 depth, std::vector<RGBColor>* colors) {
  UInt32 seed;
  UInt16 flags;
  SInt16 ctSize;
  if (!c.U32(&seed) || !c.U16(&flags) || !c.S16(&ctSize)) return false;
  // The field is the count less one, so -1 is an empty table and 255 gives 256 entries.
  if (ctSize < -1 || ctSize > 255) return false;
  const size_t entries = size_t(ctSize + 1);
  // One check covers all entries at 8 bytes each, which is why the reads in the loop ignore their
  // results.
  if (!c.Has(entries * 8)) return false;
  // The table is sized by the depth, not by the entries present: depth 4 gives 16 colours even if
  // the resource lists 3. A pixel value of that depth is then a valid index, and unlisted colours
  // stay black.
  const size_t colorsOfDepth = size_t(1) << depth;
  colors->assign(colorsOfDepth, RGBColor{0, 0, 0});
  for (size_t i = 0; i < entries; ++i) {
    UInt16 value = 0;
    RGBColor rgb{0, 0, 0};
    c.U16(&value);
    c.U16(&rgb.red);
    c.U16(&rgb.green);
    c.U16(&rgb.blue);
    const size_t index = (flags & 0x8000) ? i : value;
    // An entry whose index lies beyond the depth's colours is dropped and reading goes on; at
    // depth 2 a value of 7 is passed over.
    if (index < colorsOfDepth) (*colors)[index] = rgb;
  }
  return true;
}

}  // namespace

// Like the other parsers here, writes to *out only after the required parts have been read, so a
// refused resource leaves the caller's template as it was.
bool ParseDLOG(const UInt8* data, size_t size, DialogTemplate* out) {
  if (!out) return false;
  Cursor c(data, size);
  DialogTemplate t;
  UInt8 visible, pad1, goAway, pad2;
  if (!c.RectOf(&t.bounds) || !c.S16(&t.procID) || !c.U8(&visible) || !c.U8(&pad1) ||
      !c.U8(&goAway) || !c.U8(&pad2) || !c.S32(&t.refCon) || !c.S16(&t.itemsID) ||
      !c.PString(&t.title))
    return false;
  t.visible = visible != 0;
  t.goAwayFlag = goAway != 0;
  // The title's length decides whether a pad byte follows. The fixed part is 20 bytes, so a
  // 4-letter title ends at 25 and the position starts at 26; a 5-letter title ends at 26 and needs
  // no pad.
  c.AlignWord();
  // The position is optional: with fewer than two bytes left the template is still accepted.
  if (c.Left() >= 2) {
    t.hasPosition = true;
    c.U16(&t.position);
  }
  *out = std::move(t);
  return true;
}

bool ParseALRT(const UInt8* data, size_t size, AlertTemplate* out) {
  if (!out) return false;
  Cursor c(data, size);
  AlertTemplate t;
  if (!c.RectOf(&t.bounds) || !c.S16(&t.itemsID) || !c.U16(&t.stages)) return false;
  // The fixed part is 12 bytes, already even, so no alignment is needed before the optional
  // position.
  if (c.Left() >= 2) {
    t.hasPosition = true;
    c.U16(&t.position);
  }
  *out = t;
  return true;
}

bool ParseDlgx(const UInt8* data, size_t size, DialogExtension* out) {
  if (!out) return false;
  Cursor c(data, size);
  DialogExtension x;
  if (!c.S16(&x.version) || !c.U32(&x.flags)) return false;
  *out = x;
  return true;
}

bool ParseDITL(const UInt8* data, size_t size, std::vector<DialogItemTemplate>* out) {
  if (!out) return false;
  Cursor c(data, size);
  SInt16 countLessOne;
  if (!c.S16(&countLessOne)) return false;
  // -1 is an empty list.  Each item takes at least 14 bytes, so the count
  // cannot pass what the resource holds.
  const SInt32 count = SInt32(countLessOne) + 1;
  // A stored value below -1 gives a negative count and must be refused before the cast to size_t.
  // The division also bounds the reserve below: 30 bytes left admit at most two items.
  if (count < 0 || size_t(count) > c.Left() / 14) return false;
  std::vector<DialogItemTemplate> items;
  items.reserve(size_t(count));
  for (SInt32 i = 0; i < count; ++i) {
    DialogItemTemplate item;
    UInt32 placeholder;
    UInt8 length;
    if (!c.U32(&placeholder) || !c.RectOf(&item.bounds) || !c.U8(&item.type) || !c.U8(&length) ||
        !c.Bytes(length, &item.data))
      return false;
    // Only the switch ignores the high bit; item.type keeps the whole byte for the caller.
    const UInt8 kind = UInt8(item.type & 0x7F);
    // The caller checks the length first. The UInt8 casts stop a signed char from spreading its
    // sign: bytes 00 80 give 128, not -128.
    const auto word = [&](size_t at) {
      return SInt16((UInt16(UInt8(item.data[at])) << 8) | UInt8(item.data[at + 1]));
    };
    switch (kind) {
      case kButtonDialogItem:
      case kCheckBoxDialogItem:
      case kRadioButtonDialogItem:
      case kStaticTextDialogItem:
      case kEditTextDialogItem:
        item.text = item.data;
        break;
      case kResourceControlDialogItem:
      case kIconDialogItem:
      case kPictureDialogItem:
        if (item.data.size() < 2) return false;
        item.resourceID = word(0);
        break;
      case kHelpDialogItem:
        // The id is the second word here, so four bytes are needed instead of two.
        if (item.data.size() < 4) return false;
        item.resourceID = word(2);
        break;
      default:
        break;
    }
    // The next item starts at an even offset: 3 bytes of data make an item of 17 bytes and one pad
    // byte.
    c.AlignWord();
    items.push_back(std::move(item));
  }
  *out = std::move(items);
  return true;
}

bool ParseCNTL(const UInt8* data, size_t size, ControlTemplate* out) {
  if (!out) return false;
  Cursor c(data, size);
  ControlTemplate t;
  UInt8 visible, fill;
  // The maximum is stored before the minimum, so the order of these reads matters.
  if (!c.RectOf(&t.bounds) || !c.S16(&t.value) || !c.U8(&visible) || !c.U8(&fill) || !c.S16(&t.max) ||
      !c.S16(&t.min) || !c.S16(&t.procID) || !c.S32(&t.refCon) || !c.PString(&t.title))
    return false;
  t.visible = visible != 0;
  *out = std::move(t);
  return true;
}

bool ParseMENU(const UInt8* data, size_t size, MenuTemplate* out) {
  if (!out) return false;
  Cursor c(data, size);
  MenuTemplate t;
  SInt16 width, height, filler;
  if (!c.S16(&t.menuID) || !c.S16(&width) || !c.S16(&height) || !c.S16(&t.procID) || !c.S16(&filler) ||
      !c.U32(&t.enableFlags) || !c.PString(&t.title))
    return false;
  // Items until a zero length byte (or the resource's end).
  for (;;) {
    UInt8 length;
    // A missing length byte ends the list normally, but an item cut off after its length byte
    // refuses the whole menu.
    if (!c.U8(&length) || length == 0) break;
    MenuItemTemplate item;
    if (!c.Bytes(length, &item.text) || !c.U8(&item.icon) || !c.U8(&item.key) || !c.U8(&item.mark) ||
        !c.U8(&item.style))
      return false;
    if (t.items.size() >= 32767) return false;
    t.items.push_back(std::move(item));
  }
  *out = std::move(t);
  return true;
}

bool ParseICON(const UInt8* data, size_t size, IconBits* out) {
  // A longer resource is accepted and its extra bytes are ignored.
  if (!out || !data || size < sizeof out->bits) return false;
  std::memcpy(out->bits, data, sizeof out->bits);
  return true;
}

bool ParseCicn(const UInt8* data, size_t size, ColorIconTemplate* out) {
  if (!out) return false;
  Cursor c(data, size);
  PixMapFields pm;
  UInt32 maskBase, iconBase, iconData;
  UInt16 maskRowBytes, iconRowBytes;
  Rect maskBounds, iconBounds;
  if (!ReadPixMap(c, &pm) || !c.U32(&maskBase) || !c.U16(&maskRowBytes) || !c.RectOf(&maskBounds) ||
      !c.U32(&iconBase) || !c.U16(&iconRowBytes) || !c.RectOf(&iconBounds) || !c.U32(&iconData))
    return false;
  // Worked out in 32 bits, since right 32767 and left -32768 differ by 65535.
  const SInt32 width = SInt32(pm.bounds.right) - pm.bounds.left;
  const SInt32 height = SInt32(pm.bounds.bottom) - pm.bounds.top;
  if (width <= 0 || height <= 0 || width > kMaxIconSide || height > kMaxIconSide) return false;
  if (!ValidDepth(pm.pixelSize)) return false;
  const size_t pixRowBytes = pm.rowBytes & 0x3FFF;
  // Compared in bits to avoid rounding: 20 pixels at depth 4 need 80 bits, so 10 row bytes pass
  // and 9 fail. This keeps PixelAt inside its row.
  if (pixRowBytes * 8 < size_t(width) * size_t(pm.pixelSize)) return false;
  // The mask and the one-bit image have the pixel map's size (the one-bit
  // image may be absent: no row bytes).
  auto sameSize = [&](const Rect& r) {
    return SInt32(r.right) - r.left == width && SInt32(r.bottom) - r.top == height;
  };
  if (!sameSize(maskBounds) || size_t(maskRowBytes) * 8 < size_t(width)) return false;
  if (iconRowBytes != 0 && (!sameSize(iconBounds) || size_t(iconRowBytes) * 8 < size_t(width)))
    return false;
  const size_t maskBytes = size_t(maskRowBytes) * size_t(height);
  const size_t bwBytes = size_t(iconRowBytes) * size_t(height);
  if (!c.Has(maskBytes)) return false;
  // Points into the caller's data, as bw and pixels do; the loop below copies the samples out, so
  // the template keeps no pointer to it.
  const UInt8* mask = c.Here();
  c.Skip(maskBytes);
  if (!c.Has(bwBytes)) return false;
  const UInt8* bw = c.Here();
  c.Skip(bwBytes);
  ColorIconTemplate t;
  // The pixels follow the table, whose length is known only once it is read, so this has to come
  // before they are located.
  if (!ReadColorTable(c, pm.pixelSize, &t.colors)) return false;
  const size_t pixBytes = pixRowBytes * size_t(height);
  if (!c.Has(pixBytes)) return false;
  const UInt8* pixels = c.Here();
  t.width = SInt16(width);
  t.height = SInt16(height);
  t.pixelSize = pm.pixelSize;
  const size_t n = size_t(width) * size_t(height);
  t.indices.resize(n);
  t.mask.resize(n);
  if (iconRowBytes) t.bw.resize(n);
  for (size_t y = 0; y < size_t(height); ++y)
    for (size_t x = 0; x < size_t(width); ++x) {
      // The output is packed without row padding, while each source row steps by its own row
      // bytes. At width 20, x 3 and y 2 give index 43.
      const size_t i = y * size_t(width) + x;
      t.indices[i] = PixelAt(pixels + y * pixRowBytes, x, pm.pixelSize);
      t.mask[i] = BitAt(mask + y * maskRowBytes, x);
      if (iconRowBytes) t.bw[i] = BitAt(bw + y * iconRowBytes, x);
    }
  *out = std::move(t);
  return true;
}

bool ParseCURS(const UInt8* data, size_t size, CursorBits* out) {
  if (!out) return false;
  Cursor c(data, size);
  CursorBits b;
  for (UInt16& row : b.data)
    if (!c.U16(&row)) return false;
  for (UInt16& row : b.mask)
    if (!c.U16(&row)) return false;
  if (!c.S16(&b.hotSpot.v) || !c.S16(&b.hotSpot.h)) return false;
  *out = b;
  return true;
}

bool ParseCrsr(const UInt8* data, size_t size, ColorCursorTemplate* out) {
  if (!out) return false;
  Cursor c(data, size);
  ColorCursorTemplate t;
  UInt32 mapOffset, dataOffset, xData, xHandle;
  SInt16 xValid;
  if (!c.S16(&t.type) || !c.U32(&mapOffset) || !c.U32(&dataOffset) || !c.U32(&xData) ||
      !c.S16(&xValid) || !c.U32(&xHandle))
    return false;
  for (UInt16& row : t.bits.data)
    if (!c.U16(&row)) return false;
  for (UInt16& row : t.bits.mask)
    if (!c.U16(&row)) return false;
  if (!c.S16(&t.bits.hotSpot.v) || !c.S16(&t.bits.hotSpot.h)) return false;
  UInt32 xTable, id;
  if (!c.U32(&xTable) || !c.U32(&id)) return false;
  // The colour image, where the offsets hold one; a cursor whose colour
  // part is missing or does not fit still has its one-bit image.
  PixMapFields pm;
  // Each colour part has its own offset from the start of the resource, so each gets its own
  // cursor.
  Cursor m(data, size);
  // The order of the tests matters: the depth and bounds mean something only after ReadPixMap
  // succeeds. Exactly 16 by 16 is required because the copy loops below are fixed at that size.
  if (mapOffset != 0 && m.Seek(mapOffset) && ReadPixMap(m, &pm) && ValidDepth(pm.pixelSize) &&
      SInt32(pm.bounds.right) - pm.bounds.left == 16 && SInt32(pm.bounds.bottom) - pm.bounds.top == 16) {
    const size_t rowBytes = pm.rowBytes & 0x3FFF;
    std::vector<RGBColor> colors;
    Cursor ct(data, size);
    Cursor px(data, size);
    if (rowBytes * 8 >= size_t(16) * size_t(pm.pixelSize) && ct.Seek(pm.pmTable) &&
        ReadColorTable(ct, pm.pixelSize, &colors) && px.Seek(dataOffset) && px.Has(rowBytes * 16)) {
      // Reached only when the table and all 16 rows fit, so hasColor is never set for a partly
      // read image.
      t.hasColor = true;
      t.pixels.resize(256);
      for (size_t y = 0; y < 16; ++y)
        for (size_t x = 0; x < 16; ++x)
          t.pixels[y * 16 + x] = colors[PixelAt(px.Here() + y * rowBytes, x, pm.pixelSize)];
    }
  }
  *out = std::move(t);
  return true;
}

}  // namespace restmpl
