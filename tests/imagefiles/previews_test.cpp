// Preview pictures in a file's resources, thumbnails drawn from them, icon
// data of pictures and the no-preview picture.
#include <memory>
#include <string>
#include <vector>

#include "common/GraphicsWorld.h"
#include "ImageFileTestSupport.h"
#include "imagefiles/Thumbnails.h"
#include "photoshop/CTIFFImageFile.h"
#include "pixels/CEncapsulatedPixelEngine.h"
#include "pixels/CTile.h"
#include "toolbox/ByteOrder.h"
#include "toolbox/Memory.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/Resources.h"

using namespace imagefiles_test;

namespace {

// A picture of w x h: white, with the rectangle `paint` (may be empty) in
// the colour given.
PicHandle MakePicture(SInt16 w, SInt16 h, const Rect& paint, RGBColor colour) {
  const Rect frame = {0, 0, h, w};
  testsupport::World port(32, frame);
  PicHandle p = OpenPicture(&frame);
  const RGBColor white = {0xFFFF, 0xFFFF, 0xFFFF};
  RGBBackColor(&white);
  EraseRect(&frame);
  RGBForeColor(&colour);
  if (paint.right > paint.left) PaintRect(&paint);
  ClosePicture();
  return p;
}

Handle Bytes(const std::vector<unsigned char>& b) {
  Handle h = NewHandle(SInt32(b.size()));
  std::memcpy(*h, b.data(), b.size());
  return h;
}

// A 'pnot' record naming ('PICT', id), packed (type at 6) or aligned (type
// at 8).
Handle Pnot(SInt16 id, bool aligned) {
  std::vector<unsigned char> b(aligned ? 14 : 12, 0);
  bigendian::Put16(b.data() + 4, 1);
  const size_t at = aligned ? 8 : 6;
  bigendian::Put32(b.data() + at, 'PICT');
  bigendian::Put16(b.data() + at + 4, UInt16(id));
  return Bytes(b);
}

struct Res {
  Res(ResType t, ResID i, std::string n, Handle d) : type(t), id(i), name(std::move(n)), data(d) {}
  Res(ResType t, ResID i, std::string n, PicHandle d) : Res(t, i, std::move(n), reinterpret_cast<Handle>(d)) {}
  ResType type;
  ResID id;
  std::string name;
  Handle data;
};

// Writes a resource file holding the given resources.
void MakeResourceFile(const std::string& path, const std::vector<Res>& resources) {
  FSSpec spec;
  tbfiles::PathToSpec(path, &spec);
  FSpCreateResFile(&spec, 'ZVG3', 'TIFF', 0);
  ASSERT_EQ(ResError(), noErr);
  const ResFileRefNum saved = CurResFile();
  const ResFileRefNum ref = FSpOpenResFile(&spec, 3);
  ASSERT_NE(ref, kResFileNotOpened);
  UseResFile(ref);
  for (const Res& r : resources) {
    Str255 name;
    name[0] = static_cast<unsigned char>(r.name.size());
    std::memcpy(name + 1, r.name.data(), r.name.size());
    AddResource(r.data, r.type, r.id, name);
    ASSERT_EQ(ResError(), noErr);
  }
  CloseResFile(ref);
  UseResFile(saved);
}

Rect Bounds(PicHandle p) {
  Rect r = {0, 0, 0, 0};
  QDGetPictureBounds(p, &r);
  return r;
}

const RGBColor kRed = {0xFFFF, 0, 0}, kBlue = {0, 0, 0xFFFF}, kBlack = {0, 0, 0};
const Rect kNone = {0, 0, 0, 0};

}  // namespace

TEST(Previews, GetPreviewPrefersPICT256ThenThePnotThenTheFirstPicture) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<Res> resources;
    SInt16 expectWidth;  // 0: no preview
  };
  const Rect all = {0, 0, 10, 10};
  std::vector<Case> cases;
  cases.push_back(Case{"with256", {Res{'PICT', 300, "", MakePicture(30, 10, all, kRed)},
                               Res{'pnot', 1, "", Pnot(300, false)},
                               Res{'PICT', 256, "", MakePicture(25, 10, all, kRed)}}, 25});
  cases.push_back(Case{"pnot", {Res{'PICT', 300, "", MakePicture(30, 10, all, kRed)},
                            Res{'PICT', 400, "", MakePicture(40, 10, all, kRed)},
                            Res{'pnot', 1, "", Pnot(400, false)}}, 40});
  {
    Handle other = Pnot(400, false);
    bigendian::Put32(reinterpret_cast<unsigned char*>(*other) + 6, 'moov');
    cases.push_back(Case{"pnotOther", {Res{'PICT', 400, "", MakePicture(40, 10, all, kRed)}, Res{'pnot', 1, "", other}}, 0});
  }
  cases.push_back(Case{"first", {Res{'PICT', 500, "", MakePicture(50, 10, all, kRed)}}, 50});
  for (const Case& c : cases) {
    const std::string path = dir.File(c.name);
    MakeResourceFile(path, c.resources);
    CTIFFImageFile file(TempDir::Spec(path));
    PicHandle p = file.GetPreview();
    if (c.expectWidth == 0) {
      EXPECT_EQ(p, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_EQ(Bounds(p).right, c.expectWidth) << c.name;
    KillPicture(p);
  }
  // A file that is not a resource file has no preview.
  const std::string plain = dir.File("plain");
  FILE* f = std::fopen(plain.c_str(), "wb");
  std::fputs("not a resource file at all", f);
  std::fclose(f);
  CTIFFImageFile file(TempDir::Spec(plain));
  EXPECT_EQ(file.GetPreview(), nullptr);
}

TEST(Previews, ThumbnailDrawsThePreviewAtTheAskedSize) {
  TempDir dir;
  const std::string path = dir.File("thumb");
  // A 40 x 20 picture, its left half red and right half blue.
  const Rect left = {0, 0, 20, 20};
  PicHandle pic = MakePicture(40, 20, left, kRed);
  MakeResourceFile(path, {Res{'PICT', 128, "", pic}, Res{'pnot', 1, "", Pnot(128, true)}});
  CTIFFImageFile file(TempDir::Spec(path));
  CEncapsulatedPixelEngine* result = reinterpret_cast<CEncapsulatedPixelEngine*>(1);
  ASSERT_EQ(file.GetThumbnail(20, 8, &result), kThumbnailDone);
  std::unique_ptr<CEncapsulatedPixelEngine> thumb(result);
  ASSERT_NE(thumb, nullptr);
  EXPECT_EQ(thumb->width(), 20);
  EXPECT_EQ(thumb->height(), 8);
  SPixelInfo info = thumb->info();
  CTile tile(info, nullptr);
  CPixelEngine::GetTile(thumb.get(), &tile);
  ASSERT_EQ(tile.mode(), kImageModeRGBColor);
  // The picture fills the thumbnail: columns 0 to 9 red, 10 to 19 white.
  auto at = [&](SInt32 x, SInt32 y, SInt32 c) {
    return tile.buffer()[SInt64(y) * tile.rowBytes() + SInt64(x) * tile.colBytes() + SInt64(c) * tile.planeBytes()];
  };
  for (SInt32 y = 0; y < 8; ++y) {
    for (SInt32 x : {0, 5, 9}) {
      EXPECT_EQ(at(x, y, 0), 255);
      EXPECT_EQ(at(x, y, 1), 0);
      EXPECT_EQ(at(x, y, 2), 0);
    }
    for (SInt32 x : {10, 15, 19})
      for (SInt32 c = 0; c < 3; ++c) EXPECT_EQ(at(x, y, c), 255);
  }
}

TEST(Previews, ThumbnailChoiceAmongSeveralPictures) {
  TempDir dir;
  const Rect all = {0, 0, 100, 100};
  struct Case {
    const char* name;
    std::vector<Res> resources;
    UInt8 expectRed;  // red of the thumbnail's pixel: which picture was drawn
  };
  std::vector<Case> cases;
  // Square pictures: one named "preview" (any case) whose id is not the
  // pnot's is taken at once.
  cases.push_back(Case{"named", {Res{'PICT', 128, "", MakePicture(10, 10, all, kBlue)},
                             Res{'PICT', 129, "preview", MakePicture(10, 10, all, kRed)},
                             Res{'pnot', 1, "", Pnot(128, true)}}, 255});
  // A picture that is not square is taken at once, whatever its id.
  cases.push_back(Case{"oblong", {Res{'PICT', 128, "", MakePicture(10, 10, all, kBlue)},
                              Res{'PICT', 130, "", MakePicture(12, 10, all, kRed)},
                              Res{'pnot', 1, "", Pnot(128, true)}}, 255});
  // Without a choice, the last picture examined.
  cases.push_back(Case{"last", {Res{'PICT', 128, "", MakePicture(10, 10, all, kRed)},
                            Res{'PICT', 131, "", MakePicture(10, 10, all, kBlue)},
                            Res{'pnot', 1, "", Pnot(128, true)}}, 0});
  // One picture: the pnot's id; none with that id gives no thumbnail.
  cases.push_back(Case{"single", {Res{'PICT', 128, "", MakePicture(10, 10, all, kRed)}, Res{'pnot', 1, "", Pnot(128, true)}},
                   255});
  for (const Case& c : cases) {
    const std::string path = dir.File(c.name);
    MakeResourceFile(path, c.resources);
    CTIFFImageFile file(TempDir::Spec(path));
    CEncapsulatedPixelEngine* result = nullptr;
    ASSERT_EQ(file.GetThumbnail(4, 4, &result), kThumbnailDone) << c.name;
    std::unique_ptr<CEncapsulatedPixelEngine> thumb(result);
    ASSERT_NE(thumb, nullptr) << c.name;
    SPixelInfo info = thumb->info();
    CTile tile(info, nullptr);
    CPixelEngine::GetTile(thumb.get(), &tile);
    EXPECT_EQ(tile.buffer()[SInt64(2) * tile.rowBytes() + 2 * tile.colBytes()], c.expectRed) << c.name;
  }
}

TEST(Previews, ThumbnailRefusalsAndFilesWithoutPreview) {
  TempDir dir;
  const std::string path = dir.File("empty");
  MakeResourceFile(path, {Res{'TEXT', 128, "", Bytes({1, 2, 3})}});
  const ResFileRefNum current = CurResFile();
  CTIFFImageFile file(TempDir::Spec(path));
  CEncapsulatedPixelEngine* result = reinterpret_cast<CEncapsulatedPixelEngine*>(1);
  EXPECT_EQ(file.GetThumbnail(0, 10, &result), kThumbnailNoTiles);
  EXPECT_EQ(result, nullptr);
  result = reinterpret_cast<CEncapsulatedPixelEngine*>(1);
  EXPECT_EQ(file.GetThumbnail(10, 0, &result), kThumbnailBadHeight);
  EXPECT_EQ(result, nullptr);
  result = reinterpret_cast<CEncapsulatedPixelEngine*>(1);
  EXPECT_EQ(file.GetThumbnail(10, 10, &result), kThumbnailDone);
  EXPECT_EQ(result, nullptr);
  CTIFFImageFile missing(TempDir::Spec(dir.File("missing")));
  EXPECT_EQ(missing.GetThumbnail(10, 10, &result), kThumbnailDone);
  EXPECT_EQ(result, nullptr);
  // The file opened for reading is closed again and the current file kept.
  EXPECT_EQ(CurResFile(), current);
  FSSpec spec;
  tbfiles::PathToSpec(path, &spec);
  const ResFileRefNum reopened = FSpOpenResFile(&spec, 1);
  ASSERT_NE(reopened, kResFileNotOpened);
  EXPECT_EQ(CurResFile(), reopened);  // opened anew, so it was closed before
  CloseResFile(reopened);
}

TEST(Previews, IconOfAPictureTwiceAsHighAsWide) {
  // A white picture: the icon shows the frame of the 16 x 32 target only;
  // the mask is the target painted black.  Bits: 1 is black, left first.
  PicHandle white = MakePicture(50, 100, kNone, kBlack);
  Handle icon = MakeICONResHandle(white);
  ASSERT_NE(icon, nullptr);
  ASSERT_EQ(GetHandleSize(icon), 256);
  const auto* b = reinterpret_cast<const unsigned char*>(*icon);
  for (SInt32 y = 0; y < 32; ++y) {
    const bool edge = y == 0 || y == 31;
    const std::vector<unsigned char> row(b + 4 * y, b + 4 * y + 4);
    EXPECT_EQ(row, (edge ? std::vector<unsigned char>{0xFF, 0xFF, 0, 0} : std::vector<unsigned char>{0x80, 0x01, 0, 0}))
        << y;
    const std::vector<unsigned char> mask(b + 128 + 4 * y, b + 128 + 4 * y + 4);
    EXPECT_EQ(mask, (std::vector<unsigned char>{0xFF, 0xFF, 0, 0})) << y;
  }
  DisposeHandle(icon);
  // The 8-bit icon: black (index 255 of the standard table) on the frame,
  // the picture's colour inside, white (0) outside the target.
  PicHandle wide = MakePicture(64, 32, kNone, kBlack);
  Handle icl8 = MakeICL8ResHandle(wide);
  ASSERT_NE(icl8, nullptr);
  ASSERT_EQ(GetHandleSize(icl8), 1024);
  const auto* p = reinterpret_cast<const unsigned char*>(*icl8);
  for (SInt32 y = 0; y < 32; ++y)
    for (SInt32 x = 0; x < 32; ++x) {
      const bool inTarget = y < 16;
      const bool edge = inTarget && (y == 0 || y == 15 || x == 0 || x == 31);
      ASSERT_EQ(p[32 * y + x], edge ? 255 : 0) << x << "," << y;
    }
  DisposeHandle(icl8);
  KillPicture(white);
  KillPicture(wide);
}

TEST(Previews, NoPreviewPictureIsFramedAndLettered) {
  PicHandle p = CImageFile::BuildNoPreviewPicture(120, 80);
  ASSERT_NE(p, nullptr);
  const Rect frame = Bounds(p);
  EXPECT_EQ(frame.right, 120);
  EXPECT_EQ(frame.bottom, 80);
  const std::vector<UInt32> pixels = testsupport::PlayPicture(p, frame);
  ASSERT_EQ(pixels.size(), size_t(120 * 80));
  for (SInt32 x = 0; x < 120; ++x) {
    EXPECT_EQ(pixels[size_t(x)], 0u);
    EXPECT_EQ(pixels[size_t(79 * 120 + x)], 0u);
  }
  // Letters above each of the three baselines (30, 40, 50), none far from
  // the centre line, and white in the corners inside the frame.
  for (SInt32 base : {30, 40, 50}) {
    SInt32 dark = 0;
    for (SInt32 y = base - 7; y < base; ++y)
      for (SInt32 x = 30; x < 90; ++x) dark += pixels[size_t(y * 120 + x)] != 0xFFFFFF;
    EXPECT_GT(dark, 5) << base;
  }
  EXPECT_EQ(pixels[size_t(5 * 120 + 5)], 0xFFFFFFu);
  EXPECT_EQ(pixels[size_t(74 * 120 + 114)], 0xFFFFFFu);
  KillPicture(p);
}
