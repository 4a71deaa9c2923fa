// The resources a written file shows the Finder with, and the thumbnail
// picture of a pixel engine.
#include "imagefiles/PreviewResources.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/Utilities.h"
#include "imagefiles/CPictFile.h"
#include "imagefiles/Thumbnails.h"
#include "pixels/CPixelEngine.h"
#include "pixels/CTile.h"
#include "pixels/ColorTransform.h"
#include "toolbox/ByteOrder.h"
#include "toolbox/Memory.h"
#include "toolbox/OSUtils.h"

namespace imagefiles {

ResFileRefNum OpenResourceForkForWriting(const FSSpec& spec, OSType creator, OSType fileType, OSErr* err) {
  ResFileRefNum ref = FSpOpenResFile(&spec, fsRdWrPerm);
  if (ref == kResFileNotOpened) {
    // No resource fork: the Resource Manager answered for the data fork,
    // which holds the image (or is being written).  The fork is made
    // (never over the file's data) and opened.
    FSpCreateResFile(&spec, creator, fileType, smSystemScript);
    ref = FSpOpenResFile(&spec, fsRdWrPerm);
  }
  *err = ref == kResFileNotOpened ? (ResError() != noErr ? ResError() : resFNotFound) : noErr;
  // PutResource, PutPreviewNote and PutIcons look only in the current resource file, so this call
  // decides where their resources go.
  if (ref != kResFileNotOpened) UseResFile(ref);
  return ref;
}

// Apart from the null case, the data handle is consumed on each path: it becomes the resource
// itself or is disposed of, so the caller must not use it afterwards.
OSErr PutResource(Handle data, ResType type, ResID id) {
  if (data == nullptr) return paramErr;
  Handle existing = Get1Resource(type, id);
  if (existing != nullptr) {
    const Size size = GetHandleSize(data);
    SetHandleSize(existing, size);
    // The resize must be known to have worked before the copy; otherwise the bytes would run past
    // the old, smaller block.
    OSErr err = MemError();
    if (err == noErr) {
      if (size > 0) std::memcpy(*existing, *data, size_t(size));
      ChangedResource(existing);
      err = ResError();
    }
    // The existing resource now has its own copy of the bytes.
    DisposeHandle(data);
    return err;
  }
  static const unsigned char kNoName[] = {0};
  AddResource(data, type, id, kNoName);
  const OSErr err = ResError();
  if (err != noErr) DisposeHandle(data);
  return err;
}

// Fills the packed layout: date at 0, version at 4, type at 6 and id at 10, which makes 12 bytes.
// Like PutResource it needs the right resource file to be current.
OSErr PutPreviewNote(ResID pictureID) {
  UInt8 note[kPreviewNoteSize] = {};
  UInt32 now = 0;
  GetDateTime(&now);
  bigendian::Put32(note, now);
  bigendian::Put16(note + 4, 0);
  bigendian::Put32(note + 6, 'PICT');
  bigendian::Put16(note + 10, UInt16(pictureID));
  Handle existing = Get1Resource('pnot', 0);
  if (existing != nullptr) {
    // Only a short note is resized; a longer one keeps its length and the bytes after the first
    // 12.
    if (GetHandleSize(existing) < kPreviewNoteSize) {
      SetHandleSize(existing, kPreviewNoteSize);
      if (MemError() != noErr) return MemError();
    }
    std::memcpy(*existing, note, sizeof note);
    ChangedResource(existing);
    return ResError();
  }
  Handle h = NewHandleClear(kPreviewNoteSize);
  if (h == nullptr) return memFullErr;
  std::memcpy(*h, note, sizeof note);
  static const unsigned char kNoName[] = {0};
  AddResource(h, 'pnot', 0, kNoName);
  const OSErr err = ResError();
  if (err != noErr) DisposeHandle(h);
  return err;
}

// A failure to store the first icon does not stop the second. PutResource takes over both handles,
// so none is disposed of here; the picture stays the caller's.
OSErr PutIcons(PicHandle picture) {
  if (picture == nullptr) return paramErr;
  OSErr result = noErr;
  if (Handle icl8 = MakeICL8ResHandle(picture)) {
    const OSErr err = PutResource(icl8, 'icl8', kCustomIconID);
    if (result == noErr) result = err;
  }
  if (Handle icn = MakeICONResHandle(picture)) {
    const OSErr err = PutResource(icn, 'ICN#', kCustomIconID);
    if (result == noErr) result = err;
  }
  return result;
}

OSErr MarkCustomIcon(const FSSpec& spec) {
  FInfo info;
  OSErr err = FSpGetFInfo(&spec, &info);
  if (err != noErr) {
    LOGPROC("::FSpGetFInfo error [%d]", int(err));
    return err;
  }
  // The information is read first and the flag merged in, so that the file's type, creator and
  // other flags survive.
  info.fdFlags |= kHasCustomIcon;
  err = FSpSetFInfo(&spec, &info);
  if (err != noErr) LOGPROC("::FSpSetFInfo error [%d]", int(err));
  return err;
}

namespace {

// One row of the source as 8-bit interleaved samples.
std::unique_ptr<CTile> SourceRow(const CPixelEngine& source, SInt32 y) {
  // Starts from the source's own description and narrows it to row y at full width, so the tile
  // needs memory for one row only.
  SPixelInfo d = source.info();
  d.bounds = CRect(y, 0, y + 1, source.width());
  // The plane stride of a planar row is one row.
  if (source.format() != CPixelInfo::kInterleaved) d.planeBytes = d.rowBytes;
  CTile tile(d, nullptr);
  CPixelEngine::GetTile(&source, &tile);
  if (source.mode() == kImageModeBitmap) {
    // One bit a pixel, the most significant first; set bits are black
    // unless the source's white is zero.
    SPixelInfo g = d;
    g.mode = kImageModeGrayScale;
    g.hiPlane = 0;
    g.colBytes = 1;
    // Rounded up to a multiple of 16 bytes: a width of 100 gives 112.
    g.rowBytes = (source.width() + 15) & ~15;
    g.planeBytes = 1;
    g.whiteIsZero = false;
    auto grey = std::make_unique<CTile>(g, nullptr);
    for (SInt32 x = 0; x < source.width(); ++x) {
      // Pixel 10 is bit 0x20 of byte 1.
      const bool set = (tile.buffer()[x >> 3] & (0x80 >> (x & 7))) != 0;
      grey->buffer()[x] = (set != source.whiteIsZero()) ? 0 : 255;
    }
    return grey;
  }
  return CTile::ConvertTileTo8BitInterleaved(&tile, -1, false);
}

}  // namespace

// Builds the picture row by row: SourceRow fetches the one source row needed, the pixels are
// picked from it into a 32-bit buffer, and the finished buffer is recorded as a picture.
PicHandle MakeThumbnailPicture(const CPixelEngine& source, SInt32 width, SInt32 height) {
  const SInt32 w = source.width(), h = source.height();
  // The upper limit keeps a row at 8192 bytes at most, which leaves the top bit of the 16-bit
  // rowBytes field free for the flag set below.
  if (width < 1 || height < 1 || width > 2048 || height > 2048 || w < 1 || h < 1) return nullptr;
  const SInt32 rowBytes = width * 4;
  std::vector<unsigned char> pixels(size_t(rowBytes) * size_t(height), 0);
  SPaletteInfo palette;
  source.GetColorPalette(palette);
  const PixelMode mode = source.mode();
  ColorTransform* transform = mode == kImageModeCMYKColor ? source.GetCMM() : nullptr;
  std::vector<unsigned char> cmyk(size_t(width) * 4), argb(size_t(width) * 4);
  for (SInt32 y = 0; y < height; ++y) {
    // With 600 source rows and a height of 150, row 10 takes source row 40. The division rounds
    // down, so the last row stays below h; the 64-bit product cannot overflow.
    const SInt32 sy = SInt32(SInt64(y) * h / height);
    std::unique_ptr<CTile> row = SourceRow(source, sy);
    if (!row) return nullptr;
    const SInt32 c = row->colBytes();
    const unsigned char* in = row->buffer();
    unsigned char* out = pixels.data() + SInt64(y) * rowBytes;
    for (SInt32 x = 0; x < width; ++x) {
      // Columns are picked by the same rule as rows; c is the distance in bytes between
      // neighbouring pixels.
      const unsigned char* s = in + SInt64(SInt64(x) * w / width) * c;
      unsigned char r = 0, g = 0, b = 0;
      switch (mode) {
        case kImageModeRGBColor:
        case kImageModeRGB48:
          r = s[0], g = s[1], b = s[2];
          break;
        case kImageModeIndexedColor:
          // Type 2 is read as a single table that serves all three channels.
          if (palette.mType == 2) {
            r = g = b = palette.mColorTable[0][s[0]];
          } else {
            r = palette.mColorTable[0][s[0]], g = palette.mColorTable[1][s[0]], b = palette.mColorTable[2][s[0]];
          }
          break;
        case kImageModeCMYKColor: {
          // The untouched samples are kept for the transform pass after this loop. The colours
          // worked out here remain in place if there is no transform or it fails.
          for (SInt32 i = 0; i < 4; ++i) cmyk[size_t(x) * 4 + size_t(i)] = s[i];
          // Ink amounts: 255 - sample where the engine's white is 255.
          auto ink = [&](SInt32 i) { return SInt32(source.whiteIsZero() ? s[i] : 255 - s[i]); };
          const SInt32 k = ink(3);
          // The sum is capped because ink and black together can pass 255. With white at 255,
          // samples of 200 for the ink and 235 for black are amounts of 55 and 20, so red becomes
          // 180.
          r = UInt8(255 - std::min(255, ink(0) + k));
          g = UInt8(255 - std::min(255, ink(1) + k));
          b = UInt8(255 - std::min(255, ink(2) + k));
          break;
        }
        case kImageModeBitmap:
        case kImageModeGrayScale:
        case kImageModeGray16:
        default: {
          // Bitmap rows are left out of the inversion because SourceRow has already applied the
          // source's white to them.
          const unsigned char v = source.whiteIsZero() && mode != kImageModeBitmap ? UInt8(255 - s[0]) : s[0];
          r = g = b = v;
          break;
        }
      }
      // Byte 0 of each pixel is the unused one and keeps the zero the buffer was filled with.
      out[x * 4 + 1] = r, out[x * 4 + 2] = g, out[x * 4 + 3] = b;
    }
    if (transform != nullptr) {
      // The row again through the source's own transform.
      // One row of four interleaved bytes a pixel.
      auto row = [width](unsigned char* buffer, auto packing) {
        ColorXFormParamBlock block;
        block.buffer = buffer;
        block.width = width;
        block.height = 1;
        block.rowBytes = width * 4;
        block.colBytes = 4;
        block.planeBytes = 1;
        block.packing = packing;
        return block;
      };
      ColorXFormParamBlock from = row(cmyk.data(), kCMYKInterleaved);
      from.whiteIsZero = source.whiteIsZero();
      ColorXFormParamBlock to = row(argb.data(), kARGBInterleaved);
      // Only a result of 0 replaces the subtracted colours, so a failed conversion still leaves a
      // usable row. Copying starts at byte 1, past the alpha byte.
      if (transform->Convert(from, to) == 0)
        for (SInt32 x = 0; x < width; ++x)
          for (SInt32 i = 1; i < 4; ++i) out[x * 4 + i] = argb[size_t(x) * 4 + size_t(i)];
    }
  }
  PixMap map{};
  map.baseAddr = reinterpret_cast<Ptr>(pixels.data());
  // The high bit marks the record as a PixMap rather than a BitMap for QuickDraw.
  map.rowBytes = SInt16(rowBytes | 0x8000);
  map.bounds = Rect{0, 0, SInt16(height), SInt16(width)};
  map.hRes = map.vRes = 72 << 16;
  map.pixelType = 16;
  map.pixelSize = 32;
  map.cmpCount = 3;
  map.cmpSize = 8;
  Handle picture = NewHandle(0);
  if (picture == nullptr) return nullptr;
  if (PixMapToPict(&map, picture) != noErr) {
    // The handle passes to the caller only on success, so it is released here.
    DisposeHandle(picture);
    return nullptr;
  }
  return reinterpret_cast<PicHandle>(picture);
}

}  // namespace imagefiles
