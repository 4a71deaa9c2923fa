// The host's services of fixed-point rectangles, polygons, box transforms and
// bounding boxes, and of the pictures of picture boxes (state, type, colour
// space, pixels, QuickDraw pictures, links to files, import), called as a
// module calls them and checked against the document model.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <png.h>
#include <tiffio.h>

#include "TestDocs.h"
#include "common/GraphicsWorld.h"
#include "hostapi/QZSlots.h"
#include "hostapp/DocumentFile.h"
#include "hostapp/Host.h"
#include "hostapp/Render.h"
#include "toolbox/Files.h"
#include "toolbox/Memory.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/QDPictures.h"
#include "toolbox/testing.h"

namespace pictures_test {

using namespace hostapp;
using namespace testdocs;

namespace {

// Converts to 16.16 fixed point by multiplying by 65536 and cutting toward zero. The tests use
// fractions such as 0.5 and 1.75, which binary holds exactly, so results can be compared for
// equality: F(1.5) is 0x18000. The product must fit 32 bits.
constexpr Fixed F(double v) { return Fixed(v * 65536.0); }
constexpr Fixed kOne = 0x10000;

// Builds an opaque one-colour map with the alpha byte first in each pixel. Rows have no padding,
// so one loop over all the bytes covers the picture: 30 x 20 gives 120 bytes a row and 2400 in
// all.
PixelMap Solid(SInt32 width, SInt32 height, UInt8 r, UInt8 g, UInt8 b) {
  PixelMap m;
  m.width = width;
  m.height = height;
  m.rowBytes = width * 4;
  m.bytes.resize(size_t(m.rowBytes) * size_t(height));
  for (size_t i = 0; i < m.bytes.size(); i += 4) {
    m.bytes[i] = 255;
    m.bytes[i + 1] = r;
    m.bytes[i + 2] = g;
    m.bytes[i + 3] = b;
  }
  return m;
}

// A 4 x 3 CMYK TIFF written with libtiff.
bool WriteCMYKTiff(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 3);
  // One row is 4 pixels of 4 ink samples, 16 bytes, and the same row is written three times.
  std::vector<UInt8> row(16, 0x40);
  bool ok = true;
  // Once a row fails, the short circuit skips the remaining writes, but the file is still closed
  // below.
  for (uint32_t y = 0; y < 3; ++y) ok = ok && TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
  TIFFClose(tif);
  return ok;
}

// Gives each test a fresh directory, host and document. The tests name the boxes by number: 1
// shows a red PNG, 2 a CMYK TIFF, 3 a BMP with nothing behind its signature, 4 a file of no known
// type, 5 is text, and 6 is a turned picture box without a file. Changing a box here changes the
// numbers expected further down.
class PictureServices : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/hostpictures-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    red = dir + "/red.png";
    ASSERT_TRUE(WritePNG(Solid(30, 20, 255, 0, 0), red));
    blue = dir + "/blue.png";
    ASSERT_TRUE(WritePNG(Solid(10, 10, 0, 0, 255), blue));
    cmyk = dir + "/ink.tif";
    ASSERT_TRUE(WriteCMYKTiff(cmyk));
    bmp = dir + "/old.bmp";
    // The string is built with a length, so its zero bytes reach the file. The temporary stream
    // closes at the end of the statement, before the host looks at the file.
    std::ofstream(bmp) << "BM" << std::string(60, '\0');
    odd = dir + "/odd.dat";
    std::ofstream(odd) << "nothing a host reads";

    host = std::make_unique<QZHost>();
    host->Trace().Enable(true);
    Document d = Blank();
    // RectD runs top, left, bottom, right, so this box is 100 wide and 50 high.
    Item p = Box(1, ItemKind::Picture, RectD{10, 20, 60, 120});
    p.picture.file = red;
    p.picture.offsetX = 5;
    p.picture.offsetY = 7;
    d.AddItem(p, 1);
    Item ink = Box(2, ItemKind::Picture, RectD{0, 0, 10, 10});
    ink.picture.file = cmyk;
    d.AddItem(ink, 1);
    Item old = Box(3, ItemKind::Picture, RectD{0, 0, 10, 10});
    old.picture.file = bmp;
    d.AddItem(old, 1);
    Item unknown = Box(4, ItemKind::Picture, RectD{0, 0, 10, 10});
    unknown.picture.file = odd;
    d.AddItem(unknown, 1);
    d.AddItem(Box(5, ItemKind::Text, RectD{0, 0, 10, 10}), 1);
    // 100 wide and 50 high before turning, with its centre at 50 across and 25 down.
    Item turned = Box(6, ItemKind::Picture, RectD{0, 0, 50, 100});
    turned.angle = 90;
    d.AddItem(turned, 1);
    doc = host->AddDocument(d);
    setup = host->SetupRecord();
  }

  // The host goes before the files its document names. The error_code form of remove_all keeps a
  // failed clean-up from throwing.
  void TearDown() override {
    host.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  // Asks the host for a whole group of services. The list holds a leading tag and then the group's
  // ordinals, and the length passed counts entries, tag included, not bytes. A refusal is recorded
  // as a failure but does not stop the test.
  QZFuncHandle Group(QZGroup group) {
    const QZGroupInfo& info = QZGetGroupInfo(group);
    std::vector<SInt32> list{kQZRequestListTag};
    list.insert(list.end(), info.ordinals, info.ordinals + info.count);
    QZFuncHandle handle = nullptr;
    EXPECT_EQ(setup.requestgroup(info.tag(), &handle, list.data(), SInt32(list.size())), 0) << info.name;
    return handle;
  }

  // S carries both the group to ask for and the type of the procedure, so a call through the
  // result is checked by the compiler. The group is requested anew on every use, so tests that
  // call a service often keep the result in a local.
  template <class S>
  typename S::Proc Slot() {
    return QZSlotProc<S>(Group(S::group));
  }

  // The caller owns the table, which the host fills and the procedure is then taken from. It must
  // come by reference, as the size passed to the host is the table's own.
  template <class S, class Table>
  typename S::Proc LibSlot(Table& table) {
    const QZLibraryInfo& info = QZGetLibraryInfo(S::table);
    EXPECT_EQ(setup.requestlibrary(info.library, kQZLibraryVersion, info.index, &table, sizeof table), 0);
    return QZLibSlotProc<S>(table);
  }

  // The result code is dropped here: a view still 0 is how a caller sees that the host gave none.
  PictureViewRef ViewOf(SInt32 box) {
    PictureViewRef view = 0;
    Slot<qzslot::picture89_boxview>()(box, &view);
    return view;
  }

  // Looks the document up in the host on each call, so edits made through the reference are what
  // the services see next.
  Document& Doc() { return *host->DocumentByID(doc); }

  std::string dir, red, blue, cmyk, bmp, odd;
  std::unique_ptr<QZHost> host;
  SInt16 doc = -1;
  qzsetuprec setup{};
};

// ---- fixed-point rectangles -----------------------------------------------------------

TEST_F(PictureServices, FixedRectangles) {
  // The fields run top, left, bottom, right, while the set service below takes left before top and
  // right before bottom.
  fixedrect r{0, 0, 0, 0};
  EXPECT_EQ(Slot<qzslot::fixedrect1_set>()(&r, F(1), F(2), F(3), F(4)), 0);  // left, top, right, bottom
  EXPECT_EQ(r.top, F(2));
  EXPECT_EQ(r.left, F(1));
  EXPECT_EQ(r.bottom, F(4));
  EXPECT_EQ(r.right, F(3));
  // The horizontal distance comes first: left goes from 1 to 11, top from 2 to 1.5.
  EXPECT_EQ(Slot<qzslot::fixedrect3_offset>()(&r, F(10), -F(0.5)), 0);
  EXPECT_EQ(r.top, F(1.5));
  EXPECT_EQ(r.left, F(11));

  auto sect = Slot<qzslot::fixedrect7_intersect>();
  const fixedrect a{0, 0, F(10), F(10)}, b{F(5), F(5), F(20), F(20)}, c{F(10), 0, F(20), F(10)};
  fixedrect out{1, 1, 1, 1};
  // This result is a truth value, not an error code: nonzero means that the rectangles meet, here
  // in 5, 5, 10, 10.
  EXPECT_NE(sect(&a, &b, &out), 0);
  EXPECT_EQ(out.top, F(5));
  EXPECT_EQ(out.right, F(10));
  EXPECT_EQ(sect(&a, &c, &out), 0);  // touching edges do not meet
  // The call before left 10 here, so 0 shows that an empty result is written out too.
  EXPECT_EQ(out.bottom, 0);

  // To QuickDraw: truncated toward zero, kept in 16 bits.
  Rect q;
  // Rounding down would turn -1.75 into -2 where -1 is wanted. The other two are the ends of the
  // fixed range: just under 32768, which must not round up out of 16 bits, and exactly -32768.
  const fixedrect f{-F(1.75), F(1.75), 0x7FFFFFFF, SInt32(0x80000000u)};
  EXPECT_EQ(Slot<qzslot::fixedrect8_toxrect>()(&f, &q), 0);
  EXPECT_EQ(q.top, -1);
  EXPECT_EQ(q.left, 1);
  EXPECT_EQ(q.bottom, 32767);
  EXPECT_EQ(q.right, -32768);
  fixedrect back;
  const Rect x{-5, 6, 7, 8};
  EXPECT_EQ(Slot<qzslot::fixedrect9_fromxrect>()(&x, &back), 0);
  EXPECT_EQ(back.top, F(-5));
  EXPECT_EQ(back.right, F(8));

  fixedrect s{F(1), F(-2), F(3), F(4)};
  // Scaling is about the origin, so positions change as well as sizes: left goes from -2 to -3.
  EXPECT_EQ(Slot<qzslot::fixedrect10_scale>()(&s, F(1.5)), 0);
  EXPECT_EQ(s.top, F(1.5));
  EXPECT_EQ(s.left, F(-3));
  EXPECT_EQ(s.right, F(6));
  EXPECT_NE(Slot<qzslot::fixedrect10_scale>()(nullptr, F(1.5)), 0);
}

// ---- polygons and transforms -------------------------------------------------------------

TEST_F(PictureServices, Polygons) {
  // A quarter turn about the rectangle's corner: the width goes downwards.
  const xform quarter{kQZXformGeneral, 0, -kOne, kOne, 0, F(500), F(500)};
  // The arguments run top, left, bottom, right: 40 wide, 20 high. About the corner at v 10, h 20
  // the matrix turns a distance h into -h vertically and a distance v into v horizontally. The
  // width therefore spans v from -30 to 10 and the height h from 20 to 40. The 500s of translation
  // play no part.
  fixedpolygon** poly = Slot<qzslot::geometry9_rectpoly>()(F(10), F(20), F(30), F(60), &quarter);
  ASSERT_NE(poly, nullptr);
  // The size is settled before the points are read, since the bounds below are taken from the
  // block itself.
  ASSERT_EQ(GetHandleSize(reinterpret_cast<Handle>(poly)), Size(kQZPolygonHeader + 5 * sizeof(fixedpoint)));
  EXPECT_EQ((**poly).polySize, SInt16(kQZPolygonHeader + 5 * sizeof(fixedpoint)));
  fixedrect b = QZPolygonBounds(*poly);
  EXPECT_EQ(b.top, F(-30));
  EXPECT_EQ(b.left, F(20));
  EXPECT_EQ(b.bottom, F(10));
  EXPECT_EQ(b.right, F(40));

  EXPECT_EQ(Slot<qzslot::geometry5_offsetpoly>()(poly, F(1), F(2)), 0);
  // The handle is dereferenced again after each service, because its block may have moved.
  b = QZPolygonBounds(*poly);
  EXPECT_EQ(b.top, F(-28));
  EXPECT_EQ(b.left, F(21));

  const xform doubled{kQZXformGeneral, 2 * kOne, 0, 0, 2 * kOne, F(1), 0};
  // Here the translation does count: left 21 becomes 2 * 21 + 1 = 43, right 41 becomes 83, and top
  // -28 becomes -56.
  EXPECT_EQ(Slot<qzslot::geometry8_mappoly>()(poly, &doubled), 0);
  b = QZPolygonBounds(*poly);
  EXPECT_EQ(b.top, F(-56));
  EXPECT_EQ(b.left, F(43));
  EXPECT_EQ(b.right, F(83));
  EXPECT_NE(Slot<qzslot::geometry8_mappoly>()(poly, nullptr), 0);
  DisposeHandle(reinterpret_cast<Handle>(poly));

  // Something that is not a polygon is refused.
  Handle odd = NewHandleClear(21);
  // The block is all zeros, so the size it states in polySize does not agree with its 21 bytes.
  EXPECT_NE(Slot<qzslot::geometry5_offsetpoly>()(reinterpret_cast<fixedpolygon**>(odd), F(1), F(1)), 0);
  DisposeHandle(odd);
  EXPECT_NE(Slot<qzslot::geometry5_offsetpoly>()(nullptr, F(1), F(1)), 0);
}

TEST_F(PictureServices, TransformsOfABox) {
  auto map = Slot<qzslot::geometry23_mappoint>();
  // An upright box maps every point to itself.
  const xform* box = Slot<qzslot::geometry12_boxxform>()(1);
  ASSERT_NE(box, nullptr);
  fixedpoint p{F(3), F(4)};
  // Source and destination are the same point, which the service has to allow.
  EXPECT_EQ(map(&p, box, &p), 0);
  EXPECT_EQ(p.v, F(3));
  EXPECT_EQ(p.h, F(4));
  // The picture's origin is the box's corner plus the offsets, on the page
  // (one point right of and below the spread).
  const xform* picture = Slot<qzslot::geometry17_picturexform>()(1);
  ASSERT_NE(picture, nullptr);
  // Mapping the origin leaves just the translation: 18 down and 26 across.
  fixedpoint o{0, 0};
  EXPECT_EQ(map(&o, picture, &o), 0);
  EXPECT_EQ(o.v, F(10 + 7 + 1));
  EXPECT_EQ(o.h, F(20 + 5 + 1));
  // A box turned a quarter turns about its centre (page 51, 26).
  const xform* turned = Slot<qzslot::geometry13_boxmatrix>()(6);
  ASSERT_NE(turned, nullptr);
  // The box's top left corner lies 50 left of and 25 above the centre. The turn takes it to 25
  // left and 50 below, which is 26 across and 76 down. The sine and cosine need not come out
  // exact, hence the tolerance.
  fixedpoint corner{F(1), F(1)};
  fixedpoint moved{0, 0};
  EXPECT_EQ(map(&corner, turned, &moved), 0);
  EXPECT_NEAR(moved.h / 65536.0, 26, 1e-4);
  EXPECT_NEAR(moved.v / 65536.0, 76, 1e-4);
  EXPECT_EQ(Slot<qzslot::geometry12_boxxform>()(99), nullptr);
  EXPECT_NE(map(&o, nullptr, &o), 0);
}

TEST_F(PictureServices, BoundingBoxesOnThePage) {
  auto bbox = Slot<qzslot::box64_bbox>();
  fixedrect r{0, 0, 0, 0};
  EXPECT_EQ(bbox(1, &r, 1, 0), 0);
  EXPECT_EQ(r.top, F(11));
  EXPECT_EQ(r.left, F(21));
  EXPECT_EQ(r.bottom, F(61));
  EXPECT_EQ(r.right, F(121));
  // Turned about 51, 26 the box is 50 wide and 100 high, from 26 to 76 across and from -24 to 76
  // down. The part above the page is not clipped.
  EXPECT_EQ(bbox(6, &r, 0, 0), 0);
  EXPECT_NEAR(r.left / 65536.0, 26, 1e-4);
  EXPECT_NEAR(r.top / 65536.0, -24, 1e-4);
  EXPECT_NE(bbox(99, &r, 0, 0), 0);
  EXPECT_NE(bbox(1, nullptr, 0, 0), 0);
}

// ---- pictures ------------------------------------------------------------------------------

TEST_F(PictureServices, StateFollowsTheFileAndTheModel) {
  auto state = Slot<qzslot::picture6_status>();
  EXPECT_EQ(state(1, 1), 0);
  EXPECT_EQ(state(2, 1), 0);
  EXPECT_EQ(state(3, 1), 8);   // a BMP header without a picture: a type the host knows, a file it cannot read
  EXPECT_EQ(state(4, 1), 6);   // a type the host does not know
  EXPECT_EQ(state(5, 1), -1);  // no picture
  Doc().FindItem(1)->picture.status = 2;
  EXPECT_EQ(state(1, 1), 2);
  // The model still says 2, so the service has to look at the disk on each call and not reuse its
  // last answer.
  std::filesystem::remove(red);
  EXPECT_EQ(state(1, 1), 1);   // missing wins over what the model says
}

TEST_F(PictureServices, FileTypesAndColourSpaces) {
  auto type = Slot<qzslot::picture133_filetype>();
  auto space = Slot<qzslot::picture102_colorspace>();
  struct Case {
    SInt32 box;
    UInt32 type;
    UInt32 space;
  };
  // Boxes 3 and 4 cannot be read as pictures, yet both have a view and report RGB.
  const Case cases[] = {
      {1, UInt32('PNGf'), UInt32('RGB ')},
      {2, UInt32('TIFF'), UInt32('CMYK')},
      {3, UInt32('BMPf'), UInt32('RGB ')},
      {4, UInt32(0x3F3F3F3F), UInt32('RGB ')},
  };
  for (const Case& c : cases) {
    const PictureViewRef view = ViewOf(c.box);
    ASSERT_NE(view, 0) << c.box;
    UInt32 t = 0, s = 0;
    EXPECT_EQ(type(view, &t), 0);
    EXPECT_EQ(t, c.type) << c.box;
    EXPECT_EQ(space(view, &s), 0);
    EXPECT_EQ(s, c.space) << c.box;
  }
  // A grey PNG (colour type 0) written with libpng.
  const std::string grey = dir + "/grey.png";
  png_image image;
  // libpng's simplified interface wants the structure cleared before its version is set.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = 4;
  image.height = 4;
  image.format = PNG_FORMAT_GRAY;
  const std::vector<UInt8> levels(16, 128);
  // Success is nonzero here, unlike the host's services. The 4 is the row stride, one byte a
  // pixel.
  ASSERT_NE(png_image_write_to_file(&image, grey.c_str(), 0, levels.data(), 4, nullptr), 0);
  Doc().FindItem(3)->picture.file = grey;
  UInt32 s = 0;
  EXPECT_EQ(space(ViewOf(3), &s), 0);
  EXPECT_EQ(s, UInt32('GRAY'));
  // A failing call must leave the caller's value alone, which the 7 makes visible.
  UInt32 untouched = 7;
  EXPECT_NE(type(12345, &untouched), 0);
  EXPECT_EQ(untouched, 7u);
}

TEST_F(PictureServices, ContainersAndTheirQuickDrawPictures) {
  QZImageRef image = nullptr;
  ASSERT_EQ(Slot<qzslot::picture131_container>()(ViewOf(1), &image), 0);
  ASSERT_NE(image, nullptr);
  VQXIImageContainerFuncGrpRec table{};
  UInt32 width = 0, height = 0;
  LibSlot<qzslot::vqic3_width>(table)(image, &width);
  LibSlot<qzslot::vqic4_height>(table)(image, &height);
  EXPECT_EQ(width, 30u);
  EXPECT_EQ(height, 20u);

  PicHandle pic = nullptr;
  ASSERT_EQ(Slot<qzslot::xvr8_picture>()(image, &pic), 0);
  ASSERT_NE(pic, nullptr);
  Rect frame;
  QDGetPictureBounds(pic, &frame);
  EXPECT_EQ(frame.right, 30);
  EXPECT_EQ(frame.bottom, 20);
  PictInfo info;
  ASSERT_EQ(GetPictInfo(pic, &info, 0, 0, 0, 0), noErr);
  EXPECT_EQ(info.version, 2);
  EXPECT_EQ(info.depth, 32);

  const std::vector<UInt32> played = testsupport::PlayPicture(pic, frame);
  ASSERT_EQ(played.size(), 30u * 20u);
  // Pixels come row by row, so row 5, column 7 is entry 157 of 600.
  EXPECT_EQ(played[5 * 30 + 7], 0xFF0000u);  // pure red at (7, 5)
  KillPicture(pic);

  EXPECT_EQ(LibSlot<qzslot::vqic1_release>(table)(image), 0);
  // Once released the container is gone.
  pic = nullptr;
  // The reference is stale now. The call has to fail and leave the picture null.
  EXPECT_NE(Slot<qzslot::xvr8_picture>()(image, &pic), 0);
  EXPECT_EQ(pic, nullptr);
  // A picture file that cannot be read gives no container.
  QZImageRef none = nullptr;
  EXPECT_NE(Slot<qzslot::picture131_container>()(ViewOf(4), &none), 0);
  EXPECT_EQ(none, nullptr);
}

TEST_F(PictureServices, LinksNameThePicturesFile) {
  QZLinkRef link = 0;
  ASSERT_EQ(Slot<qzslot::xio2_link>()(1, &link, 1), 0);
  ASSERT_NE(link, 0);
  QZLinkRecord record;
  // Filling with a nonzero pattern shows that the fields checked below were written by the
  // service. The size is set afterwards, or the fill would overwrite it.
  std::memset(&record, 0xAB, sizeof record);
  record.size = 302;
  ASSERT_EQ(Slot<qzslot::xio13_linkrecord>()(link, &record), 0);
  FSSpec expected;
  tbfiles::PathToSpec(red, &expected);
  EXPECT_EQ(record.kind, 1);
  // A Pascal string: the first byte is the length and the text follows.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.name + 1), record.name[0]), "red.png");
  const SInt32 directory = record.directory;  // a packed field: read by value
  const SInt16 volume = record.volume;
  EXPECT_EQ(directory, expected.parID);
  EXPECT_EQ(volume, expected.vRefNum);
  EXPECT_EQ(Slot<qzslot::xio3_release>()(link), 0);

  record.size = 300;
  EXPECT_NE(Slot<qzslot::xio13_linkrecord>()(link, &record), 0);
  EXPECT_NE(Slot<qzslot::xio3_release>()(12345), 0);
  QZLinkRef none = 7;
  EXPECT_NE(Slot<qzslot::xio2_link>()(5, &none, 1), 0);
  // Here a failing call clears its output, where the file type service leaves it untouched.
  EXPECT_EQ(none, 0);

  // The view's file reference names the same file.
  QZFileRef file = 0;
  ASSERT_EQ(Slot<qzslot::picture136_fileref>()(ViewOf(1), &file), 0);
  FSSpec spec;
  ASSERT_EQ(Slot<qzslot::file52_tospec>()(file, &spec), 0);
  EXPECT_EQ(spec.parID, expected.parID);
  // Compares the length byte and the characters it counts, not the unused rest of the field.
  EXPECT_EQ(std::memcmp(spec.name, expected.name, size_t(expected.name[0]) + 1), 0);
  EXPECT_EQ(Slot<qzslot::file45_release>()(file), 0);
}

// An import request as the module builds it.
Handle Request(SInt16 kind, const FSSpec& spec, const std::string& path, Size extra = 0) {
  // Kind, volume and directory come first, the name's length is the byte at offset 8 and the name
  // starts at 9, with four zero bytes after it. "blue.png" makes 21 bytes. A length byte limits
  // the name to 255 characters. The caller disposes of the handle, whether the import succeeds or
  // not.
  Handle h = NewHandleClear(Size(path.size() + 13) + extra);
  QZImportRequest head{kind, spec.vRefNum, spec.parID};
  std::memcpy(*h, &head, sizeof head);
  (*h)[8] = char(path.size());
  std::memcpy(*h + 9, path.data(), path.size());
  return h;
}

TEST_F(PictureServices, ImportIntoTheCurrentBox) {
  auto import = Slot<qzslot::filter9_import>();
  FSSpec spec;
  tbfiles::PathToSpec(blue, &spec);
  const std::string name(reinterpret_cast<const char*>(spec.name + 1), spec.name[0]);
  Item& box = *Doc().FindItem(1);
  // A scale other than 1 lets the test see that a successful import resets it.
  box.picture.scaleX = 0.5;
  // The request names no box: the import goes to the selected one.
  Doc().selection = {1};
  Doc().dirty = 0;

  // Malformed requests change nothing.
  const Item before = box;
  Handle wrongKind = Request(2, spec, name);
  EXPECT_NE(import(wrongKind, 0), 0);
  DisposeHandle(wrongKind);
  Handle cut = Request(1, spec, name);
  // The length byte still promises 8 characters, but only 3 remain, so the service must check the
  // length against the handle's size.
  SetHandleSize(cut, 12);
  EXPECT_NE(import(cut, 0), 0);
  DisposeHandle(cut);
  EXPECT_NE(import(nullptr, 0), 0);
  EXPECT_EQ(*Doc().FindItem(1), before);
  EXPECT_EQ(Doc().dirty, 0);

  // A file of a type the host does not know.
  FSSpec oddSpec;
  tbfiles::PathToSpec(odd, &oddSpec);
  Handle unknown = Request(1, oddSpec, "odd.dat");
  EXPECT_NE(import(unknown, 0), 0);
  DisposeHandle(unknown);

  Handle good = Request(1, spec, name);
  EXPECT_EQ(import(good, 0), 0);
  DisposeHandle(good);
  const Item& after = *Doc().FindItem(1);
  // Compared as paths, so that a doubled separator would not count as a difference.
  EXPECT_EQ(std::filesystem::path(after.picture.file), std::filesystem::path(blue));
  EXPECT_EQ(after.picture.scaleX, 1.0);
  // The picture is replaced inside its box, and the box keeps its size and place.
  EXPECT_EQ(after.bounds, before.bounds);
  EXPECT_EQ(Doc().dirty, 3);

  // Not a picture box.
  Doc().selection = {5};
  Handle again = Request(1, spec, name);
  EXPECT_NE(import(again, 0), 0);
  DisposeHandle(again);
  EXPECT_TRUE(Doc().FindItem(5)->picture.file.empty());
}

// Needs no host and no picture on disk: the file name is just text that goes out and comes back.
TEST(PictureModel, StatusSurvivesTheDocumentFile) {
  Document d = Blank();
  Item p = Box(1, ItemKind::Picture, RectD{0, 0, 10, 10});
  p.picture.file = "x.tif";
  p.picture.status = 7;
  d.AddItem(p, 1);
  d.AddItem(Box(2, ItemKind::Picture, RectD{0, 0, 10, 10}), 1);
  const std::string text = FormatDocument(d);
  const Document back = ParseDocument(text, "memory");
  EXPECT_EQ(back.FindItem(1)->picture.status, 7);
  // This box has no status in the text, so reading has to supply 0.
  EXPECT_EQ(back.FindItem(2)->picture.status, 0);
  // Only a status other than 0 is written.
  const size_t first = text.find("\"status\"");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find("\"status\"", first + 1), std::string::npos);
  // A status the host does not have is refused.
  std::string bad = text;
  // Searching from the key onwards keeps an earlier 7 in the text from being changed instead of
  // the status.
  const size_t seven = bad.find('7', first);
  ASSERT_NE(seven, std::string::npos);
  bad.replace(seven, 1, "99");
  EXPECT_THROW(ParseDocument(bad, "memory"), DocumentError);
}

}  // namespace

}  // namespace pictures_test
