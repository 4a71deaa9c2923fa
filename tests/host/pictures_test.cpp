// Pictures in picture boxes: where a picture comes from, the state of its
// file, its QuickDraw picture, its scale, shade and colour, the frames a
// raster takes in its box, and importing a picture file again, against the
// live host stand-in (and, for answers the stand-in never gives, the test's
// own services).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../hostapp/TestDocs.h"
#include "HostTestSupport.h"
#include "LiveHost.h"
#include "common/GraphicsWorld.h"
#include "foundation/CFileSpec.h"
#include "host/QZCall.h"
#include "host/QZGeometry.h"
#include "host/QZPictures.h"
#include "hostapp/PictureFile.h"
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

// Turns a number into 16.16 fixed point by cutting off what lies below 1/65536: F(0.5) is 0x8000,
// F(0.25) is 0x4000. The values the tests pass are exact in that form, so they can be compared
// with EXPECT_EQ.
constexpr Fixed F(double v) { return Fixed(v * 65536.0); }

// An opaque picture whose every pixel differs from its neighbours.
PixelMap Pattern(SInt32 width, SInt32 height) {
  PixelMap m;
  m.width = width;
  m.height = height;
  // Four bytes a pixel and no padding, so the row length follows from the width alone.
  m.rowBytes = width * 4;
  m.bytes.resize(size_t(m.rowBytes) * size_t(height));
  for (SInt32 y = 0; y < height; ++y)
    for (SInt32 x = 0; x < width; ++x) {
      UInt8* p = &m.bytes[size_t(y) * size_t(m.rowBytes) + size_t(x) * 4];
      // Bytes A, R, G, B. Full alpha keeps a later playback from blending the samples with what
      // lies under them.
      p[0] = 255;
      // The sums wrap at 256: x = 199, y = 99 gives 1492, stored as 212. Neighbours still differ,
      // as a step of 7 along a row or 1 down a column cannot wrap to the same value.
      p[1] = UInt8(x * 7 + y);
      p[2] = UInt8(y * 5 + x * 3);
      p[3] = UInt8((x ^ y) * 11);
    }
  return m;
}

// The spec of a path, for handing to the module or comparing with its answers. PathToSpec's result
// is not looked at, because FailedImportChangesNothing needs the spec of a file that is no longer
// there.
CFileSpec SpecOf(const std::string& path) {
  FSSpec spec;
  // Cleared first, so that no byte is left undetermined, whatever PathToSpec fills in.
  std::memset(&spec, 0, sizeof spec);
  tbfiles::PathToSpec(path, &spec);
  return CFileSpec(spec);
}

// One document of nine boxes in a live host, built anew for each test. A test changes a box
// through ItemOf, calls the module's function for the box's id, and then looks at the item again
// or at the log of host calls that live.Calls gives by name.
class Pictures : public ::testing::Test {
 protected:
  // Box ids. The tests use 0, 99 and 999 for boxes the document does not have.
  enum : SInt32 {
    kPicture = 1,
    kText = 2,
    kEmpty = 3,
    kMissing = 4,
    kModified = 5,
    kWrongType = 6,
    kSky = 7,
    kFlipped = 8,
    kPlaced = 9,
  };

  void SetUp() override {
    // An ASSERT that fails here ends SetUp, and gtest then skips the test body, so no test runs on
    // half a document.
    ASSERT_TRUE(live.SetUp());
    ASSERT_FALSE(folder.Path().empty());
    picture = folder.Path() + "/wide.png";
    other = folder.Path() + "/other.png";
    // 200 x 100 pixels, the size in points of the boxes that show it; the sizes, scales and frames
    // worked out in the tests start from these two numbers.
    ASSERT_TRUE(WritePNG(Pattern(200, 100), picture));
    ASSERT_TRUE(WritePNG(Pattern(50, 40), other));
    // Written although its box is to lack its picture: the file has to be there while the document
    // is added, and goes at the end of SetUp.
    gone = folder.Path() + "/gone.png";
    ASSERT_TRUE(WritePNG(Pattern(8, 8), gone));
    bad = folder.Path() + "/notes.xyz";
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the document refers to it.
    std::ofstream(bad) << "not a picture at all";

    Document d = Blank();
    // RectD takes top, left, bottom, right: this box is 200 wide and 100 high with its corner 10
    // down and 20 across.
    Item p = Box(kPicture, ItemKind::Picture, RectD{10, 20, 110, 220});
    p.picture.file = picture;
    p.picture.offsetX = 10;
    p.picture.offsetY = 4;
    d.AddItem(p, 1);
    d.AddItem(Box(kText, ItemKind::Text, RectD{0, 0, 20, 20}), 1);
    d.AddItem(Box(kEmpty, ItemKind::Picture, RectD{0, 0, 20, 20}), 1);
    Item missing = Box(kMissing, ItemKind::Picture, RectD{0, 0, 20, 20});
    missing.picture.file = gone;
    d.AddItem(missing, 1);
    Item modified = Box(kModified, ItemKind::Picture, RectD{0, 0, 20, 20});
    modified.picture.file = other;
    // State 2 is the one the module reports as modified; the file itself is there and readable.
    modified.picture.status = 2;
    d.AddItem(modified, 1);
    Item wrong = Box(kWrongType, ItemKind::Picture, RectD{0, 0, 20, 20});
    wrong.picture.file = bad;
    d.AddItem(wrong, 1);
    Item sky = Box(kSky, ItemKind::Picture, RectD{0, 0, 150, 200});
    sky.picture.file = ExamplePath("sky.tif");
    d.AddItem(sky, 1);
    Item flipped = Box(kFlipped, ItemKind::Picture, RectD{10, 20, 110, 220});
    flipped.picture.file = picture;
    flipped.picture.offsetX = 10;
    // Same box and picture as kPicture, but flipped, for the offset arithmetic of
    // SetPictureScaleOfAFlippedPicture.
    flipped.flipH = true;
    d.AddItem(flipped, 1);
    Item placed = Box(kPlaced, ItemKind::Picture, RectD{10, 20, 110, 220});
    placed.picture.file = picture;
    placed.picture.offsetX = 5;
    placed.picture.offsetY = 6;
    // Half scale together with unequal offsets, so that a frame that misses the scale or swaps the
    // offsets comes out wrong in MakePicFrame.
    placed.picture.scaleX = placed.picture.scaleY = 0.5;
    d.AddItem(placed, 1);
    live.Add(d);
    // Only after live.Add: the document was taken with the file in place, and from here on the
    // file is missing.
    std::filesystem::remove(gone);
  }

  // The live document's own item, not a copy: what a test writes to it is what the host answers
  // from next. The id must be in the document, as the pointer is not checked.
  Item& ItemOf(SInt32 id) { return *live.Doc().FindItem(id); }

  // Declared before live and therefore destroyed after it, so the picture files outlast the host
  // that refers to them.
  hosttest::TempFolder folder;
  hosttest::LiveHost live;
  std::string picture, other, gone, bad;
};

// ---- where the picture comes from ------------------------------------------------------

TEST_F(Pictures, ContainsPicture) {
  struct Case {
    SInt32 box;
    bool contains;
  };
  const Case cases[] = {{0, false}, {kPicture, true}, {kText, false}, {kEmpty, false}, {kSky, true}, {99, false}};
  for (const Case& c : cases) {
    // A value no case expects, to show whether the function wrote to it.
    SInt16 type = -5;
    EXPECT_EQ(qzutil::containspicture(c.box, &type), c.contains) << "box " << c.box;
    // Without a picture the type must be left as the caller had it.
    if (!c.contains) {
      EXPECT_EQ(type, -5) << "box " << c.box;
    }
  }
  // With a picture, the type is the item's image kind.
  ItemOf(kPicture).picture.imageKind = 2;
  SInt16 type = -5;
  EXPECT_TRUE(qzutil::containspicture(kPicture, &type));
  EXPECT_EQ(type, 2);
}

TEST_F(Pictures, StatusOfTheLiveHostsPictures) {
  struct Case {
    SInt32 box;
    SInt16 status;
  };
  // A text box, an empty picture box and no box at all share the answer "empty"; none of them is
  // an error.
  const Case cases[] = {
      {kPicture, kQZImageStatusOK},       {kSky, kQZImageStatusOK},        {kMissing, kQZImageStatusMissing},
      {kModified, kQZImageStatusModified}, {kWrongType, kQZImageStatusWrongType}, {kText, kQZImageStatusEmpty},
      {kEmpty, kQZImageStatusEmpty},       {0, kQZImageStatusEmpty},
  };
  for (const Case& c : cases) {
    CFileSpec spec;
    EXPECT_EQ(qzutil::getimagestatus(c.box, spec, true), c.status) << "box " << c.box;
  }
  // A fresh spec, so that the file found in it can only come from this one call.
  CFileSpec spec;
  ASSERT_EQ(qzutil::getimagestatus(kPicture, spec, false), kQZImageStatusOK);
  EXPECT_EQ(spec, SpecOf(picture));
  EXPECT_TRUE(spec.Exists());
}

TEST_F(Pictures, StatusOfABoxWithoutPictureDoesNotAskForTheFilesState) {
  CFileSpec spec;
  EXPECT_EQ(qzutil::getimagestatus(kText, spec, true), kQZImageStatusEmpty);
  EXPECT_EQ(qzutil::getimagestatus(kEmpty, spec, true), kQZImageStatusEmpty);
  // picture.6 is the host call for the picture's state. No entry in the log means that the module
  // saw there was no picture before it got that far.
  EXPECT_TRUE(live.Calls("picture.6").empty());
}

// The host's state answers, served by the test, with the file found or not.
struct StatusHost {
  // Static, because the services are plain functions without an object; the test sets the answer
  // and the file's presence before each call.
  static inline SInt16 answer = 0;
  static inline bool fileFound = true;
  static inline int fileAsks = 0;
  // Says yes for any box, so the id passed by the test does not matter.
  static SInt32 IsPicture(SInt32) { return 1; }
  static SInt32 View(SInt32, PictureViewRef* view) {
    *view = 77;
    return 0;
  }
  static SInt32 Empty(PictureViewRef, SInt32* empty) {
    *empty = 0;
    return 0;
  }
  static SInt16 State(SInt32, UInt8) { return answer; }
  static SInt32 FileRef(PictureViewRef, QZFileRef* file) {
    // Counted before the answer is chosen, so that a failed request counts too.
    ++fileAsks;
    *file = 5;
    // -43 is fnfErr, file not found.
    return fileFound ? 0 : -43;
  }
  static SInt32 ToSpec(QZFileRef, FSSpec* spec) {
    std::memset(spec, 0, sizeof *spec);
    spec->vRefNum = -100;
    spec->parID = 2;
    // The name is a Pascal string: the length 3 in the first byte, then the characters without a
    // closing zero.
    spec->name[0] = 3;
    std::memcpy(spec->name + 1, "tmp", 3);
    return 0;
  }
};

TEST(PictureStatus, HostAnswersAreMapped) {
  // This test has no fixture, so it clears the toolbox's state itself.
  tbtest::Reset();
  hosttest::FakeServices fake;
  using namespace qzslot;
  fake.Serve<info7_ispicture>(&StatusHost::IsPicture);
  fake.Serve<picture89_boxview>(&StatusHost::View);
  fake.Serve<picture128_isempty>(&StatusHost::Empty);
  fake.Serve<picture6_status>(&StatusHost::State);
  fake.Serve<picture136_fileref>(&StatusHost::FileRef);
  fake.Serve<file52_tospec>(&StatusHost::ToSpec);
  // One host answer and the status expected with and without the file. A missing file overrides
  // the answers 0, 2, 3, 6, 7 and 8: a 2 is "modified" with the file and "missing" without. For 1,
  // 4 and 5 the status is settled without looking for the file, and values outside 0 to 8 count as
  // empty.
  struct Case {
    SInt16 answer;
    SInt16 found;     // with the file found
    SInt16 notFound;  // without it
    bool asksForFile;
  };
  const Case cases[] = {
      {0, kQZImageStatusOK, kQZImageStatusMissing, true},
      {1, kQZImageStatusMissing, kQZImageStatusMissing, false},
      {2, kQZImageStatusModified, kQZImageStatusMissing, true},
      {3, kQZImageStatusProblem, kQZImageStatusMissing, true},
      {4, kQZImageStatusProblem, kQZImageStatusProblem, false},
      {5, kQZImageStatusProblem, kQZImageStatusProblem, false},
      {6, kQZImageStatusWrongType, kQZImageStatusMissing, true},
      {7, kQZImageStatusNoDiskFile, kQZImageStatusMissing, true},
      {8, kQZImageStatusProblem, kQZImageStatusMissing, true},
      {9, kQZImageStatusEmpty, kQZImageStatusEmpty, false},
      {-1, kQZImageStatusEmpty, kQZImageStatusEmpty, false},
  };
  for (const Case& c : cases) {
    StatusHost::answer = c.answer;
    for (bool found : {true, false}) {
      StatusHost::fileFound = found;
      // Back to zero for every call, so that the count belongs to this answer and this file state
      // alone.
      StatusHost::fileAsks = 0;
      CFileSpec spec;
      EXPECT_EQ(qzutil::getimagestatus(12, spec, true), found ? c.found : c.notFound)
          << "host answer " << c.answer << (found ? " with" : " without") << " the file";
      // Whether the file is asked for matters, not how often.
      EXPECT_EQ(StatusHost::fileAsks > 0, c.asksForFile) << "host answer " << c.answer;
    }
  }
}

TEST_F(Pictures, SpecComesFromThePicturesLink) {
  CFileSpec spec;
  ASSERT_TRUE(qzutil::getimagespecfrombox(kSky, spec));
  EXPECT_EQ(spec, SpecOf(ExamplePath("sky.tif")));
  // The road by the link takes these three host calls, once each; a second lookup would show here
  // as a higher count.
  EXPECT_EQ(live.Calls("xio.2").size(), 1u);
  EXPECT_EQ(live.Calls("xio.13").size(), 1u);
  EXPECT_EQ(live.Calls("xio.3").size(), 1u);
  // Found by the link: the view is not asked.
  EXPECT_TRUE(live.Calls("picture.136").empty());

  CFileSpec none;
  EXPECT_FALSE(qzutil::getimagespecfrombox(kText, none));
  EXPECT_FALSE(qzutil::getimagespecfrombox(0, none));
  EXPECT_FALSE(qzutil::GetImageSpecFromPictureViewRef(0, none));
}

TEST_F(Pictures, FileTypeAndColourSpace) {
  // Both sides are made unsigned, since a constant of four characters is a signed int in C++.
  EXPECT_EQ(UInt32(qzutil::getimagefiletype(kSky)), UInt32('TIFF'));
  EXPECT_EQ(UInt32(qzutil::getimagefiletype(kPicture)), UInt32('PNGf'));
  // Zero stands for no type, for a box that does not exist as well as for an empty one.
  EXPECT_EQ(qzutil::getimagefiletype(0), 0);
  EXPECT_EQ(qzutil::getimagefiletype(kEmpty), 0);

  UInt32 space = 0;
  EXPECT_EQ(qzutil::GetPictureColorSpace(kSky, &space), 0);
  EXPECT_EQ(space, UInt32('RGB '));
  space = 0;
  // A failure leaves the caller's value alone: the zero set above is still there.
  EXPECT_NE(qzutil::GetPictureColorSpace(kEmpty, &space), 0);
  EXPECT_EQ(space, 0u);
}

// ---- the QuickDraw picture ---------------------------------------------------------------

TEST_F(Pictures, PicHandlePlaysBackToThePicturesPixels) {
  // A handle already there is replaced.
  PicHandle pic = reinterpret_cast<PicHandle>(NewHandle(32));
  // The 32 bytes stand for an older picture the caller still holds.
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(qzutil::GetPicHandleFromBox(kPicture, &pic), 0);
  ASSERT_NE(pic, nullptr);
  Rect frame;
  QDGetPictureBounds(pic, &frame);
  // One unit of the frame for each pixel of the file, so the playback below can be compared
  // without resampling.
  EXPECT_EQ(frame.right - frame.left, 200);
  EXPECT_EQ(frame.bottom - frame.top, 100);
  // The host's image container went back to it.
  ASSERT_EQ(live.Calls("imagecontainer.1").size(), 1u);
  // The log line ends with the call's result; ") = 0" means the host accepted the container back.
  EXPECT_NE(live.Calls("imagecontainer.1")[0].find(") = 0"), std::string::npos);

  const std::vector<UInt32> played = testsupport::PlayPicture(pic, frame);
  // Asserted, because the loop indexes the samples as 100 rows of 200.
  ASSERT_EQ(played.size(), 200u * 100u);
  // The pattern depends only on its size, so it can be made again instead of being read from the
  // file.
  const PixelMap expected = Pattern(200, 100);
  int differences = 0;
  for (SInt32 y = 0; y < 100; ++y)
    for (SInt32 x = 0; x < 200; ++x) {
      const UInt8* want = expected.Pixel(x, y);
      // Packs R, G, B as 0x00RRGGBB, the form of the played samples. Pixel (1, 0) is 7, 3, 11,
      // hence 0x07030B.
      const UInt32 rgb = (UInt32(want[1]) << 16) | (UInt32(want[2]) << 8) | want[3];
      // Counted rather than expected one by one: a wrong picture gives one message instead of up
      // to 20000.
      if (played[size_t(y) * 200 + size_t(x)] != rgb) ++differences;
    }
  EXPECT_EQ(differences, 0);
  // The picture belongs to the caller, who has to dispose of it.
  KillPicture(pic);
}

TEST_F(Pictures, NoPicHandleWithoutAPicture) {
  PicHandle pic = reinterpret_cast<PicHandle>(NewHandle(8));
  qzutil::GetPicHandleFromBox(kEmpty, &pic);
  // The old handle must not survive the call, or the caller would take it for the box's picture.
  EXPECT_EQ(pic, nullptr);
  EXPECT_TRUE(live.Calls("xvr.8").size() == 1u);
}

// ---- size, scale, shade, colour ----------------------------------------------------------------

TEST_F(Pictures, SizeAndScale) {
  ItemOf(kPicture).picture.scaleX = 0.5;
  ItemOf(kPicture).picture.scaleY = 0.5;
  SInt32 w = 0, h = 0;
  // The last argument chooses the size as scaled in the box (200 x 100 at one half is 100 x 50)
  // or, when false, the size at 100 %.
  ASSERT_TRUE(qzutil::getpicturesize(kPicture, &w, &h, true));
  EXPECT_EQ(w, F(100));
  EXPECT_EQ(h, F(50));
  ASSERT_TRUE(qzutil::getpicturesize(kPicture, &w, &h, false));
  EXPECT_EQ(w, F(200));
  EXPECT_EQ(h, F(100));
  w = h = 7;
  EXPECT_FALSE(qzutil::getpicturesize(kText, &w, &h, true));
  // Without a picture the sizes are left as they were, unlike the scales further down, which
  // become zero.
  EXPECT_EQ(w, 7);

  // Unequal scales from here on, so that a swap of horizontal and vertical shows.
  ItemOf(kPicture).picture.scaleY = 0.25;
  SInt32 sh = 0, sv = 0;
  EXPECT_TRUE(qzutil::getpicturescale(kPicture, &sh, &sv, false));
  EXPECT_EQ(sh, F(0.5));
  EXPECT_EQ(sv, F(0.25));
  CPoint scale, second;
  EXPECT_TRUE(qzutil::getpicturescale(kPicture, scale, second, false));
  EXPECT_EQ(scale, CPoint(0.5, 0.25));
  // The second scale is 1 both ways, in this form as in the fixed-point one below.
  EXPECT_EQ(second, CPoint(1, 1));
  fixedpoint fs{0, 0}, ft{0, 0};
  EXPECT_TRUE(qzutil::getpicturescale(kPicture, &fs, &ft, false));
  EXPECT_EQ(fs.h, F(0.5));
  EXPECT_EQ(fs.v, F(0.25));
  EXPECT_EQ(ft.h, F(1));

  // No picture: zeros and false unless always.
  EXPECT_FALSE(qzutil::getpicturescale(kText, &sh, &sv, false));
  EXPECT_EQ(sh, 0);
  EXPECT_EQ(sv, 0);
  CPoint s(3, 3);
  EXPECT_FALSE(qzutil::getpicturescale(kText, s, false));
  EXPECT_EQ(s, CPoint(0, 0));
  // With the last argument true, an existing box without a picture counts as a success.
  EXPECT_TRUE(qzutil::getpicturescale(kText, s, true));
  // A record that cannot be read answers false at once.
  CPoint untouched(3, 3);
  // That argument does not help where the box itself does not exist, and the caller's point is not
  // even zeroed.
  EXPECT_FALSE(qzutil::getpicturescale(999, untouched, true));
  EXPECT_EQ(untouched, CPoint(3, 3));
}

TEST_F(Pictures, PictureRect) {
  // Ones rather than zeros, so that a zero in the answer is known to have been written.
  fixedrect r{1, 1, 1, 1};
  EXPECT_TRUE(qzutil::getpicturerect(kPicture, &r));
  EXPECT_EQ(r.bottom, F(100));
  EXPECT_EQ(r.right, F(200));
  // The rectangle starts at its own origin and not at the box's place on the page, which is 10
  // down and 20 across.
  EXPECT_EQ(r.top, 0);
  EXPECT_FALSE(qzutil::getpicturerect(kText, &r));
  EXPECT_EQ(r.bottom, 0);
  EXPECT_EQ(r.right, 0);
  // A box that does not exist leaves the rectangle untouched, while a box without a picture clears
  // it.
  fixedrect untouched{1, 1, 1, 1};
  EXPECT_FALSE(qzutil::getpicturerect(0, &untouched));
  EXPECT_EQ(untouched.bottom, 1);
}

TEST_F(Pictures, SetPictureScale) {
  // Half again horizontally: the offset grows by half of itself.
  EXPECT_EQ(qzutil::setpicturescale(kPicture, 0x8000, 0, false), 0);
  // 0x8000 is 0.5 in fixed point and is added to the scale of 1: 1.5, and the offset of 10 becomes
  // 10 * 1.5 = 15. The vertical change is 0, so scale and offset stay.
  EXPECT_DOUBLE_EQ(ItemOf(kPicture).picture.scaleX, 1.5);
  EXPECT_DOUBLE_EQ(ItemOf(kPicture).picture.scaleY, 1.0);
  EXPECT_DOUBLE_EQ(ItemOf(kPicture).picture.offsetX, 15);
  EXPECT_DOUBLE_EQ(ItemOf(kPicture).picture.offsetY, 4);
  EXPECT_EQ(tbtest::BeepCount(), 0);

  // Absolute scales: 2.0 and 0.5 from 1.5 and 1.0 are changes of 0.5 and
  // -0.5, by which the offsets grow.
  EXPECT_EQ(qzutil::setpicturescale(kPicture, F(2), F(0.5), true), 0);
  EXPECT_DOUBLE_EQ(ItemOf(kPicture).picture.scaleX, 2.0);
  EXPECT_DOUBLE_EQ(ItemOf(kPicture).picture.scaleY, 0.5);
  // The factor comes from the difference of the scales, not their ratio: 15 * (1 + 0.5) = 22.5
  // across, and 4 * (1 - 0.5) = 2 down.
  EXPECT_DOUBLE_EQ(ItemOf(kPicture).picture.offsetX, 22.5);
  EXPECT_DOUBLE_EQ(ItemOf(kPicture).picture.offsetY, 2);

  // Zero: both scales at their smallest, with a beep.
  EXPECT_EQ(qzutil::setpicturescale(kPicture, 0, 0, true), 0);
  // 655 is 0.01 * 65536 cut to a whole number, so the smallest scale lies a little under 1 %.
  EXPECT_DOUBLE_EQ(ItemOf(kPicture).picture.scaleX, 655 / 65536.0);
  EXPECT_DOUBLE_EQ(ItemOf(kPicture).picture.scaleY, 655 / 65536.0);
  // One beep for the call, though both scales were held at the limit.
  EXPECT_EQ(tbtest::BeepCount(), 1);

  // No picture at all.
  EXPECT_EQ(qzutil::setpicturescale(kText, F(1), F(1), true), -1);
  EXPECT_EQ(qzutil::setpicturescale(kEmpty, F(1), F(1), true), -1);
}

TEST_F(Pictures, SetPictureScaleOfAFlippedPicture) {
  // Turned as well, to see that the angle is still there after the scaling.
  ItemOf(kFlipped).picture.angle = 10;
  // The width (200) comes off the offset while the scale changes and goes
  // back on afterwards: (10 - 200) * 1.5 + 200.
  EXPECT_EQ(qzutil::setpicturescale(kFlipped, 0x8000, 0, false), 0);
  const Item& item = ItemOf(kFlipped);
  EXPECT_DOUBLE_EQ(item.picture.scaleX, 1.5);
  // In numbers: -190 * 1.5 = -285, and with the width of 200 back on, -85.
  EXPECT_DOUBLE_EQ(item.picture.offsetX, -85);
  EXPECT_TRUE(item.flipH);
  // Compared with a margin, as an angle need not come back from the host's record to the last bit.
  EXPECT_NEAR(item.picture.angle, 10, 1e-4);
  EXPECT_EQ(live.Calls("qzbox.5").size(), 2u);
}

TEST_F(Pictures, ShadeAndColourRoundTrips) {
  // One half is exact in fixed point and in a double, so the round trip can be compared without a
  // margin.
  qzutil::setpictureshade(kPicture, F(0.5));
  EXPECT_DOUBLE_EQ(ItemOf(kPicture).picture.paint.shade, 0.5);
  SInt32 shade = 0;
  qzutil::getpictureshade(kPicture, &shade);
  EXPECT_EQ(shade, F(0.5));

  qzutil::setpicturecolor(kPicture, kRed);
  EXPECT_EQ(ItemOf(kPicture).picture.paint.color, kRed);
  SInt16 color = 0;
  qzutil::getpicturecolor(kPicture, &color);
  EXPECT_EQ(color, kRed);
  // Both setters write without redraw.
  for (const std::string& line : live.Calls("qzbox.5")) EXPECT_NE(line.find(", 0, 0)"), std::string::npos) << line;
}

// ---- frames of rasters in a box ---------------------------------------------------------------

TEST_F(Pictures, MakePicFrame) {
  // 300 x 150 pixels at 300 dpi are 72 x 36 points, at 50 % 36 x 18, placed
  // at the box's corner (10, 20) plus the picture's offset (5, 6).
  fixedrect r{0, 0, 0, 0};
  // This form takes the resolution in fixed point and fills a fixedrect; the one below takes a
  // double and fills a CRect. Both must give the same frame.
  qzutil::makepicframe(kPlaced, 300, 150, F(300), &r);
  EXPECT_EQ(r.top, F(16));
  EXPECT_EQ(r.left, F(25));
  EXPECT_EQ(r.bottom, F(34));
  EXPECT_EQ(r.right, F(61));
  CRect c;
  qzutil::makepicframe(kPlaced, 300, 150, 300.0, c);
  EXPECT_EQ(c, CRect(16, 25, 34, 61));
  // A picture turned in its box keeps its origin.
  ItemOf(kPlaced).picture.angle = 30;
  qzutil::makepicframe(kPlaced, 300, 150, 300.0, c);
  EXPECT_NEAR(c.top, 16, 1e-4);
  EXPECT_NEAR(c.left, 25, 1e-4);
  // No resolution, no size.
  qzutil::makepicframe(kPlaced, 300, 150, 0.0, c);
  // At a resolution of zero the size must come out as zero, not as the result of a division by it.
  EXPECT_NEAR(c.Width(), 0, 1e-9);
  EXPECT_NEAR(c.Height(), 0, 1e-9);
  // Pixel counts above 32767 do not wrap: 40000 pixels at 3000 dpi are 960
  // points.
  qzutil::makepicframe(kPicture, 40000, 36000, F(3000), &r);
  // As a 16-bit number 40000 would be -25536, and as a Fixed it would pass the upper limit of
  // 32767 too. The result, 40000 * 72 / 3000 = 960, fits again.
  EXPECT_NEAR((r.right - r.left) / 65536.0, 960, 0.01);
  EXPECT_NEAR((r.bottom - r.top) / 65536.0, 864, 0.01);
}

TEST_F(Pictures, PicturePolygonAndBounds) {
  // A 36 x 18 raster turned a quarter in the box: its bounds are 18 x 36.
  ItemOf(kPlaced).picture.angle = 90;
  fixedrect r{0, 0, 0, 0};
  qzutil::makepicframe(kPlaced, 300, 150, F(300), &r);
  // Kept because makepicturebbox further down overwrites r, and the last case needs the upright
  // frame again.
  const fixedrect before = r;
  fixedpolygon** poly = qzutil::makepicturepoly(r, kPlaced);
  ASSERT_NE(poly, nullptr);
  EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);  // r is given back unchanged
  const fixedrect pb = QZPolygonBounds(*poly);
  // The polygon is moved to the origin: its bounds start at 0, 0, although the frame lies at 16,
  // 25.
  EXPECT_EQ(pb.top, 0);
  EXPECT_EQ(pb.left, 0);
  EXPECT_NEAR(pb.right / 65536.0, 18, 1e-3);
  EXPECT_NEAR(pb.bottom / 65536.0, 36, 1e-3);
  // The caller owns the polygon's handle.
  DisposeHandle(reinterpret_cast<Handle>(poly));

  // Takes the frame in r and puts the bounds of the turned picture in its place, the same bounds
  // as the polygon's.
  qzutil::makepicturebbox(r, kPlaced);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.left, 0);
  EXPECT_NEAR(r.right / 65536.0, 18, 1e-3);
  EXPECT_NEAR(r.bottom / 65536.0, 36, 1e-3);

  // The box turned back a quarter as well: the raster stands upright again.
  ItemOf(kPlaced).angle = -90;
  fixedrect s = before;
  qzutil::makepicturebbox(s, kPlaced);
  EXPECT_NEAR(s.right / 65536.0, 36, 1e-3);
  EXPECT_NEAR(s.bottom / 65536.0, 18, 1e-3);
}

// ---- import ------------------------------------------------------------------------------------------

TEST_F(Pictures, ReimportKeepsTheSettingsWhenAsked) {
  // Every setting is given a value a new picture does not have, so that one lost on the way shows.
  Item& p = ItemOf(kPicture);
  p.picture.scaleX = 0.5;
  p.picture.scaleY = 0.75;
  p.picture.offsetX = 3;
  p.picture.offsetY = -4;
  p.picture.paint = Paint{kRed, 0.5};
  p.picture.angle = 10;
  p.picture.skew = 5;
  p.picture.clipToBox = false;
  // The import goes into the selected box, so the box has to be the selection as well as the
  // argument.
  live.Doc().selection = {kPicture};

  EXPECT_EQ(qzutil::reimportpicture(SpecOf(other), kPicture, true), 0);
  const hostapp::Picture& kept = ItemOf(kPicture).picture;
  EXPECT_EQ(kept.file, other);
  EXPECT_DOUBLE_EQ(kept.scaleX, 0.5);
  EXPECT_DOUBLE_EQ(kept.scaleY, 0.75);
  EXPECT_DOUBLE_EQ(kept.offsetX, 3);
  EXPECT_DOUBLE_EQ(kept.offsetY, -4);
  EXPECT_EQ(kept.paint.color, kRed);
  EXPECT_DOUBLE_EQ(kept.paint.shade, 0.5);
  // Angle and skew are compared with a margin, the other settings exactly.
  EXPECT_NEAR(kept.angle, 10, 1e-4);
  EXPECT_NEAR(kept.skew, 5, 1e-4);
  EXPECT_FALSE(kept.clipToBox);
  // The settings go back without redraw, then the offsets with it.
  const auto writes = live.Calls("qzbox.5");
  // Asserted before the two lines are indexed.
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_NE(writes[0].find(", 0, 0)"), std::string::npos) << writes[0];
  // The last argument is the redraw: only the final write draws, so the page does not show the
  // picture with part of its settings.
  EXPECT_NE(writes[1].find(", 0, 1)"), std::string::npos) << writes[1];
  EXPECT_EQ(live.Calls("qzbox.4").size(), live.Calls("qzbox.2").size());

  // Without keep the new picture comes with the settings of a new picture.
  EXPECT_EQ(qzutil::reimportpicture(SpecOf(picture), kPicture, false), 0);
  const hostapp::Picture& fresh = ItemOf(kPicture).picture;
  EXPECT_EQ(fresh.file, picture);
  EXPECT_DOUBLE_EQ(fresh.scaleX, 1.0);
  EXPECT_DOUBLE_EQ(fresh.offsetX, 0);
  EXPECT_EQ(fresh.paint.color, kColorBlack);
}

TEST_F(Pictures, FailedImportChangesNothing) {
  live.Doc().selection = {kPicture};
  // A copy, not a reference, or the comparison below would hold the item against itself.
  const Item before = ItemOf(kPicture);
  // SetUp has deleted this file, so the spec names nothing that can be read.
  EXPECT_NE(qzutil::reimportpicture(SpecOf(gone), kPicture, true), 0);
  EXPECT_EQ(ItemOf(kPicture), before);
  // No write to the box at all: the settings are not put back either after an import that failed.
  EXPECT_TRUE(live.Calls("qzbox.5").empty());
  // Nothing to import into without a current picture box.
  live.Doc().selection = {kText};
  EXPECT_NE(qzutil::ImportTextPicture(SpecOf(other)), 0);
  EXPECT_EQ(ItemOf(kText).picture.file, "");
}

TEST_F(Pictures, ImportRequestNamesTheFile) {
  live.Doc().selection = {kEmpty};
  EXPECT_EQ(qzutil::ImportTextPicture(SpecOf(other)), 0);
  // ImportTextPicture is given no box; it fills the one that is selected.
  EXPECT_EQ(ItemOf(kEmpty).picture.file, other);
  EXPECT_EQ(live.Calls("filter.9").size(), 1u);
  EXPECT_EQ(live.Calls("numstr.5").size(), 1u);
}

TEST_F(Pictures, PathsTooLongForTheRequestAreRefused) {
  // Folders deep enough that the colon path passes 255 characters.
  std::string deep = folder.Path();
  // Nine folders of 30 letters and a slash add 279 characters, enough to pass 255 however short
  // the temporary folder's own path is.
  for (int i = 0; i < 9; ++i) deep += "/" + std::string(30, char('a' + i));
  std::filesystem::create_directories(deep);
  const std::string file = deep + "/far.png";
  ASSERT_TRUE(WritePNG(Pattern(4, 4), file));
  const CFileSpec spec = SpecOf(file);
  // Checks the test's own setup: with a shorter path the refusal below would prove nothing.
  ASSERT_GT(spec.GetFullPath().size(), 255u);
  live.Doc().selection = {kEmpty};
  EXPECT_EQ(qzutil::ImportTextPicture(spec), bdNamErr);
  // The refusal comes before the host is asked, so no shortened path can reach it.
  EXPECT_TRUE(live.Calls("filter.9").empty());
  EXPECT_EQ(ItemOf(kEmpty).picture.file, "");
}

}  // namespace

}  // namespace pictures_test
