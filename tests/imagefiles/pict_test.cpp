// PICT files: the writer's bytes (laid out by hand from the format), our
// pictures read by ImageMagick and played by the QuickDraw stand-in, the
// scan of pictures from ppmtopict, ImageMagick and our writer, hand-made
// pictures for the scan's rules, and content regions compared with the
// pixels the stand-in covers when it plays the same picture.
#include <memory>

#include "ImageFileTestSupport.h"
#include "common/GraphicsWorld.h"
#include "common/OutsideTools.h"
#include "foundation/LDataStream.h"
#include "imagefiles/CPICTBitMap.h"
#include "imagefiles/CPictFile.h"
#include "toolbox/Memory.h"
#include "toolbox/testing.h"

using namespace imagefiles_test;

namespace {

UInt16 BE16(const std::vector<unsigned char>& b, size_t at) { return UInt16(b[at] << 8 | b[at + 1]); }
UInt32 BE32(const std::vector<unsigned char>& b, size_t at) { return UInt32(BE16(b, at)) << 16 | BE16(b, at + 2); }

void WritePict(const std::string& path, SourceEngine& source) {
  CPictFile file(TempDir::Spec(path));
  file.SetEmbedProfiles(false);
  file.Create(source);
  file.Close();
}

// A picture assembled opcode by opcode (big-endian), version 2 unless told.
struct TestPicture {
  std::vector<unsigned char> b;
  void w8(SInt32 v) { b.push_back(static_cast<unsigned char>(v)); }
  void w16(SInt32 v) {
    w8(v >> 8);
    w8(v);
  }
  void w32(UInt32 v) {
    w16(SInt32(v >> 16));
    w16(SInt32(v & 0xFFFF));
  }
  void rect(SInt32 t, SInt32 l, SInt32 bo, SInt32 r) {
    w16(t);
    w16(l);
    w16(bo);
    w16(r);
  }
  // Size word, frame, version 2 header (extended at `dpi` when not 72).
  TestPicture(SInt32 top, SInt32 left, SInt32 bottom, SInt32 right, double dpi = 72, bool version1 = false) {
    w16(0);
    rect(top, left, bottom, right);
    if (version1) {
      w16(0x1101);
      return;
    }
    w16(0x0011);
    w16(0x02FF);
    w16(0x0C00);
    w32(0xFFFE0000);
    w32(UInt32(dpi * 65536));
    w32(UInt32(dpi * 65536));
    rect(top, left, bottom, right);
    w32(0);
  }
  void end() {
    if (b.size() & 1) w8(0);
    w16(0x00FF);
  }
  PicHandle Handle() const {
    PicHandle h = reinterpret_cast<PicHandle>(NewHandle(Size(b.size())));
    std::memcpy(*h, b.data(), b.size());
    return h;
  }
};

struct Scanned {
  std::unique_ptr<LDataStream> stream;
  std::unique_ptr<CPictFile> file;
  SPixelInfo info;
};

Scanned Scan(TestPicture& p) {
  Scanned s;
  s.stream = std::make_unique<LDataStream>(p.b.data(), SInt32(p.b.size()), LStream::kBigEndian);
  s.file = std::make_unique<CPictFile>(s.stream.get());
  s.file->ReadHeader(s.info);
  return s;
}

Rect Bounds(const CRegion& r) {
  Rect b;
  GetRegionBounds(r, &b);
  return b;
}

// Where the region and the pixels the stand-in covers (not white) differ.
SInt32 Differences(const TestPicture& p, const CRegion& region, const Rect& frame) {
  PicHandle h = p.Handle();
  testsupport::World world(32, frame);
  // A white world, then the picture.
  RGBColor white = {0xFFFF, 0xFFFF, 0xFFFF};
  RGBBackColor(&white);
  EraseRect(&frame);
  DrawPicture(h, &frame);
  KillPicture(h);
  SInt32 wrong = 0;
  for (SInt16 v = frame.top; v < frame.bottom; ++v)
    for (SInt16 x = frame.left; x < frame.right; ++x) {
      const bool covered = world.rgb(x, v) != 0xFFFFFF;
      Point pt = {v, x};
      if (covered != bool(PtInRgn(pt, region))) ++wrong;
    }
  return wrong;
}

// A source of the given kind whose samples come from `value`.
SourceEngine Source(PixelMode mode, SInt32 w, SInt32 h, SInt32 planes, SInt32 depth, bool interleaved, double dpi = 72) {
  SPixelInfo s = Describe(mode, w, h, planes, depth, interleaved);
  s.dpi = dpi;
  return SourceEngine(s);
}

}  // namespace

// ---------------------------------------------------------------------------
// Writing

TEST(PICTWriter, RGBAt300DpiByteForByte) {
  TempDir dir;
  SPixelInfo s = Describe(kImageModeRGBColor, 1000, 10, 3, 8, true);
  s.dpi = 300;
  SourceEngine source(s);
  WritePict(dir.File("rgb.pict"), source);
  const auto f = ReadAll(dir.File("rgb.pict"));
  for (size_t i = 0; i < 512; ++i) ASSERT_EQ(f[i], 0) << i;
  EXPECT_EQ(BE16(f, 512), (f.size() - 512) & 0xFFFF);
  const UInt16 frame[] = {0, 0, 2, 240};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(BE16(f, 514 + 2 * i), frame[i]);
  const unsigned char head[] = {0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00, 0xFF, 0xFE, 0x00, 0x00,
                                0x01, 0x2C, 0x00, 0x00, 0x01, 0x2C, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(&f[522], head, sizeof head));
  EXPECT_EQ(BE16(f, 564), 0x009A);
  EXPECT_EQ(BE32(f, 566), 0x000000FFu);
  EXPECT_EQ(BE16(f, 570), 0x8FA0);
  EXPECT_EQ(BE16(f, 582), 4);                  // pack type
  EXPECT_EQ(BE32(f, 588), 300u << 16);         // resolutions in the pixel map
  EXPECT_EQ(BE16(f, 596), 16);                 // pixel type
  EXPECT_EQ(BE16(f, 598), 32);                 // pixel size
  // Ten packed rows of 3000 component bytes with 16-bit lengths follow the
  // rectangles and the mode (at 616 + 18); each unpacks to red, green, blue.
  size_t at = 634;
  for (SInt32 y = 0; y < 10; ++y) {
    const size_t n = BE16(f, at);
    at += 2;
    std::vector<unsigned char> row;
    for (size_t i = at; i < at + n;) {
      const int flag = static_cast<signed char>(f[i++]);
      if (flag >= 0) {
        row.insert(row.end(), f.begin() + std::ptrdiff_t(i), f.begin() + std::ptrdiff_t(i + size_t(flag) + 1));
        i += size_t(flag) + 1;
      } else {
        row.insert(row.end(), size_t(1 - flag), f[i++]);
      }
    }
    at += n;
    ASSERT_EQ(row.size(), 3000u);
    for (SInt32 x = 0; x < 1000; x += 97)
      for (SInt32 c = 0; c < 3; ++c) ASSERT_EQ(row[size_t(c * 1000 + x)], Smooth(x, y, c)) << x << y << c;
  }
  EXPECT_EQ(BE16(f, at + (at & 1)), 0x00FF);
  EXPECT_EQ(f.size(), at + (at & 1) + 2);
}

TEST(PICTWriter, GreyRowsAndBitmapVersion) {
  TempDir dir;
  SourceEngine grey9 = Source(kImageModeGrayScale, 9, 3, 1, 8, false, 100);
  WritePict(dir.File("g9.pict"), grey9);
  auto f = ReadAll(dir.File("g9.pict"));
  EXPECT_EQ(BE16(f, 564), 0x0098);
  EXPECT_EQ(BE16(f, 566), 0x800C);
  // Colour table: entries i, i * 0x0101 grey, after the 46-byte record.
  const size_t table = 566 + 46;
  EXPECT_EQ(BE16(f, table + 6), 255);
  EXPECT_EQ(BE16(f, table + 8 + 8 * 200 + 2), 200 * 0x0101);
  // Rows of 9 bytes behind one-byte lengths (after the rectangles and mode).
  EXPECT_LE(f[table + 2056 + 18], 10);

  SourceEngine grey4 = Source(kImageModeGrayScale, 4, 3, 1, 8, false, 100);
  WritePict(dir.File("g4.pict"), grey4);
  f = ReadAll(dir.File("g4.pict"));
  EXPECT_EQ(BE16(f, 564), 0x0090);
  EXPECT_EQ(BE16(f, 566), 0x8004);
  // Unpacked 4-byte rows, then the end.
  const size_t rows = 566 + 46 + 2056 + 18;
  for (SInt32 y = 0; y < 3; ++y)
    for (SInt32 x = 0; x < 4; ++x) EXPECT_EQ(f[rows + size_t(y * 4 + x)], Smooth(x, y, 0));
  EXPECT_EQ(BE16(f, rows + 12), 0x00FF);

  SourceEngine bitmap = Source(kImageModeBitmap, 40, 5, 1, 1, false);
  WritePict(dir.File("b.pict"), bitmap);
  f = ReadAll(dir.File("b.pict"));
  EXPECT_EQ(BE16(f, 522), 0x1101);
  EXPECT_EQ(f[524], 0x01);
  EXPECT_EQ(BE16(f, 525), 10);
  EXPECT_EQ(f[535], 0x98);  // R = 8: packed rows
  EXPECT_EQ(BE16(f, 536), 8);
  EXPECT_EQ(BE16(f, f.size() - 2), 0x00FF);
}

TEST(PICTWriter, RefusalsAndPreflight) {
  TempDir dir;
  for (double dpi : {0.5, 2000.5}) {
    SourceEngine s = Source(kImageModeRGBColor, 8, 8, 3, 8, true, dpi);
    CPictFile file(TempDir::Spec(dir.File("r.pict")));
    try {
      file.Create(s);
      ADD_FAILURE() << dpi;
    } catch (const CException& e) {
      EXPECT_STREQ(e.what(), "strange resolution");
      EXPECT_EQ(e.error(), -1);
    }
  }
  SourceEngine wide = Source(kImageModeRGBColor, 4096, 1, 3, 8, true);
  CPictFile file(TempDir::Spec(dir.File("w.pict")));
  try {
    file.Create(wide);
    ADD_FAILURE();
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "The image is too wide");
    EXPECT_EQ(e.error(), -50);
  }
  auto d = [](PixelMode m, SInt32 w) { return Describe(m, w, 4, 1, 8, false); };
  EXPECT_EQ(CPictFile::Preflight(d(kImageModeCMYKColor, 9)), 9);
  EXPECT_EQ(CPictFile::Preflight(d(kImageModeRGBColor, 4095)), 0);
  EXPECT_EQ(CPictFile::Preflight(d(kImageModeRGBColor, 4096)), 14);
  EXPECT_EQ(CPictFile::Preflight(d(kImageModeGrayScale, 16383)), 0);
  EXPECT_EQ(CPictFile::Preflight(d(kImageModeGrayScale, 16384)), 14);
  EXPECT_EQ(CPictFile::Preflight(d(kImageModeLabColor, 9)), 8);
  EXPECT_EQ(CPictFile::Preflight(d(PixelMode(0), 9)), 6);
  // 16-bit grey and RGB are not written.
  EXPECT_NE(CPictFile::Preflight(d(kImageModeGray16, 9)), 0);
  EXPECT_NE(CPictFile::Preflight(d(kImageModeRGB48, 9)), 0);
}

TEST(PICTWriter, PicturesReadByImageMagickAndPlayedBack) {
  // Each kind: ImageMagick decodes the file to the source pixels, the
  // QuickDraw stand-in plays the same picture to them, and our scan finds
  // its size and mode.
  TempDir dir;
  struct Case {
    PixelMode mode;
    SInt32 w, h, planes, depth;
    bool interleaved;
    PixelMode scanned;
  } cases[] = {{kImageModeRGBColor, 70, 9, 3, 8, true, kImageModeRGBColor},
               {kImageModeRGBColor, 1, 5, 3, 8, false, kImageModeIndexedColor},
               {kImageModeRGBColor, 2, 3, 3, 8, false, kImageModeRGBColor},
               {kImageModeRGBColor, 300, 4, 3, 8, false, kImageModeRGBColor},
               {kImageModeGrayScale, 9, 6, 1, 8, false, kImageModeGrayScale},
               {kImageModeGrayScale, 4, 6, 1, 8, false, kImageModeGrayScale},
               {kImageModeGrayScale, 260, 3, 1, 8, false, kImageModeGrayScale},
               {kImageModeBitmap, 37, 8, 1, 1, false, kImageModeBitmap},
               {kImageModeBitmap, 70, 8, 1, 1, false, kImageModeBitmap}};
  const bool magick = HaveTool("convert");
  for (const auto& c : cases) {
    SourceEngine source = Source(c.mode, c.w, c.h, c.planes, c.depth, c.interleaved);
    source.value = [](SInt32 x, SInt32 y, SInt32 p) { return static_cast<unsigned char>(x * 29 + y * 13 + p * 80); };
    const std::string path = dir.File("c.pict");
    WritePict(path, source);
    // The expected 0xRRGGBB of each pixel.
    auto expected = [&](SInt32 x, SInt32 y) -> UInt32 {
      // The source's bits are not white-is-zero: a set bit is white.
      if (c.mode == kImageModeBitmap) return (source.value(x, y, 0) & 1) ? 0xFFFFFF : 0;
      if (c.mode == kImageModeGrayScale) return UInt32(source.value(x, y, 0)) * 0x010101;
      return UInt32(source.value(x, y, 0)) << 16 | UInt32(source.value(x, y, 1)) << 8 | source.value(x, y, 2);
    };
    // ImageMagick takes rows of fewer than 8 pixel bytes as unpacked, where
    // QuickDraw (and the stand-in) go by the declared row bytes: such
    // pictures are judged by the stand-in alone.
    const SInt32 pixelBytes = c.mode == kImageModeBitmap ? (c.w + 7) / 8 : c.mode == kImageModeRGBColor ? 3 * c.w : c.w;
    const SInt32 declared = c.mode == kImageModeBitmap ? 4 * ((c.w + 31) / 32) : c.mode == kImageModeRGBColor ? 4 * c.w : (c.w + 3) & ~3;
    // ImageMagick 6 also reads unpacked direct rows as planes (not as the
    // 32-bit pixels they are) and version-1 bitmaps as black.
    const bool magickReads = (pixelBytes < 8) == (declared < 8) && !(c.mode == kImageModeRGBColor && declared < 8) &&
                             c.mode != kImageModeBitmap;
    if (magick && magickReads) {
      std::string out;
      ASSERT_EQ(RunTool({"convert", "pict:" + path, "-depth", "8", "rgb:" + dir.File("c.rgb")}, &out), 0) << out;
      const auto r = ReadAll(dir.File("c.rgb"));
      ASSERT_EQ(r.size(), size_t(c.w * c.h * 3)) << c.mode << " " << c.w << out;
      SInt32 wrong = 0;
      for (SInt32 y = 0; y < c.h; ++y)
        for (SInt32 x = 0; x < c.w; ++x) {
          const size_t at = size_t((y * c.w + x) * 3);
          if ((UInt32(r[at]) << 16 | UInt32(r[at + 1]) << 8 | r[at + 2]) != expected(x, y)) ++wrong;
        }
      EXPECT_EQ(wrong, 0) << "ImageMagick, mode " << c.mode << " width " << c.w;
    }
    // The stand-in plays the picture (without its preamble).
    const auto f = ReadAll(path);
    TestPicture p(0, 0, 0, 0);
    p.b.assign(f.begin() + 512, f.end());
    PicHandle h = p.Handle();
    const Rect frame = {0, 0, SInt16(c.h), SInt16(c.w)};
    const auto played = testsupport::PlayPicture(h, frame);
    KillPicture(h);
    ASSERT_EQ(played.size(), size_t(c.w * c.h));
    SInt32 wrong = 0;
    for (SInt32 y = 0; y < c.h; ++y)
      for (SInt32 x = 0; x < c.w; ++x)
        if (played[size_t(y * c.w + x)] != expected(x, y)) ++wrong;
    EXPECT_EQ(wrong, 0) << "played back, mode " << c.mode << " width " << c.w;
    // Our own scan of the file.
    CPictFile file(TempDir::Spec(path));
    file.Open();
    EXPECT_EQ(file.width(), c.w);
    EXPECT_EQ(file.height(), c.h);
    EXPECT_EQ(file.mode(), c.scanned) << c.mode << " " << c.w;
  }
}

TEST(PICTWriter, PixMapsToPictures) {
  // An 8-bit map with its own colour table and a 32-bit map, each played
  // back from the picture equal to the map; row bytes 0 is refused.
  for (int depth : {8, 32}) {
    const Rect bounds = {0, 0, 20, 100};
    testsupport::World world(depth, bounds, nullptr, 0, false);
    ASSERT_TRUE(world.ok());
    for (int v = 0; v < 20; ++v)
      for (int h = 0; h < 100; ++h) {
        if (depth == 8) {
          world.setIndex(h, v, UInt32((h * 7 + v * 3) & 0xFF));
        } else {
          world.setRGB(h, v, UInt32((h * 2) << 16 | (v * 9) << 8 | ((h + v) & 0xFF)));
        }
      }
    Handle picture = NewHandle(0);
    ASSERT_EQ(PixMapToPict(&world.pm(), picture), noErr);
    std::vector<unsigned char> bytes(size_t(GetHandleSize(picture)));
    std::memcpy(bytes.data(), *picture, bytes.size());
    EXPECT_EQ(BE16(bytes, 0), bytes.size() & 0xFFFF);
    if (depth == 8) {
      EXPECT_EQ(BE16(bytes, 52), 0x0098);
    } else {
      EXPECT_EQ(BE16(bytes, 52), 0x009A);
    }
    const auto played = testsupport::PlayPicture(reinterpret_cast<PicHandle>(picture), bounds);
    ASSERT_EQ(played.size(), 2000u);
    SInt32 wrong = 0;
    for (int v = 0; v < 20; ++v)
      for (int h = 0; h < 100; ++h) {
        UInt32 want;
        if (depth == 8) {
          RGBColor c;
          CTabHandle t = world.pm().pmTable;
          c = (*t)->ctTable[world.index(h, v)].rgb;
          want = UInt32(c.red >> 8) << 16 | UInt32(c.green >> 8) << 8 | (c.blue >> 8);
        } else {
          want = world.rgb(h, v);
        }
        if (played[size_t(v * 100 + h)] != want) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << depth;
    DisposeHandle(picture);
  }
  PixMap empty;
  std::memset(&empty, 0, sizeof empty);
  Handle h = NewHandle(0);
  EXPECT_EQ(PixMapToPict(&empty, h), -50);
  EXPECT_EQ(GetHandleSize(h), 0);
  DisposeHandle(h);
}

// ---------------------------------------------------------------------------
// Reading

TEST(PICTReader, VersionsHeaderAndStrides) {
  {
    TestPicture p(0, 0, 10, 20, 72, true);
    p.b[10] = 0x11;
    p.b[11] = 0x02;
    p.w8(0xFF);
    LDataStream s(p.b.data(), SInt32(p.b.size()), LStream::kBigEndian);
    CPictFile file(&s);
    SPixelInfo info;
    try {
      file.ReadHeader(info);
      ADD_FAILURE();
    } catch (const CException& e) {
      EXPECT_STREQ(e.what(), "Do not support this version of the PICT file format yet");
      EXPECT_EQ(e.error(), -1);
    }
  }
  {
    TestPicture p(0, 0, 10, 20, 72, true);
    p.w8(0xFF);
    Scanned s = Scan(p);
    EXPECT_EQ(s.info.mode, kImageModeBitmap);
    EXPECT_TRUE(s.file->GetClippingRegion().IsEmpty());
  }
  for (SInt32 width : {17, 100}) {
    TestPicture p(0, 0, 30, SInt16(width));
    p.end();
    Scanned s = Scan(p);
    EXPECT_EQ(s.info.mode, kImageModeBitmap);
    EXPECT_EQ(s.info.rowBytes, 16) << width;
    EXPECT_EQ(s.info.bounds.Width(), width);
    EXPECT_EQ(s.file->height(), 30);
    EXPECT_TRUE(s.file->GetClippingRegion().IsEmpty());
  }
  {
    TestPicture p(0, 0, 10, 20, 144);
    p.end();
    Scanned s = Scan(p);
    EXPECT_EQ(s.file->GetHorizontalResolution(), 0x00900000);
    EXPECT_EQ(s.file->GetVerticalResolution(), 0x00900000);
    EXPECT_EQ(s.info.dpi, 72.0);
  }
  {
    // No 0x0C00 after 0x02FF: the scan starts after the word.
    TestPicture p(0, 0, 10, 20, 72, true);
    p.b.resize(10);
    p.w16(0x0011);
    p.w16(0x02FF);
    p.w16(0x001E);  // a no-op where the header opcode would be
    p.w16(0x0031);
    p.rect(1, 2, 3, 4);
    p.end();
    Scanned s = Scan(p);
    EXPECT_EQ(s.file->GetHorizontalResolution(), 0x00480000);
    EXPECT_EQ(Bounds(s.file->GetClippingRegion()).right, 4);
  }
}

TEST(PICTReader, ModesFromDrawing) {
  const struct {
    UInt16 r, g, b;
    PixelMode mode;
  } cases[] = {{0x8000, 0x8000, 0x8000, kImageModeGrayScale},
               {0xFFFF, 0, 0, kImageModeRGBColor},
               {0, 0, 0, kImageModeBitmap},
               {0xFFFF, 0xFFFF, 0xFFFF, kImageModeBitmap}};
  for (const auto& c : cases) {
    TestPicture p(0, 0, 50, 50);
    p.w16(0x001A);
    p.w16(c.r);
    p.w16(c.g);
    p.w16(c.b);
    p.w16(0x0031);
    p.rect(1, 1, 10, 10);
    p.end();
    EXPECT_EQ(Scan(p).info.mode, c.mode) << c.r << " " << c.g;
  }
  // A QuickTime opcode: RGB, planes 0 to 2, 3-byte columns.
  TestPicture q(0, 0, 10, 7);
  q.w16(0x8200);
  q.w32(6);
  for (int i = 0; i < 6; ++i) q.w8(i);
  q.end();
  Scanned s = Scan(q);
  EXPECT_TRUE(s.file->IsQuickTimeImage());
  EXPECT_EQ(s.info.mode, kImageModeRGBColor);
  EXPECT_EQ(s.info.hiPlane, 2);
  EXPECT_EQ(s.info.colBytes, 3);
  EXPECT_EQ(s.info.rowBytes, 32);  // 7 x 3 rounded up to 16
}

TEST(PICTReader, ProfileCommentsAndUnhandledOpcodes) {
  auto comment = [](TestPicture& p, UInt32 selector, const std::string& bytes) {
    p.w16(0x00A1);
    p.w16(224);
    p.w16(SInt32(4 + bytes.size()));
    p.w32(selector);
    for (char c : bytes) p.w8(c);
    if (bytes.size() & 1) p.w8(0);
  };
  TestPicture p(0, 0, 10, 10);
  comment(p, 0, "A");
  comment(p, 1, "B");
  p.end();
  EXPECT_EQ(Scan(p).file->GetEmbeddedProfile(), "AB");
  TestPicture again(0, 0, 10, 10);
  comment(again, 0, "A");
  comment(again, 1, "B");
  comment(again, 0, "CD");
  again.end();
  EXPECT_EQ(Scan(again).file->GetEmbeddedProfile(), "CD");

  // 0x0040 ends the scan: the rectangle before it stands, the one after is not seen.
  TestPicture u(0, 0, 50, 50);
  u.w16(0x0031);
  u.rect(1, 2, 3, 4);
  u.w16(0x0040);
  u.w16(0x0031);
  u.rect(20, 20, 30, 30);
  u.end();
  const Rect b = Bounds(Scan(u).file->GetClippingRegion());
  EXPECT_EQ(b.bottom, 3);
  EXPECT_EQ(b.right, 4);

  // Negative lengths end the scan instead of moving backwards.
  TestPicture n(0, 0, 50, 50);
  n.w16(0x0031);
  n.rect(1, 2, 3, 4);
  n.w16(0x8100);
  n.w32(0xFFFFFFF0);
  n.end();
  EXPECT_EQ(Bounds(Scan(n).file->GetClippingRegion()).right, 4);
  TestPicture c(0, 0, 50, 50);
  c.w16(0x0031);
  c.rect(1, 2, 3, 4);
  c.w16(0x00A1);
  c.w16(100);
  c.w16(-8);
  c.end();
  EXPECT_EQ(Bounds(Scan(c).file->GetClippingRegion()).right, 4);
}

TEST(PICTReader, ContentRegionsAgainstPlayback) {
  struct Case {
    const char* name;
    std::function<void(TestPicture&)> draw;
  };
  const Case cases[] = {
      {"paint rect", [](TestPicture& p) { p.w16(0x0031); p.rect(10, 20, 110, 220); }},
      {"erase on white",
       [](TestPicture& p) {
         p.w16(0x0031);
         p.rect(10, 20, 110, 220);
         p.w16(0x0032);
         p.rect(30, 40, 60, 90);
       }},
      {"frame oval", [](TestPicture& p) { p.w16(0x0051); p.rect(5, 5, 60, 90); }},
      {"paint polygon",
       [](TestPicture& p) {
         p.w16(0x0071);
         p.w16(10 + 4 * 4);
         p.rect(10, 10, 100, 150);
         for (SInt32 pt : {10, 10, 100, 40, 60, 150, 10, 10}) p.w16(pt);
       }},
      {"paint region",
       [](TestPicture& p) {
         p.w16(0x0081);
         p.w16(10);
         p.rect(40, 50, 90, 120);
       }},
  };
  for (const auto& c : cases) {
    TestPicture p(0, 0, 200, 240);
    c.draw(p);
    p.end();
    Scanned s = Scan(p);
    const Rect frame = {0, 0, 200, 240};
    if (std::string(c.name) == "frame oval") {
      // Our scan follows the format's rule: a painted oval adds nothing.
      EXPECT_TRUE(s.file->GetClippingRegion().IsEmpty());
      continue;
    }
    EXPECT_EQ(Differences(p, s.file->GetClippingRegion(), frame), 0) << c.name;
  }
  // The paint rectangle's path and its 144-dpi scaling.
  TestPicture p(0, 0, 200, 240);
  p.w16(0x0031);
  p.rect(10, 20, 110, 220);
  p.end();
  Rect b = Bounds(Scan(p).file->GetClippingRegion());
  EXPECT_EQ((std::vector<SInt16>{b.top, b.left, b.bottom, b.right}), (std::vector<SInt16>{10, 20, 110, 220}));
  TestPicture hi(0, 0, 200, 240, 144);
  hi.w16(0x0031);
  hi.rect(10, 20, 110, 220);
  hi.end();
  b = Bounds(Scan(hi).file->GetClippingRegion());
  EXPECT_EQ((std::vector<SInt16>{b.top, b.left, b.bottom, b.right}), (std::vector<SInt16>{5, 10, 55, 110}));
}

TEST(PICTReader, ShapeRules) {
  auto region = [](std::function<void(TestPicture&)> draw) {
    TestPicture p(0, 0, 200, 240);
    draw(p);
    p.end();
    Scanned s = Scan(p);
    return CRegion(s.file->GetClippingRegion());
  };
  // Red background: erase adds.
  CRegion r = region([](TestPicture& p) {
    p.w16(0x001B);
    p.w16(0xFFFF);
    p.w16(0);
    p.w16(0);
    p.w16(0x0032);
    p.rect(30, 40, 60, 90);
  });
  EXPECT_EQ(Bounds(r).right, 90);
  // A line: both end points and the pen, in any direction.
  const struct {
    SInt32 v0, h0, v1, h1;
    Rect expected;
  } lines[] = {{10, 20, 10, 120, {10, 20, 11, 120}},
               {10, 120, 10, 20, {10, 20, 11, 120}},
               {10, 20, 80, 20, {10, 20, 81, 20}},
               {10, 20, 80, 60, {10, 20, 81, 60}}};
  for (const auto& l : lines) {
    CRegion line = region([&](TestPicture& p) {
      p.w16(0x0007);
      p.w16(1);
      p.w16(2);
      p.w16(0x0020);
      for (SInt32 v : {l.v0, l.h0, l.v1, l.h1}) p.w16(v);
    });
    const Rect b = Bounds(line);
    // A 2-wide pen reaches one pixel past the right end point.
    EXPECT_EQ((std::vector<SInt16>{b.top, b.left, b.bottom, b.right}),
              (std::vector<SInt16>{l.expected.top, l.expected.left, l.expected.bottom, SInt16(l.expected.right + 1)}))
        << l.v0 << "," << l.h0 << " to " << l.v1 << "," << l.h1;
  }
  // The clip opcode met with an empty clip makes the next shape replace
  // what was gathered; a polygon outside the clip adds nothing.
  r = region([](TestPicture& p) {
    p.w16(0x0031);
    p.rect(1, 1, 5, 5);
    p.w16(0x0001);
    p.w16(10);
    p.rect(0, 0, 100, 100);
    p.w16(0x0031);
    p.rect(50, 50, 60, 60);
    p.w16(0x0071);
    p.w16(10 + 4 * 4);
    p.rect(150, 150, 190, 190);
    for (SInt32 pt : {150, 150, 190, 150, 190, 190, 150, 150}) p.w16(pt);
  });
  Rect b = Bounds(r);
  EXPECT_EQ((std::vector<SInt16>{b.top, b.left, b.bottom, b.right}), (std::vector<SInt16>{50, 50, 60, 60}));
  // Frame-region beeps once and adds nothing.
  const SInt32 beeps = tbtest::BeepCount();
  r = region([](TestPicture& p) {
    p.w16(0x0080);
    p.w16(10);
    p.rect(40, 50, 90, 120);
  });
  EXPECT_TRUE(r.IsEmpty());
  EXPECT_EQ(tbtest::BeepCount(), beeps + 1);
  // Polygon records under 10 bytes are passed over without reading points.
  r = region([](TestPicture& p) {
    p.w16(0x0071);
    p.w16(6);
    p.w16(0);
    p.w16(0);
    p.w16(0x0031);
    p.rect(1, 2, 3, 4);
  });
  EXPECT_EQ(Bounds(r).right, 4);
}

TEST(PICTReader, RegionRecordsAndMaskScaling) {
  // ReadRegion: a 10-byte record is its box; 28 bytes hold scan data.
  TestPicture p(0, 0, 0, 0);
  p.b.clear();
  p.w16(10);
  p.rect(1, 2, 3, 4);
  // A 28-byte region: two rectangles side by side, 0..10 x 0..4 and 6..10.
  // A 28-byte record: rows 2 to 6 of columns 3 to 8 in scan-line form.
  p.w16(28);
  p.rect(2, 3, 6, 8);
  for (SInt32 v : {2, 3, 8, 0x7FFF, 6, 3, 8, 0x7FFF, 0x7FFF}) p.w16(v);
  LDataStream s(p.b.data(), SInt32(p.b.size()), LStream::kBigEndian);
  CRegion r;
  EXPECT_TRUE(ReadRegion(r, s));
  EXPECT_EQ(Bounds(r).right, 4);
  EXPECT_EQ(s.GetMarker(), 10);
  EXPECT_FALSE(ReadRegion(r, s));
  EXPECT_EQ(s.GetMarker(), 10 + 28);
  Point in = {4, 5}, gap = {7, 5};
  EXPECT_TRUE(PtInRgn(in, r));
  EXPECT_FALSE(PtInRgn(gap, r));

  // A bitmap's mask at 300 dpi, box 0, 0, 300, 600, is 0, 0, 72, 144 at 72 dpi.
  TestPicture bm(0, 0, 72, 144, 300);
  bm.w16(0x0090);
  bm.w16(76);  // row bytes of a version-1 bitmap 600 wide (1 bit)
  bm.rect(0, 0, 300, 600);
  bm.rect(0, 0, 300, 600);
  bm.rect(0, 0, 300, 600);
  bm.w16(0);  // srcCopy
  for (SInt32 i = 0; i < 76 * 300; ++i) bm.w8(0x55);
  bm.end();
  Scanned sc = Scan(bm);
  ASSERT_EQ(sc.file->GetBitMapCount(), 1u);
  Rect b = Bounds(sc.file->GetClippingRegion());
  EXPECT_EQ((std::vector<SInt16>{b.top, b.left, b.bottom, b.right}), (std::vector<SInt16>{0, 0, 72, 144}));
  EXPECT_EQ(sc.info.mode, kImageModeBitmap);
}

namespace {

// A one-bit PackBitsRect (version-2 picture) 64 wide, rows packed as
// literals; `third` replaces the third row's packed bytes.
TestPicture OneBitPicture(SInt16 mode, bool atm) {
  TestPicture p(0, 0, 8, 64);
  p.w16(0x0098);
  p.w16(8);
  p.rect(0, 0, 8, 64);
  p.rect(0, 0, 8, 64);
  p.rect(0, 0, 8, 64);
  p.w16(mode);
  for (SInt32 y = 0; y < 8; ++y) {
    p.w8(9);
    if (atm && y == 2) {
      // The marker: a literal of 0x03 and "ATM", then four zero bytes.
      for (SInt32 v : {0x03, 0x41, 0x54, 0x4D, 0x03, 0, 0, 0, 0}) p.w8(v);
      continue;
    }
    p.w8(7);
    for (SInt32 x = 0; x < 8; ++x) p.w8(y == x ? 0xFF : 0);
  }
  p.end();
  return p;
}

}  // namespace

TEST(PICTReader, OneBitMasksAndTheATMMarker) {
  // srcCopy: the whole rectangle; srcOr: the set bits (a diagonal of bytes).
  TestPicture copy = OneBitPicture(0, false);
  Rect b = Bounds(Scan(copy).file->GetClippingRegion());
  EXPECT_EQ((std::vector<SInt16>{b.top, b.left, b.bottom, b.right}), (std::vector<SInt16>{0, 0, 8, 64}));
  TestPicture orMode = OneBitPicture(1, false);
  Scanned s = Scan(orMode);
  const Rect frame = {0, 0, 8, 64};
  EXPECT_EQ(Differences(orMode, s.file->GetClippingRegion(), frame), 0);
  Point set = {3, 25}, clear = {3, 9};
  EXPECT_TRUE(PtInRgn(set, s.file->GetClippingRegion()));
  EXPECT_FALSE(PtInRgn(clear, s.file->GetClippingRegion()));
  // The marker in srcOr mode: the image is dropped, the scan goes on.
  TestPicture atm = OneBitPicture(1, true);
  atm.b.pop_back();
  atm.b.pop_back();
  atm.w16(0x0031);
  atm.rect(1, 1, 2, 2);
  atm.end();
  s = Scan(atm);
  EXPECT_EQ(s.file->GetBitMapCount(), 0u);
  b = Bounds(s.file->GetClippingRegion());
  EXPECT_EQ(b.right, 2);
}

namespace {

// A DirectBitsRect 32-bit picture of unpacked rows (pack type 1) or packed
// rows (pack type 4) from 0xRRGGBB pixels.
TestPicture DirectPicture(SInt32 w, SInt32 h, const std::function<UInt32(SInt32, SInt32)>& pixel, SInt16 packType) {
  TestPicture p(0, 0, SInt16(h), SInt16(w));
  p.w16(0x009A);
  p.w32(0xFF);
  p.w16(0x8000 | (4 * w));
  p.rect(0, 0, h, w);
  p.w16(0);
  p.w16(packType);
  p.w32(0);
  p.w32(0x00480000);
  p.w32(0x00480000);
  p.w16(16);
  p.w16(32);
  p.w16(3);
  p.w16(8);
  p.w32(0);
  p.w32(0);
  p.w32(0);
  p.rect(0, 0, h, w);
  p.rect(0, 0, h, w);
  p.w16(0);
  for (SInt32 y = 0; y < h; ++y) {
    if (packType == 1) {
      for (SInt32 x = 0; x < w; ++x) p.w32(pixel(x, y));
    } else {
      // Literal packets of at most 128 component bytes.
      std::vector<unsigned char> planes;
      for (SInt32 c = 0; c < 3; ++c)
        for (SInt32 x = 0; x < w; ++x) planes.push_back(static_cast<unsigned char>(pixel(x, y) >> (16 - 8 * c)));
      std::vector<unsigned char> packed;
      for (size_t i = 0; i < planes.size(); i += 128) {
        const size_t n = std::min<size_t>(128, planes.size() - i);
        packed.push_back(static_cast<unsigned char>(n - 1));
        packed.insert(packed.end(), planes.begin() + std::ptrdiff_t(i), planes.begin() + std::ptrdiff_t(i + n));
      }
      if (4 * w > 250) {
        p.w16(SInt32(packed.size()));
      } else {
        p.w8(SInt32(packed.size()));
      }
      for (unsigned char c : packed) p.w8(c);
    }
  }
  p.end();
  return p;
}

}  // namespace

TEST(PICTReader, SmallestModesOfDirectPixels) {
  const struct {
    const char* name;
    SInt16 packType;
    std::function<UInt32(SInt32, SInt32)> pixel;
    PixelMode mode;
  } cases[] = {
      {"256 greys unpacked", 1, [](SInt32 x, SInt32 y) { return UInt32((y * 16 + x) & 0xFF) * 0x010101; },
       kImageModeGrayScale},
      {"257 colours unpacked",
       1, [](SInt32 x, SInt32 y) { return y == 16 && x == 0 ? 0x102030u : UInt32((y * 16 + x) & 0xFF) * 0x010101; },
       kImageModeRGBColor},
      {"red and blue unpacked", 1, [](SInt32 x, SInt32) { return x & 1 ? 0xFF0000u : 0x0000FFu; }, kImageModeBitmap},
      {"black and white packed", 4, [](SInt32 x, SInt32 y) { return (x + y) & 1 ? 0xFFFFFFu : 0u; },
       kImageModeBitmap},
      {"three greys packed", 4, [](SInt32 x, SInt32) { return UInt32(x % 3) * 0x404040; }, kImageModeGrayScale},
      {"one colour pixel packed", 4, [](SInt32 x, SInt32 y) { return x == 3 && y == 5 ? 0x00FF00u : 0u; },
       kImageModeRGBColor},
  };
  for (const auto& c : cases) {
    TestPicture p = DirectPicture(16, 17, c.pixel, c.packType);
    Scanned s = Scan(p);
    EXPECT_EQ(s.info.mode, c.mode) << c.name;
    // The mask: the non-white pixels, as the stand-in plays them.
    const Rect frame = {0, 0, 17, 16};
    EXPECT_EQ(Differences(p, s.file->GetClippingRegion(), frame), 0) << c.name;
  }
  // A packed row whose count is larger than the data can hold: refused
  // without reading past the row.
  TestPicture bad = DirectPicture(100, 2, [](SInt32, SInt32) { return 0u; }, 4);
  // Replace the first row's count (a word, rows of 400 bytes) with 2401.
  const size_t firstCount = 40 + 2 + 4 + 46 + 18;
  bad.b[firstCount] = 2401 >> 8;
  bad.b[firstCount + 1] = 2401 & 0xFF;
  LDataStream stream(bad.b.data(), SInt32(bad.b.size()), LStream::kBigEndian);
  CPictFile file(&stream);
  SPixelInfo info;
  file.ReadHeader(info);
  EXPECT_EQ(file.GetBitMapCount(), 0u);
}

TEST(PICTReader, PicturesOfOtherWriters) {
  // ppmtopict and ImageMagick write 8-bit indexed pictures; ImageMagick
  // also 32-bit direct ones.  The scan finds their size and a mode that
  // holds them.
  TempDir dir;
  std::string ppm = "P6 30 20 255\n";
  std::vector<unsigned char> bytes(ppm.begin(), ppm.end());
  for (SInt32 y = 0; y < 20; ++y)
    for (SInt32 x = 0; x < 30; ++x) {
      bytes.push_back(static_cast<unsigned char>(x % 8 * 32));
      bytes.push_back(static_cast<unsigned char>(y % 4 * 64));
      bytes.push_back(100);
    }
  WriteAll(dir.File("in.ppm"), bytes);
  std::string grey = "P5 30 20 255\n";
  std::vector<unsigned char> greyBytes(grey.begin(), grey.end());
  for (SInt32 i = 0; i < 600; ++i) greyBytes.push_back(static_cast<unsigned char>(i % 7 * 30));
  WriteAll(dir.File("grey.pgm"), greyBytes);
  KELVANE_REQUIRE_TOOL(HaveTool("ppmtopict") && HaveTool("convert"), "ppmtopict (netpbm) and ImageMagick");
  std::string out;
  ASSERT_EQ(RunTool({"sh", "-c", "ppmtopict " + dir.File("in.ppm") + " > " + dir.File("netpbm.pict")}, &out), 0)
      << out;
  ASSERT_EQ(RunTool({"sh", "-c", "ppmtopict " + dir.File("grey.pgm") + " > " + dir.File("greypbm.pict")}, &out), 0)
      << out;
  ASSERT_EQ(RunTool({"convert", dir.File("in.ppm"), "pict:" + dir.File("magick.pict")}, &out), 0) << out;
  const struct {
    const char* file;
    PixelMode mode;
  } cases[] = {{"netpbm.pict", kImageModeIndexedColor},
               {"greypbm.pict", kImageModeGrayScale},
               {"magick.pict", kImageModeRGBColor}};
  for (const auto& c : cases) {
    CPictFile file(TempDir::Spec(dir.File(c.file)));
    file.Open();
    EXPECT_EQ(file.width(), 30) << c.file;
    EXPECT_EQ(file.height(), 20) << c.file;
    EXPECT_EQ(file.mode(), c.mode) << c.file;
    const Rect b = Bounds(file.GetClippingRegion());
    EXPECT_EQ((std::vector<SInt16>{b.top, b.left, b.bottom, b.right}), (std::vector<SInt16>{0, 0, 20, 30}))
        << c.file;
  }
}

TEST(PICTReader, FramedOvalCoversItsArea) {
  // A framed oval adds the oval's area: the pixels a painted oval of the
  // same rectangle covers when the stand-in plays it.
  TestPicture frame(0, 0, 80, 100);
  frame.w16(0x0050);
  frame.rect(5, 10, 70, 90);
  frame.end();
  const CRegion region = Scan(frame).file->GetClippingRegion();
  TestPicture paint(0, 0, 80, 100);
  paint.w16(0x0051);
  paint.rect(5, 10, 70, 90);
  paint.end();
  const Rect r = {0, 0, 80, 100};
  EXPECT_EQ(Differences(paint, region, r), 0);
}

namespace {

// A PackBitsRect/BitsRect pixel map of `size` bits with the colour table.
void PixMapOpcode(TestPicture& p, SInt32 w, SInt32 h, SInt32 size, const std::vector<UInt32>& table,
                  SInt16 mode = 0) {
  const SInt32 rowBytes = ((size * w + 7) / 8 + 1) & ~1;
  p.w16(rowBytes < 8 ? 0x0090 : 0x0098);
  p.w16(0x8000 | rowBytes);
  p.rect(0, 0, h, w);
  p.w16(0);
  p.w16(0);
  p.w32(0);
  p.w32(0x00480000);
  p.w32(0x00480000);
  p.w16(0);
  p.w16(size);
  p.w16(1);
  p.w16(size);
  p.w32(0);
  p.w32(0);
  p.w32(0);
  p.w32(0);
  p.w16(0);
  p.w16(SInt32(table.size()) - 1);
  for (size_t i = 0; i < table.size(); ++i) {
    p.w16(SInt32(i));
    p.w16(SInt32(table[i] >> 16 & 0xFF) * 0x101);
    p.w16(SInt32(table[i] >> 8 & 0xFF) * 0x101);
    p.w16(SInt32(table[i] & 0xFF) * 0x101);
  }
  p.rect(0, 0, h, w);
  p.rect(0, 0, h, w);
  p.w16(mode);
  for (SInt32 y = 0; y < h; ++y) {
    if (rowBytes < 8) {
      for (SInt32 i = 0; i < rowBytes; ++i) p.w8(i == 0 ? 1 : 0);
    } else {
      p.w8(rowBytes + 1);
      p.w8(rowBytes - 1);
      for (SInt32 i = 0; i < rowBytes; ++i) p.w8(i % 3);
    }
  }
  if (p.b.size() & 1) p.w8(0);
}

}  // namespace

// A version-1 bitmap holds one bit a pixel in its rows; its pixel size is
// the bits its row bytes give a pixel of its width, and decides the mode
// of a picture that is a bitmap so far (after a bitmap 20 wide in 4 row
// bytes): 10 pixels in 16 row bytes are 12 bits (more than 8: RGB), 2 in
// 4 are 16 (RGB), 4 in 4 are 8 (indexed: no colour table), 5 in 2 are 3
// (indexed), 20 in 4 are 1 (still a bitmap).  Worked by hand.
TEST(PICTReader, VersionOneBitmapPixelSizesAreTheirRowBytesBits) {
  const struct {
    SInt32 width, rowBytes;
    PixelMode mode;
  } cases[] = {{10, 16, kImageModeRGBColor},
               {2, 4, kImageModeRGBColor},
               {4, 4, kImageModeIndexedColor},
               {5, 2, kImageModeIndexedColor},
               {20, 4, kImageModeBitmap}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " pixels in " + std::to_string(c.rowBytes) + " row bytes");
    TestPicture p(0, 0, 3, 20, 72, true);
    const SInt32 widths[2] = {20, c.width}, rowBytes[2] = {4, c.rowBytes};
    for (int k = 0; k < 2; ++k) {
      p.w8(0x90);
      p.w16(rowBytes[k]);
      for (int r = 0; r < 3; ++r) p.rect(0, 0, 3, widths[k]);
      p.w16(0);
      for (int i = 0; i < 3 * rowBytes[k]; ++i) p.w8(0x80);
    }
    p.w8(0xFF);
    Scanned s = Scan(p);
    ASSERT_EQ(s.file->GetBitMapCount(), 2u);
    EXPECT_EQ(s.info.mode, c.mode);
  }
}

// Drawn in a mode other than copy, a version-1 bitmap covers its set bits,
// whatever pixel size its row bytes give it (7 pixels in 2 row bytes: 2
// bits; 4 in 8: 16 bits), unpacked and packed alike.  A bitmap whose row
// bytes hold fewer bits than its width is refused: the scan stops there
// and nothing of it is kept.
TEST(PICTReader, VersionOneBitmapsCoverTheirSetBits) {
  const struct {
    SInt32 width, rowBytes;
    bool packed;
  } cases[] = {{7, 2, false}, {4, 8, false}, {4, 8, true}, {16, 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " pixels in " + std::to_string(c.rowBytes) + " row bytes" +
                 (c.packed ? ", packed" : ""));
    // Row y has the bits of pixels y and y + 2 set (srcOr: mode 1), at the
    // frame's top-left (0, 0), three rows.
    TestPicture p(0, 0, 3, 20, 72, true);
    p.w8(c.packed ? 0x98 : 0x90);
    p.w16(c.rowBytes);
    for (int r = 0; r < 3; ++r) p.rect(0, 0, 3, c.width);
    p.w16(1);
    for (SInt32 y = 0; y < 3; ++y) {
      std::vector<SInt32> row(size_t(c.rowBytes), 0);
      for (SInt32 x : {y, y + 2}) row[size_t(x / 8)] |= 0x80 >> (x % 8);
      if (c.packed) {
        p.w8(c.rowBytes + 1);  // one literal run of the whole row
        p.w8(c.rowBytes - 1);
      }
      for (SInt32 v : row) p.w8(v);
    }
    p.w8(0xFF);
    Scanned s = Scan(p);
    ASSERT_EQ(s.file->GetBitMapCount(), 1u);
    CRegion expected;
    // Set bits beyond the width (pixel 4 of a row 4 wide) are no pixels.
    for (SInt32 y = 0; y < 3; ++y)
      for (SInt32 x : {y, y + 2})
        if (x < c.width) expected += CRegion(CRect(y, x, y + 1, x + 1));
    EXPECT_TRUE(EqualRgn(s.file->GetClippingRegion(), expected));
  }
  // 20 pixels in 2 row bytes (16 bits): refused, as are the shapes after it.
  TestPicture p(0, 0, 3, 20, 72, true);
  p.w8(0x90);
  p.w16(2);
  for (int r = 0; r < 3; ++r) p.rect(0, 0, 3, 20);
  p.w16(1);
  for (int i = 0; i < 6; ++i) p.w8(0xFF);
  p.w8(0x31);
  p.rect(0, 0, 3, 20);
  p.w8(0xFF);
  Scanned s = Scan(p);
  EXPECT_EQ(s.file->GetBitMapCount(), 0u);
  EXPECT_TRUE(s.file->GetClippingRegion().IsEmpty());
}

TEST(PICTReader, BitmapRecordsAndModesInOrder) {
  // Version-1 bitmaps: 20 wide with row bytes 4 (32 / 20: one bit a
  // pixel), then 7 wide with row bytes 2 (16 / 7: two bits), which makes
  // the picture, of mode 1 after the first, indexed.
  {
    TestPicture p(0, 0, 3, 20, 72, true);
    const SInt32 widths[2] = {20, 7}, rowBytes[2] = {4, 2};
    for (int k = 0; k < 2; ++k) {
      p.w8(0x90);
      p.w16(rowBytes[k]);
      for (int r = 0; r < 3; ++r) p.rect(0, 0, 3, widths[k]);
      p.w16(0);
      for (int i = 0; i < 3 * rowBytes[k]; ++i) p.w8(0x80);
    }
    p.w8(0xFF);
    Scanned s = Scan(p);
    ASSERT_EQ(s.file->GetBitMapCount(), 2u);
    EXPECT_EQ(s.info.mode, kImageModeIndexedColor);
  }
  // The same two bitmaps through CZVGPictFile: its mode stays a bitmap's.
  {
    TestPicture p(0, 0, 3, 20, 72, true);
    const SInt32 widths[2] = {20, 7}, rowBytes[2] = {4, 2};
    for (int k = 0; k < 2; ++k) {
      p.w8(0x90);
      p.w16(rowBytes[k]);
      for (int r = 0; r < 3; ++r) p.rect(0, 0, 3, widths[k]);
      p.w16(0);
      for (int i = 0; i < 3 * rowBytes[k]; ++i) p.w8(0x80);
    }
    p.w8(0xFF);
    LDataStream stream(p.b.data(), SInt32(p.b.size()), LStream::kBigEndian);
    CZVGPictFile file(&stream);
    SPixelInfo info;
    file.ReadHeader(info);
    EXPECT_EQ(info.mode, kImageModeBitmap);
  }
  // An 8-bit map with a two-entry table (white, black): grey, the rest of
  // the palette white.
  {
    TestPicture p(0, 0, 4, 10);
    PixMapOpcode(p, 10, 4, 8, {0xFFFFFF, 0x000000});
    p.end();
    Scanned s = Scan(p);
    EXPECT_EQ(s.info.mode, kImageModeGrayScale);
  }
  // One-bit, 8-bit grey, 32-bit in that order: 1, 2, 4 and RGB's layout.
  {
    TestPicture p(0, 0, 4, 10);
    PixMapOpcode(p, 10, 4, 1, {0xFFFFFF, 0x000000});
    PixMapOpcode(p, 10, 4, 8, {0x000000, 0x808080, 0xFFFFFF});
    p.end();
    Scanned s = Scan(p);
    EXPECT_EQ(s.info.mode, kImageModeGrayScale);
  }
  {
    TestPicture p = DirectPicture(10, 4, [](SInt32 x, SInt32) { return x & 1 ? 0xFF0000u : 0x00FF00u; }, 4);
    TestPicture q(0, 0, 4, 10);
    PixMapOpcode(q, 10, 4, 1, {0xFFFFFF, 0x000000});
    PixMapOpcode(q, 10, 4, 8, {0x000000, 0x808080, 0xFFFFFF});
    // The direct opcode of p after q's two.
    const size_t head = 40;
    q.b.insert(q.b.end(), p.b.begin() + std::ptrdiff_t(head), p.b.end() - 2);
    q.end();
    Scanned s = Scan(q);
    EXPECT_EQ(s.info.mode, kImageModeRGBColor);
    EXPECT_EQ(s.info.colBytes, 3);
    EXPECT_EQ(s.info.hiPlane, 2);
    EXPECT_FALSE(s.info.whiteIsZero);
  }
  // A colour table above 256 entries ends the scan without the image.
  {
    TestPicture p(0, 0, 4, 10);
    p.w16(0x0098);
    p.w16(0x8000 | 10);
    p.rect(0, 0, 4, 10);
    for (int i = 0; i < 18; ++i) p.w16(i == 9 ? 8 : i == 11 ? 8 : i == 10 ? 1 : 0);
    p.w32(0);
    p.w16(0);
    p.w16(400);
    p.end();
    LDataStream stream(p.b.data(), SInt32(p.b.size()), LStream::kBigEndian);
    CPictFile file(&stream);
    SPixelInfo info;
    EXPECT_NO_THROW(file.ReadHeader(info));
    EXPECT_EQ(file.GetBitMapCount(), 0u);
  }
}

namespace {

// Opcodes of version-1 pictures are bytes, of version-2 pictures words.
void Opcode(TestPicture& p, bool version1, SInt32 op) {
  if (version1)
    p.w8(op);
  else
    p.w16(op);
}

// The end of a picture of either version (version 1: the byte 0xFF).
void EndPicture(TestPicture& p, bool version1) {
  if (version1)
    p.w8(0xFF);
  else
    p.end();
}

}  // namespace

TEST(PICTReader, TheFileDescribesColouredDrawingAtTheFrameSize) {
  // What the file itself describes after the scan (the pixel layout the
  // picture engine draws it into), for drawing in each colour source: the
  // RGB foreground and background opcodes, the classic colour opcodes of
  // version-1 pictures, and bitmaps beside the drawing.  Expectations by
  // hand: a frame 40 high and 50 wide holds RGB rows of 150 bytes (160
  // rounded to 16), grey rows of 50 (64) and bitmap rows of 7 (16).
  struct Expected {
    PixelMode mode;
    SInt32 planes, colBytes, rowBytes;
    bool whiteIsZero;
  };
  const Expected rgb{kImageModeRGBColor, 3, 3, 160, false};
  const Expected grey{kImageModeGrayScale, 1, 1, 64, true};
  const Expected bitmap{kImageModeBitmap, 1, 1, 16, true};
  const Expected indexed{kImageModeIndexedColor, 1, 1, 64, true};
  auto rgbColour = [](SInt32 op, UInt16 r, UInt16 g, UInt16 b) {
    return [=](TestPicture& p, bool) {
      p.w16(op);
      p.w16(r);
      p.w16(g);
      p.w16(b);
    };
  };
  auto classicColour = [](SInt32 op, SInt32 value) {
    return [=](TestPicture& p, bool v1) {
      Opcode(p, v1, op);
      p.w32(UInt32(value));
    };
  };
  auto rectangle = [](SInt32 op) {
    return [=](TestPicture& p, bool v1) {
      Opcode(p, v1, op);
      p.rect(5, 5, 20, 30);
    };
  };
  auto bits = [](SInt32 size, std::vector<UInt32> table) {
    return [=](TestPicture& p, bool) { PixMapOpcode(p, 50, 40, size, table); };
  };
  auto nothing = [](TestPicture&, bool) {};
  using Step = std::function<void(TestPicture&, bool)>;
  const struct {
    const char* name;
    bool version1;
    std::vector<Step> steps;
    Expected want;
  } cases[] = {
      {"red foreground, painted", false, {rgbColour(0x001A, 0xFFFF, 0, 0), rectangle(0x0031)}, rgb},
      {"blue foreground, framed", false, {rgbColour(0x001A, 0, 0, 0xFFFF), rectangle(0x0030)}, rgb},
      {"mid-grey foreground", false, {rgbColour(0x001A, 0x8000, 0x8000, 0x8000), rectangle(0x0031)}, grey},
      {"black foreground", false, {rectangle(0x0031)}, bitmap},
      {"nothing drawn", false, {nothing}, bitmap},
      {"red background, painted: not drawn", false, {rgbColour(0x001B, 0xFFFF, 0, 0), rectangle(0x0031)}, bitmap},
      {"red background, erased", false, {rgbColour(0x001B, 0xFFFF, 0, 0), rectangle(0x0032)}, rgb},
      {"grey background, erased", false, {rgbColour(0x001B, 0x4000, 0x4000, 0x4000), rectangle(0x0032)}, grey},
      {"classic red foreground", false, {classicColour(0x000E, 205), rectangle(0x0031)}, rgb},
      {"classic black foreground", false, {classicColour(0x000E, 33), rectangle(0x0031)}, bitmap},
      {"classic green background, erased", false, {classicColour(0x000F, 341), rectangle(0x0032)}, rgb},
      {"version 1: classic red foreground", true, {classicColour(0x0E, 205), rectangle(0x31)}, rgb},
      {"version 1: classic white foreground", true, {classicColour(0x0E, 30), rectangle(0x31)}, bitmap},
      {"version 1: nothing but a rectangle", true, {rectangle(0x31)}, bitmap},
      {"a grey pixel map, then red drawing", false,
       {bits(8, {0x000000, 0x808080, 0xFFFFFF}), rgbColour(0x001A, 0xFFFF, 0, 0), rectangle(0x0031)}, rgb},
      {"red drawing, then a grey pixel map", false,
       {rgbColour(0x001A, 0xFFFF, 0, 0), rectangle(0x0031), bits(8, {0x000000, 0x808080, 0xFFFFFF})}, rgb},
      {"a one-bit map, then red drawing", false,
       {bits(1, {0xFFFFFF, 0x000000}), rgbColour(0x001A, 0xFFFF, 0, 0), rectangle(0x0031)}, rgb},
      {"a one-bit map, black drawing", false, {bits(1, {0xFFFFFF, 0x000000}), rectangle(0x0031)}, bitmap},
      {"grey drawing, then a colour-table map", false,
       {rgbColour(0x001A, 0x8000, 0x8000, 0x8000), rectangle(0x0031), bits(8, {0x000000, 0xFF0000, 0xFFFFFF})},
       indexed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestPicture p(0, 0, 40, 50, 72, c.version1);
    for (const Step& step : c.steps) step(p, c.version1);
    EndPicture(p, c.version1);
    Scanned s = Scan(p);
    const CPictFile& f = *s.file;
    EXPECT_EQ(f.mode(), c.want.mode);
    EXPECT_EQ(f.width(), 50);
    EXPECT_EQ(f.height(), 40);
    EXPECT_EQ(f.planes(), c.want.planes);
    EXPECT_EQ(f.colBytes(), c.want.colBytes);
    EXPECT_EQ(f.rowBytes(), c.want.rowBytes);
    EXPECT_EQ(f.whiteIsZero(), c.want.whiteIsZero);
    EXPECT_EQ(f.format(), c.want.planes > 1 ? CPixelInfo::kInterleaved : CPixelInfo::kPlanar);
    EXPECT_TRUE(f.IsConsistent());
    // The scan's own description says the same.
    EXPECT_EQ(s.info.mode, c.want.mode);
    EXPECT_EQ(s.info.hiPlane - s.info.loPlane + 1, c.want.planes);
  }
  // A picture file opened as an image file (past its 512-byte preamble)
  // describes itself the same way.
  TempDir dir;
  TestPicture red(0, 0, 40, 50);
  rgbColour(0x001A, 0xFFFF, 0, 0)(red, false);
  rectangle(0x0031)(red, false);
  red.end();
  std::vector<unsigned char> file(512, 0);
  file.insert(file.end(), red.b.begin(), red.b.end());
  WriteAll(dir.File("red.pict"), file);
  CPictFile opened(TempDir::Spec(dir.File("red.pict")));
  opened.Open();
  EXPECT_EQ(opened.mode(), kImageModeRGBColor);
  EXPECT_EQ(opened.width(), 50);
  EXPECT_EQ(opened.height(), 40);
  EXPECT_EQ(opened.planes(), 3);
}
